// The ASN.1 XML form: the writer over AsnItem trees and the reader into Asn1 nodes (the
// element table and the lossy cases are in Der.h).
#include "asn1/Asn1.h"
#include "asn1/AsnItem.h"
#include "asn1/Der.h"
#include "asn1/Oid.h"

#include <cstring>
#include <new>

#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace velmora {

namespace {

const unsigned kExtThreshold = 256;

// Base64 with a CRLF after every `lineLen` characters; a final CRLF when `trailing` is set.
void appendBase64Lines(const unsigned char *p, unsigned n, unsigned lineLen, bool trailing, StringBuffer &out)
{
    if (!p || n == 0)
        return;
    StringBuffer b64;
    ContentCoding::encodeBase64_noCrLf(p, n, b64);
    const char *s = b64.getString();
    unsigned len = b64.getSize();
    for (unsigned i = 0; i < len; i += lineLen) {
        unsigned k = len - i < lineLen ? len - i : lineLen;
        out.appendN(s + i, k);
        if (i + k < len || trailing)
            out.append("\r\n");
    }
}

void appendEscaped(const unsigned char *p, unsigned n, StringBuffer &out)
{
    if (p && n)
        out.appendAndXmlEntityEncode(reinterpret_cast<const char *>(p), n);
}

void appendHex(const unsigned char *p, unsigned n, StringBuffer &out)
{
    if (p && n)
        out.appendHexDataNoWS(p, n, false);
}

const char *className(unsigned cls)
{
    static const char *const kNames[4] = {"universal", "application", "contextSpecific", "private"};
    return kNames[cls & 3];
}

} // namespace

// ---------------------------------------------------------------- writer

bool AsnItem::moveToExt(ExtPtrArray *ext, bool take, unsigned &index)
{
    DataBuffer *db = DataBuffer::createNewObject();
    if (!db)
        return false;
    if (take) {
        db->takeData(static_cast<unsigned char *>(m_data), m_count);
        m_data = nullptr;
        m_count = 0;
    } else if (!db->append(get_uc(), m_count)) {
        delete db;
        return false;
    }
    index = (unsigned)ext->getSize();
    if (!ext->appendPtr(db)) {
        delete db;
        return false;
    }
    return true;
}

bool AsnItem::generalToXml(StringBuffer &out, ExtPtrArray *ext, bool take)
{
    const char *name = className(m_tagClass);
    out.appendChar('<');
    out.append(name);
    out.append(" tag=\"");
    out.append(m_tag);
    out.append(m_constructed ? "\" constructed=\"1\"" : "\" constructed=\"0\"");
    if (m_constructed) {
        ExtPtrArray *list = get_seq();
        if (!list)
            return out.append(" />");
        out.appendChar('>');
        for (int i = 0; i < list->getSize(); ++i) {
            AsnItem *c = getSubItem_doNotDelete(i);
            if (c && !c->toXmlUtf8(out, ext, take))
                return false;
        }
    } else if (!m_data || m_count == 0) {
        return out.append(" />");
    } else if (ext && m_count > kExtThreshold) {
        unsigned index = 0;
        if (!moveToExt(ext, take, index))
            return false;
        out.append(" src=\"ext\">");
        out.append(index);
    } else {
        out.appendChar('>');
        appendBase64Lines(get_uc(), m_count, 80, true, out);
    }
    out.append("</");
    out.append(name);
    return out.appendChar('>');
}

