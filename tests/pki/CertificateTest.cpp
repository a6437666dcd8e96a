// The certificate object: creation from every form to the same DER, holders and their
// deposits, field and usage accessors against openssl's view, exports read back by openssl,
// and private keys attached from openssl's key files.
#include "CertTestFixture.h"

#include "foundation/ExtPtrArray.h"
#include "pubkey/PublicKey.h"
#include "system/VelmoraSysTime.h"

using namespace velmora;
using certtest::CertRef;

namespace {

// The input goes in as pointer and length, so zero bytes inside DER are encoded instead of ending
// the data early.
std::string b64(const std::string &bin)
{
    StringBuffer sb;
    sb.appendBase64(reinterpret_cast<const unsigned char *>(bin.data()), (unsigned)bin.size());
    return sb.getString();
}

// A failing command and a command that prints nothing both give "", so callers must assert on the
// result or compare it with bytes known to be non-empty. In a pipeline the shell reports the last
// command's status, so an earlier stage can fail unseen here. When input is given it becomes the
// command's standard input.
std::string tool(const std::string &cmd, const std::string *input = nullptr)
{
    std::string out;
    if (testcommon::runTool(cmd, input, out) != 0)
        return "";
    return out;
}

// Returns a bare pointer, null on failure, on which the caller holds no reference yet. Callers
// that keep the certificate put it straight into a CertRef, which takes one and drops it at the
// end of its scope.
Certificate *fromBinary(const std::string &data)
{
    LogNull log;
    return Certificate::createFromBinary2(data.data(), (unsigned)data.size(), nullptr, log);
}

} // namespace

TEST(CertificateObject, EveryFormLoadsToTheSameDer)
{
    NEED_CERTS();
    const std::string der = certtest::bytes("leaf_rsa.der");
    const std::string d = certtest::dir();
    std::string pem = tool("openssl x509 -inform DER -in " + d + "/leaf_rsa.der");
    ASSERT_FALSE(pem.empty());
    std::string p7bDer = tool("openssl crl2pkcs7 -nocrl -certfile " + d + "/leaf_rsa.der -outform DER 2>/dev/null");
    // crl2pkcs7 reads PEM certificates only.
    testcommon::writeFile(d + "/leaf_rsa.pem", pem);
    // The chain file holds the leaf and then its root, so the PKCS#7 forms carry two certificates.
    // Those cases therefore also check that the loader picks the leaf out of the set and not the
    // root.
    std::string rootPem = tool("openssl x509 -inform DER -in " + d + "/root_rsa.der");
    testcommon::writeFile(d + "/chain.pem", pem + rootPem);
    p7bDer = tool("openssl crl2pkcs7 -nocrl -certfile " + d + "/chain.pem -outform DER");
    std::string p7bPem = tool("openssl crl2pkcs7 -nocrl -certfile " + d + "/chain.pem");
    ASSERT_FALSE(p7bDer.empty());
    ASSERT_FALSE(p7bPem.empty());
    // For the target name UTF-16, iconv chooses the byte order itself and writes a byte order mark
    // first, which is why the mark has to be looked at before the text is used.
    std::string utf16 = tool("printf '%s' " + testcommon::shellQuote(b64(der)) + " | iconv -f UTF-8 -t UTF-16");
    if (utf16.size() > 2 && (unsigned char)utf16[0] == 0xFE)
        utf16.clear();  // big-endian iconv: the form under test is UTF-16LE with its mark
    std::string utf16le = utf16.empty() ? "" : utf16;

    // Each row must end in the leaf's exact DER. The nested rows make the loader decode
    // repeatedly: "base64 of base64" needs two rounds before DER appears, and "PEM in base64"
    // needs one round before the PEM markers can be found.
    struct Case {
        const char *name;
        std::string data;
    } cases[] = {
        {"DER", der},
        {"PEM", pem},
        {"PEM after text", "Subject: leaf\r\nsome words before\n" + pem},
        {"PEM in base64", b64(pem)},
        {"base64 of DER", b64(der)},
        {"base64 of base64", b64(b64(der))},
        {"p7b DER", p7bDer},
        {"p7b PEM", p7bPem},
        {"base64 of p7b", b64(p7bDer)},
        {"UTF-16LE base64", utf16le},
    };
    for (const Case &c : cases) {
        // PEM and both PKCS#7 forms were asserted non-empty above, so this skips just the UTF-16
        // row, when iconv failed or wrote big-endian text.
        if (c.data.empty())
            continue;
        CertRef cert(fromBinary(c.data));
        // This has to be an ASSERT, because the next line dereferences the pointer.
        ASSERT_TRUE(cert) << c.name;
        EXPECT_EQ(certtest::derOf(*cert.c), der) << c.name;
    }
    // Two more entry points, the file loader and the direct PEM PKCS#7 loader, must agree with the
    // detecting loader used in the loop.
    LogNull log;
    CertRef f(Certificate::createFromFile2((d + "/leaf_rsa.pem").c_str(), nullptr, log));
    ASSERT_TRUE(f);
    EXPECT_EQ(certtest::derOf(*f.c), der);
    CertRef p(Certificate::createFromPemPkcs7(p7bPem.data(), (unsigned)p7bPem.size(), nullptr, log));
    ASSERT_TRUE(p);
    EXPECT_EQ(certtest::derOf(*p.c), der);
}

