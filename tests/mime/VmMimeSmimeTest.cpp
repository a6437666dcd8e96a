// The S/MIME side of the public MIME object against openssl: our detached and opaque
// signatures verify with openssl smime / cms -verify against the root, openssl's signed and
// encrypted messages verify and decrypt here, openssl decrypts our encryption; the result
// lists, the failure texts, and ExtractPartsToFiles against munpack's file set.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "common/MadeDir.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "mime/VmMime.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmXmlCertVault.h"
#include "pki/VmCertChain.h"
#include "system/WinTime.h"
#include "common/TestSkip.h"

namespace {

// The script runs on the first call, and the static keeps the directory for the rest of the
// process, so the tests here share its files. An empty string means that the setup failed, which
// NEED_CERTS turns into a skip.
const std::string &certDir()
{
    static std::string d =
        pkitest::makeDirWith("/tmp/vmsmimeXXXXXX", std::string("sh ") + VELMORA_TEST_DATA_DIR + "/make_smime.sh");
    return d;
}

// The result is a temporary: at(x).c_str() is valid as an argument within one statement, but the
// pointer must not be stored.
std::string at(const std::string &name) { return certDir() + "/" + name; }

// Commands run inside certDir(), so they name files without a path while the C++ side reaches the
// same files through at(). Success is exit status 0, which for a pipeline is that of its last
// command. The output replaces what *out held.
bool sh(const std::string &cmd, std::string *out = nullptr)
{
    std::string o;
    bool ok = testcommon::runTool("cd " + testcommon::shellQuote(certDir()) + " && " + cmd, nullptr, o) == 0;
    if (out)
        *out = o;
    return ok;
}

// This is a macro so that the skip happens in the test body itself. The do/while makes it a single
// statement that takes a semicolon. It belongs before the first use of at() or sh(), which both
// need the directory.
#define NEED_CERTS()                                                                                                   \
    do {                                                                                                               \
        if (certDir().empty())                                                                                         \
            VM_SKIP(peer) << "openssl could not make the S/MIME test certificates";                                    \
    } while (0)

// Gives null when the PFX does not load, so callers assert on the pointer before they dereference
// it.
std::unique_ptr<VmCert> signer()
{
    std::unique_ptr<VmCert> c(new VmCert());
    if (!c->LoadPfxFile(at("signer.pfx").c_str(), "secret"))
        return nullptr;
    return c;
}

// From, To and Subject belong to the message and the Content- fields to its body; the header
// transfer test depends on that difference. Several tests search for the body line by its exact
// text.
const char *kContent = "From: Alice <alice@example.com>\r\n"
                       "To: Bob <bob@example.com>\r\n"
                       "Subject: signed hello\r\n"
                       "Content-Type: text/plain; charset=us-ascii\r\n"
                       "Content-Transfer-Encoding: 7bit\r\n"
                       "\r\n"
                       "Hello, this text is signed.\r\n";

std::string mimeOf(VmMime &m)
{
    VmString s;
    m.GetMime(s);
    return s.getString();
}

// A plain, case-sensitive substring search, used mostly on error logs and on the output of tools.
bool contains(const std::string &s, const char *what) { return s.find(what) != std::string::npos; }

} // namespace

TEST(VmMimeSmime, DetachedSignatureVerifiesWithOpenssl)
{
    NEED_CERTS();
    std::unique_ptr<VmCert> cert = signer();
    ASSERT_TRUE(cert);
    VmMime m;
    ASSERT_TRUE(m.LoadMime(kContent));
    // The setting is on by default and gives the "application/x-pkcs7-signature" names; turning it
    // off gives the protocol without "x-" that is checked below.
    m.put_UseXPkcs7(false);
    m.put_SigningHashAlg("sha256");
    ASSERT_TRUE(m.AddDetachedSignature(*cert)) << m.lastErrorText();
    VmString v;
    m.get_ContentType(v);
    EXPECT_STREQ(v.getString(), "multipart/signed");
    m.get_Protocol(v);
    EXPECT_STREQ(v.getString(), "application/pkcs7-signature");
    m.get_Micalg(v);
    EXPECT_STREQ(v.getString(), "sha256");
    m.get_Boundary(v);
    EXPECT_EQ(strlen(v.getString()), 41u);
    // The signer's certificate is listed straight after signing, without a call to Verify.
    EXPECT_EQ(m.get_NumSignerCerts(), 1);
    // GetPart hands out an object that the caller has to delete, hence the unique_ptr. Part 0 is
    // the signed content and part 1 the signature.
    std::unique_ptr<VmMime> sig(m.GetPart(1));
    sig->get_Filename(v);
    EXPECT_STREQ(v.getString(), "smime.p7s");
    std::unique_ptr<VmMime> content(m.GetPart(0));
    EXPECT_TRUE(content->GetHeaderField("Subject", v)); // not transferred: inside the signed part

    ASSERT_TRUE(m.SaveMime(at("ours_detached.eml").c_str()));
    std::string out;
    // Standard error is merged into the output, so openssl's reason is printed if the check fails.
    EXPECT_TRUE(sh("openssl smime -verify -CAfile ca.pem -in ours_detached.eml -out /dev/null 2>&1", &out)) << out;
    EXPECT_TRUE(sh("openssl cms -verify -CAfile ca.pem -in ours_detached.eml -out /dev/null 2>&1", &out)) << out;

    // Written and loaded again, it verifies here too.
    VmMime again;
    // A second object reads the file, so the verification cannot lean on anything the signing
    // object still holds.
    ASSERT_TRUE(again.LoadMimeFile(at("ours_detached.eml").c_str()));
    EXPECT_TRUE(again.IsSigned());
    EXPECT_TRUE(again.Verify()) << again.lastErrorText();
    EXPECT_EQ(again.get_NumSignerCerts(), 1);
    std::unique_ptr<VmCert> who(again.GetSignerCert(0));
    ASSERT_TRUE(who);
    EXPECT_NE(std::string(who->subjectCN()).find("Signer"), std::string::npos);
    // There is one signer, so index 5 is past the end: the call answers false and leaves the
    // reason in the error text.
    EXPECT_FALSE(again.HasSignatureSigningTime(5));
    EXPECT_TRUE(contains(again.lastErrorText(), "Index out of range."));
}

