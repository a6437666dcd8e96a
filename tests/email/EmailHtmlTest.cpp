// The HTML helpers of the e-mail model, in tables: comment removal, anchor unspamming,
// the link lists (both schemes found anywhere in the text), hrefs, opening tags, comment
// markers, and the two e-mail operations on small e-mails.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "api/StringCountSet.h"
#include "email/Email2.h"
#include "email/EmailHtml.h"

using namespace velmora;

namespace {

// Copies the strings out into a standard vector, so that a whole list can be compared by value,
// order included, and gtest can print it on a mismatch.
std::vector<std::string> listOf(const ExtPtrArraySb &a)
{
    std::vector<std::string> v;
    for (int i = 0; i < a.getSize(); ++i)
        v.push_back(a.strAt(i));
    return v;
}

typedef std::vector<std::string> Strings;

} // namespace

TEST(EmailHtml, RemoveCommentsAndUnSpam)
{
    struct Row {
        const char *in;
        // Chooses the operation for the row: unSpam when true, removeComments when false.
        bool unspam;
        const char *out;
    };
    // Removal starts at "<!" of any kind, so the DOCTYPE goes too, and an unclosed one takes the
    // rest of the text. Unspamming decodes only inside a closed anchor tag: %65 (hex) becomes "e"
    // in the href but stays in the link text. &#104; is decimal and gives "h". Named entities such
    // as &amp; and incomplete escapes such as "100%" or "%zz" stay as they are.
    const Row rows[] = {
        {"a<!-- c -->b", false, "ab"},
        {"<!DOCTYPE html><p>x</p>", false, "<p>x</p>"},
        {"keep<!-- a > b -->tail", false, "keep b -->tail"}, // a comment ends at its first ">"
        {"text<!-- never closed", false, "text"},
        {"<a href=\"http://%65xample.com\">%65</a>", true, "<a href=\"http://example.com\">%65</a>"},
        {"<A HREF=\"&#104;ttp://x.org\">", true, "<A HREF=\"http://x.org\">"},
        {"<a title=\"&#65;&#66\">", true, "<a title=\"AB>"}, // the character after the digits goes
        {"<a href=\"a&amp;b\">", true, "<a href=\"a&amp;b\">"},
        {"<a href=\"100%\">", true, "<a href=\"100%\">"},
        {"<a href=\"%zz\">", true, "<a href=\"%zz\">"},
        {"<a no close %41", true, "<a no close %41"},
        {"<b>%41</b>", true, "<b>%41</b>"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        _vmHtml h;
        h.setHtml(r.in);
        if (r.unspam)
            h.unSpam();
        else
            h.removeComments();
        EXPECT_STREQ(h.getHtml_CAREFUL(), r.out);
        // Expected true for every row, even where the text comes out the same ("<b>%41</b>"), so
        // changed() cannot be used to tell whether the text differs.
        EXPECT_TRUE(h.changed());
    }
    // The decoder works in place on any text, with no anchor needed: %41, %42 and &#67; give
    // "ABC", and "&x" is no numeric entity, so it stays.
    StringBuffer t("%41%42&#67;&x");
    _vmHtml::hexDecodeString(t);
    EXPECT_STREQ(t.getString(), "ABC&x");
}

TEST(EmailHtml, HyperlinkUrls)
{
    struct Row {
        const char *html;
        Strings links;
    };
    // A link is cut down to scheme and host: user name, path and query go, and upper case becomes
    // lower case. A host without a dot ("nodot") is dropped. The http links come first and the
    // https links after them, whatever their order in the text.
    const Row rows[] = {
        {"<a href=\"http://example.com/path?q=1\">x</a>", {"http://example.com"}},
        {"<a href=\"http://user@mail.example.com/\">", {"http://mail.example.com"}},
        {"visit http://plain.example.org/page, or not", {"http://plain.example.org"}},
        {"http://nodot/ and http://a.b", {"http://a.b"}},
        // Both schemes are found anywhere: an https link before an http link is listed.
        {"<a href=\"https://secure.example.net\">s</a> then <a href=\"http://later.example.com\">h</a>",
         {"http://later.example.com", "https://secure.example.net"}},
        {"HTTPS://UPPER.EXAMPLE.COM/x https://two.example.com",
         {"https://upper.example.com", "https://two.example.com"}},
        {"<a href=\"http://%65vil.example.com\">", {"http://evil.example.com"}},
        {"no links here", {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.html);
        _vmHtml h;
        h.setHtml(r.html);
        // Runs before the links are collected, so that the host written as %65vil is listed as
        // evil.example.com.
        h.unSpam();
        ExtPtrArraySb out;
        out.m_ownsObjects = true;
        h.getHyperlinkUrls2(out);
        EXPECT_EQ(listOf(out), r.links);
    }

    _vmHtml h;
    // The same host under both schemes and with a path counts once, and the port 8080 is not part
    // of the domain, so four links give two entries.
    h.setHtml("http://a.example.com https://a.example.com http://b.example.com:8080/x http://a.example.com/y");
    std::unique_ptr<StringCountSet> set(StringCountSet::createNewObject(0));
    ASSERT_TRUE(set);
    ExtPtrArraySb order;
    order.m_ownsObjects = true;
    h.addHyperlinkedDomains(*set, &order);
    EXPECT_EQ(listOf(order), (Strings{"a.example.com", "b.example.com"}));
}

TEST(EmailHtml, HrefsTagsAndMarkers)
{
    _vmHtml h;
    // The anchors cover an upper-case tag, a mailto link and a quoted ">" in a title; the IMG tag
    // is there to be left out.
    h.setHtml("<A HREF=\"rel/page.html?x=1\">r</A> <a href=\"mailto:joe@example.com\">m</a> "
              "<a class='x' href=\"http://e.com/a+b\" title=\"a>b\">t</a> <IMG SRC=\"i.png\">");
    ExtPtrArraySb hrefs;
    hrefs.m_ownsObjects = true;
    h.getHrefs(hrefs);
    // getHrefs shortens what it finds: "?x=1" is cut off, the mailto address keeps only what
    // follows the "@", and "a+b" ends before the "+". getHrefsNoChopping below returns the same
    // three in full.
    EXPECT_EQ(listOf(hrefs), (Strings{"rel/page.html", "example.com", "http://e.com/a"}));

    ExtPtrArraySb tags;
    tags.m_ownsObjects = true;
    h.getOpenTags("a", false, tags);
    ASSERT_EQ(tags.getSize(), 3);
    // The tag name comes back as it was asked for, "a", while the attributes keep their case. The
    // third tag runs past the ">" inside its quoted title.
    EXPECT_STREQ(tags.strAt(0), "<a HREF=\"rel/page.html?x=1\">");
    EXPECT_STREQ(tags.strAt(2), "<a class='x' href=\"http://e.com/a+b\" title=\"a>b\">");
    ExtPtrArraySb raw;
    raw.m_ownsObjects = true;
    h.getHrefsNoChopping(raw);
    EXPECT_EQ(listOf(raw), (Strings{"rel/page.html?x=1", "mailto:joe@example.com", "http://e.com/a+b"}));

    _vmHtml m;
    m.setHtml("a<!--sig -->old<!--/sig -->b");
    // Replacing keeps both markers, so the section can be found again; deleting takes the markers
    // along with the text between them. With the closing marker missing, nothing is touched.
    m.replaceCommentDelimited("sig", "new");
    EXPECT_STREQ(m.getHtml_CAREFUL(), "a<!--sig -->new<!--/sig -->b");
    m.deleteCommentDelimited("sig");
    EXPECT_STREQ(m.getHtml_CAREFUL(), "ab");
    m.setHtml("a<!--sig -->only one");
    m.deleteCommentDelimited("sig");
    EXPECT_STREQ(m.getHtml_CAREFUL(), "a<!--sig -->only one");
}

TEST(EmailHtml, EmailOperations)
{
    LogNull log;
    Email2 e;
    DataBuffer plain, html;
    plain.appendStr("See https://docs.example.org/guide and http://plain.example.com");
    html.appendStr("<p><!-- hidden http://hidden.example.com --><a href=\"http://%77ww.example.com/x\">w</a></p>");
    StringBuffer tp("text/plain"), th("text/html");
    ASSERT_TRUE(e.setBody(plain, true, tp, nullptr, log));
    ASSERT_TRUE(e.addAlternativeBody(html, true, th, nullptr, log));

    ExtPtrArraySb links;
    links.m_ownsObjects = true;
    _vmHtml::captureHyperlinkUrls(e, links);
    // Both bodies contribute links, and each is looked up on its own, so their order is left open.
    // unSpamify has not run yet, so %77 read as "w" and the skipped link in the comment are the
    // work of captureHyperlinkUrls.
    Strings got = listOf(links);
    EXPECT_NE(std::find(got.begin(), got.end(), "https://docs.example.org"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "http://plain.example.com"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "http://www.example.com"), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), "http://hidden.example.com"), got.end());

    ASSERT_TRUE(_vmHtml::unSpamify(e, log));
    StringBuffer body;
    ASSERT_TRUE(e.getHtmlBodyUtf8(body));
    EXPECT_TRUE(body.containsSubstring("<a href=\"http://www.example.com/x\">")) << body.getString();
    EXPECT_FALSE(body.containsSubstring("hidden"));

    // Without an HTML body there is nothing to rewrite, and unSpamify reports that as false.
    Email2 textOnly;
    ASSERT_TRUE(textOnly.setBody(plain, true, tp, nullptr, log));
    EXPECT_FALSE(_vmHtml::unSpamify(textOnly, log));
}
