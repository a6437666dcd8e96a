/*
 * Computes a one-time password by repeated hashing. The string overload joins the lower-cased seed
 * and the pass phrase and hands the bytes to the buffer overload, which hashes them once, feeds
 * the 8-byte result back count times and prints it as hexadecimal. The hash is chosen once, before
 * the chain starts.
 */
#include "crypto/OneTimePassword.h"

#include <cstring>

#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"

namespace velmora {

namespace {

enum OtpHash { kOtpMd4, kOtpMd5, kOtpSha1 };

bool containsNoCase(const char *text, const char *what)
{
    if (!text)
        return false;
    size_t n = strlen(what);
    for (const char *p = text; *p; ++p) {
        size_t i = 0;
        // Setting bit 0x20 lowers ASCII letters and leaves digits as they are ('5' is 0x35 either
        // way), so what must be given in lower case.
        while (i < n && p[i] && (p[i] | 0x20) == what[i])
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

OtpHash otpHashOf(const char *algorithm)
{
    // MD5 is tested first and wins if both names occur; a null name matches neither and ends as
    // SHA-1.
    if (containsNoCase(algorithm, "md5"))
        return kOtpMd5;
    if (containsNoCase(algorithm, "md4"))
        return kOtpMd4;
    return kOtpSha1;
}

// One step of the chain: hash the n bytes and fold the digest to 8 bytes.
void otpStep(OtpHash h, const unsigned char *in, unsigned int n, unsigned char folded[8])
{
    unsigned char digest[20];
    if (h == kOtpSha1) {
        _vmSha1 sha;
        sha.initialize();
        sha.process(in, n);
        // The SHA-1 object delivers the folded 8 bytes itself, so digest stays unused on this
        // path.
        sha.finalize(folded, true);
        return;
    }
    if (h == kOtpMd5) {
        _vmMd5 md5;
        md5.digestBytes(in, n, digest);
    } else {
        _vmMd4 md4;
        md4.digestBytes(in, n, digest);
    }
    for (int i = 0; i < 8; ++i)
        folded[i] = digest[i] ^ digest[i + 8];
    memset(digest, 0, sizeof digest);
}

} // namespace

void OneTimePassword::calculateOtp(const char *passPhrase, const char *seed, int count, const char *algorithm,
                                   StringBuffer &out)
{
    DataBuffer joined;
    joined.setSecure(true);
    if (seed) {
        for (const char *p = seed; *p; ++p) {
            unsigned char c = (unsigned char)*p;
            if (c >= 'A' && c <= 'Z')
                c = (unsigned char)(c + ('a' - 'A'));
            joined.appendChar(c);
        }
    }
    if (passPhrase)
        joined.append(passPhrase, (unsigned)strlen(passPhrase));
    calculateOtp(joined, count, algorithm, out);
    joined.secureClear();
}

void OneTimePassword::calculateOtp(DataBuffer &data, int count, const char *algorithm, StringBuffer &out)
{
    out.clear();
    OtpHash h = otpHashOf(algorithm);
    unsigned char value[8];
    otpStep(h, data.getData2(), data.getSize(), value);
    // Input and output are the same array, which works because otpStep writes the fold only after
    // hashing its input. A count of 0 or below leaves the single hash above.
    for (int i = 0; i < count; ++i)
        otpStep(h, value, sizeof value, value);

    static const char kHex[] = "0123456789ABCDEF";
    // Four groups of 4 digits and a space make 20 characters, plus the terminating zero.
    char text[21];
    int k = 0;
    for (int g = 0; g < 4; ++g) {
        for (int b = 0; b < 2; ++b) {
            unsigned char c = value[g * 2 + b];
            text[k++] = kHex[c >> 4];
            text[k++] = kHex[c & 15];
        }
        text[k++] = ' ';
    }
    text[k] = 0;
    out.append(text);
    memset(value, 0, sizeof value);
}

} // namespace velmora
