// The lenient reader keeps what it can of any text; a non-empty text of which it keeps
// nothing at all (an array, names without quotes, no JSON) fails to load with a reason,
// while every text that yields data, and the empty object, loads as before.
#include <gtest/gtest.h>

#include <string>

#include "json/VmJsonObject.h"

namespace {

struct Case {
    const char *text;
    bool loads;
    const char *emitted;  // the compact text after the load (after a failure: the empty object)
};

const Case kCases[] = {
    {"", true, "{}"},
    {"  \r\n\t", true, "{}"},
    {"{}", true, "{}"},
    {" { \r\n } \n", true, "{}"},
    {"\xEF\xBB\xBF{}", true, "{}"},
    {"[1,2]", false, "{}"},
    {"{a: 1}", false, "{}"},
    {"not json at all", false, "{}"},
    {"{} {\"a\":1}", false, "{}"},
    {"null", false, "{}"},
    // Inputs that yield data load as the reader always read them.
    {"{\"a\":1}", true, "{\"a\":1}"},
    {"[{\"a\":1},{\"b\":2}]", true, "{\"a\":1}"},
    {"x{\"a\":1} trailing", true, "{\"a\":1}"},
    {"{\"a\":1 \"b\":2}", true, "{\"a\":1,\"b\":2}"},
    {"{a: 1, \"b\": 2}", true, "{\"b\":2}"},
};

} // namespace

TEST(JsonLoadNoData, TextsThatYieldNothingFail)
{
    for (const Case &c : kCases) {
        VmJsonObject j;
        j.put_EmitCompact(true);
        // Something loaded first, so that a failed load shows what it leaves.
        ASSERT_TRUE(j.Load("{\"old\":true}"));
        EXPECT_EQ(j.Load(c.text), c.loads) << c.text;
        if (c.loads) {
            EXPECT_EQ(std::string(j.emit()), c.emitted) << c.text;
        } else {
            EXPECT_NE(std::string(j.lastErrorText()).find("holds no JSON object member"), std::string::npos)
                << c.text << "\n" << j.lastErrorText();
            EXPECT_EQ(j.get_Size(), 0) << c.text;
            // The object stays usable.
            EXPECT_TRUE(j.UpdateInt("n", 5));
            EXPECT_EQ(std::string(j.emit()), "{\"n\":5}");
        }
    }
}
