// The public SFTP handle VmSFtp, walked as one table (VmSFtpTable.inc, generated with the
// handle from the member table of tools/vmsftp/gen_vmsftp.py): sixty Async twins, each giving
// a loaded task bound to fn_sftp_<name> whose run stores the result kind of its row; the
// LastMethodSuccess rule of every shape; a handle without an object answers the failure
// values; the ring of ten result strings; the callback object; VmSFtpDir and VmSFtpFile
// without a server.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "api/ClsTask.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmSFtpProgress.h"
#include "api/VmSecureString.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "net/NetTestUtil.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpTasks.h"
#include "sftp/VmSFtp.h"
#include "sftp/VmSFtpDir.h"
#include "ssh/VmSsh.h"
#include "ssh/VmSshKey.h"

namespace {

#include "VmSFtpTable.inc"

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The arguments every walk passes: a text that names no server and no file (a closed local
// port makes Connect fail at once).
struct Args {
    VmString str;
    VmByteData bytes;
    VmBinData bd;
    VmStringBuilder sb;
    VmSecureString secure;
    VmDateTime dt;
    VmSshKey key;
    VmSsh ssh;
    velmora::SYSTEMTIME st{};
};

const char *const kTxt = "127.0.0.1";

std::map<std::string, const SFtpMethodRow *> rowsByName()
{
    std::map<std::string, const SFtpMethodRow *> rows;
    for (const SFtpMethodRow &r : kSFtpMethods)
        rows[r.name] = &r;
    return rows;
}

std::string lowerCase(std::string s)
{
    for (char &c : s)
        c = (char)std::tolower((unsigned char)c);
    return s;
}

TEST(VmSFtpTable, SixtyTwinsEachWithItsTaskFunction)
{
    int twins = 0;
    std::set<std::string> names;
    for (const SFtpMethodRow &r : kSFtpMethods) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(names.insert(r.name).second);
        EXPECT_TRUE(r.present) << "the SFTP object lacks " << r.name;
        if (*r.task) {
            ++twins;
            EXPECT_EQ("fn_sftp_" + lowerCase(r.name), std::string(r.thunk));
        } else {
            EXPECT_STREQ("", r.thunk);
        }
        // A method with a VmString output has its lower-case forms, and only such a method.
        EXPECT_EQ(has(std::string(" ") + r.args + " ", " os "), *r.lower != 0);
    }
    EXPECT_EQ(60, twins);
    EXPECT_EQ(60u, sizeof(kSFtpThunks) / sizeof(kSFtpThunks[0]));
    for (const SFtpPropertyRow &p : kSFtpProperties)
        EXPECT_TRUE(p.present) << p.name;
}

// Some rows of the table spelled out: argument order, result, shape and the twin's kind.
TEST(VmSFtpTable, RowsAsTheMethodTablesGiveThem)
{
    auto rows = rowsByName();
    struct Want {
        const char *name, *args, *result, *shape, *task;
    } want[] = {
        {"Connect", "s i", "bool", "bool", "bool"},
        {"ConnectThroughSsh", "ssh s i", "bool", "bool", "bool"},
        {"AuthenticateSecPwPk", "secure secure key", "bool", "bool", "bool"},
        {"Disconnect", "", "void", "action", ""},
        {"OpenFile", "s s s os", "bool", "bool", "string"},
        {"RealPath", "s s os", "bool", "bool", "string"},
        {"FileExists", "s b", "int", "count", "int"},
        {"GetFileSize32", "s b b", "int", "count", ""},
        {"GetFileSize64", "s b b", "ll", "count64", ""},
        {"GetFileOwner", "s b b os", "bool", "bool", "string"},
        {"GetFileLastModifiedDt", "s b b", "newdt", "object", "object"},
        {"GetFileLastModified", "s b b sto", "bool", "time", ""},
        {"SetLastModifiedTime", "s b sti", "bool", "settime", ""},
        {"SetPermissions", "s b i", "bool", "bool", "bool"},
        {"CopyFileAttr", "s s b", "bool", "bool", "bool"},
        {"Add64", "s s os", "bool", "plain", ""},
        {"UploadSb", "sb s s b", "bool", "bool", "bool"},
        {"DownloadSb", "s s sb", "bool", "bool", "bool"},
        {"ReadFileBytes", "s i obytes", "bool", "bool", "bytes"},
        {"ReadFileBytes64", "s ll i obytes", "bool", "bool", ""},
        {"ReadFileText64s", "s s i s os", "bool", "bool", ""},
        {"ReadFileBd", "s i bd", "bool", "untouched", "bool"},
        {"WriteFileBytes", "s bytes", "bool", "bool", "bool"},
        {"WriteFileText32", "s i s s", "bool", "bool", ""},
        {"AccumulateBytes", "s i", "int", "count", "int"},
        {"LastReadNumBytes", "s", "int", "hquery", ""},
        {"ReadDir", "s", "newdir", "object", "object"},
        {"SyncTreeUpload", "s s i b", "bool", "bool", "bool"},
        {"SyncTreeDownload", "s s i b", "bool", "bool", "bool"},
    };
    for (const Want &w : want) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(rows.count(w.name));
        const SFtpMethodRow &r = *rows[w.name];
        EXPECT_STREQ(w.args, r.args);
        EXPECT_STREQ(w.result, r.result);
        EXPECT_STREQ(w.shape, r.shape);
        EXPECT_STREQ(w.task, r.task);
    }
    EXPECT_STREQ("getFileOwner fileOwner", rows["GetFileOwner"]->lower);
    EXPECT_STREQ("openFile", rows["OpenFile"]->lower);
    EXPECT_STREQ("add64", rows["Add64"]->lower);
}

