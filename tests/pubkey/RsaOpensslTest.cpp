// RSA keys and signatures against OpenSSL: keys of openssl genpkey in every DER and PEM form
// load to the numbers of "openssl rsa -text"; keys we write pass "openssl rsa -check" and
// "openssl pkey -pubin"; v1.5 signatures equal "openssl pkeyutl -sign" byte for byte, PSS
// signatures verify both ways, the TLS and raw forms equal pkeyutl without a digest; our
// generated keys pass openssl's check at exactly their size.
#include <gtest/gtest.h>

#include "RsaTestUtil.h"
#include "crypto/Hash.h"
#include "encoding/ContentCoding.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace rsatest;

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The DER inside a PEM text (the first block).
DataBuffer pemBody(const std::string &pem)
{
    std::string b64;
    bool in = false;
    for (const std::string &line : tools::lines(pem)) {
        if (line.rfind("-----BEGIN", 0) == 0) { in = true; continue; }
        if (line.rfind("-----END", 0) == 0) break;
        if (in) b64 += line;
    }
    DataBuffer der;
    ContentCoding::decodeBase64ToDb(b64.c_str(), (unsigned)b64.size(), der);
    return der;
}

DataBuffer fileDer(const std::string &path)
{
    const std::string s = readFile(path);
    DataBuffer db;
    if (s.rfind("-----", 0) == 0 || s.find("-----BEGIN") != std::string::npos) return pemBody(s);
    db.append(s.data(), (unsigned)s.size());
    return db;
}

bool writeDb(const std::string &path, const DataBuffer &db) { return tools::writeFile(path, db.getData2(), db.getSize()); }

std::string sh(const std::string &cmd)
{
    std::string out;
    tools::run(cmd + " 2>&1", out);
    return out;
}

const char *digestName(int id)
{
    switch (id) {
    case 1: return "sha1";
    case 7: return "sha256";
    case 2: return "sha384";
    case 3: return "sha512";
    case 20: return "sha3-256";
    case 22: return "sha3-512";
    }
    return "";
}

} // namespace

TEST(RsaOpenssl, OpensslKeysLoadInEveryForm)
{
    if (!tools::executable(kOpenssl)) VM_SKIP(package) << "openssl not installed";
    tools::ScratchDir dir;
    const std::string d = dir.path() + "/";
    const std::string o = kOpenssl;
    // OpenSSL 3 rounds odd sizes down to even ones, so the odd-sized sources are our own
    // keys, converted by openssl.
    for (int bits : {2048, 3072, 4096, 2049, 3073}) {
        const std::string k = d + "k" + std::to_string(bits);
        if (bits % 2 == 0) {
            ASSERT_NE(std::string::npos, sh("(" + o + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" +
                                            std::to_string(bits) + " -out " + k + ".p8.pem && echo ok)")
                                             .find("ok"));
        } else {
            rsa_key ours;
            LogNull log;
            ASSERT_TRUE(Rsa2::make_key_bits(bits, 65537, ours, log));
            StringBuffer pem;
            ours.toRsaPrivateKeyPem(false, pem, log);
            tools::writeText(k + ".p8.pem", pem.getString());
        }
        sh(o + " rsa -in " + k + ".p8.pem -traditional -out " + k + ".trad.pem");
        sh(o + " rsa -in " + k + ".p8.pem -traditional -outform DER -out " + k + ".trad.der");
        sh(o + " pkcs8 -topk8 -nocrypt -in " + k + ".p8.pem -outform DER -out " + k + ".p8.der");
        sh(o + " rsa -in " + k + ".p8.pem -pubout -out " + k + ".spki.pem");
        sh(o + " rsa -in " + k + ".p8.pem -pubout -outform DER -out " + k + ".spki.der");
        sh(o + " rsa -in " + k + ".p8.pem -RSAPublicKey_out -out " + k + ".pkcs1pub.pem");
        rsa_key want, wantPub;
        ASSERT_TRUE(keyFromOpenssl(opensslNumbers(o + " rsa -in " + k + ".p8.pem -text -noout"), want));
        ASSERT_TRUE(keyFromOpenssl(opensslNumbers(o + " rsa -pubin -in " + k + ".spki.pem -text -noout"), wantPub));
        EXPECT_EQ(bits, want.get_ModulusBitLen());
        for (const char *form : {".p8.pem", ".trad.pem", ".trad.der", ".p8.der"}) {
            rsa_key key;
            LogCollect log;
            ASSERT_TRUE(key.loadRsaDer(fileDer(k + form), log)) << bits << form << log.text();
            EXPECT_TRUE(key.isPrivateKey());
            EXPECT_TRUE(sameNumbers(want, key)) << bits << form;
        }
        for (const char *form : {".spki.pem", ".spki.der", ".pkcs1pub.pem"}) {
            rsa_key key;
            LogNull log;
            ASSERT_TRUE(key.loadRsaDer(fileDer(k + form), log)) << bits << form;
            EXPECT_FALSE(key.isPrivateKey());
            EXPECT_TRUE(sameNumbers(wantPub, key)) << bits << form;
        }
    }
}

