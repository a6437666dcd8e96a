// MimeHeader: the ordered field list of one MIME entity, e-mail, HTTP request (or form part)
// or HTTP response.
//
// It parses raw header text (end-of-header search, unfolding, detection of the code page of
// raw 8-bit text, every field made UTF-8), answers lookups by name, adds, replaces, moves and
// removes fields, and writes the header as MIME text for a chosen code page, or as HTTP
// request header text in the fixed field orders of the HTTP client. Field names compare
// ignoring ASCII case; values are UTF-8. Duplicates are allowed; removing a field destroys it.
//
// Not locked: the owner of a header serialises access.
#pragma once

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "mime/MimeField.h"

namespace velmora {

class ClsXml;
class HttpControl;

class MimeHeader : public VelmoraObject {
public:
    static const uint32_t kHeaderMagic = 0x5D10E2A7;

    MimeHeader();
    ~MimeHeader() override;
    static MimeHeader *createNewObject();
    bool isValidHeader() const { return m_headerMagic == kHeaderMagic; }

    // ---- Lookup ----
    int getNumFields() const { return m_fields.getSize(); }
    MimeField *getMimeField(int index) const;
    bool getFieldNameUtf8(int index, StringBuffer &out) const;
    bool getFieldValueUtf8(int index, StringBuffer &out) const;
    // The first value of that name appended; false when absent or the name is empty.
    bool getMimeFieldUtf8(const char *name, StringBuffer &out) const;
    bool getMimeFieldUtf8_2(const char *name, unsigned nameLen, StringBuffer &out) const;
    MimeField *getMimeFieldByName(const char *name) const;
    // The first field of that name whose value begins with the prefix (case counts).
    MimeField *getMimeFieldStartingWith(const char *name, const char *prefix, StringBuffer &out) const;
    bool hasField(const char *name) const { return getMimeFieldByName(name) != nullptr; }
    bool hasFieldWithValueIgnoreCaseUtf8(const char *name, const char *value) const;
    // A field of that name whose value matches the "*" wildcard pattern.
    bool hasHeaderMatchingUtf8(const char *name, const char *pattern, bool caseInsensitive) const;
    // Clears out; the attribute of the first field of that name (e.g. the boundary).
    bool getSubFieldUtf8(const char *name, const char *attribute, StringBuffer &out) const;
    int getDetectedCP() const { return m_detectedCodePage; }
    unsigned getMimeHeaderSize() const;
    unsigned getSendCost() const { return 60u * (unsigned)m_fields.getSize(); }

    // ---- Editing ----
    // value null, or empty after trimming without allowEmpty: every field of that name goes.
    // Otherwise the first such field takes the name spelling and value (post-processed again)
    // and later ones go; without one a new field is put at the front or the end.
    bool replaceMimeFieldUtf8_a(const char *name, const char *value, bool atFront, bool allowEmpty, LogBase &log);
    bool replaceMimeFieldUtf8(const char *name, const char *value, LogBase &log);
    bool replaceMimeField(const MimeField &field, LogBase &log);
    bool addMimeField(const char *name, const char *value, bool atFront, LogBase &log);
    bool addMimeFieldAllowEmpty(const char *name, const char *value, LogBase &log);
    // Take ownership of a ready field.
    bool appendMimeField(MimeField *field);
    bool prependMimeField(MimeField *field);
    MimeField *getFirstAndRemoveDuplicates(const char *name);
    void removeMimeField(const char *name, bool all);
    void removeMimeFieldAtIndex(int index);
    void removeHeadersBeginningWith(const char *prefix);
    void removeHeaderFieldsAfterSig();
    void removeEmpty();
    void moveToBottom(const char *name);
    void collapseMultiple(const char *name, LogBase &log);
    void replacePattern(const char *pattern, const char *replacement, LogBase &log);
    void setAllowEncoding(bool flag);
    void addFrom(const MimeHeader &other, LogBase &log);
    bool copyMimeHeaderFrom(const MimeHeader &other);
    bool cloneMimeHeader(const MimeHeader &other);
    bool copyMimeHeaderFrom2(const MimeHeader &other);
    // A parsed field is appended; a Content-Type replaces an existing one instead and
    // refreshes the control's content type and charset when both are set.
    bool appendMf_noDupContentType(MimeField *field, LogBase &log);
    // The Content-Type boundary; a multipart type without one gets a new boundary. False when
    // the type is not multipart.
    bool getAddBoundary(StringBuffer &out, LogBase &log);
    void clear();

