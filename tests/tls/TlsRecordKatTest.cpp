// Record protection checked against an independent implementation: Debian's python3
// cryptography module (AES-GCM, ChaCha20-Poly1305, AES-CBC, 3DES-CBC, ARC4) and hmac/hashlib
// build the expected records of each mode and version from the published constructions
// (RFC 5246 6.2.3, RFC 5288 nonces, RFC 7905 and RFC 8446 5.3 nonces, RFC 6101 MAC), and our
// record layer must produce them byte for byte and read them back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "foundation/LogBase.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsTestUtil.h"
#include "common/TestSkip.h"

using namespace velmora;
using tlstest::fromHex;
using tlstest::toHex;

namespace {

// Input lines: suite-id minor mackey key iv seq0 then per record: type data [explicit].
// Output: one record hex per input record.
const char *kPython = R"PY(
import sys, hmac, hashlib, warnings
warnings.simplefilter('ignore')
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES, ARC4
except ImportError:
    TripleDES, ARC4 = algorithms.TripleDES, algorithms.ARC4
H = {1: hashlib.sha1, 7: hashlib.sha256, 2: hashlib.sha384, 5: hashlib.md5}
for line in sys.stdin:
    f = line.split()
    if not f: continue
    mode, cipher, mh, minor = int(f[0]), int(f[1]), int(f[2]), int(f[3])
    mk, key, iv = (bytes.fromhex(x if x != '-' else '') for x in f[4:7])
    seq = int(f[7]); recs = f[8:]
    enc = None
    if mode == 0:
        alg = algorithms.AES(key) if cipher == 2 else TripleDES(key)
        enc = Cipher(alg, modes.CBC(iv)).encryptor()
    elif mode == 99:
        enc = Cipher(ARC4(key), None).encryptor()
    out = []
    for i in range(0, len(recs), 3):
        ct, data, ex = int(recs[i]), bytes.fromhex(recs[i+1] if recs[i+1] != '-' else ''), bytes.fromhex(recs[i+2] if recs[i+2] != '-' else '')
        s8 = seq.to_bytes(8, 'big')
        hdr = lambda t, n: bytes([t, 3, 3 if minor == 4 else minor]) + n.to_bytes(2, 'big')
        if mode in (6, 7) and minor == 4:
            nonce = bytes(a ^ b for a, b in zip(bytes(4) + s8, iv))
            inner = data + bytes([ct])
            aad = bytes([23, 3, 3]) + (len(inner) + 16).to_bytes(2, 'big')
            a = AESGCM(key) if mode == 6 else ChaCha20Poly1305(key)
            frag = a.encrypt(nonce, inner, aad)
            rec = bytes([23, 3, 3]) + len(frag).to_bytes(2, 'big') + frag
        elif mode in (6, 7):
            aad = s8 + bytes([ct, 3, minor]) + len(data).to_bytes(2, 'big')
            if mode == 6:
                frag = ex + AESGCM(key).encrypt(iv + ex, data, aad)
            else:
                frag = ChaCha20Poly1305(key).encrypt(bytes(a ^ b for a, b in zip(bytes(4) + s8, iv)), data, aad)
            rec = hdr(ct, len(frag)) + frag
        else:
            if minor == 0:
                pl = 40 if mh == 1 else 48
                h = H[mh]
                inner = h(mk + b'\x36' * pl + s8 + bytes([ct]) + len(data).to_bytes(2, 'big') + data).digest()
                mac = h(mk + b'\x5c' * pl + inner).digest()
            else:
                mac = hmac.new(mk, s8 + bytes([ct, 3, minor]) + len(data).to_bytes(2, 'big') + data, H[mh]).digest()
            block = ex + data + mac
            if mode == 0:
                b = 16 if cipher == 2 else 8
                p = b - (len(block) + 1) % b
                block += bytes([0]) if p == b else bytes([p]) * (p + 1)
            frag = enc.update(block)
            rec = hdr(ct, len(frag)) + frag
        out.append(rec.hex())
        seq += 1
    print(' '.join(out))
)PY";

