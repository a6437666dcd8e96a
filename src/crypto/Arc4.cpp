// ARC4 (see Arc4.h).
#include "crypto/Arc4.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

// Runs a byte-wise keystream cipher whose whole running state, a 256-entry permutation and two
// indexes, lives in the caller's context rather than in the cipher object. _initCrypt must run
// first: it resets that state, keys it and optionally skips the start of the keystream.
// streamEncrypt then appends the input to the output and transforms it there, and streamDecrypt is
// the same operation. Each call moves the state on, so the two directions of a connection need
// separate contexts.
_vmCryptArc4::_vmCryptArc4()
{
    m_cryptAlgorithm = 9;
    m_cryptName.append("arc4");
    m_blockSize = 1;
    m_chunkSize = 1;
}

_vmCryptArc4 *_vmCryptArc4::createNewObject() { return new (std::nothrow) _vmCryptArc4(); }

void _vmCryptArc4::keySchedule(_vmCryptContext &ctx, const unsigned char *key, int keyLen)
{
    _vmArc4Context &a = ctx.m_arc4;
    for (uint32_t i = 0; i < 256; ++i) a.m_S[i] = i;
    a.m_i = 0;
    a.m_j = 0;
    // Returning here leaves the identity permutation and zero indexes, a valid but unkeyed state.
    if (!key || keyLen <= 0) return;
    if (keyLen > 256) keyLen = 256;
    uint32_t j = 0;
    int k = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t t = a.m_S[i];
        j = (j + t + key[k]) & 0xFF;
        a.m_S[i] = a.m_S[j];
        a.m_S[j] = t;
        if (++k == keyLen) k = 0;
    }
}

void _vmCryptArc4::arc4_PrepareKey(_vmCryptContext &ctx, DataBuffer &key, unsigned int n)
{
    if (n == 0) n = 1;
    if (n > 256) n = 256;
    const unsigned int have = key.getSize();
    if (have == 0) {
        // No key bytes at all: a single zero byte, as an empty key of length 1.
        const unsigned char zero = 0;
        keySchedule(ctx, &zero, 1);
        return;
    }
    // Trimming n to the bytes present keeps keySchedule inside the buffer: n 16 with a 5-byte key
    // becomes 5, and the schedule cycles over those 5.
    if (n > have) n = have;
    keySchedule(ctx, key.getData2(), (int)n);
}

void _vmCryptArc4::arc4_cipher(_vmCryptContext &ctx, unsigned char *buf, int n)
{
    _vmArc4Context &a = ctx.m_arc4;
    uint32_t i = a.m_i, j = a.m_j;
    uint32_t *S = a.m_S;
    for (int k = 0; k < n; ++k) {
        i = (i + 1) & 0xFF;
        const uint32_t si = S[i];
        j = (j + si) & 0xFF;
        const uint32_t sj = S[j];
        S[i] = sj;
        S[j] = si;
        buf[k] ^= (unsigned char)S[(si + sj) & 0xFF];
    }
    a.m_i = i;
    a.m_j = j;
}

bool _vmCryptArc4::stir1536(_vmCryptContext &ctx)
{
    unsigned char scratch[1536] = {0};
    // XOR into zeros leaves raw keystream in scratch, hence the wipe afterwards.
    arc4_cipher(ctx, scratch, (int)sizeof(scratch));
    DataBuffer::secureZero(scratch, sizeof(scratch));
    return true;
}

bool _vmCryptArc4::_initCrypt(bool, _vmSymSettings &settings, _vmCryptContext *ctx, LogBase &log)
{
    if (!ctx) {
        LogContextExitor lc(log, "initCrypt_arc4");
        log.LogError("ARC4 needs context for initialization.");
        return false;
    }
    ctx->m_arc4.resetArcModeContext();
    const int bits = settings.m_keyLength;
    // Bits round down to whole bytes: 128 gives 16, while 7 gives 0, which arc4_PrepareKey raises
    // to 1.
    const unsigned int n = bits > 0 ? (unsigned int)bits / 8 : 0;
    arc4_PrepareKey(*ctx, settings.m_secretKey, n);
    // Must follow the key schedule, which would otherwise reset the indexes it advances.
    if (settings.m_arc4Drop1536) stir1536(*ctx);
    return true;
}

bool _vmCryptArc4::streamEncrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                                 LogBase &)
{
    if (n == 0) return true;
    if (!in) return false;
    const unsigned int start = out.getSize();
    if (!out.append(in, n)) return false;
    // Taken after append, so it points into the buffer as it stands once grown.
    unsigned char *p = out.getData2() + start;
    // arc4_cipher takes an int count: large inputs go in pieces.
    while (n > 0) {
        const unsigned int k = n < 0x40000000u ? n : 0x40000000u;
        arc4_cipher(ctx, p, (int)k);
        p += k;
        n -= k;
    }
    return true;
}

bool _vmCryptArc4::streamDecrypt(_vmCryptContext &ctx, const unsigned char *in, unsigned int n, DataBuffer &out,
                                 LogBase &log)
{
    return streamEncrypt(ctx, in, n, out, log);
}

} // namespace velmora
