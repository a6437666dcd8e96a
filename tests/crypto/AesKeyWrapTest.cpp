// RFC 3394 AES key wrap: the RFC's examples, the NIST SP 800-38F KW files, and the failure
// paths (lengths, wrong KEK: output wiped).
#include <gtest/gtest.h>

#include "CipherTestUtil.h"
#include "crypto/Aes.h"
#include "foundation/SecretCipher.h"
#include "common/TestSkip.h"

using namespace velmora;
using ct::Bytes;

// The cases pair KEKs of 16, 24 and 32 bytes with key data no longer than the KEK. Each wrapped
// value is 8 bytes longer than its data, since the wrap adds one 64-bit integrity block: 16 bytes
// become 24 and 32 become 40.
TEST(AesKeyWrap, Rfc3394Examples)
{
    struct Case {
        const char *kek, *data, *wrapped;
    } cases[] = {
        {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
         "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
        {"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
         "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "00112233445566778899AABBCCDDEEFF",
         "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
        {"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF0001020304050607",
         "031D33264E15D33268F24EC260743EDCE1C6C7DDEE725A936BA814915C6762D2"},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF0001020304050607",
         "A8F9BC1612C68B3FF6E6F4FBE30E71E4769C8B80A32CB8958CD5D17D6B254DA1"},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
         "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"},
    };
    for (const Case &c : cases) {
        DataBuffer kek, data, wrapped, back;
        ct::set(kek, ct::hex(c.kek));
        ct::set(data, ct::hex(c.data));
        ct::CaptureLog log;
        ASSERT_TRUE(_vmCrypt::aesKeyWrap(kek, data, wrapped, log)) << log.all;
        // The expected text is in upper case, so it is parsed and printed again to get the same
        // letter case as toHex produces.
        EXPECT_EQ(ct::toHex(wrapped), ct::toHex(ct::hex(c.wrapped)));
        ASSERT_TRUE(_vmCrypt::aesKeyUnwrap(kek, wrapped, back, log)) << log.all;
        EXPECT_TRUE(back.equals(data));
    }
}

