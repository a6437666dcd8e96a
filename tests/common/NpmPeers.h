// The peers that tests find beside the build trees, put there before the tests and never by a
// test: the npm packages (basic-ftp and ws in <build>/node, s3rver in <build>/node-s3rver) of
// scripts/install-npm-peers.sh, and the unpacked Debian packages (proftpd in <build>/proftpd)
// of scripts/install-unpacked-peers.sh.
#pragma once

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vmtest {

// The first <dir>/rel that exists from the test program's directory up (build/<type>/tests/
// test_x: build/<type>/rel, build/rel); empty when none does.
inline std::string besideBuildTree(const std::string &rel)
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return std::string();
    exe[n] = 0;
    std::string dir(exe);
    for (int up = 0; up < 3; ++up) {
        dir = dir.substr(0, dir.rfind('/'));
        if (access((dir + "/" + rel).c_str(), F_OK) == 0)
            return dir + "/" + rel;
    }
    return std::string();
}

// The node_modules directory that holds file (a path below it, "ws/package.json" say):
// $VELMORA_NPM_PEERS/node_modules when that is set, else the first <prefix>/node_modules from
// the test program's directory up (build/<type>/tests/test_x: build/<type>/node, build/node).
// Empty when none holds it.
inline std::string npmPeerModules(const std::string &file, const std::string &prefix = "node")
{
    if (const char *env = getenv("VELMORA_NPM_PEERS")) {
        std::string mods = std::string(env) + "/node_modules";
        return access((mods + "/" + file).c_str(), R_OK) == 0 ? mods : std::string();
    }
    std::string found = besideBuildTree(prefix + "/node_modules/" + file);
    return found.empty() || access(found.c_str(), R_OK) != 0 ? std::string()
                                                             : found.substr(0, found.size() - file.size() - 1);
}

} // namespace vmtest
