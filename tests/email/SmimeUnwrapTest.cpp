// S/MIME layers of messages made by openssl cms are verified, decrypted and replaced by their
// content while the e-mail is built: the layer counts, the signatures-valid and decrypted
// flags, the signer and decrypting certificates, and the plain message that remains.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>

#include "EmailTestCorpus.h"
#include "SmimeTestUtil.h"
#include "email/Email2.h"
#include "mime/MimeMessage2.h"
#include "pkcs/Cades.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace vmtest;

namespace {

std::string plainOf(Email2 &e)
{
    StringBuffer sb;
    return e.getPlainTextBodyUtf8(sb) ? std::string(sb.getString(), sb.getSize()) : "-";
}

// The text parsed into the entity.
bool parseInto(const std::string &text, MimeMessage2 &m)
{
    LogNull log;
    DataBuffer db;
    db.append(text.data(), (unsigned)text.size());
    return m.loadMimeCompleteDb(db, log);
}

std::string certSubject(const DataBuffer &der, LogBase &log)
{
    Certificate *c = Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, nullptr, log);
    if (!c)
        return "?";
    c->incRefCount();
    XString cn;
    c->getSubjectPart("CN", cn, log);
    c->decRefCount();
    return cn.getUtf8();
}

} // namespace

TEST(SmimeUnwrap, OpensslMessagesTable)
{
    if (smimetest::dir().empty())
        VM_SKIP(peer) << "openssl cannot make the S/MIME messages";
    struct Case {
        const char *file;
        bool withKey;     // the repository holds alice's key
        int numSigned;
        int numEncrypted;
        bool sigsValid;
        bool decrypted;
        const char *signer;  // CN of the one signer certificate, or "" for none
        const char *decrypter;
        const char *plain;   // first plain-text body after unwrapping
    };
    const Case cases[] = {
        {"signed_detached.eml", false, 1, 0, true, false, "alice", "", "Secret plain text"},
        {"signed_opaque.eml", false, 1, 0, true, false, "alice", "", "Secret plain text"},
        {"enc_aes128.eml", true, 0, 1, false, true, "", "alice", "Secret plain text"},
        {"enc_aes256.eml", true, 0, 1, false, true, "", "alice", "Secret plain text"},
        {"enc_des3.eml", true, 0, 1, false, true, "", "alice", "Secret plain text"},
        {"enc_oaep.eml", true, 0, 1, false, true, "", "alice", "Secret plain text"},
        {"sign_encrypt.eml", true, 1, 1, true, true, "alice", "alice", "Secret plain text"},
        {"detached_encrypt.eml", true, 1, 1, true, true, "alice", "alice", "Secret plain text"},
        // Without the key nothing decrypts: the encrypted layer stays.
        {"enc_aes128.eml", false, 0, 1, false, false, "", "", "-"},
        {"enc_bob_only.eml", true, 0, 1, false, false, "", "", "-"},
        // Labelled enveloped, really signed: counted as signed.
        {"mislabelled.eml", false, 1, 0, true, false, "alice", "", "Secret plain text"},
        // A changed body: the signature fails, and the layer comes off anyway.
        {"tampered_detached.eml", false, 1, 0, false, false, "alice", "", "Secret plain tExt"},
    };
    for (const Case &c : cases) {
        LogNull log;
        smimetest::Repo repo({"alice"}, c.withKey, log);
        std::string data = smimetest::file(c.file);
        ASSERT_FALSE(data.empty()) << c.file;
        std::unique_ptr<Email2> e(loadEmail(data, log, c.withKey ? repo.get() : nullptr));
        ASSERT_TRUE(e) << c.file;
        _vmEmailCommon *common = e->getCommon();
        EXPECT_EQ(common->m_numSigned, c.numSigned) << c.file;
        EXPECT_EQ(common->m_numEncrypted, c.numEncrypted) << c.file;
        if (c.numSigned) {
            EXPECT_EQ(common->m_allSigsValid, c.sigsValid) << c.file;
        }
        if (c.numEncrypted) {
            EXPECT_EQ(common->m_allDecrypted, c.decrypted) << c.file;
        }
        EXPECT_EQ(e->getReceivedSigned(), c.numSigned > 0) << c.file;
        DataBuffer der;
        if (*c.signer) {
            ASSERT_EQ(e->getNumSignedBy(), 1) << c.file;
            ASSERT_TRUE(e->getSignedBy(0, der));
            EXPECT_EQ(certSubject(der, log), c.signer) << c.file;
        } else {
            EXPECT_EQ(e->getNumSignedBy(), 0) << c.file;
        }
        if (*c.decrypter) {
            ASSERT_EQ(e->getNumEncryptedBy(), 1) << c.file;
            ASSERT_TRUE(e->getEncryptedBy(0, der));
            EXPECT_EQ(certSubject(der, log), c.decrypter) << c.file;
        } else {
            EXPECT_EQ(e->getNumEncryptedBy(), 0) << c.file;
        }
        std::string plain = plainOf(*e);
        EXPECT_EQ(plain.substr(0, plain.find('\r')), c.plain) << c.file;
        if (strcmp(c.plain, "-") != 0) {
            // The outer fields stay; the layer's content fields are the content's.
            StringBuffer subject;
            e->getSubjectUtf8(subject);
            EXPECT_STREQ(subject.getString(), "Secured") << c.file;
            EXPECT_TRUE(e->isMultipartAlternative()) << c.file;
        }
    }
}

