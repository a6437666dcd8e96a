// The legacy zip codecs over the library's data sources and outputs: LZMA file to file
// (checked with xz in both directions), the PPMd fixtures made by 7-Zip and the implode and
// unshrink fixtures decoded from file data sources into buffer outputs, sources that deliver
// in small pieces or stall, and aborts through the progress monitor of the I/O parameters.
//
// ppmd_words_o6_m4.zip and ppmd_words_o16_m1.zip in data/ppmd were made with
// `7zz a -tzip -mm=PPMd:o=6:mem=4m` and `-mm=PPMd:o=16:mem=1m` from 300,002 bytes of
// seeded random words (the 1 MB model fills up and restarts on the way).
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CompressTestUtil.h"
#include "LegacyZipUtil.h"
#include "compress/Crc32.h"
#include "compress/Implode.h"
#include "compress/Lzma.h"
#include "compress/PpmdI1.h"
#include "compress/Unshrink.h"
#include "foundation/DataBuffer.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "system/BufferedStreams.h"
#include "system/DataOutput.h"
#include "system/DataSource.h"
#include "system/FileDataSource.h"
#include "system/IoParams.h"
#include "system/MemDataSource.h"
#include "system/OutputDataBuffer.h"
#include "system/OutputFile.h"
#include "common/TestSkip.h"

using namespace vmtest;
using velmora::DataBuffer;
using velmora::LzmaCodec;
using velmora::OutputDataBuffer;
using velmora::OutputFile;
using velmora::PpmdI1Platform;
using velmora::_vmFileDataSource;
using velmora::_vmIoParams;

namespace {

std::string legacyDir() { return std::string(VELMORA_TEST_DATA_DIR) + "/legacyzip"; }

uint32_t crcOf(const unsigned char *p, size_t n) { return velmora::ZipCRC::getCRC(p, (unsigned)n, nullptr); }

Bytes dbBytes(const DataBuffer &db) { return Bytes(db.getData2(), db.getData2() + db.getSize()); }

// A memory source that hands out at most `piece` bytes per read (random sizes up to it when
// `randomSplit`), and with `stallAt` >= 0 delivers nothing, without ending, from that offset.
class LwPieceSource : public velmora::_vmDataSource {
public:
    LwPieceSource(const Bytes &b, unsigned piece, bool randomSplit, long long stallAt = -1)
        : m_b(b), m_piece(piece), m_random(randomSplit), m_stallAt(stallAt), m_rng(piece * 7919u + 1)
    {
    }
    bool _readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &, unsigned,
                     velmora::LogBase &) override
    {
        numRead = 0;
        endOfData = false;
        if (m_stallAt >= 0 && (long long)m_pos >= m_stallAt)
            return true;
        size_t left = m_b.size() - m_pos;
        size_t n = m_random ? 1 + m_rng() % m_piece : m_piece;
        if (n > maxBytes)
            n = maxBytes;
        if (n > left)
            n = left;
        if (m_stallAt >= 0 && m_pos + n > (size_t)m_stallAt)
            n = (size_t)m_stallAt - m_pos;
        if (n > 0)
            memcpy(buf, m_b.data() + m_pos, n);
        m_pos += n;
        numRead = (unsigned)n;
        endOfData = m_pos == m_b.size();
        return true;
    }
    bool _endOfStream() override { return m_pos == m_b.size(); }

private:
    const Bytes &m_b;
    unsigned m_piece;
    bool m_random;
    long long m_stallAt;
    std::mt19937 m_rng;
    size_t m_pos = 0;
};

// Asks to stop once the reported progress reaches `stopAt` percent.
class LwStopAtPercent : public velmora::ProgressEvent {
public:
    explicit LwStopAtPercent(int stopAt) : m_stopAt(stopAt) {}
    void pevPercentDone(int percent, bool &abort) override
    {
        m_last = percent;
        abort = percent >= m_stopAt;
    }
    int m_stopAt;
    int m_last = -1;
};

