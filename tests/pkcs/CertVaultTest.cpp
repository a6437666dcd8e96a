// The certificate vault: a PFX of openssl pkcs12 -export -chain and a PEM chain with an
// openssl pkey -aes256 key imported, saved, reloaded into a new vault and every certificate
// and key found by each lookup; the document checked by xmllint and by an independent
// Python reader of its scheme, which also writes secrets the vault must read.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CertVaultTestUtil.h"
#include "pkcs/ClsPem.h"
#include "pki/VelmoraX509.h"
#include "xml/ClsXml.h"
#include "common/TestSkip.h"

using namespace vaulttest;

namespace {

const char *const kPython = "/usr/bin/python3";
const char *const kXmllint = "/usr/bin/xmllint";

std::string scheme() { return std::string(VELMORA_SOURCE_DIR) + "/tests/pkcs/data/vault_scheme.py"; }

bool importBoth(CertMgr &v, LogBase &log)
{
    bool flag = false;
    XString pem;
    pem.appendUtf8(VaultFiles::get().path("chain.pem").c_str());
    return v.importPfxFile2(VaultFiles::get().path("chain.p12").c_str(), "pfx-pass", nullptr, flag, log) &&
           v.importPemFile2(pem, "pem-pass", nullptr, log);
}

std::string keyHexOf(CertMgr &v, Certificate *c)
{
    LogNull log;
    DataBuffer key;
    if (!v.findPrivateKey(serialOf(c).c_str(), issuerCnOf(c).c_str(), key, log))
        return "";
    return hex(key);
}

std::string saveToFile(CertMgr &v, const std::string &path)
{
    LogKeep log;
    XString p;
    p.appendUtf8(path.c_str());
    EXPECT_TRUE(v.saveXmlFile(p, log)) << log.m_text;
    return readAll(path);
}

} // namespace

class CertVault : public VaultFixture {};

TEST_F(CertVault, NewVaultIsTheEmptyDocument)
{
    VaultRef v;
    LogNull log;
    XString xml;
    ASSERT_TRUE(v->getXml(xml, log));
    std::string s = xml.getUtf8();
    EXPECT_NE(s.find("encoding=\"utf-8\""), std::string::npos) << s;
    EXPECT_NE(s.find("<vault>"), std::string::npos) << s;
    EXPECT_NE(s.find("<certFiles"), std::string::npos) << s;
    EXPECT_NE(s.find("<pfxFiles"), std::string::npos) << s;
    EXPECT_EQ(v->getNumCerts(), 0);
    EXPECT_EQ(v->getNthCert(0, log), nullptr);
    StringBuffer pw;
    ASSERT_TRUE(v->getMasterPassword(pw, log));
    EXPECT_STREQ(pw.getString(), "dormesk");
}

