// VmHttp: the methods (request headers, quick requests and downloads, requests with bodies,
// utility methods). Every method that can take long reports through the attached callback
// object.
#include "http/VmHttp.h"

#include "api/ClsBinData.h"
#include "api/ClsSecureString.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmSecureString.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "foundation/PevCallbackRouter.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "http/VmHttpRequest.h"
#include "http/VmHttpResponse.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonObject.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmPrivateKey.h"

using velmora::ClsHttp;
using velmora::XString;

namespace {

velmora::HandleCall<VmHttp, ClsHttp> fwd(VmHttp &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsHttp>(h, method);
}

bool encodeText(ClsHttp &, XString &text, XString &out) { return ClsHttp::UrlEncode(text, out); }
bool decodeText(ClsHttp &, XString &text, XString &out) { return ClsHttp::UrlDecode(text, out); }
void setHeader(ClsHttp &h, XString &name, XString &value) { h.SetRequestHeader(name, value); }
void removeHeader(ClsHttp &h, XString &name) { h.RemoveRequestHeader(name); }

} // namespace

#define VMHTTP_PROGRESS(kind, ...)                                                                                     \
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);                                                \
    return fwd(*this).kind(__VA_ARGS__, progressSink(router))

// ---------------- Request headers, URL variables, credentials ----------------

void VmHttp::SetRequestHeader(const char *name, const char *value) { fwd(*this).action(&setHeader, name, value); }
void VmHttp::RemoveRequestHeader(const char *name) { fwd(*this).action(&removeHeader, name); }
void VmHttp::ClearHeaders() { fwd(*this).action(&ClsHttp::ClearHeaders); }
bool VmHttp::HasRequestHeader(const char *name) { return fwd(*this).read(false, &ClsHttp::HasRequestHeader, name); }
bool VmHttp::GetRequestHeader(const char *name, VmString &out)
{
    return fwd(*this).status(&ClsHttp::GetRequestHeader, name, out);
}
const char *VmHttp::getRequestHeader(const char *name)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::GetRequestHeader, name);
}
const char *VmHttp::requestHeader(const char *name) { return getRequestHeader(name); }
bool VmHttp::SetUrlVar(const char *name, const char *value) { return fwd(*this).status(&ClsHttp::SetUrlVar, name, value); }
void VmHttp::ClearUrlVars() { fwd(*this).action(&ClsHttp::ClearUrlVars); }
bool VmHttp::SetOAuthRsaKey(VmPrivateKey &key) { return fwd(*this).status(&ClsHttp::SetOAuthRsaKey, key); }
bool VmHttp::SetPassword(VmSecureString &password) { return fwd(*this).status(&ClsHttp::SetPassword, password); }
bool VmHttp::SetSecurePassword(VmSecureString &password)
{
    return fwd(*this).status(&ClsHttp::SetSecurePassword, password);
}
bool VmHttp::SetSslClientCert(VmCert &cert) { return fwd(*this).status(&ClsHttp::SetSslClientCert, cert); }
bool VmHttp::SetSslClientCertPem(const char *pemData, const char *password)
{
    return fwd(*this).status(&ClsHttp::SetSslClientCertPem, pemData, velmora::secret(password));
}
bool VmHttp::SetSslClientCertPfx(const char *pfxPath, const char *password)
{
    return fwd(*this).status(&ClsHttp::SetSslClientCertPfx, pfxPath, velmora::secret(password));
}
void VmHttp::SetSslCertRequirement(const char *name, const char *value)
{
    fwd(*this).action(&ClsHttp::SetSslCertRequirement, name, value);
}
void VmHttp::AddCacheRoot(const char *dir) { fwd(*this).action(&ClsHttp::AddCacheRoot, dir); }
bool VmHttp::GetCacheRoot(int index, VmString &out) { return fwd(*this).status(&ClsHttp::GetCacheRoot, index, out); }
const char *VmHttp::getCacheRoot(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::GetCacheRoot, index);
}
const char *VmHttp::cacheRoot(int index) { return getCacheRoot(index); }
void VmHttp::SleepMs(int ms) { fwd(*this).action(&ClsHttp::SleepMs, ms); }

// ---------------- Quick requests and downloads ----------------

#define VMHTTP_STR(Name, lower)                                                                                        \
    bool VmHttp::Name(const char *url, VmString &out) { VMHTTP_PROGRESS(status, &ClsHttp::Name, url, out); }          \
    const char *VmHttp::lower(const char *url) { return velmora::ringMethod(*this, nextResultString(), &VmHttp::Name, url); }
VMHTTP_STR(QuickGetStr, quickGetStr)
VMHTTP_STR(QuickPutStr, quickPutStr)
VMHTTP_STR(QuickDeleteStr, quickDeleteStr)
#undef VMHTTP_STR

