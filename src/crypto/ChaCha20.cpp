// ChaCha20 and ChaCha20-Poly1305 (see ChaCha20.h).
#include "crypto/ChaCha20.h"

#include <cstring>
#include <new>

#include "crypto/ChaChaCore.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

// Assembling the word byte by byte gives the same value on hosts of either byte order and needs no
// alignment of p: bytes 01 02 03 04 become 0x04030201. The casts come before the shifts because a
// byte of 0x80 or more, shifted left by 24 as a plain int, would run into the sign bit.
inline uint32_t load32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void store64le(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

// AEAD data moves in pieces of this size: ChaCha20 over a piece, then Poly1305 over the same
// bytes while they are still in the core's caches. A full TLS record (16 KiB) is one piece:
// each piece ends the vector Poly1305's lanes (a group times the descending powers and a sum),
// which at 4 KiB cost about 1,000 instructions a record, and measured 3 % slower.
const unsigned int kAeadPiece = 16384;

// The IV length the caller meant: as given to setIV/setIV2, else what the buffer holds.
unsigned int ivLength(const _vmSymSettings &s)
{
    const unsigned int have = s.m_iv.getSize();
    if (s.m_ivLength == 0) return have;
    // The smaller of the two lengths wins, so a stated length can't reach past the buffer. A
    // stated 12 with 16 bytes held gives 12, and the first 12 bytes are used; a stated 12 with 8
    // bytes held gives 8, which nonceUsable refuses.
    return s.m_ivLength < have ? s.m_ivLength : have;
}

// RFC 8439 takes a nonce of exactly 96 bits: a longer one is not cut and a shorter one not
// zero-filled (either would make distinct nonces collide).
bool nonceUsable(const _vmSymSettings &s) { return ivLength(s) == 12; }

// Source of the Poly1305 padding; a pad is at most 15 bytes, so 16 zeros are enough.
const unsigned char kZeros[16] = {0};

} // namespace

_vmCryptChaCha::_vmCryptChaCha() : m_aeadActive(false), m_aeadCipherLen(0), m_nonceBits(96), m_aadLen(0)
{
    m_cryptAlgorithm = 12;
    m_cryptName.append("chacha20");
    m_blockSize = 1;
    m_chunkSize = 64;
}

_vmCryptChaCha::~_vmCryptChaCha() {}

// Yields null instead of throwing when memory runs out; the caller owns the object.
_vmCryptChaCha *_vmCryptChaCha::createNewObject() { return new (std::nothrow) _vmCryptChaCha(); }

bool _vmCryptChaCha::chacha_keysetup(uint32_t *state, const unsigned char *key, unsigned int keyBytes)
{
    // The literals carry a terminating zero as a 17th byte; only the first 16 are loaded as state
    // words 0..3.
    static const unsigned char sigma[] = "expand 32-byte k";
    static const unsigned char tau[] = "expand 16-byte k";
    if (!state || !key || (keyBytes != 16 && keyBytes != 32)) return false;
    const unsigned char *c = keyBytes == 32 ? sigma : tau;
    for (int i = 0; i < 4; ++i) state[i] = load32(c + 4 * i);
    for (int i = 0; i < 4; ++i) state[4 + i] = load32(key + 4 * i);
    // A 16-byte key fills words 4..7 and again words 8..11, so k2 must stay at the start of the
    // key there: key + 16 would read past its end.
    const unsigned char *k2 = keyBytes == 32 ? key + 16 : key;
    for (int i = 0; i < 4; ++i) state[8 + i] = load32(k2 + 4 * i);
    return true;
}

void _vmCryptChaCha::chacha_ivsetup(uint32_t *state, uint32_t counter, const unsigned char *nonce12)
{
    state[12] = counter;
    for (int i = 0; i < 3; ++i) state[13 + i] = load32(nonce12 + 4 * i);
}

bool _vmCryptChaCha::_initCrypt(bool, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log)
{
    // In mode 7, block 0 of this key and nonce is spent on the Poly1305 key in aead_setup, so the
    // data has to start at block 1. Starting at 0 would encrypt data with the very bytes that key
    // the authenticator.
    if (settings.m_cipherMode == 7) settings.m_initialCounter = 1;
    if (!ctx) {
        log.LogError("chacha20 needs context for initialization.");
        return false;
    }
    const unsigned int keyBytes = settings.m_secretKey.getSize();
    if (keyBytes != 16 && keyBytes != 32) {
        log.LogError("ChaCha20 needs 256-bit or 128-bit secret key.");
        return false;
    }
    if (!nonceUsable(settings)) {
        log.LogError("ChaCha20 needs an 12-byte IV.");
        log.LogDataLong("ivSize", (long)ivLength(settings));
        return false;
    }
    chacha_keysetup(ctx->m_chachaState, settings.m_secretKey.getData2(), keyBytes);
    chacha_ivsetup(ctx->m_chachaState, (uint32_t)settings.m_initialCounter, settings.m_iv.getData2());
    return true;
}

