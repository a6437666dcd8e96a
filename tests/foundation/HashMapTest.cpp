// Hash map, bucket lists, reference-counted map, queue and variable substitution. The XML form
// is checked with xmllint and read back; bucket indexes against the hash rule computed by
// Python.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ToolPeer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "foundation/VmQueue.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// A value that counts its destructions.
class Counted : public NonRefCountedObj {
public:
    // The counter is borrowed, not owned, so it must outlive the object. The tests declare it
    // before the map, list or queue for that reason.
    explicit Counted(int *deaths) : m_deaths(deaths) {}
    ~Counted() override { (*m_deaths)++; }
    // A fixed figure, so that the queue test can work out the expected heap usage exactly.
    long long heapUsage() const override { return 100; }

private:
    int *m_deaths;
};

// The reference-counted counterpart of Counted: its destructor runs when the last reference is
// given up, so the counter shows who still held one.
class Shared : public RefCountedObject {
public:
    explicit Shared(int *deaths) : m_deaths(deaths) {}
    ~Shared() override { (*m_deaths)++; }

private:
    int *m_deaths;
};

// hashTraverse hands its callback a key and a value and nothing else, so the visits are gathered
// in this shared vector. A test has to clear it before each traversal.
std::vector<std::string> traversal;
void record(const char *key, NonRefCountedObj *v)
{
    // The cast gives null both for a key without a value and for a value of another type, so both
    // are recorded as "(none)".
    StringBuffer *sb = dynamic_cast<StringBuffer *>(v);
    traversal.push_back(std::string(key) + "=" + (sb ? sb->getString() : "(none)"));
}

// Keys that land in one bucket of a map of n buckets, found by search.
std::vector<std::string> collidingKeys(unsigned n, unsigned count)
{
    std::vector<std::string> keys;
    // The bucket of "k0" sets the target, and k1, k2 and so on are tried until enough keys share
    // it. The result holds at least "k0", even for a count of 0.
    unsigned target = _vmHashMap::bucketOf("k0", n);
    keys.push_back("k0");
    for (int i = 1; keys.size() < count; i++) {
        std::string k = "k" + std::to_string(i);
        if (_vmHashMap::bucketOf(k.c_str(), n) == target)
            keys.push_back(k);
    }
    return keys;
}

} // namespace

