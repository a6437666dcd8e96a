// A periodic SIGALRM as an application's profiler or timer gives one: a handler installed
// without SA_RESTART and an interval timer, so that every blocking call of the process may end
// with EINTR. Signal handlers and timers are process-wide: the object restores the previous
// handler and timer when it goes, and SignalBlock keeps the signal off the threads a test
// starts for its peers (a thread inherits the mask of the thread that creates it), so that
// only the library's waits see it.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/GreetingScriptPeer.h"

namespace vmtest {

inline std::atomic<long> &alarmCount()
{
    static std::atomic<long> n{0};
    return n;
}

extern "C" inline void vmtestCountAlarm(int) { alarmCount().fetch_add(1, std::memory_order_relaxed); }

// Blocks SIGALRM on the calling thread for its life (peers created meanwhile keep it blocked).
class SignalBlock {
public:
    SignalBlock()
    {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &s, &m_old);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    SignalBlock(const SignalBlock &) = delete;
    SignalBlock &operator=(const SignalBlock &) = delete;

private:
    sigset_t m_old;
};

// A peer that accepts and never sends a byte (newSession, when given, reads what comes and
// answers nothing), made with SIGALRM blocked on this thread: the threads it starts inherit the
// mask, so that only the library's waits are interrupted.
inline std::unique_ptr<GreetingScriptPeer> silentPeerSignalBlocked(GreetingScriptPeer::NewSession newSession = nullptr)
{
    SignalBlock block;
    return std::unique_ptr<GreetingScriptPeer>(
        new GreetingScriptPeer({GreetingScriptPeer::Conn::silent}, "", std::move(newSession)));
}

class IntervalAlarm {
public:
    explicit IntervalAlarm(long intervalUs)
    {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = vmtestCountAlarm;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART: interrupted calls fail with EINTR
        m_installed = sigaction(SIGALRM, &sa, &m_oldAction) == 0;
        struct itimerval it;
        memset(&it, 0, sizeof it);
        it.it_interval.tv_usec = intervalUs;
        it.it_value.tv_usec = intervalUs;
        m_armed = m_installed && setitimer(ITIMER_REAL, &it, &m_oldTimer) == 0;
    }
    ~IntervalAlarm()
    {
        if (m_armed)
            setitimer(ITIMER_REAL, &m_oldTimer, nullptr);
        if (m_installed) {
            // Ignoring first drops an alarm still pending, which the default action would
            // turn into the end of the process.
            struct sigaction ign;
            memset(&ign, 0, sizeof ign);
            ign.sa_handler = SIG_IGN;
            sigemptyset(&ign.sa_mask);
            sigaction(SIGALRM, &ign, nullptr);
            sigaction(SIGALRM, &m_oldAction, nullptr);
        }
    }
    IntervalAlarm(const IntervalAlarm &) = delete;
    IntervalAlarm &operator=(const IntervalAlarm &) = delete;
    bool armed() const { return m_armed; }

private:
    bool m_installed = false;
    bool m_armed = false;
    struct sigaction m_oldAction;
    struct itimerval m_oldTimer;
};

// Ends the process when the scope it guards has not ended within the limit: a wait that a
// signal keeps restarting never returns, and the test must fail rather than hang. Its thread
// keeps SIGALRM blocked.
class HangWatchdog {
public:
    HangWatchdog(int seconds, const char *what)
    {
        SignalBlock block;
        m_thread = std::thread([this, seconds, what] {
            std::unique_lock<std::mutex> lk(m_mu);
            if (!m_cv.wait_for(lk, std::chrono::seconds(seconds), [this] { return m_done; })) {
                fprintf(stderr, "%s did not end within %d s: the wait hangs under the signal.\n", what, seconds);
                fflush(stderr);
                abort();
            }
        });
    }
    ~HangWatchdog()
    {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    HangWatchdog(const HangWatchdog &) = delete;
    HangWatchdog &operator=(const HangWatchdog &) = delete;

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

// Runs call under a periodic SIGALRM of intervalUs (a hang watchdog of watchdogSeconds named
// what around it): how long it took, how many alarms came meanwhile, and whether the timer
// could be armed at all (call does not run when it could not).
struct AlarmRun {
    bool armed = false;
    double seconds = 0;
    long alarms = 0;
};

template <class Call> AlarmRun runUnderAlarm(long intervalUs, int watchdogSeconds, const char *what, Call call)
{
    AlarmRun r;
    const long before = alarmCount().load();
    HangWatchdog watchdog(watchdogSeconds, what);
    IntervalAlarm alarm(intervalUs);
    r.armed = alarm.armed();
    if (!r.armed)
        return r;
    const auto t0 = std::chrono::steady_clock::now();
    call();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.alarms = alarmCount().load() - before;
    return r;
}

// A call that failed after a wait of limitSeconds under the alarm: the signal came many times,
// the wait ended after about its limit (no sooner, and not much later under load), and the
// error text errText holds every one of named (the time-out, named).
inline void expectTimedOutUnderAlarm(const AlarmRun &r, bool ok, double limitSeconds, const std::string &errText,
                                     std::initializer_list<const char *> named)
{
    EXPECT_TRUE(r.armed);
    EXPECT_FALSE(ok);
    EXPECT_GT(r.alarms, 100);
    EXPECT_GE(r.seconds, limitSeconds - 0.1);
    EXPECT_LT(r.seconds, limitSeconds * 2);
    for (const char *text : named)
        EXPECT_NE(std::string::npos, errText.find(text)) << errText;
}

} // namespace vmtest
