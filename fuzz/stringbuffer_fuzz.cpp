// Fuzz target for the StringBuffer text operations that read outside data: splitting with
// quotes and escapes, tokenizing, delimited fields, markers, named values and replacement.
// The first bytes choose the delimiter and flags; the rest is the text (at most 64 KiB).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

// Aborts, which libFuzzer records as a crash, when a buffer reports itself non-terminated or
// exceeds 1 MiB, 16 times the largest accepted input.
static void check(const StringBuffer &sb)
{
    if (sb.isNonTerminated() || sb.getSize() > (1u << 20))
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Three bytes are used up by the choices below, so a shorter input would make size - 3 wrap
    // around; exactly three leaves an empty text.
    if (size < 3 || size > 65536)
        return 0;
    char delim = (char)data[0];
    // The flags are independent bits: a byte of 5 turns on quotes and cid and leaves escapes off.
    bool quotes = data[1] & 1, escapes = data[1] & 2, cid = data[1] & 4;
    unsigned index = data[2] % 8;
    StringBuffer text;
    text.appendN((const char *)data + 3, (unsigned)(size - 3));
    check(text);

    // One list goes through all six splitters without being cleared here, so the loop below checks
    // whatever they leave in it.
    ExtPtrArraySb fields;
    fields.m_ownsObjects = true;
    text.split(fields, delim, quotes, escapes);
    text.splitUpToN(fields, index, delim, quotes, escapes);
    text.splitByLineEndings(fields, quotes, escapes);
    text.splitIntoLines(fields, 0);
    text.splitAndTrim(fields, delim, quotes, escapes);
    StringBuffer boundary;
    // Cut from the start of the text so that it can match there; five input bytes give a two-byte
    // boundary.
    boundary.appendN((const char *)data + 3, size - 3 < 4 ? (unsigned)(size - 3) : 4u);
    text.splitUsingBoundary(boundary, fields, index);
    for (int i = 0; i < fields.getSize(); i++)
        if (fields.sbAt(i))
            check(*fields.sbAt(i));

    ExtPtrArray tokens;
    tokens.m_ownsObjects = true;
    text.tokenizeCPP(tokens);
    text.tokenCount(";,");
    text.countColumns(delim, quotes, escapes);

    StringBuffer out, a, b;
    text.getNthDelimited(index, delim, quotes, escapes, out);
    check(out);
    text.splitAttrValue(a, b, quotes);
    text.getNamedValue("a", out);
    text.getBetween("<", ">", out);
    text.getDelimited("<", ">", escapes, out);
    check(out);

    // The edits build on each other in a copy, which leaves text unchanged for the final word
    // search.
    StringBuffer edit(text);
    edit.setNthDelimited(index, delim, quotes, escapes, boundary);
    edit.removeNthDelimited(index / 2, delim, quotes, escapes);
    edit.replaceAllOccurances("ab", "xyz");
    edit.replaceAllOccurancesNoCase("A", nullptr);
    edit.replaceAllWordOccurances("w", "word", 0, cid);
    // The code point runs from U+0080 to U+0087, which takes two bytes in UTF-8.
    edit.replaceAllWithUcharUtf8("&x;", 0x80 + index);
    edit.removeDelimited("<", ">", quotes);
    edit.replaceAllOccurancesBetween("(", ")", "a", "bb");
    edit.trimInsideSpaces();
    edit.trim2();
    check(edit);
    StringBuffer::findWordOnly(text.getString(), "w", 0, quotes, cid);
    return 0;
}