TEST(RsaOpenssl, KeysWeWritePassOpensslChecks)
{
    if (!tools::executable(kOpenssl)) VM_SKIP(package) << "openssl not installed";
    tools::ScratchDir dir;
    const std::string d = dir.path() + "/";
    const std::string o = kOpenssl;
    for (rsa_key *key : {&testKey2048(), &testKeyOdd()}) {
        LogNull log;
        StringBuffer p1, p8, pub1, pub8;
        DataBuffer d1, d8, dpub;
        ASSERT_TRUE(key->toRsaPrivateKeyPem(true, p1, log));
        ASSERT_TRUE(key->toRsaPrivateKeyPem(false, p8, log));
        ASSERT_TRUE(key->toRsaPublicKeyPem(true, pub1, log));
        ASSERT_TRUE(key->toRsaPublicKeyPem(false, pub8, log));
        ASSERT_TRUE(key->toRsaPkcs1PrivateKeyDer(d1, log));
        ASSERT_TRUE(key->toRsaPkcs8PrivateKeyDer(d8, log));
        ASSERT_TRUE(key->toRsaPkcs8PublicKeyDer(dpub, log));
        EXPECT_TRUE(p1.beginsWith("-----BEGIN RSA PRIVATE KEY-----\r\n"));
        EXPECT_TRUE(p8.beginsWith("-----BEGIN PRIVATE KEY-----\r\n"));
        EXPECT_TRUE(pub1.beginsWith("-----BEGIN RSA PUBLIC KEY-----\r\n"));
        EXPECT_TRUE(pub8.beginsWith("-----BEGIN PUBLIC KEY-----\r\n"));
        tools::writeText(d + "p1.pem", p1.getString());
        tools::writeText(d + "p8.pem", p8.getString());
        tools::writeText(d + "pub1.pem", pub1.getString());
        tools::writeText(d + "pub8.pem", pub8.getString());
        writeDb(d + "p1.der", d1);
        writeDb(d + "p8.der", d8);
        writeDb(d + "pub.der", dpub);
        EXPECT_NE(std::string::npos, sh(o + " rsa -check -noout -in " + d + "p1.pem").find("RSA key ok"));
        EXPECT_NE(std::string::npos, sh(o + " rsa -check -noout -in " + d + "p8.pem").find("RSA key ok"));
        EXPECT_NE(std::string::npos, sh(o + " rsa -check -noout -inform DER -in " + d + "p1.der").find("RSA key ok"));
        EXPECT_NE(std::string::npos, sh(o + " rsa -check -noout -inform DER -in " + d + "p8.der").find("RSA key ok"));
        EXPECT_NE(std::string::npos, sh(o + " pkey -pubin -in " + d + "pub8.pem -noout && echo ok").find("ok"));
        EXPECT_NE(std::string::npos, sh(o + " pkey -pubin -inform DER -in " + d + "pub.der -noout && echo ok").find("ok"));
        EXPECT_NE(std::string::npos,
                  sh(o + " rsa -RSAPublicKey_in -in " + d + "pub1.pem -noout && echo ok").find("ok"));
        // The private key's DER reads back to the same key, and openssl prints our numbers.
        rsa_key back;
        LogNull l2;
        ASSERT_TRUE(back.loadRsaDer(d8, l2));
        EXPECT_TRUE(sameNumbers(*key, back));
        rsa_key fromText;
        ASSERT_TRUE(keyFromOpenssl(opensslNumbers(o + " rsa -in " + d + "p1.pem -text -noout"), fromText));
        EXPECT_TRUE(sameNumbers(*key, fromText));
    }
}

