// The public SFTP handles against OpenSSH's internal-sftp (the one sshd of SftpPeers.h):
// the Async twins run on the thread pool (connect, log in, initialise, download, list into a
// VmSFtpDir), WriteFileBytesAsync takes the caller's bytes, a handle deleted while its task
// runs, LoadTaskCaller, the rate callbacks of VmSFtpProgress (at most one DownloadRate per
// 400 ms apart from the end of a transfer, each followed by its two ProgressInfo pairs; a
// class with only DownloadRate gets nothing from uploads; a callback object deleted
// mid-task), and OpenSSH's sftp client as the reference for what the handle moved and lists.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SftpPathPeers.h"
#include "SftpXferPeers.h"
#include "SftpXferRig.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "json/VmJsonObject.h"
#include "api/VmSFtpProgress.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "sftp/VmSFtp.h"
#include "sftp/VmSFtpDir.h"

using namespace sftptest;

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

void spit(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = (char)(g() & 0xFF);
    return s;
}


// A served directory with a big file (6 MiB, the same bytes each time) for the transfers
// that take a while under a bandwidth limit.
const std::string &bigBytes()
{
    static const std::string b = randomBytes(6 << 20, 11);
    return b;
}
const long long kThrottle = 3000000;

void serve(const ServedDir &d, const std::string &name, const std::string &bytes)
{
    spit(d.path(name), bytes);
    ServedDir::chownToPxtest(d.path(name));
}

// A handle connected, logged in and initialised synchronously.
bool login(VmSFtp &h)
{
    h.put_IdleTimeoutMs(30000);
    return h.Connect("127.0.0.1", sftpSshd().port) && h.AuthenticatePw("pxtest", sshtest::kPw) && h.InitializeSftp();
}

// Runs t on the pool and waits for it (bounded); the task's bool result.
bool runOnPool(VmTask *t)
{
    if (!t || !t->Run() || !t->Wait(120000))
        return false;
    return t->GetResultBool();
}

std::string sftpBatch(const std::string &batchPath)
{
    std::string out;
    testcommon::runTool("sftp -b '" + batchPath + "' -i " + keys().dir +
                            "/ed25519 -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
                            "-o IdentitiesOnly=yes -P " + std::to_string(sftpSshd().port) + " pxtest@127.0.0.1 2>&1",
                        nullptr, out, 120);
    return out;
}

#define LIVE(h)                                                                                                        \
    NEED_SSHD(sftpSshd());                                                                                             \
    VmSFtp h;                                                                                                          \
    ASSERT_TRUE(login(h)) << h.lastErrorText();

