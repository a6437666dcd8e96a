// Streamed writing of file entries: generated sources (no file on disk behind them) through
// the deflate encoder and the ciphers to the archive, checked by Debian's readers; one entry
// past 4 GiB for ZIP64; percent-done and abort during a write.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <cstring>
#include <string>

#include "ZipTestUtil.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressEvent.h"
#include "system/DataSource.h"
#include "system/IoParams.h"
#include "zip/ZipEntryFile.h"
#include "zip/ZipSystem.h"
#include "zip/ZipWriter.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Produces `total` bytes of numbered text lines, with a run of pseudo-random bytes now and
// then so the encoder sees both kinds of data. It can be rewound (the traditional cipher
// reads its source twice).
class PatternSource : public _vmDataSource {
public:
    explicit PatternSource(long long total) : m_total(total), m_pos(0), m_rng(12345) {}
    // Fills the buffer as far as the remaining bytes allow. The end is reported together with the
    // last bytes, not by a later empty read; a source of zero bytes gives numRead 0 and the end at
    // once.
    bool _readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &, unsigned,
                     LogBase &) override
    {
        long long left = m_total - m_pos;
        // The comparison is made in 64 bits, since more than 4 GiB may be left; the cast happens
        // only when the value is below maxBytes.
        unsigned n = left < (long long)maxBytes ? (unsigned)left : maxBytes;
        for (unsigned i = 0; i < n; ++i) {
            long long p = m_pos + i;
            // One 64 KiB block in sixteen is pseudo-random, first bytes 983040 to 1048575 (block
            // 15). The choice depends on the position and not on the buffer size, so one large
            // read and many small ones give the same bytes.
            if ((p >> 16) % 16 == 15) {
                m_rng = m_rng * 6364136223846793005ULL + 1442695040888963407ULL;
                // The top byte is used because the low bits of such a generator repeat after short
                // periods.
                buf[i] = (char)(m_rng >> 56);
            } else {
                static const char line[] = "the quick brown fox jumps over the lazy dog 0123456789\n";
                // The line has 55 characters; p >> 12 moves the phase by one every 4096 bytes, so
                // position 4096 gives 4097 % 55 = 27 instead of 26.
                buf[i] = line[(p + (p >> 12)) % (sizeof(line) - 1)];
            }
        }
        m_pos += n;
        numRead = n;
        endOfData = m_pos >= m_total;
        return true;
    }

    bool _endOfStream() override { return m_pos >= m_total; }
    // The generator state must go back with the position; otherwise the second pass would return
    // other bytes in the random blocks.
    void _rewindDataSource() override
    {
        m_pos = 0;
        m_rng = 12345;
    }

private:
    long long m_total;
    long long m_pos;
    unsigned long long m_rng;
};

struct OpenerCtx {
    long long size;
};

// Ignores the path it is given and reports the generated size instead of the placeholder's one
// byte. The new source is not freed here, so the caller takes it over.
_vmDataSource *openPattern(const StringBuffer &, long long &size, bool &notFound, void *ctx, LogBase &)
{
    notFound = false;
    size = static_cast<OpenerCtx *>(ctx)->size;
    return new PatternSource(size);
}

// An archive of one file entry named data.txt, whose bytes come from a pattern source.
struct StreamedZip {
    std::string dir;
    std::string placeholder;
    ZipSystem *zs = nullptr;
    LogNull log;

    StreamedZip(const char *tag)
    {
        dir = ziptest::makeTempDir(tag);
        placeholder = dir + "/placeholder";
        ziptest::writeText(placeholder, "x");
        zs = ZipSystem::createNewZipSystem();
    }
    ~StreamedZip()
    {
        // The entries are cleared while the system is still referenced; the folder goes last.
        zs->clearZipSystem(log);
        zs->decRefCount();
        ziptest::run("rm -rf '" + dir + "'");
    }
    bool addEntry(int method, int level)
    {
        ZipEntryFile *e = ZipEntryFile::createFileZipEntry(zs, 1, "data.txt", placeholder.c_str(), false, log);
        if (!e)
            return false;
        e->_put_CompressionMethod(method);
        e->_put_CompressionLevel(level);
        return zs->insertZipEntry2(e);
    }
    // True only if the sink opens, the writer succeeds, the commit goes through and leftOut stays
    // empty. The chain stops at the first failure, so an aborted write never reaches commit.
    bool write(long long size, const std::string &out, ProgressEvent *pev = nullptr)
    {
        // Declared before the writer, which is handed a pointer to it, so it is destroyed after
        // the writer.
        OpenerCtx ctx{size};
        ZipArchiveWriter w(*zs, pev, log);
        w.setSourceOpener(openPattern, &ctx);
        ZipWriteSinkFile sink;
        StringBuffer leftOut, comment;
        return sink.create(out.c_str(), log) && w.writeArchive(comment, false, sink, leftOut) &&
               sink.commit(log) && leftOut.getSize() == 0;
    }
};

struct StreamCase {
    int method;
    int encryption; // 0 none, 5 traditional, 4 WinZip AES
    int keyLength;
};

} // namespace

