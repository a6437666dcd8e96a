// Zip reading through the public handle (VmZip) against its peers, alternating within one
// process, the order swapped every round (see BenchRounds.h for the counters):
//  - extracting a 1 GiB mixed tree (text, repetitive binary, random data; deflate) with
//    OpenZip + Extract against `unzip -o -q`;
//  - opening an archive of 200,000 entries and looking up every name with GetEntryByName
//    against libzip (zip_open + zip_name_locate; its hashed, case-sensitive lookup against
//    our hashed, case-insensitive one), and the same below the handle for the split of the
//    cost. libzip converts every entry's DOS time with mktime, which with TZ unset makes
//    glibc stat /etc/localtime each time: run it with TZ set (TZ=UTC) for libzip's real speed;
//  - extracting the same tree stored as WinZip AES-256 entries against `7zz x`.
// The fixtures are made once with Python's zipfile and 7zz, under VMZIP_BENCH_DIR (default
// /tmp/vmzip_bench; delete it afterwards); VMZIP_BENCH_MB sets the size of the tree in MiB
// (default 1024). Output directories are removed between runs, outside the timing.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchRounds.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "zip/ClsZip.h"
#include "zip/VmZip.h"
#include "zip/VmZipEntry.h"
#ifdef VELMORA_HAVE_LIBZIP
#include <zip.h>
#endif

