// The lenient item decoder: BER forms, malformed inputs and their messages, hostile inputs.
#include <gtest/gtest.h>

#include "Asn1TestUtil.h"
#include "asn1/AsnItem.h"
#include "asn1/Der.h"
#include "foundation/ExtPtrArray.h"

using namespace velmora;
using namespace asn1test;

namespace {

// Feeds short hand-written encodings to the decoder and checks the items, the octets consumed, the
// abort flag and the log text that come back. This struct holds the result of one decode call: it
// deletes the list at the end of its scope, and the items it hands out belong to that list. A bad
// primitive is dropped with an error while decoding goes on; a length past the end sets the abort
// flag but keeps what was decoded so far; nesting that is too deep gives no list at all. Tests
// tell these outcomes apart by the size, the flag and the messages.
struct Decoded {
    ExtPtrArray *list = nullptr;
    bool abort = false;
    unsigned consumed = 0;
    CaptureLog log;
    ~Decoded() { VelmoraObject::deleteObject(list); }
    AsnItem *item(int i) const { return list ? static_cast<AsnItem *>(list->elementAt(i)) : nullptr; }
    // -1 means no list, as opposed to 0 for an empty one; the tests treat the two as different
    // outcomes.
    int size() const { return list ? list->getSize() : -1; }
};

// Use a fresh Decoded for each call: the list pointer is overwritten without deleting an earlier
// list.
void decode(const Bytes &b, Decoded &d, bool stopAfterConstructed = true)
{
    d.list = Der::decode_sequence_flexi(b.data(), (unsigned)b.size(), false, 1, stopAfterConstructed, d.abort,
                                        d.consumed, d.log);
}

std::string reencode(AsnItem *item)
{
    DataBuffer out;
    if (!item || !Der::EncodeAsn(*item, out))
        return "<fail>";
    return hexOf(out);
}

} // namespace

TEST(DerDecode, IndefiniteSequence)
{
    Decoded d;
    // 30 80 opens a SEQUENCE of indefinite length, 02 01 05 is its INTEGER and 00 00 closes it.
    // The marker counts as consumed, hence 7, but is not an item, and encoding writes the definite
    // length 3 instead.
    decode(fromHex("30800201050000"), d);
    ASSERT_EQ(d.size(), 1);
    AsnItem *s = d.item(0);
    EXPECT_TRUE(s->isConstructed());
    EXPECT_EQ(s->getTag(), 16u);
    ASSERT_EQ(s->numSubItems(), 1);
    EXPECT_EQ(hexOf(s->getSubItem_doNotDelete(0)->get_uc(), 1), "05");
    EXPECT_EQ(d.consumed, 7u);
    EXPECT_EQ(reencode(s), "3003020105");
}

TEST(DerDecode, ConstructedOctetStrings)
{
    {
        Decoded d;
        // 0x24 is tag 4 with the constructed bit 0x20. The pieces AABB and CC become one primitive
        // item, and isFromConstructed is then the remaining sign of the original form.
        decode(fromHex("2480 0402AABB 0401CC 0000"), d);
        ASSERT_EQ(d.size(), 1);
        AsnItem *o = d.item(0);
        EXPECT_FALSE(o->isConstructed());
        EXPECT_EQ(o->getTag(), 4u);
        EXPECT_TRUE(o->isFromConstructed());
        EXPECT_EQ(hexOf(o->get_uc(), o->getDataCount()), "AABBCC");
    }
    {
        // Nested pieces are joined by the inner level first.
        Decoded d;
        decode(fromHex("2480 2480 0401AA 0000 0401BB 0000"), d);
        ASSERT_EQ(d.size(), 1);
        EXPECT_EQ(hexOf(d.item(0)->get_uc(), d.item(0)->getDataCount()), "AABB");
    }
    {
        Decoded d;
        // An INTEGER among the pieces rules out joining, so the item stays constructed and keeps
        // both children.
        decode(fromHex("2406 0401AA 020105"), d);
        ASSERT_EQ(d.size(), 1);
        EXPECT_TRUE(d.item(0)->isConstructed());
        EXPECT_EQ(d.item(0)->getTag(), 4u);
        EXPECT_EQ(d.item(0)->numSubItems(), 2);
    }
    {
        Decoded d;
        // Constructed BIT STRINGs are not joined, even with a single piece.
        decode(fromHex("2304 030200AA"), d);
        ASSERT_EQ(d.size(), 1);
        EXPECT_TRUE(d.item(0)->isConstructed());
        EXPECT_EQ(d.item(0)->getTag(), 3u);
        ASSERT_EQ(d.item(0)->numSubItems(), 1);
        // For a BIT STRING the count is in bits: 00 says no bits are unused, and the one octet AA
        // gives 8.
        EXPECT_EQ(d.item(0)->getSubItem_doNotDelete(0)->getDataCount(), 8u);
        EXPECT_EQ(reencode(d.item(0)), "2304030200AA");
    }
}