TEST(RsaOpenssl, SignaturesAgreeWithPkeyutl)
{
    if (!tools::executable(kOpenssl)) VM_SKIP(package) << "openssl not installed";
    tools::ScratchDir dir;
    const std::string d = dir.path() + "/";
    const std::string o = kOpenssl;
    int keyNo = 0;
    for (rsa_key *key : {&testKey2048(), &testKeyOdd()}) {
        ++keyNo;
        LogNull log;
        StringBuffer pem, pub;
        key->toRsaPrivateKeyPem(false, pem, log);
        key->toRsaPublicKeyPem(false, pub, log);
        const std::string kp = d + "key" + std::to_string(keyNo) + ".pem", pp = d + "pub" + std::to_string(keyNo) + ".pem";
        tools::writeText(kp, pem.getString());
        tools::writeText(pp, pub.getString());
        unsigned char msg[100];
        for (int i = 0; i < 100; ++i) msg[i] = (unsigned char)(i * 13 + keyNo);
        for (int id : {1, 7, 2, 3, 20, 22}) {
            DataBuffer h, sig;
            _vmHash::doHash(msg, 100, id, h);
            writeDb(d + "h.bin", h);
            ASSERT_TRUE(Rsa2::padAndSignHash(h.getData2(), h.getSize(), 1, id, 0, *key, 1, false, sig, log));
            std::string theirs;
            ASSERT_TRUE(tools::run(o + " pkeyutl -sign -inkey " + kp + " -in " + d + "h.bin -pkeyopt digest:" +
                                       digestName(id) + " | od -An -v -tx1 | tr -d ' \\n'",
                                   theirs));
            EXPECT_EQ(theirs, hexOf(sig)) << "v1.5 " << digestName(id);
            // PSS both ways with an explicit salt length.
            for (int salt : {0, 20, (int)h.getSize()}) {
                DataBuffer pss;
                ASSERT_TRUE(Rsa2::padAndSignHash(h.getData2(), h.getSize(), 3, id, salt, *key, 1, false, pss, log));
                writeDb(d + "s.bin", pss);
                const std::string opts = std::string(" -pkeyopt digest:") + digestName(id) +
                                         " -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:" + std::to_string(salt);
                EXPECT_NE(std::string::npos,
                          sh(o + " pkeyutl -verify -pubin -inkey " + pp + " -in " + d + "h.bin -sigfile " + d + "s.bin" + opts)
                              .find("Signature Verified Successfully"))
                    << digestName(id) << " salt " << salt;
                sh(o + " pkeyutl -sign -inkey " + kp + " -in " + d + "h.bin -out " + d + "o.bin" + opts);
                const std::string os = readFile(d + "o.bin");
                bool verified = false;
                EXPECT_TRUE(Rsa2::verifyHash((const unsigned char *)os.data(), (unsigned)os.size(), h.getData2(),
                                             h.getSize(), id, 3, id, verified, *key, 0, log));
                EXPECT_TRUE(verified) << digestName(id) << " salt " << salt;
            }
        }
        // TLS 1.0/1.1 (MD5 + SHA-1, no DigestInfo) and the raw form equal pkeyutl without a digest.
        unsigned char md5sha1[36];
        _vmHash::doHash(msg, 100, 5, md5sha1);
        _vmHash::doHash(msg, 100, 1, md5sha1 + 16);
        tools::writeFile(d + "t.bin", md5sha1, 36);
        std::string theirs;
        ASSERT_TRUE(tools::run(o + " pkeyutl -sign -inkey " + kp + " -in " + d + "t.bin | od -An -v -tx1 | tr -d ' \\n'",
                               theirs));
        DataBuffer tls, raw;
        ASSERT_TRUE(Rsa2::signSslSig(md5sha1, 36, *key, tls, log));
        EXPECT_EQ(theirs, hexOf(tls));
        ASSERT_TRUE(Rsa2::openSslPadAndSignHash(md5sha1, 36, *key, 1, true, raw, log));
        EXPECT_EQ(theirs, hexOf(raw));
    }
}

