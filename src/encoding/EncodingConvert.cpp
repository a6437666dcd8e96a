// EncodingConvert: the routing between code pages and the Unicode forms. The table-driven
// steps and the error actions are in EncodingConvertTables.cpp. See EncodingConvert.h.
#include "encoding/EncodingConvert.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>

#include "encoding/CodePageTables.h"
#include "encoding/EncodingConvertInternal.h"
#include "encoding/Japanese.h"
#include "encoding/Korean.h"
#include "encoding/Utf.h"
#include "encoding/UtfSimd.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "system/Psdk.h"

namespace velmora {

using namespace cpconv;

namespace {

// Negative numbers fall in this range too. EncConvert refuses such a page before the support
// check, so the caller gets false with no log entry and with hadError() still false.
bool lowRange(int cp) { return cp != 37 && cp < 100; }

const unsigned char kUtf8Bom[3] = {0xEF, 0xBB, 0xBF};

} // namespace

// ---------------------------------------------------------------------------------------
// Construction and settings

EncodingConvert::EncodingConvert()
    : m_errorAction(0), m_altDestCodePage(0), m_numDefaultBytes(0), m_fromCodePage(0), m_toCodePage(0),
      m_toUnicodeStep(false), m_fromUnicodeStep(false), m_hadError(false)
{
    memset(m_defaultBytes, 0, sizeof(m_defaultBytes));
}

EncodingConvert::~EncodingConvert() {}

void EncodingConvert::setDefBytes(const unsigned char *bytes, int n)
{
    if (n < 0) n = 0;
    // The count is cut to the size of the array, so a longer sequence is shortened and the copy
    // cannot run past the member.
    if (n > (int)sizeof(m_defaultBytes)) n = (int)sizeof(m_defaultBytes);
    if (bytes && n > 0) memcpy(m_defaultBytes, bytes, (size_t)n);
    m_numDefaultBytes = n;
}

bool EncodingConvert::isSupportedCodePage(int cp)
{
    // The pages listed here are converted by code, so they count as supported without a table; any
    // other number needs an entry in CodePageTables. A page added to the routing without a table
    // has to be added here too, or EncConvert rejects it.
    switch (cp) {
    case 0:
    case 1200:
    case 1201:
    case 12000:
    case 12001:
    case 65005:
    case 65006:
    case 65000:
    case 65001:
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 55000: return true;
    default: return CodePageTables::find(cp) != nullptr;
    }
}

int EncodingConvert::latin1WrittenCodePage(int codePage, const unsigned char *utf8, unsigned int len)
{
    // The check is for 28591 alone: any other page, or null text, comes back unchanged. Otherwise
    // the answer is 28591 when the text fits it, 1252 when a trial conversion succeeds without
    // error, and 0 when neither page can hold the text.
    if (codePage != 28591 || !utf8)
        return codePage;
    // In UTF-8 every character above U+00FF begins with a byte of C4 or above.
    bool beyond = false;
    // U+00FF is C3 BF and U+0100 is C4 80, so comparing single bytes is enough and nothing has to
    // be decoded. Continuation bytes end at BF and cannot trigger the test.
    for (unsigned i = 0; i < len && !beyond; ++i)
        beyond = utf8[i] >= 0xC4;
    if (!beyond)
        return 28591;
    // The trial uses its own converter, buffer and null log, so its output is dropped and a
    // failure shows up in the returned number instead of the caller's log. The euro sign, E2 82
    // AC, sets beyond and exists in 1252, so such text leads to 1252.
    EncodingConvert conv;
    DataBuffer out;
    LogNull quiet;
    return conv.EncConvert(65001, 1252, utf8, len, out, quiet) && !conv.hadError() ? 1252 : 0;
}

void EncodingConvert::cleanupMemory() { CodePageTables::cleanupMemory(); }

// ---------------------------------------------------------------------------------------
// Entry points

bool EncodingConvert::EncConvert(int from, int to, const unsigned char *data, unsigned int n, DataBuffer &out,
                                 LogBase &log)
{
    // Cleared on each entry, so that hadError() describes this conversion and not an earlier one
    // on the same object.
    m_hadError = false;
    if (!data || n == 0) return true;
    // A PDF document holds binary data that a character conversion would damage, so input starting
    // with this signature is copied whatever the two pages are.
    if (n > 6 && memcmp(data, "%PDF-1", 6) == 0) return out.append(data, n);
    // Page 0 means no conversion. Equal pages are copied as they stand too: the bytes are not
    // validated, and a byte order mark at the front stays in the output.
    if (to == 0 || from == 0 || from == to) return out.append(data, n);
    if (lowRange(from) || lowRange(to)) return false;
    if (!isSupportedCodePage(from) || !isSupportedCodePage(to)) {
        LogContextExitor ctx(log, "EncConvert");
        log.LogError("Unsupported code page");
        log.LogDataLong("fromCodePage", from);
        log.LogDataLong("toCodePage", to);
        m_hadError = true;
        return false;
    }
    return routeByDestination(from, to, data, n, out, log);
}

bool EncodingConvert::routeByDestination(int from, int to, const unsigned char *data, unsigned n,
                                         DataBuffer &out, LogBase &log)
{
    // The ISO-2022 forms switch character sets with escape sequences, so they are first turned
    // into a plain double-byte page, 932 for Japanese or 949 for Korean, and the routing then
    // starts again from that page. Going from 50225 to 50220 therefore runs 50225, 949, 932,
    // 50220.
    if (isIso2022Jp(from) || from == 50225) {
        ScratchBuffer mid;
        bool jp = from != 50225;
        if (jp ? !Japanese::Iso2022ToShiftJis(data, (int)n, mid, log) : !Korean::Iso2022ToKsc(data, (int)n, mid))
            return false;
        // Input that yields no characters, such as escape sequences alone, counts as a success
        // that appends nothing.
        if (mid.getSize() == 0) return true;
        int via = jp ? 932 : 949;
        if (to == via) return out.append(mid);
        if (from == to) return out.append(mid);
        return routeByDestination(via, to, mid.getData2(), mid.getSize(), out, log);
    }
    m_fromCodePage = from;
    // UTF-16 BE is recorded under the little-endian number, while the calls below still receive
    // the real destination in to.
    m_toCodePage = to == 1201 ? 1200 : to;
    m_fromUnicodeStep = false;
    if (isIso2022Jp(to) || to == 50225) {
        bool jp = to != 50225;
        ScratchBuffer mid;
        // A failed first leg does not stop the second: whatever reached mid is still encoded into
        // out, and the failure is reported through m_hadError and the return value. A caller that
        // gets false may therefore find partial output.
        bool ok = convert_a(from, jp ? 932 : 949, data, n, mid, log);
        if (!ok) m_hadError = true;
        if (mid.getSize() == 0) return ok;
        bool all = jp ? Japanese::ShiftJisToIso2022(mid.getData2(), (int)mid.getSize(), out, log)
                      : Korean::KscToIso2022(mid.getData2(), (int)mid.getSize(), out);
        if (!all) m_hadError = true;
        return ok && all;
    }
    return convert_a(from, to, data, n, out, log);
}

bool EncodingConvert::EncConvertWithPreamble(int from, int to, const unsigned char *data, unsigned int n,
                                             DataBuffer &out, LogBase &log)
{
    // EncConvert clears the flag as well, but it is not reached when appending the mark fails, so
    // the flag must be reset here too.
    m_hadError = false;
    // This has to come before the mark is chosen: with to left at 0, a UTF-8 source would be
    // copied without a mark.
    if (to == 0) to = from;
    static const unsigned char le[2] = {0xFF, 0xFE};
    static const unsigned char be[2] = {0xFE, 0xFF};
    bool ok = true;
    // The mark is written before the conversion is tried, so it stays in out when the data is
    // empty or the conversion fails. Destinations other than these three get no mark.
    if (to == 65001)
        ok = out.append(kUtf8Bom, 3);
    else if (to == 1200)
        ok = out.append(le, 2);
    else if (to == 1201)
        ok = out.append(be, 2);
    if (!ok) return false;
    return EncConvert(from, to, data, n, out, log);
}

bool EncodingConvert::ChConvert(StringBuffer &fromCharset, StringBuffer &toCharset, const unsigned char *data,
                                unsigned int n, DataBuffer &out, LogBase &log, bool)
{
    m_fromUnicodeStep = false;
    m_hadError = false;
    // Unlike the ChConvert2 and ChConvert3 families, an unrecognized name ends the call here with
    // false and no log entry; no page is assumed in its place.
    int f = CharsetNaming::GetCodePage(fromCharset);
    int t = CharsetNaming::GetCodePage(toCharset);
    if (f == 0 || t == 0) return false;
    return EncConvert(f, t, data, n, out, log);
}

bool EncodingConvert::ChConvert2(StringBuffer &fromCharset, int to, const unsigned char *data, unsigned int n,
                                 DataBuffer &out, LogBase &log)
{
    int cp = CharsetNaming::GetCodePage(fromCharset);
    if (cp == 0) {
        LogContextExitor ctx(log, "EncConvert");
        log.LogError("Unrecognized fromCharset");
        log.LogData("charsetName", fromCharset.getString());
        // The conversion goes on as if the source were UTF-8. EncConvert resets m_hadError
        // afterwards, so the wrong name shows in the log and not in the flag or the return value.
        cp = 65001;
    }
    return EncConvert(cp, to, data, n, out, log);
}

bool EncodingConvert::ChConvert3(int from, StringBuffer &toCharset, const unsigned char *data, unsigned int n,
                                 DataBuffer &out, LogBase &log)
{
    int cp = CharsetNaming::GetCodePage(toCharset);
    // An unrecognized destination name means UTF-8 output, and here no log entry is made, so the
    // caller cannot tell the fallback from a request for UTF-8.
    if (cp == 0) cp = 65001;
    return EncConvert(from, cp, data, n, out, log);
}

bool EncodingConvert::ChConvert3_withPreamble(int from, StringBuffer &toCharset, const unsigned char *data,
                                              unsigned int n, DataBuffer &out, LogBase &log)
{
    int cp = CharsetNaming::GetCodePage(toCharset);
    if (cp == 0) cp = 65001;
    return EncConvertWithPreamble(from, cp, data, n, out, log);
}

bool EncodingConvert::ChConvert2p(const char *fromCharset, int to, const unsigned char *data, unsigned int n,
                                  DataBuffer &out, LogBase &log)
{
    m_hadError = false;
    // The lookup needs a StringBuffer it can take by reference, so a null name is replaced by an
    // empty one before it gets there.
    StringBuffer name(fromCharset ? fromCharset : "");
    return ChConvert2(name, to, data, n, out, log);
}

bool EncodingConvert::ChConvert3p(int from, const char *toCharset, const unsigned char *data, unsigned int n,
                                  DataBuffer &out, LogBase &log)
{
    m_hadError = false;
    StringBuffer name(toCharset ? toCharset : "");
    return ChConvert3(from, name, data, n, out, log);
}

bool EncodingConvert::AnsiToMultiByte(int cp, const char *data, int n, DataBuffer &out, LogBase &log)
{
    // The length arrives signed. Cast to unsigned, -1 would become 4294967295 and the conversion
    // would read far past the data, so negative lengths stop here, as in the three methods that
    // follow.
    if (n < 0) return false;
    return EncConvert((int)Psdk::getAnsiCodePage(), cp, (const unsigned char *)data, (unsigned)n, out, log);
}

bool EncodingConvert::MultiByteToAnsi(int cp, const unsigned char *data, int n, DataBuffer &out, LogBase &log)
{
    if (n < 0) return false;
    return EncConvert(cp, (int)Psdk::getAnsiCodePage(), data, (unsigned)n, out, log);
}

bool EncodingConvert::OemToMultiByte(int cp, const char *data, int n, DataBuffer &out, LogBase &log)
{
    if (n < 0) return false;
    return EncConvert((int)Psdk::getOemCodePage(), cp, (const unsigned char *)data, (unsigned)n, out, log);
}

bool EncodingConvert::MultiByteToOem(int cp, const unsigned char *data, int n, DataBuffer &out, LogBase &log)
{
    if (n < 0) return false;
    return EncConvert(cp, (int)Psdk::getOemCodePage(), data, (unsigned)n, out, log);
}

// ---------------------------------------------------------------------------------------
// convert_a: byte-order marks, the GSM and US-ASCII cases, then step 1 (to UTF-16) and step
// 2 (from UTF-16), with direct paths for the common pairs.

bool EncodingConvert::convert_a(int from, int to, const unsigned char *data, unsigned int n, DataBuffer &out,
                                LogBase &log)
{
    if (!data || n == 0) return true;
    // A mark at the front is removed and, for UTF-16 and UTF-32, overrules the byte order the
    // caller named: data passed as 1200 but starting with FE FF is read as 1201. This must precede
    // the comparison of from and to, which relies on the corrected value.
    if (from == 65001) {
        if (n >= 3 && memcmp(data, kUtf8Bom, 3) == 0) {
            data += 3;
            n -= 3;
        }
    } else if (from == 1200 || from == 1201) {
        if (n >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
            from = 1201;
            data += 2;
            n -= 2;
        } else if (n >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
            from = 1200;
            data += 2;
            n -= 2;
        }
    } else if (isUtf32(from) && n >= 4) {
        if (data[0] == 0 && data[1] == 0 && data[2] == 0xFE && data[3] == 0xFF) {
            from = 12001;
            data += 4;
            n -= 4;
        } else if (data[0] == 0xFF && data[1] == 0xFE && data[2] == 0 && data[3] == 0) {
            from = 12000;
            data += 4;
            n -= 4;
        }
    }
    // The input was a byte order mark and nothing else, which converts to nothing.
    if (n == 0) return true;
    // The pages can become equal here because of the mark: data passed as 1201 with FF FE in front
    // is really 1200, so for a 1200 destination the rest is copied. UTF-32 has several page
    // numbers for one byte order, so those are compared by order instead of by number.
    if (from == to || (isUtf32(from) && isUtf32(to) && isUtf32Be(from) == isUtf32Be(to))) return out.append(data, n);

    if (from == 55000) {
        if (to == 65001) return _vmUtf::gsm_to_utf8(data, n, out, log);
        // GSM text is converted to and from UTF-8 directly, so other pages pivot through it. The
        // nested convert_a call starts from 65001 and cannot come back to this branch.
        ScratchBuffer utf8;
        if (!_vmUtf::gsm_to_utf8(data, n, utf8, log)) return false;
        return convert_a(65001, to, utf8.getData2(), utf8.getSize(), out, log);
    }
    if (to == 55000) {
        if (from == 65001) return _vmUtf::utf8_to_gsm(data, n, out, log);
        ScratchBuffer utf8;
        bool ok = convert_a(from, 65001, data, n, utf8, log);
        if (ok) ok = _vmUtf::utf8_to_gsm(utf8.getData2(), utf8.getSize(), out, log);
        return ok;
    }
    if (from == 20127 && ((to >= 1250 && to <= 1258) || (to >= 28591 && to <= 28605) || to == 65001)) {
        // The 7-bit codes are the same in these Windows and ISO pages, so the text is copied;
        // bytes of 0x80 and above pass through unchanged and do not set m_hadError.
        if (to != 65001) return out.append(data, n);
        // Only the 7-bit bytes are UTF-8 as they stand; the rest is dropped from what this
        // call appends (never from what out already held).
        unsigned char *dst = out.getAppendPtr(n);
        if (!dst) return false;
        // The n bytes are room, not yet content: out grows by k alone once the loop is done. The
        // input 41 E9 42 leaves 41 42 with k at 2, and the difference from n sets m_hadError.
        unsigned k = 0;
        for (unsigned i = 0; i < n; i++)
            if (data[i] < 0x80) dst[k++] = data[i];
        if (k != n) m_hadError = true;
        out.addToSize(k);
        return true;
    }

    // Direct paths.
    if (from == 65001 && to == 1200) {
        // Text with an invalid byte leaves the size of out as it was, so the slower path below can
        // start over from the first byte without duplicating output.
        if (utf8ToUtf16Valid(data, n, out)) return true;
        Utf16Out u(out, *this);
        utf8ToUtf16(data, n, u, log);
        return u.finish();
    }
    if (from == 1200 && to == 65001) return cv_utf16_to_utf8(data, n, out);
    // The direct table paths are taken for error action 0. Any other action goes through the two
    // steps below.
    if (to == 65001 && m_errorAction == 0 && CodePageTables::find(from)) return tableToUtf8(from, data, n, out, log);
    if (from == 65001 && m_errorAction == 0 && CodePageTables::find(to)) return utf8ToTable(to, data, n, out, log);

    // Step 1 into UTF-16: straight into out for a UTF-16 LE destination, else into a scratch
    // buffer followed by step 2.
    ScratchBuffer scratch;
    // Room for one UTF-16 unit per source byte, plus a little slack. The limit on n keeps n * 2 +
    // 4 within 32 bits: 0x7FFFFFF0 gives 0xFFFFFFE4.
    if (to != 1200 && (n > 0x7FFFFFF0u || !scratch.ensureBuffer(n * 2 + 4))) return false;
    Utf16Out direct(out, *this);
    Utf16Out pivoted(scratch, out, to, *this, log);
    // One of the two writers is used. The direct one leaves its units in out; the pivoted one
    // gathers them in scratch and converts them to the destination page in secondStep. The loops
    // below need not know which they feed.
    Utf16Out &u = to == 1200 ? direct : pivoted;
    bool ok = true;
    // Set while units are produced that still need a second step, and cleared again before
    // finish() runs the last of it.
    m_toUnicodeStep = to != 1200;
    if (from == 1200 || from == 1201) {
        bool swap = from == 1201;
        if (n & 1) m_hadError = true; // a byte short of a unit is dropped
        for (unsigned i = 0; i + 1 < n; i += 2)
            u.unit(swap ? (uint16_t)(data[i] << 8 | data[i + 1]) : (uint16_t)(data[i] | data[i + 1] << 8));
    } else if (isUtf32(from)) {
        bool be = isUtf32Be(from);
        // One to three bytes left at the end form no character: they set the flag, and the loop
        // condition keeps them from being read.
        if (n & 3) m_hadError = true;
        for (unsigned i = 0; i + 3 < n; i += 4) {
            uint32_t c = be ? ((uint32_t)data[i] << 24 | (uint32_t)data[i + 1] << 16 | (uint32_t)data[i + 2] << 8 | data[i + 3])
                            : ((uint32_t)data[i + 3] << 24 | (uint32_t)data[i + 2] << 16 | (uint32_t)data[i + 1] << 8 | data[i]);
            // Values above U+10FFFF and surrogate code points are no characters. They are left out
            // with no replacement, and m_hadError is the sign of it.
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                m_hadError = true;
                continue;
            }
            if (c >= 0x10000) {
                // UTF-16 needs a pair above U+FFFF. U+1F600 less 0x10000 is 0xF600; its upper ten
                // bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
                c -= 0x10000;
                u.unit((uint16_t)(0xD800 | (c >> 10)));
                u.unit((uint16_t)(0xDC00 | (c & 0x3FF)));
            } else {
                u.unit((uint16_t)c);
            }
        }
    } else if (from == 65000) {
        ScratchBuffer in, units;
        if (!in.append(data, n)) return false;
        // A decoding failure sets the flag without ending the call, and the units decoded up to
        // then are still passed on.
        if (!_vmUtf::Utf7ToUtf16_xe(in, units)) m_hadError = true;
        const unsigned char *q = units.getData2();
        for (unsigned i = 0; i + 1 < units.getSize(); i += 2) {
            uint16_t v;
            memcpy(&v, q + i, 2);
            u.unit(v);
        }
    } else if (from == 65001) {
        ok = utf8ToUtf16(data, n, u, log);
    } else {
        ok = toUnicodeTable(from, data, n, u, log);
    }
    m_toUnicodeStep = false;
    // Called before ok is looked at, so units decoded ahead of a failure still reach out. Folding
    // it into the return expression after ok would skip it and lose them.
    bool done = u.finish();
    return ok && done;
}

