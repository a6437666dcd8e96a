// The SSH key object against the tools that use its files. Keys it generates (RSA 2048 and
// 4096, DSA 1024, ECDSA P-256, P-384 and P-521, Ed25519), written by every To... method, plain
// and with a password, are read by ssh-keygen, openssl and puttygen (which checks our MAC),
// and all give the public key of our ToOpenSshPublicKey. Files the tools write for every type
// (ssh-keygen's openssh-key-v1, traditional PEM, RFC 4716 and .pub files; puttygen's
// versions 2 and 3) load through our readers to the key ssh-keygen -y shows, with their
// comment. GenFingerprint's text is the one ssh-keygen -l -E md5 shows: type, size in bits,
// digest, for every key type.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "SshKeyTestUtil.h"
#include "common/TestSkip.h"

using namespace sshkeytest;

namespace {

const char *const kPw = "pass word";

bool writeKeyFile(const std::string &path, VmString &text)
{
    if (!tools::writeText(path, str(text))) return false;
    return chmod(path.c_str(), 0600) == 0;
}

// ssh-keygen -y of a private key file: the public key line.
bool keygenPublic(const std::string &file, const std::string &pw, std::string &line)
{
    return tools::run("ssh-keygen -y -P '" + pw + "' -f '" + file + "'", line);
}

// puttygen's OpenSSH public key line of a .ppk file.
bool puttygenPublic(const std::string &dir, const std::string &ppk, const std::string &pw, std::string &line)
{
    std::string out;
    const std::string opt = pw.empty() ? "" : " --old-passphrase '" + passFile(dir, pw) + "'";
    if (!tools::run("puttygen '" + ppk + "'" + opt + " -O public-openssh -o '" + dir + "/fromputty.pub' 2>&1", out))
        return false;
    return testcommon::readFile(dir + "/fromputty.pub", line);
}

// The digest part of ssh-keygen -l -E md5 ("256 MD5:aa:bb:... comment (ED25519)").
std::string keygenMd5(const std::string &pubFile)
{
    std::string out;
    if (!tools::run("ssh-keygen -l -E md5 -f '" + pubFile + "'", out)) return "";
    size_t a = out.find("MD5:");
    if (a == std::string::npos) return "";
    size_t b = out.find(' ', a);
    return out.substr(a + 4, b - a - 4);
}

// The digest part of GenFingerprint's text (after the last blank).
std::string ourMd5(VmSshKey &key)
{
    VmString fp;
    if (!key.GenFingerprint(fp)) return "";
    const std::string s = str(fp);
    return s.substr(s.rfind(' ') + 1);
}

// GenFingerprint's text as ssh-keygen gives it for a .pub file: the type of the line, the
// size in bits and the digest of ssh-keygen -l -E md5 ("521 MD5:aa:bb:... comment (ECDSA)").
std::string keygenFingerprintText(const std::string &pubFile)
{
    std::string line, out;
    if (!testcommon::readFile(pubFile, line) || !tools::run("ssh-keygen -l -E md5 -f '" + pubFile + "'", out))
        return "";
    const size_t md5 = out.find(" MD5:");
    if (md5 == std::string::npos) return "";
    return line.substr(0, line.find(' ')) + " " + out.substr(0, md5) + " " + keygenMd5(pubFile);
}

std::string ourFingerprint(VmSshKey &key)
{
    VmString fp;
    return key.GenFingerprint(fp) ? str(fp) : "GenFingerprint failed: " + std::string(key.lastErrorText());
}

} // namespace

