// The raw socket's server side (listening on a port, any free port or a free port of a range,
// accepting) and the Wake-on-LAN magic packet.
#include "net/VelmoraSocket.h"

#include "crypto/Random.h"
#include "foundation/LogBase.h"
#include "net/SocketErrors.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "system/Psdk.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velmora {

bool VelmoraSocket::createForListening(_clsTcp &tcp, LogBase &log)
{
    LogContextExitor ctx(log, "createForListening");
    bool ok = tcp.m_preferIpv6 ? createSocket_ipv6(tcp, log, false) : createSocket_ipv4(tcp, log, false);
    if (!ok)
        log.LogError("Failed to create socket.");
    return ok;
}

bool VelmoraSocket::listenOnPort(_clsTcp &tcp, int &port, int backlog, SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "listenOnPort");
    if (!createForListening(tcp, log))
        return false;
    // A listener must be able to take over a port whose previous connections linger in
    // TIME_WAIT; a port some socket still listens on stays refused.
    put_SoReuseAddr(true);
    StringBuffer addr;
    addr.append(tcp.m_clientIpAddress);
    addr.trim2();
    unsigned int window = (tcp.m_connectTimeoutMs >= 1 && tcp.m_connectTimeoutMs <= 2000)
                              ? (unsigned int)tcp.m_connectTimeoutMs : 2000;
    unsigned int start = Psdk::getTickCount();
    bool first = true;
    LogNull nullLog;
    for (;;) {
        bool inUse = false;
        LogBase &blog = first ? log : (LogBase &)nullLog;
        unsigned short p = (unsigned short)(port & 0xFFFF);
        bool ok = tcp.m_preferIpv6 ? bind_ipv6(p, addr.getString(), inUse, blog) : bind_ipv4(p, addr.getString(), inUse, blog);
        first = false;
        if (ok)
            break;
        if (!inUse || params.spAbortCheck(log) || Psdk::getTickCount() - start >= window)
            return false;
        Psdk::sleepMs(100);
    }
    if (port == 0) {
        StringBuffer a;
        int bound = 0;
        bool ok = tcp.m_preferIpv6 ? vm_getsockname_ipv6(a, bound, log) : vm_getsockname_ipv4(a, bound, log);
        if (!ok) {
            log.LogError("Failed to get allocated port for listening.");
            return false;
        }
        port = bound;
    }
    if (::listen(m_handle, backlog) != 0) {
        log.LogError("listen failed.");
        reportSocketError(nullptr, log);
        return false;
    }
    m_listening = true;
    return true;
}

bool VelmoraSocket::bindAndListenOne(_clsTcp &tcp, int port, const char *bindFailText, LogBase &log)
{
    StringBuffer addr;
    addr.append(tcp.m_clientIpAddress);
    addr.trim2();
    if (!bindToPort2(tcp.m_preferIpv6, (unsigned short)(port & 0xFFFF), addr.getString(), log)) {
        if (bindFailText)
            log.LogError(bindFailText);
        ensureSocketClosed();
        return false;
    }
    if (::listen(m_handle, 1) != 0) {
        log.LogError("Failed to listen on socket.");
        ensureSocketClosed();
        return false;
    }
    m_listening = true;
    return true;
}

bool VelmoraSocket::NewSocketAndListen(_clsTcp &tcp, LogBase &log)
{
    ensureSocketClosed();
    if (!createForListening(tcp, log))
        return false;
    return bindAndListenOne(tcp, 0, "Failed to bind socket.", log);
}

bool VelmoraSocket::NewSocketAndListenAtPort(_clsTcp &tcp, int port, LogBase &log)
{
    ensureSocketClosed();
    if (!createForListening(tcp, log))
        return false;
    if (!SetExclusiveAddr(true, log))
        return false;
    return bindAndListenOne(tcp, port, nullptr, log);
}

bool VelmoraSocket::NewSocketAndListenAtPortRange(_clsTcp &tcp, int first, int last, int backlog, int &port,
                                                  LogBase &log)
{
    port = 0;
    ensureSocketClosed();
    if (!createForListening(tcp, log))
        return false;
    if (!SetExclusiveAddr(true, log))
        return false;
    if (last < first) {
        int t = first;
        first = last;
        last = t;
    }
    StringBuffer addr;
    addr.append(tcp.m_clientIpAddress);
    addr.trim2();
    int startPort = VelmoraRand::randomInt(first, last);
    if (startPort < first || startPort > last)
        startPort = first;
    LogNull nullLog;
    int p = startPort;
    do {
        if (bindToPort2(tcp.m_preferIpv6, (unsigned short)(p & 0xFFFF), addr.getString(), nullLog)) {
            log.LogDataLong("port", p);
            port = p;
            if (::listen(m_handle, backlog) != 0) {
                log.LogError("Failed to listen on socket.");
                ensureSocketClosed();
                return false;
            }
            m_listening = true;
            return true;
        }
        p = (p >= last) ? first : p + 1;
    } while (p != startPort);
    log.LogError("Failed to find usable port in range");
    log.LogDataLong("startingPort", first);
    log.LogDataLong("endingPort", last);
    ensureSocketClosed();
    return false;
}

