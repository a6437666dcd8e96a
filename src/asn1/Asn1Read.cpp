// Asn1 readers: contents, integers, base64 forms, RSASSA-PSS parameters and tag names.
#include "asn1/Asn1.h"

#include <cstring>

#include "asn1/Oid.h"
#include "crypto/Hash.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

void appendBase64(const unsigned char *p, unsigned n, bool standard, StringBuffer &out)
{
    if (standard) {
        ContentCoding::encodeBase64_noCrLf(p, n, out);
        return;
    }
    StringBuffer s;
    ContentCoding::encodeModBase64_noCrLf(p, n, s);
    while (s.getSize() && s.lastChar() == '=')
        s.shorten(1);
    out.append(s);
}

// Content of more than two octets, of odd length, that begins with 00 loses that octet (the
// sign octet of an even-length magnitude).
void appendIntegerBase64(const unsigned char *p, unsigned n, bool standard, StringBuffer &out)
{
    if (n > 2 && (n % 2) == 1 && p[0] == 0) {
        ++p;
        --n;
    }
    appendBase64(p, n, standard, out);
}

const char *const kTagNames[31] = {
    nullptr,          "boolean",         "integer",       "bitString",     "octets",
    "null",           "oid",             "objectDescriptor", "instanceOf", "real",
    "enumerated",     "embeddedPdv",     "utf8String",    "relativeOid",   nullptr,
    nullptr,          "sequence",        "set",           "numericString", "printableString",
    "t61String",      "videotexString",  "ia5String",     "utcTime",       "generalizedTime",
    "graphicString",  "visibleString",   "generalString", "universalString", "characterString",
    "bmpString",
};

} // namespace

bool Asn1::asnBoolValue()
{
    CritSecExitor lock(this);
    const unsigned char *p = contentPtr();
    return p && p[0] != 0;
}

bool Asn1::getAsnContent(DataBuffer &out)
{
    CritSecExitor lock(this);
    const unsigned char *p = contentPtr();
    if (!p)
        return true;
    return out.append(p, m_contentLen);
}

bool Asn1::getAsnChildContent(int i, DataBuffer &out)
{
    Asn1 *c = getAsnPart(i);
    return c && c->getAsnContent(out);
}

bool Asn1::digForOctets(const char *path, DataBuffer &out)
{
    Asn1 *c = digForAsn(path);
    if (!c || c->m_tag != 4 || !c->m_primitive)
        return false;
    return c->getAsnContent(out);
}

bool Asn1::digForOid(const char *path, StringBuffer &out)
{
    Asn1 *c = digForAsn(path);
    if (!c || c->m_tag != 6)
        return false;
    return c->GetOid(out);
}

bool Asn1::getBitString(DataBuffer &out)
{
    CritSecExitor lock(this);
    out.clear();
    if (m_tag != 3)
        return false;
    const unsigned char *p = contentPtr();
    if (p && m_contentLen > 1)
        return out.append(p + 1, m_contentLen - 1);
    return true;
}

bool Asn1::GetOid(StringBuffer &out)
{
    CritSecExitor lock(this);
    out.clear();
    if (m_tag != 6)
        return false;
    const unsigned char *p = contentPtr();
    if (!p)
        return false;
    return OidCodec::contentToDotted(p, m_contentLen, false, out) && out.getSize() > 0;
}

bool Asn1::GetUnsignedLong(unsigned &v)
{
    CritSecExitor lock(this);
    v = 0;
    const unsigned char *p = contentPtr();
    if (!p)
        return false;
    for (unsigned i = 0; i < m_contentLen; ++i)
        v = (v << 8) | p[i];
    return true;
}

bool Asn1::getChildUnsignedLong(int i, unsigned &v)
{
    v = 0;
    Asn1 *c = getAsnPart(i);
    return c && c->GetUnsignedLong(v);
}

unsigned Asn1::asnIntValue()
{
    unsigned v = 0;
    GetUnsignedLong(v);
    return v;
}

bool Asn1::getUnsignedMagnitude(DataBuffer &out)
{
    CritSecExitor lock(this);
    const unsigned char *p = contentPtr();
    if (!p)
        return false;
    unsigned n = m_contentLen;
    while (n > 1 && p[0] == 0) {
        ++p;
        --n;
    }
    return out.append(p, n);
}

bool Asn1::getMagnitudeFromOctetStr(DataBuffer &out, LogBase &log)
{
    CritSecExitor lock(this);
    if (m_contentLen == 0) {
        log.LogError("ASN.1 is empty.");
        return false;
    }
    if (!contentPtr() || !getUnsignedMagnitude(out)) {
        log.LogError("Failed to get octet string from ASN.1");
        return false;
    }
    return true;
}

// The element inside a BIT STRING's octets (one reference), or null with the reason logged.
Asn1 *Asn1::decodeBitStringContent(LogBase &log)
{
    DataBuffer bits;
    if (!getBitString(bits)) {
        log.LogError("Failed to get bit string from ASN.1");
        return nullptr;
    }
    if (bits.getSize() == 0) {
        log.LogError("ASN.1 is empty.");
        return nullptr;
    }
    unsigned consumed = 0;
    return DecodeToAsn(bits.getData2(), bits.getSize(), consumed, log);
}

