// Runs a Debian tool (jq, xmllint, python3) over bytes written to a temporary file and
// collects its standard output and exit status, so that tests can check our encoders
// against an independent implementation. Tests skip when the tool is missing.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace toolpeer {

inline bool haveTool(const char *path) { return access(path, X_OK) == 0; }

// Writes input to a temporary file, runs "cmd < file", returns the exit status and fills
// out with standard output (standard error is discarded).
inline int run(const std::string &cmd, const std::string &input, std::string &out)
{
    char path[] = "/tmp/vmtoolpeerXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return -1;
    size_t off = 0;
    while (off < input.size()) {
        ssize_t k = write(fd, input.data() + off, input.size() - off);
        if (k <= 0) break;
        off += (size_t)k;
    }
    close(fd);
    std::string full = cmd + " < " + path + " 2>/dev/null";
    FILE *p = popen(full.c_str(), "r");
    out.clear();
    int status = -1;
    if (p) {
        char buf[4096];
        size_t k;
        while ((k = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, k);
        status = pclose(p);
    }
    unlink(path);
    return status;
}

} // namespace toolpeer
