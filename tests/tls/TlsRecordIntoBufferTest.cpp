// AEAD records of application data decrypted straight onto the end of the receiver's buffer:
// records of 0, 1, 15, 16, 17, 255, 256, 16383 and 16384 bytes of plaintext for AES-128-GCM,
// AES-256-GCM and ChaCha20-Poly1305 under TLS 1.2 and 1.3, a record that fails its tag, a
// TLS 1.3 handshake record, alert and all-padding plaintext (nothing of them may stay in the
// buffer), and the same sizes sent by OpenSSL (Python's ssl module over libssl 3: one SSL_write
// is one record) through a full handshake to the engine's receive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "TlsClientRun.h"
#include "common/TestSkip.h"
#include "tls/TlsSecurityParams.h"

using namespace velmora;
using namespace tlstest;

namespace {

// Keys a writer and a reader with the same secrets, protects plaintext on one and opens it on the
// other with a target buffer that already holds bytes, so that an overwritten prefix or a leftover
// shows in a plain string comparison. Both sides count records from the same start, so records
// have to be opened in the order they were protected. The last test puts an OpenSSL server in the
// writer's place and takes the same plaintext through a handshake and the client's receive path.
const unsigned int kSizes[] = {0, 1, 15, 16, 17, 255, 256, 16383, 16384};

// The tls13 flag decides three things that have to agree for one suite: the IV length at
// installation, minor version 4 or 3 when protecting, and the flag handed to openRecord.
struct SuiteCase {
    const char *name;
    unsigned int id;
    bool tls13;
};

const SuiteCase kSuites[] = {
    {"TLS 1.2 AES-128-GCM", 0xC02F, false}, {"TLS 1.2 AES-256-GCM", 0xC030, false},
    {"TLS 1.2 ChaCha20-Poly1305", 0xCCA8, false}, {"TLS 1.3 AES-128-GCM", 0x1301, true},
    {"TLS 1.3 AES-256-GCM", 0x1302, true}, {"TLS 1.3 ChaCha20-Poly1305", 0x1303, true},
};

// Byte i is (i * 7 + seed) mod 256, so pattern(3, 3) is 3, 10, 17. The Python server computes the
// same formula with the size as seed; a change here has to be made there too, or the OpenSSL test
// compares different data.
std::string pattern(unsigned int n, unsigned int seed)
{
    std::string s(n, '\0');
    for (unsigned int i = 0; i < n; ++i)
        s[i] = (char)((i * 7 + seed) & 0xFF);
    return s;
}

// The length is passed explicitly because the patterns contain zero bytes, at which a C string
// would end.
std::string str(const DataBuffer &b) { return std::string((const char *)b.getData2(), b.getSize()); }

// Writer and reader get the same key and IV and differ only in enc, which makes them the two ends
// of one direction. The function returns void because ASSERT_ macros need that; a failed assertion
// leaves this function only, and the calling test runs on.
void install(TlsSecurityParams &p, const SuiteCase &c, bool enc)
{
    static const unsigned char key[32] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3,
                                          2, 3, 8, 4, 6, 2, 6, 4, 3, 3, 8, 3, 2, 7, 9, 5};
    static const unsigned char iv[12] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB};
    const TlsCipherSuite *s = TlsCipherSuites::findById(c.id);
    ASSERT_NE(nullptr, s);
    LogBase log;
    // These are AEAD suites, so there is no MAC key. The suite takes the first m_keyLen of the 32
    // key bytes. TLS 1.3 uses all 12 IV bytes, while TLS 1.2 uses the suite's fixed part, which
    // may not exceed the 12 bytes of the array.
    ASSERT_TRUE(p.installKeys(*s, nullptr, 0, key, (unsigned)s->m_keyLen, iv, c.tls13 ? 12 : (unsigned)s->m_fixedIvLen,
                              enc, log));
}

