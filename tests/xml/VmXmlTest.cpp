// The public XML handle: its life, the LastMethodSuccess rule of each kind of member, the
// ring of result strings, the Utf8 flag, handles that are not valid, and handles on one
// document. Only the public headers are used, except where a test injects an object.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <unistd.h>

#include "api/VmByteData.h"
#include "api/VmString.h"
#include "foundation/XString.h"
#include "system/Psdk.h"
#include "xml/ClsXml.h"
#include "xml/VmXml.h"

static_assert(std::is_base_of<VmMultiByteBase, VmXml>::value, "VmXml is a char-string handle");
// The copy constructor has to stay available: the tests below use it to get a handle without an
// object.
static_assert(std::is_copy_constructible<VmXml>::value, "a copy is a handle without object");

namespace {

// Children by index: a with content and x, b with y, b without attributes, leaf without content.
// The two b make index, search and order visible.
const char kDoc[] = "<root><a x=\"1\">alpha</a><b y=\"2\">beta</b><b>gamma</b><leaf/></root>";

// EXPECT is used because ASSERT returns void and cannot stand in a function with a result. The
// output settings reduce getXml() to the bare elements, which keeps the expected texts short.
std::unique_ptr<VmXml> loadedHandle(const char *text = kDoc)
{
    std::unique_ptr<VmXml> h(new VmXml());
    EXPECT_TRUE(h->LoadXml(text));
    h->put_EmitCompact(true);
    h->put_EmitXmlDecl(false);
    return h;
}

std::string xmlText(VmXml &h)
{
    const char *s = h.getXml();
    return s ? s : "<null>";
}

std::string tmpPath(const char *name)
{
    const char *dir = std::getenv("TMPDIR");
    // The process id keeps test programs that run at the same time from sharing a file.
    return std::string(dir ? dir : "/tmp") + "/vmxml_" + std::to_string(getpid()) + "_" + name;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life

TEST(VmXmlLife, NewHandleIsOneUnnamedElement)
{
    VmXml h;
    EXPECT_TRUE(h.getImpl() != nullptr);
    EXPECT_STREQ(h.tag(), "unnamed");
    EXPECT_EQ(h.get_NumChildren(), 0);
    EXPECT_TRUE(h.get_EmitXmlDecl());
    std::string x = xmlText(h);
    EXPECT_NE(x.find("<?xml"), std::string::npos) << x;
    EXPECT_NE(x.find("<unnamed"), std::string::npos) << x;
    EXPECT_STREQ(h.version(), "9.5.0.84");

    // createNew hands over a heap object, hence the unique_ptr. Its document is separate from that
    // of h, as the tree ids show.
    std::unique_ptr<VmXml> made(VmXml::createNew());
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->tag(), "unnamed");
    EXPECT_NE(made->get_TreeId(), h.get_TreeId());
}

// A copied handle has no object: every method fails, every setter and action is ignored, the
// plain properties read 0 or false instead of reaching through a missing object.
TEST(VmXmlLife, CopiedHandleAnswersDefaults)
{
    std::unique_ptr<VmXml> src = loadedHandle();
    // Copying takes no object along, so the null getImpl() is the state that the rest of this test
    // is about.
    VmXml copy(*src);
    EXPECT_EQ(copy.getImpl(), nullptr);
    // Methods that return a number answer -1 here, while the number properties further down read
    // 0; handle and text methods answer null, status methods false.
    EXPECT_EQ(copy.GetAttrValueInt("x"), -1);
    EXPECT_FALSE(copy.HasAttribute("x"));
    EXPECT_EQ(copy.FirstChild(), nullptr);
    EXPECT_FALSE(copy.LoadXml("<r/>"));
    EXPECT_FALSE(copy.FirstChild2());
    EXPECT_EQ(copy.getXml(), nullptr);
    EXPECT_EQ(copy.getChildContent("a"), nullptr);
    EXPECT_EQ(copy.NumChildrenAt("a"), -1);
    EXPECT_EQ(copy.PruneTag("a"), -1);
    EXPECT_FALSE(copy.UpdateAt("a", true, "x"));
    EXPECT_FALSE(copy.SetBinaryContent2("ab", 2, false, false, ""));
    EXPECT_EQ(copy.SearchForTag(nullptr, "a"), nullptr);
    EXPECT_FALSE(copy.get_LastMethodSuccess());
    // Calls without a result have to return quietly. Copy and the two tree calls get a valid
    // argument, so it is the missing object of the target that stops them.
    copy.Clear();
    copy.NewChild2("n", "v");
    copy.RemoveChildByIndex(0);
    copy.SortByTag(true);
    copy.Copy(*src);
    EXPECT_FALSE(copy.SwapNode(*src));
    EXPECT_FALSE(copy.AddChildTree(*src));

    // Plain properties: defaults, setters ignored.
    EXPECT_EQ(copy.get_NumChildren(), 0);
    EXPECT_EQ(copy.get_NumAttributes(), 0);
    EXPECT_EQ(copy.get_TreeId(), 0);
    EXPECT_EQ(copy.get_ContentInt(), 0);
    EXPECT_FALSE(copy.get_Cdata());
    EXPECT_FALSE(copy.get_EmitXmlDecl());
    copy.put_I(5);
    copy.put_Cdata(true);
    copy.put_EmitCompact(true);
    copy.put_ContentInt(3);
    EXPECT_EQ(copy.get_I(), 0);

    // Text properties: the property forms still answer a text; the setters are ignored.
    copy.put_Tag("x");
    copy.put_Content("y");
    // The property forms answer empty text where a method form such as getXml() answered null
    // above.
    EXPECT_STREQ(copy.tag(), "");
    EXPECT_STREQ(copy.content(), "");
    VmString s;
    // The output string has text beforehand, so that an untouched string differs from one set to
    // empty.
    s.append("kept");
    copy.get_Tag(s);
    EXPECT_STREQ(s.getUtf8(), "kept");

    // The source is untouched by all that.
    EXPECT_EQ(src->get_NumChildren(), 4);
    EXPECT_STREQ(src->tag(), "root");

    // Assignment does nothing.
    VmXml other;
    // Assignment leaves the target its own document; CopyRef and Copy are the calls that take
    // something over.
    other = *src;
    EXPECT_STREQ(other.tag(), "unnamed");
}

// inject takes over the caller's reference (the handle releases it); null or the object
// already installed change nothing.
TEST(VmXmlLife, InjectTakesOverAReference)
{
    VmXml h;
    // The reference obtained here passes to h at inject, so the test does not release obj itself;
    // doing so would release it twice.
    velmora::ClsXml *obj = velmora::ClsXml::createNewCls();
    ASSERT_TRUE(obj);
    velmora::XString text;
    text.appendUtf8("<doc><k/></doc>");
    ASSERT_TRUE(obj->LoadXml(text));
    h.inject(obj);
    EXPECT_EQ(h.getImpl(), static_cast<void *>(obj));
    EXPECT_STREQ(h.tag(), "doc");
    h.inject(nullptr);
    // The handle must not release the object that it already holds. Reading the tag and the child
    // count afterwards shows that it is still in place.
    h.inject(h.getImpl());
    EXPECT_STREQ(h.tag(), "doc");
    EXPECT_EQ(h.get_NumChildren(), 1);
}

// ---------------------------------------------------------------------------------------------
// LastMethodSuccess by the kind of member. Each row runs its call on a fresh handle over kDoc
// (with a second handle `other` on a fresh document) twice: with LastMethodSuccess preset to
// true and to false. kKeep means the call must leave the preset value.

namespace {

const int kKeep = -1;

// One call with the flag expected after it. Two columns are needed because a call that sets true
// and one that leaves the flag alone look the same after a preset of true.
struct LmsRow {
    const char *name;
    std::function<void(VmXml &, VmXml &)> call;
    int afterTrue;   // expected after a preset of true (0, 1 or kKeep)
    int afterFalse;  // expected after a preset of false
};

// Rows that get a handle back own it and have to delete it; deleting null does nothing, so failed
// calls can use this too.
void deleteHandle(VmXml *p) { delete p; }

// The letter in front of a name marks its group and serves the failure message. Rows do not affect
// one another, since each run gets new handles. A copy made from o inside a row is the way to an
// argument without an object.
const LmsRow kLmsRows[] = {
    // Plain and text properties: untouched.
    {"P get_NumChildren", [](VmXml &h, VmXml &) { (void)h.get_NumChildren(); }, kKeep, kKeep},
    {"P put_Cdata", [](VmXml &h, VmXml &) { h.put_Cdata(true); }, kKeep, kKeep},
    {"P put_I", [](VmXml &h, VmXml &) { h.put_I(3); }, kKeep, kKeep},
    {"T get_Tag", [](VmXml &h, VmXml &) { VmString s; h.get_Tag(s); }, kKeep, kKeep},
    {"T put_Content", [](VmXml &h, VmXml &) { h.put_Content("c"); }, kKeep, kKeep},
    {"T tag()", [](VmXml &h, VmXml &) { (void)h.tag(); }, kKeep, kKeep},
    // Status methods: their result.
    {"S FirstChild2 ok", [](VmXml &h, VmXml &) { h.FirstChild2(); }, 1, 1},
    {"S GetChild2 fails", [](VmXml &h, VmXml &) { h.GetChild2(40); }, 0, 0},
    {"S LoadXml ok", [](VmXml &h, VmXml &) { h.LoadXml("<q/>"); }, 1, 1},
    {"S LoadXmlFile fails", [](VmXml &h, VmXml &) { h.LoadXmlFile("/nonexistent/dir/f.xml"); }, 0, 0},
    {"S AddAttribute ok", [](VmXml &h, VmXml &) { h.AddAttribute("n", "v"); }, 1, 1},
    {"S DecodeContent of an element without content", [](VmXml &h, VmXml &) { VmByteData d; h.DecodeContent(d); }, 1, 1},
    // Actions without result: true after any valid call, whatever the object did.
    {"V Clear", [](VmXml &h, VmXml &) { h.Clear(); }, 1, 1},
    {"V RemoveChildByIndex out of range", [](VmXml &h, VmXml &) { h.RemoveChildByIndex(99); }, 1, 1},
    {"V RemoveChild nothing there", [](VmXml &h, VmXml &) { h.RemoveChild("zz|yy"); }, 1, 1},
    {"V NewChild2", [](VmXml &h, VmXml &) { h.NewChild2("n", "v"); }, 1, 1},
    {"V SortByTag", [](VmXml &h, VmXml &) { h.SortByTag(true); }, 1, 1},
    {"V SortRecordsByContent", [](VmXml &h, VmXml &) { h.SortRecordsByContent("b", true); }, 1, 1},
    {"V UpdateChildContent", [](VmXml &h, VmXml &) { h.UpdateChildContent("a", "z"); }, 1, 1},
    {"V GetRoot2", [](VmXml &h, VmXml &) { h.GetRoot2(); }, 1, 1},
    {"V Copy", [](VmXml &h, VmXml &o) { h.Copy(o); }, 1, 1},
    {"V Copy from object-less handle", [](VmXml &h, VmXml &o) { VmXml c(o); h.Copy(c); }, 0, 0},
    {"V InsertChildTreeBefore from object-less handle",
     [](VmXml &h, VmXml &o) { VmXml c(o); h.InsertChildTreeBefore(0, c); }, 0, 0},
    // Readers: untouched, whatever their answer.
    {"R HasAttribute no", [](VmXml &h, VmXml &) { (void)h.HasAttribute("none"); }, kKeep, kKeep},
    {"R GetAttrValueInt", [](VmXml &h, VmXml &) { (void)h.GetAttrValueInt("x"); }, kKeep, kKeep},
    {"R UpdateAt ok", [](VmXml &h, VmXml &) { (void)h.UpdateAt("a", true, "q"); }, kKeep, kKeep},
    {"R UpdateAt fails", [](VmXml &h, VmXml &) { (void)h.UpdateAt("zz[9]|q", false, "q"); }, kKeep, kKeep},
    {"R PruneTag", [](VmXml &h, VmXml &) { (void)h.PruneTag("b"); }, kKeep, kKeep},
    {"R SetBinaryContent2", [](VmXml &h, VmXml &) { (void)h.SetBinaryContent2("ab", 2, false, false, ""); },
     kKeep, kKeep},
    // Output strings: the result; false without a call when the string has no text object.
    {"O GetAttrValue none", [](VmXml &h, VmXml &) { VmString s; h.GetAttrValue("none", s); }, 0, 0},
    {"O GetChildContent ok", [](VmXml &h, VmXml &) { VmString s; h.GetChildContent("a", s); }, 1, 1},
    {"O GetXml ok", [](VmXml &h, VmXml &) { VmString s; h.GetXml(s); }, 1, 1},
    {"L getChildContent fails", [](VmXml &h, VmXml &) { (void)h.getChildContent("zz"); }, 0, 0},
    {"L childContent ok", [](VmXml &h, VmXml &) { (void)h.childContent("b[1]"); }, 1, 1},
    // Handle results: true exactly when a handle comes back.
    {"H FirstChild ok", [](VmXml &h, VmXml &) { deleteHandle(h.FirstChild()); }, 1, 1},
    {"H GetChild fails", [](VmXml &h, VmXml &) { deleteHandle(h.GetChild(17)); }, 0, 0},
    {"H SearchForTag none", [](VmXml &h, VmXml &) { deleteHandle(h.SearchForTag(nullptr, "zz")); }, 0, 0},
    {"H NewChild", [](VmXml &h, VmXml &) { deleteHandle(h.NewChild("n", "")); }, 1, 1},
    // Object arguments.
    {"A SwapNode ok", [](VmXml &h, VmXml &o) { h.SwapNode(o); }, 1, 1},
    {"A SwapNode with itself", [](VmXml &h, VmXml &) { h.SwapNode(h); }, 0, 0},
    {"A SwapNode object-less argument", [](VmXml &h, VmXml &o) { VmXml c(o); h.SwapNode(c); }, 0, 0},
    {"A AddChildTree ok", [](VmXml &h, VmXml &o) { h.AddChildTree(o); }, 1, 1},
    {"A SearchForTag2 object-less after", [](VmXml &h, VmXml &o) { VmXml c(o); h.SearchForTag2(&c, "b"); }, 1, 1},
};

} // namespace

TEST(VmXmlLastMethodSuccess, TableOfPatterns)
{
    for (const LmsRow &row : kLmsRows) {
        for (int preset = 0; preset < 2; ++preset) {
            std::unique_ptr<VmXml> h = loadedHandle();
            VmXml other;
            other.put_Tag("other");
            // Set last, because the LoadXml inside loadedHandle sets the flag as well.
            h->put_LastMethodSuccess(preset == 1);
            row.call(*h, other);
            int want = preset == 1 ? row.afterTrue : row.afterFalse;
            if (want == kKeep)
                want = preset;
            EXPECT_EQ(h->get_LastMethodSuccess(), want == 1) << row.name << " (preset " << preset << ")";
        }
    }
}

// (A VmByteData without its buffer or a VmString without its text object comes only from a
// failed allocation, so those two checks are not reached here.)

TEST(VmXmlLastMethodSuccess, FirstChildOnLeaf)
{
    std::unique_ptr<VmXml> h = loadedHandle();
    // Moves the handle onto the leaf. FirstChild returns null there, and the failing FirstChild2
    // leaves the handle where it stands.
    ASSERT_TRUE(h->FindChild2("leaf"));
    EXPECT_EQ(h->FirstChild(), nullptr);
    EXPECT_FALSE(h->get_LastMethodSuccess());
    EXPECT_FALSE(h->FirstChild2());
    EXPECT_STREQ(h->tag(), "leaf");

    ASSERT_TRUE(h->GetParent2());
    // A returned handle takes the Utf8 flag of its source at the time of the call: c is made under
    // true, d under false.
    h->put_Utf8(true);
    std::unique_ptr<VmXml> c(h->FirstChild());
    ASSERT_TRUE(c);
    EXPECT_TRUE(h->get_LastMethodSuccess());
    EXPECT_TRUE(c->get_Utf8());
    h->put_Utf8(false);
    std::unique_ptr<VmXml> d(h->LastChild());
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->get_Utf8());
    EXPECT_STREQ(d->tag(), "leaf");
}

