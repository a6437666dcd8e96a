// The text forms of an RSA key: JWK (RFC 7517 / RFC 7638 thumbprint), the two XML forms, the
// strong-name key blob, the PEM armour, the PEM key attributes and the SSH fingerprint.
#include <gtest/gtest.h>

#include "RsaTestUtil.h"
#include "asn1/Asn1.h"
#include "crypto/Hash.h"
#include "encoding/ContentCoding.h"
#include "foundation/XString.h"
#include "json/ClsJsonObject.h"
#include "pubkey/PublicKey.h"
#include "xml/ClsXml.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace rsatest;

namespace {

// RFC 7517 appendix A.1 / RFC 7638 section 3.1.
const char *kRfcN =
    "0vx7agoebGcQSuuPiLJXZptN9nndrQmbXEps2aiAFbWhM78LhWx4cbbfAAtVT86zwu1RK7aPFFxuhDR1L6tSoc_BJECPebWKRXjBZCiFV4n3oknj"
    "hMstn64tZ_2W-5JsGY4Hc5n9yBXArwl93lqt7_RN5w6Cf0h4QyQ5v-65YGjQR0_FDW2QvzqY368QQMicAtaSqzs8KJZgnYb9c7d0zgdAZHzu6qMQ"
    "vRL5hajrn1n91CbOpbISD08qNLyrdkt-bFTWhAI4vMQFh6WeZu0fM4lFd2NcRwr3XPksINHaQ-G_xBniIqbw0Ls1jF44-csFCur-kEgU8awapJz"
    "KnqDKgw";

bool loadJwk(const std::string &text, rsa_key &key, LogBase &log)
{
    ClsJsonObject *j = ClsJsonObject::createNewCls();
    bool ok = j->load(text.c_str(), (unsigned)text.size(), log) && key.loadAnyJwk(*j, log);
    j->deleteSelf();
    return ok;
}

bool loadXml(const StringBuffer &text, rsa_key &key, LogBase &log)
{
    ClsXml *x = ClsXml::createNewCls();
    bool ok = x->loadXml(text, true, log) && key.loadAnyXml(*x, log);
    x->deleteSelf();
    return ok;
}

} // namespace

TEST(RsaJwk, Rfc7517PublicKeyAndRfc7638Thumbprint)
{
    LogNull log;
    rsa_key key;
    const std::string jwk = std::string("{\"kty\":\"RSA\",\"n\":\"") + kRfcN + "\",\"e\":\"AQAB\",\"alg\":\"RS256\",\"kid\":\"2011-04-29\"}";
    ASSERT_TRUE(loadJwk(jwk, key, log));
    EXPECT_FALSE(key.isPrivateKey());
    EXPECT_EQ(2048, key.get_ModulusBitLen());
    StringBuffer sorted, plain;
    ASSERT_TRUE(key.toRsaPublicKeyJwk(sorted, true, log));
    EXPECT_TRUE(sorted.beginsWith("{\"e\":\"AQAB\",\"kty\":\"RSA\",\"n\":\""));
    EXPECT_FALSE(sorted.containsChar(' '));
    DataBuffer h;
    _vmHash::doHash(sorted.getString(), sorted.getSize(), 7, h);
    StringBuffer thumb;
    ContentCoding::encodeModBase64_noCrLf(h.getData2(), h.getSize(), thumb);
    while (thumb.lastChar() == '=') thumb.shorten(1);
    EXPECT_STREQ("NzbLsXh8uDCcd-6MNwXF4W_7noWXFZAfHkxZsRGC9Xs", thumb.getString());
    ASSERT_TRUE(key.toRsaPublicKeyJwk(plain, false, log));
    EXPECT_EQ(std::string("{\"kty\":\"RSA\",\"n\":\"") + kRfcN + "\",\"e\":\"AQAB\"}", plain.getString());
    // Neither n nor e: refused.
    EXPECT_FALSE(loadJwk("{\"kty\":\"RSA\",\"e\":\"AQAB\"}", key, log));
}

