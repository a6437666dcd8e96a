// Breadth-first searches with "after" nodes, content collection, sorting, pruning, scrubbing
// and XML-DSig recognition, on TreeNode and through the XML object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClsXmlTestUtil.h"
#include "XmlTestUtil.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"

using namespace xmlobjtest;
using velmora::DataBuffer;
using velmora::ExtPtrArray;
using velmora::ExtPtrArrayRc;

namespace {

// Builds small documents, runs search, sort, collect, prune or recognition steps on them and
// compares the resulting node, order or text with literals. The two helpers flatten a child list
// into one comma-joined string, so that the order and the number of children are checked in a
// single comparison. Tests on TreeNode keep the tree in a Doc, which frees it at the end of its
// scope; tests on the XML object keep handles, which are counted by the tree they stand in. Many
// tests take one tree through several steps, so later expectations rest on earlier ones and the
// statements can't be reordered freely.
std::string childTags(TreeNode *n)
{
    std::string s;
    for (int i = 0; i < n->getNumChildren(); ++i) {
        if (i)
            s += ",";
        s += n->getChild(i)->getTag();
    }
    return s;
}

// A child without the attribute still gets its place, as an empty field: values 10, 2, 33 and none
// give "10,2,33,". A comma at the start or end thus shows where that child was sorted.
std::string childAttr(TreeNode *n, const char *attr)
{
    std::string s;
    for (int i = 0; i < n->getNumChildren(); ++i) {
        if (i)
            s += ",";
        s += xmltest::attr(n->getChild(i), attr);
    }
    return s;
}

// The visiting order is r, a, the outer b, the inner b: a whole level comes before the next deeper
// one, so "outer" is found first although "inner" stands earlier in the text.
TEST(XmlSearch, BreadthFirstWithAfter)
{
    xmltest::Doc d(xmltest::parse("<r><a><b>inner</b></a><b>outer</b></r>"));
    TreeNode *r = d.get();
    TreeNode *outer = r->searchForTag(nullptr, "b");
    ASSERT_NE(outer, nullptr);
    EXPECT_STREQ(outer->getContentPtr(), "outer");
    // Passing the last hit as the after node resumes the search behind it. Repeating this until
    // null comes back walks through all matches.
    TreeNode *inner = r->searchForTag(outer, "b");
    ASSERT_NE(inner, nullptr);
    EXPECT_STREQ(inner->getContentPtr(), "inner");
    EXPECT_EQ(r->searchForTag(inner, "b"), nullptr);
    EXPECT_EQ(r->searchForTag(nullptr, nullptr), nullptr);
    EXPECT_EQ(r->searchForTag(nullptr, "r"), r);  // the start node is visited first
    // An after node outside the subtree finds nothing.
    xmltest::Doc other(xmltest::parse("<b/>"));
    EXPECT_EQ(r->searchForTag(other.get(), "b"), nullptr);
}

TEST(XmlSearch, PrefixesAttributesAndContent)
{
    xmltest::Doc d(xmltest::parse(
        "<r><ds:Signature/><x id=\"\"/><y id=\"A-7\">t1</y><y id=\"a-8\">t2</y><e></e><f>  </f></r>", false));
    TreeNode *r = d.get();
    // The "*:" form accepts a namespace prefix in front of the name, while a plain name is
    // compared with the whole tag, so "Signature" doesn't find ds:Signature.
    EXPECT_NE(r->searchForTag(nullptr, "*:Signature"), nullptr);
    EXPECT_EQ(r->searchForTag(nullptr, "Signature"), nullptr);

    EXPECT_STREQ(r->searchForAttribute(nullptr, nullptr, "id", true, "*")->getTag(), "x");  // "*" matches ""
    // With true, case counts in the pattern as well as in the name: "a-*" passes over the first y,
    // whose id is A-7, and takes the one with a-8.
    EXPECT_STREQ(r->searchForAttribute(nullptr, "y", "id", true, "a-*")->getContentPtr(), "t2");
    // With false, ID finds id, and both y elements would fit the pattern; the first in search
    // order is returned.
    EXPECT_STREQ(r->searchForAttribute(nullptr, "y", "ID", false, "A-*")->getContentPtr(), "t1");
    EXPECT_EQ(r->searchForAttribute(nullptr, "y", "ID", true, "*"), nullptr);

    EXPECT_STREQ(r->searchForMatchingNode(nullptr, "y", "*2")->getContentPtr(), "t2");
    // A null tag finds nothing here, whereas in searchForAttribute above it stands for any tag.
    EXPECT_EQ(r->searchForMatchingNode(nullptr, nullptr, "*"), nullptr);
    EXPECT_STREQ(r->searchExactAttrAndContent(nullptr, "y", "id", "a-8", "t2")->getContentPtr(), "t2");
    // Tag, attribute and content must all fit the same element; t1 belongs to the other y.
    EXPECT_EQ(r->searchExactAttrAndContent(nullptr, "y", "id", "a-8", "t1"), nullptr);

    // "*" passes over every element that never had content, finds one set to the empty text.
    xmltest::Doc e(xmltest::parse("<r><a/><b/></r>"));
    EXPECT_EQ(e->searchAllForMatchingNode(nullptr, "*"), nullptr);
    e->getChild(1)->setTnContentUtf8("");
    EXPECT_EQ(e->searchAllForMatchingNode(nullptr, "*"), e->getChild(1));
}

TEST(XmlSearch, ObjectMethodsMoveOrHandOut)
{
    XmlPtr x = loaded("<r><a><b>inner</b></a><b>outer</b><c k=\"v\">z</c></r>");
    // The blanks are there on purpose: the object's method finds b all the same, so it trims the
    // name before searching.
    XString tag(" b ");
    XmlPtr found(x->SearchForTag(nullptr, tag));
    ASSERT_TRUE(found);
    EXPECT_EQ(contentOf(*found), "outer");
    XmlPtr next(x->SearchForTag(found.get(), tag));
    ASSERT_TRUE(next);
    EXPECT_EQ(contentOf(*next), "inner");
    EXPECT_EQ(x->SearchForTag(next.get(), tag), nullptr);
    // The methods without a 2 in their name hand out a new handle and leave x on r, which the
    // searches below rely on.
    EXPECT_EQ(tagOf(*x), "r");

    x->put_SortCaseInsensitive(true);
    XString any("*"), k("k"), pat("v");
    XmlPtr byAttr(x->SearchForAttribute(nullptr, any, k, pat));
    ASSERT_TRUE(byAttr);
    EXPECT_EQ(tagOf(*byAttr), "c");
    // The setting made on x is carried over to a handle that a search creates.
    EXPECT_TRUE(byAttr->get_SortCaseInsensitive());
    XString none("");
    EXPECT_TRUE(XmlPtr(x->SearchForAttribute(nullptr, none, k, pat)));

    XString ct("c"), cp("z");
    // A second handle on the same node, so that the moving search below shifts cur while x stays
    // on r.
    XmlPtr cur(x->GetSelf());
    EXPECT_TRUE(cur->SearchForContent2(nullptr, ct, cp));
    EXPECT_EQ(tagOf(*cur), "c");
    XString allp("inn*");
    XmlPtr all(x->SearchAllForContent(nullptr, allp));
    ASSERT_TRUE(all);
    EXPECT_EQ(tagOf(*all), "b");
    // From here on x itself stands on the inner b, so the next search covers only what lies below
    // that node.
    EXPECT_TRUE(x->SearchAllForContent2(nullptr, allp));
    EXPECT_EQ(tagOf(*x), "b");
    EXPECT_FALSE(x->SearchForTag2(nullptr, ct));  // nothing below b; stays
    EXPECT_EQ(tagOf(*x), "b");
    EXPECT_TRUE(x->getTreeNode()->verifyRefCounts());
}

TEST(XmlSearch, CopyRefJoinsAnotherDocument)
{
    XmlPtr a = loaded("<a/>");
    XmlPtr b = loaded("<b><c/></b>");
    XmlPtr c(b->createFromTn(b->getTreeNode()->getChild(0)));
    EXPECT_TRUE(a->CopyRef(*c));  // a's old document had no other handle: freed (ASan)
    EXPECT_EQ(tagOf(*a), "c");
    // The three are b, c and a, which left its own document when it joined this one.
    EXPECT_EQ(b->getTreeNode()->getTreeRefCount(), 3);
    EXPECT_TRUE(a->CopyRef(*a));
    XmlPtr emptied = newXml();
    XmlPtr donor = newXml();
    // Once donor has taken its content, emptied is a source that CopyRef refuses, and the refusal
    // must leave a on the node it had.
    donor->takeXml(*emptied);
    EXPECT_FALSE(a->CopyRef(*emptied));
    EXPECT_EQ(tagOf(*a), "c");
}

TEST(XmlSort, TagsContentAttributesRecords)
{
    xmltest::Doc d(xmltest::parse("<r><b/><A/><c/></r>"));
    // The first flag means ascending, the second ignores case. These tags give the same order with
    // either case setting, because A comes before b and c both ways; the content sort below is
    // what tells the two apart.
    d->sortByTag(true, true);
    EXPECT_EQ(childTags(d.get()), "A,b,c");
    d->sortByTag(true, false);
    EXPECT_EQ(childTags(d.get()), "A,b,c");
    d->sortByTag(false, true);
    EXPECT_EQ(childTags(d.get()), "c,b,A");
    EXPECT_TRUE(xmltest::treeIsConsistent(d.get()));

    xmltest::Doc n(xmltest::parse("<r><x v=\"10\"/><x v=\"2\"/><x v=\"33\"/><x/></r>"));
    // True puts the largest number first here, the reverse of its meaning in the other sorts of
    // this test. The element without v ranks below 2, so it comes last now and first in the
    // ascending order.
    n->sortByAttributeInt("v", true);
    EXPECT_EQ(childAttr(n.get(), "v"), "33,10,2,");
    n->sortByAttributeInt("v", false);
    EXPECT_EQ(childAttr(n.get(), "v"), ",2,10,33");
    // Compared as text, "10" comes before "2" because the first characters decide; the number sort
    // above has 2 before 10.
    n->sortByAttribute("v", true, false);
    EXPECT_EQ(childAttr(n.get(), "v"), ",10,2,33");

    xmltest::Doc c(xmltest::parse("<r><i>b</i><i>C</i><i>a</i></r>"));
    c->sortByContent(true, true);
    EXPECT_EQ(std::string(c->getChild(0)->getContentPtr()) + c->getChild(1)->getContentPtr() +
                  c->getChild(2)->getContentPtr(),
              "abC");
    // With case respected, C has a smaller character code than a and b and moves to the front.
    c->sortByContent(true, false);
    EXPECT_STREQ(c->getChild(0)->getContentPtr(), "C");

    xmltest::Doc rec(xmltest::parse("<r><p n=\"1\"><age>30</age><nm k=\"y\">bob</nm></p><p n=\"2\"><age>4</age>"
                                    "<nm k=\"x\">al</nm></p><p n=\"3\"><age>2147483647</age><nm k=\"z\">cy</nm></p>"
                                    "<p n=\"4\"><age>-2147483648</age><nm k=\"w\">di</nm></p></r>"));
    // Records are the p elements, ordered by the number in their age child. The two extreme values
    // are there because subtracting one from the other would not fit into an int, so a comparison
    // made that way would misplace records 3 and 4.
    rec->sortRecordsByContentInt("age", true);
    EXPECT_EQ(childAttr(rec.get(), "n"), "4,2,1,3");  // no overflow at the extremes
    rec->sortRecordsByContentInt("age", false);
    EXPECT_EQ(childAttr(rec.get(), "n"), "3,1,2,4");
    rec->sortRecordsByContent("nm", true, false);
    EXPECT_EQ(childAttr(rec.get(), "n"), "2,1,3,4");
    // The key is attribute k of each record's nm child: y, x, z, w for records 1 to 4, so
    // descending order gives 3, 1, 2, 4.
    rec->sortRecordsByAttribute("nm", "k", false, false);
    EXPECT_EQ(childAttr(rec.get(), "n"), "3,1,2,4");
    EXPECT_TRUE(xmltest::treeIsConsistent(rec.get()));

    XmlPtr x = loaded("<r><b/><A/><c/></r>");
    x->SortByTag(false);
    EXPECT_EQ(childTags(x->getTreeNode()), "c,b,A");
    x->put_SortCaseInsensitive(true);
    x->SortByTag(false);
    EXPECT_EQ(childTags(x->getTreeNode()), "c,b,A");
    XmlPtr leaf(x->createFromTn(x->getTreeNode()->getChild(0)));
    leaf->SortByTag(true);  // no children: nothing
}

TEST(XmlCollect, TagContentAndBase64)
{
    xmltest::Doc d(xmltest::parse("<r><item>a</item><item/><item>b</item><skip><item>hidden</item></skip></r>"));
    StringBuffer out;
    // The texts are joined by one blank, the item without content adds no blank of its own, and
    // the subtree under skip is not entered. Output is appended, hence the clear before each
    // further call.
    EXPECT_TRUE(d->accumulateTagContent("item", out, "skip"));
    EXPECT_STREQ(out.getString(), "a b");
    out.clear();
    d->accumulateTagContent(" item ", out, nullptr);
    EXPECT_STREQ(out.getString(), "a b hidden");
    out.clear();
    // The last argument can list several tags, separated by '|'; here "*" collects from every tag
    // outside them.
    d->accumulateTagContent("*", out, "skip|none");
    EXPECT_STREQ(out.getString(), "a b");

    xmltest::Doc b(xmltest::parse("<r><p>SGVsbG8g</p><q src=\"ext\">1</q><s>IQ==</s></r>"));
    ExtPtrArray parts;
    // The array deletes the two buffers with itself, so they aren't freed separately.
    parts.setOwnsObjects(true);
    DataBuffer *p0 = DataBuffer::createNewObject();
    DataBuffer *p1 = DataBuffer::createNewObject();
    p1->appendStr("big ");
    parts.appendPtr(p0);
    parts.appendPtr(p1);
    DataBuffer bytes;
    // The content 1 of q is not data but a zero-based index into parts, so it picks p1 with "big
    // "; counted from one it would pick the empty p0. The pieces are joined in document order.
    EXPECT_TRUE(b->accumulateBase64Content(bytes, &parts));
    EXPECT_EQ(std::string((const char *)bytes.getData2(), bytes.getSize()), "Hello big !");
    // Short content marked external but without a matching part adds nothing.
    xmltest::Doc ext(xmltest::parse("<r><q src=\"ext\">5</q><q src=\"ext\">-1</q></r>"));
    // With two parts, 5 lies past the end and -1 before the start. Both are skipped and the call
    // still succeeds.
    DataBuffer none;
    EXPECT_TRUE(ext->accumulateBase64Content(none, &parts));
    EXPECT_EQ(none.getSize(), 0u);
}

TEST(XmlPrune, TagsAttributesScrub)
{
    xmltest::Doc d(xmltest::parse("<r><x><x/><y/></x><y><x k=\"1\"/></y><x/></r>"));
    int count = 0;
    LogNull log;
    EXPECT_TRUE(d->pruneTag("x", count, log));
    // The x inside the first x goes with its parent and isn't counted; the others are the one
    // inside y and the last child.
    EXPECT_EQ(count, 3);  // the outermost occurrences only
    EXPECT_EQ(xmltest::emit(d.get(), true, true), "<r><y/></r>");
    EXPECT_TRUE(xmltest::treeIsConsistent(d.get()));
    count = 0;
    d->pruneTag("r", count, log);  // a parentless start node is counted and stays
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(d->getTag(), "r");

    // A handle standing inside a pruned subtree keeps it alive as its own document.
    XmlPtr x = loaded("<r><x><in/></x></r>");
    // This handle is taken before the pruning, while the path through the children still exists.
    XmlPtr in(x->createFromTn(x->getTreeNode()->getChild(0)->getChild(0)));
    count = 0;
    x->getTreeNode()->pruneTag("x", count, log);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(bodyOf(*x), "<r/>");
    EXPECT_EQ(tagOf(*in), "in");
    EXPECT_TRUE(in->getTreeNode()->verifyRefCounts());
    EXPECT_TRUE(x->getTreeNode()->verifyRefCounts());

    xmltest::Doc a(xmltest::parse("<r k=\"1\"><a k=\"2\" k=\"3\" j=\"x\"/><b/></r>"));
    count = 0;
    EXPECT_TRUE(a->pruneAttribute("k", count, log));
    // One for r, the start node itself, and one for a, although k is written twice there.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(xmltest::emit(a.get(), true, true), "<r><a j=\"x\"/><b/></r>");

    xmltest::Doc s(xmltest::parse("<R A=\" v \"><Sub>  two\t\twords \x01 </Sub><T B=\"a\tb\"/></R>", false));
    // Directive names may be separated by commas or blanks and written in any case, as the three
    // lists show. Trimming stops at the \x01, so the blank in front of it stays.
    StringBuffer dir("ContentTrimEnds,LowerCaseTags");
    EXPECT_TRUE(s->scrubXml(dir, log));
    EXPECT_EQ(xmltest::emit(s.get(), true, true),
              "<r A=\" v \"><sub>two\t\twords \x01</sub><t B=\"a&#x9;b\"/></r>");
    StringBuffer dir2("removectrl");
    s->scrubXml(dir2, log);
    // The control byte is dropped but the tabs are kept, and the blank that stood before it is now
    // last, since this call doesn't trim.
    EXPECT_STREQ(s->getChild(0)->getContentPtr(), "two\t\twords ");
    // The scrubbing goes on from the tree the two calls before left. The inner tabs become one
    // blank, but the blank at the end of the content survives because only attributes get their
    // ends trimmed here.
    StringBuffer dir3("contenttriminside attrtrimends attrtriminside lowercaseattrs");
    s->scrubXml(dir3, log);
    // A lone TAB stays: collapsing it to a space does not shorten the value.
    EXPECT_EQ(xmltest::emit(s.get(), true, true), "<r a=\"v\"><sub>two words </sub><t b=\"a&#x9;b\"/></r>");
}

TEST(XmlDSig, Recognition)
{
    LogNull log;
    xmltest::Doc a(xmltest::parse("<ds:Signature><ds:SignedInfo/><ds:SignatureValue/></ds:Signature>"));
    EXPECT_TRUE(a->isXmlDSig(log));
    xmltest::Doc b(xmltest::parse("<Signature><SignedInfo/><SignatureValue/></Signature>"));
    EXPECT_TRUE(b->isXmlDSig(log));
    xmltest::Doc c(xmltest::parse("<ds:Signature><ds:SignedInfo/></ds:Signature>"));
    EXPECT_FALSE(c->isXmlDSig(log));
    xmltest::Doc e(xmltest::parse("<Signature><SignatureValue/></Signature>"));
    EXPECT_FALSE(e->isXmlDSig(log));
    // The part behind the prefix must be the whole word; ending in Signature isn't enough, even
    // with both required children present.
    xmltest::Doc f(xmltest::parse("<x:NotSignature><SignedInfo/><SignatureValue/></x:NotSignature>"));
    EXPECT_FALSE(f->isXmlDSig(log));

    XmlPtr x = loaded("<doc><Signature><SignedInfo/><SignatureValue/></Signature><p><ds:Signature>"
                      "<ds:SignedInfo/><ds:SignatureValue/></ds:Signature></p></doc>");
    ExtPtrArrayRc out;
    xmltest::RecordingLog rl;
    x->findSignatures(out, rl);
    EXPECT_EQ(out.getSize(), 2);
    EXPECT_TRUE(rl.has("D:numSignaturesFound=2"));
    // One count for x and one for each of the two handles in out; emptying the array gives those
    // two back.
    EXPECT_EQ(x->getTreeNode()->getTreeRefCount(), 3);
    out.removeAllObjects();
    EXPECT_EQ(x->getTreeNode()->getTreeRefCount(), 1);
}

// The search begins with the record it is called on and goes on through the siblings behind it,
// testing the content of the named child. That is why "*" returns first itself, while "b" skips to
// the second record.
TEST(XmlSearch, NextMatchingRecord)
{
    xmltest::Doc d(xmltest::parse("<r><rec><k>a</k></rec><rec><k>b</k></rec><rec><j>b</j></rec></r>"));
    TreeNode *first = d->getChild(0);
    EXPECT_EQ(first->nextMatchingRecord("k", "b"), d->getChild(1));
    EXPECT_EQ(first->nextMatchingRecord("k", "*"), first);
    EXPECT_EQ(first->nextMatchingRecord("j", "c"), nullptr);
    EXPECT_EQ(first->nextMatchingRecord(nullptr, "b"), nullptr);
}

} // namespace
