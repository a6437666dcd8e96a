// HTML text helpers: sample pages (declared charset, title, meta values, refresh and base
// URLs), tag normalisation and edits, whole-document conversion, and numeric character
// references against Python's html.unescape.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "EncTestUtil.h"
#include "encoding/HtmlHelp.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ParseEngine.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

std::string page(const char *name)
{
    return enctest::readFile(std::string(VELMORA_TEST_DATA_DIR) + "/html/" + name);
}

std::string clean(const char *tag)
{
    StringBuffer out;
    _vmHtmlHelp::cleanHtmlTag(tag, out, nullptr);
    return out.getString();
}

// The html goes in as a C string, so the text ends at the first NUL byte. The flag is copied out
// on each call that passes a pointer, so a value left by an earlier call does not survive.
std::string charsetOf(const std::string &html, bool *skipped = nullptr)
{
    StringBuffer cs;
    bool sk = false;
    _vmHtmlHelp::getCharset2(html.c_str(), cs, sk, nullptr);
    if (skipped)
        *skipped = sk;
    return cs.getString();
}

// The expectation sits inside the helper, so each call also requires DecodeEntities to return
// true, even for empty input or malformed references. Code page 65001 is UTF-8. Input and output
// are handled by explicit length, not by a terminating NUL.
std::string entities(const std::string &text, int codePage = 65001)
{
    StringBuffer sb;
    sb.appendN(text.data(), (unsigned)text.size());
    DataBuffer out;
    LogNull log;
    EXPECT_TRUE(_vmHtmlHelp::DecodeEntities(sb, out, codePage, log));
    return std::string((const char *)out.getData2(), out.getSize());
}

// Selects between two lookups that differ in matching and in clean-up of the value;
// AttributeValues runs the same tags through both to pin the differences.
std::string attr(const char *tag, const char *name, bool second = false)
{
    StringBuffer v;
    if (second)
        _vmHtmlHelp::getAttributeValue2(tag, name, v);
    else
        _vmHtmlHelp::getAttributeValue(tag, name, v);
    return v.getString();
}

} // namespace

TEST(HtmlHelp, SamplePages)
{
    std::string h5 = page("html5-utf8.html"), h4 = page("html4-latin1.html"), xh = page("xhtml.xhtml");
    ASSERT_FALSE(h5.empty());
    ASSERT_FALSE(h4.empty());
    ASSERT_FALSE(xh.empty());

    EXPECT_EQ(charsetOf(h5), "utf-8");
    EXPECT_EQ(charsetOf(h4), "iso-8859-1");
    EXPECT_EQ(charsetOf(xh), "utf-8");

    XString x5, t;
    x5.setFromUtf8(h5.c_str());
    _vmHtmlHelp::GetTitleX(x5, t);
    EXPECT_STREQ(t.getUtf8(), "Willkommen in K\xC3\xB6ln");
    StringBuffer title;
    // This overload works on the raw bytes of the Latin-1 page, so the expected title keeps E9 for
    // the accented letter instead of the UTF-8 pair C3 A9.
    _vmHtmlHelp::getTitle(StringBuffer(h4.c_str()), title);
    EXPECT_STREQ(title.getString(), "Caf\xE9 du march\xE9");

    XString v;
    _vmHtmlHelp::GetDescriptionX(x5, v);
    // The literal is split after \x9F because a hex escape takes in every hex digit that follows;
    // the "e" of the next word would otherwise become part of it.
    EXPECT_STREQ(v.getUtf8(), "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln: a sample page");
    _vmHtmlHelp::GetKeywordsX(x5, v);
    EXPECT_STREQ(v.getUtf8(), "k\xC3\xB6ln, dom, rhein");
    StringBuffer meta;
    _vmHtmlHelp::getMeta(StringBuffer(h5.c_str()), "viewport", meta);
    EXPECT_STREQ(meta.getString(), "width=device-width, initial-scale=1");
    _vmHtmlHelp::getMeta(StringBuffer(h4.c_str()), "content-type", meta);
    EXPECT_STREQ(meta.getString(), "text/html; charset=iso-8859-1");
    // meta still holds the content-type value from the previous call, so the size of 0 proves that
    // a name that is not found clears the output.
    _vmHtmlHelp::getMeta(StringBuffer(h5.c_str()), "author", meta);
    EXPECT_EQ(meta.getSize(), 0u);

    DataBuffer d4;
    d4.append(h4.data(), (unsigned)h4.size());
    // The preset text makes it visible whether getRefresh writes to url: it is replaced when a
    // refresh URL is found, and further down it stays when the page has no refresh tag.
    StringBuffer url("unchanged");
    EXPECT_TRUE(_vmHtmlHelp::getRefresh(d4, url));
    EXPECT_STREQ(url.getString(), "/moved/here.html");
    XString xx, xu;
    xx.setFromUtf8(xh.c_str());
    EXPECT_TRUE(_vmHtmlHelp::GetMetaRefreshUrl(xx, xu));
    EXPECT_STREQ(xu.getUtf8(), "https://example.net/next");
    DataBuffer d5;
    d5.append(h5.data(), (unsigned)h5.size());
    url.setString("unchanged");
    EXPECT_FALSE(_vmHtmlHelp::getRefresh(d5, url));
    EXPECT_STREQ(url.getString(), "unchanged");

    StringBuffer href;
    EXPECT_TRUE(_vmHtmlHelp::getBase(StringBuffer(h5.c_str()), href));
    EXPECT_STREQ(href.getString(), "https://example.org/de/");
    EXPECT_TRUE(_vmHtmlHelp::getBase(StringBuffer(h4.c_str()), href));
    EXPECT_STREQ(href.getString(), "http://old.example.com/docs/");
    EXPECT_FALSE(_vmHtmlHelp::getBase(StringBuffer(xh.c_str()), href));
}

