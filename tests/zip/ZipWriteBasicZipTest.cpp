// The internal zip object of other subsystems: memory entries written to a file and to a
// buffer, reopened from both, listed and inflated by position; writing back over the file it
// was opened from.
#include <gtest/gtest.h>

#include <string>

#include "ZipTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "zip/BasicZip.h"

using namespace ziptest;
using velmora::BasicZip;
using velmora::DataBuffer;

namespace {

struct BasicHolder {
    BasicHolder() : b(BasicZip::createNewObject()) {}
    ~BasicHolder() { delete b; }
    BasicZip *operator->() { return b; }
    BasicZip *b;
};

void listAndCheck(BasicHolder &bz, const std::vector<std::pair<std::string, std::string>> &want)
{
    velmora::LogNull log;
    ASSERT_EQ(bz->get_NumEntries(), (int)want.size());
    for (int i = 0; i < bz->get_NumEntries(); ++i) {
        velmora::XString name;
        ASSERT_TRUE(bz->getEntryFilename(i, name));
        EXPECT_EQ(std::string(name.getUtf8()), want[i].first);
        EXPECT_FALSE(bz->isDirectoryEntry(i));
        DataBuffer out;
        out.append("pre:", 4);
        ASSERT_TRUE(bz->inflateEntryToDb(i, out, nullptr, log));
        EXPECT_EQ(std::string((const char *)out.getData2(), out.getSize()), "pre:" + want[i].second);
    }
    velmora::XString none;
    EXPECT_FALSE(bz->getEntryFilename(want.size(), none));
    DataBuffer untouched;
    EXPECT_FALSE(bz->inflateEntryToDb(-1, untouched, nullptr, log));
    EXPECT_EQ(untouched.getSize(), 0u);
}

} // namespace

TEST(ZipWriteBasicZip, MemoryEntriesToFileAndBufferAndBack)
{
    velmora::LogNull log;
    std::string dir = makeTempDir("basiczip");
    std::string path = dir + "/b.zip";
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"index.html", "<html>hello</html>"}, {"img/logo.txt", std::string(5000, 'L')}};
    BasicHolder bz;
    ASSERT_NE(bz.b, nullptr);
    EXPECT_EQ(bz->get_NumEntries(), 0);
    XS empty("");
    EXPECT_FALSE(bz->appendData(empty, (const unsigned char *)"x", 1, log));
    XS n0(entries[0].first), n1("img\\logo.txt");
    ASSERT_TRUE(bz->appendData(n0, (const unsigned char *)entries[0].second.data(), entries[0].second.size(), log));
    ASSERT_TRUE(bz->appendData(n1, (const unsigned char *)entries[1].second.data(), entries[1].second.size(), log));
    DataBuffer mem;
    mem.append("junk", 4);
    ASSERT_TRUE(bz->writeToMemory(mem, nullptr, log));
    XS p(path);
    ASSERT_TRUE(bz->newZip(p, log));
    ASSERT_TRUE(bz->appendData(n0, (const unsigned char *)entries[0].second.data(), entries[0].second.size(), log));
    ASSERT_TRUE(bz->appendData(n1, (const unsigned char *)entries[1].second.data(), entries[1].second.size(), log));
    ASSERT_TRUE(bz->writeZip(nullptr, log));
    if (haveTool("unzip")) {
        EXPECT_EQ(run("unzip -tq '" + path + "'"), 0);
    }

    BasicHolder fromMem;
    ASSERT_TRUE(fromMem->openFromMemory(mem.getData2(), mem.getSize(), log));
    listAndCheck(fromMem, entries);
    // A second open replaces the first one's entries.
    ASSERT_TRUE(fromMem->openFromMemory(mem.getData2(), mem.getSize(), log));
    EXPECT_EQ(fromMem->get_NumEntries(), 2);

    BasicHolder fromFile;
    ASSERT_TRUE(fromFile->openZip(p, nullptr, log));
    listAndCheck(fromFile, entries);

    // Adding to the opened file and writing back over it keeps the old entries.
    XS n2("more.txt");
    ASSERT_TRUE(fromFile->appendData(n2, (const unsigned char *)"more", 4, log));
    ASSERT_TRUE(fromFile->writeZip(nullptr, log));
    XS placeholder("nothing.zip");
    ASSERT_TRUE(fromFile->newZip(placeholder, log));
    if (haveTool("unzip")) {
        EXPECT_EQ(run("unzip -tq '" + path + "'"), 0);
    }
    BasicHolder again;
    ASSERT_TRUE(again->openZip(p, nullptr, log));
    int n = again->get_NumEntries();
    ASSERT_EQ(n, 3);
    velmora::XString last;
    ASSERT_TRUE(again->getEntryFilename(n - 1, last));
    EXPECT_EQ(std::string(last.getUtf8()), "more.txt");
    DataBuffer first;
    ASSERT_TRUE(again->inflateEntryToDb(0, first, nullptr, log));
    EXPECT_EQ(std::string((const char *)first.getData2(), first.getSize()), entries[0].second);
}

TEST(ZipWriteBasicZip, CappedInflateStopsAtItsBound)
{
    // 4 MB of one byte deflate to a few kilobytes: the capped inflate must stop at its bound
    // with at most that many bytes stored, whatever the entry would give.
    velmora::LogNull log;
    const std::string big(4 << 20, 'z');
    BasicHolder bz;
    XS name("zeros.bin"), small("small.txt"), zipName("c.zip");
    ASSERT_TRUE(bz->newZip(zipName, log));
    ASSERT_TRUE(bz->appendData(name, (const unsigned char *)big.data(), big.size(), log));
    ASSERT_TRUE(bz->appendData(small, (const unsigned char *)"tiny", 4, log));
    DataBuffer mem;
    ASSERT_TRUE(bz->writeToMemory(mem, nullptr, log));
    ASSERT_LT(mem.getSize(), 100000u);
    BasicHolder in;
    ASSERT_TRUE(in->openFromMemory(mem.getData2(), mem.getSize(), log));
    struct Case {
        int entry;
        long long cap;
        bool ok;
        bool over;
        unsigned size; // bytes in the buffer afterwards (an upper bound when over)
    };
    const Case cases[] = {
        {0, 1 << 20, false, true, 1 << 20},
        {0, 0, false, true, 0},
        {0, (long long)big.size(), true, false, (unsigned)big.size()},
        {0, (long long)big.size() - 1, false, true, (unsigned)big.size() - 1},
        {1, 4, true, false, 4},
        {1, 3, false, true, 3},
        {2, 100, false, false, 0}, // no such entry
    };
    for (const Case &c : cases) {
        DataBuffer out;
        bool over = true;
        EXPECT_EQ(in->inflateEntryToDbCapped(c.entry, out, c.cap, over, log), c.ok) << c.entry << " " << c.cap;
        EXPECT_EQ(over, c.over) << c.entry << " " << c.cap;
        if (c.ok)
            EXPECT_EQ(out.getSize(), c.size) << c.entry << " " << c.cap;
        else
            EXPECT_LE(out.getSize(), c.size) << c.entry << " " << c.cap;
    }
    // A bound far above the entry changes nothing; the buffer's earlier bytes stay in front.
    DataBuffer whole;
    whole.append("pre:", 4);
    bool over = true;
    ASSERT_TRUE(in->inflateEntryToDbCapped(1, whole, 1LL << 40, over, log));
    EXPECT_FALSE(over);
    EXPECT_EQ(std::string((const char *)whole.getData2(), whole.getSize()), "pre:tiny");
}
