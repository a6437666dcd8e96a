// Asn1: the reference-counted ASN.1 node through which keys, certificates and PKCS
// structures are built, decoded and encoded.
//
// Contract:
//  - A node is primitive (content octets: up to four inline, more in a wiped-on-free
//    buffer) or constructed (child nodes, each held with one reference). A constructed node
//    decoded in one step keeps its definite-length content undecoded until DecodeInner.
//  - Reference counts are atomic. A new node from createNewObject has count 0; every
//    constructor (new...), DecodeToAsn, DecodeToAsn_1Step and xml_to_asn return a node
//    holding one reference that the caller releases with decRefCount. AppendPart adopts the
//    caller's reference; getAsnPart and digForAsn return borrowed pointers, valid while the
//    parent holds the child.
//  - Decoding accepts BER: indefinite lengths (remembered in m_indefinite), long-form
//    lengths (remembered in m_longFormLen), tags up to 28 bits. Nesting is limited to
//    Der::kMaxDepth (64) levels; a deeper input fails cleanly ("ASN.1 nesting is too deep.").
//  - Encoding writes children in stored order (no SET OF sorting) and the length forms the
//    node recorded: a length of 127 or less received in long form is written as 81 xx, an
//    indefinite length again as 80 ... 00 00 when allowIndefinite is set; every other length
//    minimal. So a tree decoded from DER re-encodes to the same bytes.
//  - Each node is its own re-entrant lock; content and child operations hold it.
//  - Big integers stay bytes at this layer (the big-integer layer builds its mp_int forms on
//    newUnsignedInteger2 and getUnsignedMagnitude).
#pragma once

#include <cstdint>

#include "foundation/RefCountedObject.h"

namespace velmora {

class ClsXml;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;
class TreeNode;
class XString;

class Asn1 : public RefCountedObject {
public:
    Asn1();
    ~Asn1() override;

    // A new empty node (universal, primitive, tag 0) with reference count 0, or null.
    static Asn1 *createNewObject();

    // ---------------- decoding and encoding ----------------
    // The first element of the bytes, fully decoded, with one reference; consumed is its
    // size. Log context "DecodeToAsn".
    static Asn1 *DecodeToAsn(const unsigned char *p, unsigned n, unsigned &consumed, LogBase &log);
    // The first element; a definite-length constructed content stays undecoded.
    static Asn1 *DecodeToAsn_1Step(const unsigned char *p, unsigned n, LogBase &log);
    // Appends owner-wrapped nodes (RefCountedObjectOwner) to out; at most maxCount elements
    // at this level when maxCount is non-zero.
    static bool decodeToAsn_new(const unsigned char *p, unsigned n, ExtPtrArray &out, int maxCount,
                                bool decodeInner, unsigned &consumed, LogBase &log);
    // Decodes the raw content kept by a one-step decoding into children, then frees it.
    bool DecodeInner(bool decodeInner, LogBase &log);
    bool EncodeToDer(DataBuffer &out, bool allowIndefinite, LogBase &log);
    // The length octets of this node for len (rule in the file comment).
    bool outputLength(unsigned len, DataBuffer &out);

    // ---------------- structure ----------------
    void asnClear();
    int numAsnParts();
    Asn1 *getAsnPart(int i);
    bool AppendPart(Asn1 *child);
    bool deletePart(int i);
    // One-based child numbers written as characters ("1" first child, "9" ninth, later
    // characters continue the count); "" is the node itself; null for a null path or a
    // missing child.
    Asn1 *digForAsn(const char *path);

    unsigned getTag() const { return m_tag; }
    unsigned getTagClass() const { return m_tagClass; }
    bool isPrimitive() const { return m_primitive; }
    bool isConstructed() const { return !m_primitive; }
    bool isIndefinite() const { return m_indefinite; }
    bool isLongFormLen() const { return m_longFormLen; }
    unsigned getContentLen() const { return m_contentLen; }
    bool hasRawContent() const { return m_rawContent != nullptr; }
    bool isSequence() const { return m_tag == 16; }
    bool isSet() const { return m_tag == 17; }
    bool isInteger() const { return m_tag == 2; }
    bool isOid() const { return m_tag == 6; }
    bool isOctetString() const { return m_tag == 4; }
    bool isBitString() const { return m_tag == 3; }
    void setTag(unsigned tagClass, bool primitive, unsigned tag);

    // ---------------- constructors (one reference each, or null) ----------------
    static Asn1 *newBoolean(bool v);
    static Asn1 *newInteger(int v);
    // INTEGER of the bytes with one 00 octet in front when the first is 0x80 or above;
    // null for null bytes or n 0.
    static Asn1 *newUnsignedInteger2(const unsigned char *p, unsigned n, int unused, LogBase &log);
    // INTEGER holding the bytes unchanged as two's complement content (null for n 0).
    static Asn1 *newSignedInteger(const unsigned char *p, unsigned n);
    static Asn1 *newOctetString(const unsigned char *p, unsigned n);
    // BIT STRING: a 00 unused-bits octet then the bytes; n 0 gives empty content.
    static Asn1 *newBitString(const unsigned char *p, unsigned n);
    // BIT STRING of nBits bits taken from the packed bytes (unused bits derived, padding
    // bits cleared); null when the bytes cannot hold nBits.
    static Asn1 *newBitStringBits(const unsigned char *packed, unsigned nBytes, unsigned nBits);
    static Asn1 *newNull();
    static Asn1 *newSequence();
    static Asn1 *newSet();
    static Asn1 *newConstructedOctets();
    static Asn1 *newContextSpecificContructed(unsigned tag);
    // Takes ownership of content (may be null).
    static Asn1 *newContextSpecificPrimitive(unsigned tag, DataBuffer *content);
    static Asn1 *newUniversal(unsigned tag, bool primitive, const unsigned char *p, unsigned n);
    static Asn1 *newAsnString(unsigned tag, const char *text);
    static Asn1 *newBmpString(const char *utf8);
    static Asn1 *newUniversalString(XString &text);
    static Asn1 *newUtcTime();
    static Asn1 *newUtcTime2(const char *text);
    // Null for text that OidCodec::dottedToContent refuses.
    static Asn1 *newOid(const char *dotted);

