// The calling shapes shared by the JSON handles (VmJsonObject.cpp, VmJsonArray.cpp), written
// once as macros for use inside a handle's member functions. impl() is the handle's
// implementation object; x1, x2, x3 are the converted text arguments.
//
//   VMJ_S*  status method: invalid -> false; LastMethodSuccess false, convert, call, store.
//   VMJ_R*  reader: invalid -> the default; convert, call; LastMethodSuccess untouched.
//   VMJ_O*  output string: as VMJ_S, false without a call when the VmString has no text.
//   VMJ_L   lower-case method form: a ring string, null when the method fails.
//   VMJ_ARG the argument step of a method taking another handle (after beginCall): false
//           when that handle holds no valid implementation object; otherwise var is that
//           object, pinned by a reference for the rest of the call.
#pragma once

#include "api/ClsBase.h"
#include "foundation/XString.h"

#define VMJ_ARG(argHandle, ArgCls, var)                                                                      \
    ArgCls *var = static_cast<ArgCls *>((argHandle).getImpl());                                              \
    if (!var || !var->checkObjectValidity())                                                                 \
        return false;                                                                                        \
    velmora::_clsBaseHolder var##Pin;                                                                        \
    var##Pin.holdReference(var)

#define VMJ_S0(call)                                                                                         \
    if (!beginCall())                                                                                        \
        return false;                                                                                        \
    return endCall(impl()->call)

#define VMJ_S1(a, call)                                                                                      \
    if (!beginCall())                                                                                        \
        return false;                                                                                        \
    velmora::XString x1;                                                                                     \
    toXString(a, x1);                                                                                        \
    return endCall(impl()->call)

#define VMJ_S2(a, b, call)                                                                                   \
    if (!beginCall())                                                                                        \
        return false;                                                                                        \
    velmora::XString x1, x2;                                                                                 \
    toXString(a, x1);                                                                                        \
    toXString(b, x2);                                                                                        \
    return endCall(impl()->call)

#define VMJ_R0(def, call)                                                                                    \
    if (!validBase())                                                                                        \
        return def;                                                                                          \
    return impl()->call

#define VMJ_R1(def, a, call)                                                                                 \
    if (!validBase())                                                                                        \
        return def;                                                                                          \
    velmora::XString x1;                                                                                     \
    toXString(a, x1);                                                                                        \
    return impl()->call

#define VMJ_O0(out, call)                                                                                    \
    if (!beginCall())                                                                                        \
        return false;                                                                                        \
    velmora::XString *xo = (out).getImpl();                                                                  \
    if (!xo)                                                                                                 \
        return false;                                                                                        \
    return endCall(impl()->call)

#define VMJ_O1(out, a, call)                                                                                 \
    if (!beginCall())                                                                                        \
        return false;                                                                                        \
    velmora::XString *xo = (out).getImpl();                                                                  \
    if (!xo)                                                                                                 \
        return false;                                                                                        \
    velmora::XString x1;                                                                                     \
    toXString(a, x1);                                                                                        \
    return endCall(impl()->call)

#define VMJ_L(call)                                                                                          \
    VmString *rs = nextResultString();                                                                       \
    if (!rs || !(call))                                                                                      \
        return nullptr;                                                                                      \
    return rtnMbString(rs)
