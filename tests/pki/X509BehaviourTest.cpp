// Certificate behaviour on certificates made by openssl at test time: names in every style,
// string types, alternative names, p7b loading, the validity period at the exact second, and
// the fields of a hand-edited certificate.
#include <gtest/gtest.h>

#include <cstdlib>

#include "X509TestUtil.h"
#include "common/TestTools.h"
#include "crypto/HashAlgorithms.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// The outcome of one makeCert call. der is filled only on the path that also sets ok, so a failed
// tool run leaves ok false and der empty, and the tests turn that into a skip with NEED_OPENSSL.
struct Made {
    std::string der;
    bool ok = false;
};

// Scratch directory shared by the tests of this file. It is empty until the first makeCert call
// creates it, so use paths such as g_dir + "/k.pem" only after makeCert has succeeded.
std::string g_dir;

// A self-signed certificate for the subject, with the extra req arguments.
Made makeCert(const std::string &subj, const std::string &extra)
{
    Made m;
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/vmx509XXXXXX";
        if (!mkdtemp(tmpl))
            return m;
        g_dir = tmpl;
        // string_mask=default makes openssl choose among PrintableString, T61String and BMPString
        // by the characters of the text, which the T61 and BMP tests depend on. CN=x is replaced
        // by -subj. No extension section is named, so the tests ask for extensions through
        // -addext.
        std::string cnf = "[req]\ndistinguished_name=dn\nstring_mask=default\nprompt=no\n[dn]\nCN=x\n";
        testcommon::writeFile(g_dir + "/r.cnf", cnf);
        std::string out;
        if (testcommon::runTool("openssl genrsa -out " + g_dir + "/k.pem 1024", nullptr, out) != 0)
            return m;
    }
    std::string out;
    // -multivalue-rdn lets a + in the subject join two attributes in one RDN. The subject is
    // quoted here because it may hold spaces; extra goes to the shell as it is, so callers put
    // their own quotes around it.
    std::string cmd = "openssl req -x509 -utf8 -multivalue-rdn -config " + g_dir + "/r.cnf -key " + g_dir +
                      "/k.pem -days 30 -outform DER -subj " + testcommon::shellQuote(subj) + " " + extra;
    if (testcommon::runTool(cmd, nullptr, out) != 0 || out.empty())
        return m;
    m.der = out;
    m.ok = true;
    return m;
}

#define NEED_OPENSSL(m)                                                                                                \
    if (!(m).ok)                                                                                                       \
    VM_SKIP(package) << "openssl not available"

struct Cert {
    VelmoraX509Holder holder;
    VelmoraX509 &x() { return *holder.getX509Ptr(); }
};

std::string dn(VelmoraX509 &x, bool subject, bool tags, int style, bool reverse = false)
{
    LogNull log;
    XString s;
    if (reverse)
        x.getDN_reverseOrder(subject, tags, style, s, log);
    else
        x.getDN(subject, tags, s, log, style);
    return s.getUtf8();
}

} // namespace

