// The Unicode forms: checking and decoding UTF-8 (RFC 3629), UTF-8 <-> UTF-32 and UTF-16,
// the six-byte form of supplementary characters (each UTF-16 surrogate written as its own
// three-byte sequence, as some callers need), UTF-7 (RFC 2152) and the modified UTF-7 of IMAP
// mailbox names (RFC 3501 section 5.1.3), and the GSM 03.38 alphabet (3GPP TS 23.038, one
// code per byte, extension characters after the escape 1B).
//
// All operations are static and keep no state; none takes a lock.
//
// UTF-8 is read strictly everywhere: overlong forms (C0 AF is not "/"), encoded surrogates
// (ED A0 80 ..), values above U+10FFFF, lead bytes F5-FF and truncated sequences are invalid.
// Where a decoder goes on past invalid input it drops the maximal invalid subpart (the
// Unicode recommended practice, the same bytes Python's "ignore" handler drops) and reports
// false; the valid text around it is kept.
//
// The UTF-16 side of every operation is in host byte order ("XE" in the names).
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoding/EncSink.h"

namespace velmora {

class DataBuffer;
class LogBase;
class StringBuffer;

// When true (the start value), characters above U+FFFF are written to UTF-8 as four-byte
// sequences; when false, in the six-byte form. A plain process-wide flag that the
// application sets before its threads use the library.
extern bool g_allow_4byte_utf8;

class _vmUtf {
public:
    virtual ~_vmUtf() {}

    // Continuation bytes announced by a lead byte: 0 for 00-BF, 1 C0-DF, 2 E0-EF, 3 F0-F7,
    // 4 F8-FB, 5 FC-FF.
    static const unsigned char trailingBytesForUTF8[256];
    // The marker bits a sequence of k+1 bytes contributes when accumulated 6 bits per byte.
    static const uint32_t offsetsFromUTF8[6];

    // Answer of decodeUtf8Char for invalid input.
    static constexpr uint32_t kInvalid = 0xFFFFFFFFu;

    // ---- UTF-8 checks and single characters ----

    // n >= 3 and the data begins with EF BB BF.
    static bool hasUtf8Preamble(const unsigned char *p, unsigned n);
    // Strict check of at most the first maxBytes bytes (0 means 131072; a sequence that
    // starts before the limit is examined whole). Null data or n == 0 is valid; a leading
    // EF BB BF is skipped.
    static bool isValidUtf8(const unsigned char *p, unsigned n, unsigned maxBytes);
    // Strict check of one sequence of 1 to 4 bytes whose length the caller took from the
    // lead byte.
    static bool isLegalUtf8(const unsigned char *seq, int length);
    // Length of the sequence at p: the bytes that remain when fewer than announced remain,
    // the announced length when the sequence is legal, else 1. 0 for n <= 0.
    static int NumUtf8Bytes(const unsigned char *p, int n);
    // Decodes one character from at most avail bytes at p. Answers the code point and its
    // length in len, or kInvalid with len the length of the maximal invalid subpart (>= 1).
    // A byte is read only after the bytes before it were valid, so with avail = SIZE_MAX
    // on NUL-terminated text decoding never passes the terminator.
    static uint32_t decodeUtf8Char(const unsigned char *p, size_t avail, unsigned &len);
    // Decodes the character at p[index] of NUL-terminated text and advances index. Answers
    // the first UTF-16 unit in the low half and, for a surrogate pair, the second unit in
    // the high half. Invalid input answers U+FFFD and advances past the invalid subpart,
    // never past a NUL byte.
    static uint32_t utf16FromUtf8(const unsigned char *p, unsigned &index);
    static uint16_t leadingUtf16Char(uint32_t v) { return (uint16_t)(v & 0xFFFF); }
    static uint16_t trailingUtf16Char(uint32_t v) { return (uint16_t)(v >> 16); }

    // Writes one character (out needs 6 bytes) by the rules of utf32ToUtf8; n gets the
    // length. False only for a null out.
    static bool oneUtf32ToUtf8(unsigned codePoint, char *out, unsigned &n);

    // ---- bulk conversions on raw memory ----

    // UTF-8 to UTF-32 units (little-endian, or big-endian when asked) appended to the sink.
    // Invalid input is dropped and the answer becomes false; true for empty input.
    static bool utf8toUtf32(bool bigEndian, const unsigned char *p, unsigned n, EncSink &out);
    // count host-order UTF-32 units to UTF-8. Surrogate values and values above U+10FFFF
    // are written as U+FFFD. True unless the sink fails.
    static bool utf32ToUtf8(const unsigned char *p, unsigned count, EncSink &out);

