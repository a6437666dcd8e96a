// DetermineSettings against vsftpd set up plain-only, AUTH-TLS-only and implicit-only on the
// well-known ports 21 and 990, in a private network namespace (the test program runs itself
// again inside it), with each report line checked and every saved setting restored; against
// a vsftpd that takes both plain and AUTH TLS logins, no password goes out before AUTH.
// DetermineProxyMethod against scripted FTP proxies and Debian's ftp-proxy.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "FtpApiTestUtil.h"
#include "common/TestTools.h"
#include "ftp/ClsFtp2.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;
using namespace ftpobjtest;
using namespace ftpapitest;

namespace {

// Runs the named test again inside a private network namespace with loopback up; false (with
// a skip) when that cannot be done here.
bool inNamespace(const char *filter, std::string &output)
{
    if (getenv("VM_FTPSET_NETNS"))
        return true;
    if (getuid() != 0 || !nettest::haveTool("unshare") || !nettest::haveTool("ip") || !haveVsftpd()) {
        output = "needs root, unshare, ip and vsftpd";
        return false;
    }
    testcommon::runTool("unshare -n sh -c 'ip link set lo up && exec env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS -u "
            "GTEST_SHARD_STATUS_FILE VM_FTPSET_NETNS=1 /proc/" +
                std::to_string(getpid()) + "/exe --gtest_filter=" + filter + "' 2>&1",
            nullptr, output, 300);
    return false;
}

#define IN_NAMESPACE(filter)                                                                                         \
    {                                                                                                                \
        std::string out_;                                                                                            \
        if (!inNamespace(filter, out_)) {                                                                            \
            if (out_.find("[==========]") == std::string::npos)                                                     \
                VM_SKIP_FOR(out_);                                                                                \
            EXPECT_NE(out_.find("[  PASSED  ] 1 test"), std::string::npos) << out_;                                  \
            return;                                                                                                  \
        }                                                                                                            \
    }

// The report lines by start tag, in order: "tag -> outcome".
std::vector<std::string> reportLines(const std::string &xml)
{
    std::vector<std::string> lines;
    std::istringstream in(xml);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t close = line.find('>');
        if (line.rfind("<result ", 0) != 0 || close == std::string::npos)
            continue;
        size_t end = line.find("</result>");
        lines.push_back(line.substr(0, close + 1) + " -> " + line.substr(close + 1, end - close - 1));
    }
    return lines;
}

const std::string T1 = "<result port=\"21\" mode=\"passive\" connectType=\"nonsecure\">";
const std::string T2 = "<result port=\"21\" mode=\"passive\" connectType=\"nonsecure\" useHostAddr=\"true\">";
const std::string T3 = "<result port=\"21\" mode=\"active\" connectType=\"nonsecure\">";
const std::string T4 = "<result port=\"21\" mode=\"passive\" connectType=\"auth tls\" ccc=\"false\">";
const std::string T5 = "<result port=\"21\" mode=\"active\" connectType=\"auth tls\" ccc=\"false\">";
const std::string T6 = "<result port=\"990\" mode=\"passive\" connectType=\"implicit ssl\">";
const std::string T7 = "<result port=\"990\" mode=\"active\" connectType=\"implicit ssl\">";
const std::string T8 = "<result port=\"21\" mode=\"passive\" connectType=\"auth ssl\">";
const std::string T9 = "<result port=\"21\" mode=\"active\" connectType=\"auth ssl\">";
const std::string T10 = "<result port=\"21\" mode=\"active\" connectType=\"auth tls\" ccc=\"true\">";
const std::string T11 = "<result port=\"21\" mode=\"active\" connectType=\"auth ssl\" ccc=\"true\">";
const std::string T12 = "<result port=\"21\" mode=\"passive\" connectType=\"implicit ssl\">";
const std::string T13 = "<result port=\"21\" mode=\"active\" connectType=\"implicit ssl\">";
const std::string T14 = "<result port=\"990\" mode=\"passive\" connectType=\"implicit ssl\" useEpsv=\"0\">";

