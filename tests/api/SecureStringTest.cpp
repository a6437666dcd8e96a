// The secure string object and its handle: appending, read-only, the maintained digest
// (checked against sha256sum and sha1sum), comparison, loading, and a scan of the process's
// whole writable memory for the plain text after use.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "common/MemoryScan.h"
#include "api/ClsSecureString.h"
#include "crypto/AesCore.h"
#include "foundation/SecretCipher.h"
#include "api/VmSecureString.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

namespace {

VmSecureString *newSecure()
{
    VmSecureString *s = new VmSecureString();
    s->put_Utf8(true);
    return s;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// The digest of the bytes by a coreutils tool ("sha256sum", "sha1sum"), lower-case hex.
std::string toolDigest(const char *tool, const std::string &bytes)
{
    std::string path = std::string("/usr/bin/") + tool;
    if (!apitest::haveTool(path.c_str()))
        return "";
    int status = -1;
    std::string out = apitest::runTool(path, bytes, &status);
    return status == 0 ? out.substr(0, out.find(' ')) : "";
}

using testcommon::countInMemory;

} // namespace

TEST(SecureString, AppendReadOnlyAndAccess)
{
    std::unique_ptr<VmSecureString> s(newSecure());
    VmString out;
    out.put_Utf8(true);
    EXPECT_TRUE(s->Access(out));
    EXPECT_TRUE(out.isEmpty());

    EXPECT_TRUE(s->Append("pass"));
    EXPECT_TRUE(s->Append("w\xC3\xB6rd"));
    EXPECT_TRUE(s->Access(out));
    EXPECT_STREQ("passw\xC3\xB6rd", out.getUtf8());
    EXPECT_TRUE(out.get_SecureClear());

    // The argument of an append is wiped.
    velmora::ClsSecureString *impl = static_cast<velmora::ClsSecureString *>(s->getImpl());
    velmora::XString arg;
    arg.setFromUtf8("!");
    EXPECT_TRUE(impl->Append(arg));
    EXPECT_TRUE(arg.isEmpty());

    VmStringBuilder sb;
    sb.put_Utf8(true);
    sb.Append("42");
    EXPECT_TRUE(s->AppendSb(sb));
    EXPECT_EQ(0, sb.get_Length());
    EXPECT_STREQ("passw\xC3\xB6rd!42", s->access());

    s->put_ReadOnly(true);
    EXPECT_FALSE(s->Append("x"));
    EXPECT_NE(std::string::npos, std::string(s->lastErrorText()).find("marked as read-only"));
    EXPECT_TRUE(s->Append(""));
    EXPECT_STREQ("passw\xC3\xB6rd!42", s->access());

    std::unique_ptr<VmSecureString> other(newSecure());
    other->Append("passw\xC3\xB6rd!42");
    EXPECT_TRUE(s->SecStrEquals(*other));
    other->Append("?");
    EXPECT_FALSE(s->SecStrEquals(*other));
    std::unique_ptr<VmSecureString> e1(newSecure()), e2(newSecure());
    EXPECT_TRUE(e1->SecStrEquals(*e2));
    EXPECT_TRUE(e1->AppendSecure(*e2));
    EXPECT_TRUE(e1->AppendSecure(*other));
    EXPECT_TRUE(e1->SecStrEquals(*other));
    EXPECT_FALSE(e1->SecStrEquals(*s));

    // A handle without an object answers false.
    VmSecureString copy(*s);
    EXPECT_FALSE(copy.Append("x"));
    EXPECT_FALSE(s->SecStrEquals(copy));
    EXPECT_EQ(nullptr, copy.access());
}

TEST(SecureString, MaintainedDigestAgainstCoreutils)
{
    std::unique_ptr<VmSecureString> s(newSecure());
    EXPECT_FALSE(s->VerifyHash("00", "hex"));
    EXPECT_NE(std::string::npos, std::string(s->lastErrorText()).find("MaintainHash must first be set"));

    s->put_MaintainHash("  sha256 ");
    EXPECT_STREQ("sha256", s->maintainHash());
    s->Append("abc");
    std::string want = toolDigest("sha256sum", "abc");
    if (want.empty())
        want = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(want, lower(s->hashVal("hex")));
    EXPECT_TRUE(s->VerifyHash(want.c_str(), "hex"));
    EXPECT_FALSE(s->VerifyHash(std::string(want.size(), '0').c_str(), "hex"));
    // No digest in the log.
    EXPECT_EQ(std::string::npos, lower(s->lastErrorText()).find(want.substr(0, 16)));
    EXPECT_FALSE(s->VerifyHash("AAAA", "no-such-encoding"));

    // A longer UTF-8 text, appended in pieces.
    std::string text = "p\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC";
    for (int i = 0; i < 50; ++i)
        text += "0123456789";
    std::unique_ptr<VmSecureString> t(newSecure());
    t->put_MaintainHash("SHA-256");
    t->Append(text.substr(0, 7).c_str());
    t->Append(text.substr(7).c_str());
    std::string want2 = toolDigest("sha256sum", text);
    if (!want2.empty()) {
        EXPECT_EQ(want2, lower(t->hashVal("hex")));
    }

    // An unknown name maintains SHA-1; an empty name stops the digest.
    t->put_MaintainHash("whatever");
    std::string sha1 = toolDigest("sha1sum", text);
    if (!sha1.empty()) {
        EXPECT_EQ(sha1, lower(t->hashVal("hexlower")));
    }
    t->put_MaintainHash("");
    EXPECT_STREQ("", t->hashVal("hex"));
    EXPECT_FALSE(t->VerifyHash(sha1.c_str(), "hex"));

    // Loading a file replaces the text and refreshes the digest.
    apitest::TempDir dir;
    ASSERT_TRUE(apitest::writeFile(dir.file("pw.txt"), "caf\xE9"));
    std::unique_ptr<VmSecureString> f(newSecure());
    f->put_MaintainHash("sha256");
    f->Append("old");
    EXPECT_TRUE(f->LoadFile(dir.file("pw.txt").c_str(), "iso-8859-1"));
    EXPECT_STREQ("caf\xC3\xA9", f->access());
    std::string want3 = toolDigest("sha256sum", "caf\xC3\xA9");
    if (!want3.empty()) {
        EXPECT_EQ(want3, lower(f->hashVal("hex")));
    }
    EXPECT_FALSE(f->LoadFile(dir.file("missing.txt").c_str(), "utf-8"));
    EXPECT_STREQ("caf\xC3\xA9", f->access());
}

// The plain text is held in the test only masked. It goes in through a stack buffer that is
// wiped at once, comes out once through Access, and after that no copy of it is left in any
// writable memory of the process.
TEST(SecureString, PlainTextNotLeftInMemory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    VM_SKIP(build) << "the sanitizers keep freed blocks and their own copies";
#endif
    std::vector<unsigned char> masked(40);
    {
        int fd = open("/dev/urandom", O_RDONLY);
        ASSERT_GE(fd, 0);
        unsigned char r[40];
        ASSERT_EQ(40, read(fd, r, sizeof(r)));
        close(fd);
        for (size_t i = 0; i < masked.size(); ++i)
            masked[i] = (unsigned char)(('a' + r[i] % 26) ^ 0x5A);
        explicit_bzero(r, sizeof(r));
    }
    ASSERT_EQ(0, countInMemory(masked));
    {
        // The scan does see a plain copy (and its wiping).
        std::vector<char> control(masked.size());
        for (size_t i = 0; i < masked.size(); ++i)
            control[i] = (char)(masked[i] ^ 0x5A);
        EXPECT_GE(countInMemory(masked), 1);
        explicit_bzero(control.data(), control.size());
        EXPECT_EQ(0, countInMemory(masked));
    }
    {
        std::unique_ptr<VmSecureString> s(newSecure());
        s->put_MaintainHash("sha256");
        {
            char plain[41];
            for (size_t i = 0; i < masked.size(); ++i)
                plain[i] = (char)(masked[i] ^ 0x5A);
            plain[40] = 0;
            EXPECT_TRUE(s->Append(plain));
            explicit_bzero(plain, sizeof(plain));
        }
        std::unique_ptr<VmSecureString> twin(newSecure());
        EXPECT_TRUE(twin->AppendSecure(*s));
        EXPECT_TRUE(s->SecStrEquals(*twin));
        {
            VmString out;
            out.put_Utf8(true);
            ASSERT_TRUE(s->Access(out));
            const unsigned char *p = (const unsigned char *)out.getUtf8();
            bool same = out.getSizeUtf8() == (int)masked.size();
            for (size_t i = 0; same && i < masked.size(); ++i)
                same = (unsigned char)(p[i] ^ 0x5A) == masked[i];
            EXPECT_TRUE(same);
        }
        EXPECT_EQ(0, countInMemory(masked));
    }
    EXPECT_EQ(0, countInMemory(masked));
}

namespace {

bool testAesEncrypt(const unsigned char *key32, const unsigned char *in16, unsigned char *out16)
{
    velmora::aescore::AesKey k;
    velmora::aescore::expandKey(key32, 32, k);
    velmora::aescore::encryptBlocks(k, in16, out16, 1);
    velmora::aescore::wipe(k);
    return true;
}

bool testAesDecrypt(const unsigned char *key32, const unsigned char *in16, unsigned char *out16)
{
    velmora::aescore::AesKey k;
    velmora::aescore::expandKey(key32, 32, k);
    velmora::aescore::decryptBlocks(k, in16, out16, 1);
    velmora::aescore::wipe(k);
    return true;
}

bool failingDecrypt(const unsigned char *, const unsigned char *, unsigned char *) { return false; }

// Installs the library's AES-256 again at scope end.
struct CipherRestore {
    ~CipherRestore() { velmora::_vmSecretCipher::installAes256(testAesEncrypt, testAesDecrypt); }
};

} // namespace

// When the text cannot be revealed, Access and the appends fail and hand out nothing; the
// stored text stays as it was.
TEST(SecureString, RevealFailureIsReported)
{
    CipherRestore restore;
    velmora::_vmSecretCipher::installAes256(testAesEncrypt, testAesDecrypt);
    std::unique_ptr<VmSecureString> s(newSecure());
    ASSERT_TRUE(s->Append("secret"));

    velmora::_vmSecretCipher::installAes256(testAesEncrypt, failingDecrypt);
    VmString out;
    out.put_Utf8(true);
    out.setString("junk");
    EXPECT_FALSE(s->Access(out));
    EXPECT_FALSE(s->get_LastMethodSuccess());
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(s->Append("more"));
    std::unique_ptr<VmSecureString> other(newSecure());
    EXPECT_FALSE(other->AppendSecure(*s));

    velmora::_vmSecretCipher::installAes256(testAesEncrypt, testAesDecrypt);
    EXPECT_TRUE(s->Access(out));
    EXPECT_STREQ("secret", out.getUtf8());
}
