// The e-mail model's rules one by one: the new e-mail's header, the attachment test, the
// enclosure search, alternatives, the attachment walk, related items and the recipient
// checks that keep header lines out of addresses.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "email/Email2.h"
#include "foundation/VelmoraLog.h"

using namespace velmora;

namespace {

// A null field means "not set": node() turns a null type into an empty string and skips a null
// encoding. The tables fill this struct by position, so a change in the order of the fields
// changes the meaning of every row.
struct Spec {
    const char *type;
    const char *disposition;
    const char *filename;
    const char *name;
    const char *encoding;
};

// A bare node on the given shared state with the content fields set directly.
Email2 *node(_vmEmailCommon &common, const Spec &s, LogBase &log)
{
    // The node comes back as a raw pointer that the caller must own, either through a unique_ptr
    // or by handing it to a parent in multi().
    Email2 *e = Email2::createNewObject0(common);
    std::string type = s.type ? s.type : "";
    StringBuffer boundary;
    // rfind with start position 0 can match only at the start, so this is a prefix test. Only
    // multipart types get a generated boundary; for "text/plain" the buffer stays empty and an
    // empty boundary is passed on.
    if (type.rfind("multipart/", 0) == 0)
        BoundaryGen::generateBoundary(boundary);
    e->setContentTypeUtf8(type.c_str(), s.name, nullptr, nullptr, 0, boundary.getString(), nullptr, nullptr, log);
    // Either field is enough to set the disposition. A filename without a disposition is stored
    // with an empty disposition string, so a row can test the name apart from the word
    // "attachment".
    if (s.disposition || s.filename)
        e->setContentDispositionUtf8(s.disposition ? s.disposition : "", s.filename, log);
    if (s.encoding)
        e->setContentEncodingNonRecursive(s.encoding, log);
    return e;
}

// Shorthand for nodes that need no name attribute and no transfer encoding. With only a type
// given, no disposition is set at all, which differs from "inline" in the attachment rules.
Email2 *leaf(_vmEmailCommon &common, const char *type, LogBase &log, const char *disposition = nullptr,
             const char *filename = nullptr)
{
    return node(common, {type, disposition, filename, nullptr, nullptr}, log);
}

// Builds an enclosure from the inside out: the kids exist before the parent, and index -1 appends,
// so they keep the order of the list. The tests then hold only the outermost node in a unique_ptr,
// so a kid must not be given an owner of its own.
Email2 *multi(_vmEmailCommon &common, const char *type, std::vector<Email2 *> kids, LogBase &log)
{
    Email2 *e = leaf(common, type, log);
    for (Email2 *k : kids)
        e->insertSubPartAtIndex(k, -1);
    return e;
}

// Takes the length from the buffer instead of stopping at the first NUL, so size checks on the
// result see the full content.
std::string text(const StringBuffer &sb)
{
    return std::string(sb.getString(), sb.getSize());
}

} // namespace

// Checks the header of a default-constructed e-mail by position, so a field that is added, dropped
// or moved fails here even when the values are right.
TEST(Email2Model, NewEmailHeaderOrder)
{
    LogNull log;
    Email2 e;
    ASSERT_TRUE(e.isValidEmail());
    const char *names[] = {"MIME-Version", "Date", "Message-ID", "Content-Type", "Content-Transfer-Encoding",
                           "X-Priority"};
    // An ASSERT, because the loop below reads fields 0 to 5 and makes sense only if exactly these
    // six exist.
    ASSERT_EQ(6, e.m_header.getNumFields());
    for (int i = 0; i < 6; ++i) {
        StringBuffer n;
        e.m_header.getFieldNameUtf8(i, n);
        EXPECT_STREQ(names[i], n.getString());
    }
    StringBuffer v;
    e.getHeaderFieldUtf8("Message-ID", v);
    std::string id = text(v);
    // Guards the fixed positions used below. The id is '<' at 0, forty hex digits at 1 to 40, '@'
    // at 41 and '>' at the end, which makes 43 characters; more than 44 means at least two
    // characters follow the '@' before the '>'.
    ASSERT_GT(id.size(), 44u);
    EXPECT_EQ('<', id[0]);
    EXPECT_EQ('@', id[41]);
    // Lower-case hex digits are not in the list, so they would fail the test.
    for (int i = 1; i <= 40; ++i)
        EXPECT_TRUE(strchr("0123456789ABCDEF", id[i])) << id;
    EXPECT_EQ('>', id.back());
    v.clear();
    e.getHeaderFieldUtf8("X-Priority", v);
    EXPECT_STREQ("3 (Normal)", v.getString());
}

