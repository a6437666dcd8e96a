// Arrays of encoding-aware strings (ExtPtrArrayXs) and wildcard matching against a list of
// patterns. The XString exchanges of ExtPtrArraySb are declared with it (ExtPtrArray.h) and
// defined in StringArrays.cpp.
//
// ExtPtrArrayXs holds XStrings; its flags are false after construction, so it deletes nothing
// unless its owner sets the owns flag. No lock: the owner serialises access.
#pragma once

#include "foundation/ExtPtrArray.h"

namespace velmora {

class StringBuffer;
class XString;

class ExtPtrArrayXs : public ExtPtrArray {
public:
    ExtPtrArrayXs() {}
    ~ExtPtrArrayXs() override {}

    // The XString at i, or null.
    XString *xsAt(int i) const;
    // Appends a new XString holding the UTF-8 text; false on allocation failure.
    bool appendUtf8(const char *utf8);
    // An entry equals the UTF-8 text exactly, or ignoring case (Unicode simple folding of the
    // converter) when noCase.
    bool containsString(const char *utf8, bool noCase) const;
};

// True when sb matches any non-empty entry of patterns through StringBuffer::matches ("*"
// wildcards); false for an empty list.
bool vmMatchesAny(const StringBuffer &sb, const ExtPtrArraySb &patterns, bool caseSensitive);

} // namespace velmora
