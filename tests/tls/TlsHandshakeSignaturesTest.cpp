// Handshake signatures on the recorded openssl sessions (data/handshakes/): every
// ServerKeyExchange (RSA PKCS#1 before TLS 1.2, RSA-PSS and ECDSA in TLS 1.2, DHE and ECDHE)
// verifies with the server certificate's key, and fails once a byte of the parameters or the
// signature is changed; schemes that were not offered, MD5, hash byte 0 and anonymous
// signatures are refused; the TLS 1.3 server CertificateVerify; the DHE group size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "HandshakeCapture.h"
#include "HandshakeTestUtil.h"
#include "common/TestTools.h"
#include "crypto/Hash.h"
#include "foundation/DataBuffer.h"
#include "pki/VelmoraX509.h"
#include "pubkey/PublicKey.h"
#include "tls/TlsCertificates.h"
#include "tls/TlsHandshakeSignatures.h"
#include "tls/TlsKeyExchangeMessages.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace tlstest;

namespace {

// The functions under test are reached as static calls through this alias, so a test holds all the
// inputs itself: randoms, parsed message, public key and offer list go in as arguments, and the
// verdict comes back as a bool plus an alert code. The usual path is to load a recorded session,
// show that its signature verifies, then change one input and check which alert results. An
// illegal_parameter alert means the scheme was refused, decrypt_error means the signature did not
// match.
typedef TlsHandshakeSignatures Sigs;

// One session's signed ServerKeyExchange with what checking it needs.
struct SignedKex {
    CapturedSession s;
    // Second byte of the protocol version: 3 is TLS 1.2, 2 is TLS 1.1. It stays -1 until load()
    // has run, and a test may lower it afterwards to check the same message under older rules.
    int minor = -1;
    // The randoms are the first 64 bytes of the signed data. spki is the DER public key of the
    // server's leaf certificate, which a test can replace to check a signature made with another
    // key.
    DataBuffer clientRandom, serverRandom, spki;
    // Tests edit the fields of this parsed message in place, so a changed scheme or signature
    // reaches verify() without going through the parser again.
    Ref<TlsServerKeyExchange> ske;

