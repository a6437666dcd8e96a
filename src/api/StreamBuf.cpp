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
      m_readPos(0),
      m_endOfStream(false),
      m_readerWaiting(false),
      m_sem(nullptr),
      m_producerSem(nullptr),
      m_producerWaiting(false),
      m_overLimit(false),
      m_flowControl(true)
{
}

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
    m_data.clearWithDeallocate();
}

_vmStreamBuf *_vmStreamBuf::createNewStreamBuf()
{
    _vmStreamBuf *b = new (std::nothrow) _vmStreamBuf();
    if (b)
        b->incRefCount();
    return b;
}

bool _vmStreamBuf::initStreamBufSem(LogBase &log)
{
    CritSecExitor cs(this);
    if (!m_sem)
        m_sem = _vmSemaphore::createNewSemaphore(0, log);
    if (!m_producerSem)
        m_producerSem = _vmSemaphore::createNewSemaphore(0, log);
    return m_sem != nullptr && m_producerSem != nullptr;
}

void _vmStreamBuf::wakeReaderLocked(LogBase &log)
{
    if (m_readerWaiting && m_sem && m_sem->getCount() == 0)
        m_sem->giveGreenLight(log);
}

void _vmStreamBuf::clearOverLimitLocked(LogBase &log)
{
    if (!m_overLimit.load(std::memory_order_relaxed))
        return;
    m_overLimit.store(false, std::memory_order_release);
    if (m_producerWaiting && m_producerSem && m_producerSem->getCount() == 0)
        m_producerSem->giveGreenLight(log);
}

void _vmStreamBuf::afterDepositFlowCheck(LogBase &)
{
    if (m_magic != kMagic)
        Psdk::badObjectFound("_vmStreamBuf::afterDepositFlowCheck");
    if (!m_overLimit.load(std::memory_order_relaxed) && m_data.getSize() > kHighWater)
        m_overLimit.store(true, std::memory_order_release);
}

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
        if (pm && pm->abortCheck(log))
            return false;
    }
    return true;
}

bool _vmStreamBuf::afterAppend(_vmIoParams &io, LogBase &log)
{
    // The caller entered the lock once; the wake-up or flow check happens inside it.
    bool flow = m_flowControl.load(std::memory_order_relaxed);
    if (m_readerWaiting && m_sem && m_sem->getCount() == 0)
        m_sem->giveGreenLight(log);
    else if (flow)
        afterDepositFlowCheck(log);
    leaveCriticalSection();
    if (!flow)
        return true;
    return producerPause(io, log);
}

bool _vmStreamBuf::depositData(const unsigned char *data, unsigned n, _vmIoParams &io, LogBase &log)
{
    if (!data || n == 0)
        return true;
    if (!enterCriticalSection())
        return false;
    if (!isValidRefCounted())
        Psdk::badObjectFound("_vmStreamBuf::depositData");
    if (!m_data.append(data, n)) {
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
    if (mayTake && unreadLocked() == 0 && !db.isBorrowed()) {
        m_data.takeData(db);
        m_readPos = 0;
        wakeReaderLocked(log);
        leaveCriticalSection();
        return true;
    }
    if (!m_data.append(db)) {
        leaveCriticalSection();
        return false;
    }
    return afterAppend(io, log);
}

bool _vmStreamBuf::withdraw(unsigned max, DataBuffer &out, LogBase &log)
{
    CritSecExitor cs(this);
    unsigned unread = unreadLocked();
    if (unread == 0) {
        clearOverLimitLocked(log);
        return true;
    }
    unsigned n = (max != 0 && max < unread) ? max : unread;
    if (out.getSize() == 0 && m_readPos == 0 && n == m_data.getSize() && !m_data.isBorrowed()) {
        out.takeData(m_data);
        m_readPos = 0;
        clearOverLimitLocked(log);
        return true;
    }
    bool ok = out.append(m_data.getData2() + m_readPos, n);
    if (!ok)
        return false;
    m_readPos += n;
    unsigned tail = m_data.getSize() - m_readPos;
    if (tail == 0) {
        m_readPos = 0;
        m_data.clear();
        clearOverLimitLocked(log);
    } else if (tail <= kSmallTail && m_readPos > kSmallTailMinPos) {
        m_data.removeHead(m_readPos);
        m_readPos = 0;
        clearOverLimitLocked(log);
    } else {
        if (m_readPos > kLargePrefix) {
            m_data.removeHead(m_readPos);
            m_readPos = 0;
        }
        if (m_data.getSize() <= kHighWater)
            clearOverLimitLocked(log);
    }
    return true;
}

void _vmStreamBuf::withdrawAvailable(DataBuffer &out, LogBase &)
{
    CritSecExitor cs(this);
    unsigned unread = unreadLocked();
    if (unread == 0) {
        m_data.clear();
        m_readPos = 0;
        return;
    }
    if (out.getSize() == 0 && m_readPos == 0 && !m_data.isBorrowed()) {
        out.takeData(m_data);
    } else if (!out.append(m_data.getData2() + m_readPos, unread)) {
        // Memory ran out: the bytes stay here for a later read.
        return;
    }
    m_data.clear();
    m_readPos = 0;
}

bool _vmStreamBuf::waitAndWithdraw(unsigned timeoutMs, bool &timedOut, unsigned max, DataBuffer &out, LogBase &log)
{
    timedOut = false;
    const unsigned start = Psdk::getTickCount();
    bool waited = false;
    while (true) {
        {
            CritSecExitor cs(this);
            if (m_readerWaiting) {
                log.LogError("Error: Another thread is waiting on the same stream data.");
                return false;
            }
            if (unreadLocked() > 0)
                return withdraw(max, out, log);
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
            m_readerWaiting = true;
        }
        unsigned elapsed = Psdk::getTickCount() - start;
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
    delStreamBuf();
    _vmStreamBuf *b = _vmStreamBuf::createNewStreamBuf();
    if (!b)
        return nullptr;
    if (!b->initStreamBufSem(log)) {
        b->decRefCount();
        return nullptr;
    }
    m_buf = b;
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
    if (m_buf == b)
        return true;
    delStreamBuf();
    b->incRefCount();
    m_buf = b;
    return true;
}

bool _vmStreamBufHolder::hasStreamBuf()
{
    if (m_magic != kMagic)
        return false;
    CritSecExitor cs(this);
    return m_buf != nullptr;
}

} // namespace velmora
