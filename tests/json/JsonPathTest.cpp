// Paths: reading, creating, removing, index letters, quoting, delimiters and the messages.
#include <gtest/gtest.h>

#include "JsonTestUtil.h"

using namespace jsontest;

namespace {

// What a path leads to: the compact JSON of an object node or the text of a value node
// ("<null>" when nothing).
std::string at(_vmJsonBase *n)
{
    if (!n)
        return "<null>";
    if (n->nodeType() == _vmJsonBase::kObject)
        return emit(static_cast<_vmJsonObject *>(n));
    StringBuffer sb;
    static_cast<_vmJsonValue *>(n)->getValueUtf8(sb);
    return str(sb);
}

struct PathFixture : public ::testing::Test {
    Doc doc;
    RecLog log;
    char delim = '.';
    int I = 0, J = 0, K = 0;

    _vmJsonBase *get(const char *path, int op = 0)
    {
        return doc.root()->navigateTo_b(path, delim, false, 0, op, I, J, K, log);
    }
    _vmJsonBase *make(const char *path, int kind = 0)
    {
        return doc.root()->navigateTo_b(path, delim, true, kind, 0, I, J, K, log);
    }
};

} // namespace

TEST_F(PathFixture, StepsInsideObjects)
{
    ASSERT_TRUE(doc.load("{\"a\":{\"b\":1},\"a b\":2,\"x.y\":{\"z\":3},\"q\\\"r\":4,\"\":{\"e\":5}}"));
    for (const char *p : {"a.b", ".a.b", "a..b", "a. b", "  a.b", "a.\tb"})
        EXPECT_EQ(at(get(p)), "1") << p;
    EXPECT_EQ(at(get("a b")), "2");
    EXPECT_EQ(at(get("\"x.y\".z")), "3");
    EXPECT_EQ(at(get("\"q\\\"r\"")), "4");  // the backslash stays in the name as stored
    EXPECT_EQ(at(get("\"\".e")), "5");
    EXPECT_EQ(at(get("a")), "{\"b\":1}");
    for (const char *p : {"", "   ", ".", " .", "a."})
        EXPECT_EQ(get(p), nullptr) << p;
    EXPECT_EQ(get(nullptr), nullptr);
    EXPECT_EQ(log.lines, "");  // none of those logs anything

    EXPECT_EQ(get("a.c"), nullptr);
    EXPECT_TRUE(log.has("E:JSON member not found.\nD:memberName=c\nD:jsonPath2=c\n"));
    log.lines.clear();
    EXPECT_EQ(get("a\tb"), nullptr);
    EXPECT_TRUE(log.has("E:Expected a '.' or '[' char.\nE:JSON path syntax error (2).\nD:jsonPath2=a\tb\n"));
    log.lines.clear();
    EXPECT_EQ(get("a.b.c"), nullptr);
    EXPECT_TRUE(log.has("E:Value expected to be an object.\nE:JSON path syntax error..\nD:jsonPath2=b.c\n"));
    log.lines.clear();
    EXPECT_EQ(get("a[0]"), nullptr);
    EXPECT_TRUE(log.has("E:Value expected to be an array.\nE:JSON path syntax error..\nD:jsonPath2=a[0]\n"));
    log.lines.clear();
    EXPECT_EQ(get("\"a\\"), nullptr);
    EXPECT_TRUE(log.has("E:JSON path syntax error..\n"));
    log.lines.clear();
    EXPECT_EQ(at(get("\"a")), "{\"b\":1}");  // an unclosed quote runs to the end
}

TEST_F(PathFixture, StepsInsideArrays)
{
    ASSERT_TRUE(doc.load("{\"a\":[10,11,12,{\"c\":[[7,8]]}],\"o\":{\"arr\":[[1,2],[3]]}}"));
    I = 2;
    for (const char *p : {"a[i]", "a[I]", "a[index]", "a[ 2]", "a[2] ", "a[+2]"})
        EXPECT_EQ(at(get(p)), "12") << p;
    EXPECT_EQ(at(get("a[x]")), "10");
    J = 3;
    K = 1;
    EXPECT_EQ(at(get("a[j].c[0][k]")), "8");
    EXPECT_EQ(at(get("a[3]")), "{\"c\":[[7,8]]}");
    EXPECT_EQ(at(get("o.arr[1][0]")), "3");
    EXPECT_EQ(at(get("a")), "[10,11,12,{\"c\":[[7,8]]}]");  // an array member gives its value node
    EXPECT_EQ(get("a")->nodeType(), _vmJsonBase::kValue);
    EXPECT_EQ(log.lines, "");

    for (const char *p : {"a[]", "a[*]", "a[4]", "a[-1]"}) {
        log.lines.clear();
        EXPECT_EQ(get(p), nullptr) << p;
        EXPECT_TRUE(log.has("E:JSON array index out-of-bounds\nD:index=")) << p;
    }
    log.lines.clear();
    get("a[]");
    EXPECT_TRUE(log.has("D:index=-1\nD:jsonPath=[]\n"));

    struct {
        const char *path;
        const char *messages;
    } bad[] = {
        {"a[0", "E:Did not find closing ']' in JSON path.\nD:jsonPath=[0\n"},
        {"a[0].c", "E:JSON path error: expected an object.\nE:Expected a '.' or '[' char.\nE:JSON path syntax error (1).\n"},
        {"a[3][0]", "E:JSON path error: expected an array.\nE:Expected a '.' or '[' char.\nE:JSON path syntax error (1).\n"},
        {"a[0][0]", "E:Not an array value\nD:jsonPath=[0]\n"},
        {"a[0]x", "E:Expected a '.' or '[' char.\nE:JSON path syntax error (1).\nD:jsonPath=[0]x\n"},
    };
    for (auto &b : bad) {
        log.lines.clear();
        EXPECT_EQ(get(b.path), nullptr) << b.path;
        EXPECT_TRUE(log.has(b.messages)) << b.path << "\n" << log.lines;
    }
    // A value step that does not start with "[".
    _vmJsonValue *arr = doc.root()->getValueAt(0);
    log.lines.clear();
    EXPECT_EQ(arr->navigateTo_ba("x", '.', false, 0, 0, 0, 0, 0, log), nullptr);
    EXPECT_TRUE(log.has("E:JSON path syntax error: Expected an opening '[' char\nD:jsonPath=x\n"));
    EXPECT_EQ(at(arr->navigateTo_ba(" [1]", '.', false, 0, 0, 0, 0, 0, log)), "11");
}

