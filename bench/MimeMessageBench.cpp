// MIME message parsing and writing against GMime on a 50 MB message with 200 parts (text
// parts in quoted-printable, binary parts in base64): parse and decode every part
// (MimeMessage2::loadMimeCompleteDb against g_mime_parser_construct_message plus decoding each
// part's content), and write the tree back (getMimeTextDb against
// g_mime_object_write_to_stream). Ours and GMime's alternate within each round, the order
// swapped every round (see BenchRounds.h for the counters). The goal is at least 0.8 of
// GMime's speed.
//
// Speed: MB/s of the message text.
#include <benchmark/benchmark.h>

#include <gmime/gmime.h>

#include <cstdio>
#include <string>

#include "BenchRounds.h"
#include "GmimePeer.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "mime/MimeMessage2.h"

namespace {

const int kParts = 200;

const std::string &message()
{
    static std::string msg;
    if (!msg.empty())
        return msg;
    msg = "From: Sender <sender@example.com>\r\nTo: rcpt@example.org\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\"------------010203040506070809101112\"\r\n\r\n";
    velmora::ContentCoding cc;
    std::string raw(250000, 'x');
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = (char)((i * 2654435761u) >> 13);
    std::string text;
    while (text.size() < 250000)
        text += "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, a line of text that goes on for a while. ";
    for (int p = 0; p < kParts; ++p) {
        msg += "--------------010203040506070809101112\r\n";
        velmora::StringBuffer enc;
        if (p % 2) {
            msg += "Content-Type: application/octet-stream; name=\"part" + std::to_string(p) +
                   ".bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"part" +
                   std::to_string(p) + ".bin\"\r\n\r\n";
            cc.encodeBase64(raw.data(), (unsigned)raw.size(), enc);
        } else {
            msg += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
            cc.encodeQuotedPrintable(text.data(), (unsigned)text.size(), enc);
        }
        msg.append(enc.getString(), enc.getSize());
        msg += "\r\n";
    }
    msg += "--------------010203040506070809101112--\r\n";
    return msg;
}

void decodeAll(GMimeObject *parent, GMimeObject *part, gpointer)
{
    (void)parent;
    if (!GMIME_IS_PART(part))
        return;
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
    if (!content)
        return;
    GMimeStream *out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(content, out);
    g_object_unref(out);
}

// Alternating rounds of parse-and-decode: ours into a fresh MimeMessage2, GMime's parser
// plus writing each part's decoded content to a memory stream.
void BM_Parse(benchmark::State &state)
{
    const std::string &m = message();
    g_mime_init();
    velmora::DataBuffer db;
    db.append(m.data(), (unsigned)m.size());
    velmora::LogNull log;
    BenchRounds rounds;
    auto ours = [&] {
        return timedRun([&] {
            velmora::MimeMessage2 msg;
            msg.loadMimeCompleteDb(db, log);
            benchmark::DoNotOptimize(msg.getNumParts());
            return msg.getNumParts() == kParts;
        });
    };
    auto peer = [&] {
        return timedRun([&] {
            GMimeMessage *msg = gmimeParse(m);
            if (!msg)
                return false;
            g_mime_message_foreach(msg, decodeAll, nullptr);
            g_object_unref(msg);
            return true;
        });
    };
    for (auto _ : state)
        if (!rounds.round(state, (double)m.size() / 1e6, ours, peer))
            break;
    rounds.report(state, "gmime");
}

// Alternating rounds of writing the parsed tree back to MIME text.
void BM_Write(benchmark::State &state)
{
    const std::string &m = message();
    g_mime_init();
    velmora::DataBuffer db;
    db.append(m.data(), (unsigned)m.size());
    velmora::LogNull log;
    velmora::MimeMessage2 ourMsg;
    ourMsg.loadMimeCompleteDb(db, log);
    GMimeMessage *peerMsg = gmimeParse(m);
    BenchRounds rounds;
    auto ours = [&] {
        return timedRun([&] {
            velmora::DataBuffer out;
            ourMsg.getMimeTextDb(out, false, log);
            benchmark::DoNotOptimize(out.getSize());
            return out.getSize() > m.size() / 2;
        });
    };
    auto peer = [&] {
        return timedRun([&] {
            GMimeStream *out = g_mime_stream_mem_new();
            g_mime_object_write_to_stream(GMIME_OBJECT(peerMsg), nullptr, out);
            bool ok = g_mime_stream_length(out) > (gint64)(m.size() / 2);
            g_object_unref(out);
            return ok;
        });
    };
    for (auto _ : state)
        if (!peerMsg || !rounds.round(state, (double)m.size() / 1e6, ours, peer))
            break;
    if (peerMsg)
        g_object_unref(peerMsg);
    rounds.report(state, "gmime");
}

} // namespace

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->Iterations(9);
