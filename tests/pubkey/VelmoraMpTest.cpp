// The big-integer layer: conversions against Python's int on random values, the documented
// edge cases, the modular arithmetic, and the primality wrappers against a table of primes,
// Carmichael numbers and strong pseudoprimes to base 2 (tests/pubkey/data/gen_primality.py).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/ToolRunner.h"
#include "common/VectorFile.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/VelmoraMp.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

const char *kPython = "/usr/bin/python3";

// A text that does not parse is recorded as a failed expectation and the test carries on, so a bad
// table entry shows up here first and then again in whatever is compared with it.
mp_int fromDec(const std::string &s)
{
    mp_int m;
    EXPECT_TRUE(VelmoraMp::mpint_from_radix(m, s.c_str(), 10));
    return m;
}

// mpint_to_radix reports success as 0. Returning a std::string makes the callers' EXPECT_EQ
// compare contents rather than pointers.
std::string toRadix(const mp_int &m, int radix)
{
    StringBuffer sb;
    EXPECT_EQ(0, VelmoraMp::mpint_to_radix(m, sb, radix));
    return sb.getString();
}

std::string dbHex(const DataBuffer &db) { return vectors::toHex(db.getData2(), db.getSize()); }

// Splitting on white space cannot yield an empty field, so the Python programs print "-" for one
// and it becomes "" here, which keeps the column numbers fixed. Only a lone "-" is replaced; a
// negative number such as "-5" passes through unchanged.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string t;
    while (in >> t) w.push_back(t == "-" ? "" : t);
    return w;
}

// A Python program whose output lines the tests read; empty when Python cannot run.
std::string runPython(const std::string &program)
{
    // The script lies inside this directory, so the object has to stay in scope until the program
    // has run.
    tools::ScratchDir dir;
    if (!dir.ok()) return "";
    const std::string path = dir.path() + "/t.py";
    tools::writeText(path, program);
    std::string out;
    if (!tools::run(std::string(kPython) + " " + path, out)) return "";
    return out;
}

} // namespace