    // ---- Parsing and writing ----
    // Replaces the fields by those of the raw header text (terminator null: CR LF CR LF).
    void loadMimeHeaderText(const char *text, const char *terminator, int knownCodePage, const char *charsetClue,
                            LogBase &log);
    // Replaces the fields by exactly those loadMimeHeaderText would make of the text that
    // getMimeHeader writes of src at that code page (followed by a blank line), under this
    // header's control, without writing and splitting all of that text: fields whose written
    // form is their value as it stands are taken over directly. False, and this header left
    // as it was, when some field's written form is one this shortcut does not cover (8-bit or
    // control bytes, bare line breaks); the caller then goes through the text.
    bool loadFromHeaderFields(MimeHeader &src, int codePage, LogBase &log);
    // Every field (code page 0: the detected one) as "Name: value" lines; no final line end.
    bool getMimeHeader(StringBuffer &out, const char *excludedPrefix, int codePage, bool contentFieldsOnly,
                       LogBase &log);
    // The first field of that name as "Name: value" CR LF; false when absent.
    bool emitSpecificMimeHeader(const char *name, StringBuffer &out, int codePage, LogBase &log);
    // The HTTP request header forms (field orders of the HTTP client). The simple request's
    // form reads two switches of the request control: allowGzip writes "Accept-Encoding:
    // gzip" when the header has no Accept-Encoding field, keepContentType keeps its
    // Content-Type. The HttpControl form passes the control's AllowGzip and
    // ExplicitContentType; it is defined with the control (http/HttpControl.cpp).
    bool getHttpQuickRequestHdr(StringBuffer &out, const char *verb, int codePage, bool allowGzip,
                                bool keepContentType, const char *cookieText, LogBase &log);
    bool getHttpQuickRequestHdr(StringBuffer &out, const char *verb, int codePage, const HttpControl &control,
                                const char *cookieText, LogBase &log);
    bool getMimeHeaderHttp2(StringBuffer &out, int codePage, bool skipContentType, bool skipContentLength,
                            bool skipExpect, bool skipTransferEncoding, bool skipContentEncoding,
                            bool skipContentTransferEncoding, LogBase &log);
    bool getMimeHeaderHttp3(StringBuffer &out, int codePage, const char *text3, const char *text1, const char *text2,
                            bool expect, LogBase &log);
    // A child "header" holding the fields' elements, and "bcc" with the given addresses.
    bool mimeHeaderToXml(ClsXml &xml, int codePage, ExtPtrArray *bccAddresses, LogBase &log);
    void logMimeHeader(LogBase &log) const;

    int m_detectedCodePage;
    bool m_allowHeaderFolding;
    MimeControl m_control;

private:
    int outputCodePage(int codePage) const;
    int detectCodePage(StringBuffer &header, const char *fullText, int knownCodePage, const char *charsetClue,
                       LogBase &log);
    // "Name: value" CR LF of one field.
    bool emitFieldLine(MimeField &field, StringBuffer &out, int codePage, LogBase &log);
    // The fields not named in the list, in order.
    bool emitRemaining(StringBuffer &out, int codePage, const char *const *excluded, size_t n, const char *ctx,
                       LogBase &log);
    void removeAt(int index);
    // Removes the fields for which pred holds (only the first with firstOnly).
    template <typename Pred>
    void removeWhere(Pred pred, bool firstOnly);

    ExtPtrArray m_fields;
    uint32_t m_headerMagic;
};

// Field reading straight out of raw header text (NUL-terminated, CR LF or LF line ends); the
// field lookup is the socket layer's HeaderFieldText.
class MimeParser {
public:
    virtual ~MimeParser() {}

    // The value of the field starting at fieldStart: after the first colon (one space
    // skipped) up to and including the line end that is not followed by a space or TAB.
    static bool getFieldValue(const char *fieldStart, StringBuffer &out);
    static bool getHeaderField(const char *text, const char *name, StringBuffer &out);
    static bool getNthHeaderField(int n, const char *text, const char *name, StringBuffer &out);
    static int getHeaderFieldCount(const char *text, const char *name);
    static bool getFullExactHeaderField(bool first, const char *text, const char *name, StringBuffer &out);
    static bool getSubField(const char *text, const char *attribute, StringBuffer &out);
    static bool getHeaderFieldNames(const char *text, StringBuffer &out);
    static bool splitHeaderFields(const char *text, ExtPtrArraySb &list);
    static void unfoldMimeHeader(StringBuffer &text);
    static bool getEntireAfterHeader(const char *text, unsigned length, StringBuffer &out);

    // DKIM canonical forms (RFC 6376, section 3.4; DkimCanon.cpp). Simple body: cut gets the
    // number of bytes to remove from the end so that one CRLF of a final run of empty lines
    // stays. Relaxed body: the text (read up to its NUL; len unused) canonicalised and
    // appended to out; false for null text. Relaxed header: every field of the header text
    // canonicalised, in order, appended to out. Relaxed field: one field (name, colon,
    // value, continuation lines, line end) replaced by its canonical form. dkimNoFws removes
    // every space, TAB, CR and LF. Neither body form turns an empty body into CRLF or adds a
    // missing final CRLF.
    static bool dkimSimpleBodyCanon(const unsigned char *body, unsigned len, unsigned &cut);
    static bool dkimRelaxedBodyCanon(const char *text, unsigned len, StringBuffer &out);
    static bool dkimRelaxedHeaderCanon(const char *header, StringBuffer &out);
    static bool dkimRelaxedHeaderCanon2(StringBuffer &field);
    static void dkimNoFws(StringBuffer &text);
};

} // namespace velmora
