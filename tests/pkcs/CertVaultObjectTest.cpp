// The certificate-vault object through its public handle: certificates, a chain, openssl
// PFX files and a PEM source with an encrypted key go in; the saved XML loads into a new
// object, which finds every certificate and key again, also for a certificate handle that
// uses the vault.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "CertApiTestUtil.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pkcs/CertMgr.h"
#include "pkcs/ClsXmlCertVault.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmXmlCertVault.h"
#include "pki/Certificate.h"
#include "pki/VmCertChain.h"

using certapi::has;
using certapi::path;
using certobj::ossl;
using certobj::s;

namespace {

velmora::CertMgr *mgrOf(VmXmlCertVault &v) { return static_cast<velmora::ClsXmlCertVault *>(v.getImpl())->getCertMgr(); }

std::string base64Of(const std::string &file) { return ossl("base64 -A -in " + path(file)); }

// The vault's certificate and key for a serial (hex) and issuer CN: whether the certificate
// is there, and whether its key is the one openssl holds in keyFile.
struct Found {
    bool cert;
    bool key;
};

// openssl prints a serial as a number; the library keeps its DER content bytes, which have a
// leading 00 when the number's top bit is set (openssl's random serials sometimes are).
std::string derSerialHex(const std::string &hex)
{
    return (!hex.empty() && strchr("89ABCDEFabcdef", hex[0])) ? "00" + hex : hex;
}

Found findIn(velmora::CertMgr &mgr, const char *serial, const char *issuerCn, const std::string &keyFile)
{
    velmora::LogNull log;
    velmora::DataBuffer der, key;
    Found f{mgr.findCertDer(serial, issuerCn, der, log), false};
    if (mgr.findPrivateKey(serial, issuerCn, key, log)) {
        // The key's public part against openssl's for the key file.
        std::string tmp = path(std::string("found-") + serial + ".der");
        testcommon::writeFile(tmp, key.getData2(), key.getSize());
        f.key = ossl("pkey -inform DER -in " + tmp + " -pubout") == ossl("pkey -in " + path(keyFile) + " -pubout");
    }
    return f;
}

} // namespace

TEST(CertVaultObject, NewObjectGivesTheEmptyDocument)
{
    VmXmlCertVault v;
    EXPECT_EQ(nullptr, mgrOf(v)) << "no vault before the first method";
    const char *xml = v.getXml();
    ASSERT_NE(nullptr, xml);
    EXPECT_TRUE(has(xml, "<vault>")) << xml;
    EXPECT_TRUE(has(xml, "<certFiles")) << xml;
    EXPECT_TRUE(has(xml, "<pfxFiles")) << xml;
    EXPECT_NE(nullptr, mgrOf(v)) << "GetXml makes the vault";
    EXPECT_TRUE(v.get_LastMethodSuccess());
}

