#include "mail/MailManTasks.h"

#include "api/ClsBinData.h"
#include "api/ClsStringArray.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "mail/ClsMailMan.h"

namespace velmora {

namespace {

ClsMailMan *mmOf(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask() ||
        caller->get_ClsObjType() != ClsBase::kClsMailMan)
        return nullptr;
    return static_cast<ClsMailMan *>(caller);
}

// The object argument at index, when it is of the class (kClsNone: a class without an
// identifier, which only this handle's Async members push).
template <class Cls>
Cls *objArg(ClsTask *task, unsigned index, int clsId)
{
    ClsBase *o = task->getObjectArg(index);
    if (!o || !o->checkObjectValidity() || (clsId != ClsBase::kClsNone && o->get_ClsObjType() != clsId))
        return nullptr;
    return static_cast<Cls *>(o);
}

bool boolStatus(ClsMailMan *m, ClsTask *task, bool ok)
{
    m->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool plainBool(ClsMailMan *m, ClsTask *task, bool b)
{
    (void)m;
    task->setBoolResult(b);
    return true;
}

bool intResult(ClsMailMan *m, ClsTask *task, int n)
{
    m->put_LastMethodSuccess(n >= 0);
    task->setIntResult(n);
    return true;
}

bool objectResult(ClsMailMan *m, ClsTask *task, ClsBase *obj, bool bulk)
{
    m->put_LastMethodSuccess(obj != nullptr && !(bulk && m->lastCallPartial()));
    task->setObjectResult(obj);
    return true;
}

bool textResult(ClsMailMan *m, ClsTask *task, bool ok, XString &text)
{
    m->put_LastMethodSuccess(ok);
    task->setStringResult(ok, text);
    return true;
}

bool bytesResult(ClsMailMan *m, ClsTask *task, bool ok, DataBuffer &data)
{
    m->put_LastMethodSuccess(ok);
    task->setBinaryResult(ok, data);
    return true;
}

} // namespace

bool fn_mailman_checkmail(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return intResult(m, task, m->CheckMail(task->getTaskProgressEvent()));
}

bool fn_mailman_closesmtpconnection(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->CloseSmtpConnection(task->getTaskProgressEvent()));
}

bool fn_mailman_copymail(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return objectResult(m, task, m->CopyMail(task->getTaskProgressEvent()), true);
}

bool fn_mailman_deletebundle(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsEmailBundle *bundle = objArg<ClsEmailBundle>(task, 0, ClsBase::kClsEmailBundle);
    if (!bundle)
        return false;
    return boolStatus(m, task, m->DeleteBundle(*bundle, task->getTaskProgressEvent()));
}

bool fn_mailman_deletebymsgnum(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    int msgNum = task->getIntArg(0);
    return boolStatus(m, task, m->DeleteByMsgnum(msgNum, task->getTaskProgressEvent()));
}

bool fn_mailman_deletebyuidl(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString uidl;
    task->getStringArg(0, uidl);
    return boolStatus(m, task, m->DeleteByUidl(uidl, task->getTaskProgressEvent()));
}

bool fn_mailman_deleteemail(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsEmail *email = objArg<ClsEmail>(task, 0, ClsBase::kClsEmail);
    if (!email)
        return false;
    return boolStatus(m, task, m->DeleteEmail(*email, task->getTaskProgressEvent()));
}

bool fn_mailman_deletemultiple(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsStringArray *uidls = objArg<ClsStringArray>(task, 0, ClsBase::kClsStringArray);
    if (!uidls)
        return false;
    return boolStatus(m, task, m->DeleteMultiple(*uidls, task->getTaskProgressEvent()));
}

bool fn_mailman_fetchbymsgnum(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    int msgNum = task->getIntArg(0);
    return objectResult(m, task, m->FetchByMsgnum(msgNum, task->getTaskProgressEvent()), false);
}

bool fn_mailman_fetchemail(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString uidl;
    task->getStringArg(0, uidl);
    return objectResult(m, task, m->FetchEmail(uidl, task->getTaskProgressEvent()), false);
}

