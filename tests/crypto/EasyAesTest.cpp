// Password-keyed AES: ciphertexts decrypt with `openssl enc -d -aes-N-cbc -K <key> -iv 0`,
// with the key computed by Python's hashlib as MD5(pass) || MD5(base64(pass)).
#include <gtest/gtest.h>

#include <string>

#include "ToolRunner.h"
#include "crypto/EasyAes.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// The first test computes its keys with Python and decrypts with openssl, so a machine lacking
// either tool skips instead of failing.
bool haveTools() { return tools::executable("/usr/bin/python3") && tools::executable("/usr/bin/openssl"); }

// Prints both digests as 64 hex digits and cuts them to the key size: 16 bytes keep 32 digits, the
// first digest alone; 24 bytes add the first 8 bytes of the second; 32 bytes keep both. The shell
// command puts the pass phrase in single quotes, so it must not contain one.
std::string passKeyHex(const std::string &pass, int keyBytes)
{
    std::string out;
    tools::run("/usr/bin/python3 -c 'import hashlib,base64,sys; p=sys.argv[1].encode(); "
               "sys.stdout.write((hashlib.md5(p).digest()+hashlib.md5(base64.b64encode(p)).digest()).hex())' '" +
                   pass + "'",
               out);
    return out.substr(0, (size_t)keyBytes * 2);
}

} // namespace

TEST(EasyAes, PassPhraseCiphertextsDecryptWithOpenssl)
{
    if (!haveTools()) VM_SKIP(package) << "python3 or openssl missing";
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string pass = "correct horse battery";
    // Lengths 3, 16 and 43: less than a block, exactly one block, and two blocks with a partial
    // third.
    const std::string plains[] = {"abc", std::string(16, 'x'), "The quick brown fox jumps over the lazy dog"};
    for (int bits : {128, 192, 256}) {
        for (const std::string &plain : plains) {
            DataBuffer noKey, cipher;
            LogNull log;
            ASSERT_TRUE(EasyAes::encryptData(bits, pass.c_str(), noKey, (const unsigned char *)plain.data(),
                                             (unsigned)plain.size(), cipher, log));
            // Padding adds at least one byte, so a full block grows by another: 3 gives 16, 16
            // gives 32, 43 gives 48.
            EXPECT_EQ(cipher.getSize(), (plain.size() / 16 + 1) * 16);
            std::string path = dir.path() + "/c.bin";
            ASSERT_TRUE(tools::writeFile(path, cipher.getData2(), cipher.getSize()));
            std::string out;
            // Without -nopad openssl checks and strips the padding itself, so equal output
            // confirms key, zero IV and padding together.
            ASSERT_TRUE(tools::run("openssl enc -d -aes-" + std::to_string(bits) + "-cbc -K " +
                                       passKeyHex(pass, bits / 8) + " -iv 00000000000000000000000000000000 -in " + path,
                                   out));
            EXPECT_EQ(out, plain) << bits;

            DataBuffer back;
            ASSERT_TRUE(EasyAes::decryptData(bits, pass.c_str(), noKey, cipher.getData2(), cipher.getSize(), back, log));
            EXPECT_EQ(std::string((const char *)back.getData2(), back.getSize()), plain);
        }
    }
}

// With a null pass phrase the key buffer is used: ten ASCII digits, 0x30 to 0x39, then six zero
// bytes to fill 16.
TEST(EasyAes, RawKeysAreExtendedWithZeros)
{
    if (!haveTools()) VM_SKIP(package) << "openssl missing";
    tools::ScratchDir dir;
    DataBuffer key;
    key.append("0123456789", 10);
    DataBuffer cipher;
    LogNull log;
    ASSERT_TRUE(EasyAes::encryptData(128, nullptr, key, (const unsigned char *)"raw key text", 12, cipher, log));
    std::string path = dir.path() + "/c.bin";
    ASSERT_TRUE(tools::writeFile(path, cipher.getData2(), cipher.getSize()));
    std::string out;
    ASSERT_TRUE(tools::run("openssl enc -d -aes-128-cbc -K 30313233343536373839000000000000 -iv "
                           "00000000000000000000000000000000 -in " + path,
                           out));
    EXPECT_EQ(out, "raw key text");
}

TEST(EasyAes, StringForms)
{
    LogNull log;
    StringBuffer s;
    s.append("abc");
    ASSERT_TRUE(EasyAes::aesEncryptString(256, "pw", s, log));
    // One 16-byte block in base64 is five full groups and one leftover byte: 24 characters, the
    // last two "==".
    EXPECT_EQ(s.getSize(), 24u);
    EXPECT_EQ(std::string(s.getString()).substr(22), "==");
    ASSERT_TRUE(EasyAes::aesDecryptString(256, "pw", s, log));
    EXPECT_STREQ(s.getString(), "abc");

    // Empty text succeeds and stays empty; no padding block is produced for it.
    StringBuffer empty;
    EXPECT_TRUE(EasyAes::aesEncryptString(256, "pw", empty, log));
    EXPECT_EQ(empty.getSize(), 0u);

    StringBuffer t;
    t.append("text");
    // A refused call also clears the string, so the caller's plain text does not remain in it.
    EXPECT_FALSE(EasyAes::aesEncryptString(256, nullptr, t, log));
    EXPECT_EQ(t.getSize(), 0u);

    StringBuffer notBase64;
    notBase64.append("!!!not base64!!!");
    EXPECT_FALSE(EasyAes::aesDecryptString(256, "pw", notBase64, log));
    EXPECT_EQ(notBase64.getSize(), 0u);

    // A wrong pass phrase is refused by the padding check rather than giving garbage.
    StringBuffer w;
    // A wrong key can still give valid padding by chance, for instance when the last byte decrypts
    // to 1, so changing these strings may need another choice.
    w.append("secret value");
    ASSERT_TRUE(EasyAes::aesEncryptString(128, "right", w, log));
    EXPECT_FALSE(EasyAes::aesDecryptString(128, "wrong", w, log));
    EXPECT_EQ(w.getSize(), 0u);
}
