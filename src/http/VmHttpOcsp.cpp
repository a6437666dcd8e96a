// VmHttp: the OCSP and RFC 3161 time-stamp methods, each forwarding to the implementation
// object's member of that name.
#include "http/VmHttp.h"

#include "api/ClsBinData.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "foundation/PevCallbackRouter.h"
#include "http/ClsHttp.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonObject.h"
#include "pkcs/ClsCert.h"
#include "pkcs/VmCert.h"

using velmora::ClsHttp;

namespace {

velmora::HandleCall<VmHttp, ClsHttp> fwdOcsp(VmHttp &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsHttp>(h, method);
}

} // namespace

bool VmHttp::CreateOcspRequest(VmJsonObject &requestDetails, VmBinData &ocspRequest)
{
    return fwdOcsp(*this).status(&ClsHttp::CreateOcspRequest, requestDetails, ocspRequest);
}

int VmHttp::ParseOcspReply(VmBinData &ocspReply, VmJsonObject &replyData)
{
    return fwdOcsp(*this).read(-1, &ClsHttp::ParseOcspReply, ocspReply, replyData);
}

int VmHttp::OcspCheck(const char *domain, int port)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwdOcsp(*this).read(-1, &ClsHttp::OcspCheck, domain, port, progressSink(router));
}

bool VmHttp::CreateTimestampRequest(const char *hashAlg, const char *hashVal, const char *reqPolicyOid, bool addNonce,
                                    bool reqTsaCert, VmBinData &timestampToken)
{
    return fwdOcsp(*this).status(&ClsHttp::CreateTimestampRequest, hashAlg, hashVal, reqPolicyOid, addNonce,
                                 reqTsaCert, timestampToken);
}

int VmHttp::VerifyTimestampReply(VmBinData &timestampReply, VmCert &tsaCert)
{
    return fwdOcsp(*this).read(-1, &ClsHttp::VerifyTimestampReply, timestampReply, tsaCert);
}