// ---------------------------------------------------------------------------------------------
// The ring of ten result strings

TEST(VmXmlRing, TextLivesThroughNineCallsAndGoesWithTheTenth)
{
    std::unique_ptr<VmXml> h = loadedHandle();
    h->put_Utf8(true);
    const char *first = h->getChildContent("a");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "alpha");
    const char *seen[9];
    for (int i = 0; i < 9; ++i) {
        // Property and method forms alternate, because both take their slots from the one ring.
        seen[i] = (i % 2) ? h->tag() : h->childContent("b[1]");
        ASSERT_NE(seen[i], nullptr);
        EXPECT_NE(seen[i], first);
        EXPECT_STREQ(first, "alpha") << "after " << (i + 1) << " further calls";
    }
    // The 36 pairs all differ, so each of the nine calls had a slot of its own.
    for (int i = 0; i < 9; ++i)
        for (int j = i + 1; j < 9; ++j)
            EXPECT_NE(seen[i], seen[j]);
    // The tenth call reuses the first slot: the same storage now holds the new text.
    const char *tenth = h->getChildContent("b");
    ASSERT_NE(tenth, nullptr);
    EXPECT_STREQ(tenth, "beta");
    // Equal addresses mean that a caller who still holds first now reads beta. The new text is
    // shorter than alpha, so it fits where the old one lay.
    EXPECT_EQ(tenth, first);
}

