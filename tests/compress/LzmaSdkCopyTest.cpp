// A program that has its own copy of the LZMA SDK, of whatever version, beside the library: its
// C functions of the SDK's names (defined here, as an application that compiles the SDK itself
// has them) link without a clash ("multiple definition of 'LzmaEnc_Create'"), the library's
// LZMA entry points keep running their own copy, and the program's calls reach its own.
#include <gtest/gtest.h>

#include <vector>

#include "compress/Lzma.h"
#include "foundation/DataBuffer.h"
#include "CompressTestUtil.h"

namespace {
int g_appCalls = 0;
}

// The program's own "SDK": the encoder's, the decoder's and the match finder's names.
extern "C" void *LzmaEnc_Create(void *)
{
    ++g_appCalls;
    return nullptr;
}
extern "C" int LzmaDec_DecodeToBuf(void *, unsigned char *, size_t *, const unsigned char *, size_t *, int, int *)
{
    ++g_appCalls;
    return 42;
}
extern "C" void MatchFinder_Construct(void *)
{
    ++g_appCalls;
}

TEST(LzmaSdkCopy, LibraryAndProgramEachRunTheirOwn)
{
    std::vector<unsigned char> in(200000);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = (unsigned char)((i * 7) % 251 + (i / 5000));
    vmtest::TestLog log;
    velmora::DataBuffer packed;
    ASSERT_TRUE(velmora::LzmaCodec::lzmaEncodeMem(in.data(), (unsigned)in.size(), packed, log));
    EXPECT_LT(packed.getSize(), (unsigned)in.size() / 4);
    velmora::DataBuffer unpacked;
    ASSERT_TRUE(velmora::LzmaCodec::LzmaDecodeMem(packed.getData2(), packed.getSize(), false, (long long)in.size(),
                                                  unpacked, nullptr, log));
    ASSERT_EQ(unpacked.getSize(), (unsigned)in.size());
    EXPECT_EQ(std::vector<unsigned char>(unpacked.getData2(), unpacked.getData2() + unpacked.getSize()), in);
    EXPECT_EQ(g_appCalls, 0) << "the library called the program's copy of the SDK";

    EXPECT_EQ(LzmaEnc_Create(nullptr), nullptr);
    EXPECT_EQ(LzmaDec_DecodeToBuf(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 42);
    MatchFinder_Construct(nullptr);
    EXPECT_EQ(g_appCalls, 3);
}
