// SshTransport: one SSH-2 client connection (RFC 4251, 4253): the byte pipe to the server,
// the identification exchange, the binary packet protocol, the algorithm negotiation, the key
// exchanges with host-key verification (and the known-hosts decision), and the reader that
// every wait for the server goes through.
//
// Files:
//   SshTransport.cpp   creation, settings, string properties, TCP connection (direct, SOCKS4/5,
//                      HTTP CONNECT), identification lines, set-up and retries, session log
//   SshPacket.cpp      packets: framing, padding, ciphers, HMACs, chacha20-poly1305, zlib,
//                      installing keys, keep-alive IGNOREs (RFC 4253 section 6)
//   SshNegotiate.cpp   KEXINIT built, parsed, and the eight choices (RFC 4253 section 7.1)
//   SshKex.cpp         key-exchange methods, exchange hash, key derivation, rekeying
//   SshHostKey.cpp     host-key blobs and signatures, fingerprints, known-hosts files
//   SshReader.cpp      the message reader and the parsers of banner, global request, disconnect
//
// Limits of outside data (all fail the connection with the reason logged):
//   an identification line is at most kMaxLineLen bytes, at most kMaxPreVersionLines lines
//   precede the "SSH-" line, and the version line itself is at most 255 bytes (RFC 4253 4.2);
//   a packet length is at least 5, at most kMaxPacketLen, and fills whole cipher blocks;
//   an incoming compressed payload inflates to at most kMaxInflatedPayload bytes.
//
// Strict key exchange (OpenSSH's answer to CVE-2023-48795): the client offers
// "kex-strict-c-v00@openssh.com"; when the server's first KEXINIT lists the -s name, the
// server's first packet must be KEXINIT, nothing but key-exchange messages may come before
// the first NEWKEYS, and each direction's sequence number restarts at 0 after its NEWKEYS.
//
// While a key exchange runs (from this side's KEXINIT to its NEWKEYS) only key-exchange
// messages are sent (RFC 4253 section 7.1): a sender of anything else first completes the
// exchange, and messages that arrive meanwhile wait in a queue for the next read. A rekey is
// started before 2^31 packets or 1 GiB in either direction (RFC 4344 section 3).
//
// Locking: the transport is its own re-entrant lock; every public operation that touches the
// connection holds it. No threads of its own.
#pragma once

#include <atomic>

#include "compress/Deflate.h"
#include "crypto/ChaCha20.h"
#include "crypto/CryptSettings.h"
#include "crypto/Fortuna.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/TsStringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/EccKey.h"
#include "pubkey/VelmoraDh.h"
#include "ssh/SshChannel.h"
#include "ssh/SshConnectSettings.h"
#include "tls/TlsEndpoint.h"

namespace velmora {

struct ChannelRequestTexts;
class ExtIntArray;
class LogBase;
class SocketParams;
class _clsTcp;
class _vmCrypt;
class _vmPublicKey;
class VelmoraSocket;

// A list of names that owns its strings (deleted with the list).
class SshNameList : public ExtPtrArraySb {
public:
    SshNameList() { setOwnsObjects(true); }
};

// Parameters and results of one read on the transport.
class SshReadParams {
public:
    SshReadParams();
    virtual ~SshReadParams() {}

    unsigned int m_startTick;
    bool m_stderrToStdout;
    unsigned int m_idleTimeoutMs;
    unsigned int m_totalTimeoutMs_wf;
    // The public properties that set the two waits, named by the time-out line of a wait that
    // fails on them (null: no property, the line names none).
    const char *m_idleTimeoutName;
    const char *m_totalTimeoutName;
    unsigned int m_channelNum;
    bool m_bLogDetail;
    bool m_receivedEof;
    bool m_receivedClose;
    bool m_channelGone;
    bool m_receivedDisconnect;
    bool m_receivedExitStatus;
    bool m_receivedExitSignal;
    unsigned int m_msgType;
    DataBuffer m_dbReturnPayload;
    unsigned int m_lastChannelNum;
    unsigned int m_numMessagesRead;
    // Where channel data and stderr go as they arrive (null: the channel's pickups).
    DataBuffer *m_dataOut;
    DataBuffer *m_stderrOut;
    // Set when a channel message broke the protocol (the connection is then closed).
    bool m_protocolError;
};

// The chacha20-poly1305 state of one direction (OpenSSH's PROTOCOL.chacha20poly1305): the
// header context keyed with key bytes 32..63 encrypts the length field, the main context
// keyed with bytes 0..31 encrypts the rest and gives the Poly1305 key from keystream block 0.
class ChaChaPolyContext {
public:
    ChaChaPolyContext() : m_keyed(false) {}
    bool setKey(const unsigned char *key64, LogBase &log);
    // The 4 length bytes XORed with the header keystream for the sequence number.
    bool cryptLen(unsigned int seq, unsigned char *len4, LogBase &log);
    // The Poly1305 key of the sequence number; leaves the main context at block 1.
    bool polyKey(unsigned int seq, unsigned char *key32, LogBase &log);
    // n bytes in place with the main context (after polyKey).
    bool cryptBody(unsigned char *p, unsigned int n, LogBase &log);