bool openSource(_vmFileDataSource &src, const std::string &path, TestLog &log)
{
    return src.openDataSourceFileUtf8(path.c_str(), log);
}

} // namespace

TEST(LegacyStreams, LzmaFileToFileAgainstXz)
{
    if (!haveTool("xz") || !haveTool("cmp"))
        VM_SKIP(package) << "xz or cmp missing";
    const Bytes plain = mixedData(600000, 77);
    const std::string a = tempPath("lw_plain"), b = tempPath("lw_enc"), c = tempPath("lw_enc.lzma"),
                      d = tempPath("lw_xzout"), e = tempPath("lw_ours"), f = tempPath("lw_xz.lzma"),
                      g = tempPath("lw_ours2");
    ASSERT_TRUE(writeFile(a, plain));

    // Ours: file -> LZMA file. The source's counting read sees every byte.
    {
        TestLog log;
        _vmFileDataSource src;
        ASSERT_TRUE(openSource(src, a, log));
        src.m_computeCrc = true;
        OutputFile *of = OutputFile::createFileUtf8(b.c_str(), log);
        ASSERT_NE(nullptr, of);
        EXPECT_TRUE(LzmaCodec::_vmLzmaEncode(src, *of, (long long)plain.size(), log)) << log.errors;
        EXPECT_EQ((long long)plain.size(), src.getByteCount64());
        EXPECT_EQ(crcOf(plain.data(), plain.size()), src.getFinalCrc());
        delete of;
    }
    Bytes enc;
    ASSERT_TRUE(readFile(b, enc));
    ASSERT_GT(enc.size(), 5u);
    EXPECT_EQ(0x5D, enc[0]);
    // xz reads the .lzma form: the 5 property bytes, the 8-byte size, the data.
    Bytes alone(enc.begin(), enc.begin() + 5);
    zipPut(alone, (uint32_t)plain.size(), 4);
    zipPut(alone, 0, 4);
    alone.insert(alone.end(), enc.begin() + 5, enc.end());
    ASSERT_TRUE(writeFile(c, alone));
    EXPECT_EQ(0, runShell("xz --format=lzma -dc " + c + " > " + d + " && cmp -s " + a + " " + d));

    // Ours back: LZMA file -> file, with the known size; and with an unknown size the stream
    // (no end marker) runs out.
    for (int known = 1; known >= 0; --known) {
        TestLog log;
        _vmFileDataSource src;
        ASSERT_TRUE(openSource(src, b, log));
        OutputFile *of = OutputFile::createFileUtf8(e.c_str(), log);
        ASSERT_NE(nullptr, of);
        _vmIoParams io;
        bool ok = LzmaCodec::LzmaDecodeSrcOut(*of, src, false, known ? (long long)plain.size() : -1, io, log);
        delete of;
        if (known) {
            EXPECT_TRUE(ok) << log.errors << log.data;
            EXPECT_EQ(0, runShell("cmp -s " + a + " " + e));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(log.hasData("LzmaError")) << log.data;
        }
    }

    // xz's stream (size field all ones, end marker) decoded by ours from file to file.
    ASSERT_EQ(0, runShell("xz --format=lzma -6 -c " + a + " > " + f));
    {
        TestLog log;
        _vmFileDataSource src;
        ASSERT_TRUE(openSource(src, f, log));
        OutputFile *of = OutputFile::createFileUtf8(g.c_str(), log);
        ASSERT_NE(nullptr, of);
        _vmIoParams io;
        EXPECT_TRUE(LzmaCodec::LzmaDecodeSrcOut(*of, src, true, 12345, io, log)) << log.errors << log.data;
        delete of;
        EXPECT_EQ(0, runShell("cmp -s " + a + " " + g));
    }
    for (const std::string &p : {a, b, c, d, e, f, g})
        remove(p.c_str());
}

