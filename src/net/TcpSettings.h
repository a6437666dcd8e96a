// The connection settings of every object that makes network connections.
//
// _clsSocksClient: the SOCKS proxy (host, port, version, user name, password; the password is a
// secure string, wiped when freed). _clsHttpProxyClient: the HTTP proxy, including the
// user's Internet proxy setting read from the registry stand-in when UseIEProxy is on.
// _clsTcp: both of them plus the API frame and the TCP settings read on every connect
// (connect time limit, local bind address and port, buffer sizes, TCP_NODELAY, IPv6
// preference, bandwidth limits) and the reason of the last connect failure.
// The settings belong to their object; nothing here touches the network.
#pragma once

#include "api/ClsBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/WaitTime.h"
#include "foundation/XString.h"

namespace velmora {

class ClsCert;
class DataBuffer;
class LogBase;
class SystemCertsHolder;

class _clsSocksClient {
public:
    _clsSocksClient();
    virtual ~_clsSocksClient();

    void get_SocksHostname(XString &out) { out.copyFromX(m_socksHostname); }
    void put_SocksHostname(XString &v) { m_socksHostname.copyFromX(v); }
    void get_SocksUsername(XString &out) { out.copyFromX(m_socksUsername); }
    void put_SocksUsername(XString &v) { m_socksUsername.copyFromX(v); }
    void get_SocksPassword(XString &out);
    void put_SocksPassword(XString &v);
    int get_SocksPort() const { return (int)m_socksPort; }
    void put_SocksPort(int v) { m_socksPort = (unsigned int)v; }
    int get_SocksVersion() const { return (int)m_socksVersion; }
    // 4 and 5 are kept; anything else means no SOCKS proxy.
    void put_SocksVersion(int v);
    void getSocksHostnameAnsi(StringBuffer &out);
    void getSocksUsernameAnsi(StringBuffer &out);
    void getSocksPasswordAnsi(StringBuffer &out);

    unsigned int m_socksPort;
    unsigned int m_socksVersion;
    XString m_socksUsername;
    XString m_socksPassword;
    XString m_socksHostname;
};

class _clsHttpProxyClient {
public:
    _clsHttpProxyClient();
    virtual ~_clsHttpProxyClient();
    static _clsHttpProxyClient *createNewCls();

    void get_HttpProxyAuthMethod(XString &out) { out.copyFromX(m_httpProxyAuthMethod); }
    void put_HttpProxyAuthMethod(XString &v) { m_httpProxyAuthMethod.copyFromX(v); }
    void get_HttpProxyUsername(XString &out) { out.copyFromX(m_httpProxyUsername); }
    void put_HttpProxyUsername(XString &v) { m_httpProxyUsername.copyFromX(v); }
    void get_HttpProxyPassword(XString &out) { out.copyFromX(m_httpProxyPassword); }
    void put_HttpProxyPassword(XString &v) { m_httpProxyPassword.copyFromX(v); }
    void get_HttpProxyDomain(XString &out) { out.copyFromX(m_httpProxyDomain); }
    void put_HttpProxyDomain(XString &v) { m_httpProxyDomain.copyFromX(v); }
    void get_HttpProxyHostname(XString &out) { out.copyFromX(m_httpProxyHostname); }
    // Lower-cased, without any "http://", "https://" or '/'.
    void put_HttpProxyHostname(XString &v);
    int get_HttpProxyPort() const { return m_httpProxyPort; }
    void put_HttpProxyPort(int v) { m_httpProxyPort = v; }
    bool get_HttpProxyDirectTls() const { return m_httpProxyDirectTls; }
    void put_HttpProxyDirectTls(bool b) { m_httpProxyDirectTls = b; }
    bool get_HttpProxyForHttp() const { return m_httpProxyForHttp; }
    void put_HttpProxyForHttp(bool b) { m_httpProxyForHttp = b; }
    bool get_UseIEProxy() const { return m_useIEProxy; }
    void put_UseIEProxy(bool b) { m_useIEProxy = b; }

