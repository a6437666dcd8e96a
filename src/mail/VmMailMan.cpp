// The members of VmMailMan: each forwards to the mail manager through api/HandleCall.h.
// Members that talk to a server pass the progress router when a callback object is set.
#include "mail/VmMailMan.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsSecureString.h"
#include "api/ClsStringArray.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmMailManProgress.h"
#include "api/VmSecureString.h"
#include "api/VmStringArray.h"
#include "api/VmStringBuilder.h"
#include "api/VmTask.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/VmEmail.h"
#include "email/VmEmailBundle.h"
#include "foundation/PevCallbackRouter.h"
#include "mail/ClsMailMan.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/ClsXmlCertVault.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmPrivateKey.h"
#include "pkcs/VmXmlCertVault.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonObject.h"
#include "net/ClsSocket.h"
#include "net/VmSocket.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"
#include "ssh/VmSsh.h"
#include "ssh/VmSshKey.h"

using velmora::ClsMailMan;
using velmora::XString;

namespace {

velmora::HandleCall<VmMailMan, ClsMailMan> fwd(VmMailMan &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsMailMan>(h, method);
}

// A bulk download that stopped at a failed message: what it gathered is returned, the call
// failed.
template <class RH>
RH *bulkResult(VmMailMan &h, RH *result)
{
    ClsMailMan *m = static_cast<ClsMailMan *>(h.getImpl());
    if (result && m && m->lastCallPartial())
        m->put_LastMethodSuccess(false);
    return result;
}

// Implementation calls whose arguments the forwarder cannot pass as they are.
bool mxLookupX(ClsMailMan &m, XString &email, XString &host) { return m.MxLookup(email, host); }
unsigned long mailboxSize(ClsMailMan &m, velmora::ProgressEvent *ev) { return m.GetMailboxSize(ev); }
bool addPfxData(ClsMailMan &m, velmora::DataBuffer &pfx, XString &pw) { return m.AddPfxSourceData(pfx, pw); }

} // namespace

VmMailMan::VmMailMan()
{
    if (ClsMailMan *m = ClsMailMan::createNewCls())
        adoptImpl(m, m);
}

VmMailMan::~VmMailMan() {}

VmMailMan *VmMailMan::createNew() { return new (std::nothrow) VmMailMan(); }

void VmMailMan::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsMailMan *m = static_cast<ClsMailMan *>(impl);
    adoptImpl(m, m);
}

void VmMailMan::dispose() { fwd(*this).apply(&ClsMailMan::dotNetDispose); }

VmMailManProgress *VmMailMan::get_EventCallbackObject() const
{
    return static_cast<VmMailManProgress *>(VmClassWithCallbacks::get_EventCallbackObject());
}

void VmMailMan::put_EventCallbackObject(VmMailManProgress *progress) { setEventCallback(progress, kCallbackMailMan); }

VmJsonObject *VmMailMan::LastJsonData() { return fwd(*this).handle<VmJsonObject>(&ClsMailMan::LastJsonData); }

bool VmMailMan::LoadTaskCaller(VmTask &task)
{
    velmora::ClsBase *o = VmTask::refTaskCaller(task, velmora::ClsBase::kClsMailMan);
    if (!o)
        return false;
    adoptImpl(static_cast<ClsMailMan *>(o), o);
    return true;
}

// ---------------- Properties ----------------

