// The stream buffer and its holder.
#include "api/StreamBuf.h"

#include <new>

#include "api/Semaphore.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "system/IoParams.h"
#include "system/Psdk.h"

namespace velmora {

// ---------------------------------------------------------------- buffer

_vmStreamBuf::_vmStreamBuf()
    : m_magic(kMagic),
      m_declaredLength(-1),
      m_head(nullptr),
      m_tail(nullptr),
      m_unread(0),
      m_free(nullptr),
      m_freeCount(0),
      m_endOfStream(false),
      m_readerWaiting(false),
      m_sem(nullptr),
      m_producerSem(nullptr),
      m_producerWaiting(false),
      m_overLimit(false),
      m_flowControl(true)
{
}

// Frees both lists. A segment is on one of them at most, because it is unlinked from the data list
// before it is recycled, so none is deleted twice.
_vmStreamBuf::~_vmStreamBuf()
{
    if (m_magic != kMagic) {
        Psdk::badObjectFound("_vmStreamBuf::~_vmStreamBuf");
        return;
    }
    m_magic = 0;
    delete m_sem;
    m_sem = nullptr;
    delete m_producerSem;
    m_producerSem = nullptr;
    for (Segment *list : {m_head, m_free}) {
        while (list) {
            Segment *next = list->next;
            delete list;
            list = next;
        }
    }
    m_head = m_tail = m_free = nullptr;
}

// The buffer comes back with one reference, which belongs to the caller.
_vmStreamBuf *_vmStreamBuf::createNewStreamBuf()
{
    _vmStreamBuf *b = new (std::nothrow) _vmStreamBuf();
    if (b)
        b->incRefCount();
    return b;
}

// Creates only what is missing, so a repeated call keeps existing semaphores and can complete a
// half-failed one. Both start at 0, so a first wait blocks until something is signalled.
bool _vmStreamBuf::initStreamBufSem(LogBase &log)
{
    CritSecExitor cs(this);
    if (!m_sem)
        m_sem = _vmSemaphore::createNewSemaphore(0, log);
    if (!m_producerSem)
        m_producerSem = _vmSemaphore::createNewSemaphore(0, log);
    return m_sem != nullptr && m_producerSem != nullptr;
}

// ---------------------------------------------------------------- segments

_vmStreamBuf::Segment *_vmStreamBuf::allocSegmentLocked()
{
    // A recycled segment is preferred because it still has its block, which can spare the next
    // deposit an allocation.
    Segment *seg = m_free;
    if (seg) {
        m_free = seg->next;
        m_freeCount--;
    } else {
        seg = new (std::nothrow) Segment();
        if (!seg)
            return nullptr;
    }
    seg->pos = 0;
    seg->next = nullptr;
    return seg;
}

void _vmStreamBuf::recycleSegmentLocked(Segment *seg)
{
    seg->data.clear();
    seg->pos = 0;
    // Only a segment with a block of its own is worth keeping. After a withdrawal has moved the
    // storage out, the segment holds the receiver's old block, and if that had none the segment is
    // deleted.
    if (seg->data.isBorrowed() || seg->data.getBufSize() == 0 || m_freeCount >= kMaxFreeSegments) {
        delete seg;
        return;
    }
    seg->next = m_free;
    m_free = seg;
    m_freeCount++;
}

void _vmStreamBuf::appendSegmentLocked(Segment *seg)
{
    seg->next = nullptr;
    if (m_tail)
        m_tail->next = seg;
    else
        m_head = seg;
    m_tail = seg;
    m_unread += seg->data.getSize() - seg->pos;
}

bool _vmStreamBuf::appendBytesLocked(const unsigned char *data, unsigned n)
{
    // Keeps the 32-bit total from wrapping. With 0xFFFFFFF0 bytes unread there is room for 15
    // more, so n = 16 is refused.
    if (n > 0xFFFFFFFFu - m_unread)
        return false;
    // Small pieces are packed into the last segment while they fit its free space, so this append
    // has no need to grow the block. Borrowed storage is not written to.
    if (m_tail && n <= kSmallDeposit && !m_tail->data.isBorrowed() &&
        m_tail->data.getBufSize() - m_tail->data.getSize() >= n) {
        if (!m_tail->data.append(data, n))
            return false;
        m_unread += n;
        return true;
    }
    Segment *seg = allocSegmentLocked();
    if (!seg)
        return false;
    // A small piece gets a block of four times kSmallDeposit, leaving room for later small pieces
    // to join it through the branch above.
    unsigned want = n < kSmallDeposit ? kSmallDeposit * 4 : n;
    if (seg->data.getBufSize() < want && !seg->data.ensureBuffer(want)) {
        delete seg;
        return false;
    }
    if (!seg->data.append(data, n)) {
        delete seg;
        return false;
    }
    appendSegmentLocked(seg);
    return true;
}

// ---------------------------------------------------------------- deposits

void _vmStreamBuf::wakeReaderLocked(LogBase &log)
{
    // A signal is given only if a reader waits and none is pending, so several deposits before the
    // reader runs leave one green light, not a pile of stale ones.
    if (m_readerWaiting && m_sem && m_sem->getCount() == 0)
        m_sem->giveGreenLight(log);
}

void _vmStreamBuf::clearOverLimitLocked(LogBase &log)
{
    if (!m_overLimit.load(std::memory_order_relaxed))
        return;
    m_overLimit.store(false, std::memory_order_release);
    // The producer is signalled by the same rule as the reader: only while it waits, and only with
    // no signal pending.
    if (m_producerWaiting && m_producerSem && m_producerSem->getCount() == 0)
        m_producerSem->giveGreenLight(log);
}

void _vmStreamBuf::afterDepositFlowCheck(LogBase &)
{
    if (m_magic != kMagic)
        Psdk::badObjectFound("_vmStreamBuf::afterDepositFlowCheck");
    // The flag goes up once the unread bytes exceed kHighWater and stays up until a withdrawal
    // clears it.
    if (!m_overLimit.load(std::memory_order_relaxed) && m_unread > kHighWater)
        m_overLimit.store(true, std::memory_order_release);
}

// Holds the producer back for at most kPauseSteps waits of 1 ms each. The limit is soft: when the
// steps run out the answer is true even if the buffer is still over it. False means only that the
// progress monitor asked for an abort; the bytes deposited before the pause stay queued.
bool _vmStreamBuf::producerPause(_vmIoParams &io, LogBase &log)
{
    ProgressMonitor *pm = io.getPm();
    for (unsigned i = 0; i < kPauseSteps; ++i) {
        if (!m_overLimit.load(std::memory_order_acquire))
            return true;
        {
            CritSecExitor cs(this);
            // Checked again under the lock, so a withdrawal that clears the flag after this
            // point finds the producer waiting and wakes it.
            if (!m_overLimit.load(std::memory_order_relaxed))
                return true;
            m_producerWaiting = true;
        }
        bool timedOut = false;
        if (m_producerSem)
            m_producerSem->waitForGreenLight(1, timedOut, log);
        else
            Psdk::sleepMs(1);
        {
            CritSecExitor cs(this);
            m_producerWaiting = false;
        }
        // The wait's result is not looked at. Whether it timed out or was signalled, the next pass
        // reads the flag again, so a leftover signal costs one step at most.
        if (pm && pm->abortCheck(log))
            return false;
    }
    return true;
}

bool _vmStreamBuf::afterAppend(_vmIoParams &io, LogBase &log)
{
    // The caller entered the lock once; the wake-up or flow check happens inside it.
    bool flow = m_flowControl.load(std::memory_order_relaxed);
    // With a reader about to be woken the over-limit check is skipped, since that reader is going
    // to take data.
    if (m_readerWaiting && m_sem && m_sem->getCount() == 0)
        m_sem->giveGreenLight(log);
    else if (flow)
        afterDepositFlowCheck(log);
    // This leaves the lock the caller entered, so callers must not leave it again. It has to
    // happen before the pause: the reader needs the lock to withdraw and so end the pause.
    leaveCriticalSection();
    if (!flow)
        return true;
    return producerPause(io, log);
}

bool _vmStreamBuf::depositData(const unsigned char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    if (!data || n == 0)
        return true;
    if (n > kSmallDeposit) {
        // A large piece is copied into its own segment outside the lock, so the reader is not
        // held up by the copy.
        Segment *seg = nullptr;
        {
            // The lock is needed here only for the free list; until it is appended, the segment
            // belongs to this thread alone.
            CritSecExitor cs(this);
            seg = allocSegmentLocked();
        }
        if (!seg)
            return false;
        if ((seg->data.getBufSize() < n && !seg->data.ensureBuffer(n)) || !seg->data.append(data, n)) {
            delete seg;
            return false;
        }
        // Entered by hand instead of through CritSecExitor, because afterAppend leaves the lock.
        // Each failure from here on has to delete the segment, which is not yet in the list.
        if (!enterCriticalSection()) {
            delete seg;
            return false;
        }
        // The wrap check of appendBytesLocked is repeated, as this path does not go through it.
        if (n > 0xFFFFFFFFu - m_unread) {
            leaveCriticalSection();
            delete seg;
            return false;
        }
        appendSegmentLocked(seg);
        return afterAppend(io, log);
    }
    if (!enterCriticalSection())
        return false;
    if (!isValidRefCounted())
        Psdk::badObjectFound("_vmStreamBuf::depositData");
    if (!appendBytesLocked(data, n)) {
        leaveCriticalSection();
        return false;
    }
    return afterAppend(io, log);
}

bool _vmStreamBuf::depositDb(DataBuffer &db, bool mayTake, _vmIoParams &io, LogBase &log)
{
    if (db.getSize() == 0)
        return true;
    if (!enterCriticalSection())
        return false;
    // With nothing unread and permission to take, the block changes hands without a copy. If no
    // segment can be had, the code falls through to the copying path, which leaves db as it was.
    if (mayTake && m_unread == 0 && !db.isBorrowed()) {
        Segment *seg = allocSegmentLocked();
        if (seg) {
            seg->data.takeData_kb(db);  // db gets the segment's old block (empty)
            db.clear();
            appendSegmentLocked(seg);
            // This path returns without the flow check or pause that copied deposits go through.
            wakeReaderLocked(log);
            leaveCriticalSection();
            return true;
        }
    }
    if (!appendBytesLocked(db.getData2(), db.getSize())) {
        leaveCriticalSection();
        return false;
    }
    return afterAppend(io, log);
}

// ---------------------------------------------------------------- withdrawals

bool _vmStreamBuf::withdraw(unsigned max, DataBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    // An empty buffer is not an error: the answer is true with nothing added to out.
    if (m_unread == 0) {
        clearOverLimitLocked(log);
        return true;
    }
    // A max of 0 means everything. With 100 bytes unread, max 30 gives 30, while 0 or 500 gives
    // 100.
    unsigned want = (max != 0 && max < m_unread) ? max : m_unread;
    bool ok = true;
    while (want > 0 && m_head) {
        Segment *seg = m_head;
        unsigned avail = seg->data.getSize() - seg->pos;
        if (avail == 0) {
            m_head = seg->next;
            if (!m_head)
                m_tail = nullptr;
            recycleSegmentLocked(seg);
            continue;
        }
        // Storage can be moved only into an empty out and only from an unread, wholly wanted
        // segment. Take segments of 40 and 60 bytes, max 70 and an empty out: the first moves
        // whole, then 30 bytes of the second are copied. That segment stays at the head with pos
        // 30, and 30 bytes remain unread.
        if (avail <= want && seg->pos == 0 && out.getSize() == 0 && !seg->data.isBorrowed()) {
            // The whole piece: its storage moves to out, out's old block comes back here.
            out.takeData_kb(seg->data);
        } else {
            unsigned n = avail < want ? avail : want;
            if (!out.append(seg->data.getData2() + seg->pos, n)) {
                ok = false;
                break;
            }
            seg->pos += n;
            avail = n;
            if (seg->pos < seg->data.getSize()) {
                m_unread -= n;
                want -= n;
                continue;
            }
        }
        m_unread -= avail;
        want -= avail;
        m_head = seg->next;
        if (!m_head)
            m_tail = nullptr;
        recycleSegmentLocked(seg);
    }
    if (m_unread <= kHighWater)
        clearOverLimitLocked(log);
    // On false, out may already hold the bytes taken before memory ran out; they are no longer in
    // the buffer.
    return ok;
}

void _vmStreamBuf::withdrawAvailable(DataBuffer &out, LogBase &)
{
    CritSecExitor cs(this);
    while (m_head) {
        Segment *seg = m_head;
        unsigned avail = seg->data.getSize() - seg->pos;
        if (avail > 0) {
            if (seg->pos == 0 && out.getSize() == 0 && !seg->data.isBorrowed())
                out.takeData_kb(seg->data);
            else if (!out.append(seg->data.getData2() + seg->pos, avail))
                return;  // memory ran out: the rest stays here for a later read
            m_unread -= avail;
        }
        m_head = seg->next;
        if (!m_head)
            m_tail = nullptr;
        recycleSegmentLocked(seg);
    }
    // Over limit is left as it is (a pausing producer goes on until a withdraw clears it).
}

bool _vmStreamBuf::waitAndWithdraw(unsigned timeoutMs, bool &timedOut, unsigned max, DataBuffer &out, LogBase &log)
{
    timedOut = false;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const unsigned start = Psdk::getTickCount();
    bool waited = false;
    while (true) {
        {
            CritSecExitor cs(this);
            // The buffer has one waiting flag and one reader semaphore, so a second reader is
            // turned away.
            if (m_readerWaiting) {
                log.LogError("Error: Another thread is waiting on the same stream data.");
                return false;
            }
            // Data is looked for before the end mark, so bytes queued ahead of the end are still
            // delivered. withdraw enters the lock again, which therefore has to be re-entrant.
            if (unreadLocked() > 0)
                return withdraw(max, out, log);
            // A limit of 0 is a poll: it reports a time-out at once, even if the stream has ended.
            if (timeoutMs == 0) {
                timedOut = true;
                return false;
            }
            if (m_endOfStream)
                // A reader woken by the end mark gets true with nothing; one that finds the
                // end on arrival gets false.
                return waited;
            if (!m_sem) {
                log.LogError("No stream buffer semaphore.");
                return false;
            }
            // Set under the same lock as the checks above, so a deposit or end mark that comes
            // later sees the waiting reader and signals it.
            m_readerWaiting = true;
        }
        unsigned elapsed = Psdk::getTickCount() - start;
        // The limit covers the whole call, not each wait: with 500 ms and a stale signal after
        // 200, the next wait gets 300.
        unsigned remaining = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        bool semTimedOut = false;
        bool ok = remaining > 0 && m_sem->waitForGreenLight(remaining, semTimedOut, log);
        {
            CritSecExitor cs(this);
            m_readerWaiting = false;
            if (!ok) {
                // A deposit may have raced the time-out: take what is there.
                if (unreadLocked() > 0)
                    return withdraw(max, out, log);
                timedOut = true;
                return false;
            }
        }
        waited = true;
        // Woken: the next pass withdraws, or sees the end mark, or (a stale signal) waits
        // again for the rest of the time limit.
    }
}

// The end mark also wakes a waiting reader, which would otherwise sleep out its time limit. Data
// still queued remains readable.
void _vmStreamBuf::setEndOfStream(LogBase &log)
{
    CritSecExitor cs(this);
    m_endOfStream = true;
    wakeReaderLocked(log);
}

bool _vmStreamBuf::getStreamHasEnded()
{
    CritSecExitor cs(this);
    return m_endOfStream && unreadLocked() == 0;
}

bool _vmStreamBuf::dataAvailable()
{
    CritSecExitor cs(this);
    return unreadLocked() > 0;
}

unsigned _vmStreamBuf::numBytesAvailable()
{
    CritSecExitor cs(this);
    return unreadLocked();
}

// ---------------------------------------------------------------- holder

_vmStreamBufHolder::_vmStreamBufHolder() : m_buf(nullptr), m_magic(kMagic) {}

_vmStreamBufHolder::~_vmStreamBufHolder()
{
    if (m_magic != kMagic) {
        Psdk::badObjectFound("_vmStreamBufHolder::~_vmStreamBufHolder");
        return;
    }
    delStreamBuf();
    m_magic = 0;
}

// The reference is taken under the holder's lock, so delStreamBuf cannot drop the buffer between
// the test and the count. It keeps the buffer alive but does not lock its contents; the caller
// hands it back through releaseStreamBuf.
_vmStreamBuf *_vmStreamBufHolder::lockStreamBuf()
{
    if (m_magic != kMagic) {
        Psdk::badObjectFound("_vmStreamBufHolder::lockStreamBuf");
        return nullptr;
    }
    CritSecExitor cs(this);
    if (!m_buf)
        return nullptr;
    m_buf->incRefCount();
    return m_buf;
}

void _vmStreamBufHolder::releaseStreamBuf(_vmStreamBuf *buf)
{
    if (m_magic != kMagic) {
        Psdk::badObjectFound("_vmStreamBufHolder::releaseStreamBuf");
        return;
    }
    if (!buf)
        return;
    // The holder keeps its own reference while it points at buf, so this release never
    // deletes a buffer the holder still holds.
    buf->decRefCount();
}

// Drops only the holder's reference, so threads that got the buffer from lockStreamBuf can go on
// using it.
void _vmStreamBufHolder::delStreamBuf()
{
    if (m_magic != kMagic) {
        Psdk::badObjectFound("_vmStreamBufHolder::delStreamBuf");
        return;
    }
    CritSecExitor cs(this);
    if (m_buf) {
        _vmStreamBuf *b = m_buf;
        m_buf = nullptr;
        b->decRefCount();
    }
}

_vmStreamBuf *_vmStreamBufHolder::newStreamBuf(LogBase &log)
{
    if (m_magic != kMagic) {
        Psdk::badObjectFound("_vmStreamBufHolder::newStreamBuf");
        return nullptr;
    }
    CritSecExitor cs(this);
    // The old buffer is let go first, so if creation fails the holder is left empty.
    delStreamBuf();
    _vmStreamBuf *b = _vmStreamBuf::createNewStreamBuf();
    if (!b)
        return nullptr;
    if (!b->initStreamBufSem(log)) {
        b->decRefCount();
        return nullptr;
    }
    m_buf = b;
    // A second reference for the caller, besides the one from creation that the holder keeps. The
    // caller has to release it.
    b->incRefCount();
    return b;
}

bool _vmStreamBufHolder::shareStreamBuf(_vmStreamBuf *b)
{
    if (m_magic != kMagic) {
        Psdk::badObjectFound("_vmStreamBufHolder::shareStreamBuf");
        return false;
    }
    if (!b)
        return false;
    CritSecExitor cs(this);
    // Sharing the buffer already held must change nothing; releasing it first could drop its last
    // reference before a new one is taken.
    if (m_buf == b)
        return true;
    delStreamBuf();
    b->incRefCount();
    m_buf = b;
    return true;
}

// The answer may be out of date as soon as it is returned; to use the buffer, call lockStreamBuf
// and test for null.
bool _vmStreamBufHolder::hasStreamBuf()
{
    if (m_magic != kMagic)
        return false;
    CritSecExitor cs(this);
    return m_buf != nullptr;
}

} // namespace velmora
