// Shared helpers of the zip tests: a scratch directory, shell commands, files, and the
// archive object's log text.
#pragma once

#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/TestTools.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"
#include "common/TestSkip.h"

namespace ziptest {

using Bytes = std::vector<unsigned char>;

inline bool haveTool(const char *name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// The command that runs a 64-bit Windows program: wine64 on the PATH, or Debian's loader
// (the wine64 package installs it outside the PATH); empty when wine is not installed.
inline std::string wine64Command()
{
    if (haveTool("wine64"))
        return "wine64";
    if (access("/usr/lib/wine/wine64", X_OK) == 0)
        return "/usr/lib/wine/wine64";
    return std::string();
}

inline int run(const std::string &cmd) { return system((cmd + " >/dev/null 2>&1").c_str()); }

// A command's standard output and error (run with the shared tool runner's time limit).
inline std::string capture(const std::string &cmd)
{
    std::string out;
    testcommon::runTool(cmd + " 2>&1", nullptr, out);
    return out;
}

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

inline bool writeFile(const std::string &path, const Bytes &b)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = b.empty() || fwrite(b.data(), 1, b.size(), f) == b.size();
    fclose(f);
    return ok;
}

// n bytes from a seeded generator (the same for the same seed).
inline Bytes randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &c : b)
        c = (unsigned char)rng();
    return b;
}

inline bool writeText(const std::string &path, const std::string &s) { return writeFile(path, Bytes(s.begin(), s.end())); }

inline bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The scratch directories of one test program, removed with everything in them when it ends
// (a test that stops at a failed assertion leaves nothing behind either).
class TempDirs {
public:
    ~TempDirs()
    {
        for (const std::string &d : m_dirs)
            nftw(d.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    }
    void add(const std::string &d) { m_dirs.push_back(d); }

private:
    static int removeOne(const char *path, const struct stat *, int, struct FTW *)
    {
        remove(path);
        return 0;
    }
    std::vector<std::string> m_dirs;
};

inline TempDirs &tempDirs()
{
    static TempDirs dirs;
    return dirs;
}

inline std::string makeTempDir(const char *tag)
{
    std::string t = std::string("/tmp/vmzip_") + tag + "_XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    char *d = mkdtemp(buf.data());
    if (!d)
        return std::string();
    tempDirs().add(d);
    return std::string(d);
}

inline bool havePython() { return access("/usr/bin/python3", X_OK) == 0; }

// Runs a Python script (zipfile, struct, zlib imported; out is the path) that writes the
// archive at path.
inline bool pyZip(const std::string &path, const std::string &body)
{
    std::string script = path + ".py";
    writeText(script, "import zipfile, sys, struct, zlib\nout = sys.argv[1]\n" + body + "\n");
    return run("/usr/bin/python3 " + script + " " + path) == 0 && exists(path);
}

// A test with a temporary directory m_root (removed afterwards) holding an empty directory
// m_target to extract into; skipped without Debian's python3, which writes the archives.
class PyZipTest : public ::testing::Test {
protected:
    explicit PyZipTest(const char *tag) : m_tag(tag) {}
    void SetUp() override
    {
        if (!havePython())
            VM_SKIP(package) << "Debian's python3 not installed";
        m_root = makeTempDir(m_tag);
        m_target = m_root + "/target";
        mkdir(m_target.c_str(), 0755);
    }
    void TearDown() override
    {
        if (!m_root.empty())
            run("rm -rf " + m_root);
    }
    const char *m_tag;
    std::string m_root, m_target;
};

// A text argument built from a std::string.
class XS : public velmora::XString {
public:
    explicit XS(const std::string &s) { setFromUtf8(s.c_str()); }
};

inline std::string errorText(velmora::ClsBase &obj)
{
    velmora::XString t;
    obj.get_LastErrorText(t);
    return t.getUtf8();
}

// An archive object that releases itself.
struct ZipHolder {
    ZipHolder() : z(velmora::ClsZip::createNewCls()) {}
    ~ZipHolder()
    {
        if (z)
            z->deleteSelf();
    }
    velmora::ClsZip *operator->() { return z; }
    velmora::ClsZip *z;
};

struct EntryHolder {
    explicit EntryHolder(velmora::ClsZipEntry *p) : e(p) {}
    ~EntryHolder()
    {
        if (e)
            e->deleteSelf();
    }
    velmora::ClsZipEntry *operator->() { return e; }
    velmora::ClsZipEntry *e;
};

inline Bytes inflateEntry(velmora::ClsZipEntry *e, bool &ok)
{
    velmora::DataBuffer db;
    ok = e->Inflate(db, nullptr);
    return Bytes(db.getData2(), db.getData2() + db.getSize());
}

} // namespace ziptest
