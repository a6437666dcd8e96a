// Reading every attachment of an e-mail with 2,000 attachments (1 KB each, base64) by index:
// VmEmail::GetAttachmentData(i) for i = 0 .. 1999 against GMime's iteration over the parts
// of the same message, decoding each part's content into memory. Both messages are parsed
// once, outside the timing. Ours and GMime's alternate within each round, the order swapped
// every round (see BenchRounds.h). The goal is at least 0.5 of GMime's speed: the index walk
// must not cost a walk of the tree per index.
//
// Speed: MB/s of decoded attachment bytes.
#include <benchmark/benchmark.h>

#include <gmime/gmime.h>

#include <string>

#include "BenchRounds.h"
#include "api/VmByteData.h"
#include "email/VmEmail.h"

namespace {

const int kAttachments = 2000;
const unsigned kAttachSize = 1024;

std::string buildMime()
{
    static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string m = "From: a@example.com\r\nTo: b@example.com\r\nSubject: many\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n--b0\r\n"
                    "Content-Type: text/plain\r\n\r\nbody\r\n";
    for (int i = 0; i < kAttachments; ++i) {
        m += "--b0\r\nContent-Type: application/octet-stream; name=\"f" + std::to_string(i) +
             ".bin\"\r\nContent-Disposition: attachment; filename=\"f" + std::to_string(i) +
             ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        // 1024 bytes are 1368 base64 characters with the final padding.
        std::string line;
        for (unsigned k = 0; k < kAttachSize / 3 * 4; ++k)
            line.push_back(kB64[(k * 7 + i) % 64]);
        line += "AA==";
        for (size_t p = 0; p < line.size(); p += 76)
            m += line.substr(p, 76) + "\r\n";
    }
    m += "--b0--\r\n";
    return m;
}

void BM_AttachIndex(benchmark::State &state)
{
    g_mime_init();
    std::string mime = buildMime();
    VmEmail e;
    if (!e.SetFromMimeText(mime.c_str()) || e.get_NumAttachments() != kAttachments) {
        state.SkipWithError("the e-mail did not load");
        return;
    }
    GMimeStream *in = g_mime_stream_mem_new_with_buffer(mime.data(), mime.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(in);
    GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(in);
    const double mb = (double)kAttachments * kAttachSize / 1e6;
    BenchRounds rounds;
    auto ours = [&] {
        return timedRun([&] {
            unsigned long total = 0;
            VmByteData data;
            for (int i = 0; i < kAttachments; ++i) {
                if (!e.GetAttachmentData(i, data))
                    return false;
                total += data.getSize();
            }
            benchmark::DoNotOptimize(total);
            return total >= (unsigned long)kAttachments * kAttachSize;
        });
    };
    auto peer = [&] {
        return timedRun([&] {
            unsigned long total = 0;
            GMimeObject *top = g_mime_message_get_mime_part(msg);
            GMimeMultipart *mixed = GMIME_MULTIPART(top);
            int n = g_mime_multipart_get_count(mixed);
            for (int i = 0; i < n; ++i) {
                GMimeObject *part = g_mime_multipart_get_part(mixed, i);
                if (!GMIME_IS_PART(part) || !g_mime_part_is_attachment(GMIME_PART(part)))
                    continue;
                GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
                GMimeStream *out = g_mime_stream_mem_new();
                g_mime_data_wrapper_write_to_stream(content, out);
                total += (unsigned long)g_mime_stream_length(out);
                g_object_unref(out);
            }
            benchmark::DoNotOptimize(total);
            return total >= (unsigned long)kAttachments * kAttachSize;
        });
    };
    for (auto _ : state)
        if (!rounds.round(state, mb, ours, peer))
            break;
    g_object_unref(msg);
    rounds.report(state, "gmime");
}

} // namespace

BENCHMARK(BM_AttachIndex)->Unit(benchmark::kMillisecond)->Iterations(15);