TEST(RsaOpenssl, GeneratedKeysPassOpensslCheckAtTheirSize)
{
    if (!tools::executable(kOpenssl)) VM_SKIP(package) << "openssl not installed";
#if defined(__SANITIZE_ADDRESS__)
    const int count = 2;  // prime search is slow under the sanitizers
#else
    const int count = 20;
#endif
    tools::ScratchDir dir;
    for (int bits : {2048, 3072}) {
        for (int i = 0; i < count; ++i) {
            rsa_key key;
            LogNull log;
            ASSERT_TRUE(Rsa2::make_key_bits(bits, 65537, key, log));
            EXPECT_EQ(bits, key.get_ModulusBitLen());
            StringBuffer pem;
            key.toRsaPrivateKeyPem(true, pem, log);
            const std::string path = dir.path() + "/g.pem";
            tools::writeText(path, pem.getString());
            const std::string out = sh(std::string(kOpenssl) + " rsa -check -noout -text -in " + path);
            EXPECT_NE(std::string::npos, out.find("RSA key ok")) << bits;
            EXPECT_NE(std::string::npos, out.find("Private-Key: (" + std::to_string(bits) + " bit")) << bits;
        }
    }
}

namespace {

// The strings of an SSH wire blob.
bool sshString(const DataBuffer &b, unsigned &pos, DataBuffer &out)
{
    unsigned n = 0;
    out.clear();
    return b.parseUint32(pos, false, n) && n <= b.getSize() - pos && b.parseData(pos, n, out);
}

void appendSshString(DataBuffer &out, const DataBuffer &s)
{
    out.appendUint32_be(s.getSize());
    out.append(s);
}

} // namespace

