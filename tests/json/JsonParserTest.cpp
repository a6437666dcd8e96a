// The reader: what it builds from well-formed, malformed and truncated text.
#include <gtest/gtest.h>

#include <random>

#include "JsonTestUtil.h"

using namespace jsontest;

namespace {

struct ParseCase {
    const char *name;
    std::string input;
    const char *compact;  // compact emission of the result ("<failed>" when it cannot be emitted)
    bool result;          // what parseJsonDoc returns
};

std::string bom() { return "\xEF\xBB\xBF"; }

} // namespace

TEST(JsonParser, WhatTheReaderMakesOfText)
{
    const ParseCase cases[] = {
        {"empty text", "", "{}", true},
        {"no brace", "  [1,2]  ", "{}", true},
        {"array of objects", "[{\"a\":1},{\"b\":2}]", "{\"a\":1}", true},
        {"byte-order mark", bom() + "{\"a\":1}", "{\"a\":1}", true},
        {"bytes before and after", "xyz{\"a\":1} trailing {\"b\":2}", "{\"a\":1}", true},
        {"blank between members", "{\"a\":1 \"b\":2}", "{\"a\":1,\"b\":2}", true},
        {"two commas", "{\"a\":1,,\"b\":2}", "{\"a\":1,\"b\":2}", true},
        {"bytes before colon", "{\"a\" x:1}", "{\"a\":1}", true},
        {"bare tru", "{\"a\":tru}", "{\"a\":tru}", true},
        {"colon then brace", "{\"a\":}", "{\"a\":}", true},
        {"array closed by brace", "{\"a\":[1, 2}}", "{\"a\":[1,2]}", true},
        {"array closing the root's brace", "{\"a\":[1, 2}", "{\"a\":[1,2]}", false},
        {"escaped quote kept", "{\"a\":\"x\\\"y\"}", "{\"a\":\"x\\\"y\"}", true},
        {"unquoted name skipped", "{a:1}", "{}", true},
        {"unquoted then quoted", "{a:1,\"b\":2}", "{\"b\":2}", true},
        {"optional commas in arrays", "{\"a\":[1 2],\"b\":[1,,2,]}", "{\"a\":[1,2],\"b\":[1,2]}", true},
        {"nested", "{\"a\":{\"b\":[{\"c\":[[]]},{}]}}", "{\"a\":{\"b\":[{\"c\":[[]]},{}]}}", true},
        {"empty name and string", "{\"\":\"\"}", "{\"\":\"\"}", true},
        {"duplicates kept", "{\"x\":1,\"x\":2}", "{\"x\":1,\"x\":2}", true},
        {"any bare token", "{\"a\":'q',\"b\":0x1F,\"c\":-1.5E+3}", "{\"a\":'q',\"b\":0x1F,\"c\":-1.5E+3}", true},
        {"utf-8 passes through", "{\"\xC3\xA9\":\"\xE2\x82\xAC\"}", "{\"\xC3\xA9\":\"\xE2\x82\xAC\"}", true},
        {"backslash escapes anything", "{\"a\\\"b\":\"\\\\\"}", "{\"a\\\"b\":\"\\\\\"}", true},
        {"layout replaced", "{ \"a\" :\r\n\t[ 1 ,\n 2 ] ,\n \"b\" : { } }", "{\"a\":[1,2],\"b\":{}}", true},
        // Truncated texts: the tree built so far stays, and the load reports the truncation.
        {"string without closing quote", "{\"a\":\"abc", "<failed>", false},
        {"number into the end", "{\"a\":12", "<failed>", false},
        {"colon not reached", "{\"a\"", "<failed>", false},
        {"name not closed", "{\"a\":1,\"b", "{\"a\":1}", false},
        {"root not closed", "{\"a\":1,", "{\"a\":1}", false},
        {"array not closed", "{\"a\":[1,2", "{\"a\":[1]}", false},
        {"nested not closed", "{\"a\":{\"b\":{}", "{\"a\":{\"b\":{}}}", false},
        {"just a brace", "{", "{}", false},
    };
    for (const ParseCase &c : cases) {
        Doc doc;
        RecLog log;
        EXPECT_EQ(doc.load(c.input, log), c.result) << c.name;
        EXPECT_EQ(emit(doc.root()), c.compact) << c.name;
        if (!c.result) {
            EXPECT_TRUE(log.has("E:JSON text is truncated")) << c.name << "\n" << log.lines;
        }
    }
}

