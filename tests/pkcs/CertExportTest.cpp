// The certificate object's exports and private keys through its public handle, against
// openssl: DER and PEM as openssl x509 writes them, the PkiPath as openssl asn1parse reads
// it, PFX files that openssl pkcs12 opens with their key and chain, and keys as openssl pkey
// writes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "CertObjectTestUtil.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "foundation/LogBase.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmPrivateKey.h"
#include "pki/Certificate.h"

using namespace certobj;

namespace {

std::string bytes(VmByteData &b) { return std::string(reinterpret_cast<const char *>(b.getData()), b.getSize()); }

std::string bytes(VmBinData &bd)
{
    VmByteData b;
    bd.GetBinary(b);
    return bytes(b);
}

std::string noCr(std::string t)
{
    std::string out;
    for (char c : t)
        if (c != '\r')
            out += c;
    return out;
}

// The bytes openssl writes with -out for the arguments (empty when it fails).
std::string osslFile(const std::string &args, const std::string &name)
{
    std::string out;
    std::string file = path(name);
    if (testcommon::runTool("openssl " + args + " -out " + file, nullptr, out) != 0)
        return "";
    return testcommon::readFile(file);
}

std::string pkeyDer(const std::string &keyFile) { return osslFile("pkey -in " + path(keyFile) + " -outform DER", "k.der"); }

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

bool errorHas(VmCert &c, const char *text) { return s(c.lastErrorText()).find(text) != std::string::npos; }

// A private-key handle loaded from a key file of the test directory.
std::unique_ptr<VmPrivateKey> keyFrom(const std::string &file)
{
    std::unique_ptr<VmPrivateKey> k(VmPrivateKey::createNew());
    if (k && !k->LoadAnyFormatFile(path(file).c_str(), ""))
        k.reset();
    return k;
}

} // namespace

TEST(CertExport, DerPemAndTextEqualOpenssl)
{
    NEED_FILES();
    VmCert c;
    ASSERT_TRUE(c.LoadFromFile(path("leaf.pem").c_str())) << s(c.lastErrorText());
    const std::string der = osslFile("x509 -in " + path("leaf.pem") + " -outform DER", "x.der");
    ASSERT_FALSE(der.empty());

    VmByteData out;
    ASSERT_TRUE(c.ExportCertDer(out));
    EXPECT_EQ(der, bytes(out));
    VmBinData bd;
    bd.AppendBinary2("ab", 2);
    ASSERT_TRUE(c.ExportCertDerBd(bd));
    EXPECT_EQ("ab" + der, bytes(bd)); // appended, not replaced

    for (auto save : {&VmCert::ExportCertDerFile, &VmCert::SaveToFile}) {
        std::string file = path("saved.der");
        std::remove(file.c_str());
        ASSERT_TRUE((c.*save)(file.c_str())) << s(c.lastErrorText());
        EXPECT_EQ(der, testcommon::readFile(file));
    }

    const std::string pem = osslFile("x509 -in " + path("leaf.pem") + " -outform PEM", "x.pem");
    const char *p = c.exportCertPem();
    ASSERT_TRUE(p);
    EXPECT_EQ(pem, noCr(p));
    EXPECT_EQ(count(p, "\r\n"), count(p, "\n")); // CRLF line ends only
    ASSERT_TRUE(c.ExportCertPemFile(path("saved.pem").c_str()));
    EXPECT_EQ(s(p), testcommon::readFile(path("saved.pem")));

    // GetEncoded: the body of the PEM, 64 characters a line, each line ended by CRLF.
    std::string enc = s(c.getEncoded());
    EXPECT_EQ(enc, s(c.encoded()));
    std::string body = s(p).substr(29); // after "-----BEGIN CERTIFICATE-----\r\n"
    body = body.substr(0, body.find("-----END"));
    EXPECT_EQ(body, enc);
    EXPECT_EQ("\r\n", enc.substr(enc.size() - 2));
    EXPECT_EQ(std::string::npos, enc.find("\r\n\r\n"));
    EXPECT_EQ(64u, enc.find("\r\n"));

    // The ASN.1 XML of the certificate: a sequence whose parts are sequences.
    std::string xml = s(c.exportCertXml());
    EXPECT_EQ(0u, xml.find("<?xml")) << xml.substr(0, 80);
    EXPECT_NE(std::string::npos, noCr(xml).find("<sequence>\n    <sequence>")) << xml.substr(0, 80);
}

