// libFuzzer target of the filter-expression parser and evaluator: any text is tokenized,
// balanced and evaluated against a term source with a few values. The evaluation must end,
// a malformed text must fail (never report success with a truth), and evaluating the same
// text twice must give the same answer.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "email/Expression.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

namespace {

class FuzzTerms : public ExpressionTermSource {
public:
    void supplyTermValue(const char *name, StringBuffer &out) override
    {
        if (!strcmp(name, "subject"))
            out.append("Hello World");
        else if (!strcmp(name, "n"))
            out.append("0");
        else if (!strcmp(name, "body"))
            out.append("some body text");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4000)
        return 0;
    StringBuffer text;
    text.appendN((const char *)data, (unsigned)size);
    LogNull log;
    FuzzTerms src;
    _vmExpression a(text.getString());
    bool ta = false;
    bool wa = a.evaluateChecked(src, ta, log);
    if (!wa && ta)
        abort();
    _vmExpression b(text.getString());
    bool tb = false;
    bool wb = b.evaluateChecked(src, tb, log);
    if (wa != wb || ta != tb)
        abort();
    // The stored text is balanced after one evaluation.
    const char *p = a.getText().getString();
    int open = 0, close = 0;
    for (; *p; ++p) {
        if (*p == '(')
            ++open;
        else if (*p == ')')
            ++close;
    }
    if (open != close)
        abort();
    ExpressionTermSource empty;
    _vmExpression c(text.getString());
    c.evaluate(empty, log);
    return 0;
}
