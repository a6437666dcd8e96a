// Encoding-mode ids and names. See EncodingModeNames.h.
#include "encoding/EncodingModeNames.h"

namespace velmora {

namespace {
// Index = id; null for ids without a name.
const char *const kModeNames[27] = {
    nullptr,       "base64",      "qp",          "hex",         "url",        nullptr,
    "ansi",        "base32",      "uu",          nullptr,       "modBase64",  "url_rfc1738",
    "url_rfc2396", "url_rfc3986", "url_oauth",   "q",           "b",          "base58",
    "fingerprint", "decimal",     "base64url",   "eda",         "json",       "declist",
    "base64_mime", "hexlower",    "ascii85",
};
} // namespace

bool EncodingModeNames::isNamedId(int id)
{
    return id >= 0 && id <= 26 && kModeNames[id] != nullptr;
}

const char *EncodingModeNames::encodingIdToName(int id)
{
    return isNamedId(id) ? kModeNames[id] : "base64";
}

} // namespace velmora