// One case per rule of the attachment test, each turning on that rule alone; the reason
// logged names the rule.
TEST(Email2Model, AttachmentTestRules)
{
    // Several rows form pairs that differ in one point. Rules 2 and 3 share type and disposition,
    // and only the file suffix .MHT or .eml changes the answer. Rules 4 and 5 differ in the
    // disposition, rules 9 and 11 in underMixed alone. Rule 1 shows that a multipart stays an
    // enclosure even with an attachment disposition and a filename.
    struct Case {
        // Used for the failure trace only; the test itself never branches on it.
        int rule;
        Spec spec;
        // Passed straight to isEmailAttachment. The nodes here have no parent, so the method has
        // to take this fact from its argument and cannot find it in a tree.
        bool underMixed;
        // Null leaves the header field out; only rule 12 sets it.
        const char *contentClass;
        bool expect;
        // Searched as a substring of the log. It proves that the expected rule decided, since
        // several rules give the same yes or no.
        const char *reason;
    } cases[] = {
        {1, {"multipart/mixed", "attachment", "a.bin", nullptr, nullptr}, true, nullptr, false,
         "No (multipart enclosure)"},
        {2, {"message/rfc822", "attachment", "PAGE.MHT", nullptr, nullptr}, false, nullptr, true, "Yes (MHT)"},
        {3, {"message/rfc822", "attachment", "mail.eml", nullptr, nullptr}, false, nullptr, false,
         "No (message/rfc822)"},
        {4, {"application/pkcs7-signature", "attachment", nullptr, nullptr, nullptr}, false, nullptr, true,
         "Yes (pkcs7-signature AND disposition=attachment)"},
        {5, {"application/pkcs7-signature", nullptr, nullptr, nullptr, nullptr}, false, nullptr, false,
         "No (pkcs7-signature)"},
        {6, {"text/plain", "Attachment", nullptr, nullptr, nullptr}, false, nullptr, true,
         "Yes (disposition=attachment)"},
        {7, {"application/octet-stream", nullptr, nullptr, nullptr, nullptr}, false, nullptr, true,
         "Yes (content-type=application)"},
        {8, {"text/plain", "inline", "notes.txt", nullptr, nullptr}, false, nullptr, true,
         "Yes, inline AND has filename"},
        {9, {"image/png", "inline", nullptr, nullptr, nullptr}, true, nullptr, true,
         "Yes, under multipart-mixed AND image/application/audio/video"},
        {10, {"image/x-tiff", "inline", nullptr, nullptr, nullptr}, false, nullptr, true, "Yes, image/*-tiff"},
        {11, {"image/png", "inline", nullptr, nullptr, nullptr}, false, nullptr, false, "No, inline AND no filename"},
        {12, {"text/plain", nullptr, nullptr, nullptr, nullptr}, true, "urn:content-classes:message", true,
         "Yes, because of Content-Class header."},
        {13, {"image/gif", nullptr, nullptr, "x.gif", "base64"}, false, nullptr, true,
         "Yes, has name attribute and base64 encoding."},
        {14, {"text/plain", nullptr, nullptr, "KEY.PEM", nullptr}, false, nullptr, true,
         "Yes, special name file suffixes: pem, pmi, gtr"},
        {15, {"text/plain", nullptr, nullptr, nullptr, nullptr}, false, nullptr, false,
         "No, attachment is not indicated."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        LogNull quiet;
        // The root is there to supply the shared state the node is built on. It is declared first,
        // so the node is destroyed before it; keep this order.
        std::unique_ptr<Email2> root(Email2::createNewObject00());
        std::unique_ptr<Email2> e(node(*root->getCommon(), c.spec, quiet));
        if (c.contentClass)
            e->setHeaderField("Content-Class", c.contentClass, quiet);
        // A new log for each case, with the set-up calls sent to the quiet one, so a reason found
        // here comes from this one call and not from an earlier row.
        VelmoraLog log;
        log.m_verboseLogging = true;
        EXPECT_EQ(c.expect, e->isEmailAttachment(c.underMixed, log));
        StringBuffer t;
        log.getText(t);
        EXPECT_NE(nullptr, strstr(t.getString(), c.reason)) << t.getString();
    }
}

// The narrower role tests, which are separate from isEmailAttachment and can disagree with it.
TEST(Email2Model, RoleTests)
{
    LogNull log;
    std::unique_ptr<Email2> root(Email2::createNewObject00());
    _vmEmailCommon &c = *root->getCommon();
    // An attachment disposition alone does not make a strict attachment. This node has one and is
    // still turned down; it differs from the text node below in its type and in the '?' and '&' of
    // its name.
    std::unique_ptr<Email2> odd(node(c, {"application/octet-stream", "attachment", nullptr, "a?b&c", nullptr}, log));
    EXPECT_FALSE(odd->isStrictAttachment(nullptr));
    // The capital A shows that the disposition is compared without regard to case.
    std::unique_ptr<Email2> txt(leaf(c, "text/plain", log, "Attachment"));
    EXPECT_TRUE(txt->isStrictAttachment(nullptr));
    // No disposition is set, so the content type alone has to rule this node out as an alternative
    // body.
    std::unique_ptr<Email2> edi(leaf(c, "application/edifact", log));
    EXPECT_TRUE(edi->isNotAlternativeBody());
    // Both this type and message/rfc822 below start with "message/", so the test must look at the
    // subtype: a delivery status is a report part, an attached message is not.
    std::unique_ptr<Email2> dsn(leaf(c, "message/delivery-status", log));
    EXPECT_TRUE(dsn->isReportPart());
    std::unique_ptr<Email2> msg(leaf(c, "message/rfc822", log));
    EXPECT_FALSE(msg->isReportPart());
}

TEST(Email2Model, EnclosureSearchDepthAndPreference)
{
    LogNull log;
    std::unique_ptr<Email2> root(Email2::createNewObject00());
    _vmEmailCommon &c = *root->getCommon();
    // Chains of mixed enclosures with an alternative at the bottom.
    for (int levels = 1; levels <= 5; ++levels) {
        SCOPED_TRACE(levels);
        // The target of the search. Its address is kept so that the result can be compared by
        // identity and not just by type.
        Email2 *bottom = multi(c, "multipart/alternative", {leaf(c, "text/plain", log)}, log);
        Email2 *top = bottom;
        // Each round puts the chain so far at index 1, behind a text leaf. The search therefore
        // has to look past the first child at every level to get down.
        for (int i = 0; i < levels; ++i)
            top = multi(c, "multipart/mixed", {leaf(c, "text/plain", log), top}, log);
        std::unique_ptr<Email2> owner(top);
        Email2 *hit = top->findMultipartEnclosure(Email2::kAlternative, 0);
        // The depth limit. With four mixed enclosures on top, the alternative sits four steps
        // below the start and is found; with five it is out of reach and the result is null.
        if (levels <= 4) {
            EXPECT_EQ(bottom, hit);
        } else {
            EXPECT_EQ(nullptr, hit);
        }
    }
    // Both targets are of the same kind, but "deep" comes first in document order at depth 2 and
    // "direct" comes second at depth 1. A plain depth-first walk would return "deep"; the search
    // must prefer the nearer one.
    Email2 *deep = multi(c, "multipart/alternative", {}, log);
    Email2 *direct = multi(c, "multipart/alternative", {}, log);
    std::unique_ptr<Email2> t(
        multi(c, "multipart/mixed", {multi(c, "multipart/related", {deep}, log), direct}, log));
    EXPECT_EQ(direct, t->findMultipartEnclosure(Email2::kAlternative, 0));
    // Receives the position of the hit: the enclosure that holds it, its index there and its
    // depth. "direct" is the second child of the root, hence index 1 and depth 1.
    _vmParentEmailPtr where;
    EXPECT_EQ(direct, t->findMultipartEnclosureV2(Email2::kAlternative, 0, where));
    EXPECT_EQ(t.get(), where.m_parent);
    EXPECT_EQ(1, where.m_index);
    EXPECT_EQ(1, where.m_depth);
}

TEST(Email2Model, AlternativesTable)
{
    LogNull log;
    std::unique_ptr<Email2> root(Email2::createNewObject00());
    _vmEmailCommon &c = *root->getCommon();
    // The tree is a raw pointer made while the table is filled; the loop takes ownership of it.
    // The list of types gives the expected alternatives in order, and an empty list means the tree
    // has none.
    struct Case {
        const char *name;
        Email2 *tree;
        std::vector<const char *> types;
    };
    // The rows cover the places where a body can sit: in an alternative below mixed or signed, as
    // the first part of mixed, and as the HTML part of related. The pdf, the signature and the
    // images never add to the count, so the single image gives 0.
    std::vector<Case> cases = {
        {"alternative holds plain then html; a nested mixed text/plain is not counted",
         multi(c, "multipart/mixed",
               {multi(c, "multipart/alternative", {leaf(c, "text/plain", log), leaf(c, "text/html", log)}, log),
                multi(c, "multipart/mixed", {leaf(c, "text/plain", log)}, log)},
               log),
         {"text/plain", "text/html"}},
        {"mixed with plain then an attachment",
         multi(c, "multipart/mixed", {leaf(c, "text/plain", log), leaf(c, "application/pdf", log, "attachment")},
               log),
         {"text/plain"}},
        {"signed: the first non-pkcs7 part",
         multi(c, "multipart/signed",
               {multi(c, "multipart/alternative", {leaf(c, "text/plain", log), leaf(c, "text/html", log)}, log),
                leaf(c, "application/pkcs7-signature", log)},
               log),
         {"text/plain", "text/html"}},
        {"related: html and an image", multi(c, "multipart/related",
                                             {leaf(c, "text/html", log), leaf(c, "image/png", log)}, log),
         {"text/html"}},
        {"single image", leaf(c, "image/png", log), {}},
    };
    for (Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<Email2> owner(k.tree);
        // An ASSERT, so getAlternative is not asked below for an index past the real count.
        ASSERT_EQ((int)k.types.size(), k.tree->getNumAlternatives());
        for (size_t i = 0; i < k.types.size(); ++i)
            EXPECT_TRUE(k.tree->getAlternative((int)i)->equalsContentType(k.types[i]));
    }
    std::unique_ptr<Email2> img(leaf(c, "image/png", log));
    img->m_body.append("PNG", 3);
    DataBuffer out;
    // The buffer starts with one byte on purpose. The expected size 0 then shows that the call
    // empties the buffer for an image, and does not merely leave it alone.
    out.append("x", 1);
    img->getEffectiveBodyData(out);
    EXPECT_EQ(0u, out.getSize());
}

// Body placement builds the usual shapes.
TEST(Email2Model, BodyAndEnclosureShapes)
{
    LogNull log;
    // Turns a tree into text, one line for each node in pre-order with two spaces per level. One
    // string comparison then checks types, order and nesting together.
    auto shape = [](Email2 &e) {
        std::string s;
        // A std::function held by name, because the lambda has to call itself through its own
        // captured reference.
        std::function<void(Email2 *, int)> walk = [&](Email2 *n, int d) {
            s += std::string(d * 2, ' ') + n->m_contentType.m_mediaType.getString() + "\n";
            for (int i = 0; i < n->getNumParts(); ++i)
                walk(n->getPart(i), d + 1);
        };
        walk(&e, 0);
        return s;
    };
    // Picks between replacing the body and adding an alternative to it. The length comes from
    // strlen, so a body given here must not contain a NUL.
    auto setBody = [&log](Email2 &e, const char *body, const char *type, bool alt) {
        DataBuffer d;
        d.append(body, (unsigned)strlen(body));
        StringBuffer ct;
        ct.setString(type);
        return alt ? e.addAlternativeBody(d, true, ct, nullptr, log) : e.setBody(d, true, ct, nullptr, log);
    };
    // The same PDF bytes serve all the cases below, whatever name they are attached under.
    DataBuffer file;
    file.append("%PDF-1.4", 8);
    StringBuffer outType;
    {
        // Plain, then an attachment, then HTML: the plain body moves into the new alternative.
        Email2 e;
        setBody(e, "plain", "text/plain", false);
        e.addDataAttachmentUtf8("a.pdf", nullptr, 0, file, outType, log);
        EXPECT_STREQ("application/pdf", outType.getString());
        // At this point the root is mixed with the plain body first and the pdf second. The new
        // alternative takes the first place, so the attachment stays behind the body and is still
        // the only one counted.
        setBody(e, "<p>x</p>", "text/html", true);
        EXPECT_EQ("multipart/mixed\n  multipart/alternative\n    text/plain\n    text/html\n  application/pdf\n",
                  shape(e));
        EXPECT_EQ(1, e.getNumAttachments(log));
    }
    {
        // An alternative root gains a mixed enclosure for a file.
        Email2 e;
        setBody(e, "plain", "text/plain", false);
        setBody(e, "<p>x</p>", "text/html", true);
        // With an empty name the part becomes application/octet-stream although the data starts
        // like a PDF, so the type is not taken from the bytes. The name falls back to attach.dat.
        e.addDataAttachmentUtf8("", nullptr, 0, file, outType, log);
        EXPECT_EQ("multipart/mixed\n  multipart/alternative\n    text/plain\n    text/html\n"
                  "  application/octet-stream\n",
                  shape(e));
        StringBuffer name;
        e.getAttachment(0, log)->getHeaderFieldUtf8("Content-Disposition", name);
        EXPECT_NE(nullptr, strstr(name.getString(), "attach.dat"));
    }
    {
        // A related item under an alternative wraps the HTML body.
        Email2 e;
        setBody(e, "plain", "text/plain", false);
        setBody(e, "<p>x</p>", "text/html", true);
        // The item is created on this e-mail's own shared state and then handed over as a raw
        // pointer. Its type, image/png, fits the name i.png and not the PDF data.
        e.addRelatedContent(Email2::createRelatedFromDataUtf8(*e.getCommon(), "i.png", nullptr, file, log), log);
        // Only the HTML part moves into the related enclosure. The plain text stays directly under
        // the alternative.
        EXPECT_EQ("multipart/alternative\n  text/plain\n  multipart/related\n    text/html\n    image/png\n",
                  shape(e));
        StringBuffer cid;
        e.getRelatedItem(0)->getHeaderFieldUtf8("Content-ID", cid);
        EXPECT_TRUE(cid.beginsWith("<CID-")) << cid.getString();
    }
    {
        // A body type naming a multipart is refused and stored as text/plain.
        Email2 e;
        VelmoraLog vlog;
        DataBuffer d;
        d.append("x", 1);
        StringBuffer ct;
        ct.setString("multipart/mixed");
        // The refusal is not an error to the caller: the call still returns true, and only the log
        // and the stored type show it.
        EXPECT_TRUE(e.setBody(d, true, ct, nullptr, vlog));
        EXPECT_TRUE(e.equalsContentType("text/plain"));
        StringBuffer t;
        vlog.getText(t);
        EXPECT_NE(nullptr, strstr(t.getString(), "Invalid body content type."));
    }
}

TEST(Email2Model, AttachmentWalkExtractsTheIndexItReads)
{
    LogNull log;
    std::unique_ptr<Email2> root(Email2::createNewObject00());
    _vmEmailCommon &c = *root->getCommon();
    // Builds an identical tree on each call, because extracting or dropping an attachment changes
    // the tree and shifts the indexes behind it.
    auto build = [&]() {
        return multi(c, "multipart/mixed",
                     {multi(c, "multipart/alternative",
                            {leaf(c, "text/plain", log), leaf(c, "text/html", log),
                             leaf(c, "application/zip", log, "attachment", "in-alt.zip")},
                            log),
                      leaf(c, "text/plain", log), leaf(c, "application/pdf", log, "attachment", "b.pdf"),
                      leaf(c, "image/png", log, "inline")},
                     log);
    };
    std::unique_ptr<Email2> t(build());
    // The zip inside the alternative, the text/plain following the alternative, the pdf, the
    // inline image under mixed.
    ASSERT_EQ(4, t->getNumAttachments(log));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        std::unique_ptr<Email2> fresh(build());
        // Taken before the extraction. The same pointer must come back, which shows that reading
        // and extracting count attachments alike and that the node itself is handed out, not a
        // copy.
        Email2 *want = fresh->getAttachment(i, log);
        // Extraction passes ownership to the caller, so the node needs an owner here; the three
        // other attachments stay with the tree.
        std::unique_ptr<Email2> got(fresh->extractAttachment(i, log));
        EXPECT_EQ(want, got.get());
        EXPECT_EQ(3, fresh->getNumAttachments(log));
    }
    // This tree has not been touched by the loop, so it still has four children under mixed. The
    // pdf and the inline image go, which leaves the alternative and the text/plain.
    t->dropAttachments(log);
    // Only the attachments that pass the test under mixed are deleted: the zip inside the
    // alternative and the text/plain that merely follows it stay.
    EXPECT_EQ(2, t->getNumParts());
    EXPECT_EQ(2, t->getNumAttachments(log));
    // The zip inside the alternative is now index 0 and the text/plain is index 1, so this drops
    // the text and leaves the zip.
    EXPECT_TRUE(t->dropSingleAttachment(1, log));
    EXPECT_EQ(1, t->getNumAttachments(log));
    EXPECT_TRUE(t->getAttachment(0, log)->equalsContentType("application/zip"));
    // With one attachment left, index 1 is just past the end and must be refused.
    EXPECT_FALSE(t->dropSingleAttachment(1, log));
}

