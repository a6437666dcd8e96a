// ClsMailMan: construction, properties and their setter rules, certificates, SetPassword and
// the SSH tunnel members.
#include "mail/ClsMailMan.h"

#include "api/ClsSecureString.h"
#include "email/Email2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraCritSec.h"
#include "foundation/WaitTime.h"
#include "net/SocketParams.h"
#include "system/DataOutput.h"
#include "system/OutputDataBuffer.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsXmlCertVault.h"
#include "pki/SystemCerts.h"
#include "net/ClsSocket.h"
#include "pubkey/PublicKey.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshTransport.h"

namespace velmora {

_vmMimeAssembler::~_vmMimeAssembler() { deleteHeldEmail(); }

void _vmMimeAssembler::setHeldEmail(Email2 *e)
{
    deleteHeldEmail();
    m_held = e;
}

void _vmMimeAssembler::deleteHeldEmail()
{
    delete m_held;
    m_held = nullptr;
    m_rendered.clearWithDeallocate();
    m_haveRendered = false;
}

bool _vmMimeAssembler::mimeAssembler(_vmOutput *out, bool dotStuff, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "mimeAssembler");
    if (!out) {
        log.LogError("out is null.");
        return false;
    }
    if (!m_held) {
        log.LogError("no email to assemble.");
        return false;
    }
    bool ok = m_held->writeMimeToOutput(*out, sp, dotStuff, "VMX-", log);
    deleteHeldEmail();
    return ok;
}

bool _vmMimeAssembler::renderHeld(LogBase &log)
{
    if (m_haveRendered)
        return true;
    if (!m_held)
        return false;
    m_rendered.clear();
    bool ok;
    {
        OutputDataBuffer out(&m_rendered);
        SocketParams quiet(nullptr);
        ok = m_held->writeMimeToOutput(out, quiet, false, "VMX-", log) && !out.memoryFailed();
    }
    if (!ok) {
        log.LogError("Failed to render the email to MIME.");
        m_rendered.clearWithDeallocate();
        return false;
    }
    m_haveRendered = true;
    return true;
}

unsigned _vmMimeAssembler::heldMimeSize(LogBase &log) { return renderHeld(log) ? m_rendered.getSize() : 0; }

bool _vmMimeAssembler::smtpDataIs8bit(LogBase &log)
{
    if (!renderHeld(log))
        return false;
    const unsigned char *p = m_rendered.getData2();
    for (unsigned i = 0, n = m_rendered.getSize(); i < n; ++i)
        if (p[i] > 127)
            return true;
    return false;
}

// The connection's output does the dot-stuffing and the line endings. An e-mail already
// rendered (for the questions asked before MAIL) goes out from memory, else it is streamed.
bool _vmMimeAssembler::writeSmtpData(_vmOutput &out, SocketParams &sp, LogBase &log)
{
    if (!m_haveRendered)
        return mimeAssembler(&out, false, sp, log);
    bool ok = out.writeDb(m_rendered, sp, log);
    deleteHeldEmail();
    return ok;
}

ClsMailMan::ClsMailMan()
    : m_autoFix(true), m_resetDateOnLoad(false), m_autoGenMessageId(true), m_opaqueSigning(false),
      m_smtpPipelining(true), m_autoUnwrapSecurity(true), m_embedCertChain(true), m_includeRootCert(true),
      m_sendIndividual(true)
{
    mmInit();
}

void ClsMailMan::mmInit()
{
    setClsObjType(kClsMailMan);
    m_p7sSigFilename.setFromUtf8("smime.p7s");
    m_p7mSigFilename.setFromUtf8("smime.p7m");
    m_p7mEncryptFilename.setFromUtf8("smime.p7m");
    m_badAddrs.setOwnsObjects(true);
    m_goodAddrs.setOwnsObjects(true);
    // The traditional key text of the queue service (7 ASCII characters); a setting, so that
    // a site can configure its own.
    m_queueKeyText.setString("portavl");
    // An HTTP proxy serves the mail manager only as a CONNECT tunnel.
    put_HttpProxyForHttp(false);
}

ClsMailMan::~ClsMailMan()
{
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
        m_badAddrs.removeAllObjects();
        m_goodAddrs.removeAllObjects();
    }
}

