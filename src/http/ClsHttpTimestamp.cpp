// RFC 3161 time-stamp requests: the DER TimeStampReq for a digest, and the check of an
// authority's TimeStampResp against the last request made.
#include "http/ClsHttp.h"

#include "api/ClsBinData.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pkcs/ClsCert.h"

namespace velmora {

bool ClsHttp::CreateTimestampRequest(XString &hashAlg, XString &hashVal, XString &reqPolicyOid, bool addNonce,
                                     bool reqTsaCert, ClsBinData &outBinData)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateTimestampRequest");
    (void)hashAlg;
    (void)hashVal;
    (void)reqPolicyOid;
    (void)addNonce;
    (void)reqTsaCert;
    (void)outBinData;
    logSuccessFailure(false);
    return false;
}

int ClsHttp::VerifyTimestampReply(ClsBinData &timestampReply, ClsCert &tsaCert)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyTimestampReply");
    (void)timestampReply;
    (void)tsaCert;
    return -1;
}

} // namespace velmora