// ---------------------------------------------------------------------------------------
// Step 2 for every destination: host-order UTF-16 to `to`.

bool EncodingConvert::fromUtf16(int to, const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log)
{
    // A unit is two bytes, so an odd last byte is flagged here and ignored by every branch below,
    // either by the mask n & ~1u or by counting n / 2 units.
    if (n & 1) m_hadError = true;
    if (n < 2) return true;
    switch (to) {
    case 65001: return cv_utf16_to_utf8(p, n, out);
    case 1200: return out.append(p, n & ~1u);
    case 1201: {
        unsigned units = n / 2;
        unsigned char *dst = out.getAppendPtr(units * 2);
        if (!dst) return false;
        for (unsigned i = 0; i < units; i++) {
            uint16_t v;
            // The source has no guaranteed alignment, so each unit is copied out instead of being
            // read through a uint16_t pointer. Shifting the value then puts the high byte first.
            memcpy(&v, p + 2 * i, 2);
            dst[2 * i] = (unsigned char)(v >> 8);
            dst[2 * i + 1] = (unsigned char)v;
        }
        return out.addToSize(units * 2);
    }
    case 65000: {
        ScratchBuffer in;
        if (!in.append(p, n & ~1u)) return false;
        return _vmUtf::Utf16XEToUtf7(in, out);
    }
    default: break;
    }
    if (isUtf32(to)) {
        bool be = isUtf32Be(to);
        unsigned units = n / 2;
        // Four bytes are reserved per unit, and this limit keeps units * 4 within 32 bits.
        if (units > 0x3FFFFFF0u) return false;
        unsigned char *dst = out.getAppendPtr(units * 4);
        if (!dst) return false;
        unsigned k = 0;
        for (unsigned i = 0; i < units; i++) {
            uint16_t v;
            memcpy(&v, p + 2 * i, 2);
            uint32_t c = v;
            if (v >= 0xD800 && v <= 0xDBFF && i + 1 < units) {
                uint16_t w;
                memcpy(&w, p + 2 * i + 2, 2);
                if (w >= 0xDC00 && w <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra i++
                    // steps over the low half, which would otherwise be taken for an unpaired
                    // surrogate.
                    c = 0x10000 + ((uint32_t)(v - 0xD800) << 10) + (w - 0xDC00);
                    i++;
                }
            }
            if (c >= 0xD800 && c <= 0xDFFF) {
                m_hadError = true; // an unpaired surrogate has no UTF-32 form
                c = 0xFFFD;
            }
            if (be) {
                dst[k] = (unsigned char)(c >> 24);
                dst[k + 1] = (unsigned char)(c >> 16);
                dst[k + 2] = (unsigned char)(c >> 8);
                dst[k + 3] = (unsigned char)c;
            } else {
                dst[k] = (unsigned char)c;
                dst[k + 1] = (unsigned char)(c >> 8);
                dst[k + 2] = (unsigned char)(c >> 16);
                dst[k + 3] = (unsigned char)(c >> 24);
            }
            k += 4;
        }
        // A pair uses two units but yields one four-byte value, so k can be smaller than the room
        // reserved.
        return out.addToSize(k);
    }
    return fromUnicodeTable(to, p, n, out, log);
}

