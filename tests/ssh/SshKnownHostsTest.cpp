// Host keys against known_hosts files made by ssh-keyscan (plain and hashed with ssh-keygen -H):
// each decision equals that of OpenSSH's ssh on the same file (StrictHostKeyChecking=accept-new
// with the refuse flag off, =yes with it on), and the fingerprints of every key type equal
// ssh-keygen -l -E md5 / -E sha256 of the host key files.
#include <gtest/gtest.h>

#include "ssh/SshPeers.h"
#include "common/TestSkip.h"

using namespace sshtest;

namespace {
// The result of runTool is dropped, so a command that fails just yields whatever it printed.
// Callers judge success by searching the returned text.
std::string tool(const std::string &cmd)
{
    std::string out;
    testcommon::runTool(cmd, nullptr, out, 30);
    return out;
}

// OpenSSH's decision: true when ssh got past the host-key check.
bool sshAccepts(int port, const std::string &file, bool strict)
{
    // ssh works on a copy because accept-new appends the key of an unknown host to the file it is
    // given, which would change the case's own list.
    const std::string copy = file + ".ssh";
    sh("cp " + file + " " + copy);
    // Both /dev/null settings keep the user's configuration and the system-wide host list out of
    // the decision. With authentication limited to none, login is expected to fail after the
    // host-key check.
    std::string out =
        tool("timeout 20 ssh -F /dev/null -o UserKnownHostsFile=" + copy +
             " -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=" + (strict ? "yes" : "accept-new") +
             " -o BatchMode=yes -o PreferredAuthentications=none -p " + std::to_string(port) +
             " nobody@127.0.0.1 true 2>&1");
    unlink(copy.c_str());
    // The third condition is needed because a refused connection or a timeout prints neither
    // host-key message. "Permission denied" shows that ssh reached authentication, hence accepted
    // the key.
    return out.find("Host key verification failed") == std::string::npos &&
           out.find("REMOTE HOST IDENTIFICATION HAS CHANGED") == std::string::npos &&
           out.find("Permission denied") != std::string::npos;
}

// One known_hosts text and the expected decision. An unknown host accepted with the flag off gives
// expectOk true but expectKnown 0; expectKnown is compared only after a successful handshake.
struct Case {
    const char *name;
    std::string fileText;
    bool refuse;
    bool expectOk;
    int expectKnown;
};
} // namespace

TEST(SshKnownHosts, DecisionsMatchOpenSsh)
{
    Sshd &s = defaultSshd();
    Sshd &ed = ed25519OnlySshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    if (!ed.ready)
        VM_SKIP_FOR(ed.why);
    if (!nettest::haveTool("ssh-keyscan") || !nettest::haveTool("ssh"))
        VM_SKIP(package) << "openssh-client is not installed";
    const std::string dir = makeTempDir("known");
    const std::string port = std::to_string(s.port);
    const std::string scan = tool("ssh-keyscan -p " + port + " 127.0.0.1 2>/dev/null");
    // This also guards the search for the same text below, whose position is used unchecked to cut
    // out the ed25519 line.
    ASSERT_NE(std::string::npos, scan.find("[127.0.0.1]:" + port + " ssh-ed25519 ")) << scan;
    testcommon::writeFile(dir + "/plain", scan);
    // -H rewrites the file in place; the "|1|" that starts a hashed host name proves it happened,
    // as the shell's result is not looked at.
    sh("cp " + dir + "/plain " + dir + "/hashed && ssh-keygen -q -H -f " + dir + "/hashed >/dev/null 2>&1");
    const std::string hashed = testcommon::readFile(dir + "/hashed");
    ASSERT_NE(std::string::npos, hashed.find("|1|")) << hashed;
    // Another ed25519 key listed for the host.
    sh("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/other");
    std::string otherPub = testcommon::readFile(dir + "/other.pub");
    const std::string otherLine = "[127.0.0.1]:" + port + " " + otherPub.substr(0, otherPub.rfind(' ')) + "\n";
    // The server's own ed25519 line, marked revoked.
    std::string edLine;
    {
        size_t p = scan.find("[127.0.0.1]:" + port + " ssh-ed25519 ");
        // The + 1 keeps the newline, so that edLine + scan in the table below stays two separate
        // entries.
        edLine = scan.substr(p, scan.find('\n', p) - p + 1);
    }
    // An RSA entry for the instance whose only host key is ed25519.
    const std::string edPort = std::to_string(ed.port);
    // This is the default server's RSA key; replacing everything before the first blank relabels
    // it with the other instance's port.
    std::string rsaForEd = tool("ssh-keyscan -t rsa -p " + port + " 127.0.0.1 2>/dev/null");
    {
        size_t p = rsaForEd.find(' ');
        rsaForEd = "[127.0.0.1]:" + edPort + rsaForEd.substr(p);
    }
    // In "revoked ed25519, rsa listed" the scan repeats the revoked key unmarked beside the
    // server's other keys. A @cert-authority line lists no plain host key, so that host counts as
    // unknown.
    struct Run {
        Case c;
        int port;
    } runs[] = {
        {{"plain match", scan, false, true, 1}, s.port},
        {{"hashed match", hashed, true, true, 1}, s.port},
        {{"another ed25519 key", otherLine, false, false, 0}, s.port},
        {{"rsa entry, ed25519-only server", rsaForEd, false, false, 0}, ed.port},
        {{"revoked", "@revoked " + edLine, false, false, 0}, s.port},
        {{"revoked ed25519, rsa listed", "@revoked " + edLine + scan, false, true, 1}, s.port},
        {{"unknown, flag off", "# nothing\n", false, true, 0}, s.port},
        {{"unknown, flag on", "# nothing\n", true, false, 0}, s.port},
        {{"cert-authority skipped", "@cert-authority * " + otherPub, false, true, 0}, s.port},
    };
    for (const Run &r : runs) {
        const std::string file = dir + "/case";
        testcommon::writeFile(file, r.c.fileText);
        Offer o;
        o.knownHosts = file;
        o.refuseUnknown = r.c.refuse;
        Outcome out = handshake("127.0.0.1", r.port, o);
        EXPECT_EQ(r.c.expectOk, out.ok) << r.c.name << "\n" << out.log;
        if (out.ok) {
            EXPECT_EQ(r.c.expectKnown, out.hostKeyKnown) << r.c.name;
        }
        // The refuse flag selects ssh's strict mode, so both sides decide under the same policy.
        EXPECT_EQ(sshAccepts(r.port, file, r.c.refuse), out.ok) << r.c.name << ": OpenSSH decides otherwise";
        // This leaves the two mismatch cases, "another ed25519 key" and "rsa entry, ed25519-only
        // server", where a presented and a listed key both exist to be logged. The selection goes
        // by case name, so renaming a case can change what is checked.
        if (!r.c.expectOk && std::string(r.c.name).find("unknown") == std::string::npos &&
            std::string(r.c.name) != "revoked") {
            EXPECT_NE(std::string::npos, out.log.find("presentedFingerprintSha256")) << r.c.name;
            EXPECT_NE(std::string::npos, out.log.find("knownFingerprintSha256")) << r.c.name;
        }
    }
    sh("rm -rf " + dir);
}

