// Text of the three handle families (char, wchar_t, char16_t) in tests: ASCII or UTF-8 literals
// in a family's own form, and a family's text back as UTF-8.
#pragma once

#include <string>
#include <type_traits>

#include "api/VmMultiByteBase.h"
#include "api/VmString.h"

namespace apitest {

// A UTF-8 literal as text of the family whose character type is Ch.
template <class Ch>
struct Lit;
template <>
struct Lit<char> {
    static std::string of(const char *s) { return s; }
};
template <>
struct Lit<wchar_t> {
    static std::wstring of(const char *s)
    {
        VmString v;
        v.setStringUtf8(s);
        return v.getUnicode();
    }
};
template <>
struct Lit<char16_t> {
    static std::u16string of(const char *s)
    {
        VmString v;
        v.setStringUtf8(s);
        return std::u16string((const char16_t *)v.getUtf16());
    }
};

// The character type of a handle's text (its Text typedef).
template <class Handle>
using ChOf = std::remove_const_t<std::remove_pointer_t<typename Handle::Text>>;

// A family's text as UTF-8 in quotes, "(null)" for null.
inline std::string quotedUtf8(const char *s) { return s ? "\"" + std::string(s) + "\"" : "(null)"; }
inline std::string quotedUtf8(const wchar_t *w)
{
    if (!w)
        return "(null)";
    VmString s;
    s.setStringU(w);
    return quotedUtf8(s.getUtf8());
}
inline std::string quotedUtf8(const char16_t *u)
{
    if (!u)
        return "(null)";
    VmString s;
    s.setStringUtf16((const uint16_t *)u);
    return quotedUtf8(s.getUtf8());
}

// The char family reads its text as UTF-8 in these tests; the other families have no flag.
inline void useUtf8(VmMultiByteBase &h) { h.put_Utf8(true); }
inline void useUtf8(VmWideCharBase &) {}
inline void useUtf8(VmUtf16Base &) {}

} // namespace apitest
