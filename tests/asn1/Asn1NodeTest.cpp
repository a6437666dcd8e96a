// The reference-counted node tree: decoding, the recorded length forms, one-step decoding,
// identifiers, paths, builders and readers.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Asn1TestUtil.h"
#include "asn1/Asn1.h"
#include "asn1/Der.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"

using namespace velmora;
using namespace asn1test;

namespace {

// The caller owns one reference to the returned node and gives it up with decRefCount. On failure
// the result is null and the log holds the reason.
Asn1 *decode(const Bytes &b, CaptureLog &log, unsigned *consumedOut = nullptr)
{
    unsigned consumed = 0;
    Asn1 *n = Asn1::DecodeToAsn(b.data(), (unsigned)b.size(), consumed, log);
    if (consumedOut)
        *consumedOut = consumed;
    return n;
}

// Gives DER by default; with allowIndefinite, lengths read as indefinite are written that way
// again. The failure text is not hex, so it cannot equal an expected encoding.
std::string encode(Asn1 *n, bool allowIndefinite = false)
{
    DataBuffer out;
    LogNull log;
    if (!n || !n->EncodeToDer(out, allowIndefinite, log))
        return "<fail>";
    return hexOf(out);
}

// Returns the content octets without tag and length. For a BIT STRING these include the leading
// octet that counts unused bits.
std::string content(Asn1 *n)
{
    DataBuffer out;
    n->getAsnContent(out);
    return hexOf(out);
}

} // namespace

TEST(Asn1Node, RecordedLengthForms)
{
    // A node remembers how its length was written. A long form for a short length stays long but
    // shrinks to one length octet, so 84 00000003 becomes 81 03. An indefinite length becomes
    // definite in DER: 3080 020105 0000 turns into 3003020105.
    struct Case {
        const char *in;
        const char *der;
        const char *ber;  // with allowIndefinite
    } cases[] = {
        {"3081 03 020105", "3081 03 020105", "3081 03 020105"},
        {"3080 020105 0000", "3003020105", "3080 020105 0000"},
        {"3084 00000003 020105", "3081 03 020105", "3081 03 020105"},
        {"0482 0003 AABBCC", "048103AABBCC", "048103AABBCC"},
        {"A080 3080 0500 0000 0000", "A0043002 0500", "A080 3080 0500 0000 0000"},
    };
    for (const Case &c : cases) {
        CaptureLog log;
        Asn1 *n = decode(fromHex(c.in), log);
        ASSERT_TRUE(n) << c.in << log.m_text;
        // The expected hex also passes through fromHex and hexOf, so the spaces in the table do
        // not matter.
        EXPECT_EQ(encode(n), hexOf(fromHex(c.der))) << c.in;
        EXPECT_EQ(encode(n, true), hexOf(fromHex(c.ber))) << c.in;
        n->decRefCount();
    }
    // Three length octets state 0x80, and 64 NULL elements of two bytes supply those 128 bytes.
    // The minimal form needs one length octet, hence 308180.
    Bytes b = fromHex("308300 0080");
    for (int i = 0; i < 64; ++i) {
        b.push_back(0x05);
        b.push_back(0x00);
    }
    CaptureLog log;
    // A length above 127 is always written in minimal form.
    Asn1 *n = decode(b, log);
    ASSERT_TRUE(n);
    EXPECT_EQ(encode(n).substr(0, 6), "308180");
    n->decRefCount();
}

