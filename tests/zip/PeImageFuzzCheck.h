// The property the executable-image fuzz target checks, shared with the test that replays its
// seeds: an image from memory loads or fails cleanly, and a loaded one walks its resource
// tree (version texts, icon groups, a named resource) and writes itself back to memory, or
// refuses to, without reading outside the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "zip/ExeIcons.h"
#include "zip/PeImage.h"
#include "zip/PeVersionInfo.h"

namespace vmfuzz {

inline bool checkPeImageLoad(const uint8_t *data, size_t size)
{
    velmora::LogNull log;
    velmora::ExeImage *img = velmora::ExeImage::loadMemory(data, (unsigned)size, log);
    if (!img)
        return true;
    velmora::ExeResource *root = img->resources();
    velmora::StringBuffer v;
    velmora::PeVersionInfo::getVersionString(*root, "CompanyName", v, log);
    velmora::PeVersionInfo::setVersionString(*root, "CompanyName", "fuzz", log);
    std::vector<velmora::DataBuffer> icons;
    velmora::ExeIcons::extractIcons(*root, icons);
    const unsigned char *p = nullptr;
    unsigned n = 0;
    img->addNamedResource("FUZZ", (const unsigned char *)"x", 1, &log);
    bool ok = img->getNamedResourceData("FUZZ", p, n) && n == 1;
    velmora::DataBuffer out;
    img->writeImage(out, log);
    delete img;
    return ok;
}

} // namespace vmfuzz
