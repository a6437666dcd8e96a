// SftpWritePipeline: the WRITEs one upload keeps in flight over a handle, apart from the wire,
// and the rule for when the next WRITE may go. The engine asks maySend() with the server's
// channel window as it stands, tells sent() each WRITE's id and length and the window left
// after it, and hands reply() the id of each reply it reads.
//
// Rule: up to `ahead` WRITEs are outstanding (at most kMaxInFlight). Once `ahead` are out, the
// replies are collected down to the low mark (2; 0 when ahead is 2 or less) before sending
// again, so the pipe never runs dry while the rest are read. When the window left after a
// WRITE is smaller than the next WRITE needs (its data plus kWindowSlack), the next one waits
// until the window has reopened (the server's WINDOW_ADJUST, read with the replies) or the
// replies are down to the low mark, whichever comes first; at the low mark the windowed send
// waits for the window itself, with replies still outstanding. It never waits for every
// reply, nor for a reply once the window has reopened: tinysshd started per connection (Nagle
// on) sends its WINDOW_ADJUST ahead of replies that then sit in its socket until our delayed
// ACK, about 40 ms; a WRITE sent at once carries that ACK.
//
// Replies are taken in request order: one to an id older than every outstanding WRITE (left
// from an aborted transfer) is dropped, any other id out of order means the stream is out of
// step.
#pragma once

namespace velmora {

class SftpWritePipeline {
public:
    // As ClsSFtp::kWritesInFlight.
    static constexpr unsigned int kMaxInFlight = 12;
    // Bytes the window must hold beyond a WRITE's data for the WRITE to go without waiting
    // (the SFTP and channel framing, with room to spare).
    static constexpr unsigned int kWindowSlack = 1024;

    enum Match {
        kTaken,     // the reply answered the oldest outstanding WRITE (len: its data bytes)
        kDropped,   // a reply to an earlier request, ignored
        kOutOfStep  // a reply to a request not sent, or out of order
    };

    // ahead: WRITEs kept out ahead of their replies (1..kMaxInFlight; other values give
    // kMaxInFlight); chunk: the data bytes of a full WRITE.
    SftpWritePipeline(unsigned int ahead, unsigned int chunk);

    // Whether the next WRITE may go now; window: the server's channel window now.
    bool maySend(unsigned int window);
    // A WRITE of len data bytes went out with id; window: the server's window after it.
    // True when the window now runs low (the next WRITE waits for it).
    bool sent(unsigned int id, unsigned int len, unsigned int window);
    Match reply(unsigned int id, unsigned int &len);

    unsigned int outstanding() const { return m_inFlight; }
    // The id the next reply should carry (outstanding() > 0).
    unsigned int expectedId() const { return m_ids[m_head]; }
    unsigned int lowMark() const { return m_lowMark; }
    // Whether the next WRITE waits for the window (not for replies): the engine then waits for
    // a reply or for the window to hold windowNeeded() bytes, whichever comes first.
    bool waitsForWindow() const { return m_wait == kForWindow && m_inFlight > m_lowMark; }
    unsigned int windowNeeded() const { return m_need; }

    // Times a WRITE left the window too small for the next one.
    unsigned int windowWaits() const { return m_windowWaits; }
    // WRITEs after the first that went out while no reply was outstanding: the pipe had run
    // dry (expected only when ahead is 2 or less).
    unsigned int sentIntoEmpty() const { return m_sentIntoEmpty; }

private:
    enum Wait { kNone, kForReplies, kForWindow };

    unsigned int m_ahead, m_need, m_lowMark;
    unsigned int m_ids[kMaxInFlight];
    unsigned int m_lens[kMaxInFlight];
    unsigned int m_head = 0, m_inFlight = 0;
    Wait m_wait = kNone;
    unsigned int m_sent = 0, m_windowWaits = 0, m_sentIntoEmpty = 0;
};

} // namespace velmora
