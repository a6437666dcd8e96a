// The DER encoder of AsnItem trees (see Der.h).
#include "asn1/AsnItem.h"
#include "asn1/Der.h"
#include "asn1/Oid.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"

namespace velmora {

namespace {

// Writes AsnItem trees as DER by building each element's content in a temporary buffer first,
// because the definite length in front of it has to be known. encodeItem recurses through
// encodeChildren and encodeChild, which carry the depth, and hands primitive items to the encode
// functions for their tag or copies their stored octets. SET content is encoded in stored order
// and then rearranged by sortSetElements, which parses the finished encodings again. The length
// functions give element sizes without writing to a caller's buffer, some by encoding into a
// scratch one.
const unsigned kMaxItemContent = 16777215;

// Counts all length octets, including the leading 0x80 | k octet of the long form. 100 takes 1,
// 200 takes 2 (81 C8) and 65536 takes 4 (83 01 00 00).
unsigned lengthOctets(unsigned n)
{
    if (n < 0x80)
        return 1;
    if (n < 0x100)
        return 2;
    if (n < 0x10000)
        return 3;
    if (n < 0x1000000)
        return 4;
    return 5;
}

// One UTF-16 unit sequence as UTF-8 octets (a surrogate pair as four octets; a lone
// surrogate unit as three).
template <class Sink>
void utf16ToUtf8(const uint16_t *units, unsigned n, Sink sink)
{
    // Both the size count and the real output run through this one routine, so the two cannot
    // disagree. encode_utf8_string depends on that when it writes into a buffer of exactly the
    // counted size.
    for (unsigned i = 0; i < n; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Joins the two 10-bit halves: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, written as F0 9F 98 80. The extra increment skips the second unit of the
            // pair.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
            sink((unsigned char)(0xF0 | (c >> 18)));
            sink((unsigned char)(0x80 | ((c >> 12) & 0x3F)));
            sink((unsigned char)(0x80 | ((c >> 6) & 0x3F)));
            sink((unsigned char)(0x80 | (c & 0x3F)));
        } else if (c < 0x80) {
            sink((unsigned char)c);
        } else if (c < 0x800) {
            sink((unsigned char)(0xC0 | (c >> 6)));
            sink((unsigned char)(0x80 | (c & 0x3F)));
        } else {
            sink((unsigned char)(0xE0 | (c >> 12)));
            sink((unsigned char)(0x80 | ((c >> 6) & 0x3F)));
            sink((unsigned char)(0x80 | (c & 0x3F)));
        }
    }
}

unsigned utf8Size(const uint16_t *units, unsigned n)
{
    unsigned size = 0;
    utf16ToUtf8(units, n, [&size](unsigned char) { ++size; });
    return size;
}

// A (pointer, size) view of one element encoding inside a SET's content.
struct ElementView {
    // Points into the SET's buffer without owning it, so a view is valid only while that buffer is
    // unchanged.
    const unsigned char *p;
    unsigned n;
};

} // namespace

int encodeInteger(int value, unsigned char *out)
{
    // Two's complement bytes, most significant first, then the redundant leading octets
    // (00 before a clear top bit, FF before a set top bit) dropped.
    uint32_t v = (uint32_t)value;
    unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                          (unsigned char)v};
    int start = 0;
    // Stops at 3 so that at least one octet is left: 0 gives 00 and -1 gives FF. 128 keeps its
    // leading zero as 00 80, because 80 alone would read back as -128. The caller's buffer needs
    // room for four octets.
    while (start < 3) {
        if (b[start] == 0x00 && !(b[start + 1] & 0x80))
            ++start;
        else if (b[start] == 0xFF && (b[start + 1] & 0x80))
            ++start;
        else
            break;
    }
    int n = 4 - start;
    memcpy(out, b + start, (size_t)n);
    return n;
}

bool Der::appendLength(unsigned len, DataBuffer &out)
{
    if (len < 0x80)
        return out.appendChar((unsigned char)len);
    // The count octet itself is not part of k. For 300, lengthOctets gives 3, so k is 2 and the
    // output is 82 01 2C.
    unsigned k = lengthOctets(len) - 1;
    if (!out.appendChar((unsigned char)(0x80 | k)))
        return false;
    for (unsigned i = k; i-- > 0;)
        if (!out.appendChar((unsigned char)(len >> (8 * i))))
            return false;
    return true;
}

