// The public FTP handle VmFtp2, walked as one table (VmFtp2Table.inc, generated with the
// handle from the member table of tools/vmftp2/gen_vmftp2.py): every Async twin gives a
// loaded task named fn_ftp2_<name> whose run stores the result kind of its row; a handle
// without an object answers the failure values; the LastMethodSuccess rules; Utf8 true and
// false; the ring of ten result strings; object and time results; tasks against vsftpd.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "FtpApiTestUtil.h"
#include "api/ApiTestUtil.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmFtp2Progress.h"
#include "api/VmSecureString.h"
#include "api/VmStream.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "ftp/ClsFtp2.h"
#include "ftp/VmFtp2.h"
#include "pkcs/VmCert.h"
#include "zip/VmZip.h"
#include "common/TestSkip.h"

using namespace ftptest;
using namespace ftpapitest;

namespace {

#include "VmFtp2Table.inc"

// A handle whose object is gone (as when its creation failed).
template <class Handle>
struct Emptied : Handle {
    Emptied()
    {
        if (this->m_base)
            this->m_base->deleteSelf();
        this->m_impl = nullptr;
        this->m_base = nullptr;
    }
};
typedef Emptied<VmFtp2> EmptyFtp2;

std::string text(VmString &s) { return s.getString() ? s.getString() : ""; }

// The result type a twin's task must store, by the row's task kind, for a run that failed.
std::string storedType(const std::string &kind)
{
    static const std::map<std::string, std::string> m = {{"bool", "bool"},   {"boolv", "bool"},   {"int", "int"},
                                                         {"ints", "int"},    {"text", "string"},  {"bytes", "bytes"},
                                                         {"object", "object"}};
    return m.at(kind);
}

// A handle pointed at a closed local port, so that every operation fails at once.
void pointNowhere(VmFtp2 &h)
{
    h.put_Hostname("127.0.0.1");
    h.put_Port(nettest::freePort());
    h.put_ConnectTimeout(2);
    h.put_ProxyHostname("127.0.0.1");
    h.put_ProxyPort(nettest::freePort());
}

TEST(VmFtp2Table, EightyTwinsWithTheirTaskFunctions)
{
    int twins = 0;
    std::set<std::string> names;
    for (const Ftp2MethodRow &r : kFtp2Methods) {
        EXPECT_TRUE(names.insert(r.name).second) << r.name;
        if (*r.task)
            ++twins;
    }
    EXPECT_EQ(80, twins);

    VmFtp2 h;
    pointNowhere(h);
    VmByteData bytes;
    VmBinData bd;
    VmStringBuilder sb;
    VmStream stream;
    VmDateTime dt;
    std::map<std::string, const Ftp2MethodRow *> rows;
    for (const Ftp2MethodRow &r : kFtp2Methods)
        rows[r.name] = &r;
    int seen = 0;
    callEveryTwin(h, bytes, bd, sb, stream, dt, [&](const char *name, VmTask *t) {
        ++seen;
        SCOPED_TRACE(name);
        ASSERT_TRUE(t);
        EXPECT_EQ(2, t->get_StatusInt());
        EXPECT_STREQ("loaded", t->status());
        std::string log = h.lastErrorText();
        EXPECT_TRUE(has(log, std::string(name) + "Async")) << log;
        EXPECT_TRUE(has(log, "Success.")) << log;
        // Run it: against nothing the method fails, and the task stores its kind of result.
        h.put_LastMethodSuccess(true);
        ASSERT_TRUE(t->RunSynchronously());
        EXPECT_TRUE(t->get_Finished());
        const std::string kind = rows[name]->task;
        EXPECT_EQ(storedType(kind), std::string(t->resultType())) << kind;
        // (DetermineSettings succeeds once its trials ran, whatever their outcome; Disconnect
        // always succeeds; a plan without upload lines has nothing to do.)
        const std::string n = name;
        if ((kind == "bool" || kind == "text" || kind == "object") && n != "DetermineSettings" && n != "Disconnect" &&
            n != "PutPlan") {
            EXPECT_FALSE(t->GetResultBool());
            EXPECT_FALSE(h.get_LastMethodSuccess());
        }
        if (kind == "bytes") {
            VmByteData got;
            t->GetResultBytes(got);
            EXPECT_EQ(0u, got.getSize());
            EXPECT_FALSE(h.get_LastMethodSuccess());
        }
        if (kind == "int" || kind == "ints") {
            EXPECT_GE(0, t->GetResultInt());
        }
        delete t;
    });
    EXPECT_EQ(80, seen);
}

TEST(VmFtp2Table, AHandleWithoutItsObject)
{
    EmptyFtp2 h;
    VmByteData bytes;
    VmBinData bd;
    VmStringBuilder sb;
    VmStream stream;
    VmDateTime dt;
    int seen = 0;
    callEveryTwin(h, bytes, bd, sb, stream, dt, [&](const char *name, VmTask *t) {
        ++seen;
        EXPECT_EQ(nullptr, t) << name;
        delete t;
    });
    EXPECT_EQ(80, seen);
    VmString s;
    EXPECT_FALSE(h.Connect());
    EXPECT_FALSE(h.GetFilename(0, s));
    EXPECT_EQ(nullptr, h.getFilename(0));
    EXPECT_EQ(nullptr, h.filename(0));
    EXPECT_STREQ("", h.hostname());
    EXPECT_EQ(-1, h.GetDirCount());
    EXPECT_EQ(-1, h.GetSize(0));
    EXPECT_EQ(-1, h.GetSizeByName("x"));
    EXPECT_EQ(-1LL, h.GetSize64(0));
    EXPECT_EQ(-1LL, h.GetSizeByName64("x"));
    EXPECT_EQ(-1, h.DeleteMatching("*"));
    EXPECT_EQ(-1, h.MGetFiles("*", "/tmp"));
    EXPECT_EQ(-1, h.MPutFiles("/tmp/*"));
    EXPECT_EQ(-1, h.DetermineProxyMethod());
    EXPECT_FALSE(h.GetIsDirectory(0));
    EXPECT_EQ(nullptr, h.GetCreateDt(0));
    EXPECT_EQ(nullptr, h.GetSslServerCert());
    EXPECT_EQ(0, h.get_Port());
    EXPECT_FALSE(h.get_Passive());
    h.put_Port(2121);
    h.ClearDirCache();
    VmTask task;
    EXPECT_FALSE(h.LoadTaskCaller(task));
}

// The arguments every member is called with, in a directory of its own (the tree members
// take "x" as a local path).
struct EveryArg {
    std::string dir = makeTempDir("vmftpall");
    char cwd[4096] = {0};
    VmString str;
    VmByteData bytes;
    VmBinData bd;
    VmStringBuilder sb;
    VmStream stream;
    VmSecureString secure;
    VmDateTime dt;
    VmCert cert;
    velmora::SYSTEMTIME st = {2020, 1, 3, 1, 0, 0, 0, 0};
    velmora::FILETIME ft = {0, 0};
    EveryArg()
    {
        if (!getcwd(cwd, sizeof cwd) || chdir(dir.c_str()) != 0)
            dir.clear();
    }
    ~EveryArg()
    {
        if (chdir(cwd) != 0) {
        }
        std::string rm = "rm -rf " + dir;
        if (system(rm.c_str()) != 0) {
        }
    }
    template <class Out>
    void call(VmFtp2 &h, Out out)
    {
        callEveryMethod(h, "x", str, bytes, bd, sb, stream, secure, dt, cert, st, ft, out);
    }
};

// Every member on a handle without its object answers its failure value.
TEST(VmFtp2Table, EveryMethodWithoutTheObject)
{
    EmptyFtp2 h;
    EveryArg a;
    std::map<std::string, const Ftp2MethodRow *> rows;
    for (const Ftp2MethodRow &r : kFtp2Methods)
        rows[r.name] = &r;
    int seen = 0;
    a.call(h, [&](const char *name, long long v) {
        ++seen;
        const std::string result = rows.at(name)->result;
        if (result == "bool" || result == "newdt" || result == "newcert") {
            EXPECT_EQ(0, v) << name;
        } else if (result == "int" || result == "ll") {
            EXPECT_EQ(-1, v) << name;
        }
    });
    EXPECT_EQ((int)(sizeof kFtp2Methods / sizeof kFtp2Methods[0]), seen);
}

// Every member on a handle whose object reaches no server: LastMethodSuccess after the call
// as the member's rule says, whatever it was before.
TEST(VmFtp2Table, EveryMethodsLastMethodSuccessRule)
{
    VmFtp2 h;
    pointNowhere(h);
    EveryArg a;
    ASSERT_FALSE(a.dir.empty());
    std::map<std::string, const Ftp2MethodRow *> rows;
    for (const Ftp2MethodRow &r : kFtp2Methods)
        rows[r.name] = &r;
    for (bool before : {true, false}) {
        int seen = 0;
        h.put_LastMethodSuccess(before);
        // out runs right after each member returns: it checks the member's rule, then sets
        // LastMethodSuccess back to `before` for the next member.
        a.call(h, [&](const char *name, long long v) {
            ++seen;
            const std::string lms = rows.at(name)->lms;
            const bool now = h.get_LastMethodSuccess();
            if (lms == "status" || lms == "handle") {
                EXPECT_EQ(v != 0, now) << name;
            } else if (lms == "unchanged") {
                EXPECT_EQ(before, now) << name;
            } else if (lms == "query") {
                EXPECT_FALSE(now) << name;
            } else if (lms == "true") {
                EXPECT_TRUE(now) << name;
            } else if (lms == "count") {
                EXPECT_EQ(v >= 0, now) << name;
            } else {
                ADD_FAILURE() << name << ": rule " << lms;
            }
            h.put_LastMethodSuccess(before);
        });
        EXPECT_EQ((int)(sizeof kFtp2Methods / sizeof kFtp2Methods[0]), seen);
        pointNowhere(h);
    }
}

TEST(VmFtp2Table, LastMethodSuccessRules)
{
    VmFtp2 h;
    pointNowhere(h);
    VmString s;
    for (bool before : {true, false}) {
        // Left alone.
        h.put_LastMethodSuccess(before);
        EXPECT_EQ(-1, h.GetSize(0));
        EXPECT_EQ(before, h.get_LastMethodSuccess());
        EXPECT_EQ(-1, h.GetSizeByName("x"));
        EXPECT_FALSE(h.GetIsDirectory(0));
        EXPECT_FALSE(h.GetIsSymbolicLink(0));
        EXPECT_EQ(-1, h.DetermineProxyMethod());
        VmTask *t = h.NoopAsync();
        delete t;
        EXPECT_EQ(before, h.get_LastMethodSuccess());
        // Set true whatever happens.
        h.put_LastMethodSuccess(false);
        h.ClearDirCache();
        EXPECT_TRUE(h.get_LastMethodSuccess());
        h.put_LastMethodSuccess(false);
        h.SetOldestDateStr("not a date");
        EXPECT_TRUE(h.get_LastMethodSuccess());
        h.put_LastMethodSuccess(false);
        h.SleepMs(1);
        EXPECT_TRUE(h.get_LastMethodSuccess());
        // Set false and left false.
        h.put_LastMethodSuccess(true);
        EXPECT_EQ(-1LL, h.GetSize64(0));
        EXPECT_FALSE(h.get_LastMethodSuccess());
        // The result.
        h.put_LastMethodSuccess(true);
        EXPECT_EQ(-1, h.GetDirCount());
        EXPECT_FALSE(h.get_LastMethodSuccess());
        h.put_LastMethodSuccess(true);
        EXPECT_FALSE(h.Noop());
        EXPECT_FALSE(h.get_LastMethodSuccess());
        h.put_LastMethodSuccess(true);
        EXPECT_EQ(nullptr, h.GetLastModDt(0));
        EXPECT_FALSE(h.get_LastMethodSuccess());
    }
    // A failing FILETIME query still writes the structure: 1970-01-01 00:00:00 UTC.
    velmora::FILETIME ft = {1, 1};
    EXPECT_FALSE(h.GetCreateFTime(0, ft));
    EXPECT_EQ(116444736000000000ULL, ((unsigned long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
}

TEST(VmFtp2Table, Utf8AndTheRingOfTen)
{
    apitest::SettingsGuard guard;
    velmora::Psdk::setAnsiCodePage(1252);
    VmFtp2 h;
    h.put_Utf8(false);
    h.put_Account("caf\xe9");  // ANSI
    h.put_Utf8(true);
    EXPECT_STREQ("caf\xc3\xa9", h.account());
    h.put_Account("na\xc3\xafve");  // UTF-8
    h.put_Utf8(false);
    EXPECT_STREQ("na\xefve", h.account());
    h.put_Utf8(true);
    VmString s;
    s.put_Utf8(true);
    h.get_Account(s);
    EXPECT_EQ("na\xc3\xafve", text(s));

    h.put_Account("r0");
    const char *first = h.account();
    EXPECT_STREQ("r0", first);
    for (int i = 1; i <= 10; ++i) {
        std::string v = "r" + std::to_string(i);
        h.put_Account(v.c_str());
        EXPECT_STREQ(v.c_str(), h.account());
    }
    // The eleventh call reused the first slot.
    EXPECT_STREQ("r10", first);
}

TEST(VmFtp2Table, BytesMoveIntoTheTaskAndTasksFindTheirCaller)
{
    VmFtp2 h;
    pointNowhere(h);
    VmByteData data;
    data.append2("12345", 5);
    EXPECT_FALSE(h.PutFileFromBinaryData("x", data));
    EXPECT_EQ(5u, data.getSize()) << "the synchronous call leaves the bytes";
    VmTask *t = h.PutFileFromBinaryDataAsync("x", data);
    ASSERT_TRUE(t);
    EXPECT_EQ(0u, data.getSize()) << "the twin moved them into its task";

    h.put_Hostname("caller.example");
    VmFtp2 other;
    ASSERT_TRUE(other.LoadTaskCaller(*t));
    EXPECT_STREQ("caller.example", other.hostname());
    VmZip zip;
    VmTask *zt = zip.WriteToMemoryAsync();
    ASSERT_TRUE(zt);
    EXPECT_FALSE(other.LoadTaskCaller(*zt));
    EXPECT_STREQ("caller.example", other.hostname());
    delete zt;
    delete t;

    // An object argument without its object: a task that stores no result.
    Emptied<VmBinData> bad;
    VmTask *bt = h.GetFileBdAsync("x", bad);
    ASSERT_TRUE(bt);
    bt->RunSynchronously();
    EXPECT_STREQ("void", bt->resultType());
    EXPECT_FALSE(bt->get_TaskSuccess());
    delete bt;
}

TEST(VmFtp2Table, TheCallbackObject)
{
    VmFtp2 h;
    EXPECT_EQ(nullptr, h.get_EventCallbackObject());
    VmFtp2Progress p;
    h.put_EventCallbackObject(&p);
    EXPECT_EQ(&p, h.get_EventCallbackObject());
    h.put_EventCallbackObject(&p);
    EXPECT_EQ(&p, h.get_EventCallbackObject());
    h.put_EventCallbackObject(nullptr);
    EXPECT_EQ(nullptr, h.get_EventCallbackObject());
}

// ---- Against vsftpd ----

bool vsHandle(VmFtp2 &h, std::string &why)
{
    Vsftpd &v = Vsftpd::get(0);
    if (!v.ready) {
        why = v.whyNot();
        return false;
    }
    h.put_Hostname("127.0.0.1");
    h.put_Port(v.port);
    h.put_Username(kFtpUser);
    h.put_Password(kFtpPassword);
    return true;
}

struct Counting : VmFtp2Progress {
    int begins = 0;
    void BeginDownloadFile(const char *, bool *skip) override
    {
        ++begins;
        *skip = false;
    }
};

// Answers every upload question with "skip" through the plain form only.
struct SkipUploads : VmFtp2Progress {
    using VmFtp2Progress::BeginUploadFile;
    bool BeginUploadFile(const char *) override { return true; }
};

TEST(VmFtp2Live, CallbackAnswersAndADestroyedCallbackObject)
{
    VmFtp2 h;
    std::string why;
    if (!vsHandle(h, why))
        VM_SKIP_FOR(why);
    ASSERT_TRUE(h.Connect()) << h.lastErrorText();
    std::string dir = makeTempDir("vmftphcb");
    writeFile(dir + "/up.txt", "not sent\n");
    SkipUploads skip;
    h.put_EventCallbackObject(&skip);
    EXPECT_FALSE(h.PutFile((dir + "/up.txt").c_str(), "skipped-by-callback.txt"));
    EXPECT_TRUE(has(h.lastErrorText(), "BeginUpload")) << h.lastErrorText();
    EXPECT_NE(0, access((Vsftpd::get(0).root + "/skipped-by-callback.txt").c_str(), F_OK));

    // The progress object goes away while attached: the handle works on without callbacks.
    Counting *gone = new Counting;
    h.put_EventCallbackObject(gone);
    delete gone;
    Vsftpd::get(0).put("after-callback.txt", "still works\n");
    EXPECT_TRUE(h.GetFile("after-callback.txt", (dir + "/after.txt").c_str())) << h.lastErrorText();
    EXPECT_EQ("still works\n", readFile(dir + "/after.txt"));
    EXPECT_EQ(nullptr, h.get_EventCallbackObject());
    h.put_EventCallbackObject(nullptr);
    h.Disconnect();
}

TEST(VmFtp2Live, TasksAgainstVsftpd)
{
    VmFtp2 h;
    std::string why;
    if (!vsHandle(h, why))
        VM_SKIP_FOR(why);
    Vsftpd &v = Vsftpd::get(0);
    v.put("handle.txt", "through the handle\n");
    Counting events;
    h.put_EventCallbackObject(&events);

    VmTask *c = h.ConnectAsync();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->Run());
    ASSERT_TRUE(c->Wait(20000));
    EXPECT_TRUE(c->GetResultBool()) << h.lastErrorText();
    delete c;

    std::string local = makeTempDir("vmftph") + "/got.txt";
    VmTask *g = h.GetFileAsync("handle.txt", local.c_str());
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->Run());
    ASSERT_TRUE(g->Wait(20000));
    EXPECT_TRUE(g->GetResultBool()) << h.lastErrorText();
    EXPECT_EQ("through the handle\n", readFile(local));
    EXPECT_EQ(1, events.begins) << "the task relays the events to the callback object";
    delete g;

    // The listing by index: the three text forms agree.
    h.put_ListPattern("handle.txt");
    ASSERT_EQ(1, h.GetDirCount()) << h.lastErrorText();
    EXPECT_TRUE(h.get_LastMethodSuccess());
    VmString name;
    ASSERT_TRUE(h.GetFilename(0, name));
    EXPECT_EQ("handle.txt", text(name));
    EXPECT_STREQ("handle.txt", h.getFilename(0));
    EXPECT_STREQ("handle.txt", h.filename(0));
    EXPECT_EQ(19, h.GetSize(0));
    EXPECT_EQ(nullptr, h.filename(5));

    VmTask *d = h.GetCreateDtAsync(0);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->RunSynchronously());
    EXPECT_STREQ("object", d->resultType());
    VmDateTime dt;
    ASSERT_TRUE(dt.LoadTaskResult(*d));
    delete d;
    VmDateTime *direct = h.GetCreateDt(0);
    ASSERT_TRUE(direct);
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_EQ(direct->GetAsUnixTime64(false), dt.GetAsUnixTime64(false));
    EXPECT_EQ(h.get_Utf8(), direct->get_Utf8());
    delete direct;
    velmora::SYSTEMTIME st;
    ASSERT_TRUE(h.GetLastModifiedTime(0, st));
    EXPECT_GE(st.wYear, 2024);
    VmString rfc;
    ASSERT_TRUE(h.GetLastModifiedTimeStr(0, rfc));
    EXPECT_TRUE(has(text(rfc), std::to_string(st.wYear))) << text(rfc);

    // A one-file local tree synchronised to the server through a task (mode 0: every file).
    std::string tree = makeTempDir("vmftphtree");
    std::string synced = "synctask-" + std::to_string(getpid()) + ".txt";
    writeFile(tree + "/" + synced, "synchronised by a task\n");
    VmTask *sync = h.SyncRemoteTree2Async(tree.c_str(), 0, false, false);
    ASSERT_TRUE(sync);
    ASSERT_TRUE(sync->Run());
    ASSERT_TRUE(sync->Wait(20000));
    EXPECT_STREQ("bool", sync->resultType());
    EXPECT_TRUE(sync->GetResultBool()) << h.lastErrorText();
    EXPECT_EQ("synchronised by a task\n", readFile(v.root + "/" + synced));
    delete sync;
    unlink((v.root + "/" + synced).c_str());

    // A fresh handle reaches the object that ran a task.
    VmTask *n = h.NoopAsync();
    ASSERT_TRUE(n);
    ASSERT_TRUE(n->RunSynchronously());
    EXPECT_TRUE(n->GetResultBool());
    {
        VmFtp2 fresh;
        ASSERT_TRUE(fresh.LoadTaskCaller(*n));
        EXPECT_TRUE(fresh.get_IsConnected());
        EXPECT_EQ(v.port, fresh.get_Port());
    }
    delete n;
    EXPECT_TRUE(h.Disconnect());
    h.put_EventCallbackObject(nullptr);
}

// A PercentDone that downloads through the object it reports on, once: the nested call is
// refused with its reason and the outer transfer arrives whole, in a synchronous call and in
// a task.
struct DownloadsFromItsCallback : VmFtp2Progress {
    VmFtp2 *h = nullptr;
    std::string innerLocal;
    int calls = 0;
    bool nestedResult = true;
    std::string nestedError;
    bool PercentDone(int) override
    {
        if (calls++ == 0) {
            nestedResult = h->GetFile("handle-small.txt", innerLocal.c_str());
            nestedError = h->lastErrorText() ? h->lastErrorText() : "";
        }
        return false;
    }
};

TEST(VmFtp2Live, ACallbackCallingItsOwnObjectIsRefused)
{
    VmFtp2 h;
    std::string why;
    if (!vsHandle(h, why))
        VM_SKIP_FOR(why);
    Vsftpd &v = Vsftpd::get(0);
    std::string big;
    for (unsigned i = 0; i < 4000000; ++i)
        big += (char)((i * 2654435761u) >> 24);
    v.put("handle-big.bin", big);
    v.put("handle-small.txt", "small\n");
    ASSERT_TRUE(h.Connect()) << h.lastErrorText();
    std::string dir = makeTempDir("vmftpnest");
    for (bool asTask : {false, true}) {
        SCOPED_TRACE(asTask ? "task" : "synchronous");
        DownloadsFromItsCallback p;
        p.h = &h;
        p.innerLocal = dir + "/inner.txt";
        h.put_EventCallbackObject(&p);
        std::string local = dir + (asTask ? "/task.bin" : "/sync.bin");
        if (asTask) {
            VmTask *t = h.GetFileAsync("handle-big.bin", local.c_str());
            ASSERT_TRUE(t);
            ASSERT_TRUE(t->Run());
            ASSERT_TRUE(t->Wait(60000)) << "the task did not end";
            EXPECT_TRUE(t->GetResultBool()) << t->resultErrorText();
            delete t;
        } else {
            EXPECT_TRUE(h.GetFile("handle-big.bin", local.c_str())) << h.lastErrorText();
        }
        EXPECT_TRUE(readFile(local) == big) << "the outer download is whole";
        EXPECT_GE(p.calls, 1);
        EXPECT_FALSE(p.nestedResult);
        EXPECT_TRUE(has(p.nestedError, "called from inside this object's own callback")) << p.nestedError;
        EXPECT_NE(0, access(p.innerLocal.c_str(), F_OK));
        h.put_EventCallbackObject(nullptr);
        EXPECT_TRUE(h.get_IsConnected());
    }
    EXPECT_TRUE(h.Disconnect());
}

} // namespace
