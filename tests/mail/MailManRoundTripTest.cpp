// A message sent by VmMailMan::SendEmail to aiosmtpd, delivered from there into dovecot's
// maildir (a CR LF file in new/, owned by the mail user) and fetched back with FetchEmail:
// body and attachments equal. The same message carrying "VMX-FileDistList" and "VMX-Bcc"
// fields, as a hostile sender would write them, comes back without them, and sending the
// fetched e-mail on reaches only its own recipients.
#include <gtest/gtest.h>

#include <fstream>

#include "MailManPopTestUtil.h"
#include "SmtpAiosmtpd.h"
#include "api/VmByteData.h"
#include "api/VmStringArray.h"
#include "email/VmEmail.h"
#include "common/TestSkip.h"

using namespace mmpop;

namespace {

// The data of the aiosmtpd record with CR LF line endings, as a maildir file holds it.
std::string deliveredData(const std::string &rec)
{
    std::string data = smtptest::b64decode(smtptest::jsonField(rec, "data")), out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r'))
            out += '\r';
        out += data[i];
    }
    return out;
}

std::string lastUidl(VmMailMan &mm)
{
    VmStringArray *a = mm.GetUidls();
    std::string u = a && a->get_Count() ? text(a->getString(a->get_Count() - 1)) : "";
    delete a;
    return u;
}

std::string bytesOf(VmByteData &d) { return std::string((const char *)d.getData(), d.getSize()); }

} // namespace

TEST(MailManRoundTrip, SmtpToMaildirToPop3)
{
    NEED_DOVECOT();
    smtptest::Aiosmtpd &srv = smtptest::aiosmtpd();
    if (srv.ports.size() != 6)
        VM_SKIP_FOR(srv.why);
    VmMailMan mm;
    setUp(mm, "mm8", dc.port);
    mm.put_SmtpHost("127.0.0.1");
    mm.put_SmtpPort(srv.ports["plain"]);
    mm.put_HeloHostname("testhost");
    mm.put_StartTLSifPossible(false);

    VmEmail e;
    e.put_Utf8(true);
    e.put_Subject("round trip \xc3\xa4");
    e.put_From("Alice <alice@x.test>");
    e.AddTo("Bob", "bob@x.test");
    e.put_Body("first line\r\n.dot line\r\nK\xc3\xa4se\r\n");
    ASSERT_TRUE(e.AddStringAttachment("notes.txt", "attached text\r\n"));
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += (char)i;
    VmByteData bin;
    bin.append2(binary.data(), (unsigned)binary.size());
    ASSERT_TRUE(e.AddDataAttachment("all.bin", bin));

    int before = srv.count();
    ASSERT_TRUE(mm.SendEmail(e)) << mm.lastErrorText();
    std::string rec = srv.message(before + 1);
    ASSERT_FALSE(rec.empty());
    std::string delivered = deliveredData(rec);
    ASSERT_TRUE(dc.seed("mm8", {delivered}));

    std::string uidl = lastUidl(mm);
    ASSERT_FALSE(uidl.empty()) << mm.lastErrorText();
    VmEmail *got = mm.FetchEmail(uidl.c_str());
    ASSERT_NE(got, nullptr) << mm.lastErrorText();
    got->put_Utf8(true);
    EXPECT_EQ(text(got->subject()), "round trip \xc3\xa4");
    EXPECT_EQ(text(got->body()), "first line\r\n.dot line\r\nK\xc3\xa4se\r\n");
    ASSERT_EQ(got->get_NumAttachments(), 2);
    EXPECT_EQ(text(got->getAttachmentFilename(0)), "notes.txt");
    VmByteData a0, a1;
    ASSERT_TRUE(got->GetAttachmentData(0, a0));
    ASSERT_TRUE(got->GetAttachmentData(1, a1));
    EXPECT_EQ(bytesOf(a0), "attached text\r\n");
    EXPECT_EQ(bytesOf(a1), binary);
    delete got;

    // The same message as a hostile sender writes it: fields that would steer SendEmail.
    std::string listFile = dc.dir + "/list.txt";
    std::ofstream(listFile) << "listed@x.test\n";
    std::string hostile = "VMX-FileDistList: " + listFile + "\r\nVMX-Bcc: evil@x.test\r\n" + delivered;
    ASSERT_TRUE(dc.seed("mm8", {hostile}));
    mm.Pop3EndSession();
    uidl = lastUidl(mm);
    got = mm.FetchEmail(uidl.c_str());
    ASSERT_NE(got, nullptr) << mm.lastErrorText();
    EXPECT_EQ(text(got->header()).find("VMX-"), std::string::npos) << got->header();
    EXPECT_EQ(text(got->getHeaderField("VMX-Bcc")), "");
    EXPECT_EQ(text(got->fileDistList()), "");
    EXPECT_EQ(got->get_NumAttachments(), 2);
    // Sent on, it reaches its own recipient only.
    before = srv.count();
    ASSERT_TRUE(mm.SendEmail(*got)) << mm.lastErrorText();
    rec = srv.message(before + 1);
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(rec.find("evil@x.test"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("listed@x.test"), std::string::npos) << rec;
    EXPECT_NE(rec.find("bob@x.test"), std::string::npos) << rec;
    delete got;

    // The MIME of the hostile message keeps the bytes as the server has them; the loaders
    // drop the fields.
    VmByteData raw;
    ASSERT_TRUE(mm.FetchMime(uidl.c_str(), raw)) << mm.lastErrorText();
    EXPECT_EQ(bytesOf(raw), hostile);
    VmEmail *loaded = mm.LoadMime(bytesOf(raw).c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(text(loaded->header()).find("VMX-"), std::string::npos);
    delete loaded;
}
