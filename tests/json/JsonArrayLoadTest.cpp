// VmJsonArray::Load moves a plain array's bytes into the document instead of parsing a
// wrapped copy; LoadSb still parses the wrapped copy. Both must read every text, plain or
// odd, cut off or trailed by more, exactly alike: same result, same tree, same emitted text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/VmStringBuilder.h"
#include "JsonTestUtil.h"
#include "common/TestFiles.h"
#include "json/VmJsonArray.h"

using jsontest::filesIn;
using testcommon::readFile;

namespace {

struct Outcome {
    bool ok;
    int size;
    std::string compact;
    std::string indented;
};

Outcome viaLoad(const std::string &text)
{
    VmJsonArray a;
    Outcome o;
    o.ok = a.Load(text.c_str());
    o.size = a.get_Size();
    o.compact = a.emit();
    a.put_EmitCompact(false);
    o.indented = a.emit();
    return o;
}

Outcome viaWrappedCopy(const std::string &text)
{
    VmJsonArray a;
    VmStringBuilder sb;
    sb.Append(text.c_str());
    Outcome o;
    o.ok = a.LoadSb(sb);
    o.size = a.get_Size();
    o.compact = a.emit();
    a.put_EmitCompact(false);
    o.indented = a.emit();
    return o;
}

void expectSame(const std::string &text)
{
    Outcome a = viaLoad(text), b = viaWrappedCopy(text);
    std::string shown = text.size() > 80 ? text.substr(0, 80) + "..." : text;
    EXPECT_EQ(a.ok, b.ok) << shown;
    EXPECT_EQ(a.size, b.size) << shown;
    EXPECT_EQ(a.compact, b.compact) << shown;
    EXPECT_EQ(a.indented, b.indented) << shown;
}

} // namespace

TEST(JsonArrayLoad, PlainAndOddTextsReadAsTheWrappedCopy)
{
    const char *cases[] = {
        "[]", "[1,2,3]", "  \r\n\t[true,false,null]", "[\"a\",{\"b\":[1,{\"c\":\"d\"}]},[[],{}]]",
        "[1] trailing words", "[1] \"x\": 5", "[1] \"x\": \"y\"", "[1] }", "[1] } more", "[1]]", "[1]}{\"b\":2}",
        "[1", "[1,", "[1,\"abc", "[1,\"abc\"", "[{\"a\":1", "[{\"a\":", "[{\"a\"", "[12", "[1] \"x", "[1] \"x\"",
        "[1] \"x\":", "[1] \"x\": 5 ", "[\"\\u00e9\\\"\\\\\", -1.5e3, 1e999]", "[,,1,,]", "[1 2 3]", "[}", "[{]",
        "", "   ", "1", "\"s\"", "{\"a\":1}", "x[1]", "path/to/file.json", "{ \"array\": [1]}", "[\xC3\xA9\xFF]",
    };
    for (const char *c : cases)
        expectSame(c);
}

TEST(JsonArrayLoad, CorpusDocumentsWholeAndCutReadAsTheWrappedCopy)
{
    std::vector<std::string> files = filesIn(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/json");
    for (const std::string &f : filesIn(std::string(VELMORA_TEST_DATA_DIR) + "/corpus"))
        files.push_back(f);
    ASSERT_FALSE(files.empty());
    for (const std::string &f : files) {
        std::string doc = readFile(f);
        std::string arr = "[" + doc + "," + doc + "]";
        expectSame(arr);
        // Cut at a spread of places (inside strings, names, numbers and between tokens).
        size_t step = arr.size() / 23 + 1;
        for (size_t cut = 1; cut < arr.size(); cut += step)
            expectSame(arr.substr(0, cut));
    }
}
