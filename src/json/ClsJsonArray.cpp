// ClsJsonArray: the JSON array object.
#include "json/ClsJsonArray.h"

#include <new>
#include <string.h>

#include "foundation/RefCountedObject.h"
#include "json/JsonAppText.h"
#include "json/JsonDoc.h"
#include "json/JsonEmitter.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

// Holds the array value of an array object locked for a scope.
class JsonArrayNodeLock {
public:
    // lockJsonValue answers null when the object refers to nothing, when its node has left the
    // document, or when the node is not an array value. Users of this guard must therefore test
    // node() before each use.
    explicit JsonArrayNodeLock(_clsJsonMixin &m) : m_mixin(m), m_node(m.lockJsonValue()) {}
    ~JsonArrayNodeLock()
    {
        // A failed lockJsonValue has already released whatever it took, so unlocking here without
        // a node would give back a lock that was never held.
        if (m_node)
            m_mixin.unlockJsonValue();
    }
    _vmJsonValue *node() const { return m_node; }

private:
    _clsJsonMixin &m_mixin;
    _vmJsonValue *m_node;
};

// Writes the JSON-encoded form of s to out. addAt and setAt store their text as given, so a raw
// string must pass through here first, or a quote inside it would end the stored string early.
bool escapedText(XString &s, StringBuffer &out)
{
    out.clear();
    return _vmJsonAppText::escape(s.getUtf8Sb(), out);
}

} // namespace

ClsJsonArray *ClsJsonArray::createNewCls() { return new (std::nothrow) ClsJsonArray(); }

ClsJsonArray::ClsJsonArray() : m_emitCompact(true), m_emitCrlf(true) { m_kind = 1; }

ClsJsonArray::~ClsJsonArray()
{
    CritSecExitor cs(this);
    // The mixin's destructor calls clearJson once more. By then both references are null and that
    // call does nothing, but this one runs with the object's lock held.
    clearJson();
}

// ---------------------------------------------------------------------------------------
// Internal operations

bool ClsJsonArray::loadJsonArray(const StringBuffer &text, LogBase &log)
{
    // Load and LoadSb already hold this lock through their frame, so the load methods enter it a
    // second time; this works only with a re-entrant lock.
    CritSecExitor cs(this);
    return loadWrapped(text.getString(), text.getSize(), log);
}

bool ClsJsonArray::loadJsonArrayTaking(StringBuffer &text, LogBase &log)
{
    CritSecExitor cs(this);
    // The plain case, one array: its bytes move into a document as the one member of an
    // object, with no wrapped copy.
    DataBuffer db;
    // An empty text, or one whose bytes cannot be taken, goes to the wrapped load at the end.
    if (text.getSize() && db.takeString(text)) {
        ClsJsonObject *holder = ClsJsonObject::createNewCls();
        if (!holder)
            return false;
        bool exact = false;
        // A true result with exact still false means the text parsed but was not simply one array.
        // The holder is then dropped and the same bytes are loaded again in wrapped form, read
        // from db because text has given them up.
        if (!holder->loadJsonAs(db, "array", &exact, log)) {
            holder->decRefCount();
            return false;
        }
        if (exact)
            return takeFromHolder(holder, log);
        holder->decRefCount();
        return loadWrapped(reinterpret_cast<const char *>(db.getData2()), db.getSize(), log);
    }
    return loadWrapped(text.getString(), text.getSize(), log);
}

// Builds an object around the text and parses that: [1,2] becomes { "array": [1,2]}. This array
// keeps its former contents if any step up to the parse fails, since its references change only in
// takeFromHolder.
bool ClsJsonArray::loadWrapped(const char *text, unsigned n, LogBase &log)
{
    // This is only a hint in the log, and the load goes on. A text such as data.json, 9 bytes
    // without a "[", triggers it, and so does an empty text; the test of n keeps memchr from being
    // called with no bytes.
    if (n <= 199 && !(n && memchr(text, '[', n)))
        log.LogInfo("Attention: The contents of the JSON should be passed to this method, NOT the file path.");
    // The text is wrapped as the one member of an object; it is never taken as a file name.
    DataBuffer db;
    if (!db.append("{ \"array\": ", 11) || (n && !db.append(text, n)) || !db.append("}", 1)) {
        log.LogError("Out of memory.");
        return false;
    }
    ClsJsonObject *holder = ClsJsonObject::createNewCls();
    if (!holder)
        return false;
    if (!holder->loadJson(db, log)) {
        holder->decRefCount();
        return false;
    }
    return takeFromHolder(holder, log);
}

