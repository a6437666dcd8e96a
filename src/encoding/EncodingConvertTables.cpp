// EncodingConvert: the table-driven steps (a code page's bytes to UTF-16 or UTF-8, UTF-16 to
// a code page's bytes) and the error actions. See EncodingConvert.h and CodePageTables.h.
#include <cstring>

#include "encoding/CodePageTables.h"
#include "encoding/EncSinks.h"
#include "encoding/EncodingConvert.h"
#include "encoding/EncodingConvertInternal.h"
#include "encoding/HashConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

using namespace cpconv;

namespace {

// The pairs of 932, 936, 949, 950 and the EUC forms are offending as a whole: their lead
// byte alone is not mapped either.
bool pairIsOffending(int cp)
{
    return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 51932 || cp == 51936 || cp == 51949 ||
           cp == 52936;
}

// Writes one unit as one to three bytes and returns the new end of the output. The caller must
// have three bytes of room. For U+00E9 the middle branch gives C0 | 3 = C3 and 80 | 29 = A9 (hex).
inline unsigned char *putUtf8(unsigned char *o, uint16_t u)
{
    if (u < 0x80) {
        *o++ = (unsigned char)u;
    } else if (u < 0x800) {
        o[0] = (unsigned char)(0xC0 | (u >> 6));
        o[1] = (unsigned char)(0x80 | (u & 0x3F));
        o += 2;
    } else {
        o[0] = (unsigned char)(0xE0 | (u >> 12));
        o[1] = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
        o[2] = (unsigned char)(0x80 | (u & 0x3F));
        o += 3;
    }
    return o;
}

// Tests the top bit of eight bytes at once. The caller must know that eight bytes are readable at
// p; the memcpy lets p have any alignment.
inline bool allAscii8(const unsigned char *p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    return (w & 0x8080808080808080ull) == 0;
}

} // namespace

// Writes two uppercase digits per byte, high half first, so 8F becomes "8F". It stops at the first
// failed append, which leaves the digits written so far in out.
bool EncodingConvert::appendHexData(const unsigned char *data, int n, DataBuffer &out)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < n; i++)
        if (!out.appendChar2((unsigned char)kHex[data[i] >> 4], (unsigned char)kHex[data[i] & 15])) return false;
    return true;
}

bool EncodingConvert::ensureHashToUnicode(int cp, LogBase &log)
{
    const CodePageTableInfo *t = CodePageTables::find(cp);
    // A code page without a table has nothing to load here, so this counts as success. The
    // conversion steps themselves log an error for such a code page.
    if (!t) return true;
    // Single-byte code pages use a 256-entry UnicodeLookup and the others a HashConvert.
    // toUnicodeTable and tableToUtf8 make the same choice, so the three must stay in step.
    if (t->kind == CodePageTableInfo::kSingleByte) return CodePageTables::toUnicodeLookup(*t, log) != nullptr;
    return CodePageTables::toUnicodeHash(*t, log) != nullptr;
}

bool EncodingConvert::ensureHashFromUnicode(int cp, LogBase &log)
{
    const CodePageTableInfo *t = CodePageTables::find(cp);
    if (!t) return true;
    return CodePageTables::fromUnicodeHash(*t, log) != nullptr;
}

// ---------------------------------------------------------------------------------------
// To UTF-16

bool EncodingConvert::convertToUnicodeHC(int cp, const unsigned char *data, unsigned int n, DataBuffer &out,
                                         LogBase &log)
{
    if (!data || n == 0) return true;
    Utf16Out u(out, *this);
    bool ok = toUnicodeTable(cp, data, n, u, log);
    // finish() is called first, so that the units already converted are completed in out even when
    // the table step has failed.
    return u.finish() && ok;
}

