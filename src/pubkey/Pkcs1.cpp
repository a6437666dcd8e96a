// Pkcs1: v1.5, OAEP and PSS encodings.
#include "pubkey/Pkcs1.h"

#include <string.h>

#include "crypto/Hash.h"
#include "crypto/Random.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// Rounds up to whole bytes: 2048 bits give 256 and 2049 give 257.
inline unsigned modLen(unsigned modBits) { return (modBits + 7) / 8; }

// All-ones when a == b, else 0, without a branch on the values.
inline unsigned ctEq(unsigned a, unsigned b)
{
    // Only x = 0 wraps when 1 is subtracted in 64 bits, which sets bit 32; any other 32-bit x
    // leaves the upper half zero.
    unsigned x = a ^ b;
    return (unsigned)(((unsigned long long)x - 1) >> 32) & 1u ? 0xFFFFFFFFu : 0u;
}

// Refuses unequal lengths before changing dst. Callers build dst with unchecked appends, so this
// comparison with the mask length also catches a block that came out too short.
bool xorInto(DataBuffer &dst, const DataBuffer &mask)
{
    if (dst.getSize() != mask.getSize()) return false;
    unsigned char *d = dst.getData2();
    const unsigned char *m = mask.getData2();
    for (unsigned i = 0; i < dst.getSize(); ++i) d[i] ^= m[i];
    return true;
}

} // namespace

bool Pkcs1::v1_5_encode(const unsigned char *msg, unsigned msgLen, int blockType, unsigned modBits, DataBuffer &out,
                        LogBase &log)
{
    out.clear();
    const unsigned k = modLen(modBits);
    // The 11 bytes are 00, the type, at least 8 padding bytes and the 00 separator. A 2048-bit
    // modulus thus takes at most 245 message bytes.
    if (k < msgLen + 11) {
        log.LogError("PKCS v1.5 message length too large");
        log.LogDataUint32("MessageLen", msgLen);
        log.LogDataUint32("ModulusLen", k);
        return false;
    }
    // The check above keeps this at 8 or more. With k = 256 and a 51-byte message it is 202.
    const unsigned psLen = k - msgLen - 3;
    out.appendChar(0);
    out.appendChar((unsigned char)blockType);
    if (blockType == 2) {
        // Random padding or none: never a predictable block.
        if (!VelmoraRand::randomNonZeroBytes2(psLen, out, log)) {
            log.LogError("Failed to generate random padding for PKCS v1.5.");
            out.clear();
            return false;
        }
    } else {
        out.appendCharN(0xFF, psLen);
    }
    out.appendChar(0);
    out.append(msg, msgLen);
    // The appends above are not checked one by one; a failed one shows up here as a wrong total,
    // and no partial block is returned.
    if (out.getSize() != k) {
        out.clear();
        return false;
    }
    return true;
}

