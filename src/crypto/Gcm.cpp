// Galois/Counter Mode (NIST SP 800-38D), cipher mode 6, over any 16-byte block cipher of the
// framework. The IV, the additional data and the text may arrive in pieces of any length;
// the state lives in the context's _vmGcmContext, the key in the cipher object.
//
// Per message: gcm_*_setup (H, IV, all of m_aad), one or more gcm_process calls (through
// encryptSegment/decryptSegment), gcm_*_finalize. H and the material derived from it are
// built once per key: a setup under the key the context last saw reuses them.
//
// Tag checks are constant time and never log the computed tag. After a failed check the
// plaintext already written must be discarded; the whole-buffer drivers wipe it.
#include <cstring>

#include "crypto/GcmKernels.h"
#include "crypto/SymCipher.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// Counts in the last four bytes, big-endian. A byte that wraps to zero carries left, so 00 00 00
// FF becomes 00 00 01 00. FF FF FF FF wraps to zero and leaves the first 12 bytes alone, as GCM
// requires.
inline void inc32(unsigned char *y)
{
    for (int i = 15; i >= 12; --i)
        if (++y[i] != 0) break;
}

inline void xorInto(unsigned char *x, const unsigned char *p, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) x[i] ^= p[i];
}

inline void putBe64(unsigned char *p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = (unsigned char)v;
        v >>= 8;
    }
}

inline void multH(_vmGcmContext &g) { gcmk::multH(*g.m_tables, g.m_X); }

} // namespace

// H is the cipher's output for the zero block, so it depends on the key alone and can outlive a
// message. The accumulator, counts and phase cannot, and are reset whether or not the tables are
// reused.
bool _vmCrypt::gcm_init(bool encrypt, _vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    (void)encrypt;
    (void)settings;
    _vmGcmContext &g = ctx.m_gcm;
    if (!g.ensureTables()) {
        log.LogError("Unable to allocate GCM tables.");
        return false;
    }
    _vmGcmContextTables &t = *g.m_tables;
    // A serial of 0 never counts as a match. The carry-less-multiply availability must match as
    // well, since the tables are tied to it.
    const bool reuse = m_keySerial != 0 && t.m_keySerial == m_keySerial && t.m_clmul == aescore::clmulAvailable();
    if (!reuse) {
        unsigned char zero[16] = {0};
        encryptOneBlock(zero, g.m_H);
        gcmk::buildTables(g.m_H, m_keySerial, t);
    }
    DataBuffer::secureZero(g.m_X, 16);
    DataBuffer::secureZero(g.m_buf, 16);
    g.m_ivMode = 0;
    g.m_phase = 0;
    g.m_bufLen = 0;
    g.m_aadBits = 0;
    g.m_textBits = 0;
    return true;
}

// Phase 0 only. Collects IV bytes in m_buf and hashes each full block into m_X. m_aadBits serves
// as the IV's bit count here, until gcm_add_aad takes it over.
bool _vmCrypt::gcm_add_iv(bool encrypt, _vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    (void)encrypt;
    _vmGcmContext &g = ctx.m_gcm;
    if (settings.m_iv.getSize() == 0 || settings.m_ivLength == 0) {
        unsigned char zero[16] = {0};
        settings.m_iv.secureClear();
        settings.m_iv.append(zero, 16);
        settings.m_ivLength = 12;
    }
    if (g.m_phase != 0) {
        log.LogError("Not in IV mode.");
        return false;
    }
    if (g.m_bufLen > 15) {
        log.LogError("buflen error.");
        return false;
    }
    // m_ivLength decides how many bytes are used: shorter data is padded with zeros (8 bytes under
    // a length of 12 gain 4), longer data is cut off at n.
    const unsigned n = settings.m_ivLength;
    // (getIv64 refuses lengths below 2; GCM takes IVs of any length.)
    if (settings.m_iv.getSize() < n && !settings.m_iv.appendCharN(0, n - settings.m_iv.getSize())) {
        log.LogError("Unable to allocate GCM IV buffer.");
        return false;
    }
    const unsigned char *iv = settings.m_iv.getData2();
    if (!iv) {
        log.LogError("Unable to allocate GCM IV buffer.");
        return false;
    }
    // Remembers that the IV is longer than 12 bytes. The fill level alone can't tell: a 28-byte IV
    // hashes one block and leaves 12 bytes in m_buf, just like a 12-byte IV.
    if ((uint64_t)g.m_bufLen + n > 12) g.m_ivMode = 1;
    unsigned i = 0;
    // Whole blocks can bypass m_buf only while it is empty; otherwise the bytes would be hashed
    // out of order.
    if (g.m_bufLen == 0 && n >= 16) {
        const unsigned nb = n / 16;
        gcmk::ghashBlocks(*g.m_tables, g.m_X, iv, nb);
        g.m_aadBits += 128ULL * nb;
        i = nb * 16;
    }
    for (; i < n; ++i) {
        g.m_buf[g.m_bufLen++] = iv[i];
        if (g.m_bufLen == 16) {
            xorInto(g.m_X, g.m_buf, 16);
            multH(g);
            g.m_aadBits += 128;
            g.m_bufLen = 0;
        }
    }
    return true;
}

