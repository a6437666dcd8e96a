// The XML form of an e-mail (checked by xmllint and read back), and the AES encryption of
// every body (checked by openssl enc, which decrypts each body with the same key and IV).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EmailTestCorpus.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "crypto/SymCipher.h"
#include "email/Email2.h"
#include "encoding/ContentCoding.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace vmtest;

namespace {

std::string str(const StringBuffer &sb)
{
    return std::string(sb.getString(), sb.getSize());
}

// Built from pointer and length, because one test has a body with a zero byte in it.
std::string bodyOf(const Email2 &e)
{
    return std::string((const char *)e.m_body.getData2(), e.m_body.getSize());
}

// Every leaf's type, encoding and body, depth first.
void leaves(Email2 &e, std::string &out)
{
    // Containers themselves leave no line, so comparing two results checks the order and content
    // of the leaves but not how they are nested.
    if (e.getNumParts() == 0) {
        out += std::string(e.m_contentType.m_mediaType.getString()) + "|" + e.m_encoding.getString() + "|" +
               bodyOf(e) + "\n";
        return;
    }
    for (int i = 0; i < e.getNumParts(); ++i)
        leaves(*e.getPart(i), out);
}

// Three leaves in this order: plain text, HTML and a binary attachment, the first two inside a
// nested multipart. The text has "]]>", which would end a CDATA section early, and the name and
// subject have characters XML must escape. The attachment decodes to 00 01 02 03 FF 00 FF.
const char kMixed[] =
    "From: \"Ann <b>\" <ann@example.com>\r\nTo: bob@example.org\r\nSubject: xml & aes\r\n"
    "Date: Tue, 02 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"mm\"\r\n\r\n"
    "--mm\r\nContent-Type: multipart/alternative; boundary=\"aa\"\r\n\r\n"
    "--aa\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
    "Plain ]]> text\r\n"
    "--aa\r\nContent-Type: text/html; charset=us-ascii\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "<p>HTML =3D body</p>\r\n--aa--\r\n"
    "--mm\r\nContent-Type: application/octet-stream; name=\"blob.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"blob.bin\"\r\n\r\nAAECA/8A/w==\r\n--mm--\r\n";

} // namespace

