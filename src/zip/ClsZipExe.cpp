// The archive object's self-extractor members: writing a self-extracting executable (the
// built-in stub or a caller's housing, its six version texts filled in, optionally a new
// icon, then one simple archive of the entries with the settings as "xmlConfig"), reading
// one back without running it, and the settings themselves.
//
// File outputs are written to a temporary file beside the target and renamed over it only
// when the whole executable was written, so a failed write leaves an existing file as it was.
// The icon is put into a copy of the stub or housing in memory, so no temporary file is
// written for it.
//
// Password bytes: the writer and ExtractExe take the password's UTF-8 bytes as given (nothing
// trimmed), as the stub does with what it is given.
#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "system/DataOutput.h"
#include "system/FileDataSource.h"
#include "system/FileSys.h"
#include "system/IoParams.h"
#include "zip/ClsZip.h"
#include "zip/PeImage.h"
#include "zip/SfxConfig.h"
#include "zip/SfxLocator.h"
#include "zip/SfxRuntime.h"
#include "zip/SimpleArchive.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"
#include "zip/ZipWriter.h"

namespace velmora {

namespace {

const char kVersionCreatedBy[] = "15.0.0";
const char kDefaultCompany[] = "Velmora Software";
const char kNoStub[] = "This library was built without its self-extractor stub (mingw-w64 was missing).";

struct VersionText {
    const char *element;
    const char *placeholder;
    const char *defaultText;
};

// In the order they are filled in; each placeholder is as long as the text it can take.
const VersionText kVersionTexts[] = {
    {"CompanyName", "[--CompanyName--1234567890123--]", kDefaultCompany},
    {"FileDecription", "[--FileDescription--123456789012345678901234567--]", "Self-Extracting Archive"},
    {"InternalName", "[--InternalName--123456789012--]", "Velmora Self-Extractor"},
    {"LegalCopyright", "[--LegalCopyright--123456789012345678901234567--]", kDefaultCompany},
    {"OriginalFilename", "[--OriginalFilename--12345678--]", "VmSfxStub.exe"},
    {"ProductName", "[--ProductName--123456789012345678901234567890--]", "Velmora Zip Self-Extractor"},
};

// An output over a zip write sink (a temporary file renamed into place, or memory).
class SinkOutput : public _vmOutput {
public:
    explicit SinkOutput(ZipWriteSink &sink) : m_sink(sink) {}
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override
    {
        (void)io;
        return m_sink.write((const unsigned char *)data, n, log);
    }

private:
    ZipWriteSink &m_sink;
};

// Writes an executable to a temporary file beside path through write(output), renamed over
// path only when write succeeded.
template <class Write>
bool writeThroughTempFile(XString &path, long long failAfter, LogBase &log, Write &&write)
{
    ZipWriteSinkFile sink;
    sink.setFailAfter(failAfter);
    if (!sink.create(path.getUtf8(), log)) {
        log.LogError("Failed to create output EXE");
        return false;
    }
    SinkOutput out(sink);
    return write(out) && sink.commit(log);
}

// UTF-16LE code units of a UTF-8 text.
void toUtf16le(const char *utf8, DataBuffer &out)
{
    XString x;
    x.setFromUtf8(utf8);
    out.clear();
    x.getUtf16_le(false, out);
}

void ordinal(int n, StringBuffer &out)
{
    out.appendInt64(n);
    int tens = n % 100, ones = n % 10;
    if (tens >= 11 && tens <= 13)
        out.append("th");
    else
        out.append(ones == 1 ? "st" : ones == 2 ? "nd" : ones == 3 ? "rd" : "th");
}

// Puts the icon file into group 0 of the image in stub; stub is replaced by the edited image.
// False only when the edited image cannot be written.
bool applyIcon(ExeImage &img, const char *iconPath, DataBuffer &stub, LogBase &log)
{
    if (!img.replaceIconUtf8(iconPath, 0, log)) {
        log.LogError("Failed to use custom icon");
        log.LogData("iconFile", iconPath);
    }
    DataBuffer edited;
    if (!img.writeImage(edited, log))
        return false;
    stub.takeData(edited);
    return true;
}

} // namespace

// ---------------- writing ----------------

bool ClsZip::updateExeVersionInfo(DataBuffer &stub, const char *element, const char *placeholder,
                                  const char *defaultText, LogBase &log)
{
    XString text;
    if (m_sfxConfig)
        m_sfxConfig->GetExeConfigParam2(element, text);
    if (text.isEmpty())
        text.setFromUtf8(defaultText);
    DataBuffer pat, rep;
    toUtf16le(placeholder, pat);
    toUtf16le(text.getUtf8(), rep);
    // Padded with spaces and cut to the placeholder's length, so nothing in the stub moves.
    while (rep.getSize() < pat.getSize())
        rep.append(" \0", 2);
    rep.shorten(rep.getSize() - pat.getSize());
    unsigned n = rep.getSize();
    if (n >= 2) {
        const unsigned char *p = rep.getData2();
        unsigned last = p[n - 2] | p[n - 1] << 8;
        if (last >= 0xD800 && last <= 0xDBFF) {  // half a surrogate pair: a space instead
            rep.shorten(2);
            rep.append(" \0", 2);
        }
    }
    unsigned count = stub.replaceAllOccurances(pat.getData2(), pat.getSize(), rep.getData2(), rep.getSize());
    if (count == 0) {
        log.LogError("Failed to find version info item in EXE");
        log.LogData("key", element);
        return false;
    }
    return true;
}

bool ClsZip::customizeExeVersion(DataBuffer &stub, LogBase &log)
{
    LogContextExitor ctx(log, "customizeExeVersion");
    for (const VersionText &v : kVersionTexts)
        if (!updateExeVersionInfo(stub, v.element, v.placeholder, v.defaultText, log))
            return false;
    return true;
}

bool ClsZip::writeExeToOutput2(DataBuffer &stub, _vmOutput &out, bool encrypt, int keyLength, XString &password,
                               LogBase &log, ProgressEvent *pev)
{
    LogContextExitor ctx(log, "writeExeToOutput2");
    CritSecExitor csList(m_zipSystem);
    long long total = 0;
    int n = m_zipSystem->numZipEntries();
    for (int i = 0; i < n; ++i)
        if (ZipEntryBase *e = m_zipSystem->zipEntryAt((unsigned)i))
            total += e->_get_UncompressedLength64();
    ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, total);

