// VmEmail: S/MIME settings, signing and encryption with PFX certificates (checked with
// openssl cms), the results of unwrapping a received e-mail, and AES body encryption.
#include <gtest/gtest.h>

#include <string>

#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "email/VmEmailTestUtil.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pkcs/Cades.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmPrivateKey.h"
#include "pkcs/VmXmlCertVault.h"
#include "pki/VmCertChain.h"
#include "common/TestSkip.h"

using vmtest::text;

namespace {

// Reads the security settings of a fresh e-mail, then sets them by various spellings and reads
// back the normalised names. The order matters, since several checks rely on the value left by the
// previous step.
TEST(VmEmailSecurity, DefaultsAndNames)
{
    VmEmail e;
    e.put_Utf8(true);
    VmString s;
    e.get_Pkcs7CryptAlg(s);
    EXPECT_EQ(text(s), "aes");
    EXPECT_EQ(e.get_Pkcs7KeyLength(), 128);
    e.get_SigningHashAlg(s);
    EXPECT_EQ(text(s), "sha256");  // SHA-1 signatures only when asked for
    e.get_SigningAlg(s);
    EXPECT_EQ(text(s), "PKCS1-V1_5");
    EXPECT_FALSE(e.get_OaepPadding());
    e.get_OaepHash(s);
    EXPECT_EQ(text(s), "sha256");
    e.get_OaepMgfHash(s);
    EXPECT_EQ(text(s), "sha1");
    // Each row pairs a name as given with the name read back. "bogus" comes straight after "des",
    // so reading "aes" shows that an unknown name resets the cipher and does not leave the old one
    // in place.
    struct {
        const char *in, *out;
    } algs[] = {{"3DES", "des"}, {"tdes", "des"}, {"des", "des"}, {"bogus", "aes"}, {"AES", "aes"}};
    for (auto &a : algs) {
        e.put_Pkcs7CryptAlg(a.in);
        e.get_Pkcs7CryptAlg(s);
        EXPECT_EQ(text(s), a.out) << a.in;
    }
    e.put_SigningHashAlg("SHA-256");
    e.get_SigningHashAlg(s);
    EXPECT_EQ(text(s), "sha256");
    e.put_SigningHashAlg("sha1");
    e.get_SigningHashAlg(s);
    EXPECT_EQ(text(s), "sha1");
    // The hash is sha1 at this point, so getting sha256 back proves that an unknown name selects
    // the default and is not just ignored.
    e.put_SigningHashAlg("whatever");
    e.get_SigningHashAlg(s);
    EXPECT_EQ(text(s), "sha256");
    for (const char *blank : {"", "  "}) {
        // Set to sha1 first, because a blank name that did nothing would otherwise still read back
        // as the default sha256.
        e.put_SigningHashAlg("sha1");
        e.put_SigningHashAlg(blank);
        e.get_SigningHashAlg(s);
        EXPECT_EQ(text(s), "sha256") << "[" << blank << "]";
    }
    e.put_SigningAlg("rsassa-pss");
    e.get_SigningAlg(s);
    EXPECT_EQ(text(s), "RSASSA-PSS");
    // Without a signer the getter returns null, marks the last call as failed and leaves the
    // reason in the error text.
    EXPECT_EQ(e.GetSigningCert(), nullptr);
    EXPECT_FALSE(e.get_LastMethodSuccess());
    EXPECT_NE(std::string(e.lastErrorText()).find("No signing certificate has been set for this email."),
              std::string::npos);
    EXPECT_FALSE(e.get_ReceivedSigned());
    EXPECT_FALSE(e.get_ReceivedEncrypted());
}

// Encrypts a message with a password, shows that the body is no longer readable, and decrypts it
// again. Both the body and an attachment are compared, since the encryption must give both back
// intact.
TEST(VmEmailSecurity, AesRoundTrip)
{
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
    VmString before;
    ASSERT_TRUE(e.GetMime(before));
    ASSERT_TRUE(e.AesEncrypt("pass word"));
    EXPECT_TRUE(e.get_LastMethodSuccess());
    VmString s;
    ASSERT_TRUE(e.GetPlainTextBody(s));
    EXPECT_EQ(text(s).find("Hello Bob."), std::string::npos);
    // The wrong password is tried on a clone, so that whatever a failed decryption does to the
    // content cannot affect the real decryption below.
    VmEmail *wrong = e.Clone();
    ASSERT_NE(wrong, nullptr);
    EXPECT_FALSE(wrong->AesDecrypt("other"));
    EXPECT_FALSE(wrong->get_LastMethodSuccess());
    delete wrong;
    ASSERT_TRUE(e.AesDecrypt("pass word"));
    ASSERT_TRUE(e.GetPlainTextBody(s));
    EXPECT_EQ(text(s), "Hello Bob.");
    VmByteData b;
    ASSERT_TRUE(e.GetAttachmentData(1, b));
    // Index 1 is data.bin, whose ten bytes run from 0 to 9. The length is given explicitly because
    // a string built from the literal alone would end at its first byte, which is zero.
    EXPECT_EQ(vmtest::bytes(b), std::string("\0\1\2\3\4\5\6\7\x08\x09", 10));
}

// ---- S/MIME with a test certificate made by openssl ----

class VmEmailSmime : public ::testing::Test {
protected:
    // Gives every test its own directory with a new key, a self-signed certificate and a PFX
    // holding both. As the certificate is its own issuer, cert.pem also serves as the trusted CA
    // file in the verify commands.
    void SetUp() override
    {
        if (access("/usr/bin/openssl", X_OK) != 0)
            VM_SKIP(package) << "openssl is not installed";
        m_dir = vmtest::makeTempDir();
        std::string out;
        // The key is written without a passphrase (-nodes), so later commands can use key.pem
        // without prompting. The && chain stops at the first failure, and 2>&1 puts openssl's
        // messages into the text that the assertion prints.
        std::string cmd = "cd " + m_dir +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30"
                          " -subj '/CN=Alice Example/emailAddress=alice@example.com' 2>&1"
                          " && openssl pkcs12 -export -in cert.pem -inkey key.pem -out a.pfx -passout pass:secret 2>&1";
        ASSERT_EQ(testcommon::runTool(cmd, nullptr, out), 0) << out;
    }
    // GoogleTest runs this even when SetUp stopped early. The directory name can then be empty,
    // and removeTree ignores a path that short.
    void TearDown() override { vmtest::removeTree(m_dir); }