// gpgsm verifies the detached signature over the content part's bytes as the message
// carries them (the text between the first boundary line and the next boundary).
TEST(VmMimeSmime, DetachedSignatureVerifiesWithGpgsm)
{
    NEED_CERTS();
    if (access("/usr/bin/gpgsm", X_OK) != 0)
        VM_SKIP(package) << "gpgsm is not installed";
    std::unique_ptr<VmCert> cert = signer();
    ASSERT_TRUE(cert);
    VmMime m;
    ASSERT_TRUE(m.LoadMime(kContent));
    m.put_SigningHashAlg("sha256");
    ASSERT_TRUE(m.AddDetachedSignature(*cert)) << m.lastErrorText();
    VmString b;
    m.get_Boundary(b);
    std::string text = mimeOf(m), delim = std::string("--") + b.getString();
    // The closing delimiter has "--" after the boundary, so searching with the line end attached
    // finds an opening one.
    size_t start = text.find(delim + "\r\n");
    ASSERT_NE(start, std::string::npos);
    // Skips the delimiter and its CRLF. With boundary "B" and the text "--B\\r\\nX\\r\\n--B",
    // start becomes 0 + 3 + 2 = 5 and end is found at 6, so the content is "X".
    start += delim.size() + 2;
    // The CRLF before a delimiter belongs to the delimiter and not to the part. Including it would
    // add two bytes that were not signed, and the digest would no longer match.
    size_t end = text.find("\r\n" + delim, start);
    ASSERT_NE(end, std::string::npos);
    ASSERT_TRUE(testcommon::writeFile(at("gpgsm_content.txt"), text.substr(start, end - start)));
    std::unique_ptr<VmMime> sig(m.GetPart(1));
    VmByteData der;
    // gpgsm gets the signature as raw DER, so the body is taken after its transfer encoding has
    // been undone.
    ASSERT_TRUE(sig->GetBodyBinary(der));
    ASSERT_TRUE(testcommon::writeFile(at("gpgsm_sig.p7s"), der.getData(), der.getSize()));
    std::string out;
    // GNUPGHOME points into the test directory, so the user's own keyring is not touched. The
    // root's fingerprint goes into trustlist.txt because gpgsm does not accept an unlisted root on
    // its own. The status is saved in rc before gpgconf stops the daemons; otherwise the command
    // would report how that cleanup went.
    bool ok = sh("export GNUPGHOME=\"$(pwd)/gnupg\" && mkdir -p -m 700 gnupg && "
                 "gpgsm --batch --import ca.pem signer.pem >/dev/null 2>&1 && "
                 "fp=$(gpgsm --batch --with-colons --fingerprint 'Test Root CA' | awk -F: '/^fpr/{print $10; exit}') && "
                 "echo \"$fp S relax\" > gnupg/trustlist.txt && "
                 "gpgsm --batch --disable-crl-checks --verify gpgsm_sig.p7s gpgsm_content.txt 2>&1; rc=$?; "
                 "gpgconf --kill all; exit $rc",
                 &out);
    EXPECT_TRUE(ok) << out;
    EXPECT_TRUE(contains(out, "Good signature")) << out;
}

