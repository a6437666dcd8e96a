// A counting, poisoning allocation hook for the StringBuffer tests: new blocks are filled
// with 0xCD, every free is recorded with whether the block was all zero at that moment,
// and allocations can be made to fail.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "foundation/StringBuffer.h"

namespace sbtest {

struct FreedBlock {
    void *p;
    size_t n;
    bool allZero;
};

class RecordingAllocHook : public velmora::StringBufferAllocHook {
public:
    int allocs = 0;
    int failAfter = -1;  // allocations allowed before failing; -1 never fails
    std::map<void *, size_t> live;
    std::vector<FreedBlock> freed;

    bool allowAlloc(size_t) override
    {
        if (failAfter == 0)
            return false;
        if (failAfter > 0)
            failAfter--;
        return true;
    }
    void allocated(void *p, size_t n) override
    {
        allocs++;
        memset(p, 0xCD, n);
        live[p] = n;
    }
    void freeing(void *p, size_t n) override
    {
        bool zero = true;
        for (size_t i = 0; i < n; i++)
            if (((unsigned char *)p)[i]) {
                zero = false;
                break;
            }
        freed.push_back({p, n, zero});
        auto it = live.find(p);
        if (it != live.end()) {
            EXPECT_EQ(it->second, n) << "block freed with a size other than its allocation";
            live.erase(it);
        }
    }
    int nonZeroFrees() const
    {
        int k = 0;
        for (const auto &f : freed)
            k += f.allZero ? 0 : 1;
        return k;
    }
};

// Installs a RecordingAllocHook for the life of the fixture.
class HookedTest : public ::testing::Test {
protected:
    RecordingAllocHook hook;
    velmora::StringBufferAllocHook *prev = nullptr;
    void SetUp() override { prev = velmora::StringBuffer::setAllocHook(&hook); }
    void TearDown() override { velmora::StringBuffer::setAllocHook(prev); }
};

} // namespace sbtest
