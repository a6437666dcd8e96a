// The trusted-roots object: roots collected from a certificate, a PEM file and a keytool JKS,
// activated as the process-wide application list, and asked by certificates (TrustedRoot) and
// chains (IsRootTrusted). Every test that activates roots deactivates them again, so the
// process-wide list is empty for the other tests; activating an empty collection, which
// changes the process for good, runs in a child process.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "CertApiTestUtil.h"
#include "api/VmSettings.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "pkcs/ClsTrustedRoots.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmTrustedRoots.h"
#include "pki/Certificate.h"
#include "pki/TrustedRoots.h"
#include "pki/VmCertChain.h"
#include "common/TestSkip.h"

using certapi::has;
using certapi::path;
using certobj::s;

namespace {

// Gives access to calls that the tests make on the implementation object, such as the keystore
// import and the DN lookups. The cast is unchecked and relies on getImpl returning a
// ClsTrustedRoots.
velmora::ClsTrustedRoots &implOf(VmTrustedRoots &r) { return *static_cast<velmora::ClsTrustedRoots *>(r.getImpl()); }

// Deactivates the roots object at the end of a scope, and restores the two switches.
struct ActiveScope {
    // Held by reference and used again in the destructor, so the scope must be declared after the
    // roots object; it is then destroyed first.
    VmTrustedRoots &roots;
    bool trustSystem, rejectSelfSigned;
    explicit ActiveScope(VmTrustedRoots &r)
        : roots(r), trustSystem(r.get_TrustSystemCaRoots()), rejectSelfSigned(r.get_RejectSelfSignedCerts())
    {}
    // Also runs when a failed ASSERT leaves the test early, which keeps the process-wide state
    // from leaking into later tests.
    ~ActiveScope()
    {
        // Deactivation acts on the process-wide list, so any object can do it, even one that
        // activated nothing.
        VmTrustedRoots cleaner;
        cleaner.Deactivate();
        roots.put_TrustSystemCaRoots(trustSystem);
        roots.put_RejectSelfSignedCerts(rejectSelfSigned);
    }
};

// Loads a new certificate object for each question, so the answer reflects the list as it is now.
// A file that does not load gives false as well.
bool trusted(const std::string &file)
{
    VmCert c;
    return c.LoadFromFile(path(file).c_str()) && c.get_TrustedRoot();
}

// Imports the trusted certificates of a keystore file; a failed load skips the import. The
// keystore object is deleted on both paths before returning, and the collected roots stay usable
// without it.
bool addJks(VmTrustedRoots &roots, const std::string &file, const char *password)
{
    velmora::ClsJavaKeyStore *jks = velmora::ClsJavaKeyStore::createNewCls();
    velmora::XString pw, p;
    pw.setFromUtf8(password);
    p.setFromUtf8(path(file).c_str());
    bool ok = jks->LoadFile(pw, p) && implOf(roots).AddJavaKeyStore(*jks, nullptr);
    jks->deleteSelf();
    return ok;
}

} // namespace

