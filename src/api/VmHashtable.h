// VmHashtable: the public handle of the hashtable object (velmora::ClsHashtable), a char
// handle of the VmMultiByteBase pattern (text by the Utf8 flag). The HTTP client reads token
// claims from one and the JSON object uses its map for variable substitutions.
//
// A call on a handle without a valid object does nothing and answers false, 0 or null. The
// bool methods set LastMethodSuccess to their result; Clear sets it true; the lookups and
// Contains leave it.
#pragma once

#include "VmMultiByteBase.h"

class VmStringBuilder;
class VmStringTable;

class VmHashtable : public VmMultiByteBase {
public:
    VmHashtable();
    VmHashtable(const VmHashtable &);
    VmHashtable &operator=(const VmHashtable &) { return *this; }
    ~VmHashtable() override;
    static VmHashtable *createNew();

    // Add replaces the value of a key already present. Values are kept as text: AddInt stores the
    // decimal text, and LookupInt answers 0 for a missing key.
    bool AddStr(const char *key, const char *value);
    bool AddInt(const char *key, int value);
    bool LookupStr(const char *key, VmString &out);
    const char *lookupStr(const char *key);
    int LookupInt(const char *key);
    bool Contains(const char *key);
    // Whether the decimal text of key is a key.
    bool ContainsIntKey(int key);
    bool Remove(const char *key);
    void Clear();
    // Empties the table and sets its bucket count: 0 the default 521, otherwise at least 101.
    bool ClearWithNewCapacity(int capacity);
    bool GetKeys(VmStringTable &strTable);
    bool ToXmlSb(VmStringBuilder &sb);
    bool AddFromXmlSb(VmStringBuilder &sb);
    bool AddFromXmlFile(const char *path);
    // "a=1&b=x%20y": each name and value URL-decoded and added (a name without "=" gets an empty
    // value).
    bool AddQueryParams(const char *queryParams);
};
