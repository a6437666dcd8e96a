// Object identifier conversions (see Oid.h).
#include "asn1/Oid.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/DataBuffer.h"

namespace velmora {

namespace {

// A non-negative integer of any size in limbs of base 10^9, least significant first: just
// enough arithmetic for arcs beyond 64 bits.
class DecimalNumber {
public:
    static const uint32_t kBase = 1000000000u;

    bool isZero() const
    {
        for (uint32_t l : m_limbs)
            if (l)
                return false;
        return true;
    }
    void mulAdd(uint32_t mul, uint32_t add)
    {
        uint64_t carry = add;
        for (uint32_t &l : m_limbs) {
            uint64_t v = (uint64_t)l * mul + carry;
            l = (uint32_t)(v % kBase);
            carry = v / kBase;
        }
        while (carry) {
            m_limbs.push_back((uint32_t)(carry % kBase));
            carry /= kBase;
        }
    }
    // Divides in place and returns the remainder.
    uint32_t divSmall(uint32_t d)
    {
        uint64_t rem = 0;
        for (size_t i = m_limbs.size(); i-- > 0;) {
            uint64_t v = rem * kBase + m_limbs[i];
            m_limbs[i] = (uint32_t)(v / d);
            rem = v % d;
        }
        while (!m_limbs.empty() && m_limbs.back() == 0)
            m_limbs.pop_back();
        return (uint32_t)rem;
    }
    void appendDecimal(StringBuffer &out) const
    {
        size_t n = m_limbs.size();
        while (n > 0 && m_limbs[n - 1] == 0)
            --n;
        if (n == 0) {
            out.appendChar('0');
            return;
        }
        char buf[16];
        for (size_t i = n; i-- > 0;) {
            uint32_t v = m_limbs[i];
            int k = 0;
            char tmp[10];
            do {
                tmp[k++] = (char)('0' + v % 10);
                v /= 10;
            } while (v);
            int w = 0;
            if (i != n - 1)
                for (int pad = k; pad < 9; ++pad)
                    buf[w++] = '0';
            while (k > 0)
                buf[w++] = tmp[--k];
            buf[w] = 0;
            out.append(buf);
        }
    }

