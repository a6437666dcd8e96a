// The offset forms of text reads and writes on handles and the binary-data forms, against the
// sftp sshd, each result compared with the served file as dd reads it.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "SftpXferRig.h"
#include "api/ClsBinData.h"
#include "common/VectorFile.h"

using namespace sftptest;

namespace {

// count bytes at offset of the served file, read by dd.
std::string ddRead(const std::string &path, long long offset, long long count)
{
    return shOut("dd if='" + path + "' bs=1 skip=" + std::to_string(offset) + " count=" + std::to_string(count) +
                 " status=none | od -An -tx1 -v | tr -d ' \\n'");
}

std::string hex(const std::string &s) { return vectors::toHex((const unsigned char *)s.data(), s.size()); }

} // namespace

TEST(SftpHandleText, OffsetTextReads)
{
    SESSION(s);
    // Shift_JIS text: "日本語テキスト" after 10 ASCII bytes.
    const std::string sjis = "0123456789\x93\xfa\x96\x7b\x8c\xea\x83\x65\x83\x4c\x83\x58\x83\x67";
    s.serve("sjis", sjis);
    X h(s.open("sjis", "readOnly", "openExisting"));
    ASSERT_FALSE(std::string(h.getUtf8()).empty()) << s.c.err();
    X cs("shift_jis"), out;
    ASSERT_TRUE(s.c->ReadFileText32(h, 10, 6, cs, out, nullptr)) << s.c.err();
    EXPECT_STREQ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", out.getUtf8()); // 日本語
    EXPECT_EQ(hex(sjis.substr(10, 6)), ddRead(s.d.path("sjis"), 10, 6));
    X off("16");
    ASSERT_TRUE(s.c->ReadFileText64s(h, off, 100, cs, out, nullptr)) << s.c.err();
    EXPECT_STREQ("\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88", out.getUtf8()); // テキスト
    EXPECT_EQ(8, s.c->LastReadNumBytes(h));
    // Not a number: offset 0.
    X junk("x12");
    ASSERT_TRUE(s.c->ReadFileText64s(h, junk, 4, cs, out, nullptr)) << s.c.err();
    EXPECT_STREQ("0123", out.getUtf8());
    X bad("no-such-charset");
    EXPECT_FALSE(s.c->ReadFileText32(h, 0, 4, bad, out, nullptr));
    EXPECT_TRUE(s.c->CloseHandle(h, nullptr));
}

TEST(SftpHandleText, OffsetTextWritesAndBinaryData)
{
    SESSION(s);
    s.serve("w", std::string(20, '.'));
    X h(s.open("w", "readWrite", "openExisting"));
    ASSERT_FALSE(std::string(h.getUtf8()).empty()) << s.c.err();
    X cs("shift_jis"), utf8("utf-8");
    X text("\xe6\x97\xa5"); // 日 -> 93 FA in Shift_JIS
    ASSERT_TRUE(s.c->WriteFileText32(h, 2, cs, text, nullptr)) << s.c.err();
    X off("5"), abc("abc");
    ASSERT_TRUE(s.c->WriteFileText64s(h, off, utf8, abc, nullptr)) << s.c.err();
    // An unknown charset fails and writes nothing.
    X bad("no-such-charset");
    EXPECT_FALSE(s.c->WriteFileText32(h, 0, bad, abc, nullptr));
    // WriteFileBd continues at the handle's next write offset (after "abc").
    velmora::ClsBinData *bd = velmora::ClsBinData::createNewCls();
    bd->bytes().append("XY", 2);
    ASSERT_TRUE(s.c->WriteFileBd(h, *bd, nullptr)) << s.c.err();
    const std::string want = std::string("..\x93\xfa.abcXY") + std::string(10, '.');
    EXPECT_EQ(hex(want), ddRead(s.d.path("w"), 0, 100));
    // ReadFileBd appends after what the object holds, from the next read offset.
    ASSERT_TRUE(s.c->ReadFileBd(h, 4, *bd, nullptr)) << s.c.err();
    ASSERT_TRUE(s.c->ReadFileBd(h, 4, *bd, nullptr)) << s.c.err();
    EXPECT_EQ("XY" + want.substr(0, 8), str(bd->bytes()));
    bd->deleteSelf();
    EXPECT_TRUE(s.c->CloseHandle(h, nullptr));
}

