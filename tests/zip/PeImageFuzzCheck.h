// The property the executable-image fuzz target checks, shared with the test that replays its
// seeds: an image from memory loads or fails cleanly, and a loaded one walks its resource
// tree (version texts, dialogs, the tree as XML, icon groups and their images as BMP files, a
// named resource) and writes itself back to memory, or
// refuses to, without reading outside the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"
#include "zip/ExeIcons.h"
#include "zip/IconInExe.h"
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
    for (velmora::DataBuffer &ico : icons) {
        velmora::IconFile f;
        f.loadIconData(ico);
        velmora::DataBuffer bmp;
        for (int i = 0; i < f.getCount() && i < 8; ++i)
            f.getIconAsBmp(i, bmp);
        f.chooseBestIconIndex();
        velmora::IconGroupInExe g;
        g.setFromRawData(ico);
        g.getId2(0);
        g.getBytesInRes2(g.get_Count() - 1);
    }
    for (int i = 0; i < img->get_NumDialogs() && i < 8; ++i) {
        velmora::XString dlg;
        img->GetDialog(i, dlg);
    }
    if (velmora::ClsXml *x = velmora::ClsXml::createNewCls()) {
        root->buildXml(*x);
        x->deleteSelf();
    }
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
