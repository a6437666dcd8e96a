// DataBuffer operations that meet StringBuffer: appending a string's bytes and taking over a
// string's block without copying.
#include "foundation/DataBuffer.h"

#include "foundation/StringBuffer.h"

namespace velmora {

bool DataBuffer::append(const StringBuffer &s)
{
    if (!s.isValidObject())
        return false;
    return append(s.getString(), s.getSize());
}

bool DataBuffer::takeString(StringBuffer &s)
{
    if (!checkValidityDb() || !s.isValidObject())
        return false;
    bool secret = s.isSecureBuf();
    unsigned len = 0, cap = 0;
    char *p = s.extractString2(len, cap);
    if (!p)
        return false;
    takeData2(reinterpret_cast<unsigned char *>(p), len, cap);
    // The string would have wiped these bytes; so does this buffer from now on.
    if (secret)
        m_secure = true;
    return m_data == reinterpret_cast<unsigned char *>(p);
}

} // namespace velmora