// Keys of every type made by ssh-keygen (DSA where this ssh-keygen still makes it), read as
// the private key and as the .pub line, and the keys we generate, written as a .pub line: the
// fingerprint text equals ssh-keygen's, size included (256 for Ed25519, 521 for P-521).
TEST(SshKeyTools, FingerprintTextEqualsSshKeygen)
{
    if (!haveKeygen()) VM_SKIP_FOR("ssh-keygen missing");
    for (size_t i = 0; i < kinds().size(); ++i) {
        const KeyKind &k = kinds()[i];
        if (k.bits == 4096) continue; // the 2048-bit RSA case covers the type
        SCOPED_TRACE(k.name);
        tools::ScratchDir dir;
        const std::string f = dir.path() + "/id";
        std::string out;
        if (!tools::run(std::string("ssh-keygen -q ") + k.keygenArgs + " -N '' -C fp -f '" + f + "' 2>&1", out)) {
            ASSERT_EQ(1, k.generate) << "ssh-keygen refused " << k.keygenArgs << ": " << out;
            continue; // DSA no longer made by this ssh-keygen
        }
        const std::string want = keygenFingerprintText(f + ".pub");
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(0u, want.rfind(std::string(k.sshType) + " " + std::to_string(k.fingerprintBits) + " ", 0)) << want;

        VmSshKey priv, pub;
        priv.put_Utf8(true);
        pub.put_Utf8(true);
        VmString text;
        ASSERT_TRUE(priv.LoadText(f.c_str(), text));
        ASSERT_TRUE(priv.FromOpenSshPrivateKey(str(text).c_str())) << priv.lastErrorText();
        EXPECT_EQ(want, ourFingerprint(priv));
        std::string line;
        ASSERT_TRUE(testcommon::readFile(f + ".pub", line));
        ASSERT_TRUE(pub.FromOpenSshPublicKey(line.c_str())) << pub.lastErrorText();
        EXPECT_EQ(want, ourFingerprint(pub));

        // Our own key of the kind, as ssh-keygen reads its public line.
        VmSshKey &ours = generated(i);
        ASSERT_TRUE(ours.ToOpenSshPublicKey(text)) << ours.lastErrorText();
        ASSERT_TRUE(tools::writeText(dir.path() + "/ours.pub", str(text)));
        EXPECT_EQ(keygenFingerprintText(dir.path() + "/ours.pub"), ourFingerprint(ours));
    }
}

TEST(SshKeyTools, OurPrivateKeysReadByTools)
{
    if (!haveKeygen() || !haveOpenssl() || !havePuttygen()) VM_SKIP(package) << "ssh-keygen, openssl or puttygen missing";
    for (size_t i = 0; i < kinds().size(); ++i) {
        const KeyKind &k = kinds()[i];
        VmSshKey &key = generated(i);
        const std::string ref = ourBlob(key);
        ASSERT_FALSE(ref.empty()) << k.name << " " << key.lastErrorText();
        for (const std::string &pw : {std::string(), std::string(kPw)}) {
            SCOPED_TRACE(std::string(k.name) + (pw.empty() ? " plain" : " encrypted"));
            tools::ScratchDir dir;
            key.put_Password(pw.c_str());
            const bool enc = !pw.empty();
            VmString text;

            ASSERT_TRUE(key.ToOpenSshPrivateKey(enc, text)) << key.lastErrorText();
            const std::string pem = dir.path() + "/id";
            ASSERT_TRUE(writeKeyFile(pem, text));
            std::string line;
            ASSERT_TRUE(keygenPublic(pem, pw, line)) << str(text);
            EXPECT_EQ(blobField(line), ref);
            if (k.generate == 3) {
                // The comment travels inside openssh-key-v1 (ssh-keygen -y prints it).
                EXPECT_EQ(commentField(line), "made by velmora");
            } else {
                std::string pub;
                ASSERT_TRUE(tools::run("openssl pkey -in '" + pem + "' -passin 'pass:" + pw + "' -pubout", pub));
                VmSshKey fromOpenssl;
                fromOpenssl.put_Utf8(true);
                ASSERT_TRUE(fromOpenssl.FromXml(pub.c_str())) << fromOpenssl.lastErrorText();
                EXPECT_EQ(ourBlob(fromOpenssl), ref);
            }

            ASSERT_TRUE(key.ToPuttyPrivateKey(enc, text)) << key.lastErrorText();
            const std::string ppk = dir.path() + "/id.ppk";
            ASSERT_TRUE(writeKeyFile(ppk, text));
            ASSERT_TRUE(puttygenPublic(dir.path(), ppk, pw, line)) << str(text);
            EXPECT_EQ(blobField(line), ref);
            EXPECT_EQ(commentField(line), "made by velmora");
        }
        key.put_Password("");
    }
}