bool VmMailMan::get_AbortCurrent() { return fwd(*this).read(false, &ClsMailMan::get_AbortCurrent); }
void VmMailMan::put_AbortCurrent(bool b) { fwd(*this).apply(&ClsMailMan::put_AbortCurrent, b); }
bool VmMailMan::get_AllOrNone() { return fwd(*this).read(false, &ClsMailMan::get_AllOrNone); }
void VmMailMan::put_AllOrNone(bool b) { fwd(*this).apply(&ClsMailMan::put_AllOrNone, b); }
bool VmMailMan::get_AutoFix() { return fwd(*this).read(false, &ClsMailMan::get_AutoFix); }
void VmMailMan::put_AutoFix(bool b) { fwd(*this).apply(&ClsMailMan::put_AutoFix, b); }
bool VmMailMan::get_AutoGenMessageId() { return fwd(*this).read(false, &ClsMailMan::get_AutoGenMessageId); }
void VmMailMan::put_AutoGenMessageId(bool b) { fwd(*this).apply(&ClsMailMan::put_AutoGenMessageId, b); }
bool VmMailMan::get_AutoSmtpRset() { return fwd(*this).read(false, &ClsMailMan::get_AutoSmtpRset); }
void VmMailMan::put_AutoSmtpRset(bool b) { fwd(*this).apply(&ClsMailMan::put_AutoSmtpRset, b); }
bool VmMailMan::get_AutoUnwrapSecurity() { return fwd(*this).read(false, &ClsMailMan::get_AutoUnwrapSecurity); }
void VmMailMan::put_AutoUnwrapSecurity(bool b) { fwd(*this).apply(&ClsMailMan::put_AutoUnwrapSecurity, b); }
bool VmMailMan::get_EmbedCertChain() { return fwd(*this).read(false, &ClsMailMan::get_EmbedCertChain); }
void VmMailMan::put_EmbedCertChain(bool b) { fwd(*this).apply(&ClsMailMan::put_EmbedCertChain, b); }
bool VmMailMan::get_ImmediateDelete() { return fwd(*this).read(false, &ClsMailMan::get_ImmediateDelete); }
void VmMailMan::put_ImmediateDelete(bool b) { fwd(*this).apply(&ClsMailMan::put_ImmediateDelete, b); }
bool VmMailMan::get_IncludeRootCert() { return fwd(*this).read(false, &ClsMailMan::get_IncludeRootCert); }
void VmMailMan::put_IncludeRootCert(bool b) { fwd(*this).apply(&ClsMailMan::put_IncludeRootCert, b); }
bool VmMailMan::get_IsPop3Connected() { return fwd(*this).read(false, &ClsMailMan::get_IsPop3Connected); }
bool VmMailMan::get_IsSmtpConnected() { return fwd(*this).read(false, &ClsMailMan::get_IsSmtpConnected); }
bool VmMailMan::get_OpaqueSigning() { return fwd(*this).read(false, &ClsMailMan::get_OpaqueSigning); }
void VmMailMan::put_OpaqueSigning(bool b) { fwd(*this).apply(&ClsMailMan::put_OpaqueSigning, b); }
bool VmMailMan::get_Pop3SPA() { return fwd(*this).read(false, &ClsMailMan::get_Pop3SPA); }
void VmMailMan::put_Pop3SPA(bool b) { fwd(*this).apply(&ClsMailMan::put_Pop3SPA, b); }
bool VmMailMan::get_Pop3SslServerCertVerified()
{
    return fwd(*this).read(false, &ClsMailMan::get_Pop3SslServerCertVerified);
}
bool VmMailMan::get_Pop3Stls() { return fwd(*this).read(false, &ClsMailMan::get_Pop3Stls); }
void VmMailMan::put_Pop3Stls(bool b) { fwd(*this).apply(&ClsMailMan::put_Pop3Stls, b); }
bool VmMailMan::get_PopSsl() { return fwd(*this).read(false, &ClsMailMan::get_PopSsl); }
void VmMailMan::put_PopSsl(bool b) { fwd(*this).apply(&ClsMailMan::put_PopSsl, b); }
bool VmMailMan::get_PreferIpv6() { return fwd(*this).read(false, &ClsMailMan::get_PreferIpv6); }
void VmMailMan::put_PreferIpv6(bool b) { fwd(*this).apply(&ClsMailMan::put_PreferIpv6, b); }
bool VmMailMan::get_RequireSslCertVerify() { return fwd(*this).read(false, &ClsMailMan::get_RequireSslCertVerify); }
void VmMailMan::put_RequireSslCertVerify(bool b) { fwd(*this).apply(&ClsMailMan::put_RequireSslCertVerify, b); }
bool VmMailMan::get_ResetDateOnLoad() { return fwd(*this).read(false, &ClsMailMan::get_ResetDateOnLoad); }
void VmMailMan::put_ResetDateOnLoad(bool b) { fwd(*this).apply(&ClsMailMan::put_ResetDateOnLoad, b); }
bool VmMailMan::get_SendIndividual() { return fwd(*this).read(false, &ClsMailMan::get_SendIndividual); }
void VmMailMan::put_SendIndividual(bool b) { fwd(*this).apply(&ClsMailMan::put_SendIndividual, b); }
bool VmMailMan::get_SmtpPipelining() { return fwd(*this).read(false, &ClsMailMan::get_SmtpPipelining); }
void VmMailMan::put_SmtpPipelining(bool b) { fwd(*this).apply(&ClsMailMan::put_SmtpPipelining, b); }
bool VmMailMan::get_SmtpSsl() { return fwd(*this).read(false, &ClsMailMan::get_SmtpSsl); }
void VmMailMan::put_SmtpSsl(bool b) { fwd(*this).apply(&ClsMailMan::put_SmtpSsl, b); }
bool VmMailMan::get_SmtpSslServerCertVerified()
{
    return fwd(*this).read(false, &ClsMailMan::get_SmtpSslServerCertVerified);
}
bool VmMailMan::get_StartTLS() { return fwd(*this).read(false, &ClsMailMan::get_StartTLS); }
void VmMailMan::put_StartTLS(bool b) { fwd(*this).apply(&ClsMailMan::put_StartTLS, b); }
bool VmMailMan::get_StartTLSifPossible() { return fwd(*this).read(false, &ClsMailMan::get_StartTLSifPossible); }
void VmMailMan::put_StartTLSifPossible(bool b) { fwd(*this).apply(&ClsMailMan::put_StartTLSifPossible, b); }
bool VmMailMan::get_UseApop() { return fwd(*this).read(false, &ClsMailMan::get_UseApop); }
void VmMailMan::put_UseApop(bool b) { fwd(*this).apply(&ClsMailMan::put_UseApop, b); }
int VmMailMan::get_ConnectFailReason() { return fwd(*this).read(0, &ClsMailMan::get_ConnectFailReason); }
int VmMailMan::get_ConnectTimeout() { return fwd(*this).read(0, &ClsMailMan::get_ConnectTimeout); }
void VmMailMan::put_ConnectTimeout(int n) { fwd(*this).apply(&ClsMailMan::put_ConnectTimeout, n); }
int VmMailMan::get_HeartbeatMs() { return fwd(*this).read(0, &ClsMailMan::get_HeartbeatMs); }
void VmMailMan::put_HeartbeatMs(int n) { fwd(*this).apply(&ClsMailMan::put_HeartbeatMs, n); }
int VmMailMan::get_HttpProxyPort() { return fwd(*this).read(0, &ClsMailMan::get_HttpProxyPort); }
void VmMailMan::put_HttpProxyPort(int n) { fwd(*this).apply(&ClsMailMan::put_HttpProxyPort, n); }
int VmMailMan::get_LastSmtpStatus() { return fwd(*this).read(0, &ClsMailMan::get_LastSmtpStatus); }
int VmMailMan::get_MailPort() { return fwd(*this).read(0, &ClsMailMan::get_MailPort); }
void VmMailMan::put_MailPort(int n) { fwd(*this).apply(&ClsMailMan::put_MailPort, n); }
int VmMailMan::get_MaxCount() { return fwd(*this).read(0, &ClsMailMan::get_MaxCount); }
void VmMailMan::put_MaxCount(int n) { fwd(*this).apply(&ClsMailMan::put_MaxCount, n); }
int VmMailMan::get_PercentDoneScale() { return fwd(*this).read(0, &ClsMailMan::get_PercentDoneScale); }
void VmMailMan::put_PercentDoneScale(int n) { fwd(*this).apply(&ClsMailMan::put_PercentDoneScale, n); }
int VmMailMan::get_Pop3SessionId() { return fwd(*this).read(0, &ClsMailMan::get_Pop3SessionId); }
int VmMailMan::get_ReadTimeout() { return fwd(*this).read(0, &ClsMailMan::get_ReadTimeout); }
void VmMailMan::put_ReadTimeout(int n) { fwd(*this).apply(&ClsMailMan::put_ReadTimeout, n); }
int VmMailMan::get_SendBufferSize() { return fwd(*this).read(0, &ClsMailMan::get_SendBufferSize); }
void VmMailMan::put_SendBufferSize(int n) { fwd(*this).apply(&ClsMailMan::put_SendBufferSize, n); }
int VmMailMan::get_SizeLimit() { return fwd(*this).read(0, &ClsMailMan::get_SizeLimit); }
void VmMailMan::put_SizeLimit(int n) { fwd(*this).apply(&ClsMailMan::put_SizeLimit, n); }
int VmMailMan::get_SmtpPort() { return fwd(*this).read(0, &ClsMailMan::get_SmtpPort); }
void VmMailMan::put_SmtpPort(int n) { fwd(*this).apply(&ClsMailMan::put_SmtpPort, n); }
int VmMailMan::get_SocksPort() { return fwd(*this).read(0, &ClsMailMan::get_SocksPort); }
void VmMailMan::put_SocksPort(int n) { fwd(*this).apply(&ClsMailMan::put_SocksPort, n); }
int VmMailMan::get_SocksVersion() { return fwd(*this).read(0, &ClsMailMan::get_SocksVersion); }
void VmMailMan::put_SocksVersion(int n) { fwd(*this).apply(&ClsMailMan::put_SocksVersion, n); }
int VmMailMan::get_SoRcvBuf() { return fwd(*this).read(0, &ClsMailMan::get_SoRcvBuf); }
void VmMailMan::put_SoRcvBuf(int n) { fwd(*this).apply(&ClsMailMan::put_SoRcvBuf, n); }
int VmMailMan::get_SoSndBuf() { return fwd(*this).read(0, &ClsMailMan::get_SoSndBuf); }
void VmMailMan::put_SoSndBuf(int n) { fwd(*this).apply(&ClsMailMan::put_SoSndBuf, n); }

