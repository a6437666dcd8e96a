// EC key behaviour that the vectors do not reach: refused points and scalars (invalid-curve
// shares, out-of-range scalars), the splitting of received signatures, the fixed widths of
// the outputs, the text forms read back and by python3-jwcrypto, and the SSH blob read by
// ssh-keygen.
#include <gtest/gtest.h>

#include <string>

#include "RsaTestUtil.h"
#include "crypto/ToolRunner.h"
#include "EccTestUtil.h"
#include "pubkey/SshMessage.h"
#include "common/TestSkip.h"

namespace {

using namespace ecctest;
using rsatest::LogCollect;

_vmEccKey *newKey(const char *curve, TestPrng &prng)
{
    _vmEccKey *k = new _vmEccKey();
    LogNull log;
    StringBuffer n(curve);
    EXPECT_TRUE(k->generateNewKey(n, prng, log)) << curve;
    return k;
}

TEST(EccKey, PointsFromOutsideAreChecked)
{
    TestPrng prng;
    LogCollect log;
    std::unique_ptr<_vmEccKey> a(newKey("secp256r1", prng));
    std::unique_ptr<_vmEccKey> bp(newKey("brainpoolp256r1", prng));
    // A point of another curve (an invalid-curve share) is refused as a public key ...
    _vmEccKey peer;
    ASSERT_TRUE(peer.m_curve.loadCurveByName("secp256r1", log));
    EXPECT_FALSE(peer.setPublicPoint(bp->m_point.m_x, bp->m_point.m_y, log));
    // ... and when forced into a key, ECDH refuses it.
    peer.m_point.copyFromEccPoint(bp->m_point);
    DataBuffer z;
    EXPECT_FALSE(a->sharedSecret(peer, z, log));
    EXPECT_TRUE(log.has("not on the curve"));
    EXPECT_EQ(z.getSize(), 0u);
    // Coordinates at or above p, and the point at infinity.
    mp_int bigX;
    VelmoraMp::mp_add(a->m_point.m_x, a->m_curve.m_p, bigX);
    EXPECT_FALSE(peer.setPublicPoint(bigX, a->m_point.m_y, log));
    DataBuffer inf;
    inf.appendChar(0);
    EXPECT_FALSE(peer.setPublicPointOctets(inf.getData2(), inf.getSize(), log));
    // The X9.63 form of another curve's size is refused.
    DataBuffer pt;
    ASSERT_TRUE(a->exportEccPoint(pt, log));
    _vmEccKey p384;
    ASSERT_TRUE(p384.m_curve.loadCurveByName("secp384r1", log));
    EXPECT_FALSE(p384.setPublicPointOctets(pt.getData2(), pt.getSize(), log));
    // Compressed points are read.
    DataBuffer comp;
    comp.appendChar((unsigned char)(VelmoraMp::mp_isodd(a->m_point.m_y) ? 3 : 2));
    VelmoraMp::mpint_to_db_fixed(a->m_point.m_x, 32, comp);
    ASSERT_TRUE(peer.setPublicPointOctets(comp.getData2(), comp.getSize(), log));
    EXPECT_EQ(VelmoraMp::mp_cmp(peer.m_point.m_y, a->m_point.m_y), 0);
}

TEST(EccKey, ScalarsOutOfRangeAreRefused)
{
    LogNull log;
    _vmEccKey k;
    StringBuffer name("secp256r1");
    EXPECT_FALSE(k.generateNewKey2(name, "00", "hex", log));
    EXPECT_FALSE(k.generateNewKey2(name, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551", "hex", log));
    EXPECT_TRUE(k.generateNewKey2(name, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632550", "hex", log));
    // Keys drawn on P-521 are below n and of the curve's widths.
    TestPrng prng;
    for (int i = 0; i < 4; ++i) {
        std::unique_ptr<_vmEccKey> a(newKey("secp521r1", prng));
        std::unique_ptr<_vmEccKey> b(newKey("secp521r1", prng));
        EXPECT_LT(VelmoraMp::mp_cmp(a->m_k, a->m_curve.m_n), 0);
        DataBuffer z1, z2;
        ASSERT_TRUE(a->sharedSecret(*b, z1, log));
        ASSERT_TRUE(b->sharedSecret(*a, z2, log));
        EXPECT_EQ(z1.getSize(), 66u);
        EXPECT_TRUE(z1.equals(z2));
    }
}

TEST(EccKey, SignatureFormsAndSplitting)
{
    TestPrng prng;
    LogCollect log;
    unsigned char h[48];
    for (int i = 0; i < 48; ++i) h[i] = (unsigned char)(0xA0 + i);
    for (const char *curve : {"secp224r1", "secp256r1", "secp521r1", "brainpoolp320r1", "secp256k1"}) {
        SCOPED_TRACE(curve);
        std::unique_ptr<_vmEccKey> k(newKey(curve, prng));
        const unsigned w = (unsigned)k->m_curve.m_byteLen;
        DataBuffer raw, der, ssh;
        ASSERT_TRUE(k->eccSignHash(h, 48, prng, false, raw, log));
        ASSERT_TRUE(k->eccSignHash(h, 48, prng, true, der, log));
        ASSERT_TRUE(k->eccSignHash_forSsh(h, 48, prng, ssh, log));
        EXPECT_EQ(raw.getSize(), 2 * w);
        EXPECT_EQ(der.firstByte(), 0x30);
        bool valid = false;
        EXPECT_TRUE(k->eccVerifyHash(raw.getData2(), raw.getSize(), h, 48, valid, log));
        EXPECT_TRUE(valid);
        EXPECT_TRUE(k->eccVerifyHash(der.getData2(), der.getSize(), h, 48, valid, log));
        EXPECT_TRUE(valid);
        // Tampered: well formed but wrong is valid = false with a true result.
        raw.getData2()[w + 3] ^= 0x40;
        EXPECT_TRUE(k->eccVerifyHash(raw.getData2(), raw.getSize(), h, 48, valid, log));
        EXPECT_FALSE(valid);
        // r = n is refused.
        DataBuffer rn;
        VelmoraMp::mpint_to_db_fixed(k->m_curve.m_n, w, rn);
        rn.append(raw.getData2() + w, w);
        EXPECT_FALSE(k->eccVerifyHash(rn.getData2(), rn.getSize(), h, 48, valid, log));
        EXPECT_FALSE(valid);
        if (k->m_curve.isSecp256k1()) {
            // Low-s form.
            mp_int half, r, sv;
            VelmoraMp::mp_div_2(k->m_curve.m_n, half);
            ASSERT_TRUE(k->unpackDsaSig(der.getData2(), der.getSize(), r, sv, log));
            EXPECT_LE(VelmoraMp::mp_cmp(sv, half), 0);
        }
        // The SSH form holds two mpint strings.
        EXPECT_GT(ssh.getSize(), 8u);
        // A public key cannot sign.
        _vmEccKey pub;
        pub.m_curve.copyFromEccCurve(k->m_curve);
        pub.m_point.copyFromEccPoint(k->m_point);
        DataBuffer none;
        EXPECT_FALSE(pub.eccSignHash(h, 32, prng, true, none, log));
        EXPECT_TRUE(log.has("Must be a private key."));
    }
    // A DER signature that happens to be twice the curve's size is read as DER.
    std::unique_ptr<_vmEccKey> k(newKey("secp256r1", prng));
    for (int i = 0; i < 200; ++i) {
        DataBuffer der;
        ASSERT_TRUE(k->eccSignHash(h, 32, prng, true, der, log));
        if (der.getSize() != 64) continue;
        bool valid = false;
        EXPECT_TRUE(k->eccVerifyHash(der.getData2(), der.getSize(), h, 32, valid, log));
        EXPECT_TRUE(valid);
        break;
    }
}

TEST(EccKey, TextFormsReadBack)
{
    TestPrng prng;
    LogNull log;
    for (const char *curve : {"secp256r1", "secp521r1", "brainpoolp384r1", "secp256k1"}) {
        SCOPED_TRACE(curve);
        std::unique_ptr<_vmEccKey> k(newKey(curve, prng));
        StringBuffer jwk, jwkPub, xmlPriv, xmlPub, dsig;
        ASSERT_TRUE(k->toEccPrivateKeyJwk(jwk, log));
        ASSERT_TRUE(k->toEccPublicKeyJwk(jwkPub, true, log));
        ASSERT_TRUE(k->toEccPrivateKeyXml(xmlPriv, log));
        ASSERT_TRUE(k->toEccPublicKeyXml(xmlPub, log));
        ASSERT_TRUE(k->toEccPublicKeyXmlDSig(dsig, log));
        EXPECT_TRUE(jwkPub.beginsWith("{\"crv\":"));
        for (StringBuffer *t : {&jwk, &jwkPub}) {
            velmora::ClsJsonObject *j = velmora::ClsJsonObject::createNewCls();
            ASSERT_TRUE(j->load(t->getString(), t->getSize(), log));
            _vmEccKey back;
            EXPECT_TRUE(back.loadAnyJwk(*j, log)) << t->getString();
            EXPECT_EQ(back.isPrivateKey(), t == &jwk);
            EXPECT_EQ(VelmoraMp::mp_cmp(back.m_point.m_x, k->m_point.m_x), 0);
            j->deleteSelf();
        }
        for (StringBuffer *t : {&xmlPriv, &xmlPub, &dsig}) {
            velmora::ClsXml *x = velmora::ClsXml::createNewCls();
            ASSERT_TRUE(x->loadXml(*t, true, log));
            _vmEccKey back;
            EXPECT_TRUE(back.loadAnyXml(*x, log)) << t->getString();
            EXPECT_EQ(back.isPrivateKey(), t == &xmlPriv);
            EXPECT_EQ(VelmoraMp::mp_cmp(back.m_point.m_y, k->m_point.m_y), 0);
            x->deleteSelf();
        }
        StringBuffer privHex, pubHex;
        k->toRawHex(privHex, pubHex, log);
        EXPECT_EQ(privHex.getSize(), 2u * (unsigned)k->m_curve.m_byteLen);
        EXPECT_EQ(pubHex.getSize(), 2u + 4u * (unsigned)k->m_curve.m_byteLen);
    }
}

TEST(EccKey, RawLoaders)
{
    TestPrng prng;
    LogCollect log;
    std::unique_ptr<_vmEccKey> k(newKey("secp384r1", prng));
    DataBuffer pt;
    ASSERT_TRUE(k->exportEccPoint(pt, log));
    _vmEccKey a;
    ASSERT_TRUE(a.loadEccPublicRaw(pt, log));
    EXPECT_STREQ(a.m_curve.m_name.getString(), "secp384r1");
    DataBuffer bad;
    bad.appendCharN(5, 64);
    EXPECT_FALSE(a.loadEccPublicRaw(bad, log));
    EXPECT_TRUE(log.has("Not a raw ECC public key."));
    bad.getData2()[0] = 4;
    EXPECT_FALSE(a.loadEccPublicRaw(bad, log));
    EXPECT_TRUE(log.has("Invalid ECC public key size."));
    DataBuffer scalar;
    scalar.appendCharN(0x11, 32);
    ASSERT_TRUE(a.loadEccPrivateRaw(scalar, false, log));
    EXPECT_STREQ(a.m_curve.m_name.getString(), "secp256r1");
    ASSERT_TRUE(a.loadEccPrivateRaw(scalar, true, log));
    EXPECT_STREQ(a.m_curve.m_name.getString(), "secp256k1");
}

TEST(EccKey, JwkAgreesWithJwcrypto)
{
    if (!tools::executable("/usr/bin/python3") ||
        system("/usr/bin/python3 -c 'import jwcrypto' >/dev/null 2>&1") != 0)
        VM_SKIP(package) << "python3-jwcrypto not installed";
    tools::ScratchDir dir;
    const std::string d = dir.path() + "/";
    TestPrng prng;
    LogNull log;
    for (const char *curve : {"secp256r1", "secp384r1", "secp521r1", "secp256k1"}) {
        SCOPED_TRACE(curve);
        std::unique_ptr<_vmEccKey> k(newKey(curve, prng));
        StringBuffer jwk, thumbJwk;
        ASSERT_TRUE(k->toEccPrivateKeyJwk(jwk, log));
        tools::writeText(d + "k.jwk", jwk.getString());
        std::string out;
        // jwcrypto reads our private JWK and writes the public key as PEM, which we read.
        ASSERT_TRUE(tools::run("/usr/bin/python3 -c \"import sys; from jwcrypto import jwk; "
                               "k=jwk.JWK.from_json(open('" + d + "k.jwk').read()); "
                               "sys.stdout.write(k.export_to_pem().decode())\"",
                               out))
            << jwk.getString();
        const size_t a = out.find("-----\n") + 6, b = out.find("-----END");
        DataBuffer der;
        std::string b64 = out.substr(a, b - a);
        der.appendEncoded(b64.c_str(), "base64");
        _vmEccKey back;
        ASSERT_TRUE(back.loadEccDer(der, log));
        EXPECT_EQ(VelmoraMp::mp_cmp(back.m_point.m_x, k->m_point.m_x), 0);
        // And jwcrypto's private JWK of a key it made loads here, matching its public JWK.
        ASSERT_TRUE(tools::run(std::string("/usr/bin/python3 -c \"import sys; from jwcrypto import jwk; "
                                           "k=jwk.JWK.generate(kty='EC', crv='") +
                                   (std::string(curve) == "secp256r1" ? "P-256"
                                    : std::string(curve) == "secp384r1" ? "P-384"
                                    : std::string(curve) == "secp521r1" ? "P-521" : "secp256k1") +
                                   "'); sys.stdout.write(k.export_private())\"",
                               out));
        velmora::ClsJsonObject *j = velmora::ClsJsonObject::createNewCls();
        ASSERT_TRUE(j->load(out.c_str(), (unsigned)out.size(), log));
        _vmEccKey theirs;
        EXPECT_TRUE(theirs.loadAnyJwk(*j, log)) << out;
        EXPECT_TRUE(theirs.isPrivateKey());
        j->deleteSelf();
    }
}

TEST(EccKey, SshBlobReadBySshKeygen)
{
    if (!tools::executable("/usr/bin/ssh-keygen")) VM_SKIP(package) << "ssh-keygen not installed";
    tools::ScratchDir dir;
    const std::string d = dir.path() + "/";
    TestPrng prng;
    LogNull log;
    for (const char *curve : {"secp256r1", "secp384r1", "secp521r1"}) {
        SCOPED_TRACE(curve);
        std::unique_ptr<_vmEccKey> k(newKey(curve, prng));
        DataBuffer blob;
        ASSERT_TRUE(k->puttyPublicKeyBlob(blob, log));
        StringBuffer b64;
        blob.encodeDB("base64", b64);
        StringBuffer type;
        ASSERT_TRUE(k->m_curve.getPpkType(type, log));
        tools::writeText(d + "k.pub", std::string(type.getString()) + " " + b64.getString() + " test\n");
        std::string out;
        ASSERT_TRUE(tools::run("ssh-keygen -l -E md5 -f " + d + "k.pub", out)) << out;
        StringBuffer fp;
        ASSERT_TRUE(k->calc_fingerprint(fp, log));
        const std::string f = fp.getString();
        const std::string digest = f.substr(f.rfind(' ') + 1);
        EXPECT_NE(out.find("MD5:" + digest), std::string::npos) << out << " vs " << f;
        EXPECT_EQ(out.substr(0, out.find(' ')), std::to_string(k->m_curve.m_byteLen == 66 ? 521 : 8 * k->m_curve.m_byteLen));
    }
    // A curve without an SSH name is not written as a blob.
    std::unique_ptr<_vmEccKey> bp(newKey("brainpoolp256r1", prng));
    DataBuffer blob;
    EXPECT_FALSE(bp->puttyPublicKeyBlob(blob, log));
    StringBuffer fp;
    ASSERT_TRUE(bp->calc_fingerprint(fp, log));
    EXPECT_TRUE(fp.beginsWith("ecdsa-sha2-nistp256 256 "));
}

} // namespace

namespace {

using namespace ecctest;

TEST(EccKey, PuttyAndOpensshPrivateBlobs)
{
    TestPrng prng;
    LogCollect log;
    for (const char *curve : {"secp256r1", "secp384r1", "secp521r1"}) {
        SCOPED_TRACE(curve);
        std::unique_ptr<_vmEccKey> k(newKey(curve, prng));
        DataBuffer point, putty, openssh, scalar;
        ASSERT_TRUE(k->exportEccPoint(point, log));
        // PuTTY: one mpint (a 0 byte in front when the top bit is set).
        VelmoraMp::mpint_to_db(k->m_k, scalar);
        DataBuffer mpBody;
        if (scalar.firstByte() & 0x80) mpBody.appendChar(0);
        mpBody.append(scalar.getData2(), scalar.getSize());
        velmora::SshMessage::pack_db(mpBody, putty);
        // OpenSSH: type, curve, point, scalar.
        StringBuffer type;
        ASSERT_TRUE(k->m_curve.getPpkType(type, log));
        velmora::SshMessage::pack_string(type.getString(), openssh);
        velmora::SshMessage::pack_string(k->m_curve.sshCurveName(), openssh);
        velmora::SshMessage::pack_db(point, openssh);
        velmora::SshMessage::pack_db(mpBody, openssh);
        for (DataBuffer *blob : {&putty, &openssh}) {
            _vmEccKey back;
            DataBuffer pb(point), priv(*blob);
            ASSERT_TRUE(back.loadPrivateFromPuttySsh(k->m_curve.sshCurveName(), pb, priv, log));
            EXPECT_TRUE(back.isPrivateKey());
            EXPECT_EQ(VelmoraMp::mp_cmp(back.m_k, k->m_k), 0);
        }
        // A scalar that is not the point's is refused; an empty private blob gives the public key.
        DataBuffer wrong;
        wrong.appendCharN(0, 4);
        wrong.getData2()[3] = 1;
        wrong.appendChar(7);
        _vmEccKey back;
        DataBuffer pb(point);
        EXPECT_FALSE(back.loadPrivateFromPuttySsh(k->m_curve.sshCurveName(), pb, wrong, log));
        DataBuffer empty;
        ASSERT_TRUE(back.loadPrivateFromPuttySsh(k->m_curve.sshCurveName(), pb, empty, log));
        EXPECT_FALSE(back.isPrivateKey());
    }
}

} // namespace