bool fn_mailman_fetchmime(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString uidl;
    task->getStringArg(0, uidl);
    DataBuffer mime;
    bool ok = m->FetchMime(uidl, mime, task->getTaskProgressEvent());
    return bytesResult(m, task, ok, mime);
}

bool fn_mailman_fetchmimebd(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString uidl;
    task->getStringArg(0, uidl);
    ClsBinData *bd = objArg<ClsBinData>(task, 1, ClsBase::kClsNone);
    if (!bd)
        return false;
    return boolStatus(m, task, m->FetchMimeBd(uidl, *bd, task->getTaskProgressEvent()));
}

bool fn_mailman_fetchmimebymsgnum(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    int msgNum = task->getIntArg(0);
    DataBuffer mime;
    bool ok = m->FetchMimeByMsgnum(msgNum, mime, task->getTaskProgressEvent());
    return bytesResult(m, task, ok, mime);
}

bool fn_mailman_fetchmultiple(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsStringArray *uidls = objArg<ClsStringArray>(task, 0, ClsBase::kClsStringArray);
    if (!uidls)
        return false;
    return objectResult(m, task, m->FetchMultiple(*uidls, task->getTaskProgressEvent()), true);
}

bool fn_mailman_fetchmultipleheaders(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsStringArray *uidls = objArg<ClsStringArray>(task, 0, ClsBase::kClsStringArray);
    if (!uidls)
        return false;
    int numBodyLines = task->getIntArg(1);
    return objectResult(m, task, m->FetchMultipleHeaders(*uidls, numBodyLines, task->getTaskProgressEvent()), true);
}

bool fn_mailman_fetchmultiplemime(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsStringArray *uidls = objArg<ClsStringArray>(task, 0, ClsBase::kClsStringArray);
    if (!uidls)
        return false;
    return objectResult(m, task, m->FetchMultipleMime(*uidls, task->getTaskProgressEvent()), true);
}

bool fn_mailman_fetchsingleheader(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    int numBodyLines = task->getIntArg(0);
    int msgNum = task->getIntArg(1);
    return objectResult(m, task, m->FetchSingleHeader(numBodyLines, msgNum, task->getTaskProgressEvent()), false);
}

bool fn_mailman_fetchsingleheaderbyuidl(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    int numBodyLines = task->getIntArg(0);
    XString uidl;
    task->getStringArg(1, uidl);
    return objectResult(m, task, m->FetchSingleHeaderByUidl(numBodyLines, uidl, task->getTaskProgressEvent()), false);
}

bool fn_mailman_getallheaders(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    int numBodyLines = task->getIntArg(0);
    return objectResult(m, task, m->GetAllHeaders(numBodyLines, task->getTaskProgressEvent()), true);
}

bool fn_mailman_getfullemail(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsEmail *email = objArg<ClsEmail>(task, 0, ClsBase::kClsEmail);
    if (!email)
        return false;
    return objectResult(m, task, m->GetFullEmail(*email, task->getTaskProgressEvent()), false);
}

bool fn_mailman_getheaders(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    int numBodyLines = task->getIntArg(0);
    int fromIndex = task->getIntArg(1);
    int toIndex = task->getIntArg(2);
    return objectResult(m, task, m->GetHeaders(numBodyLines, fromIndex, toIndex, task->getTaskProgressEvent()), true);
}

bool fn_mailman_getmailboxcount(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return intResult(m, task, m->GetMailboxCount(task->getTaskProgressEvent()));
}

bool fn_mailman_getmailboxinfoxml(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString xml;
    bool ok = m->GetMailboxInfoXml(xml, task->getTaskProgressEvent());
    return textResult(m, task, ok, xml);
}

bool fn_mailman_getmailboxsize(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    task->setInt64Result((long long)m->GetMailboxSize(task->getTaskProgressEvent()));
    m->put_LastMethodSuccess(false);
    return true;
}

bool fn_mailman_getsizebyuidl(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString uidl;
    task->getStringArg(0, uidl);
    return intResult(m, task, m->GetSizeByUidl(uidl, task->getTaskProgressEvent()));
}

