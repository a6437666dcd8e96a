// Fuzzes the decoders of MIME header words: RFC 2047 encoded words (raw and to UTF-8), the Q
// decoder alone, and RFC 2231 extended parameter values.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoding/ContentCoding.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x100000)
        return 0;
    StringBuffer header;
    header.appendN((const char *)data, (unsigned)size);
    LogNull log;

    StringBuffer h1(header);
    DataBuffer raw;
    ContentCoding::QB_Decode(h1, raw);
    StringBuffer h2(header);
    ContentCoding::QB_DecodeToUtf8(h2, log);

    unsigned outLen = 0;
    char *q = ContentCoding::Q_Decode(header.getString(), header.getSize(), &outLen);
    if (q && outLen > size)
        abort();
    delete[] q;

    StringBuffer out, cs;
    ContentCoding::decodeStarEncoded(header, "iso-8859-1", out, cs, log);
    StringBuffer out2, cs2;
    ContentCoding::decodeStarEncoded(header, nullptr, out2, cs2, log);
    return 0;
}
