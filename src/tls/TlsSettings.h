// The TLS settings of every object that opens TLS connections (_clsTls), the conversion of
// the SslProtocol text to its code and back, and the version bounds the engine derives from
// the code (TlsVersionBounds).
//
// _clsTls holds what the application sets before a connection (protocol range, allowed
// ciphers, public-key pins, server-certificate requirement, SNI host name, ALPN protocol,
// client certificate chain, minimum RSA key size) and what the last connection reports back
// (negotiated version and cipher suite). The engine reads it through the reference passed
// into every handshake.
//
// Protocol codes and what each accepts (minor versions under major 3: 0 SSL 3.0, 1 TLS 1.0,
// 2 TLS 1.1, 3 TLS 1.2, 4 TLS 1.3):
//   0 DEFAULT            TLS 1.2 (TLS 1.3 on top when the ClientHello offers it); TLS 1.0 and
//                        1.1 only through a code that names them (RFC 8996)
//   30/31/32/33          exactly SSL 3.0 / TLS 1.0 / TLS 1.1 / TLS 1.2
//   100 TLS 1.0 or lower SSL 3.0 and TLS 1.0
//   111 TLS 1.1 or lower SSL 3.0 to TLS 1.1
//   331/332/333          TLS 1.0 / 1.1 / 1.2 and everything above, TLS 1.3 included
// SSL 3.0 is reached only through a setting that names it ("SSL 3.0" and the "or lower" ones).
//
// The client certificate chain is a reference-counted object shared by the connections and
// copies of the settings. SetSslClientCertPfx, SetSslClientCertPem and SetSslClientCert build
// it through the object's repository; a failed call leaves no chain installed.
//
// Locks: the getters and setters (except put_SslAllowedCiphers) take the object's lock.
#pragma once

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/TcpSettings.h"
#include "pki/SystemCerts.h"

namespace velmora {

class ClsCert;
class LogBase;
class RefCountedObject;
class SharedCertChain;
class SystemCerts;

// The range of versions a protocol code allows.
struct TlsVersionBounds {
    // The highest minor version offered (3 = TLS 1.2; TLS 1.3 is added by the ClientHello).
    int maxMinor;
    // The lowest minor version accepted.
    int minMinor;
    // The peer must use exactly maxMinor.
    bool exactVersion;
    // A server that chooses TLS 1.3 is within the range.
    bool tls13InRange;
    // The text logged for the range ("TLS 1.2 or higher", ...).
    const char *logText;

    // The bounds of a code; an unknown code gives the bounds of 0.
    static TlsVersionBounds fromProtocolCode(int code);
    // True when a peer's minor version (0..4 under major 3) lies within the range.
    bool acceptsMinor(int minor) const;
    // The bounds a handshake starts with: logs the range under "tlsProtocol" (verbose TLS
    // logging) and records it as "allowConnectionOnlyIfServerChooses" under jsonPrefix in the
    // call's JSON result data.
    static TlsVersionBounds applyProtocolCode(int code, StringBuffer &jsonPrefix, LogBase &log);
};

// The SslProtocol text of a code ("DEFAULT" for 0 and unknown codes), appended to out.
void protocolIntToStr(int code, StringBuffer &out);
// The code of an SslProtocol text: trimmed, lower-cased, blanks and full stops removed, an
// ending "orhigher"/"orlower" selects the range; anything unknown is 0.
int protocolStrToInt(const char *text);

// Builds client certificate chains from a PFX file, PEM (a file or the text) or a certificate
// object, through a repository that learns the certificates; each build returns a new chain
// with one reference, or null. The root is left out when the log's UncommonOptions contain
// "TlsNoClientRootCert".
class SslCerts {
public:
    virtual ~SslCerts() {}
    static SharedCertChain *buildSslClientCertChainPfx(XString &path, XString &password, SystemCerts &repo,
                                                       LogBase &log);
    static SharedCertChain *buildSslClientCertChainPem(XString &pemPathOrText, XString &password, SystemCerts &repo,
                                                       LogBase &log);
    static SharedCertChain *buildSslClientCertChain(ClsCert &cert, SystemCerts &repo, LogBase &log);
};

// The object's certificate repository (SystemCertsHolder, made on first use) holds what the
// client chains were built from.
class _clsTls : public _clsTcp, public SystemCertsHolder {
public:
    _clsTls();
    ~_clsTls() override;

