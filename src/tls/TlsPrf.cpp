/*
 * Derives secrets, key blocks and handshake hashes for SSL 3.0 through TLS 1.2. The TLS functions
 * all end in pHash, which stretches a secret with HMAC: TLS 1.2 runs it once, while TLS 1.0 and
 * 1.1 run it with MD5 and SHA-1 and XOR the results. The SSL 3.0 functions use nested plain hashes
 * instead and are called separately, since prfForVersion never chooses them. Intermediate secrets
 * live in local buffers that are wiped before returning.
 */
#include "tls/TlsPrf.h"

#include <cstring>

#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "foundation/DataBuffer.h"

namespace velmora {

namespace {

const int kMd5 = 5;
const int kSha1 = 1;
const int kSha256 = 7;
const int kSha384 = 2;

} // namespace

// Runs on every return path of the enclosing scope, so early failures wipe the buffer too. The
// buffer has to outlive this object.
TlsWipeOnExit::~TlsWipeOnExit() { DataBuffer::secureZero(m_p, m_n); }

// Computes P_hash of the TLS standards: block i is HMAC(secret, A(i) || label || seed), and the
// blocks are joined until outLen bytes exist. A null label counts as empty.
bool TlsPrf::pHash(int hashId, const unsigned char *secret, unsigned int secretLen, const char *label,
                   const unsigned char *seed, unsigned int seedLen, unsigned char *out, unsigned int outLen)
{
    if (!out)
        return false;
    if (hashId != kMd5 && hashId != kSha1 && hashId != kSha256 && hashId != kSha384)
        return false;
    unsigned int labelLen = label ? (unsigned int)strlen(label) : 0;
    unsigned int hLen = _vmHash::hashLen(hashId);
    // The sum is done in 64 bits because a 32-bit one could wrap: 32 + 0xFFFFFFF0 would become 16
    // and pass. The bound also keeps the int casts below in range.
    if ((unsigned long long)hLen + labelLen + seedLen > kWorkArea)
        return false;
    if (seedLen && !seed)
        return false;

    // work = A(i) || label || seed; A(0) is label || seed, which starts at work + hLen.
    unsigned char work[kWorkArea];
    // Large enough for the longest accepted digest, the 48 bytes of SHA-384.
    unsigned char block[64];
    TlsWipeOnExit w1(work, sizeof(work));
    TlsWipeOnExit w2(block, sizeof(block));
    if (labelLen)
        memcpy(work + hLen, label, labelLen);
    if (seedLen)
        memcpy(work + hLen + labelLen, seed, seedLen);
    const unsigned int lsLen = labelLen + seedLen;
    // With a null secret the key points at work only to be non-null; the length of 0 means none of
    // those bytes are used.
    const unsigned char *key = secret ? secret : work;   // an empty secret needs a non-null key
    if (!secret)
        secretLen = 0;

    // A(1) = HMAC(secret, A(0)).
    if (!Hmac::doHMAC(work + hLen, (int)lsLen, key, (int)secretLen, hashId, work))
        return false;
    unsigned int done = 0;
    while (done < outLen) {
        if (!Hmac::doHMAC(work, (int)(hLen + lsLen), key, (int)secretLen, hashId, block))
            return false;
        // The last block is cut to fit. With SHA-256 and outLen 72 the pieces are 32, 32 and 8
        // bytes.
        unsigned int n = outLen - done < hLen ? outLen - done : hLen;
        memcpy(out + done, block, n);
        done += n;
        // The next A value is needed only if another block follows. It is computed into block,
        // whose bytes are already copied out, because work is the HMAC input.
        if (done < outLen) {
            // A(i+1) = HMAC(secret, A(i)).
            if (!Hmac::doHMAC(work, (int)hLen, key, (int)secretLen, hashId, block))
                return false;
            memcpy(work, block, hLen);
        }
    }
    return true;
}

// Both halves go to temporary buffers, so out is left untouched when either one fails.
bool TlsPrf::tls1Prf(const unsigned char *secret, unsigned int secretLen, const char *label,
                     const unsigned char *seed, unsigned int seedLen, unsigned char *out, unsigned int outLen)
{
    if (!out)
        return false;
    unsigned int labelLen = label ? (unsigned int)strlen(label) : 0;
    // 20 is the SHA-1 digest size, the larger of the two, so a seed that passes here fits the work
    // area in both pHash calls.
    if (20ull + labelLen + seedLen > kWorkArea)
        return false;
    if (outLen == 0)
        return true;
    DataBuffer md5Part;
    md5Part.setSecure(true);
    unsigned char *p = md5Part.getAppendPtr(outLen);
    if (!p)
        return false;
    // The halves overlap by one byte when the length is odd. For 5 bytes half is 3: s1 covers
    // bytes 0 to 2 and s2 bytes 2 to 4. For 48 bytes they are two separate runs of 24.
    unsigned int half = (secretLen + 1) / 2;
    const unsigned char *s1 = secret;
    const unsigned char *s2 = secret ? secret + (secretLen - half) : nullptr;
    if (!pHash(kMd5, s1, half, label, seed, seedLen, p, outLen))
        return false;
    // Writes the SHA-1 half into out only once both halves succeeded.
    DataBuffer shaPart;
    shaPart.setSecure(true);
    unsigned char *q = shaPart.getAppendPtr(outLen);
    if (!q || !pHash(kSha1, s2, half, label, seed, seedLen, q, outLen)) {
        DataBuffer::secureZero(p, outLen);
        return false;
    }
    for (unsigned int i = 0; i < outLen; ++i)
        out[i] = (unsigned char)(p[i] ^ q[i]);
    DataBuffer::secureZero(p, outLen);
    DataBuffer::secureZero(q, outLen);
    return true;
}

// Any prfHash other than kPrfSha384 selects SHA-256, the TLS 1.2 default.
bool TlsPrf::tls12Prf(int prfHash, const unsigned char *secret, unsigned int secretLen, const char *label,
                      const unsigned char *seed, unsigned int seedLen, unsigned char *out, unsigned int outLen)
{
    return pHash(prfHash == kPrfSha384 ? kSha384 : kSha256, secret, secretLen, label, seed, seedLen, out, outLen);
}

// Below minor 3 prfHash is ignored. Minor 0 also lands in tls1Prf, so SSL 3.0 callers have to use
// the ssl3 functions directly.
bool TlsPrf::prfForVersion(int minor, int prfHash, const unsigned char *secret, unsigned int secretLen,
                           const char *label, const unsigned char *seed, unsigned int seedLen, unsigned char *out,
                           unsigned int outLen)
{
    if (minor >= 3)
        return tls12Prf(prfHash, secret, secretLen, label, seed, seedLen, out, outLen);
    return tls1Prf(secret, secretLen, label, seed, seedLen, out, outLen);
}

namespace {

// MD5(secret || SHA-1(salt || secret || r1 || r2)): one 16-byte round of the SSL 3.0 master
// secret and key block.
bool ssl3Round(const unsigned char *salt, unsigned int saltLen, const unsigned char *secret, unsigned int secretLen,
               const unsigned char *r1, const unsigned char *r2, unsigned char *out16)
{
    unsigned char inner[20];
    TlsWipeOnExit w(inner, sizeof(inner));
    // The order of r1 and r2 matters: the master secret passes the client random first, the key
    // block the server random first.
    const unsigned char *pieces[4] = {salt, secret, r1, r2};
    unsigned int lens[4] = {saltLen, secretLen, 32, 32};
    if (!_vmHash::doHashPieces(pieces, lens, 4, kSha1, inner))
        return false;
    const unsigned char *outer[2] = {secret, inner};
    unsigned int outerLens[2] = {secretLen, 20};
    return _vmHash::doHashPieces(outer, outerLens, 2, kMd5, out16);
}

} // namespace

bool TlsPrf::ssl3MasterSecret(const unsigned char *pre, unsigned int preLen, const unsigned char *clientRandom,
                              const unsigned char *serverRandom, unsigned char *out48)
{
    if (!out48 || !clientRandom || !serverRandom || (preLen && !pre))
        return false;
    // Round i uses a salt of i + 1 letters and fills bytes 16 * i to 16 * i + 15, so "BB" produces
    // bytes 16 to 31.
    static const char *const salts[3] = {"A", "BB", "CCC"};
    unsigned char tmp[48];
    TlsWipeOnExit w(tmp, sizeof(tmp));
    for (unsigned int i = 0; i < 3; ++i) {
        if (!ssl3Round((const unsigned char *)salts[i], i + 1, pre, preLen, clientRandom, serverRandom, tmp + 16 * i))
            return false;
    }
    // Written only after all three rounds, so out48 may be the same buffer as pre.
    memcpy(out48, tmp, 48);
    return true;
}

bool TlsPrf::ssl3KeyBlock(const unsigned char *master48, const unsigned char *serverRandom,
                          const unsigned char *clientRandom, unsigned char *out, unsigned int outLen)
{
    // 256 is the most that 16 rounds of 16 bytes can yield, so the loop always reaches outLen.
    if (!out || !master48 || !serverRandom || !clientRandom || outLen > 256)
        return false;
    unsigned char salt[16];
    unsigned char round[16];
    TlsWipeOnExit w(round, sizeof(round));
    unsigned int done = 0;
    for (unsigned int i = 0; i < 16 && done < outLen; ++i) {
        // The salt is one letter repeated: "A", then "BB", up to sixteen times "P", which just
        // fills the array. For outLen 104 seven rounds run and the last gives 8 bytes.
        memset(salt, 'A' + (int)i, i + 1);
        if (!ssl3Round(salt, i + 1, master48, 48, serverRandom, clientRandom, round)) {
            DataBuffer::secureZero(out, done);
            return false;
        }
        unsigned int n = outLen - done < 16 ? outLen - done : 16;
        memcpy(out + done, round, n);
        done += n;
    }
    return true;
}

namespace {

// One half of the SSL 3.0 Finished hash: H(master || pad2 || H(msgs || sender || master || pad1))
// with padLen bytes of each pad (48 for MD5, 40 for SHA-1).
bool ssl3FinishedHalf(int hashId, unsigned int padLen, const unsigned char *msgs, unsigned int msgsLen,
                      const unsigned char *sender, unsigned int senderLen, const unsigned char *master48,
                      unsigned char *out)
{
    unsigned char pad1[48];
    unsigned char pad2[48];
    memset(pad1, 0x36, sizeof(pad1));
    memset(pad2, 0x5C, sizeof(pad2));
    unsigned char inner[20];
    TlsWipeOnExit w(inner, sizeof(inner));
    const unsigned char *pieces[4] = {msgs, sender, master48, pad1};
    // The pads are filled to 48 bytes, but padLen decides how many are hashed, so SHA-1 uses the
    // first 40.
    unsigned int lens[4] = {msgsLen, senderLen, 48, padLen};
    if (!_vmHash::doHashPieces(pieces, lens, 4, hashId, inner))
        return false;
    const unsigned char *outer[3] = {master48, pad2, inner};
    unsigned int outerLens[3] = {48, padLen, _vmHash::hashLen(hashId)};
    return _vmHash::doHashPieces(outer, outerLens, 3, hashId, out);
}

} // namespace

// The output is the 16-byte MD5 half followed by the 20-byte SHA-1 half. A non-null sender must
// point to at least four bytes; a null one leaves that piece out of the hash.
bool TlsPrf::ssl3FinishedHash(const unsigned char *msgs, unsigned int msgsLen, const char *sender,
                              const unsigned char *master48, unsigned char *out36)
{
    if (!out36 || !master48 || (msgsLen && !msgs))
        return false;
    const unsigned char *snd = (const unsigned char *)sender;
    const unsigned int senderLen = sender ? 4 : 0;
    return ssl3FinishedHalf(kMd5, 48, msgs, msgsLen, snd, senderLen, master48, out36) &&
           ssl3FinishedHalf(kSha1, 40, msgs, msgsLen, snd, senderLen, master48, out36 + 16);
}

// Joins both digests of the same data, MD5 in bytes 0 to 15 and SHA-1 in 16 to 35, the form RSA
// signatures use before TLS 1.2.
bool TlsPrf::md5Sha1(const unsigned char *data, unsigned int len, unsigned char *out36)
{
    if (!out36)
        return false;
    return _vmHash::doHash(data, len, kMd5, out36) && _vmHash::doHash(data, len, kSha1, out36 + 16);
}

} // namespace velmora
