// Symmetric-cipher throughput: AES-128 and AES-256 in CBC (encrypt and decrypt), CTR and GCM
// (encrypt and decrypt) over 16 KiB and 1 KiB messages, and PBKDF2-HMAC-SHA256 at 600,000
// iterations, by the library's own code and by OpenSSL's EVP interface (linked into this
// benchmark only). The GCM goal is at least 0.8 times OpenSSL's throughput.
//
// Both sides work as a record protocol does: the key is set once, each message gets its own
// IV/nonce (GCM: setup, text, tag per message), and buffers are reused.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "crypto/Aes.h"
#include "crypto/Pbkdf.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

using namespace velmora;

namespace {

// Runs the same cipher work through own() for the library and peer() for OpenSSL, then PBKDF2
// through a second pair of functions. CIPHER_BENCH hands both sides an operation and a key size,
// and both build key, IV and message from pattern() with the same seeds, so they process identical
// bytes. Keys and buffers are prepared before the timed loop; inside it each GCM message goes
// through setup, text and tag in that order. The enumerators' order matters, because both sides
// test op >= kGcmEnc to recognise GCM: a mode of another kind must be added before kGcmEnc.
enum Op { kCbcEnc, kCbcDec, kCtr, kGcmEnc, kGcmDec };

std::vector<unsigned char> pattern(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    // The cast keeps the low byte: with seed 3, i = 2 gives 265, stored as 9. As 131 is odd, the
    // sequence repeats only after 256 bytes.
    for (size_t i = 0; i < n; ++i) v[i] = (unsigned char)(i * 131 + seed);
    return v;
}

void own(benchmark::State &state, Op op, int keyBits)
{
    const size_t len = (size_t)state.range(0);
    const std::vector<unsigned char> key = pattern((size_t)keyBits / 8, 1), iv = pattern(16, 2), msg = pattern(len, 3);
    _vmCryptAes2 aes;
    _vmSymSettings s;
    s.m_cipherMode = (op == kCbcEnc || op == kCbcDec) ? 0 : (op == kCtr ? 3 : 6);
    s.m_paddingScheme = 3;
    s.m_keyLength = keyBits;
    s.m_secretKey.append(key.data(), (unsigned)key.size());
    // GCM takes the first 12 bytes of the pattern and the other modes all 16. The peer passes the
    // same 16-byte array, of which OpenSSL's GCM reads 12 by default.
    s.setIV2(iv.data(), op >= kGcmEnc ? 12 : 16);
    s.m_aad.append(iv.data(), 13);
    _vmCryptContext ctx;
    ctx.loadInitialIv(16, s);
    LogNull log;
    aes._initCrypt(op != kCbcDec && op != kGcmDec, s, &ctx, log);
    DataBuffer out;
    out.ensureBuffer((unsigned)len + 64);

    // For decryption, a valid tag of the message.
    DataBuffer tag;
    // Done once, ahead of the timing. The tag is copied out of the settings because the loop
    // clears s.m_authTag for every message; the text this leaves in out goes at the first
    // out.clear().
    if (op == kGcmDec) {
        aes.gcm_encrypt_setup(ctx, s, log);
        aes.encryptSegment(&ctx, s, msg.data(), (unsigned)len, out, log);
        aes.gcm_encrypt_finalize(ctx, s, log);
        tag.append(s.m_authTag);
    }
    for (auto _ : state) {
        out.clear();
        bool ok = true;
        switch (op) {
        case kCbcEnc:
        case kCtr: ok = aes.encryptSegment(&ctx, s, msg.data(), (unsigned)len, out, log); break;
        case kCbcDec: ok = aes.decryptSegment(&ctx, s, msg.data(), (unsigned)len, out, log); break;
        case kGcmEnc:
            // The && chain stops at the first step that fails, so no tag is made for a message
            // that was not encrypted.
            ok = aes.gcm_encrypt_setup(ctx, s, log) && aes.encryptSegment(&ctx, s, msg.data(), (unsigned)len, out, log) &&
                 aes.gcm_encrypt_finalize(ctx, s, log);
            break;
        case kGcmDec:
            // Decrypting the plaintext as if it were ciphertext; the tag check fails, which
            // costs the same as a match.
            s.m_authTag.clear();
            s.m_authTag.append(tag);
            // The results of these three calls are left out of ok on purpose: the final check is
            // expected to fail, and storing its result would report the run as an error.
            aes.gcm_decrypt_setup(ctx, s, log);
            aes.decryptSegment(&ctx, s, msg.data(), (unsigned)len, out, log);
            aes.gcm_decrypt_finalize(ctx, s, log);
            break;
        }
        if (!ok) state.SkipWithError("encryption failed");
        benchmark::DoNotOptimize(out.getData2());
    }
    // Counts message bytes only, so the time spent on the additional data and the tag lowers the
    // GCM figure.
    state.SetBytesProcessed(state.iterations() * (int64_t)len);
}

void peer(benchmark::State &state, Op op, int keyBits)
{
    const size_t len = (size_t)state.range(0);
    const std::vector<unsigned char> key = pattern((size_t)keyBits / 8, 1), iv = pattern(16, 2), msg = pattern(len, 3);
    const EVP_CIPHER *c = nullptr;
    if (op == kCbcEnc || op == kCbcDec) c = keyBits == 128 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    if (op == kCtr) c = keyBits == 128 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
    if (op >= kGcmEnc) c = keyBits == 128 ? EVP_aes_128_gcm() : EVP_aes_256_gcm();
    const bool enc = op != kCbcDec && op != kGcmDec;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv.data(), enc ? 1 : 0);
    // With padding on, CBC decryption would hold back the last block of each update. Without it,
    // messages must be whole 16-byte blocks, as 16384 and 1024 are.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<unsigned char> out(len + 64);
    unsigned char tag[16] = {0};
    for (auto _ : state) {
        int n = 0;
        if (op >= kGcmEnc) {
            // Null cipher and key keep those already loaded, and -1 keeps the direction, so only
            // the IV is renewed and the key setup is not paid for again.
            EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv.data(), -1);
            // A null output buffer marks the input as additional authenticated data, which has to
            // come before the text. These are the same 13 bytes own() puts in m_aad.
            EVP_CipherUpdate(ctx, nullptr, &n, iv.data(), 13);
            EVP_CipherUpdate(ctx, out.data(), &n, msg.data(), (int)len);
            // The expected tag must be in place before the final call, which compares it; when
            // encrypting, the tag can be read only after that call.
            if (!enc) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
            EVP_CipherFinal_ex(ctx, out.data() + n, &n);
            if (enc) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
        } else {
            EVP_CipherUpdate(ctx, out.data(), &n, msg.data(), (int)len);
        }
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * (int64_t)len);
}

