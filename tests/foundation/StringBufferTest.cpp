// StringBuffer storage, growth, ownership hand-over, wiping and appending.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "StringBufferTestHook.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "system/Psdk.h"

using namespace velmora;


namespace {

// Tests on this fixture can use hook, which counts allocations, can refuse them, and records live
// and freed blocks. Tests that look only at text or sizes use plain TEST and need none of that.
class StringBufferMem : public sbtest::HookedTest {};

// Builds the string from pointer and length, so inner NULs take part in comparisons. A C string
// compare would see "a\0b" as just "a".
std::string str(const StringBuffer &sb) { return std::string(sb.getString(), sb.getSize()); }

// A string whose object magic can be broken, to stand for a foreign or freed object.
struct BreakableSb : StringBuffer {
    using StringBuffer::StringBuffer;
    // While the magic is 0 the object fails the validity check that append, setString, insertAt
    // and the factories run on their source.
    void breakMagic() { m_objMagic = 0; }
    // Must be called before the object goes out of scope, so that the destructor runs on an object
    // with its normal magic.
    void mendMagic() { m_objMagic = kMagic; }
};

// ---------------------------------------------------------------------------------------
// Growth figures.

struct GrowthCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char *name;
    unsigned extendBefore;  // 0: leave the default
    // Lengths must not decrease, because the test only appends. The number of steps matters too:
    // growing to 100 and then 400 ends with another capacity than going straight to 400.
    std::vector<unsigned> lengths;  // the text is grown to each length in turn
    bool onHeap;
    // Not compared when onHeap is false; the test then expects a heap usage of 0.
    unsigned capacity;  // heap capacity after the last step
    unsigned extend;    // extend size after the last step
};

class StringBufferGrowth : public ::testing::TestWithParam<GrowthCase> {};

// Grows one string through the listed lengths and checks capacity and extend size only at the end,
// so a row shows the combined result of its steps. Length and termination are checked after each
// step.
TEST_P(StringBufferGrowth, CapacityAndExtendSize)
{
    const GrowthCase &c = GetParam();
    StringBuffer sb;
    if (c.extendBefore)
        sb.setExtendSize(c.extendBefore);
    for (unsigned len : c.lengths) {
        ASSERT_GE(len, sb.getSize());
        while (sb.getSize() < len) {
            // appendCharN returns true yet adds nothing for a count it finds too large (see
            // CharsAndCounts), so an unclipped request could keep this loop running for ever.
            unsigned k = len - sb.getSize();
            if (k > StringBuffer::kMaxAppendCharN)
                k = StringBuffer::kMaxAppendCharN;
            ASSERT_TRUE(sb.appendCharN('x', k));
        }
        ASSERT_EQ(sb.getSize(), len);
        ASSERT_FALSE(sb.isNonTerminated());
    }
    EXPECT_EQ(sb.hasHeapBlock(), c.onHeap);
    EXPECT_EQ(sb.heapUsage(), c.onHeap ? (long long)c.capacity : 0);
    EXPECT_EQ(sb.getExtendSize(), c.extend);
}

// A new block holds the length, one NUL and the extend size: 82 + 1 + 202 = 285, while 81
// characters still fit inline. Growing 100 to 400 gives 400 + 1 + 202 = 603, and the extend size
// rises to half of that, 301. For large blocks it stops at 500000, so 1200203 + 1 + 500000 =
// 1700204, unless a larger one was set, as in largeExtendKept. Past 12,000,000 it equals the
// capacity: 13500001 + 1 + 13500001 = 27000003.
INSTANTIATE_TEST_SUITE_P(
    Table, StringBufferGrowth,
    ::testing::Values(
        GrowthCase{"inline81", 0, {81}, false, 0, 202},
        GrowthCase{"firstMove82", 0, {81, 82}, true, 285, 202},
        GrowthCase{"hundred", 0, {100}, true, 303, 202},
        GrowthCase{"hundredThen400", 0, {100, 400}, true, 603, 301},
        GrowthCase{"withinSlack", 0, {100, 302}, true, 303, 202},
        GrowthCase{"pastMillion", 0, {100, 1200000}, true, 1200203, 500000},
        GrowthCase{"fixedStepAfterMillion", 0, {100, 1200000, 1200203}, true, 1700204, 500000},
        GrowthCase{"largeExtendKept", 2000000, {100, 2000200}, true, 4000201, 2000000},
        // From 12,000,000 bytes on the slack follows the capacity, so growth doubles.
        GrowthCase{"geometricAbove12M", 0, {100, 1200000, 13000000}, true, 13500001, 13500001},
        GrowthCase{"doublesAfter", 0, {100, 1200000, 13000000, 13500001}, true, 27000003,
                   27000003}),
    [](const ::testing::TestParamInfo<GrowthCase> &i) { return std::string(i.param.name); });