TEST(Asn1Node, DecodingFailures)
{
    // Each input breaks at a different point. For example, 3005020105 promises five bytes and has
    // three, 1F81 ends inside a long tag, 1F7F ends before the length, and 0482 01 has one of its
    // two length octets.
    struct Case {
        const char *hex;
        const char *message;
    } cases[] = {
        {"3005020105", "E:premature end of BER encoding (F2)\nD:length=5\nD:numBytesLeft=3"},
        {"30", "E:invalid length passed to BER decoder"},
        {"0081", "E:error in BER encoding: tag is zero but length is not."},
        {"1F8180808000", "E:cannot parse BER tag > 4 octets"},
        {"1F81", "E:premature end of BER encoding (B)"},
        {"1F7F", "E:premature end of BER encoding (C)"},
        {"04850102030405", "E:ASN.1 length cannot be more than 4 bytes in definite long-form."},
        {"0482 01", "E:premature end of BER encoding (D)"},
        {"0401", "E:premature end of BER encoding (E)"},
    };
    for (const Case &c : cases) {
        CaptureLog log;
        Asn1 *n = decode(fromHex(c.hex), log);
        EXPECT_EQ(n, nullptr) << c.hex;
        EXPECT_TRUE(log.has(c.message)) << c.hex << "\n" << log.m_text;
        // Reached with a node only when the expectation above has failed; the reference is still
        // released.
        if (n)
            n->decRefCount();
    }
    CaptureLog log;
    Asn1 *n = decode(fromHex("050009"), log);  // the trailing byte is ignored
    ASSERT_TRUE(n);
    EXPECT_EQ(n->getTag(), 5u);
    n->decRefCount();
    unsigned consumed = 0;
    // A null pointer is refused and logged even though the size claims four bytes.
    EXPECT_EQ(Asn1::DecodeToAsn(nullptr, 4, consumed, log), nullptr);
    EXPECT_TRUE(log.has("E:null reference passed to BER decoder"));
}

TEST(Asn1Node, OneStepDecoding)
{
    Bytes b = fromHex("3006 3004 02020100");
    CaptureLog log;
    // One step reads the outer header and keeps the content as raw bytes, so there are no parts
    // yet. Encoding still works from those bytes.
    Asn1 *n = Asn1::DecodeToAsn_1Step(b.data(), (unsigned)b.size(), log);
    ASSERT_TRUE(n);
    EXPECT_TRUE(n->hasRawContent());
    EXPECT_EQ(n->numAsnParts(), 0);
    EXPECT_EQ(encode(n), "3006300402020100");
    // Decoding the kept content goes down the whole tree here: the inner sequence and its integer
    // can both be reached, and the encoding is unchanged.
    ASSERT_TRUE(n->DecodeInner(true, log));
    EXPECT_FALSE(n->hasRawContent());
    ASSERT_EQ(n->numAsnParts(), 1);
    ASSERT_EQ(n->getAsnPart(0)->numAsnParts(), 1);
    EXPECT_TRUE(n->getAsnPart(0)->getAsnPart(0)->isInteger());
    EXPECT_EQ(encode(n), "3006300402020100");
    EXPECT_TRUE(n->DecodeInner(true, log));  // nothing left to decode
    n->decRefCount();
}

TEST(Asn1Node, IdentifiersPathsAndOrder)
{
    // 31 is the first tag number that does not fit the five low bits of the identifier, so those
    // bits are all set and the number follows as 1F. Tag 200 needs two octets: 1*128 + 72 gives 81
    // 48.
    Asn1 *c = Asn1::newContextSpecificContructed(31);
    EXPECT_EQ(encode(c), "BF1F00");
    c->setTag(2, false, 200);
    EXPECT_EQ(encode(c), "BF814800");
    c->decRefCount();

    Asn1 *seq = Asn1::newSequence();
    // The parent takes over the reference of an appended part, so releasing seq at the end is
    // enough for the whole tree.
    seq->AppendPart(Asn1::newInteger(1));
    Asn1 *alg = Asn1::newSequence();
    alg->AppendPart(Asn1::newOid("1.2.840.113549.1.1.1"));
    alg->AppendPart(Asn1::newNull());
    seq->AppendPart(alg);
    // Each digit of the path picks a child one level further down, counting from 1: "21" is the
    // second child's first child. The digit 0 or one past the last child gives null, and an empty
    // path gives the node itself.
    EXPECT_TRUE(seq->digForAsn("21")->isOid());
    EXPECT_EQ(seq->digForAsn("3"), nullptr);
    EXPECT_EQ(seq->digForAsn("0"), nullptr);
    EXPECT_EQ(seq->digForAsn(""), seq);
    EXPECT_EQ(seq->digForAsn(nullptr), nullptr);
    StringBuffer oid;
    EXPECT_TRUE(seq->digForOid("21", oid));
    EXPECT_STREQ(oid.getString(), "1.2.840.113549.1.1.1");
    // Unlike the path digits, this index counts from 0.
    EXPECT_TRUE(seq->deletePart(0));
    EXPECT_FALSE(seq->deletePart(5));
    EXPECT_EQ(seq->numAsnParts(), 1);
    Asn1 *null = Asn1::newNull();
    Asn1 *child = Asn1::newNull();
    EXPECT_FALSE(null->AppendPart(child));  // a primitive node takes no children
    // A refused append leaves the reference with the caller, who must release it.
    child->decRefCount();
    null->decRefCount();
    seq->decRefCount();

    Asn1 *set = Asn1::newSet();
    set->AppendPart(Asn1::newOctetString((const unsigned char *)"B", 1));
    set->AppendPart(Asn1::newOctetString((const unsigned char *)"A", 1));
    // Parts are written in the order they were appended: 42 stays before 41, with no sorting.
    EXPECT_EQ(encode(set), "3106040142040141");
    set->decRefCount();
}