bool VmHttp::QuickGet(const char *url, VmByteData &out) { VMHTTP_PROGRESS(status, &ClsHttp::QuickGet, url, out); }
bool VmHttp::QuickGetBd(const char *url, VmBinData &bd) { VMHTTP_PROGRESS(status, &ClsHttp::QuickGetBd, url, bd); }
bool VmHttp::QuickGetSb(const char *url, VmStringBuilder &sb) { VMHTTP_PROGRESS(status, &ClsHttp::QuickGetSb, url, sb); }
VmHttpResponse *VmHttp::QuickGetObj(const char *url)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::QuickGetObj, url);
}
VmHttpResponse *VmHttp::QuickRequest(const char *verb, const char *url)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::QuickRequest, verb, url);
}
VmHttpResponse *VmHttp::GetHead(const char *url) { VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::GetHead, url); }
bool VmHttp::Download(const char *url, const char *localPath)
{
    VMHTTP_PROGRESS(status, &ClsHttp::Download, url, localPath);
}
bool VmHttp::DownloadAppend(const char *url, const char *localPath)
{
    VMHTTP_PROGRESS(status, &ClsHttp::DownloadAppend, url, localPath);
}
bool VmHttp::ResumeDownload(const char *url, const char *localPath)
{
    VMHTTP_PROGRESS(status, &ClsHttp::ResumeDownload, url, localPath);
}
bool VmHttp::DownloadBd(const char *url, VmBinData &bd) { VMHTTP_PROGRESS(status, &ClsHttp::DownloadBd, url, bd); }
bool VmHttp::DownloadSb(const char *url, const char *charset, VmStringBuilder &sb)
{
    VMHTTP_PROGRESS(status, &ClsHttp::DownloadSb, url, charset, sb);
}
bool VmHttp::DownloadHash(const char *url, const char *hashAlg, const char *encoding, VmString &out)
{
    VMHTTP_PROGRESS(status, &ClsHttp::DownloadHash, url, hashAlg, encoding, out);
}
const char *VmHttp::downloadHash(const char *url, const char *hashAlg, const char *encoding)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::DownloadHash, url, hashAlg, encoding);
}
bool VmHttp::ResumeDownloadBd(const char *url, VmBinData &bd)
{
    VMHTTP_PROGRESS(status, &ClsHttp::ResumeDownloadBd, url, bd);
}

// ---------------- Requests with bodies ----------------

bool VmHttp::PostBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip,
                        VmString &out)
{
    VMHTTP_PROGRESS(status, &ClsHttp::PostBinary, url, bytes, contentType, md5, gzip, out);
}
const char *VmHttp::postBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::PostBinary, url, bytes, contentType, md5, gzip);
}
bool VmHttp::PutBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip,
                       VmString &out)
{
    VMHTTP_PROGRESS(status, &ClsHttp::PutBinary, url, bytes, contentType, md5, gzip, out);
}
const char *VmHttp::putBinary(const char *url, VmByteData &bytes, const char *contentType, bool md5, bool gzip)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::PutBinary, url, bytes, contentType, md5, gzip);
}
bool VmHttp::PutText(const char *url, const char *text, const char *charset, const char *contentType, bool md5,
                     bool gzip, VmString &out)
{
    VMHTTP_PROGRESS(status, &ClsHttp::PutText, url, text, charset, contentType, md5, gzip, out);
}
const char *VmHttp::putText(const char *url, const char *text, const char *charset, const char *contentType, bool md5,
                            bool gzip)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::PutText, url, text, charset, contentType, md5,
                               gzip);
}
bool VmHttp::XmlRpc(const char *url, const char *xml, VmString &out)
{
    VMHTTP_PROGRESS(status, &ClsHttp::XmlRpc, url, xml, out);
}
const char *VmHttp::xmlRpc(const char *url, const char *xml)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::XmlRpc, url, xml);
}
bool VmHttp::XmlRpcPut(const char *url, const char *xml, VmString &out)
{
    VMHTTP_PROGRESS(status, &ClsHttp::XmlRpcPut, url, xml, out);
}
const char *VmHttp::xmlRpcPut(const char *url, const char *xml)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::XmlRpcPut, url, xml);
}
VmHttpResponse *VmHttp::PText(const char *verb, const char *url, const char *text, const char *charset,
                              const char *contentType, bool md5, bool gzip)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::PText, verb, url, text, charset, contentType, md5, gzip);
}
VmHttpResponse *VmHttp::PTextSb(const char *verb, const char *url, VmStringBuilder &sb, const char *charset,
                                const char *contentType, bool md5, bool gzip)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::PTextSb, verb, url, sb, charset, contentType, md5, gzip);
}
VmHttpResponse *VmHttp::PBinary(const char *verb, const char *url, VmByteData &bytes, const char *contentType,
                                bool md5, bool gzip)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::PBinary, verb, url, bytes, contentType, md5, gzip);
}
VmHttpResponse *VmHttp::PBinaryBd(const char *verb, const char *url, VmBinData &bd, const char *contentType,
                                  bool md5, bool gzip)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::PBinaryBd, verb, url, bd, contentType, md5, gzip);
}
VmHttpResponse *VmHttp::PFile(const char *verb, const char *url, const char *localPath, const char *contentType,
                              bool md5, bool gzip)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::PFile, verb, url, localPath, contentType, md5, gzip);
}
VmHttpResponse *VmHttp::PostJson(const char *url, const char *json)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::PostJson, url, json);
}
VmHttpResponse *VmHttp::PostJson2(const char *url, const char *contentType, const char *json)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::PostJson2, url, contentType, json);
}
VmHttpResponse *VmHttp::PostJson3(const char *url, const char *contentType, VmJsonObject &json)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::PostJson3, url, contentType, json);
}
VmHttpResponse *VmHttp::PostXml(const char *url, const char *xml, const char *charset)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::PostXml, url, xml, charset);
}
VmHttpResponse *VmHttp::PostUrlEncoded(const char *url, VmHttpRequest &request)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::PostUrlEncoded, url, request);
}
VmHttpResponse *VmHttp::SynchronousRequest(const char *domain, int port, bool tls, VmHttpRequest &request)
{
    VMHTTP_PROGRESS(handle<VmHttpResponse>, &ClsHttp::SynchronousRequest, domain, port, tls, request);
}

