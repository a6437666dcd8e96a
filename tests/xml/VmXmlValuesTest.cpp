// VmXml's members taking the value handles: loading from a builder and from bytes, emitting
// into them (the bytes agree with SaveXml's file), child content into a builder, and the
// depth-first walk whose state lives in a builder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmStringBuilder.h"
#include "xml/VmXml.h"
#include "XmlTestUtil.h"
#include "common/ValueBytes.h"

using testcommon::bytesOf;


TEST(VmXmlValues, LoadAndEmitThroughBuilderAndBinData)
{
    VmXml x;
    x.put_Utf8(true);
    VmStringBuilder sb;
    sb.put_Utf8(true);
    sb.Append("<root><a>caf\xC3\xA9</a><b>2</b></root>");
    EXPECT_TRUE(x.LoadSb(sb, true));
    EXPECT_TRUE(x.get_LastMethodSuccess());
    EXPECT_STREQ("root", x.tag());
    EXPECT_EQ(2, x.get_NumChildren());

    VmStringBuilder content;
    content.put_Utf8(true);
    content.Append("[");
    EXPECT_TRUE(x.GetChildContentSb("a", content));
    EXPECT_STREQ("[caf\xC3\xA9", content.getAsString());

    VmStringBuilder out;
    out.put_Utf8(true);
    out.Append("<!-- before -->");
    EXPECT_TRUE(x.GetXmlSb(out));
    EXPECT_TRUE(out.StartsWith("<!-- before --><?xml", true));
    EXPECT_TRUE(out.Contains("<a>caf\xC3\xA9</a>", true));

    // Bytes declared as ISO-8859-1: the declaration decides the charset.
    VmBinData bd;
    bd.AppendString("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><doc>caf\xC3\xA9</doc>", "iso-8859-1");
    VmXml y;
    y.put_Utf8(true);
    EXPECT_TRUE(y.LoadBd(bd, true));
    EXPECT_STREQ("caf\xC3\xA9", y.content());
    EXPECT_EQ(std::string::npos, bytesOf(bd).find("\xC3\xA9"));  // the argument keeps its bytes

    // GetXmlBd appends exactly what SaveXml writes.
    char path[] = "/tmp/vmxmlvaluesXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(y.SaveXml(path));
    VmBinData emitted;
    emitted.AppendString("#", "utf-8");
    EXPECT_TRUE(y.GetXmlBd(emitted));
    EXPECT_EQ("#" + xmltest::readFile(path), bytesOf(emitted));
    EXPECT_NE(std::string::npos, bytesOf(emitted).find("caf\xE9"));
    unlink(path);
}

// Text never chooses a file: a builder (or bytes) holding a short name ending in ".xml" is
// parsed as XML like any other text, as LoadXml does, which gives a root "empty".
TEST(VmXmlValues, LoadSbFileNameRule)
{
    char dir[] = "/tmp/vmxmlsbXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string path = std::string(dir) + "/Data.XML";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fputs("<fromfile/>", f);
    fclose(f);
    VmStringBuilder sb;
    sb.put_Utf8(true);
    sb.Append(path.c_str());
    VmXml x;
    x.put_Utf8(true);
    // The path is text without an element: the load fails and the file is not read.
    EXPECT_FALSE(x.LoadSb(sb, true));
    EXPECT_STRNE("fromfile", x.tag());
    EXPECT_TRUE(x.LoadXmlFile(path.c_str()));
    EXPECT_STREQ("fromfile", x.tag());
    VmBinData bd;
    bd.AppendString(path.c_str(), "utf-8");
    EXPECT_FALSE(x.LoadBd(bd, true));
    EXPECT_STREQ("fromfile", x.tag());  // a failed load keeps the document held before
    unlink(path.c_str());
    rmdir(dir);
}

// The walk of the Part's example: A (A1, A2), B; the state after each step.
TEST(VmXmlValues, NextInTraversal2WalksDepthFirst)
{
    VmXml x;
    x.put_Utf8(true);
    ASSERT_TRUE(x.LoadXml("<root><A><A1/><A2/></A><B/></root>"));
    VmStringBuilder state;
    state.put_Utf8(true);
    const char *tags[] = {"A", "A1", "A2", "B"};
    const char *states[] = {"0|0", "0|0|0", "0|1|0", "1|0"};
    x.put_LastMethodSuccess(false);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(x.NextInTraversal2(state));
        EXPECT_STREQ(tags[i], x.tag());
        EXPECT_STREQ(states[i], state.getAsString());
    }
    EXPECT_FALSE(x.get_LastMethodSuccess());  // untouched by the walk
    EXPECT_FALSE(x.NextInTraversal2(state));
    EXPECT_STREQ("root", x.tag());
    EXPECT_EQ(0, state.get_Length());
}

TEST(VmXmlValues, ArgumentsWithoutObjects)
{
    VmXml x;
    VmStringBuilder sb;
    VmStringBuilder badSb(sb);
    VmBinData bd;
    VmBinData badBd(bd);
    EXPECT_FALSE(x.LoadSb(badSb, true));
    EXPECT_FALSE(x.LoadBd(badBd, true));
    EXPECT_FALSE(x.GetXmlSb(badSb));
    EXPECT_FALSE(x.GetXmlBd(badBd));
    EXPECT_FALSE(x.GetChildContentSb("a", badSb));
    EXPECT_FALSE(x.NextInTraversal2(badSb));
    VmXml bad(x);
    EXPECT_FALSE(bad.LoadSb(sb, true));
    EXPECT_FALSE(bad.GetXmlBd(bd));
}

// LastMethodSuccess of the members taking value handles, preset true and false.
TEST(VmXmlValues, LastMethodSuccessOfEachMember)
{
    struct Row {
        const char *name;
        std::function<void(VmXml &)> call;
        int after;  // 0, 1, or -1: the preset stays
    };
    const Row rows[] = {
        {"LoadSb", [](VmXml &h) { VmStringBuilder s; s.Append("<a/>"); h.LoadSb(s, true); }, 1},
        {"LoadBd", [](VmXml &h) { VmBinData b; b.AppendString("<a/>", "utf-8"); h.LoadBd(b, false); }, 1},
        {"GetXmlSb", [](VmXml &h) { VmStringBuilder s; h.GetXmlSb(s); }, 1},
        {"GetXmlBd", [](VmXml &h) { VmBinData b; h.GetXmlBd(b); }, 1},
        {"GetChildContentSb ok", [](VmXml &h) { VmStringBuilder s; h.GetChildContentSb("c", s); }, 1},
        {"GetChildContentSb none", [](VmXml &h) { VmStringBuilder s; h.GetChildContentSb("zz", s); }, 0},
        {"GetXmlBd object-less", [](VmXml &h) { VmBinData b; VmBinData c(b); h.GetXmlBd(c); }, 0},
        {"NextInTraversal2", [](VmXml &h) { VmStringBuilder s; h.NextInTraversal2(s); }, -1},
    };
    for (const Row &r : rows) {
        for (int preset = 0; preset < 2; ++preset) {
            VmXml h;
            ASSERT_TRUE(h.LoadXml("<r><c>t</c></r>"));
            h.put_LastMethodSuccess(preset == 1);
            r.call(h);
            bool want = r.after < 0 ? preset == 1 : r.after == 1;
            EXPECT_EQ(want, h.get_LastMethodSuccess()) << r.name << " preset " << preset;
        }
    }
}
