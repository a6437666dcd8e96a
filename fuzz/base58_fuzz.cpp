// Fuzzes the base58 decoder: malformed text fails cleanly, and whatever decodes encodes back
// to the same text; bytes encode and decode back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "encoding/Base58.h"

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
    using velmora::Base58;
    if (size > 4096) return 0;
    StrSink dec;
    const char *err = Base58::decode((const char *)data, size, dec);
    if (err) {
        if (!dec.s.empty()) abort();   // nothing is written on failure
    } else {
        StrSink back;
        if (Base58::encode((const unsigned char *)dec.s.data(), dec.s.size(), back)) abort();
        if (back.s != std::string((const char *)data, size)) abort();
    }
    StrSink enc;
    if (Base58::encode(data, size, enc)) abort();
    StrSink round;
    if (Base58::decode(enc.s.data(), enc.s.size(), round)) abort();
    if (round.s != std::string((const char *)data, size)) abort();
    return 0;
}
