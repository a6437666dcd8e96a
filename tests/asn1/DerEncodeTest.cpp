// The DER encoder of items: kinds, SET OF ordering, bit packing, lengths, integers, times.
#include <gtest/gtest.h>

#include "Asn1TestUtil.h"
#include "asn1/AsnItem.h"
#include "asn1/Der.h"
#include "asn1/Oid.h"
#include "foundation/ExtPtrArray.h"

using namespace velmora;
using namespace asn1test;

namespace {

// Builds AsnItem trees and raw buffers, runs them through the Der encoder and compares the hex
// with bytes worked out by hand. The item tests go through EncodeAsn by way of encode, which turns
// a refusal into text that no hex dump can equal, so success and failure use the same comparison.
// Others call the per-type encoders directly and clear the shared output buffer between calls. The
// length functions are checked beside them, since they must predict the full encoded size, header
// included, and give 0 for what they refuse.
AsnItem *octets(const char *hex)
{
    Bytes b = fromHex(hex);
    AsnItem *i = AsnItem::createNewObject();
    i->copy_octet(b.data(), (unsigned)b.size());
    return i;
}

std::string encode(AsnItem &item)
{
    DataBuffer out;
    if (!Der::EncodeAsn(item, out))
        return "<fail>";
    return hexOf(out);
}

} // namespace

