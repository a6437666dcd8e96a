// PBKDF1 and PBKDF2 (RFC 8018).
//
// Fast PBKDF2 path: HMAC(K, m) = H((K ^ opad) || H((K ^ ipad) || m)). The states after the
// two pad blocks are computed once per derivation; each iteration's message is the previous
// digest, which with its padding fills exactly one block, so an iteration is one compression
// from the inner state and one from the outer state. For SHA-1 all output blocks of one
// derivation run together, as independent lanes of the SHA-extension kernel.
#include "crypto/Pbkdf.h"

#include <cstring>
#include <new>

#include "crypto/DigestBlocks.h"
#include "crypto/DigestCommon.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

using digest::secureZero;

// Shifts fix the byte order as big-endian on any host, as both the block number INT(i) and the
// SHA-1 and SHA-256 digest words need; block 1 becomes 00 00 00 01.
inline void putBe32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// Fills from the last byte backwards, so the value ends up big-endian; 672 (0x2A0) gives six zero
// bytes, then 02 A0.
inline void putBe64(unsigned char *p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = (unsigned char)v;
        v >>= 8;
    }
}

// The families with a one-block iteration, by their word size.
struct Family32 {
    // For both entries in oneBlock, words * 4 equals outLen (5 and 20, 8 and 32). blockFast32
    // relies on this: writing the words back replaces the digest exactly and leaves the padding
    // behind it intact.
    unsigned words;   // chaining words
    unsigned outLen;  // digest bytes
    const uint32_t *iv;
    void (*blocks)(uint32_t *, const unsigned char *, size_t);
};

// Needs no word count or function pointer: SHA-384 and SHA-512 share sha512Blocks and an
// eight-word state, and differ here only in the initial value and in how much of the state is
// output.
struct Family64 {
    unsigned outLen;
    const uint64_t *iv;
};

void sha1Fn(uint32_t *h, const unsigned char *p, size_t n) { digest::sha1Blocks(h, p, n); }
void sha256Fn(uint32_t *h, const unsigned char *p, size_t n) { digest::sha256Blocks(h, p, n); }

// Key padded to the block (hashed first when longer), XORed with the pad byte.
bool padKey(const unsigned char *pw, unsigned pwLen, int hashId, unsigned block, unsigned char pad,
            unsigned char *out)
{
    // Sized for the largest block in use, the 128 bytes of SHA-384 and SHA-512. The zero fill is
    // HMAC's own key padding, so past a short key the output is simply the pad byte.
    unsigned char k[128];
    memset(k, 0, sizeof(k));
    // Strictly longer: with a 64-byte block, a 64-byte password is used as it is, while a 65-byte
    // one is replaced by its digest.
    if (pwLen > block) {
        if (!_vmHash::doHash(pw, pwLen, hashId, k)) return false;
    } else if (pwLen) {
        // Reached only for a nonzero length, because derive lets a null password through when its
        // length is 0.
        memcpy(k, pw, pwLen);
    }
    for (unsigned i = 0; i < block; ++i) out[i] = (unsigned char)(k[i] ^ pad);
    secureZero(k, sizeof(k));
    return true;
}

