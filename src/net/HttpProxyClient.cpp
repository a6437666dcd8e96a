// HTTP CONNECT exchange with a proxy: request, bounded reply reading and the Basic retry.
#include "net/HttpProxyClient.h"

#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "net/HeaderFieldText.h"
#include "net/ProxyNtlmLogin.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "net/VelmoraSocket.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

namespace velmora {

namespace {

const unsigned int kReasonProxyAuth = 50;

bool sendText(VelmoraSocket &sock, StringBuffer &text, unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    return sock.tcpSendString(text, 2048, false, maxWaitMs, log, params);
}

void logMaskedRequest(LogBase &log, StringBuffer const &request)
{
    StringBuffer shown;
    shown.append(request);
    HttpProxyClient::maskHeaderValues(shown, "Proxy-Authorization");
    shown.trimTrailingCRLFs();
    log.LogDataSb("connectRequest", shown);
}

void logMaskedReply(LogBase &log, const char *name, StringBuffer const &reply)
{
    StringBuffer shown;
    shown.append(reply);
    HttpProxyClient::maskHeaderValues(shown, "Proxy-Authenticate");
    shown.trim2();
    log.LogDataSb(name, shown);
}

void firstLineOf(StringBuffer const &text, StringBuffer &line)
{
    line.clear();
    const char *s = text.getString();
    const char *cr = strchr(s, '\r');
    line.appendN(s, cr ? (unsigned int)(cr - s) : text.getSize());
}

} // namespace

void HttpProxyClient::maskHeaderValues(StringBuffer &text, const char *name)
{
    StringBuffer key;
    key.append(name);
    key.appendChar(':');
    StringBuffer out;
    const char *s = text.getString();
    for (;;) {
        const char *hit = strstr(s, key.getString());
        if (!hit)
            break;
        const char *valueStart = hit + key.getSize();
        out.appendN(s, (unsigned int)(valueStart - s));
        out.append(" ****");
        const char *end = strstr(valueStart, "\r\n");
        if (!end) {
            s = valueStart + strlen(valueStart);
            break;
        }
        s = end;
    }
    out.append(s);
    text.secureClear();
    text.append(out);
}

void HttpProxyClient::buildConnectRequest(StringBuffer const &host, int port, const char *basicUser,
                                          const char *basicPassword, StringBuffer &request)
{
    if (!basicUser) {
        buildConnectRequestAuth(host, port, nullptr, nullptr, request);
        return;
    }
    StringBuffer cred;
    cred.setSecureBuf(true);
    cred.append(basicUser);
    cred.appendChar(':');
    cred.append(basicPassword ? basicPassword : "");
    StringBuffer b64;
    b64.setSecureBuf(true);
    ContentCoding::encodeBase64_noCrLf(cred.getString(), cred.getSize(), b64);
    cred.secureClear();
    buildConnectRequestAuth(host, port, "Basic", b64.getString(), request);
    b64.secureClear();
}

void HttpProxyClient::buildConnectRequestAuth(StringBuffer const &host, int port, const char *scheme,
                                              const char *credentials, StringBuffer &request)
{
    request.clear();
    request.append("CONNECT ");
    request.append(host);
    if (port != 80) {
        request.appendChar(':');
        request.append(port);
    }
    request.append(" HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n");
    if (scheme) {
        request.append("Proxy-Authorization: ");
        request.append(scheme);
        request.appendChar(' ');
        request.append(credentials ? credentials : "");
        request.append("\r\n");
    }
    request.append("Host: ");
    request.append(host);
    request.append("\r\n\r\n");
}

int HttpProxyClient::replyStatus(StringBuffer const &replyText)
{
    StringBuffer line;
    firstLineOf(replyText, line);
    const char *s = line.getString();
    if (strncmp(s, "HTTP/", 5) != 0)
        return 0;
    const char *sp = strchr(s, ' ');
    if (!sp)
        return 0;
    ++sp;
    int v = 0;
    for (int i = 0; i < 3; ++i) {
        if (sp[i] < '0' || sp[i] > '9')
            return 0;
        v = v * 10 + (sp[i] - '0');
    }
    if (sp[3] != 0 && sp[3] != ' ')
        return 0;
    return v;
}

bool HttpProxyClient::readLine(VelmoraSocket &sock, unsigned int maxLen, unsigned int maxWaitMs, DataBuffer &line,
                               SocketParams &params, LogBase &log)
{
    // One byte at a time: the tunnel's first bytes after the reply must stay in the socket.
    for (;;) {
        if (line.getSize() >= maxLen) {
            log.LogError("HTTP proxy response line too long.");
            return false;
        }
        unsigned char c = 0;
        unsigned int got = 0;
        if (!sock.sockRecvN_buf(&c, 1, maxWaitMs, params, log, got) || got != 1)
            return false;
        line.appendChar(c);
        if (c == '\n')
            return true;
    }
}

bool HttpProxyClient::consumeChunkedResponse(VelmoraSocket &sock, unsigned int maxWaitMs, SocketParams &params,
                                             LogBase &log, DataBuffer &body)
{
    for (;;) {
        DataBuffer line;
        if (!readLine(sock, 1024, maxWaitMs, line, params, log)) {
            sock.terminateConnection(false, maxWaitMs, params.m_pm, log);
            log.LogError("Failed to get chunked HTTP proxy response (1)");
            return false;
        }
        StringBuffer text;
        text.append(line);
        text.trim2();
        if (text.getSize() == 0)
            return true;
        char *end = nullptr;
        unsigned long size = strtoul(text.getString(), &end, 16);
        if (end == text.getString()) {
            sock.terminateConnection(false, maxWaitMs, params.m_pm, log);
            log.LogError("Failed to get chunked HTTP proxy response (1)");
            return false;
        }
        if (size == 0) {
            DataBuffer last;
            return readLine(sock, 1024, maxWaitMs, last, params, log);
        }
        if (size > kMaxBodySize || body.getSize() + size > kMaxBodySize) {
            sock.terminateConnection(false, maxWaitMs, params.m_pm, log);
            log.LogError("HTTP proxy response body exceeds 1 MiB.");
            return false;
        }
        unsigned char *dst = body.getAppendPtr((unsigned int)size);
        if (!dst)
            return false;
        unsigned int got = 0;
        if (!sock.sockRecvN_buf(dst, (unsigned int)size, maxWaitMs, params, log, got) || got != size) {
            sock.terminateConnection(false, maxWaitMs, params.m_pm, log);
            log.LogError("Failed to get chunked HTTP proxy response (2)");
            return false;
        }
        body.addToSize((unsigned int)size);
        unsigned char crlf[2];
        if (!sock.sockRecvN_buf(crlf, 2, maxWaitMs, params, log, got) || got != 2) {
            sock.terminateConnection(false, maxWaitMs, params.m_pm, log);
            log.LogError("Failed to get chunked HTTP proxy response (3)");
            return false;
        }
    }
}

bool HttpProxyClient::readConnectReply(VelmoraSocket &sock, unsigned int maxWaitMs, StringBuffer &replyText,
                                       SocketParams &params, LogBase &log)
{
    replyText.clear();
    DataBuffer header;
    for (;;) {
        DataBuffer line;
        unsigned int room = header.getSize() < kMaxHeaderSize ? kMaxHeaderSize - header.getSize() : 0;
        if (room == 0) {
            log.LogError("HTTP proxy response header exceeds 64 KiB.");
            return false;
        }
        if (!readLine(sock, room, maxWaitMs, line, params, log)) {
            log.LogError("Failed to read CONNECT response.");
            return false;
        }
        header.append(line);
        if ((line.getSize() == 2 && line.getData2()[0] == '\r') || line.getSize() == 1)
            break;
    }
    replyText.append(header);
    params.m_proxyResponseHeader.setString(replyText.getString());
    logMaskedReply(log, "connectResponseHeader", replyText);

    if (replyText.containsSubstringNoCase("Transfer-Encoding: Chunked")) {
        log.LogInfo("Reading chunked HTTP proxy response...");
        DataBuffer body;
        if (!consumeChunkedResponse(sock, maxWaitMs, params, log, body)) {
            log.LogError("Failed to read chunked response.");
            return false;
        }
        replyText.append(body);
        return true;
    }
    StringBuffer cl;
    if (HeaderFieldText::getHeaderField(replyText.getString(), "Content-Length", cl)) {
        cl.trim2();
        long long n = atoll(cl.getString());
        if (log.m_verboseLogging)
            log.LogDataInt64("contentLength", n);
        if (n > (long long)kMaxBodySize) {
            log.LogError("HTTP proxy response body exceeds 1 MiB.");
            return false;
        }
        unsigned char piece[128];
        while (n > 0) {
            unsigned int want = n > 128 ? 128 : (unsigned int)n;
            unsigned int got = 0;
            if (!sock.sockRecvN_buf(piece, want, maxWaitMs, params, log, got) || got != want)
                return false;
            n -= want;
        }
    }
    return true;
}

bool HttpProxyClient::proxyConnectNtlm(StringBuffer const &proxyHost, int proxyPort, StringBuffer const &host,
                                       int port, XString &user, XString &password, XString &domain,
                                       VelmoraSocket &sock, unsigned int maxWaitMs, _clsTcp &settings,
                                       SocketParams &params, LogBase &log, bool &reconnectMarker)
{
    LogContextExitor ctx(log, "proxyConnectNtlm");
    reconnectMarker = false;
    params.initFlags();
    ProxyNtlmLogin *ntlm = ProxyNtlmLogin::create(user, password, domain);
    if (!ntlm)
        return false;
    std::unique_ptr<ProxyNtlmLogin> owner(ntlm);

    StringBuffer proxy;
    proxy.append(proxyHost);
    if (!sock.connectSocket(proxy, proxyPort, settings, params, log)) {
        log.LogError("Failed to connect to HTTP proxy server.");
        return false;
    }
    XString type1;
    if (!ntlm->genType1(type1, log))
        return false;
    StringBuffer request;
    buildConnectRequestAuth(host, port, "NTLM", type1.getUtf8(), request);
    {
        StringBuffer shown;
        shown.append(request);
        shown.trimTrailingCRLFs();
        log.LogDataSb("ConnectRequest", shown);
    }
    log.LogInfo("Sending CONNECT with NTLM Type1 message to proxy...");
    if (!sendText(sock, request, maxWaitMs, params, log)) {
        log.LogError("Failed to send CONNECT request.");
        return false;
    }
    log.LogInfo("Receiving NTLM TYPE2 message from proxy...");
    StringBuffer reply;
    if (!readConnectReply(sock, maxWaitMs, reply, params, log)) {
        log.LogError("Failed to read CONNECT NTLM TYPE1 response.");
        log.LogDataLong("numBytesReceived", reply.getSize());
        return false;
    }
    if (reply.containsSubstring("WinGate Engine") || reply.containsSubstring("ISA Server requires authorization"))
        reconnectMarker = true;
    if (log.m_verboseLogging)
        logMaskedReply(log, "type1ResponseHeader", reply);
    params.m_proxyResponseHeader.setString(reply);

    const char *hit = strstr(reply.getString(), "Proxy-Authenticate: NTLM ");
    if (!hit) {
        params.m_connectFailReason = kReasonProxyAuth;
        params.m_connectFailed = true;
        log.LogError("Error response from CONNECT request. (2)");
        logMaskedReply(log, "ConnectResponse", reply);
        return false;
    }
    hit += strlen("Proxy-Authenticate: NTLM ");
    const char *end = hit;
    while (*end && *end != '\r' && *end != '\n')
        ++end;
    XString challenge;
    challenge.appendUtf8N(hit, (unsigned int)(end - hit));
    challenge.trim2();
    log.LogDataX("NtlmChallenge", challenge);

    XString type3;
    if (!ntlm->genType3(challenge, type3, log)) {
        log.LogError("Failed to generate NTLM Type 3 message.");
        return false;
    }
    buildConnectRequestAuth(host, port, "NTLM", type3.getUtf8(), request);
    log.LogInfo("Sending CONNECT with NTLM Type3 message to proxy...");
    bool sent = sendText(sock, request, maxWaitMs, params, log);
    request.secureClear();
    if (!sent) {
        log.LogError("Failed to send CONNECT request.");
        return false;
    }
    if (!readConnectReply(sock, maxWaitMs, reply, params, log))
        return false;
    if (log.m_verboseLogging)
        logMaskedReply(log, "type3ResponseHeader", reply);
    params.m_proxyResponseHeader.setString(reply);
    // Only a 2xx answer opens the tunnel (a 407 of an HTTP/1.0 proxy is a failure too).
    int status = replyStatus(reply);
    if (status < 200 || status > 299) {
        if (status == 407) {
            params.m_connectFailReason = kReasonProxyAuth;
            params.m_connectFailed = true;
        }
        StringBuffer firstLine;
        firstLineOf(reply, firstLine);
        log.LogError("Non-success CONNECT response.");
        log.LogDataSb("firstResponseLine", firstLine);
        return false;
    }
    return true;
}

bool HttpProxyClient::httpProxyConnect(bool tls, VelmoraSocket &sock, StringBuffer const &host, int port,
                                       unsigned int maxWaitMs, _clsTcp &settings, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "httpProxyConnect");
    params.initFlags();
    StringBuffer proxyHost;
    int proxyPort = 0;
    settings.getEffectiveProxy(tls, proxyHost, proxyPort, log);
    XString method, user, password, domain;
    settings.get_HttpProxyAuthMethod(method);
    method.trim2();
    settings.get_HttpProxyUsername(user);
    settings.get_HttpProxyPassword(password);
    settings.get_HttpProxyDomain(domain);
    log.LogDataSb("proxyHostname", proxyHost);
    log.LogDataLong("proxyPort", proxyPort);
    if (method.isEmpty())
        log.LogInfo("No proxy authentication method specified.");
    else
        log.LogDataX("proxyAuthMethod", method);
    if (!user.isEmpty())
        log.LogDataX("proxyUsername", user);
    if (proxyPort == 0 || proxyHost.getSize() == 0) {
        log.LogError("No HTTP proxy hostname and/or port");
        return false;
    }
    bool isNtlm = method.getUtf8Sb().equalsIgnoreCase("ntlm");
    if (isNtlm && !user.isEmpty()) {
        bool marker = false;
        bool ok = proxyConnectNtlm(proxyHost, proxyPort, host, port, user, password, domain, sock, maxWaitMs, settings,
                                   params, log, marker);
        log.LogInfo(ok ? "NTLM proxy connect success" : "NTLM proxy connect failed");
        return ok;
    }

