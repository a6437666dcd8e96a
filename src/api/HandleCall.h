// HandleCall: the one forwarding mechanism of the public handles.
//
// Every public method of a handle has the same few steps (see VmMultiByteBase.h): check the
// handle and its implementation object, set LastMethodSuccess to false, convert the text
// arguments by the handle's text family, take and pin the objects of handle arguments, call
// the implementation method, and store LastMethodSuccess as the kind of member says. A
// handle's .cpp writes each member as one call that names the implementation method and the
// kind; the arguments go through unchanged and are converted by their types:
//
//     bool VmFoo::Load(const char *path)                       // result
//     { return velmora::forwardTo(*this, impl()).status(&ClsFoo::Load, path); }
//
//     VmBar *VmFoo::GetBar(const char *name)                   // handle
//     { return velmora::forwardTo(*this, impl()).handle<VmBar>(&ClsFoo::GetBar, name); }
//
//     void VmFoo::Clear()                                      // true
//     { velmora::forwardTo(*this, impl()).action(&ClsFoo::Clear); }
//
//     int VmFoo::get_Count()                                   // untouched
//     { return velmora::forwardTo(*this, impl()).read(0, &ClsFoo::get_Count); }
//
//     const char *VmFoo::getText(const char *key)              // ring of result strings
//     { return velmora::ringMethod(*this, nextResultString(), &VmFoo::GetText, key); }
//
// impl() is the handle's implementation object (or null), and forwardAs<ClsFoo>(*this) the
// same through getImpl(); a handle .cpp usually wraps that in a one-line fwd(*this). The
// implementation "method" may also be a function of the .cpp taking the object first
// (bool f(ClsFoo &, XString &)) when a member does more than one call, and pick<Sig>() names
// one of overloaded methods. forwardTo adds the checks of the handle base, so a handle that
// is not valid, or whose object is missing or has a bad magic (usableImpl; a class may add
// its own checks), answers false, null or the default without a call and without touching
// LastMethodSuccess; forwardJudged takes a handle's own judgement of its object instead.
//
// The member kinds and LastMethodSuccess:
//   status   the result of the implementation method;
//   handle   true exactly when a result handle is returned (the implementation method
//            returns a new object with one reference, which the result handle takes over;
//            the result handle gets this handle's Utf8 flag);
//   action   true once the arguments are in hand, whatever the method answered;
//   read     untouched (getters, setters, lookups): `read(def, ...)` answers def without a
//            call; `apply(...)` is the same for a method without result;
//   query    set false and left false, the method's result answered.
//
// How an argument reaches the implementation parameter, by the pair of types:
//   const char* / const wchar_t* / const char16_t*  -> XString&  converted by the family
//            (UTF-8 or ANSI by the Utf8 flag, UTF-32, UTF-16); a conversion that fails
//            (text too long, memory) makes the call answer false (or the default) without a
//            call, with the reason logged under the method's name;
//   the same text   -> const char*  converted as above and passed as UTF-8;
//   secret(text) -> XString&  the same, into a buffer wiped when freed;
//   VmString&  -> XString&    its text object; missing: false without a call;
//   VmByteData& -> DataBuffer& its buffer; missing: false without a call;
//   VmFoo&     -> ClsFoo& or ClsFoo*  the other handle's object, pinned by a reference for
//            the call; missing or invalid: false without a call;
//   VmFoo*     -> ClsFoo*     optional: null, or a handle without a sound object, passes null;
//            otherwise pinned as above;
//   anything else passes as it is (numbers, bools, a progress sink, a ClsBase pointer).
// ClsFoo must be the class the other handle stores as its implementation pointer.
//
// A progress-reporting method builds its event router itself and passes the sink as a
// plain argument:
//     velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
//     return velmora::forwardTo(*this, impl()).status(&ClsFoo::Unzip, dir, progressSink(router));
//
// The ring helpers take the next slot from the caller (nextResultString() is the handle's
// own) and run the handle's upper-case member into it; ringMethod answers null when that
// member fails, ringProperty always answers the text (null only without a slot).
#pragma once