TEST(VmXmlRing, MethodFormsNullOnFailurePropertyFormsAlwaysText)
{
    std::unique_ptr<VmXml> h = loadedHandle();
    EXPECT_EQ(h->getAttrValue("none"), nullptr);
    EXPECT_STREQ(h->attributeName(7), "");  // an empty name, not a failure
    EXPECT_EQ(h->attributeValue(7), nullptr);
    EXPECT_EQ(h->childTag(9), nullptr);
    EXPECT_STREQ(h->childTag(1), "b");
    EXPECT_STREQ(h->childTagByIndex(3), "leaf");
    EXPECT_STREQ(h->tagPath(), "");
    EXPECT_STREQ(h->docType(), "");
    EXPECT_STREQ(h->content(), "");
    EXPECT_STREQ(h->tagNsPrefix(), "");
    ASSERT_TRUE(h->FirstChild2());
    EXPECT_STREQ(h->attributeName(0), "x");
    EXPECT_STREQ(h->attributeValue(0), "1");
    EXPECT_STREQ(h->attrValue("x"), "1");
    EXPECT_STREQ(h->tagPath(), "a");
    EXPECT_STREQ(h->content(), "alpha");
    // Pointers taken above are not read after this call; the ring still serves later ones.
    h->clearResultStrings();
    EXPECT_STREQ(h->tagUnprefixed(), "a");
}

