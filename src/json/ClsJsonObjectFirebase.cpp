// ClsJsonObject: the put and patch events of a Firebase realtime-database event stream
// applied to the document, so that a JSON object mirrors a remote database location.
//
// An event is a name ("put", "patch", "keep-alive", "rules_debug") and a JSON object
// {"path": "/a/b", "data": value}. Paths use "/" as the member delimiter; "" and "/" mean the
// object itself.
//
// Values keep their JSON type: the event's data member already has one, so a string whose
// text reads as a number, a boolean or JSON stays a string, and arrays stay arrays. A value
// given as bare text (FirebasePut) is read as JSON: {...} an object, [...] an array, "..."
// a string, true/false, a number by the JSON number grammar; anything else becomes a string,
// so the document always emits as valid JSON.
//
// As in the database, a null value removes: a put of null removes the member at the path, a
// patch member of value null removes that member; a patch of a missing location creates it as
// an empty object first, and a patch of "" or "/" merges into this object.
#include "json/ClsJsonObject.h"

#include <string.h>

#include "foundation/RefCountedObject.h"
#include "json/JsonAppText.h"
#include "json/JsonDoc.h"

namespace velmora {

namespace {

// Puts the delimiter back at scope end.
class FirebaseDelimScope {
public:
    explicit FirebaseDelimScope(char &slot) : m_slot(slot), m_saved(slot) { m_slot = '/'; }
    ~FirebaseDelimScope() { m_slot = m_saved; }

private:
    char &m_slot;
    char m_saved;
};

// Releases a temporary implementation object at scope end.
class FirebaseTempObj {
public:
    FirebaseTempObj() : m_obj(ClsJsonObject::createNewCls()) {}
    ~FirebaseTempObj()
    {
        if (m_obj)
            m_obj->decRefCount();
    }
    ClsJsonObject *get() const { return m_obj; }

private:
    ClsJsonObject *m_obj;
    FirebaseTempObj(const FirebaseTempObj &) = delete;
    FirebaseTempObj &operator=(const FirebaseTempObj &) = delete;
};

// True when s (n bytes between the quotes of a JSON string) is a well-formed encoded string
// body: no bare quote or control byte, every backslash starting a valid escape.
bool isEncodedStringBody(const char *s, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)s[i];
        if (c == '"' || c < 0x20)
            return false;
        if (c != '\\')
            continue;
        if (++i >= n)
            return false;
        char e = s[i];
        if (e == 'u') {
            if (i + 4 >= n)
                return false;
            for (unsigned h = 1; h <= 4; ++h) {
                char x = s[i + h];
                bool hex = (x >= '0' && x <= '9') || (x >= 'a' && x <= 'f') || (x >= 'A' && x <= 'F');
                if (!hex)
                    return false;
            }
            i += 4;
        } else if (e == 0 || !strchr("\"\\/bfnrt", e)) {
            return false;
        }
    }
    return true;
}

bool storeString(_vmJsonValue &v, const char *text, unsigned n, LogBase &log)
{
    StringBuffer esc;
    if (!_vmJsonAppText::escape(text, n, esc))
        return false;
    return v.setValueUtf8(esc, true, log);
}

// An array value from JSON array text: parsed in a scratch document, then copied element by
// element into v. False (v unchanged) when the text is not an array.
bool storeArray(_vmJsonValue &v, const StringBuffer &text, LogBase &log)
{
    FirebaseTempObj tmp;
    if (!tmp.get())
        return false;
    DataBuffer db;
    if (!db.append("{\"a\":", 5) || !db.append(text) || !db.append("}", 1))
        return false;
    LogNull quiet;
    if (!tmp.get()->loadJson(db, quiet))
        return false;
    _vmJsonObject *node = tmp.get()->lockJsonObject();
    if (!node)
        return false;
    bool ok = false;
    _vmJsonValue *src = node->getNumMembers() == 1 ? node->getValueAt(0) : nullptr;
    if (src && src->isValidValue() && src->isArray() && v.setToEmptyArray())
        ok = _vmJsonCopier::appendElements(*src, v, log);
    tmp.get()->unlockJsonObject();
    return ok;
}

