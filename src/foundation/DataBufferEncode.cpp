// DataBuffer encodings: the bytes as text under a named encoding.
#include "foundation/DataBuffer.h"

#include "foundation/StringBuffer.h"

namespace velmora {

bool DataBuffer::encodeDB2(const char *encoding, const unsigned char *p, unsigned n,
                           StringBuffer &out)
{
    if (encoding) {
        bool handled = false;
        bool ok = encodeSimple(encoding, p, n, out, handled);
        if (handled)
            return ok;
    }
    out.clear();
    return false;
}

bool DataBuffer::encodeDB(const char *encoding, StringBuffer &out) const
{
    return encodeDB2(encoding, m_data, m_size, out);
}

bool DataBuffer::getEncodedRange(const char *encoding, unsigned start, unsigned n,
                                 StringBuffer &out) const
{
    if (start >= m_size || !m_data)
        return false;
    unsigned avail = m_size - start;
    return encodeDB2(encoding, m_data + start, n < avail ? n : avail, out);
}

bool DataBuffer::parseDataEnc(unsigned &i, unsigned n, const char *encoding,
                              StringBuffer &out) const
{
    if (n == 0)
        return true;
    if (!hasBytesAt(i, n))
        return false;
    encodeDB2(encoding, m_data + i, n, out);
    i += n;
    return true;
}

} // namespace velmora
