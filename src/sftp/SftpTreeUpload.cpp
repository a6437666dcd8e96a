#include "sftp/SftpTreeUpload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/SocketParams.h"
#include "sftp/ClsSFtpFrame.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SftpPacket.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"
#include "system/FileMatchingSpec.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

// ---------------------------------------------------------------- recorder

bool SftpLogRecorder::add(char kind, const char *a, const char *b)
{
    m_lines.emplace_back();
    Line &l = m_lines.back();
    l.kind = kind;
    if (a)
        l.a.append(a);
    if (b)
        l.b.append(b);
    return true;
}

void SftpLogRecorder::replay(LogBase &log, size_t n) const
{
    for (size_t i = 0; i < m_lines.size() && i < n; ++i) {
        const Line &l = m_lines[i];
        switch (l.kind) {
        case 'E': log.LogError(l.a.getString()); break;
        case 'I': log.LogInfo(l.a.getString()); break;
        case 'D': log.LogData(l.a.getString(), l.b.getString()); break;
        case 'C': log.EnterContext(l.a.getString(), true); break;
        case 'c': log.EnterContext(l.a.getString(), false); break;
        case 'L': log.LeaveContext(); break;
        default: log.LogXml(l.a.getString()); break;
        }
    }
}

// ---------------------------------------------------------------- one file

struct SftpTreeUpload::Item {
    enum Kind { kLogOnly, kPipelined, kWaiting };
    enum State { kOpening, kWriting, kAttrWait, kClosing, kDone };
    Kind kind = kLogOnly;
    State state = kOpening;
    SftpLogRecorder rec;
    // Calls of rec made before the transfer (replayed before the waiting way).
    size_t pre = 0;
    bool stop = false;
    bool failed = false;
    XString local, remote;
    VelmoraFileTime localTime;
    long long size = 0;
    int fd = -1;
    DataBuffer handle;
    unsigned int outstanding = 0;
    long long sent = 0;
    ~Item()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool finished() const { return kind != kPipelined || state == kDone; }
};

SftpTreeUpload::SftpTreeUpload(ClsSFtp &s, ClsSFtpFrame &f, XString &remoteBase, bool ignoreOpenFailures,
                               long long &numUploaded)
    : m_s(s), m_f(f), m_remoteBase(remoteBase), m_ignoreOpenFailures(ignoreOpenFailures), m_numUploaded(numUploaded)
{
    SshChannelInfo info;
    unsigned int initial = 0;
    if (s.m_transport && s.m_transport->m_channelPool.getOpenChannelInfo2(s.m_channelNum, info))
        initial = info.m_serverInitialWindowSize;
    m_chunk = ClsSFtp::uploadChunkFor(s.m_uploadChunkSize ? s.m_uploadChunkSize : 32000, initial);
    if (m_chunk > 200000)
        m_chunk = 200000;
}

SftpTreeUpload::~SftpTreeUpload() {}

bool SftpTreeUpload::usable(ClsSFtp &s)
{
    if (!s.m_transport || s.m_transport->isBitvise() || s.m_transport->isWeOnlyDo())
        return false;
    if (s.m_sendAheadMax <= 1 || s.m_syncDirectives.containsSubstringNoCaseUtf8("NoUploadPreSend"))
        return false;
    return !s.m_serverIdentifier.containsSubstringUtf8("xlightftpd");
}

void SftpTreeUpload::begin()
{
    m_queue.emplace_back(new Item());
    m_queue.back()->rec.m_verboseLogging = m_f.log.m_verboseLogging;
    m_queue.back()->rec.EnterContext("nextFileOrDir", true);
}

LogBase &SftpTreeUpload::log() { return m_queue.back()->rec; }

void SftpTreeUpload::logOnly(bool stop)
{
    Item &it = *m_queue.back();
    it.kind = Item::kLogOnly;
    it.stop = stop;
}

