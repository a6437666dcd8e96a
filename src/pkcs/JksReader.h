// JksReader: the reader of Java keystores, the JKS format (magic FEEDFEED) and the JCEKS
// format (magic CECECECE) that keytool writes, versions 1 and 2.
//
// The whole file is checked before any entry is believed: its last 20 bytes are the SHA-1
// digest of the store password (each Java char as two big-endian bytes), the ASCII text
// "Mighty Aphrodite" and every byte before the digest. A wrong password or any altered byte
// fails there, so an altered file never brings in trusted certificates.
//
// Entries:
//   1 private key:  alias, date, the protected key bytes and the certificate chain; the key
//                   itself is not decrypted (it is counted and its alias kept);
//   2 trusted certificate: alias, date, certificate type and the certificate's bytes, kept
//                   exactly as stored (only "X.509" entries are taken);
//   3 secret key (JCEKS only): alias, date and a Java-serialized sealed object, which is
//                   walked through (the object-stream grammar, without running anything)
//                   to find where the next entry begins; counted, never opened.
// Every length is checked against the bytes left; nesting of serialized objects is limited.
#pragma once

#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class LogBase;
class XString;

// One entry of a keystore.
class JksEntry : public NonRefCountedObj {
public:
    enum Kind { kPrivateKey = 1, kTrustedCert = 2, kSecretKey = 3 };

    JksEntry() : m_kind(0), m_dateMs(0) {}
    ~JksEntry() override {}

    int m_kind;
    StringBuffer m_alias;    // UTF-8
    int64_t m_dateMs;        // milliseconds since 1970
    StringBuffer m_certType; // trusted certificates: "X.509"
    DataBuffer m_certDer;    // trusted certificates: the stored bytes
    int m_chainLength = 0;   // private keys: certificates in the chain
};

class JksReader {
public:
    static const uint32_t kJksMagic = 0xFEEDFEED;
    static const uint32_t kJceksMagic = 0xCECECECE;
    static const unsigned kDigestLen = 20;

    // Checks the integrity digest with the password, then reads every entry into entries
    // (JksEntry objects the caller owns). isJceks tells the format. False, with nothing
    // appended and the reason logged, for a wrong password, an altered or malformed file.
    static bool readKeyStore(const DataBuffer &data, XString &password, ExtPtrArray &entries, bool &isJceks,
                             LogBase &log);

    // The integrity digest over the first n bytes of p with the password (20 bytes into out).
    static bool integrityDigest(const unsigned char *p, unsigned n, XString &password, unsigned char *out);
};

} // namespace velmora
