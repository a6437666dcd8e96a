// Helpers of the HTTP tests: scratch directories and a log that keeps its lines.
#pragma once

#include <stdlib.h>

#include <string>

#include "common/TestTools.h"
#include "foundation/LogBase.h"

namespace httptest {

// A new directory under /tmp, or "" when none can be made.
inline std::string tempDir(const char *tag = "vm_http")
{
    std::string t = std::string("/tmp/") + tag + "_XXXXXX";
    std::string buf = t;
    return mkdtemp(&buf[0]) ? buf : std::string();
}

inline void rmTree(const std::string &d)
{
    if (d.empty() || d.compare(0, 5, "/tmp/") != 0)
        return;
    std::string out;
    testcommon::runTool("rm -rf '" + d + "'", nullptr, out);
}

// Keeps every error, info and data line.
class RecordLog : public velmora::LogBase {
public:
    std::string lines;
    bool LogError(const char *t) override
    {
        lines += std::string("E:") + (t ? t : "") + "\n";
        return true;
    }
    bool LogInfo(const char *t) override
    {
        lines += std::string("I:") + (t ? t : "") + "\n";
        return true;
    }
    bool LogData(const char *n, const char *v) override
    {
        lines += std::string("D:") + (n ? n : "") + "=" + (v ? v : "") + "\n";
        return true;
    }
    bool has(const std::string &s) const { return lines.find(s) != std::string::npos; }
};

} // namespace httptest