// All bytes are kept as hex, the form the script reads and prints. An empty dataHex is a record
// without plaintext. An empty explicitHex means the record carries no explicit part, as with
// ChaCha20-Poly1305, TLS 1.3, RC4 and CBC before TLS 1.1.
struct KatRecord {
    int type;
    std::string dataHex;
    std::string explicitHex; // GCM explicit nonce, or the random first CBC block
};

// Both implementations start from these same values. The MAC key is empty for AEAD suites and the
// IV is empty for RC4. The IV is the 4-byte salt for TLS 1.2 GCM, 12 bytes for ChaCha20-Poly1305
// and TLS 1.3, and one cipher block for CBC. The first record is numbered seq, and each later one
// counts up by one.
struct KatCase {
    const char *name;
    unsigned int suiteId;
    int minor;
    std::string macKey, key, iv;
    uint64_t seq;
    std::vector<KatRecord> records;
};

std::string hexOf(const std::string &ascii)
{
    return toHex((const unsigned char *)ascii.data(), ascii.size());
}

// Returns hex, not raw bytes: byte i is (i * mul + 7) mod 256, so pattern(3, 5) is "070c11".
// Different multipliers keep keys, IVs and data distinct, so that swapped arguments change the
// result.
std::string pattern(unsigned int n, unsigned int mul)
{
    std::string s;
    for (unsigned int i = 0; i < n; ++i)
        s += (char)(i * mul + 7);
    return toHex((const unsigned char *)s.data(), s.size());
}

std::vector<KatCase> cases()
{
    const std::string k16 = "000102030405060708090a0b0c0d0e0f", k32 = k16 + "101112131415161718191a1b1c1d1e1f";
    const std::string k24 = k16 + "1011121314151617";
    // The lengths follow the MAC hash: 20 bytes for SHA-1, 32 for SHA-256, 48 for SHA-384 and 16
    // for MD5.
    const std::string m20 = pattern(20, 3), m32 = pattern(32, 5), m48 = pattern(48, 7), m16 = pattern(16, 11);
    // For TLS 1.3 and ChaCha20-Poly1305 the sequence number is XORed into the last eight of the 12
    // IV bytes. In the case that starts at 7, the last byte of iv12 is 0xC2 and becomes 0xC5 in
    // the nonce.
    const std::string iv16 = pattern(16, 13), iv12 = pattern(12, 17), iv8 = pattern(8, 19), salt = "cafebabe";
    const std::string big = pattern(16384, 1);
    // Several CBC sizes sit on padding edges. In the TLS 1.0 AES case 27 data bytes and a 20-byte
    // MAC make 47, so one zero length byte fills the block. In the TLS 1.1 case 16 + 12 + 20 = 48
    // is already full, so 16 bytes of value 15 follow. Cases with several TLS 1.0 records also
    // check that each continues from the previous record's last cipher block, and starting numbers
    // other than 0 show that the sequence number is really used.
    return {
        {"tls12_aes128gcm", 0xC02F, 3, "", k16, salt, 0,
         {{23, hexOf("GET / HTTP/1.1\r\n\r\n"), "0000000000000000"}, {21, "0100", "8877665544332211"}}},
        {"tls12_aes256gcm_full_record", 0x009D, 3, "", k32, salt, 41, {{23, big, "0102030405060708"}}},
        {"tls12_chacha", 0xCCA8, 3, "", k32, iv12, 5, {{22, pattern(40, 9), ""}, {23, "", ""}, {23, "61", ""}}},
        {"tls13_aes128gcm", 0x1301, 4, "", k16, iv12, 0, {{22, pattern(300, 3), ""}, {23, hexOf("abc"), ""}}},
        {"tls13_aes256gcm", 0x1302, 4, "", k32, iv12, 7, {{21, "0100", ""}}},
        {"tls13_chacha", 0x1303, 4, "", k32, iv12, 1, {{23, pattern(70, 5), ""}, {22, pattern(64, 1), ""}}},
        // Full and odd-sized TLS 1.3 records: the whole blocks of data are encrypted in place,
        // the rest with the type byte after them.
        {"tls13_chacha_full_record", 0x1303, 4, "", k32, iv12, 3,
         {{23, big, ""}, {23, pattern(16383, 3), ""}, {23, pattern(127, 7), ""}, {23, pattern(1, 9), ""}, {23, "", ""}}},
        {"tls10_aes128_sha1_chained", 0x002F, 1, m20, k16, iv16, 0,
         {{22, pattern(16, 1), ""}, {23, pattern(27, 2), ""}, {23, pattern(11, 3), ""}}},
        {"tls11_aes256_sha1_explicit_iv", 0x0035, 2, m20, k32, iv16, 0,
         {{23, pattern(100, 1), pattern(16, 23)}, {23, pattern(12, 4), pattern(16, 29)}}},
        {"tls12_aes128_sha256", 0x003C, 3, m32, k16, iv16, 3, {{23, pattern(31, 1), pattern(16, 31)}}},
        {"tls12_aes256_sha384", 0xC028, 3, m48, k32, iv16, 0, {{23, pattern(1000, 7), pattern(16, 37)}}},
        {"tls10_3des_sha1", 0x000A, 1, m20, k24, iv8, 0, {{23, pattern(50, 1), ""}, {23, pattern(8, 1), ""}}},
        {"tls12_3des_sha1", 0x000A, 3, m20, k24, iv8, 0, {{23, pattern(21, 1), pattern(8, 3)}}},
        {"ssl30_aes128_sha1", 0x002F, 0, m20, k16, iv16, 0, {{22, pattern(36, 1), ""}, {23, pattern(5, 1), ""}}},
        {"ssl30_rc4_md5", 0x0004, 0, m16, k16, "", 0, {{23, pattern(33, 1), ""}, {23, pattern(2, 1), ""}}},
        {"tls12_rc4_sha1", 0x0005, 3, m20, k16, "", 9, {{23, pattern(60, 1), ""}, {21, "0100", ""}}},
    };
}

