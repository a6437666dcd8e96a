/*
 * Turns a hash name into a numeric identifier and computes the digest that an identifier selects.
 * The two steps share no state: the caller passes the number from the first to the second, which
 * picks the algorithm, fills a local buffer and appends the used part to the output. An identifier
 * can be recognised by name and still have no digest here, so the second result must be checked
 * too.
 */
#include "api/InterimHash.h"

#include <cstring>

#include "crypto/Md2.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Ripemd.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/Sha3.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

bool isBlank(const char *s)
{
    if (!s)
        return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n')
            return false;
    return true;
}

bool has(const StringBuffer &s, const char *sub) { return strstr(s.getString(), sub) != nullptr; }

} // namespace

int _vmInterimHash::hashId(const char *name)
{
    // Tested on the raw name, before separators are dropped: "--" is not blank, matches nothing
    // below and gives 0, not 1.
    if (isBlank(name))
        return 1;
    StringBuffer n;
    for (const char *p = name; *p; ++p) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-' || c == '_')
            continue;
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
        // A shortened name must not reach the tests: "sha384" cut to "sha38" would contain "sha3"
        // and give 20.
        if (!n.appendChar(c))
            return 0;
    }
    n.replaceAllOccurances("digest", "");
    // Must precede the next test, since "sha196" also contains "sha1".
    if (has(n, "sha196")) return 15;
    if (has(n, "sha1")) return 1;
    // Must precede "sha3", which "sha384" contains. "SHA3-384" becomes "sha3384", which lacks
    // "sha384", so it passes on and gets 21.
    if (has(n, "sha384")) return 2;
    if (has(n, "sha3")) {
        if (has(n, "256")) return 20;
        if (has(n, "384")) return 21;
        if (has(n, "512")) return 22;
        if (has(n, "224")) return 19;
        return 20;
    }
    if (has(n, "sha256")) {
        if (has(n, "tree"))
            return has(n, "combine") ? 18 : 17;
        return 7;
    }
    if (has(n, "sha512")) return 3;
    if (has(n, "md5")) return 5;
    if (has(n, "ripemd128")) return 9;
    if (has(n, "ripemd160")) return 10;
    if (has(n, "ripemd256")) return 11;
    if (has(n, "ripemd320")) return 12;
    if (has(n, "md2")) return 4;
    if (has(n, "md4")) return 8;
    if (has(n, "gost")) return 13;
    return 0;
}

bool _vmInterimHash::doHash(const void *data, unsigned n, int id, DataBuffer &out)
{
    // Gives the digest calls a readable address when data is null; n is then forced to 0, so the
    // result is the digest of an empty message.
    static const unsigned char kEmpty[1] = {0};
    const unsigned char *p = data ? (const unsigned char *)data : kEmpty;
    if (!data)
        n = 0;
    // Sized for the longest digest here, the 64 bytes of SHA-512 and SHA3-512; a longer one needs
    // a larger buffer.
    unsigned char d[64];
    unsigned len = 0;
    switch (id) {
    case 1:
    case 15:
        _vmSha1::sha1_bytes(p, n, d);
        // All 20 bytes are computed for both identifiers; 15 only shortens what is appended.
        len = id == 1 ? 20 : 12;
        break;
    case 2:
        if (!_vmSha2::calcSha384_bytes(p, n, d)) return false;
        len = 48;
        break;
    case 3:
        if (!_vmSha2::calcSha512_bytes(p, n, d)) return false;
        len = 64;
        break;
    case 4: {
        _vmMd2 h;
        h.md2_bytes(p, n, d);
        len = 16;
        break;
    }
    case 5: {
        _vmMd5 h;
        h.digestBytes(p, n, d);
        len = 16;
        break;
    }
    case 7:
        if (!_vmSha2::calcSha256_bytes(p, n, d)) return false;
        len = 32;
        break;
    case 8: {
        _vmMd4 h;
        h.digestBytes(p, n, d);
        len = 16;
        break;
    }
    case 9: {
        Ripemd128 h;
        h.ripemd128_bytes(p, n, d);
        len = 16;
        break;
    }
    case 10: {
        Ripemd160 h;
        h.ripemd160_bytes(p, n, d);
        len = 20;
        break;
    }
    case 11: {
        Ripemd256 h;
        h.ripemd256_bytes(p, n, d);
        len = 32;
        break;
    }
    case 12: {
        Ripemd320 h;
        h.ripemd320_bytes(p, n, d);
        len = 40;
        break;
    }
    case 17:
        if (!_vmSha2::glacier_tree_hash_raw(p, n, d)) return false;
        len = 32;
        break;
    case 19:
        if (!_vmSha3::calcSha3_224_bytes(p, n, d)) return false;
        len = 28;
        break;
    case 20:
        if (!_vmSha3::calcSha3_256_bytes(p, n, d)) return false;
        len = 32;
        break;
    case 21:
        if (!_vmSha3::calcSha3_384_bytes(p, n, d)) return false;
        len = 48;
        break;
    case 22:
        if (!_vmSha3::calcSha3_512_bytes(p, n, d)) return false;
        len = 64;
        break;
    default:
        return false;
    }
    // Adds after whatever out already holds, so a caller wanting the digest alone passes an empty
    // buffer.
    bool ok = out.append(d, len);
    memset(d, 0, sizeof(d));
    return ok;
}

} // namespace velmora