TEST(LegacyStreams, LzmaAndPpmdFromSourcesInPiecesAndStalls)
{
    const Bytes plain = mixedData(200000, 5);
    DataBuffer lz;
    TestLog elog;
    ASSERT_TRUE(LzmaCodec::lzmaEncodeMem(plain.data(), (unsigned)plain.size(), lz, elog));
    const Bytes lzb = dbBytes(lz);
    DataBuffer pin, pp;
    pin.append(plain.data(), (unsigned)plain.size());
    {
        PpmdI1Platform p;
        _vmIoParams io;
        TestLog log;
        ASSERT_TRUE(p.EncodeDb(0, 8, 16, pin, pp, io, log)) << log.errors;
    }
    const Bytes ppb = dbBytes(pp);
    struct Split {
        unsigned piece;
        bool random;
    } splits[] = {{1, false}, {7, false}, {4096, true}, {100000, false}, {1u << 30, false}};
    for (const Split &s : splits) {
        {
            LwPieceSource src(lzb, s.piece, s.random);
            DataBuffer out;
            OutputDataBuffer od(&out);
            _vmIoParams io;
            TestLog log;
            EXPECT_TRUE(LzmaCodec::LzmaDecodeSrcOut(od, src, false, (long long)plain.size(), io, log))
                << s.piece << log.errors << log.data;
            EXPECT_TRUE(plain == dbBytes(out)) << s.piece;
        }
        {
            LwPieceSource src(ppb, s.piece, s.random);
            DataBuffer out;
            OutputDataBuffer od(&out);
            _vmIoParams io;
            TestLog log;
            PpmdI1Platform p;
            EXPECT_TRUE(p.DecodeSourceToOutput(0, 8, 16, src, od, io, log)) << s.piece << log.errors;
            EXPECT_TRUE(plain == dbBytes(out)) << s.piece;
        }
    }
    // A source that stops delivering before its end is a failure, not an early end.
    {
        LwPieceSource src(lzb, 1000, false, 30000);
        DataBuffer out;
        OutputDataBuffer od(&out);
        _vmIoParams io;
        TestLog log;
        EXPECT_FALSE(LzmaCodec::LzmaDecodeSrcOut(od, src, false, (long long)plain.size(), io, log));
        EXPECT_TRUE(log.hasError("Data source delivered no data before its end.")) << log.errors;
        EXPECT_LT(out.getSize(), plain.size());
    }
    {
        LwPieceSource src(ppb, 1000, false, 30000);
        DataBuffer out;
        OutputDataBuffer od(&out);
        _vmIoParams io;
        TestLog log;
        PpmdI1Platform p;
        EXPECT_FALSE(p.DecodeSourceToOutput(0, 8, 16, src, od, io, log));
        EXPECT_TRUE(log.hasError("Data source delivered no data before its end.")) << log.errors;
    }
    // The same PPMd stream through the Db form with I/O parameters.
    {
        PpmdI1Platform p;
        DataBuffer out;
        _vmIoParams io;
        TestLog log;
        ASSERT_TRUE(p.DecodeDb(0, 8, 16, pp, out, io, log)) << log.errors;
        EXPECT_TRUE(plain == dbBytes(out));
    }
}

