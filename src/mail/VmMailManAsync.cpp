// The Async twins of VmMailMan and the task functions they bind (MailManTasks.cpp): each
// builds a loaded task around the mail manager (api/HandleTask.h) with a new progress router
// for the handle's callback object and the arguments pushed in the order of the method (text
// as text, numbers as integers, a flag as a bool, bytes as a byte argument, each handle
// argument as an object argument that the task holds until it is deleted).
#include "mail/VmMailMan.h"

#include "api/ClsBinData.h"
#include "api/ClsStringArray.h"
#include "api/HandleTask.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmStringArray.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/VmEmail.h"
#include "email/VmEmailBundle.h"
#include "mail/ClsMailMan.h"
#include "mail/MailManTasks.h"
#include "ssh/ClsSshKey.h"
#include "ssh/VmSshKey.h"

using velmora::ClsTask;

namespace {

bool pushBytes(ClsTask *task, VmByteData &data)
{
    velmora::DataBuffer *d = data.getImpl();
    return d && task->pushBinaryArg_copy(*d);
}

velmora::ClsBase *implOf(VmMultiByteBase &h) { return static_cast<velmora::ClsMailMan *>(h.getImpl()); }

} // namespace

#define VMMAIL_TASK(name, fn, body)                                                                                    \
    velmora::makeHandleTask(implOf(*this), _getEventCallbackObj(), getCallbackKind(), get_Utf8(), name, velmora::fn,   \
                            [&](ClsTask *t) -> bool { return body; })

VmTask *VmMailMan::CheckMailAsync() { return VMMAIL_TASK("CheckMailAsync", fn_mailman_checkmail, t != nullptr); }

VmTask *VmMailMan::CloseSmtpConnectionAsync()
{
    return VMMAIL_TASK("CloseSmtpConnectionAsync", fn_mailman_closesmtpconnection, t != nullptr);
}

VmTask *VmMailMan::CopyMailAsync() { return VMMAIL_TASK("CopyMailAsync", fn_mailman_copymail, t != nullptr); }

VmTask *VmMailMan::DeleteBundleAsync(VmEmailBundle &bundle)
{
    return VMMAIL_TASK("DeleteBundleAsync", fn_mailman_deletebundle,
                       velmora::pushHandleObject<velmora::ClsEmailBundle>(t, bundle.getImpl()));
}

VmTask *VmMailMan::DeleteByMsgnumAsync(int msgNum)
{
    return VMMAIL_TASK("DeleteByMsgnumAsync", fn_mailman_deletebymsgnum, t->pushIntArg(msgNum));
}

VmTask *VmMailMan::DeleteByUidlAsync(const char *uidl)
{
    return VMMAIL_TASK("DeleteByUidlAsync", fn_mailman_deletebyuidl, t->pushStringArg(uidl, get_Utf8()));
}

VmTask *VmMailMan::DeleteEmailAsync(VmEmail &email)
{
    return VMMAIL_TASK("DeleteEmailAsync", fn_mailman_deleteemail,
                       velmora::pushHandleObject<velmora::ClsEmail>(t, email.getImpl()));
}

VmTask *VmMailMan::DeleteMultipleAsync(VmStringArray &uidls)
{
    return VMMAIL_TASK("DeleteMultipleAsync", fn_mailman_deletemultiple,
                       velmora::pushHandleObject<velmora::ClsStringArray>(t, uidls.getImpl()));
}

VmTask *VmMailMan::FetchByMsgnumAsync(int msgNum)
{
    return VMMAIL_TASK("FetchByMsgnumAsync", fn_mailman_fetchbymsgnum, t->pushIntArg(msgNum));
}

VmTask *VmMailMan::FetchEmailAsync(const char *uidl)
{
    return VMMAIL_TASK("FetchEmailAsync", fn_mailman_fetchemail, t->pushStringArg(uidl, get_Utf8()));
}

VmTask *VmMailMan::FetchMimeAsync(const char *uidl)
{
    return VMMAIL_TASK("FetchMimeAsync", fn_mailman_fetchmime, t->pushStringArg(uidl, get_Utf8()));
}

VmTask *VmMailMan::FetchMimeBdAsync(const char *uidl, VmBinData &bd)
{
    return VMMAIL_TASK("FetchMimeBdAsync", fn_mailman_fetchmimebd,
                       t->pushStringArg(uidl, get_Utf8()) &&
                           velmora::pushHandleObject<velmora::ClsBinData>(t, bd.getImpl()));
}

