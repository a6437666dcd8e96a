// Runs the current test again, alone, in a child process of the same test program: for a test
// that changes what the whole process shares (a resource limit, the descriptor table), so that
// no other thread of the test program (a peer's helper, the thread pool of an earlier test)
// meets the change. The child gets a marker variable in its environment and runs only this
// test; the parent passes when the child passed, skips when it skipped, and fails with the
// child's output otherwise.
//
//   TEST(Suite, Name)
//   {
//       VM_RUN_ALONE_IN_CHILD("VM_SUITE_NAME_CHILD");
//       ... the body, run in the child only ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/TestSkip.h"
#include "common/TestTools.h"

namespace vmtest {

// In the parent: runs the current test in the child; out receives the child's output
// (standard error included). The child's own skip line is not appended to VM_SKIP_LOG: the
// parent reports the skip.
inline void runCurrentTestInChild(const char *marker, std::string &out, int seconds)
{
    const ::testing::TestInfo *ti = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(ti->test_suite_name()) + "." + ti->name();
    const std::string cmd = "exec env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_STATUS_FILE "
                            "-u VM_SKIP_LOG " + std::string(marker) + "=1 /proc/" + std::to_string(getpid()) +
                            "/exe --gtest_filter=" + filter + " 2>&1";
    testcommon::runTool(cmd, nullptr, out, seconds);
}

// The child's skip line ("[ skip ] Suite.Name: kind: reason"): its kind (peer when the line
// is missing or names none) and its reason.
inline SkipKind childSkip(const std::string &out, std::string &reason)
{
    reason = "the child process skipped the test";
    size_t at = out.find("[ skip ] ");
    if (at == std::string::npos)
        return SkipKind::peer;
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t k = line.find(": ");
    size_t r = k == std::string::npos ? std::string::npos : line.find(": ", k + 2);
    if (r == std::string::npos)
        return SkipKind::peer;
    const std::string kind = line.substr(k + 2, r - k - 2);
    reason = line.substr(r + 2);
    for (SkipKind each : {SkipKind::package, SkipKind::peer, SkipKind::machine, SkipKind::build})
        if (kind == skipKindName(each))
            return each;
    return SkipKind::peer;
}

} // namespace vmtest

#define VM_RUN_ALONE_IN_CHILD(marker)                                                                                \
    if (!getenv(marker)) {                                                                                           \
        std::string childOut_;                                                                                       \
        ::vmtest::runCurrentTestInChild(marker, childOut_, 600);                                                     \
        if (childOut_.find("[  SKIPPED ] 1 test") != std::string::npos) {                                            \
            std::string why_;                                                                                        \
            const ::vmtest::SkipKind kind_ = ::vmtest::childSkip(childOut_, why_);                                   \
            VM_SKIP_AS(kind_) << why_;                                                                               \
        }                                                                                                            \
        EXPECT_NE(std::string::npos, childOut_.find("[  PASSED  ] 1 test")) << childOut_;                            \
        return;                                                                                                      \
    }
