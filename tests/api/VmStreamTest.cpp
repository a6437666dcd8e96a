// The stream handle VmStream: its properties, the reads and writes of every form through a
// pair of joined handles (with VmBinData and VmStringBuilder among them), pumping between
// files, the Async twins on the pool, invalid handles, and a producer thread moving 1 GiB
// through one handle to a consumer reading through another (64 MiB under the sanitizers).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "ApiTestUtil.h"
#include "api/VmBaseProgress.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmStream.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "common/StreamPattern.h"
#include "common/ValueBytes.h"

using testcommon::bytesOf;

namespace {

using testcommon::kBigTransfer;

// A writer joined to a reader: what the writer writes, the reader reads.
struct Pair {
    Pair()
    {
        writer.put_Utf8(true);
        reader.put_Utf8(true);
        EXPECT_TRUE(writer.SetSinkStream(reader));
        reader.put_ReadTimeoutMs(5000);
    }
    VmStream writer, reader;
};

} // namespace

TEST(VmStream, PropertiesRoundTrip)
{
    VmStream s;
    s.put_Utf8(true);
    struct IntProp {
        void (VmStream::*put)(int);
        int (VmStream::*get)();
        int value;
    };
    const IntProp ints[] = {
        {&VmStream::put_ReadTimeoutMs, &VmStream::get_ReadTimeoutMs, 1234},
        {&VmStream::put_WriteTimeoutMs, &VmStream::get_WriteTimeoutMs, 4321},
        {&VmStream::put_DefaultChunkSize, &VmStream::get_DefaultChunkSize, 8192},
        {&VmStream::put_SourceFilePart, &VmStream::get_SourceFilePart, 3},
        {&VmStream::put_SourceFilePartSize, &VmStream::get_SourceFilePartSize, 1000},
        {&VmStream::put_Length32, &VmStream::get_Length32, 77},
    };
    for (const IntProp &p : ints) {
        (s.*p.put)(p.value);
        EXPECT_EQ(p.value, (s.*p.get)());
    }
    s.put_Length(5000000000LL);
    EXPECT_EQ(5000000000LL, s.get_Length());
    s.put_SinkFileAppend(true);
    EXPECT_TRUE(s.get_SinkFileAppend());
    s.put_StringBom(true);
    EXPECT_TRUE(s.get_StringBom());
    s.put_SourceFile("/tmp/caf\xC3\xA9.in");
    EXPECT_STREQ("/tmp/caf\xC3\xA9.in", s.sourceFile());
    s.put_SinkFile("/tmp/out.bin");
    EXPECT_STREQ("/tmp/out.bin", s.sinkFile());
    s.put_StringCharset("iso-8859-1");
    EXPECT_STREQ("iso-8859-1", s.stringCharset());
    EXPECT_STREQ("5000000000", s.toDecimalStr("Length"));
    EXPECT_STREQ("0", s.toDecimalStr(" numsent "));
    EXPECT_EQ(nullptr, s.toDecimalStr("bogus"));
    EXPECT_FALSE(s.get_LastMethodSuccess());
    EXPECT_EQ(0, s.get_NumSent());
    EXPECT_EQ(0, s.get_NumReceived());
    EXPECT_FALSE(s.get_IsWriteClosed());
}

