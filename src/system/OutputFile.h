// OutputFile: a data output (kind 2) that writes a file through a VelmoraHandle under its own
// lock (writes, seeks, tell, truncation, size, open check, close and the file-time setters
// lock; resetOutput and createFileUtf8_CAREFUL do not), so a download writing into it and a
// caller setting its file time may run on different threads.
//
// Write coalescing (off by default, and on for the span of a data source's copy loop, which
// ends it with a checked flush): with setWriteCoalescing(true), writes smaller than 128 KiB
// gather in a buffer and reach the file in 128 KiB pieces, which spares the kernel the
// partial-page work of many small unaligned writes (a 20,000-byte copy loop into a cached
// file runs about 1.5 times faster). Every other operation (seeks, tell, size, truncate, file
// times, close) writes the gathered bytes first; finishOutput writes them and reports a
// failure, which also sets the failure flag. Destruction writes them too, but can report
// nothing: a writer that coalesces calls finishOutput at its end and checks it.
//
// Opening modes of the main constructor: 1 a new file (the old one deleted), read/write, no
// sharing (an exclusive lock); 4 a new file, read/write, shared; 2 read/write, shared,
// created if needed, positioned at its end; anything else: append.
#pragma once

#include "foundation/VelmoraCritSec.h"
#include "foundation/XString.h"
#include "system/DataOutput.h"
#include "system/VelmoraHandle.h"

namespace velmora {

class VelmoraFileTime;

class OutputFile : public _vmOutput, public VelmoraCritSec {
public:
    OutputFile(const char *pathUtf8, int mode, bool &ok, int &errorClass, LogBase &log);
    // Remembers the path; nothing is opened.
    explicit OutputFile(const char *pathUtf8);
    // Takes over an open C FILE*.
    OutputFile(const char *pathUtf8, void *stream);
    // Takes over what another holder holds.
    OutputFile(const char *pathUtf8, VelmoraHandle &h);
    OutputFile();
    ~OutputFile() override;

    static OutputFile *createNewObject();
    // A new output over a new file (an existing one is deleted first); null on failure.
    static OutputFile *createFileUtf8(const char *pathUtf8, LogBase &log);
    static OutputFile *openForWriteUtf8(const char *pathUtf8, bool hidden, int &errorClass, LogBase &log);
    static OutputFile *openForAppendUtf8(const char *pathUtf8, LogBase &log);
    static OutputFile *openExistingUtf8(const char *pathUtf8, LogBase &log);
    // On this object: set the path, close, delete the file, open it anew with no sharing.
    bool createFileUtf8_CAREFUL(const char *pathUtf8, LogBase &log);

    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override;
    bool seekToEnd(LogBase &log) override;
    bool fseekAbsolute64(long long pos, LogBase &log) override;
    long long ftell64() override;
    // Nothing written since opening: true. Otherwise the file is recreated empty.
    bool resetOutput(LogBase &log) override;

    bool truncate(long long len, LogBase &log);
    bool setFileTimeUtc(VelmoraFileTime &t, LogBase *log);
    bool setFileTimeUtc_3(VelmoraFileTime &create, VelmoraFileTime &access, VelmoraFileTime &modify, LogBase *log);
    void closeHandle();
    long long fileSizeViaHandle64(LogBase *log);
    bool isHandleOpen();
    bool _finishOutput(_vmIoParams &io, LogBase &log) override;
    // Coalescing for the span of a copy loop (unless it is on already).
    void _bulkWriteBegin() override;
    bool _bulkWriteEnd(LogBase &log) override;
    void setWriteCoalescing(bool on, LogBase &log);
    // Bytes accepted since the file was opened or last reset (gathered ones included).
    long long getWrittenCount() const { return m_written; }
    const char *getPathUtf8() { return m_path.getUtf8(); }

private:
    static const unsigned kCoalesceSize = 131072;
    bool reopenNew(LogBase &log);
    // Writes the gathered bytes; a failure logs, sets the failure flag and drops them.
    bool flushGathered(LogBase *log);

    VelmoraHandle m_handle;
    XString m_path;
    long long m_written;
    bool m_coalesce;
    bool m_bulkCoalesce;
    unsigned char *m_gather;
    unsigned m_gatherCount;
};

} // namespace velmora
