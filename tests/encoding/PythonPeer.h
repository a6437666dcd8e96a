// Runs Debian's /usr/bin/python3 on a byte string: the reference peer for the codecs and
// email modules (mac_arabic, euc_kr, UTF-16 with errors="replace", RFC 2047 headers).
// Header-only so that the encoding and foundation test programs can both use it.
#pragma once

#include <string>
#include <unistd.h>

#include "IconvPeer.h"

namespace velmora_test {

inline const char *pythonPath() { return "/usr/bin/python3"; }

inline bool pythonAvailable() { return access(pythonPath(), X_OK) == 0; }

struct PythonResult {
    std::string out;  // what the script wrote to standard output
    bool ok;          // the script ended with status 0
};

// Runs script with input on standard input (sys.stdin.buffer) and answers its standard output.
inline PythonResult runPython(const std::string &script, const std::string &input)
{
    const std::string &dir = iconvScratchDir();
    std::string in = dir + "/in", out = dir + "/out", py = dir + "/py";
    PythonResult r;
    r.ok = false;
    if (dir.empty() || !writeWholeFile(in, input) || !writeWholeFile(py, script))
        return r;
    std::string cmd = std::string(pythonPath()) + " '" + py + "' < '" + in + "' > '" + out + "' 2>/dev/null";
    r.ok = std::system(cmd.c_str()) == 0;
    r.out = readWholeFile(out);
    unlink(py.c_str());
    return r;
}

// input decoded from codec `from` with errors="replace" and encoded to codec `to`.
inline std::string pythonRecode(const std::string &input, const char *from, const char *to)
{
    std::string script = std::string("import sys\nd = sys.stdin.buffer.read().decode('") + from +
                         "', 'replace')\nsys.stdout.buffer.write(d.encode('" + to + "', 'surrogatepass'))\n";
    return runPython(script, input).out;
}

} // namespace velmora_test
