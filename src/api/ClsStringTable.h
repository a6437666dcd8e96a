// ClsStringTable: the string table object behind VmStringTable, an append-only table of many
// UTF-8 strings packed into the foundation's _vmStringTable (two integers per entry, no
// allocation of their own). Other objects fill or read it: the hashtable appends its keys,
// the JSON object reads its entries, the CSP object appends provider names.
//
// Entries are addressed by a 0-based index in insertion order; empty entries are allowed.
// Text files: one entry per line in a named charset (Append/SaveToFile); reading cuts lines
// longer than maxLineLen - 1 bytes into several entries.
//
// Every method takes the object's lock (get_Count excepted); the packed table takes its own
// lock inside, after the object's. AppendFromFile, AppendFromSb, SaveToFile and
// SplitAndAppend clear the log and open a context of their name; failures are logged by the
// table ("invalidCharsetName", the operating system's error, ...).
#pragma once

#include "api/ClsBase.h"
#include "foundation/StringTable.h"

namespace velmora {

class ClsStringBuilder;
class _vmHashMap;

class ClsStringTable : public ClsBase {
public:
    ClsStringTable();
    ~ClsStringTable() override;
    // A new empty table with one reference; null when memory runs out.
    static ClsStringTable *createNewCls();

    // Clears out, then every entry followed by CR LF.
    bool _toString(XString &out) override;

    int get_Count() const { return m_table.numStrings(); }
    void Clear();
    // Appends str's UTF-8 text (an empty text gives an empty entry); false only when memory
    // runs out.
    bool Append(XString &str);
    // Appends entry i to out (not cleared first); false outside the table.
    bool StringAt(int i, XString &out);
    // The leading decimal integer of entry i (StringBuffer::intValue), -1 outside the table.
    int IntAt(int i);
    // The first entry at or after start containing substr, else -1.
    int FindSubstring(int start, XString &substr, bool caseSensitive);
    // Appends every key of the map in its iteration order (context "appendHashMapKeys" in log).
    bool appendHashMapKeys(_vmHashMap &map, LogBase &log);
    bool AppendFromFile(int maxLineLen, XString &charset, XString &path);
    // The builder's lines (LF-separated, trailing CRs and LFs removed, empty lines kept, no
    // entry after a final LF).
    bool AppendFromSb(ClsStringBuilder &sb);
    bool SaveToFile(XString &charset, XString &path);
    // Cuts text at the delimiter (the first character of delimiter in the ANSI code page);
    // with quotes a double quote toggles quoting, with backslash a backslash and the next
    // character are kept literally. The piece after the last delimiter is always appended.
    bool SplitAndAppend(XString &text, XString &delimiter, bool quotes, bool backslash);

    _vmStringTable &table() { return m_table; }

private:
    _vmStringTable m_table;
};

} // namespace velmora
