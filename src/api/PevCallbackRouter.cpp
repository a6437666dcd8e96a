// Declared with the foundation's progress events (foundation/PevCallbackRouter.h) and defined
// here in the API frame, beside the callback classes and task handles it calls.
#include "foundation/PevCallbackRouter.h"

#include <new>

#include "api/ClsTask.h"
#include "api/VmFtp2Progress.h"
#include "api/VmHttpProgress.h"
#include "api/VmMailManProgress.h"
#include "api/VmSFtpProgress.h"
#include "api/VmTarProgress.h"
#include "api/VmTask.h"
#include "api/VmZipProgress.h"
#include "foundation/RefCountedObject.h"
#include "foundation/XString.h"

namespace velmora {

namespace {

// The kinds group the targets by text form: 1 to 7 are the 8-bit callback classes, 11 to 17 the
// wide ones and 21 to 27 the UTF-16 ones. The last digit picks the class, as the casts below show:
// 3 is the 8-bit HTTP class and 13 the wide one. Kinds 8 and 9 fall outside these ranges and stand
// for a _vmCProgressRecord.
bool is8(int k) { return k >= 1 && k <= 7; }
bool isW(int k) { return k >= 11 && k <= 17; }
bool isU(int k) { return k >= 21 && k <= 27; }

// The weak pointer's target of the three families is the VmProgressBase part of the object.
VmBaseProgress *as8(void *t) { return static_cast<VmBaseProgress *>(static_cast<VmProgressBase *>(t)); }
// The cast goes through VmProgressBase because a void pointer may only be turned back into the
// type it was made from. A direct cast to the derived class would skip the address adjustment
// needed when that base sits at a non-zero offset.
VmBaseProgressW *asW(void *t) { return static_cast<VmBaseProgressW *>(static_cast<VmProgressBase *>(t)); }
VmBaseProgressU *asU(void *t) { return static_cast<VmBaseProgressU *>(static_cast<VmProgressBase *>(t)); }
// Kinds 8 and 9 use this one without a base class step, as their target is the record itself.
_vmCProgressRecord *asRec(void *t) { return static_cast<_vmCProgressRecord *>(t); }

// Temporary wide and UTF-16 forms of an event's UTF-8 text, alive for one call.
struct WideText {
    // Null text is converted as an empty string, so wide and UTF-16 handlers get empty text where
    // an 8-bit handler gets the null itself.
    XString x;
    explicit WideText(const char *utf8) { x.setFromUtf8(utf8 ? utf8 : ""); }
    const wchar_t *w() { return x.getWideStr(); }
    const char16_t *u() { return x.getUtf16Str(); }
};

// The kinds that take the events common to all targets: percent done, abort check, progress info,
// task completed, text and binary data. Kind 0 of a default router is not in it, nor are 10 and 18
// to 20. The backing array lives as long as this list object, so it stays readable for the whole
// run.
const std::initializer_list<int> kBaseKinds = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17,
                                                21, 22, 23, 24, 25, 26, 27};

} // namespace

// Without a weak pointer no event reaches a handler; the event methods just return.
PevCallbackRouter::PevCallbackRouter() : m_kind(0), m_weak(nullptr) {}

// The router shares ownership of the weak pointer: the reference taken here is given back in the
// destructor.
PevCallbackRouter::PevCallbackRouter(_vmWeakPtr *weak, int kind) : m_kind(kind), m_weak(weak)
{
    if (m_weak)
        m_weak->incRefCount();
}

PevCallbackRouter::~PevCallbackRouter()
{
    if (m_weak)
        m_weak->decRefCount();
    m_weak = nullptr;
    m_kind = 0;
}

// Null when memory runs out. The constructor has not run then, so no reference on weak was taken.
PevCallbackRouter *PevCallbackRouter::createNewObject(_vmWeakPtr *weak, int kind)
{
    return new (std::nothrow) PevCallbackRouter(weak, kind);
}

