// ClsJsonObject: members by position, adding and appending members, and the structure
// operations (delete, rename, move, swap).
#include "json/ClsJsonObject.h"

#include "foundation/ExtPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "json/ClsJsonArray.h"
#include "json/JsonAppText.h"
#include "json/JsonDoc.h"

namespace velmora {

namespace {

// Holds the node of a JSON object locked for a scope.
class JsonObjectNodeLock {
public:
    // lockJsonObject may give null, so users must test node() before they use it. Keep the guard a
    // plain local and do not copy it, since each copy would unlock once more.
    explicit JsonObjectNodeLock(_clsJsonMixin &m) : m_mixin(m), m_node(m.lockJsonObject()) {}
    ~JsonObjectNodeLock()
    {
        // Unlocks only when the constructor got a node, so a failed lock is never followed by an
        // unmatched unlock.
        if (m_node)
            m_mixin.unlockJsonObject();
    }
    _vmJsonObject *node() const { return m_node; }

private:
    _clsJsonMixin &m_mixin;
    _vmJsonObject *m_node;
};

// The writers test this result before they insert or set anything, so text that cannot be escaped
// leaves the members as they were.
bool escapedOf(XString &s, StringBuffer &out)
{
    out.clear();
    return _vmJsonAppText::escape(s.getUtf8Sb(), out);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Readers by position

bool ClsJsonObject::sbAt(int i, StringBuffer &out)
{
    // Locals are destroyed in reverse order, so the node is unlocked before the critical section
    // is left. Keep the two guards in this order wherever both are taken.
    CritSecExitor cs(this);
    JsonObjectNodeLock nl(*this);
    return nl.node() ? nl.node()->getStringAt(i, out) : false;
}

// The name is read into a local buffer and copied to out only on success. Because out is cleared
// first, a failed call leaves it empty rather than holding an earlier name.
bool ClsJsonObject::NameAt(int i, XString &out)
{
    _vmJsonApiFrame frame(*this, "NameAt");
    out.clear();
    JsonObjectNodeLock nl(*this);
    if (!nl.node())
        return false;
    StringBuffer sb;
    return nl.node()->getNameAt(i, sb, m_log) && out.appendSbUtf8(sb);
}

bool ClsJsonObject::StringAt(int i, XString &out)
{
    _vmJsonApiFrame frame(*this, "StringAt");
    out.clear();
    StringBuffer sb;
    return sbAt(i, sb) && out.appendSbUtf8(sb);
}

// Gives 0 both for a member that holds 0 and for any failure, so a caller that must tell them
// apart has to check the member another way, for example with TypeAt.
int ClsJsonObject::IntAt(int i)
{
    _vmJsonApiFrame frame(*this, "IntAt");
    JsonObjectNodeLock nl(*this);
    int v = 0;
    return nl.node() && nl.node()->getIntAt(i, v) ? v : 0;
}

// Works on the member's text, ignoring case, and makes no type check of its own: text reading TRUE
// gives true, while 1 or a failed read gives false.
bool ClsJsonObject::BoolAt(int i)
{
    _vmJsonApiFrame frame(*this, "BoolAt");
    StringBuffer sb;
    return sbAt(i, sb) && sb.equalsIgnoreCase("true");
}

// The same kind of text test as BoolAt. A false result covers both a member with other text and
// one that could not be read.
bool ClsJsonObject::IsNullAt(int i)
{
    _vmJsonApiFrame frame(*this, "IsNullAt");
    StringBuffer sb;
    return sbAt(i, sb) && sb.equalsIgnoreCase("null");
}

int ClsJsonObject::TypeAt(int i)
{
    _vmJsonApiFrame frame(*this, "TypeAt");
    JsonObjectNodeLock nl(*this);
    return nl.node() ? nl.node()->getTypeAt(i, m_log) : 0;
}

// Works in two steps: it fetches the object's weak pointer cell under the node lock, then builds
// the wrapper from that cell with newObjectOn.
ClsJsonObject *ClsJsonObject::objectAt(int i)
{
    CritSecExitor cs(this);
    _vmWeakPtr *cell = nullptr;
    {
        // This inner scope ends the node lock before newObjectOn runs, while the critical section
        // stays held until the return. If the lock fails, cell is still null and is passed on as
        // such.
        JsonObjectNodeLock nl(*this);
        if (nl.node())
            cell = nl.node()->getObjectAt(i);
    }
    return newObjectOn(cell);
}

ClsJsonArray *ClsJsonObject::arrayAt(int i)
{
    CritSecExitor cs(this);
    _vmWeakPtr *cell = nullptr;
    {
        JsonObjectNodeLock nl(*this);
        if (nl.node())
            cell = nl.node()->getArrayAt(i);
    }
    return newArrayOn(cell);
}

ClsJsonObject *ClsJsonObject::ObjectAt(int i)
{
    _vmJsonApiFrame frame(*this, "ObjectAt");
    return objectAt(i);
}

ClsJsonArray *ClsJsonObject::ArrayAt(int i)
{
    _vmJsonApiFrame frame(*this, "ArrayAt");
    return arrayAt(i);
}

// Names are looked up in their escaped form, so the plain name is escaped first. A result of -1
// covers a name that cannot be escaped and a node that cannot be locked.
int ClsJsonObject::indexOfName(const StringBuffer &name, LogBase &log)
{
    (void)log;
    CritSecExitor cs(this);
    StringBuffer esc;
    if (!_vmJsonAppText::escape(name, esc))
        return -1;
    JsonObjectNodeLock nl(*this);
    return nl.node() ? nl.node()->getIndexOf(esc) : -1;
}

int ClsJsonObject::IndexOf(XString &name)
{
    _vmJsonApiFrame frame(*this, "IndexOf");
    return indexOfName(name.getUtf8Sb(), m_log);
}

// ---------------------------------------------------------------------------------------
// Writers by position

bool ClsJsonObject::setAtStored(int i, const StringBuffer &stored, bool isString, LogBase &log)
{
    // All the Set...At methods end here. The text must already be in stored form: escaped for a
    // string, or a bare literal or number with isString false. It changes an existing member and
    // adds none, so a position without a value gives false.
    CritSecExitor cs(this);
    if (!checkInitNewDoc())
        return false;
    JsonObjectNodeLock nl(*this);
    if (!nl.node())
        return false;
    _vmJsonValue *v = nl.node()->getValueAt(i);
    return v ? v->setValueUtf8(stored, isString, log) : false;
}

// Passes text on without escaping it, unlike SetStringAt, so the caller must supply it in stored
// form.
bool ClsJsonObject::setAt(int i, const StringBuffer &text, bool isString, LogBase &log)
{
    return setAtStored(i, text, isString, log);
}

bool ClsJsonObject::SetStringAt(int i, XString &s)
{
    _vmJsonApiFrame frame(*this, "SetStringAt");
    StringBuffer esc;
    return escapedOf(s, esc) && setAtStored(i, esc, true, m_log);
}

// checkNumber fills num, and that buffer is stored rather than the caller's text. A rejected
// number ends the && chain before the member is touched.
bool ClsJsonObject::SetNumberAt(int i, XString &n)
{
    _vmJsonApiFrame frame(*this, "SetNumberAt");
    StringBuffer num;
    return _vmJsonAppText::checkNumber(n.getUtf8(), num, m_log) && setAtStored(i, num, false, m_log);
}

// The integer is written as decimal text with isString false, so 42 is stored as a number and not
// as the string "42".
bool ClsJsonObject::SetIntAt(int i, int v)
{
    _vmJsonApiFrame frame(*this, "SetIntAt");
    StringBuffer t;
    t.append(v);
    return setAtStored(i, t, false, m_log);
}

bool ClsJsonObject::SetBoolAt(int i, bool v)
{
    _vmJsonApiFrame frame(*this, "SetBoolAt");
    StringBuffer t(v ? "true" : "false");
    return setAtStored(i, t, false, m_log);
}

bool ClsJsonObject::SetNullAt(int i)
{
    _vmJsonApiFrame frame(*this, "SetNullAt");
    StringBuffer t("null");
    return setAtStored(i, t, false, m_log);
}

// ---------------------------------------------------------------------------------------
// Adding members

bool ClsJsonObject::insertStored(int i, const StringBuffer &escName, const StringBuffer &stored, bool isString,
                                 LogBase &log)
{
    // Common end of the primitive Add...At and Append... methods. Both the name and the value must
    // arrive in stored form, because nothing is escaped here. The document check comes before the
    // node lock, and a failure of either inserts nothing.
    CritSecExitor cs(this);
    if (!checkInitNewDoc())
        return false;
    JsonObjectNodeLock nl(*this);
    if (!nl.node())
        return false;
    return nl.node()->insertPrimitiveAt(i, escName, stored, isString, log);
}

// Escapes the name but not the text: the caller must already have escaped a string value.
bool ClsJsonObject::insertAt(int i, const StringBuffer &name, const StringBuffer &text, bool isString, LogBase &log)
{
    StringBuffer esc;
    return _vmJsonAppText::escape(name, esc) && insertStored(i, esc, text, isString, log);
}

bool ClsJsonObject::AddStringAt(int i, XString &name, XString &s)
{
    _vmJsonApiFrame frame(*this, "AddStringAt");
    StringBuffer escName, esc;
    return escapedOf(name, escName) && escapedOf(s, esc) && insertStored(i, escName, esc, true, m_log);
}

// The number is checked before the name is escaped, and both come before the insert, so a bad
// number or name adds no member.
bool ClsJsonObject::AddNumberAt(int i, XString &name, XString &n)
{
    _vmJsonApiFrame frame(*this, "AddNumberAt");
    StringBuffer escName, num;
    return _vmJsonAppText::checkNumber(n.getUtf8(), num, m_log) && escapedOf(name, escName) &&
           insertStored(i, escName, num, false, m_log);
}

bool ClsJsonObject::AddIntAt(int i, XString &name, int v)
{
    _vmJsonApiFrame frame(*this, "AddIntAt");
    StringBuffer escName, t;
    t.append(v);
    return escapedOf(name, escName) && insertStored(i, escName, t, false, m_log);
}

bool ClsJsonObject::AddBoolAt(int i, XString &name, bool v)
{
    _vmJsonApiFrame frame(*this, "AddBoolAt");
    StringBuffer escName, t(v ? "true" : "false");
    return escapedOf(name, escName) && insertStored(i, escName, t, false, m_log);
}

bool ClsJsonObject::AddNullAt(int i, XString &name)
{
    _vmJsonApiFrame frame(*this, "AddNullAt");
    StringBuffer escName, t("null");
    return escapedOf(name, escName) && insertStored(i, escName, t, false, m_log);
}

// Inserts the object under the escaped name and returns only success. appendObject builds on this
// when the caller also needs a wrapper for the new object.
bool ClsJsonObject::addObjectAt(int i, XString &name, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkInitNewDoc())
        return false;
    StringBuffer escName;
    if (!escapedOf(name, escName))
        return false;
    JsonObjectNodeLock nl(*this);
    if (!nl.node()) {
        log.LogError("Failed to lock JSON object.");
        return false;
    }
    return nl.node()->insertObjectAt(i, escName, log);
}

bool ClsJsonObject::addArrayAt(int i, XString &name, LogBase &log)
{
    CritSecExitor cs(this);
    if (!checkInitNewDoc())
        return false;
    StringBuffer escName;
    if (!escapedOf(name, escName))
        return false;
    JsonObjectNodeLock nl(*this);
    if (!nl.node()) {
        log.LogError("Failed to lock JSON object.");
        return false;
    }
    return nl.node()->insertArrayAt(i, escName);
}

bool ClsJsonObject::AddObjectAt(int i, XString &name)
{
    _vmJsonApiFrame frame(*this, "AddObjectAt");
    return addObjectAt(i, name, m_log);
}

bool ClsJsonObject::AddArrayAt(int i, XString &name)
{
    _vmJsonApiFrame frame(*this, "AddArrayAt");
    return addArrayAt(i, name, m_log);
}

// Position -1 stands for the end of the member list, here and in the other Append... methods,
// which otherwise follow their Add...At counterparts.
bool ClsJsonObject::AppendString(XString &name, XString &s)
{
    _vmJsonApiFrame frame(*this, "AppendString");
    StringBuffer escName, esc;
    return escapedOf(name, escName) && escapedOf(s, esc) && insertStored(-1, escName, esc, true, m_log);
}

bool ClsJsonObject::AppendInt(XString &name, int v)
{
    _vmJsonApiFrame frame(*this, "AppendInt");
    StringBuffer escName, t;
    t.append(v);
    return escapedOf(name, escName) && insertStored(-1, escName, t, false, m_log);
}

bool ClsJsonObject::AppendBool(XString &name, bool v)
{
    _vmJsonApiFrame frame(*this, "AppendBool");
    StringBuffer escName, t(v ? "true" : "false");
    return escapedOf(name, escName) && insertStored(-1, escName, t, false, m_log);
}

// Adds the object, then looks it up again to wrap it. The critical section is held over both steps
// and entered again inside addObjectAt, so it has to be re-entrant.
ClsJsonObject *ClsJsonObject::appendObject(XString &name, LogBase &log)
{
    CritSecExitor cs(this);
    if (!addObjectAt(-1, name, log))
        return nullptr;
    _vmWeakPtr *cell = nullptr;
    {
        JsonObjectNodeLock nl(*this);
        // Index -1 must mean the last member here, just as it means the end on insert. That is how
        // the member added above is found without knowing its position.
        if (nl.node())
            cell = nl.node()->getObjectAt(-1);
    }
    return newObjectOn(cell);
}

// Follows the same steps as appendObject. The caller receives a reference that it must release, as
// AppendStringArray does with decRefCount.
ClsJsonArray *ClsJsonObject::appendArray(XString &name, LogBase &log)
{
    CritSecExitor cs(this);
    if (!addArrayAt(-1, name, log))
        return nullptr;
    _vmWeakPtr *cell = nullptr;
    {
        JsonObjectNodeLock nl(*this);
        if (nl.node())
            cell = nl.node()->getArrayAt(-1);
    }
    return newArrayOn(cell);
}

ClsJsonObject *ClsJsonObject::AppendObject(XString &name)
{
    _vmJsonApiFrame frame(*this, "AppendObject");
    return appendObject(name, m_log);
}

ClsJsonArray *ClsJsonObject::AppendArray(XString &name)
{
    _vmJsonApiFrame frame(*this, "AppendArray");
    return appendArray(name, m_log);
}

// Creates the array member first and then fills it. Returns true once the array exists, whatever
// happens to single strings.
bool ClsJsonObject::AppendStringArray(XString &name, ExtPtrArraySb &strings)
{
    _vmJsonApiFrame frame(*this, "AppendStringArray");
    ClsJsonArray *a = appendArray(name, m_log);
    if (!a)
        return false;
    {
        CritSecExitor acs(a);
        int n = strings.getSize();
        StringBuffer esc;
        for (int k = 0; k < n; k++) {
            StringBuffer *s = strings.sbAt(k);
            esc.clear();
            // A null entry skips the escape and is added as an empty string, while one that cannot
            // be escaped is left out. With "a", null and "c" the array gets three elements, the
            // middle one empty.
            if (s && !_vmJsonAppText::escape(*s, esc))
                continue;
            a->addAt(-1, esc, true, m_log);
        }
    }
    // Gives up the reference that appendArray returned. The array itself was inserted as a member
    // before the wrapper was made.
    a->decRefCount();
    return true;
}

// Internal appenders: UTF-8 arguments, run through the API methods.
bool ClsJsonObject::appendString(const char *name, const char *s)
{
    // A null name or value is turned into an empty string before the API method sees it, and the
    // other internal appenders do the same.
    XString n, v;
    n.setFromUtf8(name ? name : "");
    v.setFromUtf8(s ? s : "");
    return AppendString(n, v);
}

bool ClsJsonObject::appendInt(const char *name, int v)
{
    XString n;
    n.setFromUtf8(name ? name : "");
    return AppendInt(n, v);
}

bool ClsJsonObject::appendBool(const char *name, bool v)
{
    XString n;
    n.setFromUtf8(name ? name : "");
    return AppendBool(n, v);
}

// There is no AppendNumber to call, so this goes through AddNumberAt with -1, which also applies
// its number check.
bool ClsJsonObject::appendNumber(const char *name, const char *num)
{
    XString n, v;
    n.setFromUtf8(name ? name : "");
    v.setFromUtf8(num ? num : "");
    return AddNumberAt(-1, n, v);
}

bool ClsJsonObject::appendNull(const char *name)
{
    XString n;
    n.setFromUtf8(name ? name : "");
    return AddNullAt(-1, n);
}

ClsJsonObject *ClsJsonObject::appendObject(const char *name)
{
    XString n;
    n.setFromUtf8(name ? name : "");
    return AppendObject(n);
}

ClsJsonArray *ClsJsonObject::appendArray(const char *name)
{
    XString n;
    n.setFromUtf8(name ? name : "");
    return AppendArray(n);
}

// ---------------------------------------------------------------------------------------
// Structure

bool ClsJsonObject::removeAt(int i)
{
    CritSecExitor cs(this);
    JsonObjectNodeLock nl(*this);
    return nl.node() ? nl.node()->removeMemberAt(i) : false;
}

bool ClsJsonObject::DeleteAt(int i)
{
    _vmJsonApiFrame frame(*this, "DeleteAt");
    return removeAt(i);
}

// The lookup and the removal share one node lock, so the index stays valid between them. One
// member is removed per call, so a second member with the same name would remain.
bool ClsJsonObject::Delete(XString &name)
{
    _vmJsonApiFrame frame(*this, "Delete");
    StringBuffer esc;
    if (!escapedOf(name, esc))
        return false;
    JsonObjectNodeLock nl(*this);
    if (!nl.node())
        return false;
    int idx = nl.node()->getIndexOf(esc);
    return idx >= 0 && nl.node()->removeMemberAt(idx);
}

// Replaces the name only; the value and the position of the member are not touched.
bool ClsJsonObject::renameAt(int i, const StringBuffer &name)
{
    CritSecExitor cs(this);
    StringBuffer esc;
    if (!_vmJsonAppText::escape(name, esc))
        return false;
    JsonObjectNodeLock nl(*this);
    if (!nl.node())
        return false;
    _vmJsonMember *m = nl.node()->getMemberAt(i);
    if (!m)
        return false;
    bool ok = m->setNameUtf8(esc);
    // Lookups by name must not go on using an index that was built with the old name. It is
    // dropped whether or not setNameUtf8 succeeded.
    nl.node()->dropNameIndex();
    return ok;
}

bool ClsJsonObject::RenameAt(int i, XString &name)
{
    _vmJsonApiFrame frame(*this, "RenameAt");
    return renameAt(i, name.getUtf8Sb());
}

bool ClsJsonObject::Rename(XString &oldName, XString &newName)
{
    _vmJsonApiFrame frame(*this, "Rename");
    StringBuffer esc;
    if (!escapedOf(oldName, esc))
        return false;
    int idx;
    {
        // The scope releases the node before renameAt, which takes the node lock itself. Only the
        // index found is carried over.
        JsonObjectNodeLock nl(*this);
        if (!nl.node())
            return false;
        idx = nl.node()->getIndexOf(esc);
    }
    return idx >= 0 && renameAt(idx, newName.getUtf8Sb());
}

bool ClsJsonObject::moveJsonMember(int from, int to)
{
    CritSecExitor cs(this);
    JsonObjectNodeLock nl(*this);
    if (!nl.node())
        return false;
    int n = nl.node()->getNumMembers();
    // With three members, from may be 0 to 2 and to may be at most 2. A negative to is let
    // through, and moveMember decides what it means.
    if (from < 0 || from >= n || to >= n)
        return false;
    return nl.node()->moveMember(from, to);
}

bool ClsJsonObject::MoveMember(int from, int to)
{
    _vmJsonApiFrame frame(*this, "MoveMember");
    return moveJsonMember(from, to);
}

// Hands both positions to the node unchecked, unlike moveJsonMember, so the range test is left to
// swap.
bool ClsJsonObject::Swap(int i, int j)
{
    _vmJsonApiFrame frame(*this, "Swap");
    JsonObjectNodeLock nl(*this);
    return nl.node() ? nl.node()->swap(i, j) : false;
}

} // namespace velmora
