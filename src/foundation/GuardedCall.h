// Calls into the application's callback objects are made through vmGuardedCall: an exception
// thrown by the application's code is caught and discarded here, so it never unwinds through
// the library, and the operation goes on as if the callback had not asked anything.
#pragma once

namespace velmora {

template <class F> inline void vmGuardedCall(F f)
{
    try {
        f();
    } catch (...) {
    }
}

} // namespace velmora
