// Runs the example programs of examples/ that talk to servers, as the install test built them
// against the installed package (tests/install/run.sh leaves them in
// install-test/examples-build, named by VELMORA_EXAMPLES_BIN): each with its arguments, its
// output and standard error collected, killed when it runs longer than the limit.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/TestTools.h"

namespace extest {

struct Run {
    int exitCode = -1;
    std::string out;
    // The last line the program printed.
    std::string lastLine() const
    {
        std::string s = out;
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        size_t nl = s.rfind('\n');
        return nl == std::string::npos ? s : s.substr(nl + 1);
    }
};

// The directory of the built examples, or "" when the install test has not built them.
inline std::string examplesBin()
{
    const char *d = std::getenv("VELMORA_EXAMPLES_BIN");
    if (!d || !*d)
        return "";
    return access((std::string(d) + "/https_example").c_str(), X_OK) == 0 ? d : "";
}

// Runs <name>_example with args (at most seconds long).
inline Run runExample(const std::string &name, const std::vector<std::string> &args, int seconds = 120)
{
    Run r;
    std::string cmd = testcommon::shellQuote(examplesBin() + "/" + name + "_example");
    for (const std::string &a : args)
        cmd += " " + testcommon::shellQuote(a);
    int status = testcommon::runTool(cmd + " 2>&1", nullptr, r.out, seconds);
    r.exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A scratch directory of one run, removed at scope end.
struct Scratch {
    std::string dir;
    Scratch()
    {
        char t[] = "/tmp/vmexample.XXXXXX";
        if (mkdtemp(t))
            dir = t;
    }
    ~Scratch()
    {
        if (!dir.empty()) {
            std::string out;
            testcommon::runTool("rm -rf " + testcommon::shellQuote(dir), nullptr, out);
        }
    }
};

} // namespace extest

// The example programs must be there: they are built by the install test, which CTest runs
// first (a fixture of this program's test).
#define NEED_EXAMPLES()                                                                                               \
    if (extest::examplesBin().empty())                                                                                \
    FAIL() << "the examples were not built: run the install_package test first (VELMORA_EXAMPLES_BIN)"

// A successful run: exit 0 and the example's fixed last line.
#define EXPECT_EXAMPLE_OK(run, name)                                                                                  \
    EXPECT_EQ((run).exitCode, 0) << (run).out;                                                                        \
    EXPECT_EQ((run).lastLine(), std::string(name) + " example ok") << (run).out
