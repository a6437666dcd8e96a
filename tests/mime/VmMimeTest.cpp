// The public MIME object: part handles on one shared tree (edits seen through every handle,
// removed parts failing cleanly, two threads on two handles of one tree), loading (headless
// text, UTF-16LE bytes), header fields, bodies and the content-type properties.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <stdlib.h>

#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "json/VmJsonObject.h"
#include "mime/VmMime.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"

namespace {

// Three top-level parts, and the tests count on their order: index 0 is the plain text "first",
// index 1 a nested multipart/alternative with a text leaf and an HTML leaf, index 2 a base64
// attachment whose "AAECAw==" decodes to the four bytes 00 01 02 03. Changing the shape or the
// strings changes the expected counts (3 and 2), the GetStructure text and several searches below.
const char *kMixed =
    "From: a@example.com\r\n"
    "Subject: tree\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"BOUND\"\r\n"
    "\r\n"
    "--BOUND\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "first\r\n"
    "--BOUND\r\n"
    "Content-Type: multipart/alternative; boundary=\"ALT\"\r\n"
    "\r\n"
    "--ALT\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "plain alt\r\n"
    "--ALT\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<b>html alt</b>\r\n"
    "--ALT--\r\n"
    "--BOUND\r\n"
    "Content-Type: application/octet-stream\r\n"
    "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECAw==\r\n"
    "--BOUND--\r\n";

// Serializes through GetMime and copies the result into a std::string, so it outlives the local
// VmString and two snapshots can be compared by value. The return value of GetMime isn't checked
// here.
std::string mimeOf(VmMime &m)
{
    VmString s;
    m.GetMime(s);
    return s.getString();
}

// A new temporary directory, removed at the end of the scope.
struct TempDir {
    std::string dir;
    TempDir()
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char t[] = "/tmp/vmmime_XXXXXX";
        // On failure dir stays empty, which the destructor takes as nothing to remove.
        if (mkdtemp(t))
            dir = t;
    }
    ~TempDir()
    {
        // The empty check comes first so that rm never runs without a directory that this object
        // made.
        if (!dir.empty() && std::system(("rm -rf " + testcommon::shellQuote(dir)).c_str()) != 0)
            dir.clear();
    }
    const std::string &path() const { return dir; }
};

// Reads the body after transfer decoding, as a C string: the copy ends at the first zero byte.
// Bodies with binary content are therefore read with GetBodyBinary in the tests below.
std::string bodyOf(VmMime &m)
{
    VmString s;
    m.GetBodyDecoded(s);
    return s.getString();
}

} // namespace

