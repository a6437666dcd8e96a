// Memory-backed data sources:
//  - _vmMemoryDataSource (kind 1): reads a block of memory that it owns (freed as an array)
//    or borrows. Reading the source's own block whole at position 0 counts it as read
//    without a copy.
//  - MemoryData: a random-access block over memory or over a file (through one cached
//    window loaded by FileAccess), used by the archive reader for opened archives.
//  - MemDataObjSource (kind 3): reads a window [start, start + length) of a MemoryData (not
//    owned).
// No locks: each is used by one thread at a time.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "system/DataSource.h"
#include "system/VelmoraHandle.h"

namespace velmora {

class _vmMemoryDataSource : public _vmDataSource {
public:
    _vmMemoryDataSource();
    ~_vmMemoryDataSource() override;

    // Borrows the block (a previously owned block at another address is freed first).
    void initializeMemSource(const char *data, unsigned n);
    // Takes the block (allocated with new[]) and owns it.
    void initializeWithOwnership(char *data, unsigned n);
    // Takes over the buffer's bytes (the buffer is left empty); an empty buffer clears.
    void takeDataBuffer(DataBuffer &db);
    void takeStringBuffer(StringBuffer &sb);
    void clearMemSource();
    long long getSize64() const { return m_size; }

    void _disposeSrc() override { clearMemSource(); }
    bool _readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &io,
                     unsigned waitMs, LogBase &log) override;
    bool _readSourceDb(DataBuffer &out, bool &endOfData, _vmIoParams &io, unsigned maxBytes, unsigned waitMs,
                       LogBase &log) override;
    bool _endOfStream() override { return m_pos >= m_size; }
    bool _fseekAbsolute64(long long pos, LogBase &log) override;
    bool _fseekRelative64(long long delta, LogBase &log) override;
    bool _discard64(long long n, _vmIoParams &io, LogBase &log) override;
    long long _getCurIdx64() override { return m_pos; }
    void _rewindDataSource() override { m_pos = 0; }
    bool _scanForLong(uint32_t signature, LogBase &log) override;

private:
    void freeOwned();

    bool m_owned;
    const char *m_data;
    long long m_size;
    long long m_pos;
};

class MemoryData : public VelmoraObject {
public:
    MemoryData();
    ~MemoryData() override;
    static MemoryData *createNewObject();

    // Memory mode over p (the ownership flag stays as set).
    void setDataFromMemory2(unsigned char *p, unsigned n);
    void setOwnership2(bool own) { m_owned = own; }
    // File mode over the file; "Failed to set MemoryData from file." on failure.
    bool setDataFromFileUtf8(const char *path, LogBase &log);
    const char *getFilenameUtf8() const { return m_fileName.getString(); }
    long long getSize64();

    // A file-mode image serves every request through one window, so a pointer it returned is
    // only good until the next request from any thread: readers that share the image across
    // threads take turns. A memory-mode image hands out stable pointers and needs none.
    bool needsTurns() const { return m_fileMode; }

    // Pointer to exactly n bytes at offset, or null. Valid until the next request.
    const unsigned char *getMemData64(long long offset, unsigned n, LogBase &log);
    const unsigned char *getMemData32(unsigned offset, unsigned n, LogBase &log);
    // The 4 bytes at offset copied in host order.
    bool getMemUint32(long long offset, unsigned &value, LogBase &log);
    // Pointer to as many bytes as are available up to n; got = their count.
    const unsigned char *getMemDataZ64(long long offset, unsigned n, unsigned &got, LogBase &log);
    // The next occurrence of the little-endian value at or after pos (pos = its offset).
    const unsigned char *scanForLong_64(long long &pos, unsigned signature);
    const unsigned char *scanFor2Longs_64(long long &pos, unsigned sigA, unsigned sigB);
    void clearMemoryData();
    void reset();
    bool isFileMode() const { return m_fileMode; }

private:
    const unsigned char *scanMem(long long &pos, unsigned a, unsigned b, bool two);
    void freeBlock();

    bool m_fileMode;
    bool m_owned;
    unsigned char *m_data;
    unsigned m_size;
    long long m_winStart;
    unsigned m_winLen;
    DataBuffer m_window;
    StringBuffer m_fileName;
    FileAccess m_file;
};

class MemDataObjSource : public _vmDataSource {
public:
    MemDataObjSource();
    ~MemDataObjSource() override;

    void setSource64(MemoryData &md, long long start, long long length);

    bool _readSource(char *buf, unsigned maxBytes, unsigned &numRead, bool &endOfData, _vmIoParams &io,
                     unsigned waitMs, LogBase &log) override;
    bool _readSourceDb(DataBuffer &out, bool &endOfData, _vmIoParams &io, unsigned maxBytes, unsigned waitMs,
                       LogBase &log) override;
    bool _endOfStream() override { return m_remaining <= 0; }
    bool _fseekAbsolute64(long long pos, LogBase &log) override;
    bool _fseekRelative64(long long delta, LogBase &log) override;
    bool _discard64(long long n, _vmIoParams &io, LogBase &log) override;
    long long _getCurIdx64() override { return m_current - m_start; }
    void _rewindDataSource() override;
    bool _scanForLong(uint32_t signature, LogBase &log) override;

private:
    const unsigned char *fetch(unsigned n, unsigned &got, LogBase &log);

    MemoryData *m_md;
    long long m_start;
    long long m_length;
    long long m_remaining;
    long long m_current;
};

} // namespace velmora
