// Helpers of the PKCS tests: a scratch directory with openssl at hand, PEM loading through
// the container, and a log that keeps its texts for assertions.
#pragma once

#include <cstdio>
#include <string>

#include "common/TestFiles.h"
#include "crypto/ToolRunner.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pkcs/ClsPem.h"
#include "pkcs/PemSplitter.h"
#include "pkcs/UnshroudedKey2.h"

namespace pkcstest {

using velmora::DataBuffer;

const char *const kOpenssl = "/usr/bin/openssl";

class LogKeep : public velmora::LogBase {
public:
    bool LogError(const char *t) override { return add("E:", t); }
    bool LogInfo(const char *t) override { return add("I:", t); }
    bool LogData(const char *name, const char *value) override
    {
        m_text += std::string(name ? name : "") + ": " + (value ? value : "") + "\n";
        return true;
    }
    bool has(const std::string &s) const { return m_text.find(s) != std::string::npos; }
    std::string m_text;

private:
    bool add(const char *kind, const char *t)
    {
        m_text += std::string(kind) + (t ? t : "") + "\n";
        return true;
    }
};

// Runs a shell command (stderr joined); the output.
inline std::string sh(const std::string &cmd)
{
    std::string out;
    tools::run(cmd + " 2>&1", out);
    return out;
}

inline bool shOk(const std::string &cmd)
{
    std::string out;
    return tools::run(cmd + " >/dev/null 2>&1", out);
}

// Writes the shell script into dir as make.sh and runs it there; false (the output shown,
// named by what) when it fails.
inline bool runScriptIn(const std::string &dir, const std::string &script, const char *what)
{
    tools::writeText(dir + "/make.sh", "set -e; cd '" + dir + "'\n" + script);
    std::string out;
    if (tools::run("/bin/sh '" + dir + "/make.sh' 2>&1", out))
        return true;
    fprintf(stderr, "%s: %s\n", what, out.c_str());
    return false;
}

inline std::string readAll(const std::string &path) { return testcommon::readFile(path); }

inline std::string hex(const DataBuffer &db)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < db.getSize(); ++i) {
        s += d[db.byteAt(i) >> 4];
        s += d[db.byteAt(i) & 15];
    }
    return s;
}

inline std::string hexOfFile(const std::string &path)
{
    std::string b = readAll(path);
    DataBuffer db;
    db.append(b.data(), (unsigned)b.size());
    return hex(db);
}

// Loads PEM text into a new container; null (with the log kept) when loading fails.
inline velmora::ClsPem *loadPemText(const std::string &text, const std::string &password, velmora::LogBase &log)
{
    velmora::ClsPem *pem = velmora::ClsPem::createNewCls();
    velmora::XString t, pw;
    t.appendUtf8(text.c_str());
    pw.appendUtf8(password.c_str());
    if (!pem->loadPem(t, pw, nullptr, log)) {
        pem->deleteSelf();
        return nullptr;
    }
    return pem;
}

// The first private key's DER of a PEM file, in hex; "" when it does not load.
inline std::string firstKeyHex(const std::string &path, const std::string &password, velmora::LogBase &log)
{
    velmora::ClsPem *pem = loadPemText(readAll(path), password, log);
    if (!pem)
        return "";
    std::string h;
    if (velmora::UnshroudedKey2 *k = pem->getPrivateKey_doNotDelete(0))
        h = hex(k->m_keyDer);
    pem->deleteSelf();
    return h;
}

} // namespace pkcstest
