// StringPair, IntStr and the seen-set StringSeen.
#include "foundation/ExtPtrArray.h"
#include "foundation/StringPair.h"
#include "foundation/StringSeen.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmora;

TEST(StringPair, LazyBuffersAndValues)
{
    StringPair empty;
    EXPECT_STREQ(empty.getKey(), "");
    EXPECT_STREQ(empty.getValue(), "");
    EXPECT_EQ(empty.heapUsage(), 0); // nothing created for an empty pair

    StringPair p("name", "");
    EXPECT_STREQ(p.getKey(), "name");
    EXPECT_STREQ(p.getValue(), "");
    long long before = p.heapUsage();
    ASSERT_TRUE(p.replaceValue(""));   // no buffer created for an empty value
    EXPECT_EQ(p.heapUsage(), before);
    ASSERT_TRUE(p.replaceValue("v1"));
    EXPECT_STREQ(p.getValue(), "v1");
    ASSERT_TRUE(p.replaceValue("v2"));
    EXPECT_STREQ(p.getValue(), "v2");
    ASSERT_TRUE(p.replaceValue(nullptr)); // an existing buffer takes the empty text
    EXPECT_STREQ(p.getValue(), "");

    StringBuffer *k = empty.getKeyBuf();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(empty.getKeyBuf(), k);
    ASSERT_TRUE(k->append("later"));
    EXPECT_STREQ(empty.getKey(), "later");
    ASSERT_NE(empty.getValueBuf(), nullptr);

    StringPair *h = StringPair::createNewObject2("a", "b");
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->getKey(), "a");
    EXPECT_STREQ(h->getValue(), "b");
    VelmoraObject::deleteObject(h);
    StringPair *h2 = StringPair::createNewObject();
    ASSERT_NE(h2, nullptr);
    VelmoraObject::deleteObject(h2);
}

TEST(StringPair, FindInArray)
{
    ExtPtrArray pairs;
    pairs.m_ownsObjects = true;
    ASSERT_TRUE(pairs.appendPtr(nullptr));
    ASSERT_TRUE(pairs.appendStringPair("Host", "example.org"));
    ASSERT_TRUE(pairs.appendStringPair("", "anonymous"));
    ASSERT_TRUE(pairs.appendStringPair("host", "second"));
    ASSERT_TRUE(pairs.appendStringPair("Empty", nullptr));

    StringBuffer out("junk");
    EXPECT_TRUE(StringPair::findInExtPtrArray(pairs, "Host", out));
    EXPECT_STREQ(out.getString(), "example.org");
    EXPECT_TRUE(StringPair::findInExtPtrArray(pairs, "host", out));
    EXPECT_STREQ(out.getString(), "second");
    EXPECT_TRUE(StringPair::findInExtPtrArray(pairs, "", out));
    EXPECT_STREQ(out.getString(), "anonymous");
    EXPECT_TRUE(StringPair::findInExtPtrArray(pairs, "Empty", out));
    EXPECT_STREQ(out.getString(), "");
    out.append("junk");
    EXPECT_FALSE(StringPair::findInExtPtrArray(pairs, "missing", out));
    EXPECT_STREQ(out.getString(), "");
}

TEST(IntStr, Defaults)
{
    IntStr s;
    EXPECT_EQ(s.m_value, 0);
    EXPECT_EQ(s.m_str.getSize(), 0u);
    StringConsumer c;
    c.consume("ignored");
}

// ---------------------------------------------------------------------------------------------
// StringSeen

TEST(StringSeen, Fingerprint)
{
    // Empty string: h1 = h2 = 5381.
    EXPECT_EQ(StringSeen::fingerprint((const unsigned char *)"", 0), (5381ull << 32) | 5381ull);
    // "ab": h1 = (5381*33 + 'a')*33 + 'b'; h2 over the reversed bytes.
    uint32_t h1 = (5381u * 33u + 'a') * 33u + 'b';
    uint32_t h2 = (5381u * 33u + 'b') * 33u + 'a';
    EXPECT_EQ(StringSeen::fingerprint((const unsigned char *)"ab", 2), ((uint64_t)h2 << 32) | h1);
    // Bytes are taken as signed.
    const unsigned char hi[] = {0xE9};
    uint32_t s1 = 5381u * 33u + (uint32_t)-23;
    EXPECT_EQ(StringSeen::fingerprint(hi, 1), ((uint64_t)s1 << 32) | s1);
}

