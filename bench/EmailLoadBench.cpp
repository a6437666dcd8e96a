// Loading e-mails as a mail client does: for each message of a generated corpus, the MIME
// bytes become an e-mail and the subject, the From line and the number of attachments are
// read. Ours: VmEmail::SetFromMimeBytes, get_Subject, get_From, get_NumAttachments. GMime 3:
// g_mime_parser_construct_message over a memory stream, the decoded subject, the From list
// formatted, and a walk of the parts counting g_mime_part_is_attachment. A second benchmark
// loads the same messages through VmMime::LoadMimeBytes, reads the subject and counts the
// attachments by a walk of the parts, against GMime doing the same; a third times the two
// parses alone.
//
// The corpus (20,000 messages, about 300 MB; VELMORA_EMAIL_CORPUS sets the count, 2,000 with
// VELMORA_BENCH_QUICK) is built in memory: multipart/mixed over a multipart/alternative of a
// quoted-printable text part and an HTML part, one to three base64 attachments of 1-7 KB,
// encoded words in the subject, the From name and an attachment's file name. Ours and GMime's
// alternate within each round, the order swapped every round (see BenchRounds.h).
//
// Speed: MB/s of MIME bytes loaded.
#include <benchmark/benchmark.h>

#include <gmime/gmime.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchRounds.h"
#include "GmimePeer.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "email/Email2.h"
#include "email/VmEmail.h"
#include "mime/VmMime.h"