TEST(VelmoraMp, EdgeCasesOfTheConversions)
{
    LogNull log;
    mp_int zero;
    DataBuffer db;
    // Zero has no magnitude bytes: both writers succeed and leave the buffer empty. The text forms
    // differ from this and from each other: base64 refuses zero, radix text gives "0" and hex
    // gives "00".
    EXPECT_TRUE(VelmoraMp::mpint_to_db(zero, db));
    EXPECT_TRUE(VelmoraMp::unsigned_mpint_to_db(zero, db));
    EXPECT_EQ(0u, db.getSize());
    StringBuffer sb;
    EXPECT_FALSE(VelmoraMp::mpint_to_base64(zero, 0, sb, false, log));
    EXPECT_FALSE(VelmoraMp::mpint_to_base64url(zero, sb, log));
    EXPECT_EQ("0", toRadix(zero, 10));
    sb.clear();
    VelmoraMp::mpint_to_hex(zero, sb);
    EXPECT_STREQ("00", sb.getString());
    sb.clear();
    // The width counts bytes, not digits, so 2 gives four hex digits.
    VelmoraMp::mpint_to_hex_zero_extended(zero, 2, sb);
    EXPECT_STREQ("0000", sb.getString());

    mp_int v80;
    VelmoraMp::mp_set_int(v80, 0x80);
    db.clear();
    VelmoraMp::mpint_to_db(v80, db);
    EXPECT_EQ("80", dbHex(db));
    db.clear();
    // 0x80 has its top bit set, so this form puts a zero byte in front, which keeps a reader of
    // signed big-endian numbers from taking it as negative. mpint_to_db above writes the bare
    // magnitude.
    VelmoraMp::unsigned_mpint_to_db(v80, db);
    EXPECT_EQ("0080", dbHex(db));

    mp_int abc;
    VelmoraMp::mp_set_int(abc, 0xABC);
    sb.clear();
    // Hex output is always whole bytes: the three digits of 0xABC gain one leading zero, and a
    // width of 4 bytes pads them to eight digits.
    VelmoraMp::mpint_to_hex(abc, sb);
    EXPECT_STREQ("0ABC", sb.getString());
    sb.clear();
    VelmoraMp::mpint_to_hex_zero_extended(abc, 4, sb);
    EXPECT_STREQ("00000ABC", sb.getString());

    mp_int one;
    VelmoraMp::mp_set_int(one, 1);
    sb.clear();
    // With the flag set, a size of 3 gives two bytes; with it clear, the same size gives three.
    EXPECT_TRUE(VelmoraMp::mpint_to_base64(one, 3, sb, true, log));
    EXPECT_STREQ("AAE=", sb.getString());  // 00 01
    sb.clear();
    EXPECT_TRUE(VelmoraMp::mpint_to_base64(one, 3, sb, false, log));
    EXPECT_STREQ("AAAB", sb.getString());  // 00 00 01

    mp_int m;
    // "AQAB" decodes to the bytes 01 00 01, which is 65537. "AQ" shows that missing padding is
    // accepted, and the next call that white space around the text is skipped. Text with nothing
    // left to decode is a failure, not zero.
    EXPECT_TRUE(VelmoraMp::mpint_from_base64url(m, "AQAB", log));
    EXPECT_EQ(65537ul, VelmoraMp::mp_get_int(m));
    EXPECT_TRUE(VelmoraMp::mpint_from_base64url(m, "AQ", log));
    EXPECT_EQ(1ul, VelmoraMp::mp_get_int(m));
    EXPECT_TRUE(VelmoraMp::mpint_from_base64url(m, " \t AQAB\r\n", log));
    EXPECT_EQ(65537ul, VelmoraMp::mp_get_int(m));
    EXPECT_FALSE(VelmoraMp::mpint_from_base64url(m, "  ", log));
    EXPECT_FALSE(VelmoraMp::mpint_from_base64(m, "", log));
    EXPECT_FALSE(VelmoraMp::mpint_from_base64(m, nullptr, log));

    // Hex digits are read in either case: 0x1AF is 256 + 160 + 15 = 431.
    EXPECT_TRUE(VelmoraMp::mpint_from_radix(m, "1aF", 16));
    EXPECT_EQ(431ul, VelmoraMp::mp_get_int(m));
    // Reading stops at the first character that is not a digit of the radix and still succeeds, so
    // "12G4" yields 0x12. A true result therefore does not mean that the whole text was used.
    EXPECT_TRUE(VelmoraMp::mpint_from_radix(m, "12G4", 16));
    EXPECT_EQ(0x12ul, VelmoraMp::mp_get_int(m));
    // The sign is dropped for zero, so no negative zero can arise from text.
    EXPECT_TRUE(VelmoraMp::mpint_from_radix(m, "-0", 10));
    EXPECT_FALSE(VelmoraMp::mp_isneg(m));
    // Radixes run from 2 to 64. The reader refuses others with false, the writer below with -3 and
    // no output.
    EXPECT_FALSE(VelmoraMp::mpint_from_radix(m, "1", 65));
    EXPECT_FALSE(VelmoraMp::mpint_from_radix(m, "1", 1));
    // Radix 36 keeps case: 'a' is digit 36 there, which ends the reading.
    EXPECT_TRUE(VelmoraMp::mpint_from_radix(m, "Za", 36));
    EXPECT_EQ(35ul, VelmoraMp::mp_get_int(m));

    EXPECT_TRUE(VelmoraMp::mpint_from_radix(m, "-255", 10));
    EXPECT_EQ("-FF", toRadix(m, 16));
    sb.clear();
    EXPECT_EQ(-3, VelmoraMp::mpint_to_radix(m, sb, 1));
    EXPECT_EQ(-3, VelmoraMp::mpint_to_radix(m, sb, 65));
    EXPECT_EQ(0u, sb.getSize());
    EXPECT_EQ("-3/", toRadix(m, 64));  // 255 = 3 x 64 + 63

    // Leading zero bytes load to the same number; no bytes give zero.
    const unsigned char lead[] = {0, 0, 1, 2};
    EXPECT_TRUE(VelmoraMp::mpint_from_bytes(m, lead, 4));
    EXPECT_EQ(0x102ul, VelmoraMp::mp_get_int(m));
    // The size is that of the minimal magnitude: the two leading zero bytes of the input are not
    // remembered.
    EXPECT_EQ(2, VelmoraMp::mp_unsigned_bin_size(m));
    EXPECT_TRUE(VelmoraMp::mpint_from_bytes(m, lead, 0));
    EXPECT_TRUE(VelmoraMp::mp_iszero(m));

    // Copies are independent values.
    mp_int a;
    VelmoraMp::mp_set_int(a, 77);
    mp_int b(a);
    // Source and destination are the same number here. The change must reach b alone, so a still
    // reads 77, while c, assigned afterwards, reads 78.
    VelmoraMp::mp_add_d(b, 1, b);
    mp_int c;
    c = b;
    EXPECT_EQ(77ul, VelmoraMp::mp_get_int(a));
    EXPECT_EQ(78ul, VelmoraMp::mp_get_int(c));
}

