// DKIM canonical forms against Debian's python3-dkim (dkim.canonicalization, with its own
// message splitter dkim.rfc822_parse): the RFC 6376 section 3.4.5 example and a small corpus
// agree byte for byte; the two documented differences (an empty body, a last line without
// CRLF) are listed cases of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "email/PyPeer.h"
#include "foundation/StringBuffer.h"
#include "mime/MimeHeader.h"
#include "common/TestSkip.h"

using velmora::MimeParser;
using velmora::StringBuffer;

namespace {

// The canonical forms of one message, filled by ours() from our operations and by python() from
// the script, whose output columns have the same order as these fields.
struct Canon {
    std::string relaxedHeader, simpleBody, relaxedBody;
};

// Splits a message at its first empty line and runs the three operations on the two halves.
// Without an empty line the whole message counts as header and the body is empty.
Canon ours(const std::string &msg)
{
    Canon c;
    size_t split = msg.find("\r\n\r\n");
    // The header keeps the CRLF that ends its last field, and the CRLF of the empty line belongs
    // to neither half. For "x: y\r\n\r\nonly line\r\n" split is 4, so the header is the first 6
    // bytes and the body starts at 8.
    std::string head = split == std::string::npos ? msg : msg.substr(0, split + 2);
    std::string body = split == std::string::npos ? std::string() : msg.substr(split + 4);
    StringBuffer h;
    MimeParser::dkimRelaxedHeaderCanon(head.c_str(), h);
    c.relaxedHeader.assign(h.getString(), h.getSize());
    // The simple form writes no new text: the call reports how many bytes to cut from the end, and
    // the substr below applies it.
    unsigned cut = 0;
    MimeParser::dkimSimpleBodyCanon((const unsigned char *)body.data(), (unsigned)body.size(), cut);
    c.simpleBody = body.substr(0, body.size() - cut);
    StringBuffer rb;
    MimeParser::dkimRelaxedBodyCanon(body.c_str(), (unsigned)body.size(), rb);
    c.relaxedBody.assign(rb.getString(), rb.getSize());
    return c;
}

const char *kPyScript = R"PY(
import sys, base64, re
from dkim.canonicalization import Simple, Relaxed
# The message split as a verifier does: header fields (with their continuation lines) up to
# the first empty line, then the body.
def parse(msg):
    head, _, body = msg.partition(b"\r\n\r\n")
    fields = re.split(b"\r\n(?![ \t])", head + b"\r\n")[:-1]
    return [tuple(f.split(b":", 1)) for f in fields], body
for line in open(sys.argv[1]):
    msg = base64.b64decode(line.strip())
    headers, body = parse(msg)
    rh = b"".join(n + b":" + v for n, v in Relaxed.canonicalize_headers(headers))
    out = [rh, Simple.canonicalize_body(body), Relaxed.canonicalize_body(body)]
    print(" ".join(base64.b64encode(x).decode() for x in out))
)PY";

// Standard base64 with padding and without line breaks. The script reads one message per line, and
// the messages contain CRLF themselves, so they can't be sent as they are.
std::string b64(const std::string &s)
{
    static const char *t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string o;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for a string shorter than two
    // bytes.
    for (; i + 2 < s.size(); i += 3) {
        unsigned v = ((unsigned char)s[i] << 16) | ((unsigned char)s[i + 1] << 8) | (unsigned char)s[i + 2];
        o += t[v >> 18];
        o += t[(v >> 12) & 63];
        o += t[(v >> 6) & 63];
        o += t[v & 63];
    }
    // One byte left: it fills the top 8 of 24 bits and gives two digits. "A" is 0x41, so v is
    // 0x410000, both digits are 16, and the result is "QQ==".
    if (i + 1 == s.size()) {
        unsigned v = (unsigned char)s[i] << 16;
        o += t[v >> 18];
        o += t[(v >> 12) & 63];
        o += "==";
    } else if (i + 2 == s.size()) {
        // Two bytes left: 16 bits need three digits, and one "=" completes the group.
        unsigned v = ((unsigned char)s[i] << 16) | ((unsigned char)s[i + 1] << 8);
        o += t[v >> 18];
        o += t[(v >> 12) & 63];
        o += t[(v >> 6) & 63];
        o += '=';
    }
    return o;
}