bool Der::appendIdentifier(unsigned tag, unsigned tagClass, bool constructed, DataBuffer &out)
{
    if (tag > kMaxTag)
        return false;
    // Class goes into bits 7 and 6 and the constructed flag into bit 5. Class 2, constructed, tag
    // 0 gives A0.
    unsigned char first = (unsigned char)(((tagClass & 3) << 6) | (constructed ? 0x20 : 0));
    if (tag < 31)
        return out.appendChar((unsigned char)(first | tag));
    // 31 in the low bits is the escape to the long form, so tag 31 itself already needs it and is
    // written as 1F 1F for a primitive universal item.
    if (!out.appendChar((unsigned char)(first | 0x1F)))
        return false;
    return OidCodec::appendSubId(tag, out);
}

bool Der::encode_to_asn(unsigned char identifier, const unsigned char *p, unsigned n, DataBuffer &out)
{
    if (!p)
        n = 0;
    // Checked before anything is appended, so an oversized content leaves out as it was.
    if (n > kMaxItemContent)
        return false;
    if (!out.appendChar(identifier) || !appendLength(n, out))
        return false;
    return n == 0 || out.append(p, n);
}

bool Der::encode_boolean(bool v, DataBuffer &out)
{
    unsigned char b[3] = {0x01, 0x01, (unsigned char)(v ? 0xFF : 0x00)};
    return out.append(b, 3);
}

bool Der::packBits(const unsigned char *bits, unsigned n, DataBuffer &out)
{
    // The output is replaced and not appended to, which is why encode_bit_string packs into a
    // buffer of its own.
    out.clear();
    if (!bits || n == 0)
        return true;
    unsigned nBytes = (n + 7) / 8;
    unsigned char *dst = out.getAppendPtr(nBytes);
    if (!dst)
        return false;
    // The loop below only sets bits, so the new octets must start at zero. Bits 1, 0, 1 give the
    // single octet A0.
    memset(dst, 0, nBytes);
    for (unsigned i = 0; i < n; ++i)
        if (bits[i])
            dst[i / 8] |= (unsigned char)(0x80 >> (i % 8));
    // getAppendPtr only provides the space; the octets count as content once the size is raised
    // here.
    return out.addToSize(nBytes);
}

unsigned char *Der::unpackBits(const unsigned char *packed, unsigned n)
{
    if (!packed || n == 0)
        return nullptr;
    unsigned char *bits = new (std::nothrow) unsigned char[n];
    if (!bits)
        return nullptr;
    // Reads from the top bit down, the reverse of packBits. packed must hold at least (n + 7) / 8
    // octets, and the caller releases the result with delete[].
    for (unsigned i = 0; i < n; ++i)
        bits[i] = (packed[i / 8] >> (7 - i % 8)) & 1;
    return bits;
}

bool Der::encode_bit_string(const unsigned char *bits, unsigned n, DataBuffer &out)
{
    if (!bits)
        n = 0;
    unsigned nBytes = (n + 7) / 8;
    // The extra octet is the unused-bit count that precedes the packed bits and belongs to the
    // content length.
    if (nBytes + 1 > kMaxItemContent)
        return false;
    DataBuffer packed;
    if (!packBits(bits, n, packed))
        return false;
    if (!out.appendChar(0x03) || !appendLength(nBytes + 1, out))
        return false;
    // Number of padding bits in the last octet; the outer modulo turns 8 into 0 when n is a
    // multiple of 8. Three bits 1, 0, 1 give (8 - 3) % 8 = 5, and the whole element is 03 02 05
    // A0.
    if (!out.appendChar((unsigned char)((8 - n % 8) % 8)))
        return false;
    return out.append(packed);
}

bool Der::encode_utf8_string(const uint16_t *units, unsigned n, DataBuffer &out)
{
    if (!units)
        n = 0;
    // A first pass only counts the octets, because the length must be written before the text.
    unsigned size = utf8Size(units, n);
    if (size > kMaxItemContent)
        return false;
    if (!out.appendChar(0x0C) || !appendLength(size, out))
        return false;
    unsigned char *dst = out.getAppendPtr(size);
    // A null pointer is an error only if there is something to write; for an empty string the sink
    // is never called.
    if (size && !dst)
        return false;
    unsigned k = 0;
    utf16ToUtf8(units, n, [dst, &k](unsigned char b) { dst[k++] = b; });
    return out.addToSize(size);
}