// Reads and writes whose offset plus byte count would pass 2^63 - 1 fail with a reason before
// any sum is formed (UBSan's overflow); the 64-bit reads refuse a negative offset in the text
// forms as in the bytes form. The file stays as it was.
TEST(SftpHandleText, OffsetsPastTheLargestAndNegativeFail)
{
    SESSION(s);
    const std::string content = "0123456789abcdefghij";
    s.serve("big", content);
    X h(s.open("big", "readWrite", "openExisting"));
    ASSERT_FALSE(std::string(h.getUtf8()).empty()) << s.c.err();
    X utf8("utf-8"), abc("abc"), out;
    velmora::DataBuffer bytes, two;
    two.append("xy", 2);
    const long long kMax = LLONG_MAX;
    struct Case {
        const char *name;
        std::function<bool()> call;
        const char *reason;
    } cases[] = {
        {"ReadFileBytes64 max", [&] { return s.c->ReadFileBytes64(h, kMax, 10, bytes, nullptr); }, "largest file offset"},
        {"ReadFileText64 max", [&] { return s.c->ReadFileText64(h, kMax, 10, utf8, out, nullptr); }, "largest file offset"},
        {"ReadFileText64s max",
         [&] {
             X off("9223372036854775807");
             return s.c->ReadFileText64s(h, off, 10, utf8, out, nullptr);
         },
         "largest file offset"},
        {"WriteFileText64 max", [&] { return s.c->WriteFileText64(h, kMax, utf8, abc, nullptr); }, "largest file offset"},
        {"WriteFileBytes64 max-1", [&] { return s.c->WriteFileBytes64(h, kMax - 1, two, nullptr); }, "largest file offset"},
        {"ReadFileBytes64 -1", [&] { return s.c->ReadFileBytes64(h, -1, 10, bytes, nullptr); }, "Invalid offset."},
        {"ReadFileText64 -1", [&] { return s.c->ReadFileText64(h, -1, 10, utf8, out, nullptr); }, "Invalid offset."},
        {"ReadFileText64 min", [&] { return s.c->ReadFileText64(h, LLONG_MIN, 10, utf8, out, nullptr); }, "Invalid offset."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        EXPECT_NE(s.c.err().find(c.reason), std::string::npos) << s.c.err();
        EXPECT_TRUE(out.isEmpty());
    }
    // The handle still reads and writes where the range fits.
    ASSERT_TRUE(s.c->ReadFileBytes64(h, 10, 5, bytes, nullptr)) << s.c.err();
    EXPECT_EQ("abcde", std::string((const char *)bytes.getData2(), bytes.getSize()));
    EXPECT_EQ(hex(content), ddRead(s.d.path("big"), 0, 100));
    EXPECT_TRUE(s.c->CloseHandle(h, nullptr));
}

// UploadFile writes at the handle's next write offset: a second upload through the same handle
// continues after the first; an unknown handle fails before anything is sent.
TEST(SftpHandleText, UploadFileTwiceOnOneHandle)
{
    SESSION(s);
    LocalDir l;
    const std::string a = randomBytes(40000, 7), b = randomBytes(12345, 8);
    spit(l.path("a"), a);
    spit(l.path("b"), b);
    X w(s.open("twice", "writeOnly", "createTruncate"));
    ASSERT_FALSE(std::string(w.getUtf8()).empty()) << s.c.err();
    X la(l.path("a")), lb(l.path("b"));
    ASSERT_TRUE(s.c->UploadFile(w, la, nullptr)) << s.c.err();
    ASSERT_TRUE(s.c->UploadFile(w, lb, nullptr)) << s.c.err();
    EXPECT_TRUE(s.c->CloseHandle(w, nullptr));
    EXPECT_TRUE(slurp(s.d.path("twice")) == a + b);
    X unknown("00112233");
    EXPECT_FALSE(s.c->UploadFile(unknown, la, nullptr));
    EXPECT_NE(std::string::npos, s.c.err().find("Invalid handle.")) << s.c.err();
}
