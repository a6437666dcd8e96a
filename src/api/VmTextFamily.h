// The text type of each handle family, for the handle classes written once for all three:
// const char* text for the VmMultiByteBase handles (UTF-8 or ANSI by the Utf8 flag), wchar_t
// for the VmWideCharBase (W) handles and char16_t (UTF-16) for the VmUtf16Base (U) handles.
#pragma once

#include "VmMultiByteBase.h"

template <class Base>
struct VmTextOf;
template <>
struct VmTextOf<VmMultiByteBase> {
    typedef char type;
};
template <>
struct VmTextOf<VmWideCharBase> {
    typedef wchar_t type;
};
template <>
struct VmTextOf<VmUtf16Base> {
    typedef char16_t type;
};
