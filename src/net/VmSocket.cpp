#include "net/VmSocket.h"

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "api/HandleCall.h"
#include "api/VmBaseProgress.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "foundation/PevCallbackRouter.h"
#include "net/ClsSocket.h"
#include "pkcs/ClsCert.h"
#include "pkcs/VmCert.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"
#include "ssh/VmSsh.h"
#include "ssh/VmSshKey.h"

using velmora::ClsSocket;
using velmora::XString;

namespace {

// The forwarder of one call on h (see HandleCall.h).
velmora::HandleCall<VmSocket, ClsSocket> fwd(VmSocket &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsSocket>(h, method);
}

int connectFailReason(ClsSocket &s) { return s.get_ConnectFailReason(); }
bool requireVerify(ClsSocket &s) { return s.get_RequireSslCertVerify(); }
void putRequireVerify(ClsSocket &s, bool b) { s.put_RequireSslCertVerify(b); }
bool tcpNoDelay(ClsSocket &s) { return s.get_TcpNoDelay(); }
void sniHostname(ClsSocket &s, XString &out) { s.get_SniHostname(out); }
void putSniHostname(ClsSocket &s, XString &v) { s.put_SniHostname(v); }
void sslProtocol(ClsSocket &s, XString &out) { s.get_SslProtocol(out); }
void putSslProtocol(ClsSocket &s, XString &v) { s.put_SslProtocol(v); }
void tlsVersionOf(ClsSocket &s, XString &out) { s.get_TlsVersion(out); }
bool sendBd(ClsSocket &s, velmora::ClsBinData &bd, unsigned long offset, unsigned long n,
            velmora::ProgressEvent *ev)
{
    return s.SendBd(bd, (unsigned int)offset, (unsigned int)n, ev);
}
bool receiveBytesN(ClsSocket &s, unsigned long n, velmora::DataBuffer &out, velmora::ProgressEvent *ev)
{
    return s.ReceiveBytesN((unsigned int)n, out, ev);
}
bool receiveBdN(ClsSocket &s, unsigned long n, velmora::ClsBinData &bd, velmora::ProgressEvent *ev)
{
    return s.ReceiveBdN((unsigned int)n, bd, ev);
}

} // namespace

VmSocket::VmSocket()
{
    if (ClsSocket *s = ClsSocket::createNewCls())
        adoptImpl(s, s);
}

VmSocket::VmSocket(const VmSocket &) : VmClassWithCallbacks() {}
// The application lets the object go: its running background operations are aborted, and the
// base's release (or the last operation's) frees it.
VmSocket::~VmSocket()
{
    ClsSocket *s = static_cast<ClsSocket *>(getImpl());
    if (s && isValidHandle() && s->checkObjectValidity()) {
        s->abortBackgroundOperations();
    }
}

VmSocket *VmSocket::createNew() { return new (std::nothrow) VmSocket(); }

void VmSocket::inject(void *impl)
{
    if (!impl || impl == getImpl() || !isValidHandle())
        return;
    ClsSocket *s = static_cast<ClsSocket *>(impl);
    adoptImpl(s, s);
}

VmBaseProgress *VmSocket::get_EventCallbackObject() const
{
    return static_cast<VmBaseProgress *>(VmClassWithCallbacks::get_EventCallbackObject());
}

void VmSocket::put_EventCallbackObject(VmBaseProgress *progress) { setEventCallback(progress, kCallbackBase); }

// ---------------- Properties ----------------

