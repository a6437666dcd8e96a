// Filter expressions: a short boolean text over named terms, such as
//     subject like "*invoice*" and (from contains "example.com" or x-priority = "1")
// evaluated against a term source that supplies the value of each named term. The e-mail
// model is such a source (a term names a header field, or "body" for the effective body).
//
// Tokens: "(" and ")"; the keywords "like", "contains", "not", "or", "and" (any case, as
// whole words: a keyword must be followed by the end, whitespace, a parenthesis or a double
// quote, so "order" and "notes" are terms); the operators "||", "&&", "<=", ">=", "!=", "!",
// "<>", "=", ">", "<"; double-quoted literals (a backslash takes the next character
// literally); anything else is a term up to whitespace or a parenthesis.
//
// Evaluation is shift-reduce without precedence: "and" and "or" combine, left to right, the
// logical values made by comparisons, "not" and parentheses. Parentheses are balanced first
// (missing ")" appended, missing "(" put in front; the stored text keeps the change).
// Comparisons ignore case; "like" with a literal holding "*" or "?" is a wildcard match
// ("*" any run), else equality; ">", "<", ">=", "<=" compare as text. A lone term is true
// when its value is not empty and does not begin with the integer 0.
//
// A malformed expression (anything that does not reduce to one value: an operator without
// its operands, two values without an operator, a comparison of a logical value) fails with
// the reason in the log; evaluate then gives false, evaluateChecked false.
//
// No lock: an expression object is used by one call at a time.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class Email2;

// The supplier of term values. The base supplies nothing, so every term is empty.
class ExpressionTermSource {
public:
    virtual ~ExpressionTermSource() {}
    // Appends the value of the named term to out.
    virtual void supplyTermValue(const char *name, StringBuffer &out);
};

class ExpressionToken : public VelmoraObject {
public:
    enum Kind {
        kFalse = 0,
        kTrue = 1,
        kNothing = 2,
        kNegate = 3,
        kAnd = 4,
        kOr = 5,
        kLike = 6,
        kEquals = 7,
        kGt = 8,
        kLt = 9,
        kLte = 10,
        kGte = 11,
        kNe = 12,
        kLiteral = 13,
        kTerm = 14,
        kLParen = 15,
        kRParen = 16,
        kContains = 17
    };

    ExpressionToken(int kind, const char *text);
    ~ExpressionToken() override {}
    // Null when allocation fails.
    static ExpressionToken *createNewObject(int kind, const char *text);
    long long heapUsage() const override { return (long long)m_value.getSize(); }

    void set(int kind, const char *text);
    int getToken() const { return m_token; }
    const char *getValue() const { return m_value.getString(); }
    bool isValue() const { return m_token == kLiteral || m_token == kTerm; }
    bool isLogicalOp() const { return m_token == kAnd || m_token == kOr; }
    bool isLogicalValue() const { return m_token == kFalse || m_token == kTrue; }
    bool isBinop() const
    {
        return (m_token >= kLike && m_token <= kNe) || m_token == kContains;
    }
    // The operand text: a literal's text, a term's value, "1" for true, "0" otherwise.
    void dereference(ExpressionTermSource &source, StringBuffer &out) const;
    // The truth of one token (see the file comment).
    bool evaluate(ExpressionTermSource &source) const;
    // Appends the kind's name, ": ", the text and a line feed.
    void print(StringBuffer &out) const;
    static const char *kindName(int kind);

    int m_token;
    StringBuffer m_value;
};

class _vmExpression {
public:
    explicit _vmExpression(const char *text);
    virtual ~_vmExpression() {}

    // The truth of the expression for the source; false for an empty or malformed one (the
    // reason of a malformed one is logged as an error).
    bool evaluate(ExpressionTermSource &source, LogBase &log);
    // False (reason logged) when the expression is malformed; truth gets the result.
    bool evaluateChecked(ExpressionTermSource &source, bool &truth, LogBase &log);
    // The tokens of the (balanced) text, appended to out as new objects.
    bool tokenize(ExtPtrArray &out);
    // The truth of the token list, which is emptied and its tokens deleted; well false for
    // a list that does not reduce to one value.
    bool evaluateTokenArray(ExtPtrArray &tokens, ExpressionTermSource &source, bool &well, LogBase &log);
    // One reduction at the top of the stack; true when evaluation should try again.
    bool reduce(ExtPtrArray &stack, ExpressionTermSource &source, LogBase &log);
    const StringBuffer &getText() const { return m_exprText; }

private:
    void balanceParens();
    static bool compare(int op, const ExpressionToken &left, const ExpressionToken &right,
                        ExpressionTermSource &source);

    StringBuffer m_exprText;
};

// The e-mail model as a term source: "body" (any case) is the effective body as text; any
// other name the value of the first header field of that name (nothing when absent).
class _vmEmailTermSource : public ExpressionTermSource {
public:
    explicit _vmEmailTermSource(const Email2 &email) : m_email(email) {}
    void supplyTermValue(const char *name, StringBuffer &out) override;

private:
    const Email2 &m_email;
};

} // namespace velmora
