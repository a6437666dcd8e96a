#include "ssh/VmSsh.h"

#include <new>

#include "api/ClsSecureString.h"
#include "api/ClsStringArray.h"
#include "api/HandleCall.h"
#include "api/VmBaseProgress.h"
#include "api/VmByteData.h"
#include "api/VmSecureString.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "api/VmTask.h"
#include "foundation/PevCallbackRouter.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonObject.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"
#include "ssh/VmSshKey.h"

using velmora::ClsBase;
using velmora::ClsSsh;
using velmora::XString;

namespace {

velmora::HandleCall<VmSsh, ClsSsh> fwd(VmSsh &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsSsh>(h, method);
}

void getUncommon(ClsSsh &s, XString &out) { s.get_UncommonOptions(out); }
void putUncommon(ClsSsh &s, XString &in) { s.put_UncommonOptions(in); }
void disconnectSsh(ClsSsh &s) { s.Disconnect(); }
void releaseChannel(ClsSsh &s, int channel) { s.ChannelRelease(channel); }
void clearModes(ClsSsh &s) { s.ClearTtyModes(); }

} // namespace

// The progress router of one call: the attached callback object, or none.
#define SSH_ROUTER velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind)
#define SSH_PEV progressSink(router)

VmSsh::VmSsh()
{
    if (ClsSsh *s = ClsSsh::createNewCls())
        adoptImpl(s, s);
}

VmSsh::VmSsh(const VmSsh &) : VmClassWithCallbacks() {}
VmSsh::~VmSsh() {}

VmSsh *VmSsh::createNew() { return new (std::nothrow) VmSsh(); }

void VmSsh::inject(void *impl)
{
    if (!impl || !isValidHandle())
        return;
    ClsSsh *s = static_cast<ClsSsh *>(impl);
    adoptImpl(static_cast<void *>(s), static_cast<ClsBase *>(s));
}

void VmSsh::dispose() { fwd(*this).apply(&ClsSsh::dotNetDispose); }

VmBaseProgress *VmSsh::get_EventCallbackObject() const
{
    return static_cast<VmBaseProgress *>(VmClassWithCallbacks::get_EventCallbackObject());
}

void VmSsh::put_EventCallbackObject(VmBaseProgress *progress) { setEventCallback(progress, kCallbackBase); }

// ---------------------------------------------------------------- properties

