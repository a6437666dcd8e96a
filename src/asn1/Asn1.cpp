// The ASN.1 node tree: lifetime, decoding, encoding and child access (see Asn1.h).
#include "asn1/Asn1.h"

#include <cstring>
#include <new>

#include "asn1/Der.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

void logLengthTooLong(LogBase &log)
{
    log.LogError("ASN.1 length cannot be more than 4 bytes in definite long-form.");
    log.LogError("This error typically occurs when trying to decode data that is not ASN.1");
    log.LogError("A common cause is when decrypting ASN.1 data with an invalid password,");
    log.LogError("which results in garbage data. An attempt is made to decode the garbage bytes");
    log.LogError("as ASN.1, and this error occurs...");
}

ExtPtrArray *newOwnerList()
{
    ExtPtrArray *list = ExtPtrArray::createNewObject();
    if (list)
        list->setOwnsObjects(true);
    return list;
}

// Appends a node with its one reference to an owner list; releases it on failure.
bool appendOwned(ExtPtrArray &list, Asn1 *node)
{
    RefCountedObjectOwner *o = RefCountedObjectOwner::createRcOwner(node);
    if (!o) {
        node->decRefCount();
        return false;
    }
    if (!list.appendPtr(o)) {
        delete o;
        return false;
    }
    return true;
}

Asn1 *ownedNode(VelmoraObject *o)
{
    RefCountedObjectOwner *owner = static_cast<RefCountedObjectOwner *>(o);
    return owner ? static_cast<Asn1 *>(owner->m_obj) : nullptr;
}

} // namespace

Asn1::Asn1()
    : m_parts(nullptr), m_tagClass(0), m_primitive(true), m_indefinite(false), m_longFormLen(false), m_tag(0),
      m_contentLen(0), m_content(nullptr), m_rawContent(nullptr)
{
    memset(m_inline, 0, sizeof(m_inline));
}

Asn1::~Asn1() { asnClear(); }

Asn1 *Asn1::createNewObject() { return new (std::nothrow) Asn1(); }

void Asn1::asnClear()
{
    CritSecExitor lock(this);
    if (m_content) {
        VelmoraObject::deleteObject(m_content);
        m_content = nullptr;
    }
    if (m_parts) {
        VelmoraObject::deleteObject(m_parts);
        m_parts = nullptr;
    }
    if (m_rawContent) {
        VelmoraObject::deleteObject(m_rawContent);
        m_rawContent = nullptr;
    }
    memset(m_inline, 0, sizeof(m_inline));
    m_tag = 0;
    m_contentLen = 0;
    m_tagClass = 0;
    m_primitive = true;
    m_indefinite = false;
    m_longFormLen = false;
}

void Asn1::setTag(unsigned tagClass, bool primitive, unsigned tag)
{
    m_tagClass = (uint8_t)(tagClass & 3);
    m_primitive = primitive;
    m_tag = tag;
}

const unsigned char *Asn1::contentPtr() const
{
    if (m_contentLen == 0)
        return nullptr;
    if (m_contentLen <= 4)
        return m_inline;
    return m_content ? m_content->getData2() : nullptr;
}

bool Asn1::setContent(const unsigned char *p, unsigned n)
{
    if (m_content) {
        VelmoraObject::deleteObject(m_content);
        m_content = nullptr;
    }
    memset(m_inline, 0, sizeof(m_inline));
    m_contentLen = n;
    if (n == 0)
        return true;
    if (n <= 4) {
        if (p)
            memcpy(m_inline, p, n);
        return true;
    }
    if (!p)
        return true;  // a length without octets: refused when encoding
    m_content = DataBuffer::createNewObject();
    if (!m_content || !m_content->append(p, n)) {
        VelmoraObject::deleteObject(m_content);
        m_content = nullptr;
        m_contentLen = 0;
        return false;
    }
    m_content->setSecure(true);
    return true;
}

bool Asn1::ensureParts()
{
    if (!m_parts)
        m_parts = newOwnerList();
    return m_parts != nullptr;
}

// ---------------------------------------------------------------- decoding