    _vmCryptChaCha m_cipher;
    _vmSymSettings m_settings;
    _vmCryptContext m_header;
    _vmCryptContext m_main;
    DataBuffer m_scratch;
    bool m_keyed;
};

class SshTransport : public RefCountedObject {
public:
    // ---- limits of outside data ----
    static const unsigned int kMaxLineLen = 8192;
    static const unsigned int kMaxPreVersionLines = 1024;
    static const unsigned int kMaxVersionLineLen = 255;
    static const unsigned int kMaxPacketLen = 36864;
    static const unsigned int kMaxInflatedPayload = 262144;
    static const unsigned int kMinPacketLen = 5;
    // Rekey limits (RFC 4344): packets and bytes in either direction since the last exchange.
    static const unsigned int kRekeyPackets = 0x80000000u;
    static const unsigned long long kRekeyBytes = 1ull << 30;

    static SshTransport *createNewSshTransport();
    ~SshTransport() override;

    // ---- settings (set before connecting) ----
    // Takes all of one connect's settings at once (before sshConnect or sshConnectTunnelled):
    // target, identification, offer, timeouts, known hosts, bandwidth limits.
    void applyConnectSettings(const SshConnectSettings &s);
    // The socket settings of s (TCP_NODELAY, SO_RCVBUF, SO_SNDBUF), once the set-up succeeded.
    // A transport that runs over another one's channel has no socket of its own: the TCP
    // socket belongs to the outer connection and keeps that owner's settings.
    void applySocketSettings(const SshConnectSettings &s, LogBase &log);
    // What the last set-up reached, after success or failure: the server's identification,
    // the host key it presented, the negotiated algorithms, the settings as left.
    void getConnectOutcome(SshConnectOutcome &out);
    void setHostnameUtf8(const char *host);
    bool setStringPropUtf8(const char *name, const char *value);
    bool getStringPropUtf8(const char *name, StringBuffer &out);
    bool stringPropContainsUtf8(const char *name, const char *pattern);
    void setIdleTimeoutMs(unsigned int ms) { m_idleTimeoutMs = ms; }
    // The milliseconds a wait of m_idleTimeoutMs really lasts, for the time-out lines (0: the
    // socket layer's wait without a practical limit; the poll marker: a poll, 0 ms).
    unsigned int idleWaitMs() const;
    bool isBitvise() { return m_serverVersion.containsSubstring("WinSSHD"); }
    bool isWeOnlyDo() { return m_serverVersion.containsSubstring("WeOnlyDo"); }

    // ---- connection ----
    // TCP connection (through tcp's proxies) and the SSH set-up, once more with compression
    // allowed after a server that insists on it, and once more with the other form of the
    // group-exchange request when the first form failed.
    bool sshConnect(_clsTcp &tcp, SocketParams &sp, LogBase &log);
    // The same over a direct-tcpip channel of the outer transport (useTransportTunnel) to the
    // host and port of the settings, with the same retries (each on a new channel).
    bool sshConnectTunnelled(_clsTcp &tcp, SshReadParams &rp, SocketParams &sp, LogBase &log);
    bool initialTcpConnect(_clsTcp &tcp, SocketParams &sp, LogBase &log);
    bool sshSetupConnection(_clsTcp &tcp, bool &retryGex, bool &retryCompression, SocketParams &sp, LogBase &log);
    // Version exchange, both KEXINITs and the negotiation only (no keys): the first part of
    // the set-up, for callers that study what a server offers.
    bool sshNegotiateOnly(SocketParams &sp, LogBase &log);
    bool sendDisconnect(SocketParams &sp, LogBase &log);
    void closeTcpConnection(SocketParams &sp, LogBase &log);
    void forcefulClose(LogBase &log);
    // After a key re-exchange whose host key differs from the first: the first key and its
    // fingerprints back in place, and the connection closed.
    void refuseRekeyHostKey(LogBase &log);
    bool isConnected(LogBase &log);