bool fn_mailman_getuidls(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return objectResult(m, task, m->GetUidls(task->getTaskProgressEvent()), false);
}

bool fn_mailman_issmtpdsncapable(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return plainBool(m, task, m->IsSmtpDsnCapable(task->getTaskProgressEvent()));
}

bool fn_mailman_opensmtpconnection(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->OpenSmtpConnection(task->getTaskProgressEvent()));
}

bool fn_mailman_pop3authenticate(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->Pop3Authenticate(task->getTaskProgressEvent()));
}

bool fn_mailman_pop3beginsession(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->Pop3BeginSession(task->getTaskProgressEvent()));
}

bool fn_mailman_pop3connect(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->Pop3Connect(task->getTaskProgressEvent()));
}

bool fn_mailman_pop3endsession(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->Pop3EndSession(task->getTaskProgressEvent()));
}

bool fn_mailman_pop3endsessionnoquit(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return plainBool(m, task, m->Pop3EndSessionNoQuit(task->getTaskProgressEvent()));
}

bool fn_mailman_pop3noop(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->Pop3Noop(task->getTaskProgressEvent()));
}

bool fn_mailman_pop3reset(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->Pop3Reset(task->getTaskProgressEvent()));
}

bool fn_mailman_pop3sendrawcommand(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString command;
    task->getStringArg(0, command);
    XString charset;
    task->getStringArg(1, charset);
    XString response;
    bool ok = m->Pop3SendRawCommand(command, charset, response, task->getTaskProgressEvent());
    return textResult(m, task, ok, response);
}

bool fn_mailman_quicksend(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString fromAddr;
    task->getStringArg(0, fromAddr);
    XString toAddrs;
    task->getStringArg(1, toAddrs);
    XString subject;
    task->getStringArg(2, subject);
    XString body;
    task->getStringArg(3, body);
    XString smtpHost;
    task->getStringArg(4, smtpHost);
    return boolStatus(m, task, m->QuickSend(fromAddr, toAddrs, subject, body, smtpHost, task->getTaskProgressEvent()));
}

bool fn_mailman_sendbundle(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsEmailBundle *bundle = objArg<ClsEmailBundle>(task, 0, ClsBase::kClsEmailBundle);
    if (!bundle)
        return false;
    return boolStatus(m, task, m->SendBundle(*bundle, task->getTaskProgressEvent()));
}

bool fn_mailman_sendemail(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsEmail *email = objArg<ClsEmail>(task, 0, ClsBase::kClsEmail);
    if (!email)
        return false;
    return boolStatus(m, task, m->SendEmail(*email, task->getTaskProgressEvent()));
}

bool fn_mailman_sendmime(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString fromAddr;
    task->getStringArg(0, fromAddr);
    XString recipients;
    task->getStringArg(1, recipients);
    XString mimeText;
    task->getStringArg(2, mimeText);
    return boolStatus(m, task, m->SendMime(fromAddr, recipients, mimeText, task->getTaskProgressEvent()));
}

bool fn_mailman_sendmimebd(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString fromAddr;
    task->getStringArg(0, fromAddr);
    XString recipients;
    task->getStringArg(1, recipients);
    ClsBinData *mimeData = objArg<ClsBinData>(task, 2, ClsBase::kClsNone);
    if (!mimeData)
        return false;
    return boolStatus(m, task, m->SendMimeBd(fromAddr, recipients, *mimeData, task->getTaskProgressEvent()));
}

bool fn_mailman_sendmimebytes(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString fromAddr;
    task->getStringArg(0, fromAddr);
    XString recipients;
    task->getStringArg(1, recipients);
    DataBuffer mimeBytes;
    task->getBinaryArg(2, mimeBytes);
    return boolStatus(m, task, m->SendMimeBytes(fromAddr, recipients, mimeBytes, task->getTaskProgressEvent()));
}

bool fn_mailman_sendmimetolist(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString fromAddr;
    task->getStringArg(0, fromAddr);
    XString distListFilename;
    task->getStringArg(1, distListFilename);
    XString mimeText;
    task->getStringArg(2, mimeText);
    return boolStatus(m, task, m->SendMimeToList(fromAddr, distListFilename, mimeText, task->getTaskProgressEvent()));
}

