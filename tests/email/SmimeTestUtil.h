// Shared by the S/MIME tests: the messages, keys and test CA that openssl makes with
// tests/email/data/make_smime.sh (made once per test program), and repositories holding them.
#pragma once

#include <unistd.h>

#include <string>

#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"

namespace smimetest {

inline bool haveOpenssl()
{
    return access("/usr/bin/openssl", X_OK) == 0;
}

// Removes the directory when the test program ends.
struct DirRemover {
    std::string path;
    ~DirRemover()
    {
        if (!path.empty()) {
            std::string out;
            testcommon::runTool("rm -rf " + testcommon::shellQuote(path), nullptr, out);
        }
    }
};

// The directory of the generated files; empty when openssl could not make them.
inline const std::string &dir()
{
    static DirRemover remover;
    static std::string d = [] {
        char t[] = "/tmp/vm_smime_XXXXXX";
        if (!haveOpenssl() || !mkdtemp(t))
            return std::string();
        std::string out;
        std::string cmd = "sh " + std::string(VELMORA_SOURCE_DIR) + "/tests/email/data/make_smime.sh " + t;
        remover.path = t;
        return testcommon::runTool(cmd, nullptr, out) == 0 ? std::string(t) : std::string();
    }();
    return d;
}

inline std::string file(const std::string &name)
{
    return testcommon::readFile(dir() + "/" + name);
}

// A certificate of the directory with its key attached when withKey; one reference for the
// caller.
inline velmora::Certificate *cert(const std::string &name, bool withKey, velmora::LogBase &log)
{
    velmora::Certificate *c = velmora::Certificate::createFromFile2((dir() + "/" + name + ".pem").c_str(), nullptr, log);
    if (!c)
        return nullptr;
    c->incRefCount();
    if (withKey) {
        velmora::XString pem;
        pem.appendUtf8(file(name + ".key").c_str());
        if (!c->setPrivateKeyPem(pem, log)) {
            c->decRefCount();
            return nullptr;
        }
    }
    return c;
}

// A repository (one reference, released by the holder) with the named certificates.
class Repo {
public:
    Repo(std::initializer_list<const char *> names, bool withKeys, velmora::LogBase &log)
        : m_repo(velmora::SystemCerts::createNewRcObject())
    {
        m_repo->incRefCount();
        for (const char *n : names) {
            velmora::Certificate *c = cert(n, withKeys, log);
            if (c) {
                m_repo->addCertificate(c, log);
                c->decRefCount();
            }
        }
    }
    ~Repo() { m_repo->decRefCount(); }
    velmora::SystemCerts *get() { return m_repo; }

private:
    velmora::SystemCerts *m_repo;
};

} // namespace smimetest
