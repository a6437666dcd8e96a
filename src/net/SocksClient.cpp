// SOCKS4 and SOCKS5 CONNECT exchanges.
#include "net/SocksClient.h"

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/XString.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "net/VelmoraSocket.h"

#include <string.h>

namespace velmora {

namespace {

void reportProgress(SocketParams &params, const char *name, StringBuffer &socksHost, int port)
{
    if (!params.m_pm)
        return;
    StringBuffer text;
    text.append(socksHost);
    text.appendChar(':');
    text.append(port);
    params.m_pm->progressInfo(name, text.getString());
}

bool sendAll(VelmoraSocket &sock, const DataBuffer &req, unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    unsigned int sent = 0;
    return sock.sockSend(req.getData2(), req.getSize(), 2048, true, false, maxWaitMs, sent, log, params) &&
           sent == req.getSize();
}

bool recvExact(VelmoraSocket &sock, unsigned char *buf, unsigned int n, unsigned int maxWaitMs, SocketParams &params,
               LogBase &log)
{
    unsigned int got = 0;
    return sock.sockRecvN_buf(buf, n, maxWaitMs, params, log, got) && got == n;
}

} // namespace

// ---------------- SOCKS4 ----------------

bool SocksClient::socks4Exchange(VelmoraSocket &sock, StringBuffer const &ipv4, int port, StringBuffer const &user,
                                 unsigned int maxWaitMs, SocketParams &params, LogBase &log)
{
    unsigned char addr[4];
    if (!VelmoraSocket::inet_pton4(ipv4.getString(), addr)) {
        log.LogError("Invalid SOCKS4 destination IP address");
        log.LogDataSb("ipAddr", ipv4);
        return false;
    }
    if (user.getSize() > kMaxFieldLen) {
        log.LogError("The SOCKS user name is longer than 255 bytes.");
        return false;
    }
    DataBuffer req;
    req.appendChar(0x04);
    req.appendChar(0x01);
    req.appendChar((unsigned char)((port >> 8) & 0xFF));
    req.appendChar((unsigned char)(port & 0xFF));
    req.append(addr, 4);
    req.append(user.getString(), user.getSize());
    req.appendChar(0x00);
    if (!sendAll(sock, req, maxWaitMs, params, log)) {
        log.LogError("Failed to send connect request to SOCKS4 server.");
        return false;
    }
    unsigned char reply[8];
    if (!recvExact(sock, reply, 8, maxWaitMs, params, log)) {
        log.LogError("Failed to receive reply to SOCKS4 connect request.");
        return false;
    }
    if (reply[1] != 0x5A) {
        log.LogError("SOCKS4 connect request denied.");
        log.LogDataLong("resultCode", (long)reply[1]);
        return false;
    }
    return true;
}

bool SocksClient::socks4Connect(VelmoraSocket &sock, StringBuffer const &host, int port, unsigned int maxWaitMs,
                                _clsTcp &settings, StringBuffer &address, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "socks4Connect");
    address.clear();
    int socksPort = settings.get_SocksPort();
    StringBuffer socksHost, user;
    settings.getSocksHostnameAnsi(socksHost);
    settings.getSocksUsernameAnsi(user);
    {
        LogContextExitor c2(log, "SOCKS4");
        log.LogDataSb("socksHostname", socksHost);
        log.LogDataLong("socksPort", socksPort);
        log.LogDataSb("socksUsername", user);
    }
    reportProgress(params, "Socks4Connect", socksHost, port);
    if (socksPort == 0 || socksHost.getSize() == 0) {
        log.LogError("No SOCKS4 hostname and/or port");
        return false;
    }
    if (user.getSize() > kMaxFieldLen) {
        log.LogError("The SOCKS user name is longer than 255 bytes.");
        return false;
    }
    StringBuffer dest;
    dest.append(host);
    XString ip;
    if (!sock.dnsLookup(dest, (unsigned int)settings.m_connectTimeoutMs, params, log, ip)) {
        log.LogError("DNS lookup of target hostname failed. (for SOCKS4)");
        log.LogDataSb("hostname", host);
        return false;
    }
    address.append(ip.getUtf8());
    unsigned char tmp[4];
    if (!VelmoraSocket::inet_pton4(address.getString(), tmp)) {
        log.LogError("Invalid SOCKS4 destination IP address");
        log.LogDataSb("ipAddr", address);
        return false;
    }
    if (!sock.connectSocket(socksHost, socksPort, settings, params, log)) {
        log.LogError("Failed to connect to SOCKS4 server.");
        log.LogDataSb("socksHostname", socksHost);
        log.LogDataLong("socksPort", socksPort);
        return false;
    }
    return socks4Exchange(sock, address, port, user, maxWaitMs, params, log);
}

