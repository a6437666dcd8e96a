// Ascii85 on raw memory. See Ascii85.h for the contract.
#include "encoding/Ascii85.h"

#include <cstdint>

namespace velmora {

namespace {
// Form feed and vertical tab are not in this set, so decode rejects them as bad characters.
inline bool isSpace85(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
} // namespace

bool Ascii85::encode(const unsigned char *in, size_t n, EncSink &sink)
{
    if (!in || n == 0) return true;
    EncBlockWriter<256> w(sink);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t v = ((uint32_t)in[i] << 24) | ((uint32_t)in[i + 1] << 16) | ((uint32_t)in[i + 2] << 8) | in[i + 3];
        if (v == 0) {
            w.put('z');
            continue;
        }
        unsigned char c[5];
        // Division yields the least significant digit first, so c is filled from its end.
        for (int j = 4; j >= 0; --j) {
            c[j] = (unsigned char)('!' + v % 85);
            v /= 85;
        }
        w.putN(c, 5);
    }
    size_t k = n - i;
    if (k > 0) {
        // Missing bytes count as zero and only the first k + 1 digits are written: the single byte
        // 0x01 gives v = 16777216, digits 0, 27 and so on, and the text "!<".
        uint32_t v = 0;
        for (size_t j = 0; j < 4; ++j) v = (v << 8) | (j < k ? in[i + j] : 0);
        unsigned char c[5];
        for (int j = 4; j >= 0; --j) {
            c[j] = (unsigned char)('!' + v % 85);
            v /= 85;
        }
        w.putN(c, k + 1);
    }
    // The results of the puts are not looked at; the answer rests on this flush alone.
    return w.flush();
}

const char *Ascii85::decode(const char *text, size_t n, EncSink &sink)
{
    if (!text || n == 0) return nullptr;
    const unsigned char *t = (const unsigned char *)text;
    size_t start = 0;
    while (start < n && isSpace85(t[start])) ++start;
    // Both characters must be present, because "<" alone is an ordinary digit (27).
    if (start + 1 < n && t[start] == '<' && t[start + 1] == '~') start += 2;

    // First pass: find the end of the data and check the characters.
    size_t end = start;
    // Nothing is written in this pass, so a bad character leaves the sink untouched even when good
    // groups come before it. Text after "~>" is never looked at.
    for (; end < n; ++end) {
        unsigned char c = t[end];
        if ((c >= '!' && c <= 'u') || c == 'z' || isSpace85(c)) continue;
        if (c == '~' && end + 1 < n && t[end + 1] == '>') break;
        return "Invalid ascii85 input: char not in ascii85 alphabet.";
    }

    EncBlockWriter<256> w(sink);
    uint32_t digits[5];
    unsigned cnt = 0;
    for (size_t i = start; i < end; ++i) {
        unsigned char c = t[i];
        if (isSpace85(c)) continue;
        if (c == 'z') {
            if (cnt != 0) {
                w.flush();
                return "Invalid ascii85 input: z inside a group.";
            }
            static const unsigned char zeros[4] = {0, 0, 0, 0};
            w.putN(zeros, 4);
            continue;
        }
        digits[cnt++] = (uint32_t)(c - '!');
        if (cnt == 5) {
            uint64_t v = 0;
            for (int j = 0; j < 4; ++j) v = v * 85 + digits[j];
            // v is 64 bits wide, so the product can't wrap before the test. "s8W-!" gives exactly
            // 0xFFFFFFFF and passes both tests; one more in the fourth digit fails here, one more
            // in the fifth fails below.
            if (v * 85 > 0xFFFFFFFFull) {
                w.flush();
                return "Invalid ascii85 input: integer overflow.";
            }
            v = v * 85 + digits[4];
            if (v > 0xFFFFFFFFull) {
                w.flush();
                return "Invalid ascii85 input: integer overflow..";
            }
            unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                                  (unsigned char)v};
            w.putN(b, 4);
            cnt = 0;
        }
    }
    if (cnt >= 2) {
        // The highest digit makes up for the digits the encoder dropped. "!<" becomes 0, 27, 84,
        // 84, 84 = 17195499, whose top byte is 1; padding with zeros would give 16581375 and a top
        // byte of 0.
        for (unsigned j = cnt; j < 5; ++j) digits[j] = 84;   // pad with "u"
        uint64_t v = 0;
        for (int j = 0; j < 4; ++j) v = v * 85 + digits[j];
        if (v * 85 > 0xFFFFFFFFull) {
            w.flush();
            return "Invalid ascii85 input in final chunk: integer overflow.";
        }
        v = v * 85 + digits[4];
        if (v > 0xFFFFFFFFull) {
            w.flush();
            return "Invalid ascii85 input in final chunk: integer overflow..";
        }
        unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                              (unsigned char)v};
        w.putN(b, cnt - 1);
    }
    return w.flush() ? nullptr : "Memory allocation failed.";
}

} // namespace velmora
