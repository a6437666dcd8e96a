// The one log line that tells a wait ended because a time limit expired, used by every
// protocol object so that the application can tell a time-out from a refused or broken
// connection: which public property set the limit and after how many milliseconds, e.g.
//
//   Timed out after 3000 ms waiting for the response header (ReadTimeout).
//
// A property kept in seconds (VmHttp ReadTimeout 3) is named as the handle exposes it with
// the milliseconds it came to. A limit that no property sets (a fixed inner wait) leaves the
// parenthesis out. The line is an error line; the caller keeps its own failure lines beside
// it. Nothing is logged for a wait that ended any other way (abort, close, socket error).
#pragma once

namespace velmora {

class LogBase;
class SocketParams;
class _clsTcp;

namespace TimeoutReason {

// Logs the line: awaited is what the wait was for ("the response header"), property the
// public property that set ms (null or empty: none).
void logTimedOut(LogBase &log, unsigned int ms, const char *awaited, const char *property);

// logTimedOut when the per-call parameters report a time-out and nothing else (no abort, no
// close, no fatal error, no failed connect) that no caller below has told yet; marks it told
// and returns whether it logged.
bool logIfTimedOut(SocketParams &sp, LogBase &log, unsigned int ms, const char *awaited, const char *property);

// After a failed connect: when the parameters' connect-fail reason is a time-out (3 DNS
// timeout, 6 connect timeout), the line for the settings' connect limit under the name the
// caller's handle gives it (ConnectTimeout, ConnectTimeoutMs); returns whether it logged.
bool logIfConnectTimedOut(SocketParams &sp, const _clsTcp &tcp, const char *property, LogBase &log);

// The milliseconds a socket read wait of ms really waits: 0 is the socket layer's wait
// without a practical limit.
unsigned int effectiveReadWaitMs(unsigned int ms);

} // namespace TimeoutReason
} // namespace velmora
