// Generated directory trees and the Debian tools (find, du) that give the expected answers
// for the listing, tree-size and walker tests.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FsTestUtil.h"

namespace dirtest {

using fstest::runCapture;

inline bool haveTool(const char *name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> v;
    size_t start = 0;
    while (start < text.size()) {
        size_t e = text.find('\n', start);
        if (e == std::string::npos)
            e = text.size();
        if (e > start)
            v.push_back(text.substr(start, e - start));
        start = e + 1;
    }
    return v;
}

// `find dir -mindepth 1 <args> -printf '%P\n'`: paths relative to dir.
inline std::set<std::string> findRel(const std::string &dir, const std::string &args, bool &ok)
{
    std::string out = runCapture("find '" + dir + "' -mindepth 1 " + args + " -printf '%P\\n'", ok);
    std::vector<std::string> v = lines(out);
    return std::set<std::string>(v.begin(), v.end());
}

// A random tree below root: nested directories (some hidden), files of random sizes with
// the extensions .txt, .log, .doc and none, hidden dot files, and names with spaces and
// UTF-8 letters. Deterministic for a seed.
inline void makeTree(const std::string &root, unsigned seed, int dirs = 12, int files = 60)
{
    std::mt19937 rng(seed);
    std::vector<std::string> all{root};
    const char *stems[] = {"alpha", "Beta", "gamma one", "d\xC3\xA9j\xC3\xA0", "x", ".hidden", "Report", "z9"};
    const char *exts[] = {".txt", ".log", ".doc", "", ".TXT"};
    for (int i = 0; i < dirs; ++i) {
        std::string parent = all[rng() % all.size()];
        std::string name = std::string(stems[rng() % 8]) + "_d" + std::to_string(i);
        std::string p = parent + "/" + name;
        mkdir(p.c_str(), 0755);
        all.push_back(p);
    }
    for (int i = 0; i < files; ++i) {
        std::string parent = all[rng() % all.size()];
        std::string name = std::string(stems[rng() % 8]) + "_" + std::to_string(i) + exts[rng() % 5];
        fstest::writeRaw(parent + "/" + name, std::string(rng() % 3000, 'q'));
    }
}

inline int depthOf(const std::string &rel)
{
    return (int)std::count(rel.begin(), rel.end(), '/');
}

} // namespace dirtest
