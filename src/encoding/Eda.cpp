// EDA on raw memory. See Eda.h for the contract.
#include "encoding/Eda.h"

namespace velmora {

const char Eda::kAlphabet[44] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ(),-./=";

namespace {
unsigned edaValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return (unsigned)(c - '0');
    if (c >= 'A' && c <= 'Z') return (unsigned)(c - 'A' + 10);
    switch (c) {
    case '(': return 36;
    case ')': return 37;
    case ',': return 38;
    case '-': return 39;
    case '.': return 40;
    case '/': return 41;
    case '=': return 42;
    default: break;
    }
    return (c >= '(' && c <= 'Z') ? 0 : 36;
}
} // namespace

size_t Eda::encode(const unsigned char *in, size_t n, char *out)
{
    if (!in || n == 0 || !out) return 0;
    char *o = out;
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        // The pair 0x12 0x34 is 4660, which splits into 2, 22 and 16 and is written as "2MG". The
        // largest pair, 65535, gives 35 for the first index, so v / 1849 stays inside the table.
        unsigned v = (unsigned)in[i] * 256 + in[i + 1];
        *o++ = kAlphabet[v / 1849];
        *o++ = kAlphabet[(v % 1849) / 43];
        *o++ = kAlphabet[v % 43];
    }
    if (i < n) {
        *o++ = kAlphabet[in[i] / 43];
        *o++ = kAlphabet[in[i] % 43];
    }
    return (size_t)(o - out);
}

bool Eda::decode(const char *text, size_t n, EncSink &sink)
{
    if (!text || n == 0) return true;
    const unsigned char *t = (const unsigned char *)text;
    EncBlockWriter<256> w(sink);
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three characters can reach 42 * 1849 + 42 * 43 + 42 = 79506, more than two bytes hold,
        // so the mask wraps the sum: "===" decodes as 13970.
        unsigned v = (edaValue(t[i]) * 1849 + edaValue(t[i + 1]) * 43 + edaValue(t[i + 2])) & 0xFFFF;
        w.put2((unsigned char)(v >> 8), (unsigned char)v);
    }
    if (n - i == 2) w.put((unsigned char)((edaValue(t[i]) * 43 + edaValue(t[i + 1])) & 0xFF));
    // The writer remembers a failed sink write, so this result covers the blocks handed over
    // earlier in the loop as well.
    return w.flush();
}

} // namespace velmora