// ---------------- Utility methods ----------------

bool VmHttp::UrlEncode(const char *text, VmString &out) { return fwd(*this).status(&encodeText, text, out); }
const char *VmHttp::urlEncode(const char *text)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::UrlEncode, text);
}
bool VmHttp::UrlDecode(const char *text, VmString &out) { return fwd(*this).status(&decodeText, text, out); }
const char *VmHttp::urlDecode(const char *text)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::UrlDecode, text);
}
bool VmHttp::GetDomain(const char *url, VmString &out) { return fwd(*this).status(&ClsHttp::GetDomain, url, out); }
const char *VmHttp::getDomain(const char *url)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::GetDomain, url);
}
const char *VmHttp::domain(const char *url) { return getDomain(url); }
bool VmHttp::GetUrlPath(const char *url, VmString &out) { return fwd(*this).status(&ClsHttp::GetUrlPath, url, out); }
const char *VmHttp::getUrlPath(const char *url)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::GetUrlPath, url);
}
const char *VmHttp::urlPath(const char *url) { return getUrlPath(url); }
bool VmHttp::ExtractMetaRefreshUrl(const char *html, VmString &out)
{
    return fwd(*this).status(&ClsHttp::ExtractMetaRefreshUrl, html, out);
}
const char *VmHttp::extractMetaRefreshUrl(const char *html)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::ExtractMetaRefreshUrl, html);
}
bool VmHttp::RenderGet(const char *url, VmString &out) { return fwd(*this).status(&ClsHttp::RenderGet, url, out); }
const char *VmHttp::renderGet(const char *url)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::RenderGet, url);
}
bool VmHttp::GenTimeStamp(VmString &out) { return fwd(*this).status(&ClsHttp::GenTimeStamp, out); }
const char *VmHttp::genTimeStamp() { return velmora::ringMethod(*this, nextResultString(), &VmHttp::GenTimeStamp); }
VmCert *VmHttp::GetServerSslCert(const char *domain, int port)
{
    VMHTTP_PROGRESS(handle<VmCert>, &ClsHttp::GetServerSslCert, domain, port);
}
bool VmHttp::CloseAllConnections() { VMHTTP_PROGRESS(status, &ClsHttp::CloseAllConnections); }
void VmHttp::DnsCacheClear() { fwd(*this).action(&ClsHttp::DnsCacheClear); }
void VmHttp::ClearInMemoryCookies() { fwd(*this).action(&ClsHttp::ClearInMemoryCookies); }
#undef VMHTTP_PROGRESS
bool VmHttp::GetCookieXml(const char *domain, VmString &out)
{
    return fwd(*this).status(&ClsHttp::GetCookieXml, domain, out);
}
const char *VmHttp::getCookieXml(const char *domain)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::GetCookieXml, domain);
}
const char *VmHttp::cookieXml(const char *domain) { return getCookieXml(domain); }
bool VmHttp::SetCookieXml(const char *domain, const char *xml)
{
    return fwd(*this).status(&ClsHttp::SetCookieXml, domain, xml);
}
VmJsonObject *VmHttp::LastJsonData() { return fwd(*this).handle<VmJsonObject>(&ClsHttp::LastJsonData); }
