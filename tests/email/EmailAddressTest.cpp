// Address-list parsing and writing, compared with Python's email.utils and email.header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/EmailAddress.h"
#include "email/PyPeer.h"
#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"
#include "xml/ClsXml.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace vmtest;

namespace {

// One entry for each address, the name first and then the address, for both our results and
// Python's.
typedef std::vector<std::pair<std::string, std::string>> Pairs;

// A list that deletes its addresses when it goes out of scope, so a test can return or fail an
// ASSERT at any point without leaking them.
struct OwnedList {
    ExtPtrArray list;
    OwnedList() { list.m_ownsObjects = true; }
    void add(const char *name, const char *addr)
    {
        _vmEmailAddress *a = _vmEmailAddress::createNewObject();
        a->m_name.setFromUtf8(name);
        a->m_addr.setFromUtf8(addr);
        list.appendObject(a);
    }
};

// Our parse, with encoded words of the names decoded (the parser keeps them as they came).
Pairs parseList(const std::string &text, bool *ok = nullptr)
{
    OwnedList l;
    LogNull log;
    bool r = _vmEmailAddress::parseAndLoadList(text.c_str(), l.list, 0, log);
    if (ok)
        *ok = r;
    Pairs out;
    for (int i = 0; i < l.list.getSize(); ++i) {
        _vmEmailAddress *a = (_vmEmailAddress *)l.list.elementAt(i);
        // Decoding works on a copy of the name, so the parsed list is left as it was. Python's
        // names are decoded too, which makes the two results comparable.
        StringBuffer name(a->m_name.getUtf8());
        ContentCoding::QB_DecodeToUtf8(name, log);
        out.push_back({name.getString(), a->m_addr.getUtf8()});
    }
    return out;
}

std::string show(const Pairs &p)
{
    std::string s;
    for (auto &e : p)
        s += "[" + e.first + "|" + e.second + "]";
    return s;
}

// Python's reading of each input (inputs separated by \x1d; output fields by \x1e, pairs by
// \x1f, one line per input); names with encoded words are decoded by email.header.
const char *kGetAddresses = R"PY(
import sys
from email.utils import getaddresses
from email.header import decode_header, make_header
def dec(s):
    try:
        return str(make_header(decode_header(s)))
    except Exception:
        return s
for item in open(sys.argv[1], encoding='utf-8', newline='').read().split('\x1d'):
    pairs = getaddresses([item])
    print('\x1f'.join(dec(n) + '\x1e' + a for n, a in pairs))
)PY";

// Sends all inputs through one Python run and appends one result for each, in the same order.
// False means that Python could not be run or gave fewer lines than there were inputs; out may
// then be partly filled.
bool pythonPairs(const std::vector<std::string> &inputs, std::vector<Pairs> &out)
{
    std::string in;
    for (size_t i = 0; i < inputs.size(); ++i)
        in += (i ? "\x1d" : "") + inputs[i];
    std::string py;
    if (!runPython(kGetAddresses, in, py))
        return false;
    size_t pos = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Output lines are matched to inputs by position alone, so a missing line makes the whole
        // call fail instead of shifting the results.
        size_t e = py.find('\n', pos);
        if (e == std::string::npos)
            return false;
        std::string line = py.substr(pos, e - pos);
        pos = e + 1;
        Pairs pp;
        size_t a = 0;
        // An empty line is an input in which Python found no pair; it still adds an empty entry,
        // which keeps the positions aligned. Otherwise the loop cuts at \x1f and leaves at the
        // last item, for which no further separator is found.
        while (!line.empty()) {
            size_t b = line.find('\x1f', a);
            std::string item = line.substr(a, b == std::string::npos ? std::string::npos : b - a);
            // The script writes \x1e in every pair, even when name or address is empty, so the
            // position is valid here.
            size_t c = item.find('\x1e');
            pp.push_back({item.substr(0, c), item.substr(c + 1)});
            if (b == std::string::npos)
                break;
            a = b + 1;
        }
        out.push_back(pp);
    }
    return true;
}

