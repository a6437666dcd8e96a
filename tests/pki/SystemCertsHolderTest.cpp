// The holder whose repository is made on first use: every member makes it first, so it
// behaves as an eager holder (merging either way, sharing, clearing), and two threads asking
// for it at once get the same one.
#include <gtest/gtest.h>

#include <thread>

#include "RepoTestUtil.h"
#include "foundation/LogBase.h"
#include "pki/SystemCerts.h"

using namespace velmora;
using repotest::Cert;

namespace {

TEST(SystemCertsHolderTest, MadeOnFirstUseBehavesAsEager)
{
    LogNull log;
    Cert x("rsa_inter"), y("ec_inter");
    {
        SystemCertsHolder lazy{SystemCertsHolder::MadeOnFirstUse()};
        SystemCerts *sc = lazy.getSystemCertsPtr();
        ASSERT_TRUE(sc);
        EXPECT_EQ(lazy.getSystemCertsPtr(), sc);
        EXPECT_EQ(sc->getRefCount(), 1);
        EXPECT_EQ(sc->repository().getNumCerts(), 0);
    }
    {
        // An untouched lazy holder merges into an eager one, and takes from one.
        SystemCertsHolder eager;
        SystemCertsHolder lazy{SystemCertsHolder::MadeOnFirstUse()};
        eager.getSystemCertsPtr()->addCertificate(x.c, log);
        EXPECT_TRUE(eager.mergeSysCerts(lazy, log));
        EXPECT_EQ(eager.getSystemCertsPtr()->repository().getNumCerts(), 1);
        SystemCertsHolder lazy2{SystemCertsHolder::MadeOnFirstUse()};
        EXPECT_TRUE(lazy2.mergeSysCerts(eager, log));
        EXPECT_EQ(lazy2.getSystemCertsPtr()->repository().getNumCerts(), 1);
        EXPECT_TRUE(lazy2.mergeSysCerts(lazy2, log));
    }
    {
        // Sharing and clearing, as with the eager holder.
        SystemCertsHolder a{SystemCertsHolder::MadeOnFirstUse()};
        SystemCertsHolder b{SystemCertsHolder::MadeOnFirstUse()};
        a.getSystemCertsPtr()->addCertificate(y.c, log);
        b.setSystemCerts(a.getSystemCertsPtr());
        EXPECT_EQ(a.getSystemCertsPtr(), b.getSystemCertsPtr());
        EXPECT_EQ(a.getSystemCertsPtr()->getRefCount(), 2);
        b.clearSysCerts();
        EXPECT_NE(a.getSystemCertsPtr(), b.getSystemCertsPtr());
        EXPECT_EQ(b.getSystemCertsPtr()->repository().getNumCerts(), 0);
        EXPECT_EQ(a.getSystemCertsPtr()->getRefCount(), 1);
    }
}

TEST(SystemCertsHolderTest, FirstUseFromTwoThreadsMakesOne)
{
    for (int round = 0; round < 50; ++round) {
        SystemCertsHolder lazy{SystemCertsHolder::MadeOnFirstUse()};
        SystemCerts *seen[2] = {nullptr, nullptr};
        std::thread t1([&] { seen[0] = lazy.getSystemCertsPtr(); });
        std::thread t2([&] { seen[1] = lazy.getSystemCertsPtr(); });
        t1.join();
        t2.join();
        ASSERT_TRUE(seen[0]);
        EXPECT_EQ(seen[0], seen[1]);
        EXPECT_EQ(seen[0]->getRefCount(), 1);
    }
}

} // namespace
