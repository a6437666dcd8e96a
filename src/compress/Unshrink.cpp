// Zip method 1 decoder (see Unshrink.h).
#include "compress/Unshrink.h"

#include <cstdint>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace velmora {

namespace {

// Decodes a shrunk stream by rebuilding its code table in step with the input. The decoding loop
// pulls codes from a bit reader, expands each one through parent links into a stack with the last
// byte first, and passes it to an output buffer that turns it round and appends it in 65536-byte
// blocks. After expanding a code, the loop defines at most one new entry from the previous code
// and the first byte of the current string, so expansion has to come before definition. A parent
// entry keeps the parent code in its low 13 bits, and two higher bits mark a free entry and,
// during a partial clear, an entry with children.
const uint16_t kParentMask = 0x1FFF;
const uint16_t kRootParent = 256;
const uint16_t kFreeFlag = 0x2000;
const uint16_t kHasChildFlag = 0x4000;
const unsigned kMaxWidth = 13;

// The per-call tables; freed on every path by the destructor.
struct UnshrinkTables {
    uint16_t *parent = nullptr;
    unsigned char *value = nullptr;
    unsigned char *stack = nullptr;
    unsigned char *outBlock = nullptr;
    ~UnshrinkTables()
    {
        delete[] parent;
        delete[] value;
        delete[] stack;
        delete[] outBlock;
    }
    // If one allocation fails, the arrays already obtained stay in their members and the
    // destructor frees them.
    bool allocate()
    {
        parent = new (std::nothrow) uint16_t[Unshrink::kNumCodes];
        value = new (std::nothrow) unsigned char[Unshrink::kNumCodes];
        stack = new (std::nothrow) unsigned char[Unshrink::kNumCodes];
        outBlock = new (std::nothrow) unsigned char[Unshrink::kOutBlock + 1];
        return parent && value && stack && outBlock;
    }
};

struct UnshrinkBits {
    const unsigned char *data;
    unsigned len;
    unsigned pos = 0;
    uint32_t buf = 0;
    unsigned count = 0;
    void refill()
    {
        // A byte is loaded only while at most 24 bits are held, so it fits the 32-bit buffer. At
        // least 25 bits are then ready until the input runs out, more than the widest code needs.
        while (count <= 24 && pos < len) {
            buf |= (uint32_t)data[pos++] << count;
            count += 8;
        }
    }
    bool have(unsigned n)
    {
        refill();
        return count >= n;
    }
    // Must follow a successful have(n), since count is unsigned and would wrap. Bytes 0x61 0x02
    // give buf 0x0261: taking 9 bits returns 0x061 and leaves 1 as the start of the next code.
    unsigned take(unsigned n)
    {
        unsigned v = buf & ((1u << n) - 1);
        buf >>= n;
        count -= n;
        return v;
    }
};

class UnshrinkOutput {
public:
    UnshrinkOutput(unsigned char *block, DataBuffer &out, unsigned long long maxOut)
        : m_block(block), m_out(out), m_max(maxOut)
    {
    }
    // Writes the string held reversed in stack[0..n) (last byte first).
    bool putReversed(const unsigned char *stack, unsigned n, LogBase &log)
    {
        while (n > 0) {
            // The limit is tested per byte, so a string can be cut in the middle; that counts as
            // success.
            if (m_max && m_total >= m_max)
                return true;
            m_block[m_fill++] = stack[--n];
            ++m_total;
            // Flushing as soon as the block fills keeps m_fill below kOutBlock at each store.
            if (m_fill == Unshrink::kOutBlock && !flush(log))
                return false;
        }
        return true;
    }
    bool flush(LogBase &log)
    {
        if (m_fill && !m_out.append(m_block, m_fill)) {
            log.LogError("Failed to append to output buffer.");
            return false;
        }
        m_fill = 0;
        return true;
    }
    bool full() const { return m_max && m_total >= m_max; }

private:
    unsigned char *m_block;
    DataBuffer &m_out;
    unsigned long long m_max;
    unsigned long long m_total = 0;
    unsigned m_fill = 0;
};

// Collects the string of `code` into stack, last byte first; returns its length, or 0 when
// the chain is corrupt (cycles, runs longer than the table, or meets the control code).
unsigned unshrinkCollect(const uint16_t *parent, const unsigned char *value, unsigned char *stack, unsigned code)
{
    unsigned n = 0;
    while (code > 256) {
        // Ends a walk round a cycle. Without a cycle at most 7935 codes (257 to 8191) and one
        // literal are collected, so a valid string also fits when the caller passes stack + 1.
        if (n >= Unshrink::kNumCodes - 1)
            return 0;
        stack[n++] = value[code];
        code = parent[code] & kParentMask;
    }
    if (code == 256)
        return 0;
    stack[n++] = (unsigned char)code;
    return n;
}

// Works in two passes: the first marks the parents of codes in use, the second frees unmarked
// codes and removes the marks. If 257 extends a literal and 258 extends 257, then 257 stays and
// 258 is freed, provided nothing extends 258.
void unshrinkPartialClear(uint16_t *parent)
{
    for (unsigned c = 257; c < Unshrink::kNumCodes; ++c) {
        if (parent[c] & kFreeFlag)
            continue;
        unsigned p = parent[c] & kParentMask;
        if (p > 256)
            parent[p] |= kHasChildFlag;
    }
    for (unsigned c = 257; c < Unshrink::kNumCodes; ++c) {
        if (parent[c] & kHasChildFlag)
            parent[c] &= (uint16_t)~kHasChildFlag;
        else
            parent[c] |= kFreeFlag;
    }
}

} // namespace