TEST(RsaJwk, PrivateRoundTripAndDegradedLoads)
{
    rsa_key &key = testKey2048();
    LogNull log;
    StringBuffer jwk;
    ASSERT_TRUE(key.toRsaPrivateKeyJwk(jwk, log));
    EXPECT_TRUE(jwk.beginsWith("{\"kty\":\"RSA\",\"n\":"));
    EXPECT_TRUE(jwk.containsSubstring(",\"e\":\"AQAB\",\"d\":"));
    EXPECT_TRUE(jwk.containsSubstring(",\"dp\":"));
    rsa_key back;
    ASSERT_TRUE(loadJwk(jwk.getString(), back, log));
    EXPECT_TRUE(back.isPrivateKey());
    EXPECT_TRUE(sameNumbers(key, back));
    // n, e and d without p: a public key, and the load succeeds.
    StringBuffer n, e, d;
    VelmoraMp::mpint_to_base64url(key.n, n, log);
    VelmoraMp::mpint_to_base64url(key.e, e, log);
    VelmoraMp::mpint_to_base64url(key.d, d, log);
    const std::string partial = std::string("{\"kty\":\"RSA\",\"n\":\"") + n.getString() + "\",\"e\":\"" + e.getString() +
                                "\",\"d\":\"" + d.getString() + "\"}";
    ASSERT_TRUE(loadJwk(partial, back, log));
    EXPECT_FALSE(back.isPrivateKey());
    // A private JWK whose numbers do not belong together is refused.
    StringBuffer bad;
    bad.append(jwk);
    StringBuffer q;
    VelmoraMp::mpint_to_base64url(key.q, q, log);
    bad.replaceFirstOccurance(q.getString(), q.getString() + 1, false);
    rsa_key k2;
    LogCollect col;
    EXPECT_FALSE(loadJwk(bad.getString(), k2, col));
}

TEST(RsaXml, PrivateAndPublicForms)
{
    rsa_key &key = testKey2048();
    LogNull log;
    StringBuffer priv, pub;
    ASSERT_TRUE(key.toRsaPrivateKeyXml(priv, log));
    EXPECT_TRUE(priv.beginsWith("<RSAKeyValue>\r\n\t<Modulus>"));
    EXPECT_TRUE(priv.containsSubstring("\r\n\t<Exponent>AQAB</Exponent>\r\n\t<D>"));
    EXPECT_TRUE(priv.endsWith("</InverseQ>\r\n</RSAKeyValue>"));
    StringBuffer mod;
    priv.getBetween("<Modulus>", "</Modulus>", mod);
    EXPECT_EQ(344u, mod.getSize());  // 256 bytes
    ASSERT_TRUE(key.toRsaPublicKeyXml(pub, log));
    EXPECT_TRUE(pub.beginsWith("<RSAPublicKey><Modulus>"));
    EXPECT_TRUE(pub.endsWith("</Modulus><Exponent>AQAB</Exponent></RSAPublicKey>"));
    rsa_key back;
    ASSERT_TRUE(loadXml(priv, back, log));
    EXPECT_TRUE(sameNumbers(key, back));
    ASSERT_TRUE(loadXml(pub, back, log));
    EXPECT_FALSE(back.isPrivateKey());
    EXPECT_EQ(0, VelmoraMp::mp_cmp(key.n, back.n));
    // Namespace prefixes are accepted; an RSAKeyValue with only the public numbers is public.
    StringBuffer prefixed;
    prefixed.append("<ds:RSAKeyValue xmlns:ds=\"x\"><ds:Modulus>");
    StringBuffer m64;
    VelmoraMp::mpint_to_base64(key.n, 0, m64, false, log);
    prefixed.append(m64);
    prefixed.append("</ds:Modulus><ds:Exponent>AQAB</ds:Exponent></ds:RSAKeyValue>");
    LogCollect col;
    ASSERT_TRUE(loadXml(prefixed, back, col));
    EXPECT_FALSE(back.isPrivateKey());
    StringBuffer noExp;
    noExp.append("<RSAKeyValue><Modulus>AQAB</Modulus></RSAKeyValue>");
    EXPECT_FALSE(loadXml(noExp, back, log));
}

