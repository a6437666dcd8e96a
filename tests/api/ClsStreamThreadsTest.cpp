// The stream object between threads: a producer and a consumer moving 1 GiB through one
// stream (output-driven, the 4 MiB high-water mark pausing the producer) and through two
// joined streams, joins made from both sides at once, and the inflate engine pulling its
// input from a stream as a data source while a producer writes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <time.h>
#include <unistd.h>

#include <chrono>

#include "api/ClsStream.h"
#include "common/StreamPattern.h"
#include "compress/ByteSink.h"
#include "compress/Deflate.h"
#include "compress/Inflate.h"
#include "foundation/Logger.h"
#include "system/IoParams.h"
#include "system/ReadUntilMatch.h"

using velmora::ClsStream;
using velmora::DataBuffer;

namespace {

using testcommon::kBigTransfer;

// Both sides of a transfer use this one object: the producer sends its bytes and the consumer
// compares against them. It is a function-local static, so the first call builds it exactly once,
// even if two threads arrive together. After that it must stay read-only.
const testcommon::StreamPattern &pattern()
{
    static const testcommon::StreamPattern p;
    return p;
}

// Owns one stream and releases it through deleteSelf when the scope ends. Pass it by reference,
// since a copy would release the same stream twice, and join each thread that uses the stream
// before the scope closes.
struct StreamPtr {
    StreamPtr() : p(ClsStream::createNewCls()) {}
    ~StreamPtr()
    {
        if (p)
            p->deleteSelf();
    }
    ClsStream *operator->() { return p; }
    ClsStream &operator*() { return *p; }
    ClsStream *p;
};

// Chunk sizes that vary between 1 byte and 192 KiB.
unsigned chunkAt(unsigned i)
{
    // One round of the eight sizes moves 563623 bytes. Sizes of 1, 777 and 4093 keep later chunks
    // from lining up with 64 KiB boundaries.
    static const unsigned sizes[] = {65536, 1, 131072, 4093, 196608, 65536, 777, 100000};
    return sizes[i % 8];
}

// Reads until the end of the stream, checking each byte against the pattern.
void consumeAndCheck(ClsStream &s, unsigned long long total, unsigned long long &got, bool &match)
{
    got = 0;
    match = true;
    // The buffer is reused for each read, and the running total is right only because a read
    // replaces the previous contents rather than adding to them.
    DataBuffer out;
    while (true) {
        if (!s.ReadBytes(out, nullptr)) {
            if (s.get_ReadFailReason() == 1)
                continue;  // a slow producer: wait again
            break;
        }
        if (out.getSize() > 0) {
            // The length test comes first, so surplus bytes count as a mismatch without the
            // pattern being looked up past the total. A mismatch does not stop the loop: reading
            // on keeps a producer paused at the high-water mark from waiting forever.
            if (got + out.getSize() > total || memcmp(out.getData2(), pattern().at(got), out.getSize()) != 0)
                match = false;
            got += out.getSize();
        }
        // Tested after the data is counted, so bytes delivered together with the end are not lost.
        if (s.get_EndOfStream())
            break;
    }
}

} // namespace

TEST(ClsStreamThreads, OutputDrivenProducerAndConsumerMoveBigData)
{
    // Builds the pattern before the threads start, so its construction does not fall inside the
    // transfer.
    pattern();
    StreamPtr s;
    velmora::_vmLogger plog;
    ASSERT_TRUE(s->setupForOutputDriven(true, plog));
    std::atomic<bool> producerOk(true);
    std::thread producer([&] {
        velmora::OutputStream out(s.p);
        velmora::_vmIoParams io;
        unsigned long long pos = 0;
        for (unsigned i = 0; pos < kBigTransfer; ++i) {
            unsigned n = chunkAt(i);
            // Trims the last chunk to land exactly on the total. With 1 GiB, 1905 full rounds
            // leave 40009 bytes, so the next 65536-byte chunk is cut to 40009.
            if (pos + n > kBigTransfer)
                n = (unsigned)(kBigTransfer - pos);
            if (!out.writeBytes((const char *)pattern().at(pos), n, io, plog)) {
                producerOk = false;
                break;
            }
            pos += n;
        }
        // Reached after a failed write too. Without the end mark the consumer would keep retrying
        // its timed-out reads and the join below would never be reached.
        s->finalizeOutputDriven(plog);
    });
    unsigned long long got = 0;
    bool match = false;
    consumeAndCheck(*s, kBigTransfer, got, match);
    producer.join();
    EXPECT_TRUE(producerOk);
    EXPECT_EQ(got, kBigTransfer);
    EXPECT_TRUE(match);
    EXPECT_TRUE(s->get_EndOfStream());
}

