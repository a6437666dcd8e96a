// The FTP engine against vsftpd 3.0.3: plain, AUTH TLS with protected data that must reuse
// the control connection's TLS session, implicit TLS, and [::1]; one download per data mode
// checked against the file and vsftpd's protocol log; the simple commands; refusals of
// injected commands, of a second file reached by a leading slash and of stray active-mode
// connectors. TLS 1.2 is pinned where vsftpd's require_ssl_reuse=YES must be met (the data
// connection resumes the control connection's session id); TLS 1.3 is tried as well.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <fstream>

#include "FtpTestUtil.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "net/TlsPeers.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;

namespace {


// Fills n bytes from a linear congruential generator, so the same n and seed give the same bytes
// in every run. Seed 0 starts at x = 1; the first step gives 1103527590, whose top byte is 65, so
// the string starts with 'A'. A size of 0 gives an empty string.
std::string patternFile(size_t n, unsigned seed)
{
    std::string s(n, 0);
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after very
        // short periods: bit 0 merely alternates.
        s[i] = (char)(x >> 24);
    }
    return s;
}

// The client is handed a pointer into this object, so it must stay in scope for as long as the
// client makes TLS handshakes, those of the data connections included. A copy would leave the
// client pointing at the first object's root.
struct Trusted {
    Trusted(Client &c) { c.ftp.m_trustSource = &root.trust; }
    nettest::TestRootTrust root;
};

// Has to be called before the login, since the control connection's handshake takes its version
// from these settings and the transfers are passed the same c.tls.
void pinTls12(Client &c)
{
    XString v;
    v.setFromUtf8("TLS 1.2");
    c.tls.put_SslProtocol(v);
}

// The macro declares why_ in the caller's scope, so it fits once per scope and cannot be the body
// of an unbraced if. Readiness is asked first: a server that cannot run counts as a skip, while a
// failed login to a running one is a test failure. It ends without a semicolon so that the caller
// supplies it.
#define LOGIN_OR_SKIP(c, kind)                                                                                         \
    std::string why_;                                                                                                  \
    if (!Vsftpd::get(kind).ready)                                                                                     \
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here (needs root and the vsftpd package)";                                 \
    ASSERT_TRUE(vsftpdLogin(c, kind, why_)) << why_

struct Mode {
    const char *name;
    bool passive;
    bool epsv;
};
const Mode kModes[] = {{"PASV", true, false}, {"EPSV", true, true}, {"PORT/EPRT", false, false}};

// Downloads one file in the three data modes from instance kind: 0 plain, 1 AUTH TLS, 2 implicit
// TLS, 3 IPv6. The comparison proves the content, and the server's log proves which commands were
// really sent. The caller must have checked that the instance is ready.
void retrEveryMode(int kind)
{
    Vsftpd &v = Vsftpd::get(kind);
    // The size lies above 65536, so the content does not fit one 64 KiB block, and both size and
    // bytes differ between instances: kind 3 gets 70003 bytes from seed 3.
    std::string content = patternFile(70000 + kind, kind);
    std::string name = "retr" + std::to_string(kind) + ".bin";
    v.put(name, content);
    for (const Mode &m : kModes) {
        SCOPED_TRACE(m.name);
        // A new client per mode means a new login and, under TLS, a new control session for the
        // data connection to resume; nothing carries over from the previous mode.
        Client c;
        Trusted t(c);
        c.tls.put_RequireSslCertVerify(true);
        pinTls12(c);
        std::string why;
        ASSERT_TRUE(vsftpdLogin(c, kind, why)) << why;
        c.ftp.m_passive = m.passive;
        c.ftp.put_UseEpsv(m.epsv);
        DataBuffer got;
        ASSERT_TRUE(c.ftp.downloadToDb(name.c_str(), c.tls, got, c.sp, c.log)) << c.text();
        // Compared inside EXPECT_TRUE so that a mismatch does not print 70000 binary bytes, as
        // EXPECT_EQ would.
        EXPECT_TRUE(str(got) == content);
        c.ftp.closeControlConnection(true, c.sp, c.log);
    }
    std::string log = v.logText();
    EXPECT_NE(std::string::npos, log.find("\"RETR " + name + "\"")) << log;
    // PORT can carry just an IPv4 address, so the IPv6 instance must show EPRT, where 2 is the
    // protocol number for IPv6. Both patterns stop before the port, which changes from run to run.
    EXPECT_NE(std::string::npos, log.find(kind == 3 ? "\"EPRT |2|::1|" : "\"PORT 127,0,0,1,")) << log;
    EXPECT_NE(std::string::npos, log.find("\"EPSV\"")) << log;
    if (kind == 1) {
        EXPECT_NE(std::string::npos, log.find("\"PROT P\"")) << log;
    }
}

