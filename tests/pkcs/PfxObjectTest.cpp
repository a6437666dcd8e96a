// The PFX object: a certificate with its chain and key written as PFX, listed by
// "openssl pkcs12 -info" and "keytool -list -storetype PKCS12" with chain and key, in the
// default form, the legacy order and PBES2; read back with its key and password; a
// certificate without key refused with nothing added.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PfxTestUtil.h"
#include "foundation/ExtPtrArray.h"
#include "pkcs/ClsPfx.h"
#include "pkcs/ClsPrivateKey.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"

using namespace pfxtest;

namespace {

// Shared fixture for the writer tests: a leaf certificate with its private key, its CA without
// one, and a chain array listing both. The fixture holds its own reference on each certificate for
// the length of a test, and the holders in the chain are plain heap objects that TearDown deletes.
class PfxObject : public PfxFixture {
protected:
    void SetUp() override
    {
        PfxFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for
        // here. Otherwise the code below would go on to load files that may not exist.
        if (IsSkipped())
            return;
        LogKeep log;
        m_leaf = Certificate::createFromFile2(p("leaf.pem").c_str(), nullptr, log);
        m_ca = Certificate::createFromFile2(p("ca.pem").c_str(), nullptr, log);
        ASSERT_TRUE(m_leaf && m_ca) << log.m_text;
        // These references are the ones TearDown gives back with decRefCount, so the two places
        // must stay paired.
        m_leaf->incRefCount();
        m_ca->incRefCount();
        XString pem;
        pem.appendUtf8(readAll(p("leaf.key")).c_str());
        ASSERT_TRUE(m_leaf->setPrivateKeyPem(pem, log)) << log.m_text;
        // The chain holds the CA first and the leaf second. Having the leaf in its own chain makes
        // addCertWithChain meet it twice, which the certificate counts below depend on.
        ASSERT_TRUE(CertificateHolder::appendNewCertHolder(m_ca, m_chain, log));
        ASSERT_TRUE(CertificateHolder::appendNewCertHolder(m_leaf, m_chain, log));  // the leaf itself too
    }
    void TearDown() override
    {
        // Holders are taken off the end and deleted one by one while the fixture still has its
        // references on the certificates.
        while (m_chain.getSize())
            delete m_chain.removeAt(m_chain.getSize() - 1);
        if (m_leaf)
            m_leaf->decRefCount();
        if (m_ca)
            m_ca->decRefCount();
    }
    // A PFX object holding the leaf with its chain, written to path.
    bool writePfx(ClsPfx &pfx, const std::string &path, const char *password, LogBase &log)
    {
        // Nothing is written unless both steps before it succeed: a refused certificate returns
        // here, and the && below leaves the file untouched when pfxToDb fails.
        if (!pfx.addCertWithChain(*m_leaf, &m_chain, log))
            return false;
        XString pw;
        pw.appendUtf8(password);
        DataBuffer out;
        return pfx.pfxToDb(pw, out, log) && testcommon::writeFile(path, out.getData2(), out.getSize());
    }
    // With -nodes openssl prints the key unencrypted, under the "BEGIN PRIVATE KEY" header that
    // KeysAddedOnTheirOwn searches for. The path and password enter the shell command unquoted, so
    // callers pass plain words such as "storepw".
    static std::string info(const std::string &path, const char *password)
    {
        return sh(std::string(kOpenssl) + " pkcs12 -info -nodes -in " + path + " -passin pass:" + password);
    }

    Certificate *m_leaf = nullptr;
    Certificate *m_ca = nullptr;
    ExtPtrArray m_chain;
};

} // namespace

