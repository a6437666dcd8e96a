// TaskThunk: the argument side of a task function, for any implementation class. runTaskMember
// takes each parameter of a member back from the task's argument at the same index and calls
// the member: text as a copy (empty when absent), bytes moved out of the task (empty when
// absent), int and bool (0 and false when absent), the progress event of the task, and an
// object argument, which must be present, sound and of the parameter's class (otherwise the
// member is not called). A text or byte output parameter has no argument of its own and stays
// empty for the member to fill; the outcome and the arguments go to a store function.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "api/ClsBase.h"
#include "api/ClsTask.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"

namespace velmora {

template <class P>
struct TaskArg;
template <>
struct TaskArg<XString &> {
    XString v;
    bool take(ClsTask *t, unsigned i)
    {
        v.setSecureX(true);
        t->getStringArg(i, v);
        return true;
    }
    XString &get() { return v; }
};
template <>
struct TaskArg<DataBuffer &> {
    DataBuffer v;
    bool take(ClsTask *t, unsigned i)
    {
        t->getBinaryArg(i, v);
        return true;
    }
    DataBuffer &get() { return v; }
};
template <>
struct TaskArg<int> {
    int v = 0;
    bool take(ClsTask *t, unsigned i)
    {
        v = t->getIntArg(i);
        return true;
    }
    int get() { return v; }
};
template <>
struct TaskArg<bool> {
    bool v = false;
    bool take(ClsTask *t, unsigned i)
    {
        v = t->getBoolArg(i);
        return true;
    }
    bool get() { return v; }
};
template <>
struct TaskArg<ProgressEvent *> {
    ProgressEvent *v = nullptr;
    bool take(ClsTask *t, unsigned)
    {
        v = t->getTaskProgressEvent();
        return true;
    }
    ProgressEvent *get() { return v; }
};
// An object argument: required, sound and of the member's class.
template <class C>
struct TaskArg<C &> {
    C *p = nullptr;
    bool take(ClsTask *t, unsigned i)
    {
        ClsBase *o = t->getObjectArg(i);
        if (!o || !o->checkObjectValidity())
            return false;
        p = dynamic_cast<C *>(o);
        return p != nullptr;
    }
    C &get() { return *p; }
};

// The argument holders of a member's parameters.
template <class... P>
using TaskArgs = std::tuple<TaskArg<P>...>;

// The output parameter of a member whose last two parameters are its output and the progress
// event.
template <class Args>
auto &taskOutput(Args &args)
{
    return std::get<std::tuple_size<Args>::value - 2>(args).v;
}

namespace detail {
template <class Obj, class R, class... P, class Store, std::size_t... I>
bool runTaskMemberAt(Obj *obj, ClsTask *task, R (Obj::*member)(P...), Store store, std::size_t output,
                     std::index_sequence<I...>)
{
    (void)task; // a member without parameters reads nothing
    (void)output;
    TaskArgs<P...> args;
    if (!(true && ... && (I == output || std::get<I>(args).take(task, (unsigned)I))))
        return false;
    R r = (obj->*member)(std::get<I>(args).get()...);
    store(r, args);
    return true;
}
} // namespace detail

// No output parameter, for runTaskMember.
const std::size_t kNoTaskOutput = (std::size_t)-1;

// False (nothing called, nothing stored) when an object argument is missing; otherwise the
// member runs, store(result, args) records its outcome, and the answer is true. The parameter
// at index output (kNoTaskOutput: none) is the member's output: it starts empty whatever the
// task holds at that index.
template <class Obj, class R, class... P, class Store>
bool runTaskMember(Obj *obj, ClsTask *task, R (Obj::*member)(P...), Store store, std::size_t output = kNoTaskOutput)
{
    return detail::runTaskMemberAt(obj, task, member, store, output, std::index_sequence_for<P...>());
}

} // namespace velmora
