// FTP data connections: passive (PASV of RFC 959, EPSV of RFC 2428) and active (PORT, EPRT),
// the accept of the server's connection while the control connection is watched, TLS on the
// data connection resuming the control connection's session (RFC 4217 section 10), and the
// keep-alive NOOPs of long uploads.
#include "ftp/Ftp2.h"

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/RefCountedObject.h"
#include "ftp/FtpReplyParse.h"
#include "net/SocketParams.h"
#include "net/TimeoutReason.h"
#include "net/VelmoraSocket.h"
#include "system/Psdk.h"
#include "tls/TlsSettings.h"

#include <stdio.h>
#include <stdlib.h>

namespace velmora {

namespace {

// Restores a connect timeout when the scope ends.
struct ConnectTimeoutScope {
    // Member order matters here: m_saved takes the old timeout in the initializer list, before the
    // body overwrites it with ms.
    ConnectTimeoutScope(_clsTcp &s, int ms) : m_s(s), m_saved(s.m_connectTimeoutMs) { s.m_connectTimeoutMs = ms; }
    ~ConnectTimeoutScope() { m_s.m_connectTimeoutMs = m_saved; }
    _clsTcp &m_s;
    int m_saved;
};

// Compares two addresses as text, without regard to case because IPv6 hex digits may be written
// either way. The mapped prefix is dropped from both sides, so "::ffff:a.b.c.d" equals "a.b.c.d".
// No other form is normalised: two different spellings of one IPv6 address compare as unequal.
bool sameAddress(const StringBuffer &a, const StringBuffer &b)
{
    StringBuffer x(a), y(b);
    // An IPv4 peer seen on an IPv6 socket reads "::ffff:a.b.c.d".
    if (x.beginsWithIgnoreCase("::ffff:") && x.containsChar('.'))
        x.removeChunk(0, 7);
    // The prefix is 7 characters long. The dot test keeps an address in pure hex notation whole,
    // since removing its prefix would not leave a dotted IPv4 address.
    if (y.beginsWithIgnoreCase("::ffff:") && y.containsChar('.'))
        y.removeChunk(0, 7);
    return x.equalsIgnoreCase(y);
}

} // namespace

// Closes the listener and gives up this object's reference to it. Calling it without a listener
// does nothing, so error paths need not check first. The quiet flag only silences the message; the
// socket is closed either way.
void _vmFtp2::releaseListen(const char *why, bool quiet, LogBase &log)
{
    if (!m_dataListenSocket)
        return;
    if (!quiet && why)
        log.LogInfo(why);
    m_dataListenSocket->sockCloseNoLogging(true, false, m_idleTimeoutMs, nullptr);
    m_dataListenSocket->decRefCount();
    // The null pointer is what openDataListener and the wait loop of acceptDataConnection test, so
    // it must not outlive the reference dropped above.
    m_dataListenSocket = nullptr;
}

// Prepares the data connection for one transfer. In passive mode the connected socket is placed in
// owner here. In active mode success only means that the server accepted the announced port: owner
// is left untouched, and completeDataConnection fills it when the server connects.
bool _vmFtp2::setupDataConnection(bool quiet, _clsTls &settings, RefCountedObjectOwner &owner, bool &refused521,
                                  SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "setupDataConnection", !quiet || log.m_verboseLogging);
    refused521 = false;
    if (!m_controlSocket) {
        log.LogError(kNotConnectedText);
        return false;
    }
    sp.initFlags();
    if (!m_passive) {
        if (!quiet)
            log.LogInfo("active transfer mode");
        bool fallBack = false;
        if (setupActiveDataSocket(quiet, settings, refused521, fallBack, sp, log))
            return true;
        // fallBack is set only when the server answered the port command with 421; any other
        // failure of active mode ends the call.
        if (!fallBack) {
            log.LogError("Failed to setup active data socket.");
            log.LogError("Try using passive mode instead.");
            return false;
        }
        log.LogInfo("Trying passive mode instead..");
        // The member itself is changed, because completeDataConnection reads it to decide whether
        // a connection must be accepted. Later transfers on this object therefore start in passive
        // mode too.
        m_passive = true;
    }
    if (!quiet)
        log.LogInfo("passive transfer mode");
    Socket2 *s = setupPassiveDataSocket(quiet, settings, sp, log);
    if (!s) {
        log.LogError("Failed to setup passive data socket");
        return false;
    }
    // The owner may still hold the socket of an earlier transfer. Its reference is released first,
    // then the owner takes over the one reference that came with the new socket.
    if (owner.m_obj)
        owner.m_obj->decRefCount();
    owner.m_obj = s;
    return true;
}

// Gets a port from the server and connects to it. Returns a socket whose reference belongs to the
// caller, or null after any failure.
Socket2 *_vmFtp2::setupPassiveDataSocket(bool quiet, _clsTls &settings, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "setupPassiveDataSocket");
    sp.initFlags();
    int code = 0;
    StringBuffer reply;
    if (!passiveCommand(quiet, code, reply, sp, log))
        return nullptr;
    // passiveCommand also returns true for error replies that it does not retry, so the code has
    // to be checked here.
    if (code < 200 || code > 299)
        return nullptr;
    reply.toUpperCase();
    StringBuffer controlAddr;
    bool haveControlAddr = controlAddress(controlAddr);
    // Read the flag only after passiveCommand, which may have flipped it. At this point it names
    // the command that the reply answers, and so the parser that fits.
    if (m_useEpsv)
        return epsvConnect(quiet, settings, reply, controlAddr, haveControlAddr, sp, log);
    return pasvConnect(quiet, settings, reply, controlAddr, haveControlAddr, sp, log);
}

