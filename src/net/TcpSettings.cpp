// SOCKS, HTTP proxy and TCP connection settings.
#include "net/TcpSettings.h"

#include "api/VmSettings.h"
#include "foundation/LogBase.h"
#include "system/Registry.h"

#include <new>
#include <stdlib.h>
#include <string.h>

namespace velmora {

// ---------------- SOCKS ----------------

_clsSocksClient::_clsSocksClient() : m_socksPort(1080), m_socksVersion(0)
{
    m_socksPassword.setSecureX(true);
}

_clsSocksClient::~_clsSocksClient() {}

void _clsSocksClient::get_SocksPassword(XString &out)
{
    out.setSecureX(true);
    out.copyFromX(m_socksPassword);
}

void _clsSocksClient::put_SocksPassword(XString &v)
{
    v.setSecureX(true);
    m_socksPassword.copyFromX(v);
}

void _clsSocksClient::put_SocksVersion(int v)
{
    m_socksVersion = (v == 4 || v == 5) ? (unsigned int)v : 0;
}

void _clsSocksClient::getSocksHostnameAnsi(StringBuffer &out)
{
    out.append(m_socksHostname.getAnsi());
}

void _clsSocksClient::getSocksUsernameAnsi(StringBuffer &out)
{
    out.append(m_socksUsername.getAnsi());
}

void _clsSocksClient::getSocksPasswordAnsi(StringBuffer &out)
{
    out.setSecureBuf(true);
    out.append(m_socksPassword.getAnsi());
}

// ---------------- HTTP proxy ----------------

_clsHttpProxyClient::_clsHttpProxyClient()
    : m_httpProxyDirectTls(false), m_httpProxyPort(80), m_useIEProxy(false), m_httpProxyForHttp(true)
{
}

_clsHttpProxyClient::~_clsHttpProxyClient() {}

_clsHttpProxyClient *_clsHttpProxyClient::createNewCls()
{
    return new (std::nothrow) _clsHttpProxyClient();
}

void _clsHttpProxyClient::put_HttpProxyHostname(XString &v)
{
    StringBuffer sb;
    sb.append(v.getUtf8());
    sb.toLowerCase();
    sb.replaceAllOccurances("http://", "");
    sb.replaceAllOccurances("https://", "");
    sb.removeCharOccurances('/');
    m_httpProxyHostname.setFromUtf8(sb.getString());
}

void _clsHttpProxyClient::setProxyHostnameAndPort(const char *text)
{
    StringBuffer sb;
    sb.append(text ? text : "");
    const char *s = sb.getString();
    const char *colon = strchr(s, ':');
    if (colon) {
        StringBuffer host;
        host.appendN(s, (unsigned int)(colon - s));
        m_httpProxyHostname.setFromUtf8(host.getString());
        int port = atoi(colon + 1);
        m_httpProxyPort = port > 0 ? port : 80;
    } else {
        m_httpProxyHostname.setFromUtf8(s);
        m_httpProxyPort = 80;
    }
}

bool _clsHttpProxyClient::hasHttpProxy()
{
    return !m_httpProxyHostname.isEmpty() && m_httpProxyPort != 0;
}

bool _clsHttpProxyClient::httpProxyAuthRequiresConnectTunnel()
{
    StringBuffer &m = m_httpProxyAuthMethod.getUtf8Sb();
    return m.equalsIgnoreCase("ntlm") || m.equalsIgnoreCase("digest") || m.equalsIgnoreCase("negotiate");
}

bool _clsHttpProxyClient::getEffectiveProxy(bool tls, StringBuffer &host, int &port, LogBase &log)
{
    host.clear();
    if (m_httpProxyHostname.isEmpty() && m_useIEProxy) {
        LogContextExitor ctx(log, "GetIEProxySetting");
        StringBuffer setting;
        bool enabled = false;
        VM_Registry::GetIEProxySetting(tls ? "https" : "http", setting, enabled, log);
        if (setting.getSize() != 0 && log.m_verboseLogging) {
            log.LogDataSb("IE_Proxy", setting);
            log.LogDataBool("IE_ProxyEnabled", enabled);
        }
        if (enabled && setting.getSize() != 0)
            setProxyHostnameAndPort(setting.getString());
    }
    host.append(m_httpProxyHostname.getUtf8());
    port = m_httpProxyPort;
    return true;
}

void _clsHttpProxyClient::copyHttpProxyInfo(_clsHttpProxyClient &other)
{
    m_httpProxyAuthMethod.copyFromX(other.m_httpProxyAuthMethod);
    m_httpProxyUsername.copyFromX(other.m_httpProxyUsername);
    m_httpProxyPassword.copyFromX(other.m_httpProxyPassword);
    m_httpProxyDomain.copyFromX(other.m_httpProxyDomain);
    m_httpProxyHostname.copyFromX(other.m_httpProxyHostname);
    m_httpProxyPort = other.m_httpProxyPort;
    m_useIEProxy = other.m_useIEProxy;
    m_httpProxyDirectTls = other.m_httpProxyDirectTls;
}

void _clsHttpProxyClient::clearHttpProxy()
{
    m_httpProxyAuthMethod.clear();
    m_httpProxyUsername.clear();
    m_httpProxyPassword.clear();
    m_httpProxyDomain.clear();
    m_httpProxyHostname.clear();
    m_httpProxyDirectTls = false;
    m_httpProxyPort = 80;
}

void _clsHttpProxyClient::logHttpProxyInfo(LogBase &log)
{
    LogContextExitor ctx(log, "httpProxyInfo");
    log.LogDataX("HttpProxyAuthMethod", m_httpProxyAuthMethod);
    log.LogDataX("HttpProxyUsername", m_httpProxyUsername);
    log.LogDataX("HttpProxyNtlmDomain", m_httpProxyDomain);
    log.LogDataX("HttpProxyHostname", m_httpProxyHostname);
    log.LogDataLong("HttpProxyPort", m_httpProxyPort);
    log.LogDataBool("HttpProxyDirectTls", m_httpProxyDirectTls);
}

// ---------------- TCP ----------------

_clsTcp::_clsTcp()
    : m_soSndBuf((unsigned int)VmSettings::m_socketSendBufSize), m_sndBufSystemDefault(VmSettings::m_socketSendBufSize == 0),
      m_soRcvBuf((unsigned int)VmSettings::m_socketRecvBufSize), m_rcvBufSystemDefault(VmSettings::m_socketRecvBufSize == 0),
      m_tcpNoDelay(false), m_clientPort(0), m_connectTimeoutMs(30000), m_preferIpv6(VmSettings::m_preferIpv6),
      m_bandwidthThrottleUp(0), m_bandwidthThrottleDown(0), m_connectFailReason(0)
{
}

_clsTcp::~_clsTcp() {}

void _clsTcp::put_SoRcvBuf(int n)
{
    m_soRcvBuf = (unsigned int)n;
    m_rcvBufSystemDefault = (n == 0);
}

void _clsTcp::put_SoSndBuf(int n)
{
    m_soSndBuf = (unsigned int)n;
    m_sndBufSystemDefault = (n == 0);
}

void _clsTcp::get_ClientIpAddress(XString &out)
{
    out.setFromUtf8(m_clientIpAddress.getString());
}

void _clsTcp::put_ClientIpAddress(XString &v)
{
    m_clientIpAddress.clear();
    m_clientIpAddress.append(v.getUtf8());
    m_clientIpAddress.trim2();
    m_clientIpAddress.replaceFirstOccurance("http://", "", false);
    m_clientIpAddress.replaceFirstOccurance("https://", "", false);
    m_clientIpAddress.removeCharOccurances('/');
}

} // namespace velmora
