#pragma once

class VmString;

/**
 * The library's process-wide switches, its start-up call and its shutdown call.
 *
 * @code
 * #include <velmora/api/VmSettings.h>
 * #include <velmora/http/VmHttp.h>
 *
 * int main()
 * {
 *     VmSettings::initializeMultithreaded();   // before threads start using the library
 *     VmSettings::m_preferIpv6 = true;
 *     {
 *         VmHttp http;
 *         // ... use the library ...
 *     }
 *     VmSettings::cleanupMemory();             // after the last object is destroyed
 * }
 * @endcode
 *
 * The static members are plain variables without a lock: the application sets them at
 * start-up, before it creates the objects that read them (values read at construction do
 * not change objects that already exist) and before other threads use the library.
 *
 * Shutdown: cleanupMemory frees the process-wide state of every subsystem; call it once,
 * after the last object is destroyed. Tables freed there are rebuilt on their next use.
 */
class VmSettings {
public:
    /// An instance carries nothing: every member is static.
    ///@{
    VmSettings() {}
    virtual ~VmSettings() {}
    ///@}

    /// Default `Utf8` flag of new handles, VmString and VmByteData: true, `const char *`
    /// arguments and results are UTF-8; false, ANSI (code page 65001 unless the process pins
    /// another). The programming-language codes 13 and 15 also make it true. Default false.
    static bool m_utf8;
    /// Address family order: false (default), of a host name's addresses an IPv4 one is tried
    /// first and IPv6 only when there is none; true, the other way round. Read when a socket
    /// object is made.
    static bool m_preferIpv6;
    /// TCP receive and send buffer sizes in bytes, set on each new socket.
    /// Defaults 4194304 (receive) and 262144 (send), rounded down to a multiple of 4096; a
    /// value outside 4096 to 8388608 (0, for instance) leaves the system's default.
    ///@{
    static int m_socketRecvBufSize;
    static int m_socketSendBufSize;
    ///@}
    /// NTLM version of new NTLM authenticators (HTTP server and proxy logins): 1 or 2.
    /// Default 2 (NTLMv2 responses; version 1 sends the weaker LM/NTLM responses).
    static int m_defaultNtlmVersion;
    /// Bulk-send pacing of the SMTP DATA stream and FTP data connections: true, after the
    /// first 64 KiB the socket measures its send rate and paces later sends to it; false
    /// (default), data goes out as fast as the socket takes it.
    static bool m_defaultBulkSendBehavior;
    /// The trust policy of server and signer certificates; also VmTrustedRoots::TrustSystemCaRoots
    /// (true by default: the system CA bundle is trusted) and RejectSelfSignedCerts (false by
    /// default). Process-wide: every TLS connection and signature check of every object.
    ///@{
    static bool m_trustSystemCaRoots;
    static bool m_rejectSelfSignedCerts;
    ///@}
    /// True by default: issuer and chain lookups that find nothing among the certificates an
    /// object already knows also search the certificate stores (see setCertStoreSource).
    static bool m_autoSearchWinCertStores;
    /// PKCS#7 octet strings in constructed form, and their chunk size in bytes.
    /// False by default (primitive form); the chunk size defaults to 1000 bytes.
    ///@{
    static bool m_usePkcsConstructedEncoding;
    static int m_pkcsConstructedChunkSize;
    ///@}
    /// Extra log detail (TLS handshakes, MIME parsing, MIME header fields, certificate-store
    /// searches); copied into every object's log when it is constructed. All false by default.
    ///@{
    static bool m_verboseSsl;
    static bool m_verboseMime;
    static bool m_verboseMimeFields;
    static bool m_verboseCertStoreSearch;
    ///@}

    /// The process's ANSI and OEM code pages (65001 and 437 unless the process pins others).
    ///@{
    static int getAnsiCodePage();
    static int getOemCodePage();
    ///@}
    /// Accepted and ignored: the code pages are the process's.
    ///@{
    static void setAnsiCodePage(int codePage);
    static void setOemCodePage(int codePage);
    ///@}
    /// True when every heap of the process is sound.
    static bool validateHeap();
    /// Builds the process-wide random source once (by drawing 10 bytes), so that application
    /// threads that start using the library together do not race to build it.
    static void initializeMultithreaded();
    /// The file of the registry store (the library's stand-in for the Windows registry: the
    /// browser-proxy settings and the other keys the library reads and writes). By default
    /// $XDG_CONFIG_HOME/velmora/registry, else ~/.config/velmora/registry. A path (UTF-8) sets
    /// another file for the rest of the process; null or empty goes back to the default. Set
    /// it before threads use the library.
    static void setRegistryFilePath(const char *pathUtf8);
    /// The registry store's file in use, in UTF-8 (empty when no home directory is known).
    static void getRegistryFilePath(VmString &out);
    /// Certificate stores: the source of one of the eight system stores ("MY", "ROOT", "CA",
    /// "AddressBook", "AuthRoot", "TrustedPeople", "TrustedPublisher", "Disallowed", any case)
    /// of the current user or the local machine: a PEM bundle file or a directory of PEM and
    /// DER certificate files (UTF-8 path); null or empty removes it. By default only the
    /// local machine's "ROOT" has a source, the system CA bundle. False for an unknown store.
    /// Stores read their source when they are opened.
    static bool setCertStoreSource(bool localMachine, const char *storeName, const char *pathUtf8);
    /// Every certificate store back to its default source.
    static void resetCertStoreSources();
    /// Smart cards: the PKCS#11 module (UTF-8 path of a shared library: a card vendor's,
    /// OpenSC's, softhsm2's) through which the certificate object's smart-card loads and PIN
    /// checks reach tokens, whose labels then name the providers. Null or empty: no module
    /// (every smart-card load fails, the PIN check answers -1). Loaded at the next smart-card
    /// call. getSmartCardModule gives the path set.
    ///@{
    static void setSmartCardModule(const char *pathUtf8);
    static void getSmartCardModule(VmString &out);
    ///@}
    /// Frees the library's process-wide state (thread pool, DNS cache, trusted-root lists,
    /// the parsed certificate-store sources such as the system CA bundle, charset and inflate
    /// tables, ...); the certificate sources and the tables are built again on next use. Must not
    /// run while other threads use the library.
    /// Safe to call more than once.
    static void cleanupMemory();
};
