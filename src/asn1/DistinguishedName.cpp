#include "asn1/DistinguishedName.h"

#include <cstring>

#include "asn1/Asn1.h"
#include "asn1/Der.h"
#include "asn1/DerTlv.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

struct DnAttr {
    const char *name;
    const char *oid;
    unsigned defaultTag;  // string type of a plain 7-bit value
};

// The attribute names read from DN text (case-sensitive).
const DnAttr kTextAttrs[] = {
    {"CN", "2.5.4.3", 12},     {"L", "2.5.4.7", 12},       {"ST", "2.5.4.8", 12},
    {"S", "2.5.4.8", 12},      {"O", "2.5.4.10", 12},      {"OU", "2.5.4.11", 12},
    {"C", "2.5.4.6", 19},      {"STREET", "2.5.4.9", 12},  {"SN", "2.5.4.4", 12},
    {"SERIALNUMBER", "2.5.4.5", 12}, {"E", "1.2.840.113549.1.9.1", 12},
    {"DC", "0.9.2342.19200300.100.1.25", 22},
};

struct RenderName {
    const char *oid;
    const char *style0;
    const char *style3;  // null: as style 0
    bool hexInStyles12;  // written as the dotted OID (style 2: "OID." in front) in "#" form
};

const RenderName kRenderNames[] = {
    {"2.5.4.3", "CN", nullptr, false},
    {"2.5.4.11", "OU", nullptr, false},
    {"2.5.4.10", "O", nullptr, false},
    {"2.5.4.7", "L", nullptr, false},
    {"2.5.4.8", "ST", nullptr, false},
    {"2.5.4.9", "STREET", nullptr, false},
    {"2.5.4.6", "C", nullptr, false},
    {"2.5.4.17", "PostalCode", nullptr, false},
    {"2.5.4.4", "SN", nullptr, false},
    {"2.5.4.5", "SERIALNUMBER", nullptr, true},
    {"1.2.840.113549.1.9.1", "E", nullptr, true},
    {"2.5.4.12", "Title", "T", true},
    {"2.5.4.13", "Description", nullptr, false},
    {"2.5.4.14", "SearchGuide", nullptr, false},
    {"2.5.4.15", "BusinessCategory", nullptr, false},
    {"2.5.4.16", "PostalAddress", nullptr, false},
    {"2.5.4.18", "PostOfficeBox", nullptr, false},
    {"2.5.4.19", "PhysicalDeliveryOfficeName", nullptr, false},
    {"2.5.4.20", "TelephoneNumber", nullptr, false},
    {"2.5.4.23", "FaxNumber", nullptr, false},
    {"2.5.4.42", "G", nullptr, false},
    {"0.9.2342.19200300.100.1.25", "DC", nullptr, false},
};

const DnAttr *lookupTextAttr(const char *name)
{
    for (const DnAttr &a : kTextAttrs)
        if (strcmp(a.name, name) == 0)
            return &a;
    return nullptr;
}

void appendCodePoint(unsigned cp, StringBuffer &out)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.appendChar((char)cp);
    } else if (cp < 0x800) {
        out.appendChar((char)(0xC0 | (cp >> 6)));
        out.appendChar((char)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.appendChar((char)(0xE0 | (cp >> 12)));
        out.appendChar((char)(0x80 | ((cp >> 6) & 0x3F)));
        out.appendChar((char)(0x80 | (cp & 0x3F)));
    } else {
        out.appendChar((char)(0xF0 | (cp >> 18)));
        out.appendChar((char)(0x80 | ((cp >> 12) & 0x3F)));
        out.appendChar((char)(0x80 | ((cp >> 6) & 0x3F)));
        out.appendChar((char)(0x80 | (cp & 0x3F)));
    }
}

// Valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) and no NUL.
bool isValidUtf8(const unsigned char *p, unsigned n)
{
    unsigned i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        unsigned need, cp;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= need)
            return false;
        for (unsigned k = 1; k <= need; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if ((need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += need + 1;
    }
    return true;
}

void latin1ToUtf8(const unsigned char *p, unsigned n, StringBuffer &out)
{
    for (unsigned i = 0; i < n; ++i)
        appendCodePoint(p[i] ? p[i] : 0xFFFD, out);
}

} // namespace

// ---------------------------------------------------------------- rendering

void DistinguishedName::attrName(const char *oid, int style, StringBuffer &name, bool &hex)
{
    hex = false;
    for (const RenderName &r : kRenderNames) {
        if (strcmp(r.oid, oid) != 0)
            continue;
        if (r.hexInStyles12 && (style == 1 || style == 2)) {
            hex = true;
            if (style == 2)
                name.append("OID.");
            name.append(oid);
        } else if (style == 3 && r.style3) {
            name.append(r.style3);
        } else {
            name.append(r.style0);
        }
        return;
    }
    if (style == 1) {
        hex = true;
        name.append(oid);
        return;
    }
    name.append("OID.");
    name.append(oid);
}