// Eight threads make 20000 pairs of changes each. With a plain counter some would be lost, leaving
// a wrong count or destroying the node while it is in use.
TEST(Asn1Node, ReferencesAreAtomic)
{
    Asn1 *shared = Asn1::newSequence();
    shared->AppendPart(Asn1::newInteger(5));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                shared->incRefCount();
                shared->getAsnPart(0);
                shared->decRefCount();
            }
        });
    for (std::thread &t : threads)
        t.join();
    // Read after the joins, when the creator's reference is the one left.
    EXPECT_EQ(shared->getRefCount(), 1);
    shared->decRefCount();
}

TEST(Asn1Node, Builders)
{
    LogNull log;
    // An INTEGER is signed, so 8000 gets a leading 00 to stay positive. 7F needs none, and a
    // leading zero already in the input is kept.
    struct Case {
        const char *in;
        const char *content;
    } ints[] = {{"8000", "008000"}, {"0001", "0001"}, {"7F", "7F"}};
    for (const Case &c : ints) {
        Bytes b = fromHex(c.in);
        Asn1 *n = Asn1::newUnsignedInteger2(b.data(), (unsigned)b.size(), 0, log);
        ASSERT_TRUE(n);
        EXPECT_EQ(content(n), c.content);
        n->decRefCount();
    }
    // Empty input gives null, not an integer of value zero.
    EXPECT_EQ(Asn1::newUnsignedInteger2(nullptr, 0, 0, log), nullptr);

    Bytes abcd = fromHex("ABCD");
    Asn1 *bits = Asn1::newBitString(abcd.data(), 2);
    // The first content octet counts the unused bits, 0 for whole bytes. getBitString leaves it
    // out.
    EXPECT_EQ(content(bits), "00ABCD");
    EXPECT_EQ(encode(bits), "030300ABCD");
    DataBuffer raw;
    EXPECT_TRUE(bits->getBitString(raw));
    EXPECT_EQ(hexOf(raw), "ABCD");
    bits->decRefCount();
    bits = Asn1::newBitString(nullptr, 0);
    EXPECT_EQ(encode(bits), "0300");
    bits->decRefCount();
    // 12 of the 16 bits are used, so the count of unused bits is 4 and the low half of CD is
    // cleared to C0.
    bits = Asn1::newBitStringBits(abcd.data(), 2, 12);
    EXPECT_EQ(encode(bits), "030304ABC0");
    bits->decRefCount();

    Asn1 *bmp = Asn1::newBmpString("A\xC3\xA9");
    EXPECT_EQ(content(bmp), "004100E9");
    bmp->decRefCount();
    XString u;
    // UniversalString uses four bytes for each character, so U+1F600 becomes 0001F600 and the
    // content is 8 bytes long.
    u.setFromUtf8("A\xF0\x9F\x98\x80");
    Asn1 *us = Asn1::newUniversalString(u);
    EXPECT_EQ(encode(us), "1C08000000410001F600");
    us->decRefCount();

    Asn1 *t = Asn1::newUtcTime2("240101000000Z");
    EXPECT_EQ(content(t), hexOf((const unsigned char *)"240101000000Z", 13));
    t->decRefCount();
    // A text too short for a time still gives 13 content octets, the length of YYMMDDHHMMSSZ.
    t = Asn1::newUtcTime2("2401");
    EXPECT_EQ(t->getContentLen(), 13u);
    t->decRefCount();

    Asn1 *yes = Asn1::newBoolean(true);
    EXPECT_EQ(encode(yes), "0101FF");
    yes->decRefCount();
    // One octet reaches down to -128, so -129 needs two: FF7F in two's complement.
    Asn1 *i = Asn1::newInteger(-129);
    EXPECT_EQ(encode(i), "0202FF7F");
    // The setters change the node in place. The boolean one also changes its type, from tag 02 to
    // 01.
    i->setAsnIntValue(256);
    EXPECT_EQ(encode(i), "02020100");
    i->setAsnBoolValue(false);
    EXPECT_EQ(encode(i), "010100");
    i->decRefCount();

    DataBuffer *big = DataBuffer::createNewObject();
    big->append("hello", 5);
    // The node takes over the heap buffer, so the test releases just the node. Context class 80
    // plus tag 1 gives the first octet, 81.
    Asn1 *cs = Asn1::newContextSpecificPrimitive(1, big);
    EXPECT_EQ(encode(cs), "810568656C6C6F");
    cs->decRefCount();
    // Tag 22 is IA5String, 16 in hex.
    Asn1 *s = Asn1::newAsnString(22, "a@b");
    EXPECT_EQ(encode(s), "1603614062");
    s->decRefCount();
    // A length without octets cannot be encoded.
    Asn1 *hole = Asn1::newOctetString(nullptr, 9);
    CaptureLog clog;
    DataBuffer out;
    EXPECT_FALSE(hole->EncodeToDer(out, false, clog));
    EXPECT_TRUE(clog.has("E:No content for primitive!"));
    hole->decRefCount();
}

