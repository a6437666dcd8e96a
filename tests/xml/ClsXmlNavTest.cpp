// Navigation of the XML object: moving and new-handle forms, lookups by tag, path, content
// and attribute, records, and the depth-first walk (checked against xmllint's document
// order).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClsXmlTestUtil.h"
#include "XmlTestUtil.h"
#include "common/TestSkip.h"

using namespace xmlobjtest;

namespace {

// The root has children 0 to 2, so index 3 is the first one past the end. Only a has children of
// its own, which gives the tests a leaf, a first and a last sibling to fail on.
const char *kTree = "<root><a><a1/><a2>x</a2></a><b/><c>cc</c></root>";

// One move from one starting node. For a move that fails, tagAfter is the tag of the starting
// node: a failed move must leave the handle where it was.
struct MoveCase {
    const char *name;
    const char *startPath;  // where the handle begins ("" root)
    bool (*move)(ClsXml &);
    bool moved;
    const char *tagAfter;
};

bool doFirst(ClsXml &x) { return x.FirstChild2(); }
bool doLast(ClsXml &x) { return x.LastChild2(); }
bool doNext(ClsXml &x) { return x.NextSibling2(); }
bool doPrev(ClsXml &x) { return x.PreviousSibling2(); }
bool doParent(ClsXml &x) { return x.GetParent2(); }
bool doChild1(ClsXml &x) { return x.GetChild2(1); }
bool doChildNeg(ClsXml &x) { return x.GetChild2(-1); }
// The child count is one more than the last valid index, here 3 with children 0 to 2, so this
// probes the upper bound.
bool doChildEnd(ClsXml &x) { return x.GetChild2(x.get_NumChildren()); }
// The table wants a bool, so this one is fixed at true and tagAfter alone shows whether the move
// worked.
bool doRoot(ClsXml &x) { x.GetRoot2(); return true; }
bool doInternalChild(ClsXml &x) { return x.getChild2(0); }
bool doInternalParent(ClsXml &x) { return x.getParent2(); }

const MoveCase kMoves[] = {
    {"first child", "", doFirst, true, "a"},
    {"first child of leaf", "b", doFirst, false, "b"},
    {"last child", "", doLast, true, "c"},
    {"last of a", "a", doLast, true, "a2"},
    {"next sibling", "a", doNext, true, "b"},
    {"next of last", "c", doNext, false, "c"},
    {"previous sibling", "b", doPrev, true, "a"},
    {"previous of first", "a", doPrev, false, "a"},
    {"parent", "a|a2", doParent, true, "a"},
    {"parent of root", "", doParent, false, "root"},
    {"child 1", "", doChild1, true, "b"},
    {"child -1", "", doChildNeg, false, "root"},
    {"child NumChildren", "", doChildEnd, false, "root"},
    {"root from deep", "a|a1", doRoot, true, "root"},
    {"root on root", "", doRoot, true, "root"},
    {"internal child", "a", doInternalChild, true, "a1"},
    {"internal parent of root", "", doInternalParent, false, "root"},
};

} // namespace

TEST(ClsXmlNav, MovingFormsTable)
{
    for (const MoveCase &c : kMoves) {
        SCOPED_TRACE(c.name);
        XmlPtr x = loaded(kTree);
        // An empty path means the root, where a loaded handle already stands, so there is nothing
        // to look up.
        if (*c.startPath) {
            ASSERT_TRUE(x->findChild2(c.startPath));
        }
        EXPECT_EQ(c.move(*x), c.moved);
        EXPECT_EQ(tagOf(*x), c.tagAfter);
        // Checked from the root rather than from the node reached, so a count left wrong on the
        // node just departed would show too.
        EXPECT_TRUE(xmltest::treeIsConsistent(x->getTreeNode()->getRoot()));
    }
}

