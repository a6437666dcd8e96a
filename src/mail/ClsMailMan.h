// ClsMailMan: the mail manager object. It keeps an SMTP connection open between calls, holds
// the settings of the SMTP side, a certificate repository for S/MIME signing and encryption,
// and the accepted and refused recipients of the last send.
//
//   MailManSettings.cpp  construction, properties and their setter rules, certificates,
//                        SetPassword, the SSH tunnel members
//   MailManRender.cpp    the prepared copy of an e-mail (fresh Message-ID, "VMX-" fields,
//                        mail merge, S/MIME) and its MIME text
//   MailManSmtp.cpp      connecting and authenticating, AutoFix, the connection methods
//   MailManSend.cpp      SendEmail, SendBundle, QuickSend, SendMime, SendMimeBytes,
//                        distribution lists, VerifyRecips, the recipient lists
//   MailManQueue.cpp     the hand-off to the mail-queue service's directory
//   MailManPop.cpp       the POP3 session, its settings, AutoFix and the mailbox report
//   MailManPopFetch.cpp  fetching, sizing and deleting single messages
//   MailManPopBulk.cpp   the bulk downloads (headers, e-mails and MIME of many messages)
//   MailManLoad.cpp      the mbox, EML, MIME and XML loaders and the MX lookups
//
// Where this object goes beyond the plain reading of its description:
//   - RequireSslCertVerify is true by default: server certificates and host names are checked;
//   - when AutoFix turns implicit TLS off for port 25 and StartTLS is off, it turns StartTLS on,
//     so a connection that asked for TLS never falls back to plain text;
//   - a distribution-list send of MIME text fails when any batch failed for another reason
//     than refused recipients;
//   - SendMimeBytes of data carrying queue control fields never changes this object's settings;
//   - when POP3 AutoFix turns implicit TLS off (port 110) and Pop3Stls is off, it turns Pop3Stls
//     on, so a POP3 login that asked for TLS never goes out in clear;
//   - e-mails downloaded by POP3 and made by the loaders lose every "VMX-" field: only the
//     application sets the fields that steer sending;
//   - a bulk download that stops at a failed message returns what it gathered, but the call
//     counts as failed (lastCallPartial(), reason logged); TransferMail deletes only messages
//     whose e-mail it returns;
//   - an mbox file drops its first line only when that line is a "From " separator.
//
// The SSH members run SMTP and POP3 through an SSH server: SshOpenTunnel (or UseSsh with a
// connected SSH object, or UseSshTunnel with a socket object's tunnel) gives both engines the
// SSH connection, each holding a reference of its own; each session is then a direct-tcpip
// channel through it, and closing a session ends only its channel.
#pragma once

#include "email/ClsEmail.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "mail/Pop3.h"
#include "mail/SmtpConnImpl.h"
#include "mail/SmtpSend.h"
#include "pkcs/Cades.h"
#include "tls/TlsSettings.h"

namespace velmora {

class ClsSocket;
class ClsSsh;
class ClsSshKey;
class ClsEmailBundle;
class ClsStringArray;
class ClsBinData;
class ClsStringBuilder;
class ClsSecureString;
class ClsXmlCertVault;
class ClsCert;
class ClsPrivateKey;
class Email2;
class ProgressEvent;
class SmtpSend;
class SocketParams;

// Holds at most one prepared e-mail during one SMTP send, and writes it to the connection
// during DATA. The e-mail is rendered at most once per send: streamed straight to the
// connection, or, when its size or its 8-bit bytes must be known before MAIL (a progress
// total, BODY=8BITMIME), rendered into memory on that first question and sent from there.
class _vmMimeAssembler : public SmtpDataWriter {
public:
    _vmMimeAssembler() {}
    ~_vmMimeAssembler() override;
    void setHeldEmail(Email2 *e);
    void deleteHeldEmail();
    Email2 *heldEmail() const { return m_held; }
    // Writes the held e-mail to out and lets go of it, whatever the result.
    bool mimeAssembler(_vmOutput *out, bool dotStuff, SocketParams &sp, LogBase &log);
    // The byte count of the held e-mail's MIME (rendering it once); 0 when none is held.
    unsigned heldMimeSize(LogBase &log);
    bool smtpDataIs8bit(LogBase &log) override;
    bool writeSmtpData(_vmOutput &out, SocketParams &sp, LogBase &log) override;

protected:
    // Renders the held e-mail into m_rendered unless that is done.
    bool renderHeld(LogBase &log);
    Email2 *m_held = nullptr;
    DataBuffer m_rendered;
    bool m_haveRendered = false;
};

class ClsMailMan : public _clsCades, public _clsTls, public _vmMimeAssembler {
public:
    ClsMailMan();
    ~ClsMailMan() override;
    static ClsMailMan *createNewCls();
    void dotNetDispose() override;

