// The request object (see ClsHttpRequest.h).
#include "http/ClsHttpRequest.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"

namespace velmora {

namespace {

const char *const kNotBuilt = "This operation is not available yet.";

} // namespace

ClsHttpRequest::ClsHttpRequest() {}

ClsHttpRequest::~ClsHttpRequest()
{
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_setFromUrl.clear();
}

ClsHttpRequest *ClsHttpRequest::createNewCls() { return new (std::nothrow) ClsHttpRequest(); }

// ============================================================================ properties

void ClsHttpRequest::get_HttpVerb(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer v;
    m_req.getRequestVerb(v);
    out.setFromSbUtf8(v);
}

void ClsHttpRequest::put_HttpVerb(XString &verb)
{
    CritSecExitor cs(this);
    m_req.setRequestVerb(verb.getUtf8());
}

void ClsHttpRequest::get_Path(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_req.m_path);
}

void ClsHttpRequest::put_Path(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Path");
    m_log.LogDataX("path", path);
    m_req.setPathUtf8(path.getUtf8());
}

void ClsHttpRequest::get_HttpVersion(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_req.m_httpVersion);
}

void ClsHttpRequest::put_HttpVersion(XString &version)
{
    CritSecExitor cs(this);
    m_req.setHttpVersion(version.getUtf8());
}

void ClsHttpRequest::get_Charset(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_req.m_charset);
}

void ClsHttpRequest::put_Charset(XString &charset)
{
    CritSecExitor cs(this);
    m_req.m_charset.setString(charset.getUtf8());
}

bool ClsHttpRequest::get_SendCharset()
{
    CritSecExitor cs(this);
    return m_req.m_sendCharset;
}

void ClsHttpRequest::put_SendCharset(bool b)
{
    CritSecExitor cs(this);
    m_req.m_sendCharset = b;
}

void ClsHttpRequest::get_ContentType(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer t(m_req.m_contentType);
    t.chopAtFirstChar(';');
    t.trim2();
    out.setFromSbUtf8(t);
}

void ClsHttpRequest::put_ContentType(XString &contentType)
{
    CritSecExitor cs(this);
    StringBuffer t(contentType.getUtf8());
    t.trim2();
    m_req.m_contentType.setString(t);
    m_req.m_explicitContentType = t.getSize() != 0;
}

void ClsHttpRequest::get_Boundary(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_req.m_boundary);
}

void ClsHttpRequest::put_Boundary(XString &boundary)
{
    CritSecExitor cs(this);
    m_req.m_boundary.setString(boundary.getUtf8());
}

void ClsHttpRequest::get_EntireHeader(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "get_EntireHeader");
    m_req.genHeaderX(false, out, m_log);
}

void ClsHttpRequest::put_EntireHeader(XString &header)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "put_EntireHeader");
    m_req.setHeaderX(header.getUtf8(), m_log);
}

int ClsHttpRequest::get_NumHeaderFields()
{
    CritSecExitor cs(this);
    return m_req.get_NumHeaderFields();
}

int ClsHttpRequest::get_NumParams()
{
    CritSecExitor cs(this);
    return m_req.get_NumParams();
}

// ============================================================================ presets

void ClsHttpRequest::presetVerb(const char *verb, const char *contentType, bool dropBodyFields)
{
    CritSecExitor cs(this);
    m_req.setRequestVerb(verb);
    if (contentType) m_req.m_contentType.setString(contentType);
    if (dropBodyFields) {
        m_req.removeHeaderField("Content-Type");
        m_req.removeHeaderField("Content-Length");
    }
}

void ClsHttpRequest::UsePost() { presetVerb("POST", "application/x-www-form-urlencoded", false); }
void ClsHttpRequest::UsePostMultipartForm() { presetVerb("POST", "multipart/form-data", false); }
void ClsHttpRequest::UseUpload() { presetVerb("POST", "multipart/form-data", false); }
void ClsHttpRequest::UseUploadPut() { presetVerb("PUT", "multipart/form-data", false); }
void ClsHttpRequest::UsePut() { presetVerb("PUT", nullptr, false); }
void ClsHttpRequest::UseGet() { presetVerb("GET", nullptr, true); }
void ClsHttpRequest::UseHead() { presetVerb("HEAD", nullptr, true); }
void ClsHttpRequest::UseDelete() { presetVerb("DELETE", nullptr, true); }