void EncodingConvert::Utf16Out::raw(const unsigned char *p, unsigned n)
{
    // These bytes bypass the conversion, so everything gathered before them has to be written
    // first to keep the order of the text. Without a second step they follow the units; with one,
    // the units are converted and the bytes then go straight to the destination.
    endPending();
    if (!m_final) {
        flushBlock();
        if (n && !m_units.append(p, n)) m_ok = false;
        return;
    }
    if (!secondStep()) m_secondOk = false;
    if (n && !m_final->append(p, n)) m_ok = false;
}

bool EncodingConvert::Utf16Out::secondStep()
{
    flushBlock();
    if (m_units.getSize() == 0) return true;
    // The flag marks the from-Unicode half while fromUtf16 runs. The old value is put back because
    // raw() can call this in the middle of step 1.
    bool saved = m_owner->m_fromUnicodeStep;
    m_owner->m_fromUnicodeStep = true;
    bool ok = m_owner->fromUtf16(m_to, m_units.getData2(), m_units.getSize(), *m_final, *m_log);
    m_owner->m_fromUnicodeStep = saved;
    // The units are dropped even after a failure; kept, they would be converted a second time by
    // the next raw() or finish().
    m_units.clear();
    return ok;
}

bool EncodingConvert::Utf16Out::finish()
{
    // This must be the last call on the writer: it pushes out what is still held back and, with a
    // second step, converts it. Failures of either step recorded earlier are part of the result.
    endPending();
    flushBlock();
    if (m_final && !secondStep()) m_secondOk = false;
    return m_ok && m_secondOk;
}

