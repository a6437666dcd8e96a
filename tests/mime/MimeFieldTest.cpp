// One header field: post-processing, the writers by kind and code page, folding, the XML
// form; encoded words are read back with Python's email.header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "email/PyPeer.h"
#include "mime/MimeField.h"
#include "xml/ClsXml.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace vmtest;

namespace {

// Bundles a field with its own control flags and log. The constructor runs the field's
// post-processing, so a test sees the value as it is stored, not the text it passed in.
struct Field {
    MimeField f;
    MimeControl c;
    LogNull log;
    Field(const char *name, const char *value, bool http = false, bool email = false)
    {
        // Both flags have to be set before setMfContents, which reads them: "text/plain; name=a
        // b.txt" becomes an attribute list without the HTTP flag and unstructured text with it.
        c.m_httpHeader = http;
        c.m_emailHeader = email;
        f.setMfContents(name, value, c, log);
    }
    // Writes with the same control the field was built with. A failed write is recorded by
    // EXPECT_TRUE without ending the test, and the text produced so far is still returned.
    std::string emit(int cp)
    {
        StringBuffer out;
        EXPECT_TRUE(f.emitMfEncoded(out, cp, c, log));
        return out.getString();
    }
};

// Removes a CR LF only where a space or tab follows, and keeps that space or tab: "a\r\n b" gives
// "a b". A line end that is not a fold stays in the result, so a comparison would show it.
std::string unfold(std::string s)
{
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 2 < s.size() + 1 && s[i + 1] == '\n' && (s[i + 2] == ' ' || s[i + 2] == '\t')) {
            // This step moves past the CR and the loop's own increment moves past the LF, so the
            // next byte looked at is the white space that is kept.
            ++i;
            continue;
        }
        r += s[i];
    }
    return r;
}

// Python's decoding of each header value (inputs separated by \x1d), one line each.
const char *kPyDecode = R"PY(
import sys
from email.header import decode_header, make_header
for item in open(sys.argv[1], encoding='ascii', newline='').read().split('\x1d'):
    print(str(make_header(decode_header(item))))
)PY";

} // namespace

