/*
 * Passes calls on the public VmMht handle to the ClsMht object it holds, turning char text into
 * the implementation's strings and back. A call goes through fwd, whose result offers apply and
 * read for properties, and status and action for methods that also record success. Conversions add
 * a router that carries the handle's callback object into the implementation for the length of one
 * call. The lower-case text forms run their upper-case partner on a string from the handle's ring
 * and answer its characters. The default constructor, inject and LoadTaskCaller are where a handle
 * gets its implementation.
 */
#include "mht/VmMht.h"

#include <new>

#include "api/HandleCall.h"
#include "api/VmBaseProgress.h"
#include "api/VmString.h"
#include "api/VmTask.h"
#include "foundation/PevCallbackRouter.h"
#include "mht/ClsMht.h"

using velmora::ClsMht;
using velmora::XString;

namespace {

// As a default argument, __builtin_FUNCTION() is evaluated where fwd is called, so method is the
// name of the calling handle method: VmMht::get_BaseUrl passes "get_BaseUrl". A shared helper
// function that called fwd would pass its own name instead; the progress macro further down avoids
// that by expanding inside each method.
velmora::HandleCall<VmMht, ClsMht> fwd(VmMht &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsMht>(h, method);
}

// The settings of the socket, proxy, TLS and frame bases.
void getSocksHostname(ClsMht &m, XString &o) { m.get_SocksHostname(o); }
// For a member inherited from a base, &ClsMht::name has the type of a pointer to a member of that
// base, not of ClsMht. These plain functions take ClsMht & instead, so fwd's calls see the same
// class for inherited settings as for ClsMht's own. A new setting that comes from a base needs
// such a pair here.
void putSocksHostname(ClsMht &m, XString &v) { m.put_SocksHostname(v); }
void getSocksUsername(ClsMht &m, XString &o) { m.get_SocksUsername(o); }
void putSocksUsername(ClsMht &m, XString &v) { m.put_SocksUsername(v); }
void getSocksPassword(ClsMht &m, XString &o) { m.get_SocksPassword(o); }
void putSocksPassword(ClsMht &m, XString &v) { m.put_SocksPassword(v); }
bool getPreferIpv6(ClsMht &m) { return m.get_PreferIpv6(); }
void putPreferIpv6(ClsMht &m, bool b) { m.put_PreferIpv6(b); }
bool getRequireSslCertVerify(ClsMht &m) { return m.get_RequireSslCertVerify(); }
void putRequireSslCertVerify(ClsMht &m, bool b) { m.put_RequireSslCertVerify(b); }
bool getUseIEProxy(ClsMht &m) { return m.get_UseIEProxy(); }
void putUseIEProxy(ClsMht &m, bool b) { m.put_UseIEProxy(b); }
bool getAbortCurrent(ClsMht &m) { return m.get_AbortCurrent(); }
void putAbortCurrent(ClsMht &m, bool b) { m.put_AbortCurrent(b); }
int getConnectTimeout(ClsMht &m) { return m.get_ConnectTimeout(); }
void putConnectTimeout(ClsMht &m, int v) { m.put_ConnectTimeout(v); }
int getSocksPort(ClsMht &m) { return m.get_SocksPort(); }
void putSocksPort(ClsMht &m, int v) { m.put_SocksPort(v); }
int getSocksVersion(ClsMht &m) { return m.get_SocksVersion(); }
void putSocksVersion(ClsMht &m, int v) { m.put_SocksVersion(v); }
int getHeartbeatMs(ClsMht &m) { return m.get_HeartbeatMs(); }
void putHeartbeatMs(ClsMht &m, int v) { m.put_HeartbeatMs(v); }

} // namespace

// When createNewCls answers null the handle is still constructed, only without an implementation.
VmMht::VmMht()
{
    // adoptImpl gets the object twice: as the ClsMht pointer the handle stores and as its ClsBase
    // part. Both must name the same object; LoadTaskCaller passes the same pair, starting from the
    // ClsBase side.
    if (ClsMht *m = ClsMht::createNewCls())
        adoptImpl(m, m);
}