TEST(RsaXml, StrongNameKeyBlobFromOpensslKey)
{
    if (!tools::executable(kOpenssl) || !tools::executable("/usr/bin/python3")) VM_SKIP(package) << "openssl/python3 missing";
    tools::ScratchDir dir;
    const std::string pem = dir.path() + "/k.pem", snk = dir.path() + "/k.snk";
    std::string out;
    ASSERT_TRUE(tools::run(std::string(kOpenssl) + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + pem +
                               " 2>/dev/null", out));
    const auto nums = opensslNumbers(std::string(kOpenssl) + " rsa -in " + pem + " -text -noout");
    rsa_key want;
    ASSERT_TRUE(keyFromOpenssl(nums, want));
    // A PRIVATEKEYBLOB behind the 12-byte strong-name header, numbers little-endian.
    const std::string py = dir.path() + "/w.py";
    std::string prog = "import struct,sys\nv={}\n";
    for (const char *k : {"modulus", "prime1", "prime2", "exponent1", "exponent2", "coefficient", "privateExponent"})
        prog += std::string("v['") + k + "']=int('" + nums.at(k) + "',16)\n";
    prog += "bits=1024\nb=bytes([7,2,0,0])+struct.pack('<I',0x2400)+b'RSA2'+struct.pack('<II',bits,65537)\n"
            "def le(x,n): return x.to_bytes(n,'little')\n"
            "b+=le(v['modulus'],128)\n"
            "for k in ('prime1','prime2','exponent1','exponent2','coefficient'): b+=le(v[k],64)\n"
            "b+=le(v['privateExponent'],128)\n"
            "open(sys.argv[1],'wb').write(struct.pack('<III',0,0,len(b))+b)\n";
    tools::writeText(py, prog);
    ASSERT_TRUE(tools::run("/usr/bin/python3 " + py + " " + snk, out));
    XString path;
    path.appendUtf8(snk.c_str());
    StringBuffer xml;
    LogNull log;
    ASSERT_TRUE(Rsa2::snkToXml(path, xml, log));
    EXPECT_TRUE(xml.beginsWith("<RSAKeyValue><Modulus>"));
    EXPECT_TRUE(xml.containsSubstring("<Exponent>AQAB</Exponent>"));
    rsa_key got;
    ASSERT_TRUE(loadXml(xml, got, log));
    EXPECT_TRUE(sameNumbers(want, got));
    XString pemPath;
    pemPath.appendUtf8("/tmp/key.PEM");
    LogCollect col;
    EXPECT_FALSE(Rsa2::snkToXml(pemPath, xml, col));
    EXPECT_TRUE(col.has("This is a PEM file, not a .snk file."));
}

TEST(RsaPem, ArmourEdges)
{
    LogNull log;
    DataBuffer der;
    StringBuffer out;
    _vmPublicKey::derToPem("PUBLIC KEY", der, out, log);
    EXPECT_STREQ("-----BEGIN PUBLIC KEY-----\r\n-----END PUBLIC KEY-----\r\n", out.getString());
    der.appendCharN(0xAB, 48);
    out.setString("Key Attributes");
    _vmPublicKey::derToPem("RSA PRIVATE KEY", der, out, log);
    EXPECT_TRUE(out.beginsWith("Key Attributes\r\n-----BEGIN RSA PRIVATE KEY-----\r\n"));
    StringBuffer line;
    out.getBetween("KEY-----\r\n", "\r\n-----END", line);
    EXPECT_EQ(64u, line.getSize());
    EXPECT_TRUE(out.endsWith("\r\n-----END RSA PRIVATE KEY-----\r\n"));
    EXPECT_FALSE(out.containsSubstring("\r\n\r\n"));
    der.appendCharN(0xCD, 100);
    out.clear();
    _vmPublicKey::derToPem("X", der, out, log);
    EXPECT_FALSE(out.containsSubstring("\r\n\r\n"));
}

TEST(RsaPem, KeyAttributeLines)
{
    LogNull log;
    rsa_key key;
    const char *text = "Key Attributes\r\n    X509v3 Key Usage: 80 \r\nsubject=/CN=x\r\n-----BEGIN PRIVATE KEY-----\r\n";
    ASSERT_TRUE(key.setKeyAttributes(text, log));
    EXPECT_TRUE(key.m_keyAttributes.containsSubstring("<oid>2.5.29.15</oid><set><bits n=\"8\">80</bits></set>"));
    StringBuffer out;
    ASSERT_TRUE(key.exportPemKeyAttributes(out, log));
    EXPECT_STREQ("Key Attributes\r\n    X509v3 Key Usage: 80\r\n", out.getString());
    // Two bytes of usage are ignored: an empty attribute element, written as nothing.
    ASSERT_TRUE(key.setKeyAttributes("Key Attributes\n X509v3 Key Usage: 80 01\n-----BEGIN X-----", log));
    out.clear();
    ASSERT_TRUE(key.exportPemKeyAttributes(out, log));
    EXPECT_EQ(0u, out.getSize());
    EXPECT_TRUE(key.setKeyAttributes(nullptr, log));
    EXPECT_FALSE(key.setKeyAttributes("Bag Attributes\n-----", log));
    EXPECT_FALSE(key.setKeyAttributes("Key Attributes\n X509v3 Key Usage: 80\n", log));
}

