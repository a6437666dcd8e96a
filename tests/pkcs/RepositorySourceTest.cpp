// The certificate repository fed by the PKCS containers: PFX data parsed through the
// repository's PFX reader, a certificate vault taken in whole, and the PFX object filing what
// it loads. Chains of openssl-made root, intermediate and leaf certificates (RSA and ECDSA)
// must build to their root and verify from each source, as `openssl verify` agrees they do.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CertVaultTestUtil.h"
#include "PfxTestUtil.h"
#include "api/VmSettings.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/Logger.h"
#include "pkcs/CertMgr.h"
#include "pkcs/ClsPfx.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "pki/TrustedRoots.h"
#include "common/TestSkip.h"

namespace {

using namespace velmora;
using namespace pkcstest;
using namespace pfxtest;
using vaulttest::VaultRef;

const char *const kPfxPassword = "chain-pass";

// Per key type: root, inter, leaf (PEM and DER) and chain.p12, the leaf with its key and both
// CA certificates (openssl pkcs12 -export -chain).
class ChainFiles {
public:
    static ChainFiles &get()
    {
        static ChainFiles f;
        return f;
    }
    bool ready() const { return m_ready; }
    std::string path(const std::string &kind, const std::string &name) const
    {
        return m_dir.path() + "/" + kind + "_" + name;
    }

private:
    ChainFiles() : m_ready(false)
    {
        if (!tools::executable(kOpenssl) || !m_dir.ok())
            return;
        const std::string script =
            "O=/usr/bin/openssl\n"
            "printf 'basicConstraints=critical,CA:true\\nkeyUsage=critical,keyCertSign,cRLSign\\n"
            "subjectKeyIdentifier=hash\\nauthorityKeyIdentifier=keyid\\n' > ca.ext\n"
            "printf 'basicConstraints=CA:false\\nkeyUsage=digitalSignature\\nsubjectKeyIdentifier=hash\\n"
            "authorityKeyIdentifier=keyid\\n' > leaf.ext\n"
            "for k in rsa ec; do\n"
            "  if [ $k = rsa ]; then new='-newkey rsa:2048'; else new='-newkey ec -pkeyopt ec_paramgen_curve:P-256'; fi\n"
            "  $O req -x509 $new -nodes -keyout ${k}_root.key -subj \"/CN=Source Root $k/O=Velmora\" -days 30 "
            "-addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign "
            "-out ${k}_root.pem\n"
            "  $O req $new -nodes -keyout ${k}_inter.key -subj \"/CN=Source Inter $k/O=Velmora\" -out ${k}_inter.csr\n"
            "  $O x509 -req -in ${k}_inter.csr -CA ${k}_root.pem -CAkey ${k}_root.key -set_serial 0x2001 -days 30 "
            "-extfile ca.ext -out ${k}_inter.pem\n"
            "  $O req $new -nodes -keyout ${k}_leaf.key -subj \"/CN=Source Leaf $k/O=Velmora\" -out ${k}_leaf.csr\n"
            "  $O x509 -req -in ${k}_leaf.csr -CA ${k}_inter.pem -CAkey ${k}_inter.key -set_serial 0x3001 -days 30 "
            "-extfile leaf.ext -out ${k}_leaf.pem\n"
            "  cat ${k}_inter.pem ${k}_root.pem > ${k}_cafile.pem\n"
            "  $O pkcs12 -export -chain -CAfile ${k}_cafile.pem -in ${k}_leaf.pem -inkey ${k}_leaf.key "
            "-passout pass:chain-pass -out ${k}_chain.p12\n"
            "  for n in root inter leaf; do $O x509 -in ${k}_$n.pem -outform DER -out ${k}_$n.der; done\n"
            "  $O verify -CAfile ${k}_root.pem -untrusted ${k}_inter.pem ${k}_leaf.pem > ${k}_verify.txt\n"
            "done\n";
        m_ready = runScriptIn(m_dir.path(), script, "chain files");
    }
    tools::ScratchDir m_dir;
    bool m_ready;
};

// A repository reference, and the store search switched off so that every certificate of a
// chain must come from the source under test.
struct RepoRef {
    SystemCerts *sc = SystemCerts::createNewRcObject();
    bool search = VmSettings::m_autoSearchWinCertStores;
    RepoRef()
    {
        sc->incRefCount();
        VmSettings::m_autoSearchWinCertStores = false;
    }
    RepoRef(const RepoRef &) = delete;
    RepoRef &operator=(const RepoRef &) = delete;
    ~RepoRef()
    {
        sc->decRefCount();
        VmSettings::m_autoSearchWinCertStores = search;
    }
    SystemCerts *operator->() const { return sc; }
};

// The distinct certificates the repository holds. (Its key list names a certificate once per
// add, so a certificate added twice is listed twice but stored once.)
size_t distinctCerts(SystemCerts &repo)
{
    LogNull log;
    std::set<Certificate *> seen;
    for (int i = 0; i < repo.repository().getNumCerts(); ++i)
        seen.insert(repo.repository().getNthRepositoryCert((unsigned)i, log));
    return seen.size();
}

// Makes the certificate of a DER file the only trusted root for the test's life.
struct TrustedRoot {
    explicit TrustedRoot(const std::string &derPath) { set(derPath); }
    ~TrustedRoot() { set(""); }
    static void set(const std::string &derPath)
    {
        LogNull log;
        ExtPtrArray roots;
        roots.setOwnsObjects(true);
        std::unique_ptr<CertificateHolder> h;
        if (!derPath.empty())
            h.reset(CertificateHolder::createFromFile(derPath.c_str(), nullptr, log));
        if (Certificate *c = h ? h->getCertPtr(log) : nullptr) {
            UnparsedCert *u = new UnparsedCert();
            c->getSubjectDN_noTags(u->m_subjectDN, log);
            c->getDEREncodedCert(u->m_der);
            roots.appendObject(u);
        }
        TrustedRoots::setTrustedRoots(roots, log);
    }
};

class RepositorySourceTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (!tools::executable(kOpenssl))
            VM_SKIP(package) << "openssl not installed";
        ASSERT_TRUE(ChainFiles::get().ready());
        // The chains openssl itself verifies; ours must agree.
        ASSERT_NE(readAll(p("verify.txt")).find(": OK"), std::string::npos) << readAll(p("verify.txt"));
        m_root.reset(new TrustedRoot(p("root.der")));
    }
    void TearDown() override { m_root.reset(); }
    std::unique_ptr<TrustedRoot> m_root;
    std::string p(const std::string &name) const { return ChainFiles::get().path(GetParam(), name); }
    std::string derHexOf(const std::string &name) const { return hexOfFile(p(name + ".der")); }

    // Builds and verifies the chain of the leaf (a certificate of repo, or any with its DER)
    // from repo; expects the root reached and leaf, inter, root in that order.
    void expectChain(SystemCerts &repo, Certificate &leaf)
    {
        LogKeep log;
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        bool reached = false;
        ASSERT_TRUE(repo.buildCertChain(leaf, true, false, chain, reached, log)) << log.m_text;
        EXPECT_TRUE(reached) << log.m_text;
        ASSERT_EQ(chain.getSize(), 3) << log.m_text;
        const char *order[] = {"leaf", "inter", "root"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(certHex(CertificateHolder::getNthCert(chain, i, log)), derHexOf(order[i])) << order[i];
    }
};

