// A temporary directory filled once per test program by a generating command (the
// certificate scripts of the pki and pkcs tests) and removed when the program ends.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "common/TestTools.h"

namespace pkitest {

inline std::vector<std::string> &madeDirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

inline void removeMadeDirs()
{
    for (const std::string &d : madeDirs())
        if (std::system(("rm -rf " + testcommon::shellQuote(d)).c_str()) != 0)
            continue;
}

// A new directory (from the mkdtemp template) after `command dir` ran in it, or "" when the
// directory could not be made or the command failed.
inline std::string makeDirWith(const std::string &tmpl, const std::string &command)
{
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return "";
    std::string dir = name.data();
    if (madeDirs().empty())
        std::atexit(removeMadeDirs);
    madeDirs().push_back(dir);
    std::string out;
    if (testcommon::runTool(command + " " + dir, nullptr, out, 300) != 0)
        return "";
    return dir;
}

} // namespace pkitest
