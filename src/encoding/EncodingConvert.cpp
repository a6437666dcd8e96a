// Interim character-set converter: the Unicode forms and the 1252 / 437 / US-ASCII tables.
// See EncodingConvert.h for the rules.
#include "encoding/EncodingConvert.h"

#include <cstring>
#include <locale.h>
#include <wctype.h>
#include <new>
#include <strings.h>

#include "encoding/Utf.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "system/Psdk.h"

namespace velmora {

namespace {

// Byte forms the converter reads and writes.
enum Form {
    kNone,
    kUtf8,
    kUtf16LE,
    kUtf16BE,
    kUtf32LE,
    kUtf32BE,
    kCp1252,  // also 28591
    kCp437,
    kAscii,
};

Form formOf(int cp)
{
    switch (cp) {
    case 65001: return kUtf8;
    case 1200: return kUtf16LE;
    case 1201: return kUtf16BE;
    case 12000:
    case 65005: return kUtf32LE;
    case 12001:
    case 65006: return kUtf32BE;
    case 1252:
    case 28591: return kCp1252;
    case 437: return kCp437;
    case 20127: return kAscii;
    default: return kNone;
    }
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves unassigned.
// 0xA0..0xFF are U+00A0..U+00FF.
const uint16_t k1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// IBM PC code page 437, bytes 0x80..0xFF (0x00..0x7F are ASCII, controls included).
const uint16_t k437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Collects output bytes in a stack block and appends them to the DataBuffer in pieces.
class Sink {
public:
    explicit Sink(DataBuffer &out) : m_out(out), m_n(0), m_ok(true) {}
    // The block may have held secret text: it is zeroed before the stack frame goes.
    ~Sink()
    {
        flush();
        DataBuffer::secureZero(m_buf, sizeof(m_buf));
    }

    void put(unsigned char b)
    {
        if (m_n == sizeof(m_buf))
            flush();
        m_buf[m_n++] = b;
    }
    void flush()
    {
        if (m_n) {
            if (!m_out.append(m_buf, m_n))
                m_ok = false;
            m_n = 0;
        }
    }
    bool ok()
    {
        flush();
        return m_ok;
    }

private:
    DataBuffer &m_out;
    unsigned char m_buf[512];
    unsigned m_n;
    bool m_ok;
};

// Writes Unicode scalar values in one byte form.
class Encoder {
public:
    Encoder(Form f, Sink &s) : m_form(f), m_sink(s), m_error(false) {}
    bool error() const { return m_error; }

    void put(uint32_t c)
    {
        switch (m_form) {
        case kUtf8: putUtf8(c); break;
        case kUtf16LE:
        case kUtf16BE:
            if (c < 0x10000) {
                putUnit16(c);
            } else {
                uint32_t x = c - 0x10000;
                putUnit16(0xD800 | (x >> 10));
                putUnit16(0xDC00 | (x & 0x3FF));
            }
            break;
        case kUtf32LE:
            m_sink.put(c & 0xFF);
            m_sink.put((c >> 8) & 0xFF);
            m_sink.put((c >> 16) & 0xFF);
            m_sink.put(c >> 24);
            break;
        case kUtf32BE:
            m_sink.put(c >> 24);
            m_sink.put((c >> 16) & 0xFF);
            m_sink.put((c >> 8) & 0xFF);
            m_sink.put(c & 0xFF);
            break;
        case kCp1252:
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
                m_sink.put((unsigned char)c);
            else
                putFromTable(c, k1252High, 32);
            break;
        case kCp437:
            if (c < 0x80)
                m_sink.put((unsigned char)c);
            else
                putFromTable(c, k437High, 128);
            break;
        case kAscii:
            if (c < 0x80)
                m_sink.put((unsigned char)c);
            else
                m_error = true;
            break;
        case kNone: m_error = true; break;
        }
    }

private:
    void putUnit16(uint32_t u)
    {
        if (m_form == kUtf16LE) {
            m_sink.put(u & 0xFF);
            m_sink.put(u >> 8);
        } else {
            m_sink.put(u >> 8);
            m_sink.put(u & 0xFF);
        }
    }
    void putUtf8(uint32_t c)
    {
        // Four bytes above U+FFFF, or the six-byte form when g_allow_4byte_utf8 is off.
        char b[6];
        unsigned n = 0;
        _vmUtf::oneUtf32ToUtf8(c, b, n);
        for (unsigned k = 0; k < n; k++)
            m_sink.put((unsigned char)b[k]);
    }
    void putFromTable(uint32_t c, const uint16_t *table, unsigned n)
    {
        for (unsigned i = 0; i < n; i++) {
            if (table[i] == c && c != 0) {
                m_sink.put((unsigned char)(0x80 + i));
                return;
            }
        }
        m_error = true;
    }

    Form m_form;
    Sink &m_sink;
    bool m_error;
};

inline bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Strict UTF-8 (RFC 3629), plus encoded surrogate pairs read as one character. The maximal
// invalid subpart of a bad sequence is dropped, so no valid character after it is lost.
// Returns true when nothing was dropped.
bool decodeUtf8(const unsigned char *p, unsigned n, Encoder &enc)
{
    bool clean = true;
    unsigned i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            enc.put(p[i]);
            i++;
            continue;
        }
        unsigned len;
        uint32_t c = _vmUtf::decodeUtf8Char(p + i, n - i, len);
        if (c != _vmUtf::kInvalid) {
            enc.put(c);
            i += len;
            continue;
        }
        // ED A0-AF xx ED B0-BF xx: a high and a low surrogate, each encoded on its own.
        if (p[i] == 0xED && n - i >= 6 && p[i + 1] >= 0xA0 && p[i + 1] <= 0xAF && isCont(p[i + 2]) &&
            p[i + 3] == 0xED && p[i + 4] >= 0xB0 && p[i + 4] <= 0xBF && isCont(p[i + 5])) {
            uint32_t high = 0xD000u | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            uint32_t low = 0xD000u | ((p[i + 4] & 0x3Fu) << 6) | (p[i + 5] & 0x3Fu);
            enc.put(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
            i += 6;
            continue;
        }
        clean = false;
        i += len ? len : 1;
    }
    return clean;
}

bool decodeUtf16(const unsigned char *p, unsigned n, bool bigEndian, Encoder &enc)
{
    bool clean = (n % 2) == 0;
    unsigned units = n / 2;
    for (unsigned k = 0; k < units; k++) {
        const unsigned char *q = p + 2 * k;
        uint32_t u = bigEndian ? ((uint32_t)q[0] << 8 | q[1]) : ((uint32_t)q[1] << 8 | q[0]);
        if (u < 0xD800 || u > 0xDFFF) {
            enc.put(u);
            continue;
        }
        if (u <= 0xDBFF && k + 1 < units) {
            const unsigned char *r = q + 2;
            uint32_t v = bigEndian ? ((uint32_t)r[0] << 8 | r[1]) : ((uint32_t)r[1] << 8 | r[0]);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                enc.put(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                k++;
                continue;
            }
        }
        clean = false;  // unpaired surrogate
    }
    return clean;
}

bool decodeUtf32(const unsigned char *p, unsigned n, bool bigEndian, Encoder &enc)
{
    bool clean = (n % 4) == 0;
    unsigned units = n / 4;
    for (unsigned k = 0; k < units; k++) {
        const unsigned char *q = p + 4 * k;
        uint32_t c = bigEndian ? ((uint32_t)q[0] << 24 | (uint32_t)q[1] << 16 | (uint32_t)q[2] << 8 | q[3])
                               : ((uint32_t)q[3] << 24 | (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0]);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            clean = false;
            continue;
        }
        enc.put(c);
    }
    return clean;
}

bool decodeSingleByte(const unsigned char *p, unsigned n, Form f, Encoder &enc)
{
    bool clean = true;
    for (unsigned i = 0; i < n; i++) {
        unsigned char b = p[i];
        uint32_t c;
        if (b < 0x80)
            c = b;
        else if (f == kCp1252)
            c = b >= 0xA0 ? b : k1252High[b - 0x80];
        else if (f == kCp437)
            c = k437High[b - 0x80];
        else
            c = 0;
        if (c == 0 && b != 0) {
            clean = false;
            continue;
        }
        enc.put(c);
    }
    return clean;
}

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

} // namespace