// appendMinSize leaves out the slack that append adds: 100 characters take 101 bytes, and 10 more
// make it 111. The extend size stays at 202, so a later ordinary append pads again.
TEST(StringBuffer, AppendMinSizeAllocatesExactly)
{
    StringBuffer sb;
    std::string s(100, 'a');
    ASSERT_TRUE(sb.appendMinSize(s.c_str()));
    EXPECT_EQ(sb.heapUsage(), 101);
    EXPECT_EQ(sb.getExtendSize(), 202u);
    StringBuffer other("0123456789");
    ASSERT_TRUE(sb.appendMinSize(other));
    EXPECT_EQ(sb.heapUsage(), 111);
    EXPECT_EQ(sb.getExtendSize(), 202u);
    // A string cannot be appended to itself by reference; the call reports failure.
    EXPECT_FALSE(sb.appendMinSize(sb));
}

// The extend value only sets up the starting block; length is the text that remains when the block
// is trimmed.
struct MinimizeCase {
    unsigned length, extend;
    bool onHeap;
    unsigned capacity;
};

// Trimming happens only when the block exceeds the length by more than 256 bytes. For 100
// characters, extend 273 gives a block of 82 + 1 + 273 = 356, which is 100 + 256 and stays; extend
// 274 gives 357 and shrinks to 101.
TEST(StringBuffer, MinimizeMemoryUsageTable)
{
    const MinimizeCase cases[] = {
        {100, 899, true, 101},   // 982-byte block shrinks to the exact size
        {100, 199, true, 282},   // slack is kept
        {100, 273, true, 356},   // capacity of exactly length + 256 is kept
        {100, 274, true, 101},   // one byte more is trimmed
        {81, 500, false, 0},     // short enough to go back inline
    };
    for (const MinimizeCase &c : cases) {
        StringBuffer sb;
        sb.setExtendSize(c.extend);
        ASSERT_TRUE(sb.appendCharN('q', 82));  // force a heap block of 83 + extend
        // weakClear keeps the block, so the next append lands in the oversized one. Any other way
        // of emptying the string would lose the capacity under test.
        sb.weakClear();
        ASSERT_TRUE(sb.appendCharN('q', c.length));
        sb.minimizeMemoryUsage();
        EXPECT_EQ(sb.hasHeapBlock(), c.onHeap) << c.length << "/" << c.extend;
        if (c.onHeap) {
            EXPECT_EQ(sb.heapUsage(), (long long)c.capacity) << c.length << "/" << c.extend;
        }
        EXPECT_EQ(str(sb), std::string(c.length, 'q'));
    }
}

// Here the slack comes from a plain append, 100 + 1 + 899 = 1000. Trimming changes the block but
// not the extend size, so the next growth adds 899 again.
TEST(StringBuffer, MinimizeFromHundredByteTextInThousandByteBlock)
{
    StringBuffer sb;
    sb.setExtendSize(899);
    ASSERT_TRUE(sb.appendCharN('z', 100));
    EXPECT_EQ(sb.heapUsage(), 1000);
    sb.minimizeMemoryUsage();
    EXPECT_EQ(sb.heapUsage(), 101);
    EXPECT_EQ(sb.getExtendSize(), 899u);
}

// ---------------------------------------------------------------------------------------
// Appending.

TEST(StringBuffer, AppendNCarriesInnerNulsAndDropsTrailingOnes)
{
    // The given count is 4, but NULs at the end are not taken as text, which leaves 2 characters.
    // A NUL with text after it, as in "a\0b", stays and is counted.
    StringBuffer a;
    ASSERT_TRUE(a.appendN("ab\0\0", 4));
    EXPECT_EQ(a.getSize(), 2u);
    StringBuffer b;
    ASSERT_TRUE(b.appendN("a\0b", 3));
    EXPECT_EQ(b.getSize(), 3u);
    EXPECT_EQ(str(b), std::string("a\0b", 3));
    StringBuffer c;
    ASSERT_TRUE(c.append(b));
    EXPECT_EQ(str(c), std::string("a\0b", 3));
    // A null pointer counts as nothing to add: the call succeeds whatever the length and the text
    // keeps its size.
    EXPECT_TRUE(c.appendN(nullptr, 5));
    EXPECT_EQ(c.getSize(), 3u);
}

// Null and empty arguments are successful no-ops, while appending the object to itself is refused.
// Self-assignment must leave the text alone rather than clear it first.
TEST(StringBuffer, NullEmptyAndSelfArguments)
{
    StringBuffer sb("abc");
    EXPECT_TRUE(sb.append((const char *)nullptr));
    EXPECT_TRUE(sb.append(""));
    EXPECT_EQ(str(sb), "abc");
    EXPECT_FALSE(sb.append(sb));
    EXPECT_EQ(str(sb), "abc");
    sb = sb;
    EXPECT_EQ(str(sb), "abc");
    EXPECT_TRUE(sb.append2("d", nullptr));
    EXPECT_TRUE(sb.append3("e", "", "f"));
    EXPECT_EQ(str(sb), "abcdef");
}

TEST(StringBuffer, AssignmentFromCStringReplaces)
{
    StringBuffer sb("old");
    sb = "new";
    EXPECT_EQ(str(sb), "new");
    // Assigning a null pointer empties the string, unlike append, where null changes nothing.
    sb = (const char *)nullptr;
    EXPECT_EQ(sb.getSize(), 0u);
    StringBuffer other("copy");
    sb = other;
    EXPECT_EQ(str(sb), "copy");
}

