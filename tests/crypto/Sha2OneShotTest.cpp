// The SHA-2 one-shot digests build the padded end of the message apart from its body and, for
// the 128-byte-block variants, run body and end through the block function in one call (one
// set-up and one wipe of the schedule buffer). Checked here against the digest
// object fed in uneven pieces, for every length up to nine blocks and beyond (the 56- and
// 112-byte padding boundaries, one and two end blocks), for lengths around the 64-block point
// where the SIMD kernels change strategy, and at every SIMD level this CPU offers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/DigestCommon.h"
#include "crypto/Hash.h"
#include "crypto/Sha2.h"

using namespace velmora;

namespace {

const int kVariants[] = {_vmSha2::kSha1,   _vmSha2::kSha224,     _vmSha2::kSha256,    _vmSha2::kSha384,
                         _vmSha2::kSha512, _vmSha2::kSha512_224, _vmSha2::kSha512_256};

std::vector<unsigned char> pattern(size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (unsigned char)(i * 167 + (i >> 8) * 13 + 5);
    return v;
}

// The object path: pieces of 1, 7, 13, 128, ... bytes.
void objectDigest(int variant, const unsigned char *p, size_t n, unsigned char *out)
{
    _vmSha2 d(variant);
    static const size_t kPieces[] = {1, 7, 13, 128, 300, 5};
    size_t off = 0, k = 0;
    while (off < n) {
        size_t take = kPieces[k++ % 6];
        if (take > n - off) take = n - off;
        d.AddData(p + off, (unsigned)take);
        off += take;
    }
    d.FinalDigest(out);
}

std::vector<size_t> lengths()
{
    std::vector<size_t> v;
    for (size_t n = 0; n <= 1300; ++n) v.push_back(n);
    for (size_t blocks : {62, 63, 64, 65, 66, 127, 128, 129, 130})
        for (int d = -17; d <= 17; ++d) v.push_back(blocks * 128 + (size_t)(long)d);
    v.push_back(1 << 20);
    v.push_back((1 << 20) + 111);
    return v;
}

void checkAllLengths()
{
    const std::vector<unsigned char> msg = pattern((1 << 20) + 200);
    size_t failures = 0;
    for (int variant : kVariants) {
        for (size_t n : lengths()) {
            unsigned char want[64] = {0}, got[64] = {0};
            objectDigest(variant, msg.data(), n, want);
            ASSERT_TRUE(_vmSha2::calcVariant_bytes(variant, msg.data(), (unsigned)n, got));
            if (memcmp(want, got, _vmSha2::digestLengthOf(variant)) != 0 && ++failures < 10)
                ADD_FAILURE() << "variant " << variant << ", " << n << " bytes";
        }
    }
    EXPECT_EQ(failures, 0u);
}

} // namespace

TEST(Sha2OneShot, EveryLengthMatchesTheObject)
{
    checkAllLengths();
}

TEST(Sha2OneShot, EveryLengthMatchesTheObjectAtEachSimdLevel)
{
    digest::setPortableOnly(true);
    checkAllLengths();
    digest::setPortableOnly(false);
    if (digest::simdAllowed(digest::SimdLevel::Avx2)) {
        digest::setSimdCeiling(digest::SimdLevel::Avx2);
        checkAllLengths();
        digest::setSimdCeiling(digest::SimdLevel::ShaNi);
    }
}

TEST(Sha2OneShot, NullDataIsTheEmptyMessageAndNullOutputFails)
{
    unsigned char a[64], b[64];
    ASSERT_TRUE(_vmSha2::calcVariant_bytes(_vmSha2::kSha512, nullptr, 10, a));
    objectDigest(_vmSha2::kSha512, nullptr, 0, b);
    EXPECT_EQ(0, memcmp(a, b, 64));
    EXPECT_FALSE(_vmSha2::calcVariant_bytes(_vmSha2::kSha512, a, 1, nullptr));
    EXPECT_FALSE(_vmSha2::calcVariant_bytes(12345, a, 1, b));
    // The dispatcher's one-shot of SHA-512 (identifier 3) goes the same way.
    const std::vector<unsigned char> msg = pattern(1024);
    ASSERT_TRUE(_vmHash::doHash(msg.data(), 1024, 3, a));
    objectDigest(_vmSha2::kSha512, msg.data(), 1024, b);
    EXPECT_EQ(0, memcmp(a, b, 64));
}