TEST(CertificateObject, BadInputGivesNull)
{
    LogNull log;
    // The inputs fail at different depths: no data, plain words, PEM markers around a body that is
    // not base64, well-formed base64 that holds no certificate, and PKCS#7 markers around a body
    // without one.
    const char *cases[] = {"", "not a certificate at all", "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----",
                           "QUJDRA==", "-----BEGIN PKCS7-----\nMAA=\n-----END PKCS7-----"};
    for (const char *c : cases)
        EXPECT_EQ(Certificate::createFromBinary2(c, (unsigned)strlen(c), nullptr, log), nullptr) << c;
    // A null pointer with a non-zero length must be refused before any byte is read.
    EXPECT_EQ(Certificate::createFromBinary2(nullptr, 5, nullptr, log), nullptr);
    // A logger that keeps its text is needed here, since the test also requires the message naming
    // the missing PEM marker.
    _vmLogger l2;
    EXPECT_EQ(Certificate::createFromPemCertificate("abc", 3, nullptr, l2), nullptr);
    EXPECT_NE(certtest::logText(l2).find("Did not find -----BEGIN CERTIFICATE-----"), std::string::npos);
    EXPECT_EQ(Certificate::createFromFile2("/nonexistent/file.der", nullptr, log), nullptr);
}

