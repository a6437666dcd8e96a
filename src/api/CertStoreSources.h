// CertStoreSources: the process-wide table of where each certificate store reads its
// certificates. A store is named by its location (current user or local machine) and one
// of the eight system store names ("MY", "ROOT", "CA", "AddressBook", "AuthRoot",
// "TrustedPeople", "TrustedPublisher", "Disallowed"), matched without regard to case. A
// source is a PEM bundle file or a directory of PEM and DER certificate files.
//
// Default: the local machine's "ROOT" reads the system CA bundle
// (/etc/ssl/certs/ca-certificates.crt); every other store has no source. The table is set
// through VmSettings::setCertStoreSource and read when a store is opened.
#pragma once

namespace velmora {

class StringBuffer;

class CertStoreSources {
public:
    static const char *kSystemCaBundle;

    // The canonical spelling of a store name in out; false for a name that is not one of
    // the eight.
    static bool canonicalStoreName(const char *name, StringBuffer &out);
    // Sets (or, with a null or empty path, removes) the source of a store; false for an
    // unknown store name.
    static bool setSource(bool localMachine, const char *storeName, const char *pathUtf8);
    // The source path of a store; false when it has none.
    static bool getSource(bool localMachine, const char *storeName, StringBuffer &out);
    // Every "ROOT" source path (local machine first), each followed by LF; the count of paths.
    static int rootSources(StringBuffer &linesOut);
    // Back to the defaults.
    static void resetToDefaults();

private:
    CertStoreSources() {}
};

} // namespace velmora
