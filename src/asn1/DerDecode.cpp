// The lenient BER/DER decoder into AsnItem lists (see Der.h).
#include "asn1/AsnItem.h"
#include "asn1/Der.h"
#include "asn1/Oid.h"

#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

// Turns BER/DER octets into owning lists of AsnItem objects by recursive descent. parseAsnHeader
// reads one identifier and length, then decode_sequence_flexi either passes primitive content to
// the per-tag decoder or calls itself on constructed content with the depth raised by one. Levels
// share an abort flag and report their progress through consumed, which is how an outer level
// finds the end of an indefinite-length element. A null list means that the whole call failed,
// while a shortened list means that decoding stopped early and what was read is kept. DecodeAsn
// wraps this for callers that want just the first top-level item.
void logLengthTooLong(LogBase &log, const char *first)
{
    log.LogError(first);
    log.LogError("This error typically occurs when trying to decode data that is not ASN.1");
    log.LogError("A common cause is when decrypting ASN.1 data with an invalid password,");
    log.LogError("which results in garbage data. An attempt is made to decode the garbage bytes");
    log.LogError("as ASN.1, and this error occurs...");
}

// Makes a new item and appends it to the list; null (item deleted) on failure.
AsnItem *newItemIn(ExtPtrArray *list)
{
    AsnItem *item = AsnItem::createNewObject();
    if (!item)
        return nullptr;
    // The list takes the item over only when the append succeeds, so a failed append must delete
    // it here or it would leak.
    if (!list->appendPtr(item)) {
        delete item;
        return nullptr;
    }
    return item;
}

// Lists made by decode_sequence_flexi own their items, so this releases the items along with the
// list. Anything a caller wants to keep must be taken out of the list first.
void freeList(ExtPtrArray *list) { VelmoraObject::deleteObject(list); }

} // namespace