TEST(CertExport, PkiPathOfOneCertificate)
{
    NEED_FILES();
    VmCert c;
    ASSERT_TRUE(c.LoadFromFile(path("leaf.der").c_str()));
    const char *b64 = c.x509PKIPathv1();
    ASSERT_TRUE(b64);
    EXPECT_EQ(std::string::npos, std::string(b64).find('\n'));
    VmBinData bd;
    ASSERT_TRUE(bd.AppendEncoded(b64, "base64"));
    std::string pkiPath = bytes(bd);
    std::string der = testcommon::readFile(path("leaf.der"));
    ASSERT_GT(der.size(), 255u);
    ASSERT_LT(der.size(), 65536u);
    std::string head = "\x30\x82";
    head += char(der.size() >> 8);
    head += char(der.size() & 0xFF);
    EXPECT_EQ(head + der, pkiPath);

    ASSERT_TRUE(testcommon::writeFile(path("leaf.pkipath"), pkiPath));
    std::string parsed = ossl("asn1parse -inform DER -in " + path("leaf.pkipath"));
    // The outer SEQUENCE holds the certificate's SEQUENCE (tbs, algorithm, signature).
    auto line = [](int offset, int depth, size_t len) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%5d:d=%d  hl=4 l=%4u cons: SEQUENCE", offset, depth, (unsigned)len);
        return std::string(buf);
    };
    EXPECT_EQ(0u, parsed.find(line(0, 0, der.size()))) << parsed;
    EXPECT_NE(std::string::npos, parsed.find(line(4, 1, der.size() - 4))) << parsed;
    EXPECT_NE(std::string::npos, parsed.find("leaf.example.com"));
}

TEST(CertExport, PemFileToDerFile)
{
    NEED_FILES();
    const std::string der = testcommon::readFile(path("leaf.der"));
    VmCert c; // no certificate needed
    std::string out = path("pem2der.der");
    ASSERT_TRUE(c.PemFileToDerFile(path("leaf.pem").c_str(), out.c_str())) << s(c.lastErrorText());
    EXPECT_EQ(der, testcommon::readFile(out));

    // Header lines end at the empty line; only what follows is decoded.
    VmBinData bd;
    bd.AppendBinary2(der.data(), (unsigned)der.size());
    std::string b64 = s(bd.getEncoded("base64"));
    std::string headed = "-----BEGIN RSA PRIVATE KEY-----\r\nProc-Type: 4,ENCRYPTED\r\n"
                         "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\r\n\r\n" +
                         b64 + "\r\n-----END RSA PRIVATE KEY-----\r\n";
    ASSERT_TRUE(testcommon::writeFile(path("headed.pem"), headed));
    std::remove(out.c_str());
    ASSERT_TRUE(c.PemFileToDerFile(path("headed.pem").c_str(), out.c_str())) << s(c.lastErrorText());
    EXPECT_EQ(der, testcommon::readFile(out));

    struct Bad {
        const char *text, *error;
    } bad[] = {
        {"-----BEGIN CERTIFICATE-----", "Failed to find base64 content"},
        {"-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nAAAA\n-----END X-----\n", "Failed to find base64 content after header"},
        {"MIIB not a PEM file", "does not begin"},
    };
    for (const Bad &b : bad) {
        ASSERT_TRUE(testcommon::writeFile(path("bad.pem"), std::string(b.text)));
        std::remove(out.c_str());
        EXPECT_FALSE(c.PemFileToDerFile(path("bad.pem").c_str(), out.c_str())) << b.text;
        EXPECT_TRUE(errorHas(c, b.error)) << b.text << "\n" << s(c.lastErrorText());
        EXPECT_TRUE(testcommon::readFile(out).empty());
    }
    EXPECT_FALSE(c.PemFileToDerFile(path("missing.pem").c_str(), out.c_str()));
}

