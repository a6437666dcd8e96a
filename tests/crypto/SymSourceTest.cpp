// The data-source drivers: scripted sources that deliver in uneven pieces, an output that
// collects, and the results compared with the whole-buffer operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "CipherTestUtil.h"
#include "crypto/Aes.h"
#include "crypto/SymSource.h"

using namespace velmora;
using ct::Bytes;

namespace {

// Checks symCryptSourceToOutput against encryptAll with everything held in memory. ScriptedSource
// hands out input in chosen piece sizes, the call under test drives the cipher, and
// CollectingOutput joins the written blocks for comparison. The settings object carries the key,
// the IV and the authentication tag a run leaves behind, so every run gets a new one. The io type
// exists just to be passed through to writeDbPM, which ignores it.
struct FakeIo {};

// Delivers its bytes in pieces of the scripted sizes (cycled), at most as asked.
class ScriptedSource {
public:
    ScriptedSource(const Bytes &data, std::vector<unsigned> sizes, bool failAt = false, size_t failPos = 0)
        : m_data(data), m_sizes(sizes), m_fail(failAt), m_failPos(failPos)
    {
    }
    bool endOfStream() const { return m_pos >= m_data.size(); }
    // n becomes the smallest of the scripted size, max and the bytes left, so the copy can't
    // overrun buf or the data. Sizes {7, 100, 999} give reads of 7, 100, 999, 7 and so on; an
    // empty list gives max each time.
    bool readSourcePM(char *buf, unsigned int max, unsigned int &n, ProgressMonitor *, LogBase &)
    {
        ++reads;
        maxAsked = std::max(maxAsked, max);
        // Tested before anything is copied: with failPos 64000 a first read of 64000 bytes
        // succeeds, and the second returns false with n and the position untouched.
        if (m_fail && m_pos >= m_failPos) return false;
        unsigned want = m_sizes.empty() ? max : m_sizes[m_k++ % m_sizes.size()];
        n = (unsigned)std::min<size_t>({(size_t)want, (size_t)max, m_data.size() - m_pos});
        memcpy(buf, m_data.data() + m_pos, n);
        m_pos += n;
        return true;
    }
    int reads = 0;
    unsigned maxAsked = 0;
    size_t m_posPublic() const { return m_pos; }

private:
    Bytes m_data;
    std::vector<unsigned> m_sizes;
    size_t m_pos = 0, m_k = 0;
    bool m_fail;
    size_t m_failPos;
};

class CollectingOutput {
public:
    bool writeDbPM(const DataBuffer &db, FakeIo &, LogBase &)
    {
        ++writes;
        data.insert(data.end(), db.getData2(), db.getData2() + db.getSize());
        return true;
    }
    Bytes data;
    int writes = 0;
};

void settingsFor(_vmSymSettings &s, int mode, int scheme, const Bytes &key, const Bytes &iv)
{
    s.m_cipherMode = mode;
    s.m_paddingScheme = scheme;
    // The key length is in bits, so a 32-byte key gives 256.
    s.m_keyLength = (int)key.size() * 8;
    ct::set(s.m_secretKey, key);
    s.setIV2(iv.data(), (unsigned)iv.size());
}

} // namespace

