// The task functions of the mail manager's Async twins (VmMailManAsync.cpp builds the tasks).
// Each checks the mail manager and the task, takes the arguments back by index in the order
// of the method, calls the synchronous ClsMailMan member with the task's progress event, and
// stores the outcome by the method's result kind: a bool as the task's status, a plain bool,
// an integer, a 64-bit size, a new object (the task owns it until LoadTaskResult), a text
// (kept only on success) or bytes (kept either way). A missing object argument stores nothing
// and reports failure.
#pragma once

#include "api/ClsTask.h"

namespace velmora {

class ClsBase;

bool fn_mailman_checkmail(ClsBase *caller, ClsTask *task);
bool fn_mailman_closesmtpconnection(ClsBase *caller, ClsTask *task);
bool fn_mailman_copymail(ClsBase *caller, ClsTask *task);
bool fn_mailman_deletebundle(ClsBase *caller, ClsTask *task);
bool fn_mailman_deletebymsgnum(ClsBase *caller, ClsTask *task);
bool fn_mailman_deletebyuidl(ClsBase *caller, ClsTask *task);
bool fn_mailman_deleteemail(ClsBase *caller, ClsTask *task);
bool fn_mailman_deletemultiple(ClsBase *caller, ClsTask *task);
bool fn_mailman_fetchbymsgnum(ClsBase *caller, ClsTask *task);
bool fn_mailman_fetchemail(ClsBase *caller, ClsTask *task);
bool fn_mailman_fetchmime(ClsBase *caller, ClsTask *task);
bool fn_mailman_fetchmimebd(ClsBase *caller, ClsTask *task);
bool fn_mailman_fetchmimebymsgnum(ClsBase *caller, ClsTask *task);
bool fn_mailman_fetchmultiple(ClsBase *caller, ClsTask *task);
bool fn_mailman_fetchmultipleheaders(ClsBase *caller, ClsTask *task);
bool fn_mailman_fetchmultiplemime(ClsBase *caller, ClsTask *task);
bool fn_mailman_fetchsingleheader(ClsBase *caller, ClsTask *task);
bool fn_mailman_fetchsingleheaderbyuidl(ClsBase *caller, ClsTask *task);
bool fn_mailman_getallheaders(ClsBase *caller, ClsTask *task);
bool fn_mailman_getfullemail(ClsBase *caller, ClsTask *task);
bool fn_mailman_getheaders(ClsBase *caller, ClsTask *task);
bool fn_mailman_getmailboxcount(ClsBase *caller, ClsTask *task);
bool fn_mailman_getmailboxinfoxml(ClsBase *caller, ClsTask *task);
bool fn_mailman_getmailboxsize(ClsBase *caller, ClsTask *task);
bool fn_mailman_getsizebyuidl(ClsBase *caller, ClsTask *task);
bool fn_mailman_getuidls(ClsBase *caller, ClsTask *task);
bool fn_mailman_issmtpdsncapable(ClsBase *caller, ClsTask *task);
bool fn_mailman_opensmtpconnection(ClsBase *caller, ClsTask *task);
bool fn_mailman_pop3authenticate(ClsBase *caller, ClsTask *task);
bool fn_mailman_pop3beginsession(ClsBase *caller, ClsTask *task);
bool fn_mailman_pop3connect(ClsBase *caller, ClsTask *task);
bool fn_mailman_pop3endsession(ClsBase *caller, ClsTask *task);
bool fn_mailman_pop3endsessionnoquit(ClsBase *caller, ClsTask *task);
bool fn_mailman_pop3noop(ClsBase *caller, ClsTask *task);
bool fn_mailman_pop3reset(ClsBase *caller, ClsTask *task);
bool fn_mailman_pop3sendrawcommand(ClsBase *caller, ClsTask *task);
bool fn_mailman_quicksend(ClsBase *caller, ClsTask *task);
bool fn_mailman_sendbundle(ClsBase *caller, ClsTask *task);
bool fn_mailman_sendemail(ClsBase *caller, ClsTask *task);
bool fn_mailman_sendmime(ClsBase *caller, ClsTask *task);
bool fn_mailman_sendmimebd(ClsBase *caller, ClsTask *task);
bool fn_mailman_sendmimebytes(ClsBase *caller, ClsTask *task);
bool fn_mailman_sendmimetolist(ClsBase *caller, ClsTask *task);
bool fn_mailman_sendtodistributionlist(ClsBase *caller, ClsTask *task);
bool fn_mailman_smtpauthenticate(ClsBase *caller, ClsTask *task);
bool fn_mailman_smtpconnect(ClsBase *caller, ClsTask *task);
bool fn_mailman_smtpnoop(ClsBase *caller, ClsTask *task);
bool fn_mailman_smtpreset(ClsBase *caller, ClsTask *task);
bool fn_mailman_smtpsendrawcommand(ClsBase *caller, ClsTask *task);
bool fn_mailman_sshauthenticatepk(ClsBase *caller, ClsTask *task);
bool fn_mailman_sshauthenticatepw(ClsBase *caller, ClsTask *task);
bool fn_mailman_sshclosetunnel(ClsBase *caller, ClsTask *task);
bool fn_mailman_sshopentunnel(ClsBase *caller, ClsTask *task);
bool fn_mailman_transfermail(ClsBase *caller, ClsTask *task);
bool fn_mailman_transfermultiplemime(ClsBase *caller, ClsTask *task);
bool fn_mailman_verifypopconnection(ClsBase *caller, ClsTask *task);
bool fn_mailman_verifypoplogin(ClsBase *caller, ClsTask *task);
bool fn_mailman_verifyrecips(ClsBase *caller, ClsTask *task);
bool fn_mailman_verifysmtpconnection(ClsBase *caller, ClsTask *task);
bool fn_mailman_verifysmtplogin(ClsBase *caller, ClsTask *task);

} // namespace velmora
