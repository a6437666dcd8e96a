// Uploads to servers whose SSH windows are small (SftpWindowServers.h: tinysshd per connection
// with Nagle on, dropbear with its 24 KiB window, proftpd's mod_sftp): files, memory and
// writes on an open handle of a few MB, and a tree of 300 small files, byte for byte. The
// upload's verbose log says how its WRITE pipeline fared: no WRITE may go out with every reply
// collected (the pipe run dry) while the window reopens; the old engine waited for every
// reply whenever the window ran low. And the rule itself, case by case, in SftpWritePipeline.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <memory>

#include "SftpWindowServers.h"
#include "SftpXferRig.h"
#include "api/ClsBinData.h"
#include "common/NpmPeers.h"
#include "sftp/SftpWritePipeline.h"

namespace {

using sftptest::X;
using velmora::SftpWritePipeline;

// ---------------------------------------------------------------- the pipeline's rule

// A scripted run of the pipeline: 's' sends a WRITE (the window after it given), 'r' reads the
// oldest reply, 'w' only asks; each step checks what maySend says first, with the window at
// that point.
struct Step {
    char op;
    unsigned int window;   // the window maySend sees and, for 's', the window after the send
    bool maySend;          // expected answer of maySend(window) before the step
};

struct PipeCase {
    const char *name;
    unsigned int ahead, chunk;
    std::vector<Step> steps;
    unsigned int windowWaits, sentIntoEmpty;
};

const unsigned int kBig = 1u << 20, kLow = 100;

// Chunk 1000: a WRITE needs 1000 + kWindowSlack of window to go without waiting.
const PipeCase kPipeCases[] = {
    {"wide window: up to ahead, then down to the low mark",
     4, 1000,
     {{'s', kBig, true}, {'s', kBig, true}, {'s', kBig, true}, {'s', kBig, true},
      {'r', kBig, false}, {'r', kBig, false}, {'s', kBig, true}},
     0, 0},
    {"window low, reopened by the adjust read with the first reply: sends at once",
     12, 1000,
     {{'s', kBig, true}, {'s', kBig, true}, {'s', kBig, true}, {'s', kLow, true},
      {'r', kLow, false}, {'s', kBig, true}},
     1, 0},
    {"window low, the adjust read before any reply: sends at once",
     12, 1000,
     {{'s', kBig, true}, {'s', kBig, true}, {'s', kBig, true}, {'s', kLow, true},
      {'w', kLow, false}, {'s', kBig, true}},
     1, 0},
    {"window stays low: sends at the low mark, replies still outstanding",
     12, 1000,
     {{'s', kBig, true}, {'s', kBig, true}, {'s', kBig, true}, {'s', kLow, true},
      {'r', kLow, false}, {'r', kLow, false}, {'s', kLow, true}},
     2, 0},
    {"a window exactly big enough does not wait",
     12, 1000,
     {{'s', 2024, true}, {'s', 2024, true}, {'s', 2023, true}, {'r', 2023, false}, {'r', 2024, true}},
     1, 0},
    {"one ahead (NoUploadPreSend): every WRITE waits for its reply",
     1, 1000,
     {{'s', kBig, true}, {'r', kBig, false}, {'s', kBig, true}, {'r', kBig, false}, {'s', kBig, true}},
     0, 2},
    {"two ahead, window low: down to no reply",
     2, 1000,
     {{'s', kLow, true}, {'r', kLow, false}, {'s', kBig, true}},
     1, 1},
};

TEST(SftpWritePipeline, WaitsForTheWindowOrTheLowMarkNeverForEveryReply)
{
    for (const PipeCase &c : kPipeCases) {
        SCOPED_TRACE(c.name);
        SftpWritePipeline p(c.ahead, c.chunk);
        unsigned int nextId = 7;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step &s = c.steps[i];
            EXPECT_EQ(s.maySend, p.maySend(s.window)) << "step " << i;
            if (s.op == 's') {
                p.sent(nextId++, c.chunk, s.window);
            } else if (s.op == 'r') {
                unsigned int len = 0;
                ASSERT_EQ(SftpWritePipeline::kTaken, p.reply(p.expectedId(), len)) << "step " << i;
                EXPECT_EQ(c.chunk, len);
            }
        }
        EXPECT_EQ(c.windowWaits, p.windowWaits());
        EXPECT_EQ(c.sentIntoEmpty, p.sentIntoEmpty());
    }
}