bool Unshrink::unshrink(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log)
{
    return unshrinkMax(data, len, 0, out, log);
}

bool Unshrink::unshrinkMax(const unsigned char *data, unsigned len, unsigned long long maxOut, DataBuffer &out,
                           LogBase &log)
{
    if (!data || len == 0)
        return true;
    UnshrinkTables t;
    if (!t.allocate())
        return false;
    for (unsigned c = 0; c < kNumCodes; ++c) {
        t.parent[c] = c < 256 ? kRootParent : kFreeFlag;
        t.value[c] = (unsigned char)c;
    }
    t.parent[256] = kRootParent;
    UnshrinkBits bits{data, len};
    UnshrinkOutput output(t.outBlock, out, maxOut);
    unsigned width = 9;
    unsigned searchPos = 256;

    if (!bits.have(width))
        return true;
    // The mask keeps prev a literal, which ends a parent walk at once.
    unsigned prev = bits.take(width) & 0xFF;
    t.stack[0] = (unsigned char)prev;
    if (!output.putReversed(t.stack, 1, log))
        return false;

    bool ok = true;
    while (ok && !output.full() && bits.have(width)) {
        unsigned code = bits.take(width);
        if (code == 256) {
            if (!bits.have(width))
                break;
            unsigned sub = bits.take(width);
            if (sub == 1) {
                if (width < kMaxWidth)
                    ++width;
            } else if (sub == 2) {
                unshrinkPartialClear(t.parent);
                // Restarts the search so that the lowest freed code is reused first.
                searchPos = 256;
            }
            continue;
        }
        unsigned n;
        if (code > 256 && (t.parent[code] & kFreeFlag)) {
            // The code about to be defined: the previous string plus its own first byte.
            n = unshrinkCollect(t.parent, t.value, t.stack + 1, prev);
            if (n) {
                // With "ab" as the previous string, stack[1..2] holds b, a; copying stack[2] to
                // stack[0] gives a, b, a, which is written out as "aba".
                t.stack[0] = t.stack[n]; // first byte of the previous string
                ++n;
            }
        } else {
            n = unshrinkCollect(t.parent, t.value, t.stack, code);
        }
        if (n == 0) {
            log.LogError("Corrupt shrink data: code chain does not end.");
            ok = false;
            break;
        }
        // The stack is reversed, so its top entry is the first byte of the string; it becomes the
        // last byte of the code defined below.
        unsigned char first = t.stack[n - 1];
        if (!output.putReversed(t.stack, n, log)) {
            ok = false;
            break;
        }
        // Define the next free code (none when the table is full).
        unsigned c = searchPos + 1;
        while (c < kNumCodes && !(t.parent[c] & kFreeFlag))
            ++c;
        if (c < kNumCodes) {
            t.value[c] = first;
            // Storing the bare code number also clears the free flag.
            t.parent[c] = (uint16_t)prev;
            searchPos = c;
        }
        prev = code;
    }
    // Runs after a corrupt chain too, so the bytes decoded before it are still delivered.
    if (!output.flush(log))
        return false;
    return ok;
}

} // namespace velmora