// Each call returns a new handle that the caller owns, or null when there is no such node. The
// handle it is called on stays put, as the check on x's tag shows.
TEST(ClsXmlNav, NewHandleFormsLeaveThisHandle)
{
    XmlPtr x = loaded(kTree);
    XmlPtr a(x->FirstChild());
    ASSERT_TRUE(a);
    EXPECT_EQ(tagOf(*a), "a");
    EXPECT_EQ(tagOf(*x), "root");
    XmlPtr last(x->LastChild());
    EXPECT_EQ(tagOf(*last), "c");
    XmlPtr b(a->NextSibling());
    EXPECT_EQ(tagOf(*b), "b");
    XmlPtr pa(b->PreviousSibling());
    EXPECT_EQ(tagOf(*pa), "a");
    XmlPtr a2(a->GetChild(1));
    EXPECT_EQ(contentOf(*a2), "x");
    XmlPtr up(a2->GetParent());
    EXPECT_EQ(tagOf(*up), "a");
    XmlPtr root(a2->GetRoot());
    EXPECT_EQ(tagOf(*root), "root");
    XmlPtr c1(a->getChild(0));
    EXPECT_EQ(tagOf(*c1), "a1");
    EXPECT_EQ(x->GetChild(-1), nullptr);
    EXPECT_EQ(x->GetChild(3), nullptr);
    EXPECT_EQ(x->GetParent(), nullptr);
    EXPECT_EQ(c1->FirstChild(), nullptr);
    EXPECT_EQ(c1->PreviousSibling(), nullptr);
    // Handles: x, a, last, b, pa, a2, up, root, c1.
    EXPECT_EQ(x->getTreeNode()->getTreeRefCount(), 9);
}

TEST(ClsXmlNav, NewHandleOutlivesTheFirst)
{
    XmlPtr x = loaded(kTree);
    XmlPtr a(x->FirstChild());
    // Dropping the handle on the root must not free the tree while a still stands inside it. The
    // nodes above a have to survive as well, since GetRoot2 climbs to them next.
    x.reset();
    ASSERT_TRUE(a->checkXmlValidity());
    EXPECT_EQ(tagOf(*a), "a");
    a->GetRoot2();
    EXPECT_EQ(tagOf(*a), "root");
    EXPECT_EQ(a->getTreeNode()->getTreeRefCount(), 1);
}

namespace {

// tag and n are the arguments; n counts from 0 among the children that match. content tells apart
// nodes whose tags look alike.
struct TagCase {
    const char *tag;
    int n;
    bool found;
    const char *content;  // of the node found
};

} // namespace

TEST(ClsXmlNav, NthChildWithTagAndThePrefixRule)
{
    // A bare name matches an unprefixed tag only, while "*:" accepts a prefix or none. "*:item"
    // with n = 2 passes over item and a:item and gives b:item, content 3. With n = 3 it fails,
    // because the item below other is not a direct child. Case counts throughout, and "other|item"
    // is not read as a path here.
    const TagCase cases[] = {
        {"item", 0, true, "1"},
        {"item", 1, false, ""},
        {"*:item", 0, true, "1"},
        {"*:item", 1, true, "2"},
        {"*:item", 2, true, "3"},
        {"*:item", 3, false, ""},
        {"a:item", 0, true, "2"},
        {"Item", 0, false, ""},
        {"*:Item", 0, false, ""},
        {"", 0, false, ""},
        {"item", -1, false, ""},
        {"other|item", 0, false, ""},
    };
    for (const TagCase &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.n));
        // Loaded afresh for each case, since a hit moves the handle away from r.
        XmlPtr x = loaded("<r xmlns:a='u' xmlns:b='v'><item>1</item><a:item>2</a:item><b:item>3</b:item>"
                          "<other><item>4</item></other></r>");
        XString t;
        t.setFromUtf8(c.tag);
        EXPECT_EQ(x->GetNthChildWithTag2(t, c.n), c.found);
        if (c.found) {
            EXPECT_EQ(contentOf(*x), c.content);
        } else {
            EXPECT_EQ(tagOf(*x), "r");
        }
    }
}

namespace {

struct PathCase {
    const char *path;
    const char *content;  // nullptr: nothing found
};

} // namespace

