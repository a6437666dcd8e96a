// _vmOutput: the push-style byte sink into which codecs, encoders, document writers, archive
// writers and downloads write. A concrete output receives bytes through one virtual write
// (_writeBytes); the base class wraps it with:
//  - an optional in-place encoder (DataTransform, owned), applied to a 2,048-byte local copy
//    of each chunk so that the caller's bytes are never modified;
//  - a running Adler-32 (RFC 1950) of the bytes handed to the sink, after encoding, while
//    m_computeAdler32 is on;
//  - a count of bytes accepted, and a sticky failure flag set by any failed or aborted write
//    (never cleared by the base class);
//  - progress (m_reportProgress on: consumed bytes) or, otherwise, an abort check per write,
//    through the caller's _vmIoParams;
//  - a live throughput meter whose cells (all optional, owned by the caller) downloads point
//    at their rate, byte-count and percent-done properties.
// Output kinds (m_outputKind): 0 base / null / buffered / stream, 1 memory buffer, 2 file,
// 3 line-ending filter, 5 network connection, 8 logged network connection.
//
// The copy loops of data sources bracket their writes with _bulkWriteBegin/_bulkWriteEnd, so
// that a file output can gather the 20,000-byte chunks into 128 KiB writes for the span of
// the copy; a copy reports success only after the gathered bytes reached the file.
//
// finishOutput: writes out whatever an output still holds (a buffered writer's bytes, a
// line-ending filter's held CR); the base body does nothing. Outputs that hold bytes call it
// from their destructors too.
//
// Every write returns bool; the forms ending in PM take a ProgressMonitor* and build plain
// I/O parameters around it. No lock: one thread writes to an output at a time.
//
// OutputNull counts and discards (it measures how many bytes a writer would produce).
// OutputOwner deletes one output; copying an owner gives an empty owner.
#pragma once

#include <cstdint>

namespace velmora {

class DataBuffer;
class DataTransform;
class LogBase;
class PerformanceMon;
class ProgressMonitor;
class StringBuffer;
class _vmIoParams;

class _vmOutput {
public:
    static const unsigned kEncodeChunk = 2048;

    _vmOutput();
    virtual ~_vmOutput();

    // ---- Virtual operations ----
    // Hands n bytes to the sink. Base: true, nothing stored.
    virtual bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log);
    virtual bool seekToEnd(LogBase &log);
    virtual bool fseekAbsolute64(long long pos, LogBase &log);
    virtual long long ftell64();
    // Discards everything written so far. Base: true.
    virtual bool resetOutput(LogBase &log);
    // Writes out whatever the output still holds. Base: true.
    virtual bool _finishOutput(_vmIoParams &io, LogBase &log);
    // A bulk copy into the output begins / ends: an output may gather the copy's chunks into
    // larger writes between the two (the file output does). _bulkWriteEnd writes out what was
    // gathered and reports its failure. Base: nothing, true.
    virtual void _bulkWriteBegin() {}
    virtual bool _bulkWriteEnd(LogBase &log);