TEST(X509Names, MultiValuedBmpAndEmail)
{
    Made m = makeCert("/CN=Zo\xc3\xab \xd0\x96+OU=Unit/O=Org, Inc./emailAddress=a@b.example/C=US", "");
    NEED_OPENSSL(m);
    Cert c;
    LogNull log;
    ASSERT_TRUE(x509test::load(c.x(), m.der, log));
    // The SET OF order puts OU before CN: only the first attribute of the RDN is written.
    EXPECT_EQ(dn(c.x(), true, true, 0), "OU=Unit, O=\"Org, Inc.\", E=a@b.example, C=US");
    EXPECT_EQ(dn(c.x(), true, false, 0), "Unit, \"Org, Inc.\", a@b.example, US");
    EXPECT_EQ(dn(c.x(), true, true, 0, true), "C=US, E=a@b.example, O=\"Org, Inc.\", OU=Unit");
    EXPECT_EQ(dn(c.x(), true, true, 1), "OU=Unit, O=\"Org, Inc.\", 1.2.840.113549.1.9.1=#160b6140622e6578616d706c65, C=US");
    EXPECT_EQ(dn(c.x(), true, true, 2), "OU=Unit, O=\"Org, Inc.\", OID.1.2.840.113549.1.9.1=#160b6140622e6578616d706c65, C=US");
    XString v;
    EXPECT_TRUE(c.x().get_SubjectCN(v, log));  // a BMPString inside the multi-valued RDN
    EXPECT_STREQ(v.getUtf8(), "Zo\xc3\xab \xd0\x96");
    EXPECT_TRUE(c.x().getEmailAddress(v, log));
    EXPECT_STREQ(v.getUtf8(), "a@b.example");
    EXPECT_FALSE(c.x().get_SubjectL(v, log));
    EXPECT_TRUE(c.x().isIssuerSelf(log));
    XString ver;
    EXPECT_FALSE(c.x().get_Version(ver, log));  // no extensions: a version 1 certificate
}

TEST(X509Names, T61AndDnsNames)
{
    Made m = makeCert("/CN=Zo\xc3\xab/L=Town", "-addext 'subjectAltName=DNS:a.example,DNS:b.example,IP:192.0.2.1'");
    NEED_OPENSSL(m);
    Cert c;
    LogNull log;
    ASSERT_TRUE(x509test::load(c.x(), m.der, log));
    EXPECT_EQ(dn(c.x(), true, true, 0), "CN=Zo\xc3\xab, L=Town");  // a T61String read as Latin-1
    XString v;
    // With no e-mail entry present, getRfc822Name falls back to the DNS names joined by commas and
    // leaves the IP address out.
    EXPECT_TRUE(c.x().getRfc822Name(v, log));
    EXPECT_STREQ(v.getUtf8(), "a.example,b.example");
    EXPECT_TRUE(c.x().isIssuedBy(c.x(), log));
    XString ver;
    EXPECT_TRUE(c.x().get_Version(ver, log));
    EXPECT_STREQ(ver.getUtf8(), "3");
}

TEST(X509Names, AlternativeNames)
{
    LogNull log;
    Made other = makeCert("/CN=o", "-addext 'subjectAltName=otherName:1.3.6.1.4.1.311.20.2.3;UTF8:me@upn,email:x@y.example'");
    NEED_OPENSSL(other);
    Cert c;
    ASSERT_TRUE(x509test::load(c.x(), other.der, log));
    XString v;
    // An otherName entry changes the form of the result: the getter returns XML that carries the
    // entry's OID as an attribute, although a plain e-mail entry follows it.
    EXPECT_TRUE(c.x().getRfc822Name(v, log));
    EXPECT_NE(std::string(v.getUtf8()).find("<SubjectAltName>"), std::string::npos) << v.getUtf8();
    EXPECT_NE(std::string(v.getUtf8()).find("oid=\"1.3.6.1.4.1.311.20.2.3\""), std::string::npos) << v.getUtf8();

    Made email = makeCert("/CN=e", "-addext 'subjectAltName=DNS:a.example,email:x@y.example'");
    Cert c2;
    ASSERT_TRUE(x509test::load(c2.x(), email.der, log));
    EXPECT_TRUE(c2.x().getRfc822Name(v, log));
    EXPECT_STREQ(v.getUtf8(), "x@y.example");  // the second entry
    EXPECT_TRUE(c2.x().getEmailAddress(v, log));
    EXPECT_STREQ(v.getUtf8(), "x@y.example");

    Made ip = makeCert("/CN=i", "-addext 'subjectAltName=IP:192.0.2.1'");
    Cert c3;
    ASSERT_TRUE(x509test::load(c3.x(), ip.der, log));
    EXPECT_FALSE(c3.x().getRfc822Name(v, log));
    EXPECT_TRUE(v.isEmpty());
}