TEST(CertificateHolderTest, DepositsParseOnceAndShare)
{
    NEED_CERTS();
    LogNull log;
    const std::string der = certtest::bytes("leaf_p256.der");
    const std::string text = b64(der);
    // Creation just stores the text; decoding and parsing wait for the first getCertPtr. That is
    // why the undecodable "@@@@" further down still yields a holder.
    CertificateHolder *h = CertificateHolder::createFromBase64(text.data(), (unsigned)text.size(), nullptr, log);
    ASSERT_NE(h, nullptr);
    // Cloned on purpose before the first getCertPtr, while there is no parsed certificate to
    // share.
    CertificateHolder *clone = h->cloneCertHolder();
    Certificate *c = h->getCertPtr(log);
    ASSERT_NE(c, nullptr);
    // The single reference belongs to the holder: getCertPtr adds none for the caller. The pointer
    // is borrowed and stays valid only while some holder or other owner keeps its reference.
    EXPECT_EQ(c->getRefCount(), 1);
    EXPECT_EQ(h->getCertPtr(log), c);
    // A clone made after parsing shares the certificate object and adds a reference, so the count
    // goes from 1 to 2.
    CertificateHolder *shared = h->cloneCertHolder();
    EXPECT_EQ(c->getRefCount(), 2);
    EXPECT_EQ(shared->getCertPtr(log), c);
    // The clone made before parsing holds its own copy of the deposit.
    Certificate *c2 = clone->getCertPtr(log);
    ASSERT_NE(c2, nullptr);
    EXPECT_NE(c2, c);
    EXPECT_EQ(certtest::derOf(*c2), der);
    // h goes first because shared still keeps c alive, which lets the next line read its count.
    // Once shared is deleted as well, c must not be touched.
    delete h;
    EXPECT_EQ(c->getRefCount(), 1);
    delete shared;
    delete clone;

    CertificateHolder *bad = CertificateHolder::createFromBase64("@@@@", 4, nullptr, log);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->getCertPtr(log), nullptr);
    // Asking again after a failed parse must give null again, not a half-built certificate.
    EXPECT_EQ(bad->getCertPtr(log), nullptr);
    delete bad;

    CertificateHolder *dh = CertificateHolder::createFromDer(reinterpret_cast<const unsigned char *>(der.data()),
                                                             (unsigned)der.size(), nullptr, log);
    ASSERT_NE(dh, nullptr);
    // Parsing the holder's own deposit first means setCert below has to replace a certificate that
    // is already there, not just fill an empty holder.
    ASSERT_NE(dh->getCertPtr(log), nullptr);
    CertRef other(certtest::load("leaf_rsa.der"));
    dh->setCert(other.c);
    EXPECT_EQ(dh->getCertPtr(log), other.c);
    // One reference is held by the CertRef and one by dh.
    EXPECT_EQ(other->getRefCount(), 2);
    ExtPtrArray arr;
    // The array must own its holders so that they are deleted with it, and their references to the
    // certificate released.
    arr.setOwnsObjects(true);
    EXPECT_TRUE(CertificateHolder::appendNewCertHolder(other.c, arr, log));
    // A null certificate is refused and adds no entry; index 1 of the copied array is checked
    // below to be empty.
    EXPECT_FALSE(CertificateHolder::appendNewCertHolder(nullptr, arr, log));
    ExtPtrArray copies;
    copies.setOwnsObjects(true);
    EXPECT_TRUE(CertificateHolder::copyCertHolders(arr, copies));
    EXPECT_EQ(CertificateHolder::getNthCert(copies, 0, log), other.c);
    EXPECT_EQ(CertificateHolder::getNthCert(copies, 1, log), nullptr);
    // The four references are the CertRef, dh, the holder in arr and its copy in copies. Copying
    // holders thus shares the certificate and does not parse it again.
    EXPECT_EQ(other->getRefCount(), 4);
    delete dh;

    // Makes a second Certificate around the same X509 object. It arrives with its reference
    // already counted, so the single decRefCount at the end releases it without an incRefCount
    // before. Putting it in a CertRef would add a reference that nobody drops.
    Certificate *one = CertificateHolder::newCertFromX509_refcount1(other->getX509Ptr(), log);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->getRefCount(), 1);
    EXPECT_EQ(one->getX509Ptr(), other->getX509Ptr());
    one->decRefCount();
}

