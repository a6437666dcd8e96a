// The self-extractor stub: a 64-bit Windows program that the library carries (deflated) and
// writes in front of a simple archive to make a self-extracting executable.
//
// At start it maps its own file, skips its PE image (the sections, as the headers give them)
// and scans what follows for the archive marker. It reads the archive head, the arguments
// ("xmlConfig" holds the settings the zip object wrote) and, for an encrypted archive, the
// password check block; then it unpacks every entry below the chosen directory and acts on
// the settings: "AutoTemp", "UnzipDir" and "DefaultDir" choose the directory, "ShowMain"
// shows the main dialog (title "MainTitle", text "MainCaption"), "ShowProgress" a progress
// window, "ShowFin" a notice at the end, "SetupExe" with "SetupExeArgs" starts a program
// from the unpacked files, "WaitForSetup" waits for it and "DeleteAfterSetup" then removes
// what was unpacked.
//
// Command line: -d <dir> unpacks into dir (no directory question), -p <password> gives the
// password, -s runs without any window. With "ShowMain" 0 and "ShowProgress" 0 no window is
// shown either; a password then must come with -p. Exit code 0 on success, 1 on failure,
// 2 when the user cancelled.
//
// Each entry name is checked before the entry is created (SfxStubCore.h): absolute names,
// drive prefixes, ':' (alternate data streams), ".." that climbs out of the directory and "."
// or ".." hidden behind blanks are refused, and the run stops there.
//
// The password's bytes are its UTF-8 form as typed (nothing trimmed); the key is MD5 of them,
// followed for 192 bits by 8 and for 256 bits by 16 bytes of MD5 of them with the digit '7',
// as the library's writer does. AES and MD5 are the library's own code, cross-compiled.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SfxStubResources.h"
#include "SfxStubCore.h"

namespace {

using namespace sfxstub;

std::wstring widen(const std::string &s)
{
    if (s.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring w(n > 0 ? (size_t)n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

std::string narrowUtf8(const std::wstring &w)
{
    if (w.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), &s[0], n, nullptr, nullptr);
    return s;
}

// ---- the user interface ---------------------------------------------------------------------

struct MainDialogData {
    std::wstring title, caption, dir;
};

// OK and Cancel end a dialog with their own id.
INT_PTR endOnButton(HWND dlg, WPARAM wp)
{
    if (LOWORD(wp) != IDOK && LOWORD(wp) != IDCANCEL)
        return FALSE;
    EndDialog(dlg, LOWORD(wp));
    return TRUE;
}

INT_PTR CALLBACK mainDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    MainDialogData *d = (MainDialogData *)GetWindowLongPtrW(dlg, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        d = (MainDialogData *)lp;
        if (!d->title.empty())
            SetWindowTextW(dlg, d->title.c_str());
        if (!d->caption.empty())
            SetDlgItemTextW(dlg, IDC_CAPTION, d->caption.c_str());
        SetDlgItemTextW(dlg, IDC_DIR, d->dir.c_str());
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            wchar_t buf[MAX_PATH * 2] = {0};
            GetDlgItemTextW(dlg, IDC_DIR, buf, (int)(sizeof buf / sizeof buf[0]));
            d->dir = buf;
        }
        return endOnButton(dlg, wp);
    }
    return FALSE;
}

INT_PTR CALLBACK passwordDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    std::wstring *pw = (std::wstring *)GetWindowLongPtrW(dlg, DWLP_USER);
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            wchar_t buf[512] = {0};
            GetDlgItemTextW(dlg, IDC_PASSWORD, buf, 512);
            pw->assign(buf);
            SecureZeroMemory(buf, sizeof buf);
        }
        return endOnButton(dlg, wp);
    }
    return FALSE;
}

INT_PTR CALLBACK progressDialogProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

void pumpMessages()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// ---- the run ---------------------------------------------------------------------------------

class Sfx {
public:
    explicit Sfx(HINSTANCE inst) : m_inst(inst), m_silent(false), m_progress(nullptr) {}
    ~Sfx()
    {
        if (m_progress)
            DestroyWindow(m_progress);
    }

