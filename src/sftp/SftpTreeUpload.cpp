/*
 * Carries each upload through the pipeline in steps driven by replies. upload() opens the local
 * file and sends OPEN; the handle reply makes takeReply() call sendData(), which reads the whole
 * file into one batch of WRITEs. sendTimesAndClose() ends the exchange, either at once or after
 * the FSTAT reply. A file that fails once it has a handle still gets its CLOSE while the
 * connection lasts, so the server does not keep the handle open. The file is done when its state
 * is kClosing and no reply is due.
 */
#include "sftp/SftpTreeUpload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "net/SocketParams.h"
#include "sftp/ClsSFtpFrame.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SftpPacket.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"
#include "system/FileMatchingSpec.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

SftpTreeUpload::SftpTreeUpload(ClsSFtp &s, ClsSFtpFrame &f, XString &remoteBase, bool ignoreOpenFailures,
                               long long &numUploaded)
    : SftpTreePipeline(s, f, remoteBase), m_ignoreOpenFailures(ignoreOpenFailures), m_numUploaded(numUploaded)
{
    SshChannelInfo info;
    unsigned int initial = 0;
    if (s.m_transport && s.m_transport->m_channelPool.getOpenChannelInfo2(s.m_channelNum, info))
        initial = info.m_serverInitialWindowSize;
    // The WRITE size of the single-file engine.
    m_chunk = ClsSFtp::uploadChunkFor(s.m_uploadChunkSize ? s.m_uploadChunkSize : 32000, initial);
    if (m_chunk > 200000)
        m_chunk = 200000;
}

bool SftpTreeUpload::upload(XString &fullPath, XString &remotePath, VelmoraFileTime &localTime, long long size)
{
    UpItem &it = static_cast<UpItem &>(current());
    // Marks where the lines logged before the transfer end: a file redone the waiting way replays
    // only these, as that way logs the rest itself.
    it.pre = it.rec.count();
    it.local.copyFromX(fullPath);
    it.remote.copyFromX(remotePath);
    it.localTime = localTime;
    it.size = size;
    // The default until the local file is open, so each early return below leaves the file to the
    // waiting way.
    it.kind = Item::kWaiting;
    if (m_broken || size > kMaxPipelinedFile)
        return true;
    it.fd = ::open(fullPath.getUtf8(), O_RDONLY | O_CLOEXEC);
    if (it.fd < 0)
        return true; // the waiting way reports it
    // Must come before sendOpen(): broken() marks only items of this kind. A failed send thus
    // leaves this one failed and done, so the result needs no check.
    it.kind = Item::kPipelined;
    // The lines the waiting way logs for a file that goes well.
    it.rec.LogDataX("remotePath", remotePath);
    it.rec.LogDataX("localPath", fullPath);
    it.rec.LogDataBool("resumeFlag", false);
    sendOpen(it, m_s.writeAccess(), "createTruncate");
    return true;
}

bool SftpTreeUpload::sendData(UpItem &it, DataBuffer &batch)
{
    LogBase &log = it.rec;
    DataBuffer data, payload;
    for (;;) {
        data.clear();
        if (!data.ensureBuffer(m_chunk)) {
            it.failed = true;
            break;
        }
        ssize_t r;
        do
            r = ::read(it.fd, data.getData2(), m_chunk);
        while (r < 0 && errno == EINTR);
        if (r < 0) {
            it.failed = true;
            break;
        }
        if (r == 0)
            break;
        data.setDataSize_CAUTION((unsigned int)r);
        payload.clear();
        SshMessage::pack_db(it.handle, payload);
        SshMessage::pack_int64(it.sent, payload);
        SshMessage::pack_db(data, payload);
        // With m_chunk at 32000 and full reads, a 70000-byte file gives WRITEs of 32000, 32000 and
        // 6000 bytes at offsets 0, 32000 and 64000. The offset adds up what was really read, so a
        // short read leaves no gap. An empty file gets no WRITE, but its times and CLOSE still
        // follow.
        frameFor(it, kFxpWrite, payload, (unsigned int)r, it.sent, batch);
        it.sent += r;
    }
    ::close(it.fd);
    it.fd = -1;
    // WRITEs framed before the error are still in batch and go out with the CLOSE; their replies
    // must come in before the file is done.
    if (it.failed) {
        // Nothing more for this file but its CLOSE.
        it.state = UpItem::kClosing;
        payload.clear();
        SshMessage::pack_db(it.handle, payload);
        frameFor(it, kFxpClose, payload, 0, 0, batch);
        return sendBatch(batch);
    }
    {
        LogContextExitor ctx(log, "uploadRange");
        log.LogDataInt64("totalNumBytesSent", it.sent);
    }
    if (m_s.m_preserveDate) {
        payload.clear();
        SshMessage::pack_db(it.handle, payload);
        if (m_s.packAttrs(it.local, payload, log))
            frameFor(it, kFxpFsetstat, payload, 0, 0, batch);
        else
            it.failed = true;
    }
    if (m_s.m_protocolVersion < 4 && !m_s.m_preserveDate && !it.failed) {
        // Version 3 sets both times at once: the access time is resent as the server has it.
        payload.clear();
        SshMessage::pack_db(it.handle, payload);
        // takeReply() does not finish a file in this state, even with no reply left, because the
        // times and CLOSE are yet to be sent.
        it.state = UpItem::kAttrWait;
        frameFor(it, kFxpFstat, payload, 0, 0, batch);
        return sendBatch(batch);
    }
    unsigned int atime = 0;
    if (m_s.m_protocolVersion < 4) {
        // PreserveDate gave the file the local access time.
        vmFileInfo fi;
        if (fi.loadFileInfoUtf8(it.local.getUtf8(), nullptr))
            atime = (unsigned int)fi.m_lastAccess.toUnixTime32();
    }
    return sendTimesAndClose(it, atime, batch);
}

