// The GSM 03.38 alphabet (3GPP TS 23.038) as the library's code page 55000: one code per
// byte (the seven-bit codes are not packed), extension characters as the escape 1B followed
// by their code. See Utf.h for the contract.
#include "encoding/Utf.h"

namespace velmora {

namespace {

// The default alphabet: code -> Unicode. 0x1B is the escape (no character).
const uint16_t kGsmDefault[128] = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, // 00
    0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5, // 08
    0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8, // 10
    0x03A3, 0x0398, 0x039E, 0xFFFF, 0x00C6, 0x00E6, 0x00DF, 0x00C9, // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027, // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 38
    0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // 50
    0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7, // 58
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // 70
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0, // 78
};

// The extension table: code after 1B -> Unicode.
struct GsmExt {
    unsigned char code;
    uint16_t ch;
};
const GsmExt kGsmExt[] = {
    {0x0A, 0x000C}, {0x14, 0x005E}, {0x28, 0x007B}, {0x29, 0x007D}, {0x2F, 0x005C},
    {0x3C, 0x005B}, {0x3D, 0x007E}, {0x3E, 0x005D}, {0x40, 0x007C}, {0x65, 0x20AC},
};

// Plain-letter stand-ins for the letters of U+00C0-U+00FF that the alphabet lacks
// (0 = none, dropped).
char latinFallback(uint32_t c)
{
    switch (c) {
    case 0xC0: case 0xC1: case 0xC2: case 0xC3: return 'A';
    case 0xC8: case 0xCA: case 0xCB: return 'E';
    case 0xCC: case 0xCD: case 0xCE: case 0xCF: return 'I';
    case 0xD0: return 'D';
    case 0xD2: case 0xD3: case 0xD4: case 0xD5: return 'O';
    case 0xD9: case 0xDA: case 0xDB: return 'U';
    case 0xDD: return 'Y';
    case 0xE1: case 0xE2: case 0xE3: return 'a';
    case 0xE7: return 'c';
    case 0xEA: case 0xEB: return 'e';
    case 0xED: case 0xEE: case 0xEF: return 'i';
    case 0xF0: return 'd';
    case 0xF3: case 0xF4: case 0xF5: return 'o';
    case 0xFA: case 0xFB: return 'u';
    case 0xFD: case 0xFF: return 'y';
    default: return 0;
    }
}

// Reverse lookup: Unicode -> default code (0-127), 0x100 | code for an extension
// character, or -1.
int gsmCodeOf(uint32_t c)
{
    if (c == '`') return -1;   // no grave accent in the alphabet (0x60 is the inverted "?")
    for (unsigned k = 0; k < 128; ++k)
        if (kGsmDefault[k] == c) return (int)k;
    for (const GsmExt &e : kGsmExt)
        if (e.ch == c) return 0x100 | e.code;
    return -1;
}

// Table of the reverse lookup for U+0000-U+03FF, built once.
struct GsmReverse {
    int16_t code[0x400];
    GsmReverse()
    {
        for (uint32_t c = 0; c < 0x400; ++c) code[c] = (int16_t)gsmCodeOf(c);
    }
};

const GsmReverse &gsmReverse()
{
    static const GsmReverse r;
    return r;
}

} // namespace

bool _vmUtf::utf8ToGsm(const unsigned char *p, unsigned n, EncSink &sink)
{
    if (!p || n == 0) return true;
    const GsmReverse &rev = gsmReverse();
    EncBlockWriter<256> w(sink);
    size_t i = 0;
    while (i < n) {
        unsigned len;
        uint32_t c = decodeUtf8Char(p + i, n - i, len);
        if (c == kInvalid) {
            ++i;   // drop the lead byte; any continuation bytes are dropped in turn
            continue;
        }
        i += len;
        int code = -1;
        if (c < 0x400) code = rev.code[c];
        else if (c == 0x20AC) code = 0x100 | 0x65;
        if (code >= 0x100) {
            w.put2(0x1B, (unsigned char)(code & 0x7F));
        } else if (code >= 0) {
            w.put((unsigned char)code);
        } else if (c >= 0xC0 && c <= 0xFF) {
            char f = latinFallback(c);
            if (f) w.put((unsigned char)f);
        }
    }
    return w.flush();
}

bool _vmUtf::gsmToUtf8(const unsigned char *p, unsigned n, EncSink &sink)
{
    if (!p || n == 0) return true;
    EncBlockWriter<256> w(sink);
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = p[i];
        uint32_t c;
        if (b >= 0x80) continue;
        if (b == 0x1B) {
            if (i + 1 >= n) break;
            unsigned char e = p[++i];
            c = 0xFFFF;
            for (const GsmExt &x : kGsmExt)
                if (x.code == e) c = x.ch;
            if (c == 0xFFFF) continue;
        } else {
            c = kGsmDefault[b];
        }
        unsigned char o[6];
        unsigned len;
        oneUtf32ToUtf8(c, (char *)o, len);
        w.putN(o, len);
    }
    return w.flush();
}

} // namespace velmora