bool storeObject(_vmJsonValue &v, const StringBuffer &text, LogBase &log)
{
    DataBuffer db;
    if (!db.append(text))
        return false;
    return v.loadJsonObject(db, log);
}

// Stores text as a value of the given JSON type code (1 string: decoded text; 2, 5, 6: the
// token; 3 object, 4 array: JSON text).
bool storeTyped(_vmJsonValue &v, int type, const StringBuffer &text, LogBase &log)
{
    switch (type) {
    case 1:
        return storeString(v, text.getString(), text.getSize(), log);
    case 2:
        if (!_vmJsonAppText::isJsonNumber(text.getString(), text.getSize()))
            return storeString(v, text.getString(), text.getSize(), log);
        return v.setValueUtf8(text, false, log);
    case 5:
    case 6:
        return v.setValueUtf8(text, false, log);
    case 3:
        return storeObject(v, text, log);
    case 4:
        return storeArray(v, text, log);
    default:
        return false;
    }
}

// Stores a value given as bare text (the kind decided from the text).
bool storeFromText(_vmJsonValue &v, const StringBuffer &t, LogBase &log)
{
    const char *s = t.getString();
    unsigned n = t.getSize();
    if (n == 0)
        return v.setValueUtf8(t, true, log);
    if (s[0] == '{')
        return storeObject(v, t, log);
    if (s[0] == '"') {
        const char *last = t.findLastChar('"');
        if (last && last > s) {
            unsigned len = (unsigned)(last - s - 1);
            if (isEncodedStringBody(s + 1, len))
                return v.setValueUtf8_p(s + 1, len, true, log);
            return storeString(v, s + 1, len, log);
        }
        return storeString(v, s, n, log);
    }
    if (t.equals("true") || t.equals("false"))
        return v.setValueUtf8(t, false, log);
    if (_vmJsonAppText::isJsonNumber(s, n))
        return v.setValueUtf8(t, false, log);
    if (s[0] == '[' && storeArray(v, t, log))
        return true;
    return storeString(v, s, n, log);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Put

bool ClsJsonObject::firebasePut(const char *path, const char *value, int dataType, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "firebasePut");
    if (log.m_verboseLogging) {
        log.LogData("path", path ? path : "");
        log.LogData("dataType", _vmJsonBase::getValueType(dataType));
    }
    if (!checkInitNewDoc())
        return false;
    StringBuffer p(path ? path : "");
    p.trim2();
    StringBuffer val(value ? value : "");
    if (p.getSize() == 0 || (p.getSize() == 1 && p.charAt(0) == m_delimiterChar)) {
        if (log.m_verboseLogging)
            log.LogInfo("Simple load...");
        // Only an object replaces the content; any other value (null, a string whose text
        // looks like JSON, an array, which an object cannot become) leaves it empty.
        StringBuffer t(val);
        t.trim2();
        bool isObject = dataType == 3 || (dataType < 0 && t.charAt(0) == '{');
        DataBuffer db;
        if (!(isObject ? db.append(t) : db.append("{}", 2)))
            return false;
        return loadJson(db, log);
    }
    // A string keeps its text as it is; other kinds are read from the trimmed text.
    if (dataType != 1)
        val.trim2();
    bool remove = dataType < 0 ? val.equals("null") : dataType == 6;

    StringBuffer prepared;
    if (!_vmJsonAppText::preparePath(p.getString(), m_delimiterChar, prepared))
        return false;
    _vmJsonObject *node = lockJsonObject();
    if (!node)
        return false;
    bool ok = false;
    _vmJsonBase *n =
        node->navigateTo_b(prepared.getString(), m_delimiterChar, true, 0, remove ? 2 : 1, m_i, m_j, m_k, log);
    if (remove) {
        // A path that ends in an array index gives the element instead of removing it: the
        // element becomes null.
        if (n && n->nodeType() == _vmJsonBase::kValue)
            static_cast<_vmJsonValue *>(n)->setValueUtf8_p("null", 4, false, log);
        ok = true;
    } else if (!n) {
        log.LogError("Failed to navigate to path.");
    } else if (n->nodeType() != _vmJsonBase::kValue) {
        log.LogError("Path did not end at a JSON value (6)");
    } else {
        _vmJsonValue *v = static_cast<_vmJsonValue *>(n);
        ok = dataType < 0 ? storeFromText(*v, val, log) : storeTyped(*v, dataType, val, log);
    }
    unlockJsonObject();
    return ok;
}