    // ---------------- Properties (MailManSettings.cpp) ----------------
    bool get_AllOrNone() { return m_smtp.m_allOrNone; }
    void put_AllOrNone(bool b) { m_smtp.m_allOrNone = b; }
    bool get_AutoFix() { return m_autoFix; }
    void put_AutoFix(bool b) { m_autoFix = b; }
    bool get_AutoGenMessageId() { return m_autoGenMessageId; }
    void put_AutoGenMessageId(bool b) { m_autoGenMessageId = b; }
    bool get_AutoSmtpRset() { return m_smtp.m_autoSmtpRset; }
    void put_AutoSmtpRset(bool b) { m_smtp.m_autoSmtpRset = b; }
    bool get_AutoUnwrapSecurity() { return m_autoUnwrapSecurity; }
    void put_AutoUnwrapSecurity(bool b) { m_autoUnwrapSecurity = b; }
    bool get_EmbedCertChain() { return m_embedCertChain; }
    void put_EmbedCertChain(bool b) { m_embedCertChain = b; }
    bool get_IncludeRootCert() { return m_includeRootCert; }
    void put_IncludeRootCert(bool b) { m_includeRootCert = b; }
    bool get_OpaqueSigning() { return m_opaqueSigning; }
    void put_OpaqueSigning(bool b) { m_opaqueSigning = b; }
    bool get_ResetDateOnLoad() { return m_resetDateOnLoad; }
    void put_ResetDateOnLoad(bool b) { m_resetDateOnLoad = b; }
    bool get_SendIndividual() { return m_sendIndividual; }
    void put_SendIndividual(bool b) { m_sendIndividual = b; }
    bool get_SmtpPipelining() { return m_smtpPipelining; }
    void put_SmtpPipelining(bool b) { m_smtpPipelining = b; }
    bool get_SmtpSsl() { return m_smtp.m_smtpSsl; }
    void put_SmtpSsl(bool b) { m_smtp.m_smtpSsl = b; }
    bool get_StartTLS() { return m_smtp.m_startTls; }
    void put_StartTLS(bool b) { m_smtp.m_startTls = b; }
    bool get_StartTLSifPossible() { return m_smtp.m_startTlsIfPossible; }
    void put_StartTLSifPossible(bool b) { m_smtp.m_startTlsIfPossible = b; }

    void get_DsnEnvid(XString &out);
    void put_DsnEnvid(XString &v);
    void get_DsnNotify(XString &out);
    void put_DsnNotify(XString &v);
    void get_DsnRet(XString &out);
    void put_DsnRet(XString &v);
    void get_HeloHostname(XString &out);
    void put_HeloHostname(XString &v);
    void get_LogMailSentFilename(XString &out);
    void put_LogMailSentFilename(XString &v);
    void get_OAuth2AccessToken(XString &out);
    void put_OAuth2AccessToken(XString &v);
    void get_P7mEncryptAttachFilename(XString &out);
    void put_P7mEncryptAttachFilename(XString &v);
    void get_P7mSigAttachFilename(XString &out);
    void put_P7mSigAttachFilename(XString &v);
    void get_P7sSigAttachFilename(XString &out);
    void put_P7sSigAttachFilename(XString &v);
    void get_SmtpAuthMethod(XString &out);
    void put_SmtpAuthMethod(XString &v);
    void get_SmtpFailReason(XString &out);
    void get_SmtpHost(XString &out);
    void put_SmtpHost(XString &v);
    void get_SmtpLoginDomain(XString &out);
    void put_SmtpLoginDomain(XString &v);
    void get_SmtpPassword(XString &out);
    void put_SmtpPassword(XString &v);
    int get_SmtpPort() { return m_smtp.m_port; }
    void put_SmtpPort(int port);
    void get_SmtpSessionLog(XString &out);
    void get_SmtpUsername(XString &out);
    void put_SmtpUsername(XString &v);
    void get_LastSendQFilename(XString &out);
    int get_LastSmtpStatus() { return m_smtp.m_lastSmtpStatus; }
    bool get_SmtpSslServerCertVerified();
    bool get_IsSmtpConnected();
    // Seconds; stored as milliseconds in the SMTP engine.
    int get_ReadTimeout();
    void put_ReadTimeout(int seconds);
    int get_SendBufferSize();
    void put_SendBufferSize(int size);
    void put_SoSndBuf(int size) override;
    void put_SoRcvBuf(int size) override;