// ---------------------------------------------------------------------------------------
// UTF-8 <-> UTF-16

bool EncodingConvert::cv_utf8_to_utf16(const unsigned char *data, unsigned int n, DataBuffer &out, LogBase &log)
{
    if (!data || n == 0) return true;
    Utf16Out u(out, *this);
    // Invalid input shows in m_hadError, which this entry point does not clear first, so an error
    // from an earlier call stays visible.
    utf8ToUtf16(data, n, u, log);
    return u.finish();
}

bool EncodingConvert::utf8ToUtf16Valid(const unsigned char *p, unsigned n, DataBuffer &out)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Host-order units are the little-endian bytes. Valid text (the usual case) goes through
    // the raw converter in one pass; any invalid byte and the work is dropped for the
    // per-unit path, which applies the error action.
    if (!p || n == 0 || n > 0x7FFFFFF0u / 2) return false;
    // Two bytes per input byte are enough: sequences of one to three bytes become one unit, and a
    // four-byte sequence becomes two.
    unsigned char *dst = out.getAppendPtr(n * 2 + 2);
    // When the append position is odd, as it can be after an odd number of bytes in out, it cannot
    // be written as uint16_t, and the caller falls back to the per-unit path.
    if (!dst || (reinterpret_cast<uintptr_t>(dst) & 1)) return false;
    bool valid = false;
    size_t units = _vmUtf::utf8ToUtf16Raw(p, n, reinterpret_cast<uint16_t *>(dst), valid);
    // The size grows after a fully valid pass; otherwise the units written so far stay outside the
    // content of out.
    return valid && out.addToSize((unsigned)(units * 2));
