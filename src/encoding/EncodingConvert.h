// Character-set conversion between Windows code pages, and the simple case mapping of UTF-16
// units.
//
// This is the interim converter: it handles exactly the Unicode forms and a few single-byte
// code pages, correctly, and refuses everything else with a logged reason. The table-driven
// engine of the character-set subsystem replaces the bodies of EncodingConvert and
// CaseMapping (same names, same calls) when it lands. Charset names come from CharsetNaming;
// the UTF-8 reading and writing is that of _vmUtf.
//
// Code pages handled (Windows numbering):
//   65001 UTF-8; 1200 / 1201 UTF-16 little / big endian; 12000 / 12001 (also 65005 / 65006)
//   UTF-32 little / big endian; 1252 Windows Western; 28591 ISO-8859-1 (read and written
//   with the 1252 mapping, as the library's tables do); 437 IBM PC; 20127 US-ASCII.
// Any other code page number makes a conversion return false with "Unsupported code page"
// logged (nothing is written for it).
//
// Conversion rules (EncodingConvert::EncConvert):
// - Output is appended to the caller's DataBuffer, never cleared.
// - Null or empty input: true, nothing appended. Input longer than 6 bytes that begins with
//   "%PDF-1", equal code pages, and a source or destination of 0 are copied unchanged.
// - A leading byte-order mark of the source is consumed: EF BB BF for UTF-8; FF FE or FE FF
//   for UTF-16 (and it decides the byte order, whatever 1200 or 1201 said); FF FE 00 00 or
//   00 00 FE FF for UTF-32. Nothing else is skipped.
// - Input is decoded strictly (RFC 3629 for UTF-8: no overlong forms, no code points above
//   U+10FFFF; UTF-16 surrogates must pair; UTF-32 units must be scalar values; bytes a
//   single-byte table leaves unmapped are invalid). One exception: a UTF-8 encoded high
//   surrogate immediately followed by an encoded low surrogate is read as the character
//   they stand for, since the library itself writes supplementary characters that way when
//   4-byte UTF-8 is switched off (g_allow_4byte_utf8, encoding/Utf.h).
// - An invalid input sequence and a character the destination cannot represent are dropped;
//   everything else is still converted, and the result is false. This is the output of
//   `iconv -c` and the verdict of plain `iconv`.
// - Characters above U+FFFF are written to UTF-8 as one 4-byte sequence while
//   g_allow_4byte_utf8 is true (its default), otherwise as the two 3-byte encodings of their
//   UTF-16 surrogates.
// - Logging: only a refused code page ("Unsupported code page", in a context "EncConvert")
//   and an unknown charset name are logged; dropped characters show only in the result.
#pragma once

#include "encoding/CharsetNaming.h"
#include "encoding/Utf.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class DataBuffer;
class LogBase;

class EncodingConvert {
public:
    EncodingConvert();
    virtual ~EncodingConvert();

    // Converts len bytes from one code page to another, appending to out. True when every
    // character was converted; false when a code page is unsupported (nothing appended) or
    // some input was invalid or unrepresentable (the rest appended). See the file comment.
    bool EncConvert(int fromCodePage, int toCodePage, const unsigned char *data, unsigned int len,
                    DataBuffer &out, LogBase &log);

    // As EncConvert, writing the destination's byte-order mark first: EF BB BF for 65001,
    // FF FE for 1200, FE FF for 1201, nothing for any other code page (UTF-32 included). A
    // destination of 0 means the source code page; the mark is written even for equal code
    // pages.
    bool EncConvertWithPreamble(int fromCodePage, int toCodePage, const unsigned char *data,
                                unsigned int len, DataBuffer &out, LogBase &log);

    // As EncConvert with the source named by a charset. The name is normalised in place
    // (CharsetNaming::GetCodePage). An unknown name logs "Unrecognized fromCharset" with the
    // data item "charsetName" and converts from UTF-8.
    bool ChConvert2(StringBuffer &fromCharset, int toCodePage, const unsigned char *data,
                    unsigned int len, DataBuffer &out, LogBase &log);

    // As EncConvert with the destination named by a charset; an unknown name means UTF-8.
    bool ChConvert3(int fromCodePage, StringBuffer &toCharset, const unsigned char *data,
                    unsigned int len, DataBuffer &out, LogBase &log);

    // From the process's ANSI code page (Psdk::getAnsiCodePage) to codePage, and back.
    bool AnsiToMultiByte(int codePage, const char *data, int len, DataBuffer &out, LogBase &log);
    bool MultiByteToAnsi(int codePage, const unsigned char *data, int len, DataBuffer &out,
                         LogBase &log);
    // The same with the process's OEM code page (Psdk::getOemCodePage).
    bool OemToMultiByte(int codePage, const char *data, int len, DataBuffer &out, LogBase &log);
    bool MultiByteToOem(int codePage, const unsigned char *data, int len, DataBuffer &out,
                        LogBase &log);

    // True when the last conversion dropped something (invalid or unrepresentable input).
    bool hadError() const { return m_hadError; }

    // True when this converter can convert from and to the code page (0 counts: it means
    // "no conversion").
    static bool isSupportedCodePage(int codePage);

private:
    bool m_hadError;

    EncodingConvert(const EncodingConvert &) = delete;
    EncodingConvert &operator=(const EncodingConvert &) = delete;
};

// Simple (one unit to one unit) case mapping of UTF-16 code units, by the Unicode character
// database as the C library's UTF-8 locale carries it. Units without a mapping, surrogates and
// 0 come back unchanged.
class CaseMapping {
public:
    static unsigned short upperToLower(unsigned short unit);
    static unsigned short lowerToUpper(unsigned short unit);
};

} // namespace velmora
