// EncodingConvert: the library's one code-page converter. Every text conversion passes
// through it: bytes of one Windows code page to bytes of another, by number or by charset
// name. It uses no conversion service of the operating system: single-byte and double-byte
// code pages go through the library's own tables (CodePageTables.h), the Unicode forms through
// its UTF code (Utf.h), ISO-2022-JP and ISO-2022-KR through Japanese.h and Korean.h.
// Conversions between two table-driven code pages pass through host-order UTF-16.
//
// Code pages known without a table: 1200 / 1201 UTF-16 LE / BE, 12000 and 65005 UTF-32 LE,
// 12001 and 65006 UTF-32 BE, 65000 UTF-7, 65001 UTF-8, 20127 US-ASCII (also has a table),
// 50220 / 50221 / 50222 ISO-2022-JP (treated alike), 50225 ISO-2022-KR and 55000, the library's
// number for the GSM 03.38 default alphabet, one code per byte. All others need a table.
// Mac Arabic (10004) is decoded byte by byte through its table, in the order stored, as
// Python's mac_arabic does: its right-to-left twins of the ASCII punctuation, its no-break
// space (81) and its Arabic-Indic digits (B0-B9) keep their own characters.
//
// EncConvert(from, to, data, n, out), in order:
//  - clears the error flag; null or empty data: true, nothing written;
//  - more than 6 bytes beginning with "%PDF-1": copied unchanged (whatever the code pages);
//  - a code page of 0 on either side, or equal code pages: copied unchanged;
//  - a code page below 100 other than 37 on either side: false, nothing written or logged;
//  - a code page that is neither known nor has a table: false with "Unsupported code page"
//    logged (as source or destination);
//  - otherwise converted, the output appended to out (never cleared).
// A leading byte-order mark of a Unicode source is consumed (EF BB BF; FE FF / FF FE decide
// the byte order of UTF-16 whatever 1200 or 1201 said; 00 00 FE FF / FF FE 00 00 for UTF-32).
// US-ASCII into 1250-1258, 28591-28605 is copied unchanged; into UTF-8 only its 7-bit bytes
// are kept.
//
// Results: a conversion to Unicode never fails on unmapped or invalid input: what cannot be
// decoded is dropped and the error flag is set (hadError()). A conversion to a table-driven
// code page answers false when some character could not be represented; everything that could
// is in out all the same. UTF-8 is decoded strictly (no overlong forms, no values above
// U+10FFFF; the maximal invalid subpart is dropped), except that an encoded UTF-16 surrogate
// (ED A0 80 - ED BF BF) is read as that code unit, since the library writes characters above
// U+FFFF as two such sequences when g_allow_4byte_utf8 is false. UTF-16 to UTF-8 writes a
// surrogate pair as one 4-byte sequence (or as the two 3-byte encodings of its units when
// g_allow_4byte_utf8 is false); U+0000 is kept as a 0 byte. A surrogate that is not half of a
// pair (a UTF-16 unit, an encoded one in UTF-8, a UTF-32 value) has no Unicode form: every
// conversion writes U+FFFD in its place and sets the error flag.
//
// Error actions (setErrorAction; 0 after construction and never changed by the library's own
// callers): what is appended for an offending input (one source character, or one UTF-16 unit
// in the step from UTF-16): 0 nothing; 1 the default bytes (setDefBytes); 2 "&#x", two upper-
// case hex digits per offending byte, ";"; 6 the offending input converted to the alternate
// code page (setAltDestCodepage, 0: the destination) with action 0; 7 the offending bytes
// unchanged; 8 (single-byte source only) the byte as a UTF-16 unit U+0000-U+00FF. In every case
// the error flag is set. In a conversion that pivots through UTF-16, the bytes that actions 1,
// 6 and 7 substitute in the first step are written to the output as they are, in their place
// (they do not pass through the second step); the text of actions 2 and 8 does. In the second
// step actions 2 and 7 take the offending unit converted back to the source code page.
//
// An object is cheap, holds only settings and the flag, and is used by one thread at a time;
// the tables it uses are process-wide, built on first use and freed by cleanupMemory().
#pragma once