// Decodes by collecting 6 bits per digit and writing a byte whenever 8 are there. Characters
// outside the alphabet are skipped, "=" included, so padding needs no case of its own.
std::string unb64(const std::string &s)
{
    std::string o;
    unsigned v = 0;
    int bits = 0;
    for (char ch : s) {
        int d;
        if (ch >= 'A' && ch <= 'Z')
            d = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            d = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            d = ch - '0' + 52;
        else if (ch == '+')
            d = 62;
        else if (ch == '/')
            d = 63;
        else
            continue;
        v = (v << 6) | (unsigned)d;
        bits += 6;
        // For "QQ==" the second digit brings bits to 12 and v to 1040. bits drops to 4 and 1040 >>
        // 4 is 65, "A". The 4 bits left over are padding and are never written. Older bits shifted
        // out of v do no harm, as v is unsigned and the mask keeps 8.
        if (bits >= 8) {
            bits -= 8;
            o += (char)((v >> bits) & 0xFF);
        }
    }
    return o;
}

// Sends all messages through one run of the script and appends one Canon per output line. out must
// be empty on entry, because success means that its size equals that of msgs. Callers rely on this
// when they index the result after ASSERT_TRUE.
bool python(const std::vector<std::string> &msgs, std::vector<Canon> &out)
{
    std::string in;
    for (const std::string &m : msgs)
        in += b64(m) + "\n";
    std::string text;
    if (!vmtest::runPython(kPyScript, in, text))
        return false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? text.size() : eol + 1;
        // An empty form encodes to nothing, so two blanks can stand side by side or one can end
        // the line. Searching for the blanks keeps such empty columns: with b equal to a + 1 the
        // middle length is 0, and a blank at the end gives an empty last column.
        size_t a = line.find(' '), b = line.find(' ', a + 1);
        Canon c;
        c.relaxedHeader = unb64(line.substr(0, a));
        c.simpleBody = unb64(line.substr(a + 1, b - a - 1));
        c.relaxedBody = unb64(line.substr(b + 1));
        out.push_back(c);
    }
    return out.size() == msgs.size();
}

// Imports the module in a real run, since an interpreter without the dkim package is not enough
// for the comparisons.
bool haveDkim()
{
    std::string out;
    return vmtest::havePython() && vmtest::runPython("import dkim\nprint('ok')\n", "", out) && out == "ok\n";
}

} // namespace

// Relaxed lowers the case of the names, joins the folded B field and reduces blanks; simple leaves
// the lines alone and drops just the empty ones at the end.
TEST(DkimCanon, Rfc6376Example)
{
    std::string msg = "A: X\r\nB : Y\t\r\n\tZ  \r\n\r\n C \r\nD \t E\r\n\r\n\r\n";
    Canon c = ours(msg);
    EXPECT_EQ(c.relaxedHeader, "a:X\r\nb:Y Z\r\n");
    EXPECT_EQ(c.relaxedBody, " C\r\nD E\r\n");
    EXPECT_EQ(c.simpleBody, " C \r\nD \t E\r\n");
}

TEST(DkimCanon, EdgeCasesOfTheOperations)
{
    unsigned cut = 0;
    std::string b = "text\r\n\r\n\r\n\r\n";
    MimeParser::dkimSimpleBodyCanon((const unsigned char *)b.data(), (unsigned)b.size(), cut);
    // Of the four CRLFs the first ends "text" and stays; the other three make 6 bytes.
    EXPECT_EQ(cut, 6u);
    // The input ends in a lone CR, not in CRLF, so nothing may be cut. cut still held 6, which
    // shows that the call writes it even when the answer is 0.
    MimeParser::dkimSimpleBodyCanon((const unsigned char *)"\r\n\r", 3, cut);
    EXPECT_EQ(cut, 0u);

    StringBuffer f("Subject :  two   words\r\n");
    // This variant takes a single field and rewrites it in place.
    MimeParser::dkimRelaxedHeaderCanon2(f);
    EXPECT_STREQ(f.getString(), "subject:two words\r\n");
    StringBuffer g("X-Long: first\r\n second\r\n");
    MimeParser::dkimRelaxedHeaderCanon2(g);
    EXPECT_STREQ(g.getString(), "x-long:first second\r\n");

    StringBuffer r;
    // A length of 0 stands for the whole string up to its NUL, as the full result shows. ours()
    // passes 0 for an empty body too, where both readings give an empty result.
    MimeParser::dkimRelaxedBodyCanon("a  \t b \t \r\n", 0, r);
    EXPECT_STREQ(r.getString(), "a b\r\n");
    StringBuffer noEnd;
    // Relaxing applies to lines that end in CRLF; text without one comes back unchanged, with its
    // runs of blanks.
    MimeParser::dkimRelaxedBodyCanon("no  line \t end", 0, noEnd);
    EXPECT_STREQ(noEnd.getString(), "no  line \t end");
    StringBuffer none;
    EXPECT_FALSE(MimeParser::dkimRelaxedBodyCanon(nullptr, 0, none));

    StringBuffer t(" v=1;\r\n\ta=rsa-sha256; b=ab cd ");
    // Takes out all white space, inside values as well: "ab cd" becomes "abcd" and the fold
    // disappears.
    MimeParser::dkimNoFws(t);
    EXPECT_STREQ(t.getString(), "v=1;a=rsa-sha256;b=abcd");
}

