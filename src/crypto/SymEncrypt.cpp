// Segment dispatch and whole-buffer encryption and decryption over any cipher of the
// framework.
//
// Whole-buffer calls build, key and destroy their own context, so successive calls do not
// chain. Padding (CBC and ECB) and the zero fill of CFB and OFB are applied to a copy of the
// last partial block only: the caller's input is never modified and is not copied whole.
//
// decryptAll wipes and removes what it appended whenever it fails, in particular when a GCM
// tag does not match or PKCS#7 padding (scheme 0) does not check out: a wrong key or
// tampered data is reported as a failure and never handed back as plaintext.
#include <cstring>

#include "crypto/SymCipher.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

bool isNone(const _vmCrypt &c) { return c.m_cryptAlgorithm == 5; }

bool isStream(const _vmCrypt &c) { return c.m_blockSize < 2; }

// Padding block size: the cipher's, except 16 for the old Blowfish (3) with schemes 0 and 1
// when the examined length is a multiple of 8.
unsigned padBlockSize(const _vmCrypt &c, const _vmSymSettings &s, unsigned len)
{
    if (c.m_cryptAlgorithm == 3 && (s.m_paddingScheme == 0 || s.m_paddingScheme == 1) && len % 8 == 0) return 16;
    return c.m_blockSize;
}

// Bytes DataBuffer::padForEncryption appends for a tail of len bytes (len < B).
unsigned paddingLength(int scheme, unsigned len, unsigned B)
{
    const unsigned r = len % B;
    if (scheme == 0 || scheme == 1) return B - r;
    if (scheme >= 2 && scheme <= 4) return r ? B - r : 0;
    return 0;
}

// Overwrites and removes everything appended to out from start on.
void wipeTail(DataBuffer &out, unsigned start)
{
    const unsigned size = out.getSize();
    if (size <= start) return;
    DataBuffer::secureZero(out.getData2() + start, size - start);
    out.shorten(size - start);
}

} // namespace

bool _vmCrypt::usesPadding(const _vmSymSettings &s) const
{
    if (m_blockSize < 2) return false;
    const int id = m_cryptAlgorithm;
    if (id == 5 || id == 9 || id == 12 || id == 444) return false;
    const int m = s.m_cipherMode;
    return !(m == 2 || m == 3 || m == 4 || m == 5);
}

bool _vmCrypt::encryptSegment(_vmCryptContext *ctx, _vmSymSettings &settings, const unsigned char *in, unsigned int n,
                              DataBuffer &out, LogBase &log)
{
    const int mode = settings.m_cipherMode;
    if ((!in || n == 0) && mode != 6 && mode != 7) return true;
    if (isNone(*this)) return in ? out.append(in, n) : true;
    if (isStream(*this)) {
        if (!ctx) {
            log.LogError("Context missing for stream encryption.");
            return false;
        }
        return streamEncrypt(*ctx, in, n, out, log);
    }
    if (mode == 1 || m_cryptAlgorithm == 3) return ecb_encrypt(in, n, out, log);
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    switch (mode) {
    case 0: return cbc_encrypt(*ctx, in, n, out, log);
    case 2: return cfb_encrypt(*ctx, in, n, out, log);
    case 3: return sshCtrEncryptOrDecrypt(*ctx, in, n, out, log);
    case 5: return ofb_encrypt(*ctx, in, n, out, log);
    case 6: return gcm_process(true, *this, *ctx, settings, in, n, out, log);
    default: break;
    }
    log.LogError("No valid cipher mode found for encryption.");
    return false;
}

