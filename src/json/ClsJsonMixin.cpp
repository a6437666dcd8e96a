// The references of the JSON objects on their shared document, the frame of their API
// methods, and the paired lock of copies.
#include "json/ClsJsonObject.h"

#include "foundation/RefCountedObject.h"
#include "json/JsonDoc.h"

namespace velmora {

namespace {

inline void *cellTarget(_vmJsonBase *n) { return static_cast<void *>(n); }
inline _vmJsonBase *cellNode(void *t) { return static_cast<_vmJsonBase *>(t); }

} // namespace

_clsJsonMixin::_clsJsonMixin() : m_docRef(nullptr), m_nodeRef(nullptr), m_kind(0), m_docLocks(0) {}

_clsJsonMixin::~_clsJsonMixin() { clearJson(); }

void _clsJsonMixin::clearJson()
{
    if (m_nodeRef) {
        m_nodeRef->decRefCount();
        m_nodeRef = nullptr;
    }
    _vmWeakPtr *cell = m_docRef;
    if (!cell)
        return;
    m_docRef = nullptr;
    // The check of the count and the release happen under the cell's lock, so that of two
    // holders releasing at once exactly one sees itself as the last.
    cell->enterCriticalSection();
    if (cell->getRefCount() == 1) {
        void *t = cell->lockPointer();
        if (t) {
            cell->setPointer(nullptr);
            cell->unlockPointer();
            _vmJsonBase::deleteTree(cellNode(t));
        }
        cell->leaveCriticalSection();
        cell->decRefCount();
        return;
    }
    cell->decRefCount();
    cell->leaveCriticalSection();
}

// The node is used with the document cell's lock held as well (taken first): objects that
// stand on different nodes of one document then never work on its tree at the same time,
// so that, for example, a copy that reads a subtree cannot meet another object deleting
// part of it.
_vmJsonBase *_clsJsonMixin::lockNode()
{
    if (!m_nodeRef)
        return nullptr;
    bool docLocked = m_docRef && m_docRef->enterCriticalSection();
    void *t = m_nodeRef->lockPointer();
    if (!t) {
        if (docLocked)
            m_docRef->leaveCriticalSection();
        return nullptr;
    }
    m_docLocks += docLocked ? 1 : 0;
    return cellNode(t);
}

void _clsJsonMixin::unlockNode()
{
    if (!m_nodeRef)
        return;
    m_nodeRef->unlockPointer();
    if (m_docRef && m_docLocks) {
        m_docLocks--;
        m_docRef->leaveCriticalSection();
    }
}

_vmJsonObject *_clsJsonMixin::lockJsonObject()
{
    _vmJsonBase *n = lockNode();
    if (!n)
        return nullptr;
    if (n->nodeType() != _vmJsonBase::kObject) {
        unlockNode();
        return nullptr;
    }
    return static_cast<_vmJsonObject *>(n);
}

void _clsJsonMixin::unlockJsonObject() { unlockNode(); }

_vmJsonValue *_clsJsonMixin::lockJsonValue()
{
    _vmJsonBase *n = lockNode();
    if (!n)
        return nullptr;
    if (n->nodeType() != _vmJsonBase::kValue || !static_cast<_vmJsonValue *>(n)->isValidValue() ||
        !static_cast<_vmJsonValue *>(n)->isArray()) {
        unlockNode();
        return nullptr;
    }
    return static_cast<_vmJsonValue *>(n);
}

void _clsJsonMixin::unlockJsonValue() { unlockNode(); }

_vmJsonDoc *_clsJsonMixin::lockJsonDoc()
{
    if (!m_docRef)
        return nullptr;
    void *t = m_docRef->lockPointer();
    return t ? static_cast<_vmJsonDoc *>(cellNode(t)) : nullptr;
}

void _clsJsonMixin::unlockJsonDoc()
{
    if (m_docRef)
        m_docRef->unlockPointer();
}

void _clsJsonMixin::swapInternals(_clsJsonMixin &other)
{
    if (&other == this)
        return;
    _vmWeakPtr *d = m_docRef;
    _vmWeakPtr *n = m_nodeRef;
    uint8_t k = m_kind;
    m_docRef = other.m_docRef;
    m_nodeRef = other.m_nodeRef;
    m_kind = other.m_kind;
    other.m_docRef = d;
    other.m_nodeRef = n;
    other.m_kind = k;
}

void _clsJsonMixin::adoptShared(const _clsJsonMixin &other, _vmWeakPtr *nodeCell)
{
    clearJson();
    if (other.m_docRef) {
        other.m_docRef->incRefCount();
        m_docRef = other.m_docRef;
    }
    m_nodeRef = nodeCell;
}

bool _clsJsonMixin::createDocAndCell()
{
    _vmJsonDoc *doc = _vmJsonDoc::createNewObject();
    if (!doc)
        return false;
    _vmWeakPtr *cell = _vmWeakPtr::createNewObject(cellTarget(doc));
    if (!cell) {
        _vmJsonBase::deleteTree(doc);
        return false;
    }
    m_docRef = cell;
    return true;
}

void _clsJsonMixin::setNodeRef(_vmWeakPtr *cell)
{
    if (m_nodeRef)
        m_nodeRef->decRefCount();
    m_nodeRef = cell;
}

// ---------------------------------------------------------------------------------------

LogBase &_vmJsonApiFrame::cleared(ClsBase &obj)
{
    obj.mlog().ClearLog();
    return obj.mlog();
}

_vmJsonApiFrame::_vmJsonApiFrame(ClsBase &obj, const char *name) : m_cs(obj), m_ctx(cleared(obj), name)
{
    ClsBase::logVelmoraVersion(obj.mlog());
}

_vmJsonApiFrame::~_vmJsonApiFrame() {}

_vmJsonPairLock::_vmJsonPairLock(VelmoraCritSec &a, VelmoraCritSec &b)
{
    VelmoraCritSec *pa = &a;
    VelmoraCritSec *pb = &b;
    if (pb < pa) {
        VelmoraCritSec *t = pa;
        pa = pb;
        pb = t;
    }
    // A lock that is not valid (an argument already destroyed) is not entered; the copy
    // then fails on the argument's validity check.
    m_first = (pa->isValidCritSec() && pa->enterCriticalSection()) ? pa : nullptr;
    m_second = (pb != pa && pb->isValidCritSec() && pb->enterCriticalSection()) ? pb : nullptr;
}

_vmJsonPairLock::~_vmJsonPairLock()
{
    if (m_second)
        m_second->leaveCriticalSection();
    if (m_first)
        m_first->leaveCriticalSection();
}

} // namespace velmora