// Every read and write form between two joined handles, in one table of write/read steps.
TEST(VmStream, ReadsAndWritesOfEveryForm)
{
    Pair p;
    VmByteData bytes;
    bytes.appendStr("raw");
    EXPECT_TRUE(p.writer.WriteBytes(bytes));
    EXPECT_TRUE(p.writer.get_LastMethodSuccess());
    VmByteData got;
    EXPECT_TRUE(p.reader.ReadBytes(got));
    EXPECT_EQ("raw", std::string((const char *)got.getData(), got.getSize()));

    EXPECT_TRUE(p.writer.WriteString("caf\xC3\xA9"));
    EXPECT_STREQ("caf\xC3\xA9", p.reader.readString());

    EXPECT_TRUE(p.writer.WriteByte(0x141));
    EXPECT_TRUE(p.reader.ReadNBytes(1, got));
    EXPECT_EQ(1u, got.getSize());
    EXPECT_EQ(0x41, got.getByte(0));

    EXPECT_TRUE(p.writer.WriteBytesENC("00FF10", "hex"));
    EXPECT_STREQ("00FF10", p.reader.readBytesENC("hex"));
    EXPECT_FALSE(p.writer.WriteBytesENC("00", "no-such-encoding"));
    EXPECT_FALSE(p.writer.get_LastMethodSuccess());

    VmBinData bd;
    bd.AppendString("binary\x01", "utf-8");
    EXPECT_TRUE(p.writer.WriteBd(bd));
    VmBinData into;
    into.AppendString(">", "utf-8");
    EXPECT_TRUE(p.reader.ReadBd(into));
    EXPECT_EQ(">binary\x01", bytesOf(into));  // appended, not replaced

    VmStringBuilder sb;
    sb.put_Utf8(true);
    sb.Append("line one\r\nline two\r\nend;rest");
    EXPECT_TRUE(p.writer.WriteSb(sb));
    EXPECT_STREQ("line one\r\n", p.reader.readToCRLF());
    EXPECT_STREQ("line two\r\nend;", p.reader.readUntilMatch(";"));
    VmStringBuilder back;
    back.put_Utf8(true);
    back.Append("<");
    EXPECT_TRUE(p.reader.ReadSb(back));
    EXPECT_STREQ("<rest", back.getAsString());

    EXPECT_TRUE(p.writer.WriteBytesENC("AAECAwQF", "base64"));
    EXPECT_STREQ("000102", p.reader.readNBytesENC(3, "hex"));
    EXPECT_TRUE(p.reader.ReadNBytes(3, got));
    EXPECT_EQ(3u, got.getSize());
    EXPECT_FALSE(p.reader.ReadNBytes(-1, got));

    EXPECT_TRUE(p.writer.WriteClose());
    EXPECT_TRUE(p.writer.get_IsWriteClosed());
    EXPECT_TRUE(p.reader.ReadBytes(got));
    EXPECT_TRUE(p.reader.get_EndOfStream());
    EXPECT_FALSE(p.writer.WriteString("late"));
    EXPECT_EQ(3, p.writer.get_WriteFailReason());
}

// A source string, a source file part and RunStream into a sink file (checked with cmp).
TEST(VmStream, SourcesAndRunStream)
{
    VmStream s;
    s.put_Utf8(true);
    EXPECT_TRUE(s.SetSourceString("a\xC3\xA9", "iso-8859-1"));
    VmByteData got;
    EXPECT_TRUE(s.ReadBytes(got));
    EXPECT_EQ("a\xE9", std::string((const char *)got.getData(), got.getSize()));
    EXPECT_TRUE(s.get_EndOfStream());
    s.Reset();
    EXPECT_TRUE(s.get_LastMethodSuccess());

    apitest::TempDir dir;
    std::string in = dir.file("in.bin"), out = dir.file("out.bin");
    std::string data(100000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 31 + (i >> 8));
    ASSERT_TRUE(apitest::writeFile(in, data));
    VmStream pump;
    pump.put_SourceFile(in.c_str());
    pump.put_SinkFile(out.c_str());
    EXPECT_EQ(100000, pump.get_Length());
    EXPECT_TRUE(pump.RunStream());
    std::string cmd = "/usr/bin/cmp -s '" + in + "' '" + out + "'";
    if (apitest::haveTool("/usr/bin/cmp")) {
        EXPECT_EQ(0, system(cmd.c_str()));
    }
    EXPECT_EQ(data, apitest::readFile(out));

    VmStream part;
    part.put_SourceFile(in.c_str());
    part.put_SourceFilePartSize(40000);
    part.put_SourceFilePart(2);
    VmBinData bd;
    EXPECT_TRUE(part.ReadBd(bd));
    EXPECT_EQ(20000, bd.get_NumBytes());
    EXPECT_TRUE(part.get_EndOfStream());
}

