// Throughput of the FTP object against vsftpd over loopback, ours and curl alternating:
// 1 GiB through GetFile, PutFile and GetRemoteFileBinaryData with AutoGetSizeForProgress on
// and a rate callback attached, plain and PROT P. Disabled by default (timings, not
// verdicts): run with --gtest_also_run_disabled_tests --gtest_filter='FtpObjectBench.*'.
#include <gtest/gtest.h>

#include "FtpObjectLiveHelpers.h"
#include "api/VmFtp2Progress.h"
#include "common/TestTools.h"
#include "foundation/PevCallbackRouter.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;
using namespace ftpobjtest;

namespace {

// Counts how often the rate callbacks fire and ignores the rates they carry. One object serves all
// five rounds of a run, so the totals printed at the end are sums over those rounds.
struct Rates : VmFtp2Progress {
    void UploadRate(long long, unsigned int) override { ++ups; }
    void DownloadRate(long long, unsigned int) override { ++downs; }
    int ups = 0, downs = 0;
};

// Runs five rounds against the vsftpd instance that kind selects; kind 1 is the TLS one. An ASSERT
// or a skip returns from this helper only, which ends the test as long as the TEST body does
// nothing after the call.
void objectRounds(int kind)
{
    Vsftpd &v = Vsftpd::get(kind);
    if (!v.ready)
        VM_SKIP_AS(::vmtest::peerKind("/usr/sbin/vsftpd", true)) << "vsftpd cannot run here";
    std::string big = v.root + "/objbig.bin";
    // 1073741824 bytes is 1 GiB, the size the in-memory download is checked against below. The
    // chown hands the file to the FTP user, and through the && chain its failure fails the ASSERT
    // as well.
    std::string cmd = "head -c 1073741824 /dev/urandom > " + big + " && chown " + kFtpUser + " " + big;
    ASSERT_EQ(0, system(cmd.c_str()));
    std::string tmp = makeTempDir("vmftpobjbench");
    std::string pki = nettest::testPkiDir();
    std::string curlTls = kind == 1 ? " --ssl-reqd --cacert " + pki + "/ca.crt --tlsv1.2 --tls-max 1.2" : "";
    std::string url = "ftp://" + std::string(kFtpUser) + ":" + kFtpPassword + "@localhost:" + std::to_string(v.port);
    std::vector<double> getF, putF, getMem, curlR, curlS;
    Rates rates;
    PevCallbackRouter router(rates.getProgressImpl(), 2);
    // Each round opens a new session. Connect stays outside the timed calls, while a curl figure
    // also covers process start and login.
    for (int round = 0; round < 5; ++round) {
        Obj o;
        std::string why;
        ASSERT_TRUE(vsTarget(o, kind, why)) << why;
        o.f.put_AutoGetSizeForProgress(true);
        ASSERT_TRUE(o.f.Connect(&router)) << o.log();
        XS remote("objbig.bin"), local(tmp + "/ours.bin"), up("objup.bin");
        bool ok1 = false, ok2 = false, ok3 = false, ok4 = false, ok5 = false;
        auto curl = [&]() {
            std::string out;
            return testcommon::runTool("curl -s" + curlTls + " -o " + tmp + "/curl.bin " + url + "/objbig.bin",
                                       nullptr, out, 120) == 0;
        };
        auto curlUp = [&]() {
            std::string out;
            return testcommon::runTool("curl -s" + curlTls + " -T " + tmp + "/curl.bin " + url + "/objcurl.bin",
                                       nullptr, out, 120) == 0;
        };
        // The order matters: the curl download writes curl.bin, which the curl upload then sends,
        // and GetFile writes ours.bin, which PutFile sends.
        curlR.push_back(seconds(curl, ok4));
        getF.push_back(seconds([&] { return o.f.GetFile(remote, local, &router); }, ok1));
        curlS.push_back(seconds(curlUp, ok5));
        putF.push_back(seconds([&] { return o.f.PutFile(local, up, &router); }, ok2));
        // The buffer lives inside the lambda, so its growth belongs to the timed call. A short
        // download makes the lambda return false even if the transfer reported success.
        getMem.push_back(seconds(
            [&] {
                DataBuffer mem;
                return o.f.GetRemoteFileBinaryData(remote, mem, &router) && mem.getSize() == 1073741824u;
            },
            ok3));
        ASSERT_TRUE(ok1 && ok2 && ok3 && ok4 && ok5) << o.log();
        o.f.Disconnect(nullptr);
    }
    // Copied before the first report, so the third comparison uses the download times as measured,
    // whatever that call does with curlR.
    std::vector<double> curlR2 = curlR;
    report(kind == 1 ? "GetFile 1 GiB PROT P" : "GetFile 1 GiB plain", getF, curlR);
    report(kind == 1 ? "PutFile 1 GiB PROT P" : "PutFile 1 GiB plain", putF, curlS);
    report(kind == 1 ? "GetRemoteFileBinaryData 1 GiB PROT P" : "GetRemoteFileBinaryData 1 GiB plain", getMem, curlR2);
    printf("rate events: %d download, %d upload\n", rates.downs, rates.ups);
    std::string rm = "rm -rf " + tmp + " " + big + " " + v.root + "/objup.bin " + v.root + "/objcurl.bin";
    ASSERT_EQ(0, system(rm.c_str()));
}

} // namespace

TEST(FtpObjectBench, DISABLED_PlainObjectTransfers) { objectRounds(0); }

TEST(FtpObjectBench, DISABLED_ProtPObjectTransfers) { objectRounds(1); }
