/*
 * Queues the entries of a tree transfer, sends requests for several files before their replies
 * come, and commits the entries in queue order. After begin() and the entry's details, pump()
 * alternates commitHead() on the oldest entry with readOne() for the next reply. m_pending ties
 * each request id to its Item, and takeReply() of the derived class moves that file on, which may
 * send more requests. An error in flight only marks the Item failed; commitHead() later runs it
 * the waiting way. After pump() returns false, abandon() collects the replies still due.
 */
#include "sftp/SftpTreePipeline.h"

#include <unistd.h>

#include "net/SocketParams.h"
#include "sftp/ClsSFtpFrame.h"
#include "sftp/SftpPacket.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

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

// n cuts the replay short: with five calls recorded and n at 2, only the first two reach log.
// commitHead() uses this to hide the lines of an attempt it is about to redo.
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

// ---------------------------------------------------------------- queue

SftpTreePipeline::Item::~Item()
{
    if (fd >= 0)
        ::close(fd);
}

SftpTreePipeline::SftpTreePipeline(ClsSFtp &s, ClsSFtpFrame &f, XString &remoteBase)
    : m_s(s), m_f(f), m_remoteBase(remoteBase)
{
}

SftpTreePipeline::~SftpTreePipeline() {}

bool SftpTreePipeline::usable(ClsSFtp &s)
{
    if (!s.m_transport || s.m_transport->isBitvise() || s.m_transport->isWeOnlyDo())
        return false;
    if (s.m_sendAheadMax <= 1 || s.m_syncDirectives.containsSubstringNoCaseUtf8("NoUploadPreSend"))
        return false;
    return !s.m_serverIdentifier.containsSubstringUtf8("xlightftpd");
}

void SftpTreePipeline::begin(bool withContext)
{
    // Each Item has its own heap block, so the Item pointers held in m_pending stay good while the
    // queue grows or loses its head.
    m_queue.emplace_back(newItem());
    Item &it = *m_queue.back();
    it.rec.m_verboseLogging = m_f.log.m_verboseLogging;
    it.withContext = withContext;
    // The matching LeaveContext is not recorded: commitHead() calls it on the real log, after any
    // lines the waiting way adds inside the context.
    if (withContext)
        it.rec.EnterContext("nextFileOrDir", true);
}

LogBase &SftpTreePipeline::log() { return m_queue.back()->rec; }

void SftpTreePipeline::logOnly(bool stop)
{
    Item &it = *m_queue.back();
    if (it.kind != Item::kLogOnly)
        return;
    it.kind = Item::kLogOnly;
    it.stop = stop;
    it.done = true;
}

// Borrows m_syncedFiles as a work buffer. If it holds "A" and addSyncedLine() writes "B", the
// entry's lines gain "B" and m_syncedFiles ends as "A" again. Repeated calls for one entry add up.
void SftpTreePipeline::addLine(XString &remotePath, bool isDir)
{
    // The line as ClsSFtp::addSyncedLine makes it, kept until the entry is committed.
    StringBuffer saved;
    saved.append(m_s.m_syncedFiles);
    m_s.m_syncedFiles.clear();
    m_s.addSyncedLine(m_remoteBase, remotePath, isDir);
    m_queue.back()->lines.append(m_s.m_syncedFiles);
    m_s.m_syncedFiles.clear();
    m_s.m_syncedFiles.append(saved);
}

// ---------------------------------------------------------------- requests

bool SftpTreePipeline::sendFor(Item &it, unsigned char type, const DataBuffer &payload, unsigned int len,
                               long long offset)
{
    unsigned int id = 0;
    // Once the connection is lost nothing more is sent. broken() also marks a pipelined item
    // failed and done, so callers need not do so.
    if (m_broken || !m_s.sendFxpPacket(true, type, payload, id, m_f.sp, m_f.log)) {
        broken();
        return false;
    }
    m_pending.push_back(Pending{id, &it, type, len, offset});
    ++it.outstanding;
    return true;
}

void SftpTreePipeline::frameFor(Item &it, unsigned char type, const DataBuffer &payload, unsigned int len,
                                long long offset, DataBuffer &batch)
{
    // The id comes from the session's own counter, and the request counts as outstanding before
    // its bytes leave, so sendBatch() must follow. If that fails, broken() forgets these requests
    // too.
    const unsigned int id = m_s.m_nextRequestId++;
    // The session log names each request as the single sends do (READs excepted).
    if (type != kFxpRead)
        m_s.toSessionLog("SFTP> Sending ", SftpPacket::fxpMsgName(type));
    SftpPacket::frame(type, id, payload, batch);
    m_pending.push_back(Pending{id, &it, type, len, offset});
    ++it.outstanding;
}

bool SftpTreePipeline::sendBatch(DataBuffer &batch)
{
    const bool ok = batch.getSize() == 0 || (!m_broken && m_s.sendFxpBatch(batch, m_f.sp, m_f.log));
    batch.clear();
    if (!ok)
        broken();
    return ok;
}

bool SftpTreePipeline::sendOpen(Item &it, const char *access, const char *disposition)
{
    LogBase &log = it.rec;
    log.EnterContext("sftpOpenFile", true);
    XString acc, disp, noLocal;
    acc.setFromUtf8(access);
    disp.setFromUtf8(disposition);
    DataBuffer payload;
    // A payload that cannot be built fails this file alone, hence true: false is kept for a lost
    // connection.
    if (!m_s.buildOpenPayload(false, it.remote, acc, disp, noLocal, payload, log)) {
        it.failed = true;
        it.done = true;
        return true;
    }
    if (!sendFor(it, kFxpOpen, payload, 0))
        return false;
    log.LogInfo("Sent FXP_OPEN");
    return true;
}