TEST(CertExport, PfxWithKeyAndChainReadByOpenssl)
{
    NEED_FILES();
    VmCert c;
    ASSERT_TRUE(c.LoadPfxFile(path("leaf.pfx").c_str(), "secret")) << s(c.lastErrorText());
    const std::string leafKey = pkeyDer("leaf.key");
    ASSERT_FALSE(leafKey.empty());

    struct Case {
        bool chain;
        int certs;
    } cases[] = {{true, 3}, {false, 1}};
    for (const Case &k : cases) {
        std::string file = path(k.chain ? "chain-out.pfx" : "alone-out.pfx");
        ASSERT_TRUE(c.ExportToPfxFile(file.c_str(), "pw 2", k.chain)) << s(c.lastErrorText());
        std::string info;
        EXPECT_EQ(0, testcommon::runTool("openssl pkcs12 -info -noout -in " + file + " -passin 'pass:pw 2'", nullptr, info))
            << info;
        std::string all = ossl("pkcs12 -in " + file + " -passin 'pass:pw 2' -nodes");
        EXPECT_EQ(k.certs, count(all, "-----BEGIN CERTIFICATE-----")) << all;
        EXPECT_NE(std::string::npos, all.find("subject="));
        EXPECT_NE(std::string::npos, all.find("leaf.example.com"));
        std::string key = osslFile("pkcs12 -in " + file + " -passin 'pass:pw 2' -nocerts -nodes", "pfxkey.pem");
        ASSERT_FALSE(key.empty());
        EXPECT_EQ(leafKey, pkeyDer("pfxkey.pem"));
        if (k.chain) {
            EXPECT_NE(std::string::npos, all.find("Velmora Test Intermediate"));
            EXPECT_NE(std::string::npos, all.find("Velmora Test Root"));
        }
    }

    // The byte forms give a PFX of the same content.
    VmByteData data;
    ASSERT_TRUE(c.ExportToPfxData("pw", true, data));
    VmBinData bd;
    bd.AppendBinary2("old", 3);
    ASSERT_TRUE(c.ExportToPfxBd("pw", false, bd));
    for (const std::string &pfx : {bytes(data), bytes(bd)}) {
        ASSERT_TRUE(testcommon::writeFile(path("bytes.pfx"), pfx));
        std::string info;
        EXPECT_EQ(0, testcommon::runTool("openssl pkcs12 -info -noout -in " + path("bytes.pfx") + " -passin pass:pw",
                                         nullptr, info))
            << info;
    }
    // And the object reads its own export back with the key.
    VmCert back;
    ASSERT_TRUE(back.LoadPfxData(data, "pw")) << s(back.lastErrorText());
    EXPECT_TRUE(back.HasPrivateKey());
}

TEST(CertExport, PfxNeedsAnExportableKey)
{
    NEED_FILES();
    VmCert c;
    ASSERT_TRUE(c.LoadFromFile(path("leaf.der").c_str()));
    VmByteData data;
    EXPECT_FALSE(c.ExportToPfxData("pw", true, data));
    EXPECT_EQ(0u, data.getSize());
    EXPECT_TRUE(errorHas(c, "Failed to export private key.")) << s(c.lastErrorText());
    VmCert none;
    EXPECT_FALSE(none.ExportToPfxFile(path("none.pfx").c_str(), "pw", false));
    EXPECT_TRUE(errorHas(none, "No certificate"));
}

