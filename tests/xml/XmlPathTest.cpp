// The XML path language: a table of paths over small documents (including the ASN.1 forms the
// certificate and PKCS code use), index variables, auto-create, return commands, messages,
// tag paths and the updaters.
#include <gtest/gtest.h>

#include <string>

#include "ClsXmlTestUtil.h"
#include "XmlTestUtil.h"

using namespace xmlobjtest;

namespace {

// One row of the table: evaluate path on xml, expect ok as the return value and result as the
// output text. The result is compared on failing rows too, so those rows hold "" and thereby
// require a failed evaluation to leave the output empty.
struct PathCase {
    const char *xml;
    const char *path;
    bool ok;
    const char *result;
};

// Under the root the children are a0, b0, a1 at positions 0, 1, 2. A tagged index counts only
// children with that tag, so a[1] is a1 at position 2, while a bare [1] or 1 counts all children
// and gives b0.
const char *kABA = "<r><a>a0</a><b>b0</b><a>a1</a></r>";
// The outer sequence holds one int and then five inner sequences. sequence[4] is therefore the
// last of them, with the bits, and sequence[5] is one past the end; [1] counts the int as position
// 0 and so lands on s0.
const char *kCert =
    "<c><sequence><int>2</int><sequence>s0</sequence><sequence>s1</sequence><sequence>s2</sequence>"
    "<sequence>s3</sequence><sequence><bits>0380</bits></sequence></sequence></c>";
// Two oid siblings differ only in content, so a plain tag step would stop at the first and braces
// are needed to reach the second. The xyz{...} row finds the same oid, which shows that the tag in
// front of the braces does not restrict the match.
const char *kPkcs7 =
    "<c><sequence><oid>1.2.840.113549.1.7.2</oid><oid>1.2.840.113549.1.7.1</oid>"
    "<contextSpecific tag=\"0\" constructed=\"1\"><octets>AQID</octets></contextSpecific></sequence></c>";
// The element with tag="3" sits one level deeper, inside x, so finding it proves that /A/ searches
// descendants and not just children. The v="" attribute lets the v,* row show that a star also
// matches an empty value.
const char *kCtx =
    "<c><sequence><contextSpecific tag=\"1\"/><x><contextSpecific tag=\"3\"><sequence><int>5</int></sequence>"
    "</contextSpecific></x><contextSpecific tag=\"0\" v=\"\"/></sequence></c>";

// The last piece of a path is a return command: * for content, (name) for an attribute, $ to move.
// That is why "a" and "a|b" fail although those children exist, while "a|" succeeds with an empty
// result. Empty pieces between bars are skipped. Without a closing bracket the index is read
// leniently, so "a[ 1" means 1 and "a[ x" means 0; with the bracket, "a[x]" and "a[]" are refused.
const PathCase kCases[] = {
    // ASN.1 forms.
    {kCert, "sequence|sequence[4]|bits|*", true, "0380"},
    {kCert, "sequence|int|*", true, "2"},
    {kCert, "sequence|[1]|*", true, "s0"},
    {kCert, "sequence|sequence[5]|*", false, ""},
    {kPkcs7, "sequence|oid{1.2.840.113549.1.7.1}|..|contextSpecific|octets|*", true, "AQID"},
    {kPkcs7, "sequence|xyz{1.2.840.113549.1.7.1}|*", true, "1.2.840.113549.1.7.1"},
    {kPkcs7, "sequence|oid{1.2.840.113549.1.7.9}|*", false, ""},
    {kPkcs7, "sequence|contextSpecific|(tag)", true, "0"},
    {kPkcs7, "sequence[0]|contextSpecific|(constructed)", true, "1"},
    {kPkcs7, "sequence[0]|contextSpecific|(tag", true, "0"},
    {kPkcs7, "sequence[0]|contextSpecific|(missing)", false, ""},
    {kCtx, "sequence|/A/contextSpecific,tag,3|sequence|int|*", true, "5"},
    {kCtx, "sequence|/A/contextSpecific,tag,*|(tag)", true, "1"},
    {kCtx, "/A/contextSpecific,v,*|(tag)", true, "0"},
    {kCtx, "sequence|/A/contextSpecific,tag,9|*", false, ""},
    {kCtx, "sequence|/A/contextSpecific,tag|*", false, ""},
    {kCtx, "/T/int|*", true, "5"},
    {kCtx, "/C/int,5|*", true, "5"},
    {kCtx, "/C/int,6|*", false, ""},
    // Child steps on a root with the children a, b, a.
    {kABA, "a[1]|*", true, "a1"},
    {kABA, "[1]|*", true, "b0"},
    {kABA, "1|*", true, "b0"},
    {kABA, "1abc|*", true, "b0"},
    {kABA, "a|*", true, "a0"},
    {kABA, "c|*", false, ""},
    {kABA, "a[ 1|*", true, "a1"},
    {kABA, "a[ x|*", true, "a0"},
    {kABA, "a[+|*", true, "a0"},
    {kABA, "a[x]|*", false, ""},
    {kABA, "a[]|*", false, ""},
    {kABA, "a[-1]|*", false, ""},
    {kABA, "a[3]|*", false, ""},
    {kABA, "[3]|*", false, ""},
    {kABA, "9|*", false, ""},
    {kABA, "a|++|*", true, "b0"},
    {kABA, "a[1]|--|*", true, "b0"},
    {kABA, "a[1]|++|*", false, ""},
    {kABA, "a|--|*", false, ""},
    {kABA, "a|..|b|*", true, "b0"},
    {kABA, "..|*", false, ""},
    {kABA, "/T/b|*", true, "b0"},
    {kABA, "/T/r|a[1]|*", true, "a1"},
    {kABA, "/C/a,*1|*", true, "a1"},
    {kABA, "/C/a,a*|*", true, "a0"},
    {kABA, "/C/a|*", false, ""},
    {kABA, "a||*", true, "a0"},
    {kABA, "|a|*", true, "a0"},
    {kABA, "a|*|", false, ""},
    {kABA, "a|", true, ""},
    {kABA, "", true, ""},
    {kABA, "*", true, ""},
    {kABA, "a|b", false, ""},
    {kABA, "a", false, ""},
    {kABA, "a|#", false, ""},
    // Entities: content is returned decoded, braces match the decoded text.
    {"<r><x>&lt;1&gt;</x><y>a&amp;b</y><z><![CDATA[a&amp;b]]></z></r>", "x|*", true, "<1>"},
    {"<r><x>&lt;1&gt;</x><y>a&amp;b</y><z><![CDATA[a&amp;b]]></z></r>", "k{a&b}|*", true, "a&b"},
    {"<r><x>&lt;1&gt;</x><y>a&amp;b</y><z><![CDATA[a&amp;b]]></z></r>", "z|*", true, "a&amp;b"},
    // Namespace prefixes.
    {"<r><ds:Signature>s</ds:Signature></r>", "/T/*:Signature|*", true, "s"},
    {"<r><ds:Signature>s</ds:Signature></r>", "/T/Signature|*", false, ""},
    {"<r><ds:Signature>s</ds:Signature></r>", "*:Signature|*", true, "s"},
    {"<r><ds:Signature>s</ds:Signature></r>", "*:Signature[0]|*", true, "s"},
};

TEST(XmlPath, TableOfPaths)
{
    for (const PathCase &c : kCases) {
        XmlPtr x = loaded(c.xml);
        // Starting from a non-empty string makes a call that forgets to clear its output fail the
        // comparison below.
        XString result("stale");
        LogNull log;
        bool ok = x->velmoraPath(c.path, result, log);
        EXPECT_EQ(ok, c.ok) << c.path << " on " << c.xml;
        EXPECT_EQ(str(result), c.result) << c.path;
        // The object starts at the root and no path in the table ends in $, so its tag must still
        // be the root's tag after both successful and failed evaluations.
        EXPECT_EQ(tagOf(*x), x->getTreeNode()->getRoot()->getTag()) << "evaluation moved the object: " << c.path;
        // The API method gives the same answer.
        XString p(c.path), r2;
        EXPECT_EQ(x->VelmoraPath(p, r2), c.ok) << c.path;
        EXPECT_EQ(str(r2), c.result);
    }
    // A null path is reported as a plain failure.
    XString r;
    LogNull log;
    EXPECT_FALSE(loaded(kABA)->velmoraPath(nullptr, r, log));
}

TEST(XmlPath, IndexVariables)
{
    XmlPtr x = loaded(kABA);
    XString r;
    LogNull log;
    // The letters i, j and k inside brackets, in either case, take their value from the object's
    // I, J and K properties at evaluation time. With I = 1, a[i] behaves as a[1] and gives a1.
    x->put_I(1);
    EXPECT_TRUE(x->velmoraPath("a[i]|*", r, log));
    EXPECT_EQ(str(r), "a1");
    EXPECT_TRUE(x->velmoraPath("a[I]|*", r, log));
    EXPECT_EQ(str(r), "a1");
    x->put_J(0);
    x->put_K(1);
    EXPECT_TRUE(x->velmoraPath("a[J]|*", r, log));
    EXPECT_EQ(str(r), "a0");
    EXPECT_TRUE(x->velmoraPath("[k]|*", r, log));
    EXPECT_EQ(str(r), "b0");

    // Out of range without auto-create: fails silently even on a verbose log.
    x->put_I(3);
    xmltest::RecordingLog rl;
    // The flag has to be on for this check to mean anything: path errors are logged only when
    // verbose, so a quiet log would be free of "E:" entries in any case.
    rl.m_verboseLogging = true;
    StringBuffer fin;
    EXPECT_EQ(x->navigatePath("a[I]", false, false, fin, rl), nullptr);
    EXPECT_FALSE(rl.mentions("E:"));
    // With auto-create one element is appended and returned.
    TreeNode *n = x->navigatePath("a[I]", false, true, fin, rl);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(x->getTreeNode()->getNumChildren(), 4);
    EXPECT_EQ(n, x->getTreeNode()->getChild(3));
    EXPECT_STREQ(n->getTag(), "a");
}

TEST(XmlPath, AutoCreate)
{
    // All the steps below work on this one tree, so the positions and counts they expect include
    // the elements created by earlier calls.
    XmlPtr x = loaded("<r><item>1</item></r>");
    StringBuffer fin;
    LogNull log;
    // One element per step whatever the index asked for.
    TreeNode *n = x->navigatePath("item[3]|sub", false, true, fin, log);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(bodyOf(*x), "<r><item>1</item><item><sub/></item></r>");
    // The star: the first child with the tag, created when missing; silent failure without.
    EXPECT_EQ(x->navigatePath("item[*]", false, false, fin, log), nullptr);
    // An item already exists, so the star returns the first one and adds nothing; the count of 3
    // below is the two item elements plus other.
    EXPECT_EQ(x->navigatePath("item[*]", false, true, fin, log), x->getTreeNode()->getChild(0));
    TreeNode *made = x->navigatePath("other[*]", false, true, fin, log);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getTag(), "other");
    EXPECT_EQ(x->getTreeNode()->getNumChildren(), 3);
    // The comma form places the new element.
    TreeNode *front = x->navigatePath("*,front", false, true, fin, log);
    // "*,front" inserts ahead of all existing children, and "front,second" inserts directly behind
    // the first front.
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(x->getTreeNode()->getChild(0), front);
    TreeNode *after = x->navigatePath("front,second", false, true, fin, log);
    EXPECT_EQ(x->getTreeNode()->getChild(1), after);
    // Digit and brace steps never create; elements made before a failing step stay.
    EXPECT_EQ(x->navigatePath("kept|7", false, true, fin, log), nullptr);
    // kept is created before the step 7 fails on it. A null return therefore does not mean the
    // tree is unchanged.
    EXPECT_NE(x->getTreeNode()->getChild("kept", nullptr), nullptr);
    EXPECT_EQ(x->navigatePath("z{none}", false, true, fin, log), nullptr);
    EXPECT_TRUE(xmltest::treeIsConsistent(x->getTreeNode()));
}

