// The key holder's key-text containers (declared in pubkey/KeyTextContainers.h).
#include "pubkey/KeyTextContainers.h"

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pkcs/ClsPem.h"
#include "pkcs/PemCrypt.h"
#include "pkcs/Pkcs8.h"

namespace velmora {

bool KeyTextContainers::pkcs8IsEncrypted(Asn1 &root, LogBase &log) { return Pkcs8::isEncrypted(root, log); }

bool KeyTextContainers::pkcs8Decrypt(Asn1 &root, XString &password, DataBuffer &out, _vmPublicKey *key,
                                     int &failPoint, LogBase &log)
{
    return Pkcs8::pkcs8_decrypt(root, password, out, key, failPoint, log);
}

bool KeyTextContainers::pkcs8Encrypt(DataBuffer &pkcs8Der, XString &password, int cipherAlg, int keyBits, int ivLen,
                                     DataBuffer &out, LogBase &log)
{
    return Pkcs8::getPkcs8Encrypted2(pkcs8Der, password, cipherAlg, keyBits, ivLen, out, log);
}

bool KeyTextContainers::pemEncryptBody(const char *cipherName, const char *password, const DataBuffer &der,
                                       StringBuffer &headersOut, DataBuffer &out, LogBase &log)
{
    return PemCrypt::encryptBody(cipherName, password, der, headersOut, out, log);
}

bool KeyTextContainers::pemFirstKey(bool wantPrivate, XString &text, XString &password, _vmPublicKey &found,
                                    LogBase &log)
{
    ClsPem *pem = ClsPem::createNewCls();
    if (!pem) return false;
    bool ok = false;
    if (!pem->loadPem(text, password, nullptr, log)) {
        log.LogError("Failed to load PEM");
    } else if (wantPrivate) {
        ok = pem->getFirstValidPrivateKey(found, log);
        if (!ok) log.LogError("Failed to find a valid private key.");
    } else {
        ok = pem->getFirstValidPublicKey(found, log);
        if (!ok) log.LogError("Failed to find a valid public key.");
    }
    pem->deleteSelf();
    return ok;
}

} // namespace velmora
