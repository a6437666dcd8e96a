// The S3 credential record (see HttpAwsS3.h).
#include "http/HttpAwsS3.h"

#include "foundation/LogBase.h"
#include "foundation/XString.h"

namespace velmora {

_vmAwsS3::_vmAwsS3() : m_region("us-east-1"), m_serviceName("s3"), m_signatureVersion(4), m_fixedClock(0) {}

_vmAwsS3::~_vmAwsS3() { m_secretKey.secureClear(); }

bool _vmAwsS3::setSecretKey(const char *utf8, LogBase &log)
{
    m_secretKey.secureClear();
    if (!utf8 || !*utf8)
        return true;
    return m_secretKey.setSecString(m_secretKeyKey, utf8, log);
}

bool _vmAwsS3::getSecretKey(XString &out, LogBase &log)
{
    out.setSecureX(true);
    out.clear();
    if (m_secretKey.isEmpty())
        return true;
    return m_secretKey.getSecStringX(m_secretKeyKey, out, log);
}

bool _vmAwsS3::getSecretKeySb(StringBuffer &out, LogBase &log)
{
    out.setSecureBuf(true);
    out.clear();
    if (m_secretKey.isEmpty())
        return true;
    return m_secretKey.getSecString(m_secretKeyKey, out, log);
}

} // namespace velmora
