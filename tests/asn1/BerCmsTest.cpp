// BER produced by OpenSSL's streaming CMS output (indefinite lengths, end-of-contents markers,
// constructed OCTET STRINGs) decodes with both decoders; the node tree gives the same bytes
// back, and its DER form still verifies with OpenSSL.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "Asn1TestUtil.h"
#include "asn1/Asn1.h"
#include "asn1/AsnItem.h"
#include "asn1/Der.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace asn1test;

namespace {

class BerCms : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!toolAvailable("openssl"))
            return;
        s_dir = "/tmp/asn1-cms-" + std::to_string(getpid());
        std::string d = s_dir;
        std::string cmd = "mkdir -p " + d + " && cd " + d +
                          " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                          "-subj /CN=asn1-test >/dev/null 2>&1"
                          " && head -c 20000 /dev/urandom > data.bin"
                          " && openssl cms -sign -stream -outform DER -in data.bin -signer cert.pem -inkey key.pem "
                          "-nodetach -binary -out signed.der >/dev/null 2>&1"
                          " && openssl cms -encrypt -stream -outform DER -in data.bin -binary -aes256 -out enc.der "
                          "cert.pem >/dev/null 2>&1";
        s_ready = system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        if (!s_dir.empty()) {
            std::string cmd = "rm -rf " + s_dir;
            if (system(cmd.c_str()) != 0)
                return;
        }
    }
    void SetUp() override
    {
        if (!s_ready)
            VM_SKIP(peer) << "openssl cannot make streamed CMS here";
    }
    static std::string s_dir;
    static bool s_ready;
};

std::string BerCms::s_dir;
bool BerCms::s_ready = false;

// Finds the first primitive OCTET STRING of at least `min` octets (the item tree).
AsnItem *findOctets(AsnItem *item, unsigned min)
{
    if (!item)
        return nullptr;
    if (!item->isConstructed())
        return (item->getClass() == 0 && item->getTag() == 4 && item->getDataCount() >= min) ? item : nullptr;
    for (int i = 0; i < item->numSubItems(); ++i)
        if (AsnItem *f = findOctets(item->getSubItem_doNotDelete(i), min))
            return f;
    return nullptr;
}

bool hasIndefinite(Asn1 *n)
{
    if (n->isIndefinite())
        return true;
    for (int i = 0; i < n->numAsnParts(); ++i)
        if (hasIndefinite(n->getAsnPart(i)))
            return true;
    return false;
}

} // namespace

TEST_F(BerCms, StreamedSignedAndEnvelopedDataDecode)
{
    Bytes data;
    ASSERT_TRUE(readFile(s_dir + "/data.bin", data));
    for (const char *name : {"signed.der", "enc.der"}) {
        Bytes ber;
        ASSERT_TRUE(readFile(s_dir + "/" + name, ber));
        ASSERT_GT(ber.size(), 100u);
        EXPECT_EQ(ber[1], 0x80) << name;  // indefinite length at the top

        // Node tree: indefinite lengths recorded; with them allowed the same bytes come back.
        CaptureLog log;
        unsigned consumed = 0;
        Asn1 *n = Asn1::DecodeToAsn(ber.data(), (unsigned)ber.size(), consumed, log);
        ASSERT_TRUE(n) << name << log.m_text;
        Asn1Releaser rel(n);
        EXPECT_EQ(consumed, ber.size()) << name;
        EXPECT_TRUE(hasIndefinite(n));
        DataBuffer again;
        ASSERT_TRUE(n->EncodeToDer(again, true, log));
        EXPECT_TRUE(again.equals2(ber.data(), (unsigned)ber.size())) << name;
        DataBuffer der;
        ASSERT_TRUE(n->EncodeToDer(der, false, log));
        EXPECT_NE(der.getData2()[1], 0x80);
        EXPECT_FALSE(der.equals2(ber.data(), (unsigned)ber.size()));

        // Item tree: the streamed content comes back as one reassembled OCTET STRING.
        AsnItem *item = Der::DecodeAsn(ber.data(), (unsigned)ber.size(), consumed, log);
        ASSERT_TRUE(item) << name << log.m_text;
        ObjectOwner own(item);
        EXPECT_EQ(consumed, ber.size()) << name;
        if (std::string(name) == "signed.der") {
            AsnItem *content = findOctets(item, 19000);
            ASSERT_TRUE(content) << name;
            EXPECT_TRUE(content->isFromConstructed());
            ASSERT_EQ(content->getDataCount(), data.size());
            EXPECT_EQ(memcmp(content->get_uc(), data.data(), data.size()), 0);
        }
        // The XML form of the BER reads back to the same DER as the node tree gives.
        DataBuffer berDb;
        berDb.append(ber.data(), (unsigned)ber.size());
        StringBuffer xml;
        ASSERT_TRUE(Der::der_to_xml(berDb, false, false, xml, nullptr, log));
        DataBuffer fromXml;
        ASSERT_TRUE(Der::xmlStrToDer(xml, fromXml, log));
        DataBuffer itemDer;
        ASSERT_TRUE(Der::EncodeAsn(*item, itemDer));
        EXPECT_TRUE(fromXml.equals(itemDer)) << name;

        // OpenSSL reads our DER form of its BER: the signature still verifies.
        if (std::string(name) == "signed.der") {
            std::string out = s_dir + "/signed-der.der";
            FILE *f = fopen(out.c_str(), "wb");
            ASSERT_TRUE(f);
            fwrite(itemDer.getData2(), 1, itemDer.getSize(), f);
            fclose(f);
            std::string cmd = "openssl cms -verify -inform DER -in " + out + " -noverify -binary -out " + s_dir +
                              "/verified.bin >/dev/null 2>&1 && cmp -s " + s_dir + "/verified.bin " + s_dir +
                              "/data.bin";
            EXPECT_EQ(system(cmd.c_str()), 0);
        }
    }
}