// Returns false only when the table or its lookup form can't be had. Bytes without a mapping don't
// change the result: they set m_hadError and go to the error action.
bool EncodingConvert::toUnicodeTable(int cp, const unsigned char *p, unsigned n, Utf16Out &u, LogBase &log)
{
    const CodePageTableInfo *t = CodePageTables::find(cp);
    if (!t) {
        log.LogError("No conversion table for the code page");
        log.LogDataLong("codePage", cp);
        return false;
    }
    if (t->kind == CodePageTableInfo::kSingleByte) {
        const UnicodeLookup *lk = CodePageTables::toUnicodeLookup(*t, log);
        if (!lk) return false;
        for (unsigned i = 0; i < n; i++) {
            unsigned char b = p[i];
            uint16_t v = lk->unitOf(b);
            // Unit 0 marks an unmapped byte, except for byte 0, which really stands for U+0000.
            // The same test returns wherever a single byte is looked up.
            if (v || b == 0) {
                u.unit(v);
                continue;
            }
            m_hadError = true;
            // With error action 0 the byte is dropped and m_hadError is the one trace of it.
            if (m_errorAction != 0) handleErrorToUnicode(cp, p + i, 1, true, u, log);
        }
        return true;
    }
    const HashConvert *h = CodePageTables::toUnicodeHash(*t, log);
    if (!h) {
        log.LogError("convertToUnicodeHCVar: missing hc");
        return false;
    }
    bool ascii = h->get_IsLowerAscii();
    unsigned i = 0;
    while (i < n) {
        unsigned char b = p[i];
        // Bytes below 80 hex skip the lookup only if the table says that its lower half is ASCII;
        // otherwise they may be mapped differently or start a pair.
        if (b < 0x80 && ascii) {
            u.unit(b);
            i++;
            continue;
        }
        // The last byte has no partner, so it can only be a single-byte character. Handling it
        // here also keeps the pair lookup below from reading p[n].
        if (i + 1 == n) {
            uint16_t v = b == 0 ? 0 : h->singleByteUnit(b);
            if (v || b == 0) {
                u.unit(v);
            } else {
                m_hadError = true;
                if (m_errorAction != 0) handleErrorToUnicode(cp, p + i, 1, true, u, log);
            }
            i++;
            continue;
        }
        // The pair is tried before the single byte, with the lead byte in the high half: bytes 82
        // A0 give key 82A0. A byte that could be read both ways therefore counts as a lead byte
        // whenever the pair is mapped.
        uint16_t v = h->lookupValue((uint16_t)(b << 8 | p[i + 1]));
        if (v) {
            u.unit(v);
            i += 2;
            continue;
        }
        v = h->singleByteUnit(b);
        if (v || b == 0) {
            u.unit(v);
            i++;
            continue;
        }
        m_hadError = true;
        // With action 0 only the lead byte is skipped, and the second one is read again as a
        // possible start. tableToUtf8 moves on in the same way, which its promise of an equal
        // result depends on.
        if (m_errorAction == 0) {
            i++;
            continue;
        }
        // The bytes handed to the error action are exactly the bytes skipped. With k = 1 the
        // second byte is still converted on its own in the next round.
        unsigned k = pairIsOffending(cp) ? 2 : 1;
        handleErrorToUnicode(cp, p + i, k, false, u, log);
        i += k;
    }
    return true;
}

