// Traffic log: escaped and hexadecimal renderings, chunk names, and the escaped form decoded
// by Python's escape decoder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "ToolPeer.h"
#include "foundation/DataBuffer.h"
#include "foundation/DataLog.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

std::string esc(const std::string &bytes, int width)
{
    DataBuffer db;
    db.append(bytes.data(), (unsigned)bytes.size());
    XString out;
    DataLog::toEscapedString(db, out, width);
    return out.getUtf8();
}

std::string hex(const std::string &bytes, int width)
{
    DataBuffer db;
    db.append(bytes.data(), (unsigned)bytes.size());
    XString out;
    DataLog::toHex(db, out, width);
    return out.getUtf8();
}

} // namespace

TEST(DataLog, EscapedForm)
{
    EXPECT_EQ(esc("A B\nC", 80), "A\\x20B\\n\r\n\tC");
    EXPECT_EQ(esc("\xff", 80), "\\xFF");
    EXPECT_EQ(esc("\t", 80), "\\x09");
    EXPECT_EQ(esc("\\", 80), "\\\\");
    EXPECT_EQ(esc("AAAA", 4), "AAAA\r\n\t");
    EXPECT_EQ(esc("", 80), "");
    EXPECT_EQ(esc(std::string("\0\a\b\v\f\r\"'?~\x7f\x01 ", 13), 80),
              "\\0\\a\\b\\v\\f\\r\\\"\\'\\?~\\x7F\\x01\\x20");
    // Columns: a 4-column escape crossing the width breaks after it.
    EXPECT_EQ(esc("AA\x01" "B", 4), "AA\\x01\r\n\tB");
    EXPECT_EQ(esc("\n\n", 1), "\\n\r\n\t\\n\r\n\t");
}

TEST(DataLog, HexForm)
{
    EXPECT_EQ(hex("\x01\xab", 80), "01AB");
    EXPECT_EQ(hex("", 80), "");
    EXPECT_EQ(hex("\x01\xab\xcd", 4), "01AB\r\n\tCD");
    EXPECT_EQ(hex("\x01\xab\xcd", 3), "01AB\r\n\tCD");
}

TEST(DataLog, ChunksAndRendering)
{
    DataLog log;
    XString out;
    log.toString(nullptr, out);
    EXPECT_STREQ(out.getUtf8(), "\r\n");

    DataBuffer a;
    a.appendStr("GET /\r\n");
    ASSERT_TRUE(log.append("SendBytes", a));
    DataBuffer b;
    b.appendStr("HTTP/1.1 200 OK");
    ASSERT_TRUE(log.append1("ReceiveUntilMatch", b, 9));
    ASSERT_TRUE(log.append2("SendBytes", (const unsigned char *)"xyz", 3, 1));
    EXPECT_TRUE(log.append2("SendBytes", (const unsigned char *)"xyz", 3, 3));  // nothing
    EXPECT_TRUE(log.append2(nullptr, (const unsigned char *)"q", 1, 0));
    EXPECT_EQ(log.numChunks(), 4);

    XString e;
    log.toString("esc", e);
    EXPECT_STREQ(e.getUtf8(), "\r\nSendBytes: GET\\x20/\\r\\n\r\n\t"
                              "\r\nReceiveUntilMatch: 200\\x20OK"
                              "\r\nSendBytes: yz"
                              "\r\nunnamed: q\r\n");
    XString h;
    log.toString("HEX", h);
    EXPECT_STREQ(h.getUtf8(), "\r\nSendBytes: 474554202F0D0A\r\nReceiveUntilMatch: 323030204F4B"
                              "\r\nSendBytes: 797A\r\nunnamed: 71\r\n");

    log.clear();
    EXPECT_EQ(log.numChunks(), 0);
    ASSERT_TRUE(log.append2("ReceiveUntilMatch", (const unsigned char *)"z", 1, 0));
    XString c;
    log.toString(nullptr, c);
    EXPECT_STREQ(c.getUtf8(), "\r\nReceiveUntilMatch: z\r\n");

    // 40 bytes in one chunk at width 80: the hex line is followed by CR LF TAB.
    DataLog big;
    DataBuffer forty;
    forty.appendCharN(0xAB, 40);
    big.append("SendBytes", forty);
    XString bh;
    big.toString("hex", bh);
    std::string expect = "\r\nSendBytes: ";
    for (int i = 0; i < 40; i++)
        expect += "AB";
    expect += "\r\n\t\r\n";
    EXPECT_EQ(std::string(bh.getUtf8()), expect);
}

