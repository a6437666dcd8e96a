// UTF-7 (RFC 2152) and the modified UTF-7 of IMAP mailbox names (RFC 3501 section 5.1.3).
// See Utf.h for the contract.
//
// UTF-7 writes as themselves only the RFC 2152 direct characters (letters, digits and
// ' ( ) , - . / : ?) plus space, tab, CR and LF; the optional direct characters are encoded.
// "+" outside a run is written "+-". A run is always closed with "-", whatever follows.
//
// IMAP writes every printable ASCII character 0x20-0x7E except "&" as itself, "&" as "&-",
// and everything else (controls, DEL, non-ASCII) in runs of modified base64 ("," for "/",
// no "=" padding) opened by "&" and closed by "-".
#include "encoding/Utf.h"

#include <cstring>

namespace velmora {

namespace {

const char kB64[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kB64Imap[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

struct Utf7Tables {
    signed char inv[128];       // base64 value, -1 outside the alphabet
    signed char invImap[128];
    unsigned char direct[128];  // 1: written as itself (UTF-7)
    Utf7Tables()
    {
        for (int c = 0; c < 128; ++c) {
            inv[c] = -1;
            invImap[c] = -1;
            direct[c] = 0;
        }
        for (int k = 0; k < 64; ++k) {
            inv[(unsigned char)kB64[k]] = (signed char)k;
            invImap[(unsigned char)kB64Imap[k]] = (signed char)k;
        }
        const char *d = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:? \t\r\n";
        for (; *d; ++d) direct[(unsigned char)*d] = 1;
    }
};

const Utf7Tables &tables()
{
    static const Utf7Tables t;
    return t;
}

inline bool isDirect(uint16_t u, bool imap, const Utf7Tables &t)
{
    if (imap) return u >= 0x20 && u <= 0x7E && u != '&';
    return u < 0x80 && t.direct[u];
}

} // namespace

bool _vmUtf::utf16ToUtf7Raw(const uint16_t *in, size_t count, bool imap, EncSink &sink)
{
    if (!in || count == 0) return true;
    const Utf7Tables &t = tables();
    const char *alpha = imap ? kB64Imap : kB64;
    const unsigned char shift = imap ? '&' : '+';
    EncBlockWriter<512> w(sink);
    bool inRun = false;
    uint32_t bits = 0;
    unsigned nbits = 0;
    size_t i = (in[0] == 0xFEFF) ? 1 : 0;

    auto closeRun = [&]() {
        if (nbits > 0) w.put((unsigned char)alpha[(bits << (6 - nbits)) & 63]);
        w.put('-');
        inRun = false;
        bits = 0;
        nbits = 0;
    };

    for (; i < count; ++i) {
        uint16_t u = in[i];
        if (isDirect(u, imap, t)) {
            if (inRun) closeRun();
            w.put((unsigned char)u);
            continue;
        }
        if (u == shift && (!inRun || imap)) {
            if (inRun) closeRun();
            w.put2(shift, '-');
            continue;
        }
        if (!inRun) {
            w.put(shift);
            inRun = true;
        }
        bits = (bits << 16) | u;
        nbits += 16;
        while (nbits >= 6) {
            nbits -= 6;
            w.put((unsigned char)alpha[(bits >> nbits) & 63]);
        }
        bits &= (1u << nbits) - 1;
    }
    if (inRun) closeRun();
    return w.flush();
}

bool _vmUtf::utf7ToUtf16Raw(const unsigned char *in, size_t n, bool imap, EncSink &sink, bool &sinkOk)
{
    sinkOk = true;
    if (!in || n == 0) return true;
    const Utf7Tables &t = tables();
    const signed char *inv = imap ? t.invImap : t.inv;
    const unsigned char shift = imap ? '&' : '+';
    EncBlockWriter<256> w(sink);
    bool ok = true;
    bool inRun = false;
    uint32_t bits = 0;
    unsigned nbits = 0;

    auto put16 = [&](uint16_t u) {
        unsigned char b[2];
        memcpy(b, &u, 2);
        w.put2(b[0], b[1]);
    };
    auto endRun = [&]() {
        if (nbits > 0 && (bits & ((1u << nbits) - 1)) != 0) ok = false;
        inRun = false;
        bits = 0;
        nbits = 0;
    };

    size_t i = 0;
    while (i < n) {
        unsigned char c = in[i];
        if (inRun) {
            int v = c < 128 ? inv[c] : -1;
            if (v >= 0) {
                bits = (bits << 6) | (uint32_t)v;
                nbits += 6;
                if (nbits >= 16) {
                    nbits -= 16;
                    put16((uint16_t)(bits >> nbits));
                    bits &= (1u << nbits) - 1;
                }
                ++i;
                continue;
            }
            endRun();
            if (c == '-') {
                ++i;
                continue;
            }
            // Any other closing byte is read as ordinary text below.
        }
        if (c == shift) {
            if (i + 1 < n && in[i + 1] == '-') {
                put16(shift);
                i += 2;
            } else {
                inRun = true;
                ++i;
            }
            continue;
        }
        ++i;
        if (c == 0) continue;
        if (c > 0x7F) ok = false;
        put16(c);
    }
    if (inRun) endRun();
    sinkOk = w.flush();
    return ok;
}

} // namespace velmora
