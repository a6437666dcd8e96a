#include "pkcs/Pkcs12Kdf.h"

#include <atomic>
#include <cstring>

#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

namespace {

std::atomic<unsigned> g_maxIterations(Pkcs12Kdf::kDefaultMaxIterations);

// Decodes one UTF-8 sequence at s[i..n); returns the code point and advances i, or returns
// 0xFFFD for a malformed byte (one byte consumed).
unsigned nextCodePoint(const unsigned char *s, size_t n, size_t &i)
{
    unsigned c = s[i];
    unsigned len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > n) {
        ++i;
        return 0xFFFD;
    }
    unsigned cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (unsigned k = 1; k < len; ++k) {
        unsigned b = s[i + k];
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += len;
    return cp > 0x10FFFF ? 0xFFFD : cp;
}

} // namespace

void Pkcs12Kdf::setMaxIterations(unsigned n) { g_maxIterations.store(n ? n : kDefaultMaxIterations); }

unsigned Pkcs12Kdf::getMaxIterations() { return g_maxIterations.load(); }

bool Pkcs12Kdf::checkIterations(long count, LogBase &log)
{
    if (count < 1) {
        log.LogError("Invalid iteration count.");
        log.LogDataLong("iterationCount", count);
        return false;
    }
    if ((unsigned long)count > (unsigned long)getMaxIterations()) {
        log.LogError("Iteration count exceeds the limit.");
        log.LogDataLong("iterationCount", count);
        log.LogDataLong("maxIterations", (long)getMaxIterations());
        return false;
    }
    return true;
}

bool Pkcs12Kdf::passwordToBmp(const char *utf8, DataBuffer &out)
{
    out.secureClear();
    out.setSecure(true);
    const unsigned char *s = (const unsigned char *)(utf8 ? utf8 : "");
    size_t n = strlen((const char *)s);
    size_t i = 0;
    while (i < n) {
        unsigned cp = nextCodePoint(s, n, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unsigned hi = 0xD800 + (cp >> 10), lo = 0xDC00 + (cp & 0x3FF);
            if (!out.appendChar2((unsigned char)(hi >> 8), (unsigned char)hi) ||
                !out.appendChar2((unsigned char)(lo >> 8), (unsigned char)lo))
                return false;
        } else if (!out.appendChar2((unsigned char)(cp >> 8), (unsigned char)cp)) {
            return false;
        }
    }
    return out.appendChar2(0, 0);
}

bool Pkcs12Kdf::deriveKey(const DataBuffer &bmpPassword, const DataBuffer &salt, int iterations, int id, int hashId,
                          unsigned n, DataBuffer &out, LogBase &log)
{
    out.secureClear();
    out.setSecure(true);
    if (hashId != 1 && hashId != 7 && hashId != 2 && hashId != 3) {
        log.LogError("Unsupported hash algorithm for PKCS#12 key derivation.");
        return false;
    }
    if (!checkIterations(iterations, log))
        return false;
    const unsigned u = _vmHash::hashLen(hashId);
    const unsigned v = (hashId == 2 || hashId == 3) ? 128 : 64;
    if (n > 1024 || salt.getSize() > 1024 || bmpPassword.getSize() > 4096) {
        log.LogError("PKCS#12 key derivation input too large.");
        return false;
    }
    // I = S || P, each the input repeated to a multiple of v bytes.
    unsigned sLen = v * ((salt.getSize() + v - 1) / v);
    unsigned pLen = v * ((bmpPassword.getSize() + v - 1) / v);
    DataBuffer I;
    I.setSecure(true);
    if (!I.resize(sLen + pLen))
        return false;
    unsigned char *ip = I.getData2();
    for (unsigned k = 0; k < sLen; ++k)
        ip[k] = salt.byteAt(k % salt.getSize());
    for (unsigned k = 0; k < pLen; ++k)
        ip[sLen + k] = bmpPassword.byteAt(k % bmpPassword.getSize());
    unsigned char D[128];
    memset(D, id & 0xFF, v);
    unsigned char A[64], B[128], T[64];
    while (out.getSize() < n) {
        const unsigned char *pieces[2] = {D, I.getData2()};
        unsigned lens[2] = {v, I.getSize()};
        if (!_vmHash::doHashPieces(pieces, lens, 2, hashId, A))
            return false;
        for (int r = 1; r < iterations; ++r) {
            if (!_vmHash::doHash(A, u, hashId, T))
                return false;
            memcpy(A, T, u);
        }
        unsigned take = n - out.getSize() < u ? n - out.getSize() : u;
        if (!out.append(A, take))
            return false;
        if (out.getSize() >= n)
            break;
        // B = A repeated to v bytes; every v-byte block Ij of I becomes (Ij + B + 1) mod 2^(8v).
        for (unsigned k = 0; k < v; ++k)
            B[k] = A[k % u];
        for (unsigned j = 0; j < I.getSize(); j += v) {
            unsigned carry = 1;
            for (int k = (int)v - 1; k >= 0; --k) {
                carry += (unsigned)ip[j + k] + B[k];
                ip[j + k] = (unsigned char)carry;
                carry >>= 8;
            }
        }
    }
    memset(A, 0, sizeof(A));
    memset(T, 0, sizeof(T));
    memset(B, 0, sizeof(B));
    return true;
}

bool Pkcs12Kdf::opensslPasswordToKey(const char *password, const DataBuffer &salt, unsigned keyLen, DataBuffer &out,
                                     LogBase &log)
{
    out.secureClear();
    out.setSecure(true);
    if (salt.getSize() < 8) {
        log.LogError("No IV found in DEK-Info header.");
        return false;
    }
    const char *pw = password ? password : "";
    unsigned char d[16];
    bool first = true;
    while (out.getSize() < keyLen) {
        const unsigned char *pieces[3] = {d, (const unsigned char *)pw, salt.getData2()};
        unsigned lens[3] = {16, (unsigned)strlen(pw), 8};
        if (first) {
            pieces[0] = nullptr;
            lens[0] = 0;
        }
        if (!_vmHash::doHashPieces(pieces, lens, 3, 5, d))
            return false;
        first = false;
        unsigned take = keyLen - out.getSize() < 16 ? keyLen - out.getSize() : 16;
        if (!out.append(d, take))
            return false;
    }
    memset(d, 0, sizeof(d));
    return true;
}

bool Pkcs12Kdf::pemPasswordToSecretKey(XString &password, DataBuffer &key, const DataBuffer &iv, LogBase &log)
{
    LogContextExitor ctx(log, "setOpenSshPassword");
    StringBuffer pw;
    pw.setSecureBuf(true);
    pw.append(password.getAnsi());
    bool ok = opensslPasswordToKey(pw.getString(), iv, 32, key, log);
    pw.secureClear();
    return ok;
}

} // namespace velmora
