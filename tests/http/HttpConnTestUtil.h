// Helpers of the connection tests: one request/response exchange over an HttpConnection,
// driven the way the exchanges drive it (open, header from the request builder, send, read
// header, read body, keep-alive decision).
#pragma once

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpResponseHeader.h"
#include "http/HttpTestUtil.h"
#include "net/SocketParams.h"
#include "system/OutputDataBuffer.h"
#include "tls/TlsSettings.h"

namespace httptest {

struct Outcome {
    bool ok = false;
    int status = 0;
    std::string body;
    size_t bodySize = 0;
    bool stays = false;      // the connection is still open afterwards
    bool newConn = false;    // the open made a new network connection
    std::string log;
};

// The settings object of a test (reference-counted; released at scope end).
struct TlsObj {
    TlsObj() : t(*new velmora::_clsTls()) { t.put_ConnectTimeoutMs(5000); }
    ~TlsObj() { t.decRefCount(); }
    velmora::_clsTls &t;
};

inline Outcome exchange(velmora::HttpConnection &conn, velmora::HttpControl &ctl, velmora::_clsTls &settings,
                        const char *host, int port, bool tls, const char *path, const char *verb = "GET",
                        bool discard = false, const char *ifModifiedSince = nullptr, bool copyBody = true)
{
    using namespace velmora;
    Outcome o;
    RecordLog log;
    SocketParams sp(nullptr);
    StringBuffer h(host);
    bool v6 = HttpConnection::isIpv6Literal(host);
    if (!conn.openHttpConnection(ctl, settings, h, port, tls, v6, sp, log)) {
        o.log = log.lines;
        return o;
    }
    o.newConn = conn.m_openedNewConnection;
    std::string url = std::string(tls ? "https://" : "http://") + (v6 ? "[" : "") + host + (v6 ? "]" : "") + ":" +
                      std::to_string(port) + path;
    StringBuffer header, etag;
    HttpResult result;
    std::string p(path), q;
    size_t qm = p.find('?');
    if (qm != std::string::npos) {
        q = p.substr(qm + 1);
        p = p.substr(0, qm);
    }
    bool proxied = conn.getRoute() == HttpConnection::kRouteForward;
    if (!HttpRequestBuilder::buildQuickRequest(url.c_str(), h, v6, tls, port, verb, p.c_str(),
                                               q.empty() ? nullptr : q.c_str(), ctl, proxied ? &settings : nullptr,
                                               nullptr, result, ifModifiedSince != nullptr, etag, ifModifiedSince, header,
                                               log, nullptr)) {
        o.log = log.lines;
        return o;
    }
    DataBuffer hdr, body;
    OutputDataBuffer out(&body);
    unsigned int t = (unsigned int)ctl.m_readTimeoutMs;
    bool ok = conn.sendRequestHeader(header, t, sp, settings, log) &&
              conn.readResponseHeader(ctl, &conn.m_rcvdWhileSending, hdr, sp, log) &&
              result.m_responseHeader.setRhFromDb(hdr, log);
    if (ok) {
        o.status = result.m_responseHeader.getStatusCode();
        if (std::string(verb) != "HEAD")
            ok = conn.readResponseBody(ctl, result, &conn.m_rcvdWhileSending, out, discard, sp, log);
        if (ok)
            ok = conn.checkUngzipResponse(ctl, body, result, nullptr, log);
        if (ok && o.status < 300)
            ok = conn.checkRequiredContentType(ctl, result, nullptr, log);
        if (ok)
            conn.checkCloseConnection(false, ctl, result, nullptr, log);
    }
    if (!ok)
        conn.quickCloseHttpConnection(nullptr, log, false);
    o.ok = ok;
    o.bodySize = body.getSize();
    if (copyBody)
        o.body.assign((const char *)body.getData2(), body.getSize());
    o.stays = !conn.isNonConnectedHttp(log);
    o.log = log.lines;
    return o;
}

} // namespace httptest
