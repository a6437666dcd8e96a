// Deep copies between JSON objects and array objects.
//
// A copy is first built as a detached tree (never reachable from its source), and only then
// handed to its destination, so that even a source that contains the destination could not
// make the copy run without end; such copies are refused all the same, since what the caller
// would get is a document that contains itself once more at each call. Texts are copied in
// their stored (encoded) form. The trees are walked with an explicit stack.
#include <stdlib.h>
#include <string.h>

#include "foundation/RefCountedObject.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "json/JsonDoc.h"
#include "json/JsonAppText.h"

namespace velmora {

namespace {

// Pairs (source container, destination container) still to be copied.
struct JsonCopyStack {
    struct Entry {
        const _vmJsonBase *src;
        _vmJsonBase *dst;
    };
    Entry *items = nullptr;
    uint32_t count = 0;
    uint32_t cap = 0;
    ~JsonCopyStack() { free(items); }
    bool push(const _vmJsonBase *s, _vmJsonBase *d)
    {
        if (count == cap) {
            uint32_t nc = cap ? cap * 2 : 16;
            if (nc <= cap)
                return false;
            void *p = realloc(items, (size_t)nc * sizeof(Entry));
            if (!p)
                return false;
            items = static_cast<Entry *>(p);
            cap = nc;
        }
        items[count].src = s;
        items[count].dst = d;
        count++;
        return true;
    }
};

// A new detached object; keeps whether the source had a member list (it decides the layout
// of an empty object).
_vmJsonObject *newObjectLike(const _vmJsonObject *src, _vmJsonDoc *doc)
{
    _vmJsonObject *o = _vmJsonObject::createNewObject(doc);
    if (o && src && src->hasMemberList())
        o->checkCreateMembersArray();
    return o;
}

// A copy of one value: primitives whole, containers empty with their pair pushed.
_vmJsonValue *copyValueShell(const _vmJsonValue *sv, _vmJsonDoc *doc, JsonCopyStack &st, LogBase &log)
{
    if (!sv || !sv->isValidValue())
        return nullptr;
    _vmJsonValue *nv = _vmJsonValue::createNewObject(doc, sv->isString());
    if (!nv)
        return nullptr;
    bool ok;
    if (sv->isArray()) {
        ok = nv->setToEmptyArray() && st.push(sv, nv);
    } else if (sv->isObject()) {
        _vmJsonObject *o = newObjectLike(sv->getObject(), doc);
        ok = o && nv->setToObject(o);
        if (!ok)
            _vmJsonBase::deleteTree(o);
        else if (sv->getObject())
            ok = st.push(sv->getObject(), o);
    } else {
        const char *p;
        unsigned n;
        ok = sv->getTextRaw(p, n) && nv->setValueUtf8_p(p, n, sv->isString(), log);
    }
    if (!ok) {
        _vmJsonBase::deleteTree(nv);
        return nullptr;
    }
    return nv;
}

// Fills the detached destination from the source (both objects, or both array values).
bool copyTree(const _vmJsonBase *src, _vmJsonBase *dst, LogBase &log)
{
    JsonCopyStack st;
    if (!st.push(src, dst))
        return false;
    while (st.count) {
        JsonCopyStack::Entry e = st.items[--st.count];
        _vmJsonDoc *doc = e.dst->getDoc();
        if (e.src->nodeType() == _vmJsonBase::kObject) {
            const _vmJsonObject *so = static_cast<const _vmJsonObject *>(e.src);
            _vmJsonObject *dobj = static_cast<_vmJsonObject *>(e.dst);
            int n = so->getNumMembers();
            for (int k = 0; k < n; k++) {
                const _vmJsonMember *sm = so->getMemberAt(k);
                const char *p;
                unsigned len;
                if (!sm || !sm->getValue() || !sm->getNameRaw(p, len))
                    continue;  // a member without value (left by a cut-off load) is not copied
                _vmJsonMember *nm = _vmJsonMember::createNewObject(doc);
                if (!nm)
                    return false;
                _vmJsonValue *nv = nullptr;
                if (!nm->setNameUtf8_p(p, len) || !(nv = copyValueShell(sm->getValue(), doc, st, log))) {
                    _vmJsonBase::deleteTree(nm);
                    return false;
                }
                nm->setValue(nv);
                if (!dobj->insertMember(-1, nm, &log)) {
                    // The stack may hold a pair inside nm: nothing more is copied.
                    st.count = 0;
                    _vmJsonBase::deleteTree(nm);
                    return false;
                }
            }
        } else {
            const _vmJsonValue *sa = static_cast<const _vmJsonValue *>(e.src);
            _vmJsonValue *da = static_cast<_vmJsonValue *>(e.dst);
            const _vmJsonNodeList *l = sa->getElements();
            uint32_t n = l ? l->size() : 0;
            for (uint32_t k = 0; k < n; k++) {
                const _vmJsonBase *el = l->items[k];
                if (!el)
                    continue;
                _vmJsonBase *ne = nullptr;
                if (el->nodeType() == _vmJsonBase::kObject) {
                    _vmJsonObject *o = newObjectLike(static_cast<const _vmJsonObject *>(el), doc);
                    if (o && !st.push(el, o)) {
                        _vmJsonBase::deleteTree(o);
                        o = nullptr;
                    }
                    ne = o;
                } else if (el->nodeType() == _vmJsonBase::kValue) {
                    ne = copyValueShell(static_cast<const _vmJsonValue *>(el), doc, st, log);
                } else {
                    continue;
                }
                if (!ne)
                    return false;
                if (!da->addAt(-1, ne)) {
                    st.count = 0;
                    _vmJsonBase::deleteTree(ne);
                    return false;
                }
            }
        }
    }
    return true;
}

// The node a cell points at, read under the cell's lock. The caller holds the document
// cell: nothing can delete the node before the caller is done, so the cell need not stay
// locked (and two node cells are then never held at once, whatever their order in a tree).
_vmJsonBase *peekNode(_vmWeakPtr *cell)
{
    if (!cell)
        return nullptr;
    void *t = cell->lockPointer();
    if (!t)
        return nullptr;
    cell->unlockPointer();
    return static_cast<_vmJsonBase *>(t);
}

bool isArrayValue(const _vmJsonBase *n)
{
    return n && n->nodeType() == _vmJsonBase::kValue && static_cast<const _vmJsonValue *>(n)->isValidValue() &&
           static_cast<const _vmJsonValue *>(n)->isArray();
}

bool isObjectNode(const _vmJsonBase *n) { return n && n->nodeType() == _vmJsonBase::kObject; }

} // namespace

bool _vmJsonCopier::appendMembers(const _vmJsonObject &src, _vmJsonObject &dst, LogBase &log)
{
    _vmJsonObject *tmp = _vmJsonObject::createNewObject(dst.getDoc());
    if (!tmp)
        return false;
    bool ok = copyTree(&src, tmp, log);
    if (ok) {
        dst.checkCreateMembersArray();
        int n = tmp->getNumMembers();
        _vmJsonNodeList *l = tmp->getMemberList();
        int k = 0;
        for (; k < n; k++) {
            _vmJsonMember *m = static_cast<_vmJsonMember *>(l->items[k]);
            if (!dst.insertMember(-1, m, &log))
                break;
        }
        if (k < n) {
            // Out of memory half way: what was not handed over stays with tmp and dies with it.
            memmove(l->items, l->items + k, (size_t)(n - k) * sizeof(_vmJsonBase *));
            l->count = (uint32_t)(n - k);
            ok = false;
        } else if (l) {
            l->freeItems();
        }
    }
    _vmJsonBase::deleteTree(tmp);
    return ok;
}

bool _vmJsonCopier::appendElements(const _vmJsonValue &src, _vmJsonValue &dst, LogBase &log)
{
    if (!src.isValidValue() || !src.isArray() || !dst.isValidValue() || !dst.isArray())
        return false;
    _vmJsonValue *tmp = _vmJsonValue::createNewObject(dst.getDoc(), false);
    if (!tmp || !tmp->setToEmptyArray()) {
        _vmJsonBase::deleteTree(tmp);
        return false;
    }
    bool ok = copyTree(&src, tmp, log);
    if (ok) {
        _vmJsonNodeList *l = tmp->getElements();
        uint32_t n = l->size();
        uint32_t k = 0;
        for (; k < n; k++) {
            if (!dst.addAt(-1, l->items[k]))
                break;
        }
        if (k < n) {
            memmove(l->items, l->items + k, (size_t)(n - k) * sizeof(_vmJsonBase *));
            l->count = n - k;
            ok = false;
        } else {
            l->freeItems();
        }
    }
    _vmJsonBase::deleteTree(tmp);
    return ok;
}

bool _vmJsonCopier::contains(const _vmJsonBase *root, const _vmJsonBase *node)
{
    if (!root || !node)
        return false;
    if (root == node)
        return true;
    JsonCopyStack st;  // only the src side is used
    if (!st.push(root, nullptr))
        return true;  // cannot tell: treat as contained (the copy is refused)
    while (st.count) {
        const _vmJsonBase *n = st.items[--st.count].src;
        if (n->nodeType() == _vmJsonBase::kObject) {
            const _vmJsonObject *o = static_cast<const _vmJsonObject *>(n);
            int c = o->getNumMembers();
            for (int k = 0; k < c; k++) {
                const _vmJsonValue *v = o->getValueAt(k);
                if (!v || !v->isValidValue())
                    continue;
                if (v == node || (v->isObject() && v->getObject() == node))
                    return true;
                const _vmJsonBase *child = v->isObject() ? static_cast<const _vmJsonBase *>(v->getObject())
                                                         : (v->isArray() ? v : nullptr);
                if (child && !st.push(child, nullptr))
                    return true;
            }
        } else {
            const _vmJsonNodeList *l = static_cast<const _vmJsonValue *>(n)->getElements();
            uint32_t c = l ? l->size() : 0;
            for (uint32_t k = 0; k < c; k++) {
                const _vmJsonBase *e = l->items[k];
                if (!e)
                    continue;
                if (e == node)
                    return true;
                bool container = e->nodeType() == _vmJsonBase::kObject ||
                                 (e->nodeType() == _vmJsonBase::kValue &&
                                  static_cast<const _vmJsonValue *>(e)->isValidValue() &&
                                  static_cast<const _vmJsonValue *>(e)->isArray());
                if (container && !st.push(e, nullptr))
                    return true;
            }
        }
    }
    return false;
}

bool _vmJsonCopier::runCopy(int mode, ClsBase &dstObj, _clsJsonMixin &dst, ClsBase &srcObj, _clsJsonMixin &src,
                            int pos, const StringBuffer &escName, LogBase &log)
{
    _vmJsonPairLock locks(dstObj, srcObj);
    if (&dstObj == &srcObj || (dst.m_nodeRef && dst.m_nodeRef == src.m_nodeRef)) {
        log.LogError("Cannot copy a JSON object or array into itself.");
        return false;
    }
    if (!dst.m_docRef || !src.m_docRef) {
        log.LogError("Failed to lock JSON object.");
        return false;
    }
    _vmJsonPairLock docs(*dst.m_docRef, *src.m_docRef);
    _vmJsonBase *d = peekNode(dst.m_nodeRef);
    _vmJsonBase *s = peekNode(src.m_nodeRef);
    bool srcIsObject = mode == kMembersIntoObject || mode == kObjectMember || mode == kObjectElement;
    bool dstIsObject = mode == kMembersIntoObject || mode == kObjectMember || mode == kArrayMember;
    if (!d || !s || (srcIsObject ? !isObjectNode(s) : !isArrayValue(s)) ||
        (dstIsObject ? !isObjectNode(d) : !isArrayValue(d))) {
        log.LogError("Failed to lock JSON object.");
        return false;
    }
    if (dst.sharesDocWith(src) && contains(s, d)) {
        log.LogError("Cannot copy a JSON object or array into one of its own descendants.");
        return false;
    }
    if (mode == kMembersIntoObject)
        return appendMembers(*static_cast<_vmJsonObject *>(s), *static_cast<_vmJsonObject *>(d), log);
    if (mode == kElementsIntoArray)
        return appendElements(*static_cast<_vmJsonValue *>(s), *static_cast<_vmJsonValue *>(d), log);
    if (mode == kObjectElement) {
        _vmJsonValue *arr = static_cast<_vmJsonValue *>(d);
        int n = arr->getArraySize();
        int at = (pos >= 0 && pos < n) ? pos : n;
        if (!arr->addObjectAtArrayIndex(at)) {
            log.LogError("Failed to add object at the given index.");
            return false;
        }
        _vmJsonBase *e = arr->getElementAt(at);
        if (!isObjectNode(e)) {
            log.LogError("Failed to add object at the given index.");
            return false;
        }
        appendMembers(*static_cast<_vmJsonObject *>(s), *static_cast<_vmJsonObject *>(e), log);
        return true;
    }
    _vmJsonObject *o = static_cast<_vmJsonObject *>(d);
    int n = o->getNumMembers();
    int at = (pos >= 0 && pos < n) ? pos : n;
    if (mode == kObjectMember) {
        if (!o->insertObjectAt(at, escName, log))
            return false;
        _vmJsonObject *target = o->getJsonObjectAt(at);
        if (!target)
            return false;
        appendMembers(*static_cast<_vmJsonObject *>(s), *target, log);
        return true;
    }
    if (!o->insertArrayAt(at, escName))
        return false;
    _vmJsonValue *target = o->getValueAt(at);
    if (!isArrayValue(target))
        return false;
    appendElements(*static_cast<_vmJsonValue *>(s), *target, log);
    return true;
}

// ---------------------------------------------------------------------------------------
// The copy methods of the JSON object

namespace {

bool escapedName(XString &name, StringBuffer &out)
{
    out.clear();
    return _vmJsonAppText::escape(name.getUtf8Sb(), out);
}

} // namespace

bool _vmJsonCopier::validArg(const ClsBase &obj, LogBase &log)
{
    if (obj.checkObjectValidity())
        return true;
    log.LogError("Invalid Velmora object arg.");
    return false;
}

bool ClsJsonObject::appendCopyMembers(ClsJsonObject &src, LogBase &log)
{
    _vmJsonPairLock both(*this, src);
    if (!checkInitNewDoc())
        return false;
    StringBuffer none;
    return _vmJsonCopier::runCopy(_vmJsonCopier::kMembersIntoObject, *this, *this, src, src, -1, none, log);
}

bool ClsJsonObject::AddObjectCopyAt(int i, XString &name, ClsJsonObject &src)
{
    _vmJsonPairLock both(*this, src);  // both locks first, in the global order
    _vmJsonApiFrame frame(*this, "AddObjectCopyAt");
    if (!_vmJsonCopier::validArg(src, m_log) || !checkInitNewDoc())
        return false;
    StringBuffer esc;
    return escapedName(name, esc) &&
           _vmJsonCopier::runCopy(_vmJsonCopier::kObjectMember, *this, *this, src, src, i, esc, m_log);
}

bool ClsJsonObject::AppendObjectCopy(XString &name, ClsJsonObject &src)
{
    _vmJsonPairLock both(*this, src);  // both locks first, in the global order
    _vmJsonApiFrame frame(*this, "AppendObjectCopy");
    if (!_vmJsonCopier::validArg(src, m_log) || !checkInitNewDoc())
        return false;
    StringBuffer esc;
    return escapedName(name, esc) &&
           _vmJsonCopier::runCopy(_vmJsonCopier::kObjectMember, *this, *this, src, src, -1, esc, m_log);
}

bool ClsJsonObject::AddArrayCopyAt(int i, XString &name, ClsJsonArray &src)
{
    _vmJsonPairLock both(*this, src);  // both locks first, in the global order
    _vmJsonApiFrame frame(*this, "AddArrayCopyAt");
    if (!_vmJsonCopier::validArg(src, m_log) || !checkInitNewDoc())
        return false;
    StringBuffer esc;
    return escapedName(name, esc) &&
           _vmJsonCopier::runCopy(_vmJsonCopier::kArrayMember, *this, *this, src, src, i, esc, m_log);
}

bool ClsJsonObject::AppendArrayCopy(XString &name, ClsJsonArray &src)
{
    _vmJsonPairLock both(*this, src);  // both locks first, in the global order
    _vmJsonApiFrame frame(*this, "AppendArrayCopy");
    if (!_vmJsonCopier::validArg(src, m_log) || !checkInitNewDoc())
        return false;
    StringBuffer esc;
    return escapedName(name, esc) &&
           _vmJsonCopier::runCopy(_vmJsonCopier::kArrayMember, *this, *this, src, src, -1, esc, m_log);
}

} // namespace velmora