void VmSsh::get_UncommonOptions(VmString &out) { fwd(*this).apply(&getUncommon, out); }
const char *VmSsh::uncommonOptions()
{
    return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_UncommonOptions);
}
void VmSsh::put_UncommonOptions(const char *text) { fwd(*this).apply(&putUncommon, text); }
void VmSsh::get_ClientIdentifier(VmString &out) { fwd(*this).apply(&ClsSsh::get_ClientIdentifier, out); }
const char *VmSsh::clientIdentifier() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_ClientIdentifier); }
void VmSsh::put_ClientIdentifier(const char *text) { fwd(*this).apply(&ClsSsh::put_ClientIdentifier, text); }
void VmSsh::get_ForceCipher(VmString &out) { fwd(*this).apply(&ClsSsh::get_ForceCipher, out); }
const char *VmSsh::forceCipher() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_ForceCipher); }
void VmSsh::put_ForceCipher(const char *text) { fwd(*this).apply(&ClsSsh::put_ForceCipher, text); }
void VmSsh::get_HostKeyAlg(VmString &out) { fwd(*this).apply(&ClsSsh::get_HostKeyAlg, out); }
const char *VmSsh::hostKeyAlg() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_HostKeyAlg); }
void VmSsh::put_HostKeyAlg(const char *text) { fwd(*this).apply(&ClsSsh::put_HostKeyAlg, text); }
void VmSsh::get_KnownHostsFile(VmString &out) { fwd(*this).apply(&ClsSsh::get_KnownHostsFile, out); }
const char *VmSsh::knownHostsFile() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_KnownHostsFile); }
void VmSsh::put_KnownHostsFile(const char *text) { fwd(*this).apply(&ClsSsh::put_KnownHostsFile, text); }
void VmSsh::get_ReqExecCharset(VmString &out) { fwd(*this).apply(&ClsSsh::get_ReqExecCharset, out); }
const char *VmSsh::reqExecCharset() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_ReqExecCharset); }
void VmSsh::put_ReqExecCharset(const char *text) { fwd(*this).apply(&ClsSsh::put_ReqExecCharset, text); }
void VmSsh::get_UserAuthBanner(VmString &out) { fwd(*this).apply(&ClsSsh::get_UserAuthBanner, out); }
const char *VmSsh::userAuthBanner() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_UserAuthBanner); }
void VmSsh::put_UserAuthBanner(const char *text) { fwd(*this).apply(&ClsSsh::put_UserAuthBanner, text); }
void VmSsh::get_ChannelOpenFailReason(VmString &out) { fwd(*this).apply(&ClsSsh::get_ChannelOpenFailReason, out); }
const char *VmSsh::channelOpenFailReason() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_ChannelOpenFailReason); }
void VmSsh::get_DisconnectReason(VmString &out) { fwd(*this).apply(&ClsSsh::get_DisconnectReason, out); }
const char *VmSsh::disconnectReason() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_DisconnectReason); }
void VmSsh::get_HostKeyFingerprint(VmString &out) { fwd(*this).apply(&ClsSsh::get_HostKeyFingerprint, out); }
const char *VmSsh::hostKeyFingerprint() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_HostKeyFingerprint); }
void VmSsh::get_HostKeyFingerprintSha256(VmString &out) { fwd(*this).apply(&ClsSsh::get_HostKeyFingerprintSha256, out); }
const char *VmSsh::hostKeyFingerprintSha256() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_HostKeyFingerprintSha256); }
void VmSsh::get_ServerIdentifier(VmString &out) { fwd(*this).apply(&ClsSsh::get_ServerIdentifier, out); }
const char *VmSsh::serverIdentifier() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_ServerIdentifier); }
void VmSsh::get_SessionLog(VmString &out) { fwd(*this).apply(&ClsSsh::get_SessionLog, out); }
const char *VmSsh::sessionLog() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_SessionLog); }
void VmSsh::get_ClientIpAddress(VmString &out) { fwd(*this).apply(&ClsSsh::get_ClientIpAddress, out); }
const char *VmSsh::clientIpAddress() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_ClientIpAddress); }
void VmSsh::put_ClientIpAddress(const char *text) { fwd(*this).apply(&ClsSsh::put_ClientIpAddress, text); }
void VmSsh::get_HttpProxyAuthMethod(VmString &out) { fwd(*this).apply(&ClsSsh::get_HttpProxyAuthMethod, out); }
const char *VmSsh::httpProxyAuthMethod() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_HttpProxyAuthMethod); }
void VmSsh::put_HttpProxyAuthMethod(const char *text) { fwd(*this).apply(&ClsSsh::put_HttpProxyAuthMethod, text); }
void VmSsh::get_HttpProxyDomain(VmString &out) { fwd(*this).apply(&ClsSsh::get_HttpProxyDomain, out); }
const char *VmSsh::httpProxyDomain() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_HttpProxyDomain); }
void VmSsh::put_HttpProxyDomain(const char *text) { fwd(*this).apply(&ClsSsh::put_HttpProxyDomain, text); }
void VmSsh::get_HttpProxyHostname(VmString &out) { fwd(*this).apply(&ClsSsh::get_HttpProxyHostname, out); }
const char *VmSsh::httpProxyHostname() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_HttpProxyHostname); }
void VmSsh::put_HttpProxyHostname(const char *text) { fwd(*this).apply(&ClsSsh::put_HttpProxyHostname, text); }
void VmSsh::get_HttpProxyPassword(VmString &out) { fwd(*this).apply(&ClsSsh::get_HttpProxyPassword, out); }
const char *VmSsh::httpProxyPassword() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_HttpProxyPassword); }
void VmSsh::put_HttpProxyPassword(const char *text) { fwd(*this).apply(&ClsSsh::put_HttpProxyPassword, velmora::secret(text)); }
void VmSsh::get_HttpProxyUsername(VmString &out) { fwd(*this).apply(&ClsSsh::get_HttpProxyUsername, out); }
const char *VmSsh::httpProxyUsername() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_HttpProxyUsername); }
void VmSsh::put_HttpProxyUsername(const char *text) { fwd(*this).apply(&ClsSsh::put_HttpProxyUsername, text); }
void VmSsh::get_SocksHostname(VmString &out) { fwd(*this).apply(&ClsSsh::get_SocksHostname, out); }
const char *VmSsh::socksHostname() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_SocksHostname); }
void VmSsh::put_SocksHostname(const char *text) { fwd(*this).apply(&ClsSsh::put_SocksHostname, text); }
void VmSsh::get_SocksPassword(VmString &out) { fwd(*this).apply(&ClsSsh::get_SocksPassword, out); }
const char *VmSsh::socksPassword() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_SocksPassword); }
void VmSsh::put_SocksPassword(const char *text) { fwd(*this).apply(&ClsSsh::put_SocksPassword, velmora::secret(text)); }
void VmSsh::get_SocksUsername(VmString &out) { fwd(*this).apply(&ClsSsh::get_SocksUsername, out); }
const char *VmSsh::socksUsername() { return velmora::ringProperty(*this, nextResultString(), &VmSsh::get_SocksUsername); }
void VmSsh::put_SocksUsername(const char *text) { fwd(*this).apply(&ClsSsh::put_SocksUsername, text); }
int VmSsh::get_IdleTimeoutMs() { return fwd(*this).read(0, &ClsSsh::get_IdleTimeoutMs); }
void VmSsh::put_IdleTimeoutMs(int v) { fwd(*this).apply(&ClsSsh::put_IdleTimeoutMs, v); }
int VmSsh::get_MaxPacketSize() { return fwd(*this).read(0, &ClsSsh::get_MaxPacketSize); }
void VmSsh::put_MaxPacketSize(int v) { fwd(*this).apply(&ClsSsh::put_MaxPacketSize, v); }
int VmSsh::get_ReadTimeoutMs() { return fwd(*this).read(0, &ClsSsh::get_ReadTimeoutMs); }
void VmSsh::put_ReadTimeoutMs(int v) { fwd(*this).apply(&ClsSsh::put_ReadTimeoutMs, v); }
int VmSsh::get_ClientPort() { return fwd(*this).read(0, &ClsSsh::get_ClientPort); }
void VmSsh::put_ClientPort(int v) { fwd(*this).apply(&ClsSsh::put_ClientPort, v); }
int VmSsh::get_ConnectTimeoutMs() { return fwd(*this).read(0, &ClsSsh::get_ConnectTimeoutMs); }
void VmSsh::put_ConnectTimeoutMs(int v) { fwd(*this).apply(&ClsSsh::put_ConnectTimeoutMs, v); }
int VmSsh::get_HttpProxyPort() { return fwd(*this).read(0, &ClsSsh::get_HttpProxyPort); }
void VmSsh::put_HttpProxyPort(int v) { fwd(*this).apply(&ClsSsh::put_HttpProxyPort, v); }
int VmSsh::get_SocksPort() { return fwd(*this).read(0, &ClsSsh::get_SocksPort); }
void VmSsh::put_SocksPort(int v) { fwd(*this).apply(&ClsSsh::put_SocksPort, v); }
int VmSsh::get_SocksVersion() { return fwd(*this).read(0, &ClsSsh::get_SocksVersion); }
void VmSsh::put_SocksVersion(int v) { fwd(*this).apply(&ClsSsh::put_SocksVersion, v); }
int VmSsh::get_SoRcvBuf() { return fwd(*this).read(0, &ClsSsh::get_SoRcvBuf); }
void VmSsh::put_SoRcvBuf(int v) { fwd(*this).apply(&ClsSsh::put_SoRcvBuf, v); }
int VmSsh::get_SoSndBuf() { return fwd(*this).read(0, &ClsSsh::get_SoSndBuf); }
void VmSsh::put_SoSndBuf(int v) { fwd(*this).apply(&ClsSsh::put_SoSndBuf, v); }
int VmSsh::get_HeartbeatMs() { return fwd(*this).read(0, &ClsSsh::get_HeartbeatMs); }
void VmSsh::put_HeartbeatMs(int v) { fwd(*this).apply(&ClsSsh::put_HeartbeatMs, v); }
int VmSsh::get_AuthFailReason() { return fwd(*this).read(0, &ClsSsh::get_AuthFailReason); }
int VmSsh::get_ChannelOpenFailCode() { return fwd(*this).read(0, &ClsSsh::get_ChannelOpenFailCode); }
int VmSsh::get_DisconnectCode() { return fwd(*this).read(0, &ClsSsh::get_DisconnectCode); }
int VmSsh::get_NumOpenChannels() { return fwd(*this).read(0, &ClsSsh::get_NumOpenChannels); }
bool VmSsh::get_CaretControl() { return fwd(*this).read(false, &ClsSsh::get_CaretControl); }
void VmSsh::put_CaretControl(bool b) { fwd(*this).apply(&ClsSsh::put_CaretControl, b); }
bool VmSsh::get_EnableCompression() { return fwd(*this).read(false, &ClsSsh::get_EnableCompression); }
void VmSsh::put_EnableCompression(bool b) { fwd(*this).apply(&ClsSsh::put_EnableCompression, b); }
bool VmSsh::get_KeepSessionLog() { return fwd(*this).read(false, &ClsSsh::get_KeepSessionLog); }
void VmSsh::put_KeepSessionLog(bool b) { fwd(*this).apply(&ClsSsh::put_KeepSessionLog, b); }
bool VmSsh::get_PreferIpv6() { return fwd(*this).read(false, &ClsSsh::get_PreferIpv6); }
void VmSsh::put_PreferIpv6(bool b) { fwd(*this).apply(&ClsSsh::put_PreferIpv6, b); }
bool VmSsh::get_RefuseUnknownHosts() { return fwd(*this).read(false, &ClsSsh::get_RefuseUnknownHosts); }
void VmSsh::put_RefuseUnknownHosts(bool b) { fwd(*this).apply(&ClsSsh::put_RefuseUnknownHosts, b); }
bool VmSsh::get_StderrToStdout() { return fwd(*this).read(false, &ClsSsh::get_StderrToStdout); }
void VmSsh::put_StderrToStdout(bool b) { fwd(*this).apply(&ClsSsh::put_StderrToStdout, b); }
bool VmSsh::get_StripColorCodes() { return fwd(*this).read(false, &ClsSsh::get_StripColorCodes); }
void VmSsh::put_StripColorCodes(bool b) { fwd(*this).apply(&ClsSsh::put_StripColorCodes, b); }
bool VmSsh::get_TcpNoDelay() { return fwd(*this).read(false, &ClsSsh::get_TcpNoDelay); }
void VmSsh::put_TcpNoDelay(bool b) { fwd(*this).apply(&ClsSsh::put_TcpNoDelay, b); }
bool VmSsh::get_AbortCurrent() { return fwd(*this).read(false, &ClsSsh::get_AbortCurrent); }
void VmSsh::put_AbortCurrent(bool b) { fwd(*this).apply(&ClsSsh::put_AbortCurrent, b); }
bool VmSsh::get_IsConnected() { return fwd(*this).read(false, &ClsSsh::get_IsConnected); }
bool VmSsh::get_PasswordChangeRequested() { return fwd(*this).read(false, &ClsSsh::get_PasswordChangeRequested); }

