// Tests of vm_qsort against std::sort on random arrays with many duplicates, on ordered and
// adversarial patterns, for word-sized, 64-bit and odd element sizes.
#include "foundation/StringBuffer.h"
#include "foundation/StringHelpers.h"
#include "foundation/VelmoraObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// Compares elements by a key read from their first bytes; checks that every pointer it
// receives lies on an element boundary inside the array being sorted.
class KeySorter : public VelmoraQSorter {
public:
    KeySorter(const unsigned char *base, size_t count, size_t es, size_t keySize)
        : m_base(base), m_count(count), m_es(es), m_keySize(keySize)
    {
    }

    int qsortCompare(int mode, const void *a, const void *b) override
    {
        m_calls++;
        checkPointer(a);
        checkPointer(b);
        if (mode != 7)
            m_badMode = true;
        long long ka = key(a), kb = key(b);
        return ka < kb ? -1 : (ka > kb ? 1 : 0);
    }

    long long key(const void *p) const
    {
        if (m_keySize == 8) {
            long long v;
            memcpy(&v, p, 8);
            return v;
        }
        if (m_keySize == 4) {
            int v;
            memcpy(&v, p, 4);
            return v;
        }
        return *(const unsigned char *)p; // one-byte key
    }

    size_t m_calls = 0;
    bool m_badPointer = false;
    bool m_badMode = false;

private:
    void checkPointer(const void *p)
    {
        const unsigned char *q = (const unsigned char *)p;
        if (q < m_base || q >= m_base + m_count * m_es || (size_t)(q - m_base) % m_es != 0)
            m_badPointer = true;
    }

    const unsigned char *m_base;
    size_t m_count;
    size_t m_es;
    size_t m_keySize;
};

enum Pattern { Random, FewValues, Sorted, Reversed, AllEqual, OrganPipe, Sawtooth };

long long patternValue(Pattern p, size_t i, size_t n, std::mt19937 &rng)
{
    switch (p) {
    case Random:
        return (long long)(rng() % 1000000) - 500000;
    case FewValues:
        return (long long)(rng() % 5);
    case Sorted:
        return (long long)i;
    case Reversed:
        return (long long)(n - i);
    case AllEqual:
        return 42;
    case OrganPipe:
        return (long long)(i < n / 2 ? i : n - i);
    case Sawtooth:
        return (long long)(i % 17);
    }
    return 0;
}

// Builds count elements of es bytes whose first keySize bytes hold the key and whose other
// bytes hold a payload unique to the element; sorts them with vm_qsort and checks the keys
// are in order and the elements are a permutation of the input.
void checkSort(size_t count, size_t es, size_t keySize, Pattern pattern, unsigned int seed)
{
    std::mt19937 rng(seed);
    // One spare byte in front keeps odd element sizes off word alignment.
    std::vector<unsigned char> storage(count * es + 1);
    unsigned char *base = storage.data() + (es % 4 ? 1 : 0);
    std::vector<std::string> original;
    for (size_t i = 0; i < count; i++) {
        unsigned char *e = base + i * es;
        long long k = patternValue(pattern, i, count, rng);
        if (keySize == 8) {
            memcpy(e, &k, 8);
        } else if (keySize == 4) {
            int k32 = (int)k;
            memcpy(e, &k32, 4);
        } else {
            e[0] = (unsigned char)k;
        }
        for (size_t j = keySize; j < es; j++)
            e[j] = (unsigned char)((i >> (8 * ((j - keySize) % 4))) & 0xFF);
        original.emplace_back((const char *)e, es);
    }

    KeySorter sorter(base, count, es, keySize);
    vm_qsort(base, (unsigned int)count, (unsigned int)es, 7, &sorter);
    ASSERT_FALSE(sorter.m_badPointer) << "count " << count << " es " << es;
    ASSERT_FALSE(sorter.m_badMode);
    if (count < 2) {
        EXPECT_EQ(0u, sorter.m_calls);
    }

    std::vector<long long> keys, expectedKeys;
    std::vector<std::string> result;
    for (size_t i = 0; i < count; i++) {
        keys.push_back(sorter.key(base + i * es));
        expectedKeys.push_back(sorter.key(original[i].data()));
        result.emplace_back((const char *)base + i * es, es);
    }
    std::sort(expectedKeys.begin(), expectedKeys.end());
    ASSERT_EQ(expectedKeys, keys) << "count " << count << " es " << es << " pattern " << pattern;
    std::sort(original.begin(), original.end());
    std::sort(result.begin(), result.end());
    ASSERT_EQ(original, result) << "elements lost or corrupted; count " << count << " es " << es;
}

} // namespace

TEST(StringHelpersSort, MatchesStdSortForAllSmallSizes)
{
    const size_t sizes[][2] = {{4, 4}, {8, 8}, {12, 4}, {3, 1}, {5, 1}, {16, 8}};
    const Pattern patterns[] = {Random, FewValues, Sorted, Reversed, AllEqual, OrganPipe, Sawtooth};
    for (const auto &sz : sizes)
        for (size_t count = 0; count <= 200; count++)
            for (Pattern p : patterns)
                checkSort(count, sz[0], sz[1], p, (unsigned int)(count * 31 + sz[0]));
}

TEST(StringHelpersSort, MatchesStdSortForLargeArrays)
{
    const size_t sizes[][2] = {{4, 4}, {8, 8}, {12, 4}, {3, 1}};
    const Pattern patterns[] = {Random, FewValues, Sorted, Reversed, AllEqual, OrganPipe, Sawtooth};
    for (const auto &sz : sizes)
        for (size_t count : {1000u, 4099u, 7000u})
            for (Pattern p : patterns)
                checkSort(count, sz[0], sz[1], p, (unsigned int)(count + sz[0]));
}

TEST(StringHelpersSort, NothingToSort)
{
    int one = 5;
    KeySorter sorter((const unsigned char *)&one, 1, 4, 4);
    vm_qsort(&one, 1, 4, 7, &sorter);
    vm_qsort(&one, 0, 4, 7, &sorter);
    EXPECT_EQ(0u, sorter.m_calls);
    int two[2] = {2, 1};
    vm_qsort(two, 2, 4, 7, nullptr);
    vm_qsort(nullptr, 2, 4, 7, &sorter);
    vm_qsort(two, 2, 0, 7, &sorter);
    EXPECT_EQ(2, two[0]);
    EXPECT_EQ(0u, sorter.m_calls);
}

TEST(StringHelpersSort, ArrayOfStringBuffersWithDefaultComparator)
{
    // The base comparator receives pointers to slots that hold StringBuffer pointers:
    // mode 1 sorts ascending, mode 2 descending.
    const char *words[] = {"pear", "apple", "fig", "banana", "apple", "cherry", "date", "fig"};
    const size_t n = sizeof words / sizeof words[0];
    std::vector<StringBuffer> store(words, words + n);
    std::vector<StringBuffer *> slots;
    for (auto &sb : store)
        slots.push_back(&sb);
    std::vector<std::string> expected(words, words + n);
    std::sort(expected.begin(), expected.end());
    VelmoraQSorter sorter;
    for (int mode : {1, 2}) {
        vm_qsort(slots.data(), (unsigned int)n, sizeof(StringBuffer *), mode, &sorter);
        std::vector<std::string> got;
        for (auto *sb : slots)
            got.push_back(sb->getString());
        EXPECT_EQ(expected, got) << "mode " << mode;
        std::reverse(expected.begin(), expected.end());
    }
}
