#include "pkcs/PemCrypt.h"

#include <cstring>
#include <memory>

#include "crypto/Random.h"
#include "crypto/SymCipher.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "pkcs/Pkcs12Kdf.h"

namespace velmora {

namespace {

struct PemCipher {
    const char *name;
    int cipherId;
    int keyBits;   // as the cipher framework counts them
    unsigned keyBytes;
    unsigned ivBytes;
    int mode;      // 0 CBC, 2 CFB
};

const PemCipher kPemCiphers[] = {
    {"DES-EDE3-CBC", 7, 168, 24, 8, 0}, {"DES-EDE3-CFB", 7, 168, 24, 8, 2}, {"DES-CBC", 7, 56, 8, 8, 0},
    {"AES-128-CBC", 2, 128, 16, 16, 0}, {"AES-192-CBC", 2, 192, 24, 16, 0}, {"AES-256-CBC", 2, 256, 32, 16, 0},
};

const PemCipher *findCipher(const char *name)
{
    for (const PemCipher &c : kPemCiphers)
        if (vmStrICmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

// The value of the header line "name: value" (trimmed), false when absent.
bool headerValue(const StringBuffer &headers, const char *name, StringBuffer &value)
{
    value.clear();
    const char *s = headers.getString();
    size_t nlen = strlen(name);
    while (s && *s) {
        const char *eol = strchr(s, '\n');
        size_t len = eol ? (size_t)(eol - s) : strlen(s);
        if (len > nlen && vmStrNICmp(s, name, nlen) == 0 && s[nlen] == ':') {
            value.appendN(s + nlen + 1, (unsigned)(len - nlen - 1));
            value.trim2();
            return true;
        }
        s = eol ? eol + 1 : nullptr;
    }
    return false;
}

bool runPemCipher(bool encrypt, const PemCipher &pc, const DataBuffer &key, const DataBuffer &iv,
                  const DataBuffer &in, DataBuffer &out, LogBase &log)
{
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(pc.cipherId));
    if (!c)
        return false;
    _vmSymSettings s;
    s.m_cipherMode = pc.mode;
    s.m_paddingScheme = 0;
    s.m_keyLength = pc.keyBits;
    s.m_secretKey.setSecure(true);
    s.m_secretKey.append(key);
    s.setIV(iv);
    bool ok = encrypt ? c->encryptAll(s, in, out, log) : c->decryptAll(s, in, out, log);
    if (!ok)
        out.secureClear();
    return ok;
}

} // namespace

bool PemCrypt::isEncryptedHeader(const StringBuffer &headers)
{
    StringBuffer v;
    return headerValue(headers, "Proc-Type", v) && v.containsSubstringNoCase("ENCRYPTED");
}

bool PemCrypt::decryptBody(const StringBuffer &headers, const char *password, const DataBuffer &body,
                           DataBuffer &out, LogBase &log)
{
    out.secureClear();
    out.setSecure(true);
    StringBuffer dek;
    if (!headerValue(headers, "DEK-Info", dek)) {
        log.LogError("Proc-Type ENCRYPTED without DEK-Info.");
        return false;
    }
    const char *comma = strchr(dek.getString(), ',');
    if (!comma) {
        log.LogError("Malformed DEK-Info header.");
        return false;
    }
    StringBuffer name, ivHex;
    name.appendN(dek.getString(), (unsigned)(comma - dek.getString()));
    name.trim2();
    ivHex.append(comma + 1);
    ivHex.trim2();
    log.LogDataSb("dekInfoCipher", name);
    const PemCipher *pc = findCipher(name.getString());
    if (!pc) {
        log.LogError("Unsupported PEM encryption algorithm");
        return false;
    }
    DataBuffer iv;
    if (ivHex.getSize() != pc->ivBytes * 2 || !ivHex.hexStringToBinary(iv) || iv.getSize() != pc->ivBytes) {
        log.LogError("Invalid IV in DEK-Info.");
        return false;
    }
    DataBuffer key;
    if (!Pkcs12Kdf::opensslPasswordToKey(password, iv, pc->keyBytes, key, log))
        return false;
    if (!runPemCipher(false, *pc, key, iv, body, out, log)) {
        log.LogError("Failed to decrypt the PEM body (wrong password?)");
        return false;
    }
    return true;
}

bool PemCrypt::encryptBody(const char *cipherName, const char *password, const DataBuffer &der,
                           StringBuffer &headersOut, DataBuffer &out, LogBase &log)
{
    out.clear();
    headersOut.clear();
    const PemCipher *pc = findCipher(cipherName ? cipherName : "");
    if (!pc) {
        log.LogError("Unsupported PEM encryption algorithm");
        return false;
    }
    DataBuffer iv, key;
    if (!VelmoraRand::randomBytes2(pc->ivBytes, iv, log) ||
        !Pkcs12Kdf::opensslPasswordToKey(password, iv, pc->keyBytes, key, log) ||
        !runPemCipher(true, *pc, key, iv, der, out, log))
        return false;
    headersOut.append("Proc-Type: 4,ENCRYPTED\r\nDEK-Info: ");
    headersOut.append(pc->name);
    headersOut.appendChar(',');
    iv.toHexString(headersOut);
    headersOut.append("\r\n");
    return true;
}

} // namespace velmora