void ClsHttpRequest::UseXmlHttp(XString &xmlText)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseXmlHttp");
    presetVerb("POST", "text/xml", false);
    m_req.setAltBodyText(xmlText.getUtf8());
}

// ============================================================================ not yet built

#define VM_HTTPREQ_STUB(name)                                                                                \
    CritSecExitor cs(this);                                                                                  \
    LogContextExitor ctx(*this, name);                                                                       \
    m_log.LogError(kNotBuilt);                                                                               \
    logSuccessFailure(false)

void ClsHttpRequest::AddHeader(XString &, XString &) { VM_HTTPREQ_STUB("AddHeader"); }
bool ClsHttpRequest::RemoveHeader(XString &) { VM_HTTPREQ_STUB("RemoveHeader"); return false; }
bool ClsHttpRequest::GetHeaderField(XString &, XString &) { VM_HTTPREQ_STUB("GetHeaderField"); return false; }
bool ClsHttpRequest::GetHeaderName(int, XString &) { VM_HTTPREQ_STUB("GetHeaderName"); return false; }
bool ClsHttpRequest::GetHeaderValue(int, XString &) { VM_HTTPREQ_STUB("GetHeaderValue"); return false; }
bool ClsHttpRequest::AddSubHeader(int, XString &, XString &) { VM_HTTPREQ_STUB("AddSubHeader"); return false; }
void ClsHttpRequest::AddFirefoxFields() { VM_HTTPREQ_STUB("AddFirefoxFields"); }
void ClsHttpRequest::AddParam(XString &, XString &) { VM_HTTPREQ_STUB("AddParam"); }
void ClsHttpRequest::RemoveParam(XString &) { VM_HTTPREQ_STUB("RemoveParam"); }
void ClsHttpRequest::RemoveAllParams() { VM_HTTPREQ_STUB("RemoveAllParams"); }
bool ClsHttpRequest::GetParam(XString &, XString &) { VM_HTTPREQ_STUB("GetParam"); return false; }
bool ClsHttpRequest::GetParamName(int, XString &) { VM_HTTPREQ_STUB("GetParamName"); return false; }
bool ClsHttpRequest::GetParamValue(int, XString &) { VM_HTTPREQ_STUB("GetParamValue"); return false; }
bool ClsHttpRequest::GetUrlEncodedParams(XString &) { VM_HTTPREQ_STUB("GetUrlEncodedParams"); return false; }
void ClsHttpRequest::SetFromUrl(XString &, bool) { VM_HTTPREQ_STUB("SetFromUrl"); }
bool ClsHttpRequest::AddFileForUpload(XString &, XString &) { VM_HTTPREQ_STUB("AddFileForUpload"); return false; }
bool ClsHttpRequest::AddFileForUpload2(XString &, XString &, XString &) { VM_HTTPREQ_STUB("AddFileForUpload2"); return false; }
bool ClsHttpRequest::AddStringForUpload(XString &, XString &, XString &, XString &) { VM_HTTPREQ_STUB("AddStringForUpload"); return false; }
bool ClsHttpRequest::AddStringForUpload2(XString &, XString &, XString &, XString &, XString &) { VM_HTTPREQ_STUB("AddStringForUpload2"); return false; }
bool ClsHttpRequest::AddBytesForUpload(XString &, XString &, DataBuffer &) { VM_HTTPREQ_STUB("AddBytesForUpload"); return false; }
bool ClsHttpRequest::AddBytesForUpload2(XString &, XString &, DataBuffer &, XString &) { VM_HTTPREQ_STUB("AddBytesForUpload2"); return false; }
bool ClsHttpRequest::AddBdForUpload(XString &, XString &, ClsBinData &, XString &) { VM_HTTPREQ_STUB("AddBdForUpload"); return false; }
bool ClsHttpRequest::LoadBodyFromString(XString &, XString &) { VM_HTTPREQ_STUB("LoadBodyFromString"); return false; }
bool ClsHttpRequest::LoadBodyFromSb(ClsStringBuilder &, XString &) { VM_HTTPREQ_STUB("LoadBodyFromSb"); return false; }
bool ClsHttpRequest::LoadBodyFromBytes(DataBuffer &) { VM_HTTPREQ_STUB("LoadBodyFromBytes"); return false; }
bool ClsHttpRequest::LoadBodyFromBd(ClsBinData &) { VM_HTTPREQ_STUB("LoadBodyFromBd"); return false; }
bool ClsHttpRequest::LoadBodyFromFile(XString &) { VM_HTTPREQ_STUB("LoadBodyFromFile"); return false; }
bool ClsHttpRequest::StreamBodyFromFile(XString &) { VM_HTTPREQ_STUB("StreamBodyFromFile"); return false; }
bool ClsHttpRequest::StreamChunkFromFile(XString &, XString &, XString &) { VM_HTTPREQ_STUB("StreamChunkFromFile"); return false; }
bool ClsHttpRequest::GenerateRequestText(XString &) { VM_HTTPREQ_STUB("GenerateRequestText"); return false; }
bool ClsHttpRequest::GenerateRequestFile(XString &) { VM_HTTPREQ_STUB("GenerateRequestFile"); return false; }
bool ClsHttpRequest::ToXml(XString &) { VM_HTTPREQ_STUB("ToXml"); return false; }
bool ClsHttpRequest::FromXml(XString &) { VM_HTTPREQ_STUB("FromXml"); return false; }
bool ClsHttpRequest::AddMwsSignature(XString &, XString &) { VM_HTTPREQ_STUB("AddMwsSignature"); return false; }

