// Helpers of the API frame tests: a scratch directory, whole-file reads and writes, peer tools
// run over bytes, and guards that restore process-wide settings.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/ClsBase.h"
#include "api/VmSettings.h"
#include "encoding/Utf.h"
#include "system/Psdk.h"

namespace apitest {

inline bool haveTool(const char *path) { return access(path, X_OK) == 0; }

// A fresh directory under /tmp, removed with its files at scope end.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/vmapitestXXXXXX";
        const char *d = mkdtemp(tmpl);
        m_path = d ? d : "/tmp";
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + m_path + "'";
        if (m_path != "/tmp" && system(cmd.c_str()) != 0) {
        }
    }
    std::string file(const std::string &name) const { return m_path + "/" + name; }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

inline bool writeFile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

inline std::string readFile(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t k;
    while ((k = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, k);
    fclose(f);
    return out;
}

inline bool fileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs "cmd < file-with-input" and returns its standard output (standard error dropped);
// status receives the exit status.
inline std::string runTool(const std::string &cmd, const std::string &input, int *status = nullptr)
{
    char path[] = "/tmp/vmapipeerXXXXXX";
    int fd = mkstemp(path);
    std::string out;
    if (fd < 0)
        return out;
    size_t off = 0;
    while (off < input.size()) {
        ssize_t k = write(fd, input.data() + off, input.size() - off);
        if (k <= 0)
            break;
        off += (size_t)k;
    }
    close(fd);
    std::string full = cmd + " < " + path + " 2>/dev/null";
    FILE *p = popen(full.c_str(), "r");
    int st = -1;
    if (p) {
        char buf[4096];
        size_t k;
        while ((k = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, k);
        st = pclose(p);
    }
    unlink(path);
    if (status)
        *status = st;
    return out;
}

inline std::string trimNl(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

inline std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
    return s;
}

// Restores the process-wide settings the tests change.
class SettingsGuard {
public:
    SettingsGuard()
        : m_ansi(velmora::Psdk::getAnsiCodePage()), m_progLang(velmora::ClsBase::getProgLang()),
          m_utf8(VmSettings::m_utf8), m_allow4(velmora::g_allow_4byte_utf8), m_single(velmora::LogBase::m_singleThreaded)
    {
    }
    ~SettingsGuard()
    {
        velmora::Psdk::setAnsiCodePage(m_ansi);
        velmora::ClsBase::setProgLang(m_progLang);
        VmSettings::m_utf8 = m_utf8;
        velmora::g_allow_4byte_utf8 = m_allow4;
        velmora::LogBase::m_singleThreaded = m_single;
    }

private:
    unsigned m_ansi;
    int m_progLang;
    bool m_utf8;
    bool m_allow4;
    bool m_single;
};

} // namespace apitest
