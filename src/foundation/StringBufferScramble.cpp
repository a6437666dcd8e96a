// StringBuffer: protecting ISO-2022 escape runs by numbered placeholders, the reversible
// keyless scrambler and its base64 wrapping, and the memory-usage diagnostic.
//
// The scrambler is a byte permutation seeded only by the text's own byte sum and length
// (both unchanged by the permutation), so unscramble can rebuild the same permutation from
// the scrambled text. It hides literal texts from casual inspection; it is not encryption.
#include "foundation/StringBuffer.h"

#include <cstring>
#include <new>

#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/FoundationCrypto.h"
#include "foundation/LogBase.h"
#include "foundation/SbTextUtil.h"

namespace velmora {

// ---------------------------------------------------------------------------------------
// ISO-2022 runs

bool StringBuffer::iso2022Replace(ExtPtrArraySb &runs)
{
    const char *s = m_str;
    unsigned len = (unsigned)strnlen(m_str, m_length);
    if (!memchr(s, 0x1B, len)) return true;
    StringBuffer out;
    out.setSecureBuf(m_secure);
    unsigned i = 0;
    int number = runs.getSize();
    bool ok = true;
    while (i < len) {
        const char *esc = (const char *)memchr(s + i, 0x1B, len - i);
        if (!esc) break;
        unsigned at = (unsigned)(esc - s);
        // The run ends with the next ESC ( B (letter case ignored).
        long end = sbtext::findNoCase(s + at, len - at, "\x1b(B", 3);
        if (end < 0) break;
        unsigned runEnd = at + (unsigned)end + 3;
        StringBuffer *run = StringBuffer::createNewSB();
        if (!run) return false;
        run->setSecureBuf(m_secure);
        if (!run->appendRaw(s + at, runEnd - at) || !runs.appendSb(run)) {
            delete run;
            return false;
        }
        number++;
        char ph[32];
        snprintf(ph, sizeof(ph), "VM_ISO2022_%d", number);
        ok = out.appendRaw(s + i, at - i) && out.append(ph) && ok;
        i = runEnd;
    }
    if (i == 0) return true;
    ok = out.appendRaw(s + i, m_length - i) && ok;
    if (!ok) return false;
    takeSb(out);
    return true;
}

// ---------------------------------------------------------------------------------------
// Scrambler

namespace {

// The swap table of a text of n >= 2 bytes with the given byte sum; null when it cannot be
// allocated. Caller frees with delete[].
uint32_t *scrambleTable(const unsigned char *s, unsigned n)
{
    uint32_t *p = new (std::nothrow) uint32_t[n];
    if (!p) return nullptr;
    uint64_t sum = 0;
    for (unsigned i = 0; i < n; i++) {
        p[i] = i;
        sum += s[i];
    }
    uint64_t seed = sum * (uint64_t)n;
    unsigned char le[8];
    for (int k = 0; k < 8; k++) le[k] = (unsigned char)(seed >> (8 * k));
    unsigned char d[16];
    FoundationCrypto::md5(le, 8, d);
    uint64_t a = 0;
    unsigned k = 0;
    for (unsigned i = 0; i < n; i++) {
        uint32_t b = p[i];
        a = (a + d[k] + b) % n;
        p[i] = p[a];
        p[a] = b;
        k = (k + 1) & 15;
    }
    return p;
}

} // namespace

void StringBuffer::scramble()
{
    unsigned n = m_length;
    if (n < 2) return;
    unsigned char *s = (unsigned char *)m_str;
    uint32_t *p = scrambleTable(s, n);
    if (!p) return;
    for (unsigned i = 0; i < n; i++) {
        unsigned char t = s[i];
        s[i] = s[p[i]];
        s[p[i]] = t;
    }
    delete[] p;
}

void StringBuffer::unscramble()
{
    unsigned n = m_length;
    if (n < 2) return;
    unsigned char *s = (unsigned char *)m_str;
    uint32_t *p = scrambleTable(s, n);
    if (!p) return;
    for (unsigned i = n; i-- > 0;) {
        unsigned char t = s[i];
        s[i] = s[p[i]];
        s[p[i]] = t;
    }
    delete[] p;
}

bool StringBuffer::obfus()
{
    StringBuffer b64;
    b64.setSecureBuf(m_secure);
    if (!ContentCoding::encodeBase64_noCrLf(m_str, m_length, b64)) return false;
    b64.scramble();
    takeSb(b64);
    return true;
}

bool StringBuffer::unobfus()
{
    StringBuffer t;
    t.setSecureBuf(m_secure);
    if (!t.append(*this) && m_length) return false;
    t.unscramble();
    DataBuffer plain;
    plain.setSecure(m_secure);
    if (!ContentCoding::decodeBase64ToDb(t.getString(), t.getSize(), plain)) return false;
    StringBuffer out;
    out.setSecureBuf(m_secure);
    if (plain.getSize() && !out.appendRaw((const char *)plain.getData2(), plain.getSize())) return false;
    takeSb(out);
    return true;
}

bool StringBuffer::appendObfus(const char *s)
{
    if (!s || !*s) return true;
    StringBuffer plain(s);
    if (!plain.unobfus()) return false;
    return appendRaw(plain.getString(), plain.getSize());
}

bool StringBuffer::containsObfuscated(const char *s) const
{
    if (!s) return false;
    StringBuffer plain(s);
    if (!plain.unobfus() || plain.getSize() == 0) return false;
    return strstr(m_str, plain.getString()) != nullptr;
}

// ---------------------------------------------------------------------------------------
// Diagnostics

void StringBuffer::logSbMemUsage(LogBase &log) const
{
    LogContextExitor ctx(log, "sbMemUsage");
    log.LogDataLong("bufSize", m_heap ? (long)m_capacity : 0);
    log.LogDataLong("dataSize", (long)m_length);
    log.LogData("str", m_str);
}

} // namespace velmora