// This array takes the holder's array member (the holder is released).
bool ClsJsonArray::takeFromHolder(ClsJsonObject *holder, LogBase &log)
{
    // The wrapped member is the only one in the holder, hence index 0. Each path from here on
    // releases the holder, so the caller must not use it again.
    ClsJsonArray *arr = holder->arrayAt(0);
    if (!arr) {
        log.LogError("Unable to get array at index 0.");
        holder->decRefCount();
        return false;
    }
    // After the swap arr carries the old references of this array and gives them up when it is
    // released. Other objects standing on the old document keep it alive. The emit settings are
    // not part of the swap and stay as they were.
    swapInternals(*arr);
    arr->decRefCount();
    holder->decRefCount();
    return true;
}

void ClsJsonArray::checkCreateEmpty(LogBase &log)
{
    // An array that was removed from its document still has its references, so it gets no fresh
    // "[]" here; its element operations go on failing instead of writing into a new, unrelated
    // document.
    if (m_docRef || m_nodeRef)
        return;
    StringBuffer empty("[]");
    LogNull quiet;
    (void)log;
    // The result is not checked: if the load fails the object still holds nothing, and the node
    // lock that callers take next answers null. The quiet log keeps this inner load out of the
    // caller's log.
    loadJsonArray(empty, quiet);
}

bool ClsJsonArray::sbAt(int i, StringBuffer &out)
{
    JsonArrayNodeLock nl(*this);
    return nl.node() ? nl.node()->getStringAtArrayIndex(i, out) : false;
}

int ClsJsonArray::typeAt(int i)
{
    CritSecExitor cs(this);
    JsonArrayNodeLock nl(*this);
    return nl.node() ? nl.node()->getTypeAt(i) : -1;
}

// Makes a new object that refers to element i in the same document, not a copy. The caller owns
// the reference to it; null when there is no such object or memory runs out.
ClsJsonObject *ClsJsonArray::objectAt(int i)
{
    // The cell comes with a reference of its own, which keeps it valid after the node lock ends.
    // It must be either released, as on the failed create below, or handed to adoptShared, which
    // stores it without counting it again.
    _vmWeakPtr *cell = nullptr;
    {
        JsonArrayNodeLock nl(*this);
        if (nl.node())
            cell = nl.node()->getObjectAtArrayIndex(i);
    }
    if (!cell)
        return nullptr;
    ClsJsonObject *o = ClsJsonObject::createNewCls();
    if (!o) {
        cell->decRefCount();
        return nullptr;
    }
    // This also adds a reference to the document's cell, so the document lives on for the new
    // object even if this array is released first.
    o->adoptShared(*this, cell);
    return o;
}

// Works as objectAt does, for an array element. The new array starts with the default emit
// settings, not with those of this one.
ClsJsonArray *ClsJsonArray::arrayAt(int i)
{
    _vmWeakPtr *cell = nullptr;
    {
        JsonArrayNodeLock nl(*this);
        if (nl.node())
            cell = nl.node()->getArrayAtArrayIndex(i);
    }
    if (!cell)
        return nullptr;
    ClsJsonArray *a = createNewCls();
    if (!a) {
        cell->decRefCount();
        return nullptr;
    }
    a->adoptShared(*this, cell);
    return a;
}

bool ClsJsonArray::addAt(int i, const StringBuffer &text, bool isString, LogBase &log)
{
    // Must come before the node lock: on an object that holds nothing the lock would find no node
    // and the first write would fail. The load also swaps the references that the guard needs
    // unchanged until it unlocks.
    checkCreateEmpty(log);
    JsonArrayNodeLock nl(*this);
    return nl.node() ? nl.node()->addAtArrayIndex(i, text, isString, log) : false;
}

bool ClsJsonArray::setAt(int i, const StringBuffer &text, bool isString, LogBase &log)
{
    checkCreateEmpty(log);
    JsonArrayNodeLock nl(*this);
    return nl.node() ? nl.node()->setAtArrayIndex(i, text, isString, log) : false;
}

