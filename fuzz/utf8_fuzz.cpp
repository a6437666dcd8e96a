// Fuzzes the UTF-8 readers and checks that they agree: the validator, the bulk UTF-16 and
// UTF-32 decoders, the single-character decoder, the GSM and modified-UTF-8 converters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoding/Utf.h"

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
    using velmora::_vmUtf;
    if (size > 65536) return 0;
    bool valid = _vmUtf::isValidUtf8(data, (unsigned)size, (unsigned)size + 1);
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) return 0;

    std::vector<uint16_t> u16(size + 1);
    bool allValid;
    size_t units = _vmUtf::utf8ToUtf16Raw(data, size, u16.data(), allValid);
    if (units > size || allValid != valid) abort();

    StrSink u32;
    bool ok32 = _vmUtf::utf8toUtf32(false, data, (unsigned)size, u32);
    if (ok32 != valid) abort();

    // Back to UTF-8: the valid parts of the input, in order.
    std::vector<unsigned char> back(units * 3 + 1);
    bool v2;
    size_t n8 = _vmUtf::utf16ToUtf8Raw(u16.data(), units, back.data(), v2);
    if (!v2) abort();
    if (valid && (n8 != size || memcmp(back.data(), data, size) != 0)) abort();

    // The single decoder over NUL-terminated text never passes the terminator.
    std::string z((const char *)data, size);
    z += '\0';
    unsigned i = 0;
    while (i < size && z[i] != 0) {
        unsigned before = i;
        _vmUtf::utf16FromUtf8((const unsigned char *)z.data(), i);
        if (i <= before || i > size) abort();
    }

    StrSink gsm, gsmBack, mod;
    _vmUtf::utf8ToGsm(data, (unsigned)size, gsm);
    _vmUtf::gsmToUtf8((const unsigned char *)gsm.s.data(), (unsigned)gsm.s.size(), gsmBack);
    bool changed;
    _vmUtf::ensureModifiedUtf8Raw(data, size, mod, changed);
    std::vector<char> objc(size + 1);
    _vmUtf::toObjcSafeUtf8((const char *)data, (unsigned)size, objc.data());
    int k = _vmUtf::NumUtf8Bytes(data, (int)size);
    if (k < 0 || (size_t)k > size) abort();
    return 0;
}
