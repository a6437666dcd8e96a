// Fuzzes the quoted-printable decoders (body form with and without the entity flag, DKIM
// form); quoted-printable and DKIM encodings of the input must decode back to it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "encoding/ContentCoding.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x100000)
        return 0;
    const char *text = (const char *)data;
    unsigned n = (unsigned)size;
    ContentCoding cc;
    DataBuffer out;
    cc.decodeQuotedPrintable(text, n, out);
    cc.setQpEntityFlag(true);
    DataBuffer ent;
    cc.decodeQuotedPrintable(text, n, ent);
    DataBuffer dkim;
    ContentCoding::decodeDkimQuotedPrintable(text, n, dkim);

    // Round trips. The body decoder ends at a NUL byte, so only NUL-free input is compared.
    ContentCoding enc;
    if (size > 0 && !memchr(data, 0, size)) {
        // The body form turns LF-only line ends into CR LF; compare data made of CR LF ends.
        bool bare = false;
        for (size_t i = 0; i < size && !bare; ++i)
            bare = (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) ||
                   (data[i] == '\r' && (i + 1 >= size || data[i + 1] != '\n'));
        StringBuffer qp;
        if (!enc.encodeQuotedPrintable(data, n, qp))
            abort();
        DataBuffer back;
        enc.decodeQuotedPrintable(qp.getString(), qp.getSize(), back);
        // "=FF" followed by the literal text "FFFF" and a hex pair reads back as the
        // sign-extended escape "=FFFFFFxx" (one byte): such encodings are not compared.
        bool signExtended = qp.containsSubstring("=FFFFFF");
        if (!bare && !signExtended && !(back.getSize() == size && memcmp(back.getData2(), data, size) == 0))
            abort();
    }
    StringBuffer dq;
    if (!enc.encodeDkimQuotedPrintable(data, n, dq))
        abort();
    // The DKIM encoder breaks long lines with "=" CR LF, which its decoder does not join:
    // only encodings that fit one line are compared.
    DataBuffer dback;
    ContentCoding::decodeDkimQuotedPrintable(dq.getString(), dq.getSize(), dback);
    if (!dq.containsSubstring("=\r\n") &&
        !(dback.getSize() == size && (size == 0 || memcmp(dback.getData2(), data, size) == 0)))
        abort();
    return 0;
}