// A table-driven code page straight to UTF-8 (error action 0): the same result as the step to
// UTF-16 followed by UTF-16 to UTF-8, without the intermediate buffer.
bool EncodingConvert::tableToUtf8(int cp, const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log)
{
    const CodePageTableInfo *t = CodePageTables::find(cp);
    if (!t) return false;
    // The sizes below are 32-bit. This check keeps n * 3 + 8 from wrapping round to a small
    // reservation; it refuses n above 1431655754.
    if ((unsigned long long)n * 3 + 16 > 0xFFFFFFF0ull) return false;
    if (t->kind == CodePageTableInfo::kSingleByte) {
        const UnicodeLookup *lk = CodePageTables::toUnicodeLookup(*t, log);
        if (!lk) return false;
        // A byte yields at most three bytes of UTF-8, but each copy writes four. For the last byte
        // the copy can end one byte past n * 3, which the extra 8 bytes absorb.
        unsigned char *dst = out.getAppendPtr(n * 3 + 8);
        if (!dst) return false;
        const uint32_t *map = lk->utf8();
        bool ascii = lk->isLowerAscii();
        unsigned char *o = dst;
        unsigned missing = 0;
        unsigned i = 0;
        // Every entry is written as 4 bytes of which its length counts: no branch per byte.
        auto one = [&](unsigned char b) {
            // The top byte of an entry is its length and the lower three are the UTF-8 bytes. An
            // unmapped byte has entry 0, so o stays put and the next copy overwrites what was
            // written.
            uint32_t e = map[b];
            memcpy(o, &e, 4);
            unsigned len = e >> 24;
            // Collected without a branch and turned into m_hadError once, after the loops.
            missing |= (len == 0);
            o += len;
        };
        while (i + 8 <= n) {
            // Eight ASCII bytes are the same in UTF-8, so they are copied whole, but only when the
            // table keeps ASCII in its lower half.
            if (ascii && allAscii8(p + i)) {
                memcpy(o, p + i, 8);
                o += 8;
            } else {
                for (unsigned k = 0; k < 8; k++) one(p[i + k]);
            }
            i += 8;
        }
        for (; i < n; i++) one(p[i]);
        if (missing) m_hadError = true;
        // Only now do the bytes written through dst count as part of out. Unmapped bytes don't
        // make the result false.
        return out.addToSize((unsigned)(o - dst));
    }
    const HashConvert *h = CodePageTables::toUnicodeHash(*t, log);
    if (!h) {
        log.LogError("convertToUnicodeHCVar: missing hc");
        return false;
    }
    if (!h->isFrozen()) {
        // The building form only (memory was short when it was made): through UTF-16.
        ScratchBuffer units;
        Utf16Out u(units, *this);
        toUnicodeTable(cp, p, n, u, log);
        // The units have to be finished before their data and size are read below.
        if (!u.finish()) return false;
        return cv_utf16_to_utf8(units.getData2(), units.getSize(), out);
    }
    unsigned char *dst = out.getAppendPtr(n * 3 + 8);
    if (!dst) return false;
    bool ascii = h->get_IsLowerAscii();
    unsigned char *o = dst;
    bool missing = false;
    unsigned i = 0;
    const uint32_t *const *rows8 = h->utf8Rows();
    // Without the ready-made UTF-8 rows each unit is encoded on the fly. Both branches must treat
    // pairs, single bytes and unmapped bytes alike, since which one runs depends only on whether
    // buildUtf8Forms succeeded.
    if (!rows8) {
        const uint16_t *const *rows = h->rows();
        while (i < n) {
            unsigned char b = p[i];
            if (b < 0x80 && ascii) {
                *o++ = b;
                i++;
                continue;
            }
            const uint16_t *row = rows[b];
            uint16_t v;
            // A null row means that no pair starts with this byte. The test of i + 1 comes before
            // the read of the second byte, which may not exist.
            if (row && i + 1 < n && (v = row[p[i + 1]]) != 0) {
                o = putUtf8(o, v);
                i += 2;
                continue;
            }
            v = h->singleByteUnit(b);
            if (v || b == 0)
                o = putUtf8(o, v);
            else
                missing = true;
            i++;
        }
    } else {
        const uint32_t *single8 = h->singleByteUtf8();
        while (i < n) {
            unsigned char b = p[i];
            if (b < 0x80 && ascii) {
                if (i + 8 <= n && allAscii8(p + i)) {
                    memcpy(o, p + i, 8);
                    o += 8;
                    i += 8;
                    continue;
                }
                *o++ = b;
                i++;
                continue;
            }
            const uint32_t *row = rows8[b];
            uint32_t e;
            // An entry of 0 means no such pair. A mapped pair is never 0, because its top byte
            // holds a length of 1 to 3.
            if (row && i + 1 < n && (e = row[p[i + 1]]) != 0) {
                memcpy(o, &e, 4);
                o += e >> 24;
                i += 2;
                continue;
            }
            // Byte 0 needs no special case here: buildUtf8Forms gives it an entry of length 1, so
            // only unmapped bytes read as 0.
            e = single8[b];
            memcpy(o, &e, 4);
            o += e >> 24;
            missing |= e == 0;
            i++;
        }
    }
    if (missing) m_hadError = true;
    return out.addToSize((unsigned)(o - dst));
}