    int run(int argc, wchar_t **argv);

private:
    int runArchive(const unsigned char *view, size_t size, bool haveDir, const std::wstring &argDir,
                   bool havePassword, const std::wstring &argPassword, bool forceSilent);
    void fail(const std::wstring &text)
    {
        if (!m_silent)
            MessageBoxW(nullptr, text.c_str(), m_title.c_str(), MB_OK | MB_ICONERROR);
    }
    bool choosePassword(const ArchiveHead &head, bool havePassword, const std::wstring &fromCommandLine,
                        StubDecryptor &dec);
    bool chooseDir(bool haveDir, const std::wstring &argDir, std::wstring &dir, int &rc);
    bool extractAll(StubReader &r, const ArchiveHead &head, const StubDecryptor &dec, const std::wstring &dir);
    bool ensureDir(const std::wstring &base, const std::wstring &rel);
    bool writeFile(StubReader &r, const ArchiveHead &head, const StubDecryptor &dec, const std::wstring &path,
                   const Entry &e);
    void runSetup(const std::wstring &dir);
    void deleteUnpacked();
    void showStatus(const std::wstring &text)
    {
        if (m_progress) {
            SetDlgItemTextW(m_progress, IDC_STATUS, text.c_str());
            pumpMessages();
        }
    }

    HINSTANCE m_inst;
    StubConfig m_cfg;
    bool m_silent;
    std::wstring m_title;
    HWND m_progress;
    std::vector<std::wstring> m_createdFiles;
    std::vector<std::wstring> m_createdDirs;
};

bool Sfx::choosePassword(const ArchiveHead &head, bool havePassword, const std::wstring &fromCommandLine,
                         StubDecryptor &dec)
{
    if (!head.encrypted)
        return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::wstring pw;
        if (havePassword && attempt == 0)
            pw = fromCommandLine;
        else if (!m_silent) {
            if (DialogBoxParamW(m_inst, MAKEINTRESOURCEW(IDD_PASSWORD), nullptr, passwordDialogProc, (LPARAM)&pw) !=
                IDOK)
                return false;
        } else
            return false;
        std::string bytes = narrowUtf8(pw);
        if (!pw.empty())
            SecureZeroMemory(&pw[0], pw.size() * sizeof(wchar_t));
        bool ok = checkPassword(head, bytes, dec);
        wipe(bytes);
        if (ok)
            return true;
        if (m_silent)
            return false;
        MessageBoxW(nullptr, L"The password is incorrect.", m_title.c_str(), MB_OK | MB_ICONWARNING);
    }
    return false;
}

// Creates the missing directories of rel below base (recorded for DeleteAfterSetup).
bool Sfx::ensureDir(const std::wstring &base, const std::wstring &rel)
{
    std::wstring path = base;
    size_t i = 0;
    while (i <= rel.size()) {
        size_t j = rel.find(L'\\', i);
        if (j == std::wstring::npos)
            j = rel.size();
        if (j > i) {
            if (!path.empty() && path.back() != L'\\')
                path += L'\\';
            path += rel.substr(i, j - i);
            if (CreateDirectoryW(path.c_str(), nullptr))
                m_createdDirs.push_back(path);
            else {
                DWORD a = GetFileAttributesW(path.c_str());
                if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) ||
                    (a & FILE_ATTRIBUTE_REPARSE_POINT))
                    return false;
            }
        }
        i = j + 1;
    }
    return true;
}

