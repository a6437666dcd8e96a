/*
 * Turns passwords into bcrypt hash text, checks them against such text, and derives raw key bytes
 * with bcrypt_pbkdf. The text path runs from genSalt through bcrypt2 to do_bcrypt, and verify
 * repeats it with the stored text as the salt. Both families share the tables m_P and m_S, which
 * each hash resets with bf_initKey, salts once with bf_eksKey, stirs with many bf_keyCipher calls
 * and then uses to encrypt a constant. That order is fixed, and since the tables are members, two
 * hashes cannot overlap on one object.
 */
#include "crypto/Bcrypt.h"

#include <cstring>

#include "crypto/Blowfish.h"
#include "crypto/Random.h"
#include "crypto/Sha2.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// The order differs from ordinary base64: '.' and '/' come first, so 'A' has the value 2.
// bcryptDigit must stay its exact inverse.
const char kBcryptAlphabet[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

int bcryptDigit(char c)
{
    if (c == '.')
        return 0;
    if (c == '/')
        return 1;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 2;
    // Each range starts where the one before ends: 2 + 26 = 28 for 'a' and 28 + 26 = 54 for '0',
    // so '9' gives 63.
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 28;
    if (c >= '0' && c <= '9')
        return c - '0' + 54;
    return -1;
}

// The OpenBSD encoding: three bytes to four characters, no padding.
void b64Encode(const unsigned char *p, unsigned int n, StringBuffer &out)
{
    // A leftover single byte yields two characters and a leftover pair yields three, the unused
    // low bits being zero. The single byte 0xFF becomes the values 63 and 48, written "9u".
    const unsigned char *end = p + n;
    while (p < end) {
        unsigned c1 = *p++;
        out.appendChar(kBcryptAlphabet[c1 >> 2]);
        c1 = (c1 & 0x03) << 4;
        if (p >= end) {
            out.appendChar(kBcryptAlphabet[c1]);
            break;
        }
        unsigned c2 = *p++;
        c1 |= (c2 >> 4) & 0x0f;
        out.appendChar(kBcryptAlphabet[c1]);
        c1 = (c2 & 0x0f) << 2;
        if (p >= end) {
            out.appendChar(kBcryptAlphabet[c1]);
            break;
        }
        c2 = *p++;
        c1 |= (c2 >> 6) & 0x03;
        out.appendChar(kBcryptAlphabet[c1]);
        out.appendChar(kBcryptAlphabet[c2 & 0x3f]);
    }
}

// Decodes at most nChars characters into at most maxBytes bytes, stopping at the first
// character outside the alphabet. Returns the byte count.
unsigned int b64Decode(const char *s, unsigned int nChars, unsigned char *out, unsigned int maxBytes)
{
    // For a 22-character salt, five full groups give 15 bytes and the last two characters give the
    // 16th; the low four bits of the 22nd character are dropped. A result below maxBytes tells the
    // caller that the text was short or had a foreign character.
    unsigned int bytes = 0;
    unsigned int i = 0;
    while (bytes < maxBytes && i + 1 < nChars) {
        int c1 = bcryptDigit(s[i]);
        int c2 = bcryptDigit(s[i + 1]);
        if (c1 < 0 || c2 < 0)
            break;
        out[bytes++] = (unsigned char)((c1 << 2) | ((c2 & 0x30) >> 4));
        if (bytes >= maxBytes || i + 2 >= nChars)
            break;
        int c3 = bcryptDigit(s[i + 2]);
        if (c3 < 0)
            break;
        out[bytes++] = (unsigned char)(((c2 & 0x0f) << 4) | ((c3 & 0x3c) >> 2));
        if (bytes >= maxBytes || i + 3 >= nChars)
            break;
        int c4 = bcryptDigit(s[i + 3]);
        if (c4 < 0)
            break;
        out[bytes++] = (unsigned char)(((c3 & 0x03) << 6) | c4);
        i += 4;
    }
    return bytes;
}

void putBe32(uint32_t v, unsigned char *p)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// A plain memset on a buffer that is about to go out of scope may be removed by the compiler as a
// dead store.
void wipe(void *p, size_t n) { DataBuffer::secureZero(p, (unsigned)n); }

} // namespace

