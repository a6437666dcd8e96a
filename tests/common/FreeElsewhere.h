// Parser threads hand the documents they make to one freeing thread: the check of memory that
// one thread frees and others take again for their next parse. Each parser checks its
// document before handing it over; at most maxQueued documents wait at once, which bounds the
// memory alive.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vmtest {

// Runs `parsers` threads making docsEach documents each (make(t) for thread t; null counts as
// a failure) and one thread freeing them (drop). Returns how many documents were null or
// failed check(t, doc).
template <class Doc>
int freeElsewhereWhileParsing(int parsers, int docsEach, size_t maxQueued, const std::function<Doc *(int)> &make,
                              const std::function<bool(int, Doc *)> &check, const std::function<void(Doc *)> &drop)
{
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Doc *> queue;
    int producersLeft = parsers;
    int failures = 0;
    std::thread freer([&] {
        for (;;) {
            Doc *d;
            {
                std::unique_lock<std::mutex> lk(mu);
                cv.wait(lk, [&] { return !queue.empty() || producersLeft == 0; });
                if (queue.empty())
                    return;
                d = queue.front();
                queue.pop_front();
            }
            cv.notify_all();
            drop(d);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < parsers; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < docsEach; i++) {
                Doc *d = make(t);
                bool good = d && check(t, d);
                std::unique_lock<std::mutex> lk(mu);
                if (!good)
                    failures++;
                cv.wait(lk, [&] { return queue.size() < maxQueued; });
                if (d)
                    queue.push_back(d);
                cv.notify_all();
            }
            std::lock_guard<std::mutex> lk(mu);
            producersLeft--;
            cv.notify_all();
        });
    for (std::thread &th : threads)
        th.join();
    freer.join();
    return failures;
}

} // namespace vmtest
