// SftpReadPipeline: the READ slot table of one download and the rules its replies are taken
// by, apart from the wire. The engine asks it for the next READ to send, tells it the id
// sent, and hands it each reply; the pipeline writes DATA to the sink in file order and
// decides how the download stands.
//
// Rules: replies are taken strictly in request order ("Skipped an FXP response." otherwise,
// after which the outstanding replies are only drained); a DATA reply longer than its READ,
// or shorter in an exact read, fails; short DATA ends a read of at most a count, and in a
// read until EOF drains the READs sent beyond it and starts again after the bytes received;
// SSH_FX_EOF ends the read (an exact read that has not got its bytes fails); any other
// status fails it. A reply to an id older than every outstanding READ (left from an aborted
// transfer) is dropped; one to an id never sent is fatal (the stream is out of step).
#pragma once

#include "foundation/DataBuffer.h"
#include "sftp/ClsSFtp.h"

namespace velmora {

class LogBase;

class SftpReadPipeline {
public:
    enum Verdict {
        kTaken,        // the reply answered an outstanding READ
        kDropped,      // a reply to an earlier request, ignored
        kErrorStatus,  // a STATUS other than OK and EOF: the read fails (the caller logs it)
        kOutOfStep     // a reply to a request not sent: the stream cannot be trusted
    };

    // knownEnd (read until EOF only; -1: none): where the server said the file ends. READs
    // go no further than that, and one more READ at it finds the end; when that one brings
    // data (the file grew) the read goes on to EOF as without it.
    SftpReadPipeline(long long offset, long long count, ClsSFtp::ReadMode mode, unsigned int slots,
                     unsigned int requestSize, long long knownEnd = -1);

    // The next READ to send (false: none now).
    bool nextRequest(long long &offset, unsigned int &length) const;
    // The READ from nextRequest went out with id.
    void sent(unsigned int id);
    Verdict reply(const DataBuffer &packet, unsigned char type, unsigned int id, SftpByteSink &sink, LogBase &log);
    // No READ outstanding.
    bool drained() const { return m_numSlots == 0; }
    // When drained: true when the read goes on after short DATA (the next READs are ready).
    bool restart();
    // Fails the read from outside (an abort); outstanding replies are still drained.
    void fail() { m_failed = true; }

    bool failed() const { return m_failed; }
    bool sawEof() const { return m_sawEof; }
    long long total() const { return m_total; }
    unsigned int outstanding() const { return m_numSlots; }
    unsigned int lastStatusCode() const { return m_lastStatus; }
    // The bytes of the last DATA taken.
    unsigned int lastDataSize() const { return m_lastData; }

private:
    struct Slot {
        unsigned int id = 0;
        long long offset = 0;
        unsigned int length = 0;
        bool answered = false;
    };
    Slot m_slots[ClsSFtp::kMaxReadsInFlight];
    unsigned int m_maxSlots;
    unsigned int m_requestSize;
    ClsSFtp::ReadMode m_mode;
    long long m_end;
    long long m_next;
    long long m_knownEnd;
    unsigned int m_head = 0;
    unsigned int m_numSlots = 0;
    bool m_stop = false;
    bool m_failed = false;
    bool m_sawEof = false;
    long long m_restartAt = -1;
    long long m_total = 0;
    unsigned int m_lastStatus = 0;
    unsigned int m_lastData = 0;
};

} // namespace velmora