// Header forms and the malformed headers' messages.
TEST(DerDecode, HeaderTable)
{
    // The first two rows mark the limit for long tags. After 1F, the octets 81 80 80 00 carry
    // seven bits each, giving 1 * 128^3 = 0x200000; a fifth octet is refused. In failing rows the
    // tag is filler, as it is compared only on success.
    struct Case {
        const char *hex;
        bool ok;
        const char *message;  // expected in the log (error lines)
        unsigned tag;
    } cases[] = {
        {"1F8180808000 00", false, "cannot parse BER tag > 4 octets", 0},
        {"1F81808000 00", true, nullptr, 0x200000},
        {"04 8501020304 05", false, "ASN.1 length should not be more than 4 bytes in definite long-form.", 0},
        {"04 8400000001 AA", true, nullptr, 4},
        {"0081", false, "Error in BER encoding: tag is zero but length is not.", 0},
        {"1F", false, "premature end of BER encoding (A)", 0},
        {"1F81", false, "premature end of BER encoding (B)", 0},
        {"04", false, "premature end of BER encoding (C)", 0},
        {"04 82 01", false, "premature end of BER encoding (D)", 0},
        {"04 01", false, "premature end of BER encoding (E)", 0},
        {"00", false, "premature end of ASN encoding (A)", 0},
    };
    for (const Case &c : cases) {
        Bytes b = fromHex(c.hex);
        unsigned tag, cls, len, hdr, used;
        // These are left unset, so after a failed parse none of them may be read.
        bool cons, indef, eoc;
        CaptureLog log;
        bool ok = Der::parseAsnHeader(b.data(), (unsigned)b.size(), tag, cls, cons, len, hdr, indef, eoc, used, log);
        EXPECT_EQ(ok, c.ok) << c.hex;
        if (c.message) {
            EXPECT_TRUE(log.has(std::string("E:") + c.message)) << c.hex << "\n" << log.m_text;
        }
        if (c.ok) {
            EXPECT_EQ(tag, c.tag) << c.hex;
        }
    }
    // The five-line message of an over-long length, in order.
    Bytes b = fromHex("04 8501020304 05");
    Decoded d;
    decode(b, d);
    // One search string for all six lines checks their order and that nothing is logged between
    // them.
    EXPECT_TRUE(d.log.has("E:ASN.1 length should not be more than 4 bytes in definite long-form.\n"
                          "E:This error typically occurs when trying to decode data that is not ASN.1\n"
                          "E:A common cause is when decrypting ASN.1 data with an invalid password,\n"
                          "E:which results in garbage data. An attempt is made to decode the garbage bytes\n"
                          "E:as ASN.1, and this error occurs...\n"
                          "E:Failed to parse ASN.1 header."))
        << d.log.m_text;
}

