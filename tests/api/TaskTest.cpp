// Tasks end to end through a sample class's Async methods: building, the states, Run,
// RunSynchronously, Wait, Cancel, typed results, object adoption, progress logs, the callback
// router's TaskCompleted for every family, and invalid task objects.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "TaskSample.h"
#include "TaskTestUtil.h"
#include "api/ClsTask.h"
#include "api/VmByteData.h"
#include "api/VmTask.h"
#include "foundation/RefCountedObject.h"

using tasktest::waitUntil;
using velmora::ClsTask;

namespace {

bool contains(const char *hay, const char *needle) { return hay && std::strstr(hay, needle) != nullptr; }

} // namespace

TEST(TaskBase, NewTaskIsEmptyWithFreshIds)
{
    ClsTask *a = ClsTask::createNewCls();
    ClsTask *b = ClsTask::createNewCls();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get_StatusInt(), 1);
    EXPECT_GT(a->get_TaskId(), 0);
    EXPECT_NE(a->get_TaskId(), b->get_TaskId());
    velmora::XString ud;
    a->get_UserData(ud);
    EXPECT_TRUE(ud.isEmpty());
    EXPECT_TRUE(a->get_Inert());
    EXPECT_FALSE(a->get_Live());
    EXPECT_FALSE(a->get_Finished());
    a->deleteSelf();
    b->deleteSelf();
}

TEST(TaskBase, StatusNames)
{
    const char *texts[] = {"empty", "loaded", "queued", "running", "canceled", "aborted", "completed"};
    const char *logs[] = {"TASK_STATUS_EMPTY",    "TASK_STATUS_LOADED",  "TASK_STATUS_QUEUED",   "TASK_STATUS_RUNNING",
                          "TASK_STATUS_CANCELED", "TASK_STATUS_ABORTED", "TASK_STATUS_COMPLETED"};
    for (int i = 1; i <= 7; ++i) {
        EXPECT_STREQ(velmora::_clsTaskBase::statusText(i), texts[i - 1]);
        EXPECT_STREQ(velmora::_clsTaskBase::statusLogName(i), logs[i - 1]);
    }
    EXPECT_EQ(velmora::_clsTaskBase::statusText(0), nullptr);
    EXPECT_EQ(velmora::_clsTaskBase::statusText(8), nullptr);
}

TEST(Task, ApplicationMadeTaskIsEmptyAndCannotRun)
{
    VmTask t;
    EXPECT_STREQ(t.status(), "empty");
    EXPECT_FALSE(t.Run());
    EXPECT_FALSE(t.get_LastMethodSuccess());
    EXPECT_TRUE(contains(t.lastErrorText(), "A task can only be run when it is in the loaded state."));
    EXPECT_TRUE(contains(t.lastErrorText(), "taskState: empty"));
    EXPECT_FALSE(t.Wait(100));
    EXPECT_FALSE(t.Cancel());
    EXPECT_FALSE(t.RunSynchronously());
    EXPECT_STREQ(t.resultType(), "void");
    EXPECT_EQ(t.GetResultInt(), 0);
}

TEST(Task, AsyncRunWaitAndStringResult)
{
    VmWorkSample obj;
    std::unique_ptr<VmTask> t(obj.EchoAsync("hello"));
    ASSERT_TRUE(t);
    EXPECT_STREQ(t->status(), "loaded");
    EXPECT_TRUE(t->get_Inert());
    EXPECT_TRUE(contains(obj.lastErrorText(), "EchoAsync"));
    EXPECT_TRUE(contains(obj.lastErrorText(), "Success."));

    t->put_UserData("job-1");
    EXPECT_STREQ(t->userData(), "job-1");
    ASSERT_TRUE(t->Run());
    EXPECT_TRUE(t->get_LastMethodSuccess());
    ASSERT_TRUE(t->Wait(0));
    EXPECT_STREQ(t->status(), "completed");
    EXPECT_EQ(t->get_StatusInt(), 7);
    EXPECT_TRUE(t->get_Finished());
    EXPECT_TRUE(t->get_TaskSuccess());
    EXPECT_STREQ(t->resultType(), "string");
    EXPECT_STREQ(t->getResultString(), "hello");
    EXPECT_STREQ(t->resultString(), "hello");
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_TRUE(contains(t->resultErrorText(), "Echo:"));
    EXPECT_TRUE(contains(t->resultErrorText(), "input: hello"));

    // A task runs once.
    EXPECT_FALSE(t->Run());
    EXPECT_TRUE(contains(t->lastErrorText(), "taskState: completed"));
    EXPECT_FALSE(t->RunSynchronously());
    EXPECT_FALSE(t->Cancel());
}