bool VelmoraSocket::acceptNextConnection(VelmoraSocket &into, bool flag, unsigned int, SocketParams &params,
                                         LogBase &log)
{
    LogContextExitor ctx(log, "acceptNextConnection");
    params.initFlags();
    if (m_handle < 0) {
        log.LogError("No socket for accepting a connection.");
        return false;
    }
    struct sockaddr_storage ss;
    socklen_t len = m_boundIpv6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
    int h = ::accept4(m_handle, (struct sockaddr *)&ss, &len, SOCK_CLOEXEC);
    if (h < 0) {
        reportSocketError(&params, log);
        log.LogError("accept socket call returned INVALID_SOCKET");
        return false;
    }
    into.initializeAcceptedConnection(h, flag, m_boundIpv6, log);
    return true;
}

void VelmoraSocket::initializeAcceptedConnection(int handle, bool, bool ipv6, LogBase &log)
{
    if (m_handle >= 0 && m_handle != handle)
        ensureSocketClosed();
    m_handle = handle;
    noteHandleChange();
    checkSetRcvBufSize(log);
    checkSetSndBufSize(log);
    m_family = ipv6 ? AF_INET6 : AF_INET;
    if (m_handle >= 0) {
        setNonBlocking();
        m_connected = true;
    }
    m_finSent = false;
    m_accepted = true;
}

bool VelmoraSocket::SendWakeOnLan(const char *macHex, int port, const char *broadcastAddress, const char *passwordHex,
                                  LogBase &log)
{
    LogContextExitor ctx(log, "sendWakeOnLan");
    if (!checkStartupWSA())
        return false;
    DataBuffer mac;
    mac.appendEncoded(macHex ? macHex : "", "hex");
    if (mac.getSize() != 6) {
        log.LogError("MAC address must be 6 bytes in length");
        log.LogData("macAddrHex", macHex ? macHex : "");
        return false;
    }
    DataBuffer packet;
    unsigned char ff[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    packet.append(ff, 6);
    for (int i = 0; i < 16; ++i)
        packet.append(mac.getData2(), 6);
    if (passwordHex && *passwordHex) {
        DataBuffer pw;
        pw.appendEncoded(passwordHex, "hex");
        if (pw.getSize() != 0 && pw.getSize() != 4 && pw.getSize() != 6) {
            log.LogError("The SecureOn password for the Wake-on-LAN should be 0, 4, or 6 bytes.");
            log.LogDataUint32("passwordLen", pw.getSize());
            return false;
        }
        packet.append(pw);
    }
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        SocketErrors::report(SocketErrors::lastError(), nullptr, log);
        return false;
    }
    int on = 1;
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        log.LogError("Failed to set SO_BROADCAST socket option.");
        log.LogLastErrorOS();
        ::close(s);
        return false;
    }
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(s, (struct sockaddr *)&local, sizeof local) != 0) {
        SocketErrors::report(SocketErrors::lastError(), nullptr, log);
        log.LogError("Failed to bind socket for Wake on Lan");
        ::close(s);
        return false;
    }
    log.LogData("broadcastIpAddress", broadcastAddress ? broadcastAddress : "");
    struct sockaddr_in dst;
    memset(&dst, 0, sizeof dst);
    dst.sin_family = AF_INET;
    dst.sin_port = htons((unsigned short)port);
    dst.sin_addr.s_addr = inet_addr(broadcastAddress ? broadcastAddress : "");
    ssize_t rc = ::sendto(s, packet.getData2(), packet.getSize(), MSG_NOSIGNAL, (struct sockaddr *)&dst, sizeof dst);
    if (rc != (ssize_t)packet.getSize()) {
        SocketErrors::report(SocketErrors::lastError(), nullptr, log);
        log.LogError("Failed to send Wake on Lan");
        ::close(s);
        return false;
    }
    ::close(s);
    log.LogInfo("Sent Wake on Lan.");
    return true;
}

} // namespace velmora