TEST(StringBuffer, CharsAndCounts)
{
    StringBuffer sb;
    ASSERT_TRUE(sb.appendChar('a'));
    // The value is stored as the single byte 0xE9, with no conversion to a multi-byte sequence.
    ASSERT_TRUE(sb.appendUChar(0xE9));
    ASSERT_TRUE(sb.appendChar2('b', 'c'));
    ASSERT_TRUE(sb.appendChar3('d', 'e', 'f'));
    ASSERT_TRUE(sb.appendLineEnding());
    // The literal is split because a hex escape takes as many hex digits as follow; without the
    // break, "bcdef" would be read as part of \xE9.
    EXPECT_EQ(str(sb), "a\xE9" "bcdef\r\n");
    sb.clear();
    EXPECT_TRUE(sb.appendCharN('x', 0));
    EXPECT_EQ(sb.getSize(), 0u);
    // A count one above the limit of 12582912 returns true but adds nothing, so callers cannot
    // learn from the result that the text is missing. They have to check the size.
    EXPECT_TRUE(sb.appendCharN('x', 12582913));
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_TRUE(sb.appendCharN('x', 12582912));
    EXPECT_EQ(sb.getSize(), 12582912u);
    EXPECT_EQ(sb.lastChar(), 'x');
}

TEST(StringBuffer, NumbersTable)
{
    struct Case {
        // A lambda without captures converts to this plain function pointer, so each row can call
        // a different overload on a fresh buffer.
        std::string (*make)();
        const char *expect;
    };
    // The last appendHex argument is the digit count: short values are padded with zeros, long
    // ones keep their lowest digits (0x12345 with 2 gives "45"), and 0 means as many as needed.
    // The values 0 and 0xFFFFFFFF ignore it. append_s and append_d fill just the first placeholder
    // and leave later ones as text. appendNameValue quotes the value and puts a backslash before
    // inner quotes.
    const Case cases[] = {
        {[] { StringBuffer s; s.append(INT_MIN); return str(s); }, "-2147483648"},
        {[] { StringBuffer s; s.append(INT_MAX); return str(s); }, "2147483647"},
        {[] { StringBuffer s; s.append(0); return str(s); }, "0"},
        {[] { StringBuffer s; s.append(-7); return str(s); }, "-7"},
        {[] { StringBuffer s; s.append(4294967295u); return str(s); }, "4294967295"},
        {[] { StringBuffer s; s.appendInt64(LLONG_MIN); return str(s); }, "-9223372036854775808"},
        {[] { StringBuffer s; s.appendInt64(1234567890123LL); return str(s); }, "1234567890123"},
        {[] { StringBuffer s; s.appendHex(0xABC, false, 4); return str(s); }, "0ABC"},
        {[] { StringBuffer s; s.appendHex(0xABC, true, 0); return str(s); }, "abc"},
        {[] { StringBuffer s; s.appendHex(0x12345, false, 2); return str(s); }, "45"},
        {[] { StringBuffer s; s.appendHex(0x1F, true, 8); return str(s); }, "0000001f"},
        {[] { StringBuffer s; s.appendHex(0, false, 3); return str(s); }, "0"},
        {[] { StringBuffer s; s.appendHex(0xFFFFFFFF, false, 5); return str(s); }, "FFFFFFFF"},
        {[] { StringBuffer s; s.appendNameIntValue("n", -3); return str(s); }, "n=-3"},
        {[] { StringBuffer s; s.appendNameValue("v", "a\"b\""); return str(s); }, "v=\"a\\\"b\\\"\""},
        {[] { StringBuffer s; s.appendNameValue("v", nullptr); return str(s); }, "v=\"\""},
        {[] { StringBuffer s; s.append_s("x=%s;%s", "1"); return str(s); }, "x=1;%s"},
        {[] { StringBuffer s; s.append_s("plain", "1"); return str(s); }, "plain"},
        {[] { StringBuffer s; s.append_s("<%s>", nullptr); return str(s); }, "<>"},
        {[] { StringBuffer s; s.append_d("%d items %d", -12); return str(s); }, "-12 items %d"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.make(), c.expect);
}

// ---------------------------------------------------------------------------------------
// Access.

TEST(StringBuffer, AccessAtTheEdges)
{
    StringBuffer sb("hello");
    EXPECT_EQ(sb.charAt(0), 'h');
    // Index 5 is the terminating NUL of "hello". charAt also returns 0 for indexes far past the
    // end, so 0 alone does not tell whether the index was valid.
    EXPECT_EQ(sb.charAt(5), 0);
    EXPECT_EQ(sb.charAt(500), 0);
    ASSERT_NE(sb.pCharAt(5), nullptr);
    EXPECT_EQ(*sb.pCharAt(5), 0);
    // pCharAt lets the caller point at the terminator but no further: 5 is accepted, 6 gives null.
    EXPECT_EQ(sb.pCharAt(6), nullptr);
    EXPECT_EQ(sb.lastChar(), 'o');
    EXPECT_EQ(sb.findLastChar('l'), sb.getString() + 3);
    EXPECT_EQ(sb.findLastChar('z'), nullptr);
    EXPECT_EQ(sb.findSubstr("ll"), sb.getString() + 2);
    EXPECT_EQ(sb.findSubstr(nullptr), nullptr);
    EXPECT_EQ(sb.findSubstr("xyz"), nullptr);
    StringBuffer empty;
    EXPECT_STREQ(empty.getString(), "");
    EXPECT_EQ(empty.lastChar(), 0);
    EXPECT_EQ(empty.findLastChar('a'), nullptr);
    EXPECT_TRUE(empty.isValidObject());
    // An empty string lives in the inline buffer, so its memory use is the object itself and
    // nothing on the heap.
    EXPECT_EQ(empty.memoryUsage(), (long long)sizeof(StringBuffer));

    char buf[4];
    // The size counts the NUL, so 4 bytes take 3 characters and the return value is the number of
    // characters copied. With size 1 only the NUL fits.
    EXPECT_EQ(sb.copyToBuffer(buf, sizeof(buf)), 3u);
    EXPECT_STREQ(buf, "hel");
    EXPECT_EQ(sb.copyToBuffer(buf, 1), 0u);
    EXPECT_STREQ(buf, "");
    // With a null buffer or a size of 0 there is no room even for the NUL; the result is 0.
    EXPECT_EQ(sb.copyToBuffer(nullptr, 4), 0u);
    EXPECT_EQ(sb.copyToBuffer(buf, 0), 0u);
}

// ---------------------------------------------------------------------------------------
// Clearing.

TEST(StringBuffer, ClearingForms)
{
    StringBuffer sb;
    sb.setExtendSize(1000);
    ASSERT_TRUE(sb.appendCharN('a', 200));
    // Kept to compare addresses later: 200 characters need a heap block, so an unchanged pointer
    // proves that the block was reused.
    const char *block = sb.getString();
    sb.weakClear();
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_EQ(sb.getString(), block);  // block kept
    EXPECT_STREQ(sb.getString(), "");
    // weakClear keeps the block but puts the extend size back to the default, so a value set
    // earlier with setExtendSize must be set again.
    EXPECT_EQ(sb.getExtendSize(), 202u);
    EXPECT_TRUE(sb.hasHeapBlock());
    ASSERT_TRUE(sb.append("again"));
    EXPECT_EQ(sb.getString(), block);  // reused without growth
    sb.strongClear();
    EXPECT_FALSE(sb.hasHeapBlock());
    EXPECT_EQ(sb.heapUsage(), 0);
    EXPECT_EQ(sb.getSize(), 0u);
    ASSERT_TRUE(sb.appendCharN('b', 300));
    sb.secureClear();
    EXPECT_FALSE(sb.hasHeapBlock());
    EXPECT_STREQ(sb.getString(), "");
}

// ---------------------------------------------------------------------------------------
// Ownership hand-over.

TEST_F(StringBufferMem, TakeSbMovesTheBlockWithoutCopying)
{
    StringBuffer src;
    // 500 characters are too many for the inline buffer, so there is a heap block whose address,
    // capacity and extend size can be followed into dst.
    ASSERT_TRUE(src.appendCharN('m', 500));
    const char *block = src.getString();
    unsigned cap = (unsigned)src.heapUsage();
    unsigned ext = src.getExtendSize();
    int allocsBefore = hook.allocs;
    // Short enough to stay inline, so creating dst adds nothing to the allocation count compared
    // below.
    StringBuffer dst("previous text");
    dst.takeSb(src);
    EXPECT_EQ(hook.allocs, allocsBefore);
    EXPECT_EQ(dst.getString(), block);
    EXPECT_EQ(dst.getSize(), 500u);
    EXPECT_EQ(dst.heapUsage(), (long long)cap);
    EXPECT_EQ(dst.getExtendSize(), ext);
    // The source must drop the block and return to its inline, default state; otherwise both
    // destructors would free the same memory.
    EXPECT_EQ(src.getSize(), 0u);
    EXPECT_FALSE(src.hasHeapBlock());
    EXPECT_EQ(src.getExtendSize(), 202u);
    EXPECT_STREQ(src.getString(), "");
    dst.takeSb(dst);  // no effect
    EXPECT_EQ(dst.getSize(), 500u);

    // Inline text has no block to hand over, so its characters move to the target instead. The
    // source still ends up empty.
    StringBuffer small("tiny"), into;
    into.takeSb(small);
    EXPECT_EQ(str(into), "tiny");
    EXPECT_EQ(small.getSize(), 0u);
}

TEST_F(StringBufferMem, ExtractHandsOverTheBlockOrACopy)
{
    StringBuffer sb;
    ASSERT_TRUE(sb.appendCharN('e', 300));
    const char *block = sb.getString();
    unsigned cap = (unsigned)sb.heapUsage();
    unsigned len = 0, size = 0;
    int allocsBefore = hook.allocs;
    // The caller gets the block itself and owns it from here. The first result is the text length
    // without the NUL, the second the full capacity of the block.
    char *p = sb.extractString2(len, size);
    EXPECT_EQ(hook.allocs, allocsBefore);
    EXPECT_EQ(p, block);
    EXPECT_EQ(len, 300u);
    EXPECT_EQ(size, cap);
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_FALSE(sb.hasHeapBlock());
    delete[] p;

    StringBuffer in("inline");
    unsigned n = 0;
    // Inline text cannot be handed over as it stands, so a new array is made. The caller frees it
    // with delete[] exactly as in the heap case.
    char *q = in.extractString(&n);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "inline");
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(in.getSize(), 0u);
    delete[] q;

    StringBuffer keep("kept");
    // Refuses allocations from here on. "kept" is inline, so extractString needs a new array, and
    // the source may be emptied only once that array exists.
    hook.failAfter = 0;
    EXPECT_EQ(keep.extractString(&n), nullptr);
    EXPECT_EQ(str(keep), "kept");  // unchanged when the copy cannot be made
    EXPECT_EQ(keep.copyString(nullptr), nullptr);
    hook.failAfter = -1;

    // copyString and createCopy leave the source as it is, which is why both can be taken from
    // keep in turn.
    char *c = keep.copyString(&n);
    EXPECT_STREQ(c, "kept");
    EXPECT_EQ(n, 4u);
    delete[] c;
    char *d = keep.createCopy();
    EXPECT_STREQ(d, "kept");
    delete[] d;
}

