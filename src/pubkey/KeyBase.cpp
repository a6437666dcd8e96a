// _vmKeyBase: the key attributes shared by the four key classes.
#include "pubkey/KeyBase.h"

#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/StringArrays.h"
#include "xml/ClsXml.h"

namespace velmora {

// Turns the "Key Attributes" text in front of a PEM block into ASN.1 XML and back, with
// m_keyAttributes as the store between the two directions. setKeyAttributes cuts the text down to
// its attribute lines and passes each name and value to addKeyAttrPemNameValue, which appends one
// XML sequence per accepted line; the finished element then replaces the stored text.
// exportPemKeyAttributes parses that text again and writes it out as lines.
_vmKeyBase::_vmKeyBase() {}

_vmKeyBase::~_vmKeyBase() {}

void _vmKeyBase::clearKeyBase() { m_keyAttributes.clear(); }

void _vmKeyBase::copyFromKeyBase(const _vmKeyBase &src)
{
    if (&src != this) m_keyAttributes.setString(src.m_keyAttributes);
}

// Nothing is appended to xmlOut until the checks have passed, so a refused line leaves no partial
// XML. The name is trimmed in the caller's own buffer, the value in a copy.
bool _vmKeyBase::addKeyAttrPemNameValue(StringBuffer &name, const StringBuffer &value, StringBuffer &xmlOut,
                                        LogBase &log)
{
    name.trim2();
    if (!name.equals("X509v3 Key Usage")) {
        log.LogError("Unrecognized PEM key attribute");
        log.LogDataSb("keyAttrName", name);
        return false;
    }
    StringBuffer v;
    v.append(value);
    v.trim2();
    if (v.getSize() > 2) return false;
    // One hexadecimal byte of key-usage bits.
    for (unsigned i = 0; i < v.getSize(); ++i) {
        const char c = v.charAt(i);
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // Also keeps markup characters out of the XML, since the value is appended there
        // unescaped.
        if (!hex) return false;
    }
    if (v.getSize() == 0) return false;
    xmlOut.append("<sequence><oid>2.5.29.15</oid><set><bits n=\"8\">");
    xmlOut.append(v);
    return xmlOut.append("</bits></set></sequence>");
}

bool _vmKeyBase::setKeyAttributes(const char *pemText, LogBase &log)
{
    LogContextExitor ctx(log, "setKeyAttributes");
    if (!pemText) return true;
    StringBuffer text;
    text.append(pemText);
    const char *s = text.getString();
    const char *eol = strchr(s, '\n');
    StringBuffer first;
    first.appendN(s, eol ? (unsigned)(eol - s) : text.getSize());
    first.trim2();
    first.toLowerCase();
    if (!first.equals("key attributes")) return false;
    const char *rest = eol ? eol : s + text.getSize();
    while (*rest == '\r' || *rest == '\n') ++rest;
    // A heading with nothing after it succeeds and leaves the stored attributes as they were.
    if (!*rest) return true;
    StringBuffer body;
    body.append(rest);
    const int dash = body.indexOf("---");
    if (dash < 0) return false;
    int stop = body.indexOfNoCase("subject=/");
    if (stop < 0) stop = body.indexOfNoCase("issuer=/");
    // The attribute lines end at the subject or issuer line or at the first dashes, whichever
    // comes first: with "subject=/" at 40 and "---" at 90 the cut is at 40.
    if (stop < 0 || stop > dash) stop = dash;
    body.chopAt((unsigned)stop);
    if (log.m_verboseLogging) log.LogDataSb("keyAttributeLines", body);
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    body.split(lines, '\n', false, false);
    StringBuffer xml;
    xml.append("<contextSpecific tag=\"0\" constructed=\"1\">");
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer *line = lines.sbAt(i);
        if (!line) continue;
        line->trim2();
        StringBuffer name, value;
        if (!line->separate(':', name, value)) continue;
        if (log.m_verboseLogging) log.LogDataSb("keyAttrLine", *line);
        // The result is ignored on purpose of the loop: an unknown name or a bad value drops that
        // line alone.
        addKeyAttrPemNameValue(name, value, xml, log);
    }
    xml.append("</contextSpecific>");
    if (log.m_verboseLogging) log.LogDataSb("keyAttributesXml", xml);
    // Replaces earlier attributes even when no line was accepted; the element then has no children
    // and exports as nothing.
    m_keyAttributes.setString(xml);
    return true;
}

bool _vmKeyBase::exportPemKeyAttributes(StringBuffer &out, LogBase &log)
{
    if (m_keyAttributes.getSize() == 0) return true;
    ClsXml *xml = ClsXml::createNewCls();
    if (!xml) return false;
    bool ok = xml->loadXml(m_keyAttributes, true, log);
    if (ok && xml->get_NumChildren() > 0) {
        out.append("Key Attributes\r\n");
        for (int i = 0; i < xml->get_NumChildren(); ++i) {
            ClsXml *child = xml->GetChild(i);
            if (!child) break;
            StringBuffer oid, bits;
            const bool haveOid = child->getChildContentUtf8("oid", oid, false) && oid.getSize() > 0;
            if (!haveOid) {
                // GetChild's object is released on both ways out of the loop body.
                child->deleteSelf();
                break;
            }
            if (oid.equals("2.5.29.15") && child->getChildContentUtf8("set|bits", bits, false)) {
                out.append("    X509v3 Key Usage: ");
                out.append(bits);
                out.append("\r\n");
            }
            child->deleteSelf();
        }
    }
    xml->deleteSelf();
    return ok;
}

} // namespace velmora