TEST(CertificateObject, FieldsAgreeWithOpenssl)
{
    NEED_CERTS();
    LogNull log;
    CertRef c(certtest::load("leaf_rsa.der"));
    ASSERT_TRUE(c);
    XString s;
    EXPECT_TRUE(c->getSerialNumber(s, log));
    // Hex shows the DER integer's content bytes. 0xFF has its top bit set, so DER puts a zero byte
    // in front to keep the number positive; the decimal form of the same serial is 255.
    EXPECT_STREQ(s.getUtf8(), "00FF");
    EXPECT_TRUE(c->getSerialDecimal(s, log));
    EXPECT_STREQ(s.getUtf8(), "255");
    // This serial does not fit in 32 bits, so the decimal conversion has to work on wider numbers.
    CertRef big(certtest::load("leaf_mail.der"));
    EXPECT_TRUE(big->getSerialDecimal(s, log));
    EXPECT_STREQ(s.getUtf8(), "1234567890123456789");
    EXPECT_EQ(c->getVersion(log), 3);

    // S and ST are two names for the same field, and a dotted OID works in place of CN.
    struct Part {
        const char *part, *value;
    } parts[] = {{"CN", "leaf-rsa.example.com"}, {"O", "Velmora Tests"}, {"OU", "Leaves"}, {"S", "Kent"},
                 {"ST", "Kent"},                 {"L", "Dover"},         {"C", "GB"},       {"2.5.4.3", "leaf-rsa.example.com"}};
    for (const Part &p : parts) {
        EXPECT_TRUE(c->getSubjectPart(p.part, s, log)) << p.part;
        EXPECT_STREQ(s.getUtf8(), p.value) << p.part;
    }
    _vmLogger l2;
    // Not every dotted OID is accepted: this one fails and is named in the log as unrecognized.
    EXPECT_FALSE(c->getSubjectPart("2.5.4.5", s, l2));
    EXPECT_NE(certtest::logText(l2).find("Unrecognized certificate subject part"), std::string::npos);
    EXPECT_TRUE(c->getIssuerPart("CN", s, log));
    EXPECT_STREQ(s.getUtf8(), "Test Root rsa");
    EXPECT_TRUE(c->getIssuerDN(s, log));
    EXPECT_STREQ(s.getUtf8(), "CN=Test Root rsa, O=Velmora Tests, C=GB");
    EXPECT_FALSE(c->isIssuerSelf(log));

    // Thumbprint and key-id against openssl's.
    std::string fp = tool("openssl x509 -inform DER -in " + certtest::path("leaf_rsa.der") + " -noout -fingerprint -sha1");
    // The text before '=' is cut off first, because its label contains letters that also pass as
    // hex digits. Dropping the colons then leaves plain hex to compare.
    StringBuffer want;
    for (char ch : fp.substr(fp.find('=') + 1))
        if (isxdigit((unsigned char)ch))
            want.appendChar(ch);
    c->getSha1ThumbprintX(s, log);
    EXPECT_STREQ(s.getUtf8(), want.getString());

    // Key identifiers as openssl prints them.
    std::string text = tool("openssl x509 -inform DER -in " + certtest::path("leaf_rsa.der") + " -noout -text");
    DataBuffer aki;
    XString akiB64;
    EXPECT_TRUE(c->getAuthorityKeyIdentifier(aki, &akiB64, log));
    StringBuffer akiHex;
    aki.toHexString2(aki.getData2(), aki.getSize(), false, akiHex);
    std::string t2 = text;
    std::string colonless;
    size_t at = t2.find("Authority Key Identifier");
    ASSERT_NE(at, std::string::npos);
    // openssl prints the identifier on the line after the heading, so the text is cut to that one
    // line before its digits are collected.
    std::string line = t2.substr(t2.find('\n', at) + 1);
    line = line.substr(0, line.find('\n'));
    // The filter also lets through the 'e' and 'd' of a "keyid:" prefix. A 20-byte identifier
    // would then give "ED" plus 40 digits, 42 characters, which is why the cut below counts from
    // the end.
    for (char ch : line)
        if (isxdigit((unsigned char)ch))
            colonless += (char)toupper((unsigned char)ch);
    // openssl 3 prints "keyid:" before the hex on some versions; keep the last 40 digits.
    if (colonless.size() > 40)
        colonless = colonless.substr(colonless.size() - 40);
    EXPECT_EQ(akiHex.getString(), colonless);
    CertRef nokid(certtest::load("leaf_nokid.der"));
    EXPECT_FALSE(nokid->getAuthorityKeyIdentifier(aki, &akiB64, log));
    // aki still held the previous certificate's identifier, so size 0 shows that a failed lookup
    // empties the output buffer.
    EXPECT_EQ(aki.getSize(), 0u);
    StringBuffer ski;
    EXPECT_FALSE(nokid->getSubjectKeyIdentifier(ski, log));

    VelmoraSysTime from, to;
    c->getValidFrom(from, log);
    c->getValidTo(to, log);
    EXPECT_FALSE(c->isCertExpired(log));
    DataBuffer pub;
    EXPECT_TRUE(c->getPartDer(1, pub, log));
    // 0x30 is the DER tag of a SEQUENCE; nothing past the first byte is checked.
    EXPECT_EQ(pub.firstByte(), 0x30);
}

