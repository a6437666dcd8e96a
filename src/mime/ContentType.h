// Content-Type values and the helpers around them:
//  - _vmContentType: a parsed Content-Type value (media type, the parameters that the MIME and
//    S/MIME code reads, every other parameter in order), loaded from a header value and
//    rebuilt into one;
//  - ParamString: a text whose double-quoted substrings are set aside behind placeholders
//    ("<[[n]]>") while the text is scanned;
//  - the extension table (extension to media type) and the type table (media type to
//    extension), the text-type test, and BoundaryGen for multipart boundaries.
//
// The charset parameter is not held here: loading writes it into the caller's _vmCharset and
// building reads it from there. The process-wide "NO_FORMAT_FLOWED" switch
// (_vmContentType::m_noFormatFlowed) is read and written atomically.
#pragma once

#include <atomic>

#include "encoding/CharsetNaming.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/ParamSet.h"
#include "foundation/StringBuffer.h"

namespace velmora {

class ParamString {
public:
    ParamString();
    virtual ~ParamString();

    // Copies text, writing "<[[n]]>" (n from 0) in place of each quoted substring, which is
    // kept as substring n: the characters after the opening quote up to the closing quote, a
    // CR, a LF or the end (the closing character is dropped). With backslash escapes, \"
    // stores a quote and a backslash before any other character stores both. Nothing for
    // empty text or text of 100,000,001 bytes or more. False only when memory runs out.
    bool setString(const char *text, bool backslashEscapes);
    const char *getString() const { return m_text.getString(); }
    // Substring n, or null when out of range.
    const char *getParam(int n) const;
    int getNumParams() const { return m_params.getSize(); }
    // Replaces every placeholder in text by its substring (in double quotes when asked).
    bool expand(StringBuffer &text, bool addQuotes) const;

private:
    StringBuffer m_text;
    ExtPtrArraySb m_params;
};

class _vmContentType {
public:
    _vmContentType();
    virtual ~_vmContentType();

    // Clears this object and the charset, then parses the value. Every parameter may come in
    // its RFC 2231 forms (name*=, name*0*=, name*1= ...): they are decoded to UTF-8 and
    // take the place of a plain form of the same parameter. quiet (when given) is cleared
    // when the load may have logged: an unknown charset, or an RFC 2231 form decoded.
    bool loadFromMimeHeaderValue(const char *value, _vmCharset &charset, LogBase &log, bool *quiet = nullptr);
    // Appends the header value: media type, charset, the known parameters, format=flowed for
    // text/plain, the other parameters; no trailing ";".
    bool buildMimeHeaderValue(StringBuffer &out, const _vmCharset &charset, bool textDefaultsToAscii,
                              bool restrictCharset, LogBase &log);
    void clear();
    void copyFrom(const _vmContentType &other);

    StringBuffer m_mediaType;   // type/subtype, lower case, no spaces or TABs
    StringBuffer m_ctName;      // name parameter (RFC 2231 pieces decoded), case kept
    StringBuffer m_protocol;    // lower case
    StringBuffer m_micalg;      // lower case
    StringBuffer m_boundary;    // unchanged
    StringBuffer m_smimeType;   // lower case
    StringBuffer m_typeParam;   // lower case
    StringBuffer m_reportType;  // lower case
    bool m_formatFlowed;
    _vmParamSet m_otherParams;  // every other parameter, in order, duplicates kept

    // Process-wide: set from an e-mail object's "NO_FORMAT_FLOWED" option.
    static std::atomic<bool> m_noFormatFlowed;
    // The switch as this thread sees it: the process-wide one, unless a FlowedSettingScope
    // holds an earlier reading of it (read it through here, never m_noFormatFlowed directly).
    static bool noFormatFlowed();

    // Within its lifetime this thread reads noFormatFlowed() as the value given: an object
    // built later from a state captured earlier sees the switch as it stood then.
    class FlowedSettingScope {
    public:
        explicit FlowedSettingScope(bool noFlowed);
        ~FlowedSettingScope();
        FlowedSettingScope(const FlowedSettingScope &) = delete;
        FlowedSettingScope &operator=(const FlowedSettingScope &) = delete;

    private:
        signed char m_saved;
    };

private:
    // Stores one parameter by its name (a plain one, or an RFC 2231 one decoded).
    void takeParam(const char *name, StringBuffer &value, _vmCharset &charset, LogBase &log, bool *quiet);
};

// What one quiet load of a Content-Type value (loadFromMimeHeaderValue) gave the charset,
// when that charset's byte-order-mark choice was unstated before it: the charset that loading
// the same value again into such a charset gives, without parsing it. The load is a function
// of the value alone, so the memo stays true however the entity is edited afterwards.
class ContentTypeCharsetMemo {
public:
    ContentTypeCharsetMemo() : m_valid(false) {}
    // Records the load of value that gave charset (quiet and bomUnstated as described above).
    void record(const StringBuffer &value, const _vmCharset &charset, bool quiet, bool bomUnstated);
    // True, with out set as that load would set it, when value is the recorded one and out's
    // byte-order-mark choice is unstated.
    bool recall(const StringBuffer &value, _vmCharset &out) const;

private:
    bool m_valid;
    StringBuffer m_value;
    _vmCharset m_charset;
};

class BoundaryGen {
public:
    virtual ~BoundaryGen() {}
    // Replaces out by twelve hyphens and twelve pairs of "0" and a random decimal digit
    // (36 characters). False when the random source cannot start.
    static bool generateBoundary(StringBuffer &out);
};

// Types whose bodies are text: "text/..." and exactly application/xml, application/json and
// application/x-javascript (case ignored).
bool vmIsTextContentType(const char *type);
// The extension table's media type of the extension (case ignored), or
// "application/octet-stream".
const char *vmExtensionToContentType(const char *extension);
// The i-th string of the extension table (even: extension, odd: type) and of the type table
// (even: type, odd: extension; its last row is empty); null past the end.
const char *vmMimeMapping(int i);
const char *vmMimeContentType(int i);
// Clears out; the type of the first type-table row whose extension matches (first character
// exactly, the rest ignoring case); else the extension table's type unless that is
// application/octet-stream (out stays empty).
void vmTypeFromExtension(const char *extension, StringBuffer &out);
// vmTypeFromExtension of the text after the last "."; out stays empty without a ".".
void vmTypeFromFilename(const char *fileName, StringBuffer &out);

} // namespace velmora