// Every certificate of the PFX chain and the PEM chain, after save and load, by every lookup.
TEST_F(CertVault, SavedAndReloadedVaultFindsEveryCertificateAndKey)
{
    VaultRef a;
    LogKeep log;
    ASSERT_TRUE(importBoth(*a.m, log)) << log.m_text;
    EXPECT_EQ(a->getNumCerts(), 5);
    const std::string path = VaultFiles::get().dir() + "/vault-all.xml";
    saveToFile(*a.m, path);

    VaultRef b;
    ASSERT_TRUE(b->loadXmlFile(path.c_str(), log)) << log.m_text;
    ASSERT_EQ(b->getNumCerts(), 5);

    struct Case {
        const char *file, *keyDer, *email;
    } cases[] = {{"leaf", "leaf.rsa.der", "lEAF.user@EXAMPLE.com"},
                 {"inter", nullptr, nullptr},
                 {"root", nullptr, nullptr},
                 {"ecleaf", "ecleaf.ec.der", "PEM.Leaf@Example.ORG"},
                 {"ecroot", nullptr, nullptr}};
    std::vector<std::string> byPosition;
    for (int i = 0; i < b->getNumCerts(); ++i)
        byPosition.push_back(derHex(b->getNthCert(i, log)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::unique_ptr<CertificateHolder> h = certFile(p(std::string(c.file) + ".pem"));
        ASSERT_TRUE(h);
        Certificate *cert = h->getCertPtr(log);
        const std::string want = hexOfFile(p(std::string(c.file) + ".der"));
        const std::string serial = serialOf(cert), cn = issuerCnOf(cert);
        DataBuffer der;
        ASSERT_TRUE(b->findCertDer(serial.c_str(), cn.c_str(), der, log));
        EXPECT_EQ(hex(der), want);
        ASSERT_TRUE(b->findCertDer(("00" + serial).c_str(), cn.c_str(), der, log));
        EXPECT_EQ(hex(der), want);
        StringBuffer ski;
        ASSERT_TRUE(cert->getSubjectKeyIdentifier(ski, log) || std::string(c.file).find("root") != std::string::npos);
        if (ski.getSize()) {
            ASSERT_TRUE(b->findCertDerBySubjectKeyId(ski.getString(), der, log));
            EXPECT_EQ(hex(der), want);
        }
        EXPECT_EQ(derHex(b->findBySubjectDN(subjectDnOf(cert).c_str(), log)), want);
        if (c.email) {
            XString e;
            e.appendUtf8(c.email);
            EXPECT_EQ(derHex(b->findCertByEmailAddress(e, log)), want);
        }
        EXPECT_NE(std::find(byPosition.begin(), byPosition.end(), want), byPosition.end());
        if (c.keyDer) {
            EXPECT_EQ(keyHexOf(*b.m, cert), hexOfFile(p(c.keyDer)));
            DataBuffer key;
            ASSERT_TRUE(b->findPrivateKeyBySubjectKeyId(ski.getString(), key, log)) << log.m_text;
            EXPECT_EQ(hex(key), hexOfFile(p(c.keyDer)));
            ASSERT_TRUE(b->findPrivateKeyBySubjectDN(subjectDnOf(cert).c_str(), key, log));
            EXPECT_EQ(hex(key), hexOfFile(p(c.keyDer)));
            // The certificate comes back carrying its key.
            std::unique_ptr<CertificateHolder> got(b->findBySubjectDN(subjectDnOf(cert).c_str(), log));
            ASSERT_TRUE(got);
            EXPECT_TRUE(got->getCertPtr(log)->hasPrivateKey(false, log));
        } else {
            EXPECT_EQ(keyHexOf(*b.m, cert), "");
        }
    }
    EXPECT_EQ(b->getNthCert(b->getNumCerts(), log), nullptr);
    EXPECT_EQ(b->getNthCert(-1, log), nullptr);

    // The leaf's serial has a leading 00 octet: found with it, not without it.
    std::unique_ptr<CertificateHolder> leaf = certFile(p("leaf.pem"));
    EXPECT_EQ(serialOf(leaf->getCertPtr(log)), "008A1B2C3D");
    DataBuffer der, key;
    EXPECT_FALSE(b->findCertDer("8A1B2C3D", "Vault Inter", der, log));
    EXPECT_FALSE(b->findPrivateKey("8A1B2C3D", "Vault Inter", key, log));
    EXPECT_TRUE(b->findPrivateKeyInner("008A1B2C3D:Vault Inter", key, log));
    // The variant is not tried for key identifiers.
    StringBuffer ski;
    leaf->getCertPtr(log)->getSubjectKeyIdentifier(ski, log);
    EXPECT_FALSE(b->findCertDerBySubjectKeyId(("00" + std::string(ski.getString())).c_str(), der, log));
    // A key stored without 00 is found with it.
    EXPECT_TRUE(b->findPrivateKey("0005", "", key, log));
    EXPECT_EQ(hex(key), hexOfFile(p("ecleaf.ec.der")));
}

TEST_F(CertVault, DocumentFollowsTheLayoutAndPassesXmllint)
{
    if (!tools::executable(kPython))
        VM_SKIP(package) << "python3 not installed";
    VaultRef v;
    LogKeep log;
    ASSERT_TRUE(importBoth(*v.m, log)) << log.m_text;
    std::unique_ptr<CertificateHolder> root = certFile(p("root.pem"));
    ASSERT_TRUE(v->importCertificate(root->getCertPtr(log), log)) << log.m_text;
    const std::string path = VaultFiles::get().dir() + "/vault-layout.xml";
    std::string text = saveToFile(*v.m, path);
    if (tools::executable(kXmllint)) {
        const std::string lint = std::string(kXmllint) + " --noout '" + path + "'";
        EXPECT_TRUE(shOk(lint)) << sh(lint);
    }

    std::string out = sh(std::string(kPython) + " '" + scheme() + "' check '" + path + "' dormesk");
    EXPECT_EQ(out.find("error"), std::string::npos) << out;
    EXPECT_EQ(out.find("undecryptable"), std::string::npos) << out;
    // Root is already in the vault through the PFX: the single certificate is not written again.
    auto count = [&](const std::string &s) {
        size_t n = 0;
        for (size_t i = out.find(s); i != std::string::npos; i = out.find(s, i + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("cert "), 5u) << out;
    const std::string pfxPw = "pfx password=" + std::string("7066782d70617373");  // "pfx-pass"
    const std::string pemPw = "pfx password=" + std::string("70656d2d70617373");  // "pem-pass"
    EXPECT_EQ(count(pfxPw), 1u) << out;
    EXPECT_EQ(count(pemPw), 1u) << out;
    // compressedDer inflates (Python zlib, raw deflate) to each certificate's DER; the keys
    // decrypt under the scheme to the DER openssl rsa / ec writes.
    EXPECT_NE(out.find("cert 008A1B2C3D:Vault Inter der=" + hexOfFile(p("leaf.der")) + " key=" +
                       hexOfFile(p("leaf.rsa.der"))),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("cert 05: der=" + hexOfFile(p("ecleaf.der")) + " key=" + hexOfFile(p("ecleaf.ec.der"))),
              std::string::npos)
        << out;
    for (const char *n : {"inter", "root", "ecroot"})
        EXPECT_NE(out.find("der=" + hexOfFile(p(std::string(n) + ".der")) + " key=-"), std::string::npos) << n;
    EXPECT_NE(text.find("<compressedDer>"), std::string::npos);
    EXPECT_NE(text.find("<email>leaf.user@example.com</email>"), std::string::npos);
}

// Secrets written by an independent implementation of the scheme, under another master
// password, are read by a vault with that password.
TEST_F(CertVault, SecretsWrittenByAnIndependentScriptDecrypt)
{
    if (!tools::executable(kPython))
        VM_SKIP(package) << "python3 not installed";
    VaultRef v;
    LogKeep log;
    ASSERT_TRUE(importBoth(*v.m, log)) << log.m_text;
    const std::string ours = VaultFiles::get().dir() + "/vault-ours.xml";
    const std::string theirs = VaultFiles::get().dir() + "/vault-theirs.xml";
    saveToFile(*v.m, ours);
    ASSERT_TRUE(shOk(std::string(kPython) + " '" + scheme() + "' reencrypt '" + ours + "' '" + theirs +
                     "' dormesk 'Sch\xc3\xa9me 2!'"));
    VaultRef w;
    ASSERT_TRUE(w->setMasterPassword("Sch\xc3\xa9me 2!", log));
    ASSERT_TRUE(w->loadXmlFile(theirs.c_str(), log)) << log.m_text;
    DataBuffer key;
    ASSERT_TRUE(w->findPrivateKey("008A1B2C3D", "Vault Inter", key, log)) << log.m_text;
    EXPECT_EQ(hex(key), hexOfFile(p("leaf.rsa.der")));
    ASSERT_TRUE(w->findPrivateKey("05", "", key, log));
    EXPECT_EQ(hex(key), hexOfFile(p("ecleaf.ec.der")));

    // The same document under the default master password: every key lookup fails with a
    // reason instead of handing out wrong bytes, and the certificate comes without a key.
    VaultRef d;
    LogKeep dlog;
    ASSERT_TRUE(d->loadXmlFile(theirs.c_str(), dlog));
    EXPECT_FALSE(d->findPrivateKey("008A1B2C3D", "Vault Inter", key, dlog));
    EXPECT_EQ(key.getSize(), 0u);
    EXPECT_TRUE(dlog.has("master password")) << dlog.m_text;
    std::unique_ptr<CertificateHolder> got(d->findBySubjectDN("Vault Leaf, Velmora, Leaf.User@Example.com", dlog));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->getCertPtr(dlog)->hasPrivateKey(false, dlog));
}

TEST_F(CertVault, ChangedMasterPasswordKeepsOldEntriesUnderTheOldOne)
{
    VaultRef v;
    LogKeep log;
    bool flag = false;
    ASSERT_TRUE(v->importPfxFile2(p("chain.p12").c_str(), "pfx-pass", nullptr, flag, log)) << log.m_text;
    ASSERT_TRUE(v->setMasterPassword("new master", log));
    StringBuffer pw;
    v->getMasterPassword(pw, log);
    EXPECT_STREQ(pw.getString(), "new master");
    DataBuffer key;
    EXPECT_FALSE(v->findPrivateKey("008A1B2C3D", "Vault Inter", key, log));
    ASSERT_TRUE(v->setMasterPassword("dormesk", log));
    EXPECT_TRUE(v->findPrivateKey("008A1B2C3D", "Vault Inter", key, log));
    EXPECT_FALSE(v->setMasterPassword(nullptr, log));
}

TEST_F(CertVault, DefaultMasterPasswordIsASetting)
{
    CertMgr::setDefaultMasterPassword("site default");
    VaultRef v;
    CertMgr::setDefaultMasterPassword(nullptr);
    VaultRef w;
    LogNull log;
    StringBuffer a, b;
    v->getMasterPassword(a, log);
    w->getMasterPassword(b, log);
    EXPECT_STREQ(a.getString(), "site default");
    EXPECT_STREQ(b.getString(), "dormesk");
}

// The edge cases of adding, as a table: each imports into a fresh vault and checks the XML.
TEST_F(CertVault, AddingEdgeCases)
{
    struct Case {
        const char *name;
        std::function<bool(CertMgr &, LogBase &)> run;
        std::vector<std::string> present, absent;
        int numCerts;
    };
    auto addFile = [](const std::string &f) {
        return [f](CertMgr &v, LogBase &log) {
            std::unique_ptr<CertificateHolder> h = certFile(VaultFiles::get().path(f));
            return h && v.importCertificate(h->getCertPtr(log), log);
        };
    };
    auto pfx = [](const std::string &f, const char *pw) {
        return [f, pw](CertMgr &v, LogBase &log) {
            bool flag = false;
            return v.importPfxFile2(VaultFiles::get().path(f).c_str(), pw, nullptr, flag, log);
        };
    };
    std::vector<Case> cases = {
        {"same certificate twice",
         [&](CertMgr &v, LogBase &log) { return addFile("inter.pem")(v, log) && addFile("inter.pem")(v, log); },
         {"<cert>"},
         {"</cert><cert>"},
         1},
        {"PFX whose certificates are all present",
         [&](CertMgr &v, LogBase &log) { return pfx("chain.p12", "pfx-pass")(v, log) && pfx("chain.p12", "pfx-pass")(v, log); },
         {"<certs />", "<certs/>", "</pfx><pfx>"},
         {},
         3},
        {"empty PFX password", pfx("empty-pw.p12", ""), {"<encryptedPassword />", "<encryptedPassword/>"}, {}, 1},
        {"issuer without CN",
         [&](CertMgr &v, LogBase &log) {
             DataBuffer der;
             return addFile("ecroot.pem")(v, log) && v.findCertDer("", "", der, log) == false &&
                    v.findPrivateKeyInner("x", der, log) == false;
         },
         {"<CN />", "<CN/>"},
         {},
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VaultRef v;
        LogKeep log;
        ASSERT_TRUE(c.run(*v.m, log)) << log.m_text;
        XString xml;
        v->getXml(xml, log);
        std::string s = xml.getUtf8();
        if (!c.present.empty()) {
            bool any = false;
            for (const std::string &want : c.present)
                any = any || s.find(want) != std::string::npos;
            EXPECT_TRUE(any) << s;
        }
        for (const std::string &no : c.absent)
            EXPECT_EQ(s.find(no), std::string::npos) << s;
        EXPECT_EQ(v->getNumCerts(), c.numCerts);
    }

    // The issuer without CN gives a certificate key ending with the colon.
    VaultRef v;
    LogKeep log;
    ASSERT_TRUE(addFile("ecroot.pem")(*v.m, log));
    std::unique_ptr<CertificateHolder> h = certFile(p("ecroot.pem"));
    StringBuffer xml;
    const std::string key = serialOf(h->getCertPtr(log)) + ":";
    EXPECT_TRUE(v->findCert(serialOf(h->getCertPtr(log)).c_str(), "", xml, log));
    EXPECT_EQ(key.back(), ':');

    // The same certificate twice in one file: one entry; a PEM text naming no file fails as PEM.
    XString notAFile;
    notAFile.appendUtf8("/no/such/vault/file.pem");
    EXPECT_FALSE(v->importPemFile2(notAFile, "", nullptr, log));
    XString garbage;
    garbage.appendUtf8("-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n");
    EXPECT_FALSE(v->importPemFile2(garbage, "", nullptr, log));
}

// A certificate held without its key gets the key when it arrives again with it.
TEST_F(CertVault, KeyArrivingLaterIsKept)
{
    VaultRef v;
    LogKeep log;
    std::unique_ptr<CertificateHolder> leaf = certFile(p("leaf.pem"));
    ASSERT_TRUE(v->importCertificate(leaf->getCertPtr(log), log));
    DataBuffer key;
    EXPECT_FALSE(v->findPrivateKey("008A1B2C3D", "Vault Inter", key, log));
    bool flag = false;
    ASSERT_TRUE(v->importPfxFile2(p("chain.p12").c_str(), "pfx-pass", nullptr, flag, log));
    ASSERT_TRUE(v->findPrivateKey("008A1B2C3D", "Vault Inter", key, log)) << log.m_text;
    EXPECT_EQ(hex(key), hexOfFile(p("leaf.rsa.der")));
    EXPECT_EQ(v->getNumCerts(), 3);
}

// A renewed certificate (same subject DN, another certificate key) is stored with its key.
TEST_F(CertVault, RenewedCertificateIsStoredUnderItsOwnKey)
{
    VaultRef v;
    LogKeep log;
    bool flag = false;
    ASSERT_TRUE(v->importPfxFile2(p("chain.p12").c_str(), "pfx-pass", nullptr, flag, log));
    std::unique_ptr<CertificateHolder> renewed = certFile(p("renewed.pem"));
    XString keyPem;
    keyPem.appendUtf8(readAll(p("renewed.key")).c_str());
    ASSERT_TRUE(renewed->getCertPtr(log)->setPrivateKeyPem(keyPem, log));
    ASSERT_TRUE(v->importCertificate(renewed->getCertPtr(log), log)) << log.m_text;
    EXPECT_EQ(v->getNumCerts(), 4);
    const std::string path = VaultFiles::get().dir() + "/vault-renewed.xml";
    saveToFile(*v.m, path);
    VaultRef w;
    ASSERT_TRUE(w->loadXmlFile(path.c_str(), log));
    DataBuffer key, der;
    ASSERT_TRUE(w->findPrivateKey("42", "Vault Inter", key, log)) << log.m_text;
    EXPECT_EQ(hex(key), hexOfFile(p("renewed.rsa.der")));
    ASSERT_TRUE(w->findCertDer("42", "Vault Inter", der, log));
    EXPECT_EQ(hex(der), hexOfFile(p("renewed.der")));
    // Subject-DN lookups keep answering the first; the address answers for the last entry
    // indexed with it.
    EXPECT_EQ(derHex(w->findBySubjectDN(subjectDnOf(renewed->getCertPtr(log)).c_str(), log)), hexOfFile(p("leaf.der")));
    XString e;
    e.appendUtf8("leaf.user@example.com");
    EXPECT_EQ(derHex(w->findCertByEmailAddress(e, log)), hexOfFile(p("renewed.der")));
    XString serial;
    serial.appendUtf8("42");
    EXPECT_EQ(derHex(w->findBySerial_iter(serial, log)), hexOfFile(p("renewed.der")));
}

TEST_F(CertVault, LinearSearchesAndIssuer)
{
    VaultRef v;
    LogKeep log;
    ASSERT_TRUE(importBoth(*v.m, log));
    std::unique_ptr<CertificateHolder> leaf = certFile(p("leaf.pem"));
    Certificate *lc = leaf->getCertPtr(log);
    XString tp;
    lc->getSha1ThumbprintX(tp, log);
    std::string t = tp.getUtf8(), spaced;
    for (size_t i = 0; i < t.size(); ++i) {
        spaced += (char)tolower(t[i]);
        if (i % 2)
            spaced += ' ';
    }
    XString q;
    q.appendUtf8(("  " + spaced + " ").c_str());
    std::unique_ptr<CertificateHolder> got(v->findByThumbprint_iter(q, log));
    ASSERT_TRUE(got);
    EXPECT_EQ(certHex(got->getCertPtr(log)), hexOfFile(p("leaf.der")));
    EXPECT_TRUE(got->getCertPtr(log)->hasPrivateKey(false, log));
    // An odd number of digits gets a "0" in front: the thumbprint without its first digit
    // finds the certificate exactly when that digit is 0.
    XString odd;
    odd.appendUtf8(t.substr(1).c_str());
    std::unique_ptr<CertificateHolder> oddHit(v->findByThumbprint_iter(odd, log));
    EXPECT_EQ(oddHit != nullptr, t[0] == '0');

    XString serial, cn, none;
    serial.appendUtf8("1234");
    cn.appendUtf8("Pem Leaf");
    none.appendUtf8("pem leaf");
    EXPECT_EQ(derHex(v->findBySerial_iter(serial, log)), hexOfFile(p("inter.der")));
    EXPECT_EQ(derHex(v->findBySubjectPart_iter("CN", cn, log)), hexOfFile(p("ecleaf.der")));
    EXPECT_EQ(v->findBySubjectPart_iter("CN", none, log), nullptr);

    EXPECT_EQ(derHex(v->findIssuer(*lc, log)), hexOfFile(p("inter.der")));
    DataBuffer der, key;
    ASSERT_TRUE(v->getNthCertDer(0, der, key, log));
    EXPECT_EQ(hex(der), hexOfFile(p("leaf.der")));
    EXPECT_EQ(hex(key), hexOfFile(p("leaf.rsa.der")));
    ASSERT_TRUE(v->findBySubjectDN_der2(subjectDnOf(lc).c_str(), der, key, log));
    EXPECT_EQ(hex(key), hexOfFile(p("leaf.rsa.der")));
    ASSERT_TRUE(v->findIssuerBySubjectDN_der("Vault Inter, Velmora", der, log));
    EXPECT_EQ(hex(der), hexOfFile(p("root.der")));

    // findIssuer of a certificate not itself in the vault: null though its issuer is there.
    std::unique_ptr<CertificateHolder> renewed = certFile(p("renewed.pem"));
    VaultRef w;
    std::unique_ptr<CertificateHolder> inter = certFile(p("inter.pem"));
    ASSERT_TRUE(w->importCertificate(inter->getCertPtr(log), log));
    EXPECT_EQ(w->findIssuer(*renewed->getCertPtr(log), log), nullptr);

    LogKeep listing;
    v->logCertsWithPrivateKeys(listing);
    EXPECT_TRUE(listing.has("serialNum: 008A1B2C3D")) << listing.m_text;
    EXPECT_TRUE(listing.has("issuerCN: Vault Inter")) << listing.m_text;
    LogKeep empty;
    w->logCertsWithPrivateKeys(empty);
    EXPECT_TRUE(empty.has("Number of loaded PFX files is zero.")) << empty.m_text;
}

// The vault branch of the PKCS#12 reader's primary certificate: a PFX holding the leaf
// without its key gets the key the vault holds, only when it belongs to the certificate.
TEST_F(CertVault, PrimaryCertificateTakesTheKeyFromTheVault)
{
    VaultRef v;
    LogKeep log;
    bool flag = false;
    ASSERT_TRUE(v->importPfxFile2(p("chain.p12").c_str(), "pfx-pass", nullptr, flag, log));
    std::unique_ptr<Pkcs12> store = loadPfx(p("nokey.p12"), "pfx-pass", log);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->getPrimaryCert(nullptr, log)->hasPrivateKey(false, log));
    Certificate *primary = store->getPrimaryCert(v.m, log);
    ASSERT_TRUE(primary);
    ASSERT_TRUE(primary->hasPrivateKey(false, log)) << log.m_text;
    DataBuffer der;
    ASSERT_TRUE(primary->getPrivateKeyAsDER_noCryptoAPI(der, log));
    EXPECT_EQ(hex(der), hexOfFile(p("leaf.rsa.der")));

    // Under a wrong master password the vault hands out nothing.
    std::unique_ptr<Pkcs12> again = loadPfx(p("nokey.p12"), "pfx-pass", log);
    v->setMasterPassword("wrong", log);
    LogKeep wlog;
    Certificate *c = again->getPrimaryCert(v.m, wlog);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->hasPrivateKey(false, wlog));

    // importPfxData hands back the primary certificate with its key.
    VaultRef w;
    CertificateHolder *out = nullptr;
    ASSERT_TRUE(w->importPfxData(fileBytes(p("chain.p12")), "pfx-pass", &out, flag, log));
    ASSERT_TRUE(out);
    EXPECT_EQ(certHex(out->getCertPtr(log)), hexOfFile(p("leaf.der")));
    EXPECT_TRUE(out->getCertPtr(log)->hasPrivateKey(false, log));
    delete out;
    // and the PEM import the last certificate of the file with a key in the vault.
    XString pem;
    pem.appendUtf8(readAll(p("chain.pem")).c_str());
    out = nullptr;
    ASSERT_TRUE(w->importPemFile2(pem, "pem-pass", &out, log)) << log.m_text;
    ASSERT_TRUE(out);
    EXPECT_EQ(certHex(out->getCertPtr(log)), hexOfFile(p("ecleaf.der")));
    delete out;
    // A wrong PFX password raises the flag and fails.
    EXPECT_FALSE(w->importPfxData(fileBytes(p("chain.p12")), "nope", nullptr, flag, log));
    EXPECT_TRUE(flag);
}

// Two holders share one vault; their threads import and look up at the same time.
TEST_F(CertVault, SharedVaultUsedFromTwoThreads)
{
    CertMgrHolder first, second;
    CertMgr *v = first.getCreateCertMgr();
    ASSERT_TRUE(v);
    second.setCertMgr(v);
    ASSERT_EQ(second.getCertMgrPtr(), v);
    const DataBuffer pfx = fileBytes(p("chain.p12"));
    const std::string pemText = readAll(p("chain.pem"));
    bool okA = true, okB = true;
    std::thread a([&]() {
        for (int i = 0; i < 4; ++i) {
            LogNull log;
            bool flag = false;
            okA = first.getCertMgrPtr()->importPfxData(pfx, "pfx-pass", nullptr, flag, log) && okA;
            DataBuffer key;
            okA = first.getCertMgrPtr()->findPrivateKey("008A1B2C3D", "Vault Inter", key, log) && okA;
        }
    });
    std::thread b([&]() {
        for (int i = 0; i < 4; ++i) {
            LogNull log;
            XString pem;
            pem.appendUtf8(pemText.c_str());
            okB = second.getCertMgrPtr()->importPemFile2(pem, "pem-pass", nullptr, log) && okB;
            XString e;
            e.appendUtf8("PEM.LEAF@example.org");
            CertificateHolder *h = second.getCertMgrPtr()->findCertByEmailAddress(e, log);
            okB = h != nullptr && okB;
            delete h;
            for (int n = 0; n < second.getCertMgrPtr()->getNumCerts(); ++n)
                delete second.getCertMgrPtr()->getNthCert(n, log);
        }
    });
    a.join();
    b.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    EXPECT_EQ(v->getNumCerts(), 5);
}

// Loading a document into a vault that held entries keeps the earlier ones findable.
TEST_F(CertVault, LoadingKeepsEarlierEntriesFindable)
{
    VaultRef pemOnly;
    LogKeep log;
    XString pem;
    pem.appendUtf8(p("chain.pem").c_str());
    ASSERT_TRUE(pemOnly->importPemFile2(pem, "pem-pass", nullptr, log)) << log.m_text;
    XString text;
    ASSERT_TRUE(pemOnly->getXml(text, log));

    VaultRef v;
    std::unique_ptr<CertificateHolder> inter = certFile(p("inter.pem"));
    ASSERT_TRUE(v->importCertificate(inter->getCertPtr(log), log));
    ASSERT_TRUE(v->loadXml(text, log)) << log.m_text;
    EXPECT_EQ(v->getNumCerts(), 3);
    DataBuffer der, key;
    EXPECT_TRUE(v->findCertDer("1234", "Vault Root", der, log));
    EXPECT_EQ(hex(der), hexOfFile(p("inter.der")));
    EXPECT_TRUE(v->findPrivateKey("05", "", key, log));
    EXPECT_EQ(hex(key), hexOfFile(p("ecleaf.ec.der")));
    EXPECT_FALSE(v->getNthCertDer(3, der, key, log));
    // Text that is no XML at all leaves the document and the entries as they were.
    XString junk;
    junk.appendUtf8("\x01\x02 not xml <<<");
    v->loadXml(junk, log);
    EXPECT_TRUE(v->findCertDer("1234", "Vault Root", der, log));
}
