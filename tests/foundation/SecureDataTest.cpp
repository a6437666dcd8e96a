// Secrets in memory and block padding. The AES-256 block transform is OpenSSL's libcrypto,
// loaded at test time as an independent peer, and the held ciphertext is checked against the
// openssl command (AES-256-CBC, zero IV, PKCS#7). The plain text must never be found in the
// holder nor in any byte buffer freed along the way.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "ToolPeer.h"
#include "crypto/Entropy.h"
#include "crypto/Random.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/Logger.h"
#include "foundation/SecretCipher.h"
#include "foundation/SecureData.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "common/TestSkip.h"

using namespace velmora;

namespace {

// Exercises encrypted in-memory secrets and block padding. The secret tests install a
// libcrypto-backed AES-256 block pair before each test and take it out afterwards, because the
// cipher hook is static state shared by the whole program. A store fills an empty key buffer, and
// later stores and reads go through that same key. The padding tests need no cipher: they drive
// the pad, unpad and check calls with worked byte patterns, and the last fixture turns the entropy
// source off to see random padding refused.
class Rec : public LogBase {
public:
    std::string text;
    bool LogError(const char *t) override
    {
        text += std::string("E=") + t + "\n";
        return true;
    }
};

// OpenSSL's AES through dlopen: the test binary needs no link dependency.
struct PeerAes {
    // The key schedule travels as void *, so OpenSSL's AES_KEY type and its headers are not
    // needed.
    typedef int (*SetKey)(const unsigned char *, int, void *);
    typedef void (*Crypt)(const unsigned char *, unsigned char *, const void *);
    void *lib = nullptr;
    SetKey setEnc = nullptr, setDec = nullptr;
    Crypt enc = nullptr, dec = nullptr;
    PeerAes()
    {
        lib = dlopen("libcrypto.so.3", RTLD_NOW);
        // With no library the four pointers stay null, which ok() reports and the fixture turns
        // into a skip.
        if (!lib)
            return;
        setEnc = (SetKey)dlsym(lib, "AES_set_encrypt_key");
        setDec = (SetKey)dlsym(lib, "AES_set_decrypt_key");
        enc = (Crypt)dlsym(lib, "AES_encrypt");
        dec = (Crypt)dlsym(lib, "AES_decrypt");
    }
    // dlsym gives null for a missing symbol, so a library that loads but lacks one of the four
    // counts as unavailable too.
    bool ok() const { return setEnc && setDec && enc && dec; }
};

// Loaded on first use and kept for the whole run. encBlock and decBlock take no context argument,
// so they reach the library through here.
PeerAes &peer()
{
    static PeerAes p;
    return p;
}

// Encrypts one 16-byte block, scheduling the 256-bit key anew on each call so that no key state is
// kept between blocks. The pointers are not tested here: peer().ok() must have held before this is
// installed. AES_set_encrypt_key returns 0 on success; on failure out is not written.
bool encBlock(const unsigned char *key, const unsigned char *in, unsigned char *out)
{
    // Room for OpenSSL's AES_KEY: 60 four-byte round key words and a round count, 244 bytes.
    alignas(16) unsigned char ks[512];
    if (peer().setEnc(key, 256, ks) != 0)
        return false;
    peer().enc(in, out, ks);
    memset(ks, 0, sizeof(ks));
    return true;
}

// Decryption needs its own schedule: AES_decrypt expects round keys prepared by
// AES_set_decrypt_key, and a schedule from setEnc would not undo encBlock.
bool decBlock(const unsigned char *key, const unsigned char *in, unsigned char *out)
{
    alignas(16) unsigned char ks[512];
    if (peer().setDec(key, 256, ks) != 0)
        return false;
    peer().dec(in, out, ks);
    memset(ks, 0, sizeof(ks));
    return true;
}

// Two lower-case digits a byte, high half first, no separators: 0x1F gives "1f". The -K option
// takes this form and od with tr leaves it, so both sides compare as text.
std::string hexOf(const unsigned char *p, unsigned n)
{
    static const char h[] = "0123456789abcdef";
    std::string r;
    for (unsigned i = 0; i < n; i++) {
        r += h[p[i] >> 4];
        r += h[p[i] & 15];
    }
    return r;
}

// Compares raw bytes and so runs past embedded zeros, where strstr would stop. An empty needle
// counts as not found.
bool contains(const unsigned char *hay, size_t n, const std::string &needle)
{
    if (needle.empty() || n < needle.size())
        return false;
    for (size_t i = 0; i + needle.size() <= n; i++)
        if (memcmp(hay + i, needle.data(), needle.size()) == 0)
            return true;
    return false;
}

// Watches every byte buffer freed while installed for a given plain text.
class LeakWatch : public DataBufferMemHook {
public:
    // Takes effect at once, so only buffers freed during its lifetime are seen. The destructor
    // clears the hook instead of restoring an earlier one, so two watches must not overlap.
    explicit LeakWatch(const std::string &secret) : m_secret(secret) { DataBuffer::setMemHook(this); }
    ~LeakWatch() override { DataBuffer::setMemHook(nullptr); }
    // Scans the whole capacity and not just the used size, so text left past the end of a
    // shortened buffer is found as well.
    void blockFreeing(unsigned char *p, unsigned capacity) override
    {
        if (contains(p, capacity, m_secret))
            leaks++;
    }
    int leaks = 0;

private:
    // A std::string, whose memory does not pass through the DataBuffer hook, so the watch cannot
    // report its own copy.
    std::string m_secret;
};

class SecureDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!peer().ok())
            VM_SKIP(package) << "libcrypto.so.3 not available as the AES peer";
        _vmSecretCipher::installAes256(encBlock, decBlock);
    }
    // Two nulls uninstall the pair, so nothing carries over to a test that runs later.
    void TearDown() override { _vmSecretCipher::installAes256(nullptr, nullptr); }
};

} // namespace

