// E-mails built with the model and written as MIME, read back by Debian's Python email
// package, munpack and ripmime; the charset choice against iconv; SMTP dot-stuffing against
// a Python unstuffer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PyPeer.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "email/Email2.h"
#include "foundation/VelmoraLog.h"
#include "system/IoParams.h"
#include "system/OutputDataBuffer.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

std::string str(const StringBuffer &sb)
{
    return std::string(sb.getString(), sb.getSize());
}

DataBuffer db(const std::string &s)
{
    DataBuffer d;
    d.append(s.data(), (unsigned)s.size());
    return d;
}

// Bytes that trip up careless writers: NUL, bare CR and LF, a dot after a line end, 8-bit.
std::string binaryBlob(unsigned n, unsigned seed)
{
    std::string s;
    unsigned x = seed * 2654435761u + 1;
    for (unsigned i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back((char)(x >> 16));
    }
    s += std::string("\0\r\n.\n.\r\n", 8);
    return s;
}

bool setText(Email2 &e, const std::string &text, const char *type, bool alternative, LogBase &log)
{
    DataBuffer d = db(text);
    StringBuffer ct;
    ct.setString(type);
    return alternative ? e.addAlternativeBody(d, true, ct, nullptr, log) : e.setBody(d, true, ct, nullptr, log);
}

void addAttach(Email2 &e, const char *name, const char *type, const std::string &bytes, LogBase &log)
{
    StringBuffer outType;
    ASSERT_TRUE(e.addDataAttachmentUtf8(name, type, 0, db(bytes), outType, log));
}

std::string mimeOf(Email2 &e, LogBase &log)
{
    StringBuffer out;
    EXPECT_TRUE(e.getMimeSb3(out, nullptr, log));
    return str(out);
}

void addressHeader(Email2 &e, LogBase &log)
{
    e.setHeaderField("Subject", "Quarterly figures", log);
    e.setHeaderField("Date", "Tue, 15 Dec 2026 10:20:30 +0100", log);
    e.setFromFullUtf8("Alice Sender <alice@example.org>", log);
    e.addRecipient(Email2::kTo, "Bob Receiver", "bob@example.com", log);
    e.addRecipient(Email2::kTo, "Carol, Jr.", "carol@example.net", log);
    e.addRecipient(Email2::kCc, "", "dave@example.com", log);
    e.addRecipient(Email2::kBcc, "Hidden", "hidden@example.com", log);
}

// Prints the tree (one line per part, indented), the files with the SHA-256 of their decoded
// bytes, the decoded subject, the addresses and the date as Python reads them.
const char *kTreeScript = R"PY(
import sys, hashlib, email, email.policy, email.utils
raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
out = []
def walk(p, d):
    ct = p.get_content_type()
    line = '  ' * d + ct
    fn = p.get_filename()
    if fn:
        data = p.get_payload(decode=True) or b''
        line += ' file=' + fn + ' sha=' + hashlib.sha256(data).hexdigest()[:16]
    if p.defects:
        line += ' defects=' + ','.join(type(x).__name__ for x in p.defects)
    out.append(line)
    if ct.startswith('multipart/'):
        for c in p.get_payload():
            walk(c, d + 1)
    elif ct == 'message/rfc822':
        walk(p.get_payload()[0], d + 1)
walk(msg, 0)
print('\n'.join(out))
print('subject=' + str(msg.get('subject', '')))
for h in ('from', 'to', 'cc', 'bcc'):
    vals = msg.get_all(h) or []
    for name, addr in email.utils.getaddresses([str(v) for v in vals]):
        print(h + '=' + name + '|' + addr)
if msg.get('date'):
    print('date=' + email.utils.parsedate_to_datetime(str(msg['date'])).isoformat())
)PY";