void VmMailMan::get_ClientIpAddress(VmString &out) { fwd(*this).apply(&ClsMailMan::get_ClientIpAddress, out); }
const char *VmMailMan::clientIpAddress()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_ClientIpAddress);
}
void VmMailMan::put_ClientIpAddress(const char *text) { fwd(*this).apply(&ClsMailMan::put_ClientIpAddress, text); }
void VmMailMan::get_DsnEnvid(VmString &out) { fwd(*this).apply(&ClsMailMan::get_DsnEnvid, out); }
const char *VmMailMan::dsnEnvid() { return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_DsnEnvid); }
void VmMailMan::put_DsnEnvid(const char *text) { fwd(*this).apply(&ClsMailMan::put_DsnEnvid, text); }
void VmMailMan::get_DsnNotify(VmString &out) { fwd(*this).apply(&ClsMailMan::get_DsnNotify, out); }
const char *VmMailMan::dsnNotify()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_DsnNotify);
}
void VmMailMan::put_DsnNotify(const char *text) { fwd(*this).apply(&ClsMailMan::put_DsnNotify, text); }
void VmMailMan::get_DsnRet(VmString &out) { fwd(*this).apply(&ClsMailMan::get_DsnRet, out); }
const char *VmMailMan::dsnRet() { return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_DsnRet); }
void VmMailMan::put_DsnRet(const char *text) { fwd(*this).apply(&ClsMailMan::put_DsnRet, text); }
void VmMailMan::get_Filter(VmString &out) { fwd(*this).apply(&ClsMailMan::get_Filter, out); }
const char *VmMailMan::filter() { return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_Filter); }
void VmMailMan::put_Filter(const char *text) { fwd(*this).apply(&ClsMailMan::put_Filter, text); }
void VmMailMan::get_HeloHostname(VmString &out) { fwd(*this).apply(&ClsMailMan::get_HeloHostname, out); }
const char *VmMailMan::heloHostname()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_HeloHostname);
}
void VmMailMan::put_HeloHostname(const char *text) { fwd(*this).apply(&ClsMailMan::put_HeloHostname, text); }
void VmMailMan::get_HttpProxyAuthMethod(VmString &out) { fwd(*this).apply(&ClsMailMan::get_HttpProxyAuthMethod, out); }
const char *VmMailMan::httpProxyAuthMethod()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_HttpProxyAuthMethod);
}
void VmMailMan::put_HttpProxyAuthMethod(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_HttpProxyAuthMethod, text);
}
void VmMailMan::get_HttpProxyDomain(VmString &out) { fwd(*this).apply(&ClsMailMan::get_HttpProxyDomain, out); }
const char *VmMailMan::httpProxyDomain()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_HttpProxyDomain);
}
void VmMailMan::put_HttpProxyDomain(const char *text) { fwd(*this).apply(&ClsMailMan::put_HttpProxyDomain, text); }
void VmMailMan::get_HttpProxyHostname(VmString &out) { fwd(*this).apply(&ClsMailMan::get_HttpProxyHostname, out); }
const char *VmMailMan::httpProxyHostname()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_HttpProxyHostname);
}
void VmMailMan::put_HttpProxyHostname(const char *text) { fwd(*this).apply(&ClsMailMan::put_HttpProxyHostname, text); }
void VmMailMan::get_HttpProxyPassword(VmString &out) { fwd(*this).apply(&ClsMailMan::get_HttpProxyPassword, out); }
const char *VmMailMan::httpProxyPassword()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_HttpProxyPassword);
}
void VmMailMan::put_HttpProxyPassword(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_HttpProxyPassword, velmora::secret(text));
}
void VmMailMan::get_HttpProxyUsername(VmString &out) { fwd(*this).apply(&ClsMailMan::get_HttpProxyUsername, out); }
const char *VmMailMan::httpProxyUsername()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_HttpProxyUsername);
}
void VmMailMan::put_HttpProxyUsername(const char *text) { fwd(*this).apply(&ClsMailMan::put_HttpProxyUsername, text); }
void VmMailMan::get_LastSendQFilename(VmString &out) { fwd(*this).apply(&ClsMailMan::get_LastSendQFilename, out); }
const char *VmMailMan::lastSendQFilename()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_LastSendQFilename);
}
void VmMailMan::get_LogMailReceivedFilename(VmString &out)
{
    fwd(*this).apply(&ClsMailMan::get_LogMailReceivedFilename, out);
}
const char *VmMailMan::logMailReceivedFilename()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_LogMailReceivedFilename);
}
void VmMailMan::put_LogMailReceivedFilename(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_LogMailReceivedFilename, text);
}
void VmMailMan::get_LogMailSentFilename(VmString &out) { fwd(*this).apply(&ClsMailMan::get_LogMailSentFilename, out); }
const char *VmMailMan::logMailSentFilename()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_LogMailSentFilename);
}
void VmMailMan::put_LogMailSentFilename(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_LogMailSentFilename, text);
}
void VmMailMan::get_MailHost(VmString &out) { fwd(*this).apply(&ClsMailMan::get_MailHost, out); }
const char *VmMailMan::mailHost() { return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_MailHost); }
void VmMailMan::put_MailHost(const char *text) { fwd(*this).apply(&ClsMailMan::put_MailHost, text); }
void VmMailMan::get_OAuth2AccessToken(VmString &out) { fwd(*this).apply(&ClsMailMan::get_OAuth2AccessToken, out); }
const char *VmMailMan::oAuth2AccessToken()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_OAuth2AccessToken);
}
void VmMailMan::put_OAuth2AccessToken(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_OAuth2AccessToken, velmora::secret(text));
}
void VmMailMan::get_P7mEncryptAttachFilename(VmString &out)
{
    fwd(*this).apply(&ClsMailMan::get_P7mEncryptAttachFilename, out);
}
const char *VmMailMan::p7mEncryptAttachFilename()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_P7mEncryptAttachFilename);
}
void VmMailMan::put_P7mEncryptAttachFilename(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_P7mEncryptAttachFilename, text);
}
void VmMailMan::get_P7mSigAttachFilename(VmString &out)
{
    fwd(*this).apply(&ClsMailMan::get_P7mSigAttachFilename, out);
}
const char *VmMailMan::p7mSigAttachFilename()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_P7mSigAttachFilename);
}
void VmMailMan::put_P7mSigAttachFilename(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_P7mSigAttachFilename, text);
}
void VmMailMan::get_P7sSigAttachFilename(VmString &out)
{
    fwd(*this).apply(&ClsMailMan::get_P7sSigAttachFilename, out);
}
const char *VmMailMan::p7sSigAttachFilename()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_P7sSigAttachFilename);
}
void VmMailMan::put_P7sSigAttachFilename(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_P7sSigAttachFilename, text);
}
void VmMailMan::get_Pop3SessionLog(VmString &out) { fwd(*this).apply(&ClsMailMan::get_Pop3SessionLog, out); }
const char *VmMailMan::pop3SessionLog()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_Pop3SessionLog);
}
void VmMailMan::get_PopPassword(VmString &out) { fwd(*this).apply(&ClsMailMan::get_PopPassword, out); }
const char *VmMailMan::popPassword()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_PopPassword);
}
void VmMailMan::put_PopPassword(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_PopPassword, velmora::secret(text));
}
void VmMailMan::get_PopPasswordBase64(VmString &out) { fwd(*this).apply(&ClsMailMan::get_PopPasswordBase64, out); }
const char *VmMailMan::popPasswordBase64()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_PopPasswordBase64);
}
void VmMailMan::put_PopPasswordBase64(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_PopPasswordBase64, velmora::secret(text));
}
void VmMailMan::get_PopUsername(VmString &out) { fwd(*this).apply(&ClsMailMan::get_PopUsername, out); }
const char *VmMailMan::popUsername()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_PopUsername);
}
void VmMailMan::put_PopUsername(const char *text) { fwd(*this).apply(&ClsMailMan::put_PopUsername, text); }
void VmMailMan::get_SmtpAuthMethod(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SmtpAuthMethod, out); }
const char *VmMailMan::smtpAuthMethod()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SmtpAuthMethod);
}
void VmMailMan::put_SmtpAuthMethod(const char *text) { fwd(*this).apply(&ClsMailMan::put_SmtpAuthMethod, text); }
void VmMailMan::get_SmtpFailReason(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SmtpFailReason, out); }
const char *VmMailMan::smtpFailReason()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SmtpFailReason);
}
void VmMailMan::get_SmtpHost(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SmtpHost, out); }
const char *VmMailMan::smtpHost() { return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SmtpHost); }
void VmMailMan::put_SmtpHost(const char *text) { fwd(*this).apply(&ClsMailMan::put_SmtpHost, text); }
void VmMailMan::get_SmtpLoginDomain(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SmtpLoginDomain, out); }
const char *VmMailMan::smtpLoginDomain()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SmtpLoginDomain);
}
void VmMailMan::put_SmtpLoginDomain(const char *text) { fwd(*this).apply(&ClsMailMan::put_SmtpLoginDomain, text); }
void VmMailMan::get_SmtpPassword(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SmtpPassword, out); }
const char *VmMailMan::smtpPassword()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SmtpPassword);
}
void VmMailMan::put_SmtpPassword(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_SmtpPassword, velmora::secret(text));
}
void VmMailMan::get_SmtpSessionLog(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SmtpSessionLog, out); }
const char *VmMailMan::smtpSessionLog()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SmtpSessionLog);
}
void VmMailMan::get_SmtpUsername(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SmtpUsername, out); }
const char *VmMailMan::smtpUsername()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SmtpUsername);
}
void VmMailMan::put_SmtpUsername(const char *text) { fwd(*this).apply(&ClsMailMan::put_SmtpUsername, text); }
void VmMailMan::get_SocksHostname(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SocksHostname, out); }
const char *VmMailMan::socksHostname()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SocksHostname);
}
void VmMailMan::put_SocksHostname(const char *text) { fwd(*this).apply(&ClsMailMan::put_SocksHostname, text); }
void VmMailMan::get_SocksPassword(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SocksPassword, out); }
const char *VmMailMan::socksPassword()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SocksPassword);
}
void VmMailMan::put_SocksPassword(const char *text)
{
    fwd(*this).apply(&ClsMailMan::put_SocksPassword, velmora::secret(text));
}
void VmMailMan::get_SocksUsername(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SocksUsername, out); }
const char *VmMailMan::socksUsername()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SocksUsername);
}
void VmMailMan::put_SocksUsername(const char *text) { fwd(*this).apply(&ClsMailMan::put_SocksUsername, text); }
void VmMailMan::get_SslAllowedCiphers(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SslAllowedCiphers, out); }
const char *VmMailMan::sslAllowedCiphers()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SslAllowedCiphers);
}
void VmMailMan::put_SslAllowedCiphers(const char *text) { fwd(*this).apply(&ClsMailMan::put_SslAllowedCiphers, text); }
void VmMailMan::get_SslProtocol(VmString &out) { fwd(*this).apply(&ClsMailMan::get_SslProtocol, out); }
const char *VmMailMan::sslProtocol()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_SslProtocol);
}
void VmMailMan::put_SslProtocol(const char *text) { fwd(*this).apply(&ClsMailMan::put_SslProtocol, text); }
void VmMailMan::get_TlsCipherSuite(VmString &out) { fwd(*this).apply(&ClsMailMan::get_TlsCipherSuite, out); }
const char *VmMailMan::tlsCipherSuite()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_TlsCipherSuite);
}
void VmMailMan::get_TlsPinSet(VmString &out) { fwd(*this).apply(&ClsMailMan::get_TlsPinSet, out); }
const char *VmMailMan::tlsPinSet()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_TlsPinSet);
}
void VmMailMan::put_TlsPinSet(const char *text) { fwd(*this).apply(&ClsMailMan::put_TlsPinSet, text); }
void VmMailMan::get_TlsVersion(VmString &out) { fwd(*this).apply(&ClsMailMan::get_TlsVersion, out); }
const char *VmMailMan::tlsVersion()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_TlsVersion);
}
void VmMailMan::get_UncommonOptions(VmString &out) { fwd(*this).apply(&ClsMailMan::get_UncommonOptions, out); }
const char *VmMailMan::uncommonOptions()
{
    return velmora::ringProperty(*this, nextResultString(), &VmMailMan::get_UncommonOptions);
}
void VmMailMan::put_UncommonOptions(const char *text) { fwd(*this).apply(&ClsMailMan::put_UncommonOptions, text); }