bool Der::parseAsnHeader(const unsigned char *p, unsigned n, unsigned &tag, unsigned &tagClass,
                         bool &constructed, unsigned &contentLen, unsigned &headerLen, bool &indefinite,
                         bool &eoc, unsigned &consumed, LogBase &log)
{
    // Every output gets a value before the first possible return, so a caller can read them after
    // a failure. The failures up to the length octets leave consumed at 0.
    tag = 0;
    tagClass = 0;
    constructed = false;
    contentLen = 0;
    headerLen = 0;
    indefinite = false;
    eoc = false;
    consumed = 0;
    LogContextExitor ctx(log, "parseAsnHeader", log.m_verboseLogging);
    if (!p || n == 0) {
        log.LogError("nothing to parse.");
        return false;
    }
    unsigned i = 0;
    unsigned char id = p[i++];
    // An identifier octet of 0 is accepted only as the first half of the 00 00 marker. The second
    // octet has to be checked here, because a marker has no length to parse and returns at once.
    if (id == 0) {
        if (i >= n) {
            log.LogError("premature end of ASN encoding (A)");
            return false;
        }
        if (p[i] != 0) {
            log.LogError("Error in BER encoding: tag is zero but length is not.");
            return false;
        }
        eoc = true;
        headerLen = 2;
        consumed = 2;
        if (log.m_verboseLogging)
            log.LogInfo("end-of-contents marker.");
        return true;
    }
    // The top two bits are the class, the next bit says constructed, and the low five bits are the
    // tag. For example 0x30 gives class 0, constructed, tag 16.
    tagClass = id >> 6;
    constructed = (id & 0x20) != 0;
    tag = id & 0x1F;
    // Low bits of 31 announce a tag number in the following octets, seven bits each, with bit 7
    // set on all but the last. For example 5F 81 00 gives class 1 and tag (1 << 7) | 0 = 128.
    if (tag == 0x1F) {
        if (i >= n) {
            log.LogError("premature end of BER encoding (A)");
            return false;
        }
        tag = 0;
        unsigned k = 0;
        while (true) {
            unsigned char b = p[i++];
            ++k;
            tag = (tag << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
            // This bound check must come before the loop reads again, since the octet just read
            // promised another one.
            if (i >= n) {
                log.LogError("premature end of BER encoding (B)");
                return false;
            }
            // Reached only when the fourth octet still has its continuation bit set. Four octets
            // carry 28 bits, so the shifts above cannot overflow the tag.
            if (k >= 4) {
                log.LogError("cannot parse BER tag > 4 octets");
                return false;
            }
        }
    }
    if (i >= n) {
        log.LogError("premature end of BER encoding (C)");
        return false;
    }
    unsigned char lb = p[i++];
    // 0x80 must be tested before the long form: taken as a long form it would mean zero length
    // octets and be mistaken for a definite length of 0.
    if (lb == 0x80) {
        indefinite = true;
    } else if (lb < 0x80) {
        contentLen = lb;
    } else {
        unsigned nLen = lb & 0x7F;
        // Four octets fill a 32-bit length exactly, so the accumulation below cannot overflow. For
        // example 82 01 00 has nLen 2 and gives 256.
        if (nLen > 4) {
            logLengthTooLong(log, "ASN.1 length should not be more than 4 bytes in definite long-form.");
            return false;
        }
        unsigned len = 0;
        for (unsigned k = 0; k < nLen; ++k) {
            if (i >= n) {
                log.LogError("premature end of BER encoding (D)");
                return false;
            }
            len = (len << 8) | p[i++];
        }
        contentLen = len;
    }
    headerLen = i;
    consumed = i;
    // This catches only content that is missing altogether; 05 00 at the very end of the input
    // passes because its length is 0. A length that is merely too large for the octets left also
    // passes, so the caller must compare contentLen with what remains.
    if (contentLen != 0 && i >= n) {
        log.LogError("premature end of BER encoding (E)");
        return false;
    }
    if (log.m_verboseLogging) {
        log.LogHex("id", id);
        log.LogDataLong("class", (long)tagClass);
        log.LogInfo(constructed ? "constructed" : "primitive");
        log.LogDataLong("tag", (long)tag);
        log.LogDataLong("dataLen", (long)contentLen);
    }
    return true;
}

unsigned char *Der::decode_bit_string(const unsigned char *p, unsigned n, unsigned &bits)
{
    bits = 0;
    if (!p || n == 0)
        return nullptr;
    // The first content octet holds the number of unused bits at the end, of which only the low
    // three bits are read. Content 04 A0 gives 8 * 1 - 4 = 4 bits: 1, 0, 1, 0.
    unsigned unused = p[0] & 7;
    // The signed 64-bit type lets the count go negative, as with a lone octet 04, so that the test
    // below can refuse it instead of seeing a huge unsigned value.
    long long count = 8LL * (long long)(n - 1) - (long long)unused;
    if (count <= 0)
        return nullptr;
    unsigned char *out = unpackBits(p + 1, (unsigned)count);
    if (out)
        bits = (unsigned)count;
    return out;
}

uint16_t *Der::decode_utf8_string(const unsigned char *p, unsigned n, unsigned &units, bool &ok, LogBase &log)
{
    units = 0;
    ok = false;
    if (!p) {
        log.LogError("input utf-8 string is null");
        return nullptr;
    }
    // Empty content succeeds with a null array. Callers therefore have to judge the result by ok
    // and not by the pointer.
    if (n == 0) {
        ok = true;
        return nullptr;
    }
    // At most one unit per octet (a four-octet sequence gives two units).
    uint16_t *out = new (std::nothrow) uint16_t[n];
    if (!out)
        return nullptr;
    unsigned k = 0;
    unsigned i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out[k++] = b;
            ++i;
            continue;
        }
        unsigned len;
        uint32_t cp;
        // The lead octet fixes the sequence length and supplies the top bits of the code point:
        // 110xxxxx starts two octets, 1110xxxx three and 11110xxx four. A continuation octet in
        // lead position and leads of F8 and above are refused.
        if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else if ((b & 0xC0) == 0x80) {
            log.LogError("invalid input byte value");
            delete[] out;
            return nullptr;
        } else {
            log.LogError("invalid count");
            delete[] out;
            return nullptr;
        }
        // The whole sequence must lie inside the input before the loop below reads its
        // continuation octets.
        if (i + len > n) {
            log.LogError("invalid count");
            delete[] out;
            return nullptr;
        }
        for (unsigned j = 1; j < len; ++j) {
            unsigned char c = p[i + j];
            if ((c & 0xC0) != 0x80) {
                log.LogError("invalid input byte value");
                delete[] out;
                return nullptr;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // Smallest code point for each sequence length, indexed by len. It rejects overlong forms:
        // C0 80 decodes to 0, which is below 0x80, the minimum for two octets.
        static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            log.LogError("invalid input byte value");
            delete[] out;
            return nullptr;
        }
        // Code points above U+FFFF become a surrogate pair. F0 9F 98 80 is 0x1F600; less 0x10000
        // that is 0xF600, which splits into D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[k++] = (uint16_t)(0xD800 + (cp >> 10));
            out[k++] = (uint16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            out[k++] = (uint16_t)cp;
        }
        i += len;
    }
    // units is set only on success, so after any failure it still holds the 0 from the top. The
    // caller releases the array with delete[].
    units = k;
    ok = true;
    return out;
}

