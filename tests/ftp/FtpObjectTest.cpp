// The FTP object: property defaults and setter corrections; the connect flow against the
// scripted peer (SYST naming MVS z/OS, SITE AUTH, an empty user, a server that closes before
// its greeting, the connect fail reasons, FEAT with UTF8) and AutoFix; SendCommand's
// NextDownloadStartLoc; the callback table with skip answers; transfers against vsftpd
// (LargeFileUpload chunks in its protocol log, text in several charsets, streams).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "FtpTestUtil.h"
#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "api/VmFtp2Progress.h"
#include "common/PeakMemory.h"
#include "foundation/PevCallbackRouter.h"
#include "FtpObjectLiveHelpers.h"
#include "ftp/ClsFtp2.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;
using namespace ftpobjtest;

namespace {

// Arms the scripted peer and points the object at it.
bool target(Obj &o, const Steps &steps, std::string &tpath, const char *user = "u")
{
    ScriptPeer &p = ScriptPeer::get();
    if (!p.ready)
        return false;
    // The script must be armed before Connect. The path returned through tpath is what the tests
    // later hand to ScriptPeer::transcript.
    tpath = p.arm(steps);
    XS h("127.0.0.1"), u(user), pw("p");
    o.f.put_Hostname(h);
    o.f.put_Port(p.port);
    o.f.put_Username(u);
    o.f.put_Password(pw);
    return true;
}

// The steps come last, as variable arguments, because the commas inside a braced Steps list would
// otherwise split them into several macro arguments. The macro declares the transcript path under
// the name given as t and ends in an if without braces, so it needs a scope where a declaration
// can stand.
#define PEER_OR_SKIP(o, t, user, ...)                                                                                \
    std::string t;                                                                                                   \
    if (!target(o, __VA_ARGS__, t, user))                                                                            \
    VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run"

} // namespace

