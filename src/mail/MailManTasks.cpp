/*
 * Gives mail manager methods a common shape, so that a task can run them later with nothing but a
 * caller and a task in hand. Each exported function names a result kind and a ClsMailMan member.
 * runThunk checks both pointers through mmOf, lets runTaskMember call the member, and receives the
 * result in a callback that passes it to store. store then writes the task's result and, for all
 * kinds but the plain bool, LastMethodSuccess on the mail manager. The kind is chosen by hand, so
 * it has to fit the member's return type and, for text and bytes, its parameter order.
 */
#include "mail/MailManTasks.h"

#include <tuple>
#include <utility>

#include "api/ClsBinData.h"
#include "api/ClsStringArray.h"
#include "api/TaskThunk.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "mail/ClsMailMan.h"
#include "ssh/ClsSshKey.h"

namespace velmora {

namespace {

// How a task function stores its member's outcome.
enum Kind {
    // With kStatus the same bool goes to three places, so a false from the member also marks the
    // task itself as failed. Text and bytes differ in passing their bool to the task together with
    // the output.
    kStatus,    // bool: the task's status and result, and the caller's LastMethodSuccess
    kPlainBool, // bool result; LastMethodSuccess left as the member left it
    kInt,       // int result; LastMethodSuccess: not negative
    kSize,      // 64-bit result; LastMethodSuccess false (as the handle's GetMailboxSize)
    kObject,    // a new object, owned by the task until LoadTaskResult
    kBulk,      // the same, but a download that stopped part-way counts as failed
    kText,      // the member's output text, kept only on success
    kBytes      // the member's output bytes, kept either way
};

// Turns the untyped caller into a mail manager, or gives null when anything about the pair is
// unfit. A null result makes runThunk return false before any argument is read or any result
// stored.
ClsMailMan *mmOf(ClsBase *caller, ClsTask *task)
{
    // The order matters: both pointers are tested for null before the validity calls go through
    // them, and the object type is read only from a caller that passed its own validity check.
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask() ||
        caller->get_ClsObjType() != ClsBase::kClsMailMan)
        return nullptr;
    // static_cast checks nothing at run time, so it relies on the type test above. Without that
    // test an object of another class would be used as a mail manager.
    return static_cast<ClsMailMan *>(caller);
}

// Writes one outcome according to K. The branches are if constexpr because R is a bool, an integer
// or an object pointer depending on the member, and a branch for another kind might not compile
// for it. Only the text and bytes branch touches args. The constant true is ignored by the
// callback in runThunk.
template <Kind K, class R, class Args>
bool store(ClsMailMan *m, ClsTask *task, R r, Args &args)
{
    // Here r must be a bool, as the same value serves as the method's success and as the task's
    // status.
    if constexpr (K == kStatus) {
        m->put_LastMethodSuccess(r);
        task->setBoolStatusResult(r);
    } else if constexpr (K == kPlainBool) {
        // A false is an answer here, not necessarily a failure, so neither the task's status nor
        // LastMethodSuccess is derived from it.
        task->setBoolResult(r);
    } else if constexpr (K == kInt) {
        // Zero is a valid answer: a count of 0 gives success, 12 gives success, and -1 gives
        // failure. The number itself is stored in each case.
        m->put_LastMethodSuccess(r >= 0);
        task->setIntResult(r);
    } else if constexpr (K == kSize) {
        // This is set whatever the size is, so callers of the size method must judge the outcome
        // by the number and not by LastMethodSuccess.
        m->put_LastMethodSuccess(false);
        task->setInt64Result((long long)r);
    } else if constexpr (K == kObject || K == kBulk) {
        // For kObject any non-null result is a success. For kBulk the mail manager is also asked
        // whether its last call was partial: a bundle with 40 of 100 messages is non-null but
        // gives false. The question has to come before another call on the same mail manager can
        // change the answer.
        m->put_LastMethodSuccess(r != nullptr && !(K == kBulk && m->lastCallPartial()));
        // The object is handed over even when the line above recorded a failure, so a partial
        // download still reaches whoever loads the task's result. After this the task owns it, and
        // this code must not release it.
        task->setObjectResult(r);
    } else {
        // The output is the parameter before the progress event.
        auto &out = taskOutput(args);
        // For text and bytes r is the member's bool, and the task receives it together with the
        // output.
        m->put_LastMethodSuccess(r);
        if constexpr (K == kText)
            task->setStringResult(r, out);
        else
            task->setBinaryResult(r, out);
    }
    // Reached for each kind, whether the member succeeded or failed. The member's own outcome
    // lives in the task and not in this return value.
    return true;
}

// The body of every task function: the mail manager and the task checked, the arguments
// taken back by index, the member run with the task's progress event, the outcome stored.
template <Kind K, class R, class... P>
bool runThunk(ClsBase *caller, ClsTask *task, R (ClsMailMan::*member)(P...))
{
    // When m is null the && below stops at once, so the member is not run and the function returns
    // false.
    ClsMailMan *m = mmOf(caller, task);
    // The output index counts from zero and assumes that the progress event is the last parameter
    // and the output the one before it. A member with three parameters, an input, an output and
    // the event, gives 3 - 2 = 1, the index of the output. Other kinds pass kNoTaskOutput. The
    // lambda holds references to locals of this call, so it must not be kept beyond it.
    return m && runTaskMember(
                    m, task, member, [&](R r, TaskArgs<P...> &args) { store<K>(m, task, r, args); },
                    (K == kText || K == kBytes) ? sizeof...(P) - 2 : kNoTaskOutput);
}

} // namespace