TEST(SshKeyTools, OurPublicKeysReadByTools)
{
    if (!haveKeygen()) VM_SKIP(package) << "ssh-keygen missing";
    for (size_t i = 0; i < kinds().size(); ++i) {
        const KeyKind &k = kinds()[i];
        SCOPED_TRACE(k.name);
        VmSshKey &key = generated(i);
        const std::string ref = ourBlob(key);
        tools::ScratchDir dir;
        VmString text;
        ASSERT_TRUE(key.ToOpenSshPublicKey(text));
        EXPECT_EQ(str(text).substr(0, str(text).find(' ')), k.sshType);
        ASSERT_TRUE(tools::writeText(dir.path() + "/id.pub", str(text) + "\n"));
        std::string out;
        ASSERT_TRUE(tools::run("ssh-keygen -l -f '" + dir.path() + "/id.pub'", out));
        EXPECT_NE(out.find("made by velmora"), std::string::npos) << out;
        const std::string md5 = keygenMd5(dir.path() + "/id.pub");
        ASSERT_FALSE(md5.empty());
        EXPECT_EQ(ourMd5(key), md5);

        ASSERT_TRUE(key.ToRfc4716PublicKey(text));
        ASSERT_TRUE(tools::writeText(dir.path() + "/id.rfc", str(text)));
        ASSERT_TRUE(tools::run("ssh-keygen -i -m RFC4716 -f '" + dir.path() + "/id.rfc'", out)) << str(text);
        EXPECT_EQ(blobField(out), ref);
    }
}

TEST(SshKeyTools, KeygenFilesLoad)
{
    if (!haveKeygen()) VM_SKIP(package) << "ssh-keygen missing";
    for (const KeyKind &k : kinds()) {
        if (k.bits == 4096) continue; // the 2048-bit RSA case covers the type
        for (const std::string &pw : {std::string(), std::string(kPw)}) {
            for (const bool pemFormat : {false, true}) {
                if (pemFormat && k.generate == 3) continue; // Ed25519 has no traditional PEM
                SCOPED_TRACE(std::string(k.name) + (pw.empty() ? " plain" : " encrypted") + (pemFormat ? " PEM" : " v1"));
                tools::ScratchDir dir;
                const std::string f = dir.path() + "/id";
                std::string out, pubLine;
                ASSERT_TRUE(tools::run(std::string("ssh-keygen -q ") + k.keygenArgs + (pemFormat ? " -m PEM" : "") +
                                           " -N '" + pw + "' -C 'tool key' -f '" + f + "'",
                                       out));
                ASSERT_TRUE(testcommon::readFile(f + ".pub", pubLine));
                VmSshKey key;
                key.put_Utf8(true);
                key.put_Password(pw.c_str());
                VmString text;
                ASSERT_TRUE(key.LoadText(f.c_str(), text));
                ASSERT_TRUE(key.FromOpenSshPrivateKey(str(text).c_str())) << key.lastErrorText();
                EXPECT_TRUE(key.get_IsPrivateKey());
                EXPECT_STREQ(key.keyType(), k.keyType);
                EXPECT_EQ(ourBlob(key), blobField(pubLine));
                // openssh-key-v1 carries the comment; traditional PEM has none.
                EXPECT_STREQ(key.comment(), pemFormat ? "" : "tool key");
                // What we read signs for the same key: written back, ssh-keygen derives the
                // public key from our file.
                ASSERT_TRUE(key.ToOpenSshPrivateKey(!pw.empty(), text)) << key.lastErrorText();
                ASSERT_TRUE(writeKeyFile(dir.path() + "/back", text));
                std::string back;
                ASSERT_TRUE(keygenPublic(dir.path() + "/back", pw, back));
                EXPECT_EQ(blobField(back), blobField(pubLine));
            }
        }
        // The public forms: the .pub line and ssh-keygen -e -m RFC4716.
        SCOPED_TRACE(std::string(k.name) + " public");
        tools::ScratchDir dir;
        const std::string f = dir.path() + "/id";
        std::string out, pubLine, rfc;
        ASSERT_TRUE(tools::run(std::string("ssh-keygen -q ") + k.keygenArgs + " -N '' -C 'pub key' -f '" + f + "'", out));
        ASSERT_TRUE(testcommon::readFile(f + ".pub", pubLine));
        ASSERT_TRUE(tools::run("ssh-keygen -e -m RFC4716 -f '" + f + ".pub'", rfc));
        VmSshKey key;
        key.put_Utf8(true);
        ASSERT_TRUE(key.FromOpenSshPublicKey(pubLine.c_str())) << key.lastErrorText();
        EXPECT_FALSE(key.get_IsPrivateKey());
        EXPECT_EQ(ourBlob(key), blobField(pubLine));
        EXPECT_STREQ(key.comment(), "pub");   // the third word of the line only
        ASSERT_TRUE(key.FromRfc4716PublicKey(rfc.c_str())) << key.lastErrorText();
        EXPECT_EQ(ourBlob(key), blobField(pubLine));
        EXPECT_NE(std::string(key.comment()).find("converted by"), std::string::npos) << key.comment();
        EXPECT_EQ(ourMd5(key), keygenMd5(f + ".pub"));
        // Our RFC 4716 text of it reads back to the same key, and ssh-keygen reads it too.
        VmString written;
        ASSERT_TRUE(key.ToRfc4716PublicKey(written)) << key.lastErrorText();
        VmSshKey again;
        again.put_Utf8(true);
        ASSERT_TRUE(again.FromRfc4716PublicKey(str(written).c_str())) << again.lastErrorText();
        EXPECT_EQ(ourBlob(again), blobField(pubLine));
        EXPECT_STREQ(again.comment(), key.comment());
        ASSERT_TRUE(writeKeyFile(dir.path() + "/back.rfc", written));
        std::string imported;
        ASSERT_TRUE(tools::run("ssh-keygen -i -m RFC4716 -f '" + dir.path() + "/back.rfc'", imported));
        EXPECT_EQ(blobField(imported), blobField(pubLine));
    }
}

