// E-mails built from MIME: the MIME corpus (written by Python's generators plus hand-made
// files) and e-mails written by Python's email package, each read into the model and
// summarised; POP3 reply bytes; the repairs of odd structures; trees past the caps.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "email/Email2.h"
#include "EmailTestCorpus.h"
#include "mime/MimeMessage2.h"

using namespace velmora;
using namespace vmtest;

namespace {

std::string plainOf(Email2 &e)
{
    StringBuffer sb;
    if (!e.getPlainTextBodyUtf8(sb))
        return "-";
    return std::string(sb.getString(), sb.getSize());
}

std::string htmlOf(Email2 &e)
{
    StringBuffer sb;
    if (!e.getHtmlBodyUtf8(sb))
        return "-";
    return std::string(sb.getString(), sb.getSize());
}

std::string firstLine(const std::string &s)
{
    size_t n = s.find_first_of("\r\n");
    return n == std::string::npos ? s : s.substr(0, n);
}

// root type | alternatives | attachments (file names) | related | attached messages | first
// line of the plain-text and HTML bodies | To count | Cc count | sender address
std::string summary(Email2 &e)
{
    LogNull log;
    std::string s;
    StringBuffer t;
    e.getContentType(t);
    s += t.getString();
    s += "|alts=" + std::to_string(e.getNumAlternatives());
    int na = e.getNumAttachments(log);
    s += "|att=" + std::to_string(na);
    for (int i = 0; i < na; ++i) {
        Email2 *a = e.getAttachment(i, log);
        s += std::string(i ? "," : ":") + (a ? a->m_filename.getString() : "?");
    }
    s += "|rel=" + std::to_string(e.getNumRelatedItems());
    s += "|msg=" + std::to_string(e.getNumAttachedMessages(log));
    s += "|plain=" + firstLine(plainOf(e));
    s += "|html=" + firstLine(htmlOf(e));
    s += "|to=" + std::to_string(e.getNumRecipients(Email2::kTo));
    s += "|cc=" + std::to_string(e.getNumRecipients(Email2::kCc));
    StringBuffer from;
    e.getFromAddrUtf8(from);
    s += std::string("|from=") + from.getString();
    return s;
}

} // namespace

