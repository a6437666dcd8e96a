// VelmoraBignum: the length-prefixed word array and its wire forms.
#include "pubkey/VelmoraBignum.h"

#include <new>
#include <string.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/VelmoraMp.h"

namespace velmora {

VelmoraBignum::VelmoraBignum() : m_zeroWord(0), m_words(&m_zeroWord) {}

VelmoraBignum::~VelmoraBignum() { backToZero(); }

void VelmoraBignum::backToZero()
{
    if (m_words && !isZeroState()) {
        if (m_words[0] <= kMaxWords) DataBuffer::secureZero(m_words + 1, m_words[0] * 4u);
        delete[] m_words;
    }
    m_zeroWord = 0;
    m_words = &m_zeroWord;
}

void VelmoraBignum::bnSecureClear()
{
    if (m_words && !isZeroState() && m_words[0] <= kMaxWords) DataBuffer::secureZero(m_words + 1, m_words[0] * 4u);
}

bool VelmoraBignum::newZero(unsigned n)
{
    backToZero();
    if (n == 0 || n > 0xFFFFFFF0u) return false;
    unsigned *w = new (std::nothrow) unsigned[(size_t)n + 3];
    if (!w) return false;
    memset(w, 0, ((size_t)n + 3) * 4);
    w[0] = n;
    m_words = w;
    return true;
}

bool VelmoraBignum::copyFrom(const VelmoraBignum &src)
{
    if (&src == this) return true;
    backToZero();
    if (!src.m_words || src.isZeroState()) return true;
    const unsigned n = src.m_words[0];
    if (n > kMaxWords) return false;
    if (n == 0) return true;
    if (!newZero(n)) return false;
    memcpy(m_words + 1, src.m_words + 1, (size_t)n * 4);
    return true;
}

bool VelmoraBignum::createBitmask(const VelmoraBignum &src)
{
    if (!copyFrom(src)) return false;
    if (!m_words || isZeroState()) return true;
    unsigned top = m_words[0];
    while (top > 0 && m_words[top] == 0) --top;
    if (top == 0) return true;
    unsigned v = m_words[top];
    unsigned mask = 1;
    while (mask < v && mask != 0xFFFFFFFFu) mask = (mask << 1) | 1;
    m_words[top] = mask;
    for (unsigned i = 1; i < top; ++i) m_words[i] = 0xFFFFFFFFu;
    return true;
}

bool VelmoraBignum::bn_power_2(unsigned bit)
{
    if (!newZero(bit / 32 + 1)) return false;
    m_words[bit / 32 + 1] = 1u << (bit % 32);
    return true;
}

bool VelmoraBignum::set_bit(unsigned bit, unsigned value)
{
    if (!m_words || bit / 32 >= m_words[0]) return false;
    unsigned &w = m_words[bit / 32 + 1];
    if (value) w |= 1u << (bit % 32);
    else w &= ~(1u << (bit % 32));
    return true;
}

unsigned VelmoraBignum::bitcount() const
{
    if (!m_words) return 0;
    unsigned n = m_words[0];
    while (n > 0 && m_words[n] == 0) --n;
    if (n == 0) return 1;
    unsigned v = m_words[n];
    unsigned bits = 0;
    while (v) {
        ++bits;
        v >>= 1;
    }
    return (n - 1) * 32 + bits;
}

int VelmoraBignum::cmp(const VelmoraBignum &a, const VelmoraBignum &b)
{
    if (!a.m_words || !b.m_words) return 0;
    const unsigned na = a.m_words[0], nb = b.m_words[0];
    for (unsigned i = na > nb ? na : nb; i >= 1; --i) {
        const unsigned wa = i <= na ? a.m_words[i] : 0;
        const unsigned wb = i <= nb ? b.m_words[i] : 0;
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    return 0;
}

bool VelmoraBignum::rshift(VelmoraBignum &out, unsigned n) const
{
    const unsigned bits = bitcount();
    if (bits < n) return false;
    out.backToZero();
    if (bits == n) return false;
    const unsigned count = (bits - n + 31) / 32;
    if (!out.newZero(count)) return false;
    const unsigned srcCount = m_words[0];
    auto word = [&](unsigned idx) -> unsigned { return idx >= 1 && idx <= srcCount ? m_words[idx] : 0; };
    const unsigned shift = n % 32;
    for (unsigned j = 1; j <= count; ++j) {
        const unsigned w = n / 32 + j;
        if (shift == 0) out.m_words[j] = word(w);
        else out.m_words[j] = (word(w) >> shift) | (word(w + 1) << (32 - shift));
    }
    return true;
}

unsigned char VelmoraBignum::getBignumByte(unsigned i) const
{
    if (!m_words || i / 4 >= m_words[0]) return 0;
    return (unsigned char)(m_words[i / 4 + 1] >> (8 * (i % 4)));
}

bool VelmoraBignum::bignum_from_bytes(const unsigned char *data, unsigned n)
{
    backToZero();
    if (!data || n == 0 || n > 0xFFFFFFF0u) return false;
    if (!newZero((n + 3) / 4)) return false;
    for (unsigned j = 0; j < n; ++j) m_words[j / 4 + 1] |= (unsigned)data[n - 1 - j] << (8 * (j % 4));
    while (m_words[0] > 1 && m_words[m_words[0]] == 0) --m_words[0];
    return true;
}

bool VelmoraBignum::valueBytes(DataBuffer &out) const
{
    if (!m_words) return false;
    const unsigned n = (bitcount() + 7) / 8;
    unsigned char *p = out.getAppendPtr(n);
    if (!p) return false;
    for (unsigned i = 0; i < n; ++i) p[i] = getBignumByte(n - 1 - i);
    return out.addToSize(n);
}

bool VelmoraBignum::bignum_to_bytes(DataBuffer &out) const { return valueBytes(out); }

bool VelmoraBignum::bignum_to_hex(StringBuffer &out) const
{
    DataBuffer b;
    b.m_secure = true;
    if (!valueBytes(b)) return false;
    return b.toHexString(out);
}

bool VelmoraBignum::bignum_from_hex(const char *hex)
{
    if (!hex) return false;
    DataBuffer b;
    b.m_secure = true;
    if (!b.appendEncoded(hex, "hex") || b.getSize() == 0) return false;
    return bignum_from_bytes(b.getData2(), b.getSize());
}

bool VelmoraBignum::ssh1_write_bignum(DataBuffer &out, LogBase *log) const
{
    (void)log;
    if (!m_words) return false;
    const unsigned bits = bitcount();
    if (!out.appendChar2((unsigned char)(bits >> 8), (unsigned char)bits)) return false;
    return valueBytes(out);
}

bool VelmoraBignum::ssh1_read_bignum(const unsigned char *p, unsigned len)
{
    if (!p || len < 2) return false;
    const unsigned bits = (unsigned)p[0] * 256 + p[1];
    if (bits == 0) return false;
    const unsigned n = (bits + 7) / 8;
    if (len - 2 < n) return false;
    return bignum_from_bytes(p + 2, n);
}

bool VelmoraBignum::ssh2_mpint_fmt(DataBuffer &out) const
{
    if (!m_words) return false;
    DataBuffer b;
    b.m_secure = true;
    if (!valueBytes(b)) return false;
    const unsigned char *p = b.getData2();
    unsigned n = b.getSize();
    // Zero: no body at all.
    unsigned i = 0;
    while (i < n && p[i] == 0) ++i;
    if (i == n) return true;
    p += i;
    n -= i;
    if (p[0] & 0x80) {
        if (!out.appendChar(0)) return false;
    }
    return out.append(p, n);
}

bool VelmoraBignum::get160(const unsigned char **cursor, unsigned *remaining, VelmoraBignum &out)
{
    if (!cursor || !*cursor || !remaining) return false;
    const bool ok = out.bignum_from_bytes(*cursor, 20);
    *cursor += 20;
    *remaining -= 20;
    return ok;
}

bool VelmoraBignum::bignum_to_mpint(mp_int &out) const
{
    if (!m_words) return false;
    DataBuffer b;
    b.m_secure = true;
    if (!valueBytes(b)) return false;
    return VelmoraMp::mpint_from_bytes(out, b.getData2(), (int)b.getSize());
}

bool VelmoraBignum::bignum_from_mpint(const mp_int &m)
{
    DataBuffer b;
    b.m_secure = true;
    if (!VelmoraMp::mpint_to_db(m, b)) return false;
    if (b.getSize() == 0) {
        backToZero();
        return false;
    }
    return bignum_from_bytes(b.getData2(), b.getSize());
}

bool VelmoraBignum::bignum_from_uint32(unsigned v)
{
    mp_int m;
    VelmoraMp::mp_set_int(m, v);
    return bignum_from_mpint(m);
}

unsigned VelmoraBignum::bignum_to_uint32() const
{
    if (!m_words || m_words[0] == 0) return 0;
    return m_words[1];
}

void VelmoraBignum::logBignum(const char *name, LogBase &log) const
{
    LogContextExitor ctx(log, name ? name : "bignum");
    if (!m_words) {
        log.LogError("error: null bignum");
        return;
    }
    log.LogDataUint32("sz", m_words[0]);
    if (m_words[0] == 0 || m_words[0] > kMaxWords) return;
    log.LogDataHex("bignum", reinterpret_cast<const unsigned char *>(m_words + 1), m_words[0] * 4);
}

} // namespace velmora
