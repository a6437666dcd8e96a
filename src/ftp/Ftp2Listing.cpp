// Directory listings of the FTP engine: LIST, NLST or MLSD (RFC 3659 section 7) over a data
// connection, decoded to UTF-8 and parsed into the listing cache; the XML forms.
#include "ftp/Ftp2.h"

#include "foundation/LogBase.h"
#include "foundation/SessionLogBound.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "system/VelmoraFileTime.h"
#include "system/VelmoraSysTime.h"
#include "system/FileMatchingSpec.h"
#include "tls/TlsSettings.h"

#include <stdio.h>
#include <string.h>

namespace velmora {

bool _vmFtp2::fetchDirListing2(const char *cmd, const char *arg, _clsTls &settings, bool quiet, bool &mlsdRejected,
                               StringBuffer &out, bool textOnly, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "fetchDirListing2", !quiet || log.m_verboseLogging);
    mlsdRejected = false;
    m_dirCacheFresh = false;
    m_dir.clear();
    out.clear();
    bool isMlsd = StringBuffer(cmd).beginsWith("MLSD");
    bool isNlst = StringBuffer(cmd).beginsWith("NLST");
    // Listings always travel in binary type.
    bool savedBinary = m_binaryMode;
    if (!m_serverTypeIsImage) {
        bool ok = setTransferMode(true, false, true, sp, log);
        m_binaryMode = savedBinary;
        if (!ok)
            return false;
    }
    m_binaryMode = true;
    DataBuffer raw;
    bool ok = fetchListing(cmd, (arg && *arg) ? arg : nullptr, settings, raw, sp, log);
    m_binaryMode = savedBinary;
    if (!ok) {
        if (m_xferFirstCode == 550 && m_xferFinalCode == 0) {
            // "No files found" and the like: an empty directory.
            if (!textOnly)
                m_dirCacheFresh = true;
            return true;
        }
        if (isMlsd && m_xferFirstCode == 500)
            mlsdRejected = true;
        bool emptyOk = (m_xferFinalCode == 450 && m_xferReply.containsSubstringNoCase("No such file")) ||
                       (m_xferFinalCode == 550 && (m_xferReply.containsSubstringNoCase("not exist") ||
                                                   m_xferReply.containsSubstringNoCase("cannot find")));
        if (!emptyOk || m_partialTransfer)
            return false;
    }
    if (!quiet)
        log.LogDataLong("dirListSize", (long)raw.getSize());
    for (unsigned i = 0; i < raw.getSize(); ++i)
        if (raw.getData2()[i] == 0)
            raw.getData2()[i] = ' ';
    if (m_dirListingCharset.equalsIgnoreCase("utf-8")) {
        // A letter followed by a combining mark (the decomposed names of macOS and some NAS
        // servers) becomes the precomposed letter, so that names compare as typed.
        unsigned before = raw.getSize();
        raw.consumeUtf8CombiningMarks();
        if (log.m_verboseLogging)
            log.LogDataLong("numUtf8CombiningMarks", (long)(before - raw.getSize()));
        out.append(raw);
    } else {
        XString x;
        x.appendFromEncodingDb(raw, m_dirListingCharset.getString());
        if (x.isEmpty())
            out.append(raw);
        else
            out.append(x.getUtf8());
    }
    if (m_keepSessionLog) {
        if (out.getSize() > 511999) {
            m_sessionLog.append("RAW DIRECTORY LISTING TOO LARGE FOR THE SESSION LOG...\r\n");
        } else {
            m_sessionLog.append(out);
        }
        m_sessionLog.dropOldestLines(kSessionLogMaxBytes);
    }
    if (!textOnly) {
        std::vector<StringBuffer> lines;
        StringBuffer pattern;
        m_listPattern.toSb(pattern);
        if (isMlsd && !out.containsSubstring("IC Control#")) {
            FtpDirListing::splitLines(out, lines);
            if (!quiet) {
                log.LogInfo("parsing MLSD listing...");
                log.LogDataLong("NumDirListingLines", (long)lines.size());
            }
            m_dir.parseMlsdEntries(lines, log);
        } else if (isNlst) {
            FtpDirListing::splitLines(out, lines);
            m_dir.parseNlstEntries(lines, log);
        } else {
            m_dir.populateDirText(quiet, out.getString(), out.getSize(), 0, pattern.getString(), m_bsd44Syst, log,
                                  false);
        }
        m_dirCacheFresh = true;
    }
    return true;
}

