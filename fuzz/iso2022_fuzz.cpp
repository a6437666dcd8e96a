// Fuzzes the ISO-2022-JP, Shift_JIS, EUC-JP and ISO-2022-KR converters (all directions).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "encoding/Japanese.h"
#include "encoding/Korean.h"

namespace {
class StrSink : public velmora::EncSink {
public:
    std::string s;
    bool sinkWrite(const unsigned char *p, size_t n) override
    {
        s.append((const char *)p, n);
        return true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using velmora::Japanese;
    using velmora::Korean;
    if (size > 65536) return 0;
    int n = (int)size;
    StrSink a, b, c, d, e, f, g, h;
    Japanese::iso2022ToShiftJisRaw(data, n, a);
    Japanese::shiftJisToIso2022Raw(data, n, b);
    Japanese::shiftJisToEucRaw(data, n, true, c);
    Japanese::shiftJisToEucRaw(data, n, false, d);
    Japanese::eucToShiftJisRaw(data, n, true, e);
    Japanese::eucToShiftJisRaw(data, n, false, f);
    Korean::iso2022ToKscRaw(data, n, g);
    Korean::kscToIso2022Raw(data, n, h);
    if (a.s.size() > size || d.s.size() > 2 * size || h.s.size() > 4 + 2 * size) abort();
    // The ISO-2022 encoders write 7-bit text only.
    for (unsigned char ch : b.s)
        if (ch >= 0x80) abort();
    for (unsigned char ch : h.s)
        if (ch >= 0x80) abort();
    // ISO-2022-KR output always ends in ASCII (unless the input itself carried shift bytes,
    // which are copied as text).
    bool shiftsInInput = false;
    for (size_t i = 0; i < size; ++i)
        if (data[i] == 0x0E || data[i] == 0x0F) shiftsInInput = true;
    if (!h.s.empty() && !shiftsInInput) {
        int shifted = 0;
        for (size_t i = 4; i < h.s.size(); ++i) {
            if (h.s[i] == 0x0E) shifted = 1;
            else if (h.s[i] == 0x0F) shifted = 0;
        }
        if (shifted) abort();
    }
    return 0;
}