TEST(HtmlHelp, AttributeValues)
{
    const char *tag = "<img src='a\\b.png' alt=\" Two words \" data-id=7>";
    // The first lookup turns the backslash of src into a slash, while the second returns it as
    // written. The ALT lookup shows that names match without regard to case and that outer blanks
    // are trimmed.
    EXPECT_EQ(attr(tag, "src"), "a/b.png");
    EXPECT_EQ(attr(tag, "src", true), "a\\b.png");
    EXPECT_EQ(attr(tag, "ALT"), "Two words");
    EXPECT_EQ(attr(tag, "data-id"), "");
    EXPECT_EQ(attr(tag, "data-id", true), "");
    EXPECT_EQ(attr(tag, "id"), "");  // unquoted
    // The first lookup accepts "href" as the tail of the longer name "xhref"; the second needs the
    // whole name and returns nothing.
    EXPECT_EQ(attr("<a xhref=\"x\">", "href"), "x");
    EXPECT_EQ(attr("<a xhref=\"x\">", "href", true), "");
    EXPECT_EQ(attr("<a href=\"open", "href"), "");
    EXPECT_EQ(attr(nullptr, "href"), "");
}

TEST(HtmlHelp, TagNormalisation)
{
    EXPECT_EQ(clean("<p>"), "<p>");
    EXPECT_EQ(clean("<br/>"), "<br/>");
    EXPECT_EQ(clean("< p >"), "<p>");
    EXPECT_EQ(clean("<meta  http-equiv=Content-Type  content=\"text/html\">"),
              "<meta http-equiv=\"Content-Type\" content=\"text/html\">");
    // The unquoted value say"hi" contains double quotes, so it is wrapped in single quotes; in
    // double quotes it would end after "say".
    EXPECT_EQ(clean("<a title=say\"hi\">"), "<a title='say\"hi\"'>");
    // Each run of tabs, line ends and blanks between attributes shrinks to one space. An attribute
    // without a value stays bare, and a value already in single quotes keeps them.
    EXPECT_EQ(clean("<td\tnowrap\r\nalign=left\n\twidth='5'>"), "<td nowrap align=\"left\" width='5'>");
    EXPECT_EQ(clean("<img src=\"a.png\" />"), "<img src=\"a.png\" />");
    // A backslash-escaped quote does not end the value: x\"y comes out as x&quot;y inside the
    // original double quotes.
    EXPECT_EQ(clean("<a href=\"x\\\"y\">"), "<a href=\"x&quot;y\">");
    EXPECT_EQ(clean("<a b=\"1\" c=\"2\""), "<a b=\"1\" c=\"2\">");
    EXPECT_EQ(clean("no tag here"), "");
    EXPECT_EQ(clean("<input value=\"line\nbreak\">"), "<input value=\"line break\">");

    // A long run of attributes stops after 101 valued ones.
    std::string many = "<x";
    for (int i = 0; i < 150; ++i)
        many += " a" + std::to_string(i) + "=1";
    many += ">";
    std::string c = clean(many.c_str());
    // Numbering starts at a0, so the 101 attributes kept are a0 to a100, and a101 is the first one
    // missing.
    EXPECT_NE(c.find("a100=\"1\""), std::string::npos);
    EXPECT_EQ(c.find("a101="), std::string::npos);

    // The cursor form leaves the cursor after the tag.
    ParseEngine pe;
    // The second call has to pass the blank between the tags by itself. Each call replaces the
    // content of out, so "<b>" is not carried into the second result.
    pe.setString("<b > <i class=x>two");
    StringBuffer out;
    _vmHtmlHelp::cleanHtmlTag2(pe, out, nullptr);
    EXPECT_STREQ(out.getString(), "<b>");
    _vmHtmlHelp::cleanHtmlTag2(pe, out, nullptr);
    EXPECT_STREQ(out.getString(), "<i class=\"x\">");
    EXPECT_EQ(pe.getPos(), 16);  // on the "t" of "two"
    // The tag name runs to the next white space: callers pass one tag at a time.
    EXPECT_EQ(clean("<b>one</b><i class=x>"), "<b>one</b><i class=\"x\">");
    LogBase log;
    _vmHtmlHelp::cleanHtmlTag("<a href=x>", out, &log);
}