// ---------------------------------------------------------------------------------------------
// The Utf8 flag: text arguments and results in UTF-8 or the ANSI code page.

TEST(VmXmlUtf8, ArgumentsAndResultsFollowTheFlag)
{
    // The code page belongs to the process, so it is put back at the end. The EXPECT checks in
    // between go on after a failure, and so the restore is reached.
    unsigned saved = velmora::Psdk::getAnsiCodePage();
    velmora::Psdk::setAnsiCodePage(1252);
    {
        VmXml h;
        h.put_Utf8(false);
        h.put_Tag("r");
        h.put_Content("caf\xE9");  // Latin-1 e acute
        EXPECT_STREQ(h.content(), "caf\xE9");
        h.put_Utf8(true);
        // The flag changes how text is passed, not what is stored: the one byte E9 set under 1252
        // reads back as the two bytes C3 A9.
        EXPECT_STREQ(h.content(), "caf\xC3\xA9");
        h.NewChild2("n", "\xC3\xBC");  // u umlaut in UTF-8
        EXPECT_STREQ(h.childContent("n"), "\xC3\xBC");
        h.put_Utf8(false);
        EXPECT_STREQ(h.childContent("n"), "\xFC");
        EXPECT_TRUE(h.HasChildWithContent("\xFC"));
    }
    velmora::Psdk::setAnsiCodePage(saved);
}

// ---------------------------------------------------------------------------------------------
// Handles on one document

TEST(VmXmlShared, EditsThroughAChildHandleAndItsLife)
{
    std::unique_ptr<VmXml> h = loadedHandle();
    std::unique_ptr<VmXml> b(h->GetChild(1));
    ASSERT_TRUE(b);
    EXPECT_STREQ(b->tag(), "b");
    b->put_Content("changed");
    b->AddAttribute("z", "9");
    EXPECT_STREQ(h->childContent("b"), "changed");
    EXPECT_EQ(h->GetChildIntValue("b"), 0);
    VmString v;
    EXPECT_TRUE(h->GetChildAttrValue("b", "z", v));
    EXPECT_STREQ(v.getUtf8(), "9");
    int tree = h->get_TreeId();
    h.reset();
    // The child handle keeps the document alive.
    EXPECT_EQ(b->get_TreeId(), tree);
    ASSERT_TRUE(b->GetParent2());
    EXPECT_EQ(b->get_NumChildren(), 4);
    EXPECT_STREQ(b->childContent("a"), "alpha");
}

TEST(VmXmlShared, SearchContinuesAfterTheGivenHandle)
{
    std::unique_ptr<VmXml> h = loadedHandle();
    std::unique_ptr<VmXml> first(h->SearchForTag(nullptr, "b"));
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->content(), "beta");
    // The search goes on behind the node given, so this call finds gamma; after gamma there is
    // nothing left.
    std::unique_ptr<VmXml> second(h->SearchForTag(first.get(), "b"));
    ASSERT_TRUE(second);
    EXPECT_STREQ(second->content(), "gamma");
    EXPECT_EQ(h->SearchForTag(second.get(), "b"), nullptr);
    EXPECT_FALSE(h->get_LastMethodSuccess());

    // The moving form: a handle walks the matches.
    std::unique_ptr<VmXml> w(h->GetSelf());
    ASSERT_TRUE(w);
    // The pattern skips beta although its tag fits. w itself moves to the match, whereas
    // SearchForTag above returned a new handle.
    ASSERT_TRUE(w->SearchForContent2(nullptr, "b", "g*"));
    EXPECT_STREQ(w->content(), "gamma");
    std::unique_ptr<VmXml> attr(h->SearchForAttribute(nullptr, "b", "y", "2"));
    ASSERT_TRUE(attr);
    EXPECT_STREQ(attr->content(), "beta");
    std::unique_ptr<VmXml> any(h->SearchAllForContent(nullptr, "alp*"));
    ASSERT_TRUE(any);
    EXPECT_STREQ(any->tag(), "a");
}

TEST(VmXmlShared, ExtractedChildIsItsOwnDocument)
{
    std::unique_ptr<VmXml> h = loadedHandle();
    std::unique_ptr<VmXml> a(h->ExtractChildByIndex(0));
    ASSERT_TRUE(a);
    EXPECT_EQ(h->get_NumChildren(), 3);
    // An extracted child is the root of a new document with its own id. The output settings are
    // made again on that document.
    EXPECT_NE(a->get_TreeId(), h->get_TreeId());
    a->put_EmitXmlDecl(false);
    a->put_EmitCompact(true);
    EXPECT_EQ(xmlText(*a), "<a x=\"1\">alpha</a>");
    // Tag, attribute and value must fit together, which picks the first b and leaves gamma and
    // leaf.
    std::unique_ptr<VmXml> b(h->ExtractChildByName("b", "y", "2"));
    ASSERT_TRUE(b);
    EXPECT_STREQ(b->content(), "beta");
    EXPECT_EQ(h->get_NumChildren(), 2);
    // Moved back as a child tree.
    EXPECT_TRUE(h->AddChildTree(*a));
    EXPECT_STREQ(h->childTag(2), "a");
    // The handle goes with its node: a now reports the id of the tree it was added to.
    EXPECT_EQ(a->get_TreeId(), h->get_TreeId());
}

// ---------------------------------------------------------------------------------------------
// Content

