// RSA encryption and decryption: v1.5 and OAEP (SHA-1 and SHA-256, MGF1 with either) both
// ways against openssl pkeyutl, and the edge cases of the length, byte-order and padding
// rules.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "KeyHolderTestUtil.h"
#include "KeyTestLog.h"
#include "crypto/ToolRunner.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "pubkey/PublicKey.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "RsaTestUtil.h"
#include "common/TestSkip.h"

#include <map>

using velmora::_vmPublicKey;
using velmora::DataBuffer;
using velmora::LogNull;
using velmora::Rsa2;
using velmora::rsa_key;

namespace {

using keyholdertest::hexOf;
using keyholdertest::readBin;
using keyholdertest::readText;


// One 2048-bit key made by openssl for the whole program: its DER and the PEM file path.
struct ToolKey {
    tools::ScratchDir dir;
    std::string pem;
    DataBuffer der;
    _vmPublicKey holder;
    bool ok = false;
    ToolKey()
    {
        pem = dir.path() + "/k.pem";
        std::string text;
        LogNull log;
        ok = tools::run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + pem +
                            "' 2>/dev/null && openssl pkey -in '" + pem + "' -outform DER -out '" + dir.path() +
                            "/k.der'",
                        text) &&
             readBin(dir.path() + "/k.der", der) && holder.loadAnyDer(der, log) && holder.isRsa();
    }
};

ToolKey &toolKey()
{
    static ToolKey *k = new ToolKey();
    return *k;
}

struct Mode {
    int padding;
    int oaepHash;
    int mgfHash;
    const char *opts;
};

const Mode kModes[] = {
    {1, 1, 1, "-pkeyopt rsa_padding_mode:pkcs1"},
    {2, 1, 1, "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha1"},
    {2, 7, 7, "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256"},
    {2, 7, 1, "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha1"},
    {2, 1, 7, "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha256"},
};

} // namespace

TEST(KeyHolderRsaEncryptTest, CrossDecryptsWithOpensslBothWays)
{
    if (!tools::executable("/usr/bin/openssl")) VM_SKIP(package) << "openssl missing";
    ToolKey &tk = toolKey();
    ASSERT_TRUE(tk.ok);
    rsa_key &key = *tk.holder.getRsaKey_careful();
    // The empty message too: RFC 8017 7.1 and 7.2 allow mLen = 0, and its ciphertext (ours
    // and openssl's) decrypts to an empty message with both paddings.
    for (const std::string &msg : {std::string("The quick brown fox jumps over the lazy dog, twice over."), std::string()})
    for (const Mode &m : kModes) {
        keytest::TextLog log;
        // Ours encrypts, openssl decrypts.
        DataBuffer ct;
        const unsigned char none = 0;
        const unsigned char *msgBytes = msg.empty() ? &none : (const unsigned char *)msg.data();
        ASSERT_TRUE(Rsa2::padAndEncrypt(msgBytes, (unsigned)msg.size(), nullptr, 0, m.oaepHash,
                                        m.mgfHash, m.padding, key, 0, true, ct, log))
            << log.text;
        ASSERT_EQ(ct.getSize(), 256u);
        const std::string ctPath = tk.dir.path() + "/ct.bin", ptPath = tk.dir.path() + "/pt.bin";
        ASSERT_TRUE(tools::writeFile(ctPath, ct.getData2(), ct.getSize()));
        std::string text;
        ASSERT_TRUE(tools::run("openssl pkeyutl -decrypt -inkey '" + tk.pem + "' " + m.opts + " -in '" + ctPath +
                                   "' -out '" + ptPath + "' 2>&1",
                               text))
            << m.opts << text;
        DataBuffer pt;
        ASSERT_TRUE(readBin(ptPath, pt));
        EXPECT_EQ(std::string((const char *)pt.getData2(), pt.getSize()), msg) << m.opts;

        // openssl encrypts, ours decrypts.
        ASSERT_TRUE(tools::writeFile(ptPath, msg.data(), msg.size()));
        ASSERT_TRUE(tools::run("openssl pkeyutl -encrypt -inkey '" + tk.pem + "' " + m.opts + " -in '" + ptPath +
                                   "' -out '" + ctPath + "' 2>&1",
                               text))
            << m.opts << text;
        DataBuffer ct2, out;
        ASSERT_TRUE(readBin(ctPath, ct2));
        bool flag = true;
        ASSERT_TRUE(Rsa2::decryptAndUnpad(ct2.getData2(), ct2.getSize(), nullptr, 0, m.oaepHash, m.mgfHash, m.padding,
                                          false, key, 1, true, flag, out, log))
            << m.opts << log.text;
        EXPECT_EQ(std::string((const char *)out.getData2(), out.getSize()), msg) << m.opts;
        EXPECT_EQ(flag, m.padding == 2);

        // Through the DER conveniences too.
        DataBuffer in, ct3, back;
        in.append(msg.data(), (unsigned)msg.size());
        ASSERT_TRUE(Rsa2::simpleRsaEncrypt(tk.der, m.oaepHash, m.mgfHash, m.padding == 1, in, ct3, log));
        ASSERT_TRUE(Rsa2::simpleRsaDecrypt(tk.der, m.padding == 2, m.oaepHash, m.mgfHash, nullptr, 0, ct3, back, log));
        EXPECT_TRUE(back.equals(in));
    }
}

