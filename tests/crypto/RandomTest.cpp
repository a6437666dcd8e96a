// The process-wide random source: output sanity, uniform integers, non-zero bytes, the
// counter, import/export, the start race of 16 threads, refusal without operating-system
// entropy (before and after cleanup), the /dev/urandom fallback, signal interruptions of the
// kernel reads, fork safety, periodic refresh, and the generator-interface adapter.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CipherTestUtil.h"
#include "crypto/Entropy.h"
#include "crypto/Random.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

using namespace velmora;
using ct::Bytes;

namespace {

// Every test leaves the source running normally.
class RandomSource : public ::testing::Test {
protected:
    void TearDown() override
    {
        _vmEntropy::setFailForTesting(false);
        _vmEntropy::setDisableGetrandomForTesting(false);
        VelmoraRand::resetForTesting();
    }
};

double chiSquareBytes(const unsigned char *p, size_t n)
{
    std::vector<double> c(256, 0);
    for (size_t i = 0; i < n; ++i) c[p[i]] += 1;
    const double e = (double)n / 256.0;
    double x = 0;
    for (double v : c) x += (v - e) * (v - e) / e;
    return x;
}

} // namespace

TEST_F(RandomSource, BytesLookRandom)
{
    const unsigned n = 1 << 20;
    std::vector<unsigned char> buf(n);
    ASSERT_TRUE(VelmoraRand::randomBytes(n, buf.data()));
    // 255 degrees of freedom: mean 255, sd 22.6; 400 is far beyond chance.
    EXPECT_LT(chiSquareBytes(buf.data(), n), 400.0);
    size_t ones = 0;
    for (unsigned char b : buf) ones += (size_t)__builtin_popcount(b);
    const double z = ((double)ones - 4.0 * n) / std::sqrt(2.0 * n);
    EXPECT_LT(std::fabs(z), 6.0);
    // Two draws differ; sizes that are not multiples of 16 are filled to the end.
    unsigned char a[37], b[37];
    memset(a, 0, sizeof(a));
    memset(b, 0, sizeof(b));
    ASSERT_TRUE(VelmoraRand::randomBytes(37, a));
    ASSERT_TRUE(VelmoraRand::randomBytes(37, b));
    EXPECT_NE(memcmp(a, b, 37), 0);
    EXPECT_FALSE(VelmoraRand::randomBytes(4, (unsigned char *)nullptr));
    EXPECT_TRUE(VelmoraRand::randomBytes(0, a));
}

TEST_F(RandomSource, AppendingForms)
{
    DataBuffer db;
    db.append("ab", 2);
    EXPECT_TRUE(VelmoraRand::randomBytes(0, db));
    EXPECT_EQ(db.getSize(), 2u);
    EXPECT_TRUE(VelmoraRand::randomBytes(30, db));
    EXPECT_EQ(db.getSize(), 32u);
    EXPECT_EQ(memcmp(db.getData2(), "ab", 2), 0);
    ct::CaptureLog log;
    EXPECT_TRUE(VelmoraRand::randomBytes2(16, db, log));
    EXPECT_EQ(db.getSize(), 48u);

    StringBuffer sb;
    sb.append("x");
    EXPECT_TRUE(VelmoraRand::randomEncoded(16, "hex", sb));
    EXPECT_EQ(sb.getSize(), 33u);
    EXPECT_TRUE(VelmoraRand::randomEncoded(32, "base64", sb));
    EXPECT_EQ(sb.getSize(), 33u + 44u);
    // An unknown encoding fails and leaves the text as it was.
    EXPECT_FALSE(VelmoraRand::randomEncoded(8, "no-such-encoding", sb));
    EXPECT_EQ(sb.getSize(), 77u);
    EXPECT_TRUE(VelmoraRand::randomEncoded(0, "hex", sb));
    EXPECT_EQ(sb.getSize(), 77u);
}

