// How the socket layer names an operating-system error: errno values and getaddrinfo (EAI)
// codes map, through one table, to the Windows Sockets numbers the library's logs and
// callers use (10035 would block, 10054 reset, 11001 host not found, ...), each with its text.
#pragma once

namespace velmora {

class LogBase;
class SocketParams;

// Windows Sockets error numbers the socket layer tests for.
enum VmSockErr {
    VMSOCK_ENOMEM = 8,
    VMSOCK_EACCES = 10013,
    VMSOCK_EFAULT = 10014,
    VMSOCK_EINVAL = 10022,
    VMSOCK_EMFILE = 10024,
    VMSOCK_EWOULDBLOCK = 10035,
    VMSOCK_EINPROGRESS = 10036,
    VMSOCK_EALREADY = 10037,
    VMSOCK_ENOTSOCK = 10038,
    VMSOCK_EMSGSIZE = 10040,
    VMSOCK_EPROTOTYPE = 10041,
    VMSOCK_EPROTONOSUPPORT = 10043,
    VMSOCK_ESOCKTNOSUPPORT = 10044,
    VMSOCK_EOPNOTSUPP = 10045,
    VMSOCK_EAFNOSUPPORT = 10047,
    VMSOCK_EADDRINUSE = 10048,
    VMSOCK_EADDRNOTAVAIL = 10049,
    VMSOCK_ENETDOWN = 10050,
    VMSOCK_ENETUNREACH = 10051,
    VMSOCK_ECONNABORTED = 10053,
    VMSOCK_ECONNRESET = 10054,
    VMSOCK_ENOBUFS = 10055,
    VMSOCK_ENOTCONN = 10057,
    VMSOCK_ESHUTDOWN = 10058,
    VMSOCK_ETIMEDOUT = 10060,
    VMSOCK_ECONNREFUSED = 10061,
    VMSOCK_EHOSTUNREACH = 10065,
    VMSOCK_NOTINITIALISED = 10093,
    VMSOCK_EPROVIDERFAILEDINIT = 10106,
    VMSOCK_TYPE_NOT_FOUND = 10109,
    VMSOCK_HOST_NOT_FOUND = 11001,
    VMSOCK_TRY_AGAIN = 11002,
    VMSOCK_NO_RECOVERY = 11003,
    VMSOCK_NO_DATA = 11004
};

class SocketErrors {
public:
    // errno -> Windows Sockets number; 0 stays 0; an unknown errno gives 0x20000000 | errno.
    static int fromErrno(int err);
    // getaddrinfo result -> Windows Sockets number (EAI_SYSTEM goes through errno).
    static int fromEai(int eai, int savedErrno);
    // The number of the calling thread's last socket error (errno).
    static int lastError();
    // The text of a Windows Sockets number, null when the table has none.
    static const char *text(int code);
    // Logs "SocketError" with the text (and the follow-up lines some codes carry); with
    // params, sets its socket-error kind first (4, or 3 would block, 2 aborted, 1 reset).
    static void report(int code, SocketParams *params, LogBase &log);
};

} // namespace velmora
