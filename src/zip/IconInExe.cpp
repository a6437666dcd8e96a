#include "zip/IconInExe.h"

namespace velmora {

namespace {

unsigned rdLe(const unsigned char *p, int len)
{
    unsigned v = 0;
    for (int k = len - 1; k >= 0; --k)
        v = v << 8 | p[k];
    return v;
}

} // namespace

bool IconGroupInExe::setFromRawData(const DataBuffer &data)
{
    m_data.clear();
    return m_data.append(data);
}

int IconGroupInExe::get_Count() const { return m_data.getSize() >= 6 ? (int)rdLe(m_data.getData2() + 4, 2) : 0; }

int IconGroupInExe::get_Type() const { return m_data.getSize() >= 6 ? (int)rdLe(m_data.getData2() + 2, 2) : 0; }

int IconGroupInExe::field(int i, int off, int len) const
{
    if (i < 0 || i >= get_Count() || 6ULL + 14ULL * (i + 1) > m_data.getSize())
        return 0;
    return (int)rdLe(m_data.getData2() + 6 + 14 * i + off, len);
}

void IconGroupInExe::setId2(int i, int id)
{
    if (i < 0 || i >= get_Count() || 6ULL + 14ULL * (i + 1) > m_data.getSize())
        return;
    unsigned char *p = m_data.getData2() + 6 + 14 * i + 12;
    p[0] = (unsigned char)id;
    p[1] = (unsigned char)(id >> 8);
}

bool IconInExe::loadIconData(int id, const DataBuffer &data)
{
    m_id = id;
    m_data.clear();
    return m_data.append(data);
}

bool IconInExe::getIconInfo(int &width, int &height, int &bitCount) const
{
    width = height = bitCount = 0;
    if (m_data.getSize() < 40)
        return false;
    const unsigned char *h = m_data.getData2();
    width = (int)rdLe(h + 4, 4);
    height = (int)rdLe(h + 8, 4) / 2;
    bitCount = (int)rdLe(h + 14, 2);
    return true;
}

} // namespace velmora
