// Fuzzes the code-page converter: the first two bytes pick a source and a destination code
// page (table-driven, Unicode forms, ISO-2022, GSM, Mac Arabic), the third an error action;
// the rest is converted, and the result converted back. Checks that output stays bounded.
#include <cstdint>
#include <cstdlib>

#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {
const int kPages[] = {37,    437,   850,   864,   874,   932,   936,   949,   950,   1200,  1201,  1250,
                      1252,  1256,  1361,  10001, 10004, 12000, 12001, 20127, 20261, 20269, 20290, 20866,
                      28591, 28596, 38598, 50220, 50225, 51932, 51936, 51949, 52936, 55000, 65000, 65001};
const int kNumPages = (int)(sizeof(kPages) / sizeof(kPages[0]));
const int kActions[] = {0, 0, 0, 1, 2, 6, 7, 8};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace velmora;
    if (size < 3 || size > 65536) return 0;
    int from = kPages[data[0] % kNumPages], to = kPages[data[1] % kNumPages];
    int action = kActions[data[2] % 8];
    const unsigned char *p = data + 3;
    unsigned n = (unsigned)size - 3;
    EncodingConvert ec;
    ec.setErrorAction(action);
    const unsigned char def[3] = {'?', '?', '?'};
    ec.setDefBytes(def, 3);
    ec.setAltDestCodepage(data[2] & 8 ? 65001 : 0);
    LogNull log;
    DataBuffer out, back;
    ec.EncConvert(from, to, p, n, out, log);
    // The widest output per input byte: a "&#xHH;" substitution in UTF-32, 24 bytes.
    if (out.getSize() > 24u * n + 64) abort();
    ec.EncConvert(to, from, out.getData2(), out.getSize(), back, log);
    if (back.getSize() > 24u * out.getSize() + 64) abort();
    return 0;
}
