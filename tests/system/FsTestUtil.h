// Scratch directories and raw POSIX helpers for the file-layer tests: expected contents are
// written and checked with the kernel's calls directly, never through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/TestTools.h"

namespace fstest {

// Runs a shell command and returns its standard output; ok false when it cannot run or
// exits non-zero.
inline std::string runCapture(const std::string &cmd, bool &ok)
{
    std::string out;
    ok = testcommon::runTool(cmd, nullptr, out) == 0;
    return out;
}

inline std::string makeTempDir()
{
    const char *t = getenv("TMPDIR");
    std::string tmpl = std::string((t && *t) ? t : "/tmp") + "/vmfs-XXXXXX";
    char *p = mkdtemp(&tmpl[0]);
    return p ? std::string(p) : std::string();
}

inline void removeTree(const std::string &p)
{
    if (p.size() < 8)
        return;
    std::string cmd = "chmod -R u+rwx '" + p + "' 2>/dev/null; rm -rf '" + p + "'";
    int r = system(cmd.c_str());
    (void)r;
}

inline bool writeRaw(const std::string &path, const std::string &data)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    size_t off = 0;
    while (off < data.size()) {
        ssize_t w = write(fd, data.data() + off, data.size() - off);
        if (w <= 0) {
            close(fd);
            return false;
        }
        off += (size_t)w;
    }
    close(fd);
    return true;
}

inline std::string readRaw(const std::string &path, bool *ok = nullptr)
{
    std::string out;
    int fd = open(path.c_str(), O_RDONLY);
    if (ok)
        *ok = fd >= 0;
    if (fd < 0)
        return out;
    char buf[65536];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof(buf));
        if (r <= 0)
            break;
        out.append(buf, (size_t)r);
    }
    close(fd);
    return out;
}

inline bool exists(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

inline unsigned modeOf(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0xFFFFFFFFu;
}

// Runs fn in a child process as the unprivileged user "nobody" (uid 65534) and returns its
// exit status, or -1 when that cannot be done or when that user cannot reach the directory
// reach (then the caller skips).
inline int runAsNobody(const std::function<int()> &fn, const std::string &reach = std::string())
{
    if (geteuid() != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(200);
        struct stat st;
        if (!reach.empty() && stat(reach.c_str(), &st) != 0)
            _exit(200);
        _exit(fn());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status))
        return -1;
    int code = WEXITSTATUS(status);
    return code == 200 ? -1 : code;
}

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = makeTempDir();
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override { removeTree(m_dir); }
    std::string path(const std::string &name) const { return m_dir + "/" + name; }
    std::string m_dir;
};

} // namespace fstest
