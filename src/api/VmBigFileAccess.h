#pragma once

#include "VmObject.h"

namespace velmora {
class _vmFileRangeReader;
} // namespace velmora

class VmByteData;

// Random read access to a file of any size (offsets are 64-bit). Not copyable.
/**
 * VmBigFileAccess: random read access to a file of any size, copying requested ranges into a
 * VmByteData. Only the requested range is read; the last range read is served again without
 * reading when the same offset is asked for with a count that is not larger. No lock: one
 * thread at a time.
 */
class VmBigFileAccess : public VmObject {
public:
    VmBigFileAccess();
    ~VmBigFileAccess() override;

    /// Opens the file (UTF-8 path) for random access. False when it cannot be opened or after
    /// closeFile.
    bool openFile(const char *path);
    /// The file size; 0 when no file is open or after closeFile.
    long long fileSize();
    /// Appends the count bytes at offset to out (its bytes are not replaced). False, appending
    /// nothing, when count is not positive, offset is negative, no file is open, or the range
    /// does not lie wholly inside the file.
    bool readBytes(long long offset, int count, VmByteData &out);
    /// Closes the file for good; false when already closed.
    bool closeFile();

private:
    velmora::_vmFileRangeReader *m_reader;
};
