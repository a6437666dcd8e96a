// Helpers of the tree-operation tests: shell steps, file times, a tree lister, a vsftpd
// working directory per test, and lftp's dry-run decisions on the same trees.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "FtpObjectLiveHelpers.h"
#include "FtpTestUtil.h"
#include "common/TestTools.h"

namespace ftptreetest {

inline int sh(const std::string &cmd) { return system(cmd.c_str()); }

inline std::string shOut(const std::string &cmd)
{
    std::string out;
    testcommon::runTool(cmd, nullptr, out);
    return out;
}

inline void setMtime(const std::string &path, long long t)
{
    struct timespec ts[2];
    ts[0].tv_sec = (time_t)t;
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

inline long long mtimeOf(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_mtime : -1;
}

inline void mkfile(const std::string &path, const std::string &text, long long mtime = 0)
{
    std::string dir = path.substr(0, path.rfind('/'));
    sh("mkdir -p '" + dir + "'");
    ftptest::writeFile(path, text);
    if (mtime)
        setMtime(path, mtime);
}

// Relative paths of the files (f) or directories (d) below dir, sorted, one per line.
inline std::string findTree(const std::string &dir, char type = 'f')
{
    return shOut("cd '" + dir + "' && find . -mindepth 1 -type " + std::string(1, type) + " | sed 's|^\\./||' | LC_ALL=C sort");
}

// A fresh directory below the vsftpd root owned by the FTP user; its absolute path.
inline std::string freshRemoteDir(const std::string &name)
{
    ftptest::Vsftpd &v = ftptest::Vsftpd::get(0);
    std::string d = v.root + "/" + name;
    sh("rm -rf '" + d + "' && mkdir -p '" + d + "'");
    return d;
}

// Gives the FTP user the tree (files written by the test run as root).
inline void giveToFtpUser(const std::string &dir) { sh(std::string("chown -R ") + ftptest::kFtpUser + " '" + dir + "'"); }

// The object logged in to the plain vsftpd and in remoteDir; false when it cannot.
inline bool loginTo(ftpobjtest::Obj &o, const std::string &remoteDir, std::string &why)
{
    if (!ftpobjtest::vsTarget(o, 0, why))
        return false;
    if (!o.f.Connect(nullptr)) {
        why = "connect failed: " + o.log();
        return false;
    }
    ftpobjtest::XS d(remoteDir);
    if (!o.f.ChangeRemoteDir(d, nullptr)) {
        why = "CWD failed: " + o.log();
        return false;
    }
    return true;
}

// The base names lftp's mirror (dry run) would transfer between local and remote.
inline std::string &lastLftpOutput()
{
    static std::string s;
    return s;
}

inline std::set<std::string> lftpDecisions(const std::string &opts, const std::string &local,
                                           const std::string &remote, bool reverse, int port = 0,
                                           const std::string &user = ftptest::kFtpUser,
                                           const std::string &password = ftptest::kFtpPassword)
{
    if (!port)
        port = ftptest::Vsftpd::get(0).port;
    std::string cmd = std::string("lftp -u ") + user + "," + password + " -p " + std::to_string(port) + " -e \"set ftp:ssl-allow no; set net:max-retries 1; mirror " +
                      (reverse ? "-R " : "") + "--dry-run " + opts + " '" + (reverse ? local : remote) + "' '" +
                      (reverse ? remote : local) + "'; quit\" 127.0.0.1 2>&1";
    std::string out = shOut(cmd);
    lastLftpOutput() = cmd + "\n" + out;
    std::set<std::string> names;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        if (line.rfind("get ", 0) != 0 && line.rfind("put ", 0) != 0)
            continue;
        // The last word is the source URL or path; its base name is the file.
        size_t sp = line.find_last_of(' ');
        std::string src = line.substr(sp + 1);
        size_t slash = src.find_last_of('/');
        names.insert(slash == std::string::npos ? src : src.substr(slash + 1));
    }
    return names;
}

inline std::string join(const std::set<std::string> &s)
{
    std::string o;
    for (const std::string &x : s)
        o += (o.empty() ? "" : ",") + x;
    return o;
}

} // namespace ftptreetest