struct ListCase {
    const char *input;
    const char *ours;        // expected, in show() form
    const char *pyDiffers;   // null: Python reads the same; else the rule that makes us differ
};

const ListCase kListCases[] = {
    {"John Smith <john@example.com>", "[John Smith|john@example.com]", nullptr},
    {"\"John Smith\" <john@example.com>", "[John Smith|john@example.com]", nullptr},
    {"john@example.com", "[|john@example.com]", nullptr},
    {"a@example.com, b@example.org", "[|a@example.com][|b@example.org]", nullptr},
    {"\"Smith, John\" <john@example.com>", "[Smith, John|john@example.com]", nullptr},
    {"\"Say \\\"hi\\\" \\\\o/\" <hi@example.com>", "[Say \"hi\" \\o/|hi@example.com]", nullptr},
    {"=?utf-8?Q?J=C3=B6rg?= <joerg@example.de>", "[J\xC3\xB6rg|joerg@example.de]", nullptr},
    {"=?utf-8?B?SsO2cmcgU2NobWlkdA==?= <joerg@example.de>", "[J\xC3\xB6rg Schmidt|joerg@example.de]", nullptr},
    {"=?iso-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>", "[Andr\xC3\xA9 Pirard|PIRARD@vm1.ulg.ac.be]", nullptr},
    {"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "[Keith Moore|moore@cs.utk.edu]", nullptr},
    {"=?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>", "[Keld J\xC3\xB8rn Simonsen|keld@dkuug.dk]", nullptr},
    {"=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?= <ab@example.com>", "[ab|ab@example.com]", nullptr},
    {"=?ISO-8859-1?Q?a?= b <ab@example.com>", "[a b|ab@example.com]", nullptr},
    {"postmaster", "[|postmaster]", nullptr},
    {"John <john@example.com", "[John|john@example.com]", nullptr},
    {"<only@example.com>", "[|only@example.com]", nullptr},
    {"\"/PN=John.Smith/O=Acme/\"@x400.example.com", "[|\"/PN=John.Smith/O=Acme/\"@x400.example.com]", nullptr},
    {"Ann Lee <ann@example.com>,\r\n Bob <bob@example.com>", "[Ann Lee|ann@example.com][Bob|bob@example.com]",
     nullptr},
    {"john@example.com (John Smith)", "[|john@example.com][|(John Smith)]",
     "comments have no meaning: a comment after an address is a name-only entry, taken as an address"},
    {"Team: a@example.com, b@example.com;", "[Team:|a@example.com][|b@example.com;]",
     "groups have no meaning: the group name names the first member, the ';' stays on the last"},
    {"a@example.com,, ,b@example.com,", "[|a@example.com][|b@example.com]",
     "stray commas are dropped (Python gives up on the whole list)"},
    {"John \"Q\" Public <jqp@example.com>", "[John Q Public|jqp@example.com]", nullptr},
    {"=?utf-8?B?Sm9obiBTbWl0aCA8am9obkBleGFtcGxlLmNvbT4=?=", "[John Smith|john@example.com]",
     "a name-only entry holding encoded words is decoded and parsed again"},
    {"Smith, John <john@example.com>", "[|Smith][John|john@example.com]", nullptr},
    {"=?utf-8?Q?broken <b@example.com>", "[utf-8?Q?broken|b@example.com]",
     "a broken encoded word loses its \"=?\" and is read on as a word"},
    {"MAILER DAEMON <>", "[MAILER DAEMON|]", nullptr},
    {"\"Mail Delivery System\" <>, bob@example.com", "[Mail Delivery System|][|bob@example.com]", nullptr},
};

} // namespace

