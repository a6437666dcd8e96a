// ZipEntryFile: an entry whose data is a file on disk, read when the archive is written
// (type 1), or a directory entry (type 4, made by name or from a directory on disk). The
// file's size and modification time are taken when the entry is made; a file that is gone or
// unreadable by the time of the write is left out of the archive (see ZipWriter.h).
#pragma once

#include <cstdint>

#include "foundation/StringBuffer.h"
#include "zip/ZipEntry.h"

namespace velmora {

class ZipEntryFile : public ZipEntryBase {
public:
    ZipEntryFile();
    ~ZipEntryFile() override;
    // A file entry (isDir false) or a directory entry; localPath may be null for a directory
    // made by name. Null when the file cannot be examined (the reason logged).
    static ZipEntryFile *createFileZipEntry(ZipSystem *zs, uint32_t zipId, const char *nameUtf8,
                                            const char *localPath, bool isDir, LogBase &log);

    long long _get_CompressedLength64() override { return m_fileSize; }
    long long _get_UncompressedLength64() override { return m_fileSize; }
    int _get_CompressionMethod() override { return m_entryType == 4 ? 0 : m_compressionMethod; }
    void _put_CompressionMethod(int m) override { m_compressionMethod = (uint8_t)m; }
    int _get_FileAttr() override { return m_entryType == 4 ? 0x10 : 0x20; }
    bool _inflateToOutput(_vmOutput &out, ProgressMonitor *pm, LogBase &log, bool verbose) override;
    bool _appendToSimpleArchive(SimpleArchive &sa, ProgressMonitor *pm, LogBase &log, bool verbose) override;

    // Reads the whole file into out; notFound tells a missing file from another failure.
    bool readFileData(DataBuffer &out, bool &notFound, LogBase &log);

    StringBuffer m_localPath;
    long long m_fileSize;
    unsigned m_unixMode;
    uint8_t m_compressionMethod;
};

} // namespace velmora