TEST_F(RandomSource, UniformIntegers)
{
    EXPECT_EQ(VelmoraRand::randomInt(5, 5), 5);
    EXPECT_EQ(VelmoraRand::randomInt(9, 3), 9);
    // A range of 6: every value appears, counts near 1/6 each.
    std::vector<int> c(6, 0);
    for (int i = 0; i < 60000; ++i) {
        const int v = VelmoraRand::randomInt(10, 15);
        ASSERT_GE(v, 10);
        ASSERT_LE(v, 15);
        c[v - 10]++;
    }
    for (int v : c) EXPECT_NEAR(v, 10000, 600);
    // The whole non-negative range, and a range whose size does not divide 2^32 (1/3 of it
    // above 2^31 would show modulo bias as a skewed mean).
    for (int i = 0; i < 1000; ++i) {
        const int v = VelmoraRand::randomInt(0, INT_MAX);
        EXPECT_GE(v, 0);
    }
    double sum = 0;
    const int third = (int)(3000000000u / 2);  // 1.5e9: 2^32 mod (1.5e9+1) is large
    for (int i = 0; i < 20000; ++i) sum += VelmoraRand::randomInt(0, third);
    EXPECT_NEAR(sum / 20000 / third, 0.5, 0.02);
    EXPECT_NE(VelmoraRand::randomUnsignedLong() | VelmoraRand::randomUnsignedLong(), 0u);
}

TEST_F(RandomSource, NonZeroBytes)
{
    ct::CaptureLog log;
    DataBuffer db;
    db.appendChar(0);
    ASSERT_TRUE(VelmoraRand::randomNonZeroBytes2(5000, db, log));
    ASSERT_EQ(db.getSize(), 5001u);
    EXPECT_EQ(db.byteAt(0), 0);
    for (unsigned i = 1; i < db.getSize(); ++i) ASSERT_NE(db.byteAt(i), 0) << i;
    EXPECT_TRUE(VelmoraRand::randomNonZeroBytes2(0, db, log));
    EXPECT_EQ(db.getSize(), 5001u);
}

TEST_F(RandomSource, UniqueCounter)
{
    const unsigned a = VelmoraRand::getUniqueCounter32();
    const unsigned b = VelmoraRand::getUniqueCounter32();
    EXPECT_NE(a, 0u);
    EXPECT_EQ(b, a + 1);
}

TEST_F(RandomSource, ExportImportAndReseed)
{
    ct::CaptureLog log;
    StringBuffer out;
    out.append("junk");
    ASSERT_TRUE(VelmoraRand::prngExportEntropy(out, log));
    EXPECT_EQ(out.getSize(), 44u);
    StringBuffer again;
    ASSERT_TRUE(VelmoraRand::prngExportEntropy(again, log));
    EXPECT_STRNE(out.getString(), again.getString());
    EXPECT_TRUE(VelmoraRand::prngImportEntropy(out, log));
    DataBuffer seed;
    seed.append("caller seed", 11);
    EXPECT_TRUE(VelmoraRand::prngReseed(seed));
    DataBuffer empty;
    EXPECT_TRUE(VelmoraRand::prngReseed(empty));
}

TEST_F(RandomSource, CallerSeedNeverReplacesState)
{
    // Two reseeds with the same caller bytes (from the same starting point would be ideal;
    // here, from one running source) still give different streams: the fresh OS entropy and
    // the kept state go in with the caller's bytes.
    DataBuffer seed;
    seed.append("0123456789abcdef0123456789abcdef", 32);
    unsigned char a[32], b[32];
    ASSERT_TRUE(VelmoraRand::prngReseed(seed));
    ASSERT_TRUE(VelmoraRand::randomBytes(32, a));
    VelmoraRand::resetForTesting();
    ASSERT_TRUE(VelmoraRand::prngReseed(seed));
    ASSERT_TRUE(VelmoraRand::randomBytes(32, b));
    EXPECT_NE(memcmp(a, b, 32), 0);
}

TEST_F(RandomSource, SixteenThreadsRaceToFirstUse)
{
    for (int round = 0; round < 5; ++round) {
        VelmoraRand::resetForTesting();
        ASSERT_FALSE(VelmoraRand::isStarted());
        const int kThreads = 16;
        std::mutex m;
        std::condition_variable cv;
        bool go = false;
        std::vector<std::string> outs(kThreads);
        std::atomic<int> failures(0);
        std::vector<std::thread> ts;
        for (int t = 0; t < kThreads; ++t) {
            ts.emplace_back([&, t] {
                {
                    std::unique_lock<std::mutex> lk(m);
                    cv.wait(lk, [&] { return go; });
                }
                unsigned char buf[32];
                if (!VelmoraRand::randomBytes(32, buf)) failures++;
                outs[t] = ct::toHex(buf, 32);
                for (int k = 0; k < 200; ++k) {
                    DataBuffer d;
                    if (!VelmoraRand::randomBytes(24, d) || VelmoraRand::getUniqueCounter32() == 0) failures++;
                }
            });
        }
        {
            std::lock_guard<std::mutex> lk(m);
            go = true;
        }
        cv.notify_all();
        for (auto &t : ts) t.join();
        EXPECT_EQ(failures.load(), 0);
        std::set<std::string> distinct(outs.begin(), outs.end());
        EXPECT_EQ(distinct.size(), (size_t)kThreads);
    }
}

