// Object identifiers in their three forms: arrays of 32-bit arcs (the Oid value class and
// OID items), DER content octets (Asn1 nodes) and dotted decimal text (the XML form and
// every caller that compares algorithm or attribute identifiers).
//
// Contract:
//  - Content octets are X.690 sub-identifiers, base 128 big-endian, bit 7 set on every
//    octet but the last of each. For OBJECT IDENTIFIER the first sub-identifier carries the
//    first two arcs (v < 80: v / 40 and v % 40, else 2 and v - 80); for RELATIVE-OID every
//    sub-identifier is one arc.
//  - Conversions between content octets and dotted text are exact at any arc size (2.25
//    UUID arcs included). The 32-bit arc forms refuse an arc they cannot hold instead of
//    keeping its low bits, so two distinct OIDs never compare equal.
//  - An OID is valid for encoding when it has at least two arcs, the first arc is 0, 1 or 2
//    and, when the first arc is 0 or 1, the second is below 40 (any other first arc or
//    second arc would decode back as a different OID).
//  - Nothing here logs; failure is a false or null result.
#pragma once

#include "foundation/StringBuffer.h"

namespace velmora {

class DataBuffer;

// A small OID value of at most ten 32-bit arcs.
class Oid {
public:
    static const int kMaxArcs = 10;

    Oid();
    virtual ~Oid();

    void clear() { m_count = 0; }
    // Parses dotted text: decimal arcs separated by "."; parsing stops at the first place
    // that is not an arc followed by "." ("1.2." gives two arcs). Null text leaves the value
    // unchanged. Text with more than ten arcs, or an arc beyond 32 bits, leaves the value
    // empty and returns false.
    bool setByString(const char *text);
    // Appends the arcs joined by "." (unsigned decimal); nothing for an empty value.
    bool getString(StringBuffer &out) const;
    // Copies n arcs; n of 0 or more than ten leaves the value unchanged (false).
    bool setByLongs(const unsigned *arcs, int n);
    int get_Count() const { return (int)m_count; }
    const unsigned *getLongs() const { return m_arcs; }
    bool equals(const Oid &other) const;

    unsigned m_arcs[kMaxArcs];
    unsigned m_count;
};

// The conversions shared by the item codec (Der, AsnItem) and the node tree (Asn1).
class OidCodec {
public:
    // Content octets to 32-bit arcs: a new array (delete[]) and its count. Null for null or
    // empty content, content without a complete sub-identifier, or a sub-identifier beyond
    // 32 bits (then `tooLarge` is set). Octets after the last complete sub-identifier are
    // ignored.
    static unsigned *decodeArcs(const unsigned char *p, unsigned n, bool relative,
                                unsigned &count, bool &tooLarge);
    // Content octets to dotted text, exact at any arc size up to 7,168 bits (1,024 octets
    // per sub-identifier); appended. False (nothing appended) when the content holds no
    // complete sub-identifier or a sub-identifier above that size.
    static bool contentToDotted(const unsigned char *p, unsigned n, bool relative, StringBuffer &out);
    // Dotted text to content octets (appended). Surrounding white space is skipped, and
    // spaces or tabs may stand before each later ".". The first and second arcs read as 0
    // when they have no digits ("1..2" is 1.0.2); every later arc needs a digit. Arcs may be
    // of any size up to 2,000 decimal digits. False for text that is not an OID of at least
    // two arcs, for an OID not valid for encoding (see the file comment), or for content
    // above maxLen octets.
    static bool dottedToContent(const char *text, unsigned maxLen, DataBuffer &out);
    // 32-bit arcs to content octets (appended, no header); false when not valid.
    static bool arcsToContent(const unsigned *arcs, unsigned count, DataBuffer &out);
    static bool arcsValid(const unsigned *arcs, unsigned count);
    // Relative arcs to content octets (appended); false for null arcs or count 0.
    static bool relativeArcsToContent(const unsigned *arcs, unsigned count, DataBuffer &out);
    // Appends one sub-identifier in base 128.
    static bool appendSubId(unsigned v, DataBuffer &out);
    // Number of significant bits of v (0 for 0).
    static unsigned significantBits(unsigned v);
    // The description of a few PKCS#7, PKCS#9 and PKCS#12 OIDs (used in verbose decoding
    // logs); appends nothing for any other OID.
    static void description(const StringBuffer &dotted, StringBuffer &out);
};

} // namespace velmora
