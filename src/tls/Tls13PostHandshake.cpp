// TLS 1.3 after the handshake (RFC 8446 section 4.6): the newest NewSessionTicket is kept with
// the PSK it stands for (a later connection offers it to resume), KeyUpdate moves the receive keys to the next traffic
// secret and, when the server asks for it, our KeyUpdate goes out before our next
// application data. Any other handshake message (a HelloRequest, a post-handshake
// CertificateRequest we did not offer) is the fatal alert unexpected_message.
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsKeyExchangeMessages.h"
#include "tls/TlsProtocol.h"

namespace velmora {

namespace {

const unsigned int kKeyUpdate = 24;
// The largest post-handshake message kept while it arrives (a ticket with its extensions).
const unsigned int kMaxPostHandshakeMessage = 0x30000;

} // namespace

bool TlsProtocol::tls13PostHandshakeRecord(const unsigned char *payload, unsigned int len, TlsEndpoint &endpoint,
                                           SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "tls13PostHandshake", log.m_verboseSsl);
    DataBuffer data;
    data.setSecure(true);
    data.takeData(m_tls13PostPartial);
    m_tls13PostPartial.setSecure(true);
    if (len && !data.append(payload, len))
        return false;
    const unsigned char *p = data.getData2();
    const unsigned int n = data.getSize();
    unsigned int at = 0;
    while (n - at >= 4) {
        const unsigned int type = p[at];
        const unsigned int mlen = ((unsigned int)p[at + 1] << 16) | ((unsigned int)p[at + 2] << 8) | p[at + 3];
        if (mlen > kMaxPostHandshakeMessage) {
            log.LogError("Post-handshake message too long.");
            log.LogDataUint32("msgLen", mlen);
            sendFatalAlert(params, kAlertDecodeError, endpoint, log);
            return false;
        }
        if (mlen > n - at - 4)
            break;
        const unsigned char *body = p + at + 4;
        if (type == kTlsNewSessionTicket) {
            TlsNewSessionTicket *t = TlsNewSessionTicket::parseNewSessionTicket(body, mlen, 4, log);
            if (!t) {
                log.LogError("Invalid NewSessionTicket handshake message.");
                sendFatalAlert(params, kAlertDecodeError, endpoint, log);
                return false;
            }
            if (!m_isServer)
                keepTls13Ticket(*t, log);
            t->decRefCount();
        } else if (type == kKeyUpdate) {
            // The next record comes under the new keys: the KeyUpdate must end its record.
            if (at + 4 + mlen != n) {
                log.LogError("A KeyUpdate does not end its record.");
                sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
                return false;
            }
            return tls13ProcessKeyUpdate(body, mlen, endpoint, params, log);
        } else {
            log.LogError("Received unexpected handshake message when expecting application data..");
            log.LogDataLong("MessageType", (long)type);
            sendFatalAlert(params, kAlertUnexpectedMessage, endpoint, log);
            return false;
        }
        at += 4 + mlen;
    }
    if (at < n)
        m_tls13PostPartial.append(p + at, n - at);
    return true;
}

void TlsProtocol::keepTls13Ticket(const TlsNewSessionTicket &t, LogBase &log)
{
    LogContextExitor ctx(log, "keepTls13Ticket", log.m_verboseSsl);
    DataBuffer psk;
    psk.setSecure(true);
    if (t.m_ticket.getSize() == 0 || t.m_lifetime == 0 ||
        !Tls13KeySchedule::resumptionPsk(m_suite.m_prfHash, m_tls13ResumptionMaster, t.m_nonce, psk)) {
        // A lifetime of 0 says: do not use it (RFC 8446 section 4.6.1); the previous one stays.
        if (log.m_verboseSsl)
            log.LogInfo("Not keeping a TLS 1.3 NewSessionTicket.");
        return;
    }
    m_tls13Ticket.setTls13Ticket(t.m_ticket, psk, t.m_lifetime, t.m_ageAdd, m_suite.m_id);
    m_tls13Ticket.setServerCerts(m_serverCerts);
    if (log.m_verboseSsl) {
        log.LogInfo("Keeping the TLS 1.3 NewSessionTicket for resumption.");
        log.LogDataUint32("ticketLifetime", t.m_lifetime);
    }
}

bool TlsProtocol::tls13ProcessKeyUpdate(const unsigned char *body, unsigned int len, TlsEndpoint &endpoint,
                                        SocketParams &params, LogBase &log)
{
    LogContextExitor ctx(log, "tls13ProcessKeyUpdate", log.m_verboseSsl);
    if (len != 1) {
        log.LogError("Invalid KeyUpdate message.");
        sendFatalAlert(params, kAlertDecodeError, endpoint, log);
        return false;
    }
    if (body[0] > 1) {
        log.LogError("Invalid KeyUpdate request_update value.");
        log.LogDataLong("request_update", body[0]);
        sendFatalAlert(params, kAlertIllegalParameter, endpoint, log);
        return false;
    }
    if (!Tls13KeySchedule::updateTrafficSecret(m_suite.m_prfHash, m_tls13ServerTraffic) ||
        !installTls13KeysAndIvs(true, false, log)) {
        log.LogError("Failed to update the TLS 1.3 receive keys.");
        sendFatalAlert(params, kAlertInternalError, endpoint, log);
        return false;
    }
    if (body[0] == 1)
        m_tls13KeyUpdateDue = true;
    if (log.m_verboseSsl)
        log.LogInfo(body[0] == 1 ? "Received KeyUpdate (update requested)." : "Received KeyUpdate.");
    return true;
}

bool TlsProtocol::tls13SendKeyUpdate(TlsEndpoint &endpoint, unsigned int idleMs, SocketParams &params,
                                     LogBase &log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "tls13SendKeyUpdate", log.m_verboseSsl);
    m_tls13KeyUpdateDue = false;
    const unsigned char msg[5] = {(unsigned char)kKeyUpdate, 0, 0, 1, 0};
    if (!sendHandshakeMessages(msg, sizeof(msg), endpoint, idleMs, params, log)) {
        log.LogError("Failed to send the TLS 1.3 KeyUpdate.");
        return false;
    }
    if (!Tls13KeySchedule::updateTrafficSecret(m_suite.m_prfHash, m_tls13ClientTraffic) ||
        !installTls13KeysAndIvs(false, true, log)) {
        log.LogError("Failed to update the TLS 1.3 send keys.");
        return false;
    }
    return true;
}

} // namespace velmora