TEST(VmMimeSmime, DetachedSignatureTransfersHeaders)
{
    NEED_CERTS();
    std::unique_ptr<VmCert> cert = signer();
    ASSERT_TRUE(cert);
    VmMime m;
    ASSERT_TRUE(m.LoadMime(kContent));
    // With true as second argument the message headers move to the outer part. The first test
    // shows the other behaviour, where Subject stays inside the signed part.
    ASSERT_TRUE(m.AddDetachedSignature2(*cert, true)) << m.lastErrorText();
    VmString v;
    EXPECT_TRUE(m.GetHeaderField("Subject", v));
    EXPECT_STREQ(v.getString(), "signed hello");
    m.get_Protocol(v);
    // UseXPkcs7 was not changed here, so the name with "x-" appears.
    EXPECT_STREQ(v.getString(), "application/x-pkcs7-signature");
    std::unique_ptr<VmMime> content(m.GetPart(0));
    // The transferred fields are moved, not copied: the signed part no longer has them.
    EXPECT_FALSE(content->GetHeaderField("Subject", v));
    EXPECT_FALSE(content->GetHeaderField("From", v));
    ASSERT_TRUE(m.SaveMime(at("ours_transfer.eml").c_str()));
    std::string out;
    EXPECT_TRUE(sh("openssl smime -verify -CAfile ca.pem -in ours_transfer.eml -out /dev/null 2>&1", &out)) << out;
}

TEST(VmMimeSmime, OpaqueSignatureVerifiesWithOpenssl)
{
    NEED_CERTS();
    std::unique_ptr<VmCert> cert = signer();
    ASSERT_TRUE(cert);
    VmMime m;
    ASSERT_TRUE(m.LoadMime(kContent));
    // The content is wrapped inside the CMS object here, so the message turns into a single
    // pkcs7-mime part instead of a multipart/signed.
    ASSERT_TRUE(m.ConvertToSigned(*cert)) << m.lastErrorText();
    VmString v;
    m.get_ContentType(v);
    EXPECT_STREQ(v.getString(), "application/x-pkcs7-mime");
    EXPECT_TRUE(m.IsSigned());
    EXPECT_FALSE(m.IsEncrypted());
    ASSERT_TRUE(m.SaveMime(at("ours_opaque.eml").c_str()));
    std::string out;
    EXPECT_TRUE(sh("openssl cms -verify -CAfile ca.pem -in ours_opaque.eml -out opaque_content.txt 2>&1", &out)) << out;
    // openssl wrote this file from the content inside the signature, which shows that the text was
    // embedded and came out whole.
    EXPECT_TRUE(contains(testcommon::readFile(at("opaque_content.txt")), "Hello, this text is signed."));

    // Decrypt on opaque signed data is no decryption.
    EXPECT_FALSE(m.Decrypt());
    EXPECT_TRUE(contains(m.lastErrorText(), "Not an encrypted message"));
    // The refused call must leave the message as it was, so the type is read once more.
    m.get_ContentType(v);
    EXPECT_STREQ(v.getString(), "application/x-pkcs7-mime");
}

// A signing time is a UTCTime up to 2049 and a GeneralizedTime from 2050 on (RFC 5652
// 11.3): openssl signs at a set time (faketime), and both forms read back as that date, with
// its own day name.
TEST(VmMimeSmime, SigningTimeOfEitherFormKeepsItsDate)
{
    NEED_CERTS();
    if (access("/usr/bin/faketime", X_OK) != 0)
        VM_SKIP(package) << "faketime is not installed";
    ASSERT_TRUE(testcommon::writeFile(at("content.eml"), std::string(kContent)));
    const struct {
        // The member named at is reached only as c.at, so at(...) in the loop is still the path
        // helper.
        const char *at, *file, *rfc822;
        // The two years lie on either side of what UTCTime can hold. It has two year digits, and
        // 50 to 99 mean 1950 to 1999, so 1999 reads back from "99" while 2051 would turn into 1951
        // and needs the four-digit form.
        unsigned short year, month, day;
    } cases[] = {
        {"2051-06-15 12:00:00", "signed_2051.eml", "Thu, 15 Jun 2051 12:00:00 GMT", 2051, 6, 15},
        {"1999-03-07 08:30:00", "signed_1999.eml", "Sun, 07 Mar 1999 08:30:00 GMT", 1999, 3, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at);
        std::string out;
        // TZ=UTC makes faketime read the given time as UTC; in another zone the signed hour, and
        // perhaps the day, would differ from the GMT text expected.
        ASSERT_TRUE(sh(std::string("TZ=UTC faketime -f '") + c.at + "' openssl cms -sign -in content.eml -signer signer.pem " +
                           "-inkey signer.key -md sha256 -out " + c.file + " 2>&1",
                       &out))
            << out;
        VmMime m;
        ASSERT_TRUE(m.LoadMimeFile(at(c.file).c_str()));
        // The result is not asserted, so these cases depend on the signing time alone and not on
        // whether the signature is accepted.
        m.Verify();
        ASSERT_TRUE(m.HasSignatureSigningTime(0)) << m.lastErrorText();
        VmString when;
        ASSERT_TRUE(m.GetSignatureSigningTimeStr(0, when)) << m.lastErrorText();
        EXPECT_STREQ(when.getString(), c.rfc822);
        velmora::SYSTEMTIME st;
        // The same time is read a second way, as separate fields, so an error in the text form and
        // one in the conversion can be told apart.
        ASSERT_TRUE(m.GetSignatureSigningTime(0, st)) << m.lastErrorText();
        EXPECT_EQ(st.wYear, c.year);
        EXPECT_EQ(st.wMonth, c.month);
        EXPECT_EQ(st.wDay, c.day);
    }
}

