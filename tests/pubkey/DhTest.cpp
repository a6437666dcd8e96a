// Diffie-Hellman: the built-in groups against OpenSSL's RFC 3526 groups and openssl prime,
// shared secrets against openssl pkeyutl -derive, the peer-value range check and generated
// safe-prime groups.
#include <gtest/gtest.h>

#include <string>

#include "crypto/ToolRunner.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/VelmoraBignum.h"
#include "pubkey/VelmoraDh.h"
#include "pubkey/VelmoraMp.h"
#include "common/TestSkip.h"

using velmora::DataBuffer;
using velmora::LogNull;
using velmora::StringBuffer;
using velmora::VelmoraBignum;
using velmora::VelmoraDh;

namespace {

// Normalises a number to upper-case hex without leading zeros, so values compare as text however
// bignum_to_hex pads them: "00ff" becomes "FF". Text made only of zeros, or empty text, becomes
// "0", so the result is never empty.
std::string hexOf(const VelmoraBignum &b)
{
    StringBuffer sb;
    b.bignum_to_hex(sb);
    std::string s(sb.getString(), sb.getSize());
    for (char &c : s) c = (char)toupper((unsigned char)c);
    size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? "0" : s.substr(nz);
}

bool haveOpenssl() { return tools::executable("/usr/bin/openssl"); }

// The prime of an OpenSSL named group, as upper-case hex.
std::string opensslGroupPrime(const std::string &group)
{
    std::string out;
    // The group's parameters hold p before g, so the first INTEGER line is the prime. A failed
    // command gives an empty string, which no hexOf result equals, so the comparison fails instead
    // of passing by accident.
    if (!tools::run("openssl genpkey -genparam -algorithm DH -pkeyopt group:" + group +
                        " 2>/dev/null | openssl asn1parse 2>/dev/null | grep INTEGER | head -1",
                    out))
        return std::string();
    // asn1parse prints the value after the last colon of the line. The trailing line break has to
    // go as well, or the text would differ from hexOf's.
    size_t c = out.rfind(':');
    std::string h = c == std::string::npos ? std::string() : out.substr(c + 1);
    while (!h.empty() && (h.back() == '\n' || h.back() == '\r' || h.back() == ' ')) h.pop_back();
    return h;
}

bool opensslPrimeCheck(const std::string &hex)
{
    std::string out;
    tools::run("openssl prime -hex " + hex, out);
    // The verdict is read from the text, not the exit status: "is not prime" does not contain "is
    // prime", and a command that printed nothing counts as not prime.
    return out.find("is prime") != std::string::npos;
}

// For an odd p the shift drops the low 1 bit and so gives (p - 1) / 2, the q of a safe prime: 23
// becomes 11.
std::string halfHex(const VelmoraBignum &p)
{
    VelmoraBignum q;
    p.rshift(q, 1);
    return hexOf(q);
}

} // namespace

TEST(Dh, GroupSelection)
{
    LogNull log;
    VelmoraDh dh;
    ASSERT_TRUE(dh.useOakleyGroup(14, log));
    EXPECT_EQ(dh.m_p.bitcount(), 2048u);
    EXPECT_EQ(hexOf(dh.m_q), halfHex(dh.m_p));
    EXPECT_EQ(dh.m_g.bignum_to_uint32(), 2u);
    ASSERT_TRUE(dh.useOakleyGroup(1, log));
    // Kept as a string because the next useOakleyGroup call overwrites m_p. Oakley numbers 1 and 2
    // are expected to select the same 1024-bit prime, whereas useKnownPrime(1) below selects a
    // 768-bit one.
    std::string p1 = hexOf(dh.m_p);
    ASSERT_TRUE(dh.useOakleyGroup(2, log));
    EXPECT_EQ(hexOf(dh.m_p), p1);
    EXPECT_EQ(dh.m_p.bitcount(), 1024u);
    EXPECT_EQ(p1, "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3C"
                  "D3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9"
                  "F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF");
    const struct {
        int index;
        // Indexes 1 to 8 each have their own size; 0 and 99 stand for values outside that range,
        // which still succeed and select a 1024-bit prime.
        unsigned bits;
    } known[] = {{0, 1024}, {1, 768}, {2, 1024}, {3, 1536}, {4, 2048}, {5, 3072}, {6, 4096}, {7, 6144}, {8, 8192}, {99, 1024}};
    for (const auto &k : known) {
        ASSERT_TRUE(dh.useKnownPrime(k.index, log));
        EXPECT_EQ(dh.m_p.bitcount(), k.bits) << k.index;
    }
}