// Each event method holds one of these as a local, so every return path ends the delivery it
// began. The target stays null when the router has no weak pointer, when its kind is not in the
// list, or when enterDelivery yields nothing. A tar event, with the list {5}, on a router of kind
// 3 stops at the kind test and never enters.
PevCallbackRouter::Delivery::Delivery(const PevCallbackRouter &r, std::initializer_list<int> kinds)
    : m_weak(nullptr), m_target(nullptr)
{
    if (!r.m_weak)
        return;
    bool wanted = false;
    for (int k : kinds)
        if (k == r.m_kind)
            wanted = true;
    if (!wanted)
        return;
    m_target = r.m_weak->enterDelivery();
    // Kept only after a successful entry, because the destructor reads it to decide whether to
    // leave. Setting it earlier would call leaveDelivery without a matching entry. No reference is
    // taken, so the router has to outlive the delivery.
    if (m_target)
        m_weak = r.m_weak;
}

PevCallbackRouter::Delivery::~Delivery()
{
    if (m_weak)
        m_weak->leaveDelivery();
}

// The common events share one pattern: enter a delivery, then choose the call by kind. The local
// turn must live until the handler has returned, since its destructor ends the delivery.
void PevCallbackRouter::pevPercentDone(int percent, bool &abort)
{
    // Set before the delivery is tried, so a router without a target answers "no abort" instead of
    // leaving the caller's old value.
    abort = false;
    Delivery turn(*this, kBaseKinds);
    void *t = turn.target();
    if (!t)
        return;
    if (is8(m_kind))
        as8(t)->PercentDone(percent, &abort);
    else if (isW(m_kind))
        asW(t)->PercentDone(percent, &abort);
    else if (isU(m_kind))
        asU(t)->PercentDone(percent, &abort);
    else {
        _vmCProgressRecord *r = asRec(t);
        // Kind 8 prefers the function that also takes userData and falls back to the plain one
        // when that is not set; kind 9 uses the plain one only. A non-zero return asks for the
        // abort. With neither function set, abort stays false.
        if (m_kind == 8 && r->percentDoneUd)
            abort = r->percentDoneUd(percent, r->userData) != 0;
        else if (r->percentDone)
            abort = r->percentDone(percent) != 0;
    }
}

void PevCallbackRouter::pevAbortCheck(bool &abort)
{
    abort = false;
    Delivery turn(*this, kBaseKinds);
    void *t = turn.target();
    if (!t)
        return;
    if (is8(m_kind))
        as8(t)->AbortCheck(&abort);
    else if (isW(m_kind))
        asW(t)->AbortCheck(&abort);
    else if (isU(m_kind))
        asU(t)->AbortCheck(&abort);
    else {
        _vmCProgressRecord *r = asRec(t);
        // The same order of choice as in pevPercentDone: the userData form for kind 8 if set,
        // otherwise the plain form.
        if (m_kind == 8 && r->abortCheckUd)
            abort = r->abortCheckUd(r->userData) != 0;
        else if (r->abortCheck)
            abort = r->abortCheck() != 0;
    }
}

void PevCallbackRouter::pevProgressInfo(const char *name, const char *value)
{
    Delivery turn(*this, kBaseKinds);
    void *t = turn.target();
    if (!t)
        return;
    if (is8(m_kind)) {
        as8(t)->ProgressInfo(name, value);
    } else if (isW(m_kind) || isU(m_kind) || m_kind == 9) {
        // The conversions are made only for the kinds that need them, and both objects live to the
        // end of this block, past the handler's return.
        WideText n(name), v(value);
        if (isW(m_kind))
            asW(t)->ProgressInfo(n.w(), v.w());
        else if (isU(m_kind))
            asU(t)->ProgressInfo(n.u(), v.u());
        else if (asRec(t)->progressInfo)
            asRec(t)->progressInfo(n.w(), v.w());
    } else {
        // Only kind 8 is left here, so the text goes out unconverted. Kind 9 puts wide text
        // through the same progressInfo member above, so a router's kind must match the functions
        // stored in its record.
        _vmCProgressRecord *r = asRec(t);
        if (r->progressInfoUd)
            r->progressInfoUd(name, value, r->userData);
        else if (r->progressInfo)
            r->progressInfo(name, value);
    }
}