// The first call closes the IV, derives the starting counter and moves to phase 1, even when there
// is no additional data. Later calls in phase 1 only hash more data.
bool _vmCrypt::gcm_add_aad(bool encrypt, _vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    (void)encrypt;
    _vmGcmContext &g = ctx.m_gcm;
    if (g.m_bufLen > 16) {
        log.LogError("Internal error.");
        return false;
    }
    if (g.m_phase == 0) {
        // Exactly 12 bytes: the counter block is the IV followed by 00 00 00 01. Any other length,
        // shorter ones included, goes through GHASH below.
        if (g.m_ivMode == 0 && g.m_bufLen == 12) {
            memcpy(g.m_Y, g.m_buf, 12);
            g.m_Y[12] = 0;
            g.m_Y[13] = 0;
            g.m_Y[14] = 0;
            g.m_Y[15] = 1;
        } else {
            // XORing only the bytes present amounts to zero padding the last block.
            xorInto(g.m_X, g.m_buf, (unsigned)g.m_bufLen);
            if (g.m_bufLen > 0) {
                g.m_aadBits += 8ULL * (unsigned)g.m_bufLen;
                multH(g);
            }
            // GHASH of the IV ends with a block of 64 zero bits and the IV length in bits, 128 for
            // a 16-byte IV.
            unsigned char len[16] = {0};
            putBe64(len + 8, g.m_aadBits);
            xorInto(g.m_X, len, 16);
            multH(g);
            memcpy(g.m_Y, g.m_X, 16);
        }
        // m_Y moves on with the text, so the starting value is kept for masking the tag in
        // gcm_done.
        memcpy(g.m_Y0, g.m_Y, 16);
        // The accumulator and bit count held IV state and must start from zero for the additional
        // data.
        DataBuffer::secureZero(g.m_X, 16);
        DataBuffer::secureZero(g.m_buf, 16);
        g.m_aadBits = 0;
        g.m_bufLen = 0;
        g.m_phase = 1;
    }
    if (g.m_phase != 1 || g.m_bufLen == 16) {
        log.LogError("Internal error 2");
        return false;
    }
    const unsigned char *a = settings.m_aad.getData2();
    const unsigned n = settings.m_aad.getSize();
    unsigned i = 0;
    if (g.m_bufLen == 0 && n >= 16) {
        const unsigned nb = n / 16;
        gcmk::ghashBlocks(*g.m_tables, g.m_X, a, nb);
        g.m_aadBits += 128ULL * nb;
        i = nb * 16;
    }
    // Bytes go straight into m_X, and the multiplication waits for a full block. A partial block
    // stays pending with its length in m_bufLen; gcm_process completes it.
    for (; i < n; ++i) {
        g.m_X[g.m_bufLen++] ^= a[i];
        if (g.m_bufLen == 16) {
            multH(g);
            g.m_aadBits += 128;
            g.m_bufLen = 0;
        }
    }
    return true;
}

// From phase 2 on, m_buf holds the keystream block for m_Y and m_bufLen says how much of it is
// used. A value of 16 means the block is used up but its multiplication is still owed.
bool _vmCrypt::gcm_process(bool encrypt, _vmCrypt &cipher, _vmCryptContext &ctx, _vmSymSettings &settings,
                           const unsigned char *in, unsigned int n, DataBuffer &out, LogBase &log)
{
    (void)settings;
    LogContextExitor lce(log, "gcm_process", log.m_verboseSsl);
    if (n > 0 && !in) {
        log.LogError("NULL input.");
        return false;
    }
    _vmGcmContext &g = ctx.m_gcm;
    if (!g.m_tables || g.m_bufLen > 16 || (g.m_phase != 1 && g.m_phase != 2)) return false;
    if (cipher.m_blockSize != 16) return false;
    // Input inside the output's block would move when the output grows.
    DataBuffer copy;
    const unsigned char *b = out.getData2();
    if (in && b && in >= b && in < b + out.getBufSize()) {
        copy.setSecure(true);
        if (!copy.append(in, n)) {
            log.LogError("Unable to allocate GCM output buffer.");
            return false;
        }
        in = copy.getData2();
    }
    unsigned char *dst = out.getAppendPtr(n);
    if (!dst) {
        log.LogError("Unable to allocate GCM output buffer.");
        return false;
    }
    // The first text call, even with n of 0, finishes the additional data and enters phase 2,
    // which gcm_done insists on. Text starts at the counter after m_Y0.
    if (g.m_phase == 1) {
        if (g.m_bufLen > 0) {
            g.m_aadBits += 8ULL * (unsigned)g.m_bufLen;
            multH(g);
        }
        inc32(g.m_Y);
        cipher.encryptOneBlock(g.m_Y, g.m_buf);
        g.m_bufLen = 0;
        g.m_phase = 2;
    }
    unsigned i = 0;
    if (n > 0 && g.m_bufLen == 16) {
        g.m_textBits += 128;
        multH(g);
        inc32(g.m_Y);
        cipher.encryptOneBlock(g.m_Y, g.m_buf);
        g.m_bufLen = 0;
    }
    if (g.m_bufLen == 0 && n >= 16) {
        const unsigned nb = n / 16;
        // The fused path must leave m_X, m_Y and m_buf as the fallback does. GHASH always covers
        // ciphertext: the input when decrypting, the output when encrypting, hence the two places.
        // The last step prepares keystream for the following bytes.
        if (!cipher.gcmBlocks(encrypt, g, in, dst, nb)) {
            if (!encrypt) gcmk::ghashBlocks(*g.m_tables, g.m_X, in, nb);
            cipher.runBlocks(kBulkCtr32, g.m_Y, in, dst, nb);
            if (encrypt) gcmk::ghashBlocks(*g.m_tables, g.m_X, dst, nb);
            cipher.encryptOneBlock(g.m_Y, g.m_buf);
        }
        g.m_textBits += 128ULL * nb;
        i = nb * 16;
    }
    // With a fresh 40-byte text, the bulk step takes 32 bytes and this loop 8, leaving m_bufLen at
    // 8 and m_textBits at 256. gcm_done adds the other 64 bits.
    for (; i < n; ++i) {
        if (g.m_bufLen == 16) {
            g.m_textBits += 128;
            multH(g);
            inc32(g.m_Y);
            cipher.encryptOneBlock(g.m_Y, g.m_buf);
            g.m_bufLen = 0;
        }
        const unsigned char c = in[i];
        const unsigned char o = (unsigned char)(c ^ g.m_buf[g.m_bufLen]);
        dst[i] = o;
        g.m_X[g.m_bufLen] ^= encrypt ? o : c;
        ++g.m_bufLen;
    }
    out.addToSize(n);
    return true;
}