// ---------------- Methods ----------------

bool VmMailMan::AddPfxSourceData(VmByteData &pfx, const char *password)
{
    return fwd(*this).status(&addPfxData, pfx, velmora::secret(password));
}

bool VmMailMan::AddPfxSourceFile(const char *path, const char *password)
{
    return fwd(*this).status(&ClsMailMan::AddPfxSourceFile, path, velmora::secret(password));
}

int VmMailMan::CheckMail()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).read(-1, &ClsMailMan::CheckMail, progressSink(router));
}

void VmMailMan::ClearBadEmailAddresses() { fwd(*this).action(&ClsMailMan::ClearBadEmailAddresses); }

void VmMailMan::ClearPop3SessionLog() { fwd(*this).action(&ClsMailMan::ClearPop3SessionLog); }

void VmMailMan::ClearSmtpSessionLog() { fwd(*this).action(&ClsMailMan::ClearSmtpSessionLog); }

bool VmMailMan::CloseSmtpConnection()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::CloseSmtpConnection, progressSink(router));
}

VmEmailBundle *VmMailMan::CopyMail()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return bulkResult(*this, fwd(*this).handle<VmEmailBundle>(&ClsMailMan::CopyMail, progressSink(router)));
}

bool VmMailMan::DeleteBundle(VmEmailBundle &bundle)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::DeleteBundle, bundle, progressSink(router));
}

