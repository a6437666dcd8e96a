// The charset of a part's Content-Type is taken from the MIME entity's own load of the same
// value instead of parsing the value again (the internal switch keeps that road). The entity
// can be edited after its load (the charset cleared for an attachment, the boundary mended,
// the field rebuilt for windows-1252 text or an "<x-html>" body), so each message is loaded
// both ways and everything compared: every part's fields, content record and attachment code
// page, the shared charset, the attachment list, the MIME text written back and the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmailLoadRoads.h"

using namespace velmora;
using namespace vmtest;

namespace {

void expectSame(const std::string &text, const std::string &what)
{
    for (bool throughText : {false, true}) {
        Email2::setHeaderFromWrittenText(throughText);
        std::string memo = loadAndDescribe(text, true);
        Email2::setContentTypeCharsetMemo(false);
        std::string parsed = loadAndDescribe(text, true);
        Email2::setContentTypeCharsetMemo(true);
        Email2::setHeaderFromWrittenText(false);
        EXPECT_EQ(parsed, memo) << what << (throughText ? " (header through its text)" : "");
    }
}

} // namespace

TEST(EmailCharsetMemo, CorpusBothWays)
{
    const std::vector<std::string> files = emailCorpusFiles();
    ASSERT_GT(files.size(), 20u);
    for (const std::string &path : files)
        expectSame(testcommon::readFile(path), path);
}

// Entities whose charset or Content-Type changes after the load, and values the memo must not
// answer for.
TEST(EmailCharsetMemo, EditedEntitiesBothWays)
{
    const char *const cases[] = {
        // An attachment's charset is cleared by the reader; the e-mail still gathers it.
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
        "t\r\n--b\r\nContent-Type: text/plain; charset=iso-8859-2; name=a.txt\r\nContent-Disposition: attachment;"
        " filename=a.txt\r\n\r\nxx\r\n--b\r\nContent-Type: image/png; charset=koi8-r\r\n\r\nyy\r\n--b--\r\n",
        // An 8-bit boundary is mended in the record only.
        "Content-Type: multipart/mixed; boundary=\"b\xe9z\"\r\n\r\n--b\xe9z\r\nContent-Type: text/plain; "
        "charset=us-ascii\r\n\r\nt\r\n--b\xe9z--\r\n",
        // Latin-1 text holding windows-1252 bytes: the field is rebuilt with the new charset.
        "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "quote =93hi=94\r\n",
        "Content-Type: multipart/mixed; boundary=q\r\n\r\n--q\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n=85 and =96\r\n--q--\r\n",
        // A text body that is HTML: the type is changed and the field rebuilt.
        "Content-Type: text/plain; charset=us-ascii\r\n\r\n<x-html>bold</x-html>\r\n",
        // HTML without a charset takes the META tag's.
        "Content-Type: text/html\r\n\r\n<html><head><meta charset=\"windows-1251\"></head><body>x</body></html>\r\n",
        // Quotes the e-mail's copy drops, an unknown charset (logged), byte-order-mark prefixes,
        // an RFC 2231 charset, two Content-Type fields, none at all, an empty one.
        "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\nb\r\n",
        "Content-Type: text/plain; charset=x-no-such-charset\r\n\r\nb\r\n",
        "Content-Type: text/plain; charset=bom-utf-8\r\n\r\nb\r\n",
        "Content-Type: text/plain; charset=no-bom-utf-16\r\n\r\nb\r\n",
        "Content-Type: text/plain; charset*=utf-8''iso-8859-1; name*=utf-8''caf%C3%A9.txt\r\n\r\nb\r\n",
        "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Type: text/html; charset=utf-8\r\n\r\nb\r\n",
        "Subject: none\r\n\r\nb\r\n",
        "Content-Type: \r\n\r\nb\r\n",
        "Content-Type: multipart/alternative; boundary=a\r\n\r\n--a\r\nContent-Type: text/plain; charset=default\r\n\r\n"
        "t\r\n--a\r\nContent-Type: text/html; charset=ansi\r\n\r\n<p>h</p>\r\n--a--\r\n",
    };
    for (const char *c : cases)
        expectSame(c, c);
}
