// The mail manager's rendering labels every text of the message with the charset its bytes are
// in, as the e-mail's own writers do (see tests/email/CharsetLabelCases.h); no server is
// needed.
#include <gtest/gtest.h>

#include <string>

#include "api/VmByteData.h"
#include "api/VmString.h"
#include "common/TestSkip.h"
#include "email/CharsetLabelCases.h"
#include "email/VmEmail.h"
#include "mail/VmMailMan.h"

namespace {

using vmtest::LabelRoad;

std::string bytesOf(VmByteData &b)
{
    return std::string((const char *)b.getData(), b.getSize());
}

TEST(MailManCharsetLabel, RenderedTextsReadBackInPython)
{
    if (!vmtest::havePython())
        VM_SKIP(package) << "/usr/bin/python3 missing";
    for (const auto &t : vmtest::labelTexts()) {
        for (LabelRoad road : {LabelRoad::chosen, LabelRoad::charsetBefore, LabelRoad::charsetAfter,
                               LabelRoad::preferred}) {
            std::string what = std::string(t.name) + "/" + vmtest::labelRoadName(road);
            VmEmail e;
            vmtest::buildLabelEmail(e, t, road);
            VmMailMan m;
            m.put_Utf8(true);
            VmByteData bytes;
            ASSERT_TRUE(m.RenderToMimeBytes(e, bytes)) << what << m.lastErrorText();
            vmtest::expectReadBack(bytesOf(bytes), t, road, what + " RenderToMimeBytes");
            // The text form: 7-bit MIME given as it is.
            VmString text;
            ASSERT_TRUE(m.RenderToMime(e, text)) << what << m.lastErrorText();
            vmtest::expectReadBack(text.getString(), t, road, what + " RenderToMime");
        }
    }
}

// A message that was already right is rendered with its bytes.
TEST(MailManCharsetLabel, CorrectMessageKeepsItsBytes)
{
    const char *mime = vmtest::kLatin1Built;
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(mime));
    VmMailMan m;
    m.put_AutoGenMessageId(false);
    VmByteData bytes;
    ASSERT_TRUE(m.RenderToMimeBytes(e, bytes)) << m.lastErrorText();
    EXPECT_EQ(bytesOf(bytes), mime);
}

} // namespace
