// Asn1 constructors, mutators and the text conversions of the ASN.1 string types.
#include "asn1/Asn1.h"

#include <cstring>
#include <new>

#include "asn1/Der.h"
#include "asn1/Oid.h"
#include "encoding/EncodingConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "system/Psdk.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

namespace {

// A new node with one reference, its tag set.
Asn1 *newNode(unsigned tagClass, bool primitive, unsigned tag)
{
    Asn1 *n = Asn1::createNewObject();
    if (!n)
        return nullptr;
    n->incRefCount();
    n->setTag(tagClass, primitive, tag);
    return n;
}

Asn1 *newPrimitive(unsigned tagClass, unsigned tag, const unsigned char *p, unsigned n)
{
    Asn1 *node = newNode(tagClass, true, tag);
    if (node && !node->replaceAsnContent(p, n)) {
        node->decRefCount();
        return nullptr;
    }
    return node;
}

// Text in UTF-8 to the bytes of a code page.
bool convertFromUtf8(const char *utf8, int codePage, DataBuffer &out)
{
    EncodingConvert conv;
    LogNull log;
    return conv.EncConvert(65001, codePage, reinterpret_cast<const unsigned char *>(utf8), (unsigned)strlen(utf8),
                           out, log);
}

// 7-bit text unchanged; other text through the ANSI code page with every byte of 0x80 or
// above dropped.
bool toSevenBit(const char *utf8, StringBuffer &out)
{
    out.clear();
    if (!utf8)
        return true;
    StringBuffer in;
    in.append(utf8);
    if (in.is7bit(0))
        return out.append(in);
    DataBuffer ansi;
    if (!convertFromUtf8(utf8, (int)Psdk::getAnsiCodePage(), ansi))
        return false;
    for (unsigned i = 0; i < ansi.getSize(); ++i) {
        unsigned char c = ansi.byteAt(i);
        if (c < 0x80 && c != 0)
            out.appendChar((char)c);
    }
    return true;
}

void currentUtcText(char *text)
{
    VelmoraSysTime t;
    t.getCurrentGmt();
    unsigned f[6] = {(unsigned)t.m_year % 100, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second};
    unsigned k = 0;
    for (unsigned v : f) {
        text[k++] = (char)('0' + (v % 100) / 10);
        text[k++] = (char)('0' + v % 10);
    }
    text[k++] = 'Z';
    text[k] = 0;
}

} // namespace

// ---------------------------------------------------------------- constructors

Asn1 *Asn1::newBoolean(bool v)
{
    unsigned char b = v ? 0xFF : 0x00;
    return newPrimitive(0, 1, &b, 1);
}

Asn1 *Asn1::newInteger(int v)
{
    unsigned char b[4];
    int n = encodeInteger(v, b);
    return newPrimitive(0, 2, b, (unsigned)n);
}

Asn1 *Asn1::newUnsignedInteger2(const unsigned char *p, unsigned n, int, LogBase &)
{
    if (!p || n == 0)
        return nullptr;
    if (p[0] < 0x80)
        return newPrimitive(0, 2, p, n);
    DataBuffer content;
    if (!content.appendChar(0) || !content.append(p, n))
        return nullptr;
    return newPrimitive(0, 2, content.getData2(), content.getSize());
}

Asn1 *Asn1::newSignedInteger(const unsigned char *p, unsigned n)
{
    if (!p || n == 0)
        return nullptr;
    return newPrimitive(0, 2, p, n);
}

Asn1 *Asn1::newOctetString(const unsigned char *p, unsigned n) { return newPrimitive(0, 4, p, n); }

Asn1 *Asn1::newBitString(const unsigned char *p, unsigned n)
{
    if (!p || n == 0)
        return newPrimitive(0, 3, nullptr, 0);
    DataBuffer content;
    if (!content.appendChar(0) || !content.append(p, n))
        return nullptr;
    return newPrimitive(0, 3, content.getData2(), content.getSize());
}

Asn1 *Asn1::newBitStringBits(const unsigned char *packed, unsigned nBytes, unsigned nBits)
{
    unsigned need = (nBits + 7) / 8;
    if (need > nBytes || (need && !packed))
        return nullptr;
    DataBuffer content;
    unsigned unused = (8 - nBits % 8) % 8;
    if (!content.appendChar((unsigned char)unused) || (need && !content.append(packed, need)))
        return nullptr;
    if (unused && need)
        content.getData2()[need] &= (unsigned char)(0xFF << unused);
    return newPrimitive(0, 3, content.getData2(), content.getSize());
}

Asn1 *Asn1::newNull() { return newPrimitive(0, 5, nullptr, 0); }

Asn1 *Asn1::newSequence()
{
    Asn1 *n = newNode(0, false, 16);
    if (n && !n->ensureParts()) {
        n->decRefCount();
        return nullptr;
    }
    return n;
}

Asn1 *Asn1::newSet()
{
    Asn1 *n = newNode(0, false, 17);
    if (n && !n->ensureParts()) {
        n->decRefCount();
        return nullptr;
    }
    return n;
}

