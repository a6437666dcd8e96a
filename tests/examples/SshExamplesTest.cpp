// ssh_example and sftp_example against OpenSSH's sshd of the SSH tests (its internal-sftp
// serving SFTP), started once with a client key of this program in its authorized_keys; the
// examples get that key and a known_hosts file listing the server's host key.
#include <gtest/gtest.h>

#include <string>

#include "ExampleRun.h"
#include "ssh/SshPeers.h"
#include "common/TestSkip.h"

namespace {

// Sets up a client key, a server and two known_hosts files once, then has each test run an example
// program against that server and check its output, exit code or files. The constructor stops at
// the first failure and leaves the reason in why: sshd stays null when key generation fails, and
// is set but not ready when the server does not start. NEED_SSHD turns both states into a skip, so
// the port and key paths are used only after it.
struct SshSetup {
    std::string keyDir, why, knownHosts, wrongKnownHosts;
    std::unique_ptr<sshtest::Sshd> sshd;
    SshSetup()
    {
        keyDir = sshtest::makeTempDir("examples_keys");
        if (keyDir.empty() || sshtest::sh("ssh-keygen -q -t ed25519 -N '' -C example -f " + keyDir + "/id_ed25519") != 0 ||
            sshtest::sh("ssh-keygen -q -t ed25519 -N '' -f " + keyDir + "/other_host") != 0) {
            why = "ssh-keygen failed";
            return;
        }
        testcommon::writeFile(keyDir + "/authorized_keys", testcommon::readFile(keyDir + "/id_ed25519.pub"));
        // StrictModes no keeps sshd from rejecting authorized_keys over the ownership or
        // permissions of the directories above it.
        sshd.reset(new sshtest::Sshd("examples", "AuthorizedKeysFile " + keyDir + "/authorized_keys\nStrictModes no\n",
                                     {"ed25519"}));
        if (!sshd->ready) {
            why = sshd->why;
            return;
        }
        // known_hosts needs the [host]:port form for a port other than 22; the trailing space lets
        // the .pub text complete the entry.
        const std::string who = "[127.0.0.1]:" + std::to_string(sshd->port) + " ";
        knownHosts = keyDir + "/known_hosts";
        wrongKnownHosts = keyDir + "/known_hosts_wrong";
        testcommon::writeFile(knownHosts, who + testcommon::readFile(sshd->hostKeys["ed25519"] + ".pub"));
        testcommon::writeFile(wrongKnownHosts, who + testcommon::readFile(keyDir + "/other_host.pub"));
    }
    ~SshSetup()
    {
        // The server goes first, because its configuration names a file in the directory removed
        // next.
        sshd.reset();
        if (!keyDir.empty())
            sshtest::sh("rm -rf " + keyDir);
    }
    std::string key() const { return keyDir + "/id_ed25519"; }
};

SshSetup &setup()
{
    static SshSetup s;
    return s;
}

// Checks for the examples before setup() so that no server is started without them, and declares
// ss in the calling test.
#define NEED_SSHD()                                                                                                   \
    NEED_EXAMPLES();                                                                                                  \
    SshSetup &ss = setup();                                                                                           \
    if (!ss.sshd || !ss.sshd->ready)                                                                                  \
    VM_SKIP_FOR(ss.why)

TEST(SshExamples, CommandOutputAndExitStatus)
{
    NEED_SSHD();
    const std::string port = std::to_string(ss.sshd->port);
    // Arguments are quoted for the local shell, so $((6*7)) is expanded on the server, giving
    // out-42. The remote status 3 is only printed; the example itself still exits 0.
    extest::Run r = extest::runExample(
        "ssh", {"127.0.0.1", port, "pxtest", ss.key(), ss.knownHosts, "echo out-$((6*7)); echo err >&2; exit 3"});
    EXPECT_EXAMPLE_OK(r, "ssh");
    EXPECT_NE(r.out.find("stdout: out-42\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stderr: err\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("exit status: 3\n"), std::string::npos) << r.out;

    // A known_hosts file that lists another key for the server: refused.
    extest::Run refused = extest::runExample("ssh", {"127.0.0.1", port, "pxtest", ss.key(), ss.wrongKnownHosts, "true"});
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_NE(refused.out.find("Connect failed"), std::string::npos) << refused.out;
}

TEST(SshExamples, SftpUploadDownloadAndTreeSync)
{
    NEED_SSHD();
    extest::Scratch s;
    // The process id keeps runs of different test processes in separate remote directories.
    const std::string remote = "velmora-example-" + std::to_string(getpid());
    extest::Run r = extest::runExample(
        "sftp", {"127.0.0.1", std::to_string(ss.sshd->port), "pxtest", ss.key(), ss.knownHosts, remote, s.dir});
    EXPECT_EXAMPLE_OK(r, "sftp");
    // What the server's side holds after the run.
    const std::string home = "/home/pxtest/" + remote;
    EXPECT_EQ(testcommon::readFile(home + "/tree/a.txt"), "alpha\n");
    EXPECT_EQ(testcommon::readFile(home + "/tree/sub/b.txt"), "beta\n");
    EXPECT_EQ(testcommon::readFile(home + "/notes.txt"), testcommon::readFile(s.dir + "/notes.txt"));
    sshtest::sh("rm -rf " + home);
}

} // namespace
