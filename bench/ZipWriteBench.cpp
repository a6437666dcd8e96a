// Zip writing against its peers on the same machine: WriteZip of a 1 GiB mixed tree (two
// thirds text, one third random bytes) at level 6 against `zip -r -6`, with
// `7zz a -tzip -mx=5` alongside. The tree is made once with Python under VMZIP_WBENCH_DIR
// (default /tmp/vmzip_wbench); VMZIP_WBENCH_MB sets its size in MiB (default 1024). Each
// run reports the archive size as the counter "zipBytes".
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/XString.h"
#include "zip/ClsZip.h"

namespace {

std::string benchDir()
{
    const char *d = getenv("VMZIP_WBENCH_DIR");
    return d && *d ? d : "/tmp/vmzip_wbench";
}

const std::string kDir = benchDir();

bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

long long fileSize(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (long long)st.st_size : 0;
}

void sh(const std::string &cmd)
{
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "command failed: %s\n", cmd.c_str());
}

void makeTree()
{
    if (exists(kDir + "/ready"))
        return;
    sh("mkdir -p " + kDir);
    std::string py = kDir + "/make.py";
    FILE *f = fopen(py.c_str(), "w");
    if (!f)
        return;
    const char *mb = getenv("VMZIP_WBENCH_MB");
    fprintf(f, "total = %d << 20\nd = '%s'\n", mb ? atoi(mb) : 1024, kDir.c_str());
    // Text: words drawn from a small vocabulary, so it compresses like prose or source code.
    fputs("import os, random\n"
          "random.seed(7)\n"
          "words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 10)))"
          " for _ in range(3000)]\n"
          "lines = []\n"
          "for i in range(40000):\n"
          "    lines.append(' '.join(random.choice(words) for _ in range(random.randint(4, 14))))\n"
          "text = ('\\n'.join(lines) + '\\n').encode()\n"
          "src = d + '/tree'\n"
          "done = 0; i = 0\n"
          "while done < total:\n"
          "    sub = '%s/d%02d' % (src, i % 30)\n"
          "    os.makedirs(sub, exist_ok=True)\n"
          "    n = 100000 + (i * 7919) % 900000\n"
          "    if i % 3 == 2:\n"
          "        data = os.urandom(n)\n"
          "    else:\n"
          "        off = random.randrange(len(text))\n"
          "        data = (text[off:] + text)[:n]\n"
          "    open('%s/f%05d.%s' % (sub, i, 'bin' if i % 3 == 2 else 'txt'), 'wb').write(data)\n"
          "    done += n; i += 1\n",
          f);
    fclose(f);
    sh("/usr/bin/python3 " + py);
    sh("touch " + kDir + "/ready");
}

void BM_WriteTree_Velmora(benchmark::State &state)
{
    makeTree();
    std::string out = kDir + "/velmora.zip";
    for (auto _ : state) {
        sh("rm -f " + out);
        velmora::ClsZip *z = velmora::ClsZip::createNewCls();
        velmora::XString p, from, pattern;
        p.setFromUtf8(out.c_str());
        from.setFromUtf8((kDir + "/tree").c_str());
        pattern.setFromUtf8("*");
        z->NewZip(p);
        z->put_AppendFromDir(from);
        z->SetCompressionLevel(6);
        if (!z->AppendFiles(pattern, true, nullptr) || !z->WriteZip(nullptr))
            state.SkipWithError("write failed");
        z->deleteSelf();
    }
    state.counters["zipBytes"] = (double)fileSize(out);
}
BENCHMARK(BM_WriteTree_Velmora)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WriteTree_Zip(benchmark::State &state)
{
    makeTree();
    std::string out = kDir + "/infozip.zip";
    for (auto _ : state) {
        sh("rm -f " + out);
        sh("cd " + kDir + "/tree && zip -q -r -6 " + out + " .");
    }
    state.counters["zipBytes"] = (double)fileSize(out);
}
BENCHMARK(BM_WriteTree_Zip)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WriteTree_7zz(benchmark::State &state)
{
    makeTree();
    std::string out = kDir + "/7zz.zip";
    for (auto _ : state) {
        sh("rm -f " + out);
        sh("cd " + kDir + "/tree && 7zz a -bd -tzip -mx=5 " + out + " . >/dev/null");
    }
    state.counters["zipBytes"] = (double)fileSize(out);
}
BENCHMARK(BM_WriteTree_7zz)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
