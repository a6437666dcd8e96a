// ClsSsh: the SSH client object behind VmSsh. It owns at most one connection (an
// SshTransport, one reference held) and a channel pool over it (ChannelPool2) that keeps the
// channels of a dropped connection readable, and offers a blocking, call-by-call client:
// connect (directly, through SOCKS or HTTP proxies, or through another ClsSsh's connection),
// authenticate, open and use channels, disconnect. Other objects reach the connection with
// getSshTransport (SFTP, the socket object's and the mail manager's tunnels) and add their own
// reference.
//
//   ClsSshSession.cpp   (the base shared with the SFTP object) the connection's properties,
//                       connect and retries, password and key authentication, host keys
//   ClsSsh.cpp          construction, this object's properties and hooks, keyboard-interactive
//                       authentication, disconnect, the connection check and the read-failure
//                       rule
//   ClsSshChannels.cpp  opening channels, channel requests, sending, caret notation, tty modes
//   ClsSshReceive.cpp   reads and polls, until-condition and until-match reads, taking received
//                       data, quick commands
//
// Host keys: KnownHostsFile (an OpenSSH known_hosts file, empty by default) and
// RefuseUnknownHosts (false by default) go to the transport, which decides during the key
// exchange: a host listed with other keys, or a revoked key, fails Connect before any
// credential is sent, with the presented and the listed fingerprints in the log; the
// fingerprint properties then hold the presented key's (ClsSshSession).
//
// Where this object goes beyond the plain reading of its description:
//   - ConnectThroughSsh with an SSH object that is not connected fails ("The SSH object to
//     tunnel through is not connected.") instead of connecting directly, and with one that is
//     not logged in it fails at once; like Connect it sets ServerIdentifier for the server
//     reached through the tunnel;
//   - a channel asked for before the login fails at once, nothing sent (the transport's
//     openChannel), instead of waiting for the server's UNIMPLEMENTED;
//   - EnableCompression reads, after a connect, whether compression was negotiated;
//   - a literal match pattern honours the case-sensitive flag, and in
//     ChannelReceiveUntilMatchN each pattern keeps its own kind (literal or wildcard);
//   - an until-match read searches what is already buffered before giving up on a channel
//     that will send no more data;
//   - after an abort or a socket error the until-condition and until-match reads return
//     false: the condition never came;
//   - the copies of passwords are wiped when freed (secure strings), and no password reaches
//     the session log or LastErrorText;
//   - an until-match read goes on after an exit status until EOF (data may follow the status);
//   - wildcard patterns are matched incrementally (in-order search of their literal pieces),
//     so repeated small arrivals do not rescan the whole buffer.
//
// Every public method takes the object's lock for its whole run, except the plain getters
// and setters of flags and numbers, IsConnected and CheckConnection.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/ExtIntArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "ssh/ClsSshSession.h"
#include "ssh/SshChannel.h"

namespace velmora {

class ClsStringArray;
class ProgressEvent;
class SocketParams;
class SshReadParams;
class SshTransport;
class _vmDataSource;
class _vmOutput;
struct SshMatcher;

class ClsSsh : public ClsSshSession {
public:
    ClsSsh();
    ~ClsSsh() override;
    static ClsSsh *createNewCls();

    void put_SoRcvBuf(int n) override;
    void put_SoSndBuf(int n) override;
    void put_TcpNoDelay(bool b) override;
    void dotNetDispose() override;

    // ---- properties (ClsSsh.cpp; the connection's own are ClsSshSession's) ----
    bool get_CaretControl() const { return m_caretControl; }
    void put_CaretControl(bool b) { m_caretControl = b; }
    int get_ChannelOpenFailCode() const { return (int)m_channelOpenFailCode; }
    void get_ChannelOpenFailReason(XString &out);
    bool get_IsConnected() { return transportConnected(); }
    bool CheckConnection() { return transportConnected(); }
    int get_MaxPacketSize() const { return (int)m_maxPacketSize; }
    void put_MaxPacketSize(int n) { m_maxPacketSize = n > 0 ? (unsigned int)n : 8192u; }
    int get_NumOpenChannels();
    int get_ReadTimeoutMs() const { return m_readTimeoutMs; }
    void put_ReadTimeoutMs(int ms);
    void get_ReqExecCharset(XString &out);
    void put_ReqExecCharset(XString &v);
    bool get_StderrToStdout() const { return m_stderrToStdout; }
    void put_StderrToStdout(bool b) { m_stderrToStdout = b; }
    bool get_StripColorCodes() const { return m_stripColorCodes; }
    void put_StripColorCodes(bool b) { m_stripColorCodes = b; }