    std::string pfx() const { return m_dir + "/a.pfx"; }

    // Loads the sample message and sets Alice's certificate as the signer.
    void loadSigned(VmEmail &e)
    {
        e.put_Utf8(true);
        ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
        // The certificate object is gone when this helper returns, while callers sign afterwards,
        // so SetSigningCert has to leave the e-mail with all it needs. The PFX is used because
        // signing takes the private key, which cert.pem does not contain.
        VmCert cert;
        ASSERT_TRUE(cert.LoadPfxFile(pfx().c_str(), "secret")) << cert.lastErrorText();
        ASSERT_TRUE(e.SetSigningCert(cert)) << e.lastErrorText();
    }

    // The S/MIME form the mail manager sends, as MIME text.
    static std::string sendingForm(VmEmail &e, bool opaque)
    {
        // The secured form is asked of the implementation object directly, because GetMime writes
        // the plain message whatever SendSigned and SendEncrypted say.
        velmora::ClsEmail *impl = static_cast<velmora::ClsEmail *>(e.getImpl());
        velmora::_clsCades cades;
        velmora::LogNull log;
        velmora::Email2 *tree = impl->createSecureForSending(opaque, cades, nullptr, log);
        // An empty string is this helper's sign that no secured form could be made; callers test
        // for it with empty().
        if (!tree)
            return std::string();
        velmora::StringBuffer sb;
        tree->getMimeSb3(sb, nullptr, log);
        // The returned tree belongs to the caller, and it has to be written into sb before it is
        // deleted.
        delete tree;
        return std::string(sb.getString(), sb.getSize());
    }