TEST(VmSFtpLive, TwinsOnThePoolConnectListAndDownload)
{
    NEED_SSHD(sftpSshd());
    ServedDir d;
    ASSERT_FALSE(d.abs.empty());
    serve(d, "a.txt", "hello");
    serve(d, "b.bin", randomBytes(100000, 3));
    sshtest::sh("mkdir '" + d.path("sub") + "' && chown pxtest: '" + d.path("sub") + "'");
    LocalDir l;

    VmSFtp h;
    h.put_IdleTimeoutMs(30000);
    h.put_LastMethodSuccess(true);
    std::unique_ptr<VmTask> t(h.ConnectAsync("127.0.0.1", sftpSshd().port));
    ASSERT_TRUE(t);
    EXPECT_TRUE(h.get_LastMethodSuccess());
    ASSERT_TRUE(runOnPool(t.get())) << t->resultErrorText();
    EXPECT_TRUE(h.get_IsConnected());
    t.reset(h.AuthenticatePwAsync("pxtest", sshtest::kPw));
    ASSERT_TRUE(runOnPool(t.get())) << h.lastErrorText();
    t.reset(h.InitializeSftpAsync());
    ASSERT_TRUE(runOnPool(t.get())) << h.lastErrorText();
    EXPECT_EQ(3, h.get_ProtocolVersion());

    t.reset(h.DownloadFileByNameAsync(d.path("b.bin").c_str(), l.path("b.bin").c_str()));
    ASSERT_TRUE(runOnPool(t.get())) << h.lastErrorText();
    EXPECT_TRUE(slurp(l.path("b.bin")) == randomBytes(100000, 3));

    // OpenDir as a task (a string result), ReadDir as a task (a listing), and the listing
    // taken by a VmSFtpDir: the names ls -1a gives.
    h.put_IncludeDotDirs(true);
    t.reset(h.OpenDirAsync(d.abs.c_str()));
    ASSERT_TRUE(runOnPool(t.get())) << h.lastErrorText();
    EXPECT_STREQ("string", t->resultType());
    const std::string handle = t->getResultString();
    ASSERT_FALSE(handle.empty());
    t.reset(h.ReadDirAsync(handle.c_str()));
    ASSERT_TRUE(t);
    EXPECT_TRUE(has(h.lastErrorText(), "ReadDirAsync")) << h.lastErrorText();
    ASSERT_TRUE(runOnPool(t.get())) << h.lastErrorText();
    EXPECT_STREQ("object", t->resultType());
    VmSFtpDir dir;
    ASSERT_TRUE(dir.LoadTaskResult(*t));
    std::vector<std::string> names;
    for (int i = 0; i < dir.get_NumFilesAndDirs(); ++i)
        names.push_back(dir.getFilename(i));
    std::sort(names.begin(), names.end());
    std::vector<std::string> ls;
    std::string out = shOut("ls -1a '" + d.abs + "'");
    for (size_t at = 0; at <= out.size();) {
        size_t e = out.find('\n', at);
        if (e == std::string::npos)
            e = out.size();
        if (e > at)
            ls.push_back(out.substr(at, e - at));
        at = e + 1;
    }
    std::sort(ls.begin(), ls.end());
    EXPECT_EQ(ls, names);
    EXPECT_TRUE(h.CloseHandle(handle.c_str()));

    // The listing outlives the task and the SFTP handle; its entries outlive the listing.
    t.reset();
    VmSFtpFile *f = nullptr;
    for (int i = 0; i < dir.get_NumFilesAndDirs(); ++i)
        if (std::string(dir.getFilename(i)) == "a.txt")
            f = dir.GetFileObject(i);
    ASSERT_TRUE(f);
    EXPECT_TRUE(dir.get_LastMethodSuccess());
    EXPECT_STREQ("a.txt", f->filename());
    EXPECT_EQ(5, f->get_Size32());
    EXPECT_TRUE(f->get_IsRegular());
    velmora::SYSTEMTIME st;
    f->get_LastModifiedTime(st);
    EXPECT_EQ(0, st.wMilliseconds);
    EXPECT_GE(st.wYear, 2020);
    VmDateTime *dt = f->GetLastModifiedDt();
    EXPECT_TRUE(dt);
    delete dt;
    delete f;
}

TEST(VmSFtpLive, WriteFileBytesAsyncTakesTheBytes)
{
    LIVE(h);
    ServedDir d;
    const char *h1 = h.openFile(d.path("w.bin").c_str(), "writeOnly", "createTruncate");
    ASSERT_TRUE(h1) << h.lastErrorText();
    const std::string handle = h1;
    VmByteData data;
    data.appendStr("first;");
    EXPECT_TRUE(h.WriteFileBytes(handle.c_str(), data));
    EXPECT_EQ(6u, data.getSize());
    std::unique_ptr<VmTask> t(h.WriteFileBytesAsync(handle.c_str(), data));
    ASSERT_TRUE(t);
    EXPECT_EQ(0u, data.getSize());
    ASSERT_TRUE(runOnPool(t.get())) << h.lastErrorText();
    EXPECT_TRUE(h.CloseHandle(handle.c_str()));
    EXPECT_EQ("first;first;", slurp(d.path("w.bin")));
    // dispose drops the connection; the handle stays usable.
    h.dispose();
    EXPECT_FALSE(h.get_IsConnected());
    ASSERT_TRUE(login(h)) << h.lastErrorText();
    EXPECT_EQ(1, h.FileExists(d.path("w.bin").c_str(), true));
}

// Deleting the handle does not stop its task; the object goes when the task lets it go.
TEST(VmSFtpLive, HandleDeletedWhileItsTaskRuns)
{
    NEED_SSHD(sftpSshd());
    ServedDir d;
    serve(d, "big", bigBytes());
    LocalDir l;
    VmSFtp *h = new VmSFtp;
    ASSERT_TRUE(login(*h)) << h->lastErrorText();
    h->put_BandwidthThrottleDown((int)(kThrottle * 2));
    std::unique_ptr<VmTask> t(h->DownloadFileByNameAsync(d.path("big").c_str(), l.path("big").c_str()));
    ASSERT_TRUE(t && t->Run());
    delete h;
    ASSERT_TRUE(t->Wait(120000));
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_TRUE(slurp(l.path("big")) == bigBytes());
    // The task's caller is the object the handle had: another handle takes it over.
    VmSFtp again;
    ASSERT_TRUE(again.LoadTaskCaller(*t));
    EXPECT_TRUE(again.get_IsConnected());
    again.put_LastMethodSuccess(false);
    EXPECT_EQ(1, again.FileExists(d.path("big").c_str(), true));
    EXPECT_FALSE(again.get_LastMethodSuccess());
    again.put_LastMethodSuccess(true);
    EXPECT_EQ((int)bigBytes().size(), again.GetFileSize32(d.path("big").c_str(), true, false));
    EXPECT_TRUE(again.get_LastMethodSuccess());
    // GetFileSize64 answers the size and leaves LastMethodSuccess false, also on success.
    EXPECT_EQ((long long)bigBytes().size(), again.GetFileSize64(d.path("big").c_str(), true, false));
    EXPECT_FALSE(again.get_LastMethodSuccess());
}