TEST(SecureDataNoCipher, NothingIsHeldInPlainText)
{
    // Set here and not assumed, so the result does not depend on which tests ran before.
    _vmSecretCipher::installAes256(nullptr, nullptr);
    Rec log;
    DataBuffer key;
    vmSecureData d;
    EXPECT_FALSE(d.setSecData2(key, (const unsigned char *)"password", 8, log));
    EXPECT_NE(log.text.find("No AES-256 block cipher is installed."), std::string::npos);
    EXPECT_TRUE(d.isEmpty());
}

TEST_F(SecureDataTest, SizesAndKey)
{
    Rec log;
    DataBuffer key;
    vmSecureData a, b, c;
    // The key goes in empty and the first store fills it. PKCS#7 adds at least one byte, so 5
    // bytes become 16, and the 16 bytes stored in b become 32.
    ASSERT_TRUE(a.setSecData2(key, (const unsigned char *)"12345", 5, log)) << log.text;
    EXPECT_EQ(key.getSize(), 32u);
    EXPECT_TRUE(key.getSecure());
    EXPECT_EQ(a.encryptedSize(), 16u);
    DataBuffer keyCopy;
    keyCopy.append(key);
    ASSERT_TRUE(b.setSecData2(key, (const unsigned char *)"0123456789abcdef", 16, log));
    EXPECT_EQ(b.encryptedSize(), 32u);
    EXPECT_TRUE(key.equals(keyCopy));  // the second store reuses the key
    // Storing nothing succeeds and leaves the holder empty, not holding a block of pure padding.
    ASSERT_TRUE(c.setSecData2(key, nullptr, 0, log));
    EXPECT_TRUE(c.isEmpty());

    DataBuffer out;
    ASSERT_TRUE(a.getSecData(key, out, log));
    EXPECT_TRUE(out.getSecure());
    EXPECT_EQ(std::string((const char *)out.getData2(), out.getSize()), "12345");
    ASSERT_TRUE(b.getSecData(key, out, log));
    EXPECT_EQ(std::string((const char *)out.getData2(), out.getSize()), "0123456789abcdef");
    // Old content shows that reading an empty holder empties the output.
    out.appendStr("stale");
    ASSERT_TRUE(c.getSecData(key, out, log));
    EXPECT_EQ(out.getSize(), 0u);

    // A key of the wrong size is refused.
    DataBuffer shortKey;
    // Only an empty key buffer is filled in; five bytes are neither topped up nor replaced.
    shortKey.appendStr("short");
    vmSecureData d;
    EXPECT_FALSE(d.setSecData2(shortKey, (const unsigned char *)"x", 1, log));

    // Each owner has its own random key.
    DataBuffer key2;
    vmSecureData e;
    e.setSecData2(key2, (const unsigned char *)"12345", 5, log);
    EXPECT_FALSE(key2.equals(key));
    // The plain text is the same and the IV is fixed, so the difference comes from the key alone.
    EXPECT_FALSE(e.ciphertext().equals(a.ciphertext()));
}