TEST(VmXmlContent, SetBinaryContent2MatchesSetBinaryContent)
{
    // Zero bytes at both ends would expose a length taken from a terminator, and 250 and 251 rule
    // out treating the data as UTF-8 text.
    const unsigned char bytes[] = {0, 1, 2, 250, 251, 'x', 'y', 0};
    VmXml p, q;
    VmByteData d;
    d.append2(bytes, sizeof bytes);
    // Preset to false because SetBinaryContent2 leaves the flag alone: it answers true, yet the
    // flag still reads false.
    p.put_LastMethodSuccess(false);
    EXPECT_TRUE(p.SetBinaryContent2(bytes, sizeof bytes, false, false, ""));
    EXPECT_FALSE(p.get_LastMethodSuccess());
    EXPECT_TRUE(q.SetBinaryContent(d, false, false, ""));
    EXPECT_STREQ(p.content(), q.content());
    EXPECT_TRUE(p.get_IsBase64());

    // Zipped and encrypted too, and back through GetBinaryContent (which replaces).
    EXPECT_TRUE(p.SetBinaryContent2(bytes, sizeof bytes, true, true, "pw"));
    VmByteData back;
    // Left-over bytes show that the result replaces the buffer: 8 bytes come back, not 12.
    // Unpacking is given the same two flags and the same password as packing.
    back.append2("junk", 4);
    EXPECT_TRUE(p.GetBinaryContent(true, true, "pw", back));
    ASSERT_EQ(back.getSize(), sizeof bytes);
    EXPECT_EQ(std::memcmp(back.getData(), bytes, sizeof bytes), 0);

    // A count past 32 bits, or null bytes with a count, is refused instead of cut short.
    if (sizeof(unsigned long) > 4) {
        // Cut to 32 bits the count would be 2 and the call would seem to work. Where unsigned long
        // has 32 bits the number cannot be passed, hence the check of its size.
        EXPECT_FALSE(p.SetBinaryContent2(bytes, (unsigned long)0x100000002ull, false, false, ""));
    }
    EXPECT_FALSE(p.SetBinaryContent2(nullptr, 3, false, false, ""));
}

TEST(VmXmlContent, EncodedWordsAndEncryption)
{
    VmXml h;
    VmByteData d;
    d.append2("h\xC3\xA9llo", 6);
    EXPECT_TRUE(h.QEncodeContent("utf-8", d));
    std::string q = h.content();
    // rfind with position 0 looks at the start alone, so this asks whether the content begins with
    // the head of the encoded word.
    EXPECT_EQ(q.rfind("=?utf-8?Q?", 0), 0u) << q;
    VmByteData out;
    // DecodeContent appends, unlike GetBinaryContent: the one byte here plus six decoded ones make
    // 7.
    out.append2("<", 1);
    EXPECT_TRUE(h.DecodeContent(out));
    ASSERT_EQ(out.getSize(), 7u);
    EXPECT_EQ(std::memcmp(out.getData(), "<h\xC3\xA9llo", 7), 0);

    h.put_Content("secret text");
    EXPECT_TRUE(h.EncryptContent("k1"));
    EXPECT_STRNE(h.content(), "secret text");
    // A wrong key has to fail without changing the content, since the right key is then used on
    // it.
    EXPECT_FALSE(h.DecryptContent("wrong-key-here"));
    EXPECT_TRUE(h.DecryptContent("k1"));
    EXPECT_STREQ(h.content(), "secret text");

    EXPECT_TRUE(h.ZipContent());
    EXPECT_TRUE(h.UnzipContent());
    EXPECT_STREQ(h.content(), "secret text");
}

// ---------------------------------------------------------------------------------------------
// Loading, editing, querying and saving through the handle, checked against xmllint.

TEST(VmXmlFiles, SaveLoadAndXmllint)
{
    VmXml h;
    h.put_Tag("inventory");
    h.put_Encoding("iso-8859-1");
    // The path creates item with name below it. The literal is split because the e would otherwise
    // be read as one more digit of the hex escape before it.
    h.NewChild2("item|name", "Gr\xC3\xBC\xC3\x9F" "e & <co>");
    h.put_Utf8(true);
    EXPECT_TRUE(h.UpdateAttrAt("item", true, "id", "7"));
    // 12 is stored here, 5 is added below through the child's tag with the handle on item, and the
    // sum of 17 is read by path from the root again.
    h.UpdateChildContentInt("item|count", 12);
    ASSERT_TRUE(h.FindChild2("item"));
    h.AddToChildContent("count", 5);  // a tag, not a path
    ASSERT_TRUE(h.GetParent2());
    EXPECT_EQ(h.GetChildIntValue("item|count"), 17);
    std::string path = tmpPath("inv.xml");
    ASSERT_TRUE(h.SaveXml(path.c_str()));

    // xmllint is an optional second opinion: without it on the search path the block is skipped.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        std::string cmd = "xmllint --noout " + path;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << "xmllint rejects " << path;
        std::string out = tmpPath("inv-lint.txt");
        cmd = "xmllint --xpath 'string(/inventory/item/name)' " + path + " > " + out;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        VmString s;
        // The answer is read as UTF-8 although the XML file declares iso-8859-1, and trim2 takes
        // off the line break at its end.
        ASSERT_TRUE(s.loadFile(out.c_str(), "utf-8"));
        s.trim2();
        EXPECT_STREQ(s.getUtf8(), "Gr\xC3\xBC\xC3\x9F" "e & <co>");
        std::remove(out.c_str());
    }

    // The declared encoding survives the round trip while the texts are read as UTF-8, so the
    // file's encoding and the Utf8 flag are separate matters.
    VmXml r;
    r.put_Utf8(true);
    ASSERT_TRUE(r.LoadXmlFile(path.c_str()));
    EXPECT_STREQ(r.encoding(), "iso-8859-1");
    EXPECT_STREQ(r.childContent("item|name"), "Gr\xC3\xBC\xC3\x9F" "e & <co>");
    EXPECT_STREQ(r.childAttrValue("item", "id"), "7");
    EXPECT_EQ(r.NumChildrenAt("item"), 2);
    EXPECT_STREQ(r.velmoraPath("item|count|*"), "17");
    std::remove(path.c_str());
    // The file is gone, so loading fails; the handle keeps the document it had.
    EXPECT_FALSE(r.LoadXmlFile(path.c_str()));
    EXPECT_STREQ(r.tag(), "inventory");
}

TEST(VmXmlFiles, SortingAndQueries)
{
    VmXml h;
    ASSERT_TRUE(h.LoadXml("<r><v n=\"10\">b</v><v n=\"2\">c</v><v n=\"33\">a</v></r>"));
    // Numbers are compared as numbers, largest first: 33, 10, 2. As text the order would be 33, 2,
    // 10 and the last child would be b, not c. SortByContent below, also given true, puts the
    // smallest first.
    h.SortByAttributeInt("n", true);
    EXPECT_STREQ(h.childContentByIndex(0), "a");
    EXPECT_STREQ(h.childContentByIndex(2), "c");
    h.SortByContent(true);
    EXPECT_STREQ(h.childContentByIndex(0), "a");
    EXPECT_STREQ(h.childContentByIndex(1), "b");
    EXPECT_EQ(h.NumChildrenHavingTag("v"), 3);
    EXPECT_TRUE(h.HasChildWithTagAndContent("v", "c"));
    EXPECT_TRUE(h.ChildContentMatches("v", "A", false));
    EXPECT_EQ(h.TagIndex("v[2]"), 2);
    // Contents are joined with a space in the order left by SortByContent, while tagContent
    // answers the first one alone.
    EXPECT_STREQ(h.accumulateTagContent("v", ""), "a b c");
    EXPECT_STREQ(h.tagContent("v"), "a");
    EXPECT_STREQ(h.decodeEntities("&lt;&amp;&#65;"), "<&A");
    EXPECT_TRUE(h.TagEquals("r"));
    EXPECT_FALSE(h.TagNsEquals("x"));
    EXPECT_EQ(h.PruneAttribute("n"), 3);
    EXPECT_EQ(h.PruneTag("v"), 3);
    EXPECT_EQ(h.get_NumChildren(), 0);
}