TEST(SftpWritePipeline, RepliesInRequestOrder)
{
    SftpWritePipeline p(12, 1000);
    unsigned int len = 99;
    EXPECT_EQ(SftpWritePipeline::kOutOfStep, p.reply(5, len)) << "nothing outstanding";
    p.sent(10, 1000, kBig);
    p.sent(11, 400, kBig);
    EXPECT_EQ(SftpWritePipeline::kDropped, p.reply(9, len)) << "left from an earlier transfer";
    EXPECT_EQ(SftpWritePipeline::kOutOfStep, p.reply(11, len)) << "skips the oldest";
    EXPECT_EQ(SftpWritePipeline::kOutOfStep, p.reply(12, len)) << "never sent";
    EXPECT_EQ(2u, p.outstanding());
    EXPECT_EQ(SftpWritePipeline::kTaken, p.reply(10, len));
    EXPECT_EQ(1000u, len);
    EXPECT_EQ(SftpWritePipeline::kTaken, p.reply(11, len));
    EXPECT_EQ(400u, len);
    EXPECT_EQ(0u, p.outstanding());
}

TEST(SftpWritePipeline, AheadOutOfRangeKeepsTwelve)
{
    for (unsigned int ahead : {0u, 13u, 1000u}) {
        SftpWritePipeline p(ahead, 1000);
        unsigned int n = 0;
        while (p.maySend(kBig) && n < 100)
            p.sent(n++, 1000, kBig);
        EXPECT_EQ(SftpWritePipeline::kMaxInFlight, n) << ahead;
    }
}

// ---------------------------------------------------------------- the servers

struct Servers {
    std::map<sftpwin::Server, std::unique_ptr<sftpwin::WindowServer>> s;
    sftpwin::WindowServer &get(sftpwin::Server kind)
    {
        auto &p = s[kind];
        if (!p) {
            const std::string dir = sftptest::tempDir("/tmp/vmsftpwin.XXXXXX");
            p.reset(new sftpwin::WindowServer(kind, dir, nettest::freePort(), sshtest::keys().dir + "/ed25519.pub",
                                              vmtest::besideBuildTree("proftpd")));
        }
        return *p;
    }
};

sftpwin::WindowServer &server(sftpwin::Server kind)
{
    static Servers all;
    return all.get(kind);
}

// A fresh directory in the servers' user's home, removed at scope end.
struct RemoteDir {
    std::string abs;
    RemoteDir() : abs(sftptest::tempDir((std::string("/home/") + sftpwin::kUser + "/win.XXXXXX").c_str()))
    {
        if (!abs.empty())
            sshtest::sh(std::string("chown ") + sftpwin::kUser + ": '" + abs + "'");
    }
    ~RemoteDir()
    {
        if (!abs.empty())
            sshtest::sh("rm -rf '" + abs + "'");
    }
    std::string path(const std::string &n) const { return abs + "/" + n; }
};

// A logged-in, initialised session on one of the servers (public key), verbose.
struct WinSession {
    sftptest::Sftp c;
    bool ok = false;
    explicit WinSession(sftpwin::WindowServer &srv)
    {
        sftptest::Key k("ed25519");
        X u(sftpwin::kUser);
        ok = k.ok && c.connect(srv.port) && c->AuthenticatePk(u, *k.k, nullptr) && c->InitializeSftp(nullptr);
        c->put_VerboseLogging(true);
        c->put_KeepSessionLog(false);
    }
};

#define NEED_WINDOW_SERVER(srv)                                                                                       \
    if (!sshtest::keys().ok)                                                                                          \
        VM_SKIP(peer) << "ssh-keygen failed";                                                                          \
    if ((srv).missing)                                                                                                \
        VM_SKIP(package) << (srv).why;                                                                                \
    if (!(srv).ready)                                                                                                 \
        VM_SKIP_FOR((srv).why);

// The numbers the verbose log gives for name, in order.
std::vector<long long> loggedNumbers(const std::string &log, const std::string &name)
{
    std::vector<long long> v;
    for (size_t at = log.find(name + ": "); at != std::string::npos; at = log.find(name + ": ", at + 1))
        v.push_back(atoll(log.c_str() + at + name.size() + 2));
    return v;
}

enum class Way { file, memory, handle };

const char *wayName(Way w) { return w == Way::file ? "UploadFileByName" : w == Way::memory ? "UploadBd" : "WriteFileBytes"; }