TEST(VmMimeSmime, VerifyTakesOpensslSignatures)
{
    NEED_CERTS();
    ASSERT_TRUE(testcommon::writeFile(at("content.eml"), std::string(kContent)));
    std::string out;
    // Without -nodetach openssl writes a multipart/signed message. The -certfile option adds the
    // root to the certificates it carries, which the chain and issuer checks further down rely on.
    ASSERT_TRUE(sh("openssl cms -sign -in content.eml -signer signer.pem -inkey signer.key -md sha256 "
                   "-certfile ca.pem -out theirs_detached.eml 2>&1",
                   &out))
        << out;
    // With -nodetach the content is embedded, so the loop below covers both layouts with the same
    // expectations.
    ASSERT_TRUE(sh("openssl cms -sign -nodetach -in content.eml -signer signer.pem -inkey signer.key "
                   "-out theirs_opaque.eml 2>&1",
                   &out))
        << out;
    for (const char *file : {"theirs_detached.eml", "theirs_opaque.eml"}) {
        SCOPED_TRACE(file);
        VmMime m;
        ASSERT_TRUE(m.LoadMimeFile(at(file).c_str()));
        EXPECT_TRUE(m.Verify()) << m.lastErrorText();
        EXPECT_EQ(m.get_NumSignerCerts(), 1);
        EXPECT_TRUE(contains(mimeOf(m), "Hello, this text is signed."));
        // Verify also unwraps: the message is no longer signed afterwards but still has its text,
        // and the signer data stays available from the object.
        EXPECT_FALSE(m.IsSigned());
        // openssl writes a signing-time attribute.
        EXPECT_TRUE(m.HasSignatureSigningTime(0)) << m.lastErrorText();
        VmString when;
        EXPECT_TRUE(m.GetSignatureSigningTimeStr(0, when));
        EXPECT_TRUE(contains(when.getString(), "20")) << when.getString();
    }

    // The chain of the signer through the certificates the message carried.
    VmMime c;
    ASSERT_TRUE(c.LoadMimeFile(at("theirs_detached.eml").c_str()));
    ASSERT_TRUE(c.Verify());
    std::unique_ptr<VmCertChain> chain(c.GetSignerCertChain(0));
    ASSERT_TRUE(chain) << c.lastErrorText();
    // The chain consists of the signer's certificate and the root that issued it.
    EXPECT_EQ(chain->get_NumCerts(), 2);
    // An index past the last signer gives null.
    EXPECT_EQ(c.GetSignerCertChain(3), nullptr);
    std::unique_ptr<VmCert> who(c.GetSignerCert(0));
    ASSERT_TRUE(who);
    std::unique_ptr<VmCert> issuer(c.FindIssuer(*who));
    ASSERT_TRUE(issuer) << c.lastErrorText();
    EXPECT_STREQ(issuer->subjectCN(), "Test Root CA");

    // UnwrapSecurity with the summary fields.
    VmMime u;
    ASSERT_TRUE(u.LoadMimeFile(at("theirs_detached.eml").c_str()));
    // UnwrapSecurity verifies, removes the layer and records the outcome in X- header fields of
    // the message, which are read back below.
    EXPECT_TRUE(u.UnwrapSecurity()) << u.lastErrorText();
    EXPECT_TRUE(contains(u.lastErrorText(), "This message was signed, but not encrypted")) << u.lastErrorText();
    EXPECT_TRUE(contains(u.lastErrorText(), "All signatures are valid"));
    VmString v;
    EXPECT_TRUE(u.GetHeaderField("X-NumPartsSigned", v));
    EXPECT_STREQ(v.getString(), "1");
    EXPECT_TRUE(u.GetHeaderField("X-SignaturesValid", v));
    EXPECT_STREQ(v.getString(), "yes");
}

