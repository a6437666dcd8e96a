// ValueBytes: the bytes of a VmBinData as a std::string, for comparing in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "api/VmBinData.h"
#include "api/VmByteData.h"

namespace testcommon {

template <class Base>
std::string bytesOf(VmBinDataT<Base> &b)
{
    VmByteData out;
    EXPECT_TRUE(b.GetBinary(out));
    return std::string((const char *)out.getData(), out.getSize());
}

} // namespace testcommon
