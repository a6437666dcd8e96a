// The properties the TLS handshake fuzz targets check, shared with the replay test.
//
// tlsmsg: byte 0 picks the message type, byte 1 the negotiated minor version (low nibble,
// 0..4) and the key exchange (high nibble); the rest is one message body. A body that parses
// rebuilds, the rebuilt message parses again and rebuilds to the same bytes; the messages
// kept whole (ServerHello, ServerKeyExchange, CertificateVerify, NewSessionTicket, Finished)
// rebuild to the body itself.
//
// tlsqueue: byte 0 is the minor version (low nibble) and the suite (high nibble, an index into
// the suite table); then records, each a 1-byte length and that many bytes of handshake
// payload, fed through the reassembly and the dispatch until one fails. The transcript never
// exceeds what was fed, the queue drains, and the derivations run over whatever arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "tls/TlsCertificates.h"
#include "tls/TlsHandshakeState.h"
#include "tls/TlsKeyExchangeMessages.h"

namespace vmfuzz {

namespace tlsdetail {

using namespace velmora;

inline bool sameBody(const DataBuffer &msg, const uint8_t *body, size_t n)
{
    return msg.getSize() == n + 4 && (n == 0 || memcmp(msg.getData2() + 4, body, n) == 0);
}

// parse(body) -> build; when that built, parse(built) -> build must give the same bytes.
template <class Parse, class Build>
bool roundTrip(Parse parse, Build build, const uint8_t *body, size_t n, bool exact)
{
    TlsHandshakeMessage *m = parse(body, (unsigned)n);
    if (!m)
        return true;
    DataBuffer first;
    bool built = build(m, first);
    m->decRefCount();
    if (!built)
        return true;
    if (exact && !sameBody(first, body, n))
        return false;
    TlsHandshakeMessage *again = parse(first.getData2() + 4, first.getSize() - 4);
    if (!again)
        return false;
    DataBuffer second;
    bool ok = build(again, second) && second.equals(first);
    again->decRefCount();
    return ok;
}

} // namespace tlsdetail

inline bool checkTlsMessage(const uint8_t *data, size_t size)
{
    using namespace velmora;
    using tlsdetail::roundTrip;
    if (size < 2)
        return true;
    static const int types[] = {1, 2, 4, 11, 12, 13, 15, 16, 20, 22};
    const int type = types[data[0] % (sizeof(types) / sizeof(types[0]))];
    const int minor = (data[1] & 0x0F) % 5;
    static const int kxs[] = {1, 3, 5, 8, 10, 20};
    const int kx = kxs[(data[1] >> 4) % 6];
    const uint8_t *body = data + 2;
    const size_t n = size - 2;
    LogNull log;
    switch (type) {
    case 1:
        return roundTrip([&](const uint8_t *p, unsigned k) -> TlsHandshakeMessage * { return TlsClientHello::parseClientHello(p, k, log); },
                         [](TlsHandshakeMessage *m, DataBuffer &o) { return static_cast<TlsClientHello *>(m)->buildClientHelloMessage(o); },
                         body, n, false);
    case 2:
        return roundTrip([&](const uint8_t *p, unsigned k) -> TlsHandshakeMessage * { return TlsServerHello::parseServerHello(p, k, minor == 4, log); },
                         [](TlsHandshakeMessage *m, DataBuffer &o) { return static_cast<TlsServerHello *>(m)->buildServerHelloMessage(o); },
                         body, n, true);
    case 4:
        return roundTrip([&](const uint8_t *p, unsigned k) -> TlsHandshakeMessage * { return TlsNewSessionTicket::parseNewSessionTicket(p, k, minor, log); },
                         [&](TlsHandshakeMessage *m, DataBuffer &o) { return static_cast<TlsNewSessionTicket *>(m)->buildMessage(minor, o); },
                         body, n, true);
    case 11: {
        DataBuffer ctx;
        return roundTrip([&](const uint8_t *p, unsigned k) -> TlsHandshakeMessage * {
                             ctx.clear();
                             return TlsCertificates::parseCertificates(p, k, minor == 4, ctx, log);
                         },
                         [&](TlsHandshakeMessage *m, DataBuffer &o) { return static_cast<TlsCertificates *>(m)->buildMessage(minor == 4, ctx, o); },
                         body, n, false);
    }
    case 12:
        return roundTrip([&](const uint8_t *p, unsigned k) -> TlsHandshakeMessage * { return TlsServerKeyExchange::parseServerKeyExchange(p, k, minor, kx, log); },
                         [&](TlsHandshakeMessage *m, DataBuffer &o) { return static_cast<TlsServerKeyExchange *>(m)->buildMessage(minor, o); },
                         body, n, true);
    case 13:
        return roundTrip([&](const uint8_t *p, unsigned k) -> TlsHandshakeMessage * { return TlsCertificateRequest::parseCertificateRequest(p, k, minor, "tls", log); },
                         [&](TlsHandshakeMessage *m, DataBuffer &o) { return static_cast<TlsCertificateRequest *>(m)->buildMessage(minor, o); },
                         body, n, false);
    case 15:
        return roundTrip([&](const uint8_t *p, unsigned k) -> TlsHandshakeMessage * { return TlsCertificateVerify::parseCertificateVerify(p, k, minor, log); },
                         [&](TlsHandshakeMessage *m, DataBuffer &o) { return static_cast<TlsCertificateVerify *>(m)->buildMessage(minor, o); },
                         body, n, true);
    case 16: {
        const bool ecdhe = kx == 8 || kx == 10;
        const int kind = ecdhe ? TlsClientKeyExchange::kCexEcdhe : TlsClientKeyExchange::kCexRsa;
        return roundTrip([&](const uint8_t *p, unsigned k) -> TlsHandshakeMessage * { return TlsClientKeyExchange::parseClientKeyExchange(p, k, minor, ecdhe, log); },
                         [&](TlsHandshakeMessage *m, DataBuffer &o) { return static_cast<TlsClientKeyExchange *>(m)->buildCexMessage(minor, kind, o); },
                         body, n, minor == 0);
    }
    case 20: {
        TlsFinished *f = TlsFinished::createNewObject();
        if (!f)
            return true;
        bool ok = true;
        if (f->setVerifyData(body, (unsigned)n)) {
            DataBuffer out;
            ok = f->buildFinishedMessage(out, log) && tlsdetail::sameBody(out, body, n);
        } else {
            ok = n == 0 || n > TlsFinished::kMaxVerifyData;
        }
        f->decRefCount();
        return ok;
    }
    default:
        tlsCheckCertificateStatus(body, (unsigned)n, log);
        return true;
    }
}

inline bool checkTlsQueue(const uint8_t *data, size_t size)
{
    using namespace velmora;
    if (size < 1)
        return true;
    LogNull log;
    TlsHandshakeState st;
    st.m_minorVersion = (data[0] & 0x0F) % 5;
    st.m_tls13Allowed = st.m_minorVersion == 4;
    st.m_suite = TlsCipherSuites::table()[(data[0] >> 4) % TlsCipherSuites::tableSize()];
    size_t at = 1, fed = 0;
    while (at < size) {
        size_t n = data[at++];
        if (n > size - at)
            n = size - at;
        fed += n;
        bool ok = st.processHandshakeRecord(data + at, (unsigned)n, false, log);
        at += n;
        if (!ok)
            break;
    }
    if (st.m_transcript.getSize() > fed)
        return false;
    // The ServerHello and ClientHello as the handshakes would take them.
    if (!st.m_serverHello && st.nextHandshakeMessageType() == kTlsServerHello)
        st.m_serverHello = st.dqServerHello();
    if (!st.m_clientHello && st.nextHandshakeMessageType() == kTlsClientHello)
        st.m_clientHello = st.dqClientHello();
    int drained = 0;
    while (st.hasMoreHandshakeMessages()) {
        TlsHandshakeMessage *m = st.dqHandshakeMessage(log);
        if (!m)
            return false;
        m->decRefCount();
        if (++drained > 100000)
            return false;
    }
    if (st.nextHandshakeMessageType() != -1)
        return false;
    st.m_preMasterSecret.appendCharN(3, 48);
    st.m_rsaPreMaster = (data[0] & 0x10) != 0;
    if (st.m_minorVersion == 4)
        st.m_minorVersion = 3;
    if (st.computeMasterSecret(log)) {
        TlsKeyMaterial km;
        st.computeKeyMaterial(km, log);
        unsigned char out[64];
        unsigned int n = 0;
        for (int i = 0; i < 4; ++i)
            if (st.calc_verify((i & 1) != 0, (i & 2) != 0, log, out, n) && n > 64)
                return false;
    }
    return true;
}

} // namespace vmfuzz
