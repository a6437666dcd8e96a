// A small implementation class and its handles, written the way every component class of
// the library is: the tests of the handle pattern run against them.
#pragma once

#include <new>

#include "api/ClsBase.h"
#include "api/VmBaseProgress.h"
#include "api/VmMultiByteBase.h"
#include "api/VmString.h"
#include "foundation/PevCallbackRouter.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/XString.h"
#include "system/Psdk.h"

namespace velmora {

// Gives the handle tests an implementation class and three handles over it, for char, wchar_t and
// char16_t text. A handle call passes beginCall, converts its text to an XString, runs the
// ClsSample method and returns the outcome through endCall; the ClsSample method takes the
// object's lock, opens a log context and then works. Calls with progress also build a
// PevCallbackRouter in the handle, whose sink the implementation wraps in a ProgressMonitorPtr.
// The constructor and destructor keep s_live equal to the number of living implementation objects,
// so a test can see whether one was left behind.
class ClsSample : public ClsBase {
public:
    static ClsSample *createNewCls() { return new (std::nothrow) ClsSample(); }

    // Logs the input and copies it to the output.
    bool Echo(XString &in, XString &out)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "Echo");
        m_log.LogData("input", in.getUtf8());
        bool ok = out.copyFromX(in);
        logSuccessFailure(ok);
        return ok;
    }

    bool Fail(XString &reason)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "Fail");
        m_log.LogError(reason.getUtf8());
        logSuccessFailure(false);
        return false;
    }

    // Reports n units of progress; false when the callback or AbortCurrent stops it.
    bool Count(int n, ProgressEvent *pev)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "Count");
        // n is the total that progress is measured against and the loop consumes one unit a turn,
        // so with n = 4 each turn is a quarter of the work. With n of 0 or less the loop does not
        // run and the call succeeds.
        ProgressMonitorPtr pmp(pev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), n);
        bool ok = true;
        for (int i = 0; i < n && ok; ++i) {
            ProgressMonitor *pm = pmp.getPm();
            // Without a monitor there are no units to count, yet the abort check must still run,
            // or AbortCurrent could not stop a call that has no callback.
            if (pm ? pm->consumeProgress(1, m_log) : pmp.abortCheck(m_log))
                ok = false;
        }
        if (!ok)
            m_log.LogError("Aborted by application.");
        logSuccessFailure(ok);
        return ok;
    }

    // Works for up to maxMs milliseconds, checking for an abort every millisecond; false when
    // aborted. m_started is raised once the prologue has run.
    bool LongRun(int maxMs, ProgressEvent *pev)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "LongRun");
        // Raised under the lock, so a thread that sees it knows the call is under way. It is not
        // lowered again, so it says nothing about a second call on the same object.
        m_started.store(true);
        ProgressMonitorPtr pmp(pev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 0);
        unsigned start = Psdk::getTickCount();
        bool ok = true;
        // The unsigned difference stays right when the tick count wraps: from FFFFFFF0 to 10 (hex)
        // it is 32 ms. maxMs must not be negative, as the cast would make it a huge wait; 0
        // succeeds without an abort check.
        while (Psdk::getTickCount() - start < (unsigned)maxMs) {
            if (pmp.abortCheck(m_log)) {
                m_log.LogError("Aborted by application.");
                ok = false;
                break;
            }
            Psdk::sleepMs(1);
        }
        logSuccessFailure(ok);
        return ok;
    }

    // An object argument: its magic is checked, then it is used.
    bool Adopt(ClsSample &other)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "Adopt");
        // An argument that fails the check is not touched again, so its reference count is read
        // only after this line.
        if (!checkClsArg(other, m_log))
            return false;
        m_log.LogDataLong("otherRefCount", other.getRefCount());
        logSuccessFailure(true);
        return true;
    }

    // The new object belongs to the caller, and null means it could not be allocated.
    // VmSample::MakeChild either puts it into a handle or deletes it.
    ClsSample *MakeChild()
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "MakeChild");
        ClsSample *c = createNewCls();
        logSuccessFailure(c != nullptr);
        return c;
    }

    // Atomic because another thread can wait on it while LongRun holds the object's lock.
    std::atomic<bool> m_started{false};
    static std::atomic<int> s_live;

    ClsSample() { ++s_live; }
    ~ClsSample() override { --s_live; }
};

// Inline, so that the test files including this header share one counter.
inline std::atomic<int> ClsSample::s_live{0};

} // namespace velmora

// The char handle.
class VmSample : public VmClassWithCallbacks {
public:
    // If the implementation cannot be allocated the handle stays empty, and construction itself
    // reports nothing.
    VmSample()
    {
        velmora::ClsSample *c = velmora::ClsSample::createNewCls();
        if (c)
            adoptImpl(c, c);
    }
    // A handle whose implementation object could not be created.
    struct NoImpl {};
    // Also the starting point in MakeChild, where a default constructed handle would create a
    // ClsSample that is not wanted.
    explicit VmSample(NoImpl) {}

    static VmSample *createNew() { return new (std::nothrow) VmSample(); }
    void inject(void *impl)
    {
        // The cast from void * checks nothing, so impl must have been a ClsSample pointer when it
        // was passed in.
        velmora::ClsSample *c = static_cast<velmora::ClsSample *>(impl);
        adoptImpl(c, c);
    }
    velmora::ClsSample *impl() { return static_cast<velmora::ClsSample *>(getImpl()); }

