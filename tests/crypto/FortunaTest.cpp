// The Fortuna generator: refusal before seeding, the reseed triggers and pool schedule, the
// counter and key renewal (checked against an independent model built on the library's
// SHA-256 and AES), entropy import and export.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CipherTestUtil.h"
#include "crypto/Aes.h"
#include "crypto/Fortuna.h"
#include "crypto/Sha2.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

using namespace velmora;
using ct::Bytes;

namespace {

// A straightforward model of the generator: pools as byte strings, hashed when used.
struct FortunaModel {
    std::vector<Bytes> pools = std::vector<Bytes>(32);
    std::vector<bool> exists = std::vector<bool>(32, false);
    unsigned char key[32] = {0};
    unsigned char ctr[16] = {0};
    unsigned idx = 0, pool0 = 0, reads = 0;
    unsigned long long reseeds = 0;

    static void sha(const Bytes &in, unsigned char *out)
    {
        _vmSha2::calcSha256_bytes(in.data(), (unsigned)in.size(), out);
    }
    void inc()
    {
        for (int i = 0; i < 16; ++i)
            if (++ctr[i]) break;
    }
    void add(const unsigned char *d, unsigned n)
    {
        unsigned m = n < 32 ? n : 32;
        exists[idx] = true;
        pools[idx].push_back(0);
        pools[idx].push_back((unsigned char)m);
        pools[idx].insert(pools[idx].end(), d, d + m);
        if (idx == 0) {
            pool0 += m;
            idx = 1;
        } else {
            idx = (idx + 1) % 32;
        }
    }
    void reseed()
    {
        ++reseeds;
        Bytes h(key, key + 32);
        for (unsigned x = 0; x < 32; ++x) {
            if (x >= 1 && ((reseeds >> (x - 1)) & 1)) break;
            if (!exists[x]) continue;
            unsigned char d[32];
            sha(pools[x], d);
            h.insert(h.end(), d, d + 32);
            pools[x].assign(d, d + 32);
        }
        sha(h, key);
        inc();
        pool0 = 0;
        reads = 0;
    }
    void block(unsigned char *out)
    {
        _vmCryptAes2 aes;
        aes.setRawKey(key, 32);
        aes.encryptOneBlock(ctr, out);
        inc();
    }
    Bytes read(unsigned n)
    {
        ++reads;
        if (reads >= 10 || pool0 >= 64) reseed();
        Bytes out;
        unsigned char b[16];
        while (out.size() < n) {
            block(b);
            size_t k = n - out.size() < 16 ? n - out.size() : 16;
            out.insert(out.end(), b, b + k);
        }
        unsigned char nk[32];
        block(nk);
        block(nk + 16);
        memcpy(key, nk, 32);
        return out;
    }
};

Bytes readGen(_vmPrngFortuna &g, unsigned n, bool *ok = nullptr)
{
    DataBuffer out;
    LogNull log;
    bool r = g.prng_read(n, out, log);
    if (ok) *ok = r;
    return ct::bytes(out);
}

std::string counterHex(_vmPrngFortuna &g)
{
    unsigned char c[16];
    g.getCounter(c);
    return ct::toHex(c, 16);
}

} // namespace

TEST(Fortuna, RefusesOutputBeforeSeeding)
{
    _vmPrngFortuna g;
    ct::CaptureLog log;
    g.prng_start(log);
    DataBuffer out;
    EXPECT_FALSE(g.prng_read(32, out, log));
    EXPECT_TRUE(log.hasError("Fortuna generator is not seeded."));
    EXPECT_EQ(out.getSize(), 0u);
    // A reseed with nothing added does not seed it either.
    EXPECT_TRUE(g.prng_ready(log));
    EXPECT_FALSE(g.prng_read(32, out, log));
    // 8 bytes are not enough; 16 in all are.
    const Bytes e = ct::randomBytes(32, 7);
    g.prng_addEntropy(e.data(), 8, log);
    g.prng_ready(log);
    EXPECT_FALSE(g.isSeeded());
    EXPECT_FALSE(g.prng_read(32, out, log));
    // The next 16 bytes reach pools 1 and 2, which a later reseed takes in.
    g.prng_addEntropy(e.data(), 8, log);
    g.prng_addEntropy(e.data() + 8, 8, log);
    for (int i = 0; i < 4 && !g.isSeeded(); ++i) g.prng_ready(log);
    EXPECT_TRUE(g.isSeeded());
    EXPECT_TRUE(g.prng_read(32, out, log));
    EXPECT_EQ(out.getSize(), 32u);
    // prng_start forgets the seeding.
    g.prng_start(log);
    EXPECT_FALSE(g.prng_read(1, out, log));
}