namespace {

int corpusCount()
{
    const char *n = getenv("VELMORA_EMAIL_CORPUS");
    if (n && *n) return atoi(n) > 0 ? atoi(n) : 1;
    return getenv("VELMORA_BENCH_QUICK") ? 2000 : 20000;
}

void appendBase64Lines(std::string &m, unsigned bytes, unsigned seed)
{
    static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string line;
    for (unsigned k = 0; k < bytes / 3 * 4; ++k) line.push_back(kB64[(k * 7 + seed * 13 + (k >> 5)) % 64]);
    for (size_t p = 0; p < line.size(); p += 76) m += line.substr(p, 76) + "\r\n";
}

std::string message(unsigned i)
{
    const std::string id = std::to_string(i);
    const std::string outer = "=_mixed_" + id, inner = "=_alt_" + id;
    std::string m;
    m += "Return-Path: <list-bounces@example.org>\r\n";
    m += "Received: from mx" + std::to_string(i % 7) + ".example.org (mx.example.org [192.0.2." + std::to_string(i % 250) +
         "])\r\n\tby mail.example.com with ESMTPS id " + id + "\r\n\tfor <reader@example.com>; Mon, 7 Dec 2026 10:00:00 +0000\r\n";
    m += "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <juergen" + id + "@example.org>\r\n";
    m += "To: Reader <reader@example.com>, \"Second, Reader\" <second@example.com>\r\n";
    m += "Subject: =?UTF-8?Q?R=C3=A9union_du_comit=C3=A9?= number " + id + " =?ISO-8859-1?Q?=E0_venir?=\r\n";
    m += "Date: Mon, 7 Dec 2026 10:00:00 +0000\r\n";
    m += "Message-ID: <" + id + ".corpus@example.org>\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + outer + "\"\r\n\r\n";
    m += "This is a multi-part message in MIME format.\r\n\r\n";
    m += "--" + outer + "\r\nContent-Type: multipart/alternative; boundary=\"" + inner + "\"\r\n\r\n";
    m += "--" + inner + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    for (int l = 0; l < 20 + (int)(i % 20); ++l)
        m += "Line " + std::to_string(l) + " of the message: caf=C3=A9, na=C3=AFve, =E2=82=AC 10 and some more text=\r\n here.\r\n";
    m += "\r\n--" + inner + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\n<html><body>\r\n";
    for (int l = 0; l < 20 + (int)(i % 20); ++l)
        m += "<p>Line " + std::to_string(l) + " of the message: caf&eacute;, na&iuml;ve, &euro; 10 and more.</p>\r\n";
    m += "</body></html>\r\n--" + inner + "--\r\n\r\n";
    const unsigned attachments = 1 + i % 3;
    for (unsigned a = 0; a < attachments; ++a) {
        const std::string name = a == 0 ? "=?UTF-8?B?UmFwcG9ydC3DqXTDqS5wZGY=?=" : "data" + std::to_string(a) + ".bin";
        m += "--" + outer + "\r\nContent-Type: application/octet-stream; name=\"" + name + "\"\r\n";
        m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        appendBase64Lines(m, 1024 + ((i * 31 + a * 977) % 6144), i + a);
    }
    m += "--" + outer + "--\r\n";
    return m;
}

const std::vector<std::string> &corpus()
{
    static std::vector<std::string> c = [] {
        std::vector<std::string> v;
        const int n = corpusCount();
        v.reserve(n);
        for (int i = 0; i < n; ++i) v.push_back(message((unsigned)i));
        return v;
    }();
    return c;
}

double corpusMb()
{
    double total = 0;
    for (const std::string &m : corpus()) total += (double)m.size();
    return total / 1e6;
}

// The attachments of a parsed message, by a walk of its parts; with names, the characters of
// each attachment's decoded file name are added to nameChars.
int gmimeAttachments(GMimeMessage *msg, size_t *nameChars = nullptr)
{
    int n = 0;
    GMimePartIter *it = g_mime_part_iter_new((GMimeObject *)msg);
    if (g_mime_part_iter_is_valid(it)) {
        do {
            GMimeObject *cur = g_mime_part_iter_get_current(it);
            if (GMIME_IS_PART(cur) && g_mime_part_is_attachment(GMIME_PART(cur))) {
                ++n;
                if (nameChars) {
                    const char *name = g_mime_part_get_filename(GMIME_PART(cur));
                    *nameChars += name ? g_utf8_strlen(name, -1) : 0;
                }
            }
        } while (g_mime_part_iter_next(it));
    }
    g_mime_part_iter_free(it);
    return n;
}

long expectedAttachments()
{
    long n = 0;
    for (size_t i = 0; i < corpus().size(); ++i) n += 1 + (long)(i % 3);
    return n;
}

// Ours over the corpus: SetFromMimeBytes, subject, From and the attachment count of each
// message (with names, also each attachment's file name); true when every attachment was
// counted.
bool loadCorpus(const std::vector<std::string> &c, long want, long &attach, size_t &chars, bool names = false)
{
    attach = 0;
    chars = 0;
    VmString subject, from, name;
    VmByteData bytes;
    for (const std::string &m : c) {
        VmEmail e;
        bytes.clear();
        bytes.append2(m.data(), (unsigned)m.size());
        if (!e.SetFromMimeBytes(bytes)) return false;
        e.get_Subject(subject);
        e.get_From(from);
        chars += (size_t)subject.getNumChars() + (size_t)from.getNumChars();
        const int n = e.get_NumAttachments();
        attach += n;
        if (names)
            for (int i = 0; i < n; ++i)
                if (e.GetAttachmentFilename(i, name)) chars += (size_t)name.getNumChars();
    }
    return attach == want;
}

// GMime over the corpus, the same reads: the parse, the decoded subject, the From list
// formatted, the attachments counted by a walk of the parts (with names, each one's file name).
bool gmimeCorpus(const std::vector<std::string> &c, long want, long &attach, size_t &chars, bool names = false)
{
    attach = 0;
    chars = 0;
    for (const std::string &m : c) {
        GMimeMessage *msg = gmimeParse(m);
        if (!msg) return false;
        const char *subject = g_mime_message_get_subject(msg);
        char *from = internet_address_list_to_string(g_mime_message_get_from(msg), nullptr, FALSE);
        chars += (subject ? g_utf8_strlen(subject, -1) : 0) + (from ? g_utf8_strlen(from, -1) : 0);
        g_free(from);
        attach += gmimeAttachments(msg, names ? &chars : nullptr);
        g_object_unref(msg);
    }
    return attach == want;
}

void BM_EmailLoad(benchmark::State &state)
{
    g_mime_init();
    // VELMORA_EMAIL_HEADER_TEXT=1: ours builds each part's header through its written text
    // (the earlier road), for profiles of the two roads against the same peer.
    const char *road = getenv("VELMORA_EMAIL_HEADER_TEXT");
    velmora::Email2::setHeaderFromWrittenText(road && *road == '1');
    const std::vector<std::string> &c = corpus();
    const double mb = corpusMb();
    const long want = expectedAttachments();
    long oursAttach = 0, peerAttach = 0;
    size_t oursChars = 0, peerChars = 0;
    const bool names = state.range(0) == 1;
    auto ours = [&] { return timedRun([&] { return loadCorpus(c, want, oursAttach, oursChars, names); }); };
    auto peer = [&] { return timedRun([&] { return gmimeCorpus(c, want, peerAttach, peerChars, names); }); };
    BenchRounds rounds;
    for (auto _ : state)
        if (!rounds.round(state, mb, ours, peer)) break;
    rounds.report(state, "gmime");
    state.counters["corpus_MB"] = mb;
    state.counters["ours_chars"] = (double)oursChars;
    state.counters["gmime_chars"] = (double)peerChars;
}

// Attachments below a VmMime part, depth first through GetPart handles: leaves whose
// Content-Disposition is "attachment".
long mimeAttachments(VmMime &m, VmString &scratch)
{
    const int k = m.get_NumParts();
    if (k == 0) {
        m.get_Disposition(scratch);
        return strcmp(scratch.getString(), "attachment") == 0 ? 1 : 0;
    }
    long n = 0;
    for (int i = 0; i < k; ++i) {
        std::unique_ptr<VmMime> p(m.GetPart(i));
        if (p) n += mimeAttachments(*p, scratch);
    }
    return n;
}

// The MIME tree: VmMime::LoadMimeBytes, the Subject header field and the attachments counted
// by a walk of the parts, against GMime's parse, its subject and its part walk (the same
// reads on both sides; the parse alone, without them, is BM_MimeParseOnly).
void BM_MimeLoad(benchmark::State &state)
{
    g_mime_init();
    const std::vector<std::string> &c = corpus();
    const double mb = corpusMb();
    const long want = expectedAttachments();
    auto ours = [&] {
        return timedRun([&] {
            VmByteData bytes;
            VmString subject, scratch;
            long attach = 0;
            for (const std::string &m : c) {
                VmMime mime;
                bytes.clear();
                bytes.append2(m.data(), (unsigned)m.size());
                if (!mime.LoadMimeBytes(bytes)) return false;
                mime.GetHeaderField("Subject", subject);
                attach += mimeAttachments(mime, scratch);
            }
            return attach == want;
        });
    };
    auto peer = [&] {
        return timedRun([&] {
            long attach = 0;
            for (const std::string &m : c) {
                GMimeMessage *msg = gmimeParse(m);
                if (!msg) return false;
                benchmark::DoNotOptimize(g_mime_message_get_subject(msg));
                attach += gmimeAttachments(msg);
                g_object_unref(msg);
            }
            return attach == want;
        });
    };
    BenchRounds rounds;
    for (auto _ : state)
        if (!rounds.round(state, mb, ours, peer)) break;
    rounds.report(state, "gmime");
}

// The parse alone on both sides (the figure recorded before the reads were added to
// BM_MimeLoad; it leaves out what a caller does with the parsed message).
void BM_MimeParseOnly(benchmark::State &state)
{
    g_mime_init();
    const std::vector<std::string> &c = corpus();
    const double mb = corpusMb();
    auto ours = [&] {
        return timedRun([&] {
            VmByteData bytes;
            for (const std::string &m : c) {
                VmMime mime;
                bytes.clear();
                bytes.append2(m.data(), (unsigned)m.size());
                if (!mime.LoadMimeBytes(bytes)) return false;
            }
            return true;
        });
    };
    auto peer = [&] {
        return timedRun([&] {
            for (const std::string &m : c) {
                GMimeMessage *msg = gmimeParse(m);
                if (!msg) return false;
                g_object_unref(msg);
            }
            return true;
        });
    };
    BenchRounds rounds;
    for (auto _ : state)
        if (!rounds.round(state, mb, ours, peer)) break;
    rounds.report(state, "gmime");
}

// Ours against ours: each part's header taken over from the parsed MIME fields (the
// default) against the earlier road of parsing the written header text again.
void BM_EmailLoadHeaderRoads(benchmark::State &state)
{
    const std::vector<std::string> &c = corpus();
    const double mb = corpusMb();
    const long want = expectedAttachments();
    long attach = 0;
    size_t chars = 0;
    auto taken = [&] { return timedRun([&] { return loadCorpus(c, want, attach, chars); }); };
    auto reparsed = [&] {
        velmora::Email2::setHeaderFromWrittenText(true);
        double t = timedRun([&] { return loadCorpus(c, want, attach, chars); });
        velmora::Email2::setHeaderFromWrittenText(false);
        return t;
    };
    BenchRounds rounds;
    for (auto _ : state)
        if (!rounds.round(state, mb, taken, reparsed)) break;
    rounds.report(state, "header_text_road");
}

} // namespace

// Arg 0: subject, From, the attachment count; 1: also each attachment's file name (what a
// mail client lists), on both sides.
BENCHMARK(BM_EmailLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_MimeLoad)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_MimeParseOnly)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_EmailLoadHeaderRoads)->Unit(benchmark::kMillisecond)->Iterations(7);