TEST(HtmlHelp, CharsetDeclarations)
{
    bool skipped = false;
    // The utf-16 declaration is passed over and reported through the flag, then the search goes on
    // to the next meta tag. The name found is returned in lower case.
    EXPECT_EQ(charsetOf("<meta charset=\"utf-16\"><meta http-equiv=\"Content-Type\" "
                        "content=\"text/html; charset=ISO-8859-1\">",
                        &skipped),
              "iso-8859-1");
    EXPECT_TRUE(skipped);
    // The first Content-Type declaration ends the search even without a charset.
    EXPECT_EQ(charsetOf("<meta http-equiv=\"content-type\" content=\"text/html\">"
                        "<meta charset=\"windows-1252\">",
                        &skipped),
              "");
    EXPECT_FALSE(skipped);
    EXPECT_EQ(charsetOf("<?xml version=\"1.0\" encoding=\"UTF-8\"?><html></html>"), "utf-8");
    EXPECT_EQ(charsetOf("<?xml version=\"1.0\" encoding=\"UTF-16\"?><html></html>", &skipped), "");
    EXPECT_TRUE(skipped);
    // Besides lower-casing, the underscore becomes a hyphen, so code that compares the result must
    // expect "shift-jis".
    EXPECT_EQ(charsetOf("<meta charset='Shift_JIS'>"), "shift-jis");
    EXPECT_EQ(charsetOf("<p>no declaration</p>"), "");
    StringBuffer cs;
    // The flag starts as true so that the check for false proves that a null document still resets
    // it.
    bool sk = true;
    _vmHtmlHelp::getCharset2(nullptr, cs, sk, nullptr);
    EXPECT_EQ(cs.getSize(), 0u);
    EXPECT_FALSE(sk);

    StringBuffer doc("<head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=iso-8859-1\">"
                     "<meta http-equiv=\"expires\" content=\"0\"><meta charset=\"x\"></head>");
    LogNull log;
    // Only the http-equiv Content-Type tag is removed, whatever its letter case. The expires tag
    // and the short charset form both stay.
    _vmHtmlHelp::removeCharsetMetaTag(doc, log);
    EXPECT_STREQ(doc.getString(), "<head><meta http-equiv=\"expires\" content=\"0\"><meta charset=\"x\"></head>");

    StringBuffer plain("<html><head/><body>x</body></html>");
    EXPECT_TRUE(_vmHtmlHelp::addCharsetMetaTag(plain, "utf-8", log));
    // "/>" of the head start tag becomes ">" (no end tag is added).
    EXPECT_STREQ(plain.getString(), "<html><head><META http-equiv=\"Content-Type\" "
                                    "content=\"text/html;charset=utf-8\"><body>x</body></html>");
    StringBuffer none("<body>x</body>");
    EXPECT_TRUE(_vmHtmlHelp::addCharsetMetaTag(none, "utf-8", log));
    EXPECT_STREQ(none.getString(), "<html><head><META http-equiv=\"Content-Type\" "
                                   "content=\"text/html;charset=utf-8\"></head><body>x</body></html>");
}

