// ZipArchiveWriter: writes every entry of a shared entry list as one complete zip archive to a
// sink (memory, or a file that is written under a temporary name and renamed into place).
//
// Per entry: the local header, the data and, when the header could not carry the sizes, a data
// descriptor; then the central directory, the ZIP64 end record and locator when any count,
// size or offset needs them (or ForceZip64 asks for them), and the end record with the comment.
//
// Entry data:
//   - entries of an opened archive are copied as stored: the compressed (and encrypted) bytes,
//     CRC, method and flags stay as they were; only the name, comment and time may change. The
//     extra fields are rebuilt (ZIP64 when needed, the WinZip AES field when the entry has
//     one), so a stale Info-ZIP Unicode path never outlives a rename.
//   - data, file and directory entries are compressed (stored or deflated) and, when the list
//     asks for it, encrypted with the traditional cipher or WinZip AES (AE-2).
//   - file entries stored or deflated are streamed from their source in chunks (CRC, encoder,
//     cipher, sink); their local header is rewritten in place once the data is written (the
//     sinks can patch earlier bytes), ZIP64 when the size calls for it; other methods still
//     compress the file whole.
// A file entry whose file cannot be read is left out; the rest is written and the names left
// out are returned, so the caller can fail the call and name them.
//
// ForceZip64 is a per-write argument, never process state, so concurrent writes of other
// archives are unaffected.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

class DataBuffer;
class LogBase;
class ProgressEvent;
class ZipEntryBase;
class WinZipAes;
class ZipSystem;
class _vmDataSource;
struct EntryRecord;

// Opens the byte source of a file entry (localPath) and tells its size; null when it cannot
// be read (notFound set for a missing file). The writer deletes the source. The default
// opens the file; a caller may hand in another one (tests feed generated data this way).
typedef _vmDataSource *(*ZipEntrySourceOpener)(const StringBuffer &localPath, long long &size, bool &notFound,
                                               void *ctx, LogBase &log);

// Where the archive bytes go. failAfter (test seam) makes the sink fail once that many bytes
// were written; -1 never.
class ZipWriteSink {
public:
    ZipWriteSink() : m_pos(0), m_failAfter(-1) {}
    virtual ~ZipWriteSink() {}
    bool write(const unsigned char *p, unsigned n, LogBase &log);
    bool writeDb(const DataBuffer &db, LogBase &log);
    uint64_t position() const { return m_pos; }
    // Overwrites n bytes written earlier at pos (a local header once its entry's data is
    // known); the position stays at the end.
    virtual bool patch(uint64_t pos, const unsigned char *p, unsigned n, LogBase &log);
    void setFailAfter(long long n) { m_failAfter = n; }

protected:
    virtual bool sinkWrite(const unsigned char *p, unsigned n, LogBase &log) = 0;

private:
    uint64_t m_pos;
    long long m_failAfter;
};

// Appends after the buffer's current content.
class ZipWriteSinkMem : public ZipWriteSink {
public:
    explicit ZipWriteSinkMem(DataBuffer &out);
    bool patch(uint64_t pos, const unsigned char *p, unsigned n, LogBase &log) override;

protected:
    bool sinkWrite(const unsigned char *p, unsigned n, LogBase &log) override;

private:
    DataBuffer &m_out;
    unsigned m_base; // the buffer's size before the archive
};

// A new temporary file beside the target ("<target>.vmz_XXXXXX"); commit() flushes it to
// disk and renames it over the target; destruction without a commit removes it.
class ZipWriteSinkFile : public ZipWriteSink {
public:
    ZipWriteSinkFile();
    ~ZipWriteSinkFile() override;
    // The temporary file takes the target's permissions when the target exists.
    bool create(const char *targetUtf8, LogBase &log);
    bool commit(LogBase &log);
    void discard();
    const char *tempPath() const { return m_tempPath.getString(); }
    bool patch(uint64_t pos, const unsigned char *p, unsigned n, LogBase &log) override;

protected:
    bool sinkWrite(const unsigned char *p, unsigned n, LogBase &log) override;

private:
    FILE *m_fp;
    StringBuffer m_tempPath;
    StringBuffer m_target;
};

class ZipArchiveWriter {
public:
    // Per-entry events (ToBeZipped, FileZipped and their progress infos) go to pev when given.
    ZipArchiveWriter(ZipSystem &zs, ProgressEvent *pev, LogBase &log) : m_zs(zs), m_pev(pev), m_log(log) {}

    // Writes the archive. leftOut receives the names of entries whose data could not be read
    // (one per line); they are not in the archive. False on an output failure or a setting
    // that cannot be written (the reason logged).
    bool writeArchive(const StringBuffer &commentUtf8, bool forceZip64, ZipWriteSink &sink, StringBuffer &leftOut);
    // The two halves of writeArchive, for quick append: the entries' local headers and data
    // (at the sink's position, which counts any bytes written before), their central records
    // collected in central; then the directory records after them.
    bool writeEntries(bool forceZip64, ZipWriteSink &sink, DataBuffer &central, uint64_t &count, StringBuffer &leftOut);
    bool writeEndRecords(const StringBuffer &commentUtf8, bool forceZip64, uint64_t cdOffset, uint64_t cdSize,
                         uint64_t count, ZipWriteSink &sink);

    // Replaces the file opener for file entries (null restores the default).
    void setSourceOpener(ZipEntrySourceOpener f, void *ctx)
    {
        m_opener = f;
        m_openerCtx = ctx;
    }

    // Results of the last write.
    uint64_t m_centralDirOffset = 0;
    uint64_t m_centralDirSize = 0;
    uint64_t m_numRecords = 0;

private:
    bool setupEncryption();
    bool writeEntry(ZipEntryBase &e, bool forceZip64, ZipWriteSink &sink, DataBuffer &central, bool &readFailed);
    bool streamEntry(_vmDataSource &src, long long sizeHint, int method, int level, bool forceZip64,
                     ZipWriteSink &sink, EntryRecord &r, DataBuffer &central);
    bool startAes(WinZipAes &aes, DataBuffer &head);
    bool encryptData(DataBuffer &data, uint32_t crc, uint16_t &method, uint16_t &flags, DataBuffer &extra);

    // Percent done over the whole write (bytes of entry data) and the abort check; true
    // to go on.
    bool progressStep(int &lastPercent);

    uint64_t m_totalBytes = 0;
    uint64_t m_curDone = 0;
    ZipEntrySourceOpener m_opener = nullptr;
    void *m_openerCtx = nullptr;
    ZipSystem &m_zs;
    ProgressEvent *m_pev;
    LogBase &m_log;
    bool m_lastNotFound = false;
    uint64_t m_lastCompSize = 0;
    int m_encryptMode = 0; // 0 none, 1 traditional, 2 WinZip AES
    int m_aesKeyLength = 128;
    XString m_password;
};

} // namespace velmora
