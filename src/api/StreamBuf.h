// _vmStreamBuf: the locked byte queue between one producer and one consumer of a stream
// object. A writer deposits bytes, a reader withdraws them and may wait for them with a time
// limit, an end-of-stream mark tells the reader that nothing more will come, and a high-water
// mark (4 MiB) makes a producer that runs far ahead of its reader pause (at most 2001 waits of
// 1 ms each, woken early the moment a withdrawal brings the data back under the mark).
//
// _vmStreamBufHolder: the only way to reach a buffer. Each stream object has two holders
// (source side, sink side); joining two streams makes two holders share one buffer.
//
// Ownership: a buffer is reference-counted (RefCountedObject, atomic count) and deletes itself
// at the last release. A holder owns one reference of the buffer it holds. lockStreamBuf and
// newStreamBuf hand the caller one more reference, which the caller gives back with
// releaseStreamBuf(buf) (or a _vmStreamBufRef guard) on the buffer it got: the release always
// drops the caller's own buffer, even when the holder has meanwhile been given another one.
//
// Storage: the unread bytes are kept as a queue of deposited pieces (not one contiguous block
// with a read position), so a deposit is one copy, withdrawn bytes are never shifted, and a
// withdrawal that takes a whole piece into an empty output moves its storage without a copy.
// Emptied pieces keep their blocks on a short free list for the next deposits. The
// high-water mark counts the unread bytes.
//
// Wake-ups: a reader that finds nothing unread marks itself waiting inside the same locked
// section, so any deposit or end mark made after that finding wakes it (the semaphore keeps a
// signal given before the wait begins). At most one wake-up is pending at a time, and a reader
// woken without bytes (a signal left over from an earlier timed-out wait) waits again for the
// rest of its time limit. Only one reader may wait on a buffer at a time.
//
// Concurrency: data, read position and flags change only under the buffer's own lock; the
// producer's pause and the reader's wait happen outside it. Holder pointers change only under
// the holder's lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

class LogBase;
class _vmIoParams;
class _vmSemaphore;

class _vmStreamBuf : public RefCountedObject {
public:
    static const uint32_t kMagic = 0x3CD10F88;
    static const unsigned kHighWater = 4194304;
    static const unsigned kPauseSteps = 2001;
    // Deposits up to this size are copied into the tail segment when it has room.
    static const unsigned kSmallDeposit = 16384;
    static const unsigned kMaxFreeSegments = 8;

    ~_vmStreamBuf() override;

    // A new buffer carrying one reference for the caller; null when memory runs out.
    static _vmStreamBuf *createNewStreamBuf();

    // Creates the reader and producer semaphores unless they exist; true when they exist
    // afterwards.
    bool initStreamBufSem(LogBase &log);

    // Appends n bytes (null or 0: true at once). False when memory runs out, or when an abort
    // is seen during the high-water pause (the bytes then stay deposited).
    bool depositData(const unsigned char *data, unsigned n, _vmIoParams &io, LogBase &log);
    // Appends db; with mayTake and nothing unread, db's storage is moved in (db left empty)
    // without the high-water pause.
    bool depositDb(DataBuffer &db, bool mayTake, _vmIoParams &io, LogBase &log);

    // Moves up to max unread bytes (0 = all) to the end of out. The caller holds the lock
    // (the other operations take it themselves).
    bool withdraw(unsigned max, DataBuffer &out, LogBase &log);
    // All unread bytes to the end of out, without waiting.
    void withdrawAvailable(DataBuffer &out, LogBase &log);
    // Withdraws (up to max, 0 = all), waiting up to timeoutMs when nothing is unread.
    //  - something unread: true with the bytes;
    //  - timeoutMs 0: false, timedOut;
    //  - end of stream already set: false, not timed out;
    //  - woken by the end mark: true with nothing appended;
    //  - time limit spent or a failed wait: false, timedOut;
    //  - another reader already waiting: false ("Error: Another thread is waiting on the same
    //    stream data.").
    bool waitAndWithdraw(unsigned timeoutMs, bool &timedOut, unsigned max, DataBuffer &out, LogBase &log);

    // Sets the end mark (one-way) and wakes a waiting reader.
    void setEndOfStream(LogBase &log);
    // End mark set and nothing unread.
    bool getStreamHasEnded();
    bool dataAvailable();
    unsigned numBytesAvailable();
    // Sets over limit when it is clear and the data exceeds the high-water mark. Lock held.
    void afterDepositFlowCheck(LogBase &log);