    // Call it once per object: the randoms are appended, so a second load would leave 64 bytes
    // where 32 are expected. It returns false when one of the four messages is missing, which
    // rules out sessions whose key exchange sends no ServerKeyExchange, such as plain RSA. After a
    // false return ske may be null and verify() must not be called.
    bool load(const std::string &name, LogBase &log)
    {
        s = loadSession(name);
        minor = s.minor();
        const CapturedMessage *ch = s.find(1, true), *sh = s.find(2, false), *cert = s.find(11, false),
                              *kx = s.find(12, false);
        if (!ch || !sh || !cert || !kx)
            return false;
        // Both hello bodies start with two version bytes, so the 32-byte random sits at offsets 2
        // to 33.
        clientRandom.append(ch->body() + 2, 32);
        serverRandom.append(sh->body() + 2, 32);
        DataBuffer ctx;
        // The false argument selects the Certificate layout used before TLS 1.3. ctx has to be
        // passed but is not used afterwards.
        Ref<TlsCertificates> certs(TlsCertificates::parseCertificates(cert->body(), cert->bodyLen(), false, ctx, log));
        // TLS puts the sender's own certificate first, so index 0 is the one whose key signed the
        // exchange. The pointer is not released here; certs keeps the list alive until the key has
        // been written to spki.
        VelmoraX509 *leaf = certs ? certs->getCertificate(0, log) : nullptr;
        if (!leaf || !leaf->getSpkiDer(spki, log))
            return false;
        // The message does not say which kind of parameters it carries, so the parser is told the
        // key exchange of the negotiated suite. It needs the version too, because a hash and
        // signature pair stands before the signature from TLS 1.2 on.
        ske.reset(TlsServerKeyExchange::parseServerKeyExchange(kx->body(), kx->bodyLen(), minor,
                                                               keyExchangeOf(s.suiteId()), log));
        return (bool)ske;
    }
    // Callers set alert to -1 first, so that a 0 after success proves the call wrote it. Tests
    // that are about the offer list pass their own array and its length.
    bool verify(int &alert, LogBase &log, const uint16_t *offered = nullptr, int n = 0)
    {
        return Sigs::verifyServerKeyExchange(minor, clientRandom, serverRandom, *ske.get(), spki, offered, n, nullptr, alert,
                                             log);
    }
};

// Each name must be a session with a ServerKeyExchange, or load() fails. Together they have to
// keep an ECDSA signature, a TLS 1.2 RSA signature and a version below TLS 1.2 in the list, since
// the test that walks it checks for all three at its end.
const char *const kKexSessions[] = {
    "tls12_ecdhe_rsa_aes128gcm",          "tls12_dhe_rsa_aes256sha256", "tls12_ecdhe_ecdsa_chacha",
    "tls12_clientauth_ecdhe_rsa_aes256gcm", "tls12_noetm_ecdhe_rsa_aes256sha384", "tls11_ecdhe_rsa_aes128sha",
    "tls11_noetm_dhe_rsa_aes256sha",
};

// Changes one bit and keeps the length, so a later failure comes from the content and not from a
// size check. The position wraps around: 100 in a 64-byte buffer changes byte 36. The buffer must
// not be empty, as the modulo would divide by zero. A second call with the same position restores
// the old content.
void flipByte(DataBuffer &db, unsigned at)
{
    DataBuffer copy;
    copy.append(db);
    unsigned char *p = (unsigned char *)copy.getData2();
    p[at % copy.getSize()] ^= 0x01;
    db.clear();
    db.append(copy);
}

TEST(HandshakeSignatures, RecordedServerKeyExchangesVerify)
{
    // These flags guard the coverage: if the session list loses a kind of signature, the test
    // fails at its end instead of passing with less checked.
    bool sawEcdsa = false, sawRsa12 = false, sawOld = false;
    for (const char *name : kKexSessions) {
        SCOPED_TRACE(name);
        LogKeep log(true);
        SignedKex k;
        // This has to be an ASSERT, because verify() dereferences ske, which is null when the
        // message did not parse.
        ASSERT_TRUE(k.load(name, log)) << log.text();
        int alert = -1;
        EXPECT_TRUE(k.verify(alert, log)) << log.text();
        EXPECT_EQ(0, alert);
        EXPECT_TRUE(log.mentions("ServerKeyExchange signature is valid."));
        // In the TLS 1.2 pair, signature byte 3 stands for ECDSA. RSA is tested as "not 3" in the
        // next line because it has more than one value: 1 for PKCS#1, and 4 in the RSA-PSS scheme
        // 0x0804.
        sawEcdsa = sawEcdsa || k.ske->m_sigAlg == 3;
        sawRsa12 = sawRsa12 || (k.minor == 3 && k.ske->m_sigAlg != 3);
        sawOld = sawOld || k.minor < 3;

        // Tampered parameters, signature, or randoms fail with decrypt_error.
        for (int what = 0; what < 3; ++what) {
            // A fresh load for each variant, so that exactly one thing differs from the recording.
            SignedKex t;
            LogKeep tlog;
            ASSERT_TRUE(t.load(name, tlog));
            // The three cases change byte 5 of the parameters, the middle byte of the signature,
            // and the last byte of the server random. The parameters are changed after parsing, so
            // it is the signature check that has to notice. The random matters as much as the
            // parameters, because it ties the signature to this one handshake.
            if (what == 0)
                flipByte(t.ske->m_signedParams, 5);
            else if (what == 1)
                flipByte(t.ske->m_signature, t.ske->m_signature.getSize() / 2);
            else
                flipByte(t.serverRandom, 31);
            EXPECT_FALSE(t.verify(alert, tlog)) << what;
            EXPECT_EQ(Sigs::kAlertDecryptError, alert) << what;
        }
    }
    EXPECT_TRUE(sawEcdsa && sawRsa12 && sawOld);
}

TEST(HandshakeSignatures, SchemesNotOfferedOrUnusableAreRefused)
{
    LogKeep log;
    SignedKex k;
    ASSERT_TRUE(k.load("tls12_ecdhe_rsa_aes128gcm", log));
    // A scheme is the hash byte in the high half and the signature byte in the low half: hash 8
    // and signature 4 give 0x0804.
    const unsigned scheme = ((unsigned)k.ske->m_hashAlg << 8) | k.ske->m_sigAlg;
    int alert = 0;

    // An offer without the server's scheme.
    const uint16_t onlyEcdsa[] = {0x0403, 0x0503};
    // The signature itself is untouched and would verify. The refusal comes from the offer list
    // alone, hence illegal_parameter and not decrypt_error.
    EXPECT_FALSE(k.verify(alert, log, onlyEcdsa, 2));
    EXPECT_EQ(Sigs::kAlertIllegalParameter, alert);

    // MD5, hash byte 0, an unknown hash and the anonymous signature byte, even when "offered".
    struct {
        // The last row, {4, 7}, pairs two bytes that are each known elsewhere: 4 is SHA-256, and 7
        // belongs to Ed25519, but there with 8 as the first byte. A check that looked at the bytes
        // one by one would let it through.
        unsigned char hash, sig;
    } bad[] = {{1, 1}, {0, 1}, {7, 1}, {9, 1}, {4, 0}, {4, 7}};
    for (const auto &b : bad) {
        SignedKex t;
        LogKeep tlog;
        ASSERT_TRUE(t.load("tls12_ecdhe_rsa_aes128gcm", tlog));
        t.ske->m_hashAlg = b.hash;
        t.ske->m_sigAlg = b.sig;
        // The bad pair is put into the offer, {9, 1} as 0x0901 for example, so that a missing
        // offer cannot be the reason for the refusal.
        const uint16_t offered[] = {(uint16_t)((b.hash << 8) | b.sig), (uint16_t)scheme};
        EXPECT_FALSE(t.verify(alert, tlog, offered, 2)) << (int)b.hash << "," << (int)b.sig;
        EXPECT_EQ(Sigs::kAlertIllegalParameter, alert) << tlog.text();
    }

    // An ECDSA scheme over an RSA key.
    SignedKex t;
    // 0x0403 is a usable scheme by itself, but the certificate in this session holds an RSA key.
    // The mismatch between scheme and key has to be found before the signature is looked at, so
    // the alert is illegal_parameter.
    ASSERT_TRUE(t.load("tls12_ecdhe_rsa_aes128gcm", log));
    t.ske->m_hashAlg = 4;
    t.ske->m_sigAlg = 3;
    EXPECT_FALSE(t.verify(alert, log));
    EXPECT_EQ(Sigs::kAlertIllegalParameter, alert);

    // The default offer: SHA-256 schemes first, no MD5 and no anonymous signature.
    int n = 0;
    const uint16_t *offer = Sigs::offeredSchemes(n);
    // Has to stop the test on failure: offer[0] is read next, and with an empty list the loop
    // below would check nothing.
    ASSERT_GT(n, 2);
    // High byte 4 is SHA-256, as in 0x0403. An RSA-PSS scheme such as 0x0804 in first place would
    // fail here, since its high byte is 8 and the hash is told by the low byte.
    EXPECT_EQ(0x04, offer[0] >> 8);
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(0x01, offer[i] >> 8);
        EXPECT_NE(0x00, offer[i] & 0xff);
    }
}