TEST(ClsStreamThreads, JoinedStreamsPassDataBetweenThreads)
{
    const unsigned long long total = kBigTransfer / 4;
    StreamPtr writer, reader;
    // The join is made before the writer thread starts, so its first write already has somewhere
    // to go.
    ASSERT_TRUE(writer->SetSinkStream(*reader));
    std::atomic<bool> writerOk(true);
    std::thread t([&] {
        unsigned long long pos = 0;
        for (unsigned i = 0; pos < total; ++i) {
            unsigned n = chunkAt(i);
            if (pos + n > total)
                n = (unsigned)(total - pos);
            DataBuffer d;
            // The cast drops const, but the reader compares against these same pattern bytes, so
            // nothing may write through d.
            d.borrowData((void *)pattern().at(pos), n);
            if (!writer->WriteBytes(d, nullptr)) {
                writerOk = false;
                break;
            }
            pos += n;
        }
        // Closing is what lets the reader's loop end, so it also runs when a write has failed.
        writer->WriteClose();
    });
    unsigned long long got = 0;
    bool match = false;
    consumeAndCheck(*reader, total, got, match);
    t.join();
    EXPECT_TRUE(writerOk);
    EXPECT_EQ(got, total);
    EXPECT_TRUE(match);

    // The mirror join: what b writes, a reads.
    StreamPtr a, b;
    ASSERT_TRUE(a->SetSourceStream(*b));
    DataBuffer d;
    d.append("joined", 6);
    // No second thread reads here, so the six bytes and the close must be held until a reads them
    // below.
    ASSERT_TRUE(b->WriteBytes(d, nullptr));
    ASSERT_TRUE(b->WriteClose());
    DataBuffer out;
    ASSERT_TRUE(a->ReadBytes(out, nullptr));
    EXPECT_EQ(std::string((const char *)out.getData2(), out.getSize()), "joined");
    // With the data already taken, this read meets only the end. It must still succeed, and the
    // end flag is checked after it.
    ASSERT_TRUE(a->ReadBytes(out, nullptr));
    EXPECT_TRUE(a->get_EndOfStream());
}

TEST(ClsStreamThreads, OppositeJoinsAtOnceDoNotDeadlock)
{
    StreamPtr a, b;
    // The two threads name the streams in opposite order, the classic way to deadlock if each call
    // locked its own object first and the other second. A deadlock would show as a hang in the
    // joins, not as a failed expectation, and the results of the racing calls are ignored.
    std::thread t1([&] {
        for (int i = 0; i < 2000; ++i)
            a->SetSinkStream(*b);
    });
    std::thread t2([&] {
        for (int i = 0; i < 2000; ++i)
            b->SetSinkStream(*a);
    });
    t1.join();
    t2.join();
    // Whatever join won last still passes data.
    ASSERT_TRUE(a->SetSinkStream(*b));
    DataBuffer d;
    d.append("x", 1);
    ASSERT_TRUE(a->WriteBytes(d, nullptr));
    DataBuffer out;
    ASSERT_TRUE(b->ReadBytes(out, nullptr));
    EXPECT_EQ(out.getSize(), 1u);
}

