// The one-pass SHA-1 and WinZip counter-mode decryption against the two separate passes
// (sha1Blocks, then aescore::ctrLe64): every key length, runs of 1 to 65 blocks, a counter
// that wraps its 64 bits; and the refusals that leave everything untouched (no SHA
// instructions allowed, a key expanded for the portable AES).
#include <gtest/gtest.h>

#include <cstring>

#include "CipherTestUtil.h"
#include "crypto/AesCore.h"
#include "crypto/DigestBlocks.h"
#include "crypto/DigestCommon.h"
#include "crypto/Sha1AesCtr.h"
#include "common/TestSkip.h"

using namespace velmora;
using ct::Bytes;

namespace {

// The one-pass routine mixes SHA and AES instructions in one loop, so both have to be present. The
// AES side is asked of aescore, the SHA side of the digest feature flags.
bool onePassAvailable()
{
    return aescore::hardwareAvailable() && digest::cpuFeatures().shaNi;
}

TEST(Sha1AesCtr, OnePassMatchesTheSeparatePasses)
{
    if (!onePassAvailable()) VM_SKIP(machine) << "CPU without SHA and AES instructions";
    for (unsigned keyLen : {16u, 24u, 32u}) {
        const Bytes key = ct::randomBytes(keyLen, keyLen + 3);
        aescore::AesKey k;
        aescore::expandKey(key.data(), keyLen, k);
        // The counter is the low 8 bytes, little-endian. The second start is 2^64 - 3, so the four
        // AES blocks of even a one-block run use ...fd, ...fe, ...ff and then 0. The upper 8 bytes
        // are non-zero there, so a stray carry into them would show in both the counter and the
        // plaintext.
        for (const char *start : {"01000000000000000000000000000000", "fdffffffffffffff0011223344556677"}) {
            for (size_t nb : {1u, 2u, 3u, 7u, 64u, 65u}) {
                const Bytes cipher = ct::randomBytes(64 * nb, (uint32_t)(nb * 13 + keyLen));
                uint32_t h1[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}, h2[5];
                memcpy(h2, h1, sizeof(h1));
                // Both plaintext buffers start as copies of the ciphertext because the decryption
                // runs in place. The reference hash reads the untouched cipher buffer, since the
                // digest covers the ciphertext.
                Bytes ctr1 = ct::hex(start), ctr2 = ctr1, plain1 = cipher, plain2 = cipher;
                digest::sha1BlocksPortable(h1, cipher.data(), nb);
                // One 64-byte SHA-1 block spans four 16-byte AES blocks, hence 4 * nb here against
                // nb for the hash.
                aescore::ctrLe64(k, ctr1.data(), plain1.data(), plain1.data(), 4 * nb);
                ASSERT_TRUE(digest::sha1ThenCtrLe64(h2, k, ctr2.data(), plain2.data(), nb));
                EXPECT_EQ(0, memcmp(h1, h2, sizeof(h1))) << keyLen << " " << start << " " << nb;
                EXPECT_EQ(ctr1, ctr2) << keyLen << " " << start << " " << nb;
                EXPECT_EQ(plain1, plain2) << keyLen << " " << start << " " << nb;
            }
        }
        aescore::wipe(k);
    }
}

TEST(Sha1AesCtr, RefusesWithoutTouchingAnything)
{
    const Bytes key = ct::randomBytes(32, 5), data0 = ct::randomBytes(128, 6);
    uint32_t h[5] = {1, 2, 3, 4, 5};
    Bytes ctr = ct::hex("01000000000000000000000000000000"), data = data0;
    aescore::AesKey k;
    aescore::expandKey(key.data(), 32, k);
    // k was expanded under the normal settings, so this refusal has to come from the digest side.
    // The switch goes back at once, or it would also decide the second case.
    digest::setPortableOnly(true);
    EXPECT_FALSE(digest::sha1ThenCtrLe64(h, k, ctr.data(), data.data(), 2));
    digest::setPortableOnly(false);
    const bool wasAllowed = aescore::hardwareAllowed();
    aescore::setHardwareAllowed(false);
    // The key is expanded while AES hardware is off, then the setting is restored before the call.
    // What is left to refuse is the form of the key itself.
    aescore::AesKey portable;
    aescore::expandKey(key.data(), 32, portable);
    aescore::setHardwareAllowed(wasAllowed);
    EXPECT_FALSE(digest::sha1ThenCtrLe64(h, portable, ctr.data(), data.data(), 2));
    const uint32_t same[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(0, memcmp(h, same, sizeof(h)));
    EXPECT_EQ(ct::hex("01000000000000000000000000000000"), ctr);
    EXPECT_EQ(data0, data);
    aescore::wipe(k);
    aescore::wipe(portable);
}

} // namespace
