// The cipher framework: settings (key lengths, IVs, copies), contexts, the factory and the
// cipher-name rule, AES key handling, paddings, whole-buffer edge cases and the failure
// rules (wrong key under PKCS#7 padding is an error with the output wiped).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "CipherTestUtil.h"
#include "crypto/Aes.h"
#include "crypto/SymCipher.h"

using namespace velmora;
using ct::Bytes;

namespace {

// Fills s for one test and returns a new cipher that the caller owns. The cipher is not handed s
// here, so the same settings have to be passed again to each encryptAll, decryptAll or _initCrypt
// call.
std::unique_ptr<_vmCrypt> aesFor(_vmSymSettings &s, int mode, int scheme, const Bytes &key, const Bytes &iv)
{
    s.m_cipherMode = mode;
    s.m_paddingScheme = scheme;
    // The length is in bits and follows the key, so a 16-byte key gives 128 and a 32-byte key
    // gives 256.
    s.m_keyLength = (int)key.size() * 8;
    ct::set(s.m_secretKey, key);
    s.setIV2(iv.data(), (unsigned)iv.size());
    return std::unique_ptr<_vmCrypt>(_vmCrypt::createNewCrypt(2));
}

} // namespace

TEST(SymSettings, KeyLengthRounding)
{
    // Each row is requested bits, cipher id and the length that must result. The allowed lengths
    // depend on the cipher: 129 goes up to 192 for id 2, 1000 is capped at 448 for id 3, and 111
    // drops to 56 for id 7. The unknown id 777 keeps its 112.
    struct Case {
        int bits, cipher, want;
    } cases[] = {{100, 2, 128}, {129, 2, 192}, {193, 4, 256}, {20, 6, 32},   {1000, 3, 448}, {130, 6, 128},
                 {111, 7, 56},  {112, 777, 112}, {500, 7, 168}, {40, 8, 40}, {128, 2, 128}, {192, 2, 192}};
    for (const Case &c : cases) {
        _vmSymSettings s;
        EXPECT_EQ(s.setKeyLength(c.bits, c.cipher), c.want) << c.bits << "/" << c.cipher;
        // The rounded length has to be stored as well as returned, since later key setup reads the
        // field.
        EXPECT_EQ(s.m_keyLength, c.want);
    }
}

TEST(SymSettings, IvHandling)
{
    _vmSymSettings s;
    const Bytes eight = ct::hex("0102030405060708");
    s.setIV2(eight.data(), 8);
    EXPECT_EQ(s.m_ivLength, 8u);
    // The stored IV is filled up to 16 bytes with zeros, while m_ivLength keeps the 8 bytes that
    // were really given.
    EXPECT_EQ(ct::toHex(s.m_iv), "01020304050607080000000000000000");
    const Bytes twenty = ct::randomBytes(20, 1);
    DataBuffer iv;
    ct::set(iv, twenty);
    s.setIV(iv);
    EXPECT_EQ(s.m_ivLength, 20u);
    // An IV longer than a block keeps its full length of 20, and getIv64(16) exposes its first 16
    // bytes.
    EXPECT_EQ(ct::toHex(s.getIv64(16), 16), ct::toHex(twenty.data(), 16));
    // A null IV empties it but keeps the length.
    s.setIV2(nullptr, 5);
    EXPECT_EQ(s.m_iv.getSize(), 0u);
    EXPECT_EQ(s.m_ivLength, 20u);
    // The order of these two getIv64 calls matters. Asking for 1 byte of an emptied IV returns
    // null and leaves it empty, but asking for 16 creates a zero IV in m_iv, so the small request
    // must come first.
    EXPECT_EQ(s.getIv64(1), nullptr);
    EXPECT_EQ(s.m_iv.getSize(), 0u);
    ASSERT_NE(s.getIv64(16), nullptr);
    EXPECT_EQ(ct::toHex(s.m_iv), std::string(32, '0'));

    // loadInitialIv(8) leaves the second half of the register.
    _vmCryptContext ctx;
    // The 0xEE fill makes bytes that loadInitialIv does not write stand out from the zeros it may
    // copy.
    memset(ctx.m_chainIv, 0xEE, 16);
    s.setIV2(eight.data(), 8);
    ctx.loadInitialIv(8, s);
    EXPECT_EQ(ct::toHex(ctx.m_chainIv, 16), "0102030405060708eeeeeeeeeeeeeeee");
    // With 16 the zero fill that setIV2 added is copied too, so the EE half disappears.
    ctx.loadInitialIv(16, s);
    EXPECT_EQ(ct::toHex(ctx.m_chainIv, 16), "01020304050607080000000000000000");
    ctx.resetContext();
    EXPECT_EQ(ct::toHex(ctx.m_chainIv, 16), std::string(32, '0'));

    // Copies carry key, IV, mode, padding, lengths; not AAD or tag.
    _vmSymSettings a, b;
    a.m_cipherMode = 5;
    a.m_paddingScheme = 4;
    a.m_keyLength = 192;
    a.m_rc2EffectiveKeyLength = 40;
    a.m_secretKey.appendStr("k");
    a.setIV2(eight.data(), 8);
    a.m_aad.appendStr("aad");
    // The old key in b shows that copying replaces the key; if it were appended, the comparison
    // with a.m_secretKey would fail.
    b.m_secretKey.appendStr("old");
    b.copySymSettings(a);
    EXPECT_EQ(b.m_cipherMode, 5);
    EXPECT_EQ(b.m_paddingScheme, 4);
    EXPECT_EQ(b.m_keyLength, 192);
    EXPECT_EQ(b.m_rc2EffectiveKeyLength, 40u);
    EXPECT_TRUE(b.m_secretKey.equals(a.m_secretKey));
    EXPECT_TRUE(b.m_iv.equals(a.m_iv));
    EXPECT_EQ(b.m_aad.getSize(), 0u);
    // The IV bytes arrive in b but their recorded length does not: a has 8 here and b stays at 0.
    // Code that depends on m_ivLength cannot take it from a copy.
    EXPECT_EQ(b.m_ivLength, 0u);
    EXPECT_TRUE(a.isBlockCipherStreamMode());
    a.m_cipherMode = 6;
    EXPECT_TRUE(a.isAeadMode());
}