bool Asn1::getMagnitudeFromBitstr(DataBuffer &out, LogBase &log)
{
    Asn1 *inner = decodeBitStringContent(log);
    if (!inner)
        return false;
    Asn1Releaser rel(inner);
    return inner->getUnsignedMagnitude(out);
}

bool Asn1::getAsnContentB64(StringBuffer &out, bool standard, LogBase &)
{
    CritSecExitor lock(this);
    const unsigned char *p = contentPtr();
    if (!p)
        return false;
    appendIntegerBase64(p, m_contentLen, standard, out);
    return true;
}

bool Asn1::getAsnContentB64_zeroExtended(StringBuffer &out, bool standard, unsigned minLen, LogBase &)
{
    CritSecExitor lock(this);
    const unsigned char *p = contentPtr();
    if (!p)
        return false;
    DataBuffer padded;
    if (m_contentLen < minLen)
        padded.appendCharN(0, minLen - m_contentLen);
    padded.append(p, m_contentLen);
    appendIntegerBase64(padded.getData2(), padded.getSize(), standard, out);
    return true;
}

bool Asn1::GetPositiveIntegerContentBase64_2(StringBuffer &out, LogBase &)
{
    CritSecExitor lock(this);
    const unsigned char *p = contentPtr();
    if (!p)
        return false;
    unsigned n = m_contentLen;
    if (n >= 3 && p[0] == 0x00 && p[1] == 0xFF && p[2] >= 0x80) {
        ++p;
        --n;
    }
    return ContentCoding::encodeBase64_noCrLf(p, n, out);
}

bool Asn1::GetBase64MpIntFromBitstr(StringBuffer &out, LogBase &log)
{
    Asn1 *inner = decodeBitStringContent(log);
    if (!inner)
        return false;
    Asn1Releaser rel(inner);
    return inner->GetPositiveIntegerContentBase64_2(out, log);
}

bool Asn1::GetPositiveIntegerContentHex_2(StringBuffer &out, const char *name, LogBase &log)
{
    CritSecExitor lock(this);
    out.clear();
    log.LogDataLong("logTag", (long)m_contentLen);
    const unsigned char *p = contentPtr();
    if (!p)
        return false;
    out.appendHexDataNoWS(p, m_contentLen, false);
    const char *label = name ? name : "hex";
    log.LogData(label, out.getString());
    if (m_contentLen >= 3 && p[0] == 0x00 && p[1] == 0xFF && p[2] >= 0x80)
        log.LogData(label, m_contentLen <= 4 ? "Removing leading zero byte! (short)" : "Removing leading zero byte!");
    return true;
}

bool Asn1::parseRsaSsaPssParams(Asn1 &algId, int &hashAlg, int &mgfHashAlg, int &saltLen, LogBase &log)
{
    LogContextExitor ctx(log, "parseRsaSsaPssParams");
    hashAlg = 0;
    mgfHashAlg = 0;
    saltLen = 0;
    Asn1 *oidNode = algId.getAsnPart(0);
    if (!oidNode)
        return false;
    StringBuffer oid;
    oidNode->GetOid(oid);
    if (!oid.equals("1.2.840.113549.1.1.10")) {
        log.LogError("Expected OID of 1.2.840.113549.1.1.10");
        log.LogDataSb("oid", oid);
        return false;
    }
    Asn1 *params = algId.getAsnPart(1);
    if (!params)
        return false;
    bool haveHash = false, haveMgf = false;
    Asn1 *h = params->digForAsn("111");
    if (h && h->isOid()) {
        StringBuffer s;
        h->GetOid(s);
        log.LogDataSb("rsaSsaPssHashAlgOid", s);
        hashAlg = _vmHash::oidToHashAlg(s);
        if (hashAlg == 0)
            hashAlg = 1;
        haveHash = true;
    }
    Asn1 *m = params->digForAsn("2121");
    if (m && m->isOid()) {
        StringBuffer s;
        m->GetOid(s);
        log.LogDataSb("rsaSsaPssMaskGenAlgOid", s);
        mgfHashAlg = _vmHash::oidToHashAlg(s);
        if (mgfHashAlg == 0)
            mgfHashAlg = 1;
        saltLen = 32;
        haveMgf = true;
    }
    if (Asn1 *salt = params->digForAsn("31")) {
        saltLen = (int)salt->asnIntValue();
        log.LogDataLong("saltLen", saltLen);
    }
    return haveHash && haveMgf;
}

const char *Asn1::getTagString(unsigned tag)
{
    if (tag < 31 && kTagNames[tag])
        return kTagNames[tag];
    return "unknown";
}

unsigned Asn1::tagStringToInt(const StringBuffer &name)
{
    for (unsigned t = 0; t < 31; ++t)
        if (kTagNames[t] && name.equalsIgnoreCase(kTagNames[t]))
            return t;
    return 0;
}

} // namespace velmora
