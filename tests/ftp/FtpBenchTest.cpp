// Throughput against vsftpd over loopback, ours and curl alternating (7 rounds): 1 GiB RETR and
// STOR, plain and PROT P; and the parse of a 100,000-line Unix listing with all its name
// lookups. Disabled by default (timings, not verdicts): run with
// --gtest_also_run_disabled_tests --gtest_filter='FtpBench.*'.
#include <gtest/gtest.h>

#include <chrono>

#include "FtpTestUtil.h"
#include "common/TestTools.h"

using namespace velmora;
using namespace ftptest;

namespace {

// Logged in to the instance, trusting the test root, TLS 1.2 (vsftpd's session reuse).
bool benchLogin(Client &c, int kind, nettest::TestRootTrust &root)
{
    c.ftp.m_trustSource = &root.trust;
    XString p;
    p.setFromUtf8("TLS 1.2");
    c.tls.put_SslProtocol(p);
    std::string why;
    return vsftpdLogin(c, kind, why);
}

void transferRounds(int kind)
{
    Vsftpd &v = Vsftpd::get(kind);
    if (!v.ready)
        GTEST_SKIP() << "vsftpd cannot run here";
    std::string big = v.root + "/big.bin";
    std::string cmd = "head -c 1073741824 /dev/urandom > " + big + " && chown " + kFtpUser + " " + big;
    ASSERT_EQ(0, system(cmd.c_str()));
    std::string shm = makeTempDir("vmftpbench");
    std::string pki = nettest::testPkiDir();
    std::string curlTls = kind == 1 ? " --ssl-reqd --cacert " + pki + "/ca.crt --tlsv1.2 --tls-max 1.2" : "";
    std::string url = "ftp://" + std::string(kFtpUser) + ":" + kFtpPassword + "@localhost:" + std::to_string(v.port);
    std::vector<double> oursR, curlR, oursS, curlS;
    for (int round = 0; round < 7; ++round) {
        auto ours = [&]() {
            Client c;
            nettest::TestRootTrust root;
            return benchLogin(c, kind, root) &&
                   c.ftp.downloadToFile("big.bin", (shm + "/ours.bin").c_str(), c.tls, c.sp, c.log);
        };
        auto oursUp = [&]() {
            Client c;
            nettest::TestRootTrust root;
            return benchLogin(c, kind, root) &&
                   c.ftp.uploadFromLocalFile("up-ours.bin", (shm + "/ours.bin").c_str(), c.tls, c.sp, c.log);
        };
        auto curl = [&]() {
            std::string out;
            return testcommon::runTool("curl -s" + curlTls + " -o " + shm + "/curl.bin " + url + "/big.bin", nullptr,
                                       out, 120) == 0;
        };
        auto curlUp = [&]() {
            std::string out;
            return testcommon::runTool("curl -s" + curlTls + " -T " + shm + "/curl.bin " + url + "/up-curl.bin",
                                       nullptr, out, 120) == 0;
        };
        bool ok1 = false, ok2 = false;
        if (round % 2 == 0) {
            oursR.push_back(seconds(ours, ok1));
            curlR.push_back(seconds(curl, ok2));
            oursS.push_back(seconds(oursUp, ok1));
            curlS.push_back(seconds(curlUp, ok2));
        } else {
            curlR.push_back(seconds(curl, ok2));
            oursR.push_back(seconds(ours, ok1));
            curlS.push_back(seconds(curlUp, ok2));
            oursS.push_back(seconds(oursUp, ok1));
        }
        ASSERT_TRUE(ok1 && ok2);
    }
    report(kind == 1 ? "RETR 1 GiB PROT P" : "RETR 1 GiB plain", oursR, curlR);
    report(kind == 1 ? "STOR 1 GiB PROT P" : "STOR 1 GiB plain", oursS, curlS);
    std::string rm = "rm -rf " + shm + " " + big + " " + v.root + "/up-*.bin";
    ASSERT_EQ(0, system(rm.c_str()));
}

TEST(FtpBench, DISABLED_RetrStorPlain) { transferRounds(0); }

TEST(FtpBench, DISABLED_RetrStorProtP) { transferRounds(1); }

TEST(FtpBench, DISABLED_ParseAndLookup100k)
{
    StringBuffer text;
    for (int i = 0; i < 100000; ++i) {
        char line[160];
        snprintf(line, sizeof line, "-rw-r--r--    1 owner    group    %10d Jan %2d 09:%02d file number %d.txt\r\n",
                 i * 7, 1 + i % 28, i % 60, i);
        text.append(line);
    }
    // The names looked up, formatted before the clock starts.
    std::vector<std::string> names;
    for (int i = 0; i < 100000; ++i)
        names.push_back("file number " + std::to_string(i) + ".txt");
    std::vector<double> parse, lookup, fileLookup;
    for (int round = 0; round < 7; ++round) {
        FtpDirListing dir;
        LogNull log;
        auto t0 = std::chrono::steady_clock::now();
        dir.testParse(text, "*", false, log);
        auto t1 = std::chrono::steady_clock::now();
        int found = 0;
        for (int i = 0; i < 100000; ++i)
            found += dir.dirHashLookup(names[(size_t)i].c_str()) >= 0;
        auto t2 = std::chrono::steady_clock::now();
        ASSERT_EQ(100000, found);
        // The file lookup of the tree synchronisations (findFilenameUtf8) goes through the
        // same hash: no scan of the listing per name.
        int files = 0;
        for (int i = 0; i < 100000; ++i)
            files += dir.findFilename(names[(size_t)i].c_str(), true) >= 0;
        auto t3 = std::chrono::steady_clock::now();
        ASSERT_EQ(100000, files);
        fileLookup.push_back(std::chrono::duration<double>(t3 - t2).count() * 1000);
        parse.push_back(std::chrono::duration<double>(t1 - t0).count() * 1000);
        lookup.push_back(std::chrono::duration<double>(t2 - t1).count() * 1000);
    }
    std::sort(parse.begin(), parse.end());
    std::sort(lookup.begin(), lookup.end());
    std::sort(fileLookup.begin(), fileLookup.end());
    printf("parse 100000 Unix lines: best %.1f ms, median %.1f ms; 100000 lookups: best %.1f ms (%.1f%% of the "
           "parse); 100000 findFilename: best %.1f ms\n",
           parse[0], parse[3], lookup[0], 100.0 * lookup[0] / parse[0], fileLookup[0]);
}

} // namespace
