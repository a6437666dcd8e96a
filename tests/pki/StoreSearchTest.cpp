// The store searches of the shared repository over temporary store directories: the order
// in which each search visits the stores (current user before local machine for each name),
// the stores a search leaves out, the store-search switch, the hash search that adds nothing,
// and a chain whose intermediate and root come from the stores.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "RepoTestUtil.h"
#include "foundation/XString.h"
#include "wincrypt/MsCertificate.h"

using namespace velmora;
using repotest::Cert;
using repotest::Repo;

namespace {

typedef std::pair<std::string, bool> StoreKey;  // store name, local machine
typedef std::map<StoreKey, std::vector<std::string>> StoreLayout;

// Writes each store's certificates (PEM files) into a directory of its own and makes it the
// store's source.
void layStores(const StoreLayout &layout)
{
    VmSettings::resetCertStoreSources();
    // The system CA bundle stays out of the way of these searches.
    VmSettings::setCertStoreSource(true, "ROOT", "");
    int n = 0;
    for (const auto &kv : layout) {
        std::string d = repotest::path("store" + std::to_string(n++));
        std::string out;
        testcommon::runTool("rm -rf " + d + " && mkdir -p " + d, nullptr, out, 30);
        for (const std::string &c : kv.second)
            testcommon::writeFile(d + "/" + c + ".pem", testcommon::readFile(repotest::path(c + ".pem")));
        ASSERT_TRUE(VmSettings::setCertStoreSource(kv.first.second, kv.first.first.c_str(), d.c_str()));
    }
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

std::string skiOf(const std::string &name)
{
    Cert c(name);
    StringBuffer sb;
    LogNull log;
    c->getSubjectKeyIdentifier(sb, log);
    return sb.getString();
}

} // namespace

TEST(StoreSearch, VisitingOrders)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    struct Row {
        const char *what;
        StoreLayout layout;
        std::function<bool(SystemCerts &, LogBase &)> search;
        const char *found;      // the certificate added, or null
        const char *fromStore;  // the store it came from
        bool fromLocalMachine;
    };
    std::string caSki = skiOf("store_ca_1");
    Row rows[] = {
        {"common name only in the local machine's MY",
         {{{"MY", true}, {"store_ca_2"}}, {{"ROOT", true}, {"store_ca_3"}}},
         [](SystemCerts &sc, LogBase &log) {
             XString cn, dn, dnTags;
             cn.setFromUtf8("Store Test CA");
             return sc.msAddByCN(cn, true, dn, dnTags, log);
         },
         "store_ca_2", "MY", true},
        {"key identifier, roots only: CA is left out",
         {{{"CA", false}, {"store_ca_1"}}, {{"ROOT", true}, {"store_ca_3"}}},
         [&](SystemCerts &sc, LogBase &log) { return sc.msAddCertBySubjectKeyId(true, caSki.c_str(), log); },
         "store_ca_3", "ROOT", true},
        {"key identifier, all stores: CA before ROOT",
         {{{"CA", false}, {"store_ca_1"}}, {{"ROOT", true}, {"store_ca_3"}}},
         [&](SystemCerts &sc, LogBase &log) { return sc.msAddCertBySubjectKeyId(false, caSki.c_str(), log); },
         "store_ca_1", "CA", false},
        {"key identifier, roots only, only in CA",
         {{{"CA", false}, {"store_ca_1"}}},
         [&](SystemCerts &sc, LogBase &log) { return sc.msAddCertBySubjectKeyId(true, caSki.c_str(), log); },
         nullptr, nullptr, false},
        {"issuer: CA before MY",
         {{{"MY", false}, {"store_ca_1"}}, {{"CA", true}, {"store_ca_2"}}},
         [](SystemCerts &sc, LogBase &log) {
             Cert leaf("store_leaf");
             return sc.msAddIssuer(*leaf, true, log);
         },
         "store_ca_2", "CA", true},
        {"e-mail: only MY and ADDRESSBOOK",
         {{{"CA", false}, {"store_mail_1"}}, {{"ADDRESSBOOK", true}, {"store_mail_2"}}},
         [](SystemCerts &sc, LogBase &log) { return sc.msAddByEmail("Store.Mail@Example.com", true, log); },
         "store_mail_2", "AddressBook", true},
        {"subject DN: ADDRESSBOOK is left out",
         {{{"ADDRESSBOOK", false}, {"store_ca_1"}}, {{"TrustedPublisher", true}, {"store_ca_4"}}},
         [](SystemCerts &sc, LogBase &log) {
             XString dn;
             dn.setFromUtf8("O=Velmora Test, CN=Store Test CA");
             return sc.msAddBySubjectPart("DN", dn, true, log);
         },
         "store_ca_4", "TrustedPublisher", true},
        {"serial and issuer: the current user's store first",
         {{{"TrustedPeople", false}, {"store_ca_2"}}, {{"TrustedPeople", true}, {"store_ca_2"}}},
         [](SystemCerts &sc, LogBase &log) {
             XString dn, dnTags;
             return sc.msAddCertBySerialAndIssuerCN_or_DN("02", "Store Test CA", dn, dnTags, log);
         },
         "store_ca_2", "TrustedPeople", false},
    };
    for (Row &r : rows) {
        layStores(r.layout);
        Repo repo;
        _vmLogger log;
        log.m_verboseLogging = true;
        bool found = r.search(*repo.sc, log);
        ASSERT_EQ(found, r.found != nullptr) << r.what << "\n" << repotest::logText(log);
        if (!r.found) {
            EXPECT_EQ(repo->repository().getNumCerts(), 0) << r.what;
            continue;
        }
        LogNull quiet;
        Certificate *c = repo->repository().getNthRepositoryCert(0, quiet);
        ASSERT_TRUE(c) << r.what;
        EXPECT_EQ(repotest::derOf(*c), repotest::der(r.found)) << r.what;
        MsCertificate *ms = c->getMsCert_doNotDelete(quiet);
        ASSERT_TRUE(ms) << r.what;
        EXPECT_EQ(lower(ms->storeName().getString()), lower(r.fromStore)) << r.what;
        EXPECT_EQ(ms->isLocalMachine(), r.fromLocalMachine) << r.what;
    }
    // The common-name search opens the current user's MY, then the local machine's, finds the
    // certificate in the "LocalMachine_MY" step and goes no further.
    layStores({{{"MY", false}, {}}, {{"MY", true}, {"store_ca_2"}}});
    Repo repo;
    _vmLogger log;
    log.m_verboseLogging = true;
    XString cn, dn, dnTags;
    cn.setFromUtf8("Store Test CA");
    ASSERT_TRUE(repo->msAddByCN(cn, true, dn, dnTags, log));
    std::string t = repotest::logText(log);
    size_t cu = t.find("storeLocation: CurrentUser"), lm = t.find("storeLocation: LocalMachine");
    size_t step = t.find("LocalMachine_MY"), hit = t.find("found certificate.");
    ASSERT_NE(cu, std::string::npos) << t;
    ASSERT_NE(step, std::string::npos) << t;
    EXPECT_LT(cu, lm);
    EXPECT_LT(lm, step);
    EXPECT_GT(hit, step);
    EXPECT_EQ(t.find("storeName: ADDRESSBOOK"), std::string::npos) << t;
    EXPECT_STREQ(dn.getUtf8(), "Velmora Test, Store Test CA");
    EXPECT_STREQ(dnTags.getUtf8(), "O=Velmora Test, CN=Store Test CA");
}

