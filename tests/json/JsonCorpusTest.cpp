// Valid JSON documents: what we write back means the same to jq as what we read, and every
// name and string comes back byte for byte. Very deep documents are read, written, searched
// and freed without exhausting the stack.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/TestTools.h"
#include "common/TestFiles.h"
#include "JsonTestUtil.h"
#include "foundation/RefCountedObject.h"
#include "common/TestSkip.h"

using namespace jsontest;

namespace {

using testcommon::readFile;

std::vector<std::string> corpusFiles()
{
    std::vector<std::string> out;
    std::string dir = std::string(VELMORA_TEST_DATA_DIR) + "/corpus";
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0)
                out.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool haveJq() { return access("/usr/bin/jq", X_OK) == 0; }

// jq -S . of a text (through a temporary file).
std::string jqCanonical(const std::string &text)
{
    std::string out;
    testcommon::runTool("/usr/bin/jq -S . 2>&1", text, out);
    return out;
}

// The quoted strings of a JSON text, in order, exactly as written (escapes included).
std::vector<std::string> quotedStrings(const std::string &t)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] != '"')
            continue;
        size_t j = i + 1;
        while (j < t.size() && t[j] != '"')
            j += t[j] == '\\' ? 2 : 1;
        out.push_back(t.substr(i + 1, j - i - 1));
        i = j;
    }
    return out;
}

} // namespace

TEST(JsonCorpus, JqSeesTheSameDocument)
{
    if (!haveJq())
        VM_SKIP(package) << "jq not installed";
    std::vector<std::string> files = corpusFiles();
    ASSERT_GE(files.size(), 5u);
    for (const std::string &path : files) {
        std::string text = readFile(path);
        Doc doc;
        RecLog log;
        ASSERT_TRUE(doc.load(text, log)) << path << "\n" << log.lines;
        std::string expected = jqCanonical(text);
        ASSERT_EQ(expected.find("error"), std::string::npos) << path;
        for (int layout = 0; layout < 3; layout++) {
            std::string ours = emit(doc.root(), layout == 0, layout == 1);
            EXPECT_EQ(jqCanonical(ours), expected) << path << " layout " << layout;
            EXPECT_EQ(quotedStrings(ours), quotedStrings(text)) << path << " layout " << layout;
        }
        // Parsing into an object (texts copied) builds the same tree.
        Doc copy;
        ASSERT_TRUE(copy.d->initEmpty());
        DataBuffer db;
        db.append(text.data(), (unsigned)text.size());
        ASSERT_TRUE(copy.d->parseJsonDoc(db, true, copy.root(), log));
        EXPECT_EQ(emit(copy.root()), emit(doc.root())) << path;
    }
}

TEST(JsonCorpus, CompactInputIsWrittenBackByteForByte)
{
    for (const std::string &path : corpusFiles()) {
        std::string text = readFile(path);
        Doc doc;
        ASSERT_TRUE(doc.load(text));
        std::string compact = emit(doc.root());
        // Once compact, a document is a fixed point of load and emit.
        Doc again;
        ASSERT_TRUE(again.load(compact));
        EXPECT_EQ(emit(again.root()), compact) << path;
    }
    std::string api = readFile(std::string(VELMORA_TEST_DATA_DIR) + "/corpus/api_escaped.json");
    EXPECT_EQ(roundTrip(api), api);
}

namespace {

const int kDeep = 200000;

std::string deepObjects(int depth)
{
    std::string t;
    t.reserve((size_t)depth * 8 + 16);
    for (int i = 0; i < depth; i++)
        t += "{\"a\":";
    t += "1";
    for (int i = 0; i < depth; i++)
        t += "}";
    return t;
}

std::string deepArrays(int depth)
{
    std::string t = "{\"a\":";
    t.append((size_t)depth, '[');
    t += "{\"t\":0}";
    t.append((size_t)depth, ']');
    t += "}";
    return t;
}

} // namespace

TEST(JsonDeep, DeepObjectsParseEmitAndFree)
{
    std::string text = deepObjects(kDeep);
    Doc doc;
    ASSERT_TRUE(doc.load(text));
    EXPECT_EQ(emit(doc.root()), text);
    StringBuffer out;
    ASSERT_TRUE(doc.root()->getMemberAt(0)->getValueUtf8(out));
    EXPECT_EQ(out.getSize(), text.size() - 6);
    // Finding a member at the bottom walks the whole depth.
    _vmWeakPtr *w = doc.root()->findObjectWithMember(StringBuffer("zz"));
    EXPECT_EQ(w, nullptr);
    // Removing the top member frees the whole chain.
    EXPECT_TRUE(doc.root()->removeMemberAt(0));
    EXPECT_EQ(emit(doc.root()), "{}");
}

TEST(JsonDeep, DeepArraysParseEmitAndFree)
{
    std::string text = deepArrays(kDeep);
    Doc doc;
    ASSERT_TRUE(doc.load(text));
    EXPECT_EQ(emit(doc.root()), text);
    _vmWeakPtr *w = doc.root()->findObjectWithMember(StringBuffer("t"));
    ASSERT_NE(w, nullptr);
    w->decRefCount();
    _vmJsonValue *v = doc.root()->getValueAt(0);
    StringBuffer out;
    ASSERT_TRUE(v->getValueUtf8(out));
    EXPECT_EQ(out.getSize(), text.size() - 6);
    v->clearJsonValue();
    EXPECT_EQ(emit(doc.root()), "{\"a\":}");
    // Truncated deep text: everything built so far stays and is freed with the document.
    Doc cut;
    EXPECT_FALSE(cut.load(text.substr(0, text.size() / 2)));
}

TEST(JsonDeep, IndentedLayoutOfADeepDocument)
{
    // The indented layout grows with the square of the depth; a few thousand levels suffice.
    const int depth = 3000;
    Doc doc;
    ASSERT_TRUE(doc.load(deepArrays(depth)));
    std::string ind = emit(doc.root(), false, false);
    ASSERT_NE(ind, "<failed>");
    Doc back;
    ASSERT_TRUE(back.load(ind));
    EXPECT_EQ(emit(back.root()), deepArrays(depth));
    // The deepest line: the object's member at depth + 2 levels.
    std::string deepest = std::string(2 * (depth + 2), ' ') + "\"t\": 0\n";
    EXPECT_NE(ind.find("\n" + deepest), std::string::npos);
}

TEST(JsonDeep, DeepTreesBuiltByEditing)
{
    Doc doc;
    ASSERT_TRUE(doc.d->initEmpty());
    LogNull log;
    _vmJsonObject *o = doc.root();
    for (int i = 0; i < kDeep; i++) {
        ASSERT_TRUE(o->insertObjectAt(-1, StringBuffer("n"), log));
        o = o->getJsonObjectAt(0);
    }
    StringBuffer sb;
    _vmJsonEmitParams p;
    ASSERT_TRUE(doc.root()->emitJsonObject(sb, p));
    EXPECT_EQ(sb.getSize(), (unsigned)kDeep * 6 + 2);
}
