// PemSplitter: cuts PEM text into its blocks. Each block keeps its label, its RFC 1421
// header lines (Proc-Type, DEK-Info, ...), its decoded body, and the attribute lines that
// `openssl pkcs12 -nodes` writes in front of it: "Bag Attributes" (with indented
// "name: value" lines) and "Key Attributes" (kept as text for the key holder). Other text
// between blocks ("subject=", "issuer=", comments) is skipped.
//
// Refused, with nothing kept: a BEGIN line without its END line (truncated text), an END
// label other than the BEGIN label, a BEGIN inside a block, a body that is not base64 or is
// empty, a label of other than printable ASCII or longer than 64 characters, a malformed
// bag attribute, and text without any block.
#pragma once

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "pubkey/SafeBagAttributes.h"

namespace velmora {

class ExtPtrArray;
class LogBase;

class PemItem : public NonRefCountedObj {
public:
    PemItem();
    ~PemItem() override;

    StringBuffer m_label;
    StringBuffer m_headers;  // "Name: value" lines, LF separated
    DataBuffer m_der;        // the decoded body
    SafeBagAttributes m_bagAttributes;
    StringBuffer m_keyAttributes;  // "Key Attributes..." lines, LF separated, or empty
};

class PemSplitter {
public:
    // Appends a new PemItem per block to out (owned by out's owner); false on any fault
    // above, with the items of this call removed again.
    static bool splitPem(const char *text, unsigned n, ExtPtrArray &out, LogBase &log);

    // Appends one block: "-----BEGIN label-----", the header lines (CR LF ended, as given)
    // followed by an empty line when there are any, the base64 of der in lines of 64
    // characters, "-----END label-----", every line ended by CR LF.
    static bool appendPem(const char *label, const StringBuffer &headers, const DataBuffer &der, StringBuffer &out);

private:
    PemSplitter() {}
};

} // namespace velmora
