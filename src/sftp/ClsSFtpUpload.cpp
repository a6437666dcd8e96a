// ClsSFtp's upload engine: WRITEs kept in flight over one handle, and UploadFileByName over
// it.
//
// WRITEs are sized by the server's initial window (3600 bytes below 36000, 8000 below 80000,
// 12000 below 120000, else UploadChunkSize), and up to 12 go out ahead of their replies (1 under
// the "NoUploadPreSend" directive and for xlightftpd). When the server's window runs low the
// next WRITE waits for the window to reopen or for the replies down to two, never for every
// reply (SftpWritePipeline has the rule and why). Percent done and the send-rate events
// follow the bytes sent.
//
// Where this engine goes beyond the plain reading of its description: every WRITE's reply is
// read and checked. A status other than SSH_FX_OK (NO_SPACE among the last replies included)
// and a reply that never comes fail the upload; the remaining replies are drained first so
// the session stays usable.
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
#include "sftp/SftpPacket.h"
#include "sftp/SftpWritePipeline.h"
#include "pubkey/SshMessage.h"

namespace velmora {

static_assert(SftpWritePipeline::kMaxInFlight == ClsSFtp::kWritesInFlight, "one limit of WRITEs in flight");

namespace {

// Reads a local file opened by the caller.
class FdSource : public SftpByteSource {
public:
    explicit FdSource(int fd) : m_fd(fd) {}
    bool get(unsigned char *p, unsigned int max, unsigned int &got, LogBase &log) override
    {
        got = 0;
        while (got < max) {
            const ssize_t r = ::read(m_fd, p + got, max - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                log.LogError("Failed to read the local file.");
                log.LogData("osError", strerror(errno));
                return false;
            }
            if (r == 0)
                break;
            got += (unsigned int)r;
        }
        return true;
    }

private:
    int m_fd;
};

} // namespace

const char *ClsSFtp::writeAccess()
{
    // Devart's server refuses write-only opens.
    return m_serverIdentifier.containsSubstringUtf8("Devart") ? "readWrite" : "writeOnly";
}

void ClsSFtp::beforeUpload(long long numBytes, long long alreadyDone, SocketParams &sp, LogBase &log)
{
    if (m_serverIdentifier.containsSubstringUtf8("xlightftpd") && m_sendAheadMax != 1) {
        // xlightftpd loses WRITEs sent ahead of their replies.
        log.LogInfo("Treading lightly for xlightftpd...");
        m_uploadChunkSize = 8192;
        m_sendAheadMax = 1;
    }
    m_uploadRateMon.resetPerformanceMon(log);
    if (ProgressMonitor *pm = sp.getPm()) {
        pm->progressReset(numBytes > 0 ? numBytes : 0, log);
        // A resumed upload starts at the percentage the remote copy already holds.
        if (alreadyDone > 0)
            pm->consumeProgressNoAbort(alreadyDone, log);
    }
}

bool ClsSFtp::uploadRange(const DataBuffer &handle, long long offset, SftpByteSource &src, long long &written,
                          SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "uploadRange");
    written = 0;
    if (offset < 0) {
        log.LogError("Invalid offset.");
        return false;
    }
    SshChannelInfo info;
    if (!m_transport || m_channelNum == kNoChannel || !m_transport->m_channelPool.getOpenChannelInfo2(m_channelNum, info)) {
        log.LogError("No channel for writing.");
        return false;
    }
    unsigned int chunk = uploadChunkFor(m_uploadChunkSize ? m_uploadChunkSize : 32000, info.m_serverInitialWindowSize);
    // A WRITE larger than the server takes in one SFTP packet is refused (OpenSSH: 256 KiB).
    if (chunk > 200000)
        chunk = 200000;
    // Each WRITE waits for the reply to the one before under "NoUploadPreSend".
    const bool noPreSend = m_syncDirectives.containsSubstringNoCaseUtf8("NoUploadPreSend");
    const unsigned int ahead = noPreSend ? 1 : m_sendAheadMax;
    if (log.m_verboseLogging) {
        log.LogDataInt64("startingOffset", offset);
        log.LogDataUint32("uploadChunkSize", chunk);
        if (noPreSend)
            log.LogInfo("The NoUploadPreSend directive is in effect.");
    }
    ProgressMonitor *pm = sp.getPm();
    m_uploadRateMon.beginPerformanceChunk(log);
    SftpWritePipeline pipe(ahead, chunk);
    bool failed = false, atEnd = false;
    long long next = offset;
    DataBuffer payload, data, packet;
    for (;;) {
        while (!failed && !atEnd) {
            if (!m_transport || !m_transport->m_channelPool.getOpenChannelInfo2(m_channelNum, info)) {
                log.LogError("No open channel anymore...");
                m_uploadRateMon.endPerformanceChunk(pm, log);
                return false;
            }
            if (!pipe.maySend(info.m_serverWinSize))
                break;
            data.clear();
            if (!data.ensureBuffer(chunk)) {
                log.LogError("Out of memory.");
                failed = true;
                break;
            }
            unsigned int got = 0;
            if (!src.get((unsigned char *)data.getData2(), chunk, got, log)) {
                log.LogError("Failed to get next chunk from data source.");
                failed = true;
                break;
            }
            if (pm && pm->abortCheck(log)) {
                log.LogError("SFTP upload aborted by application (1)");
                sp.m_aborted = true;
                failed = true;
                break;
            }
            if (got == 0) {
                atEnd = true;
                break;
            }
            data.setDataSize_CAUTION(got);
            payload.clear();
            SshMessage::pack_db(handle, payload);
            SshMessage::pack_int64(next, payload);
            SshMessage::pack_db(data, payload);
            unsigned int id = 0;
            // One channel message when it fits the window, else the windowed send.
            if (!sendFxpPacket(true, kFxpWrite, payload, id, sp, log)) {
                log.LogError("Failed to send packet in SFTP file upload.");
                m_uploadRateMon.endPerformanceChunk(pm, log);
                return false;
            }
            next += got;
            const unsigned int window =
                m_transport && m_transport->m_channelPool.getOpenChannelInfo2(m_channelNum, info) ? info.m_serverWinSize
                                                                                                  : 0;
            // The window running low: the next WRITE waits for the server's window adjustment
            // (read with the replies) or for the replies down to the pipeline's low mark.
            if (pipe.sent(id, got, window) && log.m_verboseLogging)
                log.LogInfo("Window size is running low...");
            m_uploadRateMon.updatePerformance32(got, pm, log);
            if (pm && pm->consumeProgress(got, log)) {
                log.LogError("SFTP upload aborted by application (2)");
                sp.m_aborted = true;
                failed = true;
                break;
            }
        }
        if (!pipe.outstanding())
            break;
        bool replyReady = true;
        // Waiting for the window: a WINDOW_ADJUST that comes before the next reply lets the
        // next WRITE go at once.
        if (!failed && !atEnd && pipe.waitsForWindow() &&
            !awaitReplyOrWindow(pipe.windowNeeded(), replyReady, sp, log)) {
            log.LogError("Failed to read a reply or window adjustment in SFTP file upload");
            log.LogDataUint32("numStatusMessagesOutstanding", pipe.outstanding());
            m_uploadRateMon.endPerformanceChunk(pm, log);
            return false;
        }
        if (!replyReady)
            continue;
        unsigned char type = 0;
        unsigned int id = 0;
        // As in awaitReplyOrWindow: the reply must not wait for our delayed ACK.
        if (m_transport)
            m_transport->ackNextReplyPromptly();
        if (!readAnyReply(packet, type, id, sp, log)) {
            // A reply that never comes leaves the remote file in doubt.
            log.LogError("Failed to read packet (write status response) in SFTP file upload");
            log.LogDataUint32("numStatusMessagesOutstanding", pipe.outstanding());
            m_uploadRateMon.endPerformanceChunk(pm, log);
            return false;
        }
        const unsigned int expected = pipe.expectedId();
        unsigned int len = 0;
        const SftpWritePipeline::Match m = pipe.reply(id, len);
        if (m == SftpWritePipeline::kDropped) {
            log.LogInfo("Dropping a reply to an earlier request.");
            continue;
        }
        if (m == SftpWritePipeline::kOutOfStep) {
            log.LogError("Skipped an FXP response.");
            log.LogDataUint32("expectedRequestId", expected);
            log.LogDataUint32("requestId", id);
            sftp_disconnect(log);
            m_uploadRateMon.endPerformanceChunk(pm, log);
            return false;
        }
        if (type != kFxpStatus) {
            log.LogError("Unexpected response.");
            log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
            failed = true;
            continue;
        }
        unsigned int code = 0;
        StringBuffer msg;
        SftpPacket::parseStatus(packet, code, msg);
        m_lastStatusCode = code;
        if (code != 0) {
            if (!failed)
                logStatusResponse2("SSH_FXP_WRITE", packet, log);
            failed = true;
            continue;
        }
        if (!failed) {
            written += len;
            m_xferByteCount += len;
        }
        if (!failed && sp.spAbortCheck(log)) {
            log.LogError("SFTP upload aborted by application while reading status replies.");
            sp.m_aborted = true;
            failed = true;
        }
    }
    if (log.m_verboseLogging) {
        // How the pipeline fared: a WRITE sent with no reply outstanding (after the first)
        // means the pipe had run dry.
        log.LogDataUint32("windowWaits", pipe.windowWaits());
        log.LogDataUint32("writesSentIntoEmptyPipe", pipe.sentIntoEmpty());
    }
    m_uploadRateMon.endPerformanceChunk(pm, log);
    log.LogDataInt64("totalNumBytesSent", written);
    return !failed;
}

