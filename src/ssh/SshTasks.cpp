/*
 * Runs the synchronous methods of a ClsSsh on behalf of queued tasks. Each fn_ssh function looks
 * up its object arguments, if it has any, then passes a lambda to one of four helpers chosen by
 * the kind of result. The helper checks caller and task, calls the lambda with the task's progress
 * event and stores the outcome in the task. The lambda reads the remaining arguments by index, so
 * these indexes must match the order in which the arguments were pushed. A function's return value
 * tells whether the method was run, not whether it succeeded.
 */
#include "ssh/SshTasks.h"

#include "api/ClsSecureString.h"
#include "api/ClsStringArray.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"

namespace velmora {

namespace {

// The validity and class checks come before the cast, because static_cast does no check of its own
// at run time. Null stands for every reason to refuse, and the helpers then return false without
// touching the task.
ClsSsh *sshOf(ClsBase *caller, ClsTask *task)
{
    if (!caller || !task || !caller->checkObjectValidity() || !task->isValidTask() ||
        caller->get_ClsObjType() != ClsBase::kClsSsh)
        return nullptr;
    return static_cast<ClsSsh *>(caller);
}

// The object argument at index, of the class id (-1: any class), or null.
template <class Cls>
Cls *objectArg(ClsTask *task, unsigned int index, int clsId)
{
    // A null task, a missing object, an object no longer valid and one of the wrong class all give
    // null. With clsId -1 the class test is left out, so the argument must have been pushed as a
    // Cls.
    ClsBase *o = task ? task->getObjectArg(index) : nullptr;
    if (!o || !o->checkObjectValidity() || (clsId >= 0 && o->get_ClsObjType() != clsId))
        return nullptr;
    return static_cast<Cls *>(o);
}

// The four result kinds: run(ssh, progress) gives the method's result.
template <class Run>
bool boolTask(ClsBase *c, ClsTask *t, Run run)
{
    // Stores the result twice: as the object's LastMethodSuccess and as the task's status. A
    // method that fails still makes this function return true, since the task did run; the failure
    // is read from the task.
    ClsSsh *s = sshOf(c, t);
    if (!s)
        return false;
    const bool ok = run(*s, t->getTaskProgressEvent());
    s->put_LastMethodSuccess(ok);
    t->setBoolStatusResult(ok);
    return true;
}

template <class Run>
bool boolOnlyTask(ClsBase *c, ClsTask *t, Run run)
{
    // Differs from boolTask in that the result is stored as a plain bool value: neither the task's
    // success status nor LastMethodSuccess is set here.
    ClsSsh *s = sshOf(c, t);
    if (!s)
        return false;
    t->setBoolResult(run(*s, t->getTaskProgressEvent()));
    return true;
}

template <class Run>
bool intTask(ClsBase *c, ClsTask *t, Run run)
{
    // The number is stored as it comes, including one by which the method reports a failure.
    // LastMethodSuccess is not set here.
    ClsSsh *s = sshOf(c, t);
    if (!s)
        return false;
    t->setIntResult(run(*s, t->getTaskProgressEvent()));
    return true;
}

template <class Run>
bool stringTask(ClsBase *c, ClsTask *t, Run run)
{
    ClsSsh *s = sshOf(c, t);
    if (!s)
        return false;
    // The lambda fills this text. It is handed to the task together with the success flag, also
    // when the method failed, so a reader of the task has to look at the flag first.
    XString out;
    const bool ok = run(*s, t->getTaskProgressEvent(), out);
    s->put_LastMethodSuccess(ok);
    t->setStringResult(ok, out);
    return true;
}

} // namespace

// The key is fetched before the helper runs. If it is missing, && stops there: the method isn't
// called, no result is stored and the function returns false. The lambda may capture locals by
// reference because the helper calls it before returning.
bool fn_ssh_authenticatepk(ClsBase *c, ClsTask *t)
{
    ClsSshKey *o1 = objectArg<ClsSshKey>(t, 1, ClsBase::kClsSshKey);
    return o1 && boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s0;
        t->getStringArg(0, s0);
        return s.AuthenticatePk(s0, *o1, p);
    });
}

bool fn_ssh_authenticatepw(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s0;
        t->getStringArg(0, s0);
        XString s1;
        // Marked as secure before the argument is read, so the password goes straight into a text
        // that is already marked.
        s1.setSecureX(true);
        t->getStringArg(1, s1);
        return s.AuthenticatePw(s0, s1, p);
    });
}

// Login and password are arguments 0 and 1 and the key is argument 2. The key is checked first, so
// no password is copied out of the task when there is no key to go with it.
bool fn_ssh_authenticatepwpk(ClsBase *c, ClsTask *t)
{
    ClsSshKey *o2 = objectArg<ClsSshKey>(t, 2, ClsBase::kClsSshKey);
    return o2 && boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s0;
        t->getStringArg(0, s0);
        XString s1;
        s1.setSecureX(true);
        t->getStringArg(1, s1);
        return s.AuthenticatePwPk(s0, s1, *o2, p);
    });
}

