// The header of every part of an e-mail built from MIME is taken over from the MIME entity's
// parsed fields; it must be, byte for byte, the header that parsing the entity's written header
// text again gives (the internal switch keeps that road). Each message is loaded both ways and
// every part compared: each field's name, value and settings, the detected code page, the
// charset gathered from the Content-Type, and the whole MIME text written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmailLoadRoads.h"

using namespace velmora;
using namespace vmtest;

namespace {

void expectSame(const std::string &text, const std::string &what)
{
    std::string taken = loadAndDescribe(text);
    Email2::setHeaderFromWrittenText(true);
    std::string reparsed = loadAndDescribe(text);
    Email2::setHeaderFromWrittenText(false);
    EXPECT_EQ(reparsed, taken) << what;
}

} // namespace

// The generated e-mail corpus, the MIME corpus and the seeds of the MIME and e-mail readers.
TEST(EmailHeaderTakeover, CorpusBothWays)
{
    const std::vector<std::string> files = emailCorpusFiles();
    ASSERT_GT(files.size(), 20u);
    for (const std::string &path : files)
        expectSame(testcommon::readFile(path), path);
}

// Headers at the edges of what can be taken over: each loaded both ways.
TEST(EmailHeaderTakeover, EdgeHeadersBothWays)
{
    const std::string longWords =
        "Subject: one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
        "sixteen seventeen eighteen nineteen twenty\r\n";
    const char *const cases[] = {
        // Plain, folded on input, and long enough to be folded on output.
        "From: a@b.c\r\nTo: x@y.z, \"Last, First\" <f@g.h>\r\nSubject: hi\r\n\r\nbody\r\n",
        "Subject: folded\r\n  across\r\n\tlines\r\nX-Long: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa "
        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb cccccccccccccccccccccccccccc, dddddddddddddddd\r\n\r\nbody\r\n",
        // Encoded words: in the subject, across folds, in a name, with an unknown charset, and
        // an "=?" whose charset name runs into the next field.
        "Subject: =?UTF-8?Q?caf=C3=A9?= =?ISO-8859-1?B?4A==?=\r\nFrom: =?utf-8?b?SsO8cmdlbg==?= <j@x.org>\r\n\r\nb\r\n",
        "Subject: =?UTF-8?Q?a?=\r\n =?UTF-8?Q?b?=\r\nX-Q?B?: v\r\n\r\nb\r\n",
        "Subject: price =? none\r\nX-Next: later ? here\r\nX-Enc: =?koi8-r?Q?=F0=D2?=\r\n\r\nb\r\n",
        "X-A: start =?\r\nSubject: =?x-unknown?Q?z?=\r\n\r\nb\r\n",
        "Subject: =?iso-2022-jp?B?GyRCJEYkOSRIGyhC?=\r\n\r\nb\r\n",
        // Raw 8-bit header text: UTF-8, Latin-1, windows-1252 named elsewhere, ISO-2022-JP escapes.
        "Subject: caf\xc3\xa9 cr\xc3\xa8me\r\nFrom: J\xc3\xbcrgen <j@x.org>\r\n\r\nb\r\n",
        "Subject: caf\xe9\r\nContent-Type: text/plain; charset=windows-1252\r\n\r\nb\r\n",
        "Subject: \x1b$B$F$9$H\x1b(B\r\n\r\nb\r\n",
        // Parameter values quoted or not, duplicates, RFC 2231 pieces, a lone CR in a value.
        "Content-Type: text/plain; charset=\"us-ascii\"; format=flowed\r\nContent-Type: text/html\r\n\r\nb\r\n",
        "Content-Type: multipart/mixed; boundary=simple\r\n\r\n--simple\r\nContent-Type: application/pdf; "
        "name*0=\"=?UTF-8?Q?R=C3=A9?=\"; name*1=\"sum.pdf\"\r\nContent-Disposition: attachment; filename=a.pdf\r\n"
        "\r\nxx\r\n--simple--\r\n",
        "Subject: lone\rcr\r\nX-Ctl: bell\x07here\r\n\r\nb\r\n",
        "Received: from a  by   b\r\n\twith  SMTP\r\nDKIM-Signature: v=1;  a=rsa-sha256\r\nContent-Transfer-Encoding: "
        "7bit\r\n\r\nb\r\n",
        // Charsets of the part that decide how its header is written.
        "Content-Type: text/plain; charset=iso-8859-1\r\nSubject: caf\xc3\xa9 plain\r\n\r\nb\r\n",
        "Content-Type: text/plain; charset=us-ascii\r\nSubject: plain words\r\n\r\nb\r\n",
        "Content-Type: text/plain; charset=shift_jis\r\nSubject: plain words\r\n\r\nb\r\n",
        "Content-Type: text/plain; charset=iso-2022-jp\r\nSubject: plain words\r\n\r\nb\r\n",
        // Parameter lists taken over without writing them: quotes the writer drops, keeps or
        // adds, blanks around separators, empty and unterminated quotes, a list long enough to
        // be folded at "; " and at spaces, a TAB in a value, a "?" that keeps the written road.
        "Content-Type: text/plain; charset=\"utf-8\";  format=\"flowed\" ;\tdelsp=yes\r\n\r\nb\r\n",
        "Content-Type: multipart/mixed; boundary=a-b.c\r\n\r\n--a-b.c\r\nContent-Type: application/octet-stream; "
        "name = \"x y.bin\" ; x-empty=\"\"; x-bare=; x-open=\"half\r\nContent-Disposition: attachment;"
        " filename=plain.bin; size=12; creation-date=\"Mon, 7 Dec 2026 10:00:00 +0000\"; x-a=aaaaaaaaaaaaaaaaaaaa; "
        "x-b=bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\r\n\r\nxx\r\n--a-b.c--\r\n",
        "Content-Type: text/plain; charset=us-ascii; name=\"a;b=c.txt\"; x=\"q?d\"\r\nX-Tab: one\ttwo\r\n"
        "Received: from a\tby b\r\n\r\nb\r\n",
        "Content-Type: text/html; charset=utf-8\r\nContent-Disposition: inline; filename=\"page one.html\"\r\n"
        "X-Long-Params: a=1; b=2; c=3; d=4; e=5; f=6; g=7; h=8; i=9; j=10; k=11; l=12; m=13; n=14; o=15\r\n\r\nb\r\n",
        "Content-Type: multipart/alternative; boundary=\"=_alt_\"; x-long=\"cccccccccccccccccccccccccccccccccccccccccc"
        "cccccccccccccccccccccccccccccccccccccccc\"\r\n\r\n--=_alt_\r\nContent-Type: text/plain; charset=UTF-8;"
        " format=flowed\r\n\r\nplain\r\n--=_alt_--\r\n",
        // No header, only a body; a "From " line; LF line ends.
        "\r\njust a body\r\n",
        "From someone Mon Dec  7 10:00:00 2026\r\nSubject: mbox\r\n\r\nb\r\n",
        "Subject: lf only\nTo: a@b.c\n\nbody\n",
    };
    for (const char *c : cases)
        expectSame(c, c);
    expectSame(longWords + "\r\nbody\r\n", "long subject");
}
