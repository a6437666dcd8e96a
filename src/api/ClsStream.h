// ClsStream: the stream object (class identifier 35). A stream has a source, from which its
// reads take bytes, and a sink, to which its writes put bytes. Each end is a file (SourceFile /
// SinkFile), an I/O endpoint (_vmStreamIo), or a stream buffer (_vmStreamBuf) that the
// application, a producer object or another stream fills or drains. First match wins:
//   sink:   SinkFile set or the sink file open -> the file; else the sink endpoint; else the
//           sink buffer;
//   source: SourceFile set or the source file open -> the file (or one part of it: parts of
//           SourceFilePartSize bytes, numbered from 0, the same cut as `split -b`); else the
//           source endpoint; else the source buffer.
//
// Threads: one producer thread and one consumer thread may use a stream at once. The read and
// write operations keep their own logs (read log, write log) and move bytes without the
// object's lock; waiting and pausing happen in the stream buffers. They take the lock only at
// the end, to hand their log over to the object's log (what LastErrorText shows). Set-up
// operations and RunStream hold the lock for their whole run. Counters, flags and fail
// reasons are atomics, so the two sides never race on them.
//
// Modes:
//   - plain: writes go to the sink, reads come from the source;
//   - running (RunStream): the source is pumped into the sink; application writes then go to
//     the source buffer and application reads come from the sink buffer;
//   - output-driven (setupForOutputDriven): a producer object writes through an OutputStream;
//     without a sink its bytes go into the source buffer, where the application's reads find
//     them (the producer pausing above the buffer's 4 MiB high-water mark).
//
// Joining: a.SetSinkStream(b) makes a's sink buffer b's source buffer (what a writes, b reads);
// a.SetSourceStream(b) is the mirror. Both take the two objects' locks in one global order
// (by address), so two threads joining the same pair in opposite directions cannot deadlock.
//
// Results: every operation answers bool (or a value), logs its reasons and never throws. The
// fail reasons (ReadFailReason, WriteFailReason) are:
//   write: 0 none, 1 timed out, 2 aborted, 3 closed for writing, 4 the sink failed or none
//          exists ("No stream sink."), 5 a buffer could not be created or a deposit failed;
//   read:  0 none, 1 timed out waiting, 2 aborted, 3 end of stream, 4 the source failed,
//          5 no source came into being ("No stream source.") or memory ran out.
//
// Encodings: WriteBytesENC / ReadBytesENC / ReadNBytesENC take an encoding-mode name
// ("base64", "hex", ...); an unknown name fails ("Unrecognized encoding.") rather than being
// taken as base64.
#pragma once

#include <atomic>
#include <cstdint>

#include "api/ClsBase.h"
#include "api/StreamBuf.h"
#include "foundation/DataBufferView.h"
#include "foundation/Logger.h"
#include "foundation/XString.h"
#include "system/DataOutput.h"
#include "system/DataSource.h"
#include "system/ReadUntilMatch.h"

namespace velmora {

class _clsEncode;
class ClsBinData;
class ClsStringBuilder;

class DataBuffer;
class ProgressEvent;
class _vmFileDataSource;
class _vmIoParams;
class _vmStreamIo;
class ClsStreamRunParams;

class ClsStream : public ClsBase, public _vmDataSource, public ReadUntilMatchSrc, public _vmStreamSink {
public:
    static const unsigned kDefaultChunk = 65536;

    ClsStream();
    ~ClsStream() override;
    // A new stream with one reference; null when memory runs out.
    static ClsStream *createNewCls();

    // ---------------- ClsBase overrides ----------------
    void put_VerboseLogging(bool b) override;
    void put_DebugLogFilePath(XString &path) override;

