// Helpers of the public-key tests: numbers from hex, hex of buffers, a log that keeps its
// texts for assertions, and test keys generated once per test program.
#pragma once

#include <sys/stat.h>

#include <ctype.h>

#include <map>
#include <string>

#include "RsaFuzzChecks.h"
#include "crypto/ToolRunner.h"
#include "crypto/VectorFile.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"
#include "pubkey/VelmoraMp.h"

namespace rsatest {

using velmora::DataBuffer;
using velmora::LogBase;
using velmora::LogNull;
using velmora::StringBuffer;
using velmora::mp_int;
using velmora::rsa_key;
using velmora::VelmoraMp;

inline bool fileExists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

inline void setHex(mp_int &m, const std::string &hex)
{
    const vectors::Bytes b = vectors::fromHex(hex);
    VelmoraMp::mpint_from_bytes(m, b.data(), (int)b.size());
}

inline std::string hexOf(const DataBuffer &db) { return vectors::toHex(db.getData2(), db.getSize()); }

inline std::string mpHex(const mp_int &m)
{
    StringBuffer sb;
    VelmoraMp::mpint_to_hex(m, sb);
    return sb.getString();
}

// Keeps every error, information and data text, one per line, for the assertions.
class LogCollect : public LogBase {
public:
    bool LogError(const char *t) override { return add(t); }
    bool LogInfo(const char *t) override { return add(t); }
    bool LogData(const char *name, const char *value) override
    {
        m_text += name;
        m_text += ": ";
        m_text += value ? value : "";
        m_text += "\n";
        return true;
    }
    bool has(const char *t) const { return m_text.find(t) != std::string::npos; }
    const std::string &text() const { return m_text; }

private:
    bool add(const char *t)
    {
        m_text += t ? t : "";
        m_text += "\n";
        return true;
    }
    std::string m_text;
};

inline rsa_key &generatedKey(int bits)
{
    rsa_key *k = new rsa_key();
    LogNull log;
    velmora::Rsa2::make_key_bits(bits, 65537, *k, log);
    return *k;
}

inline rsa_key &testKey2048()
{
    static rsa_key &k = generatedKey(2048);
    return k;
}

// A modulus whose bit length is 1 mod 8: the PSS encoded block is one byte shorter.
inline rsa_key &testKeyOdd()
{
    static rsa_key &k = generatedKey(2049);
    return k;
}

// The numbers printed by "openssl rsa -text -noout" (or "openssl rsa -pubin -text -noout"),
// by their names: modulus, publicExponent, privateExponent, prime1, prime2, exponent1,
// exponent2, coefficient (hex without colons).
inline std::map<std::string, std::string> opensslNumbers(const std::string &cmd)
{
    std::map<std::string, std::string> out;
    std::string text;
    if (!tools::run(cmd + " 2>/dev/null", text)) return out;
    std::string cur;
    for (const std::string &line : tools::lines(text)) {
        if (line.empty()) continue;
        if (line[0] != ' ') {
            const size_t colon = line.find(':');
            cur = line.substr(0, colon);
            if (cur == "Modulus") cur = "modulus";
            if (cur == "Exponent") cur = "publicExponent";
            if (cur == "publicExponent" || cur == "Exponent") {
                // "publicExponent: 65537 (0x10001)"
                const size_t x = line.find("(0x");
                std::string h = x == std::string::npos ? "" : line.substr(x + 3, line.find(')') - x - 3);
                if (h.size() % 2) h = "0" + h;
                out["publicExponent"] = h;
                cur.clear();
            }
            continue;
        }
        if (cur.empty()) continue;
        for (char c : line)
            if (isxdigit((unsigned char)c)) out[cur] += c;
    }
    return out;
}

// The key of openssl's numbers.
inline bool keyFromOpenssl(const std::map<std::string, std::string> &m, rsa_key &key)
{
    auto get = [&](const char *k) { auto it = m.find(k); return it == m.end() ? std::string() : it->second; };
    if (get("modulus").empty()) return false;
    key.clearRsaKey();
    setHex(key.n, get("modulus"));
    setHex(key.e, get("publicExponent"));
    if (!get("prime1").empty()) {
        setHex(key.d, get("privateExponent"));
        setHex(key.p, get("prime1"));
        setHex(key.q, get("prime2"));
        setHex(key.dP, get("exponent1"));
        setHex(key.dQ, get("exponent2"));
        setHex(key.qInv, get("coefficient"));
        key.m_isPrivate = 1;
    }
    return true;
}

inline bool sameNumbers(const rsa_key &a, const rsa_key &b) { return rsafuzz::sameKey(a, b); }

const char *const kOpenssl = "/usr/bin/openssl";

} // namespace rsatest
