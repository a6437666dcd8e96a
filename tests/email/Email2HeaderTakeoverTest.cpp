// The header of every part of an e-mail built from MIME is taken over from the MIME entity's
// parsed fields; it must be, byte for byte, the header that parsing the entity's written header
// text again gives (the internal switch keeps that road). Each message is loaded both ways and
// every part compared: each field's name, value and settings, the detected code page, the
// charset gathered from the Content-Type, and the whole MIME text written back.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "common/TestFiles.h"
#include "email/Email2.h"
#include "EmailTestCorpus.h"
#include "mime/MimeHeader.h"

using namespace velmora;
using namespace vmtest;

namespace {

void describe(Email2 &e, std::string &out, int depth, std::vector<std::string> &boundaries)
{
    if (e.m_contentType.m_boundary.getSize())
        boundaries.push_back(e.m_contentType.m_boundary.getString());
    out += "part " + std::to_string(depth) + " cp=" + std::to_string(e.m_header.getDetectedCP()) +
           " attachCp=" + std::to_string(e.m_attachCodePage) + " type=" + e.m_contentType.m_mediaType.getString() +
           " boundary=" + e.m_contentType.m_boundary.getString() + " name=" + e.m_contentType.m_ctName.getString() +
           " disposition=" + e.m_disposition.getString() + " filename=" + e.m_filename.getString() + "\n";
    for (int i = 0; i < e.m_header.getNumFields(); ++i) {
        MimeField *f = e.m_header.getMimeField(i);
        if (!f) {
            out += "  (null)\n";
            continue;
        }
        out += "  [" + std::string(f->m_mfName.getString(), f->m_mfName.getSize()) + "] [" +
               std::string(f->m_value.getString(), f->m_value.getSize()) + "] k=" + std::to_string(f->m_fieldKind) +
               " f=" + std::to_string(f->m_allowFolding) + " e=" + std::to_string(f->m_allowEncoding) + "\n";
    }
    for (int i = 0; i < e.getNumParts(); ++i)
        if (Email2 *p = e.getPart(i))
            describe(*p, out, depth + 1, boundaries);
}

// The description of the e-mail the text becomes, and its MIME text written back.
std::string loadAndDescribe(const std::string &text, bool throughText)
{
    Email2::setHeaderFromWrittenText(throughText);
    LogNull log;
    Email2 *e = loadEmail(text, log);
    Email2::setHeaderFromWrittenText(false);
    if (!e)
        return "(no e-mail)";
    std::string out;
    std::vector<std::string> boundaries;
    describe(*e, out, 0, boundaries);
    if (_vmEmailCommon *c = e->getCommon())
        out += "charset=" + std::to_string(c->m_charset.getCodePage()) + "\n";
    // The attachment list as a reader sees it.
    const int attachments = e->getNumAttachments(log);
    out += "attachments=" + std::to_string(attachments) + "\n";
    for (int i = 0; i < attachments; ++i)
        if (Email2 *a = e->getAttachment(i, log))
            out += "  attachment [" + std::string(a->m_filename.getString()) + "] [" +
                   a->m_contentType.m_mediaType.getString() + "] cp=" + std::to_string(a->m_attachCodePage) + "\n";
    StringBuffer mime;
    e->getMimeSb3(mime, nullptr, log);
    out += std::string(mime.getString(), mime.getSize());
    delete e;
    // A message that is nothing but an attachment gets a new random boundary each load.
    for (size_t i = 0; i < boundaries.size(); ++i) {
        const std::string mark = "<boundary " + std::to_string(i) + ">";
        for (size_t at = 0; !boundaries[i].empty() && (at = out.find(boundaries[i], at)) != std::string::npos;
             at += mark.size())
            out.replace(at, boundaries[i].size(), mark);
    }
    return out;
}

void expectSame(const std::string &text, const std::string &what)
{
    std::string taken = loadAndDescribe(text, false);
    std::string reparsed = loadAndDescribe(text, true);
    EXPECT_EQ(reparsed, taken) << what;
}

void filesOf(const std::string &dir, std::vector<std::string> &out)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *ent = readdir(d)) {
        std::string n = ent->d_name;
        if (n != "." && n != ".." && ent->d_type != DT_DIR)
            out.push_back(dir + "/" + n);
    }
    closedir(d);
}

} // namespace

// The generated e-mail corpus, the MIME corpus and the seeds of the MIME and e-mail readers.
TEST(EmailHeaderTakeover, CorpusBothWays)
{
    std::vector<std::string> files;
    std::string dir;
    if (makeEmailCorpus(dir))
        filesOf(dir, files);
    const std::string src = VELMORA_SOURCE_DIR;
    for (const char *sub : {"/tests/mime/data/corpus", "/fuzz/seeds/emailmime", "/fuzz/seeds/vmemail",
                            "/fuzz/seeds/mimemessage", "/fuzz/seeds/mimeheader", "/fuzz/seeds/pop3mime",
                            "/fuzz/seeds/emailbundle", "/fuzz/seeds/emailhtml"})
        filesOf(src + sub, files);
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
