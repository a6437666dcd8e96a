// WinZip AES and the traditional cipher on their own: pieces of any size give the same bytes,
// the password limits, and the verifier; an output file that cannot be created fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ZipTestUtil.h"
#include "foundation/LogBase.h"
#include "zip/PwdProtect.h"
#include "zip/WinZipAes.h"
#include "common/TestSkip.h"

using namespace ziptest;
using velmora::PwdProtect;
using velmora::WinZipAes;

namespace {

// Gives the ciphertext of plain followed by its 10-byte MAC. Password and salt are fixed, so two
// results for one mode can differ only through where the pieces were cut. piece must be above 0,
// or the loop would never advance.
Bytes encryptInPieces(const Bytes &plain, unsigned piece, int mode)
{
    velmora::LogNull log;
    WinZipAes aes;
    unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, verifier[2];
    EXPECT_TRUE(aes.fcrypt_init(mode, (const unsigned char *)"pw", 2, salt, verifier, log));
    Bytes out = plain;
    // The last piece is cut to what is left: 1000 bytes in pieces of 513 go in as 513 and then
    // 487.
    for (size_t i = 0; i < out.size(); i += piece) {
        unsigned n = (unsigned)std::min<size_t>(piece, out.size() - i);
        aes.fcrypt_encrypt(out.data() + i, n);
    }
    unsigned char mac[10];
    // The MAC runs over the ciphertext of all the pieces, so it is taken only after the last one.
    aes.fcrypt_end(mac);
    out.insert(out.end(), mac, mac + 10);
    return out;
}

TEST(ZipCrypt, AesCounterModeGivesTheSameBytesInAnyPieces)
{
    // 1000 bytes are 62 counter blocks and 8 bytes over, so even the single call ends inside a
    // block.
    Bytes plain(1000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = (unsigned char)(i * 7);
    for (int mode : {1, 2, 3}) {
        // A piece larger than the data makes one call, the reference for the cut runs.
        Bytes whole = encryptInPieces(plain, 100000, mode);
        for (unsigned piece : {1u, 15u, 16u, 17u, 513u})
            EXPECT_TRUE(whole == encryptInPieces(plain, piece, mode)) << mode << " " << piece;
        // Decryption restores the plain text and the same MAC.
        velmora::LogNull log;
        WinZipAes aes;
        unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, verifier[2];
        ASSERT_TRUE(aes.fcrypt_init(mode, (const unsigned char *)"pw", 2, salt, verifier, log));
        Bytes c(whole.begin(), whole.end() - 10);
        // The cut after 5 bytes leaves 11 bytes of the first counter block's key stream, which the
        // second call must take up.
        aes.fcrypt_decrypt(c.data(), 5);
        aes.fcrypt_decrypt(c.data() + 5, (unsigned)c.size() - 5);
        EXPECT_TRUE(c == plain);
        EXPECT_TRUE(aes.wzDecryptFinalize(whole.data() + whole.size() - 10, log, false));
    }
}

// Decryption in pieces that cut the 16-byte counter blocks and the 64-byte SHA-1 blocks at
// every offset (whole blocks run through the one-pass MAC-and-decrypt kernel where the CPU
// has it, the rest the separate way) gives the plain text and the MAC of one call.
TEST(ZipCrypt, AesDecryptionInAnyPiecesRestoresPlainTextAndMac)
{
    // The shift adds one more every 512 bytes and reaches only 136, so no two aligned 512-byte
    // stretches are alike and a misplaced chunk shows.
    Bytes plain(70000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = (unsigned char)(i * 13 + (i >> 9));
    for (int mode : {1, 2, 3}) {
        const Bytes whole = encryptInPieces(plain, 100000, mode);
        for (unsigned piece : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 1000u, 20000u, 32768u, 100000u}) {
            velmora::LogNull log;
            // Counter and MAC state carry over from call to call, so each piece size starts with a
            // fresh object.
            WinZipAes aes;
            unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, verifier[2];
            ASSERT_TRUE(aes.fcrypt_init(mode, (const unsigned char *)"pw", 2, salt, verifier, log));
            Bytes c(whole.begin(), whole.end() - 10);
            for (size_t i = 0; i < c.size(); i += piece)
                aes.fcrypt_decrypt(c.data() + i, (unsigned)std::min<size_t>(piece, c.size() - i));
            EXPECT_TRUE(c == plain) << mode << " " << piece;
            EXPECT_TRUE(aes.wzDecryptFinalize(whole.data() + whole.size() - 10, log, false)) << mode << " " << piece;
        }
    }
}

TEST(ZipCrypt, PasswordLengthLimitAndVerifier)
{
    velmora::LogNull log;
    unsigned char salt[16] = {0}, v[2];
    std::string p128(128, 'a'), p129(129, 'a');
    WinZipAes aes;
    EXPECT_TRUE(aes.fcrypt_init(3, (const unsigned char *)p128.data(), 128, salt, v, log));
    EXPECT_FALSE(aes.fcrypt_init(3, (const unsigned char *)p129.data(), 129, salt, v, log));
    // The password is fine here; the mode alone, one above the highest accepted, makes it fail.
    EXPECT_FALSE(aes.fcrypt_init(4, (const unsigned char *)"x", 1, salt, v, log));
    // VerifyPassword: 0 bytes pass, 19 bytes are too few.
    XS pwd("x");
    bool bad = true;
    EXPECT_TRUE(WinZipAes::VerifyPassword(salt, 0, pwd, 1, log, bad));
    // The smallest WinZip AES entry has 8 salt bytes, 2 verifier bytes and a 10-byte MAC, 20 in
    // all, so 19 is one short.
    unsigned char data[19] = {0};
    EXPECT_FALSE(WinZipAes::VerifyPassword(data, 19, pwd, 1, log, bad));
    // 100 is no AES key length; both helpers fall back to the values of the shortest key.
    EXPECT_EQ(8u, WinZipAes::saltLenForKeyLength(100));
    EXPECT_EQ(1, WinZipAes::modeForKeyLength(100));
}

TEST(ZipCrypt, TraditionalHeaderChecksTheCrcByteAndDecryptsInPieces)
{
    velmora::LogNull log;
    XS pwd("secret");
    PwdProtect enc;
    unsigned char hdr[12];
    enc.cryptHeader("ansi", pwd, 0xA1B2C3D4u, hdr, log);
    PwdProtect dec;
    dec.initKeys("ansi", pwd, log);
    EXPECT_TRUE(dec.checkPassword(hdr, 0, 0xA1B2C3D4u, false, log));
    PwdProtect wrong;
    wrong.initKeys("ansi", pwd, log);
    // The password is right here. With true, the check byte is compared with the high byte of
    // 0x1200, 0x12, while the header was made with the CRC's top byte, 0xA1.
    EXPECT_FALSE(wrong.checkPassword(hdr, 0x1200, 0xA1B2C3D4u, true, log));
    Bytes plain(300, 'z'), c1 = plain, c2 = plain;
    PwdProtect a, b;
    a.initKeys("ansi", pwd, log);
    b.initKeys("ansi", pwd, log);
    // One buffer call and 300 single-byte calls from the same starting keys must agree; encode
    // changes its byte in place.
    a.encodeBuffer(c1.data(), (unsigned)c1.size());
    for (auto &ch : c2)
        b.encode(ch);
    EXPECT_TRUE(c1 == c2);
    PwdProtect d;
    d.initKeys("ansi", pwd, log);
    // The keys move on with each byte, so the second call continues at byte 100 without a new
    // initKeys.
    d.decodeBuffer(c1.data(), 100);
    d.decodeBuffer(c1.data() + 100, 200);
    EXPECT_TRUE(c1 == plain);
}

TEST(ZipCrypt, AnOutputFileThatCannotBeCreatedFailsTheEntry)
{
    if (access("/usr/bin/python3", X_OK) != 0)
        VM_SKIP(package) << "Debian's python3 not installed";
    std::string root = makeTempDir("nocreate");
    std::string script = root + "/m.py";
    // The blocked entry comes first, so ok.txt can only appear if extraction goes on after the
    // failure. It is also empty, so there is no data whose writing could fail instead.
    writeText(script, "import zipfile, sys\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                      "z.writestr('Thumbs.db', b'')\nz.writestr('ok.txt', b'ok')\nz.close()\n");
    ASSERT_EQ(0, run("/usr/bin/python3 " + script + " " + root + "/a.zip"));
    std::string target = root + "/t";
    mkdir(target.c_str(), 0755);
    // A directory in the way stops the file's creation even for root, which a read-only target
    // would not.
    mkdir((target + "/Thumbs.db").c_str(), 0755);  // a directory where the file must go
    ZipHolder z;
    XS p(root + "/a.zip"), dir(target);
    ASSERT_TRUE(z->OpenZip(p, nullptr));
    // One failed entry turns the whole result into -1, although the other is written.
    EXPECT_EQ(-1, z->Unzip(dir, nullptr));
    EXPECT_NE(std::string::npos, errorText(*z.z).find("UnzipFailedFilename"));
    EXPECT_TRUE(exists(target + "/ok.txt"));
    run("rm -rf " + root);
}

} // namespace
