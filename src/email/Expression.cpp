// Filter expressions: tokens, the tokenizer, the shift-reduce evaluator and the e-mail term
// source (see Expression.h).
#include "email/Expression.h"

#include <new>
#include <string.h>

#include "email/Email2.h"
#include "foundation/StringHelpers.h"

namespace velmora {

// =============================================================================================
// Term sources

void ExpressionTermSource::supplyTermValue(const char *, StringBuffer &) {}

void _vmEmailTermSource::supplyTermValue(const char *name, StringBuffer &out)
{
    if (!name)
        return;
    if (vmStrEqualsIgnoreCase(name, "body")) {
        DataBuffer body;
        if (m_email.getEffectiveBodyData(body))
            out.append(body);
        return;
    }
    m_email.getHeaderFieldUtf8(name, out);
}

// =============================================================================================
// Tokens

namespace {

const char *const kTokNames[] = {"TOK_FALSE",  "TOK_TRUE", "nothing",    "TOK_NEGATE", "TOK_AND",     "TOK_OR",
                                 "TOK_LIKE",   "TOK_EQUALS", "TOK_GT",   "TOK_LT",     "TOK_LTE",     "TOK_GTE",
                                 "TOK_NE",     "TOK_LITERAL", "TOK_TERM", "TOK_LPAREN", "TOK_RPAREN", "TOK_CONTAINS"};

bool isBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Whether the text at p begins with the value "%d" would read as an integer, and that value
// is zero.
bool beginsWithInteger(const char *p, bool &isZero)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    isZero = true;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (*p != '0')
            isZero = false;
    return true;
}

} // namespace

ExpressionToken::ExpressionToken(int kind, const char *text) : m_token(kind)
{
    if (text)
        m_value.append(text);
}

ExpressionToken *ExpressionToken::createNewObject(int kind, const char *text)
{
    return new (std::nothrow) ExpressionToken(kind, text);
}

void ExpressionToken::set(int kind, const char *text)
{
    m_token = kind;
    m_value.clear();
    if (text)
        m_value.append(text);
}

const char *ExpressionToken::kindName(int kind)
{
    return (kind >= 0 && kind <= kContains) ? kTokNames[kind] : "nothing";
}

void ExpressionToken::dereference(ExpressionTermSource &source, StringBuffer &out) const
{
    if (m_token == kLiteral)
        out.append(m_value);
    else if (m_token == kTerm)
        source.supplyTermValue(m_value.getString(), out);
    else
        out.append(m_token == kTrue ? "1" : "0");
}

bool ExpressionToken::evaluate(ExpressionTermSource &source) const
{
    if (m_token == kTrue)
        return true;
    if (m_token != kTerm)
        return false;
    StringBuffer v;
    source.supplyTermValue(m_value.getString(), v);
    if (!v.getSize())
        return false;
    bool zero = false;
    return !beginsWithInteger(v.getString(), zero) || !zero;
}

void ExpressionToken::print(StringBuffer &out) const
{
    out.append(kindName(m_token));
    out.append(": ");
    out.append(m_value);
    out.appendChar('\n');
}

// =============================================================================================
// The expression

_vmExpression::_vmExpression(const char *text)
{
    if (text)
        m_exprText.append(text);
}

void _vmExpression::balanceParens()
{
    int open = 0, close = 0;
    const char *p = m_exprText.getString();
    for (unsigned i = 0; i < m_exprText.getSize(); ++i) {
        if (p[i] == '(')
            ++open;
        else if (p[i] == ')')
            ++close;
    }
    if (open > close)
        m_exprText.appendCharN(')', (unsigned)(open - close));
    for (int i = close; i > open; --i)
        m_exprText.prepend("(");
}