TEST(Task, Utf8FlagIsCopiedFromTheMakingHandle)
{
    VmWorkSample obj;
    obj.put_Utf8(true);
    std::unique_ptr<VmTask> t(obj.EchoAsync("gr\xC3\xBC\xC3\x9F"));
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->get_Utf8());
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_STREQ(t->getResultString(), "gr\xC3\xBC\xC3\x9F");
}

TEST(Task, FailedMethodStillCompletes)
{
    VmWorkSample obj;
    std::unique_ptr<VmTask> t(obj.FailAsync("disk on fire"));
    ASSERT_TRUE(t && t->Run());
    ASSERT_TRUE(t->Wait(-1));
    EXPECT_STREQ(t->status(), "completed");
    EXPECT_FALSE(t->get_TaskSuccess());
    EXPECT_STREQ(t->resultType(), "string");
    EXPECT_FALSE(t->GetResultBool());
    VmString s;
    EXPECT_FALSE(t->GetResultString(s));
    EXPECT_EQ(t->getResultString(), nullptr);
    EXPECT_FALSE(t->get_LastMethodSuccess());
    EXPECT_TRUE(contains(t->resultErrorText(), "disk on fire"));
}

TEST(Task, RunSynchronouslyFiresTaskCompletedOnTheCallingThread)
{
    VmWorkSample obj;
    tasktest::TaskRecorder rec;
    obj.put_EventCallbackObject(&rec);
    std::unique_ptr<VmTask> t(obj.EchoAsync("sync"));
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->RunSynchronously());
    ASSERT_EQ(rec.numCompletions(), 1u);
    tasktest::Completion c = rec.completions()[0];
    EXPECT_EQ(c.thread, std::this_thread::get_id());
    EXPECT_EQ(c.status, 7);
    EXPECT_TRUE(c.gotResult);
    EXPECT_EQ(c.result, "sync");
    EXPECT_EQ(c.taskId, t->get_TaskId());
    EXPECT_STREQ(t->status(), "completed");
}

TEST(Task, TaskCompletedRunsOnTheWorkerAndRefusesReentry)
{
    VmWorkSample obj;
    tasktest::TaskRecorder rec;
    obj.put_EventCallbackObject(&rec);
    std::unique_ptr<VmTask> t(obj.EchoAsync("pooled"));
    ASSERT_TRUE(t && t->Run());
    ASSERT_TRUE(waitUntil([&] { return rec.numCompletions() == 1; }));
    tasktest::Completion c = rec.completions()[0];
    EXPECT_NE(c.thread, std::this_thread::get_id());
    EXPECT_EQ(c.status, 7);
    EXPECT_EQ(c.statusText, "completed");
    EXPECT_FALSE(c.waitAnswer);
    EXPECT_FALSE(c.runAnswer);
    EXPECT_FALSE(c.cancelAnswer);
    EXPECT_FALSE(c.runSyncAnswer);
    EXPECT_TRUE(c.gotResult);
    EXPECT_EQ(c.result, "pooled");
    // The flag is down again once the handler returned.
    EXPECT_TRUE(t->Wait(0));
}

TEST(Task, ProgressEventsReachTheCallbackAndTheProgressLog)
{
    VmWorkSample obj;
    tasktest::TaskRecorder rec;
    obj.put_EventCallbackObject(&rec);
    std::unique_ptr<VmTask> t(obj.EchoAsync("abc"));
    ASSERT_TRUE(t);
    t->put_KeepProgressLog(true);
    EXPECT_TRUE(t->get_KeepProgressLog());
    ASSERT_TRUE(t->Run() && t->Wait(0));
    ASSERT_TRUE(waitUntil([&] { return rec.numCompletions() == 1; }));
    EXPECT_EQ(t->get_PercentDone(), 100);
    ASSERT_EQ(t->get_ProgressLogSize(), 2);
    EXPECT_STREQ(t->progressInfoName(0), "input");
    EXPECT_STREQ(t->progressInfoValue(0), "abc");
    EXPECT_STREQ(t->progressInfoName(1), "step");
    EXPECT_EQ(t->progressInfoName(2), nullptr);
    EXPECT_FALSE(t->get_LastMethodSuccess());
    VmString s;
    EXPECT_FALSE(t->ProgressInfoValue(-1, s));
    t->RemoveProgressInfo(0);
    EXPECT_TRUE(t->get_LastMethodSuccess());
    EXPECT_EQ(t->get_ProgressLogSize(), 1);
    EXPECT_STREQ(t->progressInfoName(0), "step");
    t->ClearProgressLog();
    EXPECT_EQ(t->get_ProgressLogSize(), 0);

    std::vector<std::string> info = rec.info();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], "input=abc");
    std::vector<int> pct = rec.percents();
    ASSERT_FALSE(pct.empty());
    EXPECT_EQ(pct.back(), 100);
}

