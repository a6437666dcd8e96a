// Ed25519 and X25519 keys: RFC 8410 section 10 and RFC 8037 appendix A examples, the DER / PEM /
// XML / JWK forms, and cross-checks with openssl (genpkey, pkeyutl -sign -rawin / -verify /
// -derive) and python3-jwcrypto.
#include <gtest/gtest.h>

#include "KeyTestLog.h"

#include <cstring>
#include <string>

#include "crypto/ToolRunner.h"
#include "common/VectorFile.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "pubkey/Curve25519.h"
#include "pubkey/Ed25519Key.h"
#include "xml/ClsXml.h"
#include "common/TestSkip.h"

using velmora::_vmCurve25519b;
using velmora::_vmEd25519;
using velmora::_vmSignEd25519;
using velmora::ClsJsonObject;
using velmora::ClsXml;
using velmora::DataBuffer;
using velmora::LogBase;
using velmora::LogNull;
using velmora::StringBuffer;
using vectors::Bytes;
using vectors::fromHex;
using vectors::toHex;

namespace {

const char kRfc8410Pub[] = "-----BEGIN PUBLIC KEY-----\n"
                           "MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=\n"
                           "-----END PUBLIC KEY-----\n";
const char kRfc8410Priv[] = "-----BEGIN PRIVATE KEY-----\n"
                            "MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
                            "-----END PRIVATE KEY-----\n";
const char kRfc8410PrivV2[] = "-----BEGIN PRIVATE KEY-----\n"
                              "MHICAQEwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
                              "oB8wHQYKKoZIhvcNAQkJFDEPDA1DdXJkbGUgQ2hhaXJzgSEAGb9ECWmEzf6FQbrB\n"
                              "Z9w7lshQhqowtrbLDFw4rXAxZuE=\n"
                              "-----END PRIVATE KEY-----\n";
const char kRfc8410PubHex[] = "19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1";

using keytest::TextLog;

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }

DataBuffer db(const Bytes &b)
{
    DataBuffer d;
    d.append(b.data(), (unsigned)b.size());
    return d;
}

bool haveOpenssl() { return tools::executable("/usr/bin/openssl"); }

std::string fileText(const std::string &path)
{
    std::string out;
    tools::run("cat '" + path + "'", out);
    return out;
}

bool loadJwk(_vmEd25519 &key, const std::string &json, LogBase &log)
{
    ClsJsonObject *j = ClsJsonObject::createNewCls();
    bool ok = j->load(json.data(), (unsigned)json.size(), log) && key.loadAnyJwk(*j, log);
    j->deleteSelf();
    return ok;
}

bool loadXml(_vmEd25519 &key, const std::string &text, LogBase &log)
{
    ClsXml *x = ClsXml::createNewCls();
    StringBuffer t;
    t.append(text.c_str());
    bool ok = x->loadXml(t, true, log) && key.loadEd25519Xml(*x, log);
    x->deleteSelf();
    return ok;
}

} // namespace

TEST(Ed25519Key, Rfc8410Examples)
{
    LogNull log;
    StringBuffer comment;
    _vmEd25519 pub, priv, v2;
    ASSERT_TRUE(pub.loadEd25519Pem(kRfc8410Pub, comment, log));
    EXPECT_FALSE(pub.isPrivateKey());
    EXPECT_EQ(toHex(pub.publicKey.getData2(), 32), kRfc8410PubHex);
    ASSERT_TRUE(priv.loadEd25519Pem(kRfc8410Priv, comment, log));
    EXPECT_TRUE(priv.isPrivateKey());
    EXPECT_EQ(toHex(priv.publicKey.getData2(), 32), kRfc8410PubHex);
    ASSERT_TRUE(v2.loadEd25519Pem(kRfc8410PrivV2, comment, log));
    EXPECT_EQ(str(comment), "Curdle Chairs");
    EXPECT_TRUE(v2.privateKey.equals(priv.privateKey));

    // Our writers give the RFC bytes back.
    StringBuffer pem;
    ASSERT_TRUE(pub.toEd25519PublicKeyPem(pem, log));
    EXPECT_NE(str(pem).find("MCowBQYDK2VwAyEAGb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE="), std::string::npos);
    pem.clear();
    ASSERT_TRUE(priv.toEd25519PrivateKeyPem(true, nullptr, pem, log));
    EXPECT_NE(str(pem).find("MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC"), std::string::npos);
    pem.clear();
    ASSERT_TRUE(priv.toEd25519PrivateKeyPem(false, "Curdle Chairs", pem, log));
    EXPECT_NE(str(pem).find("oB8wHQYKKoZIhvcNAQkJFDEPDA1DdXJkbGUgQ2hhaXJzgSEAGb9ECWmEzf6FQbrB"), std::string::npos);
}