TEST(EmailAddressList, FormsComparedWithPython)
{
    std::vector<std::string> inputs;
    for (const ListCase &c : kListCases)
        inputs.push_back(c.input);
    std::vector<Pairs> py;
    // False both when Python is absent and when its output could not be read. Our own expectations
    // are checked in either case.
    bool havePy = havePython() && pythonPairs(inputs, py);
    for (size_t i = 0; i < inputs.size(); ++i) {
        const ListCase &c = kListCases[i];
        bool ok = false;
        std::string ours = show(parseList(c.input, &ok));
        EXPECT_TRUE(ok) << c.input;
        EXPECT_EQ(ours, c.ours) << c.input;
        if (!havePy)
            continue;
        // The difference is checked as well: if Python came to agree with us, the row would fail
        // and show that its reason no longer holds.
        if (c.pyDiffers)
            EXPECT_NE(show(py[i]), ours) << c.input << " (documented difference: " << c.pyDiffers << ")";
        else
            EXPECT_EQ(show(py[i]), ours) << c.input;
    }
    // Skipping comes last, after our own results have been compared, so the report shows that only
    // half of the test was done.
    if (!havePy)
        VM_SKIP(package) << "python3 not available: only our own expectations checked";
}

TEST(EmailAddressList, NullAndDepth)
{
    OwnedList l;
    LogNull log;
    EXPECT_FALSE(_vmEmailAddress::parseAndLoadList(nullptr, l.list, 0, log));
    // The third argument is the nesting depth. At 33 even a plain address is refused, which stops
    // input that keeps unfolding into further encoded text.
    EXPECT_FALSE(_vmEmailAddress::parseAndLoadList("a@b.c", l.list, 33, log));
    // Unlike null, an empty text is a success that adds no entries.
    EXPECT_TRUE(_vmEmailAddress::parseAndLoadList("", l.list, 0, log));
    EXPECT_EQ(l.list.getSize(), 0);

    // Repeated encoding: each level is decoded and parsed again, one nesting step each.
    ContentCoding cc;
    // Wraps the whole text in a base64 encoded word as often as asked; each round encodes the
    // result of the one before. The parser has to undo the rounds one by one.
    auto nest = [&](int levels) {
        std::string s = "Inner Name <inner@example.com>";
        for (int i = 0; i < levels; ++i) {
            StringBuffer w;
            cc.bEncodeData2(s.data(), (unsigned)s.size(), "utf-8", w);
            s = w.getString();
        }
        return s;
    };
    bool ok = false;
    EXPECT_EQ(show(parseList(nest(5), &ok)), "[Inner Name|inner@example.com]");
    EXPECT_TRUE(ok);
    // 36 rounds go past the depth limit tested above. Only the result flag matters here; ok was
    // true from the previous call, so it must have been set to false by this one.
    parseList(nest(36), &ok);
    EXPECT_FALSE(ok);
}

TEST(EmailAddressTokens, Kinds)
{
    struct {
        const char *text;
        // As the rows show: 1 is a word, 2 a quoted string, 3 a complete encoded word, 4 and 5 the
        // angle brackets, 6 a comma, 7 the end of the text and 8 a "=?" that does not start a
        // proper encoded word. Places after the 7 are not compared.
        int kinds[8];
        const char *firstText;
    } cases[] = {
        {"  word, <x> \"q\\\"s\"", {1, 6, 4, 1, 5, 2, 7}, "word"},
        {"=?utf-8?Q?=41=42?= rest", {3, 1, 7}, "=?utf-8?Q?=41=42?="},
        {"=?utf-8?X?abc?= z", {8, 1, 1, 7}, ""},  // stops at the letter X: "X?abc?=" is a word
        {"=?utf-8?Qabc", {8, 1, 7}, ""},
        {"=?nocharset <a@b>", {8, 1, 4, 1, 5, 7}, ""},
        {"=?utf-8?B?abc", {8, 1, 7}, ""},
        {"a=b", {1, 7}, "a=b"},
    };
    LogNull log;
    for (auto &c : cases) {
        const char *cur = c.text;
        StringBuffer tok;
        for (int i = 0; i < 8; ++i) {
            // Each call moves cur past the token it returns, so the calls have to run in order on
            // the same pointer.
            int k = _vmEmailAddress::parseNextToken(&cur, tok, log);
            if (i == 0) {
                // For kind 8 the expected text is empty; what follows the "=?" comes back as
                // ordinary words in later calls.
                EXPECT_STREQ(tok.getString(), c.firstText) << c.text;
            }
            EXPECT_EQ(k, c.kinds[i]) << c.text << " token " << i;
            if (k == 7)
                break;
        }
    }
}