#else
    (void)p;
    (void)n;
    (void)out;
    return false;
#endif
}

bool EncodingConvert::utf8ToUtf16(const unsigned char *p, unsigned n, Utf16Out &u, LogBase &log)
{
    decodeUtf8Units(
        p, n, [&](uint16_t v) { u.unit(v); },
        [&](const unsigned char *bad, unsigned len) {
            m_hadError = true;
            // With error action 0 the bad bytes are dropped and only flagged; other actions hand
            // them to the handler, which gets the writer u. Write failures are not seen here,
            // which is why callers rely on u.finish().
            if (m_errorAction != 0) handleErrorToUnicode(65001, bad, len, false, u, log);
        });
    return true;
}

bool EncodingConvert::cv_utf16_to_utf8(const unsigned char *data, unsigned int n, DataBuffer &out)
{
    if (data && (n & 1)) m_hadError = true;
    if (!data || n < 2) return true;
    unsigned units = n / 2;
    // A unit needs at most three bytes: a pair takes four, or six when written as two halves, for
    // its two units. The sum is done in 64 bits so that it cannot wrap before the comparison.
    if ((unsigned long long)units * 3 + 8 > 0xFFFFFFF0ull) return false;
    unsigned char *dst = out.getAppendPtr(units * 3 + 4);
    if (!dst) return false;
    unsigned char *o = dst;
    bool four = g_allow_4byte_utf8;
    unsigned i = 0;
    const bool wide = utfsimd::enabled();
    while (i < units) {
        // Whole windows of well-formed text through the wide kernel, when the processor has it.
        if (wide)
            i = (unsigned)utfsimd::utf16ToUtf8(data, units, i, o);
        // Runs of ASCII, eight units at a time.
#if defined(__SSE2__)
        while (!wide && i + 8 <= units) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 2 * i));
            // A unit below 0x80 has none of the bits in 0xFF80. All eight comparisons must hold,
            // giving the mask 0xFFFF, before the units are narrowed to eight bytes; otherwise the
            // loops below take over.
            __m128i hi = _mm_and_si128(v, _mm_set1_epi16((short)0xFF80));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(hi, _mm_setzero_si128())) != 0xFFFF) break;
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(v, v));
            o += 8;
            i += 8;
        }