// Sends EPSV or PASV and repeats while a retry makes sense. False means that sending or reading
// failed, the wait was aborted or the time ran out. True means only that a reply is in code and
// reply, which may still be an error.
bool _vmFtp2::passiveCommand(bool quiet, int &code, StringBuffer &reply, SocketParams &sp, LogBase &log)
{
    unsigned int start = Psdk::getTickCount();
    // One switch each way per call: a server that refuses both forms is not asked forever.
    bool switchedToPasv = false, switchedToEpsv = false;
    for (;;) {
        const char *cmd = m_useEpsv ? "EPSV" : "PASV";
        if (!sendCommandUtf8(cmd, nullptr, quiet, sp, log) || !readCommandResponse(quiet, code, reply, sp, log))
            return false;
        // The change of m_useEpsv stays after the call, so later transfers begin with the form
        // that worked. Example: EPSV gets 500, PASV gets 500 with "use EPSV", EPSV gets 500 again;
        // both switches are now spent and the loop returns with code 500, which the caller
        // rejects.
        if (m_useEpsv && code == 500 && !switchedToPasv) {
            m_useEpsv = false;
            switchedToPasv = true;
            continue;
        }
        // Unlike the switch to PASV, a bare 500 is not enough here: the reply text must ask for
        // EPSV.
        if (!m_useEpsv && code == 500 && !switchedToEpsv &&
            (reply.containsSubstringNoCase("use the EPSV") || reply.containsSubstringNoCase("use EPSV"))) {
            m_useEpsv = true;
            switchedToEpsv = true;
            continue;
        }
        // This text is treated as a passing shortage on the server, so the same command is sent
        // again after a pause. Any other 421 is handed to the caller.
        if (code == 421 && reply.containsSubstringNoCase("Could not create socket")) {
            bool aborted = false;
            // 40 naps of 50 ms make a pause of about 2 seconds, while an abort is still noticed
            // within about 50 ms.
            for (int i = 0; i < 40; ++i) {
                Psdk::sleepMs(50);
                if (sp.spAbortCheck(log)) {
                    aborted = true;
                    break;
                }
            }
            // The limit counts from the first command and covers all rounds together. An idle
            // timeout of 0 would otherwise end the retries at once, so 30 seconds stand in for it.
            unsigned limit = m_idleTimeoutMs ? m_idleTimeoutMs : 30000;
            unsigned now = Psdk::getTickCount();
            // A clock that went backwards, as when the tick counter wraps to 0, ends the retries
            // instead of giving a false elapsed time.
            if (aborted || now < start || now - start > limit)
                return false;
            continue;
        }
        return true;
    }
}

// Returns false when the address is not known; the callers then have to do without it. For an
// indirect connection the socket's peer is not asked, because that would name the proxy and not
// the FTP server.
bool _vmFtp2::controlAddress(StringBuffer &controlAddr)
{
    // The control address: where the control connection went (or the real server behind a
    // SOCKS4 proxy).
    if (m_indirectControl) {
        if (m_indirectDestIp.getSize()) {
            controlAddr.append(m_indirectDestIp);
            return true;
        }
        return false;
    }
    int cport = 0;
    if (m_controlSocket && m_controlSocket->GetPeerName(controlAddr, cport)) {
        controlAddr.trim2();
        controlAddr.chopAt(99);
        return controlAddr.getSize() != 0;
    }
    return false;
}

// An EPSV reply carries a port but no host, so the control address is the only possible target.
// Without it the call fails, whereas pasvConnect can still use the address in its reply.
Socket2 *_vmFtp2::epsvConnect(bool quiet, _clsTls &settings, const StringBuffer &reply,
                              const StringBuffer &controlAddr, bool haveControlAddr, SocketParams &sp, LogBase &log)
{
    if (log.m_verboseLogging)
        log.LogDataSb("epsvReply", reply);
    int port = 0, err = 0;
    if (!ftpParseEpsvReply(reply, port, err)) {
        StringBuffer msg("Unrecognized EPSV reply");
        // The parser's error number shows up as a count of dots: err 3 logs "Unrecognized EPSV
        // reply...".
        msg.appendCharN('.', (unsigned)err);
        log.LogError(msg.getString());
        log.LogDataSb("epsv_reply", reply);
        return nullptr;
    }
    if (m_indirectControl && !haveControlAddr) {
        log.LogError("Unable to get indirect dest IP address");
        return nullptr;
    }
    if (!haveControlAddr) {
        log.LogError("The address of the control connection is not known.");
        return nullptr;
    }
    if (log.m_verboseLogging)
        log.LogDataSb("epsvHostAddr", controlAddr);
    // The flag is raised for this one connect and put back whatever the result, as the settings
    // object belongs to the caller.
    bool savedQuiet = settings.m_quietTlsLog;
    settings.m_quietTlsLog = true;
    Socket2 *s = dataConnect(controlAddr.getString(), port, false, quiet, settings, sp, log);
    settings.m_quietTlsLog = savedQuiet;
    return s;
}