EncodingConvert::EncodingConvert() : m_hadError(false) {}

EncodingConvert::~EncodingConvert() {}

bool EncodingConvert::isSupportedCodePage(int codePage)
{
    return codePage == 0 || formOf(codePage) != kNone;
}

bool EncodingConvert::EncConvert(int fromCodePage, int toCodePage, const unsigned char *data,
                                 unsigned int len, DataBuffer &out, LogBase &log)
{
    m_hadError = false;
    if (!data || len == 0)
        return true;
    if (len > 6 && memcmp(data, "%PDF-1", 6) == 0)
        return out.append(data, len);
    if (toCodePage == 0 || fromCodePage == 0 || fromCodePage == toCodePage)
        return out.append(data, len);

    // US-ASCII into an 8-bit Windows or ISO code page is a copy; into UTF-8 it keeps only
    // the 7-bit bytes.
    if (fromCodePage == 20127 &&
        (inRange(toCodePage, 1250, 1258) || inRange(toCodePage, 28591, 28605))) {
        return out.append(data, len);
    }

    Form from = formOf(fromCodePage);
    Form to = formOf(toCodePage);
    if (from == kNone || to == kNone) {
        LogContextExitor ctx(log, "EncConvert");
        log.LogError("Unsupported code page");
        log.LogDataLong("fromCodePage", fromCodePage);
        log.LogDataLong("toCodePage", toCodePage);
        m_hadError = true;
        return false;
    }

    // A leading byte-order mark is consumed; for UTF-16 and UTF-32 it decides the order.
    const unsigned char *p = data;
    unsigned n = len;
    if (from == kUtf8) {
        if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            p += 3;
            n -= 3;
        }
    } else if (from == kUtf16LE || from == kUtf16BE) {
        if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
            from = kUtf16BE;
            p += 2;
            n -= 2;
        } else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
            from = kUtf16LE;
            p += 2;
            n -= 2;
        }
    } else if (from == kUtf32LE || from == kUtf32BE) {
        if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) {
            from = kUtf32BE;
            p += 4;
            n -= 4;
        } else if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) {
            from = kUtf32LE;
            p += 4;
            n -= 4;
        }
    }
    if (n == 0)
        return true;

    Sink sink(out);
    Encoder enc(to, sink);
    bool clean;
    if (fromCodePage == 20127 && to == kUtf8) {
        // Only the 7-bit bytes (NUL excluded) survive.
        clean = true;
        for (unsigned i = 0; i < n; i++) {
            if (p[i] != 0 && p[i] < 0x80)
                sink.put(p[i]);
        }
    } else {
        switch (from) {
        case kUtf8: clean = decodeUtf8(p, n, enc); break;
        case kUtf16LE: clean = decodeUtf16(p, n, false, enc); break;
        case kUtf16BE: clean = decodeUtf16(p, n, true, enc); break;
        case kUtf32LE: clean = decodeUtf32(p, n, false, enc); break;
        case kUtf32BE: clean = decodeUtf32(p, n, true, enc); break;
        default: clean = decodeSingleByte(p, n, from, enc); break;
        }
    }
    bool appended = sink.ok();
    if (!clean || enc.error())
        m_hadError = true;
    return appended && !m_hadError;
}

