// Identifier and name conversions: CryptDefs, and the naming half of _vmHash.
#include "crypto/HashAlgorithms.h"

#include <cstring>

#include "crypto/Hash.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

// Converts between numeric identifiers and text for hashes, ciphers and MACs, and gives the
// lengths and OIDs of hashes. Going from a hash identifier, findRow looks up one constant table
// whose rows feed the names, lengths, OIDs and support test. Going from a name, the parsers
// normalise the text and then try candidates in a fixed order, which matters wherever one name
// contains another. CryptDefs::hashAlg_strToInt compares mostly whole names, while _vmHash::hashId
// also finds a name inside longer text. The functions share only constant data, so they can be
// called in any order.
struct HashRow {
    int id;
    const char *display;   // _vmHash::hashName
    const char *lower;     // CryptDefs::hashAlg_intToStr (null: none)
    // Rows without an algorithm carry 16 here, the same value hashLen gives for an identifier that
    // has no row.
    unsigned int len;      // _vmHash::hashLen
    const char *oid;       // PKCS#1 DigestInfo OID (null: none)
    bool supported;        // has an algorithm of its own
};

// Row order does not matter to findRow, but oidToHashAlg returns the first match, so an OID may
// stand in one row only. Identifier 14 has no row and is treated like any unknown number.
const HashRow kHashRows[] = {
    {1, "SHA-1", "sha1", 20, "1.3.14.3.2.26", true},
    {2, "SHA-384", "sha384", 48, "2.16.840.1.101.3.4.2.2", true},
    {3, "SHA-512", "sha512", 64, "2.16.840.1.101.3.4.2.3", true},
    {4, "MD2", "md2", 16, "1.2.840.113549.2.2", true},
    {5, "MD5", "md5", 16, "1.2.840.113549.2.5", true},
    {6, "HAVAL", "haval", 16, nullptr, false},
    {7, "SHA-256", "sha256", 32, "2.16.840.1.101.3.4.2.1", true},
    {8, "MD4", "md4", 16, nullptr, true},
    {9, "RIPEMD128", "ripemd128", 16, nullptr, true},
    {10, "RIPEMD160", "ripemd160", 20, nullptr, true},
    {11, "RIPEMD256", "ripemd256", 32, nullptr, true},
    {12, "RIPEMD320", "ripemd320", 40, nullptr, true},
    {13, "GOST", "GOST R 34.11-94", 16, nullptr, false},
    {15, "SHA1_96", nullptr, 12, nullptr, true},
    {16, "ssl_shamd5", nullptr, 16, nullptr, false},
    {17, "SHA256-TREE-HASH", "sha256-tree-hash", 32, nullptr, true},
    {18, "SHA256-TREE-COMBINE", "sha256-tree-combine", 32, nullptr, true},
    {19, "SHA3-224", "sha3-224", 28, "2.16.840.1.101.3.4.2.7", true},
    {20, "SHA3-256", "sha3-256", 32, "2.16.840.1.101.3.4.2.8", true},
    {21, "SHA3-384", "sha3-384", 48, "2.16.840.1.101.3.4.2.9", true},
    {22, "SHA3-512", "sha3-512", 64, "2.16.840.1.101.3.4.2.10", true},
};

// Kept out of the table because an entry there would make the PKCS#1 functions and oidToHashAlg
// accept it; only hashNameToOid uses it.
const char *const kGostOid = "1.2.643.2.2.9";

// Returns a pointer into the static table, or null for an unlisted identifier, which callers must
// test for.
const HashRow *findRow(int id)
{
    for (const HashRow &r : kHashRows)
        if (r.id == id) return &r;
    return nullptr;
}

// The name copied, with '-' removed (and, for the lenient form, spaces, tabs and '_' and
// every "digest"), trimmed and lower-cased.
void normalizeName(const char *name, bool lenient, StringBuffer &out)
{
    out.clear();
    // A null name leaves out empty, which then matches none of the exact names.
    if (!name) return;
    out.append(name);
    out.trim2();
    out.replaceAllOccurances("-", nullptr);
    if (lenient) {
        out.replaceAllOccurances(" ", nullptr);
        out.replaceAllOccurances("\t", nullptr);
        out.replaceAllOccurances("_", nullptr);
    }
    // Trimmed a second time because removing '-' can expose a blank at the end: "sha1 -" becomes
    // "sha1 " and only now "sha1".
    out.trim2();
    out.toLowerCase();
    // Runs after lower-casing so that any letter case is caught: "SHA-256 Digest" becomes
    // "SHA256Digest", "sha256digest" and finally "sha256".
    if (lenient) out.replaceAllOccurances("digest", nullptr);
}