// One protected record split into a raw record aimed at target.
void toRaw(const DataBuffer &rec, TlsRawRecord &raw, DataBuffer *target)
{
    unsigned int len = 0;
    int alert = 0;
    LogBase log;
    // Clearing first lets one raw record serve several records in turn, as the TLS 1.3 test does.
    raw.clear();
    ASSERT_TRUE(TlsSecurityParams::parseRecordHeader(rec.getData2(), raw, len, alert, log));
    // Everything after the five header bytes becomes the payload, whatever length the header
    // gives, so rec must hold exactly one record.
    raw.m_payload.append(rec.getData2() + 5, rec.getSize() - 5);
    raw.m_plainTarget = target;
}

TEST(TlsRecordIntoBuffer, EverySizeLandsAfterWhatTheBufferHeld)
{
    for (const SuiteCase &c : kSuites) {
        SCOPED_TRACE(c.name);
        // One pair serves all sizes of a suite, so later records are opened under advancing
        // sequence numbers and not only under the first.
        TlsSecurityParams writer, reader;
        install(writer, c, true);
        install(reader, c, false);
        DataBuffer target;
        std::string expected = "held before";
        target.append(expected.data(), (unsigned)expected.size());
        // The sizes sit on both sides of the 16-byte cipher block and end at 16384, the largest
        // plaintext TLS allows in a record. The target grows from 11 bytes to 11, 12, 27, 43, 60,
        // 315, 571, 16954 and finally 33338.
        for (unsigned int n : kSizes) {
            SCOPED_TRACE(n);
            const std::string data = pattern(n, n);
            LogBase log;
            DataBuffer rec;
            ASSERT_TRUE(writer.protectRecord((const unsigned char *)data.data(), n, 23, 3, c.tls13 ? 4 : 3, rec, log));
            TlsRawRecord raw;
            toRaw(rec, raw, &target);
            int alert = 0;
            ASSERT_TRUE(reader.openRecord(raw, c.tls13, alert, log));
            EXPECT_TRUE(raw.m_delivered);
            EXPECT_EQ(23, raw.m_contentType);
            // Delivered plaintext must not also remain in the payload, where a caller reading both
            // places would see it twice.
            EXPECT_EQ(0u, raw.m_payload.getSize());
            expected += data;
            // The whole buffer is compared, not just its new tail, so damage to earlier records is
            // caught too. A mismatch ends the test, since every later comparison would fail as
            // well.
            ASSERT_EQ(expected, str(target));
        }
    }
}

TEST(TlsRecordIntoBuffer, RefusedRecordsLeaveTheBufferAsItWas)
{
    for (const SuiteCase &c : kSuites) {
        SCOPED_TRACE(c.name);
        for (unsigned int n : {1u, 16u, 16384u}) {
            SCOPED_TRACE(n);
            // Each size needs a fresh pair: a refused record does not advance the reader's
            // sequence number, while the writer's has already moved on.
            TlsSecurityParams writer, reader;
            install(writer, c, true);
            install(reader, c, false);
            const std::string data = pattern(n, 1);
            LogBase log;
            DataBuffer rec;
            ASSERT_TRUE(writer.protectRecord((const unsigned char *)data.data(), n, 23, 3, c.tls13 ? 4 : 3, rec, log));
            // The tag's last byte flipped: the plaintext was written before the check failed.
            rec.getData2()[rec.getSize() - 1] ^= 0x01;
            DataBuffer target;
            target.append("kept", 4);
            TlsRawRecord raw;
            toRaw(rec, raw, &target);
            RecordingLog rlog;
            int alert = 0;
            EXPECT_FALSE(reader.openRecord(raw, c.tls13, alert, rlog));
            // Alert 20 is bad_record_mac, the TLS answer to a record that fails authentication.
            EXPECT_EQ(20, alert);
            EXPECT_FALSE(raw.m_delivered);
            EXPECT_EQ("kept", str(target));
            EXPECT_EQ(0u, raw.m_payload.getSize());
        }
    }
}

