// AsnItem: the plain (singly owned) ASN.1 item tree produced by the lenient BER/DER decoder
// of Der and written by its DER encoder and XML writer.
//
// Contract (content by kind, universal class unless stated):
//   tag 1  BOOLEAN            value held in the item itself (get_boolVal), count 0
//   tag 2  INTEGER            content octets as received (two's complement, not normalised)
//   tag 3  BIT STRING         one byte per bit (0 or 1), first bit first; count = bits
//   tag 4  OCTET STRING       octets (m_fromConstructed when reassembled from BER pieces)
//   tag 5  NULL               no content
//   tag 6  OBJECT IDENTIFIER  32-bit arcs (get_pu), count = arcs; an OID with an arc beyond
//   tag 13 RELATIVE-OID       32 bits is held as its content octets instead
//                             (isOidOctets(); get_uc, count = octets) so it is never cut
//   tag 12 UTF8String         UTF-16 code units (surrogate pairs above U+FFFF), count = units
//   16/17 constructed         SEQUENCE / SET: owning child list (get_seq)
//   any other tag or class    primitive: raw content octets; constructed: child list
// An item owns its content array and its child list. A primitive item with count 0 has no
// array. Every constructed item made by the decoder has a list (possibly empty).
//
// Big integers stay bytes at this layer: getUnsignedBytes and appendUnsignedBytes give the
// magnitude forms on which the big-integer layer builds its mp_int conversions.
#pragma once

#include <cstdint>

#include "foundation/VelmoraObject.h"

namespace velmora {

class DataBuffer;
class ExtPtrArray;
class LogBase;
class Oid;
class StringBuffer;

class AsnItem : public NonRefCountedObj {
public:
    AsnItem();
    ~AsnItem() override;
    long long heapUsage() const override;

    // A new empty item (primitive, class 0, tag 0, no content), or null.
    static AsnItem *createNewObject();

    unsigned getTag() const { return m_tag; }
    unsigned getClass() const { return m_tagClass; }
    bool isConstructed() const { return m_constructed; }
    unsigned getDataCount() const { return m_count; }
    bool get_boolVal() const { return m_boolVal; }
    bool isOidOctets() const { return m_oidOctets; }
    bool isFromConstructed() const { return m_fromConstructed; }
    void setFromConstructed(bool b) { m_fromConstructed = b; }

    unsigned char *get_uc() const { return static_cast<unsigned char *>(m_data); }
    uint16_t *get_pw() const { return static_cast<uint16_t *>(m_data); }
    unsigned *get_pu() const { return static_cast<unsigned *>(m_data); }
    ExtPtrArray *get_seq() const { return m_constructed ? static_cast<ExtPtrArray *>(m_data) : nullptr; }
    // Child i of a constructed item (borrowed), or null.
    AsnItem *getSubItem_doNotDelete(int i) const;
    int numSubItems() const;

    // The content octets as an unsigned big-endian magnitude (appended); a count of 0 gives
    // nothing. Always true.
    bool getUnsignedBytes(DataBuffer &out) const;
    // Dotted text of an OID or RELATIVE-OID item (exact); "NOT AN OID" for any other item;
    // nothing for an OID item with no arcs.
    void getOidStr(StringBuffer &out) const;
    static void getOidDescrip(const StringBuffer &oid, StringBuffer &out);

    // Frees the content (child list or content array), then sets tag, count, constructed
    // and class to 0. m_fromConstructed is kept.
    void clearData();

    // Clear, then adopt the array (allocated with new[]; no copy) with its count and set the
    // universal tag of the kind.
    void set_bool(bool v);
    void set_null();
    void set_bits(unsigned char *bits, unsigned n);
    void set_octet(unsigned char *p, unsigned n);
    void set_oid2(unsigned *arcs, unsigned n);
    void set_relativeOid2(unsigned *arcs, unsigned n);
    void set_utc(unsigned char *p, unsigned n);
    void set_ia5(unsigned char *p, unsigned n);
    void set_t61(unsigned char *p, unsigned n);
    void set_printable(unsigned char *p, unsigned n);
    void set_utf8_2(uint16_t *units, unsigned n);
    // OID (or RELATIVE-OID) held as content octets (copied).
    bool copy_oidOctets(unsigned tag, const unsigned char *p, unsigned n);

    // The same, copying the caller's array. A count of 0 stores no array. copy_int stores
    // count 0 when the copy cannot be allocated; the others leave the item unchanged when
    // the source is null with a non-zero count or the copy fails (false).
    bool copy_int(const unsigned char *p, unsigned n);
    bool copy_bits(const unsigned char *bits, unsigned n);
    bool copy_octet(const unsigned char *p, unsigned n);
    bool copy_oid2(const unsigned *arcs, unsigned n);
    bool copy_utc(const unsigned char *p, unsigned n);
    bool copy_ia5(const unsigned char *p, unsigned n);
    bool copy_t61(const unsigned char *p, unsigned n);
    bool copy_printable(const unsigned char *p, unsigned n);
    bool copy_utf8_2(const uint16_t *units, unsigned n);

    // Clear, then become a constructed universal SEQUENCE (16) or SET (17) adopting the list
    // (a new empty one when null).
    void set_seq(ExtPtrArray *list);
    void set_setOf(ExtPtrArray *list);
    ExtPtrArray *newSequence();
    ExtPtrArray *newSet();
    void set_constructed(unsigned tag, unsigned tagClass, bool constructed, ExtPtrArray *list);
    // Clear, then a primitive item of that tag and class holding a copy of the bytes.
    void copy_primitive(unsigned tag, unsigned tagClass, const unsigned char *p, unsigned n);

    // Appends an adopted child to a constructed item with a list; false (not adopted)
    // otherwise or for a null child.
    bool append(AsnItem *child);
    bool appendOctet(const unsigned char *p, unsigned n);
    bool appendNull();
    bool appendOid(const Oid &oid);
    bool appendOidStr(const char *dotted);
    // Appends an INTEGER child holding the minimal big-endian magnitude of the unsigned
    // number (leading zero octets dropped), with one 00 octet in front when the first octet
    // is 0x80 or above; zero gives the single octet 00.
    bool appendUnsignedBytes(const unsigned char *magnitude, unsigned n);

    // ---------------- XML form (written by DerXml.cpp) ----------------
    // Appends the XML of the item and its children. With ext, OCTET STRINGs and generic
    // primitives above 256 octets go to the list as new DataBuffers (moved out of the item
    // when take is set) and the element holds the index.
    bool toXmlUtf8(StringBuffer &out, ExtPtrArray *ext, bool take);
    // The generic element (universal / application / contextSpecific / private).
    bool generalToXml(StringBuffer &out, ExtPtrArray *ext, bool take);

private:
    bool m_constructed;
    uint8_t m_tagClass;
    bool m_fromConstructed;
    bool m_boolVal;
    bool m_oidOctets;
    unsigned m_tag;
    unsigned m_count;
    void *m_data;

    bool adoptBytes(unsigned tag, unsigned char *p, unsigned n);
    bool copyBytes(unsigned tag, const void *p, unsigned n, unsigned unitSize);
    bool appendChild(AsnItem *child);
    bool moveToExt(ExtPtrArray *ext, bool take, unsigned &index);
};

} // namespace velmora
