// Helpers of the FTP engine tests: the scripted loopback peer (data/script_peer.py, started
// once per test process), an engine with its settings and log, and vsftpd instances started
// once per process (plain, AUTH TLS, implicit TLS, [::1]) with a system user of their own.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/TestTools.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "ftp/Ftp2.h"
#include "net/NetTestUtil.h"
#include "net/SocketParams.h"
#include "net/TlsPeers.h"
#include "tls/TlsSettings.h"
#include "common/TestSkip.h"

namespace ftptest {

typedef std::vector<std::pair<std::string, std::string>> Steps;

inline std::string jsonEscape(const std::string &s)
{
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += (char)c;
        } else if (c < 0x20 || c >= 0x7f) {
            char b[8];
            snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += (char)c;
        }
    }
    return o + "\"";
}

// A scripted-peer transcript without a mismatch or a timeout.
inline bool noMismatch(const std::string &t) { return t.find("MISMATCH") == std::string::npos && t != "TIMEOUT"; }
inline std::string str(const velmora::DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }

inline std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void writeFile(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

inline std::string makeTempDir(const char *prefix)
{
    std::string t = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> b(t.begin(), t.end());
    b.push_back(0);
    if (!mkdtemp(b.data()))
        return "";
    return b.data();
}

// A server run from a temporary directory of its own: when the object goes, the process is
// stopped and then the directory removed.
struct PeerDir {
    PeerDir() = default;
    PeerDir(const PeerDir &) = delete;
    PeerDir &operator=(const PeerDir &) = delete;
    ~PeerDir()
    {
        delete proc;
        if (!dir.empty()) {
            std::string cmd = "rm -rf " + dir;
            if (system(cmd.c_str()) != 0) {
            }
        }
    }
    std::string dir;
    nettest::PeerProcess *proc = nullptr;
};

// The scripted peer: one process for the whole test program.
struct ScriptPeer : PeerDir {
    ScriptPeer() : port(nettest::freePort())
    {
        dir = makeTempDir("vmftppeer");
        std::string script = std::string(VELMORA_TEST_DATA_DIR) + "/script_peer.py";
        proc = new nettest::PeerProcess("exec /usr/bin/python3 " + script + " " + std::to_string(port) + " " + dir +
                                        " > " + dir + "/peer.log 2>&1");
        ready = nettest::waitListening(port);
    }
    static ScriptPeer &get()
    {
        static ScriptPeer p;
        return p;
    }
    // Arms the next session; returns the transcript path to wait for.
    std::string arm(const Steps &steps)
    {
        std::string out = dir + "/t" + std::to_string(++n) + ".txt";
        std::string j = "{\"out\": " + jsonEscape(out) + ", \"steps\": [";
        for (size_t i = 0; i < steps.size(); ++i)
            j += (i ? ", [" : "[") + jsonEscape(steps[i].first) + ", " + jsonEscape(steps[i].second) + "]";
        j += "]}";
        writeFile(dir + "/next.tmp", j);
        rename((dir + "/next.tmp").c_str(), (dir + "/next.json").c_str());
        return out;
    }
    // The transcript once the session has ended (within 15 s).
    static std::string transcript(const std::string &path)
    {
        for (int i = 0; i < 1500; ++i) {
            if (access(path.c_str(), F_OK) == 0)
                return readFile(path);
            usleep(10000);
        }
        return "TIMEOUT";
    }
    int port;
    bool ready = false;
    int n = 0;
};

// An engine with its settings, log and call parameters.
// Skips a test when the scripted peer (python3) cannot run.
#define NEED_PEER()                                                                                                    \
    if (!ftptest::ScriptPeer::get().ready)                                                                             \
    VM_SKIP_AS(::vmtest::peerKind("/usr/bin/python3", false)) << "python3 scripted peer cannot run"

struct Client {
    Client() : tls(*new velmora::_clsTls()), sp(nullptr)
    {
        ftp.m_idleTimeoutMs = 10000;
        ftp.m_receiveTimeoutMs = 10000;
        tls.m_connectTimeoutMs = 5000;
    }
    ~Client()
    {
        ftp.closeControlConnection(false, sp, log);
        tls.decRefCount();
    }
    void target(const char *host, int port)
    {
        ftp.put_Hostname(host);
        ftp.put_Port((unsigned)port);
    }
    std::string text()
    {
        velmora::StringBuffer sb;
        log.getText(sb);
        return sb.getString();
    }
    bool connect() { return ftp.ftpConnect(tls, sp, log); }
    velmora::_vmFtp2 ftp;
    velmora::_clsTls &tls;
    velmora::_vmLogger log;
    velmora::SocketParams sp;
};

// The greeting and a plain login of scripted sessions.
inline Steps loginSteps(const std::string &greeting = "220 scripted peer\r\n")
{
    return {{"send", greeting},          {"expect", "USER u"},    {"send", "331 Password\r\n"},
            {"expect", "PASS p"},        {"send", "230 In\r\n"},  {"expect", "TYPE I"},
            {"send", "200 Type set\r\n"}};
}

inline Steps operator+(Steps a, const Steps &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Connects the client to the scripted peer for the steps (false when the peer cannot run).
inline bool armAndTarget(Client &c, const Steps &steps, std::string &transcriptPath)
{
    ScriptPeer &p = ScriptPeer::get();
    if (!p.ready)
        return false;
    transcriptPath = p.arm(steps);
    c.target("127.0.0.1", p.port);
    c.ftp.put_UsernameUtf8("u");
    c.ftp.put_FtpPassword("p");
    return true;
}

// ---- vsftpd ----

// The system user of the vsftpd tests (created once; its password is set each run).
inline const char *kFtpUser = "vmftptest";
inline const char *kFtpPassword = "Pw-vm-ftp-1";

// The client aimed at host:port with the test user's name and password.
inline void targetAsTestUser(Client &c, const char *host, int port)
{
    c.target(host, port);
    c.ftp.put_UsernameUtf8(kFtpUser);
    c.ftp.put_FtpPassword(kFtpPassword);
}

inline bool haveVsftpd() { return access("/usr/sbin/vsftpd", X_OK) == 0 && getuid() == 0; }

inline bool ensureFtpUser()
{
    static int state = 0;
    if (state)
        return state == 1;
    std::string cmd = testcommon::underUserDbLock(std::string("id ") + kFtpUser +
                                                  " >/dev/null 2>&1 || useradd -M -d /tmp -s /bin/bash " + kFtpUser +
                                                  " >/dev/null 2>&1; echo '" + kFtpUser + ":" + kFtpPassword +
                                                  "' | chpasswd >/dev/null 2>&1; grep -qx /bin/bash /etc/shells");
    state = system(cmd.c_str()) == 0 ? 1 : 2;
    return state == 1;
}

// One vsftpd instance: kind 0 plain, 1 AUTH TLS (data must be protected and reuse the
// session), 2 implicit TLS, 3 plain on [::1], 4 AUTH TLS that requires a client certificate,
// 5 plain or AUTH TLS as the client chooses.
// The control port is free one picked at run time unless fixedPort is given.
struct Vsftpd : PeerDir {
    explicit Vsftpd(int kind, int fixedPort = 0) : kind(kind)
    {
        if (!haveVsftpd() || !ensureFtpUser())
            return;
        dir = makeTempDir("vmvsftpd");
        chmod(dir.c_str(), 0755);
        root = dir + "/root";
        mkdir(root.c_str(), 0755);
        mkdir((dir + "/empty").c_str(), 0555);
        std::string chown = std::string("chown ") + kFtpUser + " " + root;
        if (system(chown.c_str()) != 0)
            return;
        port = fixedPort ? fixedPort : nettest::freePort(kind == 3 ? AF_INET6 : AF_INET);
        // Passive ports from a range of their own below the system's ephemeral ports, reserved
        // against the other test programs. One port handed out by the system (the ephemeral
        // range) could be taken at any moment as the local end of another program's
        // connection; vsftpd then failed to bind it for a PASV and ended the session with
        // "500 OOPS: vsf_sysutil_bind". With several ports, it picks another one.
        pasvLo = nettest::freePortRange(kPasvPorts);
        if (pasvLo < 0)
            return;
        pasvHi = pasvLo + kPasvPorts - 1;
        std::string c;
        c += "listen=" + std::string(kind == 3 ? "NO" : "YES") + "\n";
        if (kind == 3)
            c += "listen_ipv6=YES\nlisten_address6=::1\n";
        else
            c += "listen_address=127.0.0.1\n";
        c += "listen_port=" + std::to_string(port) + "\n";
        c += "background=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\n";
        c += "local_root=" + root + "\n";
        if (kind != 3)
            c += "pasv_address=127.0.0.1\n";
        c += "pasv_min_port=" + std::to_string(pasvLo) + "\npasv_max_port=" + std::to_string(pasvHi) + "\n";
        c += "connect_from_port_20=NO\nsecure_chroot_dir=" + dir + "/empty\npam_service_name=vsftpd\n";
        c += "seccomp_sandbox=NO\nlog_ftp_protocol=YES\nxferlog_enable=YES\nvsftpd_log_file=" + dir + "/log\n";
        c += "mdtm_write=YES\nlocal_umask=022\nport_enable=YES\n";
        if (kind == 1 || kind == 2 || kind == 4 || kind == 5) {
            const std::string &pki = nettest::testPkiDir();
            c += "ssl_enable=YES\nrsa_cert_file=" + pki + "/server.crt\nrsa_private_key_file=" + pki +
                 "/server.key\n";
            c += "ssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\nallow_anon_ssl=NO\n";
            c += "force_local_logins_ssl=" + std::string(kind != 2 && kind != 5 ? "YES" : "NO") + "\n";
            if (kind == 4)
                c += "require_cert=YES\nvalidate_cert=YES\nca_certs_file=" + pki + "/ca.crt\n";
            c += "force_local_data_ssl=" + std::string(kind != 5 ? "YES" : "NO") +
                 "\nrequire_ssl_reuse=YES\nssl_ciphers=HIGH\n";
            if (kind == 2)
                c += "implicit_ssl=YES\n";
        }
        writeFile(dir + "/vsftpd.conf", c);
        proc = new nettest::PeerProcess("exec /usr/sbin/vsftpd " + dir + "/vsftpd.conf > " + dir +
                                        "/out.log 2>&1");
        ready = nettest::waitListening(port);
    }
    static Vsftpd &get(int kind)
    {
        static Vsftpd *v[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        static struct Reaper {
            ~Reaper()
            {
                for (auto *&p : v) {
                    delete p;
                    p = nullptr;
                }
            }
        } reaper;
        if (!v[kind])
            v[kind] = new Vsftpd(kind);
        return *v[kind];
    }
    std::string logText() const { return readFile(dir + "/log"); }
    void put(const std::string &name, const std::string &content) const
    {
        writeFile(root + "/" + name, content);
        std::string cmd = std::string("chown ") + kFtpUser + " '" + root + "/" + name + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
    // Why the instance is not ready: not installed, not root, or it did not start.
    std::string whyNot() const
    {
        if (access("/usr/sbin/vsftpd", X_OK) != 0)
            return "vsftpd is not installed";
        if (getuid() != 0)
            return "vsftpd needs root here";
        return "vsftpd did not start (log in " + dir + ")";
    }
    static const int kPasvPorts = 8;
    int kind;
    std::string root;
    int port = 0;
    int pasvLo = 0, pasvHi = 0; // the passive data ports
    bool ready = false;
};

// A client logged in to the vsftpd instance of kind (false with the reason when it cannot).
inline bool vsftpdLogin(Client &c, int kind, std::string &why)
{
    Vsftpd &v = Vsftpd::get(kind);
    if (!v.ready) {
        why = v.whyNot();
        return false;
    }
    targetAsTestUser(c, kind == 3 ? "::1" : "localhost", v.port);
    if (kind == 1 || kind == 4)
        c.ftp.m_useAuthTls = true;
    if (kind == 2)
        c.ftp.m_ssl = true;
    if (!c.connect()) {
        why = "connect failed: " + c.text();
        return false;
    }
    if (!c.ftp.Login(c.sp, c.log)) {
        why = "login failed: " + c.text();
        return false;
    }
    return true;
}

// ---- Debian's ftp-proxy in front of the plain vsftpd (kind 0), once per process ----

// It takes the "USER user@host:port" login (proxy method 2) and always connects to the
// vsftpd instance.
struct FtpProxyDaemon : PeerDir {
    FtpProxyDaemon()
    {
        Vsftpd &v = Vsftpd::get(0);
        if (!v.ready || access("/usr/sbin/ftp-proxy", X_OK) != 0) {
            why = "vsftpd or ftp-proxy cannot run here";
            return;
        }
        port = nettest::freePort();
        dir = makeTempDir("vmftpproxy");
        chmod(dir.c_str(), 0777);
        int lo = nettest::freePortRange(15);
        writeFile(dir + "/ftp-proxy.conf", "[-Global-]\nServerType standalone\nListen 127.0.0.1\nPort " +
                                               std::to_string(port) +
                                               "\nAllowMagicUser yes\nDestinationAddress 127.0.0.1\n"
                                               "DestinationPort " + std::to_string(v.port) +
                                               "\nDestinationMinPort " + std::to_string(lo) +
                                               "\nDestinationMaxPort " + std::to_string(lo + 4) +
                                               "\nActiveMinDataPort " + std::to_string(lo + 5) +
                                               "\nActiveMaxDataPort " + std::to_string(lo + 9) +
                                               "\nPassiveMinDataPort " + std::to_string(lo + 10) +
                                               "\nPassiveMaxDataPort " + std::to_string(lo + 14) + "\n");
        proc = new nettest::PeerProcess("exec /usr/sbin/ftp-proxy -d -n -f " + dir + "/ftp-proxy.conf > " + dir +
                                        "/out.log 2>&1");
        ready = nettest::waitListening(port);
        if (!ready)
            why = readFile(dir + "/out.log");
    }
    static FtpProxyDaemon &get()
    {
        static FtpProxyDaemon d;
        return d;
    }
    int port = 0;
    std::string why;
    bool ready = false;
};

// ---- pyftpdlib ----

// pyftpdlib (user fuser, password fpass), once per process.
struct Pyftpd {
    Pyftpd()
    {
        if (system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0)
            return;
        dir = makeTempDir("vmpyftpd");
        port = nettest::freePort();
        int lo = nettest::freePortRange(10);
        proc = new nettest::PeerProcess("exec /usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p " + std::to_string(port) +
                                        " -D -w -d " + dir + " -u fuser -P fpass -r " + std::to_string(lo) + "-" +
                                        std::to_string(lo + 9) + " > " + dir + ".log 2>&1");
        ready = nettest::waitListening(port);
    }
    ~Pyftpd()
    {
        delete proc;
        if (!dir.empty()) {
            std::string cmd = "rm -rf " + dir + " " + dir + ".log";
            if (system(cmd.c_str()) != 0) {
            }
        }
    }
    // The debug log (-D): every command the server received.
    std::string logText() const { return readFile(dir + ".log"); }
    static Pyftpd &get()
    {
        static Pyftpd p;
        return p;
    }
    std::string dir;
    int port = 0;
    nettest::PeerProcess *proc = nullptr;
    bool ready = false;
};

// ---- Benchmarks: one timed run, and the spread of rounds against curl ----

inline double seconds(const std::function<bool()> &fn, bool &ok)
{
    auto t0 = std::chrono::steady_clock::now();
    ok = fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Ranges and medians of both, and the ratio of the medians (the peer's time over ours: above
// 1 when ours is faster).
inline void report(const char *what, std::vector<double> ours, std::vector<double> theirs, const char *peer = "curl")
{
    if (ours.empty() || theirs.empty()) {
        // One side not run (a benchmark restricted to one contender): its own times alone.
        const std::vector<double> &ran = ours.empty() ? theirs : ours;
        for (double t : ran)
            printf("%s: %s %.2f s\n", what, ours.empty() ? peer : "ours", t);
        return;
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    double om = ours[ours.size() / 2], tm = theirs[theirs.size() / 2];
    printf("%s: ours %.2f-%.2f s (median %.2f), %s %.2f-%.2f s (median %.2f), speed ratio %.2f\n", what,
           ours.front(), ours.back(), om, peer, theirs.front(), theirs.back(), tm, tm / om);
}

} // namespace ftptest