bool _vmFtp2::fetchDirListing(const char *pattern, bool &allowMlsd, _clsTls &settings, bool quiet, StringBuffer &out,
                              bool textOnly, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "fetchDirListing", !quiet || log.m_verboseLogging);
    if (!isConnected(false, false, sp, log)) {
        log.LogError(kNotConnectedMsg);
        return false;
    }
    if (!quiet)
        log.LogData("pattern", pattern ? pattern : "");
    StringBuffer pat(pattern ? pattern : "");
    while (pat.replaceAllOccurances("**", "*")) {
    }
    pat.trim2();
    bool useMlsd = allowMlsd;
    if (pat.equals("*")) {
        if (m_greeting.containsSubstring("tnftpd") || m_systReply.containsSubstring("tnftpd"))
            pat.setString(".");
    } else if (!pat.containsChar('*') && pat.getSize()) {
        useMlsd = false;
    }
    if (!quiet)
        log.LogDataBool("supportsMLSD", m_hasMlsd);
    StringBuffer cmd;
    if (m_hasMlsd && useMlsd)
        cmd.append("MLSD");
    else
        cmd.append(m_preferNlst ? "NLST" : "LIST");
    if (pat.beginsWith("/"))
        log.LogInfo("Hint: It may be necessary to omit the leading / character in the pattern...");
    StringBuffer arg(pat);
    if (m_bsd44Syst) {
        arg.clear();
    } else if (pat.containsChar('*')) {
        if (pat.equals("*") || pat.equals("*.*")) {
            arg.clear();
        } else if (cmd.equals("MLSD")) {
            log.LogInfo("MLSD is only used for full directory listings.  Using LIST instead...");
            cmd.setString(m_preferNlst ? "NLST" : "LIST");
        }
    }
    bool mlsdRejected = false;
    if (fetchDirListing2(cmd.getString(), arg.getString(), settings, quiet, mlsdRejected, out, textOnly, sp, log))
        return true;
    if (!mlsdRejected)
        return false;
    if (!fetchDirListing2(m_preferNlst ? "NLST" : "LIST", arg.getString(), settings, quiet, mlsdRejected, out,
                          textOnly, sp, log))
        return false;
    allowMlsd = false;
    return true;
}

bool _vmFtp2::getDirectoryAsXml(const char *pattern, bool &allowMlsd, _clsTls &settings, StringBuffer &out,
                                SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "getDirectoryAsXml");
    StringBuffer text;
    bool ok = fetchDirListing(pattern, allowMlsd, settings, false, text, false, sp, log);
    out.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<remoteDir>\r\n");
    for (int i = 0; i < m_dir.size(); ++i) {
        const char *name = m_dir.name(i);
        if (!m_dir.isDirectory(i) && !m_dir.isFile(i)) {
            // Only a plain name in this directory is probed, so that the probe (CWD name, then
            // CWD ..) cannot leave it.
            StringBuffer n(name);
            bool probeable = n.getSize() && !n.containsChar('/') && !n.containsChar('\\') && !n.equals(".") &&
                             !n.equals("..");
            if (probeable && changeWorkingDirUtf8(n.getString(), true, sp, log)) {
                m_dir.setIsDirectory(i);
                changeWorkingDirUtf8("..", true, sp, log);
            } else {
                m_dir.setIsFile(i);
            }
        }
        VelmoraFileTime modified;
        m_dir.getTime(i, FtpDirListing::kTimeModified, modified);
        VelmoraSysTime t;
        modified.toSystemTime_local(t);
        char when[160];
        if (!m_dir.isDirectory(i)) {
            out.append("  <file>\r\n    <name>");
            FtpDirListing::appendXmlEscaped(name, out);
            out.append("</name>\r\n    <size>");
            out.appendInt64(m_dir.fileSize(i));
            out.append("</size>\r\n    ");
            snprintf(when, sizeof when,
                     "<lastModTime full=\"%04u%02u%02u-%02u%02u%02u\" y=\"%u\" m=\"%u\" d=\"%u\" hh=\"%u\" mm=\"%u\" "
                     "ss=\"%u\" />",
                     t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, t.m_year, t.m_month, t.m_day,
                     t.m_hour, t.m_minute, t.m_second);
            out.append(when);
            out.append("\r\n  </file>\r\n");
        } else if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) {
            snprintf(when, sizeof when,
                     "  <dir lastModTime=\"%04u%02u%02u-%02u%02u%02u\" y=\"%u\" m=\"%u\" d=\"%u\" hh=\"%u\" mm=\"%u\" "
                     "ss=\"%u\">",
                     t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, t.m_year, t.m_month, t.m_day,
                     t.m_hour, t.m_minute, t.m_second);
            out.append(when);
            FtpDirListing::appendXmlEscaped(name, out);
            out.append("</dir>\r\n");
        }
    }
    out.append("</remoteDir>\r\n");
    return ok;
}

bool _vmFtp2::nlstXml(const char *pattern, _clsTls &settings, StringBuffer &out, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "nlstXml");
    out.clear();
    if (!isConnected(false, false, sp, log)) {
        log.LogError(kNotConnectedMsg);
        return false;
    }
    bool rejected = false;
    StringBuffer text;
    if (!fetchDirListing2("NLST", pattern, settings, false, rejected, text, false, sp, log))
        return false;
    std::vector<StringBuffer> lines;
    FtpDirListing::splitLines(text, lines);
    FtpDirListing::nlstXml(lines, out);
    return true;
}

