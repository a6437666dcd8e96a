// A new e-mail's default tree (MIME-Version, Date, Message-ID, Content-Type,
// Content-Transfer-Encoding, X-Priority) is built on first use from the moment captured at
// construction. These tests pin that the lazily built tree is the one an eager build at
// construction gives, that it reads its Date and the format=flowed switch as they stood at
// construction, and that loading into a fresh object gives the same e-mail as loading into
// one whose default was built first.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "email/Email2.h"
#include "email/EmailTestCorpus.h"
#include "email/VmEmailTestUtil.h"
#include "foundation/LogBase.h"

using namespace velmora;
using vmtest::text;

namespace {

// The MIME text with the value of each Message-ID line and each generated boundary blanked
// (both are random).
std::string withoutMessageId(std::string s)
{
    static const std::regex boundary("-{12}(0[0-9]){12}");
    s = std::regex_replace(s, boundary, "BOUNDARY");
    size_t p = 0;
    while ((p = s.find("Message-ID: ", p)) != std::string::npos) {
        size_t e = s.find("\r\n", p);
        s.erase(p + 12, e == std::string::npos ? std::string::npos : e - p - 12);
        p += 12;
    }
    return s;
}

std::string fieldValue(Email2 &e, const char *name)
{
    StringBuffer v;
    e.getHeaderFieldUtf8(name, v);
    return v.getString();
}

std::string mimeOf(Email2 &e)
{
    LogNull log;
    StringBuffer sb;
    e.getMimeSb3(sb, nullptr, log);
    return sb.getString();
}

// Restores the process-wide format=flowed switch when a test ends.
struct FlowedSwitchGuard {
    ~FlowedSwitchGuard() { _vmContentType::m_noFormatFlowed.store(false); }
};

TEST(VmEmailDefaultTree, BuiltFromTheCapturedMoment)
{
    _vmNewEmailMoment moment;
    moment.m_created.getCurrentGmt();
    moment.m_created.m_year = 2001;
    moment.m_created.m_month = 2;
    moment.m_created.m_day = 3;
    moment.m_dateField.setString("Sat, 03 Feb 2001 04:05:06 +0000");
    moment.m_noFlowed = false;
    _vmEmailCommon *common = _vmEmailCommon::createNewObject();
    ASSERT_TRUE(common);
    common->incRefCount();
    Email2 *e = Email2::createNewDefault(*common, moment);
    common->decRefCount();
    ASSERT_TRUE(e);
    EXPECT_EQ(fieldValue(*e, "Date"), "Sat, 03 Feb 2001 04:05:06 +0000");
    EXPECT_EQ(fieldValue(*e, "MIME-Version"), "1.0");
    EXPECT_EQ(fieldValue(*e, "X-Priority"), "3 (Normal)");
    EXPECT_EQ(fieldValue(*e, "Content-Transfer-Encoding"), "7bit");
    EXPECT_NE(fieldValue(*e, "Content-Type").find("format=flowed"), std::string::npos);
    EXPECT_FALSE(fieldValue(*e, "Message-ID").empty());
    VelmoraSysTime d;
    e->getDate(d);
    EXPECT_EQ(d.m_year, 2001);
    delete e;
}

TEST(VmEmailDefaultTree, SameAsTheEagerBuild)
{
    // Two builds in the same second give the same text but for the Message-ID; a second
    // boundary between them is met at most once in a few tries.
    bool same = false;
    for (int attempt = 0; attempt < 3 && !same; ++attempt) {
        _vmNewEmailMoment moment;
        moment.capture();
        _vmEmailCommon *c1 = _vmEmailCommon::createNewObject();
        _vmEmailCommon *c2 = _vmEmailCommon::createNewObject();
        ASSERT_TRUE(c1 && c2);
        c1->incRefCount();
        c2->incRefCount();
        Email2 *eager = Email2::createNewObject(*c1);
        Email2 *lazy = Email2::createNewDefault(*c2, moment);
        c1->decRefCount();
        c2->decRefCount();
        ASSERT_TRUE(eager && lazy);
        same = withoutMessageId(mimeOf(*eager)) == withoutMessageId(mimeOf(*lazy));
        if (attempt == 2 || same) {
            EXPECT_EQ(withoutMessageId(mimeOf(*lazy)), withoutMessageId(mimeOf(*eager)));
        }
        delete eager;
        delete lazy;
    }
}

TEST(VmEmailDefaultTree, FlowedSwitchAsAtConstruction)
{
    FlowedSwitchGuard guard;
    for (bool atConstruction : {false, true}) {
        _vmContentType::m_noFormatFlowed.store(atConstruction);
        VmEmail lazy, eager;
        eager.put_Utf8(true);
        lazy.put_Utf8(true);
        VmString subject;
        eager.get_Subject(subject);  // builds its default now
        _vmContentType::m_noFormatFlowed.store(!atConstruction);
        VmString a, b;
        ASSERT_TRUE(lazy.GetMime(a));
        ASSERT_TRUE(eager.GetMime(b));
        EXPECT_EQ(withoutMessageId(text(a)), withoutMessageId(text(b))) << atConstruction;
        // The switch as the thread sees it is the process-wide one again.
        EXPECT_EQ(_vmContentType::noFormatFlowed(), !atConstruction);
    }
}

TEST(VmEmailDefaultTree, FirstUseOfEachKindBuildsIt)
{
    // A setter, a reader of the shared state and a writer each meet the default e-mail.
    VmEmail e1;
    e1.put_Utf8(true);
    e1.put_Subject("Hello");
    VmString mime;
    ASSERT_TRUE(e1.GetMime(mime));
    EXPECT_NE(text(mime).find("Subject: Hello"), std::string::npos);
    EXPECT_NE(text(mime).find("X-Priority: 3 (Normal)"), std::string::npos);

    VmEmail e2;
    e2.put_Utf8(true);
    VmString cs;
    e2.get_Charset(cs);
    e2.put_Charset("utf-8");
    ASSERT_TRUE(e2.GetMime(mime));
    EXPECT_NE(text(mime).find("MIME-Version: 1.0"), std::string::npos);
    EXPECT_NE(text(mime).find("Date: "), std::string::npos);

    VmEmail e3;
    e3.put_Utf8(true);
    EXPECT_EQ(e3.get_NumAttachments(), 0);
    VmString date;
    e3.get_EmailDateStr(date);
    EXPECT_FALSE(text(date).empty());
}

TEST(VmEmailDefaultTree, LoadIntoAFreshObjectMatchesLoadAfterUse)
{
    std::vector<std::string> inputs = {vmtest::sampleMime()};
    std::string dir;
    if (vmtest::makeEmailCorpus(dir)) {
        for (const std::string &name : vmtest::listDir(dir))
            inputs.push_back(testcommon::readFile(dir + "/" + name));
        vmtest::removeTree(dir);
    }
    const std::string corpus = std::string(VELMORA_SOURCE_DIR) + "/tests/mime/data/corpus/";
    for (const std::string &name : vmtest::listDir(corpus))
        inputs.push_back(testcommon::readFile(corpus + name));
    ASSERT_GT(inputs.size(), 6u);
    for (const std::string &m : inputs) {
        if (m.empty())
            continue;
        VmByteData b1, b2;
        vmtest::setBytes(b1, m);
        vmtest::setBytes(b2, m);
        VmEmail fresh, used;
        fresh.put_Utf8(true);
        used.put_Utf8(true);
        VmString subject;
        used.get_Subject(subject);  // the default is built, then replaced by the load
        ASSERT_TRUE(fresh.SetFromMimeBytes(b1));
        ASSERT_TRUE(used.SetFromMimeBytes(b2));
        VmString a, b;
        ASSERT_TRUE(fresh.GetMime(a));
        ASSERT_TRUE(used.GetMime(b));
        EXPECT_EQ(withoutMessageId(text(a)), withoutMessageId(text(b)));
        EXPECT_EQ(fresh.get_NumAttachments(), used.get_NumAttachments());
    }
}

} // namespace