// Every twin on an unconnected handle: a loaded task, the call logged as "<name>Async" with
// "Success.", LastMethodSuccess untouched; run, its method fails and the task stores the
// row's kind of result.
TEST(VmSFtpTable, EveryTwinLoadsItsTaskAndStoresItsKind)
{
    VmSFtp h;
    h.put_ConnectTimeoutMs(2000);
    Args a;
    a.bytes.appendStr("abc");
    auto rows = rowsByName();
    int seen = 0;
    callEveryTwin(h, kTxt, a.bytes, a.bd, a.sb, a.secure, a.dt, a.key, a.ssh, [&](const char *name, VmTask *t) {
        ++seen;
        SCOPED_TRACE(name);
        ASSERT_TRUE(t);
        EXPECT_EQ(2, t->get_StatusInt());
        EXPECT_STREQ("loaded", t->status());
        const std::string log = h.lastErrorText();
        EXPECT_TRUE(has(log, std::string(name) + "Async")) << log;
        EXPECT_TRUE(has(log, "Success.")) << log;
        h.put_LastMethodSuccess(true);
        ASSERT_TRUE(t->RunSynchronously());
        EXPECT_TRUE(t->get_Finished());
        const std::string kind = rows[name]->task;
        EXPECT_EQ(kind, std::string(t->resultType()));
        // The task's success is the method's (CloseHandle without a session succeeds; the
        // date getters always give a date object).
        if (kind == "bool" || kind == "string") {
            EXPECT_EQ(t->GetResultBool(), t->get_TaskSuccess());
        }
        const std::string n = name;
        if (kind == "bool" && n != "CloseHandle") {
            EXPECT_FALSE(t->GetResultBool());
        }
        if (kind == "string") {
            EXPECT_FALSE(t->GetResultBool());
        }
        // (GetFilePermissions answers 0 without a session.)
        if (kind == "int") {
            EXPECT_GE(0, t->GetResultInt());
            EXPECT_FALSE(t->get_TaskSuccess() && t->GetResultInt() < 0);
        }
        if (kind == "bytes") {
            VmByteData got;
            t->GetResultBytes(got);
            EXPECT_EQ(0u, got.getSize());
        }
        delete t;
    });
    EXPECT_EQ(60, seen);
    // The bytes of WriteFileBytesAsync went into its task.
    EXPECT_EQ(0u, a.bytes.getSize());
}

// The task functions check their caller and task before anything else, and a missing object
// argument fails without a call and without a result.
TEST(VmSFtpTable, TaskFunctionsRefuseWhatIsNotTheirs)
{
    velmora::ClsSFtp *f = velmora::ClsSFtp::createNewCls();
    velmora::ClsTask *task = velmora::ClsTask::createNewCls();
    ASSERT_TRUE(f && task);
    velmora::ClsTask *other = velmora::ClsTask::createNewCls();
    for (const SFtpThunkRow &r : kSFtpThunks) {
        SCOPED_TRACE(r.thunk);
        EXPECT_FALSE(r.fn(nullptr, task));
        EXPECT_FALSE(r.fn(f, nullptr));
        // A caller of another class (a task object) is not an SFTP object.
        EXPECT_FALSE(r.fn(other, task));
    }
    // No arguments pushed: the object arguments are missing.
    for (const char *n : {"fn_sftp_connectthroughssh", "fn_sftp_authenticatepk", "fn_sftp_uploadbd",
                          "fn_sftp_downloadsb", "fn_sftp_setlastmodifieddt", "fn_sftp_readfilebd"}) {
        for (const SFtpThunkRow &r : kSFtpThunks)
            if (std::string(r.thunk) == n) {
                EXPECT_FALSE(r.fn(f, task)) << n;
            }
    }
    other->deleteSelf();
    task->deleteSelf();
    f->deleteSelf();
}