bool Asn1::decodeLevel(const unsigned char *p, unsigned n, ExtPtrArray &out, int maxCount, bool decodeInner, int depth,
                       bool &tooDeep, unsigned &consumed, LogBase &log)
{
    consumed = 0;
    if (!p) {
        log.LogError("null reference passed to BER decoder");
        return false;
    }
    if (n < 2) {
        log.LogError("invalid length passed to BER decoder");
        return false;
    }
    if (depth > Der::kMaxDepth) {
        log.LogError("ASN.1 nesting is too deep.");
        log.LogDataLong("maxDepth", Der::kMaxDepth);
        tooDeep = true;
        return false;
    }
    unsigned pos = 0;
    int count = 0;
    while (true) {
        ++count;
        unsigned char id = p[pos];
        if (id == 0) {
            if (p[pos + 1] != 0) {
                log.LogError("error in BER encoding: tag is zero but length is not.");
                return false;
            }
            consumed = pos + 2;
            return true;
        }
        unsigned cls = id >> 6;
        bool primitive = (id & 0x20) == 0;
        unsigned tag = id & 0x1F;
        ++pos;
        if (tag == 0x1F) {
            tag = 0;
            unsigned k = 0;
            while (true) {
                if (pos >= n) {
                    log.LogError("premature end of BER encoding (B)");
                    return false;
                }
                unsigned char b = p[pos++];
                ++k;
                tag = (tag << 7) | (b & 0x7F);
                if (!(b & 0x80))
                    break;
                if (k >= 4) {
                    log.LogError("cannot parse BER tag > 4 octets");
                    return false;
                }
            }
        }
        if (pos >= n) {
            log.LogError("premature end of BER encoding (C)");
            return false;
        }
        unsigned char lb = p[pos++];
        Asn1 *node = createNewObject();
        if (!node)
            return false;
        node->incRefCount();
        node->setTag(cls, primitive, tag);

        if (lb == 0x80) {
            node->m_indefinite = true;
            if (pos >= n) {
                // Header only at the very end: an empty node.
                if (!appendOwned(out, node))
                    return false;
                consumed = pos;
                return true;
            }
            if (primitive) {
                // Only a constructed element may have an indefinite length.
                log.LogError("Indefinite length on a primitive ASN.1 element.");
                node->decRefCount();
                return false;
            }
            if (!node->ensureParts()) {
                node->decRefCount();
                return false;
            }
            unsigned used = 0;
            bool ok = true;
            if (n - pos >= 2)
                ok = decodeLevel(p + pos, n - pos, *node->m_parts, 0, decodeInner, depth + 1, tooDeep, used, log);
            else
                used = n - pos;
            if (tooDeep) {
                node->decRefCount();
                return false;
            }
            if (!ok) {
                // A nested failure keeps the children decoded so far; nothing after them
                // can be located, so the rest of the input is taken as consumed.
                used = n - pos;
            }
            if (!appendOwned(out, node))
                return false;
            pos += used;
        } else {
            unsigned len = lb;
            if (lb & 0x80) {
                unsigned k = lb & 0x7F;
                if (k > 4) {
                    logLengthTooLong(log);
                    node->decRefCount();
                    return false;
                }
                len = 0;
                for (unsigned i = 0; i < k; ++i) {
                    if (pos >= n) {
                        log.LogError("premature end of BER encoding (D)");
                        node->decRefCount();
                        return false;
                    }
                    len = (len << 8) | p[pos++];
                }
                node->m_longFormLen = true;
            }
            if (pos >= n) {
                if (len != 0) {
                    log.LogError("premature end of BER encoding (E)");
                    node->decRefCount();
                    return false;
                }
                if (!appendOwned(out, node))
                    return false;
                consumed = pos;
                return true;
            }
            if (len > n - pos) {
                log.LogError("premature end of BER encoding (F2)");
                log.LogDataLong("length", (long)len);
                log.LogDataLong("numBytesLeft", (long)(n - pos));
                node->decRefCount();
                return false;
            }
            if (primitive) {
                if (!node->setContent(p + pos, len)) {
                    node->decRefCount();
                    return false;
                }
            } else if (decodeInner) {
                if (!node->ensureParts()) {
                    node->decRefCount();
                    return false;
                }
                if (len >= 2) {
                    unsigned used = 0;
                    decodeLevel(p + pos, len, *node->m_parts, 0, true, depth + 1, tooDeep, used, log);
                    if (tooDeep) {
                        node->decRefCount();
                        return false;
                    }
                } else if (len == 1) {
                    // A single content octet cannot be an element.
                    log.LogError("invalid length passed to BER decoder");
                }
            } else if (len) {
                node->m_rawContent = DataBuffer::createNewObject();
                if (!node->m_rawContent || !node->m_rawContent->append(p + pos, len)) {
                    node->decRefCount();
                    return false;
                }
                node->m_rawContent->setSecure(true);
            }
            if (!appendOwned(out, node))
                return false;
            pos += len;
        }
        consumed = pos;
        if (maxCount && count >= maxCount)
            return true;
        if (n - pos < 2)
            return true;
    }
}

bool Asn1::decodeToAsn_new(const unsigned char *p, unsigned n, ExtPtrArray &out, int maxCount, bool decodeInner,
                           unsigned &consumed, LogBase &log)
{
    bool tooDeep = false;
    return decodeLevel(p, n, out, maxCount, decodeInner, 1, tooDeep, consumed, log);
}

Asn1 *Asn1::DecodeToAsn(const unsigned char *p, unsigned n, unsigned &consumed, LogBase &log)
{
    LogContextExitor ctx(log, "DecodeToAsn");
    consumed = 0;
    ExtPtrArray list;
    list.setOwnsObjects(true);
    bool tooDeep = false;
    if (!decodeLevel(p, n, list, 1, true, 1, tooDeep, consumed, log) || list.getSize() == 0)
        return nullptr;
    Asn1 *node = ownedNode(list.elementAt(0));
    if (node)
        node->incRefCount();
    return node;
}

