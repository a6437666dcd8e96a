// JSON numbers read as int by every integer reader (IntOf, IntAt of objects and arrays, the
// internal intOf, the public handles): a number is a value, so one in exponent form gives its
// value truncated toward zero, and one beyond the int range wraps at 32 bits exactly as the
// plain integer of the same value does. Strings holding numbers, and bare texts that are no
// JSON number, still give their leading decimal integer. The values within range are checked
// against jq's trunc of the same numbers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ClsJsonTestUtil.h"
#include "api/VmString.h"
#include "common/TestSkip.h"
#include "common/TestTools.h"
#include "foundation/LogBase.h"
#include "json/VmJsonArray.h"
#include "json/VmJsonObject.h"

using namespace clsjsontest;

namespace {

struct NumberCase {
    std::string number;  // the JSON number as written in the document
    int expected;
    std::string plain;   // the same value truncated, as a plain integer ("" when in range)
    const char *reason;
};

std::string oneAndZeros(int zeros) { return "1" + std::string((size_t)zeros, '0'); }

const std::vector<NumberCase> &numberCases()
{
    static const std::vector<NumberCase> cases = {
        {"0", 0, "", "plain zero"},
        {"42", 42, "", "plain integer"},
        {"-17", -17, "", "negative integer"},
        {"-0", 0, "", "negative zero"},
        {"12.9", 12, "", "fraction: truncated"},
        {"-12.9", -12, "", "negative fraction: truncated toward zero"},
        {"0.999", 0, "", "fraction below one"},
        {"1.5e3", 1500, "", "exponent: digits after the dot count"},
        {"-2E1", -20, "", "negative, upper-case E"},
        {"2.5E+2", 250, "", "explicit plus sign in the exponent"},
        {"7e0", 7, "", "exponent zero"},
        {"0e0", 0, "", "zero with exponent"},
        {"-0.0e5", 0, "", "negative zero with exponent"},
        {"1e-3", 0, "", "negative exponent below one"},
        {"125e-2", 1, "", "negative exponent: 1.25"},
        {"-125E-2", -1, "", "negative value, negative exponent: -1.25 toward zero"},
        {"-1.5e-1", 0, "", "small negative"},
        {"0.0015e3", 1, "", "leading zeros of the fraction: 1.5"},
        {"123456789e-4", 12345, "", "exponent cuts into the integer digits"},
        {"1.23456789e4", 12345, "", "exponent moves the point into the fraction"},
        {"2147483647", 2147483647, "", "largest int"},
        {"-2147483648", -2147483647 - 1, "", "smallest int"},
        {"2.147483647e9", 2147483647, "", "largest int in exponent form"},
        {"-2.147483648E9", -2147483647 - 1, "", "smallest int in exponent form"},
        {"99999999999", 1215752191, "99999999999", "plain integer out of range: wraps at 32 bits"},
        {"-99999999999", -1215752191, "-99999999999", "negative plain integer out of range"},
        {"2147483648", -2147483647 - 1, "2147483648", "one past the largest int"},
        {"1e20", 1661992960, "100000000000000000000", "out of range: wraps as its plain integer"},
        {"-1e20", -1661992960, "-100000000000000000000", "negative out of range"},
        {"1.5e10", 2115098112, "15000000000", "fraction and exponent out of range"},
        {"4.294967297e9", 1, "4294967297", "2^32 + 1 wraps to 1"},
        {"1e400", 0, oneAndZeros(400), "beyond double range: 10^400 is a multiple of 2^32"},
        {"-1E400", 0, "-" + oneAndZeros(400), "negative beyond double range"},
        {"1e32", 0, oneAndZeros(32), "10^32: the first power of ten that wraps to 0"},
        {"1e31", -2147483647 - 1, oneAndZeros(31), "10^31 is 2^31 times an odd number: wraps to 2^31"},
        {"3e9", -1294967296, "3000000000", "just out of range"},
        {"1e99999999999999999999", 0, "", "exponent too large for any integer type"},
        {"1e-99999999999999999999", 0, "", "negative exponent too large for any integer type"},
    };
    return cases;
}

// Texts that are no JSON number, and strings: read by their leading decimal integer as before.
struct TextCase {
    const char *value;  // as written in the document
    int expected;
    const char *reason;
};

const TextCase kTextCases[] = {
    {"\"1.5e3\"", 1, "a string holding a number keeps the leading digits"},
    {"\"-2E1\"", -2, "string, negative"},
    {"\"12abc\"", 12, "string with trailing letters"},
    {"\" 7e2\"", 7, "string with a leading blank"},
    {"\"1e400\"", 1, "string, huge exponent"},
    {"\"abc\"", 0, "string without digits"},
    {"true", 0, "boolean"},
    {"null", 0, "null"},
    {"1.5e", 1, "bare text with an empty exponent is no JSON number"},
    {"01e2", 1, "bare text with a leading zero is no JSON number"},
    {"[1e3]", 0, "an array reads as its text"},
};

class JsonNumberIntTest : public ::testing::Test {
protected:
    // Every integer reader of the library on the value: {"v":V,"a":[V],"o":{"k":V}} and [V].
    struct Readings {
        int intOf, intOfInternal, intAt, intOfElement, arrayIntAt, nestedIntAt, loadedArrayIntAt;
    };