// In TLS 1.3 the header says application data for every protected record and the real type is the
// last nonzero byte of the decrypted text. The reader therefore learns only after decryption that
// the bytes do not belong in the target.
TEST(TlsRecordIntoBuffer, Tls13HandshakeRecordGoesToThePayload)
{
    for (const SuiteCase &c : kSuites) {
        if (!c.tls13)
            continue;
        SCOPED_TRACE(c.name);
        TlsSecurityParams writer, reader;
        install(writer, c, true);
        install(reader, c, false);
        LogBase log;
        DataBuffer hs, alertRec, zeros;
        // A NewSessionTicket-like message, an alert, and an inner plaintext of padding only.
        ASSERT_TRUE(writer.protectRecord((const unsigned char *)"\x04\x00\x00\x02\xAA\xBB", 6, 22, 3, 4, hs, log));
        ASSERT_TRUE(writer.protectRecord((const unsigned char *)"\x01\x00", 2, 21, 3, 4, alertRec, log));
        // With content type 0 the inner plaintext is four zero bytes: three of data and the type.
        // Stripping the padding leaves no type byte, so opening must fail although the tag is
        // correct.
        ASSERT_TRUE(writer.protectRecord((const unsigned char *)"\0\0\0", 3, 0, 3, 4, zeros, log));
        DataBuffer target;
        target.append("kept", 4);
        TlsRawRecord raw;
        int alert = 0;
        // The three records are opened in the order they were protected, because the sequence
        // number goes into the nonce.
        toRaw(hs, raw, &target);
        ASSERT_TRUE(reader.openRecord(raw, true, alert, log));
        EXPECT_FALSE(raw.m_delivered);
        EXPECT_EQ(22, raw.m_contentType);
        EXPECT_EQ("04000002aabb", toHex(raw.m_payload));
        EXPECT_EQ("kept", str(target));
        toRaw(alertRec, raw, &target);
        ASSERT_TRUE(reader.openRecord(raw, true, alert, log));
        EXPECT_EQ(21, raw.m_contentType);
        EXPECT_EQ("0100", toHex(raw.m_payload));
        EXPECT_EQ("kept", str(target));
        toRaw(zeros, raw, &target);
        RecordingLog rlog;
        EXPECT_FALSE(reader.openRecord(raw, true, alert, rlog));
        EXPECT_EQ(20, alert);
        EXPECT_EQ("kept", str(target));
    }
}

// The server: Python's ssl over OpenSSL. It sends the sizes, one SSL_write (one record) each,
// after the client's first byte, then waits for the client to close.
const char kServerPy[] = R"PY(
import socket, ssl, sys
chain, key, version, cipher = sys.argv[1:5]
sizes = [int(x) for x in sys.argv[5].split(',')]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(chain, key)
if version == '1.2':
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    ctx.set_ciphers(cipher)
else:
    ctx.minimum_version = ssl.TLSVersion.TLSv1_3
ls = socket.socket()
ls.bind(('127.0.0.1', 0))
ls.listen(1)
ls.settimeout(20)
print(ls.getsockname()[1], flush=True)
c, _ = ls.accept()
c.settimeout(20)
s = ctx.wrap_socket(c, server_side=True)
s.recv(1)
for n in sizes:
    s.sendall(bytes((i * 7 + n) & 0xFF for i in range(n)))
try:
    s.recv(1)
except Exception:
    pass
s.close()
)PY";

// The version string selects the branch in the server script. For TLS 1.2 the server's cipher
// setting narrows the choice to one suite, for TLS 1.3 the client's offer does.
struct PeerCase {
    const char *name;
    const char *version;
    const char *opensslCipher; // TLS 1.2: the server's one suite
    const char *ours;          // our offer (TLS 1.3: the one suite)
    const char *suite;         // what must be negotiated
};