std::string sha16(const std::string &data)
{
    std::string out;
    std::string script = "import sys,hashlib\nprint(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest()[:16])\n";
    vmtest::runPython(script, data, out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

bool haveTool(const char *path)
{
    return access(path, X_OK) == 0;
}

// Runs an extractor on the message in a new directory and gives back every file it made.
std::vector<std::string> extractWith(const std::string &tool, const std::string &mime)
{
    std::vector<std::string> files;
    char dir[] = "/tmp/vm_email_extract_XXXXXX";
    if (!mkdtemp(dir))
        return files;
    std::string d = dir;
    std::string msgPath = d + "/msg.eml";
    if (!testcommon::writeFile(msgPath, mime))
        return files;
    std::string outDir = d + "/out";
    mkdir(outDir.c_str(), 0700);
    std::string cmd = tool == "munpack" ? "cd " + outDir + " && /usr/bin/munpack -q -f ../msg.eml"
                                        : "/usr/bin/ripmime -i " + msgPath + " -d " + outDir;
    std::string ignored;
    testcommon::runTool(cmd, nullptr, ignored);
    DIR *dp = opendir(outDir.c_str());
    if (dp) {
        while (struct dirent *de = readdir(dp)) {
            std::string name = de->d_name;
            if (name == "." || name == "..")
                continue;
            files.push_back(testcommon::readFile(outDir + "/" + name));
            unlink((outDir + "/" + name).c_str());
        }
        closedir(dp);
    }
    rmdir(outDir.c_str());
    unlink(msgPath.c_str());
    rmdir(d.c_str());
    return files;
}

bool isTextFile(const std::string &s)
{
    for (unsigned char c : s)
        if (c < 0x20 && c != '\r' && c != '\n')
            return false;
    return true;
}

std::string lfText(const std::string &s)
{
    std::string t;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != '\r')
            t.push_back(s[i]);
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    size_t lead = t.find_first_not_of('\n');
    return lead == std::string::npos ? std::string() : t.substr(lead);
}

struct Row {
    const char *name;
    std::function<void(Email2 &, LogBase &, std::vector<std::string> &)> build;
    const char *tree;       // the Python tree, with "{0}", "{1}"... standing for attachment hashes
    const char *subject;    // expected decoded subject
};

std::string expandHashes(const std::string &tree, const std::vector<std::string> &files)
{
    std::string t = tree;
    for (size_t i = 0; i < files.size(); ++i) {
        std::string key = "{" + std::to_string(i) + "}";
        size_t pos;
        while ((pos = t.find(key)) != std::string::npos)
            t.replace(pos, key.size(), sha16(files[i]));
    }
    return t;
}

std::string innerMessage(LogBase &log)
{
    Email2 inner;
    inner.setHeaderField("Subject", "Inner", log);
    inner.setFromFullUtf8("inner@example.org", log);
    setText(inner, "Forwarded text.\r\n", "text/plain", false, log);
    return mimeOf(inner, log);
}

const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + binaryBlob(300, 7);
const std::string kGif = std::string("GIF89a", 6) + binaryBlob(200, 8);

std::vector<Row> rows()
{
    std::vector<Row> r;
    r.push_back({"plain",
                 [](Email2 &e, LogBase &log, std::vector<std::string> &) {
                     setText(e, "Hello Bob,\r\nthe figures are attached.\r\n", "text/plain", false, log);
                 },
                 "text/plain", "Quarterly figures"});
    r.push_back({"plainHtml",
                 [](Email2 &e, LogBase &log, std::vector<std::string> &) {
                     setText(e, "Plain body\r\n", "text/plain", false, log);
                     setText(e, "<html><body><p>HTML body</p></body></html>", "text/html", true, log);
                 },
                 "multipart/alternative\n  text/plain\n  text/html", "Quarterly figures"});
    r.push_back({"htmlRelated",
                 [](Email2 &e, LogBase &log, std::vector<std::string> &files) {
                     setText(e, "Plain body\r\n", "text/plain", false, log);
                     setText(e, "<html><body><img src=\"cid:logo\"></body></html>", "text/html", true, log);
                     e.addRelatedContent(Email2::createRelatedFromDataUtf8(*e.getCommon(), "logo.png", nullptr,
                                                                           db(kPng), log),
                                         log);
                     e.addRelatedContent(
                         Email2::createRelatedFromDataNoCid(*e.getCommon(), "dot.gif", db(kGif), log), log);
                     files.push_back(kPng);
                     files.push_back(kGif);
                 },
                 "multipart/alternative\n  text/plain\n  multipart/related\n    text/html\n"
                 "    image/png file=logo.png sha={0}\n    image/gif file=dot.gif sha={1}",
                 "Quarterly figures"});
    r.push_back({"attachments",
                 [](Email2 &e, LogBase &log, std::vector<std::string> &files) {
                     setText(e, "See the files.\r\n", "text/plain", false, log);
                     files.push_back(binaryBlob(5000, 1));
                     files.push_back(binaryBlob(77, 2));
                     files.push_back("Line one\r\n.dot line\r\nFrom here\r\n");
                     files.push_back(binaryBlob(57, 3));
                     addAttach(e, "report.pdf", nullptr, files[0], log);
                     addAttach(e, "data.zip", nullptr, files[1], log);
                     addAttach(e, "notes.txt", "text/plain", files[2], log);
                     addAttach(e, "photo.jpg", nullptr, files[3], log);
                 },
                 "multipart/mixed\n  text/plain\n  application/pdf file=report.pdf sha={0}\n"
                 "  application/zip file=data.zip sha={1}\n  text/plain file=notes.txt sha={2}\n"
                 "  image/jpeg file=photo.jpg sha={3}",
                 "Quarterly figures"});
    r.push_back({"attachedMessage",
                 [](Email2 &e, LogBase &log, std::vector<std::string> &) {
                     setText(e, "A message is attached.\r\n", "text/plain", false, log);
                     ASSERT_TRUE(e.attachMessage(db(innerMessage(log)), log));
                     EXPECT_EQ(1, e.getNumAttachedMessages(log));
                 },
                 "multipart/mixed\n  text/plain\n  message/rfc822\n    text/plain", "Quarterly figures"});
    r.push_back({"report",
                 [](Email2 &e, LogBase &log, std::vector<std::string> &) {
                     StringBuffer boundary;
                     BoundaryGen::generateBoundary(boundary);
                     e.m_contentType.m_reportType.setString("delivery-status");
                     e.setContentTypeUtf8("multipart/report", nullptr, nullptr, nullptr, 0, boundary.getString(),
                                          nullptr, nullptr, log);
                     e.m_contentType.m_reportType.setString("delivery-status");
                     e.refreshContentTypeHeader(log);
                     e.removeHeaderField("Content-Transfer-Encoding", log);
                     DataBuffer t = db("The message could not be delivered.\r\n");
                     Email2 *human = e.createNonMultipart(t, true, 0, "text/plain", log);
                     DataBuffer s = db("Reporting-MTA: dns; mx.example.org\r\n\r\n"
                                       "Final-Recipient: rfc822; bob@example.com\r\nAction: failed\r\n"
                                       "Status: 5.1.1\r\n");
                     Email2 *status = e.createNonMultipart(s, true, 0, "message/delivery-status", log);
                     DataBuffer h = db("From: alice@example.org\r\nSubject: Original\r\n");
                     Email2 *hdrs = e.createNonMultipart(h, true, 0, "text/rfc822-headers", log);
                     e.insertSubPartAtIndex(human, -1);
                     e.insertSubPartAtIndex(status, -1);
                     e.insertSubPartAtIndex(hdrs, -1);
                     EXPECT_EQ(2, e.getNumReports());
                     StringBuffer rep;
                     EXPECT_TRUE(e.getReport(0, rep));
                     EXPECT_NE(nullptr, strstr(rep.getString(), "Status: 5.1.1"));
                 },
                 "multipart/report\n  text/plain\n  message/delivery-status\n  text/rfc822-headers",
                 "Quarterly figures"});
    r.push_back({"digest",
                 [](Email2 &e, LogBase &log, std::vector<std::string> &) {
                     StringBuffer boundary;
                     BoundaryGen::generateBoundary(boundary);
                     e.setContentTypeUtf8("multipart/digest", nullptr, nullptr, nullptr, 0, boundary.getString(),
                                          nullptr, nullptr, log);
                     e.removeHeaderField("Content-Transfer-Encoding", log);
                     for (int i = 0; i < 2; ++i)
                         e.insertSubPartAtIndex(
                             Email2::createRfc822AttachedMessage(*e.getCommon(), db(innerMessage(log)), log), -1);
                     EXPECT_EQ(2, e.getNumDigests());
                 },
                 "multipart/digest\n  message/rfc822\n    text/plain\n  message/rfc822\n    text/plain",
                 "Quarterly figures"});
    r.push_back({"nonAscii",
                 [](Email2 &e, LogBase &log, std::vector<std::string> &files) {
                     e.setHeaderField("Subject", "Grüße aus Köln — 日本語", log);
                     e.setFromFullUtf8("Jürgen Müller <jm@example.org>", log);
                     e.addRecipient(Email2::kCc, "Søren Ødegård", "soren@example.dk", log);
                     setText(e, "Größe und Übermaß.\r\n", "text/plain", false, log);
                     files.push_back(binaryBlob(999, 4));
                     addAttach(e, "résumé.pdf", nullptr, files[0], log);
                 },
                 "multipart/mixed\n  text/plain\n  application/pdf file=résumé.pdf sha={0}",
                 "Grüße aus Köln — 日本語"});
    return r;
}

} // namespace

