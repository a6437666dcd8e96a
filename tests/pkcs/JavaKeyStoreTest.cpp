// Java keystores made by keytool (JKS and JCEKS) with three trusted certificates beside a
// key-pair entry (and, in JCEKS, a secret key): the trusted certificates come back exactly
// as imported; a wrong store password, and any single altered byte, fail the integrity check
// and bring nothing in.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "PfxTestUtil.h"
#include "foundation/XString.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "pkcs/JksReader.h"
#include "pki/Certificate.h"
#include "common/TestSkip.h"

using namespace pfxtest;

namespace {

// Runs keytool once per test program to build one store of each type, then loads the bytes into
// new ClsJavaKeyStore objects and compares what comes out with the openssl-made DER files. The
// fixture's SetUp triggers the build through KeytoolStores::get(), and the tests reach the stores
// by path after that. All tests share the two files, so damage is done only to copies in memory.
// Where a test needs a digest that matches a damaged body, it makes one with
// JksReader::integrityDigest.
const char *const kKeytool = "/usr/bin/keytool";

// The two keystores, made once per test program next to the openssl files.
class KeytoolStores {
public:
    static KeytoolStores &get()
    {
        static KeytoolStores s;
        return s;
    }
    bool ready() const { return m_ready; }
    static std::string path(const std::string &type) { return OpensslFiles::get().path("store." + type); }

private:
    // Starts from the readiness of the openssl files because the imports below read ca.der,
    // leaf.der and ec.der from that directory. Each step is chained with "m_ready &&", so after
    // the first failure no further command runs and a later success cannot hide it.
    KeytoolStores() : m_ready(OpensslFiles::get().ready())
    {
        const std::string d = OpensslFiles::get().dir(), k = kKeytool;
        for (const char *type : {"JKS", "JCEKS"}) {
            // Every command for a type names the same keystore, so the first import creates it and
            // the others add entries. Without -noprompt, keytool would ask whether to trust each
            // certificate.
            const std::string common =
                " -noprompt -storetype " + std::string(type) + " -keystore " + path(type) + " -storepass changeit";
            // The alias doubles as the file's base name, which lets a test find the expected DER
            // from the alias alone.
            for (const char *alias : {"ca", "leaf", "ec"})
                m_ready = m_ready && shOk("cd " + d + " && " + k + " -importcert" + common + " -alias " + alias +
                                          " -file " + alias + ".der");
            m_ready = m_ready && shOk(k + " -genkeypair" + common +
                                      " -keypass changeit -alias mykey -keyalg RSA -keysize 2048 -dname CN=mykey");
            // The JKS format has no secret key entries, so only the JCEKS store gets one.
            if (std::string(type) == "JCEKS")
                m_ready = m_ready && shOk(k + " -genseckey" + common +
                                          " -keypass changeit -alias secret -keyalg AES -keysize 128");
        }
    }
    bool m_ready;
};

class JavaKeyStore : public PfxFixture {
protected:
    void SetUp() override
    {
        PfxFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be tested here
        // before going on.
        if (IsSkipped())
            return;
        // Must come before KeytoolStores::get(), whose constructor already runs keytool.
        if (!tools::executable(kKeytool))
            VM_SKIP(package) << "keytool (openjdk-17-jre-headless) not installed";
        ASSERT_TRUE(KeytoolStores::get().ready());
    }

    static bool load(ClsJavaKeyStore &ks, const DataBuffer &data, const char *password, LogBase &log)
    {
        XString pw;
        pw.appendUtf8(password);
        return ks.loadJksBinary(pw, data, log);
    }
};

} // namespace

