/*
 * Wraps a lazily created text map with typed, logged entry points. Text and integer calls all end
 * in the same map insertions and lookups, integers passing through a StringBuffer first, while XML
 * and query strings are turned into the same entries in bulk. The operations that store, and
 * ToXmlSb, go through checkCreateHashMap first; lookups and removals treat a null m_map as an
 * empty table. The map belongs to this object alone, and each use of it inside the class happens
 * under the object's lock.
 */
#include "api/ClsHashtable.h"

#include <cstring>
#include <new>

#include "api/ClsCallScope.h"
#include "api/ClsStringBuilder.h"
#include "api/ClsStringTable.h"
#include "encoding/UrlEncode.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

ClsHashtable::ClsHashtable() : m_capacity(kDefaultCapacity), m_map(nullptr) {}

ClsHashtable::~ClsHashtable()
{
    CritSecExitor cs(this);
    delete m_map;
    m_map = nullptr;
}

ClsHashtable *ClsHashtable::createNewCls()
{
    return new (std::nothrow) ClsHashtable();
}

// m_capacity is read only at the moment of creation, so changing it has no effect on a map that
// already exists. After a failure m_map stays null and the next call tries again.
bool ClsHashtable::checkCreateHashMap()
{
    if (m_map)
        return true;
    m_map = _vmHashMap::createNewObject(m_capacity);
    return m_map != nullptr;
}

bool ClsHashtable::addStr(const char *key, const char *value)
{
    CritSecExitor cs(this);
    // The key is tested first, so a null key does not bring an empty map into being.
    if (!key || !checkCreateHashMap())
        return false;
    // A null value is stored as empty text, which leaves the key present.
    return m_map->hashInsertString(key, value ? value : "");
}

bool ClsHashtable::lookupStr(const char *key, StringBuffer &out)
{
    CritSecExitor cs(this);
    out.clear();
    if (!key || !m_map)
        return false;
    return m_map->hashLookupString(key, out);
}

bool ClsHashtable::AddStr(XString &key, XString &value)
{
    ClsCallScope scope(*this, "AddStr");
    if (!checkCreateHashMap()) {
        m_log.LogError("Failed to create the hash map.");
        return false;
    }
    return m_map->hashInsertString(key.getUtf8(), value.getUtf8());
}

bool ClsHashtable::AddInt(XString &key, int value)
{
    ClsCallScope scope(*this, "AddInt");
    if (!checkCreateHashMap()) {
        m_log.LogError("Failed to create the hash map.");
        return false;
    }
    // 42 goes in as the text "42", so LookupStr on the same key returns "42" and LookupInt reads
    // it back as a number.
    StringBuffer v;
    v.append(value);
    return m_map->hashInsertString(key.getUtf8(), v.getString());
}

bool ClsHashtable::LookupStr(XString &key, XString &out)
{
    ClsCallScope scope(*this, "LookupStr");
    out.clear();
    if (!m_map)
        return false;
    StringBuffer v;
    if (!m_map->hashLookupString(key.getUtf8(), v))
        return false;
    return out.takeFromUtf8Sb(v);
}

int ClsHashtable::LookupInt(XString &key)
{
    ClsCallScope scope(*this, "LookupInt");
    StringBuffer v;
    // A stored 0 and an absent key give the same result; Contains tells them apart.
    if (!m_map || !m_map->hashLookupString(key.getUtf8(), v))
        return 0;
    return v.intValue();
}

bool ClsHashtable::Contains(XString &key)
{
    ClsCallScope scope(*this, "Contains");
    return m_map && m_map->hashContains(key.getUtf8());
}

bool ClsHashtable::ContainsIntKey(int key)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ContainsIntKey");
    // The number is looked up by its decimal text: 7 finds an entry stored under "7" but not one
    // stored under "07".
    StringBuffer k;
    k.append(key);
    return m_map && m_map->hashContains(k.getString());
}

bool ClsHashtable::Remove(XString &key)
{
    ClsCallScope scope(*this, "Remove");
    return m_map && m_map->hashDelete(key.getUtf8());
}

void ClsHashtable::Clear()
{
    ClsCallScope scope(*this, "Clear");
    if (m_map)
        m_map->hashClear();
}

