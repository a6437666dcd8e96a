// The until-match search against a plain reference (std::string::find over the bytes
// received so far) over a scripted in-memory reader: random texts with one or two terminators, cut into random pieces, read
// reply after reply until the data ends. Every byte must come out once, in order.
#include <gtest/gtest.h>

#include <deque>
#include <vector>
#include <string>

#include "foundation/DataBufferView.h"
#include "foundation/LogBase.h"
#include "system/IoParams.h"
#include "system/ReadUntilMatch.h"

using namespace velmora;

namespace {

class ScriptReader : public ReadUntilMatchSrc {
public:
    std::deque<std::string> pieces;
    DataBufferView pending;
    DataBufferView *rumGetBuffer() override { return &pending; }
    bool rumIsConnected(LogBase &) override { return true; }
    bool rumReceiveBytes(DataBuffer &out, unsigned, unsigned, bool &endOfData, _vmIoParams &, LogBase &) override
    {
        endOfData = false;
        if (pieces.empty()) {
            endOfData = true;
            return true;
        }
        std::string p = pieces.front();
        pieces.pop_front();
        out.append(p.data(), (unsigned)p.size());
        endOfData = pieces.empty();
        return true;
    }
};

unsigned nextRand(unsigned &x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

} // namespace

TEST(ReadUntilMatchRandom, AgreesWithAReferenceSearch)
{
    const char *alphabet = "ab\r\n.";
    for (unsigned seed = 1; seed <= 400; ++seed) {
        unsigned x = seed * 2654435761u;
        const bool big = seed % 50 == 0;  // replies past the 1 MB spill size
        size_t len = big ? 2000000 + nextRand(x) % 2000000 : nextRand(x) % 400;
        std::string text(len, 'a');
        for (auto &c : text)
            c = big ? "ab"[nextRand(x) % 2] : alphabet[nextRand(x) % 5];
        const std::string m1 = (seed % 3 == 0) ? "\r\n.\r\n" : "\r\n";
        const std::string m2 = (seed % 2 == 0) ? "\n\n" : "";
        if (big) {
            for (int k = 0; k < 3; ++k)
                text.replace(nextRand(x) % (len - 8), m1.size(), m1);
            if (!m2.empty())
                text.replace(nextRand(x) % (len - 8), m2.size(), m2);
        }
        ScriptReader r;
        for (size_t at = 0; at < text.size();) {
            size_t n = 1 + nextRand(x) % (big ? 200000 : 40);
            r.pieces.push_back(text.substr(at, n));
            at += n;
        }
        // The reference: replies one after the other over the bytes received so far (the
        // reader delivers whole pieces); match1 anywhere in them wins, else match2, else the
        // next piece is received; when the data ends the rest is the last reply.
        std::vector<size_t> bounds;
        size_t acc = 0;
        for (auto &p : r.pieces)
            bounds.push_back(acc += p.size());
        std::string expectAll, gotAll;
        size_t pos = 0, recvEnd = 0, bi = 0;
        while (pos < text.size()) {
            size_t end = std::string::npos;
            while (true) {
                std::string region = text.substr(pos, recvEnd > pos ? recvEnd - pos : 0);
                size_t a = region.find(m1);
                if (a != std::string::npos) {
                    end = pos + a + m1.size();
                    break;
                }
                if (!m2.empty() && (a = region.find(m2)) != std::string::npos) {
                    end = pos + a + m2.size();
                    break;
                }
                if (bi == bounds.size()) {
                    end = text.size();
                    break;
                }
                recvEnd = bounds[bi++];
            }
            expectAll += "[" + text.substr(pos, end - pos) + "]";
            pos = end;
        }
        LogNull log;
        _vmIoParams io;
        for (int guard = 0; guard < 10000000; ++guard) {
            DataBuffer out;
            bool ended = false;
            bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb(r, m1.data(), (unsigned)m1.size(),
                                                                m2.empty() ? nullptr : m2.data(),
                                                                (unsigned)m2.size(), out, 64, 0, 0, ended, io, log);
            ASSERT_TRUE(ok) << seed;
            if (out.getSize() > 0)
                gotAll += "[" + std::string((const char *)out.getData2(), out.getSize()) + "]";
            if (ended || (r.pieces.empty() && r.pending.getViewSize() == 0))
                break;
        }
        ASSERT_EQ(gotAll.size(), expectAll.size()) << seed;
        EXPECT_TRUE(gotAll == expectAll) << seed;
    }
}
