// DSA: FIPS 186-3 SigVer verdicts, keys and signatures exchanged with openssl, the key forms,
// the SSH signature forms and the distribution of the per-signature secret.
#include <gtest/gtest.h>

#include "KeyTestLog.h"

#include <cstring>
#include <fstream>
#include <string>

#include "crypto/Sha2.h"
#include "crypto/ToolRunner.h"
#include "common/VectorFile.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/Dsa.h"
#include "pubkey/DsaKey.h"
#include "pubkey/VelmoraMp.h"
#include "xml/ClsXml.h"
#include "common/TestSkip.h"

using velmora::_vmDsa;
using velmora::_vmSha2;
using velmora::DataBuffer;
using velmora::dsa_key;
using velmora::LogNull;
using velmora::mp_int;
using velmora::StringBuffer;
using velmora::VelmoraMp;

namespace {

// Installed by a system package. If it is absent, load returns no records and the test that reads
// it skips.
const char kSigVer[] = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/DSA/FIPS_186-3/SigVer.rsp";

using keytest::TextLog;

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }
bool haveOpenssl() { return tools::executable("/usr/bin/openssl"); }

// Reads in binary mode, so signature bytes arrive unchanged. A file that cannot be opened gives an
// empty string, not an error, so a missing file shows up only when the caller uses the content.
std::string fileText(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

DataBuffer fileBytes(const std::string &path)
{
    std::string s = fileText(path);
    DataBuffer d;
    d.append(s.data(), (unsigned)s.size());
    return d;
}

// The caller's buffer must have room for the 32 bytes of the digest.
void sha256(const std::string &m, unsigned char *out) { _vmSha2::calcSha256_bytes((const unsigned char *)m.data(), (unsigned)m.size(), out); }

// Generated once: a 2048/256 key of our own.
dsa_key &key2048_256()
{
    // One key shared by several tests, because generating a 2048-bit group is slow. Callers get a
    // reference to the shared object itself, so a test that changed it would affect those running
    // later.
    static dsa_key *k = nullptr;
    if (!k) {
        k = new dsa_key();
        LogNull log;
        // Both sizes are in bytes: 32 gives a 256-bit q and 256 gives a 2048-bit p.
        if (!_vmDsa::make_key(32, 256, *k, log)) ADD_FAILURE() << "make_key";
    }
    return *k;
}

} // namespace

TEST(Dsa, CavpSigVer)
{
    std::vector<vectors::Record> recs = vectors::load(kSigVer);
    if (recs.empty()) VM_SKIP(package) << "python3-cryptography-vectors not installed";
    LogNull log;
    dsa_key key;
    int hashBits = 0, checked = 0, mismatches = 0;
    for (const vectors::Record &r : recs) {
        // A record with P starts a new group. Its p, q, g and hash size stay in key and hashBits
        // for the message records that follow, which bring only their own Y, R and S.
        if (r.has("P")) {
            key.clearDsaKey();
            VelmoraMp::mpint_from_radix(key.p, r.get("P").c_str(), 16);
            VelmoraMp::mpint_from_radix(key.q, r.get("Q").c_str(), 16);
            VelmoraMp::mpint_from_radix(key.g, r.get("G").c_str(), 16);
            auto it = r.headers.find("mod");
            std::string mod = it == r.headers.end() ? std::string() : it->second;
            size_t sha = mod.find("SHA-");
            // The digits after "SHA-" give the hash size: "SHA-256" yields 256. Without such a
            // header the size stays 0, and the assertion below stops the test before a wrong hash
            // is used.
            hashBits = sha == std::string::npos ? 0 : atoi(mod.c_str() + sha + 4);
            // SHA-1 parses as 1, but calcVariant_bytes knows it by its size, 160.
            if (hashBits == 1) hashBits = 160;
        }
        // Group records without a message have nothing to verify.
        if (!r.has("Msg")) continue;
        ASSERT_NE(hashBits, 0);
        VelmoraMp::mpint_from_radix(key.y, r.get("Y").c_str(), 16);
        key.keyType = 0;
        // Derives groupSize from q, so q has to be set first. Here q was loaded with the group,
        // and the call is repeated for each message.
        key.setGroupSizeFromQ();
        vectors::Bytes msg = vectors::fromHex(r.get("Msg"));
        unsigned char h[64];
        ASSERT_TRUE(_vmSha2::calcVariant_bytes(hashBits, msg.data(), (unsigned)msg.size(), h));
        mp_int rr, ss;
        VelmoraMp::mpint_from_radix(rr, r.get("R").c_str(), 16);
        VelmoraMp::mpint_from_radix(ss, r.get("S").c_str(), 16);
        bool valid = false;
        // The return value is not used: valid starts as false, so a signature refused for its r or
        // s counts as invalid, which is a correct answer for a vector expected to fail.
        _vmDsa::verify_hash_raw(rr, ss, h, hashBits / 8, key, valid, log);
        // Only the first letter of the result matters, since explanatory text can follow it.
        const bool expected = r.get("Result").rfind("P", 0) == 0;
        if (valid != expected) ++mismatches;
        ++checked;
    }
    // Without a lower limit on the count, a file that parsed into no message records would pass
    // with zero mismatches.
    EXPECT_GT(checked, 100);
    EXPECT_EQ(mismatches, 0);
}

