// DistinguishedName: X.500 names outside a certificate. It keeps a name as its ASN.1 XML form
// in an XML object, and its static functions turn DN text (CN=Host,O=Org,C=US) into an Asn1
// Name or DER, pick single attributes out of DN text, strip attribute tags and build the
// canonical key of a name.
//
// The rendering of names as DN text (one RDN at a time, in the naming styles 0 to 3) also
// lives here, over DER views, so that certificates render their issuer and subject with the
// very same rules.
//
// DN text rules: pieces are split at every comma outside double quotes and not preceded by a
// backslash (the backslash stays in the value); each piece splits at its first "=", both
// sides trimmed of white space, and one leading and one trailing double quote are removed
// from the value. Names are case-sensitive; an unknown name drops its pair with an error line.
#pragma once

#include "foundation/VelmoraObject.h"

namespace velmora {

class Asn1;
class ClsXml;
class DataBuffer;
class DerTlv;
class ExtPtrArraySb;
class LogBase;
class StringBuffer;
class XString;

class DistinguishedName {
public:
    DistinguishedName();
    // Shares xml (one reference taken), or a new XML object when null.
    explicit DistinguishedName(ClsXml *xml);
    virtual ~DistinguishedName();

    bool loadDnDer(DataBuffer &der, LogBase &log);
    bool toDnXml(StringBuffer &out, LogBase &log);
    bool toDnString(XString &out, LogBase &log);
    bool getDnField(const char *oid, StringBuffer &out, LogBase &log);
    bool setDnField(const char *oid, const char *tag, const char *value, LogBase &log);
    bool removeDnField(const char *oid, LogBase &log);
    // A new XML object (caller releases it with deleteSelf) on the value element of the
    // first attribute with that OID, or null.
    ClsXml *getDnFieldXml(const char *oid, LogBase &log);

    static Asn1 *stringToAsn(const char *dnText, LogBase &log);
    static bool stringToDer(const char *dnText, DataBuffer &out, LogBase &log);
    static bool getDnPart(const char *dnText, const char *name, StringBuffer &out, LogBase &log);
    static bool toVmCanonHashKey(const char *dnText, StringBuffer &out, LogBase &log);
    static void removeDnTags(XString &dn, XString &out);

    // Splits DN text into trimmed names and unquoted values (one entry each per piece); the
    // arrays are set to own their strings.
    static void splitDnText(const char *dnText, ExtPtrArraySb &names, ExtPtrArraySb &values);

    // ---- rendering over DER (shared with the certificate names) ----
    // Appends one RDN (a SET element) as DN text: ", " before it when out is not empty, the
    // attribute name and "=" with tags, the value (double-quoted when it holds a comma).
    // Only the first attribute of a multi-valued RDN is written.
    static bool appendRdnDer(const DerTlv &set, bool withTags, int style, XString &out, LogBase &log);
    // Appends every RDN of a Name (a SEQUENCE element), at most maxRdns of them, in order or
    // reversed. False when name is not a SEQUENCE.
    static bool appendNameDer(const DerTlv &name, bool withTags, int style, bool reverse, unsigned maxRdns,
                              XString &out, LogBase &log);
    // The attribute name for the OID in a naming style; hex set when the value is written
    // in the "#" form.
    static void attrName(const char *oid, int style, StringBuffer &name, bool &hex);
    // The UTF-8 text of a string value: UTF8String, PrintableString, IA5String, VisibleString
    // and NumericString as they are (octets above 0x7F read as Latin-1), T61String as
    // Latin-1, BMPString as UTF-16BE, UniversalString as UTF-32BE. False for other elements.
    static bool valueToUtf8(const DerTlv &value, StringBuffer &out);
    // The value element of the first attribute with that OID anywhere in a Name.
    static bool findAttribute(const DerTlv &name, const char *oid, DerTlv &value);

private:
    ClsXml *m_xml;
};

} // namespace velmora