// The source handle is deliberately unnamed: the base is default-constructed and createNewCls is
// not called, so neither the implementation nor the callback object carries over. Two handles
// therefore never come to share one ClsMht by copying.
VmMht::VmMht(const VmMht &) : VmClassWithCallbacks() {}
VmMht::~VmMht() {}

// Null means that the handle itself could not be allocated. A non-null result does not prove that
// it has an implementation, because the constructor accepts a null from createNewCls.
VmMht *VmMht::createNew() { return new (std::nothrow) VmMht(); }

// On a null impl or an invalid handle nothing is adopted: the handle keeps what it had and the
// reference to impl stays with the caller.
void VmMht::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    // A cast from void * does not adjust the address, so impl must have been converted to void *
    // from a ClsMht pointer. The address of its ClsBase part may differ and must not be passed.
    ClsMht *m = static_cast<ClsMht *>(impl);
    adoptImpl(m, m);
}

VmBaseProgress *VmMht::get_EventCallbackObject() const
{
    // The qualified call is needed because this method hides the base one of the same name;
    // unqualified, it would call itself without end. The downcast relies on the stored callback
    // being a VmBaseProgress, which is the type the setter below accepts.
    return static_cast<VmBaseProgress *>(VmClassWithCallbacks::get_EventCallbackObject());
}

// kCallbackBase is handed over with the pointer as its kind. The router of a synchronous
// conversion and the task of an Async one both receive a callback and a kind, so the two have to
// be set together.
void VmMht::put_EventCallbackObject(VmBaseProgress *progress) { setEventCallback(progress, kCallbackBase); }

// ---- Properties ----

