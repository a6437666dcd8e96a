// Icons in executables: an icon file (.ico) read with every entry bounds-checked, the
// replacement of one icon group of an image's resource tree with the images of an icon file,
// and the reverse, each icon group of a tree turned back into an icon file.
//
// Replacing renumbers as the format's users expect: every group becomes ID 201 + its
// position, the new images take the lowest icon IDs that no other group uses, icons no group
// refers to any more are dropped, and every group and icon takes language 1033.
#pragma once

#include <vector>

#include "foundation/DataBuffer.h"

namespace velmora {

class ExeResource;
class LogBase;

class IconFile {
public:
    bool loadIconUtf8(const char *path, LogBase *log);
    bool loadIconData(const DataBuffer &data);
    int getCount() const;
    bool getIconInfo(int i, int &width, int &height, int &colorCount, int &planes, int &bitCount,
                     unsigned &size) const;
    bool getIconData(int i, DataBuffer &out) const;
    int chooseBestIconIndex() const;
    // Image i (a bitmap-form image) as a BMP file; false for a missing, truncated or PNG image.
    bool getIconAsBmp(int i, DataBuffer &out) const;
    const DataBuffer &bytes() const { return m_data; }

private:
    DataBuffer m_data;
};

class ExeIcons {
public:
    // Replaces icon group groupIndex (ID-named groups first, then string-named ones).
    static bool replaceIconUtf8(ExeResource &root, const char *icoPath, int groupIndex, LogBase &log);
    static bool replaceIcon(ExeResource &root, const IconFile &ico, int groupIndex, LogBase &log);
    // One icon file per group, in tree order.
    static bool extractIcons(ExeResource &root, std::vector<DataBuffer> &out);
};

} // namespace velmora
