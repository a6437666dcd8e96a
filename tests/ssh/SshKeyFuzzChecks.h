// The property the RFC 4716 public key fuzz target checks, shared with the seed-replay test:
// any text handed to the SSH key object's FromRfc4716PublicKey gives no crash and no hang; a
// text that loads gives a public key with a type, and that key written again by
// ToRfc4716PublicKey reads back to the same public key blob and the same comment. Refusing
// the input is never a violation, but a refused input must leave the object without a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pubkey/PublicKey.h"
#include "ssh/ClsSshKey.h"
#include "pubkey/SshMessage.h"

namespace sshkeyfuzz {

using namespace velmora;

inline bool blobOf(ClsSshKey &k, DataBuffer &blob)
{
    LogNull log;
    _vmPublicKey copy;
    return k.toKey(copy, log) && SshMessage::keyToPuttyPublicKeyBlob(copy, blob, log);
}

inline bool checkRfc4716(const uint8_t *data, size_t size)
{
    ClsSshKey *k = ClsSshKey::createNewCls();
    if (!k) return true;
    XString text;
    text.appendUtf8N((const char *)data, (unsigned)size);
    bool good = true;
    if (!k->FromRfc4716PublicKey(text)) {
        good = !k->hasPublicKeyLoaded();
    } else {
        XString type, comment, written, comment2;
        k->get_KeyType(type);
        k->get_Comment(comment);
        DataBuffer blob, blob2;
        good = k->hasPublicKeyLoaded() && !type.equalsUtf8("none") && blobOf(*k, blob) && k->ToRfc4716PublicKey(written);
        ClsSshKey *again = good ? ClsSshKey::createNewCls() : nullptr;
        if (again) {
            good = again->FromRfc4716PublicKey(written) && blobOf(*again, blob2) && blob.equals(blob2);
            again->get_Comment(comment2);
            good = good && comment.equalsUtf8(comment2.getUtf8());
            again->deleteSelf();
        }
    }
    k->deleteSelf();
    return good;
}

} // namespace sshkeyfuzz
