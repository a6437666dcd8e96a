// The handle rules of the vault, trusted-roots and chain handles, and the p7b forms of the
// certificate handle: the ring of result strings, LastMethodSuccess, the lower-case forms,
// result handles taking the Utf8 flag, handles without an object, and which task results the
// certificate handle adopts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CertApiTestUtil.h"
#include "api/ClsTask.h"
#include "api/VmTask.h"
#include "foundation/XString.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsTrustedRoots.h"
#include "pkcs/ClsXmlCertVault.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmTrustedRoots.h"
#include "pkcs/VmXmlCertVault.h"
#include "pki/VmCertChain.h"

using certapi::has;
using certapi::path;
using certobj::ossl;
using certobj::s;

TEST(CertHandles, P7bInBothFormsLoadsItsFirstCertificate)
{
    NEED_API_FILES();
    std::string first = ossl("pkcs7 -inform DER -in " + path("chain.p7b") + " -print_certs -noout");
    ASSERT_TRUE(has(first.c_str(), "CN=leaf.example.com") || has(first.c_str(), "CN = leaf.example.com")) << first;
    for (const char *file : {"chain.p7b", "chain-p7b.pem"}) {
        VmCert c;
        ASSERT_TRUE(c.LoadFromFile(path(file).c_str())) << file << "\n" << s(c.lastErrorText());
        EXPECT_TRUE(c.get_LastMethodSuccess());
        EXPECT_EQ("leaf.example.com", s(c.subjectCN())) << file;
        // The other members came along into the repository: the chain reaches the root.
        std::unique_ptr<VmCertChain> chain(c.GetCertChain());
        ASSERT_TRUE(chain) << file;
        EXPECT_EQ(3, chain->get_NumCerts()) << file;
    }
}

TEST(CertHandles, RingFormsAndResultHandles)
{
    NEED_API_FILES();
    VmXmlCertVault vault;
    vault.put_MasterPassword("first");
    const char *pw = vault.masterPassword();
    ASSERT_TRUE(vault.AddCertFile(path("root.pem").c_str()));
    const char *xml = vault.getXml();
    ASSERT_NE(nullptr, xml);
    std::string xmlCopy = xml;
    // Eight more ring texts: the first two stay valid.
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ("first", vault.masterPassword());
    EXPECT_STREQ("first", pw);
    EXPECT_EQ(xmlCopy, xml);
    EXPECT_TRUE(has(xml, "<subjectDN>US, Velmora Test, Velmora Test Root</subjectDN>")) << xml;

    // Result handles get the Utf8 flag of the handle that made them.
    for (bool utf8 : {true, false}) {
        VmTrustedRoots roots;
        roots.put_Utf8(utf8);
        ASSERT_TRUE(roots.LoadCaCertsPem(path("two-roots.pem").c_str()));
        std::unique_ptr<VmCert> c(roots.GetCert(1));
        ASSERT_TRUE(c);
        EXPECT_EQ(utf8, c->get_Utf8());
        EXPECT_EQ("Velmora Test Intermediate", s(c->subjectCN()));
        VmCert leaf;
        ASSERT_TRUE(leaf.LoadPfxFile(path("leaf.pfx").c_str(), "secret"));
        std::unique_ptr<VmCertChain> chain(leaf.GetCertChain());
        ASSERT_TRUE(chain);
        chain->put_Utf8(utf8);
        std::unique_ptr<VmCert> member(chain->GetCert(2));
        ASSERT_TRUE(member);
        EXPECT_EQ(utf8, member->get_Utf8());
        EXPECT_TRUE(member->get_SelfSigned());
    }
}

TEST(CertHandles, HandlesWithoutAnObject)
{
    VmXmlCertVault v0;
    VmTrustedRoots r0;
    VmCertChain c0;
    VmCert cert0;
    VmXmlCertVault v(v0);  // copies have no object
    VmTrustedRoots r(r0);
    VmCertChain c(c0);
    VmCert cert(cert0);
    EXPECT_EQ(nullptr, v.getImpl());
    EXPECT_EQ(nullptr, r.getImpl());
    EXPECT_FALSE(v.AddCertFile("x"));
    EXPECT_FALSE(v.LoadXml("<vault/>"));
    EXPECT_EQ(nullptr, v.getXml());
    EXPECT_STREQ("", v.masterPassword());
    v.put_MasterPassword("ignored");
    EXPECT_FALSE(r.Activate());
    EXPECT_FALSE(r.LoadCaCertsPem("x"));
    EXPECT_EQ(0, r.get_NumCerts());
    EXPECT_EQ(nullptr, r.GetCert(0));
    EXPECT_FALSE(r.AddCert(cert0));
    // A sound handle given a handle without an object.
    EXPECT_FALSE(v0.AddCert(cert));
    EXPECT_FALSE(v0.get_LastMethodSuccess());
    EXPECT_FALSE(v0.AddCertChain(c));
    EXPECT_FALSE(r0.AddCert(cert));
    EXPECT_FALSE(c0.IsRootTrusted(r));
    EXPECT_FALSE(cert0.UseCertVault(v));
    EXPECT_FALSE(cert0.get_LastMethodSuccess());
    EXPECT_EQ(nullptr, c.GetCert(0));
    EXPECT_FALSE(c.IsRootTrusted(r0));
    v0.dispose();
    r0.dispose();
    EXPECT_TRUE(v0.LoadXml("<vault><certFiles/><pfxFiles/></vault>")) << s(v0.lastErrorText());
}

TEST(CertHandles, LoadTaskResultAdoptsOnlyACertificateObject)
{
    NEED_API_FILES();
    struct Case {
        const char *name;
        velmora::ClsBase *(*make)();
        bool adopted;
    } cases[] = {
        {"a certificate object", [] {
             velmora::ClsCert *c = velmora::ClsCert::createNewCls();
             velmora::XString p;
             p.setFromUtf8(path("root.pem").c_str());
             c->LoadFromFile(p);
             return static_cast<velmora::ClsBase *>(c);
         }, true},
        {"a vault object", [] { return static_cast<velmora::ClsBase *>(velmora::ClsXmlCertVault::createNewCls()); },
         false},
        {"a trusted-roots object", [] { return static_cast<velmora::ClsBase *>(velmora::ClsTrustedRoots::createNewCls()); },
         false},
        {"no result", [] { return static_cast<velmora::ClsBase *>(nullptr); }, false},
    };
    for (Case &k : cases) {
        velmora::ClsTask *task = velmora::ClsTask::createNewCls();
        ASSERT_NE(nullptr, task);
        if (velmora::ClsBase *r = k.make())
            task->setObjectResult(r);  // the task holds the producer's reference
        VmTask handle(VmTask::NoTask{});
        handle.inject(task);
        VmCert c;
        ASSERT_TRUE(c.LoadFromFile(path("leaf.pem").c_str()));
        c.put_LastMethodSuccess(false);
        EXPECT_EQ(k.adopted, c.LoadTaskResult(handle)) << k.name;
        if (!k.adopted)
            EXPECT_FALSE(c.get_LastMethodSuccess()) << k.name << ": not touched";
        EXPECT_EQ(k.adopted ? "Velmora Test Root" : "leaf.example.com", s(c.subjectCN())) << k.name;
    }
}