TEST_F(SecureDataTest, CiphertextMatchesOpenssl)
{
    if (!toolpeer::haveTool("/usr/bin/openssl"))
        VM_SKIP(package) << "openssl missing";
    Rec log;
    DataBuffer key;
    // The lengths lie on both sides of the block edges: 15 pads to 16, 16 and 17 to 32, 31 to 32,
    // 32 to 48. The key made in the first round serves the others.
    for (unsigned n : {1u, 5u, 15u, 16u, 17u, 31u, 32u, 40u, 100u}) {
        std::string plain;
        // Codes 65 to 114, all printable. As 7 and 50 share no factor, the pattern repeats only
        // after 50 bytes, and no two whole blocks of the 100-byte text are equal, so a swapped
        // block would show.
        for (unsigned i = 0; i < n; i++)
            plain += (char)('A' + (i * 7) % 50);
        vmSecureData d;
        ASSERT_TRUE(d.setSecData2(key, (const unsigned char *)plain.data(), n, log));
        // The ciphertext is binary, so od and tr turn it into one run of hex digits. The -v option
        // keeps od from folding repeated lines into an asterisk.
        std::string cmd = "sh -c '/usr/bin/openssl enc -aes-256-cbc -K " + hexOf(key.getData2(), 32) +
                          " -iv 00000000000000000000000000000000 | od -An -v -tx1 | tr -d \" \\n\"'";
        std::string out;
        toolpeer::run(cmd, plain, out);
        EXPECT_EQ(hexOf(d.ciphertext().getData2(), d.encryptedSize()), out) << n;
    }
}

TEST_F(SecureDataTest, PlainTextNeverHeldOrLeftBehind)
{
    const std::string secret = "correct horse battery staple";
    // Declared outside the inner scope so that it outlives the buffers there: their destructors
    // free the blocks while the hook is still looking, and the count is read after that.
    LeakWatch watch(secret);
    {
        Rec log;
        DataBuffer key;
        vmSecureString s;
        ASSERT_TRUE(s.setSecString(key, secret.c_str(), log));
        // The holder's own bytes and its ciphertext block.
        EXPECT_FALSE(contains((const unsigned char *)&s, sizeof(s), secret));
        // getBufSize takes in the allocated block beyond the used bytes, so residue behind the
        // ciphertext would count too.
        const DataBuffer &ct = s.secureData().ciphertext();
        EXPECT_FALSE(contains(ct.getData2(), ct.getBufSize(), secret));
        EXPECT_FALSE(contains(key.getData2(), key.getBufSize(), secret));

        // Revealing into wiping outputs, several ways.
        XString x;
        ASSERT_TRUE(s.getSecStringX(key, x, log));
        EXPECT_EQ(std::string(x.getUtf8()), secret);
        EXPECT_TRUE(x.getSecureX());
        DataBuffer bytes;
        ASSERT_TRUE(s.getSecBytesUtf8(key, bytes, log));
        EXPECT_EQ(std::string((const char *)bytes.getData2(), bytes.getSize()), secret);

        DataBuffer plain;
        plain.append(secret.data(), (unsigned)secret.size());
        vmSecureData d;
        // The caller leaves plain unmarked; setSecData itself marks its input secure. Without
        // that, the block freed at the end of the scope could still hold the text and raise the
        // leak count.
        ASSERT_TRUE(d.setSecData(key, plain));
        EXPECT_TRUE(plain.getSecure());

        DataBuffer key2;
        vmSecureData moved;
        key2.appendCharN(7, 32);
        // Destination key first, source key second: d was stored under key, and moved is read back
        // under key2. Any DataBuffer that holds the plain text in between is under the watch as
        // well.
        ASSERT_TRUE(moved.setFromSecureData(key2, key, d));
        DataBuffer back;
        ASSERT_TRUE(moved.getSecData(key2, back, log));
        EXPECT_EQ(std::string((const char *)back.getData2(), back.getSize()), secret);
    }
    EXPECT_EQ(watch.leaks, 0);
}

