// Fuzzes the Punycode decoder with the input as text and as code points; whatever decodes must
// encode and decode again to the same characters, and any sequence of Unicode scalar values
// must round-trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encoding/Punycode.h"

using namespace velmora;

namespace {
std::vector<uint32_t> codePoints(XString &s)
{
    const uint32_t *p = (const uint32_t *)s.getUtf32_xe();
    return std::vector<uint32_t>(p, p + s.getSizeWideChar() / 4);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    LogNull log;
    // The bytes as (UTF-8) text.
    XString in, dec;
    in.setFromUtf8N((const char *)data, (int)size);
    if (_vmPunyCode::punyDecode(in, dec, log)) {
        XString enc, again;
        if (!_vmPunyCode::punyEncode(dec, enc, log))
            abort();
        if (!_vmPunyCode::punyDecode(enc, again, log) || codePoints(again) != codePoints(dec))
            abort();
    }
    // The bytes as code points, 3 bytes each, folded into the Unicode range.
    std::vector<uint32_t> cps;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        uint32_t c = ((uint32_t)data[i] << 16 | (uint32_t)data[i + 1] << 8 | data[i + 2]) % 0x110000;
        if (c >= 0xD800 && c <= 0xDFFF)
            c -= 0x800;
        if (c == 0)
            c = 1;
        if (c == 0xFEFF)
            c = 0xFEFE;  // a leading U+FEFF is taken as a byte-order mark by the string class
        cps.push_back(c);
    }
    StringBuffer enc;
    if (!_vmPunyCode::encodeCodePoints(cps.data(), (unsigned)cps.size(), enc, log))
        abort();
    std::vector<uint32_t> encCps(enc.getString(), enc.getString() + enc.getSize());
    XString back;
    if (!_vmPunyCode::decodeCodePoints(encCps.data(), (unsigned)encCps.size(), back, log))
        abort();
    if (codePoints(back) != cps)
        abort();
    return 0;
}
