// The string list object: storage, the options, adding, removing, searching, sorting and the
// set operations. Text and file forms are in ClsStringArrayText.cpp.
#include "api/ClsStringArray.h"

#include <cstring>
#include <new>

#include "api/ClsCallScope.h"
#include "api/StringCountSet.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"

namespace velmora {

namespace {

const unsigned char *bytesOf(const StringBuffer &s) { return (const unsigned char *)s.getString(); }

bool sbEqualsUtf8(const StringBuffer &sb, const char *s, unsigned n)
{
    return sb.getSize() == n && (n == 0 || memcmp(sb.getString(), s, n) == 0);
}

// UTF-16 units of UTF-8 text: one per character, two for a four-byte sequence.
int utf16Units(const StringBuffer &s)
{
    const unsigned char *p = bytesOf(s);
    unsigned n = s.getSize();
    int units = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if ((c & 0xC0) == 0x80)
            continue;
        units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

} // namespace

// =============================================================================================
// Life

ClsStringArray::ClsStringArray() : m_verbatim(false), m_unique(false), m_trim(false), m_crlf(true), m_seen(nullptr)
{
    setClsObjType(kClsStringArray);
}

ClsStringArray::~ClsStringArray()
{
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
        clearSa();
    }
    m_strings.removeAllSbs();
    delete m_seen;
    m_seen = nullptr;
}

ClsStringArray *ClsStringArray::createNewCls()
{
    return new (std::nothrow) ClsStringArray();
}

// =============================================================================================
// Preparing and adding

void ClsStringArray::prepareString(StringBuffer &sb) const
{
    if (!m_verbatim) {
        if (get_Trim())
            sb.trim2();
        if (get_Crlf())
            sb.toCRLF();
        else
            sb.toLF();
    }
    sb.minimizeMemoryUsage();
}

bool ClsStringArray::checkCreateSeen(unsigned buckets, bool force)
{
    if (m_seen && !force)
        return true;
    StringCountSet *s = StringCountSet::createNewObject(buckets);
    if (!s)
        return false;
    if (m_seen) {
        // A replacement must still know what the list holds.
        for (int i = 0; i < m_strings.getSize(); ++i) {
            StringBuffer *sb = m_strings.sbAt(i);
            if (sb && !s->addSb(*sb)) {
                delete s;
                return false;
            }
        }
    }
    delete m_seen;
    m_seen = s;
    return true;
}

bool ClsStringArray::addPreparedSb(int index, StringBuffer *sb)
{
    if (!sb)
        return false;
    if (!checkCreateSeen(0, false)) {
        delete sb;
        return false;
    }
    if (get_Unique() && m_seen->containsSb(*sb)) {
        delete sb;
        return true;
    }
    if (!m_seen->addSb(*sb)) {
        delete sb;
        return false;
    }
    bool ok = index < 0 ? m_strings.appendSb(sb) : m_strings.insertAt(index, sb);
    if (!ok) {
        m_seen->removeOneSb(*sb);
        delete sb;
    }
    return ok;
}

bool ClsStringArray::appendUtf8N(const char *s, unsigned n)
{
    if (!s)
        return false;
    CritSecExitor cs(this);
    StringBuffer *sb = StringBuffer::createNewSB_exact(s, n);
    if (!sb)
        return false;
    prepareString(*sb);
    return addPreparedSb(-1, sb);
}

bool ClsStringArray::appendUtf8(const char *s)
{
    if (!s)
        return false;
    return appendUtf8N(s, (unsigned)strlen(s));
}

bool ClsStringArray::appendAnsi(const char *s)
{
    if (!s)
        return false;
    XString x;
    if (!x.setFromAnsi(s))
        return false;
    return appendUtf8(x.getUtf8());
}

bool ClsStringArray::takeSbUtf8(StringBuffer *sb)
{
    if (!sb)
        return false;
    CritSecExitor cs(this);
    prepareString(*sb);
    return addPreparedSb(-1, sb);
}

bool ClsStringArray::appendMime(StringBuffer *sb)
{
    if (!sb)
        return false;
    CritSecExitor cs(this);
    m_verbatim = true;
    put_Unique(false);
    sb->minimizeMemoryUsage();
    return addPreparedSb(-1, sb);
}

bool ClsStringArray::appendPtrArray(ExtPtrArraySb &strings)
{
    CritSecExitor cs(this);
    for (int i = 0; i < strings.getSize(); ++i) {
        StringBuffer *sb = strings.sbAt(i);
        if (sb)
            appendUtf8N(sb->getString(), sb->getSize());
    }
    return true;
}

bool ClsStringArray::addX(int index, XString &str)
{
    CritSecExitor cs(this);
    StringBuffer *sb = StringBuffer::createNewSB(str.getUtf8Sb());
    if (!sb)
        return false;
    prepareString(*sb);
    return addPreparedSb(index, sb);
}

// =============================================================================================
// Options

void ClsStringArray::updateStrings()
{
    CritSecExitor cs(this);
    if (m_verbatim)
        return;
    for (int i = 0; i < m_strings.getSize(); ++i) {
        StringBuffer *sb = m_strings.sbAt(i);
        if (sb)
            prepareString(*sb);
    }
    // The duplicate index follows the strings as they now are.
    if (m_seen && !checkCreateSeen(m_strings.getSize() + 100, true)) {
        delete m_seen;
        m_seen = nullptr;
    }
}

void ClsStringArray::put_Trim(bool b)
{
    if (m_trim.exchange(b) != b)
        updateStrings();
}

void ClsStringArray::put_Crlf(bool b)
{
    if (m_crlf.exchange(b) != b)
        updateStrings();
}

int ClsStringArray::get_Count()
{
    CritSecExitor cs(this);
    return m_strings.getSize();
}

// =============================================================================================
// Reading

const char *ClsStringArray::getStringUtf8(int index)
{
    CritSecExitor cs(this);
    StringBuffer *sb = m_strings.sbAt(index);
    return sb ? sb->getString() : nullptr;
}

StringBuffer *ClsStringArray::GetSb(int index)
{
    CritSecExitor cs(this);
    return m_strings.sbAt(index);
}

bool ClsStringArray::getToSbUtf8(int index, StringBuffer &out)
{
    CritSecExitor cs(this);
    StringBuffer *sb = m_strings.sbAt(index);
    return sb && out.append(*sb);
}

bool ClsStringArray::getString(int index, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer *sb = m_strings.sbAt(index);
    if (!sb)
        return false;
    // Stored strings are always in the form the current options give (see updateStrings).
    return out.setFromSbUtf8(*sb);
}

bool ClsStringArray::lastString(XString &out)
{
    CritSecExitor cs(this);
    return getString(m_strings.getSize() - 1, out);
}

bool ClsStringArray::GetString(int index, XString &out)
{
    ClsCallScope scope(*this, "GetString");
    return getString(index, out);
}

bool ClsStringArray::StrAt(int index, XString &out)
{
    ClsCallScope scope(*this, "StrAt");
    return getString(index, out);
}

bool ClsStringArray::LastString(XString &out)
{
    ClsCallScope scope(*this, "LastString");
    return lastString(out);
}

int ClsStringArray::GetStringLen(int index)
{
    CritSecExitor cs(this);
    StringBuffer *sb = m_strings.sbAt(index);
    if (!sb)
        return 0;
    if (sb->is7bit(0))
        return (int)sb->getSize();
    return utf16Units(*sb);
}

// =============================================================================================
// Adding and removing

bool ClsStringArray::Append(XString &str)
{
    ClsCallScope scope(*this, "Append");
    return addX(-1, str);
}

bool ClsStringArray::InsertAt(int index, XString &str)
{
    ClsCallScope scope(*this, "InsertAt");
    return addX(index < 0 ? -1 : index, str);
}

bool ClsStringArray::Prepend(XString &str)
{
    ClsCallScope scope(*this, "Prepend");
    return addX(0, str);
}

bool ClsStringArray::ReplaceAt(int index, XString &str)
{
    ClsCallScope scope(*this, "ReplaceAt");
    StringBuffer *sb = m_strings.sbAt(index);
    if (!sb)
        return addX(index < 0 ? -1 : index, str);
    StringBuffer repl;
    if (!repl.append(str.getUtf8Sb()))
        return false;
    prepareString(repl);
    if (!checkCreateSeen(0, false))
        return false;
    if (!m_seen->addSb(repl))
        return false;
    m_seen->removeOneSb(*sb);
    sb->takeSb(repl);
    sb->minimizeMemoryUsage();
    return true;
}

bool ClsStringArray::removeAtLocked(int index)
{
    StringBuffer *sb = m_strings.sbAt(index);
    if (!sb)
        return false;
    m_strings.removeAt(index);
    if (m_seen)
        m_seen->removeOneSb(*sb);
    delete sb;
    return true;
}

bool ClsStringArray::removeAt(int index)
{
    CritSecExitor cs(this);
    return removeAtLocked(index);
}

bool ClsStringArray::RemoveAt(int index)
{
    ClsCallScope scope(*this, "RemoveAt");
    return removeAtLocked(index);
}

bool ClsStringArray::Pop(XString &out)
{
    ClsCallScope scope(*this, "Pop");
    out.clear();
    int last = m_strings.getSize() - 1;
    if (last < 0 || !getString(last, out))
        return false;
    return removeAtLocked(last);
}

bool ClsStringArray::removeBytes(const unsigned char *p, unsigned n)
{
    if (m_seen)
        m_seen->removeAll(p, n);
    for (int i = m_strings.getSize() - 1; i >= 0; --i) {
        StringBuffer *sb = m_strings.sbAt(i);
        if (sb && sbEqualsUtf8(*sb, (const char *)p, n)) {
            m_strings.removeAt(i);
            delete sb;
        }
    }
    return true;
}

bool ClsStringArray::removeUtf8(const char *s)
{
    if (!s)
        return true;
    CritSecExitor cs(this);
    return removeBytes((const unsigned char *)s, (unsigned)strlen(s));
}

bool ClsStringArray::Remove(XString &str)
{
    ClsCallScope scope(*this, "Remove");
    StringBuffer &u = str.getUtf8Sb();
    return removeBytes(bytesOf(u), u.getSize());
}

void ClsStringArray::clearSa()
{
    CritSecExitor cs(this);
    m_strings.removeAllSbs();
    delete m_seen;
    m_seen = nullptr;
}

bool ClsStringArray::Clear()
{
    ClsCallScope scope(*this, "Clear");
    clearSa();
    return true;
}

// =============================================================================================
// Searching

int ClsStringArray::findStrUtf8(const char *s, int start)
{
    if (!s)
        return -1;
    CritSecExitor cs(this);
    unsigned n = (unsigned)strlen(s);
    if (start < 0)
        start = 0;
    for (int i = start; i < m_strings.getSize(); ++i) {
        StringBuffer *sb = m_strings.sbAt(i);
        if (sb && sbEqualsUtf8(*sb, s, n))
            return i;
    }
    return -1;
}

int ClsStringArray::Find(XString &str, int start)
{
    ClsCallScope scope(*this, "FindStr");
    return findStrUtf8(str.getUtf8(), start);
}

int ClsStringArray::FindFirstMatch(XString &pattern, int start)
{
    ClsCallScope scope(*this, "FindFirstMatch");
    const char *pat = pattern.getUtf8();
    if (start < 0)
        start = 0;
    for (int pass = 0; pass < 2; ++pass) {
        bool caseSensitive = pass == 0;
        for (int i = start; i < m_strings.getSize(); ++i) {
            StringBuffer *sb = m_strings.sbAt(i);
            if (sb && sb->matches(pat, caseSensitive))
                return i;
        }
    }
    return -1;
}

bool ClsStringArray::containsUtf8(const char *s)
{
    if (!s)
        return false;
    CritSecExitor cs(this);
    if (m_seen)
        return m_seen->containsStr(s);
    return findStrUtf8(s, 0) >= 0;
}

bool ClsStringArray::Contains(XString &str)
{
    ClsCallScope scope(*this, "Contains");
    StringBuffer &u = str.getUtf8Sb();
    if (m_seen)
        return m_seen->containsSb(u);
    for (int i = 0; i < m_strings.getSize(); ++i) {
        StringBuffer *sb = m_strings.sbAt(i);
        if (sb && sb->equals(u))
            return true;
    }
    return false;
}

bool ClsStringArray::findSubstring(const StringBuffer &text, bool caseSensitive, StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    for (int i = 0; i < m_strings.getSize(); ++i) {
        StringBuffer *sb = m_strings.sbAt(i);
        if (!sb)
            continue;
        bool found = caseSensitive ? text.containsSubstring(sb->getString())
                                   : text.containsSubstringNoCase(sb->getString());
        if (found)
            return out.append(*sb);
    }
    return false;
}

bool ClsStringArray::toDelimitedString(const char *delimiter, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer joined;
    for (int i = 0; i < m_strings.getSize(); ++i) {
        StringBuffer *sb = m_strings.sbAt(i);
        if (!sb)
            continue;
        if (i > 0 && delimiter && !joined.append(delimiter))
            return false;
        if (!joined.append(*sb))
            return false;
    }
    return out.takeFromUtf8Sb(joined);
}

// =============================================================================================
// Sorting and the set operations

void ClsStringArray::Sort(bool ascending)
{
    ClsCallScope scope(*this, "Sort");
    m_strings.sortSb(ascending);
}

bool ClsStringArray::snapshot(ExtPtrArraySb &out)
{
    CritSecExitor cs(this);
    for (int i = 0; i < m_strings.getSize(); ++i) {
        StringBuffer *sb = m_strings.sbAt(i);
        if (!sb)
            continue;
        StringBuffer *copy = StringBuffer::createNewSB(*sb);
        if (!copy || !out.appendSb(copy)) {
            delete copy;
            return false;
        }
    }
    return true;
}

void ClsStringArray::Union(ClsStringArray &other)
{
    // The other list is copied under its own lock first, so this call never holds two list
    // locks at once (and a list may be united with itself).
    ExtPtrArraySb strings;
    bool copied = other.checkObjectValidity() && other.snapshot(strings);
    ClsCallScope scope(*this, "Union");
    if (!copied)
        m_log.LogError("Failed to copy the other list.");
    for (int i = 0; i < strings.getSize(); ++i) {
        StringBuffer *sb = strings.sbAt(i);
        if (sb)
            appendUtf8(sb->getString());
    }
    strings.removeAllSbs();
}

void ClsStringArray::Subtract(ClsStringArray &other)
{
    ExtPtrArraySb strings;
    bool copied = other.checkObjectValidity() && other.snapshot(strings);
    ClsCallScope scope(*this, "Subtract");
    if (!copied)
        m_log.LogError("Failed to copy the other list.");
    for (int i = 0; i < strings.getSize(); ++i) {
        StringBuffer *sb = strings.sbAt(i);
        if (sb && (!m_seen || m_seen->containsSb(*sb)))
            removeBytes(bytesOf(*sb), sb->getSize());
    }
    strings.removeAllSbs();
}

void ClsStringArray::SplitAndAppend(XString &text, XString &boundary)
{
    ClsCallScope scope(*this, "SplitAndAppend");
    StringBuffer &b = boundary.getUtf8Sb();
    if (b.getSize() == 0) {
        m_log.LogError("The boundary is empty.");
        return;
    }
    ExtPtrArraySb pieces;
    text.getUtf8Sb().splitUsingBoundary(b, pieces, 0);
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer *sb = pieces.sbAt(i);
        if (!sb || sb->getSize() == 0)
            continue;
        if (!appendUtf8(sb->getString()))
            break;
    }
    pieces.removeAllSbs();
}

} // namespace velmora