// The recorded servers signed with RSA-PSS and ECDSA-SHA256; the other TLS 1.2 schemes are
// checked on the same parameters signed again by openssl with the servers' own keys.
TEST(HandshakeSignatures, OpensslSignedSchemes)
{
    std::string out;
    if (testcommon::runTool("openssl version", nullptr, out, 20) != 0)
        VM_SKIP(package) << "openssl is missing";
    // These private keys belong to the certificates in the recordings, so the new signatures must
    // verify with the spki that load() took from the session.
    const std::string pki = dataDir() + "pki/";
    // The digest has a column of its own because the hash byte does not name it for RSA-PSS: in
    // {8, 5} the 5 stands for SHA-384. TLS wants a PSS salt as long as the digest, 48 bytes here,
    // which the saltlen option sets.
    struct {
        const char *session;
        const char *key;
        unsigned char hash, sig;
        const char *dgst;
        const char *opts;
    } cases[] = {
        {"tls12_ecdhe_rsa_aes128gcm", "rsa.key", 4, 1, "sha256", ""},
        {"tls12_ecdhe_rsa_aes128gcm", "rsa.key", 5, 1, "sha384", ""},
        {"tls12_ecdhe_rsa_aes128gcm", "rsa.key", 6, 1, "sha512", ""},
        {"tls12_ecdhe_rsa_aes128gcm", "rsa.key", 2, 1, "sha1", ""},
        {"tls12_ecdhe_rsa_aes128gcm", "rsa.key", 8, 5, "sha384",
         " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest"},
        {"tls12_ecdhe_ecdsa_chacha", "ecdsa.key", 5, 3, "sha384", ""},
        {"tls12_ecdhe_ecdsa_chacha", "ecdsa.key", 2, 3, "sha1", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.session) + " " + c.dgst + " " + std::to_string(c.sig));
        LogKeep log;
        SignedKex k;
        ASSERT_TRUE(k.load(c.session, log));
        // Builds the signed bytes in the order TLS 1.2 prescribes: client random, server random,
        // parameters. They go to openssl unhashed, since openssl dgst hashes its input itself.
        std::string data((const char *)k.clientRandom.getData2(), 32);
        data.append((const char *)k.serverRandom.getData2(), 32);
        data.append((const char *)k.ske->m_signedParams.getData2(), k.ske->m_signedParams.getSize());
        ASSERT_EQ(0, testcommon::runTool(std::string("openssl dgst -") + c.dgst + " -sign " + pki + c.key + c.opts,
                                         data, out, 60));
        // Only the pair and the signature are replaced; randoms, parameters and key stay as
        // recorded, so both sides work on the same data.
        k.ske->m_hashAlg = c.hash;
        k.ske->m_sigAlg = c.sig;
        k.ske->m_signature.clear();
        k.ske->m_signature.append(out.data(), (unsigned)out.size());
        int alert = -1;
        EXPECT_TRUE(k.verify(alert, log)) << log.text();
        // The same signature under another hash byte does not verify.
        if (c.hash == 8)
            k.ske->m_sigAlg = 4;
        else
            k.ske->m_hashAlg = c.hash == 4 ? 6 : 4;
        // The changed pair is still a valid scheme for the key: {8, 5} became {8, 4}, {4, 1}
        // became {6, 1}, and {5, 3} became {4, 3}. So the scheme check passes and the digest
        // mismatch gives decrypt_error.
        EXPECT_FALSE(k.verify(alert, log));
        EXPECT_EQ(Sigs::kAlertDecryptError, alert);
    }
}

