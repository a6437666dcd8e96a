// The forwarding mechanism of the handles, through a real handle: the LastMethodSuccess of
// each member kind, handle arguments, and a text argument that cannot be converted.
#include <gtest/gtest.h>

#include <string>

#include "api/VmHashtable.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "api/VmStringTable.h"
#include "common/HugeText.h"
#include "common/TestSkip.h"

TEST(HandleCall, EachMemberKindSetsLastMethodSuccessItsWay)
{
    VmHashtable t;
    t.put_Utf8(true);
    ASSERT_TRUE(t.AddStr("k", "v")); // result
    EXPECT_TRUE(t.get_LastMethodSuccess());
    EXPECT_FALSE(t.Remove("absent"));
    EXPECT_FALSE(t.get_LastMethodSuccess());
    EXPECT_TRUE(t.Contains("k")); // untouched
    EXPECT_FALSE(t.get_LastMethodSuccess());
    t.Clear(); // true
    EXPECT_TRUE(t.get_LastMethodSuccess());
    EXPECT_FALSE(t.Contains("k"));
    EXPECT_TRUE(t.get_LastMethodSuccess());
}

TEST(HandleCall, HandleArgumentWithoutObjectFailsWithoutCall)
{
    VmHashtable t;
    VmStringTable source;
    VmStringTable copy(source); // a copied handle has no implementation object
    ASSERT_TRUE(t.AddStr("a", "1"));
    EXPECT_FALSE(t.GetKeys(copy));
    EXPECT_FALSE(t.get_LastMethodSuccess());
    EXPECT_TRUE(t.GetKeys(source));
    EXPECT_EQ(source.get_Count(), 1);
}

TEST(HandleCall, InvalidHandleLeavesEverythingAlone)
{
    VmHashtable source;
    VmHashtable t(source);
    EXPECT_FALSE(t.AddStr("a", "1"));
    EXPECT_EQ(t.LookupInt("a"), 0);
    EXPECT_EQ(t.lookupStr("a"), nullptr);
    t.Clear();
    EXPECT_FALSE(t.get_LastMethodSuccess());
}

TEST(HandleCall, RingMethodAnswersNullWhenTheMethodFails)
{
    VmHashtable t;
    ASSERT_TRUE(t.AddStr("k", "value"));
    EXPECT_STREQ(t.lookupStr("k"), "value");
    EXPECT_EQ(t.lookupStr("absent"), nullptr);
}

// A text too long to convert: the call fails with the reason under the method's name, and
// nothing reaches the implementation object.
TEST(HandleCall, TextArgumentThatCannotBeConvertedFailsWithTheReason)
{
    testcommon::HugeText huge('k');
    if (!huge.c_str())
        VM_SKIP(build) << "no 2 GiB text (not mapped, or a ThreadSanitizer build)";
    VmHashtable t;
    t.put_Utf8(true);
    EXPECT_FALSE(t.AddStr(huge.c_str(), "v"));
    EXPECT_FALSE(t.get_LastMethodSuccess());
    std::string log = t.lastErrorText();
    EXPECT_NE(log.find("AddStr"), std::string::npos) << log;
    EXPECT_NE(log.find("could not be converted"), std::string::npos) << log;
    EXPECT_FALSE(t.Contains(""));
    ASSERT_TRUE(t.AddStr("x", "1"));
    EXPECT_FALSE(t.Contains(huge.c_str())); // a reader: false, LastMethodSuccess untouched
    EXPECT_TRUE(t.get_LastMethodSuccess());
}

// SaveLastError with a path that cannot be converted fails and leaves the log to be saved.
TEST(HandleCall, SaveLastErrorWithAPathThatCannotBeConverted)
{
    testcommon::HugeText huge('p');
    if (!huge.c_str())
        VM_SKIP(build) << "no 2 GiB text (not mapped, or a ThreadSanitizer build)";
    VmHashtable t;
    t.put_Utf8(true);
    EXPECT_FALSE(t.Remove("absent"));
    std::string before = t.lastErrorText();
    EXPECT_FALSE(t.SaveLastError(huge.c_str()));
    EXPECT_EQ(before, t.lastErrorText());
}
