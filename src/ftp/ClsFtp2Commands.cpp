// ClsFtp2: single commands on the control channel and the questions answered from the
// listing cache of the current remote directory (names, sizes, permissions, owners, times),
// with SIZE and MDTM by name when the server announced them.
#include "ftp/ClsFtp2.h"

#include "api/ClsDateTime.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/VelmoraCritSec.h"
#include "net/SocketParams.h"
#include "system/FileMatchingSpec.h"
#include "system/FileSys.h"
#include "system/VmFilePath.h"
#include "system/VelmoraFileTime.h"

namespace velmora {

namespace {

// The frame of the operations below: lock, fresh context, busy check, monitor, result line.
// Every one of them uses the connection (or the listing cache a background transfer may be
// refreshing), so every one carries the busy check.
struct FtpCallFrame {
    FtpCallFrame(ClsFtp2 &obj, const char *name, ProgressEvent *ev, LogBase &log)
        : cs(&obj), ctx(obj, name),
          pmp(ev, (unsigned)obj.get_HeartbeatMs(), (unsigned)obj.get_PercentDoneScale(), 0), sp(pmp.getPm()),
          ok(true)
    {
        if (!obj.get_AsyncFinished()) {
            log.LogError("Asynchronous FTP operation already in progress.");
            ok = false;
        }
    }
    CritSecExitor cs;
    FtpEntryContext ctx;
    ProgressMonitorPtr pmp;
    SocketParams sp;
    bool ok;
};

} // namespace

#define FTP_FRAME(name) FtpCallFrame f(*this, name, ev, m_log)

bool ClsFtp2::Noop(ProgressEvent *ev)
{
    FTP_FRAME("Noop");
    return f.ok && m_ftp.noop(f.sp, m_log);
}

bool ClsFtp2::Site(XString &params, ProgressEvent *ev)
{
    FTP_FRAME("Site");
    bool ok = f.ok && m_ftp.site(params.getUtf8(), f.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::Quote(XString &cmd, ProgressEvent *ev)
{
    FTP_FRAME("Quote");
    if (!f.ok)
        return false;
    m_log.LogDataX("cmd", cmd);
    bool ok = m_ftp.quote(cmd.getUtf8(), f.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

// SYST, FEAT and STAT: the reply text goes to out whether or not the command succeeded.
template <typename Fn> static bool replyCommand(bool frameOk, XString &out, Fn &&run)
{
    out.clear();
    if (!frameOk)
        return false;
    StringBuffer reply;
    bool ok = run(reply);
    out.setFromSbUtf8(reply);
    return ok;
}

bool ClsFtp2::Syst(XString &out, ProgressEvent *ev)
{
    FTP_FRAME("Syst");
    return replyCommand(f.ok, out, [&](StringBuffer &r) { return m_ftp.syst(r, f.sp, m_log); });
}

bool ClsFtp2::Feat(XString &out, ProgressEvent *ev)
{
    FTP_FRAME("Feat");
    return replyCommand(f.ok, out, [&](StringBuffer &r) { return m_ftp.feat(m_proxyMethod != 0, r, f.sp, m_log); });
}

bool ClsFtp2::Stat(XString &out, ProgressEvent *ev)
{
    FTP_FRAME("Stat");
    return replyCommand(f.ok, out, [&](StringBuffer &r) { return m_ftp.stat(r, f.sp, m_log); });
}

bool ClsFtp2::SendCommand(XString &cmdIn, XString &out, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendCommand");
    StringBuffer cmd(cmdIn.getUtf8());
    if (cmd.beginsWith("NextDownloadStartLoc")) {
        cmd.replaceFirstOccurance("NextDownloadStartLoc", "", false);
        cmd.trim2();
        // The next download starts at that offset; nothing is sent.
        m_ftp.m_restartPosition = cmd.int64Value();
        m_ftp.m_restartNext = true;
        out.setFromUtf8("OK");
        return true;
    }
    if (!busyCheck(m_log))
        return false;
    while (cmd.lastChar() == '\r' || cmd.lastChar() == '\n')
        cmd.shorten(1);
    m_log.LogDataSb("command", cmd);
    ProgressMonitorPtr pmp(ev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
    SocketParams sp(pmp.getPm());
    int code = 0;
    StringBuffer reply;
    bool ok = m_ftp.checkConnected(m_log) &&
              m_ftp.simpleCommandUtf8(cmd.getString(), nullptr, false, 200, 299, code, reply, sp, m_log);
    out.setFromSbUtf8(reply);
    m_log.LogDataLong("statusCode", code);
    logSuccessFailure(ok);
    return ok;
}

#define FTP_PATH_CMD(method, name, label, call)                                                                      \
    bool ClsFtp2::method(XString &arg, ProgressEvent *ev)                                                            \
    {                                                                                                                \
        FTP_FRAME(name);                                                                                       \
        if (!f.ok)                                                                                                   \
            return false;                                                                                            \
        m_log.LogDataX(label, arg);                                                                                  \
        bool ok = call;                                                                                              \
        logSuccessFailure(ok);                                                                                       \
        return ok;                                                                                                   \
    }

FTP_PATH_CMD(ChangeRemoteDir, "ChangeRemoteDir", "dir", m_ftp.changeWorkingDirUtf8(arg.getUtf8(), false, f.sp, m_log))
FTP_PATH_CMD(DeleteRemoteFile, "DeleteRemoteFile", "filename", m_ftp.deleteFileUtf8(arg.getUtf8(), false, f.sp, m_log))
FTP_PATH_CMD(RemoveRemoteDir, "RemoveRemoteDir", "dir", m_ftp.removeRemoteDirUtf8(arg.getUtf8(), f.sp, m_log))
FTP_PATH_CMD(CreateRemoteDir, "CreateRemoteDir", "dir", m_ftp.createRemoteDirUtf8(arg.getUtf8(), f.sp, m_log))

bool ClsFtp2::RenameRemoteFile(XString &from, XString &to, ProgressEvent *ev)
{
    FTP_FRAME("RenameRemoteFile");
    if (!f.ok)
        return false;
    m_log.LogDataX("existingFilename", from);
    m_log.LogDataX("newFilename", to);
    bool ok = m_ftp.renameFileUtf8(from.getUtf8(), to.getUtf8(), f.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::GetCurrentRemoteDir(XString &out, ProgressEvent *ev)
{
    FTP_FRAME("GetCurrentRemoteDir");
    out.clear();
    if (!f.ok)
        return false;
    StringBuffer path;
    bool ok = m_ftp.pwd(false, path, f.sp, m_log);
    if (ok)
        out.setFromSbUtf8(path);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::SetTypeAscii(ProgressEvent *ev)
{
    FTP_FRAME("SetTypeAscii");
    return f.ok && m_ftp.setTransferMode(false, true, false, f.sp, m_log);
}

bool ClsFtp2::SetTypeBinary(ProgressEvent *ev)
{
    FTP_FRAME("SetTypeBinary");
    return f.ok && m_ftp.setTransferMode(true, true, false, f.sp, m_log);
}

bool ClsFtp2::SetModeZ(ProgressEvent *ev)
{
    FTP_FRAME("SetModeZ");
    bool ok = f.ok && m_ftp.setMode("Z", f.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::SetRemoteFileDateTime(VelmoraSysTime &t, XString &remotePath, ProgressEvent *ev)
{
    FTP_FRAME("SetRemoteFileDateTime");
    if (!f.ok)
        return false;
    logServerInfo(m_log);
    VelmoraSysTime gmt;
    gmt.copyFrom(t);
    if (gmt.m_isLocal)
        gmt.toGmtSysTime();
    int fields[6] = {gmt.m_year, gmt.m_month, gmt.m_day, gmt.m_hour, gmt.m_minute, gmt.m_second};
    bool ok = m_ftp.setRemoteFileDateTime(fields, remotePath.getUtf8(), f.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::SetRemoteFileDt(ClsDateTime &dt, XString &remotePath, ProgressEvent *ev)
{
    return SetRemoteFileDateTime(dt.getVelmoraSysTime(), remotePath, ev);
}

bool ClsFtp2::SetRemoteFileDateTimeStr(XString &rfc822, XString &remotePath, ProgressEvent *ev)
{
    VelmoraSysTime t;
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "SetRemoteFileDateTimeStr");
        if (!t.setFromRfc822String(rfc822.getUtf8(), m_log)) {
            logSuccessFailure(false);
            return false;
        }
    }
    return SetRemoteFileDateTime(t, remotePath, ev);
}

// ---- Listing queries ----

bool ClsFtp2::refreshDirCache(SocketParams &sp, bool quiet, LogBase &log)
{
    forcePassiveForHttpProxy(log);
    StringBuffer text;
    return m_ftp.checkDirCache(m_allowMlsd, *this, quiet, sp, log, text);
}

bool ClsFtp2::dirEntry(int index, SocketParams &sp, LogBase &log)
{
    if (!refreshDirCache(sp, false, log)) {
        log.LogError("Failed to get directory contents");
        return false;
    }
    if (index < 0 || index >= m_ftp.m_dir.size()) {
        log.LogError("Index out of range of the directory listing.");
        log.LogDataLong("index", index);
        return false;
    }
    return true;
}

int ClsFtp2::get_NumFilesAndDirs()
{
    CritSecExitor cs(this);
    LogNull nolog;
    SocketParams sp(nullptr);
    if (!m_ftp.isConnected(false, m_bgRunning, sp, nolog))
        return -1;
    unsigned idle = m_ftp.m_idleTimeoutMs, recv = m_ftp.m_receiveTimeoutMs;
    if (idle == 0 || idle > 5000)
        m_ftp.m_idleTimeoutMs = 5000;
    if (recv == 0 || recv > 5000)
        m_ftp.m_receiveTimeoutMs = 5000;
    int n = refreshDirCache(sp, true, nolog) ? m_ftp.m_dir.size() : -1;
    m_ftp.m_idleTimeoutMs = idle;
    m_ftp.m_receiveTimeoutMs = recv;
    return n;
}

int ClsFtp2::GetDirCount(ProgressEvent *ev)
{
    FTP_FRAME("GetDirCount");
    if (!f.ok)
        return -1;
    StringBuffer pattern;
    m_ftp.m_listPattern.toSb(pattern);
    m_log.LogDataSb("listPattern", pattern);
    int n = refreshDirCache(f.sp, false, m_log) ? m_ftp.m_dir.size() : -1;
    m_log.LogDataLong("N", n);
    logSuccessFailure(n != -1);
    return n;
}

// One text field of a listing entry into out (cleared first).
#define FTP_ENTRY_TEXT(method, field)                                                                                \
    bool ClsFtp2::method(int index, XString &out, ProgressEvent *ev)                                                 \
    {                                                                                                                \
        FTP_FRAME(#method);                                                                                          \
        out.clear();                                                                                                 \
        bool ok = f.ok && dirEntry(index, f.sp, m_log);                                                              \
        if (ok)                                                                                                      \
            out.setFromUtf8(field);                                                                                  \
        logSuccessFailure(ok);                                                                                       \
        return ok;                                                                                                   \
    }

FTP_ENTRY_TEXT(GetFilename, m_ftp.m_dir.name(index))
FTP_ENTRY_TEXT(GetPermType, m_ftp.m_dir.text(index, FtpDirListing::kTextPermType))
FTP_ENTRY_TEXT(GetPermissions, m_ftp.m_dir.text(index, FtpDirListing::kTextPermissions))
FTP_ENTRY_TEXT(GetOwner, m_ftp.m_dir.text(index, FtpDirListing::kTextOwner))
FTP_ENTRY_TEXT(GetGroup, m_ftp.m_dir.text(index, FtpDirListing::kTextGroup))

bool ClsFtp2::GetIsDirectory(int index, ProgressEvent *ev)
{
    FTP_FRAME("GetIsDirectory");
    if (!f.ok)
        return false;
    if (!dirEntry(index, f.sp, m_log))
        return false;
    FtpDirListing &dir = m_ftp.m_dir;
    if (dir.isDirectory(index))
        return true;
    if (dir.text(index, FtpDirListing::kTextPermType)[0] || dir.text(index, FtpDirListing::kTextPermissions)[0])
        return false;
    // A bare name (NLST) says nothing: probe it with CWD and come back.
    StringBuffer here, name(dir.name(index));
    if (!m_ftp.pwd(true, here, f.sp, m_log))
        return false;
    if (!m_ftp.changeWorkingDirUtf8(name.getString(), true, f.sp, m_log))
        return false;
    m_ftp.changeWorkingDirUtf8(here.getString(), true, f.sp, m_log);
    m_ftp.m_dir.setIsDirectory(index);
    return true;
}

bool ClsFtp2::GetIsSymbolicLink(int index, ProgressEvent *ev)
{
    FTP_FRAME("GetIsSymbolicLink");
    if (!f.ok)
        return false;
    return dirEntry(index, f.sp, m_log) && m_ftp.m_dir.isSymbolicLink(index);
}

long long ClsFtp2::GetSize64(int index, ProgressEvent *ev)
{
    FTP_FRAME("GetSize64");
    if (!f.ok)
        return -1;
    return dirEntry(index, f.sp, m_log) ? m_ftp.m_dir.fileSize(index) : -1;
}

// The 32-bit view of a size: -1 when it does not fit a signed 32-bit number.
static int size32(long long v, LogBase &log)
{
    if (v < 0)
        return -1;
    if ((unsigned long long)v >> 32) {
        log.LogError("Size to large for 32-bits");
        return -1;
    }
    if ((int)(unsigned)v < 0) {
        log.LogError("Size to large for 32-bits.");
        return -1;
    }
    return (int)v;
}

int ClsFtp2::GetSize(int index, ProgressEvent *ev)
{
    FTP_FRAME("GetSize");
    if (!f.ok)
        return -1;
    return dirEntry(index, f.sp, m_log) ? size32(m_ftp.m_dir.fileSize(index), m_log) : -1;
}

bool ClsFtp2::GetSizeStr(int index, XString &out, ProgressEvent *ev)
{
    FTP_FRAME("GetSizeStr");
    out.clear();
    if (!f.ok)
        return false;
    if (!dirEntry(index, f.sp, m_log))
        return false;
    out.appendInt64(m_ftp.m_dir.fileSize(index));
    m_log.LogDataX("retval", out);
    return true;
}

long long ClsFtp2::getSize64ByName(XString &name, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "getSize64ByName");
    forcePassiveForHttpProxy(log);
    bool fresh = m_ftp.m_dirCacheFresh;
    if (fresh) {
        int i = m_ftp.m_dir.findFilename(name.getUtf8(), true);
        if (i >= 0) {
            if (log.m_verboseLogging)
                log.LogInfo("Size information is already cached.");
            return m_ftp.m_dir.fileSize(i);
        }
    }
    if (m_ftp.m_hasSize) {
        if (log.m_verboseLogging)
            log.LogInfo(fresh ? "Getting size via SIZE command" : "Getting size via SIZE command.");
        StringBuffer size;
        if (!m_ftp.sizeCmd(name.getUtf8(), true, size, sp, log) || size.getSize() == 0)
            return -1;
        return size.int64Value();
    }
    if (log.m_verboseLogging)
        log.LogInfo(fresh ? "Fetching directory listing for file size information."
                          : "Fetching directory listing for file size information..");
    m_ftp.put_ListPatternUtf8("*");
    if (!refreshDirCache(sp, true, log)) {
        log.LogInfo("Failed to get directory contents");
        return -1;
    }
    int i = m_ftp.m_dir.findFilename(name.getUtf8(), true);
    return i >= 0 ? m_ftp.m_dir.fileSize(i) : -1;
}

long long ClsFtp2::GetSizeByName64(XString &name, ProgressEvent *ev)
{
    FTP_FRAME("GetSizeByName64");
    if (!f.ok)
        return -1;
    m_log.LogDataX("filePath", name);
    m_log.LogDataSb("commandCharset", m_ftp.m_commandCharset);
    long long v = getSize64ByName(name, f.sp, m_log);
    logSuccessFailure(v >= 0);
    return v;
}

int ClsFtp2::GetSizeByName(XString &name, ProgressEvent *ev)
{
    FTP_FRAME("GetSizeByName");
    if (!f.ok)
        return -1;
    m_log.LogDataX("fileName", name);
    m_log.LogDataSb("commandCharset", m_ftp.m_commandCharset);
    int v = size32(getSize64ByName(name, f.sp, m_log), m_log);
    m_log.LogDataLong("sizeInBytes", v);
    logSuccessFailure(v != -1);
    return v;
}

bool ClsFtp2::GetSizeStrByName(XString &name, XString &out, ProgressEvent *ev)
{
    FTP_FRAME("GetSizeStrByName");
    out.clear();
    if (!f.ok)
        return false;
    m_log.LogDataX("fileName", name);
    m_log.LogDataSb("commandCharset", m_ftp.m_commandCharset);
    long long v = getSize64ByName(name, f.sp, m_log);
    if (v < 0)
        return false;
    out.appendInt64(v);
    return true;
}

// which: 0 modified, 1 created, 2 last access. By index, or by name when name is given.
bool ClsFtp2::timeQuery(int which, int index, XString *name, VelmoraFileTime &out, SocketParams &sp, LogBase &log)
{
    if (!refreshDirCache(sp, false, log)) {
        log.LogError("Failed to get directory contents");
        return false;
    }
    if (name)
        index = m_ftp.m_dir.findFilename(name->getUtf8(), true);
    if (index < 0 || index >= m_ftp.m_dir.size()) {
        static const char *const byIndex[3] = {"Failed to get directory information (14)",
                                               "Failed to get directory information (9)",
                                               "Failed to get directory information (10)"};
        static const char *const byName[3] = {"Failed to get directory information (13)",
                                              "Failed to get directory information (11)",
                                              "Failed to get directory information (12)"};
        log.LogError(name ? byName[which] : byIndex[which]);
        if (name)
            log.LogDataX("filename", *name);
        else
            log.LogDataLong("index", index);
        return false;
    }
    return m_ftp.m_dir.getTime(index, (FtpDirListing::TimeField)which, out);
}

// A listing time as local time. MLSD times are UTC (RFC 3659 section 2.3) and are converted;
// a LIST time of unknown zone is the server's wall clock and keeps its fields.
static void toLocal(const VelmoraFileTime &ft, VelmoraSysTime &out)
{
    if (ft.m_fromUnknownTimezone) {
        ft.toSystemTime_local(out);
        return;
    }
    ft.toSystemTime_gmt(out);
    out.toLocalSysTime();
}

bool ClsFtp2::timeByIndex(const char *name, int which, int index, VelmoraSysTime &out, ProgressEvent *ev)
{
    FTP_FRAME(name);
    VelmoraFileTime ft;
    if (!f.ok || !timeQuery(which, index, nullptr, ft, f.sp, m_log))
        return false;
    toLocal(ft, out);
    return true;
}

bool ClsFtp2::GetLastModifiedTime(int index, VelmoraSysTime &out, ProgressEvent *ev)
{
    return timeByIndex("GetLastModifiedTime", 0, index, out, ev);
}
bool ClsFtp2::GetCreateTime(int index, VelmoraSysTime &out, ProgressEvent *ev)
{
    return timeByIndex("GetCreateTime", 1, index, out, ev);
}
bool ClsFtp2::GetLastAccessTime(int index, VelmoraSysTime &out, ProgressEvent *ev)
{
    return timeByIndex("GetLastAccessTime", 2, index, out, ev);
}

bool ClsFtp2::fileTimeByIndex(const char *name, int which, int index, VelmoraFileTime &out, ProgressEvent *ev)
{
    FTP_FRAME(name);
    bool ok = f.ok && timeQuery(which, index, nullptr, out, f.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::GetLastModifiedFTime(int index, VelmoraFileTime &out, ProgressEvent *ev)
{
    return fileTimeByIndex("GetLastModifiedFTime", 0, index, out, ev);
}
bool ClsFtp2::GetCreateFTime(int index, VelmoraFileTime &out, ProgressEvent *ev)
{
    return fileTimeByIndex("GetCreateFTime", 1, index, out, ev);
}
bool ClsFtp2::GetLastAccessFTime(int index, VelmoraFileTime &out, ProgressEvent *ev)
{
    return fileTimeByIndex("GetLastAccessFTime", 2, index, out, ev);
}

bool ClsFtp2::timeByName(const char *ctxName, int which, XString &name, VelmoraSysTime &out, ProgressEvent *ev)
{
    FTP_FRAME(ctxName);
    if (!f.ok)
        return false;
    m_log.LogDataX("fileName", name);
    m_log.LogDataSb("commandCharset", m_ftp.m_commandCharset);
    if (which == 0 && m_ftp.m_hasMdtm) {
        VelmoraSysTime st;
        if (m_ftp.getMdtmTime(name.getUtf8(), st, f.sp, m_log)) {
            st.toLocalSysTime();
            out.copyFrom(st);
            return true;
        }
    }
    VelmoraFileTime ft;
    if (!timeQuery(which, 0, &name, ft, f.sp, m_log))
        return false;
    toLocal(ft, out);
    return true;
}

bool ClsFtp2::GetLastModifiedTimeByName(XString &name, VelmoraSysTime &out, ProgressEvent *ev)
{
    return timeByName("GetLastModifiedTimeByName", 0, name, out, ev);
}
bool ClsFtp2::GetCreateTimeByName(XString &name, VelmoraSysTime &out, ProgressEvent *ev)
{
    return timeByName("GetCreateTimeByName", 1, name, out, ev);
}
bool ClsFtp2::GetLastAccessTimeByName(XString &name, VelmoraSysTime &out, ProgressEvent *ev)
{
    return timeByName("GetLastAccessTimeByName", 2, name, out, ev);
}

static bool toRfc822(bool ok, VelmoraSysTime &t, XString &out)
{
    if (ok)
        t.getRfc822StringX(out);
    return ok;
}

static ClsDateTime *newDt(bool ok, VelmoraSysTime &t)
{
    if (!ok)
        return nullptr;
    ClsDateTime *dt = ClsDateTime::createNewCls();
    if (dt)
        dt->setFromVelmoraSysTime(t);
    return dt;
}

bool ClsFtp2::GetLastModifiedTimeStr(int index, XString &out, ProgressEvent *ev)
{
    out.clear();
    VelmoraSysTime t;
    return toRfc822(GetLastModifiedTime(index, t, ev), t, out);
}

bool ClsFtp2::GetLastModifiedTimeByNameStr(XString &name, XString &out, ProgressEvent *ev)
{
    out.clear();
    VelmoraSysTime t;
    return toRfc822(GetLastModifiedTimeByName(name, t, ev), t, out);
}

// The date-object forms of the six time queries (the RFC 822 forms of the create and access
// times are with the tree operations).
#define FTP_TIME_DT(Dt, Query, Arg, ArgType)                                                                          \
    ClsDateTime *ClsFtp2::Dt(ArgType Arg, ProgressEvent *ev)                                                          \
    {                                                                                                                \
        VelmoraSysTime t;                                                                                            \
        return newDt(Query(Arg, t, ev), t);                                                                          \
    }

FTP_TIME_DT(GetLastModDt, GetLastModifiedTime, index, int)
FTP_TIME_DT(GetCreateDt, GetCreateTime, index, int)
FTP_TIME_DT(GetLastAccessDt, GetLastAccessTime, index, int)
FTP_TIME_DT(GetLastModDtByName, GetLastModifiedTimeByName, name, XString &)
FTP_TIME_DT(GetCreateDtByName, GetCreateTimeByName, name, XString &)
FTP_TIME_DT(GetLastAccessDtByName, GetLastAccessTimeByName, name, XString &)
#undef FTP_TIME_DT

// The start of the listing fetches: the logs, passive mode behind an HTTP proxy, the out
// argument cleared, then the busy check.
bool ClsFtp2::listingPrologue(bool serverInfo, ProgressEvent *ev, XString &out)
{
    if (serverInfo)
        logServerInfo(m_log);
    logProgressState(ev, m_log);
    forcePassiveForHttpProxy(m_log);
    out.clear();
    return busyCheck(m_log);
}

bool ClsFtp2::GetXmlDirListing(XString &pattern, XString &out, ProgressEvent *ev)
{
    FTP_FRAME("GetXmlDirListing");
    if (!f.ok) {
        out.clear();
        return false;
    }
    if (!listingPrologue(true, ev, out))
        return false;
    m_log.LogDataSb("dirListingCharset", m_ftp.m_dirListingCharset);
    m_log.LogDataX("pattern", pattern);
    StringBuffer xml;
    bool ok = m_ftp.getDirectoryAsXml(pattern.getUtf8(), m_allowMlsd, *this, xml, f.sp, m_log);
    out.setFromSbUtf8(xml);
    if (ok && m_log.m_verboseLogging && xml.getSize() <= 32767)
        m_log.LogDataQP_sb("xmlListingQP", xml);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::GetTextDirListing(XString &pattern, XString &out, ProgressEvent *ev)
{
    FTP_FRAME("GetTextDirListing");
    if (!f.ok) {
        out.clear();
        return false;
    }
    if (!listingPrologue(true, ev, out))
        return false;
    m_log.LogDataSb("dirListingCharset", m_ftp.m_dirListingCharset);
    StringBuffer text;
    bool ok = m_ftp.fetchDirListing(pattern.getUtf8(), m_allowMlsd, *this, false, text, true, f.sp, m_log);
    if (ok)
        out.setFromSbUtf8(text);
    if (ok && m_log.m_verboseLogging && text.getSize() <= 32767)
        m_log.LogDataQP_sb("textListingQP", text);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFtp2::NlstXml(XString &pattern, XString &out, ProgressEvent *ev)
{
    FTP_FRAME("NlstXml");
    if (!f.ok) {
        out.clear();
        return false;
    }
    if (!listingPrologue(false, ev, out))
        return false;
    StringBuffer xml;
    bool ok = m_ftp.nlstXml(pattern.getUtf8(), *this, xml, f.sp, m_log);
    if (ok)
        out.setFromSbUtf8(xml);
    if (ok && m_log.m_verboseLogging)
        m_log.LogDataQP_sb("xmlListingQP", xml);
    logSuccessFailure(ok);
    return ok;
}

void ClsFtp2::parseFilePattern(XString &pathWithPattern, XString &dir, XString &pattern)
{
    dir.clear();
    pattern.clear();
    XString full;
    _vmFilePath::GetFullPathname(pathWithPattern, full, nullptr);
    bool failed = false;
    if (!full.containsSubstringUtf8("*") && FileSys::IsExistingDirectory(full, failed, nullptr)) {
        dir.copyFromX(full);
        pattern.appendUtf8("*");
        return;
    }
    _vmFilePath::GetFinalFilenamePart(full, pattern);
    dir.copyFromX(full);
    _vmFilePath::RemoveFilenamePart(dir);
    // The directory as the other branch gives it: without a separator at its end.
    StringBuffer d(dir.getUtf8());
    while (d.getSize() > 1 && d.lastChar() == '/')
        d.shorten(1);
    dir.setFromSbUtf8(d);
}

} // namespace velmora
