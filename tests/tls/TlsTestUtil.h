// Helpers shared by the TLS tests: a log that keeps its lines, heap ownership of API-frame
// objects, and hex conversion.
#pragma once

#include <string>
#include <vector>

#include "common/VectorFile.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace tlstest {

// Records errors as "E:text", information as "I:text" and data as "name=value".
class RecordingLog : public velmora::LogBase {
public:
    bool LogError(const char *text) override
    {
        lines.push_back(std::string("E:") + (text ? text : ""));
        return true;
    }
    bool LogInfo(const char *text) override
    {
        lines.push_back(std::string("I:") + (text ? text : ""));
        return true;
    }
    bool LogData(const char *name, const char *value) override
    {
        lines.push_back(std::string(name ? name : "") + "=" + (value ? value : ""));
        return true;
    }
    bool has(const std::string &line) const
    {
        for (const std::string &l : lines)
            if (l == line)
                return true;
        return false;
    }
    int count(const std::string &line) const
    {
        int n = 0;
        for (const std::string &l : lines)
            n += l == line;
        return n;
    }
    std::vector<std::string> lines;
};

// An API-frame object on the heap, released at scope end.
template <class T> struct Owned {
    T *p = new T();
    ~Owned() { p->decRefCount(); }
};

using vectors::toHex;
inline std::string toHex(const velmora::DataBuffer &b) { return toHex(b.getData2(), b.getSize()); }

inline velmora::DataBuffer fromHex(const std::string &h)
{
    velmora::DataBuffer b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        unsigned char c = (unsigned char)std::stoi(h.substr(i, 2), nullptr, 16);
        b.append(&c, 1);
    }
    return b;
}

} // namespace tlstest