TEST(Task, IntBoolAndByteResults)
{
    VmWorkSample obj;
    std::unique_ptr<VmTask> add(obj.AddAsync(40, 2));
    ASSERT_TRUE(add && add->Run() && add->Wait(0));
    EXPECT_STREQ(add->resultType(), "int");
    EXPECT_EQ(add->GetResultInt(), 42);
    EXPECT_TRUE(add->GetResultBool());
    EXPECT_EQ(add->getResultString(), nullptr);

    velmora::DataBuffer in;
    in.append("abcdef", 6);
    std::unique_ptr<VmTask> rev(obj.ReverseAsync(in));
    ASSERT_TRUE(rev && rev->Run() && rev->Wait(0));
    EXPECT_STREQ(rev->resultType(), "bytes");
    VmByteData a, b, c;
    EXPECT_TRUE(rev->CopyResultBytes(a));
    EXPECT_TRUE(rev->CopyResultBytes(b));
    EXPECT_EQ(std::string((const char *)a.getImpl()->getData2(), a.getImpl()->getSize()), "fedcba");
    EXPECT_EQ(b.getImpl()->getSize(), 6u);
    EXPECT_TRUE(rev->GetResultBytes(c));
    EXPECT_EQ(c.getImpl()->getSize(), 6u);
    EXPECT_TRUE(rev->GetResultBytes(c));
    EXPECT_EQ(c.getImpl()->getSize(), 0u);
    EXPECT_EQ(add->GetResultInt(), 42);
    VmByteData d;
    EXPECT_FALSE(add->GetResultBytes(d));

    std::unique_ptr<VmTask> blk(obj.LongRunAsync(1));
    ASSERT_TRUE(blk && blk->RunSynchronously());
    EXPECT_STREQ(blk->resultType(), "bool");
    EXPECT_TRUE(blk->GetResultBool());
    EXPECT_TRUE(blk->get_TaskSuccess());
}

TEST(Task, EveryArgumentKindReachesTheMethod)
{
    VmWorkSample obj, other(velmora::ClsBase::kClsHttp);
    velmora::DataBuffer bytes;
    bytes.append("12345", 5);
    std::unique_ptr<VmTask> t(obj.DescribeAsync(-7, 1LL << 40, 4000000000UL, true, "txt", bytes, other));
    ASSERT_TRUE(t);
    EXPECT_EQ(bytes.getSize(), 0u);  // moved into the task
    ASSERT_TRUE(t->Run() && t->Wait(0));
    EXPECT_STREQ(t->getResultString(), "-7,1099511627776,4000000000,true,txt,5,46");
}

