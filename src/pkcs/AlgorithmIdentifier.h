// AlgorithmIdentifier: the X.509 AlgorithmIdentifier of a digest (OID and optional
// parameters), as DigestInfo, PKCS#7 and PKCS#12 MAC structures carry it.
//
// Hash identifiers are those of _vmHash: 1 SHA-1, 2 SHA-384, 3 SHA-512, 4 MD2, 5 MD5,
// 7 SHA-256, 13 GOST R 34.11-94, 19..22 SHA3-224..SHA3-512. Every other identifier has no
// digest OID here and is refused, never replaced by a default.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class Asn1;
class LogBase;

class AlgorithmIdentifier : public NonRefCountedObj {
public:
    AlgorithmIdentifier();
    ~AlgorithmIdentifier() override;

    // Empties out, then writes the dotted OID of the hash identifier; false (out left
    // empty) for an identifier without one.
    static bool getHashAlgorithmOid(int hashId, StringBuffer &out);
    // The hash identifier of a dotted digest OID, 0 when it names none of the above.
    static int hashIdFromOid(const char *oid);

    // Makes this the identifier of the digest; false (and empty) for an unknown identifier.
    bool setHashAlgorithm(int hashId);
    // SEQUENCE { OID, NULL } (or without parameters when nullParams is false), one reference
    // for the caller; null when no OID is set.
    Asn1 *generateDigestAsn(LogBase &log, bool nullParams);
    // Reads an AlgorithmIdentifier node: its OID, and its parameters' DER when present.
    bool loadAlgIdAsn(Asn1 &node, LogBase &log);

    void clear();

    StringBuffer m_oid;
    bool m_hasParams;
};

} // namespace velmora