namespace {

// Raises the task's in-completion-callback flag for one TaskCompleted call, so that the task
// refuses Run, RunSynchronously, Wait and Cancel from inside the handler.
class CompletionFlag {
public:
    // The destructor lowers the flag even when the handler leaves by an exception. Only a raw
    // pointer is kept, so the task must outlive this object.
    explicit CompletionFlag(ClsTask *t) : m_task(t) { m_task->setInCompletionCallback(true); }
    ~CompletionFlag() { m_task->setInCompletionCallback(false); }

private:
    ClsTask *m_task;
    CompletionFlag(const CompletionFlag &) = delete;
    CompletionFlag &operator=(const CompletionFlag &) = delete;
};

// The temporary handle of one delivery takes a reference of its own on the task; destroying
// the handle releases it.
template <class Handle> void deliverTaskCompleted(ClsTask *task, void (*call)(Handle &, void *), void *target)
{
    // The order of the locals matters. They are destroyed in reverse, so the flag is lowered while
    // h still holds its reference. Were the flag declared first, h could release the last
    // reference before the flag is touched.
    Handle h{typename Handle::NoTask()};
    // Taken before inject, because h gives up one reference when it goes and that must not be the
    // caller's.
    task->incRefCount();
    h.inject(task);
    CompletionFlag flag(task);
    call(h, target);
}

} // namespace

// A null or invalid task is dropped before a delivery is entered. After that the kind picks the
// handle type: VmTask for the 8-bit classes and both record kinds, VmTaskW for the wide classes
// and VmTaskU for the UTF-16 ones.
void PevCallbackRouter::pevTaskCompleted(ClsTask *task)
{
    if (!task || !task->isValidTask())
        return;
    Delivery turn(*this, kBaseKinds);
    void *t = turn.target();
    if (!t)
        return;
    if (is8(m_kind)) {
        // The lambda captures nothing, so it converts to the plain function pointer that
        // deliverTaskCompleted takes; the target travels separately as the void pointer.
        deliverTaskCompleted<VmTask>(task, [](VmTask &h, void *p) { as8(p)->TaskCompleted(h); }, t);
    } else if (isW(m_kind)) {
        deliverTaskCompleted<VmTaskW>(task, [](VmTaskW &h, void *p) { asW(p)->TaskCompleted(h); }, t);
    } else if (isU(m_kind)) {
        deliverTaskCompleted<VmTaskU>(task, [](VmTaskU &h, void *p) { asU(p)->TaskCompleted(h); }, t);
    } else {
        _vmCProgressRecord *r = asRec(t);
        if (m_kind == 8 && r->taskCompletedUd)
            deliverTaskCompleted<VmTask>(task, [](VmTask &h, void *p) {
                // The record is recovered from p because a lambda that captured r would not
                // convert to a function pointer.
                _vmCProgressRecord *rec = asRec(p);
                rec->taskCompletedUd(&h, rec->userData);
            }, t);
        else if (r->taskCompleted)
            deliverTaskCompleted<VmTask>(task, [](VmTask &h, void *p) { asRec(p)->taskCompleted(&h); }, t);
    }
}

void PevCallbackRouter::pevTextData(const char *text)
{
    Delivery turn(*this, kBaseKinds);
    void *t = turn.target();
    if (!t)
        return;
    if (is8(m_kind)) {
        as8(t)->TextData(text);
    } else if (isW(m_kind) || isU(m_kind) || m_kind == 9) {
        WideText x(text);
        if (isW(m_kind))
            asW(t)->TextData(x.w());
        else if (isU(m_kind))
            asU(t)->TextData(x.u());
        else if (asRec(t)->textData)
            asRec(t)->textData(x.w());
    } else if (asRec(t)->textData) {
        // Kind 8 only. Unlike progress info, text has no userData form here, so the function gets
        // the text alone.
        asRec(t)->textData(text);
    }
}

