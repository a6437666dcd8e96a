// ClsSFtp's download engine: READs pipelined over one handle, the replies taken strictly in
// request order (SftpReadPipeline), and DownloadFileByName over it. Percent done follows the
// file's size when the server gives it; receive-rate events follow the bytes written. WS_FTP
// and IBM z/OS servers are read until EOF without asking the size.
//
// Where this engine goes beyond the plain reading of its description:
//   - only SSH_FX_EOF ends a read successfully; FAILURE (or any other error status) in the
//     middle of a read-until-EOF download fails it, so a truncated file is never reported
//     as a complete one;
//   - a short DATA reply in a read-until-EOF download is not a hole: the READs already sent
//     beyond it are drained and the pipeline starts again right after the bytes received.
#include "sftp/ClsSFtp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "encoding/CharsetNaming.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "sftp/ClsSFtpFrame.h"
#include "sftp/SftpMemIo.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SftpPacket.h"
#include "sftp/SftpReadPipeline.h"
#include "pubkey/SshMessage.h"

namespace velmora {

namespace {

// Appends to a local file opened by the caller, in writes of up to kBuffer bytes (DATA
// replies are 16 KiB each: a write per reply would cost as much as the decryption). flush()
// writes what is held; the owner calls it before it closes or stamps the file, on failure
// too, so that a failed download leaves the file as far as it was received.
class FdSink : public SftpByteSink {
public:
    static const unsigned int kBuffer = 256 * 1024;
    explicit FdSink(int fd) : m_fd(fd) {}
    bool put(const unsigned char *p, unsigned int n, LogBase &log) override
    {
        if (m_held.getSize() + n > kBuffer && !flush(log))
            return false;
        if (n >= kBuffer)
            return writeAll(p, n, log);
        if (m_held.append(p, n))
            return true;
        return flush(log) && writeAll(p, n, log);
    }
    bool flush(LogBase &log)
    {
        if (m_held.getSize() == 0)
            return true;
        const bool ok = writeAll(m_held.getData2(), m_held.getSize(), log);
        m_held.clear();
        return ok;
    }

private:
    bool writeAll(const unsigned char *p, unsigned int n, LogBase &log)
    {
        while (n) {
            const ssize_t w = ::write(m_fd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                log.LogError("Failed to write to the local file.");
                log.LogData("osError", strerror(errno));
                return false;
            }
            p += w;
            n -= (unsigned int)w;
        }
        return true;
    }
    int m_fd;
    DataBuffer m_held;
};

// Passes the bytes on and counts them: the transfer count, the rate meter and percent done;
// an abort asked from the callback fails the put.
class ProgressSink : public SftpByteSink {
public:
    ProgressSink(SftpByteSink &inner, PerformanceMon &rate, long long &xferCount, SocketParams &sp)
        : m_inner(inner), m_rate(rate), m_xferCount(xferCount), m_sp(sp)
    {
    }
    bool put(const unsigned char *p, unsigned int n, LogBase &log) override
    {
        if (!m_inner.put(p, n, log))
            return false;
        m_xferCount += n;
        ProgressMonitor *pm = m_sp.getPm();
        m_rate.updatePerformance32(n, pm, log);
        if (pm && pm->consumeProgress(n, log)) {
            log.LogError("SFTP download aborted by application.");
            m_sp.m_aborted = true;
            return false;
        }
        return true;
    }

private:
    SftpByteSink &m_inner;
    PerformanceMon &m_rate;
    long long &m_xferCount;
    SocketParams &m_sp;
};

} // namespace

bool ClsSFtp::readAnyReply(DataBuffer &packet, unsigned char &type, unsigned int &id, SocketParams &sp, LogBase &log)
{
    bool disc = false, eof = false, closed = false;
    return readPacket2a(packet, type, disc, eof, closed, id, sp, log);
}

long long ClsSFtp::resetProgressToSize(XString &handle, SocketParams &sp, LogBase &log, bool wantSize)
{
    ProgressMonitor *pm = sp.getPm();
    if ((!pm && !wantSize) || m_wsFtpQuirk || m_isCoZServer)
        return -1;
    // The size is only a guide for percent-done: the file is read until EOF.
    const long long size = getFileSize(true, handle, true, true, sp, log);
    if (pm)
        pm->progressReset(size > 0 ? size : 0, log);
    return size;
}

bool ClsSFtp::downloadRange(const DataBuffer &handle, long long offset, long long count, ReadMode mode,
                            SftpByteSink &sink, bool &sawEof, SocketParams &sp, LogBase &log, long long knownSize)
{
    LogContextExitor ctx(log, "downloadRange");
    sawEof = false;
    if (offset < 0 || (mode != kReadToEof && count < 0)) {
        log.LogError("Invalid offset or count.");
        return false;
    }
    const ReadPlan plan = readPlan(log);
    // Servers that cut DATA short: what arrives is taken (a count still bounds the read).
    if (plan.forceToEof && mode == kReadExact)
        mode = kReadUpTo;
    ProgressMonitor *pm = sp.getPm();
    m_downloadRateMon.beginPerformanceChunk(log);
    ProgressSink out(sink, m_downloadRateMon, m_xferByteCount, sp);
    SftpReadPipeline pipe(offset, count, mode, plan.slots, plan.requestSize, knownSize);
    DataBuffer packet;
    bool ok = true;
    // READs go out in batches of a few, framed into one channel message: a message (and a
    // send) per READ costs as much CPU as decrypting the reply. The pipeline stays at least
    // slots - batch deep.
    const unsigned int batchMin = plan.slots >= 8 ? 4 : 1;
    DataBuffer batch;
    for (;;) {
        long long at = 0;
        unsigned int len = 0;
        if (pipe.outstanding() == 0 || pipe.outstanding() + batchMin <= plan.slots) {
            batch.clear();
            while (pipe.nextRequest(at, len))
                pipe.sent(frameFxpRead(handle, at, len, batch));
            if (batch.getSize() && !sendFxpBatch(batch, sp, log)) {
                log.LogError("Failed to send FXP_READ..");
                ok = false;
                break;
            }
        }
        if (pipe.drained()) {
            if (pipe.restart())
                continue;
            break;
        }
        unsigned char type = 0;
        unsigned int id = 0;
        if (!readAnyReply(packet, type, id, sp, log)) {
            log.LogError("Failed to read a reply to READ.");
            ok = false;
            break;
        }
        const SftpReadPipeline::Verdict v = pipe.reply(packet, type, id, out, log);
        if (v == SftpReadPipeline::kOutOfStep) {
            sftp_disconnect(log);
            ok = false;
            break;
        }
        if (v == SftpReadPipeline::kErrorStatus) {
            m_lastStatusCode = pipe.lastStatusCode();
            logStatusResponse2("FXP_READ", packet, log);
        }
        if (pipe.sawEof())
            m_lastStatusCode = 1;
        if (!pipe.failed() && (sp.m_aborted || sp.spAbortCheck(log))) {
            log.LogError("SFTP download aborted by application.");
            sp.m_aborted = true;
            pipe.fail();
        }
    }
    m_downloadRateMon.endPerformanceChunk(pm, log);
    sawEof = pipe.sawEof();
    log.LogDataInt64("numBytesReceived", pipe.total());
    return ok && !pipe.failed();
}

bool ClsSFtp::downloadFileByName(XString &remotePath, XString &localPath, bool resume, SocketParams &sp,
                                 LogBase &log)
{
    log.LogDataX("remotePath", remotePath);
    log.LogDataX("localPath", localPath);
    log.LogDataBool("PreserveDate", m_preserveDate);
    log.LogDataBool("resumeFlag", resume);
    m_xferTargetOpened = false;
    if (m_serverIdentifier.beginsWithUtf8("SSH-2.0-WS_FTP-SSH_8", false) ||
        m_serverIdentifier.beginsWithUtf8("SSH-2.0-WS_FTP-SSH_7", false))
        m_wsFtpQuirk = true;
    XString access, disp, handle, noLocal, used;
    access.setFromUtf8("readOnly");
    disp.setFromUtf8("openExisting");
    unsigned int status = 0;
    if (!openRemoteSFtpFile(false, remotePath, access, disp, handle, noLocal, status, used, sp, log))
        return false;
    long long remoteSize = -1;
    long long mtime = 0, atime = 0;
    if (m_wsFtpQuirk || m_isCoZServer) {
        // These servers' attributes are not to be trusted: the file is read until EOF.
        log.LogInfo("Choosing not to fetch file attributes.  Will download until the EOF is received.");
    } else {
        LogContextExitor ctx(log, "FetchRemoteFileAttributes");
        bool owned = false;
        SFtpFileAttr *a = fetchAttributes(true, handle, true, true, !m_preserveDate, owned, sp, log);
        if (!a) {
            log.LogInfo("Remote file size is unknown because attributes could not be retrieved.");
        } else {
            if (a->m_hasSize && a->m_fileType == 1) {
                remoteSize = a->m_size;
                log.LogDataInt64("remoteFileSize", remoteSize);
            }
            mtime = a->m_attr4 ? a->get_mtime() : (long long)a->m_lastModifiedTime32;
            atime = a->m_attr4 ? a->get_atime() : (long long)a->m_lastAccessTime32;
            if (atime == 0)
                atime = mtime;
            if (owned)
                delete a;
        }
    }
    const int fd = ::open(localPath.getUtf8(), O_WRONLY | O_CREAT | O_CLOEXEC | (resume ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) {
        log.LogError("Failed to create the local file.");
        log.LogData("osError", strerror(errno));
        closeHandle(true, handle, sp, log);
        return false;
    }
    m_xferTargetOpened = true;
    long long start = 0;
    if (resume) {
        struct stat st;
        if (fstat(fd, &st) != 0) {
            log.LogError("Failed to get local file size for resuming download.");
            ::close(fd);
            closeHandle(true, handle, sp, log);
            return false;
        }
        start = st.st_size;
        log.LogDataInt64("startingLocalFileSize", start);
        // With the remote size unknown the rest is read until EOF from the local size.
        if (remoteSize >= 0 && start >= remoteSize) {
            log.LogInfo("Local file size is already equal or greater than remote file size");
            ::close(fd);
            return closeHandle(true, handle, sp, log);
        }
    }
    DataBuffer h;
    h.appendEncoded(handle.getUtf8(), "hex");
    FdSink sink(fd);
    bool sawEof = false;
    if (ProgressMonitor *pm = sp.getPm())
        pm->progressReset(remoteSize > start ? remoteSize - start : 0, log);
    // Read until EOF: the file may grow or shrink between the size query and the reads.
    bool ok = downloadRange(h, start, -1, kReadToEof, sink, sawEof, sp, log, remoteSize);
    if (!sink.flush(log))
        ok = false;
    if (ok && m_preserveDate && mtime != 0) {
        log.LogInfo("Setting file times...");
        struct timespec ts[2];
        ts[0].tv_sec = (time_t)atime;
        ts[0].tv_nsec = 0;
        ts[1].tv_sec = (time_t)mtime;
        ts[1].tv_nsec = 0;
        // The create time cannot be set on Linux.
        if (futimens(fd, ts) != 0) {
            log.LogError("Failed to set the local file times.");
            ok = false;
        }
    }
    if (::close(fd) != 0) {
        log.LogError("Failed to close the local file.");
        ok = false;
    }
    if (haveOpenChannel() && !closeHandle(true, handle, sp, log))
        ok = false;
    checkUserAbortedAndDisconnect(sp, log);
    return ok;
}

bool ClsSFtp::downloadCall(const char *name, XString &remotePath, XString &localPath, bool resume,
                           ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, name, ev);
    m_xferByteCount = 0;
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    m_downloadRateMon.resetPerformanceMon(f.log);
    const bool ok = downloadFileByName(remotePath, localPath, resume, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::DownloadFileByName(XString &remotePath, XString &localPath, ProgressEvent *ev)
{
    return downloadCall("DownloadFileByName", remotePath, localPath, false, ev);
}

bool ClsSFtp::ResumeDownloadFileByName(XString &remotePath, XString &localPath, ProgressEvent *ev)
{
    return downloadCall("ResumeDownloadFileByName", remotePath, localPath, true, ev);
}

bool ClsSFtp::downloadToDb(XString &remotePath, DataBuffer &out, SocketParams &sp, LogBase &log)
{
    log.LogDataX("remotePath", remotePath);
    XString access, disp, handle, noLocal, used;
    access.setFromUtf8("readOnly");
    disp.setFromUtf8("openExisting");
    unsigned int status = 0;
    if (!openRemoteSFtpFile(false, remotePath, access, disp, handle, noLocal, status, used, sp, log))
        return false;
    DataBuffer h;
    h.appendEncoded(handle.getUtf8(), "hex");
    SftpMemSink sink(out);
    bool sawEof = false;
    // A size the buffer cannot hold fails at once, before any READ; an unknown size stops at
    // the buffer's limit (the sink).
    const long long size = resetProgressToSize(handle, sp, log, true);
    bool ok = OutputDataBuffer::remoteFileFits(size, out.getSize(), log) &&
              downloadRange(h, 0, -1, kReadToEof, sink, sawEof, sp, log);
    if (haveOpenChannel() && !closeHandle(true, handle, sp, log))
        ok = false;
    checkUserAbortedAndDisconnect(sp, log);
    if (!ok)
        out.clearWithDeallocate();  // nothing of a failed download is kept
    return ok;
}

bool ClsSFtp::DownloadFile(XString &handle, XString &localPath, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "DownloadFile", ev);
    m_xferByteCount = 0;
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    f.log.LogDataX("handle", handle);
    f.log.LogDataX("toFilename", localPath);
    handle.trim2();
    if (handle.isEmpty()) {
        f.log.LogError("Handle argument is a zero-length string.");
        logSuccessFailure(false);
        return false;
    }
    const int fd = ::open(localPath.getUtf8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        f.log.LogError("Failed to create the local file.");
        f.log.LogData("osError", strerror(errno));
        logSuccessFailure(false);
        return false;
    }
    DataBuffer h;
    h.appendEncoded(handle.getUtf8(), "hex");
    FdSink sink(fd);
    bool sawEof = false;
    m_downloadRateMon.resetPerformanceMon(f.log);
    resetProgressToSize(handle, f.sp, f.log);
    bool ok = downloadRange(h, 0, -1, kReadToEof, sink, sawEof, f.sp, f.log);
    if (!sink.flush(f.log))
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    checkUserAbortedAndDisconnect(f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::DownloadBd(XString &remotePath, ClsBinData &bd, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "DownloadBd", ev);
    m_xferByteCount = 0;
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    m_downloadRateMon.resetPerformanceMon(f.log);
    DataBuffer got;
    bool ok = downloadToDb(remotePath, got, f.sp, f.log);
    if (ok)
        ok = bd.bytes().append(got);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::DownloadSb(XString &remotePath, XString &charset, ClsStringBuilder &sb, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "DownloadSb", ev);
    m_xferByteCount = 0;
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    if (!CharsetNaming::CharsetValid_p(charset.getUtf8())) {
        f.log.LogError("invalidCharset");
        f.log.LogDataX("charset", charset);
        logSuccessFailure(false);
        return false;
    }
    m_downloadRateMon.resetPerformanceMon(f.log);
    DataBuffer got;
    bool ok = downloadToDb(remotePath, got, f.sp, f.log);
    if (ok) {
        XString text;
        if (!ClsBase::dbToXString(charset, got, text, f.log) || !sb.text().appendX(text)) {
            f.log.LogError("Failed to convert downloaded file from specified charset.");
            f.log.LogDataX("charset", charset);
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
