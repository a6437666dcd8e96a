// The reader's scanning of strings and bare tokens, which goes sixteen and thirty-two bytes
// at a time: every length and every position of an escape or of a token's end around those
// block edges gives the same text as a byte-by-byte reading.
#include <gtest/gtest.h>

#include <string>

#include "JsonTestUtil.h"

using namespace jsontest;

namespace {

std::string rawText(bool ok, const char *p, unsigned n) { return ok ? std::string(p, n) : "<none>"; }

// The stored (encoded) text of the first member's value, and its name; "<none>" without one.
std::string firstValueRaw(Doc &doc)
{
    _vmJsonValue *v = doc.root()->getValueAt(0);
    const char *p = nullptr;
    unsigned n = 0;
    bool ok = v && v->getTextRaw(p, n);
    return rawText(ok, p, n);
}

std::string firstNameRaw(Doc &doc)
{
    _vmJsonMember *m = doc.root()->getMemberAt(0);
    const char *p = nullptr;
    unsigned n = 0;
    bool ok = m && m->getNameRaw(p, n);
    return rawText(ok, p, n);
}

// A string body of n bytes with an escape (backslash and `escaped`) starting at `at`
// (none when at is negative), the other bytes cycling through letters.
std::string body(int n, int at, char escaped)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += (char)('a' + i % 26);
    if (at >= 0 && at + 1 < n) {
        s[(size_t)at] = '\\';
        s[(size_t)at + 1] = escaped;
    }
    return s;
}

} // namespace

TEST(JsonScan, StringsEndAtTheirClosingQuoteAtEveryOffset)
{
    const char escapes[] = {'"', '\\', 'n', 'u'};
    for (int lead = 0; lead < 3; lead++)
        for (int n = 0; n <= 80; n++)
            for (int at = -1; at < n; at++)
                for (char e : escapes) {
                    if (at < 0 && e != '"')
                        continue;
                    std::string s = body(n, at, e);
                    std::string text = std::string((size_t)lead, ' ') + "{\"" + s + "\":\"" + s + "\",\"z\":1}";
                    Doc doc;
                    ASSERT_TRUE(doc.load(text)) << text;
                    EXPECT_EQ(firstNameRaw(doc), s) << text;
                    EXPECT_EQ(firstValueRaw(doc), s) << text;
                    EXPECT_EQ(doc.root()->getNumMembers(), 2) << text;
                }
}

TEST(JsonScan, StringsCutOffAreReportedAtEveryLength)
{
    // A string running into the end (also just after a backslash) is dropped and reported.
    for (int n = 0; n <= 70; n++)
        for (int tail = 0; tail < 2; tail++) {
            std::string text = "{\"a\":\"" + body(n, -1, '"') + (tail ? "\\" : "");
            Doc doc;
            RecLog log;
            EXPECT_FALSE(doc.load(text, log)) << text;
            EXPECT_TRUE(log.has("E:JSON text is truncated: it ends inside a string.")) << text;
            EXPECT_EQ(firstValueRaw(doc), "<none>") << text;
        }
    // An escaped quote as the last byte is part of the string, not its end.
    for (int n = 0; n <= 70; n++) {
        std::string text = "{\"a\":\"" + body(n, -1, '"') + "\\\"";
        Doc doc;
        RecLog log;
        EXPECT_FALSE(doc.load(text, log)) << text;
        EXPECT_TRUE(log.has("ends inside a string")) << text;
    }
}

TEST(JsonScan, TokensEndAtBlanksCommasAndBracketsOnly)
{
    const char ends[] = {',', '}', ']', ' ', '\t', '\n', '\r'};
    // Bytes that do not end a token, the control bytes among them.
    const std::string inner = std::string("0123456789.eE+-xyz\x01\x0b\x0c\x1f\x7f\x80\xff", 25);
    for (int n = 1; n <= 48; n++)
        for (char end : ends) {
            std::string tok;
            for (int i = 0; i < n; i++)
                tok += inner[(size_t)(i * 7) % inner.size()];
            std::string text = "{\"a\":" + tok + end + (end == '}' || end == ']' ? "" : "}");
            Doc doc;
            doc.load(text);
            EXPECT_EQ(firstValueRaw(doc), tok) << n << " " << (int)end;
            // In an array the same.
            std::string arr = "{\"a\":[" + tok + end + (end == ']' || end == '}' ? "}" : "]}");
            Doc doc2;
            doc2.load(arr);
            _vmJsonValue *v = doc2.root()->getValueAt(0);
            ASSERT_NE(v, nullptr);
            ASSERT_EQ(v->getArraySize(), 1) << n << " " << (int)end;
            const char *p;
            unsigned len;
            ASSERT_TRUE(static_cast<_vmJsonValue *>(v->getElementAt(0))->getTextRaw(p, len));
            EXPECT_EQ(std::string(p, len), tok) << n << " " << (int)end;
        }
}

TEST(JsonScan, SeparatorsBetweenMembersAndElements)
{
    struct Case {
        const char *input;
        const char *compact;
    };
    const Case cases[] = {
        {"{\"a\":1,\"b\":2}", "{\"a\":1,\"b\":2}"},
        {"{\"a\":1, \"b\":2}", "{\"a\":1,\"b\":2}"},
        {"{\"a\":1,,\"b\":2}", "{\"a\":1,\"b\":2}"},
        {"{\"a\":1,}", "{\"a\":1}"},
        {"{\"a\":\"x\",\"b\":\"y\"}", "{\"a\":\"x\",\"b\":\"y\"}"},
        {"{\"a\":1,x\"b\":2}", "{\"a\":1,\"b\":2}"},
        {"{\"a\":1,}\"b\":2}", "{\"a\":1}"},
        {"{\"a\":[1,2]}", "{\"a\":[1,2]}"},
        {"{\"a\":[1,,2]}", "{\"a\":[1,2]}"},
        {"{\"a\":[1, 2]}", "{\"a\":[1,2]}"},
        {"{\"a\":[1,\t\n2]}", "{\"a\":[1,2]}"},
        {"{\"a\":[1,]}", "{\"a\":[1]}"},
        {"{\"a\":[1,\"x\",{\"b\":2},[3]]}", "{\"a\":[1,\"x\",{\"b\":2},[3]]}"},
        {"{\"a\":[\"x\",]}", "{\"a\":[\"x\"]}"},
        {"{\"a\":[1,}", "{\"a\":[1]}"},
        {"{\"a\":[,1]}", "{\"a\":[1]}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roundTrip(c.input), c.compact) << c.input;
}
