// File access of the API value classes (VmString, VmByteData, VmBigFileAccess) and of
// ClsBase::SaveLastError: whole-file reads, file writes and appends, and random-access
// reads of files of any size.
//
// INTERIM: these are the few calls of the file subsystem (FileSys::writeFileX and
// appendFileX, DataBuffer::loadFileUtf8, MemoryData) that the API frame needs before that
// subsystem is built. They keep the same behaviour; when it lands, the callers switch to it
// and this file goes away.
//
// Paths are UTF-8 (the file system takes them as bytes). Nothing here throws; every failure
// answers false or null and, when a log is given, records the reason.
#pragma once

#include "foundation/VelmoraObject.h"

namespace velmora {

class DataBuffer;
class LogBase;

class _vmApiFiles {
public:
    virtual ~_vmApiFiles() {}

    // Replaces out with the whole content of the file. False when the file cannot be opened
    // or read, or is too large for one buffer (4 GiB and more); out is then unchanged.
    static bool readWholeFile(const char *path, DataBuffer &out, LogBase *log);
    // Creates or truncates the file and writes the n bytes. False for a null or empty path
    // or when the file cannot be written completely.
    static bool writeFile(const char *path, const void *data, unsigned n, LogBase *log);
    // Writes the n bytes at the end of the file (created when missing). True without
    // touching the file when n is 0.
    static bool appendFile(const char *path, const void *data, unsigned n, LogBase *log);
};

// Random-access reads of one file: a range is read on request into the reader's own buffer,
// and the last range is served again without reading when the same offset is asked for with
// a count that is not larger.
class _vmFileRangeReader : public VelmoraObject {
public:
    _vmFileRangeReader();
    ~_vmFileRangeReader() override;

    // Opens the file for reading (closing one opened before). False, logged with
    // "filePath", when it cannot be opened.
    bool openFileUtf8(const char *path, LogBase &log);
    void closeFile();
    bool isOpen() const { return m_fd >= 0; }
    // The file size in bytes; 0 when no file is open.
    long long getSize64() const;
    // A pointer to n bytes of the file from offset, valid until the next call; null when no
    // file is open, n is 0, the offset is negative, or fewer than n bytes can be read.
    const unsigned char *getMemData64(long long offset, unsigned n, LogBase &log);

private:
    int m_fd;
    long long m_size;
    DataBuffer *m_buf;
    long long m_bufOffset;  // file offset of the bytes in m_buf; -1 when it holds none
};

} // namespace velmora
