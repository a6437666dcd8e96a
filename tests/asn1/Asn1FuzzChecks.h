// The properties the ASN.1 fuzz targets check, shared with the replay test. Each returns
// false when a property fails (the fuzz target then aborts).
//
//  - item decoder: decoding arbitrary bytes terminates; when it succeeds, its DER encoding
//    decodes back (items and nodes) to the same bytes.
//  - node decoder, differential with the item decoder: the node decoder's DER of the input
//    reads back byte for byte; when the input is that DER (canonical), the item decoder meets
//    no header or length error on it; when both decoders read the input without any error,
//    the item decoder reads the node decoder's DER of it to the same item encoding.
//  - XML form reader: arbitrary text terminates; a node tree read from it encodes, and the
//    encoding decodes back to the same bytes; the XML written from that DER reads back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "asn1/Asn1.h"
#include "asn1/AsnItem.h"
#include "asn1/Der.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace vmfuzz {

// Counts the error lines; keeps the first few for a look in a debugger.
class Asn1FuzzLog : public velmora::LogBase {
public:
    bool LogError(const char *text) override
    {
        ++m_errors;
        if (m_first.empty())
            m_first = text;
        return true;
    }
    bool LogInfo(const char *) override { return true; }
    bool LogData(const char *, const char *) override { return true; }
    int m_errors = 0;
    std::string m_first;
};

inline bool asnItemsEncode(velmora::ExtPtrArray *list, velmora::DataBuffer &out)
{
    for (int i = 0; i < list->getSize(); ++i) {
        velmora::AsnItem *it = static_cast<velmora::AsnItem *>(list->elementAt(i));
        if (!it || !velmora::Der::EncodeAsn(*it, out))
            return false;
    }
    return true;
}

// Item decoding of the whole input (every top-level item); null on failure.
inline velmora::ExtPtrArray *asnItemsDecode(const unsigned char *p, size_t n, bool &abort, unsigned &consumed,
                                            velmora::LogBase &log)
{
    abort = false;
    consumed = 0;
    return velmora::Der::decode_sequence_flexi(p, (unsigned)n, false, 1, false, abort, consumed, log);
}

inline bool asnNodesEncode(velmora::ExtPtrArray &list, bool allowIndefinite, velmora::DataBuffer &out,
                           velmora::LogBase &log)
{
    for (int i = 0; i < list.getSize(); ++i) {
        velmora::RefCountedObjectOwner *o = static_cast<velmora::RefCountedObjectOwner *>(list.elementAt(i));
        velmora::Asn1 *a = o ? static_cast<velmora::Asn1 *>(o->m_obj) : nullptr;
        if (!a || !a->EncodeToDer(out, allowIndefinite, log))
            return false;
    }
    return true;
}

// DER from our own encoder reads back to itself through both decoders.
inline bool derIsStable(const velmora::DataBuffer &der)
{
    if (der.getSize() < 2)
        return true;
    Asn1FuzzLog log;
    velmora::ExtPtrArray nodes;
    nodes.setOwnsObjects(true);
    unsigned used = 0;
    if (!velmora::Asn1::decodeToAsn_new(der.getData2(), der.getSize(), nodes, 0, true, used, log))
        return false;
    velmora::DataBuffer again;
    if (!asnNodesEncode(nodes, false, again, log) || !again.equals(der))
        return false;
    bool abort = false;
    velmora::ExtPtrArray *items = asnItemsDecode(der.getData2(), der.getSize(), abort, used, log);
    if (!items)
        return false;
    velmora::ObjectOwner own(items);
    velmora::DataBuffer enc;
    return asnItemsEncode(items, enc) && enc.equals(der) && used == der.getSize();
}

