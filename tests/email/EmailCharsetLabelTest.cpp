// The charset labels of written e-mail: every text is labelled with the charset its bytes are
// in. This library's ISO-8859-1 conversion also takes windows-1252's own characters (at
// 0x80-0x9F); text that uses them is windows-1252 and is labelled so, in encoded words, charset
// parameters and the HTML meta tag alike, while ISO-8859-1 text keeps its iso-8859-1 label and
// its bytes. Python's email package (default policy) reads every writer's output back.
#include <gtest/gtest.h>

#include <string>

#include "common/TestSkip.h"
#include "email/CharsetLabelCases.h"
#include "email/VmEmailTestUtil.h"

namespace {

using vmtest::LabelRoad;

// The roads differ in how the e-mail comes by its charset. Each text of labelTexts() is written
// over all four, so a label that is right on only some of them still fails, with the road's name
// in the failure message.
const LabelRoad kRoads[] = {LabelRoad::chosen, LabelRoad::charsetBefore, LabelRoad::charsetAfter,
                            LabelRoad::preferred};

// Builds a fresh e-mail for each pair of text and road and sends it through three writers: to a
// string, to a byte buffer and to a file. expectReadBack gets the road along with the text, so
// what it checks can depend on how the charset was reached.
TEST(EmailCharsetLabel, EveryWriterReadsBackInPython)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "/usr/bin/python3 missing";
    std::string dir = vmtest::makeTempDir();
    // The file path below is built from dir, and an empty one would turn it into "/label.eml" in
    // the root directory, so the test stops here.
    ASSERT_FALSE(dir.empty());
    for (const auto &t : vmtest::labelTexts()) {
        for (LabelRoad road : kRoads) {
            // All pairs run through the same few assertions. This string, with the writer's name
            // added, is what tells a failing pair from the others.
            std::string what = std::string(t.name) + "/" + vmtest::labelRoadName(road);
            VmEmail e;
            vmtest::buildLabelEmail(e, t, road);

            VmString mime;
            ASSERT_TRUE(e.GetMime(mime)) << what;
            vmtest::expectReadBack(vmtest::text(mime), t, road, what + " GetMime");

            VmByteData bin;
            ASSERT_TRUE(e.GetMimeBinary(bin)) << what;
            vmtest::expectReadBack(vmtest::bytes(bin), t, road, what + " GetMimeBinary");

            // The same file is written again for every pair, so SaveEml has to replace the earlier
            // content; a message left over from the pair before would be read back as this one.
            std::string path = dir + "/label.eml";
            ASSERT_TRUE(e.SaveEml(path.c_str())) << what;
            vmtest::expectReadBack(vmtest::readFile(path), t, road, what + " SaveEml");
        }
    }
    vmtest::removeTree(dir);
}