TEST(Dh, BuiltInGroupsEqualOpenssl)
{
    if (!haveOpenssl()) VM_SKIP(package) << "openssl missing";
    LogNull log;
    VelmoraDh dh;
    const struct {
        int index;
        const char *name;
    } groups[] = {{3, "modp_1536"}, {4, "modp_2048"}, {5, "modp_3072"}, {6, "modp_4096"}, {7, "modp_6144"}, {8, "modp_8192"}};
    for (const auto &g : groups) {
        ASSERT_TRUE(dh.useKnownPrime(g.index, log));
        EXPECT_EQ(hexOf(dh.m_p), opensslGroupPrime(g.name)) << g.name;
    }
    // The RFC 2409 groups, which OpenSSL does not name: safe primes.
    for (int index : {1, 2}) {
        // With no OpenSSL group to compare with, the safe-prime property is tested directly: both
        // p and (p - 1) / 2 have to be prime.
        ASSERT_TRUE(dh.useKnownPrime(index, log));
        EXPECT_TRUE(opensslPrimeCheck(hexOf(dh.m_p))) << index;
        EXPECT_TRUE(opensslPrimeCheck(halfHex(dh.m_p))) << index;
    }
}

TEST(Dh, SharedSecretWithOpenssl)
{
    if (!haveOpenssl()) VM_SKIP(package) << "openssl missing";
    std::string probe;
    // Only the success of the import matters; the probe's output is not looked at. A machine
    // without the module skips the test instead of failing it.
    if (!tools::run("/usr/bin/python3 -c 'import cryptography' 2>/dev/null", probe))
        VM_SKIP(package) << "python3-cryptography missing";
    tools::ScratchDir dir;
    const std::string d = dir.path();
    std::string out;
    ASSERT_TRUE(tools::run("openssl genpkey -algorithm DH -pkeyopt group:modp_2048 -out " + d + "/peer.pem 2>/dev/null", out));
    LogNull log;
    VelmoraDh dh;
    // Has to be the same group as the peer's modp_2048 key, since both sides must calculate modulo
    // the same p.
    ASSERT_TRUE(dh.useOakleyGroup(14, log));
    ASSERT_TRUE(dh.create_E(256, log));
    // Our public value as a DH SubjectPublicKeyInfo (python3-cryptography writes it), and the
    // peer's public value.
    std::string script = "from cryptography.hazmat.primitives.asymmetric import dh\n"
                         "from cryptography.hazmat.primitives import serialization as s\n"
                         "k = s.load_pem_private_key(open('" + d + "/peer.pem','rb').read(), None)\n"
                         "pn = k.parameters().parameter_numbers()\n"
                         "y = int('" + hexOf(dh.m_e) + "', 16)\n"
                         "pub = dh.DHPublicNumbers(y, dh.DHParameterNumbers(pn.p, pn.g)).public_key()\n"
                         "open('" + d + "/ours.pem','wb').write(pub.public_bytes(s.Encoding.PEM, s.PublicFormat.SubjectPublicKeyInfo))\n"
                         "print('%X' % k.public_key().public_numbers().y)\n";
    // The script takes p and g from the peer's key and only y from dh.m_e, so both public values
    // belong to one group. Its single output line is the peer's y in hex, which becomes f below.
    ASSERT_TRUE(tools::writeText(d + "/x.py", script));
    ASSERT_TRUE(tools::run("/usr/bin/python3 " + d + "/x.py", out));
    while (!out.empty() && (out.back() == '\n')) out.pop_back();
    VelmoraBignum f;
    ASSERT_TRUE(f.bignum_from_hex(out.c_str()));
    // Combines the peer's value with the secret exponent made by create_E, so create_E has to come
    // first. The result is left in m_k.
    ASSERT_TRUE(dh.find_K(f, log));
    ASSERT_TRUE(tools::run("openssl pkeyutl -derive -inkey " + d + "/peer.pem -peerkey " + d + "/ours.pem -out " + d + "/k", out));
    DataBuffer theirs, ours;
    ASSERT_TRUE(theirs.loadFileUtf8((d + "/k").c_str(), nullptr));
    ASSERT_TRUE(dh.m_k.bignum_to_bytes(ours));
    // OpenSSL pads the secret to the size of p.
    DataBuffer padded;
    // The secret as a number may need fewer than the 256 bytes of a 2048-bit p. If its top byte is
    // zero, ours has 255 bytes and one zero goes in front; without this the comparison would fail
    // on occasional runs.
    for (unsigned i = ours.getSize(); i < 256; ++i) padded.appendChar(0);
    padded.append(ours);
    EXPECT_TRUE(padded.equals(theirs));
}

