// VmStringTable: the public handle of the string table object (velmora::ClsStringTable), a
// char handle of the VmMultiByteBase pattern (text by the Utf8 flag). Other handles take it as
// an argument and fill or read its table (VmHashtable::GetKeys, the JSON object).
//
// A call on a handle without a valid table does nothing and answers false, 0, -1 or null.
// The bool methods set LastMethodSuccess to their result; Clear sets it true; get_Count,
// IntAt and FindSubstring leave it.
#pragma once

#include "api/VmMultiByteBase.h"

class VmStringBuilder;

class VmStringTable : public VmMultiByteBase {
public:
    VmStringTable();
    VmStringTable(const VmStringTable &);
    VmStringTable &operator=(const VmStringTable &) { return *this; }
    ~VmStringTable() override;
    static VmStringTable *createNew();

    int get_Count();
    void Clear();
    bool Append(const char *str);
    // Appends entry index to out (which is not cleared first).
    bool StringAt(int index, VmString &out);
    // The entry alone, from the ring of result strings; null outside the table.
    const char *stringAt(int index);
    int IntAt(int index);
    int FindSubstring(int startIndex, const char *substr, bool caseSensitive);
    bool AppendFromFile(int maxLineLen, const char *charset, const char *path);
    bool AppendFromSb(VmStringBuilder &sb);
    bool SaveToFile(const char *charset, const char *path);
    bool SplitAndAppend(const char *text, const char *delimiter, bool exceptDoubleQuoted, bool exceptEscaped);
};