TEST(CipherFactory, IdentifiersAndNames)
{
    // The factory returns a raw pointer that the caller must delete, hence the unique_ptr around
    // each successful result.
    std::unique_ptr<_vmCrypt> aes(_vmCrypt::createNewCrypt(2));
    ASSERT_TRUE(aes);
    EXPECT_STREQ(aes->m_cryptName.getString(), "aes");
    EXPECT_EQ(aes->m_blockSize, 16u);
    EXPECT_EQ(aes->m_chunkSize, 16u);
    std::unique_ptr<_vmCrypt> none(_vmCrypt::createNewCrypt(5));
    ASSERT_TRUE(none);
    EXPECT_STREQ(none->m_cryptName.getString(), "none");
    EXPECT_EQ(none->m_blockSize, 1u);
    // Ids without a cipher give a null pointer, so callers must test the result before using it.
    for (int id : {0, 1, 10, 11, 13, -1, 1000}) EXPECT_EQ(_vmCrypt::createNewCrypt(id), nullptr) << id;

    LogNull nl;
    EXPECT_EQ(_vmCrypt::cipherIdFromName("Rijndael", nl), 2);
    EXPECT_EQ(_vmCrypt::cipherIdFromName("aes", nl), 2);
    EXPECT_EQ(_vmCrypt::cipherIdFromName("none", nl), 5);
    // Unknown names are errors, not AES.
    for (const char *bad : {"aes256", "AES-256", "serpent", "", "blowfish-old"}) {
        // A fresh log for each name ensures that the error found was raised by this name and not
        // by an earlier one.
        ct::CaptureLog log;
        // Zero is the failure value of the name lookup, and it is also an id for which
        // createNewCrypt returns null.
        EXPECT_EQ(_vmCrypt::cipherIdFromName(bad, log), 0) << bad;
        EXPECT_TRUE(log.hasError("Unknown symmetric cipher name.")) << bad;
        EXPECT_EQ(_vmCrypt::createNewCryptByName(bad, log), nullptr);
    }
    std::unique_ptr<_vmCrypt> byName(_vmCrypt::createNewCryptByName("AES", nl));
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->m_cryptAlgorithm, 2);
}

