// Fuzzes the Ascii85 decoder, and checks that encoded bytes decode back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "encoding/Ascii85.h"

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
    using velmora::Ascii85;
    StrSink dec;
    Ascii85::decode((const char *)data, size, dec);
    if (dec.s.size() > 4 * size) abort();   // at most 4 bytes per input character ("z")
    StrSink enc;
    if (!Ascii85::encode(data, size, enc)) abort();
    StrSink round;
    if (Ascii85::decode(enc.s.data(), enc.s.size(), round)) abort();
    if (round.s != std::string((const char *)data, size)) abort();
    return 0;
}
