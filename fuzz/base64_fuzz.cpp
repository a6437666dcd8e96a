// Fuzzes the lenient base64, base32 and EDA decoders; the SIMD and portable base64 paths
// must agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoding/Base32.h"
#include "encoding/Base64.h"
#include "encoding/Eda.h"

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
    using velmora::Base64;
    const char *text = (const char *)data;
    std::vector<unsigned char> out1(Base64::decodeRoom(size)), out2(Base64::decodeRoom(size));
    Base64::setSimdAllowed(true);
    size_t n1 = Base64::decode(text, size, out1.data());
    Base64::setSimdAllowed(false);
    size_t n2 = Base64::decode(text, size, out2.data());
    Base64::setSimdAllowed(true);
    if (n1 != n2 || memcmp(out1.data(), out2.data(), n1) != 0) abort();
    if (n1 > size / 4 * 3 + 2) abort();

    std::vector<char> enc(Base64::encodedLenNoCrLf(size, true) + 1);
    size_t ne = Base64::encodeNoCrLf(data, size, enc.data(), false, true);
    std::vector<unsigned char> round(Base64::decodeRoom(ne));
    if (Base64::decode(enc.data(), ne, round.data()) != size || memcmp(round.data(), data, size) != 0) abort();

    StrSink b32, eda;
    velmora::Base32::decode(text, size, b32);
    velmora::Eda::decode(text, size, eda);
    return 0;
}
