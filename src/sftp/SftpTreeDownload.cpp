/*
 * Downloads many files at once by keeping each one's requests in flight and moving it on as
 * replies arrive. download() queues an item and sends its OPEN; takeReply() then drives it through
 * FSTAT, a batch of READs and CLOSE. File data is gathered in memory and reaches the local disk
 * only after the last READ is answered, in finishData(). Any mismatch sets the item's failed flag
 * and closes its handle, and it is finished only when its outstanding replies have come in.
 */
#include "sftp/SftpTreeDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "net/SocketParams.h"
#include "sftp/ClsSFtpFrame.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SftpPacket.h"
#include "pubkey/SshMessage.h"

namespace velmora {

SftpTreeDownload::SftpTreeDownload(ClsSFtp &s, ClsSFtpFrame &f, XString &remoteBase)
    : SftpTreePipeline(s, f, remoteBase)
{
    LogNull nl;
    m_requestSize = s.readPlan(nl).requestSize;
}

bool SftpTreeDownload::usableForDownload(ClsSFtp &s)
{
    // The server checks come first, so a plan is asked for only when none of them rules pipelining
    // out. A plan with fewer than 8 slots, or one that forces reading to EOF, also does.
    if (!usable(s) || s.m_isCoZServer || s.m_wsFtpQuirk || s.m_serverIdentifier.beginsWithUtf8("SSH-2.0-WS_FTP", false))
        return false;
    LogNull nl;
    const ClsSFtp::ReadPlan plan = s.readPlan(nl);
    return !plan.forceToEof && plan.slots >= 8;
}

bool SftpTreeDownload::download(XString &remotePath, XString &localPath, long long listedSize)
{
    // The cast holds because newItem() creates nothing but DownItem.
    DownItem &it = static_cast<DownItem &>(current());
    it.pre = it.rec.count();
    it.local.copyFromX(localPath);
    it.remote.copyFromX(remotePath);
    it.size = listedSize;
    it.kind = Item::kWaiting;
    // These items keep kWaiting and send nothing here. The size limit matters because a pipelined
    // file is held whole in memory; gotAttrs() applies it again to the size the server reports.
    if (m_broken || listedSize < 0 || listedSize > kMaxPipelinedFile)
        return true;
    it.kind = Item::kPipelined;
    // The lines the waiting way logs for a file that goes well.
    it.rec.LogDataX("remotePath", remotePath);
    it.rec.LogDataX("localPath", localPath);
    it.rec.LogDataBool("PreserveDate", m_s.m_preserveDate);
    it.rec.LogDataBool("resumeFlag", false);
    sendOpen(it, "readOnly", "openExisting");
    return true;
}

void SftpTreeDownload::failAndClose(DownItem &it)
{
    // The waiting way does the file again; the handle is closed first.
    it.failed = true;
    if (it.fd >= 0) {
        ::close(it.fd);
        it.fd = -1;
    }
    // The state test keeps a second CLOSE from being sent for the same handle.
    if (it.state != DownItem::kClosing) {
        it.state = DownItem::kClosing;
        if (!sendClose(it))
            return;
    }
    // Replies still due point at this item through Pending, so it may not be done before they are
    // in; takeReply() sets done on the last one.
    if (it.outstanding == 0)
        it.done = true;
}

void SftpTreeDownload::gotAttrs(DownItem &it, const DataBuffer &packet, unsigned char type)
{
    LogBase &log = it.rec;
    SFtpFileAttr a;
    unsigned int pos = 9;
    LogNull nl;
    // Only a file with file type 1 and a known size within the limit goes on, since the READs are
    // planned from that size.
    if (type != kFxpAttrs || !a.unpackFileAttr(m_s.m_protocolVersion, pos, packet, nl) || !a.m_hasSize ||
        a.m_fileType != 1 || a.m_size > kMaxPipelinedFile) {
        failAndClose(it);
        return;
    }
    it.size = a.m_size;
    log.LogDataInt64("remoteFileSize", it.size);
    // Leaves the FetchRemoteFileAttributes context that takeReply() opened when it sent the FSTAT.
    log.LeaveContext();
    it.mtime = a.m_attr4 ? a.get_mtime() : (long long)a.m_lastModifiedTime32;
    it.atime = a.m_attr4 ? a.get_atime() : (long long)a.m_lastAccessTime32;
    // Without an access time the modification time stands in, so that finishData() does not set
    // the access time to 1970.
    if (it.atime == 0)
        it.atime = it.mtime;
    // The READs that cover the size, and one at the size that finds the end.
    DataBuffer batch, payload;
    long long at = 0;
    for (;;) {
        // For a size of 100 and 40-byte requests this gives 0/40, 40/40, 80/20 and a full-length
        // READ at 100, so readsLeft becomes 4. An empty file gets just the READ at 0.
        const unsigned int len =
            at < it.size && it.size - at < (long long)m_requestSize ? (unsigned int)(it.size - at) : m_requestSize;
        payload.clear();
        SshMessage::pack_db(it.handle, payload);
        SshMessage::pack_int64(at, payload);
        SshMessage::pack_uint32(len, payload);
        frameFor(it, kFxpRead, payload, len, at, batch);
        ++it.readsLeft;
        if (at >= it.size)
            break;
        at += len;
    }
    it.state = DownItem::kReading;
    sendBatch(batch);
}

void SftpTreeDownload::finishData(DownItem &it)
{
    LogBase &log = it.rec;
    // The local file is created only once the whole file is here: a file that fails in
    // flight leaves it as it was for the waiting way.
    it.fd = ::open(it.local.getUtf8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (it.fd < 0) {
        failAndClose(it);
        return;
    }
    bool ok = true;
    const unsigned char *p = it.data.getData2();
    // write() may take fewer bytes than offered, so p and n advance by what was taken. An
    // interrupted call is repeated; a return of 0 counts as failure, which keeps the loop from
    // spinning.
    for (unsigned int n = it.data.getSize(); ok && n;) {
        const ssize_t w = ::write(it.fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        ok = w > 0;
        if (ok) {
            p += w;
            n -= (unsigned int)w;
        }
    }
    {
        LogContextExitor ctx(log, "downloadRange");
        log.LogDataInt64("numBytesReceived", (long long)it.data.getSize());
    }
    // Done after the last write, because a later write would change the modification time again.
    if (ok && m_s.m_preserveDate && it.mtime != 0) {
        log.LogInfo("Setting file times...");
        struct timespec ts[2];
        ts[0].tv_sec = (time_t)it.atime;
        ts[0].tv_nsec = 0;
        ts[1].tv_sec = (time_t)it.mtime;
        ts[1].tv_nsec = 0;
        ok = futimens(it.fd, ts) == 0;
    }
    // Some write errors are reported only at close, so its result counts. Resetting fd afterwards
    // keeps failAndClose() from closing the descriptor a second time.
    if (::close(it.fd) != 0)
        ok = false;
    it.fd = -1;
    if (!ok) {
        failAndClose(it);
        return;
    }
    // Reached only when the file is fully written, so a failed attempt adds nothing to the byte
    // count.
    m_s.m_xferByteCount += it.data.getSize();
    it.data.clear();
    log.EnterContext("sftpCloseHandle", true);
    log.LeaveContext();
    it.state = DownItem::kClosing;
    sendClose(it);
}

void SftpTreeDownload::takeReply(const Pending &p, const DataBuffer &packet, unsigned char type)
{
    DownItem &it = static_cast<DownItem &>(*p.item);
    // After a failure the remaining replies are only waited out; their contents no longer matter.
    if (it.failed) {
        if (it.outstanding == 0)
            it.done = true;
        return;
    }
    switch (p.type) {
    case kFxpOpen:
        // Without a handle there is nothing to close, so the item is done at once instead of going
        // through failAndClose().
        if (!handleFromReply(it, packet, type)) {
            it.failed = true;
            it.done = true;
            return;
        }
        {
            // What the waiting way's fetchAttributes sends for the handle.
            LogBase &log = it.rec;
            log.EnterContext("FetchRemoteFileAttributes", true);
            log.EnterContext("fetchAttributes", true);
            DataBuffer payload;
            SshMessage::pack_db(it.handle, payload);
            // Up to version 3 the request holds the handle alone; from version 4 on an attribute
            // mask follows. Times are needed only for PreserveDate, so otherwise the size alone is
            // asked for.
            if (m_s.m_protocolVersion >= 4) {
                const bool sizeOnly = !m_s.m_preserveDate;
                if (sizeOnly)
                    log.LogInfo("Fetching size-only.");
                SshMessage::pack_uint32(sizeOnly ? 0x1 : (m_s.m_protocolVersion == 4 ? 0xFD : 0x8000FFFD), payload);
            }
            log.LogInfo("Using FXP_FSTAT");
            // Closes the inner context only; the outer one stays open until gotAttrs() has logged
            // the size.
            log.LeaveContext();
            it.state = DownItem::kAttrWait;
            sendFor(it, kFxpFstat, payload, 0);
        }
        return;
    case kFxpFstat: gotAttrs(it, packet, type); return;
    case kFxpRead: {
        if (it.readsLeft)
            --it.readsLeft;
        // The READ at the size should bring EOF, status 1. Data there means the file is longer
        // than FSTAT said.
        const bool probe = p.offset >= it.size;
        if (probe) {
            // The end must be where the size said; a longer file goes the waiting way.
            unsigned int code = m_s.m_lastStatusCode;
            if (type != kFxpStatus || code != 1) {
                failAndClose(it);
                return;
            }
        } else {
            unsigned int pos = 9, n = 0;
            // The full length must arrive, and at the offset equal to the bytes gathered so far.
            // After 0/40, the next reply accepted is the one for offset 40, so the append below
            // leaves no gap or overlap.
            if (type != kFxpData || !SshMessage::parseUint32(packet, pos, n) || n != p.len ||
                n > packet.getSize() - pos || (long long)it.data.getSize() != p.offset) {
                failAndClose(it);
                return;
            }
            it.data.append(packet.getData2() + pos, n);
        }
        if (it.readsLeft == 0)
            finishData(it);
        return;
    }
    case kFxpClose:
        // A refused CLOSE fails the file even though its local copy is already written.
        if (type != kFxpStatus || m_s.m_lastStatusCode != 0)
            it.failed = true;
        if (it.outstanding == 0)
            it.done = true;
        return;
    default: return;
    }
}

void SftpTreeDownload::commitDone(Item &it) { m_s.addSyncedLine(m_remoteBase, it.remote, false); }

// Uses the paths download() copied into the item, which is why it stores them for items it does
// not pipeline as well.
void SftpTreeDownload::runWaiting(Item &it, bool &stop) { m_s.syncDownloadOne(m_remoteBase, it.remote, it.local, stop, m_f); }

} // namespace velmora
