// The terminal modes of a PTY request as a real server decodes them: an asyncssh server that
// answers a shell with the modes of the channel's pty-req (opcode and value pairs), for the
// default mode of a new object and after SetTtyMode and ClearTtyModes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SshObjectRig.h"
#include "SshPeers.h"
#include "common/TestSkip.h"

using namespace sshtest;

namespace {

const char *const kModesServer = R"PY(
import asyncio, sys, asyncssh
port = int(sys.argv[1])
key = asyncssh.generate_private_key('ssh-ed25519')
class S(asyncssh.SSHServer):
    def begin_auth(self, username): return True
    def password_auth_supported(self): return True
    def validate_password(self, u, p): return True
async def shell(process):
    process.stdout.write(repr(sorted(process.term_modes.items())) + '\n')
    process.exit(0)
async def main():
    await asyncssh.create_server(S, '127.0.0.1', port, server_host_keys=[key], process_factory=shell)
    print('ready', flush=True)
    await asyncio.Event().wait()
asyncio.run(main())
)PY";

nettest::PythonPeer *modesServer()
{
    static std::unique_ptr<nettest::PythonPeer> p;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (nettest::havePython() && sh("/usr/bin/python3 -c 'import asyncssh' 2>/dev/null") == 0)
            p.reset(new nettest::PythonPeer(kModesServer));
    }
    return p && p->ready ? p.get() : nullptr;
}

// The modes the server read from a pty-req sent by s, as Python prints the sorted pairs.
std::string modesSeen(VmSsh &s)
{
    const int ch = s.OpenSessionChannel();
    if (ch < 0)
        return "open failed: " + errText(s);
    if (!s.SendReqPty(ch, "xterm", 80, 24, 0, 0))
        return "pty-req failed: " + errText(s);
    if (!s.SendReqShell(ch))
        return "shell failed: " + errText(s);
    if (!s.ChannelReceiveToClose(ch))
        return "read failed: " + errText(s);
    VmString out;
    s.GetReceivedText(ch, "utf-8", out);
    std::string t = str(out.getString());
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    return t;
}

TEST(SshTtyModes, ServerReadsTheDefaultEraseAndTheModesSet)
{
    nettest::PythonPeer *p = modesServer();
    if (!p)
        VM_SKIP_FOR("python3-asyncssh is not available");
    ObjConn c(p->port);
    ASSERT_TRUE(c.ok) << errText(c.s);

    // A new object: VERASE (opcode 3) = 127, DEL.
    EXPECT_EQ("[(3, 127)]", modesSeen(c.s));

    // "ERASE" is no RFC 4254 name: refused, the list unchanged.
    EXPECT_FALSE(c.s.SetTtyMode("ERASE", 8));
    EXPECT_NE(std::string::npos, errText(c.s).find("Not a valid TTY mode name"));
    // Setting the default's name replaces its value; another name is added.
    EXPECT_TRUE(c.s.SetTtyMode("verase", 8));
    EXPECT_TRUE(c.s.SetTtyMode("ECHO", 0));
    EXPECT_EQ("[(3, 8), (53, 0)]", modesSeen(c.s));

    c.s.ClearTtyModes();
    EXPECT_EQ("[]", modesSeen(c.s));
}

} // namespace
