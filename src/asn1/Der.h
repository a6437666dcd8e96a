// Der: the lenient BER/DER decoder into AsnItem lists, the DER encoder of AsnItem trees,
// and the ASN.1 XML form (writer over items; reader through Asn1 nodes).
//
// Decoding contract (decode_sequence_flexi, DecodeAsn):
//  - BER is accepted: indefinite lengths with end-of-contents markers, constructed OCTET
//    STRINGs (joined into one primitive OCTET STRING marked fromConstructed when every piece
//    is an OCTET STRING), long-form and non-minimal lengths, tags up to 28 bits.
//  - A length past the end of the input raises the shared abort flag: every level returns
//    what it has decoded so far. Content that cannot be decoded (bad BOOLEAN, empty INTEGER,
//    BIT STRING without bits, bad OID, invalid UTF-8) ends its level with a LogError.
//  - Nesting is limited to kMaxDepth (64) levels: a deeper element fails the whole call with
//    "ASN.1 nesting is too deep." (null), so hostile input cannot exhaust the stack. Memory
//    is bounded by a small multiple of the input size (a BIT STRING unpacks to one byte per
//    bit).
//  - UTF8String content must be valid UTF-8 (no overlong forms, no surrogates, nothing above
//    U+10FFFF); it becomes UTF-16 with surrogate pairs above U+FFFF.
//
// Encoding contract (EncodeAsn and the encode_* functions): definite minimal lengths (a
// primitive content at most 16,777,215 octets); SETs are sorted by the X.690 SET OF rule and
// must hold items of one tag number; items of another class, constructed items other than
// SEQUENCE and SET, and primitive universal items of any other tag are written generically
// (identifier, length, stored content). Universal tag 0 (it would read back as an
// end-of-contents marker) and tag numbers above kMaxTag are refused. Encoders log nothing;
// on failure the output may hold a partial encoding that callers discard.
//
// ASN.1 XML form (der_to_xml writes it from items, xml_to_der / Asn1::xml_to_asn read it).
// Elements (universal class):
//   BOOLEAN <bool>1|0</bool>            INTEGER <int>HEX</int> (content octets as received,
//   BIT STRING <bits n="bits">HEX</bits>   two's complement; "00" for empty content)
//   OCTET STRING <octets>base64</octets> (CRLF after every 512 characters), or with an
//     external list <octets src="ext">index</octets> (fromConstructed="1" when reassembled)
//   NULL <null />   OID <oid>dotted</oid>   RELATIVE-OID <relativeOid>dotted</relativeOid>
//   UTF8String <utf8>   PrintableString <printable>   T61String <t61>   IA5String <ia5>
//   UTCTime <utctime> (raw, not escaped)   SEQUENCE <sequence>   SET <set>
// Everything else is a generic element named by class (universal, application,
// contextSpecific, private) with tag="n" constructed="0|1" holding children or the base64 of
// the content (CRLF after every 80 characters and at the end).
// Text is escaped for "<", ">" and "&" only and ends at the first NUL.
//
// The reader also takes visible, numeric, application, private and relativeOid elements and
// the child elements of a constructed universal element. It keeps an INTEGER's octets as
// written (a value written as FF stays -1: writers of unsigned values put 00 in front) and
// derives a BIT STRING's unused bits from n when n fits the octets.
//
// Lossy cases of DER -> XML -> DER (everything else comes back byte for byte): a BOOLEAN
// other than 00 or FF comes back as FF; an empty INTEGER as 02 01 00; IA5String and
// PrintableString octets of 0x80 or above and text after a NUL are lost; a T61String goes
// through the ANSI code page and code page 20261; a primitive universal SEQUENCE or SET is
// read as an OCTET STRING; BER input (indefinite or long-form lengths, constructed OCTET
// STRINGs) comes back as DER; content the item decoder refuses (a UTF8String that is not
// UTF-8, a BOOLEAN not of one octet, ...) ends its level, so the XML lacks the rest of it.
#pragma once

#include <cstdint>

#include "foundation/VelmoraObject.h"

namespace velmora {

class AsnItem;
class ClsXml;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;
class XString;

// A UTCTime record.
struct vm_utctime {
    unsigned year, month, day, hour, minute, second;
    unsigned offsetNegative, offsetHours, offsetMinutes;
};

// Minimal two's-complement content octets of a 32-bit signed value (1 to 4 octets written to
// out); returns their count.
int encodeInteger(int value, unsigned char *out);

class Der : public VelmoraQSorter {
public:
    static const int kMaxDepth = 64;
    // The largest tag number the decoders read (four octets of seven bits after the
    // identifier); the encoders refuse larger ones, which could not be read back.
    static const unsigned kMaxTag = 0x0FFFFFFF;

    Der() {}
    ~Der() override {}

    // SET OF ordering of two (pointer, size) element encodings.
    int qsortCompare(int mode, const void *a, const void *b) override;