// The zeroed tables are not a usable key schedule; bf_initKey has to run before any encryption.
_vmBcrypt::_vmBcrypt()
{
    memset(m_P, 0, sizeof m_P);
    memset(m_S, 0, sizeof m_S);
    m_prefix.append("$2a$");
}

_vmBcrypt::~_vmBcrypt()
{
    wipe(m_P, sizeof m_P);
    wipe(m_S, sizeof m_S);
}

// Reads four bytes as a big-endian word and wraps to the start at the end of the data. pos belongs
// to the caller, so successive calls continue the cycle: the bytes 01 02 03 give 0x01020301, then
// 0x02030102. Empty data yields zero words and is never dereferenced.
uint32_t _vmBcrypt::nextWord(const unsigned char *data, unsigned int len, unsigned int &pos)
{
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= len)
            pos = 0;
        w = (w << 8) | (len ? data[pos] : 0);
        ++pos;
    }
    return w;
}

// Discards whatever the previous hash left in the tables. Without this, a result would depend on
// what the object had computed before.
void _vmBcrypt::bf_initKey()
{
    memcpy(m_P, _vmCryptBlowfish::bf_initial_P(), sizeof m_P);
    memcpy(m_S, _vmCryptBlowfish::bf_initial_S(), sizeof m_S);
}

// Sixteen Blowfish rounds, two per loop pass so that the halves need no swap inside the loop. The
// additions rely on uint32_t wrapping modulo 2^32. The halves are exchanged once at the end, where
// m_P[17] is applied.
void _vmBcrypt::bf_encipher(uint32_t &l, uint32_t &r) const
{
    uint32_t xl = l;
    uint32_t xr = r;
    xl ^= m_P[0];
    for (int i = 1; i <= 16; i += 2) {
        xr ^= (((m_S[0][xl >> 24] + m_S[1][(xl >> 16) & 0xff]) ^ m_S[2][(xl >> 8) & 0xff]) + m_S[3][xl & 0xff]) ^
              m_P[i];
        xl ^= (((m_S[0][xr >> 24] + m_S[1][(xr >> 16) & 0xff]) ^ m_S[2][(xr >> 8) & 0xff]) + m_S[3][xr & 0xff]) ^
              m_P[i + 1];
    }
    l = xr ^ m_P[17];
    r = xl;
}

// The unsalted key expansion. The 18 words take 72 key bytes; then 9 + 4 * 128 = 521 chained
// encryptions replace both tables. Each encryption already uses the entries written before it, so
// the loops cannot be reordered or run in parallel.
void _vmBcrypt::bf_keyCipher(const unsigned char *key, unsigned int keyLen)
{
    unsigned int pos = 0;
    for (int i = 0; i < 18; ++i)
        m_P[i] ^= nextWord(key, keyLen, pos);
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        bf_encipher(l, r);
        m_P[i] = l;
        m_P[i + 1] = r;
    }
    for (int s = 0; s < 4; ++s) {
        for (int i = 0; i < 256; i += 2) {
            bf_encipher(l, r);
            m_S[s][i] = l;
            m_S[s][i + 1] = r;
        }
    }
}