TEST(VelmoraMp, ConversionsAgreeWithPythonInt)
{
    // Without the interpreter there is nothing to compare with, so the test is skipped rather than
    // failed.
    if (!tools::executable(kPython)) VM_SKIP(package) << "python3 not installed";
    // Each line: bytes-with-leading-zeros (hex), decimal, minimal bytes (hex), base64,
    // base64url without padding, radix 2, 8 and 36 texts. "-" stands for an empty field.
    const std::string out = runPython(R"PY(
import random, base64
random.seed(20260101)
def r36(n):
    d = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"; s = ""
    while n: s = d[n % 36] + s; n //= 36
    return s or "0"
vals = [0, 1, 127, 128, 255, 256, 65535, 65537, 2**64 - 1, 2**64, 2**2048 - 1]
for _ in range(300): vals.append(random.getrandbits(random.randint(1, 4200)))
for v in vals:
    nb = (v.bit_length() + 7) // 8
    lead = random.choice([0, 0, 1, 3])
    raw = v.to_bytes(nb + lead, 'big')
    mb = v.to_bytes(nb, 'big')
    b64 = base64.b64encode(mb).decode() if nb else "-"
    if nb > 2 and nb % 2 == 1 and mb[0] == 0: pass
    u = base64.urlsafe_b64encode(mb).decode().rstrip('=') if nb else "-"
    print(raw.hex() or "-", v, mb.hex() or "-", b64, u, format(v, 'b'), format(v, 'o'), r36(v))
)PY");
    if (out.empty()) VM_SKIP(package) << "python3 could not run";
    LogNull log;
    int n = 0;
    for (const std::string &line : tools::lines(out)) {
        const std::vector<std::string> w = words(line);
        // This must stop the test on a short line, because the columns up to w[7] are indexed
        // below without further checks.
        ASSERT_EQ(8u, w.size()) << line;
        const vectors::Bytes raw = vectors::fromHex(w[0]);
        mp_int m;
        ASSERT_TRUE(VelmoraMp::mpint_from_bytes(m, raw.data(), (int)raw.size()));
        EXPECT_EQ(w[1], toRadix(m, 10));
        DataBuffer db;
        ASSERT_TRUE(VelmoraMp::mpint_to_db(m, db));
        EXPECT_EQ(w[2], dbHex(db));
        // The spare byte keeps data() pointing at real storage when the value is zero and its size
        // is 0; the comparison below leaves it out.
        std::vector<unsigned char> direct((size_t)VelmoraMp::mp_unsigned_bin_size(m) + 1);
        EXPECT_EQ(0, VelmoraMp::mpint_to_bytes(m, direct.data()));
        EXPECT_EQ(w[2], vectors::toHex(direct.data(), direct.size() - 1));
        StringBuffer sb;
        // The base64 column is empty just for zero, so this expects a refusal there and success
        // everywhere else. On refusal the buffer must also stay empty.
        EXPECT_EQ(!w[3].empty(), VelmoraMp::mpint_to_base64(m, 0, sb, false, log));
        EXPECT_EQ(w[3], sb.getString());
        sb.clear();
        EXPECT_EQ(!w[4].empty(), VelmoraMp::mpint_to_base64url(m, sb, log));
        EXPECT_EQ(w[4], sb.getString());
        EXPECT_EQ(w[5], toRadix(m, 2));
        EXPECT_EQ(w[6], toRadix(m, 8));
        EXPECT_EQ(w[7], toRadix(m, 36));
        // And back from every text form.
        mp_int back;
        // Zero has no base64 text to read back, but its radix texts are "0", so the loop below
        // runs for it too.
        if (!w[3].empty()) {
            ASSERT_TRUE(VelmoraMp::mpint_from_base64(back, w[3].c_str(), log));
            EXPECT_EQ(0, VelmoraMp::mp_cmp(m, back));
            ASSERT_TRUE(VelmoraMp::mpint_from_base64url(back, w[4].c_str(), log));
            EXPECT_EQ(0, VelmoraMp::mp_cmp(m, back));
        }
        // The same number receives each reading in turn, so every call must replace the previous
        // value completely.
        for (int radix : {2, 8, 10, 36}) {
            const std::string text = radix == 2 ? w[5] : radix == 8 ? w[6] : radix == 10 ? w[1] : w[7];
            ASSERT_TRUE(VelmoraMp::mpint_from_radix(back, text.c_str(), radix));
            EXPECT_EQ(0, VelmoraMp::mp_cmp(m, back)) << radix;
        }
        StringBuffer hex;
        VelmoraMp::mpint_to_hex(m, hex);
        // Python's hex is lower case and empty for zero, while the writer under test gives upper
        // case and "00", so the expected text is adjusted first.
        StringBuffer want;
        want.append(w[2].empty() ? "00" : w[2].c_str());
        want.toUpperCase();
        EXPECT_STREQ(want.getString(), hex.getString());
        ++n;
    }
    // 11 fixed values and 300 random ones. A Python run cut short would otherwise pass with fewer
    // comparisons.
    EXPECT_EQ(311, n);
}

