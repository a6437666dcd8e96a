#pragma once

#include "VmMultiByteBase.h"

/// The character type of a handle family's text, by its base class.
template <class Base>
struct VmTextOf;
/// char text for the VmMultiByteBase family.
template <>
struct VmTextOf<VmMultiByteBase> {
    /// The character type.
    typedef char type;
};
/// wchar_t text for the VmWideCharBase family.
template <>
struct VmTextOf<VmWideCharBase> {
    /// The character type.
    typedef wchar_t type;
};
/// char16_t text for the VmUtf16Base family.
template <>
struct VmTextOf<VmUtf16Base> {
    /// The character type.
    typedef char16_t type;
};
