// ECDH takes a peer's public key only on the private key's own curve: named, or given by
// explicit parameters equal to that curve's (version 1, cofactor 1). A missing, negative or
// other cofactor, another curve or changed parameters are refused when the key is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EccTestUtil.h"
#include "SigEncodings.h"
#include "pubkey/PublicKey.h"

using namespace ecctest;
using velmora::_vmPublicKey;

namespace {

sigenc::Bytes bytesOf(const DataBuffer &d) { return sigenc::Bytes(d.getData2(), d.getData2() + d.getSize()); }

// The shared secret of priv with the SPKI, or "" when the key is refused or ECDH fails.
std::string secretWith(_vmEccKey &priv, const sigenc::Bytes &spki)
{
    LogNull log;
    DataBuffer der;
    der.append(spki.data(), (unsigned)spki.size());
    _vmPublicKey key;
    if (!key.loadAnyDer(der, log) || !key.getEccKey_careful()) return "";
    DataBuffer out;
    if (!priv.sharedSecret(*key.getEccKey_careful(), out, log)) return "";
    return hexOf(out);
}

} // namespace

TEST(EcdhPeerCurve, ExplicitParametersMustEqualTheCurve)
{
    TestPrng prng;
    LogNull log;
    for (const char *curve : {"secp256r1", "secp384r1", "brainpoolp256r1"}) {
        _vmEccKey priv, peer;
        ASSERT_TRUE(priv.generateNewKey(StringBuffer(curve), prng, log));
        ASSERT_TRUE(peer.generateNewKey(StringBuffer(curve), prng, log));
        DataBuffer named, expl;
        ASSERT_TRUE(peer.toPublicKeyDer_shortFmt(named, log));
        ASSERT_TRUE(peer.toPublicKeyDer_longFmt(expl, log));
        const std::string good = secretWith(priv, bytesOf(named));
        ASSERT_FALSE(good.empty()) << curve;
        EXPECT_EQ(secretWith(priv, bytesOf(expl)), good) << curve;

        sigenc::Node spki;
        ASSERT_TRUE(sigenc::parse(bytesOf(expl), spki));
        // SPKI { AlgorithmIdentifier { id-ecPublicKey, ECParameters }, BIT STRING }
        const sigenc::Node params = spki.children.at(0).children.at(1);
        ASSERT_EQ(params.children.size(), 6u) << curve;
        const sigenc::Bytes order = params.children[4].content;
        struct Variant {
            const char *what;
            void (*change)(sigenc::Node &, const sigenc::Bytes &);
        } variants[] = {
            {"cofactor missing", [](sigenc::Node &p, const sigenc::Bytes &) { p.children.pop_back(); }},
            {"cofactor -1", [](sigenc::Node &p, const sigenc::Bytes &) { p.children[5].content = {0xFF}; }},
            {"cofactor 0", [](sigenc::Node &p, const sigenc::Bytes &) { p.children[5].content = {0x00}; }},
            {"cofactor 2", [](sigenc::Node &p, const sigenc::Bytes &) { p.children[5].content = {0x02}; }},
            {"cofactor the order", [](sigenc::Node &p, const sigenc::Bytes &n) { p.children[5].content = n; }},
            {"version 2", [](sigenc::Node &p, const sigenc::Bytes &) { p.children[0].content = {0x02}; }},
            {"order changed", [](sigenc::Node &p, const sigenc::Bytes &) { p.children[4].content.back() ^= 2; }},
            {"b changed", [](sigenc::Node &p, const sigenc::Bytes &) { p.children[2].children[1].content.back() ^= 1; }},
            {"prime changed", [](sigenc::Node &p, const sigenc::Bytes &) { p.children[1].children[1].content.back() ^= 4; }},
        };
        for (const Variant &v : variants) {
            sigenc::Node changed = spki;
            v.change(changed.children[0].children[1], order);
            EXPECT_EQ(secretWith(priv, sigenc::encode(changed)), "") << curve << ": " << v.what;
        }
        // A key of another curve, named or explicit.
        _vmEccKey other;
        ASSERT_TRUE(other.generateNewKey(StringBuffer(std::string(curve) == "secp256r1" ? "secp384r1" : "secp256r1"),
                                         prng, log));
        DataBuffer otherNamed, otherExpl;
        ASSERT_TRUE(other.toPublicKeyDer_shortFmt(otherNamed, log));
        ASSERT_TRUE(other.toPublicKeyDer_longFmt(otherExpl, log));
        EXPECT_EQ(secretWith(priv, bytesOf(otherNamed)), "") << curve;
        EXPECT_EQ(secretWith(priv, bytesOf(otherExpl)), "") << curve;
    }
}
