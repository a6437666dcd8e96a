// Helpers of the key-holder tests: whole files into buffers, and lower-case hex of buffers.
#pragma once

#include <string>

#include "common/TestFiles.h"
#include "foundation/DataBuffer.h"

namespace keyholdertest {

inline bool readBin(const std::string &path, velmora::DataBuffer &out)
{
    std::string s;
    out.clear();
    if (!testcommon::readFile(path, s)) return false;
    return out.append(s.data(), (unsigned)s.size());
}

inline bool readText(const std::string &path, std::string &out) { return testcommon::readFile(path, out); }

inline std::string hexOf(const velmora::DataBuffer &db)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < db.getSize(); ++i) {
        s += d[db.getData2()[i] >> 4];
        s += d[db.getData2()[i] & 15];
    }
    return s;
}

} // namespace keyholdertest