    // ---------------- decoding ----------------
    // One identifier and length. All outputs are zeroed first; on success consumed equals
    // the header length. An end-of-contents marker (00 00) sets eoc with header length 2.
    static bool parseAsnHeader(const unsigned char *p, unsigned n, unsigned &tag, unsigned &tagClass,
                               bool &constructed, unsigned &contentLen, unsigned &headerLen,
                               bool &indefinite, bool &eoc, unsigned &consumed, LogBase &log);
    // Decodes items until the input or the level ends; a new owning list, or null (a header
    // failure with failOnBadHeader, a failed nested level, too deep a nesting, no memory).
    // With stopAfterConstructed the loop ends after the first constructed item.
    static ExtPtrArray *decode_sequence_flexi(const unsigned char *p, unsigned n, bool failOnBadHeader,
                                              int depth, bool stopAfterConstructed, bool &abort,
                                              unsigned &consumed, LogBase &log);
    // The first top-level item (the caller owns it), or null; log context "decodeAsn".
    static AsnItem *DecodeAsn(const unsigned char *p, unsigned n, unsigned &consumed, LogBase &log);

    // A new unpacked bit array (one byte per bit) and its count; null for no bits.
    static unsigned char *decode_bit_string(const unsigned char *p, unsigned n, unsigned &bits);
    // A new array of UTF-16 units (null for empty content); ok false for invalid UTF-8.
    static uint16_t *decode_utf8_string(const unsigned char *p, unsigned n, unsigned &units, bool &ok,
                                        LogBase &log);
    static unsigned *decode_object_identifier(const unsigned char *p, unsigned n, unsigned &count, LogBase &log);
    static unsigned *decode_relative_object_identifier(const unsigned char *p, unsigned n, unsigned &count,
                                                       LogBase &log);

    // ---------------- encoding ----------------
    static bool EncodeAsn(AsnItem &item, DataBuffer &out);
    static bool encode_sequence_ex(ExtPtrArray *items, int identifier, DataBuffer &out);
    static bool encode_sequence(ExtPtrArray *items, DataBuffer &out);
    // A SET in stored order (no sorting).
    static bool encode_set(ExtPtrArray *items, DataBuffer &out);
    // A SET sorted by the SET OF rule; every item must have the tag number of the first.
    static bool encode_setof(ExtPtrArray *items, DataBuffer &out);
    // Identifier, length octets and the bytes; null or n 0 writes identifier and 00.
    static bool encode_to_asn(unsigned char identifier, const unsigned char *p, unsigned n, DataBuffer &out);
    static bool encode_boolean(bool v, DataBuffer &out);
    static bool encode_bit_string(const unsigned char *bits, unsigned n, DataBuffer &out);
    // UTF-16 units to a UTF8String (surrogate pairs become four-octet sequences).
    static bool encode_utf8_string(const uint16_t *units, unsigned n, DataBuffer &out);
    static bool encode_object_identifier(const unsigned *arcs, unsigned n, DataBuffer &out);
    static bool encode_utctime(const vm_utctime *t, DataBuffer &out);
    // Clears out and packs the bits, first bit into the top bit of the first octet.
    static bool packBits(const unsigned char *bits, unsigned n, DataBuffer &out);
    // A new array of n bytes (0 or 1); null for n 0.
    static unsigned char *unpackBits(const unsigned char *packed, unsigned n);

    // Element sizes, header included; 0 when the element cannot be encoded.
    static unsigned length_constructed(ExtPtrArray *items, bool withHeader);
    static unsigned length_asn_encoded(unsigned n);
    static unsigned length_bit_string(unsigned bits);
    static unsigned length_utf8_string(const uint16_t *units, unsigned n);
    // An INTEGER of the unsigned magnitude (a 00 octet added when the top bit is set).
    static unsigned length_unsigned_integer(const unsigned char *magnitude, unsigned n);
    static unsigned length_utctime(const vm_utctime *t);
    static unsigned length_object_identifier(const unsigned *arcs, unsigned n);
    static unsigned object_identifier_bits(unsigned v);
    // Appends the length octets (minimal definite form, any size up to 32 bits).
    static bool appendLength(unsigned len, DataBuffer &out);
    // Appends the identifier octets: one octet for tag numbers below 31, else the high tag
    // number form (0x1F, then base 128 with bit 7 on all octets but the last).
    static bool appendIdentifier(unsigned tag, unsigned tagClass, bool constructed, DataBuffer &out);

    // ---------------- XML form ----------------
    // Clears out; decodes (depth 1, the two flags passed on) and writes the XML. Several
    // top-level items are wrapped in one sequence element. With ext, OCTET STRINGs and
    // generic primitives above 256 octets are moved into the list (index in the text).
    static bool der_to_xml(const DataBuffer &der, bool failOnBadHeader, bool stopAfterConstructed,
                           StringBuffer &out, ExtPtrArray *ext, LogBase &log);
    static void logDerAsXml(const DataBuffer &der, LogBase &log);
    // Clears out and encodes the element the XML object stands on.
    static bool xml_to_der(ClsXml &xml, DataBuffer &out, LogBase &log);
    static bool xmlStrToDer(const StringBuffer &xmlText, DataBuffer &out, LogBase &log);
    // Clears out; a universal element with tag 30 read as UTF-16BE text.
    static bool getBmpString(ClsXml &element, XString &out, LogBase &log);

private:
    static bool encodeChild(AsnItem *item, int depth, DataBuffer &out);
    static bool encodeItem(AsnItem &item, int depth, DataBuffer &out);
    static bool encodeChildren(ExtPtrArray *items, int depth, DataBuffer &content);
    static bool sortSetElements(DataBuffer &content);
};

} // namespace velmora