    SimpleArchive sa;
    sa.SetOutput(&out);
    if (encrypt)
        sa.SetEncryption(true, keyLength == 0 ? 128 : keyLength, password.getUtf8());
    if (!customizeExeVersion(stub, log))
        return false;
    _vmIoParams io;
    if (!out.writeDb(stub, io, log)) {
        log.LogError("Failed to write the EXE stub.");
        return false;
    }
    if (!sa.WriteMarker(log))
        return false;
    if (!sa.HasRequiredPassword()) {
        log.LogError("Need password to write encrypted EXE");
        return false;
    }
    if (!sa.BeginOutput(log)) {
        log.LogError("Failed to write header.");
        return false;
    }
    StringBuffer xml;
    if (m_sfxConfig)
        m_sfxConfig->get_XmlConfig2(xml);
    if (!sa.AppendArg("xmlConfig", xml.getString(), log))
        return false;
    log.LogDataSb("xmlConfig", xml);
    if (!sa.AppendArgsDone(log) || !sa.WritePasswordTestData(log))
        return false;

    bool verbose = log.m_verboseLogging;
    for (int i = 0; i < m_zipSystem->numZipEntries(); ++i) {
        ZipEntryBase *e = m_zipSystem->zipEntryAt((unsigned)i);
        if (!e || e->isEmpty())
            continue;
        bool ok;
        {
            LogContextExitor ctx2(log, "appendToSimpleArchive");
            ok = e->_appendToSimpleArchive(sa, pmp.getPm(), log, verbose);
        }
        if (!ok) {
            StringBuffer msg("Failed to append ");
            ordinal(i + 1, msg);
            msg.append(" file/directory to EXE.");
            log.LogError(msg.getString());
            StringBuffer name;
            e->_get_FileNameUtf8(name);
            log.LogDataSb("fileOrDirName", name);
            sa.EndOutput(log);
            return false;
        }
    }
    if (!sa.EndOutput(log))
        return false;
    pmp.consumeRemaining(log);
    return true;
}