TEST(StringBuffer, Utf8StringOwnerTakesAndCopies)
{
    StringBuffer sb;
    // Long enough for a heap block, so the pointer comparison below can show that the owner took
    // the block without copying it.
    ASSERT_TRUE(sb.appendCharN('u', 120));
    const char *block = sb.getString();
    Utf8StringOwner owner;
    owner.takeUtf8String(sb);
    EXPECT_EQ(owner.m_str, block);
    EXPECT_EQ(sb.getSize(), 0u);
    sb.append("copy me");
    // Replaces the string the owner already holds. Unlike takeUtf8String, it leaves the source
    // with its 7 characters.
    owner.copyUtf8String(sb);
    EXPECT_STREQ(owner.m_str, "copy me");
    EXPECT_EQ(sb.getSize(), 7u);
    owner.clear();
    EXPECT_EQ(owner.m_str, nullptr);
}

TEST(StringBuffer, CopyConstructionAndFactories)
{
    StringBuffer secret;
    // The flag must be copied along with the text; otherwise the copy would free its bytes without
    // wiping them.
    secret.setSecureBuf(true);
    secret.append("pw");
    StringBuffer copy(secret);
    EXPECT_TRUE(copy.isSecureBuf());
    EXPECT_EQ(str(copy), "pw");

    StringBuffer *a = StringBuffer::createNewSB();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getSize(), 0u);
    StringBuffer::deleteSb(a);
    StringBuffer::deleteSb(nullptr);

    StringBuffer *b = StringBuffer::createNewSB("text");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(str(*b), "text");
    StringBuffer::deleteSb(b);

    StringBuffer big;
    big.appendCharN('b', 150);
    // A copy made by the factory gets an exact block, 150 + 1 = 151 bytes, where an ordinary
    // append would have added 202 bytes of slack.
    StringBuffer *c = StringBuffer::createNewSB(big);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->heapUsage(), 151);  // exact size
    EXPECT_EQ(c->getExtendSize(), 202u);
    EXPECT_EQ(str(*c), str(big));
    StringBuffer::deleteSb(c);

    StringBuffer *d = StringBuffer::createNewSB(777u);
    // An unsigned argument sets the extend size of an empty string; it is not turned into text.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getExtendSize(), 777u);
    StringBuffer::deleteSb(d);

    StringBuffer *e = StringBuffer::createNewSB_exact("abc\0d", 5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getSize(), 5u);
    StringBuffer::deleteSb(e);

    EXPECT_EQ(StringBuffer::allocBuffer(0), nullptr);
    // The raw block belongs to the caller and is released with delete[]; a request for 0 bytes
    // gives null instead.
    unsigned char *raw = StringBuffer::allocBuffer(16);
    ASSERT_NE(raw, nullptr);
    delete[] raw;
}

