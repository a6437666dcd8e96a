#include "http/VmHttpResponse.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "api/ClsTask.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "http/ClsHttpResponse.h"
#include "system/VelmoraSysTime.h"

using velmora::ClsBase;
using velmora::ClsHttpResponse;
using velmora::XString;

namespace {

velmora::HandleCall<VmHttpResponse, ClsHttpResponse> fwd(VmHttpResponse &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsHttpResponse>(h, method);
}

// The implementation's UTC values handed out as local time.
void dateLocal(ClsHttpResponse &r, velmora::SYSTEMTIME &out)
{
    velmora::VelmoraSysTime t;
    r.get_Date(t);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}

bool cookieExpiresLocal(ClsHttpResponse &r, int index, velmora::SYSTEMTIME &out)
{
    velmora::VelmoraSysTime t;
    if (!r.GetCookieExpires(index, t))
        return false;
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
    return true;
}

} // namespace

VmHttpResponse::VmHttpResponse()
{
    if (ClsHttpResponse *r = ClsHttpResponse::createNewCls())
        adoptImpl(r, r);
}

VmHttpResponse::VmHttpResponse(const VmHttpResponse &) : VmMultiByteBase() {}
VmHttpResponse::~VmHttpResponse() {}

VmHttpResponse *VmHttpResponse::createNew() { return new (std::nothrow) VmHttpResponse(); }

void VmHttpResponse::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsHttpResponse *r = static_cast<ClsHttpResponse *>(impl);
    adoptImpl(static_cast<void *>(r), static_cast<ClsBase *>(r));
}

bool VmHttpResponse::LoadTaskResult(VmTask &task)
{
    if (!isValidHandle())
        return false;
    velmora::ClsTask *t = task.getTask();
    if (!t || !t->isValidTask())
        return false;
    ClsBase *b = t->refResultObject(ClsBase::kClsHttpResponse);
    if (!b)
        return false;
    ClsHttpResponse *r = static_cast<ClsHttpResponse *>(b);
    adoptImpl(static_cast<void *>(r), b);
    return true;
}

// ---------------------------------------------------------------- text properties

#define VMHTTPRESP_TEXT(Getter, ring)                                                                                 \
    void VmHttpResponse::Getter(VmString &out) { fwd(*this).apply(&ClsHttpResponse::Getter, out); }                   \
    const char *VmHttpResponse::ring() { return velmora::ringProperty(*this, nextResultString(), &VmHttpResponse::Getter); }

VMHTTPRESP_TEXT(get_BodyQP, bodyQP)
VMHTTPRESP_TEXT(get_BodyStr, bodyStr)
VMHTTPRESP_TEXT(get_Charset, charset)
VMHTTPRESP_TEXT(get_DateStr, dateStr)
VMHTTPRESP_TEXT(get_Domain, domain)
VMHTTPRESP_TEXT(get_FinalRedirectUrl, finalRedirectUrl)
VMHTTPRESP_TEXT(get_FullMime, fullMime)
VMHTTPRESP_TEXT(get_Header, header)
VMHTTPRESP_TEXT(get_StatusLine, statusLine)
VMHTTPRESP_TEXT(get_StatusText, statusText)
#undef VMHTTPRESP_TEXT

void VmHttpResponse::put_Domain(const char *text)
{
    fwd(*this).apply(velmora::pick<void(XString &)>(&ClsHttpResponse::put_Domain), text);
}

// ---------------------------------------------------------------- numbers, bytes, dates