TEST(KeyHolderRsaEncryptTest, LengthsByteOrderAndPaddingRules)
{
    if (!tools::executable("/usr/bin/openssl")) VM_SKIP(package) << "openssl missing";
    ToolKey &tk = toolKey();
    ASSERT_TRUE(tk.ok);
    rsa_key &key = *tk.holder.getRsaKey_careful();
    std::string big(246, 'a');
    DataBuffer ct;
    LogNull nolog;
    // v1.5 carries up to k - 11 bytes; an unknown padding value is v1.5.
    EXPECT_FALSE(Rsa2::padAndEncrypt((const unsigned char *)big.data(), 246, nullptr, 0, 1, 1, 7, key, 0, true, ct, nolog));
    ASSERT_TRUE(Rsa2::padAndEncrypt((const unsigned char *)big.data(), 245, nullptr, 0, 1, 1, 7, key, 0, true, ct, nolog));
    EXPECT_EQ(ct.getSize(), 256u);
    bool flag = true;
    DataBuffer out;
    ASSERT_TRUE(Rsa2::decryptAndUnpad(ct.getData2(), ct.getSize(), nullptr, 0, 1, 1, 1, false, key, 1, true, flag, out, nolog));
    EXPECT_EQ(out.getSize(), 245u);
    EXPECT_FALSE(flag);

    // 253 bytes are refused; so is an empty input, with either padding.
    keytest::TextLog log;
    out.clear();
    EXPECT_FALSE(Rsa2::decryptAndUnpad(ct.getData2(), 253, nullptr, 0, 1, 1, 1, false, key, 1, true, flag, out, log));
    EXPECT_NE(log.text.find("Input length not equal to modulus length"), std::string::npos);
    for (int padding : {1, 2}) {
        log.text.clear();
        EXPECT_FALSE(
            Rsa2::decryptAndUnpad(ct.getData2(), 0, nullptr, 0, 1, 1, padding, false, key, 1, true, flag, out, log));
        EXPECT_FALSE(Rsa2::decryptAndUnpad(nullptr, 0, nullptr, 0, 1, 1, padding, false, key, 1, true, flag, out, log));
        EXPECT_NE(log.text.find("Nothing to RSA decrypt."), std::string::npos);
        EXPECT_EQ(out.getSize(), 0u);
    }
    DataBuffer emptyIn, emptyOut;
    EXPECT_FALSE(Rsa2::simpleRsaDecrypt(tk.der, false, 1, 1, nullptr, 0, emptyIn, emptyOut, log));
    EXPECT_FALSE(Rsa2::simpleRsaDecrypt(tk.der, true, 1, 1, nullptr, 0, emptyIn, emptyOut, log));
    EXPECT_FALSE(Rsa2::decryptAndUnpad(ct.getData2(), ct.getSize(), nullptr, 0, 1, 1, 3, false, key, 1, true, flag, out, log));
    EXPECT_NE(log.text.find("Invalid padding selection."), std::string::npos);

    // The 4-byte-group order reads back only in that order.
    const std::string msg = "byte order";
    DataBuffer le;
    ASSERT_TRUE(Rsa2::padAndEncrypt((const unsigned char *)msg.data(), (unsigned)msg.size(), nullptr, 0, 1, 1, 1, key, 0,
                                    false, le, nolog));
    out.clear();
    ASSERT_TRUE(Rsa2::decryptAndUnpad(le.getData2(), le.getSize(), nullptr, 0, 1, 1, 1, false, key, 1, false, flag, out, nolog));
    EXPECT_EQ(std::string((const char *)out.getData2(), out.getSize()), msg);
    out.clear();
    EXPECT_FALSE(Rsa2::decryptAndUnpad(le.getData2(), le.getSize(), nullptr, 0, 1, 1, 1, false, key, 1, true, flag, out, nolog));

    // OAEP: SHA-256 ciphertext found by the fallback search when SHA-1 is named; a wrong label
    // fails with one error and nothing of the block in the log.
    const unsigned char label[] = {'L', '1'}, other[] = {'L', '2'};
    DataBuffer oc;
    ASSERT_TRUE(Rsa2::padAndEncrypt((const unsigned char *)msg.data(), (unsigned)msg.size(), label, 2, 7, 7, 2, key, 0,
                                    true, oc, nolog));
    out.clear();
    ASSERT_TRUE(Rsa2::decryptAndUnpad(oc.getData2(), oc.getSize(), label, 2, 1, 1, 2, false, key, 1, true, flag, out, nolog));
    EXPECT_EQ(std::string((const char *)out.getData2(), out.getSize()), msg);
    keytest::TextLog bad;
    out.clear();
    EXPECT_FALSE(Rsa2::decryptAndUnpad(oc.getData2(), oc.getSize(), other, 2, 7, 7, 2, false, key, 1, true, flag, out, bad));
    EXPECT_EQ(bad.text, "OAEP decoding failed.\n");
    EXPECT_EQ(out.getSize(), 0u);

    // A tampered v1.5 block gives the one padding error.
    std::string tampered((const char *)ct.getData2(), ct.getSize());
    tampered[100] ^= 0x40;
    DataBuffer t;
    t.append(tampered.data(), (unsigned)tampered.size());
    keytest::TextLog bad15;
    EXPECT_FALSE(Rsa2::decryptAndUnpad(t.getData2(), t.getSize(), nullptr, 0, 1, 1, 1, false, key, 1, true, flag, out, bad15));
    EXPECT_EQ(bad15.text, "Invalid PKCS v1.5 padding\n");

    // raw gives the decrypted block without its leading zero bytes: 02 ... for v1.5.
    DataBuffer rawOut;
    ASSERT_TRUE(Rsa2::decryptAndUnpad(ct.getData2(), ct.getSize(), nullptr, 0, 1, 1, 1, true, key, 1, true, flag, rawOut, nolog));
    EXPECT_EQ(rawOut.getSize(), 255u);
    EXPECT_EQ(rawOut.firstByte(), 2);
}