    bool retried = false;
    for (;;) {
        if (!sock.connectSocket(proxyHost, proxyPort, settings, params, log)) {
            log.LogError("Failed to connect to HTTP proxy server.");
            return false;
        }
        bool sendBasic = method.getUtf8Sb().equalsIgnoreCase("basic") && !user.isEmpty();
        StringBuffer request;
        buildConnectRequest(host, port, sendBasic ? user.getUtf8() : nullptr, sendBasic ? password.getUtf8() : nullptr,
                            request);
        logMaskedRequest(log, request);
        bool sent = sendText(sock, request, maxWaitMs, params, log);
        request.secureClear();
        if (!sent) {
            log.LogError("Failed to send CONNECT request.");
            return false;
        }
        StringBuffer reply;
        if (!readConnectReply(sock, maxWaitMs, reply, params, log))
            return false;
        StringBuffer firstLine;
        firstLineOf(reply, firstLine);
        log.LogDataSb("firstLine", firstLine);
        int status = replyStatus(reply);
        if (status == 407) {
            params.m_connectFailReason = kReasonProxyAuth;
            params.m_connectFailed = true;
            log.LogInfo("Proxy authentication is required.");
            StringBuffer hdr;
            hdr.append(reply);
            const char *s = hdr.getString();
            const char *e = strstr(s, "\r\n\r\n");
            if (e)
                hdr.shorten(hdr.getSize() - (unsigned int)(e - s));
            logMaskedReply(log, "proxyResponseHeader", hdr);
            hdr.trimInsideSpaces();
            bool offersBasic = hdr.containsSubstringNoCase("Proxy-Authenticate: Basic");
            bool offersNtlm = hdr.containsSubstringNoCase("Proxy-Authenticate: NTLM");
            if (offersBasic)
                log.LogInfo("The server supports the Basic proxy authentication method.");
            if (offersNtlm)
                log.LogInfo("The server supports the NTLM proxy authentication method.");
            // Falling back to Basic is allowed only when no method, or Basic itself, was
            // configured: a configured Digest or Negotiate method never sends the password
            // in the clear.
            bool basicAllowed = method.isEmpty() || method.getUtf8Sb().equalsIgnoreCase("basic");
            if (!isNtlm && offersBasic && basicAllowed) {
                method.setFromUtf8("Basic");
                if (retried) {
                    log.LogInfo("HTTP proxy connect failed");
                    return false;
                }
                log.LogInfo("Re-sending with Basic Authorization header...");
                retried = true;
                continue;
            }
            if (!isNtlm && !offersNtlm) {
                log.LogError("The proxy offers no authentication method that is configured.");
                log.LogInfo("HTTP proxy connect failed");
                return false;
            }
            log.LogInfo("Re-trying with NTLM proxy authentication...");
            bool marker = false;
            bool ok = proxyConnectNtlm(proxyHost, proxyPort, host, port, user, password, domain, sock, maxWaitMs,
                                       settings, params, log, marker);
            log.LogInfo(ok ? "HTTP proxy connect success" : "HTTP proxy connect failed");
            return ok;
        }
        // Only a 2xx status opens the tunnel.
        if (status >= 200 && status <= 299) {
            log.LogInfo("HTTP proxy connect success");
            return true;
        }
        log.LogError("Non-success CONNECT response.");
        log.LogDataSb("firstResponseLine", firstLine);
        log.LogInfo("HTTP proxy connect failed");
        return false;
    }
}

} // namespace velmora
