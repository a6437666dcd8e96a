// The checks behind the server-side fuzz targets and their seed replays.
//
// checkTlsClientHello: the input is a ClientHello body. A parsed hello goes through the
// server's choices; the check fails when a chosen suite was not offered or does not fit the
// key type and version, when a chosen version is outside the range, or when a chosen curve
// was not listed.
//
// checkTlsClientFlight: byte 0 sets up the server (bits 0-1: DEFAULT, exactly TLS 1.0, 1.1 or
// 1.2; bit 2: acceptable CA names, so client certificates are asked for). The rest is what a
// client sends (ClientHello, Certificate, ClientKeyExchange, CertificateVerify, ...), fed
// through a socket pair into a whole server handshake with a throwaway RSA test certificate.
// The check fails when a handshake over fed bytes completes (no Finished can match keys the
// fed bytes never saw), when an alert the server sent has no name, or when a failure with an
// alert leaves the endpoint open.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "net/VelmoraSocket.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServer.h"
#include "tls/TlsSettings.h"

#include "TlsFedSocket.h"
#include "TlsServerChain.h"

namespace vmfuzz {

// A throwaway self-signed 1024-bit RSA test certificate and its key (test data only).
const char *const kFuzzServerCert =
    "-----BEGIN CERTIFICATE-----\n"
    "MIICBjCCAW+gAwIBAgIUamzsNus2zdGXoP+uD19FeeGckWAwDQYJKoZIhvcNAQEL\n"
    "BQAwFDESMBAGA1UEAwwJZnV6ei50ZXN0MCAXDTI2MTIxOTExNDAwNFoYDzIxMjYx\n"
    "MTI1MTE0MDA0WjAUMRIwEAYDVQQDDAlmdXp6LnRlc3QwgZ8wDQYJKoZIhvcNAQEB\n"
    "BQADgY0AMIGJAoGBAPBQ9tv5Du6LYuPHbnvGz2oVpehHdwceM57OwTPeUZLCF9U3\n"
    "2EdsmH525DDh/UR4GvhWaK6NAC2WnfZ+trOONh0LoW5k/XkWMOUuoC9s5iHOU0yf\n"
    "+EJdIfBa0kKHZmH6aPb1mDxTZ/Q3XpEjx2fIpImQl2OT+rZWLBop11YLJWhlAgMB\n"
    "AAGjUzBRMB0GA1UdDgQWBBSFyC2McVOwc8TotalFeSV961a6SDAfBgNVHSMEGDAW\n"
    "gBSFyC2McVOwc8TotalFeSV961a6SDAPBgNVHRMBAf8EBTADAQH/MA0GCSqGSIb3\n"
    "DQEBCwUAA4GBAB3wv3aJ4JgSA6+S/ruzKmoV17cLAgnLRuihqkB22WD28Jc5DjP+\n"
    "wMyRpF0VFwQZZ1l02p92G4d5lRfuG6m5hAhNPiy9tM1FUqsRW8TStl9Rx6ktfOrG\n"
    "ygdofKyVYqXnyek1NxYZiZ+1oCI0QIP4yR7bQGgfshtaBKGBCrHJDivj\n"
    "-----END CERTIFICATE-----\n";
const char *const kFuzzServerKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIICeAIBADANBgkqhkiG9w0BAQEFAASCAmIwggJeAgEAAoGBAPBQ9tv5Du6LYuPH\n"
    "bnvGz2oVpehHdwceM57OwTPeUZLCF9U32EdsmH525DDh/UR4GvhWaK6NAC2WnfZ+\n"
    "trOONh0LoW5k/XkWMOUuoC9s5iHOU0yf+EJdIfBa0kKHZmH6aPb1mDxTZ/Q3XpEj\n"
    "x2fIpImQl2OT+rZWLBop11YLJWhlAgMBAAECgYBtQTHp8gIi20XbLpkBNvKnVS43\n"
    "Ov5XQxjO00qs7R8C7LDvI9N1LV7q59x4iNWfIkeIragr6ziwgTBRl2wyl63rhwnr\n"
    "CosKNincuSUzsI+5xeV1YWBuwmtnNJwRulKLEJWKFiJRaD5gSdWe3PYhdV31TCrS\n"
    "sow2x/C09LroHEgPIQJBAPrAZywOYBYuqy6/GvZugThm9YWyb6bLRnI8DHfWZJiC\n"
    "lr8dJq3b2QHkUuW/07AhvT4VUBPs1M6KdjUvurSuNN0CQQD1WKVfScWI/+hdzt/z\n"
    "QS03A3NSAJq6ToEl1BjGln/MzAStDCx886T7BJyuWnz2MNMF5E01tUBOrdv2pjUo\n"
    "1yUpAkEAo9xVz6F5QyWuMfcqnH2sLfqCWaM4eUv/NiltkGZnCI7WCf/3xceUMTtO\n"
    "vNq1cDUsIMT2tn6etnYfNzSAkxAAdQJBAKqJjZmoe6f4yZm7HKvHWBhvS49qYCK0\n"
    "Qsz6mqYfIoJGJdHrLllEOh9JW2dN+qJd2bC0un5kmGiYLNdLPJRAx9ECQQDSO5hg\n"
    "qq/KaxS9KTuWQ2QHmCHv1UB6eEU8P35jeNtJSpkd4hKPE84g0dfNLodKRv/lXxPu\n"
    "VLs25dMPGIgrNnJ9\n"
    "-----END PRIVATE KEY-----\n";

inline bool checkTlsClientHello(const uint8_t *data, size_t size)
{
    using namespace velmora;
    LogNull log;
    TlsClientHello *ch = TlsClientHello::parseClientHello(data, (unsigned)size, log);
    if (!ch)
        return true;
    bool good = true;
    static const int codes[] = {0, 30, 31, 32, 33, 100, 111, 331, 332, 333};
    for (int code : codes) {
        const TlsVersionBounds b = TlsVersionBounds::fromProtocolCode(code);
        int minor = -1;
        if (!TlsServerChoice::chooseMinor(ch->m_majorVersion, ch->m_minorVersion, b.minMinor, b.maxMinor,
                                          b.exactVersion, minor))
            continue;
        if (minor < b.minMinor || minor > 3 || minor > b.maxMinor)
            good = false;
        for (int keyType = 0; keyType <= 3; ++keyType) {
            for (const char *allowed : {"", "all", "aes128,rc4,3des", "TLS_RSA_WITH_AES_128_CBC_SHA,aes"}) {
                StringBuffer text;
                text.append(allowed);
                TlsSuiteSwitches sw;
                const TlsCipherSuite *row = TlsServerChoice::chooseSuite(text, *ch, minor, sw, keyType, log);
                if (row && (!ch->offersCipherSuite(row->m_id) ||
                            !TlsServerChoice::suiteFits(*row, *ch, minor, sw, keyType)))
                    good = false;
            }
        }
    }
    const unsigned curve = TlsServerChoice::chooseCurve(*ch);
    if (curve != 0 && curve != 22 && curve != 23 && curve != 24 && curve != 25)
        good = false;
    const unsigned char h = TlsServerChoice::chooseSignatureHash(*ch, 1);
    if (h == 1 || h > 6)
        good = false;
    ch->decRefCount();
    return good;
}

// The fuzz server's chain, made once.
inline velmora::SharedCertChain *fuzzServerChain()
{
    static velmora::SharedCertChain *chain = chainFromPem(kFuzzServerCert, kFuzzServerKey);
    return chain;
}

inline bool checkTlsClientFlight(const uint8_t *data, size_t size)
{
    using namespace velmora;
    if (size < 1)
        return true;
    SharedCertChain *chain = fuzzServerChain();
    if (!chain)
        return false;
    int writeFd = -1;
    VelmoraSocket *s = fedSocketPair(data, size, writeFd);
    if (!s)
        return true;
    bool good = true;
    {
        TlsEndpoint ep(s);
        TlsProtocol p;
        _clsTls *settings = new _clsTls();
        static const int codes[4] = {0, 31, 32, 33};
        settings->m_sslProtocol = codes[data[0] & 3];
        if (data[0] & 4)
            p.addAcceptedCA("CN=fuzz.test");
        SocketParams sp(nullptr);
        LogNull log;
        const bool ok = p.serverHandshake(false, false, *settings, ep, 50, sp, chain, log);
        if (!handshakeEndedSoundly(ok, p, ep, log))
            good = false;
        settings->decRefCount();
    }
    close(writeFd);
    return good;
}

} // namespace vmfuzz