TEST(ClsXmlNav, FindChildPathsTable)
{
    // Steps are separated by '|' and blanks around the path are ignored. [n] counts from 0 among
    // the children with that tag: list|rec[2] gives r2, and rec[3] fails with three of them.
    // Without a tag, as in "[1]", it counts all children, so it gives p:x. The "*:" rule holds in
    // a step, and a step that finds nothing ends the search.
    const PathCase cases[] = {
        {"list", "L"},
        {"  list  ", "L"},
        {"list|rec", "r0"},
        {"list|rec[2]", "r2"},
        {"list|rec[3]", nullptr},
        {"*:x", "px"},
        {"x", nullptr},
        {"list|*:n", "pn"},
        {"nosuch", nullptr},
        {"list|nosuch|rec", nullptr},
        {"[1]", "px"},
    };
    const char *doc = "<r xmlns:p='u'><list>L<rec>r0</rec><rec>r1</rec><rec>r2</rec><p:n>pn</p:n></list>"
                      "<p:x>px</p:x></r>";
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.path);
        XmlPtr x = loaded(doc);
        XString p;
        p.setFromUtf8(c.path);
        XmlPtr f(x->FindChild(p));
        XmlPtr g(x->GetChildWithTag(p));
        EXPECT_EQ(f != nullptr, c.content != nullptr);
        EXPECT_EQ(g != nullptr, c.content != nullptr);
        if (f) {
            EXPECT_EQ(contentOf(*f), c.content);
        }
        EXPECT_EQ(tagOf(*x), "r");
        // The moving form comes last: on a hit x leaves r, and the two lookups above would then
        // have started from the wrong node.
        EXPECT_EQ(x->FindChild2(p), c.content != nullptr);
        if (c.content) {
            EXPECT_EQ(contentOf(*x), c.content);
        } else {
            EXPECT_EQ(tagOf(*x), "r");
        }
    }
}

// The steps before the last pick the parent, and n counts the matches for the last tag below it.
// With list|rec and n = 1 the x in between is passed over and the content is "1". An index in the
// last step finds nothing, even for n = 0. An empty path gives a second handle on the node itself.
TEST(ClsXmlNav, GetNthChildWithTagByPath)
{
    XmlPtr x = loaded("<r><list><rec>0</rec><x/><rec>1</rec></list></r>");
    struct {
        const char *path;
        int n;
        const char *content;  // "@" the node itself (tag r)
    } cases[] = {
        {"list|rec", 0, "0"}, {"list|rec", 1, "1"}, {"list|rec", 2, nullptr},
        {"", 0, "@"},          {"list|rec[1]", 0, nullptr}, {"nosuch|rec", 0, nullptr},
        {"list", 0, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        XString p;
        p.setFromUtf8(c.path);
        XmlPtr f(x->GetNthChildWithTag(p, c.n));
        EXPECT_EQ(f != nullptr, c.content != nullptr);
        if (f && std::string(c.content) == "@") {
            EXPECT_EQ(tagOf(*f), "r");
        } else if (f) {
            EXPECT_EQ(contentOf(*f), c.content);
        }
    }
}

TEST(ClsXmlNav, ChildWithContentAndExact)
{
    XmlPtr x = loaded("<r xmlns:p='u'><a>one</a><p:b>a&lt;b</p:b><b>two</b><c/></r>");
    XString s;
    // The document holds this text as a&lt;b; the search compares the decoded form and minds case,
    // so "ONE" does not find "one".
    s.setFromUtf8("a<b");
    XmlPtr f(x->GetChildWithContent(s));
    ASSERT_TRUE(f);
    EXPECT_EQ(tagOf(*f), "p:b");
    s.setFromUtf8("ONE");
    EXPECT_EQ(x->GetChildWithContent(s), nullptr);
    // Empty text finds c, which has no content at all. The three children before it have some and
    // are passed over.
    s.setFromUtf8("");
    XmlPtr empty(x->GetChildWithContent(s));
    ASSERT_TRUE(empty);
    EXPECT_EQ(tagOf(*empty), "c");

    XString tag, content;
    tag.setFromUtf8("b");
    content.setFromUtf8("two");
    // Both parts must fit the same child: p:b is passed over because its tag has a prefix, and a
    // because of its tag.
    XmlPtr e(x->GetChildExact(tag, content));
    ASSERT_TRUE(e);
    EXPECT_EQ(tagOf(*e), "b");
    tag.setFromUtf8("*:b");
    content.setFromUtf8("a<b");
    EXPECT_EQ(x->GetChildExact(tag, content), nullptr);  // no prefix rule here
    tag.setFromUtf8("p:b");
    XmlPtr e2(x->GetChildExact(tag, content));
    EXPECT_TRUE(e2);
}

// The value may hold '*' and minds case, and the first fitting child wins. For "A*" that is the
// second rec, since B1 does not fit. When the last step has an index, the path names one node, and
// that node itself is tested against the exact value. So rec[2] of list fits "A1" but not "A*".
TEST(ClsXmlNav, ChildWithAttrTable)
{
    const char *doc = "<r><rec id='B1'/><rec id='A7'>first A</rec><rec id='A1'>third</rec>"
                      "<list><rec id='x'/><rec id='A1'/><rec id='A1'>list2</rec></list></r>";
    struct {
        const char *path, *attr, *value, *content;
    } cases[] = {
        {"rec", "id", "A*", "first A"},
        {"rec", "id", "A1", "third"},
        {"rec", "id", "a*", nullptr},
        {"rec", "nosuch", "*", nullptr},
        {"list|rec[2]", "id", "A1", "list2"},
        {"list|rec[2]", "id", "A*", nullptr},  // the node itself: exact value only
        {"list|rec[0]", "id", "A1", nullptr},
        {"list|rec", "id", "A1", ""},
        {"nosuch|rec", "id", "*", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.value);
        XmlPtr x = loaded(doc);
        XString p, a, v;
        p.setFromUtf8(c.path);
        a.setFromUtf8(c.attr);
        v.setFromUtf8(c.value);
        XmlPtr f(x->GetChildWithAttr(p, a, v));
        EXPECT_EQ(f != nullptr, c.content != nullptr);
        if (f) {
            EXPECT_EQ(contentOf(*f), c.content);
        }
    }
}

// The result is a handle on the record, not on the name inside it. Only the first name of a record
// is tested: the last one holds Al and then Jo, and "J*" does not find it.
TEST(ClsXmlNav, FindNextRecordWalksAList)
{
    XmlPtr x = loaded("<r><rec><name>Ann</name></rec><rec><name>Joe</name></rec><rec><x/></rec>"
                      "<rec><name>Jim</name><name>Jo</name></rec><rec><name>Al</name><name>Jo</name></rec></r>");
    XString p, pat;
    p.setFromUtf8("rec|name");
    pat.setFromUtf8("J*");
    std::vector<std::string> found;
    // From r this passes over Ann and stops on the record of Joe. The next search starts at the
    // record without a name, skips it and stops on Jim. The one after that starts at Al, finds
    // nothing and returns null, which ends the loop.
    XmlPtr rec(x->FindNextRecord(p, pat));
    while (rec) {
        XmlPtr name(rec->FirstChild());
        found.push_back(contentOf(*name));
        // Go on from the record after this one; the one-step path starts at that node.
        XString one;
        one.setFromUtf8("name");
        XmlPtr next(rec->NextSibling());
        // The record found may be the last child, and then there is no node to search from.
        if (!next)
            break;
        // The search runs on next before reset() drops the old record. next is a handle of its
        // own, so it stays valid through this.
        rec.reset(next->FindNextRecord(one, pat));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"Joe", "Jim"}));
    p.setFromUtf8("rec|name[0]");
    EXPECT_EQ(x->FindNextRecord(p, pat), nullptr);  // no last step
    p.setFromUtf8("nosuch|name");
    EXPECT_EQ(x->FindNextRecord(p, pat), nullptr);
}

