// Arguments of VmString's methods as text, shared by its reading and its editing halves.
#pragma once

#include <cwchar>

#include "foundation/XString.h"

namespace velmora {

// A wide argument as text (null becomes empty).
inline void vmStringWideArg(const wchar_t *s, XString &out)
{
    out.clear();
    if (s)
        out.setFromWideStr(s);
}

inline bool vmStringIsEmptyArg(const char *s) { return !s || !*s; }

} // namespace velmora