bool VmMailMan::DeleteByMsgnum(int msgNum)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::DeleteByMsgnum, msgNum, progressSink(router));
}

bool VmMailMan::DeleteByUidl(const char *uidl)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::DeleteByUidl, uidl, progressSink(router));
}

bool VmMailMan::DeleteEmail(VmEmail &email)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::DeleteEmail, email, progressSink(router));
}

bool VmMailMan::DeleteMultiple(VmStringArray &uidls)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::DeleteMultiple, uidls, progressSink(router));
}

VmEmail *VmMailMan::FetchByMsgnum(int msgNum)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).handle<VmEmail>(&ClsMailMan::FetchByMsgnum, msgNum, progressSink(router));
}

VmEmail *VmMailMan::FetchEmail(const char *uidl)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).handle<VmEmail>(&ClsMailMan::FetchEmail, uidl, progressSink(router));
}

bool VmMailMan::FetchMime(const char *uidl, VmByteData &mime)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::FetchMime, uidl, mime, progressSink(router));
}

bool VmMailMan::FetchMimeBd(const char *uidl, VmBinData &bd)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::FetchMimeBd, uidl, bd, progressSink(router));
}

bool VmMailMan::FetchMimeByMsgnum(int msgNum, VmByteData &mime)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::FetchMimeByMsgnum, msgNum, mime, progressSink(router));
}