TEST(SymSource, SourcePathEqualsWholeBuffer)
{
    const Bytes key = ct::randomBytes(32, 1), iv = ct::randomBytes(16, 2);
    struct Setup {
        int mode, scheme;
    } setups[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}, {6, 0}, {0, 4}};
    for (const Setup &su : setups) {
        // The lengths cover empty input, less than a block, exactly one block, exactly one full
        // read of 64000, and inputs needing two and three full-size reads (130001 is 64000 + 64000
        // + 2001).
        for (size_t len : {0, 1, 16, 1000, 64000, 100000, 130001}) {
            const Bytes pt = ct::randomBytes(len, (uint32_t)len + 5);
            Bytes one, oneTag;
            {
                _vmCryptAes2 aes;
                _vmSymSettings s;
                settingsFor(s, su.mode, su.scheme, key, iv);
                DataBuffer in, out;
                ct::set(in, pt);
                LogNull nl;
                ASSERT_TRUE(aes.encryptAll(s, in, out, nl));
                one = ct::bytes(out);
                oneTag = ct::bytes(s.m_authTag);
            }
            // The empty list fills every read. Pieces of 7, 100 and 999 bytes don't fall on
            // 16-byte boundaries, so partial blocks must be carried from one read to the next.
            for (std::vector<unsigned> sizes : {std::vector<unsigned>{}, {7, 100, 999}, {64000}}) {
                _vmCryptAes2 aes;
                _vmSymSettings s;
                settingsFor(s, su.mode, su.scheme, key, iv);
                ScriptedSource src(pt, sizes);
                CollectingOutput out;
                FakeIo io;
                LogNull nl;
                ASSERT_TRUE(symCryptSourceToOutput(true, aes, s, src, (long long)len, out, io, nullptr, nl));
                ASSERT_EQ(ct::toHex(out.data), ct::toHex(one)) << su.mode << "/" << len;
                ASSERT_EQ(ct::bytes(s.m_authTag), oneTag);
                EXPECT_LE(src.maxAsked, SymSourceLimits::kReadSize);
                // And back.
                _vmSymSettings d;
                settingsFor(d, su.mode, su.scheme, key, iv);
                // Decryption needs the expected tag before it starts; here it comes from the
                // whole-buffer run, so the two paths check each other.
                ct::set(d.m_authTag, oneTag);
                ScriptedSource csrc(one, sizes);
                CollectingOutput back;
                ASSERT_TRUE(symCryptSourceToOutput(false, aes, d, csrc, (long long)one.size(), back, io, nullptr, nl));
                // With scheme 4 the way back is checked for success alone; the plaintext is
                // compared for scheme 0.
                if (su.scheme == 0) {
                    ASSERT_EQ(back.data, pt) << su.mode << "/" << len;
                }
            }
        }
    }
}

// 100000 bytes are read as 64000 + 36000; a source with more than numBytes is not over-read;
// a failed read fails the call.
TEST(SymSource, ReadsAndLimits)
{
    const Bytes key = ct::randomBytes(16, 1), iv = ct::randomBytes(16, 2), pt = ct::randomBytes(100000, 3);
    _vmCryptAes2 aes;
    LogNull nl;
    FakeIo io;
    {
        _vmSymSettings s;
        settingsFor(s, 0, 0, key, iv);
        ScriptedSource src(pt, {});
        CollectingOutput out;
        ASSERT_TRUE(symCryptSourceToOutput(true, aes, s, src, 100000, out, io, nullptr, nl));
        EXPECT_EQ(src.reads, 2);
        // 100000 is a multiple of 16, so the expected size is 100016: a whole block of padding is
        // added even when the data already fits.
        EXPECT_EQ(out.data.size(), 100000u + 16u - 100000u % 16u);
    }
    {
        _vmSymSettings s;
        settingsFor(s, 3, 0, key, iv);
        ScriptedSource src(pt, {});
        CollectingOutput out;
        ASSERT_TRUE(symCryptSourceToOutput(true, aes, s, src, 70000, out, io, nullptr, nl));
        EXPECT_EQ(out.data.size(), 70000u);
        // The source still has 30000 bytes at this point. Stopping at 70000 shows that the second
        // read asked for no more than the 6000 bytes left of numBytes.
        EXPECT_EQ(src.m_posPublic(), 70000u);
    }
    {
        _vmSymSettings s;
        settingsFor(s, 0, 0, key, iv);
        ScriptedSource src(pt, {}, true, 64000);
        CollectingOutput out;
        ct::CaptureLog log;
        EXPECT_FALSE(symCryptSourceToOutput(true, aes, s, src, 100000, out, io, nullptr, log));
        EXPECT_TRUE(log.hasError("Failed to read next chunk from data source"));
    }
    // A tampered GCM stream fails at the end.
    {
        _vmSymSettings s;
        settingsFor(s, 6, 0, key, Bytes(12, 1));
        ScriptedSource src(pt, {5000});
        CollectingOutput enc;
        ASSERT_TRUE(symCryptSourceToOutput(true, aes, s, src, 100000, enc, io, nullptr, nl));
        // The flipped bit lies in the first 5000-byte piece, while the length and the tag stay as
        // they were, so the tag comparison is what has to notice it.
        enc.data[500] ^= 1;
        _vmSymSettings d;
        settingsFor(d, 6, 0, key, Bytes(12, 1));
        d.m_authTag.append(s.m_authTag);
        ScriptedSource csrc(enc.data, {5000});
        CollectingOutput dec;
        ct::CaptureLog log;
        EXPECT_FALSE(symCryptSourceToOutput(false, aes, d, csrc, 100000, dec, io, nullptr, log));
        EXPECT_TRUE(log.hasError("GCM decrypt authentication tag not equal to the expected value."));
    }
}
