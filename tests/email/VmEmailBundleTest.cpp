// The e-mail bundle: the XML round trip keeps the bundle order and passes xmllint, sorting by
// date and subject matches a Python sort of the same e-mails, Bcc recipients survive the MIME
// snapshot, shared e-mail objects, header searches, UIDLs, and the failure texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "api/ClsStringArray.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/PyPeer.h"
#include "email/VmEmail.h"
#include "email/VmEmailBundle.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

namespace {

struct Mail {
    const char *subject, *date, *from, *to;
};

const Mail kMails[] = {
    {"Banana split", "Tue, 03 Mar 2020 10:00:00 +0000", "Carol <carol@example.com>", "zed@example.com"},
    {"apple pie", "Mon, 02 Mar 2020 23:30:00 -0500", "alice@example.com", "amy@example.com"},
    {"Cherry tart", "Tue, 03 Mar 2020 04:00:00 +0200", "Bob <bob@example.com>", "mike@example.com"},
    {"Date loaf", "Sun, 01 Mar 2020 12:00:00 +0000", "dave@example.com", "bea@example.com"},
    {"elderberry", "Wed, 04 Mar 2020 01:00:00 +0900", "erin@example.com", "carl@example.com"},
};

std::unique_ptr<VmEmail> makeMail(const Mail &m, int i)
{
    std::unique_ptr<VmEmail> e(new VmEmail());
    e->put_Subject(m.subject);
    e->put_From(m.from);
    e->AddTo("", m.to);
    e->put_Body("body text");
    std::string uidl = "uidl-" + std::to_string(i);
    e->AddHeaderField("X-UIDL", uidl.c_str());
    std::string id = "<id" + std::to_string(i) + "@example.com>";
    e->AddHeaderField("Message-ID", id.c_str());
    e->put_EmailDateStr(m.date);
    return e;
}

std::vector<std::string> subjects(VmEmailBundle &b)
{
    std::vector<std::string> v;
    for (int i = 0; i < b.get_MessageCount(); ++i) {
        std::unique_ptr<VmEmail> e(b.GetEmail(i));
        VmString s;
        e->get_Subject(s);
        v.push_back(s.getString());
    }
    return v;
}

void fill(VmEmailBundle &b)
{
    for (int i = 0; i < (int)(sizeof kMails / sizeof kMails[0]); ++i) {
        std::unique_ptr<VmEmail> e = makeMail(kMails[i], i);
        ASSERT_TRUE(b.AddEmail(*e));
    }
}

} // namespace

TEST(VmEmailBundle, XmlRoundTripKeepsOrder)
{
    VmEmailBundle b;
    fill(b);
    std::vector<std::string> order = subjects(b);
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order[0], "Banana split");

    char dir[] = "/tmp/vmbundleXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/bundle.xml";
    ASSERT_TRUE(b.SaveXml(path.c_str()));
    std::string out;
    if (access("/usr/bin/xmllint", X_OK) == 0) {
        EXPECT_EQ(testcommon::runTool("xmllint --noout " + testcommon::shellQuote(path) + " 2>&1", nullptr, out), 0)
            << out;
    }
    VmEmailBundle back;
    ASSERT_TRUE(back.LoadXml(path.c_str()));
    EXPECT_EQ(subjects(back), order);
    // Loading appends after what the bundle holds.
    ASSERT_TRUE(back.LoadXmlString(b.getXml()));
    EXPECT_EQ(back.get_MessageCount(), 10);
    // Text that is not XML fails and adds nothing.
    EXPECT_FALSE(back.LoadXmlString("this is <<< not xml"));
    EXPECT_EQ(back.get_MessageCount(), 10);
    testcommon::runTool("rm -rf " + testcommon::shellQuote(dir), nullptr, out);
}

// The same e-mails sorted by Python: subjects by their UTF-8 bytes, dates by the instant.
TEST(VmEmailBundle, SortsMatchPython)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "python3 is not installed";
    std::string input;
    for (const Mail &m : kMails)
        input += std::string(m.subject) + "\t" + m.date + "\n";
    const char *script = R"PY(
