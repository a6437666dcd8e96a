// The reader's scanning of strings and bare tokens, which goes by blocks of sixteen, thirty-two
// and sixty-four bytes (strings by the quote masks of the block the cursor is in, escapes
// resolved from backslash runs): every length and every position of an escape, a run of
// backslashes or a token's end around those block edges gives the same text as a byte-by-byte
// reading.
#include <gtest/gtest.h>

#include <string>

#include "JsonTestUtil.h"
#include "common/TestSkip.h"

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

namespace {

// The bytes from `from` up to the first double quote not escaped, each backslash escaping the
// byte after it; "<none>" when the text ends first.
std::string readToQuote(const std::string &t, size_t from)
{
    size_t i = from;
    while (i < t.size()) {
        if (t[i] == '"')
            return t.substr(from, i - from);
        i += t[i] == '\\' ? 2 : 1;
    }
    return "<none>";
}

// Runs check with each block kernel the processor has (SSE2, then AVX2 when present) and
// leaves the default kernel selected.
template <class F>
void withEachKernel(F check)
{
    bool avx2 = jsonScanUsesAvx2();
    ASSERT_TRUE(jsonScanSelectAvx2(false));
    check();
    if (jsonScanSelectAvx2(true))
        check();
    jsonScanSelectAvx2(avx2);
    EXPECT_EQ(jsonScanUsesAvx2(), avx2);
}

std::string valueRawAt(Doc &doc, int i)
{
    _vmJsonValue *v = doc.root()->getValueAt(i);
    const char *p = nullptr;
    unsigned n = 0;
    bool ok = v && v->getTextRaw(p, n);
    return rawText(ok, p, n);
}

} // namespace

TEST(JsonScan, BackslashRunsOfEveryLengthAcrossSixtyFourByteEdges)
{
    withEachKernel([] {
        // The first string places the second one at every distance from where the scan of the
        // first began; the second holds a run of backslashes before a quote at every position, so
        // runs of odd and even length end on, straddle and follow every 64-byte edge.
        for (int lead = 0; lead <= 70; lead++)
            for (int run = 1; run <= 7; run++)
                for (int at = 0; at <= 90; at++) {
                    std::string second = body(at, -1, '"') + std::string((size_t)run, '\\') + "\"" + body(40, -1, '"');
                    std::string text = "{\"a\":\"" + body(lead, -1, '"') + "\",\"b\":\"" + second + "\",\"c\":1}";
                    size_t from = 6 + (size_t)lead + 7;
                    std::string want = readToQuote(text, from);
                    Doc doc;
                    doc.load(text);
                    EXPECT_EQ(valueRawAt(doc, 1), want) << lead << " " << run << " " << at;
                    // An odd run escapes the quote: the string goes on to the next one, and the
                    // object keeps its three members.
                    if (run % 2) {
                        EXPECT_EQ(doc.root()->getNumMembers(), 3) << lead << " " << run << " " << at;
                    }
                }
    });
}

TEST(JsonScan, StringsLongerThanABlockWithEscapesAtEveryEdge)
{
    withEachKernel([] {
        // Strings of up to four blocks with an escaped quote or backslash pair at every offset,
        // the document ending right after them (the last block is shorter than 64 bytes).
        const char *escapes[] = {"\\\"", "\\\\", "\\\\\\\"", "\\\\\\\\"};
        for (int n = 60; n <= 260; n += 1)
            for (const char *e : escapes)
                for (int at : {0, 1, 31, 32, 62, 63, 64, 65, 126, 127, 128}) {
                    if (at > n)
                        continue;
                    std::string s = body(n, -1, '"');
                    s.insert((size_t)at, e);
                    std::string text = "{\"k\":\"" + s + "\"}";
                    Doc doc;
                    EXPECT_TRUE(doc.load(text)) << n << " " << e << " " << at;
                    EXPECT_EQ(valueRawAt(doc, 0), s) << n << " " << e << " " << at;
                }
    });
}

TEST(JsonScan, BackslashesOutsideStringsEscapeNothingInTheNextString)
{
    withEachKernel([] {
        // A bare token or skipped bytes ending in backslashes, at every distance from the
        // previous string's start, then a string starting with a quote or a letter: the
        // backslashes outside strings never escape the string's first byte.
        for (int lead = 0; lead <= 80; lead++)
            for (int run = 1; run <= 3; run++)
                for (int gap = 0; gap <= 70; gap += 7) {
                    std::string junk = body(gap, -1, '"') + std::string((size_t)run, '\\');
                    for (const char *first : {"\"", "x"}) {
                        // The string after the backslashes is a name, then a value.
                        std::string s = std::string(first) + "tail";
                        std::string text = "{\"a\":\"" + body(lead, -1, '"') + "\",\"t\":" + junk + ",\"" + s + "\":\"" +
                                           s + "\",\"c\":1}";
                        size_t name = 6 + (size_t)lead + 6 + junk.size() + 2;
                        std::string wantName = readToQuote(text, name);
                        Doc doc;
                        doc.load(text);
                        EXPECT_EQ(valueRawAt(doc, 1), junk) << lead << " " << run << " " << gap;
                        _vmJsonMember *m = doc.root()->getMemberAt(2);
                        const char *p = nullptr;
                        unsigned n = 0;
                        bool ok = m && m->getNameRaw(p, n);
                        EXPECT_EQ(rawText(ok, p, n), wantName) << lead << " " << run << " " << gap;
                        if (*first == 'x') {
                            EXPECT_EQ(valueRawAt(doc, 2), s) << lead << " " << run << " " << gap;
                        }
                    }
                }
    });
}

TEST(JsonScan, BothKernelsReadMixedTextsAlike)
{
    // Texts of the JSON alphabet with backslashes, quotes and runs of letters, cut at every
    // length: the tree each kernel reads, written compactly, is the same.
    const char alphabet[] = "{}[]\":,\\ \tab01\n-.e\x01";
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    bool avx2 = jsonScanUsesAvx2();
    if (!jsonScanSelectAvx2(true))
        VM_SKIP(machine) << "no AVX2 on this processor: one kernel only";
    for (int i = 0; i < 400; i++) {
        std::string t = "{";
        unsigned n = 1 + (unsigned)(next() % 300);
        for (unsigned j = 0; j < n; j++) {
            if (next() % 6 == 0)
                t += std::string(10 + next() % 60, 'q');
            else
                t += alphabet[next() % (sizeof(alphabet) - 1)];
        }
        for (size_t cut : {t.size(), t.size() * 2 / 3, t.size() / 3}) {
            std::string text = t.substr(0, cut);
            ASSERT_TRUE(jsonScanSelectAvx2(true));
            std::string a = roundTrip(text);
            ASSERT_TRUE(jsonScanSelectAvx2(false));
            std::string b = roundTrip(text);
            EXPECT_EQ(a, b) << text;
        }
    }
    jsonScanSelectAvx2(avx2);
}
