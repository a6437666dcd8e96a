// Implode (zip method 6) and unshrink (zip method 1) against fixtures made by the test encoder
// in tools/legacyzip (checked with Info-ZIP unzip -t when generated, and again here when unzip
// is present), plus the edge cases of both decoders.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CompressTestUtil.h"
#include "LegacyZipUtil.h"
#include "compress/Crc32.h"
#include "compress/Implode.h"
#include "compress/Unshrink.h"
#include "foundation/DataBuffer.h"

using namespace vmtest;

namespace {

std::string legacyDir() { return std::string(VELMORA_TEST_DATA_DIR) + "/legacyzip"; }

std::vector<std::string> fixtures(const std::string &prefix)
{
    std::vector<std::string> names;
    DIR *d = opendir(legacyDir().c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.compare(0, prefix.size(), prefix) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".zip")
            names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool decodeEntry(const ZipEntryInfo &e, Bytes &out, TestLog &log, unsigned long long limit)
{
    velmora::DataBuffer db;
    bool ok = false;
    if (e.method == 6) {
        velmora::Implode imp;
        imp.SetCompressedData(e.data.data(), (unsigned)e.data.size());
        imp.setOutputLimit(limit);
        ok = imp.UnImplode2((e.flags & 2) != 0, (e.flags & 4) != 0, log, db);
    } else if (e.method == 1) {
        velmora::Unshrink u;
        ok = u.unshrinkMax(e.data.data(), (unsigned)e.data.size(), limit, db, log);
    }
    out.assign(db.getData2(), db.getData2() + db.getSize());
    return ok;
}

uint32_t crcOf(const Bytes &b) { return velmora::ZipCRC::getCRC(b.data(), (unsigned)b.size(), nullptr); }

Bytes unshrinkBytes(const Bytes &in, bool &ok, TestLog &log)
{
    velmora::DataBuffer db;
    velmora::Unshrink u;
    ok = u.unshrink(in.data(), (unsigned)in.size(), db, log);
    return Bytes(db.getData2(), db.getData2() + db.getSize());
}

// Packs codes of the given widths, least significant bit first.
Bytes packCodes(const std::vector<std::pair<unsigned, unsigned>> &codes)
{
    Bytes b;
    unsigned long long acc = 0;
    unsigned n = 0;
    for (auto &c : codes) {
        acc |= (unsigned long long)c.first << n;
        n += c.second;
        while (n >= 8) {
            b.push_back((unsigned char)acc);
            acc >>= 8;
            n -= 8;
        }
    }
    if (n)
        b.push_back((unsigned char)acc);
    return b;
}

} // namespace

TEST(LegacyZip, FixturesDecodeToTheirCrc)
{
    std::vector<std::string> all = fixtures("");
    ASSERT_GE(all.size(), 20u);
    bool unzip = haveTool("unzip");
    for (const std::string &name : all) {
        Bytes zip;
        ASSERT_TRUE(readFile(legacyDir() + "/" + name, zip)) << name;
        std::vector<ZipEntryInfo> entries;
        ASSERT_TRUE(readZipEntries(zip, entries)) << name;
        ASSERT_EQ(1u, entries.size());
        const ZipEntryInfo &e = entries[0];
        // Whole entry with the size as limit (implode has no end code).
        Bytes out;
        TestLog log;
        ASSERT_TRUE(decodeEntry(e, out, log, e.size)) << name << log.errors;
        EXPECT_EQ(e.size, out.size()) << name;
        EXPECT_EQ(e.crc, crcOf(out)) << name;
        // Without a limit the bytes are the same up to the size (implode may add padding bytes).
        Bytes all2;
        TestLog log2;
        ASSERT_TRUE(decodeEntry(e, all2, log2, 0)) << name << log2.errors;
        ASSERT_GE(all2.size(), out.size()) << name;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), all2.begin())) << name;
        if (e.method == 1) {
            EXPECT_EQ(out.size(), all2.size()) << name;
        }
        // Info-ZIP agrees (it refuses a shrink table that fills without a clear, which our
        // decoder then simply stops extending).
        if (unzip && name.find("noclear") == std::string::npos) {
            EXPECT_EQ(0, runShell("unzip -tqq " + legacyDir() + "/" + name + " >/dev/null 2>&1")) << name;
        }
    }
}