// The settings DetermineSettings saves and puts back, as one comparable text.
std::string savedSettings(ClsFtp2 &f)
{
    XString log;
    f.get_SessionLog(log);
    std::ostringstream o;
    o << f.get_Port() << f.get_Passive() << f.get_AuthTls() << f.get_AuthSsl() << f.get_Ssl()
      << f.get_PassiveUseHostAddr() << " " << f.get_ReadTimeout() << " " << f.get_ConnectTimeout() << " "
      << f.get_IdleTimeoutMs() << f.get_KeepSessionLog() << f.get_AutoFix() << "|" << S(log);
    return o.str();
}

struct Scenario {
    const char *name;
    int kind21;   // vsftpd kind on port 21, -1 none
    int kind990;  // vsftpd kind on port 990, -1 none
    std::vector<std::string> expected;
};

// The object at 127.0.0.1 with the test user, trusting the test CA, TLS 1.2 (vsftpd's
// require_ssl_reuse).
void atLocalTls(Obj &o, nettest::TestRootTrust &root)
{
    o.f.engine().m_trustSource = &root.trust;
    XS h("127.0.0.1"), u(kFtpUser), p(kFtpPassword), tls12("TLS 1.2");
    o.f.put_Hostname(h);
    o.f.put_Username(u);
    o.f.put_Password(p);
    o.f.put_SslProtocol(tls12);
}

void runScenario(const Scenario &sc)
{
    SCOPED_TRACE(sc.name);
    Vsftpd *s21 = sc.kind21 >= 0 ? new Vsftpd(sc.kind21, 21) : nullptr;
    Vsftpd *s990 = sc.kind990 >= 0 ? new Vsftpd(sc.kind990, 990) : nullptr;
    ASSERT_TRUE((!s21 || s21->ready) && (!s990 || s990->ready));
    nettest::TestRootTrust root;
    Obj o;
    atLocalTls(o, root);
    // Settings unlike the trials' and a session log with text in it.
    o.f.put_KeepSessionLog(true);
    o.f.put_Port(sc.kind21 >= 0 ? 21 : 990);
    o.f.put_AutoFix(true);
    if (sc.kind21 == 1)
        o.f.put_AuthTls(true);
    o.f.Connect(nullptr);
    o.f.Disconnect(nullptr);
    o.f.put_Port(2121);
    o.f.put_Passive(false);
    o.f.put_AuthTls(false);
    o.f.put_AuthSsl(true);
    o.f.put_Ssl(false);
    o.f.put_PassiveUseHostAddr(true);
    o.f.put_ReadTimeout(7);
    o.f.put_ConnectTimeout(9);
    o.f.put_IdleTimeoutMs(4321);
    o.f.put_KeepSessionLog(false);
    o.f.put_AutoFix(false);
    std::string before = savedSettings(o.f);
    EXPECT_NE(before.find('|'), before.size() - 1) << "the session log has text";

    XString report;
    ASSERT_TRUE(o.f.DetermineSettings(report, nullptr)) << o.log();
    std::string xml = S(report);
    EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<FtpSettingsReport>\r\n")) << xml;
    EXPECT_EQ(xml.size() - 22, xml.rfind("</FtpSettingsReport>\r\n")) << xml;
    EXPECT_EQ(sc.expected, reportLines(xml)) << xml << o.log();
    EXPECT_TRUE(has(o.log(), "sessionLog")) << o.log();
    EXPECT_FALSE(has(o.log(), kFtpPassword)) << "the trials' session logs hide the password";
    EXPECT_EQ(before, savedSettings(o.f));
    EXPECT_FALSE(o.f.get_IsConnected());
    delete s21;
    delete s990;
}

