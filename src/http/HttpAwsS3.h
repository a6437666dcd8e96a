// _vmAwsS3: the AWS credentials and S3 signing choices of one HTTP object: the signature
// version (2 or 4), the access key id, the secret access key, the region and the service
// name. The request signing of the S3 operations reads them.
//
// The secret access key is held like the object's passwords: encrypted in memory under a key
// of its own, and wiped when replaced, cleared or destroyed; it is never logged.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/SecureData.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;
class XString;

class _vmAwsS3 {
public:
    _vmAwsS3();
    virtual ~_vmAwsS3();
    _vmAwsS3(const _vmAwsS3 &) = delete;
    _vmAwsS3 &operator=(const _vmAwsS3 &) = delete;

    // A value below 4 stores 2, 4 or more stores 4.
    void setSignatureVersion(int v) { m_signatureVersion = v < 4 ? 2 : 4; }
    int getSignatureVersion() const { return m_signatureVersion; }

    // The secret as UTF-8 text; an empty text clears it.
    bool setSecretKey(const char *utf8, LogBase &log);
    // out is put in wiping mode and receives the secret (empty when none is held).
    bool getSecretKey(XString &out, LogBase &log);
    bool getSecretKeySb(StringBuffer &out, LogBase &log);
    void wipeSecretKey() { m_secretKey.secureClear(); }

    StringBuffer m_accessKeyId;
    StringBuffer m_region;
    StringBuffer m_serviceName;

private:
    int m_signatureVersion;
    DataBuffer m_secretKeyKey;
    vmSecureString m_secretKey;
};

} // namespace velmora
