// ftps_example against vsftpd of the FTP tests, in its AUTH TLS form: logins and data
// connections must be protected, and the data connections must resume the control
// connection's TLS session.
#include <gtest/gtest.h>

#include <string>

#include "ExampleRun.h"
#include "ftp/FtpTestUtil.h"
#include "common/TestSkip.h"

namespace {

TEST(FtpsExample, UploadListingDownload)
{
    NEED_EXAMPLES();
    ftptest::Vsftpd &v = ftptest::Vsftpd::get(1);
    if (!v.ready)
        VM_SKIP_FOR("vsftpd cannot run here (needs root and the vsftpd package)");
    extest::Scratch s;
    extest::Run r = extest::runExample("ftps", {"localhost", std::to_string(v.port), ftptest::kFtpUser,
                                                ftptest::kFtpPassword, nettest::testPkiDir() + "/ca.crt", s.dir});
    EXPECT_EXAMPLE_OK(r, "ftps");
    EXPECT_NE(r.out.find("ledger.txt"), std::string::npos) << r.out;
    // The file went through and was deleted again.
    const std::string log = v.logText();
    EXPECT_NE(log.find("STOR ledger.txt"), std::string::npos);
    EXPECT_NE(log.find("RETR ledger.txt"), std::string::npos);
    EXPECT_EQ(access((v.root + "/ledger.txt").c_str(), F_OK), -1);
}

} // namespace
