/*
 * Round-trips one small JSON document, once compactly and once indented, comparing the exact
 * output.
 */
#include <gtest/gtest.h>
#include "JsonTestUtil.h"
using namespace jsontest;
TEST(JsonSmoke, RoundTrip)
{
    EXPECT_EQ(roundTrip("{\"a\":1,\"b\":[1,2]}"), "{\"a\":1,\"b\":[1,2]}");
    EXPECT_EQ(roundTrip("{\"a\":1,\"b\":[1,2]}", false), "{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    1,\r\n    2\r\n  ]\r\n}\r\n");
}