// The messages vary folding with blanks and tabs, lines of nothing but white space, several empty
// lines in a row, and names in mixed case. All end in CRLF and have a body; messages without these
// belong in the next test.
TEST(DkimCanon, CorpusEqualsPythonDkim)
{
    if (!haveDkim())
        VM_SKIP(package) << "python3-dkim is not installed";
    const std::vector<std::string> corpus = {
        "A: X\r\nB : Y\t\r\n\tZ  \r\n\r\n C \r\nD \t E\r\n\r\n\r\n",
        "From: Joe SixPack <joe@football.example.com>\r\nTo: Suzie Q <suzie@shopping.example.net>\r\n"
        "Subject: Is dinner ready?\r\nDate: Fri, 11 Jul 2003 21:00:37 -0700 (PDT)\r\n"
        "Message-ID: <20030712040037.46341.5F8J@football.example.com>\r\n\r\nHi.\r\n\r\n"
        "We lost the game. Are you hungry yet?\r\n\r\nJoe.\r\n",
        "Subject:   lots   of\t\tspace   \r\nX-Folded: one\r\n  two\r\n\tthree  \r\n\r\nline\r\n",
        "Content-Type: text/plain;\r\n charset=us-ascii\r\nMIME-Version: 1.0\r\n\r\n"
        "  leading\r\n\t\ttabs\t\r\n   \r\nmiddle  \t  gap\r\n\r\n\r\n\r\n",
        "x: y\r\n\r\nonly line\r\n",
        "Key: value\r\n\r\n\r\n\r\nafter blank lines\r\n \t \r\n\t\r\n",
        "UPPER-Case-NAME: MiXeD Value\r\n\r\n\tx\t\r\n",
    };
    std::vector<Canon> py;
    // Also guarantees one result per message, so py[i] below is within range.
    ASSERT_TRUE(python(corpus, py));
    for (size_t i = 0; i < corpus.size(); ++i) {
        Canon c = ours(corpus[i]);
        EXPECT_EQ(c.relaxedHeader, py[i].relaxedHeader) << "case " << i;
        EXPECT_EQ(c.simpleBody, py[i].simpleBody) << "case " << i;
        EXPECT_EQ(c.relaxedBody, py[i].relaxedBody) << "case " << i;
    }
}

// The documented differences: RFC 6376 (and python3-dkim) make an empty simple body CRLF
// and add a missing final CRLF; these operations leave both to the caller.
TEST(DkimCanon, DocumentedDifferencesFromPythonDkim)
{
    if (!haveDkim())
        VM_SKIP(package) << "python3-dkim is not installed";
    const std::vector<std::string> cases = {
        "Subject: empty body\r\n\r\n",
        "Subject: no final line end\r\n\r\nlast  line\t",
    };
    std::vector<Canon> py;
    ASSERT_TRUE(python(cases, py));

    // Each difference is checked on both sides, our value and Python's, so a change in either one
    // shows up here.
    Canon empty = ours(cases[0]);
    EXPECT_EQ(empty.relaxedHeader, py[0].relaxedHeader);
    EXPECT_EQ(empty.simpleBody, "");
    EXPECT_EQ(py[0].simpleBody, "\r\n");
    EXPECT_EQ(empty.relaxedBody, py[0].relaxedBody); // both empty

    Canon open = ours(cases[1]);
    EXPECT_EQ(open.relaxedHeader, py[1].relaxedHeader);
    EXPECT_EQ(open.simpleBody, "last  line\t");
    EXPECT_EQ(py[1].simpleBody, "last  line\t\r\n");
    EXPECT_EQ(open.relaxedBody, "last  line\t");
    // Python reduces the tab at the end to one blank, which then stays in front of the CRLF it
    // adds.
    EXPECT_EQ(py[1].relaxedBody, "last line \r\n");
}