bool SftpTreeUpload::sendTimesAndClose(UpItem &it, unsigned int atime, DataBuffer &batch)
{
    LogBase &log = it.rec;
    DataBuffer payload;
    if (!it.failed) {
        // What the waiting way's setLastModifiedTime sends, on the handle.
        SshMessage::pack_db(it.handle, payload);
        SFtpFileAttr a;
        a.m_fileType = 5;
        LogNull nl;
        // atime counts only below version 4; in this branch it is not used.
        if (m_s.m_protocolVersion >= 4) {
            VelmoraSysTime st;
            it.localTime.toSystemTime_gmt(st);
            a.m_validFlags = 0x20;
            a.setFromSysTime(0x20, st);
        } else {
            a.m_validFlags = kSftpAttrAcModTime;
            a.m_lastAccessTime32 = atime;
            a.m_lastModifiedTime32 = (unsigned int)it.localTime.toUnixTime32();
        }
        a.packFileAttr(m_s.m_protocolVersion, payload, nl);
        frameFor(it, kFxpFsetstat, payload, 0, 0, batch);
        payload.clear();
        log.EnterContext("sftpCloseHandle", true);
        StringBuffer hex;
        hex.appendHexDataNoWS(it.handle.getData2(), it.handle.getSize(), false);
        log.LogDataSb("handle", hex);
        log.LogInfo("Sent FXP_CLOSE");
    }
    SshMessage::pack_db(it.handle, payload);
    it.state = UpItem::kClosing;
    frameFor(it, kFxpClose, payload, 0, 0, batch);
    return sendBatch(batch);
}

void SftpTreeUpload::takeReply(const Pending &p, const DataBuffer &packet, unsigned char type)
{
    UpItem &it = static_cast<UpItem &>(*p.item);
    // Set by readOne() for this very reply if it is a status; otherwise it is left from an earlier
    // one, hence the type test below.
    const unsigned int code = m_s.m_lastStatusCode;
    const bool statusOk = type == kFxpStatus && code == 0;
    DataBuffer batch;
    switch (p.type) {
    case kFxpOpen:
        if (handleFromReply(it, packet, type)) {
            m_s.dropCachedPath(it.remote.getUtf8());
            // Returns without the done test: the new requests are outstanding now, or broken() has
            // already settled the item.
            sendData(it, batch);
            return;
        }
        // Not opened (or a reply the waiting way knows better what to do with).
        it.failed = true;
        it.done = true;
        return;
    case kFxpWrite:
        if (statusOk && !it.failed)
            m_s.m_xferByteCount += p.len;
        else if (!statusOk)
            it.failed = true;
        break;
    case kFxpFstat:
        if (type == kFxpAttrs && !it.failed) {
            SFtpFileAttr a;
            unsigned int pos = 9;
            LogNull nl;
            if (a.unpackFileAttr(m_s.m_protocolVersion, pos, packet, nl) && (a.m_validFlags & kSftpAttrAcModTime)) {
                sendTimesAndClose(it, a.m_lastAccessTime32, batch);
                return;
            }
        }
        // Also reached when a WRITE failed earlier or the reply has no times. The 0 is never sent,
        // because a failed file skips the times request.
        it.failed = true;
        sendTimesAndClose(it, 0, batch);
        return;
    case kFxpFsetstat:
        if (!statusOk)
            it.failed = true;
        break;
    case kFxpClose:
        if (statusOk && !it.failed) {
            m_s.logStatusResponse2("FXP_CLOSE", packet, it.rec);
            it.rec.LeaveContext();
        } else if (!statusOk) {
            it.failed = true;
        }
        break;
    default: break;
    }
    // readOne() has already taken this reply off outstanding. With three WRITEs, one FSETSTAT and
    // the CLOSE due, the count falls from 5 to 0, and the last reply, whichever it is, finishes
    // the file.
    if (it.state == UpItem::kClosing && it.outstanding == 0)
        it.done = true;
}

void SftpTreeUpload::commitDone(Item &it) { m_s.commitUpload(m_remoteBase, it.remote, it.size, m_numUploaded, m_f); }

// Starts over from the paths, time and size; nothing sent in flight is reused.
void SftpTreeUpload::runWaiting(Item &item, bool &stop)
{
    UpItem &it = static_cast<UpItem &>(item);
    m_s.syncUploadOne(m_remoteBase, it.local, it.remote, it.localTime, it.size, m_ignoreOpenFailures, stop,
                      m_numUploaded, m_f);
}

} // namespace velmora