bool Der::encode_object_identifier(const unsigned *arcs, unsigned n, DataBuffer &out)
{
    DataBuffer content;
    // Built apart from out, so bad arcs or a content of 65536 octets or more leave out unchanged.
    if (!OidCodec::arcsToContent(arcs, n, content) || content.getSize() >= 65536)
        return false;
    return encode_to_asn(0x06, content.getData2(), content.getSize(), out);
}

bool Der::encode_utctime(const vm_utctime *t, DataBuffer &out)
{
    if (!t)
        return false;
    // The longest text is 12 digits plus a sign and four offset digits, 17 characters. It is
    // passed on with its count and needs no terminator.
    char text[24];
    unsigned k = 0;
    unsigned f[6] = {t->year, t->month, t->day, t->hour, t->minute, t->second};
    // Each field is written as its last two decimal digits, so the year 2024 becomes 24. No range
    // is checked here: a month of 13 would be written as 13.
    for (unsigned v : f) {
        text[k++] = (char)('0' + (v % 100) / 10);
        text[k++] = (char)('0' + v % 10);
    }
    // A zero offset is written as Z whatever offsetNegative says. length_utctime uses the same
    // test, and the two must stay in step.
    if (t->offsetHours == 0 && t->offsetMinutes == 0) {
        text[k++] = 'Z';
    } else {
        text[k++] = t->offsetNegative ? '-' : '+';
        text[k++] = (char)('0' + (t->offsetHours % 100) / 10);
        text[k++] = (char)('0' + t->offsetHours % 10);
        text[k++] = (char)('0' + (t->offsetMinutes % 100) / 10);
        text[k++] = (char)('0' + t->offsetMinutes % 10);
    }
    return encode_to_asn(0x17, reinterpret_cast<const unsigned char *>(text), k, out);
}

// ---------------------------------------------------------------- lengths

unsigned Der::length_asn_encoded(unsigned n)
{
    if (n > kMaxItemContent)
        return 0;
    // One identifier octet is assumed, which holds for tag numbers below 31. A content of 200
    // octets gives 1 + 2 + 200 = 203.
    return 1 + lengthOctets(n) + n;
}

unsigned Der::length_bit_string(unsigned bits)
{
    if (bits > 524272)
        return 0;
    // The added octet is the unused-bit count: 9 bits need 2 packed octets and 3 content octets, 5
    // in all.
    return length_asn_encoded((bits + 7) / 8 + 1);
}

unsigned Der::length_utf8_string(const uint16_t *units, unsigned n)
{
    if (!units)
        return 0;
    return length_asn_encoded(utf8Size(units, n));
}

unsigned Der::length_unsigned_integer(const unsigned char *magnitude, unsigned n)
{
    if (!magnitude)
        n = 0;
    // Leading zeros do not count, as the minimal form drops them. The magnitude 00 00 80 shrinks
    // to 80, gets one 00 back because its top bit is set, and measures 1 + 1 + 2 = 4.
    while (n > 0 && magnitude[0] == 0) {
        ++magnitude;
        --n;
    }
    // Zero still needs one content octet. The test on n also keeps magnitude from being read when
    // nothing is left.
    unsigned content = n == 0 ? 1 : n + (magnitude[0] >= 0x80 ? 1 : 0);
    return 1 + lengthOctets(content) + content;
}

unsigned Der::length_utctime(const vm_utctime *t)
{
    if (!t)
        return 0;
    // Two header octets plus 12 digits, then either Z (15) or a sign and four digits (19).
    return (t->offsetHours == 0 && t->offsetMinutes == 0) ? 15 : 19;
}

unsigned Der::length_object_identifier(const unsigned *arcs, unsigned n)
{
    DataBuffer content;
    if (!OidCodec::arcsToContent(arcs, n, content) || content.getSize() >= 65536)
        return 0;
    return length_asn_encoded(content.getSize());
}

unsigned Der::object_identifier_bits(unsigned v) { return OidCodec::significantBits(v); }

unsigned Der::length_constructed(ExtPtrArray *items, bool withHeader)
{
    if (!items)
        return 0;
    DataBuffer content;
    // The size is found by really encoding the children, so it costs as much as an encoding. A
    // result of 0 means failure or a null list, but without the header also an empty list.
    if (!encodeChildren(items, 1, content))
        return 0;
    unsigned n = content.getSize();
    return withHeader ? 1 + lengthOctets(n) + n : n;
}