TEST_F(StringBufferMem, FactoriesReturnNullWithoutLeaksOnAllocationFailure)
{
    std::string longText(300, 'L');
    // Built before allocations are refused, since its 300 characters need a block of their own.
    StringBuffer big(longText.c_str());
    hook.failAfter = 0;
    EXPECT_EQ(StringBuffer::createNewSB(longText.c_str()), nullptr);
    EXPECT_EQ(StringBuffer::createNewSB(big), nullptr);
    EXPECT_EQ(StringBuffer::createNewSB_exact(longText.c_str(), 300), nullptr);
    hook.failAfter = -1;
    // One live block means the failed factory calls left no text block behind.
    EXPECT_EQ(hook.live.size(), 1u);  // only big's block
}

TEST(StringBuffer, InvalidSourceIsRefused)
{
    BreakableSb bad("junk");
    bad.breakMagic();
    // Read after the magic is broken, so the later comparison shows that the refused calls
    // themselves were reported.
    unsigned before = Psdk::badObjectCount();
    StringBuffer sb("ok");
    EXPECT_FALSE(sb.append(bad));
    EXPECT_FALSE(sb.setString(bad));
    EXPECT_FALSE(sb.insertAt(bad, 1));
    EXPECT_FALSE(sb.appendMinSize(bad));
    // A constructor cannot return failure, so a copy of an invalid source comes out as an empty
    // string.
    StringBuffer copied(bad);
    EXPECT_EQ(copied.getSize(), 0u);
    EXPECT_EQ(StringBuffer::createNewSB(bad), nullptr);
    EXPECT_EQ(str(sb), "ok");
    EXPECT_GT(Psdk::badObjectCount(), before);
    bad.mendMagic();
}

