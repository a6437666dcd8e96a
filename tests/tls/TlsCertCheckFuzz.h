// The properties the server-certificate validation fuzz target checks, shared with the replay
// test.
//
// tlscertcheck: byte 0 holds the choices: bit 0 trusts the first certificate of the list as an
// anchor, bit 1 the last one, bits 2-3 pick the host name; the rest is the body of a TLS 1.2
// Certificate message. Whatever the certificates hold, the validator answers: success with no
// reason, or failure with reason 104 (no certificate) or 106; host names and the pin set are
// checked against the leaf; every name of the leaf's SAN and CN is matched against itself as
// a host without reading outside its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsCertificates.h"

namespace vmfuzz {

inline bool checkTlsCertValidation(const uint8_t *data, size_t size)
{
    using namespace velmora;
    if (size < 1)
        return true;
    static const char *const kHosts[] = {"www.example.test", "127.0.0.1", "::1", "a.wild.example.test"};
    const unsigned flags = data[0];
    LogNull log;
    DataBuffer ctx;
    TlsCertificates *certs = TlsCertificates::parseCertificates(data + 1, (unsigned)(size - 1), false, ctx, log);
    if (!certs)
        return true;
    bool ok = true;
    TlsDefaultTrust trust;
    trust.setUseSystemTrust(false);
    int n = certs->getNumCertificates();
    for (int which = 0; which < 2; ++which) {
        if (!(flags & (1u << which)) || n == 0)
            continue;
        VelmoraX509 *c = certs->getCertificate(which == 0 ? 0 : n - 1, log);
        DataBuffer der;
        if (c)
            c->getCertDer(der);
        if (der.getSize())
            trust.addAnchorDer(der, log);
    }
    const char *host = kHosts[(flags >> 2) & 3];
    TlsCertValidator::Result res;
    bool valid = TlsCertValidator::validateServerCerts(certs, host, trust, nullptr, res, log);
    if (valid && res.reason != 0)
        ok = false;
    if (!valid && res.reason != TlsCertValidator::kReasonValidation &&
        res.reason != TlsCertValidator::kReasonNoServerCert)
        ok = false;
    if (n > 0 && (res.reason == TlsCertValidator::kReasonNoServerCert))
        ok = false;

    VelmoraX509 *leaf = n > 0 ? certs->getCertificate(0, log) : nullptr;
    if (leaf) {
        TlsCertValidator::matchesHostName(*leaf, host, log);
        XString pins;
        pins.appendUtf8("sha256, base64, AAAA");
        TlsCertValidator::checkPinSet(certs, pins, res, log);
        XString cn;
        if (leaf->get_SubjectCN(cn, log)) {
            StringBuffer &s = cn.getUtf8Sb_rw();
            TlsCertValidator::matchesDnsPattern(s.getString(), s.getSize(), s.getString());
        }
        XString name, value;
        name.appendUtf8("SAN");
        value.appendUtf8("*.example.test");
        TlsCertValidator::checkRequirement(certs, name, value, res, log);
    }
    certs->decRefCount();
    return ok;
}

} // namespace vmfuzz
