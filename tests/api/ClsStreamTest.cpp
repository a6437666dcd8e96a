// The stream object on one thread: sources (bytes, strings, files and file parts), the read
// operations and their fail reasons, sinks (files, endpoints, buffers) and the write
// operations, encodings, properties, Reset and RunStream.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "api/ClsStream.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/IoParams.h"

using velmora::ClsStream;
using velmora::DataBuffer;
using velmora::XString;

namespace {

std::string str(const DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }
std::string str(XString &x) { return x.getUtf8(); }
// Text built from bytes (XString does not copy).
struct X : public XString {
    explicit X(const std::string &s) { setFromUtf8N(s.data(), (int)s.size()); }
};
DataBuffer db(const std::string &s)
{
    DataBuffer d;
    d.append(s.data(), (unsigned)s.size());
    return d;
}

std::string pseudoRandom(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 7;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)(x >> 23);
    }
    return s;
}

std::string lastError(ClsStream &s)
{
    XString t;
    s.get_LastErrorText(t);
    return t.getUtf8();
}

// A stream object owned for the scope of a test.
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

long long msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// An endpoint sink that records the pieces it gets; it can time out a number of writes first.
class RecordingSink : public velmora::_vmStreamIo {
public:
    bool sio_writeBytes(const unsigned char *data, unsigned n, unsigned, velmora::_vmIoParams &io,
                        velmora::LogBase &) override
    {
        if (timeoutsLeft > 0) {
            --timeoutsLeft;
            io.iop_setTimedOut();
            return false;
        }
        pieces.push_back(n);
        bytes.append((const char *)data, n);
        return true;
    }
    void sio_close(velmora::LogBase &) override { closed = true; }
    int timeoutsLeft = 0;
    std::vector<unsigned> pieces;
    std::string bytes;
    bool closed = false;
};

} // namespace

