// The SSH key object on its own: what it answers about its key (KeyType, IsPrivateKey, the
// fingerprint's text form, generator arguments), the XML form and LoadText / SaveText round
// trips, the failures of the readers (wrong password, truncated text, PuTTY version 1, a path
// in place of key text), each leaving no key, and the forms of the texts it writes (line
// ends, PEM labels, the comment inside openssh-key-v1, no encryption with an empty password).
#include <gtest/gtest.h>

#include <string>

#include "SshKeyTestUtil.h"
#include "api/ClsBase.h"
#include "pubkey/PublicKey.h"
#include "ssh/ClsSshKey.h"

using namespace sshkeytest;

namespace {

bool contains(const std::string &s, const char *what) { return s.find(what) != std::string::npos; }

// Each line of the text ends with CR LF (the last included).
bool allCrlf(const std::string &s)
{
    if (s.size() < 2 || s.compare(s.size() - 2, 2, "\r\n") != 0) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
    return true;
}

VmSshKey &rsaKey() { return generated(0); }
VmSshKey &ecKey() { return generated(3); }
VmSshKey &edKey() { return generated(6); }

} // namespace

TEST(SshKey, WhatTheKeyAnswers)
{
    for (size_t i = 0; i < kinds().size(); ++i) {
        const KeyKind &k = kinds()[i];
        SCOPED_TRACE(k.name);
        VmSshKey &key = generated(i);
        EXPECT_STREQ(key.keyType(), k.keyType);
        EXPECT_TRUE(key.get_IsPrivateKey());
        EXPECT_EQ(key.get_IsRsaKey(), k.generate == 0);
        EXPECT_EQ(key.get_IsDsaKey(), k.generate == 1);
        const std::string fp = key.genFingerprint() ? key.genFingerprint() : "";
        // "<type> <bits> <16 colon-separated hex pairs>", for every type (Ed25519: 256).
        const std::string prefix = std::string(k.sshType) + " " + std::to_string(k.fingerprintBits) + " ";
        ASSERT_EQ(fp.compare(0, prefix.size(), prefix), 0) << fp;
        const std::string digest = fp.substr(prefix.size());
        ASSERT_EQ(digest.size(), 47u) << fp;
        for (size_t c = 0; c < digest.size(); ++c)
            EXPECT_TRUE(c % 3 == 2 ? digest[c] == ':' : isxdigit((unsigned char)digest[c]) && !isupper((unsigned char)digest[c]));
    }
}

TEST(SshKey, GeneratorEdgeCases)
{
    struct Case {
        int generate, bits;
        int exponent;
        const char *curve;
        bool ok;
        const char *fingerprintStart;
        const char *logText;
    } cases[] = {
        // The exponent is logged and 65537 is used.
        {0, 1024, 3, nullptr, true, "ssh-rsa 1024 ", "e: 3"},
        // 2047 bits ask for 256 bytes of modulus.
        {0, 2047, 65537, nullptr, true, "ssh-rsa 2048 ", "numBits: 2047"},
        {0, 256, 65537, nullptr, false, nullptr, "invalid modulus size"},
        {0, 0, 65537, nullptr, false, nullptr, "invalid modulus size"},
        {2, 0, 0, "P-256", true, "ecdsa-sha2-nistp256 256 ", "curveName"},
        {2, 0, 0, "nistp384", true, "ecdsa-sha2-nistp384 384 ", "curveName"},
        {2, 0, 0, "secp521r1", true, "ecdsa-sha2-nistp521 521 ", "curveName"},
        {2, 0, 0, "secp256k1", true, "ecdsa-sha2-nistk256 256 ", "curveName"},
        {2, 0, 0, "no-such-curve", false, nullptr, "Failed to generate new ECDSA key."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " " + (c.curve ? c.curve : ""));
        VmSshKey key;
        key.put_Utf8(true);
        ASSERT_TRUE(key.GenerateEd25519Key());
        const bool ok = c.generate == 0 ? key.GenerateRsaKey(c.bits, c.exponent) : key.GenerateEcdsaKey(c.curve);
        ASSERT_EQ(ok, c.ok) << key.lastErrorText();
        EXPECT_TRUE(contains(key.lastErrorText(), c.logText)) << key.lastErrorText();
        if (!ok) {
            // A failed generator leaves no key, never the previous one.
            EXPECT_STREQ(key.keyType(), "none");
            continue;
        }
        const char *fpText = key.genFingerprint();
        ASSERT_NE(fpText, nullptr) << key.lastErrorText();
        EXPECT_EQ(std::string(fpText).rfind(c.fingerprintStart, 0), 0u) << fpText;
        if (c.generate == 0) {
            EXPECT_TRUE(contains(key.toXml(), "<Exponent>AQAB</Exponent>")) << key.toXml();
        }
    }
}