    std::string m_dir;
};

// Signed without naming a hash, or with an empty name: the message's micalg and the CMS digest
// are SHA-256.
TEST_F(VmEmailSmime, DefaultSigningHashIsSha256)
{
    // The null pointer stands for never calling the setter; the other two are an empty name and
    // one of white space only. All three must end in the same SHA-256 signature.
    for (const char *set : {static_cast<const char *>(nullptr), "", " \t"}) {
        const std::string label = set ? std::string("[") + set + "]" : "default";
        VmEmail e;
        loadSigned(e);
        if (set) {
            // Moves the setting away from its default first, so that the blank name has something
            // to undo.
            e.put_SigningHashAlg("sha1");
            e.put_SigningHashAlg(set);
        }
        e.put_SendSigned(true);
        // The form that is not opaque is asked for, because its multipart/signed header carries
        // the micalg parameter checked next.
        std::string mime = sendingForm(e, false);
        ASSERT_FALSE(mime.empty()) << label;
        EXPECT_NE(mime.find("micalg=sha256"), std::string::npos) << label << "\n" << mime.substr(0, 600);
        std::string path = m_dir + "/default_hash.eml", out;
        ASSERT_TRUE(vmtest::writeFile(path, mime));
        // The first command takes the signature out of the message as PEM and the second prints
        // its structure, so the digest is read from the signature itself and not just from the
        // header.
        EXPECT_EQ(testcommon::runTool(
                      "openssl smime -pk7out -in " + path + " | openssl cms -cmsout -print -inform PEM", nullptr, out),
                  0);
        // The space after the name keeps longer names out: the certificate's own algorithm,
        // printed as sha256WithRSAEncryption, would otherwise match even if the message digest
        // were something else.
        EXPECT_NE(out.find("algorithm: sha256 "), std::string::npos) << label << "\n" << out;
        EXPECT_EQ(out.find("algorithm: sha1 "), std::string::npos) << label << "\n" << out;
    }
}

// Signs in both S/MIME forms, lets openssl verify each one, then loads the same text into a fresh
// e-mail to see that the library reads its own output.
TEST_F(VmEmailSmime, SignedAcceptedByOpensslCms)
{
    for (bool opaque : {false, true}) {
        VmEmail e;
        loadSigned(e);
        EXPECT_TRUE(e.get_LastMethodSuccess());
        e.put_SigningHashAlg("sha256");
        e.put_SendSigned(true);
        EXPECT_TRUE(e.get_SendSigned());
        // The getter hands out a new certificate object, which the caller deletes.
        VmCert *back = e.GetSigningCert();
        ASSERT_NE(back, nullptr);
        VmString cn;
        back->get_SubjectCN(cn);
        EXPECT_EQ(text(cn), "Alice Example");
        delete back;
        std::string mime = sendingForm(e, opaque);
        ASSERT_FALSE(mime.empty());
        std::string path = m_dir + (opaque ? "/opaque.eml" : "/signed.eml");
        ASSERT_TRUE(vmtest::writeFile(path, mime));
        std::string out;
        // Exit code 0 needs a valid signature and a trusted signer, and cert.pem as the CA file
        // provides the trust. The verified content goes to a file of its own, so openssl's
        // messages in out do not mix with it.
        EXPECT_EQ(testcommon::runTool("openssl cms -verify -in " + path + " -CAfile " + m_dir + "/cert.pem -out " +
                                          m_dir + "/content.txt 2>&1",
                                      nullptr, out),
                  0)
            << out;
        std::string content;
        vmtest::readFile(m_dir + "/content.txt", content);
        EXPECT_NE(content.find("Hello Bob."), std::string::npos);
        // Received back: the signer reads back.
        VmEmail r;
        r.put_Utf8(true);
        ASSERT_TRUE(r.SetFromMimeText(mime.c_str()));
        // Nothing is called between loading and these getters, so the signature is already checked
        // while the MIME text is loaded.
        EXPECT_TRUE(r.get_ReceivedSigned());
        EXPECT_TRUE(r.get_SignaturesValid());
        VmString by;
        r.get_SignedBy(by);
        EXPECT_NE(text(by).find("Alice Example"), std::string::npos) << text(by);
        VmCert *signer = r.GetSignedByCert();
        ASSERT_NE(signer, nullptr);
        delete signer;
    }
}

// Encrypts to the test certificate with each of the two RSA paddings. openssl decrypts with the
// bare key and the library with the PFX, so both ends of the exchange are covered.
TEST_F(VmEmailSmime, EncryptedAcceptedByOpensslCms)
{
    for (bool oaep : {false, true}) {
        VmEmail e;
        e.put_Utf8(true);
        ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
        VmCert cert;
        // The PEM certificate without its key is enough here, since encrypting uses only the
        // recipient's public key.
        ASSERT_TRUE(cert.LoadFromFile((m_dir + "/cert.pem").c_str()));
        ASSERT_TRUE(e.AddEncryptCert(cert));
        ASSERT_TRUE(e.SetEncryptCert(cert));
        e.put_OaepPadding(oaep);
        // Asks for 256 bits in place of the default 128, so the recipients have to cope with a
        // length other than the default.
        e.put_Pkcs7KeyLength(256);
        e.put_SendEncrypted(true);
        std::string mime = sendingForm(e, false);
        ASSERT_FALSE(mime.empty());
        std::string path = m_dir + "/enc.eml";
        ASSERT_TRUE(vmtest::writeFile(path, mime));
        std::string out;
        // No -out is given, so the decrypted message arrives in out together with any error text;
        // that is why the body is searched for and not compared whole.
        EXPECT_EQ(testcommon::runTool("openssl cms -decrypt -in " + path + " -inkey " + m_dir + "/key.pem -recip " +
                                          m_dir + "/cert.pem 2>&1",
                                      nullptr, out),
                  0)
            << out;
        EXPECT_NE(out.find("Hello Bob."), std::string::npos) << out;
        // Received back with the PFX: decrypted, and the decrypting certificate reads back.
        VmEmail r;
        r.put_Utf8(true);
        // The key source has to be in place before the message is loaded, because decryption takes
        // place during loading. An e-mail loaded without a key stays encrypted, as the noKey cases
        // in this file show.
        ASSERT_TRUE(r.AddPfxSourceFile(pfx().c_str(), "secret"));
        ASSERT_TRUE(r.SetFromMimeText(mime.c_str()));
        EXPECT_TRUE(r.get_ReceivedEncrypted());
        EXPECT_TRUE(r.get_Decrypted());
        VmString by, body;
        r.get_EncryptedBy(by);
        EXPECT_NE(text(by).find("Alice Example"), std::string::npos) << text(by);
        ASSERT_TRUE(r.GetPlainTextBody(body));
        EXPECT_EQ(text(body), "Hello Bob.");
    }
}

// The opposite direction: openssl makes the signed and the encrypted message, and the library has
// to read them. The key is supplied first as PFX bytes and then through a certificate vault.
TEST_F(VmEmailSmime, OpensslSignedAndEncryptedReadBack)
{
    std::string msg = m_dir + "/msg.txt";
    ASSERT_TRUE(vmtest::writeFile(msg, "Subject: from openssl\r\nFrom: alice@example.com\r\n\r\nsigned text\r\n"));
    std::string out;
    // With -text, openssl puts a text/plain header and a blank line before the file's content. The
    // Subject and From lines of msg.txt therefore become part of the body, not header fields of
    // the message.
    ASSERT_EQ(testcommon::runTool("cd " + m_dir +
                                      " && openssl cms -sign -in msg.txt -signer cert.pem -inkey key.pem -text"
                                      " -out s.eml 2>&1 && openssl cms -encrypt -aes256 -in msg.txt -text -out"
                                      " e.eml cert.pem 2>&1",
                                  nullptr, out),
              0)
        << out;
    VmEmail s;
    s.put_Utf8(true);
    ASSERT_TRUE(s.LoadEml((m_dir + "/s.eml").c_str()));
    EXPECT_TRUE(s.get_ReceivedSigned());
    EXPECT_TRUE(s.get_SignaturesValid());
    VmString by;
    s.get_SignedBy(by);
    EXPECT_NE(text(by).find("Alice Example"), std::string::npos);

    // Loading succeeds without a key; only get_Decrypted tells that the content is still locked.
    VmEmail noKey;
    ASSERT_TRUE(noKey.LoadEml((m_dir + "/e.eml").c_str()));
    EXPECT_FALSE(noKey.get_Decrypted());
    VmEmail d;
    d.put_Utf8(true);
    VmByteData pfxBytes;
    ASSERT_TRUE(d.GetFileContent(pfx().c_str(), pfxBytes));
    // A wrong password is refused and reported, and the same e-mail then accepts the same bytes
    // with the right one, so the failed attempt leaves nothing behind that blocks it.
    EXPECT_FALSE(d.AddPfxSourceData(pfxBytes, "wrong"));
    EXPECT_FALSE(d.get_LastMethodSuccess());
    ASSERT_TRUE(d.AddPfxSourceData(pfxBytes, "secret"));
    ASSERT_TRUE(d.LoadEml((m_dir + "/e.eml").c_str()));
    EXPECT_TRUE(d.get_ReceivedEncrypted());
    EXPECT_TRUE(d.get_Decrypted());
    VmString body;
    ASSERT_TRUE(d.GetPlainTextBody(body));
    // Searched for and not compared whole, because the body also holds the header lines of
    // msg.txt. The words "signed text" are simply that file's content; e.eml itself is only
    // encrypted.
    EXPECT_NE(text(body).find("signed text"), std::string::npos) << text(body);

    // The key from a vault holding the PFX; an empty vault object gives nothing.
    VmEmail fromVault;
    VmXmlCertVault empty, vault;
    // The refused vault does not spoil the e-mail: the same object takes the filled vault next and
    // decrypts with it.
    EXPECT_FALSE(fromVault.UseCertVault(empty));
    EXPECT_FALSE(fromVault.get_LastMethodSuccess());
    ASSERT_TRUE(vault.AddPfxFile(pfx().c_str(), "secret"));
    ASSERT_TRUE(fromVault.UseCertVault(vault));
    ASSERT_TRUE(fromVault.LoadEml((m_dir + "/e.eml").c_str()));
    EXPECT_TRUE(fromVault.get_Decrypted());
}

} // namespace

