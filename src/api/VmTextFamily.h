#pragma once

#include "api/VmMultiByteBase.h"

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