// Tries up to three connects in turn: a short one to the control address, one to the address
// chosen by the rules below, and a last one to the control address if the second was rejected
// quickly. The first success is returned. The port from the reply is the same in all of them.
Socket2 *_vmFtp2::pasvConnect(bool quiet, _clsTls &settings, const StringBuffer &reply,
                              const StringBuffer &controlAddr, bool haveControlAddr, SocketParams &sp, LogBase &log)
{
    int h[4] = {0, 0, 0, 0};
    int port = 0, err = 0;
    if (!ftpParsePasvReply(reply, h, port, err)) {
        if (err == 3)
            log.LogError("Malformed PASV reply (3)");
        else if (err == 4)
            log.LogError("Malformed PASV reply (4)");
        else
            log.LogError("PASV reply holds a number outside 0 to 255.");
        log.LogDataSb("ReplyText", reply);
        return nullptr;
    }
    // Four numbers of at most 3 digits, 3 dots and the terminator need 16 bytes, so the text is
    // not cut.
    char pasvAddr[64];
    snprintf(pasvAddr, sizeof pasvAddr, "%d.%d.%d.%d", h[0], h[1], h[2], h[3]);
    if (log.m_verboseLogging) {
        log.LogDataBool("passiveUseHostAddr", m_passiveUseHostAddr);
        log.LogDataBool("indirectControlConnection", m_indirectControl);
        log.LogDataSb("indirectDestIp", m_indirectDestIp);
        if (!quiet)
            log.LogDataSb("passiveHostAddr", controlAddr);
    }
    // The setting as it stood on entry; the last retry depends on it.
    const bool useHostBefore = m_passiveUseHostAddr;
    // Taken before the first attempt, so the time spent there counts towards the 200 ms limit of
    // the last retry. A first attempt that ran into its timeout therefore rules the retry out.
    unsigned int step9 = Psdk::getTickCount();
    // Until a data connection has succeeded it is not known whether the address in the reply can
    // be reached. The control address is known to work, so it is tried first, but not when the
    // control connection is indirect.
    if (m_dataConnCount == 0 && !m_passiveUseHostAddr && haveControlAddr && !m_indirectControl) {
        int ms = settings.m_connectTimeoutMs;
        // Caps the wait at 5 seconds without lengthening a shorter setting: 0 and 30000 both
        // become 5000, while 3000 stays 3000. The scope ends with this block, so the attempts
        // below get the full timeout back.
        ConnectTimeoutScope cts(settings, (ms == 0 || ms > 4999) ? 5000 : ms);
        // The third argument marks this as a quick attempt, which keeps dataConnect from repeating
        // a failed connect.
        Socket2 *s = dataConnect(controlAddr.getString(), port, true, quiet, settings, sp, log);
        if (s) {
            // Success settles the question for later transfers: they go straight to the control
            // address with the normal timeout.
            m_passiveUseHostAddr = true;
            return s;
        }
    }
    const char *target = pasvAddr;
    // The control address wins when the setting asks for it. It also wins when the server reports
    // a non-routable address although its control address is routable, as with a server behind
    // NAT. If both are non-routable, client and server may share a private network, and the
    // reported address is kept.
    if (m_passiveUseHostAddr && haveControlAddr) {
        target = controlAddr.getString();
    } else if (VelmoraSocket::isNonRoutableAddress(pasvAddr) && haveControlAddr &&
               !VelmoraSocket::isNonRoutableAddress(controlAddr.getString())) {
        log.LogInfo("Server sent unroutable address in PASV reply.");
        log.LogInfo("Using server address instead.");
        target = controlAddr.getString();
    }
    Socket2 *s = dataConnect(target, port, false, quiet, settings, sp, log);
    if (s)
        return s;
    // Without a control address there is no second target to try.
    if (!haveControlAddr)
        return nullptr;
    // The quick retry with the other address. With PassiveUseHostAddr set no data connection
    // goes anywhere but the control peer, so the retry is made only when it is clear.
    if (sp.m_connectFailReason == 7 && Psdk::getTickCount() - step9 < 200 && !useHostBefore) {
        if (log.m_verboseLogging) {
            log.LogInfo("Connection rejected quickly, retrying with opposite of PassiveUseHostAddr...");
            log.LogData("passiveHostAddress", target);
        }
        s = dataConnect(controlAddr.getString(), port, false, quiet, settings, sp, log);
        if (s)
            return s;
    }
    // Only a hint for the log, given when the reply named an address in the 192.168 private range.
    if (h[0] == 192 && h[1] == 168)
        log.LogInfo("Try setting the PassiveUseHostAddr property = true");
    log.LogError("setupPassiveDataSocket dataConnect failed.");
    return nullptr;
}

