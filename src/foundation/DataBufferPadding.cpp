// Block padding on DataBuffer: adding it before encryption, removing and checking it after
// decryption. The checks run in constant time over a fixed window so that a padding oracle
// learns nothing from their timing.
#include <string.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/SecretCipher.h"

namespace velmora {

namespace {

unsigned blockOf(int blockSize)
{
    return blockSize == 8 ? 8u : 16u;
}

// 0xFFFFFFFF when a == b, else 0, without branches.
unsigned ctEq(unsigned a, unsigned b)
{
    unsigned x = a ^ b;
    return (unsigned)(((unsigned long long)x - 1) >> 32);  // x == 0: all ones
}

// 0xFFFFFFFF when a < b (both below 2^31), else 0.
unsigned ctLt(unsigned a, unsigned b)
{
    return (unsigned)(0u - ((a - b) >> 31));
}

// Appends k padding bytes of the scheme (k <= 255). False, nothing appended, for an unknown
// scheme or when the random source fails (reason logged).
bool appendPad(DataBuffer &db, int scheme, unsigned k, LogBase &log)
{
    if (k == 0)
        return true;
    unsigned char pad[256];
    switch (scheme) {
    case 0: memset(pad, (int)k, k); break;
    case 1:
        if (!_vmSecretCipher::fillRandom(pad, k - 1, log))
            return false;
        pad[k - 1] = (unsigned char)k;
        break;
    case 2:
        if (!_vmSecretCipher::fillRandom(pad, k, log))
            return false;
        break;
    case 3: memset(pad, 0, k); break;
    case 4: memset(pad, ' ', k); break;
    default: return false;
    }
    return db.append(pad, k);
}

// Bytes of padding a scheme adds to len for block b.
unsigned padLength(int scheme, unsigned len, unsigned b)
{
    unsigned r = len % b;
    if (scheme == 0 || scheme == 1)
        return b - r;
    return r == 0 ? 0 : b - r;
}

} // namespace

unsigned DataBuffer::padForEncryption(int scheme, int blockSize)
{
    if (!checkValidityDb() || scheme < 0 || scheme > 4)
        return 0;
    unsigned b = blockOf(blockSize);
    unsigned k = padLength(scheme, m_size, b);
    LogNull log;  // the caller reports the failure (0 instead of the bytes it expected)
    return appendPad(*this, scheme, k, log) ? k : 0;
}

bool DataBuffer::unpadAfterDecryption(int scheme, int blockSize, LogBase &log)
{
    if (!checkValidityDb())
        return false;
    if ((scheme != 0 && scheme != 1) || m_size == 0)
        return true;
    unsigned b = blockOf(blockSize);
    unsigned n = m_size;
    unsigned c = m_data[n - 1];
    // c in 1..b and c <= n.
    unsigned good = ~ctEq(c, 0) & ~ctLt(b, c) & ~ctLt(n, c);
    if (scheme == 0) {
        unsigned window = n < b ? n : b;
        for (unsigned i = 0; i < window; i++) {
            unsigned inPad = ctLt(i, c);
            unsigned same = ctEq(m_data[n - 1 - i], c);
            good &= ~inPad | same;
        }
    }
    if (!good) {
        log.LogError("Invalid padding.");
        return false;
    }
    m_size = n - c;
    return true;
}

bool DataBuffer::verifyTlsPadding(LogBase &log) const
{
    if (!m_data) {
        log.LogError("data is null");
        return false;
    }
    if (m_size == 0) {
        log.LogError("size is 0");
        return false;
    }
    unsigned n = m_size;
    unsigned p = m_data[n - 1];
    unsigned bigEnough = ~ctLt(n, p + 1);
    unsigned bytesOk = 0xFFFFFFFFu;
    // The 255 bytes before the last one (or all there are), whatever p says.
    unsigned window = n - 1 < 255 ? n - 1 : 255;
    for (unsigned i = 0; i < window; i++) {
        unsigned inPad = ctLt(i, p);
        unsigned same = ctEq(m_data[n - 2 - i], p);
        bytesOk &= ~inPad | same;
    }
    if (!bigEnough) {
        log.LogError("data buffer not large enough for indicated padding.");
        return false;
    }
    if (!bytesOk) {
        log.LogError("incorrect padding byte value.");
        return false;
    }
    return true;
}

bool DataBuffer::copyAndPadForEncryption(const DataBuffer &src, int scheme, int blockSize)
{
    if (!checkValidityDb() || scheme < 0 || scheme > 4)
        return false;
    unsigned b;
    if (scheme == 0) {
        if (blockSize < 1 || blockSize > 255)
            return false;
        b = (unsigned)blockSize;
    } else {
        b = blockOf(blockSize);
    }
    unsigned n = src.getSize();
    unsigned k = padLength(scheme, n, b);
    if (n > 0xFFFFFFFFu - k)
        return false;
    DataBuffer tmp;
    tmp.m_secure = m_secure || src.m_secure;
    LogNull log;
    if (!tmp.ensureBuffer(n + k) || !tmp.append(src.getData2(), n) || !appendPad(tmp, scheme, k, log))
        return false;
    bool secure = m_secure;
    takeData(tmp);
    m_secure = secure || src.m_secure;
    return true;
}

bool makePadFips81(unsigned char *out, unsigned dataLen, unsigned &padLen, unsigned blockSize, LogBase &log)
{
    padLen = 0;
    if (!out || blockSize < 1 || blockSize > 255)
        return false;
    unsigned k = blockSize - dataLen % blockSize;
    if (!_vmSecretCipher::fillRandom(out, k - 1, log))
        return false;
    out[k - 1] = (unsigned char)k;
    padLen = k;
    return true;
}

bool makeRandomPad(unsigned char *out, unsigned dataLen, unsigned &padLen, unsigned blockSize, LogBase &log)
{
    padLen = 0;
    if (!out || blockSize < 1 || blockSize > 255)
        return false;
    unsigned r = dataLen % blockSize;
    if (r == 0)
        return true;
    if (!_vmSecretCipher::fillRandom(out, blockSize - r, log))
        return false;
    padLen = blockSize - r;
    return true;
}

} // namespace velmora
