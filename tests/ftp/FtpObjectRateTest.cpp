// Transfer-rate events of the FTP object against vsftpd: an upload and a download of a few MB,
// paced by the object's bandwidth limits over about a second, raise send-rate and receive-rate
// events whose byte counts grow, in the right direction only, and AsyncPercentDone and the
// transfer-rate properties move while the data flows.
#include <gtest/gtest.h>

#include <vector>

#include "FtpObjectLiveHelpers.h"
#include "api/VmFtp2Progress.h"
#include "foundation/PevCallbackRouter.h"

using namespace velmora;
using namespace ftpobjtest;

namespace {

// Records each rate event with what the object's properties say at that moment.
struct RateRecorder : VmFtp2Progress {
    struct Sample {
        long long bytes;
        unsigned rate;
        int percent;
        int propRate;
    };
    explicit RateRecorder(ClsFtp2 &f) : ftp(f) {}
    void UploadRate(long long n, unsigned int r) override
    {
        up.push_back({n, r, ftp.get_AsyncPercentDone(), ftp.get_UploadTransferRate()});
    }
    void DownloadRate(long long n, unsigned int r) override
    {
        down.push_back({n, r, ftp.get_AsyncPercentDone(), ftp.get_DownloadTransferRate()});
    }
    ClsFtp2 &ftp;
    std::vector<Sample> up, down;
};

// The samples grow in bytes, at least one is taken before the end with a percent strictly
// between 0 and 100, and the last reaches the whole size. The meters count the bytes on the
// connection, so under TLS the records' framing adds up to 1%.
void checkSamples(const std::vector<RateRecorder::Sample> &s, long long total, bool tls, const char *what)
{
    SCOPED_TRACE(what);
    ASSERT_GE(s.size(), 2u);
    long long wire = tls ? total + total / 100 : total;
    bool midway = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i) {
            EXPECT_GE(s[i].bytes, s[i - 1].bytes);
        }
        EXPECT_LE(s[i].bytes, wire);
        if (s[i].bytes > 0 && s[i].bytes < total) {
            EXPECT_GT(s[i].rate, 0u);
            if (s[i].percent > 0 && s[i].percent < 100 && s[i].propRate > 0)
                midway = true;
        }
    }
    EXPECT_TRUE(midway) << "no event saw the percent and the rate property move during the transfer";
    EXPECT_GT(s.back().bytes, s.front().bytes);
    EXPECT_GE(s.back().bytes, total);
}

struct RateCase {
    int kind;  // 0 plain, 1 AUTH TLS with protected data
    const char *name;
};

} // namespace

TEST(FtpObjectRate, PacedTransfersRaiseGrowingRateEvents)
{
    const RateCase cases[] = {{0, "plain"}, {1, "AUTH TLS, PROT P"}};
    const unsigned kSize = 4u * 1024u * 1024u;
    const int kPace = 3 * 1024 * 1024;  // bytes per second: about 1.3 s each way
    DataBuffer data;
    for (unsigned i = 0; i < kSize; ++i) {
        unsigned char b = (unsigned char)(i * 2654435761u >> 24);
        data.append(&b, 1);
    }
    for (const RateCase &c : cases) {
        SCOPED_TRACE(c.name);
        Obj o;
        VS_OR_SKIP(o, c.kind);
        ASSERT_TRUE(o.f.Connect(nullptr)) << o.log();
        if (c.kind == 1) {
            XS p("Private");
            o.f.put_DataProtection(p);
        }
        o.f.put_AutoGetSizeForProgress(true);
        o.f.put_BandwidthThrottleUp(kPace);
        o.f.put_BandwidthThrottleDown(kPace);
        RateRecorder rec(o.f);
        PevCallbackRouter r(rec.getProgressImpl(), 2);
        XS remote(std::string("rate-") + (c.kind ? "tls" : "plain") + ".bin");

        ASSERT_TRUE(o.f.PutFileFromBinaryData(remote, data, &r)) << o.log();
        EXPECT_TRUE(rec.down.empty()) << "an upload raised receive-rate events";
        checkSamples(rec.up, kSize, c.kind == 1, "upload");
        EXPECT_EQ(o.f.get_AsyncBytesSent64(), (long long)kSize);
        EXPECT_GT(o.f.get_UploadTransferRate(), 0);

        rec.up.clear();
        DataBuffer back;
        ASSERT_TRUE(o.f.GetRemoteFileBinaryData(remote, back, &r)) << o.log();
        EXPECT_TRUE(rec.up.empty()) << "a download raised send-rate events";
        checkSamples(rec.down, kSize, c.kind == 1, "download");
        EXPECT_EQ(o.f.get_AsyncPercentDone(), 100);
        EXPECT_GT(o.f.get_DownloadTransferRate(), 0);
        EXPECT_TRUE(back.equals(data));
        o.f.DeleteRemoteFile(remote, nullptr);
        o.f.Disconnect(nullptr);
    }
}
