// The state values and named steps of the long HTTP exchanges: quickHttpRequest
// (QuickRequest, HttpQuickExchange.cpp), fullHttpRequest and a_synchronousRequestTry
// (FullRequest and SyncAttempt, HttpFullExchange.cpp) and httpDownloadFile (DownloadFile,
// HttpDownload.cpp). Each exchange builds its state from its arguments and runs its steps in
// a fixed order; a step returns StepEnd::next to go on, or succeed/fail to end the exchange
// with true/false. The steps log exactly what the exchange logs, in the same order.
// The structs are members of HttpConnection, so the steps reach the connection's own state
// through `conn`.
#pragma once

#include <initializer_list>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "http/HttpCallCredentials.h"
#include "http/HttpConnection.h"
#include "http/HttpRequestData.h"
#include "http/HttpRequestModel.h"
#include "http/VelmoraSSPI.h"
#include "net/UrlObject.h"

namespace velmora {

class OutputDataBuffer;
class OutputFile;

// Runs the steps of s in order until one ends the exchange: that step's end, else next.
template <typename S>
HttpConnection::StepEnd runSteps(S &s, std::initializer_list<HttpConnection::StepEnd (S::*)()> steps)
{
    for (auto step : steps) {
        HttpConnection::StepEnd e = (s.*step)();
        if (e != HttpConnection::StepEnd::next)
            return e;
    }
    return HttpConnection::StepEnd::next;
}

// One bodiless request and its response, with the disk cache and one retry after a 407.
struct HttpConnection::QuickRequest {
    HttpConnection &conn;
    UrlObject &url;
    const char *verb;
    HttpControl &ctl;
    _clsTls &settings;
    _vmOutput &out;
    HttpResult &result;
    SocketParams &sp;
    LogBase &log;
    ProgressMonitor *pm = nullptr;
    bool isGet = false;
    bool isHead = false;
    // The cache entry a conditional request revalidates.
    OutputDataBuffer *memOut = nullptr;
    const char *key = nullptr;
    bool conditional = false;
    StringBuffer cachedHeader, etag, lastModified;
    DataBuffer cachedBody;
    double expiry = 0.0;
    // The rounds: one retry after a 407, and whether the response set cookies.
    bool proxy407Done = false;
    bool cookiesSaved = false;

    QuickRequest(HttpConnection &c, UrlObject &u, const char *v, HttpControl &control, _clsTls &s, _vmOutput &o,
                 HttpResult &r, SocketParams &params, LogBase &l)
        : conn(c), url(u), verb(v), ctl(control), settings(s), out(o), result(r), sp(params), log(l)
    {
    }
    bool run();
    // Logs the request, clears the result; about:blank succeeds at once, a URL over
    // MaxUrlLen fails.
    StepEnd begin();
    // A fresh cache entry answers a GET; a stale one with a validator makes it conditional.
    StepEnd answerFromCache();
    // The request rounds: open, send, read; repeated once with the method a 407 names.
    StepEnd exchange();
    StepEnd openConnection();
    // Builds the request header (RenderOnly ends here with it) and sends it.
    StepEnd sendRequest();
    // The response header, its cookies and status, and the body into the output.
    StepEnd readResponse();
    // After a 407 not yet answered: learns the proxy's method and readies the retry (again).
    StepEnd prepareProxyRetry(bool &again);
    // Stores a 200 or 204 to a GET in the cache, then the keep-alive decision.
    StepEnd keepInCache();
    // A 304 to a conditional request: the cached body is the answer, with a new expiry.
    StepEnd bodyFromCache();
};

// One request with its body and its response (fullHttpRequest).
struct HttpConnection::FullRequest {
    HttpConnection &conn;
    bool noBody;
    int bodyKind;
    StringBuffer const &host;
    int port;
    bool tls;
    bool ipv6Literal;
    HttpControl &ctl;
    _clsTls &settings;
    StringBuffer &startLine;
    StringBuffer &target;
    StringBuffer &headers;
    HttpRequestData &data;
    HttpResult &result;
    DataBuffer &body;
    SocketParams &sp;
    LogBase &log;
    ProgressMonitor *pm = nullptr;
    StringBuffer verb;
    bool isHead = false;
    bool isGet = false;
    // The start line and header fields as sent, and the path cookies are saved for.
    StringBuffer reqHeader;
    StringBuffer cpath;
    // Whether the body goes out, whether a final answer to the 100-continue wait kept it
    // back, and whether that answer is the final response already.
    bool sendBody = false;
    bool bodyWithheld = false;
    bool haveFinal = false;

