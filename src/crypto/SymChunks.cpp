// Chunked encryption and decryption: data handed over piece by piece, bytes that do not fill
// a chunk (m_chunkSize: the block size for block ciphers) held back in the context's
// m_pending until the next piece. The caller keys the context first (loadInitialIv,
// _initCrypt, and gcm_*_setup for GCM) and marks exactly the last piece final.
//
// The bytes produced equal those of encryptAll/decryptAll over the whole data, however the
// data is split:
//  - the final step always runs, so an empty final piece still gets the padding block;
//  - decryption with padding keeps the last whole block back until the final piece, where
//    the padding is removed (PKCS#7 padding that does not check out fails, wiping what the
//    final step appended);
//  - AEAD (mode 7) leaves the tag in m_authTag, as encryptAll does.
// GCM decryption necessarily hands out the plaintext of non-final pieces before the tag is
// checked in the final step; callers that cannot take that use decryptAll.
#include <cstring>

#include "crypto/SymCipher.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

void wipeFrom(DataBuffer &out, unsigned start)
{
    const unsigned size = out.getSize();
    if (size <= start) return;
    DataBuffer::secureZero(out.getData2() + start, size - start);
    out.shorten(size - start);
}

unsigned padBlock(const _vmCrypt &c, const _vmSymSettings &s, unsigned len)
{
    if (c.m_cryptAlgorithm == 3 && (s.m_paddingScheme == 0 || s.m_paddingScheme == 1) && len % 8 == 0) return 16;
    return c.m_blockSize;
}

} // namespace

bool _vmCrypt::encryptChunk(_vmCryptContext &ctx, _vmSymSettings &settings, bool final, DataBuffer &in,
                            DataBuffer &out, LogBase &log)
{
    if (m_cryptAlgorithm == 5) return out.append(in);
    DataBuffer &P = ctx.m_pending;
    const unsigned C = m_chunkSize ? m_chunkSize : 1;
    if (final) {
        if (P.getSize() == 0) return encryptFinalChunk(ctx, settings, in, out, log);
        if (!P.append(in)) {
            log.LogError("Out of memory.");
            return false;
        }
        const bool ok = encryptFinalChunk(ctx, settings, P, out, log);
        P.secureClear();
        return ok;
    }
    if (in.getSize() == 0) return true;
    if (P.getSize() == 0) {
        const unsigned R = in.getSize();
        const unsigned keep = R % C;
        if (R - keep > 0 && !encryptSegment(&ctx, settings, in.getData2(), R - keep, out, log)) return false;
        return P.append(in.getData2() + (R - keep), keep);
    }
    if (!P.append(in)) {
        log.LogError("Out of memory.");
        return false;
    }
    const unsigned R = P.getSize();
    const unsigned keep = R % C;
    if (R - keep > 0) {
        if (!encryptSegment(&ctx, settings, P.getData2(), R - keep, out, log)) return false;
        DataBuffer::secureZero(P.getData2(), R - keep);
        P.removeHead(R - keep);
    }
    return true;
}

bool _vmCrypt::encryptFinalChunk(_vmCryptContext &ctx, _vmSymSettings &settings, DataBuffer &in, DataBuffer &out,
                                 LogBase &log)
{
    if (m_cryptAlgorithm == 5) return out.append(in);
    const int mode = settings.m_cipherMode;
    const unsigned outStart = out.getSize();
    bool ok;
    if (m_blockSize < 2)
        ok = encryptSegment(&ctx, settings, in.getData2(), in.getSize(), out, log);
    else
        ok = segmentWithFill(true, ctx, settings, in.getData2(), in.getSize(), out, log);
    if (!ok) {
        wipeFrom(out, outStart);
        return false;
    }
    if (mode == 6 && !gcm_encrypt_finalize(ctx, settings, log)) {
        log.LogError("gcm_encrypt_finalize failed.");
        return false;
    }
    if (mode == 7 && !aead_encrypt_finalize(ctx, settings, log)) {
        log.LogError("aead_encrypt_finalize failed.");
        return false;
    }
    return true;
}

bool _vmCrypt::decryptChunk(_vmCryptContext &ctx, _vmSymSettings &settings, bool final, DataBuffer &in,
                            DataBuffer &out, LogBase &log)
{
    LogContextExitor lce(log, "decryptChunk", log.m_verboseLogging);
    if (m_cryptAlgorithm == 5) return out.append(in);
    DataBuffer &P = ctx.m_pending;
    const unsigned C = m_chunkSize ? m_chunkSize : 1;
    if (final) {
        if (P.getSize() == 0) return decryptFinalChunk(ctx, settings, in, out, log);
        if (!P.append(in)) {
            log.LogError("Out of memory.");
            return false;
        }
        const bool ok = decryptFinalChunk(ctx, settings, P, out, log);
        P.secureClear();
        return ok;
    }
    if (in.getSize() == 0) return true;
    // With padding the last whole block must reach the final step.
    const bool holdLast = usesPadding(settings) && settings.m_cipherMode != 6 && settings.m_cipherMode != 7;
    auto keepOf = [&](unsigned R) {
        unsigned keep = R % C;
        if (holdLast && keep == 0) keep = R < C ? R : C;
        return keep;
    };
    if (P.getSize() == 0) {
        const unsigned R = in.getSize();
        const unsigned keep = keepOf(R);
        if (R - keep == 0 && log.m_verboseLogging) log.LogInfo("Not enough accumulated input for a single block...");
        if (R - keep > 0 && !decryptSegment(&ctx, settings, in.getData2(), R - keep, out, log)) return false;
        return P.append(in.getData2() + (R - keep), keep);
    }
    if (!P.append(in)) {
        log.LogError("Out of memory.");
        return false;
    }
    const unsigned R = P.getSize();
    const unsigned keep = keepOf(R);
    if (R - keep == 0) {
        if (log.m_verboseLogging) log.LogInfo("Not enough accumulated input for a single block...");
        return true;
    }
    if (!decryptSegment(&ctx, settings, P.getData2(), R - keep, out, log)) return false;
    DataBuffer::secureZero(P.getData2(), R - keep);
    P.removeHead(R - keep);
    return true;
}

bool _vmCrypt::decryptFinalChunk(_vmCryptContext &ctx, _vmSymSettings &settings, DataBuffer &in, DataBuffer &out,
                                 LogBase &log)
{
    LogContextExitor lce(log, "decryptFinalChunk", log.m_verboseLogging);
    if (m_cryptAlgorithm == 5) return out.append(in);
    const int mode = settings.m_cipherMode;
    if (in.getSize() == 0 && mode != 6 && mode != 7) {
        if (log.m_verboseLogging) log.LogInfo("Zero input bytes for final chunk.");
        return !emptyWithoutPaddingBlock(settings, log);
    }
    const unsigned outStart = out.getSize();
    bool ok;
    if (m_blockSize < 2)
        ok = decryptSegment(&ctx, settings, in.getData2(), in.getSize(), out, log);
    else
        ok = segmentWithFill(false, ctx, settings, in.getData2(), in.getSize(), out, log);
    if (ok && mode == 6 && !gcm_decrypt_finalize(ctx, settings, log)) ok = false;
    if (ok && mode == 7 && m_blockSize < 2 && !aead_decrypt_finalize(ctx, settings, log)) {
        log.LogError("aead_decrypt_finalize failed.");
        ok = false;
    }
    if (ok && usesPadding(settings) && mode != 6 && mode != 7)
        ok = finalDecryptUnpad(settings, padBlock(*this, settings, in.getSize()), out, outStart, log);
    if (!ok) wipeFrom(out, outStart);
    return ok;
}

} // namespace velmora