// Each source goes through the same cycle: collected, activated, deactivated. The root must be
// trusted in the middle stage alone, which shows that collecting has no effect on certificates by
// itself.
TEST(TrustedRoots, RootFromEverySourceIsTrustedOnceActivated)
{
    NEED_API_FILES();
    struct Case {
        const char *source;
        std::function<bool(VmTrustedRoots &)> add;
        bool needsKeytool;
    } cases[] = {
        {"certificate", [](VmTrustedRoots &r) {
             VmCert root;
             return root.LoadFromFile(path("root.pem").c_str()) && r.AddCert(root);
         }, false},
        {"PEM file", [](VmTrustedRoots &r) { return r.LoadCaCertsPem(path("root.pem").c_str()); }, false},
        {"keytool JKS", [](VmTrustedRoots &r) { return addJks(r, "roots.jks", "changeit"); }, true},
    };
    for (Case &k : cases) {
        // A missing keystore is recorded as a failure rather than skipped, and continue avoids a
        // second, misleading error from the import.
        if (k.needsKeytool && !certapi::exists("roots.jks")) {
            ADD_FAILURE() << "keytool did not make the JKS (is it installed?)";
            continue;
        }
        VmTrustedRoots roots;
        // Declared inside the loop, so the list is cleared before the next source is tried, even
        // though the loop body also deactivates explicitly.
        ActiveScope scope(roots);
        ASSERT_TRUE(k.add(roots)) << k.source << "\n" << s(roots.lastErrorText());
        EXPECT_EQ(1, roots.get_NumCerts()) << k.source;
        EXPECT_FALSE(trusted("root.pem")) << k.source << ": collected, not yet active";
        ASSERT_TRUE(roots.Activate()) << k.source;
        EXPECT_TRUE(roots.get_LastMethodSuccess());
        EXPECT_TRUE(has(roots.lastErrorText(), "numTrustedRoots")) << s(roots.lastErrorText());
        EXPECT_TRUE(trusted("root.pem")) << k.source;
        EXPECT_FALSE(trusted("other.pem")) << k.source << ": unrelated self-signed";
        // This certificate carries the same subject name, so trust must rest on more than a match
        // by name.
        EXPECT_FALSE(trusted("fake-root.pem")) << k.source << ": the root's name under another key";
        ASSERT_TRUE(roots.Deactivate());
        // Deactivate empties the collection of the object it is called on too; activating the same
        // roots again means adding them again.
        EXPECT_EQ(0, roots.get_NumCerts());
        EXPECT_FALSE(trusted("root.pem")) << k.source << ": deactivated";
    }
}

TEST(TrustedRoots, SystemCaRootsSwitch)
{
    NEED_API_FILES();
    // The file stands for a root of the system bundle, and without it the switch has nothing to be
    // tested on.
    if (!certapi::exists("bundle-first.pem"))
        VM_SKIP(package) << "no system CA bundle";
    VmTrustedRoots roots;
    ActiveScope scope(roots);
    VmCert root;
    ASSERT_TRUE(root.LoadFromFile(path("root.pem").c_str()));
    ASSERT_TRUE(roots.AddCert(root));
    // With an active application root, the rows can tell the two origins apart: root.pem stays
    // trusted whatever the switch says, while the bundle certificate follows it.
    ASSERT_TRUE(roots.Activate());
    struct Case {
        bool trustSystem;
        const char *file;
        bool want;
    } cases[] = {
        {true, "bundle-first.pem", true},
        {true, "root.pem", true},
        {false, "bundle-first.pem", false},
        {false, "root.pem", true},
    };
    for (Case &k : cases) {
        // The switch is flipped after Activate and takes effect at once, without a new activation.
        // It is stored in a process-wide setting, not in the object, which is why ActiveScope has
        // to restore it.
        roots.put_TrustSystemCaRoots(k.trustSystem);
        EXPECT_EQ(k.trustSystem, roots.get_TrustSystemCaRoots());
        EXPECT_EQ(k.trustSystem, VmSettings::m_trustSystemCaRoots);
        EXPECT_EQ(k.want, trusted(k.file)) << k.file << " trustSystem " << k.trustSystem;
    }
    bool before = roots.get_RejectSelfSignedCerts();
    // The opposite of the current value is written, so the check holds whichever default the
    // process started with.
    roots.put_RejectSelfSignedCerts(!before);
    EXPECT_EQ(!before, VmSettings::m_rejectSelfSignedCerts);
}

