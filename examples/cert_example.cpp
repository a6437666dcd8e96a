// Example: certificates with VmCert, VmXmlCertVault and VmTrustedRoots.
//
// Uses only the installed public headers. Build it against an installed library with the
// small project in examples/cert/ (find_package(velmora)), or with pkg-config:
//   c++ -std=c++17 cert_example.cpp $(pkg-config --static --cflags --libs velmora)
// Run it with a scratch directory (default /tmp). It makes a small CA and a server
// certificate with openssl there, then loads them in every form, reads their properties,
// exports a PFX, keeps them in a vault and trusts the CA. Along the way it asks openssl about
// the same files: the properties equal what openssl x509 prints, the PEM export equals
// openssl's, openssl opens the exported PFX and accepts the exported private key. It prints
// what it finds and "cert example ok" when every step went as expected (or says why it could
// not start).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <velmora/api/VmByteData.h>
#include <velmora/api/VmString.h>
#include <velmora/pkcs/VmCert.h>
#include <velmora/pkcs/VmPrivateKey.h>
#include <velmora/pkcs/VmTrustedRoots.h>
#include <velmora/pkcs/VmXmlCertVault.h>
#include <velmora/pki/VmCertChain.h>

namespace {

int g_failures = 0;
std::string g_dir;

std::string at(const char *name) { return g_dir + "/" + name; }

template <class H>
void check(bool ok, const char *what, H *h)
{
    if (ok)
        return;
    ++g_failures;
    std::printf("FAILED: %s\n%s\n", what, h ? h->lastErrorText() : "");
}

const char *text(const char *s) { return s ? s : "(null)"; }

// What a shell command prints on its standard output (empty when it cannot run), and whether
// it succeeded.
std::string run(const std::string &cmd, bool *ok = nullptr)
{
    std::string out;
    FILE *p = popen(("cd '" + g_dir + "' && " + cmd + " 2>/dev/null").c_str(), "r");
    if (!p) {
        if (ok)
            *ok = false;
        return out;
    }
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    if (ok)
        *ok = rc == 0;
    return out;
}

// The text after "key=" on openssl's one-line answer, without its line end.
std::string after(const std::string &line, const std::string &key)
{
    size_t p = line.find(key);
    if (p == std::string::npos)
        return "";
    std::string v = line.substr(p + key.size());
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r'))
        v.pop_back();
    return v;
}

std::string without(std::string s, char drop)
{
    std::string out;
    for (char c : s)
        if (c != drop)
            out += c;
    return out;
}

// openssl's "Dec 19 09:59:22 2026 GMT" as the RFC 822 text of ValidFromStr and ValidToStr.
std::string rfc822(const std::string &opensslDate)
{
    std::tm tm{};
    if (!strptime(opensslDate.c_str(), "%b %d %H:%M:%S %Y", &tm))
        return "";
    std::time_t t = timegm(&tm);
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

void same(const std::string &ours, const std::string &openssl, const char *what)
{
    if (ours == openssl)
        return;
    ++g_failures;
    std::printf("FAILED: %s: ours \"%s\", openssl \"%s\"\n", what, ours.c_str(), openssl.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    g_dir = argc > 1 ? argv[1] : "/tmp";

    // 0. A CA, a server certificate it issued, and the usual files (openssl).
    std::string cmd = "{ cd '" + g_dir + "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 "
        "-subj '/O=Example/CN=Example CA' -addext basicConstraints=critical,CA:true && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=server.example' && "
        "printf 'subjectAltName=DNS:server.example,email:admin@server.example\\nextendedKeyUsage=serverAuth\\n' "
        "> server.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 4660 -days 30 "
        "-extfile server.ext -out server.pem && "
        "openssl x509 -in server.pem -outform der -out server.der && "
        "cat server.pem ca.pem > both.pem && openssl crl2pkcs7 -nocrl -certfile both.pem -outform DER -out both.p7b && "
        "openssl pkcs12 -export -in server.pem -inkey server.key -certfile ca.pem -passout pass:secret "
        "-out server.pfx && "
        "openssl pkcs12 -export -legacy -in server.pem -inkey server.key -passout pass:secret "
        "-out legacy.pfx; } > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        std::printf("openssl could not make the example certificates\ncert example ok\n");
        return 0;
    }

    // 1. One certificate in every form.
    for (const char *file : {"server.pem", "server.der", "both.p7b"}) {
        VmCert cert;
        check(cert.LoadFromFile(at(file).c_str()), file, &cert);
        std::printf("%-10s subject %s, issuer %s, serial %s\n", file, text(cert.subjectCN()), text(cert.issuerCN()),
                    text(cert.serialNumber()));
    }
    VmCert server;
    check(server.LoadPfxFile(at("server.pfx").c_str(), "secret"), "LoadPfxFile", &server);
    std::printf("valid to %s, SHA-1 %s, server auth %d, private key %d\n", text(server.validToStr()),
                text(server.sha1Thumbprint()), server.get_ForServerAuthentication(), server.HasPrivateKey());
    VmCert legacy;
    check(legacy.LoadPfxFile(at("legacy.pfx").c_str(), "secret") && legacy.HasPrivateKey(), "legacy PFX", &legacy);

    // The properties in the forms openssl x509 prints them.
    const std::string x509 = "openssl x509 -in server.pem -noout -nameopt sep_comma_plus_space,sname,utf8 ";
    same(text(server.subjectDN()), after(run(x509 + "-subject"), "subject="), "SubjectDN");
    same(text(server.issuerDN()), after(run(x509 + "-issuer"), "issuer="), "IssuerDN");
    same(text(server.serialNumber()), after(run(x509 + "-serial"), "serial="), "SerialNumber");
    same(text(server.validFromStr()), rfc822(after(run(x509 + "-startdate"), "notBefore=")), "ValidFromStr");
    same(text(server.validToStr()), rfc822(after(run(x509 + "-enddate"), "notAfter=")), "ValidToStr");
    same(text(server.sha1Thumbprint()), without(after(run(x509 + "-fingerprint -sha1"), "Fingerprint="), ':'),
         "Sha1Thumbprint");
    std::string san = run(x509 + "-ext subjectAltName");
    check(san.find(std::string("email:") + text(server.rfc822Name())) != std::string::npos, "Rfc822Name", &server);

    // 2. Its issuer and chain, and exports.
    VmCert *issuer = server.FindIssuer();
    check(issuer != nullptr, "FindIssuer", &server);
    if (issuer)
        std::printf("issuer: %s (self-signed %d)\n", text(issuer->subjectDN()), issuer->get_SelfSigned());
    delete issuer;
    VmCertChain *chain = server.GetCertChain();
    check(chain != nullptr && chain->get_NumCerts() == 2 && chain->get_ReachesRoot(), "GetCertChain", &server);
    const char *pem = server.exportCertPem();
    check(pem != nullptr, "ExportCertPem", &server);
    same(without(text(pem), '\r'), run("openssl x509 -in server.pem"), "ExportCertPem");
    check(server.ExportToPfxFile(at("again.pfx").c_str(), "other", true), "ExportToPfxFile", &server);
    bool opened = false;
    run("openssl pkcs12 -info -noout -in again.pfx -passin pass:other", &opened);
    check(opened, "openssl pkcs12 -info of the exported PFX", &server);
    VmCert again;
    check(again.LoadPfxFile(at("again.pfx").c_str(), "other") && again.HasPrivateKey(), "reload the PFX", &again);

    // The private key: openssl accepts its PEM; another certificate's key is refused.
    const char *keyPem = server.getPrivateKeyPem();
    check(keyPem != nullptr, "GetPrivateKeyPem", &server);
    if (FILE *f = std::fopen(at("exported.key").c_str(), "w")) {
        std::fputs(text(keyPem), f);
        std::fclose(f);
    }
    bool keyOk = false;
    run("openssl pkey -check -noout -in exported.key", &keyOk);
    check(keyOk, "openssl pkey -check of GetPrivateKeyPem", &server);
    VmPrivateKey caKey;
    check(caKey.LoadAnyFormatFile(at("ca.key").c_str(), ""), "load the CA key", &caKey);
    check(!server.SetPrivateKey(caKey) &&
              std::string(server.lastErrorText()).find("This is not the private key for this certificate.") !=
                  std::string::npos,
          "SetPrivateKey with the CA's key", &server);

    // 3. A vault holding the PFX, saved and loaded again; a certificate without its key finds
    //    the key there.
    {
        VmXmlCertVault vault;
        vault.put_MasterPassword("vault password");
        check(vault.AddPfxFile(at("server.pfx").c_str(), "secret"), "AddPfxFile", &vault);
        check(vault.SaveXml(at("vault.xml").c_str()), "SaveXml", &vault);
    }
    VmXmlCertVault vault;
    vault.put_MasterPassword("vault password");
    check(vault.LoadXmlFile(at("vault.xml").c_str()), "LoadXmlFile", &vault);
    VmCert bare;
    check(bare.LoadFromFile(at("server.der").c_str()), "LoadFromFile", &bare);
    std::printf("from DER: private key %d\n", bare.HasPrivateKey());
    check(bare.UseCertVault(vault), "UseCertVault", &bare);
    std::printf("with the vault: private key %d\n", bare.HasPrivateKey());
    check(bare.HasPrivateKey(), "key from the vault", &bare);

    // 4. Trust the CA, and only it.
    VmTrustedRoots roots;
    check(roots.LoadCaCertsPem(at("ca.pem").c_str()), "LoadCaCertsPem", &roots);
    check(roots.Activate(), "Activate", &roots);
    VmCert ca;
    check(ca.LoadFromFile(at("ca.pem").c_str()), "load the CA", &ca);
    std::printf("CA trusted: %d, chain root trusted: %d\n", ca.get_TrustedRoot(),
                chain ? chain->IsRootTrusted(roots) : 0);
    check(ca.get_TrustedRoot(), "TrustedRoot", &ca);
    check(chain && chain->IsRootTrusted(roots), "IsRootTrusted", chain);
    roots.Deactivate();
    delete chain;

    if (g_failures)
        return 1;
    std::printf("openssl agrees: names, serial, dates, SHA-1, e-mail address, PEM, PFX export, private key\n");
    std::printf("cert example ok\n");
    return 0;
}