TEST_F(JavaKeyStore, TrustedCertificatesComeBackAsImported)
{
    for (const char *type : {"JKS", "JCEKS"}) {
        SCOPED_TRACE(type);
        LogKeep log;
        _clsOwner owner(ClsJavaKeyStore::createNewCls());
        ClsJavaKeyStore &ks = *static_cast<ClsJavaKeyStore *>(owner.m_obj);
        ASSERT_TRUE(load(ks, fileBytes(KeytoolStores::path(type)), "changeit", log)) << log.m_text;
        // load() passes no store type, so the flag can only come from the data itself.
        EXPECT_EQ(ks.get_IsJceks(), std::string(type) == "JCEKS");
        ASSERT_EQ(ks.get_NumTrustedCerts(), 3);
        EXPECT_EQ(ks.get_NumPrivateKeys(), 1);
        EXPECT_EQ(ks.get_NumSecretKeys(), std::string(type) == "JCEKS" ? 1 : 0);
        XString alias;
        ASSERT_TRUE(ks.getPrivateKeyAlias(0, alias));
        EXPECT_STREQ(alias.getUtf8(), "mykey");
        // Keyed by alias so that the test does not depend on the order of entries in the store. If
        // an alias were missing, seen[a] would give an empty string and the comparison with the
        // file would fail.
        std::map<std::string, std::string> seen;
        for (int i = 0; i < 3; ++i) {
            DataBuffer der;
            ASSERT_TRUE(ks.getTrustedCertDer(i, der));
            ASSERT_TRUE(ks.getTrustedCertAlias(i, alias));
            seen[alias.getUtf8()] = hex(der);
            // The certificate object made of it is the same certificate.
            Certificate *c = ks.getTrustedCertificate(i, log);
            ASSERT_TRUE(c) << log.m_text;
            c->incRefCount();
            EXPECT_EQ(certHex(c), hex(der));
            c->decRefCount();
        }
        for (const char *a : {"ca", "leaf", "ec"})
            EXPECT_EQ(seen[a], hexOfFile(p(std::string(a) + ".der"))) << a;
        // Valid indexes are 0 to 2; 3 is the first past the end and -1 the last before the start.
        DataBuffer none;
        EXPECT_FALSE(ks.getTrustedCertDer(3, none));
        EXPECT_EQ(ks.getTrustedCertificate(-1, log), nullptr);
    }
}

TEST_F(JavaKeyStore, WrongPasswordFailsAndKeepsTheLoadedStore)
{
    for (const char *type : {"JKS", "JCEKS"}) {
        SCOPED_TRACE(type);
        _clsOwner owner(ClsJavaKeyStore::createNewCls());
        ClsJavaKeyStore &ks = *static_cast<ClsJavaKeyStore *>(owner.m_obj);
        LogKeep ok;
        ASSERT_TRUE(load(ks, fileBytes(KeytoolStores::path(type)), "changeit", ok)) << ok.m_text;
        // Near misses: a change of case, an empty password and a trailing space. None may be
        // folded, ignored or trimmed into a match. ks is not reloaded in between, so the three
        // certificates must survive each failure.
        for (const char *pw : {"changeiT", "", "changeit "}) {
            LogKeep log;
            EXPECT_FALSE(load(ks, fileBytes(KeytoolStores::path(type)), pw, log));
            EXPECT_TRUE(log.has("integrity check failed")) << log.m_text;
            EXPECT_EQ(ks.get_NumTrustedCerts(), 3);
        }
        // A fresh object that failed holds nothing.
        _clsOwner fresh(ClsJavaKeyStore::createNewCls());
        ClsJavaKeyStore &other = *static_cast<ClsJavaKeyStore *>(fresh.m_obj);
        LogKeep log;
        EXPECT_FALSE(load(other, fileBytes(KeytoolStores::path(type)), "wrong", log));
        EXPECT_EQ(other.get_NumTrustedCerts(), 0);
    }
}