TEST(CertVaultObject, EverySourceGoesInAndComesBackFromTheSavedXml)
{
    NEED_API_FILES();
    VmXmlCertVault v;
    v.put_MasterPassword("vault master");
    EXPECT_EQ("vault master", s(v.masterPassword()));

    VmCert pfxCert;
    ASSERT_TRUE(pfxCert.LoadPfxFile(path("leaf.pfx").c_str(), "secret")) << s(pfxCert.lastErrorText());
    VmCertChain *chain = pfxCert.GetCertChain();
    ASSERT_NE(nullptr, chain);
    EXPECT_EQ(3, chain->get_NumCerts());
    VmCert other;
    ASSERT_TRUE(other.LoadFromFile(path("other.pem").c_str()));

    std::string der = testcommon::readFile(path("root.der"));
    std::string pfx = testcommon::readFile(path("leaf-legacy.pfx"));
    VmByteData derBytes, pfxBytes;
    derBytes.append2(der.data(), (unsigned)der.size());
    pfxBytes.append2(pfx.data(), (unsigned)pfx.size());
    std::string pemText = testcommon::readFile(path("expired.pem"));

    struct Case {
        const char *name;
        std::function<bool()> add;
    } cases[] = {
        {"certificate handle", [&] { return v.AddCert(other); }},
        {"chain", [&] { return v.AddCertChain(*chain); }},
        {"certificate file", [&] { return v.AddCertFile(path("mail.pem").c_str()); }},
        {"certificate bytes", [&] { return v.AddCertBinary(derBytes); }},
        {"certificate text", [&] { return v.AddCertString(pemText.c_str()); }},
        {"certificate base64", [&] { return v.AddCertEncoded(base64Of("inter.pem").c_str(), "base64"); }},
        {"PFX file", [&] { return v.AddPfxFile(path("mail.pfx").c_str(), "mailpw"); }},
        {"PFX bytes (-legacy)", [&] { return v.AddPfxBinary(pfxBytes, "secret"); }},
        {"PFX base64", [&] { return v.AddPfxEncoded(base64Of("leaf.pfx").c_str(), "base64", "secret"); }},
        {"PEM source with password", [&] { return v.AddPemFile(path("leaf-source.pem").c_str(), "pem-pass"); }},
    };
    for (Case &k : cases) {
        EXPECT_TRUE(k.add()) << k.name << "\n" << s(v.lastErrorText());
        EXPECT_TRUE(v.get_LastMethodSuccess()) << k.name;
    }
    delete chain;

    std::string saved = path("vault-saved.xml");
    ASSERT_TRUE(v.SaveXml(saved.c_str())) << s(v.lastErrorText());
    std::string xml = testcommon::readFile(saved);
    EXPECT_EQ(std::string::npos, xml.find("secret")) << "no password in clear";
    EXPECT_EQ(std::string::npos, xml.find("BEGIN")) << "no key in clear";
    std::string lint;
    if (testcommon::runTool("xmllint --noout " + saved, nullptr, lint) != 127) {
        EXPECT_EQ("", lint);
    }

    struct Want {
        const char *what;
        const char *serial;
        const char *issuerCn;
        const char *keyFile;  // null: no key expected
    } wants[] = {
        {"leaf", "00FF", "Velmora Test Intermediate", "leaf.key"},
        {"mail", "7F01", "Velmora Test Root", "mail.key"},
        {"intermediate", "1234567890ABCDEF", "Velmora Test Root", nullptr},
        {"root", "05", "Velmora Test Root", nullptr},
        {"unrelated", nullptr, "Unrelated", nullptr},
        {"expired", "1000", "Velmora Test Root", nullptr},
    };
    for (int round = 0; round < 2; ++round) {
        VmXmlCertVault loaded;
        loaded.put_MasterPassword("vault master");
        bool ok = round == 0 ? loaded.LoadXmlFile(saved.c_str()) : loaded.LoadXml(xml.c_str());
        ASSERT_TRUE(ok) << s(loaded.lastErrorText());
        velmora::CertMgr *mgr = mgrOf(loaded);
        ASSERT_NE(nullptr, mgr);
        EXPECT_EQ(6, mgr->getNumCerts());
        for (Want &w : wants) {
            std::string serial = w.serial ? w.serial : derSerialHex(ossl("x509 -in " + path("other.pem") + " -noout -serial").substr(7));
            Found f = findIn(*mgr, serial.c_str(), w.issuerCn, w.keyFile ? w.keyFile : "");
            EXPECT_TRUE(f.cert) << w.what << " round " << round;
            EXPECT_EQ(w.keyFile != nullptr, f.key) << w.what << " round " << round;
        }

        // A certificate handle holding the leaf without its key finds the key, the issuer and
        // the chain to the root through the vault.
        VmCert leaf;
        ASSERT_TRUE(leaf.LoadFromFile(path("leaf.der").c_str()));
        EXPECT_FALSE(leaf.HasPrivateKey());
        ASSERT_TRUE(leaf.UseCertVault(loaded)) << s(leaf.lastErrorText());
        EXPECT_TRUE(leaf.get_LastMethodSuccess());
        EXPECT_TRUE(leaf.HasPrivateKey());
        const char *keyPem = leaf.getPrivateKeyPem();
        ASSERT_NE(nullptr, keyPem) << s(leaf.lastErrorText());
        std::string keyFile = path("from-vault.key");
        testcommon::writeFile(keyFile, std::string(keyPem));
        EXPECT_EQ(ossl("pkey -in " + path("leaf.key") + " -pubout"), ossl("pkey -in " + keyFile + " -pubout"));
        VmCert *issuer = leaf.FindIssuer();
        ASSERT_NE(nullptr, issuer);
        EXPECT_EQ("Velmora Test Intermediate", s(issuer->subjectCN()));
        delete issuer;
        VmCertChain *c = leaf.GetCertChain();
        ASSERT_NE(nullptr, c);
        EXPECT_TRUE(c->get_ReachesRoot());
        EXPECT_EQ(3, c->get_NumCerts());
        delete c;
    }
}

