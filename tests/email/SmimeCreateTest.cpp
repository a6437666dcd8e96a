// Our signed and encrypted e-mails checked by other readers: openssl cms -verify and -decrypt,
// gpgsm --verify (with the test CA in a temporary home) and NSS cmsutil -D; and read back by
// our own unwrapping. Also the header rules of the three S/MIME forms and their failures.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "EmailTestCorpus.h"
#include "SmimeTestUtil.h"
#include "common/TestFiles.h"
#include "common/TestTools.h"
#include "email/Email2.h"
#include "pkcs/Cades.h"
#include "pkcs/Pkcs7.h"
#include "encoding/ContentCoding.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace vmtest;

namespace {

// A mixed message with an 8bit UTF-8 text, a line that starts with a dot and a six-byte attachment
// (AAECAwQF is the bytes 0 to 5). The literal is split before "e from our signer" because a hex
// escape takes every hex digit that follows it: joined, \x9f and the e would be read as one
// escape. The tests search for the plain ASCII tail "e from our signer", so they do not depend on
// how a tool shows the umlauts.
const char kSource[] =
    "From: Alice <alice@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: Signed by us\r\n"
    "Disposition-Notification-To: alice@example.com\r\nVMX-Bounce-Address: alice@example.com\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mm\"\r\n\r\n"
    "--mm\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    "Gr\xc3\xbc\xc3\x9f" "e from our signer\r\n.a line with a dot\r\n"
    "--mm\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\nAAECAwQF\r\n--mm--\r\n";

// Writes the e-mail as it would go out. With the "VMX-" prefix given, fields whose names start
// with it stay in the object but are missing from the text, which the first test checks from both
// sides.
std::string mimeOf(Email2 &e)
{
    LogNull log;
    StringBuffer sb;
    e.getMimeSb3(sb, "VMX-", log);
    return std::string(sb.getString(), sb.getSize());
}

// Fixtures and results share one directory, so each test uses its own file names; reusing a name
// overwrites the earlier result.
std::string path(const std::string &name)
{
    return smimetest::dir() + "/" + name;
}

// Returns the tool's exit code, which is what most checks compare with 0. The captured output is
// handed over only when the caller asks for it.
int run(const std::string &cmd, std::string *out = nullptr)
{
    std::string o;
    int rc = testcommon::runTool(cmd, nullptr, o);
    if (out)
        *out = o;
    return rc;
}

} // namespace