    // ---- pass-throughs to the pipe (all but the first and the socket getter take the lock) ----
    void setNoDelay(bool on, LogBase &log) { m_endpoint.setNoDelay(on, log); }
    bool setKeepAlive(bool on, LogBase &log);
    void setMaxRecvBandwidth(int bytesPerSec);
    void setMaxSendBandwidth(int bytesPerSec);
    void setEnablePerf(bool on);
    bool getPeerName(StringBuffer &address, int &port);
    bool getSockName2(StringBuffer &address, int &port, LogBase &log);
    bool isInvalidSocket();
    bool assertSocketExists(LogBase &log) { return m_endpoint.assertSocketExists(log); }
    VelmoraSocket *getUnderlyingVelmoraSocket2() { return m_endpoint.getUnderlyingVelmoraSocket2(); }
    // Called after sending a request whose reply is awaited: what the server sends next is
    // acknowledged at once. A server that has not yet turned Nagle's algorithm off (OpenSSH
    // before the first exec or shell) writes its queued GLOBAL_REQUEST and DEBUG messages, and
    // then holds the reply back until they are acknowledged: with the delayed-ACK timer that
    // cost about 40 ms per channel open after a login.
    void ackNextReplyPromptly();
    bool pollDataAvailable_2(SocketParams &sp, LogBase &log);
    bool waitForDataHB(unsigned int ms, SocketParams &sp, LogBase &log);

    // Reads and writes go to these buffers instead of the network (a loopback pair in tests,
    // a fuzz driver): reads consume in from its start, sends append to out. Null, null: back
    // to the network.
    void useMemoryPipe(DataBuffer *in, DataBuffer *out);
    // Installs keys the other way round (the server's half of a loopback pair).
    void setServerRole(bool b) { m_serverRole = b; }

    // ---- running over a channel of another transport (SshTransportTunnel.cpp) ----
    // Makes the byte pipe a "direct-tcpip" channel of outer (one reference taken); false for
    // null. The channel is opened by sshOpenChannel (sshConnectTunnelled opens it and runs the
    // set-up over it).
    bool useTransportTunnel(SshTransport *outer);
    // Opens the pipe's channel to host:port on the outer connection (maximum packet 4096);
    // without an outer transport: "Cannot open SSH channel -- no SSH connection exists.".
    bool sshOpenChannel(XString &host, int port, SshReadParams &rp, SocketParams &sp, LogBase &log);
    bool isTunnelled() const { return m_tunnel != nullptr; }

    // ---- session log ----
    void toSessionLog(const char *prefix, const char *text, const char *suffix);
    void toSessionLog(const char *prefix, int n, const char *suffix);
    void getSessionLog(StringBuffer &out) { m_sessionLog.toSb(out); }

    // ---- wire lookups ----
    static unsigned int msgType(const DataBuffer &payload);
    // The name of a message number; numbers outside the table get their decimal text in buf
    // (the caller's storage, so that it stays valid and no two threads share it).
    static const char *msgTypeName(int n, char *buf, unsigned int bufLen);
    static bool parseNameList(const DataBuffer &in, unsigned int &pos, ExtPtrArraySb &out);
    static bool parseNameList3(const DataBuffer &in, unsigned int &pos, ExtPtrArraySb &out, StringBuffer &text);
    static bool parseBignum(const DataBuffer &in, unsigned int &pos, VelmoraBignum &out, LogBase &log);

    // ---- packets (SshPacket.cpp) ----
    bool sendMessageInOnePacket(const char *name, const char *detail, DataBuffer &payload, unsigned int &packetLen,
                                SocketParams &sp, LogBase &log);
    bool sendMessage(const char *name, const char *detail, DataBuffer &payload, SocketParams &sp, LogBase &log);
    bool readRawPacket(DataBuffer &payload, bool poll, unsigned int timeoutMs, SocketParams &sp, LogBase &log);
    bool installNewKeys(LogBase &log);
    bool sendIgnoreMsg(DataBuffer &data, SocketParams &sp, LogBase &log);
    bool checkSendIgnore(SocketParams &sp, LogBase &log);
    void getCurrentAlgs(StringBuffer &cipher, StringBuffer &mac, StringBuffer &compression);
    // Padding of a payload of length L under the outgoing cipher (and the packet length).
    unsigned int paddingFor(unsigned int payloadLen) const;

    // ---- negotiation (SshNegotiate.cpp) ----
    bool build_kexInit(DataBuffer &out, LogBase &log);
    bool sendKexInit(SocketParams &sp, LogBase &log);
    bool parseKexInit(DataBuffer &payload, int &reason, LogBase &log);
    static bool isSupportedByServer(const char *name, ExtPtrArraySb &serverList);
    void getKeySizes(int &ivCS, int &ivSC, int &keyCS, int &keySC, int &macCS, int &macSC);
    static int macKeySizeInBytes(int code);
    static int macDigestSizeInBytes(int code);
    // The hash identifier (Hash.h) of a MAC code's HMAC; 0 for none.
    static int macHashId(int code);
    static const char *cipherName(int code);
    static const char *macName(int code);
    static const char *kexName(int code);
    static const char *hostKeyName(int code);

