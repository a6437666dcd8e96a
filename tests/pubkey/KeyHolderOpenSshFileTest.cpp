// OpenSSH private key files: every key type and cipher ssh-keygen writes, and the keys (and
// certificates) of the cryptography vector package, load (through the
// PEM path of loadAnyOptionalPw and through loadOpenSshKeyV1) to the key of its .pub file, with
// its comment; the files we write are read back by ssh-keygen -y with the same public key; the
// wrong password, a bad padding, a forged tag and a mismatched public key fail.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "KeyHolderTestUtil.h"
#include "KeyTestLog.h"
#include "crypto/ToolRunner.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/PublicKey.h"
#include "pubkey/SshMessage.h"
#include "common/TestSkip.h"

using velmora::_vmPublicKey;
using velmora::DataBuffer;
using velmora::SshMessage;
using velmora::StringBuffer;
using velmora::XString;

namespace {

using keyholdertest::blobField;
using keyholdertest::pubBlobB64;
using keyholdertest::readBin;
using keyholdertest::readText;

// Exchanges private key files between ssh-keygen and the key holder in both directions and
// compares the base64 public key blobs. The kKeySpecs and kKeyTypes arrays drive the two exchange
// tests, and fileBody strips the armour so that the same file can also go straight to
// loadOpenSshKeyV1. A further test writes an Ed25519 key, walks through its fields and then
// damages single bytes at computed offsets to provoke each refusal. The rest covers the key and IV
// lengths by cipher name and the files of the vector package.
const char *const kKeySpecs[] = {"-t rsa -b 2048", "-t ecdsa -b 256", "-t ecdsa -b 384", "-t ecdsa -b 521",
                                 "-t ed25519",     "-t dsa"};
// Runs parallel to kKeySpecs: index 4 is ed25519 with type 5, index 5 is dsa with type 2, and the
// three ecdsa sizes share type 3. The loops take their count from kKeySpecs, so a new entry there
// needs one here at the same index.
const int kKeyTypes[] = {1, 3, 3, 3, 5, 2};

bool haveKeygen() { return tools::executable("/usr/bin/ssh-keygen"); }

// The openssh-key-v1 bytes inside the armour of a file.
bool fileBody(const std::string &path, DataBuffer &out)
{
    std::string text, b64;
    if (!readText(path, text)) return false;
    // The first "-----" followed by a line feed is the end of the BEGIN line, since its leading
    // dashes are followed by text. The base64 lies between there and the END line.
    size_t a = text.find("-----\n"), e = text.find("-----END");
    if (a == std::string::npos || e == std::string::npos) return false;
    // a points at the dashes, so the body starts 6 characters later, after the five dashes and the
    // line feed. Line breaks are dropped to give one unbroken base64 string.
    for (size_t i = a + 6; i < e; ++i)
        if (text[i] != '\n' && text[i] != '\r') b64 += text[i];
    out.clear();
    return velmora::ContentCoding::decodeBase64ToDb(b64.c_str(), (unsigned)b64.size(), out);
}

} // namespace