// Separates a name that was not given, for which the hash parsers choose SHA-1, from one that is
// unknown, for which they return 0.
bool isBlank(const char *name)
{
    if (!name) return true;
    for (const char *p = name; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    return true;
}

// Picks the SHA-3 variant from the digits anywhere in the name; a bare "sha3" gives SHA3-256.
int sha3BySize(const StringBuffer &n)
{
    if (n.containsSubstring("256")) return HashAlg::kSha3_256;
    if (n.containsSubstring("384")) return HashAlg::kSha3_384;
    if (n.containsSubstring("512")) return HashAlg::kSha3_512;
    if (n.containsSubstring("224")) return HashAlg::kSha3_224;
    return HashAlg::kSha3_256;
}

// True when "sha3" occurs other than as the beginning of "sha384" (so that a SHA-384 name
// with a prefix, such as "rsa-sha384", is not taken for SHA3-384).
bool mentionsSha3(const StringBuffer &n)
{
    const char *s = n.getString();
    for (const char *p = strstr(s, "sha3"); p; p = strstr(p + 1, "sha3")) {
        // "rsa-sha384" normalises to "rsasha384", where "sha3" is followed by "84" and is passed
        // over; "sha3-384" becomes "sha3384", where a '3' follows, so it counts. p[5] is read only
        // when p[4] is '8', so the test never goes past the terminator.
        if (!(p[4] == '8' && p[5] == '4')) return true;
    }
    return false;
}

// The usual spellings of the common names, compared in any letter case before the lenient
// parse of hashId, which gives each of them the same identifier (it lower-cases and drops
// '-'); 0 for any other name. Saves the parse's copies and searches on every call that names
// a digest the usual way.
int quickHashId(const char *name)
{
    struct Quick {
        const char *name;
        unsigned char len;
        unsigned char id;
    };
    static const Quick kQuick[] = {
        {"sha256", 6, HashAlg::kSha256},        {"sha-256", 7, HashAlg::kSha256},
        {"sha1", 4, HashAlg::kSha1},            {"sha-1", 5, HashAlg::kSha1},
        {"sha512", 6, HashAlg::kSha512},        {"sha-512", 7, HashAlg::kSha512},
        {"sha384", 6, HashAlg::kSha384},        {"sha-384", 7, HashAlg::kSha384},
        {"md5", 3, HashAlg::kMd5},              {"sha3-256", 8, HashAlg::kSha3_256},
        {"sha3-512", 8, HashAlg::kSha3_512},    {"sha3-384", 8, HashAlg::kSha3_384},
        {"sha3-224", 8, HashAlg::kSha3_224},    {"ripemd160", 9, HashAlg::kRipemd160},
        {"md4", 3, HashAlg::kMd4},              {"md2", 3, HashAlg::kMd2},
    };
    // The longest entry, "ripemd160", has 9 characters. low is not null-terminated, so the entries
    // are compared by length and bytes.
    char low[10];
    unsigned n = 0;
    for (; name[n]; ++n) {
        // Reached with a tenth character still to store, so a longer name leaves here and goes to
        // the full parse. A longer entry in kQuick would need a larger buffer.
        if (n == sizeof low - 1) return 0;
        const char c = name[n];
        low[n] = (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
    }
    // The length is compared first, so memcmp reads only the filled part of low. An empty name
    // matches nothing, as no entry has length 0.
    for (const Quick &q : kQuick)
        if (q.len == n && memcmp(q.name, low, n) == 0) return q.id;
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CryptDefs

bool CryptDefs::hashAlg_intToStr(int hashId, StringBuffer &out)
{
    const HashRow *r = findRow(hashId);
    // Identifiers 15 and 16 have a row but no lower-case name, so they fail like unlisted ones. On
    // success the name is appended, not put in place of the text in out.
    if (!r || !r->lower) return false;
    return out.append(r->lower);
}

int CryptDefs::hashAlg_strToInt(const char *name)
{
    if (isBlank(name)) return HashAlg::kSha1;
    StringBuffer n;
    normalizeName(name, false, n);
    if (n.equals("sha1")) return HashAlg::kSha1;
    if (n.equals("sha256")) return HashAlg::kSha256;
    if (n.equals("sha384")) return HashAlg::kSha384;
    if (n.equals("sha512")) return HashAlg::kSha512;
    // Comes after the exact "sha384" test, and mentionsSha3 also keeps prefixed SHA-384 names out,
    // so "SHA3-384" gives 21 while "rsa-sha384" falls through to 0.
    if (mentionsSha3(n)) return sha3BySize(n);
    if (n.equals("md2")) return HashAlg::kMd2;
    if (n.equals("md4")) return HashAlg::kMd4;
    if (n.equals("md5")) return HashAlg::kMd5;
    if (n.equals("ripemd128")) return HashAlg::kRipemd128;
    if (n.equals("ripemd160")) return HashAlg::kRipemd160;
    if (n.equals("ripemd256")) return HashAlg::kRipemd256;
    if (n.equals("ripemd320")) return HashAlg::kRipemd320;
    if (n.equals("haval")) return HashAlg::kHaval;
    // Tested by containment so that the table's own name "GOST R 34.11-94" parses back to 13.
    if (n.containsSubstringNoCase("gost")) return HashAlg::kGost;
    // The '-' characters are already gone, so the table's "sha256-tree-hash" arrives as
    // "sha256treehash".
    if (n.containsSubstringNoCase("sha256treehash")) return HashAlg::kSha256TreeHash;
    if (n.containsSubstringNoCase("sha256treecombine")) return HashAlg::kSha256TreeCombine;
    return 0;
}

bool CryptDefs::encryptAlg_intToStr(int cipherId, StringBuffer &out)
{
    const char *name = nullptr;
    switch (cipherId) {
    case CipherAlg::kPki: name = "pki"; break;
    case CipherAlg::kAes: name = "aes"; break;
    case CipherAlg::kBlowfishOld: name = "blowfish_old"; break;
    case CipherAlg::kTwofish: name = "twofish"; break;
    case CipherAlg::kNone: name = "none"; break;
    case CipherAlg::kBlowfish: name = "blowfish"; break;
    case CipherAlg::kDes: name = "des"; break;
    case CipherAlg::kRc2: name = "rc2"; break;
    case CipherAlg::kArc4: name = "arc4"; break;
    case CipherAlg::kPbes1: name = "pbes1"; break;
    case CipherAlg::kPbes2: name = "pbes2"; break;
    case CipherAlg::kChaCha: name = "chacha"; break;
    default: return false;
    }
    return out.append(name);
}

// An unrecognised, empty or null name yields AES; only known, when supplied, tells that result
// from a real match.
int CryptDefs::encryptAlg_strToInt(const char *name, bool *known)
{
    if (known) *known = true;
    StringBuffer n;
    normalizeName(name, false, n);
    if (n.equals("aes") || n.beginsWith("rijn") || n.beginsWith("rjin")) return CipherAlg::kAes;
    // "blowfish" is the name of identifier 6, so it parses back to 6.
    if (n.equals("blowfish2") || n.equals("blowfish")) return CipherAlg::kBlowfish;
    if (n.equals("pbes1")) return CipherAlg::kPbes1;
    if (n.equals("pbes2")) return CipherAlg::kPbes2;
    if (n.equals("twofish")) return CipherAlg::kTwofish;
    if (n.equals("des") || n.equals("3des") || n.equals("tripledes") || n.equals("tdes")) return CipherAlg::kDes;
    if (n.equals("rc2")) return CipherAlg::kRc2;
    if (n.beginsWith("chacha")) return CipherAlg::kChaCha;
    // Containment lets "rc4", "arc4" and "arcfour" all match.
    if (n.containsSubstring("rc4") || n.containsSubstring("arcfour")) return CipherAlg::kArc4;
    if (n.equals("pki")) return CipherAlg::kPki;
    if (n.equals("none")) return CipherAlg::kNone;
    // The underscore survives because this parser uses the strict normalisation.
    if (n.equals("blowfish_old")) return CipherAlg::kBlowfishOld;
    if (known) *known = false;
    return CipherAlg::kAes;
}

// Never fails: an identifier other than the two tested below is named "hmac".
bool CryptDefs::macAlg_intToStr(int macId, StringBuffer &out)
{
    const char *name = "hmac";
    if (macId == MacAlg::kPoly1305) name = "poly1305";
    if (macId == MacAlg::kUmac) name = "umac";
    out.append(name);
    return true;
}

int CryptDefs::macAlg_strToInt(const char *name)
{
    StringBuffer n;
    normalizeName(name, false, n);
    if (n.equals("hmac")) return MacAlg::kHmac;
    if (n.beginsWith("poly")) return MacAlg::kPoly1305;
    if (n.equals("umac")) return MacAlg::kUmac;
    // An unknown name also gives HMAC, with no sign to the caller that nothing matched.
    return MacAlg::kHmac;
}

// ---------------------------------------------------------------------------------------------
// _vmHash naming

void _vmHash::hashName(int hashId, StringBuffer &out)
{
    out.clear();
    const HashRow *r = findRow(hashId);
    out.append(r ? r->display : "None");
}

void _vmHash::hashNameNoHyphen(int hashId, StringBuffer &out)
{
    hashName(hashId, out);
    out.replaceAllOccurances("-", nullptr);
}

void _vmHash::logHashName(int hashId, LogBase &log)
{
    StringBuffer name;
    hashName(hashId, name);
    log.LogDataSb("hashAlg", name);
}

unsigned int _vmHash::hashLen(int hashId)
{
    const HashRow *r = findRow(hashId);
    return r ? r->len : 16;
}

bool _vmHash::isSupported(int hashId)
{
    const HashRow *r = findRow(hashId);
    // Being listed is not enough: 6, 13 and 16 have names and lengths but no algorithm.
    return r && r->supported;
}

unsigned int _vmHash::outputLen(int hashId)
{
    if (!isSupported(hashId)) return 0;
    // Size raw output buffers with this, not hashLen: identifier 15 writes 20 bytes although its
    // length is 12.
    return hashId == HashAlg::kSha1_96 ? 20 : hashLen(hashId);
}

bool _vmHash::getPkcs1OidArcs(int hashId, unsigned int *arcs, int &count)
{
    const HashRow *r = findRow(hashId);
    if (!r || !r->oid || !arcs) return false;
    unsigned int tmp[9];
    int n = 0;
    // Nine arcs is both the room promised to callers and the longest case in the table:
    // "2.16.840.1.101.3.4.2.10" gives 2, 16, 840, 1, 101, 3, 4, 2, 10.
    for (const char *p = r->oid; *p && n < 9;) {
        unsigned int v = 0;
        while (*p >= '0' && *p <= '9') v = v * 10 + (unsigned int)(*p++ - '0');
        tmp[n++] = v;
        if (*p == '.') ++p;
    }
    // Copies only the arcs found, so for SHA-1, with six, the last three entries of the caller's
    // array keep their old values.
    memcpy(arcs, tmp, sizeof(unsigned int) * (size_t)n);
    count = n;
    return true;
}

bool _vmHash::getPkcs1OidText(int hashId, StringBuffer &out)
{
    out.clear();
    const HashRow *r = findRow(hashId);
    if (!r || !r->oid) return false;
    return out.append(r->oid);
}

int _vmHash::oidToHashAlg(const StringBuffer &oid)
{
    for (const HashRow &r : kHashRows)
        if (r.oid && oid.equals(r.oid)) return r.id;
    // The GOST OID also ends here, since it is not in the table.
    return 0;
}

int _vmHash::hashId(const char *name)
{
    // Must precede quickHashId, which reads the name without a null test.
    if (!name) return HashAlg::kSha1;
    if (const int quick = quickHashId(name)) return quick;
    if (isBlank(name)) return HashAlg::kSha1;
    StringBuffer n;
    normalizeName(name, true, n);
    // The order of these tests decides the result, because "sha196" contains "sha1" and "sha384"
    // contains "sha3". "SHA3-384" is not caught by the "sha384" test, as it normalises to
    // "sha3384".
    if (n.containsSubstring("sha196")) return HashAlg::kSha1_96;
    if (n.containsSubstring("sha1")) return HashAlg::kSha1;
    if (n.containsSubstring("sha384")) return HashAlg::kSha384;
    if (n.containsSubstring("sha3")) return sha3BySize(n);
    if (n.containsSubstring("sha256")) {
        if (n.containsSubstring("tree"))
            return n.containsSubstring("combine") ? HashAlg::kSha256TreeCombine : HashAlg::kSha256TreeHash;
        return HashAlg::kSha256;
    }
    if (n.containsSubstring("sha512")) return HashAlg::kSha512;
    if (n.containsSubstring("md5")) return HashAlg::kMd5;
    if (n.containsSubstring("ripemd128")) return HashAlg::kRipemd128;
    if (n.containsSubstring("ripemd160")) return HashAlg::kRipemd160;
    // Has to stay ahead of the "md2" test, because "ripemd256" contains "md2".
    if (n.containsSubstring("ripemd256")) return HashAlg::kRipemd256;
    if (n.containsSubstring("ripemd320")) return HashAlg::kRipemd320;
    if (n.containsSubstring("md2")) return HashAlg::kMd2;
    if (n.containsSubstring("md4")) return HashAlg::kMd4;
    if (n.containsSubstring("gost")) return HashAlg::kGost;
    return 0;
}

bool _vmHash::hashNameToOid(const char *name, StringBuffer &out)
{
    out.clear();
    const int id = hashId(name);
    // GOST gets its OID here although doHash has no algorithm for it, so success does not mean the
    // digest can be computed.
    if (id == HashAlg::kGost) return out.append(kGostOid);
    return getPkcs1OidText(id, out);
}

} // namespace velmora