#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api/ClsBase.h"
#include "api/VmByteData.h"
#include "api/VmMultiByteBase.h"
#include "api/VmString.h"
#include "foundation/XString.h"

namespace velmora {

class ProgressEvent;

// Whether an implementation object may be called: its magic is valid. A class with more to
// check declares its own usableImpl(const ClsFoo &) in namespace velmora, seen before its
// handle's members are defined (the XML object also checks its document's magic).
template <class Cls>
bool usableImpl(const Cls &c)
{
    return c.checkObjectValidity();
}

// A text argument that holds a secret (a password, a key): converted into a buffer that is
// wiped when freed. fwd(*this).status(&ClsFoo::Unlock, velmora::secret(password)).
template <class Ch>
struct Secret {
    const Ch *text;
};
template <class Ch>
Secret<Ch> secret(const Ch *text)
{
    return Secret<Ch>{text};
}

namespace handlecall {

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

// ---------------- The three text families ----------------

inline bool handleUsable(const VmMultiByteBase &h) { return h.isValidHandle(); }
inline bool handleUsable(const VmWideCharBase &) { return true; }
inline bool handleUsable(const VmUtf16Base &) { return true; }

// out emptied, then s's text (null stays empty); false when the text cannot be held.
inline bool convertText(const VmMultiByteBase &h, const char *s, XString &out)
{
    out.clear();
    return !s || out.setFromDual(s, h.get_Utf8());
}
inline bool convertText(const VmWideCharBase &, const wchar_t *s, XString &out)
{
    out.clear();
    return !s || out.setFromWideStr(s);
}
inline bool convertText(const VmUtf16Base &, const char16_t *s, XString &out)
{
    out.clear();
    return !s || out.setFromUtf16_xe(s);
}

inline const char *ringText(VmMultiByteBase &h, VmString *s) { return h.rtnMbString(s); }
inline const wchar_t *ringText(VmWideCharBase &h, VmString *s) { return h.rtnWideString(s); }
inline const char16_t *ringText(VmUtf16Base &h, VmString *s) { return h.rtnUtf16(s); }

template <class T>
constexpr bool isHandle = std::is_base_of<VmMultiByteBase, T>::value || std::is_base_of<VmWideCharBase, T>::value ||
                          std::is_base_of<VmUtf16Base, T>::value;

template <class T>
constexpr bool isText =
    std::is_same<T, const char *>::value || std::is_same<T, char *>::value || std::is_same<T, const wchar_t *>::value ||
    std::is_same<T, wchar_t *>::value || std::is_same<T, const char16_t *>::value || std::is_same<T, char16_t *>::value;

template <class T>
struct IsSecret : std::false_type {};
template <class Ch>
struct IsSecret<Secret<Ch>> : std::true_type {};
template <class T>
constexpr bool isSecret = IsSecret<T>::value;

// P is T& or const T&.
template <class P, class T>
constexpr bool isRefTo = std::is_lvalue_reference<P>::value &&std::is_same<Bare<P>, T>::value;

// Whether a handle class offers createAround(void *impl): a new handle holding impl, without
// an object of its own made first.
template <class RH, class = void>
struct hasCreateAround : std::false_type {};
template <class RH>
struct hasCreateAround<RH, std::void_t<decltype(RH::createAround(static_cast<void *>(nullptr)))>> : std::true_type {};

// What went wrong in taking an argument.
enum Failure { kNone, kMissing, kText };

// ---------------- Arguments: A as passed to the handle, P the implementation parameter ----

// Anything else: passed as it is.
template <class A, class P, class = void>
struct Arg {
    std::remove_reference_t<A> *m_p = nullptr;
    template <class H>
    bool take(H &, A &a, Failure &)
    {
        m_p = &a;
        return true;
    }
    P get() { return static_cast<P>(*m_p); }
};

// Text to XString&, or to a const char* parameter as UTF-8; a secret text to a wiped
// XString&: secret(password).
template <class A>
struct TextArg {
    XString m_x;
    template <class H>
    bool take(H &h, A &a, Failure &f)
    {
        if (convertText(h, textOf(a), m_x))
            return true;
        f = kText;
        return false;
    }
    template <class T>
    static const T *textOf(const T *t)
    {
        return t;
    }
    template <class Ch>
    const Ch *textOf(const Secret<Ch> &s)
    {
        m_x.setSecureX(true);
        return s.text;
    }
};

template <class A, class P>
struct Arg<A, P, std::enable_if_t<(isText<Bare<A>> || isSecret<Bare<A>>)&&isRefTo<P, XString>>> : TextArg<A> {
    XString &get() { return this->m_x; }
};

template <class A>
struct Arg<A, const char *, std::enable_if_t<isText<Bare<A>>>> : TextArg<A> {
    const char *get() { return this->m_x.getUtf8(); }
};

// VmString& to its text object, VmByteData& to its buffer: the object getImpl() answers;
// missing: false without a call.
template <class A, class T>
struct ValueArg {
    T *m_p = nullptr;
    template <class H>
    bool take(H &, A &a, Failure &f)
    {
        m_p = a.getImpl();
        if (!m_p)
            f = kMissing;
        return m_p != nullptr;
    }
    T &get() { return *m_p; }
};

template <class A, class P>
struct Arg<A, P, std::enable_if_t<std::is_same<Bare<A>, VmString>::value && isRefTo<P, XString>>>
    : ValueArg<A, XString> {};

template <class A, class P>
struct Arg<A, P, std::enable_if_t<std::is_same<Bare<A>, VmByteData>::value && isRefTo<P, DataBuffer>>>
    : ValueArg<A, DataBuffer> {};

// The object of another handle, checked and pinned for the call.
template <class Cls>
struct Pinned {
    Cls *m_c = nullptr;
    _clsBaseHolder m_pin;
    bool pin(void *impl)
    {
        Cls *c = static_cast<Cls *>(impl);
        if (!c || !usableImpl(*c))
            return false;
        m_pin.holdReference(c);
        m_c = c;
        return true;
    }
};

// VmFoo& to ClsFoo& (or ClsFoo*): required.
template <class A, class P>
struct Arg<A, P, std::enable_if_t<isHandle<Bare<A>> && (std::is_reference<P>::value || std::is_pointer<P>::value)>> {
    typedef std::remove_cv_t<std::remove_pointer_t<Bare<P>>> Cls;
    Pinned<Cls> m_obj;
    template <class H>
    bool take(H &, A &a, Failure &f)
    {
        if (m_obj.pin(a.getImpl()))
            return true;
        f = kMissing;
        return false;
    }
    P get()
    {
        if constexpr (std::is_pointer<P>::value)
            return m_obj.m_c;
        else
            return *m_obj.m_c;
    }
};

// VmFoo* to ClsFoo*: optional.
template <class A, class P>
struct Arg<A, P,
           std::enable_if_t<std::is_pointer<Bare<A>>::value && isHandle<std::remove_pointer_t<Bare<A>>> &&
                            std::is_pointer<P>::value>> {
    Pinned<std::remove_cv_t<std::remove_pointer_t<P>>> m_obj;
    template <class H>
    bool take(H &, A &a, Failure &)
    {
        if (a)
            m_obj.pin(a->getImpl());
        return true;
    }
    P get() { return m_obj.m_c; }
};

// ---------------- Implementation methods ----------------

template <class M>
struct Method;
template <class R, class C, class... P>
struct Method<R (C::*)(P...)> {
    typedef R Result;
    typedef std::tuple<P...> Params;
};
template <class R, class C, class... P>
struct Method<R (C::*)(P...) const> {
    typedef R Result;
    typedef std::tuple<P...> Params;
};
// A function of the handle's .cpp that takes the implementation object first: for a member
// whose work is more than one implementation call.
template <class R, class C, class... P>
struct Method<R (*)(C &, P...)> {
    typedef R Result;
    typedef std::tuple<P...> Params;
};

// The result handle type of a wrapper: a member RH *(H::*)(X) or a function RH *(H &, X).
template <class W>
struct WrapOf;
template <class RH, class H, class X>
struct WrapOf<RH *(H::*)(X)> {
    typedef RH type;
};
template <class RH, class H, class X>
struct WrapOf<RH *(*)(H &, X)> {
    typedef RH type;
};

} // namespace handlecall

template <class Handle, class Cls>
class HandleCall {
public:
    HandleCall(Handle &h, Cls *impl, const char *method)
        : m_h(h), m_impl((impl && handlecall::handleUsable(h) && usableImpl(*impl)) ? impl : nullptr), m_method(method)
    {}

