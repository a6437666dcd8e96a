// DataBuffer storage: life cycle, the allocation point, ownership moves, growth and sizing.
#include "foundation/DataBuffer.h"

#include "foundation/HugePages.h"
#include "system/Psdk.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string.h>

namespace velmora {

namespace {

std::atomic<DataBufferMemHook *> g_memHook{nullptr};

const unsigned kU32Max = 0xFFFFFFFFu;

// Large blocks are filled and copied whole as they grow: on memory this process freed a moment
// ago, transparent huge pages cut the page faults of first touch (and TLB misses of the
// copies) several hundredfold; on memory idle for longer they cost more than they save
// (HugePages.h). The frees of such blocks are noted for the advice.
const unsigned kHugePageAdviceMin = 8u << 20;

} // namespace

// ---------------------------------------------------------------------------------------------
// Allocation point

void DataBuffer::setMemHook(DataBufferMemHook *hook)
{
    g_memHook.store(hook, std::memory_order_release);
}

void DataBuffer::secureZero(void *p, unsigned n)
{
    if (!p || n == 0)
        return;
    explicit_bzero(p, n);
}

unsigned char *DataBuffer::allocBlock(unsigned n)
{
    if (n == 0)
        return nullptr;
    DataBufferMemHook *hook = g_memHook.load(std::memory_order_acquire);
    if (hook && !hook->permitAlloc(n))
        return nullptr;
    unsigned char *p = new (std::nothrow) unsigned char[n];
    if (p && n >= kHugePageAdviceMin)
        adviseHugePagesIfWarm(p, n);
    if (p && hook)
        hook->blockAllocated(p, n);
    return p;
}

void DataBuffer::freeBlock(unsigned char *p, unsigned capacity, bool wipe)
{
    if (!p)
        return;
    // The whole block is wiped, not only the bytes in use: bytes dropped by shorten, clear or
    // removeHead may still hold secrets behind the size.
    if (wipe)
        secureZero(p, capacity);
    DataBufferMemHook *hook = g_memHook.load(std::memory_order_acquire);
    if (hook)
        hook->blockFreeing(p, capacity);
    delete[] p;
    if (capacity >= kHugePageAdviceMin)
        noteLargeBlockFreed(capacity);
}

void DataBuffer::releaseOwned()
{
    if (m_data && !m_borrowed)
        freeBlock(m_data, m_capacity, m_secure);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_borrowed = false;
}

bool DataBuffer::pointsIntoBlock(const void *p) const
{
    if (!p || !m_data || m_capacity == 0)
        return false;
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t b = reinterpret_cast<uintptr_t>(m_data);
    return a >= b && a < b + m_capacity;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

DataBuffer::DataBuffer()
    : VelmoraObject(), m_secure(false), m_size(0), m_capacity(0), m_validity(kValidity),
      m_borrowed(false), m_data(nullptr)
{
}

DataBuffer::DataBuffer(const DataBuffer &src)
    : VelmoraObject(), m_secure(src.m_secure), m_size(0), m_capacity(0), m_validity(kValidity),
      m_borrowed(false), m_data(nullptr)
{
    if (src.m_capacity == 0 || !src.m_data)
        return;
    unsigned char *p = allocBlock(src.m_capacity);
    if (!p)
        return;
    if (src.m_size)
        memcpy(p, src.m_data, src.m_size);
    m_data = p;
    m_capacity = src.m_capacity;
    m_size = src.m_size;
}

DataBuffer::~DataBuffer()
{
    if (m_validity != kValidity)
        Psdk::corruptObjectFound(nullptr);
    releaseOwned();
    m_validity = 0;
}

DataBuffer *DataBuffer::createNewObject()
{
    return new (std::nothrow) DataBuffer();
}

bool DataBuffer::checkValidityDb() const
{
    if (m_validity == kValidity)
        return true;
    Psdk::badObjectFound(nullptr);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Ownership

void DataBuffer::borrowData(unsigned char *p, unsigned n)
{
    if (!checkValidityDb())
        return;
    if (p && !m_borrowed && pointsIntoBlock(p)) {
        // Borrowing part of our own block would free the memory we are about to use.
        Psdk::badObjectFound(nullptr);
        return;
    }
    releaseOwned();
    if (!p)
        return;
    m_data = p;
    m_size = n;
    m_capacity = n;
    m_borrowed = true;
}

void DataBuffer::takeData(unsigned char *p, unsigned n)
{
    takeData2(p, n, n);
}

void DataBuffer::takeData2(unsigned char *p, unsigned size, unsigned capacity)
{
    if (!checkValidityDb())
        return;
    if (size > capacity)
        size = capacity;
    if (p && p == m_data && !m_borrowed) {
        // Re-adopting our own block: only the figures change.
        m_size = size <= m_capacity ? size : m_capacity;
        if (capacity < m_capacity)
            m_capacity = capacity < m_size ? m_size : capacity;
        return;
    }
    if (p && !m_borrowed && pointsIntoBlock(p)) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    releaseOwned();
    if (!p)
        return;
    m_data = p;
    m_size = size;
    m_capacity = capacity;
    m_borrowed = false;
}

unsigned char *DataBuffer::removeData()
{
    unsigned char *p = m_data;
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_borrowed = false;
    return p;
}

void DataBuffer::dropData()
{
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_borrowed = false;
}

void DataBuffer::takeData(DataBuffer &src)
{
    if (&src == this || !checkValidityDb() || !src.checkValidityDb())
        return;
    if (src.m_size == 0) {
        clear();
        return;
    }
    releaseOwned();
    m_data = src.m_data;
    m_size = src.m_size;
    m_capacity = src.m_capacity;
    m_borrowed = src.m_borrowed;
    // A block that its former holder would have wiped stays wiped-on-free here.
    if (src.m_secure)
        m_secure = true;
    src.dropData();
}

void DataBuffer::takeDataPtr(DataBuffer *src)
{
    if (!src) {
        clear();
        return;
    }
    takeData(*src);
}

void DataBuffer::takeData_kb(DataBuffer &src)
{
    if (&src == this || !checkValidityDb() || !src.checkValidityDb())
        return;
    unsigned char *oldData = m_data;
    unsigned oldCap = m_capacity;
    bool oldOwned = m_data && !m_borrowed;

    m_data = src.m_data;
    m_size = src.m_size;
    m_capacity = src.m_capacity;
    m_borrowed = src.m_borrowed;
    bool srcSecure = src.m_secure;

    src.dropData();
    if (oldOwned) {
        // The source now owns our former block. Whatever it held was ours, so it is wiped
        // first when either side carries secrets.
        if (m_secure && !src.m_secure)
            secureZero(oldData, oldCap);
        src.m_data = oldData;
        src.m_capacity = oldCap;
        src.m_size = 0;
        src.m_borrowed = false;
    }
    if (srcSecure)
        m_secure = true;
}

void DataBuffer::swapData(DataBuffer &other)
{
    if (&other == this || !checkValidityDb() || !other.checkValidityDb())
        return;
    unsigned s = m_size, c = m_capacity;
    bool b = m_borrowed, w = m_secure;
    unsigned char *d = m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_borrowed = other.m_borrowed;
    m_secure = other.m_secure;
    m_data = other.m_data;
    other.m_size = s;
    other.m_capacity = c;
    other.m_borrowed = b;
    other.m_secure = w;
    other.m_data = d;
}

bool DataBuffer::copy(const DataBuffer &src)
{
    if (&src == this)
        return true;
    if (!checkValidityDb())
        return false;
    if (src.m_capacity == 0 || !src.m_data) {
        releaseOwned();
        return src.m_size == 0;
    }
    unsigned char *p = allocBlock(src.m_capacity);
    releaseOwned();
    if (!p)
        return false;
    if (src.m_size)
        memcpy(p, src.m_data, src.m_size);
    m_data = p;
    m_capacity = src.m_capacity;
    m_size = src.m_size;
    return true;
}

bool DataBuffer::copyData(const void *p, unsigned n)
{
    if (!checkValidityDb())
        return false;
    if (!p || n == 0) {
        releaseOwned();
        return true;
    }
    // Allocate and copy before the old block goes: p may lie inside it.
    unsigned char *q = allocBlock(n);
    if (q)
        memcpy(q, p, n);
    releaseOwned();
    if (!q)
        return false;
    m_data = q;
    m_size = n;
    m_capacity = n;
    return true;
}

bool DataBuffer::prepForSbTake()
{
    if (!checkValidityDb())
        return false;
    if (m_size == 0)
        return appendChar(0);
    if (!m_data)
        return false;
    if (m_data[m_size - 1] == 0) {
        while (m_size > 1 && m_data[m_size - 2] == 0)
            --m_size;
        return true;
    }
    return appendChar(0);
}

// ---------------------------------------------------------------------------------------------
// Growth

unsigned DataBuffer::smallStep(unsigned size)
{
    if (size <= 63)
        return 64;
    if (size <= 255)
        return 256;
    if (size <= 1023)
        return 1024;
    if (size < 100000)
        return 10000;
    // A fixed step would make byte-at-a-time building of large data quadratic.
    return bulkStep(size);
}

unsigned DataBuffer::bulkStep(unsigned size)
{
    if (size < 50000)
        return 20000;
    if (size < 100000)
        return 50000;
    if (size < 1000000)
        return 100000;
    if (size < 2000000)
        return 1000000;
    if (size < 3000000)
        return 2000000;
    if (size < 4000000)
        return 3000000;
    if (size < 8000000)
        return 4000000;
    if (size < 12000000)
        return 8000000;
    // From 12 MB on a fixed step would make bulk building quadratic: double instead, to a
    // power of two (the growth then lands where data of power-of-two size ends, so such data
    // is not copied once more for its last bytes). Capped where the 32-bit size ends.
    unsigned long long cap = 1ull << 24;
    while (cap < 2ull * size)
        cap <<= 1;
    if (cap > kU32Max)
        cap = kU32Max;
    return (unsigned)(cap - size);
}

bool DataBuffer::reallocTo(unsigned n, unsigned char **keepOld, unsigned *keepOldCap)
{
    if (keepOld)
        *keepOld = nullptr;
    if (keepOldCap)
        *keepOldCap = 0;
    unsigned char *p = allocBlock(n);
    if (!p)
        return false;
    unsigned keep = m_size < n ? m_size : n;
    if (keep && m_data) {
        // A large block's pages are made present ahead of the copy (HugePages.h).
        if (n >= kHugePageAdviceMin)
            copyIntoFreshBlock(p, m_data, keep);
        else
            memcpy(p, m_data, keep);
    }
    if (m_data && !m_borrowed) {
        if (keepOld) {
            *keepOld = m_data;
            if (keepOldCap)
                *keepOldCap = m_capacity;
        } else {
            freeBlock(m_data, m_capacity, m_secure);
        }
    }
    m_data = p;
    m_capacity = n;
    m_size = keep;
    m_borrowed = false;
    return true;
}

bool DataBuffer::growSmall(unsigned k)
{
    if ((unsigned long long)m_size + k <= m_capacity && m_data)
        return true;
    unsigned long long want = (unsigned long long)m_size + smallStep(m_size);
    if (want < (unsigned long long)m_size + k)
        want = (unsigned long long)m_size + k;
    if (want > kU32Max)
        return false;
    return reallocTo((unsigned)want);
}

bool DataBuffer::growBulk(unsigned n, unsigned char **keepOld, unsigned *keepOldCap)
{
    unsigned long long need = (unsigned long long)m_size + n;
    if (need > kU32Max)
        return false;
    if (need <= m_capacity && m_data)
        return true;
    // A wiping buffer holds a secret that is as a rule written once (a key, an IV, a derived
    // secret): its first block is exactly the secret's size, so freeing it wipes those bytes
    // and not a whole growth step (a 32-byte key would otherwise sit in, and wipe, 20,000
    // bytes on every connection). Later growth follows the step table.
    if (m_secure && !m_data && m_size == 0)
        return reallocTo((unsigned)need, keepOld, keepOldCap);
    unsigned step = bulkStep(m_size);
    unsigned long long inc = n > step ? n : step;
    unsigned long long want = (unsigned long long)m_size + inc;
    if (want > kU32Max)
        want = kU32Max; // the need itself fits: take what the 32-bit size allows
    if (reallocTo((unsigned)want, keepOld, keepOldCap))
        return true;
    unsigned long long fallback = need + 400;
    if (fallback > kU32Max)
        fallback = need;
    if (want <= fallback)
        return false;
    return reallocTo((unsigned)fallback, keepOld, keepOldCap);
}

// ---------------------------------------------------------------------------------------------
// Size and capacity

void DataBuffer::clear()
{
    if (m_borrowed) {
        m_data = nullptr;
        m_capacity = 0;
        m_borrowed = false;
    }
    m_size = 0;
}

void DataBuffer::secureClear()
{
    if (m_data && m_size)
        secureZero(m_data, m_size);
    m_size = 0;
}

void DataBuffer::clearWithDeallocate()
{
    releaseOwned();
}

void DataBuffer::secureClearWithDeallocate()
{
    if (m_data && m_size)
        secureZero(m_data, m_size);
    releaseOwned();
}

void DataBuffer::clearBuffer()
{
    if (m_data && m_capacity)
        memset(m_data, 0, m_capacity);
}

unsigned DataBuffer::shorten(unsigned n)
{
    m_size = n >= m_size ? 0 : m_size - n;
    return m_size;
}

bool DataBuffer::resize(unsigned n)
{
    if (n <= m_size) {
        m_size = n;
        return true;
    }
    return appendCharN(0, n - m_size);
}

void DataBuffer::setDataSize_CAUTION(unsigned n)
{
    m_size = n <= m_capacity ? n : m_capacity;
}

bool DataBuffer::addToSize(unsigned n)
{
    if ((unsigned long long)m_size + n > m_capacity)
        return false;
    m_size += n;
    return true;
}

bool DataBuffer::ensureBuffer(unsigned n)
{
    if (n == 0)
        return true;
    if (!checkValidityDb())
        return false;
    if (n <= m_capacity && m_data)
        return true;
    return reallocTo(n);
}

unsigned char *DataBuffer::getAppendPtr(unsigned n)
{
    if (!checkValidityDb())
        return nullptr;
    if ((unsigned long long)m_size + n + 1 > kU32Max)
        return nullptr;
    if (!growBulk(n + 1, nullptr, nullptr))
        return nullptr;
    return m_data + m_size;
}

unsigned char *DataBuffer::getDataSafe4()
{
    if (m_data)
        return m_data;
    if (!checkValidityDb())
        return nullptr;
    unsigned char *p = allocBlock(4);
    if (!p)
        return nullptr;
    memset(p, 0, 4);
    m_data = p;
    m_capacity = 4;
    m_size = 0;
    m_borrowed = false;
    return p;
}

bool DataBuffer::reallocate(unsigned n)
{
    if (!checkValidityDb() || n == 0)
        return false;
    if (n < m_size) {
        // Would lose bytes in use: refused.
        Psdk::badObjectFound(nullptr);
        return false;
    }
    return reallocTo(n);
}

void DataBuffer::minimizeMemoryUsage()
{
    if (!checkValidityDb())
        return;
    if ((unsigned long long)m_capacity > (unsigned long long)m_size + 4)
        reallocTo(m_size + 4);
}

void DataBuffer::minimizeMemoryUsage2(unsigned n)
{
    if (!checkValidityDb())
        return;
    if ((unsigned long long)m_capacity > (unsigned long long)m_size + 4 && m_capacity - m_size > n)
        reallocTo(m_size + 4);
}

long long DataBuffer::memoryUsage() const
{
    return (long long)sizeof(DataBuffer) + heapUsage();
}

} // namespace velmora