TEST(Email2Build, TableReadByPythonMunpackAndRipmime)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "python3 not installed";
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        LogNull log;
        Email2 e;
        ASSERT_TRUE(e.isValidEmail());
        addressHeader(e, log);
        std::vector<std::string> files;
        row.build(e, log, files);
        std::string mime = mimeOf(e, log);
        if (const char *dump = getenv("VM_EMAIL_DUMP_DIR"))
            testcommon::writeFile(std::string(dump) + "/" + row.name + ".eml", mime);
        EXPECT_EQ(std::string::npos, mime.find("hidden@example.com")) << "a BCC recipient reached the header";

        std::string out;
        ASSERT_TRUE(vmtest::runPython(kTreeScript, mime, out)) << mime;
        std::string tree = out.substr(0, out.find("\nsubject="));
        EXPECT_EQ(expandHashes(row.tree, files), tree) << mime;
        EXPECT_NE(std::string::npos, out.find(std::string("subject=") + row.subject + "\n")) << out;
        bool nonAscii = std::string(row.name) == "nonAscii";
        EXPECT_NE(std::string::npos,
                  out.find(nonAscii ? "from=Jürgen Müller|jm@example.org\n" : "from=Alice Sender|alice@example.org\n"))
            << out;
        EXPECT_NE(std::string::npos, out.find("to=Bob Receiver|bob@example.com\nto=Carol, Jr.|carol@example.net\n"))
            << out;
        EXPECT_NE(std::string::npos, out.find("cc=|dave@example.com\n")) << out;
        if (nonAscii) {
            EXPECT_NE(std::string::npos, out.find("cc=Søren Ødegård|soren@example.dk\n")) << out;
        }
        EXPECT_EQ(std::string::npos, out.find("bcc=")) << out;
        EXPECT_NE(std::string::npos, out.find("date=2026-12-15T10:20:30+01:00\n")) << out;

        for (const char *tool : {"munpack", "ripmime"}) {
            std::string path = std::string("/usr/bin/") + tool;
            if (!haveTool(path.c_str())) {
                ADD_FAILURE() << tool << " missing (see scripts/packages/email.txt)";
                continue;
            }
            std::vector<std::string> got = extractWith(tool, mime);
            for (size_t i = 0; i < files.size(); ++i) {
                // Binary attachments must come back byte-identical. A quoted-printable text
                // attachment is canonical text that the tools write with line breaks of their
                // own (ripmime: LF and the break before the boundary; munpack reading CR LF
                // mail: CR LF, an empty first line and a stray CR at the end), so it is compared
                // line by line.
                bool found = false;
                for (const std::string &g : got)
                    found = found || g == files[i] ||
                            (isTextFile(files[i]) && lfText(g) == lfText(files[i]));
                std::string seen;
                for (const std::string &g : got)
                    seen += "[" + (isTextFile(g) ? g : std::to_string(g.size()) + " bytes") + "]";
                EXPECT_TRUE(found) << tool << " did not give attachment " << i << " byte-identical; got " << seen;
            }
        }
    }
}