unsigned *Der::decode_object_identifier(const unsigned char *p, unsigned n, unsigned &count, LogBase &)
{
    // The flag is dropped here, so null does not tell the caller whether an arc was too large or
    // the content was malformed. decodeUniversalPrimitive needs that difference and calls
    // OidCodec::decodeArcs itself.
    bool tooLarge = false;
    return OidCodec::decodeArcs(p, n, false, count, tooLarge);
}

unsigned *Der::decode_relative_object_identifier(const unsigned char *p, unsigned n, unsigned &count, LogBase &)
{
    bool tooLarge = false;
    return OidCodec::decodeArcs(p, n, true, count, tooLarge);
}

namespace {

// The verbose line of a decoded primitive universal item: its kind, and the content as
// quoted-printable for the string kinds (at most 80 octets of an OCTET STRING or UTF8String).
void logVerbosePrimitive(unsigned tag, const unsigned char *c, unsigned len, LogBase &log)
{
    const char *kind = nullptr;
    bool text = true;
    unsigned maxQp = len;
    switch (tag) {
    case 1: kind = "Boolean"; text = false; break;
    case 3: kind = "Bit String"; text = false; break;
    case 5: kind = "Null"; text = false; break;
    case 12: kind = "UTF-8 String"; maxQp = len < 80 ? len : 80; break;
    case 19: kind = "Printable String"; break;
    case 20: kind = "T61 String"; break;
    case 22: kind = "IA5 String"; break;
    case 23: kind = "UTC String"; break;
    // No kind is set for an OCTET STRING because decodeUniversalPrimitive logs its name and length
    // itself; only the content sample is written here.
    case 4: text = true; maxQp = len < 80 ? len : 80; break;
    case 2: case 6: case 13: return;  // logged with their values
    default:
        log.LogInfo("Primitive Universal");
        log.LogHex("tag", tag);
        log.LogDataLong("numBytes", (long)len);
        return;
    }
    if (kind)
        log.LogInfo(kind);
    if (text && maxQp)
        log.LogDataQP2("qp_string", c, maxQp);
}

// Decodes one primitive universal item's content into `item`; false with the message logged.
bool decodeUniversalPrimitive(AsnItem &item, unsigned tag, const unsigned char *c, unsigned len, LogBase &log)
{
    if (log.m_verboseLogging)
        logVerbosePrimitive(tag, c, len, log);
    switch (tag) {
    case 1:
        if (len != 1) {
            log.LogError("Invalid ASN.1 - cannot decode boolean.");
            return false;
        }
        // Any nonzero octet counts as true and the original value is not kept, so encoding the
        // item again writes FF.
        item.set_bool(c[0] != 0);
        return true;
    case 2:
        if (len == 0) {
            log.LogError("Invalid ASN.1 - cannot decode integer.");
            return false;
        }
        if (log.m_verboseLogging) {
            log.LogInfo("Integer");
            log.LogDataHex("intBytes", c, len);
        }
        return item.copy_int(c, len);
    case 3: {
        unsigned bits = 0;
        unsigned char *arr = Der::decode_bit_string(c, len, bits);
        // Null also stands for a BIT STRING with no bits, so content of a single 00 octet takes
        // this error path and ends the level.
        if (!arr) {
            log.LogError("Invalid ASN.1 - cannot decode bit string.");
            return false;
        }
        // The array is handed to the item and not deleted here. Its count is in bits, one byte per
        // bit, which is the form encode_bit_string expects.
        item.set_bits(arr, bits);
        return true;
    }
    case 4:
        if (log.m_verboseLogging)
            log.LogDataLong("OctetString", (long)len);
        return item.copy_octet(c, len);
    case 5:
        item.set_null();
        return true;
    case 6:
    case 13: {
        // Tags 6 and 13 share one path; the flag picks the arc decoding, the setter and the
        // messages.
        bool relative = tag == 13;
        unsigned count = 0;
        bool tooLarge = false;
        unsigned *arcs = OidCodec::decodeArcs(c, len, relative, count, tooLarge);
        if (arcs) {
            if (relative)
                item.set_relativeOid2(arcs, count);
            else
                item.set_oid2(arcs, count);
        } else if (tooLarge) {
            // An arc beyond 32 bits: the item keeps the content octets so nothing is cut.
            if (!item.copy_oidOctets(tag, c, len))
                return false;
        } else {
            log.LogError(relative ? "Invalid ASN.1 - cannot decode Relative OID." : "Invalid ASN.1 - cannot decode OID.");
            return false;
        }
        if (log.m_verboseLogging) {
            StringBuffer s;
            item.getOidStr(s);
            StringBuffer d;
            OidCodec::description(s, d);
            if (d.getSize()) {
                s.append(" (");
                s.append(d);
                s.append(")");
            }
            log.LogData(relative ? "RelativeOid" : "Oid", s.getString());
        }
        return true;
    }
    case 12: {
        unsigned units = 0;
        bool ok = false;
        uint16_t *arr = Der::decode_utf8_string(c, len, units, ok, log);
        // Tests ok and not the pointer, because an empty string yields a null array and is still
        // valid.
        if (!ok) {
            log.LogError("Invalid ASN.1 - cannot decode UTF-8 string.");
            return false;
        }
        item.set_utf8_2(arr, units);
        return true;
    }
    case 19:
        return item.copy_printable(c, len);
    case 20:
        return item.copy_t61(c, len);
    case 22:
        return item.copy_ia5(c, len);
    case 23:
        return item.copy_utc(c, len);
    default:
        // copy_primitive's outcome is not tested directly. The stored count is compared with len
        // instead, so a copy that did not store the full content is reported as a failure.
        item.copy_primitive(tag, 0, c, len);
        return len == 0 || item.getDataCount() == len;
    }
}

// Joins a list of primitive OCTET STRINGs into one; false when a child is anything else.
bool joinOctetPieces(ExtPtrArray *list, DataBuffer &joined)
{
    // All pieces are checked before any is appended, so a mixed list leaves joined empty and the
    // caller can keep the children as they are. Nested constructed OCTET STRINGs also pass,
    // because the deeper level has already joined them into primitive ones.
    for (int i = 0; i < list->getSize(); ++i) {
        AsnItem *c = static_cast<AsnItem *>(list->elementAt(i));
        if (!c || c->isConstructed() || c->getClass() != 0 || c->getTag() != 4)
            return false;
    }
    for (int i = 0; i < list->getSize(); ++i) {
        AsnItem *c = static_cast<AsnItem *>(list->elementAt(i));
        if (c->getDataCount() && !joined.append(c->get_uc(), c->getDataCount()))
            return false;
    }
    return true;
}

} // namespace