// Like bf_keyCipher, but salt words are mixed into the running block before each encryption.
void _vmBcrypt::bf_eksKey(const unsigned char *salt, unsigned int saltLen, const unsigned char *key,
                          unsigned int keyLen)
{
    unsigned int pos = 0;
    for (int i = 0; i < 18; ++i)
        m_P[i] ^= nextWord(key, keyLen, pos);
    // The salt starts at its first byte here, and its position then runs on into the m_S loop
    // without a reset. Filling m_P takes 72 salt bytes, so with a 16-byte salt the m_S loop begins
    // at byte 8.
    pos = 0;
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        l ^= nextWord(salt, saltLen, pos);
        r ^= nextWord(salt, saltLen, pos);
        bf_encipher(l, r);
        m_P[i] = l;
        m_P[i + 1] = r;
    }
    for (int s = 0; s < 4; ++s) {
        for (int i = 0; i < 256; i += 2) {
            l ^= nextWord(salt, saltLen, pos);
            r ^= nextWord(salt, saltLen, pos);
            bf_encipher(l, r);
            m_S[s][i] = l;
            m_S[s][i + 1] = r;
        }
    }
}

// Encrypts 2 * blocks words in place, each pair on its own with no chaining.
void _vmBcrypt::blf_enc(uint32_t *words, unsigned int blocks) const
{
    for (unsigned int i = 0; i < blocks; ++i)
        bf_encipher(words[2 * i], words[2 * i + 1]);
}