TEST(XmlPath, DollarMovesTheObject)
{
    XmlPtr x = loaded(kCtx);
    // The preset "x" shows that $ empties the result string when it succeeds.
    XString r("x");
    LogNull log;
    EXPECT_TRUE(x->velmoraPath("sequence|/A/contextSpecific,tag,3|sequence|$", r, log));
    EXPECT_EQ(str(r), "");
    EXPECT_EQ(tagOf(*x), "sequence");
    // This path only works from the new position: the root's sole child is the outer sequence, so
    // int would not be found from there.
    EXPECT_TRUE(x->velmoraPath("int|*", r, log));
    EXPECT_EQ(str(r), "5");
    EXPECT_TRUE(x->getTreeNode()->verifyRefCounts());
    // The object holds one reference on the node it points to. A move has to take one on the new
    // node and release the old one, and the count of 1 shows that none was added twice.
    EXPECT_EQ(x->getTreeNode()->getNodeRefCount(), 1);
    EXPECT_TRUE(x->velmoraPath("$", r, log));  // stays
    EXPECT_EQ(tagOf(*x), "sequence");
    // The step before $ fails, so the move is never carried out and the object stays on its node.
    EXPECT_FALSE(x->velmoraPath("nothing|$", r, log));
    EXPECT_EQ(tagOf(*x), "sequence");
}

