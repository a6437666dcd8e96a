// MimeField: one header field (name and value) of a MIME entity, an e-mail or an HTTP request
// or response; MimeControl: the per-header settings passed to every field operation.
//
// The field keeps its value as UTF-8 text with RFC 2047 encoded words decoded and line breaks
// removed (address fields keep both: the address parser reads them). On output it writes the
// value for a chosen code page: encoded words where the text needs them, line folding, quoting
// of parameter values in parameterised fields, and for address fields of e-mail headers the
// address-list writer.
//
// An address list is never written as one encoded word holding the addresses: a list that
// needs encoding goes through the address writer, which encodes the display names only. In
// ISO-2022 output a parameterised value is walked as UTF-8 and each piece encoded on its own,
// so that the media type and the parameter names stay readable.
//
// In an HTTP header folding and encoding are off; every CR and LF of a value is removed
// before it is written, so that a caller's value cannot add header lines to a request.
//
// Not locked: a field belongs to one header, whose owner serialises access.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "encoding/CharsetNaming.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"

namespace velmora {

class ClsXml;
class ContentTypeCharsetMemo;
class _vmContentType;

class MimeControl {
public:
    MimeControl()
        : m_httpHeader(false), m_emailHeader(false), m_charset(nullptr), m_contentType(nullptr), m_charsetMemo(nullptr)
    {
    }
    virtual ~MimeControl() {}

    bool m_httpHeader;    // the header is an HTTP request or response header
    bool m_emailHeader;   // the header is an e-mail header: address fields are rewritten
    // When both are set, a parsed Content-Type field refreshes them (not owned).
    _vmCharset *m_charset;
    _vmContentType *m_contentType;
    // With both above set: a Content-Type whose value the memo knows sets the charset from it
    // and leaves the record as it is (for a caller that copies the record from the entity the
    // memo belongs to). Not owned.
    const ContentTypeCharsetMemo *m_charsetMemo;
};

class MimeField : public VelmoraObject {
public:
    static const uint32_t kFieldMagic = 0x34ab8702;
    enum Kind { kUnstructured = 1, kAttributeList = 2, kAddressList = 3 };

    MimeField();
    ~MimeField() override;
    static MimeField *createNewObject();
    // A new copy of name, value and the three settings; null on failure.
    MimeField *cloneMimeField() const;

    bool isValidField() const { return m_fieldMagic == kFieldMagic; }

    // Sets the name (trimmed) and the UTF-8 value, then post-processes (decoding, kind).
    bool setMfContents(const char *name, const char *value, MimeControl &control, LogBase &log);
    // One unfolded raw line "Name: value"; false when it has no colon.
    bool setMfContentsSb(const StringBuffer &line, MimeControl &control, LogBase &log);
    bool nameEquals(const char *name) const;
    // The same for a name of C length len (strlen(name) == len).
    bool nameEquals(const char *name, size_t len) const;
    // Name length + value length + 4 (colon, space, CR, LF).
    unsigned getMimeFieldSize() const;

    // Clears out, then writes "Name: " and the value for the code page (no line ending).
    bool emitMfEncoded(StringBuffer &out, int codePage, MimeControl &control, LogBase &log);
    // Appends the value alone, written for the code page. False only when memory runs out.
    bool emitMfEncodedValue(StringBuffer &out, int codePage, MimeControl &control, LogBase &log);
    // How emitMfEncodedValue writes the value at that code page, for the values whose written
    // form needs no encoded word: printable ASCII (TAB allowed) without "?", at UTF-8 or
    // US-ASCII, outside HTTP headers, unstructured, an attribute list, or an address list
    // outside e-mail headers. With every fold taken out (each CR LF before a space removed),
    // kPlainAsItStands is the value itself and kPlainAttributes what emitPlainAttributes
    // appends (an attribute list at UTF-8: its parameter values quoted as the writer quotes
    // them). kNotPlain for every other field or code page.
    enum PlainForm { kNotPlain = 0, kPlainAsItStands = 1, kPlainAttributes = 2 };
    PlainForm plainValueForm(int codePage, const MimeControl &control) const;
    bool emitPlainAttributes(StringBuffer &out) const;
    // Appends text with the folding rule; false (nothing lost silently) when memory runs out.
    bool appendWithFolding(StringBuffer &out, const char *text, unsigned len, LogBase &log);
    // Adds the field as a child element of xml (see MimeField.cpp).
    bool mimeFieldToXml(ClsXml &xml, int codePage, MimeControl &control, LogBase &log);
    void logMfValue(LogBase &log) const;
    void logMfNameAndValue(LogBase &log) const;

    // "?", one of B b Q q, "?" in a row, starting before the last three bytes.
    static bool hasQBIndicators(const char *bytes, unsigned len);
    // "(" followed by "B", or "$" followed by ")".
    static bool hasIso2022Codes(const char *bytes, unsigned len);

    StringBuffer m_mfName;
    StringBuffer m_value;
    bool m_allowFolding;
    bool m_allowEncoding;
    int m_fieldKind;

private:
    void setMfPostProcess(MimeControl &control, LogBase &log);
    void combineStarQB(const char *param, LogBase &log);
    bool needsEncoding(const char *bytes, unsigned len, int codePage) const;
    bool emitMfData(StringBuffer &out, const StringBuffer &bytes, int codePage, const char *charset, bool useB,
                    MimeControl &control, LogBase &log);
    bool emitMfText(StringBuffer &out, const char *bytes, unsigned len, int codePage, const char *charset,
                    bool useB, LogBase &log);
    bool emitMfAttributes(StringBuffer &out, const StringBuffer &bytes, int codePage, const char *charset,
                          bool useB, MimeControl &control, LogBase &log);
    bool emitMfAddressList(StringBuffer &out, const StringBuffer &bytes, int codePage, const char *charset,
                           bool useB, MimeControl &control, LogBase &log);
    // The folding rule with an explicit starting column.
    bool foldInto(StringBuffer &out, const char *text, unsigned len, unsigned column);

    uint32_t m_fieldMagic;
};

} // namespace velmora
