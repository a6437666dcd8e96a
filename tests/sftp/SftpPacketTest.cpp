// SFTP packet reassembly at every split, the name tables, the length bound, and the VERSION
// and STATUS parsers.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "foundation/Logger.h"
#include "sftp/SftpPacket.h"
#include "pubkey/SshMessage.h"

using namespace velmora;

namespace {

// Builds one complete packet with the production framing code. For "xy" the buffer holds 4 length
// bytes, 1 type byte, 4 id bytes and the 2 body bytes, 11 in all. The tests use it both for a
// fixed byte check and as the raw material of the reassembly stream.
DataBuffer packet(unsigned char type, unsigned id, const std::string &body)
{
    DataBuffer payload, out;
    payload.append(body.data(), (unsigned)body.size());
    SftpPacket::frame(type, id, payload, out);
    return out;
}

// The size is passed explicitly because packets contain zero bytes; building from a C string would
// stop at the first of them, which is usually the very first byte of the length.
std::string str(const DataBuffer &d) { return std::string((const char *)d.getData2(), d.getSize()); }

} // namespace

TEST(SftpPacket, NamesAndStatus)
{
    // The codes asked for sit on the edges of the table's ranges: 20 and 24 on both sides of 23,
    // and 106 just after 105.
    EXPECT_STREQ("SSH_FXP_INIT", SftpPacket::fxpMsgName(1));
    EXPECT_STREQ("SSH_FXP_READLINK", SftpPacket::fxpMsgName(19));
    EXPECT_STREQ("UNKNOWN", SftpPacket::fxpMsgName(20));
    EXPECT_STREQ("SSH_FXP_UNBLOCK", SftpPacket::fxpMsgName(23));
    EXPECT_STREQ("UNKNOWN", SftpPacket::fxpMsgName(24));
    EXPECT_STREQ("SSH_FXP_ATTRS", SftpPacket::fxpMsgName(105));
    EXPECT_STREQ("UNKNOWN", SftpPacket::fxpMsgName(106));
    EXPECT_STREQ("SSH_FXP_EXTENDED_REPLY", SftpPacket::fxpMsgName(201));
    EXPECT_STREQ("SSH_FX_NO_MATCHING_BYTE_RANGE_LOCK", SftpPacket::fxStatusName(31));
    // An unnamed status gives a null pointer, unlike the message table with its "UNKNOWN" text, so
    // a caller has to test the result before printing it.
    EXPECT_EQ(nullptr, SftpPacket::fxStatusName(99));
    _vmLogger log;
    // With no name to print, the log must still show the number itself.
    SftpPacket::logFxStatus(99, log);
    SftpPacket::logFxStatus(2, log);
    StringBuffer t;
    log.getText(t);
    EXPECT_TRUE(t.containsSubstring("99")) << t.getString();
    EXPECT_TRUE(t.containsSubstring("SSH_FX_NO_SUCH_FILE")) << t.getString();
}

TEST(SftpPacket, FramingOfInitAndRequests)
{
    DataBuffer v;
    SshMessage::pack_uint32(3, v);
    DataBuffer out;
    // INIT carries a version where requests carry an id, so the id argument must not reach the
    // wire. The expected length is 5: one type byte plus the four version bytes.
    SftpPacket::frame(kFxpInit, 0, v, out);
    EXPECT_EQ(std::string("\0\0\0\5\1\0\0\0\3", 9), str(out));
    DataBuffer p = packet(kFxpRemove, 7, "xy");
    // \15 is octal for type 13, and the length 7 counts type, id and "xy" but not its own four
    // bytes. The explicit 11 keeps the embedded zeros in the expected string.
    EXPECT_EQ(std::string("\0\0\0\7\15\0\0\0\7xy", 11), str(p));
}

// The same stream cut at random places gives the same packets in the same order.
TEST(SftpPacket, ReassemblyAtRandomSplits)
{
    DataBuffer stream;
    std::vector<std::string> expect;
    for (unsigned i = 0; i < 20; ++i) {
        // Types cycle through 101 to 105 and body sizes run from 0 (i = 0) to 296 (i = 8), so the
        // stream includes a packet with no body. The differing fill letter and id make a swapped
        // or merged packet visible.
        DataBuffer p = packet(101 + (i % 5), i, std::string(i * 37 % 300, (char)('a' + i)));
        expect.push_back(str(p));
        stream.append(p);
    }
    // The fixed seed repeats the same cuts on each run, so the round number printed on failure is
    // enough to reproduce it.
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        DataBuffer pending, got;
        std::vector<std::string> seen;
        unsigned at = 0;
        while (at < stream.getSize()) {
            // The first 100 rounds feed 1 to 7 bytes at a time, which also splits the length field
            // itself. Later rounds feed up to 400, enough for several small packets to arrive in
            // one piece. The minimum stops the last piece at the stream's end.
            const unsigned n = std::min<unsigned>(stream.getSize() - at, 1 + rng() % (round < 100 ? 7 : 400));
            pending.append(stream.getData2() + at, n);
            at += n;
            unsigned len = 0;
            // One piece can complete more than one packet, so packets are taken until the buffer
            // holds no whole one. The rest stays in pending for the next piece.
            while (SftpPacket::takePacket(pending, got, len) == SftpPacket::kGotPacket)
                seen.push_back(str(got));
        }
        ASSERT_EQ(expect, seen) << round;
        // A leftover byte would mean that a packet boundary was misjudged even though the packets
        // themselves compared equal.
        EXPECT_EQ(0u, pending.getSize());
    }
}

