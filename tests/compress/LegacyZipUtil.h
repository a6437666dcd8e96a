// Test helpers for the legacy zip methods: a minimal reader of the entries of a zip file
// (through its central directory, so data descriptors do not matter) and a writer of a
// one-entry zip with a given method and already-compressed data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CompressTestUtil.h"
#include "compress/Crc32.h"

namespace vmtest {

struct ZipEntryInfo {
    std::string name;
    unsigned flags = 0;
    unsigned method = 0;
    uint32_t crc = 0;
    uint32_t compSize = 0;
    uint32_t size = 0;
    Bytes data; // the entry's compressed bytes (after the local header)
};

inline uint32_t zipLe(const Bytes &b, size_t off, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | b[off + i];
    return v;
}

// Reads every entry of a zip held in memory. False on anything malformed.
inline bool readZipEntries(const Bytes &zip, std::vector<ZipEntryInfo> &entries)
{
    entries.clear();
    if (zip.size() < 22)
        return false;
    size_t eocd = zip.size() - 22;
    for (;;) {
        if (zipLe(zip, eocd, 4) == 0x06054b50)
            break;
        if (eocd == 0 || zip.size() - eocd > 22 + 65535)
            return false;
        --eocd;
    }
    unsigned count = zipLe(zip, eocd + 10, 2);
    size_t cd = zipLe(zip, eocd + 16, 4);
    for (unsigned i = 0; i < count; ++i) {
        if (cd + 46 > zip.size() || zipLe(zip, cd, 4) != 0x02014b50)
            return false;
        ZipEntryInfo e;
        e.flags = zipLe(zip, cd + 8, 2);
        e.method = zipLe(zip, cd + 10, 2);
        e.crc = zipLe(zip, cd + 16, 4);
        e.compSize = zipLe(zip, cd + 20, 4);
        e.size = zipLe(zip, cd + 24, 4);
        unsigned nlen = zipLe(zip, cd + 28, 2), xlen = zipLe(zip, cd + 30, 2), clen = zipLe(zip, cd + 32, 2);
        size_t lho = zipLe(zip, cd + 42, 4);
        if (cd + 46 + nlen > zip.size())
            return false;
        e.name.assign(zip.begin() + cd + 46, zip.begin() + cd + 46 + nlen);
        if (lho + 30 > zip.size() || zipLe(zip, lho, 4) != 0x04034b50)
            return false;
        size_t dataOff = lho + 30 + zipLe(zip, lho + 26, 2) + zipLe(zip, lho + 28, 2);
        if (dataOff + e.compSize > zip.size())
            return false;
        e.data.assign(zip.begin() + dataOff, zip.begin() + dataOff + e.compSize);
        entries.push_back(e);
        cd += 46 + nlen + xlen + clen;
    }
    return true;
}

// writeFile that also takes an empty buffer (fwrite must not see a null pointer).
inline bool writeFileAny(const std::string &path, const Bytes &b)
{
    if (!b.empty())
        return writeFile(path, b);
    FILE *f = fopen(path.c_str(), "wb");
    return f && fclose(f) == 0;
}

inline void zipPut(Bytes &b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back((unsigned char)(v >> (8 * i)));
}

// A one-entry zip holding `comp` as the data of an entry of the given method, whose
// uncompressed bytes are `plain` (for the CRC and the size).
inline Bytes writeOneEntryZip(const std::string &name, unsigned method, unsigned flags, unsigned versionNeeded,
                              const Bytes &plain, const Bytes &comp)
{
    uint32_t crc = velmora::ZipCRC::getCRC(plain.data(), (unsigned)plain.size(), nullptr);
    Bytes z;
    auto common = [&](Bytes &b) {
        zipPut(b, versionNeeded, 2);
        zipPut(b, flags, 2);
        zipPut(b, method, 2);
        zipPut(b, 0, 2);      // time
        zipPut(b, 0x5821, 2); // date 2024-01-01
        zipPut(b, crc, 4);
        zipPut(b, (uint32_t)comp.size(), 4);
        zipPut(b, (uint32_t)plain.size(), 4);
        zipPut(b, (uint32_t)name.size(), 2);
        zipPut(b, 0, 2);
    };
    zipPut(z, 0x04034b50, 4);
    common(z);
    z.insert(z.end(), name.begin(), name.end());
    z.insert(z.end(), comp.begin(), comp.end());
    size_t cdOff = z.size();
    zipPut(z, 0x02014b50, 4);
    zipPut(z, 0x031e, 2); // made by: Unix, 3.0
    common(z);
    zipPut(z, 0, 2); // comment
    zipPut(z, 0, 2); // disk
    zipPut(z, 0, 2); // internal attributes
    zipPut(z, 0x81a40000u, 4);
    zipPut(z, 0, 4); // local header offset
    z.insert(z.end(), name.begin(), name.end());
    size_t cdSize = z.size() - cdOff;
    zipPut(z, 0x06054b50, 4);
    zipPut(z, 0, 2);
    zipPut(z, 0, 2);
    zipPut(z, 1, 2);
    zipPut(z, 1, 2);
    zipPut(z, (uint32_t)cdSize, 4);
    zipPut(z, (uint32_t)cdOff, 4);
    zipPut(z, 0, 2);
    return z;
}

} // namespace vmtest