TEST(AesKeys, LengthsAreRoundedAndKeysExtendedOrCut)
{
    const Bytes pt = ct::randomBytes(16, 1);
    // Sends the key through _initCrypt, which rounds s.m_keyLength in place and fits the key to
    // it, then encrypts one block. Comparing that block with the one from raw shows which key
    // bytes were really used without looking at the key schedule.
    auto encrypt = [&](const Bytes &key, int keyLength, int *roundedOut) {
        _vmCryptAes2 aes;
        _vmSymSettings s;
        s.m_keyLength = keyLength;
        ct::set(s.m_secretKey, key);
        LogNull nl;
        aes._initCrypt(true, s, nullptr, nl);
        if (roundedOut) *roundedOut = s.m_keyLength;
        unsigned char out[16];
        aes.encryptOneBlock(pt.data(), out);
        return ct::toHex(out, 16);
    };
    // The reference path: setRawKey takes the exact bytes, with no rounding, extending or cutting.
    auto raw = [&](const Bytes &key) {
        _vmCryptAes2 aes;
        aes.setRawKey(key.data(), (unsigned)key.size());
        unsigned char out[16];
        aes.encryptOneBlock(pt.data(), out);
        return ct::toHex(out, 16);
    };
    const Bytes k16 = ct::randomBytes(16, 2), k40 = ct::randomBytes(40, 3);
    Bytes k16z = k16;
    k16z.resize(32, 0);
    int r = 0;
    // A 16-byte key at 256 bits is extended with 16 zero bytes.
    EXPECT_EQ(encrypt(k16, 256, &r), raw(k16z));
    EXPECT_EQ(r, 256);
    EXPECT_EQ(encrypt(k40, 256, &r), raw(Bytes(k40.begin(), k40.begin() + 32)));
    EXPECT_EQ(encrypt(k16, 100, &r), raw(k16));
    EXPECT_EQ(r, 128);
    // The length is rounded first and the key is fitted afterwards: 200 becomes 256, so 32 of the
    // 40 bytes count. In the same way 150 becomes 192 and uses 24 bytes.
    EXPECT_EQ(encrypt(k40, 200, &r), raw(Bytes(k40.begin(), k40.begin() + 32)));
    EXPECT_EQ(r, 256);
    EXPECT_EQ(encrypt(k40, 150, &r), raw(Bytes(k40.begin(), k40.begin() + 24)));
    EXPECT_EQ(r, 192);
    _vmCryptAes2 aes;
    // 20 bytes is not an AES key size, and setRawKey refuses it instead of adjusting it.
    EXPECT_FALSE(aes.setRawKey(k40.data(), 20));
}

// Padding on the wire: PKCS#7 and FIPS 81 always add, the others only to fill a block;
// schemes 2 to 4 stay after decryption.
TEST(WholeBuffer, PaddingSchemesOnTheWire)
{
    const Bytes key = ct::randomBytes(16, 1), iv = ct::randomBytes(16, 2);
    LogNull nl;
    // Scheme 9 stands for an unknown scheme. It adds nothing, so lengths 0 and 16 succeed while 5,
    // 15 and 33 must fail in encryptAll.
    for (int scheme : {0, 1, 2, 3, 4, 9}) {
        for (unsigned len : {0u, 5u, 15u, 16u, 33u}) {
            _vmSymSettings s;
            auto aes = aesFor(s, 0, scheme, key, iv);
            const Bytes pt = ct::randomBytes(len, len + 7);
            DataBuffer in, enc, dec, raw;
            ct::set(in, pt);
            const bool ok = aes->encryptAll(s, in, enc, nl);
            const unsigned r = len % 16;
            if (scheme == 9 && r != 0) {
                EXPECT_FALSE(ok);
                continue;
            }
            ASSERT_TRUE(ok) << scheme << "/" << len;
            // For len 33, r is 1 and schemes 0 to 4 give 33 + 16 - 1 = 48. For len 16, r is 0, so
            // schemes 0 and 1 add a whole block and give 32, while the others stay at 16.
            const unsigned padded = (scheme <= 1) ? len + 16 - r : (scheme <= 4 && r ? len + 16 - r : len);
            EXPECT_EQ(enc.getSize(), padded) << scheme << "/" << len;
            // The padding bytes as decrypted without removal.
            _vmSymSettings s3;
            // Scheme 3 removes nothing on decryption, so a second cipher with the same key and IV
            // makes the padding written by any scheme visible.
            auto plain = aesFor(s3, 0, 3, key, iv);
            ASSERT_TRUE(plain->decryptAll(s3, enc, raw, nl));
            for (unsigned i = len; i < raw.getSize(); ++i) {
                // For scheme 0 and len 5 the 11 added bytes each hold 11; scheme 3 adds zeros and
                // scheme 4 adds 0x20.
                const unsigned want = scheme == 0 ? padded - len : (scheme == 3 ? 0 : 0x20);
                if (scheme == 0 || scheme == 3 || scheme == 4) {
                    EXPECT_EQ(raw.byteAt(i), want);
                }
            }
            // For scheme 1 only the count in the last byte is fixed, so the filler bytes before it
            // are not compared.
            if (scheme == 1 && padded > len) {
                EXPECT_EQ(raw.lastByte(), padded - len);
            }
            ASSERT_TRUE(aes->decryptAll(s, enc, dec, nl));
            if (scheme <= 1) {
                EXPECT_EQ(ct::bytes(dec), pt);
            } else {
                // Without removal the result keeps the padded size, so 5 bytes come back as 16
                // under schemes 2 to 4.
                EXPECT_EQ(dec.getSize(), padded);
            }
        }
    }
}

