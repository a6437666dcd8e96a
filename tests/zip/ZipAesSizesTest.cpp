// WinZip AES entries made by 7zz whose sizes straddle the pieces the reading path works in:
// the 16-byte counter block, the 20,000-byte copy chunk of stored data and the 32 KiB read
// chunk of inflation. Every entry of every key length, stored and deflated, reads back
// byte-exact through the entry objects (from a file and from memory) and through Extract; a
// byte flipped in the last piece of an entry, or in its MAC, still fails by the MAC.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ZipTestUtil.h"
#include "common/TestSkip.h"

using namespace ziptest;
using velmora::DataBuffer;

namespace {

const unsigned kSizes[] = {0,     1,     15,    16,    17,    19999, 20000, 20001,
                           32767, 32768, 32769, 65535, 65536, 65537, 200003};

std::string sizeName(unsigned n) { return "s" + std::to_string(n) + ".bin"; }

class ZipAesSizesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = makeTempDir("aessizes");
        s_src = s_root + "/src";
        mkdir(s_src.c_str(), 0755);
        std::mt19937 rng(11);
        for (unsigned n : kSizes) {
            // Text-like bytes with random ones between them: deflate shrinks them, so the
            // deflated archives hold real deflate streams and the stored ones the bytes.
            Bytes b(n);
            for (auto &c : b)
                c = (unsigned char)(rng() % 5 == 0 ? rng() : 'a' + rng() % 3);
            writeFile(s_src + "/" + sizeName(n), b);
        }
    }

    static void TearDownTestSuite()
    {
        if (!s_root.empty())
            run("rm -rf " + s_root);
    }

    static std::string make(const std::string &name, const std::string &opts)
    {
        std::string path = s_root + "/" + name;
        if (!exists(path))
            run("cd " + s_src + " && 7zz a -bd -tzip " + opts + " -pgeheim " + path + " . >/dev/null");
        return path;
    }

    static void checkEntries(velmora::ClsZip *z, const std::string &label)
    {
        for (unsigned n : kSizes) {
            XS name(sizeName(n).c_str());
            EntryHolder e(z->GetEntryByName(name));
            ASSERT_TRUE(e.e) << label << " " << n;
            bool ok = false;
            Bytes got = inflateEntry(e.e, ok);
            Bytes want;
            readFile(s_src + "/" + sizeName(n), want);
            ASSERT_TRUE(ok) << label << " " << n << "\n" << errorText(*e.e);
            EXPECT_TRUE(got == want) << label << " " << n;
        }
    }

    static std::string s_root, s_src;
};

std::string ZipAesSizesTest::s_root, ZipAesSizesTest::s_src;

TEST_F(ZipAesSizesTest, EveryKeyLengthStoredAndDeflatedReadsBackByteExact)
{
    if (!haveTool("7zz"))
        VM_SKIP(package) << "7zz not installed";
    for (const char *aes : {"AES128", "AES192", "AES256"}) {
        for (const char *level : {"-mx=0", "-mx=5"}) {
            const std::string label = std::string(aes) + " " + level;
            const std::string path = make(std::string(aes) + level + ".zip", std::string("-mem=") + aes + " " + level);
            ASSERT_TRUE(exists(path)) << label;
            {
                ZipHolder z;
                XS p(path), pwd("geheim");
                z->put_DecryptPassword(pwd);
                ASSERT_TRUE(z->OpenZip(p, nullptr)) << label << "\n" << errorText(*z.z);
                checkEntries(z.z, label + " (file)");
                std::string out = makeTempDir("aesout");
                XS dir(out);
                ASSERT_TRUE(z->Extract(dir, nullptr)) << label << "\n" << errorText(*z.z);
                EXPECT_EQ(0, run("diff -r " + s_src + " " + out)) << label;
                run("rm -rf " + out);
            }
            {
                Bytes raw;
                ASSERT_TRUE(readFile(path, raw));
                DataBuffer db;
                db.append(raw.data(), (unsigned)raw.size());
                ZipHolder z;
                XS pwd("geheim");
                z->put_DecryptPassword(pwd);
                ASSERT_TRUE(z->OpenFromMemory(db, nullptr)) << label;
                checkEntries(z.z, label + " (memory)");
            }
        }
    }
}

// One stored entry of several chunks: a byte flipped in its last chunk (after every full
// copy chunk, 5 bytes before the MAC) or in the MAC itself is found by the MAC.
TEST_F(ZipAesSizesTest, FlippedByteInTheLastChunkOrTheMacFailsByMac)
{
    if (!haveTool("7zz"))
        VM_SKIP(package) << "7zz not installed";
    const unsigned n = 200003;
    for (int where : {15, 1}) {
        const std::string path = s_root + "/flip" + std::to_string(where) + ".zip";
        run("rm -f " + path);
        run("cd " + s_src + " && 7zz a -bd -tzip -mx=0 -mem=AES256 -pgeheim " + path + " " + sizeName(n) +
            " >/dev/null");
        Bytes raw;
        ASSERT_TRUE(readFile(path, raw));
        // Local header at 0: data after the name and extra field; 16 salt and 2 verifier
        // bytes, the n data bytes, then the 10-byte MAC. where counts back from the end.
        size_t data = 30 + raw[26] + (raw[27] << 8) + raw[28] + (raw[29] << 8);
        size_t end = data + 18 + n + 10;
        ASSERT_LT(end, raw.size());
        raw[end - (size_t)where] ^= 0x20;
        writeFile(path, raw);
        ZipHolder z;
        XS p(path), pwd("geheim");
        z->put_DecryptPassword(pwd);
        ASSERT_TRUE(z->OpenZip(p, nullptr));
        std::string out = makeTempDir("flipout");
        XS dir(out);
        EXPECT_FALSE(z->Extract(dir, nullptr)) << where;
        EXPECT_NE(std::string::npos, errorText(*z.z).find("WZ AES authentication code mismatch.")) << where;
        EXPECT_FALSE(exists(out + "/" + sizeName(n))) << where;
        run("rm -rf " + out);
    }
}

} // namespace