#define VMSOCKET_TEXT(Name, lower)                                                                                     \
    void VmSocket::get_##Name(VmString &out) { fwd(*this).apply(&ClsSocket::get_##Name, out); }                        \
    const char *VmSocket::lower() { return velmora::ringProperty(*this, nextResultString(), &VmSocket::get_##Name); }
VMSOCKET_TEXT(RemoteIpAddress, remoteIpAddress)
VMSOCKET_TEXT(LocalIpAddress, localIpAddress)
VMSOCKET_TEXT(UserData, userData)
VMSOCKET_TEXT(StringCharset, stringCharset)
VMSOCKET_TEXT(SessionLog, sessionLog)
VMSOCKET_TEXT(SessionLogEncoding, sessionLogEncoding)
#undef VMSOCKET_TEXT

#define VMSOCKET_READ(Type, Name, def)                                                                                 \
    Type VmSocket::get_##Name() { return fwd(*this).read(def, &ClsSocket::get_##Name); }
#define VMSOCKET_PUT(Type, Name)                                                                                       \
    void VmSocket::put_##Name(Type v) { fwd(*this).apply(&ClsSocket::put_##Name, v); }
VMSOCKET_READ(bool, IsConnected, false)
VMSOCKET_READ(int, RemotePort, 0)
VMSOCKET_READ(int, LocalPort, 0)
VMSOCKET_READ(bool, LastMethodFailed, false)
VMSOCKET_READ(int, ObjectId, 0)
VMSOCKET_READ(bool, KeepAlive, false)
VMSOCKET_READ(int, MaxReadIdleMs, 0)
VMSOCKET_READ(int, MaxSendIdleMs, 0)
VMSOCKET_READ(int, SendPacketSize, 0)
VMSOCKET_READ(int, ReceivePacketSize, 0)
VMSOCKET_READ(bool, BigEndian, false)
VMSOCKET_READ(int, MaxToReceive, 0)
VMSOCKET_READ(int, ReceivedInt, 0)
VMSOCKET_READ(int, ReceivedCount, 0)
VMSOCKET_READ(bool, KeepSessionLog, false)
VMSOCKET_READ(int, SendFailReason, 0)
VMSOCKET_READ(int, ReceiveFailReason, 0)
VMSOCKET_READ(int, SendBytesPerSec, 0)
VMSOCKET_READ(int, RcvBytesPerSec, 0)
VMSOCKET_READ(int, ElapsedSeconds, 0)
VMSOCKET_PUT(const char *, UserData)
VMSOCKET_PUT(bool, KeepAlive)
VMSOCKET_PUT(int, MaxReadIdleMs)
VMSOCKET_PUT(int, MaxSendIdleMs)
VMSOCKET_PUT(int, SendPacketSize)
VMSOCKET_PUT(int, ReceivePacketSize)
VMSOCKET_PUT(const char *, StringCharset)
VMSOCKET_PUT(bool, BigEndian)
VMSOCKET_PUT(int, MaxToReceive)
VMSOCKET_PUT(int, ReceivedInt)
VMSOCKET_PUT(int, ReceivedCount)
VMSOCKET_PUT(bool, KeepSessionLog)
VMSOCKET_PUT(const char *, SessionLogEncoding)

int VmSocket::get_HeartbeatMs() { return fwd(*this).read(0, &ClsSocket::get_HeartbeatMs); }
void VmSocket::put_HeartbeatMs(int ms) { fwd(*this).apply(&ClsSocket::put_HeartbeatMs, ms); }
bool VmSocket::get_TcpNoDelay() { return fwd(*this).read(false, &tcpNoDelay); }
void VmSocket::put_TcpNoDelay(bool b) { fwd(*this).apply(&ClsSocket::put_TcpNoDelay, b); }
int VmSocket::get_ConnectFailReason() { return fwd(*this).read(0, &connectFailReason); }
bool VmSocket::get_RequireSslCertVerify() { return fwd(*this).read(false, &requireVerify); }
void VmSocket::put_RequireSslCertVerify(bool b) { fwd(*this).apply(&putRequireVerify, b); }
void VmSocket::get_SniHostname(VmString &out) { fwd(*this).apply(&sniHostname, out); }
void VmSocket::put_SniHostname(const char *s) { fwd(*this).apply(&putSniHostname, s); }
void VmSocket::get_SslProtocol(VmString &out) { fwd(*this).apply(&sslProtocol, out); }
void VmSocket::put_SslProtocol(const char *s) { fwd(*this).apply(&putSslProtocol, s); }
void VmSocket::get_TlsVersion(VmString &out) { fwd(*this).apply(&tlsVersionOf, out); }
const char *VmSocket::tlsVersion() { return velmora::ringProperty(*this, nextResultString(), &VmSocket::get_TlsVersion); }

// ---------------- Connecting, closing, TLS ----------------
// Every blocking member reports progress through the attached callback object.

#define VMSOCKET_PROGRESS(kind, ...)                                                                                   \
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);                                                \
    return fwd(*this).kind(__VA_ARGS__, progressSink(router))

bool VmSocket::UseSsh(VmSsh &ssh) { return fwd(*this).status(&ClsSocket::UseSsh, ssh); }
bool VmSocket::SshOpenTunnel(const char *sshHostname, int sshPort)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::SshOpenTunnel, sshHostname, sshPort);
}
bool VmSocket::SshAuthenticatePw(const char *login, const char *password)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::SshAuthenticatePw, login, velmora::secret(password));
}
bool VmSocket::SshAuthenticatePk(const char *login, VmSshKey &privateKey)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::SshAuthenticatePk, login, privateKey);
}
VmSocket *VmSocket::SshOpenChannel(const char *hostname, int port, bool ssl, int maxWaitMs)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).handle<VmSocket>(&ClsSocket::SshOpenChannel, hostname, port, ssl, maxWaitMs,
                                       progressSink(router));
}
bool VmSocket::SshCloseTunnel() { VMSOCKET_PROGRESS(status, &ClsSocket::SshCloseTunnel); }
void VmSocket::get_SshKnownHostsFile(VmString &out)
{
    fwd(*this).apply(velmora::pick<void(XString &)>(&ClsSocket::get_SshKnownHostsFile), out);
}
void VmSocket::put_SshKnownHostsFile(const char *path) { fwd(*this).apply(&ClsSocket::put_SshKnownHostsFile, path); }
bool VmSocket::get_SshRefuseUnknownHosts() { return fwd(*this).read(false, &ClsSocket::get_SshRefuseUnknownHosts); }
void VmSocket::put_SshRefuseUnknownHosts(bool b) { fwd(*this).apply(&ClsSocket::put_SshRefuseUnknownHosts, b); }

