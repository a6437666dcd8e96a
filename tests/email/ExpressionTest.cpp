// Filter expressions, one truth table over a fixed set of terms: operators, the left-to-right
// evaluation without precedence, quoting, text order, missing fields, keywords as whole
// words, balanced parentheses, and malformed expressions failing with a reason. Then the
// e-mail model as the term source (header fields and the effective body).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "email/Email2.h"
#include "email/Expression.h"
#include "foundation/Logger.h"

using namespace velmora;

namespace {

class MapSource : public ExpressionTermSource {
public:
    std::map<std::string, std::string> values;
    void supplyTermValue(const char *name, StringBuffer &out) override
    {
        std::string n(name);
        for (char &c : n)
            c = (char)tolower((unsigned char)c);
        auto it = values.find(n);
        if (it != values.end())
            out.append(it->second.c_str());
    }
};

MapSource terms()
{
    MapSource s;
    s.values = {{"subject", "Your Invoice for March"},
                {"from", "Billing <billing@example.com>"},
                {"count", "99"},
                {"zero", "0"},
                {"zeroish", "0abc"},
                {"yes", "yes"},
                {"empty", ""},
                {"order", "42"},
                {"notes", "take notes"},
                {"x-priority", "1"},
                {"star", "a*b"},
                {"quote", "say \"hi\""}};
    return s;
}

enum Outcome { kFalse, kTrue, kMalformed };

struct Row {
    const char *expr;
    Outcome want;
};

} // namespace

TEST(Expression, TruthTable)
{
    const Row rows[] = {
        // Comparison operators, ignoring case.
        {"subject = \"your invoice for march\"", kTrue},
        {"subject = \"other\"", kFalse},
        {"subject != \"other\"", kTrue},
        {"subject <> \"YOUR INVOICE FOR MARCH\"", kFalse},
        {"subject like \"*invoice*\"", kTrue},
        {"subject like \"*receipt*\"", kFalse},
        {"subject like \"your invoice for march\"", kTrue},
        {"subject like \"your?invoice*\"", kFalse}, // "?" selects the pattern form, matches itself
        {"star like \"a*b\"", kTrue},
        {"subject like star", kFalse}, // a term on the right: equality, no pattern
        {"from contains \"EXAMPLE.com\"", kTrue},
        {"from contains \"example.org\"", kFalse},
        // Text order: "99" > "100".
        {"count > \"100\"", kTrue},
        {"count < \"100\"", kFalse},
        {"count >= \"99\"", kTrue},
        {"count <= \"98\"", kFalse},
        // Logical operators, left to right without precedence.
        {"subject like \"*invoice*\" and from contains \"example\"", kTrue},
        {"subject like \"*invoice*\" and from contains \"nowhere\"", kFalse},
        {"count = \"1\" or x-priority = \"1\"", kTrue},
        {"count = \"99\" or x-priority = \"2\" and from = \"x\"", kFalse}, // (T or F) and F
        {"count = \"99\" or (x-priority = \"2\" and from = \"x\")", kTrue},
        {"x-priority = \"1\" || count = \"1\" && yes", kMalformed},       // a bare term is no logical value
        {"x-priority = \"1\" || count = \"1\" && yes = \"yes\"", kTrue},
        {"not (subject = \"other\")", kTrue},
        {"! (subject = \"your invoice for march\")", kFalse},
        {"not zero", kTrue},
        {"NOT yes", kFalse},
        // Lone terms and literals.
        {"yes", kTrue},
        {"zero", kFalse},
        {"zeroish", kFalse},
        {"empty", kFalse},
        {"missing", kFalse},
        {"\"a literal\"", kFalse},
        {"", kFalse},
        {"   ", kFalse},
        // Missing fields compare as empty text.
        {"missing = \"\"", kTrue},
        {"missing like \"*x*\"", kFalse},
        {"missing contains \"\"", kTrue},
        // Quoting: backslash escapes inside literals and terms.
        {"quote = \"say \\\"hi\\\"\"", kTrue},
        {"subject = \"Your Invoice for March\" and \"and\" = \"AND\"", kTrue},
        // Keywords are whole words only: "order" and "notes" are terms.
        {"order = \"42\"", kTrue},
        {"notes contains \"notes\"", kTrue},
        {"order", kTrue},
        {"andy = \"\"", kTrue},
        // Parentheses are balanced: a missing ")" closes at the end, an extra ")" opens first.
        {"(subject like \"*invoice*\" and (count = \"99\"", kTrue},
        {"subject like \"*invoice*\")", kTrue},
        {"((yes))", kTrue},
        // Malformed: fails with a reason instead of an arbitrary truth.
        {"subject =", kMalformed},
        {"= \"x\"", kMalformed},
        {"subject \"x\"", kMalformed},
        {"yes and yes", kMalformed},
        {"and", kMalformed},
        {"subject = \"x\" and", kMalformed},
        {"not subject = \"x\"", kMalformed},
        {"(subject = \"a\") = \"b\"", kMalformed},
        {"subject = = \"x\"", kMalformed},
    };
    MapSource src = terms();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.expr);
        _vmLogger log;
        _vmExpression e(r.expr);
        bool truth = true;
        bool well = e.evaluateChecked(src, truth, log);
        if (r.want == kMalformed) {
            EXPECT_FALSE(well);
            EXPECT_FALSE(truth);
            StringBuffer text;
            log.getText(text);
            EXPECT_TRUE(text.containsSubstring("malformed")) << text.getString();
            _vmExpression again(r.expr);
            EXPECT_FALSE(again.evaluate(src, log));
        } else {
            EXPECT_TRUE(well);
            EXPECT_EQ(truth, r.want == kTrue);
        }
    }
}

TEST(Expression, TokensAndBalancing)
{
    _vmExpression e("(a = \"b\\\"c\" or notes)) contains x");
    MapSource src;
    LogNull log;
    e.evaluate(src, log);
    EXPECT_STREQ(e.getText().getString(), "((a = \"b\\\"c\" or notes)) contains x");
    ExtPtrArray toks;
    toks.m_ownsObjects = true;
    _vmExpression t("ornament or x=\"y\" && !z");
    ASSERT_TRUE(t.tokenize(toks));
    StringBuffer printed;
    for (int i = 0; i < toks.getSize(); ++i)
        static_cast<ExpressionToken *>(toks.elementAt(i))->print(printed);
    EXPECT_STREQ(printed.getString(), "TOK_TERM: ornament\nTOK_OR: \nTOK_TERM: x=\"y\"\nTOK_AND: \n"
                                      "TOK_NEGATE: \nTOK_TERM: z\n");
}

TEST(Expression, EmailAsTermSource)
{
    LogNull log;
    Email2 e;
    e.setHeaderField("Subject", "Quarterly REPORT", log);
    e.setHeaderField("X-Flag", "yes", log);
    DataBuffer body;
    body.appendStr("The numbers are in the attached sheet.");
    StringBuffer type("text/plain");
    ASSERT_TRUE(e.setBody(body, true, type, nullptr, log));
    _vmEmailTermSource src(e);
    struct {
        const char *expr;
        bool want;
    } rows[] = {
        {"subject like \"*report*\"", true},
        {"SUBJECT = \"quarterly report\"", true},
        {"body contains \"attached sheet\"", true},
        {"Body contains \"missing words\"", false},
        {"x-flag", true},
        {"x-missing", false},
        {"x-missing like \"*\"", true},
        {"subject like \"*report*\" and body contains \"numbers\"", true},
    };
    for (auto &r : rows) {
        _vmExpression x(r.expr);
        EXPECT_EQ(x.evaluate(src, log), r.want) << r.expr;
    }
}