    // ---- key exchange (SshKex.cpp) ----
    void calcKeyExchangeNumBits(unsigned int &numBits, unsigned int &pbits);
    const char *getEcDhCurveName();
    bool runFirstKeyExchange(bool &retryGex, SocketParams &sp, LogBase &log);
    bool sendDhInit(unsigned int msgNum, unsigned int numBits, const char *name, SocketParams &sp, LogBase &log);
    bool sendEcDhInit(SocketParams &sp, LogBase &log);
    bool sendCurve25519Init(SocketParams &sp, LogBase &log);
    bool sendGexRequest(unsigned int pbits, SocketParams &sp, LogBase &log);
    bool loadGexGroup(DataBuffer &payload, LogBase &log);
    bool checkInitializePrng(LogBase &log);
    bool parseKexReply(DataBuffer &payload, LogBase &log);
    bool computeExchangeHash(unsigned int replyType, unsigned int pbits, LogBase &log);
    bool calculateKey(int size, unsigned char letter, DataBuffer &out, LogBase &log);
    bool calculateKeys(LogBase &log);
    bool rekeyStart(DataBuffer &payload, SshReadParams &rp, SocketParams &sp, LogBase &log);
    bool rekeyKexDhGexGroup(DataBuffer &payload, SshReadParams &rp, SocketParams &sp, LogBase &log);
    bool rekeyKexDhReply(DataBuffer &payload, SshReadParams &rp, SocketParams &sp, LogBase &log);
    bool rekeyNewKeys(DataBuffer &payload, SshReadParams &rp, SocketParams &sp, LogBase &log);
    bool reKey(SocketParams &sp, LogBase &log);
    // Completes a running exchange before a non-key-exchange message goes out.
    bool finishKexBeforeSend(SocketParams &sp, LogBase &log);
    // Lowers the volume rekey limits (tests).
    void setRekeyLimits(unsigned int packets, unsigned long long bytes)
    {
        m_rekeyPacketLimit = packets;
        m_rekeyByteLimit = bytes;
    }
    unsigned int numKeyExchanges() const { return m_numKex; }
    bool kexInProgress() const { return m_kexInProgress; }
    // After USERAUTH_SUCCESS: marks the session authenticated (m_userAuthDone) and puts the
    // negotiated delayed compression into force.
    void startDelayedCompression(LogBase &log);

    // ---- host key (SshHostKey.cpp) ----
    bool verifyHostKey(LogBase &log);
    // The known-hosts decision for the host key of the exchange just verified.
    bool checkKnownHosts(LogBase &log);
    // 0 no entry (unknown), 1 a listed key matched, 2 changed, 3 revoked. listedTypes gets
    // the key types listed for the host (revoked keys left out), listedKeys their base64 keys.
    static int lookupKnownHosts(const StringBuffer &fileText, const char *host, int port, const DataBuffer &keyBlob,
                                ExtPtrArraySb &listedTypes, LogBase &log, ExtPtrArraySb *listedKeys = nullptr);
    // The fingerprint texts of an SSH public key blob, as ssh-keygen -l -E md5 and -E sha256
    // give them: "<type> <bits> <md5 as 16 colon-separated hex pairs>" and "SHA256:<base64>".
    static bool hostKeyFingerprints(const DataBuffer &keyBlob, StringBuffer &md5Text, StringBuffer &sha256Text,
                                    LogBase &log);
    // The same texts for a blob whose type and size in bits are known (the key object's own).
    static bool fingerprintTexts(const DataBuffer &keyBlob, const char *type, int bits, StringBuffer &md5Text,
                                 StringBuffer &sha256Text);

    // ---- reading (SshReader.cpp) ----
    bool sshReadMessage(SshReadParams &rp, SocketParams &sp, LogBase &log);
    bool readExpectedMessage(SshReadParams &rp, bool skipWindowAdjust, SocketParams &sp, LogBase &log);
    bool sshRead_WasExtraneous(unsigned int type, DataBuffer &payload, SshReadParams &rp, SocketParams &sp,
                               LogBase &log);
    bool sshRead_TooMuchTime(SshReadParams &rp, SocketParams &sp, LogBase &log);
    void setDefaultSshReadParamsTimeouts(SshReadParams &rp);
    bool pollDataAvailable(SocketParams &sp, LogBase &log);
    static bool parseBannerMsg(const DataBuffer &payload, XString &text, XString &lang, LogBase &log);
    static bool parseGlobalRequest(const DataBuffer &payload, XString &name, bool &wantReply, LogBase &log);
    static bool parseDisconnect(const DataBuffer &payload, unsigned int &code, StringBuffer &text, LogBase &log);
    // Keeps a DISCONNECT's reason, closes the pipe and sets the closed flag.
    void noteDisconnect(const DataBuffer &payload, SocketParams &sp, LogBase &log);
    static bool isChannelSpecificMsg(int t) { return t >= 91 && t <= 100; }
    static unsigned int parseChannelNum(const DataBuffer &payload);