bool VmSocket::Connect(const char *hostname, int port, bool ssl, int maxWaitMs)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::Connect, hostname, port, ssl, maxWaitMs);
}
bool VmSocket::Close(int maxWaitMs) { VMSOCKET_PROGRESS(status, &ClsSocket::Close, maxWaitMs); }
bool VmSocket::DnsLookup(const char *hostname, int maxWaitMs, VmString &outAddress)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::DnsLookup, hostname, maxWaitMs, outAddress);
}
const char *VmSocket::dnsLookup(const char *hostname, int maxWaitMs)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSocket::DnsLookup, hostname, maxWaitMs);
}
bool VmSocket::ConvertToSsl() { VMSOCKET_PROGRESS(status, &ClsSocket::ConvertToSsl); }
bool VmSocket::ConvertFromSsl() { VMSOCKET_PROGRESS(status, &ClsSocket::ConvertFromSsl); }
bool VmSocket::TlsRenegotiate() { VMSOCKET_PROGRESS(status, &ClsSocket::TlsRenegotiate); }
VmCert *VmSocket::GetSslServerCert() { return fwd(*this).handle<VmCert>(&ClsSocket::GetSslServerCert); }
VmSocket *VmSocket::CloneSocket() { return fwd(*this).handle<VmSocket>(&ClsSocket::CloneSocket); }
bool VmSocket::TakeConnection(VmSocket &other) { return fwd(*this).status(&ClsSocket::TakeConnection, other); }
bool VmSocket::BuildHttpGetRequest(const char *url, VmString &outStr)
{
    return fwd(*this).status(&ClsSocket::BuildHttpGetRequest, url, outStr);
}
void VmSocket::StartTiming() { fwd(*this).action(&ClsSocket::StartTiming); }
void VmSocket::ClearSessionLog() { fwd(*this).action(&ClsSocket::ClearSessionLog); }
void VmSocket::SleepMs(int ms) { fwd(*this).action(&ClsSocket::SleepMs, ms); }
void VmSocket::DnsCacheClear() { fwd(*this).action(&ClsSocket::DnsCacheClear); }

// ---------------- Sending ----------------