// ---------------------------------------------------------------------------------------
// Allocation failure leaves the text unchanged.

TEST_F(StringBufferMem, FailedGrowthChangesNothing)
{
    StringBuffer sb;
    // Puts the text into a block of 90 + 1 + 202 = 293 bytes. The requests below, from 400 bytes
    // up, do not fit in it and have to allocate.
    ASSERT_TRUE(sb.appendCharN('a', 90));
    std::string before = str(sb);
    std::string more(400, 'b');
    // Needs its own heap block, so it has to exist before failAfter is set to 0.
    StringBuffer ins(more.c_str());
    hook.failAfter = 0;
    EXPECT_FALSE(sb.append(more.c_str()));
    EXPECT_FALSE(sb.appendN(more.data(), 400));
    EXPECT_FALSE(sb.appendCharN('c', 1000));
    EXPECT_FALSE(sb.expectNumBytes(5000));
    EXPECT_FALSE(sb.setString(more.c_str()));
    EXPECT_FALSE(sb.prepend(more.c_str()));
    EXPECT_FALSE(sb.insertAt(ins, 3));
    EXPECT_EQ(str(sb), before);
    hook.failAfter = -1;
    // With allocations allowed again the same append succeeds, which shows that the failures left
    // the string in working order.
    EXPECT_TRUE(sb.append(more.c_str()));
}

// Growing from 100 to 500 characters first asks for 500 + 1 + 202 = 703 bytes. The local hook
// refuses anything over 501, so the append succeeds only by asking again without the slack.
TEST_F(StringBufferMem, PaddedAllocationFailureFallsBackToExactNeed)
{
    StringBuffer sb;
    ASSERT_TRUE(sb.appendCharN('a', 100));  // 303
    hook.failAfter = 0;
    struct FailPadded : sbtest::RecordingAllocHook {
        size_t limit = 0;
        bool allowAlloc(size_t n) override { return n <= limit; }
    } exactOnly;
    exactOnly.limit = 501;
    StringBuffer::setAllocHook(&exactOnly);
    EXPECT_TRUE(sb.appendCharN('b', 400));
    EXPECT_EQ(sb.heapUsage(), 501);
    // exactOnly is a local object destroyed before sb, so the fixture's hook must be back in place
    // before the test ends. Otherwise the string's destructor would reach a dead hook.
    StringBuffer::setAllocHook(&hook);
    hook.failAfter = -1;
}

// ---------------------------------------------------------------------------------------
// Replacing and inserting.

TEST(StringBuffer, SetStringReusesTheBlockAndHandlesItsOwnText)
{
    StringBuffer sb;
    ASSERT_TRUE(sb.appendCharN('s', 250));
    const char *block = sb.getString();
    ASSERT_TRUE(sb.setString("short"));
    EXPECT_EQ(sb.getString(), block);
    EXPECT_EQ(str(sb), "short");
    // The source lies inside the string's own buffer and overlaps the target, so the bytes must be
    // moved in a way that allows overlap: "short" from offset 2 becomes "ort".
    ASSERT_TRUE(sb.setString(sb.getString() + 2));
    EXPECT_EQ(str(sb), "ort");
    ASSERT_TRUE(sb.setString(sb.getString()));
    EXPECT_EQ(str(sb), "ort");
    // Setting an empty text keeps the block, as weakClear does, so the next setString can use it
    // again.
    ASSERT_TRUE(sb.setString(""));
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_EQ(sb.getString(), block);
    StringBuffer other;
    other.appendN("x\0y", 3);
    ASSERT_TRUE(sb.setString(other));
    EXPECT_EQ(str(sb), std::string("x\0y", 3));
    EXPECT_TRUE(sb.setString(sb));
    // Larger than the block in use, so this call takes the path that replaces it.
    std::string big(1000, 'B');
    ASSERT_TRUE(sb.setString(big.c_str()));
    EXPECT_EQ(str(sb), big);
}