// ---------------- SOCKS5 ----------------

bool SocksClient::socks5Exchange(VelmoraSocket &sock, StringBuffer const &dest, int port, StringBuffer const &user,
                                 StringBuffer const &password, unsigned int maxWaitMs, StringBuffer &boundAddress,
                                 int &boundPort, SocketParams &params, LogBase &log)
{
    boundPort = 0;
    boundAddress.clear();
    if (user.getSize() > kMaxFieldLen || password.getSize() > kMaxFieldLen || dest.getSize() > kMaxFieldLen) {
        log.LogError("A SOCKS5 user name, password or destination is longer than 255 bytes.");
        return false;
    }
    bool verbose = log.m_verboseLogging;
    bool withAuth = user.getSize() != 0 && password.getSize() != 0;
    DataBuffer sel;
    if (withAuth) {
        sel.appendChar(0x05);
        sel.appendChar(0x02);
        sel.appendChar(0x00);
        sel.appendChar(0x02);
    } else {
        log.LogInfo("No SOCKS5 username and/or password, requesting No-Authentication...");
        sel.appendChar(0x05);
        sel.appendChar(0x01);
        sel.appendChar(0x00);
    }
    if (!sendAll(sock, sel, maxWaitMs, params, log)) {
        log.LogError("Failed to send version identifier to SOCKS5 server.");
        return false;
    }
    unsigned char two[2];
    if (!recvExact(sock, two, 2, maxWaitMs, params, log)) {
        log.LogError("Failed to receive method-select reply from SOCKS5 server.");
        return false;
    }
    if (two[1] == 0x00) {
        if (verbose)
            log.LogInfo("SOCKS5 server is allowing no authentication.");
    } else if (two[1] == 0x02) {
        if (verbose)
            log.LogInfo("SOCKS5 server selected username/password authentication.");
        if (user.getSize() == 0) {
            log.LogError("SOCKS5 username is empty.");
            return false;
        }
        if (password.getSize() == 0) {
            log.LogError("SOCKS5 password is empty.");
            return false;
        }
        DataBuffer sub;
        sub.appendChar(0x01);
        sub.appendChar((unsigned char)user.getSize());
        sub.append(user.getString(), user.getSize());
        sub.appendChar((unsigned char)password.getSize());
        sub.append(password.getString(), password.getSize());
        bool sentOk = sendAll(sock, sub, maxWaitMs, params, log);
        sub.secureClear();
        if (!sentOk) {
            log.LogError("Failed to send username/password to SOCKS5 server.");
            return false;
        }
        if (!recvExact(sock, two, 2, maxWaitMs, params, log)) {
            log.LogError("Failed to receive username/password reply from SOCKS5 server.");
            return false;
        }
        if (two[1] != 0) {
            log.LogError("SOCKS5 server rejected username/password");
            log.LogDataSb("username", user);
            return false;
        }
    } else {
        log.LogError("No acceptable SOCKS5 methods");
        log.LogDataLong("method", (long)two[1]);
        return false;
    }

    DataBuffer req;
    req.appendChar(0x05);
    req.appendChar(0x01);
    req.appendChar(0x00);
    unsigned char ip[4];
    if (VelmoraSocket::inet_pton4(dest.getString(), ip)) {
        req.appendChar(0x01);
        req.append(ip, 4);
    } else {
        req.appendChar(0x03);
        req.appendChar((unsigned char)dest.getSize());
        req.append(dest.getString(), dest.getSize());
    }
    req.appendChar((unsigned char)((port >> 8) & 0xFF));
    req.appendChar((unsigned char)(port & 0xFF));
    if (!sendAll(sock, req, maxWaitMs, params, log)) {
        log.LogError("Failed to send connection request to SOCKS5 server.");
        return false;
    }
    unsigned char head[4];
    if (!recvExact(sock, head, 4, maxWaitMs, params, log)) {
        log.LogError("Failed to receive response from SOCKS5 server..");
        return false;
    }
    if (head[1] != 0) {
        log.LogError("SOCKS5 server rejected connection request");
        log.LogDataLong("status", (long)head[1]);
        return false;
    }
    if (verbose)
        log.LogDataLong("responseAddressType", (long)head[3]);
    if (head[3] == 0x03) {
        unsigned char len = 0;
        if (!recvExact(sock, &len, 1, maxWaitMs, params, log)) {
            log.LogError("Failed to receive domain name length from SOCKS5 server.");
            return false;
        }
        if (verbose)
            log.LogDataLong("domainNameLen", (long)len);
        unsigned char name[256];
        if (len && !recvExact(sock, name, len, maxWaitMs, params, log)) {
            log.LogError("Failed to receive domain name from SOCKS5 server.");
            return false;
        }
        if (verbose)
            log.LogDataQP2("domainName", name, len);
        boundAddress.appendN((const char *)name, len);
    } else if (head[3] == 0x01) {
        unsigned char a[4];
        if (!recvExact(sock, a, 4, maxWaitMs, params, log)) {
            log.LogError("Failed to receive IPv4 address from SOCKS5 server.");
            return false;
        }
        StringBuffer text;
        VelmoraSocket::inet_ntop4(a, text);
        if (verbose)
            log.LogDataSb("responseIpv4Addr", text);
        boundAddress.append(text);
    } else if (head[3] == 0x04) {
        unsigned char a[16];
        if (!recvExact(sock, a, 16, maxWaitMs, params, log)) {
            log.LogError("Failed to receive IPv6 address from SOCKS5 server.");
            return false;
        }
    } else {
        log.LogError("Invalid response from SOCKS5 server");
        return false;
    }
    unsigned char pb[2];
    if (!recvExact(sock, pb, 2, maxWaitMs, params, log)) {
        log.LogError("Failed to receive port reply from SOCKS5 server.");
        return false;
    }
    boundPort = (pb[0] << 8) | pb[1];
    if (verbose)
        log.LogDataLong("responsePort", boundPort);
    return true;
}

