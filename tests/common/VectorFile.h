// Reader for test-vector files: the NIST CAVP response format ("KEY = value" lines, records
// separated by blank lines or started by a new COUNT, "[NAME = value]" section headers, a bare
// "[ENCRYPT]"/"[DECRYPT]" header kept as headers["op"], a "FAIL" line marking the record,
// "#" comments) that the RFC and generated files share. A record also carries the section
// headers in force when it started. "Repeat = N x HH" stands for N copies of byte 0xHH.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vectors {

using Bytes = std::vector<unsigned char>;

struct Record {
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> headers;
    bool fail = false;

    bool has(const std::string &k) const { return fields.count(k) != 0; }
    const std::string &get(const std::string &k) const
    {
        static const std::string empty;
        auto it = fields.find(k);
        return it == fields.end() ? empty : it->second;
    }
    long num(const std::string &k) const { return strtol(get(k).c_str(), nullptr, 10); }
    long header(const std::string &k) const
    {
        auto it = headers.find(k);
        return it == headers.end() ? -1 : strtol(it->second.c_str(), nullptr, 10);
    }
};

inline Bytes fromHex(const std::string &h)
{
    Bytes out;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int hi = -1;
    for (char c : h) {
        const int v = val(c);
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back((unsigned char)(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

inline std::string toHex(const unsigned char *p, size_t n)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string toHex(const Bytes &b) { return toHex(b.data(), b.size()); }

inline std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Loads every record of a file; an empty vector when the file cannot be opened.
inline std::vector<Record> load(const std::string &path)
{
    std::vector<Record> out;
    std::ifstream in(path);
    if (!in) return out;
    std::map<std::string, std::string> headers;
    Record cur;
    auto flush = [&]() {
        if (!cur.fields.empty()) out.push_back(cur);
        cur = Record();
        cur.headers = headers;
    };
    cur.headers = headers;
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty()) {
            flush();
            continue;
        }
        if (line[0] == '#') continue;
        if (line[0] == '[') {
            flush();
            std::string inner = line.substr(1, line.size() > 2 ? line.size() - 2 : 0);
            size_t eq = inner.find('=');
            if (eq != std::string::npos)
                headers[trim(inner.substr(0, eq))] = trim(inner.substr(eq + 1));
            else
                headers["op"] = trim(inner);
            cur.headers = headers;
            continue;
        }
        if (line == "FAIL") {
            cur.fail = true;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        if ((key == "COUNT" || key == "Count") && !cur.fields.empty()) flush();
        cur.fields[key] = trim(line.substr(eq + 1));
    }
    flush();
    return out;
}

// The message of a record: "Msg" hex (cut to Len bits / 8 bytes when Len is given, so the
// "00" placeholder of the empty message becomes empty), or "Repeat = N x HH".
inline Bytes message(const Record &r)
{
    if (r.has("Repeat")) {
        const std::string &v = r.get("Repeat");
        long n = strtol(v.c_str(), nullptr, 10);
        size_t x = v.find('x');
        unsigned char b = (unsigned char)strtol(v.c_str() + x + 1, nullptr, 16);
        return Bytes((size_t)n, b);
    }
    Bytes m = fromHex(r.get("Msg"));
    if (r.has("Len")) {
        size_t bytes = (size_t)r.num("Len") / 8;
        if (m.size() > bytes) m.resize(bytes);
    }
    return m;
}

#ifdef VELMORA_TEST_DATA_DIR
inline std::string dataPath(const std::string &rel) { return std::string(VELMORA_TEST_DATA_DIR) + "/" + rel; }
#endif

} // namespace vectors
