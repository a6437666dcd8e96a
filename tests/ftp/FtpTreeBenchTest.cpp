// Timings of the tree synchronisation against vsftpd (timings, not verdicts): SyncRemoteTree
// mode 2 over a tree already in place (nothing to send) against lftp's mirror -R --only-newer
// --dry-run on the same server, rounds alternating; then one directory of 100,000 files, whose
// cost per file must stay within twice that of the 10,000-file tree (no quadratic name scans).
// Disabled by default: run with --gtest_also_run_disabled_tests --gtest_filter='FtpTreeBench.*'.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FtpObjectLiveHelpers.h"
#include "FtpTestUtil.h"
#include "FtpTreeHelpers.h"
#include "ftp/ClsFtp2.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace ftptest;
using namespace ftpobjtest;
using namespace ftptreetest;

namespace {

// numDirs directories of perDir files (or perDir files directly when numDirs is 0), locally
// and the same on the server with the same times.
void buildInPlace(const std::string &local, const std::string &remote, int numDirs, int perDir)
{
    std::string script = "set -e\nrm -rf '" + local + "'\nmkdir -p '" + local + "'\ncd '" + local + "'\n";
    if (numDirs)
        script += "for d in $(seq 1 " + std::to_string(numDirs) + "); do mkdir d$d; (cd d$d; for f in $(seq 1 " +
                  std::to_string(perDir) + "); do echo $f > f$f.txt; done); done\n";
    else
        script += "for f in $(seq 1 " + std::to_string(perDir) + "); do echo $f > f$f.txt; done\n";
    script += "find . -mindepth 1 -exec touch -d '2 days ago' {} +\n";
    script += "find '" + remote + "' -mindepth 1 -delete\ncp -a . '" + remote + "/'\nchown -R " +
              std::string(kFtpUser) + " '" + remote + "'\n";
    std::string path = local + ".sh";
    writeFile(path, script);
    sh("bash '" + path + "'");
    sh("rm -f '" + path + "'");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

TEST(FtpTreeBench, DISABLED_SyncRemoteTreeInPlaceAgainstLftp)
{
    std::string remote = freshRemoteDir("bench10k");
    std::string local = makeTempDir("vmftpbench");
    buildInPlace(local, remote, 100, 100);
    Obj o;
    std::string why;
    if (!loginTo(o, remote, why))
        VM_SKIP_FOR(why);
    if (!nettest::haveTool("lftp"))
        VM_SKIP(package) << "lftp is not installed";
    std::vector<double> ours, theirs;
    for (int round = 0; round < 7; ++round) {
        bool ok = false;
        XS lr(local);
        ours.push_back(seconds([&]() { return o.f.SyncRemoteTree(lr, 2, nullptr); }, ok));
        ASSERT_TRUE(ok) << o.log();
        XString sf;
        o.f.get_SyncedFiles(sf);
        ASSERT_TRUE(sf.isEmpty()) << "nothing to send";
        theirs.push_back(seconds(
            [&]() {
                std::set<std::string> d = lftpDecisions("--only-newer", local, remote, true);
                return d.empty();
            },
            ok));
        ASSERT_TRUE(ok) << lastLftpOutput();
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    printf("SyncRemoteTree mode 2, 100 x 100 files in place: ours %.2f-%.2f s (median %.2f), lftp mirror -R "
           "--only-newer --dry-run %.2f-%.2f s (median %.2f): %.2fx\n",
           ours.front(), ours.back(), median(ours), theirs.front(), theirs.back(), median(theirs),
           median(theirs) / median(ours));

    // One directory of 100,000 files: the cost per file against the 10,000-file tree.
    std::string remote2 = freshRemoteDir("bench100k");
    std::string local2 = makeTempDir("vmftpbench100k");
    buildInPlace(local2, remote2, 0, 100000);
    XS rd(remote2), lr2(local2);
    ASSERT_TRUE(o.f.ChangeRemoteDir(rd, nullptr));
    std::vector<double> big;
    for (int round = 0; round < 3; ++round) {
        bool ok = false;
        big.push_back(seconds([&]() { return o.f.SyncRemoteTree(lr2, 2, nullptr); }, ok));
        ASSERT_TRUE(ok) << o.log();
    }
    double perFileSmall = median(ours) / 10000, perFileBig = median(big) / 100000;
    printf("one directory of 100,000 files: median %.2f s, %.1f us per file against %.1f us (%.2fx)\n", median(big),
           perFileBig * 1e6, perFileSmall * 1e6, perFileBig / perFileSmall);
    EXPECT_LE(perFileBig, 2 * perFileSmall);
    sh("rm -rf '" + local + "' '" + local2 + "' '" + remote + "' '" + remote2 + "'");
}
