#include "api/DigestText.h"

#include <cstring>

#include "crypto/Hash.h"
#include "encoding/Base64.h"
#include "foundation/DataBuffer.h"

namespace velmora {

namespace {

// 0 when the name is not one of the quick spellings, 1 upper-case hex, 2 lower-case hex,
// 3 base64 (the forms encodeDB2 gives those names).
int quickEncoding(const char *name)
{
    switch (name[0]) {
    case 'h':
        if (strcmp(name, "hex") == 0) return 1;
        if (strcmp(name, "hexlower") == 0) return 2;
        return 0;
    case 'H':
        return strcmp(name, "HEX") == 0 || strcmp(name, "Hex") == 0 ? 1 : 0;
    case 'b':
        return strcmp(name, "base64") == 0 ? 3 : 0;
    case 'B':
        return strcmp(name, "BASE64") == 0 || strcmp(name, "Base64") == 0 ? 3 : 0;
    default:
        return 0;
    }
}

// Both digits of every byte value, in the two cases: one two-byte copy per digest byte
// instead of two table reads and two single stores (the compiler cannot keep the digit
// table in registers across byte stores that may alias it).
struct HexPairs {
    char upper[256][2];
    char lower[256][2];
    constexpr HexPairs() : upper(), lower()
    {
        for (int i = 0; i < 256; ++i) {
            upper[i][0] = "0123456789ABCDEF"[i >> 4];
            upper[i][1] = "0123456789ABCDEF"[i & 15];
            lower[i][0] = "0123456789abcdef"[i >> 4];
            lower[i][1] = "0123456789abcdef"[i & 15];
        }
    }
};
constexpr HexPairs kHexPairs;

unsigned writeHex(const unsigned char *p, unsigned n, bool lower, char *out)
{
    const char(*pairs)[2] = lower ? kHexPairs.lower : kHexPairs.upper;
    for (unsigned i = 0; i < n; ++i)
        memcpy(out + 2 * i, pairs[p[i]], 2);
    return 2 * n;
}

} // namespace

DigestText::~DigestText()
{
    if (m_secure)
        DataBuffer::secureZero(m_text, sizeof m_text);
}

bool DigestText::compute(const char *hashName, const char *encoding, const unsigned char *p, unsigned n)
{
    if (m_secure)
        DataBuffer::secureZero(m_text, sizeof m_text);
    m_len = 0;
    m_quick = false;
    m_other.clear();
    if (!encoding)
        return false;
    const int id = _vmHash::hashId(hashName);
    if (id == 0 || !_vmHash::isSupported(id))
        return false;
    // The raw form writes outputLen bytes (20 for the 12-byte SHA1_96); hashLen are the result.
    unsigned char digest[64];
    if (!_vmHash::doHash(p, n, id, digest))
        return false;
    const unsigned len = _vmHash::hashLen(id);
    bool ok = true;
    const int quick = quickEncoding(encoding);
    if (quick == 1 || quick == 2) {
        m_len = writeHex(digest, len, quick == 2, m_text);
        m_quick = true;
    } else if (quick == 3) {
        m_len = (unsigned)Base64::encodeNoCrLf(digest, len, m_text, false, true);
        m_quick = true;
    } else {
        ok = DataBuffer::encodeDB2(encoding, digest, len, m_other);
        if (!ok)
            m_other.clear();
    }
    DataBuffer::secureZero(digest, sizeof digest);
    return ok;
}

} // namespace velmora