VmTask *VmMailMan::FetchMimeByMsgnumAsync(int msgNum)
{
    return VMMAIL_TASK("FetchMimeByMsgnumAsync", fn_mailman_fetchmimebymsgnum, t->pushIntArg(msgNum));
}

VmTask *VmMailMan::FetchMultipleAsync(VmStringArray &uidls)
{
    return VMMAIL_TASK("FetchMultipleAsync", fn_mailman_fetchmultiple,
                       velmora::pushHandleObject<velmora::ClsStringArray>(t, uidls.getImpl()));
}

VmTask *VmMailMan::FetchMultipleHeadersAsync(VmStringArray &uidls, int numBodyLines)
{
    return VMMAIL_TASK("FetchMultipleHeadersAsync", fn_mailman_fetchmultipleheaders,
                       velmora::pushHandleObject<velmora::ClsStringArray>(t, uidls.getImpl()) &&
                           t->pushIntArg(numBodyLines));
}

VmTask *VmMailMan::FetchMultipleMimeAsync(VmStringArray &uidls)
{
    return VMMAIL_TASK("FetchMultipleMimeAsync", fn_mailman_fetchmultiplemime,
                       velmora::pushHandleObject<velmora::ClsStringArray>(t, uidls.getImpl()));
}

VmTask *VmMailMan::FetchSingleHeaderAsync(int numBodyLines, int msgNum)
{
    return VMMAIL_TASK("FetchSingleHeaderAsync", fn_mailman_fetchsingleheader,
                       t->pushIntArg(numBodyLines) && t->pushIntArg(msgNum));
}

VmTask *VmMailMan::FetchSingleHeaderByUidlAsync(int numBodyLines, const char *uidl)
{
    return VMMAIL_TASK("FetchSingleHeaderByUidlAsync", fn_mailman_fetchsingleheaderbyuidl,
                       t->pushIntArg(numBodyLines) && t->pushStringArg(uidl, get_Utf8()));
}

VmTask *VmMailMan::GetAllHeadersAsync(int numBodyLines)
{
    return VMMAIL_TASK("GetAllHeadersAsync", fn_mailman_getallheaders, t->pushIntArg(numBodyLines));
}

VmTask *VmMailMan::GetFullEmailAsync(VmEmail &email)
{
    return VMMAIL_TASK("GetFullEmailAsync", fn_mailman_getfullemail,
                       velmora::pushHandleObject<velmora::ClsEmail>(t, email.getImpl()));
}

VmTask *VmMailMan::GetHeadersAsync(int numBodyLines, int fromIndex, int toIndex)
{
    return VMMAIL_TASK("GetHeadersAsync", fn_mailman_getheaders,
                       t->pushIntArg(numBodyLines) && t->pushIntArg(fromIndex) && t->pushIntArg(toIndex));
}

VmTask *VmMailMan::GetMailboxCountAsync()
{
    return VMMAIL_TASK("GetMailboxCountAsync", fn_mailman_getmailboxcount, t != nullptr);
}

VmTask *VmMailMan::GetMailboxInfoXmlAsync()
{
    return VMMAIL_TASK("GetMailboxInfoXmlAsync", fn_mailman_getmailboxinfoxml, t != nullptr);
}

VmTask *VmMailMan::GetMailboxSizeAsync()
{
    return VMMAIL_TASK("GetMailboxSizeAsync", fn_mailman_getmailboxsize, t != nullptr);
}

VmTask *VmMailMan::GetSizeByUidlAsync(const char *uidl)
{
    return VMMAIL_TASK("GetSizeByUidlAsync", fn_mailman_getsizebyuidl, t->pushStringArg(uidl, get_Utf8()));
}

VmTask *VmMailMan::GetUidlsAsync() { return VMMAIL_TASK("GetUidlsAsync", fn_mailman_getuidls, t != nullptr); }

VmTask *VmMailMan::IsSmtpDsnCapableAsync()
{
    return VMMAIL_TASK("IsSmtpDsnCapableAsync", fn_mailman_issmtpdsncapable, t != nullptr);
}

VmTask *VmMailMan::OpenSmtpConnectionAsync()
{
    return VMMAIL_TASK("OpenSmtpConnectionAsync", fn_mailman_opensmtpconnection, t != nullptr);
}

VmTask *VmMailMan::Pop3AuthenticateAsync()
{
    return VMMAIL_TASK("Pop3AuthenticateAsync", fn_mailman_pop3authenticate, t != nullptr);
}

