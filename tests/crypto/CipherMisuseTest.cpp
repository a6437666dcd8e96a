// Misuse that must fail rather than succeed quietly: AES-GCM without an IV, ChaCha20 nonces
// that are not 96 bits, empty PKCS#7 ciphertext, RFC 3394 key wrap outside its lengths, and
// bcrypt's "$2y$" form. Python's cryptography and bcrypt packages are the peers: each refusal
// here is a refusal there, and what both accept gives the same bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CipherTestUtil.h"
#include "ToolRunner.h"
#include "crypto/Aes.h"
#include "crypto/Bcrypt.h"
#include "crypto/ChaCha20.h"
#include "foundation/StringBuffer.h"
#include "common/TestSkip.h"

using namespace velmora;
using ct::Bytes;

namespace {

const char *kPython = "/usr/bin/python3";

bool havePythonModule(const char *module)
{
    std::string out;
    return tools::executable(kPython) &&
           tools::run(std::string(kPython) + " -c 'import " + module + "' 2>/dev/null", out);
}

// Runs a Python program with hex arguments; answers its output (hex text or "fail").
std::string python(const std::string &program, const std::vector<std::string> &args)
{
    std::string cmd = std::string(kPython) + " -c '" + program + "'";
    for (const std::string &a : args) cmd += " '" + a + "'";
    std::string out;
    if (!tools::run(cmd + " 2>/dev/null", out)) return "<python failed>";
    return out;
}

const char *kAead =
    "import sys\n"
    "from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305\n"
    "C = AESGCM if sys.argv[1] == \"gcm\" else ChaCha20Poly1305\n"
    "k, n, a, p = (bytes.fromhex(x) for x in sys.argv[2:6])\n"
    "try:\n"
    "    sys.stdout.write(C(k).encrypt(n, p, a or None).hex())\n"
    "except ValueError:\n"
    "    sys.stdout.write(\"fail\")\n";

// AEAD encryption through the framework's whole-buffer call: ciphertext then tag, in hex, or
// "fail".
std::string ourAead(int id, int mode, const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &pt,
                    ct::CaptureLog &log)
{
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(id));
    _vmSymSettings s;
    s.m_cipherMode = mode;
    s.m_keyLength = (int)key.size() * 8;
    ct::set(s.m_secretKey, key);
    s.setIV2(nonce.data(), (unsigned)nonce.size());
    ct::set(s.m_aad, aad);
    DataBuffer in, out;
    ct::set(in, pt);
    if (!c->encryptAll(s, in, out, log)) return "fail";
    return ct::toHex(out) + ct::toHex(s.m_authTag);
}

std::string lower(std::string s)
{
    for (char &ch : s) ch = (char)tolower((unsigned char)ch);
    return s;
}

} // namespace

// An empty IV is refused (it used to stand for 96 zero bits); IVs that both accept give the
// same ciphertext and tag.
TEST(CipherMisuse, AesGcmRefusesAnEmptyIv)
{
    const Bytes key = ct::hex("feffe9928665731c6d6a8f9467308308");
    const Bytes pt = ct::hex("d9313225f88406e5a55909c5aff5269a"), aad = ct::hex("feedface");
    ct::CaptureLog log;
    EXPECT_EQ("fail", ourAead(2, 6, key, Bytes(), aad, pt, log));
    EXPECT_TRUE(log.hasError("GCM needs a non-empty IV.")) << log.all;
    DataBuffer k, iv, a, in, out, tag;
    ct::set(k, key);
    ct::set(a, aad);
    ct::set(in, pt);
    EXPECT_FALSE(_vmCrypt::aesGcmEncrypt(k, iv, a, in, out, tag, log));
    EXPECT_EQ(0u, out.getSize());
    EXPECT_EQ(0u, tag.getSize());
    // Settings copied without their IV length are not taken for an empty IV either.
    _vmSymSettings src, dst;
    src.setIV2(pt.data(), 12);
    dst.copySymSettings(src);
    dst.m_cipherMode = 6;
    dst.m_keyLength = 128;
    ct::set(dst.m_secretKey, key);
    DataBuffer o2;
    _vmCryptAes2 aes;
    EXPECT_FALSE(aes.encryptAll(dst, in, o2, log));

    if (!havePythonModule("cryptography")) VM_SKIP(package) << "python3-cryptography missing";
    EXPECT_EQ("fail", python(kAead, {"gcm", ct::toHex(key), "", ct::toHex(aad), ct::toHex(pt)}));
    for (size_t n : {8u, 12u, 16u}) {
        const Bytes nonce = ct::randomBytes(n, (uint32_t)n);
        ct::CaptureLog l;
        EXPECT_EQ(python(kAead, {"gcm", ct::toHex(key), ct::toHex(nonce), ct::toHex(aad), ct::toHex(pt)}),
                  lower(ourAead(2, 6, key, nonce, aad, pt, l)))
            << n;
    }
}