// Opens one TCP connection and applies the socket options. On success the caller owns the single
// reference to the returned socket; on failure the socket is released here and null is returned.
// TLS is not started here: completeDataConnection does that later.
Socket2 *_vmFtp2::dataConnect(const char *host, int port, bool quick, bool quiet, _clsTls &settings,
                              SocketParams &sp, LogBase &log)
{
    bool shown = !quiet || log.m_verboseLogging;
    LogContextExitor ctx(log, "dataConnect", shown);
    if (shown) {
        log.LogData("hostname", host);
        log.LogDataLong("port", port);
    }
    Socket2 *s = newConnection(17, log);
    if (!s)
        return nullptr;
    // The receive timeout governs the connect phase. completeDataConnection replaces it with the
    // idle timeout before data flows.
    s->put_IdleTimeoutMs(m_receiveTimeoutMs);
    StringBuffer h(host);
    // The matching pop below tests the same condition. Do not add a return between the two, or the
    // log would stay silenced.
    if (!shown)
        log.pushNullLogging(true);
    bool ok = s->socket2Connect(h, port, false, settings, m_receiveTimeoutMs, sp, log);
    // A second try is made only in quiet mode, and not for a quick attempt or after an abort. A
    // caller that wants logging gets the first failure at once.
    if (!ok && quiet && !quick && !sp.m_aborted) {
        LogContextExitor ctx2(log, "dataConnectRetry");
        log.LogData("hostname", host);
        log.LogDataLong("port", port);
        ok = s->socket2Connect(h, port, false, settings, m_receiveTimeoutMs, sp, log);
    }
    if (!shown)
        log.popNullLogging();
    if (!ok) {
        s->decRefCount();
        return nullptr;
    }
    // Counted only on success, so pasvConnect repeats its short first attempt on each transfer
    // until some data connection has worked.
    ++m_dataConnCount;
    // With the system default flag set the option is not touched at all, which leaves the buffer
    // size to the operating system.
    if (!settings.m_sndBufSystemDefault)
        s->setSoSndBuf(settings.m_soSndBuf, log);
    if (!settings.m_rcvBufSystemDefault)
        s->setSoRcvBuf(settings.m_soRcvBuf, log);
    if (shown) {
        s->logSocketOptions(log);
        log.LogInfo("dataConnectSuccess");
    }
    return s;
}

// Opens a listener and announces its port to the server. The connection itself comes later, in
// acceptDataConnection. Each round of the loop opens or reuses the listener, reads its address and
// port and sends the command; another round follows only if sendPortCommand asks for a new
// listener.
bool _vmFtp2::setupActiveDataSocket(bool quiet, _clsTls &settings, bool &refused521, bool &fallBackToPassive,
                                    SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "setupActiveDataSocket");
    sp.initFlags();
    refused521 = false;
    fallBackToPassive = false;
    if (!m_controlSocket) {
        log.LogError(kNotConnectedText);
        return false;
    }
    // Lives outside the loop because it also holds the retry counters. Creating it afresh in each
    // round would reset them and remove the bound on the number of rounds.
    FtpActivePort st;
    // The local end of the control connection is an address on the interface that already reaches
    // the server, so it is the default address to announce.
    if (!m_controlSocket->GetSockName2(st.localAddr, st.localPort, log)) {
        log.LogError("Failed to get control socket's IP address. Socket may already be disconnected.");
        return false;
    }
    m_controlSocket->GetPeerName(st.controlPeer, st.controlPeerPort);
    for (;;) {
        if (!openDataListener(quiet, settings, st, sp, log))
            return false;
        int dataPort = 0;
        StringBuffer announce;
        portAnnouncement(quiet, st, dataPort, announce, sp, log);
        int r = sendPortCommand(quiet, st, dataPort, announce, refused521, fallBackToPassive, sp, log);
        if (r != kFtpPortNewListener)
            return r == kFtpPortAccepted;
    }
}

// Makes sure that m_dataListenSocket is ready. An existing listener is reused only if it is meant
// to persist; otherwise it is closed and a new one is bound. The caller's settings are changed for
// the bind and restored before the result is tested, so both outcomes leave them as they were.
bool _vmFtp2::openDataListener(bool quiet, _clsTls &settings, const FtpActivePort &st, SocketParams &sp,
                               LogBase &log)
{
    // The listening socket.
    if (!(m_dataListenSocket && m_persistDataListenSocket)) {
        releaseListen("Closing data listen socket (1)", quiet, log);
        m_dataListenSocket = newConnection(18, log);
        if (!m_dataListenSocket)
            return false;
        if (!quiet)
            log.LogInfo("Created data listen socket");
        unsigned savedPort = settings.m_clientPort;
        bool savedV6 = settings.m_preferIpv6;
        StringBuffer savedAddr(settings.m_clientIpAddress);
        // The port to bind is passed separately by bindDataListener, so a client port configured
        // for outgoing connections must not take part.
        settings.m_clientPort = 0;
        // An IPv6 control connection needs an IPv6 listener on the same local address.
        bool v6 = st.localAddr.containsChar(':') && !st.localAddr.beginsWithIgnoreCase("::ffff:");
        settings.m_preferIpv6 = v6;
        if (v6)
            settings.m_clientIpAddress.setString(st.localAddr);
        // Placed after the IPv6 case so that a forced address replaces the local one set there.
        if (m_bindListenToPortIp && m_forcePortIpAddress.getSize()) {
            if (m_forcePortIpAddress.equals("control"))
                settings.m_clientIpAddress.setString(st.controlPeer);
            else
                settings.m_clientIpAddress.setString(m_forcePortIpAddress);
        }
        bool ok = bindDataListener(quiet, settings, sp, log);
        settings.m_clientPort = savedPort;
        settings.m_preferIpv6 = savedV6;
        settings.m_clientIpAddress.setString(savedAddr);
        if (!ok) {
            // Also correct when bindDataListener has left no socket behind, since releaseListen
            // accepts that.
            releaseListen("Closing data listen socket (2)", quiet, log);
            return false;
        }
    }
    if (!m_dataListenSocket->isListening()) {
        log.LogError("ERROR: Socket does not indicate listening!");
        if (m_dataListenSocket->isTls())
            log.LogError("The listen socket is TLS???");
    }
    return true;
}

