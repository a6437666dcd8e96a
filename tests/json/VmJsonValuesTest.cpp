// VmJsonObject's members taking VmBinData: BytesOf and UpdateBd through the encodings (the
// base64 checked against coreutils' base64), EmitBd appending, LoadBd keeping its argument.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "json/VmJsonObject.h"
#include "common/ValueBytes.h"

using testcommon::bytesOf;


TEST(VmJsonValues, BytesOfAndUpdateBd)
{
    VmJsonObject j;
    j.put_Utf8(true);
    ASSERT_TRUE(j.Load("{\"b64\":\"aGVsbG8=\",\"hex\":\"00ff\",\"text\":\"caf\xC3\xA9\"}"));
    struct Case {
        const char *path;
        const char *encoding;
        std::string bytes;
    };
    const Case cases[] = {
        {"b64", "base64", "hello"},
        {"hex", " hex ", std::string("\x00\xFF", 2)},
        {"text", "", "caf\xC3\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        VmBinData bd;
        bd.AppendString(">", "utf-8");
        EXPECT_TRUE(j.BytesOf(c.path, c.encoding, bd));
        EXPECT_TRUE(j.get_LastMethodSuccess());
        EXPECT_EQ(">" + c.bytes, bytesOf(bd));
    }
    VmBinData none;
    EXPECT_FALSE(j.BytesOf("missing", "base64", none));
    EXPECT_FALSE(j.get_LastMethodSuccess());

    VmBinData raw;
    raw.AppendEncoded("0001FEFF", "hex");
    EXPECT_TRUE(j.UpdateBd("new.bytes", "base64", raw));
    VmString s;
    EXPECT_TRUE(j.StringOf("new.bytes", s));
    EXPECT_STREQ("AAH+/w==", s.getUtf8());  // base64 -w0 of 00 01 fe ff
    EXPECT_TRUE(j.UpdateBd("new.hex", "hexlower", raw));
    EXPECT_STREQ("0001feff", j.stringOf("new.hex"));
    EXPECT_FALSE(j.UpdateBd("x", "no-such-encoding", raw));
    EXPECT_EQ(4, raw.get_NumBytes());
}

TEST(VmJsonValues, EmitBdAndLoadBd)
{
    VmJsonObject j;
    j.put_Utf8(true);
    j.put_EmitCompact(true);
    ASSERT_TRUE(j.Load("{\"a\":1,\"b\":\"caf\xC3\xA9\"}"));
    VmBinData bd;
    bd.AppendString("#", "utf-8");
    EXPECT_TRUE(j.EmitBd(bd));
    EXPECT_EQ("#{\"a\":1,\"b\":\"caf\xC3\xA9\"}", bytesOf(bd));

    VmBinData src;
    src.AppendString("{\"n\":[1,2,3]}", "utf-8");
    VmJsonObject k;
    k.put_Utf8(true);
    EXPECT_TRUE(k.LoadBd(src));
    EXPECT_EQ(3, k.SizeOfArray("n"));
    EXPECT_EQ(13, src.get_NumBytes());  // kept
    VmBinData bad;
    bad.AppendString("{\"n\":", "utf-8");
    EXPECT_FALSE(k.LoadBd(bad));
    EXPECT_FALSE(k.get_LastMethodSuccess());

    VmBinData noObj(bd);
    EXPECT_FALSE(j.EmitBd(noObj));
    EXPECT_FALSE(j.LoadBd(noObj));
    EXPECT_FALSE(j.BytesOf("a", "", noObj));
    EXPECT_FALSE(j.UpdateBd("a", "hex", noObj));
}

// LastMethodSuccess of the members taking VmBinData, preset true and false.
TEST(VmJsonValues, LastMethodSuccessOfEachMember)
{
    struct Row {
        const char *name;
        std::function<void(VmJsonObject &)> call;
        bool after;
    };
    const Row rows[] = {
        {"BytesOf ok", [](VmJsonObject &j) { VmBinData b; j.BytesOf("a", "", b); }, true},
        {"BytesOf missing", [](VmJsonObject &j) { VmBinData b; j.BytesOf("zz", "", b); }, false},
        {"UpdateBd ok", [](VmJsonObject &j) { VmBinData b; j.UpdateBd("n", "hex", b); }, true},
        {"UpdateBd bad encoding", [](VmJsonObject &j) { VmBinData b; j.UpdateBd("n", "nope", b); }, false},
        {"EmitBd", [](VmJsonObject &j) { VmBinData b; j.EmitBd(b); }, true},
        {"LoadBd ok", [](VmJsonObject &j) { VmBinData b; b.AppendString("{}", "utf-8"); j.LoadBd(b); }, true},
        {"LoadBd object-less", [](VmJsonObject &j) { VmBinData b; VmBinData c(b); j.LoadBd(c); }, false},
    };
    for (const Row &r : rows) {
        for (int preset = 0; preset < 2; ++preset) {
            VmJsonObject j;
            ASSERT_TRUE(j.Load("{\"a\":\"x\"}"));
            j.put_LastMethodSuccess(preset == 1);
            r.call(j);
            EXPECT_EQ(r.after, j.get_LastMethodSuccess()) << r.name << " preset " << preset;
        }
    }
}