ClsMailMan *ClsMailMan::createNewCls() { return new (std::nothrow) ClsMailMan(); }

void ClsMailMan::dotNetDispose()
{
    if (!checkObjectValidity())
        return;
    CritSecExitor cs(this);
    m_badAddrs.removeAllObjects();
    m_goodAddrs.removeAllObjects();
    m_smtp.closeSmtpConnection2();
    m_pop3.closePopSocket();
}

// ---------------- Text properties ----------------

#define MM_TEXT_PROP(NAME, FIELD)                                                                                   \
    void ClsMailMan::get_##NAME(XString &out)                                                                     \
    {                                                                                                              \
        CritSecExitor cs(this);                                                                                    \
        out.setFromSbUtf8(FIELD);                                                                                  \
    }                                                                                                              \
    void ClsMailMan::put_##NAME(XString &v)                                                                       \
    {                                                                                                              \
        CritSecExitor cs(this);                                                                                    \
        FIELD.setString(v.getUtf8());                                                                              \
    }

MM_TEXT_PROP(DsnEnvid, m_dsnEnvid)
MM_TEXT_PROP(DsnNotify, m_dsnNotify)
MM_TEXT_PROP(DsnRet, m_dsnRet)
MM_TEXT_PROP(QueueKeyText, m_queueKeyText)

#define MM_XSTRING_PROP(NAME, FIELD)                                                                                \
    void ClsMailMan::get_##NAME(XString &out)                                                                     \
    {                                                                                                              \
        CritSecExitor cs(this);                                                                                    \
        out.copyFromX(FIELD);                                                                                      \
    }                                                                                                              \
    void ClsMailMan::put_##NAME(XString &v)                                                                       \
    {                                                                                                              \
        CritSecExitor cs(this);                                                                                    \
        FIELD.copyFromX(v);                                                                                        \
    }

MM_XSTRING_PROP(HeloHostname, m_smtp.m_heloHostname)
MM_XSTRING_PROP(LogMailSentFilename, m_smtp.m_logMailSentFilename)
MM_XSTRING_PROP(P7mEncryptAttachFilename, m_p7mEncryptFilename)
MM_XSTRING_PROP(P7mSigAttachFilename, m_p7mSigFilename)
MM_XSTRING_PROP(P7sSigAttachFilename, m_p7sSigFilename)
MM_XSTRING_PROP(SmtpLoginDomain, m_smtp.m_loginDomain)
MM_XSTRING_PROP(SmtpUsername, m_smtp.m_username)

void ClsMailMan::get_QueueDir(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_queueDir);
}

void ClsMailMan::put_QueueDir(XString &v)
{
    CritSecExitor cs(this);
    m_queueDir.setString(v.getUtf8());
    m_queueDir.trim2();
    m_queueDir.replaceAllOccurances("\\", "/");
}

void ClsMailMan::get_OAuth2AccessToken(XString &out)
{
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.copyFromX(m_smtp.m_oauth2AccessToken);
}

void ClsMailMan::put_OAuth2AccessToken(XString &v)
{
    CritSecExitor cs(this);
    m_smtp.m_oauth2AccessToken.setSecureX(true);
    m_smtp.m_oauth2AccessToken.copyFromX(v);
    m_pop3.m_oauth2AccessToken.setSecureX(true);
    m_pop3.m_oauth2AccessToken.copyFromX(v);
}

void ClsMailMan::get_SmtpAuthMethod(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_smtp.m_authMethod);
}

void ClsMailMan::put_SmtpAuthMethod(XString &v)
{
    CritSecExitor cs(this);
    StringBuffer s(v.getUtf8());
    s.trim2();
    s.toUpperCase();
    if (s.containsSubstring(" ")) {
        // A list copied from an EHLO line: the first of LOGIN, PLAIN, NTLM that it names.
        if (s.containsSubstring("LOGIN"))
            s.setString("LOGIN");
        else if (s.containsSubstring("PLAIN"))
            s.setString("PLAIN");
        else if (s.containsSubstring("NTLM"))
            s.setString("NTLM");
        else
            s.clear();
    }
    m_smtp.m_authMethod.setFromSbUtf8(s);
}