// The e-mail's Charset follows what its texts are written in: an ISO-8859-1 choice (or
// setting) becomes windows-1252 once a text uses windows-1252's own characters, and a text of
// ISO-8859-1 characters leaves it as it is.
TEST(EmailCharsetLabel, CharsetPropertyNamesWhatIsWritten)
{
    // One text outside ISO-8859-1 is enough to move the whole e-mail: in the third row only the
    // subject has a dash (E2 80 93) and the body stays within ISO-8859-1, yet windows-1252 is
    // expected. The reverse does not happen: windows-1252 set beforehand stays, although both
    // texts of that row would fit ISO-8859-1. Cyrillic fits neither charset and gives utf-8.
    struct Case {
        const char *setBefore; // Charset set before the texts (null: none)
        // A hex escape takes in every hex digit that follows it, so "\x9Fe" would be read as one
        // oversized escape. Closing the literal after \x9F and opening a new one for the "e" keeps
        // the two characters apart.
        const char *subject;
        const char *body;
        const char *charset; // Charset afterwards
    } cases[] = {
        {nullptr, "Gr\xC3\xBC\xC3\x9F" "e", "caf\xC3\xA9", "iso-8859-1"},
        {nullptr, "Gr\xC3\xBC\xC3\x9F" "e", "5 \xE2\x82\xAC", "windows-1252"},
        {nullptr, "a \xE2\x80\x93 b", "caf\xC3\xA9", "windows-1252"},
        {"iso-8859-1", "Gr\xC3\xBC\xC3\x9F" "e", "caf\xC3\xA9", "iso-8859-1"},
        {"iso-8859-1", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x80\x9Cquoted\xE2\x80\x9D", "windows-1252"},
        {"windows-1252", "Gr\xC3\xBC\xC3\x9F" "e", "caf\xC3\xA9", "windows-1252"},
        {nullptr, "plain", "plain", "us-ascii"},
        {nullptr, "Gr\xC3\xBC\xC3\x9F" "e", "\xD0\x9C\xD0\xB8\xD1\x80", "utf-8"},
    };
    for (const auto &c : cases) {
        VmEmail e;
        // The literals in the table are UTF-8 bytes, so this goes on before the first string is
        // passed in.
        e.put_Utf8(true);
        if (c.setBefore)
            e.put_Charset(c.setBefore);
        // The texts are set after Charset, so the windows-1252 rows with an iso-8859-1 choice show
        // that a later text can override an earlier explicit choice.
        e.put_Subject(c.subject);
        e.put_Body(c.body);
        VmString cs;
        e.get_Charset(cs);
        EXPECT_EQ(vmtest::text(cs), c.charset) << c.subject << " / " << c.body;
    }
}

// Address setters that do not choose the charset (Reply-To, AddMultipleTo and AddMultipleCC)
// write their names in the e-mail's iso-8859-1 all the same: a name that uses windows-1252's
// own characters is labelled windows-1252, one of ISO-8859-1 characters iso-8859-1.
TEST(EmailCharsetLabel, AddressesOfAnIso88591Email)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "/usr/bin/python3 missing";
    // The é and the dash do different jobs here: é exists in both charsets, while the dash exists
    // only in windows-1252 (0x96) and alone decides the label. The literal is split because the
    // "e" after \xA9 is itself a hex digit.
    const char *dash = "Ren\xC3\xA9" "e \xE2\x80\x93 Ops";
    const char *latin1 = "Zo\xC3\xAB M\xC3\xBCller";
    VmEmail e;
    e.put_Utf8(true);
    e.put_Charset("iso-8859-1");
    e.put_ReplyTo((std::string("\"") + dash + "\" <reply@example.com>").c_str());
    // Both kinds of name go into one To header, so the label has to be chosen for each name; one
    // label for the whole header or message would get one of the two wrong.
    e.AddMultipleTo((std::string("\"") + dash + "\" <a@example.com>, \"" + latin1 + "\" <b@example.com>").c_str());
    e.AddMultipleCC((std::string("\"") + latin1 + "\" <c@example.com>").c_str());
    VmString mime;
    ASSERT_TRUE(e.GetMime(mime));
    // The script opens sys.argv[1] as a file and prints one line for each address, then one line
    // with the charset labels of all encoded words. Names are printed as the hex of their UTF-8
    // bytes, so the output is plain ASCII and does not depend on the encoding of Python's standard
    // output. The labels are taken from the raw bytes with a regular expression, because the
    // parsed addresses no longer show them.
    const char *read = "import sys,re,email,email.policy\n"
                       "raw=open(sys.argv[1],'rb').read()\n"
                       "m=email.message_from_bytes(raw,policy=email.policy.default)\n"
                       "for f in ('reply-to','to','cc'):\n"
                       " for a in m[f].addresses:\n"
                       "  print(f, a.display_name.encode('utf-8').hex())\n"
                       "print(','.join(c.decode().lower() for c in re.findall(rb'=\\?([^?]+)\\?[QqBb]\\?', raw)))\n";
    std::string out;
    ASSERT_TRUE(vmtest::runPython(read, vmtest::text(mime), out)) << vmtest::text(mime);
    // The last line lists labels in the order the words stand in the message: Reply-To, the first
    // To name, the second To name, Cc. It also fixes that each name is a single encoded word and
    // that no other header holds one, since a further word would add a label.
    EXPECT_EQ(out, "reply-to " + vmtest::hexOf(dash) + "\nto " + vmtest::hexOf(dash) + "\nto " +
                       vmtest::hexOf(latin1) + "\ncc " + vmtest::hexOf(latin1) +
                       "\nwindows-1252,windows-1252,iso-8859-1,iso-8859-1\n")
        << vmtest::text(mime);
}

