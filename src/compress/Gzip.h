// Gzip framing (RFC 1952) around raw deflate data: header, deflate stream, and a trailer with
// the CRC-32 and the length (mod 2^32) of the uncompressed data, both little-endian.
//
// Writing: the header the library writes is ID1 ID2 = 1F 8B, CM = 8, FLG = FEXTRA/FNAME/FCOMMENT
// as given (never FTEXT or FHCRC), MTIME (Unix seconds, or 0), XFL = 0, OS = 11; with no name,
// time, extra data or comment it is 1F 8B 08 00 00 00 00 00 00 0B. A file name or comment is
// written as the bytes given (the caller's code page) followed by one 0 byte; extra data longer
// than 65535 bytes has no gzip form and is refused.
//
// Reading (GzipReader): a push-style decoder fed chunks of any size split anywhere. It checks
// ID1, ID2 and CM, skips FEXTRA, FNAME, FCOMMENT and FHCRC exactly (the header CRC is not
// verified), refuses a header with any reserved FLG bit (0x20, 0x40, 0x80) set as RFC 1952
// asks, inflates the member, and checks the trailer: a CRC-32 or length mismatch fails.
// Concatenated members are all decoded, as gunzip does. After the last member, zero bytes
// (padding) are skipped; other bytes that do not begin a gzip member are trailing garbage,
// ignored with an information line ("Trailing garbage after gzip data ignored."). Input that
// ends inside a member (header, data or trailer) fails in finish(). Output is bounded by the
// caller's limit.
//
// All operations return false (0 for a header length) with the reason logged; nothing throws.
// Static operations share no state and may run on any number of threads at once.
#pragma once

#include <cstdint>

namespace velmora {

class LogBase;
class DataBuffer;
class ByteSink;
class ProgressMonitor;
class InflateState;
class XString;
class VelmoraFileTime;
class _vmDataSource;
class _vmOutput;
class _vmIoParams;

class GzipReader {
public:
    GzipReader();
    ~GzipReader();

    // Bound on the total decoded size over all members (0: none).
    void setOutputLimit(unsigned long long maxBytes) { m_limit = maxBytes; }

    // Decodes what the chunk holds; decoded bytes go to `out`. False on any error (logged); a
    // failed reader refuses further input.
    bool feed(const unsigned char *data, unsigned len, ByteSink &out, LogBase &log);
    // To be called after the last chunk: true when at least one complete member was read and
    // the input did not end inside a member.
    bool finish(LogBase &log);

    unsigned getNumMembers() const { return m_members; }
    unsigned long long getTotalOut() const { return m_totalOut; }
    // Whether decoding failed because the output limit was reached.
    bool limitReached() const { return m_limitHit; }
    // Length of the first member's header (valid once its data has begun).
    unsigned getFirstHeaderLen() const { return m_firstHeaderLen; }

private:
    enum State {
        kMagic,       // the 10 fixed header bytes
        kXlen,        // 2 bytes
        kExtra,       // XLEN bytes skipped
        kName,        // up to a 0 byte
        kComment,     // up to a 0 byte
        kHcrc,        // 2 bytes
        kData,        // deflate data
        kTrailer,     // 8 bytes
        kBetween,     // after a member: another member, zero padding or garbage
        kGarbage,     // everything else is ignored
        kFailed,
    };
    bool fail(const char *msg, LogBase &log);
    bool headerDone(LogBase &log);
    void noteGarbage(LogBase &log);

    int m_state;
    unsigned char m_hdr[10];
    unsigned m_got;      // bytes of the current fixed-size field gathered
    unsigned m_skip;     // extra-field bytes left to skip
    unsigned char m_flags;
    unsigned m_headerLen;
    unsigned m_firstHeaderLen;
    unsigned char m_trailer[8];
    InflateState *m_inflater;
    uint32_t m_crc;      // running CRC-32 register of the current member
    unsigned long long m_memberOut;
    unsigned long long m_totalOut;
    unsigned long long m_limit;
    unsigned m_members;
    bool m_sawGarbage;
    bool m_limitHit;

    GzipReader(const GzipReader &) = delete;
    GzipReader &operator=(const GzipReader &) = delete;
};

class Gzip {
public:
    // ---- Writing ------------------------------------------------------------------------
    // Appends a header. `fileName` and `comment` may be null (not written); `extra` may be null
    // or empty (no FEXTRA). With verbose logging and no mtime it logs "Not including file
    // last-mod time in Gzip". False only when extra data exceeds 65535 bytes or memory runs
    // out.
    static bool writeGzipHeader(DataBuffer &out, const char *fileName, bool includeMtime, uint32_t mtimeUnix,
                                const DataBuffer *extra, const char *comment, LogBase &log);
    // The same with text in the object model's form: the name and comment are written in the
    // ANSI code page (empty texts are not written).
    static bool writeGzipHeader(DataBuffer &out, XString &fileName, bool includeMtime, uint32_t mtimeUnix,
                                DataBuffer &extra, XString &comment, LogBase &log);
    static bool writeDefaultGzipHeader(DataBuffer &out, LogBase &log);
    static bool writeGzipTrailer(DataBuffer &out, uint32_t crc, long long size);