TEST(EmailAddressSingle, Forms)
{
    struct {
        const char *text;
        const char *name;
        const char *addr;
    } cases[] = {
        {"John Smith <john@example.com>", "John Smith", "john@example.com"},
        {"Smith, John <john@example.com>", "Smith, John", "john@example.com"},
        {"\"Smith, John\" <john@example.com>", "Smith, John", "john@example.com"},
        {"\"john.smith\"@example.com", "", "\"john.smith\"@example.com"},
        {"\"Ann <ann@old.example>\" <ann@example.com>", "Ann <ann@old.example>", "ann@example.com"},
        {"ann@old.example <ann@example.com>", "ann@old.example", "ann@example.com"},
        {"=?utf-8?B?Sm9obiBTbWl0aCA8am9obkBleGFtcGxlLmNvbT4=?=", "John Smith", "john@example.com"},
        {"first@example.com, second@example.com", "", "first@example.com"},
        {"MAILER DAEMON <>", "MAILER DAEMON", ""},
        {"Mail Delivery Subsystem < >", "Mail Delivery Subsystem", ""},
    };
    LogNull log;
    for (auto &c : cases) {
        _vmEmailAddress a;
        ASSERT_TRUE(a.loadSingleEmailAddr(c.text, 0, log)) << c.text;
        EXPECT_STREQ(a.m_name.getUtf8(), c.name) << c.text;
        EXPECT_STREQ(a.m_addr.getUtf8(), c.addr) << c.text;
    }
    _vmEmailAddress a;
    // Commas and blanks alone hold no address, which is a failure here, whereas the list parser
    // accepts an empty text.
    EXPECT_FALSE(a.loadSingleEmailAddr("  , ,", 0, log));
    EXPECT_FALSE(a.loadSingleEmailAddr(nullptr, 0, log));
}

TEST(EmailAddressDomain, Domains)
{
    LogNull log;
    StringBuffer d;
    EXPECT_TRUE(_vmEmailToDomain("John Smith <john@mail.example.com>", d, log));
    EXPECT_STREQ(d.getString(), "mail.example.com");
    // Without an "@" the text itself is taken as the domain, with the white space around it
    // removed.
    EXPECT_TRUE(_vmEmailToDomain("  example.org \r\n", d, log));
    EXPECT_STREQ(d.getString(), "example.org");
    // The cut is made at the first "@", so the second one stays in the result. The exact
    // comparisons also show that d is replaced by each call, not appended to.
    EXPECT_TRUE(_vmEmailToDomain("x@y@z.example", d, log));
    EXPECT_STREQ(d.getString(), "y@z.example");
    EXPECT_FALSE(_vmEmailToDomain(nullptr, d, log));
}

namespace {

// Writes the list as one header field value. cp is the code page for encoded names, and useQ
// chooses between Q and B encoding.
std::string emitList(OwnedList &l, int cp, bool quote, bool encode, bool useQ)
{
    StringBuffer out;
    LogNull log;
    _vmEmailAddress::emitAsMimeField(l.list, cp, quote, encode, useQ, out, log);
    return out.getString();
}

} // namespace

