// VmHashtable: the public handle of the hashtable object (velmora::ClsHashtable), a char
// handle of the VmMultiByteBase pattern (text by the Utf8 flag). The HTTP client reads token
// claims from one and the JSON object uses its map for variable substitutions.
//
// A call on a handle without a valid object does nothing and answers false, 0 or null. The
// bool methods set LastMethodSuccess to their result; Clear sets it true; the lookups and
// Contains leave it.
#pragma once

#include "api/VmMultiByteBase.h"

class VmStringBuilder;
class VmStringTable;

class VmHashtable : public VmMultiByteBase {
public:
    VmHashtable();
    VmHashtable(const VmHashtable &);
    VmHashtable &operator=(const VmHashtable &) { return *this; }
    ~VmHashtable() override;
    static VmHashtable *createNew();

    bool AddStr(const char *key, const char *value);
    bool AddInt(const char *key, int value);
    bool LookupStr(const char *key, VmString &out);
    const char *lookupStr(const char *key);
    int LookupInt(const char *key);
    bool Contains(const char *key);
    bool ContainsIntKey(int key);
    bool Remove(const char *key);
    void Clear();
    bool ClearWithNewCapacity(int capacity);
    bool GetKeys(VmStringTable &strTable);
    bool ToXmlSb(VmStringBuilder &sb);
    bool AddFromXmlSb(VmStringBuilder &sb);
    bool AddFromXmlFile(const char *path);
    bool AddQueryParams(const char *queryParams);
};
