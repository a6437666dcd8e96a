// The buffer-facing operations of _vmUtf over the raw-memory cores. See Utf.h.
#include "encoding/EncSinks.h"
#include "encoding/Utf.h"
#include "foundation/LogBase.h"

#include <cstdint>
#include <cstring>

namespace velmora {

bool _vmUtf::Utf8toUtf32(bool bigEndian, const DataBuffer &in, DataBuffer &out)
{
    return utf8toUtf32(bigEndian, in.getData2(), in.getSize(), out);
}

bool _vmUtf::utf8toUtf32(bool bigEndian, const unsigned char *p, unsigned n, DataBuffer &out)
{
    EncDataBufferSink sink(out);
    // The cast selects the EncSink overload, which does the decoding; the DataBuffer overload is
    // this function itself.
    return utf8toUtf32(bigEndian, p, n, (EncSink &)sink);
}

bool _vmUtf::Utf32ToUtf8(const DataBuffer &in, DataBuffer &out)
{
    if (in.getSize() == 0) return true;
    if (in.getSize() < 4) return false;
    return utf32ToUtf8(in.getData2(), in.getSize() / 4, out);
}

bool _vmUtf::utf32ToUtf8(const unsigned char *p, unsigned count, DataBuffer &out)
{
    EncDataBufferSink sink(out);
    return utf32ToUtf8(p, count, (EncSink &)sink);
}

bool _vmUtf::utf8ToUtf16_xe(const unsigned char *p, unsigned n, DataBuffer &out)
{
    if (!p || n == 0) return true;
    // The sum is done in 64 bits because n * 2 can wrap in 32: n = 0x80000000 would give 0 and
    // reserve nothing. Past this check both the product and the final size fit an unsigned.
    if ((unsigned long long)n * 2 > 0xFFFFFFF0ull - out.getSize()) return false;
    // Two bytes per input byte is the worst case, reached by ASCII; a four-byte sequence yields
    // only two units, 4 bytes of the 8 reserved.
    unsigned char *dst = out.getAppendPtr(n * 2);
    if (!dst) return false;
    bool valid;
    size_t units;
    // The append position follows whatever out already holds, so an odd number of earlier bytes
    // can leave it unfit for uint16_t access.
    if (((uintptr_t)dst & 1) == 0) {
        units = utf8ToUtf16Raw(p, n, (uint16_t *)(void *)dst, valid);
    } else {
        // An odd start address: convert through an aligned block.
        DataBuffer tmp;
        unsigned char *t = tmp.getAppendPtr(n * 2);
        if (!t) return false;
        units = utf8ToUtf16Raw(p, n, (uint16_t *)(void *)t, valid);
        memcpy(dst, t, units * 2);
    }
    // The size grows by what was really written, not by what was reserved. This happens for
    // invalid input too, so a false answer can still come with converted text.
    out.addToSize((unsigned)(units * 2));
    return valid;
}

bool _vmUtf::utf16XeToUtf8(const unsigned char *utf16, unsigned numUnits, DataBuffer &out)
{
    if (!utf16 || numUnits == 0) return true;
    // A lone unit needs at most 3 bytes, and a surrogate pair 4, or 6 in the six-byte form, so 3
    // per unit is enough.
    if ((unsigned long long)numUnits * 3 > 0xFFFFFFF0ull - out.getSize()) return false;
    unsigned char *dst = out.getAppendPtr(numUnits * 3);
    if (!dst) return false;
    bool valid;
    size_t n;
    if (((uintptr_t)utf16 & 1) == 0) {
        n = utf16ToUtf8Raw((const uint16_t *)(const void *)utf16, numUnits, dst, valid);
    } else {
        DataBuffer tmp;
        if (!tmp.append(utf16, numUnits * 2)) return false;
        n = utf16ToUtf8Raw((const uint16_t *)(const void *)tmp.getData2(), numUnits, dst, valid);
    }
    out.addToSize((unsigned)n);
    return valid;
}

bool _vmUtf::ensureModifiedUtf8(StringBuffer &text, bool &changed)
{
    changed = false;
    StringBuffer rebuilt;
    EncStringBufferSink sink(rebuilt);
    bool did = false;
    // The text is rebuilt in a separate buffer because the source is still being read; on failure
    // it is left as it was and changed stays false.
    if (!ensureModifiedUtf8Raw((const unsigned char *)text.getString(), text.getSize(), sink, did)) return false;
    if (!did) return true;
    // Set before the store, so changed is also true when setString fails.
    changed = true;
    return text.setString(rebuilt);
}

bool _vmUtf::utf8_to_gsm(const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log)
{
    EncDataBufferSink sink(out);
    if (utf8ToGsm(p, n, sink)) return true;
    log.LogError("Memory allocation failed.");
    return false;
}

bool _vmUtf::gsm_to_utf8(const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log)
{
    EncDataBufferSink sink(out);
    if (gsmToUtf8(p, n, sink)) return true;
    log.LogError("Memory allocation failed.");
    return false;
}

namespace {

bool encodeUtf7(DataBuffer &utf16, DataBuffer &out, bool imap)
{
    unsigned count = utf16.getSize() / 2;
    if (count == 0) return true;
    const unsigned char *p = utf16.getData2();
    DataBuffer aligned;
    // Only the input needs alignment here, since it is read as uint16_t; the output goes through
    // the sink as bytes.
    if ((uintptr_t)p & 1) {
        if (!aligned.append(p, count * 2)) return false;
        p = aligned.getData2();
    }
    EncDataBufferSink sink(out);
    return _vmUtf::utf16ToUtf7Raw((const uint16_t *)(const void *)p, count, imap, sink);
}

bool decodeUtf7(DataBuffer &utf7, DataBuffer &out, bool imap)
{
    EncDataBufferSink sink(out);
    bool sinkOk = true;
    bool ok = _vmUtf::utf7ToUtf16Raw(utf7.getData2(), utf7.getSize(), imap, sink, sinkOk);
    // Bad input and a failed sink give the same false, and whatever reached out before that stays
    // there.
    return ok && sinkOk;
}

} // namespace

bool _vmUtf::Utf16XEToUtf7(DataBuffer &utf16, DataBuffer &out) { return encodeUtf7(utf16, out, false); }
bool _vmUtf::ImapUtf16XEToUtf7(DataBuffer &utf16, DataBuffer &out) { return encodeUtf7(utf16, out, true); }
bool _vmUtf::Utf7ToUtf16_xe(DataBuffer &utf7, DataBuffer &out) { return decodeUtf7(utf7, out, false); }
bool _vmUtf::ImapUtf7ToUtf16_xe(DataBuffer &utf7, DataBuffer &out) { return decodeUtf7(utf7, out, true); }

} // namespace velmora
