// The analysis members of the e-mail object on a table of small e-mails: the detected
// language, both global keys (folded and not) against Python's hashlib.md5 over the same
// fields, the linked domains, and UnSpamify.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <string>

#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "email/PyPeer.h"
#include "email/VmEmail.h"
#include "common/TestSkip.h"

namespace {

// n counts copies, not bytes: 30 copies of the two-byte "\xD0\x96" are 30 Cyrillic letters in 60
// bytes.
std::string repeat(const char *utf8, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += utf8;
    return s;
}

// Brings hex keys to the lower case that Python's hex() writes. The cast to unsigned char keeps
// bytes above 0x7F from reaching tolower as negative values, which is undefined.
std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

} // namespace

TEST(VmEmailAnalysis, Language)
{
    const std::string cyr = "\xD0\x96", greek = "\xCE\xA9", western = "\xC3\xA9";
    struct Row {
        const char *charset;
        std::string subject, body;
        const char *want;
    };
    // The charset alone can decide: windows-1254 with plain ASCII is turkish, and us-ascii stays
    // latin1 despite 30 Cyrillic letters. windows-1251 with only ASCII text is latin1. In utf-8
    // the letters decide, but not by simple majority: 30 Cyrillic letters win over 40 Greek ones,
    // while 20 lose to 22.
    const Row rows[] = {
        {"us-ascii", repeat("\xD0\x96", 30), "", "latin1"},
        {"windows-1254", "plain", "plain", "turkish"},
        {"windows-1257", "plain", "plain", "baltic"},
        {"windows-1251", "plain ascii", repeat("\xD0\x96", 10) + repeat("\xC3\xA9", 15), "russian"},
        {"windows-1251", "plain ascii", "plain ascii body", "latin1"},
        {"utf-8", repeat("\xD0\x96", 30) + repeat("\xCE\xA9", 40), "", "russian"},
        {"utf-8", repeat("\xD0\x96", 20) + repeat("\xCE\xA9", 22), "", "greek"},
        {"utf-8", "plain ascii", "plain ascii", "latin1"},
        {"utf-8", "x", repeat("\xE3\x81\x82", 5), "japanese"},             // hiragana in the body
        {"utf-8", repeat("\xE0\xA4\x85", 3), "", "devanagari"},          // Devanagari letter A
        {"windows-1250", "plain", "\xC5\x99\xC3\xA1" "dek", "central"},   // r with caron
        {"utf-8", repeat("\xEA\xB0\x80", 4) + "abc", "", "korean"},
    };
    (void)cyr;
    (void)greek;
    (void)western;
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.charset) + " / " + r.want);
        VmEmail e;
        e.put_Utf8(true);
        e.put_Subject(r.subject.c_str());
        // Rows with an empty body set none, so the subject alone has to give the language.
        if (!r.body.empty())
            e.put_Body(r.body.c_str());
        e.put_Charset(r.charset);
        VmString lang;
        e.get_Language(lang);
        EXPECT_STREQ(lang.getString(), r.want);
    }
}

TEST(VmEmailAnalysis, GlobalKeysMatchPython)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "python3 is not installed";
    struct Row {
        const char *mime;
    };
    // The first row has runs of spaces, a tab, mixed-case addresses and bob in both To and Cc. The
    // second has pipes and lacks Message-ID, Date and recipients; the third has nothing but an ID,
    // so the other fields count as empty.
    const Row rows[] = {
        {"Message-ID: <abc@example.com>\r\nSubject: Hello   there\tfriend\r\nFrom: Alice <Alice@Example.COM>\r\n"
         "Date: Tue, 03 Mar 2020 10:00:00 +0000\r\nTo: Bob <bob@example.com>, carol@example.com\r\n"
         "Cc: Dave <DAVE@example.com>, bob@EXAMPLE.com\r\nContent-Type: text/plain\r\n\r\nbody\r\n"},
        {"Subject: pipes|in|subject\r\nFrom: x@example.com\r\n\r\nno id, no date\r\n"},
        {"Message-ID: <only@id>\r\n\r\n"},
    };
    const char *script = R"PY(
