// The property the certificate-object fuzz target checks, shared with the replay test.
//
//  - Certificate::createFromBinary2 on arbitrary bytes (DER, p7b, PEM, PEM PKCS#7, base64 of
//    any of these, UTF-16LE base64) terminates and gives null or a certificate whose DER is
//    not empty; every accessor, export, the information XML, a pin check and a self-check of
//    the signature terminate on it, and its reference count drops it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asn1/Asn1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pubkey/PublicKey.h"
#include "system/VelmoraSysTime.h"
#include "xml/ClsXml.h"

namespace vmfuzz {

inline bool checkCertBinary(const uint8_t *data, size_t size)
{
    using namespace velmora;
    LogNull log;
    Certificate *c = Certificate::createFromBinary2(reinterpret_cast<const char *>(data), (unsigned)size, nullptr, log);
    if (!c)
        return true;
    c->incRefCount();
    bool ok = c->getDEREncodedCertSize() != 0;
    XString s;
    StringBuffer sb;
    DataBuffer db;
    VelmoraSysTime t;
    c->getSubjectDN(s, log);
    c->getIssuerDN_noTags(s, log);
    c->getDN_ordered(true, false, true, 2, s, log);
    for (const char *part : {"CN", "S", "E", "2.5.4.5", "1.2.3"})
        c->getSubjectPart(part, s, log);
    Asn1 *dn = c->getIssuerDnAsn(log);
    if (dn)
        dn->decRefCount();
    for (int i = 0; i < 3; ++i)
        c->getPartDer(i, db, log);
    c->getSerialDecimal(s, log);
    c->getIssuerSerial(s, log);
    c->getVersion(log);
    c->getValidFrom(t, log);
    c->getValidTo(t, log);
    c->isCertExpired(log);
    c->getRfc822Name(s, log);
    c->getEmailAddress(s, log);
    c->getSubjectKeyIdentifier(sb, log);
    c->getAuthorityKeyIdentifier(db, &s, log);
    c->getVelmoraKeyId64(sb, log);
    c->getIntendedKeyUsage(log);
    c->getCertKeyType(log);
    c->getPublicKeyAsPkcs8DER(db, log);
    c->forSecureEmail(log);
    c->forServerAuthentication(log);
    c->getOcspUrl(sb, log);
    sb.clear();
    c->getPem(sb, log);
    c->getX509PKIPathv1(sb, log);
    c->getSha1ThumbprintX(s, log);
    XString pins("sha256, base64, AAAA, ");
    c->getX509Ptr()->matchesPinSet(pins, log);
    ClsXml *xml = ClsXml::createNewCls();
    if (xml) {
        c->getX509Ptr()->toXmlInfo(*xml, log);
        xml->deleteSelf();
    }
    c->verifyCertSignature(c, log);
    c->decRefCount();
    return ok;
}

} // namespace vmfuzz