namespace {

// SignedBy and EncryptedBy give the values of the subject name only, joined by ", ", where the
// certificate's SubjectDN also names each attribute; the message comes from openssl.
TEST_F(VmEmailSmime, SignedByAndEncryptedByAreTheNameValuesOnly)
{
    // The fixture's certificate names just a common name and an e-mail address, so a second one
    // with four attributes is made here to show their order and the separator. The doubled
    // backslashes in the printf step leave single ones for the shell's printf, which turns them
    // into line ends.
    std::string out;
    ASSERT_EQ(testcommon::runTool("cd " + m_dir +
                                      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k2.pem -out c2.pem"
                                      " -days 30 -subj '/C=DE/ST=Berlin/O=Example GmbH/CN=Carol Example' 2>&1"
                                      " && openssl pkcs12 -export -in c2.pem -inkey k2.pem -out c2.pfx"
                                      " -passout pass:secret 2>&1"
                                      " && printf 'Subject: s\\r\\n\\r\\nbody\\r\\n' > m.txt"
                                      " && openssl cms -sign -in m.txt -signer c2.pem -inkey k2.pem -text"
                                      " -out s2.eml 2>&1"
                                      " && openssl cms -encrypt -aes256 -in m.txt -text -out e2.eml c2.pem 2>&1",
                                  nullptr, out),
              0)
        << out;
    VmCert cert;
    ASSERT_TRUE(cert.LoadFromFile((m_dir + "/c2.pem").c_str()));
    VmString dn;
    cert.get_SubjectDN(dn);
    EXPECT_EQ(text(dn), "C=DE, ST=Berlin, O=Example GmbH, CN=Carol Example");

    VmEmail s;
    s.put_Utf8(true);
    ASSERT_TRUE(s.LoadEml((m_dir + "/s2.eml").c_str()));
    ASSERT_TRUE(s.get_SignaturesValid());
    VmString by;
    s.get_SignedBy(by);
    // Compared with the SubjectDN above, each label is dropped and the order is kept: "C=DE,
    // ST=Berlin" turns into "DE, Berlin".
    EXPECT_EQ(text(by), "DE, Berlin, Example GmbH, Carol Example");
    EXPECT_STREQ(s.signedBy(), "DE, Berlin, Example GmbH, Carol Example");
    // The string still holds the signer's name from the call before, so this also shows that the
    // getter clears it when there is nothing to report.
    s.get_EncryptedBy(by);
    EXPECT_EQ(text(by), "");

    VmEmail noKey;
    ASSERT_TRUE(noKey.LoadEml((m_dir + "/e2.eml").c_str()));
    ASSERT_FALSE(noKey.get_Decrypted());
    // As long as the message is not decrypted, no certificate is named, even though the message
    // was encrypted for Carol's.
    noKey.get_EncryptedBy(by);
    EXPECT_EQ(text(by), "");

    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.AddPfxSourceFile((m_dir + "/c2.pfx").c_str(), "secret"));
    ASSERT_TRUE(e.LoadEml((m_dir + "/e2.eml").c_str()));
    ASSERT_TRUE(e.get_Decrypted());
    e.get_EncryptedBy(by);
    EXPECT_EQ(text(by), "DE, Berlin, Example GmbH, Carol Example");
    // Signing and encryption are reported separately: a message that was only encrypted has no
    // signer, although its decrypting certificate is known.
    e.get_SignedBy(by);
    EXPECT_EQ(text(by), "");
}

