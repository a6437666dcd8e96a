// The until-match pattern search: fed the data whole, byte by byte and at random split
// points, it must give the answer of a full scan of all the data (wildcardMatch for wildcard
// patterns, a plain substring search for literal ones), with and without case.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/StringHelpers.h"
#include "ssh/SshMatcher.h"

using velmora::DataBuffer;
using velmora::SshMatcher;

namespace {

void prepare(SshMatcher &m, const std::string &pattern, bool caseSensitive)
{
    std::string p = pattern;
    m.wildcard = p.find('*') != std::string::npos;
    if (m.wildcard) {
        if (p.front() != '*')
            p = "*" + p;
        if (p.back() != '*')
            p += "*";
    }
    m.bytes.append(p.data(), (unsigned)p.size());
    m.caseSensitive = caseSensitive;
    m.split();
}

bool fullScan(const std::string &text, const std::string &pattern, bool caseSensitive)
{
    if (text.empty())
        return false;
    if (pattern.find('*') != std::string::npos) {
        std::string p = pattern;
        if (p.front() != '*')
            p = "*" + p;
        if (p.back() != '*')
            p += "*";
        return velmora::wildcardMatch(text.c_str(), p.c_str(), caseSensitive);
    }
    auto fold = [&](std::string s) {
        if (!caseSensitive)
            for (char &c : s)
                if (c >= 'A' && c <= 'Z')
                    c = (char)(c + 32);
        return s;
    };
    return fold(text).find(fold(pattern)) != std::string::npos;
}

// Feeds text in pieces cut at the given points; true once a search reports a match.
bool incremental(const std::string &text, const std::string &pattern, bool caseSensitive,
                 const std::vector<size_t> &cuts)
{
    SshMatcher m;
    prepare(m, pattern, caseSensitive);
    DataBuffer buf;
    size_t at = 0;
    for (size_t cut : cuts) {
        buf.append(text.data() + at, (unsigned)(cut - at));
        at = cut;
        if (m.search(buf, 0))
            return true;
    }
    buf.append(text.data() + at, (unsigned)(text.size() - at));
    return m.search(buf, 0);
}

TEST(SshMatcher, TableOfCases)
{
    struct Case {
        const char *text, *pattern;
        bool caseSensitive, matches;
    } cases[] = {
        {"user@host:~$ ", "$ ", true, true},
        {"user@host:~$ ", "HOST", true, false},
        {"user@host:~$ ", "HOST", false, true},  // a literal honours the case flag
        {"user@host:~$ ", "*HOST*", false, true},
        {"abcabd", "*ab*d*", true, true},
        {"abcab", "*ab*d*", true, false},
        {"xyz", "*", true, true},
        {"", "*", true, false},
        {"", "", true, false},
        {"x", "", true, true},
        {"aaab", "aab", true, true},
        {"Password: ", "password:", false, true},
        {"Password: ", "password:", true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.text) + " / " + k.pattern);
        EXPECT_EQ(k.matches, fullScan(k.text, k.pattern, k.caseSensitive));
        EXPECT_EQ(k.matches, incremental(k.text, k.pattern, k.caseSensitive, {}));
        std::vector<size_t> bytewise;
        for (size_t i = 1; i < strlen(k.text); ++i)
            bytewise.push_back(i);
        EXPECT_EQ(k.matches, incremental(k.text, k.pattern, k.caseSensitive, bytewise));
    }
}

TEST(SshMatcher, RandomSplitsAgreeWithAFullScan)
{
    std::mt19937 rng(20261227);
    const char alphabet[] = "aAbB*c";
    for (int round = 0; round < 20000; ++round) {
        std::string text, pattern;
        const int tn = (int)(rng() % 24), pn = 1 + (int)(rng() % 6);
        for (int i = 0; i < tn; ++i)
            text += "aAbBc"[rng() % 5];
        for (int i = 0; i < pn; ++i)
            pattern += alphabet[rng() % 6];
        const bool cs = rng() % 2 == 0;
        std::vector<size_t> cuts;
        for (size_t i = 1; i < text.size(); ++i)
            if (rng() % 3 == 0)
                cuts.push_back(i);
        ASSERT_EQ(fullScan(text, pattern, cs), incremental(text, pattern, cs, cuts))
            << "text=" << text << " pattern=" << pattern << " cs=" << cs;
    }
}

} // namespace
