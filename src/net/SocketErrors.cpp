// The errno / EAI to Windows Sockets error table and the error texts.
#include "net/SocketErrors.h"

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/SocketParams.h"

#include <errno.h>
#include <netdb.h>
#include <stdio.h>

namespace velmora {

namespace {

// Translates operating-system failures into Windows Sockets numbers and logs them. An errno goes
// through a table scan, and a getaddrinfo result through a switch that falls back on the same
// errno scan when the resolver reports a system error. The resulting number is then looked up in a
// second table for its text, which the reporting method writes to the log along with a hint for
// some codes. The tables are constant and the methods keep no state of their own, but the
// reporting method also records a coarse error kind in the caller's parameters.
struct ErrnoMap {
    int err;
    int code;
};

// One table for every errno the socket calls report.
const ErrnoMap kErrnoMap[] = {
    {EACCES, VMSOCK_EACCES},
    {EPERM, VMSOCK_EACCES},
    {EFAULT, VMSOCK_EFAULT},
    {EINVAL, VMSOCK_EINVAL},
    {EMFILE, VMSOCK_EMFILE},
    {ENFILE, VMSOCK_EMFILE},
    {EWOULDBLOCK, VMSOCK_EWOULDBLOCK},
    {EAGAIN, VMSOCK_EWOULDBLOCK},
    {EINPROGRESS, VMSOCK_EWOULDBLOCK},  // a non-blocking connect under way
    {EALREADY, VMSOCK_EALREADY},
    {EBADF, VMSOCK_ENOTSOCK},
    {ENOTSOCK, VMSOCK_ENOTSOCK},
    {EMSGSIZE, VMSOCK_EMSGSIZE},
    {EPROTOTYPE, VMSOCK_EPROTOTYPE},
    {EPROTONOSUPPORT, VMSOCK_EPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, VMSOCK_ESOCKTNOSUPPORT},
    {EOPNOTSUPP, VMSOCK_EOPNOTSUPP},
    {EAFNOSUPPORT, VMSOCK_EAFNOSUPPORT},
    {EADDRINUSE, VMSOCK_EADDRINUSE},
    {EADDRNOTAVAIL, VMSOCK_EADDRNOTAVAIL},
    {ENETDOWN, VMSOCK_ENETDOWN},
    {ENETUNREACH, VMSOCK_ENETUNREACH},
    {ECONNABORTED, VMSOCK_ECONNABORTED},
    {ECONNRESET, VMSOCK_ECONNRESET},
    {EPIPE, VMSOCK_ECONNRESET},  // writing after the peer reset the connection
    {ENOBUFS, VMSOCK_ENOBUFS},
    {ENOMEM, VMSOCK_ENOBUFS},
    {ENOTCONN, VMSOCK_ENOTCONN},
    {ESHUTDOWN, VMSOCK_ESHUTDOWN},
    {ETIMEDOUT, VMSOCK_ETIMEDOUT},
    {ECONNREFUSED, VMSOCK_ECONNREFUSED},
    {EHOSTUNREACH, VMSOCK_EHOSTUNREACH},
    {EHOSTDOWN, VMSOCK_EHOSTUNREACH},
};

// Pairs a Windows Sockets number with its log text. The text is a string literal, so a pointer to
// it stays valid for the whole run and must not be freed.
struct ErrText {
    int code;
    const char *text;
};

// Covers fewer codes than the errno table can produce: 10065 (host unreachable) and 10038 (not a
// socket), for example, have no entry here, so report logs them as a bare hex number. Adding an
// entry changes that log output as well as the result of text.
const ErrText kTexts[] = {
    {VMSOCK_EACCES, "WSAEACCES An attempt was made to access a socket in a way forbidden by its access permissions."},
    {VMSOCK_EINVAL, "WSAEINVAL An invalid argument was supplied."},
    {VMSOCK_EMFILE, "WSAEMFILE No more socket descriptors are available."},
    {VMSOCK_EWOULDBLOCK, "WSAEWOULDBLOCK The socket would block."},
    {VMSOCK_EINPROGRESS, "WSAEINPROGRESS A blocking Windows Sockets 1.1 call is in progress, or the service provider is "
                         "still processing a callback function."},
    {VMSOCK_EPROTOTYPE, "WSAEPROTOTYPE The specified protocol is the wrong type for this socket."},
    {VMSOCK_EPROTONOSUPPORT, "WSAEPROTONOSUPPORT The specified protocol is not supported."},
    {VMSOCK_ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT The specified socket type is not supported in this address family."},
    {VMSOCK_EAFNOSUPPORT, "WSAEAFNOSUPPORT The specified address family is not supported."},
    {VMSOCK_EADDRINUSE, "WSAEADDRINUSE Only one usage of each socket address (protocol/network address/port) is "
                        "normally permitted."},
    {VMSOCK_EADDRNOTAVAIL, "WSAEADDRNOTAVAIL Cannot assign requested address."},
    {VMSOCK_ENETDOWN, "WSAENETDOWN The network subsystem or the associated service provider has failed."},
    {VMSOCK_ENETUNREACH, "WSAENETUNREACH A socket operation was attempted to an unreachable network."},
    {VMSOCK_ECONNABORTED, "WSAECONNABORTED An established connection was aborted by the software in your host machine."},
    {VMSOCK_ECONNRESET, "WSAECONNRESET An existing connection was forcibly closed by the remote host."},
    {VMSOCK_ENOBUFS, "WSAENOBUFS No buffer space is available. The socket cannot be created."},
    {VMSOCK_ENOTCONN, "WSAENOTCONN A request to send or receive data was disallowed because the socket is not connected."},
    {VMSOCK_ETIMEDOUT, "WSAETIMEDOUT A connection attempt failed because the connected party did not properly respond "
                       "after a period of time, or established connection failed because connected host has failed to "
                       "respond."},
    {VMSOCK_ECONNREFUSED, "WSAECONNREFUSED No connection could be made because the target machine actively refused it."},
    {VMSOCK_NOTINITIALISED, "WSANOTINITIALISED A successful WSAStartup must occur before using this function."},
    {VMSOCK_EPROVIDERFAILEDINIT, "WSAEPROVIDERFAILEDINIT The requested service provider could not be loaded or initialized."},
    {VMSOCK_HOST_NOT_FOUND, "WSAHOST_NOT_FOUND No such host is known."},
    {VMSOCK_NO_DATA, "WSANO_DATA The requested name is valid, but no data of the requested type was found."},
};

} // namespace

// Scans the table from the top and returns the first match. EAGAIN and EWOULDBLOCK are the same
// value on Linux, which a table tolerates but a switch would reject as duplicate case labels.
// Several errno values can share one result, so the mapping cannot be reversed.
int SocketErrors::fromErrno(int err)
{
    // Zero has no row in the table, so without this test success would come out as 0x20000000, a
    // non-zero error.
    if (err == 0)
        return 0;
    for (const ErrnoMap &m : kErrnoMap)
        if (m.err == err)
            return m.code;
    // The added high bit keeps an unmapped errno apart from the Windows Sockets numbers while its
    // value stays readable in the low digits: errno 2 gives 0x20000002.
    return 0x20000000 | err;
}

// The errno is passed in, not read here, because calls made after getaddrinfo may overwrite it;
// the caller has to save it straight after the failure. It matters only for EAI_SYSTEM.
int SocketErrors::fromEai(int eai, int savedErrno)
{
    switch (eai) {
    case 0:
        return 0;
    case EAI_NONAME:
#ifdef EAI_NODATA
    // EAI_NODATA is an extension that some C libraries do not define, hence the guard. Where it is
    // missing, the shared return below can only yield the host-not-found number.
    case EAI_NODATA:
#endif
        return eai == EAI_NONAME ? VMSOCK_HOST_NOT_FOUND : VMSOCK_NO_DATA;
    case EAI_AGAIN:
        return VMSOCK_TRY_AGAIN;
    case EAI_FAIL:
        return VMSOCK_NO_RECOVERY;
    case EAI_FAMILY:
        return VMSOCK_EAFNOSUPPORT;
    case EAI_SOCKTYPE:
        return VMSOCK_ESOCKTNOSUPPORT;
    case EAI_SERVICE:
        return VMSOCK_TYPE_NOT_FOUND;
    case EAI_MEMORY:
        return VMSOCK_ENOMEM;
    case EAI_BADFLAGS:
        return VMSOCK_EINVAL;
    // The resolver's own code says nothing specific here, so the saved errno decides:
    // ECONNREFUSED, for instance, gives 10061.
    case EAI_SYSTEM:
        return fromErrno(savedErrno);
    // Any other EAI code counts as a non-recoverable lookup failure, so an unknown value never
    // passes for success.
    default:
        return VMSOCK_NO_RECOVERY;
    }
}

// Reads errno at the moment of the call, so it has to come directly after the failed socket call,
// before logging or cleanup can change the value.
int SocketErrors::lastError()
{
    return fromErrno(errno);
}

// Linear search by exact number. Callers must be ready for null, which is the result for 0 and for
// the 0x20000000 range too.
const char *SocketErrors::text(int code)
{
    for (const ErrText &t : kTexts)
        if (t.code == code)
            return t.text;
    return nullptr;
}

void SocketErrors::report(int code, SocketParams *params, LogBase &log)
{
    if (params) {
        // Starts from the general kind and narrows it for three codes. Since EPIPE is mapped to
        // 10054, a write to a reset connection ends up as kind 1 just as ECONNRESET does.
        params->m_socketError = 4;
        if (code == VMSOCK_EWOULDBLOCK)
            params->m_socketError = 3;
        else if (code == VMSOCK_ECONNABORTED)
            params->m_socketError = 2;
        else if (code == VMSOCK_ECONNRESET)
            params->m_socketError = 1;
    }
    // Zero would otherwise find no text and be logged as an error with firewall advice; it is
    // mentioned only in verbose logs.
    if (code == 0) {
        if (log.m_verboseLogging)
            log.LogInfo("No socket error. (errno=0)");
        return;
    }
    const char *t = text(code);
    if (t) {
        log.LogData("SocketError", t);
        if (code == VMSOCK_NO_DATA)
            log.LogInfo("WSANO_DATA typically indicates a problem with DNS -- possibly a missing CNAME record for the host.");
        else if (code == VMSOCK_ECONNRESET)
            log.LogInfo("The peer reset the connection (it closed with unread data, or a firewall or proxy cut it).");
        else if (code == VMSOCK_ECONNABORTED)
            log.LogInfo("The local TCP stack aborted the connection (a time-out or a protocol error).");
        else if (code == VMSOCK_EWOULDBLOCK)
            log.LogInfo("A non-blocking socket had no data or buffer space ready at this moment.");
        return;
    }
    // Reached only by codes without a text. The longest result, eight hex digits after the prefix,
    // fits the buffer easily; 10065 prints as Error 0x2751.
    char buf[40];
    snprintf(buf, sizeof buf, "Error 0x%x", (unsigned int)code);
    log.LogData("SocketError", buf);
    log.LogError("Check to make sure the connection is not blocked by a firewall or anti-virus port filtering.");
}

} // namespace velmora