// LastMethodSuccess after each method of an unconnected handle, by its shape: first with it
// set true before every call, then false. (The walk calls out right after each method.)
TEST(VmSFtpTable, LastMethodSuccessByShape)
{
    auto rows = rowsByName();
    for (bool before : {true, false}) {
        VmSFtp h;
        Args a;
        int seen = 0;
        h.put_LastMethodSuccess(before);
        callEveryMethod(h, kTxt, a.str, a.bytes, a.bd, a.sb, a.secure, a.dt, a.key, a.ssh, a.st,
                        [&](const char *name, long long v) {
                            ++seen;
                            const std::string shape = rows[name]->shape;
                            // bool, text, time, plain: the result; object: whether a handle came
                            // back; count64: false.
                            bool want = shape != "count64" && v != 0;
                            if (shape == "action")
                                want = true;
                            else if (shape == "untouched" || shape == "count" || shape == "hquery")
                                want = before;
                            EXPECT_EQ(want, h.get_LastMethodSuccess()) << name << " (" << shape << "), before "
                                                                       << before;
                            h.put_LastMethodSuccess(before);
                        });
        EXPECT_EQ((int)rows.size(), seen);
    }
}

// A copy has no object: every member answers its failure value (false, -1 or null) and the
// twins give no task.
TEST(VmSFtpTable, AHandleWithoutItsObject)
{
    VmSFtp real;
    VmSFtp h(real);
    Args a;
    h.put_LastMethodSuccess(true);
    auto rows = rowsByName();
    callEveryMethod(h, kTxt, a.str, a.bytes, a.bd, a.sb, a.secure, a.dt, a.key, a.ssh, a.st,
                    [&](const char *name, long long v) {
                        const std::string result = rows[name]->result;
                        const long long fail = (result == "int" || result == "ll") ? -1 : 0;
                        EXPECT_EQ(fail, v) << name;
                    });
    int seen = 0;
    callEveryTwin(h, kTxt, a.bytes, a.bd, a.sb, a.secure, a.dt, a.key, a.ssh, [&](const char *name, VmTask *t) {
        ++seen;
        EXPECT_EQ(nullptr, t) << name;
        delete t;
    });
    EXPECT_EQ(60, seen);
    callEveryLowerForm(h, kTxt, [&](const char *name, const char *v) { EXPECT_EQ(nullptr, v) << name; });
    readEveryTextProperty(h, [&](const char *name, const char *v) {
        ASSERT_TRUE(v) << name;
        EXPECT_STREQ("", v) << name;
    });
    EXPECT_STREQ("", h.serverIdentifier());
    EXPECT_EQ(nullptr, h.LastJsonData());
    EXPECT_FALSE(h.Eof("x"));
    EXPECT_FALSE(h.LastReadFailed("x"));
    EXPECT_EQ(-1, h.LastReadNumBytes("x"));
    EXPECT_EQ(-1, h.GetFileSize64("x", false, false));
}

TEST(VmSFtpHandle, ObjectArgumentWithoutObjectFailsWithoutCalling)
{
    VmSFtp h;
    VmSshKey real;
    VmSshKey key(real);
    h.put_LastMethodSuccess(true);
    EXPECT_FALSE(h.AuthenticatePk("pxtest", key));
    EXPECT_FALSE(h.get_LastMethodSuccess());
    // Nothing was sent: the log says nothing of a connection either.
    EXPECT_FALSE(has(h.lastErrorText(), "Not connected")) << h.lastErrorText();
}

TEST(VmSFtpHandle, RingOfTenResultStrings)
{
    VmSFtp h;
    h.put_Utf8(true);
    const char *first = nullptr;
    std::string firstText;
    for (int i = 0; i < 11; ++i) {
        std::string v = std::to_string(100 + i);
        const char *r = h.add64(v.c_str(), "1");
        ASSERT_TRUE(r) << h.lastErrorText();
        if (i == 0) {
            first = r;
            firstText = r;
        }
    }
    // The eleventh result took the first slot: the first pointer now shows it.
    EXPECT_NE(firstText, std::string(first));
    EXPECT_STREQ("111", first);
    EXPECT_EQ("101", firstText);
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_EQ(nullptr, h.openFile("/nowhere", "readOnly", "openExisting"));
    EXPECT_EQ(nullptr, h.getFileOwner("/nowhere", true, false));
    EXPECT_EQ(nullptr, h.fileOwner("/nowhere", true, false));
}