// ---- Depth-first walk ---------------------------------------------------------------------

TEST(ClsXmlNav, TraversalStatesOfTheExample)
{
    // The state lists the child indexes from the start node down to the current one, followed by
    // the index of the child to try next. A2 is child 1 of child 0 and its child 0 is due, hence
    // 0|1|0. B is child 1 of the start, hence 1|0.
    XmlPtr x = loaded("<root><A><A1/><A2/></A><B/></root>");
    XString state;
    std::vector<std::string> tags, states;
    while (x->NextInTraversal2(state)) {
        tags.push_back(tagOf(*x));
        states.push_back(str(state));
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"A", "A1", "A2", "B"}));
    EXPECT_EQ(states, (std::vector<std::string>{"0|0", "0|0|0", "0|1|0", "1|0"}));
    // The call that ends the walk returns false, puts the handle back on its start and empties the
    // state. The same variable can thus begin another walk.
    EXPECT_EQ(tagOf(*x), "root");
    EXPECT_TRUE(state.isEmpty());
    // The walk moves this one handle, so no references may be left behind on the nodes it passed.
    EXPECT_EQ(x->getTreeNode()->getTreeRefCount(), 1);
    // A leaf has nothing to visit.
    XmlPtr leaf = loaded("<only/>");
    XString s2;
    EXPECT_FALSE(leaf->NextInTraversal2(s2));
}