bool EncodingConvert::EncConvertWithPreamble(int fromCodePage, int toCodePage,
                                             const unsigned char *data, unsigned int len,
                                             DataBuffer &out, LogBase &log)
{
    m_hadError = false;
    if (toCodePage == 0)
        toCodePage = fromCodePage;
    bool ok = true;
    if (toCodePage == 65001) {
        static const unsigned char bom[3] = {0xEF, 0xBB, 0xBF};
        ok = out.append(bom, 3);
    } else if (toCodePage == 1200) {
        static const unsigned char bom[2] = {0xFF, 0xFE};
        ok = out.append(bom, 2);
    } else if (toCodePage == 1201) {
        static const unsigned char bom[2] = {0xFE, 0xFF};
        ok = out.append(bom, 2);
    }
    if (!ok)
        return false;
    return EncConvert(fromCodePage, toCodePage, data, len, out, log);
}

bool EncodingConvert::ChConvert2(StringBuffer &fromCharset, int toCodePage,
                                 const unsigned char *data, unsigned int len, DataBuffer &out,
                                 LogBase &log)
{
    int cp = CharsetNaming::GetCodePage(fromCharset);
    if (cp == 0) {
        LogContextExitor ctx(log, "EncConvert");
        log.LogError("Unrecognized fromCharset");
        log.LogData("charsetName", fromCharset.getString());
        cp = 65001;
    }
    return EncConvert(cp, toCodePage, data, len, out, log);
}

