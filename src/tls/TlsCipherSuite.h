// The cipher suites of the TLS engine: one fixed table in preference order (the client offers
// in table order; a server without an explicit list takes the first suite of the table that
// the client offered and that fits its certificate), the client's offered list built from
// SslAllowedCiphers and the version range, and the lookups around them. The server's choice
// is TlsServerChoice (TlsServer.h).
//
// Codes used in a row:
//   key exchange  1 RSA key transport, 3 DHE-RSA, 5 DHE-DSS, 8 ECDHE-RSA, 10 ECDHE-ECDSA,
//                 20 TLS 1.3 (key exchange by extensions)
//   cipher        2 AES, 7 DES, 9 ARC4, 12 ChaCha20, 777 3DES (5: none, the empty row)
//   mode          0 CBC, 6 GCM, 7 ChaCha20-Poly1305, 99 stream
//   MAC hash      1 SHA-1, 5 MD5, 7 SHA-256, 2 SHA-384; 0 for AEAD suites
//   PRF hash      2 SHA-384 (suites whose names end in SHA384), else 7 SHA-256
//
// Default lists: an empty SslAllowedCiphers offers every row that the version range and the
// switches allow except the RC4 and single-DES rows; "all" adds those back; "best-practices"
// also drops 3DES. The table holds no export and no NULL-cipher suite.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;
class _clsTls;
struct TlsVersionBounds;

struct TlsCipherSuite {
    unsigned short m_id;
    const char *m_name;
    int m_keyExchange;
    int m_cipher;
    int m_mode;
    int m_macHash;
    int m_prfHash;
    int m_macKeyLen;
    int m_keyLen;
    int m_fixedIvLen;
    int m_recordIvLen;
    int m_tagLen;
    int m_verifyDataLen;

    bool isAead() const { return m_mode == 6 || m_mode == 7; }
    bool isGcm() const { return m_mode == 6; }
    bool isDhe() const { return m_keyExchange == 3 || m_keyExchange == 5; }
    bool isEcdhe() const { return m_keyExchange == 8 || m_keyExchange == 10; }
    bool isTls13() const { return m_keyExchange == 20; }
};

// Cipher mode, key-exchange and cipher codes of the table.
struct TlsCodes {
    static const int kModeCbc = 0;
    static const int kModeGcm = 6;
    static const int kModeChaChaPoly = 7;
    static const int kModeStream = 99;
    static const int kKxRsa = 1;
    static const int kKxDheRsa = 3;
    static const int kKxDheDss = 5;
    static const int kKxEcdheRsa = 8;
    static const int kKxEcdheEcdsa = 10;
    static const int kKxTls13 = 20;
    static const int kCipherAes = 2;
    static const int kCipherNone = 5;
    static const int kCipherDes = 7;
    static const int kCipherArc4 = 9;
    static const int kCipherChaCha20 = 12;
    static const int kCipher3Des = 777;
    // Server certificate key types.
    static const int kCertRsa = 1;
    static const int kCertEcdsa = 2;
    static const int kCertDsa = 3;
};

// The engine's three suite switches, on by default. The UncommonOptions words "TLS_NO_GCM",
// "TLS_NO_DHE" and "TLS_NO_ECDHE" turn them off for the life of the engine.
struct TlsSuiteSwitches {
    TlsSuiteSwitches() : m_dheAllowed(true), m_ecdheAllowed(true), m_gcmAllowed(true) {}
    // Reads the "TLS_NO_" words (case ignored) of an UncommonOptions text.
    void applyUncommonOptions(const StringBuffer &options);

    bool m_dheAllowed;
    bool m_ecdheAllowed;
    bool m_gcmAllowed;
};

class TlsCipherSuites {
public:
    // The table in preference order (tableSize() rows, then the empty row with id 0).
    static const TlsCipherSuite *table();
    static int tableSize();
    // Resets a row to the empty suite: id 0, name "NULL", cipher 5 (none), all else 0.
    static void initCipherSuite(TlsCipherSuite &row);
    // The row of a 2-byte big-endian identifier, or null.
    static const TlsCipherSuite *findCipherSuite(const unsigned char *id2);
    static const TlsCipherSuite *findById(unsigned int id);
    // The row of an exact IANA name (upper case), or null.
    static const TlsCipherSuite *findByName(const char *name);
    // The table name of an identifier, "TLS_EMPTY_RENEGOTIATION_INFO_SCSV" for 0x00FF, or null.
    static const char *suiteName(unsigned int id);
    // RFC 4492 NamedCurve names for identifiers 1 to 25; other identifiers empty out and false.
    static bool curveIdToName(int id, StringBuffer &out);

    // The client's offered list as 2-byte big-endian identifiers appended to out, from the
    // settings' SslAllowedCiphers (which a word list upper-cases in place, and whose RSA size
    // words and "best-practices" set the minimum RSA size), the version bounds and the
    // switches (the UncommonOptions "TLS_NO_" words of the log turn them off first when a
    // word list is read). afterHelloRetry: the second ClientHello of a TLS 1.3 handshake.
    static void buildClientOffer(_clsTls &settings, const TlsVersionBounds &bounds, TlsSuiteSwitches &switches,
                                 bool afterHelloRetry, DataBuffer &out, LogBase &log);

    // A cipher word of SslAllowedCiphers (upper case: "RC4", "3DES", "AES128", "AES256", "AES"
    // and their other spellings): the cipher and up to two key lengths, in order. False for a
    // word that names no cipher.
    static bool parseCipherWord(const StringBuffer &word, int &cipher, int &keyLen1, int &keyLen2);
    // True when the 2-byte identifier list holds id.
    static bool listContains(const DataBuffer &ids, unsigned int id);
    // Logs each identifier of a received list under "cipherSuite" by its table name (the
    // renegotiation SCSV by its name; unknown identifiers skipped).
    static void logCipherSuites(const DataBuffer &ids, LogBase &log);
};

} // namespace velmora
