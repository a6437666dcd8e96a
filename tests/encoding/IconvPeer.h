// Runs the system's iconv on a byte string: the reference peer for charset conversions.
// Header-only so that the encoding and foundation test programs can both use it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace velmora_test {

struct IconvResult {
    std::string out;  // what `iconv -c` writes (invalid and unrepresentable input dropped)
    bool clean;       // plain `iconv` converts the whole input without error
};

inline bool iconvAvailable()
{
    return std::system("command -v iconv >/dev/null 2>&1") == 0;
}

inline std::string readWholeFile(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

inline bool writeWholeFile(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

// A private scratch directory for the process, made on first use and removed at exit.
struct IconvScratch {
    std::string dir;
    IconvScratch()
    {
        char tmpl[] = "/tmp/velmora-iconv-XXXXXX";
        const char *d = mkdtemp(tmpl);
        if (d)
            dir = d;
    }
    ~IconvScratch()
    {
        if (dir.empty())
            return;
        for (const char *f : {"/in", "/out", "/rc"})
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
    }
};

inline const std::string &iconvScratchDir()
{
    static IconvScratch scratch;
    return scratch.dir;
}

// Converts input from one iconv charset name to another.
inline IconvResult runIconv(const std::string &input, const char *from, const char *to)
{
    const std::string &dir = iconvScratchDir();
    std::string in = dir + "/in", out = dir + "/out", rc = dir + "/rc";
    IconvResult r;
    r.clean = false;
    if (dir.empty() || !writeWholeFile(in, input))
        return r;
    std::string cmd = std::string("iconv -c -f ") + from + " -t " + to + " '" + in + "' > '" + out +
                      "' 2>/dev/null; iconv -f " + from + " -t " + to + " '" + in +
                      "' >/dev/null 2>&1; echo $? > '" + rc + "'";
    if (std::system(cmd.c_str()) != 0)
        return r;
    r.out = readWholeFile(out);
    r.clean = readWholeFile(rc) == "0\n";
    return r;
}

} // namespace velmora_test
