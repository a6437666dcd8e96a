// The single-exchange FTP commands: NOOP, SITE, QUOTE, SYST, STAT, SIZE and MDTM (RFC 3659),
// MODE, XCRC, MFMT, SITE UTIME, REST, ALLO, TYPE, PWD, CWD, MKD, RMD, DELE, RNFR/RNTO.
#include "ftp/Ftp2.h"

#include "foundation/LogBase.h"
#include "ftp/FtpReplyParse.h"
#include "net/SocketParams.h"
#include "system/VelmoraSysTime.h"

#include <stdio.h>
#include <string.h>

namespace velmora {

namespace {

// s must not be null. The cast matters where plain char is signed: there the byte 0xC3 would
// compare as -61 and never reach 0x80.
bool hasHighByte(const char *s, unsigned limit)
{
    for (unsigned i = 0; s[i] && i < limit; ++i)
        if ((unsigned char)s[i] >= 0x80)
            return true;
    return false;
}

} // namespace

// Reports a lost connection before anything is sent and takes only a 2xx reply as success. The
// reply itself is dropped here.
bool _vmFtp2::checkedCommand(const char *cmd, const char *arg, SocketParams &sp, LogBase &log)
{
    if (!isConnected(false, false, sp, log)) {
        log.LogError(kNotConnectedMsg);
        return false;
    }
    int code = 0;
    StringBuffer reply;
    return simpleCommandUtf8(cmd, arg, false, 200, 299, code, reply, sp, log);
}

bool _vmFtp2::noop(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "noop");
    return checkedCommand("NOOP", nullptr, sp, log);
}

bool _vmFtp2::site(const char *arg, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "site");
    return checkedCommand("SITE", arg, sp, log);
}

bool _vmFtp2::quote(const char *line, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "quote");
    // "QUOTE" is a marker that does not go out on the wire: sendCommandUtf8 recognises it and
    // sends the argument alone as the command line, so quote("HELP") sends "HELP".
    return checkedCommand("QUOTE", line ? line : "", sp, log);
}

// With the reply "215 UNIX Type: L8", out and m_systReply both become "UNIX Type: L8". They are
// emptied first, so a failed call leaves no older text. A 2xx reply without a space gives empty
// text and still returns true.
bool _vmFtp2::syst(StringBuffer &out, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "syst");
    out.clear();
    m_systReply.clear();
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("SYST", nullptr, false, 200, 299, code, reply, sp, log))
        return false;
    const char *sp1 = strchr(reply.getString(), ' ');
    if (sp1) {
        while (*sp1 == ' ')
            ++sp1;
        out.append(sp1);
        m_systReply.append(sp1);
    }
    if (reply.containsSubstringNoCase("UNIX Type: L8 Version: BSD-44"))
        m_bsd44Syst = true;
    return true;
}

bool _vmFtp2::stat(StringBuffer &out, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "stat");
    int code = 0;
    return simpleCommandUtf8("STAT", nullptr, false, 200, 299, code, out, sp, log);
}

bool _vmFtp2::sizeCmdInner(const char *path, StringBuffer &size, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sizeCmdInner");
    size.clear();
    StringBuffer p(path ? path : "");
    // Trailing line ends go first, because sendCommandUtf8 refuses an argument with CR or LF, and
    // because a path of nothing else then counts as empty.
    p.trimTrailingCRLFs();
    if (p.getSize() == 0) {
        log.LogError("Remote path (filename or directory) is empty or NULL");
        return false;
    }
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("SIZE", p.getString(), false, 200, 299, code, reply, sp, log))
        return false;
    ftpReplyValue(reply, size);
    if (log.m_verboseLogging)
        log.LogDataSb("size", size);
    return true;
}

bool _vmFtp2::sizeCmd(const char *path, bool retryOtherCharset, StringBuffer &size, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "sizeCmd");
    if (sizeCmdInner(path, size, sp, log))
        return true;
    // A retry needs a byte of 0x80 or above among the first 200: ASCII names have the same bytes
    // in both charsets, so a second SIZE would ask the same question. The socket test covers a
    // first attempt that lost the connection.
    if (!retryOtherCharset || !path || !hasHighByte(path, 200) || !m_controlSocket)
        return false;
    StringBuffer saved(m_commandCharset);
    if (m_commandCharset.equalsIgnoreCase("utf-8")) {
        log.LogInfo("Retry with ANSI charset..");
        m_commandCharset.setString("ansi");
    } else {
        log.LogInfo("Retry with utf-8 charset..");
        m_commandCharset.setString("utf-8");
    }
    bool ok = sizeCmdInner(path, size, sp, log);
    // Later commands are encoded with m_commandCharset too, so the old value goes back whether or
    // not the retry worked.
    m_commandCharset.setString(saved);
    return ok;
}

