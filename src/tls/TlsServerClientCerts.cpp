// Client certificates on the server side: the CertificateRequest naming the acceptable CAs,
// the client's Certificate checked as a chain up to a trusted CA of that list, and the client's
// CertificateVerify checked against the certificate's key and the schemes the request listed.
#include "asn1/DistinguishedName.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/VelmoraX509.h"
#include "tls/TlsCertValidator.h"
#include "tls/TlsHandshakeSignatures.h"
#include "tls/TlsProtocol.h"

namespace velmora {

namespace {

// Certificate types asked for: rsa_sign, dss_sign, ecdsa_sign.
const unsigned char kCertTypes[] = {1, 2, 64};
// TLS 1.2 (hash, signature) pairs asked for, most preferred first; never MD5.
const unsigned char kSigAndHash[][2] = {{4, 1}, {5, 1}, {6, 1}, {4, 3}, {5, 3}, {6, 3}, {2, 1}, {2, 3}};

} // namespace

// Builds the request into m_certRequest first and then serialises it onto the end of out. True
// means the flight can go on, which includes the case where no CA is configured and nothing is
// appended. False means the flight must be abandoned.
bool TlsProtocol::addCertificateRequest(DataBuffer &out, LogBase &log)
{
    const bool detail = log.m_verboseSsl;
    const int numCAs = m_server.m_acceptableCAs.numStrings();
    if (detail)
        log.LogDataLong("NumAcceptableCaDNs", numCAs);
    if (numCAs == 0) {
        // Drops the request of an earlier handshake. svrProcessCertificate reads a null
        // m_certRequest as "no certificate was asked for", so a stale one would mislead it.
        hold(m_certRequest, (TlsCertificateRequest *)nullptr);
        if (detail) {
            log.LogInfo("Not sending a CertificateRequest because app did not provide acceptable DN's");
            log.LogInfo("*** Make sure to call AddSslAcceptableClientCaDn prior to calling InitSslServer.");
        }
        return true;
    }
    LogContextExitor ctx(log, "certificateRequest", detail);
    if (detail) {
        log.LogInfo("Sending a CertificateRequest.");
        log.LogDataLong("numAcceptableCAs", numCAs);
    }
    TlsCertificateRequest *cr = TlsCertificateRequest::createNewObject();
    if (!cr)
        return false;
    // The member takes the object over before it is filled, so the early returns below have
    // nothing to release.
    hold(m_certRequest, cr);
    for (unsigned char t : kCertTypes)
        cr->m_certTypes[cr->m_numCertTypes++] = t;
    // The signature_algorithms field exists in a CertificateRequest only from TLS 1.2 (minor 3)
    // on. The two arrays run in parallel: the first pair {4, 1} becomes m_hashAlgs[0] = 4 and
    // m_sigAlgs[0] = 1.
    if (m_minorVersion >= 3) {
        for (const auto &pair : kSigAndHash) {
            cr->m_hashAlgs[cr->m_numSigAndHash] = pair[0];
            cr->m_sigAlgs[cr->m_numSigAndHash] = pair[1];
            ++cr->m_numSigAndHash;
        }
    }
    for (int i = 0; i < numCAs; ++i) {
        StringBuffer name;
        DataBuffer der;
        // One name that can't be read or encoded, or that encodes to nothing, fails the whole
        // request, so the client is not sent a shortened list.
        if (!m_server.m_acceptableCAs.getStringUtf8((unsigned)i, name) ||
            !DistinguishedName::stringToDer(name.getString(), der, log) || der.getSize() == 0) {
            log.LogError("Failed to encode an acceptable CA name.");
            log.LogDataSb("AcceptableCA", name);
            return false;
        }
        if (detail)
            log.LogDataSb("AcceptableCA", name);
        // Each DER name goes in behind its own 2-byte length, the form the certificate_authorities
        // list has on the wire.
        if (!TlsHandshakeMessage::appendVector(cr->m_caNamesDer, 2, der))
            return false;
        cr->m_caNames.appendToTable(false, name);
    }
    // The buffer may already hold earlier messages of the flight, so the logged size is a
    // difference: 3000 bytes before and 3200 after give 200.
    const unsigned int start = out.getSize();
    if (!cr->buildMessage(m_minorVersion, out))
        return false;
    if (detail)
        log.LogDataLong("CertificateRequestSize", (long)(out.getSize() - start));
    return true;
}

// On failure, alert tells the caller what to send. It starts as unexpected_message, which covers a
// missing or unrequested Certificate, and only a failed validation replaces it.
bool TlsProtocol::svrProcessCertificate(int &alert, LogBase &log)
{
    LogContextExitor ctx(log, "svrProcessCertificate");
    alert = kAlertUnexpectedMessage;
    TlsCertificates *certs = dqCertificates();
    if (!certs) {
        log.LogError("Expected Certificates, but did not receive it..");
        return false;
    }
    // m_clientCerts takes over the dequeued object, so no path below releases it. The later
    // CertificateVerify check and the getters read it from there.
    hold(m_clientCerts, certs);
    if (log.m_verboseSsl) {
        log.LogInfo("Logging received client certificates....");
        certs->logCerts(log);
    }
    // Certificates the server did not ask for would be reported as if they were checked.
    if (m_server.m_acceptableCAs.numStrings() == 0 || !m_certRequest) {
        log.LogError("The client sent a certificate the server did not ask for.");
        return false;
    }
    TlsCertValidator::Result res;
    TlsDefaultTrust systemTrust;
    // A trust source set on this object wins; otherwise the default one, which lives only for this
    // call, is used.
    TlsTrustSource &trust = m_trust ? *m_trust : systemTrust;
    // Sorting comes before validation, and svrProcessCertificateVerify later takes index 0 of the
    // same object as the client's own certificate.
    certs->sortCertificates(log);
    if (!TlsCertValidator::validateClientCerts(certs, m_server.m_acceptableCAs, trust, res, log)) {
        log.LogError("Client certificate not verified.");
        alert = res.alert ? res.alert : TlsCertValidator::kAlertUnsupportedCertificate;
        return false;
    }
    alert = 0;
    return true;
}

// Must run after svrProcessCertificate, which fills m_clientCerts, and after the key exchange,
// because m_masterSecret goes into the check.
bool TlsProtocol::svrProcessCertificateVerify(int &alert, LogBase &log)
{
    LogContextExitor ctx(log, "handleCertificateVerify");
    alert = kAlertUnexpectedMessage;
    TlsCertificateVerify *cv = dqCertificateVerify();
    if (!cv) {
        log.LogError("Expected CertificateVerify, but did not receive it..");
        return false;
    }
    VelmoraX509 *leaf = m_clientCerts ? m_clientCerts->getCertificate(0, log) : nullptr;
    DataBuffer spki;
    bool ok = false;
    if (!leaf || !leaf->getSpkiDer(spki, log)) {
        log.LogError("No client certificate public key.");
        alert = kAlertInternalError;
    } else if (m_markCertVerify < 0 || (unsigned int)m_markCertVerify > m_transcript.getSize()) {
        log.LogError("No handshake data for CertificateVerify hash.");
        alert = kAlertInternalError;
    } else {
        DataBuffer signedPart;
        // The client signs the handshake messages before its CertificateVerify, so only the
        // transcript's first m_markCertVerify bytes are hashed. With a mark of 2500 in a 2764-byte
        // transcript, the last 264 bytes stay out.
        signedPart.appendRange(m_transcript, 0, (unsigned int)m_markCertVerify);
        ok = TlsHandshakeSignatures::verifyClientCertificateVerify(m_minorVersion, signedPart, m_masterSecret, *cv,
                                                                   spki, m_certRequest, alert, log);
        if (!ok && alert == 0)
            alert = TlsHandshakeSignatures::kAlertDecryptError;
    }
    // Unlike the certificates, this message is not handed to a member, so the reference is
    // released here on success and failure alike.
    cv->decRefCount();
    if (ok)
        alert = 0;
    return ok;
}

} // namespace velmora
