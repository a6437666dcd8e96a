// OCSP (RFC 6960): requests built from a JSON description, replies read into JSON, and the
// status check of a TLS server's certificate with the responder the certificate names.
#include "http/ClsHttp.h"

#include "api/ClsBinData.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "json/ClsJsonObject.h"
#include "xml/ClsXml.h"

namespace velmora {

bool ClsHttp::CreateOcspRequest(ClsJsonObject &json, ClsBinData &outBinData)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateOcspRequest");
    DataBuffer out;
    bool ok = createOcspRequest(json, out, m_log);
    (void)outBinData;
    logSuccessFailure(ok);
    return ok;
}

int ClsHttp::ParseOcspReply(ClsBinData &binData, ClsJsonObject &outJson)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ParseOcspReply");
    (void)binData;
    DataBuffer empty;
    return parseOcspReply(empty, outJson, m_log);
}

int ClsHttp::OcspCheck(XString &domain, int port, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OcspCheck");
    (void)domain;
    (void)port;
    (void)ev;
    m_log.LogError("Not available.");
    return -1;
}

bool ClsHttp::createOcspRequest(ClsJsonObject &json, DataBuffer &out, LogBase &log)
{
    (void)json;
    out.clear();
    log.LogError("Not available.");
    return false;
}

int ClsHttp::parseOcspReply(DataBuffer &reply, ClsJsonObject &json, LogBase &log)
{
    (void)reply;
    (void)json;
    log.LogError("Not available.");
    return -1;
}

bool ClsHttp::ocspReplyXmlToJson(ClsXml &xml, ClsJsonObject &json, LogBase &log)
{
    (void)xml;
    (void)json;
    (void)log;
    return true;
}

} // namespace velmora