TEST(Ed25519Key, ReaderFailures)
{
    StringBuffer comment;
    // One byte of the stored public key changed.
    {
        TextLog log;
        std::string bad(kRfc8410PrivV2);
        size_t at = bad.find("Z9w7");
        bad[at] = 'Y';
        _vmEd25519 k;
        EXPECT_FALSE(k.loadEd25519Pem(bad.c_str(), comment, log));
        EXPECT_NE(log.text.find("Computed ed25519 public key does not equal the PKCS8 stored public key"), std::string::npos);
        EXPECT_FALSE(k.isPrivateKey());
    }
    // A SubjectPublicKeyInfo with an unknown OID (1.3.101.111, X448).
    {
        TextLog log;
        Bytes der = fromHex("302a300506032b656f032100" + std::string(kRfc8410PubHex));
        _vmEd25519 k;
        EXPECT_FALSE(k.loadEd25519Der(db(der), comment, log));
        EXPECT_NE(log.text.find("Invalid ed25519 ASN.1"), std::string::npos);
    }
    // A seed of 31 bytes.
    {
        TextLog log;
        Bytes der = fromHex("302d020100300506032b657004210420" + std::string(62, '1'));
        _vmEd25519 k;
        EXPECT_FALSE(k.loadEd25519Der(db(der), comment, log));
    }
    // Writers: 31-byte seed, v2 without the public key, public key as private.
    {
        TextLog log;
        _vmEd25519 k;
        k.privateKey.append(fromHex(std::string(62, '1')).data(), 31);
        DataBuffer out;
        EXPECT_FALSE(k.toEd25519PrivateKeyDer(out, log));
        EXPECT_NE(log.text.find("ed25519 private key should be 32 bytes in size."), std::string::npos);
        k.privateKey.secureClear();
        k.privateKey.append(fromHex(std::string(64, '1')).data(), 32);
        EXPECT_FALSE(k.toEd25519Pkcs8PrivateKeyDer(true, nullptr, out, log));
        EXPECT_NE(log.text.find("ed25519 is missing the public key."), std::string::npos);
        _vmEd25519 p;
        ASSERT_TRUE(p.loadEd25519Pem(kRfc8410Pub, comment, log));
        EXPECT_FALSE(p.toEd25519Pkcs8PrivateKeyDer(false, nullptr, out, log));
    }
}

TEST(Ed25519Key, PrivateKeyBytesAreNotLogged)
{
    velmora::LogBase *unused = nullptr;
    (void)unused;
    class Capture : public velmora::LogNull {
    public:
        bool LogData(const char *n, const char *v) override
        {
            all += std::string(n) + "=" + v + "\n";
            return true;
        }
        std::string all;
    } log;
    log.m_verboseLogging = true;
    Bytes der = fromHex("302d020100300506032b657004210420" + std::string(62, 'a'));
    _vmEd25519 k;
    StringBuffer comment;
    EXPECT_FALSE(k.loadEd25519Der(db(der), comment, log));
    EXPECT_EQ(log.all.find(std::string(20, 'a')), std::string::npos);
    EXPECT_EQ(log.all.find("qqqq"), std::string::npos);
}

TEST(Ed25519Key, XmlForms)
{
    LogNull log;
    StringBuffer comment, xml;
    _vmEd25519 priv;
    ASSERT_TRUE(priv.loadEd25519Pem(kRfc8410Priv, comment, log));
    ASSERT_TRUE(priv.toEd25519PrivateKeyXml(xml, log));
    EXPECT_EQ(str(xml).rfind("<Ed25519KeyValue>", 0), 0u);
    _vmEd25519 back;
    ASSERT_TRUE(loadXml(back, str(xml), log));
    EXPECT_TRUE(back.privateKey.equals(priv.privateKey));
    EXPECT_TRUE(back.publicKey.equals(priv.publicKey));
    xml.clear();
    ASSERT_TRUE(priv.toEd25519PublicKeyXml(xml, log));
    _vmEd25519 pubOnly;
    ASSERT_TRUE(loadXml(pubOnly, str(xml), log));
    EXPECT_FALSE(pubOnly.isPrivateKey());
    EXPECT_TRUE(pubOnly.publicKey.equals(priv.publicKey));

    // 48 bytes.
    TextLog tl;
    _vmEd25519 k;
    EXPECT_FALSE(loadXml(k, "<Ed25519KeyValue>" + std::string(64, 'A') + "</Ed25519KeyValue>", tl));
    EXPECT_NE(tl.text.find("Unexpected number of key bytes"), std::string::npos);
    // A seed with a public key of another seed.
    DataBuffer both;
    both.append(priv.privateKey);
    Bytes other = fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    both.append(other.data(), 32);
    StringBuffer b64;
    both.encodeDB("base64", b64);
    EXPECT_FALSE(loadXml(k, "<Ed25519KeyValue>" + str(b64) + "</Ed25519KeyValue>", tl));
    EXPECT_FALSE(k.isPrivateKey());
}

