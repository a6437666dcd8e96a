// Every Async twin of the SSH handle once, run on the task pool, with the result kind of its
// method (bool, int, string; object arguments held by the task), and LoadTaskCaller with a
// task of the SSH object and with one of another class.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SshObjectRig.h"
#include "api/VmByteData.h"
#include "api/VmSecureString.h"
#include "api/VmStringArray.h"
#include "api/VmTask.h"
#include "ssh/SshAuthPeers.h"
#include "ssh/VmSshKey.h"
#include "zip/VmZip.h"
#include "common/TestSkip.h"

using namespace sshtest;

namespace {

// Runs the task on the pool and waits for it; null when it could not be built or run.
std::unique_ptr<VmTask> run(VmTask *t)
{
    std::unique_ptr<VmTask> p(t);
    if (!p) {
        ADD_FAILURE() << "no task";
        return nullptr;
    }
    if (!p->Run() || !p->Wait(60000)) {
        ADD_FAILURE() << str(p->lastErrorText());
        return nullptr;
    }
    return p;
}

bool runBool(VmTask *t)
{
    auto p = run(t);
    return p && p->GetResultBool();
}

int runInt(VmTask *t)
{
    auto p = run(t);
    return p ? p->GetResultInt() : -99;
}

std::string runString(VmTask *t, bool *ok = nullptr)
{
    auto p = run(t);
    VmString s;
    const bool got = p && p->GetResultString(s);
    if (ok)
        *ok = p && p->get_TaskSuccess();
    return got && s.getString() ? s.getString() : "";
}

TEST(SshObjectAsync, EveryTwinOnce)
{
    if (!defaultSshd().ready)
        VM_SKIP_FOR(defaultSshd().why);
    const int port = defaultSshd().port;
    VmSsh s;
    s.put_Utf8(true);
    s.put_IdleTimeoutMs(15000);
    ASSERT_TRUE(runBool(s.ConnectAsync("127.0.0.1", port))) << errText(s);
    bool ok = false;
    EXPECT_EQ("publickey,password", runString(s.GetAuthMethodsAsync(), &ok));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(s.get_IsConnected());
    ASSERT_TRUE(runBool(s.ConnectAsync("127.0.0.1", port)));
    ASSERT_TRUE(runBool(s.AuthenticatePwAsync("pxtest", kPw))) << errText(s);
    EXPECT_TRUE(s.get_LastMethodSuccess());
    EXPECT_TRUE(runBool(s.SendIgnoreAsync()));
    EXPECT_TRUE(runBool(s.ReKeyAsync())) << errText(s);

    // A shell channel through the request and send twins.
    const int a = runInt(s.OpenSessionChannelAsync());
    ASSERT_GE(a, 0) << errText(s);
    EXPECT_TRUE(runBool(s.SendReqSetEnvAsync(a, "LC_TEST", "async")));
    EXPECT_TRUE(runBool(s.SendReqPtyAsync(a, "dumb", 80, 24, 0, 0)));
    {
        auto t = run(s.SendReqWindowChangeAsync(a, 100, 30, 0, 0));
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->GetResultBool());
    }
    {
        auto t = run(s.SendReqX11ForwardingAsync(a, true, "MIT-MAGIC-COOKIE-1", "00112233", 0));
        ASSERT_TRUE(t);  // sshd here has X11 forwarding off: the request is refused
        EXPECT_FALSE(t->GetResultBool());
    }
    EXPECT_FALSE(runBool(s.SendReqXonXoffAsync(a, true)));
    EXPECT_TRUE(runBool(s.SendReqShellAsync(a)));
    EXPECT_TRUE(runBool(s.ChannelSendStringAsync(a, "stty -echo; echo MARK1 $LC_TEST\n", "utf-8")));
    EXPECT_TRUE(runBool(s.ChannelReceiveUntilMatchAsync(a, "MARK1 async", "utf-8", true))) << errText(s);
    VmByteData bytes;
    bytes.appendStr("echo MARK2\n");
    EXPECT_TRUE(runBool(s.ChannelSendDataAsync(a, bytes)));
    VmStringArray pats;
    pats.Append("*MARK2*");
    EXPECT_TRUE(runBool(s.ChannelReceiveUntilMatchNAsync(a, pats, "utf-8", true)));
    VmString junk;
    s.GetReceivedText(a, "utf-8", junk);
    EXPECT_TRUE(s.ChannelSendString(a, "echo R1\n", "utf-8"));
    EXPECT_GT(runInt(s.ChannelReadAsync(a)), 0);
    EXPECT_TRUE(s.ChannelSendString(a, "echo R2\n", "utf-8"));
    EXPECT_GT(runInt(s.ChannelPollAsync(a, 5000)), 0);
    EXPECT_TRUE(s.ChannelSendString(a, "echo R3\n", "utf-8"));
    EXPECT_GT(runInt(s.ChannelReadAndPollAsync(a, 300)), 0);
    EXPECT_TRUE(s.ChannelSendString(a, "echo R4\n", "utf-8"));
    EXPECT_GT(runInt(s.ChannelReadAndPoll2Async(a, 300, 2)), 0);
    EXPECT_TRUE(s.ChannelSendString(a, "echo R5\n", "utf-8"));
    EXPECT_EQ(a, runInt(s.WaitForChannelMessageAsync(5000)));
    EXPECT_TRUE(runBool(s.SendReqSignalAsync(a, "SIGINT")));
    EXPECT_TRUE(runBool(s.ChannelSendEofAsync(a)));
    EXPECT_TRUE(runBool(s.ChannelSendCloseAsync(a)));