void ClsMailMan::get_SmtpFailReason(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_smtp.m_failReason);
}

void ClsMailMan::get_SmtpHost(XString &out)
{
    CritSecExitor cs(this);
    out.copyFromX(m_smtp.m_host);
}

void ClsMailMan::put_SmtpHost(XString &v)
{
    CritSecExitor cs(this);
    StringBuffer s(v.getUtf8());
    s.toLowerCase();
    s.replaceFirstOccurance("http://", "", false);
    s.replaceFirstOccurance("https://", "", false);
    s.removeCharOccurances('/');
    s.trim2();
    m_smtp.m_host.setFromSbUtf8(s);
}

void ClsMailMan::get_SmtpPassword(XString &out)
{
    CritSecExitor cs(this);
    out.setSecureX(true);
    m_smtp.getSmtpPasswordX(out, m_log);
}

void ClsMailMan::put_SmtpPassword(XString &v)
{
    CritSecExitor cs(this);
    m_smtp.setSmtpPasswordX(v, m_log);
}

void ClsMailMan::put_SmtpPort(int port)
{
    if (port != 0)
        m_smtp.m_port = port;
}

void ClsMailMan::get_SmtpSessionLog(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer s;
    m_smtp.getSessionLog(s);
    out.setFromSbUtf8(s);
}

void ClsMailMan::get_LastSendQFilename(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_lastSendQFilename);
}

bool ClsMailMan::get_SmtpSslServerCertVerified()
{
    CritSecExitor cs(this);
    return m_smtp.getRemoteServerCertVerified();
}

bool ClsMailMan::get_IsSmtpConnected()
{
    CritSecExitor cs(this);
    LogNull discard;
    return m_smtp.isConnected2(discard);
}

int ClsMailMan::get_ReadTimeout() { return (int)(m_pop3.m_readTimeoutMs / 1000); }

void ClsMailMan::put_ReadTimeout(int seconds)
{
    if (seconds < 0)
        seconds = 0;
    m_smtp.m_readTimeoutMs = WaitTime::secondsToMsU(seconds);
    m_pop3.m_readTimeoutMs = WaitTime::secondsToMsU(seconds);
}

int ClsMailMan::get_SendBufferSize() { return (int)m_smtp.m_sendBufferSize; }

void ClsMailMan::put_SendBufferSize(int size)
{
    if (size <= 0)
        size = 65535;
    else if (size < 300)
        size = 300;
    else if (size > 3000000)
        size = 3000000;
    m_smtp.m_sendBufferSize = (unsigned)size;
}

void ClsMailMan::put_SoSndBuf(int size)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_SoSndBuf");
    _clsTcp::put_SoSndBuf(size);
    m_smtp.setSoSndBuf(size > 0 ? (unsigned)size : 0, m_log);
    m_pop3.setSoSndBuf(size, m_log);
}

void ClsMailMan::put_SoRcvBuf(int size)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_SoRcvBuf");
    _clsTcp::put_SoRcvBuf(size);
    m_smtp.setSoRcvBuf(size > 0 ? (unsigned)size : 0, m_log);
    m_pop3.setSoRcvBuf(size, m_log);
}

// ---------------- Certificates and secrets ----------------