TEST_F(RandomSource, NoEntropyMeansFailure)
{
    VelmoraRand::resetForTesting();
    _vmEntropy::setFailForTesting(true);
    ct::CaptureLog log;
    EXPECT_FALSE(VelmoraRand::checkInitialize2(log));
    unsigned char buf[16];
    memset(buf, 0xAA, sizeof(buf));
    EXPECT_FALSE(VelmoraRand::randomBytes(16, buf));
    for (unsigned char c : buf) EXPECT_EQ(c, 0);  // never weak bytes, nor stale ones
    DataBuffer db;
    EXPECT_FALSE(VelmoraRand::randomBytes(8, db));
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_FALSE(VelmoraRand::randomBytes2(8, db, log));
    EXPECT_TRUE(log.hasError("Failed to generate random bytes."));
    EXPECT_FALSE(VelmoraRand::randomNonZeroBytes2(8, db, log));
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_EQ(VelmoraRand::randomInt(3, 1000), 3);
    EXPECT_EQ(VelmoraRand::randomUnsignedLong(), 0u);
    unsigned int w = 1;
    EXPECT_FALSE(VelmoraRand::randomUnsignedLong2(w));
    EXPECT_EQ(VelmoraRand::getUniqueCounter32(), 0u);
    StringBuffer sb;
    EXPECT_FALSE(VelmoraRand::prngExportEntropy(sb, log));
    EXPECT_FALSE(VelmoraRand::randomEncoded(4, "hex", sb));
    DataBuffer seed;
    seed.append("only caller bytes", 17);
    EXPECT_FALSE(VelmoraRand::prngReseed(seed));  // caller bytes alone never seed it
    EXPECT_FALSE(VelmoraRand::isStarted());
    // Entropy back: the next request starts the source.
    _vmEntropy::setFailForTesting(false);
    EXPECT_TRUE(VelmoraRand::randomBytes(16, buf));
    EXPECT_TRUE(VelmoraRand::isStarted());
}

TEST_F(RandomSource, AfterCleanupServedByTheKernelOnly)
{
    unsigned char buf[32];
    ASSERT_TRUE(VelmoraRand::randomBytes(32, buf));
    VelmoraRand::cleanupMemory();
    EXPECT_TRUE(VelmoraRand::isFinalized());
    ct::CaptureLog log;
    EXPECT_FALSE(VelmoraRand::checkInitialize2(log));
    EXPECT_TRUE(log.hasError("Random number generator already finalized."));
    EXPECT_TRUE(VelmoraRand::randomBytes(32, buf));
    EXPECT_EQ(VelmoraRand::getUniqueCounter32(), 0u);
    const int v = VelmoraRand::randomInt(100, 200);
    EXPECT_GE(v, 100);
    EXPECT_LE(v, 200);
    // No entropy after cleanup: requests fail, no tick-count generator answers.
    _vmEntropy::setFailForTesting(true);
    memset(buf, 0x55, sizeof(buf));
    EXPECT_FALSE(VelmoraRand::randomBytes(32, buf));
    for (unsigned char c : buf) EXPECT_EQ(c, 0);
    EXPECT_EQ(VelmoraRand::randomInt(100, 200), 100);
    EXPECT_EQ(VelmoraRand::randomUnsignedLong(), 0u);
    _vmEntropy::setFailForTesting(false);
    VelmoraRand::cleanupMemory();  // a second call does nothing
    EXPECT_TRUE(VelmoraRand::isFinalized());
}

TEST_F(RandomSource, DevUrandomFallback)
{
    VelmoraRand::resetForTesting();
    _vmEntropy::setDisableGetrandomForTesting(true);
    const unsigned before = _vmEntropy::urandomFallbackCount();
    unsigned char buf[64];
    ASSERT_TRUE(VelmoraRand::randomBytes(64, buf));
    EXPECT_GT(_vmEntropy::urandomFallbackCount(), before);
    unsigned char raw[4096];
    ASSERT_TRUE(_vmEntropy::getEntropy(sizeof(raw), raw));
    EXPECT_LT(chiSquareBytes(raw, sizeof(raw)), 400.0);
}

