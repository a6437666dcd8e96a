// Zip reading against its peers on the same machine:
//  - extracting a mixed tree (text, binary, random data; deflate) against `unzip -o -q`;
//  - opening an archive of 200,000 entries and looking up every name against libzip
//    (zip_open + zip_name_locate; its hashed, case-sensitive lookup against our hashed,
//    case-insensitive one);
//  - extracting WinZip AES-256 entries against `7zz x`.
// The fixtures are made once with Python's zipfile and 7zz, under VMZIP_BENCH_DIR (default
// /tmp/vmzip_bench); VMZIP_BENCH_FILES sets the number of files of the tree (default 400,
// about 150 MB; 2800 make about 1 GiB).
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/XString.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"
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

bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

void sh(const std::string &cmd)
{
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "command failed: %s\n", cmd.c_str());
}

void makeFixtures()
{
    if (exists(kDir + "/ready"))
        return;
    sh("mkdir -p " + kDir);
    std::string py = kDir + "/make.py";
    FILE *f = fopen(py.c_str(), "w");
    if (!f)
        return;
    const char *files = getenv("VMZIP_BENCH_FILES");
    fprintf(f, "count = %d\nd = '%s'\n", files ? atoi(files) : 400, kDir.c_str());
    fputs("import os, random, zipfile\n"
          "random.seed(1)\n"
          "src = d + '/tree'\n"
          "for i in range(count):\n"
          "    sub = '%s/d%02d' % (src, i % 20)\n"
          "    os.makedirs(sub, exist_ok=True)\n"
          "    n = 200000 + (i * 7919) % 400000\n"
          "    if i % 3 == 0:\n"
          "        data = ('line %d of a text file with words\\n' % i).encode() * (n // 40)\n"
          "    elif i % 3 == 1:\n"
          "        data = bytes(random.getrandbits(8) for _ in range(n // 8)) * 8\n"
          "    else:\n"
          "        data = os.urandom(n)\n"
          "    open('%s/f%03d.bin' % (sub, i), 'wb').write(data)\n"
          "z = zipfile.ZipFile(d + '/tree.zip', 'w', zipfile.ZIP_DEFLATED)\n"
          "for root, dirs, files in os.walk(src):\n"
          "    for fn in files:\n"
          "        p = os.path.join(root, fn)\n"
          "        z.write(p, os.path.relpath(p, src))\n"
          "z.close()\n"
          "z = zipfile.ZipFile(d + '/many.zip', 'w', allowZip64=True)\n"
          "for i in range(200000):\n"
          "    z.writestr('dir%03d/file%06d.txt' % (i % 500, i), b'x')\n"
          "z.close()\n",
          f);
    fclose(f);
    sh("/usr/bin/python3 " + py);
    sh("cd " + kDir + "/tree && 7zz a -bd -tzip -mem=AES256 -pbenchpw " + kDir + "/aes.zip . >/dev/null");
    sh("touch " + kDir + "/ready");
}

void BM_ExtractTree_Velmora(benchmark::State &state)
{
    makeFixtures();
    for (auto _ : state) {
        sh("rm -rf " + kDir + "/out1");
        velmora::ClsZip *z = velmora::ClsZip::createNewCls();
        velmora::XString p, d;
        p.setFromUtf8((kDir + "/tree.zip").c_str());
        d.setFromUtf8((kDir + "/out1").c_str());
        if (!z->OpenZip(p, nullptr) || !z->Extract(d, nullptr))
            state.SkipWithError("extract failed");
        z->deleteSelf();
    }
}
BENCHMARK(BM_ExtractTree_Velmora)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExtractTree_Unzip(benchmark::State &state)
{
    makeFixtures();
    for (auto _ : state) {
        sh("rm -rf " + kDir + "/out2");
        sh("unzip -o -q " + kDir + "/tree.zip -d " + kDir + "/out2");
    }
}
BENCHMARK(BM_ExtractTree_Unzip)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenAndLookup200k_Velmora(benchmark::State &state)
{
    makeFixtures();
    char name[64];
    for (auto _ : state) {
        velmora::ClsZip *z = velmora::ClsZip::createNewCls();
        velmora::XString p;
        p.setFromUtf8((kDir + "/many.zip").c_str());
        if (!z->OpenZip(p, nullptr))
            state.SkipWithError("open failed");
        velmora::LogNull quiet;
        for (int i = 0; i < 200000; ++i) {
            snprintf(name, sizeof(name), "dir%03d/file%06d.txt", i % 500, i);
            velmora::XString n;
            n.setFromUtf8(name);
            if (!z->getMemberByName(n, quiet))
                state.SkipWithError("lookup failed");
        }
        z->deleteSelf();
    }
}
BENCHMARK(BM_OpenAndLookup200k_Velmora)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef VELMORA_HAVE_LIBZIP
void BM_OpenAndLookup200k_Libzip(benchmark::State &state)
{
    makeFixtures();
    char name[64];
    for (auto _ : state) {
        int err = 0;
        zip_t *za = zip_open((kDir + "/many.zip").c_str(), ZIP_RDONLY, &err);
        if (!za) {
            state.SkipWithError("libzip open failed");
            break;
        }
        for (int i = 0; i < 200000; ++i) {
            snprintf(name, sizeof(name), "dir%03d/file%06d.txt", i % 500, i);
            if (zip_name_locate(za, name, 0) < 0)
                state.SkipWithError("libzip lookup failed");
        }
        zip_discard(za);
    }
}
BENCHMARK(BM_OpenAndLookup200k_Libzip)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

void BM_ExtractAes256_Velmora(benchmark::State &state)
{
    makeFixtures();
    for (auto _ : state) {
        sh("rm -rf " + kDir + "/out3");
        velmora::ClsZip *z = velmora::ClsZip::createNewCls();
        velmora::XString p, d, pw;
        p.setFromUtf8((kDir + "/aes.zip").c_str());
        d.setFromUtf8((kDir + "/out3").c_str());
        pw.setFromUtf8("benchpw");
        z->put_DecryptPassword(pw);
        if (!z->OpenZip(p, nullptr) || !z->Extract(d, nullptr))
            state.SkipWithError("extract failed");
        z->deleteSelf();
    }
}
BENCHMARK(BM_ExtractAes256_Velmora)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExtractAes256_7zz(benchmark::State &state)
{
    makeFixtures();
    for (auto _ : state) {
        sh("rm -rf " + kDir + "/out4");
        sh("7zz x -bd -y -pbenchpw -o" + kDir + "/out4 " + kDir + "/aes.zip >/dev/null");
    }
}
BENCHMARK(BM_ExtractAes256_7zz)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
