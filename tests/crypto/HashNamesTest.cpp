// The identifier and name tables: display names, lower-case names, digest lengths, OIDs and
// the three name parsers, as table tests.
#include <gtest/gtest.h>

#include "crypto/Hash.h"
#include "crypto/HashAlgorithms.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

namespace {

// Checks the hash, cipher and MAC naming functions by walking constant tables and comparing what
// the calls return and write with the row. The identifier rows are used in both directions: number
// to names, lengths and OID, then OID text back to number. Two hash-name parsers run over separate
// tables because they accept different spellings, and the cipher and MAC tests keep their tables
// local. Several output buffers start with junk text, so a function that appended, or left old
// text after a failure, would be noticed. The tests share only constant tables, so their order
// does not matter.
struct IdRow {
    int id;
    const char *display;
    const char *lower; // null: hashAlg_intToStr reports false
    // Expected from hashLen even for unsupported identifiers; numbers outside the table's named
    // range expect 16, not 0.
    unsigned int len;
    const char *oid;   // null: no OID
    // Also selects the expected outputLen: an unsupported row must give 0 there although its len
    // is not 0.
    bool supported;
};

// The last four rows probe numbers outside 1 to 22 and expect the same answers as identifier 14. A
// new identifier needs a row here, and 23 must then stop being listed as unknown.
const IdRow kIds[] = {
    {1, "SHA-1", "sha1", 20, "1.3.14.3.2.26", true},
    {2, "SHA-384", "sha384", 48, "2.16.840.1.101.3.4.2.2", true},
    {3, "SHA-512", "sha512", 64, "2.16.840.1.101.3.4.2.3", true},
    {4, "MD2", "md2", 16, "1.2.840.113549.2.2", true},
    {5, "MD5", "md5", 16, "1.2.840.113549.2.5", true},
    {6, "HAVAL", "haval", 16, nullptr, false},
    {7, "SHA-256", "sha256", 32, "2.16.840.1.101.3.4.2.1", true},
    {8, "MD4", "md4", 16, nullptr, true},
    {9, "RIPEMD128", "ripemd128", 16, nullptr, true},
    {10, "RIPEMD160", "ripemd160", 20, nullptr, true},
    {11, "RIPEMD256", "ripemd256", 32, nullptr, true},
    {12, "RIPEMD320", "ripemd320", 40, nullptr, true},
    {13, "GOST", "GOST R 34.11-94", 16, nullptr, false},
    {14, "None", nullptr, 16, nullptr, false},
    {15, "SHA1_96", nullptr, 12, nullptr, true},
    {16, "ssl_shamd5", nullptr, 16, nullptr, false},
    {17, "SHA256-TREE-HASH", "sha256-tree-hash", 32, nullptr, true},
    {18, "SHA256-TREE-COMBINE", "sha256-tree-combine", 32, nullptr, true},
    {19, "SHA3-224", "sha3-224", 28, "2.16.840.1.101.3.4.2.7", true},
    {20, "SHA3-256", "sha3-256", 32, "2.16.840.1.101.3.4.2.8", true},
    {21, "SHA3-384", "sha3-384", 48, "2.16.840.1.101.3.4.2.9", true},
    {22, "SHA3-512", "sha3-512", 64, "2.16.840.1.101.3.4.2.10", true},
    {0, "None", nullptr, 16, nullptr, false},
    {-1, "None", nullptr, 16, nullptr, false},
    {23, "None", nullptr, 16, nullptr, false},
    {99, "None", nullptr, 16, nullptr, false},
};

TEST(HashIdTable, NamesLengthsAndOids)
{
    for (const IdRow &r : kIds) {
        SCOPED_TRACE(r.id);
        // The junk text must be gone afterwards, so hashName has to replace the buffer's contents,
        // not append to them.
        StringBuffer name("junk");
        _vmHash::hashName(r.id, name);
        EXPECT_STREQ(name.getString(), r.display);

        StringBuffer lower;
        EXPECT_EQ(CryptDefs::hashAlg_intToStr(r.id, lower), r.lower != nullptr);
        // When the call reports false the buffer must be empty, so no fallback name may be
        // written.
        EXPECT_STREQ(lower.getString(), r.lower ? r.lower : "");

        EXPECT_EQ(_vmHash::hashLen(r.id), r.len);
        EXPECT_EQ(_vmHash::isSupported(r.id), r.supported);
        // The two length functions differ on purpose in two cases. Identifier 15 has hashLen 12
        // but outputLen 20, and an unsupported one such as 6 has hashLen 16 but outputLen 0. Code
        // that sizes a digest buffer needs to know which of them it calls.
        EXPECT_EQ(_vmHash::outputLen(r.id), r.supported ? (r.id == 15 ? 20u : r.len) : 0u);

        StringBuffer oid("junk");
        EXPECT_EQ(_vmHash::getPkcs1OidText(r.id, oid), r.oid != nullptr);
        // A row without an OID expects the junk text to be cleared as well as a false result.
        EXPECT_STREQ(oid.getString(), r.oid ? r.oid : "");
        if (r.oid) {
            // The way back must return the same number, so no two rows may share an OID.
            EXPECT_EQ(_vmHash::oidToHashAlg(oid), r.id);
            unsigned int arcs[9];
            int n = 0;
            ASSERT_TRUE(_vmHash::getPkcs1OidArcs(r.id, arcs, n));
            StringBuffer joined;
            // Rebuilds the dotted text from the numeric arcs, with a dot before each arc but the
            // first, so the numeric and text forms cannot drift apart.
            for (int i = 0; i < n; ++i) {
                if (i) joined.appendChar('.');
                joined.append(arcs[i]);
            }
            EXPECT_STREQ(joined.getString(), r.oid);
            // The condition covers all three comparisons: 1.3.14.3.2.26 has 6 arcs, while
            // 2.16.840.1.101.3.4.2.1 has 9, which fills the array exactly.
            EXPECT_EQ(n, r.id == 1 || r.id == 4 || r.id == 5 ? 6 : 9);
        } else {
            unsigned int arcs[9] = {7};
            // 42 is a marker: a failed lookup must leave the count as the caller set it.
            int n = 42;
            EXPECT_FALSE(_vmHash::getPkcs1OidArcs(r.id, arcs, n));
            EXPECT_EQ(n, 42);
        }
    }
}

TEST(HashIdTable, NoHyphenAndLogName)
{
    StringBuffer s;
    // One buffer serves all three calls without being cleared, so each call has to overwrite the
    // previous name.
    _vmHash::hashNameNoHyphen(7, s);
    EXPECT_STREQ(s.getString(), "SHA256");
    _vmHash::hashNameNoHyphen(17, s);
    // Every hyphen goes, not just the first: SHA256-TREE-HASH loses two.
    EXPECT_STREQ(s.getString(), "SHA256TREEHASH");
    _vmHash::hashNameNoHyphen(19, s);
    EXPECT_STREQ(s.getString(), "SHA3224");

    // Keeps the last name and value pair it is handed, joined by an equals sign, so the test can
    // compare the whole log entry as one string.
    struct Capture : LogBase {
        bool LogData(const char *name, const char *value) override
        {
            got = std::string(name) + "=" + value;
            return true;
        }
        std::string got;
    } log;
    _vmHash::logHashName(2, log);
    EXPECT_EQ(log.got, "hashAlg=SHA-384");
}

TEST(HashIdTable, OidToHashAlgIsExact)
{
    // Besides the unassigned numbers, the list holds a known OID with one more arc, one with a
    // leading space, and the empty string. The lookup may therefore neither match a prefix nor
    // trim its input.
    const char *none[] = {"2.16.840.1.101.3.4.2.4", "1.3.14.3.2.26.0", " 1.3.14.3.2.26", "", "1.2.643.2.2.9"};
    for (const char *o : none) {
        StringBuffer s(o);
        EXPECT_EQ(_vmHash::oidToHashAlg(s), 0) << o; // SHA-224 has no identifier; GOST no DigestInfo OID
    }
}

// One row for either hash-name parser; name may be null, and id 0 means the name is not
// recognised.
struct NameCase {
    const char *name;
    int id;
};

// The lenient parser. Unknown names give 0 (an error for the caller); only a missing or blank
// name falls back to SHA-1.
const NameCase kLenient[] = {
    {"SHA-256", 7},        {"sha_256", 7},           {"  Sha 256  ", 7},     {"SHA256Digest", 7},
    {"sha256", 7},         {"SHA-384", 2},           {"SHA3-384", 21},       {"sha3", 20},
    {"SHA3-224", 19},      {"sha3_512", 22},         {"SHA3-256", 20},       {"SHA1_96", 15},
    {"sha1-96", 15},       {"SHA-1", 1},             {"sha1", 1},            {"RIPEMD-256", 11},
    {"ripemd160", 10},     {"RIPEMD128", 9},         {"ripemd-320", 12},     {"hmac-md5", 5},
    {"MD5", 5},            {"md2", 4},               {"MD4", 8},             {"SHA-512", 3},
    {"sha256-tree-hash", 17}, {"SHA256TreeCombine", 18}, {"gost", 13},       {"GOST R 34.11-94", 13},
    {"", 1},               {"   ", 1},               {nullptr, 1},
    {"ripemd", 0},         {"whirlpool", 0},         {"HAVAL", 0},           {"ssl_shamd5", 5},
    {"blake2b", 0},        {"digest", 0},         {"ssl_shamd5-x", 5}, // contains "md5"
};

TEST(HashNameParsers, Lenient)
{
    // A null name is replaced by a readable text for the failure message only; the parser itself
    // still receives the null pointer.
    for (const NameCase &c : kLenient) EXPECT_EQ(_vmHash::hashId(c.name), c.id) << (c.name ? c.name : "(null)");
}

// The strict parser: SHA-1/SHA-2 names must match exactly after removing '-'.
const NameCase kStrict[] = {
    {"SHA-384", 2},  {"sha1", 1},     {"SHA256", 7},   {"sha-512", 3},          {"SHA3-256", 20},
    {"sha3-224", 19}, {"SHA3-512", 22}, {"sha3", 20},  {"md2", 4},              {"MD4", 8},
    {"md5", 5},      {"RIPEMD-128", 9}, {"ripemd160", 10}, {"ripemd256", 11},   {"ripemd320", 12},
    {"haval", 6},    {"GOST R 34.11-94", 13}, {"sha256-tree-hash", 17}, {"SHA256-TREE-COMBINE", 18},
    {"", 1},         {nullptr, 1},    {" \t", 1},
    {"sha_256", 0},  {"rsa-sha384", 0}, {"sha 256", 0}, {"whirlpool", 0},      {"sha1_96", 0},
};

// The two parsers are not interchangeable. "sha_256" is 7 for the lenient one and 0 here,
// "sha1_96" is 15 there and 0 here, while "haval" is 0 there and 6 here.
TEST(HashNameParsers, Strict)
{
    for (const NameCase &c : kStrict)
        EXPECT_EQ(CryptDefs::hashAlg_strToInt(c.name), c.id) << (c.name ? c.name : "(null)");
}

// GOST gets an OID by name here, although getPkcs1OidText finds none for identifier 13 and
// oidToHashAlg does not accept this one.
TEST(HashNameParsers, NameToOid)
{
    const struct {
        const char *name;
        const char *oid;
    } cases[] = {{"SHA-256", "2.16.840.1.101.3.4.2.1"}, {"sha1", "1.3.14.3.2.26"}, {"sha3-512", "2.16.840.1.101.3.4.2.10"},
                 {"gost", "1.2.643.2.2.9"},            {"md5", "1.2.840.113549.2.5"}, {"md4", nullptr},
                 {"ripemd160", nullptr},               {"whirlpool", nullptr},        {"sha1-96", nullptr}};
    for (const auto &c : cases) {
        StringBuffer out("junk");
        EXPECT_EQ(_vmHash::hashNameToOid(c.name, out), c.oid != nullptr) << c.name;
        EXPECT_STREQ(out.getString(), c.oid ? c.oid : "") << c.name;
    }
}

// Identifiers 3 and 6 are separate Blowfish entries with their own names. 444, 777 and numbers
// outside 1 to 12 must give false and an empty name.
TEST(CipherNames, IdToName)
{
    const struct {
        int id;
        const char *name;
    } cases[] = {{1, "pki"},  {2, "aes"},   {3, "blowfish_old"}, {4, "twofish"}, {5, "none"},  {6, "blowfish"},
                 {7, "des"},  {8, "rc2"},   {9, "arc4"},         {10, "pbes1"},  {11, "pbes2"}, {12, "chacha"},
                 {444, nullptr}, {777, nullptr}, {0, nullptr},   {13, nullptr},  {-2, nullptr}};
    for (const auto &c : cases) {
        StringBuffer out;
        EXPECT_EQ(CryptDefs::encryptAlg_intToStr(c.id, out), c.name != nullptr) << c.id;
        EXPECT_STREQ(out.getString(), c.name ? c.name : "") << c.id;
    }
}

TEST(CipherNames, NameToId)
{
    const struct {
        const char *name;
        int id;
        // Tells a real match from the fallback: "aes" and "serpent" both give 2, but only the
        // first is known. "AES-256" also counts as unknown.
        bool known;
    } cases[] = {
        {"aes", 2, true},        {"AES", 2, true},          {"AES-256", 2, false},   {"Rijndael", 2, true},
        {"rjindael", 2, true},   {"blowfish2", 6, true},    {"blowfish", 6, true},   {"blowfish_old", 3, true},
        {"blowfish-old", 2, false}, {"pbes1", 10, true},    {"PBES2", 11, true},     {"twofish", 4, true},
        {"des", 7, true},        {"3DES", 7, true},         {"tripledes", 7, true},  {"TDES", 7, true},
        {"rc2", 8, true},        {"chacha20", 12, true},    {"chacha20-poly1305", 12, true},
        {"ARCFOUR128", 9, true}, {"rc4", 9, true},          {"arc4", 9, true},      {"pki", 1, true},
        {"none", 5, true},       {" aes ", 2, true},        {"", 2, false},          {nullptr, 2, false},
        {"serpent", 2, false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected value, so the check fails if the parser does not
        // write the flag.
        bool known = !c.known;
        EXPECT_EQ(CryptDefs::encryptAlg_strToInt(c.name, &known), c.id) << (c.name ? c.name : "(null)");
        EXPECT_EQ(known, c.known) << (c.name ? c.name : "(null)");
        // The flag is optional: a null pointer must be accepted and must not change the
        // identifier.
        EXPECT_EQ(CryptDefs::encryptAlg_strToInt(c.name, nullptr), c.id);
    }
}

TEST(MacNames, Both)
{
    const struct {
        int id;
        const char *name;
    } ids[] = {{1, "hmac"}, {2, "poly1305"}, {3, "umac"}, {7, "hmac"}, {0, "hmac"}};
    // Unlike the cipher lookup, this one has no failure result: the unknown numbers 7 and 0 return
    // true with the name "hmac".
    for (const auto &c : ids) {
        StringBuffer out;
        EXPECT_TRUE(CryptDefs::macAlg_intToStr(c.id, out));
        EXPECT_STREQ(out.getString(), c.name);
    }
    const struct {
        const char *name;
        int id;
    } names[] = {{"hmac", 1}, {"HMAC", 1}, {"poly1305", 2}, {"Poly-1305", 2}, {"umac", 3}, {" UMAC ", 3},
                 {"gmac", 1}, {"", 1},     {nullptr, 1}};
    // Unknown, empty and null names all fall back to 1, and no flag tells the caller that this
    // happened.
    for (const auto &c : names) EXPECT_EQ(CryptDefs::macAlg_strToInt(c.name), c.id) << (c.name ? c.name : "(null)");
}

} // namespace