// ---------------------------------------------------------------- connection and authentication

bool VmSsh::Connect(const char *hostname, int port)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::Connect, hostname, port, SSH_PEV);
}
bool VmSsh::ConnectThroughSsh(VmSsh &ssh, const char *hostname, int port)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::ConnectThroughSsh, ssh, hostname, port, SSH_PEV);
}
void VmSsh::Disconnect() { fwd(*this).action(&disconnectSsh); }
bool VmSsh::CheckConnection() { return fwd(*this).read(false, &ClsSsh::CheckConnection); }
bool VmSsh::AuthenticatePk(const char *username, VmSshKey &privateKey)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::AuthenticatePk, username, privateKey, SSH_PEV);
}
bool VmSsh::AuthenticatePw(const char *login, const char *password)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::AuthenticatePw, login, velmora::secret(password), SSH_PEV);
}
bool VmSsh::AuthenticatePwPk(const char *username, const char *password, VmSshKey &privateKey)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::AuthenticatePwPk, username, velmora::secret(password), privateKey, SSH_PEV);
}
bool VmSsh::AuthenticateSecPw(VmSecureString &login, VmSecureString &password)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::AuthenticateSecPw, login, password, SSH_PEV);
}
bool VmSsh::AuthenticateSecPwPk(VmSecureString &username, VmSecureString &password, VmSshKey &privateKey)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::AuthenticateSecPwPk, username, password, privateKey, SSH_PEV);
}
bool VmSsh::GetAuthMethods(VmString &out)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::GetAuthMethods, out, SSH_PEV);
}
const char *VmSsh::getAuthMethods() { return velmora::ringMethod(*this, nextResultString(), &VmSsh::GetAuthMethods); }
const char *VmSsh::authMethods() { return getAuthMethods(); }
bool VmSsh::StartKeyboardAuth(const char *login, VmString &xmlOut)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::StartKeyboardAuth, login, xmlOut, SSH_PEV);
}
const char *VmSsh::startKeyboardAuth(const char *login)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSsh::StartKeyboardAuth, login);
}
bool VmSsh::ContinueKeyboardAuth(const char *response, VmString &xmlOut)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::ContinueKeyboardAuth, velmora::secret(response), xmlOut, SSH_PEV);
}
const char *VmSsh::continueKeyboardAuth(const char *response)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSsh::ContinueKeyboardAuth, response);
}
bool VmSsh::ReKey()
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::ReKey, SSH_PEV);
}
bool VmSsh::SendIgnore()
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::SendIgnore, SSH_PEV);
}
VmJsonObject *VmSsh::LastJsonData() { return fwd(*this).handle<VmJsonObject>(&ClsSsh::LastJsonData); }

