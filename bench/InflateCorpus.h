// The mixed corpus of the inflate benchmark, in the spirit of the Silesia corpus: source code,
// executables, machine-written records and text, and a little data that is already compressed.
// Files are taken from the system in sorted order (so two runs on one machine read the same
// bytes); a part whose files are missing is made up with generated data of the same kind.
//
//   4 MiB  C and C++ headers (/usr/include)
//   2 MiB  Python sources (/usr/lib/python3*)
//   3 MiB  executables and libraries (the files of /usr/lib/x86_64-linux-gnu and /usr/bin)
//   2 MiB  generated records: web-server log lines and CSV rows with times, addresses, numbers
//   1 MiB  already-compressed files (the .gz files of /usr/share/doc, taken as they are)
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace inflatecorpus {

typedef std::vector<unsigned char> Bytes;

// Regular files under dir (recursively, names sorted) whose name ends with one of the suffixes
// (any name when suffixes is empty).
inline void listFiles(const std::string &dir, const std::vector<std::string> &suffixes, std::vector<std::string> &out,
                      int depth = 0)
{
    if (depth > 6)
        return;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        const std::string p = dir + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            listFiles(p, suffixes, out, depth + 1);
            continue;
        }
        if (!S_ISREG(st.st_mode) || st.st_size < 256)
            continue;
        bool match = suffixes.empty();
        for (const std::string &s : suffixes)
            match = match || (n.size() > s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0);
        if (match)
            out.push_back(p);
    }
}

// Appends up to n bytes from the files (at most perFile bytes of each, from its start).
inline size_t appendFiles(Bytes &out, const std::vector<std::string> &files, size_t n, size_t perFile)
{
    size_t end = out.size() + n, before = out.size();
    for (const std::string &p : files) {
        if (out.size() >= end)
            break;
        FILE *f = fopen(p.c_str(), "rb");
        if (!f)
            continue;
        unsigned char buf[65536];
        size_t taken = 0, got;
        while (out.size() < end && taken < perFile && (got = fread(buf, 1, sizeof(buf), f)) > 0) {
            got = std::min(got, std::min(end - out.size(), perFile - taken));
            out.insert(out.end(), buf, buf + got);
            taken += got;
        }
        fclose(f);
    }
    return out.size() - before;
}

// Machine-written records: log lines of a web server and CSV rows.
inline void appendRecords(Bytes &out, size_t n, std::mt19937 &rng)
{
    static const char *paths[] = {"/index.html", "/api/v1/users", "/static/app.js", "/images/logo.png",
                                  "/api/v1/orders", "/login", "/search?q=", "/favicon.ico"};
    static const char *agents[] = {"Mozilla/5.0 (X11; Linux x86_64)", "curl/7.88.1", "Wget/1.21.3",
                                   "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"};
    static const char *words[] = {"alpha", "beta", "gamma", "delta", "red", "green", "blue", "north", "south", "east"};
    auto r = [&rng] { return (unsigned)rng(); };
    const size_t end = out.size() + n;
    char line[512];
    unsigned t = 1700000000;
    while (out.size() < end) {
        t += r() % 5;
        int len;
        if (r() % 3) {
            len = snprintf(line, sizeof(line), "10.%u.%u.%u - - [%u] \"GET %s%s HTTP/1.1\" %u %u \"-\" \"%s\"\n",
                           r() % 4, r() % 256, r() % 256, t, paths[r() % 8],
                           r() % 4 ? "" : words[r() % 10], r() % 10 ? 200u : 404u, r() % 50000,
                           agents[r() % 4]);
        } else {
            len = snprintf(line, sizeof(line), "%u,%s,%s,%u.%02u,%d,%u\n", r() % 100000, words[r() % 10],
                           words[r() % 10], r() % 1000, r() % 100, (int)(r() % 2000) - 1000, t);
        }
        out.insert(out.end(), line, line + std::min((size_t)len, end - out.size()));
    }
}

// Makes up what a part is missing: bytes of a simple random walk (some redundancy, as in data
// files), so a machine without the files still gets a corpus of the full size.
inline void fill(Bytes &out, size_t end, std::mt19937 &rng)
{
    unsigned char v = 0;
    while (out.size() < end) {
        v = (unsigned char)(v + (rng() % 7) - 3);
        out.push_back(v);
    }
}

inline Bytes make()
{
    const size_t MiB = 1u << 20;
    Bytes out;
    out.reserve(12 * MiB);
    std::mt19937 rng(1);
    std::vector<std::string> files;

    listFiles("/usr/include", {".h", ".hpp", ".hh", ".tcc"}, files);
    size_t end = out.size() + 4 * MiB;
    appendFiles(out, files, 4 * MiB, 256 * 1024);
    fill(out, end, rng);

    files.clear();
    DIR *lib = opendir("/usr/lib");
    std::vector<std::string> py;
    if (lib) {
        while (dirent *e = readdir(lib))
            if (strncmp(e->d_name, "python3", 7) == 0)
                py.push_back(std::string("/usr/lib/") + e->d_name);
        closedir(lib);
    }
    std::sort(py.begin(), py.end());
    for (const std::string &d : py)
        listFiles(d, {".py"}, files);
    end = out.size() + 2 * MiB;
    appendFiles(out, files, 2 * MiB, 128 * 1024);
    fill(out, end, rng);

    files.clear();
    listFiles("/usr/lib/x86_64-linux-gnu", {}, files, 6);
    listFiles("/usr/bin", {}, files, 6);
    end = out.size() + 3 * MiB;
    appendFiles(out, files, 3 * MiB, 512 * 1024);
    fill(out, end, rng);

    appendRecords(out, 2 * MiB, rng);

    files.clear();
    listFiles("/usr/share/doc", {".gz"}, files);
    end = out.size() + 1 * MiB;
    appendFiles(out, files, 1 * MiB, 64 * 1024);
    fill(out, end, rng);
    return out;
}

} // namespace inflatecorpus
