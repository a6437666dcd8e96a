// Progress of transfers: percent-done rising to 100 and rate events at most every 400 ms
// apart from the end of a transfer, against the sftp sshd; a callback that asks to abort in
// mid-download and mid-upload fails the call cleanly and a new connection works. WRITE sizes
// and pipelining against the recording responder: a 32768-byte server window keeps WRITEs at
// 3600 bytes or below, "NoUploadPreSend" sends each WRITE after the reply to the one before.
// Round trips against asyncssh's own server at version 6.
#include <gtest/gtest.h>

#include "SftpXferRig.h"
#include "api/ClsBinData.h"
#include "common/TestSkip.h"

using namespace sftptest;

namespace {

const long long kTenMiB = 10ll << 20;

// Successive rate events are at least 400 ms apart, except the one the end of a transfer
// forces.
void expectRateSpacing(const std::vector<std::chrono::steady_clock::time_point> &times)
{
    for (size_t i = 1; i + 1 < times.size(); ++i) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count();
        EXPECT_GE(ms, 395) << "event " << i;
    }
}

void expectPercents(const std::vector<int> &p)
{
    ASSERT_FALSE(p.empty());
    for (size_t i = 1; i < p.size(); ++i)
        EXPECT_GT(p[i], p[i - 1]);
    EXPECT_EQ(100, p.back());
}

} // namespace

TEST(SftpXferEvents, DownloadAndUploadReportProgress)
{
    SESSION(s);
    LocalDir l;
    const std::string src = randomBytes((size_t)kTenMiB, 41);
    s.serve("ten", src);
    {
        EventSink ev;
        X remote = s.p("ten"), local(l.path("ten"));
        ASSERT_TRUE(s.c->DownloadFileByName(remote, local, &ev)) << s.c.err();
        EXPECT_TRUE(slurp(l.path("ten")) == src);
        expectPercents(ev.percents);
        ASSERT_FALSE(ev.receiveCounts.empty());
        EXPECT_EQ(kTenMiB, ev.receiveCounts.back());
        EXPECT_TRUE(ev.sendCounts.empty());
        expectRateSpacing(ev.receiveTimes);
    }
    {
        EventSink ev;
        X remote = s.p("up"), local(l.path("ten"));
        ASSERT_TRUE(s.c->UploadFileByName(remote, local, &ev)) << s.c.err();
        EXPECT_TRUE(slurp(s.d.path("up")) == src);
        expectPercents(ev.percents);
        ASSERT_FALSE(ev.sendCounts.empty());
        EXPECT_EQ(kTenMiB, ev.sendCounts.back());
        expectRateSpacing(ev.sendTimes);
    }
    {
        // Memory forms count against the file's size too.
        EventSink ev;
        velmora::ClsBinData *bd = velmora::ClsBinData::createNewCls();
        X remote = s.p("ten");
        EXPECT_TRUE(s.c->DownloadBd(remote, *bd, &ev)) << s.c.err();
        EXPECT_EQ((unsigned)kTenMiB, bd->bytes().getSize());
        expectPercents(ev.percents);
        X back = s.p("back");
        EventSink up;
        EXPECT_TRUE(s.c->UploadBd(*bd, back, &up)) << s.c.err();
        expectPercents(up.percents);
        EXPECT_TRUE(slurp(s.d.path("back")) == src);
        bd->deleteSelf();
    }
}

// A resumed upload's percent-done starts at the share the remote copy already holds; a
// resumed download counts what is left.
TEST(SftpXferEvents, ResumedTransfersCountFromTheCopy)
{
    SESSION(s);
    LocalDir l;
    const std::string src = randomBytes(4u << 20, 45);
    spit(l.path("src"), src);
    s.serve("half", src.substr(0, src.size() / 2));
    EventSink up;
    X remote = s.p("half"), local(l.path("src"));
    ASSERT_TRUE(s.c->ResumeUploadFileByName(remote, local, &up)) << s.c.err();
    EXPECT_TRUE(slurp(s.d.path("half")) == src);
    ASSERT_FALSE(up.percents.empty());
    EXPECT_GE(up.percents.front(), 50);
    EXPECT_EQ(100, up.percents.back());
    ASSERT_FALSE(up.sendCounts.empty());
    EXPECT_EQ((long long)(src.size() - src.size() / 2), up.sendCounts.back());
    spit(l.path("part"), src.substr(0, src.size() / 4));
    EventSink down;
    X full = s.p("half"), part(l.path("part"));
    ASSERT_TRUE(s.c->ResumeDownloadFileByName(full, part, &down)) << s.c.err();
    EXPECT_TRUE(slurp(l.path("part")) == src);
    expectPercents(down.percents);
    EXPECT_EQ((long long)(src.size() - src.size() / 4), down.receiveCounts.back());
}