// Settles the pending block, hashes both bit lengths and masks the result with the encrypted m_Y0.
// It must run on the cipher object whose key processed the text.
bool _vmCrypt::gcm_done(bool encrypt, _vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    _vmGcmContext &g = ctx.m_gcm;
    if (g.m_bufLen > 16) {
        log.LogError("invalid GCM buflen");
        return false;
    }
    if (g.m_phase != 2 || !g.m_tables) {
        log.LogError("invalid GCM mode");
        return false;
    }
    if (g.m_bufLen > 0) {
        g.m_textBits += 8ULL * (unsigned)g.m_bufLen;
        multH(g);
    }
    unsigned char len[16];
    putBe64(len, g.m_aadBits);
    putBe64(len + 8, g.m_textBits);
    xorInto(g.m_X, len, 16);
    multH(g);
    unsigned char s[16];
    encryptOneBlock(g.m_Y0, s);
    xorInto(s, g.m_X, 16);
    // The phase ends here: a new message needs a new setup.
    g.m_phase = 3;
    DataBuffer::secureZero(g.m_buf, 16);

    const unsigned have = settings.m_authTag.getSize();
    // Tag length follows m_authTag: empty or over 16 gives 16, under 12 gives 12. When decrypting,
    // the size must equal that result, so a missing, 8-byte or 20-byte tag fails before any
    // comparison.
    const unsigned tagLen = (have == 0 || have > 16) ? 16 : (have < 12 ? 12 : have);
    bool ok = true;
    if (encrypt) {
        settings.m_authTag.clear();
        ok = settings.m_authTag.append(s, tagLen);
        if (!ok) log.LogError("Unable to store the GCM tag.");
    } else {
        ok = have == tagLen && constantTimeEqual(s, settings.m_authTag.getData2(), tagLen);
        if (!ok) log.LogError("GCM decrypt authentication tag not equal to the expected value.");
    }
    DataBuffer::secureZero(s, sizeof(s));
    return ok;
}

bool _vmCrypt::gcm_encrypt_setup(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    if (m_blockSize != 16) {
        log.LogError("Incompatible encryption algorithm");
        return false;
    }
    settings.m_authTag.clear();
    return gcm_init(true, ctx, settings, log) && gcm_add_iv(true, ctx, settings, log) &&
           gcm_add_aad(true, ctx, settings, log);
}

// Unlike the encrypt setup, leaves m_authTag alone, because it holds the expected tag that
// gcm_done compares against.
bool _vmCrypt::gcm_decrypt_setup(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    if (m_blockSize != 16) {
        log.LogError("Incompatible encryption algorithm");
        return false;
    }
    return gcm_init(false, ctx, settings, log) && gcm_add_iv(false, ctx, settings, log) &&
           gcm_add_aad(false, ctx, settings, log);
}

bool _vmCrypt::gcm_encrypt_finalize(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    LogContextExitor lce(log, "gcm_encrypt_finalize", log.m_verboseSsl);
    if (m_blockSize != 16) {
        log.LogError("Incompatible encryption algorithm");
        return false;
    }
    return gcm_done(true, ctx, settings, log);
}

bool _vmCrypt::gcm_decrypt_finalize(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    LogContextExitor lce(log, "gcm_decrypt_finalize", log.m_verboseSsl);
    if (m_blockSize != 16) {
        log.LogError("Incompatible encryption algorithm");
        return false;
    }
    return gcm_done(false, ctx, settings, log);
}

} // namespace velmora
