// Where the header of bytes (not text) ends: at the first double CRLF, unless a double LF
// comes before it; a double LF after it belongs to the body. Checked at the top level and in
// the parts of a multipart entity, where the body searched is the part's.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "mime/MimeMessage2.h"

using namespace velmora;

namespace {

std::string bodyOf(const MimeMessage2 &m)
{
    const DataBuffer &b = m.getMimeBodyDb();
    return std::string((const char *)b.getData2(), b.getSize());
}

std::string fieldOf(const MimeMessage2 &m, const char *name)
{
    StringBuffer v;
    m.getHeaderFieldUtf8(name, v);
    return v.getString();
}

bool loadBytes(MimeMessage2 &m, const std::string &bytes)
{
    LogNull log;
    DataBuffer db;
    db.append(bytes.data(), (unsigned)bytes.size());
    return m.loadMimeCompleteDb(db, log);
}

TEST(MimeHeaderEnd, BytesEndAtTheFirstTerminator)
{
    struct Case {
        const char *input;
        const char *a, *b, *body;
    };
    const Case cases[] = {
        // A double LF before the double CRLF ends the header.
        {"A: 1\n\nbody\r\n\r\nmore", "1", "", "body\r\n\r\nmore"},
        // ... also right before it.
        {"A: 1\n\n\r\n\r\nbody", "1", "", "\r\n\r\nbody"},
        // A double LF after the double CRLF is the body's.
        {"A: 1\r\nB: 2\r\n\r\nbody\n\nmore\n\n", "1", "2", "body\n\nmore\n\n"},
        {"A: 1\r\nB: 2\r\n\r\n\n\nbody", "1", "2", "\n\nbody"},
    };
    for (const Case &c : cases) {
        MimeMessage2 m;
        ASSERT_TRUE(loadBytes(m, c.input)) << c.input;
        EXPECT_EQ(fieldOf(m, "A"), c.a) << c.input;
        EXPECT_EQ(fieldOf(m, "B"), c.b) << c.input;
        EXPECT_EQ(bodyOf(m), c.body) << c.input;
    }
}

TEST(MimeHeaderEnd, PartsKeepTheirDoubleLineFeeds)
{
    const std::string mime = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                             "--b\r\nContent-Type: text/plain\r\nX: 1\r\n\r\nline1\n\nline2\r\n"
                             "--b\r\nContent-Type: text/plain\nX: 2\n\nbody two\r\n\r\nend\r\n"
                             "--b--\r\n";
    MimeMessage2 m;
    ASSERT_TRUE(loadBytes(m, mime));
    ASSERT_EQ(m.getNumParts(), 2);
    EXPECT_EQ(fieldOf(*m.getPart(0), "X"), "1");
    EXPECT_EQ(bodyOf(*m.getPart(0)), "line1\n\nline2");
    EXPECT_EQ(fieldOf(*m.getPart(1), "X"), "2");
    EXPECT_EQ(bodyOf(*m.getPart(1)), "body two\r\n\r\nend");
}

} // namespace