bool SftpTreeUpload::upload(XString &fullPath, XString &remotePath, VelmoraFileTime &localTime, long long size)
{
    Item &it = *m_queue.back();
    it.pre = it.rec.count();
    it.local.copyFromX(fullPath);
    it.remote.copyFromX(remotePath);
    it.localTime = localTime;
    it.size = size;
    it.kind = Item::kWaiting;
    if (m_broken || size > kMaxPipelinedFile)
        return true;
    it.fd = ::open(fullPath.getUtf8(), O_RDONLY | O_CLOEXEC);
    if (it.fd < 0)
        return true; // the waiting way reports it
    it.kind = Item::kPipelined;
    LogBase &log = it.rec;
    // The lines the waiting way logs for a file that goes well.
    log.LogDataX("remotePath", remotePath);
    log.LogDataX("localPath", fullPath);
    log.LogDataBool("resumeFlag", false);
    log.EnterContext("sftpOpenFile", true);
    XString access, disp, noLocal;
    access.setFromUtf8(m_s.writeAccess());
    disp.setFromUtf8("createTruncate");
    DataBuffer payload;
    if (!m_s.buildOpenPayload(false, it.remote, access, disp, noLocal, payload, log)) {
        itemFailed(it);
        it.state = Item::kDone;
        return true;
    }
    if (!sendFor(it, kFxpOpen, payload, 0))
        return true;
    log.LogInfo("Sent FXP_OPEN");
    it.state = Item::kOpening;
    return true;
}

// ---------------------------------------------------------------- requests

bool SftpTreeUpload::sendFor(Item &it, unsigned char type, const DataBuffer &payload, unsigned int len)
{
    unsigned int id = 0;
    if (m_broken || !m_s.sendFxpPacket(true, type, payload, id, m_f.sp, m_f.log)) {
        broken();
        return false;
    }
    m_pending.push_back(Pending{id, &it, type, len});
    ++it.outstanding;
    return true;
}

void SftpTreeUpload::itemFailed(Item &it)
{
    // The file is done again the waiting way, which logs why it fails.
    it.failed = true;
}

bool SftpTreeUpload::sendData(Item &it)
{
    LogBase &log = it.rec;
    DataBuffer data, payload;
    for (;;) {
        data.clear();
        if (!data.ensureBuffer(m_chunk)) {
            itemFailed(it);
            break;
        }
        ssize_t r;
        do
            r = ::read(it.fd, data.getData2(), m_chunk);
        while (r < 0 && errno == EINTR);
        if (r < 0) {
            itemFailed(it);
            break;
        }
        if (r == 0)
            break;
        data.setDataSize_CAUTION((unsigned int)r);
        payload.clear();
        SshMessage::pack_db(it.handle, payload);
        SshMessage::pack_int64(it.sent, payload);
        SshMessage::pack_db(data, payload);
        if (!sendFor(it, kFxpWrite, payload, (unsigned int)r))
            return false;
        it.sent += r;
    }
    ::close(it.fd);
    it.fd = -1;
    if (it.failed) {
        // Nothing more for this file but its CLOSE.
        payload.clear();
        SshMessage::pack_db(it.handle, payload);
        it.state = Item::kClosing;
        return sendFor(it, kFxpClose, payload, 0);
    }
    {
        LogContextExitor ctx(log, "uploadRange");
        log.LogDataInt64("totalNumBytesSent", it.sent);
    }
    if (m_s.m_preserveDate) {
        payload.clear();
        SshMessage::pack_db(it.handle, payload);
        if (!m_s.packAttrs(it.local, payload, log)) {
            itemFailed(it);
        } else if (!sendFor(it, kFxpFsetstat, payload, 0)) {
            return false;
        }
    }
    if (m_s.m_protocolVersion < 4 && !m_s.m_preserveDate && !it.failed) {
        // Version 3 sets both times at once: the access time is resent as the server has it.
        payload.clear();
        SshMessage::pack_db(it.handle, payload);
        it.state = Item::kAttrWait;
        return sendFor(it, kFxpFstat, payload, 0);
    }
    unsigned int atime = 0;
    if (m_s.m_protocolVersion < 4) {
        // PreserveDate gave the file the local access time.
        vmFileInfo fi;
        if (fi.loadFileInfoUtf8(it.local.getUtf8(), nullptr))
            atime = (unsigned int)fi.m_lastAccess.toUnixTime32();
    }
    return sendTimesAndClose(it, atime);
}

