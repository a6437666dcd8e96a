// MIME header parsing against GMime: 100,000 mail headers and 100,000 HTTP response headers
// (MimeHeader::loadMimeHeaderText against g_mime_parser_construct_message), and 100,000
// address lists (_vmEmailAddress::parseAndLoadList against internet_address_list_parse).
// Ours and GMime's alternate within each round, the order swapped every round (see
// BenchRounds.h for the counters). The goal is at least 0.8 of GMime's speed.
//
// Speed: MB/s of header (or address-list) text; each run is 100,000 parses.
#include <benchmark/benchmark.h>

#include <gmime/gmime.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchRounds.h"
#include "mime/EmailAddress.h"
#include "foundation/LogBase.h"
#include "mime/MimeHeader.h"

namespace {

const int kCount = 100000;
const int kDistinct = 1000;

const std::vector<std::string> &mailHeaders()
{
    static std::vector<std::string> v;
    if (v.empty()) {
        char buf[2048];
        for (int i = 0; i < kDistinct; ++i) {
            int n = snprintf(buf, sizeof buf,
                             "Return-Path: <sender%d@example.com>\r\n"
                             "Received: from mail%d.example.com (mail%d.example.com [192.0.2.%d])\r\n"
                             "\tby mx.example.org with ESMTPS id abc%d\r\n\tfor <rcpt@example.org>; Mon, 1 Jan 2024 10:%02d:00 +0000\r\n"
                             "Message-ID: <%d.%d@example.com>\r\n"
                             "Date: Mon, 1 Jan 2024 10:%02d:00 +0000\r\n"
                             "From: =?utf-8?Q?J=C3=B6rg_Sender_%d?= <sender%d@example.com>\r\n"
                             "To: \"Smith, John\" <john%d@example.org>, Ann Lee <ann@example.org>\r\n"
                             "Subject: =?utf-8?B?R3LDvMOfZSBhdXMgS8O2bG4gLSBtZXNzYWdl?= %d\r\n"
                             "MIME-Version: 1.0\r\n"
                             "Content-Type: multipart/alternative; boundary=\"------------0102030405%06d\"\r\n"
                             "X-Mailer: Velmora 9.5\r\n\r\n",
                             i, i, i, i % 250, i, i % 60, i, i, i % 60, i, i, i, i, i);
            v.push_back(std::string(buf, (size_t)n));
        }
    }
    return v;
}

const std::vector<std::string> &httpHeaders()
{
    static std::vector<std::string> v;
    if (v.empty()) {
        char buf[2048];
        for (int i = 0; i < kDistinct; ++i) {
            int n = snprintf(buf, sizeof buf,
                             "Date: Mon, 01 Jan 2024 10:%02d:00 GMT\r\n"
                             "Server: Apache/2.4.57 (Debian)\r\n"
                             "Content-Type: text/html; charset=UTF-8\r\n"
                             "Content-Length: %d\r\n"
                             "Cache-Control: private, max-age=%d\r\n"
                             "Set-Cookie: session=%08x; Path=/; HttpOnly; Secure\r\n"
                             "ETag: \"%x-%x\"\r\n"
                             "Vary: Accept-Encoding\r\n"
                             "Connection: keep-alive\r\n\r\n",
                             i % 60, 1000 + i, i * 7, (unsigned)i * 2654435761u, i, i * 3);
            v.push_back(std::string(buf, (size_t)n));
        }
    }
    return v;
}

const std::vector<std::string> &addressLists()
{
    static std::vector<std::string> v;
    if (v.empty()) {
        char buf[512];
        for (int i = 0; i < kDistinct; ++i) {
            int n = snprintf(buf, sizeof buf,
                             "\"Smith, John\" <john%d@example.org>, Ann Lee <ann%d@example.org>, "
                             "bob%d@example.com, =?utf-8?Q?J=C3=B6rg?= <joerg%d@example.de>",
                             i, i, i, i);
            v.push_back(std::string(buf, (size_t)n));
        }
    }
    return v;
}

size_t totalBytes(const std::vector<std::string> &v)
{
    size_t n = 0;
    for (int i = 0; i < kCount; ++i)
        n += v[(size_t)i % v.size()].size();
    return n;
}

// 100k header parses of ours; false when a header gave no fields.
bool oursHeaders(const std::vector<std::string> &v, bool http)
{
    velmora::LogNull log;
    bool ok = true;
    for (int i = 0; i < kCount; ++i) {
        velmora::MimeHeader h;
        h.m_control.m_httpHeader = http;
        h.m_control.m_emailHeader = !http;
        h.loadMimeHeaderText(v[(size_t)i % v.size()].c_str(), nullptr, 0, nullptr, log);
        ok = ok && h.getNumFields() != 0;
        benchmark::DoNotOptimize(h.getNumFields());
    }
    return ok;
}

// 100k header parses of GMime's (g_mime_parser_construct_message on each header).
bool gmimeHeaders(const std::vector<std::string> &v)
{
    bool ok = true;
    for (int i = 0; i < kCount; ++i) {
        const std::string &s = v[(size_t)i % v.size()];
        GMimeStream *stream = g_mime_stream_mem_new_with_buffer(s.data(), s.size());
        GMimeParser *parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
        benchmark::DoNotOptimize(msg);
        ok = ok && msg;
        if (msg)
            g_object_unref(msg);
        g_object_unref(parser);
        g_object_unref(stream);
    }
    return ok;
}

bool oursAddressLists(const std::vector<std::string> &v)
{
    velmora::LogNull log;
    bool ok = true;
    for (int i = 0; i < kCount; ++i) {
        velmora::ExtPtrArray list;
        list.m_ownsObjects = true;
        velmora::_vmEmailAddress::parseAndLoadList(v[(size_t)i % v.size()].c_str(), list, 0, log);
        ok = ok && list.getSize() == 4;
        benchmark::DoNotOptimize(list.getSize());
    }
    return ok;
}

bool gmimeAddressLists(const std::vector<std::string> &v)
{
    bool ok = true;
    for (int i = 0; i < kCount; ++i) {
        InternetAddressList *l = internet_address_list_parse(nullptr, v[(size_t)i % v.size()].c_str());
        benchmark::DoNotOptimize(l);
        ok = ok && l && internet_address_list_length(l) == 4;
        if (l)
            g_object_unref(l);
    }
    return ok;
}

// Alternating rounds of ours and GMime's on one corpus; MB/s of its text.
template <class Ours, class Peer>
void alternate(benchmark::State &state, const std::vector<std::string> &v, Ours ours, Peer peer)
{
    g_mime_init();
    BenchRounds rounds;
    double mb = (double)totalBytes(v) / 1e6;
    for (auto _ : state)
        if (!rounds.round(state, mb, [&] { return timedRun([&] { return ours(v); }); },
                          [&] { return timedRun([&] { return peer(v); }); }))
            break;
    rounds.report(state, "gmime");
}

void BM_MailHeaders(benchmark::State &s)
{
    alternate(s, mailHeaders(), [](const std::vector<std::string> &v) { return oursHeaders(v, false); },
              gmimeHeaders);
}
void BM_HttpHeaders(benchmark::State &s)
{
    alternate(s, httpHeaders(), [](const std::vector<std::string> &v) { return oursHeaders(v, true); },
              gmimeHeaders);
}
void BM_AddressLists(benchmark::State &s) { alternate(s, addressLists(), oursAddressLists, gmimeAddressLists); }

} // namespace

BENCHMARK(BM_MailHeaders)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_HttpHeaders)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_AddressLists)->Unit(benchmark::kMillisecond)->Iterations(9);