// Both secure strings are passed on as objects, so the login and password don't appear as plain
// texts in this function. Both must be present for the method to run.
bool fn_ssh_authenticatesecpw(ClsBase *c, ClsTask *t)
{
    ClsSecureString *o0 = objectArg<ClsSecureString>(t, 0, -1);
    ClsSecureString *o1 = objectArg<ClsSecureString>(t, 1, -1);
    return o0 && o1 && boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.AuthenticateSecPw(*o0, *o1, p); });
}

bool fn_ssh_authenticatesecpwpk(ClsBase *c, ClsTask *t)
{
    ClsSecureString *o0 = objectArg<ClsSecureString>(t, 0, -1);
    ClsSecureString *o1 = objectArg<ClsSecureString>(t, 1, -1);
    ClsSshKey *o2 = objectArg<ClsSshKey>(t, 2, ClsBase::kClsSshKey);
    return o0 && o1 && o2 && boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.AuthenticateSecPwPk(*o0, *o1, *o2, p); });
}

bool fn_ssh_channelpoll(ClsBase *c, ClsTask *t)
{
    return intTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.ChannelPoll(t->getIntArg(0), t->getIntArg(1), p); });
}

bool fn_ssh_channelread(ClsBase *c, ClsTask *t)
{
    return intTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.ChannelRead(t->getIntArg(0), p); });
}

bool fn_ssh_channelreadandpoll(ClsBase *c, ClsTask *t)
{
    return intTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.ChannelReadAndPoll(t->getIntArg(0), t->getIntArg(1), p); });
}

// Arguments 0, 1 and 2 are three integers in a row. Swapping two of them would still compile, so
// check the order against the method when changing this.
bool fn_ssh_channelreadandpoll2(ClsBase *c, ClsTask *t)
{
    return intTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.ChannelReadAndPoll2(t->getIntArg(0), t->getIntArg(1), t->getIntArg(2), p); });
}

bool fn_ssh_channelreceivetoclose(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.ChannelReceiveToClose(t->getIntArg(0), p); });
}

// The channel number is argument 0 and the flag argument 3; the two texts between them are copied
// into locals first, because getStringArg fills a text rather than returning one.
bool fn_ssh_channelreceiveuntilmatch(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s1;
        t->getStringArg(1, s1);
        XString s2;
        t->getStringArg(2, s2);
        return s.ChannelReceiveUntilMatch(t->getIntArg(0), s1, s2, t->getBoolArg(3), p);
    });
}

// The patterns come as a string array object at index 1, which is why this variant has an object
// check that the single-pattern one lacks.
bool fn_ssh_channelreceiveuntilmatchn(ClsBase *c, ClsTask *t)
{
    ClsStringArray *o1 = objectArg<ClsStringArray>(t, 1, ClsBase::kClsStringArray);
    return o1 && boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s2;
        t->getStringArg(2, s2);
        return s.ChannelReceiveUntilMatchN(t->getIntArg(0), *o1, s2, t->getBoolArg(3), p);
    });
}

bool fn_ssh_channelsendclose(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.ChannelSendClose(t->getIntArg(0), p); });
}

bool fn_ssh_channelsenddata(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        // The bytes are copied into a buffer of this call and live until ChannelSendData returns.
        DataBuffer d1;
        t->getBinaryArg(1, d1);
        return s.ChannelSendData(t->getIntArg(0), d1, p);
    });
}

bool fn_ssh_channelsendeof(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.ChannelSendEof(t->getIntArg(0), p); });
}

bool fn_ssh_channelsendstring(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s1;
        t->getStringArg(1, s1);
        XString s2;
        t->getStringArg(2, s2);
        return s.ChannelSendString(t->getIntArg(0), s1, s2, p);
    });
}

bool fn_ssh_connect(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s0;
        t->getStringArg(0, s0);
        return s.Connect(s0, t->getIntArg(1), p);
    });
}

// Two ClsSsh objects take part: the caller c, which is to be connected, and argument 0, through
// which the connection goes. Each is checked by class, the argument by objectArg and the caller by
// sshOf.
bool fn_ssh_connectthroughssh(ClsBase *c, ClsTask *t)
{
    ClsSsh *o0 = objectArg<ClsSsh>(t, 0, ClsBase::kClsSsh);
    return o0 && boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s1;
        t->getStringArg(1, s1);
        return s.ConnectThroughSsh(*o0, s1, t->getIntArg(2), p);
    });
}

bool fn_ssh_continuekeyboardauth(ClsBase *c, ClsTask *t)
{
    return stringTask(c, t, [&](ClsSsh &s, ProgressEvent *p, XString &out) {
        XString s0;
        // The answer to a keyboard prompt is often a password, so its text is marked as secure
        // before it is filled.
        s0.setSecureX(true);
        t->getStringArg(0, s0);
        return s.ContinueKeyboardAuth(s0, out, p);
    });
}