bool SftpTreeUpload::sendTimesAndClose(Item &it, unsigned int atime)
{
    LogBase &log = it.rec;
    DataBuffer payload;
    if (!it.failed) {
        SshMessage::pack_db(it.handle, payload);
        SFtpFileAttr a;
        a.m_fileType = 5;
        LogNull nl;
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
        if (!sendFor(it, kFxpFsetstat, payload, 0))
            return false;
        payload.clear();
    }
    SshMessage::pack_db(it.handle, payload);
    if (!it.failed) {
        log.EnterContext("sftpCloseHandle", true);
        StringBuffer hex;
        hex.appendHexDataNoWS(it.handle.getData2(), it.handle.getSize(), false);
        log.LogDataSb("handle", hex);
        log.LogInfo("Sent FXP_CLOSE");
    }
    it.state = Item::kClosing;
    return sendFor(it, kFxpClose, payload, 0);
}

// ---------------------------------------------------------------- replies

void SftpTreeUpload::broken()
{
    // The connection is gone: every file not finished is left to the waiting way, which
    // reports the lost connection.
    m_broken = true;
    m_pending.clear();
    for (auto &p : m_queue) {
        if (p->kind == Item::kPipelined && p->state != Item::kDone) {
            p->failed = true;
            p->state = Item::kDone;
            p->outstanding = 0;
        }
    }
}

bool SftpTreeUpload::readOne()
{
    unsigned char type = 0;
    unsigned int id = 0;
    if (!m_s.readAnyReply(m_packet, type, id, m_f.sp, m_f.log)) {
        broken();
        return false;
    }
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].id == id) {
            const Pending p = m_pending[i];
            m_pending.erase(m_pending.begin() + (long)i);
            takeReply(p, m_packet, type);
            return true;
        }
    }
    if (!m_pending.empty() && (int)(m_pending.front().id - id) > 0) {
        m_f.log.LogInfo("Dropping a reply to an earlier request.");
        return true;
    }
    m_f.log.LogError("Received a reply to a request not yet sent.");
    m_f.log.LogDataUint32("requestId", id);
    m_s.sftp_disconnect(m_f.log);
    broken();
    return false;
}

void SftpTreeUpload::takeReply(Pending p, const DataBuffer &packet, unsigned char type)
{
    Item &it = *p.item;
    if (it.outstanding)
        --it.outstanding;
    unsigned int code = 0;
    StringBuffer msg;
    if (type == kFxpStatus) {
        SftpPacket::parseStatus(packet, code, msg);
        m_s.m_lastStatusCode = code;
    }
    switch (p.type) {
    case kFxpOpen:
        if (type == kFxpHandle) {
            unsigned int pos = 9;
            LogNull nl;
            if (SshMessage::parseBinaryString(packet, pos, it.handle, nl) && it.handle.getSize()) {
                StringBuffer hex;
                hex.appendHexDataNoWS(it.handle.getData2(), it.handle.getSize(), false);
                it.rec.LogDataSb("handle", hex);
                it.rec.LeaveContext();
                m_s.dropCachedPath(it.remote.getUtf8());
                it.state = Item::kWriting;
                sendData(it);
                return;
            }
        }
        // Not opened (or a reply the waiting way knows better what to do with).
        itemFailed(it);
        it.state = Item::kDone;
        return;
    case kFxpWrite:
        if (type == kFxpStatus && code == 0) {
            if (!it.failed)
                m_s.m_xferByteCount += p.len;
        } else {
            itemFailed(it);
        }
        break;
    case kFxpFstat:
        if (type == kFxpAttrs && !it.failed) {
            SFtpFileAttr a;
            unsigned int pos = 9;
            LogNull nl;
            if (a.unpackFileAttr(m_s.m_protocolVersion, pos, packet, nl) && (a.m_validFlags & kSftpAttrAcModTime)) {
                sendTimesAndClose(it, a.m_lastAccessTime32);
                return;
            }
        }
        itemFailed(it);
        sendTimesAndClose(it, 0);
        return;
    case kFxpFsetstat:
        if (type != kFxpStatus || code != 0)
            itemFailed(it);
        break;
    case kFxpClose:
        if (type == kFxpStatus && code == 0) {
            if (!it.failed) {
                m_s.logStatusResponse2("FXP_CLOSE", packet, it.rec);
                it.rec.LeaveContext();
            }
        } else {
            itemFailed(it);
        }
        break;
    default: break;
    }
    if (it.state == Item::kClosing && it.outstanding == 0)
        it.state = Item::kDone;
}