bool AsnItem::toXmlUtf8(StringBuffer &out, ExtPtrArray *ext, bool take)
{
    if (m_tagClass != 0)
        return generalToXml(out, ext, take);
    if (m_constructed) {
        if (m_tag != 16 && m_tag != 17)
            return generalToXml(out, ext, take);
        const char *name = m_tag == 16 ? "sequence" : "set";
        out.appendChar('<');
        out.append(name);
        out.appendChar('>');
        for (int i = 0; i < numSubItems(); ++i) {
            AsnItem *c = getSubItem_doNotDelete(i);
            if (c && !c->toXmlUtf8(out, ext, take))
                return false;
        }
        out.append("</");
        out.append(name);
        return out.appendChar('>');
    }
    switch (m_tag) {
    case 1:
        return out.append(m_boolVal ? "<bool>1</bool>" : "<bool>0</bool>");
    case 2:
        out.append("<int>");
        if (m_count)
            appendHex(get_uc(), m_count, out);
        else
            out.append("00");
        return out.append("</int>");
    case 3: {
        if (m_count == 0)
            return out.append("<bits n=\"0\" />");
        out.append("<bits n=\"");
        out.append(m_count);
        out.append("\">");
        DataBuffer packed;
        if (!Der::packBits(get_uc(), m_count, packed))
            return false;
        appendHex(packed.getData2(), packed.getSize(), out);
        return out.append("</bits>");
    }
    case 4:
        if (ext && m_count > kExtThreshold) {
            unsigned index = 0;
            bool fromConstructed = m_fromConstructed;
            if (!moveToExt(ext, take, index))
                return false;
            out.append(fromConstructed ? "<octets src=\"ext\" fromConstructed=\"1\">" : "<octets src=\"ext\">");
            out.append(index);
            return out.append("</octets>");
        }
        out.append("<octets>");
        appendBase64Lines(get_uc(), m_count, 512, false, out);
        return out.append("</octets>");
    case 5:
        return out.append("<null />");
    case 6:
    case 13: {
        const char *name = m_tag == 6 ? "oid" : "relativeOid";
        out.appendChar('<');
        out.append(name);
        out.appendChar('>');
        getOidStr(out);
        out.append("</");
        out.append(name);
        return out.appendChar('>');
    }
    case 12: {
        out.append("<utf8>");
        DataBuffer utf8;
        if (m_count) {
            DataBuffer enc;
            if (!Der::encode_utf8_string(get_pw(), m_count, enc))
                return false;
            // Skip the identifier and length octets of our own encoding.
            unsigned hdr = 2;
            unsigned char lb = enc.byteAt(1);
            if (lb & 0x80)
                hdr += lb & 0x7F;
            appendEscaped(enc.getData2() + hdr, enc.getSize() - hdr, out);
        }
        return out.append("</utf8>");
    }
    case 19:
    case 22: {
        const char *name = m_tag == 19 ? "printable" : "ia5";
        out.appendChar('<');
        out.append(name);
        out.appendChar('>');
        appendEscaped(get_uc(), m_count, out);
        out.append("</");
        out.append(name);
        return out.appendChar('>');
    }
    case 20: {
        out.append("<t61>");
        if (m_count) {
            DataBuffer utf8;
            XString::ansiToUtf8DbN(reinterpret_cast<const char *>(get_uc()), m_count, utf8);
            appendEscaped(utf8.getData2(), utf8.getSize(), out);
        }
        return out.append("</t61>");
    }
    case 23:
        out.append("<utctime>");
        if (m_count)
            out.appendN(reinterpret_cast<const char *>(get_uc()), m_count);
        return out.append("</utctime>");
    default:
        return generalToXml(out, ext, take);
    }
}

bool Der::der_to_xml(const DataBuffer &der, bool failOnBadHeader, bool stopAfterConstructed, StringBuffer &out,
                     ExtPtrArray *ext, LogBase &log)
{
    LogContextExitor ctx(log, "der_to_xml");
    out.clear();
    if (der.getSize() == 0) {
        log.LogError("Failed to decode DER -- number of bytes in DER is zero.");
        return false;
    }
    bool abort = false;
    unsigned consumed = 0;
    ExtPtrArray *list = decode_sequence_flexi(der.getData2(), der.getSize(), failOnBadHeader, 1, stopAfterConstructed,
                                              abort, consumed, log);
    if (!list)
        return false;
    ObjectOwner own(list);
    if (list->getSize() == 0) {
        log.LogError("DER contains no ASN.1 nodes.");
        return false;
    }
    out.expectNumBytes(der.getSize() * 2);
    bool wrap = list->getSize() > 1;
    if (wrap)
        out.append("<sequence>");
    for (int i = 0; i < list->getSize(); ++i) {
        AsnItem *item = static_cast<AsnItem *>(list->elementAt(i));
        if (item && !item->toXmlUtf8(out, ext, true))
            return false;
    }
    if (wrap)
        out.append("</sequence>");
    return true;
}

void Der::logDerAsXml(const DataBuffer &der, LogBase &log)
{
    StringBuffer xml;
    LogNull quiet;
    if (!der_to_xml(der, true, false, xml, nullptr, quiet))
        return;
    ClsXml *x = ClsXml::createNewCls();
    if (!x)
        return;
    x->put_EmitXmlDecl(false);
    StringBuffer indented;
    if (x->loadXml(xml, false, quiet) && x->getXml(false, indented, quiet))
        log.LogDataSb("der_xml", indented);
    x->decRefCount();
}

// ---------------------------------------------------------------- reader

namespace {

int attrInt(TreeNode *node, const char *name, bool &present)
{
    StringBuffer v;
    present = node->getAttributeValue(name, v);
    if (!present)
        return 0;
    v.trim2();
    const char *s = v.getString();
    bool neg = *s == '-';
    if (neg || *s == '+')
        ++s;
    long long x = 0;
    while (*s >= '0' && *s <= '9' && x < 0x7FFFFFFF) {
        x = x * 10 + (*s - '0');
        ++s;
    }
    if (x > 0x7FFFFFFF)
        x = 0x7FFFFFFF;
    return neg ? -(int)x : (int)x;
}

void rawContent(TreeNode *node, StringBuffer &out)
{
    node->copyExactContent(out);
}

void decodedContent(TreeNode *node, StringBuffer &out)
{
    node->copyDecodeContent(out);
}

bool base64Content(TreeNode *node, DataBuffer &out)
{
    StringBuffer text;
    rawContent(node, text);
    return ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), out);
}