TEST(HashMap, BucketsFollowTheHashRule)
{
    // The hash starts at 5381 and takes h * 33 + c for each char. The empty key gives 5381 % 521 =
    // 171, and "a" gives (177573 + 97) % 521 = 9.
    EXPECT_EQ(_vmHashMap::bucketOf("", 521), 171u);
    EXPECT_EQ(_vmHashMap::bucketOf("a", 521), 9u);
    // Bytes above 127 count as negative: 0xE9 is -23, so (177573 - 23) % 521 = 410. Read as
    // unsigned, the byte would give 145 and keys would land in other buckets.
    EXPECT_EQ(_vmHashMap::bucketOf("\xE9", 521), 410u);
    EXPECT_EQ(_vmHashMap::bucketOf(nullptr, 521), 171u);

    // Zero and negative sizes fall back to 521 buckets, sizes from 1 to 101 give 101, and a larger
    // one is used as given. The constructor and createNewObject have to agree on this.
    struct {
        int n;
        unsigned buckets;
    } sizes[] = {{0, 521}, {-5, 521}, {1, 101}, {50, 101}, {100, 101}, {101, 101}, {1000, 1000}};
    for (auto &s : sizes) {
        _vmHashMap m(s.n);
        EXPECT_EQ(m.getNumBuckets(), s.buckets) << s.n;
        _vmHashMap *p = _vmHashMap::createNewObject(s.n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getNumBuckets(), s.buckets);
        delete p;
    }
    _vmHashMap d;
    EXPECT_EQ(d.getNumBuckets(), 521u);

    if (!toolpeer::haveTool("/usr/bin/python3")) {
        vmtest::leaveOut(vmtest::SkipKind::package, "the comparison with Python", "/usr/bin/python3 is missing");
        return;
    }
    // The fixed seed gives the same 200 keys on every run, so a mismatch can be reproduced.
    std::mt19937 rng(1);
    std::string input;
    std::vector<std::string> keys;
    for (int i = 0; i < 200; i++) {
        std::string k;
        // Lengths run from 0 to 39, so the empty key can turn up too. The bytes are drawn from 1
        // to 255 because bucketOf takes a C string, which a zero byte would cut short.
        size_t len = rng() % 40;
        for (size_t j = 0; j < len; j++)
            k += (char)(1 + rng() % 255);
        keys.push_back(k);
        // Keys travel as hex, one per line, since a raw newline or a byte that is not valid UTF-8
        // would upset the line reading in Python. The unsigned char keeps each byte to two digits,
        // which fit in hex with the terminator.
        for (unsigned char c : k) {
            char hex[4];
            snprintf(hex, sizeof(hex), "%02x", c);
            input += hex;
        }
        input += "\n";
    }
    std::string out;
    // Python integers do not overflow, so the script masks to 32 bits after each step to match
    // unsigned arithmetic, and subtracts 256 from bytes above 127 to match signed chars.
    toolpeer::run("/usr/bin/python3 -c \"import sys\n"
                  "for l in sys.stdin:\n"
                  "    h = 5381\n"
                  "    for b in bytes.fromhex(l.strip()):\n"
                  "        h = (h * 33 + (b - 256 if b > 127 else b)) & 0xffffffff\n"
                  "    print(h % 521, h % 101, h % 4099)\"",
                  input, out);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t e = out.find('\n', pos);
        lines.push_back(out.substr(pos, e - pos));
        pos = e + 1;
    }
    // This has to stop the test on a mismatch, because the loop below indexes both vectors with
    // the same i.
    ASSERT_EQ(lines.size(), keys.size());
    for (size_t i = 0; i < keys.size(); i++) {
        std::string mine = std::to_string(_vmHashMap::bucketOf(keys[i].c_str(), 521)) + " " +
                           std::to_string(_vmHashMap::bucketOf(keys[i].c_str(), 101)) + " " +
                           std::to_string(_vmHashMap::bucketOf(keys[i].c_str(), 4099));
        EXPECT_EQ(mine, lines[i]);
    }
}

TEST(HashMap, InsertLookupReplaceDelete)
{
    // The map owns its values, and this count follows each deletion: 1 after the replacement, 2
    // after hashAddKey, 3 after hashClear and 5 once the scoped map is gone.
    int deaths = 0;
    _vmHashMap m;
    Counted *first = new Counted(&deaths);
    ASSERT_TRUE(m.hashInsert("k", first));
    EXPECT_EQ(m.hashLookup("k"), first);
    ASSERT_TRUE(m.hashInsert("k", first));  // the same value again: kept
    EXPECT_EQ(deaths, 0);
    Counted *second = new Counted(&deaths);
    ASSERT_TRUE(m.hashInsert("k", second));
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(m.getNumEntries(), 1u);
    EXPECT_EQ(m.hashLookup("k"), second);
    // At this point second is still the value of "k", so the refused insert must leave it alive.
    // The count of 2 further down would not fit otherwise.
    EXPECT_FALSE(m.hashInsert(nullptr, second));

    ASSERT_TRUE(m.hashInsertString("name", "Bob"));
    // The buffer starts with text in it, so that the checks show a lookup overwriting it, and a
    // failed lookup emptying it rather than leaving the old value.
    StringBuffer v("stale");
    EXPECT_TRUE(m.hashLookupString("name", v));
    EXPECT_STREQ(v.getString(), "Bob");
    EXPECT_FALSE(m.hashLookupString("k", v));  // not a StringBuffer
    EXPECT_STREQ(v.getString(), "");
    EXPECT_FALSE(m.hashLookupString("nope", v));
    EXPECT_FALSE(m.hashLookupString(nullptr, v));
    StringBuffer key("name");
    EXPECT_NE(m.hashLookupSb(key), nullptr);
    EXPECT_TRUE(m.hashContainsSb(key));

    // A key without a value.
    ASSERT_TRUE(m.hashAddKey("k"));
    // Adding a key that already exists drops its old value, here second, and keeps the entry with
    // no value.
    EXPECT_EQ(deaths, 2);
    EXPECT_TRUE(m.hashContains("k"));
    EXPECT_EQ(m.hashLookup("k"), nullptr);
    EXPECT_FALSE(m.hashLookupString("k", v));
    EXPECT_FALSE(m.hashAddKey(nullptr));

    // The empty key; a null key pointer is looked up as the empty key.
    EXPECT_FALSE(m.hashContains(nullptr));
    ASSERT_TRUE(m.hashInsertString("", "empty"));
    EXPECT_TRUE(m.hashContains(nullptr));
    EXPECT_TRUE(m.hashContains(""));
    // The three entries are "k", "name" and the empty key.
    EXPECT_EQ(m.getNumEntries(), 3u);

    EXPECT_TRUE(m.hashDelete("name"));
    EXPECT_FALSE(m.hashDelete("name"));
    // Deleting differs from looking up: a null key is refused here and not taken as the empty key,
    // which is present and still counted on the next line.
    EXPECT_FALSE(m.hashDelete(nullptr));
    EXPECT_EQ(m.getNumEntries(), 2u);
    EXPECT_TRUE(m.hashDeleteSb(StringBuffer("")));
    EXPECT_EQ(m.getNumEntries(), 1u);

    ASSERT_TRUE(m.hashInsert("z", new Counted(&deaths)));
    m.hashClear();
    EXPECT_EQ(deaths, 3);
    EXPECT_EQ(m.getNumEntries(), 0u);
    EXPECT_FALSE(m.hashContains("k"));
    EXPECT_FALSE(m.hashContains("z"));
    ASSERT_TRUE(m.hashInsert("z", new Counted(&deaths)));  // usable after clearing
    {
        // The destructor has to delete the values as hashClear does. The "z" put into m just
        // before is still alive when the count is checked, hence 5 and not 6.
        _vmHashMap scoped;
        scoped.hashInsert("a", new Counted(&deaths));
        scoped.hashInsert("b", new Counted(&deaths));
    }
    EXPECT_EQ(deaths, 5);
}