bool VmSocket::SendBytes(VmByteData &data) { VMSOCKET_PROGRESS(status, &ClsSocket::SendBytes, data); }
bool VmSocket::SendBd(VmBinData &bd, unsigned long offset, unsigned long numBytes)
{
    VMSOCKET_PROGRESS(status, &sendBd, bd, offset, numBytes);
}
bool VmSocket::SendBytesENC(const char *encodedBytes, const char *encodingAlg)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::SendBytesENC, encodedBytes, encodingAlg);
}
bool VmSocket::SendString(const char *str) { VMSOCKET_PROGRESS(status, &ClsSocket::SendString, str); }
bool VmSocket::SendSb(VmStringBuilder &sb) { VMSOCKET_PROGRESS(status, &ClsSocket::SendSb, sb); }
bool VmSocket::SendByte(int value) { VMSOCKET_PROGRESS(status, &ClsSocket::SendByte, value); }
bool VmSocket::SendInt16(int value, bool bigEndian) { VMSOCKET_PROGRESS(status, &ClsSocket::SendInt16, value, bigEndian); }
bool VmSocket::SendInt32(int value, bool bigEndian) { VMSOCKET_PROGRESS(status, &ClsSocket::SendInt32, value, bigEndian); }
bool VmSocket::SendCount(int byteCount) { VMSOCKET_PROGRESS(status, &ClsSocket::SendCount, byteCount); }
int VmSocket::CheckWriteable(int maxWaitMs)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).read(-1, &ClsSocket::CheckWriteable, maxWaitMs, progressSink(router));
}

// ---------------- Receiving ----------------

bool VmSocket::ReceiveBytes(VmByteData &outData) { VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveBytes, outData); }
bool VmSocket::ReceiveBd(VmBinData &binData) { VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveBd, binData); }
bool VmSocket::ReceiveBytesENC(const char *encodingAlg, VmString &outStr)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveBytesENC, encodingAlg, outStr);
}
const char *VmSocket::receiveBytesENC(const char *encodingAlg)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSocket::ReceiveBytesENC, encodingAlg);
}
bool VmSocket::ReceiveBytesN(unsigned long numBytes, VmByteData &outData)
{
    VMSOCKET_PROGRESS(status, &receiveBytesN, numBytes, outData);
}
bool VmSocket::ReceiveBdN(unsigned long numBytes, VmBinData &binData)
{
    VMSOCKET_PROGRESS(status, &receiveBdN, numBytes, binData);
}
bool VmSocket::ReceiveByte(bool bUnsigned) { VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveByte, bUnsigned); }
bool VmSocket::ReceiveInt16(bool bigEndian, bool bUnsigned)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveInt16, bigEndian, bUnsigned);
}
bool VmSocket::ReceiveInt32(bool bigEndian) { VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveInt32, bigEndian); }
int VmSocket::ReceiveCount()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).read(-1, &ClsSocket::ReceiveCount, progressSink(router));
}
bool VmSocket::ReceiveUntilByte(int lookForByte, VmByteData &outBytes)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveUntilByte, lookForByte, outBytes);
}
bool VmSocket::ReceiveStringUntilByte(int lookForByte, VmString &outStr)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveStringUntilByte, lookForByte, outStr);
}
bool VmSocket::ReceiveString(VmString &outStr) { VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveString, outStr); }
const char *VmSocket::receiveString()
{
    return velmora::ringMethod(*this, nextResultString(), &VmSocket::ReceiveString);
}
bool VmSocket::ReceiveSb(VmStringBuilder &sb) { VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveSb, sb); }
bool VmSocket::ReceiveStringMaxN(int maxByteCount, VmString &outStr)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveStringMaxN, maxByteCount, outStr);
}
bool VmSocket::ReceiveUntilMatch(const char *matchStr, VmString &outStr)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveUntilMatch, matchStr, outStr);
}
const char *VmSocket::receiveUntilMatch(const char *matchStr)
{
    return velmora::ringMethod(*this, nextResultString(), &VmSocket::ReceiveUntilMatch, matchStr);
}
bool VmSocket::ReceiveToCRLF(VmString &outStr) { VMSOCKET_PROGRESS(status, &ClsSocket::ReceiveToCRLF, outStr); }
const char *VmSocket::receiveToCRLF() { return velmora::ringMethod(*this, nextResultString(), &VmSocket::ReceiveToCRLF); }
bool VmSocket::PollDataAvailable()
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).query(false, &ClsSocket::PollDataAvailable, progressSink(router));
}


// ---------------- Listening, accepting, the TLS server side ----------------

namespace {

bool listenIpv6(ClsSocket &s) { return s.get_ListenIpv6(); }
void clientIp(ClsSocket &s, XString &out) { s.get_ClientIpAddress(out); }
void putClientIp(ClsSocket &s, XString &v) { s.put_ClientIpAddress(v); }
void dnsResult(ClsSocket &s, XString &out) { s.get_AsyncDnsResult(out); }
void receivedString(ClsSocket &s, XString &out) { s.get_AsyncReceivedString(out); }
bool receiveN(ClsSocket &s, unsigned long n) { return s.AsyncReceiveBytesN((unsigned int)n); }

} // namespace

