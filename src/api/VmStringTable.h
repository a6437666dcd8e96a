#pragma once

#include "VmMultiByteBase.h"

class VmStringBuilder;

/**
 * VmStringTable: the public handle of the string table object, a
 * char handle of the VmMultiByteBase pattern (text by the Utf8 flag). Other handles take it as
 * an argument and fill or read its table (VmHashtable::GetKeys, the JSON object).
 *
 * A call on a handle without a valid table does nothing and answers false, 0, -1 or null.
 * The bool methods set LastMethodSuccess to their result; Clear sets it true; get_Count,
 * IntAt and FindSubstring leave it.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmStringTable.h>
 *
 * VmStringTable t;
 * t.SplitAndAppend("a,b,\"c,d\"", ",", true, false);
 * for (int i = 0; i < t.get_Count(); ++i)
 *     std::printf("%s\n", t.stringAt(i));      // a / b / "c,d"
 * @endcode
 */
class VmStringTable : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmStringTable();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmStringTable(const VmStringTable &);
    VmStringTable &operator=(const VmStringTable &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmStringTable() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmStringTable *createNew();

    /// The number of entries.
    int get_Count();
    /// Removes every entry.
    void Clear();
    /// Appends one entry.
    bool Append(const char *str);
    /// Appends entry index to out (which is not cleared first).
    bool StringAt(int index, VmString &out);
    /// The entry alone, from the ring of result strings; null outside the table.
    const char *stringAt(int index);
    /// The entry's integer value; -1 outside the table.
    int IntAt(int index);
    /// The index of the first entry from startIndex that contains substr, or -1.
    int FindSubstring(int startIndex, const char *substr, bool caseSensitive);
    /// One entry per line, line endings removed; a line longer than maxLineLen - 1 bytes becomes
    /// several entries (maxLineLen must be at least 2). SaveToFile writes each entry and LF.
    bool AppendFromFile(int maxLineLen, const char *charset, const char *path);
    /// Appends the builder's text as entries, one per line (line endings removed).
    bool AppendFromSb(VmStringBuilder &sb);
    /// Writes each entry and LF to the file in the charset (created or replaced).
    bool SaveToFile(const char *charset, const char *path);
    /// Splits at the first character of delimiter; with exceptDoubleQuoted a delimiter inside
    /// double quotes does not split, with exceptEscaped one after a backslash does not. Quotes and
    /// backslashes stay in the entries.
    bool SplitAndAppend(const char *text, const char *delimiter, bool exceptDoubleQuoted, bool exceptEscaped);
};
