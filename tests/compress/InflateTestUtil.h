// Helpers of the inflate tests: the verdict of one decode, and a whole-buffer decode into the
// caller's memory.
#pragma once

#include <gtest/gtest.h>

#include "CompressTestUtil.h"
#include "compress/Inflate.h"

namespace vmtest {

struct Verdict {
    bool ok = false;
    bool finished = false;
    int err = 0;
    unsigned leftover = 0;
    Bytes out; // the bytes produced (before the error, on failure)
};

// Whole buffer: one call into caller memory of `capacity` bytes, with guard bytes after it that
// must stay untouched.
inline Verdict intoBuffer(const Bytes &in, bool zlib, bool d64, size_t capacity)
{
    const size_t guard = 512;
    Bytes mem(capacity + guard, 0xA5);
    Verdict v;
    velmora::InflateState st;
    st.setWindowSize(d64 ? 65536 : 32768);
    if (!zlib)
        st.setRawDeflate();
    EXPECT_TRUE(st.setOutputBuffer(mem.data(), capacity));
    VecSink unused;
    TestLog log;
    unsigned lo = 0;
    v.ok = st.inflateBlock(in.data(), (unsigned)in.size(), lo, unused, log);
    v.finished = st.isFinished();
    v.err = st.getLastError();
    v.leftover = lo;
    v.out.assign(mem.data(), mem.data() + st.outputSize());
    EXPECT_TRUE(unused.bytes.empty());
    for (size_t i = capacity; i < mem.size(); ++i) {
        if (mem[i] != 0xA5) {
            ADD_FAILURE() << "byte " << i - capacity << " past the caller's buffer was written";
            break;
        }
    }
    return v;
}

} // namespace vmtest