TEST(HtmlHelp, DocumentStructureAndEdits)
{
    // The return value tells whether the text was changed: true here, where all the tags are
    // added, and false for the complete document below, which stays as it was.
    StringBuffer plain("plain");
    EXPECT_TRUE(_vmHtmlHelp::ensureStructure(plain));
    EXPECT_STREQ(plain.getString(), "<html><head></head><body>plain</body></html>");
    StringBuffer complete("<html><head></head><body>x</body></html>");
    EXPECT_FALSE(_vmHtmlHelp::ensureStructure(complete));
    EXPECT_STREQ(complete.getString(), "<html><head></head><body>x</body></html>");
    StringBuffer noHead("<HTML><BODY>x</BODY></HTML>");
    EXPECT_TRUE(_vmHtmlHelp::ensureStructure(noHead));
    // The opening tags are written anew in lower case, while everything from the body text on,
    // including the upper-case end tags, is kept.
    EXPECT_STREQ(noHead.getString(), "<html><head></head><body>x</BODY></HTML>");

    // "<basefont" goes too, since it starts with the same letters. In the last tag the '>' is
    // inside quotes and does not close it, so the rest of the text is removed with it.
    StringBuffer b("a<BASE href=\"x\">b<basefont size=3>c<base href='>'");
    _vmHtmlHelp::removeBaseTag(b);
    EXPECT_STREQ(b.getString(), "abc");

    // Neither the '>' inside the quoted class nor the escaped quote in the title ends its tag
    // early. A backslash in the text is kept and does not protect the '<' after it, and entities
    // are left undecoded.
    StringBuffer s("<p class=\"a>b\">Text<br/> more \\<i title='it\\'s'>x</i> &amp; end");
    _vmHtmlHelp::StripHtml(s);
    EXPECT_STREQ(s.getString(), "Text more \\x &amp; end");
    StringBuffer esc("<a \\>b");
    _vmHtmlHelp::StripHtml(esc);
    EXPECT_STREQ(esc.getString(), "");  // the backslash hides the '>'

    DataBuffer r;
    // A refresh with a delay but no URL also returns false, yet it empties url, unlike a page with
    // no refresh at all. Callers cannot count on the old value after a false result.
    const char *delayOnly = "<meta http-equiv=\"Refresh\" content=\"30\">";
    r.append(delayOnly, (unsigned)strlen(delayOnly));
    StringBuffer url("old");
    EXPECT_FALSE(_vmHtmlHelp::getRefresh(r, url));
    EXPECT_EQ(url.getSize(), 0u);
}