TEST(Task, ArgumentGettersCheckIndexAndType)
{
    ClsTask *t = ClsTask::createNewCls();
    ASSERT_NE(t, nullptr);
    velmora::DataBuffer d;
    d.append("xy", 2);
    EXPECT_TRUE(t->pushIntArg(5));
    EXPECT_TRUE(t->pushStringArg("s", true));
    EXPECT_TRUE(t->pushBinaryArg_copy(d));
    EXPECT_EQ(d.getSize(), 2u);
    EXPECT_FALSE(t->pushXStringArg(nullptr));
    EXPECT_FALSE(t->pushObjectArg(nullptr));
    EXPECT_EQ(t->getNumArgs(), 3);
    EXPECT_EQ(t->getArgType(0), 1);
    EXPECT_EQ(t->getArgType(1), 5);
    EXPECT_EQ(t->getArgType(2), 6);
    EXPECT_EQ(t->getArgType(3), 0);
    EXPECT_EQ(t->getArgType(-1), 0);
    EXPECT_EQ(t->getIntArg(1), 0);
    EXPECT_EQ(t->getIntArg(9), 0);
    velmora::XString x;
    EXPECT_FALSE(t->getStringArg(0, x));
    EXPECT_TRUE(t->getStringArg(1, x));
    EXPECT_STREQ(x.getUtf8(), "s");
    velmora::DataBuffer out;
    EXPECT_TRUE(t->getBinaryArg(2, out));
    EXPECT_EQ(out.getSize(), 2u);
    EXPECT_TRUE(t->getBinaryArg(2, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(t->getBinaryArg(0, out));
    EXPECT_EQ(t->getObjectArg(0), nullptr);
    t->deleteSelf();
}

TEST(Task, ObjectResultAndAdoptionByOtherHandles)
{
    std::atomic<bool> childGone{false}, callerGone{false};
    {
        VmWorkSample obj;
        obj.impl()->m_deathFlag = &callerGone;
        std::unique_ptr<VmTask> t(obj.MakeChildAsync(false));
        ASSERT_TRUE(t && t->Run() && t->Wait(0));
        EXPECT_STREQ(t->resultType(), "object");
        EXPECT_TRUE(t->GetResultBool());
        ClsTask *ct = t->getTask();
        EXPECT_EQ(ct->GetResultObject(velmora::ClsWorkSample::kCallerId), nullptr);
        velmora::ClsBase *child = ct->GetResultObject(velmora::ClsWorkSample::kChildId);
        ASSERT_NE(child, nullptr);
        static_cast<velmora::ClsWorkSample *>(child)->m_deathFlag = &childGone;
        // Held by the task alone: the producing method's reference was taken over.
        EXPECT_EQ(child->getRefCount(), 1);

        VmWorkSample adopter;
        void *before = adopter.getImpl();
        EXPECT_TRUE(adopter.LoadTaskResult(*t));
        EXPECT_EQ(adopter.getImpl(), (void *)child);
        EXPECT_EQ(child->getRefCount(), 2);
        EXPECT_NE(adopter.getImpl(), before);

        // The caller object: only a handle expecting the caller's class adopts it.
        VmWorkSample callerAdopter;
        EXPECT_TRUE(callerAdopter.LoadTaskCaller(*t));
        EXPECT_EQ(callerAdopter.getImpl(), obj.getImpl());
        VmTask empty;
        VmWorkSample unchanged;
        void *impl = unchanged.getImpl();
        EXPECT_FALSE(unchanged.LoadTaskCaller(empty));
        EXPECT_FALSE(unchanged.LoadTaskResult(empty));
        EXPECT_EQ(unchanged.getImpl(), impl);

        std::unique_ptr<VmTask> none(obj.MakeChildAsync(true));
        ASSERT_TRUE(none && none->RunSynchronously());
        EXPECT_STREQ(none->resultType(), "object");
        EXPECT_FALSE(none->GetResultBool());
        EXPECT_FALSE(unchanged.LoadTaskResult(*none));
    }
    // The workers let go of their tasks shortly after the tasks finish; then both die.
    EXPECT_TRUE(waitUntil([&] { return childGone.load() && callerGone.load(); }));
}

TEST(Task, CancelOfARunningTaskAborts)
{
    VmWorkSample obj;
    std::unique_ptr<VmTask> t(obj.LongRunAsync(60000));
    ASSERT_TRUE(t && t->Run());
    ASSERT_TRUE(waitUntil([&] { return t->get_StatusInt() == 4 && obj.impl()->m_started.load(); }));
    EXPECT_TRUE(t->get_Live());
    EXPECT_TRUE(t->Cancel());
    ASSERT_TRUE(t->Wait(20000));
    EXPECT_STREQ(t->status(), "aborted");
    EXPECT_FALSE(t->get_TaskSuccess());
    EXPECT_FALSE(t->GetResultBool());
    EXPECT_FALSE(t->Cancel());
}

TEST(Task, WaitHonoursItsLimit)
{
    tasktest::gate().close();
    VmWorkSample obj;
    std::unique_ptr<VmTask> t(obj.BlockAsync());
    ASSERT_TRUE(t && t->Run());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(t->Wait(150));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 140);
    EXPECT_FALSE(t->get_LastMethodSuccess());
    EXPECT_TRUE(t->get_Live());
    tasktest::gate().open();
    EXPECT_TRUE(t->Wait(0));
    EXPECT_STREQ(t->status(), "completed");
    EXPECT_TRUE(t->get_TaskSuccess());
    tasktest::gate().close();
}

TEST(Task, CallerOfALiveTaskCannotChange)
{
    tasktest::gate().close();
    VmWorkSample obj, other;
    std::unique_ptr<VmTask> t(obj.BlockAsync());
    ASSERT_TRUE(t && t->Run());
    EXPECT_FALSE(t->getTask()->setTaskFunction(other.impl(), velmora::fn_worksample_noop));
    EXPECT_FALSE(t->getTask()->setTaskFunction(nullptr, nullptr));
    tasktest::gate().open();
    ASSERT_TRUE(t->Wait(0));
    tasktest::gate().close();
    EXPECT_STREQ(t->status(), "completed");
}

TEST(Task, HandlesDeletedWhileTheTaskRuns)
{
    tasktest::gate().close();
    std::atomic<bool> gone{false};
    VmWorkSample *obj = new VmWorkSample();
    obj->impl()->m_deathFlag = &gone;
    VmTask *t = obj->BlockAsync();
    ASSERT_TRUE(t && t->Run());
    ASSERT_TRUE(waitUntil([&] { return t->get_StatusInt() == 4; }));
    delete t;
    delete obj;
    // The task and its caller object live on until the worker lets go of them.
    EXPECT_FALSE(gone.load());
    tasktest::gate().open();
    EXPECT_TRUE(waitUntil([&] { return gone.load(); }));
    tasktest::gate().close();
}

TEST(Task, ExceptionFromTaskCompletedIsContained)
{
    VmWorkSample obj;
    tasktest::TaskRecorder rec;
    rec.m_throw = true;
    obj.put_EventCallbackObject(&rec);
    std::unique_ptr<VmTask> a(obj.EchoAsync("x"));
    ASSERT_TRUE(a && a->RunSynchronously());
    std::unique_ptr<VmTask> b(obj.EchoAsync("y"));
    ASSERT_TRUE(b && b->Run() && b->Wait(0));
    ASSERT_TRUE(waitUntil([&] { return rec.numCompletions() == 2; }));
    // The router released the callback object's weak pointer: it can be detached and die.
    obj.put_EventCallbackObject(nullptr);
}

TEST(Task, WideAndUtf16CallbacksGetTheirHandles)
{
    VmWorkSample obj;
    tasktest::TaskRecorderW w;
    obj.attachCallback(&w, 11);
    obj.put_Utf8(true);
    std::unique_ptr<VmTask> t2(obj.EchoAsync("caf\xC3\xA9"));
    ASSERT_TRUE(t2 && t2->Run() && t2->Wait(0));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> g(w.m_mutex);
        return w.m_count == 1;
    }));
    {
        std::lock_guard<std::mutex> g(w.m_mutex);
        EXPECT_EQ(w.m_status, L"completed");
        EXPECT_EQ(w.m_result, L"caf\u00E9");
        EXPECT_FALSE(w.m_waitAnswer);
        EXPECT_EQ(w.m_statusInt, 7);
        ASSERT_EQ(w.m_info.size(), 2u);
        EXPECT_EQ(w.m_info[0], L"input=caf\u00E9");
    }

    tasktest::TaskRecorderU u;
    obj.attachCallback(&u, 21);
    std::unique_ptr<VmTask> t3(obj.EchoAsync("\xE2\x82\xAC"));
    ASSERT_TRUE(t3 && t3->RunSynchronously());
    std::lock_guard<std::mutex> g(u.m_mutex);
    EXPECT_EQ(u.m_count, 1);
    EXPECT_EQ(u.m_status, u"completed");
    EXPECT_EQ(u.m_result, u"\u20AC");
    EXPECT_FALSE(u.m_cancelAnswer);
}

