// The VmDateTime getters of the SFTP handle (GetFileCreateDt, GetFileLastAccessDt,
// GetFileLastModifiedDt) against OpenSSH's internal-sftp: a time that can be read comes back
// as an object with LastMethodSuccess true; a missing file, and the create time that
// version 3 does not carry, give null, LastMethodSuccess false and the reason in
// LastErrorText, for the Async twins too.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SftpPathPeers.h"
#include "api/VmDateTime.h"
#include "api/VmTask.h"
#include "sftp/VmSFtp.h"

using namespace sftptest;

namespace {

typedef VmDateTime *(VmSFtp::*DtGetter)(const char *, bool, bool);
typedef VmTask *(VmSFtp::*DtAsync)(const char *, bool, bool);

struct Getter {
    const char *name;
    DtGetter get;
    DtAsync async;
    bool onV3;  // the time exists at protocol version 3
};

const Getter kGetters[] = {
    {"GetFileCreateDt", &VmSFtp::GetFileCreateDt, &VmSFtp::GetFileCreateDtAsync, false},
    {"GetFileLastAccessDt", &VmSFtp::GetFileLastAccessDt, &VmSFtp::GetFileLastAccessDtAsync, true},
    {"GetFileLastModifiedDt", &VmSFtp::GetFileLastModifiedDt, &VmSFtp::GetFileLastModifiedDtAsync, true},
};

std::string errOf(VmSFtp &h) { return h.lastErrorText() ? h.lastErrorText() : ""; }

TEST(VmSFtpTimeDt, NullWithTheReasonWhenTheTimeCannotBeRead)
{
    NEED_SSHD(sftpSshd());
    VmSFtp h;
    h.put_IdleTimeoutMs(30000);
    ASSERT_TRUE(h.Connect("127.0.0.1", sftpSshd().port) && h.AuthenticatePw("pxtest", sshtest::kPw) &&
                h.InitializeSftp())
        << errOf(h);
    ASSERT_EQ(3, h.get_ProtocolVersion());
    ServedDir d;
    ASSERT_EQ(0, d.as("echo hi > t.txt && touch -a -d @1600000000 t.txt && touch -m -d @1610000000 t.txt"));
    const std::string there = d.path("t.txt"), missing = d.path("no-such-file.txt");
    for (const Getter &g : kGetters) {
        SCOPED_TRACE(g.name);
        // The file exists.
        std::unique_ptr<VmDateTime> dt((h.*g.get)(there.c_str(), true, false));
        if (g.onV3) {
            ASSERT_NE(nullptr, dt) << errOf(h);
            EXPECT_TRUE(h.get_LastMethodSuccess());
            const long long want = g.get == &VmSFtp::GetFileLastModifiedDt ? 1610000000LL : 1600000000LL;
            EXPECT_EQ(want, dt->GetAsUnixTime64(false));
        } else {
            EXPECT_TRUE(dt == nullptr);
            EXPECT_FALSE(h.get_LastMethodSuccess());
            EXPECT_NE(std::string::npos, errOf(h).find("SFTP protocol version 3 carries no create time."))
                << errOf(h);
        }

        // The file is missing: null, false, and the server's answer in the log.
        dt.reset((h.*g.get)(there.c_str(), true, false));  // a success (or failure) before
        dt.reset((h.*g.get)(missing.c_str(), true, false));
        EXPECT_TRUE(dt == nullptr);
        EXPECT_FALSE(h.get_LastMethodSuccess());
        const std::string why = errOf(h);
        EXPECT_NE(std::string::npos, why.find(g.name)) << why;
        EXPECT_NE(std::string::npos, why.find("No such file")) << why;

        // The Async twin: the task runs and holds no object.
        std::unique_ptr<VmTask> t((h.*g.async)(missing.c_str(), true, false));
        ASSERT_NE(nullptr, t);
        ASSERT_TRUE(t->Run());
        ASSERT_TRUE(t->Wait(60000));
        EXPECT_FALSE(t->GetResultBool());
        VmDateTime back;
        EXPECT_FALSE(back.LoadTaskResult(*t));
    }
}

} // namespace
