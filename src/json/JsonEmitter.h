// Writing the document model as JSON text.
//
// Two layouts (_vmJsonEmitParams::compact):
//  - compact: one line without blanks, no line end: {"a":1,"b":[1,2]}
//  - indented: two blanks per level, CR LF or LF line ends (crlf), a blank after each colon,
//    every member and element on a line of its own, a nested container opened on the line
//    of its member name and closed on a line of its own at the member's indentation, and a
//    line end after the closing brace. An object without a member list is written {} with
//    no line end in both layouts; an empty member list or element list gets its own lines.
//
// Text is written exactly as stored: the model holds names and strings in JSON-encoded form,
// so nothing is escaped here (text stored unescaped through the editing operations comes
// out unchanged, and the result then need not be valid JSON).
//
// Leaving out empty members (omitEmpty): a member holding an empty string, an object with no
// members or an array with no elements is left out; bare tokens (even empty ones) and array
// elements are always written. A comma left before the closing brace is taken away.
//
// Placeholder substitution (substitute with vars): in string values only, every {$name} is
// replaced by the escaped value of name (unknown names give nothing); a string that starts
// with {$i. or {$b. and ends with } is a typed placeholder and is written without quotes, so
// a number or boolean from the table comes out as a bare token.
//
// Every emitter appends to `out` and never clears it. The tree is walked with an explicit
// stack, so documents of any depth are written without deep recursion. False when memory
// runs out, when a value's validity magic is wrong, when a located text cannot be read, or
// when a member has no value (left by a truncated load); what was appended before the
// failure stays in `out`.
#pragma once

#include "json/JsonDoc.h"
#include "json/JsonText.h"

namespace velmora {

class _vmJsonEmitter {
public:
    // Appends the JSON text of an object, an array value (its elements) or any value.
    static bool emitObject(_vmJsonObject &obj, StringBuffer &out, _vmJsonEmitParams &p);
    static bool emitArray(_vmJsonNodeList &elements, StringBuffer &out, _vmJsonEmitParams &p);
    static bool emitValue(_vmJsonValue &v, StringBuffer &out, _vmJsonEmitParams &p, bool &empty);
    static bool emitMember(_vmJsonMember &m, StringBuffer &out, _vmJsonEmitParams &p, bool &omitted);
};

} // namespace velmora