    FullRequest(HttpConnection &c, bool nb, int kind, StringBuffer const &h, int p, bool t, bool v6,
                HttpControl &control, _clsTls &s, StringBuffer &sl, StringBuffer &tg, StringBuffer &hd,
                HttpRequestData &d, HttpResult &r, DataBuffer &b, SocketParams &params, LogBase &l)
        : conn(c), noBody(nb), bodyKind(kind), host(h), port(p), tls(t), ipv6Literal(v6), ctl(control), settings(s),
          startLine(sl), target(tg), headers(hd), data(d), result(r), body(b), sp(params), log(l)
    {
    }
    bool run();
    // Clears the result and opens the connection (a proxy's refusal of CONNECT becomes the
    // response header).
    StepEnd open();
    // The request header, its progress events and the size announced for the upload.
    StepEnd prepare();
    StepEnd sendHeader();
    // "Expect: 100-continue": waits for the interim answer; a final one keeps the body back.
    StepEnd awaitContinue();
    // The body, with the bytes the server sends meanwhile kept; an early answer ends here.
    StepEnd uploadBody();
    // The server answered before the upload ended: that answer is the response.
    StepEnd takeEarlyAnswer();
    StepEnd readFinalHeader();
    // The required content type, then the body into memory or StreamResponseBodyPath.
    StepEnd readBody();
    // The keep-alive decision and gzip removal; a 407 fails.
    StepEnd complete();
};

// The body and content type of a request model, taken out for a redirect that drops them
// and put back when the call ends.
class HttpBodyStash {
public:
    explicit HttpBodyStash(_vmHttpRequest &req) : m_req(req) {}
    ~HttpBodyStash() { restore(); }
    void dropBody()
    {
        if (m_dropped)
            return;
        m_data.copyFrom(m_req.m_data);
        m_contentType.setString(m_req.m_contentType);
        m_req.m_data.removeAllParams();
        m_req.m_data.m_altBody.clear();
        m_req.m_data.m_bodyFilePath.clear();
        m_req.m_data.m_fileOffset = 0;
        m_req.m_data.m_fileChunkSize = 0;
        m_req.m_data.m_encodedText.clear();
        m_req.m_contentType.clear();
        m_dropped = true;
    }
    void restore()
    {
        if (!m_dropped)
            return;
        m_req.m_data.copyFrom(m_data);
        m_req.m_contentType.setString(m_contentType);
        m_dropped = false;
    }

private:
    _vmHttpRequest &m_req;
    HttpRequestData m_data;
    StringBuffer m_contentType;
    bool m_dropped = false;
};

// The rounds of one attempt of a request by a request model (a_synchronousRequestTry): each
// round sends the request (one retry after a 407), answers a 401, or follows a redirect on
// a fresh connection, at most kMaxFullRedirects times. The request model is given back with
// its verb, path, body and Authorization field as they were when the attempt ends.
struct HttpConnection::SyncAttempt {
    static const int kMaxFullRedirects = 9;
    HttpConnection *connIn;
    HttpConnPool &pool;
    HttpControl &ctl;
    _clsTls &settings;
    _vmHttpRequest &request;
    HttpResult &result;
    DataBuffer &body;
    SocketParams &sp;
    LogBase &log;
    ProgressMonitor *pm;
    // What the request model is given back with, and the attempt's outcome (logged).
    StringBuffer savedVerb, savedPath;
    HttpBodyStash stash;
    // The request's own Authorization field, taken out while the request goes to another origin.
    StringBuffer ownAuth;
    bool ownAuthHeld = false;
    bool ok = false;
    // Where the request goes now, and the origin of the call (credentials go only there).
    StringBuffer host;
    int port;
    bool tls;
    bool ipv6;
    HttpOrigin origin;
    StringBuffer noLogin, noPassword;
    UrlObject url;
    // The 401 rounds: Digest once, NTLM and Negotiate handshakes with their no-body round.
    VelmoraSSPI sspi;
    bool authDone = false;
    bool noBody = false;
    bool handshake = false;
    bool clearAfterUse = false;
    bool sspiFinished = false;
    int redirects = 0;
    // The connection of this round (a redirect moves to another; the attempt holds a reference).
    HttpConnection *conn;
    HttpAttemptConnRef attemptRef;
    // This round's Authorization value, verb, and whether the response said "close".
    StringBuffer auth;
    StringBuffer verb;
    bool saidClose = false;