bool Sfx::writeFile(StubReader &r, const ArchiveHead &head, const StubDecryptor &dec, const std::wstring &path,
                    const Entry &e)
{
    DWORD old = GetFileAttributesW(path.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DWORD create = (e.attrs & FILE_ATTRIBUTE_HIDDEN) ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, create, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    m_createdFiles.push_back(path);
    bool ok = readChunks(r, head.encrypted, dec, [&](const unsigned char *data, size_t n) -> bool {
        while (n) {
            DWORD put = 0, want = n > 0x40000000 ? 0x40000000 : (DWORD)n;
            if (!WriteFile(h, data, want, &put, nullptr) || put == 0)
                return false;
            data += put;
            n -= put;
        }
        pumpMessages();
        return true;
    });
    if (ok) {
        FILETIME lft, ft;
        lft.dwLowDateTime = (DWORD)e.localTime;
        lft.dwHighDateTime = (DWORD)(e.localTime >> 32);
        if (LocalFileTimeToFileTime(&lft, &ft))
            SetFileTime(h, &ft, &ft, &ft);
    }
    CloseHandle(h);
    if (ok && e.attrs != FILE_ATTRIBUTE_ARCHIVE)
        SetFileAttributesW(path.c_str(), e.attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    return ok;
}

bool Sfx::extractAll(StubReader &r, const ArchiveHead &head, const StubDecryptor &dec, const std::wstring &dir)
{
    int made = SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
    DWORD a = GetFileAttributesW(dir.c_str());
    if ((made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) ||
        a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
        fail(L"Cannot create the folder " + dir);
        return false;
    }
    for (;;) {
        Entry e;
        if (!nextEntry(r, head.encrypted, dec, e)) {
            fail(L"The archive is damaged.");
            return false;
        }
        if (e.type == 0)
            return true;
        if (e.type != 1 && e.type != 2)
            continue;
        std::string relUtf8;
        if (!safeRelativePath(e.name, relUtf8)) {
            fail(L"Refusing an entry name outside the target folder: " + widen(e.name));
            return false;
        }
        std::wstring rel = widen(relUtf8);
        std::wstring full = dir;
        if (full.back() != L'\\')
            full += L'\\';
        full += rel;
        showStatus(rel);
        size_t slash = rel.rfind(L'\\');
        std::wstring parent = e.type == 1 ? rel : (slash == std::wstring::npos ? std::wstring() : rel.substr(0, slash));
        if (!ensureDir(dir, parent)) {
            fail(L"Cannot create the folder for " + full);
            return false;
        }
        if (e.type == 2 && !writeFile(r, head, dec, full, e)) {
            fail(L"Cannot unzip " + full);
            return false;
        }
    }
}

void Sfx::runSetup(const std::wstring &dir)
{
    std::wstring exe = widen(m_cfg.get("SetupExe"));
    if (exe.empty())
        return;
    for (auto &c : exe)
        if (c == L'/')
            c = L'\\';
    bool absolute = exe[0] == L'\\' || (exe.size() > 1 && exe[1] == L':');
    std::wstring full = absolute ? exe : dir + L"\\" + exe;
    std::wstring cmd = L"\"" + full + L"\"";
    std::wstring args = widen(m_cfg.get("SetupExeArgs"));
    if (!args.empty())
        cmd += L" " + args;
    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    std::vector<wchar_t> line(cmd.begin(), cmd.end());
    line.push_back(0);
    if (!CreateProcessW(full.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi)) {
        fail(L"Cannot start " + full);
        return;
    }
    if (m_cfg.getBool("WaitForSetup", true)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        if (m_cfg.getBool("DeleteAfterSetup", false))
            deleteUnpacked();
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

void Sfx::deleteUnpacked()
{
    for (size_t i = m_createdFiles.size(); i-- > 0;) {
        SetFileAttributesW(m_createdFiles[i].c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(m_createdFiles[i].c_str());
    }
    for (size_t i = m_createdDirs.size(); i-- > 0;)
        RemoveDirectoryW(m_createdDirs[i].c_str());
}

std::wstring uniqueTempDir()
{
    wchar_t tmp[MAX_PATH + 1] = {0};
    DWORD n = GetTempPathW(MAX_PATH, tmp);
    if (n == 0 || n > MAX_PATH)
        return std::wstring();
    std::wstring base = tmp;
    static const wchar_t hex[] = L"0123456789abcdef";
    for (unsigned k = 0; k < 100; ++k) {
        unsigned v = GetTickCount() ^ (GetCurrentProcessId() << 16) ^ (k * 2654435761u);
        std::wstring name = L"vmsfx_";
        for (int i = 7; i >= 0; --i)
            name += hex[(v >> (4 * i)) & 15];
        std::wstring dir = base + name;
        if (CreateDirectoryW(dir.c_str(), nullptr))
            return dir;
    }
    return std::wstring();
}

// The target: -d, else a new temporary folder (AutoTemp), else UnzipDir, else DefaultDir or
// the current folder, offered in the main dialog when it is shown. rc is set on a cancel.
bool Sfx::chooseDir(bool haveDir, const std::wstring &argDir, std::wstring &dir, int &rc)
{
    bool showMain = m_cfg.getBool("ShowMain", true);
    std::wstring unzipDir = widen(m_cfg.get("UnzipDir"));
    if (haveDir)
        dir = argDir;
    else if (m_cfg.getBool("AutoTemp", false)) {
        dir = uniqueTempDir();
        if (dir.empty()) {
            fail(L"Cannot create a temporary folder.");
            return false;
        }
        m_createdDirs.push_back(dir);
    } else if (!unzipDir.empty())
        dir = unzipDir;
    else {
        dir = widen(m_cfg.get("DefaultDir"));
        if (dir.empty()) {
            wchar_t cwd[MAX_PATH + 1] = {0};
            DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
            if (n && n <= MAX_PATH)
                dir = cwd;
        }
        if (showMain && !m_silent) {
            MainDialogData d;
            d.title = m_title;
            d.caption = widen(m_cfg.get("MainCaption"));
            d.dir = dir;
            if (DialogBoxParamW(m_inst, MAKEINTRESOURCEW(IDD_MAIN), nullptr, mainDialogProc, (LPARAM)&d) != IDOK) {
                rc = 2;
                return false;
            }
            dir = d.dir;
        }
    }
    for (auto &c : dir)
        if (c == L'/')
            c = L'\\';
    while (dir.size() > 3 && dir.back() == L'\\')
        dir.pop_back();
    if (dir.empty()) {
        fail(L"No folder to unzip into.");
        return false;
    }
    wchar_t full[MAX_PATH * 2] = {0};
    DWORD n = GetFullPathNameW(dir.c_str(), MAX_PATH * 2, full, nullptr);
    if (n && n < MAX_PATH * 2)
        dir = full;
    return true;
}

int Sfx::runArchive(const unsigned char *view, size_t size, bool haveDir, const std::wstring &argDir,
                    bool havePassword, const std::wstring &argPassword, bool forceSilent)
{
    StubReader r(view, size);
    ArchiveHead head;
    m_silent = forceSilent;
    if (!readHead(r, head)) {
        fail(L"This program holds no archive, or the archive is damaged.");
        return 1;
    }
    m_cfg.setXml(head.xmlConfig);
    std::wstring title = widen(m_cfg.get("MainTitle"));
    if (!title.empty())
        m_title = title;
    bool showProgress = m_cfg.getBool("ShowProgress", true);
    m_silent = forceSilent || (!m_cfg.getBool("ShowMain", true) && !showProgress);

    std::wstring dir;
    int rc = 1;
    if (!chooseDir(haveDir, argDir, dir, rc))
        return rc;
    StubDecryptor dec;
    if (!choosePassword(head, havePassword, argPassword, dec)) {
        fail(L"The password is missing or incorrect.");
        return 1;
    }
    if (showProgress && !m_silent) {
        m_progress = CreateDialogParamW(m_inst, MAKEINTRESOURCEW(IDD_PROGRESS), nullptr, progressDialogProc, 0);
        if (m_progress) {
            SetWindowTextW(m_progress, m_title.c_str());
            ShowWindow(m_progress, SW_SHOW);
            pumpMessages();
        }
    }
    bool ok = extractAll(r, head, dec, dir);
    if (m_progress) {
        DestroyWindow(m_progress);
        m_progress = nullptr;
    }
    if (!ok)
        return 1;
    if (m_cfg.getBool("ShowFin", false) && !m_silent)
        MessageBoxW(nullptr, (L"The files were unzipped into " + dir).c_str(), m_title.c_str(),
                    MB_OK | MB_ICONINFORMATION);
    runSetup(dir);
    return 0;
}

int Sfx::run(int argc, wchar_t **argv)
{
    std::wstring argDir, argPassword;
    bool haveDir = false, havePassword = false, forceSilent = false;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if ((a == L"-d" || a == L"/d") && i + 1 < argc) {
            argDir = argv[++i];
            haveDir = true;
        } else if ((a == L"-p" || a == L"/p") && i + 1 < argc) {
            argPassword = argv[++i];
            havePassword = true;
        } else if (a == L"-s" || a == L"/s")
            forceSilent = true;
    }
    m_silent = forceSilent;
    m_title = L"Self-Extracting Archive";

    wchar_t self[MAX_PATH * 2] = {0};
    DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    HANDLE file = (len == 0 || len >= MAX_PATH * 2)
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(self, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 0;
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart <= 0) {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        fail(L"Cannot read the program's own file.");
        return 1;
    }
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const unsigned char *view =
        mapping ? (const unsigned char *)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    int rc = 1;
    if (!view)
        fail(L"Cannot map the program's own file.");
    else
        rc = runArchive(view, (size_t)size.QuadPart, haveDir, argDir, havePassword, argPassword, forceSilent);
    if (view)
        UnmapViewOfFile(view);
    if (mapping)
        CloseHandle(mapping);
    CloseHandle(file);
    if (!argPassword.empty())
        SecureZeroMemory(&argPassword[0], argPassword.size() * sizeof(wchar_t));
    return rc;
}

} // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, LPWSTR, int)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    Sfx sfx(inst);
    int rc = sfx.run(argv ? argc : 0, argv);
    if (argv)
        LocalFree(argv);
    return rc;
}
