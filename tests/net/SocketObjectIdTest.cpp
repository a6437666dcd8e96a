// ObjectId is unique to the object within the process, also when many threads create socket
// objects at the same moment (socket sets find their members by it): 8 threads, started
// together, each create and destroy 20,000 VmSocket objects; no id may come twice. Run under
// ThreadSanitizer as well (a counter without atomicity is a data race there).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "net/VmSocket.h"

TEST(SocketObjectId, UniqueAcrossEightThreadsCreatingAtOnce)
{
    const int kThreads = 8;
    const int kPerThread = 20000;
    std::vector<std::vector<int>> ids(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<int> &mine = ids[t];
            mine.reserve(kPerThread);
            ready.fetch_add(1);
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) {
                VmSocket s;
                mine.push_back(s.get_ObjectId());
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    std::set<int> seen;
    size_t repeated = 0;
    for (const std::vector<int> &mine : ids) {
        ASSERT_EQ((size_t)kPerThread, mine.size());
        for (int id : mine)
            repeated += seen.insert(id).second ? 0 : 1;
    }
    EXPECT_EQ(0u, repeated) << "ObjectIds given twice";
    EXPECT_EQ((size_t)kThreads * kPerThread, seen.size());
}
