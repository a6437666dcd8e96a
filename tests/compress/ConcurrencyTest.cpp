// First use of the shared tables (fixed inflate tables, CRC-32 tables) from many threads at
// once: every thread must see complete tables. Under ctest each test runs in a process of its
// own, so this is the process's first use.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CompressTestUtil.h"
#include "compress/Crc32.h"
#include "compress/Inflate.h"

using namespace vmtest;

TEST(CompressConcurrency, FirstUseOfSharedTablesFromManyThreads)
{
    Bytes data = mixedData(100000, 3);
    Bytes fixed = zlibCompress(data, 6, -15, Z_FIXED);
    const uint32_t crc = (uint32_t)crc32(0, data.data(), (uInt)data.size());
    std::atomic<int> bad(0);
    std::atomic<bool> go(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t]() {
            while (!go.load())
                std::this_thread::yield();
            if (t % 2) {
                if (velmora::ZipCRC::getCRC(data.data(), (unsigned)data.size(), nullptr) != crc)
                    bad++;
            } else {
                velmora::InflateState st;
                st.setRawDeflate();
                VecSink sink;
                TestLog log;
                unsigned lo;
                if (!st.inflateBlock(fixed.data(), (unsigned)fixed.size(), lo, sink, log) || sink.bytes != data)
                    bad++;
            }
        });
    }
    go = true;
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(bad.load(), 0);
}
