// HttpConnection: one kept-alive HTTP/1.1 connection to a server, or to the proxy that leads
// to it, and the operations of one exchange over it: opening (directly, through SOCKS, a
// CONNECT tunnel or a forwarding proxy, with TLS and resumption of the last session), sending
// the request header and body, reading the response header and the body framed by
// Content-Length, chunked coding (RFC 9112 section 7.1) or the server's close, the keep-alive
// decision, and the decoding of the body (HttpResponseBody.cpp: required content type, gzip,
// conversion to UTF-8).
//
// Framing follows RFC 9112 section 6.3: 1xx, 204 and 304 responses have no body; chunked
// wins over Content-Length (and then the connection closes after the response); a response
// with neither is read until the server closes, whatever its status. Every read, framing or
// decoding failure closes the connection at once, so a half-read connection never goes back
// to the pool.
//
// Limits (outside data): a response header block of at most kMaxHeaderSize bytes; a chunk-size
// or trailer line of at most kMaxChunkLineSize bytes; a chunk-size line holds 1 to 15 hex
// digits, optional blanks and ";" extensions. MaxResponseSize, when set, bounds every framing
// (a chunk is refused before its bytes are read when the count so far plus its size passes it)
// and the decoded size of a gzip body.
//
// Lifetime: the pool owns one reference; an exchange that uses a connection takes its own
// (HttpConnRef) so that a connection the pool drops meanwhile stays valid until the exchange
// ends. The connection has no lock: it is used under the owning object's lock.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/PerformanceMon.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "foundation/XString.h"
#include "net/LoggedSocket2.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"

namespace velmora {

class HttpConnPool;
class HttpControl;
class HttpRequestData;
class HttpResult;
class LogBase;
class ProgressMonitor;
class TlsSessionInfo;
class UrlObject;
class VelmoraSSPI;
class _vmHttpRequest;
class _clsTls;
class _vmOutput;

class HttpConnection : public VelmoraObject, public _clsHttpProxyClient, public SocketDataReceiver {
public:
    static const uint32_t kConnMagic = 0x99B4002D;
    // 1 MiB of response header; 64 KiB for one chunk-size or trailer line.
    static const unsigned int kMaxHeaderSize = 1048576;
    static const unsigned int kMaxChunkLineSize = 65536;
    // Ceiling of a body read until the server closes (16 GiB) when MaxResponseSize is 0.
    static const long long kMaxUntilCloseSize = 17179869184LL;
    // A memory output is sized for a declared Content-Length up to this much in advance.
    static const long long kMaxPresize = 67108864LL;
    // One socket read of a body.
    static const unsigned int kReadPiece = 262144;
    // One socket send of a request body, and one read of a body file.
    static const unsigned int kSendPiece = 65536;
    static const unsigned int kFileReadPiece = 262144;

    // How the connection reaches the server.
    enum Route { kRouteDirect = 0, kRouteTunnel = 1, kRouteForward = 2 };

    HttpConnection();
    // A copy is built empty and invalid: every operation refuses it.
    HttpConnection(const HttpConnection &other);
    HttpConnection &operator=(const HttpConnection &) = delete;
    ~HttpConnection() override;

    bool isValidConn() const { return m_connMagic == kConnMagic && isValidObject(); }

    // ---- References (the pool holds one; each exchange takes its own) ----
    void addConnRef() { ++m_refCount; }
    // Drops one reference and destroys the connection at the last one. Null is ignored.
    static void releaseConnRef(HttpConnection *c);
    int getConnRefCount() const { return m_refCount; }

    // ---- State ----
    void getHost(StringBuffer &out) const { out.setString(m_host.getString()); }
    const StringBuffer &getHostSb() const { return m_host; }
    int getPort() const { return m_port; }
    bool isTls() const { return m_tls; }
    int getRoute() const { return m_route; }
    bool isNonConnectedHttp(LogBase &log);
    // Normalised host: lower case, without "http://", "https://" and '/', cut at the first
    // ':' unless it is an IPv6 literal, trimmed.
    static void normalizeHost(const char *host, bool ipv6Literal, StringBuffer &out);
    // Two or more ':' (an IPv6 address, bracketed or not).
    static bool isIpv6Literal(const char *host);
    // The route a request with these proxy settings takes when a proxy is in effect: a tunnel
    // for TLS (unless the proxy itself speaks TLS), for a proxy login that needs one, or when
    // the proxy is not to forward plain HTTP; otherwise the proxy forwards. The socket layer
    // makes the same choice when it connects.
    static int chooseRoute(_clsHttpProxyClient &proxy, bool tls);

