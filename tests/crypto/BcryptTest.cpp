// bcrypt against published vectors and python3-bcrypt; bcrypt_pbkdf against OpenSSH's values
// and python3-bcrypt's kdf.
#include <gtest/gtest.h>

#include <string>

#include "ToolRunner.h"
#include "crypto/Bcrypt.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

const char *kPython = "/usr/bin/python3";

// Checks for the interpreter first, then lets it try the import; a missing module makes python3
// exit with an error, and the redirect keeps its traceback out of the test output.
bool havePythonBcrypt()
{
    std::string out;
    return tools::executable(kPython) && tools::run(std::string(kPython) + " -c 'import bcrypt' 2>/dev/null", out);
}

std::string hexOf(const DataBuffer &db)
{
    static const char *h = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < db.getSize(); ++i) {
        // High half of the byte first: 0x5b becomes "5b".
        s += h[db.getData2()[i] >> 4];
        s += h[db.getData2()[i] & 15];
    }
    return s;
}

// Hashes with the settings taken from a salt text, which may also be a complete hash. A failure
// comes back as "(failed)", which cannot equal a bcrypt text, so a comparison with an expected
// hash reports it.
std::string hashOf(const char *password, const char *salt)
{
    _vmBcrypt b;
    StringBuffer out;
    LogNull log;
    if (!b.bcrypt2(password, salt, out, log)) return "(failed)";
    return out.getString();
}

} // namespace

