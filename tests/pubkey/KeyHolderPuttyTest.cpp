// PuTTY private key files: files puttygen writes (versions 2 and 3, plain and encrypted, Argon2id,
// Argon2i and Argon2d) load with their comment to the key puttygen exports as an OpenSSH public
// key; the files we write are read by puttygen, which gives the same public key and converts them
// to an OpenSSH private key that we read back to the same key. A wrong passphrase and a changed
// byte fail on the MAC.
#include <gtest/gtest.h>

#include <string>

#include "KeyHolderTestUtil.h"
#include "KeyTestLog.h"
#include "crypto/ToolRunner.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/PublicKey.h"
#include "pubkey/PuttyKeyFile.h"
#include "pubkey/SshMessage.h"
#include "common/TestSkip.h"

using velmora::_vmPublicKey;
using velmora::DataBuffer;
using velmora::PuttyKeyFile;
using velmora::SshMessage;
using velmora::StringBuffer;
using velmora::XString;

namespace {

using keyholdertest::blobField;
using keyholdertest::pubBlobB64;
using keyholdertest::readBin;
using keyholdertest::readText;

bool havePuttygen() { return tools::executable("/usr/bin/puttygen"); }

// puttygen's OpenSSH public key line for a .ppk file.
bool puttygenPublic(const std::string &dir, const std::string &ppk, const std::string &pw, std::string &line)
{
    std::string out;
    tools::writeText(dir + "/pw", pw);
    const std::string pwOpt = pw.empty() ? "" : " --old-passphrase '" + dir + "/pw'";
    if (!tools::run("puttygen '" + ppk + "'" + pwOpt + " -O public-openssh -o '" + dir + "/pub.txt' 2>&1", out))
        return false;
    return readText(dir + "/pub.txt", line);
}

const char *const kTypes[] = {"-t rsa -b 2048", "-t dsa -b 1024", "-t ecdsa -b 256", "-t ecdsa -b 384",
                              "-t ecdsa -b 521", "-t ed25519"};
const int kTypeCodes[] = {1, 2, 3, 3, 3, 5};

} // namespace

TEST(KeyHolderPuttyTest, PuttygenFilesLoad)
{
    if (!havePuttygen()) VM_SKIP(package) << "puttygen missing";
    struct {
        const char *params;
        const char *pw;
    } variants[] = {{"--ppk-param version=2", ""},
                    {"--ppk-param version=2", "pass word"},
                    {"--ppk-param version=3", ""},
                    {"--ppk-param version=3,kdf=argon2id,memory=1024,passes=3,parallelism=2", "pass word"},
                    {"--ppk-param version=3,kdf=argon2i,memory=512,passes=2", "pw"},
                    {"--ppk-param version=3,kdf=argon2d,memory=256,passes=1", "pw"}};
    for (size_t t = 0; t < sizeof(kTypes) / sizeof(kTypes[0]); ++t) {
        for (auto &v : variants) {
            SCOPED_TRACE(std::string(kTypes[t]) + " " + v.params + " pw=" + v.pw);
            tools::ScratchDir dir;
            const std::string ppk = dir.path() + "/k.ppk";
            std::string out, line;
            tools::writeText(dir.path() + "/newpw", v.pw);
            const std::string pwOpt = " --new-passphrase '" + dir.path() + "/newpw'";
            ASSERT_TRUE(tools::run(std::string("puttygen ") + kTypes[t] + " " + v.params + " -C 'my key'" + pwOpt +
                                       " -o '" + ppk + "' 2>&1",
                                   out))
                << out;
            ASSERT_TRUE(puttygenPublic(dir.path(), ppk, v.pw, line));
            std::string text;
            ASSERT_TRUE(readText(ppk, text));
            XString xt, pw, comment;
            xt.appendUtf8(text.c_str());
            pw.appendUtf8(v.pw);
            _vmPublicKey k;
            keytest::TextLog log;
            ASSERT_TRUE(PuttyKeyFile::fromPuttyPrivateKey(xt, pw, k, comment, log)) << log.text;
            EXPECT_EQ(k.getKeyType(), kTypeCodes[t]);
            EXPECT_TRUE(k.isPrivateKey());
            EXPECT_STREQ(comment.getUtf8(), "my key");
            EXPECT_EQ(pubBlobB64(k), blobField(line));
            // Through the sniffers too.
            DataBuffer file;
            ASSERT_TRUE(readBin(ppk, file));
            _vmPublicKey k2;
            ASSERT_TRUE(k2.loadAnyOptionalPw(true, file, pw, log)) << log.text;
            EXPECT_EQ(pubBlobB64(k2), blobField(line));
            if (*v.pw) {
                XString wrong;
                wrong.appendUtf8("nope");
                keytest::TextLog wlog;
                EXPECT_FALSE(PuttyKeyFile::fromPuttyPrivateKey(xt, wrong, k, comment, wlog));
                EXPECT_NE(wlog.text.find("MAC does not match"), std::string::npos) << wlog.text;
                EXPECT_TRUE(k.isEmpty());
            }
        }
    }
}