VmEmailBundle *VmMailMan::FetchMultiple(VmStringArray &uidls)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return bulkResult(*this, fwd(*this).handle<VmEmailBundle>(&ClsMailMan::FetchMultiple, uidls, progressSink(router)));
}

VmEmailBundle *VmMailMan::FetchMultipleHeaders(VmStringArray &uidls, int numBodyLines)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return bulkResult(*this, fwd(*this).handle<VmEmailBundle>(&ClsMailMan::FetchMultipleHeaders, uidls, numBodyLines,
                                                              progressSink(router)));
}

VmStringArray *VmMailMan::FetchMultipleMime(VmStringArray &uidls)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return bulkResult(*this,
                      fwd(*this).handle<VmStringArray>(&ClsMailMan::FetchMultipleMime, uidls, progressSink(router)));
}

VmEmail *VmMailMan::FetchSingleHeader(int numBodyLines, int msgNum)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).handle<VmEmail>(&ClsMailMan::FetchSingleHeader, numBodyLines, msgNum, progressSink(router));
}

VmEmail *VmMailMan::FetchSingleHeaderByUidl(int numBodyLines, const char *uidl)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).handle<VmEmail>(&ClsMailMan::FetchSingleHeaderByUidl, numBodyLines, uidl, progressSink(router));
}

VmEmailBundle *VmMailMan::GetAllHeaders(int numBodyLines)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return bulkResult(*this,
                      fwd(*this).handle<VmEmailBundle>(&ClsMailMan::GetAllHeaders, numBodyLines, progressSink(router)));
}

VmStringArray *VmMailMan::GetBadEmailAddrs() { return fwd(*this).handle<VmStringArray>(&ClsMailMan::GetBadEmailAddrs); }

VmEmail *VmMailMan::GetFullEmail(VmEmail &email)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).handle<VmEmail>(&ClsMailMan::GetFullEmail, email, progressSink(router));
}

VmEmailBundle *VmMailMan::GetHeaders(int numBodyLines, int fromIndex, int toIndex)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return bulkResult(*this, fwd(*this).handle<VmEmailBundle>(&ClsMailMan::GetHeaders, numBodyLines, fromIndex, toIndex,
                                                              progressSink(router)));
}

int VmMailMan::GetMailboxCount()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).read(-1, &ClsMailMan::GetMailboxCount, progressSink(router));
}

bool VmMailMan::GetMailboxInfoXml(VmString &xml)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::GetMailboxInfoXml, xml, progressSink(router));
}

const char *VmMailMan::getMailboxInfoXml()
{
    return velmora::ringMethod(*this, nextResultString(), &VmMailMan::GetMailboxInfoXml);
}

const char *VmMailMan::mailboxInfoXml()
{
    return velmora::ringMethod(*this, nextResultString(), &VmMailMan::GetMailboxInfoXml);
}

unsigned long VmMailMan::GetMailboxSize()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).query(0, &mailboxSize, progressSink(router));
}

VmCert *VmMailMan::GetPop3SslServerCert() { return fwd(*this).handle<VmCert>(&ClsMailMan::GetPop3SslServerCert); }

VmStringArray *VmMailMan::GetSentToEmailAddrs()
{
    return fwd(*this).handle<VmStringArray>(&ClsMailMan::GetSentToEmailAddrs);
}

int VmMailMan::GetSizeByUidl(const char *uidl)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).read(-1, &ClsMailMan::GetSizeByUidl, uidl, progressSink(router));
}

VmCert *VmMailMan::GetSmtpSslServerCert() { return fwd(*this).handle<VmCert>(&ClsMailMan::GetSmtpSslServerCert); }

