// MIME headers: parsing (end of header, unfolding, code-page detection), editing, writing in
// a table of output code pages read back by our parser and by Python's email package, the
// HTTP request forms, and the raw-text field readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>

#include "mime/EmailAddress.h"
#include "email/PyPeer.h"
#include "encoding/ContentCoding.h"
#include "http/HttpControl.h"
#include "net/VelmoraUrl.h"
#include "mime/ContentType.h"
#include "mime/MimeHeader.h"
#include "system/Psdk.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace vmtest;

namespace {

// Pins the ANSI code page for one test.
struct AnsiPin {
    // Taken before the constructor body changes the setting and put back by the destructor, so the
    // old code page returns even when an ASSERT leaves the test early. Pins can be nested: the
    // inner one restores the value of the outer one.
    unsigned saved;
    explicit AnsiPin(unsigned cp) : saved(Psdk::getAnsiCodePage()) { Psdk::setAnsiCodePage(cp); }
    ~AnsiPin() { Psdk::setAnsiCodePage(saved); }
};

// The result of the lookup is not checked, so a missing field and an empty one may look alike
// here. Tests that care about the difference use hasField or the number of fields.
std::string value(const MimeHeader &h, const char *name)
{
    StringBuffer v;
    h.getMimeFieldUtf8(name, v);
    return v.getString();
}

// Code page 0 leaves the choice to the header, which then writes in the code page it detected. The
// null and the false mean that no name prefix is left out and that all fields are written, not
// just the content fields.
std::string written(MimeHeader &h, int cp = 0)
{
    StringBuffer out;
    LogNull log;
    EXPECT_TRUE(h.getMimeHeader(out, nullptr, cp, false, log));
    return out.getString();
}

} // namespace

TEST(MimeHeaderParse, EndOfHeaderAndUnfolding)
{
    LogNull log;
    MimeHeader h;
    // The first line has colons in its time of day, yet it is the envelope line of a mailbox and
    // not a field, so the count is two. The double LF ends the header before "body:".
    h.loadMimeHeaderText("From sender@example.com Mon Jan  1 00:00:00 2024\nSubject: a\n  b\nX-One: 1\n\nbody: not a field\n",
                         nullptr, 0, nullptr, log);
    ASSERT_EQ(h.getNumFields(), 2);
    // Unfolding removes the line end only, so both blanks of the continuation line stay in the
    // value.
    EXPECT_EQ(value(h, "subject"), "a  b");
    EXPECT_EQ(value(h, "X-ONE"), "1");
    EXPECT_FALSE(h.hasField("body"));

    h.loadMimeHeaderText("A: 1\r\nB: 2", nullptr, 0, nullptr, log);  // no blank line: read whole
    EXPECT_EQ(h.getNumFields(), 2);
    h.loadMimeHeaderText("A: 1\r\nB: 2\n\r\nC: 3\r\n", nullptr, 0, nullptr, log);  // LF CR LF
    EXPECT_EQ(h.getNumFields(), 2);
    // A line without a colon is skipped and reading goes on after it. "B:2" shows that the blank
    // after the colon is optional.
    h.loadMimeHeaderText("A: 1\r\nno colon line\r\nB:2\r\n\r\nC: 3", nullptr, 0, nullptr, log);
    EXPECT_EQ(h.getNumFields(), 2);
    EXPECT_EQ(value(h, "B"), "2");
    h.loadMimeHeaderText("A: 1\rB: 2\r\rC: 3", nullptr, 0, nullptr, log);  // normalising makes the end
    EXPECT_EQ(h.getNumFields(), 2);
    // Null is read as an empty header. It also clears the two fields of the load before, since
    // every load replaces what the object held.
    h.loadMimeHeaderText(nullptr, nullptr, 0, nullptr, log);
    EXPECT_EQ(h.getNumFields(), 0);

    // Two Content-Type fields leave one holding the second value.
    h.loadMimeHeaderText("Content-Type: text/plain\r\nX: y\r\nContent-Type: text/html\r\n\r\n", nullptr, 0, nullptr, log);
    EXPECT_EQ(h.getNumFields(), 2);
    EXPECT_EQ(value(h, "Content-Type"), "text/html");
    // The written header never ends with a line end.
    std::string w = written(h);
    // The kept field stands in the place of the first Content-Type, ahead of X, although its value
    // comes from the last one.
    EXPECT_EQ(w, "Content-Type: text/html\r\nX: y");
}