Asn1 *Asn1::newConstructedOctets() { return newNode(0, false, 4); }

Asn1 *Asn1::newContextSpecificContructed(unsigned tag)
{
    Asn1 *n = newNode(2, false, tag);
    if (n && !n->ensureParts()) {
        n->decRefCount();
        return nullptr;
    }
    return n;
}

Asn1 *Asn1::newContextSpecificPrimitive(unsigned tag, DataBuffer *content)
{
    Asn1 *n = newNode(2, true, tag);
    if (!n) {
        VelmoraObject::deleteObject(content);
        return nullptr;
    }
    if (content && content->getSize() > 4) {
        content->setSecure(true);
        n->m_content = content;
        n->m_contentLen = content->getSize();
        return n;
    }
    if (content) {
        n->replaceAsnContent(content->getData2(), content->getSize());
        VelmoraObject::deleteObject(content);
    }
    return n;
}

Asn1 *Asn1::newUniversal(unsigned tag, bool primitive, const unsigned char *p, unsigned n)
{
    if (primitive)
        return newPrimitive(0, tag, p, n);
    Asn1 *node = newNode(0, false, tag);
    if (node && !node->ensureParts()) {
        node->decRefCount();
        return nullptr;
    }
    return node;
}

Asn1 *Asn1::newAsnString(unsigned tag, const char *text)
{
    unsigned n = text ? (unsigned)strlen(text) : 0;
    return newPrimitive(0, tag, reinterpret_cast<const unsigned char *>(text), n);
}

Asn1 *Asn1::newBmpString(const char *utf8)
{
    DataBuffer be;
    if (utf8 && *utf8 && !convertFromUtf8(utf8, 1201, be))
        return nullptr;
    return newPrimitive(0, 30, be.getData2(), be.getSize());
}

Asn1 *Asn1::newUniversalString(XString &text)
{
    DataBuffer be;
    const char *utf8 = text.getUtf8();
    if (utf8 && *utf8 && !convertFromUtf8(utf8, 12001, be))
        return nullptr;
    return newPrimitive(0, 28, be.getData2(), be.getSize());
}

Asn1 *Asn1::newUtcTime()
{
    char text[16];
    currentUtcText(text);
    return newPrimitive(0, 23, reinterpret_cast<const unsigned char *>(text), 13);
}

Asn1 *Asn1::newUtcTime2(const char *text)
{
    if (!text || strlen(text) <= 4)
        return newUtcTime();
    return newPrimitive(0, 23, reinterpret_cast<const unsigned char *>(text), (unsigned)strlen(text));
}

Asn1 *Asn1::newOid(const char *dotted)
{
    Asn1 *n = newNode(0, true, 6);
    if (n && !n->setOid(dotted)) {
        n->decRefCount();
        return nullptr;
    }
    return n;
}

// ---------------------------------------------------------------- mutators

bool Asn1::setOid(const char *dotted)
{
    CritSecExitor lock(this);
    DataBuffer content;
    bool ok = OidCodec::dottedToContent(dotted, 511, content);
    asnClear();
    setTag(0, true, 6);
    if (!ok)
        return false;
    return setContent(content.getData2(), content.getSize());
}

void Asn1::setAsnBoolValue(bool v)
{
    CritSecExitor lock(this);
    asnClear();
    setTag(0, true, 1);
    unsigned char b = v ? 0xFF : 0x00;
    setContent(&b, 1);
}

void Asn1::setAsnIntValue(int v)
{
    CritSecExitor lock(this);
    asnClear();
    setTag(0, true, 2);
    unsigned char b[4];
    int n = encodeInteger(v, b);
    setContent(b, (unsigned)n);
}

bool Asn1::replaceAsnContent(const unsigned char *p, unsigned n)
{
    CritSecExitor lock(this);
    return setContent(p, n);
}

// ---------------------------------------------------------------- string types

bool Asn1::utf8_to_ia5(const char *utf8, StringBuffer &out) { return toSevenBit(utf8, out); }
bool Asn1::utf8_to_printable(const char *utf8, StringBuffer &out) { return toSevenBit(utf8, out); }
bool Asn1::utf8_to_visible(const char *utf8, StringBuffer &out) { return toSevenBit(utf8, out); }

bool Asn1::utf8_to_numeric(const char *utf8, StringBuffer &out)
{
    StringBuffer tmp;
    if (!toSevenBit(utf8, tmp))
        return false;
    out.clear();
    for (unsigned i = 0; i < tmp.getSize(); ++i) {
        char c = tmp.getString()[i];
        if (c >= '0' && c <= '9')
            out.appendChar(c);
    }
    return true;
}

bool Asn1::utf8_to_t61(const char *utf8, DataBuffer &out)
{
    out.clear();
    if (!utf8)
        return true;
    XString x;
    x.setFromUtf8(utf8);
    return x.toStringBytes("x-cp20261", false, out);
}

} // namespace velmora