    // ---------------- Properties ----------------
    void get_SourceFile(XString &out);
    void put_SourceFile(XString &path);
    void get_SinkFile(XString &out);
    void put_SinkFile(XString &path);
    bool get_SinkFileAppend() const { return m_sinkFileAppend.load(); }
    void put_SinkFileAppend(bool b) { m_sinkFileAppend = b; }
    int get_SourceFilePart() const { return m_sourceFilePart.load(); }
    void put_SourceFilePart(int v)
    {
        if (v >= 0)
            m_sourceFilePart = v;
    }
    int get_SourceFilePartSize() const { return m_sourceFilePartSize.load(); }
    void put_SourceFilePartSize(int v)
    {
        if (v >= 0)
            m_sourceFilePartSize = v;
    }
    int get_ReadTimeoutMs() const { return (int)m_readTimeoutMs.load(); }
    void put_ReadTimeoutMs(int ms) { m_readTimeoutMs = (unsigned)ms; }
    int get_WriteTimeoutMs() const { return (int)m_writeTimeoutMs.load(); }
    void put_WriteTimeoutMs(int ms) { m_writeTimeoutMs = (unsigned)ms; }
    int get_DefaultChunkSize() const { return (int)m_defaultChunkSize.load(); }
    void put_DefaultChunkSize(int n) { m_defaultChunkSize = (unsigned)n; }
    void get_StringCharset(XString &out);
    // Stores the name and sets the string code page from it (an unknown name gives 0: the
    // bytes then pass as they are).
    void put_StringCharset(XString &name);
    bool get_StringBom() const { return m_stringBom.load(); }
    void put_StringBom(bool b) { m_stringBom = b; }
    long long get_Length();
    void put_Length(long long v);
    int get_Length32();
    void put_Length32(int v) { put_Length(v); }
    long long get_NumReceived() const { return (long long)m_numReceived.load(); }
    long long get_NumSent() const { return (long long)m_numSent.load(); }
    int get_ReadFailReason() const { return (int)m_readFailReason.load(); }
    int get_WriteFailReason() const { return (int)m_writeFailReason.load(); }
    bool get_IsWriteClosed() const { return m_isWriteClosed.load(); }
    bool get_EndOfStream();
    bool get_DataAvailable();
    bool get_CanRead();
    bool get_CanWrite();
    // "Length", "NumReceived" or "NumSent" (trimmed, any case) as a decimal integer.
    bool ToDecimalStr(XString &name, XString &out);

    // ---------------- Writes (ClsStreamWrite.cpp) ----------------
    bool WriteBytes(DataBuffer &data, ProgressEvent *pev);
    bool WriteBytes2(DataBuffer &data) { return WriteBytes(data, nullptr); }
    bool WriteByte(int value, ProgressEvent *pev);
    bool WriteString(XString &text, ProgressEvent *pev);
    // The bytes of the binary data object, and the builder's text as WriteString writes it.
    bool WriteBd(ClsBinData &bd, ProgressEvent *pev);
    bool WriteSb(ClsStringBuilder &sb, ProgressEvent *pev);
    bool WriteBytesENC(XString &text, XString &encoding, ProgressEvent *pev);
    bool WriteClose();

    // ---------------- Reads (ClsStreamRead.cpp) ----------------
    bool ReadBytes(DataBuffer &out, ProgressEvent *pev);
    bool ReadString(XString &out, ProgressEvent *pev);
    // The next bytes appended to the binary data object; the next text (as ReadString)
    // appended to the builder's text. Neither is emptied first.
    bool ReadBd(ClsBinData &bd, ProgressEvent *pev);
    bool ReadSb(ClsStringBuilder &sb, ProgressEvent *pev);
    bool ReadNBytes(unsigned n, DataBuffer &out, ProgressEvent *pev);
    bool ReadToCRLF(XString &out, ProgressEvent *pev);
    bool ReadUntilMatch(XString &match, XString &out, ProgressEvent *pev);
    bool ReadBytesENC(XString &encoding, XString &out, ProgressEvent *pev);
    bool ReadNBytesENC(unsigned n, XString &encoding, XString &out, ProgressEvent *pev);

