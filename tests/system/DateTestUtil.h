// Helpers of the date tests: switching the process's time zone for one scope, a log that
// records its entries, and running python3 or GNU date as independent peers.
#pragma once

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "foundation/LogBase.h"

namespace datetest {

// The zones every local-time test runs under: no offset, a one-hour DST shift west of
// Greenwich, a half-hour offset without DST, and a 30-minute DST shift.
inline const std::vector<std::string> &zones()
{
    static const std::vector<std::string> z = {"UTC", "America/New_York", "Asia/Kolkata",
                                               "Australia/Lord_Howe"};
    return z;
}

inline bool haveZone(const std::string &z)
{
    return z == "UTC" || access(("/usr/share/zoneinfo/" + z).c_str(), R_OK) == 0;
}

// Sets TZ for the life of the object and restores the former setting.
class ScopedTz {
public:
    explicit ScopedTz(const std::string &tz)
    {
        const char *old = getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", tz.c_str(), 1);
        tzset();
    }
    ~ScopedTz()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    std::string m_old;
};

// Records every entry as one line "tag=value".
class RecordingLog : public velmora::LogBase {
public:
    std::string text;
    bool LogError(const char *t) override { return add("E", t); }
    bool LogInfo(const char *t) override { return add("I", t); }
    bool EnterContext(const char *n, bool) override { return add("C", n); }
    bool LeaveContext() override { return add("L", ""); }
    bool LogData(const char *n, const char *v) override { return add(n, v); }
    bool has(const std::string &line) const { return text.find(line + "\n") != std::string::npos; }

private:
    bool add(const char *tag, const char *v)
    {
        text += std::string(tag) + "=" + (v ? v : "") + "\n";
        return true;
    }
};

inline bool havePython() { return access("/usr/bin/python3", X_OK) == 0; }
inline bool haveDate() { return access("/usr/bin/date", X_OK) == 0 || access("/bin/date", X_OK) == 0; }

// Runs cmd with input on standard input; returns standard output (standard error dropped)
// and sets status to the exit status.
inline std::string runWithInput(const std::string &cmd, const std::string &input, int &status)
{
    std::string out;
    status = testcommon::runTool(cmd, input, out);
    return out;
}

// Runs a python3 script (written to a file) over input lines; returns the output lines.
inline std::vector<std::string> python(const std::string &script, const std::string &input)
{
    char path[] = "/tmp/vmdatepyXXXXXX";
    int fd = mkstemp(path);
    std::vector<std::string> lines;
    if (fd < 0)
        return lines;
    if (write(fd, script.data(), script.size()) != (ssize_t)script.size()) {
        close(fd);
        unlink(path);
        return lines;
    }
    close(fd);
    int status;
    std::string out = runWithInput(std::string("/usr/bin/python3 ") + path, input, status);
    unlink(path);
    std::istringstream is(out);
    std::string line;
    while (std::getline(is, line))
        lines.push_back(line);
    return lines;
}

} // namespace datetest