bool fn_mailman_checkmail(ClsBase *caller, ClsTask *task)
{
    // As an integer result, an empty mailbox reported as 0 is a success.
    return runThunk<kInt>(caller, task, &ClsMailMan::CheckMail);
}
bool fn_mailman_closesmtpconnection(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::CloseSmtpConnection);
}
// A bulk kind, as are the other functions that fetch or transfer several messages: a run cut short
// keeps its object but reports LastMethodSuccess as false.
bool fn_mailman_copymail(ClsBase *caller, ClsTask *task)
{
    return runThunk<kBulk>(caller, task, &ClsMailMan::CopyMail);
}
bool fn_mailman_deletebundle(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::DeleteBundle);
}
bool fn_mailman_deletebymsgnum(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::DeleteByMsgnum);
}
bool fn_mailman_deletebyuidl(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::DeleteByUidl);
}
bool fn_mailman_deleteemail(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::DeleteEmail);
}
bool fn_mailman_deletemultiple(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::DeleteMultiple);
}
bool fn_mailman_fetchbymsgnum(ClsBase *caller, ClsTask *task)
{
    // A single message is all or nothing, so the plain object kind is enough and the partial flag
    // is not consulted.
    return runThunk<kObject>(caller, task, &ClsMailMan::FetchByMsgnum);
}
bool fn_mailman_fetchemail(ClsBase *caller, ClsTask *task)
{
    return runThunk<kObject>(caller, task, &ClsMailMan::FetchEmail);
}
bool fn_mailman_fetchmime(ClsBase *caller, ClsTask *task)
{
    // The bytes kind takes the MIME from the parameter before the progress event, so a new
    // parameter added between those two in FetchMime would break this line.
    return runThunk<kBytes>(caller, task, &ClsMailMan::FetchMime);
}
bool fn_mailman_fetchmimebd(ClsBase *caller, ClsTask *task)
{
    // Unlike FetchMime, only the bool is stored in the task, and no output parameter is copied
    // into its result.
    return runThunk<kStatus>(caller, task, &ClsMailMan::FetchMimeBd);
}
bool fn_mailman_fetchmimebymsgnum(ClsBase *caller, ClsTask *task)
{
    return runThunk<kBytes>(caller, task, &ClsMailMan::FetchMimeByMsgnum);
}
bool fn_mailman_fetchmultiple(ClsBase *caller, ClsTask *task)
{
    return runThunk<kBulk>(caller, task, &ClsMailMan::FetchMultiple);
}
bool fn_mailman_fetchmultipleheaders(ClsBase *caller, ClsTask *task)
{
    return runThunk<kBulk>(caller, task, &ClsMailMan::FetchMultipleHeaders);
}
bool fn_mailman_fetchmultiplemime(ClsBase *caller, ClsTask *task)
{
    return runThunk<kBulk>(caller, task, &ClsMailMan::FetchMultipleMime);
}
bool fn_mailman_fetchsingleheader(ClsBase *caller, ClsTask *task)
{
    return runThunk<kObject>(caller, task, &ClsMailMan::FetchSingleHeader);
}
bool fn_mailman_fetchsingleheaderbyuidl(ClsBase *caller, ClsTask *task)
{
    return runThunk<kObject>(caller, task, &ClsMailMan::FetchSingleHeaderByUidl);
}
bool fn_mailman_getallheaders(ClsBase *caller, ClsTask *task)
{
    return runThunk<kBulk>(caller, task, &ClsMailMan::GetAllHeaders);
}
bool fn_mailman_getfullemail(ClsBase *caller, ClsTask *task)
{
    return runThunk<kObject>(caller, task, &ClsMailMan::GetFullEmail);
}
bool fn_mailman_getheaders(ClsBase *caller, ClsTask *task)
{
    return runThunk<kBulk>(caller, task, &ClsMailMan::GetHeaders);
}
bool fn_mailman_getmailboxcount(ClsBase *caller, ClsTask *task)
{
    return runThunk<kInt>(caller, task, &ClsMailMan::GetMailboxCount);
}
bool fn_mailman_getmailboxinfoxml(ClsBase *caller, ClsTask *task)
{
    return runThunk<kText>(caller, task, &ClsMailMan::GetMailboxInfoXml);
}
bool fn_mailman_getmailboxsize(ClsBase *caller, ClsTask *task)
{
    // The one function with the size kind, so LastMethodSuccess is false after it even when the
    // size is right.
    return runThunk<kSize>(caller, task, &ClsMailMan::GetMailboxSize);
}
bool fn_mailman_getsizebyuidl(ClsBase *caller, ClsTask *task)
{
    return runThunk<kInt>(caller, task, &ClsMailMan::GetSizeByUidl);
}
bool fn_mailman_getuidls(ClsBase *caller, ClsTask *task)
{
    // The result is an object but not a bulk one, so any non-null list counts as success.
    return runThunk<kObject>(caller, task, &ClsMailMan::GetUidls);
}
bool fn_mailman_issmtpdsncapable(ClsBase *caller, ClsTask *task)
{
    return runThunk<kPlainBool>(caller, task, &ClsMailMan::IsSmtpDsnCapable);
}
bool fn_mailman_opensmtpconnection(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::OpenSmtpConnection);
}
bool fn_mailman_pop3authenticate(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::Pop3Authenticate);
}
bool fn_mailman_pop3beginsession(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::Pop3BeginSession);
}
bool fn_mailman_pop3connect(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::Pop3Connect);
}
bool fn_mailman_pop3endsession(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::Pop3EndSession);
}
bool fn_mailman_pop3endsessionnoquit(ClsBase *caller, ClsTask *task)
{
    // Pop3EndSession stores its bool as the task's status, while this variant stores a plain bool,
    // so a false here does not set the task's status.
    return runThunk<kPlainBool>(caller, task, &ClsMailMan::Pop3EndSessionNoQuit);
}
bool fn_mailman_pop3noop(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::Pop3Noop);
}
bool fn_mailman_pop3reset(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::Pop3Reset);
}
bool fn_mailman_pop3sendrawcommand(ClsBase *caller, ClsTask *task)
{
    return runThunk<kText>(caller, task, &ClsMailMan::Pop3SendRawCommand);
}
bool fn_mailman_quicksend(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::QuickSend);
}
bool fn_mailman_sendbundle(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SendBundle);
}
bool fn_mailman_sendemail(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SendEmail);
}
bool fn_mailman_sendmime(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SendMime);
}
bool fn_mailman_sendmimebd(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SendMimeBd);
}
bool fn_mailman_sendmimebytes(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SendMimeBytes);
}
bool fn_mailman_sendmimetolist(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SendMimeToList);
}
bool fn_mailman_sendtodistributionlist(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SendToDistributionList);
}
bool fn_mailman_smtpauthenticate(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SmtpAuthenticate);
}
bool fn_mailman_smtpconnect(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SmtpConnect);
}
bool fn_mailman_smtpnoop(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SmtpNoop);
}
bool fn_mailman_smtpreset(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SmtpReset);
}
bool fn_mailman_smtpsendrawcommand(ClsBase *caller, ClsTask *task)
{
    return runThunk<kText>(caller, task, &ClsMailMan::SmtpSendRawCommand);
}
bool fn_mailman_sshauthenticatepk(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SshAuthenticatePk);
}
bool fn_mailman_sshauthenticatepw(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SshAuthenticatePw);
}
bool fn_mailman_sshclosetunnel(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SshCloseTunnel);
}
bool fn_mailman_sshopentunnel(ClsBase *caller, ClsTask *task)
{
    return runThunk<kStatus>(caller, task, &ClsMailMan::SshOpenTunnel);
}
bool fn_mailman_transfermail(ClsBase *caller, ClsTask *task)
{
    return runThunk<kBulk>(caller, task, &ClsMailMan::TransferMail);
}
bool fn_mailman_transfermultiplemime(ClsBase *caller, ClsTask *task)
{
    return runThunk<kBulk>(caller, task, &ClsMailMan::TransferMultipleMime);
}
bool fn_mailman_verifypopconnection(ClsBase *caller, ClsTask *task)
{
    return runThunk<kPlainBool>(caller, task, &ClsMailMan::VerifyPopConnection);
}
bool fn_mailman_verifypoplogin(ClsBase *caller, ClsTask *task)
{
    return runThunk<kPlainBool>(caller, task, &ClsMailMan::VerifyPopLogin);
}
bool fn_mailman_verifyrecips(ClsBase *caller, ClsTask *task)
{
    // This check uses the status kind, while the connection and login checks around it use the
    // plain bool kind. Changing one to match the other would alter what LastMethodSuccess shows
    // afterwards.
    return runThunk<kStatus>(caller, task, &ClsMailMan::VerifyRecips);
}
bool fn_mailman_verifysmtpconnection(ClsBase *caller, ClsTask *task)
{
    return runThunk<kPlainBool>(caller, task, &ClsMailMan::VerifySmtpConnection);
}
bool fn_mailman_verifysmtplogin(ClsBase *caller, ClsTask *task)
{
    return runThunk<kPlainBool>(caller, task, &ClsMailMan::VerifySmtpLogin);
}

} // namespace velmora
