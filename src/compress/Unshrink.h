// Unshrink: the decoder of zip method 1 ("shrinking", PKWARE APPNOTE section 5.2): dynamic LZW
// with codes of 9 to 13 bits, least significant bit first, and partial clearing.
//
// Code 256 is the control code: 256,1 widens the codes by one bit (ignored at 13 bits, the
// format's maximum); 256,2 is a partial clear, which frees every code 257-8191 that is not the
// parent of another code, and new codes are again assigned from 257 upward. Other values after
// 256 are ignored. The first code is a literal. A code that is free (the one about to be
// defined) stands for the previous string plus that string's first byte. When every code is in
// use, no new code is defined.
//
// unshrink() decodes all of its input and appends the expanded bytes to `out`. It returns
// false when its work tables cannot be allocated, when the output cannot grow, or when the
// stream is corrupt in a way that would otherwise run away: a parent chain that cycles or that
// is longer than the 8192-entry table ("Corrupt shrink data: code chain does not end."), or a
// code that refers to the control code. Other corruption yields wrong bytes, which the zip
// CRC catches. Bytes appended before a failure stay in `out`. An empty input succeeds.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;

class Unshrink {
public:
    static const unsigned kNumCodes = 8192;
    static const unsigned kOutBlock = 65536;

    Unshrink() {}
    virtual ~Unshrink() {}

    bool unshrink(const unsigned char *data, unsigned len, DataBuffer &out, LogBase &log);
    // The same with an output limit (0: none): decoding stops once `maxOut` bytes are out.
    bool unshrinkMax(const unsigned char *data, unsigned len, unsigned long long maxOut, DataBuffer &out,
                     LogBase &log);
};

} // namespace velmora