inline bool checkAsnItem(const uint8_t *data, size_t size)
{
    Asn1FuzzLog log;
    bool abort = false;
    unsigned consumed = 0;
    velmora::ExtPtrArray *items = asnItemsDecode(data, size, abort, consumed, log);
    if (!items)
        return true;
    velmora::ObjectOwner own(items);
    if (consumed > size)
        return false;
    velmora::DataBuffer enc;
    if (!asnItemsEncode(items, enc))
        return true;  // e.g. a SET of mixed tags
    // The XML writer accepts whatever the decoder made.
    for (int i = 0; i < items->getSize(); ++i) {
        velmora::StringBuffer xml;
        velmora::AsnItem *it = static_cast<velmora::AsnItem *>(items->elementAt(i));
        if (!it->toXmlUtf8(xml, nullptr, false))
            return false;
    }
    return derIsStable(enc);
}

inline bool checkAsnNode(const uint8_t *data, size_t size)
{
    Asn1FuzzLog nlog;
    velmora::ExtPtrArray nodes;
    nodes.setOwnsObjects(true);
    unsigned nUsed = 0;
    bool nodeOk = velmora::Asn1::decodeToAsn_new(data, (unsigned)size, nodes, 0, true, nUsed, nlog);
    if (nUsed > size)
        return false;
    velmora::DataBuffer nodeDer;
    bool nodeEnc = nodeOk && asnNodesEncode(nodes, false, nodeDer, nlog);
    if (nodeEnc) {
        // The node tree's DER is itself stable under the node decoder.
        velmora::ExtPtrArray again;
        again.setOwnsObjects(true);
        unsigned u = 0;
        if (nodeDer.getSize() >= 2) {
            if (!velmora::Asn1::decodeToAsn_new(nodeDer.getData2(), nodeDer.getSize(), again, 0, true, u, nlog))
                return false;
            velmora::DataBuffer d2;
            if (!asnNodesEncode(again, false, d2, nlog) || !d2.equals(nodeDer))
                return false;
        }
    }

    Asn1FuzzLog ilog;
    bool abort = false;
    unsigned iUsed = 0;
    velmora::ExtPtrArray *items = asnItemsDecode(data, size, abort, iUsed, ilog);
    velmora::ObjectOwner own(items);
    bool canonical = nodeEnc && nodeDer.equals2(data, (unsigned)size);
    if (canonical && size > 0) {
        // The same headers and lengths are accepted by both decoders.
        if (!items || abort)
            return false;
    }
    if (items && ilog.m_errors == 0 && nlog.m_errors == 0 && iUsed == size && nodeEnc && nodeDer.getSize() > 0) {
        velmora::DataBuffer a;
        if (!asnItemsEncode(items, a))
            return true;
        Asn1FuzzLog l2;
        bool abort2 = false;
        unsigned used2 = 0;
        velmora::ExtPtrArray *items2 = asnItemsDecode(nodeDer.getData2(), nodeDer.getSize(), abort2, used2, l2);
        if (!items2)
            return false;
        velmora::ObjectOwner own2(items2);
        velmora::DataBuffer b;
        if (l2.m_errors != 0 || !asnItemsEncode(items2, b) || !a.equals(b))
            return false;
        if (!derIsStable(a))
            return false;
    }
    return true;
}

inline bool checkAsnXml(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find('\0') != std::string::npos)
        return true;
    Asn1FuzzLog log;
    velmora::Asn1 *n = velmora::Asn1::xmlStr_to_asn(text.c_str(), log);
    if (!n)
        return true;
    velmora::Asn1Releaser rel(n);
    velmora::DataBuffer der;
    if (!n->EncodeToDer(der, false, log))
        return false;
    // The node decoder reads our encoding back to the same bytes.
    if (der.getSize() >= 2) {
        unsigned used = 0;
        velmora::Asn1 *back = velmora::Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log);
        if (!back)
            return false;
        velmora::Asn1Releaser rel2(back);
        velmora::DataBuffer again;
        if (!back->EncodeToDer(again, false, log) || !again.equals(der) || used != der.getSize())
            return false;
    }
    // The XML written from it (when the item decoder takes the DER) reads back.
    velmora::StringBuffer xml;
    if (der.getSize() && velmora::Der::der_to_xml(der, false, false, xml, nullptr, log)) {
        velmora::DataBuffer der2;
        if (!velmora::Der::xmlStrToDer(xml, der2, log))
            return false;
    }
    return true;
}

} // namespace vmfuzz
