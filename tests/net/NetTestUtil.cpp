// The private-namespace runner of the socket tests.
#include "NetTestUtil.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

namespace nettest {

namespace {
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
    return code >= 250 && code <= 252 ? -1 : code;
}

} // namespace nettest