TEST(VmMimeSmime, EncryptionBothWays)
{
    NEED_CERTS();
    std::unique_ptr<VmCert> cert = signer();
    ASSERT_TRUE(cert);
    VmMime m;
    ASSERT_TRUE(m.LoadMime(kContent));
    // Taken before encryption, as the text that decryption has to restore exactly.
    std::string before = mimeOf(m);
    // A build without EnvelopedData support says "not yet" in its log and is skipped; another
    // reason for the failure fails the test.
    if (!m.Encrypt(*cert)) {
        if (contains(m.lastErrorText(), "not yet"))
            VM_SKIP(build) << "the CMS layer does not build EnvelopedData yet";
        FAIL() << m.lastErrorText();
    }
    EXPECT_TRUE(m.IsEncrypted());
    EXPECT_EQ(m.get_NumEncryptCerts(), 1);
    ASSERT_TRUE(m.SaveMime(at("ours_encrypted.eml").c_str()));
    std::string out;
    // openssl decrypts with the recipient's certificate and private key, so this checks our output
    // independently of our own decryption code.
    EXPECT_TRUE(sh("openssl cms -decrypt -in ours_encrypted.eml -recip signer.pem -inkey signer.key "
                   "-out decrypted.eml 2>&1",
                   &out))
        << out;
    EXPECT_TRUE(contains(testcommon::readFile(at("decrypted.eml")), "Hello, this text is signed."));

    // The CryptoAPI options do not exist here: logged, ignored, our CMS code runs.
    m.put_UncommonOptions("MsLegacyVerify,MsLegacyEncrypt");
    EXPECT_TRUE(m.DecryptUsingPfxFile(at("signer.pfx").c_str(), "secret")) << m.lastErrorText();
    // The whole text is compared, not just the body, so header fields must also come back in the
    // same form and order.
    EXPECT_EQ(mimeOf(m), before);
    // The recipient count describes the encryption just removed, so it remains 1 after decrypting.
    EXPECT_EQ(m.get_NumEncryptCerts(), 1);
    // The options set above are still in force, so this second encryption logs that
    // MsLegacyEncrypt is ignored and must still give a message openssl can decrypt.
    ASSERT_TRUE(m.Encrypt(*cert)) << m.lastErrorText();
    EXPECT_TRUE(contains(m.lastErrorText(), "MsLegacyEncrypt is not supported on this platform and is ignored"));
    ASSERT_TRUE(m.SaveMime(at("ours_encrypted2.eml").c_str()));
    EXPECT_TRUE(sh("openssl cms -decrypt -in ours_encrypted2.eml -recip signer.pem -inkey signer.key -out /dev/null 2>&1",
                   &out))
        << out;

    ASSERT_TRUE(testcommon::writeFile(at("content.eml"), std::string(kContent)));
    // The cipher is AES-256 while our own default key length is 128, so Decrypt has to take the
    // cipher from the message and not from the object's settings.
    ASSERT_TRUE(sh("openssl cms -encrypt -aes256 -in content.eml -out theirs_encrypted.eml signer.pem 2>&1", &out))
        << out;
    VmMime t;
    ASSERT_TRUE(t.LoadMimeFile(at("theirs_encrypted.eml").c_str()));
    // The PFX is registered beforehand and Decrypt finds the key there, whereas
    // DecryptUsingPfxFile above got it as an argument.
    ASSERT_TRUE(t.AddPfxSourceFile(at("signer.pfx").c_str(), "secret"));
    EXPECT_TRUE(t.Decrypt()) << t.lastErrorText();
    EXPECT_TRUE(contains(mimeOf(t), "Hello, this text is signed."));
    // The key from a vault: an empty vault object gives nothing, the vault with the PFX does.
    {
        VmMime w;
        ASSERT_TRUE(w.LoadMimeFile(at("theirs_encrypted.eml").c_str()));
        VmXmlCertVault empty, vault;
        // A vault without content is refused at once, and LastMethodSuccess must agree with the
        // returned value.
        EXPECT_FALSE(w.UseCertVault(empty));
        EXPECT_FALSE(w.get_LastMethodSuccess());
        ASSERT_TRUE(vault.AddPfxFile(at("signer.pfx").c_str(), "secret"));
        ASSERT_TRUE(w.UseCertVault(vault)) << w.lastErrorText();
        EXPECT_TRUE(w.Decrypt()) << w.lastErrorText();
        EXPECT_TRUE(contains(mimeOf(w), "Hello, this text is signed."));
    }

    // Signed, then encrypted, by openssl: UnwrapSecurity removes both layers.
    ASSERT_TRUE(sh("openssl cms -sign -in content.eml -signer signer.pem -inkey signer.key -out s.eml 2>&1 && "
                   "openssl cms -encrypt -in s.eml -out se.eml signer.pem 2>&1",
                   &out))
        << out;
    VmMime u;
    ASSERT_TRUE(u.LoadMimeFile(at("se.eml").c_str()));
    // Needed for the outer layer: without the private key UnwrapSecurity could not get at the
    // signature.
    ASSERT_TRUE(u.AddPfxSourceFile(at("signer.pfx").c_str(), "secret"));
    EXPECT_TRUE(u.UnwrapSecurity()) << u.lastErrorText();
    EXPECT_TRUE(contains(u.lastErrorText(), "This message was signed and encrypted"));
    VmString v;
    // The two counts are kept apart, and one layer of each kind gives "1" in both.
    for (const char *f : {"X-NumPartsSigned", "X-NumPartsEncrypted"}) {
        EXPECT_TRUE(u.GetHeaderField(f, v)) << f;
        EXPECT_STREQ(v.getString(), "1");
    }
    for (const char *f : {"X-SignaturesValid", "X-Decrypted"}) {
        EXPECT_TRUE(u.GetHeaderField(f, v)) << f;
        EXPECT_STREQ(v.getString(), "yes");
    }
    EXPECT_TRUE(contains(mimeOf(u), "Hello, this text is signed."));
    // Both questions must be answered no, which shows that the layers are gone and not merely
    // reported as handled.
    EXPECT_FALSE(u.ContainsSignedParts());
    EXPECT_FALSE(u.ContainsEncryptedParts());
}