TEST(SmimeCreate, MultipartSignedPassesOpensslGpgsmAndCmsutil)
{
    if (smimetest::dir().empty())
        VM_SKIP(peer) << "openssl cannot make the test CA";
    LogNull log;
    smimetest::Repo repo({"alice", "ca"}, false, log);
    {
        Certificate *alice = smimetest::cert("alice", true, log);
        ASSERT_TRUE(alice);
        // The test drops its own reference right after adding the certificate. Signing further
        // down still finds alice through the repository.
        repo.get()->addCertificate(alice, log);
        alice->decRefCount();
    }
    std::unique_ptr<Email2> src(loadEmail(kSource, log));
    ASSERT_TRUE(src);
    // Sets the digest name explicitly; the two other tests leave it out and cover the default.
    src->setMicalg("sha256", log);
    // The mail manager signs first and then looks at the encrypt flag: signing keeps both.
    src->setSendSigned(true);
    src->setSendEncrypted(true);
    _clsCades cades;
    std::unique_ptr<Email2> signedMail(
        src->createMultipartSigned(true, false, false, cades, "smime.p7s", repo.get(), log));
    ASSERT_TRUE(signedMail);
    EXPECT_TRUE(src->getSendSigned());
    EXPECT_TRUE(src->getSendEncrypted());
    // The content is the mixed tree as built (not rearranged by the loaders' repairs).
    ASSERT_TRUE(signedMail->getPart(0));
    // In multipart/signed the first part is the signed content and the second the signature, so
    // the order of the two parts matters to every reader.
    EXPECT_TRUE(signedMail->getPart(0)->isMultipartMixed());
    EXPECT_TRUE(signedMail->equalsContentType("multipart/signed"));
    EXPECT_STREQ(signedMail->m_contentType.m_protocol.getString(), "application/pkcs7-signature");
    EXPECT_STREQ(signedMail->m_contentType.m_micalg.getString(), "sha256");
    StringBuffer v;
    // Set because the source carries data.bin. The message without an attachment in the last test
    // gets no such field at all, rather than one saying "no".
    EXPECT_TRUE(signedMail->getHeaderFieldUtf8("X-MS-Has-Attach", v));
    EXPECT_STREQ(v.getString(), "yes");
    // The detached form drops the receipt request from its header, while the opaque form in the
    // next test keeps it.
    EXPECT_FALSE(signedMail->hasHeaderField("Disposition-Notification-To"));
    EXPECT_TRUE(signedMail->hasHeaderField("VMX-Bounce-Address"));
    ASSERT_EQ(signedMail->getNumParts(), 2);
    EXPECT_TRUE(signedMail->getPart(1)->equalsContentType("application/pkcs7-signature"));
    // The signing certificate found by address is kept.
    DataBuffer kept;
    EXPECT_TRUE(src->getSigningCert(kept));

    std::string mime = mimeOf(*signedMail);
    EXPECT_EQ(mime.find("VMX-"), std::string::npos);
    ASSERT_TRUE(testcommon::writeFile(path("ours_signed.eml"), mime));
    std::string content;
    // openssl parses the MIME structure itself here, so exit code 0 covers the layout of the parts
    // as well as the signature and the chain up to the test CA.
    EXPECT_EQ(run("openssl cms -verify -in " + path("ours_signed.eml") + " -CAfile " + path("ca.pem") + " -out " +
                  path("ours_signed.out")),
              0)
        << mime;
    content = testcommon::readFile(path("ours_signed.out"));
    EXPECT_NE(content.find("e from our signer"), std::string::npos);
    EXPECT_EQ(content.find("VMX-Bounce-Address"), std::string::npos);

    // Our own reader: one valid signature by alice, the plain message in place.
    std::unique_ptr<Email2> back(loadEmail(mime, log));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getCommon()->m_numSigned, 1);
    EXPECT_TRUE(back->getCommon()->m_allSigsValid);
    // Only data.bin counts: the signature part must not show up as an attachment once the message
    // is unwrapped.
    EXPECT_EQ(back->getNumAttachments(log), 1);

    // The signed bytes and the signature as separate files for gpgsm and cmsutil.
    std::string script =
        "import sys,re,base64\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "b=re.search(rb'boundary=\"?([^\";\\r\\n]+)',d).group(1)\n"
        "parts=d.split(b'--'+b)\n"
        "body=parts[1][2:-2]\n"
        "sig=parts[2]; sig=sig[sig.index(b'\\r\\n\\r\\n')+4:]\n"
        "open(sys.argv[1]+'.content','wb').write(body)\n"
        "open(sys.argv[1]+'.p7s','wb').write(base64.b64decode(b''.join(sig.split())))\n";
    std::string pyOut;
    // runPython passes its own temporary file as sys.argv[1], so the added lines put the path of
    // the signed mail there instead. The script takes the first boundary, which is the outer one,
    // and cuts the line break after the opening delimiter and the one before the next. Both belong
    // to the delimiters and not to the signed bytes; keeping either would change the digest.
    ASSERT_TRUE(runPython("import sys\nsys.argv=[sys.argv[0],'" + path("ours_signed.eml") + "']\n" + script, "",
                          pyOut));
    // Checks the split files before the other tools use them. With -binary openssl does not
    // translate line ends, so the content is hashed exactly as cut out.
    EXPECT_EQ(run("openssl cms -verify -binary -inform DER -in " + path("ours_signed.eml.p7s") + " -content " +
                  path("ours_signed.eml.content") + " -CAfile " + path("ca.pem") + " -out /dev/null"),
              0);
    if (access("/usr/bin/gpgsm", X_OK) == 0) {
        std::string home = path("gnupg");
        std::string fpr;
        // gpgsm names trusted roots by SHA-1 fingerprint without colons: "Fingerprint=AB:CD"
        // becomes "ABCD". The trailing newline has to go, or the rest of the trust entry would
        // land on a line of its own.
        run("openssl x509 -in " + path("ca.pem") + " -noout -fingerprint -sha1 | sed 's/.*=//; s/://g'", &fpr);
        while (!fpr.empty() && (fpr.back() == '\n' || fpr.back() == '\r'))
            fpr.pop_back();
        // A private home keeps the user's own keys and trust list out of the test. The trust entry
        // makes the test CA an accepted root without a prompt, which batch mode could not answer.
        std::string setup = "mkdir -p " + home + " && chmod 700 " + home + " && echo disable-crl-checks > " + home +
                            "/gpgsm.conf && echo '" + fpr + " S relax' > " + home + "/trustlist.txt && gpgsm --homedir " +
                            home + " --batch --import " + path("ca.pem") + " " + path("alice.pem");
        ASSERT_EQ(run(setup), 0);
        EXPECT_EQ(run("gpgsm --homedir " + home + " --batch --disable-crl-checks --verify " +
                      path("ours_signed.eml.p7s") + " " + path("ours_signed.eml.content")),
                  0);
        // gpgsm starts background daemons for this home; they would otherwise outlive the test.
        run("gpgconf --homedir " + home + " --kill all");
    }
    if (access("/usr/bin/cmsutil", X_OK) == 0 && access("/usr/bin/certutil", X_OK) == 0) {
        std::string db = path("nssdb");
        // The C in the second trust field makes the CA trusted for e-mail, which the signer's
        // chain needs. The empty password keeps certutil from asking for one.
        ASSERT_EQ(run("mkdir -p " + db + " && certutil -N -d " + db + " --empty-password && certutil -A -d " + db +
                      " -n ca -t CT,C,C -i " + path("ca.pem")),
                  0);
        std::string out;
        // The signature is detached, so -c supplies the content. Standard error is merged in to
        // show the tool's reason when the check fails.
        EXPECT_EQ(run("cmsutil -D -d " + db + " -i " + path("ours_signed.eml.p7s") + " -c " +
                          path("ours_signed.eml.content") + " -u 5 -h 1 2>&1",
                      &out),
                  0)
            << out;
        EXPECT_NE(out.find("signer0.status=GoodSignature"), std::string::npos) << out;
    }
}

