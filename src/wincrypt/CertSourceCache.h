// CertSourceCache: the parsed contents of certificate-store sources, shared by every store
// that reads the same path.
//
// A source is a PEM bundle (one or more CERTIFICATE blocks), a single DER certificate, or a
// directory whose regular files are each read as PEM or DER (files that hold no certificate
// are skipped; a ".key" file is the private key of the certificate file of the same base
// name). Each parsed source is indexed by subject Name DER, subject key identifier, SHA-1
// and MD5 certificate hash. It is parsed once and parsed again only when its files change
// (a change of a file's size or modification time, or of the directory's file set).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class LogBase;
class VelmoraX509;

struct CertSourceEntry {
    DataBuffer der;
    std::string subjectDer;  // the subject Name DER
    std::string issuerDer;   // the issuer Name DER
    std::string ski;         // subject key identifier bytes, or empty
    std::string aki;         // authority key identifier bytes, or empty
    std::string sha1;
    std::string md5;
    StringBuffer keyPath;  // a ".key" file beside the certificate file, or empty
    VelmoraX509 *x509 = nullptr;
    CertSourceEntry() {}
    ~CertSourceEntry();
    CertSourceEntry(const CertSourceEntry &) = delete;
    CertSourceEntry &operator=(const CertSourceEntry &) = delete;
};

class CertSource {
public:
    CertSource() {}
    std::string path;
    std::string signature;  // sizes and modification times of the files read
    std::vector<std::unique_ptr<CertSourceEntry>> entries;
    std::multimap<std::string, size_t> bySubject;
    std::multimap<std::string, size_t> byKeyId;
    std::map<std::string, size_t> bySha1;
    std::map<std::string, size_t> byMd5;
    std::map<std::string, size_t> byDer;

    // Adds one certificate (DER); false when it does not parse as a certificate.
    bool addCertificate(const unsigned char *p, unsigned n, const char *keyPath, LogBase &log);
    // Adds every certificate of a file's bytes (PEM blocks, else one DER certificate); the
    // number added.
    int addFileBytes(const DataBuffer &bytes, const char *keyPath, LogBase &log);
    bool containsDer(const DataBuffer &der) const;
};

class CertSourceCache {
public:
    // The parsed source at path (shared, read-only), parsed now when it is not cached or
    // its files changed; null when the path is neither a readable file nor a directory.
    static std::shared_ptr<const CertSource> get(const char *path, LogBase &log);
    // Drops every cached source.
    static void clear();

private:
    CertSourceCache() {}
};

} // namespace velmora
