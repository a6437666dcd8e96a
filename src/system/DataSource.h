// _vmDataSource: the pull-style byte source from which codecs, digests, signers, archive
// writers and uploads read. A concrete source delivers bytes through one virtual read
// (_readSource); the base class wraps it with the bookkeeping every consumer needs:
//  - a running CRC-32 (ZipCRC) of the bytes as delivered, while m_computeCrc is on;
//  - an optional in-place decoder (DataTransform, owned);
//  - a count of the bytes delivered by the counting reads and the copy loops;
//  - progress (m_reportProgress on: consumed bytes) or, otherwise, an abort check per chunk,
//    through the caller's _vmIoParams.
// It provides the loops that copy a source into a _vmOutput in chunks of at most 20,000
// bytes (one 20,008-byte buffer per call), skip bytes, and compute the CRC-32 of the rest.
// Source kinds (m_sourceKind): 0 base and outside sources, 1 memory block, 2 file, 3 window
// on a memory-data block.
//
// A decoder that fails fails the read or copy that called it (logged "Failed to decode data
// read from source."): decoded garbage is never passed on as a success.
//
// waitMs is a wait limit that connection-backed sources pass to their socket; file and
// memory sources ignore it. The PM forms, the discard loop and the CRC scan pass 0.
// No lock: one thread uses a source at a time (the file source guards its own handle).
#pragma once

#include <cstdint>

#include "compress/Crc32.h"

namespace velmora {

class DataBuffer;
class DataTransform;
class LogBase;
class ProgressMonitor;
class _vmIoParams;
class _vmOutput;

class _vmDataSource {
public:
    static const unsigned kCopyChunk = 20000;
    static const unsigned kCopyBufSize = 20008;

    _vmDataSource();
    virtual ~_vmDataSource();

    // ---- Virtual operations (base bodies: an empty source) ----
    virtual void _disposeSrc() {}
    // Up to maxBytes into buf; numRead and endOfData report the result. Base: 0, end, true.
    virtual bool _readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &io,
                             unsigned waitMs, LogBase &log);
    // Appends up to maxBytes to out. Base: end, true.
    virtual bool _readSourceDb(DataBuffer &out, bool &endOfData, _vmIoParams &io, unsigned maxBytes,
                               unsigned waitMs, LogBase &log);
    virtual bool _endOfStream() { return true; }
    virtual bool _fseekAbsolute64(long long pos, LogBase &log);
    virtual bool _fseekRelative64(long long delta, LogBase &log);
    virtual long long _getCurIdx64() { return 0; }
    virtual void _rewindDataSource() {}
    // Finds the next occurrence of the little-endian 32-bit value at or after the read
    // position and leaves the position just after it. Base: false.
    virtual bool _scanForLong(uint32_t signature, LogBase &log);
    // Skips n bytes. Base: reads and drops (uncounted, no CRC, no decoder, no progress).
    virtual bool _discard64(long long n, _vmIoParams &io, LogBase &log);

    // ---- Reads ----
    // The counting read: false when the read or the decoder fails, or when the monitor asks
    // to stop ("Source read aborted by application callback.").
    bool readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &io,
                    unsigned waitMs, LogBase &log);
    // The counting read returning the count (0 on abort or decoder failure).
    unsigned readBytes(char *buf, unsigned maxBytes, _vmIoParams &io, unsigned waitMs, LogBase &log);
    bool readSourcePM(char *buf, unsigned maxBytes, unsigned &numRead, ProgressMonitor *pm, LogBase &log);
    unsigned readBytesPM(char *buf, unsigned maxBytes, ProgressMonitor *pm, LogBase &log);

    // ---- Copies ----
    // Everything up to the end of the source; numCopied counts the bytes copied.
    bool copyToOutput(_vmOutput &out, long long &numCopied, _vmIoParams &io, unsigned waitMs, LogBase &log);
    bool copyToOutputPM(_vmOutput &out, long long &numCopied, ProgressMonitor *pm, LogBase &log);
    // Exactly n bytes (n = 0: true; n < 0: false). A source that ends early fails with "Data
    // source did not contain the full amount expected.".
    bool copyNToOutput(_vmOutput &out, long long n, _vmIoParams &io, unsigned waitMs, LogBase &log);
    bool copyNToOutputPM(_vmOutput &out, long long n, ProgressMonitor *pm, LogBase &log);
    // The same through the caller's buffer (null or size 0: true, nothing copied).
    bool copyNToOutput2(_vmOutput &out, long long n, char *buf, unsigned bufSize, _vmIoParams &io, unsigned waitMs,
                        LogBase &log);
    bool copyNToOutput2PM(_vmOutput &out, long long n, char *buf, unsigned bufSize, ProgressMonitor *pm,
                          LogBase &log);

    bool discard64(long long n, _vmIoParams &io, LogBase &log) { return _discard64(n, io, log); }
    // CRC-32 and length of the rest of the source (a CRC of its own; the source's count, CRC
    // and decoder are untouched). False when a read fails or the monitor reports an abort
    // (crc and numBytes then cover what was read).
    bool scanForCrc(uint32_t &crc, long long &numBytes, ProgressMonitor *pm, LogBase &log);

    bool endOfStream() { return _endOfStream(); }
    bool fseekAbsolute64(long long pos, LogBase &log) { return _fseekAbsolute64(pos, log); }
    bool fseekRelative64(long long delta, LogBase &log) { return _fseekRelative64(delta, log); }
    void rewindDataSource() { _rewindDataSource(); }
    void disposeSrc() { _disposeSrc(); }
    bool scanForLong(uint32_t signature, LogBase &log) { return _scanForLong(signature, log); }
    long long getCurIdx64() { return _getCurIdx64(); }

    long long getByteCount64() const { return m_byteCount; }
    // CRC-32 of the bytes added so far; the running state is not reset.
    uint32_t getFinalCrc() const { return m_crc.endStream(); }
    // Deletes the current decoder unless it is the same object, then takes the new one.
    void setDecoder(DataTransform *t);
    // Forgets the decoder without deleting it (the caller then owns it).
    void dropDecoder() { m_decoder = nullptr; }
    DataTransform *getDecoder() const { return m_decoder; }
    int getSourceKind() const { return m_sourceKind; }

    ZipCRC m_crc;
    DataTransform *m_decoder;
    long long m_byteCount;
    int m_sourceKind;
    bool m_computeCrc;
    bool m_reportProgress;

protected:
    // Count, CRC, decoder of one chunk. False when the decoder fails (logged).
    bool accountChunk(char *buf, unsigned n, LogBase &log);
    // The monitor step: true when the operation is to stop.
    bool monitorSaysStop(unsigned n, _vmIoParams &io, LogBase &log);

private:
    _vmDataSource(const _vmDataSource &) = delete;
    _vmDataSource &operator=(const _vmDataSource &) = delete;
};

} // namespace velmora