// The rate events of one download, with what follows each.
struct Recorder : VmSFtpProgress {
    typedef std::chrono::steady_clock Clock;
    std::mutex mu;
    std::vector<Clock::time_point> at;
    std::vector<long long> counts;
    std::vector<std::string> infoAfter;  // the two ProgressInfo names after each rate event
    int pendingInfo = 0;
    int uploads = 0;
    void DownloadRate(long long n, unsigned long) override
    {
        std::lock_guard<std::mutex> g(mu);
        at.push_back(Clock::now());
        counts.push_back(n);
        pendingInfo = 2;
    }
    void UploadRate(long long, unsigned long) override { ++uploads; }
    void ProgressInfo(const char *name, const char *) override
    {
        std::lock_guard<std::mutex> g(mu);
        if (pendingInfo > 0) {
            infoAfter.push_back(name);
            --pendingInfo;
        }
    }
};

TEST(VmSFtpLive, DownloadRateAtMostEvery400MsEachFollowedByItsCounts)
{
    LIVE(h);
    ServedDir d;
    serve(d, "big", bigBytes());
    LocalDir l;
    h.put_BandwidthThrottleDown((int)kThrottle);
    Recorder r;
    h.put_EventCallbackObject(&r);
    ASSERT_TRUE(h.DownloadFileByName(d.path("big").c_str(), l.path("big").c_str())) << h.lastErrorText();
    EXPECT_EQ(0, r.uploads);
    ASSERT_GE(r.at.size(), 3u);
    // Every gap but the one before the report that ends the transfer is 400 ms or more (the
    // tick count has a millisecond's grain).
    for (size_t i = 1; i + 1 < r.at.size(); ++i) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.at[i] - r.at[i - 1]).count();
        EXPECT_GE(ms, 398) << "event " << i;
    }
    EXPECT_EQ((long long)bigBytes().size(), r.counts.back());
    EXPECT_TRUE(std::is_sorted(r.counts.begin(), r.counts.end()));
    ASSERT_EQ(2 * r.at.size(), r.infoAfter.size());
    for (size_t i = 0; i < r.at.size(); ++i) {
        EXPECT_EQ("RcvByteCount", r.infoAfter[2 * i]) << i;
        EXPECT_EQ("RcvBytesPerSec", r.infoAfter[2 * i + 1]) << i;
    }
}

struct OnlyDownloadRate : VmSFtpProgress {
    std::atomic<int> downloads{0};
    void DownloadRate(long long, unsigned long) override { ++downloads; }
};
struct OnlyUploadRate : VmSFtpProgress {
    std::atomic<int> uploads{0};
    void UploadRate(long long, unsigned long) override { ++uploads; }
};

TEST(VmSFtpLive, OnlyDownloadRateGetsNothingFromUploads)
{
    LIVE(h);
    ServedDir d;
    LocalDir l;
    spit(l.path("up"), randomBytes(3 << 20, 8));
    OnlyDownloadRate down;
    h.put_EventCallbackObject(&down);
    ASSERT_TRUE(h.UploadFileByName(d.path("up").c_str(), l.path("up").c_str())) << h.lastErrorText();
    EXPECT_EQ(0, down.downloads.load());
    ASSERT_TRUE(h.DownloadFileByName(d.path("up").c_str(), l.path("back").c_str())) << h.lastErrorText();
    EXPECT_GE(down.downloads.load(), 1);
    OnlyUploadRate up;
    h.put_EventCallbackObject(&up);
    ASSERT_TRUE(h.UploadFileByName(d.path("up2").c_str(), l.path("up").c_str())) << h.lastErrorText();
    EXPECT_GE(up.uploads.load(), 1);
    EXPECT_TRUE(slurp(d.path("up2")) == slurp(l.path("up")));
}

// The counter lives outside the callback object, which is deleted while the task runs.
struct Counting : VmSFtpProgress {
    std::atomic<int> *n;
    explicit Counting(std::atomic<int> *c) : n(c) {}
    void DownloadRate(long long, unsigned long) override { ++*n; }
};