TEST(RsaSsh, VerifiesSshKeygenSignatures)
{
    if (!tools::executable("/usr/bin/ssh-keygen") || !tools::executable(kOpenssl)) VM_SKIP(package) << "ssh-keygen/openssl missing";
    tools::ScratchDir dir;
    const std::string d = dir.path() + "/";
    ASSERT_NE(std::string::npos,
              sh("(/usr/bin/ssh-keygen -q -t rsa -b 3072 -N '' -f " + d + "key && echo ok)").find("ok"));
    tools::writeText(d + "msg", "the signed message\n");
    ASSERT_NE(std::string::npos,
              sh("(/usr/bin/ssh-keygen -e -m PKCS8 -f " + d + "key.pub > " + d + "pub.pem && echo ok)").find("ok"));
    rsa_key key;
    LogNull log;
    ASSERT_TRUE(key.loadRsaDer(fileDer(d + "pub.pem"), log));
    // PEM form of the private key for openssl's rsa-sha2-256 signature.
    sh("/usr/bin/ssh-keygen -q -p -m PEM -N '' -P '' -f " + d + "key");
    for (const char *hashalg : {"sha512", "sha256"}) {
        sh("rm -f " + d + "msg.sig; /usr/bin/ssh-keygen -Y sign -f " + d + "key -n file -O hashalg=" + hashalg + " " + d + "msg");
        DataBuffer blob = pemBody(readFile(d + "msg.sig"));
        ASSERT_TRUE(blob.beginsWith((const unsigned char *)"SSHSIG", 6));
        unsigned pos = 10;
        DataBuffer pk, ns, reserved, ha, sigField;
        ASSERT_TRUE(sshString(blob, pos, pk) && sshString(blob, pos, ns) && sshString(blob, pos, reserved) &&
                    sshString(blob, pos, ha) && sshString(blob, pos, sigField));
        unsigned sp = 0;
        DataBuffer sigAlg, sig;
        ASSERT_TRUE(sshString(sigField, sp, sigAlg) && sshString(sigField, sp, sig));
        EXPECT_TRUE(sigAlg.equals2((const unsigned char *)"rsa-sha2-512", 12));
        // The signed data of PROTOCOL.sshsig.
        const std::string m = readFile(d + "msg");
        DataBuffer mh, signedData;
        _vmHash::doHash(m.data(), (unsigned)m.size(), std::string(hashalg) == "sha512" ? 3 : 7, mh);
        signedData.append("SSHSIG", 6);
        appendSshString(signedData, ns);
        appendSshString(signedData, reserved);
        appendSshString(signedData, ha);
        appendSshString(signedData, mh);
        for (int sigHash : {3, 7}) {
            DataBuffer s;
            if (sigHash == 3) {
                s.append(sig);
            } else {
                // rsa-sha2-256 over the same signed data, by openssl.
                DataBuffer h256;
                _vmHash::doHash(signedData.getData2(), signedData.getSize(), 7, h256);
                writeDb(d + "h.bin", h256);
                sh(std::string(kOpenssl) + " pkeyutl -sign -inkey " + d + "key -in " + d + "h.bin -pkeyopt digest:sha256 -out " + d + "s.bin");
                const std::string os = readFile(d + "s.bin");
                s.append(os.data(), (unsigned)os.size());
            }
            DataBuffer h;
            _vmHash::doHash(signedData.getData2(), signedData.getSize(), sigHash, h);
            bool verified = false;
            EXPECT_TRUE(Rsa2::verifyHashSsh(s.getData2(), s.getSize(), h.getData2(), h.getSize(), verified, key, log));
            EXPECT_TRUE(verified) << hashalg << " " << sigHash;
            // One byte of the signed data changed.
            DataBuffer changed;
            changed.append(signedData);
            changed.getData2()[changed.getSize() - 1] ^= 1;
            DataBuffer h2;
            _vmHash::doHash(changed.getData2(), changed.getSize(), sigHash, h2);
            Rsa2::verifyHashSsh(s.getData2(), s.getSize(), h2.getData2(), h2.getSize(), verified, key, log);
            EXPECT_FALSE(verified);
            // One byte of the signature changed.
            s.getData2()[5] ^= 0x40;
            Rsa2::verifyHashSsh(s.getData2(), s.getSize(), h.getData2(), h.getSize(), verified, key, log);
            EXPECT_FALSE(verified);
        }
    }
}

TEST(RsaOpenssl, Pkcs8AttributesRoundTrip)
{
    if (!tools::executable(kOpenssl)) VM_SKIP(package) << "openssl not installed";
    rsa_key key;
    key.copyFromRsaKey(testKey2048());
    LogNull log;
    ASSERT_TRUE(key.setKeyAttributes("Key Attributes\n    X509v3 Key Usage: 80\n-----BEGIN PRIVATE KEY-----", log));
    DataBuffer der;
    ASSERT_TRUE(key.toRsaPkcs8PrivateKeyDer(der, log));
    tools::ScratchDir dir;
    writeDb(dir.path() + "/a.der", der);
    EXPECT_NE(std::string::npos,
              sh(std::string(kOpenssl) + " rsa -check -noout -inform DER -in " + dir.path() + "/a.der").find("RSA key ok"));
    rsa_key back;
    ASSERT_TRUE(back.loadRsaDer(der, log));
    StringBuffer lines;
    ASSERT_TRUE(back.exportPemKeyAttributes(lines, log));
    EXPECT_STREQ("Key Attributes\r\n    X509v3 Key Usage: 80\r\n", lines.getString());
    DataBuffer again;
    ASSERT_TRUE(back.toRsaPkcs8PrivateKeyDer(again, log));
    EXPECT_TRUE(again.equals(der));
}