TEST(ZipWriteStream, MethodsAndCiphersPassReaders)
{
    if (!ziptest::haveTool("7zz") || !ziptest::haveTool("unzip"))
        VM_SKIP(package) << "7zz or unzip not installed";
    const StreamCase cases[] = {{0, 0, 0}, {8, 0, 0}, {8, 5, 0}, {0, 5, 0}, {8, 4, 128}, {8, 4, 256}, {0, 4, 192}};
    // 3145745 bytes: 48 blocks of 64 KiB, three of them random (15, 31 and 47), and a 17-byte tail
    // that fills no whole block.
    const long long size = 3 * 1024 * 1024 + 17;
    for (const StreamCase &c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method) + " encryption " + std::to_string(c.encryption));
        StreamedZip z("stream");
        ASSERT_TRUE(z.addEntry(c.method, 6));
        z.zs->m_encryption = c.encryption;
        if (c.encryption) {
            z.zs->m_encryptKeyLength = c.keyLength;
            z.zs->m_encryptPassword.setFromUtf8("s3cret");
        }
        std::string out = z.dir + "/s.zip";
        ASSERT_TRUE(z.write(size, out));
        // The bytes as a reader sees them, against the source's own bytes.
        PatternSource ref(size);
        std::string expect((size_t)size, '\0');
        unsigned got = 0;
        bool end = false;
        _vmIoParams io;
        LogNull log;
        ASSERT_TRUE(ref._readSource(&expect[0], (unsigned)size, got, end, io, 0, log));
        ziptest::writeText(z.dir + "/expect.txt", expect);
        // The local header is rewritten in place: no data descriptor, and it agrees with the
        // central record.
        EXPECT_EQ(0, ziptest::run("/usr/bin/python3 -c \"import zipfile,struct,sys\n"
                                  "z=zipfile.ZipFile(sys.argv[1]);i=z.infolist()[0];f=open(sys.argv[1],'rb')\n"
                                  "f.seek(i.header_offset);h=f.read(30)\n"
                                  "fl,crc,cs,us=struct.unpack('<6xH6xIII',h[:26])\n"
                                  "sys.exit(0 if not fl&8 and not i.flag_bits&8 and cs==i.compress_size and "
                                  "us==i.file_size and (crc==i.CRC) else 1)\" '" + out + "'"));
        std::string pw = c.encryption ? " -p's3cret'" : "";
        EXPECT_EQ(0, ziptest::run("7zz t" + pw + " '" + out + "'"));
        EXPECT_EQ(0, ziptest::run("(cd '" + z.dir + "' && 7zz x -y -oout7" + pw + " s.zip && cmp out7/data.txt expect.txt)"));
        if (c.encryption != 4) {
            std::string upw = c.encryption ? " -P s3cret" : "";
            EXPECT_EQ(0, ziptest::run("unzip -t" + upw + " '" + out + "'"));
        }
    }
}

namespace {
class PercentRecorder : public ProgressEvent {
public:
    // Percentages stop at 100, so 101 means no abort; last starts at -1 so that a first report of
    // 0 counts as rising.
    int calls = 0, last = -1, abortAt = 101;
    bool increasing = true;
    void pevPercentDone(int percent, bool &abort) override
    {
        ++calls;
        // Repeated values are allowed; only a step back clears the flag.
        if (percent < last)
            increasing = false;
        last = percent;
        abort = percent >= abortAt;
    }
};
} // namespace

TEST(ZipWriteStream, PercentDoneAndAbort)
{
    {
        StreamedZip z("pct");
        ASSERT_TRUE(z.addEntry(8, 6));
        PercentRecorder rec;
        ASSERT_TRUE(z.write(20 * 1024 * 1024, z.dir + "/p.zip", &rec));
        EXPECT_GT(rec.calls, 5);
        EXPECT_TRUE(rec.increasing);
        EXPECT_EQ(100, rec.last);
    }
    {
        StreamedZip z("abort");
        ASSERT_TRUE(z.addEntry(8, 6));
        PercentRecorder rec;
        // The first report of 30 or more asks for the abort. write must then fail before 100 is
        // reported and leave no file, because nothing was committed.
        rec.abortAt = 30;
        std::string out = z.dir + "/a.zip";
        EXPECT_FALSE(z.write(20 * 1024 * 1024, out, &rec));
        EXPECT_LT(rec.last, 100);
        EXPECT_FALSE(ziptest::exists(out));
    }
}

// One entry past 4 GiB streamed from a generated source: ZIP64 local and central records and
// a 64-bit data descriptor. Long-running, so release builds only.
TEST(ZipWriteStream, EntryPast4GiB)
{
#ifndef NDEBUG
    VM_SKIP(build) << "release configuration only";
#else
    bool have7z = ziptest::haveTool("7zz");
    if (!have7z && !ziptest::exists("/usr/bin/python3"))
        VM_SKIP(package) << "neither 7zz nor python3 installed";
    StreamedZip z("big");
    struct statvfs sv;
    // 3 GiB is enough although the entry is larger: fifteen sixteenths of it is repeating text
    // that deflates to a fraction. A failing statvfs skips the test too.
    if (statvfs(z.dir.c_str(), &sv) != 0 || (unsigned long long)sv.f_bavail * sv.f_frsize < (3ULL << 30))
        VM_SKIP(machine) << "not enough free disk space";
    ASSERT_TRUE(z.addEntry(8, 1));
    // 4295090753 bytes. Cut to 32 bits this would be 123457, so the size check at the end tells a
    // real 64-bit size from a wrapped one.
    const long long size = (4LL << 30) + 123457;
    std::string out = z.dir + "/big.zip";
    ASSERT_TRUE(z.write(size, out));
    if (have7z)
        EXPECT_EQ(0, ziptest::run("7zz t '" + out + "'"));
    else
        EXPECT_EQ(0, ziptest::run("/usr/bin/python3 -m zipfile -t '" + out + "'"));
    EXPECT_EQ(0, system(("/usr/bin/python3 -c \"import zipfile,sys; i=zipfile.ZipFile(sys.argv[1]).infolist()[0]; "
                         "sys.exit(0 if i.file_size==" + std::to_string(size) + " else 1)\" '" + out + "'")
                            .c_str()));
#endif
}
