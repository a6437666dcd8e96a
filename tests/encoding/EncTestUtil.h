// Helpers of the encoding tests: a string sink, hex conversion, and running Debian tools
// (python3, iconv) on test data.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/TestTools.h"
#include "encoding/EncSink.h"

namespace enctest {

class StrSink : public velmora::EncSink {
public:
    std::string s;
    bool fail = false;
    bool sinkWrite(const unsigned char *p, size_t n) override
    {
        if (fail) return false;
        s.append((const char *)p, n);
        return true;
    }
};

inline std::string hex(const std::string &b)
{
    static const char *d = "0123456789ABCDEF";
    std::string o;
    for (unsigned char c : b) {
        o += d[c >> 4];
        o += d[c & 15];
    }
    return o;
}

inline std::string unhex(const std::string &h)
{
    std::string o;
    auto v = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (size_t i = 0; i + 1 < h.size(); i += 2) o += (char)(v(h[i]) * 16 + v(h[i + 1]));
    return o;
}

inline const unsigned char *u8(const std::string &s) { return (const unsigned char *)s.data(); }

inline std::string randomBytes(std::mt19937 &rng, size_t n)
{
    std::string s(n, '\0');
    for (auto &c : s) c = (char)(rng() & 0xFF);
    return s;
}

inline bool haveTool(const char *path) { return access(path, X_OK) == 0; }

inline std::string tempPath(const char *tag)
{
    static int counter = 0;
    std::ostringstream os;
    os << "/tmp/vm_enc_test_" << getpid() << "_" << tag << "_" << counter++;
    return os.str();
}

inline void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), (std::streamsize)data.size());
}

using testcommon::readFile;

// Runs `command < input > output` through the shell; answers the output (and the exit status).
inline std::string runWithInput(const std::string &command, const std::string &input, int *status = nullptr)
{
    std::string out;
    int rc = testcommon::runTool(command, input, out);
    if (status) *status = rc;
    return out;
}

inline const char *kPython = "/usr/bin/python3";

// Runs a Python program with the given bytes on stdin; answers its stdout.
inline std::string python(const std::string &program, const std::string &input, int *status = nullptr)
{
    std::string script = tempPath("py");
    writeFile(script, program);
    std::string r = runWithInput(std::string(kPython) + " " + script, input, status);
    unlink(script.c_str());
    return r;
}

} // namespace enctest