bool ClsJsonObject::FirebasePut(XString &path, XString &value)
{
    _vmJsonApiFrame frame(*this, "FirebasePut");
    FirebaseDelimScope delim(m_delimiterChar);
    StringBuffer full;
    prefixed(path.getUtf8(), full);
    return firebasePut(full.getString(), value.getUtf8(), -1, m_log);
}

// ---------------------------------------------------------------------------------------
// Patch

void ClsJsonObject::applyPatchMembers(_vmJsonObject &src, _vmJsonObject &target, LogBase &log)
{
    int n = src.getNumMembers();
    bool verbose = log.m_verboseLogging;
    if (verbose)
        log.LogDataLong("numPatchMembers", n);
    _vmJsonDoc *doc = target.getDoc();
    for (int k = 0; k < n; ++k) {
        _vmJsonMember *m = src.getMemberAt(k);
        _vmJsonValue *pv = m ? m->getValue() : nullptr;
        StringBuffer name, escName, text;
        if (!pv || !pv->isValidValue() || !m->getNameUtf8(name, log) || !_vmJsonAppText::escape(name, escName))
            continue;
        int type = pv->getType();
        LogContextExitor ctx(log, "patchMember", verbose);
        if (verbose) {
            log.LogData("patchMemberType", _vmJsonBase::getValueType(type));
            log.LogData("patchMemberName", name.getString());
        }
        if (!pv->getValueUtf8(text))
            continue;
        int idx = target.getIndexOf(escName);
        if (type == 6) {
            // null removes the member, as a put of null does.
            if (idx >= 0)
                target.removeMemberAt(idx);
            continue;
        }
        _vmJsonValue *tv = nullptr;
        if (idx < 0) {
            if (verbose)
                log.LogInfo("patch member does not yet exist, adding new member...");
            StringBuffer empty;
            _vmJsonMember *nm = _vmJsonMember::newPrimitiveMember(doc, escName, empty, true, log);
            if (!nm)
                continue;
            if (!target.insertMember(-1, nm, &log)) {
                _vmJsonBase::deleteTree(nm);
                continue;
            }
            tv = nm->getValue();
        } else {
            if (verbose)
                log.LogInfo("patch member already exists, replacing member...");
            tv = target.getValueAt(idx);
        }
        if (!tv) {
            log.LogError("Failed to get value at index");
            continue;
        }
        if (!storeTyped(*tv, type, text, log))
            log.LogError(type == 3 ? "Failed to get object at index" : "Failed to store patch member");
    }
}

