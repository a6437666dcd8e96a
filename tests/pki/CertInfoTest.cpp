// Certificate information XML (checked by xmllint and Python's zlib), SPKI pin sets against
// openssl's SPKI digest pipeline, the "ROOT" store lookups, and the trusted-root lists.
#include "CertTestFixture.h"

#include <atomic>
#include <thread>
#include <vector>

#include "api/VmSettings.h"
#include "foundation/ExtPtrArray.h"
#include "pki/TrustedRoots.h"
#include "wincrypt/CertificateStore.h"
#include "xml/ClsXml.h"
#include "common/TestSkip.h"

using namespace velmora;
using certtest::CertRef;

namespace {

// CA bundle of the system, a run of PEM blocks. It may be absent, in which case firstBundleDer
// returns an empty string and callers skip or do with less.
const char *const kBundle = "/etc/ssl/certs/ca-certificates.crt";

// Returns the DER of the certificate that follows skip others, or an empty string when the bundle
// has no more. Callers use the empty string as the end mark when they walk the bundle.
std::string firstBundleDer(int skip = 0)
{
    std::string text = testcommon::readFile(kBundle);
    size_t at = 0;
    for (int i = 0; i <= skip; ++i) {
        // The first round searches from 0, later ones from one past the marker just found, as they
        // would otherwise find the same marker again. With skip 2 the search runs three times.
        at = text.find("-----BEGIN CERTIFICATE-----", at + (i ? 1 : 0));
        if (at == std::string::npos)
            return "";
    }
    size_t end = text.find("-----END CERTIFICATE-----", at);
    DataBuffer der;
    // The BEGIN marker is 27 characters long. With at 100 and end 1000 the text starts at 127 and
    // has 873 characters. The line breaks of the PEM block are still in it and are left to the
    // decoder.
    der.appendEncoded(text.substr(at + 27, end - at - 27).c_str(), "base64");
    // The size is passed along because DER contains zero bytes, at which a plain C string would
    // end.
    return std::string(reinterpret_cast<const char *>(der.getData2()), der.getSize());
}

// Returns the XML text in any case and reports the result through ok, so that a failing test can
// print what was written.
std::string infoXml(Certificate &c, bool &ok)
{
    LogNull log;
    ClsXml *xml = ClsXml::createNewCls();
    xml->put_TagUtf8("certInfo");
    ok = c.getX509Ptr()->toXmlInfo(*xml, log);
    StringBuffer sb;
    xml->getXml(false, sb, log);
    // The object is released through its own method and not with delete. The text has to be taken
    // out before this, which is why getXml writes into sb first.
    xml->deleteSelf();
    return sb.getString();
}

// The SubjectPublicKeyInfo digest as openssl's pipeline computes it.
std::string opensslPin(const std::string &certFile, const char *dgst, bool hex)
{
    std::string out;
    // Takes the public key out of the certificate, writes it as DER and hashes that. With -binary
    // both encodings start from the raw digest. The -c 256 keeps the hex on one line: xxd -p
    // breaks after 30 bytes, and SHA-256 has 32.
    std::string cmd = "openssl x509 -inform DER -in " + certFile +
                      " -pubkey -noout | openssl pkey -pubin -outform DER | openssl dgst -" + dgst +
                      " -binary | " + (hex ? "xxd -p -c 256" : "base64 -w0");
    if (testcommon::runTool(cmd, nullptr, out) != 0)
        return "";
    // xxd ends its output with a line break while base64 -w0 does not. It is removed so that the
    // pin can be put into a set as it is.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Creates the entry on the heap and leaves it to the caller; setList puts it into an owning array.
// The length comes from strlen, so der has to be text without zero bytes.
UnparsedCert *root(const char *dn, const char *der)
{
    UnparsedCert *u = new UnparsedCert();
    u->m_subjectDN.appendUtf8(dn);
    u->m_der.append(der, (unsigned)strlen(der));
    return u;
}

// Replaces the process-wide list by n entries: dn0 with der0, dn1 with der1 and so on. Zero
// empties the list. The DER texts are no certificates, which works because the lookups hand the
// bytes back unparsed. The list must stay usable after arr is gone, as callers query it once this
// has returned.
void setList(int n)
{
    ExtPtrArray arr;
    arr.setOwnsObjects(true);
    for (int i = 0; i < n; ++i) {
        std::string dn = "dn" + std::to_string(i);
        std::string der = "der" + std::to_string(i);
        arr.appendObject(root(dn.c_str(), der.c_str()));
    }
    LogNull log;
    TrustedRoots::setTrustedRoots(arr, log);
}

} // namespace

TEST(CertInfo, InformationXmlOfBundleAndTestCertificates)
{
    NEED_CERTS();
    std::vector<std::string> ders = {certtest::bytes("leaf_mail.der"), certtest::bytes("leaf_nokid.der")};
    // Takes bundle entries 0, 13, 26, 39 and 52 for variety. A short or absent bundle just adds
    // fewer, so the two own certificates are the minimum that the count after the loop asks for.
    for (int i = 0; i < 5; ++i) {
        std::string d = firstBundleDer(i * 13);
        if (!d.empty())
            ders.push_back(d);
    }
    int n = 0;
    for (const std::string &der : ders) {
        CertRef c(certtest::fromDer(der));
        ASSERT_TRUE(c);
        bool ok = false;
        std::string xml = infoXml(*c.c, ok);
        EXPECT_TRUE(ok);
        std::string out;
        EXPECT_EQ(testcommon::runTool("xmllint --noout - && echo fine", &xml, out), 0) << xml;
        // The elements in their order.
        size_t last = 0;
        // The tag compressedDer is searched without its closing bracket because attributes may
        // follow the name. Each position has to lie after the one before, and the first after 0,
        // where the enclosing element begins.
        for (const char *tag : {"<subject>", "<issuer>", "<publicKey>", "<signature>", "<validFromUTC>",
                                "<validToUTC>", "<certVersion>", "<compressedDer"}) {
            size_t at = xml.find(tag);
            ASSERT_NE(at, std::string::npos) << tag << "\n" << xml;
            EXPECT_GT(at, last) << tag;
            last = at;
        }
        LogNull log;
        XString cn;
        c->getSubjectPart("CN", cn, log);
        if (!cn.isEmpty()) {
            EXPECT_NE(xml.find(std::string("<CN>")), std::string::npos);
        }
        StringBuffer ski;
        // Compares two yes-or-no answers: the element has to be there exactly when the accessor
        // finds an identifier, so both a missing and a needless element fail.
        EXPECT_EQ(xml.find("<subjectKeyIdentifier>") != std::string::npos, c->getSubjectKeyIdentifier(ski, log));
        XString rfc822;
        // An empty alternative name counts as none, so here the accessor's success alone does not
        // call for the element.
        EXPECT_EQ(xml.find("<rfc822Name>") != std::string::npos, c->getRfc822Name(rfc822, log) && !rfc822.isEmpty());
        EXPECT_NE(xml.find("<certVersion>3</certVersion>"), std::string::npos);
        EXPECT_NE(xml.find(" GMT</validFromUTC>"), std::string::npos) << xml;

        // compressedDer: base64 of the raw deflate of the DER.
        size_t a = xml.find('>', xml.find("<compressedDer")) + 1;
        size_t b = xml.find("</compressedDer>");
        std::string b64 = xml.substr(a, b - a);
        std::string inflated;
        // The -15 tells zlib to expect raw deflate data without header or checksum. Data with a
        // zlib header would fail here.
        ASSERT_EQ(testcommon::runTool("python3 -c 'import sys,zlib,base64; sys.stdout.buffer.write("
                                      "zlib.decompress(base64.b64decode(sys.stdin.read()), -15))'",
                                      &b64, inflated),
                  0);
        EXPECT_EQ(inflated, der);
        ++n;
    }
    EXPECT_GE(n, 2);
    // The mail leaf's alternative name and issuer values.
    CertRef mail(certtest::load("leaf_mail.der"));
    bool ok = false;
    std::string xml = infoXml(*mail.c, ok);
    EXPECT_NE(xml.find("<rfc822Name>alice@example.com</rfc822Name>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<issuer>"), std::string::npos);
    EXPECT_NE(xml.find("<CN>Test Root rsa</CN>"), std::string::npos);
    EXPECT_NE(xml.find("<alg>1.2.840.113549.1.1.1</alg>"), std::string::npos);
    EXPECT_NE(xml.find("<algOid>1.2.840.113549.1.1.11</algOid>"), std::string::npos);

    // A version 1 certificate: empty certVersion, no key identifier, no alternative name.
    CertRef v1(certtest::load("leaf_noext.der"));
    LogNull log;
    // X.509 codes version 1 as 0, and DER leaves the field out because it is the default value.
    EXPECT_EQ(v1->getVersion(log), 0);
    xml = infoXml(*v1.c, ok);
    EXPECT_TRUE(ok);
    // Three spellings of the same empty element are accepted, as the way it is written has no
    // meaning in XML.
    EXPECT_TRUE(xml.find("<certVersion />") != std::string::npos ||
                xml.find("<certVersion></certVersion>") != std::string::npos ||
                xml.find("<certVersion/>") != std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("<subjectKeyIdentifier>"), std::string::npos);
    EXPECT_EQ(xml.find("<rfc822Name>"), std::string::npos);
}

TEST(CertInfo, PinSets)
{
    NEED_CERTS();
    const std::string file = certtest::path("leaf_p256.der");
    const std::string b64 = opensslPin(file, "sha256", false);
    const std::string hex = opensslPin(file, "sha256", true);
    const std::string sha1 = opensslPin(file, "sha1", false);
    ASSERT_FALSE(b64.empty());
    // SHA-256 gives 32 bytes, so 64 hex digits. This stops the test if the tools printed something
    // else, before the wrong text gets into the cases.
    ASSERT_EQ(hex.size(), 64u);
    std::string upperHex = hex, lowerB64 = b64, upperB64 = b64;
    for (char &ch : upperHex)
        ch = (char)toupper((unsigned char)ch);
    // Changing the case of hex digits keeps the value, but in base64 it gives another value. The
    // upper-case hex pin must therefore match and this one must not.
    for (char &ch : lowerB64)
        ch = (char)tolower((unsigned char)ch);
    // A set names the hash, then the encoding, then one or more pins, separated by commas. One
    // matching pin is enough: with AAAA before the real pin the result is still true. Spaces and
    // tabs around an entry do not matter, but quotes are part of the pin. A null error means that
    // the log is not checked.
    struct Case {
        std::string set;
        bool match;
        const char *error;
    } cases[] = {
        {"sha256, base64, " + b64, true, nullptr},
        {"sha256,base64,AAAA," + b64, true, nullptr},
        {" SHA-256 , base64 , \t" + b64 + " ", true, nullptr},
        {"sha256, hex, " + hex, true, nullptr},
        {"sha256, hex, " + upperHex, true, nullptr},
        {"sha256, HEX, " + upperHex, true, nullptr},
        {"sha1, base64, " + sha1, true, nullptr},
        {"sha256, base64, " + lowerB64, false, "No SPKI pinning match found."},
        {"sha256, base64", false, "Not enough strings in the pinset."},
        {"sha256, base64, , ", false, "No SPKI pinning match found."},
        {"nosuchhash, base64, " + sha1, false, "Unknown hash algorithm in the pinset."},
        {", base64, " + sha1, false, "Unknown hash algorithm in the pinset."},
        {"sha256, nosuchencoding, " + b64, false, "Cannot compute the SPKI fingerprint"},
        {"sha256, base64, \"" + b64 + "\"", false, "No SPKI pinning match found."},
    };
    CertRef c(certtest::load("leaf_p256.der"));
    for (const Case &k : cases) {
        // A new logger for each case, so that a message from an earlier set cannot satisfy the
        // search below.
        _vmLogger log;
        XString set;
        set.appendUtf8(k.set.c_str());
        EXPECT_EQ(c->getX509Ptr()->matchesPinSet(set, log), k.match) << k.set;
        if (k.error) {
            EXPECT_NE(certtest::logText(log).find(k.error), std::string::npos) << k.set << "\n"
                                                                               << certtest::logText(log);
        }
    }
}

TEST(CertInfo, RootStoreLookups)
{
    NEED_CERTS();
    std::string der = firstBundleDer();
    if (der.empty())
        VM_SKIP(package) << "no CA bundle";
    CertRef sys(certtest::fromDer(der));
    CertRef ours(certtest::load("root_rsa.der"));
    _vmLogger log;
    EXPECT_TRUE(sys->getX509Ptr()->isFoundInAnyTrustedCaRootsStore(log));
    // The test's own root is in no system store, which shows that the lookup does not simply
    // accept any root certificate.
    EXPECT_FALSE(ours->getX509Ptr()->isFoundInAnyTrustedCaRootsStore(log));
    CertificateStore *store = CertificateStore::openCertStoreUtf8(true, "ROOT", true, log);
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(sys->getX509Ptr()->isFoundInTrustedCaRootsStore(*store, log));
    // A bundle root without subject key identifier is found by its DN.
    for (int i = 0; i < 200; ++i) {
        // Walks the bundle until the empty string marks its end, looking for one root that suits
        // the check. The limit of 200 bounds the loop.
        std::string d = firstBundleDer(i);
        if (d.empty())
            break;
        CertRef c(certtest::fromDer(d));
        StringBuffer ski;
        LogNull quiet;
        // The store search passes over expired certificates.
        if (c->getSubjectKeyIdentifier(ski, quiet) || c->isCertExpired(quiet))
            continue;
        _vmLogger l2;
        EXPECT_TRUE(c->getX509Ptr()->isFoundInTrustedCaRootsStore(*store, l2));
        // The result alone does not show how the root was found. The log entry proves that the
        // search went by subject DN, the only way left without a key identifier.
        EXPECT_NE(certtest::logText(l2).find("foundRootBySubjectDN"), std::string::npos);
        break;
    }
    delete store;
    EXPECT_TRUE(sys->isTrustedRootMs(log));

    // The current user's "ROOT" store holding a certificate without subject key identifier:
    // found by its subject DN; and its DER counts as a system root for the root step.
    const std::string storeDir = certtest::path("userroot");
    ASSERT_EQ(system(("mkdir -p " + storeDir + " && cp " + certtest::path("leaf_nokid.der") + " " + storeDir).c_str()), 0);
    // Points the store name at a directory with a single certificate. The setting outlives this
    // call and affects later lookups in the process, so it is reset at the end of the test.
    ASSERT_TRUE(VmSettings::setCertStoreSource(false, "ROOT", storeDir.c_str()));
    CertRef nokid(certtest::load("leaf_nokid.der"));
    _vmLogger l3;
    EXPECT_TRUE(nokid->getX509Ptr()->isFoundInAnyTrustedCaRootsStore(l3));
    EXPECT_NE(certtest::logText(l3).find("foundRootBySubjectDN"), std::string::npos) << certtest::logText(l3);
    EXPECT_FALSE(ours->getX509Ptr()->isFoundInAnyTrustedCaRootsStore(l3));
    VmSettings::resetCertStoreSources();
}

TEST(TrustedRootLists, AnswerTable)
{
    DataBuffer der;
    bool implicit = false;
    LogNull log;
    setList(0);
    // One byte put in beforehand shows whether a call touches the buffer: it survives the null DN
    // and is gone after the first real lookup.
    der.append("x", 1);
    // Null DN: false, nothing touched.
    EXPECT_FALSE(TrustedRoots::isTrustedRoot(nullptr, der, implicit, log));
    EXPECT_FALSE(implicit);
    EXPECT_EQ(der.getSize(), 1u);
    // Empty list: every DN trusted, implicitly.
    EXPECT_TRUE(TrustedRoots::isTrustedRoot("anything", der, implicit, log));
    EXPECT_TRUE(implicit);
    EXPECT_EQ(der.getSize(), 0u);
    TrustedRoots::m_strongValidation = true;
    implicit = false;
    // Strong validation turns the answer for the empty list into no, while implicit is still set.
    // So implicit says only that no entry was found; whether the DN is trusted is in the return
    // value.
    EXPECT_FALSE(TrustedRoots::isTrustedRoot("anything", der, implicit, log));
    EXPECT_TRUE(implicit);
    // The flag is static and would change the answers of later tests if left on.
    TrustedRoots::m_strongValidation = false;
    setList(3);
    EXPECT_TRUE(TrustedRoots::isTrustedRoot("dn1", der, implicit, log));
    EXPECT_FALSE(implicit);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(der.getData2()), der.getSize()), "der1");
    // With entries dn0 to dn2 the name dn7 is unknown. The buffer still holds der1 from the lookup
    // before and has to be cleared, or the caller could take it for the DER of dn7.
    EXPECT_FALSE(TrustedRoots::isTrustedRoot("dn7", der, implicit, log));
    EXPECT_TRUE(implicit);
    EXPECT_EQ(der.getSize(), 0u);
    // The DN is compared exactly.
    EXPECT_FALSE(TrustedRoots::isTrustedRoot("DN1", der, implicit, log));
    // The system list answers only for listed DNs, never for an empty list.
    EXPECT_FALSE(SysTrustedRoots::getTrustedRootDer("dn1", der, log));
    setList(0);
}