TEST(SshKey, NoKey)
{
    VmSshKey key;
    key.put_Utf8(true);
    EXPECT_STREQ(key.keyType(), "none");
    EXPECT_FALSE(key.get_IsPrivateKey());
    VmString out;
    EXPECT_FALSE(key.GenFingerprint(out));
    EXPECT_FALSE(key.ToOpenSshPublicKey(out));
    EXPECT_FALSE(key.ToXml(out));
    EXPECT_FALSE(key.ToPuttyPrivateKey(false, out));
    EXPECT_TRUE(contains(key.lastErrorText(), "Must be a private key."));
    EXPECT_FALSE(key.ToOpenSshPrivateKey(false, out));
    EXPECT_TRUE(contains(key.lastErrorText(), "This is a public key.  A private key is required."));
    EXPECT_FALSE(key.get_LastMethodSuccess());
}

TEST(SshKey, XmlRoundTrip)
{
    for (size_t i = 0; i < kinds().size(); ++i) {
        SCOPED_TRACE(kinds()[i].name);
        VmSshKey &key = generated(i);
        VmString xml;
        ASSERT_TRUE(key.ToXml(xml));
        VmSshKey back;
        back.put_Utf8(true);
        back.put_Comment("kept");
        ASSERT_TRUE(back.FromXml(str(xml).c_str())) << back.lastErrorText();
        EXPECT_TRUE(back.get_IsPrivateKey());
        EXPECT_EQ(ourBlob(back), ourBlob(key));
        EXPECT_STREQ(back.comment(), "kept");
        // The public part alone: its XML is the public form and loads as a public key.
        VmSshKey pub;
        pub.put_Utf8(true);
        ASSERT_TRUE(pub.FromOpenSshPublicKey(key.toOpenSshPublicKey()));
        ASSERT_TRUE(pub.ToXml(xml));
        VmSshKey pubBack;
        pubBack.put_Utf8(true);
        ASSERT_TRUE(pubBack.FromXml(str(xml).c_str())) << pubBack.lastErrorText() << str(xml);
        EXPECT_FALSE(pubBack.get_IsPrivateKey());
        EXPECT_EQ(ourBlob(pubBack), ourBlob(key));
    }
}

TEST(SshKey, LoadTextSaveText)
{
    tools::ScratchDir dir;
    const std::string path = dir.path() + "/key.txt";
    VmSshKey &key = rsaKey();
    VmString pem;
    ASSERT_TRUE(key.ToOpenSshPrivateKey(false, pem));
    ASSERT_TRUE(key.SaveText(str(pem).c_str(), path.c_str()));
    VmString back;
    ASSERT_TRUE(key.LoadText(path.c_str(), back));
    EXPECT_EQ(str(back), str(pem));
    EXPECT_FALSE(key.LoadText((dir.path() + "/missing").c_str(), back));
    EXPECT_FALSE(key.SaveText("x", (dir.path() + "/no/such/dir/f").c_str()));
    // The file holds the text in the ANSI code page (UTF-8 on this platform), no BOM.
    ASSERT_TRUE(key.SaveText("caf\xc3\xa9", path.c_str()));
    std::string raw;
    ASSERT_TRUE(testcommon::readFile(path, raw));
    EXPECT_EQ(raw, "caf\xc3\xa9");
    ASSERT_TRUE(key.LoadText(path.c_str(), back));
    EXPECT_EQ(str(back), "caf\xc3\xa9");
}