TEST(CertificateObject, UsagesAgreeWithOpenssl)
{
    NEED_CERTS();
    LogNull log;
    // The flags are the usages the accessors should report. The leaf_noext.der row expects false
    // throughout, so a certificate that names no usage is not reported as fit for all of them.
    struct Case {
        const char *file;
        bool server, client, email, code, stamp;
    } cases[] = {
        {"leaf_rsa.der", true, false, false, false, false},
        {"leaf_mail.der", false, true, true, false, false},
        {"leaf_anyeku.der", false, false, true, false, false},
        {"leaf_noext.der", false, false, false, false, false},
    };
    for (const Case &k : cases) {
        CertRef c(certtest::load(k.file));
        ASSERT_TRUE(c) << k.file;
        std::string text = tool("openssl x509 -inform DER -in " + certtest::path(k.file) + " -noout -text");
        // Checks the table itself against openssl's text before the accessor is compared with it.
        // The other four columns have no such cross-check, so a changed test certificate needs
        // those values revised by hand.
        EXPECT_EQ(text.find("TLS Web Server Authentication") != std::string::npos, k.server) << k.file;
        EXPECT_EQ(c->forServerAuthentication(log), k.server) << k.file;
        EXPECT_EQ(c->forClientAuthentication(log), k.client) << k.file;
        EXPECT_EQ(c->forSecureEmail(log), k.email) << k.file;
        EXPECT_EQ(c->forCodeSigning(log), k.code) << k.file;
        EXPECT_EQ(c->forTimeStamping(log), k.stamp) << k.file;
    }
    CertRef leaf(certtest::load("leaf_rsa.der"));
    // The first KeyUsage bit is the highest bit of the byte: digitalSignature 0x80 plus
    // keyEncipherment 0x20 gives 0xA0. For the mail certificate, 0x80 plus nonRepudiation 0x40
    // gives 0xC0.
    EXPECT_EQ(leaf->getIntendedKeyUsage(log), 0xA0u);  // digitalSignature, keyEncipherment
    CertRef mail(certtest::load("leaf_mail.der"));
    EXPECT_EQ(mail->getIntendedKeyUsage(log), 0xC0u);  // digitalSignature, nonRepudiation
    CertRef noext(certtest::load("leaf_noext.der"));
    EXPECT_EQ(noext->getIntendedKeyUsage(log), 0u);
    StringBuffer url;
    EXPECT_TRUE(mail->getOcspUrl(url, log));
    EXPECT_STREQ(url.getString(), "http://ocsp.example.com/q");
    EXPECT_FALSE(leaf->getOcspUrl(url, log));
    XString email;
    EXPECT_TRUE(mail->getRfc822Name(email, log));
    EXPECT_STREQ(email.getUtf8(), "alice@example.com");
}