TEST(SmimeUnwrap, EncryptedDocumentBecomesAttachment)
{
    if (smimetest::dir().empty())
        VM_SKIP(peer) << "openssl cannot make the S/MIME messages";
    LogNull log;
    smimetest::Repo repo({"alice"}, true, log);
    std::unique_ptr<Email2> e(loadEmail(smimetest::file("enc_pdf.eml"), log, repo.get()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getCommon()->m_numEncrypted, 1);
    EXPECT_TRUE(e->getCommon()->m_allDecrypted);
    // The decrypted document stands in the layer's place as an application/pdf attachment
    // named without ".p7m".
    Email2 *pdf = e->findContentType("application/pdf");
    ASSERT_TRUE(pdf);
    EXPECT_STREQ(pdf->m_filename.getString(), "report.pdf");
    EXPECT_EQ(std::string((const char *)pdf->m_body.getData2(), pdf->m_body.getSize()), "%PDF-1.4 test document\n");
}

TEST(SmimeUnwrap, FailedLayerCountedOnce)
{
    // The builder unwraps at every entity; a broken multipart/signed below an alternative is
    // counted once, not once per enclosing entity.
    std::string mime = "Subject: broken\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n"
                       "Content-Type: text/plain\r\n\r\nplain\r\n--a\r\nContent-Type: multipart/signed; protocol="
                       "\"application/pkcs7-signature\"; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/html\r\n"
                       "\r\n<p>a</p>\r\n--b\r\nContent-Type: text/plain\r\n\r\nb\r\n--b\r\nContent-Type: "
                       "application/pkcs7-signature\r\n\r\nx\r\n--b--\r\n--a--\r\n";
    LogNull log;
    std::unique_ptr<Email2> e(loadEmail(mime, log));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getCommon()->m_numSigned, 1);
    EXPECT_FALSE(e->getCommon()->m_allSigsValid);
    ASSERT_EQ(e->getNumParts(), 2);
    EXPECT_TRUE(e->getPart(1)->equalsContentType("multipart/signed"));

    // The same tree through the MIME walk twice: the second run (no skipping) tries again.
    MimeMessage2 m;
    ASSERT_TRUE(parseInto(mime, m));
    SystemCerts *repo = SystemCerts::createNewRcObject();
    repo->incRefCount();
    for (int run = 0; run < 2; ++run) {
        UnwrapInfo info;
        m.unwrapSecurity3(info, nullptr, *repo, log);
        EXPECT_EQ(info.numSigned, 1) << run;
    }
    UnwrapInfo skip;
    skip.skipFailedLayers = true;
    m.unwrapSecurity3(skip, nullptr, *repo, log);
    EXPECT_EQ(skip.numSigned, 0);
    repo->decRefCount();
}