    SyncAttempt(HttpConnection *c, HttpConnPool &p, HttpControl &control, _clsTls &s, StringBuffer const &hostIn,
                int portIn, bool tlsIn, bool ipv6In, _vmHttpRequest &req, HttpResult &r, DataBuffer &b,
                SocketParams &params, LogBase &l);
    ~SyncAttempt();
    SyncAttempt(const SyncAttempt &) = delete;
    SyncAttempt &operator=(const SyncAttempt &) = delete;
    bool run();
    // One round: the credentials for its origin, the request, then a 401 or a redirect.
    StepEnd round();
    // To another origin the request's own Authorization field is held back; back at the
    // call's origin it is put in again.
    void holdOwnAuthorization(bool sameOrigin);
    // Sends the request until it is answered, once more with the method a 407 names.
    StepEnd sendUntilAnswered();
    // Generates the header and runs fullHttpRequest; answered tells whether it succeeded.
    StepEnd sendOnce(bool &answered);
    // A 401 while authentication is not done: the next Authorization value, and again when
    // the request goes once more; else the 401 is final.
    StepEnd answer401(bool &again);
    // Whether the Authorization value computed asks for another round (the handshake flags).
    bool nextAuthRound(bool finished);
    // A redirect to follow: resolved, allowed by the application, within the count.
    StepEnd followRedirect();
    // The request moves to the redirect's URL (verb and body by the status) on a fresh
    // connection; next starts the round there.
    StepEnd moveToRedirect(int status);
};

// One GET into the local file (see HttpDownload.cpp for the rules that keep it whole).
struct HttpConnection::DownloadFile {
    HttpConnection &conn;
    UrlObject &url;
    HttpControl &ctl;
    _clsTls &settings;
    const char *localPath;
    bool append;
    bool resume;
    HttpResult &result;
    long long &bytesWritten;
    SocketParams &sp;
    LogBase &log;
    ProgressMonitor *pm = nullptr;
    bool exists = false;
    long long initialSize = 0;
    // Appends write in place (direct); new and resumed downloads go through writePath.
    bool direct = false;
    StringBuffer writePath;
    OutputFile *out = nullptr;
    // The request's outcome and status, and the size of the temporary file.
    bool ok = false;
    int status = 0;
    long long got = 0;

    DownloadFile(HttpConnection &c, UrlObject &u, HttpControl &control, _clsTls &s, const char *path, bool app,
                 bool res, HttpResult &r, long long &written, SocketParams &params, LogBase &l)
        : conn(c), url(u), ctl(control), settings(s), localPath(path), append(app), resume(res), result(r),
          bytesWritten(written), sp(params), log(l)
    {
    }
    ~DownloadFile();
    DownloadFile(const DownloadFile &) = delete;
    DownloadFile &operator=(const DownloadFile &) = delete;
    bool run();
    // Logs the file, notes its size when it is appended to or resumed, sets the resume point.
    StepEnd begin();
    StepEnd openOutput();
    // The quick exchange's single GET into the output, which is then closed.
    StepEnd fetch();
    // An append: a 2xx keeps the bytes (gzip removed), anything else cuts the file back.
    StepEnd finishAppend();
    // The temporary file: dropped after a failure or an error status, else put in place.
    StepEnd finishThroughTemp();
    // A 206 (or other non-200) to a resume: appended to the file when it continues it.
    StepEnd finishResume();
    // A whole content: gzip removed (unless the name is .gz or .tgz), then moved into place.
    StepEnd finishWhole();
};

} // namespace velmora
