// The fixed parts of the zip records: local file header (30 bytes), central directory record
// (46 bytes), end of central directory record (22 bytes) and the 12-byte data descriptor
// without signature. All integers are little-endian in the archive whatever the host order.
//
// A 32-bit size or offset of 0xFFFFFFFF means "in the ZIP64 field": unpacking keeps the
// value as read in the *Read fields and leaves the 64-bit field 0 until the ZIP64 extra field
// (read with the central record) supplies it. A value needs ZIP64 from 2^32 on; 4294967295
// still fits a 32-bit field.
//
// The writers' forceZip64 argument (one write's ForceZip64 option) puts every value in the
// ZIP64 fields whatever its size.
#pragma once

#include <cstdint>

namespace velmora {

class DataBuffer;
class LogBase;

// Little-endian readers and writers over raw bytes.
inline uint16_t zipLe16(const unsigned char *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t zipLe32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint64_t zipLe64(const unsigned char *p) { return (uint64_t)zipLe32(p) | ((uint64_t)zipLe32(p + 4) << 32); }
void zipAppendLe16(DataBuffer &db, unsigned v);
void zipAppendLe32(DataBuffer &db, uint32_t v);
void zipAppendLe64(DataBuffer &db, uint64_t v);

static const uint32_t kZipSigLocal = 0x04034B50;
static const uint32_t kZipSigCentral = 0x02014B50;
static const uint32_t kZipSigEnd = 0x06054B50;
static const uint32_t kZipSigZip64End = 0x06064B50;
static const uint32_t kZipSigZip64Locator = 0x07064B50;
static const uint32_t kZipAllOnes32 = 0xFFFFFFFFu;

// True when the value does not fit a 32-bit field.
inline bool zipNeeds64(uint64_t v) { return v >= 0x100000000ULL; }
// True when a writer must put the value in the ZIP64 field: 0xFFFFFFFF itself would read as
// the marker.
inline bool zipWrites64(uint64_t v) { return v >= 0xFFFFFFFFULL; }

class VMZ_FileHeader2 {
public:
    static const unsigned kSize = 30;
    VMZ_FileHeader2();
    virtual ~VMZ_FileHeader2() {}

    void UnpackFromMemory(const unsigned char *p);
    // With ZIP64 (force, or a size that needs it) both sizes are markers; the ZIP64 field
    // follows the name.
    void PackToDb(DataBuffer &db, bool force) const;
    bool needsZip64(bool force) const;
    void logLocalFileHeader(LogBase &log) const { (void)log; }

    uint32_t m_signature;
    uint16_t m_versionNeeded;
    uint16_t m_flags;
    uint16_t m_method;
    uint16_t m_time;
    uint16_t m_date;
    uint32_t m_crc;
    uint16_t m_nameLen;
    uint16_t m_extraLen;
    uint64_t m_compressedSize;
    uint64_t m_uncompressedSize;
    uint32_t m_compressedSizeRead;
    uint32_t m_uncompressedSizeRead;
};

class VMZ_DirectoryEntry2 {
public:
    static const unsigned kSize = 46;
    VMZ_DirectoryEntry2();
    virtual ~VMZ_DirectoryEntry2() {}

    void UnpackFromMemory(const unsigned char *p);
    // Each value that goes to the ZIP64 field (force, or its size) is a marker here.
    void PackToDb(DataBuffer &db, bool force) const;
    // Whether the record needs a ZIP64 field, and that field's size with its 4-byte header;
    // appendZip64Field writes it (the values in the order of the format).
    bool needsZip64(unsigned &len, bool force) const;
    void appendZip64Field(DataBuffer &db, bool force) const;
    // Whether the record as read took values from a ZIP64 field, and that field's size.
    bool usedZip64(unsigned &len, LogBase &log) const;
    void logZipDirectoryEntry(LogBase &log) const { (void)log; }
    // The Unix st_mode an entry made on Unix (host 3) or macOS (host 19) stores in the high
    // word of its external attributes (Info-ZIP's zip and this library write it); 0 for other
    // hosts and for entries that store none.
    unsigned storedUnixMode() const
    {
        unsigned host = m_versionMadeBy >> 8;
        return (host == 3 || host == 19) ? (unsigned)(m_externalAttr >> 16) : 0;
    }

    uint32_t m_signature;
    uint16_t m_versionMadeBy;
    uint16_t m_versionNeeded;
    uint16_t m_flags;
    uint16_t m_method;
    uint16_t m_time;
    uint16_t m_date;
    uint32_t m_crc;
    uint16_t m_nameLen;
    uint16_t m_extraLen;
    uint16_t m_commentLen;
    uint16_t m_diskNumberStart;
    uint16_t m_internalAttr;
    uint32_t m_externalAttr;
    uint64_t m_compressedSize;
    uint64_t m_uncompressedSize;
    uint64_t m_localHeaderOffset;
    uint32_t m_localHeaderOffsetRead;
    uint32_t m_compressedSizeRead;
    uint32_t m_uncompressedSizeRead;
};

class VMZ_EndOfDir2 {
public:
    static const unsigned kSize = 22;
    VMZ_EndOfDir2();
    virtual ~VMZ_EndOfDir2() {}

    void UnpackFromMemory(const unsigned char *p);
    // zip64: the counts, size and offset are markers (the ZIP64 end record holds them).
    void PackToDb(DataBuffer &db, bool zip64) const;

    uint32_t m_signature;
    uint16_t m_diskNumber;
    uint16_t m_dirDisk;
    uint32_t m_numRecordsThisDisk;
    uint32_t m_numRecordsTotal;
    uint32_t m_dirSize;
    uint16_t m_commentLen;
    uint32_t m_dirOffsetRead;
    uint64_t m_dirOffset;
};

class VMZ_DataDescriptor2 {
public:
    static const unsigned kSize = 12;
    VMZ_DataDescriptor2() : m_crc(0), m_compressedSize(0), m_uncompressedSize(0) {}
    virtual ~VMZ_DataDescriptor2() {}

    void UnpackFromMemory(const unsigned char *p);
    void PackToDb(DataBuffer &db) const;

    uint32_t m_crc;
    uint32_t m_compressedSize;
    uint32_t m_uncompressedSize;
};

} // namespace velmora