    // impl as the handle judged it (a handle whose objects follow rules of their own, such as
    // the task handles): only null stops the call.
    struct AsJudged {};
    HandleCall(Handle &h, Cls *impl, const char *method, AsJudged) : m_h(h), m_impl(impl), m_method(method) {}

    // The implementation object when the handle and it are sound, else null.
    Cls *impl() const { return m_impl; }

    // LastMethodSuccess is the method's result.
    template <class M, class... A>
    bool status(M m, A &&...a)
    {
        if (!begin())
            return false;
        bool ok = false;
        if (!run(
                m, [&](auto &&r) { ok = static_cast<bool>(r); }, a...))
            return false;
        m_impl->put_LastMethodSuccess(ok);
        return ok;
    }

    // LastMethodSuccess true once the arguments are in hand; the method's answer is dropped.
    template <class M, class... A>
    bool action(M m, A &&...a)
    {
        if (!begin() || !run(
                            m, [](auto &&...) {}, a...))
            return false;
        m_impl->put_LastMethodSuccess(true);
        return true;
    }

    // LastMethodSuccess untouched; def without a call.
    template <class D, class M, class... A>
    typename handlecall::Method<M>::Result read(D def, M m, A &&...a)
    {
        typedef typename handlecall::Method<M>::Result R;
        R out = static_cast<R>(def);
        if (m_impl)
            run(
                m, [&](auto &&r) { out = static_cast<R>(r); }, a...);
        return out;
    }
    template <class M, class... A>
    void apply(M m, A &&...a)
    {
        if (m_impl)
            run(
                m, [](auto &&...) {}, a...);
    }