// Nothing is activated here: IsRootTrusted answers from the object passed in, independent of the
// process-wide list.
TEST(TrustedRoots, ChainAsksTheObjectItself)
{
    NEED_API_FILES();
    VmCert leaf;
    ASSERT_TRUE(leaf.LoadPfxFile(path("leaf.pfx").c_str(), "secret"));
    std::unique_ptr<VmCertChain> chain(leaf.GetCertChain());
    ASSERT_TRUE(chain);
    ASSERT_EQ(3, chain->get_NumCerts());

    VmTrustedRoots withRoot, withOthers, empty;
    ASSERT_TRUE(withRoot.LoadCaCertsPem(path("root.pem").c_str()));
    ASSERT_TRUE(withOthers.LoadCaCertsPem(path("fake-root.pem").c_str()));
    ASSERT_TRUE(withOthers.LoadCaCertsPem(path("other.pem").c_str()));
    // The second load adds to the first instead of replacing it.
    EXPECT_EQ(2, withOthers.get_NumCerts());
    struct Case {
        const char *name;
        VmTrustedRoots &roots;
        bool want;
    } cases[] = {{"the root", withRoot, true}, {"same name, other key", withOthers, false}, {"empty", empty, false}};
    for (Case &k : cases) {
        EXPECT_EQ(k.want, chain->IsRootTrusted(k.roots)) << k.name << "\n" << s(chain->lastErrorText());
        // The root's name is logged for refusals too, so a log shows which root was asked about.
        EXPECT_TRUE(has(chain->lastErrorText(), "rootSubjectDN")) << k.name;
    }
    VmCertChain emptyChain;
    EXPECT_FALSE(emptyChain.IsRootTrusted(withRoot));
    // A copy does not take over the roots: the chain refuses it although it accepts withRoot
    // itself.
    VmTrustedRoots noObject(withRoot);
    EXPECT_FALSE(chain->IsRootTrusted(noObject));

    // The chain's members as certificate handles.
    const char *cns[] = {"leaf.example.com", "Velmora Test Intermediate", "Velmora Test Root"};
    // The chain runs from the leaf at index 0 up to the root at index 2. The caller owns each
    // returned handle.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<VmCert> c(chain->GetCert(i));
        ASSERT_TRUE(c) << i;
        EXPECT_TRUE(chain->get_LastMethodSuccess());
        EXPECT_EQ(cns[i], s(c->subjectCN()));
    }
    // Index 3 is one past the end of the three members; the call returns null and resets the
    // success flag.
    EXPECT_EQ(nullptr, chain->GetCert(3));
    EXPECT_FALSE(chain->get_LastMethodSuccess());
    EXPECT_EQ(nullptr, emptyChain.GetCert(0));
}