bool hexContent(TreeNode *node, DataBuffer &out)
{
    StringBuffer text;
    rawContent(node, text);
    text.removeCharOccurances(' ');
    text.removeCharOccurances('\r');
    text.removeCharOccurances('\n');
    text.removeCharOccurances('\t');
    return StringBuffer::hexStringToBinary2(text.getString(), text.getSize(), out);
}

Asn1 *stringNode(unsigned tag, const StringBuffer &s)
{
    return Asn1::newUniversal(tag, true, reinterpret_cast<const unsigned char *>(s.getString()), s.getSize());
}

// Appends the converted child elements of node to parent; false only for a hard failure
// (too deep, memory).
bool appendChildren(Asn1 *parent, TreeNode *node, int depth, LogBase &log, bool &tooDeep)
{
    for (int i = 0; i < node->getNumChildren(); ++i) {
        TreeNode *c = node->getChild(i);
        if (!c)
            continue;
        Asn1 *child = Asn1::treeNodeToAsn(c, depth + 1, tooDeep, log);
        if (tooDeep) {
            if (child)
                child->decRefCount();
            return false;
        }
        if (!child)
            continue;
        if (!parent->AppendPart(child)) {
            child->decRefCount();
            return false;
        }
    }
    return true;
}

} // namespace

Asn1 *Asn1::treeNodeToAsn(TreeNode *node, int depth, bool &tooDeep, LogBase &log)
{
    if (!node)
        return nullptr;
    if (depth > Der::kMaxDepth) {
        log.LogError("ASN.1 nesting is too deep.");
        log.LogDataLong("maxDepth", Der::kMaxDepth);
        tooDeep = true;
        return nullptr;
    }
    const char *tag = node->getTag();
    if (!tag)
        return nullptr;

    if (strcmp(tag, "sequence") == 0 || strcmp(tag, "set") == 0) {
        Asn1 *n = tag[1] == 'e' && tag[2] == 'q' ? newSequence() : newSet();
        if (!n)
            return nullptr;
        if (!appendChildren(n, node, depth, log, tooDeep)) {
            n->decRefCount();
            return nullptr;
        }
        return n;
    }
    if (strcmp(tag, "null") == 0)
        return newNull();
    if (strcmp(tag, "bool") == 0)
        return newBoolean(node->getContentIntValue() != 0);
    if (strcmp(tag, "int") == 0) {
        DataBuffer b;
        hexContent(node, b);
        if (b.getSize() == 0)
            return nullptr;
        return newSignedInteger(b.getData2(), b.getSize());
    }
    if (strcmp(tag, "bits") == 0) {
        bool present = false;
        int n = attrInt(node, "n", present);
        if (n < 0) {
            log.LogError("XML is missing the 'n' attribute that specifies the number of bits in an ASN.1 bitstring.");
            return nullptr;
        }
        DataBuffer b;
        hexContent(node, b);
        unsigned bits = (unsigned)n;
        if (bits > 0 && (bits + 7) / 8 == b.getSize())
            return newBitStringBits(b.getData2(), b.getSize(), bits);
        return newBitString(b.getData2(), b.getSize());
    }
    if (strcmp(tag, "octets") == 0) {
        DataBuffer b;
        base64Content(node, b);
        return newOctetString(b.getData2(), b.getSize());
    }
    if (strcmp(tag, "oid") == 0 || strcmp(tag, "relativeOid") == 0) {
        StringBuffer s;
        decodedContent(node, s);
        if (tag[0] == 'o') {
            Asn1 *n = newOid(s.getString());
            if (!n)
                log.LogError("Invalid OID text in ASN.1 XML.");
            return n;
        }
        // RELATIVE-OID: every arc is its own sub-identifier; the OID text rules with a
        // leading "0.0." put in front give the same octets after the first (00) octet.
        StringBuffer full;
        full.append("0.0.");
        full.append(s);
        DataBuffer content;
        if (s.getSize() == 0 || !OidCodec::dottedToContent(full.getString(), 511, content) || content.getSize() < 2)
            return nullptr;
        return newUniversal(13, true, content.getData2() + 1, content.getSize() - 1);
    }
    if (strcmp(tag, "ia5") == 0 || strcmp(tag, "printable") == 0 || strcmp(tag, "visible") == 0 ||
        strcmp(tag, "numeric") == 0) {
        StringBuffer text, s;
        decodedContent(node, text);
        unsigned t;
        if (tag[0] == 'i') {
            utf8_to_ia5(text.getString(), s);
            t = 22;
        } else if (tag[0] == 'p') {
            utf8_to_printable(text.getString(), s);
            t = 19;
        } else if (tag[0] == 'v') {
            utf8_to_visible(text.getString(), s);
            t = 26;
        } else {
            utf8_to_numeric(text.getString(), s);
            t = 18;
        }
        return stringNode(t, s);
    }
    if (strcmp(tag, "t61") == 0) {
        StringBuffer text;
        decodedContent(node, text);
        DataBuffer b;
        utf8_to_t61(text.getString(), b);
        return newUniversal(20, true, b.getData2(), b.getSize());
    }
    if (strcmp(tag, "utf8") == 0) {
        StringBuffer text;
        decodedContent(node, text);
        return stringNode(12, text);
    }
    if (strcmp(tag, "utctime") == 0) {
        StringBuffer text;
        decodedContent(node, text);
        return newUtcTime2(text.getString());
    }
    unsigned cls;
    if (strcmp(tag, "universal") == 0)
        cls = 0;
    else if (strcmp(tag, "application") == 0)
        cls = 1;
    else if (strcmp(tag, "contextSpecific") == 0)
        cls = 2;
    else if (strcmp(tag, "private") == 0)
        cls = 3;
    else
        return nullptr;
    bool present = false;
    int t = attrInt(node, "tag", present);
    if (t < 0)
        t = 0;
    if ((unsigned)t > Der::kMaxTag) {
        log.LogError("ASN.1 tag number is too large.");
        return nullptr;
    }
    if (cls == 0 && t == 0) {
        // Universal tag 0 is the end-of-contents marker, not an element.
        log.LogError("Universal tag 0 in ASN.1 XML.");
        return nullptr;
    }
    bool constructed = node->hasAttributeWithValue("constructed", "1");
    if (constructed) {
        Asn1 *n = newContextSpecificContructed((unsigned)t);
        if (!n)
            return nullptr;
        n->setTag(cls, false, (unsigned)t);
        if (!appendChildren(n, node, depth, log, tooDeep)) {
            n->decRefCount();
            return nullptr;
        }
        return n;
    }
    DataBuffer b;
    base64Content(node, b);
    Asn1 *n = newUniversal((unsigned)t, true, b.getData2(), b.getSize());
    if (n)
        n->setTag(cls, true, (unsigned)t);
    return n;
}

