// The key sizes the SSH key object's RSA and DSA generators are given, at and beyond the ends
// of the int range and of the generators' ranges: a size outside is refused with the
// generator's own message and leaves no key; nothing computed from the size may overflow
// first (the sanitizer build aborts on a signed overflow).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "api/VmString.h"
#include "ssh/VmSshKey.h"

namespace {

struct SizeCase {
    bool rsa;  // GenerateRsaKey, else GenerateDsaKey
    int bits;
    bool ok;
    const char *logText;
    const char *reason;
};

const char *const kRsaRange = "invalid modulus size";
const char *const kDsaRange = "Invalid group size / modulus size";

const SizeCase kCases[] = {
    {true, INT_MAX, false, kRsaRange, "largest int: its byte count must not overflow"},
    {true, INT_MAX - 7, false, kRsaRange, "the last size whose rounding up fits in an int"},
    {true, INT_MAX - 6, false, kRsaRange, "the first size whose rounding up would overflow"},
    {true, INT_MIN, false, kRsaRange, "smallest int"},
    {true, -1, false, kRsaRange, "negative"},
    {true, 0, false, kRsaRange, "zero"},
    {true, 504, false, kRsaRange, "63 bytes: one byte below the range"},
    {true, 505, true, "numBits: 505", "64 bytes: the bottom of the range (a 512-bit key)"},
    {true, 8193, false, kRsaRange, "1025 bytes: one byte above the range"},
    {false, INT_MAX, false, kDsaRange, "largest int: its byte count must not overflow"},
    {false, INT_MAX - 6, false, kDsaRange, "the first size whose rounding up would overflow"},
    {false, INT_MIN, false, kDsaRange, "smallest int"},
    {false, -1, false, kDsaRange, "negative"},
    {false, 0, false, kDsaRange, "zero"},
    {false, 160, false, kDsaRange, "p of 20 bytes is no larger than q"},
    {false, 161, true, "numBits: 161", "p of 21 bytes: the bottom of the range"},
    {false, 4249, false, kDsaRange, "p of 532 bytes: one byte above the range"},
};

} // namespace

TEST(SshKeySize, GeneratorsRefuseSizesOutOfRangeWithoutOverflow)
{
    for (const SizeCase &c : kCases) {
        SCOPED_TRACE(std::string(c.rsa ? "rsa " : "dsa ") + std::to_string(c.bits) + " (" + c.reason + ")");
        VmSshKey key;
        key.put_Utf8(true);
        ASSERT_TRUE(key.GenerateEd25519Key());
        const bool ok = c.rsa ? key.GenerateRsaKey(c.bits, 65537) : key.GenerateDsaKey(c.bits);
        const std::string log = key.lastErrorText() ? key.lastErrorText() : "";
        ASSERT_EQ(ok, c.ok) << log;
        EXPECT_EQ(key.get_LastMethodSuccess(), c.ok);
        EXPECT_NE(log.find(c.logText), std::string::npos) << log;
        // The size is logged as given.
        EXPECT_NE(log.find("numBits: " + std::to_string(c.bits)), std::string::npos) << log;
        if (!ok) {
            // A refused size leaves no key, never the one held before.
            EXPECT_STREQ(key.keyType(), "none");
            continue;
        }
        EXPECT_STREQ(key.keyType(), c.rsa ? "rsa" : "dsa");
        EXPECT_EQ(key.get_IsRsaKey(), c.rsa);
        EXPECT_EQ(key.get_IsDsaKey(), !c.rsa);
    }
}