// The charset chosen for a body and the bytes written, against iconv.
TEST(Email2Build, CharsetChoiceMatchesIconv)
{
    if (!vmtest::havePython() || !haveTool("/usr/bin/iconv"))
        VM_SKIP(package) << "python3 or iconv not installed";
    struct Case {
        const char *text;
        const char *charset;
    } cases[] = {
        {"Grüße aus Köln, naïve café", "iso-8859-1"},
        {"Zażółć gęślą jaźń", "iso-8859-2"},
        {"Привет, мир", "iso-8859-5"},
        {"こんにちは、世界。日本語のメール", "shift_jis"},
        {"Grüße — Привет — こんにちは", "utf-8"},
        {"plain ascii only", "us-ascii"},
    };
    const char *script = R"PY(
import sys, email, email.policy
msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)
sys.stdout.write(msg.get_content_charset() + '\n' + msg.get_payload(decode=True).hex())
)PY";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        LogNull log;
        Email2 e;
        setText(e, c.text, "text/plain", false, log);
        std::string mime = mimeOf(e, log);
        std::string out;
        ASSERT_TRUE(vmtest::runPython(script, mime, out)) << mime;
        size_t nl = out.find('\n');
        ASSERT_NE(std::string::npos, nl);
        EXPECT_EQ(c.charset, out.substr(0, nl)) << mime;
        std::string expectHex;
        std::string conv = std::string("import sys,subprocess\nsys.stdout.write(subprocess.run(['iconv','-f','utf-8','-t','") +
                           c.charset + "',sys.argv[1]],capture_output=True,check=True).stdout.hex())\n";
        ASSERT_TRUE(vmtest::runPython(conv, c.text, expectHex));
        EXPECT_EQ(expectHex, out.substr(nl + 1)) << mime;
    }
}

