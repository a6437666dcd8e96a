// The Async methods of VmSsh and their task arguments: each builds a loaded task around the
// implementation object (api/HandleTask.h) with its arguments pushed in order. Object
// arguments (VmSshKey, VmSecureString, VmStringArray, VmSsh) are held by the task until it is
// deleted; passwords and keyboard responses are held in strings wiped when freed.
#include "api/ClsSecureString.h"
#include "api/ClsStringArray.h"
#include "api/HandleTask.h"
#include "api/VmByteData.h"
#include "api/VmSecureString.h"
#include "api/VmStringArray.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshTasks.h"
#include "ssh/VmSsh.h"
#include "ssh/VmSshKey.h"

using velmora::ClsTask;

namespace {

// The handle stores the ClsSsh pointer; its ClsBase part is not at the same address.
velmora::ClsBase *implOf(VmSsh &h) { return static_cast<velmora::ClsSsh *>(h.getImpl()); }

// The pushes of one task's arguments.
struct SshPush {
    ClsTask *t;
    bool utf8;
    bool str(const char *s) { return t->pushStringArg(s, utf8); }
    bool secret(const char *s) { return velmora::pushSecretArg(t, s, utf8); }
    bool num(int v) { return t->pushIntArg(v); }
    bool flag(bool b) { return t->pushBoolArg(b); }
    bool bytes(VmByteData &b) { return b.getImpl() && t->pushBinaryArg_copy(*b.getImpl()); }
    template <class Cls, class H>
    bool obj(H &h)
    {
        return velmora::pushHandleObject<Cls>(t, h.getImpl());
    }
};

} // namespace

#define VMSSH_TASK(name, fn, body)                                                                            \
    velmora::makeHandleTask(implOf(*this), _getEventCallbackObj(), getCallbackKind(), get_Utf8(), name,        \
                            velmora::fn, [&](ClsTask *task) -> bool {                                         \
                                SshPush p{task, get_Utf8()};                                                  \
                                (void)p;                                                                      \
                                return body;                                                                  \
                            })
