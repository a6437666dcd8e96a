// The skip lines of every test program (common/TestSkip.h): a listener, installed before main
// runs, that writes one line for each test ended by GTEST_SKIP, and the line writer that
// vmtest::leaveOut shares with it.
#include "common/TestSkip.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vmtest {

namespace {

const char *const kKindNames[] = {"package", "peer", "machine", "build"};
const char *const kTags[] = {"[package] ", "[peer] ", "[machine] ", "[build] "};

// One line of text: line breaks and tabs become spaces, surrounding blanks go, and a long text
// is cut (a reason may carry a tool's output).
std::string oneLine(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    size_t b = out.find_first_not_of(' ');
    if (b == std::string::npos)
        return std::string();
    size_t e = out.find_last_not_of(' ');
    out = out.substr(b, e - b + 1);
    if (out.size() > 300)
        out = out.substr(0, 297) + "...";
    return out;
}

// Appends one line to the file VM_SKIP_LOG names, in one write (test programs run side by
// side and append to the same file).
void appendToLog(const std::string &line)
{
    const char *path = getenv("VM_SKIP_LOG");
    if (!path || !*path)
        return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t n;
    do
        n = write(fd, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    close(fd);
}

// The running test's name, set when it starts. (UnitTest::current_test_info() cannot be asked
// from OnTestPartResult: gtest holds its own lock while it calls the listeners.)
std::string &runningTest()
{
    static std::string name = "(no test)";
    return name;
}

// Writes the skip line of each test that GTEST_SKIP ended, with the kind its tag names
// ("untagged" for a bare GTEST_SKIP).
class SkipListener : public testing::EmptyTestEventListener {
  public:
    void OnTestStart(const testing::TestInfo &t) override
    {
        runningTest() = std::string(t.test_suite_name()) + "." + t.name();
    }
    void OnTestPartResult(const testing::TestPartResult &result) override
    {
        if (!result.skipped())
            return;
        std::string reason = result.message() ? result.message() : "";
        std::string kind = "untagged";
        size_t at = reason.find('[');
        for (size_t k = 0; at != std::string::npos && k < sizeof kTags / sizeof kTags[0]; ++k) {
            if (reason.compare(at, strlen(kTags[k]), kTags[k]) == 0) {
                kind = kKindNames[k];
                reason = reason.substr(0, at) + reason.substr(at + strlen(kTags[k]));
                break;
            }
        }
        reportSkip(runningTest(), kind, reason);
    }
};

const bool kListenerInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new SkipListener);
    return true;
}();

} // namespace

const char *skipKindName(SkipKind kind) { return kKindNames[(int)kind]; }

const char *skipTag(SkipKind kind) { return kTags[(int)kind]; }

SkipKind peerKind(const char *program, bool needsRoot)
{
    if (access(program, X_OK) != 0)
        return SkipKind::package;
    if (needsRoot && geteuid() != 0)
        return SkipKind::machine;
    return SkipKind::peer;
}

std::string taggedReason(const std::string &reason)
{
    static const char *const machineWords[] = {"root", "namespace", "kernel", "CPU", "processor"};
    static const char *const packageWords[] = {"not installed", "missing", "not available", "not found", "no such file"};
    // Only the helper's own words count, not a peer's log quoted after them ("sshd did not
    // start: <its log>").
    const std::string own = reason.substr(0, reason.find(": "));
    SkipKind kind = SkipKind::peer;
    for (const char *w : machineWords)
        if (own.find(w) != std::string::npos)
            kind = SkipKind::machine;
    for (const char *w : packageWords)
        if (own.find(w) != std::string::npos)
            kind = SkipKind::package;
    return skipTag(kind) + reason;
}

void reportSkip(const std::string &testName, const std::string &kind, const std::string &reason)
{
    const std::string why = oneLine(reason);
    std::printf("[ skip ] %s: %s: %s\n", testName.c_str(), kind.c_str(), why.c_str());
    std::fflush(stdout);
    appendToLog(std::string(program_invocation_short_name) + "\t" + testName + "\t" + kind + "\t" + why + "\n");
}

void leaveOut(SkipKind kind, const std::string &caseName, const std::string &reason)
{
    (void)kListenerInstalled;
    reportSkip(runningTest() + " [" + oneLine(caseName) + "]", skipKindName(kind), reason);
}

} // namespace vmtest
