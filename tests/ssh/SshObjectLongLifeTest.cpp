// One VmSsh handle through many connect / command / disconnect cycles against the test sshd:
// the channel records of each cycle go (QuickCommand releases its own channel; ChannelRelease
// frees a channel before Disconnect, and after it with no connection), so the heap in use
// levels off; a channel of an earlier connection stays readable until it is released.
#include <gtest/gtest.h>

#include <string>

#include "SshObjectRig.h"
#include "common/HeapInUse.h"

using namespace sshtest;

namespace {

// The ways a cycle may end its command channel.
enum class Ending { quickCommand, releaseBeforeDisconnect, releaseAfterDisconnect, openReleasedBeforeDisconnect };

bool runCycle(VmSsh &s, Ending how, std::string &why)
{
    if (!s.Connect("127.0.0.1", defaultSshd().port) || !s.AuthenticatePw("pxtest", kPw)) {
        why = "connect/login: " + errText(s);
        return false;
    }
    int ch = -1;
    if (how == Ending::quickCommand) {
        VmString out;
        if (!s.QuickCommand("echo cycle", "utf-8", out) || str(out.getString()) != "cycle\n") {
            why = "QuickCommand: " + errText(s);
            return false;
        }
    } else {
        ch = s.OpenSessionChannel();
        if (ch < 0) {
            why = "OpenSessionChannel: " + errText(s);
            return false;
        }
        if (how != Ending::openReleasedBeforeDisconnect &&
            (!s.SendReqExec(ch, "echo cycle") || !s.ChannelReceiveToClose(ch))) {
            why = "exec: " + errText(s);
            return false;
        }
    }
    if (how == Ending::releaseBeforeDisconnect || how == Ending::openReleasedBeforeDisconnect)
        s.ChannelRelease(ch);
    s.Disconnect();
    if (how == Ending::releaseAfterDisconnect)
        s.ChannelRelease(ch);
    return true;
}

TEST(SshObjectLongLife, ReconnectCyclesLevelOff)
{
    if (!defaultSshd().ready)
        VM_SKIP_FOR(defaultSshd().why);
    struct Case {
        const char *name;
        Ending how;
        int cycles;
    } cases[] = {
        {"QuickCommand", Ending::quickCommand, 200},
        {"ChannelRelease before Disconnect", Ending::releaseBeforeDisconnect, 100},
        {"ChannelRelease after Disconnect", Ending::releaseAfterDisconnect, 100},
        {"open channel released before Disconnect", Ending::openReleasedBeforeDisconnect, 50},
    };
    const int kWarmUp = 10;
    // A record left per cycle was about 900 bytes; 100 a cycle leaves room for noise.
    const long long kPerCycle = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VmSsh s;
        s.put_IdleTimeoutMs(15000);
        std::string why;
        for (int i = 0; i < kWarmUp; ++i)
            ASSERT_TRUE(runCycle(s, c.how, why)) << why;
        const long long before = testcommon::heapInUse();
        for (int i = 0; i < c.cycles; ++i)
            ASSERT_TRUE(runCycle(s, c.how, why)) << "cycle " << i << ": " << why;
        const long long grown = testcommon::heapInUse() - before;
        EXPECT_LE(grown, kPerCycle * c.cycles) << grown / c.cycles << " bytes a cycle";
        EXPECT_EQ(0, s.get_NumOpenChannels());
    }
}

// A channel of the connection that ended stays readable until released; a release with no
// connection frees it.
TEST(SshObjectLongLife, ChannelOfEndedConnectionReadableUntilReleased)
{
    NEED_OBJ(c);
    const int ch = c.s.OpenSessionChannel();
    ASSERT_GE(ch, 0) << errText(c.s);
    ASSERT_TRUE(c.s.SendReqExec(ch, "echo kept")) << errText(c.s);
    ASSERT_TRUE(c.s.ChannelReceiveToClose(ch)) << errText(c.s);
    c.s.Disconnect();
    EXPECT_EQ(5, c.s.GetReceivedNumBytes(ch));
    VmString text;
    ASSERT_TRUE(c.s.GetReceivedText(ch, "utf-8", text)) << errText(c.s);
    EXPECT_EQ("kept\n", str(text.getString()));
    c.s.ChannelRelease(ch);
    EXPECT_EQ(-1, c.s.GetReceivedNumBytes(ch));
}

} // namespace