// ---------------------------------------------------------------- items

bool Der::encodeChild(AsnItem *item, int depth, DataBuffer &out)
{
    // A null entry in a list makes the whole encoding fail; it is not skipped.
    return item && encodeItem(*item, depth, out);
}

bool Der::encodeChildren(ExtPtrArray *items, int depth, DataBuffer &content)
{
    // A null list counts as an empty one, so a constructed item without children gets length 0.
    if (!items)
        return true;
    // Children are one level below their parent, and the limit is enforced when encodeItem
    // receives the raised depth.
    for (int i = 0; i < items->getSize(); ++i)
        if (!encodeChild(static_cast<AsnItem *>(items->elementAt(i)), depth + 1, content))
            return false;
    return true;
}

int Der::qsortCompare(int, const void *a, const void *b)
{
    // The arguments point to array slots that hold ElementView pointers, hence the double
    // indirection. The mode is ignored.
    const ElementView &x = **static_cast<const ElementView *const *>(a);
    const ElementView &y = **static_cast<const ElementView *const *>(b);
    unsigned common = x.n < y.n ? x.n : y.n;
    int c = common ? memcmp(x.p, y.p, common) : 0;
    if (c)
        return c < 0 ? -1 : 1;
    // The shorter one is padded with zero octets.
    const ElementView &longer = x.n > y.n ? x : y;
    // With an equal common part the longer one is greater only if its tail has a nonzero octet. 01
    // against 01 00 compares equal, while 01 against 01 02 is less.
    for (unsigned i = common; i < longer.n; ++i)
        if (longer.p[i] != 0)
            return x.n > y.n ? 1 : -1;
    return 0;
}

bool Der::sortSetElements(DataBuffer &content)
{
    std::vector<ElementView> views;
    const unsigned char *p = content.getData2();
    unsigned n = content.getSize();
    unsigned pos = 0;
    // Splits the content into elements by reading each header again, since encodeChildren leaves
    // no record of where one child ends.
    while (pos < n) {
        // Our own encodings: identifier (possibly the high tag form), then a definite length.
        unsigned start = pos;
        if ((p[pos++] & 0x1F) == 0x1F) {
            while (pos < n && (p[pos] & 0x80))
                ++pos;
            // Steps over the last tag octet, the one with bit 7 clear.
            ++pos;
        }
        if (pos >= n)
            return false;
        unsigned char lb = p[pos++];
        unsigned len = lb;
        if (lb & 0x80) {
            unsigned k = lb & 0x7F;
            if (k > 4 || pos + k > n)
                return false;
            len = 0;
            for (unsigned i = 0; i < k; ++i)
                len = (len << 8) | p[pos++];
        }
        // Written as a subtraction because pos + len could overflow; pos is never above n here.
        if (len > n - pos)
            return false;
        pos += len;
        views.push_back(ElementView{p + start, pos - start});
    }
    if (views.size() < 2)
        return true;
    // Pointers are sorted in place of the views. They stay valid because views no longer grows
    // from here on.
    std::vector<ElementView *> order;
    for (ElementView &v : views)
        order.push_back(&v);
    Der sorter;
    // Insertion sort keeps equal elements in their order; SETs are small.
    for (size_t i = 1; i < order.size(); ++i) {
        ElementView *cur = order[i];
        size_t j = i;
        while (j > 0 && sorter.qsortCompare(0, &cur, &order[j - 1]) < 0) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = cur;
    }
    // The views still point into content, so the sorted order has to be collected in a second
    // buffer and swapped in at the end. If an append fails, content keeps its old order.
    DataBuffer sorted;
    for (ElementView *v : order)
        if (!sorted.append(v->p, v->n))
            return false;
    content.swapData(sorted);
    return true;
}

