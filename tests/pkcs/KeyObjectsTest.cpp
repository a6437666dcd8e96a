// The key objects and the RSA object against openssl: the private key's DER is what
// "openssl pkey -outform DER" writes, for plain and encrypted inputs of every key kind; XML
// reads back into the same key; a key matches its certificate's public key and no other;
// public keys load from SubjectPublicKeyInfo and PKCS#1 DER; RSA SHA-* signatures equal
// "openssl dgst -sign" byte for byte (reversed with LittleEndian); and the public handles
// give the same through VmBinData and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PfxTestUtil.h"
#include "api/ClsBinData.h"
#include "api/VmBinData.h"
#include "api/VmString.h"
#include "pkcs/ClsPem.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/ClsRsa.h"
#include "pkcs/VmPrivateKey.h"
#include "pkcs/VmRsa.h"
#include "pki/Certificate.h"

using namespace pfxtest;

namespace {

// Extra key files made once: an Ed25519 key, encrypted forms, the message to sign.
class KeyFiles {
public:
    static KeyFiles &get()
    {
        static KeyFiles k;
        return k;
    }
    bool ready() const { return m_ready; }

private:
    KeyFiles() : m_ready(OpensslFiles::get().ready())
    {
        const std::string o = kOpenssl, d = OpensslFiles::get().dir();
        m_ready = m_ready && shOk("cd " + d + " && " + o + " genpkey -algorithm ed25519 -out ed.key") &&
                  shOk("cd " + d + " && " + o + " pkey -in ed.key -outform DER -out ed.p8.der");
        for (const char *n : {"leaf", "ec", "ed"})
            m_ready = m_ready &&
                      shOk("cd " + d + " && " + o + " pkcs8 -topk8 -v2 aes-256-cbc -in " + n + ".key -passout pass:s3cret -out " +
                           n + ".enc.pem") &&
                      shOk("cd " + d + " && " + o + " pkey -in " + n + ".key -pubout -outform DER -out " + n + ".spki.der");
        m_ready = m_ready && shOk("cd " + d + " && " + o + " rsa -in leaf.key -RSAPublicKey_out -outform DER -out leaf.pkcs1pub.der");
        m_ready = m_ready && testcommon::writeFile(d + "/message.txt", std::string("The message to be signed, twice. ") +
                                                                      std::string(300, 'x'));
    }
    bool m_ready;
};

class KeyObjects : public PfxFixture {
protected:
    void SetUp() override
    {
        PfxFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(KeyFiles::get().ready());
    }

    // A private-key object loaded from a file's bytes with the password; null on failure.
    static ClsPrivateKey *privateKey(const std::string &file, const char *password, LogBase &log)
    {
        ClsPrivateKey *k = ClsPrivateKey::createNewCls();
        DataBuffer data = fileBytes(p(file));
        XString pw;
        pw.appendUtf8(password);
        if (!k->loadAnyFormat(data, pw, log)) {
            k->deleteSelf();
            return nullptr;
        }
        return k;
    }
    static std::string derHex(ClsPrivateKey &k)
    {
        LogNull log;
        DataBuffer der;
        return k.getPrivateKeyDer(der, log) ? hex(der) : "";
    }
    static DataBuffer &bytesOf(VmBinData &bd) { return static_cast<ClsBinData *>(bd.getImpl())->bytes(); }
};

} // namespace

