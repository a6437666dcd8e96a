// Fuzzes the UTF-7 and IMAP modified UTF-7 decoders, and checks that encoding any UTF-16
// text and decoding it again gives the text back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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
    for (bool imap : {false, true}) {
        StrSink out;
        bool sinkOk;
        _vmUtf::utf7ToUtf16Raw(data, size, imap, out, sinkOk);
        if (!sinkOk || out.s.size() % 2 != 0) abort();

        // The input read as UTF-16 units: encode, decode, compare.
        size_t units = size / 2;
        std::u16string text(units, u'\0');
        if (units) memcpy(&text[0], data, units * 2);
        StrSink enc;
        if (!_vmUtf::utf16ToUtf7Raw((const uint16_t *)text.data(), units, imap, enc)) abort();
        for (unsigned char c : enc.s)
            if (c >= 0x80) abort();   // the encoded form is 7-bit
        StrSink dec;
        bool ok = _vmUtf::utf7ToUtf16Raw((const unsigned char *)enc.s.data(), enc.s.size(), imap, dec, sinkOk);
        if (!ok || !sinkOk) abort();
        std::u16string expect = (units && text[0] == 0xFEFF) ? text.substr(1) : text;
        // A NUL unit outside a run is skipped by the decoder; compare without them when the
        // encoder wrote them directly (UTF-7 never does: U+0000 is always encoded).
        if (dec.s != std::string((const char *)expect.data(), expect.size() * 2)) abort();
    }
    return 0;
}