bool VmSsh::LoadTaskCaller(VmTask &task)
{
    if (!isValidHandle())
        return false;
    ClsBase *o = VmTask::refTaskCaller(task, ClsBase::kClsSsh);
    if (!o)
        return false;
    adoptImpl(static_cast<ClsSsh *>(o), o);
    return true;
}

// ---------------------------------------------------------------- channels

int VmSsh::OpenSessionChannel()
{
    SSH_ROUTER;
    return fwd(*this).read(-1, &ClsSsh::OpenSessionChannel, SSH_PEV);
}
int VmSsh::OpenDirectTcpIpChannel(const char *targetHostname, int targetPort)
{
    SSH_ROUTER;
    return fwd(*this).read(-1, &ClsSsh::OpenDirectTcpIpChannel, targetHostname, targetPort, SSH_PEV);
}
int VmSsh::OpenCustomChannel(const char *channelType)
{
    SSH_ROUTER;
    return fwd(*this).read(-1, &ClsSsh::OpenCustomChannel, channelType, SSH_PEV);
}
bool VmSsh::SendReqPty(int channelNum, const char *termType, int widthInChars, int heightInChars, int widthInPixels,
                       int heightInPixels)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::SendReqPty, channelNum, termType, widthInChars, heightInChars, widthInPixels,
                             heightInPixels, SSH_PEV);
}
bool VmSsh::SendReqShell(int channelNum)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::SendReqShell, channelNum, SSH_PEV);
}
bool VmSsh::SendReqExec(int channelNum, const char *commandLine)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::SendReqExec, channelNum, commandLine, SSH_PEV);
}
bool VmSsh::SendReqSubsystem(int channelNum, const char *subsystemName)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::SendReqSubsystem, channelNum, subsystemName, SSH_PEV);
}
bool VmSsh::SendReqSetEnv(int channelNum, const char *name, const char *value)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::SendReqSetEnv, channelNum, name, value, SSH_PEV);
}
bool VmSsh::SendReqX11Forwarding(int channelNum, bool singleConnection, const char *authProt, const char *authCookie,
                                 int screenNum)
{
    SSH_ROUTER;
    return fwd(*this).read(false, &ClsSsh::SendReqX11Forwarding, channelNum, singleConnection, authProt, authCookie,
                           screenNum, SSH_PEV);
}
bool VmSsh::SendReqWindowChange(int channelNum, int widthInChars, int heightInRows, int pixWidth, int pixHeight)
{
    SSH_ROUTER;
    return fwd(*this).read(false, &ClsSsh::SendReqWindowChange, channelNum, widthInChars, heightInRows, pixWidth,
                           pixHeight, SSH_PEV);
}
bool VmSsh::SendReqSignal(int channelNum, const char *signalName)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::SendReqSignal, channelNum, signalName, SSH_PEV);
}
bool VmSsh::SendReqXonXoff(int channelNum, bool clientCanDo)
{
    SSH_ROUTER;
    return fwd(*this).read(false, &ClsSsh::SendReqXonXoff, channelNum, clientCanDo, SSH_PEV);
}
bool VmSsh::ChannelSendData(int channelNum, VmByteData &byteData)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::ChannelSendData, channelNum, byteData, SSH_PEV);
}
bool VmSsh::ChannelSendString(int channelNum, const char *textData, const char *charset)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::ChannelSendString, channelNum, textData, charset, SSH_PEV);
}
bool VmSsh::ChannelSendEof(int channelNum)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::ChannelSendEof, channelNum, SSH_PEV);
}
bool VmSsh::ChannelSendClose(int channelNum)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::ChannelSendClose, channelNum, SSH_PEV);
}
int VmSsh::GetChannelNumber(int index) { return fwd(*this).read(-1, &ClsSsh::GetChannelNumber, index); }
bool VmSsh::GetChannelType(int index, VmString &out) { return fwd(*this).status(&ClsSsh::GetChannelType, index, out); }
const char *VmSsh::getChannelType(int index)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSsh::GetChannelType, index);
}
const char *VmSsh::channelType(int index) { return getChannelType(index); }
bool VmSsh::ChannelIsOpen(int channelNum) { return fwd(*this).read(false, &ClsSsh::ChannelIsOpen, channelNum); }
void VmSsh::ChannelRelease(int channelNum) { fwd(*this).action(&releaseChannel, channelNum); }
bool VmSsh::SetTtyMode(const char *ttyName, int ttyValue)
{
    return fwd(*this).read(false, &ClsSsh::SetTtyMode, ttyName, ttyValue);
}
void VmSsh::ClearTtyModes() { fwd(*this).action(&clearModes); }