TEST(FtpObject, DefaultsAndSetterCorrections)
{
    Obj o;
    ClsFtp2 &f = o.f;
    // Defaults are read from a second object, since the constructor of Obj has already changed the
    // timeouts of the first.
    ClsFtp2 &n = *ClsFtp2::createNewCls();
    XString t;
    EXPECT_EQ(n.get_Port(), 21);
    EXPECT_TRUE(n.get_Passive());
    n.get_Username(t);
    EXPECT_EQ(S(t), "anonymous");
    n.get_Password(t);
    EXPECT_EQ(S(t), "qelt");
    n.get_ListPattern(t);
    EXPECT_EQ(S(t), "*");
    n.get_CommandCharset(t);
    EXPECT_EQ(S(t), "ansi");
    n.get_DirListingCharset(t);
    EXPECT_EQ(S(t), "ansi");
    n.get_DataProtection(t);
    EXPECT_EQ(S(t), "control");
    // ReadTimeout counts seconds and IdleTimeoutMs milliseconds, so 60 and 60000 are the same
    // span.
    EXPECT_EQ(n.get_ReadTimeout(), 60);
    EXPECT_EQ(n.get_IdleTimeoutMs(), 60000);
    EXPECT_EQ(n.get_SendBufferSize(), 65536);
    EXPECT_EQ(n.get_ProxyPort(), 21);
    EXPECT_TRUE(n.get_AutoFix() && n.get_AutoSyst() && n.get_AutoFeat() && n.get_AutoOptsUtf8() &&
                n.get_AllowMlsd() && n.get_PassiveUseHostAddr() && n.get_SyncCreateAllLocalDirs() &&
                n.get_AsyncFinished());
    EXPECT_FALSE(n.get_Ssl() || n.get_AuthTls() || n.get_AuthSsl() || n.get_UseEpsv() || n.get_IsConnected() ||
                 n.get_RestartNext() || n.get_AutoGetSizeForProgress() || n.get_HttpProxyForHttp());
    EXPECT_EQ(n.get_ProxyMethod(), 0);
    // -1 stands for no listing fetched yet, which differs from an empty directory.
    EXPECT_EQ(n.get_NumFilesAndDirs(), -1);
    n.decRefCount();

    // Pairs a setter with its getter through member pointers, so one loop covers all integer
    // properties in the table.
    struct IntCase {
        void (ClsFtp2::*put)(int);
        int (ClsFtp2::*get)() const;
        int in, out;
    };
    // The rows run in order on one object, and some depend on the row before. A refused Port of 0
    // leaves 2121 and a refused ProxyMethod of -1 leaves 3, while a CrlfMode of 7 falls back to 0.
    // SendBufferSize is corrected instead: 0 gives 65535, 100 is raised to 300 and 5000000 is cut
    // to 3000000.
    const IntCase ints[] = {
        {&ClsFtp2::put_SendBufferSize, &ClsFtp2::get_SendBufferSize, 0, 65535},
        {&ClsFtp2::put_SendBufferSize, &ClsFtp2::get_SendBufferSize, 100, 300},
        {&ClsFtp2::put_SendBufferSize, &ClsFtp2::get_SendBufferSize, 5000000, 3000000},
        {&ClsFtp2::put_SendBufferSize, &ClsFtp2::get_SendBufferSize, 4096, 4096},
        {&ClsFtp2::put_CrlfMode, &ClsFtp2::get_CrlfMode, 2, 2},
        {&ClsFtp2::put_CrlfMode, &ClsFtp2::get_CrlfMode, 7, 0},
        {&ClsFtp2::put_ProxyMethod, &ClsFtp2::get_ProxyMethod, 3, 3},
        {&ClsFtp2::put_ProxyMethod, &ClsFtp2::get_ProxyMethod, -1, 3},
        {&ClsFtp2::put_Port, &ClsFtp2::get_Port, 2121, 2121},
        {&ClsFtp2::put_Port, &ClsFtp2::get_Port, 0, 2121},
        {&ClsFtp2::put_ProgressMonSize, &ClsFtp2::get_ProgressMonSize, 200000000, 200000000},
    };
    for (const IntCase &c : ints) {
        (f.*c.put)(c.in);
        EXPECT_EQ((f.*c.get)(), c.out) << c.in;
    }
    // The value is above 2147483647, so the int getter answers -1 while the 64-bit getter returns
    // it whole.
    f.put_ProgressMonSize64(3000000000LL);
    EXPECT_EQ(f.get_ProgressMonSize(), -1);
    EXPECT_EQ(f.get_ProgressMonSize64(), 3000000000LL);

    struct TextCase {
        void (ClsFtp2::*put)(XString &);
        void (ClsFtp2::*get)(XString &);
        const char *in, *out;
    };
    // Order matters here too: "secret" is not a known protection level, so the "private" of the
    // row before stays. Host names lose the blanks, the scheme and the trailing slash and become
    // lower case, but a port given with the proxy name is kept.
    const TextCase texts[] = {
        {&ClsFtp2::put_Hostname, &ClsFtp2::get_Hostname, " FTP://Ftp.Example.COM/ ", "ftp.example.com"},
        {&ClsFtp2::put_ProxyHostname, &ClsFtp2::get_ProxyHostname, "HTTP://Proxy.Example.com:8080/",
         "proxy.example.com:8080"},
        {&ClsFtp2::put_DataProtection, &ClsFtp2::get_DataProtection, "  Private ", "private"},
        {&ClsFtp2::put_DataProtection, &ClsFtp2::get_DataProtection, "secret", "private"},
        {&ClsFtp2::put_DataProtection, &ClsFtp2::get_DataProtection, "CLEAR", "clear"},
        {&ClsFtp2::put_CommandCharset, &ClsFtp2::get_CommandCharset, " UTF8 ", "utf-8"},
        {&ClsFtp2::put_ListPattern, &ClsFtp2::get_ListPattern, " *.txt ", "*.txt"},
    };
    for (const TextCase &c : texts) {
        // The setters take a non-const XString reference, so the input has to be a named object.
        XS in(c.in), out;
        (f.*c.put)(in);
        (f.*c.get)(out);
        EXPECT_EQ(S(out), c.out) << c.in;
    }
    XS kw("microsoft-tls-1.2-workaround"), other("Something-Else");
    EXPECT_TRUE(f.SetOption(kw));
    EXPECT_TRUE(f.engine().m_microsoftTls12Workaround);
    // An unknown keyword is refused and must not disturb an option set earlier.
    EXPECT_FALSE(f.SetOption(other));
    EXPECT_TRUE(f.engine().m_microsoftTls12Workaround);
}

TEST(FtpObject, SystMvsZosClearsAutoFeat)
{
    Obj o;
    // The script ends after the SYST reply, so it holds no answer for a FEAT.
    PEER_OR_SKIP(o, t, "u", loginSteps() + Steps{{"expect", "SYST"}, {"send", "215 MVS z/OS is the operating system\r\n"}});
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    // The property itself is switched off, not just the one command left out, so the caller can
    // see the change after Connect.
    EXPECT_FALSE(o.f.get_AutoFeat());
    EXPECT_NE(o.log().find("FEAT command not supported on this type of FTP server."), std::string::npos);
    o.f.Disconnect(nullptr);
    std::string tr = ScriptPeer::transcript(t);
    EXPECT_EQ(tr.find("FEAT"), std::string::npos) << tr;
}

TEST(FtpObject, SiteAuthIsTheWholeLogin)
{
    Obj o;
    // The mixed case of the user name shows that the special name is matched without regard to
    // case. The script then expects SITE AUTH as the first command after the greeting, and its 200
    // reply completes the login.
    PEER_OR_SKIP(o, t, "SiTe-AuTh", Steps{{"send", "220 hi\r\n"}, {"expect", "SITE AUTH"}, {"send", "200 ok\r\n"}});
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    o.f.Disconnect(nullptr);
    std::string tr = ScriptPeer::transcript(t);
    EXPECT_EQ(tr.find("USER"), std::string::npos) << tr;
    EXPECT_EQ(tr.find("SYST"), std::string::npos) << tr;
}

