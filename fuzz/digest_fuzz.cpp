// Fuzzes the hash-name parsers (names come from applications and peers) and the digest,
// incremental and HMAC paths with arbitrary identifiers, lengths and split points: nothing
// may crash, and pieces must agree with the whole message.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/Hash.h"
#include "crypto/HashAlgorithms.h"
#include "crypto/Hmac.h"
#include "foundation/StringBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace velmora;
    if (size > 1 << 16) return 0;
    const std::string name((const char *)data, size < 200 ? size : 200);
    const int lenient = _vmHash::hashId(name.c_str());
    const int strict = CryptDefs::hashAlg_strToInt(name.c_str());
    bool known = false;
    CryptDefs::encryptAlg_strToInt(name.c_str(), &known);
    CryptDefs::macAlg_strToInt(name.c_str());
    StringBuffer oid;
    _vmHash::hashNameToOid(name.c_str(), oid);
    if (lenient != 0 && _vmHash::hashLen(lenient) == 0) abort();
    (void)strict;

    if (size < 3) return 0;
    const int id = (int)(int8_t)data[0];
    const size_t cut = size > 3 ? data[1] % (size - 2) : 0;
    const unsigned char *msg = data + 2;
    const size_t len = size - 2;
    unsigned char whole[64], pieces[64];
    const bool a = _vmHash::doHash(msg, (unsigned)len, id, whole);
    const unsigned char *ps[2] = {msg, msg + cut};
    const unsigned int ls[2] = {(unsigned)cut, (unsigned)(len - cut)};
    const bool b = _vmHash::doHashPieces(ps, ls, 2, id, pieces);
    if (a != b) abort();
    if (a && memcmp(whole, pieces, _vmHash::outputLen(id)) != 0) abort();
    unsigned char tag[64];
    Hmac::doHMAC(msg + cut, (int)(len - cut), msg, (int)cut, id, tag);
    return 0;
}
