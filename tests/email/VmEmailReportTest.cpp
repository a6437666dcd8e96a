// VmEmail: replies, forwards, DSNs and MDNs (checked with Python's email package).
#include <gtest/gtest.h>

#include <string>

#include "email/VmEmailTestUtil.h"
#include "common/TestSkip.h"

using vmtest::text;

namespace {

// Derives a reply and a forward from one source message and compares what each keeps. Both come
// back as separate objects that the test deletes, and the source is read again at the end to show
// that neither call altered it.
TEST(VmEmailReport, ReplyAndForward)
{
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
    // This field and the bounce address are set on the source so that their absence from the reply
    // means something; the sample message has neither.
    e.AddHeaderField("X-UIDL", "uidl-1");
    e.put_BounceAddress("b@example.com");
    VmEmail *r = e.CreateReply();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(e.get_LastMethodSuccess());
    VmString s;
    r->get_Subject(s);
    EXPECT_EQ(text(s), "RE: Quarterly report");
    EXPECT_EQ(r->get_NumAttachments(), 0);
    EXPECT_EQ(r->get_NumTo(), 1);
    ASSERT_TRUE(r->GetToAddr(0, s));
    EXPECT_EQ(text(s), "alice@example.com");
    EXPECT_FALSE(r->GetHeaderField("X-UIDL", s));
    EXPECT_FALSE(r->GetHeaderField("VMX-Bounce-Address", s));
    ASSERT_TRUE(r->GetHeaderField("X-Priority", s));
    EXPECT_EQ(text(s), "3 (Normal)");
    VmEmail *rr = r->CreateReply();
    ASSERT_NE(rr, nullptr);
    rr->get_Subject(s);
    // The prefix is not collapsed: replying to "RE: Quarterly report" puts a second "RE: " in
    // front.
    EXPECT_EQ(text(s), "RE: RE: Quarterly report");
    delete rr;
    delete r;

    VmEmail *f = e.CreateForward();
    ASSERT_NE(f, nullptr);
    f->get_Subject(s);
    EXPECT_EQ(text(s), "FW: Quarterly report");
    EXPECT_EQ(f->get_NumAttachments(), 2);
    delete f;
    // The source is unchanged.
    e.get_Subject(s);
    EXPECT_EQ(text(s), "Quarterly report");
    EXPECT_EQ(e.get_NumAttachments(), 2);
}

// The script prints lines the test can search for: first the content type with its report-type,
// then one line for each part's type, an "F" line for each field of the second part, and an "E"
// line with the text of the first. Python parses the second part's payload into a list of header
// blocks, hence the nested loop.
const char *kPyReport = R"PY(
import sys, email
from email import policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)
print(m.get_content_type(), m.get_param('report-type'))
for p in m.iter_parts():
    print(p.get_content_type())
parts = list(m.iter_parts())
for b in parts[1].get_payload():
    for k, v in b.items():
        print('F', k, v)
print('E', parts[0].get_content().strip())
)PY";

// Returns void because the ASSERT macros need that. A failed ASSERT leaves only this helper, so
// the caller's next checkReport still runs.
void checkReport(bool dsn, bool headerOnly)
{
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
    // The fields are passed as XML in which an element's name becomes the field name and its text
    // the value: <Status>5.1.1</Status> must come out of Python as "F Status 5.1.1".
    std::string fields = dsn ? "<status><Final-Recipient>rfc822; bob@example.com</Final-Recipient>"
                               "<Action>failed</Action><Status>5.1.1</Status></status>"
                             : "<mdn><Final-Recipient>rfc822; bob@example.com</Final-Recipient>"
                               "<Disposition>manual-action/MDN-sent-manually; displayed</Disposition></mdn>";
    VmEmail *r = dsn ? e.CreateDsn("Delivery failed.", fields.c_str(), headerOnly)
                     : e.CreateMdn("It was read.", fields.c_str(), headerOnly);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(e.get_LastMethodSuccess());
    EXPECT_TRUE(r->IsMultipartReport());
    VmString mime;
    ASSERT_TRUE(r->GetMime(mime));
    if (dsn) {
        VmString v;
        ASSERT_TRUE(r->GetDeliveryStatusInfo("Status", v));
        EXPECT_EQ(text(v), "5.1.1");
        VmStringArray *finals = r->GetDsnFinalRecipients();
        ASSERT_NE(finals, nullptr);
        delete finals;
    }
    // The library's own reading is checked above, so a machine without Python still tests that
    // much. The report has to be deleted before this early return as well.
    if (!vmtest::havePython()) {
        vmtest::leaveOut(vmtest::SkipKind::package, "Python's reading of the report", "python3 is not installed");
        delete r;
        return;
    }
    std::string out;
    ASSERT_TRUE(vmtest::runPython(kPyReport, text(mime), out)) << text(mime);
    std::string kind = dsn ? "delivery-status" : "disposition-notification";
    EXPECT_EQ(out.find("multipart/report " + kind + "\n"), 0u) << out;
    // The line breaks on both sides make this match a whole printed line, so the report-type on
    // the first line cannot satisfy it.
    EXPECT_NE(out.find("\nmessage/" + kind + "\n"), std::string::npos) << out;
    // With headerOnly the third part carries just the original's header fields, otherwise the
    // complete message; its content type tells the two apart.
    EXPECT_NE(out.find(headerOnly ? "\ntext/rfc822-headers\n" : "\nmessage/rfc822\n"), std::string::npos) << out;
    if (dsn) {
        EXPECT_NE(out.find("F Status 5.1.1"), std::string::npos) << out;
        EXPECT_NE(out.find("F Action failed"), std::string::npos) << out;
    } else {
        EXPECT_NE(out.find("F Disposition manual-action/MDN-sent-manually; displayed"), std::string::npos) << out;
    }
    EXPECT_NE(out.find(dsn ? "E Delivery failed." : "E It was read."), std::string::npos) << out;
    delete r;
}

TEST(VmEmailReport, DsnParsesInPython)
{
    checkReport(true, false);
    checkReport(true, true);
}

TEST(VmEmailReport, MdnParsesInPython)
{
    checkReport(false, false);
    checkReport(false, true);
}

// Field text that is not XML does not make CreateDsn fail: a report e-mail is still returned, and
// the caller still has to delete it.
TEST(VmEmailReport, BadFieldsGiveAnEmptyPart)
{
    VmEmail e;
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
    VmEmail *r = e.CreateDsn("x", "<<not xml", false);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->IsMultipartReport());
    delete r;
}

} // namespace
