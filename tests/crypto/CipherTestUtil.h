// Helpers of the cipher tests: hex and DataBuffer conversions, a reader for the NIST CAVP
// response files of the python3-cryptography-vectors package (which keeps the bare "FAIL"
// lines of decryption files), and a capturing log.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/VectorFile.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace ct {

using Bytes = std::vector<unsigned char>;

inline Bytes hex(const std::string &h) { return vectors::fromHex(h); }
using vectors::toHex;
inline std::string toHex(const velmora::DataBuffer &b) { return toHex(b.getData2(), b.getSize()); }

inline void set(velmora::DataBuffer &db, const Bytes &b)
{
    db.clear();
    if (!b.empty()) db.append(b.data(), (unsigned)b.size());
}

inline velmora::DataBuffer *newDb(const Bytes &b)
{
    auto *db = new velmora::DataBuffer();
    set(*db, b);
    return db;
}

inline Bytes bytes(const velmora::DataBuffer &db)
{
    return Bytes(db.getData2(), db.getData2() + db.getSize());
}

inline Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto &x : b) x = (unsigned char)g();
    return b;
}

// One record of a response file with the section headers in force.
struct Record {
    std::map<std::string, std::string> f;
    std::map<std::string, std::string> h;
    bool fail = false;
    bool has(const std::string &k) const { return f.count(k) != 0; }
    Bytes bin(const std::string &k) const
    {
        auto it = f.find(k);
        return it == f.end() ? Bytes() : hex(it->second);
    }
    long hnum(const std::string &k) const
    {
        auto it = h.find(k);
        return it == h.end() ? -1 : strtol(it->second.c_str(), nullptr, 10);
    }
};

using vectors::trim;

// Records of a file (the shared reader, common/VectorFile.h); a "[ENCRYPT]"/"[DECRYPT]" header
// is kept as h["op"].
inline std::vector<Record> load(const std::string &path)
{
    std::vector<Record> out;
    for (const vectors::Record &v : vectors::load(path)) {
        Record r;
        r.f = v.fields;
        r.h = v.headers;
        r.fail = v.fail;
        out.push_back(r);
    }
    return out;
}

inline const char *vectorRoot() { return "/usr/lib/python3/dist-packages/cryptography_vectors"; }

inline bool haveVectors()
{
    struct stat st;
    return stat(vectorRoot(), &st) == 0;
}

inline std::string vec(const std::string &rel) { return std::string(vectorRoot()) + "/" + rel; }

// A log that keeps every error, info and data line, for checking messages.
class CaptureLog : public velmora::LogBase {
public:
    bool LogError(const char *t) override
    {
        errors.push_back(t ? t : "");
        all += std::string("E:") + (t ? t : "") + "\n";
        return true;
    }
    bool LogInfo(const char *t) override
    {
        all += std::string("I:") + (t ? t : "") + "\n";
        return true;
    }
    bool LogData(const char *n, const char *v) override
    {
        all += std::string("D:") + (n ? n : "") + "=" + (v ? v : "") + "\n";
        return true;
    }
    bool hasError(const std::string &s) const
    {
        for (auto &e : errors)
            if (e == s) return true;
        return false;
    }
    std::vector<std::string> errors;
    std::string all;
};

} // namespace ct