TEST(EmailFromMime, CorpusTable)
{
    std::string dir;
    ASSERT_TRUE(makeEmailCorpus(dir)) << "python3 with the email package is needed";
    std::string mimeCorpus = std::string(VELMORA_SOURCE_DIR) + "/tests/mime/data/corpus/";
    struct Case {
        std::string path;
        const char *expected;
    };
    const Case cases[] = {
        {dir + "/simple.eml", "text/plain|alts=1|att=0|rel=0|msg=0|plain=Plain text body with \xc3\xa9 and "
                              "\xe2\x82\xac.|html=-|to=1|cc=0|from=j@example.de"},
        // The UTF-16 text part after the bodies is listed with the attachments (it has no name).
        {dir + "/mixed.eml", "multipart/mixed|alts=2|att=3:report.pdf,,r\xc3\xa9sum\xc3\xa9 2024.bin|rel=0|msg=0|"
                             "plain=Caf\xc3\xa9 cr\xc3\xa8me and more text Caf\xc3\xa9 cr\xc3\xa8me and more text "
                             "Caf\xc3\xa9 cr\xc3\xa8me and more text Caf\xc3\xa9 cr\xc3\xa8me and more text |html="
                             "<html><body><p>Caf\xc3\xa9 \xe2\x82\xac</p></body></html>|to=0|cc=0|from="},
        // The alternatives of nested mixed parts are gathered innermost first.
        {dir + "/deep.eml", "multipart/mixed|alts=1|att=0|rel=0|msg=0|plain=level 0|html=-|to=0|cc=0|from="},
        {dir + "/alternative.eml", "multipart/alternative|alts=2|att=0|rel=0|msg=0|plain=Plain body|"
                                   "html=<html><body><p>HTML body</p></body></html>|to=2|cc=1|from=ann@example.com"},
        {dir + "/related.eml", "multipart/related|alts=1|att=0|rel=1|msg=0|plain=-|html=<html><body><img "
                               "src=\"cid:img1@x\"></body></html>|to=2|cc=1|from=ann@example.com"},
        // related [alternative [text, html], image] comes out as alternative [text, related
        // [html, image]].
        {dir + "/alt_in_related.eml", "multipart/alternative|alts=2|att=0|rel=1|msg=0|plain=Plain of alt in "
                                      "related|html=<html><body><img src=\"cid:img2@x\"></body></html>|to=2|cc=1|"
                                      "from=ann@example.com"},
        // mixed [text, html, pdf] gains an alternative holding the two bodies.
        {dir + "/mixed_bodies.eml", "multipart/mixed|alts=2|att=1:doc.pdf|rel=0|msg=0|plain=Plain of mixed|"
                                    "html=<html><body>HTML of mixed</body></html>|to=2|cc=1|from=ann@example.com"},
        {dir + "/attached_message.eml", "multipart/mixed|alts=1|att=0|rel=0|msg=1|plain=Outer body|html=-|to=2|"
                                        "cc=1|from=ann@example.com"},
        // A lone attachment is put under multipart/mixed with an empty text body.
        {dir + "/lone_attachment.eml", "multipart/mixed|alts=1|att=1:lone.pdf|rel=0|msg=0|plain=|html=-|to=2|cc=1|"
                                       "from=ann@example.com"},
        // A root application part counts as its own attachment.
        {mimeCorpus + "uuencoded.eml", "application/octet-stream|alts=0|att=1:|rel=0|msg=0|plain=-|html=-|to=0|cc=0|"
                                       "from="},
        {mimeCorpus + "mbox.eml", "text/plain|alts=1|att=0|rel=0|msg=0|plain=Hello from mbox.|html=-|to=0|cc=0|"
                                  "from="},
        // Bare LF line ends give the model of the CR LF original.
        {dir + "/mixed_lf.eml", "multipart/mixed|alts=2|att=3:report.pdf,,r\xc3\xa9sum\xc3\xa9 2024.bin|rel=0|msg=0|"
                                "plain=Caf\xc3\xa9 cr\xc3\xa8me and more text Caf\xc3\xa9 cr\xc3\xa8me and more text "
                                "Caf\xc3\xa9 cr\xc3\xa8me and more text Caf\xc3\xa9 cr\xc3\xa8me and more text |html="
                                "<html><body><p>Caf\xc3\xa9 \xe2\x82\xac</p></body></html>|to=0|cc=0|from="},
        // Bare CR line ends; its second text part counts neither as a body nor as an attachment.
        {mimeCorpus + "cronly.eml", "multipart/mixed|alts=1|att=0|rel=0|msg=0|plain=first|html=-|to=0|cc=0|from="},
        // No header: no media type, so the body is the one alternative but no "text/plain" body.
        {mimeCorpus + "headerless.eml", "|alts=1|att=0|rel=0|msg=0|plain=-|html=-|to=0|cc=0|from="},
        // A missing closing delimiter ends the last part at the end of the text.
        {mimeCorpus + "noclose.eml", "multipart/mixed|alts=1|att=0|rel=0|msg=0|plain=first part|html=-|to=0|cc=0|"
                                     "from="},
        // 8-bit windows-1252 text becomes UTF-8.
        {mimeCorpus + "raw8bit.eml", "text/plain|alts=1|att=0|rel=0|msg=0|plain=Caf\xc3\xa9 \xe2\x82\xac 10|html=-|"
                                     "to=0|cc=0|from="},
    };
    for (const Case &c : cases) {
        std::string data = testcommon::readFile(c.path);
        ASSERT_FALSE(data.empty()) << c.path;
        for (int road = 0; road < 3; ++road) {
            LogNull log;
            _vmEmailCommon *common = _vmEmailCommon::createNewObject();
            ASSERT_TRUE(common);
            common->incRefCount();
            Email2 *e = nullptr;
            if (road == 0) {
                DataBuffer db;
                db.append(data.data(), (unsigned)data.size());
                e = Email2::createFromMimeDb(*common, db, true, true, nullptr, log, false);
                EXPECT_EQ(db.getSize(), 0u) << "clear-input empties the bytes";
            } else if (road == 1) {
                StringBuffer sb;
                sb.appendN(data.data(), (unsigned)data.size());
                e = Email2::createFromMimeText2(*common, sb, false, true, nullptr, log, false);
            } else {
                e = Email2::createFromMimeText2a(*common, data.data(), (unsigned)data.size(), nullptr, log, false);
            }
            ASSERT_TRUE(e) << c.path;
            if (e->isMultipartRelated() || e->findMultipartEnclosure(Email2::kRelated, 0))
                e->checkFixAltRelatedNesting(log);
            EXPECT_EQ(summary(*e), c.expected) << c.path << " road " << road;
            delete e;
            common->decRefCount();
        }
    }
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
}