TEST(Asn1Node, TextConversions)
{
    StringBuffer out;
    // A character outside the target set is dropped, not replaced by a similar one: the ü
    // disappears.
    EXPECT_TRUE(Asn1::utf8_to_printable("Z\xC3\xBCrich", out));
    EXPECT_STREQ(out.getString(), "Zrich");
    // Only the digits survive, so the plus sign, brackets and spaces all go.
    EXPECT_TRUE(Asn1::utf8_to_numeric("+1 (555) 0100", out));
    EXPECT_STREQ(out.getString(), "15550100");
    EXPECT_TRUE(Asn1::utf8_to_ia5("plain", out));
    EXPECT_STREQ(out.getString(), "plain");
    // Null input counts as success and clears the "plain" left in out by the previous call.
    EXPECT_TRUE(Asn1::utf8_to_visible(nullptr, out));
    EXPECT_EQ(out.getSize(), 0u);
    DataBuffer t61;
    EXPECT_TRUE(Asn1::utf8_to_t61("abc", t61));
    EXPECT_EQ(hexOf(t61), "616263");
}

TEST(Asn1Node, Readers)
{
    LogNull log;
    // The leading zero octet of a positive integer is not part of the number, so 00C0FF is encoded
    // as C0FF. The URL form uses its own alphabet and omits the padding: FF is _w there and /w==
    // in the standard form.
    struct B64 {
        const char *content;
        const char *url;
        const char *std;
    } b64[] = {{"00C0FF", "wP8", "wP8="}, {"00C0", "AMA", "AMA="}, {"FF", "_w", "/w=="}};
    for (const B64 &c : b64) {
        Bytes b = fromHex(c.content);
        // newUniversal takes the content octets as given, so the table can hold leading zeros and
        // high bits that a number-based builder might alter.
        Asn1 *n = Asn1::newUniversal(2, true, b.data(), (unsigned)b.size());
        StringBuffer u, s;
        EXPECT_TRUE(n->getAsnContentB64(u, false, log));
        EXPECT_TRUE(n->getAsnContentB64(s, true, log));
        EXPECT_STREQ(u.getString(), c.url) << c.content;
        EXPECT_STREQ(s.getString(), c.std) << c.content;
        n->decRefCount();
    }
    Bytes two = fromHex("C0FF");
    Asn1 *z = Asn1::newUniversal(2, true, two.data(), 2);
    StringBuffer zs;
    // The value is padded on the left to four bytes, 0000C0FF, before encoding, which suits fields
    // of fixed width.
    EXPECT_TRUE(z->getAsnContentB64_zeroExtended(zs, true, 4, log));
    EXPECT_STREQ(zs.getString(), "AADA/w==");
    z->decRefCount();

    struct Pos {
        const char *content;
        const char *b64;
    } pos[] = {{"008001", "AIAB"}, {"00FF80", "/4A="}};
    for (const Pos &c : pos) {
        Bytes b = fromHex(c.content);
        Asn1 *n = Asn1::newUniversal(2, true, b.data(), (unsigned)b.size());
        StringBuffer s;
        EXPECT_TRUE(n->GetPositiveIntegerContentBase64_2(s, log));
        EXPECT_STREQ(s.getString(), c.b64);
        n->decRefCount();
    }

    Bytes ff = fromHex("FF"), five = fromHex("0100000000"), mag = fromHex("0000C1");
    Asn1 *a = Asn1::newUniversal(2, true, ff.data(), 1);
    unsigned v = 0;
    // The octet is read as unsigned: FF is 255, not -1. As a boolean, a non-zero value counts as
    // true.
    EXPECT_TRUE(a->GetUnsignedLong(v));
    EXPECT_EQ(v, 255u);
    EXPECT_TRUE(a->asnBoolValue());
    a->decRefCount();
    a = Asn1::newUniversal(2, true, five.data(), 5);
    // Five octets hold 2^32, which does not fit a 32-bit unsigned, and the result is 0.
    EXPECT_EQ(a->asnIntValue(), 0u);
    a->decRefCount();
    a = Asn1::newUniversal(2, true, mag.data(), 3);
    DataBuffer m;
    // Every leading zero goes, not just a single sign octet: 0000C1 becomes C1.
    EXPECT_TRUE(a->getUnsignedMagnitude(m));
    EXPECT_EQ(hexOf(m), "C1");
    a->decRefCount();
    a = Asn1::newUniversal(2, true, nullptr, 0);
    // An integer without content has no value to read, so the call fails instead of giving 0.
    EXPECT_FALSE(a->GetUnsignedLong(v));
    a->decRefCount();

    // A SubjectPublicKeyInfo-style BIT STRING holding an INTEGER.
    Bytes inner = fromHex("02030100 01");
    // The bit string wraps a complete INTEGER element. The reader unwraps it, decodes the inner
    // element and returns its value, 010001, which is AQAB in base64.
    Asn1 *bs = Asn1::newBitString(inner.data(), (unsigned)inner.size());
    DataBuffer bm;
    EXPECT_TRUE(bs->getMagnitudeFromBitstr(bm, log));
    EXPECT_EQ(hexOf(bm), "010001");
    StringBuffer bb;
    EXPECT_TRUE(bs->GetBase64MpIntFromBitstr(bb, log));
    EXPECT_STREQ(bb.getString(), "AQAB");
    bs->decRefCount();
    CaptureLog clog;
    Asn1 *notBits = Asn1::newNull();
    EXPECT_FALSE(notBits->getMagnitudeFromBitstr(bm, clog));
    EXPECT_TRUE(clog.has("E:Failed to get bit string from ASN.1"));
    notBits->decRefCount();
}