TEST(DataLog, VariantsAndDecoding)
{
    DataBuffer db;
    db.append("\t\n\r \"?\\~\x01\x7f\x00", 11);
    XString out;
    DataLog::toEscapedString2(db, out);
    EXPECT_EQ(std::string(out.getUtf8()), "\t\n\r \"?\\~\\x01\\x7F\\0");

    DataBuffer all;
    for (int i = 0; i < 256; i++)
        all.appendChar((unsigned char)i);
    XString escaped;
    DataLog::toEscapedString(all, escaped, 17);
    DataBuffer back;
    ASSERT_TRUE(DataLog::fromEscapedString(escaped, back));
    EXPECT_TRUE(back.equals(all));

    XString t;
    t.setFromUtf8("a\\tb \\x4a\r\n\t\\x4b");
    DataBuffer d;
    ASSERT_TRUE(DataLog::fromEscapedString(t, d));
    EXPECT_EQ(std::string((const char *)d.getData2(), d.getSize()), "a\tbJK");
    for (const char *bad : {"\\", "\\x4", "\\xg0", "\\q"}) {
        XString x;
        x.setFromUtf8(bad);
        DataBuffer o;
        EXPECT_FALSE(DataLog::fromEscapedString(x, o)) << bad;
    }

    // Python's escape decoder reads the same bytes (the line breaks removed, "\?" being ours).
    if (!toolpeer::haveTool("/usr/bin/python3")) {
        vmtest::leaveOut(vmtest::SkipKind::package, "Python's escape decoder", "/usr/bin/python3 is missing");
        return;
    }
    std::mt19937 rng(8);
    std::string input;
    std::vector<std::string> samples;
    for (int i = 0; i < 100; i++) {
        std::string s;
        size_t n = rng() % 200;
        for (size_t k = 0; k < n; k++)
            s += (char)(rng() % 256);
        samples.push_back(s);
        input += esc(s, 60) + "\x1e";
    }
    std::string outp;
    // Each escape is decoded on its own: "\0" before a digit would read as octal otherwise.
    toolpeer::run("/usr/bin/python3 -c \"import sys, codecs, re\n"
                  "def one(m):\n"
                  "    g = m.group(1)\n"
                  "    return b'\\x00' if g == b'0' else b'?' if g == b'?' else codecs.escape_decode(m.group(0))[0]\n"
                  "data = sys.stdin.buffer.read().split(b'\\x1e')[:-1]\n"
                  "for d in data:\n"
                  "    d = d.replace(b'\\r\\n\\t', b'')\n"
                  "    print(re.sub(bytes([92, 92]) + b'(x[0-9A-F]{2}|.)', one, d, flags=re.S).hex())\"",
                  input, outp);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < outp.size()) {
        size_t e = outp.find('\n', pos);
        lines.push_back(outp.substr(pos, e - pos));
        pos = e + 1;
    }
    ASSERT_EQ(lines.size(), samples.size());
    for (size_t i = 0; i < samples.size(); i++) {
        std::string h;
        char buf[3];
        for (unsigned char c : samples[i]) {
            snprintf(buf, sizeof(buf), "%02x", c);
            h += buf;
        }
        EXPECT_EQ(lines[i], h);
    }
}

TEST(DataLog, RecordAndRenderAcrossThreads)
{
    DataLog log;
    std::thread writer([&] {
        for (int i = 0; i < 2000; i++)
            log.append2(i % 2 ? "SendBytes" : "ReceiveBytes", (const unsigned char *)"abc", 3, 0);
    });
    for (int i = 0; i < 50; i++) {
        XString out;
        log.toString("esc", out);
    }
    writer.join();
    EXPECT_EQ(log.numChunks(), 2000);
}