    // "host:port" (port 80 when missing or not above 0) or "host" (port 80).
    void setProxyHostnameAndPort(const char *text);
    bool hasHttpProxy();
    bool httpProxyAuthRequiresConnectTunnel();
    // The proxy to use: the explicit host, else (with UseIEProxy) the user's enabled
    // Internet proxy setting for "https" or "http", stored for later calls.
    bool getEffectiveProxy(bool tls, StringBuffer &host, int &port, LogBase &log);
    void copyHttpProxyInfo(_clsHttpProxyClient &other);
    void clearHttpProxy();
    void logHttpProxyInfo(LogBase &log);

    XString m_httpProxyAuthMethod;
    XString m_httpProxyUsername;
    XString m_httpProxyPassword;
    XString m_httpProxyDomain;
    XString m_httpProxyHostname;
    bool m_httpProxyDirectTls;
    int m_httpProxyPort;
    bool m_useIEProxy;
    bool m_httpProxyForHttp;
};

class _clsTcp : public _clsSocksClient, public _clsHttpProxyClient, public ClsBase {
public:
    _clsTcp();
    ~_clsTcp() override;

    virtual void put_SoRcvBuf(int n);
    virtual void put_SoSndBuf(int n);
    virtual void put_TcpNoDelay(bool b) { m_tcpNoDelay = b; }
    virtual void put_BandwidthThrottleUp(int n) { m_bandwidthThrottleUp = (unsigned int)n; }
    virtual void put_BandwidthThrottleDown(int n) { m_bandwidthThrottleDown = (unsigned int)n; }

    int get_SoRcvBuf() const { return (int)m_soRcvBuf; }
    int get_SoSndBuf() const { return (int)m_soSndBuf; }
    bool get_TcpNoDelay() const { return m_tcpNoDelay; }
    int get_BandwidthThrottleUp() const { return (int)m_bandwidthThrottleUp; }
    int get_BandwidthThrottleDown() const { return (int)m_bandwidthThrottleDown; }
    int get_ConnectTimeout() const { return m_connectTimeoutMs / 1000; }
    void put_ConnectTimeout(int seconds) { m_connectTimeoutMs = WaitTime::secondsToMs(seconds); }
    int get_ConnectTimeoutMs() const { return m_connectTimeoutMs; }
    void put_ConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }
    void get_ClientIpAddress(XString &out);
    // Trimmed, without the first "http://" and "https://" and without any '/'.
    void put_ClientIpAddress(XString &v);
    int get_ClientPort() const { return (int)m_clientPort; }
    void put_ClientPort(int v) { m_clientPort = (unsigned int)v; }
    bool get_PreferIpv6() const { return m_preferIpv6; }
    void put_PreferIpv6(bool b) { m_preferIpv6 = b; }
    int get_ConnectFailReason() const { return (int)m_connectFailReason; }

    // ---- RFC 3161 time-stamps (TcpTimeStamp.cpp) ----
    // The DER TimeStampReq for the base64 hash value (out cleared first); false for an
    // unknown hash name or a value of the wrong length.
    bool createTimestampRequest(XString &hashAlg, XString &hashVal64, XString &policyOid, bool addNonce,
                                bool reqTsaCert, DataBuffer &out, LogBase &log);
    // Checks the reply to the request that was sent (its DER): the token's signature with the
    // repository (tsaCert's certificates merged in first) and its message imprint and nonce
    // against the request's. -1 bad reply or no repository, -2 verification or match failure,
    // else the PKIStatus. out receives the token's DER; the status goes to LastJsonData.
    int verifyTimestampReply(DataBuffer &reply, DataBuffer &request, ClsCert *tsaCert, SystemCertsHolder &certs,
                             DataBuffer &out, LogBase &log);

    unsigned int m_soSndBuf;
    bool m_sndBufSystemDefault;
    unsigned int m_soRcvBuf;
    bool m_rcvBufSystemDefault;
    bool m_tcpNoDelay;
    StringBuffer m_clientIpAddress;
    unsigned int m_clientPort;
    int m_connectTimeoutMs;
    bool m_preferIpv6;
    unsigned int m_bandwidthThrottleUp;
    unsigned int m_bandwidthThrottleDown;
    unsigned int m_connectFailReason;
};

} // namespace velmora