    static Readings readAll(const std::string &value)
    {
        Readings r{};
        Own<ClsJsonObject> o(loadNew("{\"v\":" + value + ",\"a\":[" + value + "],\"o\":{\"k\":" + value + "}}"));
        EXPECT_EQ(o->get_Size(), 3) << value;
        r.intOf = o->IntOf(X("v"));
        LogNull quiet;
        r.intOfInternal = o->intOf("o.k", quiet);
        r.intAt = o->IntAt(0);
        r.intOfElement = o->IntOf(X("a[0]"));
        Own<ClsJsonArray> a(o->ArrayOf(X("a")));
        r.arrayIntAt = a ? a->IntAt(0) : -12345;
        Own<ClsJsonObject> nested(o->ObjectOf(X("o")));
        r.nestedIntAt = nested ? nested->IntAt(0) : -12345;
        Own<ClsJsonArray> loaded(loadNewArray("[" + value + "]"));
        r.loadedArrayIntAt = loaded->IntAt(0);
        return r;
    }

    static void expectAll(const std::string &value, int expected, const char *reason)
    {
        SCOPED_TRACE(value + " (" + reason + ")");
        Readings r = readAll(value);
        EXPECT_EQ(r.intOf, expected) << "IntOf";
        EXPECT_EQ(r.intOfInternal, expected) << "intOf";
        EXPECT_EQ(r.intAt, expected) << "IntAt";
        EXPECT_EQ(r.intOfElement, expected) << "IntOf of an array element";
        EXPECT_EQ(r.arrayIntAt, expected) << "array IntAt";
        EXPECT_EQ(r.nestedIntAt, expected) << "IntAt of a nested object";
        EXPECT_EQ(r.loadedArrayIntAt, expected) << "IntAt of a loaded array";
    }
};

TEST_F(JsonNumberIntTest, NumbersGiveTheirValueTruncatedTowardZero)
{
    for (const NumberCase &c : numberCases())
        expectAll(c.number, c.expected, c.reason);
}

TEST_F(JsonNumberIntTest, OutOfRangeNumbersWrapAsTheirPlainInteger)
{
    // The plain integer goes through the decimal reading of the text; the exponent form must
    // land on the same int.
    for (const NumberCase &c : numberCases()) {
        if (c.plain.empty())
            continue;
        SCOPED_TRACE(c.number + " (" + c.reason + ")");
        Own<ClsJsonObject> o(loadNew("{\"e\":" + c.number + ",\"p\":" + c.plain + "}"));
        EXPECT_EQ(o->IntOf(X("e")), o->IntOf(X("p")));
        EXPECT_EQ(o->IntOf(X("p")), c.expected);
    }
}

TEST_F(JsonNumberIntTest, StringsAndOtherTextsKeepTheirLeadingDigits)
{
    for (const TextCase &c : kTextCases)
        expectAll(c.value, c.expected, c.reason);
}

TEST_F(JsonNumberIntTest, NumbersStoredByTheApplicationReadTheSame)
{
    // SetNumberOf and AddNumberAt store the number text bare, as a loaded number is stored.
    for (const NumberCase &c : numberCases()) {
        SCOPED_TRACE(c.number + " (" + c.reason + ")");
        Own<ClsJsonObject> o(loadNew("{}"));
        ASSERT_TRUE(o->UpdateNumber(X("x.n"), X(c.number)));
        EXPECT_EQ(o->IntOf(X("x.n")), c.expected);
        ASSERT_TRUE(o->AddNumberAt(-1, X("m"), X(c.number)));
        EXPECT_EQ(o->IntAt(1), c.expected);
        Own<ClsJsonArray> a(ClsJsonArray::createNewCls());
        ASSERT_TRUE(a->AddNumberAt(-1, X(c.number)));
        EXPECT_EQ(a->IntAt(0), c.expected);
        // A string holding the same text reads as its leading integer does (the sign and the
        // digits before the first other byte, written as a plain number).
        ASSERT_TRUE(o->UpdateString(X("s"), X(c.number)));
        size_t lead = c.number[0] == '-' ? 1 : 0;
        while (lead < c.number.size() && c.number[lead] >= '0' && c.number[lead] <= '9')
            lead++;
        ASSERT_TRUE(o->UpdateNumber(X("lead"), X(c.number.substr(0, lead))));
        EXPECT_EQ(o->IntOf(X("s")), o->IntOf(X("lead"))) << "string";
    }
}

TEST_F(JsonNumberIntTest, PublicHandlesReadNumbersByValue)
{
    VmJsonObject j;
    ASSERT_TRUE(j.Load("{\"e\":1.5e3,\"n\":-2E1,\"s\":\"1.5e3\",\"a\":[2.5E+2,1e-3]}"));
    EXPECT_EQ(j.IntOf("e"), 1500);
    EXPECT_EQ(j.IntAt(1), -20);
    EXPECT_EQ(j.IntOf("s"), 1);
    EXPECT_EQ(j.IntOf("a[0]"), 250);
    VmJsonArray *a = j.ArrayOf("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->IntAt(0), 250);
    EXPECT_EQ(a->IntAt(1), 0);
    delete a;
    VmJsonArray b;
    ASSERT_TRUE(b.Load("[-1e20, 1e400, 2.147483647e9]"));
    EXPECT_EQ(b.IntAt(0), -1661992960);
    EXPECT_EQ(b.IntAt(1), 0);
    EXPECT_EQ(b.IntAt(2), 2147483647);
}

TEST_F(JsonNumberIntTest, InRangeValuesAgreeWithJq)
{
    if (access("/usr/bin/jq", X_OK) != 0) {
        VM_SKIP(package) << "jq is not installed";
    }
    std::string arr = "[";
    std::vector<const NumberCase *> rows;
    for (const NumberCase &c : numberCases()) {
        if (!c.plain.empty() || c.number.find("99999999999999999999") != std::string::npos)
            continue;  // beyond the int range, or beyond what jq's doubles can hold
        arr += (rows.empty() ? "" : ",") + c.number;
        rows.push_back(&c);
    }
    arr += "]";
    std::string out;
    ASSERT_EQ(testcommon::runTool("/usr/bin/jq -c 'map(trunc)' 2>&1", arr, out, 60), 0) << out;
    // jq prints the truncated values as a compact array of numbers.
    ASSERT_TRUE(!out.empty() && out[0] == '[') << out;
    const char *p = out.c_str() + 1;
    for (const NumberCase *c : rows) {
        char *end = nullptr;
        double d = strtod(p, &end);
        ASSERT_NE(end, p) << "jq output ended early: " << out;
        EXPECT_EQ((double)c->expected, d) << c->number << " (" << c->reason << ")";
        p = end;
        if (*p == ',')
            p++;
    }
}

} // namespace
