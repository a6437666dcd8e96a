// The one rule for the library's wait settings: how a public property in whole seconds
// becomes milliseconds, and how a stored read or send limit in milliseconds becomes the idle
// wait handed to the socket layer.
//
// The socket layer reads an idle wait of 0 as "no practical limit" (hours; see
// VelmoraSocket::kNoLimitRead and kNoLimitWrite) and reserves one large unsigned value as
// its "poll once" marker (0xBEDA3570). An unchecked `seconds * 1000` overflows for more than
// 2147483 seconds (undefined behaviour for int; a negative or wrapped result in practice),
// and a bare cast of a negative int to unsigned gives a huge wait, or for one overflowed
// setting exactly that marker. The functions below do neither: a converted value is a whole
// number of seconds in milliseconds, saturated at the type's largest one (the marker is not a
// multiple of 1000), and idleWaitMs gives at most INT_MAX, below the marker.
#pragma once

#include <climits>

namespace velmora {
namespace WaitTime {

// The largest whole number of seconds whose milliseconds fit in an int.
const int kMaxSeconds = INT_MAX / 1000;
// The largest number of milliseconds the rule produces for an int (24.8 days).
const int kMaxWaitMs = kMaxSeconds * 1000;
// The same two limits for a setting kept in an unsigned int (49.7 days).
const unsigned int kMaxSecondsU = UINT_MAX / 1000u;
const unsigned int kMaxWaitMsU = kMaxSecondsU * 1000u;

// Seconds to milliseconds for a setting kept as an int: seconds * 1000, saturated at
// +-kMaxWaitMs instead of overflowing. A negative value stays negative (the settings that
// keep one read it as "no limit", see idleWaitMs); 0 stays 0.
inline int secondsToMs(int seconds)
{
    if (seconds > kMaxSeconds)
        return kMaxWaitMs;
    if (seconds < -kMaxSeconds)
        return -kMaxWaitMs;
    return seconds * 1000;
}

// Seconds to milliseconds for a setting kept as an unsigned int: a negative value gives 0,
// more than kMaxSecondsU saturates at kMaxWaitMsU instead of wrapping around.
inline unsigned int secondsToMsU(int seconds)
{
    if (seconds <= 0)
        return 0;
    if ((unsigned int)seconds > kMaxSecondsU)
        return kMaxWaitMsU;
    return (unsigned int)seconds * 1000u;
}

// The idle wait for the socket layer from a limit kept in milliseconds as an int: a positive
// value is the wait itself; 0 and every negative value mean "no practical limit", which the
// socket layer spells 0. The result is never the socket layer's poll-once marker.
inline unsigned int idleWaitMs(int ms) { return ms > 0 ? (unsigned int)ms : 0u; }

} // namespace WaitTime
} // namespace velmora