TEST(VmMimeSmime, FailuresAndEmptyResults)
{
    VmMime m;
    m.SetBodyFromPlainText("just text");
    EXPECT_FALSE(m.Verify());
    EXPECT_TRUE(contains(m.lastErrorText(), "Not a signed message"));
    EXPECT_FALSE(m.Decrypt());
    EXPECT_TRUE(contains(m.lastErrorText(), "Not an encrypted message"));
    // EncryptN works from the certificates added earlier with AddEncryptCert, and with none of
    // them it fails instead of encrypting for nobody.
    EXPECT_FALSE(m.EncryptN());
    EXPECT_TRUE(contains(m.lastErrorText(), "Must first add certificates by calling AddEncryptCert"));
    EXPECT_TRUE(m.IsPlainText());
    // Having nothing to unwrap counts as success, and no summary field is added in that case.
    EXPECT_TRUE(m.UnwrapSecurity());
    VmString v;
    EXPECT_FALSE(m.GetHeaderField("X-NumPartsSigned", v));
    // A certificate object into which nothing was loaded. Encrypting and signing both have to
    // refuse it.
    VmCert empty;
    EXPECT_FALSE(m.Encrypt(empty));
    EXPECT_TRUE(contains(m.lastErrorText(), "Certificate is empty."));
    EXPECT_FALSE(m.AddDetachedSignature(empty));
    // Without a verified signature there are no signers, so index 0 is already out of range.
    EXPECT_EQ(m.GetSignerCert(0), nullptr);
    EXPECT_FALSE(m.HasSignatureSigningTime(0));

    m.get_SigningAlg(v);
    EXPECT_STREQ(v.getString(), "PKCS1-V1_5");
    // The name is accepted in lower case and reads back in its standard upper-case spelling.
    m.put_SigningAlg("rsassa-pss");
    m.get_SigningAlg(v);
    EXPECT_STREQ(v.getString(), "RSASSA-PSS");
    m.get_Pkcs7CryptAlg(v);
    EXPECT_STREQ(v.getString(), "aes");
    // From here on the values are the defaults of an object on which these settings were not
    // touched.
    EXPECT_EQ(m.get_Pkcs7KeyLength(), 128);
    m.get_OaepHash(v);
    EXPECT_STREQ(v.getString(), "sha256");
    m.get_OaepMgfHash(v);
    EXPECT_STREQ(v.getString(), "sha1");
    EXPECT_TRUE(m.get_UseXPkcs7());
    EXPECT_TRUE(m.get_UnwrapExtras());
}