TEST(HashMap, ChainOrderNewestFirst)
{
    // The keys are searched for 101 buckets because a map asked for 50 gets 101. With 50 here they
    // would not be sure to share a chain.
    std::vector<std::string> keys = collidingKeys(101, 4);
    _vmHashMap m(50);
    for (const std::string &k : keys)
        m.hashInsertString(k.c_str(), k.c_str());
    m.hashInsertString("other", "x");
    // Needed because the vector is shared by the whole file and record only appends.
    traversal.clear();
    m.hashTraverse(record);
    ASSERT_EQ(traversal.size(), 5u);
    std::vector<std::string> chain;
    // "other" may sit in a bucket before or after the chain, so it is left out and only the order
    // within the chain is compared.
    for (const std::string &t : traversal)
        if (t != "other=x")
            chain.push_back(t);
    ASSERT_EQ(chain.size(), 4u);
    // New items go in at the head of the chain, so keys inserted as 0, 1, 2, 3 are visited as 3,
    // 2, 1, 0.
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(chain[i], keys[3 - i] + "=" + keys[3 - i]);
    // Deleting from the middle, head and tail of a chain keeps the others reachable.
    EXPECT_TRUE(m.hashDelete(keys[1].c_str()));
    EXPECT_TRUE(m.hashDelete(keys[3].c_str()));
    EXPECT_TRUE(m.hashDelete(keys[0].c_str()));
    EXPECT_TRUE(m.hashContains(keys[2].c_str()));
    EXPECT_TRUE(m.hashContains("other"));
    EXPECT_EQ(m.getNumEntries(), 2u);

    ExtPtrArraySb ks, vs;
    // The exported strings are new objects that belong to the caller. Letting the arrays own them
    // frees them at the end of the test.
    ks.setOwnsObjects(true);
    vs.setOwnsObjects(true);
    ASSERT_TRUE(m.toParallelArrays(ks, vs));
    ASSERT_EQ(ks.getSize(), 2);
    ExtPtrArray pairs;
    pairs.setOwnsObjects(true);
    ASSERT_TRUE(m.toStringPairArray(pairs));
    ASSERT_EQ(pairs.getSize(), 2);
    // Both exports must walk the map in the same order, so entry i of the pairs matches entry i of
    // the two parallel arrays.
    for (int i = 0; i < 2; i++) {
        StringPair *p = static_cast<StringPair *>(pairs.elementAt(i));
        EXPECT_STREQ(p->getKey(), ks.strAt(i));
        EXPECT_STREQ(p->getValue(), vs.strAt(i));
    }
    // A key without a value has no string to export, so one such entry makes both exports report
    // failure.
    m.hashAddKey("valueless");
    ExtPtrArraySb ks2, vs2;
    ks2.setOwnsObjects(true);
    vs2.setOwnsObjects(true);
    EXPECT_FALSE(m.toParallelArrays(ks2, vs2));
    ExtPtrArray pairs2;
    pairs2.setOwnsObjects(true);
    EXPECT_FALSE(m.toStringPairArray(pairs2));
}