// Handles on one document used from two threads meet at the document's lock: each thread
// edits and reads below its own child, and a third handle deletes its copies meanwhile.
TEST(VmXmlShared, TwoThreadsOnOneDocument)
{
    std::unique_ptr<VmXml> root = loadedHandle("<r><p/><q/></r>");
    std::unique_ptr<VmXml> p(root->GetChild(0));
    std::unique_ptr<VmXml> q(root->GetChild(1));
    ASSERT_TRUE(p && q);
    // 300 children are added and every third round removes the oldest, which leaves 200. A new
    // child is raised by one through a handle of its own, and that handle is deleted at once.
    auto work = [](VmXml *h) {
        for (int i = 0; i < 300; ++i) {
            h->NewChildInt2("n", i);
            VmXml *last = h->LastChild();
            if (last) {
                last->AddToContent(1);
                delete last;
            }
            if (i % 3 == 0)
                h->RemoveChildByIndex(0);
        }
    };
    std::thread t1(work, p.get());
    std::thread t2(work, q.get());
    // Handles on the shared document come and go here while both threads edit it.
    for (int i = 0; i < 200; ++i) {
        VmXml *self = root->GetSelf();
        delete self;
        (void)root->get_NumChildren();
    }
    // Joined before counting; p and q also have to outlive the threads, which hold plain pointers
    // to them.
    t1.join();
    t2.join();
    EXPECT_EQ(p->get_NumChildren(), 200);
    EXPECT_EQ(q->get_NumChildren(), 200);
    // Removal k (at i = 3k) takes the oldest child, k: children 100..299 remain, each holding
    // its number plus one.
    EXPECT_EQ(p->GetChildIntValue("n"), 101);
    EXPECT_STREQ(q->childContentByIndex(199), "300");
}

// Object arguments that succeed, the index variables of the path language, and the document
// settings reached through the handle.
TEST(VmXmlShared, TreeMovesSwapsAndIndexVariables)
{
    std::unique_ptr<VmXml> h = loadedHandle();
    VmXml extra;
    ASSERT_TRUE(extra.LoadXml("<x><y>1</y></x>"));
    // Returns nothing, so the flag tells of success. The children are then x, a, b, b, leaf.
    h->InsertChildTreeBefore(0, extra);
    EXPECT_TRUE(h->get_LastMethodSuccess());
    EXPECT_STREQ(h->childTag(0), "x");
    EXPECT_EQ(extra.get_TreeId(), h->get_TreeId());  // the handle moved with its subtree

    std::unique_ptr<VmXml> a(h->GetChildWithTag("a"));
    std::unique_ptr<VmXml> leaf(h->GetChildWithTag("leaf"));
    ASSERT_TRUE(a && leaf);
    // The two places trade what they hold while the handles stay at their places: leaf, at index
    // 4, reads as a from here on, which the Copy below relies on.
    EXPECT_TRUE(a->SwapNode(*leaf));
    EXPECT_STREQ(h->childTag(1), "leaf");
    EXPECT_STREQ(h->childTag(4), "a");
    // extra has the child y and the node under a has none, so the exchange leaves extra without
    // children.
    EXPECT_TRUE(a->SwapTree(extra));
    EXPECT_EQ(extra.get_NumChildren(), 0);

    VmXml ref;
    ref.CopyRef(*h);
    EXPECT_EQ(ref.get_TreeId(), h->get_TreeId());
    VmXml copy;
    copy.Copy(*leaf);
    EXPECT_STREQ(copy.tag(), "a");
    EXPECT_STREQ(copy.attrValue("x"), "1");

    h->put_I(1);
    EXPECT_EQ(h->get_I(), 1);
    EXPECT_STREQ(h->velmoraPath("b[i]|*"), "gamma");
    h->put_J(0);
    EXPECT_STREQ(h->velmoraPath("b[J]|*"), "beta");
    EXPECT_TRUE(h->UpdateAt("b[i]", false, "delta"));
    EXPECT_STREQ(h->childContent("b[1]"), "delta");

    h->put_Standalone(true);
    EXPECT_TRUE(h->get_Standalone());
    h->put_DocType("<!DOCTYPE root>");
    EXPECT_STREQ(h->docType(), "<!DOCTYPE root>");
    // loadedHandle switched the declaration off, and without it standalone would not appear in the
    // output.
    h->put_EmitXmlDecl(true);
    std::string out = xmlText(*h);
    EXPECT_NE(out.find("standalone=\"yes\""), std::string::npos) << out;
    EXPECT_NE(out.find("<!DOCTYPE root>"), std::string::npos) << out;
}