TEST(VmSFtpLive, CallbackObjectDeletedMidTask)
{
    LIVE(h);
    ServedDir d;
    serve(d, "big", bigBytes());
    LocalDir l;
    h.put_BandwidthThrottleDown((int)kThrottle);
    std::atomic<int> n{0};
    Counting *cb = new Counting(&n);
    h.put_EventCallbackObject(cb);
    std::unique_ptr<VmTask> t(h.DownloadFileByNameAsync(d.path("big").c_str(), l.path("big").c_str()));
    // The task reports to the object set when the twin was called, even after a change.
    OnlyDownloadRate other;
    h.put_EventCallbackObject(&other);
    ASSERT_TRUE(t && t->Run());
    for (int i = 0; i < 2000 && n.load() == 0 && !t->get_Finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(n.load(), 1);
    delete cb;
    const int atDelete = n.load();
    ASSERT_TRUE(t->Wait(120000));
    EXPECT_TRUE(t->GetResultBool()) << h.lastErrorText();
    EXPECT_EQ(atDelete, n.load());
    EXPECT_EQ(0, other.downloads.load());
    EXPECT_TRUE(slurp(l.path("big")) == bigBytes());
}

// A tree synchronised up through the handle, fetched back with OpenSSH's sftp: equal.
TEST(VmSFtpLive, TreeUploadedFetchedBackWithSftpEqual)
{
    LIVE(h);
    ServedDir d;
    LocalDir l;
    sshtest::sh("mkdir -p '" + l.path("tree/a/b") + "' '" + l.path("tree/empty") + "'");
    spit(l.path("tree/top.txt"), "top");
    spit(l.path("tree/a/one.bin"), randomBytes(70000, 1));
    spit(l.path("tree/a/b/two.bin"), randomBytes(1, 2));
    spit(l.path("tree/a/b/zero"), "");
    ASSERT_TRUE(h.CreateDir(d.path("up").c_str())) << h.lastErrorText();
    ASSERT_TRUE(h.SyncTreeUpload(l.path("tree").c_str(), d.path("up").c_str(), 0, true)) << h.lastErrorText();
    spit(l.path("batch"), "get -r " + d.path("up") + " " + l.path("back") + "\n");
    const std::string out = sftpBatch(l.path("batch"));
    std::string diff;
    int rc = testcommon::runTool("diff -r '" + l.path("tree") + "' '" + l.path("back") + "' 2>&1", nullptr, diff, 60);
    // The empty directory is created remotely only with files below it; diff reports it alone.
    const bool onlyEmptyMissing = rc == 0 || diff == "Only in " + l.path("tree") + ": empty\n";
    EXPECT_TRUE(onlyEmptyMissing) << diff << out;
    EXPECT_TRUE(slurp(l.path("back/a/one.bin")) == randomBytes(70000, 1)) << out;
}

} // namespace