TEST(SshKey, WrittenTextForms)
{
    VmString out;
    // Traditional PEM with CR LF, EC keys labelled as OpenSSH reads them.
    ASSERT_TRUE(ecKey().ToOpenSshPrivateKey(false, out));
    EXPECT_EQ(str(out).rfind("-----BEGIN EC PRIVATE KEY-----\r\n", 0), 0u) << str(out);
    EXPECT_TRUE(allCrlf(str(out)));
    ASSERT_TRUE(rsaKey().ToOpenSshPrivateKey(false, out));
    EXPECT_EQ(str(out).rfind("-----BEGIN RSA PRIVATE KEY-----\r\n", 0), 0u);
    ASSERT_TRUE(generated(2).ToOpenSshPrivateKey(false, out));
    EXPECT_EQ(str(out).rfind("-----BEGIN DSA PRIVATE KEY-----\r\n", 0), 0u);
    // Encrypted: AES-128-CBC by default, DES-EDE3-CBC on request.
    VmSshKey &ec = ecKey();
    ec.put_Password("pw");
    ASSERT_TRUE(ec.ToOpenSshPrivateKey(true, out));
    EXPECT_TRUE(contains(str(out), "Proc-Type: 4,ENCRYPTED\r\nDEK-Info: AES-128-CBC,"));
    EXPECT_TRUE(allCrlf(str(out)));
    ec.put_UncommonOptions("des-ede3-cbc");
    ASSERT_TRUE(ec.ToOpenSshPrivateKey(true, out));
    const std::string des = str(out);
    const size_t at = des.find("DEK-Info: DES-EDE3-CBC,");
    ASSERT_NE(at, std::string::npos) << des;
    EXPECT_EQ(des.find("\r\n", at) - at - strlen("DEK-Info: DES-EDE3-CBC,"), 16u);
    ec.put_UncommonOptions("");
    VmSshKey back;
    back.put_Utf8(true);
    back.put_Password("pw");
    ASSERT_TRUE(back.FromOpenSshPrivateKey(des.c_str())) << back.lastErrorText();
    EXPECT_EQ(ourBlob(back), ourBlob(ec));
    ec.put_Password("");

    // openssh-key-v1 with LF only, the comment inside.
    ASSERT_TRUE(edKey().ToOpenSshPrivateKey(false, out));
    EXPECT_EQ(str(out).rfind("-----BEGIN OPENSSH PRIVATE KEY-----\n", 0), 0u);
    EXPECT_FALSE(contains(str(out), "\r"));
    back.put_Password("");
    back.put_Comment("other");
    ASSERT_TRUE(back.FromOpenSshPrivateKey(str(out).c_str())) << back.lastErrorText();
    EXPECT_STREQ(back.comment(), "made by velmora");

    // PuTTY files with CR LF and the made comment when the object has none.
    VmSshKey noComment;
    noComment.put_Utf8(true);
    ASSERT_TRUE(noComment.FromXml(rsaKey().toXml()));
    ASSERT_TRUE(noComment.ToPuttyPrivateKey(false, out));
    EXPECT_EQ(str(out).rfind("PuTTY-User-Key-File-2: ssh-rsa\r\nEncryption: none\r\nComment: rsa-key-2", 0), 0u) << str(out);
    EXPECT_TRUE(allCrlf(str(out)));
    EXPECT_STREQ(noComment.comment(), "");
    ASSERT_TRUE(back.FromPuttyPrivateKey(str(out).c_str())) << back.lastErrorText();
    EXPECT_EQ(std::string(back.comment()).rfind("rsa-key-", 0), 0u);

    // RFC 4716: quoted comment, CR LF, 64-character lines; the one-line key has no line end.
    ASSERT_TRUE(rsaKey().ToRfc4716PublicKey(out));
    const std::string rfc = str(out);
    EXPECT_EQ(rfc.rfind("---- BEGIN SSH2 PUBLIC KEY ----\r\nComment: \"made by velmora\"\r\n", 0), 0u) << rfc;
    EXPECT_TRUE(allCrlf(rfc));
    EXPECT_FALSE(contains(rfc, "\r\n\r\n"));
    for (const std::string &line : tools::lines(rfc))
        EXPECT_LE(line.size(), 65u);
    ASSERT_TRUE(rsaKey().ToOpenSshPublicKey(out));
    EXPECT_FALSE(contains(str(out), "\n"));
    EXPECT_EQ(commentField(str(out)), "made by velmora");
}

TEST(SshKey, EncryptionNeedsAPassword)
{
    for (size_t i : {0, 3, 6}) {
        VmSshKey &key = generated(i);
        key.put_Password("");
        VmString out;
        EXPECT_FALSE(key.ToOpenSshPrivateKey(true, out));
        EXPECT_TRUE(contains(key.lastErrorText(), "A password is required for encryption."));
        EXPECT_FALSE(key.ToPuttyPrivateKey(true, out));
        EXPECT_TRUE(contains(key.lastErrorText(), "A password is required for encryption."));
    }
}

TEST(SshKey, PasswordProperty)
{
    VmSshKey key;
    key.put_Utf8(true);
    EXPECT_STREQ(key.password(), "");
    key.put_Password("s\xc3\xa9" "cret");
    EXPECT_STREQ(key.password(), "s\xc3\xa9" "cret");
}

