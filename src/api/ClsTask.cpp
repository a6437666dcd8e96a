// ClsTask: building a task, its arguments and its result. Running, waiting, canceling and the
// application's getters are in ClsTaskRun.cpp.
#include "api/ClsTask.h"

#include <new>

#include "foundation/DataBuffer.h"

namespace velmora {

const char *const ClsTask::kInvalidTaskText = "Invalid task object";

// =============================================================================================
// _vmTaskArg

_vmTaskArg *_vmTaskArg::createNewObject()
{
    return new (std::nothrow) _vmTaskArg();
}

void _vmTaskArg::clearValue()
{
    // The pointer is taken out and the fields are reset before the delete, so the argument already
    // reads as void while the value is destroyed, and a second call finds nothing to delete.
    VelmoraObject *p = m_ptr;
    m_ptr = nullptr;
    m_num = 0;
    m_type = kVoid;
    if (p)
        VelmoraObject::deleteObject(p);
}

const char *_vmTaskArg::typeName(int type)
{
    switch (type) {
    case kInt: return "int";
    case kInt64: return "int64";
    case kULong: return "ulong";
    case kBool: return "bool";
    case kString: return "string";
    case kBytes: return "bytes";
    case kObject: return "object";
    default: return "void";
    }
}

// =============================================================================================
// Life

ClsTask::ClsTask() : m_caller(nullptr), m_fn(nullptr), m_taskSuccess(false), m_completionThread(std::thread::id())
{
    // The list must own its entries: removing a _vmTaskArg then deletes it, and its destructor
    // frees the string, bytes or object holder inside.
    m_args.setOwnsObjects(true);
}

ClsTask::~ClsTask()
{
    // Gives back the one reference that setTaskFunction took. The member is nulled first, so the
    // task no longer points at the caller when that reference goes.
    ClsBase *caller = m_caller;
    m_caller = nullptr;
    m_fn = nullptr;
    if (caller)
        caller->deleteSelf();
    m_args.removeAllObjects();
    m_result.clearValue();
}

ClsTask *ClsTask::createNewCls()
{
    return new (std::nothrow) ClsTask();
}

bool ClsTask::setAppProgressEvent(ProgressEvent *ev)
{
    if (!isValidTask())
        return false;
    return m_progress.setAppProgressEvent(ev);
}

bool ClsTask::setTaskFunction(ClsBase *caller, VmTaskFunction fn)
{
    if (!isValidTask())
        return false;
    if (caller && !caller->checkObjectValidity())
        return false;
    CritSecExitor cs(this);
    // The status is read under the lock that also covers the change of caller and function. A task
    // in any state other than empty or loaded is refused and keeps both.
    int st = getTaskStatus();
    if (st != kStatusEmpty && st != kStatusLoaded)
        return false;
    // Setting the same caller again skips the reference counting, so the task still holds exactly
    // one reference and only the function changes. For a different caller the new reference is
    // taken before the pointer is stored, and the old one is released last.
    if (caller != m_caller) {
        ClsBase *old = m_caller;
        if (caller)
            caller->incRefCount();
        m_caller = caller;
        if (old)
            old->deleteSelf();
    }
    m_fn = fn;
    // A null caller puts a loaded task back to empty; arguments already pushed stay in the list.
    setTaskStatus(caller ? kStatusLoaded : kStatusEmpty);
    return true;
}

// =============================================================================================
// Arguments

bool ClsTask::appendArg(_vmTaskArg *a)
{
    if (!a)
        return false;
    CritSecExitor cs(this);
    // When the list cannot grow, the argument is deleted here together with the value it owns. The
    // push methods therefore just return this result and must not touch or free either one after a
    // failure.
    if (!m_args.appendPtr(a)) {
        VelmoraObject::deleteObject(a);
        return false;
    }
    return true;
}

bool ClsTask::pushStringArg(const char *text, bool utf8)
{
    XString *x = XString::createNewObject();
    if (!x)
        return false;
    // Null text is stored as an empty string and not refused, so the arguments after it keep their
    // index.
    if (!x->setFromDual(text ? text : "", utf8)) {
        VelmoraObject::deleteObject(x);
        return false;
    }
    return pushXStringArg(x);
}

bool ClsTask::pushStringArgW(const wchar_t *text)
{
    XString *x = XString::createNewObject();
    if (!x)
        return false;
    // Null text skips the conversion and pushes the new string as it is, which still takes up one
    // argument position.
    if (text && !x->setFromWideStr(text)) {
        VelmoraObject::deleteObject(x);
        return false;
    }
    return pushXStringArg(x);
}

bool ClsTask::pushStringArgU(const uint16_t *text)
{
    XString *x = XString::createNewObject();
    if (!x)
        return false;
    if (text && !x->setFromUtf16_xe(reinterpret_cast<const unsigned char *>(text))) {
        VelmoraObject::deleteObject(x);
        return false;
    }
    return pushXStringArg(x);
}

bool ClsTask::pushXStringArg(XString *s)
{
    if (!s)
        return false;
    // From here s belongs to the task: it ends up in the list or is deleted, so the caller must
    // not free it on failure.
    _vmTaskArg *a = _vmTaskArg::createNewObject();
    if (!a) {
        VelmoraObject::deleteObject(s);
        return false;
    }
    a->m_type = _vmTaskArg::kString;
    a->m_ptr = s;
    return appendArg(a);
}

bool ClsTask::pushBinaryArg(DataBuffer &data)
{
    DataBuffer *d = DataBuffer::createNewObject();
    // The argument is created only if the buffer was, so testing a alone covers both failures.
    _vmTaskArg *a = d ? _vmTaskArg::createNewObject() : nullptr;
    if (!a) {
        VelmoraObject::deleteObject(d);
        return false;
    }
    a->m_type = _vmTaskArg::kBytes;
    a->m_ptr = d;
    // Stored first, filled after: when the list cannot grow the caller keeps its bytes.
    if (!appendArg(a))
        return false;
    CritSecExitor cs(this);
    // d is still valid here because the list now owns it through a.
    d->takeData(data);
    return true;
}

bool ClsTask::pushBinaryArg_copy(DataBuffer &data)
{
    DataBuffer *d = DataBuffer::createNewObject();
    _vmTaskArg *a = d ? _vmTaskArg::createNewObject() : nullptr;
    // The bytes are copied before anything is stored, so data is unchanged whatever happens. An
    // empty source skips the copy and gives an argument of zero bytes. The buffer is not yet
    // attached to a, so on failure the two are deleted separately.
    if (!a || (data.getSize() && !d->append(data))) {
        VelmoraObject::deleteObject(d);
        VelmoraObject::deleteObject(a);
        return false;
    }
    a->m_type = _vmTaskArg::kBytes;
    a->m_ptr = d;
    return appendArg(a);
}

bool ClsTask::pushObjectArg(ClsBase *obj)
{
    if (!obj || !obj->checkObjectValidity())
        return false;
    _clsBaseHolder *h = _clsBaseHolder::createNewObject();
    _vmTaskArg *a = h ? _vmTaskArg::createNewObject() : nullptr;
    if (!a) {
        VelmoraObject::deleteObject(h);
        return false;
    }
    // The reference is taken only after both allocations succeeded, so the failure path above has
    // none to give back.
    h->holdReference(obj);
    a->m_type = _vmTaskArg::kObject;
    a->m_ptr = h;
    return appendArg(a);
}

bool ClsTask::pushIntArg(int v)
{
    _vmTaskArg *a = _vmTaskArg::createNewObject();
    if (!a)
        return false;
    a->m_type = _vmTaskArg::kInt;
    a->m_num = v;
    return appendArg(a);
}

bool ClsTask::pushULongArg(unsigned long v)
{
    _vmTaskArg *a = _vmTaskArg::createNewObject();
    if (!a)
        return false;
    a->m_type = _vmTaskArg::kULong;
    // Stored in the signed field and cast back by getULongArg. Where unsigned long has 64 bits,
    // 18446744073709551615 is held as -1 and comes back unchanged.
    a->m_num = (long long)v;
    return appendArg(a);
}

bool ClsTask::pushBoolArg(bool v)
{
    _vmTaskArg *a = _vmTaskArg::createNewObject();
    if (!a)
        return false;
    a->m_type = _vmTaskArg::kBool;
    a->m_num = v ? 1 : 0;
    return appendArg(a);
}

bool ClsTask::pushInt64Arg(long long v)
{
    _vmTaskArg *a = _vmTaskArg::createNewObject();
    if (!a)
        return false;
    a->m_type = _vmTaskArg::kInt64;
    a->m_num = v;
    return appendArg(a);
}

_vmTaskArg *ClsTask::argAt(unsigned index)
{
    // The list takes an int index, and a larger value would turn negative in the cast. Callers
    // hold the task's lock, since the returned pointer leads into the list.
    if (index > 0x7FFFFFFFu)
        return nullptr;
    return static_cast<_vmTaskArg *>(m_args.elementAt((int)index));
}

int ClsTask::getArgType(int index)
{
    if (index < 0)
        return 0;
    CritSecExitor cs(this);
    _vmTaskArg *a = argAt((unsigned)index);
    // 0 is also the code for void, but no push method stores a void argument, so 0 here means
    // there is no such argument.
    return a ? a->m_type : 0;
}

bool ClsTask::getStringArg(unsigned index, XString &out)
{
    out.clear();
    CritSecExitor cs(this);
    _vmTaskArg *a = argAt(index);
    if (!a || a->m_type != _vmTaskArg::kString || !a->m_ptr)
        return false;
    return out.copyFromX(*static_cast<XString *>(a->m_ptr));
}

int ClsTask::getIntArg(unsigned index)
{
    CritSecExitor cs(this);
    _vmTaskArg *a = argAt(index);
    // The type must match exactly and nothing is converted: an int64 argument holding 5 reads as 0
    // here, the same as a stored int 0. A thunk that must tell the cases apart asks getArgType.
    return (a && a->m_type == _vmTaskArg::kInt) ? (int)a->m_num : 0;
}

unsigned long ClsTask::getULongArg(unsigned index)
{
    CritSecExitor cs(this);
    _vmTaskArg *a = argAt(index);
    return (a && a->m_type == _vmTaskArg::kULong) ? (unsigned long)a->m_num : 0;
}

long long ClsTask::getInt64Arg(unsigned index)
{
    CritSecExitor cs(this);
    _vmTaskArg *a = argAt(index);
    return (a && a->m_type == _vmTaskArg::kInt64) ? a->m_num : 0;
}

bool ClsTask::getBoolArg(unsigned index)
{
    CritSecExitor cs(this);
    _vmTaskArg *a = argAt(index);
    return a && a->m_type == _vmTaskArg::kBool && a->m_num != 0;
}

bool ClsTask::getBinaryArg(unsigned index, DataBuffer &out)
{
    out.clear();
    CritSecExitor cs(this);
    _vmTaskArg *a = argAt(index);
    if (!a || a->m_type != _vmTaskArg::kBytes)
        return false;
    // The argument keeps its type after its bytes have moved out, so a second read still answers
    // true, with out empty.
    if (a->m_ptr)
        out.takeData(*static_cast<DataBuffer *>(a->m_ptr));
    return true;
}

ClsBase *ClsTask::getObjectArg(unsigned index)
{
    CritSecExitor cs(this);
    _vmTaskArg *a = argAt(index);
    if (!a || a->m_type != _vmTaskArg::kObject || !a->m_ptr)
        return nullptr;
    // The pointer is borrowed from the argument's holder, so it is good only while the task keeps
    // that argument; code that needs it longer takes its own reference.
    return static_cast<_clsBaseHolder *>(a->m_ptr)->getClsBasePtr();
}

// =============================================================================================
// Result setters

void ClsTask::setNumResult(int type, long long v)
{
    CritSecExitor cs(this);
    // Clearing comes first because it frees an earlier string, bytes or object result and also
    // resets the type and number set below.
    m_result.clearValue();
    m_result.m_type = type;
    m_result.m_num = v;
}

void ClsTask::setPtrResult(int type, VelmoraObject *p)
{
    CritSecExitor cs(this);
    // Takes ownership of p. It must not be the value already held, since that one is deleted here
    // first. A null p leaves a result that has its type but no value.
    m_result.clearValue();
    m_result.m_type = type;
    m_result.m_ptr = p;
}

// The Status and plain setters store identical results; true becomes 1 and false 0 in m_num.
void ClsTask::setBoolStatusResult(bool b) { setNumResult(_vmTaskArg::kBool, b ? 1 : 0); }
void ClsTask::setBoolResult(bool b) { setNumResult(_vmTaskArg::kBool, b ? 1 : 0); }
void ClsTask::setIntStatusResult(int v) { setNumResult(_vmTaskArg::kInt, v); }
void ClsTask::setIntResult(int v) { setNumResult(_vmTaskArg::kInt, v); }
void ClsTask::setULongResult(unsigned long v) { setNumResult(_vmTaskArg::kULong, (long long)v); }
void ClsTask::setInt64Result(long long v) { setNumResult(_vmTaskArg::kInt64, v); }

void ClsTask::setStringResult(bool success, XString &text)
{
    XString *x = nullptr;
    if (success) {
        // The copy is made before setPtrResult takes the lock, and the caller keeps its own text.
        // After a failed method the result is still typed as a string, with a null pointer.
        x = text.cloneX();
        // Without memory for the copy the result holds no value, as for a failed method.
    }
    setPtrResult(_vmTaskArg::kString, x);
}

void ClsTask::setBinaryResult(bool, DataBuffer &data)
{
    // If no buffer can be created, data keeps its bytes and the result is typed as bytes without a
    // value.
    DataBuffer *d = DataBuffer::createNewObject();
    if (d)
        d->takeData(data);
    setPtrResult(_vmTaskArg::kBytes, d);
}

void ClsTask::setObjectResult(ClsBase *obj)
{
    _clsBaseHolder *h = nullptr;
    if (obj && obj->checkObjectValidity()) {
        h = _clsBaseHolder::createNewObject();
        // setClsBasePtr adopts the reference the caller hands over, unlike holdReference in
        // pushObjectArg, which adds one. Without a holder that reference is released at once, as
        // nothing else would give it back.
        if (h)
            h->setClsBasePtr(obj);
        else
            obj->deleteSelf();
    }
    setPtrResult(_vmTaskArg::kObject, h);
}

} // namespace velmora