TEST(TrustedRootLists, MoveToFront)
{
    // Entries dn0 to dn11. A hit at index 5 leaves the order alone, while one at index 9 moves the
    // entry to the front.
    setList(12);
    DataBuffer der;
    bool implicit = true;
    LogNull log;
    XString dn;
    ASSERT_TRUE(TrustedRoots::isTrustedRoot("dn5", der, implicit, log));
    ASSERT_TRUE(TrustedRoots::rootDnAt(5, dn));
    EXPECT_STREQ(dn.getUtf8(), "dn5");  // index 5 stays
    ASSERT_TRUE(TrustedRoots::isTrustedRoot("dn9", der, implicit, log));
    ASSERT_TRUE(TrustedRoots::rootDnAt(0, dn));
    EXPECT_STREQ(dn.getUtf8(), "dn9");
    // After the hit on dn9 the order is dn9, dn0 to dn8, dn10, dn11. The entries before its old
    // place move back by one, and those behind it, such as dn10 at index 10, stay.
    ASSERT_TRUE(TrustedRoots::rootDnAt(1, dn));
    EXPECT_STREQ(dn.getUtf8(), "dn0");
    ASSERT_TRUE(TrustedRoots::isTrustedRoot("dn0", der, implicit, log));
    ASSERT_TRUE(TrustedRoots::rootDnAt(1, dn));
    EXPECT_STREQ(dn.getUtf8(), "dn0");
    ASSERT_TRUE(TrustedRoots::rootDnAt(10, dn));
    EXPECT_STREQ(dn.getUtf8(), "dn10");
    // The entry is moved and not copied, so the count is still 12.
    EXPECT_EQ(TrustedRoots::numRoots(), 12);
    setList(0);
}