void VmMht::get_BaseUrl(VmString &out) { fwd(*this).apply(&ClsMht::get_BaseUrl, out); }
// nextResultString() picks a string of the handle's ring, get_BaseUrl fills it, and its characters
// are returned. The caller must not free the pointer, and should copy text it wants to keep, since
// later text results reuse the ring and the handle owns it. The other lower-case property forms
// work the same way.
const char *VmMht::baseUrl() { return velmora::ringProperty(*this, nextResultString(), &VmMht::get_BaseUrl); }
void VmMht::put_BaseUrl(const char *v) { fwd(*this).apply(&ClsMht::put_BaseUrl, v); }
void VmMht::get_DebugHtmlAfter(VmString &out) { fwd(*this).apply(&ClsMht::get_DebugHtmlAfter, out); }
const char *VmMht::debugHtmlAfter()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMht::get_DebugHtmlAfter);
}
void VmMht::put_DebugHtmlAfter(const char *v) { fwd(*this).apply(&ClsMht::put_DebugHtmlAfter, v); }
void VmMht::get_DebugHtmlBefore(VmString &out) { fwd(*this).apply(&ClsMht::get_DebugHtmlBefore, out); }
const char *VmMht::debugHtmlBefore()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMht::get_DebugHtmlBefore);
}
void VmMht::put_DebugHtmlBefore(const char *v) { fwd(*this).apply(&ClsMht::put_DebugHtmlBefore, v); }
void VmMht::get_Proxy(VmString &out) { fwd(*this).apply(&ClsMht::get_Proxy, out); }
const char *VmMht::proxy() { return velmora::ringProperty(*this, nextResultString(), &VmMht::get_Proxy); }
void VmMht::put_Proxy(const char *v) { fwd(*this).apply(&ClsMht::put_Proxy, v); }
void VmMht::get_ProxyLogin(VmString &out) { fwd(*this).apply(&ClsMht::get_ProxyLogin, out); }
const char *VmMht::proxyLogin() { return velmora::ringProperty(*this, nextResultString(), &VmMht::get_ProxyLogin); }
void VmMht::put_ProxyLogin(const char *v) { fwd(*this).apply(&ClsMht::put_ProxyLogin, v); }
void VmMht::get_ProxyPassword(VmString &out) { fwd(*this).apply(&ClsMht::get_ProxyPassword, out); }
const char *VmMht::proxyPassword()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMht::get_ProxyPassword);
}
// Password setters wrap the text in velmora::secret before forwarding it, while login, domain and
// host setters pass it plain. Keep the wrapper on ProxyPassword, SocksPassword and
// WebSitePassword, and use it for a new password property.
void VmMht::put_ProxyPassword(const char *v) { fwd(*this).apply(&ClsMht::put_ProxyPassword, velmora::secret(v)); }
// The Socks properties go through the plain functions at the top instead of &ClsMht:: members, as
// do the other settings taken from the bases, such as PreferIpv6 and ConnectTimeout.
void VmMht::get_SocksHostname(VmString &out) { fwd(*this).apply(&getSocksHostname, out); }
const char *VmMht::socksHostname()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMht::get_SocksHostname);
}
void VmMht::put_SocksHostname(const char *v) { fwd(*this).apply(&putSocksHostname, v); }
void VmMht::get_SocksPassword(VmString &out) { fwd(*this).apply(&getSocksPassword, out); }
const char *VmMht::socksPassword()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMht::get_SocksPassword);
}
void VmMht::put_SocksPassword(const char *v) { fwd(*this).apply(&putSocksPassword, velmora::secret(v)); }
void VmMht::get_SocksUsername(VmString &out) { fwd(*this).apply(&getSocksUsername, out); }
const char *VmMht::socksUsername()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMht::get_SocksUsername);
}
void VmMht::put_SocksUsername(const char *v) { fwd(*this).apply(&putSocksUsername, v); }
void VmMht::get_WebSiteLogin(VmString &out) { fwd(*this).apply(&ClsMht::get_WebSiteLogin, out); }
const char *VmMht::webSiteLogin() { return velmora::ringProperty(*this, nextResultString(), &VmMht::get_WebSiteLogin); }
void VmMht::put_WebSiteLogin(const char *v) { fwd(*this).apply(&ClsMht::put_WebSiteLogin, v); }
void VmMht::get_WebSiteLoginDomain(VmString &out) { fwd(*this).apply(&ClsMht::get_WebSiteLoginDomain, out); }
const char *VmMht::webSiteLoginDomain()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMht::get_WebSiteLoginDomain);
}
void VmMht::put_WebSiteLoginDomain(const char *v) { fwd(*this).apply(&ClsMht::put_WebSiteLoginDomain, v); }
void VmMht::get_WebSitePassword(VmString &out) { fwd(*this).apply(&ClsMht::get_WebSitePassword, out); }
const char *VmMht::webSitePassword()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMht::get_WebSitePassword);
}
void VmMht::put_WebSitePassword(const char *v) { fwd(*this).apply(&ClsMht::put_WebSitePassword, velmora::secret(v)); }
// Besides the getter, read is given a default value, false for the bool properties and 0 for the
// int ones. A caller cannot tell that default from a real setting of the same value.
bool VmMht::get_DebugTagCleaning() { return fwd(*this).read(false, &ClsMht::get_DebugTagCleaning); }
void VmMht::put_DebugTagCleaning(bool b) { fwd(*this).apply(&ClsMht::put_DebugTagCleaning, b); }
bool VmMht::get_EmbedImages() { return fwd(*this).read(false, &ClsMht::get_EmbedImages); }
void VmMht::put_EmbedImages(bool b) { fwd(*this).apply(&ClsMht::put_EmbedImages, b); }
bool VmMht::get_EmbedLocalOnly() { return fwd(*this).read(false, &ClsMht::get_EmbedLocalOnly); }
void VmMht::put_EmbedLocalOnly(bool b) { fwd(*this).apply(&ClsMht::put_EmbedLocalOnly, b); }
bool VmMht::get_FetchFromCache() { return fwd(*this).read(false, &ClsMht::get_FetchFromCache); }
void VmMht::put_FetchFromCache(bool b) { fwd(*this).apply(&ClsMht::put_FetchFromCache, b); }
bool VmMht::get_IgnoreMustRevalidate() { return fwd(*this).read(false, &ClsMht::get_IgnoreMustRevalidate); }
void VmMht::put_IgnoreMustRevalidate(bool b) { fwd(*this).apply(&ClsMht::put_IgnoreMustRevalidate, b); }
bool VmMht::get_IgnoreNoCache() { return fwd(*this).read(false, &ClsMht::get_IgnoreNoCache); }
void VmMht::put_IgnoreNoCache(bool b) { fwd(*this).apply(&ClsMht::put_IgnoreNoCache, b); }
bool VmMht::get_NoScripts() { return fwd(*this).read(false, &ClsMht::get_NoScripts); }
void VmMht::put_NoScripts(bool b) { fwd(*this).apply(&ClsMht::put_NoScripts, b); }
bool VmMht::get_NtlmAuth() { return fwd(*this).read(false, &ClsMht::get_NtlmAuth); }
void VmMht::put_NtlmAuth(bool b) { fwd(*this).apply(&ClsMht::put_NtlmAuth, b); }
bool VmMht::get_PreferMHTScripts() { return fwd(*this).read(false, &ClsMht::get_PreferMHTScripts); }
void VmMht::put_PreferMHTScripts(bool b) { fwd(*this).apply(&ClsMht::put_PreferMHTScripts, b); }
bool VmMht::get_UnpackDirect() { return fwd(*this).read(false, &ClsMht::get_UnpackDirect); }
void VmMht::put_UnpackDirect(bool b) { fwd(*this).apply(&ClsMht::put_UnpackDirect, b); }
bool VmMht::get_UnpackUseRelPaths() { return fwd(*this).read(false, &ClsMht::get_UnpackUseRelPaths); }
void VmMht::put_UnpackUseRelPaths(bool b) { fwd(*this).apply(&ClsMht::put_UnpackUseRelPaths, b); }
bool VmMht::get_UpdateCache() { return fwd(*this).read(false, &ClsMht::get_UpdateCache); }
void VmMht::put_UpdateCache(bool b) { fwd(*this).apply(&ClsMht::put_UpdateCache, b); }
bool VmMht::get_UseCids() { return fwd(*this).read(false, &ClsMht::get_UseCids); }
void VmMht::put_UseCids(bool b) { fwd(*this).apply(&ClsMht::put_UseCids, b); }
bool VmMht::get_UseFilename() { return fwd(*this).read(false, &ClsMht::get_UseFilename); }
void VmMht::put_UseFilename(bool b) { fwd(*this).apply(&ClsMht::put_UseFilename, b); }
bool VmMht::get_UseInline() { return fwd(*this).read(false, &ClsMht::get_UseInline); }
void VmMht::put_UseInline(bool b) { fwd(*this).apply(&ClsMht::put_UseInline, b); }
bool VmMht::get_PreferIpv6() { return fwd(*this).read(false, &getPreferIpv6); }
void VmMht::put_PreferIpv6(bool b) { fwd(*this).apply(&putPreferIpv6, b); }
bool VmMht::get_RequireSslCertVerify() { return fwd(*this).read(false, &getRequireSslCertVerify); }
void VmMht::put_RequireSslCertVerify(bool b) { fwd(*this).apply(&putRequireSslCertVerify, b); }
bool VmMht::get_UseIEProxy() { return fwd(*this).read(false, &getUseIEProxy); }
void VmMht::put_UseIEProxy(bool b) { fwd(*this).apply(&putUseIEProxy, b); }
bool VmMht::get_AbortCurrent() { return fwd(*this).read(false, &getAbortCurrent); }
void VmMht::put_AbortCurrent(bool b) { fwd(*this).apply(&putAbortCurrent, b); }
int VmMht::get_NumCacheLevels() { return fwd(*this).read(0, &ClsMht::get_NumCacheLevels); }
void VmMht::put_NumCacheLevels(int v) { fwd(*this).apply(&ClsMht::put_NumCacheLevels, v); }
int VmMht::get_ReadTimeout() { return fwd(*this).read(0, &ClsMht::get_ReadTimeout); }
void VmMht::put_ReadTimeout(int v) { fwd(*this).apply(&ClsMht::put_ReadTimeout, v); }
int VmMht::get_ConnectTimeout() { return fwd(*this).read(0, &getConnectTimeout); }
void VmMht::put_ConnectTimeout(int v) { fwd(*this).apply(&putConnectTimeout, v); }
int VmMht::get_SocksPort() { return fwd(*this).read(0, &getSocksPort); }
void VmMht::put_SocksPort(int v) { fwd(*this).apply(&putSocksPort, v); }
int VmMht::get_SocksVersion() { return fwd(*this).read(0, &getSocksVersion); }
void VmMht::put_SocksVersion(int v) { fwd(*this).apply(&putSocksVersion, v); }
int VmMht::get_HeartbeatMs() { return fwd(*this).read(0, &getHeartbeatMs); }
void VmMht::put_HeartbeatMs(int v) { fwd(*this).apply(&putHeartbeatMs, v); }
int VmMht::get_NumCacheRoots() { return fwd(*this).read(0, &ClsMht::get_NumCacheRoots); }