TEST(StringSeen, AddFindRemove)
{
    StringSeen *set = StringSeen::createNewObject(521);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->addSeenStr("alpha"));
    EXPECT_FALSE(set->addSeenStr("alpha"));
    EXPECT_TRUE(set->alreadySeenStr("alpha"));
    EXPECT_FALSE(set->alreadySeenStr("beta"));
    StringBuffer sb("alpha");
    EXPECT_TRUE(set->alreadySeen(sb));
    EXPECT_FALSE(set->addSeen(sb));
    set->removeSeen(sb);
    EXPECT_FALSE(set->alreadySeenStr("alpha"));
    set->removeSeenStr("never there");
    EXPECT_TRUE(set->addSeenStr(""));
    EXPECT_FALSE(set->addSeenStr(nullptr)); // null reads as ""
    delete set;

    EXPECT_EQ(StringSeen::createNewObject(-1), nullptr);
    StringSeen none;
    EXPECT_FALSE(none.addSeenStr("x"));
    EXPECT_FALSE(none.alreadySeenStr("x"));
}

TEST(StringSeen, SharedBucketSurvivesRemovalOfItsFirstEntry)
{
    // With one bucket every text shares it.
    StringSeen *set = StringSeen::createNewObject(1);
    ASSERT_NE(set, nullptr);
    const char *words[] = {"one", "two", "three", "four"};
    for (const char *w : words)
        EXPECT_TRUE(set->addSeenStr(w));
    for (const char *w : words)
        EXPECT_FALSE(set->addSeenStr(w));
    set->removeSeenStr("one");
    EXPECT_FALSE(set->alreadySeenStr("one"));
    EXPECT_TRUE(set->alreadySeenStr("two"));
    EXPECT_TRUE(set->alreadySeenStr("four"));
    set->removeSeenStr("three");
    set->removeSeenStr("two");
    EXPECT_TRUE(set->alreadySeenStr("four"));
    set->removeSeenStr("four");
    EXPECT_FALSE(set->alreadySeenStr("four"));
    EXPECT_TRUE(set->addSeenStr("two"));
    delete set;
}

TEST(StringSeen, SameFingerprintDifferentStringsAreNotTheSame)
{
    // Two texts whose first 256 bytes are equal and include a NUL share a fingerprint.
    std::string head = std::string("a") + '\0' + std::string(254, 'b');
    StringBuffer x, y;
    ASSERT_TRUE(x.appendN((head + "tail-X").data(), (unsigned)head.size() + 6));
    ASSERT_TRUE(y.appendN((head + "tail-Y").data(), (unsigned)head.size() + 6));
    ASSERT_EQ(StringSeen::fingerprint((const unsigned char *)x.getString(), x.getSize()),
              StringSeen::fingerprint((const unsigned char *)y.getString(), y.getSize()));

    StringSeen *set = StringSeen::createNewObject(521);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->addSeen(x));
    EXPECT_FALSE(set->alreadySeen(y));
    EXPECT_TRUE(set->addSeen(y));
    EXPECT_FALSE(set->addSeen(y));
    set->removeSeen(x);
    EXPECT_FALSE(set->alreadySeen(x));
    EXPECT_TRUE(set->alreadySeen(y));
    EXPECT_GT(set->heapUsage(), (long long)head.size());
    delete set;
}

TEST(StringSeen, ManyStrings)
{
    StringSeen *set = StringSeen::createNewObject(521);
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(set->addSeenStr(("item-" + std::to_string(i)).c_str()));
    for (int i = 0; i < 5000; i += 7)
        ASSERT_FALSE(set->addSeenStr(("item-" + std::to_string(i)).c_str()));
    for (int i = 0; i < 5000; i += 2)
        set->removeSeenStr(("item-" + std::to_string(i)).c_str());
    for (int i = 0; i < 5000; ++i)
        EXPECT_EQ(set->alreadySeenStr(("item-" + std::to_string(i)).c_str()), i % 2 == 1) << i;
    delete set;
}