// Uploads bytes the given way to remote; logs: the texts of the calls that sent data.
bool upload(WinSession &s, Way way, const std::string &remote, const std::string &bytes, const std::string &localDir,
            std::string &logs)
{
    bool ok = false;
    X r(remote);
    if (way == Way::file) {
        const std::string local = localDir + "/src.bin";
        sftptest::spit(local, bytes);
        X l(local);
        ok = s.c->UploadFileByName(r, l, nullptr);
        logs = s.c.err();
    } else if (way == Way::memory) {
        velmora::ClsBinData *bd = velmora::ClsBinData::createNewCls();
        bd->bytes().append(bytes.data(), (unsigned int)bytes.size());
        ok = s.c->UploadBd(*bd, r, nullptr);
        logs = s.c.err();
        bd->deleteSelf();
    } else {
        X h, a("writeOnly"), d("createTruncate");
        ok = s.c->OpenFile(r, a, d, h, nullptr);
        // Two writes at the handle's next offset: the second goes on where the first ended.
        const size_t half = bytes.size() / 2;
        velmora::DataBuffer first, second;
        first.append(bytes.data(), (unsigned int)half);
        second.append(bytes.data() + half, (unsigned int)(bytes.size() - half));
        for (velmora::DataBuffer *part : {&first, &second}) {
            ok = ok && s.c->WriteFileBytes(h, *part, nullptr);
            logs += s.c.err();
        }
        ok = s.c->CloseHandle(h, nullptr) && ok;
        logs += s.c.err();
    }
    return ok;
}

const sftpwin::Server kServers[] = {sftpwin::Server::tinysshd, sftpwin::Server::dropbear, sftpwin::Server::proftpd};

// Each test: the server of its parameter, a logged-in session on it (s), a fresh remote
// directory (remote) and a local one (local).
class WindowUpload : public ::testing::TestWithParam<sftpwin::Server> {
protected:
    void SetUp() override
    {
        sftpwin::WindowServer &srv = server(GetParam());
        NEED_WINDOW_SERVER(srv);
        s.reset(new WinSession(srv));
        ASSERT_TRUE(s->ok) << s->c.err();
        // Made once the server has made its user (and home).
        remote.reset(new RemoteDir());
        ASSERT_FALSE(remote->abs.empty());
        ASSERT_FALSE(local.dir.empty());
    }
    std::unique_ptr<WinSession> s;
    std::unique_ptr<RemoteDir> remote;
    sftptest::LocalDir local;
};

TEST_P(WindowUpload, FilesMemoryAndHandleWritesArriveWhole)
{
    unsigned seed = 11;
    for (Way way : {Way::file, Way::memory, Way::handle}) {
        SCOPED_TRACE(wayName(way));
        const std::string bytes = sftptest::randomBytes(3 * 1024 * 1024 + 777, seed++);
        const std::string path = remote->path(std::string(wayName(way)) + ".bin");
        std::string log;
        ASSERT_TRUE(upload(*s, way, path, bytes, local.dir, log)) << log;
        const std::string got = sftptest::slurp(path);
        EXPECT_EQ(bytes.size(), got.size());
        EXPECT_TRUE(bytes == got) << "the remote file differs";
        // No WRITE went out with every reply collected (the old engine waited for all of them
        // each time the window ran low). The handle's two writes log once each.
        const std::vector<long long> dry = loggedNumbers(log, "writesSentIntoEmptyPipe");
        const std::vector<long long> waits = loggedNumbers(log, "windowWaits");
        ASSERT_EQ(way == Way::handle ? 2u : 1u, dry.size()) << log;
        for (size_t i = 0; i < dry.size(); ++i) {
            EXPECT_EQ(0, dry[i]) << "upload " << i;
            // The window runs low at tinysshd and dropbear (proftpd's is wide).
            if (GetParam() != sftpwin::Server::proftpd) {
                EXPECT_GT(waits[i], 0) << "upload " << i;
            }
        }
    }
}

// 300 small files (sizes 0 to 9 KiB, two of 300 KiB that go the single-file way) in two
// folders, uploaded by SyncTreeUpload mode 0: every file arrives with its bytes.
TEST_P(WindowUpload, TreeOfSmallFiles)
{
    ASSERT_EQ(0, mkdir(local.path("sub").c_str(), 0755));
    std::map<std::string, std::string> files;
    for (int i = 0; i < 300; ++i) {
        const std::string name = (i % 3 ? "" : "sub/") + std::string("f") + std::to_string(i) + ".bin";
        const size_t size = i == 17 || i == 250 ? 300 * 1024 : (size_t)(i * 31) % (9 * 1024);
        files[name] = sftptest::randomBytes(size, 1000 + i);
        sftptest::spit(local.path(name), files[name]);
    }
    X l(local.dir), r(remote->abs);
    s->c->put_VerboseLogging(false);
    ASSERT_TRUE(s->c->SyncTreeUpload(l, r, 0, true, nullptr)) << s->c.err();
    int differ = 0;
    for (const auto &f : files) {
        if (sftptest::slurp(remote->path(f.first)) != f.second && ++differ <= 5)
            ADD_FAILURE() << f.first << " differs";
    }
    EXPECT_EQ(0, differ);
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowUpload, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<sftpwin::Server> &i) {
                             return std::string(sftpwin::serverName(i.param));
                         });

} // namespace
