// The properties the certificate fuzz targets check, shared with the replay test. Each returns
// false when a property fails (the fuzz target then aborts).
//
//  - certificate loader: loading arbitrary bytes (DER, BER or a p7b) terminates, and every
//    getter on the result terminates; a loaded certificate gives back a non-empty DER.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asn1/Asn1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"
#include "system/VelmoraSysTime.h"

namespace vmfuzz {

inline bool checkX509Load(const uint8_t *data, size_t size)
{
    using namespace velmora;
    LogNull log;
    VelmoraX509Holder h;
    VelmoraX509 *x = h.getX509Ptr();
    if (!x)
        return false;
    bool ok = x->loadX509DerAlt(data, (unsigned)size, nullptr, log);
    if (ok && x->getCertDerSize() == 0)
        return false;
    XString s;
    DataBuffer d;
    StringBuffer sb;
    VelmoraSysTime t;
    x->get_Version(s, log);
    x->get_SerialNumber(s, log);
    x->get_SubjectSerial(s, log);
    x->get_SignatureAlgorithm(s, log);
    x->get_Signature(s, log);
    x->get_SignatureValue(d, log);
    x->get_PublicKeyAlgorithm(s, log);
    x->get_PublicKey(d, log);
    x->get_PublicKeyXml(sb, log);
    StringBuffer hn, en;
    hn.append("sha256");
    en.append("base64");
    x->getSpkiFingerprint(hn, en, s, log);
    x->get_Valid_To_or_From_UTC(true, t, log);
    x->get_Valid_To_or_From_UTC(false, t, log);
    x->isCertExpired(log);
    x->getExtensionDerDataByOid("2.5.29.17", d, log);
    x->getExtensionAsnXmlByOid("2.5.29.19", sb, log);
    x->getSubjectKeyIdentifier(sb, log);
    x->getAuthorityKeyIdentifier(sb, log);
    x->get_Sha1ThumbprintX(s, log);
    x->getCertHash(7, d, log);
    x->getVelmoraKeyId64(sb, log);
    for (int style = 0; style < 4; ++style) {
        x->getDN(true, true, s, log, style);
        x->getDN_reverseOrder(false, true, style, s, log);
    }
    x->getDN(false, false, s, log, 0);
    x->get_SubjectCN(s, log);
    x->get_IssuerO(s, log);
    x->get_IssuerSerial(s, log);
    x->isIssuerSelf(log);
    x->isIssuedBy(*x, log);
    x->matchesIssuerCnAndSerial("a", "01", log);
    x->getRfc822Name(s, log);
    x->getEmailAddress(s, log);
    Asn1 *a = x->getDnAsn(true, log);
    if (a)
        a->decRefCount();
    if (size < 4096)
        x->getXml(s, log);
    return true;
}

} // namespace vmfuzz