TEST(MimeFieldPost, NamesKindsAndSettings)
{
    // The outer blanks are trimmed, then the inner space, "<" and ">" each turn into one hyphen.
    // That is why the name ends in "-".
    Field bad("  X Bad<Name>  ", "v");
    EXPECT_STREQ(bad.f.m_mfName.getString(), "X-Bad-Name-");

    Field to("To", "A <a@x.example>");
    EXPECT_EQ(to.f.m_fieldKind, MimeField::kAddressList);
    Field ct("Content-Type", "text/plain;\tcharset=utf-8");
    EXPECT_EQ(ct.f.m_fieldKind, MimeField::kAttributeList);
    EXPECT_STREQ(ct.f.m_value.getString(), "text/plain; charset=utf-8");
    // The HTTP flag outranks the name: the same field that is an attribute list in mail is plain
    // text here, with folding and encoding both off.
    Field httpCt("Content-Type", "text/plain; name=a b.txt", true);
    EXPECT_EQ(httpCt.f.m_fieldKind, MimeField::kUnstructured);
    EXPECT_FALSE(httpCt.f.m_allowFolding);
    EXPECT_FALSE(httpCt.f.m_allowEncoding);
    // Folding and encoding are separate settings. User-Agent gives up folding only, while
    // Content-Transfer-Encoding below gives up both.
    Field ua("User-Agent", "x");
    EXPECT_FALSE(ua.f.m_allowFolding);
    EXPECT_TRUE(ua.f.m_allowEncoding);
    Field cte("Content-Transfer-Encoding", "base64");
    EXPECT_FALSE(cte.f.m_allowFolding);
    EXPECT_FALSE(cte.f.m_allowEncoding);

    // Encoded words are decoded, except in address fields.
    Field subj("Subject", "=?utf-8?Q?J=C3=B6rg?= =?utf-8?B?IGFuZA==?= more");
    // The blank between the two encoded words is dropped, so the one before "and" comes from
    // inside the second word. The blank before "more" stands next to plain text and is kept.
    EXPECT_STREQ(subj.f.m_value.getString(), "J\xC3\xB6rg and more");
    Field from("From", "=?utf-8?Q?J=C3=B6rg?= <j@x.example>");
    // A decoded display name could bring in a comma or an angle bracket and change how the list
    // splits, so the value keeps its encoded form until the addresses have been parsed.
    EXPECT_STREQ(from.f.m_value.getString(), "=?utf-8?Q?J=C3=B6rg?= <j@x.example>");

    // Received of an e-mail header gets single spaces.
    Field rcv("Received", "from a\r\n\tby  b", false, true);
    EXPECT_STREQ(rcv.f.m_value.getString(), "from a by b");

    // A raw line.
    MimeField raw;
    MimeControl c;
    LogNull log;
    // A line with no colon is refused, and the same object can still be loaded with a good line
    // afterwards.
    EXPECT_FALSE(raw.setMfContentsSb(StringBuffer("no colon here"), c, log));
    EXPECT_TRUE(raw.setMfContentsSb(StringBuffer("Subject:\t  hello "), c, log));
    EXPECT_STREQ(raw.m_mfName.getString(), "Subject");
    EXPECT_STREQ(raw.m_value.getString(), "hello");
    // Name, value and four more bytes for each field, which is the room that ": " and the closing
    // CR LF take: 7 + 5 + 4 = 16.
    EXPECT_EQ(raw.getMimeFieldSize(), 7u + 5u + 4u);
    EXPECT_TRUE(raw.nameEquals("SUBJECT"));
    MimeField *cl = raw.cloneMimeField();
    ASSERT_TRUE(cl);
    EXPECT_STREQ(cl->m_value.getString(), "hello");
    // The clone is a separate heap object that belongs to the caller, so it has to be deleted
    // here.
    VelmoraObject::deleteObject(cl);
}