// The file lists just the ECDSA key while unknown keys are refused, so settling on another of the
// server's key types would find no matching entry and fail the handshake.
TEST(SshKnownHosts, ListedKeyTypeIsOfferedFirst)
{
    Sshd &s = defaultSshd();
    if (!s.ready)
        VM_SKIP_FOR(s.why);
    if (!nettest::haveTool("ssh-keyscan"))
        VM_SKIP(package) << "openssh-client is not installed";
    const std::string dir = makeTempDir("known2");
    const std::string file = dir + "/ecdsa";
    testcommon::writeFile(file, tool("ssh-keyscan -t ecdsa -p " + std::to_string(s.port) + " 127.0.0.1 2>/dev/null"));
    Offer o;
    o.knownHosts = file;
    o.refuseUnknown = true;
    Outcome out = handshake("127.0.0.1", s.port, o);
    EXPECT_TRUE(out.ok) << out.log;
    EXPECT_EQ("ecdsa-sha2-nistp256", out.hostKey);
    EXPECT_EQ(1, out.hostKeyKnown);
    sh("rm -rf " + dir);
}

TEST(SshKnownHosts, FingerprintsOfEveryKeyType)
{
    Sshd &s = defaultSshd();
    Sshd &legacy = legacySshd();
    if (!s.ready || !legacy.ready)
        VM_SKIP_FOR(s.why) << legacy.why;
    struct Row {
        Sshd *server;
        const char *alg;
        const char *keyFile;
    } rows[] = {{&s, "ssh-ed25519", "ed25519"},
                {&s, "ecdsa-sha2-nistp256", "ecdsa"},
                {&s, "rsa-sha2-512", "rsa"},
                {&legacy, "ssh-dss", "dsa"}};
    for (const Row &r : rows) {
        // The default server holds several host keys, so each row forces its own algorithm to get
        // the key it compares.
        Outcome out = handshake("127.0.0.1", r.server->port, Offer(),
                                [&](velmora::SshTransport &t) { t.m_forceHostKeyAlgs.append(r.alg); });
        ASSERT_TRUE(out.ok) << r.alg << "\n" << out.log;
        const std::string pub = r.server->hostKeys[r.keyFile] + ".pub";
        // The MD5 digest is cut as 47 characters: 16 bytes of two hex digits plus 15 colons.
        std::string md5 = tool("ssh-keygen -l -E md5 -f " + pub);
        std::string sha = tool("ssh-keygen -l -E sha256 -f " + pub);
        // "256 MD5:aa:bb:... comment (ED25519)"
        const std::string md5Hex = md5.substr(md5.find("MD5:") + 4, 47);
        // Unlike the MD5 text, this keeps its "SHA256:" prefix and ends at the next blank.
        const std::string shaText =
            sha.substr(sha.find("SHA256:"), sha.find(' ', sha.find("SHA256:")) - sha.find("SHA256:"));
        const std::string bits = md5.substr(0, md5.find(' '));
        // rsa-sha2-512 names a signature algorithm; the key type stays ssh-rsa, and the expected
        // text starts with the key type. The std::string makes the comparison one of contents, not
        // of pointers.
        EXPECT_EQ(std::string(r.alg == std::string("rsa-sha2-512") ? "ssh-rsa" : r.alg) + " " + bits + " " + md5Hex,
                  out.fingerprint)
            << r.alg;
        EXPECT_EQ(shaText, out.fingerprintSha256) << r.alg;
    }
}
