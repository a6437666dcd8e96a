// Secrets in memory; see SecureData.h.
#include "foundation/SecureData.h"

#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/SecretCipher.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"

namespace velmora {

vmSecureData::~vmSecureData()
{
    m_cipher.secureClearWithDeallocate();
}

bool vmSecureData::setSecData2(DataBuffer &key, const unsigned char *p, unsigned n, LogBase &log)
{
    key.setSecure(true);
    // The first secret stored under an empty key creates that key in the caller's buffer. The
    // caller must keep it, since later reads need the same bytes. A failure here returns before
    // the clear below, so the earlier secret survives.
    if (key.getSize() == 0 && !_vmSecretCipher::randomBytes(32, key)) {
        log.LogError("Failed to generate 32 random bytes.");
        return false;
    }
    // From here on the earlier secret is gone, even if encrypt fails. Null or zero-length input
    // stops after this step and leaves the secret empty.
    m_cipher.secureClear();
    if (!p || n == 0)
        return true;
    return _vmSecretCipher::encrypt(key, p, n, m_cipher, log);
}

bool vmSecureData::setSecData(DataBuffer &key, DataBuffer &plain)
{
    plain.setSecure(true);
    LogNull quiet;
    return setSecData2(key, plain.getData2(), plain.getSize(), quiet);
}

bool vmSecureData::getSecData(DataBuffer &key, DataBuffer &out, LogBase &log)
{
    key.checkValidityDb();
    out.checkValidityDb();
    key.setSecure(true);
    out.setSecure(true);
    out.secureClear();
    // This comes before the key check so that an empty secret reads back as empty output and
    // success even when no key exists yet.
    if (m_cipher.getSize() == 0)
        return true;
    if (key.getSize() == 0) {
        log.LogError("No key for the secret.");
        return false;
    }
    return _vmSecretCipher::decrypt(key, m_cipher.getData2(), m_cipher.getSize(), out, log);
}

bool vmSecureData::setFromSecureData(DataBuffer &key, DataBuffer &otherKey, vmSecureData &other)
{
    // The same object with a different key goes on and is encrypted again under the new key. That
    // works because plain is a separate copy by the time setSecData2 clears m_cipher.
    if (&other == this && &key == &otherKey)
        return true;
    if (other.isEmpty()) {
        m_cipher.secureClear();
        return true;
    }
    DataBuffer plain;
    plain.setSecure(true);
    LogNull quiet;
    if (!other.getSecData(otherKey, plain, quiet))
        return false;
    return setSecData2(key, plain.getData2(), plain.getSize(), quiet);
}

bool vmSecureString::setSecString(DataBuffer &key, const char *s, LogBase &log)
{
    // The terminating null is not stored, which is why the getters append by length. A null s is
    // stored as an empty secret.
    return m_data.setSecData2(key, (const unsigned char *)s, s ? (unsigned)strlen(s) : 0, log);
}

bool vmSecureString::getSecString(DataBuffer &key, StringBuffer &out, LogBase &log)
{
    out.clear();
    DataBuffer plain;
    plain.setSecure(true);
    if (!m_data.getSecData(key, plain, log))
        return false;
    return out.appendN((const char *)plain.getData2(), plain.getSize());
}

bool vmSecureString::getSecStringX(DataBuffer &key, XString &out, LogBase &log)
{
    out.setSecureX(true);
    out.secureClear();
    if (m_data.isEmpty())
        return true;
    DataBuffer plain;
    plain.setSecure(true);
    if (!m_data.getSecData(key, plain, log))
        return false;
    return out.appendUtf8N((const char *)plain.getData2(), plain.getSize());
}

bool vmSecureString::getSecBytesUtf8(DataBuffer &key, DataBuffer &out, LogBase &log)
{
    key.setSecure(true);
    out.setSecure(true);
    if (m_data.isEmpty())
        return true;
    return m_data.getSecData(key, out, log);
}

} // namespace velmora