TEST(LegacyStreams, PpmdSevenZipFixturesFromFileSources)
{
    for (const char *name : {"ppmd_words_o6_m4.zip", "ppmd_words_o16_m1.zip"}) {
        Bytes zip;
        ASSERT_TRUE(readFile(std::string(VELMORA_TEST_DATA_DIR) + "/ppmd/" + name, zip)) << name;
        std::vector<ZipEntryInfo> entries;
        ASSERT_TRUE(readZipEntries(zip, entries)) << name;
        ASSERT_EQ(1u, entries.size());
        const ZipEntryInfo &e = entries[0];
        ASSERT_EQ(98u, e.method);
        ASSERT_GT(e.data.size(), 2u);
        int order = 0, mem = 0, restore = 0;
        PpmdI1Platform::parseZipWord(e.data[0] | (e.data[1] << 8), order, mem, restore);
        // The file source starts past the property word.
        const std::string path = tempPath("lw_ppmd");
        ASSERT_TRUE(writeFile(path, e.data));
        TestLog log;
        _vmFileDataSource src;
        ASSERT_TRUE(openSource(src, path, log));
        ASSERT_TRUE(src.fseekAbsolute64(2, log));
        src.m_computeCrc = true;
        DataBuffer out;
        OutputDataBuffer od(&out);
        _vmIoParams io;
        PpmdI1Platform p;
        p.setOutputLimit(e.size);
        EXPECT_TRUE(p.DecodeSourceToOutput(restore, order, mem, src, od, io, log)) << name << log.errors;
        EXPECT_EQ(e.size, out.getSize()) << name;
        EXPECT_EQ(e.crc, crcOf(out.getData2(), out.getSize())) << name;
        EXPECT_EQ(e.compSize - 2, (uint32_t)src.getByteCount64()) << name;
        EXPECT_EQ(crcOf(e.data.data() + 2, e.data.size() - 2), src.getFinalCrc()) << name;
        if (std::string(name).find("m1") != std::string::npos) {
            EXPECT_GT(p.modelRestores(), 0u) << name;
        }
        remove(path.c_str());
    }
}

TEST(LegacyStreams, ImplodeAndUnshrinkFixturesFromFileSources)
{
    const std::string dir = legacyDir();
    int decoded[2] = {0, 0};
    // Every fixture of the directory whose method is 6 or 1.
    std::vector<std::string> files;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *de = readdir(d)) {
            std::string n = de->d_name;
            if ((n.compare(0, 8, "implode_") == 0 || n.compare(0, 7, "shrink_") == 0) && n.size() > 4 &&
                n.substr(n.size() - 4) == ".zip")
                files.push_back(n);
        }
        closedir(d);
    }
    ASSERT_GE(files.size(), 20u);
    const std::string path = tempPath("lw_legacy");
    for (const std::string &name : files) {
        Bytes zip;
        ASSERT_TRUE(readFile(dir + "/" + name, zip)) << name;
        std::vector<ZipEntryInfo> entries;
        ASSERT_TRUE(readZipEntries(zip, entries)) << name;
        for (const ZipEntryInfo &e : entries) {
            if (e.method != 6 && e.method != 1)
                continue;
            ASSERT_TRUE(writeFileAny(path, e.data));
            TestLog log;
            _vmFileDataSource src;
            ASSERT_TRUE(openSource(src, path, log));
            DataBuffer out;
            OutputDataBuffer od(&out);
            _vmIoParams io;
            bool ok;
            if (e.method == 6) {
                velmora::Implode imp;
                imp.setOutputLimit(e.size);
                ok = imp.UnImplodeSrcOut(src, od, (e.flags & 2) != 0, (e.flags & 4) != 0, io, log);
            } else {
                velmora::Unshrink u;
                ok = u.unshrinkSrcOut(src, od, e.size, io, log);
            }
            EXPECT_TRUE(ok) << name << " " << e.name << " " << log.errors;
            EXPECT_EQ(e.size, out.getSize()) << name << " " << e.name;
            EXPECT_EQ(e.crc, crcOf(out.getData2(), out.getSize())) << name << " " << e.name;
            EXPECT_EQ((long long)e.data.size(), src.getByteCount64()) << name;
            ++decoded[e.method == 6 ? 0 : 1];
            // The same from a source that delivers a few bytes at a time.
            LwPieceSource pieces(e.data, 13, true);
            DataBuffer out2;
            OutputDataBuffer od2(&out2);
            if (e.method == 6) {
                velmora::Implode imp;
                imp.setOutputLimit(e.size);
                ok = imp.UnImplodeSrcOut(pieces, od2, (e.flags & 2) != 0, (e.flags & 4) != 0, io, log);
            } else {
                velmora::Unshrink u;
                ok = u.unshrinkSrcOut(pieces, od2, e.size, io, log);
            }
            EXPECT_TRUE(ok) << name << " pieces " << log.errors;
            EXPECT_TRUE(dbBytes(out) == dbBytes(out2)) << name << " pieces";
        }
    }
    remove(path.c_str());
    EXPECT_GE(decoded[0], 10);
    EXPECT_GE(decoded[1], 5);

    // A failing output fails the call; an abort requested before the read stops it there.
    {
        Bytes zip;
        ASSERT_TRUE(readFile(dir + "/shrink_text.zip", zip));
        std::vector<ZipEntryInfo> entries;
        ASSERT_TRUE(readZipEntries(zip, entries));
        ASSERT_FALSE(entries.empty());
        velmora::_vmMemoryDataSource src;
        src.initializeMemSource((const char *)entries[0].data.data(), (unsigned)entries[0].data.size());
        velmora::ProgressMonitor pm(nullptr, 0, 100, 0);
        _vmIoParams io(&pm);
        TestLog log;
        log.m_abortCurrent = true;
        DataBuffer out;
        OutputDataBuffer od(&out);
        velmora::Unshrink u;
        EXPECT_FALSE(u.unshrinkSrcOut(src, od, 0, io, log));
        EXPECT_TRUE(log.hasError("Aborted by application callback.")) << log.errors;
        EXPECT_EQ(0u, out.getSize());
    }
}