TEST(JsonParser, TruncationReportsWhereTheTextEnded)
{
    Doc doc;
    RecLog log;
    EXPECT_FALSE(doc.load("{\"a\":\"abc", log));
    EXPECT_TRUE(log.has("E:JSON text is truncated: it ends inside a string."));
    _vmJsonMember *m = doc.root()->getMemberAt(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getValue(), nullptr);  // the member stays without value

    // The lenient entry reports the same through its flag and succeeds.
    DataBuffer db;
    db.append("{\"a\":[1,", 8);
    bool truncated = false;
    RecLog log2;
    EXPECT_TRUE(doc.d->parseJsonDocEx(db, true, nullptr, truncated, log2));
    EXPECT_TRUE(truncated);
    EXPECT_TRUE(log2.has("E:JSON text is truncated: it ends before the root object is closed."));
    EXPECT_EQ(emit(doc.root()), "{\"a\":[1]}");
}

TEST(JsonParser, DecodingHappensWhenRead)
{
    Doc doc;
    ASSERT_TRUE(doc.load("{\"a\":\"x\\\"y\\u00e9\\n\"}"));
    StringBuffer out;
    ASSERT_TRUE(doc.root()->getStringAt(0, out));
    EXPECT_EQ(str(out), "x\"y\xC3\xA9\n");
    // Whole-document loads keep text in place.
    EXPECT_EQ(doc.root()->getValueAt(0)->getForm(), _vmJsonValue::kLoc);
}

TEST(JsonParser, TakeTextMovesOrCopiesTheInput)
{
    Doc doc;
    LogNull log;
    DataBuffer db;
    db.append("{\"a\":1}", 7);
    ASSERT_TRUE(doc.d->parseJsonDoc(db, false, nullptr, log));
    EXPECT_EQ(db.getSize(), 7u);
    ASSERT_TRUE(doc.d->parseJsonDoc(db, true, nullptr, log));
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_EQ(doc.d->getText().getSize(), 7u);
    // Borrowed memory is copied, never adopted.
    char text[] = "{\"b\":2}";
    DataBuffer borrowed;
    borrowed.borrowData(text, 7);
    ASSERT_TRUE(doc.d->parseJsonDoc(borrowed, true, nullptr, log));
    text[2] = 'z';
    EXPECT_EQ(emit(doc.root()), "{\"b\":2}");
}

TEST(JsonParser, LoadingIntoAnObjectCopiesTexts)
{
    Doc doc;
    LogNull log;
    ASSERT_TRUE(doc.load("{\"keep\":1,\"o\":{\"old\":2}}"));
    _vmJsonObject *o = doc.root()->getJsonObjectAt(1);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(o->clearAndRecreateMembers());
    DataBuffer db;
    std::string t = "{\"n\":\"short\",\"long name of a member\":\"a string longer than fifteen\"}";
    db.append(t.data(), (unsigned)t.size());
    ASSERT_TRUE(doc.d->parseJsonDoc(db, true, o, log));
    EXPECT_EQ(db.getSize(), (unsigned)t.size());  // left unchanged
    db.clearWithDeallocate();
    EXPECT_EQ(emit(doc.root()),
              "{\"keep\":1,\"o\":{\"n\":\"short\",\"long name of a member\":\"a string longer than fifteen\"}}");
    EXPECT_EQ(o->getValueAt(0)->getForm(), _vmJsonValue::kInline);
    EXPECT_EQ(o->getValueAt(1)->getForm(), _vmJsonValue::kHeap);

    // An empty text gives the target an empty member list.
    DataBuffer empty;
    ASSERT_TRUE(doc.d->parseJsonDoc(empty, true, o, log));
    EXPECT_TRUE(o->hasMemberList());
    EXPECT_EQ(o->getNumMembers(), 0);
}

TEST(JsonParser, LoadJsonObjectTurnsAValueIntoAnObject)
{
    Doc doc;
    RecLog log;
    ASSERT_TRUE(doc.load("{\"v\":\"text\"}"));
    _vmJsonValue *v = doc.root()->getValueAt(0);
    DataBuffer db;
    db.append("{\"x\":[1,{\"y\":null}]}", 20);
    ASSERT_TRUE(v->loadJsonObject(db, log));
    EXPECT_EQ(emit(doc.root()), "{\"v\":{\"x\":[1,{\"y\":null}]}}");
    DataBuffer cut;
    cut.append("{\"x\":\"", 6);
    EXPECT_FALSE(v->loadJsonObject(cut, log));
    EXPECT_TRUE(log.has("E:Parsing errors in JSON."));
    EXPECT_EQ(emit(doc.root()), "{\"v\":\"\"}");  // emptied (the string flag stays)
    _vmJsonValue *orphan = _vmJsonValue::createNewObject(nullptr, false);
    EXPECT_FALSE(orphan->loadJsonObject(db, log));
    _vmJsonBase::deleteTree(orphan);
}

