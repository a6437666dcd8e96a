// Cipher suites: the table, the client's offered list for every allowed-cipher word under
// every protocol code, the server's choice, and the lookups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsSettings.h"
#include "tls/TlsTestUtil.h"

using namespace velmora;
using tlstest::Owned;
using tlstest::RecordingLog;

namespace {


// Table rows are numbered from 1 in table order.
std::vector<int> rowsOf(const DataBuffer &ids)
{
    // Each id is two bytes, so the bound i + 1 < size skips an odd last byte and also copes with
    // an empty buffer, where size - 1 would wrap around as unsigned.
    std::vector<int> rows;
    const unsigned char *p = ids.getData2();
    for (unsigned i = 0; i + 1 < ids.getSize(); i += 2) {
        const TlsCipherSuite *row = TlsCipherSuites::findCipherSuite(p + i);
        // Subtracting the table's start from the found row gives its index, and adding 1 gives the
        // row number. An id missing from the table becomes -1, so it shows up in a comparison
        // instead of vanishing.
        rows.push_back(row ? (int)(row - TlsCipherSuites::table()) + 1 : -1);
    }
    return rows;
}

// Appends a to b, both included, to a copy of v. Nested calls therefore read from the inside out:
// range(26, 29, range(5, 19, {2})) is 2, 5 to 19, 26 to 29.
std::vector<int> range(int a, int b, std::vector<int> v = {})
{
    for (int i = a; i <= b; ++i)
        v.push_back(i);
    return v;
}

// Returns the offer as row numbers in the order they were written. Each call has its own engine
// and switches, so no case can influence the next one.
std::vector<int> offer(const char *allowed, const char *protocol, bool afterHrr = false, const char *uncommon = "",
                       int *minRsaBits = nullptr)
{
    Owned<_clsTls> own;
    XString a(allowed), p(protocol);
    own.p->put_SslAllowedCiphers(a);
    own.p->put_SslProtocol(p);
    LogBase log;
    // The uncommon options reach the builder through the log object, not through the engine's
    // settings.
    log.m_uncommonOptions.append(uncommon);
    TlsSuiteSwitches sw;
    DataBuffer ids;
    // The version bounds come from m_sslProtocol, so the protocol has to be set on the engine
    // before this call.
    TlsCipherSuites::buildClientOffer(*own.p, TlsVersionBounds::fromProtocolCode(own.p->m_sslProtocol), sw, afterHrr,
                                      ids, log);
    // Read only after the allowed words have been set and the offer built, so it shows what the
    // word list did to the key size limit.
    if (minRsaBits)
        *minRsaBits = own.p->m_minRsaKeyBits;
    return rowsOf(ids);
}

TEST(TlsCipherSuites, TableValues)
{
    ASSERT_EQ(38, TlsCipherSuites::tableSize());
    const TlsCipherSuite *t = TlsCipherSuites::table();
    EXPECT_EQ(0x1301, t[0].m_id);
    EXPECT_EQ(0x0009, t[37].m_id);
    // One entry follows the 38 counted rows: id 0 with the null suite's name. It ends the table
    // and is not part of tableSize().
    EXPECT_EQ(0, t[38].m_id);
    EXPECT_STREQ("TLS_NULL_WITH_NULL_NULL", t[38].m_name);
    for (int i = 0; i < 38; ++i) {
        SCOPED_TRACE(t[i].m_name);
        const std::string name = t[i].m_name;
        EXPECT_EQ(12, t[i].m_verifyDataLen);
        // The expected PRF hash follows from the name: 2 for names ending in SHA384, 7 for all
        // others.
        EXPECT_EQ(name.size() > 6 && name.substr(name.size() - 6) == "SHA384" ? 2 : 7, t[i].m_prfHash);
        EXPECT_EQ(t[i].isAead() ? 16 : 0, t[i].m_tagLen);
        // An AEAD suite authenticates with its 16-byte tag, so it has no MAC hash; every other row
        // must have a MAC hash and no tag.
        EXPECT_EQ(t[i].isAead(), t[i].m_macHash == 0);
        // Comparing addresses, not contents, also proves that names and ids are unique: of two
        // rows sharing one, the lookup could return only one, and the other would fail here.
        EXPECT_EQ(&t[i], TlsCipherSuites::findByName(t[i].m_name));
        EXPECT_EQ(&t[i], TlsCipherSuites::findById(t[i].m_id));
        EXPECT_NE(5, t[i].m_keyExchange);
    }
    const TlsCipherSuite *c030 = TlsCipherSuites::findById(0xC030);
    ASSERT_NE(nullptr, c030);
    EXPECT_EQ(8, c030->m_keyExchange);
    EXPECT_EQ(32, c030->m_keyLen);
    // The 4 fixed bytes and the 8 bytes sent with each record make up the 12-byte GCM nonce.
    EXPECT_EQ(4, c030->m_fixedIvLen);
    EXPECT_EQ(8, c030->m_recordIvLen);
    const TlsCipherSuite *md5 = TlsCipherSuites::findById(0x0004);
    ASSERT_NE(nullptr, md5);
    EXPECT_EQ(5, md5->m_macHash);
    EXPECT_EQ(16, md5->m_macKeyLen);
    EXPECT_EQ(99, md5->m_mode);
    // The byte form of the lookup takes the id as on the wire, high byte first: CC A8 is 0xCCA8.
    const unsigned char id2[2] = {0xCC, 0xA8};
    EXPECT_STREQ("TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", TlsCipherSuites::findCipherSuite(id2)->m_name);
    // The renegotiation signal has a name in suiteName() but no table row, so the lookup by id
    // must not find it.
    EXPECT_EQ(nullptr, TlsCipherSuites::findById(0x00FF));
    // This lookup is case-sensitive. Lower-case suite names work in an allowed list because the
    // list is upper-cased first.
    EXPECT_EQ(nullptr, TlsCipherSuites::findByName("tls_rsa_with_aes_128_cbc_sha"));

    // Works on a copy of a filled row, so the reset has something to overwrite and the shared
    // table stays untouched.
    TlsCipherSuite row = t[3];
    TlsCipherSuites::initCipherSuite(row);
    EXPECT_EQ(0, row.m_id);
    EXPECT_STREQ("NULL", row.m_name);
    EXPECT_EQ(5, row.m_cipher);
    EXPECT_EQ(0, row.m_keyLen);
}

// The rows are compared as a sequence, so a case fixes the order of preference as well as the
// selection.
struct OfferCase {
    const char *allowed;
    const char *protocol;
    std::vector<int> rows;
};

TEST(TlsCipherSuites, ClientOfferTable)
{
    // Rows: 1-3 TLS 1.3; 4, 20-25, 30 GCM; 5-7 ChaCha20-Poly1305; 8-19, 26-29 AES-CBC;
    // 31-33 3DES; 34-36 RC4; 37-38 single DES.
    const std::vector<int> all12 = range(1, 38);
    // The default list leaves 3DES out (Sweet32), like RC4 and single DES: each only by name.
    const std::vector<int> plain12 = range(1, 30);
    const std::vector<int> best12 = range(1, 30);
    // Below TLS 1.2 the GCM rows 1, 3, 4, 20 to 25 and 30 drop out of 1 to 30, which leaves 2, 5
    // to 19 and 26 to 29.
    const std::vector<int> plain11 = range(26, 29, range(5, 19, {2}));
    const std::vector<int> all11 = range(31, 38, range(26, 29, range(5, 19, {2})));
    const std::vector<int> best11 = range(26, 29, range(5, 19, {2}));
    // AES-128 rows and AES-256 rows in table order.
    const std::vector<int> aes128 = {1, 4, 8, 9, 10, 14, 15, 16, 20, 21, 22, 26, 27};
    const std::vector<int> aes256 = {3, 11, 12, 13, 17, 18, 19, 23, 24, 25, 28, 29, 30};
    const std::vector<int> aes128NoGcm = {8, 9, 10, 14, 15, 16, 26, 27};
    const std::vector<int> aes256NoGcm = {11, 12, 13, 17, 18, 19, 28, 29};
    // The word "aes" puts all AES-256 rows ahead of the AES-128 rows, so this list is not in table
    // order.
    std::vector<int> aes = aes256;
    aes.insert(aes.end(), aes128.begin(), aes128.end());
    const std::vector<int> gcm = {1, 3, 4, 20, 21, 22, 23, 24, 25, 30};

    // The codes are grouped by whether they admit TLS 1.2. Codes in one group must give identical
    // offers, whatever their lower bound.
    const char *const v12[] = {"", "TLS 1.2", "TLS 1.0 or higher", "TLS 1.1 or higher", "TLS 1.2 or higher"};
    const char *const v11[] = {"SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.0 or lower", "TLS 1.1 or lower"};
    std::vector<OfferCase> cases;
    for (const char *p : v12) {
        cases.push_back({"", p, plain12});
        cases.push_back({"all", p, all12});
        cases.push_back({"ALL", p, all12});
        cases.push_back({"best-practices", p, best12});
        cases.push_back({"aes128", p, aes128});
        // The -CBC form selects the same rows as the plain word, GCM rows included, and a second
        // word for the same rows adds nothing.
        cases.push_back({"AES128-CBC,aes128", p, aes128});
        cases.push_back({"aes256-cbc", p, aes256});
        cases.push_back({"aes", p, aes});
        cases.push_back({"gcm", p, gcm});
        cases.push_back({"rc4", p, {34, 35, 36}});
        // The order of the words decides the order of the offer: RC4 rows 34 to 36 come before
        // 3DES rows 31 to 33. The blank after the comma is ignored.
        cases.push_back({"arcfour, 3des", p, {34, 35, 36, 31, 32, 33}});
        cases.push_back({"3des-cbc", p, {31, 32, 33}});
        // Full suite names work in either case and keep their order; the repeated name does not
        // add row 38 twice.
        cases.push_back({"TLS_RSA_WITH_DES_CBC_SHA,tls_rsa_with_aes_128_gcm_sha256,TLS_RSA_WITH_DES_CBC_SHA", p,
                         {38, 22}});
        // Words that select no suite give an empty offer, not the default list.
        cases.push_back({"rsa2048, secure-renegotiation, bogus", p, {}});
    }
    for (const char *p : v11) {
        cases.push_back({"", p, plain11});
        cases.push_back({"all", p, all11});
        cases.push_back({"best-practices", p, best11});
        cases.push_back({"aes128", p, aes128NoGcm});
        cases.push_back({"aes256", p, aes256NoGcm});
        cases.push_back({"aes128-cbc", p, aes128NoGcm});
        cases.push_back({"AES256-CBC", p, aes256NoGcm});
        std::vector<int> aesNoGcm = aes256NoGcm;
        aesNoGcm.insert(aesNoGcm.end(), aes128NoGcm.begin(), aes128NoGcm.end());
        cases.push_back({"aes", p, aesNoGcm});
        // "aes" has already added every row, so the two later words change neither content nor
        // order.
        cases.push_back({"aes,aes256,aes128", p, aesNoGcm});
        cases.push_back({"gcm", p, {}});
        cases.push_back({"ARC4,rc4", p, {34, 35, 36}});
        cases.push_back({"3des", p, {31, 32, 33}});
        cases.push_back({"3DES-CBC, rsa1024", p, {31, 32, 33}});
        // The version limit also applies to suites asked for by name: the GCM suite is dropped and
        // only row 36 remains.
        cases.push_back({"TLS_RSA_WITH_AES_128_GCM_SHA256,TLS_RSA_WITH_RC4_128_MD5", p, {36}});
    }
    for (const OfferCase &c : cases) {
        SCOPED_TRACE(std::string(c.allowed) + " / " + c.protocol);
        EXPECT_EQ(c.rows, offer(c.allowed, c.protocol));
    }
}

TEST(TlsCipherSuites, WordListSideEffects)
{
    int bits = 0;
    // The smallest RSA word wins, wherever it stands in the list: here 512, between 1024 and 2048.
    offer("aes128,RSA1024,rsa512,rsa2048", "", false, "", &bits);
    EXPECT_EQ(512, bits);
    offer("best-practices", "", false, "", &bits);
    EXPECT_EQ(1024, bits);

    // A word list is upper-cased in place; the default words are left alone.
    Owned<_clsTls> own;
    XString a("aes128, gcm"), out;
    own.p->put_SslAllowedCiphers(a);
    LogBase log;
    TlsSuiteSwitches sw;
    DataBuffer ids;
    TlsCipherSuites::buildClientOffer(*own.p, TlsVersionBounds::fromProtocolCode(0), sw, false, ids, log);
    own.p->get_SslAllowedCiphers(out);
    EXPECT_STREQ("AES128, GCM", out.getUtf8());
}

TEST(TlsCipherSuites, AfterHelloRetryRequest)
{
    // Only AEAD rows remain in the default list; RC4 and 3DES words are ignored.
    EXPECT_EQ(range(20, 25, range(1, 7, {30})).size(), offer("", "", true).size());
    // The check above compares only the count, 14, because its nested ranges start with row 30.
    // This list has the real order: 1 to 7, 20 to 25, 30.
    std::vector<int> expected = range(1, 7);
    expected.insert(expected.end(), {20, 21, 22, 23, 24, 25, 30});
    EXPECT_EQ(expected, offer("", "", true));
    EXPECT_EQ(expected, offer("all", "", true));
    // Ignored words do not bring the default list back; the offer stays empty.
    EXPECT_EQ(std::vector<int>{}, offer("rc4,3des", "", true));
    EXPECT_EQ((std::vector<int>{22}), offer("rc4,TLS_RSA_WITH_AES_128_GCM_SHA256", "", true));
}

TEST(TlsCipherSuites, UncommonOptionSwitches)
{
    // The default list ignores the words; a word list turns the switches off first.
    EXPECT_EQ(range(1, 30), offer("", "", false, "TLS_NO_GCM"));
    // Of the 13 aes128 rows, those with ephemeral key exchange go, leaving TLS 1.3 row 1 and the
    // plain RSA rows 10, 16 and 22. The option words match in either case, and the unknown x is
    // skipped.
    EXPECT_EQ((std::vector<int>{1, 10, 16, 22}), offer("aes128", "", false, "tls_no_dhe,TLS_NO_ECDHE,x"));
    // Row 1 goes too, since the TLS 1.3 AES rows count as GCM, along with 4 and 20 to 22.
    EXPECT_EQ((std::vector<int>{8, 9, 10, 14, 15, 16, 26, 27}), offer("aes128", "", false, "TLS_NO_GCM"));

    // The switches stay off for later default lists of the same engine.
    Owned<_clsTls> own;
    XString a("aes128");
    own.p->put_SslAllowedCiphers(a);
    LogBase log;
    log.m_uncommonOptions.append("TLS_NO_ECDHE");
    // Both builds below share this object; it is what carries the switched-off ECDHE from the
    // first offer to the second.
    TlsSuiteSwitches sw;
    DataBuffer ids;
    TlsVersionBounds b = TlsVersionBounds::fromProtocolCode(0);
    TlsCipherSuites::buildClientOffer(*own.p, b, sw, false, ids, log);
    EXPECT_FALSE(sw.m_ecdheAllowed);
    XString empty("");
    own.p->put_SslAllowedCiphers(empty);
    // Emptied so that the loop below looks at the second offer only.
    ids.clear();
    TlsCipherSuites::buildClientOffer(*own.p, b, sw, false, ids, log);
    for (int row : rowsOf(ids)) {
        const TlsCipherSuite &s = TlsCipherSuites::table()[row - 1];
        EXPECT_FALSE(s.isEcdhe()) << s.m_name;
    }
}

// The reverse of rowsOf: turns row numbers into the two-byte ids of a received list, high byte
// first. Row 10, id 0x002F, becomes 00 2F.
DataBuffer idsOfRows(std::vector<int> rows)
{
    DataBuffer ids;
    for (int r : rows) {
        const unsigned int id = TlsCipherSuites::table()[r - 1].m_id;
        const unsigned char b[2] = {(unsigned char)(id >> 8), (unsigned char)id};
        ids.append(b, 2);
    }
    return ids;
}

TEST(TlsCipherSuites, NamesAndCurves)
{
    EXPECT_STREQ("TLS_EMPTY_RENEGOTIATION_INFO_SCSV", TlsCipherSuites::suiteName(0x00FF));
    EXPECT_EQ(nullptr, TlsCipherSuites::suiteName(0x1234));
    StringBuffer name;
    EXPECT_TRUE(TlsCipherSuites::curveIdToName(23, name));
    EXPECT_STREQ("secp256r1", name.getString());
    EXPECT_TRUE(TlsCipherSuites::curveIdToName(1, name));
    EXPECT_STREQ("sect163k1", name.getString());
    EXPECT_TRUE(TlsCipherSuites::curveIdToName(25, name));
    EXPECT_STREQ("secp521r1", name.getString());
    // A failed lookup must also empty the buffer, which still holds secp521r1 from the call
    // before.
    EXPECT_FALSE(TlsCipherSuites::curveIdToName(29, name));
    EXPECT_EQ(0u, name.getSize());

    // A received list: the SCSV by name, unknown identifiers skipped.
    DataBuffer ids = idsOfRows({10});
    // Two ids without a table row: 0x00FF, which still has a name to log, and 0x1234, which has
    // none and must leave no line.
    const unsigned char extra[4] = {0x00, 0xFF, 0x12, 0x34};
    ids.append(extra, 4);
    RecordingLog log;
    TlsCipherSuites::logCipherSuites(ids, log);
    EXPECT_EQ((std::vector<std::string>{"cipherSuite=TLS_RSA_WITH_AES_128_CBC_SHA",
                                        "cipherSuite=TLS_EMPTY_RENEGOTIATION_INFO_SCSV"}),
              log.lines);
    // 0x002F is the id of row 10, the one real suite in the list.
    EXPECT_TRUE(TlsCipherSuites::listContains(ids, 0x002F));
    EXPECT_FALSE(TlsCipherSuites::listContains(ids, 0x0035));
}

} // namespace