TEST(ClsStream, SourceBytesReadOnceThenEnded)
{
    StreamPtr s;
    DataBuffer in = db("abc");
    ASSERT_TRUE(s->SetSourceBytes(in));
    EXPECT_EQ(in.getSize(), 3u);  // copied, not taken
    DataBuffer out;
    ASSERT_TRUE(s->ReadBytes(out, nullptr));
    EXPECT_EQ(str(out), "abc");
    EXPECT_TRUE(s->get_EndOfStream());
    out.append("x", 1);
    EXPECT_TRUE(s->ReadBytes(out, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_EQ(s->get_NumReceived(), 3);
}

TEST(ClsStream, ReadToCrlfLines)
{
    StreamPtr s;
    X text("line1\r\nline2");
    X cs("utf-8");
    ASSERT_TRUE(s->SetSourceString(text, cs));
    XString out;
    ASSERT_TRUE(s->ReadToCRLF(out, nullptr));
    EXPECT_EQ(str(out), "line1\r\n");
    ASSERT_TRUE(s->ReadToCRLF(out, nullptr));
    EXPECT_EQ(str(out), "line2");
    EXPECT_FALSE(s->ReadToCRLF(out, nullptr));
    EXPECT_EQ(str(out), "");
}

TEST(ClsStream, ReadUntilMatchCases)
{
    StreamPtr s;
    X text("alpha--beta--gamma");
    X cs("utf-8");
    ASSERT_TRUE(s->SetSourceString(text, cs));
    XString out;
    XString empty;
    X m("--");
    X none("@@");
    EXPECT_FALSE(s->ReadUntilMatch(empty, out, nullptr));
    EXPECT_NE(lastError(*s).find("Match string is zero length."), std::string::npos);
    ASSERT_TRUE(s->ReadUntilMatch(m, out, nullptr));
    EXPECT_EQ(str(out), "alpha--");
    ASSERT_TRUE(s->ReadUntilMatch(m, out, nullptr));
    EXPECT_EQ(str(out), "beta--");
    // No further match: the rest of the data, once, then false.
    ASSERT_TRUE(s->ReadUntilMatch(none, out, nullptr));
    EXPECT_EQ(str(out), "gamma");
    EXPECT_FALSE(s->ReadUntilMatch(none, out, nullptr));
    EXPECT_EQ(str(out), "");
}

TEST(ClsStream, ReadUntilMatchAcrossChunks)
{
    // A small chunk size makes the match straddle reads; the bytes after it stay pending.
    StreamPtr s;
    s->put_DefaultChunkSize(3);
    std::string data;
    for (int i = 0; i < 50; ++i)
        data += "record" + std::to_string(i) + "<END>";
    DataBuffer in = db(data);
    ASSERT_TRUE(s->SetSourceBytes(in));
    X m("<END>");
    XString out;
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(s->ReadUntilMatch(m, out, nullptr)) << i;
        EXPECT_EQ(str(out), "record" + std::to_string(i) + "<END>");
    }
    EXPECT_FALSE(s->ReadUntilMatch(m, out, nullptr));
}

TEST(ClsStream, ReadNBytesAndFlush)
{
    StreamPtr s;
    DataBuffer in = db("0123456789");
    ASSERT_TRUE(s->SetSourceBytes(in));
    DataBuffer out;
    ASSERT_TRUE(s->ReadNBytes(4, out, nullptr));
    EXPECT_EQ(str(out), "0123");
    ASSERT_TRUE(s->ReadNBytes(3, out, nullptr));
    EXPECT_EQ(str(out), "456");
    EXPECT_FALSE(s->ReadNBytes(5, out, nullptr));
    EXPECT_EQ(str(out), "789");
}

TEST(ClsStream, FilePartsAgreeWithSplit)
{
    apitest::TempDir dir;
    const size_t size = 1000003;
    const int psize = 65536 * 3 + 7;
    std::string data = pseudoRandom(size, 11);
    std::string path = dir.file("src.bin");
    ASSERT_TRUE(apitest::writeFile(path, data));
    bool haveSplit = apitest::haveTool("/usr/bin/split");
    if (haveSplit) {
        std::string cmd = "cd '" + dir.path() + "' && /usr/bin/split -a 3 -d -b " + std::to_string(psize) +
                          " src.bin part.";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    const int nParts = (int)((size + psize - 1) / psize);
    for (int part = 0; part <= nParts; ++part) {
        StreamPtr s;
        X p(path);
        s->put_SourceFile(p);
        s->put_SourceFilePart(part);
        s->put_SourceFilePartSize(psize);
        long long expectLen = part < nParts ? std::min<long long>(psize, (long long)size - (long long)part * psize) : 0;
        EXPECT_EQ(s->get_Length(), expectLen) << part;
        std::string got;
        DataBuffer out;
        for (int guard = 0; guard < 1000 && !s->get_EndOfStream(); ++guard) {
            ASSERT_TRUE(s->ReadBytes(out, nullptr));
            got += str(out);
        }
        EXPECT_TRUE(s->get_EndOfStream());
        std::string expect = data.substr(std::min(size, (size_t)part * psize), (size_t)expectLen);
        EXPECT_EQ(got, expect) << part;
        if (haveSplit && part < nParts) {
            char name[32];
            snprintf(name, sizeof name, "part.%03d", part);
            EXPECT_EQ(got, apitest::readFile(dir.file(name))) << part;
        }
    }
    // One part against dd as well.
    if (apitest::haveTool("/usr/bin/dd")) {
        std::string cmd = "/usr/bin/dd if='" + path + "' of='" + dir.file("dd.bin") + "' bs=" + std::to_string(psize) +
                          " skip=2 count=1 status=none";
        ASSERT_EQ(system(cmd.c_str()), 0);
        StreamPtr s;
        X p(path);
        s->put_SourceFile(p);
        s->put_SourceFilePart(2);
        s->put_SourceFilePartSize(psize);
        DataBuffer out;
        std::string got;
        while (!s->get_EndOfStream() && s->ReadBytes(out, nullptr))
            got += str(out);
        EXPECT_EQ(got, apitest::readFile(dir.file("dd.bin")));
    }
}

TEST(ClsStream, TenByteFileInPartsOfFour)
{
    apitest::TempDir dir;
    std::string path = dir.file("ten.bin");
    ASSERT_TRUE(apitest::writeFile(path, "0123456789"));
    const char *expect[] = {"0123", "4567", "89"};
    const long long lens[] = {4, 4, 2, 0};
    for (int part = 0; part < 4; ++part) {
        StreamPtr a, b;
        X p(path);
        for (ClsStream *s : {a.p, b.p}) {
            s->put_SourceFile(p);
            s->put_SourceFilePart(part);
            s->put_SourceFilePartSize(4);
        }
        EXPECT_EQ(b->get_Length(), lens[part]);
        DataBuffer out;
        ASSERT_TRUE(a->ReadBytes(out, nullptr));
        if (part < 3) {
            EXPECT_EQ(str(out), expect[part]);
        } else {
            EXPECT_EQ(out.getSize(), 0u);
            EXPECT_EQ(a->get_ReadFailReason(), 3);
        }
        EXPECT_TRUE(a->get_EndOfStream());
    }
}

TEST(ClsStream, MissingAndEmptySourceFiles)
{
    apitest::TempDir dir;
    StreamPtr s;
    X missing(dir.file("nope.bin"));
    s->put_SourceFile(missing);
    DataBuffer out;
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(s->ReadBytes(out, nullptr));
        EXPECT_EQ(s->get_ReadFailReason(), 4);
        EXPECT_FALSE(s->get_EndOfStream());
    }
    std::string emptyPath = dir.file("empty.bin");
    ASSERT_TRUE(apitest::writeFile(emptyPath, ""));
    StreamPtr e;
    X ep(emptyPath);
    e->put_SourceFile(ep);
    EXPECT_TRUE(e->ReadBytes(out, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_EQ(e->get_ReadFailReason(), 3);
    EXPECT_TRUE(e->get_EndOfStream());
}

TEST(ClsStream, ReadWithoutSourceAndZeroTimeout)
{
    StreamPtr s;
    s->put_ReadTimeoutMs(100);
    DataBuffer out;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(s->ReadBytes(out, nullptr));
    EXPECT_GE(msSince(t0), 240);
    EXPECT_EQ(s->get_ReadFailReason(), 5);
    EXPECT_NE(lastError(*s).find("No stream source."), std::string::npos);

    // A source buffer that holds nothing and has not ended: a zero limit does not wait.
    StreamPtr z;
    velmora::LogNull log;
    ASSERT_TRUE(z->cls_checkCreateSrcSnk(log));
    z->put_ReadTimeoutMs(0);
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(z->ReadBytes(out, nullptr));
    EXPECT_LT(msSince(t0), 100);
    EXPECT_EQ(z->get_ReadFailReason(), 1);
}

TEST(ClsStream, WriteWithoutSinkWaitsThenFails)
{
    StreamPtr s;
    DataBuffer d = db("hi");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(s->WriteBytes(d, nullptr));
    EXPECT_GE(msSince(t0), 4500);
    EXPECT_EQ(s->get_WriteFailReason(), 4);
    EXPECT_NE(lastError(*s).find("No stream sink."), std::string::npos);
    velmora::LogNull log;
    ASSERT_TRUE(s->cls_checkCreateSrcSnk(log));
    t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(s->WriteBytes(d, nullptr));
    EXPECT_LT(msSince(t0), 500);
    EXPECT_EQ(s->get_NumSent(), 2);
}

TEST(ClsStream, WriteAfterCloseFails)
{
    StreamPtr s;
    velmora::LogNull log;
    s->cls_checkCreateSrcSnk(log);
    ASSERT_TRUE(s->WriteClose());
    EXPECT_TRUE(s->get_IsWriteClosed());
    DataBuffer d = db("x");
    EXPECT_FALSE(s->WriteBytes(d, nullptr));
    EXPECT_EQ(s->get_WriteFailReason(), 3);
    EXPECT_NE(lastError(*s).find("Stream already closed."), std::string::npos);
}

TEST(ClsStream, SinkFileCreateAndAppend)
{
    apitest::TempDir dir;
    std::string path = dir.file("out.txt");
    ASSERT_TRUE(apitest::writeFile(path, "OLD"));
    {
        StreamPtr s;
        X p(path);
        s->put_SinkFile(p);
        DataBuffer a = db("one,"), b = db("two");
        ASSERT_TRUE(s->WriteBytes(a, nullptr));
        ASSERT_TRUE(s->WriteBytes(b, nullptr));
        ASSERT_TRUE(s->WriteClose());
    }
    EXPECT_EQ(apitest::readFile(path), "one,two");
    {
        StreamPtr s;
        X p(path);
        s->put_SinkFile(p);
        s->put_SinkFileAppend(true);
        ASSERT_TRUE(s->WriteByte(0x141, nullptr));
        X t("-é");
        ASSERT_TRUE(s->WriteString(t, nullptr));
        ASSERT_TRUE(s->WriteClose());
    }
    EXPECT_EQ(apitest::readFile(path), "one,twoA-\xC3\xA9");
}

TEST(ClsStream, StringBomOnEveryWriteAndCharsets)
{
    apitest::TempDir dir;
    std::string path = dir.file("bom.txt");
    {
        StreamPtr s;
        X p(path);
        X cs("utf-8");
        X t("ab");
        s->put_SinkFile(p);
        s->put_StringCharset(cs);
        s->put_StringBom(true);
        ASSERT_TRUE(s->WriteString(t, nullptr));
        ASSERT_TRUE(s->WriteString(t, nullptr));
        s->WriteClose();
    }
    EXPECT_EQ(apitest::readFile(path), "\xEF\xBB\xBF" "ab\xEF\xBB\xBF" "ab");
    std::string path2 = dir.file("latin1.txt");
    {
        StreamPtr s;
        X p(path2);
        X cs("iso-8859-1");
        X t("caf\xC3\xA9");
        s->put_SinkFile(p);
        s->put_StringCharset(cs);
        ASSERT_TRUE(s->WriteString(t, nullptr));
        s->WriteClose();
    }
    EXPECT_EQ(apitest::readFile(path2), "caf\xE9");
    // Read back in the same charset.
    StreamPtr r;
    X p2(path2);
    X cs("iso-8859-1");
    XString out;
    r->put_SourceFile(p2);
    r->put_StringCharset(cs);
    ASSERT_TRUE(r->ReadString(out, nullptr));
    EXPECT_EQ(str(out), "caf\xC3\xA9");
}

TEST(ClsStream, EncodedWritesAndReads)
{
    apitest::TempDir dir;
    std::string path = dir.file("enc.bin");
    StreamPtr s;
    X p(path);
    X hex("hex");
    X b64("base64");
    X bogus("no-such-encoding");
    s->put_SinkFile(p);
    X t("48656C6C6F");
    ASSERT_TRUE(s->WriteBytesENC(t, hex, nullptr));
    // An unknown name fails instead of being decoded as base64 ("SGk=" would give "Hi").
    X t2("SGk=");
    EXPECT_FALSE(s->WriteBytesENC(t2, bogus, nullptr));
    EXPECT_NE(lastError(*s).find("Unrecognized encoding."), std::string::npos);
    ASSERT_TRUE(s->WriteBytesENC(t2, b64, nullptr));
    s->WriteClose();
    EXPECT_EQ(apitest::readFile(path), "HelloHi");

    StreamPtr r;
    r->put_SourceFile(p);
    XString out;
    EXPECT_FALSE(r->ReadBytesENC(bogus, out, nullptr));
    EXPECT_EQ(r->get_NumReceived(), 0);  // nothing consumed by the refused call
    ASSERT_TRUE(r->ReadNBytesENC(5, hex, out, nullptr));
    EXPECT_EQ(str(out), "48656C6C6F");
    ASSERT_TRUE(r->ReadBytesENC(b64, out, nullptr));
    EXPECT_EQ(str(out), "SGk=");
}

TEST(ClsStream, EndpointSinkIsWrittenInChunks)
{
    StreamPtr s;
    RecordingSink *sink = new RecordingSink();
    sink->incRefCount();
    ASSERT_TRUE(s->SetSinkIo(sink));
    s->put_DefaultChunkSize(0);
    std::string data = pseudoRandom(65536 * 2 + 100, 3);
    DataBuffer d = db(data);
    ASSERT_TRUE(s->WriteBytes(d, nullptr));
    ASSERT_EQ(sink->pieces.size(), 3u);
    EXPECT_EQ(sink->pieces[0], 65536u);
    EXPECT_EQ(sink->pieces[2], 100u);
    EXPECT_EQ(sink->bytes, data);
    s->WriteClose();
    EXPECT_TRUE(sink->closed);
    EXPECT_FALSE(s->SetSinkIo(nullptr));
    sink->decRefCount();
}

TEST(ClsStream, PropertiesLengthResetAndDecimalNames)
{
    StreamPtr s;
    s->put_Length(5000000000LL);
    EXPECT_EQ(s->get_Length(), 5000000000LL);
    EXPECT_EQ(s->get_Length32(), -1);  // does not fit: -1, never a wrong length
    s->put_Length(-7);
    EXPECT_EQ(s->get_Length(), -1);
    s->put_Length32(1234);
    EXPECT_EQ(s->get_Length32(), 1234);
    s->put_SourceFilePart(-3);
    EXPECT_EQ(s->get_SourceFilePart(), 0);

    velmora::LogNull log;
    s->cls_checkCreateSrcSnk(log);
    DataBuffer d = db("12345");
    ASSERT_TRUE(s->WriteBytes(d, nullptr));
    X name("  numsent ");
    XString out;
    ASSERT_TRUE(s->ToDecimalStr(name, out));
    EXPECT_EQ(str(out), "5");
    X bad("Bogus");
    EXPECT_FALSE(s->ToDecimalStr(bad, out));
    EXPECT_EQ(str(out), "");

    X sink("/tmp/x.bin");
    X cs("windows-1252");
    s->put_SinkFile(sink);
    s->put_StringCharset(cs);
    s->put_ReadTimeoutMs(777);
    s->Reset();
    XString got;
    s->get_SinkFile(got);
    EXPECT_EQ(str(got), "/tmp/x.bin");
    s->get_StringCharset(got);
    EXPECT_EQ(str(got), "windows-1252");
    EXPECT_EQ(s->get_ReadTimeoutMs(), 777);
    EXPECT_EQ(s->get_NumSent(), 0);
    EXPECT_EQ(s->get_NumReceived(), 0);
}

TEST(ClsStream, RunStreamCopiesFilesExactly)
{
    apitest::TempDir dir;
    for (size_t size : {(size_t)100000, (size_t)0, (size_t)3 * 1024 * 1024 + 17}) {
        std::string in = dir.file("in" + std::to_string(size)), outp = dir.file("out" + std::to_string(size));
        ASSERT_TRUE(apitest::writeFile(in, pseudoRandom(size, (unsigned)size)));
        StreamPtr s;
        X a(in);
        X b(outp);
        s->put_SourceFile(a);
        s->put_SinkFile(b);
        ASSERT_TRUE(s->RunStream(nullptr)) << lastError(*s);
        if (size == 100000) {
            EXPECT_EQ(s->get_NumSent(), 100000);
        }
        // A second run reads nothing more and succeeds.
        EXPECT_TRUE(s->RunStream(nullptr));
        if (size == 0) {
            EXPECT_EQ(apitest::readFile(outp), "");
            continue;
        }
        if (apitest::haveTool("/usr/bin/cmp")) {
            std::string cmd = "/usr/bin/cmp -s '" + in + "' '" + outp + "'";
            EXPECT_EQ(system(cmd.c_str()), 0) << size;
        } else {
            EXPECT_EQ(apitest::readFile(in), apitest::readFile(outp));
        }
    }
}

TEST(ClsStream, RunStreamRetriesTimedOutWritesWithoutDroppingBytes)
{
    std::string data = pseudoRandom(200000, 5);
    StreamPtr s;
    DataBuffer in = db(data);
    ASSERT_TRUE(s->SetSourceBytes(in));
    RecordingSink *sink = new RecordingSink();
    sink->incRefCount();
    sink->timeoutsLeft = 3;
    ASSERT_TRUE(s->SetSinkIo(sink));
    ASSERT_TRUE(s->RunStream(nullptr)) << lastError(*s);
    EXPECT_EQ(sink->bytes, data);
    EXPECT_TRUE(sink->closed);
    sink->decRefCount();

    // A sink that never takes the bytes: the pump fails within its write limit.
    StreamPtr t;
    DataBuffer in2 = db(data);
    ASSERT_TRUE(t->SetSourceBytes(in2));
    RecordingSink *dead = new RecordingSink();
    dead->incRefCount();
    dead->timeoutsLeft = 1 << 30;
    ASSERT_TRUE(t->SetSinkIo(dead));
    t->put_WriteTimeoutMs(200);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(t->RunStream(nullptr));
    EXPECT_LT(msSince(t0), 3000);
    EXPECT_EQ(dead->bytes, "");
    dead->decRefCount();
}

TEST(ClsStream, RunStreamIntoAJoinedStream)
{
    StreamPtr a, b;
    DataBuffer in = db("abc");
    ASSERT_TRUE(a->SetSourceBytes(in));
    ASSERT_TRUE(a->SetSinkStream(*b));
    ASSERT_TRUE(a->RunStream(nullptr));
    DataBuffer out;
    ASSERT_TRUE(b->ReadBytes(out, nullptr));
    EXPECT_EQ(str(out), "abc");
    ASSERT_TRUE(b->ReadBytes(out, nullptr));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(b->get_EndOfStream());
}

TEST(ClsStream, ReadAheadIsNeverLost)
{
    // ReadNBytes receives a whole chunk and keeps the surplus pending; the next ReadBytes,
    // ReadString and ReadBytesENC deliver it even though the source itself has ended.
    StreamPtr s;
    DataBuffer in = db("0123456789");
    ASSERT_TRUE(s->SetSourceBytes(in));
    DataBuffer out;
    ASSERT_TRUE(s->ReadNBytes(2, out, nullptr));
    EXPECT_FALSE(s->get_EndOfStream());
    ASSERT_TRUE(s->ReadBytes(out, nullptr));
    EXPECT_EQ(str(out), "23456789");
    EXPECT_TRUE(s->get_EndOfStream());
}

TEST(ClsStream, LengthThenReadOnOneObjectReadsTheRightPart)
{
    // Asking the length first must not leave the file positioned at the start of the file
    // instead of the start of the part.
    apitest::TempDir dir;
    std::string path = dir.file("ten.bin");
    ASSERT_TRUE(apitest::writeFile(path, "0123456789"));
    StreamPtr s;
    X p(path);
    s->put_SourceFile(p);
    s->put_SourceFilePart(1);
    s->put_SourceFilePartSize(4);
    EXPECT_EQ(s->get_Length(), 4);
    DataBuffer out;
    ASSERT_TRUE(s->ReadBytes(out, nullptr));
    EXPECT_EQ(str(out), "4567");
    EXPECT_EQ(s->get_Length(), 0);  // the part is used up
    EXPECT_TRUE(s->get_EndOfStream());
}

namespace {

// An endpoint source that hands out its bytes in pieces of at most 1000 and then ends.
class PieceSource : public velmora::_vmStreamIo {
public:
    explicit PieceSource(const std::string &d) : data(d) {}
    bool sio_receiveBytes(DataBuffer &out, unsigned maxBytes, unsigned, velmora::_vmIoParams &,
                          velmora::LogBase &) override
    {
        if (pos >= data.size())
            return false;
        size_t n = std::min<size_t>(std::min<size_t>(1000, maxBytes ? maxBytes : 1000), data.size() - pos);
        out.append(data.data() + pos, (unsigned)n);
        pos += n;
        return true;
    }
    bool sio_atEof() override { return pos >= data.size(); }
    long long sio_getSourceSize() override { return (long long)data.size(); }
    std::string data;
    size_t pos = 0;
};

} // namespace

TEST(ClsStream, EndpointSourceToEndpointSinkThroughRunStream)
{
    std::string data = pseudoRandom(12345, 9);
    StreamPtr s;
    PieceSource *src = new PieceSource(data);
    src->incRefCount();
    RecordingSink *sink = new RecordingSink();
    sink->incRefCount();
    ASSERT_TRUE(s->SetSourceIo(src));
    ASSERT_TRUE(s->SetSinkIo(sink));
    EXPECT_EQ(s->get_Length(), 12345);
    ASSERT_TRUE(s->RunStream(nullptr)) << lastError(*s);
    EXPECT_EQ(sink->bytes, data);
    EXPECT_TRUE(sink->closed);
    EXPECT_EQ(s->get_NumReceived(), 12345);
    EXPECT_EQ(s->get_NumSent(), 12345);
    src->decRefCount();
    sink->decRefCount();
}

TEST(ClsStream, JoinedToItselfReadsBackItsWrites)
{
    StreamPtr s;
    ASSERT_TRUE(s->SetSinkStream(*s));
    X t("loop");
    ASSERT_TRUE(s->WriteString(t, nullptr));
    ASSERT_TRUE(s->WriteClose());
    XString out;
    ASSERT_TRUE(s->ReadString(out, nullptr));
    EXPECT_EQ(str(out), "loop");
    ASSERT_TRUE(s->ReadString(out, nullptr));
    EXPECT_TRUE(s->get_EndOfStream());
}