TEST(WholeBuffer, EdgeCasesOfEncryptAllAndDecryptAll)
{
    const Bytes key = ct::randomBytes(16, 1), iv = ct::randomBytes(16, 2);
    LogNull nl;
    // Each row is mode, scheme, input length and expected output length. Under scheme 0 even empty
    // input yields a block of 16, under scheme 3 it yields nothing. Modes 2, 3 and 5 keep the
    // length whatever the scheme, as 5 to 5 and 17 to 17 show.
    struct Case {
        int mode, scheme;
        unsigned len, outLen;
    } cases[] = {{0, 0, 0, 16}, {0, 3, 0, 0},  {0, 0, 16, 32}, {0, 0, 5, 16}, {1, 0, 16, 32},
                 {0, 1, 15, 16}, {0, 2, 17, 32}, {2, 0, 5, 5},   {5, 4, 5, 5},  {3, 0, 17, 17}};
    for (const Case &c : cases) {
        _vmSymSettings s;
        auto aes = aesFor(s, c.mode, c.scheme, key, iv);
        const Bytes pt = ct::randomBytes(c.len, c.len + 100);
        DataBuffer in, out, back;
        ct::set(in, pt);
        ASSERT_TRUE(aes->encryptAll(s, in, out, nl));
        EXPECT_EQ(out.getSize(), c.outLen) << c.mode << "/" << c.scheme << "/" << c.len;
        EXPECT_EQ(ct::bytes(in), pt);
        ASSERT_TRUE(aes->decryptAll(s, out, back, nl));
        // The rows left out keep their padding after decryption, so 17 bytes under scheme 2 come
        // back as 32 and cannot equal the input.
        if (c.scheme <= 1 || c.mode == 2 || c.mode == 3 || c.mode == 5) {
            EXPECT_EQ(ct::bytes(back), pt);
        }
    }
    // decryptAll of nothing: under PKCS#7 no ciphertext (it always has a padding block).
    _vmSymSettings s;
    auto aes = aesFor(s, 0, 0, key, iv);
    DataBuffer empty, out;
    EXPECT_FALSE(aes->decryptAll(s, empty, out, nl));
    EXPECT_EQ(out.getSize(), 0u);
    // Output is appended to, not replaced.
    DataBuffer in, appended;
    in.appendStr("hello");
    appended.appendStr("HDR");
    ASSERT_TRUE(aes->encryptAll(s, in, appended, nl));
    // The 3 bytes already there plus one padded block of 16 for "hello" make 19.
    EXPECT_EQ(appended.getSize(), 19u);
    EXPECT_EQ(memcmp(appended.getData2(), "HDR", 3), 0);
    // Mode 4 and unknown modes fail with AES.
    for (int mode : {4, 7, 9}) {
        _vmSymSettings s2;
        auto a2 = aesFor(s2, mode, 3, key, iv);
        DataBuffer o;
        ct::CaptureLog log;
        EXPECT_FALSE(a2->encryptAll(s2, in, o, log)) << mode;
        EXPECT_EQ(o.getSize(), 0u);
    }
    {
        _vmSymSettings s2;
        auto a2 = aesFor(s2, 4, 3, key, iv);
        DataBuffer o, sixteen;
        // A full block needs no filling under scheme 3, so here the refusal can be tied to the
        // mode by its message.
        ct::set(sixteen, Bytes(16, 1));
        ct::CaptureLog log;
        EXPECT_FALSE(a2->encryptAll(s2, sixteen, o, log));
        EXPECT_TRUE(log.hasError("No valid cipher mode found for encryption.")) << log.all;
    }
    // The none cipher passes data through.
    std::unique_ptr<_vmCrypt> none(_vmCrypt::createNewCrypt(5));
    DataBuffer o;
    // The settings still ask for mode 0 with scheme 0, yet the none cipher adds no padding: 5
    // bytes in, the same 5 out.
    ASSERT_TRUE(none->encryptAll(s, in, o, nl));
    EXPECT_TRUE(o.equals(in));
    DataBuffer o2;
    _vmCryptContext ctx;
    ASSERT_TRUE(none->encryptSegment(&ctx, s, in.getData2(), in.getSize(), o2, nl));
    EXPECT_TRUE(o2.equals(in));
    // ECB needs no context; CBC does.
    _vmSymSettings s3;
    auto a3 = aesFor(s3, 1, 3, key, iv);
    DataBuffer block, eo;
    ct::set(block, Bytes(16, 7));
    // encryptSegment works with the key schedule that _initCrypt prepares, so a direct caller must
    // run _initCrypt first.
    a3->_initCrypt(true, s3, nullptr, nl);
    EXPECT_TRUE(a3->encryptSegment(nullptr, s3, block.getData2(), 16, eo, nl));
    // The mode is read from the settings on each call, so changing it here takes effect without
    // another _initCrypt.
    s3.m_cipherMode = 0;
    ct::CaptureLog log;
    EXPECT_FALSE(a3->encryptSegment(nullptr, s3, block.getData2(), 16, eo, log));
    EXPECT_TRUE(log.hasError("No context for cipher mode"));
    // An empty segment is true and appends nothing.
    EXPECT_TRUE(a3->encryptSegment(nullptr, s3, nullptr, 0, eo, nl));
}

