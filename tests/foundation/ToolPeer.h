// Runs a Debian tool (jq, xmllint, python3) over bytes written to a temporary file and
// collects its standard output and exit status, so that tests can check our encoders
// against an independent implementation. Tests skip when the tool is missing.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/TestTools.h"

namespace toolpeer {

inline bool haveTool(const char *path) { return access(path, X_OK) == 0; }

// Writes input to a temporary file, runs "cmd < file", returns the exit status and fills
// out with standard output (standard error is discarded).
inline int run(const std::string &cmd, const std::string &input, std::string &out)
{
    return testcommon::runTool(cmd, input, out);
}

} // namespace toolpeer
