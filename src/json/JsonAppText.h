// Application text on its way into the JSON model, which keeps names and strings in their
// JSON-encoded form (RFC 8259 section 7) and numbers as bare tokens.
//
//  - escape: the UTF-8 text with '"' and '\' escaped, 0x08 0x09 0x0A 0x0C 0x0D as \b \t \n
//    \f \r, other control bytes as \u00XX (as StringBuffer::jsonEscape does), and each byte
//    that is not part of well-formed UTF-8 (RFC 3629) written as \uFFFD, so that whatever
//    the application passes, the emitted document stays valid JSON.
//  - number: the text with blanks trimmed at both ends must match the JSON number grammar
//    (RFC 8259 section 6: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?); false (and
//    "Not a valid JSON number." with the text logged) otherwise.
//  - path: a path of the JSON path language (JsonPath.cpp) rewritten so that the walk, which
//    compares names with the stored encoded names, finds what the application means: a bare
//    name that holds a '"', a '\', a control byte or malformed UTF-8 becomes a quoted step
//    with the escaped name; inside a quoted step (already encoded text) control bytes and
//    malformed UTF-8 are escaped and a backslash that starts no valid escape is doubled.
//    Everything else is copied unchanged.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;

class _vmJsonAppText {
public:
    // Appends the escaped form of the n bytes.
    static bool escape(const char *text, unsigned n, StringBuffer &out);
    static bool escape(const StringBuffer &text, StringBuffer &out) { return escape(text.getString(), text.getSize(), out); }
    static bool isJsonNumber(const char *text, unsigned n);
    // out set to the trimmed number text; false (logged) when it is not a JSON number.
    static bool checkNumber(const char *text, StringBuffer &out, LogBase &log);
    // out set to the rewritten path (null path: empty).
    static bool preparePath(const char *path, char delim, StringBuffer &out);
};

} // namespace velmora
