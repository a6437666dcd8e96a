// The mail manager's queue files: the control header (field order, encrypted values and their
// lengths, "x-PORTAVEL-Version" last, mode 0600, secrets hidden in the log), refused line
// breaks in the envelope, LoadQueuedEmail (Bcc restored, no control field left, settings
// taken over) and a queue file sent by SendMimeBytes to aiosmtpd with its own settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MailManTestUtil.h"
#include "SmtpAiosmtpd.h"
#include "SmtpTestUtil.h"
#include "common/TestTools.h"
#include "email/ClsEmail.h"
#include "email/VmEmailTestUtil.h"
#include "mail/ClsMailMan.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace smtptest;

namespace {

typedef mmtest::Mm QMm;

// Binary mode keeps the CR LF pairs that headerLines and the tests search for; a file that cannot
// be opened reads as an empty string.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits from the start of the file up to the first empty line. The MIME follows the control
// fields with no empty line between, so the result holds the message's own header fields too,
// after the control ones.
std::vector<std::string> headerLines(const std::string &file)
{
    std::vector<std::string> v;
    size_t p = 0;
    while (p < file.size()) {
        size_t e = file.find("\r\n", p);
        // An empty line (e == p) ends the header; a tail without CR LF is dropped rather than
        // returned as a line.
        if (e == std::string::npos || e == p)
            break;
        v.push_back(file.substr(p, e - p));
        p = e + 2;
    }
    return v;
}

// Owns a fresh directory and removes it with everything in it when the test ends, also after a
// failed ASSERT. The path goes to the shell in single quotes, so it must not contain one itself.
struct TempDir {
    std::string path = makeTempDir("velmora-mmq");
    ~TempDir()
    {
        std::string out;
        testcommon::runTool("rm -rf '" + path + "'", nullptr, out);
    }
};

// Gives the manager values that SendQ2WritesTheControlHeader later reads back from the queue file.
// The password is exactly 16 characters for the length check there, and the method is given in
// lower case but comes back as "LOGIN".
void setUp(QMm &m, const char *host, int port)
{
    XString h(host), user("quser"), pw("0123456789abcdef"), method("login"), helo("testhost");
    m->put_SmtpHost(h);
    m->put_SmtpPort(port);
    m->put_SmtpUsername(user);
    m->put_SmtpPassword(pw);
    m->put_SmtpAuthMethod(method);
    m->put_HeloHostname(helo);
}

TEST(MailManQueue, ValueEncryption)
{
    QMm m;
    LogNull log;
    struct {
        const char *value;
        // Expected base64 length. "x" and the 15-character value both fill one 16-byte block, and
        // with 16 bytes more that is 32 bytes, or 44 characters. The 16-character value needs a
        // further block for padding: 48 bytes, or 64 characters.
        size_t b64;
    } cases[] = {{"x", 44}, {"0123456789abcdef", 64}, {"0123456789abcde", 44}, {"", 0}};
    for (auto &c : cases) {
        StringBuffer enc, dec;
        m->encryptQueueValue(c.value, enc, log);
        EXPECT_EQ(enc.getSize(), c.b64) << c.value;
        EXPECT_TRUE(m->decryptQueueValue(enc.getString(), dec, log));
        EXPECT_STREQ(dec.getString(), c.value);
    }
    StringBuffer dec;
    EXPECT_FALSE(m->decryptQueueValue("not base64 at all!", dec, log));
    EXPECT_EQ(dec.getSize(), 0u);
    // Another key text reads nothing.
    StringBuffer enc;
    m->encryptQueueValue("secret", enc, log);
    XString key("otherkey");
    m->put_QueueKeyText(key);
    // The result is deliberately not asserted: the test requires only that the original text does
    // not come back under the other key.
    m->decryptQueueValue(enc.getString(), dec, log);
    EXPECT_STRNE(dec.getString(), "secret");
}

TEST(MailManQueue, SendQ2WritesTheControlHeader)
{
    TempDir dir;
    QMm m;
    setUp(m, "smtp.example.test", 587);
    VmEmail e;
    e.put_Utf8(true);
    e.put_From("a@x.test");
    e.AddTo("Bob", "b@y.test");
    e.AddBcc("Hidden", "h@y.test");
    e.put_Subject("queued");
    e.put_Body("queued body");
    XString target(dir.path.c_str());
    ASSERT_TRUE(m->SendQ2(*static_cast<ClsEmail *>(e.getImpl()), target)) << m.err();
    XString qf;
    m->get_LastSendQFilename(qf);
    std::string path = qf.getUtf8();
    // The three extra characters cover "/e_", so this checks both the directory and the start of
    // the generated file name.
    ASSERT_EQ(path.compare(0, dir.path.size() + 3, dir.path + "/e_"), 0) << path;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string file = readAll(path);
    std::vector<std::string> lines = headerLines(file);
    std::vector<std::string> names;
    size_t versionAt = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string n = lines[i].substr(0, lines[i].find(':'));
        // Collects from the whole header, so an "x-" field among the message's own fields would
        // also show up and break the comparison with the expected list.
        if (n.compare(0, 2, "x-") == 0)
            names.push_back(n);
        if (n == "x-PORTAVEL-Version")
            versionAt = i;
    }
    std::vector<std::string> want = {"x-sendMime",     "x-from",          "x-bounceAddr",   "x-recipients",
                                     "x-smtpPort",     "x-smtpHost",      "x-smtpUsername", "x-smtpPassword",
                                     "x-smtpAuthMethod", "x-sendIndividual", "x-startTls",   "x-ssl",
                                     "x-autoGenMsgId", "x-heloHostname",  "x-PORTAVEL-Version"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(lines[0], "x-sendMime: yes");
    EXPECT_EQ(lines[versionAt], "x-PORTAVEL-Version: 9.5.0.84");
    // versionAt counts all header lines, names only the "x-" ones. With 15 control fields the
    // version must be at index 14, which proves that no other line stands before or between them.
    EXPECT_EQ(versionAt + 1, names.size());
    // Equal positions mean that the first x-recipients field has exactly this text, with the To
    // address before the Bcc one. That the field exists at all is shown by the list of names
    // above.
    EXPECT_EQ(file.find("x-recipients: b@y.test, h@y.test\r\n"), file.find("x-recipients"));
    // A 16-byte password is 48 bytes of ciphertext, 64 base64 characters.
    for (const std::string &l : lines) {
        if (l.compare(0, 16, "x-smtpPassword: ") == 0) {
            EXPECT_EQ(l.size() - 16, 64u) << l;
        }
    }
    EXPECT_EQ(file.find("0123456789abcdef"), std::string::npos);
    // The MIME follows the control header directly; it has no Bcc field.
    std::string mime = file.substr(file.find("\r\n", file.find("x-PORTAVEL-Version")) + 2);
    EXPECT_EQ(mime.find("h@y.test"), std::string::npos);
    EXPECT_NE(mime.find("queued body"), std::string::npos);
    // The log shows the encrypted values as "****".
    std::string log = m.err();
    EXPECT_NE(log.find("x-smtpPassword: ****"), std::string::npos) << log;
    // 16 is the length of "x-smtpPassword: ", so pwAt is the start of the encrypted value; its
    // first 20 characters are enough to recognise it in the log.
    size_t pwAt = file.find("x-smtpPassword: ") + 16;
    EXPECT_EQ(log.find(file.substr(pwAt, 20)), std::string::npos);

    // Back: the Bcc recipient restored, no control field left, settings taken over.
    QMm r;
    XString p(path.c_str());
    // The loading manager is new and was given no settings, so the values read from it below come
    // from the queue file. The returned e-mail is held by reference count and released with
    // decRefCount once its MIME has been read.
    ClsEmail *back = r->LoadQueuedEmail(p);
    ASSERT_NE(back, nullptr) << r.err();
    EXPECT_TRUE(back->hasRecipient("h@y.test"));
    EXPECT_TRUE(back->hasRecipient("b@y.test"));
    XString backMime;
    back->GetMime(backMime);
    // Searches the entire MIME, body included, so the text of the test message must not contain
    // "x-" itself.
    EXPECT_EQ(std::string(backMime.getUtf8()).find("x-"), std::string::npos) << backMime.getUtf8();
    back->decRefCount();
    XString host, user, pw, method;
    r->get_SmtpHost(host);
    r->get_SmtpUsername(user);
    r->get_SmtpPassword(pw);
    r->get_SmtpAuthMethod(method);
    EXPECT_STREQ(host.getUtf8(), "smtp.example.test");
    EXPECT_EQ(r->get_SmtpPort(), 587);
    EXPECT_STREQ(user.getUtf8(), "quser");
    EXPECT_STREQ(pw.getUtf8(), "0123456789abcdef");
    EXPECT_STREQ(method.getUtf8(), "LOGIN");

    // A path that is no directory is the file itself; "\" is taken for "/".
    XString filePath((dir.path + "\\named.eml").c_str());
    ASSERT_TRUE(m->SendQ2(*static_cast<ClsEmail *>(e.getImpl()), filePath)) << m.err();
    EXPECT_EQ(access((dir.path + "/named.eml").c_str(), F_OK), 0);
}

TEST(MailManQueue, LineBreaksInTheEnvelopeAreRefused)
{
    TempDir dir;
    QMm m;
    // Written out unchanged, this sender would end the x-from line and add a second x-smtpHost
    // field. The recipient below tries the same with a bare LF.
    XString from("a@x.test\r\nx-smtpHost: evil.test"), to("b@y.test"), mime("Subject: s\r\n\r\nbody text here\r\n");
    XString qdir(dir.path.c_str());
    m->put_QueueDir(qdir);
    EXPECT_FALSE(m->SendMimeQ(from, to, mime));
    XString from2("a@x.test"), to2("b@y.test\nx-ssl: no");
    EXPECT_FALSE(m->SendMimeQ(from2, to2, mime));
    std::string out;
    // The refusal has to come before any file is created; -A lists dot files too, so a hidden
    // leftover would also be noticed.
    testcommon::runTool("ls -A '" + dir.path + "'", nullptr, out);
    EXPECT_EQ(out, "");
    // A good envelope goes to the configured directory.
    EXPECT_TRUE(m->SendMimeQ(from2, to, mime)) << m.err();
}

TEST(MailManQueue, MissingQueueDirectory)
{
    QMm m;
    VmEmail e;
    e.put_From("a@x.test");
    e.AddTo("", "b@y.test");
    StringBuffer dirFound;
    LogNull log;
    // The failure expected below can occur only where no queue directory is found, so the test is
    // skipped on a computer that has one.
    if (m->findQueueDir(dirFound, log))
        VM_SKIP(machine) << "a queue directory is configured on this computer";
    EXPECT_FALSE(m->SendQ(*static_cast<ClsEmail *>(e.getImpl())));
    EXPECT_NE(m.err().find("may not be installed"), std::string::npos);
}

TEST(MailManQueue, QueueFileSentWithItsOwnSettings)
{
    Aiosmtpd &srv = aiosmtpd();
    if (srv.ports.size() != 6)
        VM_SKIP_FOR(srv.why);
    TempDir dir;
    QMm writer;
    XString h("127.0.0.1"), helo("testhost");
    writer->put_SmtpHost(h);
    writer->put_SmtpPort(srv.ports["plain"]);
    writer->put_HeloHostname(helo);
    XString from("a@x.test"), to("b@y.test, c@y.test"), mime("Subject: q\r\n\r\nfrom the queue\r\n");
    XString qfile((dir.path + "/one.eml").c_str());
    // The queue directory is set to a path that is no directory, so the message is written to that
    // very file and can be loaded by a known name.
    writer->put_QueueDir(qfile);
    ASSERT_TRUE(writer->SendMimeQ(from, to, mime)) << writer.err();
    DataBuffer bytes;
    ASSERT_TRUE(bytes.loadFileUtf8((dir.path + "/one.eml").c_str(), nullptr));
    // Kept to check after the send that the caller's buffer still has its full length, control
    // header included.
    unsigned size = bytes.getSize();

    QMm sender;
    // The .invalid domain is reserved and never resolves, so the message can reach the test server
    // only through the host and port in the queue file.
    XString other("other.invalid");
    sender->put_SmtpHost(other);
    sender->put_SmtpPort(2525);
    XString empty;
    int before = srv.count();
    // Sender and recipients are passed empty, so the envelope has to come from the x-from and
    // x-recipients fields.
    ASSERT_TRUE(sender->SendMimeBytes(empty, empty, bytes, nullptr)) << sender.err();
    std::string rec = srv.message(before + 1);
    // Exact equality shows that the whole control header was cut off before the data was sent.
    EXPECT_EQ(b64decode(jsonField(rec, "data")), "Subject: q\r\n\r\nfrom the queue\r\n");
    EXPECT_NE(rec.find("c@y.test"), std::string::npos);
    EXPECT_EQ(bytes.getSize(), size);
    // The file's settings served that send only.
    XString host;
    sender->get_SmtpHost(host);
    EXPECT_STREQ(host.getUtf8(), "other.invalid");
    EXPECT_EQ(sender->get_SmtpPort(), 2525);

    // Too little MIME after the control header: false, nothing changes but the reason.
    DataBuffer shortFile;
    // Only the 12 bytes of "Subject: s" and its CR LF follow the version line, which ends the
    // control header.
    const char *s = "x-from: a@x.test\r\nx-PORTAVEL-Version: 9.5.0.84\r\nSubject: s\r\n";
    shortFile.append(s, (unsigned)strlen(s));
    EXPECT_FALSE(sender->SendMimeBytes(empty, empty, shortFile, nullptr));
    XString reason;
    sender->get_SmtpFailReason(reason);
    EXPECT_STREQ(reason.getUtf8(), "Failed");
}

} // namespace
