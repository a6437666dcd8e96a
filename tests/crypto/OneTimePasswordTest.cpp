// RFC 2289 Appendix C: MD4, MD5 and SHA-1 one-time passwords for sequence numbers 0, 1, 99.
#include <gtest/gtest.h>

#include <string>

#include "crypto/OneTimePassword.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

namespace {

// Computes one-time passwords and compares their hex text with the RFC 2289 vectors, then checks
// how algorithm names and seeds are read. A small helper passes each case to calculateOtp and
// returns the text, so both tests compare plain strings.
std::string otp(const char *pass, const char *seed, int count, const char *alg)
{
    StringBuffer out;
    OneTimePassword::calculateOtp(pass, seed, count, alg, out);
    return out.getString();
}

} // namespace

TEST(OneTimePassword, Rfc2289AppendixC)
{
    struct Case {
        const char *pass;
        const char *seed;
        // The number of extra hash rounds after the initial one: 0 is the folded first digest, and
        // 99 applies the hash and fold 99 more times.
        int count;
        const char *alg;
        // The 64-bit result as four groups of four upper-case hex digits. Each group is followed
        // by a space, the last one too, and the comparison includes it.
        const char *hex;
    } cases[] = {
        {"This is a test.", "TeSt", 0, "md4", "D185 4218 EBBB 0B51 "},
        {"This is a test.", "TeSt", 1, "md4", "6347 3EF0 1CD0 B444 "},
        {"This is a test.", "TeSt", 99, "md4", "C5E6 1277 6E6C 237A "},
        {"AbCdEfGhIjK", "alpha1", 0, "md4", "5007 6F47 EB1A DE4E "},
        {"AbCdEfGhIjK", "alpha1", 1, "md4", "65D2 0D19 49B5 F7AB "},
        {"AbCdEfGhIjK", "alpha1", 99, "md4", "D150 C82C CE6F 62D1 "},
        {"OTP's are good", "correct", 0, "md4", "849C 79D4 F6F5 5388 "},
        {"OTP's are good", "correct", 1, "md4", "8C09 92FB 2508 47B1 "},
        {"OTP's are good", "correct", 99, "md4", "3F3B F4B4 145F D74B "},
        {"This is a test.", "TeSt", 0, "md5", "9E87 6134 D904 99DD "},
        {"This is a test.", "TeSt", 1, "md5", "7965 E054 36F5 029F "},
        {"This is a test.", "TeSt", 99, "md5", "50FE 1962 C496 5880 "},
        {"AbCdEfGhIjK", "alpha1", 0, "md5", "8706 6DD9 644B F206 "},
        {"AbCdEfGhIjK", "alpha1", 1, "md5", "7CD3 4C10 40AD D14B "},
        {"AbCdEfGhIjK", "alpha1", 99, "md5", "5AA3 7A81 F212 146C "},
        {"OTP's are good", "correct", 0, "md5", "F205 7539 43DE 4CF9 "},
        {"OTP's are good", "correct", 1, "md5", "DDCD AC95 6F23 4937 "},
        {"OTP's are good", "correct", 99, "md5", "B203 E28F A525 BE47 "},
        {"This is a test.", "TeSt", 0, "sha1", "BB9E 6AE1 979D 8FF4 "},
        {"This is a test.", "TeSt", 1, "sha1", "63D9 3663 9734 385B "},
        {"This is a test.", "TeSt", 99, "sha1", "87FE C776 8B73 CCF9 "},
        {"AbCdEfGhIjK", "alpha1", 0, "sha1", "AD85 F658 EBE3 83C9 "},
        {"AbCdEfGhIjK", "alpha1", 1, "sha1", "D07C E229 B5CF 119B "},
        {"AbCdEfGhIjK", "alpha1", 99, "sha1", "27BC 7103 5AAF 3DC6 "},
        {"OTP's are good", "correct", 0, "sha1", "D51F 3E99 BF8E 6F0B "},
        {"OTP's are good", "correct", 1, "sha1", "82AE B52D 9437 74E4 "},
        {"OTP's are good", "correct", 99, "sha1", "4F29 6A74 FE15 67EC "},
    };
    // The three hashes share the same pass phrases, seeds and counts, so the message names the
    // algorithm as well.
    for (const Case &c : cases)
        EXPECT_EQ(otp(c.pass, c.seed, c.count, c.alg), c.hex) << c.pass << " " << c.count << " " << c.alg;
}

TEST(OneTimePassword, AlgorithmNamesAndSeedCase)
{
    // Seed "test" gives the value listed for "TeSt", so the seed's case is ignored, as is that of
    // the algorithm name.
    EXPECT_EQ(otp("This is a test.", "test", 0, "MD5"), "9E87 6134 D904 99DD ");
    // The "otp-" prefix is optional: this equals the plain "md4" result.
    EXPECT_EQ(otp("This is a test.", "TeSt", 0, "otp-md4"), "D185 4218 EBBB 0B51 ");
    EXPECT_EQ(otp("This is a test.", "TeSt", 0, "otp-sha1"), "BB9E 6AE1 979D 8FF4 ");
    // An empty or null algorithm name selects SHA-1, shown by the sha1 value for count 0. A caller
    // that forgets the name gets a password, not an error.
    EXPECT_EQ(otp("This is a test.", "TeSt", 0, ""), "BB9E 6AE1 979D 8FF4 ");
    EXPECT_EQ(otp("This is a test.", "TeSt", 0, nullptr), "BB9E 6AE1 979D 8FF4 ");
    // The pass phrase keeps its case.
    EXPECT_NE(otp("THIS IS A TEST.", "TeSt", 0, "md5"), "9E87 6134 D904 99DD ");
}
