/*
 * Turns a path into an indexed set of parsed certificates and keeps it in a process-wide table for
 * later callers. A lookup normalizes the path, builds a signature from the current file sizes and
 * times, and returns the cached object when the signatures agree; otherwise it parses again and
 * replaces the table entry. Parsing runs from file bytes through PEM splitting to one certificate
 * at a time, where the entry and its index rows are added together. Callers get shared pointers to
 * const, so a replaced or cleared source lives on until its last holder lets go.
 */
#include "wincrypt/CertSourceCache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "api/ProcessCleanup.h"
#include "asn1/DerTlv.h"
#include "crypto/Hash.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringHelpers.h"
#include "pkcs/PemSplitter.h"
#include "pki/VelmoraX509.h"

namespace velmora {

namespace {

// Largest file a source reads (a CA bundle is about 200 KB).
const long long kMaxSourceFile = 64LL * 1024 * 1024;

std::string bytesOf(const DerTlv &t) { return std::string((const char *)t.data(), t.size()); }

// The issuer and subject Name DER of a certificate, from its TBSCertificate.
bool certNames(const DataBuffer &der, std::string &issuer, std::string &subject)
{
    DerTlv cert, tbs, c;
    if (!cert.parse(der.getData2(), der.getSize()) || !cert.isSequence() || !cert.child(0, tbs) || !tbs.isSequence())
        return false;
    // The version field is optional, so later fields shift by one. With it, issuer is child 3 and
    // subject child 5; without it they are children 2 and 4.
    unsigned i = 0;
    if (tbs.child(0, c) && c.is(DerTlv::kContext, 0))
        i = 1;  // version [0]
    DerTlv iss, sub;
    // serial, signature algorithm, issuer, validity, subject
    if (!tbs.child(i + 2, iss) || !iss.isSequence() || !tbs.child(i + 4, sub) || !sub.isSequence())
        return false;
    issuer = bytesOf(iss);
    subject = bytesOf(sub);
    return true;
}

// An empty result covers both missing text and text that does not decode; callers treat either as
// "no identifier".
std::string decodedB64(const StringBuffer &b64)
{
    DataBuffer d;
    if (b64.getSize() == 0 || !d.appendEncoded(b64.getString(), "base64"))
        return std::string();
    return std::string((const char *)d.getData2(), d.getSize());
}

bool looksLikePem(const DataBuffer &bytes) { return bytes.containsSubstring("-----BEGIN ", 0); }

// The name is the bare file name for a directory member, but the whole normalized path for the
// source itself.
struct FileInfo {
    std::string name;
    long long size;
    long long mtimeNs;
};

// Fills size and mtimeNs only; the caller sets the name. stat follows symbolic links, so a link to
// a regular file counts as a file, while sockets, devices and the like are refused.
bool statFile(const std::string &p, FileInfo &fi, bool &isDir)
{
    struct stat st;
    if (stat(p.c_str(), &st) != 0)
        return false;
    isDir = S_ISDIR(st.st_mode);
    if (!isDir && !S_ISREG(st.st_mode))
        return false;
    fi.size = (long long)st.st_size;
    // Seconds and nanoseconds are joined in one number: 5 s and 20 ns give 5000000020.
    fi.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

std::string infoText(const FileInfo &fi)
{
    return fi.name + "|" + std::to_string(fi.size) + "|" + std::to_string(fi.mtimeNs) + "\n";
}

// The files of a directory (regular files only, sorted by name) and the signature of that set.
bool listDirectory(const std::string &dir, std::vector<FileInfo> &files, std::string &signature)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        FileInfo fi;
        fi.name = n;
        bool isDir = false;
        // Subdirectories are not descended into, and a file that vanishes after readdir returned
        // it is just left out.
        if (!statFile(dir + "/" + n, fi, isDir) || isDir)
            continue;
        files.push_back(fi);
    }
    closedir(d);
    // readdir promises no order. Without the sort an unchanged directory could produce a different
    // signature and be parsed again; the order also fixes the order of the entries.
    std::sort(files.begin(), files.end(), [](const FileInfo &a, const FileInfo &b) { return a.name < b.name; });
    // The "dir" and "file" prefixes keep a path that changed from one kind to the other from
    // matching its old signature.
    signature = "dir\n";
    for (const FileInfo &fi : files)
        signature += infoText(fi);
    return true;
}

bool endsWithNoCase(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (vmAsciiToLower((unsigned char)s[s.size() - n + i]) != vmAsciiToLower((unsigned char)suffix[i]))
            return false;
    return true;
}

std::string baseName(const std::string &file)
{
    // Only the last extension goes: "site.a.pem" gives "site.a", which pairs with "site.a.key".
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

std::shared_ptr<CertSource> parseSource(const std::string &path, bool isDir, const FileInfo &top, LogBase &log)
{
    auto src = std::make_shared<CertSource>();
    src->path = path;
    if (!isDir) {
        src->signature = "file\n" + infoText(top);
        if (top.size > kMaxSourceFile) {
            log.LogError("Certificate store file is too large.");
            return nullptr;
        }
        DataBuffer bytes;
        if (!bytes.loadFileUtf8(path.c_str(), &log))
            return nullptr;
        src->addFileBytes(bytes, nullptr, log);
        return src;
    }
    // The directory is listed again here, before any file is read, so the stored signature
    // describes the list this parse works from.
    std::vector<FileInfo> files;
    if (!listDirectory(path, files, src->signature))
        return nullptr;
    // Key files are collected in a pass of their own because a certificate can sort before its
    // key, as "site.crt" does before "site.key".
    std::map<std::string, std::string> keyFiles;
    for (const FileInfo &fi : files)
        if (endsWithNoCase(fi.name, ".key"))
            keyFiles[baseName(fi.name)] = path + "/" + fi.name;
    for (const FileInfo &fi : files) {
        // Inside a directory an oversized or empty file is passed over, whereas an oversized
        // single-file source fails as a whole.
        if (endsWithNoCase(fi.name, ".key") || fi.size > kMaxSourceFile || fi.size == 0)
            continue;
        DataBuffer bytes;
        std::string full = path + "/" + fi.name;
        LogNull quiet;
        if (!bytes.loadFileUtf8(full.c_str(), &quiet))
            continue;
        auto k = keyFiles.find(baseName(fi.name));
        src->addFileBytes(bytes, k == keyFiles.end() ? nullptr : k->second.c_str(), quiet);
    }
    return src;
}

// The lock guards the map only. Sources are no longer changed once they are in it, so they are
// read without the lock.
struct CacheTable {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const CertSource>> sources;
};

CacheTable &cacheTable()
{
    static CacheTable t;
    // VmSettings::cleanupMemory drops the parsed sources; the table itself stays and is
    // filled again on next use.
    static const bool s_enrolled = (ProcessCleanup::enroll(ProcessCleanup::kCertSources, &CertSourceCache::clear), true);
    (void)s_enrolled;
    return t;
}

} // namespace

// Gives back the reference taken in addCertificate; x509 is still null when that method failed
// before creating the object.
CertSourceEntry::~CertSourceEntry()
{
    if (x509)
        x509->decRefCount();
}

// The new entry belongs to a local pointer until the last step, so a false return leaves entries
// and indexes as they were.
bool CertSource::addCertificate(const unsigned char *p, unsigned n, const char *keyPath, LogBase &log)
{
    std::unique_ptr<CertSourceEntry> e(new (std::nothrow) CertSourceEntry());
    if (!e || !p || n == 0)
        return false;
    // Held for the life of the cache: at its own size, not in a growth step.
    if (!e->der.copyData(p, n))
        return false;
    e->x509 = VelmoraX509::createNewX509();
    if (!e->x509)
        return false;
    // From here on the early returns release this reference through the entry's destructor.
    e->x509->incRefCount();
    LogNull quiet;
    if (!e->x509->loadX509Der(e->der, quiet) || !certNames(e->der, e->issuerDer, e->subjectDer)) {
        log.LogError("Skipping data that is not a certificate.");
        return false;
    }
    // The full encoding, held as a binary string, is the key for both the duplicate test and
    // containsDer.
    std::string der((const char *)e->der.getData2(), e->der.getSize());
    if (byDer.count(der))
        return true;  // the same certificate twice: kept once
    StringBuffer ski, aki;
    if (e->x509->getSubjectKeyIdentifier(ski, quiet))
        e->ski = decodedB64(ski);
    if (e->x509->getAuthorityKeyIdentifier(aki, quiet))
        e->aki = decodedB64(aki);
    DataBuffer h;
    if (_vmHash::doHash(p, n, 1, h))
        e->sha1.assign((const char *)h.getData2(), h.getSize());
    h.clear();
    if (_vmHash::doHash(p, n, 5, h))
        e->md5.assign((const char *)h.getData2(), h.getSize());
    if (keyPath)
        e->keyPath.append(keyPath);
    // The index rows hold positions in entries, so the position is read before the push at the
    // end. Removing or reordering entries would break all five indexes.
    size_t idx = entries.size();
    bySubject.emplace(e->subjectDer, idx);
    // Certificates without a key identifier stay out of this index, so they can't all meet under
    // an empty key.
    if (!e->ski.empty())
        byKeyId.emplace(e->ski, idx);
    bySha1[e->sha1] = idx;
    byMd5[e->md5] = idx;
    byDer[der] = idx;
    entries.push_back(std::move(e));
    return true;
}

int CertSource::addFileBytes(const DataBuffer &bytes, const char *keyPath, LogBase &log)
{
    int added = 0;
    if (!looksLikePem(bytes))
        return addCertificate(bytes.getData2(), bytes.getSize(), keyPath, log) ? 1 : 0;
    ExtPtrArray items;
    // The list frees its PemItem objects when it goes out of scope; addCertificate has copied the
    // bytes it keeps by then.
    items.m_ownsObjects = true;
    if (!PemSplitter::splitPem((const char *)bytes.getData2(), bytes.getSize(), items, log))
        return 0;
    // Blocks with other labels, such as private keys, are passed over, and a block that fails to
    // parse does not stop the rest.
    for (int i = 0; i < items.getSize(); ++i) {
        PemItem *it = (PemItem *)items.elementAt(i);
        if (!it || !(it->m_label.equals("CERTIFICATE") || it->m_label.equals("TRUSTED CERTIFICATE") ||
                     it->m_label.equals("X509 CERTIFICATE")))
            continue;
        // A single-certificate file's key belongs to that certificate only.
        if (addCertificate(it->m_der.getData2(), it->m_der.getSize(), added == 0 ? keyPath : nullptr, log))
            ++added;
    }
    return added;
}

bool CertSource::containsDer(const DataBuffer &der) const
{
    return byDer.count(std::string((const char *)der.getData2(), der.getSize())) != 0;
}

std::shared_ptr<const CertSource> CertSourceCache::get(const char *path, LogBase &log)
{
    if (!path || !*path)
        return nullptr;
    std::string p = path;
    // Different spellings of a path share one table key: "certs\ca\" becomes "certs/ca". The size
    // test keeps a lone "/" intact.
    std::replace(p.begin(), p.end(), '\\', '/');
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    FileInfo top;
    top.name = p;
    bool isDir = false;
    if (!statFile(p, top, isDir)) {
        log.LogError("The certificate store source does not exist or cannot be read.");
        log.LogData("source", p.c_str());
        return nullptr;
    }
    // The signature is rebuilt on each call, so even a cache hit costs a stat, and for a directory
    // a full listing.
    std::string sig;
    if (isDir) {
        std::vector<FileInfo> files;
        if (!listDirectory(p, files, sig)) {
            log.LogError("Unable to list the certificate store directory.");
            return nullptr;
        }
    } else {
        sig = "file\n" + infoText(top);
    }
    CacheTable &t = cacheTable();
    {
        // The lock covers only the lookup, so a slow parse does not hold up other paths. Two
        // threads may therefore parse the same source at once; each gets a usable result and the
        // later store stays in the table.
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.sources.find(p);
        if (it != t.sources.end() && it->second->signature == sig)
            return it->second;
    }
    std::shared_ptr<CertSource> parsed = parseSource(p, isDir, top, log);
    if (!parsed)
        return nullptr;
    std::lock_guard<std::mutex> g(t.lock);
    t.sources[p] = parsed;
    return parsed;
}

void CertSourceCache::clear()
{
    CacheTable &t = cacheTable();
    std::lock_guard<std::mutex> g(t.lock);
    t.sources.clear();
}

} // namespace velmora
