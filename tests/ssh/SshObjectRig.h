// Helpers of the SSH object's tests: a VmSsh connected (and logged in) to one of the test
// servers, the handle's texts as std::string, and a progress object that aborts once a call
// has run for a while (or at once) from its AbortCheck.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "SshLoginRig.h"
#include "SshPeers.h"
#include "api/VmBaseProgress.h"
#include "api/VmString.h"
#include "ssh/VmSsh.h"
#include "system/Psdk.h"
#include "common/TestSkip.h"

namespace sshtest {

inline std::string errText(VmSsh &s) { return s.lastErrorText() ? s.lastErrorText() : ""; }
inline std::string str(const char *p) { return p ? p : ""; }

// A handle with UTF-8 text and a short idle timeout, connected to 127.0.0.1:port.
struct ObjConn {
    VmSsh s;
    bool ok = false;
    explicit ObjConn(int port, bool login = true, bool keepLog = false)
    {
        s.put_Utf8(true);
        s.put_IdleTimeoutMs(15000);
        s.put_KeepSessionLog(keepLog);
        ok = s.Connect("127.0.0.1", port);
        if (ok && login)
            ok = s.AuthenticatePw("pxtest", kPw);
    }
};

#define NEED_OBJ(c)                                                                                                    \
    if (!sshtest::defaultSshd().ready)                                                                                 \
        VM_SKIP_FOR(sshtest::defaultSshd().why);                                                                    \
    sshtest::ObjConn c(sshtest::defaultSshd().port);                                                                   \
    ASSERT_TRUE(c.ok) << sshtest::errText(c.s);

// Answers AbortCheck with true once afterMs have passed since the first check (0: at once).
struct AbortingProgress : public VmBaseProgress {
    explicit AbortingProgress(unsigned int afterMs) : m_afterMs(afterMs) {}
    bool AbortCheck() override
    {
        ++m_checks;
        const unsigned int now = velmora::Psdk::getTickCount();
        if (m_first == 0)
            m_first = now ? now : 1;
        return now - m_first >= m_afterMs;
    }
    unsigned int m_afterMs;
    unsigned int m_first = 0;
    std::atomic<int> m_checks{0};
};

} // namespace sshtest