TEST(CertExport, KeysSetAndExported)
{
    NEED_FILES();
    struct Case {
        const char *cert, *key, *pemHeader;
    } cases[] = {
        {"leaf.pem", "leaf.key", "-----BEGIN RSA PRIVATE KEY-----"},
        {"inter.pem", "inter.key", "-----BEGIN EC PRIVATE KEY-----"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.cert);
        VmCert c;
        ASSERT_TRUE(c.LoadFromFile(path(k.cert).c_str()));
        EXPECT_FALSE(c.HasPrivateKey());
        EXPECT_FALSE(c.get_PrivateKeyExportable());
        EXPECT_FALSE(c.ExportPrivateKey());
        EXPECT_FALSE(c.getPrivateKeyPem());

        std::string pem = testcommon::readFile(path(k.key));
        ASSERT_TRUE(c.SetPrivateKeyPem(pem.c_str())) << s(c.lastErrorText());
        EXPECT_TRUE(c.HasPrivateKey());
        EXPECT_TRUE(c.get_PrivateKeyExportable());
        std::unique_ptr<VmPrivateKey> key(c.ExportPrivateKey());
        ASSERT_TRUE(key);
        EXPECT_TRUE(c.get_LastMethodSuccess());
        VmBinData keyDer;
        ASSERT_TRUE(key->GetDer(keyDer));
        EXPECT_EQ(pkeyDer(k.key), bytes(keyDer));
        // The PEM of the key passes openssl's key check and is the same key.
        std::string keyPem = s(c.getPrivateKeyPem());
        EXPECT_EQ(0u, keyPem.find(k.pemHeader));
        ASSERT_TRUE(testcommon::writeFile(path("got.key"), keyPem));
        std::string check;
        EXPECT_EQ(0, testcommon::runTool("openssl pkey -check -noout -in " + path("got.key"), nullptr, check)) << check;
        EXPECT_EQ(pkeyDer(k.key), pkeyDer("got.key"));

        // The public key is the certificate's, as openssl gives it.
        std::unique_ptr<VmPublicKey> pub(c.ExportPublicKey());
        ASSERT_TRUE(pub);
        VmBinData pubDer;
        ASSERT_TRUE(pub->GetDer(pubDer));
        std::string spki = osslFile("x509 -in " + path(k.cert) + " -noout -pubkey", "pub.pem");
        EXPECT_EQ(osslFile("pkey -pubin -in " + path("pub.pem") + " -outform DER", "pub.der"), bytes(pubDer));

        // The exported private key matches the certificate's public key.
        velmora::ClsCert *impl = static_cast<velmora::ClsCert *>(c.getImpl());
        velmora::LogNull log;
        velmora::ClsPrivateKey *priv = impl->exportPrivateKey(log);
        ASSERT_TRUE(priv);
        velmora::_vmPublicKey certKey;
        ASSERT_TRUE(impl->getCertificateDoNotDelete()->getCertPublicKey(certKey, log));
        EXPECT_TRUE(priv->matchesPubKey(certKey, log));
        EXPECT_TRUE(impl->verifyKeyMatches(priv->keyHolder(), log));
        priv->deleteSelf();

        // SetPrivateKey with the right key object on a fresh certificate.
        VmCert fresh;
        ASSERT_TRUE(fresh.LoadFromFile(path(k.cert).c_str()));
        std::unique_ptr<VmPrivateKey> right = keyFrom(k.key);
        ASSERT_TRUE(right);
        ASSERT_TRUE(fresh.SetPrivateKey(*right)) << s(fresh.lastErrorText());
        EXPECT_TRUE(fresh.HasPrivateKey());
    }
}

