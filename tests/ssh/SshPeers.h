// Real SSH servers for the SSH tests, each started once per test process on first use and
// stopped at exit: OpenSSH's sshd (default algorithms), a second sshd with the legacy
// algorithms added (DSA host key, CBC ciphers, SHA-1 key exchanges, hmac-sha1-96, hmac-md5), and
// an asyncssh server for what OpenSSH no longer has (arcfour, blowfish, pre-auth zlib). All
// listen on 127.0.0.1 (sshd also on [::1]) at free ports, with configs and keys in a temp dir.
//
// Also: handshake(), which connects an SshTransport, completes the key exchange and asks for
// the "ssh-userauth" service, and sshClientChoice(), which asks OpenSSH's ssh -vvv what it
// chooses against the same server for an offer.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "foundation/Logger.h"
#include "net/NetTestUtil.h"
#include "net/SocketParams.h"
#include "net/TlsPeers.h"
#include "pubkey/SshMessage.h"
#include "ssh/SshTransport.h"

namespace sshtest {

inline std::string makeTempDir(const char *tag)
{
    std::string t = std::string("/tmp/vmssh_") + tag + ".XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        return "";
    chmod(buf.data(), 0755);
    return buf.data();
}

inline int sh(const std::string &cmd)
{
    std::string out;
    return testcommon::runTool(cmd, nullptr, out, 60);
}

// One sshd instance. extra: config lines added to the common ones; keyTypes: host keys made;
// first: lines placed before the common ones (sshd keeps the first value of a keyword).
struct Sshd {
    Sshd(const char *tag, const std::string &extra, const std::vector<std::string> &keyTypes,
         const std::string &first = "")
    {
        if (access("/usr/sbin/sshd", X_OK) != 0) {
            why = "/usr/sbin/sshd is not installed (openssh-server)";
            return;
        }
        dir = makeTempDir(tag);
        port = nettest::freePort();
        mkdir("/run/sshd", 0755);
        std::string conf = first + "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nListenAddress ::1\nPidFile " +
                           dir +
                           "/sshd.pid\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
                           "PubkeyAuthentication yes\nPermitRootLogin no\nAllowUsers pxtest\nAcceptEnv LC_TEST\n"
                           "Subsystem sftp internal-sftp\nLogLevel VERBOSE\n";
        for (const std::string &t : keyTypes) {
            const std::string path = dir + "/host_" + t;
            if (sh("ssh-keygen -q -t " + t + " -N '' -f " + path) != 0) {
                why = "ssh-keygen -t " + t + " failed";
                return;
            }
            conf += "HostKey " + path + "\n";
            hostKeys[t] = path;
        }
        conf += extra;
        testcommon::writeFile(dir + "/sshd_config", conf);
        // Only logins need the user; the transport tests do not. Several test processes may
        // get here at once: the password is set by each, so none logs in before it is set.
        // The home is given to the user each time: one left by an earlier user of that name
        // would keep its old owner.
        sh(testcommon::underUserDbLock("id pxtest >/dev/null 2>&1 || useradd -m -s /bin/bash pxtest >/dev/null 2>&1; "
                                       "echo pxtest:Secret123 | chpasswd >/dev/null 2>&1; "
                                       "chown pxtest:pxtest /home/pxtest >/dev/null 2>&1") +
           " >/dev/null 2>&1");
        proc.reset(
            new nettest::PeerProcess("exec /usr/sbin/sshd -D -e -f " + dir + "/sshd_config 2>" + dir + "/sshd.log"));
        ready = nettest::waitListening(port);
        if (!ready)
            why = "sshd did not start: " + testcommon::readFile(dir + "/sshd.log");
    }
    ~Sshd()
    {
        proc.reset();
        if (!dir.empty())
            sh("rm -rf " + dir);
    }
    std::string dir, why;
    int port = 0;
    bool ready = false;
    std::map<std::string, std::string> hostKeys;
    std::unique_ptr<nettest::PeerProcess> proc;
};

inline Sshd &defaultSshd()
{
    static Sshd s("default", "", {"ed25519", "rsa", "ecdsa"});
    return s;
}

inline Sshd &legacySshd()
{
    static Sshd s("legacy",
                  "HostKeyAlgorithms +ssh-rsa,ssh-dss\nPubkeyAcceptedAlgorithms +ssh-rsa,ssh-dss\n"
                  "Ciphers +aes128-cbc,aes192-cbc,aes256-cbc,3des-cbc\n"
                  "KexAlgorithms +diffie-hellman-group14-sha1,diffie-hellman-group1-sha1,"
                  "diffie-hellman-group-exchange-sha1\nMACs +hmac-sha1-96,hmac-md5\n",
                  {"ed25519", "rsa", "ecdsa", "dsa"});
    return s;
}

// An sshd whose only host key is ed25519 (for the known-hosts cases).
inline Sshd &ed25519OnlySshd()
{
    static Sshd s("edonly", "", {"ed25519"});
    return s;
}

// An sshd that starts a key re-exchange after every megabyte, with keep-alives each second.
inline Sshd &rekeySshd()
{
    static Sshd s("rekey", "RekeyLimit 1M\nClientAliveInterval 1\n", {"ed25519"});
    return s;
}

// asyncssh with the legacy lists, each algorithm also accepted by asyncssh's own client.
inline const char *const kAsyncSshServer = R"PY(
import asyncio, sys, asyncssh
port = int(sys.argv[1])
dsa = asyncssh.generate_private_key('ssh-dss')
rsa = asyncssh.generate_private_key('ssh-rsa', key_size=2048)
class S(asyncssh.SSHServer):
    def begin_auth(self, username): return True
    def password_auth_supported(self): return True
    def validate_password(self, u, p): return False
async def main():
    await asyncssh.create_server(S, '127.0.0.1', port, server_host_keys=[dsa, rsa],
        encryption_algs=['arcfour128', 'arcfour256', 'blowfish-cbc', '3des-cbc', 'aes128-ctr'],
        mac_algs=['hmac-md5', 'hmac-sha1-96', 'hmac-sha1', 'hmac-sha2-256'],
        kex_algs=['diffie-hellman-group1-sha1', 'diffie-hellman-group-exchange-sha1', 'diffie-hellman-group14-sha1'],
        compression_algs={COMP}, signature_algs=['ssh-dss', 'ssh-rsa'])
    print('ready', flush=True)
    await asyncio.Event().wait()
asyncio.run(main())
)PY";

