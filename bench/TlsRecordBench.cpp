// TLS 1.2 record protection and unprotection of full 16 KiB records, AES-128-GCM and
// ChaCha20-Poly1305, by the library's record layer, compared two ways. The goal is at least
// 0.8 for both ciphers, both ways. Cipher contexts are keyed once and reused per record.
//
// BM_Protect_* / BM_Unprotect_*: against OpenSSL's EVP interface in this process doing the
// same work per record (nonce from the fixed IV and the sequence, 13 bytes of additional data,
// text and tag; the decrypting side checks the tag), over 256 distinct records (4 MiB), eight
// passes per run. Each round times one run of each, the order swapped every round.
//
// BM_Speed*: against the figure `openssl speed -evp <cipher> -bytes 16384` prints, which is
// the raw cipher over one 16 KiB buffer kept in cache (no per-record setup, no tag), per second
// of user CPU time. Each round runs the command (`-seconds 1`) and, before or after it in turn,
// our record layer for as long over one 16 KiB record, also per CPU second (so that time the
// process waits for a core on a loaded machine counts on neither side). The
// unprotecting rows compare with the encrypting figure (the command as it stands) and
// with `-decrypt`.
//
// Unprotect timing covers openRecord only: filling the record's payload with the ciphertext
// stands in for receiving it from the socket and is not timed (OpenSSL's side has no such step).
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <vector>

#include "BenchRounds.h"
#include "foundation/LogBase.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsSecurityParams.h"

using namespace velmora;

namespace {

const unsigned int kRecord = 16384;
const int kRecordsPerRun = 256; // 4 MiB per pass
const int kPassesPerRun = 8;   // over the same records, so that a run lasts ~10 ms

std::vector<unsigned char> pattern(size_t n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (unsigned char)(i * 131 + seed);
    return v;
}

struct Own {
    TlsSecurityParams writer, reader;
    LogNull log;
    DataBuffer rec;
    TlsRawRecord raw;
    std::vector<DataBuffer *> sealed;

    explicit Own(unsigned int suiteId)
    {
        const TlsCipherSuite *s = TlsCipherSuites::findById(suiteId);
        const std::vector<unsigned char> key = pattern(32, 1), iv = pattern(12, 2);
        writer.installKeys(*s, nullptr, 0, key.data(), (unsigned)s->m_keyLen, iv.data(), (unsigned)s->m_fixedIvLen,
                           true, log);
        reader.installKeys(*s, nullptr, 0, key.data(), (unsigned)s->m_keyLen, iv.data(), (unsigned)s->m_fixedIvLen,
                           false, log);
    }
    ~Own()
    {
        for (DataBuffer *b : sealed)
            delete b;
        for (TlsRawRecord *r : raws)
            delete r;
    }
    void protect(const unsigned char *msg, bool keep)
    {
        for (int i = 0; i < kRecordsPerRun; ++i) {
            writer.protectRecord(msg, kRecord, 23, 3, 3, rec, log);
            if (keep) {
                DataBuffer *b = new DataBuffer();
                b->append(rec);
                sealed.push_back(b);
            }
        }
    }
    // The sealed records into their raw records (what a socket read leaves there).
    void fill()
    {
        if (raws.size() != sealed.size()) {
            for (TlsRawRecord *r : raws)
                delete r;
            raws.clear();
            for (size_t i = 0; i < sealed.size(); ++i)
                raws.push_back(new TlsRawRecord());
        }
        for (size_t i = 0; i < sealed.size(); ++i)
            load(*sealed[i], *raws[i]);
    }
    static void load(const DataBuffer &b, TlsRawRecord &r)
    {
        r.m_contentType = 23;
        r.m_majorVersion = 3;
        r.m_minorVersion = 3;
        r.m_payload.clear();
        r.m_payload.append(b.getData2() + 5, b.getSize() - 5);
    }
    bool unprotect()
    {
        reader.resetSequence();
        for (TlsRawRecord *r : raws) {
            int alert = 0;
            if (!reader.openRecord(*r, false, alert, log))
                return false;
        }
        return true;
    }
    std::vector<TlsRawRecord *> raws;
};

struct Peer {
    EVP_CIPHER_CTX *enc, *dec;
    bool gcm;
    std::vector<unsigned char> iv, out;
    std::vector<std::vector<unsigned char>> sealed;
    uint64_t seq = 0;