bool ClsJsonObject::firebasePatch(const char *path, const char *jsonData, int dataType, LogBase &log)
{
    (void)dataType;
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "firebasePatch");
    StringBuffer data(jsonData ? jsonData : "");
    data.trim2();
    if (data.getSize() == 0) {
        log.LogError("Patch data is empty.");
        return false;
    }
    if (data.charAt(0) != '{') {
        log.LogError("Expected JSON data for patch.");
        log.LogData("patchData", data.getString());
        return false;
    }
    FirebaseTempObj tmp;
    if (!tmp.get())
        return false;
    DataBuffer db;
    if (!db.append(data) || !tmp.get()->loadJson(db, log)) {
        log.LogError("JSON parse error in patch data.");
        log.LogData("patchData", jsonData ? jsonData : "");
        return false;
    }
    if (!checkInitNewDoc())
        return false;
    StringBuffer p(path ? path : "");
    p.trim2();
    bool atRoot = p.getSize() == 0 || (p.getSize() == 1 && p.charAt(0) == m_delimiterChar);
    StringBuffer prepared;
    if (!atRoot && !_vmJsonAppText::preparePath(p.getString(), m_delimiterChar, prepared))
        return false;

    _vmJsonObject *node = lockJsonObject();
    if (!node)
        return false;
    _vmJsonObject *target = nullptr;
    bool ok = false;
    if (atRoot) {
        // A patch of the location itself merges into this object.
        target = node;
    } else {
        // A missing location is created as an empty object, as the database does.
        _vmJsonBase *n =
            node->navigateTo_b(prepared.getString(), m_delimiterChar, true, 2, 0, m_i, m_j, m_k, log);
        if (!n)
            log.LogError("Failed to navigate to path.");
        else if (n->nodeType() == _vmJsonBase::kObject)
            target = static_cast<_vmJsonObject *>(n);
        else
            log.LogError("Path did not end at a JSON object.");
    }
    if (target) {
        _vmJsonObject *src = tmp.get()->lockJsonObject();
        if (src) {
            applyPatchMembers(*src, *target, log);
            tmp.get()->unlockJsonObject();
            ok = true;
        }
    }
    unlockJsonObject();
    return ok;
}

bool ClsJsonObject::FirebasePatch(XString &path, XString &jsonData)
{
    _vmJsonApiFrame frame(*this, "FirebasePatch");
    FirebaseDelimScope delim(m_delimiterChar);
    StringBuffer full;
    prefixed(path.getUtf8(), full);
    return firebasePatch(full.getString(), jsonData.getUtf8(), -1, m_log);
}

// ---------------------------------------------------------------------------------------
// Events

bool ClsJsonObject::FirebaseApplyEvent(XString &name, XString &data)
{
    _vmJsonApiFrame frame(*this, "FirebaseApplyEvent");
    if (m_log.m_verboseLogging) {
        m_log.LogData("name", name.getUtf8());
        m_log.LogData("data", data.getUtf8());
    }
    StringBuffer ev(name.getUtf8());
    if (ev.equals("rules_debug") || ev.equals("keep-alive")) {
        m_log.LogInfo("Nothing to do");
        m_log.LogData("eventName", ev.getString());
        return true;
    }
    FirebaseTempObj tmp;
    if (!tmp.get())
        return false;
    DataBuffer db;
    if (!db.append(data.getUtf8Sb()) || !tmp.get()->loadJson(db, m_log))
        return false;
    FirebaseDelimScope delim(m_delimiterChar);

    StringBuffer location, value;
    int type = -1;
    bool haveData = false;
    if (_vmJsonObject *evNode = tmp.get()->lockJsonObject()) {
        int pi = evNode->getIndexOf("path", 4);
        if (pi >= 0)
            evNode->getStringAt(pi, location);
        int di = evNode->getIndexOf("data", 4);
        if (di >= 0) {
            haveData = true;
            _vmJsonValue *dv = evNode->getValueAt(di);
            type = dv ? dv->getType() : -1;
            if (!dv || !dv->getValueUtf8(value))
                type = -2;
        }
        tmp.get()->unlockJsonObject();
    }
    if (m_log.m_verboseLogging)
        m_log.LogData("path", location.getString());
    if (!haveData) {
        m_log.LogError("No data member found in event.");
        return false;
    }
    if (type < 0) {
        m_log.LogError("No data found in event.");
        return false;
    }
    if (m_log.m_verboseLogging)
        m_log.LogData("data", value.getString());

    ev.trim2();
    bool ok;
    if (ev.equalsIgnoreCase("put")) {
        ok = firebasePut(location.getString(), value.getString(), type, m_log);
    } else if (ev.equalsIgnoreCase("patch")) {
        ok = firebasePatch(location.getString(), value.getString(), type, m_log);
    } else {
        m_log.LogData("badEventName", ev.getString());
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
