// Helpers of the certificate-store tests: the test PKI made once per run with openssl (and
// faketime for the expired leaf), store directories filled from it, and conversions.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../common/TestFiles.h"
#include "../common/TestTools.h"
#include "api/VmSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/VelmoraLog.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "wincrypt/CertificateStore.h"
#include "wincrypt/MsCertificate.h"

namespace wctest {

inline bool toolExists(const char *tool)
{
    std::string out;
    return testcommon::runTool(std::string("command -v ") + tool, nullptr, out) == 0;
}

inline std::string dataDir() { return VELMORA_TEST_DATA_DIR; }

inline std::string &pkiDirStorage()
{
    static std::string dir;
    return dir;
}

// Removes the PKI directory when the test program ends.
inline void removePkiDir()
{
    const std::string &d = pkiDirStorage();
    if (d.rfind("/tmp/vm_wincrypt_", 0) == 0) {
        std::string out;
        testcommon::runTool("rm -rf " + d, nullptr, out);
    }
}

// The PKI directory, made on first use ("" when openssl or faketime is missing or fails).
inline const std::string &pkiDir()
{
    std::string &dir = pkiDirStorage();
    static bool tried = false;
    if (tried)
        return dir;
    tried = true;
    if (!toolExists("openssl") || !toolExists("faketime"))
        return dir;
    char tmpl[] = "/tmp/vm_wincrypt_XXXXXX";
    if (!mkdtemp(tmpl))
        return dir;
    std::string out;
    dir = tmpl;
    atexit(removePkiDir);
    if (testcommon::runTool("sh " + dataDir() + "/make_pki.sh " + tmpl, nullptr, out, 120) != 0) {
        removePkiDir();
        dir.clear();
    }
    return dir;
}

inline std::string pki(const std::string &name) { return pkiDir() + "/" + name; }

// DER of a PEM certificate file, through openssl.
inline std::string derOf(const std::string &pemFile)
{
    std::string out;
    testcommon::runTool("openssl x509 -in " + pemFile + " -outform DER", nullptr, out);
    return out;
}

inline std::string toolOut(const std::string &cmd)
{
    std::string out;
    testcommon::runTool(cmd, nullptr, out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

inline std::string hexToBytes(const std::string &h)
{
    std::string out;
    std::string clean;
    for (char c : h)
        if (isxdigit((unsigned char)c))
            clean += c;
    for (size_t i = 0; i + 1 < clean.size(); i += 2)
        out += (char)std::stoi(clean.substr(i, 2), nullptr, 16);
    return out;
}

// Fingerprint bytes from openssl ("... Fingerprint=AA:BB:...").
inline std::string fingerprint(const std::string &pemFile, const char *alg)
{
    std::string f = toolOut(std::string("openssl x509 -in ") + pemFile + " -noout -fingerprint -" + alg);
    size_t eq = f.find('=');
    return eq == std::string::npos ? "" : hexToBytes(f.substr(eq + 1));
}

inline std::string certDer(velmora::MsCertificate *c)
{
    if (!c)
        return "";
    velmora::DataBuffer d;
    c->getDEREncodedCert(d, nullptr);
    return std::string((const char *)d.getData2(), d.getSize());
}

inline velmora::DataBuffer buf(const std::string &s)
{
    velmora::DataBuffer d;
    d.append(s.data(), (unsigned)s.size());
    return d;
}

inline std::unique_ptr<velmora::MsCertificate> fromDer(const std::string &der, velmora::LogBase &log)
{
    return std::unique_ptr<velmora::MsCertificate>(
        velmora::MsCertificate::createMsCertFromDer((const unsigned char *)der.data(), (unsigned)der.size(), log));
}

inline std::string str(const velmora::DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }

inline bool copyFile(const std::string &from, const std::string &to)
{
    std::string bytes;
    return testcommon::readFile(from, bytes) && testcommon::writeFile(to, bytes);
}

} // namespace wctest