TEST(Dsa, KeyGenerationChecks)
{
    TextLog log;
    dsa_key k;
    // Sizes are in bytes. The first call has a valid group size with a modulus no larger than it,
    // the second a group size that is too small.
    EXPECT_FALSE(_vmDsa::make_key(20, 20, k, log));
    EXPECT_FALSE(_vmDsa::make_key(15, 128, k, log));
    EXPECT_NE(log.text.find("Invalid group size / modulus size"), std::string::npos);
    // The smallest pair generated here: 20 bytes make a 160-bit q, 128 bytes a 1024-bit p.
    ASSERT_TRUE(_vmDsa::make_key(20, 128, k, log));
    EXPECT_EQ(VelmoraMp::mp_count_bits(k.q), 160);
    EXPECT_EQ(k.get_ModulusBitLen(), 1024);
    EXPECT_TRUE(_vmDsa::verify_key(k, log));
    // The private value has to lie strictly between 0 and q.
    EXPECT_GT(VelmoraMp::mp_cmp_d(k.x, 0), 0);
    EXPECT_LT(VelmoraMp::mp_cmp(k.x, k.q), 0);
    dsa_key &big = key2048_256();
    EXPECT_EQ(big.groupSize, 32);
    EXPECT_EQ(big.get_ModulusBitLen(), 2048);
    EXPECT_TRUE(_vmDsa::verify_key(big, log));
    StringBuffer fp;
    ASSERT_TRUE(_vmDsa::calc_fingerprint(k, fp));
    EXPECT_EQ(str(fp).rfind("ssh-dss 1024 ", 0), 0u);
    // The prefix "ssh-dss 1024 " has 13 characters; the other 47 are the length of 16 two-digit
    // hex bytes with 15 separators (32 + 15).
    EXPECT_EQ(fp.getSize(), 13u + 47u);
}