TEST(LegacyZip, CorruptAndTruncatedFixturesNeverOverrun)
{
    for (const std::string &name : fixtures("")) {
        Bytes zip;
        ASSERT_TRUE(readFile(legacyDir() + "/" + name, zip));
        std::vector<ZipEntryInfo> entries;
        ASSERT_TRUE(readZipEntries(zip, entries));
        ZipEntryInfo e = entries[0];
        std::mt19937 rng(7);
        for (int round = 0; round < 6 && !e.data.empty(); ++round) {
            ZipEntryInfo bad = e;
            if (round % 2 == 0) {
                bad.data.resize(rng() % bad.data.size());
            } else {
                for (int k = 0; k < 4; ++k)
                    bad.data[rng() % bad.data.size()] ^= (unsigned char)(1u << (rng() % 8));
            }
            Bytes out;
            TestLog log;
            decodeEntry(bad, out, log, e.size + 1000);
            EXPECT_LE(out.size(), (size_t)e.size + 1000) << name;
        }
    }
}

TEST(Unshrink, EdgeCases)
{
    bool ok;
    TestLog log;
    // Empty input: nothing, success.
    EXPECT_TRUE(unshrinkBytes(Bytes(), ok, log).empty());
    EXPECT_TRUE(ok);
    // A single 9-bit code.
    EXPECT_EQ(toBytes("A"), unshrinkBytes(packCodes({{'A', 9}}), ok, log));
    EXPECT_TRUE(ok);
    // A run of one byte: codes A, 257 (not yet defined: "AA"), 258 ("AAA").
    EXPECT_EQ(toBytes("AAAAAA"), unshrinkBytes(packCodes({{'A', 9}, {257, 9}, {258, 9}}), ok, log));
    EXPECT_TRUE(ok);
    // Widening: 256,1 switches to 10-bit codes.
    EXPECT_EQ(toBytes("ABAB"), unshrinkBytes(packCodes({{'A', 9}, {'B', 9}, {256, 9}, {1, 9}, {257, 10}}), ok, log));
    EXPECT_TRUE(ok);
    // Widening beyond 13 bits is ignored: codes stay 13 bits wide.
    std::vector<std::pair<unsigned, unsigned>> wide = {{'x', 9}};
    unsigned w = 9;
    for (int i = 0; i < 6; ++i) {
        wide.push_back({256, w});
        wide.push_back({1, w});
        if (w < 13)
            ++w;
    }
    wide.push_back({'y', 13});
    EXPECT_EQ(toBytes("xy"), unshrinkBytes(packCodes(wide), ok, log));
    EXPECT_TRUE(ok);
    // Partial clear: "AB" (257) has child 258 ("ABC") and survives, 258 and 259 are freed and
    // new codes reuse them from 258 upward.
    // A B 257(AB) C -> defines 257=AB, 258=BA, 259=ABC; then clear.
    Bytes s = packCodes({{'A', 9}, {'B', 9}, {257, 9}, {'C', 9}, {256, 9}, {2, 9}, {257, 9}, {258, 9}});
    // After the clear: 257 = AB kept (parent of 259? no: 259's parent is 257, so 257 kept;
    // 258 (BA) and 259 (ABC) are leaves and are freed). Code 257 -> "AB" defines 258 = C+A
    // ("CA": previous code C, first byte A); code 258 -> "CA".
    EXPECT_EQ(toBytes("ABABCABCA"), unshrinkBytes(s, ok, log));
    EXPECT_TRUE(ok);
}