TEST(VmSFtpHandle, TimeGetterWritesLocalTimeEvenWhenItFails)
{
    VmSFtp h;
    velmora::SYSTEMTIME st;
    std::memset(&st, 0x5A, sizeof st);
    EXPECT_FALSE(h.GetFileLastModified("/x", true, false, st));
    EXPECT_NE(0x5A5A, st.wYear);
    EXPECT_EQ(0, st.wMilliseconds);
}

struct OnlyDownload : VmSFtpProgress {
    int downloads = 0;
    void DownloadRate(long long, unsigned long) override { ++downloads; }
};

TEST(VmSFtpHandle, CallbackObjectSetClearedAndDestroyed)
{
    VmSFtp h;
    EXPECT_EQ(nullptr, h.get_EventCallbackObject());
    OnlyDownload *cb = new OnlyDownload;
    h.put_EventCallbackObject(cb);
    EXPECT_EQ(cb, h.get_EventCallbackObject());
    EXPECT_EQ(VmClassWithCallbacks::kCallbackSFtp, h.getCallbackKind());
    h.put_EventCallbackObject(nullptr);
    EXPECT_EQ(nullptr, h.get_EventCallbackObject());
    h.put_EventCallbackObject(cb);
    delete cb;
    EXPECT_EQ(nullptr, h.get_EventCallbackObject());
    // Calls after the object went still work.
    EXPECT_FALSE(h.InitializeSftp());
}

TEST(VmSFtpHandle, LoadTaskCallerTakesOnlyAnSftpTask)
{
    VmSFtp a, b;
    a.put_ClientIdentifier("SSH-2.0-one");
    b.put_ClientIdentifier("SSH-2.0-two");
    VmTask *t = a.InitializeSftpAsync();
    ASSERT_TRUE(t);
    VmTask plain;
    EXPECT_FALSE(b.LoadTaskCaller(plain));
    EXPECT_STREQ("SSH-2.0-two", b.clientIdentifier());
    VmSsh ssh;
    VmTask *other = ssh.SendIgnoreAsync();
    ASSERT_TRUE(other);
    EXPECT_FALSE(b.LoadTaskCaller(*other));
    EXPECT_STREQ("SSH-2.0-two", b.clientIdentifier());
    EXPECT_TRUE(b.LoadTaskCaller(*t));
    EXPECT_STREQ("SSH-2.0-one", b.clientIdentifier());
    EXPECT_TRUE(has(b.lastErrorText(), "InitializeSftpAsync")) << b.lastErrorText();
    delete other;
    delete t;
}

TEST(VmSFtpDirHandle, EmptyListingAndItsEdges)
{
    VmSFtpDir *d = VmSFtpDir::createNew();
    ASSERT_TRUE(d);
    EXPECT_EQ(0, d->get_NumFilesAndDirs());
    d->put_LastMethodSuccess(true);
    EXPECT_EQ(nullptr, d->getFilename(0));
    EXPECT_FALSE(d->get_LastMethodSuccess());
    d->put_LastMethodSuccess(true);
    EXPECT_EQ(nullptr, d->GetFileObject(3));
    EXPECT_FALSE(d->get_LastMethodSuccess());
    d->Sort("filename", true);
    EXPECT_TRUE(d->get_LastMethodSuccess());
    EXPECT_STREQ("", d->originalPath());
    // A task without a listing result leaves the handle as it was.
    VmSFtp h;
    VmTask *t = h.ReadFileBytesAsync("h", 1);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_FALSE(d->LoadTaskResult(*t));
    EXPECT_EQ(0, d->get_NumFilesAndDirs());
    delete t;
    delete d;

    VmSFtpDir real;
    VmSFtpDir copy(real);
    VmString out;
    EXPECT_FALSE(copy.GetFilename(0, out));
    EXPECT_EQ(nullptr, copy.GetFileObject(0));
    EXPECT_STREQ("", copy.originalPath());
    copy.Sort("size", false);
    VmSFtpFile realFile;
    VmSFtpFile noFile(realFile);
    EXPECT_EQ(nullptr, noFile.GetLastModifiedDt());
    EXPECT_STREQ("", noFile.filename());
    EXPECT_EQ(0, noFile.get_Size32());
    velmora::SYSTEMTIME st;
    noFile.get_LastModifiedTime(st);
}

} // namespace