// One PBKDF2 block with a 64-byte-block hash of 32-bit words (SHA-1, SHA-256).
bool blockFast32(const Family32 &f, int hashId, const unsigned char *pw, unsigned pwLen, const unsigned char *salt,
                 unsigned saltLen, unsigned iterations, unsigned index, unsigned char *T)
{
    unsigned char kb[64];
    uint32_t istate[8], ostate[8], s[8];
    if (!padKey(pw, pwLen, hashId, 64, 0x36, kb)) return false;
    memcpy(istate, f.iv, f.words * 4);
    f.blocks(istate, kb, 1);
    // Turns the inner pad into the outer one without preparing the key again: the ipad byte
    // cancels out and opad remains, so a zero key byte goes from 0x36 to 0x5C.
    for (int i = 0; i < 64; ++i) kb[i] ^= 0x36 ^ 0x5C;
    memcpy(ostate, f.iv, f.words * 4);
    f.blocks(ostate, kb, 1);
    secureZero(kb, sizeof(kb));

    // U1 = HMAC(P, S || INT(i)) by the one-shot HMAC.
    unsigned char idx[4];
    putBe32(idx, index);
    const unsigned char *pieces[2] = {salt, idx};
    const unsigned int lens[2] = {saltLen, 4};
    unsigned char u[64];
    if (!Hmac::doHMAC_pieces(pieces, lens, 2, pw, (int)pwLen, hashId, u)) return false;
    // T starts as U1 and the loop XORs the later U values into it, so with one iteration T is
    // already final.
    memcpy(T, u, f.outLen);

    // Fixed blocks: digest || 0x80 || zeros || bit length of (block + digest).
    unsigned char inner[64], outer[64];
    memset(inner, 0, 64);
    inner[f.outLen] = 0x80;
    // The length counts the 64-byte pad block already absorbed into istate or ostate. For SHA-1
    // that is (64 + 20) * 8 = 672 bits, for SHA-256 (64 + 32) * 8 = 768.
    putBe64(inner + 56, (uint64_t)(64 + f.outLen) * 8);
    // Copied before the digest goes in, since both messages are a pad block plus a digest and so
    // share the same padding. Only the leading digest bytes of either block change from here on.
    memcpy(outer, inner, 64);
    memcpy(inner, u, f.outLen);
    // Starts at 1 because U1 is done: 1000 iterations mean 999 passes, or 1998 compressions.
    for (unsigned it = 1; it < iterations; ++it) {
        // The compression updates its state in place, so each pass must work on a copy; istate and
        // ostate have to survive for the next one.
        memcpy(s, istate, f.words * 4);
        f.blocks(s, inner, 1);
        for (unsigned w = 0; w < f.words; ++w) putBe32(outer + 4 * w, s[w]);
        memcpy(s, ostate, f.words * 4);
        f.blocks(s, outer, 1);
        for (unsigned w = 0; w < f.words; ++w) putBe32(inner + 4 * w, s[w]);
        // inner now holds the newest U value, which is both XORed into T and left in place as the
        // message of the next pass.
        for (unsigned b = 0; b < f.outLen; ++b) T[b] ^= inner[b];
    }
    secureZero(inner, sizeof(inner));
    secureZero(outer, sizeof(outer));
    secureZero(u, sizeof(u));
    // The two pad states are as sensitive as the password: together they are enough to compute
    // HMACs under it.
    secureZero(istate, sizeof(istate));
    secureZero(ostate, sizeof(ostate));
    secureZero(s, sizeof(s));
    return true;
}

