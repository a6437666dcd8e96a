// The login peers shared by the authentication tests and the SSH object's tests, each started
// once per test process on first use: client keys made by ssh-keygen (authorized_keys lists
// all but "stranger"), an sshd that takes public keys only, an sshd with keyboard-interactive through PAM, and an asyncssh server
// with a password change and a two-prompt keyboard-interactive challenge.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ssh/SshPeers.h"

namespace sshtest {

// Client keys made by ssh-keygen once per process; authorized_keys lists all but "stranger".
struct ClientKeys {
    std::string dir;
    std::vector<std::string> names = {"ed25519", "ecdsa256", "ecdsa384", "ecdsa521", "rsa2048", "rsa4096", "dsa"};
    bool ok = false;
    ClientKeys()
    {
        dir = makeTempDir("authkeys");
        const std::vector<std::string> args = {"-t ed25519",      "-t ecdsa -b 256", "-t ecdsa -b 384", "-t ecdsa -b 521",
                                               "-t rsa -b 2048", "-t rsa -b 4096", "-t dsa -b 1024"};
        ok = !dir.empty();
        std::string authorized;
        for (size_t i = 0; i < names.size() && ok; ++i) {
            ok = sh("ssh-keygen -q " + args[i] + " -N '' -C " + names[i] + " -f " + dir + "/" + names[i]) == 0;
            authorized += testcommon::readFile(dir + "/" + names[i] + ".pub");
        }
        ok = ok && sh("ssh-keygen -q -t ed25519 -N '' -f " + dir + "/stranger") == 0;
        testcommon::writeFile(dir + "/authorized_keys", authorized);
        testcommon::writeFile(dir + "/banner", "Welcome to the velmora auth tests\n");
    }
    ~ClientKeys()
    {
        if (!dir.empty())
            sh("rm -rf " + dir);
    }
    std::string common() const
    {
        return "AuthorizedKeysFile " + dir + "/authorized_keys\nStrictModes no\nBanner " + dir +
               "/banner\nAllowUsers pxtest pxlocked pxexpire\n";
    }
};

inline ClientKeys &keys()
{
    static ClientKeys k;
    return k;
}

inline Sshd &pkOnlySshd()
{
    static Sshd s("pkonly", "", {"ed25519"}, keys().common() + "AuthenticationMethods publickey\n");
    return s;
}

inline Sshd &pamSshd()
{
    static Sshd s("pam", "", {"ed25519"},
                  keys().common() + "UsePAM yes\nKbdInteractiveAuthentication yes\nPasswordAuthentication no\n");
    return s;
}

inline const char kAuthPeer[] = R"PY(
import asyncio, sys, asyncssh
port = int(sys.argv[1])
class S(asyncssh.SSHServer):
    def begin_auth(self, username): return username != 'noauth'
    def password_auth_supported(self): return True
    def validate_password(self, username, password):
        if username == 'chg':
            if password == 'OldPw1': raise asyncssh.PasswordChangeRequired('Password expired')
            return password == 'NewPw2'
        return False
    def change_password(self, username, old_password, new_password):
        return username == 'chg' and old_password == 'OldPw1' and new_password == 'NewPw2'
    def kbdint_auth_supported(self): return True
    def get_kbdint_challenge(self, username, lang, submethods):
        return '', '', '', [('Password: ', False), ('Token: ', True)]
    def validate_kbdint_response(self, username, responses):
        return list(responses) == ['pw', 'tok']
async def main():
    key = asyncssh.generate_private_key('ssh-ed25519')
    await asyncssh.create_server(S, '127.0.0.1', port, server_host_keys=[key])
    print('ready', flush=True)
    await asyncio.Event().wait()
asyncio.run(main())
)PY";

inline nettest::PythonPeer *authPeer()
{
    static std::unique_ptr<nettest::PythonPeer> p;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (nettest::havePython() && sh("/usr/bin/python3 -c 'import asyncssh' 2>/dev/null") == 0)
            p.reset(new nettest::PythonPeer(kAuthPeer));
    }
    return (p && p->ready) ? p.get() : nullptr;
}


} // namespace sshtest