// Pastes the name into two functions, so CIPHER_BENCH(Aes128Ctr, kCtr, 128) defines own_Aes128Ctr
// and openssl_Aes128Ctr. Each is registered with both message sizes, which makes four results per
// use.
#define CIPHER_BENCH(name, op, bits)                                                                                   \
    void own_##name(benchmark::State &s) { own(s, op, bits); }                                                      \
    void openssl_##name(benchmark::State &s) { peer(s, op, bits); }                                                 \
    BENCHMARK(own_##name)->Arg(16384)->Arg(1024);                                                                    \
    BENCHMARK(openssl_##name)->Arg(16384)->Arg(1024);

CIPHER_BENCH(Aes128CbcEncrypt, kCbcEnc, 128)
CIPHER_BENCH(Aes256CbcEncrypt, kCbcEnc, 256)
CIPHER_BENCH(Aes128CbcDecrypt, kCbcDec, 128)
CIPHER_BENCH(Aes256CbcDecrypt, kCbcDec, 256)
CIPHER_BENCH(Aes128Ctr, kCtr, 128)
CIPHER_BENCH(Aes256Ctr, kCtr, 256)
CIPHER_BENCH(Aes128GcmEncrypt, kGcmEnc, 128)
CIPHER_BENCH(Aes256GcmEncrypt, kGcmEnc, 256)
CIPHER_BENCH(Aes128GcmDecrypt, kGcmDec, 128)
CIPHER_BENCH(Aes256GcmDecrypt, kGcmDec, 256)

const int kPbkdfIterations = 600000;

void own_Pbkdf2Sha256(benchmark::State &state)
{
    DataBuffer pw, salt, out;
    pw.appendStr("correct horse battery staple");
    salt.append(pattern(16, 5).data(), 16);
    LogNull log;
    for (auto _ : state) {
        // 32 bytes is exactly one SHA-256 output, so a derivation computes a single PBKDF2 block.
        // Asking for more would multiply the work on both sides.
        Pkcs5::Pbkdf2_bin(pw, "sha256", salt, kPbkdfIterations, 32, out, log);
        benchmark::DoNotOptimize(out.getData2());
    }
}

void openssl_Pbkdf2Sha256(benchmark::State &state)
{
    const char *pw = "correct horse battery staple";
    const std::vector<unsigned char> salt = pattern(16, 5);
    unsigned char out[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(pw, (int)strlen(pw), salt.data(), 16, kPbkdfIterations, EVP_sha256(), 32, out);
        benchmark::DoNotOptimize(out);
    }
}

// No byte count is set for this pair, so the result to compare is the time of one whole
// derivation.
BENCHMARK(own_Pbkdf2Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK(openssl_Pbkdf2Sha256)->Unit(benchmark::kMillisecond);

} // namespace