    // ---- user authentication (SshAuth.cpp, SshAuthPk.cpp; RFC 4252, 4256) ----
    bool requestUserAuthService(SocketParams &sp, LogBase &log);
    bool sendServiceRequest(const char *name, SocketParams &sp, LogBase &log);
    bool getAuthMethods(SocketParams &sp, StringBuffer &methods, LogBase &log);
    bool sshAuthenticatePw(XString &user, XString &password, int &failReason, SocketParams &sp, LogBase &log,
                           bool &passwordChangeRequested);
    bool sshAuthenticatePk(XString &user, const char *password, _vmPublicKey &key, int &failReason,
                           SocketParams &sp, LogBase &log);
    bool startKeyboardAuth(XString &user, XString &xml, SocketParams &sp, LogBase &log);
    bool continueKeyboardAuth(XString &responses, XString &xml, SocketParams &sp, LogBase &log);
    bool getKeyboardAuthResponse(bool isFinal, XString &xml, SocketParams &sp, LogBase &log);
    bool sshKeyboardInteractive(ExtPtrArraySb &responses, SocketParams &sp, LogBase &log, ExtPtrArraySb &nextPrompts,
                                bool &done, bool &passwordChangeRequested);
    static bool parseUserAuthFailMsg(const DataBuffer &msg, ExtPtrArraySb &methods, bool &partialSuccess, LogBase &log);
    static bool parseUserAuthInfoRequest(const DataBuffer &msg, ExtPtrArraySb &prompts, LogBase &log,
                                         bool &passwordChangeRequested);
    static bool infoRequestToXml(const DataBuffer &msg, XString &xml, unsigned int &numPrompts, LogBase &log);
    static bool parseOldNewPasswords(const StringBuffer &text, StringBuffer &oldPassword, StringBuffer &newPassword);
    void logUserAuthFailure(const DataBuffer &msg, LogBase &log);

    // ---- channel open, requests without a reply, open replies (SshChannelRequest.cpp; RFC 4254) ----
    // Opens the caller's new channel (type, kind, window, maximum packet and the direct-tcpip
    // host and port set): on success it belongs to the pool and msgType is 91; on failure it
    // is deleted, msgType is the reply's type (92 with reasonCode and failReason) or 0.
    bool openChannel(SshChannel *channel, int &msgType, unsigned int &clientChannelNum, unsigned int &reasonCode,
                     StringBuffer &failReason, SshReadParams &rp, SocketParams &sp, LogBase &log,
                     bool &disconnected);
    // Requests with a reply (RFC 4254 section 6): sent to info's server channel, the reply
    // awaited on its client channel; true for CHANNEL_SUCCESS.
    bool sendReqPty(SshChannelInfo &info, XString &terminalType, long widthChars, long heightRows, long widthPixels,
                    long heightPixels, ExtPtrArraySb &modeNames, ExtIntArray &modeValues, SshReadParams &rp,
                    SocketParams &sp, LogBase &log, bool &disconnected);
    bool sendReqShell(SshChannelInfo &info, SshReadParams &rp, SocketParams &sp, LogBase &log, bool &disconnected);
    bool sendReqExec(SshChannelInfo &info, DataBuffer &command, SshReadParams &rp, SocketParams &sp, LogBase &log,
                     bool &disconnected);
    bool sendReqSubsystem(SshChannelInfo &info, XString &name, SshReadParams &rp, SocketParams &sp, LogBase &log,
                          bool &disconnected);
    bool sendReqSetEnv(SshChannelInfo &info, XString &name, XString &value, SshReadParams &rp, SocketParams &sp,
                       LogBase &log, bool &disconnected);
    bool sendReqX11Forwarding(SshChannelInfo &info, bool singleConnection, XString &authProtocol, XString &authCookie,
                              long screenNumber, SshReadParams &rp, SocketParams &sp, LogBase &log,
                              bool &disconnected);
    // CHANNEL_EOF / CHANNEL_CLOSE to an open channel (a channel no longer open: EOF fails,
    // CLOSE succeeds as already closed).
    bool channelSendEof(unsigned int channelNum, SocketParams &sp, LogBase &log);
    bool channelSendClose2(unsigned int channelNum, SocketParams &sp, LogBase &log);
    static unsigned int numTtyModes();
    static bool isValidTtyMode(const StringBuffer &name);
    // out is cleared; each known name (any case) gives its opcode and the value at its index.
    static void encodeTerminalModes(const ExtPtrArraySb &names, const ExtIntArray &values, DataBuffer &out);
    bool sendReqSignal(int clientChannelNum, int serverChannelNum, XString &signalName, SocketParams &sp,
                       LogBase &log);
    bool sendReqWindowChange(int clientChannelNum, int serverChannelNum, int widthChars, int heightRows,
                             int widthPixels, int heightPixels, SocketParams &sp, LogBase &log);
    bool sendChannelReply(bool success, SshChannel &channel, SocketParams &sp, LogBase &log);