VmTask *VmSsh::AuthenticatePkAsync(const char *username, VmSshKey &privateKey)
{
    return VMSSH_TASK("AuthenticatePkAsync", fn_ssh_authenticatepk, p.str(username) && p.obj<velmora::ClsSshKey>(privateKey));
}
VmTask *VmSsh::AuthenticatePwAsync(const char *login, const char *password)
{
    return VMSSH_TASK("AuthenticatePwAsync", fn_ssh_authenticatepw, p.str(login) && p.secret(password));
}
VmTask *VmSsh::AuthenticatePwPkAsync(const char *username, const char *password, VmSshKey &privateKey)
{
    return VMSSH_TASK("AuthenticatePwPkAsync", fn_ssh_authenticatepwpk, p.str(username) && p.secret(password) && p.obj<velmora::ClsSshKey>(privateKey));
}
VmTask *VmSsh::AuthenticateSecPwAsync(VmSecureString &login, VmSecureString &password)
{
    return VMSSH_TASK("AuthenticateSecPwAsync", fn_ssh_authenticatesecpw, p.obj<velmora::ClsSecureString>(login) && p.obj<velmora::ClsSecureString>(password));
}
VmTask *VmSsh::AuthenticateSecPwPkAsync(VmSecureString &username, VmSecureString &password, VmSshKey &privateKey)
{
    return VMSSH_TASK("AuthenticateSecPwPkAsync", fn_ssh_authenticatesecpwpk, p.obj<velmora::ClsSecureString>(username) && p.obj<velmora::ClsSecureString>(password) && p.obj<velmora::ClsSshKey>(privateKey));
}
VmTask *VmSsh::ChannelPollAsync(int channelNum, int pollTimeoutMs)
{
    return VMSSH_TASK("ChannelPollAsync", fn_ssh_channelpoll, p.num(channelNum) && p.num(pollTimeoutMs));
}
VmTask *VmSsh::ChannelReadAsync(int channelNum)
{
    return VMSSH_TASK("ChannelReadAsync", fn_ssh_channelread, p.num(channelNum));
}
VmTask *VmSsh::ChannelReadAndPollAsync(int channelNum, int pollTimeoutMs)
{
    return VMSSH_TASK("ChannelReadAndPollAsync", fn_ssh_channelreadandpoll, p.num(channelNum) && p.num(pollTimeoutMs));
}
VmTask *VmSsh::ChannelReadAndPoll2Async(int channelNum, int pollTimeoutMs, int maxNumBytes)
{
    return VMSSH_TASK("ChannelReadAndPoll2Async", fn_ssh_channelreadandpoll2, p.num(channelNum) && p.num(pollTimeoutMs) && p.num(maxNumBytes));
}
VmTask *VmSsh::ChannelReceiveToCloseAsync(int channelNum)
{
    return VMSSH_TASK("ChannelReceiveToCloseAsync", fn_ssh_channelreceivetoclose, p.num(channelNum));
}
VmTask *VmSsh::ChannelReceiveUntilMatchAsync(int channelNum, const char *matchPattern, const char *charset, bool caseSensitive)
{
    return VMSSH_TASK("ChannelReceiveUntilMatchAsync", fn_ssh_channelreceiveuntilmatch, p.num(channelNum) && p.str(matchPattern) && p.str(charset) && p.flag(caseSensitive));
}
VmTask *VmSsh::ChannelReceiveUntilMatchNAsync(int channelNum, VmStringArray &matchPatterns, const char *charset, bool caseSensitive)
{
    return VMSSH_TASK("ChannelReceiveUntilMatchNAsync", fn_ssh_channelreceiveuntilmatchn, p.num(channelNum) && p.obj<velmora::ClsStringArray>(matchPatterns) && p.str(charset) && p.flag(caseSensitive));
}
VmTask *VmSsh::ChannelSendCloseAsync(int channelNum)
{
    return VMSSH_TASK("ChannelSendCloseAsync", fn_ssh_channelsendclose, p.num(channelNum));
}
VmTask *VmSsh::ChannelSendDataAsync(int channelNum, VmByteData &byteData)
{
    return VMSSH_TASK("ChannelSendDataAsync", fn_ssh_channelsenddata, p.num(channelNum) && p.bytes(byteData));
}
VmTask *VmSsh::ChannelSendEofAsync(int channelNum)
{
    return VMSSH_TASK("ChannelSendEofAsync", fn_ssh_channelsendeof, p.num(channelNum));
}
VmTask *VmSsh::ChannelSendStringAsync(int channelNum, const char *textData, const char *charset)
{
    return VMSSH_TASK("ChannelSendStringAsync", fn_ssh_channelsendstring, p.num(channelNum) && p.str(textData) && p.str(charset));
}
VmTask *VmSsh::ConnectAsync(const char *hostname, int port)
{
    return VMSSH_TASK("ConnectAsync", fn_ssh_connect, p.str(hostname) && p.num(port));
}
VmTask *VmSsh::ConnectThroughSshAsync(VmSsh &ssh, const char *hostname, int port)
{
    return VMSSH_TASK("ConnectThroughSshAsync", fn_ssh_connectthroughssh, p.obj<velmora::ClsSsh>(ssh) && p.str(hostname) && p.num(port));
}
VmTask *VmSsh::ContinueKeyboardAuthAsync(const char *response)
{
    return VMSSH_TASK("ContinueKeyboardAuthAsync", fn_ssh_continuekeyboardauth, p.secret(response));
}
VmTask *VmSsh::GetAuthMethodsAsync()
{
    return VMSSH_TASK("GetAuthMethodsAsync", fn_ssh_getauthmethods, true);
}
VmTask *VmSsh::OpenCustomChannelAsync(const char *channelType)
{
    return VMSSH_TASK("OpenCustomChannelAsync", fn_ssh_opencustomchannel, p.str(channelType));
}
VmTask *VmSsh::OpenDirectTcpIpChannelAsync(const char *targetHostname, int targetPort)
{
    return VMSSH_TASK("OpenDirectTcpIpChannelAsync", fn_ssh_opendirecttcpipchannel, p.str(targetHostname) && p.num(targetPort));
}
VmTask *VmSsh::OpenSessionChannelAsync()
{
    return VMSSH_TASK("OpenSessionChannelAsync", fn_ssh_opensessionchannel, true);
}
VmTask *VmSsh::QuickCmdCheckAsync(int pollTimeoutMs)
{
    return VMSSH_TASK("QuickCmdCheckAsync", fn_ssh_quickcmdcheck, p.num(pollTimeoutMs));
}
VmTask *VmSsh::QuickCmdSendAsync(const char *command)
{
    return VMSSH_TASK("QuickCmdSendAsync", fn_ssh_quickcmdsend, p.str(command));
}
VmTask *VmSsh::QuickCommandAsync(const char *command, const char *charset)
{
    return VMSSH_TASK("QuickCommandAsync", fn_ssh_quickcommand, p.str(command) && p.str(charset));
}
VmTask *VmSsh::QuickShellAsync()
{
    return VMSSH_TASK("QuickShellAsync", fn_ssh_quickshell, true);
}
VmTask *VmSsh::ReKeyAsync()
{
    return VMSSH_TASK("ReKeyAsync", fn_ssh_rekey, true);
}
VmTask *VmSsh::SendIgnoreAsync()
{
    return VMSSH_TASK("SendIgnoreAsync", fn_ssh_sendignore, true);
}
VmTask *VmSsh::SendReqExecAsync(int channelNum, const char *commandLine)
{
    return VMSSH_TASK("SendReqExecAsync", fn_ssh_sendreqexec, p.num(channelNum) && p.str(commandLine));
}
VmTask *VmSsh::SendReqPtyAsync(int channelNum, const char *termType, int widthInChars, int heightInChars, int widthInPixels, int heightInPixels)
{
    return VMSSH_TASK("SendReqPtyAsync", fn_ssh_sendreqpty, p.num(channelNum) && p.str(termType) && p.num(widthInChars) && p.num(heightInChars) && p.num(widthInPixels) && p.num(heightInPixels));
}
VmTask *VmSsh::SendReqSetEnvAsync(int channelNum, const char *name, const char *value)
{
    return VMSSH_TASK("SendReqSetEnvAsync", fn_ssh_sendreqsetenv, p.num(channelNum) && p.str(name) && p.str(value));
}
VmTask *VmSsh::SendReqShellAsync(int channelNum)
{
    return VMSSH_TASK("SendReqShellAsync", fn_ssh_sendreqshell, p.num(channelNum));
}
VmTask *VmSsh::SendReqSignalAsync(int channelNum, const char *signalName)
{
    return VMSSH_TASK("SendReqSignalAsync", fn_ssh_sendreqsignal, p.num(channelNum) && p.str(signalName));
}
VmTask *VmSsh::SendReqSubsystemAsync(int channelNum, const char *subsystemName)
{
    return VMSSH_TASK("SendReqSubsystemAsync", fn_ssh_sendreqsubsystem, p.num(channelNum) && p.str(subsystemName));
}
VmTask *VmSsh::SendReqWindowChangeAsync(int channelNum, int widthInChars, int heightInRows, int pixWidth, int pixHeight)
{
    return VMSSH_TASK("SendReqWindowChangeAsync", fn_ssh_sendreqwindowchange, p.num(channelNum) && p.num(widthInChars) && p.num(heightInRows) && p.num(pixWidth) && p.num(pixHeight));
}
VmTask *VmSsh::SendReqX11ForwardingAsync(int channelNum, bool singleConnection, const char *authProt, const char *authCookie, int screenNum)
{
    return VMSSH_TASK("SendReqX11ForwardingAsync", fn_ssh_sendreqx11forwarding, p.num(channelNum) && p.flag(singleConnection) && p.str(authProt) && p.str(authCookie) && p.num(screenNum));
}
VmTask *VmSsh::SendReqXonXoffAsync(int channelNum, bool clientCanDo)
{
    return VMSSH_TASK("SendReqXonXoffAsync", fn_ssh_sendreqxonxoff, p.num(channelNum) && p.flag(clientCanDo));
}
VmTask *VmSsh::StartKeyboardAuthAsync(const char *login)
{
    return VMSSH_TASK("StartKeyboardAuthAsync", fn_ssh_startkeyboardauth, p.str(login));
}
VmTask *VmSsh::WaitForChannelMessageAsync(int pollTimeoutMs)
{
    return VMSSH_TASK("WaitForChannelMessageAsync", fn_ssh_waitforchannelmessage, p.num(pollTimeoutMs));
}

#undef VMSSH_TASK
