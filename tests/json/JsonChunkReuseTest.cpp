// Freed parse chunks (the 4 MB ones and the smaller ones every parse starts with) are kept
// and reused by later parses, on any thread: a document freed on one thread while others
// parse must never hand out memory still in use (run under ThreadSanitizer as well), and
// every reparse reads exactly as the first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/FreeElsewhere.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "json/JsonDoc.h"
#include "json/JsonEmitter.h"
#include "json/JsonNodeAlloc.h"

using namespace velmora;

namespace {

// Large enough that its nodes reach the 4 MB chunks (the ones kept for reuse).
std::string bigDoc(int salt)
{
    std::string s = "{\"salt\":" + std::to_string(salt) + ",\"rows\":[";
    for (int i = 0; i < 40000; i++) {
        if (i)
            s += ',';
        s += "{\"id\":" + std::to_string(i * 7 + salt) + ",\"name\":\"n" + std::to_string(i) +
             "\",\"ok\":true,\"v\":[1.5,null,\"x\\u00e9\"]}";
    }
    s += "]}";
    return s;
}

// Its nodes stay within the chunks below 1 MB.
std::string smallDoc(int salt)
{
    std::string s = "{\"salt\":" + std::to_string(salt) + ",\"rows\":[";
    for (int i = 0; i < 300 + salt; i++)
        s += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"t\":\"a longer text " + std::to_string(i) + "\"}";
    s += "]}";
    return s;
}

_vmJsonDoc *parse(const std::string &text)
{
    LogNull log;
    DataBuffer db;
    if (!db.append(text.data(), (unsigned)text.size()))
        return nullptr;
    _vmJsonDoc *doc = _vmJsonDoc::createNewObject();
    if (doc && !doc->parseJsonDoc(db, true, nullptr, log)) {
        _vmJsonBase::deleteTree(doc);
        return nullptr;
    }
    return doc;
}

std::string emitCompact(_vmJsonDoc *doc)
{
    StringBuffer out;
    _vmJsonEmitParams p;
    p.compact = true;
    if (!doc || !doc->getRoot() || !_vmJsonEmitter::emitObject(*doc->getRoot(), out, p))
        return "<emit failed>";
    return std::string(out.getString(), out.getSize());
}

} // namespace

TEST(JsonChunkReuse, FreedChunksServeTheNextParse)
{
    std::string text = bigDoc(1);
    _vmJsonDoc *first = parse(text);
    ASSERT_TRUE(first != nullptr);
    std::string expected = emitCompact(first);
    long live = _vmJsonNodeAlloc::liveChunks();
    _vmJsonBase::deleteTree(first);
    EXPECT_LT(_vmJsonNodeAlloc::liveChunks(), live);
    long cached = _vmJsonNodeAlloc::cachedChunks();
    EXPECT_LE(cached, _vmJsonNodeAlloc::cachedChunksMax());
    // The same parse again, from the kept chunks where there are any (none when chunks come
    // from malloc, as under AddressSanitizer): the same tree.
    _vmJsonDoc *again = parse(text);
    ASSERT_TRUE(again != nullptr);
    if (cached > 0) {
        EXPECT_LT(_vmJsonNodeAlloc::cachedChunks(), cached);
    }
    EXPECT_EQ(emitCompact(again), expected);
    _vmJsonBase::deleteTree(again);
}

// Parsers hand their documents to one freeing thread; each checks its document reads right
// before handing it over, while the freer returns other documents' chunks.
static void freeOnOneThreadWhileOthersParse(std::string (*makeDoc)(int), int kDocsEach)
{
    const int kParsers = 3;
    std::vector<std::string> texts, expected;
    for (int t = 0; t < kParsers; t++) {
        texts.push_back(makeDoc(t + 10));
        _vmJsonDoc *d = parse(texts.back());
        ASSERT_TRUE(d != nullptr);
        expected.push_back(emitCompact(d));
        _vmJsonBase::deleteTree(d);
    }
    long liveBefore = _vmJsonNodeAlloc::liveChunks();

    // Up to as many documents queued as there are parsers: each may run ahead of the freer.
    int mismatches = vmtest::freeElsewhereWhileParsing<_vmJsonDoc>(
        kParsers, kDocsEach, kParsers, [&](int t) { return parse(texts[t]); },
        [&](int t, _vmJsonDoc *d) { return emitCompact(d) == expected[t]; },
        [](_vmJsonDoc *d) { _vmJsonBase::deleteTree(d); });
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(_vmJsonNodeAlloc::liveChunks(), liveBefore);
    EXPECT_LE(_vmJsonNodeAlloc::cachedChunks(), _vmJsonNodeAlloc::cachedChunksMax());
}

TEST(JsonChunkReuse, FreeOnOneThreadWhileOthersParse) { freeOnOneThreadWhileOthersParse(bigDoc, 6); }

// Documents small enough to live in the first, smaller chunks of a parse (kept per size).
TEST(JsonChunkReuse, SmallDocumentsFreedOnOneThreadWhileOthersParse)
{
    freeOnOneThreadWhileOthersParse(smallDoc, 40);
}