// Binds to a port picked by the system when no range is set, to the single start port when the end
// is 0 or equal to it, and otherwise to the first free port found in the range. Both ends belong
// to the range.
bool _vmFtp2::bindDataListener(bool quiet, _clsTls &settings, SocketParams &sp, LogBase &log)
{
    bool ok = false;
    int port = 0;
    if (m_activePortRangeStart == 0) {
        if (!quiet)
            log.LogInfo("Using ephemeral port range for Active data connection.");
        // port is still 0 here, which lets the system choose. portAnnouncement later reads the
        // real number from the socket.
        return m_dataListenSocket->bindAndListen(settings, port, 1, sp, log);
    }
    if (m_activePortRangeEnd == 0 || m_activePortRangeEnd == m_activePortRangeStart) {
        if (!quiet) {
            log.LogInfo("Using application defined Active port range.");
            log.LogDataLong("portRangeStart", (long)m_activePortRangeStart);
            log.LogDataLong("portRangeEnd", (long)m_activePortRangeEnd);
        }
        port = (int)m_activePortRangeStart;
        return m_dataListenSocket->bindAndListen(settings, port, 1, sp, log);
    }
    unsigned lo = m_activePortRangeStart, hi = m_activePortRangeEnd;
    // A range given backwards, such as 5010 to 5000, is turned round; otherwise the unsigned count
    // below would wrap to a huge number.
    if (hi < lo) {
        unsigned t = lo;
        lo = hi;
        hi = t;
    }
    if (!quiet) {
        log.LogInfo("Using application defined Active port range.");
        log.LogDataLong("portRangeStart", (long)lo);
        log.LogDataLong("portRangeEnd", (long)hi);
    }
    unsigned n = hi - lo + 1;
    // A random start keeps successive transfers from fighting over the lowest port. With 5000 to
    // 5004, n is 5; if first is 3 the order is 5003, 5004, 5000, 5001, 5002, so each port is tried
    // at most once.
    unsigned first = (unsigned)rand() % n;
    for (unsigned i = 0; i < n && !ok; ++i) {
        port = (int)(lo + (first + i) % n);
        log.pushNullLogging(true);
        ok = m_dataListenSocket->bindAndListen(settings, port, 1, sp, log);
        log.popNullLogging();
        if (!ok) {
            // Each further try starts with a fresh socket rather than one whose bind failed. If
            // none can be created the member is left null and the loop ends with ok still false.
            m_dataListenSocket->decRefCount();
            m_dataListenSocket = newConnection(18, log);
            if (!m_dataListenSocket)
                break;
        }
    }
    if (ok && !quiet)
        log.LogDataLong("selectedPort", port);
    return ok;
}

// Works out what to tell the server: the port on which the listener really sits, and either the
// forced address or the local address of the control connection.
void _vmFtp2::portAnnouncement(bool quiet, const FtpActivePort &st, int &dataPort, StringBuffer &announce,
                               SocketParams &sp, LogBase &log)
{
    StringBuffer la;
    dataPort = 0;
    m_dataListenSocket->GetSockName2(la, dataPort, log);
    ProgressMonitor *pm = sp.getPm();
    if (pm)
        pm->progressInfoInt("DataPort", dataPort);
    if (!quiet)
        log.LogDataLong("dataPort", dataPort);
    announce.clear();
    if (m_forcePortIpAddress.getSize())
        announce.append(m_forcePortIpAddress.equals("control") ? st.controlPeer : m_forcePortIpAddress);
    else
        announce.append(st.localAddr);
    // Without the prefix the address has no colon, so sendPortCommand uses PORT and not EPRT for
    // an IPv4 address seen on an IPv6 socket.
    if (announce.beginsWithIgnoreCase("::ffff:") && announce.containsChar('.'))
        announce.removeChunk(0, 7);
    if (!quiet)
        log.LogDataSb("portIpAddress", announce);
}

