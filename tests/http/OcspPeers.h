// The OCSP peers of the HTTP tests, started once per test program on first use: a private
// network namespace (unshare -n, lo up) holding two `openssl ocsp` responders (one signing
// with the root, one with a delegated responder certificate), a Python server of forged
// replies and one `openssl s_server` per leaf certificate of tests/http/data/make_ocsp.sh.
// `openssl ocsp -port` binds every interface, which is why all of them, and the test code
// that talks to them (through OcspNetScope, which moves the calling thread into the
// namespace and back), run inside the namespace only. Skips (null peers) without root,
// unshare, nsenter, ip, faketime, openssl or python3.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/MadeDir.h"
#include "common/TestTools.h"
#include "net/NetTestUtil.h"
#include "net/TlsPeers.h"
#include "pkcs/ClsTrustedRoots.h"
#include "common/TestSkip.h"
#include "http/PyPeerPrelude.h"

namespace ocsptest {

// The leaves served over TLS, each by its own s_server.
inline const char *const *leafNames()
{
    static const char *const names[] = {"good", "revoked", "unknown", "delegated", "badsig",
                                        "other", "nonce", "stale", "future", "noeku", nullptr};
    return names;
}

inline const std::string kForgedScript = httptest::peerScript(R"PY(
import os
d = os.environ["VM_OCSP_DIR"]
def serve(c):
    c.settimeout(10)
    _, path, fields, lines, buf = peer_head(c, b"")
    path = path.strip("/")
    n = int(fields.get("content-length", "0"))
    body, buf = peer_body(c, buf, n)
    with open(os.path.join(d, "forged.log"), "a") as f:
        f.write(lines[0] + "\n" + "\n".join(lines[1:]) + "\n\n")
    name = os.path.join(d, path + ".resp")
    out = open(name, "rb").read() if path.isalnum() and os.path.exists(name) else b""
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/ocsp-response\r\nContent-Length: %d\r\n"
              b"Connection: close\r\n\r\n" % len(out) + out)

peer_serve(serve, 16)
)PY");

class OcspPeers {
public:
    std::string dir;
    int caPort = 0, delegatedPort = 0, forgedPort = 0;
    std::map<std::string, int> leafPort;
    int nsFd = -1;

    std::string at(const std::string &name) const { return dir + "/" + name; }

    // Runs a shell command inside the namespace's directory (openssl on the PKI files).
    bool sh(const std::string &cmd, std::string *out = nullptr) const
    {
        std::string o;
        bool ok = testcommon::runTool("cd " + testcommon::shellQuote(dir) + " && " + cmd, nullptr, o) == 0;
        if (out)
            *out = o;
        return ok;
    }

    ~OcspPeers()
    {
        for (nettest::PeerProcess *p : m_procs)
            delete p;
        delete m_holder;
        if (nsFd >= 0)
            close(nsFd);
    }

    static OcspPeers *start()
    {
        if (geteuid() != 0)
            return nullptr;
        for (const char *tool : {"unshare", "nsenter", "ip", "faketime", "openssl"})
            if (!nettest::haveTool(tool))
                return nullptr;
        if (!nettest::havePython())
            return nullptr;
        OcspPeers *p = new OcspPeers();
        if (!p->init()) {
            delete p;
            return nullptr;
        }
        return p;
    }

private:
    nettest::PeerProcess *m_holder = nullptr;
    std::vector<nettest::PeerProcess *> m_procs;

    std::string inNs(const std::string &cmd) const
    {
        return "exec nsenter --net=/proc/" + std::to_string(m_holder->pid) + "/ns/net " + cmd;
    }

    bool init();
};

