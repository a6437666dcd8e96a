// Agreement with independent implementations run at test time: 10,000 random inputs through
// python3's hashlib (OpenSSL underneath), a few hundred through `openssl dgst` (MD4 and
// RIPEMD-160 through OpenSSL's legacy provider), and HMAC over keys around every block size
// through python3's hmac module. Each test is skipped when its tool is missing.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "DigestAdapters.h"
#include "ToolRunner.h"
#include "common/VectorFile.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "common/TestSkip.h"

using namespace velmora;
using Bytes = std::vector<unsigned char>;

namespace {

// Absolute paths, so the tools tested do not depend on PATH.
const char *kPython = "/usr/bin/python3";
const char *kOpenssl = "/usr/bin/openssl";

// The fixed seed gives the same messages on each run with the same standard library, so a message
// index from a failure report can be reproduced.
std::vector<Bytes> randomMessages(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<Bytes> msgs;
    msgs.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        size_t len;
        // Long messages sit at indices 499, 999 and so on: 20 among 10,000, none among 300. Of the
        // rest, each third one is at most 300 bytes, which puts more weight on lengths near the
        // block sizes.
        if (i % 500 == 499)
            len = std::uniform_int_distribution<size_t>(20000, 70000)(rng);
        else if (i % 3 == 0)
            len = std::uniform_int_distribution<size_t>(0, 300)(rng);
        else
            len = std::uniform_int_distribution<size_t>(0, 2048)(rng);
        Bytes m(len);
        for (auto &b : m) b = (unsigned char)rng();
        msgs.push_back(std::move(m));
    }
    return msgs;
}

// Each record is a 4-byte length and then the message, so an empty message is just four zero
// bytes. The length is written in host order and the script unpacks it as little-endian, so the
// two agree on a little-endian host.
std::string packRecords(const std::vector<Bytes> &msgs)
{
    std::string s;
    for (const Bytes &m : msgs) {
        const uint32_t n = (uint32_t)m.size();
        s.append((const char *)&n, 4);
        s.append((const char *)m.data(), m.size());
    }
    return s;
}

// Prints one digest per line, with messages in the outer loop and algorithms in the inner one; the
// comparison walks the lines in that same order. The raw string leaves \n for Python to interpret.
// The SHAKE lengths 32 and 64 are fixed here and must equal outLen in kPeerAlgos.
const char *kHashScript = R"PY(
import hashlib, struct, sys
algos = sys.argv[2].split(',')
data = open(sys.argv[1], 'rb').read()
out = []
i = 0
while i < len(data):
    n = struct.unpack('<I', data[i:i+4])[0]; i += 4
    m = data[i:i+n]; i += n
    for a in algos:
        if a == 'shake_128': out.append(hashlib.shake_128(m).hexdigest(32))
        elif a == 'shake_256': out.append(hashlib.shake_256(m).hexdigest(64))
        else: out.append(hashlib.new(a, m).hexdigest())
sys.stdout.write('\n'.join(out) + '\n')
)PY";

struct PeerAlgo {
    const char *python;  // hashlib name
    const char *adapter; // our class (DigestAdapters.h)
    size_t outLen;       // for the XOFs
};

// The order of the rows is the order of the algorithms both in the script's argument and in the
// hasher list, so a new row needs no other change unless it is an XOF, which the script must also
// know.
const PeerAlgo kPeerAlgos[] = {
    {"md5", "md5", 0},           {"sha1", "sha1", 0},           {"sha224", "sha224", 0},
    {"sha256", "sha256", 0},     {"sha384", "sha384", 0},       {"sha512", "sha512", 0},
    {"sha512_224", "sha512_224", 0}, {"sha512_256", "sha512_256", 0}, {"sha3_224", "sha3_224", 0},
    {"sha3_256", "sha3_256", 0}, {"sha3_384", "sha3_384", 0},   {"sha3_512", "sha3_512", 0},
    {"ripemd160", "ripemd160", 0}, {"shake_128", "shake128", 32}, {"shake_256", "shake256", 64},
};