TEST(Fortuna, MatchesModelThroughReseedsAndPoolSchedule)
{
    _vmPrngFortuna g;
    FortunaModel m;
    LogNull log;
    g.prng_start(log);
    const Bytes e = ct::randomBytes(4000, 11);
    unsigned off = 0;
    // 70 additions of varying length walk the pools twice; reads in between trigger reseeds by
    // count (every 10th read) and by pool 0 reaching 64 bytes.
    for (int step = 0; step < 70; ++step) {
        const unsigned n = step == 0 ? 32 : 5 + (step * 13) % 60;  // some above 32: only 32 count
        g.prng_addEntropy(e.data() + off, n, log);
        m.add(e.data() + off, n);
        off += n;
        if (step == 0) {
            g.prng_ready(log);
            m.reseed();
        }
        {
            const unsigned len = (unsigned)(1 + (step * 37) % 300);
            ASSERT_EQ(ct::toHex(readGen(g, len)), ct::toHex(m.read(len))) << "step " << step;
            ASSERT_EQ(g.reseedCount(), m.reseeds);
            ASSERT_EQ(g.pool0Len(), m.pool0);
        }
    }
    EXPECT_GE(g.reseedCount(), 8u);
}

TEST(Fortuna, CounterAndTriggers)
{
    _vmPrngFortuna g;
    LogNull log;
    g.prng_start(log);
    const Bytes e = ct::randomBytes(100, 3);
    g.prng_addEntropy(e.data(), 100, log);  // only 32 are hashed and counted
    EXPECT_EQ(g.pool0Len(), 32u);
    EXPECT_EQ(g.poolIndex(), 1u);
    g.prng_ready(log);
    EXPECT_EQ(counterHex(g), "01000000000000000000000000000000");
    // 1000 bytes: 62 whole blocks, one partial, two key blocks.
    readGen(g, 1000);
    EXPECT_EQ(counterHex(g), "42000000000000000000000000000000");  // 1 + 65
    // Reads 2..9 do not reseed; the 10th does.
    for (int i = 2; i <= 9; ++i) readGen(g, 16);
    EXPECT_EQ(g.reseedCount(), 1u);
    readGen(g, 16);
    EXPECT_EQ(g.reseedCount(), 2u);
    EXPECT_EQ(g.readCount(), 0u);
    // 64 bytes reaching pool 0 force a reseed at the next read.
    for (int i = 0; i < 32 * 2 + 1; ++i) g.prng_addEntropy(e.data(), 32, log);
    EXPECT_GE(g.pool0Len(), 64u);
    const uint64_t before = g.reseedCount();
    readGen(g, 1);
    EXPECT_EQ(g.reseedCount(), before + 1);
}

TEST(Fortuna, SameInputsSameOutput)
{
    _vmPrngFortuna a, b;
    LogNull log;
    const Bytes e = ct::randomBytes(64, 5);
    for (_vmPrngFortuna *g : {&a, &b}) {
        g->prng_start(log);
        g->prng_addEntropy(e.data(), 32, log);
        g->prng_addEntropy(e.data() + 32, 32, log);
        g->prng_ready(log);
    }
    const Bytes x = readGen(a, 777), y = readGen(b, 777);
    EXPECT_EQ(x, y);
    // Successive reads differ (the key is renewed after each).
    EXPECT_NE(readGen(a, 32), Bytes(x.begin(), x.begin() + 32));
}

TEST(Fortuna, ImportAndExport)
{
    _vmPrngFortuna g;
    LogNull log;
    g.prng_start(log);
    // 70 decoded bytes: two pieces of 32 into pools 0 and 1, the last 6 ignored.
    const Bytes seventy = ct::randomBytes(70, 9);
    StringBuffer b64;
    ASSERT_TRUE(DataBuffer::encodeDB2("base64", seventy.data(), 70, b64));
    EXPECT_TRUE(g.prng_importEntropy(b64, log));
    EXPECT_TRUE(g.poolExists(0));
    EXPECT_TRUE(g.poolExists(1));
    EXPECT_FALSE(g.poolExists(2));
    EXPECT_EQ(g.poolIndex(), 2u);
    EXPECT_EQ(g.pool0Len(), 32u);
    // One more addition reaches pool 2: the export holds three digests.
    g.prng_addEntropy(seventy.data(), 10, log);
    StringBuffer out;
    EXPECT_TRUE(g.prng_exportEntropy(out, log));
    EXPECT_EQ(out.getSize(), 128u);
    DataBuffer dec;
    dec.appendEncoded(out.getString(), "base64");
    EXPECT_EQ(dec.getSize(), 96u);
    // The first digest is SHA-256 of the framed first piece.
    FortunaModel m;
    m.add(seventy.data(), 32);
    unsigned char d[32];
    FortunaModel::sha(m.pools[0], d);
    EXPECT_EQ(ct::toHex(dec.getData2(), 32), ct::toHex(d, 32));
    // A fresh generator exports nothing.
    _vmPrngFortuna empty;
    empty.prng_start(log);
    StringBuffer none;
    none.append("old");
    EXPECT_TRUE(empty.prng_exportEntropy(none, log));
    EXPECT_EQ(none.getSize(), 0u);
}