bool _vmFtp2::setMode(const char *mode, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "setMode");
    int code = 0;
    StringBuffer reply;
    const char *m = mode ? mode : "S";
    if (!simpleCommandUtf8("MODE", m, false, 200, 299, code, reply, sp, log))
        return false;
    // The flag changes only after the server accepted the mode, and only the first letter counts.
    // While it is set, ensureCorrectMode sends no TYPE command.
    m_modeZActive = (m[0] == 'Z' || m[0] == 'z');
    return true;
}

bool _vmFtp2::xcrc(const char *path, StringBuffer &crc, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "xcrc");
    crc.clear();
    StringBuffer p(path ? path : "");
    // A path with a space or comma is wrapped in double quotes so that it reads as one argument: a
    // b.zip goes out as "a b.zip".
    if (p.containsChar(' ') || p.containsChar(',')) {
        p.prepend("\"");
        p.appendChar('"');
    }
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("XCRC", p.getString(), false, 200, 299, code, reply, sp, log))
        return false;
    ftpReplyValue(reply, crc);
    log.LogDataSb("remoteFileCrc", crc);
    return true;
}

bool _vmFtp2::mdtm(bool quiet, const char *path, StringBuffer &timeText, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "mdtm", !quiet || log.m_verboseLogging);
    timeText.clear();
    if (!isConnected(false, false, sp, log)) {
        log.LogError(kNotConnectedMsg);
        return false;
    }
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("MDTM", path, quiet, 200, 299, code, reply, sp, log))
        return false;
    ftpReplyValue(reply, timeText);
    if (!quiet)
        log.LogDataSb("mdtm", timeText);
    return true;
}

// The caller's array is written only when all six numbers, year through second, were parsed; on
// failure it keeps its old content.
bool _vmFtp2::getMdtm(const char *path, int fields[6], SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "getMdtm");
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("MDTM", path, false, 200, 299, code, reply, sp, log))
        return false;
    int f[6] = {0, 0, 0, 0, 0, 0};
    int n = ftpParseMdtmReply(reply, f);
    log.LogDataLong("n", n);
    if (n != 6) {
        log.LogError("Failed to parse MDTM successful response.");
        return false;
    }
    for (int i = 0; i < 6; ++i)
        fields[i] = f[i];
    return true;
}

bool _vmFtp2::getMdtmTime(const char *path, VelmoraSysTime &out, SocketParams &sp, LogBase &log)
{
    int f[6] = {0, 0, 0, 0, 0, 0};
    if (!getMdtm(path, f, sp, log))
        return false;
    // The current GMT time fills the structure first, then the server's six values replace the
    // matching fields. MDTM reports UTC (RFC 3659), hence m_isLocal is false.
    out.getCurrentGmt();
    out.m_year = (uint16_t)f[0];
    out.m_month = (uint16_t)f[1];
    out.m_day = (uint16_t)f[2];
    out.m_hour = (uint16_t)f[3];
    out.m_minute = (uint16_t)f[4];
    out.m_second = (uint16_t)f[5];
    out.m_milliseconds = 0;
    out.m_isLocal = false;
    out.m_hasTime = out.m_hasSeconds = true;
    return true;
}