    // The key text that the values of queue files are encrypted under (a setting with the
    // queue service's traditional default; the service must be configured alike).
    void get_QueueKeyText(XString &out);
    void put_QueueKeyText(XString &v);
    // The queue directory; empty means "look it up" (the registry stand-in).
    void get_QueueDir(XString &out);
    void put_QueueDir(XString &v);

    // ---------------- Certificates and secrets ----------------
    bool AddPfxSourceFile(XString &path, XString &password);
    bool AddPfxSourceData(DataBuffer &pfx, XString &password);
    bool UseCertVault(ClsXmlCertVault &vault);
    // The certificate's repository joins this object's (decryption of S/MIME mail).
    bool SetDecryptCert(ClsCert &cert);
    // The key is attached to the certificate, which then joins the repository with its key.
    bool SetDecryptCert2(ClsCert &cert, ClsPrivateKey &key);
    // The server certificate of the open TLS connection, or null.
    ClsCert *GetSmtpSslServerCert();
    bool SetPassword(XString &protocol, ClsSecureString &secret);

    // ---------------- SSH tunnel (MailManSettings.cpp) ----------------
    // Both engines open their server connections as channels of one SSH connection: the one
    // SshOpenTunnel makes, or the one adopted from an SSH object or a socket object's tunnel.
    bool SshOpenTunnel(XString &sshHost, int sshPort);
    bool SshAuthenticatePw(XString &login, XString &password);
    bool SshAuthenticatePk(XString &login, ClsSshKey &key);
    bool SshCloseTunnel();
    bool UseSsh(ClsSsh &ssh);
    bool UseSshTunnel(ClsSocket &socket);

    // ---------------- Rendering (MailManRender.cpp) ----------------
    Email2 *createEmailForSending(ClsEmail &email, LogBase &log);
    Email2 *createSecureEmail(ClsEmail &emailObj, Email2 &email, LogBase &log);
    Email2 *renderToMime_pt1(ClsEmail &email, LogBase &log);
    bool renderToMime(ClsEmail &email, StringBuffer &out, LogBase &log);
    bool RenderToMime(ClsEmail &email, XString &mimeText);
    bool RenderToMimeBytes(ClsEmail &email, DataBuffer &mimeBytes);
    bool RenderToMimeBd(ClsEmail &email, ClsBinData &bd);
    bool RenderToMimeSb(ClsEmail &email, ClsStringBuilder &sb);

    // ---------------- SMTP connection (MailManSmtp.cpp) ----------------
    bool ensureSmtpConnection(SocketParams &sp, LogBase &log);
    bool ensureSmtpAuthenticated(SocketParams &sp, LogBase &log);
    bool ensureSmtpSession(SocketParams &sp, LogBase &log);
    void autoFixSmtpSettings(LogBase &log);
    // Both TLS switches set: StartTLS off on port 465, implicit TLS off elsewhere.
    void applyTlsConflictRule(LogBase &log);
    bool OpenSmtpConnection(ProgressEvent *ev);
    bool SmtpConnect(ProgressEvent *ev);
    bool SmtpAuthenticate(ProgressEvent *ev);
    bool SmtpReset(ProgressEvent *ev);
    bool SmtpNoop(ProgressEvent *ev);
    bool SmtpSendRawCommand(XString &command, XString &charset, bool base64, XString &reply, ProgressEvent *ev);
    bool CloseSmtpConnection(ProgressEvent *ev);
    bool VerifySmtpConnection(ProgressEvent *ev);
    bool VerifySmtpLogin(ProgressEvent *ev);
    bool IsSmtpDsnCapable(ProgressEvent *ev);
    void ClearSmtpSessionLog();

