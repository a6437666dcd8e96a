// TLS 1.2 record protection and unprotection of full 16 KiB records, AES-128-GCM and
// ChaCha20-Poly1305, by the library's record layer and by OpenSSL's EVP interface doing the
// same work per record (nonce from the fixed IV and the sequence, 13 bytes of additional data,
// text and tag; the decrypting side checks the tag). Each round times one run of each, the
// order swapped every round; the counters give the median ratio (ours / OpenSSL). The goal is
// at least 0.8 for both ciphers. Cipher contexts are keyed once and reused per record.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "BenchRounds.h"
#include "foundation/LogBase.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsSecurityParams.h"

using namespace velmora;

namespace {

const unsigned int kRecord = 16384;
const int kRecordsPerRun = 256; // 4 MiB per run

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
    bool unprotect()
    {
        reader.resetSequence();
        for (DataBuffer *b : sealed) {
            raw.m_contentType = 23;
            raw.m_majorVersion = 3;
            raw.m_minorVersion = 3;
            raw.m_payload.clear();
            raw.m_payload.append(b->getData2() + 5, b->getSize() - 5);
            int alert = 0;
            if (!reader.openRecord(raw, false, alert, log))
                return false;
        }
        return true;
    }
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
    const double mb = kRecordsPerRun * (double)kRecord / 1e6;
    int round = 0;
    for (auto _ : state) {
        double tOwn = 0, tPeer = 0;
        for (int k = 0; k < 2; ++k) {
            const bool ownTurn = (k == 0) == (round % 2 == 0);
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
            (ownTurn ? tOwn : tPeer) = seconds(t0, t1);
        }
        r.add(mb, tOwn, tPeer);
        ++round;
    }
    r.report(state, "openssl");
}

void BM_Protect_Aes128Gcm(benchmark::State &s) { rounds(s, 0xC02F, true, false); }
void BM_Unprotect_Aes128Gcm(benchmark::State &s) { rounds(s, 0xC02F, true, true); }
void BM_Protect_ChaCha20Poly1305(benchmark::State &s) { rounds(s, 0xCCA8, false, false); }
void BM_Unprotect_ChaCha20Poly1305(benchmark::State &s) { rounds(s, 0xCCA8, false, true); }

} // namespace

BENCHMARK(BM_Protect_Aes128Gcm)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Unprotect_Aes128Gcm)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Protect_ChaCha20Poly1305)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Unprotect_ChaCha20Poly1305)->Unit(benchmark::kMillisecond)->Iterations(15);