TEST(TrustedRoots, CollectingEdgeCases)
{
    NEED_API_FILES();
    // The return value and the number of roots are separate results. A readable file without any
    // PEM certificate succeeds with 0 roots, an unterminated block is logged but does not fail the
    // call, and a broken one fails it while the root already collected stays.
    struct Case {
        const char *file;
        bool ok;
        int numRoots;
        const char *logged;
    } cases[] = {
        {"two-roots.pem", true, 2, nullptr},
        {"open-roots.pem", true, 2, "Found beginning of certificate without a matching end marker."},
        {"broken-roots.pem", false, 1, "Failed."},
        {"leaf.der", true, 0, nullptr},
        {"no-such-file.pem", false, 0, nullptr},
    };
    for (Case &k : cases) {
        VmTrustedRoots roots;
        EXPECT_EQ(k.ok, roots.LoadCaCertsPem(path(k.file).c_str())) << k.file << "\n" << s(roots.lastErrorText());
        EXPECT_EQ(k.numRoots, roots.get_NumCerts()) << k.file;
        if (k.logged) {
            EXPECT_TRUE(has(roots.lastErrorText(), k.logged)) << k.file << "\n" << s(roots.lastErrorText());
        }
    }

    // The same root twice: one entry, both calls succeed.
    VmTrustedRoots roots;
    VmCert root;
    ASSERT_TRUE(root.LoadFromFile(path("root.pem").c_str()));
    EXPECT_TRUE(roots.AddCert(root));
    EXPECT_TRUE(roots.AddCert(root));
    // The file holds the root that is already there and one new certificate, so the count becomes
    // 2 and not 3.
    EXPECT_TRUE(roots.LoadCaCertsPem(path("two-roots.pem").c_str()));
    EXPECT_EQ(2, roots.get_NumCerts());
    // Entries keep the order in which they were added, so the root comes first and the
    // intermediate second.
    std::unique_ptr<VmCert> first(roots.GetCert(0)), second(roots.GetCert(1));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(roots.get_LastMethodSuccess());
    EXPECT_EQ("Velmora Test Root", s(first->subjectCN()));
    EXPECT_EQ("Velmora Test Intermediate", s(second->subjectCN()));
    EXPECT_EQ(nullptr, roots.GetCert(2));
    EXPECT_EQ(nullptr, roots.GetCert(-1));

    // A certificate object without certificate, a keystore without trusted certificates.
    VmCert none;
    EXPECT_FALSE(roots.AddCert(none));
    velmora::ClsJavaKeyStore *jks = velmora::ClsJavaKeyStore::createNewCls();
    // An empty keystore counts as a failure, unlike a PEM file without certificates, and the
    // number found is logged.
    EXPECT_FALSE(implOf(roots).AddJavaKeyStore(*jks, nullptr));
    EXPECT_TRUE(has(roots.lastErrorText(), "numJksTrustedCerts"));
    jks->deleteSelf();
    if (certapi::exists("roots.jks")) {
        // A keystore that brings nothing new still succeeds, since its trusted certificate was
        // found; the count stays at 2.
        EXPECT_TRUE(addJks(roots, "roots.jks", "changeit")) << "the root is held already";
        EXPECT_EQ(2, roots.get_NumCerts());
    }

    // The internal lookups by DN.
    velmora::LogNull log;
    velmora::XString dn;
    // The lookup key is the DN's values without their attribute names, joined by a comma and a
    // blank.
    dn.setFromUtf8("US, Velmora Test, Velmora Test Root");
    EXPECT_TRUE(implOf(roots).containsCertWithSubjectDN(dn, log));
    std::unique_ptr<velmora::CertificateHolder> h(implOf(roots).getCertificateByDN(dn, log));
    ASSERT_TRUE(h);
    // A leading part of the DN must not match; the comparison takes the whole name.
    dn.setFromUtf8("US, Velmora Test");
    EXPECT_FALSE(implOf(roots).containsCertWithSubjectDN(dn, log));
    EXPECT_EQ(nullptr, implOf(roots).getCertificateByDN(dn, log));
}

// Runs in a child: an activated empty collection makes an empty list trust nothing, for good.
TEST(TrustedRootsDeathTest, EmptyActivationTrustsNothingForTheRestOfTheProcess)
{
    NEED_API_FILES();
    // In this style the child starts the test binary again and runs this test alone, so it begins
    // without roots from earlier tests. The first check in the child, made before anything is
    // activated, depends on that.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code is a set of bits, one per failed stage, so a single number tells which stages
    // went wrong: 6 means the name was still trusted both after the empty activation and after the
    // deactivation. The last stage activates a real root and expects it to be listed and an
    // unrelated name not to be. The parent accepts 0 alone.
    EXPECT_EXIT(
        {
            auto listed = [](const char *dn) {
                // The lookup is made by name with an empty certificate buffer, so the stages
                // differ only in the state of the process-wide list.
                velmora::LogNull log;
                velmora::DataBuffer der;
                bool implicit = false;
                return velmora::TrustedRoots::isTrustedRoot(dn, der, implicit, log);
            };
            const char *rootDn = "US, Velmora Test, Velmora Test Root";
            int code = 0;
            if (!listed(rootDn))
                code |= 1;  // no roots defined: trusted
            VmTrustedRoots empty;
            empty.Activate();
            if (listed(rootDn))
                code |= 2;
            empty.Deactivate();
            if (listed(rootDn))
                code |= 4;
            VmTrustedRoots roots;
            roots.LoadCaCertsPem(certapi::path("root.pem").c_str());
            roots.Activate();
            if (!listed(rootDn) || listed("Unrelated"))
                code |= 8;
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}