TEST(FtpVsftpd, PlainRetrEveryMode)
{
    // Checked here because retrEveryMode uses the instance without asking whether it runs.
    if (!Vsftpd::get(0).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here (needs root and the vsftpd package)";
    retrEveryMode(0);
}

TEST(FtpVsftpd, AuthTlsRetrEveryModeTls12Resumed)
{
    if (!Vsftpd::get(1).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here (needs root and the vsftpd package)";
    retrEveryMode(1);
}

TEST(FtpVsftpd, ImplicitTlsRetrEveryMode)
{
    if (!Vsftpd::get(2).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here (needs root and the vsftpd package)";
    retrEveryMode(2);
}

TEST(FtpVsftpd, Ipv6RetrEveryMode)
{
    if (!Vsftpd::get(3).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here (needs root and the vsftpd package)";
    retrEveryMode(3);
}

TEST(FtpVsftpd, Tls13DataConnectionResumesTheControlSession)
{
    if (!Vsftpd::get(1).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here (needs root and the vsftpd package)";
    Vsftpd &v = Vsftpd::get(1);
    v.put("t13.txt", "tls 1.3 data\n");
    // pinTls12 is left out here, so the version is open to negotiation, unlike in retrEveryMode.
    Client c;
    Trusted t(c);
    c.tls.put_RequireSslCertVerify(true);
    std::string why;
    ASSERT_TRUE(vsftpdLogin(c, 1, why)) << why;
    // vsftpd requires the data connection to resume the control connection's session: the
    // ticket the server sent on the control connection is offered as a TLS 1.3 PSK. (A refused
    // data connection is left open by vsftpd: the receive would end on its idle timeout.)
    c.ftp.m_receiveTimeoutMs = 2000;
    DataBuffer got;
    ASSERT_TRUE(c.ftp.downloadToDb("t13.txt", c.tls, got, c.sp, c.log)) << c.text();
    EXPECT_EQ("tls 1.3 data\n", str(got));
}

TEST(FtpVsftpd, UntrustedCaFailsUnlessVerificationIsOff)
{
    if (!Vsftpd::get(2).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here (needs root and the vsftpd package)";
    {
        Client c;
        nettest::TestRootTrust other;  // a trust source without the test root
        TlsDefaultTrust empty;
        // With system trust off the result does not depend on which root certificates the machine
        // has installed.
        empty.setUseSystemTrust(false);
        c.ftp.m_trustSource = &empty;
        c.tls.put_RequireSslCertVerify(true);
        std::string why;
        EXPECT_FALSE(vsftpdLogin(c, 2, why));
    }
    {
        // The same empty trust source as above, now with verification off: the login has to
        // succeed although no root vouches for the server's certificate.
        Client c;
        TlsDefaultTrust empty;
        empty.setUseSystemTrust(false);
        c.ftp.m_trustSource = &empty;
        c.tls.put_RequireSslCertVerify(false);
        pinTls12(c);
        std::string why;
        EXPECT_TRUE(vsftpdLogin(c, 2, why)) << why;
    }
}

TEST(FtpVsftpd, RequiredClientCertificateMissingFails)
{
    if (!Vsftpd::get(4).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here";
    Client c;
    Trusted t(c);
    c.tls.put_RequireSslCertVerify(true);
    std::string why;
    EXPECT_FALSE(vsftpdLogin(c, 4, why));
    // A false login alone would not tell one cause from another, so the recorded reason is checked
    // too.
    EXPECT_EQ(201u, c.ftp.m_connectFailReason) << why;
    // Connecting with a client certificate (SetSslClientCertPfx) needs the client-certificate
    // support of the TLS settings, which is not in this build yet.
}

// Runs the commands over one session, so order matters: names are relative to the current
// directory, and getLastReply must be called before the next command replaces the reply.
TEST(FtpVsftpd, SimpleCommands)
{
    Client c;
    LOGIN_OR_SKIP(c, 0);
    Vsftpd &v = Vsftpd::get(0);
    v.put("sized.txt", std::string(4097, 'z'));
    mkdir((v.root + "/with space").c_str(), 0777);
    // The directory is made by the user running the test, so it is handed to the FTP user. The
    // quotes keep the space in its name from splitting the shell argument.
    std::string chown = std::string("chown ") + kFtpUser + " '" + v.root + "/with space'";
    ASSERT_EQ(0, system(chown.c_str()));
    StringBuffer val;
    EXPECT_TRUE(c.ftp.sizeCmd("sized.txt", false, val, c.sp, c.log)) << c.text();
    EXPECT_STREQ("4097", val.getString());
    int f[6] = {0};
    EXPECT_TRUE(c.ftp.getMdtm("sized.txt", f, c.sp, c.log));
    EXPECT_GE(f[0], 2020);
    // The array runs from year to second, here 2001-02-03 04:05:06. Reading it back below checks
    // both ends, f[0] for the year and f[5] for the second.
    int set[6] = {2001, 2, 3, 4, 5, 6};
    EXPECT_TRUE(c.ftp.setRemoteFileDateTime(set, "sized.txt", c.sp, c.log)) << c.text();
    StringBuffer last;
    c.ftp.getLastReply(last);
    EXPECT_STREQ("213 File modification time set.", last.getString());
    EXPECT_TRUE(c.ftp.getMdtm("sized.txt", f, c.sp, c.log));
    EXPECT_EQ(2001, f[0]);
    EXPECT_EQ(6, f[5]);
    EXPECT_TRUE(c.ftp.changeWorkingDirUtf8("with space", false, c.sp, c.log));
    EXPECT_TRUE(c.ftp.pwd(false, val, c.sp, c.log));
    EXPECT_EQ(v.root + "/with space", std::string(val.getString()));
    // Back to the starting directory: the commands below name newdir and sized.txt relative to it.
    EXPECT_TRUE(c.ftp.changeWorkingDirUtf8("..", false, c.sp, c.log));
    EXPECT_TRUE(c.ftp.createRemoteDirUtf8("newdir", c.sp, c.log));
    // The repeat must fail because the directory now exists; the server's own 550 text shows that
    // the refusal came from there and not from the client.
    EXPECT_FALSE(c.ftp.createRemoteDirUtf8("newdir", c.sp, c.log));
    c.ftp.getLastReply(last);
    EXPECT_STREQ("550 Create directory operation failed.", last.getString());
    EXPECT_TRUE(c.ftp.renameFileUtf8("sized.txt", "renamed.txt", c.sp, c.log));
    EXPECT_EQ(0, access((v.root + "/renamed.txt").c_str(), F_OK));
    EXPECT_TRUE(c.ftp.restart("10", c.sp, c.log));
    EXPECT_TRUE(c.ftp.restart("0", c.sp, c.log));
    c.ftp.m_allocateSize = 100;
    EXPECT_TRUE(c.ftp.allo(false, c.sp, c.log));
    EXPECT_TRUE(c.ftp.setTransferMode(false, true, false, c.sp, c.log));
    EXPECT_TRUE(c.ftp.setTransferMode(true, true, false, c.sp, c.log));
    EXPECT_TRUE(c.ftp.noop(c.sp, c.log));
    StringBuffer feat;
    EXPECT_TRUE(c.ftp.feat(false, feat, c.sp, c.log));
    // These flags are read after feat, which sets them from the server's feature list; this server
    // offers SIZE and MDTM but no MLSD.
    EXPECT_TRUE(c.ftp.m_hasSize);
    EXPECT_TRUE(c.ftp.m_hasMdtm);
    EXPECT_FALSE(c.ftp.m_hasMlsd);
    EXPECT_TRUE(c.ftp.syst(val, c.sp, c.log));
    EXPECT_NE(nullptr, val.findSubstr("UNIX"));
}

TEST(FtpVsftpd, InjectedDeleteIsNotSent)
{
    Client c;
    LOGIN_OR_SKIP(c, 0);
    Vsftpd &v = Vsftpd::get(0);
    v.put("b", "keep me");
    // Sent as it stands, this name would reach the server as two lines, "DELE a" and "DELE b". The
    // call must fail, and the noop after it shows that the control connection is still usable.
    EXPECT_FALSE(c.ftp.deleteFileUtf8("a\r\nDELE b", false, c.sp, c.log));
    EXPECT_TRUE(c.ftp.noop(c.sp, c.log));
    EXPECT_EQ(0, access((v.root + "/b").c_str(), F_OK));
    // The file's survival alone could also mean that the server refused the delete; the log shows
    // that the command did not arrive.
    EXPECT_EQ(std::string::npos, v.logText().find("\"DELE b\""));
}

TEST(FtpVsftpd, LeadingSlashDeleteDoesNotReachTheHomeFile)
{
    Client c;
    LOGIN_OR_SKIP(c, 0);
    Vsftpd &v = Vsftpd::get(0);
    v.put("x-slash", "stays");
    EXPECT_FALSE(c.ftp.deleteFileUtf8("/x-slash", false, c.sp, c.log));
    EXPECT_EQ(0, access((v.root + "/x-slash").c_str(), F_OK));
    // The closing and opening quotes make the match exact: a logged "DELE /x-slash" is allowed,
    // while the name stripped of its slash, which would hit the file in the home directory, is
    // not.
    EXPECT_EQ(std::string::npos, v.logText().find("\"DELE x-slash\""));
}

// Connects from 127.0.0.2 to the active-mode listener as soon as its port is known.
struct StrayConnector : public ProgressEvent {
    void pevProgressInfo(const char *name, const char *value) override
    {
        // Reacts to the first DataPort event alone. Once fd is set, later events are ignored, so
        // one socket is opened and the destructor has one to close.
        if (strcmp(name, "DataPort") != 0 || fd >= 0)
            return;
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7f000002);
        if (bind(fd, (sockaddr *)&a, sizeof a) != 0)
            return;
        sockaddr_in d{};
        d.sin_family = AF_INET;
        d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        d.sin_port = htons((unsigned short)atoi(value));
        // A blocking connect to a listening socket completes in the kernel's backlog before anyone
        // accepts it, so this callback can return without waiting for the engine.
        connected = connect(fd, (sockaddr *)&d, sizeof d) == 0;
    }
    ~StrayConnector() override
    {
        // Closed at destruction and not after the connect, so the stray connection stays open
        // during the transfer.
        if (fd >= 0)
            close(fd);
    }
    int fd = -1;
    bool connected = false;
};

TEST(FtpVsftpd, ActiveModeRefusesAStrayConnector)
{
    Client c;
    LOGIN_OR_SKIP(c, 0);
    Vsftpd &v = Vsftpd::get(0);
    std::string content = patternFile(100000, 7);
    v.put("stray.bin", content);
    c.ftp.m_passive = false;
    StrayConnector stray;
    ProgressMonitor pm(&stray, 0, 100, 0);
    // The download gets these parameters in place of c.sp, since they carry the monitor that
    // passes the events to stray.
    SocketParams sp(&pm);
    DataBuffer got;
    ASSERT_TRUE(c.ftp.downloadToDb("stray.bin", c.tls, got, sp, c.log)) << c.text();
    // Without this check the test would also pass if the stray connection had not come about.
    EXPECT_TRUE(stray.connected);
    EXPECT_TRUE(str(got) == content);
    EXPECT_NE(std::string::npos, c.text().find("Refused a data connection from an address other than the server's"));
}

TEST(FtpVsftpd, UploadThenDownload)
{
    Client c;
    LOGIN_OR_SKIP(c, 0);
    Vsftpd &v = Vsftpd::get(0);
    for (size_t n : {(size_t)0, (size_t)1, (size_t)4096, (size_t)65537}) {
        SCOPED_TRACE(n);
        std::string content = patternFile(n, (unsigned)n);
        DataBuffer up;
        up.append(content.data(), (unsigned)content.size());
        std::string name = "up" + std::to_string(n) + ".bin";
        ASSERT_TRUE(c.ftp.uploadFromDb(name.c_str(), false, c.tls, up, c.sp, c.log)) << c.text();
        // Reads the server's copy straight from disk, so an upload error cannot be hidden by a
        // matching error in the download that follows.
        EXPECT_TRUE(readFile(v.root + "/" + name) == content);
        DataBuffer got;
        ASSERT_TRUE(c.ftp.downloadToDb(name.c_str(), c.tls, got, c.sp, c.log)) << c.text();
        EXPECT_TRUE(str(got) == content);
    }
}

// Byte-exact round trips of the sizes around the buffer and chunk boundaries, on each
// instance, passive and active.
TEST(FtpVsftpd, ByteExactSizesEveryInstance)
{
    const size_t sizes[] = {0, 1, 4095, 4096, 4097, 65535, 65536, 65537, 10 * 1024 * 1024};
    // Stops before instance 4, which demands a client certificate.
    for (int kind = 0; kind < 4; ++kind) {
        if (!Vsftpd::get(kind).ready)
            VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here";
        for (bool passive : {true, false}) {
            SCOPED_TRACE(std::to_string(kind) + (passive ? " passive" : " active"));
            Client c;
            Trusted t(c);
            c.tls.put_RequireSslCertVerify(true);
            pinTls12(c);
            std::string why;
            ASSERT_TRUE(vsftpdLogin(c, kind, why)) << why;
            c.ftp.m_passive = passive;
            // PASV replies carry an IPv4 address, so the IPv6 instance uses EPSV, whose reply
            // gives a port alone.
            c.ftp.put_UseEpsv(kind == 3);
            for (size_t n : sizes) {
                // The 10 MiB size runs in passive mode alone; active mode covers the eight sizes
                // up to 65537.
                if (n > 65537 && !passive)
                    continue;
                SCOPED_TRACE(n);
                std::string content = patternFile(n, (unsigned)(n + kind));
                DataBuffer up;
                up.append(content.data(), (unsigned)content.size());
                std::string name = "sz" + std::to_string(kind) + "_" + std::to_string(n) + ".bin";
                ASSERT_TRUE(c.ftp.uploadFromDb(name.c_str(), false, c.tls, up, c.sp, c.log)) << c.text();
                EXPECT_TRUE(readFile(Vsftpd::get(kind).root + "/" + name) == content);
                DataBuffer got;
                ASSERT_TRUE(c.ftp.downloadToDb(name.c_str(), c.tls, got, c.sp, c.log)) << c.text();
                EXPECT_TRUE(str(got) == content);
            }
        }
    }
}

// Uploads from a local file send each block read whole: with every send chunk size (the
// smallest clamped up, the largest a few MiB) the file arrives byte for byte, the sent count
// is the file's size, and an append after it adds exactly the second file.
TEST(FtpVsftpd, FileUploadEverySendChunkSize)
{
    Client c;
    LOGIN_OR_SKIP(c, 0);
    Vsftpd &v = Vsftpd::get(0);
    std::string dir = makeTempDir("vmftpchunk");
    // An empty name would put the source files in the filesystem root, so the test stops here.
    ASSERT_FALSE(dir.empty());
    // 5246977 bytes, so that the last block is a partial one: blocks of 65536 give 80 full ones
    // and 4097 bytes over, blocks of 3000000 give one full and 2246977 over.
    const size_t n = 5 * 1024 * 1024 + 4097;
    std::string content = patternFile(n, 77), tail = patternFile(70001, 78);
    writeFile(dir + "/src.bin", content);
    writeFile(dir + "/tail.bin", tail);
    for (unsigned chunk : {300u, 4000u, 16800u, 65536u, 1000001u, 3000000u}) {
        SCOPED_TRACE(chunk);
        c.ftp.m_sendBufferSize = chunk;
        std::string name = "chunk" + std::to_string(chunk) + ".bin";
        ASSERT_TRUE(c.ftp.uploadFromLocalFile(name.c_str(), (dir + "/src.bin").c_str(), c.tls, c.sp, c.log))
            << c.text();
        // Read before the append below, which is a transfer of its own.
        EXPECT_EQ((long long)n, c.ftp.m_asyncBytesSent64.load());
        EXPECT_TRUE(readFile(v.root + "/" + name) == content);
        ASSERT_TRUE(c.ftp.appendFromLocalFile(name.c_str(), (dir + "/tail.bin").c_str(), c.tls, c.sp, c.log))
            << c.text();
        EXPECT_TRUE(readFile(v.root + "/" + name) == content + tail);
    }
    c.ftp.m_sendBufferSize = 65536;
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(0, system(rm.c_str()));
}

TEST(FtpVsftpd, Tls13UploadResumesTheControlSession)
{
    if (!Vsftpd::get(1).ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here";
    Client c;
    Trusted t(c);
    std::string why;
    ASSERT_TRUE(vsftpdLogin(c, 1, why)) << why;
    c.ftp.m_receiveTimeoutMs = 2000;
    c.ftp.m_idleTimeoutMs = 3000;
    DataBuffer d;
    d.append("payload", 7);
    // The data connection resumes the control connection's TLS 1.3 session, as vsftpd requires.
    ASSERT_TRUE(c.ftp.uploadFromDb("t13up.txt", false, c.tls, d, c.sp, c.log)) << c.text();
    EXPECT_FALSE(c.ftp.m_uploadRefused);
    EXPECT_EQ("payload", readFile(Vsftpd::get(1).root + "/t13up.txt"));
}

TEST(FtpVsftpd, MissingFileIsAFailureWithTheReply)
{
    Client c;
    LOGIN_OR_SKIP(c, 0);
    DataBuffer got;
    EXPECT_FALSE(c.ftp.downloadToDb("no-such-file", c.tls, got, c.sp, c.log));
    StringBuffer last;
    c.ftp.getLastReply(last);
    EXPECT_STREQ("550 Failed to open file.", last.getString());
    // The refused download must leave the session usable: the next command still gets its own
    // reply.
    EXPECT_TRUE(c.ftp.noop(c.sp, c.log));
}

// A resumed file download appends the rest to the local part; the local file then carries the
// server's time (MDTM), and a refused RETR leaves a local file as it was.
TEST(FtpVsftpd, FileDownloadResumesAndKeepsTheServerTime)
{
    Client c;
    LOGIN_OR_SKIP(c, 0);
    Vsftpd &v = Vsftpd::get(0);
    const std::string content = patternFile(100000, 7);
    const std::string remote = v.root + "/resume.bin";
    {
        std::ofstream f(remote, std::ios::binary);
        f << content;
    }
    // Sets access and modification time to 2017-07-14 02:40:00 UTC. It has to follow the block
    // above, whose end closes the stream; a later write would move the time again.
    struct timeval tv[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(0, utimes(remote.c_str(), tv));
    const std::string local = makeTempDir("vmftpvsresume") + "/resume.bin";
    {
        std::ofstream f(local, std::ios::binary);
        // The local part holds the first 40000 of 100000 bytes, which leaves the 60000 expected in
        // bytesReceived below. A full download would give the same file but a different count.
        f << content.substr(0, 40000);
    }
    c.ftp.m_hasMdtm = true;  // vsftpd answers MDTM in UTC
    c.ftp.m_restartNext = true;
    _vmFtp2::FileDownload opts;
    ASSERT_TRUE(c.ftp.downloadToFile2("resume.bin", local.c_str(), c.tls, opts, c.sp, c.log)) << c.text();
    EXPECT_EQ(60000, opts.bytesReceived);
    EXPECT_TRUE(readFile(local) == content);
    struct stat st;
    ASSERT_EQ(0, stat(local.c_str(), &st));
    EXPECT_EQ(1500000000, (long long)st.st_mtime);

    _vmFtp2::FileDownload opts2;
    // Even with deletion on failure asked for, the existing local file must survive, because the
    // server refuses the RETR with 550 before any data arrives.
    opts2.deleteOnFailure = true;
    EXPECT_FALSE(c.ftp.downloadToFile2("no-such-file", local.c_str(), c.tls, opts2, c.sp, c.log));
    EXPECT_EQ(550, c.ftp.m_lastDownloadStatusCode);
    EXPECT_TRUE(readFile(local) == content);
}

} // namespace