TEST(VelmoraMp, ModularArithmeticAgreesWithPython)
{
    if (!tools::executable(kPython)) VM_SKIP(package) << "python3 not installed";
    const std::string out = runPython(R"PY(
import random, math
random.seed(77)
for _ in range(120):
    bits = random.choice([64, 200, 521, 1024, 2048])
    m = random.getrandbits(bits) | 1 | (1 << (bits - 1))
    a = random.getrandbits(bits + 30); b = random.getrandbits(bits)
    e = random.getrandbits(random.choice([17, 256, bits]))
    inv = pow(a, -1, m) if math.gcd(a, m) == 1 else 0
    print(a, b, m, e, a + b, a - b, a * b, a // m, a % m, (a * b) % m, pow(a, e, m), inv,
          math.gcd(a, b), math.lcm(a, b), math.isqrt(a), a >> 67, a << 13, (a + b) % m)
)PY");
    if (out.empty()) VM_SKIP(package) << "python3 could not run";
    int n = 0;
    for (const std::string &line : tools::lines(out)) {
        const std::vector<std::string> w = words(line);
        ASSERT_EQ(18u, w.size());
        const mp_int a = fromDec(w[0]), b = fromDec(w[1]), m = fromDec(w[2]), e = fromDec(w[3]);
        mp_int r, q;
        // The operation is evaluated as the argument for rc, before the body runs, so r already
        // holds its result when it is printed. The index is both the column of Python's answer and
        // the label of a failure.
        auto check = [&](int idx, int rc) {
            EXPECT_EQ(0, rc) << idx;
            EXPECT_EQ(w[idx], toRadix(r, 10)) << idx;
        };
        check(4, VelmoraMp::mp_add(a, b, r));
        check(5, VelmoraMp::mp_sub(a, b, r));
        check(6, VelmoraMp::mp_mul(a, b, r));
        // Neither a nor m is negative, so Python's floor division and a truncating one give the
        // same quotient and remainder.
        EXPECT_EQ(0, VelmoraMp::mp_div(a, m, &q, &r));
        EXPECT_EQ(w[7], toRadix(q, 10));
        EXPECT_EQ(w[8], toRadix(r, 10));
        check(9, VelmoraMp::mp_mulmod(a, b, m, r));
        // The program sets the lowest and the highest bit of m, so this covers odd moduli of full
        // length only.
        check(10, VelmoraMp::mp_exptmod(a, e, m, r));
        // Python prints 0 where a and m share a factor and no inverse exists. As m is greater than
        // 1, a real inverse is never 0, so the marker is unambiguous.
        if (w[11] != "0") check(11, VelmoraMp::mp_invmod(a, m, r));
        check(12, VelmoraMp::mp_gcd(a, b, r));
        check(13, VelmoraMp::mp_lcm(a, b, r));
        check(14, VelmoraMp::mp_sqrt(a, r));
        check(15, VelmoraMp::mp_div_2d(a, 67, r, nullptr));
        check(16, VelmoraMp::mp_mul_2d(a, 13, r));
        check(17, VelmoraMp::mp_addmod(a, b, m, r));
        ++n;
    }
    EXPECT_EQ(120, n);
}

