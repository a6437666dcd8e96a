// Searches of the MIME tree, the S/MIME tests, header helpers and building from pieces.
#include <gtest/gtest.h>

#include <string>

#include "mime/EmailAddress.h"
#include "mime/MimeMessage2.h"

using namespace velmora;

namespace {

// Two text/html parts sit at different depths, one inside the related part R and one directly in
// the alternative A, so a search that picks the wrong one is noticed. The encrypted leaf is the
// second child of M, beside A, which lets the contains tests on the root succeed only by looking
// at descendants.
const char *kTree =
    "From: =?utf-8?Q?J=C3=B6rg?= <j@example.de>, b@example.com\r\n"
    "X-Mailer: Test\r\n"
    "Content-Type: multipart/mixed; boundary=\"M\"\r\n\r\n"
    "--M\r\nContent-Type: multipart/alternative; boundary=\"A\"\r\n\r\n"
    "--A\r\nContent-Type: text/plain\r\n\r\nplain text\r\n"
    "--A\r\nContent-Type: multipart/related; boundary=\"R\"\r\n\r\n"
    "--R\r\nContent-Type: text/html\r\n\r\n<p>html in related</p>\r\n"
    "--R\r\nContent-Type: image/png\r\nContent-ID: <img1>\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
    "--R--\r\n"
    "--A\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
    "--A--\r\n"
    "--M\r\nContent-Type: application/x-pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nMIAGCSqGSIb3DQEHA6CAMIACAQAx\r\n"
    "--M--\r\n";

// A null entity yields "<null>", so a failed search shows up as a failed comparison instead of a
// crash. The size is passed along because body bytes need not end in a null.
std::string body(const MimeMessage2 *m)
{
    return m ? std::string((const char *)m->getMimeBodyDb().getData2(), m->getMimeBodyDb().getSize()) : "<null>";
}

} // namespace