// Primitive contents: values, and the failures with their messages.
TEST(DerDecode, PrimitiveTable)
{
    // The rows show some normalising: BOOLEAN 01 comes back as FF, and a SEQUENCE without its
    // constructed bit comes back as an OCTET STRING. That SEQUENCE row also has a message and
    // still one item, so an error line does not by itself mean a dropped item. 030107 fails
    // because it claims 7 unused bits without a data octet, while 03020780 holds one bit.
    struct Case {
        const char *hex;
        int items;            // items decoded at the top level
        const char *message;  // error expected, or null
        const char *reencoded;
    } cases[] = {
        {"010101", 1, nullptr, "0101FF"},
        {"0101FF", 1, nullptr, "0101FF"},
        {"010100", 1, nullptr, "010100"},
        {"0102FFFF", 0, "Invalid ASN.1 - cannot decode boolean.", nullptr},
        {"0200", 0, "Invalid ASN.1 - cannot decode integer.", nullptr},
        {"030100", 0, "Invalid ASN.1 - cannot decode bit string.", nullptr},
        {"030107", 0, "Invalid ASN.1 - cannot decode bit string.", nullptr},
        {"03020780", 1, nullptr, "03020780"},
        {"060186", 0, "Invalid ASN.1 - cannot decode OID.", nullptr},
        {"0D0186", 0, "Invalid ASN.1 - cannot decode Relative OID.", nullptr},
        {"0D03018200", 1, nullptr, "0D03018200"},
        {"0500", 1, nullptr, "0500"},
        {"100302010 5", 1, "Found primitive SEQUENCE or SETOF in ASN.1!", "0403020105"},
        {"800241 42", 1, nullptr, "80024142"},
        {"180F32303234303130313030303030305A", 1, nullptr, "180F32303234303130313030303030305A"},
        {"1E0400410042", 1, nullptr, "1E0400410042"},
        // UTF-8: a four-octet character, overlong forms, surrogates, bad continuations.
        {"0C04F09F9880", 1, nullptr, "0C04F09F9880"},
        {"0C02C080", 0, "E:invalid input byte value", nullptr},
        {"0C03EDA080", 0, "E:invalid input byte value", nullptr},
        {"0C0180", 0, "E:invalid input byte value", nullptr},
        {"0C02E282", 0, "E:invalid count", nullptr},
        {"0C01F8", 0, "E:invalid count", nullptr},
        {"0C04F4908080", 0, "E:invalid input byte value", nullptr},
        {"0C00", 1, nullptr, "0C00"},
        // An OID with an arc beyond 32 bits is kept exactly (as octets).
        {"06062A9080808000", 1, nullptr, "06062A9080808000"},
    };
    for (const Case &c : cases) {
        Decoded d;
        decode(fromHex(c.hex), d);
        // Even a row that yields no items must return a list, as a bad primitive is not a failure
        // of the whole call.
        ASSERT_TRUE(d.list) << c.hex;
        EXPECT_EQ(d.size(), c.items) << c.hex << "\n" << d.log.m_text;
        if (c.message) {
            // The search is for a substring, so rows work with or without the "E:" prefix.
            EXPECT_TRUE(d.log.has(c.message)) << c.hex << "\n" << d.log.m_text;
        } else {
            // A row without a message must log no error line at all.
            EXPECT_EQ(d.log.m_text.find("E:"), std::string::npos) << c.hex << "\n" << d.log.m_text;
        }
        if (c.reencoded && d.size() > 0) {
            EXPECT_EQ(reencode(d.item(0)), c.reencoded) << c.hex;
        }
        // Bad content leaves the length usable, so decoding could go on behind it; the abort flag
        // is kept for lengths that cannot be followed.
        EXPECT_FALSE(d.abort) << c.hex;
    }
}

