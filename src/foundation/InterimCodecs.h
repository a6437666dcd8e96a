// Interim pieces of the encoding subsystem used by the foundation until ContentCoding and
// _clsEncode provide them: quoted-printable output (RFC 2045 section 6.7), the encoding-name
// parser and decoding by encoding identifier (base64 through ContentCoding, hexadecimal).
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
    // Appends the quoted-printable form: CR LF pairs stay line breaks, "=" and bytes outside
    // 0x21..0x7E (space and tab included when they end a line) are "=XX", soft line breaks
    // keep lines at most 76 characters.
    static bool encodeQuotedPrintable(const void *data, size_t n, StringBuffer &out);

    // The encoding identifier of a binary encoding name (0 for an unknown name, 1 for null):
    // 1 base64, 2 quoted-printable, 3 hex, 7 base32, 10 modbase64, 20 base64url, 25 hex
    // lower, ... (the full table of the encoding subsystem).
    static int parseEncodingName(const char *name);
    // Decodes text in the identified encoding, appending to out. Handled here: base64 (1,
    // 24), modified base64 and base64url (10, 20), hex (3, 25). Any other identifier logs
    // "Encoding not yet supported." and returns false.
    static bool decodeBinary(int encodingId, const char *text, size_t n, DataBuffer &out, LogBase &log);
};

} // namespace velmora