#include "encoding/CaseMapping.h"
#include "encoding/CharsetNaming.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class DataBuffer;
class LogBase;
class UnicodeLookup;
class HashConvert;

// Process-wide: whether UTF-8 output may hold 4-byte sequences (true at start). Cleared for
// callers that need every character above U+FFFF as two 3-byte surrogate encodings.
extern bool g_allow_4byte_utf8;

class EncodingConvert {
public:
    EncodingConvert();
    virtual ~EncodingConvert();

    void setErrorAction(int action) { m_errorAction = action; }
    int getErrorAction() const { return m_errorAction; }
    void setAltDestCodepage(int codePage) { m_altDestCodePage = codePage; }
    // Keeps the first min(n, 100) bytes; null bytes or n 0 only set the count.
    void setDefBytes(const unsigned char *bytes, int n);

    // The main entry; see the file comment.
    bool EncConvert(int fromCodePage, int toCodePage, const unsigned char *data, unsigned int len,
                    DataBuffer &out, LogBase &log);
    // The routing below EncConvert (no flag reset, no "%PDF-1" or equal-code-page copy).
    bool convert_a(int fromCodePage, int toCodePage, const unsigned char *data, unsigned int len,
                   DataBuffer &out, LogBase &log);

    // As EncConvert, writing the destination's byte-order mark first: EF BB BF for 65001,
    // FF FE for 1200, FE FF for 1201, nothing for any other code page (UTF-32 included). A
    // destination of 0 means the source code page; the mark is written even for equal code
    // pages.
    bool EncConvertWithPreamble(int fromCodePage, int toCodePage, const unsigned char *data,
                                unsigned int len, DataBuffer &out, LogBase &log);

    // By charset names (CharsetNaming::GetCodePage, which normalises the name in place).
    // ChConvert: false when either name is unknown. ChConvert2: an unknown source logs
    // "Unrecognized fromCharset" with "charsetName" and converts from UTF-8. ChConvert3: an
    // unknown destination means UTF-8, silently. The p forms take C strings.
    bool ChConvert(StringBuffer &fromCharset, StringBuffer &toCharset, const unsigned char *data,
                   unsigned int len, DataBuffer &out, LogBase &log, bool unused = false);
    bool ChConvert2(StringBuffer &fromCharset, int toCodePage, const unsigned char *data,
                    unsigned int len, DataBuffer &out, LogBase &log);
    bool ChConvert3(int fromCodePage, StringBuffer &toCharset, const unsigned char *data,
                    unsigned int len, DataBuffer &out, LogBase &log);
    bool ChConvert3_withPreamble(int fromCodePage, StringBuffer &toCharset, const unsigned char *data,
                                 unsigned int len, DataBuffer &out, LogBase &log);
    bool ChConvert2p(const char *fromCharset, int toCodePage, const unsigned char *data, unsigned int len,
                     DataBuffer &out, LogBase &log);
    bool ChConvert3p(int fromCodePage, const char *toCharset, const unsigned char *data, unsigned int len,
                     DataBuffer &out, LogBase &log);

    // From the process's ANSI code page (Psdk::getAnsiCodePage) to codePage, and back.
    bool AnsiToMultiByte(int codePage, const char *data, int len, DataBuffer &out, LogBase &log);
    bool MultiByteToAnsi(int codePage, const unsigned char *data, int len, DataBuffer &out,
                         LogBase &log);
    // The same with the process's OEM code page (Psdk::getOemCodePage).
    bool OemToMultiByte(int codePage, const char *data, int len, DataBuffer &out, LogBase &log);
    bool MultiByteToOem(int codePage, const unsigned char *data, int len, DataBuffer &out,
                        LogBase &log);

    // True when the last conversion dropped or substituted something.
    bool hadError() const { return m_hadError; }
    bool get_hadError() const { return m_hadError; }

    // True when the converter can convert from and to the code page (0 counts: it means
    // "no conversion").
    static bool isSupportedCodePage(int codePage);