    // LastMethodSuccess set false and left so; the method's result is answered (def without
    // a call).
    template <class D, class M, class... A>
    typename handlecall::Method<M>::Result query(D def, M m, A &&...a)
    {
        if (!begin())
            return static_cast<typename handlecall::Method<M>::Result>(def);
        return read(def, m, a...);
    }

    // A new handle for the object the method returns; LastMethodSuccess true exactly when it
    // is returned. The default form makes it with RH::createNew, gives it this handle's Utf8
    // flag and injects the object; handleVia takes the handle's own wrapper instead (a member
    // RH *(Handle::*)(ClsResult *), which answers null when it cannot wrap).
    template <class RH, class M, class... A>
    RH *handle(M m, A &&...a)
    {
        return handleVia(&HandleCall::template wrapNew<RH, typename handlecall::Method<M>::Result>, m, a...);
    }
    template <class W, class M, class... A>
    typename handlecall::WrapOf<W>::type *handleVia(W wrap, M m, A &&...a)
    {
        typename handlecall::WrapOf<W>::type *h = nullptr;
        if (!begin())
            return h;
        run(
            m, [&](auto *r) { h = r ? std::invoke(wrap, m_h, r) : nullptr; }, a...);
        if (h)
            m_impl->put_LastMethodSuccess(true);
        return h;
    }

private:
    bool begin()
    {
        if (!m_impl)
            return false;
        m_impl->put_LastMethodSuccess(false);
        return true;
    }

    template <class M, class F, class... A>
    bool run(M m, F &&onResult, A &...a)
    {
        typedef typename handlecall::Method<M>::Params Params;
        static_assert(std::tuple_size<Params>::value == sizeof...(A), "one argument per parameter");
        return runAt(m, onResult, std::index_sequence_for<A...>(), a...);
    }