// The same for SHA-384 and SHA-512 (128-byte blocks, 64-bit words).
bool blockFast64(const Family64 &f, int hashId, const unsigned char *pw, unsigned pwLen, const unsigned char *salt,
                 unsigned saltLen, unsigned iterations, unsigned index, unsigned char *T)
{
    unsigned char kb[128];
    uint64_t istate[8], ostate[8], s[8];
    if (!padKey(pw, pwLen, hashId, 128, 0x36, kb)) return false;
    // All eight words are copied for SHA-384 too; it shortens only the output, not the chaining
    // state.
    memcpy(istate, f.iv, 64);
    digest::sha512Blocks(istate, kb, 1);
    for (int i = 0; i < 128; ++i) kb[i] ^= 0x36 ^ 0x5C;
    memcpy(ostate, f.iv, 64);
    digest::sha512Blocks(ostate, kb, 1);
    secureZero(kb, sizeof(kb));

    unsigned char idx[4];
    putBe32(idx, index);
    const unsigned char *pieces[2] = {salt, idx};
    const unsigned int lens[2] = {saltLen, 4};
    unsigned char u[64];
    if (!Hmac::doHMAC_pieces(pieces, lens, 2, pw, (int)pwLen, hashId, u)) return false;
    memcpy(T, u, f.outLen);

    unsigned char inner[128], outer[128];
    memset(inner, 0, 128);
    inner[f.outLen] = 0x80;
    // The length field of a 128-byte block is 16 bytes wide, from offset 112. Only its low half is
    // written; the high half stays zero from the memset. SHA-384 gives (128 + 48) * 8 = 1408 bits.
    putBe64(inner + 120, (uint64_t)(128 + f.outLen) * 8);
    memcpy(outer, inner, 128);
    memcpy(inner, u, f.outLen);
    // 6 for SHA-384, 8 for SHA-512. Writing all eight words for SHA-384 would overwrite the 0x80
    // marker at offset 48 and the zeros after it.
    const unsigned outWords = f.outLen / 8;
    for (unsigned it = 1; it < iterations; ++it) {
        memcpy(s, istate, 64);
        digest::sha512Blocks(s, inner, 1);
        for (unsigned w = 0; w < outWords; ++w) putBe64(outer + 8 * w, s[w]);
        memcpy(s, ostate, 64);
        digest::sha512Blocks(s, outer, 1);
        for (unsigned w = 0; w < outWords; ++w) putBe64(inner + 8 * w, s[w]);
        for (unsigned b = 0; b < f.outLen; ++b) T[b] ^= inner[b];
    }
    secureZero(inner, sizeof(inner));
    secureZero(outer, sizeof(outer));
    secureZero(u, sizeof(u));
    secureZero(istate, sizeof(istate));
    secureZero(ostate, sizeof(ostate));
    secureZero(s, sizeof(s));
    return true;
}

// PBKDF2-HMAC-SHA1 of every output block at once: the pad states are computed once, U1 of
// each block by the one-shot HMAC, and the remaining iterations of all blocks run as
// independent lanes (interleaved on the SHA extensions).
bool deriveSha1(const unsigned char *pw, unsigned pwLen, const unsigned char *salt, unsigned saltLen,
                unsigned iterations, unsigned keyLen, unsigned char *out)
{
    static const unsigned kMaxLanes = 4;
    unsigned char kb[64];
    uint32_t istate[5], ostate[5];
    if (!padKey(pw, pwLen, 1, 64, 0x36, kb)) return false;
    memcpy(istate, _vmSha2::sm_H160, sizeof(istate));
    digest::sha1Blocks(istate, kb, 1);
    for (int i = 0; i < 64; ++i) kb[i] ^= 0x36 ^ 0x5C;
    memcpy(ostate, _vmSha2::sm_H160, sizeof(ostate));
    digest::sha1Blocks(ostate, kb, 1);
    secureZero(kb, sizeof(kb));

    bool ok = true;
    // Carries data both ways: each row goes into the lane kernel as the U1 of its block and comes
    // back as the finished T.
    uint32_t t[kMaxLanes][5];
    unsigned char u[64];
    // index runs on across rounds and is never reset, so block numbers stay consecutive: the
    // second round starts at block 5.
    unsigned done = 0, index = 1;
    while (done < keyLen && ok) {
        unsigned lanes = 0;
        // Opens a lane only for a block that is still needed. With keyLen 50 the lanes start at
        // bytes 0, 20 and 40, so three run; with keyLen 100 the first round runs four and the
        // second one.
        for (; lanes < kMaxLanes && done + 20 * lanes < keyLen && ok; ++lanes, ++index) {
            unsigned char idx[4];
            putBe32(idx, index);
            const unsigned char *pieces[2] = {salt, idx};
            const unsigned int lens[2] = {saltLen, 4};
            ok = Hmac::doHMAC_pieces(pieces, lens, 2, pw, (int)pwLen, 1, u);
            for (int w = 0; w < 5; ++w) t[lanes][w] = digest::loadBe32(u + 4 * w);
        }
        // Leaves before the kernel runs, so a failed round adds nothing to out; blocks from
        // earlier rounds may already be there.
        if (!ok) break;
        // U1 counts as the first iteration. The subtraction needs iterations to be at least 1,
        // which derive ensures before calling.
        digest::sha1Pbkdf2Lanes(istate, ostate, t, lanes, iterations - 1);
        for (unsigned l = 0; l < lanes && done < keyLen; ++l) {
            for (int w = 0; w < 5; ++w) putBe32(u + 4 * w, t[l][w]);
            // The last block is cut to what is left: keyLen 50 takes 20, 20 and 10 bytes.
            const unsigned n = keyLen - done < 20 ? keyLen - done : 20;
            memcpy(out + done, u, n);
            done += n;
        }
    }
    secureZero(t, sizeof(t));
    secureZero(u, sizeof(u));
    secureZero(istate, sizeof(istate));
    secureZero(ostate, sizeof(ostate));
    return ok;
}