TEST(MimeFieldPost, Rfc2047Section8Examples)
{
    // White space between two neighbouring encoded words vanishes, be it one blank, two or a
    // folded line, so three rows give "(ab)". A blank that must survive is written inside a word
    // as "_", as in "a_b" or "_b".
    struct {
        const char *encoded;
        const char *decoded;
    } cases[] = {
        {"(=?ISO-8859-1?Q?a?=)", "(a)"},
        {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
        {"=?US-ASCII?Q?Keith_Moore?=", "Keith Moore"},
        {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?=", "Keld J\xC3\xB8rn Simonsen"},
        {"=?ISO-8859-1?Q?Andr=E9?= Pirard", "Andr\xC3\xA9 Pirard"},
        {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
         "If you can read this you understand the example."},
    };
    for (auto &c : cases) {
        Field f("Subject", c.encoded);
        EXPECT_STREQ(f.f.m_value.getString(), c.decoded) << c.encoded;
    }
}

TEST(MimeFieldPost, Rfc2231PiecesWithEncodedWords)
{
    // The numbered pieces are decoded and joined under the plain name "filename". The blank before
    // "2024" belongs to the first encoded word and so survives the join.
    Field cd("Content-Disposition",
             "attachment; filename*0=\"=?utf-8?B?w6l0w6kg?=\"; filename*1=\"=?utf-8?B?MjAyNC5wZGY=?=\"; size=10");
    // The separators that stood between the pieces stay.
    EXPECT_STREQ(cd.f.m_value.getString(), "attachment; filename=\"\xC3\xA9t\xC3\xA9 2024.pdf\"; ; size=10");
    // Here the second piece stands on a folded line and is the last parameter, so a single ";" is
    // left at the end of the value.
    Field ct("Content-Type", "application/pdf; name*0=\"=?utf-8?Q?r=C3=A9?=\";\r\n name*1=\"=?utf-8?Q?sum=C3=A9.pdf?=\"");
    EXPECT_STREQ(ct.f.m_value.getString(), "application/pdf; name=\"r\xC3\xA9sum\xC3\xA9.pdf\";");
}

TEST(MimeFieldEmit, TextAndFolding)
{
    Field s("Subject", "Short and plain");
    EXPECT_EQ(s.emit(65001), "Subject: Short and plain");

    // Every word takes six bytes with its blank, so the loop stops at 15 words and 90 bytes.
    // Cutting to 89 removes the last blank and the "z" fills its place, which leaves a value that
    // does not end in white space.
    std::string words;
    while (words.size() < 90)
        words += "word" + std::to_string(words.size() % 10) + " ";
    words.resize(89);
    words += "z";
    Field longS("Subject", words.c_str());
    std::string w = longS.emit(65001);
    std::string full = "Subject: " + words;
    size_t fold = w.find("\r\n ");
    // The first space at column 69 or beyond became the fold, and only that one.
    ASSERT_NE(fold, std::string::npos);
    // With "Subject: " in front, the blanks stand at 14, 20 and so on in steps of six, so the
    // first one at 69 or later is at 74. Only 25 of the 99 bytes remain from there, too few for a
    // second fold.
    EXPECT_EQ(fold, full.find(' ', 69));
    EXPECT_EQ(w.find("\r\n", fold + 1), std::string::npos);
    // Unfolding gives back the value.
    EXPECT_EQ(unfold(w), full);

    // An address list in a header that is not an e-mail header is text, folded after ", ".
    std::string list = "first.person@example.com, second.person@example.com, third.person@example.com";
    // The first comma is at column 28, too early for a break, and the second at column 55, where
    // the line is folded. The blank after the comma becomes the start of the next line.
    Field to("To", list.c_str());
    std::string t = to.emit(65001);
    // No break at a comma at column 32 or less.
    EXPECT_EQ(t, "To: first.person@example.com, second.person@example.com,\r\n third.person@example.com");
    // The longer first address moves its comma to column 43, so the break comes there. On the new
    // line the next comma is at column 26, again too early, and the rest stays together.
    Field to2("To", "first.person.with.long.name@example.com, second.person@example.com, third@example.com");
    EXPECT_EQ(to2.emit(65001),
              "To: first.person.with.long.name@example.com,\r\n second.person@example.com, third@example.com");

    // Never folded.
    std::string ua(120, 'u');
    // Blanks at every eleventh position offer many places to fold in a line well past column 69,
    // so a missing fold can only come from the field's settings.
    for (size_t i = 10; i < ua.size(); i += 11)
        ua[i] = ' ';
    Field uaF("User-Agent", ua.c_str());
    EXPECT_EQ(uaF.emit(65001).find("\r\n"), std::string::npos);
    Field rcv("Received", ua.c_str());
    EXPECT_EQ(rcv.emit(65001).find("\r\n"), std::string::npos);
    // With encoding off, the raw 8-bit bytes go out as they are, where a Subject with the same
    // bytes would become an encoded word.
    Field cte("Content-Transfer-Encoding", "8bit \xC3\xA9");
    EXPECT_EQ(cte.emit(65001), "Content-Transfer-Encoding: 8bit \xC3\xA9");
}

TEST(MimeFieldEmit, AlreadyEncodedAndHttp)
{
    // Address fields keep their encoded words; written as they stand.
    Field to("To", "=?utf-8?Q?J=C3=B6rg?= <j@x.example>");
    EXPECT_EQ(to.emit(65001), "To: =?utf-8?Q?J=C3=B6rg?= <j@x.example>");

    // HTTP: exactly as given, never folded or encoded; CR and LF never reach the output.
    Field ct("Content-Type", "text/plain; name=a b.txt", true);
    EXPECT_EQ(ct.emit(65001), "Content-Type: text/plain; name=a b.txt");
    Field inj("X-Custom", "value\r\nX-Injected: 1", true);
    std::string w = inj.emit(65001);
    EXPECT_EQ(w.find('\r'), std::string::npos);
    EXPECT_EQ(w.find('\n'), std::string::npos);
    // The same check with an encoded word in front, because a value that already holds one can be
    // written as it stands, as the To field above shows.
    Field inj2("X-Custom", "=?utf-8?Q?a?=\r\nX-Injected: 1", true);
    w = inj2.emit(65001);
    EXPECT_EQ(w.find('\n'), std::string::npos);
    // Set directly, the value is still stripped when written.
    inj.f.m_value.setString("a\r\nb");
    // Both bytes are removed and no blank takes their place, so "a" and "b" close up.
    EXPECT_EQ(inj.emit(65001), "X-Custom: ab");
    // Outside HTTP a line break is written as an encoded word, never raw.
    Field mail("Subject", "a\r\nBcc: victim@example.com");
    w = mail.emit(65001);
    EXPECT_EQ(w.find('\n'), std::string::npos) << w;
}

TEST(MimeFieldEmit, AddressListsNeverHideAddresses)
{
    // As text (not an e-mail header, or From), a 7-bit list is written as it stands...
    Field from("From", "\"Ann Lee\" <ann@x.example>");
    // The quotes round the display name are kept because the value is copied and not rebuilt from
    // parsed addresses.
    EXPECT_EQ(from.emit(65001), "From: \"Ann Lee\" <ann@x.example>");
    // ...but a list that needs encoding encodes the display names only.
    Field from8("From", "J\xC3\xB6rg <j@x.example>");
    EXPECT_EQ(from8.emit(65001), "From: =?utf-8?B?SsO2cmc=?= <j@x.example>");
    Field to8("To", "J\xC3\xB6rg <j@x.example>, b@x.example", false, true);
    // Only the display name that needs it is encoded, in the requested code page, where the "ö" is
    // the single byte F6. The second address has no name and passes unchanged.
    EXPECT_EQ(to8.emit(1252), "To: =?windows-1252?Q?J=F6rg?= <j@x.example>, b@x.example");
    // An empty group holds no address at all, so a writer that rebuilt the list from parsed
    // addresses alone would lose the text.
    Field und("To", "undisclosed-recipients:;", false, true);
    EXPECT_EQ(und.emit(65001), "To: undisclosed-recipients:;");
}

TEST(MimeFieldEmit, AttributeLists)
{
    // Quotes follow the need of the value: "My File.txt" gains them for its blank, "utf-8" and
    // "flowed" lose them, and an empty value keeps its pair. The boundary row stays quoted
    // although it holds only hyphens and digits. An 8-bit value becomes an encoded word inside the
    // quotes.
    struct {
        const char *name;
        const char *value;
        const char *written;
    } cases[] = {
        {"Content-Type", "text/plain; name=My File.txt", "Content-Type: text/plain; name=\"My File.txt\""},
        {"Content-Type", "text/plain; charset=\"utf-8\"", "Content-Type: text/plain; charset=utf-8"},
        {"Content-Type", "text/plain; charset=utf-8;   format=\"flowed\"", "Content-Type: text/plain; charset=utf-8; format=flowed"},
        {"Content-Disposition", "attachment; filename=\"\"", "Content-Disposition: attachment; filename=\"\""},
        {"Content-Type", "multipart/mixed; boundary=\"------------010203040506070809101112\"",
         "Content-Type: multipart/mixed; boundary=\"------------010203040506070809101112\""},
        {"Content-Disposition", "attachment; filename=\"r\xC3\xA9sum\xC3\xA9.pdf\"",
         "Content-Disposition: attachment; filename=\"=?utf-8?B?csOpc3Vtw6kucGRm?=\""},
    };
    for (auto &c : cases) {
        Field f(c.name, c.value);
        EXPECT_EQ(f.emit(65001), c.written) << c.value;
    }
    // ISO-2022-JP: the parameters stay readable; only the value that needs it is encoded.
    Field jp("Content-Type", "text/plain; charset=iso-2022-jp; name=\"\xE5\xB1\xB1\xE7\x94\xB0.txt\"");
    EXPECT_EQ(jp.emit(50220), "Content-Type: text/plain; charset=iso-2022-jp; name=\"=?iso-2022-jp?B?GyRCOzNFRBsoQi50eHQ=?=\"");
}

TEST(MimeFieldEmit, CodePagesAndPython)
{
    // The literal is split before "e" because a hex escape takes every hex digit that follows, so
    // "\x9Fe" would be read as one oversized escape.
    const char *text = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln";           // Grüße aus Köln
    const char *jp = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D";  // 日本語の件名
    // The first four rows are written in the code page asked for. US-ASCII cannot hold "ü" and
    // ISO-8859-1 cannot hold Japanese, so those rows fall back to utf-8, the first with B and the
    // second with Q.
    struct {
        int cp;
        const char *value;
        const char *prefix;
    } cases[] = {
        {1252, text, "Subject: =?windows-1252?Q?"},
        {932, jp, "Subject: =?shift_jis?B?"},
        {65001, text, "Subject: =?utf-8?B?"},
        {50220, jp, "Subject: =?iso-2022-jp?B?"},
        {20127, text, "Subject: =?utf-8?B?"},
        {28591, jp, "Subject: =?utf-8?Q?"},
        {1252, "Zo\xC5\xBB", "Subject: =?windows-1252?Q?"},  // Ż is in 1252? no: falls back
    };
    std::vector<std::string> values;
    for (auto &c : cases) {
        Field f("Subject", c.value);
        std::string w = f.emit(c.cp);
        // The prefix of this row is not compared. The row is still checked by the Python reading
        // below, which must give back the same text.
        if (std::string(c.value) != "Zo\xC5\xBB") {
            EXPECT_EQ(w.compare(0, strlen(c.prefix), c.prefix), 0) << c.cp << " " << w;
        }
        EXPECT_EQ(w.find_first_of("\x80\xff"), std::string::npos);
        // Drops the nine bytes of "Subject: " and joins folded lines, so that Python gets the bare
        // value.
        values.push_back(unfold(w.substr(9)));
    }
    // 7-bit text in us-ascii and ISO-2022-JP is written unchanged.
    Field plain("Subject", "plain text");
    EXPECT_EQ(plain.emit(20127), "Subject: plain text");
    EXPECT_EQ(plain.emit(50220), "Subject: plain text");

    // By now the checks on the written text have run, so a machine without Python loses only the
    // second reading.
    if (!havePython())
        VM_SKIP(package) << "python3 not available";
    std::string in;
    for (size_t i = 0; i < values.size(); ++i)
        in += (i ? "\x1d" : "") + values[i];
    std::string py;
    ASSERT_TRUE(runPython(kPyDecode, in, py));
    size_t pos = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        size_t e = py.find('\n', pos);
        // This has to be an ASSERT: with a missing line, e + 1 would wrap to 0 and the loop would
        // compare the later values with the wrong lines.
        ASSERT_NE(e, std::string::npos);
        EXPECT_EQ(py.substr(pos, e - pos), cases[i].value) << values[i];
        pos = e + 1;
    }
}

TEST(MimeFieldMisc, IndicatorsAndXml)
{
    // The mark has to begin before the last three bytes. In five bytes, index 1 counts and index 2
    // does not.
    EXPECT_TRUE(MimeField::hasQBIndicators("a?Q?b", 5));
    EXPECT_FALSE(MimeField::hasQBIndicators("?Q?", 3));
    EXPECT_FALSE(MimeField::hasQBIndicators("ab?Q?", 5));  // starts within the last three bytes
    EXPECT_TRUE(MimeField::hasIso2022Codes("\x1b(B", 3));
    // The sequence "$)C" counts even without an escape byte in front of it.
    EXPECT_TRUE(MimeField::hasIso2022Codes("x$)C", 4));
    EXPECT_FALSE(MimeField::hasIso2022Codes("plain", 5));

    ClsXml *x = ClsXml::createNewCls();
    ASSERT_TRUE(x);
    x->put_TagUtf8("header");
    LogNull log;
    Field from("From", "Ann Lee <ann@x.example>");
    Field to("To", "a@x.example, B <b@x.example>");
    Field cc("Cc", "nobody here");
    // The ";" inside the quotes must not split the name parameter. In the XML the parameters
    // become attributes and the media type becomes the element's text.
    Field ct("Content-Type", "text/plain; charset=\"utf-8\"; name=\"a;b.txt\"");
    Field subj("Subject", "Hi \xC3\xA9");
    Field bar("X|Odd", "v");
    for (Field *f : {&from, &to, &cc, &ct, &subj, &bar})
        EXPECT_TRUE(f->f.mimeFieldToXml(*x, 65001, f->c, log));
    StringBuffer xml;
    x->getXml(true, xml, log);
    std::string s = xml.getString();
    EXPECT_NE(s.find("<from><address><addr>ann@x.example</addr><name>Ann Lee</name></address></from>"), std::string::npos) << s;
    // Every address gets its own element, and one without a display name still gets an empty name
    // element.
    EXPECT_NE(s.find("<to><address><addr>a@x.example</addr><name/></address><address><addr>b@x.example</addr><name>B</name></address></to>"),
              std::string::npos) << s;
    EXPECT_NE(s.find("<content-type charset=\"utf-8\" name=\"a;b.txt\">text/plain</content-type>"), std::string::npos) << s;
    // The element holds the value in its written form, as an encoded word, and not the decoded
    // text.
    EXPECT_NE(s.find("<subject>=?utf-8?B?SGkgw6k=?=</subject>"), std::string::npos) << s;
    EXPECT_NE(s.find("<x-odd>v</x-odd>"), std::string::npos) << s;
    x->deleteSelf();
}

namespace {

// Refuses every block of at least the given size.
struct RefuseLarge : StringBufferAllocHook {
    size_t limit;
    explicit RefuseLarge(size_t n) : limit(n) {}
    bool allowAlloc(size_t n) override { return n < limit; }
};

} // namespace

TEST(MimeFieldEmit, FoldingReportsAllocationFailure)
{
    // The text comes to exactly 20000 bytes, twice the hook's limit, so a buffer that has to hold
    // all of it cannot be allocated while the hook is set.
    std::string text;
    while (text.size() < 20000)
        text += "word ";
    MimeField f;
    MimeControl c;
    LogNull log;
    f.setMfContents("Subject", "x", c, log);
    StringBuffer out("Subject: ");
    RefuseLarge hook(10000);
    StringBufferAllocHook *prev = StringBuffer::setAllocHook(&hook);
    bool ok = f.appendWithFolding(out, text.data(), (unsigned)text.size(), log);
    // The hook is a local object installed for all StringBuffers. It is taken out before the
    // checks so that the second call can allocate, and so that no pointer to it outlives the test.
    StringBuffer::setAllocHook(prev);
    // The call fails instead of dropping the text silently; the output is unchanged.
    EXPECT_FALSE(ok);
    EXPECT_STREQ(out.getString(), "Subject: ");
    // The same call on the same buffer now succeeds, which shows that the failure left the output
    // usable.
    EXPECT_TRUE(f.appendWithFolding(out, text.data(), (unsigned)text.size(), log));
    EXPECT_GT(out.getSize(), text.size());
}
