// An implementation class with Async twins, written the way every component class builds its
// tasks: a ClsWorkSample method per behaviour the task tests need, a thunk per method, and the
// handle VmWorkSample with the Async methods, LoadTaskCaller and LoadTaskResult.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>

#include "api/ClsBase.h"
#include "api/ClsTask.h"
#include "api/VmBaseProgress.h"
#include "api/VmMultiByteBase.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "foundation/DataBuffer.h"
#include "foundation/PevCallbackRouter.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/XString.h"
#include "system/Psdk.h"

namespace tasktest {

// A gate that blocking tasks wait at until the test opens it.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_open = true;
        }
        m_cond.notify_all();
    }
    void close()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_open = false;
    }
    // Waits up to ms; true when open.
    bool waitOpen(int ms)
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        return m_cond.wait_for(lk, std::chrono::milliseconds(ms), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};

inline Gate &gate()
{
    static Gate g;
    return g;
}

// Counters shared by the tests.
inline std::atomic<int> &liveObjects()
{
    static std::atomic<int> n{0};
    return n;
}
inline std::atomic<int> &blockedNow()
{
    static std::atomic<int> n{0};
    return n;
}
inline std::atomic<int> &calls()
{
    static std::atomic<int> n{0};
    return n;
}

} // namespace tasktest

namespace velmora {

class ClsWorkSample : public ClsBase {
public:
    static const int kCallerId = kClsZip;      // as a zip object would be
    static const int kChildId = kClsStringArray;

    explicit ClsWorkSample(int id = kCallerId)
    {
        setClsObjType(id);
        ++tasktest::liveObjects();
    }
    ~ClsWorkSample() override
    {
        --tasktest::liveObjects();
        if (m_deathFlag)
            m_deathFlag->store(true);
    }
    // Raised by the destructor when set: lets a test see this very object die.
    std::atomic<bool> *m_deathFlag = nullptr;
    static ClsWorkSample *createNewCls(int id = kCallerId) { return new (std::nothrow) ClsWorkSample(id); }

    // Reports two progress values and 50 and 100 percent, then copies the input.
    bool Echo(XString &in, XString &out, ProgressEvent *pev)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "Echo");
        ++tasktest::calls();
        ProgressMonitorPtr pmp(pev, (unsigned)m_heartbeatMs.load(), (unsigned)m_percentDoneScale.load(), 2);
        if (ProgressMonitor *pm = pmp.getPm()) {
            pm->progressInfo("input", in.getUtf8());
            pm->progressInfo("step", "copy");
            pm->consumeProgress(1, m_log);
            pm->consumeProgress(1, m_log);
        }
        m_log.LogData("input", in.getUtf8());
        bool ok = out.copyFromX(in);
        logSuccessFailure(ok);
        return ok;
    }

    bool Fail(XString &reason)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "Fail");
        ++tasktest::calls();
        m_log.LogError(reason.getUtf8());
        logSuccessFailure(false);
        return false;
    }

    // Blocks at the test gate, checking for an abort every 5 ms; false when aborted.
    bool Block(ProgressEvent *pev)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "Block");
        ++tasktest::calls();
        ++tasktest::blockedNow();
        ProgressMonitorPtr pmp(pev, 0, 100, 0);
        bool ok = true;
        while (!tasktest::gate().waitOpen(5)) {
            if (pmp.abortCheck(m_log)) {
                m_log.LogError("Aborted.");
                ok = false;
                break;
            }
        }
        --tasktest::blockedNow();
        logSuccessFailure(ok);
        return ok;
    }

    // Works up to maxMs, checking for an abort every millisecond; false when aborted.
    bool LongRun(int maxMs, ProgressEvent *pev)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "LongRun");
        ++tasktest::calls();
        m_started.store(true);
        ProgressMonitorPtr pmp(pev, 0, 100, 0);
        unsigned start = Psdk::getTickCount();
        bool ok = true;
        while (Psdk::getTickCount() - start < (unsigned)maxMs) {
            if (pmp.abortCheck(m_log)) {
                m_log.LogError("Aborted.");
                ok = false;
                break;
            }
            Psdk::sleepMs(1);
        }
        logSuccessFailure(ok);
        return ok;
    }

    int Add(int a, int b)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "Add");
        ++tasktest::calls();
        logSuccessFailure(true);
        return a + b;
    }

    bool Reverse(DataBuffer &in, DataBuffer &out)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "Reverse");
        ++tasktest::calls();
        out.clear();
        const unsigned char *p = in.getData2();
        for (unsigned i = in.getSize(); i > 0; --i)
            out.appendChar((char)p[i - 1]);
        logSuccessFailure(true);
        return true;
    }

    // A new object (one reference, the caller's), or null when failing.
    ClsWorkSample *MakeChild(bool fail)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "MakeChild");
        ++tasktest::calls();
        ClsWorkSample *c = fail ? nullptr : createNewCls(kChildId);
        logSuccessFailure(c != nullptr);
        return c;
    }

    // Describes every kind of argument in one text.
    bool Describe(int i, long long i64, unsigned long ul, bool b, XString &s, DataBuffer &d, ClsWorkSample &other,
                  XString &out)
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "Describe");
        ++tasktest::calls();
        out.clear();
        out.appendInt(i);
        out.appendUtf8(",");
        out.appendInt64(i64);
        out.appendUtf8(",");
        out.appendInt64((long long)ul);
        out.appendUtf8(b ? ",true," : ",false,");
        out.appendX(s);
        out.appendUtf8(",");
        out.appendUint32(d.getSize());
        out.appendUtf8(",");
        out.appendInt(other.get_ClsObjType());
        logSuccessFailure(true);
        return true;
    }

    bool Noop()
    {
        CritSecExitor cs(this);
        ++tasktest::calls();
        m_lastMethodSuccess.store(true);
        return true;
    }

    std::atomic<bool> m_started{false};
};

