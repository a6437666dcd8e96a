// The certificates of the certificate-object tests: made once per test program by
// data/make_chains.sh with openssl into a temporary directory (roots and leaves for RSA
// PKCS#1 v1.5 with SHA-256/384/512, RSA-PSS, ECDSA P-256 and P-384, DSA and Ed25519, and
// leaves with chosen extensions). Tests skip when openssl is missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/MadeDir.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "pki/Certificate.h"
#include "common/TestSkip.h"

namespace certtest {

// The directory of the made certificates, or "" when they could not be made.
inline const std::string &dir()
{
    static std::string d = pkitest::makeDirWith("/tmp/vmcertXXXXXX",
                                                std::string("sh ") + VELMORA_TEST_DATA_DIR + "/make_chains.sh");
    return d;
}

inline std::string path(const std::string &name) { return dir() + "/" + name; }

inline std::string bytes(const std::string &name) { return testcommon::readFile(path(name)); }

// A new certificate from a file's DER, with one reference held by the returned owner.
struct CertRef {
    velmora::Certificate *c = nullptr;
    CertRef() {}
    explicit CertRef(velmora::Certificate *p) : c(p)
    {
        if (c)
            c->incRefCount();
    }
    CertRef(const CertRef &) = delete;
    CertRef &operator=(const CertRef &) = delete;
    ~CertRef()
    {
        if (c)
            c->decRefCount();
    }
    velmora::Certificate *operator->() { return c; }
    explicit operator bool() const { return c != nullptr; }
};

inline velmora::Certificate *fromDer(const std::string &der)
{
    velmora::LogNull log;
    return velmora::Certificate::createFromDer2(reinterpret_cast<const unsigned char *>(der.data()),
                                                (unsigned)der.size(), nullptr, nullptr, log);
}

inline velmora::Certificate *load(const std::string &name) { return fromDer(bytes(name)); }

inline std::string logText(velmora::LogBase &log)
{
    velmora::StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

inline std::string derOf(velmora::Certificate &c)
{
    velmora::DataBuffer d;
    c.getDEREncodedCert(d);
    return std::string(reinterpret_cast<const char *>(d.getData2()), d.getSize());
}

} // namespace certtest

#define NEED_CERTS()                                                                                                   \
    if (certtest::dir().empty())                                                                                       \
    VM_SKIP(peer) << "openssl could not make the test certificates"