TEST(Unshrink, CyclingChainFailsInsteadOfOverrunning)
{
    // After a partial clear every leaf is free; the code defined next takes the lowest free
    // code, which may be the previous code itself: a chain that points at itself. Here: A, B,
    // 257 (AB, prev = 257), clear frees 257 and 258; the next code 'C' defines 257 with parent
    // 257, and a reference to 257 then cycles.
    Bytes s = packCodes({{'A', 9}, {'B', 9}, {257, 9}, {256, 9}, {2, 9}, {'C', 9}, {257, 9}});
    bool ok;
    TestLog log;
    Bytes out = unshrinkBytes(s, ok, log);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.hasError("Corrupt shrink data: code chain does not end.")) << log.errors;
    EXPECT_LE(out.size(), 8u);
    // A reference to a free code other than the next one is read as the previous string plus
    // its first byte, as for the next one: wrong bytes at worst, never a failure.
    Bytes t = packCodes({{'A', 9}, {500, 9}});
    out = unshrinkBytes(t, ok, log);
    EXPECT_TRUE(ok);
    EXPECT_EQ(toBytes("AAA"), out);
}

TEST(Implode, TreeFailuresAndEdgeCases)
{
    TestLog log;
    velmora::DataBuffer db;
    {
        // Length tree records describing 65 symbols: ReadLengths fails.
        Bytes s = {0x04, 0xF5, 0xF5, 0xF5, 0xF5, 0x05};
        velmora::Implode imp;
        imp.SetCompressedData(s.data(), (unsigned)s.size());
        EXPECT_FALSE(imp.UnImplode2(false, false, log, db));
        EXPECT_TRUE(log.hasError("(Implode) ReadLengths failed."));
        EXPECT_TRUE(log.hasError("(Implode) Loading of LengthTree failed."));
    }
    {
        // Input ends inside the literal tree.
        Bytes s = {0x0F, 0xF7, 0xF7};
        velmora::Implode imp;
        imp.SetCompressedData(s.data(), (unsigned)s.size());
        TestLog l2;
        EXPECT_FALSE(imp.UnImplode2(true, true, l2, db));
        EXPECT_TRUE(l2.hasError("(Implode) Loading of LitTree failed."));
    }
    {
        // Empty input fails (no trees).
        velmora::Implode imp;
        imp.SetCompressedData(nullptr, 0);
        TestLog l3;
        EXPECT_FALSE(imp.UnImplode2(false, false, l3, db));
    }
    {
        // Two trees of 64 six-bit codes (4 records of 16 each), then literals "Hi" as 1 +
        // 8 raw bits each, then a match: distance 2 (low bits 1, high code for 0), length
        // symbol 63 with extra 255: 2 + 63 + 255 = 320 bytes copied.
        Bytes s = {0x03, 0xF5, 0xF5, 0xF5, 0xF5, 0x03, 0xF5, 0xF5, 0xF5, 0xF5};
        // Six-bit codes: all lengths equal, so symbol k gets the MSB-first code 63 - k.
        auto code6 = [](unsigned sym) {
            unsigned c = 63 - sym, r = 0;
            for (int i = 0; i < 6; ++i)
                r |= ((c >> (5 - i)) & 1) << i;
            return r;
        };
        std::vector<std::pair<unsigned, unsigned>> bits = {{1, 1}, {'H', 8}, {1, 1}, {'i', 8},
                                                           {0, 1}, {1, 6}, {code6(0), 6}, {code6(63), 6},
                                                           {255, 8}};
        Bytes body = packCodes(bits);
        s.insert(s.end(), body.begin(), body.end());
        velmora::Implode imp;
        imp.SetCompressedData(s.data(), (unsigned)s.size());
        imp.setOutputLimit(322);
        velmora::DataBuffer out;
        out.append("pre", 3); // kept, and not used as history
        TestLog l4;
        ASSERT_TRUE(imp.UnImplode2(false, false, l4, out)) << l4.errors;
        ASSERT_EQ(325u, out.getSize());
        std::string got((const char *)out.getData2() + 3, 322);
        std::string want;
        for (int i = 0; i < 161; ++i)
            want += "Hi";
        EXPECT_EQ(want, got);
    }
}