TEST(MimeHeaderParse, CodePageDetection)
{
    // Text with no charset name falls back to the ANSI code page, so without the pin the results
    // would depend on the machine.
    AnsiPin pin(1252);
    LogNull log;
    MimeHeader h;
    // Raw ISO-8859-1 with the charset named elsewhere in the header.
    h.loadMimeHeaderText("Subject: Caf\xE9 cr\xE8me\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n", nullptr,
                         0, nullptr, log);
    // A lone E9 followed by a blank is not valid UTF-8, so the charset found in the Content-Type
    // field decides. 28591 is the code page number of ISO-8859-1.
    EXPECT_EQ(h.getDetectedCP(), 28591);
    EXPECT_EQ(value(h, "Subject"), "Caf\xC3\xA9 cr\xC3\xA8me");
    // The same bytes with no charset name: ANSI.
    h.loadMimeHeaderText("Subject: Caf\xE9 cr\xE8me\r\n\r\n", nullptr, 0, nullptr, log);
    EXPECT_EQ(h.getDetectedCP(), 1252);
    EXPECT_EQ(value(h, "Subject"), "Caf\xC3\xA9 cr\xC3\xA8me");
    // Improbable ANSI bytes (mis-decoded UTF-8 that is not valid UTF-8) give UTF-8.
    h.loadMimeHeaderText("Subject: \xC2\x80\xC2\x81 x\xA4\xA6\r\n\r\n", nullptr, 0, nullptr, log);
    EXPECT_EQ(h.getDetectedCP(), 65001);
    // Valid UTF-8.
    h.loadMimeHeaderText("Subject: \xC3\xA9t\xC3\xA9\r\n\r\n", nullptr, 0, nullptr, log);
    EXPECT_EQ(h.getDetectedCP(), 65001);
    EXPECT_EQ(value(h, "Subject"), "\xC3\xA9t\xC3\xA9");
    // The caller's code page wins over detection.
    h.loadMimeHeaderText("Subject: \xC3\xA9\r\n\r\n", nullptr, 1252, nullptr, log);
    // In windows-1252, C3 and A9 are two characters, "Ã" and "©". Each takes two bytes in UTF-8,
    // so two bytes become four, where detection would have kept them as a single "é".
    EXPECT_EQ(value(h, "Subject"), "\xC3\x83\xC2\xA9");
    // Shift-JIS named only in the body.
    const char *sjis = "Subject: \x93\xfa\x96\x7b\r\n\r\nContent-Type: text/plain; charset=shift_jis\r\n";
    h.loadMimeHeaderText(sjis, nullptr, 0, nullptr, log);
    // The charset name stands after the blank line, so the search for it covers the whole text,
    // while the fields still end at the blank line.
    EXPECT_EQ(h.getDetectedCP(), 932);
    EXPECT_EQ(value(h, "Subject"), "\xE6\x97\xA5\xE6\x9C\xAC");
    // With the ANSI code page 932 the same bytes need no name.
    {
        AnsiPin pin932(932);
        h.loadMimeHeaderText("Subject: \x93\xfa\x96\x7b\r\n\r\n", nullptr, 0, nullptr, log);
        EXPECT_EQ(h.getDetectedCP(), 932);
        EXPECT_EQ(value(h, "Subject"), "\xE6\x97\xA5\xE6\x9C\xAC");
    }
    // An encoded word names the code page; the header is written back in it by default.
    h.loadMimeHeaderText("Subject: =?windows-1251?B?z/Do4uXy?=\r\n\r\n", nullptr, 0, nullptr, log);
    EXPECT_EQ(h.getDetectedCP(), 1251);
    EXPECT_EQ(value(h, "Subject"), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    // The code page is kept from input to output but the form of the encoded word is not: it was
    // read as B and is written as Q.
    EXPECT_EQ(written(h), "Subject: =?windows-1251?Q?=CF=F0=E8=E2=E5=F2?=");
    // Raw ISO-2022-JP.
    h.loadMimeHeaderText("Subject: \x1b$BF|K\\\x1b(B\r\n\r\n", nullptr, 0, nullptr, log);
    // The value is converted by its escape sequences, yet the reported code page is 65001 and not
    // 50220. The detected number therefore does not always name the charset of the raw text.
    EXPECT_EQ(h.getDetectedCP(), 65001);
    EXPECT_EQ(value(h, "Subject"), "\xE6\x97\xA5\xE6\x9C\xAC");
    // A byte-order mark inside a field is removed.
    h.loadMimeHeaderText("Subject: \xEF\xBB\xBFplain\r\nX: \xE9\r\n\r\n", nullptr, 1252, nullptr, log);
    // The mark has to go before the conversion, because its three bytes would become three visible
    // characters in windows-1252.
    EXPECT_EQ(value(h, "Subject"), "plain");
}

TEST(MimeHeaderEdit, ReplaceRemoveMove)
{
    LogNull log;
    MimeHeader h;
    h.loadMimeHeaderText("A: 1\r\nB: 2\r\nA: 3\r\nC: \r\nX-Vm-1: p\r\nx-vm-2: q\r\n\r\n", nullptr, 0, nullptr, log);
    EXPECT_EQ(h.getNumFields(), 6);
    // Names are compared without regard to case. With false only one of the two A fields goes, the
    // one holding "1".
    h.removeMimeField("a", false);
    EXPECT_EQ(value(h, "A"), "3");
    h.addMimeField("A", "4", true, log);
    EXPECT_EQ(value(h, "A"), "4");
    h.replaceMimeFieldUtf8("a", "5", log);
    EXPECT_EQ(value(h, "A"), "5");
    EXPECT_FALSE(h.getMimeFieldByName("A") == nullptr);
    // The value lookup returns a single field and would hide a leftover duplicate, so the fields
    // are counted one by one.
    int count = 0;
    for (int i = 0; i < h.getNumFields(); ++i)
        count += h.getMimeField(i)->nameEquals("A");
    EXPECT_EQ(count, 1);
    // A replacement also takes over the spelling of the name it was given, here "a" in place of
    // "A".
    EXPECT_STREQ(h.getMimeFieldByName("A")->m_mfName.getString(), "a");
    // A value of blanks only removes the field instead of storing an empty one.
    h.replaceMimeFieldUtf8("a", "  ", log);
    EXPECT_FALSE(h.hasField("A"));
    h.removeHeadersBeginningWith("X-VM-");
    // Of the six fields loaded, the two A fields and the two with the prefix are gone. B and the
    // empty C remain, and C goes with removeEmpty.
    EXPECT_EQ(h.getNumFields(), 2);
    h.removeEmpty();
    EXPECT_EQ(h.getNumFields(), 1);
    h.addMimeField("D", "d1", false, log);
    // With false the field is added beside the one of the same name, which gives collapseMultiple
    // two values to join. They are joined by a comma with no blank.
    h.addMimeField("D", "d2", false, log);
    h.addMimeField("E", "e", false, log);
    h.collapseMultiple("d", log);
    EXPECT_EQ(value(h, "D"), "d1,d2");
    h.moveToBottom("D");
    EXPECT_EQ(written(h), "B: 2\r\nE: e\r\nD: d1,d2");
    h.replacePattern("d", "x", log);
    // Both occurrences in the value change, "d1,d2" to "x1,x2", while the field name D stays as it
    // was.
    EXPECT_EQ(value(h, "D"), "x1,x2");
    EXPECT_TRUE(h.hasFieldWithValueIgnoreCaseUtf8("d", "X1,X2"));
    EXPECT_TRUE(h.hasHeaderMatchingUtf8("d", "X*", true));
    // The last argument turns off case sensitivity: "X*" matches "x1,x2" only when it is true.
    EXPECT_FALSE(h.hasHeaderMatchingUtf8("d", "X*", false));
    EXPECT_EQ(h.getSendCost(), 180u);
    // Name, value and four bytes for each field: 6 + 6 + 10 = 22. The written text is two bytes
    // shorter because the last field has no line end there.
    EXPECT_EQ(h.getMimeHeaderSize(), (1 + 1 + 4) + (1 + 1 + 4) + (1 + 5 + 4u));

    MimeHeader c;
    c.cloneMimeHeader(h);
    EXPECT_EQ(written(c), written(h));
    MimeHeader other;
    other.loadMimeHeaderText("Content-Type: text/plain\r\nMessage-ID: <1@x>\r\nB: other\r\nNew: n\r\n\r\n", nullptr, 0,
                             nullptr, log);
    c.copyMimeHeaderFrom2(other);
    // This copy adds only what is new: B keeps its own value, and Content-Type and Message-ID are
    // not taken over. In contrast, addFrom below overwrites B and brings in the Content-Type.
    EXPECT_EQ(written(c), "B: 2\r\nE: e\r\nD: x1,x2\r\nNew: n");
    c.addFrom(other, log);
    EXPECT_EQ(value(c, "B"), "other");
    c.removeHeaderFieldsAfterSig();
    // Of all the fields gathered so far, only Content-Type is left after this call.
    EXPECT_EQ(written(c), "Content-Type: text/plain");
}

TEST(MimeHeaderEdit, SubFieldsAndBoundary)
{
    LogNull log;
    MimeHeader h;
    // The text "boundary=no" stands inside the quoted value of x and must not be taken for the
    // parameter. The real one is found despite its capitals, and its quotes are removed.
    h.loadMimeHeaderText("Content-Type: multipart/mixed; x=\"a;boundary=no\"; BOUNDARY=\"abc def\"\r\n\r\n", nullptr, 0,
                         nullptr, log);
    StringBuffer b;
    EXPECT_TRUE(h.getSubFieldUtf8("content-type", "boundary", b));
    EXPECT_STREQ(b.getString(), "abc def");
    // A boundary that is already there is returned unchanged, so the call can be repeated without
    // breaking parts already written with it.
    EXPECT_TRUE(h.getAddBoundary(b, log));
    EXPECT_STREQ(b.getString(), "abc def");

    h.loadMimeHeaderText("Content-Type: multipart/alternative\r\n\r\n", nullptr, 0, nullptr, log);
    ASSERT_TRUE(h.getAddBoundary(b, log));
    // A multipart type without a boundary gets a new one, which is also stored in the field. The
    // second lookup proves this; otherwise the header and the part separators could differ.
    EXPECT_EQ(b.getSize(), 36u);
    StringBuffer again;
    EXPECT_TRUE(h.getSubFieldUtf8("Content-Type", "boundary", again));
    EXPECT_TRUE(again.equals(b));
    h.loadMimeHeaderText("Content-Type: text/plain\r\n\r\n", nullptr, 0, nullptr, log);
    // For a type that is not multipart the call fails and no boundary is made.
    EXPECT_FALSE(h.getAddBoundary(b, log));
}

namespace {

// Python reads the written header; for each field: name, and its decoded value (addresses as
// name|addr pairs, Content-Type as its type and sorted parameters).
const char *kPyHeader = R"PY(
import sys, email
from email import policy
data = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(data + b'\r\n\r\nbody\r\n', policy=policy.default)
for k, v in msg.items():
    if k.lower() in ('to', 'cc', 'from'):
        out = ';'.join(a.display_name + '|' + a.addr_spec for a in v.addresses)
    elif k.lower() == 'content-type':
        out = v.content_type + ';' + ';'.join(p + '=' + x for p, x in sorted(v.params.items()))
    else:
        out = str(v)
    sys.stdout.buffer.write((k + '\x1e' + out + '\n').encode('utf-8'))
)PY";

// Builds the same text as the Python script above: name, a \x1e byte, the value and LF for each
// field. The two are compared as whole strings, so a change to one format needs the same change in
// the other.
std::string ourReading(const MimeHeader &h)
{
    std::string s;
    LogNull log;
    for (int i = 0; i < h.getNumFields(); ++i) {
        MimeField *f = h.getMimeField(i);
        std::string out;
        if (f->nameEquals("to") || f->nameEquals("cc") || f->nameEquals("from")) {
            ExtPtrArray list;
            // The list then frees the parsed addresses when it goes out of scope at the end of
            // this branch.
            list.m_ownsObjects = true;
            _vmEmailAddress::parseAndLoadList(f->m_value.getString(), list, 0, log);
            for (int k = 0; k < list.getSize(); ++k) {
                _vmEmailAddress *a = (_vmEmailAddress *)list.elementAt(k);
                StringBuffer n(a->m_name.getUtf8());
                // Address fields keep their encoded words, so the name is decoded here, after the
                // list has been split, and on a copy that leaves the parsed address alone.
                ContentCoding::QB_DecodeToUtf8(n, log);
                out += std::string(k ? ";" : "") + n.getString() + "|" + a->m_addr.getUtf8();
            }
        } else if (f->nameEquals("content-type")) {
            _vmContentType ct;
            _vmCharset cs;
            // The charset goes into a separate object and not into the content type, which is why
            // both are read below.
            ct.loadFromMimeHeaderValue(f->m_value.getString(), cs, log);
            out = std::string(ct.m_mediaType.getString()) + ";";
            std::vector<std::string> params;
            if (*cs.getName())
                params.push_back(std::string("charset=") + cs.getName());
            if (ct.m_ctName.getSize())
                params.push_back(std::string("name=") + ct.m_ctName.getString());
            // The script sorts its parameters as well, so the order in which they were written has
            // no effect on the comparison.
            std::sort(params.begin(), params.end());
            for (size_t k = 0; k < params.size(); ++k)
                out += (k ? ";" : "") + params[k];
        } else {
            out = f->m_value.getString();
        }
        s += std::string(f->m_mfName.getString()) + "\x1e" + out + "\n";
    }
    return s;
}

std::string unfolded(std::string s)
{
    StringBuffer sb(s.c_str());
    MimeParser::unfoldMimeHeader(sb);
    return sb.getString();
}

} // namespace