TEST(ClsXmlNav, TraversalFromAnInnerNodeStaysBelowIt)
{
    XmlPtr x = loaded("<r><a><b/><c><d/></c></a><z/></r>");
    // With a as the start, the walk must end when it climbs back to a. Going on to the next
    // sibling would add z to the tags.
    ASSERT_TRUE(x->FirstChild2());
    XString state;
    std::vector<std::string> tags;
    while (x->NextInTraversal2(state))
        tags.push_back(tagOf(*x));
    EXPECT_EQ(tags, (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(tagOf(*x), "a");
}

TEST(ClsXmlNav, TraversalOrderEqualsXmllint)
{
    if (!xmltest::haveXmllint())
        VM_SKIP(package) << "xmllint missing";
    std::string text = xmltest::readFile(xmltest::dataPath("nav_fixture.xml"));
    ASSERT_FALSE(text.empty());
    std::string out;
    // The expression selects the elements in document order, the root among them.
    ASSERT_EQ(xmltest::xmllint("--xpath '//*'", text, out), 0);
    // One serialised element per line (the fixture has no white space): its first tag name.
    std::vector<std::string> expected;
    size_t pos = 0;
    while (pos < out.size()) {
        // The last line may lack its newline; it then ends at out.size(), and pos moves past that
        // to stop the loop.
        size_t e = out.find('\n', pos);
        if (e == std::string::npos)
            e = out.size();
        std::string line = out.substr(pos, e - pos);
        pos = e + 1;
        if (line.size() < 2 || line[0] != '<')
            continue;
        // A line holds the whole element with its subtree, so the name ends at the first blank,
        // '/' or '>'. A line such as <a k="1"><b/></a> gives a, and b gets a line of its own.
        size_t end = line.find_first_of(" />", 1);
        expected.push_back(line.substr(1, end - 1));
    }
    // Keeps the comparison from passing on output that was cut short or split wrongly.
    ASSERT_GT(expected.size(), 20u);

    XmlPtr x = loaded(text);
    std::vector<std::string> walked{tagOf(*x)};  // the walk does not visit its start
    XString state;
    while (x->NextInTraversal2(state))
        walked.push_back(tagOf(*x));
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(tagOf(*x), "catalog");
}

TEST(ClsXmlNav, TraversalWithForeignState)
{
    XmlPtr x = loaded("<r><a><b/></a></r>");
    // States that did not come from this walk, such as a caller might have kept from another
    // document. A null tagAfter leaves the final position open; the test then asks only for the
    // result and a correct reference count.
    struct {
        const char *state;
        bool result;
        const char *tagAfter;
    } cases[] = {
        {"0|0|0|0|5", false, nullptr},  // leads above the root
        {"7", false, "r"},              // index past the children: walk over
        {"-1", false, "r"},             // a negative index names no child
        {"0|junk|0", true, "a"},       // "junk" separates: the list 0|0
        {"2147483647|2147483647", false, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.state);
        XmlPtr h = loaded("<r><a><b/></a></r>");
        XString s;
        s.setFromUtf8(c.state);
        EXPECT_EQ(h->NextInTraversal2(s), c.result);
        if (c.tagAfter) {
            EXPECT_EQ(tagOf(*h), c.tagAfter);
        }
        // Holds after a failed climb as well: the handle must own exactly one reference wherever
        // it ended up.
        EXPECT_TRUE(h->getTreeNode()->getTreeRefCount() == 1);
    }
}

TEST(ClsXmlNav, EmptiedObjectFailsAndLogs)
{
    XmlPtr x = loaded(kTree);
    XmlPtr y = newXml();
    // takeXml hands the tree of x over to y and leaves x without one. x remains a live object
    // whose calls must fail quietly instead of following a null pointer.
    ASSERT_TRUE(y->takeXml(*x));
    EXPECT_FALSE(x->FirstChild2());
    EXPECT_EQ(x->FirstChild(), nullptr);
    EXPECT_FALSE(x->getChild2(0));
    XString p;
    p.setFromUtf8("a");
    EXPECT_EQ(x->FindChild(p), nullptr);
    XString st;
    EXPECT_FALSE(x->NextInTraversal2(st));
    EXPECT_FALSE(x->GetParent2());
    // The reason for the failure can be read from the object itself, although it no longer has a
    // tree.
    XString logText;
    x->get_LastErrorText(logText);
    EXPECT_NE(str(logText).find("m_tree is null."), std::string::npos);
}