namespace {

bool sameTime(const velmora::SYSTEMTIME &a, const velmora::SYSTEMTIME &b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// SYSTEMTIME in and out is local time, whatever UtcMode says; the text forms; Utf8 names.
TEST(VmSFtpLive, TimesTextsAndNames)
{
    LIVE(h);
    ServedDir d;
    serve(d, "t.txt", "x");
    const std::string p = d.path("t.txt");
    // 2021-03-04 05:06:07 local time.
    velmora::SYSTEMTIME in{};
    in.wYear = 2021;
    in.wMonth = 3;
    in.wDay = 4;
    in.wHour = 5;
    in.wMinute = 6;
    in.wSecond = 7;
    ASSERT_TRUE(h.SetLastModifiedTime(p.c_str(), false, in)) << h.lastErrorText();
    struct tm want{};
    want.tm_year = 121;
    want.tm_mon = 2;
    want.tm_mday = 4;
    want.tm_hour = 5;
    want.tm_min = 6;
    want.tm_sec = 7;
    want.tm_isdst = -1;
    struct stat sb;
    ASSERT_EQ(0, stat(p.c_str(), &sb));
    EXPECT_EQ(mktime(&want), sb.st_mtime);
    for (bool utc : {false, true}) {
        h.put_UtcMode(utc);
        velmora::SYSTEMTIME out{};
        EXPECT_TRUE(h.GetFileLastModified(p.c_str(), true, false, out)) << h.lastErrorText();
        EXPECT_TRUE(sameTime(in, out)) << "UtcMode " << utc << ": " << out.wHour << ":" << out.wMinute;
        EXPECT_EQ(0, out.wMilliseconds);
    }
    h.put_UtcMode(false);

    const char *owner = h.getFileOwner(p.c_str(), true, false);
    ASSERT_TRUE(owner) << h.lastErrorText();
    const std::string o = owner;
    EXPECT_EQ(o, std::string(h.fileOwner(p.c_str(), true, false)));
    EXPECT_FALSE(o.empty());
    const char *handle = h.openFile(p.c_str(), "readOnly", "openExisting");
    ASSERT_TRUE(handle) << h.lastErrorText();
    const std::string hs = handle;
    EXPECT_FALSE(hs.empty());
    EXPECT_STREQ("x", h.readFileText(hs.c_str(), 10, "ansi"));
    EXPECT_TRUE(h.CloseHandle(hs.c_str()));
    EXPECT_EQ(nullptr, h.openFile(d.path("none").c_str(), "readOnly", "openExisting"));

    VmJsonObject *j = h.LastJsonData();
    EXPECT_TRUE(j);
    EXPECT_TRUE(h.get_LastMethodSuccess());
    delete j;

    // A listing read with Utf8 true hands out UTF-8 names, also from its entries.
    serve(d, "caf\xC3\xA9.txt", "c");
    h.put_Utf8(true);
    const char *dh = h.openDir(d.abs.c_str());
    ASSERT_TRUE(dh) << h.lastErrorText();
    const std::string dhs = dh;
    VmSFtpDir *dir = h.ReadDir(dhs.c_str());
    ASSERT_TRUE(dir) << h.lastErrorText();
    EXPECT_TRUE(h.get_LastMethodSuccess());
    EXPECT_TRUE(dir->get_Utf8());
    bool found = false;
    for (int i = 0; i < dir->get_NumFilesAndDirs(); ++i) {
        if (std::string(dir->getFilename(i)) != "caf\xC3\xA9.txt")
            continue;
        found = true;
        VmSFtpFile *f = dir->GetFileObject(i);
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->get_Utf8());
        EXPECT_STREQ("caf\xC3\xA9.txt", f->filename());
        delete f;
    }
    EXPECT_TRUE(found);
    dir->Sort("filename", false);
    EXPECT_TRUE(dir->get_LastMethodSuccess());
    delete dir;
    EXPECT_TRUE(h.CloseHandle(dhs.c_str()));
}

// A PercentDone that downloads through the object it reports on, once: the nested call is
// refused with its reason, and the outer download (16 MiB) arrives whole and leaves the
// session connected, in a synchronous call and in a task.
struct DownloadsFromItsCallback : VmSFtpProgress {
    VmSFtp *h = nullptr;
    std::string remote, local;
    int calls = 0;
    bool nestedResult = true;
    std::string nestedError;
    bool PercentDone(int) override
    {
        if (calls++ == 0) {
            nestedResult = h->DownloadFileByName(remote.c_str(), local.c_str());
            nestedError = h->lastErrorText() ? h->lastErrorText() : "";
        }
        return false;
    }
};

TEST(VmSFtpLive, ACallbackCallingItsOwnObjectIsRefused)
{
    LIVE(h);
    ServedDir d;
    ASSERT_FALSE(d.abs.empty());
    const std::string big = randomBytes(16 << 20, 5);
    serve(d, "big.bin", big);
    serve(d, "small.txt", "small");
    LocalDir l;
    for (bool asTask : {false, true}) {
        SCOPED_TRACE(asTask ? "task" : "synchronous");
        DownloadsFromItsCallback p;
        p.h = &h;
        p.remote = d.path("small.txt");
        p.local = l.path("inner.txt");
        h.put_EventCallbackObject(&p);
        std::string local = l.path(asTask ? "task.bin" : "sync.bin");
        if (asTask) {
            std::unique_ptr<VmTask> t(h.DownloadFileByNameAsync(d.path("big.bin").c_str(), local.c_str()));
            EXPECT_TRUE(runOnPool(t.get())) << (t ? t->resultErrorText() : "no task");
        } else {
            EXPECT_TRUE(h.DownloadFileByName(d.path("big.bin").c_str(), local.c_str())) << h.lastErrorText();
        }
        EXPECT_TRUE(slurp(local) == big) << "the outer download is whole";
        EXPECT_GE(p.calls, 1);
        EXPECT_FALSE(p.nestedResult);
        EXPECT_TRUE(has(p.nestedError, "called from inside this object's own callback")) << p.nestedError;
        EXPECT_NE(0, access(p.local.c_str(), F_OK));
        h.put_EventCallbackObject(nullptr);
        EXPECT_TRUE(h.get_IsConnected());
    }
}

} // namespace