bool _vmExpression::tokenize(ExtPtrArray &out)
{
    struct Op {
        const char *text;
        int kind;
        bool word;
    };
    static const Op kOps[] = {{"like", ExpressionToken::kLike, true},  {"contains", ExpressionToken::kContains, true},
                              {"not", ExpressionToken::kNegate, true}, {"or", ExpressionToken::kOr, true},
                              {"||", ExpressionToken::kOr, false},     {"and", ExpressionToken::kAnd, true},
                              {"&&", ExpressionToken::kAnd, false},    {"<=", ExpressionToken::kLte, false},
                              {">=", ExpressionToken::kGte, false},    {"!=", ExpressionToken::kNe, false},
                              {"!", ExpressionToken::kNegate, false},  {"<>", ExpressionToken::kNe, false},
                              {"=", ExpressionToken::kEquals, false},  {">", ExpressionToken::kGt, false},
                              {"<", ExpressionToken::kLt, false}};
    const char *p = m_exprText.getString();
    while (*p) {
        if (isBlank(*p)) {
            ++p;
            continue;
        }
        ExpressionToken *t = nullptr;
        if (*p == '(' || *p == ')') {
            t = ExpressionToken::createNewObject(*p == '(' ? ExpressionToken::kLParen : ExpressionToken::kRParen, nullptr);
            ++p;
        } else {
            for (const Op &op : kOps) {
                unsigned n = (unsigned)strlen(op.text);
                if (vmStrNICmp(p, op.text, n) != 0)
                    continue;
                // A keyword is a whole word: "order" and "notes" are terms.
                if (op.word && p[n] && !isBlank(p[n]) && p[n] != '(' && p[n] != ')' && p[n] != '"')
                    continue;
                t = ExpressionToken::createNewObject(op.kind, nullptr);
                p += n;
                break;
            }
            if (!t && *p == '"') {
                StringBuffer lit;
                ++p;
                while (*p && *p != '"') {
                    if (*p == '\\' && p[1])
                        ++p;
                    lit.appendChar(*p++);
                }
                if (*p == '"')
                    ++p;
                t = ExpressionToken::createNewObject(ExpressionToken::kLiteral, lit.getString());
            } else if (!t) {
                StringBuffer term;
                while (*p && !isBlank(*p) && *p != '(' && *p != ')') {
                    if (*p == '\\') {
                        ++p;
                        if (!*p || isBlank(*p) || *p == '(' || *p == ')')
                            break;
                    }
                    term.appendChar(*p++);
                }
                t = ExpressionToken::createNewObject(ExpressionToken::kTerm, term.getString());
            }
        }
        if (!t || !out.appendObject(t)) {
            delete t;
            return false;
        }
    }
    return true;
}

bool _vmExpression::compare(int op, const ExpressionToken &left, const ExpressionToken &right,
                            ExpressionTermSource &source)
{
    StringBuffer l, r;
    left.dereference(source, l);
    right.dereference(source, r);
    switch (op) {
    case ExpressionToken::kLike:
        if (right.getToken() == ExpressionToken::kLiteral && (r.containsChar('*') || r.containsChar('?')))
            return wildcardMatch(l.getString(), r.getString(), false);
        return l.equalsIgnoreCase(r);
    case ExpressionToken::kEquals:
        return l.equalsIgnoreCase(r);
    case ExpressionToken::kNe:
        return !l.equalsIgnoreCase(r);
    case ExpressionToken::kGt:
        return vmStrICmp(l.getString(), r.getString()) > 0;
    case ExpressionToken::kLt:
        return vmStrICmp(l.getString(), r.getString()) < 0;
    case ExpressionToken::kGte:
        return vmStrICmp(l.getString(), r.getString()) >= 0;
    case ExpressionToken::kLte:
        return vmStrICmp(l.getString(), r.getString()) <= 0;
    case ExpressionToken::kContains:
        return r.getSize() == 0 || l.containsSubstringNoCase(r.getString());
    default:
        return false;
    }
}