// One block by the one-shot HMAC (any hash).
bool blockGeneric(int hashId, const unsigned char *pw, unsigned pwLen, const unsigned char *salt, unsigned saltLen,
                  unsigned iterations, unsigned index, unsigned char *T)
{
    // The full HMAC output is chained and XORed here; derive and the_F then take only hashLen
    // bytes of T.
    const unsigned h = _vmHash::outputLen(hashId);
    unsigned char idx[4];
    putBe32(idx, index);
    const unsigned char *pieces[2] = {salt, idx};
    const unsigned int lens[2] = {saltLen, 4};
    unsigned char u[64], v[64];
    if (!Hmac::doHMAC_pieces(pieces, lens, 2, pw, (int)pwLen, hashId, u)) return false;
    memcpy(T, u, h);
    bool ok = true;
    for (unsigned it = 1; it < iterations && ok; ++it) {
        // Writes to v rather than over its own input, then copies back, so u always enters the
        // next pass as the previous U value.
        ok = Hmac::doHMAC(u, (int)h, pw, (int)pwLen, hashId, v);
        memcpy(u, v, h);
        for (unsigned b = 0; b < h; ++b) T[b] ^= u[b];
    }
    secureZero(u, sizeof(u));
    secureZero(v, sizeof(v));
    return ok;
}

// Chooses the iteration code for one block. Hashes without a case fall out of the switch to
// blockGeneric, even when fast is set. The SHA-1 case serves the_F, since derive sends fast SHA-1
// to deriveSha1 instead.
bool oneBlock(bool fast, int hashId, const unsigned char *pw, unsigned pwLen, const unsigned char *salt,
              unsigned saltLen, unsigned iterations, unsigned index, unsigned char *T)
{
    if (fast) {
        static const Family32 sha1 = {5, 20, _vmSha2::sm_H160, sha1Fn};
        static const Family32 sha256 = {8, 32, _vmSha2::sm_H256, sha256Fn};
        static const Family64 sha384 = {48, _vmSha2::sm_H384};
        static const Family64 sha512 = {64, _vmSha2::sm_H512};
        switch (hashId) {
        case 1: return blockFast32(sha1, hashId, pw, pwLen, salt, saltLen, iterations, index, T);
        case 7: return blockFast32(sha256, hashId, pw, pwLen, salt, saltLen, iterations, index, T);
        case 2: return blockFast64(sha384, hashId, pw, pwLen, salt, saltLen, iterations, index, T);
        case 3: return blockFast64(sha512, hashId, pw, pwLen, salt, saltLen, iterations, index, T);
        default: break;
        }
    }
    return blockGeneric(hashId, pw, pwLen, salt, saltLen, iterations, index, T);
}