TEST(XmlPath, MessagesOnlyWhenVerbose)
{
    struct MsgCase {
        const char *path;
        const char *msg;
    } cases[] = {
        {"c|*", "E:No child with this tag."},
        {"a[x]|*", "E:Invalid array index."},
        {"..|*", "E:no parent element."},
        {"a[1]|++|*", "E:no next sibling."},
        {"a|--|*", "E:no previous sibling."},
        {"/T/q|*", "E:No descendent with this tag."},
        {"/C/a,zz|*", "E:No descendent with this tag and content."},
        {"/A/a,x,y|*", "E:No descendent with this tag and attribute + value."},
        {"q{zz}|*", "E:No child with this content."},
        {"a|b", "E:Invalid return command in Velmora XML path."},
        {"a|(zz)", "E:Attribute not found"},
        {"a|*", "I:Return content."},
        {"a|$", "I:Navigate."},
    };
    for (const MsgCase &c : cases) {
        XmlPtr x = loaded(kABA);
        XString r;
        xmltest::RecordingLog quiet;
        x->velmoraPath(c.path, r, quiet);
        EXPECT_FALSE(quiet.has(c.msg)) << c.path;
        xmltest::RecordingLog loud;
        loud.m_verboseLogging = true;
        // The loud run needs its own document, because the "a|$" row has already moved x and the
        // same path would fail from there.
        XmlPtr y = loaded(kABA);
        y->velmoraPath(c.path, r, loud);
        EXPECT_TRUE(loud.has(c.msg)) << c.path;
        EXPECT_TRUE(loud.has(std::string("D:path=") + c.path)) << c.path;
    }
    // A malformed /A/ step is reported whatever the verbose flag.
    XmlPtr x = loaded(kABA);
    // An /A/ step needs tag, attribute and value. With only two parts it is logged as InvalidCmd,
    // and the entry holds just the offending step, not the whole path.
    xmltest::RecordingLog quiet;
    XString r;
    EXPECT_FALSE(x->velmoraPath("/A/contextSpecific,tag|*", r, quiet));
    EXPECT_TRUE(quiet.has("D:InvalidCmd=/A/contextSpecific,tag"));
}