// Announces the port and sorts the reply into accepted, failed or new listener needed. Retries
// that can use the same listener are handled in this loop, and the command line is built anew each
// time because announce may have changed. On failure the listener is closed unless it persists.
int _vmFtp2::sendPortCommand(bool quiet, FtpActivePort &st, int dataPort, StringBuffer &announce, bool &refused521,
                             bool &fallBackToPassive, SocketParams &sp, LogBase &log)
{
    // PORT sends the port as two bytes, high byte first: 50000 gives 195 and 80, since 195 * 256 +
    // 80 = 50000.
    int p1 = dataPort / 256, p2 = dataPort % 256;
    for (;;) {
        StringBuffer line;
        if (announce.containsChar(':')) {
            // In EPRT the 2 stands for IPv6, and the port is written as one decimal number.
            line.append("EPRT |2|");
            line.append(announce);
            line.appendChar('|');
            line.append(dataPort);
            line.appendChar('|');
        } else {
            StringBuffer a(announce);
            // PORT wants commas throughout: a.b.c.d with port 50000 becomes "PORT a,b,c,d,195,80".
            a.replaceAllOccurances(".", ",");
            a.appendChar(',');
            a.append(p1);
            a.appendChar(',');
            a.append(p2);
            if (!quiet)
                log.LogDataSb("MyIPv4", a);
            line.append("PORT ");
            line.append(a);
        }
        int code = 0;
        StringBuffer reply;
        if (!sendCommandUtf8(line.getString(), nullptr, quiet, sp, log)) {
            if (!m_persistDataListenSocket)
                releaseListen("Closing data listen socket (3)", quiet, log);
            return kFtpPortFailed;
        }
        if (!readCommandResponse(quiet, code, reply, sp, log)) {
            if (!m_persistDataListenSocket)
                releaseListen("Closing data listen socket (4)", quiet, log);
            return kFtpPortFailed;
        }
        if (code >= 200 && code <= 299)
            return kFtpPortAccepted;
        StringBuffer onlyTo;
        // The server names the one address it is willing to connect to. That address replaces the
        // announced one and the command is sent again, at most twice over all rounds because the
        // counter is kept in st.
        if (code == 500 && reply.containsSubstring("I won't open a connection") &&
            reply.containsSubstring("(only to") && ftpParsePortOnlyTo(reply, onlyTo) && st.onlyToRetries < 2) {
            ++st.onlyToRetries;
            announce.setString(onlyTo);
            log.LogInfo("Retrying PORT command.");
            continue;
        }
        // The same command is repeated after 1.6 seconds. Both counters share the limit of 7, so
        // after 2 address retries only 5 of these remain.
        if ((reply.containsSubstringNoCase("command not understood") ||
             reply.containsSubstringNoCase("Command ORT not implemented")) &&
            st.onlyToRetries + st.notUnderstoodRetries < 7) {
            ++st.notUnderstoodRetries;
            Psdk::sleepMs(1600);
            log.LogInfo("Retrying PORT command.");
            continue;
        }
        // Here the port is taken to be the problem, so control goes back to setupActiveDataSocket,
        // which runs openDataListener again. The counter in st survives that and allows 7 such
        // rounds.
        if (reply.containsSubstringNoCase("Illegal PORT Command") && st.illegalRetries < 7) {
            ++st.illegalRetries;
            Psdk::sleepMs(1600);
            log.LogInfo("Retrying with new port.");
            return kFtpPortNewListener;
        }
        // Only reports the code to the caller of setupDataConnection; the attempt still fails.
        if (code == 521)
            refused521 = true;
        if (code == 504) {
            log.LogInfo("Possible solutions: (1) try calling ClearControlChannel (if using AuthTls/AuthSsl) or "
                        "(2) try using passive mode.");
            log.LogInfo("(3) try setting ForcePortIpAddress to the keyword \"control\".");
        }
        // Makes setupDataConnection carry on in passive mode instead of giving up.
        if (code == 421)
            fallBackToPassive = true;
        if (!m_persistDataListenSocket)
            releaseListen("Closing data listen socket (4)", quiet, log);
        return kFtpPortFailed;
    }
}

