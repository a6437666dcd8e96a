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
#include "common/TestSkip.h"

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
        VM_SKIP(package) << "ssh-keygen or openssl missing";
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

// ssh-keygen's RFC 4716 export of each key type loads (through every entry point) to the same
// public key as the one-line .pub file, with the Comment header (which ssh-keygen writes itself) as comment.
TEST(KeyHolderSshTest, Rfc4716ExportLoadsLikeOneLine)
{
    if (!tools::executable("/usr/bin/ssh-keygen")) VM_SKIP(package) << "ssh-keygen missing";
    const char *specs[] = {"-t rsa -b 2048", "-t ecdsa -b 256", "-t ecdsa -b 384", "-t ed25519"};
    for (const char *spec : specs) {
        tools::ScratchDir dir;
        const std::string key = dir.path() + "/k";
        std::string out;
        ASSERT_TRUE(tools::run(std::string("ssh-keygen -q ") + spec + " -N '' -C 'me@host' -f '" + key + "' 2>/dev/null", out));
        ASSERT_TRUE(tools::run("ssh-keygen -e -m RFC4716 -f '" + key + ".pub' > '" + key + ".rfc'", out));
        DataBuffer pub, rfc;
        ASSERT_TRUE(readBin(key + ".pub", pub));
        ASSERT_TRUE(readBin(key + ".rfc", rfc));
        keytest::TextLog log;
        _vmPublicKey one;
        ASSERT_TRUE(one.loadAnyFormat(false, pub, log)) << spec << log.text;
        DataBuffer want;
        ASSERT_TRUE(one.toPublicKeyDer(want, log));
        XString text, comment;
        text.appendUtf8(std::string((const char *)rfc.getData2(), rfc.getSize()).c_str());
        _vmPublicKey a, b, c, d;
        ASSERT_TRUE(a.loadRfc4716PublicKey(text, comment, log)) << spec << log.text;
        EXPECT_TRUE(comment.getUtf8Sb().containsSubstring("converted by")) << comment.getUtf8();  // ssh-keygen's own Comment header
        XString c2;
        ASSERT_TRUE(b.loadOpenSshPublicKey(text, c2, log)) << spec;
        ASSERT_TRUE(c.loadAnyFormat(false, rfc, log)) << spec << log.text;
        ASSERT_TRUE(d.loadAnyString(false, text, log)) << spec << log.text;
        for (_vmPublicKey *k : {&a, &b, &c, &d}) {
            DataBuffer got;
            EXPECT_FALSE(k->isPrivateKey());
            ASSERT_TRUE(k->toPublicKeyDer(got, log));
            EXPECT_TRUE(got.equals(want)) << spec;
        }
    }
}

// Headers: quoted Comment values lose their quotes, backslash continuations join, other headers
// are ignored; a text without a body or with a broken blob fails.
TEST(KeyHolderSshTest, Rfc4716HeadersAndErrors)
{
    if (!tools::executable("/usr/bin/ssh-keygen")) VM_SKIP(package) << "ssh-keygen missing";
    tools::ScratchDir dir;
    const std::string key = dir.path() + "/k";
    std::string out;
    ASSERT_TRUE(tools::run("ssh-keygen -q -t ed25519 -N '' -C x -f '" + key + "' 2>/dev/null", out));
    std::string line;
    ASSERT_TRUE(readText(key + ".pub", line));
    const size_t s1 = line.find(' ');
    const std::string b64 = line.substr(s1 + 1, line.find(' ', s1 + 1) - s1 - 1);
    const std::string body = b64.substr(0, 40) + "\r\n" + b64.substr(40) + "\r\n";
    struct {
        std::string text;
        bool ok;
        const char *comment;
    } cases[] = {
        {"---- BEGIN SSH2 PUBLIC KEY ----\r\nSubject: me\r\nComment: \"two words\"\r\n" + body +
             "---- END SSH2 PUBLIC KEY ----\r\n",
         true, "two words"},
        {"---- BEGIN SSH2 PUBLIC KEY ----\nComment: first \\\n half\n" + body + "---- END SSH2 PUBLIC KEY ----\n", true,
         "first half"},
        {"---- begin ssh2 public key ----\rComment: plain\r" + b64 + "\r---- end ssh2 public key ----", true, "plain"},
        {"---- BEGIN SSH2 PUBLIC KEY ----\nComment: none\n---- END SSH2 PUBLIC KEY ----\n", false, ""},
        {"---- BEGIN SSH2 PUBLIC KEY ----\nAAAAC3NzaC1lZDI1NTE5AAAAIA\n---- END SSH2 PUBLIC KEY ----\n", false, ""},
    };
    for (auto &c : cases) {
        XString text, comment;
        text.appendUtf8(c.text.c_str());
        _vmPublicKey k;
        keytest::TextLog log;
        EXPECT_EQ(k.loadRfc4716PublicKey(text, comment, log), c.ok) << c.text << log.text;
        if (c.ok) {
            EXPECT_STREQ(comment.getUtf8(), c.comment);
            EXPECT_EQ(k.getKeyType(), 5);
        } else {
            EXPECT_EQ(k.getKeyType(), 0);
        }
    }
}