TEST(DerDecode, Utf8BecomesUtf16WithSurrogatePairs)
{
    Decoded d;
    decode(fromHex("0C07 41 C3A9 F09F9880"), d);
    ASSERT_EQ(d.size(), 1);
    AsnItem *s = d.item(0);
    // The count is in 16-bit units: seven octets hold three characters, and the last one needs two
    // units. F09F9880 is U+1F600; less 0x10000 that is 0xF600, whose upper ten bits 0x3D give D83D
    // and lower ten bits 0x200 give DE00.
    ASSERT_EQ(s->getDataCount(), 4u);
    EXPECT_EQ(s->get_pw()[0], 0x41);
    EXPECT_EQ(s->get_pw()[1], 0xE9);
    EXPECT_EQ(s->get_pw()[2], 0xD83D);
    EXPECT_EQ(s->get_pw()[3], 0xDE00);
}

TEST(DerDecode, LengthsPastTheEnd)
{
    {
        Decoded d;
        // The header claims 5 octets where 3 are left, which is the inlen value logged. The
        // incomplete SEQUENCE is not kept, although the INTEGER inside it is whole.
        decode(fromHex("3005020105"), d);
        ASSERT_TRUE(d.list);
        EXPECT_EQ(d.size(), 0);
        EXPECT_TRUE(d.abort);
        EXPECT_TRUE(d.log.has("E:ASN data length exceeds remaining number of bytes available."));
        EXPECT_TRUE(d.log.has("D:inlen=3"));
    }
    {
        // The abort reaches every level: the outer SEQUENCE keeps what was decoded.
        Decoded d;
        // The outer length of 8 is right: 3 octets of INTEGER and 5 of the inner SEQUENCE, which
        // in turn claims 5 but has 3. The INTEGER before it therefore survives as the single
        // child.
        decode(fromHex("3008 020101 3005 020105"), d);
        ASSERT_EQ(d.size(), 1);
        EXPECT_TRUE(d.abort);
        EXPECT_EQ(d.item(0)->numSubItems(), 1);
        EXPECT_TRUE(d.log.has("I:Abort ASN.1 processing..."));
    }
    {
        Decoded d;
        // A primitive with too long a length, 5 claimed and 2 present, aborts as well but has its
        // own message.
        decode(fromHex("0405AABB"), d);
        EXPECT_EQ(d.size(), 0);
        EXPECT_TRUE(d.abort);
        EXPECT_TRUE(d.log.has("E:Data length exceeds remaining amount of ASN.1 data."));
    }
    {
        Decoded d;
        // The largest 32-bit length. Added to the 6 header octets in 32 bits it would wrap to 5
        // and seem to fit, so a bounds check has to compare it with the octets that remain.
        decode(fromHex("30 84FFFFFFFF 020101"), d);
        EXPECT_EQ(d.size(), 0);
        EXPECT_TRUE(d.abort);
    }
}

TEST(DerDecode, ContextSpecificAndTopLevel)
{
    {
        Decoded d;
        // A0 is binary 10 1 00000: class 2, constructed, tag 0. The INTEGER inside is decoded as
        // usual.
        decode(fromHex("A003020107"), d);
        ASSERT_EQ(d.size(), 1);
        EXPECT_EQ(d.item(0)->getClass(), 2u);
        EXPECT_EQ(d.item(0)->getTag(), 0u);
        EXPECT_TRUE(d.item(0)->isConstructed());
        EXPECT_EQ(d.item(0)->numSubItems(), 1);
        EXPECT_EQ(reencode(d.item(0)), "A003020107");
    }
    {
        Decoded d;
        // The same class and tag without the constructed bit: the type is unknown from the
        // encoding, so the octets are kept as they are.
        decode(fromHex("80024142"), d);
        ASSERT_EQ(d.size(), 1);
        EXPECT_EQ(d.item(0)->getClass(), 2u);
        EXPECT_FALSE(d.item(0)->isConstructed());
        EXPECT_EQ(hexOf(d.item(0)->get_uc(), 2), "4142");
    }
    Bytes b = fromHex("020105020106");
    unsigned consumed = 0;
    LogNull log;
    AsnItem *first = Der::DecodeAsn(b.data(), (unsigned)b.size(), consumed, log);
    ASSERT_TRUE(first);
    EXPECT_EQ(hexOf(first->get_uc(), 1), "05");
    // The first INTEGER is returned, but the count covers both, so it cannot be used to find where
    // the returned item ends.
    EXPECT_EQ(consumed, 6u);
    // The item from DecodeAsn belongs to the caller.
    delete first;
}