// The PKCS #1 v2.1 OAEP vectors (SHA-1, MGF1-SHA-1, keys of 1024 to 2048 bits) decrypt.
TEST(KeyHolderRsaEncryptTest, OaepVectorsDecrypt)
{
    std::ifstream in("/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/RSA/pkcs-1v2-1d2-vec/oaep-vect.txt");
    if (!in) VM_SKIP(package) << "cryptography vectors missing";
    // Headings of the file mapped to the names keyFromOpenssl reads.
    const std::map<std::string, std::string> names = {
        {"Modulus", "modulus"},       {"Public exponent", "publicExponent"}, {"Exponent", "publicExponent"},
        {"Private exponent", "privateExponent"}, {"Prime 1", "prime1"},     {"Prime 2", "prime2"},
        {"Prime exponent 1", "exponent1"},       {"Prime exponent 2", "exponent2"},
        {"Coefficient", "coefficient"},          {"Message", "msg"},
        {"Encryption", "ct"}};
    std::map<std::string, std::string> cur;
    std::string field, line;
    rsa_key key;
    int decrypted = 0;
    bool inPrivate = false;
    auto finish = [&]() {
        if (field == "ct" && !cur["ct"].empty()) {
            DataBuffer ct, out;
            ct.appendEncoded(cur["ct"].c_str(), "hex");
            bool flag = true;
            keytest::TextLog log;
            EXPECT_TRUE(Rsa2::decryptAndUnpad(ct.getData2(), ct.getSize(), nullptr, 0, 1, 1, 2, false, key, 1, true,
                                              flag, out, log))
                << log.text;
            DataBuffer want;
            want.appendEncoded(cur["msg"].c_str(), "hex");
            EXPECT_TRUE(out.equals(want)) << "vector " << decrypted;
            ++decrypted;
            cur["ct"].clear();
        }
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("# ", 0) == 0) {
            finish();
            std::string h = line.substr(2);
            while (!h.empty() && (h.back() == ' ' || h.back() == ':')) h.pop_back();
            auto it = names.find(h);
            field = it == names.end() ? "" : it->second;
            if (field.empty() && h.rfind("Example", 0) == 0) {
                cur.clear();
                inPrivate = false;
            }
            if (h == "Private key") inPrivate = true;
            // In the private section "Exponent" is the private exponent.
            if (h == "Exponent" && inPrivate) field = "privateExponent";
            if (field == "msg") {
                // The key is complete once the first message starts.
                if (!cur["modulus"].empty()) {
                    ASSERT_TRUE(rsatest::keyFromOpenssl(cur, key));
                    key.set_ModulusBitLen(velmora::VelmoraMp::mp_count_bits(key.n));
                }
            }
            if (!field.empty()) cur[field].clear();
            continue;
        }
        if (field.empty()) continue;
        for (char c : line)
            if (isxdigit((unsigned char)c)) cur[field] += c;
    }
    finish();
    EXPECT_GE(decrypted, 60);
}
