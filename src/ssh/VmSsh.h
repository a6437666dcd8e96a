// VmSsh: the public handle of the SSH client (velmora::ClsSsh), char text (UTF-8 or ANSI by
// the Utf8 flag). Connect (directly, through a SOCKS or HTTP proxy, or ConnectThroughSsh
// through another VmSsh's connection), authenticate (password, public key, both, or
// keyboard-interactive prompts as XML), open channels, send requests and data, read, poll,
// wait for a pattern, run quick commands, re-key and disconnect. The progress object is a
// VmBaseProgress (AbortCheck answers true to abort a running call).
//
// Channel methods that return an int give the channel number or byte count, -1 for a
// failure and -2 for a timeout or a poll that received nothing (WaitForChannelMessage: -1
// timeout, -2 error).
//
// Host keys: KnownHostsFile names an OpenSSH known_hosts file (empty: every host unknown);
// a host listed there with other keys, or a revoked key, always fails Connect before any
// credential is sent; an unknown host connects unless RefuseUnknownHosts is set.
// HostKeyFingerprint ("ssh-ed25519 256 12:ab:...", the MD5 of ssh-keygen -l -E md5) and
// HostKeyFingerprintSha256 ("SHA256:...", as ssh-keygen -l -E sha256) describe the key of
// the current connection.
//
// LastMethodSuccess: the authentication methods, Connect, ConnectThroughSsh, the keyboard
// methods, GetAuthMethods, the Get... methods with an output, the receive-to and until
// reads, the sends, QuickCommand, ReKey, SendIgnore and the requests with a reply set it to
// their result; Disconnect, ChannelRelease and ClearTtyModes set it true; the int methods,
// the channel queries, CheckConnection, SetTtyMode, LoadTaskCaller, SendReqWindowChange,
// SendReqX11Forwarding and SendReqXonXoff leave it as the object leaves it.
//
// Each method with a ...Async twin runs it as a task (VmTask) with the same arguments less
// the output argument; a task's result is the bool, int or string of the method.
#pragma once

#include "../api/VmMultiByteBase.h"

class VmBaseProgress;
class VmByteData;
class VmJsonObject;
class VmSecureString;
class VmSshKey;
class VmString;
class VmStringArray;
class VmTask;

class VmSsh : public VmClassWithCallbacks {
public:
    VmSsh();
    // A handle without an object; assignment changes nothing.
    VmSsh(const VmSsh &);
    VmSsh &operator=(const VmSsh &) { return *this; }
    ~VmSsh() override;
    static VmSsh *createNew();
    // Installs impl (a velmora::ClsSsh whose reference the handle takes over).
    void inject(void *impl);
    // Releases the connection and every channel; the object can connect again.
    void dispose();

    VmBaseProgress *get_EventCallbackObject() const;
    void put_EventCallbackObject(VmBaseProgress *progress);