// Each remaining forwarder reaches its method with its arguments in order.
TEST(VmXmlForwarding, RemainingMethodsTakeTheirArgumentsInOrder)
{
    VmXml h;
    h.put_Utf8(true);
    ASSERT_TRUE(h.LoadXml2("<r>  <p k=\"v1\"> one </p><p k=\"v2\">two</p><q>three</q></r>", false));
    EXPECT_STREQ(h.childContent("p"), " one ");
    ASSERT_TRUE(h.LoadXml2("<r>  <p k=\"v1\"> one </p><p k=\"v2\">two</p><q>three</q></r>", true));
    EXPECT_STREQ(h.childContent("p"), "one");

    std::unique_ptr<VmXml> p2(h.GetChildWithAttr("p", "k", "v2"));
    ASSERT_TRUE(p2);
    EXPECT_STREQ(p2->content(), "two");
    std::unique_ptr<VmXml> exact(h.GetChildExact("q", "three"));
    ASSERT_TRUE(exact);
    std::unique_ptr<VmXml> byContent(h.GetChildWithContent("two"));
    ASSERT_TRUE(byContent);
    EXPECT_TRUE(byContent->HasAttrWithValue("k", "v2"));
    std::unique_ptr<VmXml> nth(h.GetNthChildWithTag("p", 1));
    ASSERT_TRUE(nth);
    EXPECT_STREQ(nth->attrValue("k"), "v2");
    std::unique_ptr<VmXml> w(h.GetSelf());
    // These calls move w itself instead of returning a handle: it goes to the second p, back to
    // the first, on to q, and stays there when no sibling is left.
    ASSERT_TRUE(w->GetNthChildWithTag2("p", 1));
    EXPECT_STREQ(w->content(), "two");
    ASSERT_TRUE(w->PreviousSibling2());
    EXPECT_STREQ(w->content(), "one");
    ASSERT_TRUE(w->NextSibling2());
    ASSERT_TRUE(w->NextSibling2());
    EXPECT_STREQ(w->tag(), "q");
    EXPECT_FALSE(w->NextSibling2());
    w->GetRoot2();
    EXPECT_STREQ(w->tag(), "r");
    ASSERT_TRUE(w->LastChild2());
    EXPECT_STREQ(w->tag(), "q");

    // Creates both levels of the path, since s is not there yet; for q below the existing child is
    // returned, recognised by its content.
    std::unique_ptr<VmXml> added(h.FindOrAddNewChild("s|t"));
    ASSERT_TRUE(added);
    EXPECT_STREQ(added->tagPath(), "s|t");
    std::unique_ptr<VmXml> found(h.FindOrAddNewChild("q"));
    ASSERT_TRUE(found);
    EXPECT_STREQ(found->content(), "three");
    // Index 0 refers to the children at the time of the call: first is put in front, and second
    // then goes behind it, before the first p.
    std::unique_ptr<VmXml> before(h.NewChildBefore(0, "first", "f"));
    std::unique_ptr<VmXml> after(h.NewChildAfter(0, "second", "s"));
    ASSERT_TRUE(before && after);
    EXPECT_STREQ(h.childTag(0), "first");
    EXPECT_STREQ(h.childTag(1), "second");
    EXPECT_EQ(h.TagIndex("second"), 1);

    // 1 is overwritten by 5 and 2 is added, giving 7. b is added next and stands at index 1.
    h.AddOrUpdateAttribute("a", "1");
    h.AddOrUpdateAttributeI("a", 5);
    h.AddToAttribute("a", 2);
    EXPECT_EQ(h.GetAttrValueInt("a"), 7);
    EXPECT_TRUE(h.AddAttributeInt("b", 9));
    EXPECT_EQ(h.GetAttributeValueInt(1), 9);
    EXPECT_TRUE(h.UpdateAttributeInt("b", 10));
    EXPECT_STREQ(h.attrValue("b"), "10");
    // An attribute that does not exist is added by the update, so after a is removed b and c
    // remain.
    EXPECT_TRUE(h.UpdateAttribute("c", "x"));
    EXPECT_TRUE(h.RemoveAttribute("a"));
    EXPECT_EQ(h.get_NumAttributes(), 2);
    EXPECT_TRUE(h.RemoveAllAttributes());
    EXPECT_EQ(h.get_NumAttributes(), 0);

    h.AddStyleSheet("<?xml-stylesheet type=\"text/xsl\" href=\"s.xsl\"?>");
    EXPECT_EQ(h.RemoveStyleSheet("href", "s.xsl"), 1);
    EXPECT_EQ(h.RemoveStyleSheet("", ""), 0);

    h.RemoveChildWithContent("f");
    EXPECT_STREQ(h.childTag(0), "second");
    h.RemoveChild("second");
    EXPECT_STREQ(h.childTag(0), "p");
    {
        VmXml records;
        ASSERT_TRUE(records.LoadXml("<r><rec><n>1</n></rec><rec><n>22</n><m>x</m></rec></r>"));
        // The path names the field, but the record above it is returned: m is read from rec as a
        // sibling of the matching n.
        std::unique_ptr<VmXml> rec(records.FindNextRecord("rec|n", "2*"));
        ASSERT_TRUE(rec);
        EXPECT_STREQ(rec->childContent("m"), "x");
        EXPECT_EQ(records.FindNextRecord("rec|n", "3*"), nullptr);
    }

    h.UpdateChildContent("q", "3");
    EXPECT_TRUE(h.GetChildBoolValue("q"));
    EXPECT_TRUE(h.AppendToContent("x<y"));
    EXPECT_STREQ(h.content(), "x<y");
    h.put_ContentInt(41);
    h.AddToContent(1);
    EXPECT_EQ(h.get_ContentInt(), 42);
    h.put_Cdata(true);
    EXPECT_TRUE(h.get_Cdata());
    h.put_Cdata(false);

    h.put_TagNsPrefix("ns");
    // Prefix and local part change independently: ns is put in front of r, and root later replaces
    // r behind the prefix.
    EXPECT_STREQ(h.tag(), "ns:r");
    EXPECT_TRUE(h.TagNsEquals("ns"));
    EXPECT_TRUE(h.TagUnpEquals("r"));
    h.put_TagUnprefixed("root");
    EXPECT_STREQ(h.tag(), "ns:root");
    h.put_SortCaseInsensitive(true);
    EXPECT_TRUE(h.get_SortCaseInsensitive());

    h.Scrub("ContentTrimEnds");
    EXPECT_TRUE(h.HasChildWithTag("s|t"));
    // The children are packed away, so none is counted until UnzipTree brings them back: s|t and
    // both p are found again.
    EXPECT_TRUE(h.ZipTree());
    EXPECT_EQ(h.get_NumChildren(), 0);
    EXPECT_TRUE(h.UnzipTree());
    EXPECT_TRUE(h.HasChildWithTag("s|t"));
    EXPECT_EQ(h.NumChildrenHavingTag("p"), 2);
    h.RemoveAllChildren();
    EXPECT_EQ(h.get_NumChildren(), 0);
    EXPECT_EQ(h.GetChildIntValue("missing"), 0);
}