bool DistinguishedName::valueToUtf8(const DerTlv &v, StringBuffer &out)
{
    if (!v.valid() || v.tagClass() != DerTlv::kUniversal || v.constructed())
        return false;
    const unsigned char *p = v.content();
    unsigned n = v.contentLen();
    switch (v.tag()) {
    case 12:  // UTF8String
    case 19:  // PrintableString
    case 22:  // IA5String
    case 26:  // VisibleString
    case 18:  // NumericString
        if (isValidUtf8(p, n))
            out.appendN(reinterpret_cast<const char *>(p), n);
        else
            latin1ToUtf8(p, n, out);
        return true;
    case 20:  // T61String, read as Latin-1 as the common tools do
        latin1ToUtf8(p, n, out);
        return true;
    case 30:  // BMPString
        for (unsigned i = 0; i + 1 < n; i += 2) {
            unsigned u = ((unsigned)p[i] << 8) | p[i + 1];
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
                unsigned lo = ((unsigned)p[i + 2] << 8) | p[i + 3];
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    appendCodePoint(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), out);
                    i += 2;
                    continue;
                }
            }
            appendCodePoint(u ? u : 0xFFFD, out);
        }
        return true;
    case 28:  // UniversalString
        for (unsigned i = 0; i + 3 < n; i += 4) {
            unsigned u = ((unsigned)p[i] << 24) | ((unsigned)p[i + 1] << 16) | ((unsigned)p[i + 2] << 8) | p[i + 3];
            appendCodePoint(u ? u : 0xFFFD, out);
        }
        return true;
    default:
        return false;
    }
}

bool DistinguishedName::appendRdnDer(const DerTlv &set, bool withTags, int style, XString &out, LogBase &log)
{
    if (!set.isSet()) {
        log.LogError("DistinguishedName: Expected set.");
        return false;
    }
    DerTlv atv;
    if (!set.child(0, atv)) {
        log.LogError("DistinguishedName is empty.");
        return false;
    }
    if (!atv.isSequence()) {
        log.LogError("DistinguishedName: Expected sequence.");
        return false;
    }
    DerTlv oid;
    StringBuffer oidText;
    if (!atv.child(0, oid) || !oid.oidText(oidText)) {
        log.LogError("DistinguishedName: Expected oid.");
        return false;
    }
    StringBuffer name;
    bool hex = false;
    if (withTags)
        attrName(oidText.getString(), style, name, hex);
    DerTlv value;
    if (!atv.nextChild(oid, value))
        return true;
    StringBuffer text;
    if (hex) {
        text.appendChar('#');
        DataBuffer::toHexString2(value.data(), value.size(), false, text);
        text.toLowerCase();
    } else if (!valueToUtf8(value, text)) {
        // Not a string: its content octets in the "#" hex form rather than guessed text.
        text.appendChar('#');
        DataBuffer::toHexString2(value.data(), value.size(), false, text);
        text.toLowerCase();
    }
    StringBuffer &sb = out.getUtf8Sb_rw();
    if (sb.getSize() != 0)
        sb.append(", ");
    if (withTags) {
        sb.append(name);
        sb.appendChar('=');
    }
    if (text.containsChar(',')) {
        sb.appendChar('"');
        sb.append(text);
        sb.appendChar('"');
    } else {
        sb.append(text);
    }
    return true;
}

bool DistinguishedName::appendNameDer(const DerTlv &name, bool withTags, int style, bool reverse, unsigned maxRdns,
                                      XString &out, LogBase &log)
{
    if (!name.isSequence())
        return false;
    unsigned n = name.numChildren();
    if (n > maxRdns)
        n = maxRdns;
    for (unsigned k = 0; k < n; ++k) {
        DerTlv set;
        if (name.child(reverse ? n - 1 - k : k, set))
            appendRdnDer(set, withTags, style, out, log);
    }
    return true;
}

bool DistinguishedName::findAttribute(const DerTlv &name, const char *oid, DerTlv &value)
{
    DerTlv set;
    if (!name.child(0, set))
        return false;
    do {
        DerTlv atv;
        if (!set.child(0, atv))
            continue;
        do {
            DerTlv o;
            if (atv.child(0, o) && o.oidEquals(oid) && atv.nextChild(o, value))
                return true;
        } while (set.nextChild(atv, atv));
    } while (name.nextChild(set, set));
    return false;
}

// ---------------------------------------------------------------- DN text

