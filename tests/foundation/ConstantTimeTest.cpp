// The constant-time comparison that every secret check uses.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ConstantTime.h"

using velmora::constantTimeEqual;

// Runs a table of string pairs through both overloads of the comparison, covering empty input, a
// difference in the first or last byte, unequal lengths and bytes after a NUL.
TEST(ConstantTime, EqualOnlyWhenEveryByteAndTheLengthAgree)
{
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"tag", "tag", true},
        {"tag", "taG", false},
        {"Tag", "tag", false},
        {"tag", "ta", false},
        {std::string("\0\0", 2), std::string("\0\x01", 2), false},
        {std::string(64, '\xA6'), std::string(64, '\xA6'), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(constantTimeEqual(c.a.data(), c.a.size(), c.b.data(), c.b.size()), c.equal) << c.a << "|" << c.b;
        // This overload takes one length for both buffers, so "tag" against "ta" is left out.
        if (c.a.size() == c.b.size()) {
            EXPECT_EQ(constantTimeEqual(c.a.data(), c.b.data(), c.a.size()), c.equal);
        }
    }
}
