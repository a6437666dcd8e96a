// The Japanese encodings that are arithmetic rather than table-driven: ISO-2022-JP (RFC
// 1468, code pages 50220-50222) <-> Shift_JIS (code page 932), Shift_JIS <-> EUC-JP, and the
// half-width katakana of JIS X 0201 turned into their full-width JIS X 0208 forms.
//
// Shift_JIS and EUC-JP carry the same JIS X 0208 row and cell: Shift_JIS folds two rows into
// one lead byte (the published Shift_JIS arithmetic), EUC-JP adds 0x80 to both. The IBM
// extension characters, which Shift_JIS places under the lead bytes FA-FC, travel in
// ISO-2022-JP as the JIS rows 0x79-0x7C.
//
// The converters never fail on odd input: escapes they do not know are dropped, bytes that
// form no character are copied or dropped as described per function, and a character cut
// off by the end of the input is dropped. Empty or null input writes nothing. Output goes
// through a 200-byte block to the sink; the answer is false only when the sink fails.
#pragma once

#include <cstddef>

#include "encoding/EncSink.h"

namespace velmora {

class DataBuffer;
class LogBase;

class Japanese {
public:
    Japanese() {}
    virtual ~Japanese() {}

    // Full-width Shift_JIS lead and trail byte of each half-width katakana 0xA1-0xDF.
    static const int _mtable[63][2];

    // ISO-2022-JP to Shift_JIS. Modes: ASCII (start), JIS X 0208 (ESC $ @, ESC $ B),
    // half-width katakana (ESC ( I, or SO until SI); ESC ( B and ESC ( J return to ASCII;
    // CR and LF end JIS X 0208 mode.
    static bool iso2022ToShiftJisRaw(const unsigned char *p, int n, EncSink &out);
    // Shift_JIS to ISO-2022-JP: double-byte characters in ESC $ B ... ESC ( B stretches
    // (closed before each ASCII byte, so before each CR and LF, and at the end), the IBM
    // extensions under FA-FC as the rows 0x79-0x7C, half-width katakana as their full-width
    // forms (a following voiced or semi-voiced mark combined). What ISO-2022-JP has no place
    // for (the user-defined area, the single bytes 80, A0 and FD-FF, a lead byte without a
    // trail byte) is dropped and *allConverted (when given) becomes false; the output is
    // always 7-bit. The answer is false only when the sink fails.
    static bool shiftJisToIso2022Raw(const unsigned char *p, int n, EncSink &out, bool *allConverted = nullptr);
    // Shift_JIS to EUC-JP; half-width katakana as SS2 (8E) and the byte, or their full-width
    // EUC pair when toFullWidth.
    static bool shiftJisToEucRaw(const unsigned char *p, int n, bool toFullWidth, EncSink &out);
    // EUC-JP to Shift_JIS; SS2 katakana as the half-width byte, or the full-width Shift_JIS
    // pair when toFullWidth.
    static bool eucToShiftJisRaw(const unsigned char *p, int n, bool toFullWidth, EncSink &out);

    // The same appending to a buffer. Iso2022ToShiftJis serves code pages 50220-50222 as
    // source, ShiftJisToIso2022 as destination (all three give the same output); the latter
    // answers false when it had to drop input (see shiftJisToIso2022Raw), the others only
    // when memory runs out.
    static bool Iso2022ToShiftJis(const unsigned char *p, int n, DataBuffer &out, LogBase &log);
    static bool ShiftJisToIso2022(const unsigned char *p, int n, DataBuffer &out, LogBase &log);
    static bool ShiftJisToEuc(const unsigned char *p, int n, DataBuffer &out, bool toFullWidth, LogBase &log);
    static bool EucToShiftJis(const unsigned char *p, int n, DataBuffer &out, bool toFullWidth, LogBase &log);

    // Turns the half-width katakana byte in *code into the full-width Shift_JIS character
    // (*code the lead byte, *trail the trail byte), combining a following voiced (DE) or
    // semi-voiced (DF) mark where the pair has a combined form. The mark is next[0] in
    // form 5 (Shift_JIS) and the SS2 pair 8E next[1] in form 4 (EUC-JP). Answers the number
    // of bytes of next consumed. With remaining <= 0, or a byte outside A1-DF, answers 0 and
    // changes nothing.
    static int HanToZen(const unsigned char *next, int remaining, int *code, int *trail, int form);

    // The Shift_JIS codes of the JIS rows 0x79-0x7C: 376 codes of 2 bytes (lead first),
    // row by row from cell 0x21. Constant data, valid for the life of the process.
    static const unsigned char *GetSjisFrom2022_LastBlock();

    // The Shift_JIS arithmetic, exposed for the table code.
    static void sjisToJis(unsigned s1, unsigned s2, unsigned &row, unsigned &cell);
    static void jisToSjis(unsigned row, unsigned cell, unsigned &s1, unsigned &s2);
};

} // namespace velmora
