// HTTP CONNECT proxy client: makes a raw socket into a tunnel to a destination through an
// HTTP proxy, sending Basic credentials when configured or when the proxy asks for them.
//
// Only a 2xx status opens the tunnel. A Basic retry happens only when no method (or "Basic")
// is configured, so a configured Digest or Negotiate method never sends the password in the
// clear. The reply header is limited to 64 KiB and its body to 1 MiB. NTLM (proxyConnectNtlm)
// runs the Type 1 / Type 2 / Type 3 exchange of the HTTP client's NTLM engine (ClsNtlm, through
// ProxyNtlmLogin) on one connection; only a 2xx answer to the Type 3 opens the tunnel.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;
class SocketParams;
class VelmoraSocket;
class XString;
class _clsTcp;

class HttpProxyClient {
public:
    static const unsigned int kMaxHeaderSize = 65536;
    static const unsigned int kMaxBodySize = 1048576;

    HttpProxyClient() {}
    virtual ~HttpProxyClient() {}

    static bool httpProxyConnect(bool tls, VelmoraSocket &sock, StringBuffer const &host, int port,
                                 unsigned int maxWaitMs, _clsTcp &settings, SocketParams &params, LogBase &log);
    static bool proxyConnectNtlm(StringBuffer const &proxyHost, int proxyPort, StringBuffer const &host, int port,
                                 XString &user, XString &password, XString &domain, VelmoraSocket &sock,
                                 unsigned int maxWaitMs, _clsTcp &settings, SocketParams &params, LogBase &log,
                                 bool &reconnectMarker);
    static bool consumeChunkedResponse(VelmoraSocket &sock, unsigned int maxWaitMs, SocketParams &params,
                                       LogBase &log, DataBuffer &body);

    // Reads a reply header (through the empty line, at most kMaxHeaderSize bytes) and its
    // body (chunked or by Content-Length, at most kMaxBodySize bytes, discarded); the header
    // text, followed by a chunked body's text, lands in replyText.
    static bool readConnectReply(VelmoraSocket &sock, unsigned int maxWaitMs, StringBuffer &replyText,
                                 SocketParams &params, LogBase &log);
    // The status number of the first line ("HTTP/1.x NNN ..."); 0 when there is none.
    static int replyStatus(StringBuffer const &replyText);
    // The CONNECT request (without NTLM); basicUser non-null adds a Basic header.
    static void buildConnectRequest(StringBuffer const &host, int port, const char *basicUser,
                                    const char *basicPassword, StringBuffer &request);
    // The CONNECT request with "Proxy-Authorization: scheme credentials" (none for a null scheme).
    static void buildConnectRequestAuth(StringBuffer const &host, int port, const char *scheme,
                                        const char *credentials, StringBuffer &request);
    // Replaces the value of every field named name (followed by ':') up to its CR LF with " ****".
    static void maskHeaderValues(StringBuffer &text, const char *name);

private:
    static bool readLine(VelmoraSocket &sock, unsigned int maxLen, unsigned int maxWaitMs, DataBuffer &line,
                         SocketParams &params, LogBase &log);
};

} // namespace velmora