bool ClsJsonArray::addObjectAt(int i, LogBase &log)
{
    checkCreateEmpty(log);
    JsonArrayNodeLock nl(*this);
    return nl.node() ? nl.node()->addObjectAtArrayIndex(i) : false;
}

bool ClsJsonArray::addArrayAt(int i, LogBase &log)
{
    checkCreateEmpty(log);
    JsonArrayNodeLock nl(*this);
    if (!nl.node()) {
        m_log.LogError("Cannot lock JSON value.");
        return false;
    }
    return nl.node()->addArrayAtArrayIndex(i, log);
}

bool ClsJsonArray::appendArrayItems2(ClsJsonArray &src, LogBase &log)
{
    // AppendArrayItems already holds both locks and enters them again here. When src is this same
    // array the pair lock enters it just once.
    _vmJsonPairLock both(*this, src);
    checkCreateEmpty(log);
    StringBuffer none;
    return _vmJsonCopier::runCopy(_vmJsonCopier::kElementsIntoArray, *this, *this, src, src, -1, none, log);
}

bool ClsJsonArray::emitTo(StringBuffer &out, LogBase &log)
{
    // Lets an array that was never loaded be emitted as an empty one instead of failing.
    checkCreateEmpty(log);
    JsonArrayNodeLock nl(*this);
    if (!nl.node())
        return false;
    _vmJsonEmitParams p;
    p.compact = m_emitCompact;
    p.crlf = m_emitCrlf;
    bool empty = false;
    return nl.node()->emitJsonValue(out, p, empty);
}

// ---------------------------------------------------------------------------------------
// API

int ClsJsonArray::get_Size()
{
    // Uses no API frame, so reading the size leaves the object's log as the last method wrote it.
    CritSecExitor cs(this);
    JsonArrayNodeLock nl(*this);
    return nl.node() ? nl.node()->getArraySize() : 0;
}

bool ClsJsonArray::Load(XString &text)
{
    _vmJsonApiFrame frame(*this, "Load");
    // The handle passes its own converted copy of the text, so its bytes may be taken.
    return loadJsonArrayTaking(text.getUtf8Sb_rw(), m_log);
}

bool ClsJsonArray::LoadSb(XString &sbText)
{
    _vmJsonApiFrame frame(*this, "LoadSb");
    // Goes through the copying load, because the text belongs to the caller and must stay as it
    // is; Load may consume its argument.
    return loadJsonArray(sbText.getUtf8Sb(), m_log);
}

bool ClsJsonArray::Emit(XString &out)
{
    _vmJsonApiFrame frame(*this, "Emit");
    out.clear();
    return emitTo(out.getUtf8Sb_rw(), m_log);
}

bool ClsJsonArray::EmitSb(XString &sbText)
{
    _vmJsonApiFrame frame(*this, "EmitSb");
    // The text is built apart and appended only when the whole emission succeeded, so a failure
    // leaves sbText untouched.
    StringBuffer sb;
    return emitTo(sb, m_log) && sbText.appendSbUtf8(sb);
}

bool ClsJsonArray::StringAt(int i, XString &out)
{
    _vmJsonApiFrame frame(*this, "StringAt");
    out.clear();
    StringBuffer sb;
    return sbAt(i, sb) && out.appendSbUtf8(sb);
}

int ClsJsonArray::IntAt(int i)
{
    _vmJsonApiFrame frame(*this, "IntAt");
    JsonArrayNodeLock nl(*this);
    // A failed read answers 0, just like a stored 0; TypeAt tells the two apart, with -1 for an
    // index without an element.
    int v = 0;
    return nl.node() && nl.node()->getIntAtArrayIndex(i, v) ? v : 0;
}

bool ClsJsonArray::BoolAt(int i)
{
    _vmJsonApiFrame frame(*this, "BoolAt");
    StringBuffer sb;
    // Compares the element's text, not its type, so a string element "TRUE" answers true as the
    // literal does.
    return sbAt(i, sb) && sb.equalsIgnoreCase("true");
}

bool ClsJsonArray::IsNullAt(int i)
{
    _vmJsonApiFrame frame(*this, "IsNullAt");
    StringBuffer sb;
    return sbAt(i, sb) && sb.equalsIgnoreCase("null");
}