// Pkcs7CryptAlg keeps a cipher name of the library that S/MIME has no use for, and the sending
// form then cannot be made; an unknown name is AES.
TEST_F(VmEmailSmime, Pkcs7CryptAlgOfAnotherCipherFailsTheEncryption)
{
    VmCert cert;
    ASSERT_TRUE(cert.LoadFromFile((m_dir + "/cert.pem").c_str()));
    // Each row has the name given, the name read back, and whether a sending form results.
    // "chacha20" is kept as "chacha" and fails, while "no-such" has already become "aes" when it
    // is read back and therefore succeeds.
    const struct {
        const char *name, *readBack;
        bool made;
    } cases[] = {{"twofish", "twofish", false}, {"chacha20", "chacha", false}, {"no-such", "aes", true},
                 {"3des", "des", true}};
    for (const auto &c : cases) {
        // Adds the cipher name to any failure below, including a failed ASSERT that ends the test
        // in the middle of the table.
        SCOPED_TRACE(c.name);
        VmEmail e;
        e.put_Utf8(true);
        ASSERT_TRUE(e.SetFromMimeText(vmtest::sampleMime().c_str()));
        ASSERT_TRUE(e.AddEncryptCert(cert));
        e.put_Pkcs7CryptAlg(c.name);
        EXPECT_STREQ(e.pkcs7CryptAlg(), c.readBack);
        e.put_SendEncrypted(true);
        // sendingForm gives an empty string on failure, so "not empty" is compared directly with
        // the expected outcome.
        EXPECT_EQ(!sendingForm(e, false).empty(), c.made);
    }
}