TEST(Dsa, SignaturesAndForms)
{
    TextLog log;
    dsa_key k;
    ASSERT_TRUE(_vmDsa::make_key(20, 128, k, log));
    unsigned char h[32];
    sha256("message", h);
    // A SHA-256 hash with a 160-bit q enters as its first 20 bytes.
    DataBuffer sig;
    ASSERT_TRUE(_vmDsa::sign_hash(h, 32, k, sig, log));
    bool valid = false;
    // The return value tells whether the signature could be processed; the verdict is in valid. A
    // wrong signature therefore still returns true, as the last of these checks shows.
    ASSERT_TRUE(_vmDsa::verify_hash(sig.getData2(), sig.getSize(), h, 32, k, valid, log));
    EXPECT_TRUE(valid);
    // Passing 20 instead of 32 gives the same verdict, because only the first 160 bits of the hash
    // take part with a 160-bit q.
    ASSERT_TRUE(_vmDsa::verify_hash(sig.getData2(), sig.getSize(), h, 20, k, valid, log));
    EXPECT_TRUE(valid);
    h[31] ^= 1;  // beyond the first 160 bits
    ASSERT_TRUE(_vmDsa::verify_hash(sig.getData2(), sig.getSize(), h, 32, k, valid, log));
    EXPECT_TRUE(valid);
    // The first byte does take part, so changing one bit of it must turn the verdict.
    h[0] ^= 1;
    ASSERT_TRUE(_vmDsa::verify_hash(sig.getData2(), sig.getSize(), h, 32, k, valid, log));
    EXPECT_FALSE(valid);

    // SSH: 40 bytes; verified bare and as an ssh-dss blob, from data (SHA-1) or a hash.
    unsigned char sha1[20];
    const std::string data = "ssh session data";
    _vmSha2::calcVariant_bytes(160, (const unsigned char *)data.data(), (unsigned)data.size(), sha1);
    // Each signature draws a new secret, so r and s differ from round to round. Both need a fixed
    // 20-byte field even if a value has leading zero bytes, hence the exact size of 40.
    for (int i = 0; i < 20; ++i) {
        DataBuffer ssh;
        ASSERT_TRUE(_vmDsa::sign_hash_for_ssh(sha1, 20, k, ssh, log));
        ASSERT_EQ(ssh.getSize(), 40u);
        // With false the last bytes are the message, which is hashed inside; the blob check below
        // passes true and hands over the finished SHA-1 hash. Both have to reach the same verdict.
        ASSERT_TRUE(_vmDsa::dssVerifySig(k, ssh.getData2(), 40, false, (const unsigned char *)data.data(),
                                         (unsigned)data.size(), valid, log));
        ASSERT_TRUE(valid);
        DataBuffer blob;
        // Two length-prefixed strings: length 7 with "ssh-dss", then length 40 for the signature
        // that is appended. The head takes 4 + 7 + 4 = 15 bytes, the whole blob 55.
        const unsigned char head[15] = {0, 0, 0, 7, 's', 's', 'h', '-', 'd', 's', 's', 0, 0, 0, 40};
        blob.append(head, 15);
        blob.append(ssh);
        ASSERT_TRUE(_vmDsa::dssVerifySig(k, blob.getData2(), blob.getSize(), true, sha1, 20, valid, log));
        ASSERT_TRUE(valid);
        // Cut to 30 bytes, the blob has only 15 left after the head, although it announces 40.
        // That is a refusal by return value, not just an invalid verdict.
        EXPECT_FALSE(_vmDsa::dssVerifySig(k, blob.getData2(), 30, true, sha1, 20, valid, log));
    }
    // s = q is refused.
    mp_int r, s;
    // h was altered by the bit flips above, so it is computed afresh.
    sha256("message", h);
    ASSERT_TRUE(_vmDsa::sign_hash_raw(h, 32, r, s, k, log));
    // r is a genuine value, so the refusal can only come from s, which has to be below q.
    EXPECT_FALSE(_vmDsa::verify_hash_raw(r, k.q, h, 32, k, valid, log));
    EXPECT_NE(log.text.find("Invalid r/s in DSA signature validation"), std::string::npos);
    dsa_key pub;
    pub.copyFromDsaKey(k);
    // Type 0 marks the copy as a public key, and signing has to refuse it.
    pub.keyType = 0;
    EXPECT_FALSE(_vmDsa::sign_hash_raw(h, 32, r, s, pub, log));
}

TEST(Dsa, NoncesSpanTheWholeGroup)
{
    dsa_key &k = key2048_256();
    // The observer lambda has no captures, so the values it updates need static storage.
    static int maxBits, minBits;
    // Statics keep their values when the test is repeated in one process, so both are reset here.
    // The minimum starts far above any possible bit count, so the first draw replaces it.
    maxBits = 0;
    minBits = 100000;
    _vmDsa::s_nonceObserver = [](const mp_int &n) {
        int b = VelmoraMp::mp_count_bits(n);
        if (b > maxBits) maxBits = b;
        if (b < minBits) minBits = b;
    };
    LogNull log;
    unsigned char h[32];
    sha256("nonce test", h);
    mp_int r, s;
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(_vmDsa::sign_hash_raw(h, 32, r, s, k, log));
    // The observer belongs to the class, not to this test, and would otherwise go on being called
    // by signatures in later tests.
    _vmDsa::s_nonceObserver = nullptr;
    // Uniform below a 256-bit q: the largest of 64 draws has 256 bits (a miss has odds 2^-64
    // for a q with its top bits set), none is zero.
    EXPECT_EQ(maxBits, 256);
    EXPECT_GT(minBits, 0);
    EXPECT_GT(maxBits, 160);
}