    // UTF-8 to host-order UTF-16 into out, which needs room for n units. Answers the units
    // written; allValid becomes false when invalid input was dropped. Runs of ASCII are
    // converted 16 bytes at a time.
    static size_t utf8ToUtf16Raw(const unsigned char *in, size_t n, uint16_t *out, bool &allValid);
    // Host-order UTF-16 to UTF-8 into out, which needs room for 3 bytes per unit. Answers the
    // bytes written; a lone surrogate becomes U+FFFD and allValid false.
    static size_t utf16ToUtf8Raw(const uint16_t *in, size_t count, unsigned char *out, bool &allValid);

    // The modified-UTF-8 rewrite: when some lead byte announces three or more continuation
    // bytes, writes the rebuilt text to out (one- to three-byte sequences copied, each
    // four-byte character in the six-byte form, other longer sequences dropped) and sets
    // changed; otherwise writes nothing and leaves changed false. False only when the sink
    // fails.
    static bool ensureModifiedUtf8Raw(const unsigned char *p, size_t n, EncSink &out, bool &changed);

    // Copies n bytes of UTF-8 into out (room n + 1) leaving out what cannot start or
    // continue a legal sequence; a sequence that would run past the end ends the copy; the
    // output is NUL-terminated.
    static void toObjcSafeUtf8(const char *in, unsigned n, char *out);

    // ---- GSM 03.38 (code page 55000) ----

    // UTF-8 to GSM codes: characters of the default alphabet as their code, those of the
    // extension table as 1B and their code, letters of U+00C0-U+00FF outside the alphabet as
    // a plain letter, everything else dropped. False only when the sink fails.
    static bool utf8ToGsm(const unsigned char *p, unsigned n, EncSink &out);
    // GSM codes to UTF-8; 1B before a code outside the extension table drops both bytes,
    // bytes 80-FF are dropped. False only when the sink fails.
    static bool gsmToUtf8(const unsigned char *p, unsigned n, EncSink &out);

    // ---- UTF-7 ----

    // Encodes count host-order UTF-16 units as UTF-7 (imap false) or IMAP modified UTF-7
    // (imap true). A first unit U+FEFF is skipped. False only when the sink fails.
    static bool utf16ToUtf7Raw(const uint16_t *in, size_t count, bool imap, EncSink &out);
    // Decodes UTF-7 / IMAP modified UTF-7 into host-order UTF-16 units. Answers false when
    // the text held a byte above 0x7F or a base64 run ended with leftover bits that were not
    // all zero (the text is decoded all the same); sinkOk reports the sink.
    static bool utf7ToUtf16Raw(const unsigned char *in, size_t n, bool imap, EncSink &out, bool &sinkOk);

    // ---- the same over the library's buffers (output appended) ----

    static bool Utf8toUtf32(bool bigEndian, const DataBuffer &in, DataBuffer &out);
    static bool utf8toUtf32(bool bigEndian, const unsigned char *p, unsigned n, DataBuffer &out);
    // True for an empty buffer, false for one shorter than 4 bytes; otherwise size / 4 units
    // (bytes beyond a multiple of 4 are ignored).
    static bool Utf32ToUtf8(const DataBuffer &in, DataBuffer &out);
    static bool utf32ToUtf8(const unsigned char *p, unsigned count, DataBuffer &out);
    // UTF-8 <-> host-order UTF-16 (numUnits 16-bit units). False when invalid input was
    // dropped or replaced, or memory ran out.
    static bool utf8ToUtf16_xe(const unsigned char *p, unsigned n, DataBuffer &out);
    static bool utf16XeToUtf8(const unsigned char *utf16, unsigned numUnits, DataBuffer &out);
    // Rewrites the text in place (see ensureModifiedUtf8Raw); false only when storing fails.
    static bool ensureModifiedUtf8(StringBuffer &text, bool &changed);
    // GSM 03.38 conversions; true unless memory runs out.
    static bool utf8_to_gsm(const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log);
    static bool gsm_to_utf8(const unsigned char *p, unsigned n, DataBuffer &out, LogBase &log);
    // UTF-7 of the host-order UTF-16 in the first buffer (an odd last byte is ignored),
    // appended to out; true unless memory runs out.
    static bool Utf16XEToUtf7(DataBuffer &utf16, DataBuffer &out);
    static bool ImapUtf16XEToUtf7(DataBuffer &utf16, DataBuffer &out);
    // Decoded host-order UTF-16 appended to out; false when the input held a byte above 0x7F
    // or a run ended with leftover bits that were not all zero (or memory ran out). The
    // input is not changed.
    static bool Utf7ToUtf16_xe(DataBuffer &utf7, DataBuffer &out);
    static bool ImapUtf7ToUtf16_xe(DataBuffer &utf7, DataBuffer &out);

    // The UTF-7 tables are constant data; these remain for callers that initialise them
    // explicitly and do nothing.
    static void InitializleUcs7() {}
    static void InitializleUcs7Imap() {}
};

} // namespace velmora
