// Encryption and decryption of everything a pull-style data source delivers, written piece
// by piece to a push-style output: the data-source drivers of the cipher framework.
//
// Templates over the source, output and I/O-parameter types, so that they serve the library's
// data sources and outputs (a source has `bool endOfStream()` and `bool readSourcePM(char *,
// unsigned int, unsigned int &, ProgressMonitor *, LogBase &)`; an output has `bool
// writeDbPM(const DataBuffer &, IoParams &, LogBase &)`) and the tests' scripted ones alike.
// The progress monitor travels separately (the one of the I/O parameters).
//
// The loop:
//  1. One read buffer: 64000 bytes per read, 6400 when memory is short.
//  2. While the source is not at its end and fewer than numBytes bytes were read (numBytes
//     below 0: no limit): read at most one buffer, never past numBytes, so a source that
//     holds more than numBytes is not over-read. The piece is final when the count reaches
//     numBytes, the source reports its end, or a read delivers nothing.
//  3. Data that arrives in one piece (a source already at its end included) takes the
//     whole-buffer path (encryptAll/decryptAll): the same bytes as encrypting the buffer,
//     padding block and GCM tag included.
//  4. Otherwise the cipher is keyed once (GCM set up, AEAD set up), each piece goes through
//     the chunk operations into a scratch buffer that is written before the next read, and
//     the final piece produces the held-back bytes, the padding and the tag (left in
//     m_authTag, as the whole-buffer path leaves it).
// A failed read (an abort through the monitor included) or write fails the call. Memory use
// does not grow with the data. Decryption writes plaintext before the final piece is
// checked: after a failed GCM tag or PKCS#7 check the output has received unauthenticated
// bytes and the caller must discard it.
#pragma once

#include <new>

#include "crypto/SymCipher.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

class ProgressMonitor;

struct SymSourceLimits {
    static constexpr unsigned int kReadSize = 64000;
    static constexpr unsigned int kSmallReadSize = 6400;
};

template <class Source, class Output, class IoParams>
bool symCryptSourceToOutput(bool encrypt, _vmCrypt &cipher, _vmSymSettings &settings, Source &src,
                            long long numBytes, Output &out, IoParams &io, ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor lce(log, encrypt ? "encryptSourceToOutput" : "decryptSourceToOutput");
    unsigned int chunk = SymSourceLimits::kReadSize;
    char *buf = new (std::nothrow) char[chunk + 64];
    if (!buf) {
        chunk = SymSourceLimits::kSmallReadSize;
        buf = new (std::nothrow) char[chunk + 64];
    }
    if (!buf) {
        log.LogError("Unable to allocate input buffer.");
        return false;
    }
    _vmCryptContext ctx;
    ctx.loadInitialIv((int)cipher.m_blockSize, settings);
    DataBuffer piece, result;
    piece.setSecure(true);
    result.setSecure(!encrypt);
    unsigned long long total = 0;
    bool started = false, ok = true, done = false;
    while (ok && !done) {
        bool final = false;
        unsigned int n = 0;
        if (src.endOfStream() || (numBytes >= 0 && total >= (unsigned long long)numBytes)) {
            final = true;
        } else {
            unsigned int want = chunk;
            if (numBytes >= 0 && (unsigned long long)numBytes - total < want)
                want = (unsigned int)((unsigned long long)numBytes - total);
            if (!src.readSourcePM(buf, want, n, pm, log)) {
                log.LogError("Failed to read next chunk from data source");
                ok = false;
                break;
            }
            if (n > want) n = want;
            total += n;
            final = n == 0 || src.endOfStream() || (numBytes >= 0 && total >= (unsigned long long)numBytes);
        }
        piece.clear();
        if (n && !piece.append(buf, n)) {
            log.LogError("Out of memory.");
            ok = false;
            break;
        }
        result.secureClear();
        if (final && !started) {
            // Everything in one piece: the whole-buffer path.
            ok = encrypt ? cipher.encryptAll(settings, piece, result, log)
                         : cipher.decryptAll(settings, piece, result, log);
            if (ok && result.getSize() && !out.writeDbPM(result, io, log)) ok = false;
            done = true;
            break;
        }
        if (!started) {
            started = true;
            if (!cipher._initCrypt(encrypt, settings, &ctx, log)) {
                ok = false;
                break;
            }
            const int mode = settings.m_cipherMode;
            if (mode == 6) {
                const bool s = encrypt ? cipher.gcm_encrypt_setup(ctx, settings, log)
                                       : cipher.gcm_decrypt_setup(ctx, settings, log);
                if (!s) {
                    log.LogError(encrypt ? "gcm_encrypt_setup failed." : "gcm_decrypt_setup failed.");
                    ok = false;
                    break;
                }
            } else if (mode == 7) {
                const bool s = encrypt ? cipher.aead_encrypt_setup(ctx, settings, log)
                                       : cipher.aead_decrypt_setup(ctx, settings, log);
                if (!s) {
                    log.LogError(encrypt ? "aead_encrypt_setup failed." : "aead_decrypt_setup failed.");
                    ok = false;
                    break;
                }
            }
        }
        const bool step = encrypt ? cipher.encryptChunk(ctx, settings, final, piece, result, log)
                                  : cipher.decryptChunk(ctx, settings, final, piece, result, log);
        if (!step) {
            log.LogError(encrypt ? "Failed to encrypt data source to output..."
                                 : "Failed to decrypt data source to output...");
            ok = false;
            break;
        }
        if (result.getSize() && !out.writeDbPM(result, io, log)) {
            ok = false;
            break;
        }
        if (final) done = true;
    }
    DataBuffer::secureZero(buf, chunk + 64);
    delete[] buf;
    result.secureClear();
    return ok;
}

} // namespace velmora
