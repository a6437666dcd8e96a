// ZipCRC: the CRC-32 of zip, gzip and PNG (ISO 3309 / ITU-T V.42: reflected polynomial
// 0x04C11DB7, i.e. 0xEDB88320 in reflected form, initial value 0xFFFFFFFF, final ones'
// complement). "123456789" gives 0xCBF43926.
//
// One process-wide set of lookup tables (the 256-entry byte table and fifteen derived tables
// for sixteen bytes per pass) is built on first use; the build is a function-local static, so
// concurrent first users are safe and none reads a half-built table. Where the CPU has
// carry-less multiplication (PCLMULQDQ with SSE4.1), runs of 64 bytes and more are folded with
// it (eight lanes at a time, VEX-encoded where the CPU has AVX); the result is identical.
//
// A ZipCRC object keeps one running register and is used by one thread at a time.
#pragma once

#include <cstdint>

namespace velmora {

class LogBase;
class XString;
class ProgressMonitor;

class ZipCRC {
public:
    ZipCRC();
    virtual ~ZipCRC() {}

    // Register = 0xFFFFFFFF.
    void beginStream() { m_reg = 0xFFFFFFFFu; }
    // Continues the CRC over the bytes; nothing for a null pointer or a length of 0.
    void moreData(const unsigned char *data, unsigned len);
    // The CRC of everything fed since the start; the register is left as it is, so more data
    // may follow and endStream may be called again.
    uint32_t endStream() const { return ~m_reg; }

    // The CRC-32 of the bytes (0 for none). When isBinary is not null and len > 0, it is set
    // to 1 when the bytes 0-6 and 128-255 together occur more often than a quarter as often as
    // the bytes 7-127, else to 0.
    static uint32_t getCRC(const unsigned char *data, unsigned len, unsigned short *isBinary);
    // Continues a finished CRC value (as returned by getCRC/endStream) over more bytes.
    static uint32_t crc32Update(uint32_t crc, const unsigned char *data, unsigned long long len);

    // The CRC-32 of a whole file (UTF-8 path); 0 when the file cannot be opened or read
    // (logged in the "fileCRC" context).
    static uint32_t fileCRCUtf8(const char *path, LogBase &log);
    static uint32_t fileCRC(XString &path, ProgressMonitor *pm, LogBase &log);
    static uint32_t fileCRC(XString &path);

    // The shared tables: built on first use; nothing to free (static storage).
    static void initCrcTable();
    static void cleanupMemory() {}
    // The 256-entry byte table.
    static const uint32_t *crcTable();
    // Caps the instruction sets the CRC may use, process-wide (for tests and diagnosis):
    // 2 everything the CPU has (the default), 1 carry-less multiplication in the legacy SSE
    // encoding only, 0 the portable table code only.
    static void limitCpuFeatures(int level);

private:
    uint32_t m_reg;
};

} // namespace velmora
