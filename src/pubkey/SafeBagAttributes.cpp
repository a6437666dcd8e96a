/*
 * Holds the attributes of one key or certificate and converts them from and to the text lines of a
 * PEM "Bag Attributes" section. addPemAttributeLine takes one line at a time and files its value
 * under a known field or in m_other, so a caller feeds it the lines of a section in turn;
 * toPemLines writes a section back. The friendly, provider and container names are brought to
 * UTF-8 on the way in. clear and copyFrom treat the fields as one record.
 */
#include "pubkey/SafeBagAttributes.h"

#include <cstring>

#include "foundation/LogBase.h"

namespace velmora {

namespace {

// True when the text is well-formed UTF-8.
bool isUtf8(const char *s)
{
    const unsigned char *p = (const unsigned char *)s;
    while (*p) {
        unsigned c = *p, len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!len)
            return false;
        // The terminating zero fails this test, so a sequence cut off at the end of the text is
        // refused without reading past it.
        for (unsigned k = 1; k < len; ++k)
            if ((p[k] & 0xC0) != 0x80)
                return false;
        p += len;
    }
    return true;
}

// A value that is not UTF-8 is taken as Latin-1 (OpenSSL 3.0 prints BMPString names that
// way) and converted.
void setUtf8Value(StringBuffer &dst, const StringBuffer &value)
{
    dst.clear();
    if (isUtf8(value.getString())) {
        dst.append(value);
        return;
    }
    for (const unsigned char *p = (const unsigned char *)value.getString(); *p; ++p) {
        if (*p < 0x80) {
            dst.appendChar((char)*p);
        } else {
            // For example 0xE9 becomes C3 A9: C0 | 03, then 80 | 29 in hex.
            dst.appendChar((char)(0xC0 | (*p >> 6)));
            dst.appendChar((char)(0x80 | (*p & 0x3F)));
        }
    }
}

} // namespace

SafeBagAttributes::SafeBagAttributes() {}

SafeBagAttributes::~SafeBagAttributes() {}

void SafeBagAttributes::clear()
{
    m_friendlyName.clear();
    m_localKeyId.clear();
    m_keyContainerName.clear();
    m_providerName.clear();
    m_other.clear();
}

bool SafeBagAttributes::isEmpty() const
{
    return m_friendlyName.getSize() == 0 && m_localKeyId.getSize() == 0 && m_keyContainerName.getSize() == 0 &&
           m_providerName.getSize() == 0 && m_other.getSize() == 0;
}

void SafeBagAttributes::copyFrom(const SafeBagAttributes &src)
{
    // The clear() below would otherwise empty the source as well.
    if (&src == this)
        return;
    clear();
    m_friendlyName.append(src.m_friendlyName);
    m_localKeyId.append(src.m_localKeyId);
    m_keyContainerName.append(src.m_keyContainerName);
    m_providerName.append(src.m_providerName);
    m_other.append(src.m_other);
}

bool SafeBagAttributes::addPemAttributeLine(const StringBuffer &line, LogBase &log)
{
    const char *s = line.getString();
    const char *colon = s ? strchr(s, ':') : nullptr;
    if (!colon) {
        log.LogError("Bag attribute line without a colon.");
        return false;
    }
    // The cut is at the first colon, so the value may contain further colons.
    StringBuffer name, value;
    name.appendN(s, (unsigned)(colon - s));
    name.trim2();
    value.append(colon + 1);
    value.trim2();
    if (value.equals("<No Values>"))
        value.clear();
    if (name.equals("friendlyName")) {
        setUtf8Value(m_friendlyName, value);
    } else if (name.equals("localKeyID")) {
        StringBuffer hex;
        for (const char *p = value.getString(); *p; ++p)
            if (*p != ' ' && *p != ':')
                hex.appendChar(*p);
        DataBuffer id;
        // The id is decoded into a local buffer, so a bad line leaves m_localKeyId as it was. "3B
        // 7F 01" arrives here as 3B7F01; an odd number of digits is refused.
        if (!hex.hexStringToBinary(id) || (hex.getSize() & 1)) {
            log.LogError("Invalid localKeyID in bag attributes.");
            return false;
        }
        m_localKeyId.clear();
        m_localKeyId.append(id);
    } else if (name.equals("Microsoft CSP Name") || name.equals("1.3.6.1.4.1.311.17.1")) {
        setUtf8Value(m_providerName, value);
    } else if (name.equals("Microsoft Key Container Name")) {
        setUtf8Value(m_keyContainerName, value);
    } else {
        // Unknown names accumulate, so a repeated one is kept twice, whereas a known name replaces
        // its earlier value.
        if (m_other.getSize())
            m_other.appendChar('\n');
        m_other.append(name);
        m_other.append(": ");
        m_other.append(value);
    }
    return true;
}

void SafeBagAttributes::toPemLines(StringBuffer &out) const
{
    if (isEmpty()) {
        out.append("Bag Attributes: <No Attributes>\r\n");
        return;
    }
    out.append("Bag Attributes\r\n");
    if (m_localKeyId.getSize()) {
        out.append("    localKeyID:");
        // The space goes before each byte, which also sets the first one off from the colon.
        for (unsigned i = 0; i < m_localKeyId.getSize(); ++i) {
            out.appendChar(' ');
            out.appendHex(m_localKeyId.byteAt(i), false, 2);
        }
        out.append("\r\n");
    }
    if (m_friendlyName.getSize()) {
        out.append("    friendlyName: ");
        out.append(m_friendlyName);
        out.append("\r\n");
    }
    if (m_providerName.getSize()) {
        out.append("    Microsoft CSP Name: ");
        out.append(m_providerName);
        out.append("\r\n");
    }
}

} // namespace velmora
