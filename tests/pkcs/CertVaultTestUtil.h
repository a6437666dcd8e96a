// Helpers of the certificate-vault tests: a scratch directory with openssl-made chains made
// once per test program, and small accessors over the vault.
//
// Files (all PEM unless named .der):
//   root, inter: RSA CA certificates "Vault Root" -> "Vault Inter";
//   leaf: RSA leaf of Vault Inter, serial 0x8A1B2C3D (DER content 00 8A 1B 2C 3D), subject
//         e-mail and rfc822 name Leaf.User@Example.com; leaf.key and leaf.rsa.der (openssl rsa
//         -traditional: OpenSSL 3 writes PKCS#8 without it);
//   renewed: the same subject as leaf under another key (renewed.key), serial 0x42;
//   chain.p12: openssl pkcs12 -export -chain of leaf with its key, password "pfx-pass";
//   nokey.p12: leaf alone without key, password "pfx-pass";
//   empty-pw.p12: inter with its key, empty password;
//   ecroot: EC CA without CN ("/O=Pem Org/OU=No Name"); ecleaf: EC leaf of it, serial 5,
//         e-mail pem.leaf@example.org; ecleaf.ec.der (openssl ec);
//   chain.pem: ecleaf, ecroot and ecleaf's key as openssl pkey -aes256 under "pem-pass".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "PfxTestUtil.h"
#include "pkcs/CertMgr.h"
#include "pki/Certificate.h"
#include "common/TestSkip.h"

namespace vaulttest {

using namespace velmora;
using namespace pkcstest;
using namespace pfxtest;

class VaultFiles {
public:
    static VaultFiles &get()
    {
        static VaultFiles f;
        return f;
    }
    bool ready() const { return m_ready; }
    std::string path(const std::string &name) const { return m_dir.path() + "/" + name; }
    const std::string &dir() const { return m_dir.path(); }

private:
    VaultFiles() : m_ready(false)
    {
        if (!tools::executable(kOpenssl) || !m_dir.ok())
            return;
        const std::string script =
            "O=/usr/bin/openssl\n"
            "printf 'basicConstraints=critical,CA:true\\nkeyUsage=keyCertSign,cRLSign\\nsubjectKeyIdentifier=hash\\n"
            "authorityKeyIdentifier=keyid\\n' > ca.ext\n"
            "printf 'subjectAltName=email:Leaf.User@Example.com\\nsubjectKeyIdentifier=hash\\n' > leaf.ext\n"
            "printf 'subjectAltName=email:pem.leaf@example.org\\nsubjectKeyIdentifier=hash\\n' > ecleaf.ext\n"
            "$O req -x509 -newkey rsa:2048 -nodes -keyout root.key -subj '/CN=Vault Root/O=Velmora' -days 30 "
            "-addext basicConstraints=critical,CA:true -addext keyUsage=keyCertSign,cRLSign -out root.pem\n"
            "$O req -newkey rsa:2048 -nodes -keyout inter.key -subj '/CN=Vault Inter/O=Velmora' -out inter.csr\n"
            "$O x509 -req -in inter.csr -CA root.pem -CAkey root.key -set_serial 0x1234 -days 30 -extfile ca.ext "
            "-out inter.pem\n"
            "$O req -newkey rsa:2048 -nodes -keyout leaf.key "
            "-subj '/CN=Vault Leaf/O=Velmora/emailAddress=Leaf.User@Example.com' -out leaf.csr\n"
            "$O x509 -req -in leaf.csr -CA inter.pem -CAkey inter.key -set_serial 0x8A1B2C3D -days 30 "
            "-extfile leaf.ext -out leaf.pem\n"
            "$O req -newkey rsa:2048 -nodes -keyout renewed.key "
            "-subj '/CN=Vault Leaf/O=Velmora/emailAddress=Leaf.User@Example.com' -out renewed.csr\n"
            "$O x509 -req -in renewed.csr -CA inter.pem -CAkey inter.key -set_serial 0x42 -days 30 "
            "-extfile leaf.ext -out renewed.pem\n"
            "cat inter.pem root.pem > cafile.pem\n"
            "$O pkcs12 -export -chain -CAfile cafile.pem -in leaf.pem -inkey leaf.key -passout pass:pfx-pass "
            "-out chain.p12\n"
            "$O pkcs12 -export -nokeys -in leaf.pem -passout pass:pfx-pass -out nokey.p12\n"
            "$O pkcs12 -export -in inter.pem -inkey inter.key -passout pass: -out empty-pw.p12\n"
            "$O req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ecroot.key "
            "-subj '/O=Pem Org/OU=No Name' -days 30 -out ecroot.pem\n"
            "$O req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ecleaf.key "
            "-subj '/CN=Pem Leaf/emailAddress=pem.leaf@example.org' -out ecleaf.csr\n"
            "$O x509 -req -in ecleaf.csr -CA ecroot.pem -CAkey ecroot.key -set_serial 5 -days 30 "
            "-extfile ecleaf.ext -out ecleaf.pem\n"
            "$O pkey -in ecleaf.key -aes256 -passout pass:pem-pass -out ecleaf.enc.pem\n"
            "cat ecleaf.pem ecroot.pem ecleaf.enc.pem > chain.pem\n"
            "$O rsa -in leaf.key -traditional -outform DER -out leaf.rsa.der\n"
            "$O rsa -in renewed.key -traditional -outform DER -out renewed.rsa.der\n"
            "$O rsa -in inter.key -traditional -outform DER -out inter.rsa.der\n"
            "$O ec -in ecleaf.key -outform DER -out ecleaf.ec.der\n"
            "for n in root inter leaf renewed ecroot ecleaf; do $O x509 -in $n.pem -outform DER -out $n.der; done\n";
        m_ready = runScriptIn(m_dir.path(), script, "vault files");
    }
    tools::ScratchDir m_dir;
    bool m_ready;
};

class VaultFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tools::executable(kOpenssl))
            VM_SKIP(package) << "openssl not installed";
        ASSERT_TRUE(VaultFiles::get().ready());
    }
    static std::string p(const std::string &n) { return VaultFiles::get().path(n); }
};

// Releases a vault reference at scope end.
struct VaultRef {
    VaultRef() : m(CertMgr::createRcNew_refcount1()) {}
    ~VaultRef()
    {
        if (m)
            m->decRefCount();
    }
    CertMgr *operator->() const { return m; }
    CertMgr *m;
};

inline std::string derHex(CertificateHolder *h)
{
    LogNull log;
    std::string s = h ? certHex(h->getCertPtr(log)) : "";
    delete h;
    return s;
}

// A certificate parsed from a file, with one reference held by the holder.
inline std::unique_ptr<CertificateHolder> certFile(const std::string &path)
{
    LogNull log;
    std::unique_ptr<CertificateHolder> h(CertificateHolder::createFromFile(path.c_str(), nullptr, log));
    if (h && !h->getCertPtr(log))
        h.reset();
    return h;
}

inline std::string serialOf(Certificate *c)
{
    LogNull log;
    XString s;
    c->getSerialNumber(s, log);
    return s.getUtf8();
}

inline std::string issuerCnOf(Certificate *c)
{
    LogNull log;
    XString s;
    c->getIssuerPart("CN", s, log);
    return s.getUtf8();
}

inline std::string subjectDnOf(Certificate *c)
{
    LogNull log;
    XString s;
    c->getSubjectDN_noTags(s, log);
    return s.getUtf8();
}

} // namespace vaulttest