namespace {
int g_added = 0;
bool countAdd(SystemCerts *, const DataBuffer &, LogBase &)
{
    ++g_added;
    return true;
}
} // namespace

TEST(X509P7b, LoadsFirstCertificateWithItsOwnBytes)
{
    Made a = makeCert("/CN=first", "");
    Made b = makeCert("/CN=second", "");
    NEED_OPENSSL(a);
    testcommon::writeFile(g_dir + "/a.der", a.der);
    testcommon::writeFile(g_dir + "/b.der", b.der);
    std::string out;
    ASSERT_EQ(testcommon::runTool("openssl x509 -inform DER -in " + g_dir + "/a.der -out " + g_dir + "/a.pem && " +
                                      "openssl x509 -inform DER -in " + g_dir + "/b.der -out " + g_dir + "/b.pem",
                                  nullptr, out),
              0);
    std::string p7der, p7pem;
    ASSERT_EQ(testcommon::runTool("openssl crl2pkcs7 -nocrl -certfile " + g_dir + "/a.pem -certfile " + g_dir +
                                      "/b.pem -outform DER",
                                  nullptr, p7der),
              0);
    ASSERT_EQ(testcommon::runTool("openssl crl2pkcs7 -nocrl -certfile " + g_dir + "/a.pem -certfile " + g_dir + "/b.pem",
                                  nullptr, p7pem),
              0);
    size_t s = p7pem.find("-----BEGIN PKCS7-----"), e = p7pem.find("-----END PKCS7-----");
    ASSERT_NE(s, std::string::npos);
    // 21 is the length of the BEGIN PKCS7 marker, so the slice starts just behind it; b64decode
    // skips the line breaks inside.
    std::string fromPem = x509test::b64decode(p7pem.substr(s + 21, e - s - 21));
    EXPECT_EQ(fromPem, p7der);
    for (const std::string &p7 : {p7der, fromPem}) {
        Cert c;
        LogNull log;
        g_added = 0;
        VelmoraX509::repositoryAddHook = countAdd;
        // countAdd ignores its first argument, so the address of a plain int is enough as a
        // non-null repository.
        int fakeRepo = 0;
        ASSERT_TRUE(c.x().loadX509DerAlt(reinterpret_cast<const unsigned char *>(p7.data()), (unsigned)p7.size(),
                                         reinterpret_cast<SystemCerts *>(&fakeRepo), log));
        VelmoraX509::repositoryAddHook = nullptr;
        // Both certificates of the bundle go to the repository hook, while the object itself keeps
        // the first one: its DER must equal a.der, not the p7b around it.
        EXPECT_EQ(g_added, 2);
        DataBuffer der;
        c.x().getCertDer(der);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(der.getData2()), der.getSize()), a.der);
        EXPECT_EQ(dn(c.x(), true, true, 0), "CN=first");
    }
    // SignedData without certificates: 30 { OID signedData, [0] { 30 { 02 01 01, 31 00, 30 { OID data } } } }
    std::string empty = x509test::fromHex("301F06092A864886F70D010702A0123010020101310030" "0B06092A864886F70D010701");
    Cert c;
    LogNull log;
    EXPECT_FALSE(x509test::load(c.x(), empty, log));
    std::string noPath = x509test::fromHex("300B06092A864886F70D010702");
    EXPECT_FALSE(x509test::load(c.x(), noPath, log));
}

namespace {
// r = t + delta seconds.
const VelmoraSysTime &at(const VelmoraSysTime &t, int delta, VelmoraSysTime &r)
{
    r.fromUnixTime64(false, t.toUnixTime_gmt64() + delta);
    return r;
}
} // namespace