TEST(FtpSettingsNetns, DetermineSettingsOnTheWellKnownPorts)
{
    IN_NAMESPACE("FtpSettingsNetns.DetermineSettingsOnTheWellKnownPorts");
    const std::string S_ = " -> Success", F = " -> Failed", N = " -> NotRun";
    Scenario scenarios[] = {
        // Plain only: every TLS trial fails, so the non-secure ones run; trial 1 worked, so
        // neither trial 2 nor trial 14 runs.
        {"plain-only", 0, -1,
         {T1 + S_, T3 + S_, T4 + F, T5 + F, T6 + F, T7 + F, T8 + F, T9 + F, T10 + F, T11 + F, T12 + F, T13 + F}},
        // AUTH TLS only (vsftpd refuses logins in the clear and has no CCC): the TLS trials
        // work, the non-secure ones are not run.
        {"auth-tls-only", 1, -1,
         {T1 + N, T3 + N, T4 + S_, T5 + S_, T6 + F, T7 + F, T8 + S_, T9 + S_, T10 + F, T11 + F, T12 + F, T13 + F}},
        // Implicit TLS on 990 only: trials 6 and 7 work, 12 and 13 are not needed.
        {"implicit-only", -1, 2,
         {T1 + N, T3 + N, T4 + F, T5 + F, T6 + S_, T7 + S_, T8 + F, T9 + F, T10 + F, T11 + F}},
    };
    for (const Scenario &sc : scenarios)
        runScenario(sc);
}

// A server that takes logins in the clear and with AUTH TLS: the password is never sent
// before AUTH (vsftpd's log, one pid per session).
TEST(FtpSettingsNetns, NoPasswordInTheClearWhenTlsWorks)
{
    IN_NAMESPACE("FtpSettingsNetns.NoPasswordInTheClearWhenTlsWorks");
    Vsftpd both(5, 21);
    ASSERT_TRUE(both.ready);
    nettest::TestRootTrust root;
    Obj o;
    atLocalTls(o, root);
    XString report;
    ASSERT_TRUE(o.f.DetermineSettings(report, nullptr));
    std::vector<std::string> lines = reportLines(S(report));
    ASSERT_GE(lines.size(), 4u) << S(report);
    EXPECT_EQ(T1 + " -> NotRun", lines[0]);
    EXPECT_EQ(T3 + " -> NotRun", lines[1]);
    EXPECT_EQ(T4 + " -> Success", lines[2]) << S(report) << o.log();

    // Per session (pid): the commands in order; a PASS must follow an AUTH.
    std::map<std::string, std::vector<std::string>> sessions;
    std::istringstream in(both.logText());
    std::string line;
    int passes = 0;
    while (std::getline(in, line)) {
        size_t pid = line.find("[pid ");
        size_t cmd = line.find("FTP command: ");
        if (pid == std::string::npos || cmd == std::string::npos)
            continue;
        std::string id = line.substr(pid, line.find(']', pid) - pid);
        size_t q = line.rfind(", \"");
        std::string c = q == std::string::npos ? "" : line.substr(q + 3);
        sessions[id].push_back(c);
    }
    ASSERT_FALSE(sessions.empty()) << both.logText();
    for (auto &s : sessions) {
        bool auth = false;
        for (const std::string &c : s.second) {
            if (c.rfind("AUTH ", 0) == 0)
                auth = true;
            if (c.rfind("PASS ", 0) == 0) {
                ++passes;
                EXPECT_TRUE(auth) << s.first << ": PASS without AUTH before it\n" << both.logText();
            }
        }
    }
    EXPECT_GT(passes, 0) << both.logText();
}

// ---- DetermineProxyMethod ----

// A proxy session that refuses the first USER.
Steps refuseUser() { return {{"send", "220 proxy\r\n"}, {"read", ""}, {"send", "530 Not accepted\r\n"}}; }

struct ProxyObj : Obj {
    bool ready;
    ProxyObj()
    {
        ready = ScriptPeer::get().ready;
        XS h("ftp.example"), u("u"), pw("p"), ph("127.0.0.1"), pu("pu"), ppw("ppw");
        f.put_Hostname(h);
        f.put_Port(2100);
        f.put_Username(u);
        f.put_Password(pw);
        f.put_ProxyHostname(ph);
        f.put_ProxyPort(ScriptPeer::get().port);
        f.put_ProxyUsername(pu);
        f.put_ProxyPassword(ppw);
    }
};