TEST_F(PfxObject, WritesCertificateChainAndKeyThatOpensslAndKeytoolList)
{
    // One row per output form. A null alg1 leaves the object's algorithms as created, and bagAlg
    // is expected twice in the listing, for the shrouded key bag and for the encrypted
    // certificates.
    struct Case {
        const char *what;
        const char *alg1;
        const char *options;
        const char *bagAlg;
        const char *mac;
        // True when the plain PKCS7 Data part, which carries the shrouded key, is listed before
        // the encrypted part with the certificates.
        bool dataFirst;
    } cases[] = {
        {"default", nullptr, "", "pbeWithSHA1And3-KeyTripleDES-CBC", "MAC: sha1", true},
        {"legacy order", nullptr, "LegacyOrder", "pbeWithSHA1And3-KeyTripleDES-CBC", "MAC: sha1", false},
        {"pbes2", "pbes2", "", "PBES2, PBKDF2, AES-256-CBC, Iteration 2000, PRF hmacWithSHA256", "MAC: sha256", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each row, released by its owner at the end of the pass, so no
        // algorithm, option or certificate carries over to the next row.
        _clsOwner own(ClsPfx::createNewCls());
        ClsPfx &pfx = *static_cast<ClsPfx *>(own.m_obj);
        if (c.alg1)
            pfx.setAlgorithms(c.alg1, "aes256-cbc", "hmacWithSha256");
        XString opts;
        opts.appendUtf8(c.options);
        pfx.put_UncommonOptions(opts);
        LogKeep log;
        const std::string out = p("object.p12");
        ASSERT_TRUE(writePfx(pfx, out, "storepw", log)) << log.m_text;
        EXPECT_EQ(pfx.get_NumCerts(), 2);  // the leaf given twice is kept once
        EXPECT_EQ(pfx.get_NumPrivateKeys(), 1);

        EXPECT_TRUE(shOk(std::string(kOpenssl) + " pkcs12 -info -noout -in " + out + " -passin pass:storepw"));
        const std::string text = info(out, "storepw");
        EXPECT_NE(text.find(c.mac), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("Shrouded Keybag: ") + c.bagAlg), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("PKCS7 Encrypted data: ") + c.bagAlg), std::string::npos) << text;
        // The two searches cannot hit the same line, as "PKCS7 Data" is not a substring of "PKCS7
        // Encrypted data". The smaller offset therefore tells which part openssl met first.
        size_t data = text.find("PKCS7 Data"), enc = text.find("PKCS7 Encrypted data");
        ASSERT_NE(data, std::string::npos);
        EXPECT_EQ(data < enc, c.dataFirst) << text;
        EXPECT_NE(text.find("subject=CN = leaf"), std::string::npos) << text;
        EXPECT_NE(text.find("subject=CN = Test CA"), std::string::npos) << text;
        // openssl's key is the leaf's key.
        ASSERT_TRUE(shOk(std::string(kOpenssl) + " pkcs12 -in " + out + " -nocerts -nodes -passin pass:storepw | " +
                         kOpenssl + " pkey -outform DER -out " + p("object.key.der")));
        // Both sides are DER, so the comparison does not depend on PEM headers or line breaks.
        EXPECT_EQ(hexOfFile(p("object.key.der")), hexOfFile(p("leaf.p8.der")));
        // keytool is optional: without it the openssl checks above still decide the row. A chain
        // length of 2 means that Java linked the leaf to its CA, not merely that it found two
        // certificates.
        if (tools::executable("/usr/bin/keytool")) {
            std::string list = sh("/usr/bin/keytool -list -v -storetype PKCS12 -keystore " + out + " -storepass storepw");
            EXPECT_NE(list.find("PrivateKeyEntry"), std::string::npos) << list;
            EXPECT_NE(list.find("Certificate chain length: 2"), std::string::npos) << list;
        }
    }
}