int ClsJsonArray::TypeAt(int i)
{
    _vmJsonApiFrame frame(*this, "TypeAt");
    return typeAt(i);
}

bool ClsJsonArray::DateAt(int i, VelmoraSysTime &dt)
{
    _vmJsonApiFrame frame(*this, "DateAt");
    StringBuffer sb;
    return sbAt(i, sb) && dt.loadAnyFormat(true, sb);
}

bool ClsJsonArray::DtAt(int i, bool bLocal, VelmoraSysTime &dt)
{
    _vmJsonApiFrame frame(*this, "DtAt");
    StringBuffer sb;
    if (!sbAt(i, sb))
        return false;
    // Parsing into a local value leaves dt unchanged on failure. bLocal is used twice: to read the
    // text and to choose whether the result is given in local time or GMT.
    VelmoraSysTime t;
    if (!t.loadAnyFormat(bLocal, sb))
        return false;
    if (bLocal)
        t.toLocalSysTime();
    else
        t.toGmtSysTime();
    dt.copyFrom(t);
    return true;
}

ClsJsonObject *ClsJsonArray::ObjectAt(int i)
{
    _vmJsonApiFrame frame(*this, "ObjectAt");
    return objectAt(i);
}

ClsJsonArray *ClsJsonArray::ArrayAt(int i)
{
    _vmJsonApiFrame frame(*this, "ArrayAt");
    return arrayAt(i);
}

bool ClsJsonArray::AddStringAt(int i, XString &s)
{
    _vmJsonApiFrame frame(*this, "AddStringAt");
    StringBuffer esc;
    return escapedText(s, esc) && addAt(i, esc, true, m_log);
}

bool ClsJsonArray::AddNumberAt(int i, XString &n)
{
    _vmJsonApiFrame frame(*this, "AddNumberAt");
    StringBuffer num;
    // Only the text that checkNumber put in num is stored; if it refuses the input, the array is
    // not touched.
    return _vmJsonAppText::checkNumber(n.getUtf8(), num, m_log) && addAt(i, num, false, m_log);
}

bool ClsJsonArray::AddIntAt(int i, int v)
{
    _vmJsonApiFrame frame(*this, "AddIntAt");
    StringBuffer t;
    t.append(v);
    return addAt(i, t, false, m_log);
}

bool ClsJsonArray::AddBoolAt(int i, bool v)
{
    _vmJsonApiFrame frame(*this, "AddBoolAt");
    // Passed with isString false, so it is stored as the bare literal; with true it would become
    // the string "true".
    StringBuffer t(v ? "true" : "false");
    return addAt(i, t, false, m_log);
}

bool ClsJsonArray::AddNullAt(int i)
{
    _vmJsonApiFrame frame(*this, "AddNullAt");
    StringBuffer t("null");
    return addAt(i, t, false, m_log);
}

bool ClsJsonArray::AddObjectAt(int i)
{
    _vmJsonApiFrame frame(*this, "AddObjectAt");
    return addObjectAt(i, m_log);
}

bool ClsJsonArray::AddArrayAt(int i)
{
    _vmJsonApiFrame frame(*this, "AddArrayAt");
    return addArrayAt(i, m_log);
}

bool ClsJsonArray::AddObjectCopyAt(int i, ClsJsonObject &src)
{
    // The frame takes only this object's lock. If it came first, one thread copying A into B and
    // another copying B into A could each hold one lock and wait for the other.
    _vmJsonPairLock both(*this, src);  // both locks first, in the global order
    _vmJsonApiFrame frame(*this, "AddObjectCopyAt");
    // Tested before checkCreateEmpty, so a refused argument does not give an empty object a
    // document.
    if (!_vmJsonCopier::validArg(src, m_log))
        return false;
    checkCreateEmpty(m_log);
    StringBuffer none;
    return _vmJsonCopier::runCopy(_vmJsonCopier::kObjectElement, *this, *this, src, src, i, none, m_log);
}

bool ClsJsonArray::AppendArrayItems(ClsJsonArray &src)
{
    _vmJsonPairLock both(*this, src);  // both locks first, in the global order
    _vmJsonApiFrame frame(*this, "AppendArrayItems");
    if (!_vmJsonCopier::validArg(src, m_log))
        return false;
    return appendArrayItems2(src, m_log);
}