// One table of the sharing rules: each row makes handles on one tree, edits through one and
// checks what another sees.
TEST(VmMimeShared, HandlesOnOneTree)
{
    // The lambdas capture nothing, so they convert to plain function pointers and work only on the
    // root they are given. A failing ASSERT inside one returns from that lambda alone; the loop
    // still goes on to the next row.
    struct Row {
        const char *name;
        void (*run)(VmMime &root);
    };
    const Row rows[] = {
        {"edit through a child is seen by the root",
         [](VmMime &root) {
             // GetPart hands the caller a new handle to delete, hence the unique_ptr here and in
             // the other rows. The handle is separate, but the part behind it belongs to the
             // root's tree.
             std::unique_ptr<VmMime> p0(root.GetPart(0));
             ASSERT_TRUE(p0);
             p0->SetBody("changed body");
             // Both checks are needed: the new text must be there and the old text gone, which
             // shows that SetBody replaces the body instead of adding to it.
             EXPECT_NE(mimeOf(root).find("changed body"), std::string::npos);
             EXPECT_EQ(mimeOf(root).find("first\r\n"), std::string::npos);
         }},
        {"child handles keep working after edits through the root and siblings",
         [](VmMime &root) {
             std::unique_ptr<VmMime> p1(root.GetPart(1));
             std::unique_ptr<VmMime> p2(root.GetPart(2));
             ASSERT_TRUE(p1 && p2);
             // A handle two levels down, taken before any edit, so the later checks also cover a
             // part whose parent changes its index.
             std::unique_ptr<VmMime> html(p1->GetPart(1));
             ASSERT_TRUE(html);
             root.SetHeaderField("Subject", "new subject");
             p2->SetHeaderField("X-Note", "sibling edit");
             root.RemovePart(0); // p1 and p2 move up one place, but stay the same parts
             EXPECT_EQ(root.get_NumParts(), 2);
             VmString ct;
             html->get_ContentType(ct);
             EXPECT_STREQ(ct.getString(), "text/html");
             EXPECT_EQ(bodyOf(*html), "<b>html alt</b>");
             EXPECT_EQ(p1->get_NumParts(), 2);
             VmString v;
             EXPECT_TRUE(p2->GetHeaderField("X-Note", v));
             html->SetBody("<i>edited</i>");
             EXPECT_NE(mimeOf(root).find("<i>edited</i>"), std::string::npos);
         }},
        {"a part removed through one handle makes the others start an empty document",
         [](VmMime &root) {
             // Two kinds of loss are set up: p1 is on the part that gets removed, inner on a child
             // that goes with it.
             std::unique_ptr<VmMime> p1(root.GetPart(1));
             ASSERT_TRUE(p1);
             std::unique_ptr<VmMime> inner(p1->GetPart(0));
             ASSERT_TRUE(inner);
             root.RemovePart(1);
             EXPECT_EQ(p1->get_NumParts(), 0);
             std::string text = mimeOf(*inner);
             EXPECT_EQ(text.find("plain alt"), std::string::npos);
             // Read after mimeOf, the first call through inner since the removal, because it's
             // that call that finds the part gone and leaves the message in inner's log.
             EXPECT_NE(std::string(inner->lastErrorText()).find("no longer exists"), std::string::npos);
             // The lost handles now work on trees of their own: the root is untouched.
             inner->SetBody("lonely");
             EXPECT_EQ(mimeOf(root).find("lonely"), std::string::npos);
             EXPECT_EQ(root.get_NumParts(), 2);
         }},
        {"replacing an ancestor's content loses the parts below it",
         [](VmMime &root) {
             std::unique_ptr<VmMime> p1(root.GetPart(1));
             std::unique_ptr<VmMime> p0(root.GetPart(0));
             ASSERT_TRUE(p1 && p0);
             // Unlike RemovePart, this is called on the parent itself: the root handle stays valid
             // and gets new content, while handles on its former children lose their parts.
             root.NewMultipartRelated();
             EXPECT_EQ(p1->get_NumParts(), 0);
             EXPECT_EQ(bodyOf(*p0), "");
             EXPECT_TRUE(root.IsMultipartRelated());
         }},
        {"loading through a child leaves the parent's tree",
         [](VmMime &root) {
             std::string before = mimeOf(root);
             std::unique_ptr<VmMime> p0(root.GetPart(0));
             ASSERT_TRUE(p0);
             // The load gives p0 a tree of its own instead of overwriting part 0 in place, so the
             // root must serialize to exactly the same text as before, also after a later edit
             // through p0.
             EXPECT_TRUE(p0->LoadMime("Content-Type: text/plain\r\n\r\nown tree\r\n"));
             EXPECT_EQ(mimeOf(root), before);
             p0->SetBody("still own");
             EXPECT_EQ(mimeOf(root), before);
         }},
        {"a child handle outlives the root handle",
         [](VmMime &root) {
             std::unique_ptr<VmMime> other(new VmMime());
             // A second document is loaded because root belongs to the loop and can't be destroyed
             // here. Deleting the other handle before p2 is used shows that a child handle alone
             // keeps the tree alive.
             ASSERT_TRUE(other->LoadMime(kMixed));
             std::unique_ptr<VmMime> p2(other->GetPart(2));
             other.reset();
             VmString fn;
             p2->get_Filename(fn);
             EXPECT_STREQ(fn.getString(), "a.bin");
             VmByteData b;
             EXPECT_TRUE(p2->GetBodyBinary(b));
             EXPECT_EQ(b.getSize(), 4u);
             (void)root;
         }},
        {"GetPart out of range gives null and LastMethodSuccess false",
         [](VmMime &root) {
             // Valid indexes are 0 to 2, so 3 is the first one past the end. The success flag is
             // checked before the next call on root can change it.
             VmMime *none = root.GetPart(3);
             EXPECT_EQ(none, nullptr);
             EXPECT_FALSE(root.get_LastMethodSuccess());
             EXPECT_EQ(root.GetPart(-1), nullptr);
             // Removing an index that doesn't exist counts as success and leaves all three parts
             // in place, unlike GetPart, which reports failure.
             EXPECT_TRUE(root.RemovePart(7));
             EXPECT_EQ(root.get_NumParts(), 3);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh document for each row, so the removals and edits of one row can't reach the
        // next.
        VmMime root;
        ASSERT_TRUE(root.LoadMime(kMixed));
        ASSERT_EQ(root.get_NumParts(), 3);
        r.run(root);
    }
}

// Two threads, each with its own handle on one tree: one edits its part's header and body
// while the other reads the whole tree. Each call takes its object's lock before the tree's.
TEST(VmMimeShared, TwoThreadsOnTwoHandles)
{
    VmMime root;
    ASSERT_TRUE(root.LoadMime(kMixed));
    std::unique_ptr<VmMime> a(root.GetPart(0));
    std::unique_ptr<VmMime> b(root.GetPart(1));
    ASSERT_TRUE(a && b);
    // Either thread may write the flag, which would be a data race on a plain bool.
    std::atomic<bool> ok(true);
    std::thread t1([&] {
        for (int i = 0; i < 300; ++i) {
            std::string v = "value " + std::to_string(i);
            a->SetHeaderField("X-Counter", v.c_str());
            a->SetBody(v.c_str());
            // Only this thread writes part 0, so it must read back its own value in every round,
            // whatever the other thread is doing.
            if (bodyOf(*a) != v)
                ok = false;
        }
    });
    std::thread t2([&] {
        for (int i = 0; i < 300; ++i) {
            // The other thread edits part 0 only, so this part must show two children and the text
            // "plain alt" in every round.
            if (b->get_NumParts() != 2)
                ok = false;
            // Alternates between child 0 and child 1 and deletes the handle at the end of each
            // round, so handles on the shared tree are created and destroyed during the edits too.
            std::unique_ptr<VmMime> c(b->GetPart(i % 2));
            if (!c)
                ok = false;
            VmString s;
            b->GetMime(s);
            if (std::string(s.getString()).find("plain alt") == std::string::npos)
                ok = false;
        }
    });
    // Both threads must have ended before the result and the tree are checked. The last round has
    // i = 299, which gives the header value searched for below.
    t1.join();
    t2.join();
    EXPECT_TRUE(ok.load());
    EXPECT_NE(mimeOf(root).find("X-Counter: value 299"), std::string::npos);
}

TEST(VmMime, CopyConstructedHandleDoesNothing)
{
    VmMime real;
    // The copy constructor doesn't give a second handle on the same tree, as GetPart does. The
    // copy stays inert: loading fails, counts are 0, and calls that return pointers give null.
    VmMime copy(real);
    EXPECT_FALSE(copy.LoadMime("Content-Type: text/plain\r\n\r\nx"));
    EXPECT_EQ(copy.get_NumParts(), 0);
    EXPECT_EQ(copy.GetPart(0), nullptr);
    VmString s;
    EXPECT_FALSE(copy.GetMime(s));
    EXPECT_EQ(copy.getMime(), nullptr);
    EXPECT_FALSE(copy.IsPlainText());
    EXPECT_EQ(copy.LastJsonData(), nullptr);
}

// LastJsonData hands out a new JSON object each time (the caller deletes it), carrying the
// calling handle's Utf8 flag; a call that records no facts leaves it empty.
TEST(VmMime, LastJsonDataIsANewJsonObject)
{
    VmMime m;
    m.put_Utf8(true);
    ASSERT_TRUE(m.LoadMime("Content-Type: text/plain\r\n\r\nx"));
    std::unique_ptr<VmJsonObject> a(m.LastJsonData());
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(m.get_LastMethodSuccess());
    EXPECT_TRUE(a->get_Utf8());
    VmString text;
    ASSERT_TRUE(a->Emit(text));
    EXPECT_STREQ(text.getString(), "{}");
    // The first object is still alive at this point, so two different addresses prove two objects;
    // had it been deleted, the allocator could have reused its address.
    std::unique_ptr<VmJsonObject> b(m.LastJsonData());
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
}

TEST(VmMime, HeadlessTextAndUtf16Bytes)
{
    // The text has no header, just a blank line and a "--XYZ" line. The loader takes the boundary
    // from that line and supplies the multipart/mixed type itself.
    VmMime m;
    ASSERT_TRUE(m.LoadMime("\r\n--XYZ\r\nContent-Type: text/plain\r\n\r\nhello\r\n--XYZ--\r\n"));
    VmString ct, bd;
    m.get_ContentType(ct);
    m.get_Boundary(bd);
    EXPECT_STREQ(ct.getString(), "multipart/mixed");
    EXPECT_STREQ(bd.getString(), "XYZ");
    EXPECT_EQ(m.get_NumParts(), 1);

    // Two dashes and no line end anywhere: parsed as it stands.
    VmMime n;
    n.LoadMime("--nolineend");
    n.get_ContentType(ct);
    EXPECT_STRNE(ct.getString(), "multipart/mixed");

    std::string utf8 = "Content-Type: text/plain\r\nSubject: wide\r\n\r\nbody text\r\n";
    VmByteData wide;
    unsigned char bom[2] = {0xFF, 0xFE};
    wide.append2(bom, 2);
    // Widens each character to a little-endian UTF-16 unit, low byte first: 'C' (0x43) becomes 43
    // 00. This is correct only because the text is pure ASCII. The FF FE mark in front tells the
    // byte order.
    for (char c : utf8) {
        unsigned char u[2] = {(unsigned char)c, 0};
        wide.append2(u, 2);
    }
    VmMime w, plain;
    ASSERT_TRUE(w.LoadMimeBytes(wide));
    ASSERT_TRUE(plain.LoadMime(utf8.c_str()));
    EXPECT_EQ(mimeOf(w), mimeOf(plain));
}

TEST(VmMime, HeaderFieldsAndProperties)
{
    VmMime m;
    ASSERT_TRUE(m.LoadMime(kMixed));
    VmString v;
    // The document spells it "Subject"; the lower-case name shows that the lookup ignores case.
    EXPECT_TRUE(m.GetHeaderField("subject", v));
    EXPECT_STREQ(v.getString(), "tree");
    EXPECT_FALSE(m.GetHeaderField("X-Missing", v));
    // AddHeaderField keeps an earlier field of the same name, so there are now two, with "two" at
    // the last index, n - 1. Removing with true drops both, hence n - 2 below.
    m.AddHeaderField("X-Dup", "one");
    m.AddHeaderField("X-Dup", "two");
    int n = m.get_NumHeaderFields();
    m.GetHeaderFieldName(n - 1, v);
    EXPECT_STREQ(v.getString(), "X-Dup");
    m.GetHeaderFieldValue(n - 1, v);
    EXPECT_STREQ(v.getString(), "two");
    m.RemoveHeaderField("X-Dup", true);
    EXPECT_EQ(m.get_NumHeaderFields(), n - 2);
    EXPECT_TRUE(m.GetHeaderFieldAttribute("Content-Type", "boundary", v));
    EXPECT_STREQ(v.getString(), "BOUND");

    m.AddContentLength();
    m.AddContentLength();
    std::string head = m.getEntireHead();
    // The first and the last match are at the same position, so the second AddContentLength didn't
    // add a second field.
    EXPECT_EQ(head.find("Content-Length"), head.rfind("Content-Length"));

    m.put_Micalg("SHA-256");
    m.get_Micalg(v);
    EXPECT_STREQ(v.getString(), "sha256");
    m.get_SigningHashAlg(v);
    EXPECT_STREQ(v.getString(), "sha256");
    // An empty micalg is no name: SHA-256, as for a name the hash table does not know.
    m.put_Micalg("sha1");
    // The value is sha1 just before this, so the sha256 read next comes from the empty name and
    // isn't left over from the earlier put.
    m.put_Micalg("");
    m.get_Micalg(v);
    EXPECT_STREQ(v.getString(), "sha256");
    m.get_SigningHashAlg(v);
    EXPECT_STREQ(v.getString(), "sha256");

    // The format name is accepted in lower and upper case. The text form indents four spaces per
    // level and ends each line with CRLF; the XML form turns the slash of a type into a dash to
    // make a tag name.
    m.GetStructure("text", v);
    EXPECT_STREQ(v.getString(), "multipart/mixed\r\n    text/plain\r\n    multipart/alternative\r\n"
                                "        text/plain\r\n        text/html\r\n    application/octet-stream\r\n");
    m.GetStructure("XML", v);
    EXPECT_NE(std::string(v.getString()).find("<multipart-alternative>"), std::string::npos);
    EXPECT_TRUE(m.IsMultipartMixed());
    EXPECT_TRUE(m.IsMultipart());
}

TEST(VmMime, BodiesAndEncodings)
{
    VmMime m;
    // The text is decoded on the way in, "aGVsbG8=" to "hello", and an object with no type yet
    // becomes application/octet-stream.
    m.SetBodyFromEncoded("base64", "aGVsbG8=");
    VmString ct;
    m.get_ContentType(ct);
    EXPECT_STREQ(ct.getString(), "application/octet-stream");
    VmByteData b;
    m.GetBodyBinary(b);
    EXPECT_EQ(std::string((const char *)b.getData(), b.getSize()), "hello");

    VmMime h;
    // The bytes C3 A9 are one character in UTF-8. Being above 7F, they lead to the charset utf-8
    // and the encoding 8bit.
    h.SetBodyFromHtml("<p>caf\xC3\xA9</p>");
    h.get_ContentType(ct);
    EXPECT_STREQ(ct.getString(), "text/html");
    h.get_Charset(ct);
    EXPECT_STREQ(ct.getString(), "utf-8");
    h.get_Encoding(ct);
    EXPECT_STREQ(ct.getString(), "8bit");
    EXPECT_EQ(bodyOf(h), "<p>caf\xC3\xA9</p>");

    VmMime p;
    p.SetBodyFromPlainText("plain words");
    EXPECT_TRUE(p.IsPlainText());
    EXPECT_TRUE(p.IsText());
    EXPECT_FALSE(p.IsImage());
    VmString enc;
    p.GetBodyEncoded(enc);
    EXPECT_STREQ(enc.getString(), "plain words");
}

// SetBodyFromFile labels 8-bit text with the charset its bytes show (the 7-bit default
// "us-ascii" would mislabel them).
TEST(VmMime, SetBodyFromFileCharsets)
{
    TempDir dir;
    struct Row {
        const char *file, *bytes, *type, *charset, *encoding;
    };
    // The charset follows the bytes: C3 A9 is a valid UTF-8 sequence, while a lone E9 before CR is
    // not, so that file is labelled windows-1252. The XML file is named by its own declaration, in
    // lower case. Contents are measured with strlen, so no row may hold a zero byte.
    const Row rows[] = {
        {"seven.txt", "plain ascii\r\n", "text/plain", "us-ascii", "7bit"},
        {"utf8.txt", "caf\xC3\xA9\r\n", "text/plain", "utf-8", "quoted-printable"},
        {"latin.txt", "caf\xE9\r\n", "text/plain", "windows-1252", "quoted-printable"},
        {"data.bin", "\x01\x02\x03", "application/octet-stream", "", "base64"},
        {"doc.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "text/xml", "iso-8859-1", "7bit"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.file);
        std::string path = dir.path() + "/" + r.file;
        ASSERT_TRUE(testcommon::writeFile(path, r.bytes, strlen(r.bytes)));
        VmMime m;
        ASSERT_TRUE(m.SetBodyFromFile(path.c_str()));
        VmString v;
        m.get_ContentType(v);
        EXPECT_STREQ(v.getString(), r.type);
        m.get_Charset(v);
        EXPECT_STREQ(v.getString(), r.charset);
        m.get_Encoding(v);
        EXPECT_STREQ(v.getString(), r.encoding);
    }
    VmMime m;
    EXPECT_FALSE(m.SetBodyFromFile((dir.path() + "/missing.txt").c_str()));
}

TEST(VmMime, AppendPartAndMultipartConversion)
{
    VmMime top;
    top.SetBodyFromPlainText("top text");
    top.SetHeaderField("Subject", "keep me");
    VmMime att;
    att.SetBodyFromEncoded("base64", "AAEC");
    att.put_Filename("x.bin");
    // Appending to a text message first turns it into multipart/mixed. The old body becomes a part
    // of its own, which with the attachment makes two.
    EXPECT_TRUE(top.AppendPart(att));
    EXPECT_TRUE(top.IsMultipartMixed());
    EXPECT_EQ(top.get_NumParts(), 2);

    VmMime c;
    c.SetBodyFromPlainText("converted");
    c.SetHeaderField("Subject", "conv");
    // The conversion splits the message: Subject stays on the outer header, while the content type
    // and body move into a new part 0, which must not carry Subject as well.
    EXPECT_TRUE(c.ConvertToMultipartMixed());
    EXPECT_TRUE(c.IsMultipartMixed());
    VmString v;
    EXPECT_TRUE(c.GetHeaderField("Subject", v));
    EXPECT_STREQ(v.getString(), "conv");
    ASSERT_EQ(c.get_NumParts(), 1);
    std::unique_ptr<VmMime> sub(c.GetPart(0));
    EXPECT_TRUE(sub->IsPlainText());
    EXPECT_FALSE(sub->GetHeaderField("Subject", v));
    EXPECT_EQ(bodyOf(*sub), "converted");

    VmMime r;
    r.NewMessageRfc822(c);
    r.get_ContentType(v);
    EXPECT_STREQ(v.getString(), "message/rfc822");
}

TEST(VmMime, XmlRoundTrip)
{
    VmMime m;
    ASSERT_TRUE(m.LoadMime(kMixed));
    VmString xml;
    ASSERT_TRUE(m.GetXml(xml));
    VmMime n;
    ASSERT_TRUE(n.LoadXml(xml.getString()));
    EXPECT_EQ(n.get_NumParts(), 3);
    // A failed load must leave the present document alone, so the three parts loaded before are
    // still there afterwards.
    EXPECT_FALSE(n.LoadXml("<not_mime/>"));
    EXPECT_NE(std::string(n.lastErrorText()).find("Failed to create MIME from XML"), std::string::npos);
    EXPECT_EQ(n.get_NumParts(), 3);
}

// The decoded body read as DER: openssl confirms the DER it is given; a body that is not DER
// fails with the two texts.
TEST(VmMime, AsnBodyToXml)
{
    TempDir dir;
    // 30 06 opens a sequence of six content bytes: 02 01 05 is the integer 5, and 04 01 41 is a
    // one-byte octet string. A change in the content needs new length bytes, and the 8 passed to
    // the constructor too.
    const std::string der("\x30\x06\x02\x01\x05\x04\x01\x41", 8); // SEQUENCE { 5, "A" }
    std::string path = dir.path() + "/body.der", out;
    ASSERT_TRUE(testcommon::writeFile(path, der));
    // A cross-check of the sample by another parser. If the tool can't run, the block is skipped
    // and the rest of the test still counts.
    if (testcommon::runTool("openssl asn1parse -inform DER -in " + path, nullptr, out) == 0) {
        EXPECT_NE(out.find("INTEGER           :05"), std::string::npos) << out;
        EXPECT_NE(out.find("OCTET STRING"), std::string::npos) << out;
    }
    VmMime m;
    VmByteData b;
    b.getImpl()->append(der.data(), (unsigned)der.size());
    ASSERT_TRUE(m.SetBodyFromBinary(b));
    VmString s;
    // Cleared first, so that the true seen below must have been set by AsnBodyToXml.
    m.put_LastMethodSuccess(false);
    ASSERT_TRUE(m.AsnBodyToXml(s));
    EXPECT_TRUE(m.get_LastMethodSuccess());
    // Integers come out as hex digits and octet strings as base64, so the byte 41 appears as
    // "QQ==".
    EXPECT_STREQ(s.getString(), "<sequence><int>05</int><octets>QQ==</octets></sequence>");
    EXPECT_STREQ(m.asnBodyToXml(), "<sequence><int>05</int><octets>QQ==</octets></sequence>");

    VmMime t;
    t.SetBodyFromPlainText("hello there");
    // s still holds the XML from the successful call, so the empty string checked below shows that
    // a failing call clears its output.
    EXPECT_FALSE(t.AsnBodyToXml(s));
    EXPECT_FALSE(t.get_LastMethodSuccess());
    EXPECT_STREQ(s.getString(), "");
    std::string log = t.lastErrorText();
    EXPECT_NE(log.find("Failed to convert MIME body from ASN.1 to XML"), std::string::npos) << log;
    EXPECT_NE(log.find("Make sure body is actually ASN.1 data."), std::string::npos) << log;
    // The form that returns the text directly has no bool to report failure with, so it gives null
    // instead.
    EXPECT_EQ(t.asnBodyToXml(), nullptr);
}