TEST(Dsa, KeyFormsRoundTrip)
{
    LogNull log;
    dsa_key &k = key2048_256();
    DataBuffer der;
    // Form 0 is the bare private key, 1 the PKCS#8 private key and 2 the public key. Only form 2
    // comes back without x.
    for (int form = 0; form < 3; ++form) {
        dsa_key back;
        bool written = form == 0 ? k.toDsaPkcs1PrivateKeyDer(der, log)
                       : form == 1 ? k.toDsaPkcs8PrivateKeyDer(der, log)
                                   : k.toDsaPkcs8PublicKeyDer(der, log);
        ASSERT_TRUE(written);
        ASSERT_TRUE(back.loadDsaDer(der, log)) << form;
        EXPECT_EQ(back.groupSize, 32);
        EXPECT_EQ(VelmoraMp::mp_cmp(back.y, k.y), 0);
        EXPECT_EQ(back.isPrivateKey(), form != 2);
        if (form != 2) {
            EXPECT_EQ(VelmoraMp::mp_cmp(back.x, k.x), 0);
        }
    }
    // The bare-bytes PKCS#8 form of earlier versions still loads.
    {
        DataBuffer xb;
        VelmoraMp::mpint_to_db(k.x, xb);
        ASSERT_TRUE(k.toDsaPkcs8PrivateKeyDer(der, log));
        DataBuffer pubDer;
        ASSERT_TRUE(k.toDsaPkcs8PublicKeyDer(pubDer, log));
        // Rebuild: SEQUENCE { 0, algId, OCTET STRING x } from the algorithm identifier of the
        // public form.
        unsigned char hdrLen = pubDer.getData2()[1] & 0x80 ? (unsigned char)(2 + (pubDer.getData2()[1] & 0x7f)) : 2;
        // Skips the header of the outer SEQUENCE to reach the algorithm identifier. A header has 2
        // bytes, plus as many as the low 7 bits of the length byte say when its top bit is set:
        // 0x82 makes it 4.
        const unsigned char *alg = pubDer.getData2() + hdrLen;
        unsigned algLen = (alg[1] & 0x80) ? 2 + (alg[1] & 0x7f) : 2;
        // Adds the content length to the header size: 0x82 is followed by two length bytes, high
        // byte first, 0x81 by one, and a smaller value is the length itself. For 30 82 02 1a that
        // is 4 + 538 = 542 bytes.
        if (alg[1] == 0x82) algLen += ((unsigned)alg[2] << 8) | alg[3];
        else if (alg[1] == 0x81) algLen += alg[2];
        else algLen += alg[1];
        DataBuffer body;
        const unsigned char ver[3] = {2, 1, 0};
        body.append(ver, 3);
        body.append(alg, algLen);
        // x is below the 256-bit q and so has at most 32 bytes, which fits a one-byte length. The
        // string holds the bytes of x directly, without an INTEGER around them.
        const unsigned char os[2] = {4, (unsigned char)xb.getSize()};
        body.append(os, 2);
        body.append(xb);
        DataBuffer old;
        // The length is written in two bytes, which suits this body because p alone takes 256
        // bytes: a body of 580 bytes gives 02 44.
        const unsigned char seqHdr[4] = {0x30, 0x82, (unsigned char)(body.getSize() >> 8), (unsigned char)body.getSize()};
        old.append(seqHdr, 4);
        old.append(body);
        dsa_key back;
        ASSERT_TRUE(back.loadDsaDer(old, log));
        EXPECT_EQ(VelmoraMp::mp_cmp(back.x, k.x), 0);
        // This form carries p, q, g and x but no y, so the loader has to compute y from the
        // others.
        EXPECT_EQ(VelmoraMp::mp_cmp(back.y, k.y), 0);
    }
    // XML.
    StringBuffer xml;
    ASSERT_TRUE(k.toDsaKeyXml(true, xml, log));
    velmora::ClsXml *x = velmora::ClsXml::createNewCls();
    ASSERT_TRUE(x->loadXml(xml, true, log));
    dsa_key back;
    ASSERT_TRUE(back.loadAnyXml(*x, log));
    // The XML object is released through deleteSelf, not delete. The key loaded from it is still
    // used afterwards.
    x->deleteSelf();
    EXPECT_TRUE(back.isPrivateKey());
    EXPECT_EQ(back.groupSize, 32);
    EXPECT_EQ(VelmoraMp::mp_cmp(back.x, k.x), 0);
    // Removes the private XML, so the search for an X element sees only the public output.
    xml.clear();
    ASSERT_TRUE(k.toDsaKeyXml(false, xml, log));
    EXPECT_EQ(str(xml).find("<X>"), std::string::npos);
    TextLog tl;
    dsa_key pubOnly;
    // A cleared key has no private part, so asking for the private XML has to fail and log the
    // reason.
    pubOnly.clearDsaKey();
    EXPECT_FALSE(pubOnly.toDsaKeyXml(true, xml, tl));
    EXPECT_NE(tl.text.find("Not a private key."), std::string::npos);
    // The RSA OID is refused.
    DataBuffer rsaSpki;
    vectors::Bytes rsa = vectors::fromHex("3019300d06092a864886f70d010101050003080030050201030201");
    rsaSpki.append(rsa.data(), (unsigned)rsa.size());
    EXPECT_FALSE(pubOnly.loadDsaDer(rsaSpki, tl));
    // The log text shows that the key was refused for its algorithm, not for a parsing error.
    EXPECT_NE(tl.text.find("The OID is not for DSA."), std::string::npos);
}

