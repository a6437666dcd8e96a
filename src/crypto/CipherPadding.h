// Block-cipher padding before encryption and its removal after decryption (padding schemes
// of CryptSettings.h). B is 8 when the block size is 8 and 16 otherwise; L the data length.
//
//   0 PKCS#7: n = B - (L mod B) bytes (1..B) of value n, always added.
//   1 FIPS 81: n - 1 random bytes, then the byte n, always added.
//   2 random bytes, 3 zero bytes, 4 spaces: B - (L mod B) bytes, only when L is not a
//     multiple of B. Never removed.
// Any other scheme adds and removes nothing.
#pragma once

namespace velmora {

class DataBuffer;
class LogBase;

class CipherPadding {
public:
    // Appends the padding; returns the number of bytes appended (0 when nothing is added or
    // the buffer cannot grow — ok tells the two apart).
    static unsigned padForEncryption(DataBuffer &data, int scheme, int blockSize, bool &ok);

    // Result of unpadAfterDecryption.
    enum UnpadResult {
        kNotApplicable,  // scheme without removal, or empty data: unchanged
        kRemoved,        // the padding checked out and was removed
        kBadPadding      // scheme 0 or 1 and the padding did not check out: unchanged
    };
    // Removes padding in place, examining only bytes from minStart on (the bytes this
    // decryption produced). PKCS#7 is checked in constant time over the last B bytes: the
    // last byte n must be 1..B and the last n bytes all n. FIPS 81 needs only the last byte n
    // in 1..B. Logs nothing.
    static UnpadResult unpadAfterDecryption(DataBuffer &data, int scheme, int blockSize, unsigned minStart);
};

} // namespace velmora