// MFMT is used alone when FEAT announced it. Otherwise MDTM with a time argument is tried, then
// SITE UTIME, and m_setTimeMethod remembers what worked: 0 for nothing yet, 1 for MDTM, 2 for SITE
// UTIME. ftpConnect and closeControlConnection set it back to 0, as the next server may differ.
bool _vmFtp2::setRemoteFileDateTime(const int f[6], const char *path, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "setRemoteFileDateTime");
    char t[64];
    // For non-negative fields the remainders hold the text to fourteen digits and a space, which
    // fits in t. Month 3 is written as 03; the final space separates the time from the path.
    snprintf(t, sizeof t, "%04d%02d%02d%02d%02d%02d ", f[0] % 10000, f[1] % 100, f[2] % 100, f[3] % 100,
             f[4] % 100, f[5] % 100);
    StringBuffer arg(t);
    arg.append(path ? path : "");
    int code = 0;
    StringBuffer reply;
    if (m_hasMfmt) {
        if (log.m_verboseLogging)
            log.LogInfo("Using MFMT...");
        return simpleCommandUtf8("MFMT", arg.getString(), false, 200, 299, code, reply, sp, log);
    }
    if (m_setTimeMethod != 2) {
        if (log.m_verboseLogging)
            log.LogInfo("Trying MDTM...");
        if (simpleCommandUtf8("MDTM", arg.getString(), false, 200, 299, code, reply, sp, log)) {
            m_setTimeMethod = 1;
            return true;
        }
        // An empty reply means that no full answer was read, so another command would not help. A
        // value of 1 means MDTM already worked on this connection, so the refusal concerns this
        // file or time, not the command.
        if (reply.getSize() == 0 || m_setTimeMethod == 1)
            return false;
    }
    StringBuffer utime("UTIME ");
    utime.append(arg);
    if (!simpleCommandUtf8("SITE", utime.getString(), false, 200, 299, code, reply, sp, log))
        return false;
    m_setTimeMethod = 2;
    return true;
}

// REST only prepares the next transfer and is answered with a 3xx code (350 in RFC 959), so a 2xx
// reply is not a success here. Blank input is refused before anything is sent.
bool _vmFtp2::restart(const char *offset, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "restart");
    if (!offset) {
        log.LogError("Restart size is NULL");
        return false;
    }
    StringBuffer o(offset);
    o.trim2();
    if (o.getSize() == 0) {
        log.LogError("Restart size is zero-length");
        return false;
    }
    int code = 0;
    StringBuffer reply;
    return simpleCommandUtf8("REST", o.getString(), false, 300, 399, code, reply, sp, log);
}

bool _vmFtp2::allo(bool quiet, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "allo", !quiet || log.m_verboseLogging);
    // RFC 959 gives ALLO a decimal byte count: the size to be stored is sent with it.
    StringBuffer n;
    n.appendInt64((long long)m_allocateSize);
    int code = 0;
    StringBuffer reply;
    bool ok = simpleCommandUtf8("ALLO", n.getString(), quiet, 200, 299, code, reply, sp, log);
    // The size serves one ALLO only. It is cleared on failure too, so a later upload does not
    // announce an earlier file's size.
    m_allocateSize = 0;
    return ok;
}

// Keeps apart the type the application wants (m_binaryMode) and the type the server is in
// (m_serverTypeIsImage). With remember false only the server's type changes, and ensureCorrectMode
// can switch it back later. The server's flag follows only an accepted TYPE.
bool _vmFtp2::setTransferMode(bool binary, bool remember, bool okOn500, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "setTransferMode");
    m_modeZActive = false;
    if (remember)
        m_binaryMode = binary;
    int code = 0;
    StringBuffer reply;
    bool ok = simpleCommandUtf8("TYPE", binary ? "I" : "A", false, 200, 299, code, reply, sp, log);
    if (ok)
        m_serverTypeIsImage = binary;
    // 500 means that the server does not know the command; the caller chooses through okOn500
    // whether to go on regardless.
    if (!ok && code == 500)
        return okOn500;
    return ok;
}

// TYPE is sent only when the wanted type and the server's type differ, which saves a round trip
// otherwise. After a refusal the flag stays as it was, so the next call tries again.
bool _vmFtp2::ensureCorrectMode(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "ensureCorrectMode", log.m_verboseLogging);
    if (m_modeZActive)
        return true;
    int code = 0;
    StringBuffer reply;
    if (m_binaryMode && !m_serverTypeIsImage) {
        if (!simpleCommandUtf8("TYPE", "I", true, 200, 299, code, reply, sp, log))
            return false;
        m_serverTypeIsImage = true;
    } else if (!m_binaryMode && m_serverTypeIsImage) {
        if (!simpleCommandUtf8("TYPE", "A", true, 200, 299, code, reply, sp, log))
            return false;
        m_serverTypeIsImage = false;
    }
    return true;
}