TEST(CertificateObject, KeyTypes)
{
    NEED_CERTS();
    LogNull log;
    // The certificate and the key object number their key types differently: P-256 is 2 in one and
    // 3 in the other, DSA 3 and 2, Ed25519 4 and 5. Never compare or pass one as the other.
    struct Case {
        const char *file;
        int certType, holderType;
    } cases[] = {{"leaf_rsa.der", 1, 1}, {"leaf_p256.der", 2, 3}, {"leaf_dsa.der", 3, 2}, {"leaf_ed25519.der", 4, 5}};
    for (const Case &k : cases) {
        CertRef c(certtest::load(k.file));
        ASSERT_TRUE(c) << k.file;
        EXPECT_EQ(c->getCertKeyType(log), k.certType) << k.file;
        _vmPublicKey key;
        EXPECT_TRUE(c->getCertPublicKey(key, log)) << k.file;
        EXPECT_EQ(key.getKeyType(), k.holderType) << k.file;
        // The SubjectPublicKeyInfo as openssl writes it from the certificate (EC keys aside:
        // their SubjectPublicKeyInfo here names the curve by its parameters).
        if (k.certType == 2)
            continue;
        // Despite the method's name, the result must equal the SubjectPublicKeyInfo DER that
        // openssl writes for a public key.
        DataBuffer spki;
        EXPECT_TRUE(c->getPublicKeyAsPkcs8DER(spki, log)) << k.file;
        std::string want = tool("openssl x509 -inform DER -in " + certtest::path(k.file) +
                                " -noout -pubkey | openssl pkey -pubin -outform DER");
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(spki.getData2()), spki.getSize()), want) << k.file;
    }
}

TEST(CertificateObject, ExportsReadBackWithOpenssl)
{
    NEED_CERTS();
    LogNull log;
    CertRef a(certtest::load("leaf_rsa.der"));
    CertRef b(certtest::load("root_rsa.der"));
    // Starting with text that lacks a line end checks that getPem appends, and that it first adds
    // CRLF so the BEGIN marker starts its own line.
    StringBuffer pem("no line end");
    ASSERT_TRUE(a->getPem(pem, log));
    EXPECT_TRUE(strstr(pem.getString(), "no line end\r\n-----BEGIN CERTIFICATE-----\r\n") != nullptr);
    StringBuffer chain;
    ASSERT_TRUE(a->getPem(chain, log));
    ASSERT_TRUE(b->getPem(chain, log));
    std::string in = chain.getString();
    testcommon::writeFile(certtest::path("out_chain.pem"), in);
    std::string listed = tool("openssl storeutl -certs " + certtest::path("out_chain.pem"));
    EXPECT_NE(listed.find("Total found: 2"), std::string::npos) << listed;
    // openssl x509 reads the first certificate of the file, so this also proves that the leaf,
    // exported first, stays in front.
    std::string der1 = tool("openssl x509 -in " + certtest::path("out_chain.pem") + " -outform DER");
    EXPECT_EQ(der1, certtest::bytes("leaf_rsa.der"));

    // Every CA-bundle root into one PEM chain: openssl finds them all, and no line is empty.
    std::string bundle = testcommon::readFile("/etc/ssl/certs/ca-certificates.crt");
    StringBuffer all;
    int count = 0;
    // Stepping at by one moves the next search past the marker just found; without it the loop
    // would find the same certificate forever.
    for (size_t at = 0; (at = bundle.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos; ++at) {
        size_t end = bundle.find("-----END CERTIFICATE-----", at);
        // 25 is the length of the END marker, so the slice includes it: with BEGIN at 100 and END
        // at 1300, 1225 characters are taken.
        CertRef r(fromBinary(bundle.substr(at, end + 25 - at)));
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->getPem(all, log));
        ++count;
    }
    // A machine whose bundle yields no certificates skips this part.
    if (count) {
        // An empty line would mean that getPem added a line end to a buffer that already had one.
        EXPECT_EQ(strstr(all.getString(), "\r\n\r\n"), nullptr);
        testcommon::writeFile(certtest::path("bundle_out.pem"), all.getString());
        listed = tool("openssl storeutl -certs " + certtest::path("bundle_out.pem") + " | tail -1");
        EXPECT_NE(listed.find("Total found: " + std::to_string(count)), std::string::npos) << listed;
    }

    // The path comes back as base64 text, so it is decoded before openssl parses it from standard
    // input. Only the structure is checked: an outer element at offset 0 and something nested
    // inside it.
    StringBuffer pkipath;
    ASSERT_TRUE(a->getX509PKIPathv1(pkipath, log));
    DataBuffer path;
    path.appendEncoded(pkipath.getString(), "base64");
    const std::string pathBytes(reinterpret_cast<const char *>(path.getData2()), path.getSize());
    std::string parsed = tool("openssl asn1parse -inform DER -i", &pathBytes);
    EXPECT_NE(parsed.find("0:d=0"), std::string::npos);
    EXPECT_NE(parsed.find("d=1"), std::string::npos);

    XString out(certtest::path("saved.der").c_str());
    ASSERT_TRUE(a->saveCert(out, log));
    EXPECT_EQ(certtest::bytes("saved.der"), certtest::bytes("leaf_rsa.der"));
    XString xml;
    EXPECT_TRUE(a->toXml(xml, log));
    EXPECT_NE(std::string(xml.getUtf8()).find("<sequence>"), std::string::npos);

    // A new certificate object starts without a counted reference, so one is taken here and its
    // release at the end frees the object. It holds no certificate data, so each export must
    // report failure and the DER size must be 0.
    Certificate *empty = Certificate::createNewCert();
    empty->incRefCount();
    _vmLogger l2;
    XString p2("/tmp/never-written.der");
    EXPECT_FALSE(empty->saveCert(p2, l2));
    StringBuffer none;
    EXPECT_FALSE(empty->getPem(none, l2));
    EXPECT_EQ(empty->getDEREncodedCertSize(), 0u);
    empty->decRefCount();
}

