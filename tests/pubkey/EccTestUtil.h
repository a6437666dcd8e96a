// Helpers of the EC tests: the CAVP files read by section, numbers from hex, hashes by CAVP
// name, a test random generator, and the list of curves.
#pragma once

#include <ctype.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "crypto/GeneratorInterface.h"
#include "crypto/Hash.h"
#include "crypto/HashAlgorithms.h"
#include "common/VectorFile.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/EccKey.h"
#include "pubkey/VelmoraMp.h"

namespace ecctest {

using velmora::_vmEccCurve;
using velmora::_vmEccKey;
using velmora::_vmEccPoint;
using velmora::DataBuffer;
using velmora::LogBase;
using velmora::LogNull;
using velmora::mp_int;
using velmora::StringBuffer;
using velmora::VelmoraMp;

static const std::string kVecRoot = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/";
static const std::string kEcdsaDir = kVecRoot + "ECDSA/";
static const std::string kEcdhDir = kVecRoot + "ECDH/";

static const char *const kAllCurves[] = {"secp256r1",       "secp384r1",       "secp521r1",       "secp256k1",
                                         "secp192r1",       "secp224r1",       "brainpoolp160r1", "brainpoolp192r1",
                                         "brainpoolp224r1", "brainpoolp256r1", "brainpoolp320r1", "brainpoolp384r1",
                                         "brainpoolp512r1"};

struct Rec {
    std::string section;
    std::map<std::string, std::string> f;
};

// Records of a CAVP file with the bracketed section line in force ("P-256,SHA-256").
inline std::vector<Rec> loadSections(const std::string &path)
{
    std::vector<Rec> out;
    std::ifstream in(path);
    if (!in) return out;
    std::string line, section;
    Rec cur;
    auto flush = [&]() {
        if (!cur.f.empty()) out.push_back(cur);
        cur = Rec();
        cur.section = section;
    };
    while (std::getline(in, line)) {
        line = vectors::trim(line);
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        if (line[0] == '[') {
            const std::string inner = line.substr(1, line.size() - 2);
            // Sub-headings ("[B.4.2 Key Pair ...]", "[Curve selected: ...]") keep the section.
            if (inner.find(':') != std::string::npos || inner.find('=') != std::string::npos ||
                inner.rfind("B.", 0) == 0)
                continue;
            flush();
            section = inner;
            cur.section = section;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        cur.f[vectors::trim(line.substr(0, eq))] = vectors::trim(line.substr(eq + 1));
    }
    flush();
    return out;
}

inline bool splitSection(const std::string &s, std::string &curve, std::string &hash)
{
    const size_t c = s.find(',');
    if (c == std::string::npos) return false;
    curve = s.substr(0, c);
    hash = s.substr(c + 1);
    if (curve == "K-256") curve = "secp256k1";
    return curve.rfind("P-", 0) == 0 || curve == "secp256k1";
}

inline bool hashOf(const std::string &name, const vectors::Bytes &msg, DataBuffer &out)
{
    int id = 0;
    if (name == "SHA-1") id = velmora::HashAlg::kSha1;
    else if (name == "SHA-256") id = velmora::HashAlg::kSha256;
    else if (name == "SHA-384") id = velmora::HashAlg::kSha384;
    else if (name == "SHA-512") id = velmora::HashAlg::kSha512;
    else return false;  // SHA-224 is not in the library
    return velmora::_vmHash::doHash(msg.data(), (unsigned)msg.size(), id, out);
}

inline mp_int mpFromHex(const std::string &hex)
{
    mp_int m;
    const vectors::Bytes b = vectors::fromHex(hex.size() % 2 ? "0" + hex : hex);
    VelmoraMp::mpint_from_bytes(m, b.data(), (int)b.size());
    return m;
}

inline std::string mpHex(const mp_int &m)
{
    StringBuffer sb;
    VelmoraMp::mpint_to_hex(m, sb);
    return sb.getString();
}

inline std::string hexOf(const DataBuffer &db) { return vectors::toHex(db.getData2(), db.getSize()); }

inline std::string lower(std::string s)
{
    for (char &c : s) c = (char)tolower((unsigned char)c);
    return s;
}

inline void appendFixed(const std::string &hex, int width, DataBuffer &out)
{
    VelmoraMp::mpint_to_db_fixed(mpFromHex(hex), (unsigned)width, out);
}

// Random bytes for the tests (not for keys that matter).
class TestPrng : public velmora::_vmPrng {
public:
    bool prng_read(unsigned int n, DataBuffer &out, LogBase &) override
    {
        for (unsigned i = 0; i < n; ++i) out.appendChar((unsigned char)(m_rng() & 0xFF));
        return true;
    }

private:
    std::mt19937_64 m_rng{std::random_device{}()};
};

} // namespace ecctest