import sys, hashlib, base64, re, email, email.utils
from email import policy
raw = open(sys.argv[1], "rb").read().decode()
for text in raw.split("\x00"):
    if not text:
        continue
    msg = email.message_from_string(text)
    g = lambda n: msg.get(n, "") or ""
    d1 = "".join(g(n) for n in ("Message-ID", "Subject", "From", "Date", "To")).replace("|", "")
    subj = re.sub(" +", " ", re.sub("[\t\r\n]", " ", g("Subject").strip()))
    frm = email.utils.parseaddr(g("From"))[1].lower()
    addrs = []
    for _, a in email.utils.getaddresses(msg.get_all("To", []) + msg.get_all("Cc", [])):
        if a and a.lower() not in addrs:
            addrs.append(a.lower())
    d2 = g("Message-ID") + "\r\n" + subj + "\r\n" + frm + "\r\n" + g("Date").strip() + "\r\n" + ",".join(sorted(addrs))
    out = []
    for d in (d1, d2):
        h = hashlib.md5(d.encode()).digest()
        f = bytes(h[i] ^ h[i + 8] for i in range(8))
        out += [h.hex(), f.hex(), base64.b64encode(h).decode()]
    print(" ".join(out))
)PY";
    std::string input;
    // A NUL ends each message, since the messages themselves contain line ends. It is built with
    // an explicit count because appending the literal "\0" would add nothing.
    for (const Row &r : rows)
        input += std::string(r.mime) + std::string(1, '\0');
    std::string py;
    ASSERT_TRUE(vmtest::runPython(script, input, py));
    size_t pos = 0;
    for (const Row &r : rows) {
        size_t eol = py.find('\n', pos);
        std::string line = py.substr(pos, eol - pos);
        pos = eol + 1;
        std::vector<std::string> want;
        size_t a = 0;
        // At the last word b becomes line.size(), so a ends one past it and the loop stops.
        while (a <= line.size()) {
            size_t b = line.find(' ', a);
            if (b == std::string::npos)
                b = line.size();
            want.push_back(line.substr(a, b - a));
            a = b + 1;
        }
        // Three words per key: hex, folded hex and base64. Words 0 to 2 belong to the first key, 3
        // to 5 to the second; the assertion guards the indexing below.
        ASSERT_EQ(want.size(), 6u) << line;
        VmEmail e;
        ASSERT_TRUE(e.SetFromMimeText(r.mime));
        SCOPED_TRACE(r.mime);
        EXPECT_EQ(lower(e.computeGlobalKey("hex", false)), want[0]);
        EXPECT_EQ(lower(e.computeGlobalKey("hex", true)), want[1]);
        // Base64 is compared as it is, because its letter case carries data.
        EXPECT_EQ(std::string(e.computeGlobalKey("base64", false)), want[2]);
        EXPECT_EQ(lower(e.computeGlobalKey2("hex", false)), want[3]);
        EXPECT_EQ(lower(e.computeGlobalKey2("hex", true)), want[4]);
        EXPECT_EQ(std::string(e.computeGlobalKey2("base64", false)), want[5]);
        EXPECT_EQ(strlen(e.computeGlobalKey("hex", true)), 16u);
    }

    // The same message with the recipients in another order and case, and other runs of
    // spaces in the subject, gets the same second key.
    VmEmail x, y;
    ASSERT_TRUE(x.SetFromMimeText("Message-ID: <k@x>\r\nSubject: a  b\r\nFrom: f@x.org\r\nTo: b@x.org, A@x.org\r\n\r\n"));
    ASSERT_TRUE(y.SetFromMimeText("Message-ID: <k@x>\r\nSubject: a b\r\nFrom: F@X.org\r\nTo: a@x.org\r\nCc: B@x.org\r\n\r\n"));
    EXPECT_STREQ(x.computeGlobalKey2("base64", true), y.computeGlobalKey2("base64", true));
}

TEST(VmEmailAnalysis, LinkedDomainsAndUnSpamify)
{
    VmEmail e;
    e.AddPlainTextAlternativeBody("Plain links: https://docs.example.org/a and http://plain.example.com/x?y, again "
               "http://plain.example.com");
    e.AddHtmlAlternativeBody("<p><a href=\"https://secure.example.net/x\">s</a><!-- http://hidden.example.com --> then "
                  "<a href=\"http://%77ww.example.com/\">w</a> <a href=\"http://nodot/\">n</a></p>");
    std::unique_ptr<VmStringArray> d(e.GetLinkedDomains());
    ASSERT_TRUE(d);
    std::vector<std::string> got;
    for (int i = 0; i < d->get_Count(); ++i) {
        VmString s;
        d->GetString(i, s);
        got.push_back(s.getString());
    }
    // Membership is tested rather than position, so the order of the domains is left open.
    auto has = [&](const char *s) { return std::find(got.begin(), got.end(), s) != got.end(); };
    EXPECT_TRUE(has("https://docs.example.org"));
    EXPECT_TRUE(has("http://plain.example.com"));
    EXPECT_TRUE(has("https://secure.example.net"));
    EXPECT_TRUE(has("http://www.example.com"));
    EXPECT_FALSE(has("http://hidden.example.com"));
    EXPECT_FALSE(has("http://nodot"));
    // Two plain-text links lead to this host, one with a path and one without, yet it is listed
    // once.
    EXPECT_EQ(std::count(got.begin(), got.end(), "http://plain.example.com"), 1);

    // Afterwards the escaped host is readable in the HTML body. The word "hidden" occurs only
    // inside the comment, so its absence shows that the comment was removed.
    e.UnSpamify();
    VmString html;
    ASSERT_TRUE(e.GetHtmlBody(html));
    EXPECT_NE(std::string(html.getString()).find("http://www.example.com/"), std::string::npos) << html.getString();
    EXPECT_EQ(std::string(html.getString()).find("hidden"), std::string::npos);

    // An e-mail without bodies gives an empty array, not null.
    VmEmail none;
    std::unique_ptr<VmStringArray> empty(none.GetLinkedDomains());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->get_Count(), 0);
}