TEST(FtpProxyDetection, OnlyMethodFourIsAccepted)
{
    ProxyObj o;
    if (!o.ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
    std::vector<std::string> t =
        armChain({refuseUser(), refuseUser(), refuseUser(),
                  {{"send", "220 proxy\r\n"}, {"expect", "USER u@ftp.example:2100 pu"}, {"send", "331 Password\r\n"},
                   {"expect", "PASS p"}, {"send", "332 Account\r\n"}, {"expect", "ACCT ppw"}, {"send", "230 In\r\n"},
                   {"expect", "TYPE I"}, {"send", "200 ok\r\n"}}});
    EXPECT_EQ(4, o.f.DetermineProxyMethod(nullptr)) << o.log();
    EXPECT_EQ(4, o.f.get_ProxyMethod());
    EXPECT_FALSE(o.f.get_IsConnected());
    // Methods 3, 1 and 2 were tried first, in that order.
    EXPECT_TRUE(has(ScriptPeer::transcript(t[0]), "C: USER pu")) << ScriptPeer::transcript(t[0]);
    EXPECT_TRUE(has(ScriptPeer::transcript(t[1]), "C: USER pu"));
    EXPECT_TRUE(has(ScriptPeer::transcript(t[2]), "C: USER u@ftp.example:2100")) << ScriptPeer::transcript(t[2]);
    std::string last = ScriptPeer::transcript(t[3]);
    EXPECT_TRUE(noMismatch(last)) << last;
    std::string log = o.log();
    size_t m3 = log.find("ProxyMethod_3"), m1 = log.find("ProxyMethod_1"), m2 = log.find("ProxyMethod_2"),
           m4 = log.find("ProxyMethod_4");
    ASSERT_TRUE(m3 != std::string::npos && m4 != std::string::npos) << log;
    EXPECT_LT(m3, m1);
    EXPECT_LT(m1, m2);
    EXPECT_LT(m2, m4);
    EXPECT_FALSE(has(log, "ppw")) << "the proxy password is never logged";
}

TEST(FtpProxyDetection, NoMethodWorks)
{
    ProxyObj o;
    if (!o.ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "the scripted peer cannot run";
    std::vector<Steps> sessions(8, refuseUser());
    std::vector<std::string> t = armChain(sessions);
    EXPECT_EQ(0, o.f.DetermineProxyMethod(nullptr)) << o.log();
    EXPECT_EQ(8, o.f.get_ProxyMethod());
    std::string last = ScriptPeer::transcript(t[7]);
    EXPECT_TRUE(has(last, "C: USER u@pu@ftp.example:2100")) << last;
    EXPECT_FALSE(has(o.log(), "ProxyMethod_9"));
}

TEST(FtpProxyDetection, UnreachableProxy)
{
    Obj o;
    XS ph("127.0.0.1");
    o.f.put_ProxyHostname(ph);
    o.f.put_ProxyPort(nettest::freePort());
    o.f.put_ConnectTimeout(3);
    EXPECT_EQ(-1, o.f.DetermineProxyMethod(nullptr));
    EXPECT_EQ(3, o.f.get_ProxyMethod());
    std::string log = o.log();
    EXPECT_TRUE(has(log, "ProxyMethod_3")) << log;
    EXPECT_FALSE(has(log, "ProxyMethod_1")) << log;
}

TEST(FtpProxyDetection, MethodTwoThroughDebianFtpProxy)
{
    FtpProxyDaemon &proxy = FtpProxyDaemon::get();
    if (!proxy.ready)
        VM_SKIP_FOR(proxy.why);
    Obj o;
    XS h("127.0.0.1"), u(kFtpUser), p(kFtpPassword), ph("127.0.0.1");
    o.f.put_Hostname(h);
    o.f.put_Port(Vsftpd::get(0).port);
    o.f.put_Username(u);
    o.f.put_Password(p);
    o.f.put_ProxyHostname(ph);
    o.f.put_ProxyPort(proxy.port);
    EXPECT_EQ(2, o.f.DetermineProxyMethod(nullptr)) << o.log();
    EXPECT_EQ(2, o.f.get_ProxyMethod());
    // The method found works for a whole session.
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    Vsftpd::get(0).put("detected.txt", "found by detection\n");
    XS r("detected.txt");
    XString text;
    ASSERT_TRUE(o.f.GetRemoteFileTextData(r, text, nullptr)) << o.log();
    EXPECT_EQ("found by detection\n", S(text));
    o.f.Disconnect(nullptr);
}

} // namespace
