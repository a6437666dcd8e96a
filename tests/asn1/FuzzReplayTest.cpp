// Replays the ASN.1 fuzz seeds (and saved findings under tests/asn1/data/fuzz/<target>/)
// through the fuzz targets' checks, then deterministic mutations of the seeds, so every test
// run covers what fuzzing covered.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Asn1FuzzChecks.h"
#include "Asn1TestUtil.h"

using namespace asn1test;

namespace {

typedef bool (*CheckFn)(const uint8_t *, size_t);

std::vector<Bytes> loadDir(const std::string &dir)
{
    std::vector<Bytes> out;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        Bytes b;
        if (readFile(dir + "/" + n, b))
            out.push_back(b);
    }
    return out;
}

void replay(const char *target, CheckFn fn, int mutations)
{
    std::vector<Bytes> seeds = loadDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/" + target);
    std::vector<Bytes> found = loadDir(std::string(VELMORA_TEST_DATA_DIR) + "/fuzz/" + target);
    ASSERT_FALSE(seeds.empty()) << target;
    for (size_t i = 0; i < seeds.size(); ++i)
        ASSERT_TRUE(fn(seeds[i].data(), seeds[i].size())) << target << " seed " << i;
    for (size_t i = 0; i < found.size(); ++i)
        ASSERT_TRUE(fn(found[i].data(), found[i].size())) << target << " finding " << i;
    std::mt19937 rng(4321);
    for (int m = 0; m < mutations; ++m) {
        Bytes b = seeds[rng() % seeds.size()];
        int edits = 1 + (int)(rng() % 6);
        for (int k = 0; k < edits && !b.empty(); ++k) {
            size_t pos = rng() % b.size();
            switch (rng() % 4) {
            case 0:
                b[pos] ^= (unsigned char)(1u << (rng() % 8));
                break;
            case 1:
                b[pos] = (unsigned char)rng();
                break;
            case 2:
                b.erase(b.begin() + (long)pos);
                break;
            default:
                b.insert(b.begin() + (long)pos, (unsigned char)rng());
                break;
            }
        }
        ASSERT_TRUE(fn(b.data(), b.size())) << target << " mutation " << m << ": " << hexOf(b);
    }
}

} // namespace

TEST(Asn1FuzzReplay, ItemDecoder) { replay("asn1item", vmfuzz::checkAsnItem, 4000); }
TEST(Asn1FuzzReplay, NodeDecoderDifferential) { replay("asn1node", vmfuzz::checkAsnNode, 4000); }
TEST(Asn1FuzzReplay, XmlReader) { replay("asn1xml", vmfuzz::checkAsnXml, 3000); }