    // ---------------- Sending (MailManSend.cpp) ----------------
    bool SendEmail(ClsEmail &email, ProgressEvent *ev);
    bool SendBundle(ClsEmailBundle &bundle, ProgressEvent *ev);
    bool QuickSend(XString &from, XString &to, XString &subject, XString &body, XString &smtpHost, ProgressEvent *ev);
    bool SendMime(XString &from, XString &recipients, XString &mime, ProgressEvent *ev);
    bool SendMimeBytes(XString &from, XString &recipients, DataBuffer &mime, ProgressEvent *ev);
    bool SendMimeBd(XString &from, XString &recipients, ClsBinData &mime, ProgressEvent *ev);
    bool SendToDistributionList(ClsEmail &email, ClsStringArray &list, ProgressEvent *ev);
    bool SendMimeToList(XString &from, XString &distListFile, XString &mime, ProgressEvent *ev);
    bool VerifyRecips(ClsEmail &email, ClsStringArray &badAddrs, ProgressEvent *ev);
    void ClearBadEmailAddresses();
    void GetBadEmailAddresses(ClsStringArray &out);
    ClsStringArray *GetBadEmailAddrs();
    ClsStringArray *GetSentToEmailAddrs();

    // setProgressTotal: the progress total becomes the bytes of this one message.
    bool sendEmailInner(ClsEmail &email, bool setProgressTotal, SocketParams &sp, LogBase &log);
    bool sendMimeInner(SmtpSend &job, bool setProgressTotal, SocketParams &sp, LogBase &log);
    bool sendMimeBytes(XString &from, XString &recipients, DataBuffer &mime, SocketParams &sp, LogBase &log);
    bool sendToDL(ExtPtrArraySb &list, ClsEmail &email, SocketParams &sp, LogBase &log);
    bool sendMimeToDL(ExtPtrArraySb &list, XString &from, DataBuffer &mime, SocketParams &sp, LogBase &log);
    void updateGoodBadAddrs(SmtpSend &job);
    // The transaction, and once more on a new connection after 500 ms when the server ended
    // the envelope; abortText is logged when the application aborts during the pause.
    bool sendWithOneRetry(SmtpSend &job, const char *abortText, SocketParams &sp, LogBase &log);
    // The addresses of an address list text (parsed as in header fields).
    static bool parseRecipients(const char *text, ExtPtrArraySb &out, LogBase &log);

    // ---------------- Queue (MailManQueue.cpp) ----------------
    // Write the e-mail (or MIME) with the control header into the queue directory (SendQ2:
    // into the given directory, or as the given file).
    bool SendQ(ClsEmail &email);
    bool SendQ2(ClsEmail &email, XString &queueDirOrPath);
    bool SendMimeQ(XString &from, XString &recipients, XString &mimeText);
    bool SendMimeBytesQ(XString &from, XString &recipients, DataBuffer &mimeBytes);
    bool sendQ(ClsEmail &email, const char *queueDir, LogBase &log);
    bool sendMimeBytesQ(const char *from, const char *bounceAddr, const char *recipients, const char *dirOrPath,
                        const DataBuffer &mime, LogBase &log);
    // Reads a queue file: the e-mail without its control fields, with the Bcc recipients of
    // the envelope restored; the file's SMTP settings are taken over. Null on failure.
    ClsEmail *LoadQueuedEmail(XString &path);
    ClsEmail *loadQueuedEmail(const DataBuffer &fileData, LogBase &log);
    // Sends the bytes of a queue file with the file's settings (for this send only).
    bool portavel_send(const DataBuffer &fileBytes, SocketParams &sp, LogBase &log);
    // The fields of a queue file's control header (values as stored) and the offset of the
    // MIME after it; false when there is no control header or less than 20 bytes follow it.
    static bool readQueueControlHeader(const DataBuffer &fileData, ExtPtrArraySb &names, ExtPtrArraySb &values,
                                       unsigned &bodyOffset, LogBase &log);
    bool findQueueDir(StringBuffer &out, LogBase &log);
    // A value as the queue files carry it: AES-128-CBC under the key text, base64; empty
    // stays empty. Decryption of anything else gives an empty value (false).
    void encryptQueueValue(const char *value, StringBuffer &out, LogBase &log);
    bool decryptQueueValue(const char *value, StringBuffer &out, LogBase &log);