TEST(SmimeCreate, OpaqueSignedAndEncrypted)
{
    if (smimetest::dir().empty())
        VM_SKIP(peer) << "openssl cannot make the test CA";
    LogNull log;
    // alice signs and bob receives. The same repository later serves our own reader for
    // decrypting, so bob's private key has to be reachable through it.
    smimetest::Repo repo({"ca"}, false, log);
    for (const char *who : {"alice", "bob"}) {
        Certificate *c = smimetest::cert(who, true, log);
        ASSERT_TRUE(c);
        repo.get()->addCertificate(c, log);
        c->decRefCount();
    }
    std::unique_ptr<Email2> src(loadEmail(kSource, log));
    ASSERT_TRUE(src);
    _clsCades cades;
    // Without a micalg the digest is SHA-256 and the type says so.
    std::unique_ptr<Email2> opaque(src->createSignedData(false, false, false, cades, "smime.p7m", repo.get(), log));
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(opaque->equalsContentType("application/pkcs7-mime"));
    EXPECT_STREQ(opaque->m_contentType.m_smimeType.getString(), "signed-data");
    EXPECT_STREQ(opaque->m_contentType.m_micalg.getString(), "sha256");
    EXPECT_TRUE(opaque->hasHeaderField("Disposition-Notification-To"));
    std::string mime = mimeOf(*opaque);
    ASSERT_TRUE(testcommon::writeFile(path("ours_opaque.eml"), mime));
    EXPECT_EQ(run("openssl cms -verify -in " + path("ours_opaque.eml") + " -CAfile " + path("ca.pem") + " -out " +
                  path("ours_opaque.out")),
              0);
    EXPECT_NE(testcommon::readFile(path("ours_opaque.out")).find("e from our signer"), std::string::npos);
    std::unique_ptr<Email2> back(loadEmail(mime, log));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getCommon()->m_numSigned, 1);
    EXPECT_TRUE(back->getCommon()->m_allSigsValid);

    // Encryption for three recipients of which one has no certificate fails.
    std::unique_ptr<Email2> three(loadEmail(kSource, log));
    // The source already goes to bob, so the recipients are bob (To), alice (Cc) and nobody (Bcc).
    // The first two are found and logged, yet the result is null: no mail is made that one
    // recipient could not read.
    three->addRecipient(Email2::kCc, "", "alice@example.com", log);
    three->addRecipient(Email2::kBcc, "", "nobody@example.com", log);
    LogBaseCapture cap;
    EXPECT_EQ(three->createPkcs7Mime(2, 128, 7, 1, true, "smime.p7m", repo.get(), cap.log()), nullptr);
    EXPECT_NE(cap.text().find("Failed to find one or more certificates for encryption"), std::string::npos);
    EXPECT_NE(cap.text().find("to_certDN"), std::string::npos);
    EXPECT_NE(cap.text().find("cc_certDN"), std::string::npos);

    // One encryption run: the cipher number and key length passed to createPkcs7Mime, the RSA key
    // transport (PKCS#1 v1.5 or OAEP), and the name openssl must print for the result.
    struct Enc {
        int cipher;
        int bits;
        bool pkcs15;
        const char *opensslName;
    };
    const Enc encs[] = {{2, 128, true, "aes-128-cbc"}, {2, 256, false, "aes-256-cbc"}, {7, 168, true, "des-ede3-cbc"}};
    // NSS with bob's key, for cmsutil.
    bool nss = access("/usr/bin/cmsutil", X_OK) == 0 && access("/usr/bin/pk12util", X_OK) == 0;
    // A database separate from the first test's, since certutil -N creates a new one. pk12util
    // imports PKCS#12 only, so openssl first packs bob's certificate and key into that form.
    std::string db = path("nssdb_enc");
    if (nss) {
        ASSERT_EQ(run("mkdir -p " + db + " && certutil -N -d " + db + " --empty-password && openssl pkcs12 -export -in " +
                      path("bob.pem") + " -inkey " + path("bob.key") + " -out " + path("bob.p12") +
                      " -passout pass:pw -name bob && pk12util -i " + path("bob.p12") + " -d " + db + " -W pw -K ''"),
                  0);
    }
    for (const Enc &c : encs) {
        // Each round encrypts the same source again and overwrites ours_enc.eml, so all checks of
        // a round must finish before the next begins.
        std::unique_ptr<Email2> enc(src->createPkcs7Mime(c.cipher, c.bits, 7, 1, c.pkcs15, "smime.p7m", repo.get(), log));
        ASSERT_TRUE(enc) << c.opensslName;
        EXPECT_STREQ(enc->m_contentType.m_smimeType.getString(), "enveloped-data");
        std::string em = mimeOf(*enc);
        ASSERT_TRUE(testcommon::writeFile(path("ours_enc.eml"), em));
        std::string out;
        EXPECT_EQ(run("openssl cms -decrypt -in " + path("ours_enc.eml") + " -recip " + path("bob.pem") + " -inkey " +
                      path("bob.key") + " -out " + path("ours_enc.out")),
                  0)
            << c.opensslName;
        EXPECT_NE(testcommon::readFile(path("ours_enc.out")).find("e from our signer"), std::string::npos);
        // NSS reads no RSAES-OAEP key transport in CMS (openssl's OAEP messages fail the same
        // way), so it checks the PKCS#1 v1.5 ones.
        if (nss && c.pkcs15) {
            std::string nssOut;
            // cmsutil reads a bare CMS structure, not an e-mail, so the MIME wrapping is taken off
            // first.
            ASSERT_EQ(run("openssl cms -cmsout -in " + path("ours_enc.eml") + " -outform DER -out " + path("ours_enc.der")),
                      0);
            EXPECT_EQ(run("cmsutil -D -d " + db + " -p '' -i " + path("ours_enc.der"), &nssOut), 0) << c.opensslName;
            EXPECT_NE(nssOut.find("e from our signer"), std::string::npos) << c.opensslName;
        }
        // Decrypting succeeds with whatever cipher the message names, so only the printed
        // structure shows that the requested one was used.
        run("openssl cms -cmsout -print -in " + path("ours_enc.eml"), &out);
        EXPECT_NE(out.find(c.opensslName), std::string::npos) << out.substr(0, 2000);
        // Passing the repository lets the loader find bob's key and unwrap while loading; the
        // attachment count then comes from the decrypted content.
        std::unique_ptr<Email2> dec(loadEmail(em, log, repo.get()));
        ASSERT_TRUE(dec);
        EXPECT_EQ(dec->getCommon()->m_numEncrypted, 1);
        EXPECT_TRUE(dec->getCommon()->m_allDecrypted);
        EXPECT_EQ(dec->getNumAttachments(log), 1);
    }

    // "MsLegacyEncrypt" is logged and ignored: our own CMS code encrypts.
    {
        LogBaseCapture legacy;
        // The option travels in the log object, so a log of its own keeps it away from the other
        // encryptions.
        legacy.log().m_uncommonOptions.setString("MsLegacyEncrypt");
        std::unique_ptr<Email2> enc(src->createPkcs7Mime(2, 128, 7, 1, true, "smime.p7m", repo.get(), legacy.log()));
        EXPECT_TRUE(enc);
        EXPECT_NE(legacy.text().find("MsLegacyEncrypt is not supported on this platform and is ignored"),
                  std::string::npos);
    }

    // Sign, then encrypt the signed e-mail: openssl decrypts and verifies; we unwrap both.
    std::unique_ptr<Email2> sig(src->createMultipartSigned(false, false, false, cades, "smime.p7s", repo.get(), log));
    ASSERT_TRUE(sig);
    std::unique_ptr<Email2> both(sig->createPkcs7Mime(2, 256, 7, 1, true, "smime.p7m", repo.get(), log));
    ASSERT_TRUE(both);
    std::string bm = mimeOf(*both);
    ASSERT_TRUE(testcommon::writeFile(path("ours_both.eml"), bm));
    // The shell reports the status of the last command in a pipe, so the verify step decides. A
    // failed decryption still shows, because verify then gets no signed message to read.
    EXPECT_EQ(run("openssl cms -decrypt -in " + path("ours_both.eml") + " -recip " + path("bob.pem") + " -inkey " +
                  path("bob.key") + " | openssl cms -verify -CAfile " + path("ca.pem") + " -out /dev/null"),
              0);
    std::unique_ptr<Email2> unwrapped(loadEmail(bm, log, repo.get()));
    ASSERT_TRUE(unwrapped);
    // A single load removes both layers, the envelope first and then the signature inside it, and
    // counts each once.
    EXPECT_EQ(unwrapped->getCommon()->m_numEncrypted, 1);
    EXPECT_EQ(unwrapped->getCommon()->m_numSigned, 1);
    EXPECT_TRUE(unwrapped->getCommon()->m_allSigsValid);
    EXPECT_TRUE(unwrapped->getCommon()->m_allDecrypted);
}

