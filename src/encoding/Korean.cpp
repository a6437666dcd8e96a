// ISO-2022-KR <-> the Korean double-byte form. See Korean.h for the contract.
#include "encoding/Korean.h"

#include "encoding/EncSinks.h"

namespace velmora {

namespace {
const unsigned char ESC = 0x1B, SO = 0x0E, SI = 0x0F;
}

bool Korean::iso2022ToKscRaw(const unsigned char *p, int n, EncSink &sink)
{
    if (!p || n <= 0) return true;
    EncBlockWriter<200> w(sink);
    bool shifted = false;
    int i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b == ESC) {
            if (n - i - 1 >= 3 && p[i + 1] == 0x24 && p[i + 2] == 0x29 && p[i + 3] == 0x43) {
                shifted = false;
                i += 4;
            } else {
                ++i;   // the ESC is dropped; what follows is read as ordinary input
            }
            continue;
        }
        if (b == SO) {
            shifted = true;
            ++i;
            continue;
        }
        if (b == SI) {
            shifted = false;
            ++i;
            continue;
        }
        if (shifted) {
            if (i + 1 >= n) break;
            w.put2((unsigned char)(b + 0x80), (unsigned char)(p[i + 1] + 0x80));
            i += 2;
        } else {
            w.put(b);
            ++i;
        }
    }
    return w.flush();
}

bool Korean::kscToIso2022Raw(const unsigned char *p, int n, EncSink &sink, bool *allConverted)
{
    if (allConverted) *allConverted = true;
    if (!p || n <= 0) return true;
    static const unsigned char header[4] = {ESC, 0x24, 0x29, 0x43};
    EncBlockWriter<200> w(sink);
    w.putN(header, 4);
    bool shifted = false;
    bool lost = false;
    int i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            if (shifted) {
                w.put(SI);
                shifted = false;
            }
            w.put(b);
            ++i;
            continue;
        }
        if (i + 1 >= n) {   // a lead as the last byte is dropped
            lost = true;
            break;
        }
        unsigned char t = p[i + 1];
        if (b >= 0xA1 && b <= 0xFE && t >= 0xA1 && t <= 0xFE) {
            if (!shifted) {
                w.put(SO);
                shifted = true;
            }
            w.put2((unsigned char)(b - 0x80), (unsigned char)(t - 0x80));
            i += 2;
            continue;
        }
        // Outside KS X 1001 (the extended Hangul of code page 949, a stray byte): no place in
        // ISO-2022-KR. A pair is dropped whole, a lead without a trail byte alone.
        lost = true;
        i += (t >= 0x41) ? 2 : 1;
    }
    if (shifted) w.put(SI);   // end in ASCII
    if (allConverted) *allConverted = !lost;
    return w.flush();
}

bool Korean::Iso2022ToKsc(const unsigned char *p, int n, DataBuffer &out)
{
    EncDataBufferSink sink(out);
    return iso2022ToKscRaw(p, n, sink);
}

bool Korean::KscToIso2022(const unsigned char *p, int n, DataBuffer &out)
{
    EncDataBufferSink sink(out);
    bool all = true;
    return kscToIso2022Raw(p, n, sink, &all) && all;
}

} // namespace velmora