TEST(SmimeUnwrap, MimeLevelCases)
{
    if (smimetest::dir().empty())
        VM_SKIP(peer) << "openssl cannot make the S/MIME messages";
    LogNull log;
    smimetest::Repo repo({"alice"}, true, log);
    // The detached layer with the signature part first gives the same result.
    std::string det = smimetest::file("signed_detached.eml");
    MimeMessage2 m;
    ASSERT_TRUE(parseInto(det, m));
    ASSERT_EQ(m.getNumParts(), 2);
    MimeMessage2 *sig = m.extractPart(1);
    m.addPartInFront(sig);
    long long id = m.getObjectId();
    UnwrapInfo info;
    EXPECT_TRUE(m.unwrapSecurity3(info, nullptr, *repo.get(), log));
    EXPECT_EQ(info.numSigned, 1);
    EXPECT_TRUE(info.signaturesValid);
    EXPECT_EQ(info.signerCerts.getSize(), 1);
    EXPECT_EQ(info.signingTimes.getSize(), 1);
    EXPECT_EQ(m.getObjectId(), id);
    EXPECT_TRUE(m.isMultipartAlternative());
    StringBuffer to;
    m.getHeaderFieldUtf8("To", to);
    EXPECT_STREQ(to.getString(), "bob@example.com");

    // "MsLegacyVerify" is logged and ignored: our own CMS code verifies.
    {
        LogBaseCapture legacy;
        legacy.log().m_uncommonOptions.setString("MsLegacyVerify");
        std::unique_ptr<Email2> e(loadEmail(smimetest::file("signed_detached.eml"), legacy.log()));
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->getCommon()->m_allSigsValid);
        EXPECT_NE(legacy.text().find("MsLegacyVerify is not supported on this platform and is ignored"),
                  std::string::npos);
    }

    // The layer at the entity only: the opaque signature comes off, nothing below is walked.
    std::string opaque = smimetest::file("signed_opaque.eml");
    MimeMessage2 o;
    ASSERT_TRUE(parseInto(opaque, o));
    UnwrapInfo oi;
    o.unwrapSignedNoRecursion(oi, nullptr, *repo.get(), log);
    EXPECT_EQ(oi.numSigned, 1);
    EXPECT_TRUE(oi.signaturesValid);
    EXPECT_TRUE(o.isMultipartAlternative());
    EXPECT_EQ(o.getNumParts(), 2);

    // Three sub-parts: counted, not valid, left as it is.
    std::string three = "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=\"b\"\r\n"
                        "\r\n--b\r\nContent-Type: text/plain\r\n\r\na\r\n--b\r\nContent-Type: text/plain\r\n\r\nb\r\n"
                        "--b\r\nContent-Type: application/pkcs7-signature\r\n\r\nx\r\n--b--\r\n";
    MimeMessage2 t;
    ASSERT_TRUE(parseInto(three, t));
    UnwrapInfo ti;
    t.unwrapSecurity3(ti, nullptr, *repo.get(), log);
    EXPECT_EQ(ti.numSigned, 1);
    EXPECT_FALSE(ti.signaturesValid);
    EXPECT_EQ(t.getNumParts(), 3);

    // A PGP multipart/signed is no layer.
    std::string pgp = "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; boundary=\"b\"\r\n"
                      "\r\n--b\r\nContent-Type: text/plain\r\n\r\na\r\n--b\r\nContent-Type: application/pgp-signature"
                      "\r\n\r\nx\r\n--b--\r\n";
    MimeMessage2 p;
    ASSERT_TRUE(parseInto(pgp, p));
    UnwrapInfo pi;
    p.unwrapSecurity3(pi, nullptr, *repo.get(), log);
    EXPECT_FALSE(pi.layerFound);
    EXPECT_EQ(p.getNumParts(), 2);

    // With stopAtMixed off, two encrypted parts of a multipart/mixed: the first without a
    // usable key, the second decrypted.
    std::string bobOnly = smimetest::file("enc_bob_only.eml");
    std::string alice = smimetest::file("enc_aes128.eml");
    auto bodyOf = [](const std::string &msg) { return msg.substr(msg.find("\n\n") + 2); };
    std::string mixed = "Content-Type: multipart/mixed; boundary=\"mm\"\r\n\r\n--mm\r\nContent-Type: application/pkcs7-"
                        "mime; smime-type=enveloped-data; name=\"smime.p7m\"\r\nContent-Transfer-Encoding: base64\r\n"
                        "\r\n" + bodyOf(bobOnly) + "\r\n--mm\r\nContent-Type: application/pkcs7-mime; smime-type="
                        "enveloped-data; name=\"smime.p7m\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                        bodyOf(alice) + "\r\n--mm--\r\n";
    for (int stop = 0; stop < 2; ++stop) {
        MimeMessage2 mm;
        ASSERT_TRUE(parseInto(mixed, mm));
        UnwrapInfo mi;
        mi.stopAtMixed = stop == 1;
        mm.unwrapSecurity3(mi, nullptr, *repo.get(), log);
        if (stop) {
            EXPECT_FALSE(mi.layerFound);
            continue;
        }
        EXPECT_EQ(mi.numEncrypted, 2);
        EXPECT_FALSE(mi.decryptionOk);
        ASSERT_EQ(mm.getNumParts(), 2);
        EXPECT_TRUE(mm.getPart(0)->isEnvelopedData());
        EXPECT_TRUE(mm.getPart(1)->isMultipartAlternative());
        EXPECT_EQ(mi.decryptCerts.getSize(), 1);
    }
}
