// StartTiming/ElapsedSeconds count real seconds while the wall clock is moved under the running
// program, an hour forward and then back, as an administrator, NTP or a resumed virtual machine
// move it. The test runs itself again under libfaketime (Debian's faketime), whose offset it
// rewrites in a file the library re-reads at every clock call; the monotonic clock is left
// alone (FAKETIME_DONT_FAKE_MONOTONIC), as a real move of the clock leaves it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "net/VmSocket.h"
#include "common/TestSkip.h"
#include "common/TestTools.h"

namespace {

const char *kLibFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

bool setOffset(const char *file, const char *offset)
{
    FILE *f = std::fopen(file, "w");
    if (!f)
        return false;
    bool ok = std::fputs(offset, f) >= 0;
    return std::fclose(f) == 0 && ok;
}

TEST(SocketTiming, ElapsedSecondsIgnoresWallClockMoves)
{
    if (const char *file = getenv("VM_NET_FAKETIME_FILE")) {
        VmSocket s;
        s.StartTiming();
        time_t before = time(nullptr);
        ASSERT_TRUE(setOffset(file, "+1h"));
        ASSERT_GE(time(nullptr) - before, 3500) << "faketime did not move the wall clock";
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        int forward = s.get_ElapsedSeconds();
        EXPECT_GE(forward, 1) << "an hour forward";
        EXPECT_LE(forward, 300) << "an hour forward";

        before = time(nullptr);
        ASSERT_TRUE(setOffset(file, "-1h"));
        ASSERT_LE(time(nullptr) - before, -3500) << "faketime did not move the wall clock back";
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        int back = s.get_ElapsedSeconds();
        EXPECT_GE(back, forward + 1) << "an hour back";
        EXPECT_LE(back, 300) << "an hour back";
        return;
    }
    if (access("/usr/bin/faketime", X_OK) != 0 || access(kLibFaketime, R_OK) != 0)
        VM_SKIP(package) << "faketime (libfaketime) is not installed";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::string file = testing::TempDir() + "vm-elapsed-faketime-" + std::to_string(getpid());
    ASSERT_TRUE(setOffset(file.c_str(), "+0"));
    std::string cmd = "VM_NET_FAKETIME_FILE=" + testcommon::shellQuote(file) + " FAKETIME_TIMESTAMP_FILE=" +
                      testcommon::shellQuote(file) +
                      " FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1 ASAN_OPTIONS=verify_asan_link_order=0 "
                      "LD_PRELOAD=" +
                      kLibFaketime + " " + self + " --gtest_filter=SocketTiming.ElapsedSecondsIgnoresWallClockMoves 2>&1";
    std::string out;
    int rc = testcommon::runTool(cmd, nullptr, out);
    std::remove(file.c_str());
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

} // namespace