bool _vmCrypt::decryptSegment(_vmCryptContext *ctx, _vmSymSettings &settings, const unsigned char *in, unsigned int n,
                              DataBuffer &out, LogBase &log)
{
    const int mode = settings.m_cipherMode;
    if ((!in || n == 0) && mode != 6 && mode != 7) return true;
    if (isNone(*this)) return in ? out.append(in, n) : true;
    if (isStream(*this)) {
        if (!ctx) {
            log.LogError("Context missing for stream decryption.");
            return false;
        }
        return streamDecrypt(*ctx, in, n, out, log);
    }
    if (mode == 1 || m_cryptAlgorithm == 3) return ecb_decrypt(in, n, out, log);
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    switch (mode) {
    case 0: return cbc_decrypt(*ctx, in, n, out, log);
    case 2: return cfb_decrypt(*ctx, in, n, out, log);
    case 3: return sshCtrEncryptOrDecrypt(*ctx, in, n, out, log);
    case 5: return ofb_decrypt(*ctx, in, n, out, log);
    case 6: return gcm_process(false, *this, *ctx, settings, in, n, out, log);
    default: break;
    }
    log.LogError("No valid cipher mode found for decryption.");
    return false;
}

// Transforms the last (or only) piece of a message: whole blocks where they lie, then a last
// block made of the partial tail plus padding (encryption, CBC/ECB) or zero fill (CFB/OFB,
// cut from the output afterwards). An empty piece still receives the paddings that are always
// added (schemes 0 and 1), as encryptAll of an empty buffer does.
bool _vmCrypt::segmentWithFill(bool encrypt, _vmCryptContext &ctx, _vmSymSettings &settings, const unsigned char *p,
                               unsigned int L, DataBuffer &out, LogBase &log)
{
    const int mode = settings.m_cipherMode;
    const bool fill = mode == 2 || mode == 5;
    const bool pad = encrypt && mode != 6 && mode != 7 && !fill && usesPadding(settings);
    unsigned head = L;
    unsigned zeroFill = 0;
    DataBuffer tail;
    tail.setSecure(true);
    if (fill || pad) {
        const unsigned B = fill ? m_blockSize : padBlockSize(*this, settings, L);
        head = L - (L % B);
        bool ok = tail.append(p + head, L - head);
        if (ok) {
            const int scheme = fill ? 3 : settings.m_paddingScheme;
            const unsigned added = tail.padForEncryption(scheme, (int)B);
            ok = added == paddingLength(scheme, L - head, B);
            zeroFill = fill ? added : 0;
        }
        if (!ok) {
            log.LogError("Failed to pad the data for encryption.");
            return false;
        }
    }
    if (head + tail.getSize() == 0 && mode != 6 && mode != 7) return true;
    bool ok = true;
    if (head > 0 || tail.getSize() == 0)
        ok = encrypt ? encryptSegment(&ctx, settings, p, head, out, log) : decryptSegment(&ctx, settings, p, head, out, log);
    if (ok && tail.getSize() > 0)
        ok = encrypt ? encryptSegment(&ctx, settings, tail.getData2(), tail.getSize(), out, log)
                     : decryptSegment(&ctx, settings, tail.getData2(), tail.getSize(), out, log);
    if (ok && fill) out.shorten(zeroFill);
    return ok;
}

bool _vmCrypt::encryptAll(_vmSymSettings &settings, const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    if (isNone(*this)) return out.append(in);
    const int mode = settings.m_cipherMode;
    const unsigned outStart = out.getSize();
    _vmCryptContext ctx;

    if (isStream(*this)) {
        if (!_initCrypt(true, settings, &ctx, log)) return false;
        if (mode == 7 && !aead_encrypt_setup(ctx, settings, log)) {
            log.LogError("stream aead_encrypt_setup failed.");
            return false;
        }
        if (!streamEncrypt(ctx, in.getData2(), in.getSize(), out, log)) {
            wipeTail(out, outStart);
            return false;
        }
        if (mode == 7 && !aead_encrypt_finalize(ctx, settings, log)) {
            log.LogError("stream aead_encrypt_finalize failed.");
            wipeTail(out, outStart);
            return false;
        }
        return true;
    }

    ctx.loadInitialIv((int)m_blockSize, settings);
    if (!_initCrypt(true, settings, &ctx, log)) return false;
    if (mode == 6 && !gcm_encrypt_setup(ctx, settings, log)) {
        log.LogError("gcm_encrypt_setup failed.");
        return false;
    }
    // Block ciphers have no AEAD of their own: mode 7 fails here.
    if (mode == 7 && !aead_encrypt_setup(ctx, settings, log)) {
        log.LogError("aead_encrypt_setup failed.");
        return false;
    }
    if (!segmentWithFill(true, ctx, settings, in.getData2(), in.getSize(), out, log)) {
        log.LogError("encrypt segment failed.");
        wipeTail(out, outStart);
        return false;
    }
    if (mode == 6 && !gcm_encrypt_finalize(ctx, settings, log)) {
        log.LogError("gcm_encrypt_finalize failed.");
        wipeTail(out, outStart);
        return false;
    }
    return true;
}