    // The identity the pool matches requests against (see HttpConnPool.h).
    StringBuffer m_poolKey;
    StringBuffer m_poolHost;
    // The TLS settings an https connection was made under (_clsTls::tlsReuseKey).
    StringBuffer m_tlsKey;

    void setSessionLogFilename(XString &path);
    void put_BandwidthThrottleUp(int bytesPerSec) { m_sock.put_BandwidthThrottleUp(bytesPerSec); }
    void put_BandwidthThrottleDown(int bytesPerSec) { m_sock.put_BandwidthThrottleDown(bytesPerSec); }
    LoggedSocket2 &socketHolder() { return m_sock; }

    // ---- Open and close ----
    bool openHttpConnection(HttpControl &ctl, _clsTls &settings, StringBuffer const &host, int port, bool tls,
                            bool ipv6Literal, SocketParams &sp, LogBase &log);
    void cleanCloseHttpConnection(bool b, unsigned int timeoutMs, ProgressMonitor *pm, LogBase &log);
    void quickCloseHttpConnection(ProgressMonitor *pm, LogBase &log, bool force);
    // The keep-alive decision after a complete response; the connection closes on
    // "Connection: close" (or "Proxy-Connection: close" through a proxy), on forceClose, and
    // after a response framed by chunked coding that also carried Content-Length.
    void checkCloseConnection(bool forceClose, HttpControl &ctl, HttpResult &result, ProgressMonitor *pm,
                              LogBase &log);

    // ---- Sending ----
    bool sendRequestHeader(StringBuffer &header, unsigned int timeoutMs, SocketParams &sp, _clsTcp &tcp,
                           LogBase &log);
    bool sendRequestBody(bool skip, int kind, HttpRequestData &data, unsigned int timeoutMs, SocketParams &sp,
                         _clsTcp &tcp, LogBase &log);
    bool handleReceivedData(const unsigned char *data, unsigned int len, bool &abort, SocketParams &sp,
                            LogBase &log) override;

    // ---- Reading ----
    // header receives the bytes up to and including the empty line.
    bool readResponseHeader(HttpControl &ctl, DataBuffer *prebuffer, DataBuffer &header, SocketParams &sp,
                            LogBase &log);
    // Not for responses to HEAD (they have no body).
    bool readResponseBody(HttpControl &ctl, HttpResult &result, DataBuffer *prebuffer, _vmOutput &out, bool discard,
                          SocketParams &sp, LogBase &log);
    bool readChunkedResponse(unsigned int timeoutMs, long long maxSize, DataBuffer *prebuffer, _vmOutput &out,
                             bool discard, SocketParams &sp, LogBase &log);
    bool isContinueSuccess(DataBuffer &header, bool &redirect, LogBase &log);
    // Parses one chunk-size line without its CR LF: 1 to 15 hex digits, optional blanks (SP,
    // HTAB) and chunk extensions after ';'. False for anything else.
    static bool parseChunkSizeLine(const char *line, unsigned int len, long long &size);

    // ---- Decoding (HttpResponseBody.cpp) ----
    bool checkRequiredContentType(HttpControl &ctl, HttpResult &result, ProgressMonitor *pm, LogBase &log);
    bool checkUngzipResponse(HttpControl &ctl, DataBuffer &body, HttpResult &result, ProgressMonitor *pm,
                             LogBase &log);
    // The response's Content-Encoding is gzip (or its alias x-gzip).
    static bool isGzipCoded(HttpResult &result);
    // Removes a gzip coding from the bytes of the file from offset on. The decoded bytes are
    // bounded by the control's MaxResponseSize (0: none): past it false with overLimit set,
    // and the file is left as it was.
    bool checkUngzipDownloadedFile(HttpControl &ctl, const char *path, long long offset, bool &overLimit,
                                   HttpResult &result, ProgressMonitor *pm, LogBase &log);
    static bool cvRespBodyToUf8_careful(DataBuffer &body, HttpResult &result, StringBuffer &out, LogBase &log);