VmStringArray *VmMailMan::GetUidls()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).handle<VmStringArray>(&ClsMailMan::GetUidls, progressSink(router));
}

bool VmMailMan::IsSmtpDsnCapable()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).read(false, &ClsMailMan::IsSmtpDsnCapable, progressSink(router));
}

VmEmail *VmMailMan::LoadEml(const char *path) { return fwd(*this).handle<VmEmail>(&ClsMailMan::LoadEml, path); }

VmEmailBundle *VmMailMan::LoadMbx(const char *path)
{
    return fwd(*this).handle<VmEmailBundle>(&ClsMailMan::LoadMbx, path);
}

VmEmail *VmMailMan::LoadMime(const char *mimeText)
{
    return fwd(*this).handle<VmEmail>(&ClsMailMan::LoadMime, mimeText);
}

VmEmail *VmMailMan::LoadQueuedEmail(const char *path)
{
    return fwd(*this).handle<VmEmail>(&ClsMailMan::LoadQueuedEmail, path);
}

VmEmail *VmMailMan::LoadXmlEmail(const char *path)
{
    return fwd(*this).handle<VmEmail>(&ClsMailMan::LoadXmlEmail, path);
}

VmEmail *VmMailMan::LoadXmlEmailString(const char *xmlText)
{
    return fwd(*this).handle<VmEmail>(&ClsMailMan::LoadXmlEmailString, xmlText);
}

VmEmailBundle *VmMailMan::LoadXmlFile(const char *path)
{
    return fwd(*this).handle<VmEmailBundle>(&ClsMailMan::LoadXmlFile, path);
}

VmEmailBundle *VmMailMan::LoadXmlString(const char *xmlText)
{
    return fwd(*this).handle<VmEmailBundle>(&ClsMailMan::LoadXmlString, xmlText);
}

bool VmMailMan::MxLookup(const char *emailAddress, VmString &hostname)
{
    return fwd(*this).status(&mxLookupX, emailAddress, hostname);
}

const char *VmMailMan::mxLookup(const char *emailAddress)
{
    return velmora::ringMethod(*this, nextResultString(), &VmMailMan::MxLookup, emailAddress);
}

VmStringArray *VmMailMan::MxLookupAll(const char *emailAddress)
{
    return fwd(*this).handle<VmStringArray>(&ClsMailMan::MxLookupAll, emailAddress);
}

bool VmMailMan::OpenSmtpConnection()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::OpenSmtpConnection, progressSink(router));
}

bool VmMailMan::Pop3Authenticate()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::Pop3Authenticate, progressSink(router));
}

bool VmMailMan::Pop3BeginSession()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::Pop3BeginSession, progressSink(router));
}

bool VmMailMan::Pop3Connect()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::Pop3Connect, progressSink(router));
}

bool VmMailMan::Pop3EndSession()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::Pop3EndSession, progressSink(router));
}

bool VmMailMan::Pop3EndSessionNoQuit()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).read(false, &ClsMailMan::Pop3EndSessionNoQuit, progressSink(router));
}

bool VmMailMan::Pop3Noop()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::Pop3Noop, progressSink(router));
}

bool VmMailMan::Pop3Reset()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::Pop3Reset, progressSink(router));
}

bool VmMailMan::Pop3SendRawCommand(const char *command, const char *charset, VmString &response)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::Pop3SendRawCommand, command, charset, response, progressSink(router));
}

const char *VmMailMan::pop3SendRawCommand(const char *command, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmMailMan::Pop3SendRawCommand, command, charset);
}

bool VmMailMan::QuickSend(const char *fromAddr, const char *toAddrs, const char *subject, const char *body,
                          const char *smtpHost)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::QuickSend, fromAddr, toAddrs, subject, body, smtpHost, progressSink(router));
}

bool VmMailMan::RenderToMime(VmEmail &email, VmString &mimeText)
{
    return fwd(*this).status(&ClsMailMan::RenderToMime, email, mimeText);
}

const char *VmMailMan::renderToMime(VmEmail &email)
{
    return velmora::ringMethod(*this, nextResultString(), &VmMailMan::RenderToMime, email);
}

bool VmMailMan::RenderToMimeBd(VmEmail &email, VmBinData &bd)
{
    return fwd(*this).status(&ClsMailMan::RenderToMimeBd, email, bd);
}

bool VmMailMan::RenderToMimeBytes(VmEmail &email, VmByteData &mimeBytes)
{
    return fwd(*this).status(&ClsMailMan::RenderToMimeBytes, email, mimeBytes);
}

bool VmMailMan::RenderToMimeSb(VmEmail &email, VmStringBuilder &sb)
{
    return fwd(*this).status(&ClsMailMan::RenderToMimeSb, email, sb);
}

bool VmMailMan::SendBundle(VmEmailBundle &bundle)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SendBundle, bundle, progressSink(router));
}

bool VmMailMan::SendEmail(VmEmail &email)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SendEmail, email, progressSink(router));
}

bool VmMailMan::SendMime(const char *fromAddr, const char *recipients, const char *mimeText)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SendMime, fromAddr, recipients, mimeText, progressSink(router));
}

bool VmMailMan::SendMimeBd(const char *fromAddr, const char *recipients, VmBinData &mimeData)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SendMimeBd, fromAddr, recipients, mimeData, progressSink(router));
}

bool VmMailMan::SendMimeBytes(const char *fromAddr, const char *recipients, VmByteData &mimeBytes)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SendMimeBytes, fromAddr, recipients, mimeBytes, progressSink(router));
}

