// ClsSFtp's download engine: READs pipelined over one handle, the replies taken strictly in
// request order, and DownloadFileByName over it.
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
#include "ssh/SshMessage.h"

namespace velmora {

namespace {

struct ReadSlot {
    unsigned int id = 0;
    long long offset = 0;
    unsigned int length = 0;
    bool answered = false;
};

// Appends to a local file opened by the caller.
class FdSink : public SftpByteSink {
public:
    explicit FdSink(int fd) : m_fd(fd) {}
    bool put(const unsigned char *p, unsigned int n, LogBase &log) override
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

private:
    int m_fd;
};

} // namespace

bool ClsSFtp::readAnyReply(DataBuffer &packet, unsigned char &type, unsigned int &id, SocketParams &sp, LogBase &log)
{
    bool disc = false, eof = false, closed = false;
    return readPacket2a(packet, type, disc, eof, closed, id, sp, log);
}

bool ClsSFtp::downloadRange(const DataBuffer &handle, long long offset, long long count, ReadMode mode,
                            SftpByteSink &sink, bool &sawEof, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "downloadRange");
    sawEof = false;
    if (offset < 0 || (mode != kReadToEof && count < 0)) {
        log.LogError("Invalid offset or count.");
        return false;
    }
    const long long end = mode == kReadToEof ? -1 : offset + count;
    long long total = 0;
    bool failed = false;
    long long next = offset;
    DataBuffer packet;
    for (;;) {
        ReadSlot slots[kReadsInFlight];
        unsigned int head = 0, numSlots = 0;
        // Stop sending READs: the end is known, or the remaining replies are to be drained.
        bool stop = false;
        long long restartAt = -1;
        auto issue = [&]() -> bool {
            while (!stop && !failed && numSlots < kReadsInFlight && (end < 0 || next < end)) {
                unsigned int len = kReadSize;
                if (end >= 0 && end - next < (long long)len)
                    len = (unsigned int)(end - next);
                ReadSlot &s = slots[(head + numSlots) % kReadsInFlight];
                if (!sendFxpRead(true, handle, next, len, s.id, sp, log)) {
                    log.LogError("Failed to send READ.");
                    return false;
                }
                s.offset = next;
                s.length = len;
                s.answered = false;
                ++numSlots;
                next += len;
            }
            return true;
        };
        if (!issue())
            return false;
        while (numSlots) {
            unsigned char type = 0;
            unsigned int id = 0;
            if (!readAnyReply(packet, type, id, sp, log)) {
                log.LogError("Failed to read a reply to READ.");
                return false;
            }
            // Which outstanding READ the reply answers.
            unsigned int k = 0;
            while (k < numSlots && slots[(head + k) % kReadsInFlight].id != id)
                ++k;
            if (k == numSlots) {
                if ((int)(slots[head].id - id) > 0) {
                    log.LogInfo("Dropping a reply to an earlier request.");
                    continue;
                }
                log.LogError("Received a reply to a request not yet sent.");
                log.LogDataUint32("requestId", id);
                sftp_disconnect(log);
                return false;
            }
            ReadSlot &s = slots[(head + k) % kReadsInFlight];
            s.answered = true;
            if (k != 0 && !failed && !stop) {
                log.LogError("Skipped an FXP response.");
                log.LogDataUint32("expectedRequestId", slots[head].id);
                log.LogDataUint32("requestId", id);
                failed = true;
            }
            if (k == 0 && !failed && !stop) {
                if (type == kFxpData) {
                    unsigned int pos = 9, n = 0;
                    if (!SshMessage::parseUint32(packet, pos, n) || n > packet.getSize() - pos) {
                        log.LogError("Malformed DATA reply.");
                        failed = true;
                    } else if (n > s.length) {
                        log.LogError("The server sent more bytes than requested.");
                        log.LogDataUint32("numBytesRequested", s.length);
                        log.LogDataUint32("numBytesReceived", n);
                        failed = true;
                    } else {
                        if (n && !sink.put(packet.getData2() + pos, n, log))
                            failed = true;
                        total += n;
                        m_xferByteCount += n;
                        if (!failed && n < s.length) {
                            if (mode == kReadExact) {
                                log.LogError("Received fewer bytes than requested.");
                                log.LogDataUint32("numBytesRequested", s.length);
                                log.LogDataUint32("numBytesReceived", n);
                                failed = true;
                            } else if (mode == kReadUpTo) {
                                stop = true;
                            } else {
                                stop = true;
                                restartAt = s.offset + n;
                            }
                        }
                    }
                } else if (type == kFxpStatus) {
                    unsigned int code = 0;
                    StringBuffer msg;
                    SftpPacket::parseStatus(packet, code, msg);
                    m_lastStatusCode = code;
                    if (code == 1) {
                        sawEof = true;
                        stop = true;
                        if (mode == kReadExact) {
                            log.LogError("Reached end-of-file before the expected size.");
                            log.LogDataInt64("numBytesReceived", total);
                            failed = true;
                        }
                    } else {
                        logStatusResponse2("FXP_READ", packet, log);
                        failed = true;
                    }
                } else {
                    log.LogError("Unexpected reply to FXP_READ.");
                    log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
                    failed = true;
                }
            }
            while (numSlots && slots[head].answered) {
                head = (head + 1) % kReadsInFlight;
                --numSlots;
            }
            if (!issue())
                return false;
            if (sp.m_aborted) {
                log.LogError("Aborted by the application.");
                failed = true;
            }
        }
        if (failed)
            return false;
        if (restartAt < 0)
            break;
        next = restartAt;
    }
    log.LogDataInt64("numBytesReceived", total);
    return true;
}

bool ClsSFtp::downloadFileByName(XString &remotePath, XString &localPath, bool resume, SocketParams &sp,
                                 LogBase &log)
{
    log.LogDataX("remotePath", remotePath);
    log.LogDataX("localPath", localPath);
    log.LogDataBool("PreserveDate", m_preserveDate);
    log.LogDataBool("resumeFlag", resume);
    m_xferTargetOpened = false;
    XString access, disp, handle, noLocal, used;
    access.setFromUtf8("readOnly");
    disp.setFromUtf8("openExisting");
    unsigned int status = 0;
    if (!openRemoteSFtpFile(false, remotePath, access, disp, handle, noLocal, status, used, sp, log))
        return false;
    long long remoteSize = -1;
    long long mtime = 0, atime = 0;
    {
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
    // Read until EOF: the file may grow or shrink between the size query and the reads.
    bool ok = downloadRange(h, start, -1, kReadToEof, sink, sawEof, sp, log);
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
    bool ok = downloadRange(h, 0, -1, kReadToEof, sink, sawEof, sp, log);
    if (haveOpenChannel() && !closeHandle(true, handle, sp, log))
        ok = false;
    checkUserAbortedAndDisconnect(sp, log);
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
    bool ok = downloadRange(h, 0, -1, kReadToEof, sink, sawEof, f.sp, f.log);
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
