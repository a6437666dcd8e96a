// StringBuffer against std::string as a model: random edit sequences (including appends of
// the string's own bytes across reallocations), and random splits and global replacements
// checked against straightforward reference implementations.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

using namespace velmora;

namespace {

std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }

std::string randomText(std::mt19937 &rng, size_t maxLen, const char *alphabet)
{
    size_t n = rng() % (maxLen + 1);
    size_t k = strlen(alphabet);
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += alphabet[rng() % k];
    return s;
}

TEST(StringBufferModel, RandomEditsMatchStdString)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; round++) {
        StringBuffer sb;
        if (round % 3 == 0)
            sb.setSecureBuf(true);
        std::string m;
        for (int step = 0; step < 60; step++) {
            std::string t = randomText(rng, 40, "abc xyz");
            switch (rng() % 10) {
            case 0:
                ASSERT_TRUE(sb.append(t.c_str()));
                m += t;
                break;
            case 1: {
                // A piece of the string's own text, appended to itself.
                unsigned off = m.empty() ? 0 : rng() % (unsigned)m.size();
                unsigned n = (unsigned)m.size() - off;
                ASSERT_TRUE(sb.appendN(sb.getString() + off, n));
                m += m.substr(off, n);
                break;
            }
            case 2:
                ASSERT_TRUE(sb.prepend(t.c_str()));
                m = t + m;
                break;
            case 3: {
                unsigned pos = rng() % (unsigned)(m.size() + 3);
                StringBuffer ins(t.c_str());
                ASSERT_TRUE(sb.insertAt(ins, pos));
                if (!t.empty())
                    m.insert(pos >= m.size() ? m.size() : pos, t);
                break;
            }
            case 4: {
                unsigned n = rng() % (unsigned)(m.size() + 2);
                sb.chopAt(n);
                if (n < m.size())
                    m.resize(n);
                break;
            }
            case 5: {
                sb.trim();
                size_t b = m.find_first_not_of(" \t"), e = m.find_last_not_of(" \t");
                m = b == std::string::npos ? "" : m.substr(b, e - b + 1);
                break;
            }
            case 6:
                ASSERT_TRUE(sb.setString(t.c_str()));
                m = t;
                break;
            case 7:
                if (m.size() > 600) {
                    sb.weakClear();
                    m.clear();
                }
                break;
            case 8:
                sb.minimizeMemoryUsage();
                break;
            case 9: {
                ASSERT_TRUE(sb.appendCharN('q', (unsigned)t.size()));
                m += std::string(t.size(), 'q');
                break;
            }
            }
            ASSERT_EQ(str(sb), m) << "round " << round << " step " << step;
            ASSERT_FALSE(sb.isNonTerminated());
            if (sb.hasHeapBlock())
                ASSERT_GE((unsigned long long)sb.heapUsage(), (unsigned long long)m.size() + 1);
            else
                ASSERT_LE(m.size(), 81u);
        }
    }
}

std::vector<std::string> refSplit(const std::string &s, char d)
{
    std::vector<std::string> r;
    if (s.empty())
        return r;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++)
        if (i == s.size() || s[i] == d) {
            r.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return r;
}

std::string refReplaceAll(std::string s, const std::string &p, const std::string &r, unsigned &count)
{
    count = 0;
    std::string out;
    size_t pos = 0;
    for (size_t f; (f = s.find(p, pos)) != std::string::npos; pos = f + p.size()) {
        out += s.substr(pos, f - pos) + r;
        count++;
    }
    return out + s.substr(pos);
}

TEST(StringBufferModel, RandomSplitsAndReplacements)
{
    std::mt19937 rng(777);
    for (int i = 0; i < 2000; i++) {
        std::string text = randomText(rng, 120, "ab,;");
        StringBuffer sb(text.c_str());
        ExtPtrArraySb out;
        out.m_ownsObjects = true;
        ASSERT_TRUE(sb.split(out, ',', false, false));
        std::vector<std::string> got;
        for (int k = 0; k < out.getSize(); k++)
            got.push_back(str(*out.sbAt(k)));
        ASSERT_EQ(got, refSplit(text, ',')) << text;
        if (!text.empty()) {
            ASSERT_EQ(sb.countColumns(',', false, false), got.size());
        }

        std::string pat = randomText(rng, 3, "ab,");
        std::string rep = randomText(rng, 4, "xy");
        if (pat.empty())
            continue;
        unsigned count;
        std::string expect = refReplaceAll(text, pat, rep, count);
        ASSERT_EQ(sb.replaceAllOccurances(pat.c_str(), rep.c_str()), count) << text << " / " << pat;
        ASSERT_EQ(str(sb), expect) << text << " / " << pat;
    }
}

} // namespace
