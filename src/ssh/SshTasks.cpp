#include "ssh/SshTasks.h"

#include "api/ClsSecureString.h"
#include "api/ClsStringArray.h"
#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"

namespace velmora {

namespace {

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
    ClsBase *o = task->getObjectArg(index);
    if (!o || !o->checkObjectValidity() || (clsId >= 0 && o->get_ClsObjType() != clsId))
        return nullptr;
    return static_cast<Cls *>(o);
}

} // namespace

bool fn_ssh_authenticatepk(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    XString s0;
    task->getStringArg(0, s0);
    ClsSshKey *o1 = objectArg<ClsSshKey>(task, 1, ClsBase::kClsSshKey);
    if (!o1)
        return false;
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->AuthenticatePk(s0, *o1, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_authenticatepw(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    XString s0;
    task->getStringArg(0, s0);
    XString s1;
    s1.setSecureX(true);
    task->getStringArg(1, s1);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->AuthenticatePw(s0, s1, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_authenticatepwpk(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    XString s0;
    task->getStringArg(0, s0);
    XString s1;
    s1.setSecureX(true);
    task->getStringArg(1, s1);
    ClsSshKey *o2 = objectArg<ClsSshKey>(task, 2, ClsBase::kClsSshKey);
    if (!o2)
        return false;
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->AuthenticatePwPk(s0, s1, *o2, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_authenticatesecpw(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    ClsSecureString *o0 = objectArg<ClsSecureString>(task, 0, -1);
    if (!o0)
        return false;
    ClsSecureString *o1 = objectArg<ClsSecureString>(task, 1, -1);
    if (!o1)
        return false;
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->AuthenticateSecPw(*o0, *o1, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_authenticatesecpwpk(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    ClsSecureString *o0 = objectArg<ClsSecureString>(task, 0, -1);
    if (!o0)
        return false;
    ClsSecureString *o1 = objectArg<ClsSecureString>(task, 1, -1);
    if (!o1)
        return false;
    ClsSshKey *o2 = objectArg<ClsSshKey>(task, 2, ClsBase::kClsSshKey);
    if (!o2)
        return false;
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->AuthenticateSecPwPk(*o0, *o1, *o2, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_channelpoll(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    const int i1 = task->getIntArg(1);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setIntResult(s->ChannelPoll(i0, i1, pev));
    return true;
}

bool fn_ssh_channelread(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setIntResult(s->ChannelRead(i0, pev));
    return true;
}

bool fn_ssh_channelreadandpoll(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    const int i1 = task->getIntArg(1);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setIntResult(s->ChannelReadAndPoll(i0, i1, pev));
    return true;
}

bool fn_ssh_channelreadandpoll2(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    const int i1 = task->getIntArg(1);
    const int i2 = task->getIntArg(2);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setIntResult(s->ChannelReadAndPoll2(i0, i1, i2, pev));
    return true;
}

bool fn_ssh_channelreceivetoclose(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->ChannelReceiveToClose(i0, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_channelreceiveuntilmatch(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    XString s1;
    task->getStringArg(1, s1);
    XString s2;
    task->getStringArg(2, s2);
    const bool b3 = task->getBoolArg(3);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->ChannelReceiveUntilMatch(i0, s1, s2, b3, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_channelreceiveuntilmatchn(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    ClsStringArray *o1 = objectArg<ClsStringArray>(task, 1, ClsBase::kClsStringArray);
    if (!o1)
        return false;
    XString s2;
    task->getStringArg(2, s2);
    const bool b3 = task->getBoolArg(3);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->ChannelReceiveUntilMatchN(i0, *o1, s2, b3, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_channelsendclose(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->ChannelSendClose(i0, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_channelsenddata(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    DataBuffer d1;
    task->getBinaryArg(1, d1);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->ChannelSendData(i0, d1, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_channelsendeof(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->ChannelSendEof(i0, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_channelsendstring(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    XString s1;
    task->getStringArg(1, s1);
    XString s2;
    task->getStringArg(2, s2);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->ChannelSendString(i0, s1, s2, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_connect(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    XString s0;
    task->getStringArg(0, s0);
    const int i1 = task->getIntArg(1);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->Connect(s0, i1, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_connectthroughssh(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    ClsSsh *o0 = objectArg<ClsSsh>(task, 0, ClsBase::kClsSsh);
    if (!o0)
        return false;
    XString s1;
    task->getStringArg(1, s1);
    const int i2 = task->getIntArg(2);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->ConnectThroughSsh(*o0, s1, i2, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_continuekeyboardauth(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    XString s0;
    s0.setSecureX(true);
    task->getStringArg(0, s0);
    ProgressEvent *pev = task->getTaskProgressEvent();
    XString out;
    const bool ok = s->ContinueKeyboardAuth(s0, out, pev);
    s->put_LastMethodSuccess(ok);
    task->setStringResult(ok, out);
    return true;
}

bool fn_ssh_getauthmethods(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    ProgressEvent *pev = task->getTaskProgressEvent();
    XString out;
    const bool ok = s->GetAuthMethods(out, pev);
    s->put_LastMethodSuccess(ok);
    task->setStringResult(ok, out);
    return true;
}

bool fn_ssh_opencustomchannel(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    XString s0;
    task->getStringArg(0, s0);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setIntResult(s->OpenCustomChannel(s0, pev));
    return true;
}

bool fn_ssh_opendirecttcpipchannel(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    XString s0;
    task->getStringArg(0, s0);
    const int i1 = task->getIntArg(1);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setIntResult(s->OpenDirectTcpIpChannel(s0, i1, pev));
    return true;
}

bool fn_ssh_opensessionchannel(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setIntResult(s->OpenSessionChannel(pev));
    return true;
}

bool fn_ssh_quickcmdcheck(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setIntResult(s->QuickCmdCheck(i0, pev));
    return true;
}

bool fn_ssh_quickcmdsend(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    XString s0;
    task->getStringArg(0, s0);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setIntResult(s->QuickCmdSend(s0, pev));
    return true;
}

bool fn_ssh_quickcommand(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    XString s0;
    task->getStringArg(0, s0);
    XString s1;
    task->getStringArg(1, s1);
    ProgressEvent *pev = task->getTaskProgressEvent();
    XString out;
    const bool ok = s->QuickCommand(s0, s1, out, pev);
    s->put_LastMethodSuccess(ok);
    task->setStringResult(ok, out);
    return true;
}

bool fn_ssh_quickshell(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setIntResult(s->QuickShell(pev));
    return true;
}

bool fn_ssh_rekey(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->ReKey(pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_sendignore(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->SendIgnore(pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_sendreqexec(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    XString s1;
    task->getStringArg(1, s1);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->SendReqExec(i0, s1, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_sendreqpty(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    XString s1;
    task->getStringArg(1, s1);
    const int i2 = task->getIntArg(2);
    const int i3 = task->getIntArg(3);
    const int i4 = task->getIntArg(4);
    const int i5 = task->getIntArg(5);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->SendReqPty(i0, s1, i2, i3, i4, i5, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_sendreqsetenv(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    XString s1;
    task->getStringArg(1, s1);
    XString s2;
    task->getStringArg(2, s2);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->SendReqSetEnv(i0, s1, s2, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_sendreqshell(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->SendReqShell(i0, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_sendreqsignal(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    XString s1;
    task->getStringArg(1, s1);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->SendReqSignal(i0, s1, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_sendreqsubsystem(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    XString s1;
    task->getStringArg(1, s1);
    ProgressEvent *pev = task->getTaskProgressEvent();
    const bool ok = s->SendReqSubsystem(i0, s1, pev);
    s->put_LastMethodSuccess(ok);
    task->setBoolStatusResult(ok);
    return true;
}

bool fn_ssh_sendreqwindowchange(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    const int i1 = task->getIntArg(1);
    const int i2 = task->getIntArg(2);
    const int i3 = task->getIntArg(3);
    const int i4 = task->getIntArg(4);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setBoolResult(s->SendReqWindowChange(i0, i1, i2, i3, i4, pev));
    return true;
}

bool fn_ssh_sendreqx11forwarding(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    const bool b1 = task->getBoolArg(1);
    XString s2;
    task->getStringArg(2, s2);
    XString s3;
    task->getStringArg(3, s3);
    const int i4 = task->getIntArg(4);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setBoolResult(s->SendReqX11Forwarding(i0, b1, s2, s3, i4, pev));
    return true;
}

bool fn_ssh_sendreqxonxoff(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    const bool b1 = task->getBoolArg(1);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setBoolResult(s->SendReqXonXoff(i0, b1, pev));
    return true;
}

bool fn_ssh_startkeyboardauth(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    XString s0;
    task->getStringArg(0, s0);
    ProgressEvent *pev = task->getTaskProgressEvent();
    XString out;
    const bool ok = s->StartKeyboardAuth(s0, out, pev);
    s->put_LastMethodSuccess(ok);
    task->setStringResult(ok, out);
    return true;
}

bool fn_ssh_waitforchannelmessage(ClsBase *caller, ClsTask *task)
{
    ClsSsh *s = sshOf(caller, task);
    if (!s)
        return false;
    const int i0 = task->getIntArg(0);
    ProgressEvent *pev = task->getTaskProgressEvent();
    task->setIntResult(s->WaitForChannelMessage(i0, pev));
    return true;
}
} // namespace velmora