TEST(HtmlHelp, WholeDocumentConversion)
{
    std::string h4 = page("html4-latin1.html");
    LogNull log;
    DataBuffer doc;
    doc.append(h4.data(), (unsigned)h4.size());
    StringBuffer from;
    // The document is converted in place, and from receives the name of the source charset, here
    // taken from the page's own declaration.
    EXPECT_TRUE(_vmHtmlHelp::convertHtml(doc, "utf-8", nullptr, from, log));
    EXPECT_STREQ(from.getString(), "iso-8859-1");
    std::string out((const char *)doc.getData2(), doc.getSize());
    EXPECT_NE(out.find("Caf\xC3\xA9 du march\xC3\xA9"), std::string::npos);
    // The old declaration has to go along with the old bytes; otherwise the page would name a
    // charset it is no longer in.
    EXPECT_EQ(out.find("charset=iso-8859-1"), std::string::npos);
    EXPECT_NE(out.find("<HEAD><META http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\">"),
              std::string::npos);
    EXPECT_NE(out.find("HTTP-EQUIV=refresh"), std::string::npos);  // other meta tags stay

    // iconv agrees on the body bytes.
    if (enctest::haveTool("/usr/bin/iconv")) {
        int status = 0;
        std::string ic = enctest::runWithInput("/usr/bin/iconv -f ISO-8859-1 -t UTF-8", h4, &status);
        // Plain iconv leaves the old declaration in the head, where convertHtml has put a new one,
        // so the two outputs can agree only from the body tag on.
        size_t at = ic.find("<BODY");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(out.find(ic.substr(at)), std::string::npos);
    }

    // Wide targets are edited in UTF-8 and converted last.
    for (const char *wide : {"utf-16", "utf-32"}) {
        DataBuffer w;
        w.append(h4.data(), (unsigned)h4.size());
        _vmHtmlHelp::convertHtml(w, wide, nullptr, from, log);
        XString back;
        back.setFromDb(wide, w, nullptr);
        std::string text = back.getUtf8();
        EXPECT_NE(text.find("Caf\xC3\xA9 cr\xC3\xA8me"), std::string::npos) << wide;
        EXPECT_NE(text.find(std::string("charset=") + wide + "\">"), std::string::npos) << wide;
    }

    // No declaration: the default, else UTF-8.
    DataBuffer nodecl;
    // The eight bytes are three for the tag, the single E9 and four for the end tag. E9 before '<'
    // is not valid UTF-8, so the correct result depends on the windows-1252 default being used.
    nodecl.append("<p>\xE9</p>", 8);
    _vmHtmlHelp::convertHtml(nodecl, "utf-8", "windows-1252", from, log);
    EXPECT_STREQ(from.getString(), "windows-1252");
    std::string nd((const char *)nodecl.getData2(), nodecl.getSize());
    EXPECT_NE(nd.find("<p>\xC3\xA9</p>"), std::string::npos);

    StringBuffer iso("caf\xE9");
    _vmHtmlHelp::CheckFixIsoToUtf8(iso, log);
    EXPECT_STREQ(iso.getString(), "caf\xC3\xA9");
    // Text that is already UTF-8 must pass through untouched: a second conversion would turn C3 A9
    // into C3 83 C2 A9.
    StringBuffer already("caf\xC3\xA9");
    _vmHtmlHelp::CheckFixIsoToUtf8(already, log);
    EXPECT_STREQ(already.getString(), "caf\xC3\xA9");
    StringBuffer ascii("cafe");
    _vmHtmlHelp::CheckFixIsoToUtf8(ascii, log);
    EXPECT_STREQ(ascii.getString(), "cafe");
}