// The OpenBSD / Openwall vectors; revision b gives the same 31 hash characters.
TEST(Bcrypt, PublishedVectors)
{
    struct Case {
        const char *password;
        const char *hash;
    } cases[] = {
        {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
        {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
        {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
    };
    for (const Case &c : cases) {
        // The whole expected hash is passed as the salt. Its first 29 characters are the settings
        // ("$2a$05$" is 7, the salt 22); the remaining 31 are the part being checked.
        EXPECT_EQ(hashOf(c.password, c.hash), c.hash) << c.password;
        std::string b = c.hash;
        // Index 2 is the revision letter in "$2a$". The result must carry the new letter and
        // otherwise match.
        b[2] = 'b';
        EXPECT_EQ(hashOf(c.password, b.c_str()), b);
    }
}

TEST(Bcrypt, AgreesWithPythonBcrypt)
{
    if (!havePythonBcrypt()) VM_SKIP(package) << "python3-bcrypt missing";
    const char *passwords[] = {"secret", "p\xC3\xA4ssw\xC3\xB6rd", "a much longer pass phrase with spaces"};
    const char *salts[] = {"$2a$04$abcdefghijklmnopqrstuu", "$2b$06$0123456789ABCDEFGHIJKu",
                           "$2b$08$./ABCDEFGHIJKLMNOPQRSTu"};
    for (const char *pw : passwords) {
        for (const char *salt : salts) {
            // Python decodes its arguments with surrogateescape, so encoding with the same handler
            // gives back the original password bytes, the UTF-8 letters included. The single
            // quotes around the last two arguments stop the shell from expanding the dollar signs
            // in the salt; a password added to the list must not contain a single quote itself.
            std::string cmd = std::string(kPython) + " -c 'import bcrypt,sys; sys.stdout.write(bcrypt.hashpw(" +
                              "sys.argv[1].encode(\"utf-8\", \"surrogateescape\"), sys.argv[2].encode()).decode())' '" +
                              pw + "' '" + salt + "'";
            std::string expected;
            ASSERT_TRUE(tools::run(cmd, expected));
            EXPECT_EQ(hashOf(pw, salt), expected) << pw << " " << salt;
        }
    }
}

TEST(Bcrypt, GeneratedSaltsHashAndVerify)
{
    _vmBcrypt b;
    LogNull log;
    StringBuffer salt;
    ASSERT_TRUE(b.genSalt(5, salt, log));
    // 7 characters of version and cost plus 22 of salt.
    EXPECT_EQ(salt.getSize(), 29u);
    EXPECT_EQ(std::string(salt.getString()).substr(0, 7), "$2a$05$");
    StringBuffer hash;
    // This overload takes a cost, here 4, in place of a salt text. The result is 29 characters of
    // settings and 31 of hash, 60 together.
    ASSERT_TRUE(b.bcrypt("hunter2", 4, hash, log));
    EXPECT_EQ(hash.getSize(), 60u);
    EXPECT_TRUE(b.verify("hunter2", hash.getString(), log));
    EXPECT_FALSE(b.verify("hunter3", hash.getString(), log));
    // The hash text itself serves as salt text and reproduces itself.
    EXPECT_EQ(hashOf("hunter2", hash.getString()), hash.getString());
}

TEST(Bcrypt, OnlyTheFirst72BytesCount)
{
    std::string p72(72, 'x');
    std::string p80 = p72 + "yyyyyyyy";
    const char *salt = "$2b$04$abcdefghijklmnopqrstuu";
    EXPECT_EQ(hashOf(p72.c_str(), salt), hashOf(p80.c_str(), salt));
    // The terminating zero counts as a key byte: 71 characters and the zero fill the 72 bytes and
    // differ from 72 characters in the last one. The check also shows that hashing worked, since
    // two "(failed)" results would be equal.
    EXPECT_NE(hashOf(std::string(71, 'x').c_str(), salt), hashOf(p72.c_str(), salt));
}

TEST(Bcrypt, MalformedSaltTexts)
{
    // The rows break one thing at a time: the length, the version, the revision, the '$' after the
    // cost, a 21-character salt, costs just outside 4 to 31, and a '!' that is not in bcrypt's
    // base-64 alphabet. Messages are matched as substrings of the log.
    struct Case {
        const char *salt;
        const char *message;
    } cases[] = {
        {"$2a$05", "salt is too short."},
        {"$1$05$CCCCCCCCCCCCCCCCCCCCC.", "The salt version is invalid.  Must begin with $2"},
        {"$2x$05$CCCCCCCCCCCCCCCCCCCCC.", "The salt revision version is invalid.  Must equal 'a', 'b' or 'y'"},
        {"$2a$055CCCCCCCCCCCCCCCCCCCCC.", "The number of rounds is missing."},
        {"$2a$05$CCCCCCCCCCCCCCCCCCCCC", "salt is too short.."},
        {"$2a$03$CCCCCCCCCCCCCCCCCCCCC.", "Number of rounds must be between 4 and 31 inclusive."},
        {"$2a$32$CCCCCCCCCCCCCCCCCCCCC.", "Number of rounds must be between 4 and 31 inclusive."},
        {"$2a$05$!CCCCCCCCCCCCCCCCCCCC.", "Salt must be 16 bytes."},
    };
    for (const Case &c : cases) {
        _vmBcrypt b;
        StringBuffer out;
        // Old text in the buffer, so that the size check below shows a failed call empties it.
        out.append("stale");
        _vmLogger log;
        EXPECT_FALSE(b.bcrypt2("pw", c.salt, out, log)) << c.salt;
        EXPECT_EQ(out.getSize(), 0u);
        StringBuffer text;
        log.getText(text);
        EXPECT_NE(std::string(text.getString()).find(c.message), std::string::npos) << c.salt << ": " << text.getString();
    }
}

// bcrypt_pbkdf: the value of OpenSSH's regression test, python3-bcrypt's kdf for other
// lengths (stride 2 at 48 bytes, stride 3 at 65), and the argument limits.
TEST(Bcrypt, PbkdfVectors)
{
    _vmBcrypt b;
    LogNull log;
    DataBuffer out;
    ASSERT_TRUE(b.bcryptPbkdf("password", 8, (const unsigned char *)"salt", 4, 4, 32, out, log));
    EXPECT_EQ(hexOf(out), "5bbf0cc293587f1c3635555c27796598d47e579071bf427e9d8fbe842aba34d9");

    if (havePythonBcrypt()) {
        // The key is built from 32-byte blocks whose bytes are spread over the output with a
        // stride of the length divided by 32, rounded up: 1 for 1 and 16 bytes, 4 for 100.
        unsigned lengths[] = {1, 16, 48, 65, 100};
        for (unsigned len : lengths) {
            std::string expected;
            // The doubled backslashes leave the escapes for Python to read, so its salt starts
            // with a real zero byte. ignore_few_rounds silences the warning Python gives for a
            // count as low as 3.
            ASSERT_TRUE(tools::run(std::string(kPython) + " -c 'import bcrypt,sys; sys.stdout.write(bcrypt.kdf(" +
                                       "b\"correct horse\", b\"\\x00\\x01salty\", " + std::to_string(len) +
                                       ", 3, ignore_few_rounds=True).hex())'",
                                   expected));
            // The salt length is given as 7 because a string length would stop at the leading zero
            // byte: two escaped bytes and "salty".
            ASSERT_TRUE(b.bcryptPbkdf("correct horse", 13, (const unsigned char *)"\x00\x01salty", 7, 3, len, out, log));
            EXPECT_EQ(hexOf(out), expected) << len;
        }
    }

    // In order: an empty output, one byte over the limit of 1024, no rounds and an empty password.
    EXPECT_FALSE(b.bcryptPbkdf("pw", 2, (const unsigned char *)"s", 1, 1, 0, out, log));
    EXPECT_FALSE(b.bcryptPbkdf("pw", 2, (const unsigned char *)"s", 1, 1, 1025, out, log));
    EXPECT_FALSE(b.bcryptPbkdf("pw", 2, (const unsigned char *)"s", 1, 0, 32, out, log));
    EXPECT_FALSE(b.bcryptPbkdf("pw", 0, (const unsigned char *)"s", 1, 1, 32, out, log));
    // The buffer held a derived key before the refused calls, so an empty one shows that refusal
    // clears it.
    EXPECT_EQ(out.getSize(), 0u);
}