TEST(X509Validity, ExactSecondAndUnreadableDates)
{
    Made m = makeCert("/CN=time", "");
    NEED_OPENSSL(m);
    Cert c;
    LogNull log;
    ASSERT_TRUE(x509test::load(c.x(), m.der, log));
    VelmoraSysTime nb, na;
    ASSERT_TRUE(c.x().get_Valid_To_or_From_UTC(true, nb, log));
    ASSERT_TRUE(c.x().get_Valid_To_or_From_UTC(false, na, log));
    VelmoraSysTime t1;
    // Both ends of the period are inclusive. The second of notAfter is still valid and the next
    // one is not; a time before notBefore is reported as expired too.
    EXPECT_FALSE(c.x().isCertExpiredAt(na, log));
    EXPECT_TRUE(c.x().isCertExpiredAt(at(na, 1, t1), log));
    EXPECT_FALSE(c.x().isCertExpiredAt(nb, log));
    EXPECT_TRUE(c.x().isCertExpiredAt(at(nb, -1, t1), log));
    EXPECT_FALSE(c.x().isCertExpired(log));

    // The notAfter UTCTime made unreadable: the getter fails and the certificate is expired.
    std::string bad = m.der;
    // 17 0d is the header of a UTCTime of 13 characters. The inner find locates notBefore, and the
    // search resumes two bytes later, so pos is the header of notAfter.
    size_t pos = bad.find(std::string("\x17\x0d", 2), bad.find(std::string("\x17\x0d", 2)) + 2);
    ASSERT_NE(pos, std::string::npos);
    // The first digit of the year is overwritten in place. No length changes, so the certificate
    // still loads and only reading this date fails.
    bad[pos + 2] = 'X';
    Cert b;
    ASSERT_TRUE(x509test::load(b.x(), bad, log));
    VelmoraSysTime t;
    EXPECT_TRUE(b.x().get_Valid_To_or_From_UTC(true, t, log));
    EXPECT_FALSE(b.x().get_Valid_To_or_From_UTC(false, t, log));
    EXPECT_TRUE(b.x().isCertExpiredAt(nb, log));
}

TEST(X509Fields, PublicKeySerialAndEmptyObject)
{
    // The top bit of 80FF is set, so DER puts a 00 octet before it to keep the INTEGER positive.
    // That is why the serial reads 0080FF below.
    Made m = makeCert("/CN=key", "-set_serial 0x80FF -addext subjectKeyIdentifier=hash");
    NEED_OPENSSL(m);
    Cert c;
    LogNull log;
    ASSERT_TRUE(x509test::load(c.x(), m.der, log));
    XString s;
    EXPECT_TRUE(c.x().get_SerialNumber(s, log));
    EXPECT_STREQ(s.getUtf8(), "0080FF");
    EXPECT_TRUE(c.x().get_SubjectSerial(s, log));
    EXPECT_STREQ(s.getUtf8(), "0080FF");
    // Pins how the serial text is compared: lower case matches, 080ff is accepted for 0080FF, and
    // 80ff without a leading zero is not.
    EXPECT_TRUE(c.x().matchesIssuerCnAndSerial("key", "80ff", log) == false);
    EXPECT_TRUE(c.x().matchesIssuerCnAndSerial("key", "080ff", log));
    std::string rsaPub;
    ASSERT_EQ(testcommon::runTool("openssl rsa -in " + g_dir + "/k.pem -RSAPublicKey_out -outform DER", nullptr, rsaPub), 0);
    DataBuffer pk;
    EXPECT_TRUE(c.x().get_PublicKey(pk, log));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(pk.getData2()), pk.getSize()), rsaPub);
    StringBuffer ski;
    EXPECT_TRUE(c.x().getSubjectKeyIdentifier(ski, log));
    // A SHA-1 key identifier has 20 bytes, and base64 turns them into 28 characters: seven groups
    // of four.
    EXPECT_EQ(ski.getSize(), 28u);
    StringBuffer kid;
    EXPECT_TRUE(c.x().getVelmoraKeyId64(kid, log));
    std::string modulus;
    ASSERT_EQ(testcommon::runTool("openssl rsa -in " + g_dir + "/k.pem -noout -modulus", nullptr, modulus), 0);
    // openssl prints Modulus=, the hex digits and a newline. Both ends are cut off so that the key
    // id can be compared with the base64 of the bare modulus, without a sign octet.
    modulus = modulus.substr(modulus.find('=') + 1);
    modulus = modulus.substr(0, modulus.find('\n'));
    StringBuffer b64;
    std::string mbytes = x509test::fromHex(modulus);
    b64.appendBase64(reinterpret_cast<const unsigned char *>(mbytes.data()), (unsigned)mbytes.size());
    EXPECT_STREQ(kid.getString(), b64.getString());
    DataBuffer h;
    EXPECT_TRUE(c.x().getCertHash(HashAlg::kSha1, h, log));
    EXPECT_EQ(h.getSize(), 20u);
    XString xml;
    EXPECT_TRUE(c.x().getXml(xml, log));
    EXPECT_NE(std::string(xml.getUtf8()).find("<sequence>"), std::string::npos);

    // Nothing is loaded here. The getters must fail, and the validity check must answer expired,
    // so that an empty object does not pass as a valid certificate.
    Cert empty;
    EXPECT_FALSE(empty.x().get_SerialNumber(s, log));
    EXPECT_FALSE(empty.x().get_PublicKey(pk, log));
    EXPECT_FALSE(empty.x().getDN(true, true, s, log, 0));
    EXPECT_TRUE(empty.x().isCertExpired(log));
}