// Every key spec is combined with every cipher entry, 6 times 8 files. Each file is loaded twice,
// once as the armoured file and once as the bare bytes from fileBody.
TEST(KeyHolderOpenSshFileTest, SshKeygenFilesLoad)
{
    if (!haveKeygen()) VM_SKIP(package) << "ssh-keygen missing";
    // The null entry stands for a file without a password; the command then gets an empty -N and
    // no -Z.
    const char *ciphers[] = {nullptr, "aes256-ctr", "aes128-cbc", "aes256-cbc", "aes256-gcm@openssh.com",
                             "aes128-gcm@openssh.com", "chacha20-poly1305@openssh.com", "3des-cbc"};
    for (size_t t = 0; t < sizeof(kKeySpecs) / sizeof(kKeySpecs[0]); ++t) {
        for (const char *cipher : ciphers) {
            SCOPED_TRACE(std::string(kKeySpecs[t]) + " " + (cipher ? cipher : "none"));
            tools::ScratchDir dir;
            const std::string key = dir.path() + "/k";
            std::string out, pubLine;
            std::string cmd = std::string("ssh-keygen -q ") + kKeySpecs[t] + " -C 'me@host' -f '" + key + "'" +
                              (cipher ? std::string(" -N 'pass word' -Z ") + cipher : std::string(" -N ''"));
            ASSERT_TRUE(tools::run(cmd + " 2>&1", out)) << out;
            ASSERT_TRUE(readText(key + ".pub", pubLine));
            XString pw;
            // pw stays empty for the unencrypted file. The password contains a space, so it has to
            // stay quoted in the command above.
            if (cipher) pw.appendUtf8("pass word");

            DataBuffer file;
            ASSERT_TRUE(readBin(key, file));
            _vmPublicKey k;
            keytest::TextLog log;
            ASSERT_TRUE(k.loadAnyOptionalPw(true, file, pw, log)) << log.text;
            EXPECT_EQ(k.getKeyType(), kKeyTypes[t]);
            EXPECT_TRUE(k.isPrivateKey());
            // The blob is compared rather than the whole .pub line, because the line also carries
            // the comment.
            EXPECT_EQ(pubBlobB64(k), blobField(pubLine));

            DataBuffer body;
            ASSERT_TRUE(fileBody(key, body));
            _vmPublicKey k2;
            ASSERT_TRUE(k2.loadOpenSshKeyV1(body, pw, log)) << log.text;
            EXPECT_EQ(pubBlobB64(k2), blobField(pubLine));
            EXPECT_STREQ(k2.m_keyComment.getString(), "me@host");

            if (cipher) {
                XString wrong;
                // Same length as the right password and different only in the last letter, so
                // every character has to enter the key derivation.
                wrong.appendUtf8("pass wore");
                keytest::TextLog wlog;
                // k2 still holds the key loaded above. A failed load has to clear it, or a caller
                // who ignores the result would go on working with the earlier key; the next check
                // makes sure of that.
                EXPECT_FALSE(k2.loadOpenSshKeyV1(body, wrong, wlog));
                EXPECT_TRUE(k2.isEmpty());
            }
        }
    }
}

// Each key is made once by ssh-keygen, loaded, and then written by the key holder under every
// cipher in the list. ssh-keygen -y and loadOpenSshKeyV1 both have to get the original public key
// out of each result.
TEST(KeyHolderOpenSshFileTest, OurFilesReadBySshKeygen)
{
    if (!haveKeygen()) VM_SKIP(package) << "ssh-keygen missing";
    // Only names the writer keeps as they are belong here, because the name is checked after
    // writing; a GCM name would come back as aes256-ctr. The entry at index 1 is also used for the
    // comment check below and must be an encrypting cipher.
    const char *ciphers[] = {"none", "aes256-ctr", "aes128-ctr", "aes256-cbc", "aes192-cbc",
                             "chacha20-poly1305@openssh.com", "3des-cbc"};
    for (size_t t = 0; t < sizeof(kKeySpecs) / sizeof(kKeySpecs[0]); ++t) {
        tools::ScratchDir dir;
        const std::string src = dir.path() + "/src";
        std::string out, pubLine;
        ASSERT_TRUE(tools::run(std::string("ssh-keygen -q ") + kKeySpecs[t] + " -N '' -C c -f '" + src + "' 2>&1", out));
        ASSERT_TRUE(readText(src + ".pub", pubLine));
        DataBuffer file;
        ASSERT_TRUE(readBin(src, file));
        _vmPublicKey k;
        keytest::TextLog log;
        XString none;
        ASSERT_TRUE(k.loadAnyOptionalPw(true, file, none, log)) << log.text;
        // The source file was made with the comment "c". Another text shows that the writer takes
        // the comment from this field.
        k.m_keyComment.setString("written by us");
        for (const char *cipher : ciphers) {
            SCOPED_TRACE(std::string(kKeySpecs[t]) + " " + cipher);
            const bool plain = std::string(cipher) == "none";
            XString pw;
            if (!plain) pw.appendUtf8("s3cret!");
            StringBuffer name;
            name.append(cipher);
            StringBuffer pem;
            // name goes in as the requested cipher and comes back as the one used, so the next
            // check catches a silent change of cipher.
            ASSERT_TRUE(k.toOpenSshPrivateKeyPem(pem, name, pw, log)) << log.text;
            EXPECT_STREQ(name.getString(), cipher);
            const std::string ours = dir.path() + "/ours";
            ASSERT_TRUE(tools::writeText(ours, pem.getString()));
            // ssh-keygen refuses a private key file that other users can read, whatever its
            // contents.
            chmod(ours.c_str(), 0600);
            DataBuffer bytes;
            // The bytes must be taken before the comment check, because ssh-keygen -c rewrites the
            // file. Read later, they would be ssh-keygen's output with the comment "again", and
            // the read-back at the end would no longer test our writer.
            ASSERT_TRUE(fileBody(ours, bytes));
            std::string line;
            ASSERT_TRUE(tools::run("ssh-keygen -y -P '" + std::string(plain ? "" : "s3cret!") + "' -f '" + ours + "' 2>&1",
                                   line))
                << line;
            // -y derives this line from the private file, and errors are captured in the same
            // text, so the blob matches only if ssh-keygen could decrypt and parse the file.
            EXPECT_EQ(blobField(line), blobField(pubLine));
            // ssh-keygen shows our comment when it rewrites the file (once per key type).
            if (cipher == ciphers[1]) {
                // The old comment appears in the output while the new one, "again", is being set.
                // The comment is stored in the encrypted part, so this also shows that ssh-keygen
                // decrypted it.
                const std::string cmd = "ssh-keygen -c -C again -P 's3cret!' -f '" + ours + "' 2>&1";
                ASSERT_TRUE(tools::run(cmd, line)) << line;
                EXPECT_NE(line.find("written by us"), std::string::npos) << line;
            }
            // And we read our own bytes back.
            _vmPublicKey back;
            ASSERT_TRUE(back.loadOpenSshKeyV1(bytes, pw, log)) << log.text;
            EXPECT_EQ(pubBlobB64(back), blobField(pubLine));
            EXPECT_STREQ(back.m_keyComment.getString(), "written by us");
        }
    }
}