bool _vmCryptChaCha::streamCrypt(bool encrypt, _vmCryptContext &ctx, const unsigned char *in, unsigned int n,
                                 DataBuffer &out, LogBase &)
{
    if (n == 0) return true;
    // Room for the whole output is reserved before the counter, the MAC or the length changes, so
    // a failed allocation leaves the cipher state as it was. The bytes count as part of out only
    // after addToSize at the end.
    unsigned char *dst = out.getAppendPtr(n);
    if (!dst) return false;
    uint32_t *st = ctx.m_chachaState;
    const bool mac = m_aeadActive;
    if (mac) m_aeadCipherLen += n;
    unsigned int done = 0;
    while (done < n) {
        const unsigned int piece = (n - done) < kAeadPiece ? (n - done) : kAeadPiece;
        const unsigned char *src = in + done;
        unsigned char *o = dst + done;
        // Poly1305 covers the ciphertext in both directions: on decryption that is the input,
        // here, and on encryption the output, after the XOR below. Decrypted bytes therefore reach
        // out before the tag has been checked, and a caller must not act on them until
        // aead_decrypt_finalize returns true.
        if (mac && !encrypt) m_poly.poly1305_update(src, piece);
        // For a last piece of 150 bytes, whole is 2 and rest is 22, so the tail covers offsets 128
        // to 149. A full piece is exactly 256 blocks, so a rest can occur only in the last piece
        // of a call.
        const unsigned int whole = piece / 64;
        if (whole) chachacore::xorBlocks(st, src, o, whole);
        const unsigned int rest = piece - 64 * whole;
        if (rest) {
            unsigned char ks[64];
            // The block is used up even if only a few bytes are needed. Splitting a message into
            // calls of 10 and 54 bytes thus gives other output than one call of 64; callers have
            // to split at multiples of 64.
            chachacore::keystreamBlock(st, ks);
            for (unsigned int i = 0; i < rest; ++i) o[64 * whole + i] = src[64 * whole + i] ^ ks[i];
            DataBuffer::secureZero(ks, sizeof(ks));
        }
        if (mac && encrypt) m_poly.poly1305_update(o, piece);
        done += piece;
    }
    return out.addToSize(n);
}

bool _vmCryptChaCha::streamEncrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                                   LogBase &log)
{
    if (n == 0) return true;
    if (!in) return false;
    return streamCrypt(true, ctx, in, n, out, log);
}

bool _vmCryptChaCha::streamDecrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                                   LogBase &log)
{
    if (n == 0) return true;
    if (!in) return false;
    return streamCrypt(false, ctx, in, n, out, log);
}

bool _vmCryptChaCha::initAeadState(_vmSymSettings &settings, uint32_t *state)
{
    if (settings.m_secretKey.getSize() != 32 || !nonceUsable(settings)) return false;
    chacha_keysetup(state, settings.m_secretKey.getData2(), 32);
    chacha_ivsetup(state, 0, settings.m_iv.getData2());
    return true;
}

bool _vmCryptChaCha::blockFunction(_vmSymSettings &, uint32_t *state, LogBase &log)
{
    if (!state) {
        log.LogError("blockFunction failed.");
        return false;
    }
    unsigned char ks[64];
    uint32_t tmp[16];
    // keystreamBlock steps the counter of the state it is given, so it runs on a copy, and state
    // then receives nothing but the block's words.
    memcpy(tmp, state, sizeof(tmp));
    chachacore::keystreamBlock(tmp, ks);
    for (int i = 0; i < 16; ++i) state[i] = load32(ks + 4 * i);
    DataBuffer::secureZero(ks, sizeof(ks));
    DataBuffer::secureZero(tmp, sizeof(tmp));
    return true;
}