bool Pkcs1::v1_5_decode(const unsigned char *block, unsigned blockLen, int blockType, unsigned modBits,
                        DataBuffer &out, bool &ok, bool &spare, LogBase &log)
{
    LogContextExitor ctx(log, "Pkcs1_5_decode");
    // ok becomes true only together with a true return; the early returns below leave it false.
    ok = false;
    spare = false;
    if (!block || blockLen == 0) {
        log.LogError("PKCS v1.5 decode NULL input.");
        return false;
    }
    const unsigned k = modLen(modBits);
    // k must be at least 11, the size of a block with minimum padding and no message. A block
    // longer than k cannot come from this modulus.
    if (blockLen > k || k <= 10) {
        log.LogError("Invalid PKCS v1.5 decode length");
        log.LogDataUint32("messageLen", blockLen);
        log.LogDataUint32("modulusLen", k);
        return false;
    }
    if (blockType != 1 && blockType != 2) {
        log.LogError("Invalid PKCS v1.5 block type.");
        return false;
    }
    // The full form: a block whose leading 0x00 was dropped by the integer conversion is read
    // as if it stood there. Its length must then be exactly k.
    const unsigned skip = block[0] == 0 ? 0 : 1;
    // Example with k = 256: a block that arrives as 255 bytes starting with 02 gets skip 1 and
    // fullLen 256. A 256-byte block with a nonzero first byte gets fullLen 257 and fails the
    // length test below.
    const unsigned fullLen = blockLen + skip;
    // Positions refer to the full form, so the checks below need not know whether the leading zero
    // was really present.
    auto at = [&](unsigned i) -> unsigned { return i < skip ? 0u : block[i - skip]; };

    // good, like the flags below, is an all-ones or all-zero mask that later tests can only clear.
    unsigned good = ctEq(fullLen, k);
    if (fullLen > k) good = 0;
    good &= ctEq(at(0), 0);
    good &= ctEq(at(1), (unsigned)blockType);
    // One pass over the whole padding region: the first zero from position 2 is the
    // separator; for type 1 every byte before it must be 0xFF.
    unsigned found = 0, sep = 0, badFill = 0;
    // Bounded by both lengths so that at() never reads past the block, even when the length test
    // has already failed.
    const unsigned end = fullLen < k ? fullLen : k;
    for (unsigned i = 2; i < end; ++i) {
        const unsigned b = at(i);
        const unsigned isZero = ctEq(b, 0);
        // first is all ones only at the first zero byte, so sep receives exactly one index. It has
        // to be computed before found is updated in this round.
        const unsigned first = isZero & ~found;
        sep |= first & i;
        // Updated before the filler test below so that the separator itself is not judged as a
        // filler byte that should have been 0xFF.
        found |= isZero;
        if (blockType == 1) badFill |= ~found & ~ctEq(b, 0xFF);
    }
    // Without a separator sep stays 0, and the block is rejected here. The smallest valid
    // separator position is 10: two header bytes and eight padding bytes.
    good &= found;
    good &= ~badFill;
    // At least 8 padding bytes.
    good &= sep >= 10 ? 0xFFFFFFFFu : 0u;
    // A separator in the last byte is an empty message, which RFC 8017 7.2 allows.
    if (!good) {
        log.LogError("Invalid PKCS v1.5 padding");
        return false;
    }
    // Counted in the full form, hence the skip taken off below. With sep = 204, skip = 1 and
    // fullLen = 256, the 51 message bytes start at block + 204.
    const unsigned msgStart = sep + 1;
    if (msgStart >= fullLen) {
        log.LogInfo("PKCS1.5 contains no data.");
    } else if (!out.append(block + (msgStart - skip), fullLen - msgStart)) {
        return false;
    }
    ok = true;
    return true;
}

// Concatenates Hash(seed || counter) for counter 0, 1, 2 and so on, and cuts the result to
// maskLen. out is cleared before seed is read, so seed must not point into out.
bool Pkcs1::mgf1(int hashId, const unsigned char *seed, unsigned seedLen, unsigned maskLen, DataBuffer &out,
                 LogBase &log)
{
    out.clear();
    if (!seed || seedLen == 0 || maskLen == 0) {
        log.LogError("NULL input param in Mask Generation Function");
        return false;
    }
    if (!_vmHash::isSupported(hashId)) {
        log.LogError("Unsupported hash for the mask generation function");
        return false;
    }
    DataBuffer work;
    work.m_secure = true;
    // Appends four bytes as room for the counter; the loop overwrites them in place, so the seed
    // is copied only once.
    if (!work.append(seed, seedLen) || !work.appendUint32_be(0)) {
        log.LogError("Memory error");
        log.LogDataUint32("SeedLen", seedLen);
        return false;
    }
    // Must hold the longest digest that the hash ids can select, since hLen bytes of it are read
    // below.
    unsigned char digest[64];
    const unsigned hLen = _vmHash::hashLen(hashId);
    for (unsigned counter = 0; out.getSize() < maskLen; ++counter) {
        unsigned char *c = work.getData2() + seedLen;
        c[0] = (unsigned char)(counter >> 24);
        c[1] = (unsigned char)(counter >> 16);
        c[2] = (unsigned char)(counter >> 8);
        c[3] = (unsigned char)counter;
        if (!_vmHash::doHash(work.getData2(), work.getSize(), hashId, digest)) return false;
        // The last block is usually cut. For maskLen 223 and a 32-byte digest, six blocks give 192
        // bytes and the seventh supplies 31.
        const unsigned take = maskLen - out.getSize() < hLen ? maskLen - out.getSize() : hLen;
        if (!out.append(digest, take)) return false;
    }
    DataBuffer::secureZero(digest, sizeof(digest));
    return true;
}