// An abort asked from the callback fails the transfer at once; the session is dropped (the
// server may still answer requests of the transfer) and a new connection works.
TEST(SftpXferEvents, CallbackAbortsDownloadAndUpload)
{
    SESSION(s);
    LocalDir l;
    const std::string src = randomBytes((size_t)kTenMiB, 42);
    s.serve("ten", src);
    spit(l.path("src"), src);
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        Sftp c;
        ASSERT_TRUE(c.loginInit(sftpSshd().port)) << c.err();
        EventSink ev;
        ev.abortAt = 30;
        X remote = s.p(download ? "ten" : "aborted"), local(l.path(download ? "part" : "src"));
        const bool ok = download ? c->DownloadFileByName(remote, local, &ev) : c->UploadFileByName(remote, local, &ev);
        EXPECT_FALSE(ok);
        EXPECT_NE(std::string::npos, c.err().find("aborted by application")) << c.err();
        ASSERT_FALSE(ev.percents.empty());
        EXPECT_LT(ev.percents.back(), 100);
        EXPECT_FALSE(c->get_IsConnected());
        // Part of the file moved, not all of it.
        const std::string got = download ? slurp(l.path("part")) : slurp(s.d.path("aborted"));
        EXPECT_LT(got.size(), src.size());
        EXPECT_TRUE(src.compare(0, got.size(), got) == 0);
        // The object connects again and transfers the whole file.
        ASSERT_TRUE(c.loginInit(sftpSshd().port)) << c.err();
        const bool again = download ? c->DownloadFileByName(remote, local, nullptr)
                                    : c->UploadFileByName(remote, local, nullptr);
        ASSERT_TRUE(again) << c.err();
        EXPECT_TRUE((download ? slurp(l.path("part")) : slurp(s.d.path("aborted"))) == src);
    }
}

#define NEED_WRITE_PEER()                                                                                              \
    if (!writePeer().ready())                                                                                          \
        VM_SKIP(peer) << "the asyncssh responder cannot run (python3-asyncssh)";

namespace {

bool uploadTo(int port, const char *login, const std::string &bytes, const char *directives, std::string &err)
{
    Sftp c;
    if (directives) {
        X d(directives);
        c->put_SyncDirectives(d);
    }
    if (!c.connect(port) || !c.password(login, "x") || !c->InitializeSftp(nullptr)) {
        err = c.err();
        return false;
    }
    velmora::ClsBinData *bd = velmora::ClsBinData::createNewCls();
    bd->bytes().append(bytes.data(), (unsigned)bytes.size());
    X remote("/f");
    const bool ok = c->UploadBd(*bd, remote, nullptr);
    bd->deleteSelf();
    EXPECT_EQ(12u, c->sendAheadMax());
    err = c.err();
    return ok;
}

} // namespace

// The WRITE size follows the server's initial window.
TEST(SftpXferEvents, SmallWindowGetsSmallWrites)
{
    NEED_WRITE_PEER();
    const std::string src = randomBytes(200000, 43);
    std::string err;
    ASSERT_TRUE(uploadTo(writePeer().winPort, "small", src, nullptr, err)) << err;
    EXPECT_TRUE(writePeer().bytes("small") == src);
    EXPECT_LE(writePeer().stat("small", "maxlen"), 3600);
    EXPECT_GE(writePeer().stat("small", "writes"), 200000 / 3600);
    ASSERT_TRUE(uploadTo(writePeer().p->port, "large", src, nullptr, err)) << err;
    EXPECT_TRUE(writePeer().bytes("large") == src);
    EXPECT_EQ(32000, writePeer().stat("large", "maxlen"));
}

// Rules of the table: below 36000 at most 3600, up to 80000 8000, up to 120000 12000.
TEST(SftpXferEvents, ChunkSizeTable)
{
    using velmora::ClsSFtp;
    const struct {
        unsigned int window, chunk, expect;
    } rows[] = {
        {0, 32000, 32000},      {1, 32000, 3600},       {32768, 32000, 3600},   {35999, 32000, 3600},
        {36000, 32000, 8000},   {79999, 32000, 8000},   {80000, 32000, 12000},  {119999, 32000, 12000},
        {120000, 32000, 32000}, {2097152, 100000, 100000}, {32768, 1000, 1000},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.expect, ClsSFtp::uploadChunkFor(r.chunk, r.window)) << r.window << " " << r.chunk;
}

