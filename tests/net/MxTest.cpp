// MX and TXT lookups against a dnsmasq the test starts on a loopback port, compared with
// what dig reports from the same server; and the reply walk on crafted replies.
#include "NetTestUtil.h"

#include <set>

#include "foundation/LogBase.h"
#include "net/MsMx.h"
#include "net/ScoredStrings.h"
#include "common/TestSkip.h"

using namespace velmora;
using namespace nettest;

namespace {

std::string runCapture(const std::string &cmd)
{
    std::string out;
    FILE *f = popen(cmd.c_str(), "r");
    if (!f)
        return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    pclose(f);
    return out;
}

class MxServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTool("dnsmasq") || !haveTool("dig"))
            VM_SKIP(package) << "dnsmasq or dig is not installed";
        // dnsmasq also listens on TCP at its port; a port free for UDP may be taken for TCP by
        // another test running beside this one, and dnsmasq then exits at once. A server that
        // never answers is started again on another port.
        bool answered = false;
        for (int attempt = 0; attempt < 4 && !answered; ++attempt) {
            port = freePort(AF_INET, SOCK_DGRAM);
            std::string p = std::to_string(port);
            server.reset(new Peer({"dnsmasq", "-k", "-C", emptyFile(), "--pid-file=", "--port=" + p,
                                   "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv", "--no-hosts",
                                   "--local=/test/", "--mx-host=mx.test,mail1.mx.test,10",
                                   "--mx-host=mx.test,mail2.mx.test,20", "--mx-host=mx.test,mail0.mx.test,20",
                                   "--txt-record=mx.test,v=spf1 -all,second part",
                                   "--address=/plain.test/127.0.0.1"}));
            dig = "dig @127.0.0.1 -p " + p + " +short +time=2 +tries=1 ";
            // dig prints its own errors (";; communications error ...") on the same output, so
            // only a record counts as an answer.
            for (int i = 0; i < 50 && !answered; ++i) {
                answered = runCapture(dig + "mx.test MX").find("mail1.mx.test") != std::string::npos;
                if (!answered)
                    usleep(30000);
            }
        }
        ASSERT_TRUE(answered) << "dnsmasq did not answer on a loopback port";
        char ns[64];
        snprintf(ns, sizeof ns, "127.0.0.1:%d", port);
        MsDnsUtil::setNameserver(ns);
    }
    void TearDown() override { MsDnsUtil::setNameserver(""); }
    int port = 0;
    std::unique_ptr<Peer> server;
    std::string dig;
};

} // namespace

TEST_F(MxServer, MxRecordsEqualDig)
{
    std::set<std::string> expected;
    std::string out = runCapture(dig + "mx.test MX");
    size_t pos = 0;
    while (pos < out.size()) {
        size_t nl = out.find('\n', pos);
        std::string line = out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? out.size() : nl + 1;
        if (!line.empty() && line.back() == '.')
            line.pop_back();
        if (!line.empty())
            expected.insert(line);
    }
    ASSERT_EQ(3u, expected.size()) << out;

    LogNull log;
    ScoredStrings hosts;
    ASSERT_TRUE(MsMx::MxLookup("mx.test", hosts, log));
    std::set<std::string> got;
    for (int i = 0; i < hosts.getSize(); ++i)
        got.insert(std::to_string(hosts.scoreAt(i)) + " " + hosts.textAt(i));
    EXPECT_EQ(expected, got);
    hosts.sortScoredStrings(true);
    EXPECT_EQ(10, hosts.scoreAt(0));
    EXPECT_STREQ("mail1.mx.test", hosts.textAt(0));

    StringBuffer best;
    ASSERT_TRUE(MsMx::BestMxLookup("Someone <someone@mx.test>", best, log));
    EXPECT_STREQ("mail1.mx.test", best.getString());
    best.clear();
    ASSERT_TRUE(MsMx::BestMxLookup("  mx.test ", best, log));
    EXPECT_STREQ("mail1.mx.test", best.getString());

    EXPECT_FALSE(MsMx::BestMxLookup("nobody.test", best, log));  // NXDOMAIN
    EXPECT_FALSE(MsMx::BestMxLookup("", best, log));
    ScoredStrings none;
    EXPECT_FALSE(MsMx::MxLookup("plain.test", none, log));  // the name has no MX data
}