    // The code page that UTF-8 text to be written in codePage is written and labelled in.
    // The 28591 table also takes windows-1252's own characters (the euro sign, dashes, curly
    // quotes, ..., at 0x80-0x9F, where ISO-8859-1 has C1 controls), so that such text
    // converts; but a reader of an iso-8859-1 label sees control characters there. So: for
    // 28591, 28591 when the text holds ISO-8859-1 characters only (U+0000-U+00FF), 1252 when
    // it holds others and converts into 1252 whole, and 0 when it is in neither charset
    // (windows-1252 characters beside C1 controls, or characters of neither); any other code
    // page is answered as it is. A label chosen by this is true to the bytes: the two tables
    // agree on every character that both hold.
    static int latin1WrittenCodePage(int codePage, const unsigned char *utf8, unsigned int len);

    // The table-driven steps: host-order UTF-16 from or to a table-driven code page.
    // convertToUnicodeHC: false (nothing written) for a code page without a table; never
    // false for unmapped input. convertFromUnicodeHC:
    // false when a unit could not be represented or the code page has no table.
    bool convertToUnicodeHC(int codePage, const unsigned char *data, unsigned int len, DataBuffer &out,
                            LogBase &log);
    bool convertFromUnicodeHC(int codePage, const unsigned char *data, unsigned int len, DataBuffer &out,
                              LogBase &log);
    // Builds the code page's structure for that direction when missing; true when it is
    // there or the code page has no table; false only when building failed.
    bool ensureHashToUnicode(int codePage, LogBase &log);
    bool ensureHashFromUnicode(int codePage, LogBase &log);

    // UTF-8 <-> host-order UTF-16 by the rules of the file comment; always true unless memory
    // runs out.
    bool cv_utf8_to_utf16(const unsigned char *data, unsigned int len, DataBuffer &out, LogBase &log);
    bool cv_utf16_to_utf8(const unsigned char *data, unsigned int len, DataBuffer &out);

    // Two upper-case hex digits per byte, high nibble first.
    static bool appendHexData(const unsigned char *data, int n, DataBuffer &out);

    // Frees every code-page table structure (and the ISO-2022-JP tables); the next use builds
    // them again. Call only while no conversion runs.
    static void cleanupMemory();

private:
    class Utf16Out;

    bool routeByDestination(int from, int to, const unsigned char *data, unsigned n, DataBuffer &out,
                            LogBase &log);
    bool tableToUtf8(int codePage, const unsigned char *data, unsigned n, DataBuffer &out, LogBase &log);
    bool utf8ToTable(int codePage, const unsigned char *data, unsigned n, DataBuffer &out, LogBase &log);
    bool toUnicodeTable(int codePage, const unsigned char *data, unsigned n, Utf16Out &out, LogBase &log);
    bool utf8ToUtf16(const unsigned char *data, unsigned n, Utf16Out &out, LogBase &log);
    // Valid UTF-8 to UTF-16LE appended to out in one pass; false (out unchanged) when the text
    // holds an invalid sequence or the fast form does not apply.
    bool utf8ToUtf16Valid(const unsigned char *data, unsigned n, DataBuffer &out);
    bool fromUnicodeTable(int codePage, const unsigned char *data, unsigned n, DataBuffer &out, LogBase &log);
    bool fromUtf16(int to, const unsigned char *data, unsigned n, DataBuffer &out, LogBase &log);

    // Substitutions by the error action; they set m_hadError.
    void handleErrorToUnicode(int fromCodePage, const unsigned char *bytes, unsigned n, bool singleByte,
                              Utf16Out &out, LogBase &log);
    void handleErrorFromUnicode(uint16_t unit, DataBuffer &out, LogBase &log);
    void appendUnitBack(uint16_t unit, bool hex, DataBuffer &out, LogBase &log);

    int m_errorAction;
    int m_altDestCodePage;
    int m_numDefaultBytes;
    unsigned char m_defaultBytes[100];
    int m_fromCodePage;
    int m_toCodePage;
    bool m_toUnicodeStep;
    bool m_fromUnicodeStep;
    bool m_hadError;

    EncodingConvert(const EncodingConvert &) = delete;
    EncodingConvert &operator=(const EncodingConvert &) = delete;
};

} // namespace velmora