TEST(EmailFromMime, AttachedMessageAndDigest)
{
    std::string dir;
    ASSERT_TRUE(makeEmailCorpus(dir));
    std::string data = testcommon::readFile(dir + "/attached_message.eml");
    LogNull log;
    std::unique_ptr<Email2> e(loadEmail(data, log));
    ASSERT_TRUE(e);
    int counter = 0;
    std::unique_ptr<Email2> inner(e->getAttachedMessage(0, counter, nullptr, log));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->getCommon(), e->getCommon());
    StringBuffer subject;
    inner->getSubjectUtf8(subject);
    EXPECT_STREQ(subject.getString(), "the inner message");
    EXPECT_EQ(firstLine(plainOf(*inner)), "Inner body");
    counter = 0;
    EXPECT_EQ(e->getAttachedMessage(1, counter, nullptr, log), nullptr);
    EXPECT_EQ(counter, 1);

    // A digest: the n-th message/rfc822 part; indexes outside 0 to 10000 give nothing.
    std::string digest =
        "Content-Type: multipart/digest; boundary=\"d\"\r\n\r\n--d\r\nContent-Type: message/rfc822\r\n\r\n"
        "Subject: one\r\n\r\nfirst\r\n--d\r\nContent-Type: message/rfc822\r\n\r\nSubject: two\r\n\r\nsecond\r\n"
        "--d--\r\n";
    std::unique_ptr<Email2> d(loadEmail(digest, log));
    ASSERT_TRUE(d);
    std::unique_ptr<Email2> second(d->getNthDigest(1, nullptr, log));
    ASSERT_TRUE(second);
    subject.clear();
    second->getSubjectUtf8(subject);
    EXPECT_STREQ(subject.getString(), "two");
    EXPECT_EQ(d->getNthDigest(2, nullptr, log), nullptr);
    EXPECT_EQ(d->getNthDigest(-1, nullptr, log), nullptr);
    EXPECT_EQ(d->getNthDigest(10001, nullptr, log), nullptr);
    std::string rm = "rm -rf " + dir;
    EXPECT_EQ(system(rm.c_str()), 0);
}