bool _vmFtp2::checkDirCache(bool &allowMlsd, _clsTls &settings, bool quiet, SocketParams &sp, LogBase &log,
                            StringBuffer &out)
{
    if (m_dirCacheFresh)
        return true;
    if (log.m_verboseLogging)
        log.LogInfo("FTP directory cache not fresh.  Fetching dir listing...");
    StringBuffer pattern;
    m_listPattern.toSb(pattern);
    return fetchDirListing(pattern.getString(), allowMlsd, settings, quiet, out, false, sp, log);
}

namespace {

bool copyText(const char *text, StringBuffer &out)
{
    out.clear();
    if (!text)
        return false;
    out.append(text);
    return true;
}

bool localSysTime(const FtpDirListing &dir, int i, FtpDirListing::TimeField which, VelmoraSysTime &t)
{
    VelmoraFileTime ft;
    if (!dir.getTime(i, which, ft))
        return false;
    ft.toSystemTime_gmt(t);
    t.toLocalSysTime();
    return true;
}

} // namespace

bool _vmFtp2::getFilenameUtf8(int i, StringBuffer &out) const
{
    const char *name = m_dir.name(i);
    if (!name)
        return false;
    out.append(name);
    return true;
}

bool _vmFtp2::getPermType(int i, StringBuffer &out) const { return copyText(m_dir.text(i, FtpDirListing::kTextPermType), out); }
bool _vmFtp2::getPermissions(int i, StringBuffer &out) const { return copyText(m_dir.text(i, FtpDirListing::kTextPermissions), out); }
bool _vmFtp2::getOwner(int i, StringBuffer &out) const { return copyText(m_dir.text(i, FtpDirListing::kTextOwner), out); }
bool _vmFtp2::getGroup(int i, StringBuffer &out) const { return copyText(m_dir.text(i, FtpDirListing::kTextGroup), out); }

bool _vmFtp2::isSymbolicLink(int i, LogBase &) const { return m_dir.isSymbolicLink(i); }

bool _vmFtp2::isDirectory(int i) const { return m_dir.isDirectory(i); }

void _vmFtp2::getFileSizeStr(int i, StringBuffer &out) const
{
    out.clear();
    out.appendInt64(getFileSize64(i));
}

long long _vmFtp2::getFileSize64(int i) const { return m_dir.fileSize(i); }

unsigned int _vmFtp2::getFileSize32(int i) const { return (unsigned int)(getFileSize64(i) & 0xFFFFFFFFLL); }

bool _vmFtp2::getLastModifiedGmtTime(int i, VelmoraFileTime &t, LogBase &) const
{
    return m_dir.getTime(i, FtpDirListing::kTimeModified, t);
}

bool _vmFtp2::getLastAccessGmtTime(int i, VelmoraFileTime &t) const
{
    return m_dir.getTime(i, FtpDirListing::kTimeLastAccess, t);
}

bool _vmFtp2::getCreateGmtTime(int i, VelmoraFileTime &t) const
{
    return m_dir.getTime(i, FtpDirListing::kTimeCreated, t);
}

bool _vmFtp2::getLastModifiedLocalSysTime(int i, VelmoraSysTime &t, LogBase &) const
{
    return localSysTime(m_dir, i, FtpDirListing::kTimeModified, t);
}

bool _vmFtp2::getLastAccessLocalSysTime(int i, VelmoraSysTime &t) const
{
    return localSysTime(m_dir, i, FtpDirListing::kTimeLastAccess, t);
}

bool _vmFtp2::getCreateLocalSysTime(int i, VelmoraSysTime &t) const
{
    if (localSysTime(m_dir, i, FtpDirListing::kTimeCreated, t))
        return true;
    t.getCurrentLocal();
    return false;
}

long long _vmFtp2::getFileSizeByName64Utf8(const char *name) const
{
    int i = m_dir.dirHashLookup(name);
    return i < 0 ? -1 : getFileSize64(i);
}

bool _vmFtp2::getLastModifiedLocalSysTimeByNameUtf8(const char *name, VelmoraSysTime &t, LogBase &log) const
{
    int i = m_dir.dirHashLookup(name);
    return i >= 0 && getLastModifiedLocalSysTime(i, t, log);
}

bool _vmFtp2::getLastAccessLocalSysTimeByNameUtf8(const char *name, VelmoraSysTime &t) const
{
    int i = m_dir.dirHashLookup(name);
    return i >= 0 && getLastAccessLocalSysTime(i, t);
}

bool _vmFtp2::getCreateLocalSysTimeByNameUtf8(const char *name, VelmoraSysTime &t) const
{
    int i = m_dir.dirHashLookup(name);
    return i >= 0 && getCreateLocalSysTime(i, t);
}

void _vmFtp2::testParse(const StringBuffer &text, LogBase &log)
{
    m_dirCacheFresh = false;
    StringBuffer pattern;
    m_listPattern.toSb(pattern);
    m_dir.testParse(text, pattern.getString(), m_bsd44Syst, log);
}

} // namespace velmora
