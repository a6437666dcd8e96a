/*
 * Fills, searches and writes out a table of UTF-8 strings by passing each call on to m_table,
 * which does the packing, reading and splitting. New text arrives one string at a time, from a
 * map's keys, a file, a builder or a split string, and is added after the entries already there.
 * The file, builder and split calls open a ClsCallScope and report to m_log, while the simple ones
 * take only the lock and answer through their return value.
 */
#include "api/ClsStringTable.h"

#include <new>

#include "api/ClsCallScope.h"
#include "api/ClsStringBuilder.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

ClsStringTable::ClsStringTable() {}

ClsStringTable::~ClsStringTable()
{
    CritSecExitor cs(this);
    m_table.clearStringTable();
}

ClsStringTable *ClsStringTable::createNewCls()
{
    return new (std::nothrow) ClsStringTable();
}

bool ClsStringTable::_toString(XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    // The entries are written to a local buffer first, so a failed save leaves out empty, not half
    // filled. Entries "a" and "b" give "a", CR LF, "b", CR LF.
    StringBuffer sb;
    LogNull log;
    if (!m_table.saveStToSbUtf8(sb, log))
        return false;
    return out.takeFromUtf8Sb(sb);
}

void ClsStringTable::Clear()
{
    CritSecExitor cs(this);
    m_table.clearStringTable();
}

bool ClsStringTable::Append(XString &str)
{
    CritSecExitor cs(this);
    return m_table.appendToTable(true, str.getUtf8Sb());
}

bool ClsStringTable::StringAt(int i, XString &out)
{
    CritSecExitor cs(this);
    // Tested before the cast, because -1 as a 32-bit unsigned index would become 4294967295.
    if (i < 0)
        return false;
    StringBuffer sb;
    if (!m_table.getStringUtf8((unsigned)i, sb))
        return false;
    return out.appendSbUtf8(sb);
}

int ClsStringTable::IntAt(int i)
{
    CritSecExitor cs(this);
    StringBuffer sb;
    // An entry whose text is "-1" gives the same answer as a missing one; a caller that must tell
    // them apart compares i with get_Count first.
    if (i < 0 || !m_table.getStringUtf8((unsigned)i, sb))
        return -1;
    return sb.intValue();
}

int ClsStringTable::FindSubstring(int start, XString &substr, bool caseSensitive)
{
    CritSecExitor cs(this);
    // A negative start, such as -5, searches from entry 0.
    return m_table.findSubstring2(start < 0 ? 0 : start, substr.getUtf8(), caseSensitive);
}

bool ClsStringTable::appendHashMapKeys(_vmHashMap &map, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "appendHashMapKeys");
    return m_table.appendKeysOf(map, log);
}

bool ClsStringTable::AppendFromFile(int maxLineLen, XString &charset, XString &path)
{
    ClsCallScope scope(*this, "AppendFromFile");
    // Pieces hold at most maxLineLen - 1 bytes, so 2 is the smallest value that leaves room for
    // one byte. The test also keeps negative values away from the unsigned cast below.
    if (maxLineLen < 2) {
        m_log.LogError("maxLineLen must be at least 2.");
        m_log.LogDataLong("maxLineLen", maxLineLen);
        return false;
    }
    return m_table.appendStFromFile((unsigned)maxLineLen, charset.getUtf8(), path, m_log);
}

bool ClsStringTable::AppendFromSb(ClsStringBuilder &sb)
{
    ClsCallScope scope(*this, "AppendFromSb");
    CritSecExitor other(&sb);
    return m_table.appendStFromUtf8(sb.text().getUtf8(), m_log);
}

bool ClsStringTable::SaveToFile(XString &charset, XString &path)
{
    ClsCallScope scope(*this, "SaveToFile");
    return m_table.saveStToFile(charset.getUtf8(), false, path, m_log);
}

bool ClsStringTable::SplitAndAppend(XString &text, XString &delimiter, bool quotes, bool backslash)
{
    ClsCallScope scope(*this, "SplitAndAppend");
    // Only the first byte is used: for the delimiter ", " the text is cut at the comma and the
    // space plays no part.
    const char *d = delimiter.getAnsi();
    if (!d || !*d) {
        m_log.LogError("No delimiter.");
        return false;
    }
    return m_table.splitToTable(text.getUtf8(), d[0], quotes, backslash);
}

} // namespace velmora
