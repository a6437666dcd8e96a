// Entries of one archive read on several threads at once. An archive opened from a file is
// read through one window of the file; each entry object has its own lock, so reads of two
// entries must take turns on the shared image or one of them reads the other's bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZipTestUtil.h"
#include "api/VmByteData.h"
#include "zip/VmZip.h"
#include "zip/VmZipEntry.h"
#include "common/TestSkip.h"

using namespace ziptest;

namespace {

const int kFiles = 12;

// Sizes across the file window and below it; some files repeat text so that they deflate.
Bytes fileContent(int i)
{
    static const size_t sizes[] = {1, 700, 20000, 65536, 131073, 300000};
    Bytes b = randomBytes(sizes[i % 6], (unsigned)(100 + i));
    if (i % 2)
        for (size_t k = 0; k < b.size(); ++k)
            b[k] = (unsigned char)('a' + (b[k] % 4));
    return b;
}

} // namespace

TEST(ZipConcurrentRead, EntriesOfOneArchiveReadOnManyThreads)
{
    if (!haveTool("zip"))
        VM_SKIP(package) << "zip not installed";
    std::string root = makeTempDir("concurrent");
    ASSERT_FALSE(root.empty());
    std::vector<Bytes> want;
    for (int i = 0; i < kFiles; ++i) {
        want.push_back(fileContent(i));
        ASSERT_TRUE(writeFile(root + "/f" + std::to_string(i), want.back()));
    }
    ASSERT_EQ(0, run("cd " + root + " && zip -q -9 a.zip f*"));

    for (int fromMemory = 0; fromMemory < 2; ++fromMemory) {
        VmZip zip;
        Bytes image;
        if (fromMemory) {
            ASSERT_TRUE(readFile(root + "/a.zip", image));
            VmByteData bd;
            ASSERT_TRUE(bd.append2(image.data(), (unsigned)image.size()));
            ASSERT_TRUE(zip.OpenFromMemory(bd));
        } else {
            ASSERT_TRUE(zip.OpenZip((root + "/a.zip").c_str()));
        }
        ASSERT_EQ(kFiles, zip.get_NumEntries());
        std::atomic<int> wrong(0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int round = 0; round < 6; ++round) {
                    for (int k = 0; k < kFiles; ++k) {
                        int i = (k + t * 5 + round) % kFiles;
                        VmZipEntry *e = zip.GetEntryByIndex(i);
                        VmByteData out;
                        if (!e || !e->Inflate(out)) {
                            wrong++;
                        } else {
                            int n = std::stoi(std::string(e->fileName()).substr(1));
                            const Bytes &w = want[n];
                            if (out.getSize() != w.size() ||
                                (w.size() && memcmp(out.getData(), w.data(), w.size()) != 0))
                                wrong++;
                        }
                        delete e;
                    }
                }
            });
        }
        for (std::thread &th : threads)
            th.join();
        EXPECT_EQ(0, wrong.load()) << (fromMemory ? "from memory" : "from a file");
    }
}

// Two entry handles on one entry of a freshly opened archive, read at once with no edit: the
// first read loads the entry's shared records, which both handles use.
TEST(ZipConcurrentRead, TwoHandlesOnOneEntryReadAtOnce)
{
    VmZip writer;
    ASSERT_TRUE(writer.NewZip("shared.zip"));
    std::vector<Bytes> want;
    for (int i = 0; i < 4; ++i) {
        want.push_back(fileContent(i + 1));
        VmByteData d;
        ASSERT_TRUE(d.append2(want.back().data(), (unsigned)want.back().size()));
        delete writer.AppendData(("e" + std::to_string(i)).c_str(), d);
    }
    VmByteData image;
    ASSERT_TRUE(writer.WriteToMemory(image)) << writer.lastErrorText();

    for (int round = 0; round < 10; ++round) {
        VmZip zip;
        VmByteData copy;
        ASSERT_TRUE(copy.append2(image.getData(), image.getSize()));
        ASSERT_TRUE(zip.OpenFromMemory(copy));
        int i = round % 4;
        VmZipEntry *a = zip.GetEntryByIndex(i);
        VmZipEntry *b = zip.GetEntryByIndex(i);
        ASSERT_TRUE(a && b);
        std::atomic<int> ready(0), wrong(0);
        auto read = [&](VmZipEntry *e) {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            VmByteData out;
            if (!e->Inflate(out) || out.getSize() != want[i].size() ||
                memcmp(out.getData(), want[i].data(), want[i].size()) != 0)
                ++wrong;
            if (e->get_CompressedLength() <= 0 || e->get_UncompressedLength() != (int)want[i].size())
                ++wrong;
        };
        std::thread ta(read, a), tb(read, b);
        ta.join();
        tb.join();
        EXPECT_EQ(0, wrong.load()) << "round " << round;
        delete a;
        delete b;
    }
}