// A string attachment converted to the charset the caller names is labelled with the charset
// its bytes are in.
TEST(EmailCharsetLabel, StringAttachmentInNamedCharset)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "/usr/bin/python3 missing";
    // The charset field is what the caller asks for and label is what the part must say. In the
    // first row €, the dash and the quotes become 0x80, 0x96, 0x93 and 0x94, bytes that stand for
    // these characters only in windows-1252, so the label differs from the request. The © of the
    // second row is 0xA9 in both charsets, and the request stands.
    struct Case {
        const char *text;
        const char *charset;
        const char *label;
    } cases[] = {
        {"Price 5 \xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cquoted\xE2\x80\x9D", "iso-8859-1", "windows-1252"},
        {"Gr\xC3\xBC\xC3\x9F" "e \xC2\xA9", "iso-8859-1", "iso-8859-1"},
        {"Price 5 \xE2\x82\xAC", "windows-1252", "windows-1252"},
    };
    // Prints two lines for each attachment, the label and the decoded text; iter_attachments
    // leaves out the message body. get_content decodes by the label, so a wrong label shows in the
    // text too: byte 0x80 read as iso-8859-1 gives U+0080 (hex c280) and not € (hex e282ac).
    // Calling encode on the result also requires a text part, since other content comes back as
    // bytes.
    const char *script = "import sys,email,email.policy\n"
                         "m=email.message_from_bytes(open(sys.argv[1],'rb').read(),policy=email.policy.default)\n"
                         "for p in m.iter_attachments():\n"
                         " print(p.get_content_charset())\n"
                         " print(p.get_content().encode('utf-8').hex())\n";
    for (const auto &c : cases) {
        VmEmail e;
        e.put_Utf8(true);
        e.put_Subject("attachment");
        e.put_Body("see the attachment");
        ASSERT_TRUE(e.AddStringAttachment2("notes.txt", c.text, c.charset));
        VmString mime;
        ASSERT_TRUE(e.GetMime(mime));
        std::string out;
        ASSERT_TRUE(vmtest::runPython(script, vmtest::text(mime), out)) << vmtest::text(mime);
        // The whole output is compared, so there must be exactly one attachment and its text must
        // come back with nothing added, not even a line end.
        EXPECT_EQ(out, std::string(c.label) + "\n" + vmtest::hexOf(c.text) + "\n") << vmtest::text(mime);
    }
}

// QEncodeString and BEncodeString label the word with the charset its bytes are in.
TEST(EmailCharsetLabel, EncodedWordsOfNamedCharset)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "/usr/bin/python3 missing";
    const char *texts[] = {"a \xE2\x80\x93 b \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F" "e"};
    // The unpacking "(b,cs),=" accepts just one pair from decode_header, so plain text standing
    // beside an encoded word raises an error. A line that was not encoded at all has no charset
    // and fails at decode. Reading the input as ASCII also rejects raw 8-bit bytes in either
    // result.
    const char *script = "import sys,email.header\n"
                         "for line in open(sys.argv[1],'rb').read().decode('ascii').split('\\n'):\n"
                         " if line:\n"
                         "  (b,cs),=email.header.decode_header(line)\n"
                         "  print(cs, b.decode(cs).encode('utf-8').hex())\n";
    for (const char *t : texts) {
        VmEmail e;
        e.put_Utf8(true);
        VmString q, b;
        ASSERT_TRUE(e.QEncodeString(t, "iso-8859-1", q));
        ASSERT_TRUE(e.BEncodeString(t, "iso-8859-1", b));
        std::string out;
        ASSERT_TRUE(vmtest::runPython(script, vmtest::text(q) + "\n" + vmtest::text(b) + "\n", out));
        // The expected label is worked out from the text: E2 80 begins the UTF-8 form of the dash
        // in the first text and does not occur in the second. A text added here needs a character
        // of that range to be expected as windows-1252; € alone is E2 82 AC and does not match.
        std::string label = std::string(t).find("\xE2\x80") != std::string::npos ? "windows-1252" : "iso-8859-1";
        std::string line = label + " " + vmtest::hexOf(t) + "\n";
        // The Q and B forms differ only in how the bytes are spelled, so both must decode to the
        // same charset and text, hence the same line twice.
        EXPECT_EQ(out, line + line) << vmtest::text(q) << " " << vmtest::text(b);
    }
}