TEST(CertificateKeysTest, KeysFromOpensslAttachAndExportTraditionalDer)
{
    NEED_CERTS();
    LogNull log;
    // tool is the openssl subcommand that writes the key's traditional DER. RSA needs -traditional
    // because openssl 3 otherwise writes PKCS#8. Ed25519 has null, so its export is not compared
    // with openssl's.
    struct Case {
        const char *kind, *tool;
    } cases[] = {{"rsa", "rsa -traditional"}, {"p256", "ec"}, {"dsa", "dsa"}, {"ed25519", nullptr}};
    for (const Case &k : cases) {
        CertRef c(certtest::load(std::string("leaf_") + k.kind + ".der"));
        ASSERT_TRUE(c) << k.kind;
        const std::string keyFile = certtest::path(std::string(k.kind) + "_leaf.key");
        EXPECT_FALSE(c->hasPrivateKey(false, log));
        // PEM (PKCS#8).
        XString pem;
        pem.appendUtf8(certtest::bytes(std::string(k.kind) + "_leaf.key").c_str());
        ASSERT_TRUE(c->setPrivateKeyPem(pem, log)) << k.kind;
        EXPECT_TRUE(c->hasPrivateKey(false, log));
        EXPECT_FALSE(c->privateKeyNotExportable(log));
        DataBuffer der;
        ASSERT_TRUE(c->getPrivateKeyAsDER_noCryptoAPI(der, log)) << k.kind;
        if (k.tool) {
            std::string want = tool(std::string("openssl ") + k.tool + " -in " + keyFile + " -outform DER 2>/dev/null");
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(der.getData2()), der.getSize()), want) << k.kind;
        }
        // DER (PKCS#8) attaches the same key.
        std::string p8 = tool("openssl pkey -in " + keyFile + " -outform DER");
        DataBuffer p8db;
        p8db.append(p8.data(), (unsigned)p8.size());
        ASSERT_TRUE(c->setPrivateKeyDer2(p8db, log)) << k.kind;
        // Attaching marks the caller's own buffer as secure but leaves its content in place; the
        // same buffer is loaded again further down.
        EXPECT_TRUE(p8db.getSecure());
        DataBuffer der2;
        // Starts as true so that the check below proves the call wrote false.
        bool notExportable = true;
        ASSERT_TRUE(c->getPrivateKeyAsDER(der2, notExportable, log));
        EXPECT_FALSE(notExportable);
        EXPECT_TRUE(der2.equals(der)) << k.kind;
        // The key matches the certificate.
        StringBuffer certId, keyId;
        // Equal ids, one taken from the certificate and one from the attached private key, show
        // that the two belong together.
        EXPECT_TRUE(c->getVelmoraKeyId64(certId, log));
        EXPECT_TRUE(c->privateKey().getVelmoraKeyId64(keyId, log));
        EXPECT_TRUE(certId.equals(keyId)) << k.kind;
        StringBuffer outPem;
        EXPECT_TRUE(c->getPrivateKeyAsUnencryptedPEM_noCryptoAPI(outPem, log));
        EXPECT_TRUE(strstr(outPem.getString(), "PRIVATE KEY-----") != nullptr);
        // An empty buffer clears the key.
        DataBuffer empty;
        // The call returns false and yet changes the object: the key is gone afterwards. Callers
        // must not read false as "nothing happened".
        EXPECT_FALSE(c->setPrivateKeyDer2(empty, log));
        EXPECT_FALSE(c->hasPrivateKey(false, log));
        // With the key just cleared, hasPrivateKey can turn true again only through
        // setPrivateKeyFromObj.
        _vmPublicKey copy;
        copy.loadAnyDer(p8db, log);
        EXPECT_TRUE(c->setPrivateKeyFromObj(copy, log));
        EXPECT_TRUE(c->hasPrivateKey(false, log));
    }
}