// SendSigned and SendEncrypted together: the message is signed, then the signed message is
// encrypted (openssl decrypts it to a multipart/signed message that verifies); neither changes
// what GetMime writes.
TEST_F(VmEmailSmime, SendSignedThenEncryptedAndGetMimeUnchanged)
{
    VmEmail e;
    loadSigned(e);
    VmCert cert;
    ASSERT_TRUE(cert.LoadFromFile((m_dir + "/cert.pem").c_str()));
    ASSERT_TRUE(e.AddEncryptCert(cert));
    VmString before, after;
    // Taken before either switch is turned on, to be compared with the text written afterwards.
    // The signer and the recipient are already set, so only the two switches differ between the
    // calls.
    ASSERT_TRUE(e.GetMime(before));
    e.put_SendSigned(true);
    e.put_SendEncrypted(true);
    ASSERT_TRUE(e.GetMime(after));
    EXPECT_EQ(text(before), text(after));
    std::string mime = sendingForm(e, false);
    ASSERT_FALSE(mime.empty());
    ASSERT_TRUE(vmtest::writeFile(m_dir + "/se.eml", mime));
    std::string out;
    // The commands undo the layers from the outside in: decrypting gives inner.eml, which must
    // then verify as a signed message. If the library encrypted first and signed last, the decrypt
    // step would meet a signed message and fail.
    ASSERT_EQ(testcommon::runTool("cd " + m_dir +
                                      " && openssl cms -decrypt -in se.eml -inkey key.pem -recip cert.pem"
                                      " -out inner.eml 2>&1 && openssl cms -verify -in inner.eml -CAfile cert.pem"
                                      " -out content.txt 2>&1",
                                  nullptr, out),
              0)
        << out;
    std::string inner, content;
    vmtest::readFile(m_dir + "/inner.eml", inner);
    EXPECT_NE(inner.find("multipart/signed"), std::string::npos) << inner.substr(0, 400);
    vmtest::readFile(m_dir + "/content.txt", content);
    EXPECT_NE(content.find("Hello Bob."), std::string::npos);
}

} // namespace