TEST(Asn1Node, RsaSsaPssParameters)
{
    // The marker %SALT% shows where each case puts its optional third parameter. Before it come
    // the hash and the mask function, which names a hash of its own.
    const char *sha256 = "<sequence><oid>1.2.840.113549.1.1.10</oid><sequence>"
                         "<contextSpecific tag=\"0\" constructed=\"1\"><sequence><oid>2.16.840.1.101.3.4.2.1</oid></sequence></contextSpecific>"
                         "<contextSpecific tag=\"1\" constructed=\"1\"><sequence><oid>1.2.840.113549.1.1.8</oid>"
                         "<sequence><oid>2.16.840.1.101.3.4.2.1</oid></sequence></sequence></contextSpecific>%SALT%"
                         "</sequence></sequence>";
    // Without the third parameter the salt length comes out as 32, the size of a SHA-256 digest.
    // The int element holds hex digits, so 14 means 20.
    struct Case {
        const char *salt;
        bool ok;
        int saltLen;
    } cases[] = {{"", true, 32}, {"<contextSpecific tag=\"2\" constructed=\"1\"><int>14</int></contextSpecific>", true, 20}};
    for (const Case &c : cases) {
        std::string xml = sha256;
        xml.replace(xml.find("%SALT%"), 6, c.salt);
        CaptureLog log;
        Asn1 *alg = Asn1::xmlStr_to_asn(xml.c_str(), log);
        ASSERT_TRUE(alg) << log.m_text;
        int h = 0, mh = 0, salt = 0;
        EXPECT_EQ(Asn1::parseRsaSsaPssParams(*alg, h, mh, salt, log), c.ok);
        // The hash and the mask function's hash name the same OID, so both identifiers must be
        // equal.
        EXPECT_EQ(h, 7);
        EXPECT_EQ(mh, 7);
        EXPECT_EQ(salt, c.saltLen);
        alg->decRefCount();
    }
    CaptureLog log;
    Asn1 *empty = Asn1::xmlStr_to_asn("<sequence><oid>1.2.840.113549.1.1.10</oid><sequence></sequence></sequence>", log);
    int h, mh, salt;
    // An empty parameter list is refused, not filled with defaults. The output variables have no
    // values here and are not read afterwards.
    EXPECT_FALSE(Asn1::parseRsaSsaPssParams(*empty, h, mh, salt, log));
    empty->decRefCount();
    // The last number of the OID differs, so the call must stop at the identifier and say which
    // one it expected.
    Asn1 *other = Asn1::xmlStr_to_asn("<sequence><oid>1.2.840.113549.1.1.11</oid></sequence>", log);
    EXPECT_FALSE(Asn1::parseRsaSsaPssParams(*other, h, mh, salt, log));
    EXPECT_TRUE(log.has("E:Expected OID of 1.2.840.113549.1.1.10"));
    other->decRefCount();
}