TEST(SmimeCreate, NoAttachmentNoMicalg)
{
    if (smimetest::dir().empty())
        VM_SKIP(peer) << "openssl cannot make the test CA";
    LogNull log;
    // Only alice is in this repository: neither the CA nor the recipient bob is needed to sign.
    smimetest::Repo repo({"alice"}, true, log);
    std::unique_ptr<Email2> src(loadEmail("From: alice@example.com\r\nTo: bob@example.com\r\nSubject: s\r\n"
                                          "Content-Type: text/plain\r\n\r\nJust text\r\n",
                                          log));
    ASSERT_TRUE(src);
    _clsCades cades;
    std::unique_ptr<Email2> s(src->createMultipartSigned(false, false, false, cades, "smime.p7s", repo.get(), log));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->hasHeaderField("X-MS-Has-Attach"));
    EXPECT_STREQ(s->m_contentType.m_micalg.getString(), "sha256");
    // Loaded without any repository, the signature still has to count as valid.
    std::unique_ptr<Email2> back(loadEmail(mimeOf(*s), log));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getCommon()->m_numSigned, 1);
    EXPECT_TRUE(back->getCommon()->m_allSigsValid);

    // Without a certificate for the sender, signing fails with the reason.
    std::unique_ptr<Email2> other(loadEmail("From: carol@example.com\r\nSubject: s\r\n\r\nx\r\n", log));
    LogBaseCapture cap;
    // carol has no certificate in the repository. The call returns null rather than an unsigned
    // mail, and the reason is found only in the log.
    EXPECT_EQ(other->createMultipartSigned(false, false, false, cades, "smime.p7s", repo.get(), cap.log()), nullptr);
    EXPECT_NE(cap.text().find("Failed to find certificate for detached digital signature"), std::string::npos);
}
