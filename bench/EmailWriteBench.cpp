// Writing a 50 MB e-mail with 20 attachments (a plain-text body, 20 binary attachments of
// 2.5 MB each, written as base64) to MIME text: Email2::assembleMimeBody2 against GMime's
// g_mime_object_write_to_stream on the same message built in memory from decoded content, so
// both encode every attachment on each write. Ours and GMime's alternate within each round, the
// order swapped every round (see BenchRounds.h for the counters). The goal is at least 0.8 of
// GMime's speed.
//
// Speed: MB/s of attachment bytes.
#include <benchmark/benchmark.h>

#include <gmime/gmime.h>

#include <string.h>

#include <string>

#include "BenchRounds.h"
#include "email/Email2.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

const int kAttachments = 20;
const unsigned kAttachSize = 2500000;

const std::string &attachmentBytes()
{
    static std::string raw;
    if (raw.empty()) {
        raw.resize(kAttachSize);
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = (char)((i * 2654435761u) >> 13);
    }
    return raw;
}

const char *kBody = "Hello,\r\nthe files are attached.\r\n";

// The e-mail of the benchmark built as an Email2 tree.
void buildOurs(velmora::Email2 &e)
{
    velmora::LogNull log;
    e.setHeaderField("Subject", "big", log);
    e.setFromFullUtf8("Sender <sender@example.com>", log);
    e.addRecipient(velmora::Email2::kTo, "", "rcpt@example.org", log);
    velmora::DataBuffer body;
    body.append(kBody, (unsigned)strlen(kBody));
    velmora::StringBuffer ct;
    ct.setString("text/plain");
    e.setBody(body, true, ct, nullptr, log);
    const std::string &raw = attachmentBytes();
    velmora::DataBuffer data;
    data.append(raw.data(), (unsigned)raw.size());
    for (int i = 0; i < kAttachments; ++i) {
        velmora::StringBuffer type;
        std::string name = "part" + std::to_string(i) + ".bin";
        e.addDataAttachmentUtf8(name.c_str(), "application/octet-stream", 0, data, type, log);
    }
}

// The same e-mail built as a GMime message from the decoded content.
GMimeMessage *buildGMime()
{
    GMimeMessage *msg = g_mime_message_new(TRUE);
    g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_FROM, "Sender", "sender@example.com");
    g_mime_message_add_mailbox(msg, GMIME_ADDRESS_TYPE_TO, nullptr, "rcpt@example.org");
    g_mime_message_set_subject(msg, "big", nullptr);
    GMimeMultipart *mixed = g_mime_multipart_new_with_subtype("mixed");
    GMimeTextPart *text = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(text, kBody);
    g_mime_multipart_add(mixed, GMIME_OBJECT(text));
    g_object_unref(text);
    const std::string &raw = attachmentBytes();
    for (int i = 0; i < kAttachments; ++i) {
        GMimePart *part = g_mime_part_new_with_type("application", "octet-stream");
        std::string name = "part" + std::to_string(i) + ".bin";
        g_mime_part_set_filename(part, name.c_str());
        GMimeStream *stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
        GMimeDataWrapper *content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
        g_object_unref(stream);
        g_mime_part_set_content(part, content);
        g_object_unref(content);
        g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
        g_mime_multipart_add(mixed, GMIME_OBJECT(part));
        g_object_unref(part);
    }
    g_mime_message_set_mime_part(msg, GMIME_OBJECT(mixed));
    g_object_unref(mixed);
    return msg;
}

void BM_Write(benchmark::State &state)
{
    g_mime_init();
    velmora::LogNull log;
    velmora::Email2 e;
    buildOurs(e);
    GMimeMessage *msg = buildGMime();
    const double mb = (double)kAttachments * kAttachSize / 1e6;
    BenchRounds rounds;
    auto ours = [&] {
        return timedRun([&] {
            velmora::StringBuffer out;
            e.assembleMimeBody2(out, false, nullptr, log, 0, false, false);
            benchmark::DoNotOptimize(out.getSize());
            return out.getSize() > kAttachments * kAttachSize;
        });
    };
    auto peer = [&] {
        return timedRun([&] {
            GMimeStream *out = g_mime_stream_mem_new();
            g_mime_object_write_to_stream(GMIME_OBJECT(msg), nullptr, out);
            bool ok = g_mime_stream_length(out) > (gint64)kAttachments * kAttachSize;
            g_object_unref(out);
            return ok;
        });
    };
    for (auto _ : state)
        if (!rounds.round(state, mb, ours, peer))
            break;
    g_object_unref(msg);
    rounds.report(state, "gmime");
}

} // namespace

BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->Iterations(9);