// dropRelatedItem(i) deletes exactly the item getRelatedItem(i) returns, with and without an
// HTML body leading the enclosure.
TEST(Email2Model, DropRelatedItemMatchesGetRelatedItem)
{
    LogNull log;
    std::unique_ptr<Email2> root(Email2::createNewObject00());
    _vmEmailCommon &c = *root->getCommon();
    // Holds a builder and not a tree, since each index has to be tried on an untouched tree. The
    // item count leaves out an HTML body that leads the enclosure.
    struct Case {
        const char *name;
        std::function<Email2 *()> build;
        int items;
    };
    // The same count of 3 comes about in two ways: four children minus the leading HTML, or three
    // children with no HTML to skip. The third case starts at the alternative, so the related
    // enclosure has to be found below it first.
    std::vector<Case> cases = {
        {"html first",
         [&] {
             return multi(c, "multipart/related",
                          {leaf(c, "text/html", log), leaf(c, "image/png", log), leaf(c, "image/gif", log),
                           leaf(c, "text/css", log)},
                          log);
         },
         3},
        {"no html",
         [&] {
             return multi(c, "multipart/related",
                          {leaf(c, "image/png", log), leaf(c, "image/gif", log), leaf(c, "text/css", log)}, log);
         },
         3},
        {"nested under alternative",
         [&] {
             return multi(c, "multipart/alternative",
                          {leaf(c, "text/plain", log),
                           multi(c, "multipart/related",
                                 {leaf(c, "text/html", log), leaf(c, "image/png", log), leaf(c, "image/jpeg", log)},
                                 log)},
                          log);
         },
         2},
    };
    for (Case &k : cases) {
        SCOPED_TRACE(k.name);
        for (int i = 0; i < k.items; ++i) {
            SCOPED_TRACE(i);
            std::unique_ptr<Email2> t(k.build());
            ASSERT_EQ(k.items, t->getNumRelatedItems());
            // The addresses are noted before the drop. The dropped item no longer exists
            // afterwards, so its entry may be erased or compared but must not be dereferenced.
            std::vector<Email2 *> before;
            for (int j = 0; j < k.items; ++j)
                before.push_back(t->getRelatedItem(j));
            ASSERT_TRUE(t->dropRelatedItem(i));
            ASSERT_EQ(k.items - 1, t->getNumRelatedItems());
            std::vector<Email2 *> after;
            for (int j = 0; j < k.items - 1; ++j)
                after.push_back(t->getRelatedItem(j));
            // The expected list is the old one without entry i, in the old order. For i = 1 and
            // items a, b, c it is a, c, so dropping a neighbour or reordering the rest fails.
            std::vector<Email2 *> expect = before;
            expect.erase(expect.begin() + i);
            EXPECT_EQ(expect, after);
        }
        // Tries both sides of the valid range: the count itself is the first index past the end,
        // and -1 lies before the start.
        std::unique_ptr<Email2> t(k.build());
        EXPECT_FALSE(t->dropRelatedItem(k.items));
        EXPECT_FALSE(t->dropRelatedItem(-1));
    }
}