    // ---------------- mutators ----------------
    bool setOid(const char *dotted);
    void setAsnBoolValue(bool v);
    void setAsnIntValue(int v);
    bool replaceAsnContent(const unsigned char *p, unsigned n);

    // ---------------- text conversions for the string types ----------------
    static bool utf8_to_ia5(const char *utf8, StringBuffer &out);
    static bool utf8_to_printable(const char *utf8, StringBuffer &out);
    static bool utf8_to_visible(const char *utf8, StringBuffer &out);
    static bool utf8_to_numeric(const char *utf8, StringBuffer &out);
    static bool utf8_to_t61(const char *utf8, DataBuffer &out);

    // ---------------- readers ----------------
    bool asnBoolValue();
    bool getAsnContent(DataBuffer &out);
    bool getAsnChildContent(int i, DataBuffer &out);
    bool digForOctets(const char *path, DataBuffer &out);
    bool digForOid(const char *path, StringBuffer &out);
    // Clears out; the octets after the unused-bits octet (false unless tag 3).
    bool getBitString(DataBuffer &out);
    // Clears out; exact dotted text of an OID node (false when not tag 6 or empty).
    bool GetOid(StringBuffer &out);
    bool GetUnsignedLong(unsigned &v);
    bool getChildUnsignedLong(int i, unsigned &v);
    unsigned asnIntValue();
    // The content as an unsigned big-endian magnitude with leading zero octets dropped
    // (appended); false for empty content. The big-integer layer loads mp_int from it.
    bool getUnsignedMagnitude(DataBuffer &out);
    // The content (meant for an OCTET STRING; the tag is not compared) as a magnitude;
    // "ASN.1 is empty." for empty content.
    bool getMagnitudeFromOctetStr(DataBuffer &out, LogBase &log);
    // The octets of a BIT STRING decoded as DER and read as a magnitude.
    bool getMagnitudeFromBitstr(DataBuffer &out, LogBase &log);
    bool getAsnContentB64(StringBuffer &out, bool standard, LogBase &log);
    bool getAsnContentB64_zeroExtended(StringBuffer &out, bool standard, unsigned minLen, LogBase &log);
    bool GetPositiveIntegerContentBase64_2(StringBuffer &out, LogBase &log);
    bool GetBase64MpIntFromBitstr(StringBuffer &out, LogBase &log);
    bool GetPositiveIntegerContentHex_2(StringBuffer &out, const char *name, LogBase &log);
    static bool parseRsaSsaPssParams(Asn1 &algId, int &hashAlg, int &mgfHashAlg, int &saltLen, LogBase &log);
    static const char *getTagString(unsigned tag);
    static unsigned tagStringToInt(const StringBuffer &name);

    // ---------------- XML form ----------------
    // The node tree of the element the XML object stands on (one reference), or null.
    static Asn1 *xml_to_asn(ClsXml &xml, LogBase &log);
    static Asn1 *xmlStr_to_asn(const char *xmlText, LogBase &log);
    // The node tree of one XML element at a nesting depth (1 for the top); tooDeep is set
    // when the element nests beyond Der::kMaxDepth (the result is then null).
    static Asn1 *treeNodeToAsn(TreeNode *node, int depth, bool &tooDeep, LogBase &log);

private:
    ExtPtrArray *m_parts;
    uint8_t m_tagClass;
    bool m_primitive;
    bool m_indefinite;
    bool m_longFormLen;
    unsigned m_tag;
    unsigned m_contentLen;
    unsigned char m_inline[4];
    DataBuffer *m_content;
    DataBuffer *m_rawContent;

    static bool decodeLevel(const unsigned char *p, unsigned n, ExtPtrArray &out, int maxCount, bool decodeInner,
                            int depth, bool &tooDeep, unsigned &consumed, LogBase &log);
    bool encodeNode(DataBuffer &out, bool allowIndefinite, int depth, LogBase &log);
    Asn1 *decodeBitStringContent(LogBase &log);
    bool setContent(const unsigned char *p, unsigned n);
    const unsigned char *contentPtr() const;
    bool ensureParts();
    bool appendPartLocked(Asn1 *child);
};

// Releases one reference at scope end (a null pointer is ignored).
class Asn1Releaser {
public:
    explicit Asn1Releaser(Asn1 *node) : m_node(node) {}
    ~Asn1Releaser()
    {
        if (m_node)
            m_node->decRefCount();
    }
    Asn1 *release()
    {
        Asn1 *n = m_node;
        m_node = nullptr;
        return n;
    }

private:
    Asn1 *m_node;
    Asn1Releaser(const Asn1Releaser &) = delete;
    Asn1Releaser &operator=(const Asn1Releaser &) = delete;
};

} // namespace velmora