TEST(EmailAddressWriter, ItemsAndEscapes)
{
    // A name with a space, comma or quote is put in quotes, with backslash before inner quotes and
    // backslashes. A single plain word stays bare, and a non-ASCII name becomes an encoded word
    // without quotes. With no name the angle brackets go as well.
    struct {
        const char *name;
        const char *addr;
        int cp;
        bool useQ;
        const char *written;
    } cases[] = {
        {"John Smith", "john@example.com", 65001, true, "\"John Smith\" <john@example.com>"},
        {"Smith, John", "john@example.com", 65001, true, "\"Smith, John\" <john@example.com>"},
        {"Say \"hi\" \\o/", "hi@example.com", 65001, true, "\"Say \\\"hi\\\" \\\\o/\" <hi@example.com>"},
        {"Plain", "p@example.com", 65001, true, "Plain <p@example.com>"},
        {"", "bare@example.com", 65001, true, "bare@example.com"},
        {"Alias Only", "", 65001, true, "\"Alias Only\" <>"},  // an empty address stays empty
        {"MAILER-DAEMON", "", 65001, true, "MAILER-DAEMON <>"},
        {"J\xC3\xB6rg", "joerg@example.de", 65001, true, "=?utf-8?Q?J=C3=B6rg?= <joerg@example.de>"},
        {"J\xC3\xB6rg", "joerg@example.de", 65001, false, "=?utf-8?B?SsO2cmc=?= <joerg@example.de>"},
    };
    std::string in;
    for (auto &c : cases) {
        OwnedList l;
        l.add(c.name, c.addr);
        std::string w = emitList(l, c.cp, true, true, c.useQ);
        EXPECT_EQ(w, c.written) << c.name;
        // Read back by our parser to the same name and address.
        Pairs back = parseList(w);
        ASSERT_EQ(back.size(), 1u) << w;
        EXPECT_EQ(back[0].first, c.name) << w;
        EXPECT_EQ(back[0].second, c.addr) << w;
    }
    // Python reads every written item back to the same name and address.
    if (!havePython())
        VM_SKIP(package) << "python3 not available";
    // The items are written a second time and collected, so that one Python run can read them all;
    // py[k] then belongs to cases[k].
    std::vector<std::string> written;
    for (auto &c : cases) {
        OwnedList l;
        l.add(c.name, c.addr);
        written.push_back(emitList(l, c.cp, true, true, c.useQ));
    }
    std::vector<Pairs> py;
    ASSERT_TRUE(pythonPairs(written, py));
    size_t k = 0;
    for (auto &c : cases) {
        ASSERT_EQ(py[k].size(), 1u) << written[k];
        EXPECT_EQ(py[k][0].first, c.name) << written[k];
        EXPECT_EQ(py[k][0].second, c.addr) << written[k];
        ++k;
    }
}

TEST(EmailAddressWriter, CodePagesOfEncodedNames)
{
    // The name is converted to the output code page; a name the code page cannot hold falls
    // back to UTF-8.
    struct {
        int cp;
        const char *name;
        const char *prefix;
    } cases[] = {
        {1252, "Andr\xC3\xA9", "=?windows-1252?Q?Andr=E9?="},
        {1252, "\xE6\x97\xA5\xE6\x9C\xAC", "=?utf-8?Q?"},
        {0, "\xC3\xA9t\xC3\xA9", "=?utf-8?Q?"},
    };
    std::vector<std::string> written;
    for (auto &c : cases) {
        OwnedList l;
        l.add(c.name, "x@example.com");
        std::string w = emitList(l, c.cp, true, true, true);
        EXPECT_EQ(w.compare(0, strlen(c.prefix), c.prefix), 0) << w;
        written.push_back(w);
    }
    if (!havePython())
        VM_SKIP(package) << "python3 not available";
    std::vector<Pairs> py;
    ASSERT_TRUE(pythonPairs(written, py));
    for (size_t i = 0; i < written.size(); ++i) {
        ASSERT_EQ(py[i].size(), 1u);
        // Only the start of the output is compared above; Python's decoding shows that the bytes
        // really are in the charset the word names.
        EXPECT_EQ(py[i][0].first, cases[i].name) << written[i];
    }
}