bool Pkcs1::oaep_encode(const unsigned char *msg, unsigned msgLen, const unsigned char *label, unsigned labelLen,
                        unsigned modBits, int hashId, int mgfHashId, DataBuffer &out, LogBase &log)
{
    out.clear();
    // An empty message (msgLen 0, RFC 8017 7.1.1) needs no bytes.
    if (!msg && msgLen) {
        log.LogError("null input to OAEP encoder");
        return false;
    }
    const unsigned k = modLen(modBits);
    const unsigned hLen = _vmHash::hashLen(hashId);
    // k < 2 is tested before k - 2 is formed, since the unsigned subtraction would wrap. Passing
    // this also leaves room for at least one message byte.
    if (!_vmHash::isSupported(hashId) || k < 2 || 2 * hLen >= k - 2) {
        log.LogError("Encoded message size too small given hash size in OAEP");
        log.LogDataUint32("EncodedLen", k);
        log.LogDataUint32("HashLen", hLen);
        return false;
    }
    // Cannot wrap after the check above. With k = 256 and a 32-byte hash the limit is 190 bytes.
    if (msgLen > k - 2 * hLen - 2) {
        log.LogError("Message length too large for OAEP");
        log.LogDataUint32("EncodedLen", k);
        log.LogDataUint32("HashLen", hLen);
        log.LogDataUint32("MessageLen", msgLen);
        return false;
    }
    DataBuffer db;
    db.m_secure = true;
    // The data block starts with the label hash. A null label and a zero length both hash the
    // empty string, and oaep_decode must treat them the same way to match.
    if (!_vmHash::doHash(labelLen ? label : nullptr, label ? labelLen : 0, hashId, db)) return false;
    // The zeros fill the data block to k - hLen - 1 bytes. For k = 256, a 32-byte hash and a
    // 100-byte message there are 90 zeros: 32 + 90 + 1 + 100 = 223.
    db.appendCharN(0, k - msgLen - 2 * hLen - 2);
    db.appendChar(1);
    db.append(msg, msgLen);
    DataBuffer seed;
    seed.m_secure = true;
    if (!VelmoraRand::randomBytes2(hLen, seed, log)) return false;
    DataBuffer mask;
    mask.m_secure = true;
    // The order matters: the data block is masked from the plain seed, then the seed from the
    // masked data block. oaep_decode undoes these two steps in reverse.
    if (!mgf1(mgfHashId, seed.getData2(), hLen, k - hLen - 1, mask, log) || !xorInto(db, mask)) return false;
    if (!mgf1(mgfHashId, db.getData2(), db.getSize(), hLen, mask, log) || !xorInto(seed, mask)) return false;
    out.appendChar(0);
    out.append(seed);
    out.append(db);
    if (out.getSize() != k) {
        log.LogError("OAEP encoding output size error");
        log.LogDataUint32("OutputSize", out.getSize());
        log.LogDataUint32("ExpectedSize", k);
        out.clear();
        return false;
    }
    return true;
}

bool Pkcs1::oaep_decode(const unsigned char *block, unsigned blockLen, const unsigned char *label, unsigned labelLen,
                        unsigned modBits, int hashId, int mgfHashId, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "oaep_decode");
    const unsigned k = modLen(modBits);
    const unsigned hLen = _vmHash::hashLen(hashId);
    if (!block || blockLen != k || !_vmHash::isSupported(hashId) || k < 2 || 2 * hLen >= k - 2) {
        log.LogError("Invalid OAEP hash / message size");
        log.LogDataUint32("messageLen", blockLen);
        log.LogDataUint32("hashLen", hLen);
        log.LogDataUint32("modulusLen", k);
        return false;
    }
    DataBuffer seed, db, mask, lHash;
    seed.m_secure = db.m_secure = mask.m_secure = true;
    // Splits the block into its leading byte, hLen bytes of masked seed and the masked data block.
    // The checks above guarantee that all of these lie inside blockLen.
    seed.append(block + 1, hLen);
    db.append(block + 1 + hLen, k - hLen - 1);
    // The seed comes first because its mask depends only on the still masked data block; the
    // recovered seed then gives the mask for the data block.
    if (!mgf1(mgfHashId, db.getData2(), db.getSize(), hLen, mask, log) || !xorInto(seed, mask)) return false;
    if (!mgf1(mgfHashId, seed.getData2(), hLen, k - hLen - 1, mask, log) || !xorInto(db, mask)) return false;
    if (!_vmHash::doHash(labelLen ? label : nullptr, label ? labelLen : 0, hashId, lHash)) return false;
    // Every check runs to the end before the verdict.
    unsigned good = ctEq(block[0], 0);
    const unsigned char *p = db.getData2();
    for (unsigned i = 0; i < hLen; ++i) good &= ctEq(p[i], lHash.getData2()[i]);
    unsigned found = 0, idx = 0, badByte = 0;
    // Behind the label hash only zeros may come before the first 01. idx keeps the position of
    // that 01, and any other byte before it sets badByte.
    for (unsigned i = hLen; i < db.getSize(); ++i) {
        const unsigned isOne = ctEq(p[i], 1);
        const unsigned isZero = ctEq(p[i], 0);
        idx |= ~found & isOne & i;
        badByte |= ~found & ~isOne & ~isZero;
        // Set last because both lines above need to know whether a 01 was seen before this byte.
        // Bytes after the first 01 are message and are no longer judged.
        found |= isOne;
    }
    good &= found & ~badByte;
    if (!ctEq(block[0], 0)) {
        log.LogError("No leading zero byte for OAEP decoding.");
        return false;
    }
    if (!good) {
        log.LogError("OAEP decoding failed");
        return false;
    }
    // idx marks the 01 byte. With idx = 122 in a 223-byte data block the message is 100 bytes; a
    // 01 in the last byte gives an empty message.
    return out.append(p + idx + 1, db.getSize() - idx - 1);
}

