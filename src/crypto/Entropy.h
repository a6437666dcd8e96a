// _vmEntropy: the operating system's entropy source, the only place where the library's
// random generators get their seed material.
//
// Bytes come from getrandom(2) (flags 0: it blocks only while the kernel's generator is not
// yet initialised at boot, and never hands out weak bytes). A read interrupted by a signal
// (EINTR) is retried and a short read is continued until every byte is there. When the
// system call itself is missing or refused (ENOSYS from an old kernel, EPERM from a seccomp
// filter), /dev/urandom is read instead, with the same retry rules. When neither delivers, the
// request fails: there is no fallback to clocks, thread ids or anything else predictable.
//
// Stateless and thread-safe.
#pragma once

namespace velmora {

class LogBase;

class _vmEntropy {
public:
    virtual ~_vmEntropy() {}

    // n bytes of operating-system randomness into out. False for n < 0, a null out, or when
    // no source could deliver all n bytes (the reason logged in the context "getEntropy";
    // out is then zeroed). n == 0 succeeds. The flag is accepted for callers that pass it and
    // changes nothing.
    static bool getEntropy(int n, bool flag, unsigned char *out, LogBase &log);
    // The same without a log.
    static bool getEntropy(unsigned int n, unsigned char *out);

    // Test hooks. While failure is on, every request fails as if no source could deliver.
    // While the getrandom system call is disabled, requests go to /dev/urandom.
    static void setFailForTesting(bool fail);
    static void setDisableGetrandomForTesting(bool disable);
    // Number of requests that were served by /dev/urandom (tests check the fallback ran).
    static unsigned int urandomFallbackCount();
};

} // namespace velmora