bool ClsZip::writeExeToOutput(_vmOutput &out, ProgressEvent *pev, LogBase &log)
{
    LogContextExitor ctx(log, "writeExeToOutput");
    if (pev) {
        pev->pevWriteZipBegin();
        pev->pevProgressInfo("writeExeBegin", "writeExeBegin");
    }
    bool encrypt = m_zipSystem->m_encryption != 0;
    int keyLength = m_zipSystem->m_encryptKeyLength;
    XString password;
    password.copyFromX(m_zipSystem->m_encryptPassword);

    DataBuffer stub;
    SfxRuntime runtime;
    runtime.getSfxRuntime2(stub);
    log.LogDataLong("SfxRuntimeSize", (long)stub.getSize());
    bool ok = true;
    if (!SfxRuntime::isAvailable()) {
        log.LogError(kNoStub);
        ok = false;
    }
    XString icon;
    if (m_sfxConfig)
        m_sfxConfig->get_IconFile(icon);
    if (ok && !icon.isEmpty()) {
        ExeImage *img = ExeImage::loadMemory(stub.getData2(), stub.getSize(), log);
        if (!img) {
            log.LogError("Failed to load EXE image.");
            log.LogInfo("Proceeding without custom icon...");
        } else {
            ok = applyIcon(*img, icon.getUtf8(), stub, log);
            delete img;
        }
    }
    ok = ok && writeExeToOutput2(stub, out, encrypt, keyLength, password, log, pev);
    password.secureClear();
    if (pev) {
        pev->pevWriteZipEnd();
        pev->pevProgressInfo("writeExeEnd", "writeExeEnd");
    }
    return ok;
}