// ---- Thunks: fn_<object>_<method>(caller, task) ----

inline bool fn_worksample_echo(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask())
        return false;
    XString in, out;
    task->getStringArg(0, in);
    bool ok = static_cast<ClsWorkSample *>(caller)->Echo(in, out, task->getTaskProgressEvent());
    caller->put_LastMethodSuccess(ok);
    task->setStringResult(ok, out);
    return true;
}

inline bool fn_worksample_fail(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask())
        return false;
    XString reason;
    task->getStringArg(0, reason);
    XString empty;
    bool ok = static_cast<ClsWorkSample *>(caller)->Fail(reason);
    caller->put_LastMethodSuccess(ok);
    task->setStringResult(ok, empty);
    return true;
}

inline bool fn_worksample_block(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask())
        return false;
    task->setBoolStatusResult(static_cast<ClsWorkSample *>(caller)->Block(task->getTaskProgressEvent()));
    return true;
}

inline bool fn_worksample_longrun(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask())
        return false;
    int ms = task->getIntArg(0);
    task->setBoolStatusResult(static_cast<ClsWorkSample *>(caller)->LongRun(ms, task->getTaskProgressEvent()));
    return true;
}

inline bool fn_worksample_add(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask())
        return false;
    task->setIntResult(static_cast<ClsWorkSample *>(caller)->Add(task->getIntArg(0), task->getIntArg(1)));
    caller->put_LastMethodSuccess(true);
    return true;
}

inline bool fn_worksample_reverse(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask())
        return false;
    DataBuffer in, out;
    task->getBinaryArg(0, in);
    bool ok = static_cast<ClsWorkSample *>(caller)->Reverse(in, out);
    caller->put_LastMethodSuccess(ok);
    task->setBinaryResult(ok, out);
    return true;
}

inline bool fn_worksample_makechild(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask())
        return false;
    ClsWorkSample *child = static_cast<ClsWorkSample *>(caller)->MakeChild(task->getBoolArg(0));
    caller->put_LastMethodSuccess(child != nullptr);
    task->setObjectResult(child);
    return true;
}

inline bool fn_worksample_describe(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask())
        return false;
    ClsBase *other = task->getObjectArg(6);
    if (!other)
        return false;
    XString s, out;
    DataBuffer d;
    task->getStringArg(4, s);
    task->getBinaryArg(5, d);
    bool ok = static_cast<ClsWorkSample *>(caller)->Describe(task->getIntArg(0), task->getInt64Arg(1),
                                                             task->getULongArg(2), task->getBoolArg(3), s, d,
                                                             *static_cast<ClsWorkSample *>(other), out);
    caller->put_LastMethodSuccess(ok);
    task->setStringResult(ok, out);
    return true;
}

inline bool fn_worksample_noop(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask())
        return false;
    task->setBoolStatusResult(static_cast<ClsWorkSample *>(caller)->Noop());
    return true;
}

} // namespace velmora

