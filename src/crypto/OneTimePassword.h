// One-time passwords of RFC 2289 (S/KEY): the seed in lower case followed by the pass phrase,
// hashed count + 1 times, each digest folded to 64 bits. The answer is always the hexadecimal
// group form ("D185 4218 EBBB 0B51 ": four groups of four upper-case digits, each followed by
// one space); the six-word form is not produced.
//
// Algorithm: a name containing "md5" (any case) selects MD5, else one containing "md4" selects
// MD4, anything else SHA-1. MD4/MD5 fold byte i with byte i + 8; SHA-1 folds as RFC 2289's
// sample code does (H0^H2^H4, H1^H3, little-endian).
//
// Static operations only; working copies are wiped.
#pragma once

namespace velmora {

class DataBuffer;
class StringBuffer;

class OneTimePassword {
public:
    virtual ~OneTimePassword() {}

    // out is replaced by the one-time password for the sequence number count.
    static void calculateOtp(const char *passPhrase, const char *seed, int count, const char *algorithm,
                             StringBuffer &out);
    // The hash chain over already joined bytes (seed and pass phrase).
    static void calculateOtp(DataBuffer &data, int count, const char *algorithm, StringBuffer &out);

private:
    OneTimePassword() {}
};

} // namespace velmora
