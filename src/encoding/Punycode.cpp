// RFC 3492 Punycode. See Punycode.h.
#include "encoding/Punycode.h"


namespace velmora {

namespace {

const uint32_t kBase = 36;
const uint32_t kTmin = 1;
const uint32_t kTmax = 26;
const uint32_t kSkew = 38;
const uint32_t kDamp = 700;
const uint32_t kInitialBias = 72;
const uint32_t kInitialN = 128;
const uint32_t kMaxUint = 0xFFFFFFFFu;
const uint32_t kMaxCodePoint = 0x10FFFF;

char encodeDigit(uint32_t d) { return (char)(d < 26 ? 'a' + d : '0' + (d - 26)); }

// The value of a digit character, or kBase when it is none.
uint32_t decodeDigit(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0' + 26;
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    return kBase;
}

// RFC 3492 section 6.1.
uint32_t adapt(uint32_t delta, uint32_t numPoints, bool firstTime)
{
    delta = firstTime ? delta / kDamp : delta / 2;
    delta += delta / numPoints;
    uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

uint32_t threshold(uint32_t k, uint32_t bias)
{
    if (k <= bias)
        return kTmin;
    if (k >= bias + kTmax)
        return kTmax;
    return k - bias;
}

bool isSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The UTF-32 code points of an XString (its terminator not included).
bool codePointsOf(XString &s, const uint32_t *&cps, unsigned &n)
{
    const unsigned char *p = s.getUtf32_xe();
    if (!p)
        return false;
    cps = reinterpret_cast<const uint32_t *>(p);
    n = s.getSizeWideChar() / 4;
    return true;
}

} // namespace

bool _vmPunyCode::encodeCodePoints(const uint32_t *cps, unsigned len, StringBuffer &out, LogBase &log)
{
    if (!cps || len == 0)
        return true;
    StringBuffer enc;
    for (unsigned j = 0; j < len; ++j) {
        if (cps[j] > kMaxCodePoint || isSurrogate(cps[j])) {
            log.LogError("Punycode input holds a value that is not a Unicode character.");
            return false;
        }
        if (cps[j] < 0x80 && !enc.appendChar((char)cps[j]))
            return false;
    }
    uint32_t h = enc.getSize();
    uint32_t b = h;
    if (b > 0 && !enc.appendChar('-'))
        return false;

    uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    while (h < len) {
        // The smallest code point not yet handled.
        uint32_t m = kMaxUint;
        for (unsigned j = 0; j < len; ++j)
            if (cps[j] >= n && cps[j] < m)
                m = cps[j];
        if (m - n > (kMaxUint - delta) / (h + 1)) {
            log.LogError("Punycode encoding overflow.");
            return false;
        }
        delta += (m - n) * (h + 1);
        n = m;
        for (unsigned j = 0; j < len; ++j) {
            if (cps[j] < n) {
                if (++delta == 0) {
                    log.LogError("Punycode encoding overflow.");
                    return false;
                }
            }
            if (cps[j] == n) {
                uint32_t q = delta;
                for (uint32_t k = kBase;; k += kBase) {
                    uint32_t t = threshold(k, bias);
                    if (q < t)
                        break;
                    if (!enc.appendChar(encodeDigit(t + (q - t) % (kBase - t))))
                        return false;
                    q = (q - t) / (kBase - t);
                }
                if (!enc.appendChar(encodeDigit(q)))
                    return false;
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
    return out.append(enc);
}

bool _vmPunyCode::decodeCodePoints(const uint32_t *cps, unsigned len, XString &out, LogBase &log)
{
    if (!cps || len == 0)
        return true;
    // The basic part ends at the last delimiter, unless that is the first character.
    unsigned b = 0;
    for (unsigned j = len; j > 0; --j) {
        if (cps[j - 1] == '-') {
            b = j - 1;
            break;
        }
    }
    // Only basic (ASCII) code points may stand before the delimiter (RFC 3492 section 6.2).
    for (unsigned j = 0; j < b; ++j) {
        if (cps[j] >= 0x80) {
            log.LogError("Punycode basic code points must be ASCII.");
            log.LogHex("value", cps[j]);
            return false;
        }
    }
    // The decoded code points, 4 bytes each in host order. Every decoded character costs at
    // least one input character, so len code points always suffice.
    DataBuffer output;
    if (!output.ensureBuffer(len * 4) || !output.append(cps, b * 4)) {
        log.LogError("Out of memory.");
        return false;
    }
    unsigned in = b > 0 ? b + 1 : 0;

    uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    while (in < len) {
        uint32_t oldi = i, w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (in >= len) {
                log.LogError("Punycode text ends inside a number.");
                return false;
            }
            uint32_t digit = decodeDigit(cps[in++]);
            if (digit >= kBase) {
                log.LogError("Invalid Punycode digit.");
                return false;
            }
            if (digit > (kMaxUint - i) / w) {
                log.LogError("Punycode decoding overflow.");
                return false;
            }
            i += digit * w;
            uint32_t t = threshold(k, bias);
            if (digit < t)
                break;
            if (w > kMaxUint / (kBase - t)) {
                log.LogError("Punycode decoding overflow.");
                return false;
            }
            w *= kBase - t;
        }
        uint32_t count = output.getSize() / 4 + 1;
        bias = adapt(i - oldi, count, oldi == 0);
        if (i / count > kMaxUint - n) {
            log.LogError("Punycode decoding overflow.");
            return false;
        }
        n += i / count;
        i %= count;
        if (n > kMaxCodePoint || isSurrogate(n)) {
            log.LogError("Punycode decodes to a value that is not a Unicode character.");
            log.LogHex("value", n);
            return false;
        }
        if (!output.insertAt(i * 4, &n, 4)) {
            log.LogError("Out of memory.");
            return false;
        }
        ++i;
    }
    if (output.getSize() == 0)
        return true;
    return out.appendUtf32N_xe(output.getData2(), output.getSize() / 4);
}

bool _vmPunyCode::punyEncode(XString &in, XString &out, LogBase &log)
{
    const uint32_t *cps = nullptr;
    unsigned n = 0;
    if (!codePointsOf(in, cps, n))
        return false;
    StringBuffer enc;
    if (!encodeCodePoints(cps, n, enc, log))
        return false;
    return out.appendSbUtf8(enc);
}

bool _vmPunyCode::punyDecode(XString &in, XString &out, LogBase &log)
{
    const uint32_t *cps = nullptr;
    unsigned n = 0;
    if (!codePointsOf(in, cps, n))
        return false;
    // Decode into a scratch string so that a failure appends nothing.
    XString dec;
    if (!decodeCodePoints(cps, n, dec, log))
        return false;
    return out.appendX(dec);
}

} // namespace velmora