TEST(AesKeyWrap, NistKwFiles)
{
    if (!ct::haveVectors()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    // Counts the records checked. If the files loaded as empty lists, the loops would pass without
    // testing anything, and the minimums at the end catch that.
    int wraps = 0, unwraps = 0, rejects = 0;
    for (int bits : {128, 192, 256}) {
        // The AE files hold wrap records and the AD files below hold unwrap records, some of which
        // are marked as having to fail.
        for (const ct::Record &r : ct::load(ct::vec("keywrap/kwtestvectors/KW_AE_" + std::to_string(bits) + ".txt"))) {
            DataBuffer kek, p, out;
            ct::set(kek, r.bin("K"));
            ct::set(p, r.bin("P"));
            LogNull log;
            ASSERT_TRUE(_vmCrypt::aesKeyWrap(kek, p, out, log));
            ASSERT_EQ(ct::toHex(out), ct::toHex(r.bin("C")));
            ++wraps;
        }
        for (const ct::Record &r : ct::load(ct::vec("keywrap/kwtestvectors/KW_AD_" + std::to_string(bits) + ".txt"))) {
            DataBuffer kek, c, out;
            ct::set(kek, r.bin("K"));
            ct::set(c, r.bin("C"));
            ct::CaptureLog log;
            const bool ok = _vmCrypt::aesKeyUnwrap(kek, c, out, log);
            // A record marked as failing has to be refused by the integrity check, which the
            // message shows, and must leave no output behind.
            if (r.fail) {
                ASSERT_FALSE(ok);
                ASSERT_EQ(out.getSize(), 0u);
                ASSERT_TRUE(log.hasError("KEK is not the correct key."));
                ++rejects;
            } else {
                ASSERT_TRUE(ok) << log.all;
                ASSERT_EQ(ct::toHex(out), ct::toHex(r.bin("P")));
                ++unwraps;
            }
        }
    }
    EXPECT_GT(wraps, 100);
    EXPECT_GT(unwraps, 100);
    EXPECT_GT(rejects, 50);
}

TEST(AesKeyWrap, LengthsAndFailures)
{
    DataBuffer kek;
    ct::set(kek, ct::hex("000102030405060708090A0B0C0D0E0F"));

    // 16 bytes of key data, the least RFC 3394 wraps, wrap to 24 and come back.
    DataBuffer sixteen, w, back;
    ct::set(sixteen, ct::hex("00112233445566778899AABBCCDDEEFF"));
    LogNull nl;
    ASSERT_TRUE(_vmCrypt::aesKeyWrap(kek, sixteen, w, nl));
    EXPECT_EQ(w.getSize(), 24u);
    ASSERT_TRUE(_vmCrypt::aesKeyUnwrap(kek, w, back, nl));
    EXPECT_TRUE(back.equals(sixteen));

    // Lengths that must be refused in each direction. Wrapping 8 bytes fails although 8 is a
    // multiple of 8, because two blocks are the least. Unwrapping 16 bytes fails too, since that
    // would leave only 8 bytes of key data beside the integrity block; the shortest valid wrap is
    // 24.
    struct Bad {
        unsigned len;
        bool wrap;
    } bad[] = {{12, true}, {0, true}, {4, true}, {8, true}, {8, false}, {16, false}, {20, false}, {0, false}};
    for (const Bad &b : bad) {
        DataBuffer in, out;
        // The output starts with old content, so the size check below proves that a refused call
        // empties the buffer and doesn't merely leave it alone.
        out.appendStr("previous");
        ct::set(in, Bytes(b.len, 0x5A));
        ct::CaptureLog log;
        const bool ok = b.wrap ? _vmCrypt::aesKeyWrap(kek, in, out, log) : _vmCrypt::aesKeyUnwrap(kek, in, out, log);
        EXPECT_FALSE(ok) << b.len;
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_TRUE(log.hasError("Key data must be a multiple of 8 bytes in length, at least 16.")) << log.all;
        // The message must also give the length received, including 0 for empty input.
        EXPECT_NE(log.all.find("keyDataLen=" + std::to_string(b.len)), std::string::npos) << log.all;
    }

    // A different KEK is detected by the integrity check; nothing is handed back.
    DataBuffer data, wrapped, other, out;
    ct::set(data, ct::hex("00112233445566778899AABBCCDDEEFF"));
    ASSERT_TRUE(_vmCrypt::aesKeyWrap(kek, data, wrapped, nl));
    // This KEK differs from the first in a single bit, 00 against 10 in the leading byte, and has
    // a valid length. Only the integrity check can tell the two apart.
    ct::set(other, ct::hex("100102030405060708090A0B0C0D0E0F"));
    ct::CaptureLog log;
    EXPECT_FALSE(_vmCrypt::aesKeyUnwrap(other, wrapped, out, log));
    EXPECT_TRUE(log.hasError("KEK is not the correct key."));
    EXPECT_EQ(out.getSize(), 0u);
    // The key data must not show up in the log as hex text.
    EXPECT_EQ(log.all.find(ct::toHex(data)), std::string::npos);

    // A tampered wrap fails the same way.
    wrapped.getData2()[10] ^= 1;
    // One bit of byte 10 was flipped in place, so the length is still 24 and the call gets as far
    // as the integrity check, this time with the right KEK.
    EXPECT_FALSE(_vmCrypt::aesKeyUnwrap(kek, wrapped, out, nl));
    EXPECT_EQ(out.getSize(), 0u);

    // An empty KEK is refused.
    DataBuffer none;
    EXPECT_FALSE(_vmCrypt::aesKeyWrap(none, data, out, nl));
}

// A KEK that is no AES key length is refused, not zero-extended or cut.
TEST(AesKeyWrap, OddKekLengthsAreRefused)
{
    DataBuffer data;
    ct::set(data, ct::hex("00112233445566778899AABBCCDDEEFF"));
    // The lengths lie beside and between the valid 16, 24 and 32. 48 is there because being a
    // multiple of 16 is not enough.
    for (unsigned n : {1u, 15u, 17u, 20u, 31u, 33u, 48u}) {
        DataBuffer kek, w, back;
        ct::set(kek, Bytes(n, 0x11));
        ct::CaptureLog log;
        EXPECT_FALSE(_vmCrypt::aesKeyWrap(kek, data, w, log)) << n;
        EXPECT_TRUE(log.hasError("The key-encryption key must be 16, 24 or 32 bytes.")) << log.all;
        EXPECT_EQ(w.getSize(), 0u);
        DataBuffer wrapped;
        // 24 bytes is the least that unwrap takes, so the length of the wrapped data gives no
        // cause for refusal.
        ct::set(wrapped, Bytes(24, 0x22));
        EXPECT_FALSE(_vmCrypt::aesKeyUnwrap(kek, wrapped, back, log)) << n;
    }
}

// Secrets in memory run AES-256-CBC (zero IV, PKCS#7) over the block functions installed
// from here: the same bytes as the framework's own CBC.
TEST(AesSecrets, InstalledBlockCipherMatchesTheFramework)
{
    // Must come before the first encrypt call, which works through the installed block functions.
    // Both calls here are static, so the installation isn't tied to an object in this test.
    _vmCryptAes2::installSecretCipher();
    ASSERT_TRUE(_vmSecretCipher::isInstalled());
    // 45 bytes is not a whole number of blocks, so the padding matters: PKCS#7 adds three bytes of
    // value 3 to reach 48.
    const Bytes key = ct::randomBytes(32, 5), secret = ct::randomBytes(45, 6);
    DataBuffer k, enc, dec;
    ct::set(k, key);
    LogNull nl;
    ASSERT_TRUE(_vmSecretCipher::encrypt(k, secret.data(), (unsigned)secret.size(), enc, nl));
    _vmCryptAes2 aes;
    _vmSymSettings s;
    // The length is in bits, so the 32-byte key is 256. Mode, IV and padding keep the defaults of
    // _vmSymSettings, and the comparison below depends on these being CBC, zero and PKCS#7.
    s.m_keyLength = 256;
    ct::set(s.m_secretKey, key);
    DataBuffer in, ours;
    ct::set(in, secret);
    ASSERT_TRUE(aes.encryptAll(s, in, ours, nl));
    EXPECT_TRUE(enc.equals(ours));
    // Decrypting with the same key must remove the padding again and return exactly the 45 bytes.
    ASSERT_TRUE(_vmSecretCipher::decrypt(k, enc.getData2(), enc.getSize(), dec, nl));
    EXPECT_EQ(ct::bytes(dec), secret);
}
