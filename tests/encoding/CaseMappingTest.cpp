// Case mapping against the Unicode database's simple mappings (Python's unicodedata, read at
// test time; ICU's u_tolower / u_toupper cross-check them when the library is present), over
// the whole Basic Multilingual Plane, and the units the range rules answer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "encoding/CaseMapping.h"
#include "encoding/EncTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Prints "UUUU LLLL PPPP" for every BMP unit (lower, upper), the simple mappings: the
// one-character full mapping, else the one-character title mapping for uppercase and U+0069
// for U+0130's lowercase, else none. Units mapping outside the BMP map to themselves.
const char *kProgram = R"PY(
import sys, ctypes
def lower(c):
    s = chr(c).lower()
    if len(s) == 1: return ord(s)
    return 0x69 if c == 0x130 else c
def upper(c):
    s = chr(c).upper()
    if len(s) == 1: return ord(s)
    t = chr(c).title()
    return ord(t) if len(t) == 1 else c
icu = None
try:
    lib = ctypes.CDLL("libicuuc.so.72")
    icu = (lib.u_tolower_72, lib.u_toupper_72)
    for f in icu:
        f.restype = ctypes.c_int32
        f.argtypes = [ctypes.c_int32]
except OSError:
    pass
out = []
for c in range(1, 0x10000):
    if 0xD800 <= c <= 0xDFFF: continue
    l, u = lower(c), upper(c)
    if l > 0xFFFF: l = c
    if u > 0xFFFF: u = c
    if icu:
        il, iu = icu[0](c), icu[1](c)
        if il > 0xFFFF: il = c
        if iu > 0xFFFF: iu = c
        if (il, iu) != (l, u):
            sys.exit("python and ICU disagree at %04X" % c)
    if l != c or u != c:
        out.append("%04X %04X %04X" % (c, l, u))
print("\n".join(out))
)PY";

} // namespace

TEST(CaseMapping, MatchesTheUnicodeSimpleMappings)
{
    if (!enctest::haveTool(enctest::kPython)) VM_SKIP(package) << "python3 missing";
    int status = 0;
    std::string text = enctest::python(kProgram, "", &status);
    ASSERT_EQ(0, status) << text;
    std::istringstream in(text);
    std::string line;
    std::vector<int> lower(0x10000), upper(0x10000);
    for (int c = 0; c < 0x10000; c++) lower[c] = upper[c] = c;
    int n = 0;
    while (std::getline(in, line)) {
        unsigned c, l, u;
        if (sscanf(line.c_str(), "%x %x %x", &c, &l, &u) != 3) continue;
        lower[c] = (int)l;
        upper[c] = (int)u;
        n++;
    }
    ASSERT_GT(n, 2000);
    int bad = 0;
    for (int c = 0; c < 0x10000; c++) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        int gl = CaseMapping::upperToLower((unsigned short)c), gu = CaseMapping::lowerToUpper((unsigned short)c);
        if ((gl != lower[c] || gu != upper[c]) && bad++ < 20)
            ADD_FAILURE() << std::hex << "U+" << c << ": lower " << gl << " want " << lower[c] << ", upper " << gu
                          << " want " << upper[c];
    }
    EXPECT_EQ(0, bad);
}

TEST(CaseMapping, RangesAndTheirBorders)
{
    struct Case {
        unsigned short unit, lower, upper;
    } cases[] = {
        {0x0000, 0x0000, 0x0000}, {'A', 'a', 'A'},         {'z', 'z', 'Z'},          {'@', '@', '@'},
        {0x00C4, 0x00E4, 0x00C4}, {0x00A0, 0x00A0, 0x00A0}, {0x00D7, 0x00D7, 0x00D7}, {0x00F7, 0x00F7, 0x00F7},
        {0x00DF, 0x00DF, 0x00DF}, // sharp s: no simple mapping either way
        {0x00FF, 0x00FF, 0x0178}, {0x0178, 0x00FF, 0x0178}, {0x0130, 0x0069, 0x0130}, {0x0131, 0x0131, 0x0049},
        {0x0101, 0x0101, 0x0100}, {0x0100, 0x0101, 0x0100}, {0x0138, 0x0138, 0x0138}, {0x0139, 0x013A, 0x0139},
        {0x0148, 0x0148, 0x0147}, {0x0149, 0x0149, 0x0149}, {0x014A, 0x014B, 0x014A}, {0x017F, 0x017F, 0x0053},
        {0x0410, 0x0430, 0x0410}, {0x0401, 0x0451, 0x0401}, {0x0451, 0x0451, 0x0401}, {0x04C0, 0x04CF, 0x04C0},
        {0x04CF, 0x04CF, 0x04C0}, {0x04C1, 0x04C2, 0x04C1}, {0x04C2, 0x04C2, 0x04C1}, {0x03C2, 0x03C2, 0x03A3},
        {0x03A3, 0x03C3, 0x03A3}, {0x03A2, 0x03A2, 0x03A2}, {0x03AA, 0x03CA, 0x03AA}, {0x1E00, 0x1E01, 0x1E00},
        {0x1F80, 0x1F80, 0x1F88}, {0x1F88, 0x1F80, 0x1F88}, {0xFF21, 0xFF41, 0xFF21}, {0xD800, 0xD800, 0xD800},
        {0x2C00, 0x2C30, 0x2C00}, {0xA640, 0xA641, 0xA640},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.lower, CaseMapping::upperToLower(c.unit)) << std::hex << c.unit;
        EXPECT_EQ(c.upper, CaseMapping::lowerToUpper(c.unit)) << std::hex << c.unit;
    }
    // The tables keep within their buckets.
    for (int b = 0; b < CaseMapping::kBuckets; b++)
        for (int i = 0; i < CaseMapping::kBucketPairs && _vmFromUpperMap[b][i][0]; i++)
            EXPECT_EQ(b, _vmFromUpperMap[b][i][0] % CaseMapping::kBuckets);
}