// UTF-8 straight to a table-driven code page (error action 0): the same result as UTF-8 to
// UTF-16 followed by the step from UTF-16. No character takes more bytes in a code page than
// in UTF-8, so the output fits in n bytes.
bool EncodingConvert::utf8ToTable(int cp, const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log)
{
    const CodePageTableInfo *t = CodePageTables::find(cp);
    if (!t) return false;
    const HashConvert *h = CodePageTables::fromUnicodeHash(*t, log);
    if (!h) return false;
    // The direct way needs the frozen rows, and a size for which n + 8 can't overflow. Otherwise
    // the text takes the longer way through UTF-16.
    if (!h->isFrozen() || n > 0xFFFFFF00u) {
        ScratchBuffer units;
        Utf16Out u(units, *this);
        utf8ToUtf16(p, n, u, log);
        if (!u.finish()) return false;
        return fromUnicodeTable(cp, units.getData2(), units.getSize(), out, log);
    }
    unsigned char *dst = out.getAppendPtr(n + 8);
    if (!dst) return false;
    unsigned char *o = dst;
    const uint16_t *const *rows = h->rows();
    bool ascii = h->get_IsLowerAscii();
    bool arabicDigits = cp == 1256 || cp == 28596;
    bool all = true;
    unsigned i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        if (ascii && i + 8 <= n && allAscii8(p + i)) {
            memcpy(o, p + i, 8);
            o += 8;
            i += 8;
            continue;
        }
        // Takes up to 64 bytes that the ASCII paths can't handle. When the table isn't ASCII in
        // its lower half, bytes below 80 hex belong to the run too. With 3-byte characters the
        // limit falls after the first byte of the 22nd, and end then moves on from 64 to 66 so
        // that the character stays whole.
        unsigned j = i;
        while (j < n && (j - i) < 64 && !(ascii && p[j] < 0x80)) j++;
        if (j == i) {
            *o++ = p[i++];
            continue;
        }
        // A run of other bytes: decode it as far as it goes (a sequence may reach past j).
        unsigned end = j;
        while (end < n && (p[end] & 0xC0) == 0x80) end++;
        decodeUtf8Units(
            p + i, end - i,
            [&](uint16_t u) {
                // Both digit ranges have the digit's value in their low four bits, so U+0663 and
                // U+06F3 both become '3'. This has to come before the ASCII test, which then
                // writes the digit.
                if (arabicDigits && ((u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9)))
                    u = (uint16_t)('0' + (u & 0xF));
                if (u < 0x80 && ascii) {
                    *o++ = (unsigned char)u;
                    return;
                }
                const uint16_t *row = rows[u >> 8];
                uint16_t v = row ? row[u & 0xFF] : 0;
                // The value alone tells the length: above FF it is two bytes, high byte first, so
                // 82A0 is written as 82 A0. freeze() refuses tables for which this would be
                // ambiguous.
                if (v > 0xFF) {
                    o[0] = (unsigned char)(v >> 8);
                    o[1] = (unsigned char)v;
                    o += 2;
                } else if (v) {
                    *o++ = (unsigned char)v;
                } else if (u == 0) {
                    *o++ = 0;
                } else {
                    // Only a character that the code page lacks makes the result false. Malformed
                    // UTF-8, reported to the second callback, sets m_hadError but leaves the
                    // result true.
                    all = false;
                    m_hadError = true;
                }
            },
            [&](const unsigned char *, unsigned) { m_hadError = true; });
        i = end;
    }
    if (!out.addToSize((unsigned)(o - dst))) return false;
    return all;
}

// ---------------------------------------------------------------------------------------
// From UTF-16

bool EncodingConvert::convertFromUnicodeHC(int cp, const unsigned char *data, unsigned int n, DataBuffer &out,
                                           LogBase &log)
{
    if (!data || n == 0) return true;
    return fromUnicodeTable(cp, data, n, out, log);
}

bool EncodingConvert::fromUnicodeTable(int cp, const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log)
{
    const CodePageTableInfo *t = CodePageTables::find(cp);
    if (!t) {
        log.LogError("No conversion table for the code page");
        log.LogDataLong("codePage", cp);
        return false;
    }
    const HashConvert *h = CodePageTables::fromUnicodeHash(*t, log);
    if (!h) return false;
    // An odd last byte can't form a unit. It is flagged here and then ignored by n / 2: five bytes
    // give two units. A lone byte writes nothing and still returns true.
    if (n & 1) m_hadError = true;
    if (n < 2) return true;
    bool ascii = h->get_IsLowerAscii();
    bool frozen = h->isFrozen();
    // Arabic-Indic digits have no place in these code pages: they are written as ASCII digits.
    bool arabicDigits = cp == 1256 || cp == 28596;
    unsigned units = n / 2;
    bool all = true;
    EncDataBufferSink sink(out);
    EncBlockWriter<512> w(sink);
    for (unsigned i = 0; i < units; i++) {
        uint16_t u;
        // Copied rather than read through a cast pointer, since p may be unaligned. The unit is
        // taken in host order.
        memcpy(&u, p + 2 * i, 2);
        if (arabicDigits && ((u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9))) u = (uint16_t)('0' + (u & 0xF));
        if (u < 0x80 && ascii) {
            w.put((unsigned char)u);
            continue;
        }
        uint16_t v = 0;
        int len = 0;
        if (frozen) {
            v = h->lookupValue(u);
            // Same length rule as in utf8ToTable. The building form stores the length with each
            // record, so the other branch asks for it.
            len = v == 0 ? 0 : v > 0xFF ? 2 : 1;
        } else {
            unsigned char key[2], val[2];
            memcpy(key, &u, 2);
            h->hcLookup(key, val, len);
            v = len == 2 ? (uint16_t)(val[0] << 8 | val[1]) : len == 1 ? val[0] : 0;
        }
        if (len == 1) {
            w.put((unsigned char)v);
        } else if (len == 2) {
            w.put2((unsigned char)(v >> 8), (unsigned char)v);
        } else if (u == 0) {
            w.put(0);
        } else {
            all = false;
            m_hadError = true;
            if (m_errorAction != 0) {
                // The handler appends straight to out, so the bytes still held in the block must
                // go out first, or the replacement would land ahead of them.
                w.flush();
                handleErrorFromUnicode(u, out, log);
            }
        }
    }
    if (!w.flush()) return false;
    return all;
}

