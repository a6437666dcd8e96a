// Packing and unpacking of the fixed zip records.
#include "zip/ZipRecords.h"

#include "foundation/DataBuffer.h"
#include "zip/ZipEntry.h"

namespace velmora {

void zipAppendLe16(DataBuffer &db, unsigned v)
{
    unsigned char b[2] = {(unsigned char)(v & 0xFF), (unsigned char)((v >> 8) & 0xFF)};
    db.append(b, 2);
}

void zipAppendLe32(DataBuffer &db, uint32_t v)
{
    unsigned char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = (unsigned char)(v >> (8 * i));
    db.append(b, 4);
}

void zipAppendLe64(DataBuffer &db, uint64_t v)
{
    zipAppendLe32(db, (uint32_t)v);
    zipAppendLe32(db, (uint32_t)(v >> 32));
}

static uint32_t clamp32(uint64_t v) { return zipNeeds64(v) ? kZipAllOnes32 : (uint32_t)v; }

// ---------------- local header ----------------

VMZ_FileHeader2::VMZ_FileHeader2()
    : m_signature(0), m_versionNeeded(0), m_flags(0), m_method(0), m_time(0), m_date(0), m_crc(0), m_nameLen(0),
      m_extraLen(0), m_compressedSize(0), m_uncompressedSize(0), m_compressedSizeRead(0), m_uncompressedSizeRead(0)
{
}

void VMZ_FileHeader2::UnpackFromMemory(const unsigned char *p)
{
    m_signature = zipLe32(p);
    m_versionNeeded = zipLe16(p + 4);
    m_flags = zipLe16(p + 6);
    m_method = zipLe16(p + 8);
    m_time = zipLe16(p + 10);
    m_date = zipLe16(p + 12);
    m_crc = zipLe32(p + 14);
    m_compressedSizeRead = zipLe32(p + 18);
    m_uncompressedSizeRead = zipLe32(p + 22);
    m_nameLen = zipLe16(p + 26);
    m_extraLen = zipLe16(p + 28);
    m_compressedSize = m_compressedSizeRead == kZipAllOnes32 ? 0 : m_compressedSizeRead;
    m_uncompressedSize = m_uncompressedSizeRead == kZipAllOnes32 ? 0 : m_uncompressedSizeRead;
}

void VMZ_FileHeader2::PackToDb(DataBuffer &db, bool force) const
{
    uint32_t c = clamp32(m_compressedSize), u = clamp32(m_uncompressedSize);
    if (needsZip64(force))
        c = u = kZipAllOnes32;
    zipAppendLe32(db, kZipSigLocal);
    zipAppendLe16(db, m_versionNeeded);
    zipAppendLe16(db, m_flags);
    zipAppendLe16(db, m_method);
    zipAppendLe16(db, m_time);
    zipAppendLe16(db, m_date);
    zipAppendLe32(db, m_crc);
    zipAppendLe32(db, c);
    zipAppendLe32(db, u);
    zipAppendLe16(db, m_nameLen);
    zipAppendLe16(db, m_extraLen);
}

bool VMZ_FileHeader2::needsZip64(bool force) const
{
    return force || zipWrites64(m_compressedSize) || zipWrites64(m_uncompressedSize);
}

// ---------------- central record ----------------

VMZ_DirectoryEntry2::VMZ_DirectoryEntry2()
    : m_signature(0), m_versionMadeBy(0), m_versionNeeded(0), m_flags(0), m_method(0), m_time(0), m_date(0),
      m_crc(0), m_nameLen(0), m_extraLen(0), m_commentLen(0), m_diskNumberStart(0), m_internalAttr(0),
      m_externalAttr(0), m_compressedSize(0), m_uncompressedSize(0), m_localHeaderOffset(0),
      m_localHeaderOffsetRead(0), m_compressedSizeRead(0), m_uncompressedSizeRead(0)
{
}

void VMZ_DirectoryEntry2::UnpackFromMemory(const unsigned char *p)
{
    m_signature = zipLe32(p);
    m_versionMadeBy = zipLe16(p + 4);
    m_versionNeeded = zipLe16(p + 6);
    m_flags = zipLe16(p + 8);
    m_method = zipLe16(p + 10);
    m_time = zipLe16(p + 12);
    m_date = zipLe16(p + 14);
    m_crc = zipLe32(p + 16);
    m_compressedSizeRead = zipLe32(p + 20);
    m_uncompressedSizeRead = zipLe32(p + 24);
    m_nameLen = zipLe16(p + 28);
    m_extraLen = zipLe16(p + 30);
    m_commentLen = zipLe16(p + 32);
    m_diskNumberStart = zipLe16(p + 34);
    m_internalAttr = zipLe16(p + 36);
    m_externalAttr = zipLe32(p + 38);
    m_localHeaderOffsetRead = zipLe32(p + 42);
    m_compressedSize = m_compressedSizeRead == kZipAllOnes32 ? 0 : m_compressedSizeRead;
    m_uncompressedSize = m_uncompressedSizeRead == kZipAllOnes32 ? 0 : m_uncompressedSizeRead;
    m_localHeaderOffset = m_localHeaderOffsetRead == kZipAllOnes32 ? 0 : m_localHeaderOffsetRead;
}

void VMZ_DirectoryEntry2::PackToDb(DataBuffer &db, bool force) const
{
    zipAppendLe32(db, kZipSigCentral);
    zipAppendLe16(db, m_versionMadeBy);
    zipAppendLe16(db, m_versionNeeded);
    zipAppendLe16(db, m_flags);
    zipAppendLe16(db, m_method);
    zipAppendLe16(db, m_time);
    zipAppendLe16(db, m_date);
    zipAppendLe32(db, m_crc);
    zipAppendLe32(db, (force || zipWrites64(m_compressedSize)) ? kZipAllOnes32 : (uint32_t)m_compressedSize);
    zipAppendLe32(db, (force || zipWrites64(m_uncompressedSize)) ? kZipAllOnes32 : (uint32_t)m_uncompressedSize);
    zipAppendLe16(db, m_nameLen);
    zipAppendLe16(db, m_extraLen);
    zipAppendLe16(db, m_commentLen);
    zipAppendLe16(db, m_diskNumberStart);
    zipAppendLe16(db, m_internalAttr);
    zipAppendLe32(db, m_externalAttr);
    zipAppendLe32(db, (force || zipWrites64(m_localHeaderOffset)) ? kZipAllOnes32 : (uint32_t)m_localHeaderOffset);
}

void VMZ_DirectoryEntry2::appendZip64Field(DataBuffer &db, bool force) const
{
    unsigned len = 0;
    if (!needsZip64(len, force))
        return;
    zipAppendLe16(db, 0x0001);
    zipAppendLe16(db, len - 4);
    if (force || zipWrites64(m_uncompressedSize))
        zipAppendLe64(db, m_uncompressedSize);
    if (force || zipWrites64(m_compressedSize))
        zipAppendLe64(db, m_compressedSize);
    if (force || zipWrites64(m_localHeaderOffset))
        zipAppendLe64(db, m_localHeaderOffset);
}

bool VMZ_DirectoryEntry2::needsZip64(unsigned &len, bool force) const
{
    if (force) {
        len = 28;
        return true;
    }
    len = 4;
    if (zipWrites64(m_uncompressedSize))
        len += 8;
    if (zipWrites64(m_compressedSize))
        len += 8;
    if (zipWrites64(m_localHeaderOffset))
        len += 8;
    if (len == 4) {
        len = 0;
        return false;
    }
    return true;
}

bool VMZ_DirectoryEntry2::usedZip64(unsigned &len, LogBase &log) const
{
    (void)log;
    len = 4;
    if (m_uncompressedSizeRead == kZipAllOnes32)
        len += 8;
    if (m_compressedSizeRead == kZipAllOnes32)
        len += 8;
    if (m_localHeaderOffsetRead == kZipAllOnes32)
        len += 8;
    if (len == 4) {
        len = 0;
        return false;
    }
    return true;
}

// ---------------- end record ----------------

VMZ_EndOfDir2::VMZ_EndOfDir2()
    : m_signature(0), m_diskNumber(0), m_dirDisk(0), m_numRecordsThisDisk(0), m_numRecordsTotal(0), m_dirSize(0),
      m_commentLen(0), m_dirOffsetRead(0), m_dirOffset(0)
{
}

void VMZ_EndOfDir2::UnpackFromMemory(const unsigned char *p)
{
    m_signature = zipLe32(p);
    m_diskNumber = zipLe16(p + 4);
    m_dirDisk = zipLe16(p + 6);
    unsigned n = zipLe16(p + 8), t = zipLe16(p + 10);
    m_numRecordsThisDisk = n == 0xFFFF ? 0 : n;
    m_numRecordsTotal = t == 0xFFFF ? 0 : t;
    m_dirSize = zipLe32(p + 12);
    m_dirOffsetRead = zipLe32(p + 16);
    m_dirOffset = m_dirOffsetRead == kZipAllOnes32 ? 0 : m_dirOffsetRead;
    m_commentLen = zipLe16(p + 20);
}

void VMZ_EndOfDir2::PackToDb(DataBuffer &db, bool zip64) const
{
    zipAppendLe32(db, kZipSigEnd);
    zipAppendLe16(db, m_diskNumber);
    zipAppendLe16(db, m_dirDisk);
    zipAppendLe16(db, (zip64 || m_numRecordsThisDisk > 65535) ? 0xFFFF : m_numRecordsThisDisk);
    zipAppendLe16(db, (zip64 || m_numRecordsTotal > 65535) ? 0xFFFF : m_numRecordsTotal);
    zipAppendLe32(db, zip64 ? kZipAllOnes32 : m_dirSize);
    zipAppendLe32(db, zip64 ? kZipAllOnes32 : clamp32(m_dirOffset));
    zipAppendLe16(db, m_commentLen);
}

// ---------------- data descriptor ----------------

void VMZ_DataDescriptor2::UnpackFromMemory(const unsigned char *p)
{
    m_crc = zipLe32(p);
    m_compressedSize = zipLe32(p + 4);
    m_uncompressedSize = zipLe32(p + 8);
}

void VMZ_DataDescriptor2::PackToDb(DataBuffer &db) const
{
    zipAppendLe32(db, m_crc);
    zipAppendLe32(db, m_compressedSize);
    zipAppendLe32(db, m_uncompressedSize);
}

} // namespace velmora