bool _vmBcrypt::genSalt(int cost, StringBuffer &out, LogBase &log)
{
    out.clear();
    unsigned char salt[16];
    if (!VelmoraRand::randomBytes(sizeof salt, salt)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    out.append(m_prefix);
    // The cost field is two digits wide, so 5 is written "05".
    if (cost >= 0 && cost <= 9)
        out.appendChar('0');
    out.append(cost);
    out.appendChar('$');
    b64Encode(salt, sizeof salt, out);
    return true;
}

bool _vmBcrypt::bcrypt(const char *password, int cost, StringBuffer &out, LogBase &log)
{
    // The salt text needs a buffer of its own, because bcrypt2 empties out before it reads
    // saltText.
    StringBuffer salt;
    if (!genSalt(cost, salt, log)) {
        out.clear();
        return false;
    }
    return bcrypt2(password, salt.getString(), out, log);
}

bool _vmBcrypt::bcrypt2(const char *password, const char *saltText, StringBuffer &out, LogBase &log)
{
    out.clear();
    // A null text counts as empty and is refused. The minimum of 8 also covers the fixed positions
    // read below, the highest being off + 2 = 6.
    size_t len = saltText ? strlen(saltText) : 0;
    if (len < 8) {
        log.LogError("salt is too short.");
        return false;
    }
    if (saltText[0] != '$' || saltText[1] != '2') {
        log.LogError("The salt version is invalid.  Must begin with $2");
        return false;
    }
    // Zero stands for the form without a letter, "$2$"; it later decides the length check, the
    // key's terminator and the prefix written.
    char revision = 0;
    unsigned int off;
    if (saltText[2] == '$')
        off = 3;
    else if ((saltText[2] == 'a' || saltText[2] == 'b') && saltText[3] == '$') {
        revision = saltText[2];
        off = 4;
    } else {
        log.LogError("The salt revision version is invalid.  Must equal 'a' or 'b'");
        return false;
    }
    // A digit or letter in the place of the '$' after the cost sorts above '$' and is refused. The
    // casts make bytes from 0x80 up count as large, not negative.
    if ((unsigned char)saltText[off + 2] > (unsigned char)'$') {
        log.LogError("The number of rounds is missing.");
        return false;
    }
    char d0 = saltText[off], d1 = saltText[off + 1];
    // Anything but two digits becomes -1, which do_bcrypt refuses by its range check.
    int cost = (d0 >= '0' && d0 <= '9' && d1 >= '0' && d1 <= '9') ? (d0 - '0') * 10 + (d1 - '0') : -1;
    // 29 is 4 for "$2a$", 2 for the cost, 1 for "$" and 22 for the salt; without the letter it is
    // 28.
    if (len < (revision ? 29u : 28u)) {
        log.LogError("salt is too short..");
        return false;
    }
    unsigned char salt[16];
    // A character outside the alphabet shortens saltLen, and do_bcrypt then refuses it, so the
    // unset tail of salt is not used.
    unsigned int saltLen = b64Decode(saltText + off + 3, 22, salt, sizeof salt);

    DataBuffer key;
    key.setSecure(true);
    if (password)
        key.append(password, (unsigned)strlen(password));
    // The zero byte marks where the password ends in the cyclic key. Without it "ab" and "abab"
    // would repeat to the same stream and hash alike.
    if (revision)
        key.appendChar(0);

    DataBuffer hash;
    hash.setSecure(true);
    if (!do_bcrypt(salt, saltLen, key.getData2(), key.getSize(), cost, hash, log))
        return false;
    out.append("$2");
    if (revision)
        out.appendChar(revision);
    out.appendChar('$');
    // do_bcrypt has accepted the cost by now, so it lies in 4..31 and fits two digits.
    out.appendChar((char)('0' + cost / 10));
    out.appendChar((char)('0' + cost % 10));
    out.appendChar('$');
    b64Encode(salt, 16, out);
    // 23 bytes are seven groups of three plus two bytes, hence 7 * 4 + 3 = 31 characters.
    b64Encode(hash.getData2(), 23, out);
    return true;
}

// The stored text supplies version, cost and salt, so the recomputed text can match in full only
// for the same password hash. strlen is reached only after bcrypt2 has refused a null hashText.
bool _vmBcrypt::verify(const char *password, const char *hashText, LogBase &log)
{
    StringBuffer computed;
    if (!bcrypt2(password, hashText, computed, log))
        return false;
    return constantTimeEqual(computed.getString(), computed.getSize(), hashText, strlen(hashText));
}

bool _vmBcrypt::do_bcrypt(const unsigned char *salt, unsigned int saltLen, const unsigned char *key,
                          unsigned int keyLen, int cost, DataBuffer &out, LogBase &log)
{
    out.clear();
    if (cost < 4 || cost > 31) {
        log.LogError("Number of rounds must be between 4 and 31 inclusive.");
        return false;
    }
    if (saltLen != 16 || !salt) {
        log.LogError("Salt must be 16 bytes.");
        return false;
    }
    bf_initKey();
    bf_eksKey(salt, saltLen, key, keyLen);
    // Each step of the cost doubles the work: cost 4 runs 16 rounds, cost 31 runs 2^31. The key
    // goes before the salt in every round; swapping them changes the hash.
    const uint64_t rounds = (uint64_t)1 << cost;
    for (uint64_t i = 0; i < rounds; ++i) {
        bf_keyCipher(key, keyLen);
        bf_keyCipher(salt, saltLen);
    }
    static const unsigned char kMagic[] = "OrpheanBeholderScryDoubt";
    uint32_t words[6];
    unsigned int pos = 0;
    // The length 24 leaves out the literal's terminating zero and gives six words, which is three
    // blocks.
    for (int i = 0; i < 6; ++i)
        words[i] = nextWord(kMagic, 24, pos);
    for (int i = 0; i < 64; ++i)
        blf_enc(words, 3);
    unsigned char bytes[24];
    for (int i = 0; i < 6; ++i)
        putBe32(words[i], bytes + 4 * i);
    bool ok = out.append(bytes, sizeof bytes);
    wipe(bytes, sizeof bytes);
    wipe(words, sizeof words);
    return ok;
}

// Fixed at 64 rounds, with the salt expanded before the password, the reverse of do_bcrypt. Both
// inputs must be 64 bytes long, and out needs room for 32.
void _vmBcrypt::bcryptHash(const unsigned char *sha2pass, const unsigned char *sha2salt, unsigned char *out)
{
    bf_initKey();
    bf_eksKey(sha2salt, 64, sha2pass, 64);
    for (int i = 0; i < 64; ++i) {
        bf_keyCipher(sha2salt, 64);
        bf_keyCipher(sha2pass, 64);
    }
    static const unsigned char kMagic[] = "OxychromaticBlowfishSwatDynamite";
    uint32_t words[8];
    unsigned int pos = 0;
    for (int i = 0; i < 8; ++i)
        words[i] = nextWord(kMagic, 32, pos);
    for (int i = 0; i < 64; ++i)
        blf_enc(words, 4);
    // Words are stored low byte first, unlike in do_bcrypt: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 8; ++i) {
        out[4 * i + 3] = (unsigned char)(words[i] >> 24);
        out[4 * i + 2] = (unsigned char)(words[i] >> 16);
        out[4 * i + 1] = (unsigned char)(words[i] >> 8);
        out[4 * i + 0] = (unsigned char)words[i];
    }
    wipe(words, sizeof words);
}