    // ---- connection and authentication (ClsSsh.cpp; the Authenticate methods are
    // ClsSshSession's) ----
    bool Connect(XString &host, int port, ProgressEvent *ev);
    bool ConnectThroughSsh(ClsSsh &other, XString &host, int port, ProgressEvent *ev);
    void Disconnect();
    bool GetAuthMethods(XString &out, ProgressEvent *ev);
    bool StartKeyboardAuth(XString &login, XString &xmlOut, ProgressEvent *ev);
    bool ContinueKeyboardAuth(XString &response, XString &xmlOut, ProgressEvent *ev);
    bool ReKey(ProgressEvent *ev);
    bool SendIgnore(ProgressEvent *ev);

    void logServerInfo(LogBase &log);

    // ---- channels, requests, sending (ClsSshChannels.cpp) ----
    int OpenSessionChannel(ProgressEvent *ev);
    int OpenDirectTcpIpChannel(XString &host, int port, ProgressEvent *ev);
    int OpenCustomChannel(XString &channelType, ProgressEvent *ev);
    bool SendReqPty(int channel, XString &termType, int widthChars, int heightRows, int widthPixels, int heightPixels,
                    ProgressEvent *ev);
    bool SendReqShell(int channel, ProgressEvent *ev);
    bool SendReqExec(int channel, XString &command, ProgressEvent *ev);
    bool SendReqSubsystem(int channel, XString &name, ProgressEvent *ev);
    bool SendReqSetEnv(int channel, XString &name, XString &value, ProgressEvent *ev);
    bool SendReqX11Forwarding(int channel, bool singleConnection, XString &authProt, XString &authCookie,
                              int screenNum, ProgressEvent *ev);
    bool SendReqWindowChange(int channel, int widthChars, int heightRows, int widthPixels, int heightPixels,
                             ProgressEvent *ev);
    bool SendReqSignal(int channel, XString &signalName, ProgressEvent *ev);
    bool SendReqXonXoff(int channel, bool on, ProgressEvent *ev);
    bool ChannelSendData(int channel, DataBuffer &data, ProgressEvent *ev);
    bool ChannelSendString(int channel, XString &text, XString &charset, ProgressEvent *ev);
    bool ChannelSendEof(int channel, ProgressEvent *ev);
    bool ChannelSendClose(int channel, ProgressEvent *ev);
    int GetChannelNumber(int index);
    bool GetChannelType(int index, XString &out);
    bool ChannelIsOpen(int channel);
    void ChannelRelease(int channel);
    bool SetTtyMode(XString &name, int value);
    void ClearTtyModes();
    // Caret notation in place (^M to CR, ^@ to NUL, ^? to DEL, ...) when CaretControl is on.
    bool translateCaretControl(DataBuffer &data);

    // ---- receiving, matching, quick commands (ClsSshReceive.cpp) ----
    int ChannelRead(int channel, ProgressEvent *ev);
    int ChannelReadAndPoll(int channel, int pollTimeoutMs, ProgressEvent *ev);
    int ChannelReadAndPoll2(int channel, int pollTimeoutMs, int maxNumBytes, ProgressEvent *ev);
    int ChannelPoll(int channel, int pollTimeoutMs, ProgressEvent *ev);
    int WaitForChannelMessage(int pollTimeoutMs, ProgressEvent *ev);
    bool ChannelReceiveToClose(int channel, ProgressEvent *ev);
    bool ChannelReceiveUntilMatch(int channel, XString &pattern, XString &charset, bool caseSensitive,
                                  ProgressEvent *ev);
    bool ChannelReceiveUntilMatchN(int channel, ClsStringArray &patterns, XString &charset, bool caseSensitive,
                                   ProgressEvent *ev);
    bool GetReceivedData(int channel, DataBuffer &out);
    bool GetReceivedDataN(int channel, int count, DataBuffer &out);
    int GetReceivedNumBytes(int channel);
    bool GetReceivedText(int channel, XString &charset, XString &out);
    bool GetReceivedTextS(int channel, XString &substr, XString &charset, XString &out);
    bool PeekReceivedText(int channel, XString &charset, XString &out);
    bool GetReceivedStderr(int channel, DataBuffer &out);
    bool GetReceivedStderrText(int channel, XString &charset, XString &out);
    bool ChannelReceivedClose(int channel);
    bool ChannelReceivedEof(int channel);
    bool ChannelReceivedExitStatus(int channel);
    int GetChannelExitStatus(int channel);
    bool QuickCommand(XString &command, XString &charset, XString &out, ProgressEvent *ev);
    int QuickCmdSend(XString &command, ProgressEvent *ev);
    int QuickCmdCheck(int pollTimeoutMs, ProgressEvent *ev);
    int QuickShell(ProgressEvent *ev);