// The Async twins: built from the handle's arguments, run on the pool, results read back.
TEST(VmStream, AsyncTwins)
{
    Pair p;
    std::unique_ptr<VmTask> w(p.writer.WriteStringAsync("hello "));
    ASSERT_NE(nullptr, w);
    EXPECT_TRUE(w->Run());
    EXPECT_TRUE(w->Wait(10000));
    EXPECT_TRUE(w->GetResultBool());
    std::unique_ptr<VmTask> r(p.reader.ReadStringAsync());
    ASSERT_NE(nullptr, r);
    EXPECT_TRUE(r->Run());
    EXPECT_TRUE(r->Wait(10000));
    EXPECT_STREQ("hello ", r->getResultString());

    VmBinData bd;
    bd.AppendString("from bd", "utf-8");
    std::unique_ptr<VmTask> wb(p.writer.WriteBdAsync(bd));
    ASSERT_NE(nullptr, wb);
    EXPECT_TRUE(wb->RunSynchronously());
    VmBinData into;
    std::unique_ptr<VmTask> rb(p.reader.ReadBdAsync(into));
    ASSERT_NE(nullptr, rb);
    EXPECT_TRUE(rb->Run());
    EXPECT_TRUE(rb->Wait(10000));
    EXPECT_TRUE(rb->GetResultBool());
    EXPECT_EQ("from bd", bytesOf(into));

    VmStringBuilder sb;
    sb.put_Utf8(true);
    sb.Append("x;y");
    std::unique_ptr<VmTask> ws(p.writer.WriteSbAsync(sb));
    ASSERT_TRUE(ws && ws->RunSynchronously());
    std::unique_ptr<VmTask> ru(p.reader.ReadUntilMatchAsync(";"));
    ASSERT_TRUE(ru && ru->RunSynchronously());
    EXPECT_STREQ("x;", ru->getResultString());
    VmStringBuilder back;
    back.put_Utf8(true);
    std::unique_ptr<VmTask> rs(p.reader.ReadSbAsync(back));
    ASSERT_TRUE(rs && rs->RunSynchronously());
    EXPECT_STREQ("y", back.getAsString());

    VmByteData raw;
    raw.appendStr("\x01\x02\x03\x04");
    std::unique_ptr<VmTask> wr(p.writer.WriteBytesAsync(raw));
    ASSERT_TRUE(wr && wr->RunSynchronously());
    std::unique_ptr<VmTask> rn(p.reader.ReadNBytesENCAsync(2, "hex"));
    ASSERT_TRUE(rn && rn->RunSynchronously());
    EXPECT_STREQ("0102", rn->getResultString());
    std::unique_ptr<VmTask> rnb(p.reader.ReadNBytesAsync(2));
    ASSERT_TRUE(rnb && rnb->RunSynchronously());
    VmByteData two;
    EXPECT_TRUE(rnb->GetResultBytes(two));
    EXPECT_EQ(2u, two.getSize());
    EXPECT_EQ(nullptr, p.reader.ReadNBytesAsync(-1));

    std::unique_ptr<VmTask> we(p.writer.WriteBytesENCAsync("AB", "hex"));
    ASSERT_TRUE(we && we->RunSynchronously());
    std::unique_ptr<VmTask> wbyte(p.writer.WriteByteAsync(0xCD));
    ASSERT_TRUE(wbyte && wbyte->RunSynchronously());
    std::unique_ptr<VmTask> re(p.reader.ReadBytesENCAsync("hex"));
    ASSERT_TRUE(re && re->RunSynchronously());
    EXPECT_STREQ("ABCD", re->getResultString());

    std::unique_ptr<VmTask> crlf(p.writer.WriteStringAsync("one\r\n"));
    ASSERT_TRUE(crlf && crlf->RunSynchronously());
    std::unique_ptr<VmTask> rl(p.reader.ReadToCRLFAsync());
    ASSERT_TRUE(rl && rl->RunSynchronously());
    EXPECT_STREQ("one\r\n", rl->getResultString());
    std::unique_ptr<VmTask> wlast(p.writer.WriteStringAsync("tail"));
    ASSERT_TRUE(wlast && wlast->RunSynchronously());
    std::unique_ptr<VmTask> rby(p.reader.ReadBytesAsync());
    ASSERT_TRUE(rby && rby->RunSynchronously());
    VmByteData tail;
    EXPECT_TRUE(rby->GetResultBytes(tail));
    EXPECT_EQ("tail", std::string((const char *)tail.getData(), tail.getSize()));

    // RunStream as a task, and the stream adopted from the task by a new handle.
    apitest::TempDir dir;
    std::string in = dir.file("in.txt"), out = dir.file("out.txt");
    ASSERT_TRUE(apitest::writeFile(in, "pumped"));
    VmStream pump;
    pump.put_SourceFile(in.c_str());
    pump.put_SinkFile(out.c_str());
    std::unique_ptr<VmTask> run(pump.RunStreamAsync());
    ASSERT_NE(nullptr, run);
    EXPECT_TRUE(run->Run());
    EXPECT_TRUE(run->Wait(10000));
    EXPECT_TRUE(run->GetResultBool());
    EXPECT_EQ("pumped", apitest::readFile(out));
    VmStream adopted;
    EXPECT_TRUE(adopted.LoadTaskCaller(*run));
    EXPECT_EQ(6, adopted.get_NumSent());
}