TEST(VmXmlForwarding, BinaryContentFilesAndRemoveFromTree)
{
    std::string in = tmpPath("bin.in"), out = tmpPath("bin.out");
    {
        FILE *f = std::fopen(in.c_str(), "wb");
        ASSERT_TRUE(f);
        // fputs writes up to the terminator: 11 characters of text and 2 control bytes, the 13
        // that come back.
        std::fputs("file bytes \x01\x02", f);
        std::fclose(f);
    }
    VmXml h;
    std::unique_ptr<VmXml> c(h.NewChild("blob", ""));
    ASSERT_TRUE(c);
    // Packing and saving are given the same flags and password, which is what lets the saved file
    // equal its source.
    EXPECT_TRUE(c->SetBinaryContentFromFile(in.c_str(), true, true, "pw"));
    EXPECT_TRUE(c->SaveBinaryContent(out.c_str(), true, true, "pw"));
    VmByteData back;
    ASSERT_TRUE(back.loadFile(out.c_str()));
    ASSERT_EQ(back.getSize(), 13u);
    EXPECT_EQ(std::memcmp(back.getData(), "file bytes \x01\x02", 13), 0);
    EXPECT_FALSE(c->SetBinaryContentFromFile((in + ".missing").c_str(), false, false, ""));
    EXPECT_FALSE(c->get_LastMethodSuccess());
    std::remove(in.c_str());
    std::remove(out.c_str());

    VmByteData d;
    d.append2("abc", 3);
    EXPECT_TRUE(c->BEncodeContent("utf-8", d));
    EXPECT_STREQ(c->content(), "=?utf-8?B?YWJj?=");

    c->RemoveFromTree();
    EXPECT_TRUE(c->get_LastMethodSuccess());
    EXPECT_EQ(h.get_NumChildren(), 0);
    // The element lives on under its handle as the root of a tree of its own, which is why it has
    // no parent.
    EXPECT_NE(c->get_TreeId(), h.get_TreeId());
    EXPECT_FALSE(c->GetParent2());
}

// ---------------------------------------------------------------------------------------------
// LoadXml parses a text that needs no conversion where it lies: the document, its output and
// the result must be those of the path through the handle's text object.

TEST(VmXmlLoad, TextParsedInPlaceMatchesTheConvertedPath)
{
    // Among the inputs are a byte order mark with and without a document, text that is not XML, a
    // byte that is not UTF-8 and declarations that name another encoding. Expected results are not
    // listed; the second path supplies them, failures included.
    const char *texts[] = {
        "<a x=\"1\">caf\xC3\xA9 &amp; b</a>",
        "\xEF\xBB\xBF<a>mark</a>",
        "\xEF\xBB\xBF",
        "  <r>\n  <b>  padded  </b>\n</r>  ",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><c/></r>",
        "not xml at all",
        "<a>bad \xFF byte</a>",
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>caf\xC3\xA9</a>",
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<a x=\"\xC3\xBC\"/>",
    };
    for (const char *t : texts) {
        for (int utf8 = 0; utf8 < 2; ++utf8) {
            for (int trim = 0; trim < 2; ++trim) {
                VmXml h;
                h.put_Utf8(utf8 != 0);
                bool ok = trim ? h.LoadXml(t) : h.LoadXml2(t, false);
                EXPECT_EQ(ok, h.get_LastMethodSuccess());

                // Reference run: the text is first converted into an XString, then loaded by an
                // object that no handle owns. deleteSelf therefore has to release it, after its
                // XML has been written to want.
                velmora::ClsXml *c = velmora::ClsXml::createNewCls();
                ASSERT_NE(c, nullptr);
                velmora::XString in;
                in.setFromDual(t, utf8 != 0);
                bool expectOk = trim ? c->LoadXml(in) : c->LoadXml2(in, false);
                velmora::XString want;
                c->GetXml(want);
                c->deleteSelf();

                EXPECT_EQ(ok, expectOk) << t << " utf8=" << utf8 << " trim=" << trim;
                // Switched on after the load, so it affects the reading alone and the result can
                // be compared with the UTF-8 text of want.
                h.put_Utf8(true);
                const char *got = h.getXml();
                ASSERT_NE(got, nullptr);
                EXPECT_STREQ(want.getUtf8(), got) << t << " utf8=" << utf8 << " trim=" << trim;
            }
        }
    }
}

// With Utf8 false the text is in the ANSI code page: LoadXml converts it unless the code page
// is 65001, and the results come back in that code page, the document (its declaration naming
// another encoding or not) read the same either way.
TEST(VmXmlLoad, AnsiTextIsConvertedByTheCodePage)
{
    // The last two cases declare iso-8859-1 while the text comes in by code page. With 65001 the
    // bytes C3 BC are one u umlaut, not two Latin-1 characters, so the declaration does not decide
    // how the input is read.
    struct Case {
        unsigned cp;
        const char *ansiIn;    // the text given with Utf8 false
        const char *utf8Tag;   // the content read back with Utf8 true
        const char *ansiOut;   // the whole document read back with Utf8 false
    } cases[] = {
        {1252, "<a>caf\xE9</a>", "caf\xC3\xA9", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a>caf\xE9</a>\r\n"},
        {65001, "<a>caf\xC3\xA9</a>", "caf\xC3\xA9",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a>caf\xC3\xA9</a>\r\n"},
        {1252, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xFC</a>", "\xC3\xBC",
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<a>\xFC</a>\r\n"},
        {65001, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\xC3\xBC</a>", "\xC3\xBC",
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<a>\xC3\xBC</a>\r\n"},
    };
    unsigned saved = velmora::Psdk::getAnsiCodePage();
    for (const Case &c : cases) {
        // Set before the load and kept through the reading, because the conversion runs both ways:
        // under 1252 E9 goes in, C3 A9 is the UTF-8 content, and E9 comes out.
        velmora::Psdk::setAnsiCodePage(c.cp);
        VmXml h;
        h.put_Utf8(false);
        ASSERT_TRUE(h.LoadXml(c.ansiIn)) << c.ansiIn;
        const char *doc = h.getXml();
        ASSERT_NE(doc, nullptr);
        EXPECT_STREQ(c.ansiOut, doc) << c.cp << " " << c.ansiIn;
        // The ring's text equals the handle's other way of answering the same result.
        VmString out;
        ASSERT_TRUE(h.GetXml(out));
        EXPECT_STREQ(out.getAnsi(), doc);
        h.put_Utf8(true);
        EXPECT_STREQ(c.utf8Tag, h.content()) << c.cp << " " << c.ansiIn;
    }
    // The setting is process-wide, so the value found at the start is put back for the tests that
    // follow.
    velmora::Psdk::setAnsiCodePage(saved);
}
