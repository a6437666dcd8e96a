// The FTP object's background transfer: start, poll and AsyncAbort against a scripted server
// whose data connection stalls; the refusals while it runs (a second start, the guarded
// calls, the listing queries and the in-memory downloads); the object released while the
// thread runs; uploads and appends against vsftpd with their byte counters.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "FtpApiTestUtil.h"
#include "api/ClsBinData.h"
#include "ftp/ClsFtp2.h"
#include "system/VelmoraSysTime.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;
using namespace ftpobjtest;
using namespace ftpapitest;

namespace {

const char *const kBusy = "Asynchronous FTP operation already in progress.";

// A session whose RETR of f sends three bytes and then holds the data connection open.
Steps stalledRetr()
{
    return loginSteps() + Steps{{"pasv", ""},
                                {"expect", "PASV"},
                                {"send", "227 Entering Passive Mode (127,0,0,1,{P1},{P2})\r\n"},
                                {"expect", "RETR f"},
                                {"dataaccept", ""},
                                {"send", "150 Opening BINARY mode data connection for f (100 bytes).\r\n"},
                                {"datapart", "abc"}};
}

std::string tempPath(const char *name)
{
    static std::string dir = makeTempDir("vmftpbg");
    return dir + "/" + name;
}

TEST(FtpBackground, StartPollRefuseAndAbort)
{
    Obj o;
    if (!atPeer(o))
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
    std::vector<std::string> t = armChain({stalledRetr()});
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    XS remote("f"), local(tempPath("stalled.bin"));
    EXPECT_TRUE(o.f.get_AsyncFinished());
    ASSERT_TRUE(o.f.AsyncGetFileStart(remote, local)) << o.log();
    ASSERT_TRUE(waitFor([&] { return o.f.get_AsyncBytesReceived64() == 3; })) << o.f.get_AsyncBytesReceived64();
    EXPECT_FALSE(o.f.get_AsyncFinished());

    // A second start and every call that uses the connection are refused meanwhile.
    XS other("g"), otherLocal(tempPath("other.bin"));
    EXPECT_FALSE(o.f.AsyncGetFileStart(other, otherLocal));
    EXPECT_TRUE(has(o.log(), kBusy)) << o.log();
    XString out;
    DataBuffer bytes;
    ClsBinData *bd = ClsBinData::createNewCls();
    VelmoraSysTime st;
    struct Call {
        const char *name;
        std::function<bool()> run;
    } calls[] = {
        {"Connect", [&] { return o.f.Connect(nullptr); }},
        {"GetFile", [&] { return o.f.GetFile(other, otherLocal, nullptr); }},
        {"PutFile", [&] { return o.f.PutFile(otherLocal, other, nullptr); }},
        {"ChangeRemoteDir", [&] { return o.f.ChangeRemoteDir(other, nullptr); }},
        {"GetDirCount", [&] { return o.f.GetDirCount(nullptr) >= 0; }},
        {"GetFilename", [&] { return o.f.GetFilename(0, out, nullptr); }},
        {"GetIsDirectory", [&] { return o.f.GetIsDirectory(0, nullptr); }},
        {"GetSizeByName", [&] { return o.f.GetSizeByName(other, nullptr) >= 0; }},
        {"GetLastModifiedTime", [&] { return o.f.GetLastModifiedTime(0, st, nullptr); }},
        {"GetTextDirListing", [&] { return o.f.GetTextDirListing(other, out, nullptr); }},
        {"GetXmlDirListing", [&] { return o.f.GetXmlDirListing(other, out, nullptr); }},
        {"GetRemoteFileBinaryData", [&] { return o.f.GetRemoteFileBinaryData(other, bytes, nullptr); }},
        {"GetRemoteFileTextData", [&] { return o.f.GetRemoteFileTextData(other, out, nullptr); }},
        {"GetFileBd", [&] { return o.f.GetFileBd(other, *bd, nullptr); }},
        {"DetermineSettings", [&] { return o.f.DetermineSettings(out, nullptr); }},
        {"DetermineProxyMethod", [&] { return o.f.DetermineProxyMethod(nullptr) >= 0; }},
    };
    for (Call &c : calls) {
        EXPECT_FALSE(c.run()) << c.name;
        EXPECT_TRUE(has(o.log(), kBusy)) << c.name << ": " << o.log();
    }
    bd->decRefCount();
    EXPECT_FALSE(o.f.get_AsyncFinished());

    o.f.AsyncAbort();
    ASSERT_TRUE(waitFor([&] { return o.f.get_AsyncFinished(); }));
    EXPECT_FALSE(o.f.get_AsyncSuccess());
    XString log;
    o.f.get_AsyncLog(log);
    EXPECT_TRUE(has(S(log), "AsyncGetFile")) << S(log);
    EXPECT_TRUE(has(S(log), "bort")) << S(log);
    o.f.Disconnect(nullptr);
    std::string tr = ScriptPeer::transcript(t[0]);
    EXPECT_TRUE(noMismatch(tr)) << tr;
    // Nothing else reached the server while the transfer ran.
    EXPECT_FALSE(has(tr, "RETR g")) << tr;
    EXPECT_FALSE(has(tr, "LIST")) << tr;
}

// The application lets the object go while the thread runs: the thread's reference keeps it
// alive until the transfer ends, then the object is freed (its connection closed).
TEST(FtpBackground, ObjectReleasedWhileTheThreadRuns)
{
    ClsFtp2 *f = ClsFtp2::createNewCls();
    ASSERT_TRUE(f);
    XS h("127.0.0.1"), u("u"), pw("p");
    if (!ScriptPeer::get().ready) {
        f->decRefCount();
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
    }
    f->put_Hostname(h);
    f->put_Port(ScriptPeer::get().port);
    f->put_Username(u);
    f->put_Password(pw);
    f->put_AutoSyst(false);
    f->put_AutoFeat(false);
    f->put_IdleTimeoutMs(10000);
    std::vector<std::string> t = armChain({stalledRetr()});
    ASSERT_TRUE(f->Connect(nullptr));
    XS remote("f"), local(tempPath("released.bin"));
    ASSERT_TRUE(f->AsyncGetFileStart(remote, local));
    ASSERT_TRUE(waitFor([&] { return f->get_AsyncBytesReceived64() == 3; }));
    // What the public handle does when it is destroyed: stop the transfer, drop the reference.
    f->abortBackgroundTransfer();
    f->decRefCount();
    // The session ends when the freed object closes its control connection.
    std::string tr = ScriptPeer::transcript(t[0]);
    EXPECT_TRUE(noMismatch(tr)) << tr;
    EXPECT_TRUE(has(tr, "END")) << tr;
}

struct VsObj : Obj {
    bool ok;
    std::string why;
    VsObj() { ok = vsTarget(*this, 0, why); }
};

TEST(FtpBackground, UploadAndAppendCountTheirBytes)
{
    VsObj o;
    if (!o.ok)
        VM_SKIP_FOR(o.why);
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    std::string content(1 << 20, 'q');
    for (size_t i = 0; i < content.size(); i += 97)
        content[i] = (char)('a' + i % 26);
    std::string localPath = tempPath("up.bin");
    writeFile(localPath, content);
    XS local(localPath), remote("bg-up.bin");
    ASSERT_TRUE(o.f.AsyncPutFileStart(local, remote)) << o.log();
    ASSERT_TRUE(waitFor([&] { return o.f.get_AsyncFinished(); }));
    XString log;
    o.f.get_AsyncLog(log);
    EXPECT_TRUE(o.f.get_AsyncSuccess()) << S(log);
    EXPECT_EQ((long long)content.size(), o.f.get_AsyncBytesSent64());
    XString sentStr;
    o.f.get_AsyncBytesSentStr(sentStr);
    EXPECT_EQ(std::to_string(content.size()), S(sentStr));
    EXPECT_TRUE(readFile(Vsftpd::get(0).root + "/bg-up.bin") == content);

    std::string tail = "0123456789";
    writeFile(tempPath("tail.bin"), tail);
    XS tailLocal(tempPath("tail.bin"));
    ASSERT_TRUE(o.f.AsyncAppendFileStart(tailLocal, remote));
    ASSERT_TRUE(waitFor([&] { return o.f.get_AsyncFinished(); }));
    EXPECT_TRUE(o.f.get_AsyncSuccess());
    EXPECT_EQ(10, o.f.get_AsyncBytesSent64());
    EXPECT_TRUE(readFile(Vsftpd::get(0).root + "/bg-up.bin") == content + tail);

    // A background download of what was sent, then the object is usable again.
    XS back(tempPath("back.bin"));
    ASSERT_TRUE(o.f.AsyncGetFileStart(remote, back));
    ASSERT_TRUE(waitFor([&] { return o.f.get_AsyncFinished(); }));
    EXPECT_TRUE(o.f.get_AsyncSuccess());
    EXPECT_EQ((long long)(content.size() + 10), o.f.get_AsyncBytesReceived64());
    EXPECT_EQ(100, o.f.get_AsyncPercentDone());
    EXPECT_TRUE(readFile(tempPath("back.bin")) == content + tail);
    EXPECT_TRUE(o.f.Noop(nullptr)) << o.log();
    o.f.Disconnect(nullptr);
}

} // namespace