TEST_F(PathFixture, OperationsAtTheEnd)
{
    ASSERT_TRUE(doc.load("{\"o\":{\"k\":1},\"a\":[1,2],\"s\":\"t\"}"));
    EXPECT_EQ(get("o", 0)->nodeType(), _vmJsonBase::kObject);
    EXPECT_EQ(get("o", 1)->nodeType(), _vmJsonBase::kValue);
    EXPECT_EQ(at(get("s", 1)), "t");
    // Removing with a path that ends in an index returns the element and removes nothing.
    EXPECT_EQ(at(get("a[1]", 2)), "2");
    EXPECT_EQ(emit(doc.root()), "{\"o\":{\"k\":1},\"a\":[1,2],\"s\":\"t\"}");
    // Removing with a path that ends in a name removes the member and gives null.
    log.m_verboseLogging = true;
    EXPECT_EQ(get("o.k", 2), nullptr);
    EXPECT_TRUE(log.has("D:removingMemberAt=0"));
    EXPECT_EQ(get("a", 2), nullptr);
    EXPECT_EQ(emit(doc.root()), "{\"o\":{},\"s\":\"t\"}");
}

TEST_F(PathFixture, CreatingWhatIsMissing)
{
    ASSERT_TRUE(doc.d->initEmpty());
    _vmJsonBase *z = make("x.y[3].z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(emit(doc.root()), "{\"x\":{\"y\":[{\"z\":\"\"}]}}");
    EXPECT_EQ(z->nodeType(), _vmJsonBase::kValue);
    EXPECT_EQ(static_cast<_vmJsonValue *>(z)->getType(), 1);
    // The element is appended (position 0, not 3); a second write reaches it through a new
    // index only when that index exists.
    EXPECT_EQ(at(get("x.y[0].z")), "");
    ASSERT_NE(make("x.y[].w"), nullptr);
    EXPECT_EQ(emit(doc.root()), "{\"x\":{\"y\":[{\"z\":\"\"},{\"w\":\"\"}]}}");
    ASSERT_NE(make("x.y[*]"), nullptr);  // a string element at the end of the path
    ASSERT_NE(make("x.y[9][0]"), nullptr);  // an array, then a string in it
    EXPECT_EQ(emit(doc.root()), "{\"x\":{\"y\":[{\"z\":\"\"},{\"w\":\"\"},\"\",[\"\"]]}}");
    // Create kinds at the end of the path.
    ASSERT_NE(make("k1", 1), nullptr);
    ASSERT_NE(make("k2", 2), nullptr);
    ASSERT_NE(make("k7", 7), nullptr);
    ASSERT_NE(make("arr[0]", 2), nullptr);  // before "[" an array; the element a string
    EXPECT_EQ(emit(doc.root()),
              "{\"x\":{\"y\":[{\"z\":\"\"},{\"w\":\"\"},\"\",[\"\"]]},\"k1\":[],\"k2\":{},\"k7\":{},\"arr\":[\"\"]}");
    // An element followed by anything else cannot be created.
    log.lines.clear();
    EXPECT_EQ(make("arr[5]q"), nullptr);
    EXPECT_TRUE(log.has("E:invalid path during auto-create (2)\nD:jsonPath=[5]q\n"));
    // Existing members are not converted: a string cannot take a child.
    log.lines.clear();
    EXPECT_EQ(make("x.y[2].v"), nullptr);
    EXPECT_TRUE(log.has("E:JSON path error: expected an object."));
}

TEST_F(PathFixture, SlashDelimiter)
{
    ASSERT_TRUE(doc.load("{\"a\":{\"b\":[{\"c\":9}]},\"a.b\":8}"));
    delim = '/';
    EXPECT_EQ(at(get("a/b[0]/c")), "9");
    EXPECT_EQ(at(get("/a/b[0]/c")), "9");
    EXPECT_EQ(at(get("a.b")), "8");
    ASSERT_NE(make("n/m[0]/p"), nullptr);
    EXPECT_EQ(emit(doc.root()), "{\"a\":{\"b\":[{\"c\":9}]},\"a.b\":8,\"n\":{\"m\":[{\"p\":\"\"}]}}");
}

TEST_F(PathFixture, LongPathsCostNoStack)
{
    ASSERT_TRUE(doc.d->initEmpty());
    std::string path;
    const int n = 200000;
    path.reserve(n * 2);
    for (int i = 0; i < n; i++)
        path += i ? ".a" : "a";
    ASSERT_NE(make(path.c_str()), nullptr);
    ASSERT_NE(get(path.c_str()), nullptr);
    std::string arrays = "q";
    for (int i = 0; i < n; i++)
        arrays += "[0]";
    ASSERT_NE(make(arrays.c_str()), nullptr);
    ASSERT_NE(get(arrays.c_str()), nullptr);
}
