// Interim pieces of the encoding subsystem used by the foundation until _clsEncode provides
// them: the encoding-name parser and decoding by encoding identifier (base64 and
// quoted-printable through ContentCoding, hexadecimal).
//
// Keep this file small and self-contained: when the real codecs land, the callers in
// StringBufferEncode.cpp and LogBase.cpp switch to them and this
// file goes away.
#pragma once

#include <cstddef>

namespace velmora {

class StringBuffer;
class DataBuffer;
class LogBase;

class InterimCodecs {
public:
    // The encoding identifier of a binary encoding name (0 for an unknown name, 1 for null):
    // 1 base64, 2 quoted-printable, 3 hex, 7 base32, 10 modbase64, 20 base64url, 25 hex
    // lower, ... (the full table of the encoding subsystem).
    static int parseEncodingName(const char *name);
    // Decodes text in the identified encoding, appending to out. Handled here: base64 (1,
    // 24), quoted-printable (2), modified base64 and base64url (10, 20), hex (3, 25). Any other identifier logs
    // "Encoding not yet supported." and returns false.
    static bool decodeBinary(int encodingId, const char *text, size_t n, DataBuffer &out, LogBase &log);
};

} // namespace velmora