TEST(HashMap, ListOperations)
{
    int deaths = 0;
    VM_List list;
    EXPECT_TRUE(list.isListEmpty());
    // A null item is ignored and not counted, unlike the item with a null name and null value
    // added below, which is a real entry.
    list.addHeadListItem(nullptr);
    EXPECT_EQ(list.getCount(), 0u);
    ASSERT_TRUE(list.addHeadObject("a", new Counted(&deaths)));
    ASSERT_TRUE(list.addHeadObject("b", new Counted(&deaths)));
    ASSERT_TRUE(list.addHeadObject(nullptr, nullptr));
    EXPECT_EQ(list.getCount(), 3u);
    // Items are added at the head, so the list now reads: the unnamed item, "b", "a".
    VM_ListItem *head = list.getHeadListItem();
    EXPECT_EQ(head->getItemName(), nullptr);
    VM_ListItem *b = head->getNext();
    EXPECT_TRUE(b->itemNameEquals(StringBuffer("b")));
    EXPECT_FALSE(b->itemNameEquals(StringBuffer("B")));
    EXPECT_EQ(b->getPrev(), head);
    b->replaceValue(new Counted(&deaths));
    EXPECT_EQ(deaths, 1);
    // Handing an item the value it already holds must change the name alone. If the old value were
    // deleted first, the item would keep a dangling pointer; the unchanged count shows that it is
    // not.
    ASSERT_TRUE(b->_setListObject("renamed", b->getItemValue_DoNotDelete()));
    EXPECT_STREQ(b->getItemName(), "renamed");
    EXPECT_EQ(deaths, 1);
    list.removeListItem(b);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(list.getCount(), 2u);
    // With the middle item gone, its neighbours must be linked in both directions: the item after
    // head is now "a", and its back link leads to head.
    EXPECT_EQ(head->getNext()->getPrev(), head);
    list.removeListItem(list.getHeadListItem());
    EXPECT_STREQ(list.getHeadListItem()->getItemName(), "a");
    list.clearList();
    EXPECT_EQ(deaths, 3);
    EXPECT_TRUE(list.isListEmpty());
    EXPECT_EQ(list.getHeadListItem(), nullptr);
    list.removeListItem(nullptr);
}

TEST(HashMap, ReferenceCountedValues)
{
    int deaths = 0;
    Shared *a = new Shared(&deaths);
    // A new object starts with no references, so the two calls bring the count to 2. The insert
    // takes over one of them without adding its own, which is why the count stays at 2 below.
    a->incRefCount();  // our reference, handed to the map
    a->incRefCount();  // and one we keep
    {
        HashMapRc m;
        ASSERT_TRUE(m.hashInsert("a", a));
        EXPECT_EQ(a->getRefCount(), 2);
        // Lookups lend the pointer without adding a reference, so the caller must not release what
        // it gets from them.
        EXPECT_EQ(m.hashLookup("a"), a);
        EXPECT_EQ(m.hashLookupSb(StringBuffer("a")), a);
        EXPECT_EQ(a->getRefCount(), 2);
        EXPECT_TRUE(m.hashContains("a"));
        EXPECT_EQ(m.numObjectsContained(), 1u);
        // A refused insert takes over nothing. The count of a stays right for the check after the
        // replacement.
        EXPECT_FALSE(m.hashInsert(nullptr, a));
        EXPECT_FALSE(m.hashInsert("x", nullptr));
        Shared *b = new Shared(&deaths);
        // The single reference goes to the map, so deleting the entry destroys the object at once.
        b->incRefCount();
        ASSERT_TRUE(m.hashInsertSb(StringBuffer("b"), b));
        EXPECT_TRUE(m.hashDeleteSb(StringBuffer("b")));
        EXPECT_EQ(deaths, 1);
        Shared *c = new Shared(&deaths);
        c->incRefCount();
        ASSERT_TRUE(m.hashInsert("a", c));  // replaces: a loses the map's reference
        EXPECT_EQ(a->getRefCount(), 1);
    }
    EXPECT_EQ(deaths, 2);  // c released by the destructor
    a->decRefCount();
    EXPECT_EQ(deaths, 3);
}

