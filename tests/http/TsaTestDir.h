// The time-stamp authority's files for the RFC 3161 tests: a new directory (from a mkdtemp
// template) filled by tests/http/data/make_tsa.sh once per test program, and shell commands
// (openssl ts, openssl cms) run inside it.
#pragma once

#include <string>

#include "common/MadeDir.h"
#include "common/TestTools.h"

namespace httptest {

// The authority's directory, "" when it could not be made.
inline std::string makeTsaDir(const char *tmpl)
{
    return pkitest::makeDirWith(tmpl, std::string("sh ") + VELMORA_TEST_DATA_DIR + "/make_tsa.sh");
}

// Runs cmd in dir; true when it exits 0. Its output in *out when given.
inline bool shIn(const std::string &dir, const std::string &cmd, std::string *out = nullptr)
{
    std::string o;
    bool ok = testcommon::runTool("cd " + testcommon::shellQuote(dir) + " && " + cmd, nullptr, o) == 0;
    if (out)
        *out = o;
    return ok;
}

} // namespace httptest