// Ed25519 (0x0807) in TLS 1.2 signs the data itself (RFC 8422): a key and signature made by
// openssl over a recorded exchange's parameters.
TEST(HandshakeSignatures, Ed25519ServerKeyExchange)
{
    std::string out;
    if (testcommon::runTool("openssl version", nullptr, out, 20) != 0)
        VM_SKIP(package) << "openssl is missing";
    // mkdtemp writes the real name over the trailing X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char dir[] = "/tmp/vmtlsedXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string d = dir;
    ASSERT_EQ(0, testcommon::runTool("openssl genpkey -algorithm ed25519 -out " + d + "/k.pem", nullptr, out, 60));
    // The public key in DER form has the same layout as the spki taken from a certificate, so it
    // can stand in for it further down.
    ASSERT_EQ(0, testcommon::runTool("openssl pkey -in " + d + "/k.pem -pubout -outform DER", nullptr, out, 60));
    DataBuffer spki;
    spki.append(out.data(), (unsigned)out.size());
    LogKeep log;
    SignedKex k;
    ASSERT_TRUE(k.load("tls12_ecdhe_ecdsa_chacha", log));
    std::string data((const char *)k.clientRandom.getData2(), 32);
    data.append((const char *)k.serverRandom.getData2(), 32);
    data.append((const char *)k.ske->m_signedParams.getData2(), k.ske->m_signedParams.getSize());
    testcommon::writeFile(d + "/data", data);
    // Ed25519 takes the whole message and not a digest, so -rawin hands over the file's bytes as
    // they are.
    ASSERT_EQ(0, testcommon::runTool("openssl pkeyutl -sign -rawin -inkey " + d + "/k.pem -in " + d + "/data",
                                     nullptr, out, 60));
    // The output of this command goes to data, because out still holds the signature that is used
    // below.
    testcommon::runTool("rm -rf " + d, nullptr, data, 60);
    // An Ed25519 signature is 64 bytes long. Any other size means openssl printed something else,
    // and the checks below would fail for a misleading reason.
    ASSERT_EQ(64u, out.size());
    // The recorded certificate's key is swapped for the new one; with the old key left in place
    // the scheme would not fit it.
    k.spki.clear();
    k.spki.append(spki);
    k.ske->m_hashAlg = 8;
    k.ske->m_sigAlg = 7;
    k.ske->m_signature.clear();
    k.ske->m_signature.append(out.data(), (unsigned)out.size());
    int alert = -1;
    EXPECT_TRUE(k.verify(alert, log)) << log.text();
    flipByte(k.ske->m_signedParams, 3);
    EXPECT_FALSE(k.verify(alert, log));
    EXPECT_EQ(Sigs::kAlertDecryptError, alert);
    // Not below TLS 1.2, where the signature kind follows the key.
    k.minor = 2;
    // The parameters are still the altered ones from the step above, yet the alert is now
    // illegal_parameter: the version rule is applied before the signature is checked.
    EXPECT_FALSE(k.verify(alert, log));
    EXPECT_EQ(Sigs::kAlertIllegalParameter, alert);
}

TEST(HandshakeSignatures, ComposeVerifyData)
{
    LogKeep log;
    DataBuffer cr, sr, params, out;
    // The two randoms share no byte value (0x00 to 0x1F against 0x80 to 0x9F), so joining them in
    // the wrong order would change the hash.
    for (int i = 0; i < 32; ++i) {
        cr.appendChar((unsigned char)i);
        sr.appendChar((unsigned char)(0x80 + i));
    }
    // The length is given because the second byte is zero, where a C string would end.
    params.append("\x03\x00\x17\x41", 4);
    // Below TLS 1.2 the hash argument is not used, so 0 is accepted. The result is MD5 followed by
    // SHA-1, 16 + 20 = 36 bytes.
    EXPECT_TRUE(Sigs::composeVerifyData(2, 0, cr, sr, params, out, log));
    EXPECT_EQ(36u, out.getSize());
    DataBuffer joined, md5;
    joined.append(cr);
    joined.append(sr);
    joined.append(params);
    _vmHash::doHash(joined.getData2(), joined.getSize(), HashAlg::kMd5, md5);
    EXPECT_EQ(0, memcmp(out.getData2(), md5.getData2(), 16));
    // The output buffer still holds the 36 bytes from before. A size of 48 and not 84 shows that
    // the call replaces its content.
    EXPECT_TRUE(Sigs::composeVerifyData(3, HashAlg::kSha384, cr, sr, params, out, log));
    EXPECT_EQ(48u, out.getSize());
    EXPECT_FALSE(Sigs::composeVerifyData(3, HashAlg::kMd5, cr, sr, params, out, log));
    EXPECT_FALSE(Sigs::composeVerifyData(3, 0, cr, sr, params, out, log));
    EXPECT_TRUE(log.mentions("Unsupported server key exchange hash algorithm"));
    // A random that is one byte short has to be refused and not hashed as it is, since the bytes
    // after it would shift into its place.
    DataBuffer shortRandom;
    shortRandom.append(cr.getData2(), 31);
    EXPECT_FALSE(Sigs::composeVerifyData(3, HashAlg::kSha256, shortRandom, sr, params, out, log));
}

