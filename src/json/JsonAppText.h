// Application text on its way into the JSON model, which keeps names and strings in their
// JSON-encoded form (RFC 8259 section 7) and numbers as bare tokens.
//
//  - escape: the UTF-8 text with '"', '\' and control bytes escaped (StringBuffer::jsonEscape),
//    so that whatever the application passes, the emitted document stays valid JSON.
//  - number: the text with blanks trimmed at both ends must match the JSON number grammar
//    (RFC 8259 section 6: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?); false (and
//    "Not a valid JSON number." with the text logged) otherwise.
//  - path: a path of the JSON path language (JsonPath.cpp) rewritten so that the walk, which
//    compares names with the stored encoded names, finds what the application means: a bare
//    name that holds a '"', a '\' or a control byte becomes a quoted step with the escaped
//    name; inside a quoted step (already encoded text) control bytes are escaped and a
//    backslash that starts no valid escape is doubled. Everything else is copied unchanged.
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