    // ---- The download exchange (HttpDownload.cpp) ----
    // One GET into the local file (new through a temporary file, appended, or resumed from
    // its size); true when a response was received and handled, whatever its status.
    // bytesWritten: the growth of the file (the new size when it was written anew).
    bool httpDownloadFile(UrlObject &url, HttpControl &ctl, _clsTls &settings, const char *localPath, bool append,
                          bool resume, HttpResult &result, long long &bytesWritten, SocketParams &sp, LogBase &log);
    // The first byte position of the response's "Content-Range: bytes first-last/total";
    // -1 when there is none or it does not read.
    static long long contentRangeStart(HttpResult &result);
    // Up to 20 requests: 401 challenges answered (not Basic), redirects followed (at most 9).
    static bool a_httpDownloadTry(HttpConnection *conn, HttpConnPool &pool, UrlObject &url, HttpControl &ctl,
                                  _clsTls &settings, const char *localPath, bool append, bool resume,
                                  HttpResult &result, long long &bytesWritten, SocketParams &sp, LogBase &log);
    // a_httpDownloadTry, once more when a kept connection turned out to be dead. The
    // control's ResumePoint is cleared when it ends.
    bool a_httpDownload(HttpConnPool &pool, UrlObject &url, HttpControl &ctl, _clsTls &settings,
                        const char *localPath, bool append, bool resume, HttpResult &result, long long &bytesWritten,
                        SocketParams &sp, LogBase &log);

    // ---- The quick exchange of a bodiless request (HttpQuickExchange.cpp) ----
    // One request and its response, with the disk cache and one retry after a 407.
    bool quickHttpRequest(UrlObject &url, const char *verb, HttpControl &ctl, _clsTls &settings, _vmOutput &out,
                          HttpResult &result, SocketParams &sp, LogBase &log);
    // Up to 20 requests: 401 challenges answered, redirects followed (at most 16). With a
    // sink, every response body goes to the sink (reset before each request; the sink removes
    // the content coding itself) and body stays empty; otherwise the final body, without its
    // gzip coding, is in body.
    static bool a_quickReqTry(HttpConnection *conn, HttpConnPool &pool, UrlObject &url, const char *verb,
                              HttpControl &ctl, _clsTls &settings, DataBuffer &body, HttpResult &result,
                              SocketParams &sp, LogBase &log, _vmOutput *sink = nullptr);
    // a_quickReqTry, once more when a kept connection turned out to be dead.
    bool a_quickReq(HttpConnPool &pool, UrlObject &url, const char *verb, HttpControl &ctl, _clsTls &settings,
                    DataBuffer &body, HttpResult &result, SocketParams &sp, LogBase &log,
                    _vmOutput *sink = nullptr);
    bool a_quickReqToUtf8(HttpConnPool &pool, UrlObject &url, const char *verb, HttpControl &ctl,
                          _clsTls &settings, StringBuffer &text, HttpResult &result, SocketParams &sp, LogBase &log);
    // ---- The full exchange of a request model (HttpFullExchange.cpp) ----
    // The longest wait for the interim answer to "Expect: 100-continue".
    static const unsigned int kContinueWaitMs = 1000;
    // The most interim (1xx) responses skipped before the final one of a request; past it
    // the exchange fails. Servers send one or two (100, 103); more is a server that loops.
    static const unsigned int kMaxInterimResponses = 16;
    // One request with its body and its response; true only for a final response read whole
    // (not a 407). startLine, target, headers and bodyKind come from generateRequestHeader.
    bool fullHttpRequest(bool noBody, int bodyKind, StringBuffer const &host, int port, bool tls, bool ipv6Literal,
                         HttpControl &ctl, _clsTls &settings, StringBuffer &startLine, StringBuffer &target,
                         StringBuffer &headers, HttpRequestData &data, HttpResult &result, DataBuffer &body,
                         SocketParams &sp, LogBase &log);
    // The rounds of one attempt: 401 and 407 answered, redirects followed (at most 9).
    static bool a_synchronousRequestTry(HttpConnection *conn, HttpConnPool &pool, HttpControl &ctl,
                                        _clsTls &settings, StringBuffer const &host, int port, bool tls,
                                        bool ipv6Literal, _vmHttpRequest &request, HttpResult &result,
                                        DataBuffer &body, SocketParams &sp, LogBase &log);
    // The attempt, once more after a dead kept connection when the request could not be sent
    // whole (m_sendHeaderFailed, m_sendBodyFailed) or the method is idempotent.
    bool a_synchronousRequest(HttpConnPool &pool, HttpControl &ctl, _clsTls &settings, StringBuffer const &host,
                              int port, bool tls, bool ipv6Literal, _vmHttpRequest &request, HttpResult &result,
                              DataBuffer &body, SocketParams &sp, LogBase &log);

