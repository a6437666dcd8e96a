// One incremental interface over every digest class, so that the vector tests can feed each
// algorithm its messages whole, byte by byte and at random split points.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crypto/Md2.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Ripemd.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/Sha3.h"

namespace adapters {

using Bytes = std::vector<unsigned char>;

// The calls go reset, then any number of updates, then final, which writes length() bytes to a
// buffer the caller provides. digest() below keeps this order, so one object can serve many
// messages.
class Hasher {
public:
    // make() hands out objects as pointers to this base, so deleting them needs a virtual
    // destructor.
    virtual ~Hasher() {}
    virtual void reset() = 0;
    virtual void update(const unsigned char *p, unsigned int n) = 0;
    virtual void final(unsigned char *out) = 0;
    virtual size_t length() const = 0;
};

class Sha1Hasher : public Hasher {
public:
    void reset() override { s.initialize(); }
    void update(const unsigned char *p, unsigned int n) override { s.process(p, n); }
    void final(unsigned char *out) override { s.finalize(out); }
    size_t length() const override { return 20; }
    velmora::_vmSha1 s;
};

// The variant is fixed at construction and survives reset; the digest length is asked from the
// object, so it cannot drift from the variant.
class Sha2Hasher : public Hasher {
public:
    explicit Sha2Hasher(int variant) : s(variant) {}
    void reset() override { s.Reset(); }
    void update(const unsigned char *p, unsigned int n) override { s.AddData(p, n); }
    void final(unsigned char *out) override { s.FinalDigest(out); }
    size_t length() const override { return s.digestLength(); }
    velmora::_vmSha2 s;
};

// The sponge object is given the rate with each update and again at the end, and the domain byte
// only at the end. Both are kept here because the rate must stay the same throughout a message.
class SpongeHasher : public Hasher {
public:
    SpongeHasher(unsigned char rate, unsigned char domain, size_t outLen) : rate(rate), domain(domain), outLen(outLen) {}
    void reset() override { s.initializeSha3(); }
    void update(const unsigned char *p, unsigned int n) override { s.updateSha3(p, n, rate); }
    void final(unsigned char *out) override { s.finalizeSponge(out, outLen, rate, domain); }
    size_t length() const override { return outLen; }
    velmora::_vmSha3 s;
    unsigned char rate, domain;
    size_t outLen;
};

// Bridges two naming styles: MD4 and MD5 have update and final, the other classes process and
// finalize. N is the digest size in bytes and is not checked against T, so a wrong value would
// missize the caller's buffer.
template <class T, size_t N>
class LegacyHasher : public Hasher {
public:
    void reset() override { s.initialize(); }
    void update(const unsigned char *p, unsigned int n) override { feed(s, p, n); }
    void final(unsigned char *out) override { finish(s, out); }
    size_t length() const override { return N; }
    T s;

private:
    static void feed(velmora::_vmMd5 &o, const unsigned char *p, unsigned int n) { o.update(p, n); }
    static void feed(velmora::_vmMd4 &o, const unsigned char *p, unsigned int n) { o.update(p, n); }
    // For MD4 and MD5 the plain overloads win over this template, as an exact non-template match
    // is preferred. MD2 and the RIPEMD classes land here. The body is compiled only for types that
    // select it, so MD5 needs no process method.
    template <class U>
    static void feed(U &o, const unsigned char *p, unsigned int n) { o.process(p, n); }
    static void finish(velmora::_vmMd5 &o, unsigned char *out) { o.final(out); }
    static void finish(velmora::_vmMd4 &o, unsigned char *out) { o.final(out); }
    template <class U>
    static void finish(U &o, unsigned char *out) { o.finalize(out); }
};

// Creates the hasher named like the data files: sha1, sha224, sha256, sha384, sha512,
// sha512_224, sha512_256, sha3_224..sha3_512, keccak224..keccak512, md2, md4, md5,
// ripemd128..ripemd320, shake128/shake256 (with outLen). Null for an unknown name.
inline std::unique_ptr<Hasher> make(const std::string &name, size_t outLen = 0)
{
    using namespace velmora;
    if (name == "sha1") return std::unique_ptr<Hasher>(new Sha1Hasher());
    // SHA-1 a second time, through the SHA-2 class, so both implementations can run on the same
    // vectors.
    if (name == "sha160") return std::unique_ptr<Hasher>(new Sha2Hasher(_vmSha2::kSha1));
    if (name == "sha224") return std::unique_ptr<Hasher>(new Sha2Hasher(_vmSha2::kSha224));
    if (name == "sha256") return std::unique_ptr<Hasher>(new Sha2Hasher(_vmSha2::kSha256));
    if (name == "sha384") return std::unique_ptr<Hasher>(new Sha2Hasher(_vmSha2::kSha384));
    if (name == "sha512") return std::unique_ptr<Hasher>(new Sha2Hasher(_vmSha2::kSha512));
    if (name == "sha512_224") return std::unique_ptr<Hasher>(new Sha2Hasher(_vmSha2::kSha512_224));
    if (name == "sha512_256") return std::unique_ptr<Hasher>(new Sha2Hasher(_vmSha2::kSha512_256));
    // Rates are in 8-byte words: 18 gives 144 bytes and leaves 200 - 144 = 56 of capacity, twice
    // the 28-byte digest. The same relation gives 17, 13 and 9 for the longer digests.
    if (name == "sha3_224") return std::unique_ptr<Hasher>(new SpongeHasher(18, 0x06, 28));
    if (name == "sha3_256") return std::unique_ptr<Hasher>(new SpongeHasher(17, 0x06, 32));
    if (name == "sha3_384") return std::unique_ptr<Hasher>(new SpongeHasher(13, 0x06, 48));
    if (name == "sha3_512") return std::unique_ptr<Hasher>(new SpongeHasher(9, 0x06, 64));
    // Same rates as SHA3 but the original Keccak padding byte 0x01 in place of 0x06, so the
    // digests of the same message differ.
    if (name == "keccak224") return std::unique_ptr<Hasher>(new SpongeHasher(18, 0x01, 28));
    if (name == "keccak256") return std::unique_ptr<Hasher>(new SpongeHasher(17, 0x01, 32));
    if (name == "keccak384") return std::unique_ptr<Hasher>(new SpongeHasher(13, 0x01, 48));
    if (name == "keccak512") return std::unique_ptr<Hasher>(new SpongeHasher(9, 0x01, 64));
    // The output length is free here and comes from the caller; leaving outLen at its default of 0
    // yields an empty digest.
    if (name == "shake128") return std::unique_ptr<Hasher>(new SpongeHasher(21, 0x1F, outLen));
    if (name == "shake256") return std::unique_ptr<Hasher>(new SpongeHasher(17, 0x1F, outLen));
    if (name == "md2") return std::unique_ptr<Hasher>(new LegacyHasher<_vmMd2, 16>());
    if (name == "md4") return std::unique_ptr<Hasher>(new LegacyHasher<_vmMd4, 16>());
    if (name == "md5") return std::unique_ptr<Hasher>(new LegacyHasher<_vmMd5, 16>());
    if (name == "ripemd128") return std::unique_ptr<Hasher>(new LegacyHasher<Ripemd128, 16>());
    if (name == "ripemd160") return std::unique_ptr<Hasher>(new LegacyHasher<Ripemd160, 20>());
    if (name == "ripemd256") return std::unique_ptr<Hasher>(new LegacyHasher<Ripemd256, 32>());
    if (name == "ripemd320") return std::unique_ptr<Hasher>(new LegacyHasher<Ripemd320, 40>());
    return nullptr;
}

// The digest must not depend on the choice; a difference between the modes points at the buffering
// of partial blocks.
enum class Feed { Whole, ByteByByte, RandomSplits };

// Digest of msg fed in the given way (random splits drawn from rng).
inline Bytes digest(Hasher &h, const Bytes &msg, Feed feed, std::mt19937 &rng)
{
    // Clears what an earlier message left behind, which allows one hasher to be reused.
    h.reset();
    const unsigned char *p = msg.data();
    const size_t n = msg.size();
    switch (feed) {
    // An empty message still makes one update call, with length 0 and a pointer that may be null.
    // The other two modes make no update call for it.
    case Feed::Whole: h.update(p, (unsigned int)n); break;
    case Feed::ByteByByte:
        for (size_t i = 0; i < n; ++i) h.update(p + i, 1);
        break;
    case Feed::RandomSplits: {
        size_t off = 0;
        while (off < n) {
            // Pieces of 0 to 300 bytes can end inside a block, or span more than one, since the
            // largest block here is 168 bytes. For 500 bytes, draws of 300, 0 and 250 give pieces
            // of 300, 0 and 200.
            size_t take = std::uniform_int_distribution<size_t>(0, 300)(rng);
            if (take > n - off) take = n - off;
            h.update(p + off, (unsigned int)take); // a zero-length piece must be harmless
            off += take;
        }
        break;
    }
    }
    Bytes out(h.length());
    h.final(out.data());
    return out;
}

inline Bytes digestWhole(Hasher &h, const Bytes &msg)
{
    // The generator only satisfies the signature; the Whole mode never draws from it, so the seed
    // has no effect.
    std::mt19937 rng(1);
    return digest(h, msg, Feed::Whole, rng);
}

} // namespace adapters
