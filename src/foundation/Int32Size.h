// int32OrMinusOne: the value of a size or count for a 32-bit getter. A value that does not
// fit a signed 32-bit int answers -1 (a wrong size read as a plausible one is worse than
// none); the 64-bit form of the getter gives it whole. Values that fit (an unknown size's -1
// among them) are given as they are.
#pragma once

namespace velmora {

inline int int32OrMinusOne(long long v)
{
    return (v > 2147483647LL || v < -2147483647LL - 1) ? -1 : (int)v;
}

} // namespace velmora