bool _vmBcrypt::bcryptPbkdf(const char *password, unsigned int passwordLen, const unsigned char *salt,
                            unsigned int saltLen, unsigned int rounds, unsigned int keyLen, DataBuffer &out,
                            LogBase &log)
{
    LogContextExitor ctx(log, "bcryptPbkdf");
    out.clear();
    if (rounds < 1 || saltLen < 1 || saltLen > 1048576 || passwordLen < 1 || keyLen < 1 || keyLen > 1024 ||
        !password || !salt)
        return false;

    const unsigned int kOut = 32;
    // stride is the number of 32-byte blocks needed and amount is how many bytes each one gives.
    // For keyLen 48 that is 2 and 24: the first block fills the even positions, the second the odd
    // ones. keyLen >= 1 keeps stride from being zero as a divisor.
    unsigned int stride = (keyLen + kOut - 1) / kOut;
    unsigned int amount = (keyLen + stride - 1) / stride;

    unsigned char sha2pass[64], sha2salt[64], tmp[kOut], result[kOut];
    _vmSha2::calcSha512_bytes((const unsigned char *)password, passwordLen, sha2pass);

    DataBuffer countSalt;
    DataBuffer key;
    key.setSecure(true);
    // The four zero bytes reserve room for the block counter. key gets its full length at once
    // because its bytes are written scattered, not in sequence.
    if (!countSalt.append(salt, saltLen) || !countSalt.append("\0\0\0\0", 4) || !key.appendCharN(0, keyLen))
        return false;
    unsigned char *k = key.getData2();
    unsigned int remaining = keyLen;
    for (uint32_t count = 1; remaining > 0; ++count) {
        // Only the counter changes between blocks, big-endian and starting at 1, so each block
        // gets a different salt digest.
        putBe32(count, countSalt.getData2() + saltLen);
        _vmSha2::calcSha512_bytes(countSalt.getData2(), countSalt.getSize(), sha2salt);
        bcryptHash(sha2pass, sha2salt, tmp);
        memcpy(result, tmp, kOut);
        // The first round is already in result. Later rounds use the digest of the previous output
        // as salt, and all outputs are XORed together.
        for (unsigned int r = 1; r < rounds; ++r) {
            _vmSha2::calcSha512_bytes(tmp, kOut, sha2salt);
            bcryptHash(sha2pass, sha2salt, tmp);
            for (unsigned int j = 0; j < kOut; ++j)
                result[j] ^= tmp[j];
        }
        if (amount > remaining)
            amount = remaining;
        unsigned int i;
        for (i = 0; i < amount; ++i) {
            // Block number count fills every stride-th byte from count - 1. With keyLen 97, stride
            // is 4 and amount 25; the second block stops at i = 24, where dest would be 97.
            // remaining therefore drops by the 24 bytes really stored, not by amount.
            unsigned int dest = i * stride + (count - 1);
            if (dest >= keyLen)
                break;
            k[dest] = result[i];
        }
        remaining -= i;
    }
    wipe(result, sizeof result);
    wipe(tmp, sizeof tmp);
    wipe(sha2pass, sizeof sha2pass);
    wipe(sha2salt, sizeof sha2salt);
    return out.append(key);
}

} // namespace velmora