// Moves the calling thread into the peers' network namespace for its scope.
class OcspNetScope {
public:
    explicit OcspNetScope(const OcspPeers &p) : m_orig(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
    {
        m_ok = m_orig >= 0 && setns(p.nsFd, CLONE_NEWNET) == 0;
    }
    ~OcspNetScope()
    {
        if (m_orig >= 0) {
            if (m_ok && setns(m_orig, CLONE_NEWNET) != 0)
                abort(); // the rest of the program must not run in the private namespace
            close(m_orig);
        }
    }
    bool ok() const { return m_ok; }

private:
    int m_orig;
    bool m_ok = false;
    OcspNetScope(const OcspNetScope &) = delete;
    OcspNetScope &operator=(const OcspNetScope &) = delete;
};

inline bool OcspPeers::init()
{
    // Any ports do inside the private namespace; three for the responders, then the leaves.
    int base = 20000 + (int)(getpid() % 20000);
    caPort = base;
    delegatedPort = base + 1;
    forgedPort = base + 2;
    char tmpl[] = "/tmp/vmocspXXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    dir = tmpl;
    if (pkitest::madeDirs().empty())
        std::atexit(pkitest::removeMadeDirs);
    pkitest::madeDirs().push_back(dir);
    std::string o;
    if (testcommon::runTool("sh " + std::string(VELMORA_TEST_DATA_DIR) + "/make_ocsp.sh " + dir + " " +
                                std::to_string(caPort) + " " + std::to_string(delegatedPort) + " " +
                                std::to_string(forgedPort),
                            nullptr, o, 300) != 0)
        return false;
    std::string ready = dir + "/ns.ready";
    m_holder = new nettest::PeerProcess("exec unshare -n sh -c 'ip link set lo up && touch " + ready +
                                        " && exec sleep 100000' > /dev/null 2>&1");
    for (int i = 0; i < 500 && access(ready.c_str(), F_OK) != 0; ++i)
        usleep(10000);
    if (access(ready.c_str(), F_OK) != 0)
        return false;
    nsFd = open(("/proc/" + std::to_string(m_holder->pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0)
        return false;

    setenv("VM_OCSP_DIR", dir.c_str(), 1);
    std::string q = "cd " + testcommon::shellQuote(dir) + " && ";
    auto spawn = [&](const std::string &cmd) { m_procs.push_back(new nettest::PeerProcess(q + inNs(cmd))); };
    spawn("openssl ocsp -index index.txt -CA ca.crt -rsigner ca.crt -rkey ca.key -port " + std::to_string(caPort) +
          " -nmin 1 > ocsp1.log 2>&1");
    spawn("openssl ocsp -index index.txt -CA ca.crt -rsigner ocsp.crt -rkey ocsp.key -port " +
          std::to_string(delegatedPort) + " -nmin 1 > ocsp2.log 2>&1");
    std::string script = nettest::PythonPeer::writeScript(kForgedScript);
    spawn("/usr/bin/python3 " + script + " " + std::to_string(forgedPort) + " > forged.out 2>&1");
    int port = base + 3;
    for (const char *const *n = leafNames(); *n; ++n, ++port) {
        leafPort[*n] = port;
        spawn("openssl s_server -accept 127.0.0.1:" + std::to_string(port) + " -cert " + *n + ".crt -key " + *n +
              ".key -cert_chain ca.crt -quiet < /dev/null > /dev/null 2>&1");
    }
    OcspNetScope ns(*this);
    if (!ns.ok())
        return false;
    bool up = nettest::waitListening(caPort) && nettest::waitListening(delegatedPort) &&
              nettest::waitListening(forgedPort);
    for (auto &lp : leafPort)
        up = up && nettest::waitListening(lp.second);
    unlink(script.c_str());
    return up;
}

// The trusted roots of the process: the test PKI's root and the OCSP root (both, so the tests
// of other files that trust the test root keep it). Called by every test that connects.
inline bool trustRoots(const OcspPeers *p)
{
    velmora::ClsTrustedRoots *roots = velmora::ClsTrustedRoots::createNewCls();
    if (!roots)
        return false;
    velmora::XString a, b;
    a.appendUtf8((nettest::testPkiDir() + "/ca.crt").c_str());
    bool ok = roots->LoadCaCertsPem(a, nullptr);
    if (p) {
        b.appendUtf8(p->at("ca.crt").c_str());
        ok = ok && roots->LoadCaCertsPem(b, nullptr);
    }
    ok = ok && roots->Activate();
    roots->decRefCount();
    return ok;
}

// The peers of this program, started on first use and stopped at exit; null when they cannot
// run here.
inline OcspPeers *ocspPeers()
{
    static OcspPeers *peers = [] {
        OcspPeers *p = OcspPeers::start();
        if (p)
            atexit([] { delete ocspPeers(); });
        return p;
    }();
    return peers;
}

} // namespace ocsptest

#define NEED_OCSP_PEERS()                                                                                              \
    ocsptest::OcspPeers *peers = ocsptest::ocspPeers();                                                                \
    if (!peers)                                                                                                        \
        VM_SKIP(machine) << "the OCSP peers need root, unshare, nsenter, ip, faketime, openssl and python3";           \
    ASSERT_TRUE(ocsptest::trustRoots(peers))