TEST(SshKey, ReadersFailWithoutKey)
{
    VmString ppkEnc, v1Enc, pemEnc, ppkPlain, pub;
    VmSshKey &rsa = rsaKey();
    VmSshKey &ed = edKey();
    rsa.put_Password("right");
    ed.put_Password("right");
    ASSERT_TRUE(rsa.ToPuttyPrivateKey(true, ppkEnc));
    ASSERT_TRUE(rsa.ToOpenSshPrivateKey(true, pemEnc));
    ASSERT_TRUE(ed.ToOpenSshPrivateKey(true, v1Enc));
    ASSERT_TRUE(rsa.ToPuttyPrivateKey(false, ppkPlain));
    ASSERT_TRUE(rsa.ToOpenSshPublicKey(pub));
    rsa.put_Password("");
    ed.put_Password("");
    const std::string half = str(pemEnc).substr(0, str(pemEnc).size() / 2);
    std::string ppkV1 = str(ppkPlain);
    ppkV1.replace(0, strlen("PuTTY-User-Key-File-2"), "PuTTY-User-Key-File-1");
    // openssh-key-v1 with its armour whole but a body line gone.
    std::string v1Cut = str(v1Enc);
    const size_t line2 = v1Cut.find('\n', v1Cut.find('\n') + 1);
    v1Cut.erase(line2 + 1, v1Cut.find('\n', line2 + 1) - line2);
    std::string ppkCut = str(ppkPlain);
    ppkCut.resize(ppkCut.find("Private-MAC"));

    struct Case {
        int reader; // 0 FromPuttyPrivateKey, 1 FromOpenSshPrivateKey, 2 FromOpenSshPublicKey,
                    // 3 FromRfc4716PublicKey, 4 FromXml
        std::string text;
        const char *password;
        const char *reason;
    } cases[] = {
        {0, str(ppkEnc), "wrong", "MAC does not match"},
        {0, str(ppkEnc), "", "no passphrase was given"},
        {1, str(ppkEnc), "wrong", "MAC does not match"},
        {1, str(pemEnc), "wrong", "Check the password, it may be incorrect."},
        {1, str(pemEnc), "", "Did you forget to set the Password property"},
        {1, str(v1Enc), "wrong", "Check the password, it may be incorrect."},
        {1, half, "right", "Check the password"},
        {1, v1Cut, "right", "Check the password"},
        {0, ppkCut, "", "incomplete"},
        {4, str(ppkEnc), "", "no passphrase was given"},
        {4, str(ppkEnc), "wrong", "MAC does not match"},
        {4, "<RSAKeyValue><Modulus>AQAB</Modulus></RSAKeyValue>", "", ""},
        {0, ppkV1, "", "versions 2 and 3"},
        {1, str(pub), "", "Did not find the word BEGIN"},
        {1, "-----BEGIN PUBLIC KEY-----\r\nAAAA\r\n-----END PUBLIC KEY-----\r\n", "", "This is actually a public key"},
        {2, "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ", "", ""},
        {2, "ssh-rsa", "", ""},
        {3, "---- BEGIN SSH2 PUBLIC KEY ----\r\nComment: \"x\"\r\n---- END SSH2 PUBLIC KEY ----\r\n", "",
         "No Base64 key content found."},
        {3, "---- BEGIN SSH2 PUBLIC KEY ----\r\nComment: \"x\"\r\nAAAAB3NzaC1yc2EAAAADAQAB\r\n", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.reader) + " " + c.reason + " " + c.text.substr(0, 40));
        VmSshKey key;
        key.put_Utf8(true);
        ASSERT_TRUE(key.GenerateEd25519Key());
        key.put_Comment("before");
        key.put_Password(c.password);
        bool ok = true;
        switch (c.reader) {
        case 0: ok = key.FromPuttyPrivateKey(c.text.c_str()); break;
        case 1: ok = key.FromOpenSshPrivateKey(c.text.c_str()); break;
        case 2: ok = key.FromOpenSshPublicKey(c.text.c_str()); break;
        case 3: ok = key.FromRfc4716PublicKey(c.text.c_str()); break;
        default: ok = key.FromXml(c.text.c_str()); break;
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(key.get_LastMethodSuccess());
        EXPECT_TRUE(contains(key.lastErrorText(), c.reason)) << key.lastErrorText();
        EXPECT_TRUE(contains(key.lastErrorText(), "Failed."));
        EXPECT_STREQ(key.keyType(), "none");
        EXPECT_FALSE(key.get_IsPrivateKey());
    }
}