// zlibOnly: the server offers "zlib" and nothing else for compression.
inline nettest::PythonPeer *asyncSshServer(bool zlibOnly = false)
{
    static std::unique_ptr<nettest::PythonPeer> p[2];
    static bool tried[2] = {false, false};
    const int i = zlibOnly ? 1 : 0;
    if (!tried[i]) {
        tried[i] = true;
        if (nettest::havePython() && sh("/usr/bin/python3 -c 'import asyncssh'") == 0) {
            std::string script = kAsyncSshServer;
            script.replace(script.find("{COMP}"), 6, zlibOnly ? "['zlib']" : "['zlib', 'none']");
            p[i].reset(new nettest::PythonPeer(script));
        }
    }
    return (p[i] && p[i]->ready) ? p[i].get() : nullptr;
}

// Settings of one handshake; empty strings leave the transport's defaults.
struct Offer {
    std::string forceCipher;
    bool allowCompression = false;
    bool useOldGex = false;
    std::string knownHosts;
    bool refuseUnknown = false;
    bool preferRsa = false;
};

struct Outcome {
    bool ok = false;
    std::string log;
    std::string kex, hostKey, cipherCS, cipherSC, macCS, macSC;
    std::string fingerprint, fingerprintSha256;
    int hostKeyKnown = 0;
    bool strict = false;
};

inline std::string logText(velmora::LogBase &log)
{
    velmora::StringBuffer t;
    log.getText(t);
    return t.getString();
}