namespace {

std::string benchDir()
{
    const char *d = getenv("VMZIP_BENCH_DIR");
    return d && *d ? d : "/tmp/vmzip_bench";
}

const std::string kDir = benchDir();
const int kMany = 200000;

bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

long long treeBytes() { return envMegabytes("VMZIP_BENCH_MB", 1024); }

void makeFixtures()
{
    if (exists(kDir + "/ready"))
        return;
    const std::string vars = "total = " + std::to_string(treeBytes()) + "\nd = '" + kDir + "'\nmany = " +
                             std::to_string(kMany) + "\n";
    const char *body = "import os, random, zipfile\n"
          "random.seed(1)\n"
          "src = d + '/tree'\n"
          "done = 0; i = 0\n"
          "while done < total:\n"
          "    sub = '%s/d%02d' % (src, i % 20)\n"
          "    os.makedirs(sub, exist_ok=True)\n"
          "    n = min(200000 + (i * 7919) % 400000, total - done)\n"
          "    if i % 3 == 0:\n"
          "        data = (('line %d of a text file with words\\n' % i).encode() * (n // 30 + 1))[:n]\n"
          "    elif i % 3 == 1:\n"
          "        data = (random.randbytes(n // 8 + 1) * 8)[:n]\n"
          "    else:\n"
          "        data = os.urandom(n)\n"
          "    open('%s/f%04d.bin' % (sub, i), 'wb').write(data)\n"
          "    done += n; i += 1\n"
          "z = zipfile.ZipFile(d + '/tree.zip', 'w', zipfile.ZIP_DEFLATED)\n"
          "for root, dirs, files in os.walk(src):\n"
          "    for fn in sorted(files):\n"
          "        p = os.path.join(root, fn)\n"
          "        z.write(p, os.path.relpath(p, src))\n"
          "z.close()\n"
          "z = zipfile.ZipFile(d + '/many.zip', 'w', allowZip64=True)\n"
          "for i in range(many):\n"
          "    z.writestr('dir%03d/file%06d.txt' % (i % 500, i), b'x')\n"
          "z.close()\n";
    if (runFixtureScript(kDir, vars, body) &&
        benchShell("cd " + kDir + "/tree && 7zz a -bd -tzip -mem=AES256 -pbenchpw " + kDir + "/aes.zip . >/dev/null"))
        benchShell("touch " + kDir + "/ready");
}

// Removes an output directory (not timed) and reports whether it is gone.
bool clearDir(const std::string &d) { return benchShell("rm -rf " + d); }

// Ours: OpenZip + Extract into out, with an optional password.
double oursExtract(const std::string &zip, const std::string &out, const char *password)
{
    if (!clearDir(out))
        return -1;
    return timedRun([&] {
        VmZip z;
        if (password)
            z.put_DecryptPassword(password);
        return z.OpenZip(zip.c_str()) && z.Extract(out.c_str());
    });
}

double peerCommand(const std::string &out, const std::string &cmd)
{
    if (!clearDir(out))
        return -1;
    return timedRun([&] { return benchShell(cmd); });
}

// Rounds of extracting zip (ours into o1, the peer's command into o2), then a check of our
// output against the source tree.
void extractRounds(benchmark::State &state, const std::string &zip, const char *password, const std::string &peerCmd,
                   const std::string &o1, const std::string &o2, const char *peerName)
{
    makeFixtures();
    BenchRounds rounds;
    const double mb = (double)treeBytes() / 1e6;
    for (auto _ : state)
        if (!rounds.round(state, mb, [&] { return oursExtract(zip, o1, password); },
                          [&] { return peerCommand(o2, peerCmd); }))
            break;
    if (!benchShell("diff -r -q " + o1 + " " + kDir + "/tree"))
        state.SkipWithError("extracted tree differs");
    clearDir(o1);
    clearDir(o2);
    rounds.report(state, peerName);
}

void BM_ExtractTree_vsUnzip(benchmark::State &state)
{
    const std::string zip = kDir + "/tree.zip", out = kDir + "/out_unzip";
    extractRounds(state, zip, nullptr, "unzip -o -q " + zip + " -d " + out, kDir + "/out_ours", out, "unzip");
}
BENCHMARK(BM_ExtractTree_vsUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

void BM_ExtractAes256_vs7zz(benchmark::State &state)
{
    const std::string zip = kDir + "/aes.zip", out = kDir + "/out_7zz_aes";
    extractRounds(state, zip, "benchpw", "7zz x -bd -y -pbenchpw -o" + out + " " + zip + " >/dev/null",
                  kDir + "/out_ours_aes", out, "7zz");
}
BENCHMARK(BM_ExtractAes256_vs7zz)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

#ifdef VELMORA_HAVE_LIBZIP
// The 200,000 names of many.zip, in archive order.
const char *manyName(int i, char (&buf)[64])
{
    snprintf(buf, sizeof buf, "dir%03d/file%06d.txt", i % 500, i);
    return buf;
}

bool oursOpenAndLookup(const std::string &path)
{
    VmZip z;
    if (!z.OpenZip(path.c_str()))
        return false;
    char name[64];
    for (int i = 0; i < kMany; ++i) {
        VmZipEntry *e = z.GetEntryByName(manyName(i, name));
        if (!e)
            return false;
        delete e;
    }
    return true;
}

// The same below the handle: the archive object's own lookup, without the per-call log
// context and entry handles of the public layer (for the split of the cost).
bool internalOpenAndLookup(const std::string &path)
{
    velmora::ClsZip *z = velmora::ClsZip::createNewCls();
    velmora::XString p;
    p.setFromUtf8(path.c_str());
    bool ok = z->OpenZip(p, nullptr);
    velmora::LogNull quiet;
    char name[64];
    for (int i = 0; i < kMany && ok; ++i) {
        velmora::XString n;
        n.setFromUtf8(manyName(i, name));
        ok = z->getMemberByName(n, quiet) != nullptr;
    }
    z->deleteSelf();
    return ok;
}

bool libzipOpenAndLookup(const std::string &path)
{
    int err = 0;
    zip_t *za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za)
        return false;
    char name[64];
    bool ok = true;
    for (int i = 0; i < kMany && ok; ++i)
        ok = zip_name_locate(za, manyName(i, name), 0) >= 0;
    zip_discard(za);
    return ok;
}

void BM_OpenAndLookup200k_vsLibzip(benchmark::State &state)
{
    makeFixtures();
    const std::string path = kDir + "/many.zip";
    BenchRounds rounds;
    struct stat st;
    const double mb = stat(path.c_str(), &st) == 0 ? (double)st.st_size / 1e6 : 1.0;
    for (auto _ : state)
        if (!rounds.round(state, mb, [&] { return timedRun([&] { return oursOpenAndLookup(path); }); },
                          [&] { return timedRun([&] { return libzipOpenAndLookup(path); }); }))
            break;
    rounds.report(state, "libzip");
}
BENCHMARK(BM_OpenAndLookup200k_vsLibzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

void BM_OpenAndLookup200k_Internal_vsLibzip(benchmark::State &state)
{
    makeFixtures();
    const std::string path = kDir + "/many.zip";
    BenchRounds rounds;
    for (auto _ : state)
        if (!rounds.round(state, 1.0, [&] { return timedRun([&] { return internalOpenAndLookup(path); }); },
                          [&] { return timedRun([&] { return libzipOpenAndLookup(path); }); }))
            break;
    rounds.report(state, "libzip");
}
BENCHMARK(BM_OpenAndLookup200k_Internal_vsLibzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
#endif

} // namespace