// An Ed25519 key is used because its fields have fixed lengths, which makes the byte offsets below
// computable. The file is written once without encryption for the layout and damage checks, then
// with chacha20-poly1305 and aes256-ctr for the checks on the tag and the password.
TEST(KeyHolderOpenSshFileTest, CipherNamesAndLayout)
{
    if (!haveKeygen()) VM_SKIP(package) << "ssh-keygen missing";
    tools::ScratchDir dir;
    const std::string src = dir.path() + "/src";
    std::string out;
    ASSERT_TRUE(tools::run("ssh-keygen -q -t ed25519 -N '' -C c -f '" + src + "' 2>&1", out));
    DataBuffer body;
    ASSERT_TRUE(fileBody(src, body));
    _vmPublicKey k;
    keytest::TextLog log;
    XString none, pw;
    pw.appendUtf8("pw");
    ASSERT_TRUE(k.loadOpenSshKeyV1(body, none, log)) << log.text;

    // Names are lower-cased and trimmed; GCM and unknown names are written as aes256-ctr.
    const char *names[][2] = {{" AES256-CTR ", "aes256-ctr"},
                              {"aes128-gcm@openssh.com", "aes256-ctr"},
                              {"rot13", "aes256-ctr"},
                              {"None", "none"}};
    for (auto &n : names) {
        StringBuffer name;
        name.append(n[0]);
        DataBuffer bytes;
        // pw is passed for every row, also for "None", so a password does not force encryption
        // when the caller asks for none.
        ASSERT_TRUE(k.toOpenSshKeyV1(bytes, name, pw, log));
        EXPECT_STREQ(name.getString(), n[1]);
    }
    // "none": kdf none, empty options, a section of whole 8-byte blocks with equal check values.
    StringBuffer name;
    name.append("none");
    DataBuffer bytes;
    ASSERT_TRUE(k.toOpenSshKeyV1(bytes, name, none, log));
    // The file starts with the 14 characters "openssh-key-v1" and a zero byte, so the first field
    // is at 15. Each parse call moves pos past its field, which makes the order of the calls below
    // the order of the fields: cipher, kdf, options, key count, public key, private section.
    unsigned pos = 15, n = 0;
    StringBuffer s;
    DataBuffer opts, pub, section;
    ASSERT_TRUE(SshMessage::parseString(bytes, pos, s));
    EXPECT_STREQ(s.getString(), "none");
    ASSERT_TRUE(SshMessage::parseString(bytes, pos, s));
    EXPECT_STREQ(s.getString(), "none");
    ASSERT_TRUE(SshMessage::parseBinaryString(bytes, pos, opts, log));
    EXPECT_EQ(opts.getSize(), 0u);
    ASSERT_TRUE(SshMessage::parseUint32(bytes, pos, n));
    EXPECT_EQ(n, 1u);
    ASSERT_TRUE(SshMessage::parseBinaryString(bytes, pos, pub, log));
    ASSERT_TRUE(SshMessage::parseBinaryString(bytes, pos, section, log));
    // Nothing may follow the private section here; only the authenticated ciphers put a tag after
    // it.
    EXPECT_EQ(pos, bytes.getSize());
    // With the comment "c" the content takes 8 bytes of check values, 15 for the type name, 36 for
    // the public key, 68 for the private key and 5 for the comment: 132 in all. Four padding bytes
    // bring it to 136, which is 17 blocks.
    EXPECT_EQ(section.getSize() % 8, 0u);
    // The section opens with the same 32-bit value twice. A reader compares the two after
    // decrypting to recognize a wrong password.
    EXPECT_EQ(0, memcmp(section.getData2(), section.getData2() + 4, 4));

    // Broken padding, a changed public key and a missing tag fail.
    {
        DataBuffer bad;
        bad.append(bytes);
        // The file ends in the padding bytes 1, 2, 3, 4, so this turns the 4 into another value.
        // It depends on the one-letter comment: with five letters the section would need no
        // padding, and the last byte would belong to the comment.
        bad.getData2()[bad.getSize() - 1] ^= 0x55;
        _vmPublicKey r;
        keytest::TextLog l;
        EXPECT_FALSE(r.loadOpenSshKeyV1(bad, none, l));
        EXPECT_NE(l.text.find("Invalid padding"), std::string::npos) << l.text;
    }
    {
        DataBuffer bad;
        bad.append(bytes);
        // The sum is 69. The 32 key bytes start at 62, after the magic, two names, the empty
        // options, the count, the blob length, the type name and the key length, so the eighth key
        // byte changes. The copy in the private section stays intact, and the two no longer agree.
        bad.getData2()[15 + 8 + 8 + 4 + 4 + 4 + 4 + 15 + 4 + 3] ^= 1;  // inside the public key bytes
        _vmPublicKey r;
        keytest::TextLog l;
        EXPECT_FALSE(r.loadOpenSshKeyV1(bad, none, l));
    }
    StringBuffer chacha;
    chacha.append("chacha20-poly1305@openssh.com");
    DataBuffer enc;
    ASSERT_TRUE(k.toOpenSshKeyV1(enc, chacha, pw, log));
    {
        DataBuffer bad;
        bad.append(enc);
        // The last 16 bytes are the tag, so 20 from the end is the fourth-last byte of the
        // ciphertext. The password is right here, which leaves the tag check as the one to refuse.
        bad.getData2()[bad.getSize() - 20] ^= 1;  // ciphertext
        _vmPublicKey r;
        keytest::TextLog l;
        EXPECT_FALSE(r.loadOpenSshKeyV1(bad, pw, l));
        EXPECT_NE(l.text.find("tag"), std::string::npos) << l.text;
        DataBuffer cut;
        // Cutting 16 bytes removes exactly the tag and leaves the ciphertext whole, so the length
        // the file states for its section still fits.
        cut.append(enc.getData2(), enc.getSize() - 16);
        EXPECT_FALSE(r.loadOpenSshKeyV1(cut, pw, l));
    }
    // A wrong password on a CTR file stops at the check values.
    StringBuffer ctr;
    ctr.append("aes256-ctr");
    DataBuffer ctrBytes;
    ASSERT_TRUE(k.toOpenSshKeyV1(ctrBytes, ctr, pw, log));
    XString wrong;
    wrong.appendUtf8("px");
    keytest::TextLog l;
    _vmPublicKey r;
    // CTR decrypts with any key and has no tag, so a wrong password yields random-looking bytes.
    // Two random 32-bit values agree about once in four billion tries, so the check values stop
    // the load before a key field is read.
    EXPECT_FALSE(r.loadOpenSshKeyV1(ctrBytes, wrong, l));
    EXPECT_NE(l.text.find("checkint's are not equal."), std::string::npos) << l.text;
    // A public key cannot be written.
    _vmPublicKey pubOnly;
    XString line;
    std::string pubText;
    ASSERT_TRUE(readText(src + ".pub", pubText));
    line.appendUtf8(pubText.c_str());
    XString comment;
    ASSERT_TRUE(pubOnly.loadOpenSshPublicKey(line, comment, log));
    DataBuffer none2;
    // The object holds a loaded key, but no private part to put into the file, so writing has to
    // fail even though name is still the valid "none".
    EXPECT_FALSE(pubOnly.toOpenSshKeyV1(none2, name, pw, log));
}