// Returns the digest length when it fits, otherwise what is left. A 2048-bit key with a 32-byte
// digest gives 32; a 1024-bit key with a 64-byte digest has room for only 128 - 64 - 2 = 62.
unsigned Pkcs1::pss_selectSaltLen(int hashId, unsigned modBits)
{
    const unsigned hLen = _vmHash::hashLen(hashId);
    const unsigned emLen = pss_emLen(modBits);
    const unsigned room = emLen - hLen - 2;  // unsigned: a negative room leaves hLen
    return room < hLen ? room : hLen;
}

bool Pkcs1::pss_encode(const unsigned char *mHash, unsigned hLen, int hashId, int saltLen, unsigned modBits,
                       DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "pss_encode");
    out.clear();
    if (!mHash || hLen == 0) {
        log.LogError("Null or zero-length input to PSS encoder");
        return false;
    }
    const unsigned emLen = pss_emLen(modBits);
    const unsigned digestLen = _vmHash::hashLen(hashId);
    if (log.m_verboseLogging) log.LogDataUint32("emLen", emLen);
    // The two extra bytes are the 01 before the salt and the BC trailer. This check keeps the
    // subtraction for room from wrapping.
    if (!_vmHash::isSupported(hashId) || emLen < digestLen + 2) {
        log.LogError("Invalid size(s) in PSS encoding");
        log.LogDataUint32("emLen", emLen);
        log.LogDataUint32("hLen", digestLen);
        return false;
    }
    const unsigned room = emLen - digestLen - 2;
    unsigned sLen = saltLen < 0 ? digestLen : (unsigned)saltLen;
    if (sLen > room) sLen = room;
    if (log.m_verboseLogging) log.LogDataUint32("pssSaltLen", sLen);
    DataBuffer salt;
    // A zero-length salt is valid and needs no random bytes, so the random source is not called
    // for it.
    if (sLen && !VelmoraRand::randomBytes2(sLen, salt, log)) return false;
    // H = Hash(00 x 8 || mHash || salt)
    static const unsigned char zeros[8] = {0};
    const unsigned char *pieces[3] = {zeros, mHash, salt.getData2()};
    const unsigned lens[3] = {8, hLen, sLen};
    unsigned char H[64];
    if (!_vmHash::doHashPieces(pieces, lens, 3, hashId, H)) return false;
    DataBuffer db;
    // The data block is zeros, 01 and salt, emLen - digestLen - 1 bytes in all. With emLen 256,
    // digest and salt of 32 bytes each, that is 190 + 1 + 32 = 223.
    db.appendCharN(0, emLen - sLen - digestLen - 2);
    db.appendChar(1);
    db.append(salt);
    DataBuffer mask;
    // The mask is generated with the message hash itself, so a verifier has to use the same id for
    // MGF1.
    if (!mgf1(hashId, H, digestLen, emLen - digestLen - 1, mask, log) || !xorInto(db, mask)) return false;
    out.append(db);
    out.append(H, digestLen);
    out.appendChar(0xBC);
    // Number of bits in the first byte beyond modBits - 1, from 0 to 7. They are cleared so that
    // the block, read as an integer, stays below the modulus: 2048 bits give 1 and the mask 7F,
    // 2049 give 0 and FF.
    const unsigned topBits = 8 * emLen - (modBits - 1);
    out.getData2()[0] &= (unsigned char)(0xFF >> topBits);
    return true;
}

