// Interim binary-to-text codecs used by the foundation until the encoding subsystem's
// ContentCoding and _clsEncode take over: base64 (RFC 4648 section 4, standard alphabet
// with "=" padding, and section 5, the URL-safe alphabet), quoted-printable output
// (RFC 2045 section 6.7), hexadecimal, and the encoding-name parser.
//
// Keep this file small and self-contained: when the real codecs land, the callers in
// StringBufferEncode.cpp, StringBufferCodePage.cpp and LogBase.cpp switch to them and this
// file goes away.
#pragma once

#include <cstddef>

namespace velmora {

class StringBuffer;
class DataBuffer;
class LogBase;

class InterimCodecs {
public:
    // Appends the unbroken base64 form of n bytes. False only when appending fails.
    static bool encodeBase64(const void *data, size_t n, bool urlSafe, StringBuffer &out);
    // Appends the decoded bytes. Whitespace is skipped and "=" ends the data; any other
    // character outside the alphabet (either alphabet is accepted) makes the call fail with
    // nothing appended.
    static bool decodeBase64(const char *text, size_t n, DataBuffer &out);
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