TEST_F(MxServer, TxtEqualsDig)
{
    std::string out = runCapture(dig + "mx.test TXT");
    // dig shows the record's strings quoted and separated by blanks.
    std::string joined;
    bool in = false;
    for (char c : out) {
        if (c == '"')
            in = !in;
        else if (in)
            joined += c;
    }
    ASSERT_FALSE(joined.empty()) << out;
    LogNull log;
    StringBuffer text;
    ASSERT_TRUE(MsDnsUtil::dkimLookupDynamic("mx.test", text, log));
    EXPECT_EQ(joined, std::string(text.getString()));
    EXPECT_EQ(std::string("v=spf1 -allsecond part"), std::string(text.getString()));
    StringBuffer none;
    EXPECT_FALSE(MsDnsUtil::dkimLookupDynamic("nothing.test", none, log));
}

namespace {

// A reply to "x.test" with the given answer records (name compressed to the question).
std::vector<unsigned char> reply(const std::vector<std::vector<unsigned char>> &answers)
{
    std::vector<unsigned char> m = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, (unsigned char)answers.size(), 0, 0, 0, 0};
    const unsigned char q[] = {1, 'x', 4, 't', 'e', 's', 't', 0, 0, 15, 0, 1};
    for (unsigned char b : q)
        m.push_back(b);
    for (auto &a : answers)
        for (unsigned char b : a)
            m.push_back(b);
    return m;
}

std::vector<unsigned char> rr(int type, const std::vector<unsigned char> &rdata)
{
    std::vector<unsigned char> r = {0xC0, 0x0C, 0, (unsigned char)type, 0, 1, 0, 0, 0, 60, 0,
                                    (unsigned char)rdata.size()};
    for (unsigned char b : rdata)
        r.push_back(b);
    return r;
}

} // namespace

TEST(DnsReplyWalk, EqualPreferencesKeepTheFirstAndOtherTypesAreSkipped)
{
    // MX 5 a.x.test, CNAME, MX 5 b (pointer to the question name), MX 7 c.
    std::vector<unsigned char> a = {0, 5, 1, 'a', 0xC0, 0x0C};
    std::vector<unsigned char> b = {0, 5, 1, 'b', 0xC0, 0x0C};
    std::vector<unsigned char> c = {0, 7, 1, 'c', 0xC0, 0x0C};
    std::vector<unsigned char> cname = {1, 'z', 0xC0, 0x0C};
    std::vector<unsigned char> m = reply({rr(15, a), rr(5, cname), rr(15, b), rr(15, c)});
    LogNull log;
    VmDnsRecordList *list = MsDnsUtil::parseReply(m.data(), (unsigned int)m.size(), 15, log);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(4, list->getSize());
    StringBuffer best;
    MsMx::getBestDnsRecord(*list, best);
    EXPECT_STREQ("a.x.test", best.getString());
    ScoredStrings hosts;
    MsMx::toScoredStrings(*list, hosts);
    EXPECT_EQ(3, hosts.getSize());
    MsDnsUtil::freeRecordList(list, 1, log);

    // Records but no MX: an empty host.
    std::vector<unsigned char> onlyCname = reply({rr(5, cname)});
    list = MsDnsUtil::parseReply(onlyCname.data(), (unsigned int)onlyCname.size(), 15, log);
    ASSERT_NE(nullptr, list);
    MsMx::getBestDnsRecord(*list, best);
    EXPECT_EQ(0u, best.getSize());
    MsDnsUtil::freeRecordList(list, 1, log);

    // A TXT string that runs past its record, and an MX too short for its name, are refused.
    std::vector<unsigned char> badTxt = reply({rr(16, {5, 'a', 'b'})});
    EXPECT_EQ(nullptr, MsDnsUtil::parseReply(badTxt.data(), (unsigned int)badTxt.size(), 16, log));
    std::vector<unsigned char> badMx = reply({rr(15, {0, 1})});
    EXPECT_EQ(nullptr, MsDnsUtil::parseReply(badMx.data(), (unsigned int)badMx.size(), 15, log));
    EXPECT_EQ(nullptr, MsDnsUtil::parseReply(m.data(), 11, 15, log));
}