void ClsHttpRequest::setFromUrlUtf8(const char *url, bool clearParams, LogBase &log)
{
    CritSecExitor cs(this);
    m_req.setFromFullUrlUtf8(url, clearParams, log);
}

void ClsHttpRequest::put_PathUtf8(const char *path)
{
    CritSecExitor cs(this);
    m_req.setPathUtf8(path);
}

void ClsHttpRequest::setHeaderFieldUtf8(const char *name, const char *value, LogBase &log)
{
    CritSecExitor cs(this);
    m_req.setHeaderFieldUtf8(name, value, true, log);
}

bool ClsHttpRequest::hasHeaderField(const char *name)
{
    CritSecExitor cs(this);
    return m_req.hasHeaderField(name);
}

void ClsHttpRequest::logRequest(LogBase &log)
{
    CritSecExitor cs(this);
    m_req.logRequest(log);
}

void ClsHttpRequest::addParam(const char *name, const char *value, LogBase &)
{
    if (!name) return;
    CritSecExitor cs(this);
    m_req.addRequestDataUtf8(name, value);
}

void ClsHttpRequest::AddParamInt(const char *name, int value)
{
    StringBuffer v;
    v.append(value);
    LogNull quiet;
    addParam(name, v.getString(), quiet);
}

bool ClsHttpRequest::AddCookies(const char *, const char *, const char *) { return false; }
bool ClsHttpRequest::streamBodyFromFile(const char *path, long long offset, long long length)
{
    CritSecExitor cs(this);
    m_req.m_data.m_bodyFilePath.setString(path ? path : "");
    m_req.m_data.m_fileOffset = offset;
    m_req.m_data.m_fileChunkSize = length;
    return true;
}
bool ClsHttpRequest::loadBodyFromBytes(const DataBuffer &bytes, LogBase &)
{
    CritSecExitor cs(this);
    m_req.setAltBody(bytes);
    return true;
}
bool ClsHttpRequest::loadBodyFromString(XString &, XString &, LogBase &log)
{
    log.LogError(kNotBuilt);
    return false;
}
bool ClsHttpRequest::generateText(XString &, LogBase &) { return false; }
bool ClsHttpRequest::generateFile(XString &, LogBase &) { return false; }
bool ClsHttpRequest::mwsSign(XString &, XString &, LogBase &) { return false; }

} // namespace velmora