// Hostile inputs fail cleanly with a bounded depth: deep nesting, indefinite-length abuse.
TEST(DerDecode, HostileNesting)
{
    Bytes deep;
    for (int i = 0; i < 100000; ++i) {
        deep.push_back(0x30);
        deep.push_back(0x80);
    }
    {
        Decoded d;
        decode(deep, d);
        // Too much depth gives no list, unlike a truncated input, which gives an empty one.
        EXPECT_EQ(d.list, nullptr);
        EXPECT_TRUE(d.log.has("E:ASN.1 nesting is too deep."));
    }
    // Exactly 64 levels decode; 65 do not.
    for (int levels : {64, 65}) {
        Bytes b;
        // The NULL in the middle is a level too: 63 SEQUENCEs around it make 64. Closing every
        // SEQUENCE leaves the depth as the one possible reason for failure.
        for (int i = 0; i < levels - 1; ++i) {
            b.push_back(0x30);
            b.push_back(0x80);
        }
        b.push_back(0x05);
        b.push_back(0x00);
        for (int i = 0; i < levels - 1; ++i) {
            b.push_back(0);
            b.push_back(0);
        }
        Decoded d;
        decode(b, d);
        if (levels == 64) {
            EXPECT_EQ(d.size(), 1) << d.log.m_text;
        } else {
            EXPECT_EQ(d.list, nullptr);
        }
    }
    // Constructed OCTET STRINGs nested without end, and a flood of end-of-contents markers.
    Bytes octets;
    for (int i = 0; i < 50000; ++i) {
        octets.push_back(0x24);
        octets.push_back(0x80);
    }
    {
        Decoded d;
        decode(octets, d);
        // Joining string pieces also recurses, so this path must respect a depth limit as well.
        EXPECT_EQ(d.list, nullptr);
    }
    Bytes eocs = fromHex("3080");
    for (int i = 0; i < 50000; ++i) {
        eocs.push_back(0);
        eocs.push_back(0);
    }
    {
        Decoded d;
        // The first marker closes the SEQUENCE and 49,999 are left over. This is the one call that
        // passes false for the last argument; the spare markers must not turn into items.
        decode(eocs, d, false);
        ASSERT_TRUE(d.list);
        EXPECT_EQ(d.size(), 1);
    }
}

TEST(DerDecode, VerboseLogging)
{
    Decoded d;
    // Must be set before decoding, because the type lines are logged while the items are read.
    d.log.m_verboseLogging = true;
    // The 17 is the 2 header octets plus 0x0F = 15 of content. The temporary vector lives until
    // the end of the full expression, so its data stays valid during the call.
    d.list = Der::decode_sequence_flexi(fromHex("300F 020105 0101FF 06035504 03 1302 4142").data(), 17, false, 1, true,
                                        d.abort, d.consumed, d.log);
    ASSERT_EQ(d.size(), 1);
    EXPECT_TRUE(d.log.has("I:Integer"));
    EXPECT_TRUE(d.log.has("I:Boolean"));
    // The first OID octet packs two arcs: 0x55 is 85 = 2 * 40 + 5, giving 2.5, and 04 and 03
    // follow as they are.
    EXPECT_TRUE(d.log.has("D:Oid=2.5.4.3"));
    EXPECT_TRUE(d.log.has("I:Printable String"));
    EXPECT_TRUE(d.log.has("I:SEQUENCE"));
}
