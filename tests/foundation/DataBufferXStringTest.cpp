// DataBuffer operations through the encoding-aware string and the converter.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/Psdk.h"

using namespace velmora;

namespace {
// The caller owns the returned buffer and must delete it.
DataBuffer *make(const std::string &bytes)
{
    DataBuffer *db = new DataBuffer;
    db->append(bytes.data(), (unsigned)bytes.size());
    return db;
}
std::string str(const DataBuffer &db) { return std::string((const char *)db.getData2(), db.getSize()); }
} // namespace

// Each row is converted in place and compared with the expected UTF-8 bytes. With no mark, the
// pattern of zero bytes around '<' gives the width and byte order; otherwise 8-bit text follows
// its declared charset. The declaration itself isn't rewritten, so the converted ISO-8859-1 row
// still names that charset.
TEST(DataBufferXString, ConvertXmlToUtf8)
{
    struct Case {
        const char *what;
        std::string in, out;
    } cases[] = {
        {"UTF-16LE with mark", std::string("\xFF\xFE<\0?\0x\0m\0l\0 \0?\0>\0\xE9\0", 20), "<?xml ?>\xC3\xA9"},
        {"UTF-16BE without mark", std::string("\0<\0?\0x\0m\0l\0?\0>\0\xE9", 16), "<?xml?>\xC3\xA9"},
        {"UTF-8 mark dropped", "\xEF\xBB\xBF<a/>", "<a/>"},
        // FF FE 00 00 is the UTF-32LE mark, not the UTF-16LE mark and a NUL character.
        {"UTF-32LE with mark", std::string("\xFF\xFE\0\0<\0\0\0a\0\0\0>\0\0\0\xE9\0\0\0\x00\xF6\x01\0", 24),
         "<a>\xC3\xA9\xF0\x9F\x98\x80"},
        {"UTF-32BE with mark", std::string("\0\0\xFE\xFF\0\0\0<\0\0\0a\0\0\0>\0\0\0\xE9", 20), "<a>\xC3\xA9"},
        {"UTF-32LE without mark", std::string("<\0\0\0a\0\0\0/\0\0\0>\0\0\0", 16), "<a/>"},
        {"UTF-32BE without mark", std::string("\0\0\0<\0\0\0a\0\0\0/\0\0\0>", 16), "<a/>"},
        {"declared ISO-8859-1 in single quotes", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>",
         "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xC3\xA9</a>"},
        {"declared utf-16 over 8-bit text is left", "<?xml version=\"1.0\" encoding=\"utf-16\"?><a>x</a>",
         "<?xml version=\"1.0\" encoding=\"utf-16\"?><a>x</a>"},
        {"no declaration", "<a>\xE9</a>", "<a>\xE9</a>"},
        {"unknown charset", "<?xml encoding=\"no-such-set\"?><a/>", "<?xml encoding=\"no-such-set\"?><a/>"},
    };
    for (const auto &c : cases) {
        DataBuffer *db = make(c.in);
        LogNull log;
        // True doesn't mean that something was converted: the rows with no declaration or an
        // unknown charset return it with the bytes unchanged. The empty buffer below is the
        // failing case.
        EXPECT_TRUE(db->convertXmlToUtf8(log)) << c.what;
        std::string got = str(*db);
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a prefix test.
        if (got.rfind("\xEF\xBB\xBF", 0) == 0)
            got.erase(0, 3);  // a converted mark may stay as U+FEFF
        EXPECT_EQ(got, c.out) << c.what;
        delete db;
    }
    DataBuffer empty;
    LogNull log;
    EXPECT_FALSE(empty.convertXmlToUtf8(log));
}

TEST(DataBufferXString, ToXStringAndUtf8Suspicion)
{
    DataBuffer *db = make("caf\xE9");
    XString x;
    // E9 is e-acute in code page 1252, which UTF-8 writes as C3 A9.
    EXPECT_TRUE(db->toXString("windows-1252", x));
    EXPECT_STREQ(x.getUtf8(), "caf\xC3\xA9");
    EXPECT_FALSE(db->isReallyUtf8(1252));  // no C2/C3 lead byte
    delete db;

    DataBuffer *u = make("caf\xC3\xA9");
    // The argument is the code page that the bytes are supposed to be in.
    EXPECT_FALSE(u->isReallyUtf8(65001));  // converts cleanly from UTF-8
    // C3 A9 is also valid 1252 text, so nothing is suspicious when read as 1252.
    EXPECT_FALSE(u->isReallyUtf8(1252));
    delete u;
}

TEST(DataBufferXString, Utf16CaseAndReplacements)
{
    XString text;
    text.setFromUtf8("Hello \xC3\x89T\xC3\x89 hello");
    DataBuffer db;
    text.getUtf16_xe(false, db);
    XString find, rep;
    find.setFromUtf8("HELLO");
    rep.setFromUtf8("bye");
    // Both "Hello" and "hello" match, hence 2. The replacement is shorter, so the text after each
    // match must move down.
    EXPECT_EQ(db.replaceAllOccurancesUtf16NoCase(find, rep), 2u);
    XString back;
    // The length is a count of 16-bit units, so the byte size is halved.
    back.setFromUtf16N_xe(db.getData2(), (int)(db.getSize() / 2));
    EXPECT_STREQ(back.getUtf8(), "bye \xC3\x89T\xC3\x89 bye");

    // The accented letter must change along with the ASCII ones: C3 89 becomes C3 A9, and the
    // uppercase call turns it back.
    db.toLowercaseW();
    back.setFromUtf16N_xe(db.getData2(), (int)(db.getSize() / 2));
    EXPECT_STREQ(back.getUtf8(), "bye \xC3\xA9t\xC3\xA9 bye");
    db.toUppercaseW();
    back.setFromUtf16N_xe(db.getData2(), (int)(db.getSize() / 2));
    EXPECT_STREQ(back.getUtf8(), "BYE \xC3\x89T\xC3\x89 BYE");

    XString empty;
    // An empty search text has no place to match, so the count is 0.
    EXPECT_EQ(db.replaceAllOccurancesUtf16NoCase(empty, rep), 0u);

    DataBuffer le;
    XString ab;
    ab.setFromUtf8("ab");
    // Written explicitly as little-endian, so the expected bytes below don't depend on the
    // machine.
    ab.getUtf16_le(false, le);
    XString a, z;
    a.setFromUtf8("a");
    z.setFromUtf8("z");
    EXPECT_EQ(le.replaceUnicodeString(a, z), 1u);
    EXPECT_EQ(std::string((const char *)le.getData2(), le.getSize()), std::string("z\0b\0", 4));
}

TEST(StringBufferXString, ReplaceCharUtf8KeepsSequences)
{
    StringBuffer ascii("a-b-c");
    ascii.replaceCharUtf8('-', '+');
    EXPECT_STREQ(ascii.getString(), "a+b+c");

    // Non-ASCII text goes through the characters.
    Psdk::setAnsiCodePage(1252);
    StringBuffer utf8("\xC3\xA9\\x \xC3\xA9");
    utf8.replaceCharUtf8('\\', '/');
    EXPECT_STREQ(utf8.getString(), "\xC3\xA9/x \xC3\xA9");
    StringBuffer keep("\xC3\xA9\xC2\xA9");
    // Both characters end in the byte A9: C3 A9 and C2 A9. Replacing byte by byte would therefore
    // also break the first one.
    keep.replaceCharUtf8((char)0xA9, 'X');  // 0xA9 is © in 1252: the © goes, the é stays
    EXPECT_STREQ(keep.getString(), "\xC3\xA9X");
    Psdk::setAnsiCodePage(65001);
}
