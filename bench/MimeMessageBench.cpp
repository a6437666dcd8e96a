// MIME message parsing and writing against GMime on a 50 MB message with 200 parts (text
// parts in quoted-printable, binary parts in base64): parse and decode every part
// (MimeMessage2::loadMimeCompleteDb against g_mime_parser_construct_message plus decoding each
// part's content), and write the tree back (getMimeTextDb against
// g_mime_object_write_to_stream). The goal is at least 0.8 of GMime's speed.
//
// Speed: MB/s of the message text.
#include <benchmark/benchmark.h>

#include <gmime/gmime.h>

#include <cstdio>
#include <string>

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

void BM_Parse_Velmora(benchmark::State &state)
{
    const std::string &m = message();
    velmora::DataBuffer db;
    db.append(m.data(), (unsigned)m.size());
    velmora::LogNull log;
    for (auto _ : state) {
        velmora::MimeMessage2 msg;
        msg.loadMimeCompleteDb(db, log);
        benchmark::DoNotOptimize(msg.getNumParts());
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * m.size()));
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

GMimeMessage *gmimeParse(const std::string &m)
{
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(m.data(), m.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    return msg;
}

void BM_Parse_GMime(benchmark::State &state)
{
    const std::string &m = message();
    g_mime_init();
    for (auto _ : state) {
        GMimeMessage *msg = gmimeParse(m);
        if (msg) {
            g_mime_message_foreach(msg, decodeAll, nullptr);
            g_object_unref(msg);
        }
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * m.size()));
}

void BM_Write_Velmora(benchmark::State &state)
{
    const std::string &m = message();
    velmora::DataBuffer db;
    db.append(m.data(), (unsigned)m.size());
    velmora::LogNull log;
    velmora::MimeMessage2 msg;
    msg.loadMimeCompleteDb(db, log);
    for (auto _ : state) {
        velmora::DataBuffer out;
        msg.getMimeTextDb(out, false, log);
        benchmark::DoNotOptimize(out.getSize());
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * m.size()));
}

void BM_Write_GMime(benchmark::State &state)
{
    const std::string &m = message();
    g_mime_init();
    GMimeMessage *msg = gmimeParse(m);
    for (auto _ : state) {
        GMimeStream *out = g_mime_stream_mem_new();
        g_mime_object_write_to_stream(GMIME_OBJECT(msg), nullptr, out);
        g_object_unref(out);
    }
    g_object_unref(msg);
    state.SetBytesProcessed((int64_t)(state.iterations() * m.size()));
}

} // namespace

BENCHMARK(BM_Parse_Velmora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_GMime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Velmora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_GMime)->Unit(benchmark::kMillisecond);
