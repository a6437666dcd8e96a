// Helpers of the data-stream tests: scratch files, deterministic random bytes, the Python
// reference checksums, and small instrumented outputs and transforms.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FsTestUtil.h"
#include "foundation/LogBase.h"
#include "system/DataOutput.h"
#include "system/DataTransform.h"
#include "system/IoParams.h"

namespace streamtest {

inline std::string randomBytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)(x >> 24);
    }
    return s;
}

using fstest::runCapture;

inline bool havePython() { return access("/usr/bin/python3", X_OK) == 0; }

// zlib.crc32 and zlib.adler32 of a file, from Python.
inline bool pythonChecksums(const std::string &path, unsigned long &crc, unsigned long &adler)
{
    bool ok = false;
    std::string out = runCapture("/usr/bin/python3 -c \"import zlib,sys; d=open(sys.argv[1],'rb').read(); "
                                 "print(zlib.crc32(d), zlib.adler32(d))\" '" + path + "'",
                                 ok);
    if (!ok)
        return false;
    return sscanf(out.c_str(), "%lu %lu", &crc, &adler) == 2;
}

// Records every chunk the sink receives; can refuse after a number of chunks, or raise the
// log's abort request after a number of chunks.
class RecordingOutput : public velmora::_vmOutput {
public:
    std::string data;
    std::vector<unsigned> chunks;
    int failAfter = -1;
    int abortAfter = -1;
    velmora::LogBase *abortLog = nullptr;
    bool _writeBytes(const char *p, unsigned n, velmora::_vmIoParams &, velmora::LogBase &) override
    {
        if (failAfter >= 0 && (int)chunks.size() >= failAfter)
            return false;
        data.append(p, n);
        chunks.push_back(n);
        if (abortAfter >= 0 && (int)chunks.size() == abortAfter && abortLog)
            abortLog->m_abortCurrent = true;
        return true;
    }
};

// XOR with a running key byte; can fail on the n-th call.
class XorTransform : public velmora::DataTransform {
public:
    unsigned char key;
    int calls = 0;
    int failOnCall = -1;
    std::vector<unsigned> sizes;
    bool *deleted = nullptr;
    explicit XorTransform(unsigned char k = 0x5A) : key(k) {}
    ~XorTransform() override
    {
        if (deleted)
            *deleted = true;
    }
    bool apply(unsigned char *d, unsigned n)
    {
        ++calls;
        sizes.push_back(n);
        if (failOnCall >= 0 && calls == failOnCall)
            return false;
        for (unsigned i = 0; i < n; ++i)
            d[i] ^= key++;
        return true;
    }
    bool _transformDecode(unsigned char *d, unsigned n, velmora::LogBase &) override { return apply(d, n); }
    bool _transformEncode(unsigned char *d, unsigned n, velmora::LogBase &) override { return apply(d, n); }
};

inline std::string xorWith(const std::string &in, unsigned char key)
{
    std::string s = in;
    for (auto &c : s)
        c = (char)((unsigned char)c ^ key++);
    return s;
}

// Captures the error lines of a call.
class ErrLog : public velmora::LogBase {
public:
    std::vector<std::string> errors;
    bool LogError(const char *t) override
    {
        errors.push_back(t ? t : "");
        return true;
    }
    bool has(const std::string &t) const
    {
        for (auto &e : errors)
            if (e == t)
                return true;
        return false;
    }
};

} // namespace streamtest