TEST_P(RepositorySourceTest, PfxSourceBuildsAndVerifies)
{
    RepoRef repo;
    LogKeep log;
    CertificateHolder *picked = nullptr;
    ASSERT_TRUE(repo->addPfxSource(fileBytes(p("chain.p12")), kPfxPassword, &picked, log)) << log.m_text;
    std::unique_ptr<CertificateHolder> own(picked);
    ASSERT_TRUE(picked);
    Certificate *leaf = picked->getCertPtr(log);
    ASSERT_TRUE(leaf);
    // The holder handed back is the certificate the file pairs with its key.
    EXPECT_EQ(certHex(leaf), derHexOf("leaf"));
    EXPECT_TRUE(leaf->hasPrivateKey(false, log));
    EXPECT_EQ(repo->repository().getNumCerts(), 3);
    expectChain(*repo.sc, *leaf);

    // The leaf's key is found through the repository by serial and issuer.
    DataBuffer keyDer;
    bool notExportable = false;
    EXPECT_TRUE(repo->findPrivateKey("3001", ("Source Inter " + std::string(GetParam())).c_str(), nullptr, keyDer,
                                     nullptr, notExportable, log))
        << log.m_text;
    EXPECT_GT(keyDer.getSize(), 0u);

    // The same file again stores no second copy.
    ASSERT_TRUE(repo->addPfxSource(fileBytes(p("chain.p12")), kPfxPassword, nullptr, log));
    EXPECT_EQ(distinctCerts(*repo.sc), 3u);
}