TEST(Ed25519Key, Rfc8037Jwk)
{
    LogNull log;
    const std::string jwk = "{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"d\":\"nWGxne_9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A\","
                            "\"x\":\"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo\"}";
    _vmEd25519 k;
    ASSERT_TRUE(loadJwk(k, jwk, log));
    EXPECT_EQ(toHex(k.privateKey.getData2(), 32), "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    // The signature of appendix A.4.
    const std::string input = "eyJhbGciOiJFZERTQSJ9.RXhhbXBsZSBvZiBFZDI1NTE5IHNpZ25pbmc";
    DataBuffer sk;
    sk.append(k.privateKey);
    sk.append(k.publicKey);
    unsigned char sig[64];
    ASSERT_TRUE(_vmSignEd25519::signDetached(sig, (const unsigned char *)input.data(), input.size(), sk.getData2()));
    StringBuffer sigText;
    DataBuffer::encodeDB2("base64url", sig, 64, sigText);
    EXPECT_EQ(str(sigText), "hgyY0il_MGCjP0JzlnLWG1PPOt7-09PGcvMg3AIbQR6dWbhijcNR4ki4iylGjg5BhVsPt9g7sVvpAr_MuM0KAg");

    StringBuffer out;
    ASSERT_TRUE(k.toEd25519PublicKeyJwk(out, true, log));
    EXPECT_EQ(str(out), "{\"crv\":\"Ed25519\",\"kty\":\"OKP\",\"x\":\"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo\"}");
    out.clear();
    ASSERT_TRUE(k.toEd25519PublicKeyJwk(out, false, log));
    EXPECT_EQ(str(out), "{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo\"}");
    out.clear();
    ASSERT_TRUE(k.toEd25519PrivateKeyJwk(out, log));
    EXPECT_NE(str(out).find("\"use\":\"sig\"}"), std::string::npos);
    _vmEd25519 back;
    ASSERT_TRUE(loadJwk(back, str(out), log));
    EXPECT_TRUE(back.privateKey.equals(k.privateKey));

    // Errors: no crv, another curve, a public key of another seed.
    TextLog tl;
    EXPECT_FALSE(loadJwk(back, "{\"kty\":\"OKP\",\"x\":\"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo\"}", tl));
    EXPECT_NE(tl.text.find("JWK crv member in OKP key is missing"), std::string::npos);
    EXPECT_FALSE(loadJwk(back, "{\"kty\":\"OKP\",\"crv\":\"Ed448\",\"x\":\"AA\"}", tl));
    EXPECT_NE(tl.text.find("Unsupported OKP curve name"), std::string::npos);
    EXPECT_FALSE(loadJwk(back, "{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"d\":\"nWGxne_9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A\","
                               "\"x\":\"PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zgw\"}",
                         tl));
    EXPECT_FALSE(back.isPrivateKey());
}

TEST(Ed25519Key, Fingerprint)
{
    LogNull log;
    StringBuffer comment, fp;
    _vmEd25519 k;
    ASSERT_TRUE(k.loadEd25519Pem(kRfc8410Pub, comment, log));
    ASSERT_TRUE(k.calc_fingerprint(fp));
    std::string s = str(fp);
    EXPECT_EQ(s.rfind("ssh-ed25519  ", 0), 0u);
    EXPECT_EQ(s.size(), 13u + 47u);
    std::string md5;
    ASSERT_TRUE(tools::run(std::string("/usr/bin/python3 -c \"import hashlib;print(hashlib.md5(bytes.fromhex('") +
                               kRfc8410PubHex + "')).hexdigest())\"",
                           md5));
    std::string colons;
    for (size_t i = 0; i + 1 < md5.size() && i < 32; i += 2)
        colons += (i ? ":" : "") + md5.substr(i, 2);
    EXPECT_EQ(s.substr(13), colons);
}

TEST(Ed25519Key, OpensslKeysAndSignatures)
{
    if (!haveOpenssl())
        VM_SKIP(package) << "openssl missing";
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string d = dir.path();
    std::string out;
    ASSERT_TRUE(tools::run("openssl genpkey -algorithm ed25519 -out " + d + "/k.pem 2>/dev/null && openssl pkey -in " + d +
                               "/k.pem -pubout -out " + d + "/pub.pem && openssl pkey -in " + d + "/k.pem -outform DER -out " +
                               d + "/k.der && openssl pkey -in " + d + "/k.pem -pubout -outform DER -out " + d + "/pub.der",
                           out));
    LogNull log;
    StringBuffer comment;
    _vmEd25519 priv, pub, privDer;
    ASSERT_TRUE(priv.loadEd25519Pem(fileText(d + "/k.pem").c_str(), comment, log));
    ASSERT_TRUE(pub.loadEd25519Pem(fileText(d + "/pub.pem").c_str(), comment, log));
    EXPECT_TRUE(priv.publicKey.equals(pub.publicKey));
    DataBuffer der;
    ASSERT_TRUE(der.loadFileUtf8((d + "/k.der").c_str(), nullptr));
    ASSERT_TRUE(privDer.loadEd25519Der(der, comment, log));
    EXPECT_TRUE(privDer.privateKey.equals(priv.privateKey));
    DataBuffer pubDer, ours;
    ASSERT_TRUE(pubDer.loadFileUtf8((d + "/pub.der").c_str(), nullptr));
    ASSERT_TRUE(priv.toEd25519PublicKeyDer(ours, log));
    EXPECT_TRUE(ours.equals(pubDer));

    // OpenSSL signs, we verify; we sign, OpenSSL verifies.
    const std::string msg = "The quick brown fox jumps over the lazy dog.";
    ASSERT_TRUE(tools::writeText(d + "/msg", msg));
    ASSERT_TRUE(tools::run("openssl pkeyutl -sign -rawin -inkey " + d + "/k.pem -in " + d + "/msg -out " + d + "/sig1", out));
    DataBuffer sig1;
    ASSERT_TRUE(sig1.loadFileUtf8((d + "/sig1").c_str(), nullptr));
    ASSERT_EQ(sig1.getSize(), 64u);
    EXPECT_TRUE(_vmSignEd25519::verifyDetached(sig1.getData2(), (const unsigned char *)msg.data(), msg.size(),
                                               pub.publicKey.getData2()));
    DataBuffer sk;
    sk.append(priv.privateKey);
    sk.append(priv.publicKey);
    unsigned char sig2[64];
    ASSERT_TRUE(_vmSignEd25519::signDetached(sig2, (const unsigned char *)msg.data(), msg.size(), sk.getData2()));
    EXPECT_EQ(0, memcmp(sig2, sig1.getData2(), 64));  // deterministic: the same bytes
    sig2[10] ^= 1;
    ASSERT_TRUE(tools::writeFile(d + "/sig2", sig2, 64));
    EXPECT_FALSE(tools::run("openssl pkeyutl -verify -rawin -pubin -inkey " + d + "/pub.pem -in " + d + "/msg -sigfile " + d +
                                "/sig2 2>/dev/null",
                            out));
    sig2[10] ^= 1;
    ASSERT_TRUE(tools::writeFile(d + "/sig2", sig2, 64));
    EXPECT_TRUE(tools::run("openssl pkeyutl -verify -rawin -pubin -inkey " + d + "/pub.pem -in " + d + "/msg -sigfile " + d +
                               "/sig2",
                           out));

    // Our PKCS#8 v1 read by OpenSSL (OpenSSL 3.0 reads no version-2 key, not even RFC 8410's
    // example; that form is checked against the RFC bytes above).
    {
        StringBuffer pem;
        ASSERT_TRUE(priv.toEd25519PrivateKeyPem(false, nullptr, pem, log));
        ASSERT_TRUE(tools::writeText(d + "/ours.pem", str(pem)));
        std::string a, b;
        ASSERT_TRUE(tools::run("openssl pkey -in " + d + "/ours.pem -pubout", a));
        ASSERT_TRUE(tools::run("openssl pkey -in " + d + "/k.pem -pubout", b));
        EXPECT_EQ(a, b);
    }
}

TEST(X25519Key, OpensslKeysAndDerive)
{
    if (!haveOpenssl())
        VM_SKIP(package) << "openssl missing";
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string d = dir.path();
    std::string out;
    ASSERT_TRUE(tools::run("openssl genpkey -algorithm x25519 -out " + d + "/a.pem && openssl genpkey -algorithm x25519 -out " + d +
                               "/b.pem && openssl pkey -in " + d + "/b.pem -pubout -out " + d + "/bpub.pem && openssl pkeyutl -derive -inkey " +
                               d + "/a.pem -peerkey " + d + "/bpub.pem -out " + d + "/secret && openssl pkey -in " + d +
                               "/a.pem -pubout -outform DER -out " + d + "/apub.der",
                           out));
    LogNull log;
    StringBuffer comment;
    _vmEd25519 a, bpub;
    ASSERT_TRUE(a.loadEd25519Pem(fileText(d + "/a.pem").c_str(), comment, log));
    ASSERT_TRUE(bpub.loadEd25519Pem(fileText(d + "/bpub.pem").c_str(), comment, log));
    EXPECT_TRUE(a.isX25519());
    EXPECT_TRUE(bpub.isX25519());
    DataBuffer apub, ours;
    ASSERT_TRUE(apub.loadFileUtf8((d + "/apub.der").c_str(), nullptr));
    ASSERT_TRUE(a.toEd25519PublicKeyDer(ours, log));
    EXPECT_TRUE(ours.equals(apub));
    unsigned char k[32];
    ASSERT_TRUE(_vmCurve25519b::genSharedSecret(a.privateKey.getData2(), bpub.publicKey.getData2(), k, log));
    DataBuffer secret;
    ASSERT_TRUE(secret.loadFileUtf8((d + "/secret").c_str(), nullptr));
    ASSERT_EQ(secret.getSize(), 32u);
    EXPECT_EQ(0, memcmp(k, secret.getData2(), 32));

    // Our private key read by OpenSSL.
    DataBuffer der;
    ASSERT_TRUE(a.toEd25519Pkcs8PrivateKeyDer(false, nullptr, der, log));
    ASSERT_TRUE(tools::writeFile(d + "/ours.der", der.getData2(), der.getSize()));
    std::string x, y;
    ASSERT_TRUE(tools::run("openssl pkey -inform DER -in " + d + "/ours.der -pubout", x));
    ASSERT_TRUE(tools::run("openssl pkey -in " + d + "/a.pem -pubout", y));
    EXPECT_EQ(x, y);
}

TEST(Ed25519Key, JwcryptoReadsOurJwk)
{
    std::string probe;
    if (!tools::run("/usr/bin/python3 -c 'import jwcrypto' 2>/dev/null", probe))
        VM_SKIP(package) << "python3-jwcrypto not installed";
    LogNull log;
    StringBuffer comment, jwk;
    _vmEd25519 k;
    ASSERT_TRUE(k.loadEd25519Pem(kRfc8410Priv, comment, log));
    ASSERT_TRUE(k.toEd25519PrivateKeyJwk(jwk, log));
    const std::string msg = "signed by velmora";
    DataBuffer sk;
    sk.append(k.privateKey);
    sk.append(k.publicKey);
    // A compact JWS of our own: header {"alg":"EdDSA"}.
    StringBuffer payload;
    DataBuffer::encodeDB2("base64url", (const unsigned char *)msg.data(), (unsigned)msg.size(), payload);
    std::string input = "eyJhbGciOiJFZERTQSJ9." + str(payload);
    unsigned char sig[64];
    ASSERT_TRUE(_vmSignEd25519::signDetached(sig, (const unsigned char *)input.data(), input.size(), sk.getData2()));
    StringBuffer sigText;
    DataBuffer::encodeDB2("base64url", sig, 64, sigText);
    tools::ScratchDir dir;
    ASSERT_TRUE(tools::writeText(dir.path() + "/k.jwk", str(jwk)));
    ASSERT_TRUE(tools::writeText(dir.path() + "/t.jws", input + "." + str(sigText)));
    std::string out;
    ASSERT_TRUE(tools::run("/usr/bin/python3 -c \"from jwcrypto import jwk, jws\n"
                           "k = jwk.JWK.from_json(open('" + dir.path() + "/k.jwk').read())\n"
                           "t = jws.JWS(); t.deserialize(open('" + dir.path() + "/t.jws').read()); t.verify(k)\n"
                           "print(t.payload.decode(), k.thumbprint())\"",
                           out));
    StringBuffer thumbInput;
    ASSERT_TRUE(k.toEd25519PublicKeyJwk(thumbInput, true, log));
    std::string thumb;
    ASSERT_TRUE(tools::run("printf '%s' '" + str(thumbInput) +
                               "' | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '='",
                           thumb));
    EXPECT_EQ(out, msg + " " + thumb);
}
