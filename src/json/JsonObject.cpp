// Objects and members of the document model.
#include "json/JsonDoc.h"

#include <stdlib.h>
#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "json/JsonEmitter.h"
#include "json/JsonText.h"

namespace velmora {

// ---------------------------------------------------------------------------------------
// Object

_vmJsonObject *_vmJsonObject::createNewObject(_vmJsonDoc *doc) { return new _vmJsonObject(doc); }

_vmJsonObject::~_vmJsonObject()
{
    dropNameIndex();
    releaseCell();
    deleteChildren();
}

// Null covers three cases alike: no value at i, a value isValidValue refuses, and a value
// getObject has no object for.
_vmJsonObject *_vmJsonObject::getJsonObjectAt(int i) const
{
    _vmJsonValue *v = getValueAt(i);
    return (v && v->isValidValue()) ? v->getObject() : nullptr;
}

// A member's object sits inside a value node. With raw false that wrapper is passed over: for
// {"a":{}}, index 0 gives the inner object, and with raw true the value node around it. Arrays and
// primitives come back as the value node either way.
_vmJsonBase *_vmJsonObject::getBaseAt(int i, bool raw) const
{
    _vmJsonValue *v = getValueAt(i);
    if (!v)
        return nullptr;
    if (!raw && v->m_form == _vmJsonValue::kObject)
        return v->m_content.obj;
    return v;
}

_vmWeakPtr *_vmJsonObject::getObjectAt(int i)
{
    // A negative index means the last member. In an empty object this gives 0 - 1 = -1, so the
    // lookup below still gets a negative index.
    if (i < 0)
        i = getNumMembers() - 1;
    _vmJsonObject *o = getJsonObjectAt(i);
    return o ? o->getWeakPtr() : nullptr;
}

_vmWeakPtr *_vmJsonObject::getArrayAt(int i)
{
    if (i < 0)
        i = getNumMembers() - 1;
    _vmJsonValue *v = getValueAt(i);
    if (!v || !v->isValidValue() || v->m_form != _vmJsonValue::kArray)
        return nullptr;
    // An array has no node of its own. Its element list lives in the value's content, so the
    // handle is on the value.
    return v->getMyself();
}

_vmWeakPtr *_vmJsonObject::getWeakPtr() { return acquireCell(); }

_vmWeakPtr *_vmJsonObject::getRootObject()
{
    if (!m_doc || !m_doc->m_root)
        return nullptr;
    return m_doc->m_root->getWeakPtr();
}

int _vmJsonObject::getIndexOf(const char *name, unsigned n) const
{
    // A deferred object has no members until it is expanded, so this must come before m_flag and
    // the list are read.
    expand();
    if (!m_flag)
        return -1;
    int pos;
    // The index is consulted only from kIndexMin members on, and only a true result is final.
    // After false the scan below decides, and it returns the first of several members with the
    // same name.
    if (m_members.count >= (uint32_t)kIndexMin && indexedLookup(name, n, pos))
        return pos;
    for (uint32_t i = 0; i < m_members.count; i++) {
        const _vmJsonMember *m = static_cast<const _vmJsonMember *>(m_members.items[i]);
        if (m && m->nameEquals(name, n))
            return (int)i;
    }
    return -1;
}

int _vmJsonObject::getIndexOf(const StringBuffer &name) const { return getIndexOf(name.getString(), name.getSize()); }

// Finds a member by its decoded name and writes its value to out. The first match settles the
// result, so later members of the same name are not tried.
bool _vmJsonObject::getMemberValue(const char *name, StringBuffer &out, LogBase &log) const
{
    expand();
    if (!name || !m_flag)
        return false;
    unsigned nlen = (unsigned)strlen(name);
    StringBuffer decoded;
    for (uint32_t i = 0; i < m_members.count; i++) {
        const _vmJsonMember *m = static_cast<const _vmJsonMember *>(m_members.items[i]);
        if (!m)
            continue;
        const char *p;
        unsigned n;
        if (!m->getNameRaw(p, n))
            continue;
        bool eq;
        if (!_vmJsonText::hasEscape(p, n)) {
            eq = (n == nlen && memcmp(p, name, n) == 0);
        } else {
            decoded.clear();
            eq = m->getNameUtf8(decoded, log) && decoded.getSize() == nlen && memcmp(decoded.getString(), name, nlen) == 0;
        }
        if (eq) {
            // A member can lack a value, for example when the parsed text ended right after its
            // name.
            if (!m->m_value)
                return false;
            return m->m_value->getValueUtf8(out);
        }
    }
    return false;
}

bool _vmJsonObject::getNameAt(int i, StringBuffer &out, LogBase &log) const
{
    _vmJsonMember *m = getMemberAt(i);
    return m ? m->getNameUtf8(out, log) : false;
}

bool _vmJsonObject::getStringAt(int i, StringBuffer &out) const
{
    _vmJsonValue *v = getValueAt(i);
    return v ? v->getValueUtf8(out) : false;
}

bool _vmJsonObject::getIntAt(int i, int &out) const
{
    // Set first, so that a missing value leaves 0 in out along with the false result.
    out = 0;
    _vmJsonValue *v = getValueAt(i);
    return v ? v->getIntValue(out) : false;
}

int _vmJsonObject::getTypeAt(int i, LogBase &log) const
{
    (void)log;
    _vmJsonValue *v = getValueAt(i);
    return v ? v->getType() : -1;
}

// m_flag tells an empty member list from none at all. With it clear, removeMemberAt has nothing to
// do and returns true, while moveMember and swap return false.
bool _vmJsonObject::checkCreateMembersArray()
{
    expand();
    noteEdit();
    m_flag = 1;
    return true;
}

// Deletes all members and leaves an existing, empty list. The doomed nodes are linked through
// their own m_nextDead fields, so queuing them needs no extra memory.
bool _vmJsonObject::clearAndRecreateMembers()
{
    expand();
    noteEdit();
    dropNameIndex();
    if (m_flag) {
        _vmJsonBase *chain = nullptr;
        for (uint32_t i = 0; i < m_members.count; i++) {
            _vmJsonBase *n = m_members.items[i];
            if (n) {
                n->m_nextDead = chain;
                chain = n;
            }
        }
        m_members.freeItems();
        _vmJsonFreeBatch batch;
        while (chain) {
            _vmJsonBase *n = chain;
            // The link is read before n is destroyed, and chain then goes to detachChildren so
            // that n's children can join the same queue instead of being deleted by recursion.
            chain = n->m_nextDead;
            n->m_doc = nullptr;
            n->detachChildren(chain, &batch);
            destroyDetached(n, batch);
        }
    }
    m_flag = 1;
    return true;
}

// Takes ownership of m only on success; after false the caller still owns it and must delete it. A
// negative i, or one at or past the count, appends. With 3 members, i = 1 inserts and drops the
// name index, while i = 3 or i = -1 appends and keeps it.
bool _vmJsonObject::insertMember(int i, _vmJsonMember *m, LogBase *log)
{
    expand();
    noteEdit();
    if (!m)
        return false;
    m_flag = 1;
    int size = (int)m_members.count;
    if (i >= 0 && i < size)
        dropNameIndex();  // positions move; appends only extend the index
    if (m_members.insertAt(i, m))
        return true;
    // The two append messages differ by one period: a single one for a negative i, two for an i at
    // or past the count.
    if (log) {
        if (i < 0)
            log->LogError("Failed to append member object.");
        else if (i < size)
            log->LogError("Failed to insert member object.");
        else
            log->LogError("Failed to append member object..");
    }
    return false;
}

// The member is built whole before it is attached, so a failure while building it leaves the
// member list as it was.
bool _vmJsonObject::insertPrimitiveAt(int i, const StringBuffer &name, const StringBuffer &text, bool isString,
                                      LogBase &log)
{
    noteEdit();
    _vmJsonMember *m = _vmJsonMember::newPrimitiveMember(m_doc, name, text, isString, log);
    if (!m)
        return false;
    if (!insertMember(i, m, nullptr)) {
        // insertMember did not take the member, so it is freed here with its value.
        deleteTree(m);
        return false;
    }
    return true;
}

bool _vmJsonObject::insertArrayAt(int i, const StringBuffer &name)
{
    noteEdit();
    _vmJsonMember *m = _vmJsonMember::newArrayMember(m_doc, name);
    if (!m)
        return false;
    if (!insertMember(i, m, nullptr)) {
        deleteTree(m);
        return false;
    }
    return true;
}

bool _vmJsonObject::insertObjectAt(int i, const StringBuffer &name, LogBase &log)
{
    noteEdit();
    // Runs before the member is made, so the object has a member list even when a later step
    // fails.
    if (!checkCreateMembersArray()) {
        log.LogError("Failed to create members array.");
        return false;
    }
    _vmJsonMember *m = _vmJsonMember::newObjectMember(m_doc, name, log);
    if (!m) {
        log.LogError("newObjectMember failed.");
        return false;
    }
    if (!insertMember(i, m, &log)) {
        log.LogError("insertMember failed.");
        deleteTree(m);
        return false;
    }
    return true;
}

// Returns true even when there is no list or i is out of range. The name index is dropped only
// when an entry will really go.
bool _vmJsonObject::removeMemberAt(int i)
{
    expand();
    noteEdit();
    if (!m_flag)
        return true;
    if (i >= 0 && (uint32_t)i < m_members.count)
        dropNameIndex();
    // The entry leaves the list before its tree is freed, so the list does not keep a pointer to a
    // deleted node.
    _vmJsonBase *m = m_members.removeAt(i);
    deleteTree(m);
    return true;
}

bool _vmJsonObject::moveMember(int from, int to)
{
    expand();
    noteEdit();
    if (!m_flag)
        return false;
    // The index holds positions, which the move changes. It is dropped before the outcome is
    // known, so a refused move costs the index too.
    dropNameIndex();
    return m_members.move(from, to);
}

bool _vmJsonObject::swap(int i, int j)
{
    expand();
    noteEdit();
    if (!m_flag)
        return false;
    dropNameIndex();
    return m_members.swap(i, j);
}

void _vmJsonObject::logMembers(LogBase &log) const
{
    expand();
    LogContextExitor ctx(log, "logMembers");
    if (!m_flag) {
        log.LogInfo("No members.");
        return;
    }
    StringBuffer name;
    for (uint32_t i = 0; i < m_members.count; i++) {
        const _vmJsonMember *m = static_cast<const _vmJsonMember *>(m_members.items[i]);
        if (!m)
            continue;
        name.clear();
        m->getNameUtf8(name, log);
        log.LogData("name", name.getString());
    }
}

namespace {

// One container still to be searched by findObjectWithMember.
struct SearchStack {
    // The array belongs to the stack, but the nodes in it do not: the destructor frees only the
    // array.
    _vmJsonBase **items = nullptr;
    uint32_t count = 0;
    uint32_t cap = 0;
    ~SearchStack() { free(items); }
    bool push(_vmJsonBase *n)
    {
        if (count == cap) {
            // Capacity goes 32, 64, 128 and so on. Doubling 2^31 wraps to 0, which fails the nc >
            // cap test and ends in a false return instead of a shrunken array.
            uint32_t nc = cap ? cap * 2 : 32;
            void *p = nc > cap ? realloc(items, (size_t)nc * sizeof(_vmJsonBase *)) : nullptr;
            // After a failed realloc the old block is still in items, and the destructor frees it.
            if (!p)
                return false;
            items = static_cast<_vmJsonBase **>(p);
            cap = nc;
        }
        items[count++] = n;
        return true;
    }
};

// Depth-first, document order: the first object (from `start`) one of whose own members has
// the encoded name. `start` is an object or an array value.
_vmJsonObject *findWithMember(_vmJsonBase *start, const StringBuffer &name)
{
    SearchStack st;
    // Running out of memory gives null, which callers cannot tell from a name that was not found.
    if (!st.push(start))
        return nullptr;
    while (st.count) {
        _vmJsonBase *n = st.items[--st.count];
        if (n->nodeType() == _vmJsonBase::kObject) {
            _vmJsonObject *o = static_cast<_vmJsonObject *>(n);
            // An object is tested when popped, before its descendants. Searching
            // {"a":{"x":1},"b":{"x":2}} for x, the root fails, b and then a are pushed, and a is
            // popped and returned. getIndexOf also expands the object, so a search builds the
            // deferred objects it visits.
            if (o->getIndexOf(name) >= 0)
                return o;
            // Children are pushed in reverse so that they pop in document order.
            for (int i = o->getNumMembers() - 1; i >= 0; i--) {
                _vmJsonValue *v = o->getValueAt(i);
                if (!v || !v->isValidValue())
                    continue;
                if (v->isObject() && v->getObject()) {
                    if (!st.push(v->getObject()))
                        return nullptr;
                } else if (v->isArray()) {
                    if (!st.push(v))
                        return nullptr;
                }
            }
        } else if (n->nodeType() == _vmJsonBase::kValue) {
            _vmJsonValue *v = static_cast<_vmJsonValue *>(n);
            const _vmJsonNodeList *l = v->getElements();
            if (!l)
                continue;
            for (int i = (int)l->count - 1; i >= 0; i--) {
                _vmJsonBase *e = l->items[i];
                if (!e)
                    continue;
                // Objects stand in an element list directly, without the value node a member's
                // object has. Nested arrays are value nodes, and primitives are left out because
                // they cannot hold members.
                if (e->nodeType() == _vmJsonBase::kObject ||
                    (e->nodeType() == _vmJsonBase::kValue && static_cast<_vmJsonValue *>(e)->isArray())) {
                    if (!st.push(e))
                        return nullptr;
                }
            }
        }
    }
    return nullptr;
}

} // namespace

// The search starts with this object, so the handle may be for the object itself.
_vmWeakPtr *_vmJsonObject::findObjectWithMember(const StringBuffer &name)
{
    _vmJsonObject *o = findWithMember(this, name);
    return o ? o->getWeakPtr() : nullptr;
}

_vmWeakPtr *_vmJsonValue::findObjectWithMember(const StringBuffer &name)
{
    // Only an array value is searched; a value holding an object gives null here.
    if (!isValidValue() || m_form != kArray)
        return nullptr;
    _vmJsonObject *o = findWithMember(this, name);
    return o ? o->getWeakPtr() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Member

_vmJsonMember *_vmJsonMember::createNewObject(_vmJsonDoc *doc) { return new _vmJsonMember(doc); }

_vmJsonMember::~_vmJsonMember()
{
    deleteChildren();
    freeName();
}

// Only the heap form owns a block. Afterwards the member has an empty inline name, so calling this
// again does no harm.
void _vmJsonMember::freeName()
{
    if (m_form == kNameHeap)
        free(m_name.heap);
    memset(&m_name, 0, sizeof(m_name));
    m_form = kNameInline;
}

bool _vmJsonMember::setNameUtf8_p(const char *name, unsigned n)
{
    noteEdit();
    if (!name)
        n = 0;
    // A short name containing a zero byte goes to the heap form, which stores the length beside
    // the bytes. Four bytes with a zero among them take a block of 4 + 4 + 1 = 9: length, bytes
    // and a closing zero.
    if (n <= kInlineName && (n == 0 || !memchr(name, 0, n))) {
        freeName();
        if (n)
            memcpy(m_name.inl, name, n);
        return true;
    }
    uint32_t len = n;
    char *p = static_cast<char *>(malloc(sizeof(len) + (size_t)n + 1));
    if (!p)
        return false;
    memcpy(p, &len, sizeof(len));
    memcpy(p + sizeof(len), name, n);
    p[sizeof(len) + n] = 0;
    // The old name is released only once the new block is filled, so a failed malloc leaves the
    // former name in place.
    freeName();
    m_name.heap = p;
    m_form = kNameHeap;
    return true;
}

// The bytes are stored as given, while getNameUtf8 decodes escapes on reading. A name with a
// backslash or quote therefore has to arrive already escaped.
bool _vmJsonMember::setNameUtf8(const StringBuffer &name) { return setNameUtf8_p(name.getString(), name.getSize()); }

bool _vmJsonMember::getNameUtf8(StringBuffer &out, LogBase &log) const
{
    (void)log;
    const char *p;
    unsigned n;
    if (!getNameRaw(p, n))
        return false;
    return _vmJsonText::decode(p, n, out);
}

bool _vmJsonMember::nameEquals(const char *name, unsigned n) const
{
    const char *p;
    unsigned len;
    if (!getNameRaw(p, len))
        return false;
    // Encoded bytes are compared, and memcmp is not called for two empty names, whose pointers may
    // be null.
    return len == n && (n == 0 || memcmp(p, name, n) == 0);
}

bool _vmJsonMember::nameEquals(const StringBuffer &name) const { return nameEquals(name.getString(), name.getSize()); }

bool _vmJsonMember::getValueUtf8(StringBuffer &out) const { return m_value ? m_value->getValueUtf8(out) : false; }

// The member takes ownership of v and deletes the value it held.
void _vmJsonMember::setValue(_vmJsonValue *v)
{
    noteEdit();
    // Without this test, setting the same value again would delete it and then keep the dangling
    // pointer.
    if (m_value == v)
        return;
    deleteTree(m_value);
    m_value = v;
}

// Returns a member not yet attached to any object, which the caller must insert or delete. On
// failure everything made so far is freed and null is returned.
_vmJsonMember *_vmJsonMember::newPrimitiveMember(_vmJsonDoc *doc, const StringBuffer &name, const StringBuffer &text,
                                                 bool isString, LogBase &log)
{
    _vmJsonMember *m = createNewObject(doc);
    if (!m)
        return nullptr;
    _vmJsonValue *v = nullptr;
    if (!m->setNameUtf8(name) || !(v = _vmJsonValue::createNewObject(doc, isString))) {
        deleteTree(m);
        return nullptr;
    }
    // Attached before its text is set, so that deleting m on failure frees the value too.
    m->m_value = v;
    if (!v->setValueUtf8(text, isString, log)) {
        deleteTree(m);
        return nullptr;
    }
    return m;
}

_vmJsonMember *_vmJsonMember::newArrayMember(_vmJsonDoc *doc, const StringBuffer &name)
{
    _vmJsonMember *m = createNewObject(doc);
    if (!m)
        return nullptr;
    _vmJsonValue *v = nullptr;
    if (!m->setNameUtf8(name) || !(v = _vmJsonValue::createNewObject(doc, false))) {
        deleteTree(m);
        return nullptr;
    }
    m->m_value = v;
    v->setToEmptyArray();
    return m;
}

// The number in each message names the step that failed: 1 the name, 2 the value node, 3 the
// object inside it.
_vmJsonMember *_vmJsonMember::newObjectMember(_vmJsonDoc *doc, const StringBuffer &name, LogBase &log)
{
    _vmJsonMember *m = createNewObject(doc);
    if (!m)
        return nullptr;
    if (!m->setNameUtf8(name)) {
        log.LogError("newObjectMember failure (1)");
        deleteTree(m);
        return nullptr;
    }
    _vmJsonValue *v = _vmJsonValue::createNewObject(doc, false);
    if (!v) {
        log.LogError("newObjectMember failure (2)");
        deleteTree(m);
        return nullptr;
    }
    m->m_value = v;
    if (!v->setToObject(nullptr)) {
        log.LogError("newObjectMember failure (3)");
        deleteTree(m);
        return nullptr;
    }
    return m;
}

} // namespace velmora
