// _tsStringBuffer: the locked byte string.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "foundation/TsStringBuffer.h"

using namespace velmora;

namespace {

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }

TEST(StringBufferLocked, OperationsForwardToTheInnerString)
{
    _tsStringBuffer ts;
    EXPECT_TRUE(ts.isValidObject());
    EXPECT_TRUE(ts.append("  reply "));
    EXPECT_TRUE(ts.append(42));
    EXPECT_TRUE(ts.append(7u));
    EXPECT_TRUE(ts.appendInt64(-5000000000LL));
    EXPECT_TRUE(ts.appendN("ab\0\0", 4));
    EXPECT_EQ(ts.trim2(), 2u);
    EXPECT_TRUE(ts.equals("reply 427-5000000000ab"));
    EXPECT_TRUE(ts.endsWith("ab"));
    ts.shorten(2);
    EXPECT_EQ(ts.getSize(), 20u);
    ts.shorten(100);
    EXPECT_EQ(ts.getSize(), 0u);
    StringBuffer src("from sb");
    EXPECT_TRUE(ts.setString(src));
    EXPECT_TRUE(ts.append(src));
    StringBuffer out("out:");
    EXPECT_TRUE(ts.toSb(out));  // appends to what out holds
    EXPECT_EQ(str(out), "out:from sbfrom sb");
    EXPECT_TRUE(ts.setString("x"));
    EXPECT_TRUE(ts.equals("x"));
    ts.clear();
    EXPECT_EQ(ts.getSize(), 0u);
    EXPECT_TRUE(ts.equals(nullptr));
}

// A reader copying the text while a writer appends sees whole appends only.
TEST(StringBufferLocked, ReadersNeverSeeAPartialAppend)
{
    _tsStringBuffer ts;
    const std::string piece(997, 'p');
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 3000; i++)
            ts.appendN(piece.data(), (unsigned)piece.size());
        done = true;
    });
    int reads = 0, bad = 0;
    while (!done || reads == 0) {
        StringBuffer copy;
        ts.toSb(copy);
        if (copy.getSize() % piece.size() != 0)
            bad++;
        reads++;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(ts.getSize(), 3000u * 997u);
}

} // namespace