    // ---------------- POP3 settings (MailManPop.cpp) ----------------
    bool get_ImmediateDelete() { return m_immediateDelete; }
    void put_ImmediateDelete(bool b) { m_immediateDelete = b; }
    int get_MaxCount() { return m_maxCount; }
    void put_MaxCount(int n) { m_maxCount = n; }
    int get_SizeLimit() { return m_sizeLimit; }
    void put_SizeLimit(int n) { m_sizeLimit = n; }
    bool get_PopSsl() { return m_pop3.m_ssl; }
    void put_PopSsl(bool b) { m_pop3.m_ssl = b; }
    bool get_Pop3Stls() { return m_pop3.m_stls; }
    void put_Pop3Stls(bool b) { m_pop3.m_stls = b; }
    bool get_Pop3SPA() { return m_pop3.m_spa; }
    void put_Pop3SPA(bool b) { m_pop3.m_spa = b; }
    bool get_UseApop() { return m_pop3.m_useApop; }
    void put_UseApop(bool b) { m_pop3.m_useApop = b; }
    int get_MailPort() { return (int)m_pop3.m_port; }
    void put_MailPort(int port);
    int get_Pop3SessionId();
    bool get_Pop3SslServerCertVerified();
    bool get_IsPop3Connected();
    void get_Filter(XString &out);
    void put_Filter(XString &v);
    void get_MailHost(XString &out);
    void put_MailHost(XString &v);
    void get_PopUsername(XString &out);
    void put_PopUsername(XString &v);
    void get_PopPassword(XString &out);
    void put_PopPassword(XString &v);
    void get_PopPasswordBase64(XString &out);
    void put_PopPasswordBase64(XString &v);
    void get_LogMailReceivedFilename(XString &out);
    void put_LogMailReceivedFilename(XString &v);
    void get_Pop3SessionLog(XString &out);
    void ClearPop3SessionLog();
    // True when the last bulk download stopped at a failed message (what it gathered was
    // still returned): the handle then reports the call as failed.
    bool lastCallPartial() const { return m_lastPartial; }

    // ---------------- POP3 session (MailManPop.cpp) ----------------
    void autoFixPopSettings(LogBase &log);
    bool ensurePopSession(SocketParams &sp, LogBase &log);
    bool Pop3BeginSession(ProgressEvent *ev);
    bool Pop3EndSession(ProgressEvent *ev);
    bool Pop3EndSessionNoQuit(ProgressEvent *ev);
    bool Pop3Connect(ProgressEvent *ev);
    bool Pop3Authenticate(ProgressEvent *ev);
    bool VerifyPopConnection(ProgressEvent *ev);
    bool VerifyPopLogin(ProgressEvent *ev);
    int CheckMail(ProgressEvent *ev);
    int GetMailboxCount(ProgressEvent *ev);
    unsigned GetMailboxSize(ProgressEvent *ev);
    ClsStringArray *GetUidls(ProgressEvent *ev);
    bool GetMailboxInfoXml(XString &xml, ProgressEvent *ev);
    int GetSizeByUidl(XString &uidl, ProgressEvent *ev);
    int GetSizeBySeqNum(int msgNum, ProgressEvent *ev);
    bool Pop3Noop(ProgressEvent *ev);
    bool Pop3Reset(ProgressEvent *ev);
    bool Pop3SendRawCommand(XString &command, XString &charset, XString &reply, ProgressEvent *ev);
    ClsCert *GetPop3SslServerCert();

    // ---------------- Single messages (MailManPopFetch.cpp) ----------------
    ClsEmail *fetchSingleByUidlUtf8(const char *uidl, ProgressEvent *ev, LogBase &log);
    ClsEmail *FetchEmail(XString &uidl, ProgressEvent *ev);
    ClsEmail *GetFullEmail(ClsEmail &email, ProgressEvent *ev);
    ClsEmail *FetchByMsgnum(int msgNum, ProgressEvent *ev);
    bool FetchMimeByMsgnum(int msgNum, DataBuffer &mime, ProgressEvent *ev);
    bool FetchMime(XString &uidl, DataBuffer &mime, ProgressEvent *ev);
    bool FetchMimeBd(XString &uidl, ClsBinData &bd, ProgressEvent *ev);
    ClsEmail *FetchSingleHeader(int numBodyLines, int msgNum, ProgressEvent *ev);
    ClsEmail *FetchSingleHeaderByUidl(int numBodyLines, XString &uidl, ProgressEvent *ev);
    bool DeleteByMsgnum(int msgNum, ProgressEvent *ev);
    bool DeleteByUidl(XString &uidl, ProgressEvent *ev);
    bool DeleteEmail(ClsEmail &email, ProgressEvent *ev);
    bool DeleteMultiple(ClsStringArray &uidls, ProgressEvent *ev);
    bool DeleteBundle(ClsEmailBundle &bundle, ProgressEvent *ev);

