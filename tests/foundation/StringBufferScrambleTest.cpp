// StringBuffer: ISO-2022 placeholders, the scrambler (checked against an independent Python
// rendering of the permutation), XML tags with attribute lists.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ToolPeer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }
StringBuffer make(const std::string &s)
{
    StringBuffer sb;
    sb.appendN(s.data(), (unsigned)s.size());
    return sb;
}

TEST(SbIso2022, ReplaceAndRestore)
{
    const std::string run = "\x1b$B\x30\x21\x1b(B";
    StringBuffer sb(("abc" + run + "def").c_str());
    ExtPtrArraySb runs;
    runs.m_ownsObjects = true;
    ASSERT_TRUE(sb.iso2022Replace(runs));
    EXPECT_EQ(str(sb), "abcVM_ISO2022_1def");
    ASSERT_EQ(runs.getSize(), 1);
    EXPECT_EQ(str(*runs.sbAt(0)), run);
    EXPECT_TRUE(sb.iso2022Restore(runs));
    EXPECT_EQ(str(sb), "abc" + run + "def");
}

TEST(SbIso2022, RunsAnywhereAndRoundTrip)
{
    const std::string r1 = "\x1b$B\x24\x22\x1b(B";
    const std::string r2 = "\x1b$@x\x1b(b";
    const std::string texts[] = {
        r1 + "Bob $5 " + r2 + " end",   // a run at the start; "B" and "$" in plain text
        "no escapes at all, B and $",
        "tail \x1b$B unterminated",
        r1 + r1 + r1,
    };
    for (const auto &t : texts) {
        StringBuffer sb(t.c_str());
        ExtPtrArraySb runs;
        runs.m_ownsObjects = true;
        ASSERT_TRUE(sb.iso2022Replace(runs));
        // What is left holds no complete escape run.
        std::string left = str(sb);
        EXPECT_EQ(left.find("\x1b(B"), std::string::npos) << t;
        EXPECT_TRUE(sb.iso2022Restore(runs));
        EXPECT_EQ(str(sb), t);
    }
    StringBuffer first((r1 + "x").c_str());
    ExtPtrArraySb runs;
    runs.m_ownsObjects = true;
    first.iso2022Replace(runs);
    EXPECT_EQ(str(first), "VM_ISO2022_1x");
}

TEST(SbScramble, RoundTripsAndEdges)
{
    std::mt19937 rng(7);
    for (unsigned n : {0u, 1u, 2u, 3u, 16u, 17u, 100u, 1000u, 65537u}) {
        std::string t(n, '\0');
        for (auto &c : t) c = (char)(rng() & 0xFF);
        if (n && t.back() == 0) t.back() = 'z';  // the length never ends on a NUL
        StringBuffer sb = make(t);
        sb.scramble();
        if (n >= 16) {
            EXPECT_NE(str(sb), t) << n;
        }
        sb.unscramble();
        EXPECT_EQ(str(sb), t) << n;

        StringBuffer o = make(t);
        ASSERT_TRUE(o.obfus());
        EXPECT_TRUE(o.unobfus());
        EXPECT_EQ(str(o), t) << n;
    }
    StringBuffer one("x");
    one.scramble();
    EXPECT_EQ(str(one), "x");
}

TEST(SbScramble, ContainsAndAppendObfuscated)
{
    StringBuffer word("secret word");
    ASSERT_TRUE(word.obfus());
    StringBuffer text("a text holding a secret word here");
    EXPECT_TRUE(text.containsObfuscated(word.getString()));
    EXPECT_FALSE(StringBuffer("nothing").containsObfuscated(word.getString()));
    EXPECT_FALSE(text.containsObfuscated(nullptr));
    StringBuffer out("[");
    EXPECT_TRUE(out.appendObfus(word.getString()));
    EXPECT_EQ(str(out), "[secret word");
}