// Writes one line: mode, cipher, MAC hash, minor version, MAC key, key, IV and first sequence
// number, then three fields for each record.
std::string pythonInput(const KatCase &c)
{
    const TlsCipherSuite *s = TlsCipherSuites::findById(c.suiteId);
    std::ostringstream o;
    // The script splits on whitespace, so an empty field would vanish and shift all later ones. A
    // dash holds its place: the empty ChaCha20-Poly1305 record is written as "23 - -".
    auto dash = [](const std::string &h) { return h.empty() ? std::string("-") : h; };
    // The script branches on these raw numbers: mode 0 is CBC, 6 GCM, 7 ChaCha20-Poly1305 and 99
    // RC4; cipher 2 is AES; hashes 1, 7, 2 and 5 are SHA-1, SHA-256, SHA-384 and MD5. Renumbering
    // them in the suite table means changing the script as well.
    o << s->m_mode << " " << s->m_cipher << " " << s->m_macHash << " " << c.minor << " " << dash(c.macKey) << " "
      << dash(c.key) << " " << dash(c.iv) << " " << c.seq;
    for (const KatRecord &r : c.records)
        o << " " << r.type << " " << dash(r.dataHex) << " " << dash(r.explicitHex);
    o << "\n";
    return o.str();
}

// Key and IV lengths come from the case's hex strings, not from the suite, so a string of the
// wrong length in the table is handed over as it is.
bool install(TlsSecurityParams &p, const KatCase &c, bool enc, LogBase &log)
{
    DataBuffer mk = fromHex(c.macKey), k = fromHex(c.key), iv = fromHex(c.iv);
    if (!p.installKeys(*TlsCipherSuites::findById(c.suiteId), mk.getData2(), mk.getSize(), k.getData2(), k.getSize(),
                       iv.getData2(), iv.getSize(), enc, log))
        return false;
    // Gives the first record the number the script starts from; for most modes another number
    // would change the nonce, the MAC or the tag.
    p.setSequence(c.seq);
    return true;
}