    // ---------------- Bulk downloads (MailManPopBulk.cpp) ----------------
    ClsEmailBundle *GetAllHeaders(int numBodyLines, ProgressEvent *ev);
    ClsEmailBundle *GetHeaders(int numBodyLines, int fromIndex, int toIndex, ProgressEvent *ev);
    ClsEmailBundle *FetchMultipleHeaders(ClsStringArray &uidls, int numBodyLines, ProgressEvent *ev);
    ClsEmailBundle *FetchMultiple(ClsStringArray &uidls, ProgressEvent *ev);
    ClsStringArray *FetchMultipleMime(ClsStringArray &uidls, ProgressEvent *ev);
    ClsStringArray *TransferMultipleMime(ClsStringArray &uidls, ProgressEvent *ev);
    ClsEmailBundle *CopyMail(ProgressEvent *ev);
    ClsEmailBundle *TransferMail(ProgressEvent *ev);
    ClsEmailBundle *fetchHeaders(int numBodyLines, int first, int last, SocketParams &sp, bool &partial, LogBase &log);
    ClsEmailBundle *fetchHeadersByUidl(int numBodyLines, ClsStringArray &uidls, SocketParams &sp, bool &partial,
                                       LogBase &log);
    ClsEmailBundle *fetchFullEmailsByUidl(ClsStringArray &uidls, SocketParams &sp, bool &partial, LogBase &log);
    ClsStringArray *fetchFullMimeByUidl(ClsStringArray &uidls, SocketParams &sp, bool deleteAfter, bool &partial,
                                        LogBase &log);
    ClsEmailBundle *fetchFullEmails(int first, int last, SocketParams &sp, bool deleteAfter, bool &partial,
                                    LogBase &log);
    // Whether the Filter expression holds for the e-mail (true without a filter).
    bool passesFilter(ClsEmail &email, LogBase &log);

    // ---------------- Loaders and MX (MailManLoad.cpp) ----------------
    ClsEmailBundle *LoadMbx(XString &mboxPath);
    ClsEmailBundle *loadMbx(const char *path, LogBase &log);
    ClsEmail *LoadEml(XString &emlPath);
    ClsEmail *LoadMime(XString &mimeText);
    ClsEmail *loadMime2(const StringBuffer &mime, LogBase &log, bool flag);
    ClsEmail *LoadXmlEmail(XString &xmlPath);
    ClsEmail *LoadXmlEmailString(XString &xmlText);
    ClsEmailBundle *LoadXmlFile(XString &xmlPath);
    ClsEmailBundle *LoadXmlString(XString &xmlText);
    bool MxLookup(XString &emailAddress, XString &hostname);
    ClsStringArray *MxLookupAll(XString &emailAddress);
    // An mbox text (any line endings, zero bytes read as line breaks) split into messages
    // and parsed, each with its "From " separator line removed; appended to out in file order.
    bool mboxToBundle(DataBuffer &text, ClsEmailBundle &out, LogBase &log);

    // ---------------- Fields ----------------
    SmtpConnImpl m_smtp;
    Pop3 m_pop3;
    bool m_immediateDelete = true;
    StringBuffer m_filter;
    int m_maxCount = 0;
    int m_sizeLimit = 0;
    bool m_lastPartial = false;
    XString m_p7mEncryptFilename;
    XString m_p7mSigFilename;
    XString m_p7sSigFilename;
    bool m_autoFix;
    bool m_resetDateOnLoad;
    bool m_autoGenMessageId;
    bool m_opaqueSigning;
    bool m_smtpPipelining;
    bool m_autoUnwrapSecurity;
    bool m_embedCertChain;
    bool m_includeRootCert;
    StringBuffer m_dsnNotify;
    StringBuffer m_dsnEnvid;
    StringBuffer m_dsnRet;
    bool m_sendIndividual;
    StringBuffer m_lastSendQFilename;
    StringBuffer m_queueKeyText;
    StringBuffer m_queueDir;
    ExtPtrArraySb m_badAddrs;
    ExtPtrArraySb m_goodAddrs;

private:
    void mmInit();
    bool renderForBytes(ClsEmail &email, StringBuffer &mime);
    bool sessionCommand(bool noop, ProgressEvent *ev);
    // "Success." or "Failed." and the final failure reason; returns ok.
    bool endCall(bool ok);
    bool verifySmtp(bool login, ProgressEvent *ev);
    // The frame's start of a sending method: failure reason "Success", LastJsonData and the
    // recipient lists emptied.
    void beginSend(bool clearLists);

    ClsMailMan(const ClsMailMan &) = delete;
    ClsMailMan &operator=(const ClsMailMan &) = delete;
};

} // namespace velmora
