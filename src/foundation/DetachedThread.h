// startDetachedThread: runs fn on a new thread that is never joined. False when the thread
// cannot be created (fn then never runs); no exception leaves it. The background operations
// of the socket and FTP objects start their work this way, each holding a reference to its
// object for the run.
#pragma once

#include <thread>
#include <utility>

namespace velmora {

template <class Fn>
bool startDetachedThread(Fn &&fn)
{
    try {
        std::thread t(std::forward<Fn>(fn));
        t.detach();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace velmora