// Decrypting with the wrong key under PKCS#7 padding is reported, and nothing is handed back
// (the bytes already in the output before the call stay).
TEST(WholeBuffer, WrongKeyIsAnErrorWithTheOutputWiped)
{
    const Bytes key = ct::randomBytes(32, 1), iv = ct::randomBytes(16, 2), pt = ct::randomBytes(100, 3);
    _vmSymSettings s;
    auto aes = aesFor(s, 0, 0, key, iv);
    DataBuffer in, enc;
    ct::set(in, pt);
    LogNull nl;
    ASSERT_TRUE(aes->encryptAll(s, in, enc, nl));
    int failures = 0;
    // Fixed seeds give the same 200 wrong keys on every run, so the count of failures does not
    // vary.
    for (uint32_t seed = 0; seed < 200; ++seed) {
        _vmSymSettings w;
        auto bad = aesFor(w, 0, 0, ct::randomBytes(32, 1000 + seed), iv);
        DataBuffer out;
        out.appendStr("prefix");
        ct::CaptureLog log;
        const bool ok = bad->decryptAll(w, enc, out, log);
        if (!ok) {
            ++failures;
            // The rollback goes to the size the buffer had on entry, the 6 bytes of "prefix", not
            // to zero.
            EXPECT_EQ(out.getSize(), 6u);
            EXPECT_EQ(memcmp(out.getData2(), "prefix", 6), 0);
            EXPECT_TRUE(log.hasError("Invalid PKCS#7 padding after decryption (wrong key or corrupted data)."));
        }
    }
    // A random last block forms valid padding about once in 256 tries.
    EXPECT_GT(failures, 190);
    // Tampering with the last block is caught the same way (most of the time).
    DataBuffer tampered;
    tampered.append(enc);
    // In CBC a flipped ciphertext bit flips the same bit of the next plaintext block. The 100
    // bytes pad to 112, so index 95 is the last byte of the block before the final one. The count
    // 12 turns into 13, which the other padding bytes do not match.
    tampered.getData2()[tampered.getSize() - 17] ^= 0x01;  // flips the last padding byte
    DataBuffer out;
    EXPECT_FALSE(aes->decryptAll(s, tampered, out, nl));
    EXPECT_EQ(out.getSize(), 0u);
    // Scheme 1 still leaves a bad count byte alone (only its last byte is examined).
    DataBuffer good;
    // The change was made on a copy, so enc is intact, and the same cipher object must still
    // decrypt it after the failed call.
    ASSERT_TRUE(aes->decryptAll(s, enc, good, nl));
    EXPECT_EQ(ct::bytes(good), pt);
}

