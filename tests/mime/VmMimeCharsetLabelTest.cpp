// The charset label of written MIME text parts: a part whose charset is ISO-8859-1 and whose
// text uses windows-1252's own characters (written at 0x80-0x9F, where ISO-8859-1 has C1
// controls) is labelled windows-1252, in its Content-Type and in its header's encoded words;
// ISO-8859-1 text keeps its label and its bytes. Python's email package (default policy)
// reads the parts back.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/VmByteData.h"
#include "api/VmString.h"
#include "common/TestSkip.h"
#include "email/CharsetLabelCases.h"
#include "email/PyPeer.h"
#include "mime/VmMime.h"

namespace {

using vmtest::hexOf;

std::string bytesOf(VmMime &m)
{
    VmByteData b;
    m.GetMimeBytes(b);
    return std::string((const char *)b.getData(), b.getSize());
}

// Python's reading: per text leaf its charset and its text (hex of the UTF-8), then the subject
// of the top-level header and the charsets of its encoded words.
const char *kPyParts = R"PY(
import sys, re, email, email.policy
raw = open(sys.argv[1], 'rb').read()
m = email.message_from_bytes(raw, policy=email.policy.default)
for p in m.walk():
    if p.get_content_maintype() == 'text':
        print(p.get_content_charset(), p.get_content().encode('utf-8').hex())
if m['subject'] is not None:
    print('subject', str(m['subject']).encode('utf-8').hex())
print('words', ','.join(sorted(set(c.decode().lower() for c in re.findall(rb'=\?([^?]+)\?[QqBb]\?', raw)))))
)PY";

const char *kWin1252 = "Price 5 \xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\xA6";
const char *kLatin1 = "Gr\xC3\xB6\xC3\x9F" "e: 5 \xC3\xBC \xC3\x9F \xC3\xA9 \xC2\xA9";

TEST(VmMimeCharsetLabel, TextPartsReadBackInPython)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "/usr/bin/python3 missing";
    struct Case {
        const char *charset;
        const char *text;
        const char *encoding;
        const char *label;
    } cases[] = {
        {"iso-8859-1", kWin1252, "quoted-printable", "windows-1252"},
        {"iso-8859-1", kWin1252, "8bit", "windows-1252"},
        {"iso-8859-1", kWin1252, "base64", "windows-1252"},
        {"latin1", kWin1252, "quoted-printable", "windows-1252"},
        {"iso-8859-1", kLatin1, "quoted-printable", "iso-8859-1"},
        {"iso-8859-1", kLatin1, "8bit", "iso-8859-1"},
        {"windows-1252", kWin1252, "quoted-printable", "windows-1252"},
        {"windows-1252", kLatin1, "quoted-printable", "windows-1252"},
    };
    for (const auto &c : cases) {
        std::string what = std::string(c.charset) + " " + c.encoding + " " + c.text;
        // The text as the whole message, with a subject in the same charset.
        VmMime m;
        m.put_Utf8(true);
        m.put_Charset(c.charset);
        m.SetBodyFromPlainText(c.text);
        m.put_Encoding(c.encoding);
        m.SetHeaderField("Subject", c.text);
        std::string out;
        ASSERT_TRUE(vmtest::runPython(kPyParts, bytesOf(m), out)) << what;
        EXPECT_EQ(out, std::string(c.label) + " " + hexOf(c.text) + "\nsubject " + hexOf(c.text) + "\nwords " +
                           c.label + "\n")
            << what << "\n" << bytesOf(m);

        // The same part as a sub-part of a multipart message, HTML this time.
        VmMime html;
        html.put_Utf8(true);
        html.put_Charset(c.charset);
        html.SetBodyFromHtml(c.text);
        html.put_Encoding(c.encoding);
        VmMime top;
        top.put_Utf8(true);
        top.NewMultipartMixed();
        ASSERT_TRUE(top.AppendPart(html));
        ASSERT_TRUE(vmtest::runPython(kPyParts, bytesOf(top), out)) << what;
        EXPECT_EQ(out, std::string(c.label) + " " + hexOf(c.text) + "\nwords \n") << what << "\n" << bytesOf(top);
    }
}

// A part that was already right keeps its bytes, written as built and after loading.
TEST(VmMimeCharsetLabel, CorrectPartKeepsItsBytes)
{
    const char *latin1 = "Content-Type: text/plain; charset=iso-8859-1; format=flowed\r\n"
                         "Content-Transfer-Encoding: quoted-printable\r\n"
                         "Subject: =?iso-8859-1?Q?Gr=F6=DFe:_5_=FC_=DF_=E9_=A9?=\r\n"
                         "\r\n"
                         "Gr=F6=DFe: 5 =FC =DF =E9 =A9";
    VmMime m;
    m.put_Utf8(true);
    m.put_Charset("iso-8859-1");
    m.SetBodyFromPlainText(kLatin1);
    m.put_Encoding("quoted-printable");
    m.SetHeaderField("Subject", kLatin1);
    EXPECT_EQ(bytesOf(m), latin1);
    const char *win1252 = "Content-Type: text/plain; charset=windows-1252\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n"
                          "Subject: =?windows-1252?Q?5_=80_=96_x?=\r\n"
                          "\r\n"
                          "5 =80 =96 x";
    for (const char *text : {latin1, win1252}) {
        VmMime l;
        l.put_Utf8(true);
        ASSERT_TRUE(l.LoadMime(text));
        EXPECT_EQ(bytesOf(l), text);
    }
}

} // namespace