    std::vector<uint32_t> m_limbs;
};

const unsigned kMaxSubIdOctets = 1024;

// One sub-identifier in base 128, most significant group first, bit 7 on all but the last.
bool appendBase128(uint64_t v, DataBuffer &out)
{
    unsigned char tmp[10];
    int k = 0;
    tmp[k++] = (unsigned char)(v & 0x7F);
    v >>= 7;
    while (v) {
        tmp[k++] = (unsigned char)(0x80 | (v & 0x7F));
        v >>= 7;
    }
    while (k > 0)
        if (!out.appendChar(tmp[--k]))
            return false;
    return true;
}
const unsigned kMaxArcDigits = 2000;

void appendUint64(uint64_t v, StringBuffer &out)
{
    char tmp[24];
    int k = 0;
    do {
        tmp[k++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    char buf[24];
    int w = 0;
    while (k > 0)
        buf[w++] = tmp[--k];
    buf[w] = 0;
    out.append(buf);
}

// One sub-identifier of octets [p, p+n) (the last has bit 7 clear) as decimal text; when
// `firstOfOid` is set it is split into the first two arcs.
bool appendSubIdText(const unsigned char *p, unsigned n, bool firstOfOid, StringBuffer &out)
{
    if (n <= 9) {
        uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = (v << 7) | (p[i] & 0x7F);
        if (firstOfOid) {
            if (v < 80) {
                appendUint64(v / 40, out);
                out.appendChar('.');
                appendUint64(v % 40, out);
            } else {
                out.append("2.");
                appendUint64(v - 80, out);
            }
        } else {
            appendUint64(v, out);
        }
        return true;
    }
    if (n > kMaxSubIdOctets)
        return false;
    DecimalNumber d;
    for (unsigned i = 0; i < n; ++i)
        d.mulAdd(128, p[i] & 0x7F);
    if (firstOfOid) {
        // Above 9 octets the value is far beyond 80: the first arc is 2.
        // Subtract 80 by adding kBase - 80 to the lowest limb with a borrow.
        size_t i = 0;
        uint32_t sub = 80;
        while (sub && i < d.m_limbs.size()) {
            if (d.m_limbs[i] >= sub) {
                d.m_limbs[i] -= sub;
                sub = 0;
            } else {
                d.m_limbs[i] = d.m_limbs[i] + DecimalNumber::kBase - sub;
                sub = 1;
            }
            ++i;
        }
        out.append("2.");
    }
    d.appendDecimal(out);
    return true;
}

// Writes v (digits [s, s+n)) as a base-128 sub-identifier; `add` is added first.
bool appendDecimalSubId(const char *s, unsigned n, unsigned add, DataBuffer &out)
{
    if (n <= 18) {
        uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i)
            v = v * 10 + (unsigned)(s[i] - '0');
        return appendBase128(v + add, out);
    }
    if (n > kMaxArcDigits)
        return false;
    DecimalNumber d;
    for (unsigned i = 0; i < n; ++i)
        d.mulAdd(10, (uint32_t)(s[i] - '0'));
    if (add)
        d.mulAdd(1, add);
    std::vector<unsigned char> groups;
    do {
        groups.push_back((unsigned char)d.divSmall(128));
    } while (!d.isZero());
    for (size_t i = groups.size(); i-- > 0;)
        if (!out.appendChar((unsigned char)(groups[i] | (i ? 0x80 : 0))))
            return false;
    return true;
}

// True when the decimal digits [s, s+n) are below `limit` (limit small).
bool decimalBelow(const char *s, unsigned n, unsigned limit)
{
    while (n > 1 && *s == '0') {
        ++s;
        --n;
    }
    if (n > 9)
        return false;
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i)
        v = v * 10 + (unsigned)(s[i] - '0');
    return v < limit;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

// ---------------------------------------------------------------- Oid

Oid::Oid() : m_count(0) { memset(m_arcs, 0, sizeof(m_arcs)); }

Oid::~Oid() {}

bool Oid::setByString(const char *text)
{
    if (!text)
        return false;
    m_count = 0;
    const char *p = text;
    unsigned arcs[kMaxArcs];
    unsigned n = 0;
    while (isDigit(*p)) {
        uint64_t v = 0;
        while (isDigit(*p)) {
            v = v * 10 + (unsigned)(*p - '0');
            if (v > 0xFFFFFFFFull)
                return false;
            ++p;
        }
        if (n == (unsigned)kMaxArcs)
            return false;
        arcs[n++] = (unsigned)v;
        if (*p != '.')
            break;
        ++p;
    }
    memcpy(m_arcs, arcs, n * sizeof(unsigned));
    m_count = n;
    return n > 0;
}

bool Oid::getString(StringBuffer &out) const
{
    for (unsigned i = 0; i < m_count; ++i) {
        if (i)
            out.appendChar('.');
        out.append(m_arcs[i]);
    }
    return true;
}

bool Oid::setByLongs(const unsigned *arcs, int n)
{
    if (!arcs || n <= 0 || n > kMaxArcs)
        return false;
    memcpy(m_arcs, arcs, (size_t)n * sizeof(unsigned));
    m_count = (unsigned)n;
    return true;
}

bool Oid::equals(const Oid &other) const
{
    return m_count == other.m_count && memcmp(m_arcs, other.m_arcs, m_count * sizeof(unsigned)) == 0;
}

// ---------------------------------------------------------------- OidCodec

unsigned *OidCodec::decodeArcs(const unsigned char *p, unsigned n, bool relative, unsigned &count,
                               bool &tooLarge)
{
    count = 0;
    tooLarge = false;
    if (!p || n == 0)
        return nullptr;
    unsigned ends = 0;
    for (unsigned i = 0; i < n; ++i)
        if (!(p[i] & 0x80))
            ++ends;
    if (ends == 0)
        return nullptr;
    unsigned total = relative ? ends : ends + 1;
    unsigned *arcs = new (std::nothrow) unsigned[total];
    if (!arcs)
        return nullptr;
    unsigned k = 0;
    uint64_t v = 0;
    bool first = !relative;
    for (unsigned i = 0; i < n && k < total; ++i) {
        v = (v << 7) | (p[i] & 0x7F);
        if (v > 0xFFFFFFFFull) {
            tooLarge = true;
            delete[] arcs;
            return nullptr;
        }
        if (p[i] & 0x80)
            continue;
        if (first) {
            first = false;
            if (v < 80) {
                arcs[k++] = (unsigned)(v / 40);
                arcs[k++] = (unsigned)(v % 40);
            } else {
                arcs[k++] = 2;
                arcs[k++] = (unsigned)(v - 80);
            }
        } else {
            arcs[k++] = (unsigned)v;
        }
        v = 0;
    }
    count = k;
    return arcs;
}

bool OidCodec::contentToDotted(const unsigned char *p, unsigned n, bool relative, StringBuffer &out)
{
    if (!p || n == 0)
        return false;
    StringBuffer text;
    unsigned start = 0;
    bool first = !relative;
    bool any = false;
    for (unsigned i = 0; i < n; ++i) {
        if (p[i] & 0x80)
            continue;
        if (any)
            text.appendChar('.');
        if (!appendSubIdText(p + start, i + 1 - start, first, text))
            return false;
        first = false;
        any = true;
        start = i + 1;
    }
    if (!any)
        return false;
    return out.append(text);
}

bool OidCodec::appendSubId(unsigned v, DataBuffer &out) { return appendBase128(v, out); }

bool OidCodec::arcsValid(const unsigned *arcs, unsigned count)
{
    if (!arcs || count < 2)
        return false;
    if (arcs[0] > 2)
        return false;
    if (arcs[0] < 2 && arcs[1] >= 40)
        return false;
    return true;
}

bool OidCodec::arcsToContent(const unsigned *arcs, unsigned count, DataBuffer &out)
{
    if (!arcsValid(arcs, count))
        return false;
    // The first sub-identifier can exceed 32 bits (2.4294967295): written from 64 bits.
    if (!appendBase128((uint64_t)arcs[0] * 40 + arcs[1], out))
        return false;
    for (unsigned i = 2; i < count; ++i)
        if (!appendSubId(arcs[i], out))
            return false;
    return true;
}

bool OidCodec::relativeArcsToContent(const unsigned *arcs, unsigned count, DataBuffer &out)
{
    if (!arcs || count == 0)
        return false;
    for (unsigned i = 0; i < count; ++i)
        if (!appendSubId(arcs[i], out))
            return false;
    return true;
}

unsigned OidCodec::significantBits(unsigned v)
{
    unsigned n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

bool OidCodec::dottedToContent(const char *text, unsigned maxLen, DataBuffer &out)
{
    if (!text)
        return false;
    const char *p = text;
    while (isSpace(*p))
        ++p;
    const char *end = p + strlen(p);
    while (end > p && isSpace(end[-1]))
        --end;

    const char *a = p;
    while (p < end && isDigit(*p))
        ++p;
    unsigned aLen = (unsigned)(p - a);
    if (p >= end || *p != '.')
        return false;
    ++p;
    const char *b = p;
    while (p < end && isDigit(*p))
        ++p;
    unsigned bLen = (unsigned)(p - b);

    // The first arc: 0, 1 or 2 (an empty arc reads as 0).
    unsigned first = 0;
    if (aLen) {
        if (!decimalBelow(a, aLen, 3))
            return false;
        for (unsigned i = 0; i < aLen; ++i)
            first = first * 10 + (unsigned)(a[i] - '0');
    }
    DataBuffer content;
    if (first < 2) {
        if (bLen && !decimalBelow(b, bLen, 40))
            return false;
        unsigned second = 0;
        for (unsigned i = 0; i < bLen; ++i)
            second = second * 10 + (unsigned)(b[i] - '0');
        if (!appendSubId(first * 40 + second, content))
            return false;
    } else if (bLen) {
        if (!appendDecimalSubId(b, bLen, 80, content))
            return false;
    } else if (!appendSubId(80, content)) {
        return false;
    }

    while (true) {
        while (p < end && isBlank(*p))
            ++p;
        if (p >= end)
            break;
        if (*p != '.')
            return false;
        ++p;
        const char *d = p;
        while (p < end && isDigit(*p))
            ++p;
        if (p == d)
            return false;
        if (!appendDecimalSubId(d, (unsigned)(p - d), 0, content))
            return false;
        if (content.getSize() > maxLen)
            return false;
    }
    if (content.getSize() > maxLen)
        return false;
    return out.append(content);
}

void OidCodec::description(const StringBuffer &dotted, StringBuffer &out)
{
    static const char *const kExact[][2] = {
        {"1.2.840.113549.1.7.1", "PKCS7 Data"},
        {"1.2.840.113549.1.7.2", "PKCS7 SignedData"},
        {"1.2.840.113549.1.7.3", "PKCS7 EnvelopedData"},
        {"1.2.840.113549.1.7.4", "PKCS7 SignedAndEnvelopedData"},
        {"1.2.840.113549.1.7.5", "PKCS7 DigestedData"},
        {"1.2.840.113549.1.7.6", "PKCS7 EncryptedData"},
    };
    static const char *const kBags[][2] = {
        {"1.2.840.113549.1.12.1.1", "PKCS12 KeyBag"},
        {"1.2.840.113549.1.12.1.2", "PKCS12 Pkcs8ShroudedKeyBag"},
        {"1.2.840.113549.1.12.1.3", "PKCS12 CertBag"},
        {"1.2.840.113549.1.12.1.4", "PKCS12 SecretBag"},
        {"1.2.840.113549.1.12.1.5", "PKCS12 CrlBag"},
        {"1.2.840.113549.1.12.1.6", "PKCS12 SafeContentsBag"},
    };
    for (const auto &e : kExact)
        if (dotted.equals(e[0])) {
            out.append(e[1]);
            return;
        }
    // A plain text prefix: every PKCS#9 attribute.
    if (dotted.beginsWith("1.2.840.113549.1.9")) {
        out.append("PKCS9 Signature Attribute");
        return;
    }
    for (const auto &e : kBags)
        if (dotted.equals(e[0])) {
            out.append(e[1]);
            return;
        }
}

} // namespace velmora