TEST_F(PfxObject, ReadsBackWithKeyAndPassword)
{
    LogKeep log;
    const std::string out = p("back.p12");
    {
        _clsOwner own(ClsPfx::createNewCls());
        // The literal is split because a hex escape takes in every hex digit that follows.
        // Unsplit, the c of "ckweg" would join the escape as \xbcc, which does not fit in a char.
        ASSERT_TRUE(writePfx(*static_cast<ClsPfx *>(own.m_obj), out, "r\xc3\xbc" "ckweg", log)) << log.m_text;
    }
    // A second object, created after the writer is gone, so all it knows comes from the file.
    _clsOwner own(ClsPfx::createNewCls());
    ClsPfx &pfx = *static_cast<ClsPfx *>(own.m_obj);
    XString pw, path;
    pw.appendUtf8("r\xc3\xbc" "ckweg");
    path.appendUtf8(out.c_str());
    ASSERT_TRUE(pfx.LoadPfxFile(path, pw));
    EXPECT_EQ(pfx.get_NumCerts(), 2);
    ASSERT_EQ(pfx.get_NumPrivateKeys(), 1);
    ClsPrivateKey *k = pfx.GetPrivateKey(0);
    ASSERT_TRUE(k);
    DataBuffer der;
    EXPECT_TRUE(k->getPrivateKeyDer(der, log));
    EXPECT_EQ(hex(der), hexOfFile(p("leaf.p8.der")));
    // The caller owns the object that GetPrivateKey returned and releases it here. Index 1 is one
    // past the single key and yields null.
    k->deleteSelf();
    EXPECT_EQ(pfx.GetPrivateKey(1), nullptr);
    // The certificates are filed in the object's repository.
    ASSERT_TRUE(pfx.getSystemCertsPtr());
    // The lookup goes by serial number in uppercase hex and by the issuer's common name, so it
    // finds the leaf and not the CA.
    Certificate *found = pfx.getSystemCertsPtr()->findCertificate("0A1B2C", "Test CA", nullptr, log);
    ASSERT_TRUE(found) << log.m_text;
    EXPECT_EQ(certHex(found), hexOfFile(p("leaf.der")));
    XString kept;
    pfx.getPassword(kept);
    EXPECT_STREQ(kept.getUtf8(), "r\xc3\xbc" "ckweg");
    // A wrong password fails and keeps what was loaded.
    XString wrong;
    // This differs from the right password only in u for ü, so the load can fail only if the
    // non-ASCII character really counts.
    wrong.appendUtf8("ruckweg");
    EXPECT_FALSE(pfx.LoadPfxFile(path, wrong));
    EXPECT_EQ(pfx.get_NumCerts(), 2);
    pfx.getPassword(kept);
    EXPECT_STREQ(kept.getUtf8(), "r\xc3\xbc" "ckweg");
    // And our store of it is what the object writes again.
    DataBuffer again;
    EXPECT_TRUE(pfx.ToBinary(pw, again));
    LogKeep l2;
    EXPECT_TRUE(loadPfx(out, "r\xc3\xbc" "ckweg", l2) != nullptr);
}

TEST_F(PfxObject, CertificateWithoutKeyIsRefused)
{
    _clsOwner own(ClsPfx::createNewCls());
    ClsPfx &pfx = *static_cast<ClsPfx *>(own.m_obj);
    LogKeep log;
    // The chain is the good one from SetUp, so the missing key of the CA is the only reason left
    // for the refusal.
    EXPECT_FALSE(pfx.addCertWithChain(*m_ca, &m_chain, log));
    EXPECT_TRUE(log.has("no exportable private key")) << log.m_text;
    EXPECT_EQ(pfx.get_NumCerts(), 0);
    EXPECT_EQ(pfx.get_NumPrivateKeys(), 0);
    // A chain member that cannot be had stops the call before anything is added.
    ExtPtrArray broken;
    // The 17 bytes are the text without its terminator. A holder is created even for bytes that
    // are no certificate, so the failure shows up later, when addCertWithChain needs the
    // certificate itself.
    CertificateHolder *bad = CertificateHolder::createFromBinary("not a certificate", 17, nullptr, log);
    ASSERT_TRUE(bad);
    broken.appendPtr(bad);
    // The leaf has its key and would be accepted alone, as the other tests show. The count of 0
    // afterwards proves that the chain is resolved before the leaf is added.
    EXPECT_FALSE(pfx.addCertWithChain(*m_leaf, &broken, log));
    EXPECT_EQ(pfx.get_NumCerts(), 0);
    delete broken.removeAt(0);
}

TEST_F(PfxObject, KeysAddedOnTheirOwn)
{
    _clsOwner own(ClsPfx::createNewCls());
    ClsPfx &pfx = *static_cast<ClsPfx *>(own.m_obj);
    _clsOwner keyOwn(ClsPrivateKey::createNewCls());
    ClsPrivateKey &key = *static_cast<ClsPrivateKey *>(keyOwn.m_obj);
    LogKeep log;
    EXPECT_FALSE(pfx.AddPrivateKey(key));  // empty
    DataBuffer data = fileBytes(p("ec.key"));
    XString none;
    ASSERT_TRUE(key.loadAnyFormat(data, none, log)) << log.m_text;
    // The same key object is refused while empty and accepted once loaded, so the earlier refusal
    // leaves nothing behind that blocks it.
    ASSERT_TRUE(pfx.AddPrivateKey(key));
    XString pw, path;
    pw.appendUtf8("k");
    path.appendUtf8(p("keyonly.p12").c_str());
    ASSERT_TRUE(pfx.ToFile(pw, path));
    // A PFX without any certificate is still a valid file, and openssl has to decrypt the key bag
    // to print this header.
    EXPECT_NE(info(p("keyonly.p12"), "k").find("BEGIN PRIVATE KEY"), std::string::npos);
}