// ---- Methods ----

#define VMMHT_PROGRESS_CALL(member, ...)                                                                               \
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);                                                \
    return fwd(*this).status(&ClsMht::member, __VA_ARGS__, progressSink(router))

// The macro expands to two statements, a router and a return, so it has to be the whole body of a
// method. Here it becomes status(&ClsMht::GetMHT, url, out, progressSink(router)): the sink always
// goes last, after the method's own arguments. The router is a local variable, so it outlives the
// forwarded call that uses the sink and is gone once the method returns. At least one argument
// must follow the member name, or the expansion leaves an empty argument.
bool VmMht::GetMHT(const char *url, VmString &out) { VMMHT_PROGRESS_CALL(GetMHT, url, out); }
// Runs GetMHT with a ring string as its out argument, so progress reports and LastMethodSuccess
// behave as in a direct call. Check the result for null before using it as text; an empty string
// is not the failure sign.
const char *VmMht::getMHT(const char *url)
{
    return velmora::ringMethod(*this, nextResultString(), &VmMht::GetMHT, url);
}
// A second name for getMHT. It only forwards, so a call takes one ring string, not two.
const char *VmMht::mHT(const char *url) { return getMHT(url); }
bool VmMht::GetEML(const char *url, VmString &out) { VMMHT_PROGRESS_CALL(GetEML, url, out); }
const char *VmMht::getEML(const char *url)
{
    return velmora::ringMethod(*this, nextResultString(), &VmMht::GetEML, url);
}
const char *VmMht::eML(const char *url) { return getEML(url); }
bool VmMht::GetAndSaveMHT(const char *url, const char *filename) { VMMHT_PROGRESS_CALL(GetAndSaveMHT, url, filename); }
bool VmMht::GetAndSaveEML(const char *url, const char *filename) { VMMHT_PROGRESS_CALL(GetAndSaveEML, url, filename); }
// All three arguments have the same type, so the compiler cannot catch a swap: the entry name
// comes before the archive, as in GetAndZipMHT(url, "page.mht", "pages.zip").
bool VmMht::GetAndZipMHT(const char *url, const char *entry, const char *zip)
{
    VMMHT_PROGRESS_CALL(GetAndZipMHT, url, entry, zip);
}
bool VmMht::GetAndZipEML(const char *url, const char *entry, const char *zip)
{
    VMMHT_PROGRESS_CALL(GetAndZipEML, url, entry, zip);
}
// The first argument is the markup itself, not a URL or a path, and it can still lead to fetches
// for the parts it refers to. That is why this call carries a progress sink like the URL forms.
bool VmMht::HtmlToMHT(const char *html, VmString &out) { VMMHT_PROGRESS_CALL(HtmlToMHT, html, out); }
const char *VmMht::htmlToMHT(const char *html)
{
    return velmora::ringMethod(*this, nextResultString(), &VmMht::HtmlToMHT, html);
}
bool VmMht::HtmlToEML(const char *html, VmString &out) { VMMHT_PROGRESS_CALL(HtmlToEML, html, out); }
const char *VmMht::htmlToEML(const char *html)
{
    return velmora::ringMethod(*this, nextResultString(), &VmMht::HtmlToEML, html);
}
bool VmMht::HtmlToMHTFile(const char *html, const char *filename)
{
    VMMHT_PROGRESS_CALL(HtmlToMHTFile, html, filename);
}
bool VmMht::HtmlToEMLFile(const char *html, const char *filename)
{
    VMMHT_PROGRESS_CALL(HtmlToEMLFile, html, filename);
}
#undef VMMHT_PROGRESS_CALL