// Without the directive WRITEs go out ahead of their replies; with it each waits.
TEST(SftpXferEvents, NoUploadPreSend)
{
    NEED_WRITE_PEER();
    const std::string src = randomBytes(400000, 44);
    std::string err;
    ASSERT_TRUE(uploadTo(writePeer().p->port, "hold", src, nullptr, err)) << err;
    EXPECT_TRUE(writePeer().bytes("hold") == src);
    EXPECT_GT(writePeer().stat("hold", "maxheld"), 1);
    ASSERT_TRUE(uploadTo(writePeer().p->port, "hold", src, "SomethingElse,noUploadPreSend", err)) << err;
    EXPECT_TRUE(writePeer().bytes("hold") == src);
    EXPECT_EQ(1, writePeer().stat("hold", "maxheld"));
}

// asyncssh's SFTP server at version 6: every transfer form round-trips.
TEST(SftpXferEvents, VersionSixRoundTrips)
{
    NEED_PEER();
    LocalDir l;
    ASSERT_FALSE(l.dir.empty());
    Sftp c;
    c->put_ForceV3(false);
    ASSERT_TRUE(c.connect(sftpPeer().vport[6]) && c.password("u", "x") && c->InitializeSftp(nullptr)) << c.err();
    EXPECT_EQ(6, c->get_ProtocolVersion());
    for (size_t n : {(size_t)0, (size_t)1, (size_t)16371, (size_t)32001, (size_t)300000}) {
        SCOPED_TRACE(n);
        const std::string src = randomBytes(n, (unsigned)n);
        spit(l.path("src"), src);
        X remote(l.path("remote")), local(l.path("src")), back(l.path("back"));
        ASSERT_TRUE(c->UploadFileByName(remote, local, nullptr)) << c.err();
        EXPECT_TRUE(slurp(l.path("remote")) == src);
        ASSERT_TRUE(c->DownloadFileByName(remote, back, nullptr)) << c.err();
        EXPECT_TRUE(slurp(l.path("back")) == src);
        velmora::ClsBinData *bd = velmora::ClsBinData::createNewCls();
        EXPECT_TRUE(c->DownloadBd(remote, *bd, nullptr)) << c.err();
        EXPECT_TRUE(str(bd->bytes()) == src);
        bd->deleteSelf();
    }
}

namespace {

// Downloads the responder's virtual file by name as login on port; false with the log in err.
bool downloadFrom(int port, const char *login, std::string &got, std::string &err)
{
    Sftp c;
    if (!c.connect(port) || !c.password(login, "x") || !c->InitializeSftp(nullptr)) {
        err = c.err();
        return false;
    }
    LocalDir l;
    X remote("/file"), local(l.path("got"));
    const bool ok = c->DownloadFileByName(remote, local, nullptr);
    got = slurp(l.path("got"));
    err = c.err();
    return ok;
}

} // namespace

// READ sizes and READs in flight by server: 16371 and 12 by default, 7279 and 3 for WS_FTP
// (whose sizes are not asked: it is read until EOF), 32755 and 3 for IBM z/OS (Co:Z).
TEST(SftpXferEvents, ReadPlansByServer)
{
    NEED_WRITE_PEER();
    const std::string src = xferFileBytes();
    const struct {
        const char *login;
        int port;
        long long maxRead, maxInFlight;
        bool statsAsked;
    } rows[] = {
        {"plain", writePeer().p->port, 16371, 12, true},
        {"wsftp", writePeer().wsPort, 7279, 3, false},
        {"coz", writePeer().p->port, 32755, 3, false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.login);
        std::string got, err;
        ASSERT_TRUE(downloadFrom(r.port, r.login, got, err)) << err;
        EXPECT_TRUE(got == src);
        EXPECT_EQ(r.maxRead, writePeer().stat(r.login, "maxread"));
        EXPECT_LE(writePeer().stat(r.login, "maxrheld"), r.maxInFlight);
        EXPECT_GE(writePeer().stat(r.login, "maxrheld"), 2);
        EXPECT_EQ(r.statsAsked, writePeer().stat(r.login, "stats") > 0);
    }
}
