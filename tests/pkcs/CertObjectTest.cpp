// The certificate object through its public handle, against openssl: certificates, a chain
// and PFX files made by data/make_cert_object.sh; every property compared with what openssl
// x509 prints for the same certificate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmSettings.h"
#include "api/VmString.h"
#include "common/MadeDir.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "api/VmTask.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pkcs/CertMgr.h"
#include "pkcs/ClsCert.h"
#include "pkcs/VmCert.h"
#include "CertObjectTestUtil.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "pki/VmCertChain.h"

using namespace certobj;

namespace {

// The value after "name=" in a line of openssl x509 output.
std::string after(const std::string &line, const std::string &prefix)
{
    // A missing prefix gives a marker instead of an empty string, so the comparison that follows
    // fails and its message names what was absent. The match need not be at the start: with "=" as
    // prefix, everything up to the first equals sign of the fingerprint line is dropped.
    size_t p = line.find(prefix);
    return p == std::string::npos ? "<missing " + prefix + ">" : line.substr(p + prefix.size());
}

std::string noColons(std::string s)
{
    // Turns openssl's "AB:CD:EF" into "ABCDEF", the form in which the library gives thumbprints.
    // Text without colons comes back unchanged.
    std::string out;
    for (char c : s)
        if (c != ':')
            out += c;
    return out;
}

// openssl's "Dec 19 09:59:22 2026 GMT" as RFC 822 text.
std::string rfc822(const std::string &opensslDate)
{
    // openssl's date has no weekday, so the date tool works it out: "Jan 1 00:00:00 2020 GMT"
    // becomes "Wed, 01 Jan 2020 00:00:00 GMT". The -u keeps the hours in UTC, which the literal
    // GMT in the format relies on.
    std::string out;
    testcommon::runTool("date -u -d " + testcommon::shellQuote(opensslDate) + " '+%a, %d %b %Y %H:%M:%S GMT'", nullptr,
                        out);
    // The tool ends its output with a newline, which would make each comparison with a library
    // string fail.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// openssl's DN text with the library's short name of the e-mail attribute.
std::string libraryDn(std::string dn)
{
    size_t p;
    // 13 is the length of "emailAddress=". The loop ends because the replacement "E=" does not
    // contain the text searched for, so each pass removes one occurrence.
    while ((p = dn.find("emailAddress=")) != std::string::npos)
        dn.replace(p, 13, "E=");
    return dn;
}

// The test root as the only trusted root (the local machine's ROOT store) for one scope.
struct TrustTestRoot {
    // The store source is set through a static call and so outlives any one certificate handle;
    // the destructor puts it back for the tests that run later. A constructor returns nothing, so
    // the outcome is kept in ok, which the test has to check before it relies on the trust.
    TrustTestRoot() { ok = VmSettings::setCertStoreSource(true, "ROOT", path("root.pem").c_str()); }
    ~TrustTestRoot() { VmSettings::resetCertStoreSources(); }
    bool ok;
};

// The hex dump of a colon-separated openssl key identifier as base64.
std::string hexToBase64(const std::string &hex)
{
    // Both forms describe the same octets, so the hex is decoded to bytes and encoded again:
    // "AB:CD" becomes the bytes AB CD and then "q80=".
    VmBinData bd;
    bd.AppendEncoded(noColons(hex).c_str(), "hex");
    return s(bd.getEncoded("base64"));
}

} // namespace

TEST(CertObject, LoadsEveryFormat)
{
    // The first use in the program runs the script that makes the files; the static in dir() keeps
    // the result for later tests. The check has to come before any path(), which would build
    // "/leaf.pem" from an empty directory name.
    NEED_FILES();
    std::string pem = testcommon::readFile(path("leaf.pem"));
    std::string der = testcommon::readFile(path("leaf.der"));
    std::string b64;
    {
        // Bare base64 of the DER, without the BEGIN and END lines of PEM, for the cases that load
        // undecorated text.
        VmBinData bd;
        bd.AppendBinary2(der.data(), (unsigned)der.size());
        b64 = s(bd.getEncoded("base64"));
    }
    // Each source below holds the same leaf certificate, so one fingerprint from openssl serves as
    // the expected value for the whole table.
    std::string want = noColons(after(ossl("x509 -in " + path("leaf.pem") + " -noout -fingerprint -sha1"), "="));
    struct Case {
        const char *name;
        // The loaders capture the strings above by reference, so those strings must stay alive and
        // unchanged until the loop over the cases is done.
        std::function<bool(VmCert &)> load;
    } cases[] = {
        {"file PEM", [&](VmCert &c) { return c.LoadFromFile(path("leaf.pem").c_str()); }},
        {"file DER", [&](VmCert &c) { return c.LoadFromFile(path("leaf.der").c_str()); }},
        {"PEM", [&](VmCert &c) { return c.LoadPem(pem.c_str()); }},
        {"base64", [&](VmCert &c) { return c.LoadFromBase64(b64.c_str()); }},
        {"base64 given PEM", [&](VmCert &c) { return c.LoadFromBase64(pem.c_str()); }},
        {"SetFromEncoded", [&](VmCert &c) { return c.SetFromEncoded(b64.c_str()); }},
        {"bytes", [&](VmCert &c) {
             VmByteData bytes;
             bytes.append2(der.data(), (unsigned)der.size());
             return c.LoadFromBinary(bytes);
         }},
        {"borrowed bytes", [&](VmCert &c) { return c.LoadFromBinary2(der.data(), der.size()); }},
        {"binary data", [&](VmCert &c) {
             // PEM text goes into the binary object here, while the byte cases above pass DER: the
             // loader has to recognise the encoding from the content.
             VmBinData bd;
             bd.AppendBinary2(pem.data(), (unsigned)pem.size());
             return c.LoadFromBd(bd);
         }},
        {"PFX file", [&](VmCert &c) { return c.LoadPfxFile(path("leaf.pfx").c_str(), "secret"); }},
        {"legacy PFX file", [&](VmCert &c) { return c.LoadPfxFile(path("leaf-legacy.pfx").c_str(), "secret"); }},
        {"PFX byte data", [&](VmCert &c) {
             std::string pfx = testcommon::readFile(path("leaf.pfx"));
             VmByteData bytes;
             bytes.append2(pfx.data(), (unsigned)pfx.size());
             return c.LoadPfxData(bytes, "secret");
         }},
        {"PFX binary data", [&](VmCert &c) {
             std::string pfx = testcommon::readFile(path("leaf-legacy.pfx"));
             VmBinData bd;
             bd.AppendBinary2(pfx.data(), (unsigned)pfx.size());
             return c.LoadPfxBd(bd, "secret");
         }},
        {"PFX bytes", [&](VmCert &c) {
             std::string pfx = testcommon::readFile(path("leaf.pfx"));
             return c.LoadPfxData2(pfx.data(), pfx.size(), "secret");
         }},
    };
    for (Case &k : cases) {
        // A new handle for each case, so that a load that fails cannot pass the thumbprint check
        // with the certificate of the case before.
        VmCert cert;
        EXPECT_TRUE(k.load(cert)) << k.name << "\n" << s(cert.lastErrorText());
        EXPECT_TRUE(cert.get_LastMethodSuccess()) << k.name;
        EXPECT_EQ(want, s(cert.sha1Thumbprint())) << k.name;
    }
}

TEST(CertObject, PropertiesEqualOpenssl)
{
    NEED_FILES();
    for (const char *name : {"leaf.pem", "inter.pem", "root.pem", "mail.pem"}) {
        std::string f = path(name);
        VmCert c;
        ASSERT_TRUE(c.LoadFromFile(f.c_str())) << name;
        std::string x = "x509 -in " + f + " -noout ";
        // The name options make openssl print short attribute names separated by a comma and a
        // space, as the library does. The e-mail attribute still differs, which libraryDn evens
        // out.
        EXPECT_EQ(libraryDn(after(ossl(x + "-subject -nameopt sep_comma_plus_space,sname,utf8"), "subject=")),
                  s(c.subjectDN()))
            << name;
        EXPECT_EQ(libraryDn(after(ossl(x + "-issuer -nameopt sep_comma_plus_space,sname,utf8"), "issuer=")),
                  s(c.issuerDN()))
            << name;
        EXPECT_EQ(noColons(after(ossl(x + "-fingerprint -sha1"), "=")), s(c.sha1Thumbprint())) << name;
        EXPECT_EQ(rfc822(after(ossl(x + "-startdate"), "notBefore=")), s(c.validFromStr())) << name;
        EXPECT_EQ(rfc822(after(ossl(x + "-enddate"), "notAfter=")), s(c.validToStr())) << name;
        std::string serial = after(ossl(x + "-serial"), "serial=");
        // openssl drops the leading 00 octet that the DER of a serial with its top bit set has.
        std::string ours = s(c.serialNumber());
        // For the leaf, openssl prints "FF" and the library "00FF". A serial whose top bit is
        // clear, such as 7F01, is the same in both.
        EXPECT_TRUE(ours == serial || ours == "00" + serial) << name << " " << ours << " " << serial;
        EXPECT_EQ(3, c.get_CertVersion()) << name;
        EXPECT_FALSE(c.get_Expired()) << name;
        // The SHA-256 of the SubjectPublicKeyInfo DER.
        std::string spki;
        // The key goes from PEM to DER before it is hashed, because the fingerprint covers the DER
        // bytes and not their text form. The pipes need a shell, hence sh -c with the whole
        // pipeline quoted as one argument.
        testcommon::runTool("sh -c " + testcommon::shellQuote("openssl x509 -in " + f +
                                                               " -noout -pubkey | openssl pkey -pubin -outform der | "
                                                               "openssl dgst -sha256 -r | cut -c1-64"),
                            nullptr, spki);
        // A SHA-256 is 32 bytes, so 64 hex digits; cutting there drops the newline that follows
        // them.
        spki.resize(64);
        EXPECT_EQ(spki, s(c.getSpkiFingerprint("sha256", "hexlower"))) << name;
    }

    VmCert leaf;
    ASSERT_TRUE(leaf.LoadFromFile(path("leaf.pem").c_str()));
    EXPECT_EQ("DE", s(leaf.subjectC()));
    EXPECT_EQ("Bavaria", s(leaf.subjectS()));
    EXPECT_EQ("Munich", s(leaf.subjectL()));
    EXPECT_EQ("Leaf Org", s(leaf.subjectO()));
    EXPECT_EQ("Leaf Unit", s(leaf.subjectOU()));
    EXPECT_EQ("leaf.example.com", s(leaf.subjectCN()));
    EXPECT_EQ("leaf@example.com", s(leaf.subjectE()));
    EXPECT_EQ("Velmora Test Intermediate", s(leaf.issuerCN()));
    EXPECT_EQ("Velmora Test", s(leaf.issuerO()));
    EXPECT_EQ("US", s(leaf.issuerC()));
    EXPECT_EQ("", s(leaf.issuerOU()));
    // 255 is FF, whose top bit is set. DER integers are signed, so a 00 octet goes in front to
    // keep the number positive; the decimal form below does not show it.
    EXPECT_EQ("00FF", s(leaf.serialNumber()));
    EXPECT_EQ("255", s(leaf.serialDecimal()));
    std::string san = ossl("x509 -in " + path("leaf.pem") + " -noout -ext subjectAltName");
    EXPECT_NE(std::string::npos, san.find("email:" + s(leaf.rfc822Name()))) << san;
    EXPECT_EQ("http://ocsp.example.com/", s(leaf.ocspUrl()));
    std::string text = ossl("x509 -in " + path("leaf.pem") + " -noout -ext subjectKeyIdentifier,authorityKeyIdentifier");
    size_t ski = text.find("Subject Key Identifier:");
    ASSERT_NE(std::string::npos, ski);
    // 23 is the length of the label "Subject Key Identifier:". The identifier is 20 octets,
    // printed as 40 hex digits with 19 colons between them, so 59 characters.
    std::string skiHex = text.substr(text.find_first_not_of(" \n", ski + 23), 59);
    EXPECT_EQ(hexToBase64(skiHex), s(leaf.subjectKeyId()));
    VmCert inter;
    ASSERT_TRUE(inter.LoadFromFile(path("inter.pem").c_str()));
    // The leaf's authority key identifier names the key of its issuer, so it has to equal the
    // intermediate's own subject key identifier.
    EXPECT_EQ(s(inter.subjectKeyId()), s(leaf.authorityKeyId()));
    // 160 is 128 + 32: digitalSignature and keyEncipherment, counted from the top bit of the first
    // key usage octet.
    EXPECT_EQ(160, leaf.get_IntendedKeyUsage());
    EXPECT_EQ(6, inter.get_IntendedKeyUsage());   // keyCertSign, cRLSign
    EXPECT_TRUE(leaf.get_ForServerAuthentication());
    EXPECT_TRUE(leaf.get_ForClientAuthentication());
    EXPECT_FALSE(leaf.get_ForCodeSigning());
    EXPECT_FALSE(leaf.get_ForTimeStamping());
    EXPECT_FALSE(leaf.get_IsRoot());
    EXPECT_NE(std::string::npos, s(leaf.getExtensionAsXml("2.5.29.37")).find("1.3.6.1.5.5.7.3.1"));
    // An extension that the certificate lacks gives null, not an empty string.
    EXPECT_EQ(nullptr, leaf.getExtensionAsXml("1.2.3.4"));

    // Serial 05, one octet.
    VmCert root;
    ASSERT_TRUE(root.LoadFromFile(path("root.der").c_str()));
    EXPECT_EQ("05", s(root.serialNumber()));
    EXPECT_EQ("5", s(root.serialDecimal()));
    EXPECT_TRUE(root.get_IsRoot());
    EXPECT_TRUE(root.get_SelfSigned());
    EXPECT_FALSE(root.get_ForServerAuthentication());
    EXPECT_FALSE(root.get_ForSecureEmail());

    // No key usage; an EKU without emailProtection and an e-mail subject: the address in the
    // subject grants no e-mail use. An EKU of emailProtection alone does.
    VmCert mail;
    ASSERT_TRUE(mail.LoadFromFile(path("mail.pem").c_str()));
    // A certificate without the key usage extension reports 0, so 0 does not mean that each use is
    // forbidden: code signing and time stamping below still hold through the EKU.
    EXPECT_EQ(0, mail.get_IntendedKeyUsage());
    EXPECT_TRUE(mail.get_ForCodeSigning());
    EXPECT_TRUE(mail.get_ForTimeStamping());
    EXPECT_FALSE(mail.get_ForSecureEmail());
    VmCert smime;
    ASSERT_TRUE(smime.LoadFromFile(path("smime.pem").c_str()));
    EXPECT_TRUE(smime.get_ForSecureEmail());
    EXPECT_FALSE(smime.get_ForClientAuthentication());
    // With no e-mail address in the subject, the e-mail use seen above can only come from the EKU.
    EXPECT_EQ("", s(smime.subjectE()));
    EXPECT_EQ("7F01", s(mail.serialNumber()));
    // 7F01 is 127 * 256 + 1 = 32513.
    EXPECT_EQ("32513", s(mail.serialDecimal()));
}

TEST(CertObject, HashOfParts)
{
    NEED_FILES();
    VmCert leaf;
    ASSERT_TRUE(leaf.LoadFromFile(path("leaf.pem").c_str()));
    // The subject Name DER: openssl prints the hash of its canonical form, so the DER comes
    // from asn1parse of the TBS certificate instead.
    std::string subjectHex;
    testcommon::runTool(
        "sh -c " + testcommon::shellQuote("python3 -c \"import sys;from cryptography import x509;"
                                          "from cryptography.hazmat.primitives import hashes;"
                                          "c=x509.load_pem_x509_certificate(open('" +
                                          path("leaf.pem") +
                                          "','rb').read());"
                                          "h=hashes.Hash(hashes.SHA256());h.update(c.subject.public_bytes());"
                                          "print(h.finalize().hex())\""),
        nullptr, subjectHex);
    // The newline has to go first, or the length test below would count 65 characters and skip the
    // comparison.
    while (!subjectHex.empty() && subjectHex.back() == '\n')
        subjectHex.pop_back();
    // The comparison runs only when Python printed a full digest. Without the cryptography package
    // there is none, and the rest of the test still runs.
    if (subjectHex.size() == 64) {
        EXPECT_EQ(subjectHex, s(leaf.hashOf("subjectdn", "sha256", "hexlower")));
    }
    // The issuer is not known to a certificate loaded alone.
    EXPECT_EQ(nullptr, leaf.hashOf("IssuerPublicKey", "sha1", "hex"));
    EXPECT_NE(std::string::npos, s(leaf.lastErrorText()).find("Failed to get issuer cert."));
    EXPECT_EQ(nullptr, leaf.hashOf("NoSuchPart", "sha256", "hex"));
    std::string err = s(leaf.lastErrorText());
    EXPECT_NE(std::string::npos, err.find("Failed.")) << err;
}

TEST(CertObject, PfxChoosesKeyAndChecksIt)
{
    NEED_FILES();
    VmCert c;
    EXPECT_FALSE(c.LoadPfxFile(path("leaf.pfx").c_str(), "wrong"));
    EXPECT_NE(std::string::npos, s(c.lastErrorText()).find("No primary certificate found."));
    ASSERT_TRUE(c.LoadPfxFile(path("leaf.pfx").c_str(), "secret")) << s(c.lastErrorText());
    EXPECT_EQ("leaf.example.com", s(c.subjectCN()));
    // Its chain came with it: the issuer and the whole chain are found.
    std::unique_ptr<VmCertChain> chain(c.GetCertChain());
    ASSERT_TRUE(chain);
    // The leaf, the intermediate and the root.
    EXPECT_EQ(3, chain->get_NumCerts());
    EXPECT_TRUE(chain->get_ReachesRoot());
    // The signatures hold, but the root is trusted by nobody.
    EXPECT_FALSE(c.VerifySignature());

    // Without a private key the first certificate stays loaded and the call fails.
    VmCert nokey;
    EXPECT_FALSE(nokey.LoadPfxFile(path("nokey.pfx").c_str(), "secret"));
    // This differs from a wrong password, checked below: here the file could be read, so its
    // certificate replaces what the handle held even though the call reports failure.
    EXPECT_EQ("leaf.example.com", s(nokey.subjectCN()));

    // A wrong password keeps the certificate held before.
    VmCert keep;
    ASSERT_TRUE(keep.LoadFromFile(path("root.pem").c_str()));
    EXPECT_FALSE(keep.LoadPfxFile(path("leaf.pfx").c_str(), "nope"));
    EXPECT_EQ("Velmora Test Root", s(keep.subjectCN()));
}

TEST(CertObject, IssuerAndChainThroughTheRepository)
{
    NEED_FILES();
    // Has to live until the end of the test, since the checks of VerifySignature and
    // get_TrustedRoot down to the last line depend on this root.
    TrustTestRoot trust;
    ASSERT_TRUE(trust.ok);
    VmCert leaf;
    ASSERT_TRUE(leaf.LoadFromFile(path("leaf.pem").c_str()));
    // A fresh repository knows nothing of the issuer.
    EXPECT_EQ(nullptr, leaf.FindIssuer());
    // The root is trusted, but without the intermediate there is no path from the leaf to it.
    EXPECT_FALSE(leaf.VerifySignature());

    // From a PFX with the chain, the issuers are found through the repository.
    ASSERT_TRUE(leaf.LoadPfxFile(path("leaf.pfx").c_str(), "secret"));
    std::unique_ptr<VmCert> inter(leaf.FindIssuer());
    ASSERT_TRUE(inter);
    EXPECT_TRUE(leaf.get_LastMethodSuccess());
    EXPECT_EQ("Velmora Test Intermediate", s(inter->subjectCN()));
    // The search goes on from the handle that FindIssuer returned, so that handle too must reach
    // the certificates the PFX brought.
    std::unique_ptr<VmCert> root(inter->FindIssuer());
    ASSERT_TRUE(root);
    EXPECT_EQ("Velmora Test Root", s(root->subjectCN()));
    // A self-signed certificate is its own issuer, in a second handle on the same object.
    std::unique_ptr<VmCert> again(root->FindIssuer());
    ASSERT_TRUE(again);
    EXPECT_EQ(root->getImpl(), again->getImpl());
    // Deleting the first handle must not take the shared object with it; the second one has to
    // keep it alive by itself.
    root.reset();
    EXPECT_EQ("Velmora Test Root", s(again->subjectCN()));

    EXPECT_TRUE(leaf.VerifySignature());
    // The first call builds and checks the chain, the second must answer from the cache. The
    // message looked for next is in the log of this second call.
    EXPECT_TRUE(leaf.VerifySignature());
    EXPECT_NE(std::string::npos,
              s(leaf.lastErrorText())
                  .find("Cert chain previously built and signatures previously verified.  Using the cached result."));
    // The issuer (an EC key) is known now: the hash of its SubjectPublicKeyInfo DER.
    std::string issuerKeyHash;
    testcommon::runTool("sh -c " + testcommon::shellQuote("openssl x509 -in " + path("inter.pem") +
                                                           " -noout -pubkey | openssl pkey -pubin -outform der | "
                                                           "openssl dgst -sha256 -r | cut -c1-64"),
                        nullptr, issuerKeyHash);
    issuerKeyHash.resize(64);
    // The same part gave null in HashOfParts, where the leaf was loaded alone and its issuer could
    // not be found.
    EXPECT_EQ(issuerKeyHash, s(leaf.hashOf("IssuerPublicKey", "sha256", "hexlower")));

    // openssl verify agrees with the chain.
    std::string out;
    ASSERT_EQ(0, testcommon::runTool("openssl verify -CAfile " + path("root.pem") + " -untrusted " +
                                         path("inter.pem") + " " + path("leaf.pem"),
                                     nullptr, out));

    // Another certificate loaded: the cached chain goes with the old one.
    ASSERT_TRUE(leaf.LoadFromFile(path("other.pem").c_str()));
    EXPECT_FALSE(leaf.VerifySignature());  // self-signed and not trusted
    EXPECT_FALSE(leaf.get_TrustedRoot());
    ASSERT_TRUE(leaf.LoadFromFile(path("root.pem").c_str()));
    EXPECT_TRUE(leaf.get_TrustedRoot());
    EXPECT_TRUE(leaf.VerifySignature());
}

TEST(CertObject, StoreDirectoryLookups)
{
    NEED_FILES();
    ASSERT_TRUE(VmSettings::setCertStoreSource(false, "CA", path("store").c_str()));
    // A failed ASSERT returns from the test at once; the destructor resets the stores on that way
    // out too, so later tests do not see this directory.
    struct Reset {
        ~Reset() { VmSettings::resetCertStoreSources(); }
    } reset;
    VmCert c;
    std::string thumb = noColons(after(ossl("x509 -in " + path("inter.pem") + " -noout -fingerprint -sha1"), "="));
    EXPECT_TRUE(c.LoadByThumbprint(thumb.c_str(), "hex")) << s(c.lastErrorText());
    EXPECT_EQ("Velmora Test Intermediate", s(c.subjectCN()));
    EXPECT_TRUE(c.LoadByCommonName("leaf.example.com")) << s(c.lastErrorText());
    // The serial tells that the certificate now held is the leaf and no longer the intermediate
    // found by thumbprint.
    EXPECT_EQ("00FF", s(c.serialNumber()));
    // The intermediate and root come from the same store: the chain completes.
    std::unique_ptr<VmCertChain> chain(c.GetCertChain());
    ASSERT_TRUE(chain);
    EXPECT_EQ(3, chain->get_NumCerts());

    EXPECT_FALSE(c.LoadByCommonName("nobody"));
    EXPECT_NE(std::string::npos, s(c.lastErrorText()).find("Failed to find certificate."));
    // A hash of the wrong length fails at once and keeps the certificate.
    ASSERT_TRUE(c.LoadFromFile(path("root.pem").c_str()));
    // 64 hex digits are 32 bytes, the size of a SHA-256, while the lookup takes only 16 or 20.
    EXPECT_FALSE(c.LoadByThumbprint(std::string(64, 'A').c_str(), "hex"));
    EXPECT_NE(std::string::npos, s(c.lastErrorText()).find("Hash must be 16 bytes (md5) or 20 bytes (sha1)"));
    EXPECT_EQ("Velmora Test Root", s(c.subjectCN()));
}

TEST(CertObject, ExpiryAndDates)
{
    NEED_FILES();
    VmCert old;
    ASSERT_TRUE(old.LoadFromFile(path("expired.pem").c_str()));
    EXPECT_TRUE(old.get_Expired());
    EXPECT_EQ("Wed, 01 Jan 2020 00:00:00 GMT", s(old.validFromStr()));
    EXPECT_EQ("Fri, 01 Jan 2021 00:00:00 GMT", s(old.validToStr()));
    std::unique_ptr<VmDateTime> from(old.GetValidFromDt());
    ASSERT_TRUE(from);
    EXPECT_EQ(1577836800u, from->GetAsUnixTime(false));
    std::unique_ptr<VmDateTime> to(old.GetValidToDt());
    ASSERT_TRUE(to);
    // 1609459200 - 1577836800 = 31622400 seconds, which is 366 days of 86400: the year 2020 had a
    // leap day.
    EXPECT_EQ(1609459200u, to->GetAsUnixTime(false));
}

TEST(CertObject, EmptyHandleRules)
{
    VmCert c;
    // On an empty handle a text property gives an empty string, not null, and the reason is left
    // in the error text.
    EXPECT_EQ("", s(c.issuerCN()));
    EXPECT_NE(std::string::npos, s(c.lastErrorText()).find("No certificate"));
    EXPECT_FALSE(c.get_TrustedRoot());
    // The message of the call before must be gone: get_TrustedRoot answers false without reporting
    // the lack of a certificate.
    EXPECT_EQ(std::string::npos, s(c.lastErrorText()).find("No certificate"));
    // -1 is apart from both a yes and a no. The boolean property below has no third value and
    // answers false.
    EXPECT_EQ(-1, c.CheckRevoked());
    EXPECT_FALSE(c.get_Revoked());
    EXPECT_FALSE(c.VerifySignature());
    EXPECT_EQ(nullptr, c.FindIssuer());
    EXPECT_FALSE(c.get_LastMethodSuccess());
    EXPECT_EQ(nullptr, c.GetCertChain());
    // Unlike FindIssuer and GetCertChain, the date call returns an object even without a
    // certificate, so only the error text tells that the date is not the certificate's.
    std::unique_ptr<VmDateTime> now(c.GetValidFromDt());
    ASSERT_TRUE(now);
    EXPECT_NE(std::string::npos, s(c.lastErrorText()).find("No certificate, returning current date/time."));
    EXPECT_FALSE(c.SetFromEncoded("not a certificate"));
    EXPECT_FALSE(c.get_LastMethodSuccess());
    EXPECT_FALSE(c.LoadFromFile("/nonexistent/file.pem"));
    EXPECT_EQ(nullptr, c.hashOf("SubjectDN", "sha256", "hex"));
    EXPECT_NE(std::string::npos, s(c.lastErrorText()).find("No cert loaded."));
    // The ring of ten result strings: a text stays valid through the nine following calls.
    if (!dir().empty()) {
        // Only this last block needs the files, so a condition guards it and the checks above run
        // without openssl too.
        ASSERT_TRUE(c.LoadFromFile(path("leaf.pem").c_str()));
        // The raw pointer is kept on purpose: a copy made with s() would stay valid however the
        // ring behaved.
        const char *first = c.subjectCN();
        // The subject takes one of the ten places and these calls the other nine. A tenth call
        // could reuse the first place, so the count must not grow.
        for (int i = 0; i < 9; ++i)
            EXPECT_STREQ("Velmora Test Intermediate", c.issuerCN());
        EXPECT_STREQ("leaf.example.com", first);
    }
}

TEST(CertObject, ValidFromInLocalTime)
{
    NEED_FILES();
    const char *oldTz = std::getenv("TZ");
    // setenv may overwrite or free the text that getenv pointed to, so it is copied first.
    // Afterwards oldTz serves only to tell an unset variable from an empty one.
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "Asia/Tokyo", 1);
    // Makes the C library read the changed TZ.
    tzset();
    VmCert old;
    ASSERT_TRUE(old.LoadFromFile(path("expired.pem").c_str()));
    velmora::SYSTEMTIME st;
    old.get_ValidFrom(st);
    EXPECT_EQ(2020, st.wYear);
    EXPECT_EQ(9, st.wHour);  // 00:00 UTC is 09:00 in Tokyo
    // The text form stays in GMT whatever the time zone is; only the SYSTEMTIME above is local.
    EXPECT_EQ("Wed, 01 Jan 2020 00:00:00 GMT", s(old.validFromStr()));
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(CertObject, VaultServesLookupsUntilTheNextLoad)
{
    NEED_FILES();
    velmora::LogNull log;
    // The manager starts with one reference, which belongs to the test and is given back in the
    // last line.
    velmora::CertMgr *mgr = velmora::CertMgr::createRcNew_refcount1();
    ASSERT_NE(nullptr, mgr);
    // Only the issuers go into the vault; the leaf is loaded by itself, so a chain of three proves
    // that the vault was consulted.
    for (const char *name : {"root.der", "inter.pem"}) {
        velmora::Certificate *c = velmora::Certificate::createFromFile2(path(name).c_str(), nullptr, log);
        ASSERT_NE(nullptr, c);
        // The test holds a reference of its own during the import and then lets go of it; from
        // there on the vault keeps the certificate.
        c->incRefCount();
        EXPECT_TRUE(mgr->importCertificate(c, log));
        c->decRefCount();
    }
    velmora::ClsCert *leaf = velmora::ClsCert::createNewCls();
    ASSERT_NE(nullptr, leaf);
    velmora::XString file;
    file.appendUtf8(path("leaf.pem").c_str());
    ASSERT_TRUE(leaf->LoadFromFile(file));
    {
        // The source object ends with this block, before the chain is built. The lookup must
        // therefore not need it any more, while the manager behind it has to stay alive.
        velmora::CertMgrSource source(*mgr);
        EXPECT_TRUE(leaf->useCertVaultSource(source, log));
    }
    velmora::ClsCertChain *chain = leaf->getCertChain(true, log);
    ASSERT_NE(nullptr, chain);
    EXPECT_EQ(3, chain->get_NumCerts());
    chain->deleteSelf();
    // A new load starts a new repository: the vault is no longer consulted.
    ASSERT_TRUE(leaf->LoadFromFile(file));
    // The same call gave three certificates before the reload; now the issuers cannot be found and
    // the result is null.
    EXPECT_EQ(nullptr, leaf->getCertChain(true, log));
    leaf->deleteSelf();
    mgr->decRefCount();
}

TEST(CertObject, LoadingDetails)
{
    NEED_FILES();
    VmCert c;
    std::string pem = testcommon::readFile(path("leaf.pem"));
    ASSERT_TRUE(c.LoadFromBase64(pem.c_str()));
    // The log shows that the base64 loader noticed the PEM text and passed it on to the PEM
    // loader.
    EXPECT_NE(std::string::npos, s(c.lastErrorText()).find("LoadPem"));
    // A task that has not run holds no certificate: the handle keeps its own.
    VmTask task;
    EXPECT_FALSE(c.LoadTaskResult(task));
    EXPECT_EQ("leaf.example.com", s(c.subjectCN()));
    // E-mail lookups on a fresh repository without the store search find nothing.
    bool saved = VmSettings::m_autoSearchWinCertStores;
    // The switch is a static member shared by the whole program, so it is put back below. The
    // checks in between use EXPECT, which goes on after a failure and so reaches that line.
    VmSettings::m_autoSearchWinCertStores = false;
    EXPECT_FALSE(c.LoadByEmailAddress("leaf@example.com"));
    EXPECT_FALSE(c.LoadByIssuerAndSerialNumber("Velmora Test Intermediate", "00FF"));
    VmSettings::m_autoSearchWinCertStores = saved;
    // The leaf was loaded before these lookups: a lookup that finds nothing empties the handle,
    // whereas a thumbprint of the wrong length leaves it as it was.
    EXPECT_EQ("", s(c.subjectCN()));
    // Text that is no certificate leaves no certificate.
    ASSERT_TRUE(c.LoadPem(pem.c_str()));
    EXPECT_FALSE(c.SetFromEncoded("bm90IGEgY2VydGlmaWNhdGU="));
    // The leaf loaded just above is gone as well: a failed SetFromEncoded clears the handle,
    // unlike a PFX opened with the wrong password.
    EXPECT_EQ("", s(c.subjectCN()));
}