bool ClsZip::WriteExe(XString &exePath, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteExe");
    if (m_sfxConfig)
        m_sfxConfig->setExeConfigParam("VersionCreatedBy", kVersionCreatedBy);
    bool ok = writeThroughTempFile(exePath, m_failAfterBytesForTesting, m_log,
                                   [&](_vmOutput &out) { return writeExeToOutput(out, pev, m_log); });
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::WriteExeToMemory(DataBuffer &out, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteExeToMemory");
    if (m_sfxConfig)
        m_sfxConfig->setExeConfigParam("VersionCreatedBy", kVersionCreatedBy);
    ZipWriteSinkMem sink(out);
    sink.setFailAfter(m_failAfterBytesForTesting);
    SinkOutput o(sink);
    bool ok = writeExeToOutput(o, pev, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::WriteExe2(XString &housingExePath, XString &exePath, bool encrypt, int keyLength, XString &password,
                       ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteExe2");
    XString cwd;
    FileSys::getCurrentDir(cwd);
    m_log.LogDataX("CurrentDir", cwd);
    m_log.LogDataX("ExeOutFilename", exePath);
    m_log.LogDataLong("bEncrypt", encrypt ? 1 : 0);
    if (encrypt)
        m_log.LogDataLong("keyLength", keyLength);
    if (m_sfxConfig) {
        m_sfxConfig->setExeConfigParam("VersionCreatedBy", kVersionCreatedBy);
        m_sfxConfig->put_Encryption(encrypt);
        m_sfxConfig->put_KeyLength(keyLength);
    }

    DataBuffer housing;
    XString icon;
    if (m_sfxConfig)
        m_sfxConfig->get_IconFile(icon);
    if (!icon.isEmpty()) {
        ExeImage *img = ExeImage::loadUtf8(housingExePath.getUtf8(), m_log);
        if (!img) {
            m_log.LogError("Failed to load image for icon insertion.");
            m_log.LogDataX("exeFilename", housingExePath);
            return false;
        }
        bool ok = applyIcon(*img, icon.getUtf8(), housing, m_log);
        delete img;
        if (!ok) {
            m_log.LogError("Failed to write EXE housing after icon was added.");
            return false;
        }
    } else if (!housing.loadFileUtf8(housingExePath.getUtf8(), &m_log) || housing.getSize() == 0) {
        m_log.LogError("Failed to load EXE housing.");
        return false;
    }

    bool ok = writeThroughTempFile(exePath, m_failAfterBytesForTesting, m_log, [&](_vmOutput &out) {
        return writeExeToOutput2(housing, out, encrypt, keyLength, password, m_log, pev);
    });
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::extractShell(XString &outPath, LogBase &log)
{
    outPath.clear();
    DataBuffer stub;
    SfxRuntime runtime;
    runtime.getSfxRuntime2(stub);
    if (stub.getSize() == 0) {
        log.LogError(kNoStub);
        return false;
    }
    StringBuffer path;
    if (!FileSys::GetTempFilename3Utf8("vmSfxShell.exe", m_zipSystem->m_tempDir.getString(), path, log)) {
        log.LogData("tempFilename", path.getString());
        return false;
    }
    if (!stub.saveToFileUtf8(path.getString(), &log)) {
        log.LogData("tempFilename", path.getString());
        FileSys::deleteFileUtf8(path.getString(), nullptr);
        return false;
    }
    outPath.setFromUtf8(path.getString());
    return true;
}

// ---------------- reading ----------------

bool ClsZip::extractExe(XString &exePath, XString &dirPath, ProgressEvent *pev, LogBase &log)
{
    LogContextExitor ctx(log, "extractExe");
    if (pev)
        pev->pevProgressInfo("unzipBegin", "unzipBegin");
    _vmFileDataSource src;
    if (!src.openDataSourceFileUtf8(exePath.getUtf8(), log)) {
        log.LogError("Failed to open exe");
        return false;
    }
    long long size = src.getFileSize64(&log);
    if (size < 0) {
        log.LogError("Failed to get exe file size");
        return false;
    }
    ProgressMonitorPtr pmp(pev, m_heartbeatMs, m_percentDoneScale, size);
    SimpleArchive sa;
    if (!SfxLocator::openArchive(src, (uint64_t)size, sa, log))
        return false;
    // From here on the archive's bytes count towards the progress over the file's size.
    if (pev) {
        src.m_reportProgress = true;
        sa.SetReadProgress(pmp.getPm());
    }
    if (sa.get_Encrypted()) {
        XString pw;
        pw.copyFromX(m_zipSystem->m_decryptPassword);
        sa.setSimpleArchivePassword(pw);
        pw.secureClear();
        DataBuffer check;
        if (!sa.PrepareDecryptor(log, check)) {
            log.LogError("Decryption password is incorrect.");
            return false;
        }
    }
    bool verbose = log.m_verboseLogging;
    for (;;) {
        bool atEnd = true, isDir = false, skipped = false;
        StringBuffer path;
        if (!sa.UnzipToFile(false, atEnd, &dirPath, path, isDir, nullptr, skipped, pmp.getPm(), log)) {
            if (path.getSize())
                log.LogDataSb("failed_at", path);
            else
                log.LogError("exe extract failed.");
            if (pev)
                pev->pevProgressInfo("unzipEnd", "unzipEnd");
            return false;
        }
        if (atEnd)
            break;
        if (path.getSize() == 0)
            continue;
        const char *what = skipped ? "skipped" : (isDir ? "dirCreated" : "extracted");
        if (verbose)
            log.LogDataSb(what, path);
        if (pev) {
            StringBuffer name("extractExe.");
            name.append(skipped ? "Skipped" : (isDir ? "DirCreated" : "Extracted"));
            pev->pevProgressInfo(name.getString(), path.getString());
        }
    }
    if (pev)
        pev->pevProgressInfo("unzipEnd", "unzipEnd");
    return true;
}

bool ClsZip::ExtractExe(XString &exePath, XString &dirPath, ProgressEvent *pev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExtractExe");
    bool ok = extractExe(exePath, dirPath, pev, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---------------- settings ----------------

void ClsZip::SetExeConfigParam(XString &name, XString &value)
{
    CritSecExitor cs(this);
    if (m_sfxConfig)
        m_sfxConfig->SetExeConfigParam(name, value);
}

bool ClsZip::GetExeConfigParam(XString &name, XString &value)
{
    CritSecExitor cs(this);
    value.clear();
    return m_sfxConfig && m_sfxConfig->GetExeConfigParam(name, value);
}

void ClsZip::get_ExeXmlConfig(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (m_sfxConfig)
        m_sfxConfig->get_XmlConfig(out);
}

void ClsZip::put_ExeXmlConfig(XString &xml)
{
    CritSecExitor cs(this);
    LogNull quiet;
    if (m_sfxConfig)
        m_sfxConfig->put_XmlConfig(xml, quiet);
}

#define VM_SFX_TEXT(Prop, Elem)                                                                                        \
    void ClsZip::get_##Prop(XString &out)                                                                              \
    {                                                                                                                  \
        CritSecExitor cs(this);                                                                                        \
        out.clear();                                                                                                   \
        if (m_sfxConfig)                                                                                               \
            m_sfxConfig->GetExeConfigParam2(Elem, out);                                                                \
    }                                                                                                                  \
    void ClsZip::put_##Prop(XString &v)                                                                                \
    {                                                                                                                  \
        CritSecExitor cs(this);                                                                                        \
        if (m_sfxConfig)                                                                                               \
            m_sfxConfig->setExeConfigParam(Elem, v.getUtf8());                                                         \
    }

VM_SFX_TEXT(AutoRun, "SetupExe")
VM_SFX_TEXT(AutoRunParams, "SetupExeArgs")
VM_SFX_TEXT(ExeTitle, "MainTitle")
VM_SFX_TEXT(ExeUnzipCaption, "MainCaption")
VM_SFX_TEXT(ExeUnzipDir, "UnzipDir")
VM_SFX_TEXT(ExeDefaultDir, "DefaultDir")
VM_SFX_TEXT(ExeIconFile, "IconFile")
#undef VM_SFX_TEXT

// Bool properties over elements; "ShowProgress" and "ShowMain" say what to show, so the
// properties that say what to leave out are their inverse.
#define VM_SFX_BOOL(Prop, Get, Put, Invert)                                                                            \
    bool ClsZip::get_##Prop()                                                                                          \
    {                                                                                                                  \
        CritSecExitor cs(this);                                                                                        \
        return m_sfxConfig && m_sfxConfig->Get() != Invert;                                                            \
    }                                                                                                                  \
    void ClsZip::put_##Prop(bool b)                                                                                    \
    {                                                                                                                  \
        CritSecExitor cs(this);                                                                                        \
        if (m_sfxConfig)                                                                                               \
            m_sfxConfig->Put(b != Invert);                                                                             \
    }

VM_SFX_BOOL(AutoTemp, get_AutoTemp, put_AutoTemp, false)
VM_SFX_BOOL(ExeFinishNotifier, get_ShowFin, put_ShowFin, false)
VM_SFX_BOOL(ExeSilentProgress, get_ShowProgress, put_ShowProgress, true)
VM_SFX_BOOL(ExeNoInterface, get_ShowMain, put_ShowMain, true)
VM_SFX_BOOL(ExeWaitForSetup, get_WaitForSetup, put_WaitForSetup, false)
VM_SFX_BOOL(ExeDeleteAfterSetup, get_DeleteAfterSetup, put_DeleteAfterSetup, false)
#undef VM_SFX_BOOL

} // namespace velmora