bool _vmFtp2::pwd(bool quiet, StringBuffer &path, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "pwd", !quiet || log.m_verboseLogging);
    path.clear();
    int code = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("PWD", nullptr, quiet, 200, 299, code, reply, sp, log))
        return false;
    StringBuffer raw;
    if (!ftpParsePwdReply(reply, raw)) {
        log.LogError("Failed to parse response");
        return false;
    }
    // The reply is in the command charset, but path must be UTF-8. UTF-8 or pure ASCII text is
    // copied as it is; the limit 0xFFFFFFFF makes hasHighByte look at the whole text.
    if (m_commandCharset.equalsIgnoreCase("utf-8") || !hasHighByte(raw.getString(), 0xFFFFFFFFu)) {
        path.append(raw);
    } else {
        XString x;
        x.appendFromEncoding(raw.getString(), m_commandCharset.getString());
        path.append(x.getUtf8());
    }
    return true;
}

// Runs a command whose argument is one path. With retryWithoutSlash, a 550 reply to a path that
// starts with "/" leads to another try with one slash less: "//a" becomes "/a", then "a", and
// after that the failure is final. The path "/" would become empty, so it fails without a retry.
bool _vmFtp2::simplePathCommandUtf8(const char *cmd, const char *path, bool quiet, bool retryWithoutSlash,
                                    SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "simplePathCommand", !quiet || log.m_verboseLogging);
    if (!isConnected(false, false, sp, log)) {
        log.LogError(kNotConnectedMsg);
        return false;
    }
    StringBuffer p(path ? path : "");
    p.trimTrailingCRLFs();
    if (p.getSize() == 0) {
        log.LogError("Remote path (filename or directory) is empty or NULL");
        return false;
    }
    for (int guard = 0; guard < 64; ++guard) {
        int code = 0;
        StringBuffer reply;
        if (simpleCommandUtf8(cmd, p.getString(), quiet, 200, 299, code, reply, sp, log))
            return true;
        log.LogError("Simple path command failed.");
        if (code)
            log.LogDataLong("statusCode", code);
        if (reply.getSize())
            log.LogDataSb("reply", reply);
        sp.logSocketResults("socketResults", log);
        // Counted as success so that MKD for a directory that is already there does not fail.
        if (reply.containsSubstringNoCase("already exists"))
            return true;
        if (retryWithoutSlash && code == 550 && p.beginsWith("/")) {
            log.LogInfo("Do not use the leading forward slash.");
            log.LogInfo("Retrying without forward slash.");
            p.removeChunk(0, 1);
            if (p.getSize() == 0)
                return false;
            continue;
        }
        return false;
    }
    return false;
}

bool _vmFtp2::changeWorkingDirUtf8(const char *path, bool quiet, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "changeRemoteDir", !quiet || log.m_verboseLogging);
    // Cleared before the command is sent, so a cached listing is not taken as current even if the
    // reply to CWD gets lost.
    m_dirCacheFresh = false;
    return simplePathCommandUtf8("CWD", path, quiet, true, sp, log);
}

bool _vmFtp2::createRemoteDirUtf8(const char *path, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "createRemoteDir");
    return simplePathCommandUtf8("MKD", path, false, true, sp, log);
}

// RMD, DELE and RNTO are never retried without the leading slash: "x" may name another file
// than "/x" does.
bool _vmFtp2::removeRemoteDirUtf8(const char *path, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "removeRemoteDir");
    return simplePathCommandUtf8("RMD", path, false, false, sp, log);
}

bool _vmFtp2::deleteFileUtf8(const char *path, bool quiet, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "deleteFile", !quiet || log.m_verboseLogging);
    return simplePathCommandUtf8("DELE", path, quiet, false, sp, log);
}

// A rename takes two commands in a row. RNFR must get a 3xx reply, which says that the server
// waits for the new name; RNTO then has to be the very next command.
bool _vmFtp2::renameFileUtf8(const char *from, const char *to, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "renameFile");
    if (!isConnected(false, false, sp, log)) {
        log.LogError(kNotConnectedMsg);
        return false;
    }
    StringBuffer f(from ? from : "");
    f.trimTrailingCRLFs();
    if (f.getSize() == 0) {
        log.LogError("From path (filename or directory) is empty or NULL");
        return false;
    }
    int code = 0;
    StringBuffer reply;
    if (!sendCommandUtf8("RNFR", from, false, sp, log) || !readCommandResponse(false, code, reply, sp, log))
        return false;
    if (code < 300 || code > 399)
        return false;
    return simplePathCommandUtf8("RNTO", to, false, false, sp, log);
}

} // namespace velmora