// A handle without an object, and handle arguments without one.
TEST(VmStream, InvalidHandles)
{
    VmStream good;
    VmStream bad(good);
    VmBinData bd;
    VmBinData badBd(bd);
    VmStringBuilder sb;
    VmStringBuilder badSb(sb);
    EXPECT_FALSE(bad.WriteString("x"));
    EXPECT_FALSE(bad.ReadBd(bd));
    EXPECT_EQ(nullptr, bad.readString());
    EXPECT_EQ(nullptr, bad.ReadBytesAsync());
    EXPECT_EQ(0, bad.get_ReadTimeoutMs());
    EXPECT_FALSE(good.WriteBd(badBd));
    EXPECT_FALSE(good.ReadSb(badSb));
    EXPECT_EQ(nullptr, good.WriteBdAsync(badBd));
    EXPECT_EQ(nullptr, good.ReadSbAsync(badSb));
    EXPECT_FALSE(good.SetSinkStream(bad));
    VmTask task;
    EXPECT_FALSE(good.LoadTaskCaller(task));
}

// A producer thread writes through one handle, a consumer reads through another; every byte
// arrives in order.
TEST(VmStream, ProducerAndConsumerThreadsMoveBigData)
{
    static const testcommon::StreamPattern pattern(256u << 10);
    Pair p;
    std::atomic<bool> writerOk(true);
    std::thread producer([&] {
        static const unsigned sizes[] = {65536, 1, 131072, 4093, 196608, 777, 100000, 1024};
        VmBinData piece;
        unsigned long long pos = 0;
        for (unsigned i = 0; pos < kBigTransfer; ++i) {
            unsigned n = sizes[i % 8];
            if (pos + n > kBigTransfer)
                n = (unsigned)(kBigTransfer - pos);
            piece.Clear();
            if (!piece.AppendBinary2(pattern.at(pos), n) || !p.writer.WriteBd(piece)) {
                writerOk = false;
                break;
            }
            pos += n;
        }
        p.writer.WriteClose();
    });
    unsigned long long got = 0;
    bool match = true;
    VmBinData chunk;
    VmByteData view;
    while (true) {
        chunk.Clear();
        if (!p.reader.ReadBd(chunk)) {
            if (p.reader.get_ReadFailReason() == 1)
                continue;
            break;
        }
        int n = chunk.get_NumBytes();
        if (n > 0) {
            EXPECT_TRUE(chunk.GetBinary(view));
            if (got + (unsigned)n > kBigTransfer || memcmp(view.getData(), pattern.at(got), (size_t)n) != 0)
                match = false;
            got += (unsigned)n;
        }
        if (p.reader.get_EndOfStream())
            break;
    }
    producer.join();
    EXPECT_TRUE(writerOk);
    EXPECT_EQ(kBigTransfer, got);
    EXPECT_TRUE(match);
    EXPECT_EQ((long long)kBigTransfer, p.writer.get_NumSent());
}

namespace {

// Records the progress notes and the percent values a stream reports.
class StreamProgress : public VmBaseProgress {
public:
    void ProgressInfo(const char *name, const char *value) override { infos += std::string(name) + "=" + value + ";"; }
    bool PercentDone(int pct) override
    {
        last = pct;
        return false;
    }
    bool AbortCheck() override { return abortNow; }
    std::string infos;
    int last = -1;
    bool abortNow = false;
};

} // namespace