// ---------------------------------------------------------------- receiving

int VmSsh::ChannelRead(int channelNum)
{
    SSH_ROUTER;
    return fwd(*this).read(-1, &ClsSsh::ChannelRead, channelNum, SSH_PEV);
}
int VmSsh::ChannelReadAndPoll(int channelNum, int pollTimeoutMs)
{
    SSH_ROUTER;
    return fwd(*this).read(-1, &ClsSsh::ChannelReadAndPoll, channelNum, pollTimeoutMs, SSH_PEV);
}
int VmSsh::ChannelReadAndPoll2(int channelNum, int pollTimeoutMs, int maxNumBytes)
{
    SSH_ROUTER;
    return fwd(*this).read(-1, &ClsSsh::ChannelReadAndPoll2, channelNum, pollTimeoutMs, maxNumBytes, SSH_PEV);
}
int VmSsh::ChannelPoll(int channelNum, int pollTimeoutMs)
{
    SSH_ROUTER;
    return fwd(*this).read(-1, &ClsSsh::ChannelPoll, channelNum, pollTimeoutMs, SSH_PEV);
}
int VmSsh::WaitForChannelMessage(int pollTimeoutMs)
{
    SSH_ROUTER;
    return fwd(*this).read(-1, &ClsSsh::WaitForChannelMessage, pollTimeoutMs, SSH_PEV);
}
bool VmSsh::ChannelReceiveToClose(int channelNum)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::ChannelReceiveToClose, channelNum, SSH_PEV);
}
bool VmSsh::ChannelReceiveUntilMatch(int channelNum, const char *matchPattern, const char *charset, bool caseSensitive)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::ChannelReceiveUntilMatch, channelNum, matchPattern, charset, caseSensitive,
                             SSH_PEV);
}
bool VmSsh::ChannelReceiveUntilMatchN(int channelNum, VmStringArray &matchPatterns, const char *charset,
                                      bool caseSensitive)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::ChannelReceiveUntilMatchN, channelNum, matchPatterns, charset, caseSensitive,
                             SSH_PEV);
}
bool VmSsh::GetReceivedData(int channelNum, VmByteData &outBytes)
{
    return fwd(*this).status(&ClsSsh::GetReceivedData, channelNum, outBytes);
}
bool VmSsh::GetReceivedDataN(int channelNum, int maxNumBytes, VmByteData &outBytes)
{
    return fwd(*this).status(&ClsSsh::GetReceivedDataN, channelNum, maxNumBytes, outBytes);
}
int VmSsh::GetReceivedNumBytes(int channelNum) { return fwd(*this).read(-1, &ClsSsh::GetReceivedNumBytes, channelNum); }
bool VmSsh::GetReceivedText(int channelNum, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsSsh::GetReceivedText, channelNum, charset, out);
}
const char *VmSsh::getReceivedText(int channelNum, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSsh::GetReceivedText, channelNum, charset);
}
const char *VmSsh::receivedText(int channelNum, const char *charset) { return getReceivedText(channelNum, charset); }
bool VmSsh::GetReceivedTextS(int channelNum, const char *substr, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsSsh::GetReceivedTextS, channelNum, substr, charset, out);
}
const char *VmSsh::getReceivedTextS(int channelNum, const char *substr, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSsh::GetReceivedTextS, channelNum, substr, charset);
}
const char *VmSsh::receivedTextS(int channelNum, const char *substr, const char *charset)
{
    return getReceivedTextS(channelNum, substr, charset);
}
bool VmSsh::PeekReceivedText(int channelNum, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsSsh::PeekReceivedText, channelNum, charset, out);
}
const char *VmSsh::peekReceivedText(int channelNum, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSsh::PeekReceivedText, channelNum, charset);
}
bool VmSsh::GetReceivedStderr(int channelNum, VmByteData &outBytes)
{
    return fwd(*this).status(&ClsSsh::GetReceivedStderr, channelNum, outBytes);
}
bool VmSsh::GetReceivedStderrText(int channelNum, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsSsh::GetReceivedStderrText, channelNum, charset, out);
}
const char *VmSsh::getReceivedStderrText(int channelNum, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSsh::GetReceivedStderrText, channelNum, charset);
}
const char *VmSsh::receivedStderrText(int channelNum, const char *charset)
{
    return getReceivedStderrText(channelNum, charset);
}
bool VmSsh::ChannelReceivedClose(int channelNum)
{
    return fwd(*this).read(false, &ClsSsh::ChannelReceivedClose, channelNum);
}
bool VmSsh::ChannelReceivedEof(int channelNum) { return fwd(*this).read(false, &ClsSsh::ChannelReceivedEof, channelNum); }
bool VmSsh::ChannelReceivedExitStatus(int channelNum)
{
    return fwd(*this).read(false, &ClsSsh::ChannelReceivedExitStatus, channelNum);
}
int VmSsh::GetChannelExitStatus(int channelNum) { return fwd(*this).read(0, &ClsSsh::GetChannelExitStatus, channelNum); }

// ---------------------------------------------------------------- quick commands

bool VmSsh::QuickCommand(const char *command, const char *charset, VmString &out)
{
    SSH_ROUTER;
    return fwd(*this).status(&ClsSsh::QuickCommand, command, charset, out, SSH_PEV);
}
const char *VmSsh::quickCommand(const char *command, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSsh::QuickCommand, command, charset);
}
int VmSsh::QuickCmdSend(const char *command)
{
    SSH_ROUTER;
    return fwd(*this).read(-1, &ClsSsh::QuickCmdSend, command, SSH_PEV);
}
int VmSsh::QuickCmdCheck(int pollTimeoutMs)
{
    SSH_ROUTER;
    return fwd(*this).read(-1, &ClsSsh::QuickCmdCheck, pollTimeoutMs, SSH_PEV);
}
int VmSsh::QuickShell()
{
    SSH_ROUTER;
    return fwd(*this).read(-1, &ClsSsh::QuickShell, SSH_PEV);
}

#undef SSH_PEV
#undef SSH_ROUTER