    // ---- channel data flow (SshChannelData.cpp; RFC 4254 sections 5.2, 5.3) ----
    // One channel message (91 to 100) of the reader. False when the channel is unknown, a
    // request cannot be parsed or answered, or the message broke the protocol (data past our
    // window, an unparsable DATA/EXTENDED_DATA/WINDOW_ADJUST: rp.m_protocolError, connection
    // closed).
    bool processChannelMsg(unsigned int msgType, unsigned int channelNum, DataBuffer &payload, SshReadParams &rp,
                           SocketParams &sp, LogBase &log);
    bool readChannelData2(unsigned int channelNum, bool dataOnly, SshReadParams &rp, SocketParams &sp, LogBase &log);
    bool readChannelData(unsigned int channelNum, SshReadParams &rp, SocketParams &sp, LogBase &log)
    {
        return readChannelData2(channelNum, false, rp, sp, log);
    }
    int waitForChannelData(SshReadParams &rp, unsigned int &channelNum, SocketParams &sp, LogBase &log);
    bool readChannelToClose(unsigned int channelNum, SshReadParams &rp, SocketParams &sp, LogBase &log,
                            bool &disconnected);
    bool readUntilRcvWindowAdjust(SshChannel &ch, SshReadParams &rp, SocketParams &sp, LogBase &log);
    bool sendReqWindowAdjust(SshChannel &ch, SocketParams &sp, LogBase &log);
    bool adjustClientWindowSize(SshChannel &ch, unsigned int numBytes, SocketParams &sp, LogBase &log);
    bool channelSendData2(unsigned int channelNum, const unsigned char *data, unsigned int numBytes,
                          unsigned int maxPacketHint, SshReadParams &rp, SocketParams &sp, LogBase &log);
    bool sendChannelData(unsigned int channelNum, const unsigned char *data, unsigned int numBytes, SshReadParams &rp,
                         SocketParams &sp, LogBase &log);
    bool closeChannel(unsigned int channelNum, bool &disconnected, SshReadParams &rp, SocketParams &sp, LogBase &log);
    // The data piece of one CHANNEL_DATA: min(max(hint, 1024), serverMax) less 64 bytes of
    // packet overhead, at least 1 byte and never above the server's maximum.
    static unsigned int dataPieceSize(unsigned int maxPacketHint, unsigned int serverMaxPacket);
    // A WINDOW_ADJUST added to a window, saturating at 2^32-1.
    static unsigned int addWindow(unsigned int win, unsigned int add);
    static bool parseData(const DataBuffer &msg, unsigned int &channel, DataBuffer &out, unsigned int &n,
                          LogBase &log);
    static bool parseExtendedData(const DataBuffer &msg, unsigned int &channel, unsigned int &code, DataBuffer &out,
                                  unsigned int &n);
    static bool parseChannelRequest2(const DataBuffer &msg, unsigned int &pos, unsigned int &channel,
                                     StringBuffer &type, bool &wantReply);
    bool parseExitSignal(DataBuffer &msg, SshChannel &ch, LogBase &log);
    unsigned int m_dataPacketsSinceRead = 0;
    static bool parseChannelOpenSuccess(const DataBuffer &msg, SshChannel &channel, LogBase &log);
    static bool parseChannelOpenFailure(const DataBuffer &msg, unsigned int &reasonCode, StringBuffer &description,
                                        LogBase &log);
    // The text of an open failure's reason code 1..4; null for others.
    static const char *channelOpenReasonMeaning(unsigned int code);

    // ---- connection and settings ----
    StringBuffer m_hostname;
    int m_port;
    unsigned int m_idleTimeoutMs;
    unsigned int m_readTimeoutMs;
    // The owner's public names of the connect limit, m_idleTimeoutMs and m_readTimeoutMs, for
    // the time-out lines (null: the owner exposes none; the line then names no property).
    const char *m_connectTimeoutName;
    const char *m_idleTimeoutName;
    const char *m_readTimeoutName;
    bool m_keepSessionLog;
    // RSA host-key algorithms first in the offer (default off: ed25519 and ECDSA lead).
    bool m_preferRsaHostKey;
    // The old-style group-exchange request (message 30 with n only).
    bool m_useOldGexRequest;
    // Offer zlib and delayed zlib besides "none".
    bool m_allowCompression;
    StringBuffer m_forceCipher;
    // When not empty, the exact key-exchange, host-key and MAC lists offered (comma-separated).
    StringBuffer m_forceKexAlgs;
    StringBuffer m_forceHostKeyAlgs;
    StringBuffer m_forceMacs;
    // The identification line sent, without CR LF ("SSH-2.0-PuTTY_Release_0.70").
    StringBuffer m_clientVersion;
    // Not 0: an IGNORE goes out before a poll once this long has passed since the last send.
    unsigned int m_ignoreIntervalMs;
    TlsEndpoint m_endpoint;
    ChannelPool m_channelPool;
    // OpenSSH-format known-hosts file; empty: every host is unknown.
    XString m_knownHostsPath;
    // The file's text as read once at the start of the set-up (orders the host-key offer and
    // decides on the presented key); m_knownHostsRead: it could be read.
    StringBuffer m_knownHostsText;
    bool m_knownHostsRead = false;
    // Fail the exchange for a host the known-hosts file does not list (default off).
    bool m_refuseUnknownHost;

