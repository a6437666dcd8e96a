/*
 * Keeps a sliding window of READs in a ring of slots and turns their replies into one in-order
 * byte stream. The caller alternates nextRequest() and sent() to fill the window, then passes
 * replies to reply(), which writes data for the oldest slot only and retires answered slots from
 * the head. m_stop and m_failed both end sending, while replies still due are matched and
 * discarded until the window is empty. After short data in a read to EOF, restart() then reopens
 * the window at the first missing byte.
 */
#include "sftp/SftpReadPipeline.h"

#include "foundation/LogBase.h"
#include "sftp/SftpPacket.h"
#include "pubkey/SshMessage.h"

namespace velmora {

// The slot count is clamped to 1 through kMaxReadsInFlight because that is the size of the ring.
// An m_end or m_knownEnd of -1 means no such bound; a knownEnd before the starting offset is
// ignored.
SftpReadPipeline::SftpReadPipeline(long long offset, long long count, ClsSFtp::ReadMode mode, unsigned int slots,
                                   unsigned int requestSize, long long knownEnd)
    : m_maxSlots(slots < 1 ? 1 : (slots > ClsSFtp::kMaxReadsInFlight ? ClsSFtp::kMaxReadsInFlight : slots)),
      m_requestSize(requestSize ? requestSize : ClsSFtp::kReadSize), m_mode(mode),
      m_end(mode == ClsSFtp::kReadToEof ? -1 : offset + count), m_next(offset),
      m_knownEnd(mode == ClsSFtp::kReadToEof && knownEnd >= offset ? knownEnd : -1)
{
}

bool SftpReadPipeline::nextRequest(long long &offset, unsigned int &length) const
{
    if (m_stop || m_failed || m_numSlots >= m_maxSlots || (m_end >= 0 && m_next >= m_end))
        return false;
    unsigned int len = m_requestSize;
    if (m_end >= 0 && m_end - m_next < (long long)len)
        len = (unsigned int)(m_end - m_next);
    // With a known end of 100, a start at 0 and 40-byte requests, the READs are 0/40, 40/40, 80/20
    // and 100/40. After that m_next is 140 and no more are offered unless reply() clears
    // m_knownEnd.
    if (m_knownEnd >= 0) {
        // Up to the known end, then the one READ at it that finds the end.
        if (m_next > m_knownEnd)
            return false;
        if (m_next < m_knownEnd && m_knownEnd - m_next < (long long)len)
            len = (unsigned int)(m_knownEnd - m_next);
    }
    offset = m_next;
    length = len;
    return true;
}

void SftpReadPipeline::sent(unsigned int id)
{
    // The request is worked out again rather than passed in, so no reply(), restart() or fail()
    // may come between nextRequest() and this call, or the slot would not describe the READ that
    // went out.
    long long offset = 0;
    unsigned int len = 0;
    if (!nextRequest(offset, len))
        return;
    Slot &s = m_slots[(m_head + m_numSlots) % ClsSFtp::kMaxReadsInFlight];
    s.id = id;
    s.offset = offset;
    s.length = len;
    s.answered = false;
    ++m_numSlots;
    m_next += len;
}

bool SftpReadPipeline::restart()
{
    // Waits for an empty window, as the READs sent beyond the short data are still being answered
    // until then. m_restartAt is used once and set only in a read to EOF.
    if (m_numSlots || m_failed || m_restartAt < 0)
        return false;
    m_next = m_restartAt;
    m_restartAt = -1;
    m_stop = false;
    return true;
}

SftpReadPipeline::Verdict SftpReadPipeline::reply(const DataBuffer &packet, unsigned char type, unsigned int id,
                                                  SftpByteSink &sink, LogBase &log)
{
    m_lastData = 0;
    // Which outstanding READ the reply answers.
    unsigned int k = 0;
    while (k < m_numSlots && m_slots[(m_head + k) % ClsSFtp::kMaxReadsInFlight].id != id)
        ++k;
    if (k == m_numSlots) {
        // The signed difference orders ids across wraparound: with head id 2, a late id 0xFFFFFFFE
        // gives 4 and is dropped. With nothing outstanding there is no id to compare against, so
        // an unmatched reply is out of step.
        if (m_numSlots && (int)(m_slots[m_head].id - id) > 0) {
            log.LogInfo("Dropping a reply to an earlier request.");
            return kDropped;
        }
        log.LogError("Received a reply to a request not yet sent.");
        log.LogDataUint32("requestId", id);
        m_failed = true;
        return kOutOfStep;
    }
    Slot &s = m_slots[(m_head + k) % ClsSFtp::kMaxReadsInFlight];
    // Marked even when the read has failed or stopped, since only answered slots leave the ring
    // and drained() depends on that.
    s.answered = true;
    Verdict v = kTaken;
    if (k != 0 && !m_failed && !m_stop) {
        log.LogError("Skipped an FXP response.");
        log.LogDataUint32("expectedRequestId", m_slots[m_head].id);
        log.LogDataUint32("requestId", id);
        m_failed = true;
    }
    if (k == 0 && !m_failed && !m_stop) {
        if (type == kFxpData) {
            unsigned int pos = 9, n = 0;
            // pos has moved to 13 by the second test, and comparing n with the bytes left avoids
            // an overflow in pos + n.
            if (!SshMessage::parseUint32(packet, pos, n) || n > packet.getSize() - pos) {
                log.LogError("Malformed DATA reply.");
                m_failed = true;
            } else if (n > s.length) {
                log.LogError("The server sent more bytes than requested.");
                log.LogDataUint32("numBytesRequested", s.length);
                log.LogDataUint32("numBytesReceived", n);
                m_failed = true;
            } else {
                if (n && !sink.put(packet.getData2() + pos, n, log))
                    m_failed = true;
                // Data at or past the known end: the file is longer than the server said.
                if (n && m_knownEnd >= 0 && s.offset + n > m_knownEnd)
                    m_knownEnd = -1;
                m_total += n;
                m_lastData = n;
                if (!m_failed && n < s.length) {
                    if (m_mode == ClsSFtp::kReadExact) {
                        log.LogError("Received fewer bytes than requested.");
                        log.LogDataUint32("numBytesRequested", s.length);
                        log.LogDataUint32("numBytesReceived", n);
                        m_failed = true;
                    } else {
                        // With 1000 bytes received for a READ at 0, the replies to later READs are
                        // ignored, EOF among them, and reading resumes at 1000. Writing them would
                        // leave a gap in the sink.
                        m_stop = true;
                        if (m_mode == ClsSFtp::kReadToEof)
                            m_restartAt = s.offset + n;
                    }
                }
            }
        } else if (type == kFxpStatus) {
            unsigned int code = 0;
            StringBuffer msg;
            // A STATUS that cannot be parsed leaves code 0, which takes the failing branch below
            // like any code but 1.
            SftpPacket::parseStatus(packet, code, msg);
            m_lastStatus = code;
            if (code == 1) {
                m_sawEof = true;
                m_stop = true;
                if (m_mode == ClsSFtp::kReadExact) {
                    log.LogError("Reached end-of-file before the expected size.");
                    log.LogDataInt64("numBytesReceived", m_total);
                    m_failed = true;
                }
            } else {
                // Only EOF ends a read well: FAILURE in mid-file is a truncated file.
                m_failed = true;
                v = kErrorStatus;
            }
        } else {
            log.LogError("Unexpected reply to FXP_READ.");
            log.LogData("fxpMsgType", SftpPacket::fxpMsgName(type));
            m_failed = true;
        }
    }
    // A slot answered out of order stays until those ahead of it are answered, so one reply may
    // retire several.
    while (m_numSlots && m_slots[m_head].answered) {
        m_head = (m_head + 1) % ClsSFtp::kMaxReadsInFlight;
        --m_numSlots;
    }
    return v;
}

} // namespace velmora