TEST_F(KeyObjects, PrivateKeyDerEqualsOpensslPkey)
{
    struct Case {
        const char *file;
        const char *password;
        const char *der;
        const char *type;
        int bits;
    } cases[] = {
        {"leaf.key", "", "leaf.p8.der", "rsa", 2048},     {"leaf.enc.pem", "s3cret", "leaf.p8.der", "rsa", 2048},
        {"leaf.p8.der", "", "leaf.p8.der", "rsa", 2048},  {"ec.key", "", "ec.p8.der", "ecc", 256},
        {"ec.enc.pem", "s3cret", "ec.p8.der", "ecc", 256}, {"ed.key", "", "ed.p8.der", "ed25519", 256},
        {"ed.enc.pem", "s3cret", "ed.p8.der", "ed25519", 256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        LogKeep log;
        ClsPrivateKey *k = privateKey(c.file, c.password, log);
        ASSERT_TRUE(k) << log.m_text;
        _clsOwner own(k);
        EXPECT_EQ(derHex(*k), hexOfFile(p(c.der)));
        XString type;
        k->get_KeyType(type);
        EXPECT_STREQ(type.getUtf8(), c.type);
        EXPECT_EQ(k->get_BitLength(), c.bits);
        DataBuffer der;
        ASSERT_TRUE(k->getPrivateKeyDer(der, log));
        EXPECT_TRUE(der.getSecure());
        // The PEM is read by openssl as the same key.
        XString pem;
        ASSERT_TRUE(k->GetPem(pem));
        EXPECT_EQ(std::string(pem.getUtf8()).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
        ASSERT_TRUE(testcommon::writeFile(p("roundtrip.pem"), std::string(pem.getUtf8())));
        ASSERT_TRUE(shOk(std::string(kOpenssl) + " pkey -in " + p("roundtrip.pem") + " -outform DER -out " +
                         p("roundtrip.der")));
        EXPECT_EQ(hexOfFile(p("roundtrip.der")), hexOfFile(p(c.der)));
    }
}

TEST_F(KeyObjects, WrongPasswordAndNonKeysFailKeepingTheKey)
{
    LogKeep log;
    ClsPrivateKey *k = privateKey("leaf.key", "", log);
    ASSERT_TRUE(k) << log.m_text;
    _clsOwner own(k);
    XString wrong;
    wrong.appendUtf8("S3cret");
    for (const std::string &f : {std::string("leaf.enc.pem"), std::string("leaf.spki.der"), std::string("leaf.pem")}) {
        SCOPED_TRACE(f);
        DataBuffer data = fileBytes(p(f));
        LogKeep l;
        EXPECT_FALSE(k->loadAnyFormat(data, wrong, l));
        EXPECT_EQ(derHex(*k), hexOfFile(p("leaf.p8.der")));
    }
    // An empty object gives nothing.
    _clsOwner empty(ClsPrivateKey::createNewCls());
    ClsPrivateKey &e = *static_cast<ClsPrivateKey *>(empty.m_obj);
    DataBuffer der;
    StringBuffer xml;
    _vmPublicKey holder;
    EXPECT_FALSE(e.getPrivateKeyDer(der, log));
    EXPECT_FALSE(e.getXml(xml, log));
    EXPECT_FALSE(e.toPrivateKey(holder, log));
    EXPECT_TRUE(log.has("No private key is loaded."));
}

TEST_F(KeyObjects, XmlReadsBackIntoTheSameKey)
{
    for (const char *f : {"leaf.key", "ec.key", "ed.key"}) {
        SCOPED_TRACE(f);
        LogKeep log;
        ClsPrivateKey *k = privateKey(f, "", log);
        ASSERT_TRUE(k) << log.m_text;
        _clsOwner own(k);
        XString xml;
        ASSERT_TRUE(k->getXml(xml, log)) << log.m_text;
        ASSERT_TRUE(testcommon::writeFile(p("key.xml"), std::string(xml.getUtf8())));
        if (tools::executable("/usr/bin/xmllint")) {
            EXPECT_TRUE(shOk("/usr/bin/xmllint --noout " + p("key.xml")));
        }
        ClsPrivateKey *back = privateKey("key.xml", "", log);
        ASSERT_TRUE(back) << log.m_text;
        _clsOwner ownBack(back);
        EXPECT_EQ(derHex(*back), derHex(*k));
    }
}

TEST_F(KeyObjects, MatchesPubKeyOfItsOwnCertificateOnly)
{
    LogKeep log;
    Certificate *leaf = Certificate::createFromFile2(p("leaf.pem").c_str(), nullptr, log);
    Certificate *ec = Certificate::createFromFile2(p("ec.pem").c_str(), nullptr, log);
    ASSERT_TRUE(leaf && ec) << log.m_text;
    leaf->incRefCount();
    ec->incRefCount();
    _vmPublicKey leafPub, ecPub, none;
    ASSERT_TRUE(leaf->getCertPublicKey(leafPub, log));
    ASSERT_TRUE(ec->getCertPublicKey(ecPub, log));
    ClsPrivateKey *k = privateKey("leaf.key", "", log);
    ClsPrivateKey *kec = privateKey("ec.key", "", log);
    ASSERT_TRUE(k && kec) << log.m_text;
    _clsOwner own(k), ownEc(kec);
    EXPECT_TRUE(k->matchesPubKey(leafPub, log));
    EXPECT_FALSE(k->matchesPubKey(ecPub, log));
    EXPECT_FALSE(k->matchesPubKey(none, log));
    EXPECT_TRUE(kec->matchesPubKey(ecPub, log));
    EXPECT_FALSE(kec->matchesPubKey(leafPub, log));
    // The private key's own holder matches too (its public part).
    _vmPublicKey copy;
    ASSERT_TRUE(k->toPrivateKey(copy, log));
    EXPECT_TRUE(k->matchesPubKey(copy, log));
    leaf->decRefCount();
    ec->decRefCount();
}

TEST_F(KeyObjects, PublicKeyFromAnyDer)
{
    struct Case {
        const char *file;
        const char *spki;
    } cases[] = {{"leaf.spki.der", "leaf.spki.der"}, {"leaf.pkcs1pub.der", "leaf.spki.der"},
                 {"leaf.p8.der", "leaf.spki.der"},   {"ec.spki.der", "ec.spki.der"},
                 {"ec.p8.der", "ec.spki.der"},       {"ed.spki.der", "ed.spki.der"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        _clsOwner own(ClsPublicKey::createNewCls());
        ClsPublicKey &pub = *static_cast<ClsPublicKey *>(own.m_obj);
        LogKeep log;
        DataBuffer der = fileBytes(p(c.file));
        ASSERT_TRUE(pub.loadAnyDer(der, log)) << log.m_text;
        DataBuffer out;
        ASSERT_TRUE(pub.getPublicKeyDer(out, log));
        EXPECT_EQ(hex(out), hexOfFile(p(c.spki)));
        _vmPublicKey h;
        ASSERT_TRUE(pub.toPublicKey(h, log));
        EXPECT_FALSE(h.isPrivateKey());
        XString pem;
        ASSERT_TRUE(pub.GetPem(pem));
        EXPECT_EQ(std::string(pem.getUtf8()).rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
    }
    _clsOwner own(ClsPublicKey::createNewCls());
    ClsPublicKey &pub = *static_cast<ClsPublicKey *>(own.m_obj);
    LogKeep log;
    DataBuffer junk;
    junk.append("\x30\x03\x02\x01\x05", 5);
    EXPECT_FALSE(pub.loadAnyDer(junk, log));
    DataBuffer out;
    EXPECT_FALSE(pub.getPublicKeyDer(out, log));
}

TEST_F(KeyObjects, RsaHashAndSignEqualsOpensslDgst)
{
    LogKeep log;
    ClsPrivateKey *k = privateKey("leaf.key", "", log);
    ASSERT_TRUE(k) << log.m_text;
    _clsOwner own(k);
    _clsOwner rsaOwn(ClsRsa::createNewCls());
    ClsRsa &rsa = *static_cast<ClsRsa *>(rsaOwn.m_obj);
    ASSERT_TRUE(rsa.ImportPrivateKeyObj(*k));
    EXPECT_EQ(rsa.get_NumBits(), 2048);
    DataBuffer msg = fileBytes(p("message.txt"));
    for (const char *h : {"sha256", "SHA-1", "sha384", "sha512"}) {
        SCOPED_TRACE(h);
        std::string opt = h;
        opt.erase(std::remove(opt.begin(), opt.end(), '-'), opt.end());
        std::transform(opt.begin(), opt.end(), opt.begin(), ::tolower);
        ASSERT_TRUE(shOk(std::string(kOpenssl) + " dgst -" + opt + " -sign " + p("leaf.key") + " -out " + p("sig.bin") +
                         " " + p("message.txt")));
        rsa.put_LittleEndian(false);
        DataBuffer sig;
        ASSERT_TRUE(rsa.hashAndSign(h, msg, sig, log)) << log.m_text;
        EXPECT_EQ(hex(sig), hexOfFile(p("sig.bin")));
        rsa.put_LittleEndian(true);
        DataBuffer rev;
        ASSERT_TRUE(rsa.hashAndSign(h, msg, rev, log));
        rev.reverseBytes();
        EXPECT_EQ(hex(rev), hexOfFile(p("sig.bin")));
    }
    DataBuffer sig;
    EXPECT_FALSE(rsa.hashAndSign("no-such-hash", msg, sig, log));
}

TEST_F(KeyObjects, RsaRefusesOtherKeysAndSignsNothingWithoutKey)
{
    _clsOwner rsaOwn(ClsRsa::createNewCls());
    ClsRsa &rsa = *static_cast<ClsRsa *>(rsaOwn.m_obj);
    LogKeep log;
    DataBuffer msg, sig;
    msg.append("abc", 3);
    EXPECT_FALSE(rsa.hashAndSign("sha256", msg, sig, log));
    EXPECT_TRUE(log.has("No signature key.")) << log.m_text;
    for (const char *f : {"ec.key", "ed.key"}) {
        ClsPrivateKey *k = privateKey(f, "", log);
        ASSERT_TRUE(k);
        _clsOwner own(k);
        EXPECT_FALSE(rsa.ImportPrivateKeyObj(*k)) << f;
        XString err;
        rsa.get_LastErrorText(err);
        EXPECT_NE(std::string(err.getUtf8()).find("not an RSA key"), std::string::npos);
    }
    LogKeep after;
    EXPECT_FALSE(rsa.hashAndSign("sha256", msg, sig, after));
    EXPECT_TRUE(after.has("No signature key."));
}

TEST_F(KeyObjects, PemContainerGivesPrivateKeyObjects)
{
    XString text, pw;
    text.appendUtf8((readAll(p("leaf.key")) + readAll(p("leaf.pem")) + readAll(p("ec.enc.pem"))).c_str());
    pw.appendUtf8("s3cret");
    _clsOwner own(ClsPem::createNewCls());
    ClsPem &pem = *static_cast<ClsPem *>(own.m_obj);
    LogKeep log;
    ASSERT_TRUE(pem.loadPem(text, pw, nullptr, log)) << log.m_text;
    ASSERT_EQ(pem.get_NumPrivateKeys(), 2);
    const char *want[] = {"leaf.p8.der", "ec.p8.der"};
    for (int i = 0; i < 2; ++i) {
        ClsPrivateKey *k = pem.getClsPrivateKey(i, log);
        ASSERT_TRUE(k) << log.m_text;
        EXPECT_EQ(derHex(*k), hexOfFile(p(want[i])));
        k->decRefCount();
    }
    EXPECT_EQ(pem.getClsPrivateKey(2, log), nullptr);
}

// ---------------- The public handles ----------------

TEST_F(KeyObjects, HandlesLoadAndGiveKeys)
{
    VmPrivateKey key;
    VmBinData bd;
    const std::string text = readAll(p("leaf.enc.pem"));
    ASSERT_TRUE(bd.AppendBinary2(text.data(), (unsigned)text.size()));
    EXPECT_FALSE(key.LoadAnyFormat(bd, "wrong"));
    EXPECT_FALSE(key.get_LastMethodSuccess());
    ASSERT_TRUE(key.LoadAnyFormat(bd, "s3cret")) << key.lastErrorText();
    EXPECT_TRUE(key.get_LastMethodSuccess());
    VmBinData der;
    ASSERT_TRUE(key.GetDer(der));
    EXPECT_EQ(hex(bytesOf(der)), hexOfFile(p("leaf.p8.der")));
    const char *pem = key.getPem();
    ASSERT_TRUE(pem);
    EXPECT_EQ(std::string(pem).rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    const char *xml = key.getXml();
    ASSERT_TRUE(xml);
    EXPECT_EQ(std::string(xml).rfind("<RSAKeyValue>", 0), 0u) << xml;
    EXPECT_STREQ(key.keyType(), "rsa");
    EXPECT_EQ(key.get_BitLength(), 2048);
    // The file variant, with and without a password.
    VmPrivateKey fromFile;
    ASSERT_TRUE(fromFile.LoadAnyFormatFile(p("ec.key").c_str(), nullptr)) << fromFile.lastErrorText();
    EXPECT_STREQ(fromFile.keyType(), "ecc");
    ASSERT_TRUE(fromFile.LoadAnyFormatFile(p("ed.enc.pem").c_str(), "s3cret")) << fromFile.lastErrorText();
    EXPECT_STREQ(fromFile.keyType(), "ed25519");
    EXPECT_FALSE(fromFile.LoadAnyFormatFile(p("missing.pem").c_str(), nullptr));

    VmPublicKey pub;
    ASSERT_TRUE(pub.LoadAnyFormatFile(p("leaf.spki.der").c_str(), nullptr)) << pub.lastErrorText();
    EXPECT_FALSE(pub.LoadAnyFormatFile(p("leaf.pem").c_str(), nullptr));  // a certificate is not a key
    VmBinData spki;
    ASSERT_TRUE(pub.GetDer(spki));
    EXPECT_EQ(hex(bytesOf(spki)), hexOfFile(p("leaf.spki.der")));
    ASSERT_TRUE(pub.getPem());
    EXPECT_EQ(std::string(pub.getPem()).rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
    ASSERT_TRUE(pub.getXml());
    // A private key given to a public-key handle leaves only its public part.
    ASSERT_TRUE(pub.LoadAnyFormat(bd, "s3cret"));
    ASSERT_TRUE(pub.GetDer(spki));
    EXPECT_EQ(hex(bytesOf(spki)), hexOfFile(p("leaf.spki.der")));
}

TEST_F(KeyObjects, RsaHandleSigns)
{
    VmPrivateKey key;
    ASSERT_TRUE(key.LoadAnyFormatFile(p("leaf.key").c_str(), ""));
    VmRsa rsa;
    VmBinData msg, sig;
    const std::string m = readAll(p("message.txt"));
    msg.AppendBinary2(m.data(), (unsigned)m.size());
    EXPECT_FALSE(rsa.HashAndSign("sha256", msg, sig));
    EXPECT_NE(std::string(rsa.lastErrorText()).find("No signature key."), std::string::npos);
    ASSERT_TRUE(rsa.ImportPrivateKeyObj(key));
    ASSERT_TRUE(shOk(std::string(kOpenssl) + " dgst -sha256 -sign " + p("leaf.key") + " -out " + p("sig256.bin") + " " +
                     p("message.txt")));
    ASSERT_TRUE(rsa.HashAndSign("sha256", msg, sig));
    EXPECT_EQ(hex(bytesOf(sig)), hexOfFile(p("sig256.bin")));
    rsa.put_LittleEndian(true);
    EXPECT_TRUE(rsa.get_LittleEndian());
    ASSERT_TRUE(rsa.HashAndSign("sha256", msg, sig));
    bytesOf(sig).reverseBytes();
    EXPECT_EQ(hex(bytesOf(sig)), hexOfFile(p("sig256.bin")));
    VmPrivateKey ec;
    ASSERT_TRUE(ec.LoadAnyFormatFile(p("ec.key").c_str(), ""));
    EXPECT_FALSE(rsa.ImportPrivateKeyObj(ec));
    // A handle without an object answers false and leaves LastMethodSuccess alone.
    VmPrivateKey invalid(key);
    EXPECT_FALSE(rsa.ImportPrivateKeyObj(invalid));
    EXPECT_FALSE(invalid.GetDer(sig));
    EXPECT_EQ(invalid.get_BitLength(), 0);
}

TEST_F(KeyObjects, HandlesCreateAndAdopt)
{
    VmPrivateKey *k = VmPrivateKey::createNew();
    VmPublicKey *pk = VmPublicKey::createNew();
    VmRsa *r = VmRsa::createNew();
    ASSERT_TRUE(k && pk && r);
    LogNull log;
    ClsPrivateKey *impl = privateKey("ec.key", "", log);
    ASSERT_TRUE(impl);
    k->inject(impl);
    EXPECT_EQ(k->getImpl(), static_cast<void *>(impl));
    EXPECT_STREQ(k->keyType(), "ecc");
    ClsPublicKey *pimpl = ClsPublicKey::createNewCls();
    pk->inject(pimpl);
    EXPECT_EQ(pk->getImpl(), static_cast<void *>(pimpl));
    ClsRsa *rimpl = ClsRsa::createNewCls();
    r->inject(rimpl);
    EXPECT_EQ(r->getImpl(), static_cast<void *>(rimpl));
    delete r;
    delete pk;
    delete k;
}