// Bytes need no conversion, so each family gets the same pointer and length, and the two record
// kinds share one branch.
void PevCallbackRouter::pevBinaryData(const unsigned char *data, unsigned int length)
{
    Delivery turn(*this, kBaseKinds);
    void *t = turn.target();
    if (!t)
        return;
    if (is8(m_kind))
        as8(t)->BinaryData(data, length);
    else if (isW(m_kind))
        asW(t)->BinaryData(data, length);
    else if (isU(m_kind))
        asU(t)->BinaryData(data, length);
    else if (asRec(t)->binaryData)
        asRec(t)->binaryData(data, length);
}

// Rates go to the FTP, HTTP and SFTP kinds in their 8-bit and wide forms; the UTF-16 kinds 22, 23
// and 27 are not in the list. What HTTP calls SendRate is UploadRate for FTP and SFTP.
void PevCallbackRouter::pevSendRate(long long byteCount, unsigned int bytesPerSec)
{
    Delivery turn(*this, {2, 3, 7, 12, 13, 17});
    void *t = turn.target();
    if (!t)
        return;
    // No default is needed, as a kind outside the list has already returned with a null target. A
    // kind added to the list needs a case here too, or its delivery is entered and nothing is
    // called.
    switch (m_kind) {
    case 2: static_cast<VmFtp2Progress *>(as8(t))->UploadRate(byteCount, bytesPerSec); break;
    case 3: static_cast<VmHttpProgress *>(as8(t))->SendRate(byteCount, bytesPerSec); break;
    case 7: static_cast<VmSFtpProgress *>(as8(t))->UploadRate(byteCount, bytesPerSec); break;
    case 12: static_cast<VmFtp2ProgressW *>(asW(t))->UploadRate(byteCount, bytesPerSec); break;
    case 13: static_cast<VmHttpProgressW *>(asW(t))->SendRate(byteCount, bytesPerSec); break;
    case 17: static_cast<VmSFtpProgressW *>(asW(t))->UploadRate(byteCount, bytesPerSec); break;
    }
}

// The counterpart of pevSendRate with the same kinds: DownloadRate for FTP and SFTP, ReceiveRate
// for HTTP.
void PevCallbackRouter::pevReceiveRate(long long byteCount, unsigned int bytesPerSec)
{
    Delivery turn(*this, {2, 3, 7, 12, 13, 17});
    void *t = turn.target();
    if (!t)
        return;
    switch (m_kind) {
    case 2: static_cast<VmFtp2Progress *>(as8(t))->DownloadRate(byteCount, bytesPerSec); break;
    case 3: static_cast<VmHttpProgress *>(as8(t))->ReceiveRate(byteCount, bytesPerSec); break;
    case 7: static_cast<VmSFtpProgress *>(as8(t))->DownloadRate(byteCount, bytesPerSec); break;
    case 12: static_cast<VmFtp2ProgressW *>(asW(t))->DownloadRate(byteCount, bytesPerSec); break;
    case 13: static_cast<VmHttpProgressW *>(asW(t))->ReceiveRate(byteCount, bytesPerSec); break;
    case 17: static_cast<VmSFtpProgressW *>(asW(t))->DownloadRate(byteCount, bytesPerSec); break;
    }
}

// FTP events reach the 8-bit FTP class only.
#define VM_FTP_EVENT(body)                                        \
    Delivery turn(*this, {2});                                    \
    void *t = turn.target();                                      \
    if (!t)                                                       \
        return;                                                   \
    VmFtp2Progress *ftp = static_cast<VmFtp2Progress *>(as8(t));  \
    body;

