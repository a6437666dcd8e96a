// Object identifiers: content octets, dotted text, the 32-bit arc forms and the encoder's
// validity rules.
#include <gtest/gtest.h>

#include "Asn1TestUtil.h"
#include "asn1/Asn1.h"
#include "asn1/AsnItem.h"
#include "asn1/Der.h"
#include "asn1/Oid.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace asn1test;

namespace {

// Checks OIDs in each form the library uses: content octets, dotted text, arrays of 32-bit arcs,
// Asn1 nodes and the Oid value class. The helpers dotted and contentOf wrap the two directions of
// OidCodec and report a refusal as text that cannot be a real result, so one table can drive both.
// The text conversions must handle arcs of any size, while the array forms must refuse an arc
// above 32 bits. The last test compares the text conversions with openssl.
std::string dotted(const Bytes &content, bool relative = false)
{
    StringBuffer sb;
    if (!OidCodec::contentToDotted(content.data(), (unsigned)content.size(), relative, sb))
        return "<fail>";
    return sb.getString();
}

std::string contentOf(const char *text)
{
    DataBuffer db;
    if (!OidCodec::dottedToContent(text, 511, db))
        return "<fail>";
    return hexOf(db);
}

} // namespace

TEST(Oid, ContentToDottedAndBack)
{
    // The first two arcs share one number, 40 * first + second. 8837 is 8 * 128 + 55 = 1079, which
    // is 80 + 999, so 2.999. 4F is 79, the highest value under first arc 1, and 50 is 80, where
    // first arc 2 begins.
    struct Case {
        const char *hex;
        const char *text;
    } cases[] = {
        {"2A864886F70D01010B", "1.2.840.113549.1.1.11"},
        {"550403", "2.5.4.3"},
        {"8837", "2.999"},
        {"883703", "2.999.3"},
        {"00", "0.0"},
        {"27", "0.39"},
        {"4F", "1.39"},
        {"50", "2.0"},
        // 2.25 with a 128-bit UUID arc (RFC 4122 example value).
        {"6983F09DA7EBCFDEE0C7A1A7B2C0948CC8F9D776", "2.25.329800735698586629295641978511506172918"},
        // An arc just above 32 bits and one of 64 bits.
        {"2A9080808000", "1.2.4294967296"},
        {"2A81FFFFFFFFFFFFFFFF7F", "1.2.18446744073709551615"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dotted(fromHex(c.hex)), c.text) << c.hex;
        EXPECT_EQ(contentOf(c.text), c.hex) << c.text;
    }
}

TEST(Oid, DecodingEdges)
{
    // The 86 announces another octet that never comes, so the unfinished arc is dropped and the
    // complete ones are kept. With no complete arc at all, as in the next case, decoding fails.
    EXPECT_EQ(dotted(fromHex("2A86")), "1.2");  // ends inside a sub-identifier
    EXPECT_EQ(dotted(fromHex("86")), "<fail>");
    // A relative OID has no combined first number: 01 is simply 1, and 82 00 is 2 * 128 = 256.
    EXPECT_EQ(dotted(fromHex("018200"), true), "1.256");

    LogNull log;
    unsigned count = 0;
    Bytes b = fromHex("018200");
    unsigned *arcs = Der::decode_relative_object_identifier(b.data(), (unsigned)b.size(), count, log);
    ASSERT_TRUE(arcs);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(arcs[0], 1u);
    EXPECT_EQ(arcs[1], 256u);
    // The decoded arcs come as an array that the caller releases with delete[].
    delete[] arcs;

    // The 32-bit arc form refuses an arc it cannot hold instead of cutting it.
    b = fromHex("2A9080808000");
    bool tooLarge = false;
    arcs = OidCodec::decodeArcs(b.data(), (unsigned)b.size(), false, count, tooLarge);
    // The last arc is 4294967296, one more than 32 bits can hold. The result is null and tooLarge
    // gives the reason.
    EXPECT_EQ(arcs, nullptr);
    EXPECT_TRUE(tooLarge);
}

TEST(Oid, EncoderValidityRules)
{
    struct Case {
        // For 2.4294967295 the combined first number is 4294967295 + 80 = 4294967375, which no
        // longer fits 32 bits although each arc does. The encoder must add in a wider type to get
        // 90 80 80 80 4F.
        std::vector<unsigned> arcs;
        const char *der;  // null: rejected
    } cases[] = {
        {{1, 2, 840, 113549, 1, 1, 11}, "06092A864886F70D01010B"},
        {{2, 999}, "06028837"},
        {{0, 39}, "060127"},
        {{2, 40}, "060178"},
        {{2, 4294967295u}, "0605908080804F"},
        {{0, 40}, nullptr},  // second arc of 0 or 1 must be below 40
        {{1, 40}, nullptr},
        {{3, 5}, nullptr},   // no first arc above 2 (3.5 would decode as 2.45)
        {{1}, nullptr},      // at least two arcs
        {{}, nullptr},
    };
    for (const Case &c : cases) {
        DataBuffer out;
        // The empty list is passed as a null pointer with count 0, so this also covers null input.
        bool ok = Der::encode_object_identifier(c.arcs.empty() ? nullptr : c.arcs.data(), (unsigned)c.arcs.size(), out);
        if (c.der) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(hexOf(out), c.der);
            // The predicted length includes tag and length octets and must equal what was written;
            // for rejected arcs it is 0.
            EXPECT_EQ(Der::length_object_identifier(c.arcs.data(), (unsigned)c.arcs.size()), out.getSize());
        } else {
            EXPECT_FALSE(ok) << c.arcs.size();
            EXPECT_EQ(Der::length_object_identifier(c.arcs.empty() ? nullptr : c.arcs.data(), (unsigned)c.arcs.size()), 0u);
        }
    }
    // Gives the position of the highest set bit, so zero has no bits. An arc of 0 still takes one
    // octet when encoded, as 0.0 shows above.
    EXPECT_EQ(Der::object_identifier_bits(0), 0u);
    EXPECT_EQ(Der::object_identifier_bits(1), 1u);
    EXPECT_EQ(Der::object_identifier_bits(0x80000000u), 32u);
}