TEST(Dh, PeerValueRange)
{
    LogNull log;
    VelmoraDh dh;
    ASSERT_TRUE(dh.useOakleyGroup(2, log));
    ASSERT_TRUE(dh.create_E(160, log));
    // The secret exponent is one bit longer than the size asked for: 160 gives exactly 161 bits.
    EXPECT_EQ(dh.m_x.bitcount(), 161u);
    VelmoraBignum f;
    for (unsigned v : {0u, 1u}) {
        // For 0 the return value of bignum_from_uint32 is not insisted on; what counts is that
        // find_K refuses f afterwards.
        ASSERT_TRUE(f.bignum_from_uint32(v) || v == 0);
        EXPECT_FALSE(dh.find_K(f)) << v;
    }
    // p - 1, p and p + 1 are refused; 2 and p - 2 are taken.
    velmora::mp_int p, t;
    ASSERT_TRUE(dh.m_p.bignum_to_mpint(p));
    const struct {
        long delta;
        bool ok;
    } cases[] = {{-1, false}, {0, false}, {1, false}, {-2, true}};
    for (const auto &c : cases) {
        // The digit functions take an unsigned amount, so the sign chooses the operation: -2
        // subtracts 2 from p, while 0 takes the add branch and leaves p itself.
        if (c.delta < 0)
            velmora::VelmoraMp::mp_sub_d(p, (unsigned long)-c.delta, t);
        else
            velmora::VelmoraMp::mp_add_d(p, (unsigned long)c.delta, t);
        ASSERT_TRUE(f.bignum_from_mpint(t));
        EXPECT_EQ(dh.find_K(f), c.ok) << c.delta;
    }
    // The lowest accepted value; together with p - 2 above, it pins both ends of the range.
    ASSERT_TRUE(f.bignum_from_uint32(2));
    EXPECT_TRUE(dh.find_K(f));
    // Both sides agree.
    VelmoraDh other;
    ASSERT_TRUE(other.useOakleyGroup(2, log));
    ASSERT_TRUE(other.create_E(2000, log));  // above the size of q: drawn below q
    EXPECT_LT(VelmoraBignum::cmp(other.m_x, other.m_q), 0);
    // Each side raises the other's public value to its own secret exponent, so both reach g^(ab)
    // mod p although the exponents differ greatly in size.
    ASSERT_TRUE(dh.find_K(other.m_e));
    ASSERT_TRUE(other.find_K(dh.m_e));
    EXPECT_EQ(hexOf(dh.m_k), hexOf(other.m_k));
    // Sizes of 0 and 60001 bits are refused outright, unlike 2000 above, which is merely too large
    // for q and is still served.
    EXPECT_FALSE(dh.create_E(0, log));
    EXPECT_FALSE(dh.create_E(60001, log));
}

TEST(Dh, TlsForms)
{
    LogNull log;
    VelmoraDh server, client;
    ASSERT_TRUE(server.useOakleyGroup(14, log));
    ASSERT_TRUE(server.create_E(2048, log));
    DataBuffer p, g, e;
    ASSERT_TRUE(server.getForTls(p, g, e));
    EXPECT_EQ(p.getSize(), 256u);
    // The client gets only the p and g bytes, as a TLS peer would, and has to complete an exchange
    // from them.
    ASSERT_TRUE(client.replacePG_ssl(p, g, log));
    // The size is in bits, so the byte count of e is multiplied by 8: a 256-byte e asks for 2048
    // bits.
    ASSERT_TRUE(client.create_E(8 * e.getSize(), log));
    ASSERT_TRUE(client.find_K(server.m_e));
    ASSERT_TRUE(server.find_K(client.m_e));
    EXPECT_EQ(hexOf(client.m_k), hexOf(server.m_k));
    DataBuffer empty;
    // An empty prime is refused even though the generator is valid.
    EXPECT_FALSE(client.replacePG_ssl(empty, g, log));
}

TEST(Dh, GeneratedGroupsAreSafePrimes)
{
    LogNull log;
    for (int bits : {512, 1024}) {
        VelmoraDh dh;
        ASSERT_TRUE(dh.genPG(bits, 2, nullptr));
        EXPECT_EQ(dh.m_p.bitcount(), (unsigned)bits);
        EXPECT_EQ(dh.m_g.bignum_to_uint32(), 2u);
        // The primality check needs the openssl tool; the size and generator checks above run
        // without it.
        if (haveOpenssl()) {
            EXPECT_TRUE(opensslPrimeCheck(hexOf(dh.m_p))) << bits;
            EXPECT_TRUE(opensslPrimeCheck(halfHex(dh.m_p))) << bits;
        }
        ASSERT_TRUE(dh.create_E(256, log));
    }
    VelmoraDh five;
    // Generator 5 instead of 2: the requested generator has to come back unchanged in m_g.
    ASSERT_TRUE(five.genPG(256, 5, nullptr));
    EXPECT_EQ(five.m_g.bignum_to_uint32(), 5u);
    unsigned char low = five.m_p.getBignumByte(0);
    (void)low;
    VelmoraDh tiny;
    ASSERT_TRUE(tiny.genPG(16, 2, nullptr));
    EXPECT_EQ(tiny.m_p.bitcount(), 16u);
    // 16 bits is the smallest size generated here; 7 bits is refused.
    EXPECT_FALSE(tiny.genPG(7, 2, nullptr));
}