TEST(EmailFromMime, Pop3ReplyEqualsUnstuffedFile)
{
    // Python's poplib leaves the stuffed lines to the caller; the server side of RFC 1939 is
    // what we build here: every line starting with "." gains one, then CR LF "." CR LF.
    std::string plain =
        "From: a@example.com\r\nTo: b@example.com\r\nSubject: dots\r\nContent-Type: text/plain\r\n\r\n"
        ".leading dot\r\n..two dots\r\nmiddle . dot\r\n.\r\nlast line\r\n";
    std::string stuffed;
    std::string script = "import sys\ndata=open(sys.argv[1],'rb').read()\nlines=data.split(b'\\r\\n')\n"
                         "out=b'\\r\\n'.join((b'.'+l if l.startswith(b'.') else l) for l in lines)\n"
                         "sys.stdout.buffer.write(out+b'.\\r\\n')\n";
    ASSERT_TRUE(havePython());
    ASSERT_TRUE(runPython(script, plain, stuffed));
    ASSERT_NE(stuffed, plain);
    ASSERT_EQ(stuffed.substr(stuffed.size() - 5), "\r\n.\r\n");
    LogNull log;
    std::unique_ptr<Email2> fromFile(loadEmail(plain, log));
    _vmEmailCommon *common = _vmEmailCommon::createNewObject();
    common->incRefCount();
    DataBuffer reply;
    reply.append(stuffed.data(), (unsigned)stuffed.size());
    std::unique_ptr<Email2> fromPop(Email2::createFromPop3(*common, reply, true, nullptr, log));
    common->decRefCount();
    ASSERT_TRUE(fromFile);
    ASSERT_TRUE(fromPop);
    EXPECT_EQ(plainOf(*fromPop), plainOf(*fromFile));
    EXPECT_EQ(plainOf(*fromPop), ".leading dot\r\n..two dots\r\nmiddle . dot\r\n.\r\nlast line\r\n");
    EXPECT_EQ(summary(*fromPop), summary(*fromFile));

    // A reply without the terminator is taken as it stands.
    DataBuffer bare;
    bare.append(plain.data(), (unsigned)plain.size());
    _vmEmailCommon *c2 = _vmEmailCommon::createNewObject();
    c2->incRefCount();
    std::unique_ptr<Email2> asIs(Email2::createFromPop3(*c2, bare, true, nullptr, log));
    c2->decRefCount();
    ASSERT_TRUE(asIs);
    EXPECT_EQ(plainOf(*asIs), ".leading dot\r\n.two dots\r\nmiddle . dot\r\n.\r\nlast line\r\n");
}

TEST(EmailFromMime, DatesHeadersAndRepairs)
{
    LogNull log;
    // Only Delivery-Date: the date comes from it, the header keeps no Date field.
    std::unique_ptr<Email2> e(
        loadEmail("Delivery-Date: Wed, 03 Jan 2024 11:12:13 +0000\r\nSubject: x\r\n\r\nbody\r\n", log));
    ASSERT_TRUE(e);
    VelmoraSysTime t;
    e->getDate(t);
    EXPECT_EQ(t.m_year, 2024);
    EXPECT_EQ(t.m_month, 1);
    EXPECT_EQ(t.m_day, 3);
    EXPECT_FALSE(e->hasHeaderField("Date"));

    // A bounce's null sender: the name stays the name, the empty angle address stays empty.
    std::unique_ptr<Email2> bounce(
        loadEmail("From: MAILER DAEMON <>\r\nSubject: Undeliverable\r\n\r\nbody\r\n", log));
    ASSERT_TRUE(bounce);
    StringBuffer fromAddr, fromName;
    bounce->getFromAddrUtf8(fromAddr);
    bounce->getFromNameUtf8(fromName);
    EXPECT_STREQ(fromAddr.getString(), "");
    EXPECT_STREQ(fromName.getString(), "MAILER DAEMON");

    // Repeated To fields collapse into one list.
    std::unique_ptr<Email2> two(loadEmail("To: a@x.com\r\nTo: b@x.com\r\nSubject: x\r\n\r\nbody\r\n", log));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->getNumRecipients(Email2::kTo), 2);

    // A signed part under multipart/mixed is left in place.
    std::string mixedSigned = "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/plain"
                              "\r\n\r\nouter\r\n--m\r\nContent-Type: multipart/signed; protocol=\"application/"
                              "pkcs7-signature\"; boundary=\"s\"\r\n\r\n--s\r\nContent-Type: text/plain\r\n\r\n"
                              "inner\r\n--s\r\nContent-Type: application/pkcs7-signature\r\nContent-Transfer-"
                              "Encoding: base64\r\n\r\nAAAA\r\n--s--\r\n--m--\r\n";
    std::unique_ptr<Email2> ms(loadEmail(mixedSigned, log));
    ASSERT_TRUE(ms);
    ASSERT_EQ(ms->getNumParts(), 2);
    EXPECT_TRUE(ms->getPart(1)->equalsContentType("multipart/signed"));
    EXPECT_EQ(ms->getCommon()->m_numSigned, 0);

    // multipart/mixed holding exactly a plain-text and an HTML body becomes alternative.
    std::unique_ptr<Email2> pair(loadEmail("Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n"
                                           "Content-Type: text/plain\r\n\r\np\r\n--m\r\nContent-Type: text/html"
                                           "\r\n\r\n<p>h</p>\r\n--m--\r\n",
                                           log));
    ASSERT_TRUE(pair);
    EXPECT_TRUE(pair->isMultipartAlternative());
    EXPECT_EQ(pair->getNumParts(), 2);

    // A lone pkcs7-mime attachment is not put under multipart/mixed.
    std::unique_ptr<Email2> p7(loadEmail("Content-Type: application/pkcs7-mime; name=smime.p7m\r\nContent-"
                                         "Disposition: attachment; filename=smime.p7m\r\nContent-Transfer-"
                                         "Encoding: base64\r\n\r\nAAAA\r\n",
                                         log));
    ASSERT_TRUE(p7);
    EXPECT_TRUE(p7->equalsContentType("application/pkcs7-mime"));
    EXPECT_EQ(p7->getNumParts(), 0);

    // Uuencoded files in a text body become attachments; the text before them stays.
    std::string uu = "Subject: uu\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n\r\nbegin 644 hello.txt\r\n"
                     ",:&5L;&\\@=V]R;&0*\r\n`\r\nend\r\n";
    std::unique_ptr<Email2> u(loadEmail(uu, log));
    ASSERT_TRUE(u);
    EXPECT_EQ(summary(*u).substr(0, 40), "multipart/mixed|alts=1|att=1:hello.txt|r");
    Email2 *att = u->getAttachment(0, log);
    ASSERT_TRUE(att);
    EXPECT_EQ(std::string((const char *)att->m_body.getData2(), att->m_body.getSize()), "hello world\n");
    EXPECT_EQ(firstLine(plainOf(*u)), "See the file.");
    // "begin 6" without one of the four modes decodes nothing.
    std::unique_ptr<Email2> no(loadEmail("Content-Type: text/plain\r\n\r\nbegin 6xx not a file\r\n", log));
    ASSERT_TRUE(no);
    EXPECT_EQ(no->getNumAttachments(log), 0);
}

