// DN text to and from ASN.1 Names: string types, quoting and escaping, unknown names, the
// canonical key and tag stripping; values compared with what openssl req -subj -utf8 writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asn1/DerTlv.h"
#include "asn1/DistinguishedName.h"
#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Converts DN text to DER Names and back, and exercises the text-only DN functions beside it. What
// stringToDer writes is read back by rdns, which walks the DER and gives one string per RDN, so
// the tests can compare order, string type and value at once. CountLog counts logged errors
// because stringToDer still returns true for text it can use only in part. One test takes its
// expected names from certificate requests made by openssl, and another edits a loaded name by OID
// and renders it again.
class CountLog : public LogNull {
public:
    bool LogError(const char *) override
    {
        ++errors;
        return true;
    }
    int errors = 0;
};

std::string hexOf(const DataBuffer &d)
{
    StringBuffer sb;
    d.toHexString(sb);
    return sb.getString();
}

// "oid=tag:value" of the first attribute of every RDN.
std::vector<std::string> rdns(const unsigned char *p, unsigned n, bool withTag)
{
    std::vector<std::string> out;
    DerTlv name, set;
    // A name that does not parse and an empty name both give an empty list, so the raw DER has to
    // be checked separately to tell them apart.
    if (!name.parse(p, n) || !name.child(0, set))
        return out;
    do {
        DerTlv atv, oid, v;
        StringBuffer o, t;
        // In a do-while loop, continue jumps to the condition, so an RDN that cannot be read is
        // skipped and the walk still moves on to the next SET.
        if (!set.child(0, atv) || !atv.child(0, oid) || !oid.oidText(o) || !atv.nextChild(oid, v))
            continue;
        DistinguishedName::valueToUtf8(v, t);
        out.push_back(std::string(o.getString()) + "=" + (withTag ? std::to_string(v.tag()) + ":" : "") + t.getString());
    } while (name.nextChild(set, set));
    return out;
}

} // namespace

TEST(DistinguishedName, TextToDerTable)
{
    struct Case {
        const char *text;
        // The tag is the universal tag number in decimal: 12 is UTF8String, 19 PrintableString and
        // 22 IA5String.
        std::vector<std::string> rdns;  // oid=tag:value
        // Number of LogError calls, not a failed return. Keywords are case-sensitive, so cn=Host
        // logs one error and yields no RDN; a trailing comma also logs one but keeps the attribute
        // before it.
        int errors;
    } cases[] = {
        {"CN=Host, O=Org", {"2.5.4.3=12:Host", "2.5.4.10=12:Org"}, 0},
        {"C=US", {"2.5.4.6=19:US"}, 0},
        {"DC=example", {"0.9.2342.19200300.100.1.25=22:example"}, 0},
        {"E=me@example.com", {"1.2.840.113549.1.9.1=22:me@example.com"}, 0},
        {"CN=A&B", {"2.5.4.3=22:A&B"}, 0},
        {"CN=Zo\xc3\xab", {"2.5.4.3=12:Zo\xc3\xab"}, 0},
        {"cn=Host", {}, 1},
        {"O=\"Org, Inc.\",C=US", {"2.5.4.10=12:Org, Inc.", "2.5.4.6=19:US"}, 0},
        {"O=Org\\, Inc.", {"2.5.4.10=12:Org\\, Inc."}, 0},
        {"CN=Host,", {"2.5.4.3=12:Host"}, 1},
        {"S=State,ST=Other,STREET=Main St,SN=Smith,SERIALNUMBER=42,L=Town,OU=Unit",
         {"2.5.4.8=12:State", "2.5.4.8=12:Other", "2.5.4.9=12:Main St", "2.5.4.4=12:Smith", "2.5.4.5=12:42",
          "2.5.4.7=12:Town", "2.5.4.11=12:Unit"},
         0},
        {"  CN =  spaced  ", {"2.5.4.3=12:spaced"}, 0},
        {"CN=a=b", {"2.5.4.3=12:a=b"}, 0},
        {"CN=\"quoted\"", {"2.5.4.3=12:quoted"}, 0},
    };
    for (const Case &c : cases) {
        // A new log for each case, since the count is never reset.
        CountLog log;
        DataBuffer der;
        EXPECT_TRUE(DistinguishedName::stringToDer(c.text, der, log)) << c.text;
        EXPECT_EQ(rdns(der.getData2(), der.getSize(), true), c.rdns) << c.text;
        EXPECT_EQ(log.errors, c.errors) << c.text;
    }
    CountLog log;
    DataBuffer der;
    DistinguishedName::stringToDer("cn=Host", der, log);
    // Text without a usable attribute still gives a valid Name, the empty SEQUENCE.
    EXPECT_EQ(hexOf(der), "3000");
    DistinguishedName::stringToDer("CN=Host, O=Org", der, log);
    // The same buffer was used for the call before, and its 3000 is gone: stringToDer replaces the
    // contents and does not append.
    EXPECT_EQ(hexOf(der), "301D310D300B06035504030C04486F7374310C300A060355040A0C034F7267");
}