// Checks the lengths that getKeyIvLens reports for each kind of cipher. They decide how many bytes
// the key derivation must supply, so a wrong value would break both reading and writing.
TEST(KeyHolderOpenSshFileTest, KeyIvLengths)
{
    struct {
        const char *name;
        // Lengths in bytes. 3des-cbc takes three 8-byte keys and an 8-byte block as IV, GCM a
        // 12-byte nonce, and chacha20-poly1305 two 32-byte keys and no IV from the derivation.
        unsigned key, iv;
    } rows[] = {{"aes128-cbc", 16, 16}, {"aes192-ctr", 24, 16}, {"aes256-ctr", 32, 16}, {"3des-cbc", 24, 8},
                {"aes256-gcm@openssh.com", 32, 12}, {"chacha20-poly1305@openssh.com", 64, 0}};
    keytest::TextLog log;
    for (auto &r : rows) {
        StringBuffer n;
        n.append(r.name);
        unsigned k = 32, iv = 16;
        EXPECT_TRUE(_vmPublicKey::getKeyIvLens(n, k, iv, log));
        EXPECT_EQ(k, r.key) << r.name;
        EXPECT_EQ(iv, r.iv) << r.name;
    }
    StringBuffer n;
    n.append("blowfish-cbc");
    // The values are preset so that the check after the call can tell that an unknown name leaves
    // the key length as the caller set it.
    unsigned k = 32, iv = 16;
    EXPECT_FALSE(_vmPublicKey::getKeyIvLens(n, k, iv, log));
    EXPECT_EQ(k, 32u);
    EXPECT_NE(log.text.find("Unrecognized openssh cipher name"), std::string::npos);
}

