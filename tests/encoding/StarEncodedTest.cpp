// RFC 2231 extended parameter values, against the RFC's examples and Python's e-mail package.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "EncTestUtil.h"
#include "encoding/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Decodes one value and hands back its charset only if asked. The check inside means every value
// passed here, broken escapes included, must make the decoder return true.
std::string star(const std::string &value, const char *defaultCharset, std::string *charset = nullptr)
{
    StringBuffer v(value.c_str()), out, cs;
    // Filled beforehand, so the tests that expect an empty charset prove the decoder clears the
    // old content.
    cs.setString("stale");
    LogNull log;
    EXPECT_TRUE(ContentCoding::decodeStarEncoded(v, defaultCharset, out, cs, log));
    if (charset)
        *charset = cs.getString();
    return out.getString();
}

} // namespace

TEST(StarEncoded, RfcExamplesAndCharsets)
{
    std::string cs;
    EXPECT_EQ(star("us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A", nullptr, &cs), "This is ***fun***");
    EXPECT_EQ(cs, "us-ascii");
    // The byte A3 is U+00A3 in ISO-8859-1, which is C2 A3 in the UTF-8 result. The charset name
    // comes back in lower case.
    EXPECT_EQ(star("ISO-8859-1'en'%A3rates", nullptr, &cs), "\xC2\xA3rates");
    EXPECT_EQ(cs, "iso-8859-1");
    EXPECT_EQ(star("UTF-8''%E2%82%AC%20rates", nullptr, &cs), "\xE2\x82\xAC rates");
    EXPECT_EQ(cs, "utf-8");
    // "+" is no space in these values; broken escapes stay.
    EXPECT_EQ(star("utf-8''a+b%20c", nullptr), "a+b c");
    EXPECT_EQ(star("utf-8''%zz%", nullptr), "%zz%");
    // No charset in the value: the default one, else UTF-8.
    EXPECT_EQ(star("''%E9t%E9", "iso-8859-1", &cs), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(cs, "");
    // Without any quotes the whole string is the value, and the default charset still applies.
    EXPECT_EQ(star("%E9t%E9", "iso-8859-1", &cs), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(star("caf%C3%A9", nullptr), "caf\xC3\xA9");
    // One quote is not enough to mark off a charset, so it stays as text.
    EXPECT_EQ(star("a'b", nullptr), "a'b");
    EXPECT_EQ(star("", nullptr, &cs), "");
    EXPECT_EQ(cs, "");
    // An unknown charset leaves the bytes as they are.
    EXPECT_EQ(star("x-unknown''%41", nullptr), "A");
}

TEST(StarEncoded, AgreesWithPythonsParameterDecoding)
{
    const std::vector<std::string> values = {
        "us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A",
        "iso-8859-1'en'%A3rates",
        "UTF-8''%E2%82%AC%20rates",
        "utf-8''a+b%20c",
        "''abc",
        "utf-8'de'Gr%C3%BC%C3%9Fe.txt",
        "windows-1252''%80%20euro",
        "utf-8''%zz%",
    };
    // One value per line, so no value may hold a newline itself.
    std::string input;
    for (const std::string &v : values)
        input += v + "\n";
    int status = 0;
    // The slice drops the empty piece after the last newline. Names are printed as hex, so
    // non-ASCII text does not depend on Python's output encoding.
    std::string py = enctest::python("import sys,email\n"
                                     "for l in sys.stdin.read().split('\\n')[:-1]:\n"
                                     "  m=email.message_from_string('Content-Disposition: attachment; filename*='+l+'\\n\\nx')\n"
                                     "  print(m.get_filename().encode().hex())\n",
                                     input, &status);
    if (status != 0 || py.empty())
        VM_SKIP(package) << "python3 not usable";
    std::istringstream is(py);
    for (const std::string &v : values) {
        std::string expect;
        // Python prints one line per value in input order, which keeps both sides in step.
        std::getline(is, expect);
        EXPECT_EQ(star(v, nullptr), enctest::unhex(expect)) << v;
    }
}