TEST(EmailFromMime, HostileNestingFailsWithReason)
{
    // Past the reader's cap the text does not parse at all.
    std::string deep;
    for (int i = 0; i < 80; ++i)
        deep += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    deep += "Content-Type: text/plain\r\n\r\nbottom\r\n";
    LogNull quiet;
    EXPECT_EQ(loadEmail(deep, quiet), nullptr);

    // Whatever nesting the reader accepts, the builder accepts too.
    for (int levels = 60; levels <= 68; ++levels) {
        std::string t;
        for (int i = 0; i < levels; ++i)
            t += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                 std::to_string(i) + "\r\n";
        t += "Content-Type: text/plain\r\n\r\nbottom\r\n";
        MimeMessage2 m;
        DataBuffer db;
        db.append(t.data(), (unsigned)t.size());
        bool parsed = m.loadMimeCompleteDb(db, quiet);
        std::unique_ptr<Email2> e(loadEmail(t, quiet));
        EXPECT_EQ(e != nullptr, parsed) << levels;
    }

    // A tree built by a caller deeper than the cap is refused by the builder itself.
    MimeMessage2 *root = MimeMessage2::createNewObject();
    ASSERT_TRUE(root);
    MimeMessage2 *cur = root;
    LogNull log;
    for (int i = 0; i < 200; ++i) {
        cur->newMultipartMixed(log);
        MimeMessage2 *child = MimeMessage2::createNewObject();
        cur->addPart(child);
        cur = child;
    }
    cur->setBodyFromPlainText("bottom", log);
    _vmEmailCommon *common = _vmEmailCommon::createNewObject();
    common->incRefCount();
    LogBaseCapture capture;
    Email2 *e = Email2::createFromMimeObject2(*common, *root, false, true, capture.log(), nullptr);
    EXPECT_EQ(e, nullptr);
    EXPECT_NE(capture.text().find("nested too deeply"), std::string::npos) << capture.text();
    common->decRefCount();
    VelmoraObject::deleteObject(root);
}
