// ISO-2022-JP, Shift_JIS and EUC-JP conversions. See Japanese.h for the contract.
#include "encoding/Japanese.h"

#include "encoding/EncSinks.h"
#include "foundation/LogBase.h"

namespace velmora {

// Converts Shift_JIS to and from ISO-2022-JP and EUC-JP in one pass over the bytes, using the JIS
// row and cell as the common form. Each raw converter reads from index i, writes through a
// 200-byte block to the sink and takes its result from the final flush. Two arithmetic helpers map
// ordinary double-byte characters, while a lookup table and its range-based inverse handle the IBM
// extensions. Half-width katakana share one folding routine, which starts from this table, indexed
// by byte minus 0xA1. The buffer versions at the end wrap the raw converters and log a sink
// failure.
const int Japanese::_mtable[63][2] = {
    {0x81, 0x42}, {0x81, 0x75}, {0x81, 0x76}, {0x81, 0x41}, {0x81, 0x45}, {0x83, 0x92}, {0x83, 0x40},
    {0x83, 0x42}, {0x83, 0x44}, {0x83, 0x46}, {0x83, 0x48}, {0x83, 0x83}, {0x83, 0x85}, {0x83, 0x87},
    {0x83, 0x62}, {0x81, 0x5B}, {0x83, 0x41}, {0x83, 0x43}, {0x83, 0x45}, {0x83, 0x47}, {0x83, 0x49},
    {0x83, 0x4A}, {0x83, 0x4C}, {0x83, 0x4E}, {0x83, 0x50}, {0x83, 0x52}, {0x83, 0x54}, {0x83, 0x56},
    {0x83, 0x58}, {0x83, 0x5A}, {0x83, 0x5C}, {0x83, 0x5E}, {0x83, 0x60}, {0x83, 0x63}, {0x83, 0x65},
    {0x83, 0x67}, {0x83, 0x69}, {0x83, 0x6A}, {0x83, 0x6B}, {0x83, 0x6C}, {0x83, 0x6D}, {0x83, 0x6E},
    {0x83, 0x71}, {0x83, 0x74}, {0x83, 0x77}, {0x83, 0x7A}, {0x83, 0x7D}, {0x83, 0x7E}, {0x83, 0x80},
    {0x83, 0x81}, {0x83, 0x82}, {0x83, 0x84}, {0x83, 0x86}, {0x83, 0x88}, {0x83, 0x89}, {0x83, 0x8A},
    {0x83, 0x8B}, {0x83, 0x8C}, {0x83, 0x8D}, {0x83, 0x8F}, {0x83, 0x93}, {0x81, 0x4A}, {0x81, 0x4B},
};

namespace {

const unsigned char ESC = 0x1B;

// The last-block table, filled from its ranges on first use (a function-local static, so
// concurrent first users are safe).
struct LastBlock {
    // Four rows of 94 cells at two bytes each: 4 * 94 * 2 = 752.
    unsigned char codes[752];
    LastBlock()
    {
        // Inclusive at both ends. The order of the ranges fixes which cell each code lands in, so
        // inserting or reordering one shifts every code after it. Splits such as FA7E to FA80 step
        // over 0x7F, which is not a trail byte, and 0x8145 is listed twice to fill two cells.
        struct Range {
            unsigned from, to;
        };
        // Row 0x79, 0x7A, 0x7B, 0x7C from cell 0x21 upward; each row 94 codes.
        static const Range ranges[] = {
            {0xFA5C, 0xFA7E}, {0xFA80, 0xFABA},                                       // row 0x79
            {0xFABB, 0xFAFC}, {0xFB40, 0xFB5B},                                       // row 0x7A
            {0xFB5C, 0xFB7E}, {0xFB80, 0xFBBA},                                       // row 0x7B
            {0xFBBB, 0xFBFC}, {0xFC40, 0xFC4B}, {0x8145, 0x8145}, {0x8145, 0x8145},   // row 0x7C
            {0xFA40, 0xFA49}, {0x81CA, 0x81CA}, {0xFA55, 0xFA57},
        };
        unsigned k = 0;
        for (const Range &r : ranges) {
            // The size check keeps a longer range list from writing past the array. The ranges as
            // given add up to 376 codes and fill it exactly.
            for (unsigned c = r.from; c <= r.to && k + 2 <= sizeof codes; ++c) {
                codes[k++] = (unsigned char)(c >> 8);
                codes[k++] = (unsigned char)c;
            }
        }
    }
};

// Row and cell of an IBM extension character under FA-FC; false for other trail bytes.
bool ibmToJis(unsigned lead, unsigned t, unsigned &row, unsigned &cell)
{
    // Each branch inverts one FA-FC range of LastBlock, so the two must change together. The
    // offset makes cells run on across a split: FA FC gives row 0x7A, cell 0xFC - 0x9A = 0x62, and
    // FB 40 continues with cell 0x40 + 0x23 = 0x63.
    if (lead == 0xFA) {
        if (t >= 0x5C && t <= 0x7E) { row = 0x79; cell = t - 0x3B; return true; }
        if (t >= 0x80 && t <= 0xBA) { row = 0x79; cell = t - 0x3C; return true; }
        if (t >= 0xBB && t <= 0xFC) { row = 0x7A; cell = t - 0x9A; return true; }
        if (t >= 0x40 && t <= 0x49) { row = 0x7C; cell = t + 0x31; return true; }
        if (t >= 0x55 && t <= 0x57) { row = 0x7C; cell = t + 0x27; return true; }
    } else if (lead == 0xFB) {
        if (t >= 0x40 && t <= 0x5B) { row = 0x7A; cell = t + 0x23; return true; }
        if (t >= 0x5C && t <= 0x7E) { row = 0x7B; cell = t - 0x3B; return true; }
        if (t >= 0x80 && t <= 0xBA) { row = 0x7B; cell = t - 0x3C; return true; }
        if (t >= 0xBB && t <= 0xFC) { row = 0x7C; cell = t - 0x9A; return true; }
    } else if (lead == 0xFC) {
        if (t >= 0x40 && t <= 0x4B) { row = 0x7C; cell = t + 0x23; return true; }
    }
    // row and cell are left untouched here, so a caller must not use them after a false answer.
    return false;
}

// Covers only the lead bytes that the row and cell arithmetic handles. F0-FC are left out, so
// callers must treat the IBM extensions separately.
inline bool isSjisLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
inline bool isHalfKana(unsigned b) { return b >= 0xA1 && b <= 0xDF; }

// Full-width form of a half-width katakana byte without looking for a mark.
inline void zenOf(unsigned b, unsigned &s1, unsigned &s2)
{
    // b must lie in A1-DF, as nothing here checks the index. For example, 0xB1 reads entry 16,
    // which is 83 41.
    s1 = (unsigned)Japanese::_mtable[b - 0xA1][0];
    s2 = (unsigned)Japanese::_mtable[b - 0xA1][1];
}

// Full-width form of the half-width byte b whose following bytes are next[0..remaining);
// answers the bytes of next consumed by a combined mark.
int zenWithMark(unsigned b, const unsigned char *next, int remaining, int form, unsigned &s1, unsigned &s2)
{
    int code = (int)b, trail = 0;
    int used = Japanese::HanToZen(next, remaining, &code, &trail, form);
    // HanToZen changes nothing when no bytes follow, so code would still hold the half-width byte.
    // A katakana at the very end of the input therefore gets its plain form here.
    if (remaining <= 0) {
        zenOf(b, s1, s2);
        return 0;
    }
    s1 = (unsigned)code;
    s2 = (unsigned)trail;
    return used;
}

} // namespace

void Japanese::sjisToJis(unsigned s1, unsigned s2, unsigned &row, unsigned &cell)
{
    // One lead byte covers two rows, and this computes the even one. For 82 A0, row is 2 * (0x82 -
    // 0x70) = 0x24 and cell is 0xA0 - 0x7E = 0x22. Leads from E0 up subtract 0xB0 instead, because
    // A0-DF are not lead bytes.
    row = 2 * (s1 < 0xA0 ? s1 - 0x70 : s1 - 0xB0);
    // Trail bytes below 0x9F belong to the odd row of the pair. For 83 41, row goes from 0x26 to
    // 0x25 and cell is 0x41 - 0x1F = 0x22.
    if (s2 < 0x9F) row -= 1;
    if (s2 < 0x80) cell = s2 - 0x1F;
    else if (s2 < 0x9F) cell = s2 - 0x20;
    else cell = s2 - 0x7E;
    row &= 0xFF;
    cell &= 0xFF;
}

void Japanese::jisToSjis(unsigned row, unsigned cell, unsigned &s1, unsigned &s2)
{
    // Rows 0x5D and 0x5E give lead 9F, and row 0x5F jumps to E0, passing over the half-width
    // katakana bytes.
    s1 = ((row + 1) >> 1) + (row <= 0x5E ? 0x70 : 0xB0);
    // Odd rows use the lower trail bytes and step over 0x7F: cell 0x5F gives 0x7E and cell 0x60
    // gives 0x80. Even rows start at 0x9F.
    if (row & 1) s2 = cell + (cell < 0x60 ? 0x1F : 0x20);
    else s2 = cell + 0x7E;
    // The ISO-2022-JP reader passes in bytes without a range check, so the sums can exceed a byte
    // and are cut back here.
    s1 &= 0xFF;
    s2 &= 0xFF;
}

const unsigned char *Japanese::GetSjisFrom2022_LastBlock()
{
    static const LastBlock table;
    return table.codes;
}

int Japanese::HanToZen(const unsigned char *next, int remaining, int *code, int *trail, int form)
{
    if (remaining <= 0 || !next || !code || !trail) return 0;
    unsigned b = (unsigned)*code;
    if (!isHalfKana(b)) return 0;
    unsigned s1, s2;
    zenOf(b, s1, s2);
    // -1 matches neither mark, so form 4 without a complete 8E pair simply falls through to the
    // plain full-width form.
    int mark = -1;
    int markLen = 0;
    if (form == 4) {
        if (remaining >= 2 && next[0] == 0x8E) {
            mark = next[1];
            markLen = 2;
        }
    } else {
        mark = next[0];
        markLen = 1;
    }
    int used = 0;
    // Only these bytes have a voiced form. After any other katakana the mark is not consumed, and
    // the caller converts it next as a character of its own.
    if (mark == 0xDE && (b == 0xB3 || (b >= 0xB6 && b <= 0xC4) || (b >= 0xCA && b <= 0xCE))) {
        // The table's code for B3 is 83 45, but its voiced form is not the next code, so it is set
        // outright.
        if (b == 0xB3) {
            s1 = 0x83;
            s2 = 0x94;
        } else if ((s2 >= 0x4A && s2 <= 0x67) || (s2 >= 0x6E && s2 <= 0x7A)) {
            // The voiced form directly follows the plain one: B6 is 83 4A, and with DE it becomes
            // 83 4B.
            s2 += 1;
        }
        used = markLen;
    } else if (mark == 0xDF && b >= 0xCA && b <= 0xCE) {
        // CA-CE have three forms in a row, plain, voiced and semi-voiced, so CA goes from 83 6E to
        // 83 70.
        s2 += 2;
        used = markLen;
    }
    *code = (int)s1;
    *trail = (int)s2;
    // 0 does not mean failure. The character has still been converted, just without a mark.
    return used;
}

bool Japanese::iso2022ToShiftJisRaw(const unsigned char *p, int n, EncSink &sink)
{
    if (!p || n <= 0) return true;
    enum { ASCII, JIS, KANA } mode = ASCII;
    // Set only when katakana mode was entered by SO, so that SI ends that mode but not one begun
    // by an escape.
    bool so = false;
    const unsigned char *last = GetSjisFrom2022_LastBlock();
    EncBlockWriter<200> w(sink);
    int i = 0;
    while (i < n) {
        unsigned b = p[i];
        if (b == 0x0F && so) {
            mode = ASCII;
            so = false;
            ++i;
            continue;
        }
        // Tested before the mode, so a line break is never taken as half of a double-byte
        // character. Katakana mode carries on past it.
        if (b == '\r' || b == '\n') {
            w.put((unsigned char)b);
            if (mode == JIS) mode = ASCII;
            ++i;
            continue;
        }
        if (b == ESC) {
            // A run of ESC bytes counts as one, with the last of them starting the sequence.
            int j = i + 1;
            while (j < n && p[j] == ESC) ++j;
            // An escape cut off by the end of the input is dropped. The break still reaches the
            // flush, so earlier output is kept.
            if (j >= n) break;
            unsigned b1 = p[j];
            if (b1 == 0x24 || b1 == 0x28) {
                if (j + 1 >= n) break;
                unsigned b2 = p[j + 1];
                if (b1 == 0x24 && (b2 == 0x40 || b2 == 0x42)) {
                    mode = JIS;
                    so = false;
                } else if (b1 == 0x28 && (b2 == 0x42 || b2 == 0x4A)) {
                    mode = ASCII;
                    so = false;
                } else if (b1 == 0x28 && b2 == 0x49) {
                    mode = KANA;
                    so = false;
                }
                // Also reached for an unrecognised final byte, in which case the sequence is
                // skipped and the mode stays as it was.
                i = j + 2;
            } else {
                i = j + 1;
            }
            continue;
        }
        if (mode == JIS) {
            if (i + 1 >= n) break;
            unsigned row = b, cell = p[i + 1];
            i += 2;
            // These rows must bypass jisToSjis, which would put row 0x79 under lead ED rather than
            // FA. The cell check also keeps the index inside the table: row 0x7C, cell 0x7E gives
            // 3 * 94 + 93 = 375, the last code.
            if (row >= 0x79 && row <= 0x7C && cell >= 0x21 && cell <= 0x7E) {
                unsigned idx = (row - 0x79) * 94 + (cell - 0x21);
                w.put2(last[2 * idx], last[2 * idx + 1]);
            } else {
                unsigned s1, s2;
                jisToSjis(row, cell, s1, s2);
                w.put2((unsigned char)s1, (unsigned char)s2);
            }
            continue;
        }
        ++i;
        if (mode == KANA) {
            // The 7-bit katakana code becomes its Shift_JIS byte, so 0x31 becomes 0xB1.
            w.put((unsigned char)(b + 0x80));
        } else if (b == 0x0E) {
            mode = KANA;
            so = true;
        } else {
            w.put((unsigned char)b);
        }
    }
    return w.flush();
}

bool Japanese::shiftJisToIso2022Raw(const unsigned char *p, int n, EncSink &sink, bool *allConverted)
{
    if (allConverted) *allConverted = true;
    if (!p || n <= 0) return true;
    static const unsigned char toJis[3] = {ESC, '$', 'B'};
    static const unsigned char toAscii[3] = {ESC, '(', 'B'};
    bool jis = false;
    bool lost = false;
    EncBlockWriter<200> w(sink);
    // Writes the opening escape only when a double-byte stretch begins, so neighbouring characters
    // share one. Every double-byte write must go through here to keep jis in step with the output.
    auto putJis = [&](unsigned row, unsigned cell) {
        if (!jis) {
            w.putN(toJis, 3);
            jis = true;
        }
        w.put2((unsigned char)row, (unsigned char)cell);
    };
    int i = 0;
    while (i < n) {
        unsigned b = p[i];
        if (b == '\r' || b == '\n') {
            if (jis) {
                w.putN(toAscii, 3);
                jis = false;
            }
            w.put((unsigned char)b);
            ++i;
            continue;
        }
        if (b < 0x80) {
            if (jis) {
                w.putN(toAscii, 3);
                jis = false;
            }
            w.put((unsigned char)b);
            ++i;
            continue;
        }
        if (isHalfKana(b)) {
            unsigned s1, s2, row, cell;
            // Form 5 because a Shift_JIS mark is a single byte. B6 DE becomes 83 4B, then row
            // 0x25, cell 0x2C, and i moves on by 2.
            int used = zenWithMark(b, p + i + 1, n - i - 1, 5, s1, s2);
            sjisToJis(s1, s2, row, cell);
            putJis(row, cell);
            i += 1 + used;
            continue;
        }
        // A double-byte lead (or one of the single bytes 80, A0, FD-FF). A lead as the last
        // byte is dropped.
        if (i + 1 >= n) {
            lost = true;
            break;
        }
        unsigned t = p[i + 1];
        unsigned row, cell;
        // Must come before the general case, because isSjisLead rejects FA-FC and the character
        // would otherwise be dropped as lost.
        if (b >= 0xFA && b <= 0xFC && ibmToJis(b, t, row, cell)) {
            putJis(row, cell);   // the IBM extensions travel as the rows 0x79-0x7C
            i += 2;
            continue;
        }
        if (isSjisLead(b) && t >= 0x40 && t <= 0xFC) {
            sjisToJis(b, t, row, cell);
            putJis(row, cell);
            i += 2;
            continue;
        }
        // No place in ISO-2022-JP: the user-defined area (F0-F9), the extension codes the
        // rows 0x79-0x7C lack, and the single bytes 80, A0, FD-FF. A whole character is
        // dropped; a lead whose second byte is not a trail byte is dropped alone.
        lost = true;
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        // F0 40 is skipped whole, so its 0x40 does not turn up as a stray '@'. In 81 0A only the
        // 81 goes, and the line feed is handled on the next round.
        i += (lead && t >= 0x40 && t <= 0xFC && t != 0x7F) ? 2 : 1;
    }
    // A cut-off lead byte also ends up here, so the output finishes in ASCII mode either way.
    if (jis) w.putN(toAscii, 3);
    if (allConverted) *allConverted = !lost;
    return w.flush();
}

bool Japanese::shiftJisToEucRaw(const unsigned char *p, int n, bool toFullWidth, EncSink &sink)
{
    if (!p || n <= 0) return true;
    EncBlockWriter<200> w(sink);
    int i = 0;
    while (i < n) {
        unsigned b = p[i];
        if (isSjisLead(b)) {
            if (i + 1 >= n) break;
            unsigned t = p[i + 1];
            if (t >= 0x40 && t <= 0xFC) {
                unsigned row, cell;
                sjisToJis(b, t, row, cell);
                // EUC-JP is row and cell with the high bit set: 82 A0 gives row 0x24, cell 0x22,
                // and so A4 A2.
                w.put2((unsigned char)(row + 0x80), (unsigned char)(cell + 0x80));
            } else {
                // A pair with an invalid trail byte is copied unchanged, and both bytes are
                // consumed.
                w.put2((unsigned char)b, (unsigned char)t);
            }
            i += 2;
        } else if (isHalfKana(b)) {
            if (!toFullWidth) {
                w.put2(0x8E, (unsigned char)b);
                ++i;
            } else {
                unsigned s1, s2, row, cell;
                int used = zenWithMark(b, p + i + 1, n - i - 1, 5, s1, s2);
                sjisToJis(s1, s2, row, cell);
                w.put2((unsigned char)(row + 0x80), (unsigned char)(cell + 0x80));
                i += 1 + used;
            }
        } else {
            w.put((unsigned char)b);
            ++i;
        }
    }
    return w.flush();
}

bool Japanese::eucToShiftJisRaw(const unsigned char *p, int n, bool toFullWidth, EncSink &sink)
{
    if (!p || n <= 0) return true;
    EncBlockWriter<200> w(sink);
    int i = 0;
    while (i < n) {
        unsigned b = p[i];
        if (b >= 0xA1 && b <= 0xFE) {
            if (i + 1 >= n) break;
            unsigned t = p[i + 1];
            if (t >= 0xA1 && t <= 0xFE) {
                unsigned s1, s2;
                // Taking 0x80 off both bytes leaves the row and cell: A4 A2 becomes 24 22, then 82
                // A0.
                jisToSjis(b - 0x80, t - 0x80, s1, s2);
                w.put2((unsigned char)s1, (unsigned char)s2);
            } else {
                w.put2((unsigned char)b, (unsigned char)t);
            }
            i += 2;
        } else if (b == 0x8E) {
            if (i + 1 >= n) break;
            unsigned t = p[i + 1];
            if (isHalfKana(t)) {
                if (!toFullWidth) {
                    w.put((unsigned char)t);
                    i += 2;
                } else {
                    unsigned s1, s2;
                    // Form 4 because the mark has its own 8E prefix here. 8E B6 8E DE becomes 83
                    // 4B, with used = 2 and all four bytes consumed.
                    int used = zenWithMark(t, p + i + 2, n - i - 2, 4, s1, s2);
                    w.put2((unsigned char)s1, (unsigned char)s2);
                    i += 2 + used;
                }
            } else {
                w.put2(0x8E, (unsigned char)t);
                i += 2;
            }
        } else {
            w.put((unsigned char)b);
            ++i;
        }
    }
    return w.flush();
}

namespace {
// Returns false so that a wrapper can put it after ||, where it runs, and logs, only if the
// converter failed.
bool memoryFailed(LogBase &log)
{
    log.LogError("Memory allocation failed.");
    return false;
}
} // namespace

bool Japanese::Iso2022ToShiftJis(const unsigned char *p, int n, DataBuffer &out, LogBase &log)
{
    EncDataBufferSink sink(out);
    return iso2022ToShiftJisRaw(p, n, sink) || memoryFailed(log);
}

bool Japanese::ShiftJisToIso2022(const unsigned char *p, int n, DataBuffer &out, LogBase &log)
{
    EncDataBufferSink sink(out);
    bool all = true;
    // A sink failure is logged, but dropped input is not. In that case the caller gets false while
    // out still holds everything that could be converted.
    if (!shiftJisToIso2022Raw(p, n, sink, &all)) return memoryFailed(log);
    return all;
}

bool Japanese::ShiftJisToEuc(const unsigned char *p, int n, DataBuffer &out, bool toFullWidth, LogBase &log)
{
    EncDataBufferSink sink(out);
    return shiftJisToEucRaw(p, n, toFullWidth, sink) || memoryFailed(log);
}

bool Japanese::EucToShiftJis(const unsigned char *p, int n, DataBuffer &out, bool toFullWidth, LogBase &log)
{
    EncDataBufferSink sink(out);
    return eucToShiftJisRaw(p, n, toFullWidth, sink) || memoryFailed(log);
}

} // namespace velmora