bool ClsMailMan::AddPfxSourceFile(XString &path, XString &password)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceFile");
    m_log.LogDataX("path", path);
    DataBuffer pfx;
    bool ok = pfx.loadFileUtf8(path.getUtf8(), &m_log);
    SystemCerts *sc = getSystemCertsPtr();
    ok = ok && sc && sc->addPfxSource(pfx, password.getUtf8(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::AddPfxSourceData(DataBuffer &pfx, XString &password)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceData");
    SystemCerts *sc = getSystemCertsPtr();
    bool ok = sc && sc->addPfxSource(pfx, password.getUtf8(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::UseCertVault(ClsXmlCertVault &vault)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseCertVault");
    bool ok = vault.addVaultTo(getSystemCertsPtr(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::SetDecryptCert(ClsCert &cert)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDecryptCert");
    bool ok = mergeSysCerts(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::SetDecryptCert2(ClsCert &cert, ClsPrivateKey &key)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDecryptCert2");
    bool ok = cert.setPrivateKey(key, m_log);
    SystemCerts *sc = getSystemCertsPtr();
    if (ok) {
        Certificate *c = cert.getCertificateDoNotDelete();
        ok = c && sc && sc->addCertificate(c, m_log);
    }
    mergeSysCerts(cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

ClsCert *ClsMailMan::GetSmtpSslServerCert()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSmtpSslServerCert");
    Certificate *c = m_smtp.getRemoteServerCert(getSystemCertsPtr(), m_log);
    ClsCert *out = c ? ClsCert::createFromCert(c, m_log) : nullptr;
    if (!c)
        m_log.LogError("There is no TLS connection to an SMTP server.");
    logSuccessFailure(out != nullptr);
    return out;
}

bool ClsMailMan::SetPassword(XString &protocol, ClsSecureString &secret)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPassword");
    XString pw;
    pw.setSecureX(true);
    secret.getSecStringX(pw, m_log);
    StringBuffer p(protocol.getUtf8());
    if (p.containsSubstringNoCase("pop"))
        m_pop3.setPop3Password(pw, m_log);
    else
        m_smtp.setSmtpPasswordX(pw, m_log);
    return true;
}

// ---------------- SSH ----------------

bool ClsMailMan::SshOpenTunnel(XString &sshHost, int sshPort)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SshOpenTunnel");
    m_log.LogDataX("sshHost", sshHost);
    m_log.LogDataLong("sshPort", sshPort);
    SocketParams sp(nullptr);
    bool ok = m_smtp.sshTunnel(sshHost, sshPort, *this, sp, m_log);
    if (ok) {
        SshTransport *t = m_smtp.getSshTransport();
        ok = t && m_pop3.useSshTunnel(t, m_log);
        if (t)
            t->decRefCount();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::SshAuthenticatePw(XString &login, XString &password)
{
    password.setSecureX(true);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SshAuthenticatePw");
    SocketParams sp(nullptr);
    bool ok;
    // Both engines share one SSH connection: one login serves both.
    if (m_smtp.isSshTunnel())
        ok = m_smtp.sshAuthenticatePw(login, password, sp, m_log);
    else if (m_pop3.isSshTunnel())
        ok = m_pop3.sshAuthenticatePw(login, password, sp, m_log);
    else
        return false;
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::SshAuthenticatePk(XString &login, ClsSshKey &key)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SshAuthenticatePk");
    _vmPublicKey k;
    if (!key.toKey(k, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    SocketParams sp(nullptr);
    bool ok;
    if (m_smtp.isSshTunnel())
        ok = m_smtp.sshAuthenticatePk(login, k, sp, m_log);
    else if (m_pop3.isSshTunnel())
        ok = m_pop3.sshAuthenticatePk(login, k, sp, m_log);
    else
        return false;
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::SshCloseTunnel()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SshCloseTunnel");
    SocketParams sp(nullptr);
    m_smtp.sshCloseTunnel(sp, m_log);
    m_pop3.sshCloseTunnel(sp, m_log);
    return true;
}

// Both engines adopt t, each with a reference of its own.
static bool adoptTunnel(SmtpConnImpl &smtp, Pop3 &pop3, SshTransport *t, LogBase &log)
{
    return smtp.useSshTunnel(t, log) && pop3.useSshTunnel(t, log);
}

bool ClsMailMan::UseSsh(ClsSsh &ssh)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseSsh");
    SshTransport *t = ssh.getSshTransport();
    if (!t || !t->isConnected(m_log)) {
        m_log.LogError("No SSH transport exists (the SSH object was not connected to an SSH server).");
        logSuccessFailure(false);
        return false;
    }
    bool ok = adoptTunnel(m_smtp, m_pop3, t, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMailMan::UseSshTunnel(ClsSocket &socket)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseSshChannel");
    SshTransport *t = socket.getSshTransport(m_log);
    if (!t) {
        m_log.LogError("No SSH tunnel established in the passed-in socket.");
        logSuccessFailure(false);
        return false;
    }
    bool ok = adoptTunnel(m_smtp, m_pop3, t, m_log);
    t->decRefCount();
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
