#pragma once

#include "VmMultiByteBase.h"

class VmStringBuilder;
class VmStringTable;

/**
 * VmHashtable: the public handle of the hashtable object, a char
 * handle of the VmMultiByteBase pattern (text by the Utf8 flag). The HTTP client reads token
 * claims from one and the JSON object uses its map for variable substitutions.
 *
 * A call on a handle without a valid object does nothing and answers false, 0 or null. The
 * bool methods set LastMethodSuccess to their result; Clear sets it true; the lookups and
 * Contains leave it.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmHashtable.h>
 *
 * VmHashtable ht;
 * ht.AddQueryParams("a=1&b=x%20y");
 * std::printf("%s %d\n", ht.lookupStr("b"), ht.LookupInt("a"));   // "x y 1"
 * @endcode
 */
class VmHashtable : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmHashtable();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmHashtable(const VmHashtable &);
    VmHashtable &operator=(const VmHashtable &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmHashtable() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmHashtable *createNew();

    ///@{
    /// Add replaces the value of a key already present. Values are kept as text: AddInt stores the
    /// decimal text, and LookupInt answers 0 for a missing key.
    bool AddStr(const char *key, const char *value);
    bool AddInt(const char *key, int value);
    bool LookupStr(const char *key, VmString &out);
    const char *lookupStr(const char *key);
    int LookupInt(const char *key);
    ///@}
    /// Whether the key is present.
    bool Contains(const char *key);
    /// Whether the decimal text of key is a key.
    bool ContainsIntKey(int key);
    /// Removes the key and its value; false when it was absent.
    bool Remove(const char *key);
    /// Empties the table.
    void Clear();
    /// Empties the table and sets its bucket count: 0 the default 521, otherwise at least 101.
    bool ClearWithNewCapacity(int capacity);
    /// Appends every key to the string table (in no fixed order).
    bool GetKeys(VmStringTable &strTable);
    /// Appends the table as XML to the builder (the form AddFromXmlSb reads).
    bool ToXmlSb(VmStringBuilder &sb);
    ///@{
    /// Adds the entries of XML as ToXmlSb writes it, from a builder or a file.
    bool AddFromXmlSb(VmStringBuilder &sb);
    bool AddFromXmlFile(const char *path);
    ///@}
    /// "a=1&b=x%20y": each name and value URL-decoded and added (a name without "=" gets an empty
    /// value).
    bool AddQueryParams(const char *queryParams);
};