TEST(ClsStreamThreads, InflatePullsFromTheStreamAsADataSource)
{
    std::string plain;
    // The multiplier scatters the numbers (i = 2 gives 15838 % 10007 = 5831), and a line recurs
    // only after 10007 others. The largest product, about 317 million, still fits an int.
    for (int i = 0; i < 40000; ++i)
        plain += "line " + std::to_string(i * 7919 % 10007) + " of the inflate source test\n";
    DataBuffer in, packed;
    in.append(plain.data(), (unsigned)plain.size());
    velmora::LogNull nolog;
    ASSERT_TRUE(velmora::VelmoraDeflate::deflateDb(true, in, packed, 6, false, nullptr, nolog));

    for (int mode = 0; mode < 2; ++mode) {
        StreamPtr s;
        velmora::_vmLogger log;
        // Stays empty in mode 0, which is why the join further down asks joinable() first.
        std::thread producer;
        if (mode == 0) {
            ASSERT_TRUE(s->SetSourceBytes(packed));
        } else {
            // A producer thread writes the compressed bytes in odd-sized pieces while the
            // decoder pulls them.
            ASSERT_TRUE(s->setupForOutputDriven(true, log));
            producer = std::thread([&] {
                velmora::OutputStream out(s.p);
                velmora::_vmIoParams io;
                // The producer has its own logger because the decoding thread is using log at the
                // same time.
                velmora::LogNull plog;
                unsigned pos = 0, step = 1;
                while (pos < packed.getSize()) {
                    unsigned n = packed.getSize() - pos < step ? packed.getSize() - pos : step;
                    out.writeBytes((const char *)packed.getData2() + pos, n, io, plog);
                    pos += n;
                    // Runs 1, 4, 13, 40, 121 and so on, staying between 1 and 9001. It never
                    // becomes 0, so the loop always advances.
                    step = step * 3 % 9001 + 1;
                }
                s->finalizeOutputDriven(plog);
            });
        }
        velmora::_vmDataSource &src = *s.p;
        velmora::InflateState inf;
        DataBuffer result;
        velmora::DataBufferSink sink(result);
        velmora::_vmIoParams io;
        char buf[3001];
        bool ended = false;
        while (!inf.isFinished() && !inf.hasFailed()) {
            unsigned got = 0;
            bool end = false;
            // A failed read stops the loop only when the end is not flagged; with the end flagged,
            // the checks below decide.
            if (!src.readSource(buf, sizeof buf, got, end, io, 0, log) && !end)
                break;
            unsigned leftover = 0;
            // Bytes that arrive together with the end flag are decoded before the end is acted on.
            if (got && !inf.inflateBlock((const unsigned char *)buf, got, leftover, sink, log))
                break;
            if (end && got == 0) {
                ended = true;
                break;
            }
        }
        // Joined before the assertions, because a failing ASSERT returns from the test and
        // destroying a joinable std::thread terminates the process.
        if (producer.joinable())
            producer.join();
        // Fails when the source ran dry before the decoder reached the end of its data.
        EXPECT_FALSE(ended && !inf.isFinished());
        ASSERT_TRUE(inf.isFinished()) << mode;
        EXPECT_EQ(inf.getTrailerChecksum(), inf.getOutputAdler32());
        EXPECT_EQ(std::string((const char *)result.getData2(), result.getSize()), plain) << mode;
        EXPECT_EQ(src.getByteCount64(), (long long)packed.getSize());
    }
}

TEST(ClsStreamThreads, RunStreamWithZeroReadTimeoutWaitsWithoutSpinning)
{
    // a pumps what b writes into a sink file; a's read limit 0 must not turn the pump into a
    // busy loop while b's writer is slow.
    char tmpl[] = "/tmp/vmrunstreamXXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/pumped.bin";
    StreamPtr a, b;
    velmora::XString p;
    p.setFromUtf8(path.c_str());
    a->put_SinkFile(p);
    a->put_ReadTimeoutMs(0);
    ASSERT_TRUE(a->SetSourceStream(*b));
    std::atomic<bool> ok(false);
    double cpuMs = 0;
    std::thread pump([&] {
        timespec t0, t1;
        // This clock counts CPU time of the calling thread only, so both readings must be taken
        // inside the pump thread. Time spent blocked adds nothing.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        ok = a->RunStream(nullptr);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
        cpuMs = (t1.tv_sec - t0.tv_sec) * 1000.0 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
    });
    std::string expect;
    for (int i = 0; i < 6; ++i) {
        // Six pauses of 60 ms keep the pump waiting for about 360 ms. A busy loop would burn
        // roughly that much CPU time, well above the 150 ms limit checked below.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        std::string piece = "piece" + std::to_string(i) + ";";
        DataBuffer d;
        d.append(piece.data(), (unsigned)piece.size());
        ASSERT_TRUE(b->WriteBytes(d, nullptr));
        expect += piece;
    }
    ASSERT_TRUE(b->WriteClose());
    pump.join();
    EXPECT_TRUE(ok);
    EXPECT_LT(cpuMs, 150.0);
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[256];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    EXPECT_EQ(std::string(buf, n), expect);
    unlink(path.c_str());
    rmdir(tmpl);
}

