// What the CMS tests share: the directory of keys and certificates that data/make_cms.sh
// makes with openssl (once per test program), certificates with their keys loaded through
// our own readers, a repository, and openssl runs in that directory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/MadeDir.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "system/MemDataSource.h"
#include "common/TestSkip.h"

namespace cmstest {

using velmora::DataBuffer;

inline const std::string &dir()
{
    static std::string d =
        pkitest::makeDirWith("/tmp/vmcmsXXXXXX", std::string("sh ") + VELMORA_TEST_DATA_DIR + "/make_cms.sh");
    return d;
}

inline std::string path(const std::string &name) { return dir() + "/" + name; }

// Runs a shell command in the directory; true when it exits 0. out (optional) gets its
// standard output.
inline bool run(const std::string &cmd, std::string *out = nullptr)
{
    std::string o;
    bool ok = testcommon::runTool("cd " + testcommon::shellQuote(dir()) + " && " + cmd, nullptr, o) == 0;
    if (out)
        *out = o;
    return ok;
}

inline DataBuffer readDb(const std::string &name)
{
    std::string s = testcommon::readFile(path(name));
    DataBuffer db;
    db.append(s.data(), (unsigned)s.size());
    return db;
}

inline void writeDb(const std::string &name, const DataBuffer &db)
{
    testcommon::writeFile(path(name), std::string((const char *)db.getData2(), db.getSize()));
}

// A certificate of the directory (name.pem) with its key (name.key) attached when withKey;
// one reference for the caller (null on failure).
inline velmora::Certificate *cert(const std::string &name, bool withKey, velmora::LogBase &log)
{
    velmora::Certificate *c = velmora::Certificate::createFromFile2(path(name + ".pem").c_str(), nullptr, log);
    if (!c)
        return nullptr;
    c->incRefCount();
    if (withKey) {
        velmora::XString pem;
        pem.appendUtf8(testcommon::readFile(path(name + ".key")).c_str());
        if (!c->setPrivateKeyPem(pem, log)) {
            c->decRefCount();
            return nullptr;
        }
    }
    return c;
}

// A new repository holding the named certificates (with keys when withKeys).
inline velmora::SystemCerts *repoWith(std::initializer_list<const char *> names, bool withKeys, velmora::LogBase &log)
{
    velmora::SystemCerts *repo = velmora::SystemCerts::createNewRcObject();
    repo->incRefCount();
    for (const char *n : names) {
        velmora::Certificate *c = cert(n, withKeys, log);
        if (c) {
            repo->addCertificate(c, log);
            c->decRefCount();
        }
    }
    return repo;
}

struct RepoRelease {
    velmora::SystemCerts *r;
    ~RepoRelease()
    {
        if (r)
            r->decRefCount();
    }
};

struct CertRelease {
    velmora::Certificate *c;
    ~CertRelease()
    {
        if (c)
            c->decRefCount();
    }
};

} // namespace cmstest

#define NEED_CMS_FILES()                                                                                               \
    do {                                                                                                               \
        if (cmstest::dir().empty())                                                                                    \
            VM_SKIP(peer) << "openssl could not make the CMS test certificates";                                       \
    } while (0)
