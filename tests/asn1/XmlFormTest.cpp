// The ASN.1 XML form: what the writer writes, what the reader reads, the round trip and each
// of its lossy cases.
#include <gtest/gtest.h>

#include <ctime>

#include "Asn1TestUtil.h"
#include "asn1/Asn1.h"
#include "asn1/AsnItem.h"
#include "asn1/Der.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

using namespace velmora;
using namespace asn1test;

namespace {

// Checks the conversion between DER bytes and the XML form through three small helpers that turn
// hex or XML text into comparable strings. A failed conversion becomes the text "<fail>", so
// tables and single checks can compare success and failure alike. The tests pin each direction on
// its own first, then chain the two to separate encodings that come back unchanged from those that
// do not. The remaining tests cover the nesting limit, BMPString extraction and the logging of DER
// as XML. Each conversion starts with its own log and buffers; only an external octet array passed
// in by the caller carries over between calls.
std::string toXml(const Bytes &der, ExtPtrArray *ext = nullptr, CaptureLog *logOut = nullptr)
{
    CaptureLog log;
    DataBuffer db;
    db.append(der.data(), (unsigned)der.size());
    StringBuffer xml;
    bool ok = Der::der_to_xml(db, false, false, xml, ext, log);
    // The caller's log text is replaced, not appended to, so a later has() sees only the messages
    // of the latest call.
    if (logOut)
        logOut->m_text = log.m_text;
    return ok ? xml.getString() : "<fail>";
}

std::string toDer(const std::string &xml, CaptureLog *logOut = nullptr)
{
    CaptureLog log;
    StringBuffer sb;
    // Taken as a C string, so the XML handed to the reader ends at the first NUL.
    sb.append(xml.c_str());
    DataBuffer out;
    bool ok = Der::xmlStrToDer(sb, out, log);
    if (logOut)
        logOut->m_text = log.m_text;
    return ok ? hexOf(out) : "<fail>";
}

// A writer failure is not returned directly: its "<fail>" text is passed on to the reader as if it
// were XML.
std::string roundTrip(const char *hex) { return toDer(toXml(fromHex(hex))); }

} // namespace