    // ---- The named steps of the long exchanges (HttpExchangeSteps.h) ----
    // quickHttpRequest, fullHttpRequest, a_synchronousRequestTry and httpDownloadFile each
    // run as a short sequence of steps over one state value; a step goes on with the next
    // one or ends the exchange with its result.
    enum class StepEnd { next, succeed, fail };
    struct QuickRequest;
    struct FullRequest;
    struct SyncAttempt;
    struct DownloadFile;

    // The Authorization value answering a 401 (HttpAuthChallenge.cpp). host names the
    // service of a Negotiate or Kerberos token ("HTTP@host").
    // The state of the 401 rounds of one attempt (see answerChallenge).
    struct AuthRounds {
        bool authDone = false;
        bool handshake = false;
        bool sspiFinished = false;
    };
    // After a 401 while authentication is not done: the next Authorization value for the
    // URL and verb goes into m_pendingAuth and true asks for the request to be sent again
    // (Digest once, NTLM twice, Negotiate and Kerberos until the package reports its
    // handshake complete). False leaves the 401 final, with m_pendingAuth wiped: no usable
    // challenge (failTag is logged), or Basic, which is answered only over TLS when
    // basicOverTls is set (over plain HTTP that refusal is logged).
    bool answerChallenge(UrlObject &url, const char *verb, HttpResult &result, HttpControl &ctl, VelmoraSSPI &sspi,
                         AuthRounds &rounds, bool basicOverTls, const char *failTag, ProgressMonitor *pm,
                         LogBase &log);
    static bool computeAuthorization(const char *uri, const char *verb, const char *host, HttpResult &result,
                                     HttpControl &ctl, bool secondRound, VelmoraSSPI *sspi, bool &finished,
                                     StringBuffer &out, ProgressMonitor *pm, LogBase &log);

    // ---- Events (nothing without a monitor with a sink) ----
    void fireHttpBeginSend(ProgressMonitor *pm);
    void fireHttpEndSend(bool success, ProgressMonitor *pm);
    void fireHttpBeginReceive(ProgressMonitor *pm);
    void fireHttpEndReceive(bool success, ProgressMonitor *pm);
    bool fireHttpRedirect(ProgressMonitor *pm, const char *fromUrl, const char *location, const char *newUrl);

