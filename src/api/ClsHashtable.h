// ClsHashtable: the hashtable object behind VmHashtable: text values by text key (integer
// values stored as decimal text), an XML form, and the parsing of URL query strings. The
// table is the foundation's _vmHashMap, created by the first operation that stores; the JSON
// object reads the map directly (getHashMap, null while nothing was stored).
//
// Keys and values are UTF-8 and compared as exact bytes; a key stored again replaces its
// value. Keys come out (GetKeys, ToXmlSb) in the map's order: buckets in index order, the
// newest key of a bucket first.
//
// XML form (_vmHashMap::toXmlSb): a declaration, <hashtable>, one <e><k>key</k><v>value</v></e>
// line per entry and </hashtable>, every line ending in CR LF. Only XML's special characters
// (and CR and other control characters, as numeric references) are escaped; UTF-8 text is
// written as it is, so keys and values come back unchanged. The XML is always data: there is
// no guessing whether a text names a file; files load only through AddFromXmlFile.
//
// AddQueryParams reads a URL query string the way Python's urllib.parse.parse_qsl does with
// keep_blank_values: the text is cut at '&' (a '&' inside double quotes or after a backslash
// does not cut), empty pieces are skipped, each piece splits at its first '=' (none: an empty
// value), and both sides are URL-decoded ('+' is a space).
//
// Every public method holds the object's lock and opens a context of its name; lookups of
// absent keys log nothing.
#pragma once

#include "api/ClsBase.h"

namespace velmora {

class ClsStringBuilder;
class ClsStringTable;
class _vmHashMap;

class ClsHashtable : public ClsBase {
public:
    static const int kDefaultCapacity = 521;

    ClsHashtable();
    ~ClsHashtable() override;
    // A new object with one reference, capacity 521 and no map; null when memory runs out.
    static ClsHashtable *createNewCls();

    bool AddStr(XString &key, XString &value);
    bool AddInt(XString &key, int value);
    // out is emptied, then receives the value; false when absent.
    bool LookupStr(XString &key, XString &out);
    // The value read as a decimal integer; 0 when absent.
    int LookupInt(XString &key);
    bool Contains(XString &key);
    bool ContainsIntKey(int key);
    bool Remove(XString &key);
    void Clear();
    // Capacity 521 for 0, 101 below 101 (negative included), else n; the map is replaced by
    // an empty one of that many buckets.
    bool ClearWithNewCapacity(int n);
    bool GetKeys(ClsStringTable &st);
    // Appends the XML form to the builder's text.
    bool ToXmlSb(ClsStringBuilder &sb);
    // Adds the entries of the XML form in the builder's text; false (nothing added, the
    // reason logged) when the text is not well-formed XML.
    bool AddFromXmlSb(ClsStringBuilder &sb);
    // The same from a file of that form.
    bool AddFromXmlFile(XString &path);
    bool AddQueryParams(XString &query);

    // For other objects of the library (lock, no log context).
    bool addStr(const char *key, const char *value);
    bool lookupStr(const char *key, StringBuffer &out);
    // The map exists, or is created with the capacity (no lock: callers hold it).
    bool checkCreateHashMap();
    _vmHashMap *getHashMap() { return m_map; }
    int getCapacity() const { return m_capacity; }

private:
    bool addFromXmlText(XString &xml);

    int m_capacity;
    _vmHashMap *m_map;
};

} // namespace velmora