VmTask *VmMailMan::Pop3BeginSessionAsync()
{
    return VMMAIL_TASK("Pop3BeginSessionAsync", fn_mailman_pop3beginsession, t != nullptr);
}

VmTask *VmMailMan::Pop3ConnectAsync() { return VMMAIL_TASK("Pop3ConnectAsync", fn_mailman_pop3connect, t != nullptr); }

VmTask *VmMailMan::Pop3EndSessionAsync()
{
    return VMMAIL_TASK("Pop3EndSessionAsync", fn_mailman_pop3endsession, t != nullptr);
}

VmTask *VmMailMan::Pop3EndSessionNoQuitAsync()
{
    return VMMAIL_TASK("Pop3EndSessionNoQuitAsync", fn_mailman_pop3endsessionnoquit, t != nullptr);
}

VmTask *VmMailMan::Pop3NoopAsync() { return VMMAIL_TASK("Pop3NoopAsync", fn_mailman_pop3noop, t != nullptr); }

VmTask *VmMailMan::Pop3ResetAsync() { return VMMAIL_TASK("Pop3ResetAsync", fn_mailman_pop3reset, t != nullptr); }

VmTask *VmMailMan::Pop3SendRawCommandAsync(const char *command, const char *charset)
{
    return VMMAIL_TASK("Pop3SendRawCommandAsync", fn_mailman_pop3sendrawcommand,
                       t->pushStringArg(command, get_Utf8()) && t->pushStringArg(charset, get_Utf8()));
}

VmTask *VmMailMan::QuickSendAsync(const char *fromAddr, const char *toAddrs, const char *subject, const char *body,
                                  const char *smtpHost)
{
    return VMMAIL_TASK("QuickSendAsync", fn_mailman_quicksend,
                       t->pushStringArg(fromAddr, get_Utf8()) && t->pushStringArg(toAddrs, get_Utf8()) &&
                           t->pushStringArg(subject, get_Utf8()) && t->pushStringArg(body, get_Utf8()) &&
                           t->pushStringArg(smtpHost, get_Utf8()));
}

VmTask *VmMailMan::SendBundleAsync(VmEmailBundle &bundle)
{
    return VMMAIL_TASK("SendBundleAsync", fn_mailman_sendbundle,
                       velmora::pushHandleObject<velmora::ClsEmailBundle>(t, bundle.getImpl()));
}

VmTask *VmMailMan::SendEmailAsync(VmEmail &email)
{
    return VMMAIL_TASK("SendEmailAsync", fn_mailman_sendemail,
                       velmora::pushHandleObject<velmora::ClsEmail>(t, email.getImpl()));
}

VmTask *VmMailMan::SendMimeAsync(const char *fromAddr, const char *recipients, const char *mimeText)
{
    return VMMAIL_TASK("SendMimeAsync", fn_mailman_sendmime,
                       t->pushStringArg(fromAddr, get_Utf8()) && t->pushStringArg(recipients, get_Utf8()) &&
                           t->pushStringArg(mimeText, get_Utf8()));
}

VmTask *VmMailMan::SendMimeBdAsync(const char *fromAddr, const char *recipients, VmBinData &mimeData)
{
    return VMMAIL_TASK("SendMimeBdAsync", fn_mailman_sendmimebd,
                       t->pushStringArg(fromAddr, get_Utf8()) && t->pushStringArg(recipients, get_Utf8()) &&
                           velmora::pushHandleObject<velmora::ClsBinData>(t, mimeData.getImpl()));
}

VmTask *VmMailMan::SendMimeBytesAsync(const char *fromAddr, const char *recipients, VmByteData &mimeBytes)
{
    return VMMAIL_TASK("SendMimeBytesAsync", fn_mailman_sendmimebytes,
                       t->pushStringArg(fromAddr, get_Utf8()) && t->pushStringArg(recipients, get_Utf8()) &&
                           pushBytes(t, mimeBytes));
}

VmTask *VmMailMan::SendMimeToListAsync(const char *fromAddr, const char *distListFilename, const char *mimeText)
{
    return VMMAIL_TASK("SendMimeToListAsync", fn_mailman_sendmimetolist,
                       t->pushStringArg(fromAddr, get_Utf8()) && t->pushStringArg(distListFilename, get_Utf8()) &&
                           t->pushStringArg(mimeText, get_Utf8()));
}