// Four key types, each with and without a password, give 8 files. The .pub file next to each one
// supplies the expected public key, loaded by the key holder itself, so this test needs no
// ssh-keygen.
TEST(KeyHolderOpenSshFileTest, VectorPackageKeysLoad)
{
    const std::string dir = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/OpenSSH/";
    int seen = 0;
    for (const char *name : {"dsa", "ecdsa", "ed25519", "rsa"}) {
        for (const char *kind : {"-nopsw", "-psw"}) {
            const std::string base = std::string(name) + kind + ".key";
            DataBuffer file, pubFile;
            // A key counts as seen only if its .pub file was read too, since there is nothing to
            // compare it with otherwise.
            if (!readBin(dir + base, file) || !readBin(dir + base + ".pub", pubFile)) continue;
            ++seen;
            SCOPED_TRACE(base);
            XString pw;
            if (std::string(kind) == "-psw") pw.appendUtf8("password");
            _vmPublicKey k, pub;
            keytest::TextLog log;
            ASSERT_TRUE(k.loadAnyOptionalPw(true, file, pw, log)) << log.text;
            EXPECT_TRUE(k.isPrivateKey());
            ASSERT_TRUE(pub.loadAnyFormat(false, pubFile, log)) << log.text;
            EXPECT_EQ(pubBlobB64(k), pubBlobB64(pub));
            DataBuffer body;
            ASSERT_TRUE(fileBody(dir + base, body));
            _vmPublicKey k2;
            ASSERT_TRUE(k2.loadOpenSshKeyV1(body, pw, log)) << log.text;
            // The package's keys carry their own file name as comment, for example rsa-psw.key.
            EXPECT_STREQ(k2.m_keyComment.getString(), base.c_str());
            if (!pw.isEmpty()) {
                XString none;
                keytest::TextLog l2;
                // An encrypted file without a password has to be refused, not loaded as a public
                // key from its readable part.
                EXPECT_FALSE(k2.loadOpenSshKeyV1(body, none, l2));
            } else {
                _vmPublicKey k3;
                EXPECT_TRUE(k3.loadAnyFormat(true, file, log)) << log.text;
                // The OpenSSH certificate of the key yields its public key.
                DataBuffer cert;
                // Certificates are read only in the branch without a password, from names such as
                // rsa-nopsw.key-cert.pub. Here a missing file is a failure, not a skip.
                ASSERT_TRUE(readBin(dir + base + "-cert.pub", cert));
                _vmPublicKey fromCert;
                ASSERT_TRUE(fromCert.loadAnyFormat(false, cert, log)) << log.text;
                EXPECT_EQ(pubBlobB64(fromCert), pubBlobB64(pub));
            }
        }
    }
    if (seen == 0) VM_SKIP(package) << "cryptography vectors missing";
    // A package that holds only some of the 8 pairs fails here, while one that holds none is
    // skipped above.
    EXPECT_EQ(seen, 8);
}