TEST(StoreSearch, SwitchHashSearchAndStoreChain)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    layStores({{{"MY", true}, {"store_ca_2", "store_mail_3"}}});
    LogNull log;
    // With the switch off the lookups open no store; the issuer search still does.
    VmSettings::m_autoSearchWinCertStores = false;
    {
        Repo repo;
        XString dn, dnTags;
        dn.setFromUtf8("Velmora Test, Store Test CA");
        dnTags.setFromUtf8("O=Velmora Test, CN=Store Test CA");
        EXPECT_EQ(repo->findCertificate("02", "Store Test CA", nullptr, log), nullptr);
        EXPECT_EQ(repo->findBySubjectDN2(dn, dnTags, true, log), nullptr);
        EXPECT_EQ(repo->findBySubjectKeyId(skiOf("store_ca_2").c_str(), log), nullptr);
        EXPECT_EQ(repo->findByEmailAddr("store.mail@example.com", true, log), nullptr);
        EXPECT_EQ(repo->numOpenStores(), 0);
        // (Found through the issuer record of a certificate that is itself in the repository.)
        Cert leaf("store_leaf");
        repo->addCertificate(leaf.c, log);
        EXPECT_NE(repo->sysCertsFindIssuer(*leaf, true, log), nullptr);
        EXPECT_GT(repo->numOpenStores(), 0);
    }
    VmSettings::m_autoSearchWinCertStores = true;
    {
        Repo repo;
        EXPECT_NE(repo->findCertificate("02", "Store Test CA", nullptr, log), nullptr);
        EXPECT_NE(repo->findByEmailAddr("Store.Mail@example.com", true, log), nullptr);
        EXPECT_EQ(repo->repository().getNumCerts(), 2);
    }
    // The hash search answers a certificate of its own and adds nothing.
    {
        Repo repo;
        Cert want("store_ca_2");
        DataBuffer sha1;
        want->getSha1Thumbprint(sha1, log);
        Certificate *c = repo->msFindAddByHash(sha1, log);
        ASSERT_TRUE(c);
        c->incRefCount();
        EXPECT_EQ(repotest::derOf(*c), repotest::der("store_ca_2"));
        c->decRefCount();
        EXPECT_EQ(repo->repository().getNumCerts(), 0);
    }
    // A chain whose intermediate is in the current user's CA store and whose root is the
    // local machine's ROOT source, trusted as a system root.
    layStores({{{"CA", false}, {"rsa_inter"}}, {{"ROOT", true}, {"rsa_root"}}});
    VmSettings::m_trustSystemCaRoots = true;
    repotest::setRoots({});
    Repo repo;
    Cert leaf("rsa_leaf");
    _vmLogger text;
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    bool reached = false;
    ASSERT_TRUE(repo->buildCertChain(*leaf, true, false, chain, reached, text)) << repotest::logText(text);
    EXPECT_TRUE(reached);
    EXPECT_EQ(repotest::cns(chain), (std::vector<std::string>{"rsa Test Leaf", "rsa Test Intermediate", "rsa Test Root"}));
}