// ExtractPartsToFiles writes the same file set as munpack (which, like us, leaves out the
// text body without a file name).
TEST(VmMimeSmime, ExtractPartsToFilesMatchesMunpack)
{
    if (access("/usr/bin/munpack", X_OK) != 0)
        VM_SKIP(package) << "munpack (mpack) is not installed";
    // Three parts: a text body without a file name, a base64 attachment and a text attachment.
    // Only the last two should become files.
    const char *msg = "From: a@example.com\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n"
                      "--B1\r\nContent-Type: text/plain\r\n\r\nthe body\r\n"
                      "--B1\r\nContent-Type: application/octet-stream; name=\"one.bin\"\r\n"
                      "Content-Disposition: attachment; filename=\"one.bin\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQ=\r\n"
                      "--B1\r\nContent-Type: text/csv; name=\"two.csv\"\r\n"
                      "Content-Disposition: attachment; filename=\"two.csv\"\r\n\r\na,b\r\n1,2\r\n"
                      "--B1--\r\n";
    char ours[] = "/tmp/vmextractXXXXXX", theirs[] = "/tmp/vmmunpackXXXXXX";
    ASSERT_TRUE(mkdtemp(ours) && mkdtemp(theirs));
    // The message lies next to the munpack directory and not inside it, so it does not turn up in
    // the listing that is compared.
    std::string msgPath = std::string(theirs) + ".eml";
    ASSERT_TRUE(testcommon::writeFile(msgPath, std::string(msg)));
    std::string out;
    // The exit status is not looked at; if munpack extracted nothing, the comparison of the two
    // file sets fails.
    testcommon::runTool("munpack -q -C " + testcommon::shellQuote(theirs) + " " + msgPath, nullptr, out);

    VmMime m;
    ASSERT_TRUE(m.LoadMime(msg));
    std::unique_ptr<VmStringArray> paths(m.ExtractPartsToFiles(ours));
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->get_Count(), 2);

    // Collects names into a set, so the order in which readdir returns them does not matter.
    // Entries with a leading dot are left out, which covers "." and "..", and so are munpack's
    // .desc files, which have no counterpart on our side. A directory that cannot be opened gives
    // an empty set.
    auto names = [](const char *dir) {
        std::set<std::string> s;
        if (DIR *d = opendir(dir)) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.' && std::string(e->d_name).find(".desc") == std::string::npos)
                    s.insert(e->d_name);
            closedir(d);
        }
        return s;
    };
    EXPECT_EQ(names(ours), names(theirs));
    // munpack rewrites the line ends of text parts; the binary part is byte for byte the same.
    EXPECT_EQ(testcommon::readFile(std::string(ours) + "/two.csv"), "a,b\r\n1,2");
    EXPECT_EQ(testcommon::readFile(std::string(ours) + "/one.bin"), testcommon::readFile(std::string(theirs) + "/one.bin"));
    testcommon::runTool("rm -rf " + testcommon::shellQuote(ours) + " " + testcommon::shellQuote(theirs) + " " +
                            testcommon::shellQuote(msgPath),
                        nullptr, out);
}

// Without a SigningHashAlg the signature is made with SHA-256 (micalg and the CMS digest, as
// openssl reads them); "sha1" is still taken when asked for, and a name the library does not
// know, an empty one and one of blanks alone mean SHA-256 (the hash table's lookup alone gives
// SHA-1 for those).
TEST(VmMimeSmime, DefaultSigningHashIsSha256)
{
    NEED_CERTS();
    std::unique_ptr<VmCert> cert = signer();
    ASSERT_TRUE(cert);
    struct {
        // A name to set, or null for the case where the setter is not called at all.
        const char *set;  // null: left at its default
        const char *micalg;
        const char *opensslDigest;
    } cases[] = {{nullptr, "sha256", "sha256"}, {"sha1", "sha1", "sha1"}, {"no-such-hash", "sha256", "sha256"},
                 {"", "sha256", "sha256"},      {" \t", "sha256", "sha256"}};
    for (auto &c : cases) {
        VmMime m;
        ASSERT_TRUE(m.LoadMime(kContent));
        VmString v;
        if (c.set) {
            m.put_SigningHashAlg("sha1");  // a change back, not only the default kept
            m.put_SigningHashAlg(c.set);
            m.get_SigningHashAlg(v);
            // Setting "no-such-hash" after "sha1" must read back "sha256". If the setter merely
            // ignored an unknown name, the earlier "sha1" would still be there and the check would
            // fail.
            EXPECT_STREQ(v.getString(), c.micalg) << "[" << c.set << "]";
        } else {
            m.get_SigningHashAlg(v);
            EXPECT_STREQ(v.getString(), "sha256");
        }
        ASSERT_TRUE(m.AddDetachedSignature(*cert)) << m.lastErrorText();
        m.get_Micalg(v);
        EXPECT_STREQ(v.getString(), c.micalg) << "[" << (c.set ? c.set : "default") << "]";
        ASSERT_TRUE(m.SaveMime(at("hash_default.eml").c_str()));
        std::string out;
        EXPECT_TRUE(sh("openssl cms -verify -CAfile ca.pem -in hash_default.eml -out /dev/null 2>&1", &out)) << out;
        // The first command takes the signature out of the multipart as PEM, and the second prints
        // its structure, so the digest is read from the CMS data and not from the micalg
        // parameter.
        ASSERT_TRUE(sh("openssl smime -pk7out -in hash_default.eml | openssl cms -cmsout -print -inform PEM", &out));
        // The blank at the end closes the name: "algorithm: sha256 " does not match a signature
        // algorithm such as sha256WithRSAEncryption.
        const std::string want = std::string("algorithm: ") + c.opensslDigest + " ";
        EXPECT_NE(out.find(want), std::string::npos) << (c.set ? c.set : "default") << "\n" << out;
    }
}

