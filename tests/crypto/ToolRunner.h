// Helpers for tests that compare against Debian tools run at test time (python3's hashlib and
// hmac, openssl dgst): a scratch directory removed at scope end, file writing, and running a
// command with its standard output captured.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/TestTools.h"

namespace tools {

inline bool executable(const char *path) { return access(path, X_OK) == 0; }

class ScratchDir {
public:
    ScratchDir()
    {
        char tmpl[] = "/tmp/velmora-digest-XXXXXX";
        if (mkdtemp(tmpl)) m_path = tmpl;
    }
    ~ScratchDir()
    {
        if (!m_path.empty()) {
            std::string cmd = "rm -rf '" + m_path + "'";
            if (system(cmd.c_str()) != 0) {
            }
        }
    }
    const std::string &path() const { return m_path; }
    bool ok() const { return !m_path.empty(); }

private:
    std::string m_path;
};

inline bool writeFile(const std::string &path, const void *data, size_t n)
{
    std::ofstream f(path, std::ios::binary);
    f.write((const char *)data, (std::streamsize)n);
    return (bool)f;
}

inline bool writeText(const std::string &path, const std::string &text) { return writeFile(path, text.data(), text.size()); }

// Runs cmd through the shell; stdout into out. True when the command exits with status 0.
inline bool run(const std::string &cmd, std::string &out) { return testcommon::runTool(cmd, nullptr, out) == 0; }

inline std::vector<std::string> lines(const std::string &s)
{
    std::vector<std::string> v;
    size_t start = 0;
    while (start < s.size()) {
        size_t e = s.find('\n', start);
        if (e == std::string::npos) e = s.size();
        v.push_back(s.substr(start, e - start));
        start = e + 1;
    }
    return v;
}

} // namespace tools