// ChaCha20 (plain and with Poly1305) takes exactly 12 nonce bytes: longer ones are not cut,
// shorter ones not zero-filled.
TEST(CipherMisuse, ChaChaNonceIsExactlyTwelveBytes)
{
    const Bytes key = ct::randomBytes(32, 8439), pt = ct::randomBytes(77, 1), aad = ct::randomBytes(12, 2);
    const bool peer = havePythonModule("cryptography");
    for (size_t n = 0; n <= 20; ++n) {
        const Bytes nonce = ct::randomBytes(n, (uint32_t)(100 + n));
        ct::CaptureLog log;
        std::string ours = ourAead(12, 7, key, nonce, aad, pt, log);
        EXPECT_EQ(n == 12, ours != "fail") << n << " " << log.all;
        ct::CaptureLog plainLog;
        EXPECT_EQ(n == 12, ourAead(12, 0, key, nonce, Bytes(), pt, plainLog) != "fail") << n;
        if (n != 12 && n != 0) {
            EXPECT_TRUE(plainLog.hasError("ChaCha20 needs an 12-byte IV.")) << n;
        }
        if (peer) {
            EXPECT_EQ(python(kAead, {"chacha", ct::toHex(key), ct::toHex(nonce), ct::toHex(aad), ct::toHex(pt)}),
                      lower(ours))
                << n;
        }
    }
}

// PKCS#7 always adds a block, so decrypting an empty ciphertext under it fails; without
// padding (or in a stream mode) empty stays empty.
TEST(CipherMisuse, EmptyPkcs7CiphertextFails)
{
    struct Case {
        int id, mode, padding, keyBits;
        bool fails;
    } cases[] = {
        {2, 0, 0, 128, true},  {2, 1, 0, 256, true},  {6, 0, 0, 128, true}, {4, 0, 0, 128, true},
        {7, 0, 0, 64, true},   {8, 1, 0, 64, true},   {2, 0, 3, 128, false}, {2, 0, 1, 128, false},
        {2, 3, 0, 128, false}, {2, 2, 0, 128, false},
    };
    for (const Case &c : cases) {
        std::unique_ptr<_vmCrypt> cr(_vmCrypt::createNewCrypt(c.id));
        ASSERT_TRUE(cr) << c.id;
        _vmSymSettings s;
        s.m_cipherMode = c.mode;
        s.m_paddingScheme = c.padding;
        s.m_keyLength = c.keyBits;
        ct::set(s.m_secretKey, ct::randomBytes((size_t)c.keyBits / 8, 5));
        const Bytes iv = ct::randomBytes(16, 6);
        s.setIV2(iv.data(), 16);
        DataBuffer empty, out;
        ct::CaptureLog log;
        EXPECT_EQ(!c.fails, cr->decryptAll(s, empty, out, log)) << c.id << "/" << c.mode << "/" << c.padding;
        EXPECT_EQ(c.fails, log.hasError("no padding block")) << c.id << "/" << c.mode;
        EXPECT_EQ(0u, out.getSize());
        // The chunked form: nothing but the final call, with nothing in it.
        _vmCryptContext ctx;
        ctx.loadInitialIv((int)cr->m_blockSize, s);
        ASSERT_TRUE(cr->_initCrypt(false, s, &ctx, log));
        DataBuffer none, chunked;
        ct::CaptureLog chunkLog;
        EXPECT_EQ(!c.fails, cr->decryptChunk(ctx, s, true, none, chunked, chunkLog)) << c.id << "/" << c.mode;
    }
    // A real PKCS#7 ciphertext still decrypts, the empty plaintext included.
    _vmCryptAes2 aes;
    _vmSymSettings s;
    s.m_keyLength = 128;
    ct::set(s.m_secretKey, ct::randomBytes(16, 7));
    DataBuffer empty, ctext, back;
    ct::CaptureLog log;
    ASSERT_TRUE(aes.encryptAll(s, empty, ctext, log));
    EXPECT_EQ(16u, ctext.getSize());
    EXPECT_TRUE(aes.decryptAll(s, ctext, back, log));
    EXPECT_EQ(0u, back.getSize());

    if (!havePythonModule("cryptography")) VM_SKIP(package) << "python3-cryptography missing";
    EXPECT_EQ("fail", python("import sys\n"
                             "from cryptography.hazmat.primitives.padding import PKCS7\n"
                             "u = PKCS7(128).unpadder()\n"
                             "try:\n"
                             "    u.update(b\"\"); u.finalize(); sys.stdout.write(\"ok\")\n"
                             "except ValueError:\n"
                             "    sys.stdout.write(\"fail\")\n",
                             {}));
}