TEST(LegacyStreams, AbortThroughTheIoParamsStopsALongDecode)
{
    // About 1 MB of output; the callback stops at 60 % of the progress that the source or the
    // output reports.
    const Bytes plain = mixedData(1000000, 99);
    DataBuffer lz;
    TestLog elog;
    ASSERT_TRUE(LzmaCodec::lzmaEncodeMem(plain.data(), (unsigned)plain.size(), lz, elog));
    DataBuffer pin, pp;
    pin.append(plain.data(), (unsigned)plain.size());
    {
        PpmdI1Platform p;
        TestLog log;
        ASSERT_TRUE(p.EncodeDb(0, 6, 16, pin, pp, nullptr, log));
    }
    const std::string path = tempPath("lw_abort");
    for (int codec = 0; codec < 2; ++codec) {
        const DataBuffer &comp = codec == 0 ? lz : pp;
        ASSERT_TRUE(writeFile(path, dbBytes(comp)));
        // The abort is seen by the source (its progress, in a read) or by the output (its
        // progress, in a write); either way the codec ends with its abort result.
        for (int viaSource = 1; viaSource >= 0; --viaSource) {
            TestLog log;
            _vmFileDataSource src;
            ASSERT_TRUE(openSource(src, path, log));
            LwStopAtPercent stop(60);
            velmora::ProgressMonitor pm(&stop, 0, 100,
                                        viaSource ? (long long)comp.getSize() : (long long)plain.size());
            _vmIoParams io(&pm);
            DataBuffer out;
            OutputDataBuffer od(&out);
            src.m_reportProgress = viaSource != 0;
            od.m_reportProgress = viaSource == 0;
            bool ok;
            if (codec == 0) {
                ok = LzmaCodec::LzmaDecodeSrcOut(od, src, false, (long long)plain.size(), io, log);
            } else {
                PpmdI1Platform p;
                ok = p.DecodeSourceToOutput(0, 6, 16, src, od, io, log);
            }
            EXPECT_FALSE(ok) << codec << viaSource;
            EXPECT_TRUE(log.hasError("Aborted by application callback.")) << codec << viaSource << log.errors;
            EXPECT_FALSE(log.hasData("LzmaError")) << log.data;
            EXPECT_GE(stop.m_last, 60);
            EXPECT_GT(out.getSize(), 0u) << codec;
            EXPECT_LT(out.getSize(), plain.size()) << codec;
            EXPECT_LT(src.getByteCount64(), (long long)comp.getSize()) << codec;
            // What was written is the start of the data.
            EXPECT_EQ(0, memcmp(out.getData2(), plain.data(), out.getSize())) << codec;
        }
    }
    remove(path.c_str());
}