// The answer is cleared ahead of the macro because the macro returns early for any kind but 2, and
// such a router must still answer false. The other FTP events with an answer do the same.
void PevCallbackRouter::pevFtpBeginDownload(const char *p, bool &s) { s = false; VM_FTP_EVENT(ftp->BeginDownloadFile(p, &s)) }
void PevCallbackRouter::pevFtpEndDownload(const char *p, long long n) { VM_FTP_EVENT(ftp->EndDownloadFile(p, n)) }
void PevCallbackRouter::pevFtpVerifyDownloadDir(const char *p, bool &s) { s = false; VM_FTP_EVENT(ftp->VerifyDownloadDir(p, &s)) }
void PevCallbackRouter::pevFtpBeginUpload(const char *p, bool &s) { s = false; VM_FTP_EVENT(ftp->BeginUploadFile(p, &s)) }
void PevCallbackRouter::pevFtpEndUpload(const char *p, long long n) { VM_FTP_EVENT(ftp->EndUploadFile(p, n)) }
void PevCallbackRouter::pevFtpVerifyUploadDir(const char *p, bool &s) { s = false; VM_FTP_EVENT(ftp->VerifyUploadDir(p, &s)) }
void PevCallbackRouter::pevFtpVerifyDeleteDir(const char *p, bool &s) { s = false; VM_FTP_EVENT(ftp->VerifyDeleteDir(p, &s)) }
void PevCallbackRouter::pevFtpVerifyDeleteFile(const char *p, bool &s) { s = false; VM_FTP_EVENT(ftp->VerifyDeleteFile(p, &s)) }
#undef VM_FTP_EVENT

// An event of a class with an 8-bit (kind k8, class T8) and a wide (kind kW, class TW) form:
// call8 or callW runs with the target as var.
#define VM_PAIR_EVENT(k8, kW, T8, TW, var, call8, callW) \
    Delivery turn(*this, {k8, kW});                      \
    void *t = turn.target();                             \
    if (!t)                                              \
        return;                                          \
    if (m_kind == k8) {                                  \
        T8 *var = static_cast<T8 *>(as8(t));             \
        call8;                                           \
    } else {                                             \
        TW *var = static_cast<TW *>(asW(t));             \
        callW;                                           \
    }

// HTTP events reach the 8-bit and wide HTTP classes.
#define VM_HTTP_EVENT(call8, callW) VM_PAIR_EVENT(3, 13, VmHttpProgress, VmHttpProgressW, h, call8, callW)

// The two arguments read alike, but h is a VmHttpProgress in the first and a VmHttpProgressW in
// the second, so each must be compiled in its own branch.
void PevCallbackRouter::pevHttpChunked() { VM_HTTP_EVENT(h->HttpChunked(), h->HttpChunked()) }
void PevCallbackRouter::pevHttpBeginReceive() { VM_HTTP_EVENT(h->HttpBeginReceive(), h->HttpBeginReceive()) }
void PevCallbackRouter::pevHttpEndReceive(bool ok) { VM_HTTP_EVENT(h->HttpEndReceive(ok), h->HttpEndReceive(ok)) }
void PevCallbackRouter::pevHttpBeginSend() { VM_HTTP_EVENT(h->HttpBeginSend(), h->HttpBeginSend()) }
void PevCallbackRouter::pevHttpEndSend(bool ok) { VM_HTTP_EVENT(h->HttpEndSend(ok), h->HttpEndSend(ok)) }

void PevCallbackRouter::pevHttpRedirect(const char *from, const char *to, bool &abort)
{
    if (!m_weak)
        return;  // the answer stays as the caller set it
    // Once a weak pointer exists the answer becomes false, even if the kind is neither 3 nor 13 or
    // the target is gone.
    abort = false;
    // The two WideText objects need separate declarations: a comma between them outside
    // parentheses would split the macro argument.
    VM_HTTP_EVENT(h->HttpRedirect(from, to, &abort), WideText f(from); WideText u(to); h->HttpRedirect(f.w(), u.w(), &abort))
}
#undef VM_HTTP_EVENT

// Kind 5 only. The wide and UTF-16 kinds 15 and 25 get the common events but not this one.
void PevCallbackRouter::pevTarNextFile(const char *path, long long fileSize, bool isDirectory, bool &skip)
{
    skip = false;
    Delivery turn(*this, {5});
    void *t = turn.target();
    if (!t)
        return;
    static_cast<VmTarProgress *>(as8(t))->NextTarFile(path, fileSize, isDirectory, &skip);
}

// Kind 6 only. Nothing is asked of the handler, and the strings are passed on as they came, null
// included.
void PevCallbackRouter::pevEmailReceived(const char *subject, const char *fromAddr, const char *fromName,
                                         const char *returnPath, const char *date, const char *uidl, int sizeInBytes)
{
    Delivery turn(*this, {6});
    void *t = turn.target();
    if (!t)
        return;
    static_cast<VmMailManProgress *>(as8(t))->EmailReceived(subject, fromAddr, fromName, returnPath, date, uidl,
                                                             sizeInBytes);
}