TEST(XmlForm, WriterTable)
{
    // In a BIT STRING the first content byte counts the unused bits: 03020780 has one data byte
    // and 7 unused bits, so n = 8 - 7 = 1. For the relative OID, 82 00 is 2 * 128 + 0 = 256. Two
    // items side by side at the top level gain a surrounding sequence element, while the single 00
    // left over after the utf8 item does not cause one.
    struct Case {
        const char *der;
        const char *xml;
    } cases[] = {
        {"3000", "<sequence></sequence>"},
        {"0500", "<null />"},
        {"0101FF", "<bool>1</bool>"},
        {"010100", "<bool>0</bool>"},
        {"0201FF", "<int>FF</int>"},
        {"03020780", "<bits n=\"1\">80</bits>"},
        {"030204F0", "<bits n=\"4\">F0</bits>"},
        {"030300ABCD", "<bits n=\"16\">ABCD</bits>"},
        {"0403414243", "<octets>QUJD</octets>"},
        {"0400", "<octets></octets>"},
        {"300A06035504030C03414243", "<sequence><oid>2.5.4.3</oid><utf8>ABC</utf8></sequence>"},
        {"A003020102", "<contextSpecific tag=\"0\" constructed=\"1\"><int>02</int></contextSpecific>"},
        {"2304030200AA", "<universal tag=\"3\" constructed=\"1\"><bits n=\"8\">AA</bits></universal>"},
        {"180F32303234303130313030303030305A", "<universal tag=\"24\" constructed=\"0\">MjAyNDAxMDEwMDAwMDBa\r\n</universal>"},
        {"020101020102", "<sequence><int>01</int><int>02</int></sequence>"},
        {"1303413C42", "<printable>A&lt;B</printable>"},
        {"0C0341004200", "<utf8>A</utf8>"},
        {"0D03018200", "<relativeOid>1.256</relativeOid>"},
        {"170D3234303130313030303030305A", "<utctime>240101000000Z</utctime>"},
        {"3100", "<set></set>"},
        {"8000", "<contextSpecific tag=\"0\" constructed=\"0\" />"},
        {"6100", "<application tag=\"1\" constructed=\"1\"></application>"},
        {"0C04F09F9880", "<utf8>\xF0\x9F\x98\x80</utf8>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(toXml(fromHex(c.der)), c.xml) << c.der;
    CaptureLog log;
    // A BIT STRING with an unused-bits byte but no data bytes yields no node, which is a different
    // error from empty input below.
    EXPECT_EQ(toXml(fromHex("030100"), nullptr, &log), "<fail>");
    EXPECT_TRUE(log.has("E:DER contains no ASN.1 nodes."));
    EXPECT_EQ(toXml(Bytes(), nullptr, &log), "<fail>");
    EXPECT_TRUE(log.has("E:Failed to decode DER -- number of bytes in DER is zero."));
}

TEST(XmlForm, OctetLinesAndExternalOctets)
{
    // Length 0x0180 is 384 bytes, and 384 / 3 * 4 = 512 base64 characters: exactly one full line,
    // which gets no line break.
    Bytes der = fromHex("04820180");
    der.insert(der.end(), 384, 0xAB);
    std::string x = toXml(der);
    EXPECT_EQ(x.find("\r\n"), std::string::npos);
    EXPECT_EQ(x.size(), strlen("<octets></octets>") + 512);
    der = fromHex("04820181");
    der.insert(der.end(), 385, 0xAB);
    x = toXml(der);
    // One byte more starts a second line, so the break comes right after the first 512 characters.
    EXPECT_EQ(x.find("\r\n"), strlen("<octets>") + 512);

    ExtPtrArray ext;
    ext.setOwnsObjects(true);
    // Length 0x0101 is 257, the smallest size moved out to the array. The element text is then the
    // index of the entry, here 0.
    Bytes big = fromHex("04820101");
    big.insert(big.end(), 257, 0x01);
    EXPECT_EQ(toXml(big, &ext), "<octets src=\"ext\">0</octets>");
    ASSERT_EQ(ext.getSize(), 1);
    EXPECT_EQ(static_cast<DataBuffer *>(ext.elementAt(0))->getSize(), 257u);
    // 256 bytes still stay inline, so the array keeps its single entry and the next external item
    // gets index 1.
    Bytes small = fromHex("04820100");
    small.insert(small.end(), 256, 0x01);
    EXPECT_EQ(toXml(small, &ext).find("src"), std::string::npos);
    // Reassembled octets say so.
    Bytes ber = fromHex("2480 04820101");
    // The outer item has indefinite length (80), so the two zero bytes pushed after the content
    // are its end marker.
    ber.insert(ber.end(), 257, 0x02);
    ber.push_back(0);
    ber.push_back(0);
    EXPECT_EQ(toXml(ber, &ext), "<octets src=\"ext\" fromConstructed=\"1\">1</octets>");
}

TEST(XmlForm, ReaderTable)
{
    // With n="13", ABCD needs two bytes with 3 unused bits, and those bits are cleared: CD becomes
    // C8. Without n, all bits count as used. An unknown element inside a sequence is skipped,
    // characters outside ASCII are dropped from ia5, and set members keep their document order
    // rather than being sorted.
    struct Case {
        const char *xml;
        const char *der;
    } cases[] = {
        {"<sequence><foo/><int>05</int></sequence>", "3003020105"},
        {"<bits>0F</bits>", "0302000F"},
        {"<bits n=\"4\">F0</bits>", "030204F0"},
        {"<bits n=\"13\">ABCD</bits>", "030303ABC8"},
        {"<contextSpecific tag=\"3\" constructed=\"0\">AQI=</contextSpecific>", "83020102"},
        {"<contextSpecific tag=\"3\" constructed=\"1\"><null/></contextSpecific>", "A3020500"},
        {"<universal tag=\"24\">MjAyNDAx\r\nMDEwMDAwMDBa</universal>", "180F32303234303130313030303030305A"},
        {"<visible>a&amp;b</visible>", "1A03612662"},
        {"<numeric>12 34</numeric>", "120431323334"},
        {"<ia5>x\xC3\xA9y</ia5>", "16027879"},
        {"<bool>7</bool>", "0101FF"},
        {"<int>00FF</int>", "020200FF"},
        {"<application tag=\"2\" constructed=\"0\">AA==</application>", "420100"},
        {"<private tag=\"40\" constructed=\"1\"></private>", "FF2800"},
        {"<relativeOid>1.256</relativeOid>", "0D03018200"},
        {"<set><int>02</int><int>01</int></set>", "3106020102020101"},
    };
    // The expected hex passes through fromHex and hexOf so that both sides are spelled the same
    // way.
    for (const Case &c : cases)
        EXPECT_EQ(toDer(c.xml), hexOf(fromHex(c.der))) << c.xml;

    CaptureLog log;
    // Unlike foo inside a sequence, an unknown element at the root leaves nothing to encode and
    // fails.
    EXPECT_EQ(toDer("<foo/>", &log), "<fail>");
    EXPECT_TRUE(log.has("E:Failed to convert XML to DER."));
    EXPECT_EQ(toDer("<bits n=\"-1\">0F</bits>", &log), "<fail>");
    EXPECT_TRUE(log.has("E:XML is missing the 'n' attribute that specifies the number of bits in an ASN.1 bitstring."));
    EXPECT_EQ(toDer("<int></int>"), "<fail>");
    // Tag numbers the decoders could not read back, and universal tag 0 (end-of-contents).
    EXPECT_EQ(toDer("<contextSpecific tag=\"268435456\" constructed=\"0\">AA==</contextSpecific>", &log), "<fail>");
    EXPECT_TRUE(log.has("E:ASN.1 tag number is too large."));
    // 268435455 is 2^28 - 1, the largest number that fits four 7-bit groups: FF FF FF 7F after the
    // leading 9F.
    EXPECT_EQ(toDer("<contextSpecific tag=\"268435455\" constructed=\"0\">AA==</contextSpecific>"), "9FFFFFFF7F0100");
    // With no tag attribute the number is taken as 0, which the universal class refuses.
    EXPECT_EQ(toDer("<universal constructed=\"0\">AA==</universal>", &log), "<fail>");
    EXPECT_TRUE(log.has("E:Universal tag 0 in ASN.1 XML."));
    EXPECT_EQ(toDer("<oid>1.2.x</oid>"), "<fail>");

    // An empty utctime element is the current UTC time.
    std::string t = toDer("<utctime></utctime>");
    // 30 hex digits are 15 bytes: tag, length and the 13 characters of YYMMDDhhmmssZ.
    ASSERT_EQ(t.size(), 30u);
    Bytes tb = fromHex(t);
    std::string text(tb.begin() + 2, tb.end());
    time_t now = time(nullptr);
    struct tm g;
    gmtime_r(&now, &g);
    char expect[40];
    snprintf(expect, sizeof(expect), "%02d%02d%02d", g.tm_year % 100, g.tm_mon + 1, g.tm_mday);
    // Only the date is compared, since the clock moves on between the conversion and the call to
    // time().
    EXPECT_EQ(text.substr(0, 6), expect);
    EXPECT_EQ(text.back(), 'Z');
}

TEST(XmlForm, SignAndUnusedBitsSurvive)
{
    // Negative INTEGERs, unused bits, constructed universal items, RELATIVE-OIDs, the
    // application and private classes and CR LF in text all come back unchanged.
    const char *same[] = {"0201FF", "0202FF7F", "020180", "030204F0", "03020780", "030303ABC8", "030300ABCD",
                          "2304030200AA", "0D03018200", "6103020101", "DF2803010203", "0C03410D0A"};
    // The input itself is the expected value, so these literals must be written as hexOf prints
    // them: upper case, no spaces.
    for (const char *h : same)
        EXPECT_EQ(roundTrip(h), h) << h;
}

// The cases where DER -> XML -> DER does not give the same bytes, one row each.
TEST(XmlForm, LossyRoundTrips)
{
    // The tag byte 10 is a SEQUENCE without the constructed bit 20; its content returns as an
    // OCTET STRING with the same three bytes. The BER rows return with definite, shortest lengths,
    // and the two octet segments are joined into one.
    struct Case {
        const char *what;
        const char *in;
        const char *out;
    } cases[] = {
        {"BOOLEAN other than 00/FF", "010101", "0101FF"},
        {"IA5String octets of 0x80 and above", "1603 41E942", "16024142"},
        {"PrintableString octets of 0x80 and above", "1302 C341", "130141"},
        {"text after a NUL", "1603 410042", "160141"},
        {"T61String through the code pages", "1403 61E962", "1402 6162"},
        {"primitive SEQUENCE", "1003020105", "0403020105"},
        {"BER lengths", "3080 020105 0000", "3003020105"},
        {"constructed OCTET STRING", "2480 0401AA 0401BB 0000", "0402AABB"},
        {"long-form length", "0481 02 AABB", "0402AABB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roundTrip(c.in), hexOf(fromHex(c.out))) << c.what;
    // An empty INTEGER (the item decoder refuses one, so only an item built in code has it)
    // is written as 00 and read back as 02 01 00.
    AsnItem item;
    // A null pointer with length 0 builds the INTEGER with no content bytes.
    item.copy_int(nullptr, 0);
    StringBuffer xml;
    ASSERT_TRUE(item.toXmlUtf8(xml, nullptr, false));
    EXPECT_STREQ(xml.getString(), "<int>00</int>");
    EXPECT_EQ(toDer(xml.getString()), "020100");
}

TEST(XmlForm, ReaderDepthLimit)
{
    // The innermost null counts as a level, so 64 means 63 sequences around it. That is the
    // deepest input accepted, and 65 is the first one refused.
    for (int levels : {64, 65, 5000}) {
        std::string xml;
        for (int i = 0; i < levels - 1; ++i)
            xml += "<sequence>";
        xml += "<null/>";
        for (int i = 0; i < levels - 1; ++i)
            xml += "</sequence>";
        CaptureLog log;
        std::string der = toDer(xml, &log);
        if (levels == 64) {
            EXPECT_NE(der, "<fail>") << log.m_text;
        } else {
            EXPECT_EQ(der, "<fail>") << levels;
            // Any logged error satisfies this check, so the exact message is not pinned.
            EXPECT_TRUE(log.has("E:ASN.1 nesting is too deep.") || log.has("E:")) << levels;
        }
    }
}

TEST(XmlForm, BmpStringAndLogging)
{
    ClsXml *x = ClsXml::createNewCls();
    LogNull quiet;
    StringBuffer sb;
    // The base64 decodes to 00 41 00 E9, two big-endian 16-bit units, which are A and U+00E9; the
    // latter is C3 A9 in UTF-8.
    sb.append("<universal tag=\"30\" constructed=\"0\">AEEA6Q==</universal>");
    ASSERT_TRUE(x->loadXml(sb, false, quiet));
    XString out;
    EXPECT_TRUE(Der::getBmpString(*x, out, quiet));
    EXPECT_STREQ(out.getUtf8(), "A\xC3\xA9");
    // The same object is loaded again with tag 12, and getBmpString must refuse it because the tag
    // is not 30.
    sb.setString("<universal tag=\"12\" constructed=\"0\">QQ==</universal>");
    ASSERT_TRUE(x->loadXml(sb, false, quiet));
    EXPECT_FALSE(Der::getBmpString(*x, out, quiet));
    // The object came from createNewCls and is released through its reference count, not with
    // delete.
    x->decRefCount();

    CaptureLog log;
    DataBuffer der;
    Bytes b = fromHex("300A06035504030C03414243");
    der.append(b.data(), (unsigned)b.size());
    Der::logDerAsXml(der, log);
    EXPECT_TRUE(log.has("<oid>2.5.4.3</oid>")) << log.m_text;
}