int VmSocket::get_ListenPort() { return fwd(*this).read(0, &ClsSocket::get_ListenPort); }
bool VmSocket::get_ListenIpv6() { return fwd(*this).read(false, &listenIpv6); }
void VmSocket::put_ListenIpv6(bool b) { fwd(*this).apply(&ClsSocket::put_ListenIpv6, b); }
int VmSocket::get_AcceptFailReason() { return fwd(*this).read(0, &ClsSocket::get_AcceptFailReason); }
bool VmSocket::get_Ssl() { return fwd(*this).read(false, &ClsSocket::get_Ssl); }
void VmSocket::put_Ssl(bool b) { fwd(*this).apply(&ClsSocket::put_Ssl, b); }
void VmSocket::get_ClientIpAddress(VmString &out) { fwd(*this).apply(&clientIp, out); }
void VmSocket::put_ClientIpAddress(const char *s) { fwd(*this).apply(&putClientIp, s); }
bool VmSocket::BindAndListen(int port, int backlog)
{
    VMSOCKET_PROGRESS(status, &ClsSocket::BindAndListen, port, backlog);
}
int VmSocket::BindAndListenPortRange(int beginPort, int endPort, int backlog)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).query(-1, &ClsSocket::BindAndListenPortRange, beginPort, endPort, backlog, progressSink(router));
}
VmSocket *VmSocket::AcceptNextConnection(int maxWaitMs)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).handle<VmSocket>(&ClsSocket::AcceptNextConnection, maxWaitMs, progressSink(router));
}
bool VmSocket::InitSslServer(VmCert &cert) { return fwd(*this).status(&ClsSocket::InitSslServer, cert); }
bool VmSocket::AddSslAcceptableClientCaDn(const char *dn)
{
    return fwd(*this).status(&ClsSocket::AddSslAcceptableClientCaDn, dn);
}
bool VmSocket::GetSslAcceptableClientCaDn(int index, VmString &outStr)
{
    return fwd(*this).status(&ClsSocket::GetSslAcceptableClientCaDn, index, outStr);
}
int VmSocket::get_NumSslAcceptableClientCAs() { return fwd(*this).read(0, &ClsSocket::NumSslAcceptableClientCAs); }
int VmSocket::get_NumReceivedClientCerts() { return fwd(*this).read(0, &ClsSocket::NumReceivedClientCerts); }
VmCert *VmSocket::GetReceivedClientCert(int index)
{
    return fwd(*this).handle<VmCert>(&ClsSocket::GetReceivedClientCert, index);
}

// ---------------- Socket sets and select ----------------

bool VmSocket::TakeSocket(VmSocket &sock) { return fwd(*this).status(&ClsSocket::TakeSocket, sock); }
VMSOCKET_READ(int, NumSocketsInSet, 0)
VMSOCKET_READ(int, SelectorIndex, -1)
VMSOCKET_PUT(int, SelectorIndex)
VMSOCKET_READ(int, SelectorReadIndex, -1)
VMSOCKET_PUT(int, SelectorReadIndex)
VMSOCKET_READ(int, SelectorWriteIndex, -1)
VMSOCKET_PUT(int, SelectorWriteIndex)
int VmSocket::SelectForReading(int timeoutMs)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).query(-1, &ClsSocket::SelectForReading, timeoutMs, progressSink(router));
}
int VmSocket::SelectForWriting(int timeoutMs)
{
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);
    return fwd(*this).query(-1, &ClsSocket::SelectForWriting, timeoutMs, progressSink(router));
}

// ---------------- Background operations ----------------