bool ClsSFtp::awaitReplyOrWindow(unsigned int windowNeed, bool &replyReady, SocketParams &sp, LogBase &log)
{
    replyReady = true;
    for (;;) {
        if (m_leftover.getSize() || !m_transport)
            return true;
        {
            SshChannel *ch = m_transport->m_channelPool.chkoutChannel(m_channelNum);
            if (!ch)
                return true; // readAnyReply reports the channel gone
            SshChannelReturn ret(&m_transport->m_channelPool, ch);
            if (ch->m_dataPickup.getSize() || ch->m_receivedEof || ch->m_receivedClose || ch->m_disconnected)
                return true;
            if (ch->m_serverWinSize >= windowNeed) {
                replyReady = false;
                return true;
            }
        }
        // One message of any channel; data is kept in its channel's pickup, ahead of anything
        // a later read adds, so readAnyReply takes it in order.
        SshReadParams rp;
        fillReadParams(rp);
        rp.m_channelNum = kNoChannel;
        // Nothing goes out while we wait, so no ACK rides on our data: a server with Nagle's
        // algorithm on (tinysshd per connection) holds its next message until our delayed ACK.
        m_transport->ackNextReplyPromptly();
        if (!m_transport->sshReadMessage(rp, sp, log) || rp.m_receivedDisconnect) {
            handleReadFailure(sp, rp.m_receivedDisconnect, log);
            return false;
        }
    }
}