    explicit Peer(bool isGcm) : gcm(isGcm), iv(pattern(12, 2)), out(kRecord + 64)
    {
        const std::vector<unsigned char> key = pattern(32, 1);
        const EVP_CIPHER *c = gcm ? EVP_aes_128_gcm() : EVP_chacha20_poly1305();
        enc = EVP_CIPHER_CTX_new();
        dec = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(enc, c, nullptr, key.data(), nullptr);
        EVP_DecryptInit_ex(dec, c, nullptr, key.data(), nullptr);
    }
    ~Peer()
    {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
    }
    void nonce(uint64_t s, unsigned char *n) const
    {
        unsigned char sq[8];
        for (int i = 0; i < 8; ++i)
            sq[i] = (unsigned char)(s >> (56 - 8 * i));
        if (gcm) {
            memcpy(n, iv.data(), 4);
            memcpy(n + 4, sq, 8);
        } else {
            memcpy(n, iv.data(), 12);
            for (int i = 0; i < 8; ++i)
                n[4 + i] ^= sq[i];
        }
    }
    void aad(uint64_t s, unsigned char *a) const
    {
        for (int i = 0; i < 8; ++i)
            a[i] = (unsigned char)(s >> (56 - 8 * i));
        a[8] = 23;
        a[9] = 3;
        a[10] = 3;
        a[11] = (unsigned char)(kRecord >> 8);
        a[12] = (unsigned char)kRecord;
    }
    void protect(const unsigned char *msg, bool keep)
    {
        for (int i = 0; i < kRecordsPerRun; ++i, ++seq) {
            unsigned char n[12], a[13];
            nonce(seq, n);
            aad(seq, a);
            int len = 0, fin = 0;
            EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, n);
            EVP_EncryptUpdate(enc, nullptr, &len, a, 13);
            EVP_EncryptUpdate(enc, out.data(), &len, msg, (int)kRecord);
            EVP_EncryptFinal_ex(enc, out.data() + len, &fin);
            EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + kRecord);
            if (keep)
                sealed.emplace_back(out.begin(), out.begin() + kRecord + 16);
        }
    }
    bool unprotect()
    {
        uint64_t s = seq - sealed.size();
        for (std::vector<unsigned char> &r : sealed) {
            unsigned char n[12], a[13];
            nonce(s, n);
            aad(s, a);
            ++s;
            int len = 0, fin = 0;
            EVP_DecryptInit_ex(dec, nullptr, nullptr, nullptr, n);
            EVP_DecryptUpdate(dec, nullptr, &len, a, 13);
            EVP_DecryptUpdate(dec, out.data(), &len, r.data(), (int)kRecord);
            EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_AEAD_SET_TAG, 16, r.data() + kRecord);
            if (EVP_DecryptFinal_ex(dec, out.data() + len, &fin) <= 0)
                return false;
        }
        return true;
    }
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void rounds(benchmark::State &state, unsigned int suiteId, bool gcm, bool unprotect)
{
    const std::vector<unsigned char> msg = pattern(kRecord, 3);
    Own own(suiteId);
    Peer peer(gcm);
    if (unprotect) {
        own.protect(msg.data(), true);
        peer.protect(msg.data(), true);
    }
    BenchRounds r;
    const double mb = kPassesPerRun * kRecordsPerRun * (double)kRecord / 1e6;
    int round = 0;
    for (auto _ : state) {
        double tOwn = 0, tPeer = 0;
        for (int k = 0; k < 2; ++k) {
            const bool ownTurn = (k == 0) == (round % 2 == 0);
            for (int pass = 0; pass < kPassesPerRun; ++pass) {
                if (ownTurn && unprotect)
                    own.fill();
                const auto t0 = std::chrono::steady_clock::now();
                bool ok = true;
                if (ownTurn)
                    unprotect ? (void)(ok = own.unprotect()) : own.protect(msg.data(), false);
                else
                    unprotect ? (void)(ok = peer.unprotect()) : peer.protect(msg.data(), false);
                const auto t1 = std::chrono::steady_clock::now();
                if (!ok) {
                    state.SkipWithError("record check failed");
                    return;
                }
                (ownTurn ? tOwn : tPeer) += seconds(t0, t1);
            }
        }
        r.add(mb, tOwn, tPeer);
        ++round;
    }
    r.report(state, "openssl");
}

// ---- Against `openssl speed` ----

const int kSpeedSeconds = 1;

// The bytes per second `openssl speed -mr` reports for the one size (its "+F:" line); negative
// when the command fails.
double opensslSpeed(const char *cipher, bool decrypt)
{
    std::string cmd = std::string("openssl speed -mr -evp ") + cipher + (decrypt ? " -decrypt" : "") +
                      " -bytes 16384 -seconds " + std::to_string(kSpeedSeconds) + " 2>/dev/null";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f)
        return -1;
    double rate = -1;
    char line[512];
    while (fgets(line, sizeof(line), f)) {
        if (strncmp(line, "+F:", 3) != 0)
            continue;
        const char *last = strrchr(line, ':');
        if (last)
            rate = strtod(last + 1, nullptr);
    }
    if (pclose(f) != 0)
        return -1;
    return rate;
}

double threadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Our MB/s per CPU second over kSpeedSeconds of wall time on one record kept in cache
// (protecting it again and again, or unprotecting the one sealed record again and again under
// the same sequence number). Unprotecting: the CPU time of the run is split between opening
// and refilling the payload in the proportion of their wall times, and only the opening part
// counts.
double ownSpeed(Own &own, const unsigned char *msg, bool unprotect)
{
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto end = start + std::chrono::seconds(kSpeedSeconds);
    const double cpu0 = threadCpuSeconds();
    double openWall = 0;
    long records = 0;
    auto last = start;
    if (!unprotect) {
        do {
            for (int i = 0; i < 16; ++i)
                own.writer.protectRecord(msg, kRecord, 23, 3, 3, own.rec, own.log);
            records += 16;
            last = clock::now();
        } while (last < end);
    } else {
        const DataBuffer &sealed = *own.sealed[0];
        TlsRawRecord r;
        do {
            Own::load(sealed, r);
            own.reader.setSequence(0);
            int alert = 0;
            const auto t0 = clock::now();
            const bool ok = own.reader.openRecord(r, false, alert, own.log);
            last = clock::now();
            if (!ok)
                return -1;
            openWall += std::chrono::duration<double>(last - t0).count();
            ++records;
        } while (last < end);
    }
    double cpu = threadCpuSeconds() - cpu0;
    if (unprotect)
        cpu *= openWall / std::chrono::duration<double>(last - start).count();
    return records * (double)kRecord / cpu / 1e6;
}

void speedRounds(benchmark::State &state, unsigned int suiteId, const char *cipher, bool unprotect,
                 bool opensslDecrypt)
{
    const std::vector<unsigned char> msg = pattern(kRecord, 3);
    Own own(suiteId);
    own.protect(msg.data(), true);
    BenchRounds r;
    for (auto _ : state) {
        double ours = 0, theirs = 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == r.oursFirst())
                ours = ownSpeed(own, msg.data(), unprotect);
            else
                theirs = opensslSpeed(cipher, opensslDecrypt) / 1e6;
        }
        if (ours <= 0 || theirs <= 0) {
            state.SkipWithError(ours <= 0 ? "record check failed" : "openssl speed failed");
            return;
        }
        r.addSpeeds(ours, theirs);
    }
    r.report(state, "openssl_speed");
}

void BM_Protect_Aes128Gcm(benchmark::State &s) { rounds(s, 0xC02F, true, false); }
void BM_Unprotect_Aes128Gcm(benchmark::State &s) { rounds(s, 0xC02F, true, true); }
void BM_Protect_ChaCha20Poly1305(benchmark::State &s) { rounds(s, 0xCCA8, false, false); }
void BM_Unprotect_ChaCha20Poly1305(benchmark::State &s) { rounds(s, 0xCCA8, false, true); }

void BM_SpeedProtect_Aes128Gcm(benchmark::State &s) { speedRounds(s, 0xC02F, "aes-128-gcm", false, false); }
void BM_SpeedUnprotect_Aes128Gcm(benchmark::State &s) { speedRounds(s, 0xC02F, "aes-128-gcm", true, false); }
void BM_SpeedUnprotect_Aes128Gcm_Decrypt(benchmark::State &s) { speedRounds(s, 0xC02F, "aes-128-gcm", true, true); }
void BM_SpeedProtect_ChaCha20Poly1305(benchmark::State &s)
{
    speedRounds(s, 0xCCA8, "chacha20-poly1305", false, false);
}
void BM_SpeedUnprotect_ChaCha20Poly1305(benchmark::State &s)
{
    speedRounds(s, 0xCCA8, "chacha20-poly1305", true, false);
}
void BM_SpeedUnprotect_ChaCha20Poly1305_Decrypt(benchmark::State &s)
{
    speedRounds(s, 0xCCA8, "chacha20-poly1305", true, true);
}

} // namespace

BENCHMARK(BM_Protect_Aes128Gcm)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Unprotect_Aes128Gcm)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Protect_ChaCha20Poly1305)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Unprotect_ChaCha20Poly1305)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_SpeedProtect_Aes128Gcm)->Unit(benchmark::kSecond)->Iterations(11);
BENCHMARK(BM_SpeedUnprotect_Aes128Gcm)->Unit(benchmark::kSecond)->Iterations(11);
BENCHMARK(BM_SpeedUnprotect_Aes128Gcm_Decrypt)->Unit(benchmark::kSecond)->Iterations(11);
BENCHMARK(BM_SpeedProtect_ChaCha20Poly1305)->Unit(benchmark::kSecond)->Iterations(11);
BENCHMARK(BM_SpeedUnprotect_ChaCha20Poly1305)->Unit(benchmark::kSecond)->Iterations(11);
BENCHMARK(BM_SpeedUnprotect_ChaCha20Poly1305_Decrypt)->Unit(benchmark::kSecond)->Iterations(11);