namespace {

struct CRecordSeen {
    std::atomic<int> plain{0};
    std::atomic<int> withUd{0};
    std::atomic<int> status{0};
    void *ud = nullptr;
};
CRecordSeen g_cSeen;

void cTaskCompleted(void *task)
{
    ++g_cSeen.plain;
    g_cSeen.status = static_cast<VmTask *>(task)->get_StatusInt();
}

void cTaskCompletedUd(void *task, void *ud)
{
    ++g_cSeen.withUd;
    g_cSeen.ud = ud;
    g_cSeen.status = static_cast<VmTask *>(task)->get_StatusInt();
}

// A C-language callback record attached through its own weak pointer.
class CRecordAttachment {
public:
    CRecordAttachment(VmWorkSample &h, velmora::_vmCProgressRecord &rec, int kind)
    {
        m_cell = velmora::_vmWeakPtr::createNewObject(&rec);
        m_cell->incRefCount();
        h._setEventCallbackObj(m_cell, kind);
    }
    ~CRecordAttachment()
    {
        m_cell->setPointer(nullptr);
        m_cell->decRefCount();
    }

private:
    velmora::_vmWeakPtr *m_cell;
};

} // namespace

TEST(Task, CCallbackRecordsGetTheTaskHandle)
{
    g_cSeen.plain = 0;
    g_cSeen.withUd = 0;
    g_cSeen.status = 0;
    g_cSeen.ud = nullptr;
    int marker = 0;
    {
        velmora::_vmCProgressRecord rec = {};
        rec.taskCompleted = cTaskCompleted;
        rec.taskCompletedUd = cTaskCompletedUd;
        rec.userData = &marker;
        VmWorkSample obj;
        CRecordAttachment att(obj, rec, 8);
        std::unique_ptr<VmTask> t(obj.EchoAsync("c"));
        ASSERT_TRUE(t && t->RunSynchronously());
        EXPECT_EQ(g_cSeen.withUd.load(), 1);
        EXPECT_EQ(g_cSeen.plain.load(), 0);
        EXPECT_EQ(g_cSeen.ud, &marker);
        EXPECT_EQ(g_cSeen.status.load(), 7);
    }
    {
        // Kind 9 uses the plain field only.
        velmora::_vmCProgressRecord rec = {};
        rec.taskCompleted = cTaskCompleted;
        rec.taskCompletedUd = cTaskCompletedUd;
        VmWorkSample obj;
        CRecordAttachment att(obj, rec, 9);
        std::unique_ptr<VmTask> t(obj.EchoAsync("c"));
        ASSERT_TRUE(t && t->Run() && t->Wait(0));
        ASSERT_TRUE(waitUntil([] { return g_cSeen.plain.load() == 1; }));
        EXPECT_EQ(g_cSeen.withUd.load(), 1);
    }
}

