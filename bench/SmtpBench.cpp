// SMTP sending against postfix's smtp-sink on loopback, one connection per run, messages in
// memory, ours (SmtpConnImpl: connect, 1,000 transactions pipelined, QUIT) and the peer
// alternating (see BenchRounds.h): Python smtplib (sendmail in a loop; the loop's own time,
// without the interpreter's start) and curl -K with one "next" entry per message (curl keeps
// the connection). Counters in messages per second (MBps for the 50 MB message).
//
// smtp-sink comes with postfix, which is not in the package lists (it is an MTA): install it
// by hand with `echo "postfix postfix/main_mailer_type select No configuration" |
// debconf-set-selections; apt-get install -y postfix`; smtp-sink -u needs root.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "BenchRounds.h"
#include "SmtpBenchPeers.h"
#include "foundation/LogBase.h"
#include "mail/SmtpConnImpl.h"
#include "mail/SmtpSend.h"
#include "net/SocketParams.h"
#include "tls/TlsSettings.h"

using namespace velmora;
using namespace smtpbench;

namespace {

bool oursRun(int port, const std::string &msg, int count)
{
    SmtpConnImpl smtp;
    _clsTls &tls = *new _clsTls();
    LogNull log;
    smtp.m_host.setFromUtf8("127.0.0.1");
    smtp.m_port = port;
    smtp.m_heloHostname.setFromUtf8("bench");
    SocketParams sp(nullptr);
    bool ok = smtp.smtpConnect(tls, sp, log);
    SmtpSend job;
    job.m_reversePath.append("a@x.test");
    job.addRecipient("b@y.test");
    job.m_data.borrowData((void *)msg.data(), (unsigned)msg.size());
    for (int i = 0; ok && i < count; ++i)
        ok = smtp.sendSmtpEmail(job, sp, log);
    if (ok)
        smtp.smtpQuit(sp, log);
    smtp.closeSmtpConnection(sp, log);
    tls.decRefCount();
    return ok;
}

void runSmtp(benchmark::State &state, size_t size, int count, bool curl)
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
    BenchRounds r;
    for (auto _ : state) {
        if (!r.round(
                state, count == 1 ? (double)size / 1e6 : (double)count,
                [&] { return timedRun([&] { return oursRun(s.port, msg, count); }); },
                [&] { return curl ? curlRun(s.dir, s.port, count) : smtplibRun(s.dir, s.port, size, count); }))
            return;
    }
    r.report(state, curl ? "curl" : "smtplib", count == 1 ? "MBps" : "msgps");
}

void BM_Smtp1KVsSmtplib(benchmark::State &state) { runSmtp(state, 1024, 1000, false); }
void BM_Smtp1KVsCurl(benchmark::State &state) { runSmtp(state, 1024, 1000, true); }
void BM_Smtp10KVsSmtplib(benchmark::State &state) { runSmtp(state, 10240, 1000, false); }
void BM_Smtp10KVsCurl(benchmark::State &state) { runSmtp(state, 10240, 1000, true); }
void BM_Smtp50MVsCurl(benchmark::State &state) { runSmtp(state, 50u << 20, 1, true); }

} // namespace

BENCHMARK(BM_Smtp1KVsSmtplib)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Smtp1KVsCurl)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Smtp10KVsSmtplib)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Smtp10KVsCurl)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Smtp50MVsCurl)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();