    // ---- streaming for the objects that run over this connection (ClsSshStream.cpp) ----
    // Sends exactly count bytes read from src on the channel, in pieces of the server's
    // maximum packet size.
    bool channelSendNFromSource(int channel, _vmDataSource &src, long long count, SocketParams &sp, LogBase &log);
    // Writes exactly count bytes of the channel's stdout to out: what is buffered first, then
    // what arrives; bytes beyond count stay buffered.
    bool channelReadNToOutput(int channel, long long count, _vmOutput &out, SocketParams &sp, LogBase &log);
    bool receivedDataContainsChar(int channel, unsigned char c);
    int getReceivedNumBytes(int channel, LogBase &log);

    // The packet wait of a read for ReadTimeoutMs: 0 gives 6 hours, the poll value a short poll.
    static unsigned int mapReadTimeout(unsigned int ms);
    // The handle's name of the limit of channel reads, for the time-out lines.
    static constexpr const char *kReadTimeoutName = "ReadTimeoutMs";

private:
    friend struct ClsSshFrame;
    friend struct ClsSshLocalFrame;

    // the hooks of the shared connection part
    void beginConnectAttempt(XString &hostIn, XString &host, int port, bool viaTunnel, LogBase &log) override;
    void transportCreated(SshTransport &t) override;
    void addConnectSettings(SshConnectSettings &s, LogBase &log) override;
    void tunnelReadParams(SshReadParams &rp) override;
    void connectionSetUp(SshTransport &t, LogBase &log) override;
    void transportReleased() override;
    bool checkSessionConnected(LogBase &log) override { return checkConnected2(false, log); }
    void logLogin(XString &login, bool withKey, LogBase &log) override;

    // connection
    void disconnect(LogBase &log);
    void enterContext(const char *name);
    bool checkConnected2(bool leaveContext, LogBase &log);
    void handleReadFailure(SocketParams &sp, bool receivedDisconnect, LogBase &log);

    // channels
    void fillReadParams(SshReadParams &rp);
    SshChannel *allocateNewChannel(const char *type);
    int openChannel(SshChannel *ch, SocketParams &sp, LogBase &log);
    int openSessionChannel(SocketParams &sp, LogBase &log);
    bool sendReqExec(int channel, XString &command, SocketParams &sp, LogBase &log);
    bool sendReqPty(int channel, XString &termType, int w, int h, int wp, int hp, SocketParams &sp, LogBase &log);
    bool sendReqShell(int channel, SocketParams &sp, LogBase &log);
    bool channelSendBytes(int channel, const DataBuffer &bytes, SocketParams &sp, LogBase &log);
    void logChannelStatus(SshChannel &ch, LogBase &log);

    // receiving
    bool channelReceiveUntilCondition(int channel, unsigned int condition, SshReadParams &rp, SocketParams &sp,
                                      LogBase &log);
    bool receiveUntilMatch(int channel, SshMatcher *const *matchers, int numMatchers, SocketParams &sp,
                           LogBase &log);
    bool prepareMatcher(XString &pattern, XString &charset, bool caseSensitive, SshMatcher &m, LogBase &log);
    void afterReadFlags(SshReadParams &rp, LogBase &log);
    void checkCleanupChannel(SshChannel &ch, LogBase &log);
    bool aborted(SocketParams &sp, LogBase &log);
    // The channel checked out in any state, or null with "Channel is no longer open.".
    SshChannel *chkoutAny(int channel, LogBase &log);

    ChannelPool2 m_channels;
    ExtIntArray m_quickCmdChannels;
    XString m_reqExecCharset;
    bool m_stderrToStdout;
    bool m_stripColorCodes;
    int m_readTimeoutMs;
    unsigned int m_channelWindowSize;
    unsigned int m_maxPacketSize;
    bool m_useBareLf;
    unsigned int m_channelOpenFailCode;
    StringBuffer m_channelOpenFailReason;
    bool m_caretControl;
    ExtPtrArraySb m_ttyModeNames;
    ExtIntArray m_ttyModeValues;

    ClsSsh(const ClsSsh &) = delete;
    ClsSsh &operator=(const ClsSsh &) = delete;
};

} // namespace velmora