TEST(X509Fields, BerInputKeepsItsBytesAndNoKeyIdAuthority)
{
    Made m = makeCert("/CN=ber", "-addext subjectKeyIdentifier=hash");
    NEED_OPENSSL(m);
    // The outer SEQUENCE rewritten with an indefinite length.
    DerTlv outer;
    ASSERT_TRUE(outer.parse(reinterpret_cast<const unsigned char *>(m.der.data()), (unsigned)m.der.size()));
    // 30 80 opens a SEQUENCE of indefinite length and 00 00 closes it. The explicit length 2 is
    // needed for the zero bytes, which would end a C string at once.
    std::string ber = std::string("\x30\x80", 2) +
                      std::string(reinterpret_cast<const char *>(outer.content()), outer.contentLen()) +
                      std::string("\x00\x00", 2);
    Cert c, d;
    LogNull log;
    ASSERT_TRUE(x509test::load(c.x(), ber, log));
    ASSERT_TRUE(x509test::load(d.x(), m.der, log));
    DataBuffer der;
    c.x().getCertDer(der);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(der.getData2()), der.getSize()), ber);
    EXPECT_EQ(dn(c.x(), true, true, 0), "CN=ber");
    XString a, b;
    c.x().get_SerialNumber(a, log);
    d.x().get_SerialNumber(b, log);
    EXPECT_STREQ(a.getUtf8(), b.getUtf8());
    DataBuffer h1, h2;
    // The bytes handed back are the BER input, yet the hash equals that of the DER twin, so the
    // hash is taken over the DER form.
    EXPECT_TRUE(c.x().getCertHash(HashAlg::kSha1, h1, log));
    EXPECT_TRUE(d.x().getCertHash(HashAlg::kSha1, h2, log));
    EXPECT_TRUE(h1.equals(h2));

    std::string path = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/custom/authority_key_identifier_no_keyid.pem";
    std::string pem;
    if (!testcommon::readFile(path, pem))
        VM_SKIP(package) << "python3-cryptography-vectors not installed";
    Cert n;
    ASSERT_TRUE(x509test::load(n.x(), x509test::pemToDer(pem), log));
    StringBuffer aki;
    // The extension is there but holds no key identifier, so the getter fails while the raw lookup
    // by OID still finds it.
    EXPECT_FALSE(n.x().getAuthorityKeyIdentifier(aki, log));
    DataBuffer ext;
    EXPECT_TRUE(n.x().getExtensionDerDataByOid("2.5.29.35", ext, log));
}