    // ---------------- Sources and pumping (ClsStreamRead.cpp) ----------------
    bool SetSourceBytes(DataBuffer &data);
    bool SetSourceString(XString &text, XString &charset);
    // Pumps the source into the sink; true when the source's end was reached and every byte
    // was written. The sink is closed either way.
    bool RunStream(ProgressEvent *pev);
    // Pending bytes, then whatever the buffer the application reads holds, without waiting.
    bool appFlushRemaining(DataBuffer &out, LogBase &log);

    // ---------------- Set-up (ClsStream.cpp) ----------------
    bool SetSinkStream(ClsStream &other);
    bool SetSourceStream(ClsStream &other);
    bool SetSinkIo(_vmStreamIo *io);
    bool SetSourceIo(_vmStreamIo *io);
    void Reset();
    bool setupForOutputDriven(bool flowControl, LogBase &log);
    bool finalizeOutputDriven(LogBase &log);
    bool ensureStreamSink(LogBase &log);
    bool ensureStreamSource(LogBase &log);
    void clearStreamSink();
    void clearStreamSource();
    void cls_closeSink(LogBase &log);
    void closeSinkIfFile(LogBase &log);
    void closeSourceIfFile(LogBase &log);
    // Gives each side without buffer, endpoint or file a buffer, so that plain writes (reads)
    // have somewhere to go (come from).
    bool cls_checkCreateSrcSnk(LogBase &log);
    // The stream's own buffer, given by the handle before its first read or write: when
    // neither side has a buffer, an endpoint or a file, one new buffer serves as both sink and
    // source, so that what the stream's writes put, its reads take. False only when the buffer
    // cannot be created.
    bool useOwnBuffer();
    bool hasSink();
    bool hasSource();
    long long getStreamSize() { return get_Length(); }

    // ---------------- The write routes ----------------
    // The route of every application and producer write (used by OutputStream).
    bool appWriteBytes(const unsigned char *data, unsigned n, _vmIoParams &io, LogBase &log);
    // The write to the sink (used by RunStream and the receive-to-stream routines).
    bool cls_writeBytes(const unsigned char *data, unsigned n, _vmIoParams &io, LogBase &log) override;

    // ---------------- _vmDataSource ----------------
    bool _readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &io,
                     unsigned waitMs, LogBase &log) override;
    bool _readSourceDb(DataBuffer &out, bool &endOfData, _vmIoParams &io, unsigned maxBytes, unsigned waitMs,
                       LogBase &log) override;
    bool _endOfStream() override { return get_EndOfStream(); }

    // ---------------- ReadUntilMatchSrc ----------------
    DataBufferView *rumGetBuffer() override { return &m_pending; }
    bool rumReceiveBytes(DataBuffer &out, unsigned maxBytes, unsigned waitMs, bool &endOfData, _vmIoParams &io,
                         LogBase &log) override;
    bool rumIsConnected(LogBase &log) override;

private:
    friend class ClsStreamLockPair;

    // Selects the encoding by name; an unknown name is logged ("Unrecognized encoding.") and
    // fails rather than falling back to base64.
    static bool selectEncoding(_clsEncode &enc, XString &encoding, LogBase &log);
    // ReadBytesENC (n null: what is available) and ReadNBytesENC (exactly *n bytes).
    bool readEncoded(const char *method, const unsigned *n, XString &encoding, XString &out, ProgressEvent *pev);

    unsigned chunkSize() const
    {
        unsigned c = m_defaultChunkSize.load(std::memory_order_relaxed);
        return c ? c : kDefaultChunk;
    }
    _vmStreamIo *grabSinkIo();
    _vmStreamIo *grabSourceIo();
    void dropSinkIo();
    void dropSourceIo();
    bool isRunning() const { return m_running.load(); }
    bool isOutputDriven() const { return m_outputDriven.load(); }
    void countRead(unsigned n);
    void countWrite(unsigned n);
    bool endOfIncoming();
    bool returnFromRead(bool r);
    bool returnFromWrite(bool r);
    // The string write shared by WriteString.
    bool writeText(XString &text, _vmIoParams &io, LogBase &log);
    // The join of either direction.
    bool joinStreams(ClsStream &other, bool otherIsSink, const char *ctxName);

