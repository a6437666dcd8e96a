// Real records: the test relays an openssl s_client <-> openssl s_server session on loopback
// (one per suite that OpenSSL still speaks, SECLEVEL=0 for TLS 1.0 and 1.1, Encrypt-then-MAC
// off since this engine never offers it) and keeps the bytes of both directions. With the
// secrets of the client's -keylogfile, the key block of the session (TLS 1.0 to 1.2) or the
// traffic keys (TLS 1.3, HKDF-Expand-Label) are derived, and our record layer must decrypt
// every protected record of both directions and protect its plaintext again byte for byte (the
// random first CBC block and the explicit GCM nonce taken from the original).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/LoopbackPort.h"
#include "common/PeerAbilities.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "crypto/Hmac.h"
#include "foundation/LogBase.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsPrf.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using tlstest::fromHex;
using tlstest::toHex;

namespace {

typedef std::vector<unsigned char> Bytes;

// Binding with port 0, left by the zeroed address, lets the kernel choose a free port, which is
// handed back through port. The caller owns the returned descriptor; -1 means that one of the
// three calls failed and port is unchanged.
int listenLoopback(int &port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(a);
    // getsockname must follow bind, because the kernel fills in the chosen port only then. The
    // short circuit stops at the first call that fails.
    if (bind(fd, (sockaddr *)&a, sizeof(a)) != 0 || listen(fd, 1) != 0 || getsockname(fd, (sockaddr *)&a, &n) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

int freePort()
{
    return vmtest::freeLoopbackPort();
}

// Accepts one client, connects to the server (retrying while it starts), and copies both
// directions until both have ended, keeping what went each way.
void relay(int lfd, int serverPort, Bytes &c2s, Bytes &s2c, const std::atomic<bool> &clientDone)
{
    // A client that gave up before connecting ends the wait.
    pollfd lp{lfd, POLLIN, 0};
    int ready = 0;
    // Waits in slices of 100 ms, at most about 20 s in all, so that clientDone is looked at
    // between two polls. A poll error (-1) ends the loop as well.
    for (int i = 0; i < 200 && ready == 0 && !clientDone; ++i)
        ready = poll(&lp, 1, 100);
    if (ready != 1)
        return;
    int cfd = accept(lfd, nullptr, nullptr);
    int sfd = -1;
    // A port nobody listens on yet refuses at once, so 500 tries with 10 ms between them give
    // s_server about 5 s to start. Each try takes a new socket, since the state of a socket after
    // a failed connect is unspecified.
    for (int i = 0; i < 500 && sfd < 0; ++i) {
        sfd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((unsigned short)serverPort);
        if (connect(sfd, (sockaddr *)&a, sizeof(a)) != 0) {
            close(sfd);
            sfd = -1;
            usleep(10000);
        }
    }
    // Closing the client's side makes s_client end its handshake instead of waiting for an answer
    // that no server will give.
    if (sfd < 0) {
        close(cfd);
        return;
    }
    bool cOpen = true, sOpen = true;
    unsigned char buf[65536];
    while (cOpen || sOpen) {
        // poll ignores a negative descriptor and reports no events for it. Without this, a
        // direction that has ended would be reported as readable again and again and the loop
        // would spin.
        pollfd p[2] = {{cOpen ? cfd : -1, POLLIN, 0}, {sOpen ? sfd : -1, POLLIN, 0}};
        // Twenty seconds without a byte from either side, or a poll error, end the relay even if a
        // direction is still open.
        if (poll(p, 2, 20000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error events go through recv too: it first delivers what is still
            // buffered, then returns 0 or -1, and that closes the direction below.
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int from = i == 0 ? cfd : sfd, to = i == 0 ? sfd : cfd;
            ssize_t n = recv(from, buf, sizeof(buf), 0);
            if (n <= 0) {
                // Passes the end of one direction on as a half close. The other direction stays
                // open, so a close_notify or the rest of a page still gets across and into the
                // capture.
                shutdown(to, SHUT_WR);
                (i == 0 ? cOpen : sOpen) = false;
                continue;
            }
            Bytes &sink = i == 0 ? c2s : s2c;
            // The bytes are kept in arrival order before they are forwarded. TCP chunks need not
            // match TLS records, so splitRecords cuts the whole stream afterwards.
            sink.insert(sink.end(), buf, buf + n);
            for (ssize_t done = 0; done < n;) {
                // send may take less than it was given, hence the loop. MSG_NOSIGNAL turns a write
                // to a closed peer into an error return, where SIGPIPE would kill the whole test
                // process.
                ssize_t k = send(to, buf + done, (size_t)(n - done), MSG_NOSIGNAL);
                if (k <= 0)
                    break;
                done += k;
            }
        }
    }
    close(cfd);
    close(sfd);
}

// One TLS record as seen on the wire. The fragment, without the 5-byte header, is what gets
// decrypted; the whole record is what the protected copy is compared with.
struct Record {
    int type;
    // Low byte of the version in the record header. TLS 1.3 records carry 3 here like those of TLS
    // 1.2, so it can't tell the two apart.
    int minor;
    Bytes fragment;
    Bytes whole;
};

// Cuts a captured stream into records and drops an incomplete one at the end, which a connection
// closed midway can leave.
std::vector<Record> splitRecords(const Bytes &b)
{
    std::vector<Record> out;
    size_t pos = 0;
    // pos moves on only after the full record is known to be present, so it can't pass b.size()
    // and the unsigned subtraction can't wrap.
    while (b.size() - pos >= 5) {
        // The length is big-endian in header bytes 3 and 4: 17 03 03 00 14 announces 20 bytes, so
        // the next record starts 25 bytes further on.
        const size_t len = ((size_t)b[pos + 3] << 8) | b[pos + 4];
        if (b.size() - pos - 5 < len)
            break;
        Record r;
        r.type = b[pos];
        r.minor = b[pos + 2];
        r.fragment.assign(b.begin() + (long)pos + 5, b.begin() + (long)(pos + 5 + len));
        r.whole.assign(b.begin() + (long)pos, b.begin() + (long)(pos + 5 + len));
        out.push_back(r);
        pos += 5 + len;
    }
    return out;
}

// The hex value of a keylog line "LABEL <client random> <secret>".
std::string keylogSecret(const std::string &keylog, const std::string &label)
{
    std::istringstream in(keylog);
    std::string line;
    // The first line with the label wins and its client random is not compared. That works because
    // each session writes a key file of its own; a missing label gives an empty string.
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string l, cr, secret;
        // Lines with fewer than three fields fail the extraction and are passed over.
        if (f >> l >> cr >> secret && l == label)
            return secret;
    }
    return "";
}

// HKDF-Expand-Label (RFC 8446 7.1) for outputs no longer than one hash.
Bytes expandLabel(int hashId, const Bytes &secret, const std::string &label, unsigned int len)
{
    // Builds the HkdfLabel structure as the HMAC input. For "key" with 16 bytes it is 00 10, then
    // 09, then "tls13 key", then 00 and 01.
    Bytes info;
    info.push_back((unsigned char)(len >> 8));
    info.push_back((unsigned char)len);
    const std::string full = "tls13 " + label;
    info.push_back((unsigned char)full.size());
    info.insert(info.end(), full.begin(), full.end());
    // Length of the context, which is empty for keys and IVs.
    info.push_back(0);
    // Block counter of HKDF-Expand. The first block has no previous block in front of it, so a
    // single HMAC over info gives the output, as long as len does not exceed the hash size.
    info.push_back(1);
    unsigned char out[64];
    Hmac::doHMAC(info.data(), (int)info.size(), secret.data(), (int)secret.size(), hashId, out);
    return Bytes(out, out + len);
}

// True when the handshake messages of a plaintext include a Finished (type 20).
bool holdsFinished(const DataBuffer &pl)
{
    const unsigned char *p = pl.getData2();
    size_t pos = 0;
    while (pl.getSize() - pos >= 4) {
        if (p[pos] == 20)
            return true;
        pos += 4 + (((size_t)p[pos + 1] << 16) | ((size_t)p[pos + 2] << 8) | p[pos + 3]);
    }
    return false;
}

// The keys of one sending side, held twice: reader opens its records and writer builds them again.
// Each object counts its own sequence number, and both move by one per record, so every record
// must go through both, in order.
struct Direction {
    TlsSecurityParams reader, writer;
};

// One row of the suite table. The name also becomes the name of the key file, so it must be unique
// among sessions that run at the same time.
struct SessionCase {
    const char *name;
    const char *clientArgs;
    // Chooses the EC certificate instead of the RSA one. Up to TLS 1.2 it has to match the
    // authentication in the suite, or the handshake finds no shared cipher.
    bool ecdsa;
    // Expected in the ServerHello. A high byte of 0x13 also sends the row to the TLS 1.3 check.
    unsigned int suiteId;
};

// Holds the temporary directory with certificates and key files. An empty s_dir is the sign that
// openssl could not be run or the setup failed, and the test then skips.
class OpensslRecords : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string out;
        if (testcommon::runTool("openssl version", nullptr, out, 20) != 0)
            return;
        char tmpl[] = "/tmp/vmtlsrecXXXXXX";
        // mkdtemp replaces the X characters in tmpl itself, so it must be a writable array and is
        // copied to s_dir only afterwards.
        if (!mkdtemp(tmpl))
            return;
        s_dir = tmpl;
        const std::string d = s_dir + "/";
        // -nodes leaves the keys unencrypted, since no one could answer a passphrase prompt when
        // s_server loads them.
        if (testcommon::runTool("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " + d +
                                    "rsa.key -out " + d + "rsa.pem",
                                nullptr, out, 60) != 0 ||
            testcommon::runTool("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                                "-subj /CN=localhost -keyout " +
                                    d + "ec.key -out " + d + "ec.pem",
                                nullptr, out, 60) != 0)
            s_dir.clear();
    }
    static void TearDownTestSuite()
    {
        // An empty name means that there is no directory to remove.
        if (!s_dir.empty()) {
            std::string out;
            testcommon::runTool("rm -rf " + s_dir, nullptr, out, 20);
        }
    }

    // Runs one session through the relay; false when OpenSSL would not speak it.
    bool capture(const SessionCase &c, Bytes &c2s, Bytes &s2c, std::string &keylog)
    {
        const std::string d = s_dir + "/";
        const int sport = freePort();
        int rport = 0;
        int lfd = listenLoopback(rport);
        if (lfd < 0 || sport == 0)
            return false;
        const std::string cert = c.ecdsa ? "ec" : "rsa";
        // exec replaces the shell with openssl, so that the pid from fork is the server's and the
        // SIGTERM below reaches it. -www answers the request with a status page, whose first line
        // is the sign of success, and -naccept 1 ends the server after one connection.
        const std::string server = "exec openssl s_server -quiet -accept 127.0.0.1:" + std::to_string(sport) +
                                   " -naccept 1 -www -cipher ALL@SECLEVEL=0 -cert " + d + cert + ".pem -key " + d +
                                   cert + ".key > /dev/null 2>&1";
        // Other capture threads may be running. The command string is therefore built before the
        // fork, and the child makes just close, execl and _exit calls, which are allowed after a
        // fork in a threaded process.
        pid_t pid = fork();
        if (pid == 0) {
            // Nothing of the test's other pipes and sockets may live on in the server.
            for (int fd = 3; fd < 1024; ++fd)
                close(fd);
            execl("/bin/sh", "sh", "-c", server.c_str(), (char *)nullptr);
            // Reached when execl fails. _exit leaves without flushing the stdio buffers or running
            // the exit handlers copied from the test process.
            _exit(127);
        }
        std::atomic<bool> clientDone(false);
        // std::thread copies its arguments, so references need std::ref. The captured bytes and
        // clientDone belong to the relay thread's reach until the join below.
        std::thread t(relay, lfd, sport, std::ref(c2s), std::ref(s2c), std::cref(clientDone));
        const std::string keyfile = d + c.name + ".keys";
        // s_client appends to an existing key log. On a second run the secrets of the first would
        // come first, and keylogSecret takes the first match.
        unlink(keyfile.c_str());
        const std::string input = "GET / HTTP/1.0\r\n\r\n";
        std::string out;
        // The client connects to the relay's port, not the server's, so that both directions pass
        // through the capture. -ign_eof keeps it reading after its short input has ended, until
        // the server closes.
        testcommon::runTool("openssl s_client -quiet -ign_eof -no_etm -connect 127.0.0.1:" + std::to_string(rport) +
                                " -keylogfile " + keyfile + " " + c.clientArgs,
                            &input, out, 30);
        clientDone = true;
        // The client has seen everything the server sent; a server left over by a failed
        // handshake goes now, so that the relay ends too.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        // After the join the relay no longer writes c2s and s2c, and lfd, which it polls, can be
        // closed.
        t.join();
        close(lfd);
        std::ifstream k(keyfile);
        std::stringstream ks;
        ks << k.rdbuf();
        keylog = ks.str();
        // Secrets alone would also be logged by a session that broke off later. The status line in
        // the output shows that application data came back through the relay.
        return !keylog.empty() && out.find("HTTP/1.0 200 ok") != std::string::npos;
    }

    static std::string s_dir;
};

std::string OpensslRecords::s_dir;

// Decrypts, compares the re-protected record, and returns the plaintext.
void openAndReprotect(Direction &dir, const Record &r, bool tls13, DataBuffer &plain, int &innerType)
{
    // An ASSERT leaves just this helper, not its caller, so the type gets a defined value before
    // the first one can fail.
    innerType = -1;
    LogBase log;
    TlsRawRecord raw;
    raw.m_contentType = r.type;
    raw.m_majorVersion = 3;
    raw.m_minorVersion = r.minor;
    // openRecord replaces the payload with the plaintext, so it works on a copy and r keeps the
    // bytes for the comparison.
    raw.m_payload.append(r.fragment.data(), (unsigned)r.fragment.size());
    int alert = 0;
    ASSERT_TRUE(dir.reader.openRecord(raw, tls13, alert, log)) << "type " << r.type;
    const TlsCipherSuite &s = dir.reader.suite();
    unsigned int skip = 0;
    // From TLS 1.1 on (minor 2), a CBC plaintext still begins with the random first block, 16
    // bytes for AES. The writer must use the same block to reach the same ciphertext, and the
    // block is no part of the data. TLS 1.0 has no such block, so skip stays 0.
    if (s.m_mode == TlsCodes::kModeCbc && r.minor >= 2) {
        skip = (unsigned int)s.m_recordIvLen;
        dir.writer.setNextExplicitIv(raw.m_payload.getData2(), skip);
    } else if (s.m_mode == TlsCodes::kModeGcm && !tls13) {
        // In TLS 1.2 the 8-byte explicit nonce stands in clear at the start of the GCM fragment.
        // ChaCha20-Poly1305 and TLS 1.3 derive the nonce from the IV and the sequence number, so
        // there is nothing to hand over.
        dir.writer.setNextExplicitIv(r.fragment.data(), 8);
    }
    plain.clear();
    plain.append(raw.m_payload.getData2() + skip, raw.m_payload.getSize() - skip);
    // For TLS 1.3 openRecord has replaced the outer type 23 by the one found inside the plaintext.
    // The writer needs that inner type to build the same record.
    innerType = raw.m_contentType;
    DataBuffer again;
    // The header of a TLS 1.3 record says 3, so the minor version 4 is given explicitly to select
    // the TLS 1.3 format.
    ASSERT_TRUE(dir.writer.protectRecord(plain.getData2(), plain.getSize(), raw.m_contentType, 3,
                                         tls13 ? 4 : r.minor, again, log));
    EXPECT_EQ(toHex(r.whole.data(), r.whole.size()), toHex(again));
}

// Passes an empty MAC key for TLS 1.3, where the AEAD tag does that work. Each call sets one
// direction: enc false for opening, true for protecting.
void install(TlsSecurityParams &p, const TlsCipherSuite &s, const Bytes &mac, const Bytes &key, const Bytes &iv,
             bool enc)
{
    LogBase log;
    ASSERT_TRUE(p.installKeys(s, mac.data(), (unsigned)mac.size(), key.data(), (unsigned)key.size(), iv.data(),
                              (unsigned)iv.size(), enc, log));
}

// TLS 1.0 to 1.2: both directions after their ChangeCipherSpec.
void checkLegacySession(const Bytes &c2s, const Bytes &s2c, const std::string &keylog, unsigned int suiteId,
                        std::string &clientText, std::string &serverText, int &protectedRecords)
{
    std::vector<Record> cr = splitRecords(c2s), sr = splitRecords(s2c);
    ASSERT_FALSE(cr.empty());
    ASSERT_FALSE(sr.empty());
    // A hello starts with a 4-byte handshake header and 2 version bytes, followed by 32 random
    // bytes: 4 + 2 + 32 = 38.
    ASSERT_GE(cr[0].fragment.size(), 38u);
    ASSERT_GE(sr[0].fragment.size(), 38u);
    const Bytes clientRandom(cr[0].fragment.begin() + 6, cr[0].fragment.begin() + 38);
    const Bytes serverRandom(sr[0].fragment.begin() + 6, sr[0].fragment.begin() + 38);
    // Low byte of the version the server chose, 1 for TLS 1.0 up to 3 for TLS 1.2. It selects the
    // PRF below.
    const int minor = sr[0].fragment[5];
    // The session id has a variable length and moves the suite behind it: with 32 bytes the suite
    // is at offsets 71 and 72, with none at 39 and 40.
    const unsigned sidLen = sr[0].fragment[38];
    const unsigned id = ((unsigned)sr[0].fragment[39 + sidLen] << 8) | sr[0].fragment[40 + sidLen];
    ASSERT_EQ(suiteId, id);
    const TlsCipherSuite *s = TlsCipherSuites::findById(id);
    ASSERT_NE(nullptr, s);
    // CLIENT_RANDOM lines carry the 48-byte master secret itself, so the key exchange needn't be
    // repeated, whichever one the suite uses.
    DataBuffer master = fromHex(keylogSecret(keylog, "CLIENT_RANDOM"));
    ASSERT_EQ(48u, master.getSize());

    unsigned char seed[64];
    // Key expansion puts the server random first, the reverse of the order used for the master
    // secret. Swapped halves would give wrong keys throughout.
    memcpy(seed, serverRandom.data(), 32);
    memcpy(seed + 32, clientRandom.data(), 32);
    unsigned char block[256];
    // AES-128-GCM needs 2 * (0 + 16 + 4) = 40 bytes. The largest case, a 48-byte MAC key with a
    // 32-byte key and a 16-byte IV, would need 192 of the 256.
    const unsigned int need = 2 * (s->m_macKeyLen + s->m_keyLen + s->m_fixedIvLen);
    ASSERT_TRUE(TlsPrf::prfForVersion(minor, s->m_prfHash, master.getData2(), 48, "key expansion", seed, 64, block,
                                      need));
    const unsigned char *p = block;
    // Cuts the next n bytes off the block and moves p on, so the order of the calls decides which
    // key each piece becomes.
    auto take = [&p](int n) {
        Bytes b(p, p + n);
        p += n;
        return b;
    };
    // The standard fixes the order: client before server, and both MAC keys, then both cipher
    // keys, then both IVs. Declarators in one statement are evaluated from left to right, which
    // keeps it.
    const Bytes cmac = take(s->m_macKeyLen), smac = take(s->m_macKeyLen);
    const Bytes ckey = take(s->m_keyLen), skey = take(s->m_keyLen);
    const Bytes civ = take(s->m_fixedIvLen), siv = take(s->m_fixedIvLen);

    // Reader and writer of one side get the same keys, because the writer plays the original
    // sender and not the other peer.
    Direction cdir, sdir;
    install(cdir.reader, *s, cmac, ckey, civ, false);
    install(cdir.writer, *s, cmac, ckey, civ, true);
    install(sdir.reader, *s, smac, skey, siv, false);
    install(sdir.writer, *s, smac, skey, siv, true);
    for (int side = 0; side < 2; ++side) {
        const std::vector<Record> &recs = side == 0 ? cr : sr;
        Direction &dir = side == 0 ? cdir : sdir;
        std::string &text = side == 0 ? clientText : serverText;
        bool afterCcs = false;
        for (const Record &r : recs) {
            if (!afterCcs) {
                // The ChangeCipherSpec itself travels unprotected. The record after it is the
                // first under the new keys and has sequence number 0, which freshly installed
                // parameters start with.
                afterCcs = r.type == TlsRecordCodes::kChangeCipherSpec;
                continue;
            }
            DataBuffer plain;
            int type = 0;
            openAndReprotect(dir, r, false, plain, type);
            // Counts Finished and alerts as well as application data.
            ++protectedRecords;
            if (r.type == TlsRecordCodes::kApplicationData)
                text.append((const char *)plain.getData2(), plain.getSize());
        }
        // Without this, a stream that never switched to protected records would pass with nothing
        // checked.
        EXPECT_TRUE(afterCcs);
    }
}

// TLS 1.3: handshake keys up to each side's Finished, then the application keys.
void checkTls13Session(const Bytes &c2s, const Bytes &s2c, const std::string &keylog, unsigned int suiteId,
                       std::string &clientText, std::string &serverText, int &protectedRecords)
{
    std::vector<Record> cr = splitRecords(c2s), sr = splitRecords(s2c);
    ASSERT_FALSE(sr.empty());
    const unsigned sidLen = sr[0].fragment[38];
    const unsigned id = ((unsigned)sr[0].fragment[39 + sidLen] << 8) | sr[0].fragment[40 + sidLen];
    ASSERT_EQ(suiteId, id);
    const TlsCipherSuite *s = TlsCipherSuites::findById(id);
    ASSERT_NE(nullptr, s);
    // The hash of the suite is also the one of the key schedule and sets the length of the
    // secrets.
    const int hashId = s->m_prfHash;
    const char *labels[2][2] = {{"CLIENT_HANDSHAKE_TRAFFIC_SECRET", "CLIENT_TRAFFIC_SECRET_0"},
                                {"SERVER_HANDSHAKE_TRAFFIC_SECRET", "SERVER_TRAFFIC_SECRET_0"}};
    for (int side = 0; side < 2; ++side) {
        const std::vector<Record> &recs = side == 0 ? cr : sr;
        std::string &text = side == 0 ? clientText : serverText;
        // One set of parameters per key phase. The sequence number must start at 0 again when the
        // application keys take over, and the second object provides that.
        Direction dirs[2];
        for (int phase = 0; phase < 2; ++phase) {
            DataBuffer sec = fromHex(keylogSecret(keylog, labels[side][phase]));
            ASSERT_GT(sec.getSize(), 0u) << labels[side][phase];
            const Bytes secret(sec.getData2(), sec.getData2() + sec.getSize());
            const Bytes key = expandLabel(hashId, secret, "key", (unsigned)s->m_keyLen);
            // TLS 1.3 takes a 12-byte IV for each of its suites here and combines it with the
            // sequence number into the nonce.
            const Bytes iv = expandLabel(hashId, secret, "iv", 12);
            install(dirs[phase].reader, *s, Bytes(), key, iv, false);
            install(dirs[phase].writer, *s, Bytes(), key, iv, true);
        }
        int phase = 0;
        for (const Record &r : recs) {
            if (r.type != TlsRecordCodes::kApplicationData)
                continue; // the hellos and the compatibility ChangeCipherSpec
            DataBuffer plain;
            int type = 0;
            openAndReprotect(dirs[phase], r, true, plain, type);
            ++protectedRecords;
            // The record with the Finished is still under the handshake keys, so the phase changes
            // after it has been opened. Handshake messages that follow, such as session tickets,
            // are under the application keys: they are checked too but add nothing to the text.
            if (phase == 0 && type == TlsRecordCodes::kHandshake && holdsFinished(plain))
                phase = 1;
            else if (phase == 1 && type == TlsRecordCodes::kApplicationData)
                text.append((const char *)plain.getData2(), plain.getSize());
        }
        // A side whose Finished was not seen stays in phase 0 and never tried its application
        // keys.
        EXPECT_EQ(1, phase);
    }
}

TEST_F(OpensslRecords, EverySuiteDecryptsAndReencryptsByteForByte)
{
    if (s_dir.empty())
        VM_SKIP(package) << "openssl is not available";
    const SessionCase cases[] = {
        {"tls12_ecdhe_rsa_aes128gcm", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", false, 0xC02F},
        {"tls12_rsa_aes256gcm", "-tls1_2 -cipher AES256-GCM-SHA384", false, 0x009D},
        {"tls12_dhe_rsa_aes128gcm", "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", false, 0x009E},
        {"tls12_ecdhe_rsa_chacha", "-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", false, 0xCCA8},
        {"tls12_dhe_rsa_chacha", "-tls1_2 -cipher DHE-RSA-CHACHA20-POLY1305", false, 0xCCAA},
        {"tls12_ecdhe_ecdsa_aes128gcm", "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", true, 0xC02B},
        {"tls12_ecdhe_ecdsa_aes256gcm", "-tls1_2 -cipher ECDHE-ECDSA-AES256-GCM-SHA384", true, 0xC02C},
        {"tls12_ecdhe_ecdsa_chacha", "-tls1_2 -cipher ECDHE-ECDSA-CHACHA20-POLY1305", true, 0xCCA9},
        {"tls12_rsa_aes128sha256", "-tls1_2 -cipher AES128-SHA256", false, 0x003C},
        {"tls12_rsa_aes256sha256", "-tls1_2 -cipher AES256-SHA256", false, 0x003D},
        {"tls12_ecdhe_rsa_aes256sha384", "-tls1_2 -cipher ECDHE-RSA-AES256-SHA384", false, 0xC028},
        {"tls12_ecdhe_ecdsa_aes256sha384", "-tls1_2 -cipher ECDHE-ECDSA-AES256-SHA384", true, 0xC024},
        {"tls12_rsa_aes128sha", "-tls1_2 -cipher AES128-SHA", false, 0x002F},
        {"tls12_ecdhe_ecdsa_aes128sha", "-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA", true, 0xC009},
        {"tls12_ecdhe_rsa_3des", "-tls1_2 -cipher ECDHE-RSA-DES-CBC3-SHA@SECLEVEL=0", false, 0xC012},
        {"tls11_ecdhe_rsa_aes128sha", "-tls1_1 -cipher ECDHE-RSA-AES128-SHA@SECLEVEL=0", false, 0xC013},
        {"tls11_rsa_aes256sha", "-tls1_1 -cipher AES256-SHA@SECLEVEL=0", false, 0x0035},
        {"tls10_rsa_aes256sha", "-tls1 -cipher AES256-SHA@SECLEVEL=0", false, 0x0035},
        {"tls10_dhe_rsa_aes128sha", "-tls1 -cipher DHE-RSA-AES128-SHA@SECLEVEL=0", false, 0x0033},
        {"tls10_rsa_3des", "-tls1 -cipher DES-CBC3-SHA@SECLEVEL=0", false, 0x000A},
        {"tls13_aes128gcm", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256", false, 0x1301},
        {"tls13_aes256gcm", "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384", false, 0x1302},
        {"tls13_chacha", "-tls1_3 -ciphersuites TLS_CHACHA20_POLY1305_SHA256", true, 0x1303},
    };
    // The sessions run side by side, a few at a time; the checks follow in order.
    const size_t n = sizeof(cases) / sizeof(cases[0]);
    // Sized before the threads start: each session writes just its own elements, and no vector
    // grows meanwhile, so no lock is needed.
    std::vector<Bytes> c2s(n), s2c(n);
    std::vector<std::string> keylogs(n);
    // char and not bool, because vector<bool> packs neighbours into one byte and concurrent writes
    // to different rows would then race.
    std::vector<char> ran(n, 0);
    // Sessions whose suite the installed openssl lacks altogether are left out (and, but for
    // the 3DES rows, which the count below does not expect anyway, not counted on).
    std::vector<char> lacking(n, 0);
    int lackingCount = 0;
    for (size_t i = 0; i < n; ++i)
        if (testcommon::leftOutForOpenssl(cases[i].clientArgs, cases[i].name)) {
            lacking[i] = 1;
            // The table has 23 rows, two of them 3DES, which leaves the 21 that the final count
            // starts from.
            if (!strstr(cases[i].name, "3des"))
                ++lackingCount;
        }
    // Batches of 6, 6, 6 and 5 sessions. Each batch is joined completely before the next one
    // starts, which limits the load.
    for (size_t first = 0; first < n; first += 6) {
        std::vector<std::thread> runs;
        for (size_t i = first; i < n && i < first + 6; ++i)
            if (!lacking[i])
                runs.emplace_back([&, i] { ran[i] = capture(cases[i], c2s[i], s2c[i], keylogs[i]); });
        for (std::thread &t : runs)
            t.join();
    }
    // A session lost to a busy machine (a slow server start, a port taken meanwhile) gets one
    // more run on its own; one that OpenSSL does not speak fails again at once.
    for (size_t i = 0; i < n; ++i)
        if (!ran[i] && !lacking[i]) {
            // The relay appends to these, so bytes left from the first run would stand in front of
            // the new hellos and spoil the parsing.
            c2s[i].clear();
            s2c[i].clear();
            ran[i] = capture(cases[i], c2s[i], s2c[i], keylogs[i]);
        }
    int spoken = 0;
    std::string notSpoken;
    for (size_t i = 0; i < n; ++i) {
        const SessionCase &c = cases[i];
        SCOPED_TRACE(c.name);
        if (lacking[i])
            continue;
        if (!ran[i]) {
            notSpoken += std::string(" ") + c.name;
            continue;
        }
        const std::string &keylog = keylogs[i];
        ++spoken;
        // Fresh for each row. If a fatal assertion ends a check early, the loop still goes on, and
        // the expectations on the texts report that row.
        std::string clientText, serverText;
        int protectedRecords = 0;
        if (c.suiteId >> 8 == 0x13)
            checkTls13Session(c2s[i], s2c[i], keylog, c.suiteId, clientText, serverText, protectedRecords);
        else
            checkLegacySession(c2s[i], s2c[i], keylog, c.suiteId, clientText, serverText, protectedRecords);
        // Each side sends at least a protected Finished and one application data record, which
        // makes 2 + 2.
        EXPECT_GE(protectedRecords, 4);
        EXPECT_NE(std::string::npos, clientText.find("GET / HTTP/1.0\r\n\r\n"));
        EXPECT_EQ(0u, serverText.find("HTTP/1.0 200 ok"));
    }
    if (!notSpoken.empty())
        std::printf("[ INFO     ] sessions OpenSSL would not run:%s\n", notSpoken.c_str());
    // Everything but the legacy 3DES rows is spoken by every OpenSSL 3 build that has the
    // suites at all.
    EXPECT_GE(spoken, 21 - lackingCount);
}

} // namespace