TEST(Asn1Node, TagNames)
{
    EXPECT_STREQ(Asn1::getTagString(30), "bmpString");
    // An unknown number gives a name, not null, whether it lies inside the low-tag range or beyond
    // it.
    EXPECT_STREQ(Asn1::getTagString(14), "unknown");
    EXPECT_STREQ(Asn1::getTagString(99), "unknown");
    StringBuffer s;
    s.append("GeneralizedTime");
    EXPECT_EQ(Asn1::tagStringToInt(s), 24u);
    s.setString("nothing");
    // The reverse lookup reports an unknown name as 0.
    EXPECT_EQ(Asn1::tagStringToInt(s), 0u);
}

TEST(Asn1Node, HostileNesting)
{
    Bytes deep;
    // These sequences are opened with indefinite length and never closed. The depth limit has to
    // stop the decoder before nesting can exhaust the stack, and the message shows that it was the
    // limit and not the missing end.
    for (int i = 0; i < 100000; ++i) {
        deep.push_back(0x30);
        deep.push_back(0x80);
    }
    CaptureLog log;
    EXPECT_EQ(decode(deep, log), nullptr);
    EXPECT_TRUE(log.has("E:ASN.1 nesting is too deep."));
    // Definite lengths nested 65 deep.
    Bytes b = fromHex("0500");
    // The NULL is the first level and each round adds one around it. Round 62 reaches 64 levels
    // and must decode; round 63 reaches 65 and must fail, which fixes the limit exactly.
    for (int i = 0; i < 64; ++i) {
        Bytes outer;
        outer.push_back(0x30);
        DataBuffer len;
        // The length is computed anew each round because it needs the long form once the content
        // passes 127 bytes.
        Der::appendLength((unsigned)b.size(), len);
        outer.insert(outer.end(), len.getData2(), len.getData2() + len.getSize());
        outer.insert(outer.end(), b.begin(), b.end());
        b = outer;
        CaptureLog l2;
        Asn1 *n = decode(b, l2);
        if (i < 63) {
            ASSERT_TRUE(n) << i;
            n->decRefCount();
        } else {
            EXPECT_EQ(n, nullptr);
        }
    }
}
