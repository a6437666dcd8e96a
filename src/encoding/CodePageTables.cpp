// The list of table-driven code pages, building their structures from the stored texts on
// first use, and releasing them. See CodePageTables.h.
#include "encoding/CodePageTables.h"

#include <atomic>
#include <cstring>

#include "compress/Bzip2.h"
#include "encoding/Base64.h"
#include "encoding/HashConvert.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"

namespace velmora {

namespace {

typedef CodePageTableInfo T;

// Ordered by code page for the binary search in find(); slot = index.
#define SB(cp, name) {cp, T::kSingleByte, &name, nullptr, 269}
#define DB(cp, getter, size) {cp, T::kDoubleByte, nullptr, getter, size}
// Entries must stay in rising codePage order, or find() would miss some. The index of an entry is
// also its position in the three slot arrays below, which take their size from this list. Entry
// 10001 alone has both sources: its getter supplies a complete table and its text the differences
// applied on top.
const T g_tables[] = {
    SB(37, _Enc_IBM037), SB(437, _Enc_IBM437), SB(500, _Enc_IBM500), SB(708, _Enc_ASMO_708),
    SB(720, _Enc_DOS_720), SB(737, _Enc_ibm737), SB(775, _Enc_ibm775), SB(850, _Enc_ibm850),
    SB(852, _Enc_ibm852), SB(855, _Enc_IBM855), SB(857, _Enc_ibm857), SB(858, _Enc_IBM00858),
    SB(860, _Enc_IBM860), SB(861, _Enc_ibm861), SB(862, _Enc_DOS_862), SB(863, _Enc_IBM863),
    SB(864, _Enc_IBM864), SB(865, _Enc_IBM865), SB(866, _Enc_cp866), SB(869, _Enc_ibm869),
    SB(870, _Enc_IBM870), SB(874, _Enc_windows_874), SB(875, _Enc_cp875), DB(932, GetEncShiftJis, 25183),
    DB(936, GetEucCN, 46811), DB(949, GetKorean, 32749), DB(950, GetBig5, 38459), SB(1026, _Enc_IBM1026),
    SB(1047, _Enc_IBM01047), SB(1140, _Enc_IBM01140), SB(1141, _Enc_IBM01141), SB(1142, _Enc_IBM01142),
    SB(1143, _Enc_IBM01143), SB(1144, _Enc_IBM01144), SB(1145, _Enc_IBM01145), SB(1146, _Enc_IBM01146),
    SB(1147, _Enc_IBM01147), SB(1148, _Enc_IBM01148), SB(1149, _Enc_IBM01149), SB(1250, _Enc_windows_1250),
    SB(1251, _Enc_windows_1251), SB(1252, _Enc_windows_1252), SB(1253, _Enc_windows_1253),
    SB(1254, _Enc_windows_1254), SB(1255, _Enc_windows_1255), SB(1256, _Enc_windows_1256),
    SB(1257, _Enc_windows_1257), SB(1258, _Enc_windows_1258), DB(1361, GetJohab, 32749),
    SB(10000, _Enc_macintosh), {10001, T::kMacJapanese, &_Enc_x_mac_japanese, GetEncShiftJis, 23021},
    SB(10004, _Enc_x_mac_arabic), SB(10005, _Enc_x_mac_hebrew), SB(10006, _Enc_x_mac_greek),
    SB(10007, _Enc_x_mac_cyrillic), SB(10010, _Enc_x_mac_romanian), SB(10017, _Enc_x_mac_ukrainian),
    SB(10021, _Enc_x_mac_thai), SB(10029, _Enc_x_mac_ce), SB(10079, _Enc_x_mac_icelandic),
    SB(10081, _Enc_x_mac_turkish), SB(10082, _Enc_x_mac_croatian), SB(20105, _Enc_x_IA5),
    SB(20106, _Enc_x_IA5_German), SB(20107, _Enc_x_IA5_Swedish), SB(20108, _Enc_x_IA5_Norwegian),
    SB(20127, _Enc_us_ascii), SB(20261, _Enc_x_cp20261), SB(20269, _Enc_x_cp20269), SB(20273, _Enc_IBM273),
    SB(20277, _Enc_IBM277), SB(20278, _Enc_IBM278), SB(20280, _Enc_IBM280), SB(20284, _Enc_IBM284),
    SB(20285, _Enc_IBM285), SB(20290, _Enc_IBM290), SB(20297, _Enc_IBM297), SB(20420, _Enc_IBM420),
    SB(20423, _Enc_IBM423), SB(20424, _Enc_IBM424), SB(20838, _Enc_IBM_Thai), SB(20866, _Enc_koi8_r),
    SB(20871, _Enc_IBM871), SB(20880, _Enc_IBM880), SB(20905, _Enc_IBM905), SB(20924, _Enc_IBM00924),
    SB(21025, _Enc_cp1025), SB(21866, _Enc_koi8_u), SB(28591, _Enc_iso_8859_1), SB(28592, _Enc_iso_8859_2),
    SB(28593, _Enc_iso_8859_3), SB(28594, _Enc_iso_8859_4), SB(28595, _Enc_iso_8859_5),
    SB(28596, _Enc_iso_8859_6), SB(28597, _Enc_iso_8859_7), SB(28598, _Enc_iso_8859_8),
    SB(28599, _Enc_iso_8859_9), SB(28600, _Enc_iso_8859_10), SB(28601, _Enc_iso_8859_11),
    SB(28603, _Enc_iso_8859_13), SB(28605, _Enc_iso_8859_15), SB(38598, _Enc_iso_8859_8_i),
    DB(51932, GetEucJP, 25873), DB(51936, GetEucCN, 38459), DB(51949, GetEucKR, 32749),
};
#undef SB
#undef DB

const int kNumTables = (int)(sizeof(g_tables) / sizeof(g_tables[0]));

// Slot arrays, one entry per table.
std::atomic<UnicodeLookup *> g_toULookup[kNumTables];
// A null slot means "not built yet". Single-byte tables use g_toULookup for the way to UTF-16, the
// other kinds use this array; g_fromUHash serves every kind.
std::atomic<HashConvert *> g_toUHash[kNumTables];
std::atomic<HashConvert *> g_fromUHash[kNumTables];

// Works by pointer difference, so t must refer to an element of g_tables itself, as find() and
// atSlot() return it. A copy of an entry would not give a valid index.
int slotOf(const T &t) { return (int)(&t - g_tables); }

// A parse cursor over table bytes.
struct Reader {
    // i counts the bytes already read and never passes n. A read that lacks bytes returns false
    // and leaves i and the output value unchanged. Two-byte values are little-endian: the bytes 34
    // 12 (hex) read as 0x1234.
    const unsigned char *p;
    unsigned n, i;
    bool u8(unsigned &v)
    {
        if (i + 1 > n) return false;
        v = p[i++];
        return true;
    }
    bool u16(unsigned &v)
    {
        if (i + 2 > n) return false;
        v = (unsigned)p[i] | (unsigned)p[i + 1] << 8;
        i += 2;
        return true;
    }
};

bool loadTableBytes(const T &t, bool difference, DataBuffer &bytes, LogBase &log)
{
    // The text field has two meanings: for a single-byte table it is the complete table, for Mac
    // Japanese it is the difference table. Complete tables of the other kinds come from the
    // getter.
    if (t.kind == T::kSingleByte || difference) {
        const char *text = *t.text;
        return CodePageTables::unpackTableText(text, (unsigned)strlen(text), bytes, log);
    }
    StringBuffer sb;
    if (!t.getter(sb)) {
        log.LogError("Out of memory for a code-page table.");
        return false;
    }
    return CodePageTables::unpackTableText(sb.getString(), sb.getSize(), bytes, log);
}

// Fills a hash from a complete table body. Malformed bodies stop at the first bad record
// (what was read so far stays).
bool buildFromComplete(Reader r, HashConvert &h, bool fromUnicode, LogBase &log)
{
    // Records hold steps, not values, and both sums wrap. The steps (0x41, 0x0391) and (0x01,
    // 0x0001) map byte 0x41 to U+0391 and byte 0x42 to U+0392; a unit step of 0xFFFF goes back by
    // one. A byte step of 0 ends this section.
    unsigned b = 0, u = 0, db, du;
    for (;;) {
        if (!r.u8(db) || db == 0) break;
        if (!r.u16(du)) return true;
        b = (b + db) & 0xFF;
        u = (u + du) & 0xFFFF;
        if (fromUnicode) {
            if (u != 0 && !h.insertValue((uint16_t)u, (uint16_t)b, 1)) {
                log.LogError("Out of memory for a code-page table.");
                return false;
            }
        } else {
            h.setSingleByteUnit((unsigned char)b, (uint16_t)u);
        }
    }
    // The double-byte section follows directly and counts from zero again, now with two-byte code
    // steps. A code step of 0 ends it.
    unsigned c = 0, dc;
    u = 0;
    for (;;) {
        if (!r.u16(dc) || dc == 0) break;
        if (!r.u16(du)) break;
        c = (c + dc) & 0xFFFF;
        u = (u + du) & 0xFFFF;
        // Unit 0 stands for an unmapped code. The record is skipped only after both sums have
        // moved on, because the next steps are relative to it; skipping earlier would shift all
        // later mappings.
        if (u == 0) continue;
        bool ok = fromUnicode ? h.insertValue((uint16_t)u, (uint16_t)c, 2) : h.insertValue((uint16_t)c, (uint16_t)u, 2);
        if (!ok) {
            log.LogError("Out of memory for a code-page table.");
            return false;
        }
    }
    return true;
}

// Reads three lists with absolute values, not steps: units to remove, ended by 0; single bytes
// with their units, ended by a 0 byte; and lead, trail and unit, ended by a 0, 0 pair. Lead 0x81
// and trail 0x40 are stored as 0x8140. A list cut short ends quietly, and only a failed insert
// returns false.
bool buildFromDiffs(Reader r, HashConvert &h, LogBase &log)
{
    h.setHasRemovals();
    unsigned u, b, lead, trail;
    while (r.u16(u) && u != 0) h.removeKey((uint16_t)u);
    while (r.u8(b) && b != 0) {
        if (!r.u16(u)) return true;
        // The old entry goes first, so that the unit is left with the new code and not with the
        // one from the complete table.
        h.removeKey((uint16_t)u);
        if (!h.insertValue((uint16_t)u, (uint16_t)b, 1)) {
            log.LogError("Out of memory for a code-page table.");
            return false;
        }
    }
    for (;;) {
        if (!r.u8(lead) || !r.u8(trail) || (lead == 0 && trail == 0)) break;
        if (!r.u16(u)) break;
        h.removeKey((uint16_t)u);
        if (!h.insertValue((uint16_t)u, (uint16_t)(lead << 8 | trail), 2)) {
            log.LogError("Out of memory for a code-page table.");
            return false;
        }
    }
    return true;
}

// Applies a table text to a hash (buildHash): complete tables in either direction,
// difference tables in the direction from UTF-16 only.
bool buildHash(const DataBuffer &bytes, HashConvert &h, bool fromUnicode, LogBase &log)
{
    if (bytes.getSize() < 2) return true; // an empty structure: everything unmapped
    const unsigned char *p = bytes.getData2();
    // Two header bytes come before the records, which is why the readers start at 2. A 'd' in the
    // second marks a difference table; in a complete table an 'a' in the first sets the
    // lower-ASCII flag that toUnicodeLookup reads.
    if (p[1] == 'd') {
        if (!fromUnicode) return true;
        return buildFromDiffs(Reader{p, bytes.getSize(), 2}, h, log);
    }
    h.put_IsLowerAscii(p[0] == 'a');
    return buildFromComplete(Reader{p, bytes.getSize(), 2}, h, fromUnicode, log);
}

HashConvert *newHash(const T &t, HashConvert::Direction d, unsigned directSize, LogBase &log)
{
    HashConvert *h = HashConvert::createNewObject(t.codePage, d);
    if (!h || !h->hcInitialize((int)directSize)) {
        delete h;
        log.LogError("Out of memory for a code-page table.");
        return nullptr;
    }
    return h;
}

// Builds the from-UTF-16 hash of a table (not stored).
HashConvert *buildFromUnicode(const T &t, LogBase &log)
{
    HashConvert *h = newHash(t, HashConvert::kFromUnicode, t.directSize, log);
    if (!h) return nullptr;
    DataBuffer bytes;
    bool ok = true;
    // A table that cannot be loaded leaves ok true, so the result is an empty hash in which
    // nothing is mapped. Null is returned only when the hash cannot be created or an insert fails.
    if (loadTableBytes(t, false, bytes, log)) ok = buildHash(bytes, *h, true, log);
    // The differences must come after the complete table, since they remove and replace entries it
    // has put in, and before freeze().
    if (ok && t.kind == T::kMacJapanese) {
        DataBuffer diff;
        if (loadTableBytes(t, true, diff, log)) ok = buildHash(diff, *h, true, log);
    }
    if (!ok) {
        delete h;
        return nullptr;
    }
    h->freeze();
    return h;
}

// Takes ownership of built. If two threads build the same table, the first exchange wins; the
// other thread finds the winner's pointer in expected, deletes its own object and returns the
// stored one, so all callers share one object. The release half of the ordering makes the finished
// contents visible to the acquire loads of the slots.
template <class X>
X *publish(std::atomic<X *> &slot, X *built)
{
    X *expected = nullptr;
    if (slot.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) return built;
    delete built; // another thread was first
    return expected;
}

} // namespace

const CodePageTableInfo *CodePageTables::find(int codePage)
{
    // 52936 has no entry of its own and shares the table and slot of 936, so the returned entry
    // reports 936.
    if (codePage == 52936) codePage = 936;
    int lo = 0, hi = kNumTables - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (g_tables[mid].codePage == codePage) return &g_tables[mid];
        if (g_tables[mid].codePage < codePage)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

int CodePageTables::numSlots() { return kNumTables; }

const CodePageTableInfo *CodePageTables::atSlot(int slot)
{
    return (slot >= 0 && slot < kNumTables) ? &g_tables[slot] : nullptr;
}

bool CodePageTables::unpackTableText(const char *text, unsigned len, DataBuffer &out, LogBase &log)
{
    out.clear();
    // The first character tells how the rest is packed: 'x' is plain Base64, 'c' is Base64 over
    // bzip2 data. Any other start, or a text without a body, is refused.
    if (!text || len < 2 || (text[0] != 'c' && text[0] != 'x')) {
        log.LogError("Malformed code-page table text.");
        return false;
    }
    DataBuffer raw;
    unsigned char *dst = raw.getAppendPtr((unsigned)Base64::decodeRoom(len - 1));
    if (!dst) return false;
    size_t n = Base64::decode(text + 1, len - 1, dst);
    // The buffer was given the room that decoding may need; its size is set here to the number of
    // bytes really written.
    raw.addToSize((unsigned)n);
    if (text[0] == 'x') {
        out.takeData(raw);
        return true;
    }
    // The largest table unpacks to well under 1 MB.
    if (!VelmoraBzip2::unBzipWithHeaderMax(raw, out, 4u << 20, &log)) {
        out.clear();
        log.LogError("Failed to unpack a code-page table.");
        return false;
    }
    return true;
}

const UnicodeLookup *CodePageTables::toUnicodeLookup(const CodePageTableInfo &t, LogBase &log)
{
    if (t.kind != T::kSingleByte) return nullptr;
    std::atomic<UnicodeLookup *> &slot = g_toULookup[slotOf(t)];
    UnicodeLookup *have = slot.load(std::memory_order_acquire);
    if (have) return have;
    // A temporary hash in the direction to UTF-16 gives the single-byte map.
    HashConvert *tmp = newHash(t, HashConvert::kToUnicode, 283, log);
    if (!tmp) return nullptr;
    DataBuffer bytes;
    bool ok = true;
    if (loadTableBytes(t, false, bytes, log)) ok = buildHash(bytes, *tmp, false, log);
    UnicodeLookup *lk = ok ? UnicodeLookup::createNewObject() : nullptr;
    if (lk) {
        bool ascii = tmp->get_IsLowerAscii();
        // With the lower-ASCII flag set, bytes 1 to 0x7F map to themselves and the hash is not
        // asked; the others take the unit from the table. Byte 0 is set apart below and maps to 0.
        for (unsigned b = 1; b < 256; b++)
            lk->setUnit((unsigned char)b, (b < 0x80 && ascii) ? (uint16_t)b : tmp->singleByteUnit((unsigned char)b));
        lk->setUnit(0, 0);
    } else if (ok) {
        log.LogError("Out of memory for a code-page table.");
    }
    delete tmp;
    if (!lk) return nullptr;
    return publish(slot, lk);
}

const HashConvert *CodePageTables::toUnicodeHash(const CodePageTableInfo &t, LogBase &log)
{
    if (t.kind == T::kSingleByte) return nullptr;
    std::atomic<HashConvert *> &slot = g_toUHash[slotOf(t)];
    HashConvert *have = slot.load(std::memory_order_acquire);
    if (have) return have;
    HashConvert *h = newHash(t, HashConvert::kToUnicode, t.directSize, log);
    if (!h) return nullptr;
    bool ok = true;
    if (t.kind == T::kMacJapanese) {
        // The reverse of the direction from UTF-16.
        const HashConvert *from = fromUnicodeHash(t, log);
        ok = from && from->hcBuildReverse(*h, log);
    } else {
        DataBuffer bytes;
        if (loadTableBytes(t, false, bytes, log)) ok = buildHash(bytes, *h, false, log);
    }
    if (!ok) {
        delete h;
        return nullptr;
    }
    if (h->freeze()) h->buildUtf8Forms(); // without them the steps take the slower road
    return publish(slot, h);
}

const HashConvert *CodePageTables::fromUnicodeHash(const CodePageTableInfo &t, LogBase &log)
{
    std::atomic<HashConvert *> &slot = g_fromUHash[slotOf(t)];
    HashConvert *have = slot.load(std::memory_order_acquire);
    if (have) return have;
    HashConvert *h = buildFromUnicode(t, log);
    if (!h) return nullptr;
    return publish(slot, h);
}

bool CodePageTables::isBuilt(int codePage)
{
    const T *t = find(codePage);
    if (!t) return false;
    // Only looks at the slots and builds nothing, so asking does not load a table.
    return g_toULookup[slotOf(*t)].load() || g_toUHash[slotOf(*t)].load() || g_fromUHash[slotOf(*t)].load();
}

// Each slot is set to null before its object is deleted, so a later request builds the table
// again. Pointers handed out earlier become invalid, so no conversion may still be using one when
// this runs.
void CodePageTables::cleanupMemory()
{
    for (int i = 0; i < kNumTables; i++) {
        delete g_toULookup[i].exchange(nullptr);
        delete g_toUHash[i].exchange(nullptr);
        delete g_fromUHash[i].exchange(nullptr);
    }
}

} // namespace velmora