TEST(StringBuffer, PrependAndInsertAt)
{
    StringBuffer sb;
    ASSERT_TRUE(sb.prepend("abc"));
    ASSERT_TRUE(sb.prepend("12"));
    EXPECT_EQ(str(sb), "12abc");
    // As with append, null means nothing to add and counts as success.
    EXPECT_TRUE(sb.prepend(nullptr));

    // A position past the end is treated as the end, so 99 on "hello" gives the same text as 5.
    struct Case {
        const char *text, *ins;
        unsigned pos;
        bool ok;
        const char *expect;
    };
    const Case cases[] = {
        {"hello", "XY", 0, true, "XYhello"},
        {"hello", "XY", 2, true, "heXYllo"},
        {"hello", "XY", 5, true, "helloXY"},
        {"hello", "XY", 99, true, "helloXY"},
        {"hello", "", 2, true, "hello"},
        {"", "XY", 0, true, "XY"},
    };
    for (const Case &c : cases) {
        StringBuffer t(c.text), s(c.ins);
        EXPECT_EQ(t.insertAt(s, c.pos), c.ok) << c.text << "/" << c.pos;
        EXPECT_EQ(str(t), c.expect);
    }
    StringBuffer self("ab");
    // Inserting a string into itself works only at position 0, where "ab" becomes "abab". Other
    // positions are refused and the text stays as it was.
    EXPECT_TRUE(self.insertAt(self, 0));
    EXPECT_EQ(str(self), "abab");
    EXPECT_FALSE(self.insertAt(self, 1));
    EXPECT_FALSE(self.insertAt(self, 10));
    EXPECT_EQ(str(self), "abab");
    // Growth while inserting in the middle.
    StringBuffer t("0123456789");
    std::string big(200, 'M');
    StringBuffer s(big.c_str());
    // The result has 210 characters, so the text leaves the inline buffer while the tail "56789"
    // has to end up behind the inserted part.
    ASSERT_TRUE(t.insertAt(s, 5));
    EXPECT_EQ(str(t), "01234" + big + "56789");
}

// Appending or prepending a part of the string's own text across a reallocation must read
// the bytes from their new home, not from the freed block.
TEST_F(StringBufferMem, OwnBytesAppendedAcrossGrowth)
{
    StringBuffer sb("seed-");
    std::string model = "seed-";
    for (int i = 0; i < 12; i++) {
        // The source is the whole current text, doubled 12 times from 5 to 20480 characters. On
        // the way it moves from the inline buffer to the heap and then from block to block.
        ASSERT_TRUE(sb.appendN(sb.getString(), sb.getSize()));
        model += model;
    }
    EXPECT_EQ(str(sb), model);
    ASSERT_TRUE(sb.append(sb.getString() + 3));
    model += model.substr(3);
    EXPECT_EQ(str(sb), model);

    StringBuffer p("abcdef");
    for (int i = 0; i < 6; i++) {
        std::string m = str(p);
        // The source begins one character into the text, so the length goes from n to 2n - 1: 6,
        // 11, 21, 41, 81, 161, 321. At 81 it still fits inline, 161 needs the first block, and 321
        // fits in that block's slack, so the shift in place is covered too.
        ASSERT_TRUE(p.prepend(p.getString() + 1));
        EXPECT_EQ(str(p), m.substr(1) + m);
    }
    StringBuffer q("xyz");
    std::string mq = "xyz";
    for (int i = 0; i < 8; i++) {
        // Here the source is the start of the buffer, the very place the new text goes to, so the
        // old text must be moved without losing the bytes still to be copied.
        ASSERT_TRUE(q.prepend(q.getString()));
        mq += mq;
    }
    EXPECT_EQ(str(q), mq);
}

// ---------------------------------------------------------------------------------------
// Hand-over with byte buffers.

TEST(StringBuffer, TakeFromDbAdoptsTheBlock)
{
    DataBuffer db;
    ASSERT_TRUE(db.append("hello world", 11));
    ASSERT_TRUE(db.append("\0\0\0", 3));  // trailing NULs are cut to one
    // Saved before the hand-over, because the DataBuffer gives up its pointer and reports null
    // afterwards.
    const unsigned char *block = db.getData2();
    StringBuffer sb("old");
    EXPECT_TRUE(sb.takeFromDb(db));
    EXPECT_EQ(str(sb), "hello world");
    EXPECT_EQ((const void *)sb.getString(), (const void *)block);
    EXPECT_EQ(db.getData2(), nullptr);
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_FALSE(sb.isNonTerminated());
    ASSERT_TRUE(sb.append("!"));  // the adopted block grows like any other
    EXPECT_EQ(str(sb), "hello world!");

    DataBuffer inner;
    // No NUL at the end here, so takeFromDb has to supply the terminator itself while keeping the
    // inner NUL as text.
    ASSERT_TRUE(inner.append("a\0b", 3));
    StringBuffer t;
    EXPECT_TRUE(t.takeFromDb(inner));
    EXPECT_EQ(str(t), std::string("a\0b", 3));

    DataBuffer empty;
    StringBuffer e("x");
    // An empty source still replaces the old text: "x" is gone and no block is held.
    EXPECT_TRUE(e.takeFromDb(empty));
    EXPECT_EQ(e.getSize(), 0u);
    EXPECT_FALSE(e.hasHeapBlock());
}

TEST(StringBuffer, TakeFromDbCopiesBorrowedMemory)
{
    // Memory on the stack that neither object owns. Adopting it would end in a delete[] on an
    // array that did not come from new[], so the text must be copied.
    char foreign[16] = "borrowed";
    DataBuffer db;
    db.borrowData(foreign, 9);  // includes the NUL
    StringBuffer sb;
    EXPECT_TRUE(sb.takeFromDb(db));
    EXPECT_EQ(str(sb), "borrowed");
    EXPECT_NE((const void *)sb.getString(), (const void *)foreign);
}

