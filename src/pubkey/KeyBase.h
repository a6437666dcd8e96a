// _vmKeyBase: the base of the four key classes (RSA, DSA, EC, Ed25519). It carries the key's
// attributes: the optional [0] attribute set of a PKCS#8 private key, kept as its ASN.1 XML
// text (one contextSpecific element, tag 0, constructed 1, whose children are the attributes),
// with the PEM "Key Attributes" text form. Empty text means no attributes.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class Asn1;
class ClsXml;
class ClsJsonObject;
class LogBase;
class mp_int;

class _vmKeyBase : public NonRefCountedObj {
public:
    _vmKeyBase();
    ~_vmKeyBase() override;

    void clearKeyBase();
    void copyFromKeyBase(const _vmKeyBase &src);

    // Reads the "Key Attributes" lines in front of a PEM block (only "X509v3 Key Usage" is
    // understood). Null text succeeds with no change; a first line other than "Key
    // Attributes" fails with no change.
    bool setKeyAttributes(const char *pemText, LogBase &log);
    // The "Key Attributes" lines of the stored attributes (nothing when there are none).
    bool exportPemKeyAttributes(StringBuffer &out, LogBase &log);
    // Appends the attribute element to a PrivateKeyInfo node (nothing when there are none).
    bool addAttributesToPkcs8(Asn1 &node, LogBase &log);
    bool addKeyAttrPemNameValue(StringBuffer &name, const StringBuffer &value, StringBuffer &xmlOut, LogBase &log);

    // Base64 content of a child element ("*:Tag" patterns) into a number; the content is
    // taken out of the document and wiped there.
    static bool xmlContentToMpInt(ClsXml &xml, const char *tag, mp_int &out, LogBase &log);
    // A base64url member of a JWK into a number.
    static bool jwkContentToMpInt(ClsJsonObject &jwk, const char *name, mp_int &out, LogBase &log);

    StringBuffer m_keyAttributes;
};

} // namespace velmora
