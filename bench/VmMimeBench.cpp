// Visiting every part of a 10,000-part message through VmMime handles against GMime's part
// iterator. The message (100 multipart/alternative parts of 99 text leaves each under one
// multipart/mixed root, 10,001 entities) is parsed once by each library outside the timing;
// one run walks the whole tree and reads each part's content type: ours by GetPart handles
// depth first (each handle finds its part again on every call), GMime by
// g_mime_part_iter_next. Ours and GMime's alternate within each round (see BenchRounds.h).
// The goal is at least 0.5 of GMime's speed: finding a part per call must not make the walk
// quadratic.
//
// Speed: parts visited per second ("Mparts" = millions of parts per second).
#include <benchmark/benchmark.h>

#include <gmime/gmime.h>

#include <memory>
#include <string>

#include "BenchRounds.h"
#include "api/VmString.h"
#include "mime/VmMime.h"

namespace {

const int kGroups = 100;
const int kLeaves = 99;

const std::string &message()
{
    static std::string msg;
    if (!msg.empty())
        return msg;
    msg = "From: a@example.com\r\nSubject: many parts\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n";
    for (int g = 0; g < kGroups; ++g) {
        msg += "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner" + std::to_string(g) + "\"\r\n\r\n";
        for (int l = 0; l < kLeaves; ++l) {
            msg += "--inner" + std::to_string(g) + "\r\nContent-Type: text/plain\r\n\r\nleaf " + std::to_string(l) +
                   "\r\n";
        }
        msg += "--inner" + std::to_string(g) + "--\r\n";
    }
    msg += "--outer--\r\n";
    return msg;
}

// Depth first through handles; returns the number of parts visited.
long visit(VmMime &m, VmString &scratch)
{
    m.get_ContentType(scratch);
    long n = 1;
    int k = m.get_NumParts();
    for (int i = 0; i < k; ++i) {
        std::unique_ptr<VmMime> p(m.GetPart(i));
        if (p)
            n += visit(*p, scratch);
    }
    return n;
}

void BM_VisitAllParts(benchmark::State &state)
{
    g_mime_init();
    const std::string &m = message();
    VmMime ours;
    if (!ours.LoadMime(m.c_str())) {
        state.SkipWithError("our parse failed");
        return;
    }
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(m.data(), m.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *peerMsg = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    if (!peerMsg) {
        state.SkipWithError("GMime parse failed");
        return;
    }
    VmString scratch;
    const long expected = 1 + kGroups * (1 + kLeaves);
    long oursCount = 0, peerCount = 0;
    auto oursRun = [&] { oursCount = visit(ours, scratch); };
    auto peerRun = [&] {
        // The root part and every part below it, as the iterator yields them.
        GMimeObject *root = g_mime_message_get_mime_part(peerMsg);
        long n = 1;
        g_free(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(root)));
        GMimePartIter *it = g_mime_part_iter_new(root);
        if (g_mime_part_iter_is_valid(it)) {
            do {
                GMimeObject *cur = g_mime_part_iter_get_current(it);
                char *type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(cur));
                g_free(type);
                ++n;
            } while (g_mime_part_iter_next(it));
        }
        g_mime_part_iter_free(it);
        peerCount = n;
    };
    BenchRounds rounds;
    for (auto _ : state) {
        rounds.round((double)expected / 1e6, oursRun, peerRun);
        if (oursCount != expected || peerCount != expected) {
            state.SkipWithError("a walk did not visit every part");
            break;
        }
    }
    rounds.report(state, "gmime", "Mparts");
    g_object_unref(peerMsg);
}

} // namespace

BENCHMARK(BM_VisitAllParts)->Unit(benchmark::kMillisecond)->Iterations(15);