TEST(HandshakeSignatures, DhePrimeSize)
{
    LogKeep log;
    SignedKex k;
    ASSERT_TRUE(k.load("tls12_dhe_rsa_aes256sha256", log));
    int alert = -1;
    // 256 bytes with the top bit set is 2048 bits, the smallest size shown to pass here.
    EXPECT_EQ(256u, k.ske->m_dhP.getSize());
    EXPECT_TRUE(Sigs::checkDhePrime(*k.ske.get(), alert, log));
    EXPECT_EQ(0, alert);

    // 2047 bits (top byte 0x7F) and 1024 bits fail with insufficient_security.
    DataBuffer p2047;
    // Clearing the top bit leaves 7 + 255 * 8 = 2047 bits in the same 256 bytes. So the size must
    // be counted in bits; a check on the byte length would accept this prime.
    p2047.append(k.ske->m_dhP);
    ((unsigned char *)p2047.getData2())[0] = 0x7F;
    k.ske->m_dhP.clear();
    k.ske->m_dhP.append(p2047);
    EXPECT_FALSE(Sigs::checkDhePrime(*k.ske.get(), alert, log));
    EXPECT_EQ(Sigs::kAlertInsufficientSecurity, alert);
    k.ske->m_dhP.clear();
    // Takes the lower half of the 256 bytes, which is 1024 bits at most.
    k.ske->m_dhP.append(p2047.getData2() + 128, 128);
    EXPECT_FALSE(Sigs::checkDhePrime(*k.ske.get(), alert, log));
    k.ske->m_dhP.clear();
    // An empty prime counts as too small, so a DHE message without one is refused as well.
    EXPECT_FALSE(Sigs::checkDhePrime(*k.ske.get(), alert, log));

    // An ECDHE exchange has no prime to check.
    SignedKex e;
    ASSERT_TRUE(e.load("tls12_ecdhe_rsa_aes128gcm", log));
    EXPECT_TRUE(Sigs::checkDhePrime(*e.ske.get(), alert, log));
}

TEST(HandshakeSignatures, Tls13ServerCertificateVerify)
{
    LogKeep log(true);
    CapturedSession s = loadSession("tls13_clientauth");
    // In TLS 1.3 the suite fixes the transcript hash: 0x1302 uses SHA-384, while 0x1301 and 0x1303
    // use SHA-256. With the wrong one the signature could not match.
    int hashId = s.suiteId() == 0x1302 ? HashAlg::kSha384 : HashAlg::kSha256;
    DataBuffer transcript, spki, hash, sig;
    const CapturedMessage *cv = nullptr;
    bool sawCert = false;
    // Collects what the server had signed: every message before its CertificateVerify, its own
    // Certificate included. The type 15 test comes first in the loop so that the CertificateVerify
    // does not get into its own transcript, and sawCert makes sure that the key is known by then.
    for (const CapturedMessage &m : s.msgs) {
        if (!m.fromClient && m.type() == 15 && sawCert) {
            cv = &m;
            break;
        }
        if (!m.fromClient && m.type() == 11) {
            sawCert = true;
            DataBuffer ctx;
            Ref<TlsCertificates> certs(TlsCertificates::parseCertificates(m.body(), m.bodyLen(), true, ctx, log));
            ASSERT_TRUE(certs);
            ASSERT_TRUE(certs->getCertificate(0, log)->getSpkiDer(spki, log));
        }
        transcript.append(m.bytes.data(), (unsigned)m.bytes.size());
    }
    ASSERT_TRUE(cv);
    _vmHash::doHash(transcript.getData2(), transcript.getSize(), hashId, hash);
    // The body is two bytes of scheme, two bytes of signature length, then the signature, so the
    // signature starts at offset 4 and has bodyLen - 4 bytes.
    unsigned scheme = ((unsigned)cv->body()[0] << 8) | cv->body()[1];
    sig.append(cv->body() + 4, cv->bodyLen() - 4);
    // This text is part of the signed data. It keeps a server signature from being accepted as a
    // client one, so a single changed character makes the check fail.
    const char *context = "TLS 1.3, server CertificateVerify";
    int alert = -1;
    EXPECT_TRUE(Sigs::verifyTls13CertificateVerify(context, hash, scheme, sig, spki, nullptr, 0, alert, log))
        << log.text();
    EXPECT_EQ(0, alert);

    // The client's context text, a changed transcript, a changed signature, an unoffered scheme.
    EXPECT_FALSE(Sigs::verifyTls13CertificateVerify("TLS 1.3, client CertificateVerify", hash, scheme, sig, spki,
                                                    nullptr, 0, alert, log));
    EXPECT_EQ(Sigs::kAlertDecryptError, alert);
    DataBuffer badHash;
    badHash.append(hash);
    flipByte(badHash, 0);
    EXPECT_FALSE(Sigs::verifyTls13CertificateVerify(context, badHash, scheme, sig, spki, nullptr, 0, alert, log));
    DataBuffer badSig;
    badSig.append(sig);
    flipByte(badSig, 10);
    EXPECT_FALSE(Sigs::verifyTls13CertificateVerify(context, hash, scheme, badSig, spki, nullptr, 0, alert, log));
    const uint16_t other[] = {0x0807};
    // The signature is good and passed above; the one-entry offer list is what refuses it.
    EXPECT_FALSE(Sigs::verifyTls13CertificateVerify(context, hash, scheme, sig, spki, other, 1, alert, log));
    EXPECT_EQ(Sigs::kAlertIllegalParameter, alert);
}

} // namespace