    // ---- Writes (null or 0 bytes succeed at once without touching sink, meter or monitor) ----
    bool writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log);
    bool writeUBytes(const unsigned char *data, unsigned n, _vmIoParams &io, LogBase &log);
    bool writeStringN(const char *data, unsigned n, _vmIoParams &io, LogBase &log);
    bool writeString(const char *s, _vmIoParams &io, LogBase &log);
    bool writeSb(const StringBuffer &sb, _vmIoParams &io, LogBase &log);
    bool writeSbPM(const StringBuffer &sb, _vmIoParams &io, LogBase &log) { return writeSb(sb, io, log); }
    bool writeDb(const DataBuffer &db, _vmIoParams &io, LogBase &log);
    bool writeDbPM(const DataBuffer &db, _vmIoParams &io, LogBase &log) { return writeDb(db, io, log); }
    // Bytes already encoded: the chunk path without the encoder.
    bool writeEncodedBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log);
    // One byte: Adler-32, meter, sink, count or failure flag; no encoder, no monitor.
    bool putChar(int c, _vmIoParams &io, LogBase &log);
    // The value's bytes in little-endian order: encoder, meter, Adler-32, sink, count or
    // failure flag; no monitor.
    bool writeLittleEndianUInt16(unsigned short v, _vmIoParams &io, LogBase &log);
    bool writeLittleEndianUInt32(unsigned v, _vmIoParams &io, LogBase &log);
    bool writeLittleEndianInt64(long long v, _vmIoParams &io, LogBase &log);
    bool finishOutput(_vmIoParams &io, LogBase &log) { return _finishOutput(io, log); }

    bool writeBytesPM(const char *data, unsigned n, ProgressMonitor *pm, LogBase &log);
    bool writeUBytesPM(const unsigned char *data, unsigned n, ProgressMonitor *pm, LogBase &log);
    bool writeStringNPM(const char *data, unsigned n, ProgressMonitor *pm, LogBase &log);
    bool writeStringPM(const char *s, ProgressMonitor *pm, LogBase &log);
    bool writeSbPM(const StringBuffer &sb, ProgressMonitor *pm, LogBase &log);
    bool writeDbPM(const DataBuffer &db, ProgressMonitor *pm, LogBase &log);
    bool writeLittleEndianUInt16PM(unsigned short v, ProgressMonitor *pm, LogBase &log);
    bool writeLittleEndianUInt32PM(unsigned v, ProgressMonitor *pm, LogBase &log);
    bool writeLittleEndianInt64PM(long long v, ProgressMonitor *pm, LogBase &log);
    bool finishOutputPM(ProgressMonitor *pm, LogBase &log);

    // ---- Encoder ----
    // Deletes the current encoder unless it is the same object, then takes the new one.
    void setEncoder(DataTransform *t);
    // Forgets the encoder without deleting it (the caller then owns it).
    void dropEncoder() { m_encoder = nullptr; }
    DataTransform *getEncoder() const { return m_encoder; }

    // ---- Throughput meter ----
    void rtPerfMonBegin(ProgressMonitor *pm, LogBase &log);
    void rtPerfMonUpdate(unsigned n, ProgressMonitor *pm, LogBase &log);
    void rtPerfMonEnd(ProgressMonitor *pm, LogBase &log);

    int getOutputKind() const { return m_outputKind; }
    bool failed() const { return m_failed; }
    long long getByteCount64() const { return m_byteCount; }
    uint32_t getAdler32() const { return m_adler32; }

    DataTransform *m_encoder;
    int m_outputKind;
    bool m_failed;
    long long m_byteCount;
    bool m_computeAdler32;
    uint32_t m_adler32;
    bool m_reportProgress;
    // Throughput meter cells (not owned; each may be null).
    unsigned m_rtStartTick;
    unsigned *m_rtBytesPerSec;
    long long *m_rtByteCount;
    PerformanceMon *m_rtPerfMon;
    unsigned *m_rtPercentDone;
    long long m_rtExpectedTotal;

protected:
    // The steps of writeChunk after the sink (meter, Adler-32, count; the monitor when
    // checkMonitor), also for bytes a sink received in place, without an encoder.
    bool accountChunk(const char *data, unsigned n, bool checkMonitor, _vmIoParams &io, LogBase &log);

private:
    // Sink, then meter, Adler-32, count and the monitor when checkMonitor. logSinkFailure logs
    // "Failed to write bytes." when the sink refuses.
    bool writeChunk(const char *data, unsigned n, bool checkMonitor, bool logSinkFailure, _vmIoParams &io,
                    LogBase &log);
    bool writeSmallEncoded(const unsigned char *p, unsigned n, _vmIoParams &io, LogBase &log);

    _vmOutput(const _vmOutput &) = delete;
    _vmOutput &operator=(const _vmOutput &) = delete;
};

class OutputNull : public _vmOutput {
public:
    OutputNull() : m_pos(0) {}
    ~OutputNull() override {}
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override;
    bool fseekAbsolute64(long long pos, LogBase &log) override;
    long long ftell64() override { return m_pos; }
    bool resetOutput(LogBase &log) override;

private:
    long long m_pos;
};

class OutputOwner {
public:
    OutputOwner() : m_output(nullptr) {}
    explicit OutputOwner(_vmOutput *o) : m_output(o) {}
    // A copy starts empty, and assignment changes nothing: an output is deleted once.
    OutputOwner(const OutputOwner &) : m_output(nullptr) {}
    OutputOwner &operator=(const OutputOwner &) { return *this; }
    ~OutputOwner();
    // Deletes the held output (unless it is o) and holds o.
    void set(_vmOutput *o);
    // Gives up the output without deleting it.
    _vmOutput *release();

    _vmOutput *m_output;
};

} // namespace velmora
