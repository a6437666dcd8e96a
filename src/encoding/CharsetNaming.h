// Charset names and Windows code page numbers.
//
// Every charset name that reaches the library (a Charset property, a MIME charset parameter,
// an HTML meta tag, an XML declaration) is turned into a code page number here, and every
// code page gets its one canonical name here. Charsets and encoding modes share one number
// space: the values 1 to 99 stand for encoding modes ("base64", "hex", ...), so the lookup
// also knows the encoding names and the canonical name of a mode id is the mode's name.
//
// Name lookup (GetCodePage): the name is normalised (white space trimmed at both ends, lower
// case, "_" read as "-", the first "no-bom-" and then the first "bom-" removed wherever they
// stand, every double and single quote removed); a result shorter than 3 bytes, or "ansi",
// gives the process's ANSI code page; names beginning with "hexlower" or "hex-lower" give
// 25, other names beginning with "hex" give 3, names beginning with "quoted" give 2; any
// other name must equal an entry of the table exactly (a bare number such as "1252" is not a
// name) and 0 means unknown.
//
// Code page 37 (EBCDIC US/Canada) lies inside the range of the mode ids but is no mode: its
// canonical name is "ibm037", and callers that tell modes from code pages must test for the
// named mode ids (EncodingModeNames::isNamedId), not for the range 1 to 99.
//
// The tables are constant: every operation may run on any thread without a lock. A
// _vmCharset is a value guarded by its owner's lock.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class CharsetNaming {
public:
    CharsetNaming() {}
    virtual ~CharsetNaming() {}

    // The code page of a name, 0 when unknown. Normalises the caller's buffer in place.
    static int GetCodePage(StringBuffer &name);
    // The same on a private copy.
    static int GetCodePage_p(const char *name);
    // GetCodePage answers a value other than 0 (also normalises in place).
    static bool CharsetValid(StringBuffer &name);
    static bool CharsetValid_p(const char *name);
    // Empties out, then appends the canonical name of the code page; false with out empty
    // when it has none. Ids of encoding modes give the mode's name ("base64" for unnamed
    // ids of 1 to 99).
    static bool GetCharsetName(int codePage, StringBuffer &out);
    // The canonical name of the process's ANSI code page.
    static bool GetAnsiCharset(StringBuffer &out);

    // Raw forms: normalises n bytes in place (NUL-terminating them) and answers the new
    // length; the code page of an already normalised name; the canonical name or null.
    static unsigned normalizeName(char *s, unsigned n);
    static int codePageOfNormalized(const char *s, unsigned n);
    static const char *canonicalName(int codePage);
};

// A charset setting: canonical name, code page and the caller's byte-order-mark choice.
class _vmCharset : public VelmoraObject {
public:
    // Byte-order-mark choice.
    enum { kBomUnstated = 0, kBomAlways = 1, kBomNever = 2 };

    _vmCharset();
    ~_vmCharset() override;

    // Sets all from a name: null or empty counts as "ansi"; a "bom-" or "bom:" prefix (lower
    // case, exact) sets the choice to 1, "no-bom-" or "no-bom:" to 2; "default" and
    // "x-user-defined" (exact) give code page 0 and true; "ansi" and "oem" (any case) the
    // process's ANSI and OEM code pages. Otherwise the name's code page and its canonical
    // name (empty when it has none); false, with code page 0 and no name, when unknown.
    bool setByName(const char *name);
    // Code page and its canonical name, or 0 and no name when it has none.
    void setByCodePage(int codePage);
    const char *getName() const { return m_name.getString(); }
    int getCodePage() const { return m_codePage; }
    int getBomChoice() const { return m_bomChoice; }
    void setBomChoice(int choice) { m_bomChoice = choice; }
    void copy(const _vmCharset &other);
    // Empty name, code page 0; the byte-order-mark choice stays.
    void clear();
    // The canonical name equals the text exactly (case counts).
    bool equals(const char *name) const;
    bool isBinary() const { return false; }

private:
    StringBuffer m_name;
    int m_codePage;
    int m_bomChoice;
};

} // namespace velmora