TEST(VelmoraMp, PrimalityAgreesWithTheTable)
{
    // Each entry is a kind and a decimal number; "P" marks a prime and any other kind counts as
    // composite. Reading just ends at the first malformed entry, which is why the totals are
    // checked after the loop.
    std::ifstream in(vectors::dataPath("primality.txt"));
    ASSERT_TRUE(in) << "primality.txt missing";
    std::string kind, dec;
    int primes = 0, composites = 0;
    while (in >> kind >> dec) {
        const mp_int m = fromDec(dec);
        bool isPrime = true;
        // The return value says whether the test could run; the verdict comes back in isPrime. It
        // starts as true, so a composite passes only if the call really clears it.
        ASSERT_TRUE(VelmoraMp::prime_is_prime(m, 8, isPrime));
        EXPECT_EQ(kind == "P", isPrime) << dec;
        if (kind == "P") {
            ++primes;
            // Every prime passes the raw rounds too.
            bool passed = false;
            // Numbers up to 2000 are judged by prime_is_prime alone.
            if (VelmoraMp::mp_cmp_d(m, 2000) == 1) {
                EXPECT_TRUE(VelmoraMp::prime_millerRabin(m, 0, 8, passed));
                EXPECT_TRUE(passed) << dec;
                EXPECT_TRUE(VelmoraMp::prime_fermat(m, 0, 8, passed));
                EXPECT_TRUE(passed) << dec;
            }
        } else {
            ++composites;
        }
    }
    EXPECT_GT(primes, 600);
    EXPECT_GT(composites, 250);

    // Strong pseudoprimes to base 2 pass the base-2 round and fail a later one; Carmichael
    // numbers pass Fermat to every base coprime to them.
    bool passed = false;
    // The two numbers after the value are the first base's index and the count of rounds. 2046 is
    // 2 x 1023 and 2^11 = 2048 leaves 1 modulo 2047; as 1023 is 11 x 93, 2^1023 leaves 1 too and
    // the base-2 round passes. The second round uses another base and exposes the number.
    const mp_int spsp = fromDec("2047");  // 23 x 89
    EXPECT_TRUE(VelmoraMp::prime_millerRabin(spsp, 0, 1, passed));
    EXPECT_TRUE(passed);
    EXPECT_TRUE(VelmoraMp::prime_millerRabin(spsp, 0, 2, passed));
    EXPECT_FALSE(passed);
    // 41040 is divisible by 6, 10, 12 and 40, each prime factor less one, so 2^41040 leaves 1
    // modulo every factor and hence modulo 41041.
    const mp_int carmichael = fromDec("41041");  // 7 x 11 x 13 x 41
    EXPECT_TRUE(VelmoraMp::prime_fermat(carmichael, 0, 1, passed));
    EXPECT_TRUE(passed);
}

TEST(VelmoraMp, PrimalityWrapperEdges)
{
    bool v = true;
    mp_int m;
    // 1619 is the 256th prime and 1621 the next one, so the pair straddles the point where a table
    // of the first 256 primes would end.
    VelmoraMp::mp_set_int(m, 1619);
    EXPECT_TRUE(VelmoraMp::prime_is_prime(m, 8, v));
    EXPECT_TRUE(v);
    VelmoraMp::mp_set_int(m, 1621);
    EXPECT_TRUE(VelmoraMp::prime_is_prime(m, 8, v));
    EXPECT_TRUE(v);
    // The round count must lie between 1 and 256. A refusal also sets the verdict to false, so v
    // does not keep the true of the call before.
    EXPECT_FALSE(VelmoraMp::prime_is_prime(m, 0, v));
    EXPECT_FALSE(v);
    EXPECT_FALSE(VelmoraMp::prime_is_prime(m, 257, v));
    EXPECT_TRUE(VelmoraMp::prime_is_prime(m, 256, v));
    EXPECT_TRUE(v);
    v = false;
    // Unlike prime_is_prime, the raw rounds accept a start or count outside the range and still
    // give a verdict. Resetting v to false first shows that the call wrote it.
    EXPECT_TRUE(VelmoraMp::prime_millerRabin(m, 5, 5, v));
    EXPECT_TRUE(v);
    v = false;
    EXPECT_TRUE(VelmoraMp::prime_fermat(m, 300, -4, v));
    EXPECT_TRUE(v);
    EXPECT_TRUE(VelmoraMp::prime_millerRabin(m, -3, 400, v));
    EXPECT_TRUE(v);
    // Negated in place to -1621: the call succeeds, and a negative number is not prime.
    VelmoraMp::mp_neg(m, m);
    EXPECT_TRUE(VelmoraMp::prime_is_prime(m, 8, v));
    EXPECT_FALSE(v);
}