void DistinguishedName::splitDnText(const char *dnText, ExtPtrArraySb &names, ExtPtrArraySb &values)
{
    // The arrays own the strings appended here.
    names.setOwnsObjects(true);
    values.setOwnsObjects(true);
    if (!dnText)
        return;
    StringBuffer piece;
    bool quoted = false;
    const char *p = dnText;
    for (;; ++p) {
        char c = *p;
        if (c == '\\' && p[1]) {
            piece.appendChar(c);
            piece.appendChar(*++p);
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == 0 || (c == ',' && !quoted)) {
            StringBuffer name, value;
            const char *s = piece.getString();
            const char *eq = strchr(s, '=');
            if (eq) {
                name.appendN(s, (unsigned)(eq - s));
                value.append(eq + 1);
            } else {
                name.append(s);
            }
            name.trim2();
            value.trim2();
            if (value.getSize() && value.getString()[0] == '"') {
                StringBuffer rest;
                rest.append(value.getString() + 1);
                value.clear();
                value.append(rest);
            }
            if (value.getSize() && value.getString()[value.getSize() - 1] == '"')
                value.shorten(1);
            names.appendString(name.getString());
            values.appendString(value.getString());
            piece.clear();
            if (c == 0)
                break;
            continue;
        }
        piece.appendChar(c);
    }
}

Asn1 *DistinguishedName::stringToAsn(const char *dnText, LogBase &log)
{
    Asn1 *seq = Asn1::newSequence();
    if (!seq)
        return nullptr;
    ExtPtrArraySb names, values;
    splitDnText(dnText, names, values);
    for (int i = 0; i < names.getSize(); ++i) {
        StringBuffer *name = names.sbAt(i);
        StringBuffer *value = values.sbAt(i);
        if (!name || !value)
            continue;
        const DnAttr *a = lookupTextAttr(name->getString());
        if (!a) {
            log.LogError("Unrecognized distinguished name attribute.");
            log.LogDataSb("dnAttr", *name);
            log.LogDataSb("dnValue", *value);
            continue;
        }
        bool high = false, ia5 = false;
        for (const char *q = value->getString(); *q; ++q) {
            if ((unsigned char)*q >= 0x80)
                high = true;
            if (*q == '@' || *q == '&')
                ia5 = true;
        }
        unsigned tag = high ? 12 : (ia5 ? 22 : a->defaultTag);
        Asn1 *set = Asn1::newSet();
        Asn1 *atv = Asn1::newSequence();
        Asn1 *oid = Asn1::newOid(a->oid);
        Asn1 *val = Asn1::newAsnString(tag, value->getString());
        if (!set || !atv || !oid || !val) {
            if (set)
                set->decRefCount();
            if (atv)
                atv->decRefCount();
            if (oid)
                oid->decRefCount();
            if (val)
                val->decRefCount();
            continue;
        }
        atv->AppendPart(oid);
        atv->AppendPart(val);
        set->AppendPart(atv);
        seq->AppendPart(set);
    }
    return seq;
}

bool DistinguishedName::stringToDer(const char *dnText, DataBuffer &out, LogBase &log)
{
    out.clear();
    Asn1 *asn = stringToAsn(dnText, log);
    if (!asn)
        return false;
    asn->EncodeToDer(out, false, log);
    asn->decRefCount();
    return true;
}

bool DistinguishedName::getDnPart(const char *dnText, const char *name, StringBuffer &out, LogBase &)
{
    out.clear();
    if (!name)
        return false;
    ExtPtrArraySb names, values;
    splitDnText(dnText, names, values);
    for (int i = 0; i < names.getSize(); ++i) {
        StringBuffer *n = names.sbAt(i);
        if (n && n->equals(name)) {
            StringBuffer *v = values.sbAt(i);
            if (v)
                out.append(*v);
            return true;
        }
    }
    return false;
}

bool DistinguishedName::toVmCanonHashKey(const char *dnText, StringBuffer &out, LogBase &log)
{
    static const char *const kKeyNames[] = {"CN", "O", "OU", "L", "ST", "C"};
    StringBuffer key;
    for (const char *n : kKeyNames) {
        StringBuffer v;
        if (!getDnPart(dnText, n, v, log))
            continue;
        if (key.getSize())
            key.appendChar(',');
        key.append(n);
        key.appendChar('=');
        key.append(v);
    }
    out.append(key);
    return key.getSize() != 0;
}

void DistinguishedName::removeDnTags(XString &dn, XString &out)
{
    static const char *const kTags[] = {"CN=", "ST=", "OU=", "SN=", "DC=", "SERIALNUMBER=",
                                        "C=",  "S=",  "E=",  "L=",  "O="};
    StringBuffer sb;
    sb.append(dn.getUtf8());
    for (const char *t : kTags)
        sb.replaceFirstOccurance(t, "", false);
    out.clear();
    out.appendUtf8(sb.getString());
}