TEST(Dsa, OpensslKeysAndSignatures)
{
    if (!haveOpenssl()) VM_SKIP(package) << "openssl missing";
    tools::ScratchDir dir;
    const std::string d = dir.path();
    std::string out;
    // The commands are joined with &&, so a failure in any of them fails the assertion. They leave
    // the same key as PKCS#8, in the traditional form and as a public key.
    ASSERT_TRUE(tools::run("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -pkeyopt "
                           "dsa_paramgen_q_bits:256 -out " + d + "/params.pem 2>/dev/null && openssl genpkey -paramfile " +
                               d + "/params.pem -out " + d + "/k.pem && openssl pkey -in " + d + "/k.pem -traditional -out " + d +
                               "/trad.pem && openssl pkey -in " + d + "/k.pem -pubout -out " + d + "/pub.pem",
                           out));
    LogNull log;
    dsa_key p8, trad, pub;
    ASSERT_TRUE(p8.loadDsaPem(fileText(d + "/k.pem").c_str(), log));
    ASSERT_TRUE(trad.loadDsaPem(fileText(d + "/trad.pem").c_str(), log));
    ASSERT_TRUE(pub.loadDsaPem(fileText(d + "/pub.pem").c_str(), log));
    EXPECT_EQ(p8.groupSize, 32);
    EXPECT_EQ(trad.groupSize, 32);
    EXPECT_EQ(pub.groupSize, 32);
    EXPECT_EQ(VelmoraMp::mp_cmp(p8.x, trad.x), 0);
    EXPECT_EQ(VelmoraMp::mp_cmp(p8.y, pub.y), 0);

    // Our PKCS#8 and public key read by openssl.
    StringBuffer pem;
    ASSERT_TRUE(p8.toDsaPrivateKeyPem(false, pem, log));
    ASSERT_TRUE(tools::writeText(d + "/ours.pem", str(pem)));
    std::string a, b;
    ASSERT_TRUE(tools::run("openssl pkey -in " + d + "/ours.pem -pubout", a));
    ASSERT_TRUE(tools::run("openssl pkey -in " + d + "/k.pem -pubout", b));
    // openssl writes both public keys itself, so equal text means that it read the same key from
    // our file as from its own.
    EXPECT_EQ(a, b);

    // Our signatures verify with openssl dgst -sha256 -verify; openssl's with ours.
    const std::string msg = "DSA over SHA-256";
    ASSERT_TRUE(tools::writeText(d + "/msg", msg));
    unsigned char h[32];
    sha256(msg, h);
    for (int i = 0; i < 3; ++i) {
        DataBuffer sig;
        ASSERT_TRUE(_vmDsa::sign_hash(h, 32, p8, sig, log));
        ASSERT_TRUE(tools::writeFile(d + "/sig", sig.getData2(), sig.getSize()));
        // openssl hashes the message file itself, so the file has to hold exactly the bytes that h
        // was computed from.
        EXPECT_TRUE(tools::run("openssl dgst -sha256 -verify " + d + "/pub.pem -signature " + d + "/sig " + d + "/msg", out)) << out;
    }
    ASSERT_TRUE(tools::run("openssl dgst -sha256 -sign " + d + "/k.pem -out " + d + "/osig " + d + "/msg", out));
    DataBuffer osig = fileBytes(d + "/osig");
    bool valid = false;
    ASSERT_TRUE(_vmDsa::verify_hash(osig.getData2(), osig.getSize(), h, 32, pub, valid, log));
    EXPECT_TRUE(valid);
}

