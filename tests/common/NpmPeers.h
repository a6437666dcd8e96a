// The npm packages that tests run as peers (basic-ftp and ws in <build>/node, s3rver in
// <build>/node-s3rver), installed before the tests by scripts/install-npm-peers.sh beside the
// build trees, never by a test.
#pragma once

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vmtest {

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
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return std::string();
    exe[n] = 0;
    std::string dir(exe);
    for (int up = 0; up < 3; ++up) {
        dir = dir.substr(0, dir.rfind('/'));
        std::string mods = dir + "/" + prefix + "/node_modules";
        if (access((mods + "/" + file).c_str(), R_OK) == 0)
            return mods;
    }
    return std::string();
}

} // namespace vmtest