// Connects, runs the first key exchange and asks for "ssh-userauth" (SERVICE_ACCEPT ends it).
// prepare may change the transport before it connects.
inline Outcome handshake(const std::string &host, int port, const Offer &o,
                         const std::function<void(velmora::SshTransport &)> &prepare = nullptr,
                         velmora::_clsTcp *tcpIn = nullptr)
{
    using namespace velmora;
    Outcome r;
    nettest::Tcp tcp;
    _clsTcp &settings = tcpIn ? *tcpIn : tcp.t;
    SshTransport *t = SshTransport::createNewSshTransport();
    t->setHostnameUtf8(host.c_str());
    t->m_port = port;
    t->m_idleTimeoutMs = 15000;
    t->m_allowCompression = o.allowCompression;
    t->m_useOldGexRequest = o.useOldGex;
    t->m_preferRsaHostKey = o.preferRsa;
    t->m_refuseUnknownHost = o.refuseUnknown;
    if (!o.knownHosts.empty())
        t->m_knownHostsPath.setFromUtf8(o.knownHosts.c_str());
    if (!o.forceCipher.empty())
        t->setStringPropUtf8("forcecipher", o.forceCipher.c_str());
    if (prepare)
        prepare(*t);
    _vmLogger log;
    SocketParams sp(nullptr);
    r.ok = t->sshConnect(settings, sp, log);
    if (r.ok) {
        DataBuffer msg;
        msg.appendChar(5);
        SshMessage::pack_string("ssh-userauth", msg);
        r.ok = t->sendMessage("SERVICE_REQUEST", "ssh-userauth", msg, sp, log);
        SshReadParams rp;
        t->setDefaultSshReadParamsTimeouts(rp);
        r.ok = r.ok && t->readExpectedMessage(rp, true, sp, log) && rp.m_msgType == 6;
    }
    r.log = logText(log);
    r.kex = t->m_keyAlgName.getString();
    r.hostKey = SshTransport::hostKeyName(t->m_hostKeyAlg);
    r.cipherCS = SshTransport::cipherName(t->m_chosenCryptCS);
    r.cipherSC = SshTransport::cipherName(t->m_chosenCryptSC);
    r.macCS = t->m_chosenCryptCS == 13 ? "<implicit>" : SshTransport::macName(t->m_chosenMacCS);
    r.macSC = t->m_chosenCryptSC == 13 ? "<implicit>" : SshTransport::macName(t->m_chosenMacSC);
    r.fingerprint = t->m_fingerprint.getString();
    r.fingerprintSha256 = t->m_fingerprintSha256.getString();
    r.hostKeyKnown = t->m_hostKeyKnown;
    r.strict = t->m_strictKex;
    t->forcefulClose(log);
    t->decRefCount();
    return r;
}

// What OpenSSH's client chooses against the server for the given lists ("" leaves its
// default): the "kex: algorithm:", "kex: host key algorithm:" and "kex: client->server
// cipher: ... MAC: ..." lines of ssh -vvv.
struct SshChoice {
    std::string kex, hostKey, cipher, mac;
    bool ok = false;
};

inline SshChoice sshClientChoice(const std::string &host, int port, const std::string &kex, const std::string &hk,
                                 const std::string &ciphers, const std::string &macs)
{
    SshChoice c;
    std::string cmd = "timeout 20 ssh -vvv -F /dev/null -o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no "
                      "-o BatchMode=yes -o PreferredAuthentications=none -p " +
                      std::to_string(port);
    if (!kex.empty())
        cmd += " -o KexAlgorithms=" + kex;
    if (!hk.empty())
        cmd += " -o HostKeyAlgorithms=" + hk;
    if (!ciphers.empty())
        cmd += " -c " + ciphers;
    if (!macs.empty())
        cmd += " -m " + macs;
    cmd += " nobody@" + host + " true 2>&1";
    std::string out;
    testcommon::runTool(cmd, nullptr, out, 30);
    auto after = [&](const std::string &key) -> std::string {
        size_t p = out.find(key);
        if (p == std::string::npos)
            return "";
        p += key.size();
        size_t e = out.find_first_of(" \r\n", p);
        return out.substr(p, e - p);
    };
    c.kex = after("kex: algorithm: ");
    c.hostKey = after("kex: host key algorithm: ");
    c.cipher = after("kex: client->server cipher: ");
    c.mac = after(std::string("kex: client->server cipher: ") + c.cipher + " MAC: ");
    c.ok = !c.kex.empty() && !c.cipher.empty();
    return c;
}

} // namespace sshtest
