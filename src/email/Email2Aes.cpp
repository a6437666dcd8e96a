// E-mail model: password-based AES encryption of every body (see Email2.h). An encrypted part
// holds the base64 text (CR LF line breaks) of its encrypted body bytes, transfer encoding
// "base64", and keeps its former transfer encoding in "x-original-encoding" (empty when it
// had none). The cipher object and settings (mode, padding, key, IV) are the caller's.
#include "email/Email2.h"

#include "crypto/SymCipher.h"
#include "encoding/ContentCoding.h"

namespace velmora {

namespace {

const char kOriginalEncoding[] = "x-original-encoding";

} // namespace

bool Email2::aesStandardEncryptAnsi(_vmCrypt &cipher, _vmSymSettings &settings, LogBase &log)
{
    if (!isValidEmail())
        return false;
    if (m_body.getSize()) {
        DataBuffer enc;
        if (!cipher.encryptAll(settings, m_body, enc, log)) {
            log.LogError("Failed to encrypt an email body.");
            return false;
        }
        StringBuffer b64;
        ContentCoding cc;
        if (!cc.encodeBase64(enc.getData2(), enc.getSize(), b64)) {
            log.LogError("Failed to base64 encode an encrypted email body.");
            return false;
        }
        m_body.clear();
        m_body.append(b64);
        m_header.replaceMimeFieldUtf8_a(kOriginalEncoding, m_encoding.getString(), false, true, log);
        setContentEncodingNonRecursive("base64", log);
    }
    for (int i = 0; i < getNumParts(); ++i) {
        Email2 *p = getPart(i);
        if (p && !p->aesStandardEncryptAnsi(cipher, settings, log))
            return false;
    }
    return true;
}

bool Email2::aesStandardDecryptAnsi(_vmCrypt &cipher, bool bodiesAreRaw, _vmSymSettings &settings, LogBase &log)
{
    if (!isValidEmail())
        return false;
    LogContextExitor ctx(log, "email_aesDecrypt", log.m_verboseLogging);
    DataBuffer in;
    if (bodiesAreRaw) {
        in.append(m_body);
    } else {
        StringBuffer text;
        text.append(m_body);
        LogNull quiet;
        if (m_body.getSize() && ContentCoding::isBase64(text.getString(), text.getSize(), quiet))
            ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), in);
        else
            in.append(m_body);
    }
    DataBuffer plain;
    if (in.getSize() && !cipher.decryptAll(settings, in, plain, log)) {
        log.LogError("Failed to decrypt an email body.");
        return false;
    }
    m_body.takeData(plain);
    StringBuffer original;
    m_header.getMimeFieldUtf8(kOriginalEncoding, original);
    m_header.removeMimeField(kOriginalEncoding, true);
    setContentEncodingNonRecursive(original.getString(), log);
    for (int i = 0; i < getNumParts(); ++i) {
        Email2 *p = getPart(i);
        if (p && !p->aesStandardDecryptAnsi(cipher, bodiesAreRaw, settings, log))
            return false;
    }
    return true;
}

} // namespace velmora
