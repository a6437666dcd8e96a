// Replays the seeds of the RSA fuzz targets (fuzz/seeds/rsa*/) through the targets' checks,
// then deterministic mutations of them, so every test run covers what fuzzing covered.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "RsaFuzzChecks.h"

namespace {

typedef std::vector<unsigned char> Bytes;
typedef bool (*CheckFn)(const uint8_t *, size_t);

std::vector<Bytes> loadSeeds(const std::string &target)
{
    const std::string dir = std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/" + target;
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<Bytes> out;
    for (const std::string &n : names) {
        std::ifstream f(dir + "/" + n, std::ios::binary);
        out.push_back(Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()));
    }
    return out;
}

void replay(const char *target, CheckFn fn, int mutations)
{
    const std::vector<Bytes> seeds = loadSeeds(target);
    ASSERT_FALSE(seeds.empty()) << target;
    for (size_t i = 0; i < seeds.size(); ++i) ASSERT_TRUE(fn(seeds[i].data(), seeds[i].size())) << target << " seed " << i;
    std::mt19937 rng(4321);
    for (int m = 0; m < mutations; ++m) {
        Bytes b = seeds[rng() % seeds.size()];
        const int edits = 1 + (int)(rng() % 4);
        for (int k = 0; k < edits && !b.empty(); ++k) {
            const size_t pos = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[pos] ^= (unsigned char)(1u << (rng() % 8)); break;
            case 1: b[pos] = (unsigned char)rng(); break;
            case 2: b.erase(b.begin() + (long)pos); break;
            default: b.insert(b.begin() + (long)pos, (unsigned char)rng()); break;
            }
        }
        ASSERT_TRUE(fn(b.data(), b.size())) << target << " mutation " << m;
    }
}

} // namespace

TEST(RsaFuzzCorpus, KeyDer) { replay("rsakey", rsafuzz::checkRsaDer, 400); }
TEST(RsaFuzzCorpus, KeyXml) { replay("rsaxml", rsafuzz::checkRsaXml, 400); }
TEST(RsaFuzzCorpus, KeyJwk) { replay("rsajwk", rsafuzz::checkRsaJwk, 400); }
TEST(RsaFuzzCorpus, Verifiers) { replay("rsaverify", rsafuzz::checkRsaVerify, 400); }

TEST(RsaFuzzCorpus, EverySeedKeyLoads)
{
    for (const char *target : {"rsakey", "rsaxml", "rsajwk"}) {
        for (const Bytes &b : loadSeeds(target)) {
            velmora::LogNull log;
            velmora::rsa_key key;
            bool ok = false;
            if (std::string(target) == "rsakey") {
                velmora::DataBuffer der;
                der.append(b.data(), (unsigned)b.size());
                ok = key.loadRsaDer(der, log);
            } else if (std::string(target) == "rsaxml") {
                velmora::StringBuffer t;
                t.appendN((const char *)b.data(), (unsigned)b.size());
                velmora::ClsXml *x = velmora::ClsXml::createNewCls();
                ok = x->loadXml(t, true, log) && key.loadAnyXml(*x, log);
                x->deleteSelf();
            } else {
                velmora::ClsJsonObject *j = velmora::ClsJsonObject::createNewCls();
                ok = j->load((const char *)b.data(), (unsigned)b.size(), log) && key.loadAnyJwk(*j, log);
                j->deleteSelf();
            }
            EXPECT_TRUE(ok) << target;
        }
    }
}