    const int b = runInt(s.OpenSessionChannelAsync());
    ASSERT_GE(b, 0);
    EXPECT_TRUE(runBool(s.SendReqExecAsync(b, "echo b")));
    EXPECT_TRUE(runBool(s.ChannelReceiveToCloseAsync(b)));
    EXPECT_EQ("b\n", str(s.getReceivedText(b, "utf-8")));
    const int c = runInt(s.OpenSessionChannelAsync());
    ASSERT_GE(c, 0);
    EXPECT_TRUE(runBool(s.SendReqSubsystemAsync(c, "sftp")));
    EXPECT_GE(runInt(s.OpenDirectTcpIpChannelAsync("127.0.0.1", port)), 0) << errText(s);
    EXPECT_EQ(-1, runInt(s.OpenCustomChannelAsync("no-such-channel@velmora")));
    EXPECT_GE(runInt(s.QuickShellAsync()), 0);

    ok = false;
    EXPECT_EQ("quick\n", runString(s.QuickCommandAsync("echo quick", "utf-8"), &ok));
    EXPECT_TRUE(ok);
    const int q = runInt(s.QuickCmdSendAsync("echo q"));
    ASSERT_GE(q, 0);
    int done = runInt(s.QuickCmdCheckAsync(5000));
    for (int guard = 0; guard < 50 && done == -1; ++guard)
        done = s.QuickCmdCheck(200);
    EXPECT_EQ(q, done);

    // A second object through this one's connection.
    VmSsh inner;
    inner.put_Utf8(true);
    EXPECT_TRUE(runBool(inner.ConnectThroughSshAsync(s, "127.0.0.1", port))) << errText(inner);
    EXPECT_TRUE(inner.get_IsConnected());
}

TEST(SshObjectAsync, AuthenticationTwins)
{
    if (!pkOnlySshd().ready || !defaultSshd().ready || !keys().ok)
        VM_SKIP(package) << "sshd is not available";
    VmSshKey key;
    key.put_Utf8(true);
    ASSERT_TRUE(key.FromOpenSshPrivateKey(str(key.loadText((keys().dir + "/ed25519").c_str())).c_str()));
    VmSecureString login, pw;
    login.Append("pxtest");
    pw.Append(kPw);
    {
        ObjConn c(pkOnlySshd().port, false);
        ASSERT_TRUE(c.ok);
        EXPECT_TRUE(runBool(c.s.AuthenticatePkAsync("pxtest", key))) << errText(c.s);
    }
    {
        ObjConn c(pkOnlySshd().port, false);
        ASSERT_TRUE(c.ok);
        EXPECT_TRUE(runBool(c.s.AuthenticatePwPkAsync("pxtest", kPw, key))) << errText(c.s);
    }
    {
        ObjConn c(pkOnlySshd().port, false);
        ASSERT_TRUE(c.ok);
        EXPECT_TRUE(runBool(c.s.AuthenticateSecPwPkAsync(login, pw, key))) << errText(c.s);
    }
    {
        ObjConn c(defaultSshd().port, false);
        ASSERT_TRUE(c.ok);
        EXPECT_TRUE(runBool(c.s.AuthenticateSecPwAsync(login, pw))) << errText(c.s);
    }
    if (pamSshd().ready) {
        ObjConn c(pamSshd().port, false);
        ASSERT_TRUE(c.ok);
        bool ok = false;
        EXPECT_NE(std::string::npos, runString(c.s.StartKeyboardAuthAsync("pxtest"), &ok).find("Password: "));
        EXPECT_TRUE(ok);
        EXPECT_EQ("<success>USERAUTH success</success>",
                  runString(c.s.ContinueKeyboardAuthAsync("<r><response1>Secret123</response1></r>"), &ok));
        EXPECT_TRUE(ok);
    }
}

TEST(SshObjectAsync, LoadTaskCaller)
{
    VmSsh s;
    s.put_Utf8(true);
    s.put_ClientIdentifier("SSH-2.0-Marker_1");
    std::unique_ptr<VmTask> t(s.SendIgnoreAsync());
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_FALSE(t->GetResultBool());  // not connected
    VmSsh other;
    other.put_Utf8(true);
    ASSERT_TRUE(other.LoadTaskCaller(*t));
    EXPECT_EQ("SSH-2.0-Marker_1", str(other.clientIdentifier()));

    VmZip zip;
    std::unique_ptr<VmTask> z(zip.WriteToMemoryAsync());
    ASSERT_TRUE(z);
    VmSsh third;
    third.put_Utf8(true);
    third.put_ClientIdentifier("SSH-2.0-Keep_2");
    EXPECT_FALSE(third.LoadTaskCaller(*z));
    EXPECT_EQ("SSH-2.0-Keep_2", str(third.clientIdentifier()));
}

} // namespace