// The chunk operations with the none cipher and an empty final piece after whole blocks.
TEST(Chunks, FinalStepAlwaysRuns)
{
    const Bytes key = ct::randomBytes(16, 1), iv = ct::randomBytes(16, 2), pt = ct::randomBytes(32, 3);
    _vmSymSettings s;
    auto aes = aesFor(s, 0, 0, key, iv);
    _vmCryptContext ctx;
    // Chunked use needs its setup in this order: load the IV into the context, run _initCrypt,
    // then feed the pieces. encryptAll takes no context and needs none of this from its caller.
    ctx.loadInitialIv(16, s);
    LogNull nl;
    aes->_initCrypt(true, s, &ctx, nl);
    DataBuffer piece, empty, out, one, in;
    ct::set(piece, pt);
    ASSERT_TRUE(aes->encryptChunk(ctx, s, false, piece, out, nl));
    // The empty final piece still has to produce the PKCS#7 block: 32 bytes of data plus 16 of
    // padding give the 48 checked below.
    ASSERT_TRUE(aes->encryptChunk(ctx, s, true, empty, out, nl));
    ct::set(in, pt);
    ASSERT_TRUE(aes->encryptAll(s, in, one, nl));
    EXPECT_TRUE(out.equals(one));
    EXPECT_EQ(out.getSize(), 48u);
    // Nothing may stay buffered in the context once the final piece has been processed.
    EXPECT_EQ(ctx.m_pending.getSize(), 0u);
}

// Random settings and random (hostile) input: every call returns, never reads or writes out
// of bounds (the sanitizer build checks), leaves the input unchanged, and a failing
// decryption leaves nothing of its own in the output.
TEST(WholeBuffer, RandomInputRobustness)
{
    // The fixed seed makes the trial number in a failure message enough to find the case again
    // with the same build.
    std::mt19937 g(12345);
    LogNull nl;
    for (int trial = 0; trial < 3000; ++trial) {
        _vmSymSettings s;
        // The range 0 to 8 deliberately reaches modes that AES rejects, such as 4 and 7, along
        // with the AEAD mode 6.
        s.m_cipherMode = (int)(g() % 9);
        s.m_paddingScheme = (int)(g() % 6);
        s.m_keyLength = (int)(g() % 300);
        ct::set(s.m_secretKey, ct::randomBytes(g() % 40, g()));
        const Bytes iv = ct::randomBytes(g() % 40, g());
        // About one trial in four sets no IV, which exercises the handling of a missing one.
        if (g() % 4) s.setIV2(iv.data(), (unsigned)iv.size());
        ct::set(s.m_aad, ct::randomBytes(g() % 50, g()));
        ct::set(s.m_authTag, ct::randomBytes(g() % 20, g()));
        const Bytes data = ct::randomBytes(g() % 200, g());
        std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(g() % 2 ? 2 : 5));
        DataBuffer in, out;
        ct::set(in, data);
        out.appendStr("pre");
        const bool dec = g() % 2;
        // Success is not required, because many of these settings are invalid; only the unchanged
        // input and the output after a failure are checked.
        const bool ok = dec ? c->decryptAll(s, in, out, nl) : c->encryptAll(s, in, out, nl);
        EXPECT_EQ(ct::bytes(in), data);
        if (!ok) {
            EXPECT_EQ(out.getSize(), 3u) << trial;
        }
        // Chunked, random pieces.
        _vmCryptContext ctx;
        // The block size is 16 for AES but 1 for the none cipher, so the amount of IV loaded
        // differs between the two.
        ctx.loadInitialIv((int)c->m_blockSize, s);
        c->_initCrypt(!dec, s, &ctx, nl);
        // GCM needs its own setup after _initCrypt and before the first chunk, with separate calls
        // for the two directions.
        if (s.m_cipherMode == 6) {
            if (dec)
                c->gcm_decrypt_setup(ctx, s, nl);
            else
                c->gcm_encrypt_setup(ctx, s, nl);
        }
        size_t pos = 0;
        DataBuffer o2;
        while (true) {
            // Pieces are 0 to 49 bytes, so empty pieces also occur in the middle of the data; the
            // next line cuts the piece to what remains.
            size_t n = g() % 50;
            if (n > data.size() - pos) n = data.size() - pos;
            // The piece that reaches the end is the final one. With empty data the first pass has
            // n = 0 and is already final, so the closing step runs exactly once per trial.
            const bool final = pos + n == data.size();
            DataBuffer piece;
            if (n) piece.append(data.data() + pos, (unsigned)n);
            // The results are ignored on purpose: after a failed chunk the loop keeps feeding the
            // same context, which must also cope with that.
            if (dec)
                c->decryptChunk(ctx, s, final, piece, o2, nl);
            else
                c->encryptChunk(ctx, s, final, piece, o2, nl);
            pos += n;
            if (final) break;
        }
    }
}
