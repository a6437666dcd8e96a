// Runs Debian's Python on a script with one input file and captures what it prints. Used to
// compare the MIME and address code with Python's email package.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace vmtest {

inline bool havePython()
{
    return access("/usr/bin/python3", X_OK) == 0;
}

inline std::string writeTemp(const std::string &tag, const std::string &data)
{
    char path[] = "/tmp/vm_pypeer_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return std::string();
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n <= 0)
            break;
        off += (size_t)n;
    }
    close(fd);
    (void)tag;
    return path;
}

// Runs python3 with the script text and the input (given to the script as sys.argv[1], a file
// path). False when Python cannot be run or exits with a failure.
inline bool runPython(const std::string &script, const std::string &input, std::string &out)
{
    out.clear();
    std::string sp = writeTemp("py", script);
    std::string ip = writeTemp("in", input);
    if (sp.empty() || ip.empty())
        return false;
    std::string cmd = "/usr/bin/python3 " + sp + " " + ip;
    FILE *f = popen(cmd.c_str(), "r");
    bool ok = false;
    if (f) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        ok = pclose(f) == 0;
    }
    unlink(sp.c_str());
    unlink(ip.c_str());
    return ok;
}

} // namespace vmtest
