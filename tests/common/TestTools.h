// Running an outside tool (xmllint, iconv, openssl, python3, ...) from a test: through the
// shell, with its input in a temporary file on standard input, standard error dropped, and a
// time limit after which the tool is killed, so that a tool that hangs fails the test instead
// of stopping the suite.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/TestFiles.h"

namespace testcommon {

// The default limit of one tool run, in seconds.
const int kToolSeconds = 120;

// cmd as one shell word: in single quotes, each ' written as '\''.
inline std::string shellQuote(const std::string &cmd)
{
    std::string q = "'";
    for (char c : cmd) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs cmd through /bin/sh with standard output into out (and input, when given, on standard
// input). Answers the wait status as system() does (0 when the tool exited 0; a tool stopped
// at the limit exits 124), or -1 when it could not be started.
inline int runTool(const std::string &cmd, const std::string *input, std::string &out, int seconds = kToolSeconds)
{
    out.clear();
    char path[] = "/tmp/vmtesttoolXXXXXX";
    std::string redirect;
    if (input) {
        int fd = mkstemp(path);
        if (fd < 0)
            return -1;
        close(fd);
        if (!writeFile(path, *input)) {
            unlink(path);
            return -1;
        }
        redirect = std::string(" < ") + path;
    }
    std::string full = "timeout -k 5 " + std::to_string(seconds) + " /bin/sh -c " + shellQuote(cmd) + redirect +
                       " 2>/dev/null";
    FILE *p = popen(full.c_str(), "r");
    int status = -1;
    if (p) {
        char buf[65536];
        size_t k;
        while ((k = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, k);
        status = pclose(p);
    }
    if (input)
        unlink(path);
    return status;
}

// cmd run under the lock that every test program takes to change the system's user database
// (useradd, userdel, usermod, chpasswd, chage). Test programs run side by side: two of these
// tools at once can pick the same user id, or fail on the database's own lock.
inline std::string underUserDbLock(const std::string &cmd)
{
    return "flock -w 120 /tmp/velmora-test-userdb.lock /bin/sh -c " + shellQuote(cmd);
}

// The same over a text given as standard input.
inline int runTool(const std::string &cmd, const std::string &input, std::string &out, int seconds = kToolSeconds)
{
    return runTool(cmd, &input, out, seconds);
}

} // namespace testcommon
