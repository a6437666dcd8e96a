// The bound of the in-memory session logs: a text log cut at a line start once it passes the
// bound, and the socket's chunk log dropping its oldest chunks.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/DataLog.h"
#include "foundation/SessionLogBound.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

using namespace velmora;

namespace {

TEST(SessionLogBound, DropOldestLinesTable)
{
    // A bound of 80 keeps at most 70 bytes after a cut.
    struct Case {
        const char *name;
        std::string text;
        bool cut;
        std::string kept;
    } cases[] = {
        {"at the bound", std::string(79, 'a') + "\n", false, std::string(79, 'a') + "\n"},
        {"past the bound, lines of 10", [] {
             std::string s;
             for (int i = 0; i < 9; ++i)
                 s += "line " + std::to_string(i) + "...\n";
             return s;
         }(),
         true, "line 2...\nline 3...\nline 4...\nline 5...\nline 6...\nline 7...\nline 8...\n"},
        {"cut falls on a line start", std::string(19, 'x') + "\n" + std::string(69, 'y') + "\n", true,
         std::string(69, 'y') + "\n"},
        {"one long line", std::string(100, 'z'), true, std::string(70, 'z')},
        {"only a final line break", std::string(99, 'z') + "\n", true, std::string(69, 'z') + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb;
        sb.append(c.text.c_str());
        EXPECT_EQ(c.cut, dropOldestLines(sb, 80));
        EXPECT_EQ(c.kept, std::string(sb.getString(), sb.getSize()));
    }
}

// Appending line by line: the log never passes the bound and always ends with the newest line.
TEST(SessionLogBound, GrowingLogStaysUnderTheBound)
{
    StringBuffer sb;
    unsigned largest = 0;
    for (int i = 0; i < 50000; ++i) {
        sb.append(("exchange " + std::to_string(i) + "\r\n").c_str());
        dropOldestLines(sb, 4096);
        largest = sb.getSize() > largest ? sb.getSize() : largest;
    }
    EXPECT_LE(largest, 4096u);
    const std::string text(sb.getString(), sb.getSize());
    EXPECT_EQ(0u, text.find("exchange "));
    EXPECT_EQ(text.size() - 16, text.rfind("exchange 49999\r\n"));
}

TEST(SessionLogBound, DataLogKeepsItsNewestMebibyte)
{
    DataLog log;
    DataBuffer chunk;
    const unsigned kChunk = 1000;
    for (unsigned i = 0; i < kChunk; ++i)
        chunk.appendChar((unsigned char)('a' + i % 26));
    const int kChunks = 3000;  // 3 MB in all
    for (int i = 0; i < kChunks; ++i)
        ASSERT_TRUE(log.append(i % 2 ? "SocketRecv" : "SocketSend", chunk));
    EXPECT_LE(log.numBytes(), (unsigned long long)kSessionLogMaxBytes);
    EXPECT_GE(log.numBytes(), (unsigned long long)kSessionLogMaxBytes / 2);
    EXPECT_EQ((unsigned long long)log.numChunks() * kChunk, log.numBytes());
    // The names stay with their chunks: the newest chunk is the last one sent (an odd count).
    XString text;
    log.toString("esc", text);
    const std::string s = text.getUtf8();
    EXPECT_NE(std::string::npos, s.rfind("SocketRecv: "));
    EXPECT_LT(s.rfind("SocketSend: "), s.rfind("SocketRecv: "));
    // A chunk larger than the bound alone is kept whole.
    DataBuffer big;
    for (unsigned i = 0; i < kSessionLogMaxBytes + 10; ++i)
        big.appendChar('b');
    ASSERT_TRUE(log.append("Big", big));
    EXPECT_EQ(1, log.numChunks());
    EXPECT_EQ((unsigned long long)big.getSize(), log.numBytes());
    log.clear();
    EXPECT_EQ(0ull, log.numBytes());
}

} // namespace
