// A large document whose records are deferred (built when first read), read in several orders,
// against jq reading the same text: the tree emitted after the reads means to jq what the text
// means, and every string read decodes to what jq makes of it. The records carry what a
// deferred build has to get right: every escape (surrogate pairs too), numbers in every
// notation, nesting sixty containers deep inside a record, long arrays, objects deferred as
// member values and as array elements, and records of very different sizes next to each other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "JsonTestUtil.h"
#include "common/TestSkip.h"
#include "common/TestTools.h"

using namespace jsontest;

namespace {

bool haveJq() { return access("/usr/bin/jq", X_OK) == 0; }

std::string jq(const std::string &filter, const std::string &text)
{
    std::string out;
    if (testcommon::runTool("/usr/bin/jq " + filter + " 2>&1", text, out, 120) != 0)
        return "<jq failed: " + out.substr(0, 200) + ">";
    return out;
}

const int kRows = 1200;

std::string row(int i)
{
    std::string s = "{\"id\":" + std::to_string(i);
    s += ",\"s\":\"r" + std::to_string(i) + " \\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u00e9 \\ud83d\\ude00 caf\xC3\xA9 \\u4e2d\"";
    const char *numbers[] = {"-0", "1e10", "-2.5E-3", "0.000001", "123456789", "3.14159", "-17", "6.02e+23"};
    s += ",\"n\":" + std::string(numbers[i % 8]);
    s += ",\"b\":" + std::string(i % 3 ? "true" : "false") + ",\"z\":null";
    if (i % 97 == 5) {
        // Sixty containers deep inside the record.
        s += ",\"deep\":";
        for (int d = 0; d < 60; d++)
            s += d % 2 ? "[" : "{\"k\":";
        s += "\"bottom\"";
        for (int d = 59; d >= 0; d--)
            s += d % 2 ? "]" : "}";
    }
    if (i % 400 == 7) {
        s += ",\"long\":[";
        for (int k = 0; k < 3000; k++)
            s += (k ? "," : "") + std::to_string(k * 7 - 1000);
        s += "]";
    }
    s += ",\"kids\":[{\"a\":[1,{\"b\":\"x\\ty\"}]},[],{},[[]],\"\"]";
    s += ",\"\\u006eame\":\"escaped name\"}";
    return s;
}

// The document, padded with blanks in front to the size at which objects two containers deep
// are deferred (the reader passes over them, jq too).
std::string document()
{
    std::string s = "{\"rows\":[";
    for (int i = 0; i < kRows; i++)
        s += (i ? "," : "") + row(i);
    s += "],\"index\":{";
    for (int i = 0; i < 50; i++)
        s += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":{\"of\":" + std::to_string(i) + ",\"t\":\"\\u00fc\"}";
    s += "},\"last\":[1,2,3]}";
    return std::string(_vmJsonDoc::kDeferMinText, ' ') + s;
}

_vmJsonObject *rowAt(_vmJsonObject *root, int i)
{
    _vmJsonValue *rows = root->getValueAt(0);
    _vmJsonBase *e = rows ? rows->getElementAt(i) : nullptr;
    return e && e->nodeType() == _vmJsonBase::kObject ? static_cast<_vmJsonObject *>(e) : nullptr;
}

// Reads every value under o (the texts as stored), building whatever is still deferred.
size_t readAll(_vmJsonObject *o)
{
    size_t n = 0;
    std::vector<_vmJsonBase *> todo{o};
    while (!todo.empty()) {
        _vmJsonBase *b = todo.back();
        todo.pop_back();
        if (b->nodeType() == _vmJsonBase::kObject) {
            _vmJsonObject *x = static_cast<_vmJsonObject *>(b);
            for (int i = 0; i < x->getNumMembers(); i++)
                if (_vmJsonValue *v = x->getValueAt(i))
                    todo.push_back(v);
            continue;
        }
        _vmJsonValue *v = static_cast<_vmJsonValue *>(b);
        if (v->isObject()) {
            todo.push_back(v->getObject());
        } else if (v->isArray()) {
            for (int i = 0; i < v->getArraySize(); i++)
                todo.push_back(v->getElementAt(i));
        } else {
            const char *p;
            unsigned len;
            if (v->getTextRaw(p, len))
                n++;
        }
    }
    return n;
}

} // namespace

TEST(JsonDeferJq, RecordsReadInAnyOrderMeanWhatJqReads)
{
    if (!haveJq())
        VM_SKIP(package) << "jq not installed";
    const std::string text = document();
    const std::string expected = jq("-S -c .", text);
    ASSERT_EQ(expected.compare(0, 1, "{"), 0) << expected.substr(0, 200);
    // The strings jq decodes, one after the other, each followed by a zero byte.
    const std::string jqStrings = jq("-j '.rows[] | .s, \"\\u0000\", .name, \"\\u0000\"'", text);

    std::vector<int> forward(kRows);
    for (int i = 0; i < kRows; i++)
        forward[i] = i;
    std::vector<int> reverse(forward.rbegin(), forward.rend());
    std::vector<int> shuffled = forward;
    std::mt19937 rng(122);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    std::vector<int> strided;  // every third row, then the rest
    for (int start = 0; start < 3; start++)
        for (int i = start; i < kRows; i += 3)
            strided.push_back(i);
    const struct {
        const char *name;
        const std::vector<int> *order;
        bool readIndexFirst;
    } orders[] = {
        {"forward", &forward, false},
        {"reverse", &reverse, true},
        {"shuffled", &shuffled, false},
        {"strided", &strided, true},
    };
    for (const auto &o : orders) {
        Doc doc;
        RecLog log;
        ASSERT_TRUE(doc.load(text, log)) << o.name;
        _vmJsonObject *root = doc.root();
        ASSERT_EQ(root->getNumMembers(), 3) << o.name;
        ASSERT_NE(rowAt(root, 0), nullptr) << o.name;
        EXPECT_TRUE(rowAt(root, 0)->isDeferred()) << o.name << ": the records should wait until read";
        if (o.readIndexFirst) {
            _vmJsonValue *index = root->getValueAt(1);
            ASSERT_TRUE(index && index->isObject());
            EXPECT_GT(readAll(index->getObject()), 0u);
        }
        std::vector<std::string> decoded((size_t)kRows * 2);
        for (int i : *o.order) {
            _vmJsonObject *r = rowAt(root, i);
            ASSERT_NE(r, nullptr) << o.name << " row " << i;
            EXPECT_GE(readAll(r), 9u) << o.name << " row " << i;
            StringBuffer s, name;
            EXPECT_TRUE(r->getMemberValue("s", s, log)) << o.name << " row " << i;
            EXPECT_TRUE(r->getMemberValue("name", name, log)) << o.name << " row " << i;
            decoded[(size_t)i * 2] = str(s);
            decoded[(size_t)i * 2 + 1] = str(name);
        }
        std::string ours;
        for (const std::string &d : decoded)
            ours += d + std::string(1, '\0');
        EXPECT_EQ(ours, jqStrings) << o.name;
        EXPECT_EQ(jq("-S -c .", emit(root, true)), expected) << o.name;
    }
}