bool derive(bool fast, const unsigned char *pw, unsigned pwLen, const unsigned char *salt, unsigned saltLen,
            unsigned iterations, int hashId, unsigned keyLen, unsigned char *out)
{
    // A null out is accepted when no bytes are wanted; likewise a null password or salt of length
    // 0 counts as empty.
    if (!out && keyLen) return false;
    if ((!pw && pwLen) || (!salt && saltLen)) return false;
    if (!_vmHash::isSupported(hashId)) return false;
    const unsigned h = _vmHash::outputLen(hashId);
    // The 64-byte buffers for T and the U values, here and in the block functions, depend on this
    // limit.
    if (h == 0 || h > 64) return false;
    // Also keeps the iterations - 1 in deriveSha1 from wrapping round to 4294967295.
    if (iterations == 0) iterations = 1;
    if (fast && hashId == 1) return deriveSha1(pw, pwLen, salt, saltLen, iterations, keyLen, out);
    // The one-shot HMAC uses the truncated SHA-1 (id 15) in full; PBKDF2 uses what it yields.
    const unsigned hl = _vmHash::hashLen(hashId);
    unsigned char T[64];
    bool ok = true;
    unsigned done = 0;
    // Block numbers start at 1. For SHA-256 and keyLen 40, block 1 supplies 32 bytes and block 2
    // the remaining 8.
    for (unsigned i = 1; done < keyLen && ok; ++i) {
        ok = oneBlock(fast, hashId, pw, pwLen, salt, saltLen, iterations, i, T);
        const unsigned n = keyLen - done < hl ? keyLen - done : hl;
        if (ok) memcpy(out + done, T, n);
        done += n;
    }
    secureZero(T, sizeof(T));
    return ok;
}

// Returns 0 on failure, after logging the name; both callers test for it before they use the
// identifier.
int resolveHash(const char *hashName, LogBase &log)
{
    const int id = _vmHash::hashId(hashName);
    if (!_vmHash::isSupported(id)) {
        log.LogError("Unsupported hash algorithm for key derivation.");
        log.LogData("hashAlg", hashName ? hashName : "(null)");
        return 0;
    }
    return id;
}

} // namespace

bool Pkcs5::pbkdf2Raw(const unsigned char *password, unsigned int passwordLen, const unsigned char *salt,
                      unsigned int saltLen, unsigned int iterations, int hashId, unsigned int keyLen, unsigned char *out)
{
    return derive(true, password, passwordLen, salt, saltLen, iterations, hashId, keyLen, out);
}

// Differs from pbkdf2Raw only in the flag, which bypasses deriveSha1 and the fast cases of
// oneBlock. Both routes get U1 from the same one-shot HMAC, so comparing them checks the later
// iterations, not U1.
bool Pkcs5::pbkdf2Reference(const unsigned char *password, unsigned int passwordLen, const unsigned char *salt,
                            unsigned int saltLen, unsigned int iterations, int hashId, unsigned int keyLen,
                            unsigned char *out)
{
    return derive(false, password, passwordLen, salt, saltLen, iterations, hashId, keyLen, out);
}

bool Pkcs5::the_F(const unsigned char *password, unsigned int passwordLen, const unsigned char *salt,
                  unsigned int saltLen, unsigned int iterations, unsigned int blockIndex, int hashId,
                  unsigned int keyLen, DataBuffer &out)
{
    // Block numbers start at 1, so 0 is refused rather than computed as a block that no derived
    // key contains.
    if (!_vmHash::isSupported(hashId) || blockIndex == 0) return false;
    if ((!password && passwordLen) || (!salt && saltLen)) return false;
    const unsigned hl = _vmHash::hashLen(hashId);
    unsigned char T[64];
    if (!oneBlock(true, hashId, password, passwordLen, salt, saltLen, iterations ? iterations : 1, blockIndex, T))
        return false;
    // Adds to whatever out already holds, unlike Pbkdf2_bin, which clears it first. For SHA-256,
    // keyLen 16 appends 16 bytes and keyLen 100 appends 32.
    const bool ok = out.append(T, keyLen < hl ? keyLen : hl);
    secureZero(T, sizeof(T));
    return ok;
}