TEST(XmlPath, TagPaths)
{
    XmlPtr x = loaded("<r><a><b><c/></b><b/><b><d/></b></a><c/></r>");
    LogNull log;
    StringBuffer tp("a|b|c"), last;
    // dereferenceTagPath stops one step early: it returns the element that would hold the final
    // tag and hands that tag back in last, so a caller can act on a child that may not exist. For
    // a|b|c that is the first b, with last set to "c".
    TreeNode *n = x->dereferenceTagPath(x->getTreeNode(), tp, last, log);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->getTag(), "b");
    EXPECT_EQ(n, x->getTreeNode()->getChild(0)->getChild(0));
    EXPECT_STREQ(last.getString(), "c");
    tp.setString("a|b[2]");
    n = x->dereferenceTagPath(x->getTreeNode(), tp, last, log);
    // A final step with an index is resolved completely: b[2] is the third b itself, and last
    // comes back empty.
    EXPECT_EQ(n, x->getTreeNode()->getChild(0)->getChild(2));
    EXPECT_STREQ(last.getString(), "");
    tp.setString("c");
    n = x->dereferenceTagPath(x->getTreeNode(), tp, last, log);
    // With a single tag there is nothing to descend through, so the start node itself is returned.
    EXPECT_EQ(n, x->getTreeNode());
    EXPECT_STREQ(last.getString(), "c");
    tp.setString("zz|c");
    // Only the steps before the last must exist; a missing one such as zz gives null.
    EXPECT_EQ(x->dereferenceTagPath(x->getTreeNode(), tp, last, log), nullptr);

    // A single tag is only ever a tag.
    StringBuffer one("c");
    // getAtTagPath goes all the way to the named element. Unlike in velmoraPath, ".." and "0" are
    // looked up as tags here, and no child has them.
    EXPECT_EQ(x->getAtTagPath(one, log), x->getTreeNode()->getChild(1));
    one.setString("..");
    EXPECT_EQ(x->getAtTagPath(one, log), nullptr);
    one.setString("0");
    EXPECT_EQ(x->getAtTagPath(one, log), nullptr);
    one.setString("a|b[2]|d");
    EXPECT_STREQ(x->getAtTagPath(one, log)->getTag(), "d");

    // appendAtTagPath: spaces become '_', missing steps are created, the last step always new.
    TreeNode *m = x->appendAtTagPath(" new item ", "v", log);
    ASSERT_NE(m, nullptr);
    // The outer spaces are trimmed before the inner one is replaced, otherwise the tag would be
    // "_new_item_".
    EXPECT_STREQ(m->getTag(), "new_item");
    EXPECT_STREQ(m->getContentPtr(), "v");
    TreeNode *b1 = x->appendAtTagPath("p|q", "1", log);
    TreeNode *b2 = x->appendAtTagPath("p|q", nullptr, log);
    ASSERT_TRUE(b1 && b2);
    // The second call reuses p but adds another q beside the first, so repeated calls build a list
    // under one parent. Null content is accepted.
    EXPECT_NE(b1, b2);
    EXPECT_EQ(b1->getParent(), b2->getParent());
    EXPECT_EQ(x->appendAtTagPath(nullptr, "v", log), nullptr);
    EXPECT_TRUE(xmltest::treeIsConsistent(x->getTreeNode()));
}