// In a fresh process: sixteen threads make the first use at once, then the cleanup ends the
// lists for good.
TEST(TrustedRootLists, FirstUseFromSixteenThreadsAndCleanup)
{
    // In this style the child starts the test program anew instead of going on from a fork, so
    // lists already used by earlier tests are unused again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the exit status comes back from the child, so all conditions are folded into it: 0 if
    // sixteen threads got the implicit yes and, after the cleanup, lookups in both lists and a new
    // setTrustedRoots all fail. The cleanup is final, so it must not run in the process of the
    // other tests.
    EXPECT_EXIT(
        {
            std::atomic<int> trusted{0};
            std::atomic<bool> go{false};
            std::vector<std::thread> threads;
            for (int i = 0; i < 16; ++i)
                threads.emplace_back([&]() {
                    // Every thread waits here until all are created, so that their first lookups
                    // fall together and compete for setting up the lists.
                    while (!go.load()) {
                    }
                    DataBuffer der;
                    bool implicit = false;
                    LogNull log;
                    // No list has been set in the child, so the right answer is true with implicit
                    // set. A thread that saw half-made lists could miss either one and would not
                    // be counted.
                    if (TrustedRoots::isTrustedRoot("dn", der, implicit, log) && implicit)
                        ++trusted;
                });
            go = true;
            for (auto &t : threads)
                t.join();
            setList(2);
            VmSettings::cleanupMemory();
            DataBuffer der;
            bool implicit = false;
            LogNull log;
            bool after = TrustedRoots::isTrustedRoot("dn1", der, implicit, log);
            bool sysAfter = SysTrustedRoots::getTrustedRootDer("dn1", der, log);
            ExtPtrArray none;
            bool setAfter = TrustedRoots::setTrustedRoots(none, log);
            std::exit(trusted == 16 && !after && implicit && !sysAfter && !setAfter ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