TEST(HashMap, XmlFormExact)
{
    _vmHashMap m;
    // A single entry keeps the expected text independent of bucket order.
    m.hashInsertString("x", "1");
    XString out;
    LogNull log;
    ASSERT_TRUE(m.toXmlSb(out, log));
    EXPECT_STREQ(out.getUtf8(),
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<hashtable>\r\n<e><k>x</k><v>1</v></e>\r\n</hashtable>\r\n");
    _vmHashMap back;
    ASSERT_TRUE(back.fromXmlSb(out, log));
    StringBuffer v;
    ASSERT_TRUE(back.hashLookupString("x", v));
    EXPECT_STREQ(v.getString(), "1");
    EXPECT_EQ(back.getNumEntries(), 1u);

    // A key without a value is written as an empty v element. The form is therefore not fully
    // reversible: the reader gives such a key an empty string, for which hashLookupString
    // succeeds.
    _vmHashMap valueless;
    valueless.hashAddKey("k");
    XString o2;
    valueless.toXmlSb(o2, log);
    EXPECT_NE(std::string(o2.getUtf8()).find("<e><k>k</k><v></v></e>"), std::string::npos);
}

// Maps with awkward text: written, checked by xmllint, read back unchanged.
TEST(HashMap, XmlFormRoundTripsAndIsWellFormed)
{
    // Each entry aims at one escaping rule. "&amp;" has to be escaped again or it would come back
    // as "&", and the carriage return needs a character reference because XML parsers turn a plain
    // CR LF into LF.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"lt", "a<b&c>d"},
        {"quotes", "\"double\" and 'single'"},
        {"already", "&amp; &lt; &#65;"},
        {"lines", "one\r\ntwo\nthree\ttab"},
        {"unicode", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"k\xC3\xA9y & <key>", "v"},
        {"empty", ""},
        {"cdata-like", "]]> <![CDATA[ x ]]>"},
        {"spaces", "  lead and trail  "},
    };
    _vmHashMap m;
    for (auto &e : entries)
        ASSERT_TRUE(m.hashInsertString(e.first.c_str(), e.second.c_str()));
    XString xml;
    LogNull log;
    ASSERT_TRUE(m.toXmlSb(xml, log));

    // A mistake shared by our writer and reader would pass the round trip unseen, so an
    // independent parser looks at the text too. The round trip below runs even where the tool is
    // absent.
    if (toolpeer::haveTool("/usr/bin/xmllint")) {
        std::string out;
        int status = toolpeer::run("/usr/bin/xmllint --noout -", xml.getUtf8(), out);
        EXPECT_EQ(status, 0) << xml.getUtf8();
        // And xmllint reads the same values (its text content, one entry per line).
        toolpeer::run("/usr/bin/xmllint --xpath 'string(//e[k=\"lt\"]/v)' -", xml.getUtf8(), out);
        EXPECT_EQ(out, "a<b&c>d\n");
        toolpeer::run("/usr/bin/xmllint --xpath 'string(//e[k=\"lines\"]/v)' -", xml.getUtf8(), out);
        EXPECT_EQ(out, "one\r\ntwo\nthree\ttab\n");
    }

    _vmHashMap back;
    ASSERT_TRUE(back.fromXmlSb(xml, log));
    EXPECT_EQ(back.getNumEntries(), (unsigned)entries.size());
    for (auto &e : entries) {
        StringBuffer v;
        ASSERT_TRUE(back.hashLookupString(e.first.c_str(), v)) << e.first;
        EXPECT_EQ(std::string(v.getString()), e.second) << e.first;
    }

    // Control characters cannot stand in XML 1.0: written as references, read back by us.
    _vmHashMap ctl;
    // This map is not given to xmllint, since XML 1.0 forbids these characters even as references
    // and a strict parser would refuse them.
    ctl.hashInsertString("c", "\x01\x1f");
    XString cx;
    ctl.toXmlSb(cx, log);
    EXPECT_NE(std::string(cx.getUtf8()).find("&#x1;&#x1F;"), std::string::npos);
    _vmHashMap cb;
    ASSERT_TRUE(cb.fromXmlSb(cx, log));
    StringBuffer v;
    cb.hashLookupString("c", v);
    EXPECT_STREQ(v.getString(), "\x01\x1f");
}

