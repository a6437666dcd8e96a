// LoggedSocket2: the connection holder of the protocol sessions that keep a session log. It
// holds at most one Socket2 (a fresh one per connect) and records the traffic, with a marker
// line at every change of direction, in a file, in memory, or both. It is also a
// read-until-match source and an output, so header, line and terminator reads run over it and
// are recorded as the bytes arrive.
//
// The session-log file is created with mode 0600 and the values of the "Authorization",
// "Proxy-Authorization" and "Cookie" fields are written as "****".
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "system/DataOutput.h"
#include "system/ReadUntilMatch.h"

namespace velmora {

class LogBase;
class ProgressMonitor;
class Socket2;
class SocketParams;
class SshTransport;
class _vmPublicKey;
class StringBuffer;
class _clsTcp;
class TlsTrustSource;

class LoggedSocket2 : public _vmOutput, public ReadUntilMatchSrc {
public:
    static const int kDelimNone = 0;
    static const int kDelimSending = 1;
    static const int kDelimReceived = 2;
    static const int kDelimNotConnected = 3;

    LoggedSocket2();
    ~LoggedSocket2() override;

    // ---- Recording ----
    void logSocketData(const unsigned char *data, unsigned int n);
    void outputSendingDelim() { outputDelim(kDelimSending); }
    void outputReceivingDelim() { outputDelim(kDelimReceived); }
    void outputNotConnectedDelim() { outputDelim(kDelimNotConnected); }
    void setSessionLogFilename(XString &path);
    void put_LogToFile(bool b) { m_logToFile = b; }
    bool get_LogToFile() const { return m_logToFile; }
    void put_LogToMemory(bool b) { m_logToMemory = b; }
    DataBuffer &sessionLogData() { return m_sessionLogData; }

    // ---- Connection ----
    bool socket2Connect(StringBuffer const &host, int port, bool tls, _clsTcp &settings, unsigned int maxWaitMs,
                        SocketParams &params, LogBase &log);
    bool convertToTls(StringBuffer const &host, _clsTcp &settings, unsigned int maxWaitMs, SocketParams &params,
                      LogBase &log);
    void sockClose(bool forceClose, bool sendCloseNotify, unsigned int maxWaitMs, LogBase &log, ProgressMonitor *pm,
                   bool abrupt);
    void discardSock2() { releaseSock(); }
    Socket2 *getSock2_careful() { return m_sock2; }
    bool isNullSocketPtr() const { return m_sock2 == nullptr; }
    bool isSock2Connected(bool checkChannel, LogBase &log);
    // The trust anchors of the TLS channels of later connects (null: the process default).
    void setTlsTrustSource(TlsTrustSource *trust) { m_trust = trust; }
    void put_IdleTimeoutMs(unsigned int ms);
    bool isConnectedAndWriteable(SocketParams &params, LogBase &log);
    // ---- SSH tunnel ----
    // A held connection over an SSH tunnel stays across connects and closes: each connect
    // opens a new channel and sockClose ends only the channel.
    bool sshTunnel(XString &host, int port, _clsTcp &settings, LogBase &log, SocketParams &params);
    // Holds a new connection on transport (a reference of its own is added), no channel yet.
    bool useSshTunnel(SshTransport *transport);
    bool isSsh() const;
    // The tunnel's transport with one reference added for the caller, or null.
    SshTransport *getSshTransport();
    bool sshAuthenticatePw(XString &login, XString &password, LogBase &log, SocketParams &params);
    bool sshAuthenticatePk(XString &login, _vmPublicKey &key, LogBase &log, SocketParams &params);
    // Ends the tunnel and drops the connection.
    void sshCloseTunnel(SocketParams &params, LogBase &log);

    // ---- Settings forwarded to the held connection (nothing happens without one) ----
    void setBulkSendBehavior(bool enable, bool slowStart);
    void setSoRcvBuf(unsigned int n, LogBase &log);
    void setSoSndBuf(unsigned int n, LogBase &log);
    void put_EnablePerf(bool on);
    void put_BandwidthThrottleUp(int bytesPerSec);
    void put_BandwidthThrottleDown(int bytesPerSec);
    void logSocketOptions(LogBase &log);
    void beginPerformanceChunk(bool receive, LogBase &log);
    void endPerformanceChunk(bool receive, ProgressMonitor *pm, LogBase &log);
    bool SetKeepAlive(bool on, LogBase &log);
    bool SetTcpNoDelay(bool on, LogBase &log);

    // ---- Sending ----
    bool s2_sendFewBytes(const unsigned char *data, unsigned int length, unsigned int maxWaitMs, LogBase &log,
                         SocketParams &params);
    bool sendBytes(const unsigned char *data, unsigned int length, unsigned int chunkSize, unsigned int maxWaitMs,
                   _clsTcp &settings, LogBase &log, SocketParams &params);
    bool sendString(StringBuffer const &text, unsigned int chunkSize, unsigned int maxWaitMs, _clsTcp &settings,
                    LogBase &log, SocketParams &params);
    // The file's bytes go straight to the connection and are not recorded.
    bool sendFile(XString &path, long long start, long long count, unsigned int chunkSize, unsigned int sourceWaitMs,
                  bool progressByBytes, _clsTcp &settings, LogBase &log, SocketParams &params);
    bool _writeBytes(const char *data, unsigned n, _vmIoParams &io, LogBase &log) override;

    // ---- Receiving ----
    bool readUntilMatch(const char *match, const char *alt, DataBuffer &out, unsigned int maxWaitMs,
                        SocketParams &params, LogBase &log);
    bool receiveUntilMatchSb(StringBuffer &match, StringBuffer &out, unsigned int maxWaitMs, SocketParams &params,
                             LogBase &log);
    bool readNToOutput(long long count, _vmOutput &out, bool discard, bool closeEndsWell, unsigned int maxWaitMs,
                       SocketParams &params, LogBase &log);
    bool readNToDb(unsigned int count, DataBuffer &out, unsigned int maxWaitMs, SocketParams &params, LogBase &log);

    DataBufferView *rumGetBuffer() override;
    bool rumReceiveBytes(DataBuffer &out, unsigned maxBytes, unsigned waitMs, bool &endOfData, _vmIoParams &io,
                         LogBase &log) override;
    bool rumIsConnected(LogBase &log) override;

    // The recorded form of outgoing or incoming bytes: secret field values replaced.
    static void maskSecrets(const unsigned char *data, unsigned int n, DataBuffer &out);

private:
    void outputDelim(int code);
    void appendToSinks(const unsigned char *data, unsigned int n);
    void releaseSock();
    // Releases the held connection and holds a new, unconnected one (null when none can be made).
    Socket2 *replaceWithNew();
    bool afterSend(bool ok, const unsigned char *data, unsigned int n, LogBase &log);

    Socket2 *m_sock2;
    TlsTrustSource *m_trust = nullptr;
    int m_lastDelim;
    bool m_logToFile;
    XString m_sessionLogPath;
    bool m_logToMemory;
    DataBuffer m_sessionLogData;

    LoggedSocket2(const LoggedSocket2 &) = delete;
    LoggedSocket2 &operator=(const LoggedSocket2 &) = delete;
};

} // namespace velmora