    // ---- properties ----
    bool get_AbortCurrent();
    void put_AbortCurrent(bool b);
    int get_AuthFailReason();
    bool get_CaretControl();
    void put_CaretControl(bool b);
    int get_ChannelOpenFailCode();
    void get_ChannelOpenFailReason(VmString &out);
    const char *channelOpenFailReason();
    void get_ClientIdentifier(VmString &out);
    const char *clientIdentifier();
    void put_ClientIdentifier(const char *text);
    void get_ClientIpAddress(VmString &out);
    const char *clientIpAddress();
    void put_ClientIpAddress(const char *text);
    int get_ClientPort();
    void put_ClientPort(int port);
    int get_ConnectTimeoutMs();
    void put_ConnectTimeoutMs(int ms);
    int get_DisconnectCode();
    void get_DisconnectReason(VmString &out);
    const char *disconnectReason();
    bool get_EnableCompression();
    void put_EnableCompression(bool b);
    void get_ForceCipher(VmString &out);
    const char *forceCipher();
    void put_ForceCipher(const char *text);
    int get_HeartbeatMs();
    void put_HeartbeatMs(int ms);
    void get_HostKeyAlg(VmString &out);
    const char *hostKeyAlg();
    void put_HostKeyAlg(const char *text);
    void get_HostKeyFingerprint(VmString &out);
    const char *hostKeyFingerprint();
    void get_HostKeyFingerprintSha256(VmString &out);
    const char *hostKeyFingerprintSha256();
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
    int get_HttpProxyPort();
    void put_HttpProxyPort(int port);
    void get_HttpProxyUsername(VmString &out);
    const char *httpProxyUsername();
    void put_HttpProxyUsername(const char *text);
    int get_IdleTimeoutMs();
    void put_IdleTimeoutMs(int ms);
    bool get_IsConnected();
    bool get_KeepSessionLog();
    void put_KeepSessionLog(bool b);
    void get_KnownHostsFile(VmString &out);
    const char *knownHostsFile();
    void put_KnownHostsFile(const char *path);
    int get_MaxPacketSize();
    void put_MaxPacketSize(int n);
    int get_NumOpenChannels();
    bool get_PasswordChangeRequested();
    bool get_PreferIpv6();
    void put_PreferIpv6(bool b);
    int get_ReadTimeoutMs();
    void put_ReadTimeoutMs(int ms);
    bool get_RefuseUnknownHosts();
    void put_RefuseUnknownHosts(bool b);
    void get_ReqExecCharset(VmString &out);
    const char *reqExecCharset();
    void put_ReqExecCharset(const char *text);
    void get_ServerIdentifier(VmString &out);
    const char *serverIdentifier();
    void get_SessionLog(VmString &out);
    const char *sessionLog();
    void get_SocksHostname(VmString &out);
    const char *socksHostname();
    void put_SocksHostname(const char *text);
    void get_SocksPassword(VmString &out);
    const char *socksPassword();
    void put_SocksPassword(const char *text);
    int get_SocksPort();
    void put_SocksPort(int port);
    void get_SocksUsername(VmString &out);
    const char *socksUsername();
    void put_SocksUsername(const char *text);
    int get_SocksVersion();
    void put_SocksVersion(int v);
    int get_SoRcvBuf();
    void put_SoRcvBuf(int n);
    int get_SoSndBuf();
    void put_SoSndBuf(int n);
    bool get_StderrToStdout();
    void put_StderrToStdout(bool b);
    bool get_StripColorCodes();
    void put_StripColorCodes(bool b);
    bool get_TcpNoDelay();
    void put_TcpNoDelay(bool b);
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *text);
    void get_UserAuthBanner(VmString &out);
    const char *userAuthBanner();
    void put_UserAuthBanner(const char *text);

    // ---- connection and authentication ----
    bool Connect(const char *hostname, int port);
    bool ConnectThroughSsh(VmSsh &ssh, const char *hostname, int port);
    void Disconnect();
    bool CheckConnection();
    bool AuthenticatePk(const char *username, VmSshKey &privateKey);
    bool AuthenticatePw(const char *login, const char *password);
    bool AuthenticatePwPk(const char *username, const char *password, VmSshKey &privateKey);
    bool AuthenticateSecPw(VmSecureString &login, VmSecureString &password);
    bool AuthenticateSecPwPk(VmSecureString &username, VmSecureString &password, VmSshKey &privateKey);
    bool GetAuthMethods(VmString &out);
    const char *getAuthMethods();
    const char *authMethods();
    bool StartKeyboardAuth(const char *login, VmString &xmlOut);
    const char *startKeyboardAuth(const char *login);
    bool ContinueKeyboardAuth(const char *response, VmString &xmlOut);
    const char *continueKeyboardAuth(const char *response);
    bool ReKey();
    bool SendIgnore();
    VmJsonObject *LastJsonData();
    bool LoadTaskCaller(VmTask &task);

    // ---- channels ----
    int OpenSessionChannel();
    int OpenDirectTcpIpChannel(const char *targetHostname, int targetPort);
    int OpenCustomChannel(const char *channelType);
    bool SendReqPty(int channelNum, const char *termType, int widthInChars, int heightInChars, int widthInPixels,
                    int heightInPixels);
    bool SendReqShell(int channelNum);
    bool SendReqExec(int channelNum, const char *commandLine);
    bool SendReqSubsystem(int channelNum, const char *subsystemName);
    bool SendReqSetEnv(int channelNum, const char *name, const char *value);
    bool SendReqX11Forwarding(int channelNum, bool singleConnection, const char *authProt, const char *authCookie,
                              int screenNum);
    bool SendReqWindowChange(int channelNum, int widthInChars, int heightInRows, int pixWidth, int pixHeight);
    bool SendReqSignal(int channelNum, const char *signalName);
    bool SendReqXonXoff(int channelNum, bool clientCanDo);
    bool ChannelSendData(int channelNum, VmByteData &byteData);
    bool ChannelSendString(int channelNum, const char *textData, const char *charset);
    bool ChannelSendEof(int channelNum);
    bool ChannelSendClose(int channelNum);
    int GetChannelNumber(int index);
    bool GetChannelType(int index, VmString &out);
    const char *getChannelType(int index);
    const char *channelType(int index);
    bool ChannelIsOpen(int channelNum);
    void ChannelRelease(int channelNum);
    bool SetTtyMode(const char *ttyName, int ttyValue);
    void ClearTtyModes();

    // ---- receiving ----
    int ChannelRead(int channelNum);
    int ChannelReadAndPoll(int channelNum, int pollTimeoutMs);
    int ChannelReadAndPoll2(int channelNum, int pollTimeoutMs, int maxNumBytes);
    int ChannelPoll(int channelNum, int pollTimeoutMs);
    int WaitForChannelMessage(int pollTimeoutMs);
    bool ChannelReceiveToClose(int channelNum);
    bool ChannelReceiveUntilMatch(int channelNum, const char *matchPattern, const char *charset, bool caseSensitive);
    bool ChannelReceiveUntilMatchN(int channelNum, VmStringArray &matchPatterns, const char *charset,
                                   bool caseSensitive);
    bool GetReceivedData(int channelNum, VmByteData &outBytes);
    bool GetReceivedDataN(int channelNum, int maxNumBytes, VmByteData &outBytes);
    int GetReceivedNumBytes(int channelNum);
    bool GetReceivedText(int channelNum, const char *charset, VmString &out);
    const char *getReceivedText(int channelNum, const char *charset);
    const char *receivedText(int channelNum, const char *charset);
    bool GetReceivedTextS(int channelNum, const char *substr, const char *charset, VmString &out);
    const char *getReceivedTextS(int channelNum, const char *substr, const char *charset);
    const char *receivedTextS(int channelNum, const char *substr, const char *charset);
    bool PeekReceivedText(int channelNum, const char *charset, VmString &out);
    const char *peekReceivedText(int channelNum, const char *charset);
    bool GetReceivedStderr(int channelNum, VmByteData &outBytes);
    bool GetReceivedStderrText(int channelNum, const char *charset, VmString &out);
    const char *getReceivedStderrText(int channelNum, const char *charset);
    const char *receivedStderrText(int channelNum, const char *charset);
    bool ChannelReceivedClose(int channelNum);
    bool ChannelReceivedEof(int channelNum);
    bool ChannelReceivedExitStatus(int channelNum);
    int GetChannelExitStatus(int channelNum);

    // ---- quick commands ----
    bool QuickCommand(const char *command, const char *charset, VmString &out);
    const char *quickCommand(const char *command, const char *charset);
    int QuickCmdSend(const char *command);
    int QuickCmdCheck(int pollTimeoutMs);
    int QuickShell();

    // ---- Async twins ----
    VmTask *AuthenticatePkAsync(const char *username, VmSshKey &privateKey);
    VmTask *AuthenticatePwAsync(const char *login, const char *password);
    VmTask *AuthenticatePwPkAsync(const char *username, const char *password, VmSshKey &privateKey);
    VmTask *AuthenticateSecPwAsync(VmSecureString &login, VmSecureString &password);
    VmTask *AuthenticateSecPwPkAsync(VmSecureString &username, VmSecureString &password, VmSshKey &privateKey);
    VmTask *ChannelPollAsync(int channelNum, int pollTimeoutMs);
    VmTask *ChannelReadAsync(int channelNum);
    VmTask *ChannelReadAndPollAsync(int channelNum, int pollTimeoutMs);
    VmTask *ChannelReadAndPoll2Async(int channelNum, int pollTimeoutMs, int maxNumBytes);
    VmTask *ChannelReceiveToCloseAsync(int channelNum);
    VmTask *ChannelReceiveUntilMatchAsync(int channelNum, const char *matchPattern, const char *charset,
                                          bool caseSensitive);
    VmTask *ChannelReceiveUntilMatchNAsync(int channelNum, VmStringArray &matchPatterns, const char *charset,
                                           bool caseSensitive);
    VmTask *ChannelSendCloseAsync(int channelNum);
    VmTask *ChannelSendDataAsync(int channelNum, VmByteData &byteData);
    VmTask *ChannelSendEofAsync(int channelNum);
    VmTask *ChannelSendStringAsync(int channelNum, const char *textData, const char *charset);
    VmTask *ConnectAsync(const char *hostname, int port);
    VmTask *ConnectThroughSshAsync(VmSsh &ssh, const char *hostname, int port);
    VmTask *ContinueKeyboardAuthAsync(const char *response);
    VmTask *GetAuthMethodsAsync();
    VmTask *OpenCustomChannelAsync(const char *channelType);
    VmTask *OpenDirectTcpIpChannelAsync(const char *targetHostname, int targetPort);
    VmTask *OpenSessionChannelAsync();
    VmTask *QuickCmdCheckAsync(int pollTimeoutMs);
    VmTask *QuickCmdSendAsync(const char *command);
    VmTask *QuickCommandAsync(const char *command, const char *charset);
    VmTask *QuickShellAsync();
    VmTask *ReKeyAsync();
    VmTask *SendIgnoreAsync();
    VmTask *SendReqExecAsync(int channelNum, const char *commandLine);
    VmTask *SendReqPtyAsync(int channelNum, const char *termType, int widthInChars, int heightInChars,
                            int widthInPixels, int heightInPixels);
    VmTask *SendReqSetEnvAsync(int channelNum, const char *name, const char *value);
    VmTask *SendReqShellAsync(int channelNum);
    VmTask *SendReqSignalAsync(int channelNum, const char *signalName);
    VmTask *SendReqSubsystemAsync(int channelNum, const char *subsystemName);
    VmTask *SendReqWindowChangeAsync(int channelNum, int widthInChars, int heightInRows, int pixWidth,
                                     int pixHeight);
    VmTask *SendReqX11ForwardingAsync(int channelNum, bool singleConnection, const char *authProt,
                                      const char *authCookie, int screenNum);
    VmTask *SendReqXonXoffAsync(int channelNum, bool clientCanDo);
    VmTask *StartKeyboardAuthAsync(const char *login);
    VmTask *WaitForChannelMessageAsync(int pollTimeoutMs);
};