    template <class M, class F, std::size_t... I, class... A>
    bool runAt(M m, F &onResult, std::index_sequence<I...>, A &...a)
    {
        typedef typename handlecall::Method<M>::Params Params;
        std::tuple<handlecall::Arg<A, std::tuple_element_t<I, Params>>...> args;
        handlecall::Failure f = handlecall::kNone;
        if (!(true && ... && std::get<I>(args).take(m_h, a, f))) {
            if (f == handlecall::kText)
                m_impl->injectError(m_method, "A text argument could not be converted (too long, or out of memory).");
            return false;
        }
        // A method that reports progress uses the object's connection or transfer state: one
        // called from inside a callback of a running call of the same object is refused (it
        // would run inside that call, through the re-entrant lock, and spoil it).
        constexpr bool reportsProgress =
            (false || ... || std::is_same<std::tuple_element_t<I, Params>, ProgressEvent *>::value);
        std::optional<ClsRunningCall> frame;
        if constexpr (reportsProgress && std::is_base_of<ClsBase, Cls>::value) {
            if (ClsRunningCall::runningHere(*m_impl)) {
                m_impl->refuseNestedCall();
                return false;
            }
            frame.emplace(*m_impl);
        }
        if constexpr (std::is_void<typename handlecall::Method<M>::Result>::value) {
            std::invoke(m, *m_impl, std::get<I>(args).get()...);
            onResult();
        } else {
            onResult(std::invoke(m, *m_impl, std::get<I>(args).get()...));
        }
        return true;
    }

    template <class RH, class R>
    static RH *wrapNew(Handle &h, R r)
    {
        RH *n;
        // A result handle that can be made around the object skips making an object of its
        // own only to release it again.
        if constexpr (handlecall::hasCreateAround<RH>::value)
            n = RH::createAround(r);
        else if ((n = RH::createNew()) != nullptr)
            n->inject(r);
        if (!n) {
            r->deleteSelf();
            return nullptr;
        }
        n->put_Utf8(h.get_Utf8());
        return n;
    }

    Handle &m_h;
    Cls *m_impl;
    const char *m_method;
};

// The forwarder of one call on h, whose implementation object is impl (or null). method
// names the call in the log of a failed argument conversion; by default the calling member.
template <class Handle, class Cls>
HandleCall<Handle, Cls> forwardTo(Handle &h, Cls *impl, const char *method = __builtin_FUNCTION())
{
    return HandleCall<Handle, Cls>(h, impl, method);
}

// One of overloaded implementation methods, picked by its signature:
//     fwd(*this).apply(velmora::pick<bool(XString &)>(&ClsFoo::get_Tag), out);
template <class Sig, class C>
constexpr Sig C::*pick(Sig C::*m)
{
    return m;
}

// The forwarder over an object the handle has already judged usable (or null).
template <class Handle, class Cls>
HandleCall<Handle, Cls> forwardJudged(Handle &h, Cls *impl, const char *method = __builtin_FUNCTION())
{
    return HandleCall<Handle, Cls>(h, impl, method, typename HandleCall<Handle, Cls>::AsJudged());
}

// The same for the handles whose implementation pointer is a Cls (the usual case).
template <class Cls, class Handle>
HandleCall<Handle, Cls> forwardAs(Handle &h, const char *method = __builtin_FUNCTION())
{
    return HandleCall<Handle, Cls>(h, static_cast<Cls *>(h.getImpl()), method);
}

// The lower-case method form: upper (a member of the handle, or any callable taking the
// handle first) runs with the slot as its last argument; null without a slot or when it
// fails, else the slot's text.
template <class Handle, class M, class... A>
auto ringMethod(Handle &h, VmString *slot, M upper, A &&...a) -> decltype(handlecall::ringText(h, slot))
{
    if (!slot || !std::invoke(upper, h, std::forward<A>(a)..., *slot))
        return nullptr;
    return handlecall::ringText(h, slot);
}

// The lower-case property form: getter fills the slot; its text (null only without a slot).
template <class Handle, class M, class... A>
auto ringProperty(Handle &h, VmString *slot, M getter, A &&...a) -> decltype(handlecall::ringText(h, slot))
{
    if (!slot)
        return nullptr;
    std::invoke(getter, h, std::forward<A>(a)..., *slot);
    return handlecall::ringText(h, slot);
}

} // namespace velmora
