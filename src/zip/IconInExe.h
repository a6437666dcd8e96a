// The two resource forms of an icon inside an executable: IconGroupInExe holds a GROUP_ICON
// resource (a 6-byte header and 14-byte entries naming icon resources by ID), IconInExe one
// ICON resource (an image's bytes as they stand in an icon file). Every accessor reads only
// within the held bytes: an entry index outside the group, or an empty buffer, gives 0.
#pragma once

#include "foundation/DataBuffer.h"

namespace velmora {

class IconGroupInExe {
public:
    bool setFromRawData(const DataBuffer &data);
    const DataBuffer &rawData() const { return m_data; }
    int get_Count() const;
    int get_Type() const;
    int getWidth2(int i) const { return field(i, 0, 1); }
    int getHeight2(int i) const { return field(i, 1, 1); }
    int getColorCount2(int i) const { return field(i, 2, 1); }
    int getBitCount2(int i) const { return field(i, 6, 2); }
    int getBytesInRes2(int i) const { return field(i, 8, 4); }
    int getId2(int i) const { return field(i, 12, 2); }
    // Sets entry i's icon ID; nothing for an index outside the group.
    void setId2(int i, int id);

private:
    // The little-endian field of width len at offset off inside entry i, or 0.
    int field(int i, int off, int len) const;
    DataBuffer m_data;
};

class IconInExe {
public:
    IconInExe() : m_id(0) {}
    bool loadIconData(int id, const DataBuffer &data);
    int getId() const { return m_id; }
    const DataBuffer &data() const { return m_data; }
    // From the image's bitmap header: its width, half its height (colour and mask rows are
    // counted together) and its bit count; false when empty or shorter than the header.
    bool getIconInfo(int &width, int &height, int &bitCount) const;

private:
    int m_id;
    DataBuffer m_data;
};

} // namespace velmora