    void setFlowControl(bool on) { m_flowControl.store(on, std::memory_order_relaxed); }
    bool getFlowControl() const { return m_flowControl.load(std::memory_order_relaxed); }
    bool isOverLimit() const { return m_overLimit.load(std::memory_order_acquire); }
    long long getDeclaredLength() const { return m_declaredLength; }
    bool isValidStreamBuf() const { return m_magic == kMagic; }

private:
    _vmStreamBuf();

    // One deposited piece; pos bytes at its front are already withdrawn.
    struct Segment {
        DataBuffer data;
        unsigned pos;
        Segment *next;
    };
    unsigned unreadLocked() const { return m_unread; }
    // A segment from the free list or the heap (null when memory runs out). Lock held.
    Segment *allocSegmentLocked();
    // Empties the segment and keeps it (with its block) for reuse, or frees it. Lock held.
    void recycleSegmentLocked(Segment *seg);
    void appendSegmentLocked(Segment *seg);
    // Copies n bytes into the queue (the tail segment when it has room). Lock held.
    bool appendBytesLocked(const unsigned char *data, unsigned n);
    // Gives the reader one signal when it waits and none is pending. Lock held.
    void wakeReaderLocked(LogBase &log);
    // Clears over limit and wakes a pausing producer. Lock held.
    void clearOverLimitLocked(LogBase &log);
    // Steps 3 to 5 of a deposit after the bytes were appended under the lock (entered once
    // by the caller; this leaves it).
    bool afterAppend(_vmIoParams &io, LogBase &log);
    bool producerPause(_vmIoParams &io, LogBase &log);

    uint32_t m_magic;
    long long m_declaredLength;
    // The unread bytes: a queue of segments, so that deposits never move older bytes and a
    // withdrawal of a whole segment into an empty output is a storage hand-over.
    Segment *m_head;
    Segment *m_tail;
    unsigned m_unread;
    Segment *m_free;       // recycled segments with their blocks
    unsigned m_freeCount;
    bool m_endOfStream;
    bool m_readerWaiting;
    _vmSemaphore *m_sem;          // the reader's wake-up
    _vmSemaphore *m_producerSem;  // the pausing producer's wake-up
    bool m_producerWaiting;
    std::atomic<bool> m_overLimit;
    std::atomic<bool> m_flowControl;

    _vmStreamBuf(const _vmStreamBuf &) = delete;
    _vmStreamBuf &operator=(const _vmStreamBuf &) = delete;
};

class _vmStreamBufHolder : public VelmoraCritSec {
public:
    static const uint32_t kMagic = 0x72AF91C4;

    _vmStreamBufHolder();
    ~_vmStreamBufHolder() override;

    // The held buffer with one reference added for the caller, or null.
    _vmStreamBuf *lockStreamBuf();
    // Gives back the reference that lockStreamBuf or newStreamBuf handed out for buf.
    void releaseStreamBuf(_vmStreamBuf *buf);
    // Drops the holder's own reference and forgets the buffer.
    void delStreamBuf();
    // delStreamBuf, then a new buffer (with its semaphores); the holder keeps one reference
    // and the caller gets one. Null on failure.
    _vmStreamBuf *newStreamBuf(LogBase &log);
    // True at once when b is already held; else delStreamBuf, then hold b with one added
    // reference. False for a null b or a bad holder.
    bool shareStreamBuf(_vmStreamBuf *b);
    // Whether a buffer is held (a snapshot).
    bool hasStreamBuf();
    bool isValidHolder() const { return m_magic == kMagic; }

private:
    _vmStreamBuf *m_buf;
    uint32_t m_magic;

    _vmStreamBufHolder(const _vmStreamBufHolder &) = delete;
    _vmStreamBufHolder &operator=(const _vmStreamBufHolder &) = delete;
};

// Releases a buffer reference obtained from a holder at scope end.
class _vmStreamBufRef {
public:
    _vmStreamBufRef(_vmStreamBufHolder &h, _vmStreamBuf *b) : m_holder(h), m_buf(b) {}
    ~_vmStreamBufRef()
    {
        if (m_buf)
            m_holder.releaseStreamBuf(m_buf);
    }
    _vmStreamBuf *get() const { return m_buf; }
    void reset(_vmStreamBuf *b)
    {
        if (m_buf)
            m_holder.releaseStreamBuf(m_buf);
        m_buf = b;
    }

private:
    _vmStreamBufHolder &m_holder;
    _vmStreamBuf *m_buf;
    _vmStreamBufRef(const _vmStreamBufRef &) = delete;
    _vmStreamBufRef &operator=(const _vmStreamBufRef &) = delete;
};

} // namespace velmora
