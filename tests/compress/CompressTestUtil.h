// Shared helpers of the compression tests: a log that keeps its errors, a growing sink,
// reference encoders from zlib (the peer the decoder must agree with) and test data.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "common/TestFiles.h"
#include "compress/ByteSink.h"
#include "foundation/LogBase.h"

namespace vmtest {

using Bytes = std::vector<unsigned char>;

// Supplies what the compression tests share: a recording log, a collecting sink, a bit writer for
// hand-made deflate streams, zlib as reference coder, repeatable data, and file and shell helpers.
// TestLog and VecSink are handed to the code under test and inspected afterwards. Both only ever
// add to what they hold, so a test that wants the effect of one call uses a new object. Reference
// compression aborts the process on an error, while reference decoding returns false, since
// refusing a stream is a valid answer there.
class TestLog : public velmora::LogBase {
public:
    bool LogError(const char *t) override
    {
        // Null counts as empty text, because adding a null char pointer to a std::string is
        // undefined. The newline still records the call.
        errors += t ? t : "";
        errors += "\n";
        return true;
    }
    bool LogInfo(const char *t) override
    {
        infos += t ? t : "";
        infos += "\n";
        return true;
    }
    bool LogData(const char *n, const char *v) override
    {
        // Stored as name=value with a newline, so hasData can look for a name together with the
        // start of its value.
        data += std::string(n ? n : "") + "=" + (v ? v : "") + "\n";
        return true;
    }
    bool hasError(const std::string &s) const { return errors.find(s) != std::string::npos; }
    bool hasData(const std::string &s) const { return data.find(s) != std::string::npos; }
    std::string errors, infos, data;
};

class VecSink : public velmora::ByteSink {
public:
    bool sinkBytes(const unsigned char *p, unsigned n, velmora::LogBase &) override
    {
        // A chunk that would pass the limit is refused whole: with failAfter 100 and 90 bytes
        // held, 10 more are taken but 11 are not. A negative limit means none.
        if (failAfter >= 0 && (long long)bytes.size() + n > failAfter)
            return false;
        bytes.insert(bytes.end(), p, p + n);
        return true;
    }
    Bytes bytes;
    long long failAfter = -1;
};

inline Bytes toBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Bits of a deflate stream, least significant first; Huffman codes go most significant first.
struct DeflateBitWriter {
    Bytes out;
    // Holds bits not yet written out, the oldest lowest. Between calls n is below 8.
    uint64_t acc = 0;
    unsigned n = 0;
    void bits(uint32_t value, unsigned count)
    {
        // The value is not masked, so it must fit in count bits or it would spill into the next
        // field. Example: bits(1, 1) and then bits(2, 2) give acc = 1 + (2 << 1) = 5 with n = 3.
        acc |= (uint64_t)value << n;
        n += count;
        while (n >= 8) {
            out.push_back((unsigned char)acc);
            acc >>= 8;
            n -= 8;
        }
    }
    void code(uint32_t c, unsigned len)
    {
        // Sends the top bit first by going from len - 1 down to 0: code 110 of length 3 goes out
        // as 1, 1, 0.
        for (unsigned i = len; i-- > 0;)
            bits((c >> i) & 1, 1);
    }
    // The bytes written, the last one padded with zero bits.
    Bytes flush()
    {
        // A whole last byte gets no padding, so a second flush adds nothing.
        if (n)
            bits(0, 8 - n);
        return out;
    }
};

// windowBits: -15 raw, 15 zlib, 31 gzip.
inline Bytes zlibCompress(const Bytes &in, int level, int windowBits, int strategy = Z_DEFAULT_STRATEGY,
                          int memLevel = 8)
{
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, windowBits, memLevel, strategy) != Z_OK)
        abort();
    // deflateBound covers the worst case for a single call, so one deflate with Z_FINISH must
    // reach the end.
    Bytes out(deflateBound(&s, (uLong)in.size()) + 64);
    s.next_in = const_cast<unsigned char *>(in.data());
    s.avail_in = (uInt)in.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    if (deflate(&s, Z_FINISH) != Z_STREAM_END)
        abort();
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Decodes with zlib; false on any error or an incomplete stream.
inline bool zlibDecompress(const Bytes &in, int windowBits, Bytes &out)
{
    z_stream s{};
    if (inflateInit2(&s, windowBits) != Z_OK)
        return false;
    out.clear();
    unsigned char buf[65536];
    s.next_in = const_cast<unsigned char *>(in.data());
    s.avail_in = (uInt)in.size();
    int r;
    do {
        s.next_out = buf;
        s.avail_out = sizeof(buf);
        r = inflate(&s, Z_NO_FLUSH);
        // Output is kept even if this call reports an error, so out may hold partial data when the
        // result is false.
        out.insert(out.end(), buf, buf + (sizeof(buf) - s.avail_out));
    } while (r == Z_OK && (s.avail_in || s.avail_out == 0));
    inflateEnd(&s);
    // Input that runs out early leaves r at Z_OK or Z_BUF_ERROR, which gives false. Bytes after
    // the end of the stream are ignored.
    return r == Z_STREAM_END;
}

// Mixed test data: text-like runs, random bytes, long repeats.
inline Bytes mixedData(size_t n, unsigned seed)
{
    // The standard fixes the output of mt19937, so the same n and seed give the same bytes on each
    // platform.
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(n);
    static const char *words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog ",
                                  "velmora ", "inflate ", "\r\n", "<tag>", "</tag>", "0123456789"};
    while (out.size() < n) {
        // Of ten kinds, 0 to 4 give words, 5 to 7 random bytes, 8 one repeated byte and 9 a copy
        // of earlier output. For words, run counts words and not bytes.
        unsigned kind = rng() % 10;
        size_t run = 1 + rng() % 2000;
        if (kind < 5) {
            for (size_t i = 0; i < run && out.size() < n; ++i) {
                const char *w = words[rng() % 14];
                while (*w && out.size() < n)
                    out.push_back((unsigned char)*w++);
            }
        } else if (kind < 8) {
            for (size_t i = 0; i < run && out.size() < n; ++i)
                out.push_back((unsigned char)rng());
        } else if (kind == 8) {
            unsigned char c = (unsigned char)rng();
            for (size_t i = 0; i < run && out.size() < n; ++i)
                out.push_back(c);
        } else if (!out.empty()) {
            // The distance stays within 32768, the reach of a deflate match. It may be shorter
            // than the run, so the copy overlaps itself: distance 1 repeats the last byte.
            size_t dist = 1 + rng() % (out.size() < 32768 ? out.size() : 32768);
            for (size_t i = 0; i < run && out.size() < n; ++i)
                out.push_back(out[out.size() - dist]);
        }
    }
    return out;
}

inline std::string tempPath(const std::string &name)
{
    const char *t = getenv("TMPDIR");
    std::string dir = t ? t : "/tmp";
    // The process id keeps test programs running side by side apart; within one process the same
    // name gives the same path.
    return dir + "/vmcompress_" + std::to_string((long)getpid()) + "_" + name;
}

inline bool writeFile(const std::string &path, const Bytes &b)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first so that the file is closed after a short write too, and so that an error
    // in the final flush counts as failure.
    return fclose(f) == 0 && ok;
}

inline bool readFile(const std::string &path, Bytes &b)
{
    std::string s;
    bool ok = testcommon::readFile(path, s);
    b.assign(s.begin(), s.end());
    return ok;
}

inline bool haveTool(const char *name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// Returns the raw status from system, which on POSIX is not the plain exit code, so compare it
// with 0 only.
inline int runShell(const std::string &cmd) { return system(cmd.c_str()); }

} // namespace vmtest