bool Der::encodeItem(AsnItem &item, int depth, DataBuffer &out)
{
    // Bounds the recursion by the decoder's limit, so a tree that is too deep fails instead of
    // using up the stack.
    if (depth > kMaxDepth)
        return false;
    unsigned tag = item.getTag();
    unsigned cls = item.getClass();
    // Universal tag 0 cannot be written: it would read back as an end-of-contents marker.
    if (cls == 0 && tag == 0)
        return false;
    if (item.isConstructed()) {
        ExtPtrArray *list = item.get_seq();
        bool isSet = cls == 0 && tag == 17;
        // Only the tag numbers are compared, not the classes. With fewer than two elements there
        // is nothing to compare.
        if (isSet && list && list->getSize() > 1) {
            AsnItem *first = item.getSubItem_doNotDelete(0);
            for (int i = 1; i < list->getSize(); ++i) {
                AsnItem *c = item.getSubItem_doNotDelete(i);
                if (!first || !c || c->getTag() != first->getTag())
                    return false;
            }
        }
        // The children go into a buffer of their own, because their total length precedes them and
        // a SET must be sorted before it is written. A child that fails leaves out untouched at
        // this level.
        DataBuffer content;
        if (!encodeChildren(list, depth, content))
            return false;
        if (isSet && !sortSetElements(content))
            return false;
        return appendIdentifier(tag, cls, true, out) && appendLength(content.getSize(), out) && out.append(content);
    }
    // OIDs kept as content octets must bypass the switch, since they have no arc array to encode;
    // the generic path below writes their octets back unchanged.
    if (cls == 0 && !item.isOidOctets()) {
        switch (tag) {
        case 1:
            return encode_boolean(item.get_boolVal(), out);
        case 3:
            // For a BIT STRING the data count is a number of bits, and the stored array has one
            // byte for each.
            return encode_bit_string(item.get_uc(), item.getDataCount(), out);
        case 5:
            return out.appendChar(0x05) && out.appendChar(0x00);
        case 6:
            return encode_object_identifier(item.get_pu(), item.getDataCount(), out);
        case 12:
            return encode_utf8_string(item.get_pw(), item.getDataCount(), out);
        case 13: {
            DataBuffer content;
            if (!OidCodec::relativeArcsToContent(item.get_pu(), item.getDataCount(), content))
                return false;
            return encode_to_asn(0x0D, content.getData2(), content.getSize(), out);
        }
        default:
            break;
        }
    }
    // INTEGER, OCTET STRING, the character strings, times, OIDs held as octets and every item
    // of another class: identifier, length and the stored octets.
    unsigned n = item.getDataCount();
    // Checked before the identifier goes out, so this refusal adds nothing to the output.
    if (n > kMaxItemContent)
        return false;
    if (!appendIdentifier(tag, cls, false, out) || !appendLength(n, out))
        return false;
    return n == 0 || out.append(item.get_uc(), n);
}

bool Der::EncodeAsn(AsnItem &item, DataBuffer &out) { return encodeItem(item, 1, out); }

bool Der::encode_sequence_ex(ExtPtrArray *items, int identifier, DataBuffer &out)
{
    DataBuffer content;
    // The sequence itself counts as level 1, so its items are encoded at depth 2, just as they
    // would be under EncodeAsn.
    if (!encodeChildren(items, 1, content))
        return false;
    // The identifier is written as a single octet, so the long tag form cannot be produced this
    // way.
    return out.appendChar((unsigned char)identifier) && appendLength(content.getSize(), out) && out.append(content);
}

bool Der::encode_sequence(ExtPtrArray *items, DataBuffer &out) { return encode_sequence_ex(items, 0x30, out); }

bool Der::encode_set(ExtPtrArray *items, DataBuffer &out) { return encode_sequence_ex(items, 0x31, out); }

bool Der::encode_setof(ExtPtrArray *items, DataBuffer &out)
{
    // The same tag rule as for SET items in encodeItem, repeated because this entry point takes a
    // bare list and does not pass through there for the SET itself.
    if (items && items->getSize() > 1) {
        AsnItem *first = static_cast<AsnItem *>(items->elementAt(0));
        for (int i = 1; i < items->getSize(); ++i) {
            AsnItem *c = static_cast<AsnItem *>(items->elementAt(i));
            if (!first || !c || c->getTag() != first->getTag())
                return false;
        }
    }
    DataBuffer content;
    // Sorting works on encoded octets, so it can only follow the encoding of all items. Nothing
    // has been written to out if either step fails.
    if (!encodeChildren(items, 1, content) || !sortSetElements(content))
        return false;
    return out.appendChar(0x31) && appendLength(content.getSize(), out) && out.append(content);
}

} // namespace velmora