bool _vmCryptChaCha::aead_setup(_vmCryptContext &, _vmSymSettings &settings, LogBase &log)
{
    if (settings.m_keyLength != 256 || settings.m_secretKey.getSize() != 32) {
        log.LogError("chacha20_poly1305_aead key must be 256-bits.");
        return false;
    }
    settings.m_initialCounter = 0;
    uint32_t state[16];
    if (!initAeadState(settings, state)) {
        log.LogError("initAeadState failed.");
        log.LogDataLong("secretKeySize", (long)settings.m_secretKey.getSize());
        log.LogDataLong("ivSize", (long)ivLength(settings));
        return false;
    }
    if (!blockFunction(settings, state, log)) {
        log.LogError("blockFunction failed.");
        return false;
    }
    unsigned char polyKey[32];
    // Only the first 32 of the 64 block bytes become the Poly1305 key, written low byte first;
    // words 8..15 are dropped.
    for (int i = 0; i < 8; ++i) {
        const uint32_t w = state[i];
        polyKey[4 * i] = (unsigned char)w;
        polyKey[4 * i + 1] = (unsigned char)(w >> 8);
        polyKey[4 * i + 2] = (unsigned char)(w >> 16);
        polyKey[4 * i + 3] = (unsigned char)(w >> 24);
    }
    m_poly.poly1305_init(polyKey);
    DataBuffer::secureZero(polyKey, sizeof(polyKey));
    DataBuffer::secureZero(state, sizeof(state));
    const unsigned int aadLen = settings.m_aad.getSize();
    m_poly.poly1305_update(settings.m_aad.getData2(), aadLen);
    // Additional data of 20 bytes gets 12 zeros; a length of 0 or a multiple of 16 gets none. The
    // ciphertext thereby starts on a 16-byte boundary of the MAC input.
    if (aadLen % 16) m_poly.poly1305_update(kZeros, 16 - aadLen % 16);
    m_aadLen = aadLen;
    // Set only once the key and the additional data are in m_poly; from here on streamCrypt feeds
    // the MAC and counts bytes.
    m_aeadActive = true;
    m_aeadCipherLen = 0;
    return true;
}

bool _vmCryptChaCha::aead_finalize(bool encrypt, _vmCryptContext &, _vmSymSettings &settings, LogBase &log)
{
    if (!m_aeadActive) {
        log.LogError("AEAD chacha20_poly1305 was not set up.");
        return false;
    }
    // The total over the stream calls decides the padding: 100 bytes leave 4 over, so 12 zeros
    // follow.
    if (m_aeadCipherLen % 16) m_poly.poly1305_update(kZeros, (unsigned int)(16 - m_aeadCipherLen % 16));
    unsigned char lens[16];
    // Both lengths are unpadded byte counts, additional data first. They tell apart inputs that
    // look alike after zero padding, such as data that itself ends in zeros.
    store64le(lens, m_aadLen);
    store64le(lens + 8, m_aeadCipherLen);
    m_poly.poly1305_update(lens, 16);
    unsigned char tag[16];
    if (!m_poly.poly1305_final(tag)) {
        log.LogError("AEAD chacha20_poly1305 was not set up.");
        return false;
    }
    if (encrypt) {
        settings.m_authTag.clear();
        const bool ok = settings.m_authTag.append(tag, 16);
        DataBuffer::secureZero(tag, sizeof(tag));
        return ok;
    }
    const bool same = constantTimeEqual(tag, 16, settings.m_authTag.getData2(), settings.m_authTag.getSize());
    DataBuffer::secureZero(tag, sizeof(tag));
    if (!same) {
        log.LogError("AEAD chacha20_poly1305 decrypt authentication tag not equal to the expected value.");
        StringBuffer hex;
        settings.m_authTag.toHexString(hex);
        log.LogData("expectedTag", hex.getString());
        return false;
    }
    return true;
}

bool _vmCryptChaCha::aead_encrypt_setup(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    return aead_setup(ctx, settings, log);
}

bool _vmCryptChaCha::aead_decrypt_setup(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    return aead_setup(ctx, settings, log);
}

bool _vmCryptChaCha::aead_encrypt_finalize(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    return aead_finalize(true, ctx, settings, log);
}

bool _vmCryptChaCha::aead_decrypt_finalize(_vmCryptContext &ctx, _vmSymSettings &settings, LogBase &log)
{
    return aead_finalize(false, ctx, settings, log);
}

bool _vmCryptChaCha::ssh_key_init(_vmCryptContext &ctx, const unsigned char *key, LogBase &log)
{
    if (!key) {
        log.LogError("ChaCha20 needs 256-bit or 128-bit secret key.");
        return false;
    }
    chacha_keysetup(ctx.m_chachaState, key, 32);
    // Counter and nonce start at zero; ssh_set_iv then has to run for each packet, since it alone
    // brings in the sequence number and restarts the block counter.
    ctx.m_chachaState[12] = ctx.m_chachaState[13] = ctx.m_chachaState[14] = ctx.m_chachaState[15] = 0;
    return true;
}

bool _vmCryptChaCha::ssh_set_iv(_vmCryptContext &ctx, unsigned int sequenceNumber, LogBase &)
{
    ctx.m_chachaState[12] = 0;
    ctx.m_chachaState[13] = 0;
    ctx.m_chachaState[14] = 0;
    // State words are serialized low byte first, so the swap makes the number appear in big-endian
    // order: 5 becomes 0x05000000, which goes out as 00 00 00 05.
    ctx.m_chachaState[15] = __builtin_bswap32(sequenceNumber);
    return true;
}

} // namespace velmora