// Every prefix of a document loads without fault; only the whole one is complete, and the
// prefixes that cut into the root report truncation.
TEST(JsonParser, EveryPrefixIsHandled)
{
    const std::string text =
        "pre {\"a\":[1,-2.5e3,\"s\\\"t\",{\"b\":null},[true,false]],\"c\":{\"d\":\"\\u00e9\"},\"e\":\"\"} post";
    size_t open = text.find('{');
    size_t close = text.rfind('}');
    for (size_t n = 0; n <= text.size(); n++) {
        Doc doc;
        LogNull log;
        bool ok = doc.load(text.substr(0, n), log);
        bool cutInside = n > open && n <= close;
        EXPECT_EQ(ok, !cutInside) << n;
        emit(doc.root());
        emit(doc.root(), false);
    }
}

// A member and its value are carved together: a text cut off between a name and its value
// leaves the value's room unused, and it must not keep the chunk alive. Each prefix is parsed,
// the tree edited (so that it is freed node by node rather than dropped whole) and freed:
// every chunk comes back. The names and values are long enough to cross the scan widths.
TEST(JsonParser, EveryPrefixFreedNodeByNodeReleasesItsChunks)
{
    std::string text = "{\"a\":1,\"bb\":\"x\",\"a name of more than sixteen bytes\":"
                       "\"a value of more than thirty-two bytes, with \\\" in it\",\"o\":{\"p\":[1,{\"q\":true}]},"
                       "\"n\":12345678901234567890,\"t\":tru\x01e,\"e\":\"\",\"\":null}";
    long before = _vmJsonNodeAlloc::liveChunks();
    LogNull log;
    for (size_t n = 0; n <= text.size(); n++) {
        {
            Doc doc;
            doc.load(text.substr(0, n), log);
            ASSERT_NE(doc.root(), nullptr);
            ASSERT_TRUE(doc.root()->insertPrimitiveAt(-1, StringBuffer("added"), StringBuffer("1"), false, log)) << n;
        }
        ASSERT_EQ(_vmJsonNodeAlloc::liveChunks(), before) << n;
    }
}

// Strings and bare tokens are scanned in blocks of sixteen and thirty-two bytes: an escaped
// quote, and a control byte inside a token (which does not end it), at every position around
// those widths, and a blank ending the token there.
TEST(JsonParser, ScanBlocksKeepEscapesAndControlBytes)
{
    auto rawValue = [](const std::string &text, std::string &out) {
        Doc doc;
        if (!doc.load(text) || doc.root()->getNumMembers() != 1)
            return false;
        const char *p;
        unsigned n;
        if (!doc.root()->getValueAt(0)->getTextRaw(p, n))
            return false;
        out.assign(p, n);
        return true;
    };
    for (size_t k = 0; k <= 70; k++) {
        std::string a(k, 'a');
        std::string got;
        std::string str = a + "\\\"b" + std::string(k % 7, 'c');
        ASSERT_TRUE(rawValue("{\"s\":\"" + str + "\"}", got)) << k;
        EXPECT_EQ(got, str) << k;
        for (char ctl : {'\x01', '\x0b', '\x1f'}) {
            std::string tok = a + ctl + "9";
            ASSERT_TRUE(rawValue("{\"t\":" + tok + "}", got)) << k;
            EXPECT_EQ(got, tok) << k;
        }
        for (char blank : {' ', '\t', '\n', '\r'}) {
            ASSERT_TRUE(rawValue("{\"t\":" + a + "1" + blank + "}", got)) << k;
            EXPECT_EQ(got, a + "1") << k;
        }
    }
}

// Random bytes from the JSON alphabet: every load gives a tree that emits (when complete)
// and reads back to the same emission.
TEST(JsonParser, RandomTextReloadsToTheSameTree)
{
    std::mt19937 rng(12345);
    const char alphabet[] = "{}[]\",: \t\r\n\\abc01e-";
    for (int iter = 0; iter < 3000; iter++) {
        std::string t;
        int len = (int)(rng() % 60);
        for (int i = 0; i < len; i++)
            t += alphabet[rng() % (sizeof(alphabet) - 1)];
        Doc a;
        a.load(t);
        std::string e1 = emit(a.root());
        if (e1 == "<failed>")
            continue;
        Doc b;
        EXPECT_TRUE(b.load(e1)) << t;
        EXPECT_EQ(emit(b.root()), e1) << t;
        std::string ind = emit(a.root(), false, false);
        Doc c;
        EXPECT_TRUE(c.load(ind)) << t;
        EXPECT_EQ(emit(c.root()), e1) << t;
    }
}