    void put_EventCallbackObject(VmBaseProgress *p) { setEventCallback(p, kCallbackBase); }
    VmBaseProgress *get_EventCallbackObject()
    {
        // The cast back is right because the setter above accepts only a VmBaseProgress.
        return static_cast<VmBaseProgress *>(VmClassWithCallbacks::get_EventCallbackObject());
    }

    bool get_AbortCurrent()
    {
        velmora::ClsBase *b = validBase();
        return b && b->get_AbortCurrent();
    }
    void put_AbortCurrent(bool v)
    {
        if (velmora::ClsBase *b = validBase())
            b->put_AbortCurrent(v);
    }
    int get_PercentDoneScale()
    {
        velmora::ClsBase *b = validBase();
        // Without a valid implementation the getter answers 100 and the setter does nothing.
        return b ? b->get_PercentDoneScale() : 100;
    }
    void put_PercentDoneScale(int v)
    {
        if (velmora::ClsBase *b = validBase())
            b->put_PercentDoneScale(v);
    }

    bool Echo(const char *in, VmString &out)
    {
        if (!beginCall())
            return false;
        velmora::ClsSample *c = static_cast<velmora::ClsSample *>(m_impl);
        velmora::XString x;
        toXString(in, x);
        velmora::XString *o = out.getImpl();
        if (!o)
            return false;
        return endCall(c->Echo(x, *o));
    }
    const char *echo(const char *in)
    {
        // The text lives in a result string of the handle, so the caller does not free it. A
        // failed call gives null, which differs from an empty text.
        VmString *s = nextResultString();
        if (!s || !Echo(in, *s))
            return nullptr;
        return rtnMbString(s);
    }
    bool Fail(const char *reason)
    {
        if (!beginCall())
            return false;
        velmora::ClsSample *c = static_cast<velmora::ClsSample *>(m_impl);
        velmora::XString x;
        toXString(reason, x);
        return endCall(c->Fail(x));
    }
    bool Count(int n)
    {
        if (!beginCall())
            return false;
        velmora::ClsSample *c = static_cast<velmora::ClsSample *>(m_impl);
        // The router lives on this stack frame, so the sink made from it must not be kept after
        // the call returns.
        velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
        return endCall(c->Count(n, progressSink(router)));
    }
    bool LongRun(int maxMs)
    {
        if (!beginCall())
            return false;
        velmora::ClsSample *c = static_cast<velmora::ClsSample *>(m_impl);
        velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
        return endCall(c->LongRun(maxMs, progressSink(router)));
    }
    bool Adopt(VmSample &other)
    {
        if (!beginCall())
            return false;
        velmora::ClsSample *c = static_cast<velmora::ClsSample *>(m_impl);
        velmora::ClsSample *o = static_cast<velmora::ClsSample *>(other.getImpl());
        if (!o)
            return false;
        // Holds the argument's object until after the call, even if its own handle lets go of it
        // meanwhile.
        velmora::_clsBaseHolder hold;
        hold.holdReference(o);
        return endCall(c->Adopt(*o));
    }
    VmSample *MakeChild()
    {
        if (!beginCall())
            return nullptr;
        velmora::ClsSample *c = static_cast<velmora::ClsSample *>(m_impl);
        velmora::ClsSample *child = c->MakeChild();
        if (!child)
            return nullptr;
        VmSample *h = new (std::nothrow) VmSample(NoImpl());
        // With no handle to own it the child would leak, so it is deleted here.
        if (!h) {
            child->deleteSelf();
            return nullptr;
        }
        endCall(true);
        initResultHandle(*h, child, child);
        return h;
    }

    // Test hooks: a handle whose own magic is broken (restored before destruction).
    void breakMagic() { m_handleMagic = 0; }
    void repairMagic() { m_handleMagic = kHandleMagic; }
};

// The wide and UTF-16 handles over the same implementation class.
class VmSampleW : public VmWideCharBase {
public:
    VmSampleW()
    {
        velmora::ClsSample *c = velmora::ClsSample::createNewCls();
        if (c)
            adoptImpl(c, c);
    }
    struct NoImpl {};
    explicit VmSampleW(NoImpl) {}
    bool Echo(const wchar_t *in, VmString &out)
    {
        // The output is checked first, so beginCall does not run for a call that has nowhere to
        // put its result.
        if (!out.getImpl() || !beginCall())
            return false;
        velmora::ClsSample *c = static_cast<velmora::ClsSample *>(m_impl);
        velmora::XString x;
        toXString(in, x);
        return endCall(c->Echo(x, *out.getImpl()));
    }
    const wchar_t *echo(const wchar_t *in)
    {
        VmString *s = nextResultString();
        if (!s || !Echo(in, *s))
            return nullptr;
        return rtnWideString(s);
    }
};

class VmSampleU : public VmUtf16Base {
public:
    VmSampleU()
    {
        velmora::ClsSample *c = velmora::ClsSample::createNewCls();
        if (c)
            adoptImpl(c, c);
    }
    bool Echo(const char16_t *in, VmString &out)
    {
        if (!out.getImpl() || !beginCall())
            return false;
        velmora::ClsSample *c = static_cast<velmora::ClsSample *>(m_impl);
        velmora::XString x;
        toXString(in, x);
        return endCall(c->Echo(x, *out.getImpl()));
    }
    const char16_t *echo(const char16_t *in)
    {
        VmString *s = nextResultString();
        if (!s || !Echo(in, *s))
            return nullptr;
        return rtnUtf16(s);
    }
};