Asn1 *Asn1::xml_to_asn(ClsXml &xml, LogBase &log)
{
    CritSecExitor objLock(&xml);
    TreeNode *node = xml.getTreeNode();
    if (!node)
        return nullptr;
    XmlDocLock docLock(node);
    bool tooDeep = false;
    return treeNodeToAsn(node, 1, tooDeep, log);
}

Asn1 *Asn1::xmlStr_to_asn(const char *xmlText, LogBase &log)
{
    if (!xmlText)
        return nullptr;
    ClsXml *x = ClsXml::createNewCls();
    if (!x)
        return nullptr;
    StringBuffer sb;
    sb.append(xmlText);
    Asn1 *n = nullptr;
    if (x->loadXml(sb, false, log))
        n = xml_to_asn(*x, log);
    x->decRefCount();
    return n;
}

bool Der::xml_to_der(ClsXml &xml, DataBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "xml_to_der");
    out.clear();
    Asn1 *n = Asn1::xml_to_asn(xml, log);
    if (!n) {
        log.LogError("Failed to convert XML to DER.");
        return false;
    }
    Asn1Releaser rel(n);
    return n->EncodeToDer(out, false, log);
}

bool Der::xmlStrToDer(const StringBuffer &xmlText, DataBuffer &out, LogBase &log)
{
    out.clear();
    ClsXml *x = ClsXml::createNewCls();
    if (!x)
        return false;
    bool ok = x->loadXml(xmlText, false, log) && xml_to_der(*x, out, log);
    x->decRefCount();
    return ok;
}

bool Der::getBmpString(ClsXml &element, XString &out, LogBase &)
{
    out.clear();
    CritSecExitor objLock(&element);
    TreeNode *node = element.getTreeNode();
    if (!node)
        return false;
    XmlDocLock docLock(node);
    if (!node->tagEquals("universal"))
        return false;
    bool present = false;
    if (attrInt(node, "tag", present) != 30)
        return false;
    DataBuffer b;
    base64Content(node, b);
    b.byteSwap21();  // big-endian units to little-endian host order
    return out.appendUtf16N_xe(b.getData2(), b.getSize() / 2);
}

} // namespace velmora
