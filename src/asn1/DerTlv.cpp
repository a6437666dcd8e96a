#include "asn1/DerTlv.h"

#include <cstring>

#include "asn1/Oid.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

bool DerTlv::parse(const unsigned char *p, unsigned n)
{
    m_p = nullptr;
    m_total = m_hdr = m_tag = m_cls = 0;
    m_cons = false;
    if (!p || n < 2)
        return false;
    unsigned i = 0;
    unsigned char id = p[i++];
    unsigned tag = id & 0x1F;
    if (tag == 0x1F) {
        tag = 0;
        for (int k = 0;; ++k) {
            if (i >= n || k >= 4)
                return false;
            unsigned char b = p[i++];
            tag = (tag << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
    }
    if (i >= n)
        return false;
    unsigned char l = p[i++];
    unsigned len = 0;
    if (l < 0x80) {
        len = l;
    } else {
        unsigned k = l & 0x7F;
        if (k == 0 || k > 4)
            return false;  // indefinite, or longer than 32 bits
        for (unsigned j = 0; j < k; ++j) {
            if (i >= n)
                return false;
            len = (len << 8) | p[i++];
        }
    }
    if (len > n - i)
        return false;
    m_p = p;
    m_hdr = i;
    m_total = i + len;
    m_tag = tag;
    m_cls = id >> 6;
    m_cons = (id & 0x20) != 0;
    return true;
}

static bool checkChildren(const DerTlv &e, int depth)
{
    if (!e.constructed())
        return true;
    if (depth <= 0)
        return false;
    const unsigned char *p = e.content();
    unsigned n = e.contentLen();
    while (n > 0) {
        DerTlv c;
        if (!c.parse(p, n) || !checkChildren(c, depth - 1))
            return false;
        p += c.size();
        n -= c.size();
    }
    return true;
}

bool DerTlv::parseDeep(const unsigned char *p, unsigned n, int maxDepth)
{
    if (!parse(p, n))
        return false;
    if (!checkChildren(*this, maxDepth)) {
        m_p = nullptr;
        return false;
    }
    return true;
}

unsigned DerTlv::numChildren() const
{
    unsigned count = 0;
    DerTlv c;
    if (!child(0, c))
        return 0;
    do {
        ++count;
    } while (nextChild(c, c));
    return count;
}

bool DerTlv::child(unsigned i, DerTlv &out) const
{
    if (!m_p || !m_cons || contentLen() == 0)
        return false;
    DerTlv c;
    if (!c.parse(content(), contentLen()))
        return false;
    for (unsigned k = 0; k < i; ++k)
        if (!nextChild(c, c))
            return false;
    out = c;
    return true;
}

bool DerTlv::nextChild(const DerTlv &cur, DerTlv &out) const
{
    if (!m_p || !cur.m_p)
        return false;
    const unsigned char *end = content() + contentLen();
    const unsigned char *p = cur.m_p + cur.m_total;
    if (p < content() || p >= end)
        return false;
    DerTlv c;
    if (!c.parse(p, (unsigned)(end - p)))
        return false;
    out = c;
    return true;
}

bool DerTlv::findChild(unsigned cls, unsigned tag, unsigned nth, DerTlv &out) const
{
    DerTlv c;
    if (!child(0, c))
        return false;
    do {
        if (c.m_cls == cls && c.m_tag == tag) {
            if (nth == 0) {
                out = c;
                return true;
            }
            --nth;
        }
    } while (nextChild(c, c));
    return false;
}

bool DerTlv::findSequence(unsigned nth, DerTlv &out) const { return findChild(kUniversal, 16, nth, out); }

bool DerTlv::appendDer(DataBuffer &out) const { return m_p && out.append(m_p, m_total); }

bool DerTlv::oidText(StringBuffer &out) const
{
    if (!isUniversal(6) || m_cons)
        return false;
    return OidCodec::contentToDotted(content(), contentLen(), false, out);
}

bool DerTlv::oidEquals(const char *dotted) const
{
    StringBuffer sb;
    return dotted && oidText(sb) && sb.equals(dotted);
}

} // namespace velmora