    // ---- facts learned from the server ----
    StringBuffer m_serverVersion;
    bool m_allowCtrFirst;
    bool m_fsecureHmacBug;
    XString m_authBanner;
    unsigned int m_disconnectReasonCode;
    StringBuffer m_disconnectReason;
    bool m_lostConnectionDuringKex;
    // The last host-key signature check failed.
    bool m_hostKeySigFailed;
    // A key re-exchange was refused for another host key (refuseRekeyHostKey).
    bool m_rekeyHostKeyRefused;
    StringBuffer m_fingerprint;
    StringBuffer m_fingerprintSha256;
    // 0 unknown host, 1 known (a listed key matched).
    int m_hostKeyKnown;
    // A USERAUTH_SUCCESS was received: channels may be opened (RFC 4252 section 5.1).
    bool m_userAuthDone = false;

    // ---- key exchange ----
    SshNameList m_offeredKexAlgs;
    SshNameList m_offeredHostKeyAlgs;
    SshNameList m_offeredCiphers;
    SshNameList m_offeredMacs;
    DataBuffer m_kexCookie;
    DataBuffer m_clientKexInit;
    DataBuffer m_serverKexInit;
    int m_keyAlg;
    StringBuffer m_keyAlgName;
    // Reason of the last failed negotiation (1 compression, 2 host key, 3 key exchange, 4
    // cipher, 5 MAC).
    int m_lastNegotiateReason;
    // Key types that the known-hosts file lists for the host, comma-separated, in file order.
    StringBuffer m_hostKeyPreferred;
    XString m_hostKeyPreferredX;
    int m_kexHashAlg;
    int m_hostKeyAlg;
    int m_chosenCryptCS, m_chosenCryptSC, m_chosenMacCS, m_chosenMacSC, m_chosenCompCS, m_chosenCompSC;
    bool m_isRekey;
    bool m_serverInitiatedKex;
    bool m_awaitingGexGroup;
    unsigned int m_rekexNumBits, m_rekex_pbits, m_rekexReplyType;
    // Group-exchange bounds and the size asked for, as sent (they enter the exchange hash).
    unsigned int m_gexMin, m_gexN, m_gexMax;
    bool m_gexOldForm;
    VelmoraDh m_dh;
    VelmoraBignum m_dhF;
    unsigned char m_x25519Priv[32], m_x25519Pub[32], m_x25519ServerPub[32], m_x25519Secret[32];
    _vmEccKey m_ecdhKey;
    DataBuffer m_ecdhClientPoint;
    DataBuffer m_ecdhServerPoint;
    DataBuffer m_ecdhSharedSecret;
    DataBuffer m_hostKey;
    DataBuffer m_firstHostKey;
    DataBuffer m_sigH;
    DataBuffer m_exchangeHash;
    DataBuffer m_sessionId;
    _vmPrngFortuna m_prng;
    bool m_prngReady;
    bool m_strictKex;
    // The server announced a guessed key-exchange packet for a method that was not chosen.
    bool m_skipGuessedPacket;
    bool m_kexInProgress;
    bool m_gotFirstNewKeys;
    unsigned int m_numKex;
    unsigned int m_rekeyPacketLimit;
    unsigned long long m_rekeyByteLimit;
    unsigned int m_outPacketsSinceKex, m_inPacketsSinceKex;
    unsigned long long m_outBytesSinceKex, m_inBytesSinceKex;
    // Messages that arrived during a key exchange, waiting for the next read: length-prefixed
    // payloads one after the other.
    DataBuffer m_deferredIn;

    // ---- packet protocol ----
    unsigned int m_outSeqNum, m_inSeqNum;
    unsigned int m_lastSendTick;
    unsigned int m_inBlockSize;
    int m_cryptOut, m_cryptIn, m_macOut, m_macIn, m_compOut, m_compIn;
    unsigned int m_macLenOut, m_macLenIn;
    bool m_delayedCompression;
    _vmCrypt *m_outCrypt;
    _vmCrypt *m_inCrypt;
    _vmSymSettings m_outSettings, m_inSettings;
    _vmCryptContext m_outCryptCtx, m_inCryptCtx;
    ChaChaPolyContext m_outChaCha, m_inChaCha;
    DataBuffer m_keyIvCS, m_keyIvSC, m_keyEncCS, m_keyEncSC, m_keyMacCS, m_keyMacSC;
    DataBuffer m_outMacKey, m_inMacKey;
    int m_outHmacHash, m_inHmacHash;
    VelmoraDeflate m_deflater, m_inflater;
    bool m_compressorMustStart, m_decompressorMustStart;
    unsigned int m_storedBlocksLeft;