TEST(CertVaultObject, EdgeCases)
{
    NEED_API_FILES();
    // Text that decodes to nothing.
    VmXmlCertVault v;
    EXPECT_FALSE(v.AddCertEncoded("", "base64"));
    EXPECT_TRUE(has(v.lastErrorText(), "0 bytes after decoding..")) << s(v.lastErrorText());
    EXPECT_TRUE(has(v.lastErrorText(), "base64"));
    EXPECT_FALSE(v.AddPfxEncoded("", "hex", "x"));
    EXPECT_TRUE(has(v.lastErrorText(), "0 bytes after decoding.."));
    // Bytes that are not a certificate, a wrong PFX password, a missing file.
    EXPECT_FALSE(v.AddCertString("not a certificate"));
    EXPECT_FALSE(v.get_LastMethodSuccess());
    EXPECT_FALSE(v.AddPfxFile(path("leaf.pfx").c_str(), "wrong"));
    EXPECT_FALSE(v.AddCertFile(path("no-such.pem").c_str()));
    // A PEM source given as text, its private key among it, is not written into the log; a
    // path is.
    {
        VmXmlCertVault pemVault;
        std::string pemText = testcommon::readFile(path("leaf-source.pem"));
        ASSERT_NE(std::string::npos, pemText.find("PRIVATE KEY"));
        ASSERT_TRUE(pemVault.AddPemFile(pemText.c_str(), "pem-pass")) << s(pemVault.lastErrorText());
        std::string logged = s(pemVault.lastErrorText());
        EXPECT_FALSE(has(logged.c_str(), "PRIVATE KEY")) << logged;
        EXPECT_FALSE(has(logged.c_str(), "BEGIN CERTIFICATE")) << logged;
        EXPECT_TRUE(has(logged.c_str(), "pemTextLength")) << logged;
        ASSERT_TRUE(pemVault.AddPemFile(path("leaf-source.pem").c_str(), "pem-pass"));
        EXPECT_TRUE(has(pemVault.lastErrorText(), path("leaf-source.pem").c_str()));
    }
    // An empty chain adds nothing and succeeds.
    VmCertChain empty;
    EXPECT_TRUE(v.AddCertChain(empty));
    EXPECT_EQ(0, mgrOf(v)->getNumCerts());

    // A vault object that never made its vault gives a certificate nothing to use.
    VmXmlCertVault fresh;
    VmCert c;
    ASSERT_TRUE(c.LoadFromFile(path("leaf.pem").c_str()));
    EXPECT_FALSE(c.UseCertVault(fresh));
    EXPECT_FALSE(c.get_LastMethodSuccess());

    // What the vault gets after UseCertVault is seen at the next call only.
    VmXmlCertVault later;
    ASSERT_TRUE(later.AddCertFile(path("root.pem").c_str()));
    ASSERT_TRUE(c.UseCertVault(later));
    VmCertChain *chain = c.GetCertChain();
    ASSERT_NE(nullptr, chain);
    EXPECT_EQ(1, chain->get_NumCerts());
    delete chain;
    ASSERT_TRUE(later.AddCertFile(path("inter.pem").c_str()));
    chain = c.GetCertChain();
    ASSERT_NE(nullptr, chain);
    EXPECT_EQ(1, chain->get_NumCerts());
    delete chain;
    ASSERT_TRUE(c.UseCertVault(later));
    chain = c.GetCertChain();
    ASSERT_NE(nullptr, chain);
    EXPECT_EQ(3, chain->get_NumCerts());
    EXPECT_TRUE(chain->get_ReachesRoot());
    delete chain;

    // A key stored before the master password changes stays under the earlier one.
    VmXmlCertVault keys;
    ASSERT_TRUE(keys.AddPfxFile(path("mail.pfx").c_str(), "mailpw"));
    keys.put_MasterPassword("changed");
    EXPECT_EQ("changed", s(keys.masterPassword()));
    velmora::LogNull log;
    velmora::DataBuffer key;
    EXPECT_FALSE(mgrOf(keys)->findPrivateKey("7F01", "Velmora Test Root", key, log));
    velmora::StringBuffer initial;
    velmora::CertMgr::getDefaultMasterPassword(initial);
    keys.put_MasterPassword(initial.getString());
    EXPECT_TRUE(mgrOf(keys)->findPrivateKey("7F01", "Velmora Test Root", key, log));
}

TEST(CertVaultObject, InvalidHandleAnswersFalse)
{
    VmXmlCertVault v;
    v.dispose();
    VmXmlCertVault copy(v);  // a copy has no object
    EXPECT_FALSE(copy.AddCertString("x"));
    EXPECT_EQ(nullptr, copy.getXml());
    EXPECT_EQ(nullptr, copy.getImpl());
    VmCert c;
    EXPECT_FALSE(c.UseCertVault(copy));
}