namespace {

// Goes through the certificate calls that the other tests use little or not at all: a decryption
// key given apart from its certificate, the issuer lookup, the recipient list and the signer's
// chain.
TEST_F(VmEmailSmime, CertificateHelpers)
{
    VmCert cert;
    ASSERT_TRUE(cert.LoadFromFile((m_dir + "/cert.pem").c_str()));
    VmPrivateKey key;
    // The password is empty because SetUp wrote key.pem without encryption.
    ASSERT_TRUE(key.LoadAnyFormatFile((m_dir + "/key.pem").c_str(), ""));
    VmEmail e;
    e.put_Utf8(true);
    ASSERT_TRUE(e.SetDecryptCert2(cert, key)) << e.lastErrorText();
    EXPECT_TRUE(e.get_LastMethodSuccess());
    // Self-signed: its own issuer.
    VmCert *issuer = e.FindIssuer(cert);
    ASSERT_NE(issuer, nullptr);
    VmString a, b;
    issuer->get_SerialNumber(a);
    cert.get_SerialNumber(b);
    // Equal serial numbers are used as evidence that the issuer found is the certificate itself.
    EXPECT_EQ(text(a), text(b));
    delete issuer;
    // The decryption certificate set above does not count as a recipient, so there is still no
    // encryption certificate to return.
    EXPECT_EQ(e.GetEncryptCert(), nullptr);
    EXPECT_FALSE(e.get_LastMethodSuccess());
    // Adding the same certificate a second time is accepted and not reported as an error.
    ASSERT_TRUE(e.AddEncryptCert(cert));
    ASSERT_TRUE(e.AddEncryptCert(cert));
    ASSERT_TRUE(e.SetEncryptCert(cert));
    VmCert *enc = e.GetEncryptCert();
    ASSERT_NE(enc, nullptr);
    delete enc;
    // Clearing also drops the certificate given to SetEncryptCert, not just the added ones, as the
    // null result that follows shows.
    e.ClearEncryptCerts();
    EXPECT_EQ(e.GetEncryptCert(), nullptr);

    // A signed e-mail's signer chain ends in the self-signed root.
    VmEmail s;
    s.put_Utf8(true);
    ASSERT_TRUE(s.SetFromMimeText(vmtest::sampleMime().c_str()));
    VmCert signer;
    ASSERT_TRUE(signer.LoadFromFile((m_dir + "/cert.pem").c_str()));
    // cert.pem carries no private key, so the key is passed beside it. loadSigned has no need of
    // this, since a PFX holds both.
    ASSERT_TRUE(s.SetSigningCert2(signer, key)) << s.lastErrorText();
    s.put_SendSigned(true);
    std::string mime = sendingForm(s, false);
    ASSERT_FALSE(mime.empty());
    VmEmail r;
    ASSERT_TRUE(r.SetFromMimeText(mime.c_str()));
    VmCertChain *chain = r.GetSignedByCertChain();
    ASSERT_NE(chain, nullptr) << r.lastErrorText();
    // The signer is its own issuer, so the chain ends with the first certificate and its length is
    // 1.
    EXPECT_EQ(chain->get_NumCerts(), 1);
    delete chain;
}

} // namespace