TEST(DistinguishedName, ValuesEqualOpensslReqSubj)
{
    std::string key, out;
    if (testcommon::runTool("openssl genrsa 1024 2>/dev/null", nullptr, key) != 0 || key.empty())
        VM_SKIP(package) << "openssl not available";
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/vmdnXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string kp = std::string(dir) + "/k.pem";
    testcommon::writeFile(kp, key);
    struct Case {
        const char *ours;
        // The openssl form separates attributes with slashes, so the comma in Org, Inc. needs no
        // quotes here. Some keywords differ as well: E is emailAddress and STREET is street.
        const char *subj;
    } cases[] = {
        {"CN=Host,O=Org,C=US", "/CN=Host/O=Org/C=US"},
        {"CN=Zo\xc3\xab,L=Town,ST=Some State", "/CN=Zo\xc3\xab/L=Town/ST=Some State"},
        {"O=\"Org, Inc.\",OU=Unit", "/O=Org, Inc./OU=Unit"},
        {"E=me@example.com,DC=example,DC=com", "/emailAddress=me@example.com/DC=example/DC=com"},
        {"SERIALNUMBER=42,SN=Smith,STREET=Main St", "/serialNumber=42/SN=Smith/street=Main St"},
    };
    for (const Case &c : cases) {
        std::string csr;
        // The -utf8 option makes openssl read the subject as UTF-8, which the non-ASCII name
        // needs. Quoting keeps a subject with spaces as one shell argument.
        ASSERT_EQ(testcommon::runTool("openssl req -new -utf8 -key " + kp + " -outform DER -subj " +
                                          testcommon::shellQuote(c.subj),
                                      nullptr, csr),
                  0)
            << c.subj;
        // CertificationRequest { CertificationRequestInfo { version, subject, ... }, ... }
        DerTlv req, info, name;
        ASSERT_TRUE(req.parse(reinterpret_cast<const unsigned char *>(csr.data()), (unsigned)csr.size()));
        // The version in front of the subject is an INTEGER, so the first SEQUENCE inside the
        // request info is the subject Name.
        ASSERT_TRUE(req.child(0, info) && info.findSequence(0, name));
        LogNull log;
        DataBuffer der;
        DistinguishedName::stringToDer(c.ours, der, log);
        // Tags are left out, so only OIDs, values and their order have to agree with openssl, not
        // the choice of string type.
        EXPECT_EQ(rdns(der.getData2(), der.getSize(), false), rdns(name.data(), name.size(), false)) << c.ours;
    }
}

TEST(DistinguishedName, PartsKeysAndTags)
{
    LogNull log;
    StringBuffer v;
    // With a repeated keyword the first value wins.
    EXPECT_TRUE(DistinguishedName::getDnPart("CN=a,CN=b", "CN", v, log));
    EXPECT_STREQ(v.getString(), "a");
    EXPECT_FALSE(DistinguishedName::getDnPart("CN=a,CN=b", "OU", v, log));
    // The buffer held "a" from the call before, so a failed lookup must also empty it.
    EXPECT_EQ(v.getSize(), 0u);
    StringBuffer key;
    EXPECT_TRUE(DistinguishedName::toVmCanonHashKey("C=US,ST=Some State,L=Town,O=Org,OU=Unit,CN=Host", key, log));
    // The key has a fixed order, CN, O, OU, L, ST, C, whatever the order of the input. Parts that
    // are absent leave no gap, as the next case shows, and spaces after commas are dropped.
    EXPECT_STREQ(key.getString(), "CN=Host,O=Org,OU=Unit,L=Town,ST=Some State,C=US");
    key.clear();
    EXPECT_TRUE(DistinguishedName::toVmCanonHashKey("O=Org, CN=Host, C=US", key, log));
    EXPECT_STREQ(key.getString(), "CN=Host,O=Org,C=US");
    key.clear();
    // E is not one of the parts the key is built from, and a name with nothing else gives false.
    EXPECT_FALSE(DistinguishedName::toVmCanonHashKey("E=x", key, log));
    struct {
        // In the second case only the first CN= is removed; the repeated one stays in the text.
        const char *in, *out;
    } tags[] = {{"CN=Host, O=Org", "Host, Org"}, {"CN=a, CN=b", "a, CN=b"}};
    for (auto &t : tags) {
        XString in, out;
        in.appendUtf8(t.in);
        DistinguishedName::removeDnTags(in, out);
        EXPECT_STREQ(out.getUtf8(), t.out);
    }
}