TEST(RsaFingerprint, EqualsSshKeygenMd5)
{
    if (!tools::executable(kOpenssl) || !tools::executable("/usr/bin/ssh-keygen")) VM_SKIP(package) << "tools missing";
    tools::ScratchDir dir;
    const std::string pem = dir.path() + "/k.pem";
    std::string out;
    ASSERT_TRUE(tools::run(std::string(kOpenssl) + " genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + pem +
                               " 2>/dev/null && chmod 600 " + pem,
                           out));
    rsa_key key;
    ASSERT_TRUE(keyFromOpenssl(opensslNumbers(std::string(kOpenssl) + " rsa -in " + pem + " -text -noout"), key));
    ASSERT_TRUE(tools::run("/usr/bin/ssh-keygen -y -f " + pem + " > " + dir.path() + "/k.pub && /usr/bin/ssh-keygen -l -E md5 -f " +
                               dir.path() + "/k.pub",
                           out));
    // "2048 MD5:aa:bb:... comment (RSA)"
    const size_t at = out.find("MD5:");
    ASSERT_NE(std::string::npos, at);
    const std::string want = "ssh-rsa 2048 " + out.substr(at + 4, 47);
    StringBuffer fp;
    LogNull log;
    Rsa2::calc_fingerprint(key, fp, log);
    EXPECT_EQ(want, fp.getString());
}

TEST(RsaDer, ReaderEdgeCases)
{
    rsa_key &key = testKey2048();
    LogNull log;
    {
        DataBuffer one;
        one.append("\x30\x03\x02\x01\x00", 5);
        rsa_key k;
        LogCollect col;
        EXPECT_FALSE(k.loadRsaDer(one, col));
        EXPECT_TRUE(col.has("Invalid ASN.1 for RSA key"));
    }
    DataBuffer spki;
    ASSERT_TRUE(key.toRsaPkcs8PublicKeyDer(spki, log));
    const unsigned char rsaOid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
    unsigned at = 0;
    bool found = false;
    at = spki.findBytesIdx(rsaOid, sizeof(rsaOid), found);
    ASSERT_TRUE(found);
    for (unsigned char last : {0x0a, 0x05}) {
        DataBuffer patched;
        patched.append(spki);
        patched.getData2()[at + sizeof(rsaOid) - 1] = last;
        rsa_key k;
        LogCollect col;
        // RSASSA-PSS keys load as ordinary RSA keys; sha1WithRSAEncryption is no key algorithm.
        EXPECT_EQ(last == 0x0a, k.loadRsaDer(patched, col)) << col.text();
        if (last == 0x05) {
            EXPECT_TRUE(col.has("The OID is not for RSA."));
        }
    }
    // A multi-prime key (version 1, extra members) loads as the two-prime key of its first nine.
    DataBuffer p1;
    ASSERT_TRUE(key.toRsaPkcs1PrivateKeyDer(p1, log));
    unsigned consumed = 0;
    Asn1 *root = Asn1::DecodeToAsn(p1.getData2(), p1.getSize(), consumed, log);
    ASSERT_TRUE(root);
    root->getAsnPart(0)->setAsnIntValue(1);
    Asn1 *extra = Asn1::newSequence();
    extra->AppendPart(Asn1::newInteger(7));
    root->AppendPart(extra);
    DataBuffer multi;
    ASSERT_TRUE(root->EncodeToDer(multi, false, log));
    root->decRefCount();
    rsa_key k;
    ASSERT_TRUE(k.loadRsaDer(multi, log));
    EXPECT_TRUE(sameNumbers(key, k));
    // An inconsistent private key is refused: dP changed.
    rsa_key bad;
    bad.copyFromRsaKey(key);
    VelmoraMp::mp_add_d(bad.dP, 2, bad.dP);
    DataBuffer badDer;
    ASSERT_TRUE(bad.toRsaPkcs1PrivateKeyDer(badDer, log));
    LogCollect col;
    EXPECT_FALSE(k.loadRsaDer(badDer, col));
    EXPECT_TRUE(col.has("DP is different."));
    EXPECT_FALSE(k.isPrivateKey());
    // A public key cannot be written as a private one.
    rsa_key pub;
    VelmoraMp::mp_copy(key.n, pub.n);
    VelmoraMp::mp_copy(key.e, pub.e);
    LogCollect col2;
    DataBuffer out;
    EXPECT_FALSE(pub.toRsaPkcs1PrivateKeyDer(out, col2));
    EXPECT_TRUE(col2.has("Not a private key."));
}