VmTask *VmMailMan::SendToDistributionListAsync(VmEmail &email, VmStringArray &recipients)
{
    return VMMAIL_TASK("SendToDistributionListAsync", fn_mailman_sendtodistributionlist,
                       velmora::pushHandleObject<velmora::ClsEmail>(t, email.getImpl()) &&
                           velmora::pushHandleObject<velmora::ClsStringArray>(t, recipients.getImpl()));
}

VmTask *VmMailMan::SmtpAuthenticateAsync()
{
    return VMMAIL_TASK("SmtpAuthenticateAsync", fn_mailman_smtpauthenticate, t != nullptr);
}

VmTask *VmMailMan::SmtpConnectAsync() { return VMMAIL_TASK("SmtpConnectAsync", fn_mailman_smtpconnect, t != nullptr); }

VmTask *VmMailMan::SmtpNoopAsync() { return VMMAIL_TASK("SmtpNoopAsync", fn_mailman_smtpnoop, t != nullptr); }

VmTask *VmMailMan::SmtpResetAsync() { return VMMAIL_TASK("SmtpResetAsync", fn_mailman_smtpreset, t != nullptr); }

VmTask *VmMailMan::SmtpSendRawCommandAsync(const char *command, const char *charset, bool encodeBase64)
{
    return VMMAIL_TASK("SmtpSendRawCommandAsync", fn_mailman_smtpsendrawcommand,
                       t->pushStringArg(command, get_Utf8()) && t->pushStringArg(charset, get_Utf8()) &&
                           t->pushBoolArg(encodeBase64));
}

VmTask *VmMailMan::SshAuthenticatePkAsync(const char *sshLogin, VmSshKey &privateKey)
{
    return VMMAIL_TASK("SshAuthenticatePkAsync", fn_mailman_sshauthenticatepk,
                       t->pushStringArg(sshLogin, get_Utf8()) &&
                           velmora::pushHandleObject<velmora::ClsSshKey>(t, privateKey.getImpl()));
}

VmTask *VmMailMan::SshAuthenticatePwAsync(const char *sshLogin, const char *sshPassword)
{
    return VMMAIL_TASK("SshAuthenticatePwAsync", fn_mailman_sshauthenticatepw,
                       t->pushStringArg(sshLogin, get_Utf8()) && t->pushStringArg(sshPassword, get_Utf8()));
}

VmTask *VmMailMan::SshCloseTunnelAsync()
{
    return VMMAIL_TASK("SshCloseTunnelAsync", fn_mailman_sshclosetunnel, t != nullptr);
}

VmTask *VmMailMan::SshOpenTunnelAsync(const char *sshHostname, int sshPort)
{
    return VMMAIL_TASK("SshOpenTunnelAsync", fn_mailman_sshopentunnel,
                       t->pushStringArg(sshHostname, get_Utf8()) && t->pushIntArg(sshPort));
}

VmTask *VmMailMan::TransferMailAsync()
{
    return VMMAIL_TASK("TransferMailAsync", fn_mailman_transfermail, t != nullptr);
}

VmTask *VmMailMan::TransferMultipleMimeAsync(VmStringArray &uidls)
{
    return VMMAIL_TASK("TransferMultipleMimeAsync", fn_mailman_transfermultiplemime,
                       velmora::pushHandleObject<velmora::ClsStringArray>(t, uidls.getImpl()));
}

VmTask *VmMailMan::VerifyPopConnectionAsync()
{
    return VMMAIL_TASK("VerifyPopConnectionAsync", fn_mailman_verifypopconnection, t != nullptr);
}

VmTask *VmMailMan::VerifyPopLoginAsync()
{
    return VMMAIL_TASK("VerifyPopLoginAsync", fn_mailman_verifypoplogin, t != nullptr);
}

VmTask *VmMailMan::VerifyRecipsAsync(VmEmail &email, VmStringArray &badAddrs)
{
    return VMMAIL_TASK("VerifyRecipsAsync", fn_mailman_verifyrecips,
                       velmora::pushHandleObject<velmora::ClsEmail>(t, email.getImpl()) &&
                           velmora::pushHandleObject<velmora::ClsStringArray>(t, badAddrs.getImpl()));
}

VmTask *VmMailMan::VerifySmtpConnectionAsync()
{
    return VMMAIL_TASK("VerifySmtpConnectionAsync", fn_mailman_verifysmtpconnection, t != nullptr);
}

VmTask *VmMailMan::VerifySmtpLoginAsync()
{
    return VMMAIL_TASK("VerifySmtpLoginAsync", fn_mailman_verifysmtplogin, t != nullptr);
}

#undef VMMAIL_TASK