// Messages that were already right keep their bytes: built ones (single part, so that no
// random boundary enters) and loaded ones written back by every writer.
const char *kAsciiBuilt = "MIME-Version: 1.0\r\n"
                          "Date: Tue, 29 Dec 2026 09:15:00 +0000\r\n"
                          "Message-ID: <fixed@example.com>\r\n"
                          "Content-Type: text/plain; charset=us-ascii; format=flowed\r\n"
                          "Content-Transfer-Encoding: 7bit\r\n"
                          "X-Priority: 3 (Normal)\r\n"
                          "Subject: Plain subject\r\n"
                          "From: \"Zoe Mueller\" <sender@example.com>\r\n"
                          "To: \"Zoe Mueller\" <rcpt@example.com>\r\n"
                          "\r\n"
                          "Plain body";

// Serves twice in the test below, as the expected output of a built e-mail and as a message to
// load and write back. The comparison is exact, so header order, letter case, the B form of the
// subject, the Q form of the names and the missing line end after the body all count.
const char *kUtf8Built = "MIME-Version: 1.0\r\n"
                         "Date: Tue, 29 Dec 2026 09:15:00 +0000\r\n"
                         "Message-ID: <fixed@example.com>\r\n"
                         "Content-Type: text/plain; charset=utf-8; format=flowed\r\n"
                         "Content-Transfer-Encoding: quoted-printable\r\n"
                         "X-Priority: 3 (Normal)\r\n"
                         "Subject: =?utf-8?B?0J/RgNC40LLQtdGCIOKAkyDQvNC40YA=?=\r\n"
                         "From: =?utf-8?Q?=E5=B1=B1=E7=94=B0?= <sender@example.com>\r\n"
                         "To: =?utf-8?Q?=E5=B1=B1=E7=94=B0?= <rcpt@example.com>\r\n"
                         "\r\n"
                         "Hi =F0=9F=98=80 =E2=82=AC";

// Used only for loading. An alternative part (text and HTML) sits inside the mixed part beside an
// attachment, each level with its own boundary. In the HTML the "=" ending the META line is a
// quoted-printable soft line break and "=3D" on the next line is the real equals sign, so the tag
// decodes to "charset=iso-8859-1". Wrapping the line anywhere else would already change the bytes.
const char *kLatin1Multipart =
    "MIME-Version: 1.0\r\n"
    "Date: Tue, 29 Dec 2026 09:15:00 +0000\r\n"
    "Message-ID: <fixed@example.com>\r\n"
    "Content-Type: multipart/mixed; boundary=\"------------030808050007020900030509\"\r\n"
    "X-Priority: 3 (Normal)\r\n"
    "Subject: =?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\r\n"
    "From: =?iso-8859-1?Q?Zo=EB_M=FCller?= <sender@example.com>\r\n"
    "To: =?iso-8859-1?Q?Zo=EB_M=FCller?= <rcpt@example.com>\r\n"
    "\r\n"
    "--------------030808050007020900030509\r\n"
    "Content-Type: multipart/alternative; boundary=\"------------060804020505030907040307\"\r\n"
    "\r\n"
    "--------------060804020505030907040307\r\n"
    "Content-Type: text/plain; charset=iso-8859-1; format=flowed\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Gr=F6=DFe: 5 =FC =DF =E9 =A9\r\n"
    "--------------060804020505030907040307\r\n"
    "Content-Type: text/html; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "<html><head><META http-equiv=3D\"Content-Type\" content=3D\"text/html;charset=\r\n"
    "=3Diso-8859-1\"></head><body>Gr=F6=DFe: 5 =FC =DF =E9 =A9</body></html>\r\n"
    "--------------060804020505030907040307--\r\n"
    "\r\n"
    "--------------030808050007020900030509\r\n"
    "Content-Type: application/octet-stream; name=\"=?iso-8859-1?Q?Zo=EB_M=FCller?=\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"=?iso-8859-1?Q?Zo=EB_M=FCller?=\"\r\n"
    "\r\n"
    "YXR0YWNoZWQ=\r\n"
    "\r\n"
    "--------------030808050007020900030509--\r\n";

