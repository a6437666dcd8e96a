// The writer: both layouts byte for byte, empty containers, omitting empty members and
// placeholder substitution.
#include <gtest/gtest.h>

#include "common/TestTools.h"
#include "JsonTestUtil.h"
#include "json/JsonText.h"
#include "common/TestSkip.h"

using namespace jsontest;

namespace {

std::string emitWith(_vmJsonObject *o, _vmJsonEmitParams &p)
{
    StringBuffer sb;
    if (!o->emitJsonObject(sb, p))
        return "<failed>";
    return str(sb);
}

// Stores application text the way the editing operations do: escaped first.
void addString(_vmJsonObject *o, const char *name, const char *text)
{
    LogNull log;
    StringBuffer t(text);
    _vmJsonText::escape(t);
    o->insertPrimitiveAt(-1, StringBuffer(name), t, true, log);
}

} // namespace

TEST(JsonEmitter, CompactAndIndentedLayoutsAreExact)
{
    Doc doc;
    ASSERT_TRUE(doc.load("{\"a\":1,\"b\":[1,2]}"));
    EXPECT_EQ(emit(doc.root()), "{\"a\":1,\"b\":[1,2]}");
    EXPECT_EQ(emit(doc.root()).size(), 17u);
    EXPECT_EQ(emit(doc.root(), false),
              "{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    1,\r\n    2\r\n  ]\r\n}\r\n");
    EXPECT_EQ(emit(doc.root(), false, false), "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}\n");

    ASSERT_TRUE(doc.load("{\"o\":{\"p\":{\"q\":\"r\"}},\"l\":[{\"x\":1},[3,[]],{}]}"));
    EXPECT_EQ(emit(doc.root(), false, false),
              "{\n"
              "  \"o\": {\n"
              "    \"p\": {\n"
              "      \"q\": \"r\"\n"
              "    }\n"
              "  },\n"
              "  \"l\": [\n"
              "    {\n"
              "      \"x\": 1\n"
              "    },\n"
              "    [\n"
              "      3,\n"
              "      [\n"
              "      ]\n"
              "    ],\n"
              "    {}\n"
              "  ]\n"
              "}\n");
}

// For documents without empty containers the indented layout is the one Python's json
// module writes with an indent of 2 (plus the final line end).
TEST(JsonEmitter, IndentedLayoutMatchesPython)
{
    if (system("/usr/bin/python3 -c 'import json' > /dev/null 2>&1") != 0)
        VM_SKIP(package) << "python3 not available";
    const std::string text =
        "{\"name\":\"x\",\"list\":[1,2.5,\"s\",{\"k\":[true,null]},[[1],[2,3]]],\"obj\":{\"a\":{\"b\":{\"c\":-1}}}}";
    std::string cmd = "/usr/bin/python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1]), indent=2))' '" +
                      text + "'";
    std::string expected;
    ASSERT_EQ(testcommon::runTool(cmd, nullptr, expected), 0);
    Doc doc;
    ASSERT_TRUE(doc.load(text));
    EXPECT_EQ(emit(doc.root(), false, false), expected);
}

TEST(JsonEmitter, EmptyObjectsAndArrays)
{
    Doc doc;
    ASSERT_TRUE(doc.d->initEmpty());
    // A root without member list: {} without a line end in both layouts.
    EXPECT_EQ(emit(doc.root()), "{}");
    EXPECT_EQ(emit(doc.root(), false), "{}");
    // An emptied member list gets its own lines in the indented layout.
    ASSERT_TRUE(doc.root()->clearAndRecreateMembers());
    EXPECT_EQ(emit(doc.root()), "{}");
    EXPECT_EQ(emit(doc.root(), false), "{\r\n}\r\n");
    // An empty array member, LF line ends.
    ASSERT_TRUE(doc.root()->insertArrayAt(-1, StringBuffer("a")));
    EXPECT_EQ(emit(doc.root(), false, false), "{\n  \"a\": [\n  ]\n}\n");
    ASSERT_TRUE(doc.root()->insertArrayAt(-1, StringBuffer("b")));
    EXPECT_EQ(emit(doc.root(), false, false), "{\n  \"a\": [\n  ],\n  \"b\": [\n  ]\n}\n");
    // An object read as {} has no member list.
    ASSERT_TRUE(doc.load("{\"e\":{}}"));
    EXPECT_EQ(emit(doc.root(), false), "{\r\n  \"e\": {}\r\n}\r\n");
}

TEST(JsonEmitter, ControlBytesStoredByTheApplicationAreEscaped)
{
    Doc doc;
    ASSERT_TRUE(doc.d->initEmpty());
    addString(doc.root(), "c", "\x01");
    addString(doc.root(), "q", "say \"hi\"\\");
    EXPECT_EQ(emit(doc.root()), "{\"c\":\"\\u0001\",\"q\":\"say \\\"hi\\\"\\\\\"}");
}

TEST(JsonEmitter, OmitEmptyMembers)
{
    Doc doc;
    ASSERT_TRUE(doc.load("{\"s\":\"\",\"o\":{},\"a\":[],\"z\":0,\"e\":,\"l\":[\"\",{}],\"n\":{\"x\":\"\"}}"));
    _vmJsonEmitParams p;
    p.omitEmpty = true;
    EXPECT_EQ(emitWith(doc.root(), p), "{\"z\":0,\"e\":,\"l\":[\"\",{}],\"n\":{}}");
    // Leaving out the last members takes away the comma before the closing brace.
    ASSERT_TRUE(doc.load("{\"a\":1,\"b\":\"\",\"c\":[]}"));
    _vmJsonEmitParams q;
    q.omitEmpty = true;
    q.compact = false;
    EXPECT_EQ(emitWith(doc.root(), q), "{\r\n  \"a\": 1\r\n}\r\n");
    _vmJsonEmitParams r;
    r.omitEmpty = true;
    EXPECT_EQ(emitWith(doc.root(), r), "{\"a\":1}");
    // All members left out.
    ASSERT_TRUE(doc.load("{\"b\":\"\"}"));
    EXPECT_EQ(emitWith(doc.root(), q), "{\r\n}\r\n");
}