namespace {
std::atomic<int> g_signals(0);
void onSignal(int) { g_signals++; }
} // namespace

TEST_F(RandomSource, KernelReadsSurviveSignals)
{
    // Large getrandom requests are interruptible: with a handler installed without
    // SA_RESTART, the reads come back short or with EINTR, and must be continued.
    struct sigaction sa, old;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    const pthread_t self = pthread_self();
    std::atomic<bool> stop(false);
    std::thread pest([&] {
        while (!stop.load()) {
            pthread_kill(self, SIGUSR1);
            usleep(50);
        }
    });
    const unsigned n = 64u << 20;
    std::vector<unsigned char> big(n, 0);
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) ok = _vmEntropy::getEntropy(n, big.data());
    stop = true;
    pest.join();
    sigaction(SIGUSR1, &old, nullptr);
    ASSERT_TRUE(ok);
    EXPECT_GT(g_signals.load(), 0);
    // The tail was filled too (a dropped short read would leave zeros there).
    EXPECT_LT(chiSquareBytes(big.data() + n - 65536, 65536), 400.0);
}

TEST_F(RandomSource, ForkedChildDoesNotRepeatTheParent)
{
    unsigned char warm[16];
    ASSERT_TRUE(VelmoraRand::randomBytes(16, warm));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsigned char c[32];
        const bool ok = VelmoraRand::randomBytes(32, c);
        if (write(fds[1], c, 32) != 32 || !ok) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    unsigned char child[32], parent[32];
    ASSERT_EQ(read(fds[0], child, 32), 32);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(VelmoraRand::randomBytes(32, parent));
    EXPECT_NE(memcmp(child, parent, 32), 0);
}

TEST_F(RandomSource, PeriodicRefreshFromTheKernel)
{
    unsigned char b[8];
    ASSERT_TRUE(VelmoraRand::randomBytes(8, b));
    for (int i = 0; i < 1030; ++i) ASSERT_TRUE(VelmoraRand::randomBytes(8, b));
    EXPECT_LT(VelmoraRand::drawsSinceRefreshForTesting(), 1024u);
    // A refresh that cannot get entropy stops the draws rather than run on unrefreshed.
    while (VelmoraRand::drawsSinceRefreshForTesting() < 1024) ASSERT_TRUE(VelmoraRand::randomBytes(8, b));
    _vmEntropy::setFailForTesting(true);
    EXPECT_FALSE(VelmoraRand::randomBytes(8, b));
    _vmEntropy::setFailForTesting(false);
    EXPECT_TRUE(VelmoraRand::randomBytes(8, b));
    EXPECT_EQ(VelmoraRand::drawsSinceRefreshForTesting(), 1u);
}

TEST_F(RandomSource, GeneratorInterfaceAdapter)
{
    _vmPrngR250 p;
    ct::CaptureLog log;
    _vmPrng &g = p;
    EXPECT_TRUE(g.prng_start(log));
    const Bytes e = ct::randomBytes(40, 2);
    EXPECT_TRUE(g.prng_addEntropy(e.data(), 40, log));
    EXPECT_TRUE(g.prng_ready(log));
    DataBuffer out;
    EXPECT_TRUE(g.prng_read(100, out, log));
    EXPECT_EQ(out.getSize(), 100u);
    StringBuffer ex;
    EXPECT_TRUE(g.prng_exportEntropy(ex, log));
    EXPECT_EQ(ex.getSize(), 44u);
    EXPECT_TRUE(g.prng_importEntropy(ex, log));
    // Without entropy the adapter's reseed fails instead of trusting the caller's bytes.
    _vmEntropy::setFailForTesting(true);
    EXPECT_TRUE(g.prng_addEntropy(e.data(), 40, log));
    EXPECT_FALSE(g.prng_ready(log));
    _vmEntropy::setFailForTesting(false);
    std::unique_ptr<_vmPrngR250> q(_vmPrngR250::createNewObject());
    ASSERT_TRUE(q);
    _vmPrng base;
    StringBuffer s;
    s.append("x");
    EXPECT_FALSE(base.prng_exportEntropy(s, log));
    EXPECT_EQ(s.getSize(), 0u);
    EXPECT_FALSE(base.prng_read(1, out, log));
}
