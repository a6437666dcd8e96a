// The time-out line shared by the protocol objects.
#include "net/TimeoutReason.h"

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/SocketParams.h"
#include "net/TcpSettings.h"
#include "net/VelmoraSocket.h"

namespace velmora {
namespace TimeoutReason {

void logTimedOut(LogBase &log, unsigned int ms, const char *awaited, const char *property)
{
    StringBuffer line;
    line.append("Timed out after ");
    line.append(ms);
    line.append(" ms waiting for ");
    line.append(awaited && *awaited ? awaited : "the peer");
    if (property && *property) {
        line.append(" (");
        line.append(property);
        line.append(")");
    }
    line.append(".");
    log.LogError(line.getString());
}

bool logIfTimedOut(SocketParams &sp, LogBase &log, unsigned int ms, const char *awaited, const char *property)
{
    if (!sp.hasOnlyTimeout() || sp.m_timeoutLogged)
        return false;
    logTimedOut(log, ms, awaited, property);
    sp.m_timeoutLogged = true;
    return true;
}

bool logIfConnectTimedOut(SocketParams &sp, const _clsTcp &tcp, const char *property, LogBase &log)
{
    if (sp.m_timeoutLogged)
        return false;
    const char *awaited;
    if (sp.m_connectFailReason == 6)
        awaited = "the TCP connection to be accepted";
    else if (sp.m_connectFailReason == 3)
        awaited = "the DNS lookup";
    else
        return false;
    const int ms = tcp.get_ConnectTimeoutMs();
    logTimedOut(log, ms > 0 ? (unsigned int)ms : VelmoraSocket::kNoLimitWrite, awaited, property);
    sp.m_timeoutLogged = true;
    return true;
}

unsigned int effectiveReadWaitMs(unsigned int ms) { return ms ? ms : VelmoraSocket::kNoLimitRead; }

} // namespace TimeoutReason
} // namespace velmora