// Unpacking builds no router and passes no sink, so the handle's callback object is not handed to
// the implementation here. The four strings are forwarded in the order in which ClsMht takes them.
bool VmMht::UnpackMHT(const char *mht, const char *dir, const char *html, const char *parts)
{
    return fwd(*this).status(&ClsMht::UnpackMHT, mht, dir, html, parts);
}
// Differs from UnpackMHT only in the member called: mht is the archive's text here and a file name
// there. Both are const char *, so mixing them up still compiles.
bool VmMht::UnpackMHTString(const char *mht, const char *dir, const char *html, const char *parts)
{
    return fwd(*this).status(&ClsMht::UnpackMHTString, mht, dir, html, parts);
}
// The index is forwarded unchecked; judging whether it is in range is left to
// ClsMht::GetCacheRoot, whose result becomes this method's result.
bool VmMht::GetCacheRoot(int index, VmString &out) { return fwd(*this).status(&ClsMht::GetCacheRoot, index, out); }
const char *VmMht::getCacheRoot(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmMht::GetCacheRoot, index);
}
const char *VmMht::cacheRoot(int index) { return getCacheRoot(index); }
// The void methods use action in place of status, as the implementation has no result to hand
// back. A caller cannot learn from LastMethodSuccess whether the directory is usable.
void VmMht::AddCacheRoot(const char *dir) { fwd(*this).action(&ClsMht::AddCacheRoot, dir); }
void VmMht::AddCustomHeader(const char *name, const char *value)
{
    fwd(*this).action(&ClsMht::AddCustomHeader, name, value);
}
void VmMht::RemoveCustomHeader(const char *name) { fwd(*this).action(&ClsMht::RemoveCustomHeader, name); }
void VmMht::ClearCustomHeaders() { fwd(*this).action(&ClsMht::ClearCustomHeaders); }
void VmMht::AddExternalStyleSheet(const char *url) { fwd(*this).action(&ClsMht::AddExternalStyleSheet, url); }
void VmMht::ExcludeImagesMatching(const char *pattern) { fwd(*this).action(&ClsMht::ExcludeImagesMatching, pattern); }
void VmMht::RestoreDefaults() { fwd(*this).action(&ClsMht::RestoreDefaults); }

// Makes this handle work on the object a task was built around, for instance the one behind
// GetMHTAsync. The handle and the task then share one ClsMht, so a setting changed through either
// is seen by both.
bool VmMht::LoadTaskCaller(VmTask &task)
{
    // Asking for kClsMht is what makes the static_cast to ClsMht below valid, since o is known
    // only as a ClsBase. A null answer covers a task whose caller is of another class.
    velmora::ClsBase *o = VmTask::refTaskCaller(task, velmora::ClsBase::kClsMht);
    // Leaving before adoptImpl keeps the handle's present implementation on failure. Both exits go
    // through endCall, which this method needs because it does not use fwd to record its result.
    if (!o)
        return endCall(false);
    adoptImpl(static_cast<ClsMht *>(o), o);
    return endCall(true);
}