TEST(MimeEntityFind, SearchesAndTests)
{
    LogNull log;
    MimeMessage2 m;
    ASSERT_TRUE(m.loadMimeComplete(StringBuffer(kTree), log, false));
    ASSERT_EQ(m.getNumParts(), 2);
    MimeMessage2 *rel = m.findMultipartRelated();
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->getNumParts(), 2);
    MimeMessage2 *parent = nullptr;
    // The upper-case type must match image/png, and the parent pointer must receive the direct
    // container, which is R and not the root.
    MimeMessage2 *png = m.findContentType(&parent, "IMAGE/PNG");
    ASSERT_TRUE(png);
    EXPECT_EQ(parent, rel);
    EXPECT_STREQ(png->getContentId(), "<img1>");
    // Twelve base64 characters with one pad character decode to 9 - 1 = 8 bytes, so the stored
    // body is the decoded one.
    EXPECT_EQ(png->getMimeBodyDb().getSize(), 8u);

    // The HTML body is the alternative's own text/html part, not the one inside related.
    EXPECT_EQ(body(m.getHtmlBodyObject()), "<p>html</p>");
    DataBuffer html;
    EXPECT_TRUE(m.getHtmlBody(html));
    EXPECT_EQ(std::string((const char *)html.getData2(), html.getSize()), "<p>html</p>");

    MimeMessage2 *enc = m.getPart(1);
    EXPECT_TRUE(enc->isEnvelopedData());
    EXPECT_TRUE(enc->isSmimeEncrypted());
    EXPECT_FALSE(enc->isSignedData());
    EXPECT_TRUE(m.containsEncryptedParts());
    EXPECT_FALSE(m.containsSignedParts());

    // The array is made the owner before it is filled, since the test never deletes the address
    // objects itself.
    ExtPtrArray addrs;
    addrs.m_ownsObjects = true;
    ASSERT_TRUE(m.getEmailAddresses("from", addrs, log));
    ASSERT_EQ(addrs.getSize(), 2);
    EXPECT_STREQ(((_vmEmailAddress *)addrs.elementAt(0))->m_name.getUtf8(), "J\xC3\xB6rg");

    // With false the encoded word stays as written, while the plain variant decodes it. The buffer
    // is cleared in between so that the second comparison sees only the second call's text.
    StringBuffer v;
    EXPECT_TRUE(m.getHeaderFieldUtf8_2("From", false, v));
    EXPECT_EQ(std::string(v.getString()).compare(0, 2, "=?"), 0);
    v.clear();
    EXPECT_TRUE(m.getHeaderFieldUtf8("From", v));
    EXPECT_EQ(std::string(v.getString()).compare(0, 5, "J\xC3\xB6rg"), 0);

    // Clone and take.
    MimeMessage2 *c = m.cloneMimeMessage(log);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getNumParts(), 2);
    MimeMessage2 t;
    // Taking moves the parts instead of copying them, so the clone ends with none. The emptied
    // clone is still a separate heap object and has to be deleted below.
    EXPECT_TRUE(t.takeMimeMessage(*c, log));
    EXPECT_EQ(t.getNumParts(), 2);
    EXPECT_EQ(c->getNumParts(), 0);
    EXPECT_STREQ(t.getContentType(), "multipart/mixed");
    VelmoraObject::deleteObject(c);

    // Signed data and the GroupWise form.
    MimeMessage2 s;
    // The body is a single "x" and no real signed data, so the answer has to come from the
    // header's smime-type.
    s.loadMimeComplete(StringBuffer("Content-Type: application/pkcs7-mime; smime-type=signed-data\r\n\r\nx"), log,
                       false);
    EXPECT_TRUE(s.isSignedData());
    EXPECT_FALSE(s.isEnvelopedData());
    EXPECT_TRUE(s.containsSignedParts());
    MimeMessage2 gw;
    // There is no smime-type here. The X-Mailer value together with a body starting with "002" is
    // expected to count as signed and not as enveloped.
    gw.loadMimeComplete(StringBuffer("X-Mailer: Novell GroupWise\r\nContent-Type: application/x-pkcs7-mime\r\n\r\n002"),
                        log, false);
    EXPECT_TRUE(gw.isSignedData());
    EXPECT_FALSE(gw.isEnvelopedData());

    StringBuffer cs;
    MimeMessage2 eb;
    // The byte E9 is above 127, which makes this an 8-bit body, and the charset reported is the
    // one its header declares.
    eb.loadMimeComplete(StringBuffer("Content-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: 8bit\r\n\r\nCaf\xE9"),
                        log, false);
    EXPECT_TRUE(eb.find8bitInfo(cs));
    EXPECT_STREQ(cs.getString(), "windows-1252");

    EXPECT_TRUE(MimeMessage2::needsCData("a < b"));
    EXPECT_TRUE(MimeMessage2::needsCData("line\nline"));
    EXPECT_FALSE(MimeMessage2::needsCData("plain"));
    EXPECT_FALSE(MimeMessage2::needsCData("<![CDATA[x]]>"));
    EXPECT_FALSE(MimeMessage2::needsCData(nullptr));
}

TEST(MimeEntityFind, LoadFromPieces)
{
    LogNull log;
    ExtPtrArray subs;
    MimeMessage2 *sub = MimeMessage2::createNewObject();
    sub->setBodyFromPlainText("inner", log);
    subs.appendObject(sub);
    MimeMessage2 m;
    const char *qp = "caf=C3=A9\r\n";
    // The 11 bytes go in as quoted-printable and must come out decoded as 7, with =C3=A9 turned
    // into two bytes. The header lines end in a bare LF.
    ASSERT_TRUE(m.loadMime("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n",
                           (const unsigned char *)qp, (unsigned)strlen(qp), subs, true, log));
    // Loading empties the caller's array. The sub-entity is now a part of m, so the test must not
    // delete it.
    EXPECT_EQ(subs.getSize(), 0);
    EXPECT_EQ(m.getNumParts(), 1);
    EXPECT_EQ(body(&m), "caf\xC3\xA9\r\n");

    ExtPtrArray none;
    MimeMessage2 img;
    // A charset has no place on an image type: it must vanish from the entity and also from the
    // Content-Type field itself.
    img.loadMime("Content-Type: image/gif; charset=utf-8\n", (const unsigned char *)"GIF89a", 6, none, false, log);
    EXPECT_STREQ(img.getCharset2(), "");
    StringBuffer ct;
    img.m_mimeHeader.getMimeFieldUtf8("Content-Type", ct);
    EXPECT_STREQ(ct.getString(), "image/gif");
}