bool Pkcs1::pssDecodeOne(const unsigned char *mHash, unsigned hLen, int hashId, const unsigned char *em,
                         unsigned emLen, int mgfHashId, unsigned modBits, bool &verified, bool &mismatch,
                         LogBase &log)
{
    verified = false;
    // Becomes true only at the final hash comparison, which separates a well-formed block with the
    // wrong hash from a malformed one.
    mismatch = false;
    if (!mHash) { log.LogError("mHash is null"); return false; }
    if (hLen == 0) { log.LogError("hLen is zero"); return false; }
    if (!em) { log.LogError("EM is null"); return false; }
    if (emLen == 0) { log.LogError("emLen is zero"); return false; }
    const unsigned digestLen = _vmHash::hashLen(hashId);
    // The length must be the PSS length, not the modulus length. For a 2049-bit key these are 256
    // and 257, so the caller has to drop the leading byte first.
    if (!_vmHash::isSupported(hashId) || hLen != digestLen || emLen < hLen + 2 || emLen != pss_emLen(modBits)) {
        log.LogError("Inconsistent PSS verify params.");
        log.LogDataUint32("emLen", emLen);
        log.LogDataUint32("mHashLen", hLen);
        return false;
    }
    if (em[emLen - 1] != 0xBC) {
        log.LogError("Invalid PSS encoded message content (1)");
        return false;
    }
    const unsigned maskedLen = emLen - hLen - 1;
    if (maskedLen < 1) {
        log.LogError("maskedLen is less than hLen+1");
        return false;
    }
    const unsigned topBits = 8 * emLen - (modBits - 1);
    const unsigned char topMask = (unsigned char)(0xFF >> topBits);
    // The encoder cleared these bits, so one that is set means this is not a PSS block for this
    // modulus size.
    if (em[0] & ~topMask) {
        log.LogError("Invalid PSS encoded message content (2)");
        return false;
    }
    const unsigned char *H = em + maskedLen;
    DataBuffer db, mask;
    db.append(em, maskedLen);
    if (!mgf1(mgfHashId, H, hLen, maskedLen, mask, log) || !xorInto(db, mask)) return false;
    unsigned char *p = db.getData2();
    // The encoder cleared these bits after masking, so the xor has put mask bits there. They must
    // go before the search for the leading zeros.
    p[0] &= topMask;
    // The salt length is not passed in; it follows from where the 01 stands. With maskedLen 223
    // and the 01 at index 190 the salt is 32 bytes.
    unsigned i = 0;
    while (i < maskedLen && p[i] == 0) ++i;
    if (i == maskedLen) {
        log.LogError("Invalid PSS encoded message content (3)");
        return false;
    }
    if (p[i] != 1) {
        log.LogError("Invalid PSS encoded message content (4)");
        if (log.m_verboseLogging) log.LogDataHexDb("DB", db);
        return false;
    }
    const unsigned char *salt = p + i + 1;
    const unsigned sLen = maskedLen - i - 1;
    static const unsigned char zeros[8] = {0};
    const unsigned char *pieces[3] = {zeros, mHash, salt};
    const unsigned lens[3] = {8, hLen, sLen};
    unsigned char Hp[64];
    // Rebuilds the encoder's hash over eight zero bytes, the message hash and the recovered salt;
    // it equals H only if all of them match.
    if (!_vmHash::doHashPieces(pieces, lens, 3, hashId, Hp)) return false;
    unsigned diff = 0;
    for (unsigned j = 0; j < hLen; ++j) diff |= (unsigned)(Hp[j] ^ H[j]);
    if (diff != 0) {
        log.LogError("PSS encoding is OK, but hashes do not match");
        log.LogDataHex("Hprime", Hp, hLen);
        log.LogDataUint32("Hprime_sz", hLen);
        log.LogDataHex("H", H, hLen);
        log.LogDataUint32("H_sz", hLen);
        mismatch = true;
        return false;
    }
    if (log.m_verboseLogging) log.LogInfo("Success: PSS encoding is OK and hashes match.");
    verified = true;
    return true;
}

bool Pkcs1::pss_decode(const unsigned char *mHash, unsigned hLen, int hashId, const unsigned char *em,
                       unsigned emLen, int mgfHashId, unsigned modBits, bool &verified, LogBase &log)
{
    verified = false;
    // Four entries are enough: the given id, the message hash, 7 and 1. The conditions leave out
    // ids already listed, so with hashId 1 and mgfHashId 7 the list is just 7, 1.
    int tries[4];
    int n = 0;
    tries[n++] = mgfHashId;
    if (hashId != mgfHashId) tries[n++] = hashId;
    if (mgfHashId != 7 && hashId != 7) tries[n++] = 7;
    if (mgfHashId != 1 && hashId != 1) tries[n++] = 1;
    for (int i = 0; i < n; ++i) {
        bool mismatch = false;
        if (pssDecodeOne(mHash, hLen, hashId, em, emLen, tries[i], modBits, verified, mismatch, log)) return true;
        if (!mismatch) return false;
    }
    return false;
}

} // namespace velmora