// A CA found in memory by key identifier, issued by another CA, gives way to the self-signed
// root with that key from a root store; the trusted-root list answers subject lookups; two
// holders' repositories merge.
TEST(StoreSearch, CaReplacementTrustedRootsAndMerge)
{
    NEED_REPO_CERTS();
    repotest::Environment env;
    layStores({{{"ROOT", true}, {"store_ca_3"}}});
    LogNull log;
    {
        Repo repo;
        ASSERT_TRUE(repo.add("store_ca_cross"));
        Certificate *c = repo->findBySubjectKeyId(skiOf("store_ca_cross").c_str(), log);
        ASSERT_TRUE(c);
        EXPECT_EQ(repotest::derOf(*c), repotest::der("store_ca_3"));
        VmSettings::m_autoSearchWinCertStores = false;
        Repo quiet;
        ASSERT_TRUE(quiet.add("store_ca_cross"));
        c = quiet->findBySubjectKeyId(skiOf("store_ca_cross").c_str(), log);
        ASSERT_TRUE(c);
        EXPECT_EQ(repotest::derOf(*c), repotest::der("store_ca_cross"));
    }
    {
        Cert root("ec_root");
        repotest::setRoots({root.c});
        Repo repo;
        XString dn, dnTags;
        dn.setFromUtf8("Velmora Test, ec Test Root");
        Certificate *c = repo->findBySubjectDN2(dn, dnTags, true, log);
        ASSERT_TRUE(c);
        EXPECT_EQ(repotest::derOf(*c), repotest::der("ec_root"));
        EXPECT_EQ(repo->repository().getNumCerts(), 1);
    }
    {
        SystemCertsHolder a, b;
        Cert x("rsa_inter"), y("ec_inter");
        a.getSystemCertsPtr()->addCertificate(x.c, log);
        b.getSystemCertsPtr()->addCertificate(y.c, log);
        EXPECT_TRUE(a.mergeSysCerts(b, log));
        EXPECT_EQ(a.getSystemCertsPtr()->repository().getNumCerts(), 2);
        EXPECT_TRUE(a.mergeSysCerts(a, log));
        b.setSystemCerts(a.getSystemCertsPtr());
        EXPECT_EQ(a.getSystemCertsPtr(), b.getSystemCertsPtr());
        EXPECT_EQ(a.getSystemCertsPtr()->getRefCount(), 2);
        b.clearSysCerts();
        EXPECT_EQ(b.getSystemCertsPtr()->repository().getNumCerts(), 0);
    }
}