bool SftpTreePipeline::sendClose(Item &it)
{
    DataBuffer payload;
    SshMessage::pack_db(it.handle, payload);
    return sendFor(it, kFxpClose, payload, 0);
}

bool SftpTreePipeline::handleFromReply(Item &it, const DataBuffer &packet, unsigned char type)
{
    // 9 skips the packet length (4 bytes), type (1) and request id (4).
    unsigned int pos = 9;
    LogNull nl;
    // An empty handle counts as no handle. On false the context opened by sendOpen() stays open in
    // rec, but the waiting way replays only the first it.pre calls, made before it.
    if (type != kFxpHandle || !SshMessage::parseBinaryString(packet, pos, it.handle, nl) || !it.handle.getSize())
        return false;
    StringBuffer hex;
    hex.appendHexDataNoWS(it.handle.getData2(), it.handle.getSize(), false);
    it.rec.LogDataSb("handle", hex);
    it.rec.LeaveContext();
    return true;
}

// ---------------------------------------------------------------- replies

void SftpTreePipeline::broken()
{
    // The connection is gone: every file not finished is left to the waiting way, which
    // reports the lost connection.
    m_broken = true;
    m_pending.clear();
    for (auto &p : m_queue) {
        if (p->kind == Item::kPipelined && !p->done) {
            p->failed = true;
            p->done = true;
            p->outstanding = 0;
        }
    }
}

bool SftpTreePipeline::readOne()
{
    unsigned char type = 0;
    unsigned int id = 0;
    // Nothing goes out while we wait: a server with Nagle's algorithm on (tinysshd started per
    // connection) would hold its next reply until our delayed ACK.
    if (m_s.m_transport)
        m_s.m_transport->ackNextReplyPromptly();
    if (!m_s.readAnyReply(m_packet, type, id, m_f.sp, m_f.log)) {
        broken();
        return false;
    }
    for (size_t i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].id == id) {
            // Copied and erased before takeReply(), which may send more requests and so grow
            // m_pending, moving its elements.
            const Pending p = m_pending[i];
            m_pending.erase(m_pending.begin() + (long)i);
            if (p.item->outstanding)
                --p.item->outstanding;
            // takeReply() can read the code from m_lastStatusCode. Other reply types leave the old
            // value there, so the type must be checked with it.
            if (type == kFxpStatus) {
                unsigned int code = 0;
                StringBuffer msg;
                SftpPacket::parseStatus(m_packet, code, msg);
                m_s.m_lastStatusCode = code;
            }
            takeReply(p, m_packet, type);
            return true;
        }
    }
    // Requests are appended as their ids are handed out, so the front is the oldest. The signed
    // difference holds across wraparound: front 2 and id 0xFFFFFFFE give 4, an earlier request,
    // which is dropped; front 5 and id 9 give -4, and the session is closed.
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

// ---------------------------------------------------------------- commits

bool SftpTreePipeline::inFlightFull() const
{
    // Finished files waiting behind the head do not count. Four unfinished files of 256 KiB reach
    // the 1 MiB limit, just as 16 small ones reach the file limit.
    unsigned int files = 0;
    long long bytes = 0;
    for (const auto &p : m_queue) {
        if (p->kind == Item::kPipelined && !p->done) {
            ++files;
            bytes += p->size;
        }
    }
    return files >= kFilesInFlight || bytes >= kBytesInFlight;
}

bool SftpTreePipeline::commitHead(bool &progressed)
{
    progressed = false;
    if (m_queue.empty())
        return true;
    Item &it = *m_queue.front();
    if (it.kind == Item::kPipelined && !it.done)
        return true;
    LogBase &log = m_f.log;
    bool stop = false;
    if (it.kind == Item::kLogOnly || (it.kind == Item::kPipelined && !it.failed)) {
        it.rec.replay(log);
        if (it.kind == Item::kPipelined)
            commitDone(it);
        stop = it.stop;
    } else {
        // The waiting way, with nothing else in flight: its replies are the only ones.
        while (!m_pending.empty())
            readOne();
        if (it.fd >= 0) {
            ::close(it.fd);
            it.fd = -1;
        }
        it.rec.replay(log, it.pre);
        runWaiting(it, stop);
    }
    if (it.withContext)
        log.LeaveContext();
    m_s.m_syncedFiles.append(it.lines);
    // Destroys the Item, so it must not be used below; stop was copied out before this.
    m_queue.erase(m_queue.begin());
    progressed = true;
    if (stop)
        return false;
    // A failure the waiting way got over leaves the session as it was; a lost connection
    // stays lost.
    m_broken = m_broken && !m_s.haveOpenChannel();
    return true;
}

void SftpTreePipeline::abandon()
{
    while (!m_pending.empty())
        readOne();
    m_queue.clear();
}

bool SftpTreePipeline::pump(bool all)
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
            // Every unfinished pipelined file has a request out; should none be, the rest
            // go the waiting way.
            for (auto &p : m_queue) {
                if (p->kind == Item::kPipelined && !p->done) {
                    p->failed = true;
                    p->done = true;
                }
            }
            continue;
        }
        if (m_f.sp.spAbortCheck(m_f.log)) {
            m_f.log.LogError("Aborted by application");
            return false;
        }
        // The result is not needed: after a failure broken() has marked the unfinished files
        // failed and done, and the next round hands them to the waiting way.
        readOne();
    }
}

} // namespace velmora