    unsigned int m_lastActivityTick;
    StringBuffer m_pendingAuth;
    DataBuffer m_rcvdWhileSending;
    TlsSessionInfo *m_savedTlsSession;
    bool m_readHeaderFailed;
    bool m_sendHeaderFailed;
    // The request body could not be sent whole and nothing came back meanwhile, or the
    // connection closed during the 100-continue wait before the body went out: the server
    // cannot have taken the request, so the attempt may be repeated whatever the method, as
    // after a failed header send.
    bool m_sendBodyFailed;
    bool m_openedNewConnection;
    bool m_usingConnectTunnel;
    // Set by the body reader when the framing forbids reuse (chunked with Content-Length, or
    // a body read until close); checkCloseConnection then closes.
    bool m_closeAfterResponse;
    // The receive-rate meter of the response body being read: reset when a body begins, fed
    // with the body bytes as they come from the connection (before any decoding), and forced
    // to a last report with the total when the body ends.
    PerformanceMon m_rcvRate;

private:
    // Counts n body bytes taken from the connection on the receive-rate meter.
    void countReceived(unsigned int n, SocketParams &sp, LogBase &log)
    {
        m_rcvRate.updatePerformance32(n, sp.getPm(), log);
    }
    bool checkValid(int calledFrom, LogBase &log);
    // The status of the response read: the progress event "HttpStatusCode", then
    // "statusCode" and "statusText" in the log.
    static void logResponseStatus(HttpResult &result, ProgressMonitor *pm, LogBase &log);
    // The progress info, the abort check, then one response header read (the bytes received
    // while sending first) and parsed into the result; false (connection closed) on failure.
    bool receiveResponseHeader(HttpControl &ctl, const char *info, HttpResult &result, SocketParams &sp,
                               LogBase &log);
    // A fresh pooled connection for a redirect (a kept one to the same host and port is
    // discarded); conn's reference moves to it and it gets the pool's session log. False
    // (logged) when none can be had; conn is then unchanged.
    static bool switchForRedirect(HttpConnection *&conn, HttpConnPool &pool, const StringBuffer &host, int port,
                                  bool tls, HttpControl &ctl, _clsTls &settings, LogBase &log);
    // After a 407: the best proxy authentication method the response offers (logged under
    // tag), lower case, its first word, stored in this connection's and the calling object's
    // proxy settings. False when it offers none.
    bool learnProxyAuthMethod(HttpResult &result, _clsTls &settings, const char *tag, LogBase &log);
    // The interim answer to "Expect: 100-continue": false when none came within
    // kContinueWaitMs or it could not be read (the connection is then closed).
    bool waitForContinue(HttpControl &ctl, DataBuffer &header, SocketParams &sp, LogBase &log);
    // One response header after skipping interim (1xx) responses other than 101, at most
    // kMaxInterimResponses of them (past that: logged, connection closed, false).
    bool readFinalResponseHeader(HttpControl &ctl, DataBuffer *prebuffer, DataBuffer &header, SocketParams &sp,
                                 LogBase &log);
    // Whether a response of this status is an interim one to skip (1xx other than 101).
    static bool isSkippedInterim(int code);
    // Logs one skipped interim response; false (logged, connection closed) when `skipped`
    // have been skipped already and the bound is reached.
    bool noteInterim(unsigned int skipped, int code, SocketParams &sp, LogBase &log);
    static int headerStatusCode(const DataBuffer &header);
    // Reads one line ending in CR LF (at most maxLen bytes with the CR LF) from the pending
    // prebuffer bytes first, then the socket.
    bool readCrlfLine(DataBuffer *prebuffer, unsigned int maxLen, unsigned int timeoutMs, DataBuffer &line,
                      SocketParams &sp, LogBase &log);
    // Exactly n bytes: the prebuffer first, then the socket.
    bool readExact(DataBuffer *prebuffer, long long n, _vmOutput &out, bool discard, unsigned int timeoutMs,
                   SocketParams &sp, LogBase &log);
    // Up to n bytes from the connection (waiting bytes first) into the output, in reads of
    // up to kReadPiece; untilClose: the server's close before n ends it with true. A memory
    // output that is appended to receives the reads in place (OutputDataBuffer::appendTarget).
    bool receiveToOutput(long long n, bool untilClose, _vmOutput &out, bool discard, unsigned int timeoutMs,
                         SocketParams &sp, LogBase &log);
    bool readUntilClose(DataBuffer *prebuffer, long long maxSize, _vmOutput &out, bool discard,
                        unsigned int timeoutMs, SocketParams &sp, LogBase &log);
    bool sendPieces(const unsigned char *data, unsigned int n, unsigned int piece, unsigned int timeoutMs,
                    SocketParams &sp, _clsTcp &tcp, LogBase &log);

    uint32_t m_connMagic;
    int m_refCount;
    StringBuffer m_host;
    int m_port;
    bool m_tls;
    int m_route;
    LoggedSocket2 m_sock;
};

// Holds one reference to a connection for the length of an exchange.
class HttpConnRef {
public:
    explicit HttpConnRef(HttpConnection *c) : m_conn(c)
    {
        if (m_conn)
            m_conn->addConnRef();
    }
    ~HttpConnRef() { HttpConnection::releaseConnRef(m_conn); }
    HttpConnection *get() const { return m_conn; }

private:
    HttpConnection *m_conn;
    HttpConnRef(const HttpConnRef &) = delete;
    HttpConnRef &operator=(const HttpConnRef &) = delete;
};

// Holds one reference to the connection an attempt is using. The attempt may switch the
// pointer to another connection (a redirect to another host); the reference released at the
// end is then that connection's, as the switch hands its reference over.
class HttpAttemptConnRef {
public:
    explicit HttpAttemptConnRef(HttpConnection *&c) : m_conn(c)
    {
        if (m_conn)
            m_conn->addConnRef();
    }
    ~HttpAttemptConnRef() { HttpConnection::releaseConnRef(m_conn); }

private:
    HttpConnection *&m_conn;
    HttpAttemptConnRef(const HttpAttemptConnRef &) = delete;
    HttpAttemptConnRef &operator=(const HttpAttemptConnRef &) = delete;
};

} // namespace velmora