namespace {

// Returns the key as binary DER: the SubjectPublicKeyInfo when publicOnly is set, otherwise the
// private key. It runs openssl without looking at the result, so a test has to check first that
// the tool is there.
DataBuffer keyDer(const std::string &pem, bool publicOnly)
{
    std::string out;
    testcommon::runTool("openssl pkey -in " + pem + (publicOnly ? " -pubout" : "") + " -outform DER", nullptr, out, 60);
    DataBuffer db;
    db.append(out.data(), (unsigned)out.size());
    return db;
}

TEST(ClientCertificateVerify, RecordedTls12ClientSignatureVerifies)
{
    LogKeep log;
    CapturedSession s = loadSession("tls12_clientauth_ecdhe_rsa_aes256gcm");
    DataBuffer transcript, spki;
    const CapturedMessage *cvMsg = nullptr, *crMsg = s.find(13, false);
    // The transcript ends before the client's CertificateVerify and includes the ClientKeyExchange
    // that comes ahead of it. The fromClient test on type 11 matters, since the server's
    // Certificate is in the same list and its key would be the wrong one.
    for (const CapturedMessage &m : s.msgs) {
        if (m.fromClient && m.type() == 15) {
            cvMsg = &m;
            break;
        }
        if (m.fromClient && m.type() == 11) {
            DataBuffer ctx;
            Ref<TlsCertificates> certs(TlsCertificates::parseCertificates(m.body(), m.bodyLen(), false, ctx, log));
            ASSERT_TRUE(certs);
            ASSERT_TRUE(certs->getCertificate(0, log)->getSpkiDer(spki, log));
        }
        transcript.append(m.bytes.data(), (unsigned)m.bytes.size());
    }
    ASSERT_TRUE(cvMsg && crMsg);
    Ref<TlsCertificateVerify> cv(TlsCertificateVerify::parseCertificateVerify(cvMsg->body(), cvMsg->bodyLen(), 3, log));
    Ref<TlsCertificateRequest> cr(
        TlsCertificateRequest::parseCertificateRequest(crMsg->body(), crMsg->bodyLen(), 3, "tls", log));
    ASSERT_TRUE(cv && cr);
    // The master secret goes into the hash in SSL 3.0 only, so an empty one is enough for TLS 1.2.
    DataBuffer noMaster;
    int alert = -1;
    EXPECT_TRUE(Sigs::verifyClientCertificateVerify(3, transcript, noMaster, *cv.get(), spki, cr.get(), alert, log))
        << log.text();
    // Without a CertificateRequest there is no list to compare the scheme with, and the signature
    // alone decides.
    EXPECT_TRUE(Sigs::verifyClientCertificateVerify(3, transcript, noMaster, *cv.get(), spki, nullptr, alert, log));
    // A transcript that differs, a scheme the server did not ask for.
    DataBuffer other;
    other.append(transcript);
    flipByte(other, 100);
    EXPECT_FALSE(Sigs::verifyClientCertificateVerify(3, other, noMaster, *cv.get(), spki, cr.get(), alert, log));
    EXPECT_EQ(Sigs::kAlertDecryptError, alert);
    // Cuts the request down to the single pair {4, 3}, which is not what the client used.
    // Transcript and signature are the good ones, so the refusal is about the scheme.
    cr->m_numSigAndHash = 1;
    cr->m_hashAlgs[0] = 4;
    cr->m_sigAlgs[0] = 3;
    EXPECT_FALSE(Sigs::verifyClientCertificateVerify(3, transcript, noMaster, *cv.get(), spki, cr.get(), alert, log));
    EXPECT_EQ(Sigs::kAlertIllegalParameter, alert);
}

TEST(ClientCertificateVerify, ChoiceOfPair)
{
    Ref<TlsCertificateRequest> cr(TlsCertificateRequest::createNewObject());
    // Refills the request from index 0, so entries left from an earlier call lie beyond the count
    // and are not seen. The count is raised in the second assignment, after both arrays have used
    // it as their index.
    auto set = [&](std::initializer_list<std::pair<int, int>> pairs) {
        cr->m_numSigAndHash = 0;
        for (auto p : pairs) {
            cr->m_hashAlgs[cr->m_numSigAndHash] = (unsigned char)p.first;
            cr->m_sigAlgs[cr->m_numSigAndHash++] = (unsigned char)p.second;
        }
    };
    unsigned char h = 0, sg = 0;
    set({{2, 1}, {4, 1}});
    ASSERT_TRUE(Sigs::chooseSigAndHash(*cr.get(), false, false, h, sg));
    EXPECT_EQ(4, h);  // SHA-256 before SHA-1
    EXPECT_EQ(1, sg);
    // The same list gives SHA-1 instead of SHA-256 once the third argument is true.
    ASSERT_TRUE(Sigs::chooseSigAndHash(*cr.get(), false, true, h, sg));
    EXPECT_EQ(2, h);
    set({{1, 1}});
    EXPECT_FALSE(Sigs::chooseSigAndHash(*cr.get(), false, false, h, sg));  // never MD5
    set({{6, 1}, {5, 3}, {5, 1}});
    // The answer is 5 although {6, 1} is listed first, so the choice follows our own ranking and
    // not the order of the request.
    ASSERT_TRUE(Sigs::chooseSigAndHash(*cr.get(), false, false, h, sg));
    EXPECT_EQ(5, h);
    // The second argument asks for an ECDSA pair, so {5, 3} is taken and the entries with
    // signature byte 1 are passed over.
    ASSERT_TRUE(Sigs::chooseSigAndHash(*cr.get(), true, false, h, sg));
    EXPECT_EQ(5, h);
    EXPECT_EQ(3, sg);
    set({{4, 1}});
    // No listed pair fits the kind of key, and the call fails instead of falling back to one the
    // server did not ask for.
    EXPECT_FALSE(Sigs::chooseSigAndHash(*cr.get(), true, false, h, sg));
}

// Our client signatures checked by openssl: TLS 1.2 with a DigestInfo (openssl dgst -verify),
// TLS 1.0 over the 36-byte hash (openssl pkeyutl -verify); each also by our own check.
TEST(ClientCertificateVerify, SignedByUsVerifiedByOpenssl)
{
    std::string out;
    if (testcommon::runTool("openssl version", nullptr, out, 20) != 0)
        VM_SKIP(package) << "openssl is missing";
    const std::string pki = dataDir() + "pki/";
    LogKeep log;
    _vmPublicKey priv;
    ASSERT_TRUE(priv.loadAnyDer(keyDer(pki + "client.key", false), log));
    DataBuffer spki = keyDer(pki + "client.key", true);
    char dir[] = "/tmp/vmtlscvXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string d = dir;
    testcommon::runTool("openssl pkey -in " + pki + "client.key -pubout -out " + d + "/pub.pem", nullptr, out, 60);
    // The text need not be real handshake messages, because signing treats the transcript as plain
    // bytes.
    std::string transcript = "handshake messages of a session, as the transcript holds them";
    testcommon::writeFile(d + "/t", transcript);
    DataBuffer t, noMaster;
    t.append(transcript.data(), (unsigned)transcript.size());

    Ref<TlsCertificateRequest> cr(TlsCertificateRequest::createNewObject());
    // SHA-1 is listed before SHA-256, so the 4 expected after signing shows that the stronger hash
    // was picked and stored in the message.
    cr->m_numSigAndHash = 2;
    cr->m_hashAlgs[0] = 2;
    cr->m_sigAlgs[0] = 1;
    cr->m_hashAlgs[1] = 4;
    cr->m_sigAlgs[1] = 1;
    Ref<TlsCertificateVerify> cv(TlsCertificateVerify::createNewObject());
    ASSERT_TRUE(Sigs::signClientCertificateVerify(3, t, noMaster, priv, cr.get(), false, *cv.get(), log)) << log.text();
    EXPECT_EQ(4, cv->m_hashAlg);
    testcommon::writeFile(d + "/sig12", std::string((const char *)cv->m_signature.getData2(), cv->m_signature.getSize()));
    // openssl hashes the transcript file itself. A pass shows that our signature covers the
    // SHA-256 of the raw transcript and not some other form of it.
    EXPECT_EQ(0, testcommon::runTool("openssl dgst -sha256 -verify " + d + "/pub.pem -signature " + d + "/sig12 " + d +
                                         "/t",
                                     nullptr, out, 60));
    int alert = -1;
    EXPECT_TRUE(Sigs::verifyClientCertificateVerify(3, t, noMaster, *cv.get(), spki, cr.get(), alert, log));

    Ref<TlsCertificateVerify> cv10(TlsCertificateVerify::createNewObject());
    // TLS 1.0 has no hash and signature pairs to choose from, so no CertificateRequest is needed.
    ASSERT_TRUE(Sigs::signClientCertificateVerify(1, t, noMaster, priv, nullptr, false, *cv10.get(), log));
    DataBuffer hash36;
    // Computes the signed value separately, since pkeyutl expects the hash itself and does not
    // build it from the messages.
    ASSERT_TRUE(Sigs::certVerifyHash(1, t, 0, noMaster, hash36, log));
    ASSERT_EQ(36u, hash36.getSize());
    testcommon::writeFile(d + "/h36", std::string((const char *)hash36.getData2(), 36));
    testcommon::writeFile(d + "/sig10",
                          std::string((const char *)cv10->m_signature.getData2(), cv10->m_signature.getSize()));
    EXPECT_EQ(0, testcommon::runTool("openssl pkeyutl -verify -pubin -inkey " + d + "/pub.pem -in " + d +
                                         "/h36 -sigfile " + d + "/sig10",
                                     nullptr, out, 60));
    EXPECT_TRUE(Sigs::verifyClientCertificateVerify(1, t, noMaster, *cv10.get(), spki, nullptr, alert, log));
    testcommon::runTool("rm -rf " + d, nullptr, out, 60);

    // An EC key cannot sign here; an empty transcript has nothing to sign.
    _vmPublicKey ec;
    // The EC key must load without trouble, so that the failure in the next line is known to come
    // from the signing.
    ASSERT_TRUE(ec.loadAnyDer(keyDer(pki + "ecdsa.key", false), log));
    EXPECT_FALSE(Sigs::signClientCertificateVerify(3, t, noMaster, ec, cr.get(), false, *cv.get(), log));
    DataBuffer empty;
    EXPECT_FALSE(Sigs::signClientCertificateVerify(3, empty, noMaster, priv, cr.get(), false, *cv.get(), log));
}

// The SSL 3.0 form against Python's hashlib.
TEST(ClientCertificateVerify, Ssl3HashForm)
{
    std::string out;
    if (testcommon::runTool("python3 -c 'import hashlib'", nullptr, out, 20) != 0)
        VM_SKIP(package) << "python3 is missing";
    LogKeep log;
    // The Python script below builds the same two inputs from the same formulas; a change to
    // either loop has to be made there too. The values wrap at a byte: i = 37 gives 259, stored as
    // 3.
    DataBuffer t, master, h;
    for (int i = 0; i < 200; ++i)
        t.appendChar((unsigned char)(i * 7));
    for (int i = 0; i < 48; ++i)
        master.appendChar((unsigned char)(0xA0 + i));
    ASSERT_TRUE(Sigs::certVerifyHash(0, t, 0, master, h, log));
    // Each half is an outer hash over the master secret, padding and an inner hash of transcript,
    // master secret and padding. The padding is 48 bytes for MD5 and 40 for SHA-1. The doubled
    // backslashes leave the escapes for Python to read.
    const char *py = "import hashlib\n"
                     "t=bytes((i*7)&255 for i in range(200)); m=bytes(0xA0+i for i in range(48))\n"
                     "def f(a,n): return a(m+b'\\x5c'*n+a(t+m+b'\\x36'*n).digest()).digest()\n"
                     "print((f(hashlib.md5,48)+f(hashlib.sha1,40)).hex())\n";
    ASSERT_EQ(0, testcommon::runTool("python3", std::string(py), out, 60));
    std::string hex;
    static const char *const kHex = "0123456789abcdef";
    for (unsigned i = 0; i < h.getSize(); ++i) {
        hex += kHex[h.getData2()[i] >> 4];
        hex += kHex[h.getData2()[i] & 15];
    }
    // 36 bytes are 72 hex digits; cutting there drops the newline that print adds.
    EXPECT_EQ(out.substr(0, 72), hex);
    DataBuffer noMaster;
    // SSL 3.0 mixes the master secret into the hash, so the call fails without one instead of
    // hashing an empty value.
    EXPECT_FALSE(Sigs::certVerifyHash(0, t, 0, noMaster, h, log));
    EXPECT_FALSE(Sigs::certVerifyHash(3, t, HashAlg::kMd5, master, h, log));
}

} // namespace
