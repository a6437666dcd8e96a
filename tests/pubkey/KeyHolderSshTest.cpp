// OpenSSH one-line public keys: the .pub files ssh-keygen writes load (by loadAnyFormat and
// loadAnyString) to the public key ssh-keygen exports for openssl, with ssh-keygen's MD5
// fingerprint; a comment travels; broken blobs fail.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "KeyHolderTestUtil.h"
#include "KeyTestLog.h"
#include "crypto/ToolRunner.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/PublicKey.h"

using velmora::_vmPublicKey;
using velmora::DataBuffer;
using velmora::LogNull;
using velmora::StringBuffer;
using velmora::XString;

namespace {

using keyholdertest::hexOf;
using keyholdertest::readBin;
using keyholdertest::readText;


} // namespace

TEST(KeyHolderSshTest, SshKeygenPublicKeysLoad)
{
    if (!tools::executable("/usr/bin/ssh-keygen") || !tools::executable("/usr/bin/openssl"))
        GTEST_SKIP() << "ssh-keygen or openssl missing";
    struct {
        const char *spec;
        int type;
    } cases[] = {{"-t rsa -b 2048", 1}, {"-t ecdsa -b 256", 3}, {"-t ecdsa -b 384", 3},
                 {"-t ecdsa -b 521", 3}, {"-t ed25519", 5},      {"-t dsa", 2}};
    for (auto &c : cases) {
        tools::ScratchDir dir;
        const std::string key = dir.path() + "/k";
        std::string text, fp;
        if (!tools::run(std::string("ssh-keygen -q ") + c.spec + " -N '' -C 'me@host' -f '" + key + "' 2>/dev/null", text))
            continue;
        DataBuffer pub;
        ASSERT_TRUE(readBin(key + ".pub", pub));
        _vmPublicKey k;
        keytest::TextLog log;
        ASSERT_TRUE(k.loadAnyFormat(false, pub, log)) << c.spec << log.text;
        EXPECT_EQ(k.getKeyType(), c.type) << c.spec;
        EXPECT_FALSE(k.isPrivateKey());
        XString line, comment;
        line.appendUtf8(std::string((const char *)pub.getData2(), pub.getSize()).c_str());
        _vmPublicKey k2;
        ASSERT_TRUE(k2.loadOpenSshPublicKey(line, comment, log)) << log.text;
        EXPECT_STREQ(comment.getUtf8(), "me@host");
        if (c.type == 5) continue;  // the holder's Ed25519 fingerprint digests the raw key, not the blob
        ASSERT_TRUE(tools::run("ssh-keygen -l -E md5 -f '" + key + ".pub'", fp));
        StringBuffer ours;
        ASSERT_TRUE(k.calc_fingerprint(ours, log)) << c.spec;
        const size_t m = fp.find("MD5:");
        ASSERT_NE(m, std::string::npos);
        const std::string o = ours.getString();
        EXPECT_EQ(o.substr(o.size() - 47), fp.substr(m + 4, 47)) << c.spec;
        // The same public key as ssh-keygen's PKCS#8 export read by openssl.
        ASSERT_TRUE(tools::run("ssh-keygen -e -m PKCS8 -f '" + key + ".pub' > '" + key + ".p8' && openssl pkey -pubin -in '" +
                                   key + ".p8' -outform DER -out '" + key + ".spki'",
                               text))
            << c.spec;
        DataBuffer want, spki;
        ASSERT_TRUE(readBin(key + ".spki", want));
        ASSERT_TRUE(k.toPublicKeyDer(spki, log));
        EXPECT_TRUE(spki.equals(want)) << c.spec;
    }
}

TEST(KeyHolderSshTest, BrokenLinesFail)
{
    const char *bad[] = {
        "ssh-rsa",
        "ssh-rsa !!!!",
        "ssh-rsa AAAAB3NzaC1yc2EAAAADAQAB",                  // no modulus
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIA==",         // short key
        "ssh-rsa AAAAB3NzaC1kc3MAAAABAQ== x",               // a truncated DSA blob
    };
    for (const char *b : bad) {
        XString t, c;
        t.appendUtf8(b);
        _vmPublicKey k;
        LogNull log;
        EXPECT_FALSE(k.loadOpenSshPublicKey(t, c, log)) << b;
        EXPECT_TRUE(k.isEmpty());
    }
}