TEST(TlsRecordIntoBuffer, RecordsOfEverySizeFromOpenssl)
{
    if (!hasOpenssl() || access("/usr/bin/python3", X_OK) != 0)
        VM_SKIP(package) << "openssl or /usr/bin/python3 is not installed";
    char tmpl[] = "/tmp/vmtlsintoXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string dir = tmpl;
    const std::string pki = dataDir() + "pki/";
    // The server certificate has to come first in the chain file, followed by the intermediate,
    // because load_cert_chain expects that order.
    ASSERT_EQ(0, system(("cat " + pki + "rsa.pem " + pki + "inter.pem > " + dir + "/chain.pem").c_str()));
    std::ofstream(dir + "/server.py") << kServerPy;
    std::string sizes, expected;
    // Builds the server's size argument, "0,1,15,..." and, in the same order, the 33327 bytes its
    // records add up to.
    for (unsigned int n : kSizes) {
        sizes += (sizes.empty() ? "" : ",") + std::to_string(n);
        expected += pattern(n, n);
    }
    const PeerCase cases[] = {
        {"TLS 1.2 AES-128-GCM", "1.2", "ECDHE-RSA-AES128-GCM-SHA256", "", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
        {"TLS 1.2 AES-256-GCM", "1.2", "ECDHE-RSA-AES256-GCM-SHA384", "", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
        {"TLS 1.2 ChaCha20-Poly1305", "1.2", "ECDHE-RSA-CHACHA20-POLY1305", "",
         "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
        {"TLS 1.3 AES-128-GCM", "1.3", "", "TLS_AES_128_GCM_SHA256", "TLS_AES_128_GCM_SHA256"},
        {"TLS 1.3 AES-256-GCM", "1.3", "", "TLS_AES_256_GCM_SHA384", "TLS_AES_256_GCM_SHA384"},
        {"TLS 1.3 ChaCha20-Poly1305", "1.3", "", "TLS_CHACHA20_POLY1305_SHA256", "TLS_CHACHA20_POLY1305_SHA256"},
    };
    for (const PeerCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The quotes keep an empty cipher as an argument of its own; without them the sizes would
        // move up from fifth place to fourth.
        const std::string cmd = "exec /usr/bin/python3 " + dir + "/server.py " + dir + "/chain.pem " + pki +
                                "rsa.key " + c.version + " '" + c.opensslCipher + "' " + sizes;
        FILE *server = popen(cmd.c_str(), "r");
        ASSERT_NE(nullptr, server);
        char line[64] = {0};
        // The server prints its port only once it is listening, so the client can connect as soon
        // as this line is read. If Python exits early, fgets meets the end of the pipe and the
        // port stays 0.
        const int port = fgets(line, sizeof line, server) ? atoi(line) : 0;
        if (port <= 0) {
            pclose(server);
            FAIL() << "the server did not start";
        }
        TestClient client(port);
        ASSERT_TRUE(client.connected);
        TlsProtocol &p = client.p;
        client.settings.p->m_sslAllowedCiphers.setString(c.ours);
        const bool shook = client.handshake("rsa.test");
        EXPECT_TRUE(shook) << client.log.text();
        // Checked because the data would also arrive intact under another suite, and the case
        // would then not test what its name says.
        EXPECT_EQ(std::string(c.suite), p.m_suite.m_name);
        // The received bytes go after what the buffer held: every record lands on a buffer
        // that is not empty.
        DataBuffer in;
        in.append("held", 4);
        // The one byte sent releases the server from its first recv. The count is the buffer's
        // final size, 4 + 33327 = 33331, including the bytes already held.
        const bool ok = shook && client.send("g") && client.receiveInto(in, 4 + expected.size());
        EXPECT_TRUE(ok) << client.log.text();
        EXPECT_TRUE(str(in) == "held" + expected) << "received " << in.getSize() << " bytes";
        if (shook)
            p.sendCloseNotify(client.ep, 2000, client.sp, client.log);
        // This waits for the server to exit while the client object still exists. The close_notify
        // is what ends the server's last recv early; without it the server sits out its 20-second
        // timeout.
        pclose(server);
    }
    EXPECT_EQ(0, system(("rm -rf " + dir).c_str()));
}

} // namespace
