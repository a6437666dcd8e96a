// UnpackMHT of a 135 MB MHT with 2,000 base64 image parts and an HTML part naming each by
// Content-Location (written by Python's email package) against `ripmime -i FILE -d DIR`, both
// into a local directory, alternating rounds; goal ratio_median >= 0.8. The MHT is made once
// per run in a temporary directory (VELMORA_BENCH_MHT_PARTS parts, 2,000 by default).
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "BenchRounds.h"
#include "common/TestTools.h"
#include "foundation/XString.h"
#include "http/HttpTestUtil.h"
#include "mht/ClsMht.h"

using namespace velmora;

namespace {

const char kMaker[] = R"PY(
import email.policy, os, random, sys
from email.message import EmailMessage
path, parts = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
msg = EmailMessage(policy=email.policy.SMTP)
msg['Subject'] = 'bench'
html = ['<html><body>']
for i in range(parts):
    html.append('<img src="http://bench.example/img/p%d.png">' % i)
html.append('</body></html>')
msg.set_content('\n'.join(html), subtype='html', cte='quoted-printable')
msg.make_related()
msg.get_payload()[0]['Content-Location'] = 'http://bench.example/index.html'
for i in range(parts):
    data = b'\x89PNG\r\n\x1a\n' + rnd.randbytes(50000)
    msg.add_related(data, maintype='image', subtype='png', filename='p%d.png' % i)
    msg.get_payload()[-1]['Content-Location'] = 'http://bench.example/img/p%d.png' % i
with open(path, 'wb') as f:
    f.write(msg.as_bytes())
)PY";

void unpackVsRipmime(benchmark::State &state)
{
    if (access("/usr/bin/ripmime", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0) {
        state.SkipWithError("ripmime or python3 missing");
        return;
    }
    const char *env = getenv("VELMORA_BENCH_MHT_PARTS");
    int parts = env ? atoi(env) : 2000;
    std::string dir = httptest::tempDir("vm_mhtunpack");
    std::string mht = dir + "/big.mht";
    std::string out;
    if (testcommon::runTool("/usr/bin/python3 -c " + testcommon::shellQuote(kMaker) + " " +
                                testcommon::shellQuote(mht) + " " + std::to_string(parts),
                            nullptr, out, 600) != 0) {
        state.SkipWithError("python3 could not write the MHT");
        httptest::rmTree(dir);
        return;
    }
    struct stat st;
    stat(mht.c_str(), &st);
    double mb = (double)st.st_size / 1e6;
    ClsMht *m = ClsMht::createNewCls();
    BenchRounds r;
    bool complete = true;
    for (auto _ : state) {
        r.round(
            mb,
            [&] {
                std::string target = dir + "/ours";
                testcommon::runTool("rm -rf " + testcommon::shellQuote(target), nullptr, out);
                mkdir(target.c_str(), 0755);
                XString path, d, html, sub;
                path.setFromUtf8(mht.c_str());
                d.setFromUtf8(target.c_str());
                html.setFromUtf8("index.html");
                sub.setFromUtf8("parts");
                if (!m->UnpackMHT(path, d, html, sub))
                    complete = false;
            },
            [&] {
                std::string target = dir + "/ripmime";
                testcommon::runTool("rm -rf " + testcommon::shellQuote(target) + " && mkdir " +
                                        testcommon::shellQuote(target) + " && /usr/bin/ripmime -i " +
                                        testcommon::shellQuote(mht) + " -d " + testcommon::shellQuote(target),
                                    nullptr, out, 600);
            });
    }
    struct stat last;
    if (stat((dir + "/ours/parts/p" + std::to_string(parts - 1) + ".png").c_str(), &last) != 0)
        complete = false;
    if (!complete)
        state.SkipWithError("an unpack failed or missed parts");
    r.report(state, "ripmime");
    m->deleteSelf();
    httptest::rmTree(dir);
}

} // namespace

BENCHMARK(unpackVsRipmime)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