TEST(HashMap, XmlReaderVariants)
{
    LogNull log;
    // A null key means that the document is valid but yields no entries. The table shows that
    // element names and attributes are free, text inside nested elements is dropped
    // ("a<b>ignored</b>c" gives "ac"), a third child is ignored, and an entry with an empty key is
    // skipped.
    struct Case {
        const char *xml;
        const char *key;
        const char *value;
    } cases[] = {
        {"<root><entry a='1' b=\"2\"><key>k1</key><value>v1</value></entry></root>", "k1", "v1"},
        {"<?xml version='1.0'?><!-- c --><!DOCTYPE x [ <!ELEMENT x ANY> ]><x><e><k>k2</k><v><![CDATA[<raw&>]]></v></e></x>",
         "k2", "<raw&>"},
        {"<h><e><k>k3</k></e></h>", "k3", ""},
        {"<h><e><k>k4</k><v>a<b>ignored</b>c</v><third>x</third></e></h>", "k4", "ac"},
        {"<h><e><k>k5</k><v>&#65;&#x42;&#xe9;</v></e></h>", "k5", "AB\xC3\xA9"},
        {"<h>\n  <e>\n    <k>k6</k>\n    <v>six</v>\n  </e>\n</h>\n", "k6", "six"},
        {"<h><e><k>k7</k><v/></e></h>", "k7", ""},
        {"<h/>", nullptr, nullptr},
        {"<h><e><k></k><v>skipped</v></e></h>", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        _vmHashMap m;
        XString x;
        x.setFromUtf8(c.xml);
        ASSERT_TRUE(m.fromXmlSb(x, log));
        if (!c.key) {
            EXPECT_EQ(m.getNumEntries(), 0u);
            continue;
        }
        StringBuffer v;
        ASSERT_TRUE(m.hashLookupString(c.key, v));
        EXPECT_STREQ(v.getString(), c.value);
    }
    // A key already present takes the new value.
    _vmHashMap m;
    // Reading adds to the map instead of clearing it first: "k" is overwritten and "j" is new,
    // which makes two entries.
    m.hashInsertString("k", "old");
    XString x;
    x.setFromUtf8("<h><e><k>k</k><v>new</v></e><e><k>j</k><v>1</v></e></h>");
    ASSERT_TRUE(m.fromXmlSb(x, log));
    StringBuffer v;
    m.hashLookupString("k", v);
    EXPECT_STREQ(v.getString(), "new");
    EXPECT_EQ(m.getNumEntries(), 2u);
}

TEST(HashMap, XmlReaderRejectsBadDocuments)
{
    // Several of these hold a complete entry before the error, so a reader that stored entries as
    // it went would leave some behind. They must go in only after the whole document has parsed.
    const char *bad[] = {
        "",
        "not xml",
        "<h><e><k>a</k><v>1</v></e>",            // unclosed root
        "<h><e><k>a</k><v>1</v></x></h>",        // mismatched
        "<h><e><k>a</k><v>1&bogus;</v></e></h>", // undefined entity
        "<h><e><k>a</k><v>1 & 2</v></e></h>",    // bare ampersand
        "<h><e><k>a</k><v>&#0;</v></e></h>",
        "<h><e><k>a</k><v>&#xD800;</v></e></h>",
        "<h><e><k>a</k><v>&#x110000;</v></e></h>",
        "<h a=1></h>",
        "<h a='1></h>",
        "<h a='1'b='2'></h>",
        "<h></h><h></h>",
        "<h></h>trailing",
        "<h><!-- unterminated </h>",
        "<h><![CDATA[ x </h>",
        "<h><e><k>a<</k></e></h>",
        "<1h></1h>",
        "<h><e><k>a</k><v>1</v></e></h",
        "<?xml version='1.0'",
    };
    for (const char *b : bad) {
        SCOPED_TRACE(b);
        _vmHashMap m;
        m.hashInsertString("keep", "me");
        XString x;
        x.setFromUtf8(b);
        // Collects the error text. A new one is made for each document, so a message from an
        // earlier case cannot satisfy the check.
        class Rec : public LogBase {
        public:
            std::string text;
            bool LogError(const char *t) override { text += t; return true; }
        } log;
        EXPECT_FALSE(m.fromXmlSb(x, log));
        EXPECT_NE(log.text.find("does not parse"), std::string::npos);
        EXPECT_EQ(m.getNumEntries(), 1u);
    }
    // Deep nesting is bounded, not recursive.
    std::string deep = "<h>";
    for (int i = 0; i < 100000; i++)
        deep += "<a>";
    _vmHashMap m;
    XString x;
    x.setFromUtf8(deep.c_str());
    LogNull log;
    // The elements are never closed, so the document would be refused in any case. What counts is
    // that the call returns without running out of stack.
    EXPECT_FALSE(m.fromXmlSb(x, log));
}

TEST(HashMap, XmlReaderSurvivesMutations)
{
    _vmHashMap src;
    src.hashInsertString("a<b", "c&d");
    src.hashInsertString("e", "f\r\ng");
    XString xml;
    LogNull log;
    src.toXmlSb(xml, log);
    std::string base = xml.getUtf8();
    // Adds a comment, a processing instruction, a CDATA section and references after the root, so
    // that the edits strike those kinds of markup as well.
    base += "<!-- x --><?pi ?><![CDATA[ ]]>&#x41;&amp;";
    std::mt19937 rng(77);
    for (int i = 0; i < 20000; i++) {
        std::string s = base;
        int edits = 1 + (int)(rng() % 5);
        // Erasing can empty the string, and the check stops the loop before the modulo by a size
        // of zero.
        for (int e = 0; e < edits && !s.empty(); e++) {
            size_t pos = rng() % s.size();
            switch (rng() % 3) {
            // The string holds 15 characters, chiefly markup, which disturb the parser more often
            // than random letters would.
            case 0: s[pos] = "<>&;/='\"!-[]?x#"[rng() % 15]; break;
            case 1: s.erase(pos, 1 + rng() % 8); break;
            default: s.insert(pos, s.substr(rng() % s.size(), rng() % 12)); break;
            }
        }
        _vmHashMap m;
        XString x;
        x.setFromUtf8N(s.data(), (int)s.size());
        // The result is ignored because some edited documents may still be valid. The test passes
        // if each call returns without a crash.
        m.fromXmlSb(x, log);
    }
}

TEST(HashMap, VariableSubstitution)
{
    _vmHashMap vars;
    vars.hashInsertString("name", "Bob");
    vars.hashInsertString("q", "a \"b\"\n&c=d/\xC3\xA9");
    // The second member selects how inserted values are encoded, while the text around them is
    // copied as it stands: in the "?v=" case the question mark and equals sign stay plain and
    // those in the value are escaped. Unknown names become empty, and an unclosed variable is left
    // as written.
    struct Case {
        const char *in;
        int enc;
        const char *out;
    } cases[] = {
        {"Hello {$name}!", 0, "Hello Bob!"},
        {"Hello {$nobody}!", 0, "Hello !"},
        {"Hello {$name", 0, "Hello {$name"},
        {"{$x.name}", 0, "Bob"},
        {"{$.name}", 0, ""},  // ".name": second character is 'n', looked up as ".name"
        {"{$name}{$name}", 0, "BobBob"},
        {"{name} {{$name}", 0, "{name} {{$name}"},
        {"end {", 0, "end {"},
        {"{$q}", 22, "a \\\"b\\\"\\n&c=d/\xC3\xA9"},
        {"?v={$q}", 4, "?v=a%20%22b%22%0A%26c%3Dd%2F%C3%A9"},
        {"{$q}", 7, "a \"b\"\n&c=d/\xC3\xA9"},
        {"", 0, ""},
        {"{$}", 0, ""},
    };
    for (const Case &c : cases) {
        StringBuffer sb(c.in);
        EXPECT_TRUE(sb.variableSubstitute(vars, c.enc));
        EXPECT_STREQ(sb.getString(), c.out) << c.in;
    }
    // Longer than the staging chunk.
    std::string longText(1000, 'x');
    longText += "{$name}";
    longText += std::string(600, 'y');
    StringBuffer sb(longText.c_str());
    sb.variableSubstitute(vars, 0);
    EXPECT_EQ(std::string(sb.getString()), std::string(1000, 'x') + "Bob" + std::string(600, 'y'));
}

TEST(Queue, FifoWithoutOwnership)
{
    int deaths = 0;
    // These live on the stack and outlive the queue, so a queue that deleted its objects would do
    // so wrongly and raise the count.
    Counted a(&deaths), b(&deaths), c(&deaths);
    {
        _vmQueue q;
        EXPECT_EQ(q.pop(), nullptr);
        EXPECT_EQ(q.peek(), nullptr);
        EXPECT_FALSE(q.hasObjects());
        ASSERT_TRUE(q.push(&a));
        ASSERT_TRUE(q.push(&b));
        ASSERT_TRUE(q.push(&c));
        EXPECT_EQ(q.queueSize(), 3);
        // Each node counts its own size plus what its object reports, which is 100 for Counted.
        EXPECT_EQ(q.heapUsage(), 3 * (long long)(sizeof(QueuedObject) + 100));
        EXPECT_EQ(q.peek(), &a);
        EXPECT_EQ(q.pop(), &a);
        EXPECT_EQ(q.pop(), &b);
        // Drops the oldest object, here c, without returning it. On an empty queue, as below, it
        // does nothing.
        q.discard();
        EXPECT_FALSE(q.hasObjects());
        EXPECT_EQ(q.pop(), nullptr);
        q.discard();
        ASSERT_TRUE(q.push(&a));
        // A null pointer is accepted and counted like any object. A null result from pop therefore
        // does not prove the queue empty; hasObjects or queueSize tells the two apart.
        ASSERT_TRUE(q.push(nullptr));
        EXPECT_EQ(q.queueSize(), 2);
    }
    EXPECT_EQ(deaths, 0);  // destroying the queue deletes none of its objects

    QueuedObject node(&a);
    EXPECT_EQ(node.getObject(), &a);
    node.clearQueuedObject();
    EXPECT_EQ(node.getObject(), nullptr);
    EXPECT_EQ(node.getPrevious(), nullptr);
    // After clearing, the node counts its own size alone. The object it pointed to is untouched.
    EXPECT_EQ(node.memoryUsage(), (long long)sizeof(QueuedObject));
}

TEST(Queue, LockedAcrossThreads)
{
    _vmQueue q;
    // Locking has to be switched on before the threads start, since both use the queue from then
    // on.
    q.makeThreadSafe();
    std::vector<NonRefCountedObj *> objs;
    for (int i = 0; i < 4000; i++)
        objs.push_back(new NonRefCountedObj());
    std::atomic<int> popped(0);
    std::thread producer([&] {
        for (NonRefCountedObj *o : objs)
            q.push(o);
    });
    std::thread consumer([&] {
        while (popped.load() < 4000) {
            // Null means that the producer has not caught up yet, so the loop tries again. This
            // works because no null is ever pushed here.
            VelmoraObject *o = q.pop();
            if (o)
                popped++;
        }
    });
    producer.join();
    consumer.join();
    EXPECT_EQ(popped.load(), 4000);
    EXPECT_EQ(q.queueSize(), 0);
    // The queue never owned the objects, so the test deletes them, and only after both threads
    // have ended.
    for (NonRefCountedObj *o : objs)
        delete o;
}