namespace {

// An output that refuses every write once `limit` bytes are in.
class LwRefusingOutput : public velmora::_vmOutput {
public:
    explicit LwRefusingOutput(unsigned limit) : m_limit(limit) {}
    bool _writeBytes(const char *, unsigned n, _vmIoParams &, velmora::LogBase &) override
    {
        if (m_taken + n > m_limit) {
            ++m_refused;
            return false;
        }
        m_taken += n;
        return true;
    }
    unsigned m_limit;
    unsigned m_taken = 0;
    unsigned m_refused = 0;
};

} // namespace

TEST(LegacyStreams, LzmaBufferedFormsAndFailures)
{
    const Bytes plain = mixedData(300000, 11);
    DataBuffer lz;
    TestLog elog;
    ASSERT_TRUE(LzmaCodec::lzmaEncodeMem(plain.data(), (unsigned)plain.size(), lz, elog));
    // The buffered reader and writer given by the caller; the writer is flushed.
    {
        velmora::_vmMemoryDataSource src;
        src.initializeMemSource((const char *)lz.getData2(), lz.getSize());
        velmora::BufferedSource bs;
        bs.put_DataSource(&src);
        DataBuffer out;
        OutputDataBuffer od(&out);
        velmora::BufferedOutput bo;
        bo.put_Output(&od);
        _vmIoParams io;
        TestLog log;
        EXPECT_TRUE(LzmaCodec::LzmaDecode(bo, bs, false, (long long)plain.size(), io, log)) << log.errors;
        EXPECT_EQ(0u, bo.heldBytes());
        EXPECT_TRUE(plain == dbBytes(out));
        bo.put_Output(nullptr);
    }
    // A target that refuses stops the decoding with the write result.
    {
        velmora::_vmMemoryDataSource src;
        src.initializeMemSource((const char *)lz.getData2(), lz.getSize());
        LwRefusingOutput refusing(100000);
        _vmIoParams io;
        TestLog log;
        EXPECT_FALSE(LzmaCodec::LzmaDecodeSrcOut(refusing, src, false, (long long)plain.size(), io, log));
        EXPECT_TRUE(log.hasData("LzmaError=9")) << log.data;
        EXPECT_LE(refusing.m_taken, 100000u);
        // Refused at the first flush past the limit (and the final flush), not at each of
        // the 64 KB flushes of the rest of the data.
        EXPECT_GE(refusing.m_refused, 1u);
        EXPECT_LE(refusing.m_refused, 2u);
    }
    // An empty source: no property bytes.
    {
        velmora::_vmMemoryDataSource src;
        DataBuffer out;
        OutputDataBuffer od(&out);
        _vmIoParams io;
        TestLog log;
        EXPECT_FALSE(LzmaCodec::LzmaDecodeSrcOut(od, src, false, -1, io, log));
        EXPECT_TRUE(log.hasError("Failed to read LZMA properties bytes.")) << log.errors;
    }
    // The encoder over a source that stalls before its end fails; over an output that
    // refuses, too.
    {
        LwPieceSource src(plain, 4096, false, 100000);
        DataBuffer out;
        OutputDataBuffer od(&out);
        TestLog log;
        EXPECT_FALSE(LzmaCodec::_vmLzmaEncode(src, od, (long long)plain.size(), log));
    }
    {
        velmora::_vmMemoryDataSource src;
        src.initializeMemSource((const char *)plain.data(), (unsigned)plain.size());
        LwRefusingOutput refusing(1000);
        TestLog log;
        EXPECT_FALSE(LzmaCodec::_vmLzmaEncode(src, refusing, (long long)plain.size(), log));
    }
}
