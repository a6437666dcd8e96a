// A transfer whose data connection cannot be made on this side (no descriptor left in the
// process) fails, and the FTP session stays as it was: no reply is due from the server (the
// PASV or PORT reply was read, no RETR was sent), so nothing waits for one, the control
// connection stays up, and with descriptors back the same session transfers again. The
// descriptor limit is the whole process's: the test runs alone in a child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "FtpTestUtil.h"
#include "api/VmBinData.h"
#include "common/AloneInChild.h"
#include "common/ResourceLimit.h"
#include "common/TestSkip.h"
#include "ftp/VmFtp2.h"

using namespace ftptest;

namespace {

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The lowest free descriptor: a descriptor limit at it leaves none to make (every lower one
// is open); -1 when none could be made.
int lowestFreeDescriptor()
{
    int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0)
        close(probe);
    return probe;
}

} // namespace

TEST(FtpNoDescriptor, TransferFailsAndTheSameSessionTransfersAgain)
{
    if (!haveVsftpd())
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "needs root and the vsftpd package";
    VM_RUN_ALONE_IN_CHILD("VM_FTP_NOFD_CHILD");
    Vsftpd &v = Vsftpd::get(0);
    if (!v.ready)
        VM_SKIP_FOR(v.whyNot());
    const std::string content = "the data connection is made again\n";
    v.put("nofd.txt", content);
    const struct {
        const char *name;
        bool passive;
        bool epsv;
        const char *reason;  // what the log says of the failed data connection
    } modes[] = {
        {"PASV", true, false, "No socket descriptor left"},
        {"EPSV", true, true, "No socket descriptor left"},
        {"PORT", false, false, "WSAEMFILE"},
    };
    for (const auto &m : modes) {
        SCOPED_TRACE(m.name);
        VmFtp2 h;
        h.put_Hostname("127.0.0.1");
        h.put_Port(v.port);
        h.put_Username(kFtpUser);
        h.put_Password(kFtpPassword);
        h.put_Passive(m.passive);
        h.put_UseEpsv(m.epsv);
        h.put_IdleTimeoutMs(20000);
        const size_t sessionsBefore = count(v.logText(), "CONNECT: Client");
        ASSERT_TRUE(h.Connect()) << h.lastErrorText();
        VmBinData got;
        ASSERT_TRUE(h.GetFileBd("nofd.txt", got)) << h.lastErrorText();
        {
            const int lowest = lowestFreeDescriptor();
            ASSERT_GT(lowest, 2);
            vmtest::LoweredLimit limit(RLIMIT_NOFILE, (rlim_t)lowest);
            ASSERT_TRUE(limit.active());
            VmBinData none;
            const bool got = h.GetFileBd("nofd.txt", none);
            // Descriptors back before anything else runs: the sanitizers' checks may need one.
            limit.restore();
            EXPECT_FALSE(got);
            const std::string err = h.lastErrorText() ? h.lastErrorText() : "";
            EXPECT_NE(std::string::npos, err.find(m.reason)) << err;
            EXPECT_EQ(std::string::npos, err.find("Failed to read FTP control channel reply.")) << err;
        }
        EXPECT_TRUE(h.get_IsConnected()) << h.lastErrorText();
        VmBinData again;
        ASSERT_TRUE(h.GetFileBd("nofd.txt", again)) << h.lastErrorText();
        EXPECT_EQ(content, std::string(again.getString("utf-8")));
        EXPECT_TRUE(h.get_IsConnected());
        h.Disconnect();
        const std::string log = v.logText();
        // One session for the whole case, and no RETR for the attempt that had no data connection.
        EXPECT_EQ(sessionsBefore + 1, count(log, "CONNECT: Client")) << log;
    }
    EXPECT_EQ(6u, count(v.logText(), "\"RETR nofd.txt\"")) << v.logText();
}
