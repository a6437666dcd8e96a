// Zip writing through the public handle (VmZip) against its peers, alternating within one
// process: WriteZip of a 1 GiB mixed tree (two thirds text, one third random bytes) at level 6
// against `zip -r -6`, with `7zz a -tzip -mx=5` alongside; the order rotates every round
// (see BenchRounds.h for the counters; the 7zz ratios carry the suffix _7zz). The tree is made
// once with Python under VMZIP_WBENCH_DIR (default /tmp/vmzip_wbench; delete it afterwards);
// VMZIP_WBENCH_MB sets its size in MiB (default 1024). The archive sizes are reported as the
// zipBytes_ counters.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchRounds.h"
#include "zip/VmZip.h"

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

long long treeBytes() { return envMegabytes("VMZIP_WBENCH_MB", 1024); }

void makeTree()
{
    if (exists(kDir + "/ready"))
        return;
    const std::string vars = "total = " + std::to_string(treeBytes()) + "\nd = '" + kDir + "'\n";
    // Text: words drawn from a small vocabulary, so it compresses like prose or source code.
    const char *body = "import os, random\n"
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
          "    done += n; i += 1\n";
    if (runFixtureScript(kDir, vars, body))
        benchShell("touch " + kDir + "/ready");
}

// Ours through the public handle: NewZip, AppendFiles of the whole tree, WriteZip at level 6.
bool oursWrite(const std::string &out)
{
    VmZip z;
    z.NewZip(out.c_str());
    z.put_AppendFromDir((kDir + "/tree").c_str());
    z.SetCompressionLevel(6);
    return z.AppendFiles("*", true) && z.WriteZip();
}

// Runs one writer into out after removing the old archive (not timed); seconds or -1.
template <class Fn> double timedWrite(const std::string &out, Fn &&fn)
{
    if (!benchShell("rm -f " + out))
        return -1;
    return timedRun(fn);
}

// Rounds of three writers (ours, `zip -r -6`, `7zz a -tzip -mx=5`), the order rotated every
// round so each runs first, second and last equally often; ours against each peer.
void BM_WriteTree(benchmark::State &state)
{
    makeTree();
    const std::string tree = kDir + "/tree";
    const std::string outOurs = kDir + "/velmora.zip", outZip = kDir + "/infozip.zip", out7 = kDir + "/7zz.zip";
    const double mb = (double)treeBytes() / 1e6;
    BenchRounds vsZip, vs7zz;
    int round = 0;
    for (auto _ : state) {
        double t[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            int which = (round + k) % 3;
            if (which == 0)
                t[0] = timedWrite(outOurs, [&] { return oursWrite(outOurs); });
            else if (which == 1)
                t[1] = timedWrite(outZip, [&] { return benchShell("cd " + tree + " && zip -q -r -6 " + outZip + " ."); });
            else
                t[2] = timedWrite(out7, [&] {
                    return benchShell("cd " + tree + " && 7zz a -bd -tzip -mx=5 " + out7 + " . >/dev/null");
                });
        }
        ++round;
        if (t[0] <= 0 || t[1] <= 0 || t[2] <= 0) {
            state.SkipWithError("a writer failed");
            break;
        }
        vsZip.add(mb, t[0], t[1]);
        vs7zz.add(mb, t[0], t[2]);
    }
    if (!benchShell("unzip -tq " + outOurs + " >/dev/null"))
        state.SkipWithError("our archive does not test clean");
    vsZip.report(state, "zip");
    state.counters["ratio_median_7zz"] = BenchRounds::median(vs7zz.ratios);
    state.counters["ratio_min_7zz"] = *std::min_element(vs7zz.ratios.begin(), vs7zz.ratios.end());
    state.counters["ratio_max_7zz"] = *std::max_element(vs7zz.ratios.begin(), vs7zz.ratios.end());
    state.counters["7zz_MBps"] = BenchRounds::median(vs7zz.theirs);
    state.counters["zipBytes_velmora"] = (double)fileSize(outOurs);
    state.counters["zipBytes_zip"] = (double)fileSize(outZip);
    state.counters["zipBytes_7zz"] = (double)fileSize(out7);
}
BENCHMARK(BM_WriteTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

} // namespace
