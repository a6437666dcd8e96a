// The entry list's name index: every key of a large set is found at its position, the first
// entry of a repeated name wins, keys that differ only in length or in one byte stay apart,
// and a table given too small a count refuses further keys (the caller then scans).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zip/ZipNameIndex.h"

using velmora::ZipNameIndex;

namespace {

std::string nameOf(int i)
{
    char buf[64];
    snprintf(buf, sizeof buf, "dir%03d/file%06d.txt", i % 500, i);
    return buf;
}

} // namespace

TEST(ZipNameIndex, FindsEveryKeyOfALargeSet)
{
    const int n = 70000;
    ZipNameIndex idx;
    ASSERT_TRUE(idx.init(n));
    for (int i = 0; i < n; ++i) {
        std::string k = nameOf(i);
        ASSERT_TRUE(idx.insert(k.data(), (unsigned)k.size(), (unsigned)i));
    }
    for (int i = 0; i < n; ++i) {
        std::string k = nameOf(i);
        ASSERT_EQ(i, idx.find(k.data(), (unsigned)k.size()));
    }
    std::string missing = nameOf(n);
    EXPECT_EQ(-1, idx.find(missing.data(), (unsigned)missing.size()));
}

TEST(ZipNameIndex, KeysAndEdgeCases)
{
    ZipNameIndex idx;
    ASSERT_TRUE(idx.init(8));
    struct Case {
        const char *key;
        unsigned pos;
    } adds[] = {{"a/b.txt", 0}, {"a/b.txt", 1}, {"a/b.tx", 2}, {"a/c.txt", 3}, {"", 4}};
    for (const Case &c : adds)
        EXPECT_TRUE(idx.insert(c.key, (unsigned)strlen(c.key), c.pos)) << c.key;
    struct Want {
        const char *key;
        int pos;
    } wants[] = {{"a/b.txt", 0}, {"a/b.tx", 2}, {"a/c.txt", 3}, {"", 4}, {"a/b.txtx", -1}, {"A/B.TXT", -1}};
    for (const Want &w : wants)
        EXPECT_EQ(w.pos, idx.find(w.key, (unsigned)strlen(w.key))) << w.key;
}

TEST(ZipNameIndex, RefusesMoreKeysThanPrepared)
{
    ZipNameIndex idx;
    ASSERT_TRUE(idx.init(2));
    EXPECT_TRUE(idx.insert("x", 1, 0));
    EXPECT_TRUE(idx.insert("y", 1, 1));
    EXPECT_FALSE(idx.insert("z", 1, 2));
    EXPECT_TRUE(idx.insert("x", 1, 5)); // already present: kept, not counted
    EXPECT_EQ(0, idx.find("x", 1));
    EXPECT_EQ(-1, idx.find("z", 1));
}

TEST(ZipNameIndex, EmptyIndexFindsNothing)
{
    ZipNameIndex idx;
    EXPECT_EQ(-1, idx.find("x", 1));
    EXPECT_FALSE(idx.insert("x", 1, 0));
}

// The key after the last one found is tried first: lookups in any order, across misses and
// around a repeated name, still answer every key's own position.
TEST(ZipNameIndex, FindsKeysInAnyOrder)
{
    const int n = 3000;
    ZipNameIndex idx;
    ASSERT_TRUE(idx.init(n + 1));
    for (int i = 0; i < n; ++i) {
        std::string k = nameOf(i);
        ASSERT_TRUE(idx.insert(k.data(), (unsigned)k.size(), (unsigned)(i * 2)));
        if (i == 10) { // a repeated name: the first entry keeps it
            ASSERT_TRUE(idx.insert(k.data(), (unsigned)k.size(), 99999));
        }
    }
    std::string missing = nameOf(n);
    const int orders[][3] = {{0, n, 1}, {n - 1, -1, -1}, {0, n, 7}, {5, n, 2}};
    for (const auto &o : orders) {
        for (int i = o[0]; i != o[1] && i >= 0 && i < n; i += o[2]) {
            std::string k = nameOf(i);
            ASSERT_EQ(i * 2, idx.find(k.data(), (unsigned)k.size())) << k;
            if (i % 5 == 0) {
                ASSERT_EQ(-1, idx.find(missing.data(), (unsigned)missing.size()));
            }
        }
    }
}

// Built in bulk (add, then commit): the first key of a repeated text wins, keys added after
// a commit are found after the next one, insert files pending keys first, and each key's
// tag comes back with its position.
TEST(ZipNameIndex, BulkBuild)
{
    const int n = 5000;
    ZipNameIndex idx;
    ASSERT_TRUE(idx.init(n + 3));
    for (int i = 0; i < n; ++i) {
        std::string k = nameOf(i);
        ASSERT_TRUE(idx.add(k.data(), (unsigned)k.size(), (unsigned)i, (uint32_t)(i + 100)));
    }
    std::string first = nameOf(7);
    ASSERT_TRUE(idx.add(first.data(), (unsigned)first.size(), 77777));  // repeated: loses
    idx.commit();
    for (int i = 0; i < n; ++i) {
        std::string k = nameOf(i);
        ASSERT_EQ(i, idx.find(k.data(), (unsigned)k.size())) << k;
    }
    uint32_t tag = 0;
    EXPECT_EQ(7, idx.find(first.data(), (unsigned)first.size(), &tag));
    EXPECT_EQ(107u, tag);  // the tag of the first key, found by the table
    std::string next = nameOf(8);
    EXPECT_EQ(8, idx.find(next.data(), (unsigned)next.size(), &tag));
    EXPECT_EQ(108u, tag);  // and by the key after the last one found
    ASSERT_TRUE(idx.add("late", 4, 9000));
    EXPECT_EQ(-1, idx.find("late", 4));  // not filed yet
    EXPECT_TRUE(idx.insert("later", 5, 9001));
    EXPECT_EQ(9000, idx.find("late", 4));
    EXPECT_EQ(9001, idx.find("later", 5));
    EXPECT_FALSE(idx.add("over", 4, 9002));  // more keys than prepared
}
