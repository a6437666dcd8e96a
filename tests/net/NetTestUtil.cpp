// The private-namespace runner of the socket tests.
#include "NetTestUtil.h"

#include <net/if.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

namespace nettest {

namespace {
// Runs a callback in a forked child that has its own mount and network namespaces, and offers what
// such a callback can use there: a replaced resolv.conf and sockets on 127.0.0.1. The child brings
// lo up before the callback runs, because a new network namespace starts with it down. The parent
// only waits and turns the exit status into the return value.
bool loopbackUp()
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return ok;
}
} // namespace

int runInPrivateNet(int (*fn)(void *), void *arg)
{
    if (geteuid() != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
            _exit(250);
        // Where / is a shared mount, the bind mount made by writeResolvConf would otherwise spread
        // to the parent's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(251);
        if (!loopbackUp())
            _exit(252);
        _exit(fn(arg) & 0xFF);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st))
        return 253;
    int code = WEXITSTATUS(st);
    // 250 to 252 are the setup failures of the child, so a callback that returns 251 is also
    // reported as -1. A child ended by a signal gives 253.
    return code >= 250 && code <= 252 ? -1 : code;
}

int writeResolvConf()
{
    const char *path = "/tmp/velmora-nettest-resolv.conf";
    FILE *f = fopen(path, "w");
    if (!f)
        return 201;
    fputs("nameserver 127.0.0.1\noptions timeout:5 attempts:1\n", f);
    fclose(f);
    if (mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return 202;
    res_init();  // the forked child must not keep the parent's resolver configuration
    return 0;
}

int loopbackListener(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((unsigned short)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, (struct sockaddr *)&sa, sizeof sa) != 0 || listen(s, 5) != 0) {
        close(s);
        return -1;
    }
    return s;
}

int silentResolver()
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(53);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s >= 0 && bind(s, (struct sockaddr *)&sa, sizeof sa) != 0) {
        close(s);
        s = -1;
    }
    return s;
}

} // namespace nettest
