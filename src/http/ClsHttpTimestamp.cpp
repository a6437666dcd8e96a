// RFC 3161 time-stamp requests: the DER TimeStampReq for a digest, and the check of an
// authority's TimeStampResp. Nothing is sent here: the application posts the request to the
// authority itself.
//
// A reply is only ever accepted for the request this object made last: its message imprint
// and nonce must be the ones that request carried (RFC 3161 section 2.4.2), so a valid token
// stamped for another document is refused (-2). Without a request made, the check fails (-1).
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
    DataBuffer der;
    bool ok = createTimestampRequest(hashAlg, hashVal, reqPolicyOid, addNonce, reqTsaCert, der, m_log);
    if (ok) {
        CritSecExitor csBd(&outBinData);
        outBinData.bytes().clear();
        ok = outBinData.bytes().append(der);
    }
    // A failed call leaves no request to compare a later reply with.
    m_lastTimestampRequest.clear();
    if (ok)
        m_lastTimestampRequest.append(der);
    logSuccessFailure(ok);
    return ok;
}

int ClsHttp::VerifyTimestampReply(ClsBinData &timestampReply, ClsCert &tsaCert)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyTimestampReply");
    m_log.clearLastJsonData();
    int rv = -1;
    if (m_lastTimestampRequest.getSize() == 0) {
        m_log.LogError("No time-stamp request was made with CreateTimestampRequest, so the reply cannot be "
                       "matched to one.");
    } else {
        DataBuffer reply;
        {
            CritSecExitor csBd(&timestampReply);
            reply.append(timestampReply.bytes());
        }
        DataBuffer token;
        rv = verifyTimestampReply(reply, m_lastTimestampRequest, &tsaCert, *this, token, m_log);
    }
    m_log.LogDataLong("retval", rv);
    return rv;
}

} // namespace velmora