// Zip events reach the 8-bit and wide zip classes; paths are converted for the wide one.
#define VM_ZIP_EVENT(call8, callW) VM_PAIR_EVENT(4, 14, VmZipProgress, VmZipProgressW, z, call8, callW)

// All zip events with an answer clear it first, so false is the result for kinds other than 4 and
// 14.
void PevCallbackRouter::pevZipToBeAdded(const char *p, long long n, bool &x)
{
    x = false;
    // The path is converted inside the wide branch, so the 8-bit class costs no conversion.
    VM_ZIP_EVENT(z->ToBeAdded(p, n, &x), WideText w(p); z->ToBeAdded(w.w(), n, &x))
}
void PevCallbackRouter::pevZipDirToBeAdded(const char *p, bool &x)
{
    x = false;
    VM_ZIP_EVENT(z->DirToBeAdded(p, &x), WideText w(p); z->DirToBeAdded(w.w(), &x))
}
void PevCallbackRouter::pevZipFileAdded(const char *p, long long n, bool &a)
{
    a = false;
    VM_ZIP_EVENT(z->FileAdded(p, n, &a), WideText w(p); z->FileAdded(w.w(), n, &a))
}
void PevCallbackRouter::pevToBeZipped(const char *p, long long n, bool &x)
{
    x = false;
    VM_ZIP_EVENT(z->ToBeZipped(p, n, &x), WideText w(p); z->ToBeZipped(w.w(), n, &x))
}
void PevCallbackRouter::pevFileZipped(const char *p, long long n, long long c, bool &a)
{
    a = false;
    VM_ZIP_EVENT(z->FileZipped(p, n, c, &a), WideText w(p); z->FileZipped(w.w(), n, c, &a))
}
// The two sizes come as c, then n, the reverse of pevFileZipped. Both are long long, so the
// compiler would not notice a swap.
void PevCallbackRouter::pevToBeUnzipped(const char *p, long long c, long long n, bool d, bool &x)
{
    x = false;
    VM_ZIP_EVENT(z->ToBeUnzipped(p, c, n, d, &x), WideText w(p); z->ToBeUnzipped(w.w(), c, n, d, &x))
}
void PevCallbackRouter::pevSkippedForUnzip(const char *p, long long c, long long n, bool d)
{
    VM_ZIP_EVENT(z->SkippedForUnzip(p, c, n, d), WideText w(p); z->SkippedForUnzip(w.w(), c, n, d))
}
void PevCallbackRouter::pevFileUnzipped(const char *p, long long c, long long n, bool d, bool &a)
{
    a = false;
    VM_ZIP_EVENT(z->FileUnzipped(p, c, n, d, &a), WideText w(p); z->FileUnzipped(w.w(), c, n, d, &a))
}
// These begin and end events carry neither text nor an answer, so both branches make the same call
// on differently typed targets.
void PevCallbackRouter::pevZipAddFilesBegin() { VM_ZIP_EVENT(z->AddFilesBegin(), z->AddFilesBegin()) }
void PevCallbackRouter::pevZipAddFilesEnd() { VM_ZIP_EVENT(z->AddFilesEnd(), z->AddFilesEnd()) }
void PevCallbackRouter::pevWriteZipBegin() { VM_ZIP_EVENT(z->WriteZipBegin(), z->WriteZipBegin()) }
void PevCallbackRouter::pevWriteZipEnd() { VM_ZIP_EVENT(z->WriteZipEnd(), z->WriteZipEnd()) }
void PevCallbackRouter::pevUnzipBegin() { VM_ZIP_EVENT(z->UnzipBegin(), z->UnzipBegin()) }
void PevCallbackRouter::pevUnzipEnd() { VM_ZIP_EVENT(z->UnzipEnd(), z->UnzipEnd()) }
#undef VM_ZIP_EVENT
#undef VM_PAIR_EVENT

} // namespace velmora
