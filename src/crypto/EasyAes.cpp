/*
 * Encrypts and decrypts whole buffers or strings with AES-CBC in a single call. Both buffer calls
 * end in easyAesRun, which builds fresh settings and a fresh cipher object for each operation, so
 * no state passes from one call to the next. The string calls wrap the buffer calls in base64 and
 * rewrite their argument in place: the old text is wiped before the result is stored, so a failed
 * cipher run leaves it empty.
 */
#include "crypto/EasyAes.h"

#include <cstring>

#include "crypto/Aes.h"
#include "crypto/CryptSettings.h"
#include "crypto/PassPhrase.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

const int kAesCipherId = 2;

// CBC, PKCS#7, no IV (the chaining register starts as zeros), the rounded key length, and the
// key from the pass phrase or the raw bytes.
void easyAesSettings(int keyBits, const char *passPhrase, const DataBuffer &rawKey, _vmSymSettings &s)
{
    s.m_cipherMode = CipherMode::kCbc;
    s.m_paddingScheme = PaddingScheme::kPkcs7;
    s.setKeyLength(keyBits, kAesCipherId);
    // A non-null pass phrase wins over rawKey, even when it is empty; the string calls rely on
    // this and hand in an empty rawKey.
    if (passPhrase)
        s.setKeyByNullTerminated(passPhrase);
    else {
        s.m_secretKey.secureClear();
        s.m_secretKey.append(rawKey);
    }
}

} // namespace

namespace {

// One whole-buffer operation; the input is only read (borrowed, never copied or changed).
bool easyAesRun(bool encrypt, int keyBits, const char *passPhrase, const DataBuffer &rawKey,
                const unsigned char *data, unsigned int n, DataBuffer &out, LogBase &log)
{
    out.clear();
    // Tested before the null check, so null data with length 0 counts as success.
    if (n == 0)
        return true;
    if (!data)
        return false;
    DataBuffer in;
    in.borrowData(const_cast<unsigned char *>(data), n);
    _vmSymSettings settings;
    easyAesSettings(keyBits, passPhrase, rawKey, settings);
    _vmCryptAes2 aes;
    return encrypt ? aes.encryptAll(settings, in, out, log) : aes.decryptAll(settings, in, out, log);
}

} // namespace

bool EasyAes::encryptData(int keyBits, const char *passPhrase, DataBuffer &rawKey, const unsigned char *data,
                          unsigned int n, DataBuffer &out, LogBase &log)
{
    return easyAesRun(true, keyBits, passPhrase, rawKey, data, n, out, log);
}

bool EasyAes::decryptData(int keyBits, const char *passPhrase, DataBuffer &rawKey, const unsigned char *data,
                          unsigned int n, DataBuffer &out, LogBase &log)
{
    return easyAesRun(false, keyBits, passPhrase, rawKey, data, n, out, log);
}

bool EasyAes::aesEncryptString(int keyBits, const char *passPhrase, StringBuffer &text, LogBase &log)
{
    if (text.getSize() == 0)
        return true;
    if (!passPhrase) {
        text.secureClear();
        return false;
    }
    DataBuffer noKey;
    DataBuffer cipher;
    bool ok = encryptData(keyBits, passPhrase, noKey, (const unsigned char *)text.getString(), text.getSize(),
                          cipher, log);
    // The cipher run reads the text in place, so the wipe has to wait until here. A 5-byte text
    // gives 16 cipher bytes and 24 base64 characters.
    text.secureClear();
    if (!ok)
        return false;
    return ContentCoding::encodeBase64_noCrLf(cipher.getData2(), cipher.getSize(), text);
}

bool EasyAes::aesDecryptString(int keyBits, const char *passPhrase, StringBuffer &text, LogBase &log)
{
    if (text.getSize() == 0)
        return true;
    if (!passPhrase) {
        text.secureClear();
        return false;
    }
    DataBuffer cipher;
    // Text that decodes to no bytes is refused here, because decryptData reports success for
    // length 0.
    if (!ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), cipher) || cipher.getSize() == 0) {
        log.LogError("The text is not base64.");
        text.secureClear();
        return false;
    }
    DataBuffer noKey;
    DataBuffer plain;
    plain.setSecure(true);
    bool ok = decryptData(keyBits, passPhrase, noKey, cipher.getData2(), cipher.getSize(), plain, log);
    text.secureClear();
    if (ok)
        ok = text.appendN((const char *)plain.getData2(), plain.getSize());
    plain.secureClear();
    return ok;
}

} // namespace velmora
