// VmString's splitting and tokenizing into new string lists. The parts are found by the
// byte string's scanners over the UTF-8 form and appended to the new list in order.
#include "api/VmString.h"

#include <new>

#include "api/ClsStringArray.h"
#include "api/VmStringArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

using velmora::ClsStringArray;
using velmora::ExtPtrArraySb;
using velmora::StringBuffer;
using velmora::XString;

namespace {

// How the parts of one call are found.
struct SplitRule {
    enum Kind { kOneChar, kAnyOf, kTokens } kind;
    char ch;
    const char *set;
    bool quotes;
    bool escapes;
    bool keepEmpty;
};

// Appends the parts of text to the list; false when the scanner or the list runs out of
// memory.
bool splitInto(StringBuffer &text, const SplitRule &r, ClsStringArray &list)
{
    ExtPtrArraySb parts;
    bool ok;
    switch (r.kind) {
    case SplitRule::kOneChar: ok = text.split(parts, r.ch, r.quotes, r.escapes); break;
    case SplitRule::kAnyOf: ok = text.split2(parts, r.set ? r.set : "", r.quotes, r.escapes); break;
    default: ok = text.tokenize(parts, r.set); break;
    }
    for (int i = 0; ok && i < parts.getSize(); ++i) {
        StringBuffer *p = parts.sbAt(i);
        if (!p || (p->getSize() == 0 && !r.keepEmpty))
            continue;
        ok = list.appendUtf8N(p->getString(), p->getSize());
    }
    parts.removeAllSbs();
    return ok;
}

template <class Handle>
Handle *makeList(XString *x, const SplitRule &r)
{
    if (!x)
        return nullptr;
    Handle *h = Handle::createNew();
    if (!h)
        return nullptr;
    ClsStringArray *list = static_cast<ClsStringArray *>(h->getImpl());
    if (!list || !splitInto(x->getUtf8Sb(), r, *list)) {
        delete h;
        return nullptr;
    }
    return h;
}

// The characters of a wide text in the ANSI code page (split2W) or as UTF-8 (tokenizeW).
void wideTo(const wchar_t *w, bool ansi, StringBuffer &out)
{
    XString x;
    if (w)
        x.setFromWideStr(w);
    out.setString(ansi ? x.getAnsi() : x.getUtf8());
}

SplitRule oneChar(char c, bool q, bool e, bool k) { return SplitRule{SplitRule::kOneChar, c, nullptr, q, e, k}; }
SplitRule anyOf(const char *set, bool q, bool e, bool k) { return SplitRule{SplitRule::kAnyOf, 0, set, q, e, k}; }
SplitRule tokens(const char *punct) { return SplitRule{SplitRule::kTokens, 0, punct ? punct : "", true, true, false}; }
const char kWhiteSpace[] = " \t\r\n";

} // namespace

VmStringArray *VmString::split(char splitChar, bool exceptDoubleQuoted, bool exceptEscaped, bool keepEmpty)
{
    return makeList<VmStringArray>(m_x, oneChar(splitChar, exceptDoubleQuoted, exceptEscaped, keepEmpty));
}

VmStringArray *VmString::split2(const char *splitChars, bool exceptDoubleQuoted, bool exceptEscaped, bool keepEmpty)
{
    return makeList<VmStringArray>(m_x, anyOf(splitChars, exceptDoubleQuoted, exceptEscaped, keepEmpty));
}

VmStringArray *VmString::split2W(const wchar_t *splitChars, bool exceptDoubleQuoted, bool exceptEscaped,
                                 bool keepEmpty)
{
    StringBuffer set;
    wideTo(splitChars, true, set);
    return makeList<VmStringArray>(m_x, anyOf(set.getString(), exceptDoubleQuoted, exceptEscaped, keepEmpty));
}

VmStringArray *VmString::splitAtWS()
{
    return makeList<VmStringArray>(m_x, anyOf(kWhiteSpace, true, true, false));
}

VmStringArray *VmString::tokenize(const char *punctuation)
{
    return makeList<VmStringArray>(m_x, tokens(punctuation));
}

VmStringArray *VmString::tokenizeW(const wchar_t *punctuation)
{
    StringBuffer punct;
    wideTo(punctuation, false, punct);
    return makeList<VmStringArray>(m_x, tokens(punct.getString()));
}

VmStringArrayW *VmString::w_split(char splitChar, bool exceptDoubleQuoted, bool exceptEscaped, bool keepEmpty)
{
    return makeList<VmStringArrayW>(m_x, oneChar(splitChar, exceptDoubleQuoted, exceptEscaped, keepEmpty));
}

VmStringArrayW *VmString::w_split2(const char *splitChars, bool exceptDoubleQuoted, bool exceptEscaped,
                                   bool keepEmpty)
{
    return makeList<VmStringArrayW>(m_x, anyOf(splitChars, exceptDoubleQuoted, exceptEscaped, keepEmpty));
}

VmStringArrayW *VmString::w_split2W(const wchar_t *splitChars, bool exceptDoubleQuoted, bool exceptEscaped,
                                    bool keepEmpty)
{
    StringBuffer set;
    wideTo(splitChars, true, set);
    return makeList<VmStringArrayW>(m_x, anyOf(set.getString(), exceptDoubleQuoted, exceptEscaped, keepEmpty));
}

VmStringArrayW *VmString::w_splitAtWS()
{
    return makeList<VmStringArrayW>(m_x, anyOf(kWhiteSpace, true, true, false));
}

VmStringArrayW *VmString::w_tokenize(const char *punctuation)
{
    return makeList<VmStringArrayW>(m_x, tokens(punctuation));
}

VmStringArrayW *VmString::w_tokenizeW(const wchar_t *punctuation)
{
    StringBuffer punct;
    wideTo(punctuation, false, punct);
    return makeList<VmStringArrayW>(m_x, tokens(punct.getString()));
}