// The permutation as written independently in Python: seed = byte sum times length, MD5 of
// its 8 little-endian bytes, shuffle, then swap i with P[i] in order.
TEST(SbScramble, AgreesWithPythonRendering)
{
    if (!toolpeer::haveTool("/usr/bin/python3")) VM_SKIP(package) << "python3 missing";
    const char *script =
        "/usr/bin/python3 -c 'import sys,hashlib\n"
        "for l in sys.stdin:\n"
        "  s=bytearray(bytes.fromhex(l.strip())); n=len(s)\n"
        "  if n>=2:\n"
        "    d=hashlib.md5(((sum(s)*n)%(1<<64)).to_bytes(8,\"little\")).digest(); p=list(range(n)); a=0\n"
        "    for i in range(n):\n"
        "      b=p[i]; a=(a+d[i%16]+b)%n; p[i]=p[a]; p[a]=b\n"
        "    for i in range(n): s[i],s[p[i]]=s[p[i]],s[i]\n"
        "  print(s.hex().upper())'";
    const char *inputs[] = {"ab", "hello world", "The quick brown fox jumps over the lazy dog",
                            "\xC3\xA9\xE4\xB8\xAD\x01\x7F\xFF"};
    std::string lines;
    for (const char *in : inputs) {
        StringBuffer h;
        h.appendHexDataNoWS((const unsigned char *)in, (unsigned)strlen(in), false);
        lines += str(h) + "\n";
    }
    std::string out;
    ASSERT_EQ(toolpeer::run(script, lines, out), 0);
    size_t pos = 0;
    for (const char *in : inputs) {
        size_t nl = out.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        StringBuffer sb(in);
        sb.scramble();
        StringBuffer h;
        h.appendHexDataNoWS((const unsigned char *)sb.getString(), sb.getSize(), false);
        EXPECT_EQ(str(h), out.substr(pos, nl - pos)) << in;
        pos = nl + 1;
    }
}

class RecordingLog : public LogBase {
public:
    std::string text;
    bool EnterContext(const char *n, bool) override { text += std::string("C:") + n + "\n"; return true; }
    bool LeaveContext() override { text += "L\n"; return true; }
    bool LogData(const char *n, const char *v) override { text += std::string(n) + "=" + v + "\n"; return true; }
};

TEST(SbScramble, MemUsageDiagnostic)
{
    RecordingLog log;
    StringBuffer("abc").logSbMemUsage(log);
    EXPECT_EQ(log.text, "C:sbMemUsage\nbufSize=0\ndataSize=3\nstr=abc\nL\n");
}

TEST(SbXmlTags, OpenTagWithAttributes)
{
    ExtPtrArray attrs;
    attrs.m_ownsObjects = true;
    attrs.appendPtr(StringPair::createNewObject2("a", "x\"y<z&'\t"));
    attrs.appendPtr(nullptr);
    attrs.appendPtr(StringPair::createNewObject2("b", ""));
    StringBuffer sb;
    EXPECT_TRUE(sb.appendXmlOpenTag("t", &attrs));
    EXPECT_EQ(str(sb), "<t a=\"x&quot;y&lt;z&amp;&apos;&#9;\" b=\"\">\n");
    StringBuffer none;
    none.appendXmlOpenTag("u", nullptr);
    EXPECT_EQ(str(none), "<u>\n");

    StringBuffer el;
    EXPECT_TRUE(el.appendXml("t", attrs, "line\nbreak]]>"));
    EXPECT_EQ(str(el), "<t a=\"x&quot;y&lt;z&amp;&apos;&#9;\" b=\"\"><![CDATA[line\nbreak]]]]><![CDATA[>]]></t>");
    if (toolpeer::haveTool("/usr/bin/xmllint")) {
        std::string out;
        EXPECT_EQ(toolpeer::run("/usr/bin/xmllint --noout -", str(el), out), 0);
        EXPECT_EQ(toolpeer::run("/usr/bin/xmllint --xpath 'string(/t/@a)' -", str(el), out), 0);
        EXPECT_EQ(out, "x\"y<z&'\t\n");
    }
}

} // namespace
