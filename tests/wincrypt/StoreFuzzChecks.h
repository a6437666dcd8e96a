// The property the certificate-store source fuzz target checks, shared with the replay test:
// arbitrary file bytes read as a store file (PEM blocks or one DER certificate) and as a key
// file never crash, and every certificate kept is indexed consistently (its SHA-1, MD5 and
// DER find it, and its subject Name is a SEQUENCE). Returns false when the property fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "asn1/DerTlv.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "wincrypt/CertSourceCache.h"
#include "wincrypt/MsCertificate.h"

namespace vmfuzz {

inline bool checkStoreSource(const uint8_t *data, size_t size)
{
    using namespace velmora;
    LogNull log;
    DataBuffer bytes;
    bytes.append(data, (unsigned)size);
    CertSource src;
    int added = src.addFileBytes(bytes, "/nonexistent.key", log);
    if (added < 0 || (size_t)added < src.entries.size())
        return false;
    for (size_t i = 0; i < src.entries.size(); ++i) {
        const CertSourceEntry &e = *src.entries[i];
        if (!src.containsDer(e.der) || src.bySha1.count(e.sha1) == 0 || src.byMd5.count(e.md5) == 0)
            return false;
        if (e.sha1.size() != 20 || e.md5.size() != 16)
            return false;
        DerTlv name;
        if (!name.parse((const unsigned char *)e.subjectDer.data(), (unsigned)e.subjectDer.size()) ||
            !name.isSequence())
            return false;
    }
    DataBuffer key;
    if (MsCertificate::readKeyFileBytes(bytes, key, log) && key.getSize() == 0)
        return false;
    return true;
}

} // namespace vmfuzz