TEST_F(JavaKeyStore, EveryAlteredByteFails)
{
    for (const char *type : {"JKS", "JCEKS"}) {
        SCOPED_TRACE(type);
        const DataBuffer good = fileBytes(KeytoolStores::path(type));
        // Also keeps the unsigned subtractions below from wrapping, as the largest fixed cut is
        // 21.
        ASSERT_GT(good.getSize(), 100u);
        int loaded = 0;
        for (unsigned i = 0; i < good.getSize(); ++i) {
            DataBuffer bad;
            bad.append(good);
            // Flips one bit, moving with the index: byte 0 is XORed with 0x01, byte 10 with 0x04.
            // The mask is never zero, so the byte does change. The walk includes the 20 digest
            // bytes at the end.
            bad.getData2()[i] ^= (unsigned char)(1u << (i % 8));
            _clsOwner owner(ClsJavaKeyStore::createNewCls());
            ClsJavaKeyStore &ks = *static_cast<ClsJavaKeyStore *>(owner.m_obj);
            LogNull log;
            // A refused load that still leaves certificates behind counts as a failure too.
            if (load(ks, bad, "changeit", log) || ks.get_NumTrustedCerts() != 0)
                ++loaded;
        }
        EXPECT_EQ(loaded, 0);
        // Cut short or lengthened: refused as well.
        for (unsigned cut : {1u, 20u, 21u, good.getSize() - 1}) {
            DataBuffer shorter;
            shorter.append(good.getData2(), good.getSize() - cut);
            _clsOwner owner(ClsJavaKeyStore::createNewCls());
            LogNull log;
            EXPECT_FALSE(load(*static_cast<ClsJavaKeyStore *>(owner.m_obj), shorter, "changeit", log)) << cut;
        }
        DataBuffer longer;
        longer.append(good);
        // One extra byte shifts the last 20 bytes, so they no longer line up with the stored
        // digest.
        longer.appendChar(0);
        _clsOwner owner(ClsJavaKeyStore::createNewCls());
        LogNull log;
        EXPECT_FALSE(load(*static_cast<ClsJavaKeyStore *>(owner.m_obj), longer, "changeit", log));
    }
}

TEST_F(JavaKeyStore, EntriesAreCheckedEvenUnderAValidDigest)
{
    // A store whose digest is made right after the entries were damaged still fails where the
    // entries do not add up; the digest alone vouches for the password, not for the layout.
    const DataBuffer good = fileBytes(KeytoolStores::path("JCEKS"));
    XString pw;
    pw.appendUtf8("changeit");
    for (unsigned cut : {30u, 200u, 800u}) {
        SCOPED_TRACE(cut);
        DataBuffer body;
        // Drops the old digest and then the last cut bytes of the entries. With cut = 200 the body
        // is 220 bytes shorter than the store, and 200 shorter once the new digest is appended.
        body.append(good.getData2(), good.getSize() - 20 - cut);
        unsigned char digest[20];
        ASSERT_TRUE(JksReader::integrityDigest(body.getData2(), body.getSize(), pw, digest));
        body.append(digest, 20);
        _clsOwner owner(ClsJavaKeyStore::createNewCls());
        LogKeep log;
        EXPECT_FALSE(static_cast<ClsJavaKeyStore *>(owner.m_obj)->loadJksBinary(pw, body, log));
        // The absence of this message shows that the digest matched and that the entries caused
        // the refusal.
        EXPECT_FALSE(log.has("integrity check failed")) << log.m_text;
    }
    // And the untouched body with its recomputed digest reads.
    DataBuffer body;
    body.append(good.getData2(), good.getSize() - 20);
    unsigned char digest[20];
    ASSERT_TRUE(JksReader::integrityDigest(body.getData2(), body.getSize(), pw, digest));
    // Equality with keytool's own digest shows that the digests computed above are of the right
    // kind.
    EXPECT_EQ(0, memcmp(digest, good.getData2() + good.getSize() - 20, 20));
}

TEST_F(JavaKeyStore, LoadFileWithPrologue)
{
    _clsOwner owner(ClsJavaKeyStore::createNewCls());
    ClsJavaKeyStore &ks = *static_cast<ClsJavaKeyStore *>(owner.m_obj);
    XString pw, path;
    pw.appendUtf8("changeit");
    path.appendUtf8(KeytoolStores::path("JKS").c_str());
    EXPECT_TRUE(ks.LoadFile(pw, path));
    EXPECT_EQ(ks.get_NumTrustedCerts(), 3);
    // Extends the same path to "store.JKS.missing", a file that keytool was never asked to make.
    path.appendUtf8(".missing");
    EXPECT_FALSE(ks.LoadFile(pw, path));
    XString text;
    ks.get_LastErrorText(text);
    EXPECT_NE(std::string(text.getUtf8()).find("LoadFile"), std::string::npos);
}
