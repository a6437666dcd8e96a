#include "api/StringCountSet.h"

#include <cstring>
#include <new>

#include "foundation/StringBuffer.h"
#include "foundation/StringSeen.h"

namespace velmora {

namespace {

const unsigned char *sbBytes(const StringBuffer &s) { return (const unsigned char *)s.getString(); }

} // namespace

StringCountSet::StringCountSet() : m_numBuckets(0), m_buckets(nullptr), m_numDistinct(0) {}

StringCountSet::~StringCountSet()
{
    for (unsigned i = 0; i < m_numBuckets; ++i) {
        Node *n = m_buckets[i];
        while (n) {
            Node *next = n->next;
            delete[] n->bytes;
            delete n;
            n = next;
        }
    }
    delete[] m_buckets;
}

StringCountSet *StringCountSet::createNewObject(unsigned buckets)
{
    if (buckets < kMinBuckets)
        buckets = kMinBuckets;
    StringCountSet *s = new (std::nothrow) StringCountSet();
    if (!s)
        return nullptr;
    s->m_buckets = new (std::nothrow) Node *[buckets]();
    if (!s->m_buckets) {
        delete s;
        return nullptr;
    }
    s->m_numBuckets = buckets;
    return s;
}

StringCountSet::Node *StringCountSet::find(uint64_t fp, const unsigned char *p, unsigned n) const
{
    if (!m_numBuckets)
        return nullptr;
    for (Node *x = m_buckets[(uint32_t)fp % m_numBuckets]; x; x = x->next) {
        if (x->fp == fp && x->len == n && (n == 0 || memcmp(x->bytes, p, n) == 0))
            return x;
    }
    return nullptr;
}

bool StringCountSet::add(const unsigned char *p, unsigned n)
{
    if (!m_numBuckets || (!p && n))
        return false;
    uint64_t fp = StringSeen::fingerprint(p, n);
    if (Node *x = find(fp, p, n)) {
        x->count++;
        return true;
    }
    Node *x = new (std::nothrow) Node;
    if (!x)
        return false;
    x->fp = fp;
    x->count = 1;
    x->len = n;
    x->bytes = nullptr;
    if (n) {
        x->bytes = new (std::nothrow) unsigned char[n];
        if (!x->bytes) {
            delete x;
            return false;
        }
        memcpy(x->bytes, p, n);
    }
    Node **head = &m_buckets[(uint32_t)fp % m_numBuckets];
    x->next = *head;
    *head = x;
    m_numDistinct++;
    if (m_numDistinct > 2 * m_numBuckets)
        grow();
    return true;
}

void StringCountSet::grow()
{
    unsigned long long want = 2ull * m_numBuckets + 1;
    if (want > 0x3FFFFFFFull)
        return;
    unsigned nb = (unsigned)want;
    Node **b = new (std::nothrow) Node *[nb]();
    if (!b)
        return;
    for (unsigned i = 0; i < m_numBuckets; ++i) {
        Node *x = m_buckets[i];
        while (x) {
            Node *next = x->next;
            Node **head = &b[(uint32_t)x->fp % nb];
            x->next = *head;
            *head = x;
            x = next;
        }
    }
    delete[] m_buckets;
    m_buckets = b;
    m_numBuckets = nb;
}

bool StringCountSet::contains(const unsigned char *p, unsigned n) const
{
    if (!p && n)
        return false;
    return find(StringSeen::fingerprint(p, n), p, n) != nullptr;
}

unsigned StringCountSet::countOf(const unsigned char *p, unsigned n) const
{
    if (!p && n)
        return 0;
    Node *x = find(StringSeen::fingerprint(p, n), p, n);
    return x ? x->count : 0;
}

void StringCountSet::erase(uint64_t fp, const unsigned char *p, unsigned n)
{
    if (!m_numBuckets)
        return;
    for (Node **link = &m_buckets[(uint32_t)fp % m_numBuckets]; *link; link = &(*link)->next) {
        Node *x = *link;
        if (x->fp == fp && x->len == n && (n == 0 || memcmp(x->bytes, p, n) == 0)) {
            *link = x->next;
            delete[] x->bytes;
            delete x;
            m_numDistinct--;
            return;
        }
    }
}

void StringCountSet::removeOne(const unsigned char *p, unsigned n)
{
    if (!p && n)
        return;
    uint64_t fp = StringSeen::fingerprint(p, n);
    Node *x = find(fp, p, n);
    if (!x)
        return;
    if (x->count > 1)
        x->count--;
    else
        erase(fp, p, n);
}

void StringCountSet::removeAll(const unsigned char *p, unsigned n)
{
    if (!p && n)
        return;
    erase(StringSeen::fingerprint(p, n), p, n);
}

bool StringCountSet::addSb(const StringBuffer &s) { return add(sbBytes(s), s.getSize()); }
bool StringCountSet::containsSb(const StringBuffer &s) const { return contains(sbBytes(s), s.getSize()); }
bool StringCountSet::containsStr(const char *s) const
{
    return contains((const unsigned char *)(s ? s : ""), s ? (unsigned)strlen(s) : 0);
}
void StringCountSet::removeOneSb(const StringBuffer &s) { removeOne(sbBytes(s), s.getSize()); }

long long StringCountSet::heapUsage() const
{
    long long n = (long long)m_numBuckets * (long long)sizeof(Node *);
    for (unsigned i = 0; i < m_numBuckets; ++i)
        for (Node *x = m_buckets[i]; x; x = x->next)
            n += (long long)sizeof(Node) + x->len;
    return n;
}

} // namespace velmora
