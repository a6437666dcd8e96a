// Pass-phrase keys: two MD5 digests, of the bytes and of their base64 text.
#include "crypto/PassPhrase.h"

#include <cstring>

#include "crypto/Md5.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

namespace {

bool bytesToKey(const unsigned char *p, unsigned n, DataBuffer &key)
{
    // The key is wiped before p is read, so p must not point into key.
    key.secureClear();
    StringBuffer b64;
    b64.setSecureBuf(true);
    // Empty input skips the encoder and leaves b64 empty, so both halves become the MD5 of the
    // empty message.
    if (n && !ContentCoding::encodeBase64_noCrLf(p, n, b64)) return false;
    unsigned char d[32];
    _vmMd5 md5;
    md5.digestBytes(p, n, d);
    // The object can be reused directly because digestBytes resets it; this digest fills bytes 16
    // to 31.
    md5.digestBytes(reinterpret_cast<const unsigned char *>(b64.getString()), b64.getSize(), d + 16);
    const bool ok = key.append(d, 32);
    DataBuffer::secureZero(d, sizeof(d));
    return ok;
}

} // namespace

bool PassPhrase::db2Key(const DataBuffer &passphrase, DataBuffer &key)
{
    // With one buffer as both input and output, the wipe in bytesToKey would destroy the pass
    // phrase, so a secure copy is hashed instead.
    if (&passphrase == &key) {
        DataBuffer copy;
        copy.setSecure(true);
        if (!copy.append(passphrase)) return false;
        return bytesToKey(copy.getData2(), copy.getSize(), key);
    }
    return bytesToKey(passphrase.getData2(), passphrase.getSize(), key);
}

bool PassPhrase::str2Key(const char *passphrase, DataBuffer &key)
{
    if (!passphrase) passphrase = "";
    return bytesToKey(reinterpret_cast<const unsigned char *>(passphrase), (unsigned)strlen(passphrase), key);
}

bool PassPhrase::x2Key(XString &passphrase, _vmCharset &charset, DataBuffer &key)
{
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!passphrase.getConverted(charset, bytes)) {
        // A failed conversion must not leave an earlier key in place for the caller to use.
        key.secureClear();
        return false;
    }
    return bytesToKey(bytes.getData2(), bytes.getSize(), key);
}

} // namespace velmora