// RFC 3394 wraps at least two 64-bit blocks under an AES key of 16, 24 or 32 bytes.
TEST(CipherMisuse, KeyWrapLengths)
{
    struct Case {
        size_t kek, data;
        bool ok;
    } cases[] = {
        {16, 8, false}, {16, 0, false}, {16, 12, false}, {16, 16, true}, {24, 24, true}, {32, 40, true},
        {15, 16, false}, {17, 16, false}, {20, 16, false}, {33, 16, false}, {8, 16, false}, {64, 16, false},
    };
    const bool peer = havePythonModule("cryptography");
    const char *wrapPy = "import sys\n"
                         "from cryptography.hazmat.primitives.keywrap import aes_key_wrap\n"
                         "try:\n"
                         "    sys.stdout.write(aes_key_wrap(bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2])).hex())\n"
                         "except ValueError:\n"
                         "    sys.stdout.write(\"fail\")\n";
    for (const Case &c : cases) {
        DataBuffer kek, data, out;
        const Bytes k = ct::randomBytes(c.kek, (uint32_t)c.kek), d = ct::randomBytes(c.data, (uint32_t)(c.data + 50));
        ct::set(kek, k);
        ct::set(data, d);
        out.append("stale", 5);
        ct::CaptureLog log;
        EXPECT_EQ(c.ok, _vmCrypt::aesKeyWrap(kek, data, out, log)) << c.kek << "/" << c.data << " " << log.all;
        if (!c.ok) {
            EXPECT_EQ(0u, out.getSize());
        }
        if (peer) {
            std::string py = python(wrapPy, {ct::toHex(k), ct::toHex(d)});
            EXPECT_EQ(py, c.ok ? lower(ct::toHex(out)) : std::string("fail")) << c.kek << "/" << c.data;
        }
    }
    // Unwrap: a KEK of the wrong length and a wrapped text of one block are refused.
    DataBuffer kek, wrapped, out;
    ct::set(kek, ct::randomBytes(16, 9));
    ct::set(wrapped, ct::randomBytes(16, 10));
    ct::CaptureLog log;
    EXPECT_FALSE(_vmCrypt::aesKeyUnwrap(kek, wrapped, out, log));
    ct::set(kek, ct::randomBytes(20, 9));
    ct::set(wrapped, ct::randomBytes(24, 10));
    EXPECT_FALSE(_vmCrypt::aesKeyUnwrap(kek, wrapped, out, log));
    EXPECT_TRUE(log.hasError("The key-encryption key must be 16, 24 or 32 bytes.")) << log.all;
}

// "$2y$" hashes (PHP's prefix, the algorithm of "$2b$") verify, and hashing keeps the prefix
// the salt names; python3-bcrypt does the same.
TEST(CipherMisuse, BcryptTakesTwoY)
{
    _vmBcrypt b;
    LogNull log;
    StringBuffer y, bb;
    ASSERT_TRUE(b.bcrypt2("secret", "$2y$05$abcdefghijklmnopqrstuu", y, log));
    ASSERT_TRUE(b.bcrypt2("secret", "$2b$05$abcdefghijklmnopqrstuu", bb, log));
    EXPECT_EQ("$2y$", std::string(y.getString()).substr(0, 4));
    EXPECT_EQ(std::string(bb.getString()).substr(4), std::string(y.getString()).substr(4));
    EXPECT_TRUE(b.verify("secret", y.getString(), log));
    EXPECT_FALSE(b.verify("Secret", y.getString(), log));
    StringBuffer a;
    ASSERT_TRUE(b.bcrypt2("secret", "$2a$05$abcdefghijklmnopqrstuu", a, log));
    EXPECT_EQ("$2a$", std::string(a.getString()).substr(0, 4));

    if (!havePythonModule("bcrypt")) VM_SKIP(package) << "python3-bcrypt missing";
    for (const char *pw : {"secret", "p\xC3\xA4ssw\xC3\xB6rd", "a much longer pass phrase"}) {
        std::string hash;
        ASSERT_TRUE(tools::run(std::string(kPython) +
                                   " -c 'import bcrypt,sys; sys.stdout.write(bcrypt.hashpw(sys.argv[1].encode(), "
                                   "bcrypt.gensalt(5, prefix=b\"2b\")).decode().replace(\"$2b$\", \"$2y$\"))' '" +
                                   pw + "'",
                               hash));
        ASSERT_EQ("$2y$05$", hash.substr(0, 7));
        std::string checked;
        ASSERT_TRUE(tools::run(std::string(kPython) +
                                   " -c 'import bcrypt,sys; sys.stdout.write(str(bcrypt.checkpw(sys.argv[1].encode(), "
                                   "sys.argv[2].encode())))' '" + pw + "' '" + hash + "'",
                               checked));
        EXPECT_EQ("True", checked);
        EXPECT_TRUE(b.verify(pw, hash.c_str(), log)) << hash;
        StringBuffer again;
        ASSERT_TRUE(b.bcrypt2(pw, hash.c_str(), again, log));
        EXPECT_EQ(hash, again.getString());
    }
}
