// Random-access reads of one file for VmBigFileAccess: a range is read on request into the
// reader's own buffer, and the last range is served again without reading when the same offset
// is asked for with a count that is not larger.
//
// Paths are UTF-8 (the file system takes them as bytes). Nothing here throws; every failure
// answers false or null and records the reason in the log.
#pragma once

#include "foundation/VelmoraObject.h"

namespace velmora {

class DataBuffer;
class LogBase;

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