namespace {

// A task whose validity magic can be broken, as after memory corruption.
class BreakableTask : public ClsTask {
public:
    void breakMagic() { m_taskMagic = 0; }
    void repairMagic() { m_taskMagic = kTaskMagic; }
};

} // namespace

TEST(Task, InvalidTaskObjectAnswers)
{
    BreakableTask *bt = new BreakableTask();
    bt->breakMagic();
    velmora::XString x;
    EXPECT_EQ(bt->get_StatusInt(), 6);
    EXPECT_TRUE(bt->get_Finished());
    EXPECT_FALSE(bt->get_Inert());
    EXPECT_FALSE(bt->get_Live());
    EXPECT_FALSE(bt->get_TaskSuccess());
    EXPECT_EQ(bt->get_TaskId(), 0);
    EXPECT_EQ(bt->get_PercentDone(), 0);
    bt->get_Status(x);
    EXPECT_STREQ(x.getUtf8(), "Invalid task object");
    bt->get_ResultType(x);
    EXPECT_STREQ(x.getUtf8(), "Invalid task object");
    EXPECT_FALSE(bt->GetResultString(x));
    EXPECT_FALSE(bt->Run());
    EXPECT_FALSE(bt->Wait(0));
    EXPECT_FALSE(bt->Cancel());
    EXPECT_EQ(bt->GetCallerObject(0), nullptr);

    // The char handle refuses the invalid task; the wide handle forwards and gets the answers.
    VmTask h(VmTask::NoTask{});
    bt->incRefCount();
    h.inject(bt);
    VmString s;
    s = "unchanged";
    h.get_Status(s);
    EXPECT_STREQ(s.getUtf8(), "unchanged");
    EXPECT_FALSE(h.GetResultString(s));
    EXPECT_EQ(h.GetResultInt(), -1);
    VmTaskW w(VmTaskW::NoTask{});
    bt->incRefCount();
    w.inject(bt);
    EXPECT_STREQ(w.status(), L"Invalid task object");
    EXPECT_EQ(w.getResultString(), nullptr);
    bt->repairMagic();
    bt->deleteSelf();
}
