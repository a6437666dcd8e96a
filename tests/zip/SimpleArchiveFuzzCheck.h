// The property the simple-archive fuzz target checks, shared with the test that replays its
// seeds: a stream from memory is read to its end (header, arguments, the password check with
// a fixed password, every entry decoded without touching the disk) or fails cleanly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/MemDataSource.h"
#include "zip/SimpleArchive.h"

namespace vmfuzz {

// With its head and arguments read: the password check with a fixed password, then every
// entry decoded without touching the disk, until the end or the first failure.
inline void decodeSimpleArchiveEntries(velmora::SimpleArchive &sa, velmora::LogBase &log)
{
    if (sa.get_Encrypted()) {
        velmora::XString pwd;
        pwd.setFromUtf8("secret");
        sa.setSimpleArchivePassword(pwd);
        velmora::DataBuffer check;
        if (!sa.PrepareDecryptor(log, check))
            return;
    }
    for (int i = 0; i < 10000; ++i) {
        bool atEnd = false, isDir = false, skipped = false;
        velmora::StringBuffer path;
        if (!sa.UnzipToFile(true, atEnd, nullptr, path, isDir, nullptr, skipped, nullptr, log) || atEnd)
            return;
    }
}

inline bool checkSimpleArchiveRead(const uint8_t *data, size_t size)
{
    velmora::_vmMemoryDataSource src;
    src.initializeMemSource((const char *)data, (unsigned)size);
    velmora::SimpleArchive sa;
    velmora::LogNull log;
    sa.SetInput(&src);
    velmora::StringBuffer err;
    if (!sa.FindMarker(log, nullptr) || !sa.ReadHeader(err, log, nullptr) || !sa.ReadArgs(log, nullptr))
        return true;
    velmora::StringBuffer v;
    sa.GetArg("xmlConfig", v);
    decodeSimpleArchiveEntries(sa, log);
    return true;
}

} // namespace vmfuzz
