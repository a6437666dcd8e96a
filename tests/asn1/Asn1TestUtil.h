// Helpers of the ASN.1 tests: hex and byte conversions, files, tool runs, logs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "common/VectorFile.h"

namespace asn1test {

// Moves test data between files, shell commands and hex text as plain byte vectors, and turns a
// decoder's log calls into one searchable string. Hex strings keep a mismatch readable in test
// output. A file that cannot be opened gives false, while a command that cannot be started gives
// an empty vector, so callers check the flag or the size.
typedef std::vector<unsigned char> Bytes;

// Hex digits to bytes; anything else between them is skipped.
inline Bytes fromHex(const std::string &hex) { return vectors::fromHex(hex); }

// Writes upper-case digits, high half first, so 0x3C gives "3C"; expected strings in the tests
// must be upper case too.
inline std::string hexOf(const unsigned char *p, size_t n)
{
    static const char *d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string hexOf(const velmora::DataBuffer &db) { return hexOf(db.getData2(), db.getSize()); }
inline std::string hexOf(const Bytes &b) { return hexOf(b.data(), b.size()); }

// The output is emptied before the open, so a failed call leaves no old bytes behind; an empty
// file still returns true.
inline bool readFile(const std::string &path, Bytes &out)
{
    out.clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return true;
}

// The exit status is not passed on: an empty result means either no output or a command that did
// not start.
inline Bytes runCapture(const std::string &cmd)
{
    Bytes out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

inline bool toolAvailable(const char *name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// A log that keeps its error and information lines (one per line) for the tests to search.
class CaptureLog : public velmora::LogBase {
public:
    bool LogError(const char *text) override
    {
        m_text += "E:";
        m_text += text;
        m_text += "\n";
        return true;
    }
    bool LogInfo(const char *text) override
    {
        m_text += "I:";
        m_text += text;
        m_text += "\n";
        return true;
    }
    bool LogData(const char *name, const char *value) override
    {
        m_text += "D:";
        m_text += name;
        m_text += "=";
        // A null value is logged as an empty one, giving "D:name=".
        m_text += value ? value : "";
        m_text += "\n";
        return true;
    }
    bool has(const std::string &s) const { return m_text.find(s) != std::string::npos; }
    std::string m_text;
};

} // namespace asn1test
