// CMS messages: loading and the accessors.
#include "pkcs/Pkcs7.h"

#include "foundation/LogBase.h"

namespace velmora {

Pkcs7::Pkcs7()
    : m_contentType(kNone), m_eContentOff(0), m_eContentLen(0), m_hasEContent(false), m_eContentJoined(false),
      m_encContentInfoOff(0), m_encContentInfoLen(0)
{
}

Pkcs7::~Pkcs7() { clear(); }

void Pkcs7::clear()
{
    m_contentType = kNone;
    m_contentTypeOid.clear();
    m_eContentTypeOid.clear();
    m_der.clear();
    m_joinedContent.clear();
    m_eContentOff = m_eContentLen = 0;
    m_hasEContent = m_eContentJoined = false;
    m_encContentInfoOff = m_encContentInfoLen = 0;
    m_recipientOffsets.clear();
}

bool Pkcs7::loadPkcs7Der(DataBuffer &, int, bool &useCryptoApi, SystemCerts *, LogBase &log)
{
    useCryptoApi = false;
    log.LogError("not yet");
    return false;
}

bool Pkcs7::getEncapsulatedContent(DataBuffer &) const { return false; }
int Pkcs7::numSignerInfos() const { return 0; }
bool Pkcs7::verifyDetachedSignature(_vmDataSource &, _clsCades &, SystemCerts &, LogBase &log)
{
    log.LogError("not yet");
    return false;
}
bool Pkcs7::verifyOpaqueSignature(DataBuffer &, _clsCades &, SystemCerts &, LogBase &log)
{
    log.LogError("not yet");
    return false;
}
bool Pkcs7::unOpaqueSign(_clsCades &, SystemCerts &, DataBuffer &, LogBase &log)
{
    log.LogError("not yet");
    return false;
}
int Pkcs7::numSignerCerts() const { return 0; }
Certificate *Pkcs7::getSignerCert_DoNotDelete(int) const { return nullptr; }
bool Pkcs7::getSignerTime(int, StringBuffer &out) const
{
    out.clear();
    return false;
}
int Pkcs7::getSignerHashAlg(int) const { return 0; }
bool Pkcs7::unEnvelopeEncrypted(SystemCerts &, DataBuffer &, DataBuffer &, bool &useCryptoApi, LogBase &log)
{
    useCryptoApi = false;
    log.LogError("not yet");
    return false;
}
bool Pkcs7::createPkcs7Signature(_vmDataSource &, bool, bool, int, bool, bool, _clsCades &, ExtPtrArray &,
                                 SystemCerts &, DataBuffer &, LogBase &log)
{
    log.LogError("not yet");
    return false;
}
bool Pkcs7::createPkcs7Enveloped(_vmDataSource &, long long, bool, int, int, ExtPtrArray &, int, int, bool,
                                 SystemCerts &, DataBuffer &, LogBase &log)
{
    log.LogError("not yet");
    return false;
}

} // namespace velmora