bool fn_mailman_sendtodistributionlist(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsEmail *email = objArg<ClsEmail>(task, 0, ClsBase::kClsEmail);
    if (!email)
        return false;
    ClsStringArray *recipients = objArg<ClsStringArray>(task, 1, ClsBase::kClsStringArray);
    if (!recipients)
        return false;
    return boolStatus(m, task, m->SendToDistributionList(*email, *recipients, task->getTaskProgressEvent()));
}

bool fn_mailman_smtpauthenticate(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->SmtpAuthenticate(task->getTaskProgressEvent()));
}

bool fn_mailman_smtpconnect(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->SmtpConnect(task->getTaskProgressEvent()));
}

bool fn_mailman_smtpnoop(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->SmtpNoop(task->getTaskProgressEvent()));
}

bool fn_mailman_smtpreset(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->SmtpReset(task->getTaskProgressEvent()));
}

bool fn_mailman_smtpsendrawcommand(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString command;
    task->getStringArg(0, command);
    XString charset;
    task->getStringArg(1, charset);
    bool encodeBase64 = task->getBoolArg(2);
    XString response;
    bool ok = m->SmtpSendRawCommand(command, charset, encodeBase64, response, task->getTaskProgressEvent());
    return textResult(m, task, ok, response);
}

bool fn_mailman_sshauthenticatepk(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString sshLogin;
    task->getStringArg(0, sshLogin);
    m->injectError("SshAuthenticatePk", "SSH is not part of this build: the mail manager cannot use an SSH connection.");
    return boolStatus(m, task, false);
}

bool fn_mailman_sshauthenticatepw(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString sshLogin;
    task->getStringArg(0, sshLogin);
    XString sshPassword;
    sshPassword.setSecureX(true);
    task->getStringArg(1, sshPassword);
    return boolStatus(m, task, m->SshAuthenticatePw(sshLogin, sshPassword));
}

bool fn_mailman_sshclosetunnel(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return boolStatus(m, task, m->SshCloseTunnel());
}

bool fn_mailman_sshopentunnel(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    XString sshHostname;
    task->getStringArg(0, sshHostname);
    int sshPort = task->getIntArg(1);
    return boolStatus(m, task, m->SshOpenTunnel(sshHostname, sshPort));
}

bool fn_mailman_transfermail(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return objectResult(m, task, m->TransferMail(task->getTaskProgressEvent()), true);
}

bool fn_mailman_transfermultiplemime(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsStringArray *uidls = objArg<ClsStringArray>(task, 0, ClsBase::kClsStringArray);
    if (!uidls)
        return false;
    return objectResult(m, task, m->TransferMultipleMime(*uidls, task->getTaskProgressEvent()), true);
}

bool fn_mailman_verifypopconnection(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return plainBool(m, task, m->VerifyPopConnection(task->getTaskProgressEvent()));
}

bool fn_mailman_verifypoplogin(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return plainBool(m, task, m->VerifyPopLogin(task->getTaskProgressEvent()));
}

bool fn_mailman_verifyrecips(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    ClsEmail *email = objArg<ClsEmail>(task, 0, ClsBase::kClsEmail);
    if (!email)
        return false;
    ClsStringArray *badAddrs = objArg<ClsStringArray>(task, 1, ClsBase::kClsStringArray);
    if (!badAddrs)
        return false;
    return boolStatus(m, task, m->VerifyRecips(*email, *badAddrs, task->getTaskProgressEvent()));
}

bool fn_mailman_verifysmtpconnection(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return plainBool(m, task, m->VerifySmtpConnection(task->getTaskProgressEvent()));
}

bool fn_mailman_verifysmtplogin(ClsBase *caller, ClsTask *task)
{
    ClsMailMan *m = mmOf(caller, task);
    if (!m)
        return false;
    return plainBool(m, task, m->VerifySmtpLogin(task->getTaskProgressEvent()));
}

} // namespace velmora
