// The loopback sshd of the SSH tunnel tests (socket object and mail manager), started once per
// test process on first use: OpenSSH's sshd with an ed25519 host key, the user pxtest with
// its password and an authorized ed25519 key made by ssh-keygen, and its log for counting
// logins.
#pragma once

#include <string>

#include "common/TestFiles.h"
#include "ssh/SshPeers.h"

namespace sshtunnel {

const char *const kPw = "Secret123";

// The test user's ed25519 key, authorized for the tunnel's sshd.
struct UserKey {
    std::string dir;
    bool ok = false;
    UserKey()
    {
        dir = sshtest::makeTempDir("socktunkey");
        ok = !dir.empty() && sshtest::sh("ssh-keygen -q -t ed25519 -N '' -C tunnel -f " + dir + "/id") == 0 &&
             sshtest::sh("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/other") == 0;
        if (ok)
            testcommon::writeFile(dir + "/authorized_keys", testcommon::readFile(dir + "/id.pub"));
    }
    ~UserKey()
    {
        if (!dir.empty())
            sshtest::sh("rm -rf " + dir);
    }
    std::string sshdLines() const { return "AuthorizedKeysFile " + dir + "/authorized_keys\nStrictModes no\n"; }
};

inline UserKey &userKey()
{
    static UserKey k;
    return k;
}

inline sshtest::Sshd &tunnelSshd()
{
    static sshtest::Sshd s("socktun", "", {"ed25519"}, userKey().sshdLines());
    return s;
}

// How often what stands in the sshd's log.
inline int countInLog(sshtest::Sshd &d, const std::string &what)
{
    const std::string text = testcommon::readFile(d.dir + "/sshd.log");
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace sshtunnel