    // Called after a new client certificate chain was installed. Base: nothing.
    virtual void afterInstallNewClientCert(LogBase &log);

    void get_SslProtocol(XString &out);
    void put_SslProtocol(XString &text);
    // Lower-cased on store; the handshake upper-cases a word list in place when it reads it.
    void get_SslAllowedCiphers(XString &out);
    void put_SslAllowedCiphers(XString &text);
    void get_TlsPinSet(XString &out);
    void put_TlsPinSet(XString &text);
    void get_AlpnProtocol(XString &out);
    void put_AlpnProtocol(XString &text);
    void get_SniHostname(XString &out);
    void put_SniHostname(XString &text);
    bool get_RequireSslCertVerify();
    void put_RequireSslCertVerify(bool b);
    void get_TlsVersion(XString &out);
    void get_TlsCipherSuite(XString &out);
    // Set by the handshakes: cleared when one starts, filled once version and suite are settled.
    void setTlsReadBack(const char *version, const char *suiteName);

    void SetSslCertRequirement(XString &name, XString &value);
    bool SetSslClientCertPfx(XString &path, XString &password);
    bool SetSslClientCertPem(XString &pemPathOrText, XString &password);
    bool SetSslClientCert(ClsCert &cert);

    // The installed client chain or null (no reference taken).
    RefCountedObject *getClientCertChain() const { return m_clientCertChain; }
    // Installs a chain the caller built (one reference is added); null only releases.
    void setClientCertChain(RefCountedObject *chain);

    // True when bits reaches m_minRsaKeyBits; otherwise logs both sizes and answers false.
    bool verifyRsaKeySize(int bits, LogBase &log);

    // The TLS settings a connection is made under, as one text (verification, SNI host name,
    // pins, certificate requirement, protocol range, allowed ciphers, minimum RSA size, ALPN,
    // the client certificate installed, the process-wide trust switches). A kept connection is
    // reused only while this text is the one it was made under.
    void tlsReuseKey(StringBuffer &out);

    // Copies protocol, minimum RSA size, verification flag, pins, allowed ciphers and ALPN,
    // and shares the source's client chain. Nothing when the source is this object.
    void copyFromTlsOptions(const _clsTls &src);
    // Copies the TCP and HTTP-proxy settings of another object (not SOCKS, HttpProxyForHttp,
    // the client address or port).
    void copyTcpOptions(_clsTcp &src);

    // The text the handshake reads (and may upper-case in place).
    StringBuffer &allowedCiphersSb() { return m_sslAllowedCiphers; }

    XString m_tlsPinSet;
    StringBuffer m_sslAllowedCiphers;
    XString m_alpnProtocol;
    XString m_sniHostname;
    int m_sslProtocol;
    int m_minRsaKeyBits;
    bool m_requireSslCertVerify;
    bool m_quietTlsLog;
    XString m_tlsVersion;
    XString m_tlsCipherSuite;
    XString m_certReqName;
    XString m_certReqValue;

private:
    // The common frame of the three setters: the old chain released first, the new one built
    // by build through the repository and installed.
    bool installClientCert(const char *method, SharedCertChain *(*build)(void *ctx, SystemCerts &, LogBase &),
                           void *ctx);
    // Applies the "rsa512"/"rsa1024"/"rsa2048" words of a lower-cased cipher list.
    void scanRsaSizeWords();

    RefCountedObject *m_clientCertChain;
    // Changes with every chain installed (a process-wide count), so that a new chain never
    // looks like the one before it even at the same address.
    unsigned long long m_clientCertSerial;

    _clsTls(const _clsTls &) = delete;
    _clsTls &operator=(const _clsTls &) = delete;
};

// Smallest of the listed RSA size words ("rsa512", "rsa1024", "rsa2048", compared without
// case) in a comma-separated list; 0 when none is listed.
int smallestRsaSizeWord(const StringBuffer &list);

} // namespace velmora