TEST(HtmlHelp, NumericReferences)
{
    // DecodeEntities resolves numeric references only, with x or X for hex; named ones such as
    // &amp; stay as written.
    EXPECT_EQ(entities("&#72;&#x69;&#X21; &amp; &eacute;"), "Hi! &amp; &eacute;");
    // The halves combine as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is the 128512 of the
    // next check.
    EXPECT_EQ(entities("&#xD83D;&#xDE00;"), "\xF0\x9F\x98\x80");  // a pair written as two references
    EXPECT_EQ(entities("&#128512;"), "\xF0\x9F\x98\x80");
    // 65596 is 0x1003C; cut to 16 bits it would be 0x3C, and a harmless character would turn into
    // markup.
    EXPECT_EQ(entities("&#65596;"), "\xF0\x90\x80\xBC");          // U+1003C, not '<'
    EXPECT_EQ(entities("&#x10FFFF;"), "\xF4\x8F\xBF\xBF");
    // 0, lone surrogates and values beyond Unicode become U+FFFD.
    EXPECT_EQ(entities("&#0;"), "\xEF\xBF\xBD");
    EXPECT_EQ(entities("&#xD800;x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(entities("&#xDC00;"), "\xEF\xBF\xBD");
    // A high surrogate followed by a reference that is not a low one becomes U+FFFD alone; the
    // second reference is still decoded for itself.
    EXPECT_EQ(entities("&#xD800;&#65;"), "\xEF\xBF\xBD" "A");
    EXPECT_EQ(entities("&#1114112;"), "\xEF\xBF\xBD");
    EXPECT_EQ(entities("&#x110000;"), "\xEF\xBF\xBD");
    // Not references: they stay as they stood.
    EXPECT_EQ(entities("&#12345678;"), "&#12345678;");
    // The number of digits decides here: six hex digits (&#x110000;) are decoded to U+FFFD, while
    // seven are left as text. In decimal, seven digits are decoded and eight are not.
    EXPECT_EQ(entities("&#x1234567;"), "&#x1234567;");
    EXPECT_EQ(entities("a &#65"), "a &#65");
    EXPECT_EQ(entities("&#65 b"), "&#65 b");
    EXPECT_EQ(entities("&#;&#x;&#"), "&#;&#x;&#");
    EXPECT_EQ(entities("&#x4g;"), "&#x4g;");
    // Other code pages: plain runs and references converted.
    EXPECT_EQ(entities("caf\xC3\xA9 &#233;", 1252), "caf\xE9 \xE9");
    EXPECT_EQ(entities(""), "");

    XString x;
    x.setFromUtf8("&lt;b&gt; &#65596; &#xD83D;&#xDE00; &euro;");
    // Unlike DecodeEntities, entityDecode resolves named references as well, so &lt; and &euro;
    // change along with the numeric ones.
    x.entityDecode();
    EXPECT_STREQ(x.getUtf8(), "<b> \xF0\x90\x80\xBC \xF0\x9F\x98\x80 \xE2\x82\xAC");
}

TEST(HtmlHelp, NumericReferencesAgreeWithPythonUnescape)
{
    // Well-formed references to characters that HTML does not remap or drop.
    std::mt19937 rng(29);
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        uint32_t cp;
        // The ranges give 0x20-0x7E, 0xA0-0xD7FE, 0xE000-0xFDCE and 0x10000-0x10FEFF. They leave
        // out the controls 0x7F-0x9F, the surrogates and the noncharacters from U+FDD0, which
        // html.unescape would remap or drop or which are not characters.
        switch (rng() % 4) {
        case 0: cp = 0x20 + rng() % 0x5F; break;
        case 1: cp = 0xA0 + rng() % (0xD7FF - 0xA0); break;
        case 2: cp = 0xE000 + rng() % (0xFDCF - 0xE000); break;
        default: cp = 0x10000 + rng() % 0xFFF00; break;
        }
        // The mask catches the last two code points of each plane, such as 0x1FFFE and 0x1FFFF,
        // which Python drops. Replacing '&' as well keeps ampersands out of the decoded text.
        if ((cp & 0xFFFE) == 0xFFFE || cp == '&')
            cp = 'x';
        // A new stream for each reference keeps std::hex from carrying over into a later decimal
        // one.
        std::ostringstream os;
        if (rng() % 2)
            os << "&#" << cp << ";";
        else
            os << "&#x" << std::hex << (rng() % 2 ? std::uppercase : std::nouppercase) << cp << ";";
        text += os.str();
        if (rng() % 5 == 0)
            text += " plain \xC3\xA9 ";
    }
    int status = 0;
    // Python reads and writes through the byte buffers, so neither the locale nor newline
    // translation can alter the data being compared.
    std::string py = enctest::python("import sys,html\n"
                                     "sys.stdout.buffer.write(html.unescape(sys.stdin.buffer.read().decode()).encode('utf-8','surrogatepass'))\n",
                                     text, &status);
    if (status != 0 || py.empty())
        VM_SKIP(package) << "python3 not usable";
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long strings, as EXPECT_EQ
    // would.
    EXPECT_TRUE(entities(text) == py);
}