// The handle, with the Async shape every component handle follows.
class VmWorkSample : public VmClassWithCallbacks {
public:
    VmWorkSample()
    {
        if (velmora::ClsWorkSample *c = velmora::ClsWorkSample::createNewCls())
            adoptImpl(c, c);
    }
    explicit VmWorkSample(int clsId)
    {
        if (velmora::ClsWorkSample *c = velmora::ClsWorkSample::createNewCls(clsId))
            adoptImpl(c, c);
    }
    velmora::ClsWorkSample *impl() { return static_cast<velmora::ClsWorkSample *>(getImpl()); }

    void put_EventCallbackObject(VmBaseProgress *p) { setEventCallback(p, kCallbackBase); }
    // Any family: the kind tells which (1..7, 11..17, 21..27).
    void attachCallback(VmProgressBase *p, int kind) { setEventCallback(p, kind); }

    VmTask *EchoAsync(const char *in) { return makeTask("EchoAsync", velmora::fn_worksample_echo, [&](velmora::ClsTask *t) { t->pushStringArg(in, m_utf8); }); }
    VmTask *FailAsync(const char *reason) { return makeTask("FailAsync", velmora::fn_worksample_fail, [&](velmora::ClsTask *t) { t->pushStringArg(reason, m_utf8); }); }
    VmTask *BlockAsync() { return makeTask("BlockAsync", velmora::fn_worksample_block, [](velmora::ClsTask *) {}); }
    VmTask *LongRunAsync(int ms) { return makeTask("LongRunAsync", velmora::fn_worksample_longrun, [&](velmora::ClsTask *t) { t->pushIntArg(ms); }); }
    VmTask *AddAsync(int a, int b) { return makeTask("AddAsync", velmora::fn_worksample_add, [&](velmora::ClsTask *t) { t->pushIntArg(a); t->pushIntArg(b); }); }
    VmTask *ReverseAsync(velmora::DataBuffer &d) { return makeTask("ReverseAsync", velmora::fn_worksample_reverse, [&](velmora::ClsTask *t) { t->pushBinaryArg_copy(d); }); }
    VmTask *MakeChildAsync(bool fail) { return makeTask("MakeChildAsync", velmora::fn_worksample_makechild, [&](velmora::ClsTask *t) { t->pushBoolArg(fail); }); }
    VmTask *NoopAsync() { return makeTask("NoopAsync", velmora::fn_worksample_noop, [](velmora::ClsTask *) {}); }
    VmTask *DescribeAsync(int i, long long i64, unsigned long ul, bool b, const char *s, velmora::DataBuffer &d, VmWorkSample &other)
    {
        velmora::ClsBase *o = other.validBase();
        return makeTask("DescribeAsync", velmora::fn_worksample_describe, [&](velmora::ClsTask *t) {
            t->pushIntArg(i);
            t->pushInt64Arg(i64);
            t->pushULongArg(ul);
            t->pushBoolArg(b);
            t->pushStringArg(s, m_utf8);
            t->pushBinaryArg(d);
            if (o)
                t->pushObjectArg(o);
        });
    }

    // Adopts the caller object of a task made by a handle of this class.
    bool LoadTaskCaller(VmTask &task) { return adopt(VmTask::refTaskCaller(task, velmora::ClsWorkSample::kCallerId)); }
    // Adopts the object result of a task (a child object).
    bool LoadTaskResult(VmTask &task) { return adopt(VmTask::refTaskResult(task, velmora::ClsWorkSample::kChildId)); }

private:
    bool adopt(velmora::ClsBase *o)
    {
        if (!o)
            return false;
        adoptImpl(o, o);
        return true;
    }

    template <class Push> VmTask *makeTask(const char *name, velmora::VmTaskFunction fn, Push push)
    {
        velmora::ClsBase *impl = validBase();
        if (!impl)
            return nullptr;
        velmora::ClsTask *task = velmora::ClsTask::createNewCls();
        if (!task)
            return nullptr;
        task->setAppProgressEvent(velmora::PevCallbackRouter::createNewObject(m_eventCallback, m_callbackKind));
        push(task);
        task->setTaskFunction(impl, fn);
        VmTask *h = VmTask::createNew();
        if (!h) {
            task->deleteSelf();
            return nullptr;
        }
        h->put_Utf8(m_utf8);
        h->inject(task);
        impl->injectStatus(name, true);
        return h;
    }
};
