// The XML handle given its own texts back as arguments (the lower-case result strings of its
// ring, which the node may change under) and itself as the other handle: each call answers and
// leaves the document exactly as the same call given copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/VmString.h"
#include "common/SelfArgs.h"
#include "xml/VmXml.h"

using testcommon::answer;
using testcommon::SelfArgCase;

namespace {

// The root has text, two attributes and two children, so the readers used below find something to
// answer. The &amp; makes decoded content differ from the XML text, and the two-byte characters
// make the Utf8 flag matter.
const char kDoc[] = "<root a=\"1\" b=\"x\xC3\xA9\">r\xC3\xA9 text<c1 k=\"v\">one</c1><c2>two &amp; more</c2></root>";

// Takes over the handle that a call returned and deletes it on leaving, after its tag has been
// copied out. Null gives a fixed text, so a failed lookup can be compared as well.
std::string tagOf(VmXml *x)
{
    std::unique_ptr<VmXml> own(x);
    return x ? answer(x->tag()) : "(null)";
}

// t receives the call and s supplies the texts. When both are one handle, the arguments point into
// results of the very object that is being changed.
typedef std::function<std::string(VmXml &t, VmXml &s)> Call;

} // namespace

TEST(VmXmlSelfArgs, OwnTextsAsWithCopies)
{
    struct C {
        const char *name;
        Call call;
    };
    std::vector<C> calls = {
        {"LoadXml(getXml())", [](VmXml &t, VmXml &s) { return answer(t.LoadXml(s.getXml())); }},
        {"LoadXml2(xml(), autoTrim)", [](VmXml &t, VmXml &s) { return answer(t.LoadXml2(s.xml(), true)); }},
        {"put_Content(content())",
         [](VmXml &t, VmXml &s) {
             // A setter has no answer to compare, so the lambda gives an empty string and the
             // state function below has to show the effect.
             t.put_Content(s.content());
             return std::string();
         }},
        {"put_Tag(tag())",
         [](VmXml &t, VmXml &s) {
             t.put_Tag(s.tag());
             return std::string();
         }},
        {"put_Tag(getXml())",
         [](VmXml &t, VmXml &s) {
             // The whole document as a tag holds characters that a tag cannot keep; what counts is
             // the same outcome as with a copy, not the outcome itself.
             t.put_Tag(s.getXml());
             return std::string();
         }},
        {"put_Encoding(content())",
         [](VmXml &t, VmXml &s) {
             t.put_Encoding(s.content());
             return std::string();
         }},
        {"put_DocType(getXml())",
         [](VmXml &t, VmXml &s) {
             t.put_DocType(s.getXml());
             return std::string();
         }},
        {"AppendToContent(content())", [](VmXml &t, VmXml &s) { return answer(t.AppendToContent(s.content())); }},
        {"AddAttribute(tag(), content())",
         [](VmXml &t, VmXml &s) { return answer(t.AddAttribute(s.tag(), s.content())); }},
        {"UpdateAttribute(attributeName(0), getXml())",
         [](VmXml &t, VmXml &s) { return answer(t.UpdateAttribute(s.attributeName(0), s.getXml())); }},
        {"AddOrUpdateAttribute(attributeValue(0), attrValue(b))",
         [](VmXml &t, VmXml &s) {
             // Two result strings are alive at once. C++ does not fix which argument is evaluated
             // first, so the call may not depend on their order in the ring.
             t.AddOrUpdateAttribute(s.attributeValue(0), s.attrValue("b"));
             return std::string();
         }},
        {"RemoveAttribute(attributeName(1))",
         [](VmXml &t, VmXml &s) { return answer(t.RemoveAttribute(s.attributeName(1))); }},
        {"NewChild2(tag(), getXml())",
         [](VmXml &t, VmXml &s) {
             t.NewChild2(s.tag(), s.getXml());
             return std::string();
         }},
        {"NewChild(childTag(0), content())",
         [](VmXml &t, VmXml &s) { return tagOf(t.NewChild(s.childTag(0), s.content())); }},
        {"UpdateChildContent(childTag(1), getXml())",
         [](VmXml &t, VmXml &s) {
             t.UpdateChildContent(s.childTag(1), s.getXml());
             return std::string();
         }},
        {"UpdateAt(childTag(0), true, childContent(c2))",
         [](VmXml &t, VmXml &s) { return answer(t.UpdateAt(s.childTag(0), true, s.childContent("c2"))); }},
        {"UpdateAttrAt(childTag(0), true, attributeName(0), getXml())",
         [](VmXml &t, VmXml &s) {
             return answer(t.UpdateAttrAt(s.childTag(0), true, s.attributeName(0), s.getXml()));
         }},
        {"RemoveChild(childTag(0))",
         [](VmXml &t, VmXml &s) {
             // The argument names the child that the call deletes, so the text has to stay
             // readable while that node goes away.
             t.RemoveChild(s.childTag(0));
             return std::string();
         }},
        {"RemoveChildWithContent(childContent(c1))",
         [](VmXml &t, VmXml &s) {
             t.RemoveChildWithContent(s.childContent("c1"));
             return std::string();
         }},
        {"HasChildWithTagAndContent(childTag(1), childContentByIndex(1))",
         [](VmXml &t, VmXml &s) {
             return answer(t.HasChildWithTagAndContent(s.childTag(1), s.childContentByIndex(1)));
         }},
        {"GetChildContent(childTag(1))", [](VmXml &t, VmXml &s) { return answer(t.getChildContent(s.childTag(1))); }},
        {"DecodeEntities(getXml())", [](VmXml &t, VmXml &s) { return answer(t.decodeEntities(s.getXml())); }},
        {"ContentMatches(content())", [](VmXml &t, VmXml &s) { return answer(t.ContentMatches(s.content(), true)); }},
        {"TagEquals(tag())", [](VmXml &t, VmXml &s) { return answer(t.TagEquals(s.tag())); }},
        {"FindChild(childTag(1))", [](VmXml &t, VmXml &s) { return tagOf(t.FindChild(s.childTag(1))); }},
        {"SearchForContent2(null, childTag(0), childContent(c1))",
         [](VmXml &t, VmXml &s) {
             // Kept in a variable because the search moves t: the tag has to be read afterwards,
             // and the operands of + have no fixed order. The tag shows where the handle stopped.
             bool ok = t.SearchForContent2(nullptr, s.childTag(0), s.childContent("c1"));
             return answer(ok) + answer(t.tag());
         }},
        {"velmoraPath(tagPath())", [](VmXml &t, VmXml &s) { return answer(t.velmoraPath(s.tagPath())); }},
        {"SortRecordsByContent(childTag(0))",
         [](VmXml &t, VmXml &s) {
             t.SortRecordsByContent(s.childTag(0), false);
             return std::string();
         }},
        {"AddStyleSheet(getXml())",
         [](VmXml &t, VmXml &s) {
             t.AddStyleSheet(s.getXml());
             return std::string();
         }},
        {"Copy(itself)",
         [](VmXml &t, VmXml &s) {
             t.Copy(s);
             return std::string();
         }},
        {"CopyRef(itself)",
         [](VmXml &t, VmXml &s) {
             // The answer is the tag, which shows whether the handle still stands on its node
             // after being pointed at itself.
             t.CopyRef(s);
             return answer(t.tag());
         }},
        {"Scrub(content())",
         [](VmXml &t, VmXml &s) {
             t.Scrub(s.content());
             return std::string();
         }},
    };
    std::vector<SelfArgCase<VmXml>> cases;
    for (const C &c : calls)
        cases.push_back({c.name,
                         [](VmXml &x) {
                             // Utf8 comes before the load because the flag decides how the bytes
                             // of kDoc are read.
                             x.put_Utf8(true);
                             ASSERT_TRUE(x.LoadXml(kDoc));
                         },
                         c.call});
    testcommon::expectSelfArgsAsCopies(
        cases, [] { return std::unique_ptr<VmXml>(new VmXml()); },
        [](VmXml &x) {
            // State to compare: the document from its root, wherever the handle has moved, plus
            // the tag it stands on. The XML goes into a separate string object, and the root
            // handle is owned here and deleted on return.
            VmString out;
            out.put_Utf8(true);
            VmXml *root = x.GetRoot();
            std::unique_ptr<VmXml> own(root);
            if (root)
                root->GetXml(out);
            return std::string(out.getUtf8()) + "|at:" + x.tag();
        });
}

// The moves and exchanges of a node with itself are refused and leave the document as it was.
TEST(VmXmlSelfArgs, TreeMovesWithItselfAreRefused)
{
    VmXml x;
    x.put_Utf8(true);
    ASSERT_TRUE(x.LoadXml(kDoc));
    // Copied into a string, since the text behind a ring pointer could be overwritten by later
    // results.
    std::string before = x.getXml();
    EXPECT_FALSE(x.AddChildTree(x));
    // These two return nothing; the unchanged text at the end is what shows the refusal.
    x.InsertChildTreeAfter(0, x);
    x.InsertChildTreeBefore(1, x);
    EXPECT_FALSE(x.SwapNode(x));
    EXPECT_FALSE(x.SwapTree(x));
    EXPECT_EQ(before, std::string(x.getXml()));
}