bool EncodingConvert::ChConvert3(int fromCodePage, StringBuffer &toCharset,
                                 const unsigned char *data, unsigned int len, DataBuffer &out,
                                 LogBase &log)
{
    int cp = CharsetNaming::GetCodePage(toCharset);
    if (cp == 0)
        cp = 65001;
    return EncConvert(fromCodePage, cp, data, len, out, log);
}

bool EncodingConvert::AnsiToMultiByte(int codePage, const char *data, int len, DataBuffer &out,
                                      LogBase &log)
{
    if (len < 0)
        return false;
    return EncConvert((int)Psdk::getAnsiCodePage(), codePage, (const unsigned char *)data,
                      (unsigned)len, out, log);
}

bool EncodingConvert::MultiByteToAnsi(int codePage, const unsigned char *data, int len,
                                      DataBuffer &out, LogBase &log)
{
    if (len < 0)
        return false;
    return EncConvert(codePage, (int)Psdk::getAnsiCodePage(), data, (unsigned)len, out, log);
}

bool EncodingConvert::OemToMultiByte(int codePage, const char *data, int len, DataBuffer &out,
                                     LogBase &log)
{
    if (len < 0)
        return false;
    return EncConvert((int)Psdk::getOemCodePage(), codePage, (const unsigned char *)data,
                      (unsigned)len, out, log);
}

bool EncodingConvert::MultiByteToOem(int codePage, const unsigned char *data, int len,
                                     DataBuffer &out, LogBase &log)
{
    if (len < 0)
        return false;
    return EncConvert(codePage, (int)Psdk::getOemCodePage(), data, (unsigned)len, out, log);
}

// ---------------------------------------------------------------------------------------
// Case mapping

namespace {

// The C library's UTF-8 locale, made once; towlower_l/towupper_l in it follow the Unicode
// simple case mappings. Null when the locale is missing: then only ASCII is mapped.
locale_t utf8Locale()
{
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    return loc;
}

unsigned short mapUnit(unsigned short u, bool toLower)
{
    if (u < 0x80) {
        if (toLower && u >= 'A' && u <= 'Z')
            return (unsigned short)(u + 32);
        if (!toLower && u >= 'a' && u <= 'z')
            return (unsigned short)(u - 32);
        return u;
    }
    if (u >= 0xD800 && u <= 0xDFFF)
        return u;
    locale_t loc = utf8Locale();
    if (!loc)
        return u;
    wint_t m = toLower ? towlower_l((wint_t)u, loc) : towupper_l((wint_t)u, loc);
    // A mapping that leaves the 16-bit range has no one-unit form.
    return (m > 0xFFFF || (m >= 0xD800 && m <= 0xDFFF)) ? u : (unsigned short)m;
}

} // namespace

unsigned short CaseMapping::upperToLower(unsigned short unit) { return mapUnit(unit, true); }

unsigned short CaseMapping::lowerToUpper(unsigned short unit) { return mapUnit(unit, false); }

} // namespace velmora