// Addresses that hold line breaks or other control characters never reach the header.
TEST(Email2Model, RecipientInjectionRefused)
{
    // The refused rows try CR and LF together, each of them alone, a tab, the bytes 0x01 and 0x7f,
    // and an empty address. A bare LF or CR has to be refused as firmly as the pair.
    struct Case {
        const char *address;
        bool accepted;
    } cases[] = {
        {"bob@example.com", true},
        {"bob@example.com\r\nBcc: victim@example.net", false},
        {"bob@example.com\nX-Evil: 1", false},
        {"bob@example.com\rX", false},
        {"bob\t@example.com", false},
        {"bob@example.com\x01", false},
        {"bob@example.com\x7f", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        // Counts through the recipient kinds as integers, so it relies on kTo to kBcc being
        // consecutive values.
        for (int kind = Email2::kTo; kind <= Email2::kBcc; ++kind) {
            Email2 e;
            VelmoraLog log;
            EXPECT_EQ(c.accepted, e.addRecipient(kind, "Name", c.address, log));
            EXPECT_EQ(c.accepted ? 1 : 0, e.getNumRecipients(kind));
            StringBuffer mime;
            // The message must still assemble after a refused recipient, so that the two searches
            // below have real output to look at.
            ASSERT_TRUE(e.getMimeSb3(mime, nullptr, log));
            EXPECT_EQ(nullptr, strstr(mime.getString(), "victim"));
            EXPECT_EQ(nullptr, strstr(mime.getString(), "X-Evil"));
            // The empty address is left out because it holds no control character, so this log
            // message does not apply to it.
            if (!c.accepted && *c.address) {
                StringBuffer t;
                log.getText(t);
                EXPECT_NE(nullptr, strstr(t.getString(), "control characters")) << t.getString();
            }
        }
    }
    Email2 e;
    LogNull log;
    EXPECT_FALSE(e.setFromAddr("a@b.c\r\nBcc: x@y.z", log));
    e.setHeaderField("Subject", "hi\r\nBcc: x@y.z", log);
    StringBuffer mime;
    e.getMimeSb3(mime, nullptr, log);
    EXPECT_EQ(nullptr, strstr(mime.getString(), "\r\nBcc:"));
    EXPECT_NE(nullptr, strstr(mime.getString(), "Subject: hiBcc: x@y.z\r\n"));
}

// One e-mail runs through all the steps, so later checks depend on recipients and fields set
// earlier.
TEST(Email2Model, RecipientsAndHeaderFields)
{
    LogNull log;
    Email2 e;
    e.addRecipient(Email2::kCc, "One", "one@example.com", log);
    e.addRecipient(Email2::kCc, "", "two@example.com", log);
    StringBuffer cc;
    e.getHeaderFieldUtf8("Cc", cc);
    EXPECT_NE(nullptr, strstr(cc.getString(), "one@example.com"));
    EXPECT_NE(nullptr, strstr(cc.getString(), "two@example.com"));
    e.addRecipient(Email2::kBcc, "", "bcc@example.com", log);
    // Bcc recipients are kept apart from the header fields, so removing the field by name leaves
    // the recipient in place.
    e.removeHeaderField("BCC", log);
    EXPECT_EQ(1, e.getNumRecipients(Email2::kBcc));
    // The comma inside the quoted name "C, c" must not split the entry. The string has three
    // commas but gives three addresses, not four.
    EXPECT_EQ(3, e.addMultipleRecip(Email2::kTo, "a@x.org, B <b@x.org>, \"C, c\" <c@x.org>", log));
    StringBuffer all;
    e.getAllRecipientAddresses(all);
    // The order is To, Cc, Bcc, and not the order of the calls: the Cc addresses were added first.
    EXPECT_STREQ("a@x.org,b@x.org,c@x.org,one@example.com,two@example.com,bcc@example.com", all.getString());
    // The lower-case name reaches the From field, and a value without any address is kept as it
    // is.
    e.setHeaderField("from", "Just A Name", log);
    StringBuffer from;
    e.getHeaderFieldUtf8("From", from);
    EXPECT_STREQ("Just A Name", from.getString());
    e.setHeaderField("X-Empty", "", log);
    EXPECT_TRUE(e.hasHeaderField("X-Empty"));
    // An empty value means two things. For an ordinary field such as X-Empty it stores an empty
    // field; for Content-Type it removes the field and clears the parsed media type with it.
    e.setHeaderField("Content-Type", "", log);
    EXPECT_FALSE(e.hasHeaderField("Content-Type"));
    EXPECT_EQ(0u, e.m_contentType.m_mediaType.getSize());
    e.setReplyToUtf8("first@x.org, second@x.org", log);
    StringBuffer rt;
    e.getHeaderFieldUtf8("Reply-To", rt);
    EXPECT_STREQ("first@x.org", rt.getString());
    // Sets up both sources of the reverse path, this field and the bounce address that comes with
    // the sender. The bounce address wins while it exists; once it is removed, Return-Path is
    // used, without its angle brackets.
    e.setHeaderField("Return-Path", "<rp@x.org>", log);
    e.setFromFullUtf8("Sender <sender@x.org>", log);
    StringBuffer rp;
    e.getSmtpReversePathUtf8(rp, log);
    // The bounce address was set from the first sender.
    EXPECT_STREQ("sender@x.org", rp.getString());
    e.removeHeaderField("VMX-Bounce-Address", log);
    // The buffer still holds the previous address, so the exact comparison also shows that the
    // call replaces the content and does not append to it.
    e.getSmtpReversePathUtf8(rp, log);
    EXPECT_STREQ("rp@x.org", rp.getString());
    StringBuffer mime;
    e.assembleMimeBody2(mime, false, "vmx-", log, 0, false, false);
    EXPECT_EQ(nullptr, strstr(mime.getString(), "VMX-"));
}

// fixRelated moves an inline image that the HTML refers to by Content-ID under a related
// enclosure with the HTML, and the mixed root that then holds only the alternative becomes
// the alternative.
TEST(Email2Model, FixRelatedMovesReferencedImages)
{
    LogNull log;
    // The three calls below build a mixed root that holds an alternative (plain, HTML) and, behind
    // it, the image.
    Email2 e;
    DataBuffer d;
    d.append("plain", 5);
    StringBuffer ct;
    ct.setString("text/plain");
    e.setBody(d, true, ct, nullptr, log);
    // append adds to what is there, so without this the HTML would follow the word "plain".
    d.clear();
    d.append("<img src=\"cid:img1@x\">", 22);
    ct.setString("text/html");
    e.addAlternativeBody(d, true, ct, nullptr, log);
    DataBuffer png;
    png.append("\x89PNG", 4);
    StringBuffer type;
    e.addDataAttachmentUtf8("i.png", nullptr, 0, png, type, log);
    Email2 *img = e.getAttachment(0, log);
    ASSERT_TRUE(img);
    // The part was attached as a file. It is turned into an inline image with an id so that it
    // matches what the HTML points to: the header holds <img1@x> in angle brackets, the link says
    // cid:img1@x without them.
    img->setContentDispositionUtf8("inline", nullptr, log);
    img->setContentId("<img1@x>", log);
    ASSERT_TRUE(e.isMultipartMixed());
    ASSERT_TRUE(e.fixRelated(log));
    // The root object itself changes its type and takes over the children. The caller's e-mail
    // stays the same object, so no pointer to the root has to be replaced.
    EXPECT_TRUE(e.isMultipartAlternative());
    ASSERT_EQ(2, e.getNumParts());
    EXPECT_TRUE(e.getPart(0)->equalsContentType("text/plain"));
    Email2 *rel = e.getPart(1);
    ASSERT_TRUE(rel->isMultipartRelated());
    ASSERT_EQ(2, rel->getNumParts());
    EXPECT_TRUE(rel->getPart(0)->equalsContentType("text/html"));
    // The image is moved and not copied, so the pointer taken before the call is still the same
    // node.
    EXPECT_EQ(img, rel->getPart(1));
    EXPECT_EQ(img, e.getRelatedItem(0));
}

TEST(Email2Model, AttachedMessagesByIndex)
{
    LogNull log;
    Email2 e;
    for (const char *name : {"first.eml", "second.eml"}) {
        DataBuffer m;
        // The 20 bytes are the subject line (12), the blank line (2) and the body with its line
        // break (6).
        m.append("Subject: x\r\n\r\nbody\r\n", 20);
        ASSERT_TRUE(e.attachMessage(m, log));
        // A newly attached message is the last part. It gets its file name here because
        // attachMessage is not given one, and the names tell the two messages apart below.
        Email2 *msg = e.getPart(e.getNumParts() - 1);
        msg->setContentDispositionUtf8("attachment", name, log);
    }
    EXPECT_EQ(2, e.getNumAttachedMessages(log));
    StringBuffer out;
    int counter = 0;
    EXPECT_TRUE(e.getAttachedMessageAttr(1, counter, "Content-Disposition", "filename", out));
    EXPECT_STREQ("second.eml", out.getString());
    // Removing the first message moves the second down to index 0.
    EXPECT_TRUE(e.removeAttachedMessage(0));
    // Set back to 0 before the second lookup, so that this search starts its count afresh as the
    // first one did.
    counter = 0;
    EXPECT_TRUE(e.getAttachedMessageAttr(0, counter, "content-disposition", "FILENAME", out));
    EXPECT_STREQ("second.eml", out.getString());
    e.removeAttachedMessages();
    EXPECT_EQ(0, e.getNumAttachedMessages(log));
}

TEST(Email2Model, FileFactories)
{
    LogNull log;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/vm_email_files_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    // The upper-case suffix checks that the type lookup ignores case.
    std::string path = std::string(dir) + "/Report.PDF";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    // The data has a NUL as its tenth byte, so the length is given as 11. The size check on the
    // body below would show 9 if the file were read as a C string.
    fwrite("%PDF-1.4\n\0\x01", 1, 11, f);
    fclose(f);
    Email2 e;
    StringBuffer type;
    EXPECT_TRUE(e.addFileAttachmentX(path.c_str(), nullptr, type, log));
    EXPECT_STREQ("application/pdf", type.getString());
    Email2 *a = e.getAttachment(0, log);
    ASSERT_TRUE(a);
    EXPECT_EQ(11u, a->m_body.getSize());
    // The part keeps the last component of the path and its letter case; the directory does not go
    // into the message.
    EXPECT_STREQ("Report.PDF", a->m_filename.getString());
    EXPECT_STREQ("base64", a->m_encoding.getString());
    VelmoraLog vlog;
    EXPECT_FALSE(e.addFileAttachmentX((std::string(dir) + "/missing.bin").c_str(), nullptr, type, vlog));
    StringBuffer t;
    vlog.getText(t);
    EXPECT_NE(nullptr, strstr(t.getString(), "file does not exist"));
    // A related item made from a file gets a generated Content-ID but no Content-Disposition,
    // unlike an attachment from the same file.
    std::unique_ptr<Email2> rel(Email2::createRelatedFromFileUtf8(*e.getCommon(), path.c_str(), "image/png", log));
    ASSERT_TRUE(rel);
    StringBuffer cid;
    rel->getHeaderFieldUtf8("Content-ID", cid);
    EXPECT_TRUE(cid.beginsWith("<CID-"));
    EXPECT_FALSE(rel->hasHeaderField("Content-Disposition"));
    unlink(path.c_str());
    rmdir(dir);
}

TEST(Email2Model, RemoveAndReplaceAlternatives)
{
    LogNull log;
    std::unique_ptr<Email2> root(Email2::createNewObject00());
    _vmEmailCommon &c = *root->getCommon();
    Email2 *rel = multi(c, "multipart/related", {leaf(c, "text/html", log)}, log);
    // The type parameter of a multipart/related names the type of its root part. Asking to remove
    // "text/html" takes away this whole enclosure, so one part is left.
    rel->m_contentType.m_typeParam.setString("text/html");
    std::unique_ptr<Email2> t(multi(c, "multipart/alternative", {rel, leaf(c, "text/plain", log)}, log));
    EXPECT_TRUE(t->removeAlternative("text/html", log));
    ASSERT_EQ(1, t->getNumParts());
    EXPECT_TRUE(t->getPart(0)->equalsContentType("text/plain"));
    // The first call finds no calendar part and adds one, the second replaces it. That leaves two
    // parts, the text and one calendar, where plain adding would give three.
    EXPECT_TRUE(t->addReplaceAlternative(leaf(c, "text/calendar", log), "text/calendar", log));
    EXPECT_TRUE(t->addReplaceAlternative(leaf(c, "text/calendar", log), "text/calendar", log));
    EXPECT_EQ(2, t->getNumParts());
    std::unique_ptr<Email2> report(multi(c, "multipart/report",
                                         {leaf(c, "text/plain", log), leaf(c, "message/delivery-status", log)}, log));
    // Fills the second part, so a non-empty result shows that the content comes from the
    // delivery-status part and not from the text before it.
    report->getPart(1)->m_body.append("Action: failed\r\n", 16);
    StringBuffer dsn;
    EXPECT_TRUE(report->getDeliveryStatusContent(dsn, log));
    EXPECT_STREQ("Action: failed\r\n", dsn.getString());
}