bool VmMailMan::SendMimeBytesQ(const char *fromAddr, const char *recipients, VmByteData &mimeBytes)
{
    return fwd(*this).status(&ClsMailMan::SendMimeBytesQ, fromAddr, recipients, mimeBytes);
}

bool VmMailMan::SendMimeQ(const char *fromAddr, const char *recipients, const char *mimeText)
{
    return fwd(*this).status(&ClsMailMan::SendMimeQ, fromAddr, recipients, mimeText);
}

bool VmMailMan::SendMimeToList(const char *fromAddr, const char *distListFilename, const char *mimeText)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SendMimeToList, fromAddr, distListFilename, mimeText, progressSink(router));
}

bool VmMailMan::SendQ(VmEmail &email) { return fwd(*this).status(&ClsMailMan::SendQ, email); }

bool VmMailMan::SendQ2(VmEmail &email, const char *queueDirOrPath)
{
    return fwd(*this).status(&ClsMailMan::SendQ2, email, queueDirOrPath);
}

bool VmMailMan::SendToDistributionList(VmEmail &email, VmStringArray &recipients)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SendToDistributionList, email, recipients, progressSink(router));
}

bool VmMailMan::SetDecryptCert(VmCert &cert) { return fwd(*this).status(&ClsMailMan::SetDecryptCert, cert); }

bool VmMailMan::SetDecryptCert2(VmCert &cert, VmPrivateKey &key)
{
    return fwd(*this).status(&ClsMailMan::SetDecryptCert2, cert, key);
}

bool VmMailMan::SetPassword(const char *protocol, VmSecureString &password)
{
    return fwd(*this).status(&ClsMailMan::SetPassword, protocol, password);
}

bool VmMailMan::SetSslClientCert(VmCert &cert) { return fwd(*this).status(&ClsMailMan::SetSslClientCert, cert); }

bool VmMailMan::SetSslClientCertPem(const char *pemDataOrPath, const char *password)
{
    return fwd(*this).status(&ClsMailMan::SetSslClientCertPem, pemDataOrPath, velmora::secret(password));
}

bool VmMailMan::SetSslClientCertPfx(const char *pfxPath, const char *password)
{
    return fwd(*this).status(&ClsMailMan::SetSslClientCertPfx, pfxPath, velmora::secret(password));
}

bool VmMailMan::SmtpAuthenticate()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SmtpAuthenticate, progressSink(router));
}

bool VmMailMan::SmtpConnect()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SmtpConnect, progressSink(router));
}

bool VmMailMan::SmtpNoop()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SmtpNoop, progressSink(router));
}

bool VmMailMan::SmtpReset()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SmtpReset, progressSink(router));
}

bool VmMailMan::SmtpSendRawCommand(const char *command, const char *charset, bool encodeBase64, VmString &response)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::SmtpSendRawCommand, command, charset, encodeBase64, response,
                             progressSink(router));
}

const char *VmMailMan::smtpSendRawCommand(const char *command, const char *charset, bool encodeBase64)
{
    return velmora::ringMethod(*this, nextResultString(), &VmMailMan::SmtpSendRawCommand, command, charset,
                               encodeBase64);
}

bool VmMailMan::SshAuthenticatePk(const char *sshLogin, VmSshKey &privateKey)
{
    return fwd(*this).status(&ClsMailMan::SshAuthenticatePk, sshLogin, privateKey);
}

bool VmMailMan::SshAuthenticatePw(const char *sshLogin, const char *sshPassword)
{
    return fwd(*this).status(&ClsMailMan::SshAuthenticatePw, sshLogin, velmora::secret(sshPassword));
}

bool VmMailMan::SshCloseTunnel() { return fwd(*this).status(&ClsMailMan::SshCloseTunnel); }

bool VmMailMan::SshOpenTunnel(const char *sshHostname, int sshPort)
{
    return fwd(*this).status(&ClsMailMan::SshOpenTunnel, sshHostname, sshPort);
}

VmEmailBundle *VmMailMan::TransferMail()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return bulkResult(*this, fwd(*this).handle<VmEmailBundle>(&ClsMailMan::TransferMail, progressSink(router)));
}

VmStringArray *VmMailMan::TransferMultipleMime(VmStringArray &uidls)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return bulkResult(*this,
                      fwd(*this).handle<VmStringArray>(&ClsMailMan::TransferMultipleMime, uidls, progressSink(router)));
}

bool VmMailMan::UseCertVault(VmXmlCertVault &vault) { return fwd(*this).status(&ClsMailMan::UseCertVault, vault); }

bool VmMailMan::UseSsh(VmSsh &ssh) { return fwd(*this).status(&ClsMailMan::UseSsh, ssh); }

bool VmMailMan::UseSshTunnel(VmSocket &tunnel) { return fwd(*this).status(&ClsMailMan::UseSshTunnel, tunnel); }

bool VmMailMan::VerifyPopConnection()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).read(false, &ClsMailMan::VerifyPopConnection, progressSink(router));
}

bool VmMailMan::VerifyPopLogin()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).read(false, &ClsMailMan::VerifyPopLogin, progressSink(router));
}

bool VmMailMan::VerifyRecips(VmEmail &email, VmStringArray &badAddrs)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).status(&ClsMailMan::VerifyRecips, email, badAddrs, progressSink(router));
}

bool VmMailMan::VerifySmtpConnection()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).read(false, &ClsMailMan::VerifySmtpConnection, progressSink(router));
}

bool VmMailMan::VerifySmtpLogin()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).read(false, &ClsMailMan::VerifySmtpLogin, progressSink(router));
}