ExtPtrArray *Der::decode_sequence_flexi(const unsigned char *p, unsigned n, bool failOnBadHeader, int depth,
                                        bool stopAfterConstructed, bool &abort, unsigned &consumed, LogBase &log)
{
    consumed = 0;
    // Empty input gives null, the same result as a failure. The recursive call below is therefore
    // made only when there is content.
    if (!p || n == 0)
        return nullptr;
    if (depth > kMaxDepth) {
        log.LogError("ASN.1 nesting is too deep.");
        log.LogDataLong("maxDepth", kMaxDepth);
        return nullptr;
    }
    ExtPtrArray *list = ExtPtrArray::createNewObject();
    if (!list)
        return nullptr;
    // With ownership set, freeing the list on an error path also frees the items decoded so far.
    list->setOwnsObjects(true);

    unsigned pos = 0;
    while (pos < n) {
        unsigned tag, tagClass, len, hdr, used;
        bool constructed, indefinite, eoc;
        // On a bad header, failOnBadHeader chooses between losing everything and keeping the items
        // already read. consumed then still points just after the last complete item.
        if (!parseAsnHeader(p + pos, n - pos, tag, tagClass, constructed, len, hdr, indefinite, eoc, used, log)) {
            log.LogError("Failed to parse ASN.1 header.");
            if (failOnBadHeader) {
                freeList(list);
                return nullptr;
            }
            return list;
        }
        pos += hdr;
        // consumed is moved past the header before the marker test, so that it includes the two
        // marker octets. The outer level relies on this to step over an indefinite element.
        consumed = pos;
        if (eoc)
            return list;
        unsigned remaining = n - pos;

        if (!constructed) {
            if (tagClass == 0 && (tag == 16 || tag == 17)) {
                log.LogError("Found primitive SEQUENCE or SETOF in ASN.1!");
                // Retagging sends the content through the OCTET STRING case, so it is kept as
                // plain octets and not parsed as items.
                tag = 4;
            }
            // An overlong universal item raises the flag that stops the outer levels too. For the
            // other classes this level just ends with the items it has.
            if (len > remaining) {
                if (tagClass == 0) {
                    log.LogError("Data length exceeds remaining amount of ASN.1 data.");
                    abort = true;
                }
                return list;
            }
            AsnItem *item = newItemIn(list);
            if (!item) {
                freeList(list);
                return nullptr;
            }
            const unsigned char *c = p + pos;
            // Content of other classes has no universal meaning, so its octets are stored unread
            // with tag and class.
            if (tagClass != 0) {
                item->copy_primitive(tag, tagClass, c, len);
            } else if (!decodeUniversalPrimitive(*item, tag, c, len, log)) {
                // The failed item is not kept; this level ends.
                delete static_cast<AsnItem *>(list->pop());
                return list;
            }
            pos += len;
            consumed = pos;
            continue;
        }

        // Constructed.
        unsigned contentLen;
        if (indefinite) {
            // The real end is not known yet, so the nested level gets everything that is left and
            // stops at its own marker. For 30 80 05 00 00 00 it gets four octets, reads NULL and
            // the marker, and reports 4, which brings pos to 6.
            contentLen = remaining;
            if (log.m_verboseLogging)
                log.LogInfo("Indefinite length...");
        } else {
            if (len > remaining) {
                log.LogError("ASN data length exceeds remaining number of bytes available.");
                log.LogDataLong("tag", (long)tag);
                log.LogDataLong("idClass", (long)tagClass);
                log.LogDataLong("bConstructed", 1);
                log.LogDataLong("headerLen", (long)hdr);
                log.LogDataLong("dataLen", (long)len);
                log.LogDataLong("inlen", (long)remaining);
                abort = true;
                return list;
            }
            contentLen = len;
        }
        // Cleared so that the value seen after the nested call comes from that call alone.
        abort = false;
        ExtPtrArray *children = nullptr;
        unsigned innerUsed = 0;
        // An empty element skips the recursion and keeps children null, which the code further
        // down treats as no content and not as an error.
        if (contentLen) {
            LogContextExitor ctx(log, "decodeAsnConstructed", log.m_verboseLogging);
            // stopAfterConstructed is passed as false: it limits just the level it was given to,
            // and nested levels read all their items.
            children = decode_sequence_flexi(p + pos, contentLen, failOnBadHeader, depth + 1, false, abort,
                                             innerUsed, log);
            // With content present, null means too deep a nesting, no memory, or a bad header
            // under failOnBadHeader. It is passed up through each level, so the whole call fails.
            if (!children) {
                log.LogError("Failed to decode ASN.1 contructed.");
                freeList(list);
                return nullptr;
            }
            // An abort does not discard anything here. The partial children are still attached to
            // their item below, and the loop ends only after that.
            if (abort) {
                log.LogInfo("Abort ASN.1 processing...");
                log.LogDataLong("recursiveDepth", depth);
            }
        }
        // A definite element continues after its declared content; an indefinite one after
        // its end-of-contents marker.
        pos += indefinite ? innerUsed : contentLen;
        consumed = pos;

        // Until they are attached, the children belong to no item, so a failure at this point has
        // to free both lists.
        AsnItem *item = newItemIn(list);
        if (!item) {
            freeList(children);
            freeList(list);
            return nullptr;
        }
        if (tag == 4 && tagClass == 0) {
            DataBuffer joined;
            // A constructed OCTET STRING without content becomes an empty primitive one, still
            // marked as having been constructed.
            if (!children) {
                item->copy_octet(nullptr, 0);
                item->setFromConstructed(true);
            } else if (joinOctetPieces(children, joined)) {
                // The pieces can go before the copy because joined holds its own octets.
                freeList(children);
                item->copy_octet(joined.getData2(), joined.getSize());
                item->setFromConstructed(true);
            } else {
                // With a piece of another type the element stays constructed, and the children are
                // handed over instead of being joined.
                item->set_constructed(tag, tagClass, true, children);
            }
        } else {
            item->set_constructed(tag, tagClass, true, children);
        }
        if (log.m_verboseLogging) {
            if (tagClass == 0 && tag == 4)
                log.LogInfo(item->isConstructed() ? "Constructed Octet String" : "constructed Octet String..");
            else
                log.LogInfo(tagClass == 0 && tag == 16 ? "SEQUENCE" : (tagClass == 0 && tag == 17 ? "SET" : "Tag=Constructed"));
        }
        // Tested after the item is in the list, so the element that caused the stop is part of the
        // result.
        if (stopAfterConstructed || abort)
            break;
    }
    return list;
}

AsnItem *Der::DecodeAsn(const unsigned char *p, unsigned n, unsigned &consumed, LogBase &log)
{
    LogContextExitor ctx(log, "decodeAsn", log.m_verboseLogging);
    consumed = 0;
    bool abort = false;
    // The loop stops after the first constructed item, but a primitive first item does not end it.
    // For 05 00 05 00 both NULLs are decoded, the second is dropped with the list, and consumed is
    // 4.
    ExtPtrArray *list = decode_sequence_flexi(p, n, false, 1, true, abort, consumed, log);
    if (!list)
        return nullptr;
    AsnItem *first = nullptr;
    // The item must be detached before the list is freed, since the list owns it and would delete
    // it.
    if (list->getSize() > 0)
        first = static_cast<AsnItem *>(list->removeAt(0));
    freeList(list);
    return first;
}

} // namespace velmora