    // Scratch buffers reused from packet to packet.
    DataBuffer m_pkt, m_pktEnc, m_pktIn, m_pktPlain, m_zScratch;

    _tsStringBuffer m_sessionLog;

    // The outer transport and its channel when tunnelled; bytes read from the channel and not
    // yet consumed.
    SshTransport *m_tunnel;
    unsigned int m_tunnelChannel;
    DataBuffer m_tunnelIn;
    unsigned int m_tunnelInPos;

private:
    SshTransport();
    bool tunnelSend(const unsigned char *p, unsigned int n, SocketParams &sp, LogBase &log);
    bool tunnelRecv(unsigned int n, DataBuffer &out, bool poll, unsigned int timeoutMs, SocketParams &sp, LogBase &log);
    bool tunnelConnected(LogBase &log);
    bool tunnelHasData();
    void tunnelClose(LogBase &log);
    bool sendEofOrClose(unsigned int channelNum, bool close, SocketParams &sp, LogBase &log);
    bool sendRequestWithReply(SshChannelInfo &info, DataBuffer &msg, const char *detail,
                              const ChannelRequestTexts &texts, SshReadParams &rp, SocketParams &sp, LogBase &log,
                              bool &disconnected);
    // The byte pipe of a connect: the TCP connection, or (tunnelRp not null) a new channel of
    // the outer transport.
    bool openPipe(_clsTcp &tcp, SshReadParams *tunnelRp, SocketParams &sp, LogBase &log);
    bool setupWithRetries(_clsTcp &tcp, SshReadParams *tunnelRp, SocketParams &sp, LogBase &log);
    bool readServerVersion(SocketParams &sp, LogBase &log);
    bool readLine(DataBuffer &line, SocketParams &sp, LogBase &log);
    void applyServerQuirks(LogBase &log);
    void resetPacketState();
    bool rawSend(const unsigned char *p, unsigned int n, SocketParams &sp, LogBase &log);
    bool rawRecv(unsigned int n, DataBuffer &out, bool poll, unsigned int timeoutMs, SocketParams &sp, LogBase &log);
    bool readKexMessage(DataBuffer &payload, const char *ctxName, SocketParams &sp, LogBase &log);
    // The next non-empty payload and its type, logged to the session log; a failed read logs
    // the socket results under ctxName.
    bool readNextPayload(DataBuffer &payload, const char *ctxName, unsigned int &type, SocketParams &sp, LogBase &log);
    bool sendNewKeysAndWait(SocketParams &sp, LogBase &log);
    bool inflatePayload(DataBuffer &payload, LogBase &log);
    bool hostKeyTypeMatches(LogBase &log);
    bool maybeStartVolumeRekey(SocketParams &sp, LogBase &log);
    bool popDeferred(DataBuffer &payload);
    bool pushDeferred(const DataBuffer &payload);
    bool runKexMethodStart(bool first, SocketParams &sp, LogBase &log);
    static bool isKexMessage(unsigned int t) { return (t >= 20 && t <= 49) || t == 1 || t == 2 || t == 3 || t == 4; }

    DataBuffer *m_memIn;
    DataBuffer *m_memOut;
    unsigned int m_memInPos;
    // Bytes received from the socket ahead of the packet reader (from m_readAheadPos on).
    static const unsigned int kReadAhead = 65536;
    DataBuffer m_readAhead;
    unsigned int m_readAheadPos = 0;
    bool readAheadWaiting() const { return m_readAheadPos < m_readAhead.getSize(); }
    // Moves up to n read-ahead bytes to out (n and poll updated); true when all n were there.
    bool takeReadAhead(unsigned int &n, DataBuffer &out, bool &poll);
    bool recvWithReadAhead(unsigned int n, DataBuffer &out, unsigned int timeoutMs, unsigned int &received,
                           SocketParams &sp, LogBase &log);
    // Receives into the read-ahead until at least n bytes wait there, so that the packet
    // reader decrypts the rest of a packet where the socket put it. False (and nothing
    // waiting for it) over a tunnel or an in-memory pipe, or when the receive fails; the
    // bytes that arrived stay in the read-ahead.
    bool fillReadAhead(unsigned int n, unsigned int timeoutMs, SocketParams &sp, LogBase &log);
    bool m_serverRole;
};

} // namespace velmora
