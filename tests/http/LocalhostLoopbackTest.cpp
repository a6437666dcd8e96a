// "localhost" stays on the loopback without asking DNS, but both loopbacks are tried, in the
// order PreferIpv6 gives, as curl does: on a system whose /etc/hosts maps localhost to ::1
// only, with the server listening on ::1 only, a request to http://localhost:PORT/ works
// (it was refused: localhost was always 127.0.0.1). The system is played by a child process
// in a private mount namespace with such an /etc/hosts bound over the real one (root only).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "api/VmString.h"
#include "common/LoopbackPort.h"
#include "common/TestSkip.h"
#include "http/VmHttp.h"

namespace {

// A listener on one loopback only (IPv6 without the mapped IPv4 addresses); -1 on failure.
int listenOn(int family, int port)
{
    int s = socket(family, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET6)
        setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (vmtest::bindLoopback(s, family, port) != port || listen(s, 4) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Serves one request with a fixed body that names the family, then closes.
void serveOne(int listener, const char *body)
{
    int c = accept(listener, nullptr, nullptr);
    if (c < 0)
        return;
    std::string req;
    char buf[1024];
    while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        req.append(buf, (size_t)n);
    }
    std::string resp = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(strlen(body)) +
                       "\r\nConnection: close\r\n\r\n" + body;
    send(c, resp.data(), resp.size(), MSG_NOSIGNAL);
    close(c);
}

// In the child: one request per case; the exit code says which case failed (10 + index), 2
// when the namespace could not be made, 3 when the test's port was taken on the other family.
int childRun(int port)
{
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 2;
    char hosts[] = "/tmp/velmora-localhost-v6-hostsXXXXXX";
    int fd = mkstemp(hosts);
    if (fd < 0)
        return 2;
    const char line[] = "::1 localhost\n";
    const bool written = write(fd, line, sizeof line - 1) == (ssize_t)(sizeof line - 1);
    close(fd);
    chmod(hosts, 0644);
    // The bind mount holds the file open for the namespace: its name can go at once.
    const bool mounted = written && mount(hosts, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    unlink(hosts);
    if (!mounted)
        return 2;
    const struct {
        int family;
        bool preferIpv6;
        const char *body;
    } cases[] = {
        {AF_INET6, false, "on ::1"},   // 127.0.0.1 refused, then ::1
        {AF_INET6, true, "on ::1"},    // ::1 first
        {AF_INET, true, "on 127.0.0.1"},  // ::1 refused, then 127.0.0.1
        {AF_INET, false, "on 127.0.0.1"},
    };
    int idx = 0;
    for (const auto &c : cases) {
        int l = listenOn(c.family, port);
        if (l < 0)
            return 3;
        // Nothing may answer on the other loopback at this port, or the case proves nothing.
        int other = listenOn(c.family == AF_INET6 ? AF_INET : AF_INET6, port);
        if (other < 0) {
            close(l);
            return 3;
        }
        close(other);
        std::thread server(serveOne, l, c.body);
        VmHttp http;
        http.put_PreferIpv6(c.preferIpv6);
        http.put_ConnectTimeout(5);
        http.put_ReadTimeout(5);
        VmString out;
        const std::string url = "http://localhost:" + std::to_string(port) + "/";
        bool ok = http.QuickGetStr(url.c_str(), out);
        if (!ok)
            shutdown(l, SHUT_RDWR);  // the server's accept ends
        server.join();
        close(l);
        if (!ok || std::string(out.getString()) != c.body) {
            fprintf(stderr, "case %d: %s\n%s\n", idx, out.getString(), http.lastErrorText());
            return 10 + idx;
        }
        ++idx;
    }
    return 0;
}

} // namespace

TEST(HttpLocalhost, BothLoopbacksInPreferIpv6Order)
{
    if (geteuid() != 0)
        VM_SKIP(machine) << "a private mount namespace needs root";
    const int port = vmtest::freeLoopbackPort(AF_INET6);
    ASSERT_GT(port, 0);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
        _exit(childRun(port));
    int st = 0;
    ASSERT_EQ(pid, waitpid(pid, &st, 0));
    ASSERT_TRUE(WIFEXITED(st));
    const int code = WEXITSTATUS(st);
    if (code == 2)
        VM_SKIP(machine) << "no private mount namespace here (unshare or the bind mount refused)";
    ASSERT_NE(3, code) << "the port was taken on the other loopback";
    EXPECT_EQ(0, code) << "case " << code - 10 << " failed (its LastErrorText is on standard error)";
}

// Nothing listening on either loopback: both are tried, and the reason stays "connection
// rejected" (7) whichever comes first.
TEST(HttpLocalhost, NothingListeningOnEitherLoopbackIsRejected)
{
    const int port = vmtest::freeLoopbackPort(AF_INET6);
    ASSERT_GT(port, 0);
    for (bool preferIpv6 : {false, true}) {
        SCOPED_TRACE(preferIpv6 ? "PreferIpv6" : "IPv4 first");
        VmHttp http;
        http.put_PreferIpv6(preferIpv6);
        http.put_ConnectTimeout(5);
        VmString out;
        const std::string url = "http://localhost:" + std::to_string(port) + "/";
        EXPECT_FALSE(http.QuickGetStr(url.c_str(), out));
        EXPECT_EQ(7, http.get_ConnectFailReason()) << http.lastErrorText();
        EXPECT_NE(std::string::npos, std::string(http.lastErrorText()).find("Trying the other loopback address"))
            << http.lastErrorText();
    }
}
