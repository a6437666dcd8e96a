// Helpers of the PFX tests: loading PFX files into a store, the DER of a store's
// certificates, keys compared through the key holder, and a scratch directory with
// openssl-made keys and certificates (an RSA CA, an RSA leaf and an EC leaf it signed).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PkcsTestUtil.h"
#include "pkcs/Pkcs12.h"
#include "pki/Certificate.h"
#include "pubkey/PublicKey.h"
#include "common/TestSkip.h"

namespace pfxtest {

using namespace velmora;
using namespace pkcstest;

inline DataBuffer fileBytes(const std::string &path)
{
    std::string b = readAll(path);
    DataBuffer db;
    db.append(b.data(), (unsigned)b.size());
    return db;
}

// A store loaded from a file; null (the log kept) when loading fails.
inline std::unique_ptr<Pkcs12> loadPfx(const std::string &path, const char *password, LogBase &log,
                                       bool *badPassword = nullptr)
{
    std::unique_ptr<Pkcs12> p(new Pkcs12());
    bool bad = false;
    bool ok = p->pkcs12FromDb(fileBytes(path), password, bad, log);
    if (badPassword)
        *badPassword = bad;
    if (!ok)
        p.reset();
    return p;
}

inline std::string certHex(Certificate *c)
{
    DataBuffer der;
    if (!c || !c->getDEREncodedCert(der))
        return "";
    return hex(der);
}

// The holder's key written as PKCS#8 by the holder, in hex: two holders give the same text
// exactly when they hold the same key.
inline std::string keyHex(_vmPublicKey &k)
{
    LogNull log;
    DataBuffer der;
    if (k.isEmpty() || !k.toPrivateKeyDer(der, log))
        return "";
    return hex(der);
}

inline std::string keyFileHex(const std::string &derPath)
{
    LogNull log;
    _vmPublicKey k;
    if (!k.loadAnyDer(fileBytes(derPath), log))
        return "";
    return keyHex(k);
}

// "AA:BB:..." as openssl prints fingerprints, of the bytes.
inline std::string colonHex(const DataBuffer &db)
{
    std::string h = hex(db), out;
    for (size_t i = 0; i < h.size(); i += 2) {
        if (i)
            out += ':';
        out += (char)toupper(h[i]);
        out += (char)toupper(h[i + 1]);
    }
    return out;
}

// Files made once per test program: ca.{key,pem,der}, leaf.{key,pem,der,p8.der},
// ec.{key,pem,der,p8.der}.
class OpensslFiles {
public:
    static OpensslFiles &get()
    {
        static OpensslFiles f;
        return f;
    }
    bool ready() const { return m_ready; }
    std::string dir() const { return m_dir.path(); }
    std::string path(const std::string &name) const { return m_dir.path() + "/" + name; }

private:
    OpensslFiles() : m_ready(false)
    {
        if (!tools::executable(kOpenssl) || !m_dir.ok())
            return;
        const std::string o = std::string(kOpenssl), d = m_dir.path();
        m_ready =
            shOk("cd " + d + " && " + o +
                 " req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj '/CN=Test CA/O=Velmora' -days 30 -out ca.pem") &&
            shOk("cd " + d + " && " + o + " req -newkey rsa:2048 -nodes -keyout leaf.key -subj '/CN=leaf' -out leaf.csr") &&
            shOk("cd " + d + " && " + o +
                 " x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 0x0A1B2C -days 30 -out leaf.pem") &&
            shOk("cd " + d + " && " + o +
                 " req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -subj '/CN=ecleaf' -out ec.csr") &&
            shOk("cd " + d + " && " + o +
                 " x509 -req -in ec.csr -CA ca.pem -CAkey ca.key -set_serial 77 -days 30 -out ec.pem");
        for (const char *n : {"ca", "leaf", "ec"}) {
            m_ready = m_ready && shOk("cd " + d + " && " + o + " x509 -in " + n + ".pem -outform DER -out " + n + ".der");
            if (std::string(n) != "ca")
                m_ready = m_ready && shOk("cd " + d + " && " + o + " pkey -in " + n + ".key -outform DER -out " + n +
                                          ".p8.der");
        }
    }
    tools::ScratchDir m_dir;
    bool m_ready;
};

// The fixture of the PFX tests: skips without openssl, fails when the files cannot be made.
class PfxFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tools::executable(kOpenssl))
            VM_SKIP(package) << "openssl not installed";
        ASSERT_TRUE(OpensslFiles::get().ready());
    }
    static std::string p(const std::string &n) { return OpensslFiles::get().path(n); }
};

} // namespace pfxtest
