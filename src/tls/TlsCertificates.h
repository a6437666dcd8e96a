// The Certificate handshake message: the parse of a received certificate list (SSL 3.0 to
// TLS 1.2 form and the TLS 1.3 form with a request context and per-entry extensions), the
// message sent from a chain of certificates, the ordering of a received list into a chain,
// and its log.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "tls/TlsHandshakeMessage.h"

namespace velmora {

class VelmoraX509;

class TlsCertificates : public TlsHandshakeMessage {
public:
    TlsCertificates();
    ~TlsCertificates() override;
    static TlsCertificates *createNewObject();

    // processTlsCertificates: parses a received Certificate body. tls13 selects the TLS 1.3
    // form; its request context is appended to requestContext. A later certificate of the list
    // that has expired is left out (chain building looks for a newer copy); the first one is
    // always kept.
    static TlsCertificates *parseCertificates(const unsigned char *body, unsigned int len, bool tls13,
                                              DataBuffer &requestContext, LogBase &log);

    int getNumCertificates() const { return m_certs.getSize(); }
    // The certificate at index, or null with "Certificate not available in TlsCertificates object.".
    VelmoraX509 *getCertificate(int index, LogBase &log);
    // Context "certificates": per certificate "CN", "SerialNumber", "IssuerCN" and, when
    // present, "AuthorityKeyIdentifier" and "SubjectKeyIdentifier".
    void logCerts(LogBase &log);
    // Moves each certificate's issuer to just after it (at most 25 steps).
    void sortCertificates(LogBase &log);

    // Appends the Certificate message of these certificates: the SSL 3.0 to TLS 1.2 form, or
    // with tls13 the TLS 1.3 form with the given request context and empty extensions.
    bool buildMessage(bool tls13, const DataBuffer &requestContext, DataBuffer &out) const;

    // buildCertificatesMessage: the message sent from a chain (VelmoraX509Holder objects in
    // chain order; null for a client without a certificate). A certificate whose DER cannot
    // be had is skipped.
    static bool buildCertificatesMessage(ExtPtrArray *chain, DataBuffer &out, LogBase &log);
    // buildCertificatesMessage13: the TLS 1.3 form, only after a received CertificateRequest
    // (requestContext null means none was received: "Did not previously receive a
    // CertificateRequest handshake message.").
    static bool buildCertificatesMessage13(ExtPtrArray *chain, const DataBuffer *requestContext, DataBuffer &out,
                                           LogBase &log);

    // VelmoraX509Holder objects, leaf first; owned.
    ExtPtrArray m_certs;

private:
    static bool buildFromDers(ExtPtrArray &ders, bool tls13, const DataBuffer *requestContext, DataBuffer &out,
                              LogBase &log);
};

} // namespace velmora