// Every body line that starts with "." gains one more when written for SMTP; a Python reader
// that removes the stuffing (RFC 5321 4.5.2) gives back the unstuffed text.
TEST(Email2Build, DotStuffingUndoneByUnstuffer)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "python3 not installed";
    struct Case {
        const char *name;
        const char *body;
        const char *encoding;
        bool expectChange;
    } cases[] = {
        {"leading dot", ".starts with a dot\r\nsecond line\r\n", "7bit", true},
        {"dot lines", "a\r\n.\r\nb\r\n.\r\n", "7bit", true},
        {"bare LF dots", "x\n.y\n..z\n", "7bit", true},
        {"quoted-printable", "caf\xc3\xa9\n.hidden\n", "quoted-printable", false},
        {"base64", ".a\n.b\n", "base64", false},
    };
    const char *unstuff = R"PY(
import sys
data = open(sys.argv[1], 'rb').read()
lines = data.split(b'\r\n')
sys.stdout.buffer.write(b'\r\n'.join(l[1:] if l.startswith(b'.') else l for l in lines))
)PY";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogNull log;
        Email2 e;
        e.setHeaderField("Subject", "dots", log);
        DataBuffer body = db(c.body);
        StringBuffer ct;
        ct.setString("text/plain");
        e.setBody(body, true, ct, nullptr, log);
        e.setContentEncodingNonRecursive(c.encoding, log);
        StringBuffer plain, stuffed;
        ASSERT_TRUE(e.assembleMimeBody2(plain, false, nullptr, log, 0, false, false));
        ASSERT_TRUE(e.assembleMimeBody2(stuffed, true, nullptr, log, 0, false, false));
        if (c.expectChange) {
            EXPECT_NE(str(plain), str(stuffed));
        } else {
            EXPECT_EQ(str(plain), str(stuffed));
        }
        std::string s = str(stuffed);
        EXPECT_EQ(std::string::npos, s.find("\r\n.\r\n")) << "a lone dot would end the DATA";
        if (std::string(c.name) == "leading dot") {
            EXPECT_NE(std::string::npos, s.find("\r\n\r\n..starts with a dot\r\n")) << s;
        }
        std::string back;
        ASSERT_TRUE(vmtest::runPython(unstuff, s, back));
        EXPECT_EQ(str(plain), back);
    }
}

TEST(Email2Build, DotStuffHelper)
{
    struct Case {
        const char *in;
        bool atStart;
        const char *out;
    } cases[] = {
        {".", true, ".."},
        {".", false, "."},
        {"a\n.b\r\n.\r\n", true, "a\n..b\r\n..\r\n"},
        {"..x", true, "...x"},
        {"", true, ""},
    };
    for (const Case &c : cases) {
        StringBuffer out;
        Email2::dotStuff(c.in, (unsigned)strlen(c.in), c.atStart, out);
        EXPECT_STREQ(c.out, out.getString()) << c.in;
    }
}

// Streaming to an output gives the same text as writing into a buffer, dot-stuffed alike.
TEST(Email2Build, OutputStreamMatchesText)
{
    LogNull log;
    Email2 e;
    DataBuffer body = db(".first\r\nline\r\n.\r\n");
    StringBuffer ct;
    ct.setString("text/plain");
    e.setBody(body, true, ct, nullptr, log);
    StringBuffer outType;
    e.addDataAttachmentUtf8("a.bin", nullptr, 0, db(binaryBlob(1000, 9)), outType, log);
    for (bool stuff : {false, true}) {
        StringBuffer text;
        ASSERT_TRUE(e.assembleMimeBody2(text, stuff, nullptr, log, 0, false, false));
        DataBuffer sink;
        OutputDataBuffer output(&sink);
        _vmIoParams io;
        ASSERT_TRUE(e.writeMimeToOutput(output, io, stuff, nullptr, log));
        EXPECT_EQ(str(text), std::string((const char *)sink.getData2(), sink.getSize()));
        EXPECT_EQ(stuff, str(text).find("\r\n..first\r\n") != std::string::npos);
    }
}