// ---------------------------------------------------------------- the XML-held name

DistinguishedName::DistinguishedName() : m_xml(ClsXml::createNewCls()) {}

DistinguishedName::DistinguishedName(ClsXml *xml) : m_xml(xml)
{
    if (m_xml)
        m_xml->incRefCount();
    else
        m_xml = ClsXml::createNewCls();
}

DistinguishedName::~DistinguishedName()
{
    if (m_xml)
        m_xml->deleteSelf();
    m_xml = nullptr;
}

bool DistinguishedName::loadDnDer(DataBuffer &der, LogBase &log)
{
    if (!m_xml)
        return false;
    StringBuffer xml;
    bool ok = Der::der_to_xml(der, false, true, xml, nullptr, log);
    if (ok)
        ok = m_xml->loadXml(xml, true, log);
    if (!ok) {
        StringBuffer empty;
        empty.append("<sequence />");
        m_xml->loadXml(empty, true, log);
    }
    return ok;
}

bool DistinguishedName::toDnXml(StringBuffer &out, LogBase &log)
{
    if (!m_xml)
        return false;
    return m_xml->getXml(false, out, log);
}

// The DER of the whole name held in the XML object.
static bool nameDer(ClsXml *xml, DataBuffer &der, LogBase &log)
{
    if (!xml)
        return false;
    StringBuffer text;
    if (!xml->getXml(true, text, log))
        return false;
    return Der::xmlStrToDer(text, der, log);
}

bool DistinguishedName::toDnString(XString &out, LogBase &log)
{
    LogContextExitor ctx(log, "toDnString");
    DataBuffer der;
    DerTlv name;
    if (!nameDer(m_xml, der, log) || !name.parse(der.getData2(), der.getSize()) || name.numChildren() == 0) {
        log.LogError("Nothing in DistinguishedName");
        return false;
    }
    return appendNameDer(name, true, 0, false, 101, out, log);
}

bool DistinguishedName::getDnField(const char *oid, StringBuffer &out, LogBase &log)
{
    DataBuffer der;
    DerTlv name, value;
    if (!oid || !nameDer(m_xml, der, log) || !name.parse(der.getData2(), der.getSize()))
        return false;
    if (!findAttribute(name, oid, value))
        return false;
    return valueToUtf8(value, out);
}

ClsXml *DistinguishedName::getDnFieldXml(const char *oid, LogBase &log)
{
    if (!m_xml || !oid)
        return nullptr;
    if (log.m_verboseLogging) {
        StringBuffer xml;
        m_xml->getXml(false, xml, log);
        log.LogDataSb("dnXml", xml);
    }
    ClsXml *found = m_xml->searchForContent(nullptr, "oid", oid);
    if (!found)
        return nullptr;
    if (!found->NextSibling2()) {
        log.LogError("OID does not have a sibling.");
        found->deleteSelf();
        return nullptr;
    }
    if (log.m_verboseLogging)
        log.LogInfo("Found oid.");
    return found;
}

bool DistinguishedName::removeDnField(const char *oid, LogBase &log)
{
    ClsXml *value = getDnFieldXml(oid, log);
    if (!value)
        return true;
    bool ok = false;
    if (!value->getParent2() || !value->tagEquals("sequence")) {
        log.LogError("Expected sequence when removing DN field.");
    } else if (!value->getParent2() || !value->tagEquals("set")) {
        log.LogError("Expected set when removing DN field.");
    } else {
        value->RemoveFromTree();
        ok = true;
    }
    value->deleteSelf();
    return ok;
}

bool DistinguishedName::setDnField(const char *oid, const char *tag, const char *value, LogBase &log)
{
    if (!oid) {
        log.LogError("NULL oid.");
        return false;
    }
    if (!m_xml)
        return false;
    StringBuffer trimmed;
    trimmed.append(value ? value : "");
    trimmed.trim2();
    if (trimmed.getSize() == 0)
        return removeDnField(oid, log);
    if (!tag || !*tag)
        tag = "utf8";
    ClsXml *existing = getDnFieldXml(oid, log);
    if (existing) {
        existing->put_TagUtf8(tag);
        existing->put_ContentUtf8(value);
        existing->deleteSelf();
        return true;
    }
    ClsXml *set = m_xml->newChild("set", "", &log);
    if (!set)
        return false;
    ClsXml *seq = set->newChild("sequence", "", &log);
    bool ok = false;
    if (seq) {
        ClsXml *o = seq->newChild("oid", oid, &log);
        ClsXml *v = seq->newChild(tag, value, &log);
        ok = o && v;
        if (o)
            o->deleteSelf();
        if (v)
            v->deleteSelf();
        seq->deleteSelf();
    }
    set->deleteSelf();
    return ok;
}

} // namespace velmora
