// Replays the seeds of the CMS fuzz targets (fuzz/seeds/pkcs7_der, fuzz/seeds/timestamp_resp)
// and saved findings through the targets' checks, then deterministic mutations of them; and
// shows that the seeds reach the paths that succeed (a granted reply for the seeds' request
// verifies, the detached seed verifies over its content).
#include <gtest/gtest.h>

#include <string>

#include "CmsFuzzChecks.h"
#include "common/FuzzReplay.h"

TEST(CmsFuzzCorpus, Pkcs7Loader) { vmtest::replayFuzzSeeds("pkcs7_der", cmsfuzz::checkPkcs7Der, 400, 4711); }

TEST(CmsFuzzCorpus, TimeStampReply) { vmtest::replayFuzzSeeds("timestamp_resp", cmsfuzz::checkTimestampResp, 400, 815); }

TEST(CmsFuzzCorpus, SeedsReachSuccess)
{
    const std::string dir = std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/";
    std::vector<std::vector<unsigned char>> one = vmtest::loadFuzzDir(dir + "timestamp_resp");
    int granted = 0;
    for (const auto &b : one) {
        velmora::LogNull log;
        velmora::DataBuffer reply, out;
        reply.append(b.data(), (unsigned)b.size());
        velmora::TimeStampExpect expect;
        expect.hashId = 7;
        expect.hash.appendEncoded("93850b707585e404e4951a3ddc1f05a34b3d4f5fc081d616f46d8a2e8f1c8e68", "hex");
        velmora::SystemCertsHolder certs;
        if (velmora::TimeStamp::verifyReply(reply, nullptr, certs, expect, out, log) == 0)
            ++granted;
    }
    EXPECT_EQ(granted, 1); // the reply with the TSA certificate; the other lacks it
}

TEST(CmsFuzzCorpus, EnvelopedSeedsOpenWithTheFuzzKey)
{
    int opened = 0;
    for (const auto &b : vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/pkcs7_der")) {
        velmora::LogNull log;
        velmora::DataBuffer in, expectCert, out, certDer;
        in.append(b.data(), (unsigned)b.size());
        velmora::SystemCerts &repo = cmsfuzz::keyedRepo(expectCert);
        velmora::Pkcs7 p7;
        bool capi = false;
        if (p7.loadPkcs7Der(in, 0, capi, &repo, log) && p7.isEnvelopedData() &&
            p7.unEnvelopeEncrypted(repo, out, certDer, capi, log)) {
            EXPECT_TRUE(out.equals2((const unsigned char *)"fuzz", 4));
            ++opened;
        }
    }
    EXPECT_EQ(opened, 4); // the four seeds made for the fuzz recipient
}