bool _vmCrypt::emptyWithoutPaddingBlock(const _vmSymSettings &settings, LogBase &log) const
{
    const int mode = settings.m_cipherMode;
    if (settings.m_paddingScheme != 0 || mode == 6 || mode == 7 || !usesPadding(settings)) return false;
    log.LogError("no padding block");
    return true;
}

bool _vmCrypt::decryptAll(_vmSymSettings &settings, const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    const int mode = settings.m_cipherMode;
    if (in.getSize() == 0 && mode != 6 && mode != 7) return !emptyWithoutPaddingBlock(settings, log);
    if (isNone(*this)) return out.append(in);
    const unsigned outStart = out.getSize();
    _vmCryptContext ctx;

    if (isStream(*this)) {
        if (!_initCrypt(false, settings, &ctx, log)) return false;
        if (mode == 7 && !aead_decrypt_setup(ctx, settings, log)) {
            log.LogError("stream aead_decrypt_setup failed.");
            return false;
        }
        if (!streamDecrypt(ctx, in.getData2(), in.getSize(), out, log)) {
            wipeTail(out, outStart);
            return false;
        }
        if (mode == 7 && !aead_decrypt_finalize(ctx, settings, log)) {
            log.LogError("stream aead_decrypt_finalize failed.");
            wipeTail(out, outStart);
            return false;
        }
        return true;
    }

    ctx.loadInitialIv((int)m_blockSize, settings);
    if (!_initCrypt(false, settings, &ctx, log)) {
        log.LogError("initCrypt failed.");
        return false;
    }
    if (mode == 6 && !gcm_decrypt_setup(ctx, settings, log)) return false;
    bool result = segmentWithFill(false, ctx, settings, in.getData2(), in.getSize(), out, log);
    if (!result) log.LogError("decryptSegment failed.");
    if (mode == 6 && !gcm_decrypt_finalize(ctx, settings, log)) result = false;
    if (result && usesPadding(settings) && mode != 6 && mode != 7)
        result = finalDecryptUnpad(settings, padBlockSize(*this, settings, in.getSize()), out, outStart, log);
    if (!result) wipeTail(out, outStart);
    return result;
}

// Removes the padding of a decryption that appended from outStart on (at least one block, so
// the padding lies within what it appended). PKCS#7 padding that does not check out is an
// error: the output is wiped and removed. A FIPS 81 count byte out of range is left alone.
bool _vmCrypt::finalDecryptUnpad(_vmSymSettings &settings, unsigned int pb, DataBuffer &out, unsigned int outStart,
                                 LogBase &log)
{
    if (out.getSize() <= outStart) return true;
    const int scheme = settings.m_paddingScheme;
    LogNull quiet;
    const bool ok = out.unpadAfterDecryption(scheme, (int)pb, scheme == 0 ? log : quiet);
    if (!ok && scheme == 0) {
        log.LogError("Invalid PKCS#7 padding after decryption (wrong key or corrupted data).");
        wipeTail(out, outStart);
        return false;
    }
    return true;
}

} // namespace velmora