// Waits for the server to connect to the listener, looking at the control connection between short
// waits. Returns the accepted socket, whose reference belongs to the caller, or null. Replies read
// meanwhile are consumed, so wait tells the caller which ones arrived and must not be waited for
// again.
Socket2 *_vmFtp2::acceptDataConnection(bool quiet, _clsTls &settings, FtpDataConnWait &wait, SocketParams &sp,
                                       LogBase &log)
{
    bool shown = !quiet || log.m_verboseLogging;
    LogContextExitor ctx(log, "acceptDataConnection", shown);
    wait = FtpDataConnWait();
    // An idle timeout of 0 does not mean an endless wait here: 360000 ms, or 6 minutes, apply
    // instead.
    unsigned int budget = m_idleTimeoutMs ? m_idleTimeoutMs : 360000;
    unsigned int start = Psdk::getTickCount();
    // On a direct control connection only the control peer may connect back.
    StringBuffer controlPeer;
    int cport = 0;
    // Through a proxy or an indirect connection the control peer is not the FTP server, so
    // comparing addresses would turn the real server away.
    bool checkPeer = m_controlSocket && !m_controlSocket->viaProxy() && !m_indirectControl &&
                     m_controlSocket->GetPeerName(controlPeer, cport) && controlPeer.getSize();
    while (m_dataListenSocket) {
        // Unsigned subtraction gives the right elapsed time even if the tick counter wraps during
        // the wait.
        unsigned elapsed = Psdk::getTickCount() - start;
        if (elapsed >= budget) {
            log.LogError("Timeout waiting to accept the active-mode FTP data connection.");
            TimeoutReason::logTimedOut(log, budget, "the server to open the active-mode data connection",
                                       m_idleTimeoutMs ? "IdleTimeoutMs" : nullptr);
            sp.m_timedOut = true;
            return nullptr;
        }
        // At most 50 ms per wait keeps the control connection and the abort check responsive. The
        // last wait is shortened to what is left: with 20 ms remaining it lasts 20 ms.
        unsigned slice = budget - elapsed < 50 ? budget - elapsed : 50;
        // Clears the flags of the round before, so that the tests below see only what happened in
        // this one.
        sp.initFlags();
        // Most waits may end without a connection, and logging each would fill the log many times
        // a second.
        log.pushNullLogging(true);
        bool ready = m_dataListenSocket->waitForDataHB(slice, sp, log);
        log.popNullLogging();
        if (ready) {
            Socket2 *conn = m_dataListenSocket->acceptNextConnectionHB(false, settings, false, m_idleTimeoutMs, sp, log);
            if (conn && checkPeer) {
                StringBuffer peer;
                int pport = 0;
                if (!conn->GetPeerName(peer, pport) || !sameAddress(peer, controlPeer)) {
                    log.LogError("Refused a data connection from an address other than the server's.");
                    log.LogDataSb("dataPeer", peer);
                    conn->sockCloseNoLogging(true, false, 100, nullptr);
                    conn->decRefCount();
                    // The listener stays open and the wait goes on within the same time budget, so
                    // a stray connection does not cost the transfer.
                    continue;
                }
            }
            // The TLS role has to be set because the TCP roles are reversed in active mode: this
            // side accepted the connection, yet it must start the handshake in
            // convertDataConnToSsl.
            if (conn) {
                // The FTP client is the TLS client on every data connection.
                conn->setTlsClientRole();
                if (!quiet)
                    log.LogInfo("Data connection accepted.");
                if (shown && log.m_verboseLogging)
                    log.LogElapsedMs("AcceptDataConnection", start);
            } else if (sp.m_aborted) {
                log.LogError("Aborted or timed out while waiting to accept data connection");
            } else if (sp.m_timedOut) {
                log.LogError("Failed to accept data connection");
                log.LogError("*** Try using Passive mode instead.");
            } else {
                log.LogError("Failed to accept data connection");
            }
            // One listener serves one transfer unless it persists. This runs after a failed accept
            // as well, where conn is null.
            if (!m_persistDataListenSocket)
                releaseListen("Closing data listen socket (5)", quiet, log);
            return conn;
        }
        if (sp.m_aborted || sp.m_closed || sp.m_fatalError) {
            log.LogError("Failed while waiting to accept the data connection.");
            return nullptr;
        }
        if (!m_controlSocket) {
            log.LogError(kNotConnectedText);
            return nullptr;
        }
        // Separate flags for the control connection keep its results apart from those of the
        // listener, while progress and abort go through the same monitor.
        SocketParams sp2(sp.getPm());
        // A server may send a 1xx reply before it connects, or refuse the transfer outright.
        // Reading it here reports a refusal at once rather than after the full timeout.
        if (m_controlSocket->pollDataAvailable(sp2, log)) {
            LogContextExitor ctx2(log, "controlChannelReply");
            // Takes up to 3 replies that are already waiting, for example 150 followed directly by
            // 226. Any further one is picked up in the next round of the outer loop.
            for (int i = 0; i < 3; ++i) {
                if (shown)
                    log.LogInfo("Reading intermediate response..");
                int code = 0;
                StringBuffer reply;
                if (!readCommandResponse(quiet, code, reply, sp2, log)) {
                    log.LogError("Failed to read intermediate response.");
                    return nullptr;
                }
                if (log.m_verboseLogging) {
                    log.LogDataLong("intermediateResponseStatusCode", code);
                    log.LogDataSb("intermediateReply", reply);
                }
                wait.code = code;
                wait.reply.setString(reply);
                // The server will not connect after an error reply, so the wait ends. The code and
                // text are in wait for the caller.
                if (code >= 400) {
                    wait.gotFinal = true;
                    if (quiet)
                        wait.finalError = true;
                    log.LogError("Final response indicates error.");
                    return nullptr;
                }
                // A final reply without error ends only the reading of replies. The data
                // connection may still be waiting at the listener, so the outer loop goes on.
                if (code >= 200) {
                    wait.gotFinal = true;
                    break;
                }
                wait.got1xx = true;
                if (!m_controlSocket || !m_controlSocket->pollDataAvailable(sp2, log))
                    break;
            }
        }
        // Covers the poll and the reads above. A mere timeout there is normal and does not end the
        // wait.
        if (sp2.hasNonTimeoutError()) {
            log.LogError("Error on control connection while waiting to accept the data connection.");
            return nullptr;
        }
        if (sp.spAbortCheck(log)) {
            sp.m_aborted = true;
            log.LogError("Failed while waiting to accept the data connection.");
            return nullptr;
        }
    }
    // Reached when there is no listener to wait on.
    return nullptr;
}

// Brings the data connection to the point where data can flow: in active mode it accepts the
// server's connection, then it starts TLS if the data is to be protected. In passive mode
// setupDataConnection must have put the socket in owner beforehand.
bool _vmFtp2::completeDataConnection(bool quiet, int direction, _clsTls &settings, RefCountedObjectOwner &owner,
                                     bool protectData, bool skipTls, FtpDataConnWait &wait, SocketParams &sp,
                                     LogBase &log)
{
    LogContextExitor ctx(log, "completeDataConnection", !quiet);
    wait = FtpDataConnWait();
    if (!m_passive) {
        Socket2 *s = acceptDataConnection(quiet, settings, wait, sp, log);
        if (!s) {
            log.LogError("Failed to accept data connection.");
            return false;
        }
        // As in setupDataConnection, the old reference goes before the owner takes over the new
        // one.
        if (owner.m_obj)
            owner.m_obj->decRefCount();
        owner.m_obj = s;
    }
    Socket2 *data = (Socket2 *)owner.m_obj;
    if (!data) {
        log.LogError("No data connection.");
        return false;
    }
    data->put_IdleTimeoutMs(m_idleTimeoutMs);
    // Both flags matter: skipTls leaves the connection plain even if protection is on.
    if (protectData && !skipTls) {
        if (!convertDataConnToSsl(quiet, direction, settings, *data, sp, log)) {
            m_dataRefused = true;
            data->sockCloseNoLogging(true, false, m_idleTimeoutMs, sp.getPm());
            data->decRefCount();
            // The reference was just dropped, so the owner must forget the pointer or it would
            // release the socket a second time.
            owner.m_obj = nullptr;
            return false;
        }
    }
    ++m_dataConnCount;
    return true;
}

