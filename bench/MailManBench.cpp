// The mail manager against postfix's smtp-sink on loopback, one connection per run, ours and
// Python smtplib alternating (see BenchRounds.h): SendMimeBytes of 1,000 messages of 1 KB and
// of 10 KB, and SendEmail of a prepared 1 KB e-mail object 1,000 times (each send renders
// the e-mail anew, with a fresh Message-ID, and streams it). Counters in messages per second.
// smtp-sink comes with postfix (see SmtpBench.cpp for installing it).
#include <benchmark/benchmark.h>

#include <string>

#include "BenchRounds.h"
#include "SmtpBenchPeers.h"
#include "email/ClsEmail.h"
#include "foundation/DataBuffer.h"
#include "mail/ClsMailMan.h"

using namespace velmora;
using namespace smtpbench;

namespace {

bool mailManRun(int port, const std::string &msg, int count, bool asEmail)
{
    ClsMailMan *mm = ClsMailMan::createNewCls();
    XString host("127.0.0.1"), helo("bench"), from("a@x.test"), to("b@y.test");
    mm->put_SmtpHost(host);
    mm->put_SmtpPort(port);
    mm->put_HeloHostname(helo);
    ClsEmail *email = nullptr;
    DataBuffer bytes;
    bytes.append(msg.data(), (unsigned)msg.size());
    if (asEmail) {
        email = ClsEmail::createNewCls();
        email->SetFromMimeBytes(bytes);
    }
    bool ok = true;
    for (int i = 0; ok && i < count; ++i)
        ok = asEmail ? mm->SendEmail(*email, nullptr) : mm->SendMimeBytes(from, to, bytes, nullptr);
    if (!ok && getenv("VELMORA_BENCH_DEBUG")) {
        XString e;
        mm->get_LastErrorText(e);
        fprintf(stderr, "%s\n", e.getUtf8());
    }
    mm->CloseSmtpConnection(nullptr);
    if (email)
        email->decRefCount();
    mm->decRefCount();
    return ok;
}

void runMailMan(benchmark::State &state, size_t size, bool asEmail)
{
    Sink &s = sink();
    if (s.pid < 0) {
        state.SkipWithError("smtp-sink could not start (postfix, root)");
        return;
    }
    std::string msg = message(size);
    FILE *f = fopen((s.dir + "/msg.eml").c_str(), "wb");
    if (!f) {
        state.SkipWithError("cannot write the message");
        return;
    }
    fwrite(msg.data(), 1, msg.size(), f);
    fclose(f);
    const int count = 1000;
    BenchRounds r;
    for (auto _ : state) {
        if (!r.round(
                state, (double)count, [&] { return timedRun([&] { return mailManRun(s.port, msg, count, asEmail); }); },
                [&] { return smtplibRun(s.dir, s.port, size, count); }))
            return;
    }
    r.report(state, "smtplib", "msgps");
}

void BM_SendMimeBytes1KVsSmtplib(benchmark::State &state) { runMailMan(state, 1024, false); }
void BM_SendMimeBytes10KVsSmtplib(benchmark::State &state) { runMailMan(state, 10240, false); }
void BM_SendEmail1KVsSmtplib(benchmark::State &state) { runMailMan(state, 1024, true); }

} // namespace

BENCHMARK(BM_SendMimeBytes1KVsSmtplib)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendMimeBytes10KVsSmtplib)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendEmail1KVsSmtplib)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