// The same structure with bytes that need windows-1252: =80 is €, =96 the dash, =93 and =94 the
// curly quotes. Its headers, body parts, META tag and attachment names are labelled windows-1252
// from the start, so loading and writing must leave every label alone.
const char *kWin1252Multipart =
    "MIME-Version: 1.0\r\n"
    "Date: Tue, 29 Dec 2026 09:15:00 +0000\r\n"
    "Message-ID: <fixed@example.com>\r\n"
    "Content-Type: multipart/mixed; boundary=\"------------070407070308040706060102\"\r\n"
    "X-Priority: 3 (Normal)\r\n"
    "Subject: =?windows-1252?Q?Signed_test_=96_Gr=FC=DFe?=\r\n"
    "From: =?windows-1252?Q?Zo=EB_=93Z=94?= <sender@example.com>\r\n"
    "To: =?windows-1252?Q?Zo=EB_=93Z=94?= <rcpt@example.com>\r\n"
    "\r\n"
    "--------------070407070308040706060102\r\n"
    "Content-Type: multipart/alternative; boundary=\"------------090302050806010104010209\"\r\n"
    "\r\n"
    "--------------090302050806010104010209\r\n"
    "Content-Type: text/plain; charset=windows-1252; format=flowed\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Price 5 =80 =96 x\r\n"
    "--------------090302050806010104010209\r\n"
    "Content-Type: text/html; charset=windows-1252\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "<html><head><META http-equiv=3D\"Content-Type\" content=3D\"text/html;charset=\r\n"
    "=3Dwindows-1252\"></head><body>Price 5 =80 =96 x</body></html>\r\n"
    "--------------090302050806010104010209--\r\n"
    "\r\n"
    "--------------070407070308040706060102\r\n"
    "Content-Type: application/octet-stream; name=\"=?windows-1252?Q?Zo=EB_=93Z=94?=\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"=?windows-1252?Q?Zo=EB_=93Z=94?=\"\r\n"
    "\r\n"
    "YXR0YWNoZWQ=\r\n"
    "\r\n"
    "--------------070407070308040706060102--\r\n";

// The first half builds three single-part e-mails through setters and compares GetMime with a full
// expected text. The second half loads five messages and expects each writer to return its input
// unchanged.
TEST(EmailCharsetLabel, CorrectMessagesKeepTheirBytes)
{
    struct Built {
        const char *subject, *name, *body, *mime;
    } built[] = {
        {"Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", "Zo\xC3\xAB M\xC3\xBCller",
         "Gr\xC3\xB6\xC3\x9F" "e: 5 \xC3\xBC \xC3\x9F \xC3\xA9 \xC2\xA9", vmtest::kLatin1Built},
        {"Plain subject", "Zoe Mueller", "Plain body", kAsciiBuilt},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x80\x93 \xD0\xBC\xD0\xB8\xD1\x80",
         "\xE5\xB1\xB1\xE7\x94\xB0", "Hi \xF0\x9F\x98\x80 \xE2\x82\xAC", kUtf8Built},
    };
    for (const auto &b : built) {
        VmEmail e;
        e.put_Utf8(true);
        e.put_Subject(b.subject);
        e.put_FromName(b.name);
        e.put_FromAddress("sender@example.com");
        e.AddTo(b.name, "rcpt@example.com");
        e.put_Body(b.body);
        // Both values are pinned to those in the expected texts; a current date or a generated ID
        // would differ from run to run and make an exact comparison impossible.
        e.AddHeaderField("Date", "Tue, 29 Dec 2026 09:15:00 +0000");
        e.AddHeaderField("Message-ID", "<fixed@example.com>");
        // The expected texts contain no such header, so it has to be gone before GetMime.
        e.RemoveHeaderField("VMX-Bounce-Address");
        VmString mime;
        ASSERT_TRUE(e.GetMime(mime));
        EXPECT_EQ(vmtest::text(mime), b.mime);
    }
    std::string dir = vmtest::makeTempDir();
    ASSERT_FALSE(dir.empty());
    for (const char *m : {vmtest::kLatin1Built, kAsciiBuilt, kUtf8Built, kLatin1Multipart, kWin1252Multipart}) {
        VmEmail e;
        e.put_Utf8(true);
        ASSERT_TRUE(e.SetFromMimeText(m));
        VmString mime;
        ASSERT_TRUE(e.GetMime(mime));
        EXPECT_EQ(vmtest::text(mime), m);
        // The writers run one after another on the same object, so this also checks that GetMime
        // leaves the e-mail in a state that still writes the same bytes.
        VmByteData bin;
        ASSERT_TRUE(e.GetMimeBinary(bin));
        EXPECT_EQ(vmtest::bytes(bin), m);
        std::string path = dir + "/kept.eml";
        ASSERT_TRUE(e.SaveEml(path.c_str()));
        EXPECT_EQ(vmtest::readFile(path), m);
    }
    vmtest::removeTree(dir);
}

} // namespace