TEST(CertificateKeysTest, StoreRecordWithoutKey)
{
    NEED_CERTS();
    _vmLogger log;
    CertRef c(certtest::load("leaf_rsa.der"));
    // Not in any store: a record is made from the DER, without key.
    EXPECT_TRUE(c->checkBuildMsCertificate(log));
    // The record is borrowed from the certificate and must not be deleted here.
    MsCertificate *ms = c->getMsCert_doNotDelete(log);
    ASSERT_NE(ms, nullptr);
    DataBuffer der;
    EXPECT_TRUE(ms->getDEREncodedCert(der, &log));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(der.getData2()), der.getSize()),
              certtest::bytes("leaf_rsa.der"));
    EXPECT_EQ(c->findMsCertInMsCertStore_doDelete(log), nullptr);
    DataBuffer key;
    bool notExportable = true;
    EXPECT_FALSE(c->getPrivateKeyAsDER(key, notExportable, log));
    // With no key at all, the failed export sets the flag to false, whereas
    // privateKeyNotExportable below answers true for the same certificate. The two must not be
    // used interchangeably.
    EXPECT_FALSE(notExportable);
    EXPECT_FALSE(c->hasPrivateKey(true, log));
    EXPECT_FALSE(c->hasPrivateKeyDer(log));
    EXPECT_TRUE(c->privateKeyNotExportable(log));
    // The numeric form gives -1 here while isRevokedMs gives false, so a caller that must tell
    // this case apart has to use checkRevokedMs.
    EXPECT_EQ(c->checkRevokedMs(log), -1);
    EXPECT_FALSE(c->isRevokedMs(log));
    EXPECT_FALSE(c->isTrustedRootMs(log));
    XString prov("Microsoft Base Cryptographic Provider v1.0"), cont("c");
    EXPECT_FALSE(c->linkPrivateKey_deprecated(prov, cont, false, true, log));
    EXPECT_NE(c->getMsPkInfo(log), nullptr);

    // A record whose key file lies beside it brings the key.
    MsCertificate *rec = MsCertificate::createFromStore(der, "MY", false, StringBuffer(certtest::path("rsa_leaf.key").c_str()), log);
    ASSERT_NE(rec, nullptr);
    // rec was built from the same leaf DER plus the path of the RSA key file, so the key checked
    // below can come only through the record.
    CertRef withKey(Certificate::createFromMsCert2(rec, true, log));
    ASSERT_TRUE(withKey);
    EXPECT_TRUE(withKey->hasPrivateKey(false, log));
    EXPECT_EQ(Certificate::createFromMsContext2(nullptr, false, log), nullptr);
    // The address of a plain int is non-null but no certificate context, and it must be refused
    // just like null.
    int dummy = 0;
    EXPECT_EQ(Certificate::createFromMsContext2(&dummy, false, log), nullptr);
}
