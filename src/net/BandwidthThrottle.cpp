// Bandwidth throttling over a five-second window of one-second buckets.
#include "net/BandwidthThrottle.h"

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "system/Psdk.h"

#include <atomic>

namespace velmora {

namespace {
std::atomic<void (*)(unsigned int)> g_throttleSleep{nullptr};
}

void BandwidthThrottle::setSleepForTesting(void (*fn)(unsigned int ms))
{
    g_throttleSleep.store(fn);
}

void BandwidthThrottle::doSleep(unsigned int ms)
{
    if (void (*fn)(unsigned int) = g_throttleSleep.load())
        fn(ms);
    else
        Psdk::sleepMs((int)ms);
}

BandwidthThrottle::BandwidthThrottle() : m_lastBucket(0), m_maxBytesPerSec(0) {}

void BandwidthThrottle::clearAll()
{
    for (BandwidthBucket &b : m_buckets) {
        b.m_startTick = 0;
        b.m_bytes = 0;
    }
}

long long BandwidthThrottle::getCurrentBytesPerSecond()
{
    long long bytes = 0;
    unsigned int oldest = 0;
    return getCurrentBytesPerSecond2(bytes, oldest);
}

long long BandwidthThrottle::getCurrentBytesPerSecond2(long long &bytes, unsigned int &oldestTick)
{
    bytes = 0;
    oldestTick = 0;
    unsigned int now = Psdk::getTickCount();
    if (now < kWindowMs)
        return 0;
    bool haveOldest = false;
    for (BandwidthBucket &b : m_buckets) {
        if (b.m_bytes == 0 || b.m_startTick == 0)
            continue;
        if (b.m_startTick < now - kWindowMs) {
            b.m_startTick = 0;
            b.m_bytes = 0;
            continue;
        }
        bytes += b.m_bytes;
        if (!haveOldest || b.m_startTick < oldestTick) {
            oldestTick = b.m_startTick;
            haveOldest = true;
        }
    }
    if (bytes == 0 || oldestTick > now)
        return 0;
    unsigned int elapsed = now - oldestTick;
    if (elapsed < kMinDivisorMs)
        elapsed = kMinDivisorMs;
    return bytes * 1000 / (long long)elapsed;
}

bool BandwidthThrottle::waitForGo(unsigned int numBytes, ProgressMonitor *pm, LogBase &log)
{
    if (m_maxBytesPerSec == 0 || numBytes == 0)
        return false;
    long long bytes = 0;
    unsigned int oldest = 0;
    getCurrentBytesPerSecond2(bytes, oldest);
    unsigned int now = Psdk::getTickCount();
    if (oldest > now) {
        clearAll();
        return false;
    }

    int chosen = -1;
    for (int i = 0; i < kNumBuckets; ++i) {
        BandwidthBucket &b = m_buckets[i];
        if (b.m_startTick == 0)
            continue;
        if (b.m_startTick > now) {
            b.m_startTick = 0;
            b.m_bytes = 0;
            continue;
        }
        if (now - b.m_startTick <= kBucketMs) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        for (int i = 0; i < kNumBuckets; ++i) {
            if (m_buckets[i].m_startTick == 0) {
                chosen = i;
                m_buckets[i].m_startTick = now;
                m_buckets[i].m_bytes = 0;
                break;
            }
        }
    }
    if (chosen < 0) {
        clearAll();
        return false;
    }
    m_buckets[chosen].m_bytes += numBytes;
    m_lastBucket = chosen;

    if (m_maxBytesPerSec < 0)
        return false;
    long long needed = (bytes + (long long)numBytes) * 1000 / m_maxBytesPerSec;
    long long elapsed = (long long)(now - oldest);
    if (elapsed >= needed)
        return false;
    long long wait = needed - elapsed;
    if (wait > kMaxWaitMs)
        wait = kMaxWaitMs;

    unsigned int hb = pm ? pm->heartbeatMs() : 0;
    if (hb != 0 && hb <= (unsigned int)wait) {
        unsigned int left = (unsigned int)wait;
        while (left > 0) {
            unsigned int slice = left < hb ? left : hb;
            doSleep(slice);
            left -= slice;
            if (pm->abortCheck(log))
                return true;
        }
        return false;
    }
    doSleep((unsigned int)wait);
    return false;
}

void BandwidthThrottle::adjustLastBucket(int delta)
{
    if (m_lastBucket < 0 || m_lastBucket >= kNumBuckets)
        return;
    long long v = m_buckets[m_lastBucket].m_bytes + delta;
    m_buckets[m_lastBucket].m_bytes = v < 0 ? 0 : v;
}

} // namespace velmora