TEST(JsonEmitter, PlaceholderSubstitution)
{
    Doc doc;
    ASSERT_TRUE(doc.load("{\"i\":\"{$i.n}\",\"b\":\"{$b.t}\",\"c\":\"count={$n}\",\"m\":\"{$missing}\","
                         "\"q\":\"<{$quote}>\",\"open\":\"x{$n\",\"brace\":\"{n}\",\"{$n}\":1,\"dot\":\"{$ab.n}\"}"));
    _vmJsonVarTable vars;
    vars.insertVar("n", "5");
    vars.insertVar("t", "true");
    vars.insertVar("quote", "a\"b");
    vars.insertVar("ab.n", "long");
    _vmJsonEmitParams p;
    p.substitute = true;
    p.vars = &vars;
    EXPECT_EQ(emitWith(doc.root(), p), "{\"i\":5,\"b\":true,\"c\":\"count=5\",\"m\":\"\",\"q\":\"<a\\\"b>\","
                                       "\"open\":\"x{$n\",\"brace\":\"{n}\",\"{$n}\":1,\"dot\":\"long\"}");
    // Without a table nothing is substituted.
    _vmJsonEmitParams none;
    none.substitute = true;
    EXPECT_EQ(emitWith(doc.root(), none), emit(doc.root()));
    // A substituted empty string counts as empty.
    p.omitEmpty = true;
    ASSERT_TRUE(doc.load("{\"m\":\"{$missing}\",\"k\":1}"));
    EXPECT_EQ(emitWith(doc.root(), p), "{\"k\":1}");
}

TEST(JsonEmitter, MemberWithoutValueFailsTheEmission)
{
    Doc doc;
    doc.load("{\"a\":1,\"b\":");
    StringBuffer sb("prefix");
    _vmJsonEmitParams p;
    EXPECT_FALSE(doc.root()->emitJsonObject(sb, p));
    EXPECT_TRUE(sb.beginsWith("prefix{\"a\":1,"));
    // The single-member entry reports the same.
    bool omitted = false;
    StringBuffer m;
    EXPECT_FALSE(doc.root()->getMemberAt(1)->emitJsonMember(m, p, omitted));
    EXPECT_TRUE(omitted);
    EXPECT_EQ(m.getSize(), 0u);
}

TEST(JsonEmitter, SingleMemberValueAndName)
{
    Doc doc;
    ASSERT_TRUE(doc.load("{\"a\\n\":[1,{\"b\":\"\"}]}"));
    _vmJsonMember *m = doc.root()->getMemberAt(0);
    _vmJsonEmitParams p;
    bool omitted = true;
    StringBuffer out;
    ASSERT_TRUE(m->emitJsonMember(out, p, omitted));
    EXPECT_FALSE(omitted);
    EXPECT_EQ(str(out), "\"a\\n\":[1,{\"b\":\"\"}]");
    out.clear();
    ASSERT_TRUE(m->emitNameUtf8(false, out));
    EXPECT_EQ(str(out), "a\\n");
    out.clear();
    bool empty = true;
    ASSERT_TRUE(m->getValue()->emitJsonValue(out, p, empty));
    EXPECT_FALSE(empty);
    EXPECT_EQ(str(out), "[1,{\"b\":\"\"}]");
    // Output is appended, never cleared.
    StringBuffer app("x");
    ASSERT_TRUE(doc.root()->emitJsonObject(app, p));
    EXPECT_EQ(str(app), "x{\"a\\n\":[1,{\"b\":\"\"}]}");
}

TEST(JsonEmitter, LongOutputCrossesTheStagingBuffer)
{
    // Large texts, NUL bytes at every position of the staging buffer, and omitted members
    // that are cut back across a hand-over to the string.
    std::string t = "{";
    for (int i = 0; i < 3000; i++) {
        t += "\"k" + std::to_string(i) + "\":\"" + std::string((size_t)(i * 7) % 113, 'v') + "\",";
        t += "\"z" + std::to_string(i) + "\":\"\",";
        t += "\"n" + std::to_string(i) + "\":\"a";
        t += std::string(1 + i % 3, '\0');
        t += "b\",";
    }
    t += "\"end\":[]}";
    Doc doc;
    ASSERT_TRUE(doc.load(t));
    std::string e = emit(doc.root());
    EXPECT_EQ(e, t);  // already compact: written back byte for byte
    _vmJsonEmitParams p;
    p.omitEmpty = true;
    StringBuffer sb;
    ASSERT_TRUE(doc.root()->emitJsonObject(sb, p));
    std::string o = str(sb);
    EXPECT_EQ(o.find("\"z1\""), std::string::npos);
    EXPECT_EQ(o.find("\"end\""), std::string::npos);
    EXPECT_EQ(o.back(), '}');
    EXPECT_NE(o[o.size() - 2], ',');
    Doc back;
    ASSERT_TRUE(back.load(o));
    EXPECT_EQ(back.root()->getNumMembers(), 6000 - 27);  // k0, k113, ... held empty strings
}