bool Pkcs5::Pbkdf2_bin(DataBuffer &password, const char *hashName, DataBuffer &salt, int iterations, int keyLen,
                       DataBuffer &out, LogBase &log)
{
    LogContextExitor lce(log, "Pbkdf2");
    // Cleared before any check, so an early error return does not leave an older key in out.
    out.secureClear();
    if (keyLen < 0) {
        log.LogError("Invalid key length.");
        return false;
    }
    const int id = resolveHash(hashName, log);
    if (!id) return false;
    if (keyLen == 0) return true;
    // The key is derived straight into the buffer's spare room, and the size grows only at the
    // end, once derive has succeeded.
    unsigned char *p = out.getAppendPtr((unsigned)keyLen);
    if (!p) {
        log.LogError("Out of memory.");
        return false;
    }
    // Compared while still signed: cast first, -1 would become 4294967295 iterations.
    const unsigned it = iterations < 1 ? 1u : (unsigned)iterations;
    if (!derive(true, password.getData2(), password.getSize(), salt.getData2(), salt.getSize(), it, id,
                (unsigned)keyLen, p)) {
        // derive may have written some blocks before failing; they lie beyond the recorded size,
        // so they are wiped here through the pointer.
        secureZero(p, (unsigned)keyLen);
        log.LogError("PBKDF2 failed.");
        return false;
    }
    return out.addToSize((unsigned)keyLen);
}

bool Pkcs5::Pbkdf2(const char *password, const char *hashName, DataBuffer &salt, int iterations, int keyLen,
                   DataBuffer &out, LogBase &log)
{
    // Borrowed, not copied: the caller's string is neither copied nor touched.
    DataBuffer pw;
    // strlen ends the password at its first zero byte, so one that contains such bytes has to go
    // through Pbkdf2_bin. A null password leaves pw empty.
    if (password) pw.borrowData(const_cast<char *>(password), (unsigned)strlen(password));
    return Pbkdf2_bin(pw, hashName, salt, iterations, keyLen, out, log);
}

bool Pkcs5::Pbkdf1(const char *password, const char *hashName, DataBuffer &salt, int iterations, int keyLen,
                   DataBuffer &out, LogBase &log)
{
    LogContextExitor lce(log, "Pbkdf1");
    out.secureClear();
    const int id = resolveHash(hashName, log);
    if (!id) return false;
    const unsigned h = _vmHash::hashLen(id);
    if (keyLen < 0) {
        log.LogError("Invalid key length.");
        return false;
    }
    // The cast relies on negative lengths having returned above. PBKDF1 has no block counter to
    // extend its output, so one digest is the upper limit.
    if ((unsigned)keyLen > h) {
        log.LogError("PBKDF1 key length exceeds the hash output length.");
        log.LogDataLong("keyLen", keyLen);
        log.LogDataLong("hashLen", (long)h);
        return false;
    }
    if (!password) password = "";
    const unsigned pwLen = (unsigned)strlen(password);
    unsigned char t[64];
    const unsigned char *pieces[2] = {reinterpret_cast<const unsigned char *>(password), salt.getData2()};
    const unsigned int lens[2] = {pwLen, salt.getSize()};
    bool ok = _vmHash::doHashPieces(pieces, lens, 2, id, t);
    unsigned char t2[64];
    // The hash over password and salt was the first iteration: a count of 3 makes two passes here,
    // and a count of 1 or less makes none.
    for (int i = 1; i < iterations && ok; ++i) {
        ok = _vmHash::doHash(t, h, id, t2);
        memcpy(t, t2, h);
    }
    secureZero(t2, sizeof(t2));
    if (ok) ok = out.append(t, (unsigned)keyLen);
    secureZero(t, sizeof(t));
    if (!ok) log.LogError("PBKDF1 failed.");
    return ok;
}

} // namespace velmora
