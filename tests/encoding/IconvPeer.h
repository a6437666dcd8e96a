// Runs the system's iconv on a byte string: the reference peer for charset conversions.
// Header-only so that the encoding and foundation test programs can both use it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "common/TestFiles.h"

namespace velmora_test {

struct IconvResult {
    std::string out;  // what `iconv -c` writes (invalid and unrepresentable input dropped)
    bool clean;       // plain `iconv` converts the whole input without error
};

inline bool iconvAvailable()
{
    return std::system("command -v iconv >/dev/null 2>&1") == 0;
}

inline std::string readWholeFile(const std::string &path) { return testcommon::readFile(path); }
inline bool writeWholeFile(const std::string &path, const std::string &data) { return testcommon::writeFile(path, data); }

// A private scratch directory for the process, made on first use and removed at exit.
struct IconvScratch {
    std::string dir;
    IconvScratch()
    {
        char tmpl[] = "/tmp/velmora-iconv-XXXXXX";
        const char *d = mkdtemp(tmpl);
        if (d)
            dir = d;
    }
    ~IconvScratch()
    {
        if (dir.empty())
            return;
        for (const char *f : {"/in", "/out", "/rc"})
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
    }
};

inline const std::string &iconvScratchDir()
{
    static IconvScratch scratch;
    return scratch.dir;
}

// Converts input from one iconv charset name to another.
inline IconvResult runIconv(const std::string &input, const char *from, const char *to)
{
    const std::string &dir = iconvScratchDir();
    std::string in = dir + "/in", out = dir + "/out", rc = dir + "/rc";
    IconvResult r;
    r.clean = false;
    if (dir.empty() || !writeWholeFile(in, input))
        return r;
    std::string cmd = std::string("iconv -c -f ") + from + " -t " + to + " '" + in + "' > '" + out +
                      "' 2>/dev/null; iconv -f " + from + " -t " + to + " '" + in +
                      "' >/dev/null 2>&1; echo $? > '" + rc + "'";
    if (std::system(cmd.c_str()) != 0)
        return r;
    r.out = readWholeFile(out);
    r.clean = readWholeFile(rc) == "0\n";
    return r;
}

// UTF-8 texts for conversion corpora: ASCII, Latin-1, the Windows-1252 extras, box drawing
// and Greek of code page 437, CJK and Cyrillic, characters above U+FFFF, control characters,
// a U+FEFF inside the text.
inline std::vector<std::string> corpusTexts()
{
    return {
        "Hello, world",
        "h\xC3\xA9llo w\xC3\xB6rld \xC2\xA0\xC2\xBF\xC3\xBF",
        "\xE2\x82\xAC\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xC5\xA0\xC5\x92\xC5\xBD"
        "\xE2\x80\x98\xE2\x80\x99\xE2\x84\xA2\xC5\xB8",
        "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x95\x91\xE2\x96\x91\xE2\x96\x92\xE2\x96\x88 "
        "\xCE\xB1\xCE\xB2\xCE\x93\xCE\xA3\xCE\xA9 \xE2\x88\x9E",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E and \xD0\x9F\xD1\x80\xD0\xB8",
        "smile \xF0\x9F\x98\x80 clef \xF0\x9D\x84\x9E max \xF4\x8F\xBF\xBF",
        "tab\tcr\rlf\n\x01\x1F\x7F",
        "mid \xEF\xBB\xBF mark",
    };
}

} // namespace velmora_test
