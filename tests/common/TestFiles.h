// Whole-file reading and writing for the test suites (header-only; tests/common has no test
// program of its own).
#pragma once

#include <cstdio>
#include <string>

namespace testcommon {

// out = the file's bytes; false (out empty) when it cannot be read.
inline bool readFile(const std::string &path, std::string &out)
{
    out.clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t k;
    while ((k = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, k);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string &path)
{
    std::string out;
    readFile(path, out);
    return out;
}

// The file holds exactly the bytes; false when it cannot be written.
inline bool writeFile(const std::string &path, const void *data, size_t n)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = n == 0 || fwrite(data, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

inline bool writeFile(const std::string &path, const std::string &bytes)
{
    return writeFile(path, bytes.data(), bytes.size());
}

} // namespace testcommon
