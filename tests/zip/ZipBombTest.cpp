// Zip bombs: central records whose local data overlap (2,000 entries over one local file,
// an entry holding another's header) are refused at open; the total an extraction writes
// stops at MaxExtractSize, removing the file it was writing; a single entry that expands a
// thousandfold still extracts within bounded memory.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include "ZipTestUtil.h"
#include "zip/ZipSystem.h"

using namespace ziptest;
using velmora::DataBuffer;

namespace {

// The overlapping-entries bomb: one local file of 16 MiB of zeros, deflated, and 2,000
// central records pointing at it under their own names.
const char *const kOverlapAll = R"(
data = b'\0' * (16 << 20)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
comp = c.compress(data) + c.flush()
crc = zlib.crc32(data)
name = b'kernel.bin'
body = bytearray(struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 8, 0, 0x21, crc, len(comp), len(data), len(name), 0))
body += name + comp
cd = bytearray()
for i in range(2000):
    n = b'f%04d.bin' % i
    cd += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 8, 0, 0x21, crc, len(comp), len(data),
                      len(n), 0, 0, 0, 0, 0, 0) + n
eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 2000, 2000, len(cd), len(body), 0)
open(out, 'wb').write(bytes(body + cd + eocd))
)";

// Two stored entries as written.
#define VM_TWO_ENTRIES "\nz = zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED)\n" \
                       "z.writestr('a.bin', b'A' * 1000)\nz.writestr('b.bin', b'B' * 1000)\nz.close()\n"
const char *const kTwoEntries = VM_TWO_ENTRIES;

// The same two, the first one's data declared to run over the second's local header (each
// data range quotes the next, as in the non-recursive overlapped bombs).
const char *const kOverlapNested = VM_TWO_ENTRIES R"(
raw = bytearray(open(out, 'rb').read())
cdpos = raw.find(b'PK\x01\x02')
struct.pack_into('<II', raw, cdpos + 20, 2000, 2000)
open(out, 'wb').write(bytes(raw))
)";
#undef VM_TWO_ENTRIES

class ZipBombTest : public PyZipTest {
protected:
    ZipBombTest() : PyZipTest("bomb") {}
};

long long fileSize(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

long maxRssKb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

} // namespace

TEST_F(ZipBombTest, OverlappingEntriesAreRefusedAtOpen)
{
    struct Case {
        const char *name;
        const char *script;
        bool opens;
    } cases[] = {
        {"2000 entries over one local file", kOverlapAll, false},
        {"one entry's data over the next header", kOverlapNested, false},
        {"the same entries as written", kTwoEntries, true},
    };
    for (const Case &c : cases) {
        const std::string path = m_root + "/case.zip";
        ASSERT_TRUE(pyZip(path, c.script)) << c.name;
        // From the file and from memory.
        ZipHolder z;
        XS p(path);
        EXPECT_EQ(c.opens, z->OpenZip(p, nullptr)) << c.name;
        if (!c.opens) {
            EXPECT_NE(std::string::npos, errorText(*z.z).find("Zip entries overlap")) << c.name;
            // No entry of the refused archive stays to be extracted.
            EXPECT_EQ(0, z->get_NumEntries()) << c.name;
            XS dir(m_target);
            EXPECT_EQ(0, z->Unzip(dir, nullptr)) << c.name;
        } else {
            EXPECT_EQ(2, z->get_NumEntries());
        }
        Bytes raw;
        ASSERT_TRUE(readFile(path, raw));
        DataBuffer db;
        db.append(raw.data(), (unsigned)raw.size());
        ZipHolder m;
        EXPECT_EQ(c.opens, m->OpenFromMemory(db, nullptr)) << c.name;
        // Appended to an archive already held, the refused entries do not join it.
        if (!c.opens) {
            const std::string good = m_root + "/good.zip";
            ASSERT_TRUE(pyZip(good, kTwoEntries));
            ZipHolder a;
            XS g(good);
            ASSERT_TRUE(a->OpenZip(g, nullptr));
            EXPECT_FALSE(a->AppendZip(p));
            EXPECT_EQ(2, a->get_NumEntries()) << c.name;
        }
    }
    EXPECT_NE(0, run("find " + m_target + " -type f | grep -q ."));  // nothing was written
}

TEST_F(ZipBombTest, TotalLimitStopsTheExtractionAndRemovesThePartialFile)
{
    const std::string path = m_root + "/three.zip";
    ASSERT_TRUE(pyZip(path, "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                            "for n in ('a', 'b', 'c'):\n"
                            "    z.writestr(n + '.bin', n.encode() * (1 << 20))\n"
                            "z.close()\n"));
    ZipHolder z;
    XS p(path);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    EXPECT_EQ(velmora::ZipSystem::kDefaultMaxExtractSize, z->get_MaxExtractSize());
    z->put_MaxExtractSize((5LL << 20) / 2);  // room for two and a half entries
    XS dir(m_target);
    EXPECT_EQ(-1, z->Unzip(dir, nullptr));
    EXPECT_NE(std::string::npos, errorText(*z.z).find("MaxExtractSize")) << errorText(*z.z);
    EXPECT_EQ(1LL << 20, fileSize(m_target + "/a.bin"));
    EXPECT_EQ(1LL << 20, fileSize(m_target + "/b.bin"));
    EXPECT_EQ(-1, fileSize(m_target + "/c.bin"));  // the partial file is gone

    // The limit counts each extraction on its own; 0 lifts it; a negative value is 0.
    run("rm -rf " + m_target + "/*");
    z->put_MaxExtractSize(3LL << 20);
    EXPECT_EQ(3, z->Unzip(dir, nullptr));
    EXPECT_EQ(3, z->Unzip(dir, nullptr));
    z->put_MaxExtractSize(-5);
    EXPECT_EQ(0, z->get_MaxExtractSize());
    EXPECT_EQ(3, z->Unzip(dir, nullptr));

    // One entry's own extraction stops at the limit as well.
    run("rm -rf " + m_target + "/*");
    z->put_MaxExtractSize(1000);
    EntryHolder e(z->GetEntryByIndex(0));
    ASSERT_TRUE(e.e);
    EXPECT_FALSE(e->Extract(dir, nullptr));
    EXPECT_EQ(-1, fileSize(m_target + "/a.bin"));
    EXPECT_NE(std::string::npos, errorText(*e.e).find("MaxExtractSize")) << errorText(*e.e);
}

TEST_F(ZipBombTest, SingleEntryBombExtractsInBoundedMemory)
{
    const std::string path = m_root + "/one.zip";
    // 128 MiB of zeros deflate to about 128 KB.
    ASSERT_TRUE(pyZip(path, "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                            "with z.open('zeros.bin', 'w', force_zip64=False) as f:\n"
                            "    block = b'\\0' * (1 << 20)\n"
                            "    for i in range(128):\n"
                            "        f.write(block)\n"
                            "z.close()\n"));
    EXPECT_LT(fileSize(path), 1LL << 20);
    ZipHolder z;
    XS p(path);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    const long before = maxRssKb();
    XS dir(m_target);
    EXPECT_EQ(1, z->Unzip(dir, nullptr)) << errorText(*z.z);
    EXPECT_EQ(128LL << 20, fileSize(m_target + "/zeros.bin"));
    // Streamed through fixed buffers: the peak grows by far less than the data.
    EXPECT_LT(maxRssKb() - before, 32L * 1024);
}
