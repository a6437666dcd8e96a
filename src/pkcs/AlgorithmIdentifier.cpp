/*
 * Maps digest identifiers to OIDs and back through one table, and converts the chosen OID to and
 * from ASN.1. An object gets its OID from setHashAlgorithm or from loadAlgIdAsn, and
 * generateDigestAsn then writes whichever OID is held. Both ways of filling the object clear it
 * first, so a failed lookup or parse leaves no OID, a state generateDigestAsn refuses.
 */
#include "pkcs/AlgorithmIdentifier.h"

#include <cstring>

#include "asn1/Asn1.h"
#include "foundation/LogBase.h"
#include "pkcs/PkcsAsn.h"

namespace velmora {

namespace {

struct DigestOid {
    int id;
    const char *oid;
};

// Searched from the top in both directions, so each id and each OID must stay unique. Id 7 gives
// "2.16.840.1.101.3.4.2.1" and that text gives 7; id 6 has no row and gives nothing.
const DigestOid kDigestOids[] = {
    {1, "1.3.14.3.2.26"},           {2, "2.16.840.1.101.3.4.2.2"},  {3, "2.16.840.1.101.3.4.2.3"},
    {4, "1.2.840.113549.2.2"},      {5, "1.2.840.113549.2.5"},      {7, "2.16.840.1.101.3.4.2.1"},
    {13, "1.2.643.2.2.9"},          {19, "2.16.840.1.101.3.4.2.7"}, {20, "2.16.840.1.101.3.4.2.8"},
    {21, "2.16.840.1.101.3.4.2.9"}, {22, "2.16.840.1.101.3.4.2.10"},
};

} // namespace

AlgorithmIdentifier::AlgorithmIdentifier() : m_hasParams(false) {}

AlgorithmIdentifier::~AlgorithmIdentifier() {}

void AlgorithmIdentifier::clear()
{
    m_oid.clear();
    m_hasParams = false;
}

bool AlgorithmIdentifier::getHashAlgorithmOid(int hashId, StringBuffer &out)
{
    out.clear();
    for (const DigestOid &d : kDigestOids)
        if (d.id == hashId)
            return out.append(d.oid);
    return false;
}

int AlgorithmIdentifier::hashIdFromOid(const char *oid)
{
    if (!oid)
        return 0;
    for (const DigestOid &d : kDigestOids)
        if (strcmp(d.oid, oid) == 0)
            return d.id;
    // Zero can mean "no match" because no row uses it as an id.
    return 0;
}

bool AlgorithmIdentifier::setHashAlgorithm(int hashId)
{
    clear();
    if (!getHashAlgorithmOid(hashId, m_oid))
        return false;
    m_hasParams = true;
    return true;
}

Asn1 *AlgorithmIdentifier::generateDigestAsn(LogBase &log, bool nullParams)
{
    if (m_oid.getSize() == 0) {
        log.LogError("No digest algorithm is set.");
        return nullptr;
    }
    Asn1 *s = Asn1::newSequence();
    if (!s)
        return nullptr;
    // Frees the sequence on the early returns below; release() hands it to the caller on success.
    Asn1Releaser owner(s);
    if (!pkcsAddPart(*s, Asn1::newOid(m_oid.getString()))) {
        log.LogError("Invalid digest algorithm OID.");
        return nullptr;
    }
    // The argument alone decides here; m_hasParams is not consulted.
    if (nullParams) {
        if (!pkcsAddPart(*s, Asn1::newNull()))
            return nullptr;
    }
    return owner.release();
}

bool AlgorithmIdentifier::loadAlgIdAsn(Asn1 &node, LogBase &log)
{
    clear();
    Asn1 *oid = node.isSequence() ? node.getAsnPart(0) : nullptr;
    if (!oid || !oid->isOid() || !oid->GetOid(m_oid)) {
        log.LogError("Not an AlgorithmIdentifier.");
        m_oid.clear();
        return false;
    }
    // Records only that a second part exists, not what it holds.
    m_hasParams = node.numAsnParts() > 1;
    return true;
}

} // namespace velmora
