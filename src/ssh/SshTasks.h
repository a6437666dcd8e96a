// The task functions of VmSsh's Async methods. Each checks its caller (a ClsSsh) and the
// task, reads its arguments in the order the Async method pushed them, runs the synchronous
// member with the task's progress event, and stores the outcome: bool methods store their
// result as the task's success (the three requests without a reply store the bool only),
// int methods the number, the methods with a text output the text with their success. A
// missing object argument makes the function return false without a run.
#pragma once

#include "api/ClsTask.h"

namespace velmora {

class ClsBase;

bool fn_ssh_authenticatepk(ClsBase *caller, ClsTask *task);
bool fn_ssh_authenticatepw(ClsBase *caller, ClsTask *task);
bool fn_ssh_authenticatepwpk(ClsBase *caller, ClsTask *task);
bool fn_ssh_authenticatesecpw(ClsBase *caller, ClsTask *task);
bool fn_ssh_authenticatesecpwpk(ClsBase *caller, ClsTask *task);
bool fn_ssh_channelpoll(ClsBase *caller, ClsTask *task);
bool fn_ssh_channelread(ClsBase *caller, ClsTask *task);
bool fn_ssh_channelreadandpoll(ClsBase *caller, ClsTask *task);
bool fn_ssh_channelreadandpoll2(ClsBase *caller, ClsTask *task);
bool fn_ssh_channelreceivetoclose(ClsBase *caller, ClsTask *task);
bool fn_ssh_channelreceiveuntilmatch(ClsBase *caller, ClsTask *task);
bool fn_ssh_channelreceiveuntilmatchn(ClsBase *caller, ClsTask *task);
bool fn_ssh_channelsendclose(ClsBase *caller, ClsTask *task);
bool fn_ssh_channelsenddata(ClsBase *caller, ClsTask *task);
bool fn_ssh_channelsendeof(ClsBase *caller, ClsTask *task);
bool fn_ssh_channelsendstring(ClsBase *caller, ClsTask *task);
bool fn_ssh_connect(ClsBase *caller, ClsTask *task);
bool fn_ssh_connectthroughssh(ClsBase *caller, ClsTask *task);
bool fn_ssh_continuekeyboardauth(ClsBase *caller, ClsTask *task);
bool fn_ssh_getauthmethods(ClsBase *caller, ClsTask *task);
bool fn_ssh_opencustomchannel(ClsBase *caller, ClsTask *task);
bool fn_ssh_opendirecttcpipchannel(ClsBase *caller, ClsTask *task);
bool fn_ssh_opensessionchannel(ClsBase *caller, ClsTask *task);
bool fn_ssh_quickcmdcheck(ClsBase *caller, ClsTask *task);
bool fn_ssh_quickcmdsend(ClsBase *caller, ClsTask *task);
bool fn_ssh_quickcommand(ClsBase *caller, ClsTask *task);
bool fn_ssh_quickshell(ClsBase *caller, ClsTask *task);
bool fn_ssh_rekey(ClsBase *caller, ClsTask *task);
bool fn_ssh_sendignore(ClsBase *caller, ClsTask *task);
bool fn_ssh_sendreqexec(ClsBase *caller, ClsTask *task);
bool fn_ssh_sendreqpty(ClsBase *caller, ClsTask *task);
bool fn_ssh_sendreqsetenv(ClsBase *caller, ClsTask *task);
bool fn_ssh_sendreqshell(ClsBase *caller, ClsTask *task);
bool fn_ssh_sendreqsignal(ClsBase *caller, ClsTask *task);
bool fn_ssh_sendreqsubsystem(ClsBase *caller, ClsTask *task);
bool fn_ssh_sendreqwindowchange(ClsBase *caller, ClsTask *task);
bool fn_ssh_sendreqx11forwarding(ClsBase *caller, ClsTask *task);
bool fn_ssh_sendreqxonxoff(ClsBase *caller, ClsTask *task);
bool fn_ssh_startkeyboardauth(ClsBase *caller, ClsTask *task);
bool fn_ssh_waitforchannelmessage(ClsBase *caller, ClsTask *task);

} // namespace velmora
