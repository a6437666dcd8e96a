// Text services of the JSON subsystem: reading JSON string escapes, escaping text for use
// between JSON double quotes (RFC 8259 section 7), and placeholder substitution.
//
// decode and escape are the shared byte-string operations (StringBuffer::jsonDecode and
// jsonEscape); substitution with its lookup table is the JSON subsystem's own until the
// shared hash map and variable substitution are available:
//  - decode: \" \\ \/ \b \f \n \r \t give their characters; \uXXXX gives the UTF-8 form of
//    the code point (a high surrogate directly followed by a low one gives one four-byte
//    sequence; a lone surrogate gives U+FFFD); a backslash before any other byte drops both
//    bytes; \u with fewer than four hex digits drops the "\u" and keeps what follows; a
//    backslash at the very end is dropped. False only when memory runs out.
//  - escape: double quote and backslash get a backslash; 0x08 0x09 0x0A 0x0C 0x0D become
//    \b \t \n \f \r; other bytes below 0x20 become \u00XX (upper-case hex); the solidus, 0x7F
//    and every byte from 0x80 are copied unchanged (a control byte is escaped even where it
//    follows a UTF-8 lead byte, so that malformed UTF-8 never puts a raw control byte into
//    the output).
//  - numberToInt: a JSON number (RFC 8259 section 6: an optional minus, an integer part
//    without leading zeros, an optional fraction and an optional exponent, nothing else)
//    read as an int: its value truncated toward zero, wrapped to 32 bits like the decimal
//    reading of a plain integer (StringBuffer::intValue), so 1.5e3 gives 1500, 1e-3 gives
//    0 and 1e20 gives what 100000000000000000000 gives. Blanks and tabs before it are
//    skipped, as intValue skips them. False for any other text (the caller reads it as
//    intValue does).
//  - substitute: replaces, left to right, every {$name} of the text with the value the
//    lookup gives for name, escaped as above when `escapeValues` is set. In {$x.name}, where
//    the fourth byte of the placeholder is a dot, the lookup name starts after the dot. A
//    placeholder whose name is unknown is removed; a {$ without a later } leaves the rest of
//    the text unchanged; a { not followed by $ is copied unchanged.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

// The source of placeholder values for substitution (a string-keyed table).
class _vmJsonVarLookup {
public:
    virtual ~_vmJsonVarLookup() {}
    // Sets out to the value stored under the n-byte name; false when there is none.
    virtual bool lookupVar(const char *name, unsigned n, StringBuffer &out) const = 0;
};

// A small table of placeholder values (names compare exactly; a later insert under the
// same name replaces the value).
class _vmJsonVarTable : public _vmJsonVarLookup {
public:
    _vmJsonVarTable();
    ~_vmJsonVarTable() override;
    bool insertVar(const char *name, const char *value);
    bool lookupVar(const char *name, unsigned n, StringBuffer &out) const override;

private:
    StringBuffer **m_names;
    StringBuffer **m_values;
    unsigned m_count;
    unsigned m_cap;
    _vmJsonVarTable(const _vmJsonVarTable &) = delete;
    _vmJsonVarTable &operator=(const _vmJsonVarTable &) = delete;
};

class _vmJsonText {
public:
    static bool decode(const char *text, unsigned n, StringBuffer &out);
    static bool escape(StringBuffer &sb);
    // Appends the escaped form of n bytes.
    static bool appendEscaped(const char *text, unsigned n, StringBuffer &out);
    static bool substitute(StringBuffer &sb, const _vmJsonVarLookup &vars, bool escapeValues);
    static bool numberToInt(const char *text, unsigned n, int &out);
    // True when the n bytes hold a backslash (the text needs decoding to be read).
    static bool hasEscape(const char *text, unsigned n);
};

} // namespace velmora
