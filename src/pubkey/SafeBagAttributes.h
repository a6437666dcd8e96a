// SafeBagAttributes: the PKCS#12 bag attributes of a certificate or key: friendly name,
// local key id, Microsoft key container and provider names, and any other attribute as a
// name and value text. Constructed empty; filled by the PFX reader, by
// MsPrivateKeyInfo::copyToSafeBagAttributes, and from the "Bag Attributes" lines that
// `openssl pkcs12 -nodes` writes in front of each PEM block:
//
//     Bag Attributes
//         localKeyID: 3B 7F 01 ...
//         friendlyName: my key
//         Microsoft CSP Name: Microsoft Enhanced Cryptographic Provider v1.0
//
// ("Bag Attributes: <No Attributes>" gives none).
//
// The record lives with the key holder, the lowest layer that keeps one (keys and certificates
// both carry it); the PKCS layer includes it from here.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;

class SafeBagAttributes : public NonRefCountedObj {
public:
    SafeBagAttributes();
    ~SafeBagAttributes() override;

    void clear();
    bool isEmpty() const;
    void copyFrom(const SafeBagAttributes &src);

    // Takes one indented "name: value" line of a "Bag Attributes" section (trimmed). An
    // unparsable localKeyID fails; unknown names are kept in m_other.
    bool addPemAttributeLine(const StringBuffer &line, LogBase &log);
    // The "Bag Attributes" lines of these attributes (CR LF ended), as OpenSSL writes them.
    void toPemLines(StringBuffer &out) const;

    StringBuffer m_friendlyName;  // UTF-8
    DataBuffer m_localKeyId;
    StringBuffer m_keyContainerName;
    StringBuffer m_providerName;
    StringBuffer m_other;  // further "name: value" lines, LF separated
};

} // namespace velmora