TEST(TlsRecordKat, ProtectAndOpenAgainstPythonCryptography)
{
    for (const KatCase &c : cases()) {
        SCOPED_TRACE(c.name);
        std::string expected;
        std::string in = pythonInput(c);
        // Each case starts its own Python process, with its input line on stdin and the script as
        // an argument, quoted for the shell.
        int rc = testcommon::runTool("/usr/bin/python3 -c " + testcommon::shellQuote(kPython), &in, expected);
        if (rc != 0)
            VM_SKIP(package) << "python3 with the cryptography module is not available";
        std::istringstream exp(expected);
        LogBase log;
        // Both objects live through all records of a case, because the CBC chain, the RC4 key
        // stream and the sequence number carry over from one record to the next.
        TlsSecurityParams writer, reader;
        ASSERT_TRUE(install(writer, c, true, log));
        ASSERT_TRUE(install(reader, c, false, log));
        for (const KatRecord &r : c.records) {
            std::string want;
            // The expected records are separated by spaces, so each read takes the next one. Too
            // few of them leave want empty and stop the test.
            exp >> want;
            ASSERT_FALSE(want.empty());
            DataBuffer data = fromHex(r.dataHex), ex = fromHex(r.explicitHex), rec;
            // Has to come before each protectRecord: the expected bytes contain this GCM nonce or
            // first CBC block, so the writer must use the script's value.
            writer.setNextExplicitIv(ex.getData2(), ex.getSize());
            ASSERT_TRUE(writer.protectRecord(data.getData2(), data.getSize(), r.type, 3, c.minor, rec, log));
            // Compares the header as well as the fragment. For "abc" under TLS 1.3 that is 5
            // header bytes, 3 of data, the type byte and a 16-byte tag, 25 in all.
            EXPECT_EQ(want, toHex(rec));

            TlsRawRecord raw;
            unsigned int len = 0;
            // Starts at -1 so that the later check for 0 shows the value was really written on
            // success.
            int alert = -1;
            ASSERT_TRUE(TlsSecurityParams::parseRecordHeader(rec.getData2(), raw, len, alert, log));
            ASSERT_EQ(rec.getSize() - 5, len);
            raw.m_payload.append(rec.getData2() + 5, len);
            // No target buffer is set here, so the plaintext is expected in the payload.
            ASSERT_TRUE(reader.openRecord(raw, c.minor == 4, alert, log));
            EXPECT_EQ(0, alert);
            // Under TLS 1.3 the header always carries 23, so getting 22 or 21 back proves that the
            // type was taken from the decrypted text.
            EXPECT_EQ(r.type, raw.m_contentType);
            EXPECT_TRUE(raw.m_decrypted);
            // CBC records of TLS 1.1 and later keep the decrypted first block in front.
            const TlsCipherSuite *s = TlsCipherSuites::findById(c.suiteId);
            // In the TLS 1.2 3DES case the payload is 8 + 21 = 29 bytes and the data starts at
            // offset 8. GCM's explicit nonce, in contrast, is not left in the payload.
            const unsigned int skip = (s->m_mode == 0 && c.minor >= 2) ? (unsigned int)s->m_recordIvLen : 0;
            ASSERT_EQ(data.getSize() + skip, raw.m_payload.getSize());
            EXPECT_EQ(r.dataHex, toHex(raw.m_payload.getData2() + skip, data.getSize()));
        }
        // Each record must count exactly once on both sides: the TLS 1.2 ChaCha20-Poly1305 case
        // starts at 5, handles three records and ends at 8.
        EXPECT_EQ(c.seq + c.records.size(), writer.getSequence());
        EXPECT_EQ(c.seq + c.records.size(), reader.getSequence());
    }
}

} // namespace