bool SocksClient::socks5Connect(VelmoraSocket &sock, StringBuffer const &host, int port, unsigned int maxWaitMs,
                                _clsTcp &settings, StringBuffer &boundAddress, int &boundPort, SocketParams &params,
                                LogBase &log)
{
    LogContextExitor ctx(log, "socks5Connect");
    boundPort = 0;
    boundAddress.clear();
    int socksPort = settings.get_SocksPort();
    StringBuffer socksHost, user, password;
    settings.getSocksHostnameAnsi(socksHost);
    settings.getSocksUsernameAnsi(user);
    settings.getSocksPasswordAnsi(password);
    if (socksPort == 0 || socksHost.getSize() == 0) {
        log.LogError("No SOCKS5 hostname and/or port");
        password.secureClear();
        return false;
    }
    reportProgress(params, "Socks5Connect", socksHost, port);
    {
        LogContextExitor c2(log, "SOCKS5");
        log.LogDataSb("socksHostname", socksHost);
        log.LogDataLong("socksPort", socksPort);
        log.LogDataSb("socksUsername", user);
    }
    StringBuffer dest;
    dest.append(host);
    if (!dest.containsChar('.')) {
        XString ip;
        StringBuffer name;
        name.append(host);
        if (sock.dnsLookup(name, maxWaitMs, params, log, ip)) {
            dest.setString(ip.getUtf8());
            if (log.m_verboseLogging)
                log.LogDataSb("usingIpAddress", dest);
        }
    }
    dest.trim2();
    bool ok = false;
    if (dest.getSize() == 0) {
        log.LogError("No target hostname for SOCKS5 connection.");
    } else if (user.getSize() > kMaxFieldLen || password.getSize() > kMaxFieldLen || dest.getSize() > kMaxFieldLen) {
        log.LogError("A SOCKS5 user name, password or destination is longer than 255 bytes.");
    } else {
        bool digitsAndDots = true;
        for (unsigned int i = 0; i < dest.getSize(); ++i) {
            char c = dest.charAt(i);
            if (!((c >= '0' && c <= '9') || c == '.'))
                digitsAndDots = false;
        }
        unsigned char ip[4];
        if (digitsAndDots && !VelmoraSocket::inet_pton4(dest.getString(), ip)) {
            log.LogError("Invalid SOCKS5 destination IP address");
            log.LogDataSb("ipAddress3", dest);
        } else if (!sock.connectSocket(socksHost, socksPort, settings, params, log)) {
            log.LogError("Failed to connect to SOCKS5 server.");
            log.LogDataSb("socksHostname", socksHost);
            log.LogDataLong("socksPort", socksPort);
        } else {
            ok = socks5Exchange(sock, dest, port, user, password, maxWaitMs, boundAddress, boundPort, params, log);
            if (!ok)
                sock.terminateConnection(false, maxWaitMs, params.m_pm, log);
        }
    }
    password.secureClear();
    return ok;
}

} // namespace velmora