bool ClsSFtp::uploadFileByName(XString &remotePath, XString &localPath, bool resume, SocketParams &sp,
                               LogBase &log)
{
    log.LogDataX("remotePath", remotePath);
    log.LogDataX("localPath", localPath);
    log.LogDataBool("resumeFlag", resume);
    m_uploadLocalOpenFailed = false;
    m_xferTargetOpened = false;
    const int fd = ::open(localPath.getUtf8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        log.LogError("Failed to open the local file.");
        log.LogData("osError", strerror(errno));
        m_uploadLocalOpenFailed = true;
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        log.LogError("Failed to get the local file size.");
        ::close(fd);
        return false;
    }
    long long start = 0;
    if (resume) {
        start = getFileSize(true, remotePath, true, false, sp, log);
        if (start < 0)
            start = 0;
        log.LogDataInt64("remoteFileSize", start);
        if (start >= (long long)st.st_size && start > 0) {
            log.LogInfo("Remote file size is already equal or greater than local file size");
            ::close(fd);
            return true;
        }
        if (lseek(fd, (off_t)start, SEEK_SET) != (off_t)start) {
            log.LogError("Failed to seek in the local file.");
            ::close(fd);
            return false;
        }
    }
    XString access, disp, handle, noLocal, used;
    access.setFromUtf8(writeAccess());
    disp.setFromUtf8(resume ? "openOrCreate" : "createTruncate");
    unsigned int status = 0;
    if (!openRemoteSFtpFile(false, remotePath, access, disp, handle, noLocal, status, used, sp, log)) {
        ::close(fd);
        return false;
    }
    m_xferTargetOpened = true;
    DataBuffer h;
    h.appendEncoded(handle.getUtf8(), "hex");
    FdSource src(fd);
    long long written = 0;
    beforeUpload((long long)st.st_size, start, sp, log);
    bool ok = uploadRange(h, start, src, written, sp, log);
    ::close(fd);
    if (ok && m_preserveDate) {
        // The times of the local file go on the remote one through the open handle.
        if (!copyFileAttr(localPath, handle, true, sp, log))
            ok = false;
    }
    // The CLOSE reply is the server's last word on the file's data (a late write error).
    if (haveOpenChannel() && !closeHandle(!ok, handle, sp, log))
        ok = false;
    dropCachedPath(remotePath.getUtf8());
    checkUserAbortedAndDisconnect(sp, log);
    return ok;
}