TEST(FtpObject, EmptyUserSkipsTheLogin)
{
    Obj o;
    PEER_OR_SKIP(o, t, "", Steps{{"send", "220 hi\r\n"}});
    // The script holds only a greeting. SYST and FEAT are turned off because they would wait for
    // replies that are not in it.
    o.f.put_AutoSyst(false);
    o.f.put_AutoFeat(false);
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    std::string l = o.log();
    EXPECT_NE(l.find("Skipping authentication, no username"), std::string::npos);
    EXPECT_NE(l.find("Login successful."), std::string::npos);
    o.f.Disconnect(nullptr);
    std::string tr = ScriptPeer::transcript(t);
    EXPECT_EQ(tr.find("USER"), std::string::npos) << tr;
    // A login left out for want of a user name still counts as success, so no fail reason remains.
    EXPECT_EQ(o.f.get_ConnectFailReason(), 0);
}

TEST(FtpObject, ClosedBeforeGreetingIsTriedTwice)
{
    Obj o;
    // The job is written by hand here, because target arms a single list of steps while this test
    // chains a second session through "then".
    ScriptPeer &p = ScriptPeer::get();
    if (!p.ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
    // The first session closes at once; the second one greets and logs in.
    std::string out2 = p.dir + "/retry2.txt";
    std::string inner = "{\"out\": " + jsonEscape(out2) + ", \"steps\": [[\"send\", \"220 hi\\r\\n\"]]}";
    std::string outer = "{\"out\": " + jsonEscape(p.dir + "/retry1.txt") + ", \"steps\": [[\"close\", \"\"]], " +
                        "\"then\": " + inner + "}";
    writeFile(p.dir + "/next.tmp", outer);
    // The job is written under another name and renamed into place. A rename within one directory
    // is atomic, so a reader of next.json finds the whole text and never half of it.
    rename((p.dir + "/next.tmp").c_str(), (p.dir + "/next.json").c_str());
    XS h("127.0.0.1"), u("");
    o.f.put_Hostname(h);
    o.f.put_Port(p.port);
    o.f.put_Username(u);
    o.f.put_AutoSyst(false);
    o.f.put_AutoFeat(false);
    EXPECT_TRUE(o.f.Connect(nullptr)) << o.log();
    // Connect returns true although its first session was closed, so the log is what shows that a
    // second attempt took place.
    EXPECT_NE(o.log().find("Retrying the connect"), std::string::npos);
    o.f.Disconnect(nullptr);
    ScriptPeer::transcript(out2);
}

TEST(FtpObject, ConnectFailReasons)
{
    {
        Obj o;
        XS h("127.0.0.1");
        o.f.put_Hostname(h);
        // The port is chosen as a free one, so the connection should fail before any FTP reply.
        o.f.put_Port(nettest::freePort());
        EXPECT_FALSE(o.f.Connect(nullptr));
        EXPECT_NE(o.f.get_ConnectFailReason(), 0);
        // 301 is the reason the next block gets for a refused login, so a failure to connect has
        // to give something else.
        EXPECT_NE(o.f.get_ConnectFailReason(), 301);
        EXPECT_NE(o.log().find("Failed to connect to FTP server."), std::string::npos);
    }
    {
        Obj o;
        PEER_OR_SKIP(o, t, "u",                      Steps{{"send", "220 hi\r\n"},
                           {"expect", "USER u"},
                           {"send", "331 pw\r\n"},
                           {"expect", "PASS p"},
                           {"send", "530 Login incorrect\r\n"}});
        EXPECT_FALSE(o.f.Connect(nullptr));
        // The 530 reply to PASS arrives over a working connection. That gives the login reason
        // 301, and the object must not stay connected afterwards.
        EXPECT_EQ(o.f.get_ConnectFailReason(), 301);
        EXPECT_FALSE(o.f.get_IsConnected());
        ScriptPeer::transcript(t);
    }
}

// The expect steps fix the order: SYST first, then FEAT, and OPTS UTF8 ON only after the feature
// list has named UTF8. The list is a multi-line reply, which runs from "211-" to the line that
// starts with "211 ".
TEST(FtpObject, FeatUtf8SendsOptsAndSwitchesCharset)
{
    Obj o;
    PEER_OR_SKIP(o, t, "u",                  loginSteps() + Steps{{"expect", "SYST"},
                                      {"send", "215 UNIX Type: L8\r\n"},
                                      {"expect", "FEAT"},
                                      {"send", "211-Features:\r\n UTF8\r\n SIZE\r\n MDTM\r\n211 End\r\n"},
                                      {"expect", "OPTS UTF8 ON"},
                                      {"send", "200 Always in UTF8 mode.\r\n"}});
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    XString cs;
    o.f.get_CommandCharset(cs);
    // A new object has "ansi" here, so the value shows that the switch followed the accepted OPTS.
    EXPECT_EQ(S(cs), "utf-8");
    o.f.Disconnect(nullptr);
    std::string tr = ScriptPeer::transcript(t);
    EXPECT_EQ(tr.find("MISMATCH"), std::string::npos) << tr;
}

// AutoFix on port 21 keeps the connection secured (AUTH TLS) instead of dropping TLS; on
// port 990 it chooses implicit TLS. Nothing need listen: the settings change before connecting.
TEST(FtpObject, AutoFixKeepsTlsOnPort21)
{
    Obj o;
    XS h("127.0.0.1");
    o.f.put_Hostname(h);
    // This shortens the 5 seconds set by Obj, since each of the three attempts may find no server.
    o.f.put_ConnectTimeout(2);
    o.f.put_Port(21);
    o.f.put_Ssl(true);
    // The result is not checked, as it depends on what listens on the machine; only the settings
    // and the log count.
    o.f.Connect(nullptr);
    EXPECT_FALSE(o.f.get_Ssl());
    EXPECT_TRUE(o.f.get_AuthTls());
    EXPECT_NE(o.log().find("AutoFix: Port is 21"), std::string::npos);
    o.f.Disconnect(nullptr);

    Obj o2;
    o2.f.put_Hostname(h);
    o2.f.put_ConnectTimeout(2);
    o2.f.put_Port(990);
    o2.f.put_AuthTls(true);
    o2.f.Connect(nullptr);
    // The opposite swap: AuthTls was requested, but on port 990 TLS starts with the connection, so
    // Ssl takes its place.
    EXPECT_TRUE(o2.f.get_Ssl());
    EXPECT_FALSE(o2.f.get_AuthTls());
    o2.f.Disconnect(nullptr);

    Obj o3;
    o3.f.put_Hostname(h);
    o3.f.put_ConnectTimeout(2);
    // The control case: with AutoFix off the same port and Ssl setting as in the first case must
    // come through Connect unchanged.
    o3.f.put_AutoFix(false);
    o3.f.put_Port(21);
    o3.f.put_Ssl(true);
    o3.f.Connect(nullptr);
    EXPECT_TRUE(o3.f.get_Ssl());
    EXPECT_FALSE(o3.f.get_AuthTls());
    o3.f.Disconnect(nullptr);
}

// This object is never connected, so the "OK" is made locally and no server is asked. The number
// becomes the restart position, and RestartNext is set so that the next transfer uses it.
TEST(FtpObject, SendCommandNextDownloadStartLoc)
{
    Obj o;
    XS cmd("NextDownloadStartLoc 1000"), reply;
    EXPECT_TRUE(o.f.SendCommand(cmd, reply, nullptr));
    EXPECT_EQ(S(reply), "OK");
    EXPECT_TRUE(o.f.get_RestartNext());
    EXPECT_EQ(o.f.engine().m_restartPosition, 1000);
}

TEST(FtpObject, EmptyPathsAndChunkSizeFailFirst)
{
    // The object has no connection either, so the messages show that the arguments are checked
    // before a session is needed.
    Obj o;
    XS empty, some("x");
    EXPECT_FALSE(o.f.PutFile(empty, some, nullptr));
    EXPECT_NE(o.log().find("Local filename argument is an empty string!"), std::string::npos);
    EXPECT_FALSE(o.f.LargeFileUpload(some, some, 0, nullptr));
    EXPECT_NE(o.log().find("Chunk size cannot be <= 0."), std::string::npos);
}

namespace {

// Overrides the one-argument forms, where returning true asks for the file to be skipped.
struct PlainSkip : VmFtp2Progress {
    bool BeginDownloadFile(const char *) override { ++calls; return true; }
    bool BeginUploadFile(const char *) override { ++calls; return true; }
    int calls = 0;
};
// Overrides the forms with a skip pointer and, for downloads, the one-argument form too. The
// separate counters show which of the two gets called.
struct PtrSkip : VmFtp2Progress {
    void BeginDownloadFile(const char *, bool *skip) override { ++calls; *skip = true; }
    bool BeginDownloadFile(const char *) override { ++plain; return false; }
    void BeginUploadFile(const char *, bool *skip) override { ++calls; *skip = true; }
    int calls = 0, plain = 0;
};
// Overrides nothing, so events end in the defaults of the base class.
struct Nothing : VmFtp2Progress {};
// The variant with wide-character file names; one rate event and one file event are overridden to
// compare how the router treats them.
struct Wide : VmFtp2ProgressW {
    void UploadRate(long long, unsigned int) override { ++rates; }
    void BeginDownloadFile(const wchar_t *, bool *skip) override { ++files; *skip = true; }
    int rates = 0, files = 0;
};

} // namespace

TEST(FtpObject, CallbackOverrideTable)
{
    {
        PlainSkip a;
        PevCallbackRouter r(a.getProgressImpl(), 2);
        // The flag starts as the opposite of the expected answer throughout this test, so a router
        // that leaves it untouched is caught.
        bool s = false;
        r.pevFtpBeginDownload("x", s);
        EXPECT_TRUE(s);
        s = false;
        r.pevFtpBeginUpload("x", s);
        EXPECT_TRUE(s);
        EXPECT_EQ(a.calls, 2);
    }
    {
        PtrSkip a;
        PevCallbackRouter r(a.getProgressImpl(), 2);
        bool s = false;
        r.pevFtpBeginDownload("x", s);
        EXPECT_TRUE(s);
        // When both forms are overridden the pointer form decides and the plain one is not called,
        // so its false cannot undo the skip.
        EXPECT_EQ(a.plain, 0);
    }
    {
        Nothing a;
        // Calls the inherited form directly with a null pointer, which the base class has to
        // tolerate.
        a.BeginDownloadFile("x", nullptr);
        PevCallbackRouter r(a.getProgressImpl(), 2);
        bool s = true;
        r.pevFtpVerifyDeleteFile("x", s);
        // Without an override the answer is false, and the router has to overwrite the true it was
        // given.
        EXPECT_FALSE(s);
    }
    {
        Wide w;
        PevCallbackRouter r(w.getProgressImpl(), 12);
        bool s = true;
        r.pevFtpBeginDownload("x", s);
        // For the wide class the file event does not reach the override: the counter stays at 0
        // and the file is not skipped. The rate event below does arrive.
        EXPECT_FALSE(s);
        EXPECT_EQ(w.files, 0);
        r.pevSendRate(10, 5);
        EXPECT_EQ(w.rates, 1);
    }
    {
        std::unique_ptr<PlainSkip> a(new PlainSkip);
        PevCallbackRouter r(a->getProgressImpl(), 2);
        // The callback object is destroyed while the router still refers to it. A later event must
        // not touch the freed object and has to answer that nothing is skipped.
        a.reset();
        bool s = true;
        r.pevFtpBeginUpload("x", s);
        EXPECT_FALSE(s);
    }
}

// A skip answer: no RETR or STOR reaches the server.
TEST(FtpObject, SkipAnswersSendNoTransfer)
{
    Obj o;
    PEER_OR_SKIP(o, t, "u", loginSteps());
    // The script covers the login alone, so the commands that would follow it by default are
    // turned off.
    o.f.put_AutoSyst(false);
    o.f.put_AutoFeat(false);
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    PlainSkip a;
    PevCallbackRouter r(a.getProgressImpl(), 2);
    std::string dir = makeTempDir("vmftpobj");
    writeFile(dir + "/up.txt", "data");
    XS remote("f.txt"), local((dir + "/down.txt").c_str()), up((dir + "/up.txt").c_str());
    // A skipped transfer returns false like a failed one; the log text checked below tells the two
    // apart.
    EXPECT_FALSE(o.f.GetFile(remote, local, &r));
    EXPECT_EQ(o.f.get_AsyncBytesReceived64(), 0);
    EXPECT_FALSE(o.f.PutFile(up, remote, &r));
    EXPECT_NE(o.log().find("Application chose to skip via the BeginUpload callback."), std::string::npos);
    // One question for the download and one for the upload: the application is asked once per
    // file.
    EXPECT_EQ(a.calls, 2);
    o.f.Disconnect(nullptr);
    std::string tr = ScriptPeer::transcript(t);
    EXPECT_EQ(tr.find("RETR"), std::string::npos) << tr;
    EXPECT_EQ(tr.find("STOR"), std::string::npos) << tr;
    std::string rm = "rm -rf " + dir;
    if (system(rm.c_str()) != 0) {
    }
}

// ---- vsftpd ----

TEST(FtpObjectVsftpd, ConnectFlowPlainAndIpv6)
{
    // The server is shared by the tests of this program: only the log of these sessions counts.
    const size_t before = Vsftpd::get(0).logText().size();
    // Kind 0 connects to localhost and kind 3 to ::1, as vsTarget sets them; the connect flow is
    // the same.
    for (int kind : {0, 3}) {
        Obj o;
        VS_OR_SKIP(o, kind);
        ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
        EXPECT_TRUE(o.f.get_LoginVerified());
        EXPECT_TRUE(o.f.get_IsConnected());
        EXPECT_EQ(o.f.get_ConnectFailReason(), 0);
        o.f.Disconnect(nullptr);
        EXPECT_FALSE(o.f.get_IsConnected());
    }
    const std::string log = Vsftpd::get(0).logText().substr(before);
    // The first hit of each command counts, and the positions then have to rise: login, system
    // type, features.
    size_t user = log.find("\"USER "), syst = log.find("\"SYST\""), feat = log.find("\"FEAT\"");
    ASSERT_NE(user, std::string::npos) << log;
    EXPECT_NE(syst, std::string::npos);
    EXPECT_NE(feat, std::string::npos);
    EXPECT_LT(user, syst);
    EXPECT_LT(syst, feat);
}

TEST(FtpObjectVsftpd, TransfersRoundTrip)
{
    Obj o;
    VS_OR_SKIP(o, 0);
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    Vsftpd &v = Vsftpd::get(0);
    std::string dir = makeTempDir("vmftpobj");

    // Bytes.
    DataBuffer data, got;
    // 7 is odd, so the low byte passes through all 256 values, zero and line ends included. The
    // 100000 bytes exceed one default send buffer.
    for (int i = 0; i < 100000; ++i)
        data.appendChar((unsigned char)(i * 7));
    XS r1("obj-bin.dat");
    ASSERT_TRUE(o.f.PutFileFromBinaryData(r1, data, nullptr)) << o.log();
    // The count is the payload alone, without the bytes of the control connection.
    EXPECT_EQ(o.f.get_AsyncBytesSent64(), 100000);
    ASSERT_TRUE(o.f.GetRemoteFileBinaryData(r1, got, nullptr)) << o.log();
    EXPECT_TRUE(got.equals(data));
    EXPECT_EQ(readFile(v.root + "/obj-bin.dat").size(), 100000u);

    // Local files, and the append.
    writeFile(dir + "/a.txt", "hello ");
    XS la((dir + "/a.txt").c_str()), ra("obj-a.txt"), lb((dir + "/b.txt").c_str());
    // The remote file grows in three steps: the put writes "hello ", the append adds the same file
    // again and the text append adds "world". A step that replaced the file instead would shorten
    // the result.
    ASSERT_TRUE(o.f.PutFile(la, ra, nullptr)) << o.log();
    ASSERT_TRUE(o.f.AppendFile(la, ra, nullptr)) << o.log();
    XS more("world"), utf8("utf-8");
    ASSERT_TRUE(o.f.AppendFileFromTextData(ra, more, utf8, nullptr)) << o.log();
    ASSERT_TRUE(o.f.GetFile(ra, lb, nullptr)) << o.log();
    EXPECT_EQ(readFile(dir + "/b.txt"), "hello hello world");

    // Text in charsets, compared with the bytes on the server.
    struct Cs {
        const char *charset;
        const char *text;
        // A std::string and not a pointer, because the UTF-16 bytes contain zeros and need an
        // explicit length.
        std::string bytes;
    };
    // The literal is split before the "e" because a hex escape takes every hex digit that follows,
    // so "\x9F" and "e" would merge into one number.
    const char *text = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC";
    // The Shift_JIS row leaves out the two German letters, which that charset does not have. The
    // UTF-16 row has 8 characters of 2 bytes, low byte first, which gives the length of 16; no
    // byte order mark is expected in front.
    const Cs cases[] = {{"utf-8", text, text},
                        {"shift_jis", "e \xE6\x97\xA5\xE6\x9C\xAC", "e \x93\xFA\x96\x7B"},
                        {"utf-16le", text, std::string("G\0r\0\xFC\0\xDF\0e\0 \0\xE5\x65\x2C\x67", 16)}};
    for (const Cs &c : cases) {
        SCOPED_TRACE(c.charset);
        XS name((std::string("obj-") + c.charset + ".txt").c_str()), cs(c.charset), t(c.text), back;
        ClsStringBuilder &sb = *ClsStringBuilder::createNewCls();
        sb.appendText(t);
        ASSERT_TRUE(o.f.PutFileSb(sb, cs, false, name, nullptr)) << o.log();
        sb.decRefCount();
        std::string onServer = readFile(v.root + "/" + S(name));
        // Checked against the server's file before the download, so that an encoder and a decoder
        // with the same mistake cannot hide each other.
        EXPECT_EQ(onServer, c.bytes);
        ASSERT_TRUE(o.f.GetRemoteFileTextC(name, cs, back, nullptr)) << o.log();
        EXPECT_EQ(S(back), c.text);
    }
    XS l1("obj-latin1.txt"), latin("iso-8859-1"), tl("Gr\xC3\xBC\xC3\x9F" "e"), back;
    ASSERT_TRUE(o.f.PutFileFromTextData(l1, tl, latin, nullptr)) << o.log();
    // In Latin-1 the two accented letters take one byte each, FC and DF, so 7 bytes of UTF-8
    // become 5 on the server.
    EXPECT_EQ(readFile(v.root + "/obj-latin1.txt"), "Gr\xFC\xDF" "e");
    ASSERT_TRUE(o.f.GetRemoteFileTextC(l1, latin, back, nullptr)) << o.log();
    EXPECT_EQ(S(back), "Gr\xC3\xBC\xC3\x9F" "e");

    // Binary data objects.
    ClsBinData &bd = *ClsBinData::createNewCls();
    ASSERT_TRUE(o.f.GetFileBd(r1, bd, nullptr)) << o.log();
    EXPECT_TRUE(bd.bytes().equals(data));
    bd.decRefCount();

    // Sizes and names from the listing.
    XS pat("obj-*");
    // The pattern limits the listing to names that start as this test's files do, since other
    // tests share the server directory.
    o.f.put_ListPattern(pat);
    int n = o.f.GetDirCount(nullptr);
    // Six files come from above: the binary one, the appended one, three from the charset table
    // and the Latin-1 one. Other tests may have left more, so this is only a lower bound.
    EXPECT_GE(n, 6);
    bool found = false;
    for (int i = 0; i < n; ++i) {
        XString name;
        ASSERT_TRUE(o.f.GetFilename(i, name, nullptr));
        if (S(name) == "obj-bin.dat") {
            found = true;
            EXPECT_EQ(o.f.GetSize64(i, nullptr), 100000);
            EXPECT_EQ(o.f.GetSize(i, nullptr), 100000);
            EXPECT_FALSE(o.f.GetIsDirectory(i, nullptr));
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(o.f.GetSizeByName64(r1, nullptr), 100000);
    VelmoraSysTime mt;
    EXPECT_TRUE(o.f.GetLastModifiedTimeByName(r1, mt, nullptr)) << o.log();
    EXPECT_GE(mt.m_year, 2020);

    o.f.Disconnect(nullptr);
    std::string rm = "rm -rf " + dir;
    if (system(rm.c_str()) != 0) {
    }
}

TEST(FtpObjectVsftpd, LargeFileUploadChunksAndResume)
{
    Obj o;
    VS_OR_SKIP(o, 0);
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    Vsftpd &v = Vsftpd::get(0);
    std::string dir = makeTempDir("vmftpobj");
    writeFile(dir + "/ten.bin", "0123456789");
    XS l((dir + "/ten.bin").c_str()), r("obj-large.bin");
    size_t before = v.logText().size();
    // Ten bytes in chunks of 4 go as 4, 4 and 2: STOR creates the file and two APPE commands add
    // the rest.
    ASSERT_TRUE(o.f.LargeFileUpload(l, r, 4, nullptr)) << o.log();
    EXPECT_EQ(readFile(v.root + "/obj-large.bin"), "0123456789");
    std::string log = v.logText().substr(before);
    // Each search continues behind the previous hit, which proves the order as well as the
    // presence; the last check below rules out a third APPE.
    size_t s = log.find("\"STOR obj-large.bin\""), a1 = log.find("\"APPE obj-large.bin\"", s),
           a2 = log.find("\"APPE obj-large.bin\"", a1 + 1);
    EXPECT_NE(s, std::string::npos) << log;
    EXPECT_NE(a1, std::string::npos) << log;
    EXPECT_NE(a2, std::string::npos) << log;
    EXPECT_EQ(log.find("\"APPE obj-large.bin\"", a2 + 1), std::string::npos);

    // Resume: the server holds the first 6 bytes; one APPE of the last 4 follows.
    v.put("obj-large.bin", "012345");
    before = v.logText().size();
    // With RestartNext set the upload continues from what the server already holds. 6 of 10 bytes
    // are there, and the remaining 4 fill exactly one chunk.
    o.f.put_RestartNext(true);
    ASSERT_TRUE(o.f.LargeFileUpload(l, r, 4, nullptr)) << o.log();
    EXPECT_EQ(readFile(v.root + "/obj-large.bin"), "0123456789");
    log = v.logText().substr(before);
    // A STOR would start the file over and lose the part that is already there.
    EXPECT_EQ(log.find("\"STOR "), std::string::npos) << log;
    EXPECT_NE(log.find("\"APPE obj-large.bin\""), std::string::npos) << log;

    // An empty file sends no transfer command.
    writeFile(dir + "/empty.bin", "");
    XS le((dir + "/empty.bin").c_str()), re("obj-empty.bin");
    before = v.logText().size();
    // With no bytes there is no first chunk, yet the call still counts as a success.
    EXPECT_TRUE(o.f.LargeFileUpload(le, re, 4, nullptr)) << o.log();
    EXPECT_EQ(v.logText().substr(before).find("obj-empty.bin"), std::string::npos);
    o.f.Disconnect(nullptr);
    std::string rm = "rm -rf " + dir;
    if (system(rm.c_str()) != 0) {
    }
}

// A file of 64 MiB with a chunkSize of 16 MiB goes as one STOR and three APPE of 16 MiB each
// (the server's log), and arrives whole. The file is sparse, with marks around the piece
// boundaries.
TEST(FtpObjectVsftpd, LargeFileUploadSendsPiecesOfChunkSize)
{
    Obj o;
    VS_OR_SKIP(o, 0);
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    Vsftpd &v = Vsftpd::get(0);
    std::string dir = makeTempDir("vmftpobj");
    const long long kSize = 64ll << 20, kChunk = 16ll << 20;
    std::string local = dir + "/big.bin";
    {
        FILE *f = fopen(local.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The second mark begins 3 bytes before the first boundary and the fourth 1 byte before
        // the third, so both straddle two pieces. The third mark starts 5 bytes after the second
        // boundary. The last one ends exactly at 64 MiB and so gives the file its length.
        for (long long at : {0ll, kChunk - 3, 2 * kChunk + 5, 3 * kChunk - 1, kSize - 1024}) {
            std::string mark = "mark at " + std::to_string(at) + "|";
            // Every mark is padded to 1024 bytes, which the offset of the last one relies on.
            mark.resize(1024, '#');
            fseeko(f, at, SEEK_SET);
            fwrite(mark.data(), 1, mark.size(), f);
        }
        fclose(f);
    }
    XS l(local), r("obj-chunks.bin");
    size_t before = v.logText().size();
    ASSERT_TRUE(o.f.LargeFileUpload(l, r, (int)kChunk, nullptr)) << o.log();
    // cmp reads both files from disk, so the marks, the gaps of zeros and the length are all
    // compared without loading 64 MiB into the test.
    std::string cmp = "cmp '" + local + "' '" + v.root + "/obj-chunks.bin'";
    EXPECT_EQ(system(cmp.c_str()), 0);
    std::string log = v.logText().substr(before);
    auto count = [&](const std::string &what) {
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\"STOR obj-chunks.bin\""), 1) << log;
    EXPECT_EQ(count("\"APPE obj-chunks.bin\""), 3) << log;
    // vsftpd logs the byte count of each finished upload, so four lines with 16777216 bytes show
    // that every piece had the full chunk size.
    EXPECT_EQ(count(", " + std::to_string(kChunk) + " bytes,"), 4) << log;
    o.f.Disconnect(nullptr);
    std::string rm = "rm -rf " + dir;
    if (system(rm.c_str()) != 0) {
    }
}

// A remote file of 4.5 GiB (sparse) cannot be held in memory: the download into memory fails
// at once on the size the server tells (in the reply to RETR, or to SIZE first), within
// seconds and without growing the process, leaves the output empty and the session in step,
// on a plain session and on one whose data connections are TLS (closed before their handshake).
TEST(FtpObjectVsftpd, InMemoryDownloadRefusedOnTheAnnouncedSize)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind ? "AUTH TLS" : "plain");
        Obj o;
        VS_OR_SKIP(o, kind);
        ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
        Vsftpd &v = Vsftpd::get(kind);
        // A small neighbour, downloaded after each refusal to test the session.
        v.put("obj-small.bin", "small");
        std::string big = v.root + "/obj-huge.bin";
        FILE *f = fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
        // Extending the empty file makes it sparse: 4.5 times 1073741824 is 4831838208 bytes, with
        // hardly any disk space used.
        ASSERT_EQ(truncate(big.c_str(), 4831838208ll), 0);
        for (bool sizeFirst : {false, true}) {
            SCOPED_TRACE(sizeFirst ? "SIZE first" : "size in the RETR reply");
            // When off, the size comes from the server's reply to RETR; when on, the object asks
            // with SIZE first. Both ways have to lead to the same refusal.
            o.f.put_AutoGetSizeForProgress(sizeFirst);
            XS r("obj-huge.bin");
            DataBuffer out;
            // The buffer starts filled, so the size of 0 checked below shows that a failed
            // download clears old content and does not merely add nothing.
            out.append("junk", 4);
            testcommon::PeakMemory peak;
            auto t0 = std::chrono::steady_clock::now();
            EXPECT_FALSE(o.f.GetRemoteFileBinaryData(r, out, nullptr));
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
            // Memory is checked only where the peak can be measured. The bound of 256 MB is far
            // below the 4608 MB of the file, so buffering even a larger part of it would show.
            if (peak.usable()) {
                EXPECT_LT(peak.growthMb(), 256);
            }
            EXPECT_EQ(out.getSize(), 0u);
            std::string log = o.log();
            EXPECT_NE(log.find("The remote file is too large to download into memory."), std::string::npos) << log;
            EXPECT_NE(log.find("4831838208"), std::string::npos) << log;
            EXPECT_NE(log.find("memoryLimit"), std::string::npos) << log;
            XS small("obj-small.bin");
            // The same session is used again at once. If a reply of the refused transfer were
            // still unread, this download would take it for its own and fail.
            ASSERT_TRUE(o.f.GetRemoteFileBinaryData(small, out, nullptr)) << o.log();
            EXPECT_EQ(std::string((const char *)out.getData2(), out.getSize()), "small");
        }
        // The file goes only after both passes, since each of them needs it on the server.
        unlink(big.c_str());
        o.f.Disconnect(nullptr);
    }
}
