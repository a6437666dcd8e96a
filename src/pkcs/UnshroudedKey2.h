// UnshroudedKey2: one private key of a PKCS container with its attributes: the key's
// decrypted DER (PKCS#1, SEC1, DSA or PKCS#8 PrivateKeyInfo, kept in a buffer wiped when
// freed), its PEM label, its bag attributes and the text of its "Key Attributes" lines
// (which the key holder's _vmKeyBase::setKeyAttributes reads).
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "pkcs/SafeBagAttributes.h"

namespace velmora {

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
};

} // namespace velmora
