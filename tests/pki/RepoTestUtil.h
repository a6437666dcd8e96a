// Helpers of the repository and chain tests: the certificates made once per test program by
// data/make_repo_chains.py (python3 cryptography) into a temporary directory, a repository
// owner, the trusted-root list set for one test, and chain building verdicts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/MadeDir.h"
#include "api/VmSettings.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "json/ClsJsonObject.h"
#include "pki/Certificate.h"
#include "pki/ClsCertChain.h"
#include "pki/SystemCerts.h"
#include "pki/TrustedRoots.h"
#include "common/TestSkip.h"

namespace repotest {

// The directory of the made certificates, or "" when they could not be made.
inline const std::string &dir()
{
    static std::string d = pkitest::makeDirWith("/tmp/vmrepoXXXXXX", std::string("/usr/bin/python3 ") +
                                                                          VELMORA_TEST_DATA_DIR + "/make_repo_chains.py");
    return d;
}

inline std::string path(const std::string &name) { return dir() + "/" + name; }
inline std::string der(const std::string &name) { return testcommon::readFile(path(name + ".der")); }

inline velmora::Certificate *fromDer(const std::string &d)
{
    velmora::LogNull log;
    return velmora::Certificate::createFromDer2(reinterpret_cast<const unsigned char *>(d.data()), (unsigned)d.size(),
                                                nullptr, nullptr, log);
}

// A certificate with one reference held for the owner's life.
struct Cert {
    velmora::Certificate *c = nullptr;
    explicit Cert(velmora::Certificate *p) : c(p)
    {
        if (c)
            c->incRefCount();
    }
    explicit Cert(const std::string &name) : Cert(fromDer(der(name))) {}
    Cert(const Cert &) = delete;
    Cert &operator=(const Cert &) = delete;
    ~Cert()
    {
        if (c)
            c->decRefCount();
    }
    velmora::Certificate *operator->() { return c; }
    velmora::Certificate &operator*() { return *c; }
    explicit operator bool() const { return c != nullptr; }
};

// A repository with one reference held for the owner's life.
struct Repo {
    velmora::SystemCerts *sc;
    Repo() : sc(velmora::SystemCerts::createNewRcObject()) { sc->incRefCount(); }
    Repo(const Repo &) = delete;
    Repo &operator=(const Repo &) = delete;
    ~Repo() { sc->decRefCount(); }
    velmora::SystemCerts *operator->() { return sc; }
    bool add(const std::string &name)
    {
        Cert c(name);
        velmora::LogNull log;
        return c && sc->addCertificate(c.c, log);
    }
};

inline std::string logText(velmora::LogBase &log)
{
    velmora::StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

inline void setRoots(const std::vector<velmora::Certificate *> &roots)
{
    velmora::LogNull log;
    velmora::ExtPtrArray arr;
    arr.setOwnsObjects(true);
    for (velmora::Certificate *c : roots) {
        velmora::UnparsedCert *u = new velmora::UnparsedCert();
        c->getSubjectDN_noTags(u->m_subjectDN, log);
        c->getDEREncodedCert(u->m_der);
        arr.appendObject(u);
    }
    velmora::TrustedRoots::setTrustedRoots(arr, log);
}

// Restores the trusted-root list, the store sources and the store-search switch.
struct Environment {
    bool search = VmSettings::m_autoSearchWinCertStores;
    bool trustSystem = VmSettings::m_trustSystemCaRoots;
    ~Environment()
    {
        setRoots({});
        VmSettings::m_autoSearchWinCertStores = search;
        VmSettings::m_trustSystemCaRoots = trustSystem;
        VmSettings::resetCertStoreSources();
    }
};

inline std::string derOf(velmora::Certificate &c)
{
    velmora::DataBuffer d;
    c.getDEREncodedCert(d);
    return std::string(reinterpret_cast<const char *>(d.getData2()), d.getSize());
}

inline std::string subjectCn(velmora::Certificate &c)
{
    velmora::LogNull log;
    velmora::XString cn;
    c.getSubjectPart("CN", cn, log);
    return cn.getUtf8();
}

// The chain members' subject CNs.
inline std::vector<std::string> cns(velmora::ExtPtrArray &chain)
{
    std::vector<std::string> out;
    velmora::LogNull log;
    for (int i = 0; i < chain.getSize(); ++i) {
        velmora::Certificate *c = velmora::CertificateHolder::getNthCert(chain, i, log);
        out.push_back(c ? subjectCn(*c) : "?");
    }
    return out;
}

// Builds and verifies the chain of leaf over the named CA certificates, with root trusted.
// True when the build succeeds and reaches the root. text receives the log.
inline bool chainVerdict(const std::string &leafDer, const std::vector<std::string> &caDers, const std::string &rootDer,
                         std::string *text = nullptr)
{
    Cert root(fromDer(rootDer));
    Cert leaf(fromDer(leafDer));
    if (!root || !leaf)
        return false;
    setRoots({root.c});
    Repo repo;
    velmora::LogNull quiet;
    for (const std::string &d : caDers) {
        Cert c(fromDer(d));
        if (c)
            repo->addCertificate(c.c, quiet);
    }
    velmora::_vmLogger log;
    velmora::ExtPtrArray chain;
    chain.setOwnsObjects(true);
    bool reached = false;
    bool ok = repo->buildCertChain(*leaf, true, false, chain, reached, log);
    if (text)
        *text = logText(log);
    setRoots({});
    return ok && reached;
}

// A chain object released with the owner.
struct ChainRef {
    velmora::ClsCertChain *c;
    explicit ChainRef(velmora::ClsCertChain *p) : c(p) {}
    ~ChainRef()
    {
        if (c)
            c->deleteSelf();
    }
    velmora::ClsCertChain *operator->() { return c; }
};

// A JSON object released with the owner, loaded from text.
struct JsonRef {
    velmora::ClsJsonObject *j = velmora::ClsJsonObject::createNewCls();
    ~JsonRef() { j->deleteSelf(); }
    bool load(const std::string &text)
    {
        velmora::XString t;
        t.setFromUtf8(text.c_str());
        return j->Load(t);
    }
};

// The JSON {"x5c": [...]} of the DER certificates, base64 each.
inline std::string x5cJsonOf(const std::vector<std::string> &ders)
{
    std::string j = "{\"x5c\":[";
    for (size_t i = 0; i < ders.size(); ++i) {
        velmora::DataBuffer d;
        d.append(ders[i].data(), (unsigned)ders[i].size());
        velmora::StringBuffer sb;
        d.encodeDB("base64", sb);
        j += std::string(i ? ",\"" : "\"") + sb.getString() + "\"";
    }
    return j + "]}";
}

} // namespace repotest

#define NEED_REPO_CERTS()                                                                                              \
    if (repotest::dir().empty())                                                                                       \
    VM_SKIP(peer) << "python3 cryptography could not make the test certificates (scripts/packages/cert.txt)"