// How Pkcs7CryptAlg reads a name: what it reads back as, whether Encrypt then succeeds, and the
// content cipher openssl finds in the enveloped data.
TEST(VmMimeSmime, Pkcs7CryptAlgNamesAndTheCipherWritten)
{
    NEED_CERTS();
    std::unique_ptr<VmCert> cert = signer();
    ASSERT_TRUE(cert);
    const struct {
        const char *name;
        // Length in bits. It is passed on as given, including lengths the cipher does not have:
        // 100 makes AES fail, while RC2 falls back to 128.
        int keyLength;
        // Not enough to tell the cipher: "3des" and "des" both read back as "des", yet the rows
        // give des-ede3-cbc for one and des-cbc for the other.
        const char *readBack;
        const char *cipher;  // openssl's name of the content cipher; null: Encrypt fails
        // Rows that leave this out get null and skip the extra check. The newline at the end of
        // the RC2 values makes sure that the printed number ends there.
        const char *detail = nullptr;  // more of openssl's print of the algorithm
    } cases[] = {
        {"aes", 128, "aes", "aes-128-cbc"},
        {" AES ", 256, "aes", "aes-256-cbc"},
        {"Rijndael", 192, "aes", "aes-192-cbc"},
        {"aes-256", 128, "aes", "aes-128-cbc"},  // the length is Pkcs7KeyLength's, not the name's
        {"bogus", 128, "aes", "aes-128-cbc"},
        {"", 128, "aes", "aes-128-cbc"},
        {"des-ede3", 128, "aes", "aes-128-cbc"},
        {"3des", 128, "des", "des-ede3-cbc"},
        {"3-DES", 168, "des", "des-ede3-cbc"},
        {"tripledes", 192, "des", "des-ede3-cbc"},
        {"tdes", 128, "des", "des-ede3-cbc"},
        {"des", 40, "des", "des-cbc"},
        {"rc2", 128, "rc2", "rc2-cbc", ":3A\n"},  // the RC2 version (INTEGER) of 128 effective bits
        {"rc2", 40, "rc2", "rc2-cbc", ":A0\n"},
        {"rc2", 100, "rc2", "rc2-cbc", ":3A\n"},  // not a multiple of 8: 128
        {"aes", 100, "aes", nullptr},
        {"twofish", 128, "twofish", nullptr},
        {"blowfish", 128, "blowfish", nullptr},
        {"chacha20", 256, "chacha", nullptr},
        {"arcfour", 128, "arc4", nullptr},
        {"rc4", 128, "arc4", nullptr},
        {"none", 128, "none", nullptr},
        {"pbes2", 128, "pbes2", nullptr},
        {"pki", 128, "pki", nullptr},
        {"blowfish_old", 128, "blowfish_old", nullptr},
    };
    // Counts the rows that encrypt, so each gets a file of its own and none overwrites another.
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("[") + c.name + "] " + std::to_string(c.keyLength));
        VmMime m;
        ASSERT_TRUE(m.LoadMime(kContent));
        m.put_Pkcs7CryptAlg(c.name);
        m.put_Pkcs7KeyLength(c.keyLength);
        EXPECT_STREQ(m.pkcs7CryptAlg(), c.readBack);
        bool ok = m.Encrypt(*cert);
        EXPECT_EQ(ok, c.cipher != nullptr) << m.lastErrorText();
        // Also entered when the outcome differs from the table, so a row that failed unexpectedly
        // is not saved and printed as if it had been encrypted.
        if (!ok || !c.cipher) {
            // Length 100 stands for the bad AES length here, because the RC2 row with 100 succeeds
            // and does not reach this branch. The other failing rows have names that are
            // recognised but have no content cipher.
            const char *why = c.keyLength == 100 ? "AES key length must be 128, 192 or 256."
                                                 : "Unsupported content encryption algorithm";
            EXPECT_TRUE(contains(m.lastErrorText(), why)) << m.lastErrorText();
            EXPECT_FALSE(contains(mimeOf(m), "pkcs7-mime"));  // the part is unchanged
            continue;
        }
        std::string file = "alg" + std::to_string(i++) + ".eml";
        ASSERT_TRUE(m.SaveMime(at(file).c_str()));
        std::string out;
        // openssl only prints the structure here and decrypts nothing, so no key is needed and the
        // cipher name comes straight from the message.
        ASSERT_TRUE(sh("openssl cms -cmsout -print -in " + file + " 2>&1", &out)) << out;
        // openssl prints the object identifier in brackets after the name. Including " (" ends the
        // name, so "des-cbc (" cannot match a line that names des-ede3-cbc.
        EXPECT_TRUE(contains(out, (std::string("algorithm: ") + c.cipher + " (").c_str())) << out;
        if (c.detail) {
            EXPECT_TRUE(contains(out, c.detail)) << out;
        }
    }
}