    // Reading (ClsStreamRead.cpp).
    bool cls_readBytesInner(DataBuffer &out, unsigned max, unsigned timeoutMs, _vmIoParams &io, LogBase &log);
    bool cls_readBytes(DataBuffer &out, bool useGivenTime, unsigned timeoutMs, bool &end, _vmIoParams &io,
                       LogBase &log);
    bool appReadBytes(DataBuffer &out, unsigned timeoutMs, _vmIoParams &io, LogBase &log);
    bool readFileSource(DataBuffer &out, unsigned max, unsigned timeoutMs, _vmIoParams &io, LogBase &log);
    bool readEndpointSource(DataBuffer &out, unsigned max, unsigned timeoutMs, _vmIoParams &io, LogBase &log);
    bool readBufferSource(DataBuffer &out, unsigned max, unsigned timeoutMs, _vmIoParams &io, LogBase &log);
    // Marks the file source as ended (reader deleted, reason 3).
    bool fileSourceEnd();
    bool readUntilBytes(const char *match, unsigned len, XString &out, _vmIoParams &io, LogBase &log);
    // The remaining bytes of the source file part, computed on a reader of its own.
    long long fileSourceLength();
    long long getStreamLength64();
    // Writes the whole work buffer to the sink, retrying a timed-out write for the rest of the
    // write time limit; false when the bytes could not all be written.
    bool runStreamWrite(DataBuffer &work, ClsStreamRunParams &io, LogBase &log);

    DataBufferView m_pending;
    std::atomic<unsigned long long> m_numReceived;
    std::atomic<unsigned long long> m_numSent;
    std::atomic<int> m_sourceFilePart;
    std::atomic<int> m_sourceFilePartSize;
    _vmLogger m_readLog;
    _vmLogger m_writeLog;
    _vmStreamBufHolder m_sourceHolder;
    _vmStreamBufHolder m_sinkHolder;
    std::atomic<long long> m_length;
    _vmFileDataSource *m_sourceReader;
    long long m_remainingPart;
    bool m_sourcePartPrepared;
    _vmOutput *m_sinkWriter;
    _vmStreamIo *m_sourceIo;
    _vmStreamIo *m_sinkIo;
    std::atomic<bool> m_sinkClosed;
    std::atomic<bool> m_isWriteClosed;
    std::atomic<bool> m_sourceEnded;
    std::atomic<unsigned> m_readFailReason;
    std::atomic<unsigned> m_writeFailReason;
    XString m_stringCharset;
    std::atomic<int> m_stringCodePage;
    std::atomic<bool> m_running;
    std::atomic<bool> m_outputDriven;
    std::atomic<bool> m_sinkFileAppend;
    std::atomic<unsigned> m_readTimeoutMs;
    std::atomic<unsigned> m_writeTimeoutMs;
    std::atomic<bool> m_stringBom;
    XString m_sourceFile;
    XString m_sinkFile;
    // Whether the paths are non-empty, readable without the lock by the moving operations.
    std::atomic<bool> m_haveSourceFile;
    std::atomic<bool> m_haveSinkFile;
    // Whether an endpoint is set on either side (the pointers change under the lock).
    std::atomic<bool> m_haveSourceIo;
    std::atomic<bool> m_haveSinkIo;
    std::atomic<unsigned> m_defaultChunkSize;
};

// A data output that routes every write into a stream (appWriteBytes): the producer side of
// output-driven mode. Holds one reference of the stream.
class OutputStream : public _vmOutput {
public:
    OutputStream();
    explicit OutputStream(ClsStream *stream);
    ~OutputStream() override;
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override;

private:
    ClsStream *m_stream;
};

} // namespace velmora