bool VmSocket::AsyncDnsStart(const char *hostname, int maxWaitMs)
{
    return fwd(*this).status(&ClsSocket::AsyncDnsStart, hostname, maxWaitMs);
}
bool VmSocket::AsyncConnectStart(const char *hostname, int port, bool ssl, int maxWaitMs)
{
    return fwd(*this).status(&ClsSocket::AsyncConnectStart, hostname, port, ssl, maxWaitMs);
}
bool VmSocket::AsyncAcceptStart(int maxWaitMs) { return fwd(*this).status(&ClsSocket::AsyncAcceptStart, maxWaitMs); }
bool VmSocket::AsyncSendBytes(VmByteData &data) { return fwd(*this).status(&ClsSocket::AsyncSendBytes, data); }
bool VmSocket::AsyncSendString(const char *str) { return fwd(*this).status(&ClsSocket::AsyncSendString, str); }
bool VmSocket::AsyncReceiveBytes() { return fwd(*this).status(&ClsSocket::AsyncReceiveBytes); }
bool VmSocket::AsyncReceiveBytesN(unsigned long numBytes) { return fwd(*this).status(&receiveN, numBytes); }
bool VmSocket::AsyncReceiveString() { return fwd(*this).status(&ClsSocket::AsyncReceiveString); }
bool VmSocket::AsyncReceiveToCRLF() { return fwd(*this).status(&ClsSocket::AsyncReceiveToCRLF); }
bool VmSocket::AsyncReceiveUntilMatch(const char *matchStr)
{
    return fwd(*this).status(&ClsSocket::AsyncReceiveUntilMatch, matchStr);
}
void VmSocket::AsyncDnsAbort() { fwd(*this).apply(&ClsSocket::AsyncDnsAbort); }
void VmSocket::AsyncConnectAbort() { fwd(*this).apply(&ClsSocket::AsyncConnectAbort); }
void VmSocket::AsyncAcceptAbort() { fwd(*this).apply(&ClsSocket::AsyncAcceptAbort); }
void VmSocket::AsyncSendAbort() { fwd(*this).apply(&ClsSocket::AsyncSendAbort); }
void VmSocket::AsyncReceiveAbort() { fwd(*this).apply(&ClsSocket::AsyncReceiveAbort); }
VMSOCKET_READ(bool, AsyncDnsFinished, true)
VMSOCKET_READ(bool, AsyncConnectFinished, true)
VMSOCKET_READ(bool, AsyncAcceptFinished, true)
VMSOCKET_READ(bool, AsyncSendFinished, true)
VMSOCKET_READ(bool, AsyncReceiveFinished, true)
VMSOCKET_READ(bool, AsyncDnsSuccess, false)
VMSOCKET_READ(bool, AsyncConnectSuccess, false)
VMSOCKET_READ(bool, AsyncAcceptSuccess, false)
VMSOCKET_READ(bool, AsyncSendSuccess, false)
VMSOCKET_READ(bool, AsyncReceiveSuccess, false)
void VmSocket::get_AsyncDnsResult(VmString &out) { fwd(*this).apply(&dnsResult, out); }
const char *VmSocket::asyncDnsResult()
{
    return velmora::ringProperty(*this, nextResultString(), &VmSocket::get_AsyncDnsResult);
}
void VmSocket::get_AsyncReceivedString(VmString &out) { fwd(*this).apply(&receivedString, out); }
const char *VmSocket::asyncReceivedString()
{
    return velmora::ringProperty(*this, nextResultString(), &VmSocket::get_AsyncReceivedString);
}
void VmSocket::get_AsyncReceivedBytes(VmByteData &out) { fwd(*this).apply(&ClsSocket::get_AsyncReceivedBytes, out); }
void VmSocket::get_AsyncDnsLog(VmString &out) { fwd(*this).apply(&ClsSocket::get_AsyncDnsLog, out); }
void VmSocket::get_AsyncConnectLog(VmString &out) { fwd(*this).apply(&ClsSocket::get_AsyncConnectLog, out); }
void VmSocket::get_AsyncAcceptLog(VmString &out) { fwd(*this).apply(&ClsSocket::get_AsyncAcceptLog, out); }
void VmSocket::get_AsyncSendLog(VmString &out) { fwd(*this).apply(&ClsSocket::get_AsyncSendLog, out); }
void VmSocket::get_AsyncReceiveLog(VmString &out) { fwd(*this).apply(&ClsSocket::get_AsyncReceiveLog, out); }
VmSocket *VmSocket::AsyncAcceptSocket() { return fwd(*this).handle<VmSocket>(&ClsSocket::AsyncAcceptSocket); }

#undef VMSOCKET_READ
#undef VMSOCKET_PUT
#undef VMSOCKET_PROGRESS
