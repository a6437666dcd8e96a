// Tables of calls that get an object's own text or bytes back as arguments: the pointer its
// getter returned, its lower-case result string, its data pointer, or the object itself. Each
// call must behave exactly as when the same arguments come from a copy. Run under the
// AddressSanitizer build, a call that frees or moves its storage before it has read its
// arguments is reported there; in every build the result and the contents must agree.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace testcommon {

// One call: setUp brings a fresh object into the case's state; call runs the call on target
// with every argument taken from source and answers a summary of what the call returned.
template <class Obj>
struct SelfArgCase {
    std::string name;
    std::function<void(Obj &)> setUp;
    std::function<std::string(Obj &target, Obj &source)> call;
};

// For each case: the call on one object with arguments from itself, then on a twin with the
// arguments from a third object set up the same way. The answers and the contents (state)
// afterwards must be the same.
template <class Obj, class Make, class State>
void expectSelfArgsAsCopies(const std::vector<SelfArgCase<Obj>> &cases, Make make, State state)
{
    for (const SelfArgCase<Obj> &c : cases) {
        SCOPED_TRACE(c.name);
        auto self = make();
        c.setUp(*self);
        std::string selfAnswer = c.call(*self, *self);
        std::string selfState = state(*self);

        auto twin = make();
        auto source = make();
        c.setUp(*twin);
        c.setUp(*source);
        std::string copyAnswer = c.call(*twin, *source);
        EXPECT_EQ(copyAnswer, selfAnswer);
        EXPECT_EQ(state(*twin), selfState);
    }
}

// Summaries of answers.
inline std::string answer(bool b) { return b ? "true" : "false"; }
inline std::string answer(int n) { return std::to_string(n); }
inline std::string answer(const char *s) { return s ? "\"" + std::string(s) + "\"" : "(null)"; }

} // namespace testcommon