// The attached callback object hears RunStream's notes, on the calling thread and on the pool
// worker of the Async twin; detaching it silences the stream.
TEST(VmStream, ProgressCallbackObject)
{
    apitest::TempDir dir;
    std::string in = dir.file("in.bin"), out = dir.file("out.bin");
    ASSERT_TRUE(apitest::writeFile(in, std::string(300000, 'p')));
    StreamProgress progress;
    VmStream pump;
    pump.put_EventCallbackObject(&progress);
    EXPECT_EQ(&progress, pump.get_EventCallbackObject());
    pump.put_SourceFile(in.c_str());
    pump.put_SinkFile(out.c_str());
    EXPECT_TRUE(pump.RunStream());
    EXPECT_EQ(0u, progress.infos.find("stream=starting;")) << progress.infos;
    EXPECT_NE(std::string::npos, progress.infos.find("stream=finished;success=1;")) << progress.infos;
    EXPECT_EQ(100, progress.last);

    StreamProgress later;
    VmStream async;
    async.put_EventCallbackObject(&later);
    async.put_SourceFile(in.c_str());
    async.put_SinkFile(out.c_str());
    std::unique_ptr<VmTask> t(async.RunStreamAsync());
    ASSERT_NE(nullptr, t);
    EXPECT_TRUE(t->Run());
    EXPECT_TRUE(t->Wait(10000));
    EXPECT_NE(std::string::npos, later.infos.find("stream=finished"));

    pump.put_EventCallbackObject(nullptr);
    EXPECT_EQ(nullptr, pump.get_EventCallbackObject());
}

namespace {

// A stream with no file and no joined stream uses its own buffer: what its writes put, its
// reads take, on one thread and with a reader task that waits before the writer writes.
TEST(VmStream, OwnBufferWrittenThenReadOnOneThread)
{
    VmStream s;
    s.put_Utf8(true);
    s.put_ReadTimeoutMs(5000);
    EXPECT_TRUE(s.get_CanWrite());
    EXPECT_TRUE(s.get_CanRead());
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.WriteString("first, ")) << s.lastErrorText();
    EXPECT_EQ(0, s.get_WriteFailReason());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "no wait for a sink";
    VmByteData more;
    more.appendStr("second");
    ASSERT_TRUE(s.WriteBytes(more));
    VmString got;
    ASSERT_TRUE(s.ReadString(got)) << s.lastErrorText();
    EXPECT_STREQ("first, second", got.getString());
    // Once the writing side is closed, the next read finds the end.
    EXPECT_TRUE(s.WriteClose());
    VmString rest;
    EXPECT_TRUE(s.ReadString(rest)) << s.lastErrorText();
    EXPECT_STREQ("", rest.getString());
    EXPECT_TRUE(s.get_EndOfStream());
    // A stream joined later still reads from what the stream writes.
    VmStream w, r;
    r.put_ReadTimeoutMs(5000);
    ASSERT_TRUE(r.SetSourceStream(w));
    ASSERT_TRUE(w.WriteString("joined"));
    EXPECT_STREQ("joined", r.readString());
}

TEST(VmStream, OwnBufferReaderTaskWaitsBeforeTheWriter)
{
    VmStream s;
    s.put_Utf8(true);
    s.put_ReadTimeoutMs(30000);
    std::unique_ptr<VmTask> r(s.ReadStringAsync());
    ASSERT_TRUE(r && r->Run());
    // Give the reader time to wait on the empty buffer (not needed for the outcome).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(r->get_Finished());
    std::unique_ptr<VmTask> w(s.WriteStringAsync("to the waiting reader"));
    ASSERT_TRUE(w && w->Run());
    ASSERT_TRUE(w->Wait(30000));
    EXPECT_TRUE(w->GetResultBool()) << w->resultErrorText();
    ASSERT_TRUE(r->Wait(30000));
    EXPECT_TRUE(r->GetResultBool()) << r->resultErrorText();
    EXPECT_STREQ("to the waiting reader", r->getResultString());
}

} // namespace