TEST(CertExport, WrongKeyIsRefused)
{
    NEED_FILES();
    VmCert c;
    ASSERT_TRUE(c.LoadFromFile(path("leaf.pem").c_str()));
    std::unique_ptr<VmPrivateKey> other = keyFrom("other.key");
    std::unique_ptr<VmPrivateKey> ec = keyFrom("inter.key");
    ASSERT_TRUE(other && ec);
    for (VmPrivateKey *k : {other.get(), ec.get()}) {
        EXPECT_FALSE(c.SetPrivateKey(*k));
        EXPECT_TRUE(errorHas(c, "This is not the private key for this certificate.")) << s(c.lastErrorText());
        EXPECT_FALSE(c.HasPrivateKey());
    }
    // A key set before stays when a wrong one is refused.
    std::unique_ptr<VmPrivateKey> right = keyFrom("leaf.key");
    ASSERT_TRUE(c.SetPrivateKey(*right));
    EXPECT_FALSE(c.SetPrivateKey(*other));
    std::unique_ptr<VmPrivateKey> kept(c.ExportPrivateKey());
    ASSERT_TRUE(kept);
    VmBinData der;
    kept->GetDer(der);
    EXPECT_EQ(pkeyDer("leaf.key"), bytes(der));

    velmora::ClsCert *impl = static_cast<velmora::ClsCert *>(c.getImpl());
    velmora::ClsPrivateKey *otherImpl = static_cast<velmora::ClsPrivateKey *>(other->getImpl());
    EXPECT_FALSE(impl->verifyKeyMatches(otherImpl->keyHolder(), impl->mlog()));
    EXPECT_TRUE(errorHas(c, "Cert's public key does not match the given key.")) << s(c.lastErrorText());

    // A PEM key is not checked, but an empty text leaves the certificate without key.
    EXPECT_FALSE(c.SetPrivateKeyPem(""));
    EXPECT_FALSE(c.HasPrivateKey());
}

TEST(CertExport, AvoidWindowsPkAccessKeepsKeysInMemory)
{
    NEED_FILES();
    VmCert c;
    ASSERT_TRUE(c.LoadPfxFile(path("leaf.pfx").c_str(), "secret"));
    c.put_AvoidWindowsPkAccess(true);
    std::unique_ptr<VmPrivateKey> key(c.ExportPrivateKey());
    EXPECT_TRUE(key);
    EXPECT_FALSE(c.get_PrivateKeyExportable());
    EXPECT_TRUE(s(c.lastErrorText()).find("Assuming non-exportable") != std::string::npos);

    VmCert bare;
    ASSERT_TRUE(bare.LoadFromFile(path("leaf.der").c_str()));
    bare.put_AvoidWindowsPkAccess(true);
    EXPECT_FALSE(bare.ExportPrivateKey());
    EXPECT_TRUE(errorHas(bare, "AvoidWindowPkAccess property is true."));
}

TEST(CertExport, WithoutCertificate)
{
    VmCert c;
    EXPECT_FALSE(c.exportCertPem());
    EXPECT_FALSE(c.get_LastMethodSuccess());
    EXPECT_TRUE(errorHas(c, "No certificate"));
    VmByteData out;
    EXPECT_FALSE(c.ExportCertDer(out));
    EXPECT_FALSE(c.getEncoded());
    EXPECT_FALSE(c.x509PKIPathv1());
    EXPECT_FALSE(c.exportCertXml());
    EXPECT_FALSE(c.SaveToFile("/nonexistent/x.der"));
    EXPECT_FALSE(c.HasPrivateKey());
    EXPECT_TRUE(errorHas(c, "No certificate loaded."));
    EXPECT_FALSE(c.get_PrivateKeyExportable());
    EXPECT_FALSE(c.ExportPrivateKey());
    EXPECT_FALSE(c.ExportPublicKey());
    EXPECT_FALSE(c.SetPrivateKeyPem("-----BEGIN PRIVATE KEY-----"));
}

TEST(CertExport, PfxWithAnotherKeyIsNotLoaded)
{
    NEED_FILES();
    // SetPrivateKeyPem does not check, so a certificate can carry a key of another one.
    VmCert c;
    ASSERT_TRUE(c.LoadFromFile(path("leaf.pem").c_str()));
    ASSERT_TRUE(c.SetPrivateKeyPem(testcommon::readFile(path("other.key")).c_str()));
    VmByteData pfx;
    ASSERT_TRUE(c.ExportToPfxData("pw", false, pfx)) << s(c.lastErrorText());
    VmCert back;
    EXPECT_FALSE(back.LoadPfxData(pfx, "pw"));
    // The reader pairs keys with certificates by their public half, so the key stays unpaired.
    EXPECT_TRUE(errorHas(back, "The certificate has no private key.")) << s(back.lastErrorText());
}
