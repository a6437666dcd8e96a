// Where the PKCS containers hand keys to the key holder (_vmPublicKey). The holder does not
// load keys yet: until it does, the containers keep every private key as its decrypted DER
// and these calls are the only places that change when it can.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;
class _vmPublicKey;

// Empties the holder.
void pkcsClearKeyHolder(_vmPublicKey &key);
// Loads a private or public key DER (PKCS#1, SEC1, DSA, PKCS#8, SubjectPublicKeyInfo) into
// the holder, emptying it first; false (holder untouched) when it cannot.
bool pkcsLoadKeyHolder(_vmPublicKey &key, const DataBuffer &der, LogBase &log);

} // namespace velmora
