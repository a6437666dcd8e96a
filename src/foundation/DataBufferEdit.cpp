// DataBuffer editing: appending, inserting, removing, rearranging, replacing, searching and
// comparing bytes.
#include "foundation/DataBuffer.h"

#include "system/Psdk.h"

#include <cstring>
#include <string.h>

namespace velmora {

namespace {

const unsigned kU32Max = 0xFFFFFFFFu;

// Frees the block that a growth kept alive for the copy from a source inside it.
struct PendingFree {
    unsigned char *p = nullptr;
    unsigned cap = 0;
};

} // namespace

bool DataBuffer::checkAppend()
{
    return checkValidityDb();
}

// ---------------------------------------------------------------------------------------------
// Appending

bool DataBuffer::appendCharGrow(unsigned char b)
{
    if (!checkAppend())
        return false;
    if (!growSmall(1))
        return false;
    m_data[m_size++] = b;
    return true;
}

bool DataBuffer::appendChar2(unsigned char a, unsigned char b)
{
    if (!checkAppend())
        return false;
    if (!growSmall(2))
        return false;
    m_data[m_size] = a;
    m_data[m_size + 1] = b;
    m_size += 2;
    return true;
}

bool DataBuffer::appendCharN(unsigned char b, unsigned n)
{
    if (n == 0)
        return true;
    if (!checkAppend())
        return false;
    unsigned long long need = (unsigned long long)m_size + n;
    if (need > kU32Max)
        return false;
    if (need > m_capacity || !m_data) {
        unsigned long long want = need + 10000;
        if (want > kU32Max)
            want = need;
        if (!reallocTo((unsigned)want))
            return false;
    }
    memset(m_data + m_size, b, n);
    m_size += n;
    return true;
}

bool DataBuffer::append(const void *p, unsigned n)
{
    if (!p || n == 0)
        return true;
    if (!checkAppend())
        return false;
    if ((unsigned long long)m_size + n > kU32Max)
        return false;
    bool inside = pointsIntoBlock(p);
    PendingFree old;
    if (!growBulk(n, &old.p, &old.cap))
        return false;
    // When p lay inside the old block, that block is still alive here (old.p); without growth
    // the source may reach into the free space being written, hence memmove.
    if (inside && !old.p)
        memmove(m_data + m_size, p, n);
    else
        memcpy(m_data + m_size, p, n);
    m_size += n;
    if (old.p)
        freeBlock(old.p, old.cap, m_secure);
    return true;
}

bool DataBuffer::append(const DataBuffer &db)
{
    if (!db.checkValidityDb())
        return false;
    return append(db.m_data, db.m_size);
}

bool DataBuffer::appendRange(const DataBuffer &src, unsigned off, unsigned n)
{
    if (off >= src.m_size || !src.m_data)
        return false;
    unsigned avail = src.m_size - off;
    return append(src.m_data + off, n < avail ? n : avail);
}

bool DataBuffer::appendRange2(const DataBuffer &src, unsigned off, unsigned n)
{
    if (off >= src.m_size || !src.m_data || src.m_size - off < n)
        return false;
    return append(src.m_data + off, n);
}

bool DataBuffer::appendStr(const char *s)
{
    if (!s)
        return true;
    size_t n = strlen(s);
    if (n > kU32Max)
        return false;
    return append(s, (unsigned)n);
}

bool DataBuffer::appendSkipNulls(const unsigned char *p, unsigned n)
{
    if (!p || n == 0)
        return true;
    if (!checkAppend())
        return false;
    unsigned nonZero = 0;
    for (unsigned i = 0; i < n; ++i)
        if (p[i])
            ++nonZero;
    if (nonZero == 0)
        return true;
    PendingFree old;
    if (!growBulk(nonZero, &old.p, &old.cap))
        return false;
    unsigned char *dst = m_data + m_size;
    for (unsigned i = 0; i < n; ++i)
        if (p[i])
            *dst++ = p[i];
    m_size += nonZero;
    if (old.p)
        freeBlock(old.p, old.cap, m_secure);
    return true;
}

bool DataBuffer::appendReverse(const void *p, unsigned n, bool reverse)
{
    if (!reverse)
        return append(p, n);
    if (!p || n == 0)
        return true;
    if (!checkAppend())
        return false;
    if (pointsIntoBlock(p)) {
        DataBuffer tmp;
        tmp.m_secure = m_secure;
        if (!tmp.append(p, n))
            return false;
        return appendReverse(tmp.m_data, n, true);
    }
    if (!growBulk(n, nullptr, nullptr))
        return false;
    const unsigned char *src = static_cast<const unsigned char *>(p);
    unsigned char *dst = m_data + m_size;
    for (unsigned i = 0; i < n; ++i)
        dst[i] = src[n - 1 - i];
    m_size += n;
    return true;
}

bool DataBuffer::appendNullTerminatedUtf16_xe(const unsigned char *p)
{
    static const unsigned char zeros[2] = {0, 0};
    if (!p)
        return append(zeros, 2);
    unsigned n = 0;
    while (p[n] != 0 || p[n + 1] != 0) {
        n += 2;
        if (n > kU32Max - 4)
            return false;
    }
    return append(p, n + 2);
}

bool DataBuffer::appendNullTerminatedUtf32_xe(const unsigned char *p)
{
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    if (!p)
        return append(zeros, 4);
    unsigned n = 0;
    while (p[n] != 0 || p[n + 1] != 0 || p[n + 2] != 0 || p[n + 3] != 0) {
        n += 4;
        if (n > kU32Max - 8)
            return false;
    }
    return append(p, n + 4);
}

bool DataBuffer::prepend(const void *p, unsigned n)
{
    if (!p || n == 0)
        return true;
    if (!checkAppend())
        return false;
    unsigned long long need = (unsigned long long)m_size + n;
    if (need > kU32Max)
        return false;
    if (pointsIntoBlock(p)) {
        // The move below would shift the source: copy it out first.
        DataBuffer tmp;
        tmp.m_secure = m_secure;
        if (!tmp.append(p, n))
            return false;
        return prepend(tmp.m_data, n);
    }
    if (!ensureBuffer((unsigned)need))
        return false;
    if (m_size)
        memmove(m_data + n, m_data, m_size);
    memcpy(m_data, p, n);
    m_size += n;
    return true;
}

bool DataBuffer::insertAt(unsigned i, const void *p, unsigned n)
{
    if (i == 0)
        return prepend(p, n);
    if (i >= m_size)
        return append(p, n);
    if (!p || n == 0)
        return true;
    if (!checkAppend())
        return false;
    if ((unsigned long long)m_size + n > kU32Max)
        return false;
    if (pointsIntoBlock(p)) {
        DataBuffer tmp;
        tmp.m_secure = m_secure;
        if (!tmp.append(p, n))
            return false;
        return insertAt(i, tmp.m_data, n);
    }
    if (!growBulk(n, nullptr, nullptr))
        return false;
    memmove(m_data + i + n, m_data + i, m_size - i);
    memcpy(m_data + i, p, n);
    m_size += n;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Removing and rearranging

void DataBuffer::removeHead(unsigned n)
{
    if (n == 0 || !checkValidityDb())
        return;
    if (n >= m_size) {
        clear();
        return;
    }
    memmove(m_data, m_data + n, m_size - n);
    m_size -= n;
}

bool DataBuffer::removeChunk(int start, int n)
{
    if (start < 0)
        return false;
    if (n <= 0)
        return true;
    if (!checkValidityDb())
        return false;
    unsigned s = (unsigned)start;
    unsigned cnt = (unsigned)n;
    if (s >= m_size)
        return true;
    if ((unsigned long long)s + cnt >= m_size) {
        m_size = s;
        return true;
    }
    memmove(m_data + s, m_data + s + cnt, m_size - s - cnt);
    m_size -= cnt;
    return true;
}

void DataBuffer::slideTailToFront(unsigned n)
{
    if (!checkValidityDb() || n >= m_size)
        return;
    if (n)
        memmove(m_data, m_data + (m_size - n), n);
    m_size = n;
}

void DataBuffer::reverseBytes()
{
    if (!checkValidityDb() || m_size < 2)
        return;
    for (unsigned i = 0, j = m_size - 1; i < j; ++i, --j) {
        unsigned char t = m_data[i];
        m_data[i] = m_data[j];
        m_data[j] = t;
    }
}

void DataBuffer::byteSwap21()
{
    if (!checkValidityDb() || !m_data)
        return;
    for (unsigned i = 0; i + 1 < m_size; i += 2) {
        unsigned char t = m_data[i];
        m_data[i] = m_data[i + 1];
        m_data[i + 1] = t;
    }
}

void DataBuffer::byteSwap4321()
{
    if (!checkValidityDb() || !m_data)
        return;
    unsigned i = 0;
    for (; i + 3 < m_size; i += 4) {
        unsigned char a = m_data[i], b = m_data[i + 1];
        m_data[i] = m_data[i + 3];
        m_data[i + 1] = m_data[i + 2];
        m_data[i + 2] = b;
        m_data[i + 3] = a;
    }
    unsigned rest = m_size - i;
    if (rest == 2 || rest == 3) {
        // Two bytes: swapped; three bytes: first and third exchanged.
        unsigned last = i + rest - 1;
        unsigned char t = m_data[i];
        m_data[i] = m_data[last];
        m_data[last] = t;
    }
}

bool DataBuffer::exclusiveOr(const DataBuffer &a, const DataBuffer &b)
{
    if (!checkValidityDb() || a.m_size != b.m_size)
        return false;
    unsigned n = a.m_size;
    if (n == 0) {
        clear();
        return true;
    }
    if (this == &a || this == &b) {
        // Same size, so the own block is already large enough: combine in place.
        for (unsigned i = 0; i < n; ++i)
            m_data[i] = (unsigned char)(a.m_data[i] ^ b.m_data[i]);
        return true;
    }
    unsigned char *p = allocBlock(n);
    if (!p)
        return false;
    for (unsigned i = 0; i < n; ++i)
        p[i] = (unsigned char)(a.m_data[i] ^ b.m_data[i]);
    releaseOwned();
    m_data = p;
    m_size = n;
    m_capacity = n;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Replacing

void DataBuffer::replaceChar(char from, char to)
{
    if (!checkValidityDb() || !m_data)
        return;
    unsigned char f = (unsigned char)from, t = (unsigned char)to;
    for (unsigned i = 0; i < m_size; ++i)
        if (m_data[i] == f)
            m_data[i] = t;
}

unsigned DataBuffer::replaceAllOccurances(const unsigned char *pat, unsigned patLen,
                                          const unsigned char *rep, unsigned repLen)
{
    if (!checkValidityDb() || !pat || patLen == 0 || !m_data || m_size < patLen)
        return 0;
    if (!rep)
        repLen = 0;
    const unsigned char *first = findBytes2(m_data, m_size, pat, patLen);
    if (!first)
        return 0;

    DataBuffer out;
    out.m_secure = m_secure;
    if (!out.ensureBuffer(m_size))
        return 0;
    unsigned count = 0;
    unsigned pos = 0;
    while (pos < m_size) {
        const unsigned char *hit = findBytes2(m_data + pos, m_size - pos, pat, patLen);
        if (!hit) {
            if (!out.append(m_data + pos, m_size - pos))
                return 0;
            break;
        }
        unsigned at = (unsigned)(hit - m_data);
        if (at > pos && !out.append(m_data + pos, at - pos))
            return 0;
        if (repLen && !out.append(rep, repLen))
            return 0;
        ++count;
        pos = at + patLen;
    }
    // pat and rep may point into the old block: it is released only now.
    releaseOwned();
    m_data = out.m_data;
    m_size = out.m_size;
    m_capacity = out.m_capacity;
    m_borrowed = false;
    out.dropData();
    return count;
}

// ---------------------------------------------------------------------------------------------
// Searching and comparing

bool DataBuffer::equals(const DataBuffer &other) const
{
    if (m_size != other.m_size)
        return false;
    if (m_size == 0)
        return true;
    return memcmp(m_data, other.m_data, m_size) == 0;
}

bool DataBuffer::equals2(const unsigned char *p, unsigned n) const
{
    if (n == 0)
        return m_size == 0;
    if (!p || m_size != n)
        return false;
    return memcmp(m_data, p, n) == 0;
}

const unsigned char *DataBuffer::findByte(unsigned char b) const
{
    if (!m_data || m_size == 0)
        return nullptr;
    return static_cast<const unsigned char *>(memchr(m_data, b, m_size));
}

const unsigned char *DataBuffer::findBytes2(const unsigned char *data, unsigned len,
                                            const unsigned char *pat, unsigned n)
{
    if (!data)
        return nullptr;
    if (n == 0)
        return data;
    if (!pat || n > len)
        return nullptr;
    return static_cast<const unsigned char *>(memmem(data, len, pat, n));
}

const unsigned char *DataBuffer::findBytes(const unsigned char *pat, int n) const
{
    if (!checkValidityDb() || n < 0)
        return nullptr;
    return findBytes2(m_data, m_size, pat, (unsigned)n);
}

unsigned DataBuffer::findBytesIdx(const unsigned char *pat, int n, bool &found) const
{
    found = false;
    const unsigned char *hit = findBytes(pat, n);
    if (!hit)
        return 0;
    found = true;
    return (unsigned)(hit - m_data);
}

bool DataBuffer::beginsWith(const unsigned char *p, int n) const
{
    if (n < 0)
        return false;
    if (n == 0)
        return m_data != nullptr;
    if (!p || !m_data || (unsigned)n > m_size)
        return false;
    return memcmp(m_data, p, (unsigned)n) == 0;
}

bool DataBuffer::endsWithStr(const char *s) const
{
    if (!s)
        return false;
    size_t n = strlen(s);
    if (n == 0)
        return true;
    if (!m_data || n > m_size)
        return false;
    return memcmp(m_data + (m_size - n), s, n) == 0;
}

bool DataBuffer::containsSubstring2(const char *s, unsigned start, unsigned window,
                                    unsigned &idx) const
{
    idx = 0;
    if (!checkValidityDb() || !s || !m_data || start >= m_size)
        return false;
    unsigned end = m_size;
    if (window != 0 && (unsigned long long)start + window < m_size)
        end = start + window;
    size_t n = strlen(s);
    const unsigned char *hit = findBytes2(m_data + start, end - start,
                                          reinterpret_cast<const unsigned char *>(s),
                                          n > kU32Max ? kU32Max : (unsigned)n);
    if (!hit)
        return false;
    idx = (unsigned)(hit - m_data);
    return true;
}

bool DataBuffer::containsSubstring(const char *s, unsigned window) const
{
    unsigned idx = 0;
    return containsSubstring2(s, 0, window, idx);
}

unsigned DataBuffer::calcSegmentSize(unsigned off, unsigned n) const
{
    if (off >= m_size)
        return 0;
    if (n > 0 && (unsigned long long)off + n <= m_size)
        return n;
    return m_size - off;
}

} // namespace velmora
