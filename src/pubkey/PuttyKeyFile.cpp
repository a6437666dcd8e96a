// PuTTY private key files, versions 2 and 3.
#include "pubkey/PuttyKeyFile.h"

#include <memory>
#include <string.h>
#include <string>
#include <vector>

#include "crypto/Argon2.h"
#include "crypto/CryptSettings.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/Random.h"
#include "crypto/SymCipher.h"
#include "encoding/ContentCoding.h"
#include "foundation/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pubkey/PublicKey.h"
#include "pubkey/SshMessage.h"

namespace velmora {

namespace {

// The version digits follow the tag directly, so parseFields takes what remains of the header name
// after it as the number.
const char kFileTag[] = "PuTTY-User-Key-File-";
const unsigned kMaxLines = 100000;
// Argon2 costs for newly written version 3 files. Reading uses the numbers stored in the file, so
// changing these leaves existing files readable.
const unsigned kWriteMemoryKiB = 8192, kWritePasses = 13, kWriteLanes = 1;

// The header values of one file, filled by parseFields when reading and by toPuttyPrivateKey when
// writing, so that deriveKeys and computeMac serve both directions. Algorithm, encryption and
// comment stay as the exact text because the MAC covers those strings. The have flags tell a
// missing entry from one that is zero or empty.
struct PpkFields {
    int version = 0;
    std::string algorithm, encryption, comment, kdf, salt, mac;
    unsigned memory = 0, passes = 0, lanes = 0;
    bool haveMemory = false, havePasses = false, haveLanes = false;
    std::string publicB64, privateB64;
    bool havePublic = false, havePrivate = false;
};

// Nine digits at most keep the sum at or below 999999999, which fits a 32-bit unsigned, so the
// loop cannot overflow. Signs, blanks and an empty string are refused, and out is written on
// success alone.
bool parseUnsigned(const std::string &s, unsigned &out)
{
    if (s.empty() || s.size() > 9) return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (unsigned)(c - '0');
    }
    out = v;
    return true;
}

// Accepts both letter cases; "4a" becomes 4 * 16 + 10 = 74. An empty string succeeds with an empty
// buffer. After a bad digit out still holds the bytes decoded before it, so the result counts only
// when true is returned.
bool hexToBytes(const std::string &s, DataBuffer &out)
{
    out.clear();
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = s[i + k];
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out.appendChar((unsigned char)v);
    }
    return true;
}

void bytesToHex(const unsigned char *p, unsigned n, StringBuffer &out)
{
    static const char *d = "0123456789abcdef";
    for (unsigned i = 0; i < n; ++i) {
        out.appendChar(d[p[i] >> 4]);
        out.appendChar(d[p[i] & 15]);
    }
}