// ---------------------------------------------------------------------------------------
// Error actions

void EncodingConvert::handleErrorToUnicode(int fromCp, const unsigned char *bytes, unsigned n, bool singleByte,
                                           Utf16Out &u, LogBase &log)
{
    m_hadError = true;
    switch (m_errorAction) {
    case 1:
        // With no default bytes set, the character is dropped. This holds for the other direction
        // too.
        if (m_numDefaultBytes > 0) u.raw(m_defaultBytes, (unsigned)m_numDefaultBytes);
        break;
    case 2: {
        static const char kHex[] = "0123456789ABCDEF";
        // Shows the source bytes, not a Unicode number: the pair 81 40 becomes "&#x8140;".
        u.units("&#x");
        for (unsigned i = 0; i < n; i++) {
            u.unit((unsigned char)kHex[bytes[i] >> 4]);
            u.unit((unsigned char)kHex[bytes[i] & 15]);
        }
        u.unit(';');
        break;
    }
    case 6: {
        int to = m_altDestCodePage ? m_altDestCodePage : m_toCodePage;
        // A separate converter does the nested conversion, so the error action and the flags of
        // this one play no part in it.
        EncodingConvert sub;
        ScratchBuffer tmp;
        sub.EncConvert(fromCp, to, bytes, n, tmp, log);
        if (tmp.getSize()) u.raw(tmp.getData2(), tmp.getSize());
        break;
    }
    case 7: u.raw(bytes, n); break;
    case 8:
        // Byte 9F becomes U+009F. An offending pair, or the lead byte of one, is passed with
        // singleByte false and writes nothing.
        if (singleByte) u.unit(bytes[0]);
        break;
    default: break;
    }
}

// The unit converted back to the source code page of a pivoted conversion; as "&#x" hex ";"
// when hex is set and anything came out.
void EncodingConvert::appendUnitBack(uint16_t unit, bool hex, DataBuffer &out, LogBase &log)
{
    EncodingConvert sub;
    ScratchBuffer back;
    // The unit is passed as its two bytes in memory.
    sub.EncConvert(1200, m_fromCodePage, (const unsigned char *)&unit, 2, back, log);
    if (!hex) {
        out.append(back);
        return;
    }
    // Without this an empty reference "&#x;" would be written.
    if (back.getSize() == 0) return;
    out.appendStr("&#x");
    appendHexData(back.getData2(), (int)back.getSize(), out);
    out.appendChar(';');
}

void EncodingConvert::handleErrorFromUnicode(uint16_t unit, DataBuffer &out, LogBase &log)
{
    m_hadError = true;
    unsigned char ub[2];
    memcpy(ub, &unit, 2);
    switch (m_errorAction) {
    case 1:
        if (m_numDefaultBytes > 0) out.append(m_defaultBytes, (unsigned)m_numDefaultBytes);
        break;
    case 2:
        // In the second half of a pivoted conversion the caller's text was in m_fromCodePage, so
        // the reference shows the character's bytes there and not the UTF-16 unit in between.
        if (m_fromUnicodeStep && m_fromCodePage != 1200) {
            appendUnitBack(unit, true, out, log);
        } else {
            out.appendStr("&#x");
            appendHexData(ub, 2, out);
            out.appendChar(';');
        }
        break;
    case 6: {
        int to = m_altDestCodePage ? m_altDestCodePage : m_toCodePage;
        EncodingConvert sub;
        // The result goes directly into out, behind what fromUnicodeTable has flushed.
        sub.EncConvert(1200, to, ub, 2, out, log);
        break;
    }
    case 7:
        if (m_fromUnicodeStep && m_fromCodePage != 1200)
            appendUnitBack(unit, false, out, log);
        else
            out.append(ub, 2);
        break;
    // Any other action, 8 included, writes nothing in this direction.
    default: break;
    }
}

} // namespace velmora