TEST_F(SecureDataTest, WrongKeysAndDamage)
{
    Rec log;
    DataBuffer key;
    vmSecureData d;
    // Sixteen bytes give two blocks, the second being nothing but sixteen 0x10 bytes. The damage
    // done further down relies on this layout.
    ASSERT_TRUE(d.setSecData2(key, (const unsigned char *)"0123456789abcdef", 16, log));
    DataBuffer other;
    other.appendCharN(0x55, 32);
    DataBuffer out;
    // CBC has no integrity check, so a wrong key shows only if the padding comes out malformed. A
    // scrambled last block can end in valid padding by chance, for instance in a single 0x01, and
    // the call then succeeds with wrong bytes. The key is random, so both outcomes are accepted.
    bool ok = d.getSecData(other, out, log);
    EXPECT_TRUE(!ok || std::string((const char *)out.getData2(), out.getSize()) != "0123456789abcdef");
    if (!ok) {
        EXPECT_EQ(out.getSize(), 0u);
    }
    DataBuffer empty;
    log.text.clear();
    // Unlike a store, a read does not fill in an empty key: it fails and logs why.
    EXPECT_FALSE(d.getSecData(empty, out, log));
    EXPECT_NE(log.text.find("No key for the secret."), std::string::npos);

    // Flipping the last byte of the first block turns the padding byte 0x10 into 0x11.
    DataBuffer &ct = const_cast<DataBuffer &>(d.ciphertext());
    // CBC XORs each decrypted block with the ciphertext block before it, so this bit flips the
    // same bit in byte 31 of the plain text. A count of 17 exceeds the 16-byte block and is
    // refused.
    ct.getData2()[15] ^= 0x01;
    log.text.clear();
    EXPECT_FALSE(d.getSecData(key, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_NE(log.text.find("bad padding"), std::string::npos);
}

TEST_F(SecureDataTest, StringsCopiesAndMoves)
{
    Rec log;
    DataBuffer key;
    vmSecureString s;
    XString x;
    x.appendUtf8("stale");
    ASSERT_TRUE(s.getSecStringX(key, x, log));  // nothing held
    EXPECT_TRUE(x.isEmpty());
    EXPECT_TRUE(x.getSecureX());
    // Differs from getSecStringX above: with nothing held, this call succeeds but leaves the four
    // bytes in place.
    DataBuffer untouched;
    untouched.appendStr("keep");
    ASSERT_TRUE(s.getSecBytesUtf8(key, untouched, log));
    EXPECT_EQ(untouched.getSize(), 4u);

    ASSERT_TRUE(s.setSecString(key, "p\xC3\xA4ss", log));
    StringBuffer sb("old");
    ASSERT_TRUE(s.getSecString(key, sb, log));
    EXPECT_STREQ(sb.getString(), "p\xC3\xA4ss");
    // A null string is no error: it drops the secret stored just before.
    ASSERT_TRUE(s.setSecString(key, nullptr, log));
    EXPECT_TRUE(s.isEmpty());

    vmSecureData a;
    ASSERT_TRUE(a.setSecData2(key, (const unsigned char *)"abc", 3, log));
    // Neither copying nor assigning carries a secret over: the copy starts empty, and the assigned
    // holder keeps its own "xyz". A transfer goes through setFromSecureData, which takes both
    // keys.
    vmSecureData copy(a);
    EXPECT_TRUE(copy.isEmpty());
    vmSecureData assigned;
    assigned.setSecData2(key, (const unsigned char *)"xyz", 3, log);
    assigned = a;
    DataBuffer out;
    assigned.getSecData(key, out, log);
    EXPECT_EQ(std::string((const char *)out.getData2(), out.getSize()), "xyz");  // unchanged

    vmSecureData none;
    ASSERT_TRUE(assigned.setFromSecureData(key, key, none));
    EXPECT_TRUE(assigned.isEmpty());
    a.secureClear();
    EXPECT_TRUE(a.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Padding

namespace {
// Takes ints so that the tables can mix letters and counts; each is cut to its low eight bits.
DataBuffer bytes(const std::vector<int> &v)
{
    DataBuffer db;
    for (int b : v)
        db.appendChar((unsigned char)b);
    return db;
}
} // namespace

TEST(BlockPadding, Adding)
{
    DataBuffer d;
    d.appendCharN('x', 16);
    // A full block gets another whole block under scheme 0, because removal reads a count from the
    // last byte and needs one to be there.
    EXPECT_EQ(d.padForEncryption(0, 16), 16u);
    ASSERT_EQ(d.getSize(), 32u);
    for (unsigned i = 16; i < 32; i++)
        EXPECT_EQ(d.byteAt(i), 16);
    DataBuffer e;
    e.appendCharN('x', 15);
    EXPECT_EQ(e.padForEncryption(0, 16), 1u);
    EXPECT_EQ(e.lastByte(), 1);
    DataBuffer z;
    z.appendCharN('x', 16);
    EXPECT_EQ(z.padForEncryption(3, 16), 0u);
    EXPECT_EQ(z.padForEncryption(9, 16), 0u);
    DataBuffer s;
    s.appendCharN('x', 5);
    // Scheme 4 fills with spaces: 5 bytes need 3 to reach 8.
    EXPECT_EQ(s.padForEncryption(4, 8), 3u);
    EXPECT_EQ(std::string((const char *)s.getData2(), 8), "xxxxx   ");
    DataBuffer f;
    f.appendCharN('x', 3);
    // 13 is the distance from 3 to 16; a block of 32 would have called for 29.
    EXPECT_EQ(f.padForEncryption(1, 32), 13u);  // any size but 8 means 16
    EXPECT_EQ(f.lastByte(), 13);
    DataBuffer r;
    r.appendCharN('x', 8);
    EXPECT_EQ(r.padForEncryption(2, 8), 0u);
    r.appendChar('y');
    EXPECT_EQ(r.padForEncryption(2, 8), 7u);
    DataBuffer empty;
    EXPECT_EQ(empty.padForEncryption(0, 8), 8u);

    unsigned char pad[64];
    // Starts at 99 so that a call that fails to set the count is noticed.
    unsigned n = 99;
    LogNull log;
    // Only the padding is written to pad, not the data: 10 bytes leave 6 in a block of 16, with
    // the count in the last of them.
    EXPECT_TRUE(makePadFips81(pad, 10, n, 16, log));
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(pad[5], 6);
    EXPECT_TRUE(makeRandomPad(pad, 16, n, 16, log));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(makeRandomPad(pad, 17, n, 16, log));
    EXPECT_EQ(n, 15u);
    EXPECT_FALSE(makePadFips81(pad, 10, n, 0, log));
    EXPECT_EQ(n, 0u);
}

TEST(BlockPadding, Removing)
{
    // A refused buffer keeps its size. Scheme 0 wants n trailing bytes that all equal n: {'a',
    // 'b', 2, 2} leaves 2 bytes, while {3, 3} claims more than it has. Scheme 1 trusts the last
    // byte alone, so {'a', 'q', 'z', 3} loses three. Schemes 2 and 3 remove nothing, and empty
    // input succeeds.
    struct Case {
        std::vector<int> data;
        int scheme;
        bool ok;
        unsigned size;
    } cases[] = {
        {{'a', 3, 3, 2}, 0, false, 4},
        {{'a', 'b', 2, 2}, 0, true, 2},
        {{'a', 1}, 0, true, 1},
        {{2, 2}, 0, true, 0},
        {{'a', 0}, 0, false, 2},
        {{'a', 17}, 0, false, 2},
        {{3, 3}, 0, false, 2},
        {{'a', 'b', 9, 9, 9, 9, 9, 9, 9, 9, 9}, 0, true, 2},
        {{'a', 'b', 9, 9, 9, 9, 9, 9, 8, 9, 9}, 0, false, 11},
        {{'a', 'q', 'z', 3}, 1, true, 1},
        {{'a', 0}, 1, false, 2},
        {{'a', 9}, 1, false, 2},
        {{'a', 3, 3, 3}, 2, true, 4},
        {{'a', 0}, 3, true, 2},
        {{}, 0, true, 0},
    };
    for (const Case &c : cases) {
        DataBuffer d = bytes(c.data);
        Rec log;
        EXPECT_EQ(d.unpadAfterDecryption(c.scheme, 16, log), c.ok) << c.data.size();
        EXPECT_EQ(d.getSize(), c.size);
        if (!c.ok) {
            EXPECT_EQ(log.text, "E=Invalid padding.\n");
        }
    }
    // Block size 8 limits the count to 8.
    DataBuffer d = bytes({9, 9, 9, 9, 9, 9, 9, 9, 9});
    Rec log;
    EXPECT_FALSE(d.unpadAfterDecryption(0, 8, log));
    // A count equal to the block size is still allowed.
    DataBuffer e = bytes({'x', 8, 8, 8, 8, 8, 8, 8, 8});
    EXPECT_TRUE(e.unpadAfterDecryption(0, 8, log));
    EXPECT_EQ(e.getSize(), 1u);
}

TEST(BlockPadding, TlsCheck)
{
    // The last byte n does not count itself, so n + 1 bytes must hold n: {'x', 2, 2, 2} is right,
    // while {2, 2} is one byte short. The check strips nothing, so the size stays the same either
    // way.
    struct Case {
        std::vector<int> data;
        const char *error;
    } cases[] = {
        {{'x', 2, 2, 2}, nullptr},
        {{2, 2, 2}, nullptr},
        {{'x', 0}, nullptr},
        {{0}, nullptr},
        {{'x', 1, 2, 2}, "incorrect padding byte value."},
        {{5, 5}, "data buffer not large enough for indicated padding."},
        {{2, 2}, "data buffer not large enough for indicated padding."},
    };
    for (const Case &c : cases) {
        DataBuffer d = bytes(c.data);
        Rec log;
        EXPECT_EQ(d.verifyTlsPadding(log), c.error == nullptr);
        EXPECT_EQ(log.text, c.error ? std::string("E=") + c.error + "\n" : std::string());
        EXPECT_EQ(d.getSize(), c.data.size());
    }
    DataBuffer big;
    big.appendChar('x');
    // The largest count: 255 stands for 256 bytes, the count byte included.
    big.appendCharN(255, 256);
    Rec log;
    EXPECT_TRUE(big.verifyTlsPadding(log));
    // The padding byte farthest from the count, so the check has to reach all 256 to notice it.
    big.getData2()[1] = 254;
    EXPECT_FALSE(big.verifyTlsPadding(log));

    DataBuffer none;
    Rec l2;
    EXPECT_FALSE(none.verifyTlsPadding(l2));
    EXPECT_EQ(l2.text, "E=data is null\n");
    DataBuffer emptied;
    emptied.appendStr("abc");
    emptied.clear();
    Rec l3;
    EXPECT_FALSE(emptied.verifyTlsPadding(l3));
    EXPECT_EQ(l3.text, "E=size is 0\n");
}

TEST(BlockPadding, CopyAndPad)
{
    DataBuffer src;
    src.appendStr("hello");
    DataBuffer out;
    out.appendStr("old");
    // Replaces the old content and takes the block size as given, here 7, where padForEncryption
    // would use 16. Five bytes and two 0x02 fill the buffer exactly.
    ASSERT_TRUE(out.copyAndPadForEncryption(src, 0, 7));
    EXPECT_EQ(out.getSize(), 7u);
    EXPECT_EQ(out.getBufSize(), 7u);
    EXPECT_EQ(out.lastByte(), 2);
    ASSERT_TRUE(out.copyAndPadForEncryption(src, 1, 8));
    EXPECT_EQ(out.getSize(), 8u);
    EXPECT_EQ(out.lastByte(), 3);
    DataBuffer eight;
    eight.appendStr("12345678");
    ASSERT_TRUE(out.copyAndPadForEncryption(eight, 2, 8));
    EXPECT_TRUE(out.equals(eight));  // no padding needed: a plain copy
    ASSERT_TRUE(out.copyAndPadForEncryption(src, 3, 8));
    // The explicit length keeps the three zero bytes in the expected string.
    EXPECT_EQ(std::string((const char *)out.getData2(), 8), std::string("hello\0\0\0", 8));
    ASSERT_TRUE(out.copyAndPadForEncryption(src, 4, 16));
    EXPECT_EQ(std::string((const char *)out.getData2(), out.getSize()), "hello           ");
    EXPECT_FALSE(out.copyAndPadForEncryption(src, 5, 8));
    EXPECT_FALSE(out.copyAndPadForEncryption(src, 0, 0));
    // A count of 256 would not fit in one padding byte.
    EXPECT_FALSE(out.copyAndPadForEncryption(src, 0, 256));
    EXPECT_EQ(out.getSize(), 16u);  // unchanged by the failures
}

// Random padding comes from the random source or not at all: when the source cannot start
// (no entropy), every producer of random padding fails, says why, and appends nothing.
class RandomPaddingWithoutSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset first, since a generator that is already running might go on without asking for
        // entropy.
        VelmoraRand::resetForTesting();
        _vmEntropy::setFailForTesting(true);
    }
    void TearDown() override
    {
        // Entropy comes back before the reset, so the next user starts from a working source.
        _vmEntropy::setFailForTesting(false);
        VelmoraRand::resetForTesting();
    }
};

TEST_F(RandomPaddingWithoutSource, FailsInsteadOfFallingBack)
{
    unsigned char bytes[32];
    // A non-zero fill, so the zeros found later prove that the failed call cleared the buffer.
    memset(bytes, 0xAA, sizeof(bytes));
    _vmLogger log;
    EXPECT_FALSE(_vmSecretCipher::fillRandom(bytes, sizeof(bytes), log));
    StringBuffer text;
    log.getText(text);
    EXPECT_NE(strstr(text.getString(), "random source failed"), nullptr) << text.getString();
    for (unsigned char b : bytes)
        EXPECT_EQ(b, 0);  // no guessable bytes left behind
    EXPECT_TRUE(_vmSecretCipher::fillRandom(bytes, 0, log));

    for (int scheme : {1, 2}) {
        // Five bytes would need 11. A return of 0 can also mean that no padding was due, so the
        // unfinished block and the unchanged size are what mark this as a failure.
        DataBuffer d;
        d.appendCharN('x', 5);
        EXPECT_EQ(d.padForEncryption(scheme, 16), 0u) << scheme;
        EXPECT_EQ(d.getSize(), 5u) << scheme;
        DataBuffer copy;
        EXPECT_FALSE(copy.copyAndPadForEncryption(d, scheme, 16)) << scheme;
    }
    DataBuffer zeros;
    zeros.appendCharN('x', 5);
    EXPECT_EQ(zeros.padForEncryption(3, 16), 11u);  // schemes without random bytes still work

    unsigned n = 99;
    LogNull quiet;
    EXPECT_FALSE(makePadFips81(bytes, 10, n, 16, quiet));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(makeRandomPad(bytes, 17, n, 16, quiet));
    EXPECT_EQ(n, 0u);
}