TEST_P(RepositorySourceTest, PfxSourceWithWrongPasswordFails)
{
    RepoRef repo;
    LogKeep log;
    CertificateHolder *picked = nullptr;
    EXPECT_FALSE(repo->addPfxSource(fileBytes(p("chain.p12")), "not-the-password", &picked, log));
    EXPECT_EQ(picked, nullptr);
    EXPECT_TRUE(log.has("The PFX password is incorrect.")) << log.m_text;
    EXPECT_TRUE(log.has("Failed to load and parse PCKS12.")) << log.m_text;
    EXPECT_EQ(repo->repository().getNumCerts(), 0);
}

TEST_P(RepositorySourceTest, VaultSourceBuildsAndVerifies)
{
    LogKeep log;
    VaultRef stored;
    bool flag = false;
    ASSERT_TRUE(stored->importPfxFile2(p("chain.p12").c_str(), kPfxPassword, nullptr, flag, log)) << log.m_text;
    ASSERT_EQ(stored->getNumCerts(), 3);
    // The vault as it comes back from its saved document.
    XString xml;
    ASSERT_TRUE(stored->getXml(xml, log));
    VaultRef vault;
    ASSERT_TRUE(vault->loadXml(xml, log)) << log.m_text;
    ASSERT_EQ(vault->getNumCerts(), 3);

    RepoRef repo;
    {
        CertMgrSource source(*vault.m);
        ASSERT_TRUE(repo->addCertVault(source, log)) << log.m_text;
    }
    EXPECT_EQ(repo->repository().getNumCerts(), 3);

    // The leaf is found in the repository with the key the vault held for it, and its chain
    // builds there.
    std::unique_ptr<CertificateHolder> leafFile(CertificateHolder::createFromFile(p("leaf.der").c_str(), nullptr, log));
    ASSERT_TRUE(leafFile && leafFile->getCertPtr(log));
    Certificate *leaf =
        repo->findCertificate("3001", ("Source Inter " + std::string(GetParam())).c_str(), nullptr, log);
    ASSERT_TRUE(leaf) << log.m_text;
    EXPECT_EQ(certHex(leaf), derHexOf("leaf"));
    EXPECT_TRUE(leaf->hasPrivateKey(false, log));
    expectChain(*repo.sc, *leaf);
    expectChain(*repo.sc, *leafFile->getCertPtr(log));
}

TEST_P(RepositorySourceTest, PfxObjectFilesItsCertificatesOnce)
{
    _clsOwner own(ClsPfx::createNewCls());
    ClsPfx &pfx = *static_cast<ClsPfx *>(own.m_obj);
    SystemCerts *repo = pfx.getSystemCertsPtr();
    ASSERT_TRUE(repo);
    bool search = VmSettings::m_autoSearchWinCertStores;
    VmSettings::m_autoSearchWinCertStores = false;
    LogKeep log;
    XString pw;
    pw.appendUtf8(kPfxPassword);
    DataBuffer bytes = fileBytes(p("chain.p12"));
    ASSERT_TRUE(pfx.loadPfx(bytes, pw, log)) << log.m_text;
    EXPECT_EQ(pfx.get_NumCerts(), 3);
    // One load files each certificate once.
    EXPECT_EQ(repo->repository().getNumCerts(), 3);
    // Loaded again, and the same data through the repository's own PFX path: still one
    // stored certificate each.
    ASSERT_TRUE(pfx.loadPfx(bytes, pw, log));
    ASSERT_TRUE(repo->addPfxSource(bytes, kPfxPassword, nullptr, log));
    EXPECT_EQ(distinctCerts(*repo), 3u);

    Certificate *leaf = repo->findCertificate("3001", ("Source Inter " + std::string(GetParam())).c_str(), nullptr, log);
    ASSERT_TRUE(leaf) << log.m_text;
    EXPECT_TRUE(leaf->hasPrivateKey(false, log));
    expectChain(*repo, *leaf);
    VmSettings::m_autoSearchWinCertStores = search;
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, RepositorySourceTest, ::testing::Values("rsa", "ec"));

} // namespace