#endif
        while (i + 4 <= units) {
            uint64_t w;
            memcpy(&w, data + 2 * i, 8);
            // The same test for four units in one 64-bit word: 0x0041 passes, while 0x00E9 has bit
            // 7 set and ends the run.
            if (w & 0xFF80FF80FF80FF80ull) break;
            o[0] = (unsigned char)w;
            o[1] = (unsigned char)(w >> 16);
            o[2] = (unsigned char)(w >> 32);
            o[3] = (unsigned char)(w >> 48);
            o += 4;
            i += 4;
        }
        // The fast loops may have used up the input, and nothing is left for the block below.
        if (i >= units) break;
        // The block that held other units goes one unit at a time before the next check.
        unsigned stop = units - i > 8 ? i + 8 : units;
        while (i < stop) {
            uint16_t v;
            memcpy(&v, data + 2 * i, 2);
            i++;
            if (v < 0x80) {
                *o++ = (unsigned char)v;
            } else if (v < 0x800) {
                // U+00E9 becomes C3 A9: the upper bits, 3, go into the lead byte and the lower
                // six, 0x29, into the second.
                o[0] = (unsigned char)(0xC0 | (v >> 6));
                o[1] = (unsigned char)(0x80 | (v & 0x3F));
                o += 2;
            } else {
                if (v >= 0xD800 && v <= 0xDFFF) {
                    uint16_t w = 0;
                    // w stays 0 when v is a low half or the input ends after v, so both cases fall
                    // into the unpaired branch, and the bound on i prevents a read past the data.
                    if (v <= 0xDBFF && i < units) memcpy(&w, data + 2 * i, 2);
                    if (w < 0xDC00 || w > 0xDFFF) {
                        // A lone surrogate has no UTF-8 form.
                        m_hadError = true;
                        // EF BF BD is U+FFFD, the replacement character. The next unit is not
                        // consumed, so a normal character after the lone half is kept.
                        o[0] = 0xEF;
                        o[1] = 0xBF;
                        o[2] = 0xBD;
                        o += 3;
                        continue;
                    }
                    if (four) {
                        uint32_t c = 0x10000 + ((uint32_t)(v - 0xD800) << 10) + (w - 0xDC00);
                        // D83D DE00 is U+1F600 and is written as F0 9F 98 80.
                        o[0] = (unsigned char)(0xF0 | (c >> 18));
                        o[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
                        o[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
                        o[3] = (unsigned char)(0x80 | (c & 0x3F));
                        o += 4;
                        i++;
                        continue;
                    }
                    // Without 4-byte sequences the pair is written as its two units; the low
                    // one follows on the next turn.
                    o[0] = 0xED;
                    // Both halves are written in this turn, three bytes each: D83D DE00 becomes ED
                    // A0 BD ED B8 80. The i++ below steps past the low half so that it is not
                    // written again as a lone one.
                    o[1] = (unsigned char)(0x80 | ((v >> 6) & 0x3F));
                    o[2] = (unsigned char)(0x80 | (v & 0x3F));
                    o[3] = 0xED;
                    o[4] = (unsigned char)(0x80 | ((w >> 6) & 0x3F));
                    o[5] = (unsigned char)(0x80 | (w & 0x3F));
                    o += 6;
                    i++;
                    continue;
                }
                // U+20AC becomes E2 82 AC: four bits in the lead byte, then six and six.
                o[0] = (unsigned char)(0xE0 | (v >> 12));
                o[1] = (unsigned char)(0x80 | ((v >> 6) & 0x3F));
                o[2] = (unsigned char)(0x80 | (v & 0x3F));
                o += 3;
            }
        }
    }
    // The room reserved was for the worst case; the distance o has moved is the real length.
    return out.addToSize((unsigned)(o - dst));
}

} // namespace velmora
