// StringSeen: fingerprint-bucketed set of strings with byte-wise match confirmation.
#include "foundation/StringSeen.h"

#include "foundation/StringBuffer.h"

#include <cstring>
#include <new>

namespace velmora {

// Remembers which byte strings have been added, using a fixed number of buckets chosen at
// creation. Each operation computes a 64-bit fingerprint, takes its low 32 bits modulo the bucket
// count, and lets find confirm a match by fingerprint, length and bytes. Entries own private
// copies of their bytes, so callers may free or change their strings afterwards. The public
// methods reduce their argument to a pointer and length through bytesOf and pass it to add, seen
// or remove.
StringSeen::StringSeen() : m_numBuckets(0), m_buckets(nullptr) {}

StringSeen::~StringSeen()
{
    for (unsigned i = 0; i < m_numBuckets; ++i) {
        Bucket &b = m_buckets[i];
        for (unsigned j = 0; j < b.count; ++j)
            delete[] b.items[j].bytes;
        delete[] b.items;
    }
    delete[] m_buckets;
    m_buckets = nullptr;
    m_numBuckets = 0;
}

StringSeen *StringSeen::createNewObject(int buckets)
{
    if (buckets < 0)
        return nullptr;
    StringSeen *s = new (std::nothrow) StringSeen();
    if (!s)
        return nullptr;
    // Zero buckets gives a valid object that stores nothing: add and seen return false and remove
    // does nothing.
    if (buckets > 0) {
        s->m_buckets = new (std::nothrow) Bucket[(size_t)buckets]();
        if (!s->m_buckets) {
            delete s;
            return nullptr;
        }
        // Set only after the allocation succeeded, so the destructor never walks a null bucket
        // array.
        s->m_numBuckets = (unsigned)buckets;
    }
    return s;
}

// The low half hashes forward up to the first zero byte; the high half hashes backward over at
// most the first 256 bytes, zeros included. "ab" gives 5863208 low and 5863240 high. Long strings
// that differ late, or after a zero byte, can share a half, which is why find compares the bytes
// too.
uint64_t StringSeen::fingerprint(const unsigned char *p, unsigned n)
{
    uint32_t h1 = 5381, h2 = 5381;
    if (p) {
        for (unsigned i = 0; i < n && p[i]; ++i)
            h1 = h1 * 33u + (uint32_t)(int32_t)(signed char)p[i];
        unsigned m = n < 256 ? n : 256;
        for (unsigned i = m; i > 0; --i)
            h2 = h2 * 33u + (uint32_t)(int32_t)(signed char)p[i - 1];
    }
    return ((uint64_t)h2 << 32) | h1;
}

int StringSeen::find(const Bucket &b, uint64_t fp, const unsigned char *p, unsigned n) const
{
    for (unsigned j = 0; j < b.count; ++j) {
        const Entry &e = b.items[j];
        // An empty string is stored with null bytes, so n == 0 must skip memcmp.
        if (e.fp == fp && e.len == n && (n == 0 || memcmp(e.bytes, p, n) == 0))
            return (int)j;
    }
    return -1;
}

// True means newly stored. False covers a duplicate, a set without buckets and exhausted memory
// alike.
bool StringSeen::add(const unsigned char *p, unsigned n)
{
    if (m_numBuckets == 0)
        return false;
    uint64_t fp = fingerprint(p, n);
    Bucket &b = m_buckets[(uint32_t)fp % m_numBuckets];
    if (find(b, fp, p, n) >= 0)
        return false;
    unsigned char *copy = nullptr;
    if (n) {
        copy = new (std::nothrow) unsigned char[n];
        if (!copy)
            return false;
        memcpy(copy, p, n);
    }
    // The array is replaced by one exactly one entry larger. The bucket stays untouched until both
    // allocations have succeeded, so a failure loses no entries.
    Entry *items = new (std::nothrow) Entry[b.count + 1];
    if (!items) {
        delete[] copy;
        return false;
    }
    // The newest entry goes first, the older ones follow in their order.
    items[0].fp = fp;
    items[0].len = n;
    items[0].bytes = copy;
    // Copies the byte pointers, not the bytes, so below only the old array is freed.
    for (unsigned j = 0; j < b.count; ++j)
        items[j + 1] = b.items[j];
    delete[] b.items;
    b.items = items;
    ++b.count;
    return true;
}

bool StringSeen::seen(const unsigned char *p, unsigned n) const
{
    if (m_numBuckets == 0)
        return false;
    uint64_t fp = fingerprint(p, n);
    const Bucket &b = m_buckets[(uint32_t)fp % m_numBuckets];
    return find(b, fp, p, n) >= 0;
}

void StringSeen::remove(const unsigned char *p, unsigned n)
{
    if (m_numBuckets == 0)
        return;
    uint64_t fp = fingerprint(p, n);
    Bucket &b = m_buckets[(uint32_t)fp % m_numBuckets];
    int j = find(b, fp, p, n);
    if (j < 0)
        return;
    delete[] b.items[j].bytes;
    for (unsigned k = (unsigned)j; k + 1 < b.count; ++k)
        b.items[k] = b.items[k + 1];
    // The array is not shrunk; the slot past the new count holds a stale pointer that must not be
    // freed. The next add copies just count entries.
    --b.count;
    if (b.count == 0) {
        delete[] b.items;
        b.items = nullptr;
    }
}

namespace {

// Null gives the same result as "". The length ends at the first zero byte, whereas the
// StringBuffer overload takes getSize.
const unsigned char *bytesOf(const char *s, unsigned &n)
{
    n = s ? (unsigned)strlen(s) : 0;
    return reinterpret_cast<const unsigned char *>(s ? s : "");
}

const unsigned char *bytesOf(const StringBuffer &s, unsigned &n)
{
    n = s.getSize();
    return reinterpret_cast<const unsigned char *>(s.getString());
}

} // namespace

bool StringSeen::addSeen(const StringBuffer &s)
{
    unsigned n;
    const unsigned char *p = bytesOf(s, n);
    return add(p, n);
}

bool StringSeen::addSeenStr(const char *s)
{
    unsigned n;
    const unsigned char *p = bytesOf(s, n);
    return add(p, n);
}

bool StringSeen::alreadySeen(const StringBuffer &s) const
{
    unsigned n;
    const unsigned char *p = bytesOf(s, n);
    return seen(p, n);
}

bool StringSeen::alreadySeenStr(const char *s) const
{
    unsigned n;
    const unsigned char *p = bytesOf(s, n);
    return seen(p, n);
}

void StringSeen::removeSeen(const StringBuffer &s)
{
    unsigned n;
    const unsigned char *p = bytesOf(s, n);
    remove(p, n);
}

void StringSeen::removeSeenStr(const char *s)
{
    unsigned n;
    const unsigned char *p = bytesOf(s, n);
    remove(p, n);
}

// Adds up buckets, live entries and copied bytes, without the object itself or spare slots left by
// remove.
long long StringSeen::heapUsage() const
{
    long long total = (long long)m_numBuckets * (long long)sizeof(Bucket);
    for (unsigned i = 0; i < m_numBuckets; ++i) {
        const Bucket &b = m_buckets[i];
        total += (long long)b.count * (long long)sizeof(Entry);
        for (unsigned j = 0; j < b.count; ++j)
            total += b.items[j].len;
    }
    return total;
}

} // namespace velmora