TEST(SshKey, TextIsNeverAPath)
{
    tools::ScratchDir dir;
    VmString text;
    const std::string priv = dir.path() + "/id", pub = dir.path() + "/id.pub", rfc = dir.path() + "/id.rfc";
    ASSERT_TRUE(rsaKey().ToOpenSshPrivateKey(false, text));
    ASSERT_TRUE(tools::writeText(priv, str(text)));
    ASSERT_TRUE(rsaKey().ToOpenSshPublicKey(text));
    ASSERT_TRUE(tools::writeText(pub, str(text)));
    ASSERT_TRUE(rsaKey().ToRfc4716PublicKey(text));
    ASSERT_TRUE(tools::writeText(rfc, str(text)));
    VmSshKey key;
    key.put_Utf8(true);
    EXPECT_FALSE(key.FromOpenSshPrivateKey(priv.c_str()));
    EXPECT_FALSE(key.FromPuttyPrivateKey(priv.c_str()));
    EXPECT_FALSE(key.FromOpenSshPublicKey(pub.c_str()));
    EXPECT_FALSE(key.FromRfc4716PublicKey(rfc.c_str()));
    EXPECT_FALSE(key.FromXml(priv.c_str()));
    EXPECT_STREQ(key.keyType(), "none");
    // LoadText is the way to read a file.
    ASSERT_TRUE(key.LoadText(priv.c_str(), text));
    EXPECT_TRUE(key.FromOpenSshPrivateKey(str(text).c_str())) << key.lastErrorText();
}

TEST(SshKey, PublicReaderDetails)
{
    VmSshKey key;
    key.put_Utf8(true);
    const std::string blob = ourBlob(ecKey());
    // Two Comment headers are joined; a one-line key handed to the RFC 4716 reader loads
    // without its comment.
    const std::string rfc = "---- BEGIN SSH2 PUBLIC KEY ----\nComment: \"one\"\nComment: two\n" + blob +
                            "\n---- END SSH2 PUBLIC KEY ----\n";
    ASSERT_TRUE(key.FromRfc4716PublicKey(rfc.c_str())) << key.lastErrorText();
    EXPECT_STREQ(key.comment(), "onetwo");
    EXPECT_EQ(ourBlob(key), blob);
    const std::string line = "ecdsa-sha2-nistp256 " + blob + " my key";
    ASSERT_TRUE(key.FromOpenSshPublicKey(line.c_str()));
    EXPECT_STREQ(key.comment(), "my");
    ASSERT_TRUE(key.FromRfc4716PublicKey(rsaKey().toOpenSshPublicKey())) << key.lastErrorText();
    EXPECT_STREQ(key.comment(), "");
    EXPECT_EQ(ourBlob(key), ourBlob(rsaKey()));
}

TEST(SshKey, ToKeyAndClassId)
{
    velmora::ClsSshKey *k = velmora::ClsSshKey::createNewCls();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->get_ClsObjType(), 22);
    EXPECT_FALSE(k->hasPublicKeyLoaded());
    velmora::_vmPublicKey dest;
    velmora::LogNull log;
    EXPECT_FALSE(k->toKey(dest, log));
    ASSERT_TRUE(k->GenerateEd25519Key());
    velmora::XString c;
    c.setFromUtf8("abc");
    k->put_Comment(c);
    EXPECT_TRUE(k->hasPublicKeyLoaded());
    ASSERT_TRUE(k->toKey(dest, log));
    EXPECT_TRUE(dest.isEd25519());
    EXPECT_TRUE(dest.isPrivateKey());
    EXPECT_STREQ(dest.m_keyComment.getString(), "abc");
    k->deleteSelf();
}

TEST(SshKey, HandleWithoutObject)
{
    VmSshKey key;
    VmSshKey empty(key); // a copy holds no object
    VmString out;
    EXPECT_FALSE(empty.GenerateEd25519Key());
    EXPECT_FALSE(empty.ToOpenSshPublicKey(out));
    EXPECT_FALSE(empty.get_IsPrivateKey());
    EXPECT_EQ(empty.toXml(), nullptr);
    const char *t = empty.keyType();
    EXPECT_TRUE(t == nullptr || *t == 0);
    VmSshKey *heap = VmSshKey::createNew();
    ASSERT_NE(heap, nullptr);
    EXPECT_TRUE(heap->GenerateEd25519Key());
    EXPECT_TRUE(heap->get_LastMethodSuccess());
    delete heap;
}