TEST(KeyHolderPuttyTest, OurFilesReadByPuttygen)
{
    if (!havePuttygen()) VM_SKIP(package) << "puttygen missing";
    for (size_t t = 0; t < sizeof(kTypes) / sizeof(kTypes[0]); ++t) {
        tools::ScratchDir dir;
        const std::string src = dir.path() + "/src.ppk";
        std::string out, text;
        tools::writeText(dir.path() + "/empty", "");
        ASSERT_TRUE(tools::run(std::string("puttygen ") + kTypes[t] + " --new-passphrase '" + dir.path() + "/empty' -o '" +
                                   src + "' 2>&1",
                               out))
            << out;
        ASSERT_TRUE(readText(src, text));
        XString xt, none, ignored;
        xt.appendUtf8(text.c_str());
        _vmPublicKey k;
        keytest::TextLog log;
        ASSERT_TRUE(PuttyKeyFile::fromPuttyPrivateKey(xt, none, k, ignored, log)) << log.text;
        for (int version = 2; version <= 3; ++version) {
            for (const char *pwText : {"", "s3cret pass"}) {
                SCOPED_TRACE(std::string(kTypes[t]) + " v" + std::to_string(version) + " pw=" + pwText);
                XString pw, comment;
                pw.appendUtf8(pwText);
                comment.appendUtf8("written by us");
                StringBuffer ppkText;
                ASSERT_TRUE(PuttyKeyFile::toPuttyPrivateKey(k, version, pw, comment, ppkText, log)) << log.text;
                const std::string ours = dir.path() + "/ours.ppk";
                ASSERT_TRUE(tools::writeText(ours, ppkText.getString()));
                std::string line;
                ASSERT_TRUE(puttygenPublic(dir.path(), ours, pwText, line)) << ppkText.getString();
                EXPECT_EQ(blobField(line), pubBlobB64(k));
                EXPECT_NE(line.find("written by us"), std::string::npos) << line;
                // puttygen converts it to an OpenSSH private key, which loads to the same key.
                tools::writeText(dir.path() + "/pw", pwText);
                const std::string pwOpt = " --old-passphrase '" + dir.path() + "/pw' --new-passphrase '" +
                                          dir.path() + "/empty'";
                ASSERT_TRUE(tools::run("puttygen '" + ours + "'" + pwOpt + " -O private-openssh-new -o '" + dir.path() +
                                           "/conv' 2>&1",
                                       out))
                    << out;
                DataBuffer conv;
                ASSERT_TRUE(readBin(dir.path() + "/conv", conv));
                _vmPublicKey back;
                XString noPw;
                ASSERT_TRUE(back.loadAnyOptionalPw(true, conv, noPw, log)) << log.text;
                EXPECT_EQ(pubBlobB64(back), pubBlobB64(k));
                // And our own reader reads it; a changed byte breaks the MAC.
                XString ourText, c2;
                ourText.appendUtf8(ppkText.getString());
                _vmPublicKey again;
                ASSERT_TRUE(PuttyKeyFile::fromPuttyPrivateKey(ourText, pw, again, c2, log)) << log.text;
                EXPECT_STREQ(c2.getUtf8(), "written by us");
                std::string broken = ppkText.getString();
                const size_t at = broken.find("Private-Lines: ");
                size_t body = broken.find('\n', at) + 3;
                broken[body] = broken[body] == 'A' ? 'B' : 'A';
                XString bt;
                bt.appendUtf8(broken.c_str());
                keytest::TextLog blog;
                EXPECT_FALSE(PuttyKeyFile::fromPuttyPrivateKey(bt, pw, again, c2, blog));
            }
        }
    }
}

TEST(KeyHolderPuttyTest, MalformedFilesFail)
{
    const char *texts[] = {
        "PuTTY-User-Key-File-1: ssh-rsa\nEncryption: none\nComment: x\nPublic-Lines: 0\nPrivate-Lines: 0\n"
        "Private-MAC: 00\n",
        "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: x\nPublic-Lines: 5\n",
        "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: blowfish\nComment: x\nPublic-Lines: 0\nPrivate-Lines: 0\n"
        "Private-MAC: 00\n",
        "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: aes256-cbc\nComment: x\nPublic-Lines: 0\n"
        "Key-Derivation: Argon2id\nArgon2-Memory: 99999999\nArgon2-Passes: 1\nArgon2-Parallelism: 1\n"
        "Argon2-Salt: 00\nPrivate-Lines: 0\nPrivate-MAC: 00\n",
        "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: x\nPublic-Lines: 0\nPrivate-Lines: 0\n"
        "Private-MAC: zz\n",
    };
    for (const char *t : texts) {
        XString xt, pw, comment;
        xt.appendUtf8(t);
        pw.appendUtf8("pw");
        _vmPublicKey k;
        keytest::TextLog log;
        EXPECT_FALSE(PuttyKeyFile::fromPuttyPrivateKey(xt, pw, k, comment, log)) << t;
        EXPECT_FALSE(log.text.empty());
        EXPECT_TRUE(k.isEmpty());
    }
}