TEST(Oid, DottedTextRules)
{
    EXPECT_EQ(contentOf("  1.2.840  "), "2A8648");
    // An empty second arc reads as 0, so the first octet is 40 * 1 + 0 = 28 hex, followed by 02.
    // An empty arc further on is refused, as 1.2..3 shows.
    EXPECT_EQ(contentOf("1..2"), "2802");
    EXPECT_EQ(contentOf("1"), "<fail>");
    EXPECT_EQ(contentOf("1.2.x"), "<fail>");
    EXPECT_EQ(contentOf("1.2..3"), "<fail>");
    EXPECT_EQ(contentOf("3.5"), "<fail>");
    EXPECT_EQ(contentOf("1.40"), "<fail>");
    EXPECT_EQ(contentOf("1.2 .3"), "2A03");
    EXPECT_EQ(contentOf(""), "<fail>");

    Asn1 *n = Asn1::newOid("2.999");
    ASSERT_TRUE(n);
    DataBuffer c;
    n->getAsnContent(c);
    EXPECT_EQ(hexOf(c), "8837");
    StringBuffer s;
    EXPECT_TRUE(n->GetOid(s));
    EXPECT_STREQ(s.getString(), "2.999");
    // Nodes are reference counted, so the test gives up its reference and does not delete the
    // node. Bad text yields null and leaves nothing to release.
    n->decRefCount();
    EXPECT_EQ(Asn1::newOid("1.2.x"), nullptr);
}

TEST(Oid, ValueClass)
{
    Oid o;
    EXPECT_TRUE(o.setByString("1.2.840"));
    EXPECT_EQ(o.get_Count(), 3);
    o.setByString("1.2.");
    // The new text replaces the three earlier arcs, and the trailing dot does not add an empty
    // one.
    EXPECT_EQ(o.get_Count(), 2);
    StringBuffer s;
    o.getString(s);
    EXPECT_STREQ(s.getString(), "1.2");

    unsigned eleven[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    Oid p;
    p.setByString("1.3.6");
    // The class holds at most ten arcs. A refused setByLongs leaves the old value in place,
    // whereas the refused setByString further down clears it to zero arcs.
    EXPECT_FALSE(p.setByLongs(eleven, 11));
    EXPECT_EQ(p.get_Count(), 3);
    EXPECT_TRUE(p.setByLongs(eleven, 10));
    EXPECT_EQ(p.get_Count(), 10);
    EXPECT_FALSE(p.setByString("1.2.3.4.5.6.7.8.9.10.11"));
    EXPECT_EQ(p.get_Count(), 0);
    // 4294967296 is one above the largest arc the class can store; the next line shows that
    // 4294967295 still fits.
    EXPECT_FALSE(p.setByString("1.2.4294967296"));
    EXPECT_TRUE(p.setByString("1.2.4294967295"));
    EXPECT_EQ(p.getLongs()[2], 4294967295u);

    AsnItem item;
    // Makes the item an INTEGER, so getOidStr has no OID to show and writes a fixed text instead.
    item.copy_int(nullptr, 0);
    StringBuffer t;
    item.getOidStr(t);
    EXPECT_STREQ(t.getString(), "NOT AN OID");
}

TEST(Oid, Descriptions)
{
    // The OID ending in 1.90 gets the same text as 1.9.4, so the match is on leading characters
    // and not on whole arcs. An OID with no entry gives empty text.
    struct Case {
        const char *oid;
        const char *text;
    } cases[] = {
        {"1.2.840.113549.1.7.2", "PKCS7 SignedData"},
        {"1.2.840.113549.1.9.4", "PKCS9 Signature Attribute"},
        {"1.2.840.113549.1.90", "PKCS9 Signature Attribute"},
        {"1.2.840.113549.1.12.1.3", "PKCS12 CertBag"},
        {"2.5.4.3", ""},
    };
    for (const Case &c : cases) {
        StringBuffer in, out;
        in.append(c.oid);
        AsnItem::getOidDescrip(in, out);
        EXPECT_STREQ(out.getString(), c.text) << c.oid;
    }
}

// The text form agrees with OpenSSL's encoder for arcs of every size.
TEST(Oid, AgreesWithOpenssl)
{
    if (!toolAvailable("openssl"))
        VM_SKIP(package) << "openssl not installed";
    // Includes arcs of 2^64 and of 128 bits, so a conversion that went through a 64-bit integer
    // would fail here.
    const char *oids[] = {"2.999.1", "2.25.329800735698586629295641978511506172918", "1.2.840.113549.1.1.11",
                          "2.999.18446744073709551616.7", "0.39.4294967296"};
    for (const char *o : oids) {
        // The -noout option suppresses the readable listing, so standard output carries only the
        // DER.
        std::string cmd = std::string("openssl asn1parse -genstr OID:") + o + " -noout -out /dev/stdout 2>/dev/null";
        Bytes der = runCapture(cmd);
        // Guards the next step: with fewer than two octets, begin() + 2 would pass the end.
        ASSERT_GT(der.size(), 2u) << o;
        // Tag and length take one octet each, since all these OIDs have far fewer than 128 content
        // octets.
        Bytes content(der.begin() + 2, der.end());
        EXPECT_EQ(dotted(content), o);
        EXPECT_EQ(contentOf(o), hexOf(content)) << o;
    }
}
