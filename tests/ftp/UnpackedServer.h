// An FTP server run from the tree scripts/install-unpacked-peers.sh unpacked beside the build
// trees (its package conflicts with vsftpd's), as root, from a temporary directory of its own
// with a root directory owned by the test user.
#pragma once

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "FtpTestUtil.h"
#include "common/NpmPeers.h"

namespace ftptest {

struct UnpackedServer : PeerDir {
    // Finds <build>/treeName/binary and makes the directories; false with the reason in why.
    // tree stays empty when the unpacked tree is missing, so that the caller skips the test
    // as one whose package is missing.
    bool prepare(const char *treeName, const char *binary, const std::string &packages)
    {
        tree = vmtest::besideBuildTree(treeName);
        if (tree.empty() || access((tree + "/" + binary).c_str(), X_OK) != 0) {
            tree.clear();
            why = packages + " not unpacked beside the build tree (scripts/install-unpacked-peers.sh)";
            return false;
        }
        if (getuid() != 0 || !ensureFtpUser()) {
            why = std::string(treeName) + " needs root here";
            return false;
        }
        why = std::string(treeName) + " could not be set up";
        dir = makeTempDir(("vm" + std::string(treeName)).c_str());
        chmod(dir.c_str(), 0755);
        root = dir + "/root";
        mkdir(root.c_str(), 0755);
        const std::string chown = std::string("chown ") + kFtpUser + " " + root;
        return system(chown.c_str()) == 0;
    }
    std::string tree, root, why;
    int port = 0;
    bool ready = false;
};

} // namespace ftptest