TEST(PeerCompare, TenThousandRandomInputsAgreeWithHashlib)
{
    if (!tools::executable(kPython)) VM_SKIP(package) << "python3 not installed";
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const auto msgs = randomMessages(10000, 20240601);
    const std::string in = dir.path() + "/msgs.bin", script = dir.path() + "/hashref.py";
    ASSERT_TRUE(tools::writeText(in, packRecords(msgs)));
    ASSERT_TRUE(tools::writeText(script, kHashScript));
    std::string algoList;
    // Joined with commas and no spaces, so that the shell passes the list as one argument.
    for (const auto &a : kPeerAlgos) algoList += std::string(algoList.empty() ? "" : ",") + a.python;
    std::string out;
    // hashlib.new raises for an algorithm that the local OpenSSL does not offer, which ends the
    // script; that says nothing about our code, hence a skip and not a failure.
    if (!tools::run(std::string(kPython) + " " + script + " " + in + " " + algoList, out))
        VM_SKIP(peer) << "python3 hashlib could not run every algorithm";
    const auto expect = tools::lines(out);
    // 10,000 messages times 15 algorithms make 150,000 lines. The count has to hold before the
    // loop below indexes expect without a bounds check.
    ASSERT_EQ(expect.size(), msgs.size() * (sizeof(kPeerAlgos) / sizeof(kPeerAlgos[0])));

    std::vector<std::unique_ptr<adapters::Hasher>> hashers;
    // One hasher per algorithm serves all messages, so the comparison also covers reuse of an
    // object after earlier input.
    for (const auto &a : kPeerAlgos) hashers.push_back(adapters::make(a.adapter, a.outLen));
    size_t k = 0, mismatches = 0;
    for (size_t i = 0; i < msgs.size(); ++i) {
        // k counts straight through both loops, so it equals i * 15 + j, the line for message i
        // and algorithm j.
        for (size_t j = 0; j < hashers.size(); ++j, ++k) {
            const std::string got = vectors::toHex(adapters::digestWhole(*hashers[j], msgs[i]));
            // The counter goes up only on a mismatch. The first nine are reported one by one, and
            // the check after the loops gives the total.
            if (got != expect[k] && ++mismatches < 10)
                ADD_FAILURE() << kPeerAlgos[j].python << " message " << i << " (" << msgs[i].size() << " bytes)";
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(PeerCompare, OpensslDgstAgrees)
{
    if (!tools::executable(kOpenssl)) VM_SKIP(package) << "openssl not installed";
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const auto msgs = randomMessages(300, 77);
    std::string files;
    for (size_t i = 0; i < msgs.size(); ++i) {
        const std::string f = dir.path() + "/m" + std::to_string(i);
        ASSERT_TRUE(tools::writeFile(f, msgs[i].data(), msgs[i].size()));
        // All files go into one command, so openssl starts once per algorithm instead of 300 times
        // and prints its lines in argument order.
        files += " " + f;
    }
    const struct {
        const char *opt;
        int id;
        bool legacy;
    } algos[] = {{"-md4", 8, true},     {"-md5", 5, false},        {"-sha1", 1, false},
                 {"-sha256", 7, false}, {"-sha384", 2, false},     {"-sha512", 3, false},
                 {"-sha3-224", 19, false}, {"-sha3-512", 22, false}, {"-ripemd160", 10, true}};
    for (const auto &a : algos) {
        std::string out;
        // Naming any provider stops OpenSSL from loading the default one by itself, so the legacy
        // rows name both.
        const std::string cmd = std::string(kOpenssl) + " dgst " +
                                (a.legacy ? "-provider legacy -provider default " : "") + a.opt + " -r" + files +
                                " 2>/dev/null";
        if (!tools::run(cmd, out)) {
            ADD_FAILURE() << "openssl dgst " << a.opt << " did not run";
            // The remaining algorithms are still compared when one cannot run.
            continue;
        }
        const auto ls = tools::lines(out);
        ASSERT_EQ(ls.size(), msgs.size()) << a.opt;
        for (size_t i = 0; i < msgs.size(); ++i) {
            // 64 bytes fit the longest digests in the table, SHA-512 and SHA3-512.
            unsigned char d[64];
            ASSERT_TRUE(_vmHash::doHash(msgs[i].data(), (unsigned)msgs[i].size(), a.id, d));
            // With -r a line is the hex digest, a space and then the file name, so the text before
            // the first space is the digest.
            EXPECT_EQ(ls[i].substr(0, ls[i].find(' ')), vectors::toHex(d, _vmHash::outputLen(a.id)))
                << a.opt << " message " << i;
        }
    }
}

// Reads records of a one-byte name length, the algorithm name, and then key and message, each
// behind a 4-byte little-endian length. Carrying the name in each record lets one run serve all
// algorithms, with one output line per record.
const char *kHmacScript = R"PY(
import hmac, struct, sys
data = open(sys.argv[1], 'rb').read()
out = []
i = 0
while i < len(data):
    alen = data[i]; i += 1
    algo = data[i:i+alen].decode(); i += alen
    kn = struct.unpack('<I', data[i:i+4])[0]; i += 4
    key = data[i:i+kn]; i += kn
    mn = struct.unpack('<I', data[i:i+4])[0]; i += 4
    msg = data[i:i+mn]; i += mn
    out.append(hmac.new(key, msg, algo).hexdigest())
sys.stdout.write('\n'.join(out) + '\n')
)PY";

TEST(PeerCompare, HmacAgreesWithPythonAroundEveryBlockSize)
{
    if (!tools::executable(kPython)) VM_SKIP(package) << "python3 not installed";
    const struct {
        const char *python;
        int id;
    } algos[] = {{"md5", 5},       {"sha1", 1},      {"sha256", 7},    {"sha384", 2},     {"sha512", 3},
                 {"ripemd160", 10}, {"sha3_224", 19}, {"sha3_256", 20}, {"sha3_384", 21}, {"sha3_512", 22}};
    // Lengths one below, at and one above each HMAC block size in the table: 64, 128, and the
    // SHA-3 rates 72, 104, 136 and 144. A key longer than the block is hashed first, so an error
    // in that choice shows at these edges.
    const int keyLens[] = {0, 1, 20, 63, 64, 65, 71, 72, 73, 100, 103, 104, 105, 127, 128, 129, 135, 136, 137, 143, 144, 145, 200, 300};
    std::mt19937 rng(31337);
    struct Case {
        int id;
        Bytes key, msg;
    };
    std::vector<Case> cases;
    std::string packed;
    for (const auto &a : algos) {
        for (int kl : keyLens) {
            Case c;
            c.id = a.id;
            c.key.resize((size_t)kl);
            for (auto &b : c.key) b = (unsigned char)rng();
            c.msg.resize(std::uniform_int_distribution<size_t>(0, 500)(rng));
            for (auto &b : c.msg) b = (unsigned char)rng();
            // One byte is enough for the length, as the longest name, ripemd160, has nine
            // characters. The name is appended without its NUL, so the script depends on this
            // count.
            packed += (char)strlen(a.python);
            packed += a.python;
            const uint32_t kn = (uint32_t)c.key.size(), mn = (uint32_t)c.msg.size();
            packed.append((const char *)&kn, 4);
            packed.append((const char *)c.key.data(), kn);
            packed.append((const char *)&mn, 4);
            packed.append((const char *)c.msg.data(), mn);
            // Moving c empties its vectors, so this has to come after the record is packed.
            cases.push_back(std::move(c));
        }
    }
    tools::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string in = dir.path() + "/hmac.bin", script = dir.path() + "/hmacref.py";
    ASSERT_TRUE(tools::writeText(in, packed));
    ASSERT_TRUE(tools::writeText(script, kHmacScript));
    std::string out;
    if (!tools::run(std::string(kPython) + " " + script + " " + in, out)) VM_SKIP(peer) << "python3 hmac could not run";
    const auto expect = tools::lines(out);
    // 10 algorithms times 24 key lengths give 240 lines, in the order in which cases was filled.
    ASSERT_EQ(expect.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        unsigned char tag[64];
        // doHMAC takes the message before the key, while Python's hmac.new takes the key first.
        ASSERT_TRUE(Hmac::doHMAC(c.msg.data(), (int)c.msg.size(), c.key.data(), (int)c.key.size(), c.id, tag));
        EXPECT_EQ(vectors::toHex(tag, _vmHash::outputLen(c.id)), expect[i])
            << "id " << c.id << " key " << c.key.size() << " message " << c.msg.size();
    }
}

} // namespace
