// The LZMA SDK's declarations (lzma-dev installs its C sources and headers under
// /usr/include/lzma/), in namespace velmora::lzmasdk with C++ linkage.
//
// The library compiles the SDK's C files into itself as C++ in the same namespace
// (cmake/LzmaSdkUnit.cpp.in, cmake/ThirdParty.cmake), so that none of its functions is a global C
// symbol of the archive: an application or another library that links its own copy of the SDK,
// of whatever version, neither clashes with the library's ("multiple definition of
// 'LzmaEnc_Create'") nor silently takes its place. The SDK's C files compile unchanged as C++.
//
// The SDK's headers open an extern "C" block when __cplusplus is defined; the macro is set aside
// around them so that their declarations keep C++ linkage inside the namespace. The C headers
// they include (<stddef.h>, <stdio.h>, <string.h>) come first, outside the namespace and with
// __cplusplus defined, and are then skipped by their include guards.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <string.h>

namespace velmora {
namespace lzmasdk {
#pragma push_macro("__cplusplus")
#undef __cplusplus
#ifndef VELMORA_LZMA_SDK_UNIT
#include <lzma/LzmaDec.h>
#include <lzma/LzmaEnc.h>
#else
#include VELMORA_LZMA_SDK_UNIT
#endif
#pragma pop_macro("__cplusplus")
} // namespace lzmasdk
} // namespace velmora