    // A whole gzip member (default header) of the bytes, written to `out`.
    static bool gzipMem(const unsigned char *data, unsigned len, int level, ByteSink &out, LogBase &log);
    // The same appended to `out`.
    static bool gzipDb(const DataBuffer &in, int level, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    // Gzips a file at level 6 into `outPath` (replaced), with the input's final name part as
    // FNAME and its modification time as MTIME. UTF-8 paths.
    static bool gzipFile(const char *inPath, const char *outPath, ProgressMonitor *pm, LogBase &log);

    // ---- Over data sources and outputs (CompressStreams.cpp) -----------------------------
    // Raw deflate of the rest of the source at `level` into the output; `crc` and `size` are
    // the CRC-32 and the count of the bytes read (0 until success). The source's running
    // CRC-32 is switched on as well.
    static bool gzDeflate64(_vmDataSource &src, int level, _vmOutput &out, unsigned &crc, long long &size,
                            _vmIoParams &io, LogBase &log);
    // A whole gzip member of the source: header (name, time, extra, comment as given), data,
    // trailer.
    static bool gzipSource(_vmDataSource &src, int level, _vmOutput &out, XString &fileName, bool includeMtime,
                           VelmoraFileTime &mtime, DataBuffer &extra, XString &comment, _vmIoParams &io, LogBase &log);
    // The same with the default header, appended to `out`.
    static bool gzipSourceToDb(_vmDataSource &src, int level, DataBuffer &out, _vmIoParams &io, LogBase &log);
    // Reads and checks a header from the source; its length, or 0 on failure.
    static unsigned consumeGzipHeader(_vmDataSource &src, unsigned maxWaitMs, _vmIoParams &io, LogBase &log);
    // Reads one gzip member from the source into the output: header, data, and the trailer,
    // whose CRC-32 and length must match the decoded bytes. Bytes after the member stay
    // readable in the source.
    static bool unGzipSource(_vmDataSource &src, _vmOutput &out, _vmIoParams &io, LogBase &log, unsigned maxWaitMs);

    // ---- Reading ------------------------------------------------------------------------
    // False, with the error "Reserved GZip flag bits are set." and the byte logged as
    // "flags", when FLG has any of the reserved bits 0x20, 0x40, 0x80 set (RFC 1952 section
    // 2.3.1.2: a reader must refuse such a member). Every header reader checks it.
    static bool checkHeaderFlags(unsigned char flg, LogBase &log);
    // Checks the header at the start of `data`; its length, or 0 when it is invalid or
    // incomplete (log context "consumeGzipHeader").
    static unsigned consumeGzipHeader(const unsigned char *data, unsigned len, LogBase &log);
    // Clears `out`, then decodes every member of `in` into it.
    static bool unGzipData(const DataBuffer &in, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    // The same with a bound on the decoded size (0: what a DataBuffer holds).
    static bool unGzipDataMax(const DataBuffer &in, DataBuffer &out, unsigned long long maxOut, LogBase &log);
    // Clears `out` and decodes a gzip file into it.
    static bool unGzipFile(const char *path, DataBuffer &out, LogBase &log, ProgressMonitor *pm);
    // Decodes a gzip file into another file (replaced). On failure no output file is left.
    static bool unGzipFile2(const char *inPath, const char *outPath, LogBase &log, ProgressMonitor *pm);
    // Replaces a file holding prefixLen bytes of other data followed by gzip data with the same
    // prefix followed by the decoded data. The new content is written to a temporary file in
    // the same directory and renamed over the original, so the original is never lost: on any
    // failure it stays untouched and the temporary file is removed.
    static bool inPlaceUnGzipFile(const char *path, long long prefixLen, LogBase &log, ProgressMonitor *pm);
    // The same with a bound on the decoded size (0: none): past it the original stays as it
    // was, the temporary file is removed, false is returned and overLimit is set.
    static bool inPlaceUnGzipFileMax(const char *path, long long prefixLen, unsigned long long maxOut,
                                     bool &overLimit, LogBase &log, ProgressMonitor *pm);
};

} // namespace velmora