TEST(MimeHeaderWrite, RoundTripsInCodePages)
{
    struct {
        int cp;
        const char *subject;
        const char *name;
    } cases[] = {
        {65001, "Caf\xC3\xA9 \xE2\x82\xAC 100 and a rather long subject line that will need folding somewhere", "J\xC3\xB6rg Smith"},
        {1252, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xE2\x82\xAC 5", "Andr\xC3\xA9 Pirard"},
        {932, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D", "\xE5\xB1\xB1\xE7\x94\xB0"},
        {50220, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D", "\xE5\xB1\xB1\xE7\x94\xB0"},
        {20127, "plain ascii subject", "Plain Name"},
        {20127, "na\xC3\xAFve", "Zo\xC3\xAB"},
    };
    // Keeps the machine's own code page from affecting the result when the header is read back.
    AnsiPin pin(1252);
    for (auto &c : cases) {
        LogNull log;
        MimeHeader h;
        // Set before any field is added, because it takes part in how the address and content
        // fields are processed.
        h.m_control.m_emailHeader = true;
        h.addMimeField("Subject", c.subject, false, log);
        std::string from = std::string(c.name) + " <sender@example.com>";
        h.addMimeField("From", from.c_str(), false, log);
        // The first name holds a comma inside quotes. A reader that split at every comma would
        // find five entries where there are four addresses.
        std::string to = std::string("\"Smith, John\" <john@example.com>, ") + c.name +
                         " <second@example.com>, third.person@example.com, Fourth Person <fourth@example.com>";
        h.addMimeField("To", to.c_str(), false, log);
        std::string ct = std::string("text/plain; charset=utf-8; name=\"") + c.name + ".txt\"";
        h.addMimeField("Content-Type", ct.c_str(), false, log);
        h.addMimeField("X-Mailer", "Velmora", false, log);
        std::string w = written(h, c.cp);
        // Read as unsigned char, since a plain char may be signed and bytes from 0x80 up would
        // then be negative and pass the test.
        for (unsigned char ch : w)
            ASSERT_LT(ch, 0x80) << c.cp << ": " << w;
        // Every LF has to follow a CR. The index p - 1 is valid because the text begins with a
        // field name and never with a line end.
        for (size_t p = w.find('\n'); p != std::string::npos; p = w.find('\n', p + 1))
            ASSERT_EQ(w[p - 1], '\r');

        // Parse and write again: the same text.
        MimeHeader back;
        back.m_control.m_emailHeader = true;
        // The written header has no line end after its last field, so the line end and the blank
        // line are both added here.
        back.loadMimeHeaderText((w + "\r\n\r\n").c_str(), nullptr, 0, nullptr, log);
        EXPECT_EQ(value(back, "Subject"), c.subject) << c.cp;
        // The same text again (folding may differ: a 7-bit value is written as it stands in
        // us-ascii and ISO-2022-JP).
        EXPECT_EQ(unfolded(written(back, c.cp)), unfolded(w)) << c.cp;
        std::string ours = ourReading(h);

        // Only the Python part of this round is left out. The remaining code pages still go
        // through the checks above, and the skip is reported once after the loop.
        if (!havePython())
            continue;
        std::string py;
        ASSERT_TRUE(runPython(kPyHeader, w, py)) << w;
        EXPECT_EQ(py, ours) << c.cp << "\n" << w;
    }
    if (!havePython())
        VM_SKIP(package) << "python3 not available";
}

TEST(MimeHeaderWrite, ExcludedAndContentOnly)
{
    LogNull log;
    MimeHeader h;
    h.loadMimeHeaderText("X-Vm-A: 1\r\nContent-Type: text/plain\r\nSubject: s\r\nContent-Transfer-Encoding: 7bit\r\n\r\n",
                         nullptr, 0, nullptr, log);
    StringBuffer out;
    h.getMimeHeader(out, "x-vm-", 0, false, log);
    // The prefix is compared without regard to case, so "x-vm-" leaves out X-Vm-A.
    EXPECT_STREQ(out.getString(), "Content-Type: text/plain\r\nSubject: s\r\nContent-Transfer-Encoding: 7bit");
    out.clear();
    h.getMimeHeader(out, nullptr, 0, true, log);
    EXPECT_STREQ(out.getString(), "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit");
    out.clear();
    EXPECT_TRUE(h.emitSpecificMimeHeader("subject", out, 0, log));
    // A single field is written with its line end, unlike the whole header, which has none at its
    // end.
    EXPECT_STREQ(out.getString(), "Subject: s\r\n");
    EXPECT_FALSE(h.emitSpecificMimeHeader("nothere", out, 0, log));
}

TEST(MimeHeaderHttp, FieldOrders)
{
    LogNull log;
    MimeHeader h;
    h.m_control.m_httpHeader = true;
    // The fields are added in an order that matches none of the writers, so each expected text
    // shows the writer's own order. The last value holds a line break, which all three writers
    // must remove: "v\r\nInjected: yes" comes out as "vInjected: yes".
    const char *fields[][2] = {{"X-Custom", "c"},      {"Content-Type", "text/plain; name=a b"},
                               {"DNT", "1"},           {"Connection", "keep-alive"},
                               {"Referer", "http://r.example/"}, {"Accept", "*/*"},
                               {"User-Agent", "Velmora"}, {"Content-Length", "5"},
                               {"Expect", "100-continue"}, {"Cookie", "a=b"},
                               {"Accept-Language", "en"}, {"Transfer-Encoding", "chunked"},
                               {"Content-Disposition", ""}, {"Upgrade-Insecure-Requests", "1"},
                               {"X-Evil", "v\r\nInjected: yes"}};
    for (auto &f : fields)
        h.addMimeFieldAllowEmpty(f[0], f[1], log);

    HttpControl ctl;
    StringBuffer out;
    // For PUT with no body the stored Content-Length of 5 is replaced by 0 at the end.
    // Content-Type, Expect and Transfer-Encoding are left out. The extra cookie line takes the
    // usual place of the cookies, and the stored Cookie field follows later.
    ASSERT_TRUE(h.getHttpQuickRequestHdr(out, "PUT", 65001, ctl, "Cookie: session=1\r\n", log));
    EXPECT_STREQ(out.getString(),
                 "User-Agent: Velmora\r\nAccept: */*\r\nAccept-Language: en\r\nAccept-Encoding: gzip\r\n"
                 "Referer: http://r.example/\r\nCookie: session=1\r\nConnection: keep-alive\r\n"
                 "Upgrade-Insecure-Requests: 1\r\nDNT: 1\r\nX-Custom: c\r\nCookie: a=b\r\n"
                 "Content-Disposition: \r\nX-Evil: vInjected: yes\r\nContent-Length: 0\r\n");
    ctl.setAllowGzip(false);
    ctl.setKeepContentTypeInSimpleRequest(true);
    out.clear();
    // A GET has no Content-Length, and the Content-Type appears only because the control asks to
    // keep it. With gzip off, Accept-Encoding is still sent, but empty.
    h.getHttpQuickRequestHdr(out, "GET", 65001, ctl, nullptr, log);
    EXPECT_NE(strstr(out.getString(), "Accept-Encoding: \r\n"), nullptr);
    EXPECT_NE(strstr(out.getString(), "Content-Type: text/plain; name=a b\r\n"), nullptr);
    EXPECT_EQ(strstr(out.getString(), "Content-Length"), nullptr);

    out.clear();
    // This form keeps the stored Content-Length and Transfer-Encoding but leaves out Content-Type,
    // Expect and the empty Content-Disposition.
    ASSERT_TRUE(h.getMimeHeaderHttp2(out, 0, true, false, true, false, false, false, log));
    EXPECT_STREQ(out.getString(),
                 "User-Agent: Velmora\r\nAccept: */*\r\nAccept-Language: en\r\nConnection: keep-alive\r\n"
                 "Upgrade-Insecure-Requests: 1\r\nDNT: 1\r\nX-Custom: c\r\nReferer: http://r.example/\r\n"
                 "Content-Length: 5\r\nCookie: a=b\r\nTransfer-Encoding: chunked\r\nX-Evil: vInjected: yes\r\n");

    out.clear();
    // The second extra string is written before the first, so T1 comes ahead of T3. Expect and the
    // empty Content-Disposition are kept here, while both length fields and the Content-Type are
    // left out.
    ASSERT_TRUE(h.getMimeHeaderHttp3(out, 0, "T3: 3\r\n", "T1: 1\r\n", "", true, log));
    EXPECT_STREQ(out.getString(),
                 "User-Agent: Velmora\r\nAccept: */*\r\nAccept-Language: en\r\nReferer: http://r.example/\r\n"
                 "T1: 1\r\nT3: 3\r\nCookie: a=b\r\nDNT: 1\r\nConnection: keep-alive\r\nUpgrade-Insecure-Requests: 1\r\n"
                 "Expect: 100-continue\r\nX-Custom: c\r\nContent-Disposition: \r\nX-Evil: vInjected: yes\r\n");
}

TEST(MimeParserText, RawFieldReaders)
{
    const char *text = "Subject: first\r\n line two\r\nX-A: 1\r\nx-a:2\r\nContent-Type: text/plain; "
                       "a=\"q;r\"; charset=\"utf-8\"\r\n\r\nX-A: body\r\n";
    StringBuffer v;
    EXPECT_TRUE(MimeParser::getHeaderField(text, "subject", v));
    // These readers return the raw text: the fold and the closing line end are still part of the
    // value.
    EXPECT_STREQ(v.getString(), "first\r\n line two\r\n");
    v.clear();
    // The index starts at 0 and the name ignores case, so 1 picks "x-a:2".
    EXPECT_TRUE(MimeParser::getNthHeaderField(1, text, "X-A", v));
    EXPECT_STREQ(v.getString(), "2\r\n");
    v.clear();
    // The text holds a third X-A, but it stands after the blank line and belongs to the body, so
    // neither this call nor the count sees it.
    EXPECT_FALSE(MimeParser::getNthHeaderField(2, text, "X-A", v));
    EXPECT_EQ(MimeParser::getHeaderFieldCount(text, "x-a"), 2);
    v.clear();
    EXPECT_TRUE(MimeParser::getFullExactHeaderField(false, text, "X-A", v));
    // With false as the first argument the call gives the later of the two fields, as a whole line
    // with its name in the original spelling.
    EXPECT_STREQ(v.getString(), "x-a:2\r\n");
    v.clear();
    EXPECT_TRUE(MimeParser::getSubField(text, "charset", v));
    // The ";" in the quoted value of a does not end that parameter, so charset is still found, and
    // it is returned without its quotes.
    EXPECT_STREQ(v.getString(), "utf-8");
    v.clear();
    EXPECT_TRUE(MimeParser::getHeaderFieldNames(text, v));
    // Names come in the order of the text, with their own spelling and with repeats, joined by
    // ":".
    EXPECT_STREQ(v.getString(), "Subject:X-A:x-a:Content-Type");
    ExtPtrArraySb list;
    list.m_ownsObjects = true;
    EXPECT_TRUE(MimeParser::splitHeaderFields(text, list));
    ASSERT_EQ(list.getSize(), 4);
    EXPECT_STREQ(list.strAt(0), "Subject: first\r\n line two\r\n");
    StringBuffer u("A: 1\r\n 2\n\t3\r\nB: 4");
    MimeParser::unfoldMimeHeader(u);
    // A line end before a blank or a tab is removed, whether it is CR LF or LF alone, and the
    // white space stays. The line end before B starts a new field and is kept.
    EXPECT_STREQ(u.getString(), "A: 1 2\t3\r\nB: 4");
    v.clear();
    EXPECT_TRUE(MimeParser::getEntireAfterHeader(text, (unsigned)strlen(text), v));
    EXPECT_STREQ(v.getString(), "X-A: body\r\n");
    // All five bytes belong to the header and its blank line, so nothing follows and the call
    // fails.
    EXPECT_FALSE(MimeParser::getEntireAfterHeader("A\r\n\r\n", 5, v));
}

TEST(HttpUrl, HostNames)
{
    // The rows cover a scheme in capitals, a user name with a password, a port, an IPv6 address in
    // brackets, a fragment right after the host, and no scheme at all. The expected hosts are in
    // lower case, and the address has lost its brackets.
    const char *urls[] = {"http://www.example.com/path?q=1", "HTTPS://User:pw@Host.Example.org:8443/x",
                          "https://[2001:db8::1]:443/", "http://example.net", "http://a.example#frag",
                          "www.example.com/no-scheme"};
    const char *hosts[] = {"www.example.com", "host.example.org", "2001:db8::1", "example.net", "a.example",
                           "www.example.com"};
    for (size_t i = 0; i < sizeof urls / sizeof urls[0]; ++i) {
        StringBuffer h;
        EXPECT_TRUE(VelmoraUrl::getHttpUrlHostname(urls[i], h)) << urls[i];
        EXPECT_STREQ(h.getString(), hosts[i]) << urls[i];
    }
    StringBuffer h;
    // A scheme other than http or https is refused, and so is a URL with an empty host.
    EXPECT_FALSE(VelmoraUrl::getHttpUrlHostname("ftp://files.example.com/", h));
    EXPECT_FALSE(VelmoraUrl::getHttpUrlHostname("http:///path", h));
    if (!havePython())
        VM_SKIP(package) << "python3 not available";
    std::string in, py;
    // The last URL is left out in both loops because urlsplit finds no host name without a scheme,
    // while our function accepts it.
    for (size_t i = 0; i + 1 < sizeof urls / sizeof urls[0]; ++i)
        in += (i ? "\n" : "") + std::string(urls[i]);
    ASSERT_TRUE(runPython("import sys, urllib.parse\nfor u in open(sys.argv[1]).read().split('\\n'):\n"
                          "    print(urllib.parse.urlsplit(u).hostname)\n",
                          in, py));
    std::string expect;
    for (size_t i = 0; i + 1 < sizeof urls / sizeof urls[0]; ++i) {
        std::string lower = hosts[i];
        for (char &c : lower)
            c = (char)tolower((unsigned char)c);
        // Python's print ends each line with LF, the last one too, so the expected text does the
        // same.
        expect += lower + "\n";
    }
    EXPECT_EQ(py, expect);
}