TEST(VelmoraMp, RandomNumbers)
{
    mp_int a, b;
    ASSERT_TRUE(VelmoraMp::generateRandomUnsigned(a, 64));
    ASSERT_TRUE(VelmoraMp::generateRandomUnsigned(b, 64));
    // The size is an upper bound only, since random leading bytes may be zero. Two equal draws of
    // 64 bytes are too unlikely to upset the next check.
    EXPECT_LE(VelmoraMp::mp_unsigned_bin_size(a), 64);
    EXPECT_NE(0, VelmoraMp::mp_cmp(a, b));
    // No bytes requested gives zero, replacing the value a held.
    ASSERT_TRUE(VelmoraMp::generateRandomUnsigned(a, 0));
    EXPECT_TRUE(VelmoraMp::mp_iszero(a));
    mp_int bound;
    VelmoraMp::mp_set_int(bound, 7);
    int seen[7] = {0};
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(VelmoraMp::generateRandomBelow(a, bound));
        const unsigned long v = VelmoraMp::mp_get_int(a);
        // The assertion also guards the index into seen on the next line. Zero is never drawn, so
        // seen[0] stays unused.
        ASSERT_TRUE(v >= 1 && v < 7);
        seen[v]++;
    }
    // An even spread of 400 draws over six values gives about 67 each, so 20 leaves wide room for
    // chance.
    for (int i = 1; i < 7; ++i) EXPECT_GT(seen[i], 20);
    // No number is both at least 1 and below 1, so the call has to fail.
    VelmoraMp::mp_set_int(bound, 1);
    EXPECT_FALSE(VelmoraMp::generateRandomBelow(a, bound));
}

TEST(VelmoraMp, DiagnosticsAndFixedWidthBytes)
{
    mp_int m;
    VelmoraMp::mp_set_int(m, 0x0102);
    int bits = 0;
    StringBuffer sb;
    // 0x0102 needs nine bits. The text shows eight bytes with the least significant first, hence
    // 02 before 01.
    VelmoraMp::mp_info(m, bits, sb);
    EXPECT_EQ(9, bits);
    EXPECT_STREQ("0201000000000000", sb.getString());
    DataBuffer db;
    // Fixed width pads on the left; a value too long for the width is refused rather than cut.
    EXPECT_TRUE(VelmoraMp::mpint_to_db_fixed(m, 4, db));
    EXPECT_EQ("00000102", dbHex(db));
    db.clear();
    EXPECT_FALSE(VelmoraMp::mpint_to_db_fixed(m, 1, db));
}

// The byte loader reuses a number that held a longer or negative value: no digit, sign or
// length of the old value survives, at every length across the digit boundaries; the writer
// writes exactly the magnitude.
TEST(VelmoraMp, ByteLoadOverwritesTheOldValue)
{
    for (int n = 0; n <= 40; ++n) {
        std::vector<unsigned char> bytes((size_t)n);
        for (int i = 0; i < n; ++i) bytes[(size_t)i] = (unsigned char)(0xA5 ^ (i * 37));
        // The next byte is 0xA5 ^ 37 = 0x80, so an even n gives a magnitude of exactly n - 1
        // bytes.
        if (n % 2 == 0 && n > 0) bytes[0] = 0;  // a leading zero byte
        mp_int m, big, want;
        // The old value is negative and 29 bytes long, so the shorter loads have to drop digits
        // and the longest have to add some.
        ASSERT_TRUE(VelmoraMp::mpint_from_radix(big, "-123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789", 16));
        m = big;
        ASSERT_TRUE(VelmoraMp::mpint_from_bytes(m, bytes.data(), n));
        // An empty array has no hex text, so zero is spelled out for n = 0.
        std::string hex = n ? vectors::toHex(bytes.data(), bytes.size()) : "0";
        ASSERT_TRUE(VelmoraMp::mpint_from_radix(want, hex.c_str(), 16));
        EXPECT_EQ(0, VelmoraMp::mp_cmp(m, want)) << n;
        EXPECT_FALSE(VelmoraMp::mp_isneg(m)) << n;
        // One byte more than the input, filled with 0xEE, so that a write beyond the magnitude is
        // noticed.
        std::vector<unsigned char> back((size_t)n + 1, 0xEE);
        EXPECT_EQ(0, VelmoraMp::mpint_to_bytes(m, back.data()));
        const int size = VelmoraMp::mp_unsigned_bin_size(m);
        // The writer omits the leading zero, so the comparison starts n - size bytes into the
        // input.
        EXPECT_EQ(vectors::toHex(bytes.data() + (n - size), (size_t)size), vectors::toHex(back.data(), (size_t)size)) << n;
        EXPECT_EQ(0xEE, back[(size_t)size]) << n;  // nothing written past the magnitude
    }
}