TEST(DerEncode, SequenceAndSetOf)
{
    AsnItem seq;
    seq.newSequence();
    Bytes i = fromHex("0102");
    AsnItem *n = AsnItem::createNewObject();
    n->copy_int(i.data(), 2);
    seq.append(n);
    seq.appendNull();
    // The content is 02 02 01 02 plus 05 00, six octets. Passing true to length_constructed adds
    // the tag and length octets, giving 8; false gives the bare 6.
    EXPECT_EQ(encode(seq), "3006020201020500");
    EXPECT_EQ(Der::length_constructed(seq.get_seq(), true), 8u);
    EXPECT_EQ(Der::length_constructed(seq.get_seq(), false), 6u);

    AsnItem set;
    set.newSet();
    set.append(octets("BB00"));
    set.append(octets("AA"));
    // EncodeAsn sorts the members by their encodings: 04 01 AA goes before 04 02 BB 00 although it
    // was appended second.
    EXPECT_EQ(encode(set), "31070401AA0402BB00");
    DataBuffer unsorted;
    // encode_set keeps the order of appending, so sorting depends on which entry point is used.
    ASSERT_TRUE(Der::encode_set(set.get_seq(), unsorted));
    EXPECT_EQ(hexOf(unsorted), "31070402BB000401AA");

    // The length octet decides first; the comparison pads the shorter encoding with zeros.
    AsnItem set2;
    set2.newSet();
    set2.append(octets("AA00"));
    set2.append(octets("AA"));
    EXPECT_EQ(encode(set2), "31070401AA0402AA00");

    AsnItem mixed;
    mixed.newSet();
    AsnItem *k = AsnItem::createNewObject();
    k->copy_int(i.data(), 1);
    mixed.append(k);
    mixed.append(octets("AA"));
    // An INTEGER beside an OCTET STRING is refused by the sorting path, and encode_setof must
    // leave the buffer empty when it fails.
    EXPECT_EQ(encode(mixed), "<fail>");
    DataBuffer out;
    EXPECT_FALSE(Der::encode_setof(mixed.get_seq(), out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(DerEncode, BitsAndStrings)
{
    // One array element per bit, first element in the highest bit: 10110000 is B0 and the last two
    // bits become C0. That leaves 6 unused bits, hence the 06 ahead of the data.
    unsigned char bits[10] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1};
    DataBuffer out;
    ASSERT_TRUE(Der::encode_bit_string(bits, 10, out));
    EXPECT_EQ(hexOf(out), "030306B0C0");
    out.clear();
    ASSERT_TRUE(Der::encode_bit_string(nullptr, 0, out));
    // An empty bit string still carries its unused-bits octet, so the content length is 1 and not
    // 0.
    EXPECT_EQ(hexOf(out), "030100");
    EXPECT_EQ(Der::length_bit_string(10), 5u);
    // 524273 bits need 65535 data octets; the unused-bits octet makes 65536, more than two length
    // octets can express, and the result is 0.
    EXPECT_EQ(Der::length_bit_string(524273), 0u);

    DataBuffer packed;
    ASSERT_TRUE(Der::packBits(bits, 10, packed));
    EXPECT_EQ(hexOf(packed), "B0C0");
    unsigned char *un = Der::unpackBits(packed.getData2(), 10);
    ASSERT_TRUE(un);
    EXPECT_EQ(memcmp(un, bits, 10), 0);
    // unpackBits returns an array that the caller must release with delete[]; for zero bits it
    // returns null.
    delete[] un;
    EXPECT_EQ(Der::unpackBits(packed.getData2(), 0), nullptr);

    uint16_t units[3] = {0x41, 0xE9, 0x20AC};
    out.clear();
    ASSERT_TRUE(Der::encode_utf8_string(units, 3, out));
    // The UTF-16 units take 1, 2 and 3 octets in UTF-8, so the content is 6 octets and the whole
    // encoding 8.
    EXPECT_EQ(hexOf(out), "0C0641C3A9E282AC");
    EXPECT_EQ(Der::length_utf8_string(units, 3), 8u);
    // A surrogate pair is joined into one code point, U+1F600, and written as four octets, not as
    // two sequences of three.
    uint16_t pair[2] = {0xD83D, 0xDE00};
    out.clear();
    ASSERT_TRUE(Der::encode_utf8_string(pair, 2, out));
    EXPECT_EQ(hexOf(out), "0C04F09F9880");
    out.clear();
    ASSERT_TRUE(Der::encode_utf8_string(nullptr, 0, out));
    EXPECT_EQ(hexOf(out), "0C00");
}

TEST(DerEncode, LengthForms)
{
    Bytes b(300, 0x11);
    DataBuffer out;
    ASSERT_TRUE(Der::encode_to_asn(0x04, b.data(), 200, out));
    EXPECT_EQ(hexOf(out.getData2(), 3), "0481C8");
    out.clear();
    ASSERT_TRUE(Der::encode_to_asn(0x04, b.data(), 300, out));
    EXPECT_EQ(hexOf(out.getData2(), 4), "0482012C");
    out.clear();
    // With no data pointer the count of 7 is not used, and the content is empty.
    ASSERT_TRUE(Der::encode_to_asn(0x05, nullptr, 7, out));
    EXPECT_EQ(hexOf(out), "0500");
    // The header grows with the length: 2 octets up to 127, 3 from 128, 4 from 256, 5 from 65536.
    // At 16777216 a fourth length octet would be needed and the result is 0.
    EXPECT_EQ(Der::length_asn_encoded(127), 129u);
    EXPECT_EQ(Der::length_asn_encoded(128), 131u);
    EXPECT_EQ(Der::length_asn_encoded(256), 260u);
    EXPECT_EQ(Der::length_asn_encoded(65536), 65541u);
    EXPECT_EQ(Der::length_asn_encoded(16777216), 0u);
    Bytes mag = fromHex("0080");
    EXPECT_EQ(Der::length_unsigned_integer(mag.data(), 2), 4u);   // 02 02 00 80
    EXPECT_EQ(Der::length_unsigned_integer(mag.data(), 1), 3u);   // zero: 02 01 00
}

TEST(DerEncode, IntegersAndTimes)
{
    struct Case {
        int v;
        const char *hex;
    } cases[] = {{0, "00"},           {127, "7F"},         {128, "0080"},       {255, "00FF"},
                 {256, "0100"},       {-1, "FF"},          {-128, "80"},        {-129, "FF7F"},
                 {-256, "FF00"},      {-65536, "FF0000"},  {2147483647, "7FFFFFFF"},
                 {(int)0x80000000u, "80000000"}};
    for (const Case &c : cases) {
        // Four octets are enough for a 32-bit int in two's complement. The shortest form is
        // expected: 128 needs a leading 00 to stay positive, while -128 fits in 80 and -129 needs
        // FF7F.
        unsigned char out[4];
        int n = encodeInteger(c.v, out);
        EXPECT_EQ(hexOf(out, (size_t)n), c.hex) << c.v;
    }
    vm_utctime t = {2024, 3, 5, 6, 7, 8, 0, 0, 0};
    DataBuffer out;
    ASSERT_TRUE(Der::encode_utctime(&t, out));
    EXPECT_EQ(std::string((const char *)out.getData2() + 2, 13), "240305060708Z");
    EXPECT_EQ(hexOf(out.getData2(), 2), "170D");
    EXPECT_EQ(Der::length_utctime(&t), 15u);
    // The last three values become the zone suffix: 1, 5, 30 gives -0530, while all zeros in the
    // case above give Z. The text is then 12 digits plus 5, and two header octets make 19.
    vm_utctime z = {1999, 12, 31, 23, 59, 59, 1, 5, 30};
    out.clear();
    ASSERT_TRUE(Der::encode_utctime(&z, out));
    EXPECT_EQ(std::string((const char *)out.getData2() + 2, 17), "991231235959-0530");
    EXPECT_EQ(Der::length_utctime(&z), 19u);
}

TEST(DerEncode, ItemBuildersAndOtherClasses)
{
    AsnItem seq;
    seq.newSequence();
    EXPECT_TRUE(seq.appendOidStr("1.2.840.113549.1.1.1"));
    // A refused OID must add nothing: the 0x17 (23) content octets below are exactly 11 + 5 + 3 +
    // 4 from the four successful calls.
    EXPECT_FALSE(seq.appendOidStr(""));
    Bytes m = fromHex("00 80 01");
    EXPECT_TRUE(seq.appendUnsignedBytes(m.data(), 3));   // leading zeros dropped, sign octet added
    EXPECT_TRUE(seq.appendUnsignedBytes(m.data(), 1));   // zero
    EXPECT_TRUE(seq.appendOctet(m.data(), 2));
    EXPECT_EQ(encode(seq), "3017" "06092A864886F70D010101" "0203008001" "020100" "04020080");

    AsnItem prim;
    // An item that was never made a sequence or set takes no children.
    EXPECT_FALSE(prim.appendNull());
    EXPECT_FALSE(prim.append(nullptr));

    // Context-specific and high-tag items encode generically.
    AsnItem ctx;
    ctx.set_constructed(200, 2, true, nullptr);
    AsnItem *inner = AsnItem::createNewObject();
    inner->copy_primitive(31, 1, m.data(), 1);
    ctx.append(inner);
    // Tag numbers from 31 up do not fit the first octet, whose low five bits are then all ones.
    // 200 is 1 * 128 + 72, so it follows as 81 48, and 31 follows as 1F. The upper bits carry
    // class and form: BF is class 2 constructed, 5F class 1 primitive.
    EXPECT_EQ(encode(ctx), "BF8148045F1F0100");
}
