// VmMailMan: the public handle of the mail manager (velmora::ClsMailMan), char text (UTF-8
// or ANSI by the Utf8 flag). It sends e-mail over SMTP (kept-open session, S/MIME, DSN, the
// queue hand-off), downloads and deletes e-mail over POP3 (kept-open session, bulk downloads
// with MaxCount, SizeLimit and Filter), loads e-mail from mbox, EML, MIME and XML, and looks
// up MX hosts. Its progress object is a VmMailManProgress, whose EmailReceived fires once for
// every e-mail a POP3 fetch receives (on the thread of the fetch: a pool thread for an Async
// call). Every member that talks to a server has an Async twin that returns a new VmTask.
//
// LastMethodSuccess: the bool members set it to their result, except the plain yes/no
// members IsSmtpDsnCapable, Pop3EndSessionNoQuit, VerifyPopConnection, VerifyPopLogin,
// VerifySmtpConnection and VerifySmtpLogin, and the counts CheckMail, GetMailboxCount and
// GetSizeByUidl, which leave it alone; GetMailboxSize sets it false. A member returning a new
// handle sets it true when the handle is returned; a bulk download that stopped at a failed
// message still returns what it gathered, with LastMethodSuccess false and the failed message
// named in LastErrorText. The three members returning nothing set it true.
//
// Not in this build: the SSH members SshOpenTunnel, SshAuthenticatePw, SshAuthenticatePk,
// UseSsh and UseSshTunnel fail with their reason in LastErrorText (SshCloseTunnel has nothing
// to close and answers true); the mail manager reaches its servers directly or through an
// HTTP or SOCKS proxy.
#pragma once

#include "api/VmMultiByteBase.h"

class VmBinData;
class VmByteData;
class VmCert;
class VmEmail;
class VmEmailBundle;
class VmJsonObject;
class VmMailManProgress;
class VmPrivateKey;
class VmSecureString;
class VmSocket;
class VmSsh;
class VmSshKey;
class VmString;
class VmStringArray;
class VmStringBuilder;
class VmTask;
class VmXmlCertVault;

class VmMailMan : public VmClassWithCallbacks {
public:
    VmMailMan();
    ~VmMailMan() override;
    static VmMailMan *createNew();
    void inject(void *impl);
    // The implementation's dispose hook: both connections closed without QUIT.
    void dispose();

    VmMailManProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmMailManProgress *progress);

    // The last call's JSON data (a new handle), and the adoption of a finished task's mail
    // manager (false for a task of another class).
    VmJsonObject *LastJsonData();
    bool LoadTaskCaller(VmTask &task);

    // ---------------- Properties ----------------
    bool get_AbortCurrent();
    void put_AbortCurrent(bool b);
    bool get_AllOrNone();
    void put_AllOrNone(bool b);
    bool get_AutoFix();
    void put_AutoFix(bool b);
    bool get_AutoGenMessageId();
    void put_AutoGenMessageId(bool b);
    bool get_AutoSmtpRset();
    void put_AutoSmtpRset(bool b);
    bool get_AutoUnwrapSecurity();
    void put_AutoUnwrapSecurity(bool b);
    bool get_EmbedCertChain();
    void put_EmbedCertChain(bool b);
    bool get_ImmediateDelete();
    void put_ImmediateDelete(bool b);
    bool get_IncludeRootCert();
    void put_IncludeRootCert(bool b);
    bool get_IsPop3Connected();
    bool get_IsSmtpConnected();
    bool get_OpaqueSigning();
    void put_OpaqueSigning(bool b);
    bool get_Pop3SPA();
    void put_Pop3SPA(bool b);
    bool get_Pop3SslServerCertVerified();
    bool get_Pop3Stls();
    void put_Pop3Stls(bool b);
    bool get_PopSsl();
    void put_PopSsl(bool b);
    bool get_PreferIpv6();
    void put_PreferIpv6(bool b);
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool b);
    bool get_ResetDateOnLoad();
    void put_ResetDateOnLoad(bool b);
    bool get_SendIndividual();
    void put_SendIndividual(bool b);
    bool get_SmtpPipelining();
    void put_SmtpPipelining(bool b);
    bool get_SmtpSsl();
    void put_SmtpSsl(bool b);
    bool get_SmtpSslServerCertVerified();
    bool get_StartTLS();
    void put_StartTLS(bool b);
    bool get_StartTLSifPossible();
    void put_StartTLSifPossible(bool b);
    bool get_UseApop();
    void put_UseApop(bool b);
    int get_ConnectFailReason();
    int get_ConnectTimeout();
    void put_ConnectTimeout(int n);
    int get_HeartbeatMs();
    void put_HeartbeatMs(int n);
    int get_HttpProxyPort();
    void put_HttpProxyPort(int n);
    int get_LastSmtpStatus();
    int get_MailPort();
    void put_MailPort(int n);
    int get_MaxCount();
    void put_MaxCount(int n);
    int get_PercentDoneScale();
    void put_PercentDoneScale(int n);
    int get_Pop3SessionId();
    int get_ReadTimeout();
    void put_ReadTimeout(int n);
    int get_SendBufferSize();
    void put_SendBufferSize(int n);
    int get_SizeLimit();
    void put_SizeLimit(int n);
    int get_SmtpPort();
    void put_SmtpPort(int n);
    int get_SocksPort();
    void put_SocksPort(int n);
    int get_SocksVersion();
    void put_SocksVersion(int n);
    int get_SoRcvBuf();
    void put_SoRcvBuf(int n);
    int get_SoSndBuf();
    void put_SoSndBuf(int n);
    void get_ClientIpAddress(VmString &out);
    const char *clientIpAddress();
    void put_ClientIpAddress(const char *text);
    void get_DsnEnvid(VmString &out);
    const char *dsnEnvid();
    void put_DsnEnvid(const char *text);
    void get_DsnNotify(VmString &out);
    const char *dsnNotify();
    void put_DsnNotify(const char *text);
    void get_DsnRet(VmString &out);
    const char *dsnRet();
    void put_DsnRet(const char *text);
    void get_Filter(VmString &out);
    const char *filter();
    void put_Filter(const char *text);
    void get_HeloHostname(VmString &out);
    const char *heloHostname();
    void put_HeloHostname(const char *text);
    void get_HttpProxyAuthMethod(VmString &out);
    const char *httpProxyAuthMethod();
    void put_HttpProxyAuthMethod(const char *text);
    void get_HttpProxyDomain(VmString &out);
    const char *httpProxyDomain();
    void put_HttpProxyDomain(const char *text);
    void get_HttpProxyHostname(VmString &out);
    const char *httpProxyHostname();
    void put_HttpProxyHostname(const char *text);
    void get_HttpProxyPassword(VmString &out);
    const char *httpProxyPassword();
    void put_HttpProxyPassword(const char *text);
    void get_HttpProxyUsername(VmString &out);
    const char *httpProxyUsername();
    void put_HttpProxyUsername(const char *text);
    void get_LastSendQFilename(VmString &out);
    const char *lastSendQFilename();
    void get_LogMailReceivedFilename(VmString &out);
    const char *logMailReceivedFilename();
    void put_LogMailReceivedFilename(const char *text);
    void get_LogMailSentFilename(VmString &out);
    const char *logMailSentFilename();
    void put_LogMailSentFilename(const char *text);
    void get_MailHost(VmString &out);
    const char *mailHost();
    void put_MailHost(const char *text);
    void get_OAuth2AccessToken(VmString &out);
    const char *oAuth2AccessToken();
    void put_OAuth2AccessToken(const char *text);
    void get_P7mEncryptAttachFilename(VmString &out);
    const char *p7mEncryptAttachFilename();
    void put_P7mEncryptAttachFilename(const char *text);
    void get_P7mSigAttachFilename(VmString &out);
    const char *p7mSigAttachFilename();
    void put_P7mSigAttachFilename(const char *text);
    void get_P7sSigAttachFilename(VmString &out);
    const char *p7sSigAttachFilename();
    void put_P7sSigAttachFilename(const char *text);
    void get_Pop3SessionLog(VmString &out);
    const char *pop3SessionLog();
    void get_PopPassword(VmString &out);
    const char *popPassword();
    void put_PopPassword(const char *text);
    void get_PopPasswordBase64(VmString &out);
    const char *popPasswordBase64();
    void put_PopPasswordBase64(const char *text);
    void get_PopUsername(VmString &out);
    const char *popUsername();
    void put_PopUsername(const char *text);
    void get_SmtpAuthMethod(VmString &out);
    const char *smtpAuthMethod();
    void put_SmtpAuthMethod(const char *text);
    void get_SmtpFailReason(VmString &out);
    const char *smtpFailReason();
    void get_SmtpHost(VmString &out);
    const char *smtpHost();
    void put_SmtpHost(const char *text);
    void get_SmtpLoginDomain(VmString &out);
    const char *smtpLoginDomain();
    void put_SmtpLoginDomain(const char *text);
    void get_SmtpPassword(VmString &out);
    const char *smtpPassword();
    void put_SmtpPassword(const char *text);
    void get_SmtpSessionLog(VmString &out);
    const char *smtpSessionLog();
    void get_SmtpUsername(VmString &out);
    const char *smtpUsername();
    void put_SmtpUsername(const char *text);
    void get_SocksHostname(VmString &out);
    const char *socksHostname();
    void put_SocksHostname(const char *text);
    void get_SocksPassword(VmString &out);
    const char *socksPassword();
    void put_SocksPassword(const char *text);
    void get_SocksUsername(VmString &out);
    const char *socksUsername();
    void put_SocksUsername(const char *text);
    void get_SslAllowedCiphers(VmString &out);
    const char *sslAllowedCiphers();
    void put_SslAllowedCiphers(const char *text);
    void get_SslProtocol(VmString &out);
    const char *sslProtocol();
    void put_SslProtocol(const char *text);
    void get_TlsCipherSuite(VmString &out);
    const char *tlsCipherSuite();
    void get_TlsPinSet(VmString &out);
    const char *tlsPinSet();
    void put_TlsPinSet(const char *text);
    void get_TlsVersion(VmString &out);
    const char *tlsVersion();
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *text);

    // ---------------- Methods ----------------
    bool AddPfxSourceData(VmByteData &pfx, const char *password);
    bool AddPfxSourceFile(const char *path, const char *password);
    int CheckMail();
    void ClearBadEmailAddresses();
    void ClearPop3SessionLog();
    void ClearSmtpSessionLog();
    bool CloseSmtpConnection();
    VmEmailBundle *CopyMail();
    bool DeleteBundle(VmEmailBundle &bundle);
    bool DeleteByMsgnum(int msgNum);
    bool DeleteByUidl(const char *uidl);
    bool DeleteEmail(VmEmail &email);
    bool DeleteMultiple(VmStringArray &uidls);
    VmEmail *FetchByMsgnum(int msgNum);
    VmEmail *FetchEmail(const char *uidl);
    bool FetchMime(const char *uidl, VmByteData &mime);
    bool FetchMimeBd(const char *uidl, VmBinData &bd);
    bool FetchMimeByMsgnum(int msgNum, VmByteData &mime);
    VmEmailBundle *FetchMultiple(VmStringArray &uidls);
    VmEmailBundle *FetchMultipleHeaders(VmStringArray &uidls, int numBodyLines);
    VmStringArray *FetchMultipleMime(VmStringArray &uidls);
    VmEmail *FetchSingleHeader(int numBodyLines, int msgNum);
    VmEmail *FetchSingleHeaderByUidl(int numBodyLines, const char *uidl);
    VmEmailBundle *GetAllHeaders(int numBodyLines);
    VmStringArray *GetBadEmailAddrs();
    VmEmail *GetFullEmail(VmEmail &email);
    VmEmailBundle *GetHeaders(int numBodyLines, int fromIndex, int toIndex);
    int GetMailboxCount();
    bool GetMailboxInfoXml(VmString &xml);
    const char *getMailboxInfoXml();
    const char *mailboxInfoXml();
    unsigned long GetMailboxSize();
    VmCert *GetPop3SslServerCert();
    VmStringArray *GetSentToEmailAddrs();
    int GetSizeByUidl(const char *uidl);
    VmCert *GetSmtpSslServerCert();
    VmStringArray *GetUidls();
    bool IsSmtpDsnCapable();
    VmEmail *LoadEml(const char *path);
    VmEmailBundle *LoadMbx(const char *path);
    VmEmail *LoadMime(const char *mimeText);
    VmEmail *LoadQueuedEmail(const char *path);
    VmEmail *LoadXmlEmail(const char *path);
    VmEmail *LoadXmlEmailString(const char *xmlText);
    VmEmailBundle *LoadXmlFile(const char *path);
    VmEmailBundle *LoadXmlString(const char *xmlText);
    bool MxLookup(const char *emailAddress, VmString &hostname);
    const char *mxLookup(const char *emailAddress);
    VmStringArray *MxLookupAll(const char *emailAddress);
    bool OpenSmtpConnection();
    bool Pop3Authenticate();
    bool Pop3BeginSession();
    bool Pop3Connect();
    bool Pop3EndSession();
    bool Pop3EndSessionNoQuit();
    bool Pop3Noop();
    bool Pop3Reset();
    bool Pop3SendRawCommand(const char *command, const char *charset, VmString &response);
    const char *pop3SendRawCommand(const char *command, const char *charset);
    bool QuickSend(const char *fromAddr, const char *toAddrs, const char *subject, const char *body,
                   const char *smtpHost);
    bool RenderToMime(VmEmail &email, VmString &mimeText);
    const char *renderToMime(VmEmail &email);
    bool RenderToMimeBd(VmEmail &email, VmBinData &bd);
    bool RenderToMimeBytes(VmEmail &email, VmByteData &mimeBytes);
    bool RenderToMimeSb(VmEmail &email, VmStringBuilder &sb);
    bool SendBundle(VmEmailBundle &bundle);
    bool SendEmail(VmEmail &email);
    bool SendMime(const char *fromAddr, const char *recipients, const char *mimeText);
    bool SendMimeBd(const char *fromAddr, const char *recipients, VmBinData &mimeData);
    bool SendMimeBytes(const char *fromAddr, const char *recipients, VmByteData &mimeBytes);
    bool SendMimeBytesQ(const char *fromAddr, const char *recipients, VmByteData &mimeBytes);
    bool SendMimeQ(const char *fromAddr, const char *recipients, const char *mimeText);
    bool SendMimeToList(const char *fromAddr, const char *distListFilename, const char *mimeText);
    bool SendQ(VmEmail &email);
    bool SendQ2(VmEmail &email, const char *queueDirOrPath);
    bool SendToDistributionList(VmEmail &email, VmStringArray &recipients);
    bool SetDecryptCert(VmCert &cert);
    bool SetDecryptCert2(VmCert &cert, VmPrivateKey &key);
    bool SetPassword(const char *protocol, VmSecureString &password);
    bool SetSslClientCert(VmCert &cert);
    bool SetSslClientCertPem(const char *pemDataOrPath, const char *password);
    bool SetSslClientCertPfx(const char *pfxPath, const char *password);
    bool SmtpAuthenticate();
    bool SmtpConnect();
    bool SmtpNoop();
    bool SmtpReset();
    bool SmtpSendRawCommand(const char *command, const char *charset, bool encodeBase64, VmString &response);
    const char *smtpSendRawCommand(const char *command, const char *charset, bool encodeBase64);
    bool SshAuthenticatePk(const char *sshLogin, VmSshKey &privateKey);
    bool SshAuthenticatePw(const char *sshLogin, const char *sshPassword);
    bool SshCloseTunnel();
    bool SshOpenTunnel(const char *sshHostname, int sshPort);
    VmEmailBundle *TransferMail();
    VmStringArray *TransferMultipleMime(VmStringArray &uidls);
    bool UseCertVault(VmXmlCertVault &vault);
    bool UseSsh(VmSsh &ssh);
    bool UseSshTunnel(VmSocket &tunnel);
    bool VerifyPopConnection();
    bool VerifyPopLogin();
    bool VerifyRecips(VmEmail &email, VmStringArray &badAddrs);
    bool VerifySmtpConnection();
    bool VerifySmtpLogin();

    // ---------------- Async twins ----------------
    VmTask *CheckMailAsync();
    VmTask *CloseSmtpConnectionAsync();
    VmTask *CopyMailAsync();
    VmTask *DeleteBundleAsync(VmEmailBundle &bundle);
    VmTask *DeleteByMsgnumAsync(int msgNum);
    VmTask *DeleteByUidlAsync(const char *uidl);
    VmTask *DeleteEmailAsync(VmEmail &email);
    VmTask *DeleteMultipleAsync(VmStringArray &uidls);
    VmTask *FetchByMsgnumAsync(int msgNum);
    VmTask *FetchEmailAsync(const char *uidl);
    VmTask *FetchMimeAsync(const char *uidl);
    VmTask *FetchMimeBdAsync(const char *uidl, VmBinData &bd);
    VmTask *FetchMimeByMsgnumAsync(int msgNum);
    VmTask *FetchMultipleAsync(VmStringArray &uidls);
    VmTask *FetchMultipleHeadersAsync(VmStringArray &uidls, int numBodyLines);
    VmTask *FetchMultipleMimeAsync(VmStringArray &uidls);
    VmTask *FetchSingleHeaderAsync(int numBodyLines, int msgNum);
    VmTask *FetchSingleHeaderByUidlAsync(int numBodyLines, const char *uidl);
    VmTask *GetAllHeadersAsync(int numBodyLines);
    VmTask *GetFullEmailAsync(VmEmail &email);
    VmTask *GetHeadersAsync(int numBodyLines, int fromIndex, int toIndex);
    VmTask *GetMailboxCountAsync();
    VmTask *GetMailboxInfoXmlAsync();
    VmTask *GetMailboxSizeAsync();
    VmTask *GetSizeByUidlAsync(const char *uidl);
    VmTask *GetUidlsAsync();
    VmTask *IsSmtpDsnCapableAsync();
    VmTask *OpenSmtpConnectionAsync();
    VmTask *Pop3AuthenticateAsync();
    VmTask *Pop3BeginSessionAsync();
    VmTask *Pop3ConnectAsync();
    VmTask *Pop3EndSessionAsync();
    VmTask *Pop3EndSessionNoQuitAsync();
    VmTask *Pop3NoopAsync();
    VmTask *Pop3ResetAsync();
    VmTask *Pop3SendRawCommandAsync(const char *command, const char *charset);
    VmTask *QuickSendAsync(const char *fromAddr, const char *toAddrs, const char *subject, const char *body,
                           const char *smtpHost);
    VmTask *SendBundleAsync(VmEmailBundle &bundle);
    VmTask *SendEmailAsync(VmEmail &email);
    VmTask *SendMimeAsync(const char *fromAddr, const char *recipients, const char *mimeText);
    VmTask *SendMimeBdAsync(const char *fromAddr, const char *recipients, VmBinData &mimeData);
    VmTask *SendMimeBytesAsync(const char *fromAddr, const char *recipients, VmByteData &mimeBytes);
    VmTask *SendMimeToListAsync(const char *fromAddr, const char *distListFilename, const char *mimeText);
    VmTask *SendToDistributionListAsync(VmEmail &email, VmStringArray &recipients);
    VmTask *SmtpAuthenticateAsync();
    VmTask *SmtpConnectAsync();
    VmTask *SmtpNoopAsync();
    VmTask *SmtpResetAsync();
    VmTask *SmtpSendRawCommandAsync(const char *command, const char *charset, bool encodeBase64);
    VmTask *SshAuthenticatePkAsync(const char *sshLogin, VmSshKey &privateKey);
    VmTask *SshAuthenticatePwAsync(const char *sshLogin, const char *sshPassword);
    VmTask *SshCloseTunnelAsync();
    VmTask *SshOpenTunnelAsync(const char *sshHostname, int sshPort);
    VmTask *TransferMailAsync();
    VmTask *TransferMultipleMimeAsync(VmStringArray &uidls);
    VmTask *VerifyPopConnectionAsync();
    VmTask *VerifyPopLoginAsync();
    VmTask *VerifyRecipsAsync(VmEmail &email, VmStringArray &badAddrs);
    VmTask *VerifySmtpConnectionAsync();
    VmTask *VerifySmtpLoginAsync();

private:
    VmMailMan(const VmMailMan &) = delete;
    VmMailMan &operator=(const VmMailMan &) = delete;
};
