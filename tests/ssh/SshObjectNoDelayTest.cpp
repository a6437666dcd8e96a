// TcpNoDelay of the SSH object reaches the socket: read back with getsockopt after Connect,
// for a direct connection and one through SOCKS5, with the property false and true (true is
// the object's default); a connection through another SSH object's channel leaves the outer
// object's socket as its own setting made it.
#include <gtest/gtest.h>

#include <string>

#include "SshObjectRig.h"
#include "net/NetTestUtil.h"
#include "ssh/ClsSsh.h"
#include "common/TestSkip.h"

using namespace sshtest;

namespace {

int noDelayOf(VmSsh &s)
{
    velmora::ClsSsh *impl = static_cast<velmora::ClsSsh *>(s.getImpl());
    return socketNoDelay(impl ? impl->getSshTransport() : nullptr);
}

} // namespace

TEST(SshObjectNoDelay, DirectConnectionFollowsTheProperty)
{
    if (!defaultSshd().ready)
        VM_SKIP_FOR(defaultSshd().why);
    {
        VmSsh s;
        EXPECT_TRUE(s.get_TcpNoDelay());
        ASSERT_TRUE(s.Connect("127.0.0.1", defaultSshd().port)) << errText(s);
        EXPECT_EQ(1, noDelayOf(s));
    }
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        VmSsh s;
        s.put_TcpNoDelay(on);
        ASSERT_TRUE(s.Connect("127.0.0.1", defaultSshd().port)) << errText(s);
        EXPECT_EQ(on ? 1 : 0, noDelayOf(s));
        // The connect logs what the socket ended with.
        EXPECT_NE(std::string::npos, errText(s).find(on ? "TCP_NODELAY: 1" : "TCP_NODELAY: 0")) << errText(s);
        ASSERT_TRUE(s.AuthenticatePw("pxtest", kPw)) << errText(s);
        EXPECT_EQ("nd\n", str(s.quickCommand("echo nd", "utf-8"))) << errText(s);
        // Switched on while connected, the live socket follows.
        if (!on) {
            s.put_TcpNoDelay(true);
            EXPECT_EQ(1, noDelayOf(s));
        }
    }
}

TEST(SshObjectNoDelay, ThroughSocks5FollowsTheProperty)
{
    if (!defaultSshd().ready)
        VM_SKIP_FOR(defaultSshd().why);
    if (!nettest::haveTool("microsocks"))
        VM_SKIP(package) << "microsocks is not installed";
    const int port = nettest::freePort();
    nettest::PeerProcess proxy("exec microsocks -i 127.0.0.1 -p " + std::to_string(port) + " >/dev/null 2>&1");
    ASSERT_TRUE(nettest::waitListening(port));
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        VmSsh s;
        s.put_TcpNoDelay(on);
        s.put_SocksVersion(5);
        s.put_SocksHostname("127.0.0.1");
        s.put_SocksPort(port);
        ASSERT_TRUE(s.Connect("127.0.0.1", defaultSshd().port)) << errText(s);
        EXPECT_EQ(on ? 1 : 0, noDelayOf(s));
    }
}

TEST(SshObjectNoDelay, TunnelLeavesTheOuterSocketAlone)
{
    NEED_OBJ(outer);
    ASSERT_EQ(1, noDelayOf(outer.s));
    VmSsh inner;
    inner.put_IdleTimeoutMs(15000);
    inner.put_TcpNoDelay(false);
    ASSERT_TRUE(inner.ConnectThroughSsh(outer.s, "127.0.0.1", defaultSshd().port)) << errText(inner);
    EXPECT_EQ(1, noDelayOf(outer.s));
    ASSERT_TRUE(inner.AuthenticatePw("pxtest", kPw)) << errText(inner);
    EXPECT_EQ("in\n", str(inner.quickCommand("echo in", "utf-8"))) << errText(inner);
}