Asn1 *Asn1::DecodeToAsn_1Step(const unsigned char *p, unsigned n, LogBase &log)
{
    unsigned consumed = 0;
    ExtPtrArray list;
    list.setOwnsObjects(true);
    bool tooDeep = false;
    if (!decodeLevel(p, n, list, 1, false, 1, tooDeep, consumed, log) || list.getSize() == 0)
        return nullptr;
    Asn1 *node = ownedNode(list.elementAt(0));
    if (node)
        node->incRefCount();
    return node;
}

bool Asn1::DecodeInner(bool decodeInner, LogBase &log)
{
    CritSecExitor lock(this);
    if (!m_rawContent)
        return true;
    if (!ensureParts())
        return false;
    unsigned used = 0;
    bool ok = true;
    bool tooDeep = false;
    if (m_rawContent->getSize() >= 2)
        ok = decodeLevel(m_rawContent->getData2(), m_rawContent->getSize(), *m_parts, 0, decodeInner, 1, tooDeep,
                         used, log);
    VelmoraObject::deleteObject(m_rawContent);
    m_rawContent = nullptr;
    return ok;
}

// ---------------------------------------------------------------- encoding

bool Asn1::outputLength(unsigned len, DataBuffer &out)
{
    if (len <= 127 && m_longFormLen)
        return out.appendChar(0x81) && out.appendChar((unsigned char)len);
    return Der::appendLength(len, out);
}

bool Asn1::encodeNode(DataBuffer &out, bool allowIndefinite, int depth, LogBase &log)
{
    CritSecExitor lock(this);
    if (depth > Der::kMaxDepth) {
        log.LogError("ASN.1 nesting is too deep.");
        return false;
    }
    if (m_tagClass == 0 && m_tag == 0) {
        // It would read back as an end-of-contents marker.
        log.LogError("Universal tag 0 cannot be encoded.");
        return false;
    }
    if (!Der::appendIdentifier(m_tag, m_tagClass, !m_primitive, out)) {
        log.LogError("ASN.1 tag number is too large.");
        return false;
    }
    if (m_primitive) {
        if (m_contentLen > 4) {
            if (!m_content) {
                log.LogError("No content for primitive!");
                return false;
            }
            if (m_content->getSize() != m_contentLen) {
                log.LogError("Length disagreement");
                return false;
            }
        }
        return outputLength(m_contentLen, out) && (m_contentLen == 0 || out.append(contentPtr(), m_contentLen));
    }
    if (m_rawContent)
        return outputLength(m_rawContent->getSize(), out) && out.append(*m_rawContent);
    if (!ensureParts())
        return false;
    DataBuffer content;
    bool ok = true;
    for (int i = 0; i < m_parts->getSize(); ++i) {
        Asn1 *c = ownedNode(m_parts->elementAt(i));
        if (!c || !c->encodeNode(content, allowIndefinite, depth + 1, log))
            ok = false;
    }
    if (!ok)
        return false;
    if (m_indefinite && allowIndefinite)
        return out.appendChar(0x80) && out.append(content) && out.appendChar(0) && out.appendChar(0);
    return outputLength(content.getSize(), out) && out.append(content);
}

bool Asn1::EncodeToDer(DataBuffer &out, bool allowIndefinite, LogBase &log)
{
    return encodeNode(out, allowIndefinite, 1, log);
}

// ---------------------------------------------------------------- children

int Asn1::numAsnParts() { return m_parts ? m_parts->getSize() : 0; }

Asn1 *Asn1::getAsnPart(int i)
{
    CritSecExitor lock(this);
    if (!m_parts)
        return nullptr;
    return ownedNode(m_parts->elementAt(i));
}

bool Asn1::appendPartLocked(Asn1 *child)
{
    if (!ensureParts())
        return false;
    RefCountedObjectOwner *o = RefCountedObjectOwner::createRcOwner(child);
    if (!o)
        return false;
    if (!m_parts->appendPtr(o)) {
        o->m_obj = nullptr;
        delete o;
        return false;
    }
    return true;
}

bool Asn1::AppendPart(Asn1 *child)
{
    if (!child)
        return false;
    CritSecExitor lock(this);
    if (m_primitive)
        return false;
    return appendPartLocked(child);
}

bool Asn1::deletePart(int i)
{
    CritSecExitor lock(this);
    if (!m_parts || i < 0 || i >= m_parts->getSize())
        return false;
    VelmoraObject::deleteObject(m_parts->removeAt(i));
    return true;
}

Asn1 *Asn1::digForAsn(const char *path)
{
    if (!path)
        return nullptr;
    Asn1 *node = this;
    for (const char *c = path; *c; ++c) {
        int idx = (int)(unsigned char)*c - (int)'1';
        if (idx < 0)
            return nullptr;
        node = node->getAsnPart(idx);
        if (!node)
            return nullptr;
    }
    return node;
}

} // namespace velmora
