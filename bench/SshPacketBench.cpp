// SSH packet seal and open of 32 KiB payloads per cipher/MAC pair: the transport's packet
// layer (both halves of a connection joined by a buffer, scratch buffers reused) against the
// same primitives through OpenSSL's EVP interface doing the same work per packet (length
// field, padding, encryption and MAC on sealing; decryption and MAC check on opening). The
// goal is at least 0.7 times OpenSSL for chacha20-poly1305 and for aes128-ctr + hmac-sha2-256.
#include <benchmark/benchmark.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <vector>

#include "BenchRounds.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "net/SocketParams.h"
#include "ssh/SshTransport.h"

using namespace velmora;

namespace {

// Drives one fixed-size packet at a time through two rivals and times them in turn. Own holds a
// sending and a receiving transport that share the wire buffer, while Peer does the sealing and
// opening with OpenSSL contexts and a packet counter it advances itself. Both keep cipher state
// from packet to packet, so each run() must finish its seal and its open before the next one
// starts. pair() runs both sides inside alternating rounds, and ownOnly() times the transport side
// alone.
const unsigned int kPayload = 32768;

// Replaces d with n predictable bytes, each cut to 8 bits: with mul 7, byte 40 is 40 * 7 + 3 =
// 283, stored as 27. Peer's constructor uses the same formula with 7 and 11, so both sides work
// with equal key bytes.
void fill(DataBuffer &d, unsigned int n, int mul)
{
    d.clear();
    for (unsigned int i = 0; i < n; ++i)
        d.appendChar((unsigned char)(i * mul + 3));
}

struct Own {
    SshTransport *a = SshTransport::createNewSshTransport();
    SshTransport *b = SshTransport::createNewSshTransport();
    DataBuffer wire, payload, got;
    LogNull log;
    SocketParams sp{nullptr};
    Own(int cipher, int mac)
    {
        // The CS and SC fields get the same bytes on both transports, so a and b agree whichever
        // of the two a role reads. The choices and keys have to be in place before installNewKeys
        // below.
        for (SshTransport *t : {a, b}) {
            t->m_chosenCryptCS = t->m_chosenCryptSC = cipher;
            t->m_chosenMacCS = t->m_chosenMacSC = mac;
            fill(t->m_keyEncCS, 64, 7);
            fill(t->m_keyEncSC, 64, 7);
            fill(t->m_keyIvCS, 16, 3);
            fill(t->m_keyIvSC, 16, 3);
            fill(t->m_keyMacCS, (unsigned)SshTransport::macKeySizeInBytes(mac), 11);
            fill(t->m_keyMacSC, (unsigned)SshTransport::macKeySizeInBytes(mac), 11);
            t->m_isRekey = true;
        }
        b->setServerRole(true);
        a->useMemoryPipe(nullptr, &wire);
        a->installNewKeys(log);
        b->installNewKeys(log);
        // The message is one leading byte plus kPayload - 1 filler bytes, exactly 32768 in all,
        // which is the size run() expects back.
        payload.appendChar(94);
        payload.appendCharN(0x41, kPayload - 1);
        // Reserves room for the length field, padding and MAC beyond the payload, so that wire
        // need not grow while packets are timed.
        wire.ensureBuffer(kPayload + 256);
    }
    // The transports are reference counted, so they are released rather than deleted. This body
    // runs before the members are destroyed, so wire, whose address a was given, still exists at
    // that point.
    ~Own()
    {
        a->decRefCount();
        b->decRefCount();
    }
    // Seals payload into wire with a, then opens it with b. Clearing wire first leaves just the
    // new packet for b to read; a's output was joined once in the constructor, but b's input is
    // joined again for each packet. Success means b accepted the packet and returned the full
    // length; the contents are not compared.
    bool run()
    {
        wire.clear();
        if (!a->sendMessage(nullptr, nullptr, payload, sp, log))
            return false;
        b->useMemoryPipe(&wire, nullptr);
        return b->readRawPacket(got, false, 0, sp, log) && got.getSize() == kPayload;
    }
};

// OpenSSL doing one packet's work: seal (length, padding, cipher, MAC) and open.
struct Peer {
    bool chacha;
    EVP_CIPHER_CTX *enc = EVP_CIPHER_CTX_new(), *dec = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX *hdr = EVP_CIPHER_CTX_new();
    EVP_MAC *macAlg = nullptr;
    EVP_MAC_CTX *mac = nullptr;
    // ChaCha20 uses both halves of key: the first 32 bytes for the body and the Poly1305 key, the
    // last 32 for the length field. AES-128 reads just the first 16 bytes. mkey serves HMAC alone.
    unsigned char key[64], mkey[32];
    std::vector<unsigned char> plain, sealed, opened;
    // Number of the current packet, used by both seal and open, so it may advance only after both
    // are done.
    unsigned int seq = 0;
    explicit Peer(bool isChacha) : chacha(isChacha)
    {
        for (int i = 0; i < 64; ++i)
            key[i] = (unsigned char)(i * 7 + 3);
        for (int i = 0; i < 32; ++i)
            mkey[i] = (unsigned char)(i * 11 + 3);
        plain.assign(kPayload + 64, 0x41);
        sealed.resize(kPayload + 128);
        opened.resize(kPayload + 128);
        // For ChaCha20, enc and dec get no cipher here because chachaKeystream sets key and IV on
        // each call. For AES-CTR they are set up once and the counter runs on across packets, so
        // enc and dec must process equal byte counts to stay in step.
        if (chacha) {
            macAlg = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
        } else {
            unsigned char iv[16] = {0};
            EVP_EncryptInit_ex(enc, EVP_aes_128_ctr(), nullptr, key, iv);
            EVP_DecryptInit_ex(dec, EVP_aes_128_ctr(), nullptr, key, iv);
            macAlg = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        }
        mac = EVP_MAC_CTX_new(macAlg);
    }
    ~Peer()
    {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
        EVP_CIPHER_CTX_free(hdr);
        EVP_MAC_CTX_free(mac);
        EVP_MAC_free(macAlg);
    }
    // HMAC-SHA-256 over the packet number as four big-endian bytes, then the n bytes at p; for seq
    // 258 the prefix is 0, 0, 1, 2. Each call restarts the shared mac context with the key. out
    // must hold 32 bytes.
    bool hmac(const unsigned char *p, size_t n, unsigned char *out)
    {
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
        unsigned char s[4] = {(unsigned char)(seq >> 24), (unsigned char)(seq >> 16), (unsigned char)(seq >> 8),
                              (unsigned char)seq};
        size_t outl = 0;
        return EVP_MAC_init(mac, mkey, 32, params) && EVP_MAC_update(mac, s, 4) && EVP_MAC_update(mac, p, n) &&
               EVP_MAC_final(mac, out, &outl, 32);
    }
    // XORs n bytes in place with the ChaCha20 keystream from the given block counter, so the same
    // call encrypts and decrypts, and zeroed input yields the raw keystream. The IV holds the
    // counter in its first 8 bytes, in host byte order, and seq big-endian in its last 4.
    bool chachaKeystream(EVP_CIPHER_CTX *c, const unsigned char *k, uint64_t counter, unsigned char *data, size_t n)
    {
        unsigned char iv[16] = {0};
        memcpy(iv, &counter, 8);
        for (int i = 0; i < 4; ++i)
            iv[12 + i] = (unsigned char)(seq >> (24 - 8 * i));
        int outl = 0;
        return EVP_EncryptInit_ex(c, EVP_chacha20(), nullptr, k, iv) && EVP_EncryptUpdate(c, data, &outl, data, (int)n);
    }
    // Computes the 16-byte Poly1305 tag. k is a one-time key, so the caller derives a new one for
    // each packet.
    bool poly(const unsigned char *k, const unsigned char *p, size_t n, unsigned char *tag)
    {
        OSSL_PARAM params[] = {OSSL_PARAM_END};
        size_t outl = 0;
        return EVP_MAC_init(mac, k, 32, params) && EVP_MAC_update(mac, p, n) && EVP_MAC_final(mac, tag, &outl, 16);
    }
    bool run()
    {
        const unsigned int L = kPayload;
        if (chacha) {
            // The length field is left out of the alignment here: L + 5 = 32773 leaves 5 modulo 8,
            // so pad is 4 + 3 = 7 and len is 32776, a multiple of 8. The padding is never under 4
            // bytes.
            const unsigned int pad = 4 + ((8 - (L + 5) % 8) % 8);
            const unsigned int len = 1 + L + pad;
            unsigned char *p = sealed.data();
            p[0] = (unsigned char)(len >> 24);
            p[1] = (unsigned char)(len >> 16);
            p[2] = (unsigned char)(len >> 8);
            p[3] = (unsigned char)len;
            p[4] = (unsigned char)pad;
            memcpy(p + 5, plain.data(), L + pad);
            unsigned char pk[32] = {0}, tag[16];
            // Order matters: the length is encrypted under the second key half, block 0 of the
            // first half supplies the Poly1305 key, and the body starts at block 1 so that it
            // never reuses that block. The tag comes last because it covers the encrypted length
            // and body.
            if (!chachaKeystream(hdr, key + 32, 0, p, 4) || !chachaKeystream(enc, key, 0, pk, 32) ||
                !chachaKeystream(enc, key, 1, p + 4, len) || !poly(pk, p, len + 4, tag))
                return false;
            memcpy(p + 4 + len, tag, 16);
            // Open: length, tag check, body.
            unsigned char l4[4];
            memcpy(l4, p, 4);
            unsigned char pk2[32] = {0}, tag2[16];
            memcpy(opened.data(), p, len + 4);
            // The tag is checked over the ciphertext before the body is decrypted; the || chain
            // stops at the first failure.
            if (!chachaKeystream(hdr, key + 32, 0, l4, 4) || !chachaKeystream(dec, key, 0, pk2, 32) ||
                !poly(pk2, opened.data(), len + 4, tag2) || CRYPTO_memcmp(tag2, p + 4 + len, 16) != 0 ||
                !chachaKeystream(dec, key, 1, opened.data() + 4, len))
                return false;
        } else {
            // Here the 4-byte length counts towards the 16-byte alignment: L + 9 = 32777 leaves 9,
            // so pad is 4 + 7 = 11, len is 32780 and the whole packet is 32784 = 2049 * 16 bytes.
            const unsigned int pad = 4 + ((16 - (L + 9) % 16) % 16);
            const unsigned int len = 1 + L + pad;
            unsigned char *p = plain.data();
            std::vector<unsigned char> pkt(len + 4);
            pkt[0] = (unsigned char)(len >> 24);
            pkt[1] = (unsigned char)(len >> 16);
            pkt[2] = (unsigned char)(len >> 8);
            pkt[3] = (unsigned char)len;
            pkt[4] = (unsigned char)pad;
            memcpy(pkt.data() + 5, p, L + pad);
            unsigned char m[32], m2[32];
            int outl = 0;
            // The MAC is taken over the plaintext packet and appended unencrypted, so opening has
            // to decrypt before it can check.
            if (!hmac(pkt.data(), len + 4, m) ||
                !EVP_EncryptUpdate(enc, sealed.data(), &outl, pkt.data(), (int)len + 4))
                return false;
            memcpy(sealed.data() + len + 4, m, 32);
            if (!EVP_DecryptUpdate(dec, opened.data(), &outl, sealed.data(), (int)len + 4) ||
                !hmac(opened.data(), len + 4, m2) || CRYPTO_memcmp(m, m2, 32) != 0)
                return false;
        }
        ++seq;
        return true;
    }
};

// cipher and mac select the transport's algorithms and chacha selects Peer's path, so the three
// must describe the same pair. Setup stays outside the timed rounds. One round moves 200 * 32768
// bytes, 6.5536 MB per side, counting each payload once although it is both sealed and opened. A
// failed round returns without a report.
void pair(benchmark::State &state, int cipher, int mac, bool chacha)
{
    Own own(cipher, mac);
    Peer peer(chacha);
    BenchRounds r;
    const int reps = 200;
    const double mb = reps * (double)kPayload / 1e6;
    for (auto _ : state) {
        if (!r.round(
                state, mb,
                [&] {
                    return timedRun([&] {
                        for (int i = 0; i < reps; ++i)
                            if (!own.run())
                                return false;
                        return true;
                    });
                },
                [&] {
                    return timedRun([&] {
                        for (int i = 0; i < reps; ++i)
                            if (!peer.run())
                                return false;
                        return true;
                    });
                }))
            return;
    }
    r.report(state, "openssl");
}

// Our layer alone for the other pairs (MB/s of seal + open).
void ownOnly(benchmark::State &state, int cipher, int mac)
{
    Own own(cipher, mac);
    for (auto _ : state)
        if (!own.run())
            state.SkipWithError("packet failed");
    state.SetBytesProcessed((int64_t)state.iterations() * kPayload);
}

void BM_ChaChaPoly_vs_OpenSSL(benchmark::State &s) { pair(s, 13, 0, true); }
void BM_Aes128CtrHmacSha256_vs_OpenSSL(benchmark::State &s) { pair(s, 10, 3, false); }
} // namespace

BENCHMARK(BM_ChaChaPoly_vs_OpenSSL)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_Aes128CtrHmacSha256_vs_OpenSSL)->Unit(benchmark::kMillisecond)->Iterations(15);
// The numbers are the cipher and MAC codes handed to Own; the label is mere text and has to be
// kept in line with them by hand.
BENCHMARK_CAPTURE(ownOnly, aes256_ctr_hmac_sha2_512, 9, 4);
BENCHMARK_CAPTURE(ownOnly, aes128_cbc_hmac_sha1, 2, 1);
BENCHMARK_CAPTURE(ownOnly, des3_cbc_hmac_sha1, 6, 1);
BENCHMARK_CAPTURE(ownOnly, blowfish_cbc_hmac_md5, 5, 2);
BENCHMARK_CAPTURE(ownOnly, arcfour256_hmac_sha1, 8, 1);
BENCHMARK_CAPTURE(ownOnly, twofish256_cbc_hmac_sha2_256, 3, 3);
BENCHMARK_CAPTURE(ownOnly, aes128_ctr_hmac_ripemd160, 10, 5);