TEST(EmailXml, RoundTripAndXmllint)
{
    LogNull log;
    std::unique_ptr<Email2> e(loadEmail(kMixed, log));
    ASSERT_TRUE(e);
    // The source text has no Bcc field, so the two recipients added here can reach the XML, and
    // the e-mail read back, through the recipient list alone.
    e->addRecipient(Email2::kBcc, "Hidden One", "h1@example.com", log);
    e->addRecipient(Email2::kBcc, "", "h2@example.com", log);
    std::string before;
    leaves(*e, before);

    StringBuffer xml;
    ASSERT_TRUE(e->getEmailXml(true, xml, log));
    std::string x = str(xml);
    EXPECT_EQ(x.compare(0, 5, "<?xml"), 0);
    // Two Bcc addresses after the header fields of the top part.
    size_t bcc = x.find("<bcc>");
    ASSERT_NE(bcc, std::string::npos);
    // find gives the first "<body" in the document, so the Bcc list has to come before the body of
    // the first leaf.
    EXPECT_LT(bcc, x.find("<body"));
    EXPECT_NE(x.find("h1@example.com"), std::string::npos);
    EXPECT_NE(x.find("h2@example.com"), std::string::npos);
    // The 7bit body as CDATA (split around its "]]>"), base64 as plain text.
    EXPECT_NE(x.find("<![CDATA["), std::string::npos);
    EXPECT_NE(x.find("AAECA/8A/w=="), std::string::npos);

    StringBuffer noDecl;
    ASSERT_TRUE(e->getEmailXml(false, noDecl, log));
    // With false as the first argument the XML declaration is left out.
    EXPECT_NE(str(noDecl).compare(0, 5, "<?xml"), 0);

    if (access("/usr/bin/xmllint", X_OK) == 0) {
        std::string out;
        EXPECT_EQ(testcommon::runTool("/usr/bin/xmllint --noout -", x, out), 0) << x;
        // xmllint reads the same body text back (an XML reader makes every CR LF a LF).
        EXPECT_EQ(testcommon::runTool("/usr/bin/xmllint --xpath 'string(//subpart[1]//subpart[1]/mime_message/body)' -",
                                      x, out),
                  0);
        EXPECT_EQ(out, "Plain ]]> text\n");
    }

    _vmEmailCommon *common = _vmEmailCommon::createNewObject();
    // This reference keeps the common object alive while the e-mail is built. It is given back
    // straight afterwards, so the e-mail must hold its own for the checks that follow.
    common->incRefCount();
    std::unique_ptr<Email2> back(Email2::createFromXml(*common, xml, nullptr, log));
    common->decRefCount();
    ASSERT_TRUE(back);
    std::string after;
    leaves(*back, after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(back->getNumRecipients(Email2::kBcc), 2);
    EXPECT_EQ(back->getNumRecipients(Email2::kTo), 1);
    StringBuffer subject;
    back->getSubjectUtf8(subject);
    EXPECT_STREQ(subject.getString(), "xml & aes");

    // A body with bytes XML text cannot hold travels as base64 and comes back whole.
    std::string raw = "Content-Type: text/plain\r\nContent-Transfer-Encoding: 8bit\r\n\r\nA\x01" "B\xff\r\n";
    std::unique_ptr<Email2> odd(loadEmail(raw, log));
    ASSERT_TRUE(odd);
    odd->m_body.clear();
    // The length is given because of the zero byte. Neither 00 nor 01 may appear in XML 1.0, not
    // even as a character reference, so CDATA would not do.
    odd->m_body.append("A\0\x01" "B", 4);
    odd->setContentEncodingNonRecursive("binary", log);
    StringBuffer oddXml;
    ASSERT_TRUE(odd->getEmailXml(true, oddXml, log));
    if (access("/usr/bin/xmllint", X_OK) == 0) {
        std::string out;
        EXPECT_EQ(testcommon::runTool("/usr/bin/xmllint --noout -", str(oddXml), out), 0);
    }
    // A new common object: the reference to the earlier one has been given back, and that one
    // belongs to the first e-mail.
    common = _vmEmailCommon::createNewObject();
    common->incRefCount();
    std::unique_ptr<Email2> oddBack(Email2::createFromXml(*common, oddXml, nullptr, log));
    common->decRefCount();
    ASSERT_TRUE(oddBack);
    EXPECT_EQ(bodyOf(*oddBack), std::string("A\0\x01" "B", 4));
}

TEST(EmailAes, BodiesDecryptWithOpensslAndWrongKeyFails)
{
    if (access("/usr/bin/openssl", X_OK) != 0)
        VM_SKIP(package) << "openssl not available";
    LogNull log;
    std::unique_ptr<Email2> e(loadEmail(kMixed, log));
    ASSERT_TRUE(e);
    // A part without a transfer encoding comes back without one.
    Email2 *html = e->findHtmlPart();
    ASSERT_TRUE(html);
    html->setContentEncodingNonRecursive("", log);
    // Taken after the HTML part lost its encoding, so the comparison at the end expects that part
    // without one.
    std::string before;
    leaves(*e, before);

    // Key and IV are 16 bytes each, as AES-128 in CBC mode requires. Both are kept as hex because
    // the openssl command line takes them in that form.
    const char *keyHex = "000102030405060708090a0b0c0d0e0f";
    const char *ivHex = "f0e0d0c0b0a090807060504030201000";
    _vmSymSettings s;
    s.m_cipherMode = CipherMode::kCbc;
    // PKCS7 is also what openssl enc expects by default, so its command needs no padding option.
    s.m_paddingScheme = PaddingScheme::kPkcs7;
    s.setKeyLength(128, 2);
    s.m_secretKey.appendEncoded(keyHex, "hex");
    DataBuffer iv;
    iv.appendEncoded(ivHex, "hex");
    s.setIV(iv);
    std::unique_ptr<_vmCrypt> aes(_vmCrypt::createNewCrypt(2));
    ASSERT_TRUE(aes);
    ASSERT_TRUE(e->aesStandardEncryptAnsi(*aes, s, log));

    // Each encrypted body is base64 text whose bytes openssl decrypts to the original body.
    struct Leaf {
        Email2 *part;
        std::string plain;
    };
    // Loaded afresh because encryption has replaced the bodies in e. Clearing the HTML part's
    // encoding did not alter its body, so these bodies still serve as the plain text.
    std::unique_ptr<Email2> orig(loadEmail(kMixed, log));
    std::vector<Email2 *> encLeaves, origLeaves;
    // std::function and not auto, because the lambda calls itself. It visits parts depth first, so
    // leaf i of one tree matches leaf i of the other.
    std::function<void(Email2 *, std::vector<Email2 *> &)> collect = [&](Email2 *n, std::vector<Email2 *> &v) {
        if (n->getNumParts() == 0)
            v.push_back(n);
        for (int i = 0; i < n->getNumParts(); ++i)
            collect(n->getPart(i), v);
    };
    collect(e.get(), encLeaves);
    collect(orig.get(), origLeaves);
    ASSERT_EQ(encLeaves.size(), 3u);
    ASSERT_EQ(origLeaves.size(), 3u);
    for (size_t i = 0; i < encLeaves.size(); ++i) {
        Email2 *p = encLeaves[i];
        EXPECT_TRUE(p->m_encoding.equals("base64"));
        // The encoding becomes base64 for the encrypted text, so the former one is kept in this
        // field, from which decryption can put it back.
        EXPECT_TRUE(p->hasHeaderField("x-original-encoding"));
        std::string out;
        // -K and -iv pass the raw key and IV, so no password or salt is involved. Using one IV for
        // all leaves works because each body is encrypted on its own, not chained to the one
        // before.
        std::string cmd = std::string("openssl base64 -d | openssl enc -d -aes-128-cbc -K ") + keyHex + " -iv " + ivHex;
        ASSERT_EQ(testcommon::runTool(cmd, bodyOf(*p), out), 0) << i;
        EXPECT_EQ(out, bodyOf(*origLeaves[i])) << i;
    }

    // The wrong key fails; the right key restores every body and encoding.
    std::unique_ptr<Email2> copy(e->clone_v3(false, log));
    ASSERT_TRUE(copy);
    _vmSymSettings wrong;
    wrong.copySymSettings(s);
    // Cleared first, because appendEncoded would otherwise add to the copied key. The failing
    // attempt runs on a clone so that e stays intact for the real decryption.
    wrong.m_secretKey.clear();
    wrong.m_secretKey.appendEncoded("ffffffffffffffffffffffffffffffff", "hex");
    EXPECT_FALSE(copy->aesStandardDecryptAnsi(*aes, false, wrong, log));

    ASSERT_TRUE(e->aesStandardDecryptAnsi(*aes, false, s, log));
    std::string after;
    leaves(*e, after);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(html->hasHeaderField("x-original-encoding"));
    // The HTML part had no encoding before, so the base64 set by encryption must be removed, not
    // left or replaced by an empty field. The html pointer is still good because e is decrypted in
    // place.
    EXPECT_FALSE(html->hasHeaderField("Content-Transfer-Encoding"));
}