TEST(SshKeyTools, PuttygenFilesLoad)
{
    if (!havePuttygen()) VM_SKIP(package) << "puttygen missing";
    for (const KeyKind &k : kinds()) {
        if (k.bits == 4096) continue;
        for (const char *version : {"--ppk-param version=2", ""}) {
            for (const std::string &pw : {std::string(), std::string(kPw)}) {
                SCOPED_TRACE(std::string(k.name) + " " + version + (pw.empty() ? " plain" : " encrypted"));
                tools::ScratchDir dir;
                const std::string ppk = dir.path() + "/id.ppk";
                std::string out, pubLine;
                ASSERT_TRUE(tools::run(std::string("puttygen ") + k.keygenArgs + " " + version +
                                           " -C 'putty key' --new-passphrase '" + passFile(dir.path(), pw) + "' -o '" +
                                           ppk + "' 2>&1",
                                       out))
                    << out;
                ASSERT_TRUE(puttygenPublic(dir.path(), ppk, pw, pubLine));
                VmSshKey key;
                key.put_Utf8(true);
                key.put_Password(pw.c_str());
                VmString text;
                ASSERT_TRUE(key.LoadText(ppk.c_str(), text));
                const std::string ppkText = str(text);
                // Every reader of the object takes PuTTY text, with its comment.
                for (int reader = 0; reader < 5; ++reader) {
                    SCOPED_TRACE(reader);
                    VmSshKey r;
                    r.put_Utf8(true);
                    r.put_Password(pw.c_str());
                    bool ok = false;
                    switch (reader) {
                    case 0: ok = r.FromPuttyPrivateKey(ppkText.c_str()); break;
                    case 1: ok = r.FromOpenSshPrivateKey(ppkText.c_str()); break;
                    case 2: ok = r.FromOpenSshPublicKey(ppkText.c_str()); break;
                    case 3: ok = r.FromRfc4716PublicKey(ppkText.c_str()); break;
                    default: ok = r.FromXml(ppkText.c_str()); break;
                    }
                    ASSERT_TRUE(ok) << r.lastErrorText();
                    EXPECT_TRUE(r.get_IsPrivateKey());
                    EXPECT_STREQ(r.keyType(), k.keyType);
                    EXPECT_EQ(ourBlob(r), blobField(pubLine));
                    EXPECT_STREQ(r.comment(), "putty key");
                }
            }
        }
    }
}