int VmHttpResponse::get_ContentLength() { return fwd(*this).read(0, &ClsHttpResponse::get_ContentLength); }
long long VmHttpResponse::get_ContentLength64() { return fwd(*this).read(0LL, &ClsHttpResponse::get_ContentLength64); }
int VmHttpResponse::get_NumCookies() { return fwd(*this).read(0, &ClsHttpResponse::get_NumCookies); }
int VmHttpResponse::get_NumHeaderFields() { return fwd(*this).read(0, &ClsHttpResponse::get_NumHeaderFields); }
int VmHttpResponse::get_StatusCode() { return fwd(*this).read(0, &ClsHttpResponse::get_StatusCode); }
void VmHttpResponse::get_Body(VmByteData &out) { fwd(*this).apply(&ClsHttpResponse::get_Body, out); }
void VmHttpResponse::get_Date(velmora::SYSTEMTIME &out) { fwd(*this).apply(&dateLocal, out); }

// ---------------------------------------------------------------- lookups

#define VMHTTPRESP_INDEX(Name, getForm, shortForm)                                                                    \
    bool VmHttpResponse::Name(int index, VmString &out) { return fwd(*this).status(&ClsHttpResponse::Name, index, out); } \
    const char *VmHttpResponse::getForm(int index)                                                                   \
    {                                                                                                                  \
        return velmora::ringMethod(*this, nextResultString(), &VmHttpResponse::Name, index);                           \
    }                                                                                                                  \
    const char *VmHttpResponse::shortForm(int index) { return getForm(index); }

VMHTTPRESP_INDEX(GetCookieDomain, getCookieDomain, cookieDomain)
VMHTTPRESP_INDEX(GetCookieExpiresStr, getCookieExpiresStr, cookieExpiresStr)
VMHTTPRESP_INDEX(GetCookieName, getCookieName, cookieName)
VMHTTPRESP_INDEX(GetCookiePath, getCookiePath, cookiePath)
VMHTTPRESP_INDEX(GetCookieValue, getCookieValue, cookieValue)
VMHTTPRESP_INDEX(GetHeaderName, getHeaderName, headerName)
VMHTTPRESP_INDEX(GetHeaderValue, getHeaderValue, headerValue)
#undef VMHTTPRESP_INDEX

bool VmHttpResponse::GetHeaderField(const char *name, VmString &out)
{
    return fwd(*this).status(&ClsHttpResponse::GetHeaderField, name, out);
}
const char *VmHttpResponse::getHeaderField(const char *name)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpResponse::GetHeaderField, name);
}
const char *VmHttpResponse::headerField(const char *name) { return getHeaderField(name); }

bool VmHttpResponse::GetHeaderFieldAttr(const char *name, const char *attr, VmString &out)
{
    return fwd(*this).status(&ClsHttpResponse::GetHeaderFieldAttr, name, attr, out);
}
const char *VmHttpResponse::getHeaderFieldAttr(const char *name, const char *attr)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpResponse::GetHeaderFieldAttr, name, attr);
}
const char *VmHttpResponse::headerFieldAttr(const char *name, const char *attr)
{
    return getHeaderFieldAttr(name, attr);
}

bool VmHttpResponse::UrlEncParamValue(const char *encoded, const char *name, VmString &out)
{
    return fwd(*this).status(&ClsHttpResponse::UrlEncParamValue, encoded, name, out);
}
const char *VmHttpResponse::urlEncParamValue(const char *encoded, const char *name)
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttpResponse::UrlEncParamValue, encoded, name);
}

bool VmHttpResponse::GetCookieExpires(int index, velmora::SYSTEMTIME &out)
{
    return fwd(*this).status(&cookieExpiresLocal, index, out);
}

// ---------------------------------------------------------------- body

bool VmHttpResponse::GetBodyBd(VmBinData &bd) { return fwd(*this).status(&ClsHttpResponse::GetBodyBd, bd); }
bool VmHttpResponse::GetBodySb(VmStringBuilder &sb) { return fwd(*this).status(&ClsHttpResponse::GetBodySb, sb); }
bool VmHttpResponse::SaveBodyBinary(const char *path)
{
    return fwd(*this).status(&ClsHttpResponse::SaveBodyBinary, path);
}
bool VmHttpResponse::SaveBodyText(bool crlf, const char *path)
{
    return fwd(*this).status(&ClsHttpResponse::SaveBodyText, crlf, path);
}