bool fn_ssh_getauthmethods(ClsBase *c, ClsTask *t)
{
    return stringTask(c, t, [&](ClsSsh &s, ProgressEvent *p, XString &out) { return s.GetAuthMethods(out, p); });
}

bool fn_ssh_opencustomchannel(ClsBase *c, ClsTask *t)
{
    return intTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s0;
        t->getStringArg(0, s0);
        return s.OpenCustomChannel(s0, p);
    });
}

bool fn_ssh_opendirecttcpipchannel(ClsBase *c, ClsTask *t)
{
    return intTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s0;
        t->getStringArg(0, s0);
        return s.OpenDirectTcpIpChannel(s0, t->getIntArg(1), p);
    });
}

bool fn_ssh_opensessionchannel(ClsBase *c, ClsTask *t)
{
    return intTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.OpenSessionChannel(p); });
}

bool fn_ssh_quickcmdcheck(ClsBase *c, ClsTask *t)
{
    return intTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.QuickCmdCheck(t->getIntArg(0), p); });
}

bool fn_ssh_quickcmdsend(ClsBase *c, ClsTask *t)
{
    return intTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s0;
        t->getStringArg(0, s0);
        return s.QuickCmdSend(s0, p);
    });
}

bool fn_ssh_quickcommand(ClsBase *c, ClsTask *t)
{
    return stringTask(c, t, [&](ClsSsh &s, ProgressEvent *p, XString &out) {
        XString s0;
        t->getStringArg(0, s0);
        XString s1;
        t->getStringArg(1, s1);
        return s.QuickCommand(s0, s1, out, p);
    });
}

bool fn_ssh_quickshell(ClsBase *c, ClsTask *t)
{
    return intTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.QuickShell(p); });
}

bool fn_ssh_rekey(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.ReKey(p); });
}

bool fn_ssh_sendignore(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.SendIgnore(p); });
}

bool fn_ssh_sendreqexec(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s1;
        t->getStringArg(1, s1);
        return s.SendReqExec(t->getIntArg(0), s1, p);
    });
}

// The terminal type is argument 1, and the four integers at 2 to 5 follow the method's own
// parameter order.
bool fn_ssh_sendreqpty(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s1;
        t->getStringArg(1, s1);
        return s.SendReqPty(t->getIntArg(0), s1, t->getIntArg(2), t->getIntArg(3), t->getIntArg(4), t->getIntArg(5), p);
    });
}

bool fn_ssh_sendreqsetenv(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s1;
        t->getStringArg(1, s1);
        XString s2;
        t->getStringArg(2, s2);
        return s.SendReqSetEnv(t->getIntArg(0), s1, s2, p);
    });
}

bool fn_ssh_sendreqshell(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.SendReqShell(t->getIntArg(0), p); });
}

bool fn_ssh_sendreqsignal(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s1;
        t->getStringArg(1, s1);
        return s.SendReqSignal(t->getIntArg(0), s1, p);
    });
}

bool fn_ssh_sendreqsubsystem(ClsBase *c, ClsTask *t)
{
    return boolTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s1;
        t->getStringArg(1, s1);
        return s.SendReqSubsystem(t->getIntArg(0), s1, p);
    });
}

// This request and the next two go through boolOnlyTask, so their outcome is read as a bool value
// and not as the task's success.
bool fn_ssh_sendreqwindowchange(ClsBase *c, ClsTask *t)
{
    return boolOnlyTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.SendReqWindowChange(t->getIntArg(0), t->getIntArg(1), t->getIntArg(2), t->getIntArg(3), t->getIntArg(4), p); });
}

// The argument kinds are mixed: integer, bool, text, text, integer at 0 to 4. Each getter has to
// match the kind pushed at its index.
bool fn_ssh_sendreqx11forwarding(ClsBase *c, ClsTask *t)
{
    return boolOnlyTask(c, t, [&](ClsSsh &s, ProgressEvent *p) {
        XString s2;
        t->getStringArg(2, s2);
        XString s3;
        t->getStringArg(3, s3);
        return s.SendReqX11Forwarding(t->getIntArg(0), t->getBoolArg(1), s2, s3, t->getIntArg(4), p);
    });
}

bool fn_ssh_sendreqxonxoff(ClsBase *c, ClsTask *t)
{
    return boolOnlyTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.SendReqXonXoff(t->getIntArg(0), t->getBoolArg(1), p); });
}

// The text result is whatever StartKeyboardAuth puts into out. Argument 0 is not marked as secure
// here, unlike the answer in fn_ssh_continuekeyboardauth.
bool fn_ssh_startkeyboardauth(ClsBase *c, ClsTask *t)
{
    return stringTask(c, t, [&](ClsSsh &s, ProgressEvent *p, XString &out) {
        XString s0;
        t->getStringArg(0, s0);
        return s.StartKeyboardAuth(s0, out, p);
    });
}

bool fn_ssh_waitforchannelmessage(ClsBase *c, ClsTask *t)
{
    return intTask(c, t, [&](ClsSsh &s, ProgressEvent *p) { return s.WaitForChannelMessage(t->getIntArg(0), p); });
}
} // namespace velmora
