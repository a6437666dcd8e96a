// BandwidthThrottle: keeps the average rate of one direction of one socket at or below a
// number of bytes per second, measured over the last five seconds in five one-second
// buckets. Before each piece of data the socket asks waitForGo, which counts the bytes into
// the window and sleeps as long as the average needs. No lock: a socket uses its send
// throttle only from its sending path and its receive throttle only from its receiving path.
#pragma once

namespace velmora {

class LogBase;
class ProgressMonitor;

class BandwidthBucket {
public:
    BandwidthBucket() : m_startTick(0), m_bytes(0) {}
    virtual ~BandwidthBucket() {}
    unsigned int m_startTick;  // 0: free
    long long m_bytes;
};

class BandwidthThrottle {
public:
    static const int kNumBuckets = 5;
    static const unsigned int kBucketMs = 1000;
    static const unsigned int kWindowMs = 5000;
    static const unsigned int kMaxWaitMs = 10000;
    static const unsigned int kMinDivisorMs = 20;

    BandwidthThrottle();
    virtual ~BandwidthThrottle() {}

    void setMaxBytesPerSec(int n) { m_maxBytesPerSec = n; }
    long long getMaxBytesPerSec() const { return m_maxBytesPerSec; }
    // Counts numBytes and sleeps as needed; true only when the application aborted meanwhile.
    bool waitForGo(unsigned int numBytes, ProgressMonitor *pm, LogBase &log);
    void adjustLastBucket(int delta);
    long long getCurrentBytesPerSecond();
    long long getCurrentBytesPerSecond2(long long &bytes, unsigned int &oldestTick);
    void clearAll();

    // Replaces the sleep the throttle uses (null restores the real one). For tests that drive
    // the throttle with an injected tick source; not locked.
    static void setSleepForTesting(void (*fn)(unsigned int ms));

private:
    static void doSleep(unsigned int ms);

    BandwidthBucket m_buckets[kNumBuckets];
    int m_lastBucket;
    long long m_maxBytesPerSec;
};

} // namespace velmora