TEST(EmailAddressWriter, FoldsLongLists)
{
    OwnedList l;
    // The first two would already make 41 + 2 + 42 = 85 characters on one line, so each address is
    // expected on a line of its own.
    const char *addrs[] = {"first.person@long-domain-name.example.com", "second.person@long-domain-name.example.com",
                           "third.person@long-domain-name.example.com", "fourth.person@long-domain-name.example.com",
                           "fifth.person@long-domain-name.example.com"};
    for (const char *a : addrs)
        l.add("", a);
    std::string w = emitList(l, 65001, true, true, true);
    std::string expect;
    // The comma stays at the end of the line, and the space after CR LF marks the next line as a
    // continuation of the same header field.
    for (size_t i = 0; i < 5; ++i)
        expect += (i ? ",\r\n " : "") + std::string(addrs[i]);
    EXPECT_EQ(w, expect);

    OwnedList s;
    s.add("", "a@b.example");
    s.add("", "c@d.example");
    s.add("Name", "e@f.example");
    // All three items come to 44 characters, so a short list stays on one line.
    EXPECT_EQ(emitList(s, 65001, true, true, true), "a@b.example, c@d.example, Name <e@f.example>");

    // Reading the folded text back shows that the line breaks add nothing to the addresses.
    Pairs back = parseList(w);
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back[4].second, addrs[4]);
    if (!havePython())
        VM_SKIP(package) << "python3 not available";
    std::vector<Pairs> py;
    ASSERT_TRUE(pythonPairs({w}, py));
    ASSERT_EQ(py[0].size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(py[0][i].second, addrs[i]);
}

TEST(EmailAddressMisc, CopyReplaceXml)
{
    _vmEmailAddress a, b;
    a.m_name.setFromUtf8("Old Name");
    a.m_addr.setFromUtf8("old@example.com");
    b.copyEmailAddress(a);
    EXPECT_STREQ(b.m_addr.getUtf8(), "old@example.com");
    // The address has "old" in lower case and is changed; "Old Name" stays as it was. The result
    // tells whether anything was replaced, as the call with "zzz" shows.
    EXPECT_TRUE(b.replaceString("old", "new"));
    EXPECT_STREQ(b.m_addr.getUtf8(), "new@example.com");
    EXPECT_STREQ(b.m_name.getUtf8(), "Old Name");
    EXPECT_FALSE(b.replaceString("zzz", "y"));

    OwnedList l;
    l.add("A", "a@x.example");
    l.add("B", "b@x.example");
    ExtPtrArraySb sbs;
    // The string objects made by toExtPtrArraySb belong to this array and are deleted with it.
    // They hold the addresses without the names.
    sbs.m_ownsObjects = true;
    ASSERT_TRUE(_vmEmailAddress::toExtPtrArraySb(l.list, sbs));
    ASSERT_EQ(sbs.getSize(), 2);
    EXPECT_STREQ(sbs.strAt(1), "b@x.example");

    ClsXml *x = ClsXml::createNewCls();
    ASSERT_TRUE(x);
    x->put_TagUtf8("to");
    LogNull log;
    // a still has the old address here, so the replacement in b did not reach the object it was
    // copied from.
    EXPECT_TRUE(a.toAddrXml(*x, log));
    StringBuffer xml;
    x->getXml(true, xml, log);
    EXPECT_NE(strstr(xml.getString(), "<address><addr>old@example.com</addr><name>Old Name</name></address>"), nullptr)
        << xml.getString();
    // An object from createNewCls is released through deleteSelf and not with delete. This comes
    // after the last use of x.
    x->deleteSelf();

    b.clearEmailAddress();
    EXPECT_TRUE(b.m_addr.isEmpty());
}