// ---------------------------------------------------------------- commits

bool SftpTreeUpload::inFlightFull() const
{
    unsigned int files = 0;
    long long bytes = 0;
    for (const auto &p : m_queue) {
        if (p->kind == Item::kPipelined && p->state != Item::kDone) {
            ++files;
            bytes += p->size;
        }
    }
    return files >= kFilesInFlight || bytes >= kBytesInFlight;
}

bool SftpTreeUpload::commitHead(bool &progressed)
{
    progressed = false;
    if (m_queue.empty())
        return true;
    Item &it = *m_queue.front();
    if (!it.finished())
        return true;
    LogBase &log = m_f.log;
    if (it.kind == Item::kLogOnly) {
        it.rec.replay(log);
        log.LeaveContext();
        const bool stop = it.stop;
        m_queue.erase(m_queue.begin());
        progressed = true;
        return !stop;
    }
    if (it.kind == Item::kPipelined && !it.failed) {
        it.rec.replay(log);
        log.LeaveContext();
        m_s.commitUpload(m_remoteBase, it.remote, it.size, m_numUploaded, m_f);
        m_queue.erase(m_queue.begin());
        progressed = true;
        return true;
    }
    // The waiting way, with nothing else in flight: its replies are the only ones.
    while (!m_pending.empty())
        readOne();
    if (it.fd >= 0) {
        ::close(it.fd);
        it.fd = -1;
    }
    it.rec.replay(log, it.pre);
    bool stop = false;
    m_s.syncUploadOne(m_remoteBase, it.local, it.remote, it.localTime, it.size, m_ignoreOpenFailures, stop,
                      m_numUploaded, m_f);
    log.LeaveContext();
    m_queue.erase(m_queue.begin());
    progressed = true;
    if (stop)
        return false;
    // A failure the waiting way got over leaves the session as it was; a lost connection
    // stays lost.
    m_broken = m_broken && !m_s.haveOpenChannel();
    return true;
}

bool SftpTreeUpload::pump(bool all)
{
    for (;;) {
        bool progressed = true;
        while (progressed) {
            if (!commitHead(progressed))
                return false;
        }
        if (m_queue.empty())
            return true;
        if (!all && !inFlightFull())
            return true;
        if (m_pending.empty()) {
            // Nothing outstanding yet the head is not finished: cannot happen once every
            // pipelined file has its requests out; treat the rest as failed.
            for (auto &p : m_queue) {
                if (p->kind == Item::kPipelined && p->state != Item::kDone) {
                    p->failed = true;
                    p->state = Item::kDone;
                }
            }
            continue;
        }
        if (m_f.sp.spAbortCheck(m_f.log)) {
            m_f.log.LogError("Aborted by application");
            return false;
        }
        readOne();
    }
}

} // namespace velmora