TEST_F(StringBufferMem, SecretsTakenFromADataBufferStayWiped)
{
    {
        // The inner scope makes both destructors run before the checks on the hook.
        DataBuffer db;
        db.setSecure(true);
        std::string key(200, 'k');
        ASSERT_TRUE(db.append(key.data(), 200));
        StringBuffer sb;
        ASSERT_TRUE(sb.takeFromDb(db));
        // The string now frees the key bytes, so it must take over the secure flag with them;
        // without it, the final free would leave the key readable.
        EXPECT_TRUE(sb.isSecureBuf());
    }
    EXPECT_EQ(hook.nonZeroFrees(), 0);
    ASSERT_EQ(hook.freed.size(), 1u);
}

TEST(StringBuffer, AppendDataBuffer)
{
    DataBuffer db;
    // Trailing NULs of the byte buffer are dropped as in appendN: 5 bytes add 3 characters, which
    // with "<" makes 4.
    ASSERT_TRUE(db.append("x\0y\0\0", 5));
    StringBuffer sb("<");
    EXPECT_TRUE(sb.append(db));
    EXPECT_EQ(str(sb), std::string("<x\0y", 4));
    DataBuffer none;
    EXPECT_TRUE(sb.append(none));
    EXPECT_EQ(sb.getSize(), 4u);
}

// ---------------------------------------------------------------------------------------
// Wipe before free.

TEST_F(StringBufferMem, SecureStringsAreZeroedBeforeEveryFree)
{
    {
        StringBuffer sb;
        sb.setSecureBuf(true);
        std::string secret(150, 'S');
        ASSERT_TRUE(sb.append(secret.c_str()));
        // Leave stale secret bytes beyond the length, then force several reallocations.
        sb.weakClear();
        // Only one character is in use now, but the 353-byte block still holds old secret bytes.
        // The wipe before a free must therefore cover the whole capacity, not just the current
        // length.
        ASSERT_TRUE(sb.append("k"));
        // The counts double from 400 to 204800 so that the text keeps outgrowing its block. The
        // first step already needs 1 + 400 + 1 = 402 bytes, more than the 353 there are.
        for (int i = 0; i < 10; i++)
            ASSERT_TRUE(sb.appendCharN('P', 400u << i));
        sb.setExtendSize(5000);
        ASSERT_TRUE(sb.appendCharN('Q', 100));
        sb.weakClear();
        ASSERT_TRUE(sb.append("short"));
        sb.minimizeMemoryUsage();           // back inline: block freed
        ASSERT_TRUE(sb.appendCharN('R', 2000));
        sb.strongClear();
        ASSERT_TRUE(sb.appendCharN('T', 900));
        sb.setString(secret.c_str());
        // Its own destructor also frees a block of 400 characters, so it needs the secure flag as
        // well for the final check to hold.
        StringBuffer other;
        other.setSecureBuf(true);
        other.appendCharN('O', 400);
        sb.setString(other);
        std::string huge(5000, 'H');
        sb.setString(huge.c_str());          // replacement block: old one freed
        unsigned n, cap;
        char *out = sb.extractString2(n, cap);  // handed over, not freed here
        delete[] out;
        ASSERT_TRUE(sb.appendCharN('D', 700));
    }  // destructor frees the last block
    // A lower bound that shows the steps above really freed blocks; with no frees, the zero count
    // below would prove nothing.
    ASSERT_GE(hook.freed.size(), 12u);
    EXPECT_EQ(hook.nonZeroFrees(), 0);
    // The test itself deletes the extracted block, so the hook may still list it as live; both
    // outcomes are accepted.
    EXPECT_TRUE(hook.live.empty() || hook.live.size() == 1u);  // the extracted block
}

TEST_F(StringBufferMem, SecureFlagFollowsATakenSecret)
{
    {
        StringBuffer secret;
        secret.setSecureBuf(true);
        ASSERT_TRUE(secret.appendCharN('K', 200));
        // Never marked secure by the test. The flag has to come with the block, since it is this
        // object's destructor that frees the secret.
        StringBuffer plain;
        plain.takeSb(secret);
        EXPECT_TRUE(plain.isSecureBuf());
    }
    EXPECT_EQ(hook.nonZeroFrees(), 0);
    EXPECT_TRUE(hook.live.empty());
}

// The counterpart to the wiping tests: a plain string's block reaches the hook with its text still
// in it, so a count of zero non-wiped frees elsewhere means something.
TEST_F(StringBufferMem, PlainStringsAreNotWipedButSecureClearIs)
{
    {
        StringBuffer sb;
        ASSERT_TRUE(sb.appendCharN('p', 200));
    }
    ASSERT_EQ(hook.freed.size(), 1u);
    EXPECT_FALSE(hook.freed[0].allZero);  // the hook sees real contents
    StringBuffer sb;
    ASSERT_TRUE(sb.appendCharN('p', 200));
    // secureClear wipes the block even though setSecureBuf was not called on this string.
    sb.secureClear();
    ASSERT_EQ(hook.freed.size(), 2u);
    EXPECT_TRUE(hook.freed[1].allZero);
    EXPECT_TRUE(hook.live.empty());
}

} // namespace