bool ClsHashtable::ClearWithNewCapacity(int n)
{
    ClsCallScope scope(*this, "ClearWithNewCapacity");
    // For example 0 gives 521, -5 and 100 both give 101, and 2000 stays 2000.
    if (n == 0)
        m_capacity = kDefaultCapacity;
    else if (n < 101)
        m_capacity = 101;
    else
        m_capacity = n;
    // The old map goes before the new one is made, so the entries are gone even when creation
    // fails. m_map is then null and the next storing call tries again with the new capacity.
    delete m_map;
    m_map = nullptr;
    if (!checkCreateHashMap()) {
        m_log.LogError("Failed to create the hash map.");
        return false;
    }
    return true;
}

bool ClsHashtable::GetKeys(ClsStringTable &st)
{
    ClsCallScope scope(*this, "GetKeys");
    if (!m_map)
        return false;
    return st.appendHashMapKeys(*m_map, m_log);
}

bool ClsHashtable::ToXmlSb(ClsStringBuilder &sb)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToXmlSb");
    if (!checkCreateHashMap()) {
        m_log.LogError("Failed to create the hash map.");
        return false;
    }
    CritSecExitor other(&sb);
    return m_map->toXmlSb(sb.text(), m_log);
}

bool ClsHashtable::addFromXmlText(XString &xml)
{
    if (!checkCreateHashMap()) {
        m_log.LogError("Failed to create the hash map.");
        return false;
    }
    return m_map->fromXmlSb(xml, m_log);
}

bool ClsHashtable::AddFromXmlSb(ClsStringBuilder &sb)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddFromXmlSb");
    // The text is copied under the builder's lock and parsed after that lock is left, so the
    // builder is not held up by the parsing.
    XString copy;
    {
        CritSecExitor other(&sb);
        if (!copy.copyFromX(sb.text())) {
            m_log.LogError("Out of memory.");
            return false;
        }
    }
    return addFromXmlText(copy);
}

bool ClsHashtable::AddFromXmlFile(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddFromXmlFile");
    m_log.LogDataX("path", path);
    XString xml;
    bool ok = xml.readFile(path.getUtf8(), "utf-8", &m_log) && addFromXmlText(xml);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHashtable::AddQueryParams(XString &query)
{
    ClsCallScope scope(*this, "AddQueryParams");
    if (!checkCreateHashMap()) {
        m_log.LogError("Failed to create the hash map.");
        return false;
    }
    ExtPtrArraySb pieces;
    if (!query.getUtf8Sb().split(pieces, '&', true, true)) {
        pieces.removeAllSbs();
        m_log.LogError("Failed to split query params.");
        return false;
    }
    bool ok = true;
    StringBuffer key, value;
    // The first failed insertion ends the loop; parameters inserted before it stay in the map.
    for (int i = 0; ok && i < pieces.getSize(); ++i) {
        StringBuffer *piece = pieces.sbAt(i);
        // An empty piece (two '&' in a row, a trailing '&') names no parameter.
        if (!piece || piece->getSize() == 0)
            continue;
        key.clear();
        value.clear();
        const char *p = piece->getString();
        const char *eq = strchr(p, '=');
        // Only the first '=' separates: "a=b=c" gives key "a" and value "b=c", while "flag" gives
        // key "flag" and an empty value.
        if (eq) {
            key.appendN(p, (unsigned)(eq - p));
            value.append(eq + 1);
        } else {
            key.append(p);
        }
        // Decoding has to follow the split, or an encoded separator would cut the text: "a%3Db=1"
        // gives key "a=b" and value "1".
        _vmUrlEncode::urlDecodeSb(key);
        _vmUrlEncode::urlDecodeSb(value);
        if (!m_map->hashInsertString(key.getString(), value.getString())) {
            if (eq) {
                m_log.LogError("Failed to insert key with non-empty value");
                m_log.LogDataSb("key", key);
                m_log.LogDataSbN("value", value, 120);
            } else {
                m_log.LogError("Failed to insert key with empty value");
                m_log.LogDataSb("key", key);
            }
            ok = false;
        }
    }
    pieces.removeAllSbs();
    return ok;
}

} // namespace velmora
