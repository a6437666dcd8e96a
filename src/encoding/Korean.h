// ISO-2022-KR (RFC 1557, code page 50225) <-> the Korean double-byte form (KS X 1001 in
// EUC-KR bytes, the common part of code pages 949 and 51949).
//
// ISO-2022-KR announces its character set once with ESC $ ) C and switches between ASCII
// (SI) and KS X 1001 (SO), whose bytes are the double-byte form minus 0x80. The encoder
// writes the announcement in front of non-empty input, shifts out before each double-byte
// character run, shifts back in before each ASCII byte (so before every line end) and at
// the end of the input, so that the text always ends in ASCII. Characters outside KS X 1001
// (the extended Hangul of code page 949) have no place in ISO-2022-KR: they are dropped and
// *allConverted (when given) becomes false, so the output is always 7-bit.
//
// The decoder never fails on odd input; in both directions a double-byte character cut off
// by the end of the input is dropped. The Raw answers are false only when the sink fails;
// KscToIso2022 also answers false when it had to drop input.
#pragma once

#include "encoding/EncSink.h"

namespace velmora {

class DataBuffer;

class Korean {
public:
    Korean() {}
    virtual ~Korean() {}

    static bool iso2022ToKscRaw(const unsigned char *p, int n, EncSink &out);
    static bool kscToIso2022Raw(const unsigned char *p, int n, EncSink &out, bool *allConverted = nullptr);

    // The same appending to a buffer.
    static bool Iso2022ToKsc(const unsigned char *p, int n, DataBuffer &out);
    static bool KscToIso2022(const unsigned char *p, int n, DataBuffer &out);
};

} // namespace velmora