bool ClsJsonArray::SetStringAt(int i, XString &s)
{
    _vmJsonApiFrame frame(*this, "SetStringAt");
    StringBuffer esc;
    // Nothing is set when the encoding fails. As with the Add methods, setAt first gives an object
    // that holds nothing an empty array.
    return escapedText(s, esc) && setAt(i, esc, true, m_log);
}

bool ClsJsonArray::SetNumberAt(int i, XString &n)
{
    _vmJsonApiFrame frame(*this, "SetNumberAt");
    StringBuffer num;
    return _vmJsonAppText::checkNumber(n.getUtf8(), num, m_log) && setAt(i, num, false, m_log);
}

bool ClsJsonArray::SetIntAt(int i, int v)
{
    _vmJsonApiFrame frame(*this, "SetIntAt");
    StringBuffer t;
    t.append(v);
    return setAt(i, t, false, m_log);
}

bool ClsJsonArray::SetBoolAt(int i, bool v)
{
    _vmJsonApiFrame frame(*this, "SetBoolAt");
    StringBuffer t(v ? "true" : "false");
    return setAt(i, t, false, m_log);
}

bool ClsJsonArray::SetNullAt(int i)
{
    _vmJsonApiFrame frame(*this, "SetNullAt");
    StringBuffer t("null");
    return setAt(i, t, false, m_log);
}

bool ClsJsonArray::DeleteAt(int i)
{
    _vmJsonApiFrame frame(*this, "DeleteAt");
    // No empty array is created here: on an object that holds nothing there is nothing to delete,
    // and the answer is false.
    JsonArrayNodeLock nl(*this);
    return nl.node() ? nl.node()->delAtArrayIndex(i) : false;
}

bool ClsJsonArray::Swap(int i, int j)
{
    _vmJsonApiFrame frame(*this, "Swap");
    JsonArrayNodeLock nl(*this);
    if (!nl.node() || i < 0 || j < 0)
        return false;
    // Equal indexes succeed without being compared with the size, so Swap(9, 9) answers true for
    // an array of 3 elements.
    if (i == j)
        return true;
    return nl.node()->swapArrayElements(i, j);
}

void ClsJsonArray::Clear()
{
    _vmJsonApiFrame frame(*this, "Clear");
    JsonArrayNodeLock nl(*this);
    // Only the elements go. The array value stays in its document and this object still stands on
    // it, so later additions appear in the same place.
    if (nl.node())
        nl.node()->clearArray();
}

int ClsJsonArray::FindString(XString &pattern, bool caseSensitive)
{
    _vmJsonApiFrame frame(*this, "FindString");
    JsonArrayNodeLock nl(*this);
    if (!nl.node())
        return -1;
    const char *pat = pattern.getUtf8();
    // The size can be read once because the node lock is held for the whole search.
    int n = nl.node()->getArraySize();
    StringBuffer sb;
    for (int k = 0; k < n; k++) {
        // The element's text is appended to sb, so without this each element would be matched
        // together with the texts before it.
        sb.clear();
        if (nl.node()->getStringAtArrayIndex(k, sb) && sb.matches(pat, caseSensitive))
            return k;
    }
    return -1;
}

int ClsJsonArray::FindObject(XString &name, XString &pattern, bool caseSensitive)
{
    _vmJsonApiFrame frame(*this, "FindObject");
    JsonArrayNodeLock nl(*this);
    if (!nl.node())
        return -1;
    const char *nm = name.getUtf8();
    const char *pat = pattern.getUtf8();
    int n = nl.node()->getArraySize();
    StringBuffer sb;
    for (int k = 0; k < n; k++) {
        _vmJsonBase *e = nl.node()->getElementAt(k);
        // The cast below is valid only for object nodes, so other elements are skipped, yet they
        // still count in the index: in [1, {"id":"a"}] a search for id and a answers 1.
        if (!e || e->nodeType() != _vmJsonBase::kObject)
            continue;
        sb.clear();
        // An object without the member is passed over like one whose value does not match. The
        // first match ends the search.
        if (static_cast<_vmJsonObject *>(e)->getMemberValue(nm, sb, m_log) && sb.matches(pat, caseSensitive))
            return k;
    }
    return -1;
}

} // namespace velmora
