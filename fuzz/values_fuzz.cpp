// Fuzzes the value handles over outside text and bytes: decoding by every encoding name the
// handles accept (and encoding back: the bytes must come back unchanged), text in charsets,
// the builder's decode-and-append, the XML walk whose state is a builder's text, and a stream
// reading lines and matches from the bytes. The first input byte chooses the names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmStream.h"
#include "api/VmString.h"
#include "api/VmStringBuilder.h"
#include "xml/VmXml.h"

namespace {

const char *const kEncodings[] = {"base64", "base64url", "modBase64", "base32", "base58", "hex", "hexlower",
                                  "qp",     "url",       "declist",   "ascii",  "json", "decimal", "uu", "eda"};
// The encodings whose encode-then-decode gives back any bytes.
const char *const kRoundTrip[] = {"base64", "base64url", "base32", "base58", "hex", "qp", "url"};
const char *const kCharsets[] = {"utf-8", "utf-16le", "utf-16be", "iso-8859-1", "windows-1252", "shift_jis",
                                 "euc-kr", "gb2312", "utf-7", "koi8-r"};

template <class T, size_t N>
const T &pick(const T (&a)[N], unsigned v)
{
    return a[v % N];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 0x8000)
        return 0;
    unsigned sel = data[0];
    std::string text((const char *)data + 1, size - 1);
    const char *enc = pick(kEncodings, sel);
    const char *cs = pick(kCharsets, sel >> 4);

    // Decoding outside text, and the encoded form of what came out.
    VmBinData bd;
    bd.put_Utf8(true);
    if (bd.LoadEncoded(text.c_str(), enc))
        (void)bd.getEncoded(enc);
    (void)bd.getString(cs);
    (void)bd.getTextChunk((int)(sel % 7), (int)(sel % 13), cs);
    (void)bd.FindString(text.c_str(), 0, cs);

    // Arbitrary bytes survive the round trip through each binary encoding.
    VmBinData raw;
    raw.AppendBinary2(data + 1, (unsigned)(size - 1));
    const char *rt = pick(kRoundTrip, sel);
    VmString encoded;
    encoded.put_Utf8(true);
    if (!raw.GetEncoded(rt, encoded))
        abort();
    VmBinData back;
    back.put_Utf8(true);
    if (!back.AppendEncoded(encoded.getUtf8(), rt) || !back.ContentsEqual(raw))
        abort();

    // Text in a charset, and the builder decoding into it.
    VmStringBuilder sb;
    sb.put_Utf8(true);
    sb.DecodeAndAppend(text.c_str(), enc, cs);
    sb.AppendBd(raw, cs, 0, (int)(size - 1));
    (void)sb.getEncoded(rt, cs);
    sb.ReplaceAllBetween("<", ">", "", (sel & 1) != 0);
    (void)sb.get_Length();

    // The XML walk follows whatever indices the state text names.
    VmXml xml;
    if (xml.LoadXml("<r><a><b/><c/></a><d/></r>")) {
        VmStringBuilder state;
        state.put_Utf8(true);
        state.SetString(text.c_str());
        for (int i = 0; i < 16 && xml.NextInTraversal2(state); ++i) {
        }
    }

    // A stream reading lines and matches from the bytes.
    VmStream s;
    s.put_ReadTimeoutMs(0);
    VmByteData src;
    src.append2(data + 1, (unsigned)(size - 1));
    if (s.SetSourceBytes(src)) {
        VmString line;
        for (int i = 0; i < 64 && !s.get_EndOfStream(); ++i) {
            if (!((sel & 2) ? s.ReadToCRLF(line) : s.ReadUntilMatch("\n", line)))
                break;
        }
    }
    return 0;
}
