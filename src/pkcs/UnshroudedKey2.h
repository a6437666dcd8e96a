// UnshroudedKey2: one private key of a PKCS container with its attributes: the key's
// decrypted DER (PKCS#1, SEC1, DSA or PKCS#8 PrivateKeyInfo, kept in a buffer wiped when
// freed), its PEM label, its bag attributes and the text of its "Key Attributes" lines
// (which the key holder's _vmKeyBase::setKeyAttributes reads). The PFX reader also loads
// the key into the holder m_key (its bag attributes set as well); the PEM container keeps
// the DER only and leaves the holder empty.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "pubkey/SafeBagAttributes.h"
#include "pubkey/PublicKey.h"

namespace velmora {

class LogBase;

class UnshroudedKey2 : public NonRefCountedObj {
public:
    UnshroudedKey2();
    ~UnshroudedKey2() override;
    // A new empty key object, or null when memory runs out.
    static UnshroudedKey2 *createNewObject();

    // The text _vmKeyBase::setKeyAttributes reads: the "Key Attributes" lines followed by
    // the block's BEGIN line. False (out empty) when the key has no attributes.
    bool keyAttributesPemText(StringBuffer &out) const;

    DataBuffer m_keyDer;
    StringBuffer m_pemLabel;
    StringBuffer m_keyAttributes;
    SafeBagAttributes m_bagAttributes;
    _vmPublicKey m_key;

    // A deep copy (DER, label, attributes and held key); null when memory runs out.
    UnshroudedKey2 *cloneKey(LogBase &log) const;
};

} // namespace velmora