TEST(XmlPath, UpdatersAndCounts)
{
    XmlPtr x = loaded("<r/>");
    XString path("x|y|z"), v("v & w");
    // z is missing and auto-create is off, so the update is refused; the body compared below, with
    // a single x, shows that nothing was left behind.
    EXPECT_FALSE(x->UpdateAt(path, false, v));
    XString err;
    x->get_LastErrorText(err);
    EXPECT_NE(str(err).find("Failed."), std::string::npos);
    EXPECT_TRUE(x->UpdateAt(path, true, v));
    EXPECT_EQ(bodyOf(*x), "<r><x><y><z>v &amp; w</z></y></x></r>");
    x->get_LastErrorText(err);
    EXPECT_EQ(str(err).find("Success."), std::string::npos);

    XString ap("x|y"), an("k"), av("1");
    // Auto-create can stay off because UpdateAt has already built x|y. Writing k a second time
    // replaces its value instead of adding a second attribute.
    EXPECT_TRUE(x->UpdateAttrAt(ap, false, an, av));
    av.setFromUtf8("2");
    EXPECT_TRUE(x->UpdateAttrAt(ap, false, an, av));
    EXPECT_EQ(bodyOf(*x), "<r><x><y k=\"2\"><z>v &amp; w</z></y></x></r>");
    XString missing("q");
    EXPECT_FALSE(x->UpdateAttrAt(missing, false, an, av));
    EXPECT_TRUE(x->updateAttrAt_noLog("q|w", true, "n", "m"));
    EXPECT_NE(bodyOf(*x).find("<q><w n=\"m\"/></q>"), std::string::npos);
    LogNull log;
    EXPECT_FALSE(x->updateAttrAt("none", false, "n", "m", log));

    XString none("nope"), empty(""), xy("x");
    // -1 means the path leads nowhere, while an existing element without children gives 0. An
    // empty path counts the object's own children, here x and the q created above.
    EXPECT_EQ(x->NumChildrenAt(none), -1);
    EXPECT_EQ(x->NumChildrenAt(empty), 2);
    EXPECT_EQ(x->NumChildrenAt(xy), 1);
    XString leaf("x|y|z");
    EXPECT_EQ(x->NumChildrenAt(leaf), 0);
}

TEST(XmlPath, SurvivesArbitraryPaths)
{
    // Random paths from an alphabet of step characters: no crash, no hang, no stray moves.
    const char alphabet[] = "ab|[]{}()*$/TCA,.+-0123456789 ijk";
    // A fixed seed makes each run produce the same paths, so a failure can be repeated.
    unsigned seed = 7;
    XmlPtr x = loaded("<r><a><b>1</b><a k=\"v\"/></a><b>x</b></r>");
    for (int i = 0; i < 5000; ++i) {
        std::string p;
        // The unsigned arithmetic wraps by definition, and the shift leaves at most 65535, so the
        // cast stays non-negative and the length falls between 0 and 23. An empty path is thus
        // among the inputs.
        int len = (int)((seed = seed * 1103515245u + 12345u) >> 16) % 24;
        for (int j = 0; j < len; ++j) {
            seed = seed * 1103515245u + 12345u;
            // The - 1 leaves out the string's terminating zero, which would otherwise cut a path
            // short when passed as a C string.
            p.push_back(alphabet[(seed >> 16) % (sizeof(alphabet) - 1)]);
        }
        XString r;
        LogNull log;
        // The alphabet contains $, so a path may move the object it runs on. Each round works
        // through y, obtained anew from x, and a move in one round does not carry into the next.
        XmlPtr y(x->GetSelf());
        y->velmoraPath(p.c_str(), r, log);
        StringBuffer fin;
        // Auto-create is on in every third round, starting with the first, so both lookups and
        // changes to the tree are exercised.
        y->navigatePath(p.c_str(), false, (i % 3) == 0, fin, log);
    }
    EXPECT_TRUE(xmltest::treeIsConsistent(x->getTreeNode()));
}

} // namespace