TEST(ClsStreamThreads, ReceiveToStreamAndOutputDrivenIntoASinkFile)
{
    char tmpl[] = "/tmp/vmrcvstreamXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/received.bin";
    std::string data(300000, '\0');
    // The i / 977 term shifts the sequence every 977 bytes, so the data is not a plain 256-byte
    // cycle and misplaced blocks show up.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (char)(i * 131 + i / 977);

    // The receive-to-stream routine reads one stream (as a reader) and writes the other's sink.
    StreamPtr from, to;
    DataBuffer in;
    in.append(data.data(), (unsigned)data.size());
    ASSERT_TRUE(from->SetSourceBytes(in));
    velmora::XString p;
    p.setFromUtf8(path.c_str());
    to->put_SinkFile(p);
    velmora::_vmIoParams io;
    velmora::_vmLogger log;
    ASSERT_TRUE(velmora::ReadUntilMatchSrc::rumRcvToStreamToEnd(*from.p, *to.p, 65536, 1000, io, log));
    to->WriteClose();
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the 300000 bytes expected, so surplus output would be noticed too.
    std::string got(400000, '\0');
    got.resize(fread(&got[0], 1, got.size(), f));
    fclose(f);
    EXPECT_EQ(got, data);

    // Output-driven with a sink: the producer's bytes go straight to the file.
    StreamPtr od;
    // Reuses the path that still holds the 300000 received bytes. The final comparison with just
    // "direct" therefore also proves that the old contents are replaced.
    od->put_SinkFile(p);
    ASSERT_TRUE(od->setupForOutputDriven(true, log));
    {
        velmora::OutputStream out(od.p);
        ASSERT_TRUE(out.writeBytes("direct", 6, io, log));
    }
    ASSERT_TRUE(od->finalizeOutputDriven(log));
    EXPECT_FALSE(od->get_EndOfStream());  // the sink file stays open until WriteClose
    ASSERT_TRUE(od->WriteClose());
    EXPECT_TRUE(od->get_EndOfStream());
    f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[16];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    EXPECT_EQ(std::string(buf, n), "direct");
    unlink(path.c_str());
    rmdir(tmpl);
}

TEST(ClsStreamThreads, PullingConsumerSeesTheProducersEndAtOnce)
{
    // The consumer pulls through the data-source interface (which waits under the object's
    // lock); the producer's end mark must still reach it without waiting out the read limit.
    StreamPtr s;
    velmora::LogNull log;
    s->put_ReadTimeoutMs(20000);
    ASSERT_TRUE(s->setupForOutputDriven(true, log));
    std::thread producer([&] {
        velmora::OutputStream out(s.p);
        velmora::_vmIoParams io;
        velmora::LogNull plog;
        out.writeBytes("abc", 3, io, plog);
        // Gives the consumer time to take "abc" and be waiting again when the end mark arrives,
        // which is the case under test.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s->finalizeOutputDriven(plog);
    });
    auto t0 = std::chrono::steady_clock::now();
    velmora::_vmDataSource &src = *s.p;
    velmora::_vmIoParams io;
    std::string got;
    char buf[16];
    // The bounded count makes a lost end mark fail the checks below instead of looping forever.
    for (int i = 0; i < 10; ++i) {
        unsigned n = 0;
        bool end = false;
        src.readSource(buf, sizeof buf, n, end, io, 0, log);
        got.append(buf, n);
        if (end)
            break;
    }
    producer.join();
    EXPECT_EQ(got, "abc");
    EXPECT_TRUE(s->get_EndOfStream());
    // The 5-second bound lies far below the 20-second read limit, so a consumer that woke only by
    // timing out would fail here.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
              5000);
}