bool _vmExpression::reduce(ExtPtrArray &stack, ExpressionTermSource &source, LogBase &)
{
    int n = stack.getSize();
    if (n < 2)
        return false;
    ExpressionToken *t = static_cast<ExpressionToken *>(stack.elementAt(n - 1));
    ExpressionToken *u = static_cast<ExpressionToken *>(stack.elementAt(n - 2));
    ExpressionToken *v = n >= 3 ? static_cast<ExpressionToken *>(stack.elementAt(n - 3)) : nullptr;
    if (!t || !u)
        return false;
    auto dropTop = [&stack](int k) {
        for (int i = 0; i < k; ++i)
            delete static_cast<ExpressionToken *>(stack.pop());
    };
    if (v) {
        if (v->getToken() == ExpressionToken::kLParen && t->getToken() == ExpressionToken::kRParen &&
            (u->isValue() || u->isLogicalValue())) {
            v->set(u->getToken(), u->getValue());
            dropTop(2);
            return true;
        }
        if (t->isLogicalValue() && v->isLogicalValue() && u->isLogicalOp()) {
            bool a = v->evaluate(source), b = t->evaluate(source);
            bool r = u->getToken() == ExpressionToken::kAnd ? (a && b) : (a || b);
            v->set(r ? ExpressionToken::kTrue : ExpressionToken::kFalse, nullptr);
            dropTop(2);
            return true;
        }
        if (t->isValue() && v->isValue() && u->isBinop()) {
            bool r = compare(u->getToken(), *v, *t, source);
            v->set(r ? ExpressionToken::kTrue : ExpressionToken::kFalse, nullptr);
            dropTop(2);
            return true;
        }
    }
    if (u->getToken() == ExpressionToken::kNegate && (t->isValue() || t->isLogicalValue())) {
        bool r = !t->evaluate(source);
        dropTop(1);
        u->set(r ? ExpressionToken::kTrue : ExpressionToken::kFalse, nullptr);
        return true;
    }
    if (u->getToken() == ExpressionToken::kLParen && t->getToken() == ExpressionToken::kRParen) {
        dropTop(2);
        return false;
    }
    return false;
}

bool _vmExpression::evaluateTokenArray(ExtPtrArray &tokens, ExpressionTermSource &source, bool &well, LogBase &log)
{
    ExtPtrArray stack;
    stack.m_ownsObjects = true;
    for (int i = 0; i < tokens.getSize(); ++i) {
        VelmoraObject *t = tokens.elementAt(i);
        if (!t)
            continue;
        if (!stack.appendObject(t)) {
            delete t;
            continue;
        }
        while (reduce(stack, source, log)) {
        }
    }
    tokens.removeAll();
    bool truth = false;
    well = true;
    if (stack.getSize() == 1) {
        ExpressionToken *b = static_cast<ExpressionToken *>(stack.elementAt(0));
        if (b && (b->isValue() || b->isLogicalValue()))
            truth = b->evaluate(source);
        else
            well = false;
    } else if (stack.getSize() > 1) {
        well = false;
    }
    if (!well) {
        log.LogError("The filter expression is malformed: it does not reduce to one value.");
        StringBuffer left;
        for (int i = 0; i < stack.getSize(); ++i)
            if (ExpressionToken *t = static_cast<ExpressionToken *>(stack.elementAt(i)))
                t->print(left);
        log.LogDataSb("unreducedTokens", left);
        truth = false;
    }
    return truth;
}

bool _vmExpression::evaluateChecked(ExpressionTermSource &source, bool &truth, LogBase &log)
{
    truth = false;
    balanceParens();
    ExtPtrArray tokens;
    tokens.m_ownsObjects = true;
    tokenize(tokens);
    if (tokens.getSize() == 0)
        return true;
    bool well = true;
    truth = evaluateTokenArray(tokens, source, well, log);
    if (!well) {
        log.LogDataSb("filterExpression", m_exprText);
        return false;
    }
    return true;
}

bool _vmExpression::evaluate(ExpressionTermSource &source, LogBase &log)
{
    bool truth = false;
    return evaluateChecked(source, truth, log) && truth;
}

} // namespace velmora
