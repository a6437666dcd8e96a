// ProgressMonSize against real servers: the size set on the object is the total of a download's
// percent-done events when the server announces no size (pyftpdlib's "150 File status okay"),
// and the size a server announces (vsftpd's "(N bytes)") still wins over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FtpObjectLiveHelpers.h"
#include "foundation/ProgressEvent.h"

using namespace ftptest;
using namespace ftpobjtest;
using namespace velmora;

namespace {

struct PercentSink : public ProgressEvent {
    void pevPercentDone(int percent, bool &) override { percents.push_back(percent); }
    std::vector<int> percents;
};

const int kFileSize = 200000;

// A local directory for the downloads, removed with what it holds.
struct ScratchDir {
    ScratchDir() : path(makeTempDir("vmftpprog")) {}
    ~ScratchDir()
    {
        std::string rm = "rm -rf '" + path + "'";
        if (!path.empty() && system(rm.c_str()) != 0) {
        }
    }
    std::string path;
};

std::string fileContent()
{
    std::string s(kFileSize, '\0');
    for (int i = 0; i < kFileSize; ++i)
        s[i] = (char)('a' + (i * 7) % 23);
    return s;
}

// Downloads name with ProgressMonSize set to monSize (through the 32-bit setter when small is
// set) and gives the percent-done events.
std::vector<int> percents(Obj &o, const char *name, long long monSize, bool small, const std::string &dir)
{
    if (small)
        o.f.put_ProgressMonSize((int)monSize);
    else
        o.f.put_ProgressMonSize64(monSize);
    EXPECT_EQ(monSize, o.f.get_ProgressMonSize64());
    PercentSink sink;
    XS remote(name), local(dir + "/" + name);
    EXPECT_TRUE(o.f.GetFile(remote, local, &sink)) << o.log();
    EXPECT_EQ(readFile(dir + "/" + name), fileContent());
    return sink.percents;
}

// The highest event below 100 (what the data reached; a finished download ends with 100), -1
// when there is none.
int highestBelow100(const std::vector<int> &v)
{
    int best = -1;
    for (int p : v)
        if (p < 100 && p > best)
            best = p;
    return best;
}

std::string listed(const std::vector<int> &v)
{
    std::string s;
    for (int p : v)
        s += std::to_string(p) + " ";
    return s;
}

TEST(FtpProgressSizeLive, SetSizeIsTheTotalWhenTheServerAnnouncesNone)
{
    Obj o;
    PY_OR_SKIP(o);
    writeFile(Pyftpd::get().dir + "/progress.bin", fileContent());
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    ScratchDir dir;
    // Twice the file's size: the data's events stop near 50 %, then the finished download
    // reports 100. The size itself: the events climb to 100. None: no size, no events. The
    // file arrives whole in every case (checked by percents()).
    struct {
        long long monSize;
        bool small;
        int lo, hi;  // the highest event below 100 lies in [lo, hi]
        bool events;
    } cases[] = {
        {2LL * kFileSize, false, 45, 50, true},
        {2LL * kFileSize, true, 45, 50, true},
        {kFileSize, false, 90, 99, true},
        {kFileSize / 2, false, 0, 99, true},  // too small: 100 early, the data still whole
        {0, false, -1, -1, false},
    };
    for (auto &c : cases) {
        std::vector<int> v = percents(o, "progress.bin", c.monSize, c.small, dir.path);
        std::string what = std::to_string(c.monSize) + (c.small ? " (32-bit): " : ": ") + listed(v);
        int high = highestBelow100(v);
        EXPECT_GE(high, c.lo) << what;
        EXPECT_LE(high, c.hi) << what;
        EXPECT_EQ(!v.empty(), c.events) << what;
        if (c.events) {
            EXPECT_EQ(100, v.back()) << what;
        }
    }
    o.f.Disconnect(nullptr);
}

TEST(FtpProgressSizeLive, AnnouncedSizeWinsOverTheSetSize)
{
    Obj o;
    VS_OR_SKIP(o, 0);
    Vsftpd::get(0).put("progress.bin", fileContent());
    ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
    ScratchDir dir;
    // The events follow the announced size and climb past 50 % to 100.
    for (long long monSize : {2LL * kFileSize, 0LL}) {
        std::vector<int> v = percents(o, "progress.bin", monSize, false, dir.path);
        EXPECT_GE(highestBelow100(v), 90) << monSize << ": " << listed(v);
        ASSERT_FALSE(v.empty()) << monSize;
        EXPECT_EQ(100, v.back()) << monSize << ": " << listed(v);
    }
    o.f.Disconnect(nullptr);
}

} // namespace
