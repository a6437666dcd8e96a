// String arrays with XStrings, splitting and logging; see StringArrays.h and ExtPtrArray.h.
#include "foundation/StringArrays.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

// ---------------------------------------------------------------------------------------
// ExtPtrArraySb

bool ExtPtrArraySb::getStringX(int i, XString &out) const
{
    // Clearing first means a false return for a missing entry still leaves out empty rather than
    // holding its previous text.
    out.clear();
    StringBuffer *sb = sbAt(i);
    if (!sb)
        return false;
    return out.setFromSbUtf8(*sb);
}

bool ExtPtrArraySb::popX(XString &out)
{
    if (m_count == 0)
        return false;
    // The popped element no longer belongs to the array, so it is deleted below whatever the owns
    // flag says, and also when the conversion fails.
    StringBuffer *sb = static_cast<StringBuffer *>(pop());
    if (!sb) {
        out.clear();
        return true;  // a null slot: popped, nothing to give
    }
    bool ok = out.setFromSbUtf8(*sb);
    StringBuffer::deleteSb(sb);
    return ok;
}

bool ExtPtrArraySb::toDelimitedString(const char *delim, XString &out) const
{
    // Null slots are skipped along with their delimiter, while empty strings count as entries:
    // "a", null, "b" with "," gives "a,b", but "", "b" gives ",b". A null delim simply
    // concatenates.
    out.clear();
    bool first = true;
    for (int i = 0; i < m_count; i++) {
        StringBuffer *sb = sbAt(i);
        if (!sb)
            continue;
        if (!first && delim && !out.appendAnsi(delim))
            return false;
        if (!out.appendSbUtf8(*sb))
            return false;
        // Set only after an entry was written, so leading null slots cannot produce a leading
        // delimiter.
        first = false;
    }
    return true;
}

bool ExtPtrArraySb::splitAndAppend(const char *text, const char *boundary)
{
    if (!text)
        return true;
    StringBuffer t(text);
    StringBuffer b(boundary ? boundary : "");
    // The 0 means no limit on parts. Entries already held stay in front, and empty parts are
    // dropped: "a,,b" split at "," adds two entries.
    return t.splitUsingBoundary(b, *this, 0);
}

void ExtPtrArraySb::logStrings(LogBase &log, const char *tag) const
{
    for (int i = 0; i < m_count; i++) {
        StringBuffer *sb = sbAt(i);
        if (sb)
            log.LogDataSb(tag, *sb);
    }
}

// ---------------------------------------------------------------------------------------
// ExtPtrArrayXs

XString *ExtPtrArrayXs::xsAt(int i) const
{
    XString *x = static_cast<XString *>(elementAt(i));
    return (x && x->isValidObject()) ? x : nullptr;
}

bool ExtPtrArrayXs::appendUtf8(const char *utf8)
{
    XString *x = XString::createNewObject();
    if (!x)
        return false;
    // Until appendPtr succeeds the new object belongs to this method, so both failures delete it
    // here. Afterwards it is the array's, which frees it only with the owns flag set.
    if (!x->setFromUtf8(utf8 ? utf8 : "") || !appendPtr(x)) {
        delete x;
        return false;
    }
    return true;
}

bool ExtPtrArrayXs::containsString(const char *utf8, bool noCase) const
{
    if (!utf8)
        return false;
    for (int i = 0; i < m_count; i++) {
        XString *x = xsAt(i);
        if (!x)
            continue;
        if (noCase ? x->equalsIgnoreCaseUtf8(utf8) : x->equalsUtf8(utf8))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------

bool vmMatchesAny(const StringBuffer &sb, const ExtPtrArraySb &patterns, bool caseSensitive)
{
    int n = patterns.getSize();
    for (int i = 0; i < n; i++) {
        StringBuffer *p = patterns.sbAt(i);
        // An empty pattern is passed over instead of being tried, so a blank entry cannot match an
        // empty text.
        if (!p || p->getSize() == 0)
            continue;
        if (sb.matches(p->getString(), caseSensitive))
            return true;
    }
    return false;
}

} // namespace velmora