// The header lines and the two base64 blocks of the file.
bool parseFields(const char *text, PpkFields &f, LogBase &log)
{
    // Lines end at LF and each CR is dropped, so files with LF and CRLF ends parse alike. A last
    // line without a line end is kept by the push after the loop.
    std::vector<std::string> lines;
    std::string cur;
    for (const char *p = text; *p; ++p) {
        if (*p == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else if (*p != '\r') {
            cur += *p;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    size_t i = 0;
    while (i < lines.size() && lines[i].compare(0, strlen(kFileTag), kFileTag) != 0) ++i;
    // Lines ahead of the tag line have been skipped, so leading text does not stop a file from
    // loading.
    if (i == lines.size()) {
        log.LogError("Not a PuTTY private key file.");
        return false;
    }
    for (; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        // The first colon-and-blank pair splits the line, so a comment may itself contain ": ". An
        // empty value still needs the blank: "Comment: " parses, "Comment:" is refused, and so is
        // an empty line.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            log.LogError("Unexpected line in the PuTTY key file.");
            return false;
        }
        const std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        if (name.compare(0, strlen(kFileTag), kFileTag) == 0) {
            unsigned v = 0;
            // A second tag line is refused once a version is set. A version of 0 passes here but
            // is caught by the completeness test at the end.
            if (f.version || !parseUnsigned(name.substr(strlen(kFileTag)), v)) return false;
            f.version = (int)v;
            f.algorithm = value;
        } else if (name == "Encryption") {
            f.encryption = value;
        } else if (name == "Comment") {
            f.comment = value;
        } else if (name == "Key-Derivation") {
            f.kdf = value;
        } else if (name == "Argon2-Memory") {
            // A malformed number merely leaves the flag false; deriveKeys rejects it later, and
            // then just for an encrypted version 3 file.
            f.haveMemory = parseUnsigned(value, f.memory);
        } else if (name == "Argon2-Passes") {
            f.havePasses = parseUnsigned(value, f.passes);
        } else if (name == "Argon2-Parallelism") {
            f.haveLanes = parseUnsigned(value, f.lanes);
        } else if (name == "Argon2-Salt") {
            f.salt = value;
        } else if (name == "Private-MAC") {
            f.mac = value;
        } else if (name == "Public-Lines" || name == "Private-Lines") {
            unsigned n = 0;
            // Since i is a valid index, lines.size() - i - 1 is the number of lines left and
            // cannot wrap. With 10 lines and i = 4, a count of up to 5 is accepted.
            if (!parseUnsigned(value, n) || n > kMaxLines || n > lines.size() - i - 1) {
                log.LogError("Invalid line count in the PuTTY key file.");
                return false;
            }
            std::string &b64 = name == "Public-Lines" ? f.publicB64 : f.privateB64;
            (name == "Public-Lines" ? f.havePublic : f.havePrivate) = true;
            // A repeated block replaces the earlier one instead of extending it.
            b64.clear();
            // Advancing the outer index consumes the block, so its base64 lines are not taken for
            // headers. After the last one the outer loop's own ++i moves to the next header.
            for (unsigned k = 0; k < n; ++k) b64 += lines[++i];
        }
        // Other headers (a later version's additions) are not read.
    }
    // The flags are tested rather than the base64 strings, so a block announced with 0 lines
    // counts as present.
    if (!f.version || !f.havePublic || !f.havePrivate || f.mac.empty()) {
        log.LogError("The PuTTY key file is incomplete.");
        return false;
    }
    return true;
}

// Version 2: SHA-1(00000000 || pw) || SHA-1(00000001 || pw), 32 bytes used; IV zero.
void v2CipherKey(const std::string &pw, DataBuffer &key)
{
    key.m_secure = true;
    // Two SHA-1 digests give 40 bytes, of which 20 + 12 = 32 are kept for the AES-256 key. The
    // last byte of seq is the counter that makes the digests differ.
    for (unsigned char n = 0; n < 2; ++n) {
        DataBuffer in;
        in.m_secure = true;
        const unsigned char seq[4] = {0, 0, 0, n};
        in.append(seq, 4);
        in.append((const unsigned char *)pw.data(), (unsigned)pw.size());
        unsigned char d[20];
        _vmHash::doHash(in.getData2(), in.getSize(), 1, d);
        key.append(d, n == 0 ? 20 : 12);
        memset(d, 0, sizeof(d));
    }
}

// The MAC input: algorithm, encryption, comment, public blob, private blob as SSH strings.
void macInput(const PpkFields &f, const DataBuffer &pub, const DataBuffer &priv, DataBuffer &out)
{
    // Reader and writer both come through here, and any change to the order or framing of the five
    // items would make existing files fail their MAC. The buffer is marked secure because the
    // plain private blob goes into it.
    out.m_secure = true;
    SshMessage::pack_string(f.algorithm.c_str(), out);
    SshMessage::pack_string(f.encryption.c_str(), out);
    SshMessage::pack_string(f.comment.c_str(), out);
    SshMessage::pack_db(pub, out);
    SshMessage::pack_db(priv, out);
}

// Runs AES-256-CBC in either direction without adding or stripping padding. Callers therefore
// bring a multiple of 16 bytes: the reader checks the size first and the writer pads the blob
// beforehand.
bool aesCbc(bool encrypt, const DataBuffer &key, const DataBuffer &iv, const DataBuffer &in, DataBuffer &out,
            LogBase &log)
{
    std::unique_ptr<_vmCrypt> c(_vmCrypt::createNewCrypt(2));
    if (!c) return false;
    _vmSymSettings s;
    s.m_cipherMode = 0;
    s.m_paddingScheme = 3;  // whole blocks
    s.m_keyLength = 256;
    s.m_secretKey.setSecure(true);
    s.m_secretKey.append(key);
    s.setIV(iv);
    out.m_secure = true;
    return encrypt ? c->encryptAll(s, in, out, log) : c->decryptAll(s, in, out, log);
}

// Cipher key, IV and MAC key of a file, from its version, KDF parameters and the password.
bool deriveKeys(const PpkFields &f, const std::string &pw, bool encrypted, DataBuffer &key, DataBuffer &iv,
                DataBuffer &macKey, int &macHash, LogBase &log)
{
    // The buffers are marked secure before any key byte is put into them.
    key.m_secure = iv.m_secure = macKey.m_secure = true;
    if (f.version == 2) {
        macHash = 1;
        // An unencrypted version 2 file leaves key and iv empty, yet still gets a MAC key below,
        // made from the fixed text alone.
        if (encrypted) {
            v2CipherKey(pw, key);
            iv.appendCharN(0, 16);
        }
        DataBuffer in;
        in.m_secure = true;
        // 30 is the length of the text without its terminating zero, which must stay out of the
        // digest.
        in.append("putty-private-key-file-mac-key", 30);
        if (encrypted) in.append((const unsigned char *)pw.data(), (unsigned)pw.size());
        unsigned char d[20];
        _vmHash::doHash(in.getData2(), in.getSize(), 1, d);
        macKey.append(d, 20);
        memset(d, 0, sizeof(d));
        return true;
    }
    macHash = 7;
    // This return comes before the Argon2 checks, so an unencrypted version 3 file needs no key
    // derivation headers.
    if (!encrypted) return true;  // an empty MAC key
    int type = f.kdf == "Argon2id" ? _vmArgon2::kArgon2id : f.kdf == "Argon2i" ? _vmArgon2::kArgon2i
                                                          : f.kdf == "Argon2d" ? _vmArgon2::kArgon2d : -1;
    DataBuffer salt;
    if (type < 0 || !f.haveMemory || !f.havePasses || !f.haveLanes || !hexToBytes(f.salt, salt)) {
        log.LogError("Invalid or missing key derivation in the PuTTY key file.");
        return false;
    }
    // These numbers come from the file and decide how much memory and time the hash takes, so they
    // are bounded before it runs. The memory limit of 1 << 20 KiB is 1 GiB.
    if (f.memory > PuttyKeyFile::kMaxArgonMemoryKiB || f.passes > PuttyKeyFile::kMaxArgonPasses) {
        log.LogError("Argon2 parameters of the PuTTY key file are too large.");
        log.LogDataLong("argon2Memory", (long)f.memory);
        log.LogDataLong("argon2Passes", (long)f.passes);
        return false;
    }
    DataBuffer all;
    // The 80 output bytes are cut up below as 32 for the cipher key, 16 for the IV from offset 32,
    // and 32 for the MAC key from offset 48.
    if (!_vmArgon2::hash(type, (const unsigned char *)pw.data(), (unsigned)pw.size(), salt.getData2(), salt.getSize(),
                         nullptr, 0, nullptr, 0, f.passes, f.memory, f.lanes, 80, all, log))
        return false;
    key.append(all.getData2(), 32);
    iv.append(all.getData2() + 32, 16);
    macKey.append(all.getData2() + 48, 32);
    all.secureClear();
    return true;
}

// Here priv is the plain private blob, with its padding if the file is encrypted, not the stored
// ciphertext. The mac array needs room for 32 bytes; with macHash 1 the first 20 are the MAC.
bool computeMac(const PpkFields &f, const DataBuffer &pub, const DataBuffer &priv, const DataBuffer &macKey,
                int macHash, unsigned char *mac)
{
    DataBuffer in;
    macInput(f, pub, priv, in);
    return Hmac::doHMAC(in.getData2(), (int)in.getSize(), macKey.getData2(), (int)macKey.getSize(), macHash, mac);
}

void appendBase64Lines(const char *label, const DataBuffer &data, StringBuffer &out)
{
    StringBuffer b64;
    b64.setSecureBuf(true);
    ContentCoding::encodeBase64_noCrLf(data.getData2(), data.getSize(), b64);
    // Rounds up to whole lines of 64 characters: 100 characters give (100 + 63) / 64 = 2 lines, of
    // 64 and 36. Empty data gives a count of 0 and no lines. parseFields relies on this count to
    // find the next header.
    const unsigned n = (b64.getSize() + 63) / 64;
    out.append(label);
    out.append(": ");
    out.append((int)n);
    out.appendChar('\n');
    for (unsigned i = 0; i < b64.getSize(); i += 64) {
        out.appendN(b64.getString() + i, b64.getSize() - i < 64 ? b64.getSize() - i : 64);
        out.appendChar('\n');
    }
    b64.secureClear();
}

} // namespace

// Works in a fixed order: parse the headers, derive the keys, decrypt, compare the MAC, and build
// the key last. Since key and comment are emptied at the start, a failure at any step before
// puttyKeyBlobsToKey leaves both empty.
bool PuttyKeyFile::fromPuttyPrivateKey(XString &text, XString &password, _vmPublicKey &key, XString &comment,
                                       LogBase &log)
{
    LogContextExitor ctx(log, "fromPuttyPrivateKey");
    key.clearPublicKey();
    comment.clear();
    PpkFields f;
    if (!parseFields(text.getUtf8(), f, log)) return false;
    log.LogDataLong("ppkVersion", f.version);
    log.LogData("algorithm", f.algorithm.c_str());
    log.LogData("encryption", f.encryption.c_str());
    if (f.version != 2 && f.version != 3) {
        log.LogError("Only PuTTY key files of versions 2 and 3 are supported.");
        return false;
    }
    const bool encrypted = f.encryption == "aes256-cbc";
    if (!encrypted && f.encryption != "none") {
        log.LogError("Unsupported PuTTY key file encryption.");
        return false;
    }
    const std::string pw = password.getUtf8();
    if (encrypted && pw.empty()) {
        log.LogError("The PuTTY key file is encrypted and no passphrase was given.");
        return false;
    }
    DataBuffer pub, enc, priv, macGiven;
    priv.m_secure = true;
    if (!ContentCoding::decodeBase64ToDb(f.publicB64.c_str(), (unsigned)f.publicB64.size(), pub) ||
        !ContentCoding::decodeBase64ToDb(f.privateB64.c_str(), (unsigned)f.privateB64.size(), enc) ||
        !hexToBytes(f.mac, macGiven)) {
        log.LogError("Invalid base64 or hex in the PuTTY key file.");
        return false;
    }
    DataBuffer cipherKey, iv, macKey;
    int macHash = 0;
    if (!deriveKeys(f, pw, encrypted, cipherKey, iv, macKey, macHash, log)) return false;
    if (encrypted) {
        // CBC without padding needs whole 16-byte blocks, so an empty or uneven blob is refused
        // before the cipher runs.
        if (enc.getSize() == 0 || enc.getSize() % 16 != 0 || !aesCbc(false, cipherKey, iv, enc, priv, log)) {
            log.LogError("Failed to decrypt the PuTTY private key.");
            return false;
        }
    } else {
        priv.append(enc);
    }
    unsigned char mac[32];
    // HMAC-SHA-1 yields 20 bytes and HMAC-SHA-256 yields 32. The expected length goes into the
    // comparison, so a shortened Private-MAC does not match on a prefix.
    const unsigned macLen = macHash == 1 ? 20 : 32;
    if (!computeMac(f, pub, priv, macKey, macHash, mac) ||
        !constantTimeEqual(mac, macLen, macGiven.getData2(), macGiven.getSize())) {
        // CBC decryption with a wrong key still produces bytes, so the MAC is where a wrong
        // passphrase shows up.
        log.LogError(encrypted ? "The PuTTY key file's MAC does not match (wrong passphrase?)."
                               : "The PuTTY key file's MAC does not match.");
        return false;
    }
    // The header's algorithm must be the blob's.
    unsigned pos = 0;
    StringBuffer type;
    // An SSH public key blob starts with its type name as a string. The MAC covers header and blob
    // but does not make them agree, hence this separate comparison.
    if (!SshMessage::parseString(pub, pos, type) || !type.equals(f.algorithm.c_str())) {
        log.LogError("The PuTTY key file's algorithm does not match its public key.");
        return false;
    }
    // The private blob is interpreted only after its MAC has matched, and the comment is handed
    // over only once the key has loaded.
    if (!SshMessage::puttyKeyBlobsToKey(pub, priv, false, key, log)) return false;
    comment.appendUtf8(f.comment.c_str());
    return true;
}

// Fills a PpkFields as parseFields would, so that the same deriveKeys and computeMac produce what
// the reader will recompute. Text is appended to out after the last step that can return false, so
// a failed call leaves out as it was.
bool PuttyKeyFile::toPuttyPrivateKey(_vmPublicKey &key, int version, XString &password, XString &comment,
                                     StringBuffer &out, LogBase &log)
{
    LogContextExitor ctx(log, "toPuttyPrivateKey");
    if (version != 2 && version != 3) {
        log.LogError("PuTTY key files are written as version 2 or 3.");
        return false;
    }
    PpkFields f;
    f.version = version;
    const std::string pw = password.getUtf8();
    const bool encrypted = !pw.empty();
    f.encryption = encrypted ? "aes256-cbc" : "none";
    f.comment = comment.getUtf8();
    // The format is read line by line, so a break in the comment would turn the rest of it into a
    // header line of its own.
    if (f.comment.find_first_of("\r\n") != std::string::npos) {
        log.LogError("A PuTTY key comment cannot hold a line break.");
        return false;
    }
    DataBuffer pub, priv;
    priv.m_secure = true;
    if (!SshMessage::keyToPuttyPublicKeyBlob(key, pub, log) || !SshMessage::keyToPuttyPrivateKeyBlob(key, priv, log))
        return false;
    unsigned p = 0;
    StringBuffer type;
    // Taking the name from the blob guarantees that the reader's comparison of header and blob
    // holds.
    SshMessage::parseString(pub, p, type);
    f.algorithm = type.getString();
    DataBuffer salt;
    if (encrypted) {
        // Padding to the block size from SHA-1 of the blob, as PuTTY pads.
        unsigned char sha[20];
        _vmHash::doHash(priv.getData2(), priv.getSize(), 1, sha);
        // A 50-byte blob gets 16 - 2 = 14 bytes, a 48-byte one gets none through the outer % 16.
        // At most 15 are needed, so the 20-byte digest suffices. The padding has to be in place
        // before the MAC, which covers it.
        const unsigned padLen = (16 - priv.getSize() % 16) % 16;
        priv.append(sha, padLen);
        if (version == 3) {
            if (!VelmoraRand::randomBytes2(16, salt, log)) return false;
            f.kdf = "Argon2id";
            f.memory = kWriteMemoryKiB;
            f.passes = kWritePasses;
            f.lanes = kWriteLanes;
            f.haveMemory = f.havePasses = f.haveLanes = true;
            StringBuffer hex;
            bytesToHex(salt.getData2(), salt.getSize(), hex);
            // The salt is passed on as hex because deriveKeys decodes it from this field, just as
            // it does for a file that was read.
            f.salt = hex.getString();
        }
    }
    DataBuffer cipherKey, iv, macKey;
    int macHash = 0;
    if (!deriveKeys(f, pw, encrypted, cipherKey, iv, macKey, macHash, log)) return false;
    unsigned char mac[32];
    // The MAC is taken over the plain padded blob, so it uses priv and not the encrypted copy made
    // below.
    if (!computeMac(f, pub, priv, macKey, macHash, mac)) return false;
    DataBuffer stored;
    if (encrypted) {
        if (!aesCbc(true, cipherKey, iv, priv, stored, log)) return false;
    } else {
        stored.append(priv);
    }
    out.append(kFileTag);
    out.append(version);
    out.append(": ");
    out.append(f.algorithm.c_str());
    out.append("\nEncryption: ");
    out.append(f.encryption.c_str());
    out.append("\nComment: ");
    out.append(f.comment.c_str());
    out.appendChar('\n');
    appendBase64Lines("Public-Lines", pub, out);
    // Version 2 has no such headers, as its derivation has no parameters, and an unencrypted
    // version 3 file derives nothing.
    if (encrypted && version == 3) {
        out.append("Key-Derivation: Argon2id\nArgon2-Memory: ");
        out.append((int)f.memory);
        out.append("\nArgon2-Passes: ");
        out.append((int)f.passes);
        out.append("\nArgon2-Parallelism: ");
        out.append((int)f.lanes);
        out.append("\nArgon2-Salt: ");
        out.append(f.salt.c_str());
        out.appendChar('\n');
    }
    appendBase64Lines("Private-Lines", stored, out);
    out.append("Private-MAC: ");
    bytesToHex(mac, macHash == 1 ? 20 : 32, out);
    out.appendChar('\n');
    return true;
}

} // namespace velmora
