// The property the self-extractor fuzz target checks, shared with the test that replays its
// seeds: an executable from memory is located (the PE image end from its headers, the marker
// behind it) and its archive read to the end without touching the disk, by the library's
// reader and by the stub's own reading code (SfxStubCore.h); both fail cleanly on bad input,
// and the image end never lies beyond the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/MemDataSource.h"
#include "zip/SfxLocator.h"
#include "SimpleArchiveFuzzCheck.h"
#include "zip/SimpleArchive.h"
#include "zip/sfxstub/SfxStubCore.h"

namespace vmfuzz {

inline bool checkSfxExeLibrary(const uint8_t *data, size_t size)
{
    if (velmora::SfxLocator::imageEnd(data, (unsigned)(size < 65536 ? size : 65536), size) > size)
        return false;
    velmora::_vmMemoryDataSource src;
    src.initializeMemSource((const char *)data, (unsigned)size);
    velmora::SimpleArchive sa;
    velmora::LogNull log;
    if (velmora::SfxLocator::openArchive(src, size, sa, log))
        decodeSimpleArchiveEntries(sa, log);
    return true;
}

inline bool checkSfxExeStub(const uint8_t *data, size_t size)
{
    if (sfxstub::imageEnd(data, size, size) > size)
        return false;
    sfxstub::StubReader r(data, size);
    sfxstub::ArchiveHead head;
    if (!sfxstub::readHead(r, head))
        return true;
    sfxstub::StubConfig cfg;
    cfg.setXml(head.xmlConfig);
    (void)cfg.get("MainTitle");
    (void)cfg.getBool("ShowMain", true);
    sfxstub::StubDecryptor dec;
    if (head.encrypted && !sfxstub::checkPassword(head, "secret", dec))
        return true;
    for (int i = 0; i < 10000; ++i) {
        sfxstub::Entry e;
        if (!sfxstub::nextEntry(r, head.encrypted, dec, e) || e.type == 0)
            return true;
        std::string rel;
        if (sfxstub::safeRelativePath(e.name, rel) && (rel.empty() || rel[0] == '\\' || rel.find("..\\") == 0))
            return false;  // an accepted name is relative and never climbs out
        if (e.type == 2 && !sfxstub::readChunks(r, head.encrypted, dec, [](const unsigned char *, size_t) { return true; }))
            return true;
    }
    return true;
}

inline bool checkSfxExe(const uint8_t *data, size_t size)
{
    return checkSfxExeLibrary(data, size) && checkSfxExeStub(data, size);
}

} // namespace vmfuzz