bool ClsSFtp::uploadCall(const char *name, XString &remotePath, XString &localPath, bool resume,
                         ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, name, ev);
    m_xferByteCount = 0;
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    const bool ok = uploadFileByName(remotePath, localPath, resume, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::UploadFileByName(XString &remotePath, XString &localPath, ProgressEvent *ev)
{
    return uploadCall("UploadFileByName", remotePath, localPath, false, ev);
}

bool ClsSFtp::ResumeUploadFileByName(XString &remotePath, XString &localPath, ProgressEvent *ev)
{
    return uploadCall("ResumeUploadFileByName", remotePath, localPath, true, ev);
}

bool ClsSFtp::uploadFromDb(XString &remotePath, const DataBuffer &data, SocketParams &sp, LogBase &log)
{
    log.LogDataX("remotePath", remotePath);
    XString access, disp, handle, noLocal, used;
    access.setFromUtf8(writeAccess());
    disp.setFromUtf8("createTruncate");
    unsigned int status = 0;
    if (!openRemoteSFtpFile(false, remotePath, access, disp, handle, noLocal, status, used, sp, log))
        return false;
    DataBuffer h;
    h.appendEncoded(handle.getUtf8(), "hex");
    SftpMemSource src(data);
    long long written = 0;
    beforeUpload(data.getSize(), 0, sp, log);
    bool ok = uploadRange(h, 0, src, written, sp, log);
    if (haveOpenChannel() && !closeHandle(!ok, handle, sp, log))
        ok = false;
    dropCachedPath(remotePath.getUtf8());
    checkUserAbortedAndDisconnect(sp, log);
    return ok;
}

bool ClsSFtp::UploadFile(XString &handle, XString &localPath, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "UploadFile", ev);
    m_xferByteCount = 0;
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    f.log.LogDataX("handle", handle);
    f.log.LogDataX("fromPath", localPath);
    // The data goes to the handle's next write offset: a second upload through the same
    // handle continues where the first ended.
    SftpLastRead *rec = handleRecord(handle);
    if (!rec) {
        f.log.LogError("Invalid handle.");
        logSuccessFailure(false);
        return false;
    }
    const long long start = rec->m_nextWriteOffset;
    const int fd = ::open(localPath.getUtf8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        f.log.LogError("Failed to open the local file.");
        f.log.LogData("osError", strerror(errno));
        logSuccessFailure(false);
        return false;
    }
    DataBuffer h;
    h.appendEncoded(handle.getUtf8(), "hex");
    FdSource src(fd);
    long long written = 0;
    struct stat st;
    beforeUpload(fstat(fd, &st) == 0 ? (long long)st.st_size : 0, 0, f.sp, f.log);
    const bool ok = uploadRange(h, start, src, written, f.sp, f.log);
    ::close(fd);
    // The record is gone when the failure dropped the connection.
    if ((rec = handleRecord(handle)) != nullptr) {
        rec->m_lastFailed = !ok;
        rec->m_nextWriteOffset = start + written;
    }
    ClearCache();
    checkUserAbortedAndDisconnect(f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::UploadBd(ClsBinData &bd, XString &remotePath, ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "UploadBd", ev);
    m_xferByteCount = 0;
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    const bool ok = uploadFromDb(remotePath, bd.bytes(), f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::UploadSb(ClsStringBuilder &sb, XString &remotePath, XString &charset, bool includeBom,
                       ProgressEvent *ev)
{
    ClsSFtpFrame f(*this, "UploadSb", ev);
    m_xferByteCount = 0;
    if (!checkChannel(f.log) || !checkInitialized(f.log))
        return false;
    const int cp = CharsetNaming::GetCodePage_p(charset.getUtf8());
    if (cp == 0) {
        f.log.LogError("invalidCharset");
        f.log.LogDataX("charset", charset);
        logSuccessFailure(false);
        return false;
    }
    DataBuffer bytes;
    if (cp != 65001 || includeBom) {
        const bool conv = includeBom ? sb.text().getConvertedWithPreamble(charset.getUtf8(), bytes)
                                     : sb.text().getConverted(charset.getUtf8(), bytes);
        if (!conv) {
            f.log.LogError("Failed to get StringBuilder contents in specified charset.");
            f.log.LogDataX("charset", charset);
            logSuccessFailure(false);
            return false;
        }
    } else {
        bytes.append(sb.text().getUtf8(), (unsigned int)strlen(sb.text().getUtf8()));
    }
    const bool ok = uploadFromDb(remotePath, bytes, f.sp, f.log);
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