import sys, email.utils
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
for key in ("subject", "date"):
    for rev in (False, True):
        if key == "subject":
            s = sorted(rows, key=lambda r: r[0].encode(), reverse=rev)
        else:
            s = sorted(rows, key=lambda r: email.utils.parsedate_to_datetime(r[1]), reverse=rev)
        print("|".join(r[0] for r in s))
)PY";
    std::string py;
    ASSERT_TRUE(vmtest::runPython(script, input, py));
    std::vector<std::string> want;
    size_t pos = 0;
    while (pos < py.size()) {
        size_t eol = py.find('\n', pos);
        want.push_back(py.substr(pos, eol - pos));
        pos = eol + 1;
    }
    ASSERT_EQ(want.size(), 4u);
    auto joined = [](const std::vector<std::string> &v) {
        std::string s;
        for (size_t i = 0; i < v.size(); ++i)
            s += (i ? "|" : "") + v[i];
        return s;
    };
    VmEmailBundle b;
    fill(b);
    b.SortBySubject(true);
    EXPECT_EQ(joined(subjects(b)), want[0]);
    b.SortBySubject(false);
    EXPECT_EQ(joined(subjects(b)), want[1]);
    b.SortByDate(true);
    EXPECT_EQ(joined(subjects(b)), want[2]);
    b.SortByDate(false);
    EXPECT_EQ(joined(subjects(b)), want[3]);
    // Sender and recipient sorts order by the From and first To texts.
    b.SortByRecipient(true);
    EXPECT_EQ(subjects(b)[0], "apple pie");   // amy@ is the first To address
    b.SortByRecipient(false);
    EXPECT_EQ(subjects(b)[0], "Banana split"); // zed@
}

TEST(VmEmailBundle, SharedObjectsSearchesAndBcc)
{
    VmEmailBundle b;
    fill(b);
    std::unique_ptr<VmEmail> withBcc = makeMail({"has bcc", "Thu, 05 Mar 2020 00:00:00 +0000", "x@example.com", "y@example.com"}, 9);
    withBcc->AddBcc("Hidden", "hidden@example.com");
    ASSERT_TRUE(b.AddEmail(*withBcc));
    std::unique_ptr<VmEmail> got(b.GetEmail(5));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get_NumBcc(), 1);
    VmString v;
    got->GetBccAddr(0, v);
    EXPECT_STREQ(v.getString(), "hidden@example.com");

    // The e-mail handed out is the bundle's own object.
    got->put_Subject("0 first now");
    b.SortBySubject(true);
    EXPECT_EQ(subjects(b)[0], "0 first now");

    std::unique_ptr<VmEmail> found(b.FindByHeader("Subject", "Cherry tart"));
    ASSERT_TRUE(found);
    EXPECT_EQ(b.FindByHeader("Subject", "cherry tart"), nullptr);
    EXPECT_FALSE(b.get_LastMethodSuccess());

    std::unique_ptr<VmStringArray> uidls(b.GetUidls());
    ASSERT_TRUE(uidls);
    EXPECT_EQ(uidls->get_Count(), 6);

    int before = b.get_MessageCount();
    EXPECT_TRUE(b.RemoveEmail(*found));
    EXPECT_EQ(b.get_MessageCount(), before - 1);
    EXPECT_EQ(b.FindByHeader("Subject", "Cherry tart"), nullptr);
    EXPECT_FALSE(b.RemoveEmailByIndex(b.get_MessageCount()));
    EXPECT_NE(std::string(b.lastErrorText()).find("Email bundle index out of range."), std::string::npos);
    EXPECT_TRUE(b.RemoveEmailByIndex(0));
    EXPECT_EQ(b.GetEmail(99), nullptr);
}

TEST(VmEmailBundle, RawItemsParsedOnDemand)
{
    using namespace velmora;
    std::unique_ptr<ClsEmailBundle, void (*)(ClsEmailBundle *)> b(ClsEmailBundle::createNewCls(),
                                                                   [](ClsEmailBundle *p) { p->deleteSelf(); });
    StringBuffer withHeader("Subject: raw one\r\nX-UIDL: r1\r\n\r\nbody of raw one\r\n");
    StringBuffer headerOnly("Subject: no blank line\r\nX-UIDL: r2\r\n");
    ASSERT_TRUE(b->InjectMimeSb2(withHeader));
    ASSERT_TRUE(b->InjectMimeSb2(headerOnly));
    XString name, value;
    name.appendUtf8("Subject");
    value.appendUtf8("no blank line");
    ClsEmail *e = b->FindByHeader(name, value);
    ASSERT_NE(e, nullptr);
    e->deleteSelf();
    ClsStringArray *u = b->GetUidls();
    ASSERT_NE(u, nullptr);
    u->deleteSelf();
    XString mime;
    value.clear();
    value.appendUtf8("raw one");
    ASSERT_TRUE(b->FindMimeByHeader(name, value, mime));
    EXPECT_NE(std::string(mime.getUtf8()).find("body of raw one"), std::string::npos);
}