// Runs the TLS handshake on a connected data socket, offering the control connection's session for
// resumption. The protocol setting and the session fields of sp are changed for the handshake only
// and are reset before the result is tested. A failed socket is not closed here;
// completeDataConnection does that.
bool _vmFtp2::convertDataConnToSsl(bool quiet, int direction, _clsTls &settings, Socket2 &data, SocketParams &sp,
                                   LogBase &log)
{
    LogContextExitor ctx(log, "convertDataConnToSsl");
    unsigned int start = Psdk::getTickCount();
    int savedProtocol = settings.m_sslProtocol;
    // Protocol codes of the TLS settings: 0 default, 100 TLS 1.0 or higher, 110 TLS 1.1 or
    // higher, and "TLS 1.0 or lower".
    int tls10OrHigher = protocolStrToInt("TLS 1.0 or higher");
    int tls11OrHigher = protocolStrToInt("TLS 1.1 or higher");
    // Applies only when the setting leaves the version open at the top. A protocol choice outside
    // these three is kept as it is, even with this server.
    if (m_microsoftTls12Workaround && m_greeting.containsSubstring("Microsoft") &&
        (savedProtocol == 0 || savedProtocol == tls10OrHigher || savedProtocol == tls11OrHigher)) {
        settings.m_sslProtocol = protocolStrToInt("TLS 1.0 or lower");
        if (log.m_verboseLogging)
            log.LogInfo("Using TLS 1.0 for the data connection to a Microsoft FTP server (see the vendor's "
                        "knowledge-base article on FTPS data connections and TLS 1.2).");
    }
    // Servers such as vsftpd and proftpd require the data connection to resume the control
    // connection's TLS session. A TLS 1.3 server sends its session tickets after the
    // handshake, so the newest one is taken now, after the replies read since.
    TlsSessionInfo newest;
    // If no newer session can be had, the one stored earlier stays in place and is offered
    // instead.
    if (m_controlSocket && m_controlSocket->getSslSessionInfo(newest))
        m_controlTlsSession.copyFrom(newest);
    // sp holds only a pointer to the member, not a copy, which is why it is cleared again after
    // the handshake.
    sp.m_tlsSession = &m_controlTlsSession;
    // With an empty session there is nothing to resume, so a full handshake is asked for.
    sp.m_resumeTlsSession = !m_controlTlsSession.isEmpty();
    bool showTls = !quiet && log.m_verboseLogging;
    if (!showTls)
        log.pushNullLogging(true);
    // The certificate is checked against the server's name, not the address connected to.
    StringBuffer name(m_hostname);
    bool ok = data.convertToTls(name, settings, m_idleTimeoutMs, sp, log);
    if (!showTls)
        log.popNullLogging();
    settings.m_sslProtocol = savedProtocol;
    if (!ok && direction == 1 && sp.m_connectFailReason == 103)
        log.LogError("An FTP server might abort the TLS handshake if the upload targets a remote file that cannot "
                     "be overwritten because it is in use or permissions prevent overwriting.");
    // sp belongs to the caller and may serve other connections, which must not try to resume this
    // session.
    sp.m_resumeTlsSession = false;
    sp.m_tlsSession = nullptr;
    if (!quiet)
        log.LogElapsedMs("ConvertToTls", start);
    if (!ok) {
        if (m_keepSessionLog)
            m_sessionLog.append("Failed to convert data connection to TLS.\r\n");
        log.LogError("Failed to convert data connection to TLS");
        return false;
    }
    return true;
}

// Keeps the control connection alive while data is being sent. Returns true if no NOOP was due or
// one was sent, and false if there is no control connection or the send failed.
bool _vmFtp2::_sendOnSock_cb(SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "_sendOnSock_cb", log.m_verboseLogging);
    if (!m_controlSocket)
        return false;
    unsigned now = Psdk::getTickCount();
    // A NOOP is due once 60000 ms have passed since the last one: after one at tick 100000, the
    // next goes out at 160000 at the earliest.
    if (now >= m_lastNoopTick && now - m_lastNoopTick > 59999) {
        StringBuffer noop("NOOP\r\n");
        SocketParams sp2(sp.getPm());
        bool ok = m_controlSocket->s2_SendSmallString(noop, m_sendBufferSize, m_idleTimeoutMs, log, sp2);
        if (ok) {
            // The reply is not read here, so as not to hold up the upload. The counter records how
            // many NOOP replies are outstanding on the control connection, where they would
            // otherwise be mistaken for the reply to the transfer.
            ++m_noopsPending;
            // Moved on only after a successful send, so a failed NOOP is due again at the next
            // call.
            m_lastNoopTick = now;
        }
        return ok;
    }
    return true;
}

} // namespace velmora
