// Example: S/MIME sign-and-encrypt of an e-mail, then decrypting and verifying it (VmEmail,
// VmMime, VmCert).
//
// Uses only the installed public headers. Build it with the small project in examples/smime/
// (find_package(velmora)), or with pkg-config:
//   c++ -std=c++17 smime_example.cpp $(pkg-config --static --cflags --libs velmora)
// Run it with a scratch directory (default /tmp). It makes two certificates with openssl,
// Alice's (the signer, as a PFX with its private key) and Bob's (the recipient), composes an
// e-mail, signs it with Alice's key (SHA-256), encrypts it for Bob's certificate and saves the
// result as an .eml file. openssl then decrypts that file with Bob's key and verifies Alice's
// signature, and the library does the same when it loads the message with Bob's PFX.
//
// VmEmail's SendSigned and SendEncrypted apply when a mail manager sends the e-mail, not to
// SaveEml or GetMime: to write a protected message to a file, convert its MIME with VmMime as
// below. The last line is "smime example ok" when every step went right.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <velmora/api/VmString.h>
#include <velmora/email/VmEmail.h>
#include <velmora/mime/VmMime.h>
#include <velmora/pkcs/VmCert.h>

namespace {

int g_failures = 0;
std::string g_dir;

template <class H>
void check(bool ok, const char *what, H *h)
{
    if (ok)
        return;
    ++g_failures;
    std::printf("FAILED: %s\n%s\n", what, h ? h->lastErrorText() : "");
}

bool sh(const std::string &cmd) { return std::system(("cd '" + g_dir + "' && " + cmd + " > /dev/null 2>&1").c_str()) == 0; }

// A self-signed certificate for an e-mail address, with its key and a PFX of both.
bool makeIdentity(const std::string &name, const std::string &email)
{
    return sh("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=" + name + "/emailAddress=" + email +
              "' -addext subjectAltName=email:" + email + " -addext keyUsage=critical,digitalSignature,keyEncipherment" +
              " -addext extendedKeyUsage=emailProtection -keyout " + name + ".key -out " + name + ".pem") &&
           sh("openssl pkcs12 -export -in " + name + ".pem -inkey " + name + ".key -passout pass:secret -out " + name +
              ".pfx");
}

} // namespace

int main(int argc, char **argv)
{
    g_dir = argc > 1 ? argv[1] : "/tmp";
    if (!makeIdentity("alice", "alice@example.test") || !makeIdentity("bob", "bob@example.test")) {
        std::printf("openssl could not make the certificates\n");
        return 1;
    }
    std::string emlPath = g_dir + "/protected.eml";

    // 1. Compose, sign with Alice's key, encrypt for Bob.
    {
        VmEmail email;
        email.put_Subject("Quarterly figures");
        email.put_From("Alice <alice@example.test>");
        check(email.AddTo("Bob", "bob@example.test"), "AddTo", &email);
        email.put_Body("The figures are attached in spirit.\r\n");
        VmString mimeText;
        check(email.GetMime(mimeText), "GetMime", &email);

        VmCert alice, bob;
        check(alice.LoadPfxFile((g_dir + "/alice.pfx").c_str(), "secret"), "load Alice's PFX", &alice);
        check(bob.LoadFromFile((g_dir + "/bob.pem").c_str()), "load Bob's certificate", &bob);

        VmMime mime;
        check(mime.LoadMime(mimeText.getString()), "LoadMime", &mime);
        mime.put_SigningHashAlg("sha256");
        check(mime.ConvertToSigned(alice), "ConvertToSigned", &mime); // application/pkcs7-mime signed-data
        check(mime.Encrypt(bob), "Encrypt", &mime);                   // enveloped-data for Bob
        VmString out;
        check(mime.GetMime(out), "GetMime of the protected message", &mime);
        std::ofstream(emlPath, std::ios::binary) << out.getString();
    }

    // 2. openssl decrypts with Bob's key and checks Alice's signature.
    bool opensslOk = sh("openssl smime -decrypt -in protected.eml -recip bob.pem -inkey bob.key -out signed.eml") &&
                     sh("openssl smime -verify -in signed.eml -CAfile alice.pem -purpose any -out content.txt");
    std::printf("openssl decrypts and verifies: %s\n", opensslOk ? "yes" : "no");
    check(opensslOk, "openssl smime -decrypt, -verify", (VmEmail *)nullptr);

    // 3. The library loads it with Bob's PFX as the decryption source: the e-mail comes back
    //    decrypted, with the signature checked.
    {
        VmEmail email;
        check(email.AddPfxSourceFile((g_dir + "/bob.pfx").c_str(), "secret"), "AddPfxSourceFile", &email);
        check(email.LoadEml(emlPath.c_str()), "LoadEml", &email);
        std::printf("subject: %s\nencrypted: %d, signed: %d, signatures valid: %d\n", email.subject(),
                    email.get_ReceivedEncrypted(), email.get_ReceivedSigned(), email.get_SignaturesValid());
        check(std::string(email.subject()) == "Quarterly figures", "subject after decryption", &email);
        check(email.get_ReceivedEncrypted() && email.get_ReceivedSigned() && email.get_SignaturesValid(),
              "decrypted and verified", &email);
    }

    if (g_failures)
        return 1;
    std::printf("smime example ok\n");
    return 0;
}
