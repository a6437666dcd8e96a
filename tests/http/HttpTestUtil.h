// Helpers of the HTTP tests: scratch directories and a log that keeps its lines.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "common/TestTools.h"
#include "foundation/LogBase.h"

namespace httptest {

// A new directory under /tmp, or "" when none can be made.
inline std::string tempDir(const char *tag = "vm_http")
{
    std::string t = std::string("/tmp/") + tag + "_XXXXXX";
    std::string buf = t;
    return mkdtemp(&buf[0]) ? buf : std::string();
}

inline void rmTree(const std::string &d)
{
    if (d.empty() || d.compare(0, 5, "/tmp/") != 0)
        return;
    std::string out;
    testcommon::runTool("rm -rf '" + d + "'", nullptr, out);
}

// Keeps every error, info and data line.
class RecordLog : public velmora::LogBase {
public:
    std::string lines;
    bool LogError(const char *t) override
    {
        lines += std::string("E:") + (t ? t : "") + "\n";
        return true;
    }
    bool LogInfo(const char *t) override
    {
        lines += std::string("I:") + (t ? t : "") + "\n";
        return true;
    }
    bool LogData(const char *n, const char *v) override
    {
        lines += std::string("D:") + (n ? n : "") + "=" + (v ? v : "") + "\n";
        return true;
    }
    bool has(const std::string &s) const { return lines.find(s) != std::string::npos; }
};

// Sends the request bytes to 127.0.0.1:port, half-closes, and returns the response body (the
// bytes after the first empty line; "" when nothing came back).
inline std::string rawExchange(int port, const std::string &request)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return "";
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, (sockaddr *)&sa, sizeof sa) != 0) {
        close(s);
        return "";
    }
    size_t off = 0;
    while (off < request.size()) {
        ssize_t n = write(s, request.data() + off, request.size() - off);
        if (n <= 0)
            break;
        off += (size_t)n;
    }
    shutdown(s, SHUT_WR);
    std::string resp;
    char buf[4096];
    ssize_t n;
    while ((n = read(s, buf, sizeof buf)) > 0)
        resp.append(buf, (size_t)n);
    close(s);
    size_t e = resp.find("\r\n\r\n");
    return e == std::string::npos ? "" : resp.substr(e + 4);
}

} // namespace httptest