TEST(DistinguishedName, XmlHeldNameFieldsAndRendering)
{
    LogNull log;
    DataBuffer der;
    DistinguishedName::stringToDer("CN=Example,O=\"Org, Inc.\",C=US", der, log);
    DistinguishedName dn;
    ASSERT_TRUE(dn.loadDnDer(der, log));
    XString text;
    EXPECT_TRUE(dn.toDnString(text, log));
    // Quotes are put back around a value that contains a comma, so the text can be parsed again.
    // getDnField below returns the same value without them.
    EXPECT_STREQ(text.getUtf8(), "CN=Example, O=\"Org, Inc.\", C=US");
    StringBuffer v;
    EXPECT_TRUE(dn.getDnField("2.5.4.10", v, log));
    EXPECT_STREQ(v.getString(), "Org, Inc.");
    EXPECT_TRUE(dn.removeDnField("2.5.4.10", log));
    text.clear();
    dn.toDnString(text, log);
    // Removing a field takes its whole RDN out, so no empty entry or extra separator is left.
    EXPECT_STREQ(text.getUtf8(), "CN=Example, C=US");

    DistinguishedName empty;
    DataBuffer e;
    // The explicit length is needed because the second octet of this empty SEQUENCE is NUL.
    e.append("\x30\x00", 2);
    ASSERT_TRUE(empty.loadDnDer(e, log));
    EXPECT_TRUE(empty.setDnField("2.5.4.3", "printable", "Host", log));
    text.clear();
    EXPECT_TRUE(empty.toDnString(text, log));
    EXPECT_STREQ(text.getUtf8(), "CN=Host");
    // Setting a blank value succeeds, but rendering the name afterwards returns false.
    EXPECT_TRUE(empty.setDnField("2.5.4.3", "printable", "   ", log));
    text.clear();
    EXPECT_FALSE(empty.toDnString(text, log));

    // An OID outside the table, and a double quote without a comma.
    const unsigned char unknown[] = {0x30, 0x0F, 0x31, 0x0D, 0x30, 0x0B, 0x06, 0x03, 0x2A, 0x03, 0x04,
                                     0x0C, 0x04, 'a',  '"',  'b',  'c'};
    DerTlv n;
    ASSERT_TRUE(n.parse(unknown, sizeof(unknown)));
    XString s;
    EXPECT_TRUE(DistinguishedName::appendNameDer(n, true, 0, false, 101, s, log));
    // With 0 as the third argument, an OID outside the table gets an OID. prefix and its value
    // appears as text. The double quote alone does not cause quoting.
    EXPECT_STREQ(s.getUtf8(), "OID.1.2.3.4=a\"bc");
    s.clear();
    DistinguishedName::appendNameDer(n, true, 1, false, 101, s, log);
    // With 1, the OID stands bare and the value is # plus the hex of its whole encoding: tag 0c,
    // length 04, then the four characters.
    EXPECT_STREQ(s.getUtf8(), "1.2.3.4=#0c0461226263");
}

#include "DnFuzzChecks.h"
#include "common/FuzzReplay.h"

// checkDnText expects stringToDer to return true for arbitrary text, so making the parser reject
// malformed input would fail here as well as in the table test.
TEST(DistinguishedNameFuzzReplay, DnTextParser) { vmtest::replayFuzzSeeds("dntext", vmfuzz::checkDnText, 3000, 4321); }