TEST(SftpPacket, LengthBoundAndShortPackets)
{
    DataBuffer pending, out;
    // Just the length field is present, so the size must be refused before any of the body
    // arrives. With the top bit set, a signed comparison would see a negative number and let it
    // through.
    SshMessage::pack_uint32(0x80000000u, pending);
    unsigned len = 0;
    EXPECT_EQ(SftpPacket::kTooLarge, SftpPacket::takePacket(pending, out, len));
    EXPECT_EQ(0x80000000u, len);
    pending.clear();
    SshMessage::pack_uint32(SftpPacket::kMaxSftpPacket, pending);
    // The limit itself is still allowed: the answer is to wait for the body, while one more byte
    // is refused below.
    EXPECT_EQ(SftpPacket::kNeedMore, SftpPacket::takePacket(pending, out, len));
    pending.clear();
    SshMessage::pack_uint32(SftpPacket::kMaxSftpPacket + 1, pending);
    EXPECT_EQ(SftpPacket::kTooLarge, SftpPacket::takePacket(pending, out, len));

    // Eight bytes: a type and no whole request id.
    DataBuffer eight;
    eight.append("\0\0\0\4\x65\0\0\0", 8);
    unsigned char type = 0;
    unsigned id = 0;
    EXPECT_FALSE(SftpPacket::typeAndId(eight, type, id));
    // The type is filled in even though the call fails, since 0x65 (101) is there and the missing
    // byte belongs to the id.
    EXPECT_EQ(101, type);
}

TEST(SftpPacket, VersionAndExtensions)
{
    _vmLogger log;
    DataBuffer body;
    SshMessage::pack_uint32(3, body);
    SshMessage::pack_string("posix-rename@openssh.com", body);
    SshMessage::pack_string("1", body);
    SshMessage::pack_string("filename-charset", body);
    SshMessage::pack_string("ISO-8859-1", body);
    DataBuffer p;
    // The added 1 counts the type byte. VERSION has no request id; the version number follows the
    // type directly.
    SshMessage::pack_uint32(body.getSize() + 1, p);
    p.appendChar(kFxpVersion);
    p.append(body);
    ExtPtrArraySb names, datas;
    // The arrays own the strings that parsing puts into them, so removeAllSbs and the destructors
    // free them.
    names.setOwnsObjects(true);
    datas.setOwnsObjects(true);
    unsigned v = 0;
    ASSERT_TRUE(SftpPacket::parseVersion(p, v, names, datas, log));
    EXPECT_EQ(3u, v);
    ASSERT_EQ(2, names.getSize());
    EXPECT_STREQ("filename-charset", names.strAt(1));
    EXPECT_STREQ("ISO-8859-1", datas.strAt(1));

    // A name without its data: the pair is dropped and the list ends.
    DataBuffer q;
    q.append(p);
    SshMessage::pack_string("dangling", q);
    // Both lists are emptied so that the count below comes from the second parse alone.
    names.removeAllSbs();
    datas.removeAllSbs();
    ASSERT_TRUE(SftpPacket::parseVersion(q, v, names, datas, log));
    EXPECT_EQ(2, names.getSize());

    // Not a VERSION packet.
    DataBuffer status;
    // Length 9 is type, id and code, four bytes each for the last two. There is no message or
    // language text, and parseStatus must still accept the packet and return the code.
    SshMessage::pack_uint32(9, status);
    status.appendChar(kFxpStatus);
    SshMessage::pack_uint32(1, status);
    SshMessage::pack_uint32(4, status);
    EXPECT_FALSE(SftpPacket::parseVersion(status, v, names, datas, log));
    unsigned code = 0;
    StringBuffer msg;
    ASSERT_TRUE(SftpPacket::parseStatus(status, code, msg));
    EXPECT_EQ(4u, code);
}

#include "SftpFuzzChecks.h"
#include "common/FuzzReplay.h"

// The fuzz seeds through the fuzz target's check, then deterministic mutations of them.
TEST(SftpPacket, FuzzSeedsAndMutations)
{
    typedef std::vector<unsigned char> B;
    std::vector<B> seeds = vmtest::loadFuzzDir(std::string(VELMORA_SOURCE_DIR) + "/fuzz/seeds/sftpattr");
    // Stops the test if the seeds were not found: the loop would otherwise check nothing, and the
    // modulo by seeds.size() further down would divide by zero.
    ASSERT_GE(seeds.size(), 8u);
    for (size_t i = 0; i < seeds.size(); ++i)
        ASSERT_TRUE(vmfuzz::checkSftpInput(seeds[i].data(), seeds[i].size())) << "seed " << i;
    std::mt19937 rng(777);
    for (int m = 0; m < 20000; ++m) {
        // Works on a copy, so edits do not pile up in the seeds from one mutation to the next.
        B b = seeds[rng() % seeds.size()];
        const int edits = 1 + (int)(rng() % 6);
        // Erasing can shrink the input, and at size 1 the modulo in the next line would be by
        // zero.
        for (int k = 0; k < edits && b.size() > 1; ++k) {
            // The position starts at 1, so byte 0 of the seed is kept. For 5 bytes the result lies
            // between 1 and 4.
            const size_t pos = 1 + rng() % (b.size() - 1);
            switch (rng() % 4) {
            case 0: b[pos] ^= (unsigned char)(1u << (rng() % 8)); break;
            case 1: b[pos] = (unsigned char)rng(); break;
            case 2: b.erase(b.begin() + (long)pos); break;
            default: b.insert(b.begin() + (long)pos, (unsigned char)rng()); break;
            }
        }
        ASSERT_TRUE(vmfuzz::checkSftpInput(b.data(), b.size())) << "mutation " << m;
    }
}