TEST(Dsa, OurKeysSignWithOpenssl)
{
    if (!haveOpenssl()) VM_SKIP(package) << "openssl missing";
    tools::ScratchDir dir;
    const std::string d = dir.path();
    LogNull log;
    for (int groupSize : {28, 32}) {
        dsa_key generated;
        // For 32 the shared key is used by reference, which saves a second slow generation; for 28
        // the reference points to the local key, filled just below.
        dsa_key &k = groupSize == 32 ? key2048_256() : generated;
        if (groupSize == 28) {
            ASSERT_TRUE(_vmDsa::make_key(28, 256, k, log));
        }
        EXPECT_EQ(VelmoraMp::mp_count_bits(k.q), groupSize * 8);
        // openssl has to read both private PEM forms of each key.
        for (bool pkcs1 : {true, false}) {
            StringBuffer pem;
            ASSERT_TRUE(k.toDsaPrivateKeyPem(pkcs1, pem, log));
            ASSERT_TRUE(tools::writeText(d + "/k.pem", str(pem)));
            ASSERT_TRUE(tools::writeText(d + "/msg", "hello"));
            std::string out;
            ASSERT_TRUE(tools::run("openssl dgst -sha256 -sign " + d + "/k.pem -out " + d + "/sig " + d + "/msg", out));
            DataBuffer sig = fileBytes(d + "/sig");
            unsigned char h[32];
            sha256("hello", h);
            bool valid = false;
            // With the 28-byte group the 32-byte hash is longer than q, so both programs have to
            // shorten it in the same way for the signature to verify.
            ASSERT_TRUE(_vmDsa::verify_hash(sig.getData2(), sig.getSize(), h, 32, k, valid, log));
            EXPECT_TRUE(valid) << groupSize << " " << pkcs1;
        }
    }
}

TEST(Dsa, SecondXmlForm)
{
    TextLog log;
    dsa_key &k = key2048_256();
    StringBuffer xml;
    // The flag is the reverse of the one in toDsaKeyXml: here false writes the private key and
    // true the public part only.
    ASSERT_TRUE(_vmDsa::keyToXml(k, false, xml, log));
    EXPECT_EQ(str(xml).rfind("<DSAKeyValue><P>", 0), 0u);
    dsa_key back;
    ASSERT_TRUE(_vmDsa::xmlToKey(xml.getString(), back, log));
    EXPECT_TRUE(back.isPrivateKey());
    EXPECT_EQ(VelmoraMp::mp_cmp(back.x, k.x), 0);
    EXPECT_EQ(back.groupSize, 32);
    ASSERT_TRUE(_vmDsa::keyToXml(k, true, xml, log));
    // xml still held the private form before this call and was not cleared, so the missing X also
    // shows that keyToXml replaces the old text.
    EXPECT_EQ(str(xml).find("<X>"), std::string::npos);
    ASSERT_TRUE(_vmDsa::xmlToKey(xml.getString(), back, log));
    // back held a private key before this load, so loading a public one has to drop the private
    // state.
    EXPECT_FALSE(back.isPrivateKey());
    EXPECT_EQ(VelmoraMp::mp_cmp(back.y, k.y), 0);
    EXPECT_FALSE(_vmDsa::xmlToKey("<DSAKeyValue><P>AQ==</P></DSAKeyValue>", back, log));
    EXPECT_NE(log.text.find("G not found"), std::string::npos);
    // An X that does not belong to Y.
    std::string bad = str(xml);
    // xml holds the public form at this point, so the inserted X is the only one in the text.
    bad.insert(bad.find("</DSAKeyValue>"), "<X>Aw==</X>");
    EXPECT_FALSE(_vmDsa::xmlToKey(bad.c_str(), back, log));
    // After the refusal the key must not count as private, even though the text contained an X.
    EXPECT_FALSE(back.isPrivateKey());
}
