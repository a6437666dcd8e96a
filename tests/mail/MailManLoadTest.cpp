// The mail manager's loaders and MX lookups through VmMailMan: mbox files written by Python's
// mailbox.mbox (LF and CR LF, a zero byte, a quoted "From " body line) compared message by
// message with what Python reads; the first line of a file without a separator; Filter and
// ResetDateOnLoad on mbox, XML and MIME loads; "VMX-" fields removed from everything loaded;
// EML and XML forms; MxLookup and MxLookupAll against dnsmasq with preferences 20, 10, 30.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "SmtpTestUtil.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "common/TestTools.h"
#include "email/VmEmail.h"
#include "email/VmEmailBundle.h"
#include "foundation/LogBase.h"
#include "mail/VmMailMan.h"
#include "net/MsMx.h"
#include "net/NetTestUtil.h"
#include "net/ScoredStrings.h"
#include "common/TestSkip.h"

namespace {

// A null pointer becomes an empty string here, so the getters can be compared as std::string
// without a crash on null.
std::string text(const char *s) { return s ? s : ""; }

// Line ends as LF, trailing line ends and blanks dropped.
std::string norm(std::string s)
{
    // Each CR is dropped wherever it stands, so a body from the CR LF file and one from the LF
    // file end up the same.
    std::string o;
    for (char c : s)
        if (c != '\r')
            o += c;
    // Blanks and line ends are stripped in whatever order they come: "body one\r\n \r\n" is first
    // "body one\n \n" and then "body one".
    while (!o.empty() && (o.back() == '\n' || o.back() == ' '))
        o.pop_back();
    return o;
}

// A JSON string value from the position of its opening quote (\n, \", \\ and \u00XX).
std::string jsonString(const std::string &j, size_t &p)
{
    std::string v;
    // The caller passes p on the opening quote, which the first ++p steps over. The loop stops on
    // the closing quote, or at the end of the text if there is none.
    for (++p; p < j.size() && j[p] != '"'; ++p) {
        if (j[p] != '\\') {
            v += j[p];
            continue;
        }
        // Steps over the backslash, so an escaped quote is taken as a character and does not end
        // the string.
        char c = j[++p];
        if (c == 'n')
            v += '\n';
        else if (c == 'u') {
            v += (char)strtol(j.substr(p + 1, 4).c_str(), nullptr, 16);
            p += 4;
        } else
            v += c;
    }
    // Leaves p just past the closing quote, so that the caller's next search starts outside the
    // string.
    ++p;
    return v;
}

// A multipart message has no single body to compare: body then stays empty and parts is what the
// test checks.
struct PyMessage {
    std::string subject, body;
    bool multipart;
    int parts;
};

// A forward scan, not a JSON parser: it needs the keys subject, body and parts in this order in
// each object, with one blank after the colon. A file that cannot be read gives an empty vector,
// which the caller must check for.
std::vector<PyMessage> readExpected(const std::string &path)
{
    std::ifstream f(path);
    std::string j((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<PyMessage> out;
    size_t p = 0;
    while ((p = j.find("\"subject\": ", p)) != std::string::npos) {
        PyMessage m;
        // The key with its quotes, colon and blank is 11 characters long, so p lands on the
        // opening quote that jsonString needs. The 8 and 9 below are the same sum for body and
        // parts.
        p += 11;
        m.subject = jsonString(j, p);
        p = j.find("\"body\": ", p) + 8;
        // A body of null marks a multipart message. It must be tested before jsonString is called,
        // which would take the n for an opening quote.
        m.multipart = j.compare(p, 4, "null") == 0;
        if (!m.multipart)
            m.body = jsonString(j, p);
        p = j.find("\"parts\": ", p) + 9;
        // atoi stops at the first character that is not a digit, so the rest of the JSON text does
        // no harm.
        m.parts = atoi(j.c_str() + p);
        out.push_back(m);
    }
    return out;
}

// Holds the directory of mbox files for as long as the object lives. An empty why means that the
// files were written; otherwise it is the text the test skips with.
struct PyBoxes {
    std::string dir, why;
    PyBoxes()
    {
        dir = smtptest::makeTempDir("velmora-mbox");
        std::string out;
        if (testcommon::runTool("/usr/bin/python3 " VELMORA_TEST_DATA_DIR "/mbox_write.py " + dir, nullptr, out) != 0)
            why = "python3 could not write the mbox files: " + out;
    }
    ~PyBoxes()
    {
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", dir.c_str());
    }
};

PyBoxes &pyBoxes()
{
    // Built on the first call and shared by both parameters, so Python runs once; the directory is
    // removed when the program ends.
    static PyBoxes b;
    return b;
}

// Binary mode keeps the CR LF pairs as given. The temporary stream is closed at the end of its
// statement, so the bytes are on disk before a loader opens the returned path.
std::string writeTemp(const std::string &dir, const char *name, const std::string &bytes)
{
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The year in UTC; tm_year counts from 1900, so 124 stands for 2024.
int currentYear()
{
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    return t.tm_year + 1900;
}

} // namespace

// The parameter is a file name inside the shared directory of pyBoxes().
class MailManMbox : public ::testing::TestWithParam<const char *> {};

TEST_P(MailManMbox, EqualsWhatPythonReads)
{
    PyBoxes &py = pyBoxes();
    if (!py.why.empty())
        VM_SKIP_FOR(py.why);
    std::vector<PyMessage> expected = readExpected(py.dir + "/expected.json");
    // Without this check a missing or unreadable expected.json would give no messages to compare.
    ASSERT_EQ(expected.size(), 4u);
    VmMailMan mm;
    mm.put_Utf8(true);
    VmEmailBundle *b = mm.LoadMbx((py.dir + "/" + GetParam()).c_str());
    ASSERT_NE(b, nullptr) << mm.lastErrorText();
    EXPECT_TRUE(mm.get_LastMethodSuccess());
    ASSERT_EQ(b->get_MessageCount(), (int)expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // The test deletes the e-mail it gets here as well as the bundle: the two are released
        // separately.
        VmEmail *e = b->GetEmail((int)i);
        ASSERT_NE(e, nullptr);
        e->put_Utf8(true);
        EXPECT_EQ(text(e->subject()), expected[i].subject);
        if (expected[i].multipart) {
            // The body part is not counted as an attachment, so a message that Python sees with 3
            // parts must show 2 attachments.
            EXPECT_EQ(e->get_NumAttachments() + 1, expected[i].parts);
        } else {
            // A zero byte reads as a line break.
            std::string want = expected[i].body;
            for (char &c : want)
                if (c == '\0')
                    c = '\n';
            EXPECT_EQ(norm(text(e->body())), norm(want)) << "message " << i;
        }
        // The separator lines are not part of the messages.
        VmString mime;
        ASSERT_TRUE(e->GetMime(mime));
        EXPECT_EQ(std::string(text(mime.getUtf8())).find("From MAILER-DAEMON"), std::string::npos);
        delete e;
    }
    delete b;
}

// Both files are held against the same expected.json, so the line ends of the mbox file must make
// no difference to what is loaded.
INSTANTIATE_TEST_SUITE_P(LineEndings, MailManMbox, ::testing::Values("lf.mbox", "crlf.mbox"));

TEST(MailManLoad, MboxFirstLineFilterDateAndControlFields)
{
    std::string dir = smtptest::makeTempDir("velmora-mmload");
    // No separator at the start: the first line belongs to the first message.
    std::string path = writeTemp(dir, "nofrom.mbox",
                                 "Subject: first\r\nDate: Mon, 01 Jan 2001 10:00:00 +0000\r\n\r\nbody one\r\n"
                                 "From x@x.test Mon Jan  1 10:00:00 2001\r\nSubject: second\r\n"
                                 "VMX-FileDistList: /etc/passwd\r\nVMX-Bcc: evil@x.test\r\n"
                                 "Date: Mon, 01 Jan 2001 10:00:00 +0000\r\n\r\nbody two\r\n");
    VmMailMan mm;
    mm.put_Utf8(true);
    VmEmailBundle *b = mm.LoadMbx(path.c_str());
    ASSERT_NE(b, nullptr) << mm.lastErrorText();
    // The "From " line in the middle splits the text in two. The file's first line is a header
    // field, and the subject check below shows that it was not swallowed as a separator.
    ASSERT_EQ(b->get_MessageCount(), 2);
    VmEmail *e1 = b->GetEmail(0);
    VmEmail *e2 = b->GetEmail(1);
    EXPECT_EQ(text(e1->subject()), "first");
    EXPECT_EQ(norm(text(e1->body())), "body one");
    EXPECT_EQ(text(e2->subject()), "second");
    // The second message brings two VMX- fields. Neither may be left in the header, and the
    // distribution list property must not have picked up the path.
    EXPECT_EQ(text(e2->header()).find("VMX-"), std::string::npos) << e2->header();
    EXPECT_EQ(text(e2->fileDistList()), "");
    delete e1;
    delete e2;
    delete b;

    // Filter and ResetDateOnLoad.
    mm.put_Filter("subject = \"second\"");
    // Filter and this setting stay on the manager for later loads, which is why they are put back
    // before the XML part.
    mm.put_ResetDateOnLoad(true);
    b = mm.LoadMbx(path.c_str());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->get_MessageCount(), 1);
    VmEmail *e = b->GetEmail(0);
    EXPECT_EQ(text(e->subject()), "second");
    // Both messages in the file are dated 2001, so the current year can come only from the reset
    // on load.
    EXPECT_NE(text(e->emailDateStr()).find(std::to_string(currentYear())), std::string::npos) << e->emailDateStr();

    // The XML bundle form with the same settings.
    VmString xml;
    // Both settings are cleared before the bundle is loaded for the XML: under the old filter the
    // XML would hold one message and the count of 2 below would fail.
    mm.put_Filter("");
    mm.put_ResetDateOnLoad(false);
    VmEmailBundle *all = mm.LoadMbx(path.c_str());
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(all->GetXml(xml));
    std::string xmlPath = writeTemp(dir, "bundle.xml", text(xml.getUtf8()));
    VmEmailBundle *fromXml = mm.LoadXmlFile(xmlPath.c_str());
    ASSERT_NE(fromXml, nullptr) << mm.lastErrorText();
    EXPECT_EQ(fromXml->get_MessageCount(), 2);
    delete fromXml;
    // The XML file holds both messages with their 2001 dates, so one message with this year's date
    // shows that both settings act on XML loads too.
    mm.put_Filter("subject = \"first\"");
    mm.put_ResetDateOnLoad(true);
    fromXml = mm.LoadXmlFile(xmlPath.c_str());
    ASSERT_NE(fromXml, nullptr) << mm.lastErrorText();
    ASSERT_EQ(fromXml->get_MessageCount(), 1);
    VmEmail *x = fromXml->GetEmail(0);
    EXPECT_EQ(text(x->subject()), "first");
    EXPECT_NE(text(x->emailDateStr()).find(std::to_string(currentYear())), std::string::npos);
    delete x;
    delete fromXml;
    fromXml = mm.LoadXmlString(text(xml.getUtf8()).c_str());
    ASSERT_NE(fromXml, nullptr);
    // The filter for "first" is still set, so the string form also gives one message out of two.
    EXPECT_EQ(fromXml->get_MessageCount(), 1);
    delete fromXml;
    // A missing XML file gives null, while a missing mbox file, further down, gives a bundle with
    // no messages.
    EXPECT_EQ(mm.LoadXmlFile((dir + "/missing.xml").c_str()), nullptr);
    delete all;
    delete e;
    delete b;

    // An unreadable mbox file gives an empty bundle.
    b = mm.LoadMbx((dir + "/missing.mbox").c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->get_MessageCount(), 0);
    delete b;
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

TEST(MailManLoad, EmlMimeAndXmlEmail)
{
    std::string dir = smtptest::makeTempDir("velmora-mmeml");
    const std::string mime = "Subject: eml\r\nFrom: a@x.test\r\nVMX-Bcc: evil@x.test\r\n"
                             "Date: Mon, 01 Jan 2001 10:00:00 +0000\r\n\r\nthe body\r\n";
    std::string path = writeTemp(dir, "m.eml", mime);
    VmMailMan mm;
    mm.put_Utf8(true);
    VmEmail *e = mm.LoadEml(path.c_str());
    ASSERT_NE(e, nullptr) << mm.lastErrorText();
    EXPECT_EQ(text(e->subject()), "eml");
    EXPECT_EQ(norm(text(e->body())), "the body");
    EXPECT_EQ(text(e->header()).find("VMX-"), std::string::npos);
    // ResetDateOnLoad has not been turned on for this manager yet, so the date in the file must
    // come through.
    EXPECT_NE(text(e->emailDateStr()).find("2001"), std::string::npos) << "ResetDateOnLoad does not apply";
    VmString xml;
    // Taken before the e-mail is deleted; the two XML loads at the end of the test read this text
    // back.
    ASSERT_TRUE(e->GetXml(xml));
    delete e;

    EXPECT_EQ(mm.LoadEml((dir + "/none.eml").c_str()), nullptr);
    EXPECT_FALSE(mm.get_LastMethodSuccess());
    EXPECT_NE(text(mm.lastErrorText()).find("filename"), std::string::npos);

    // The same MIME text as in the file, now with the reset on: the 2001 date must give way to the
    // current year.
    mm.put_ResetDateOnLoad(true);
    e = mm.LoadMime(mime.c_str());
    ASSERT_NE(e, nullptr) << mm.lastErrorText();
    EXPECT_EQ(text(e->header()).find("VMX-"), std::string::npos);
    EXPECT_NE(text(e->emailDateStr()).find(std::to_string(currentYear())), std::string::npos);
    delete e;

    e = mm.LoadXmlEmailString(text(xml.getUtf8()).c_str());
    ASSERT_NE(e, nullptr) << mm.lastErrorText();
    EXPECT_EQ(text(e->subject()), "eml");
    delete e;
    std::string xmlPath = writeTemp(dir, "m.xml", text(xml.getUtf8()));
    e = mm.LoadXmlEmail(xmlPath.c_str());
    ASSERT_NE(e, nullptr) << mm.lastErrorText();
    EXPECT_EQ(text(e->subject()), "eml");
    delete e;
    EXPECT_EQ(mm.LoadXmlEmail((dir + "/none.xml").c_str()), nullptr);
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

// ---------------- MX ----------------

namespace {

// Runs a DNS server for one test and points the lookups at it. A null server after construction
// means that the test has to skip, with the reason in why.
struct MxServer {
    std::unique_ptr<nettest::Peer> server;
    std::string why;
    MxServer()
    {
        if (!nettest::haveTool("dnsmasq")) {
            why = "dnsmasq is not installed";
            return;
        }
        // dnsmasq also listens on TCP at its port: a server that never answers is started
        // again on another port.
        for (int attempt = 0; attempt < 4; ++attempt) {
            // The port is found free for UDP only, so TCP may be taken on it; hence up to four
            // tries, each with a newly chosen port.
            int port = nettest::freePort(AF_INET, SOCK_DGRAM);
            std::string p = std::to_string(port);
            // The hosts are given in the order 20, 10, 30, so a sorted result cannot come from the
            // order of the options. With --local=/test/ an unknown name such as nothere.test is
            // answered here and not forwarded; -k keeps the server in the foreground as the child
            // process.
            server.reset(new nettest::Peer({"dnsmasq", "-k", "-C", nettest::emptyFile(), "--pid-file=", "--port=" + p,
                                            "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv",
                                            "--no-hosts", "--local=/test/", "--mx-host=mm.test,mx20.mm.test,20",
                                            "--mx-host=mm.test,mx10.mm.test,10", "--mx-host=mm.test,mx30.mm.test,30"}));
            velmora::MsDnsUtil::setNameserver(("127.0.0.1:" + p).c_str());
            velmora::ScoredStrings probe;
            velmora::LogNull log;
            // Up to 50 probes with 30 ms between them give the server at least 1.5 seconds to come
            // up on each port. The first answer ends the constructor with server set.
            for (int i = 0; i < 50; ++i) {
                if (velmora::MsMx::MxLookup("mm.test", probe, log))
                    return;
                usleep(30000);
            }
        }
        why = "dnsmasq did not answer on a loopback port";
        // Dropping the server is what tells the test that the set-up failed.
        server.reset();
        velmora::MsDnsUtil::setNameserver("");
    }
    // The nameserver is set through a static call and would otherwise outlast this object, leaving
    // later lookups pointed at a stopped server.
    ~MxServer() { velmora::MsDnsUtil::setNameserver(""); }
};

} // namespace

TEST(MailManMx, PreferencesOrderTheHosts)
{
    MxServer dns;
    if (!dns.server)
        VM_SKIP_FOR(dns.why);
    VmMailMan mm;
    mm.put_Utf8(true);
    VmStringArray *all = mm.MxLookupAll("someone@mm.test");
    ASSERT_NE(all, nullptr) << mm.lastErrorText();
    EXPECT_TRUE(mm.get_LastMethodSuccess());
    // The lowest preference comes first: 10, 20, 30.
    ASSERT_EQ(all->get_Count(), 3);
    EXPECT_EQ(text(all->getString(0)), "mx10.mm.test");
    EXPECT_EQ(text(all->getString(1)), "mx20.mm.test");
    EXPECT_EQ(text(all->getString(2)), "mx30.mm.test");
    delete all;
    VmString host;
    // An address with a display name, a plain address and a bare domain all lead to the same MX
    // records.
    ASSERT_TRUE(mm.MxLookup("Someone <someone@mm.test>", host)) << mm.lastErrorText();
    EXPECT_EQ(text(host.getUtf8()), "mx10.mm.test");
    EXPECT_EQ(text(mm.mxLookup("mm.test")), "mx10.mm.test");
    EXPECT_FALSE(mm.MxLookup("x@nothere.test", host));
    // host still held mx10.mm.test from the lookup above, so a failed lookup has to clear it.
    EXPECT_EQ(text(host.getUtf8()), "");
    EXPECT_EQ(mm.MxLookupAll("x@nothere.test"), nullptr);
}
