// One MIME header field: post-processing of set values, and writing for an output code page
// (see MimeField.h).
#include "mime/MimeField.h"

#include <string.h>

#include <new>

#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "mime/EmailAddress.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

struct KnownName {
    const char *name;
    size_t len;
};

#define VM_KNOWN_NAME(lit) {lit, sizeof(lit) - 1}
const KnownName kAddressFields[] = {
    VM_KNOWN_NAME("to"),          VM_KNOWN_NAME("cc"),          VM_KNOWN_NAME("bcc"),
    VM_KNOWN_NAME("from"),        VM_KNOWN_NAME("sender"),      VM_KNOWN_NAME("reply-to"),
    VM_KNOWN_NAME("return-path"), VM_KNOWN_NAME("resent-from"), VM_KNOWN_NAME("resent-to"),
    VM_KNOWN_NAME("resent-cc"),   VM_KNOWN_NAME("resent-bcc"),  VM_KNOWN_NAME("VMX-Bounce-Address")};
#undef VM_KNOWN_NAME

// The name (of C length len) is one of the names, ignoring case. Texts of different lengths
// never compare equal, so only names of the same length are compared.
bool nameIn(const StringBuffer &name, size_t len, const KnownName *names, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (names[i].len == len && name.equalsIgnoreCase(names[i].name))
            return true;
    return false;
}

// The bytes a field name may not hold (replaced by "-"): " <>\"'".
struct NameBytes {
    bool bad[256];
    constexpr NameBytes() : bad()
    {
        bad[(unsigned char)' '] = bad[(unsigned char)'<'] = bad[(unsigned char)'>'] = true;
        bad[(unsigned char)'"'] = bad[(unsigned char)'\''] = true;
    }
};
constexpr NameBytes kNameBytes;

void replaceBadNameBytes(StringBuffer &name)
{
    const unsigned char *p = (const unsigned char *)name.getString();
    const unsigned n = name.getSize();
    for (unsigned i = 0; i < n; ++i) {
        if (kNameBytes.bad[p[i]]) {
            name.replaceChar5(" <>\"'", '-');
            return;
        }
    }
}

bool hasEncodedWordMarks(const StringBuffer &v)
{
    return v.containsChar('?') && (v.containsSubstring("?Q?") || v.containsSubstring("?B?") ||
                                   v.containsSubstring("?q?") || v.containsSubstring("?b?"));
}

// Length of the current (last) line of out.
unsigned lineLength(const StringBuffer &out)
{
    const char *s = out.getString();
    const char *lf = strrchr(s, '\n');
    return lf ? (unsigned)(out.getSize() - (unsigned)(lf + 1 - s)) : out.getSize();
}

// Removes each CR LF, CR or LF that stands before a space or TAB.
void unfoldLineBreaks(StringBuffer &s)
{
    StringBuffer r;
    const char *p = s.getString();
    unsigned n = s.getSize();
    for (unsigned i = 0; i < n; ++i) {
        unsigned j = i;
        if (p[j] == '\r' && j + 1 < n && p[j + 1] == '\n')
            ++j;
        if ((p[i] == '\r' || p[i] == '\n') && j + 1 < n && (p[j + 1] == ' ' || p[j + 1] == '\t')) {
            i = j;
            continue;
        }
        r.appendChar(p[i]);
    }
    s.takeSb(r);
}

bool is7bitText(const StringBuffer &s)
{
    return s.is7bit(0);
}

// Quoting test of a parameter value.
bool attrValueNeedsQuotes(const StringBuffer &name, const StringBuffer &value)
{
    StringBuffer n(name);
    n.trim2();
    if (n.equalsIgnoreCase("charset") || !value.getSize())
        return false;
    return value.containsAnyOf("\t '()-./;=");
}

// Code pages whose text is written B-encoded in that code page.
bool isBCodePage(int cp)
{
    switch (cp) {
    case 932: case 936: case 949: case 950: case 874: case 1361: case 1256: case 20866: case 21866: case 28596:
        return true;
    default:
        return cp >= 50001 && cp <= 64999;
    }
}

// UTF-8 text to a code page; false when some character could not be represented.
bool convertFromUtf8(const StringBuffer &utf8, int cp, StringBuffer &out)
{
    out.clear();
    if (cp == 65001)
        return out.append(utf8);
    EncodingConvert conv;
    LogNull quiet;
    DataBuffer db;
    bool ok = conv.EncConvert(65001, cp, (const unsigned char *)utf8.getString(), utf8.getSize(), db, quiet);
    if (!ok || conv.hadError())
        return false;
    return out.append(db);
}

bool charsetName(int cp, StringBuffer &out)
{
    out.clear();
    if (!CharsetNaming::GetCharsetName(cp, out) || !out.getSize()) {
        out.setString("utf-8");
        return false;
    }
    return true;
}

} // namespace

MimeField::MimeField()
    : m_allowFolding(true), m_allowEncoding(true), m_fieldKind(kUnstructured), m_fieldMagic(kFieldMagic)
{
}

MimeField::~MimeField()
{
    m_fieldMagic = 0;
}

MimeField *MimeField::createNewObject()
{
    return new (std::nothrow) MimeField();
}

MimeField *MimeField::cloneMimeField() const
{
    if (!isValidField())
        return nullptr;
    MimeField *f = createNewObject();
    if (!f)
        return nullptr;
    if (!f->m_mfName.setString(m_mfName) || !f->m_value.setString(m_value)) {
        deleteObject(f);
        return nullptr;
    }
    f->m_allowFolding = m_allowFolding;
    f->m_allowEncoding = m_allowEncoding;
    f->m_fieldKind = m_fieldKind;
    return f;
}

bool MimeField::nameEquals(const char *name) const
{
    return name && nameEquals(name, strlen(name));
}

bool MimeField::nameEquals(const char *name, size_t len) const
{
    if (!isValidField() || !name)
        return false;
    // Names compare up to their first NUL: a name whose text ends elsewhere than at len
    // cannot be equal, and that is seen without comparing.
    unsigned size = m_mfName.getSize();
    if (size != len && (size < len || m_mfName.getString()[len] != 0))
        return false;
    return m_mfName.equalsIgnoreCase(name);
}

unsigned MimeField::getMimeFieldSize() const
{
    return isValidField() ? m_mfName.getSize() + m_value.getSize() + 4 : 0;
}

bool MimeField::setMfContents(const char *name, const char *value, MimeControl &control, LogBase &log)
{
    if (!isValidField())
        return false;
    LogContextExitor ctx(log, "mfSetContents", log.m_verboseMimeFields);
    if (!m_mfName.setString(name) || !m_value.setString(value))
        return false;
    m_mfName.trim2();
    setMfPostProcess(control, log);
    return true;
}

bool MimeField::setMfContentsSb(const StringBuffer &line, MimeControl &control, LogBase &log)
{
    if (!isValidField())
        return false;
    LogContextExitor ctx(log, "mfSetContentsSb", log.m_verboseMimeFields);
    const char *s = line.getString();
    const char *colon = strchr(s, ':');
    if (!colon)
        return false;
    m_mfName.clear();
    if (!m_mfName.appendN(s, (unsigned)(colon - s)))
        return false;
    m_mfName.trim2();
    const char *v = colon + 1;
    if (*v == ' ' || *v == '\t')
        ++v;
    if (!m_value.setString(v))
        return false;
    setMfPostProcess(control, log);
    return true;
}

void MimeField::combineStarQB(const char *param, LogBase &log)
{
    LogContextExitor ctx(log, "combineStarQB", log.m_verboseMimeFields);
    int semi = m_value.indexOf(";");
    if (semi < 0)
        return;
    static const char *kPlaceholder = "\x01VMSTARQB\x01";
    StringBuffer joined;
    bool any = false;
    for (int i = 0; i < 100; ++i) {
        StringBuffer pat(param);
        pat.appendChar('*');
        pat.append(i);
        pat.appendChar('=');
        const char *base = m_value.getString();
        const char *found = strstr(base + semi + 1, pat.getString());
        if (!found)
            break;
        const char *q1 = strchr(found, '"');
        if (!q1)
            break;
        const char *q2 = strchr(q1 + 1, '"');
        if (!q2)
            break;
        joined.appendN(q1 + 1, (unsigned)(q2 - q1 - 1));
        unsigned pos = (unsigned)(found - base);
        unsigned len = (unsigned)(q2 + 1 - found);
        StringBuffer rebuilt;
        rebuilt.appendN(base, pos);
        if (i == 0)
            rebuilt.append(kPlaceholder);
        rebuilt.append(base + pos + len);
        m_value.takeSb(rebuilt);
        any = true;
    }
    if (!any)
        return;
    StringBuffer repl(param);
    repl.append("=\"");
    repl.append(joined);
    repl.appendChar('"');
    StringBuffer ph(kPlaceholder);
    ph.append(" ;");
    StringBuffer ph2(kPlaceholder);
    ph2.appendChar(';');
    m_value.replaceAllOccurances(ph.getString(), ph2.getString());
    m_value.replaceAllOccurances(kPlaceholder, repl.getString());
}

namespace {

// The name (of C length len) equals lit ignoring case. A case-blind byte comparison only
// matches texts of one length, so the length is compared first.
template <size_t N>
bool nameIs(const StringBuffer &name, size_t len, const char (&lit)[N])
{
    return len == N - 1 && name.equalsIgnoreCase(lit);
}

} // namespace

void MimeField::setMfPostProcess(MimeControl &control, LogBase &log)
{
    LogContextExitor ctx(log, "setMfPostProcess", log.m_verboseMimeFields);
    // 1.
    m_fieldKind = kUnstructured;
    m_allowFolding = true;
    m_allowEncoding = true;
    // 2.
    bool isAddr = false;
    if (control.m_httpHeader) {
        m_allowFolding = false;
        m_allowEncoding = false;
    } else {
        isAddr = nameIn(m_mfName, strlen(m_mfName.getString()), kAddressFields,
                        sizeof kAddressFields / sizeof kAddressFields[0]);
    }
    // 3. RFC 2231 pieces that carry encoded words.
    if (m_value.containsSubstring("name*0=") &&
        (m_value.containsSubstring("?B?") || m_value.containsSubstring("?Q?")))
        combineStarQB(m_value.containsSubstring("filename*0=") ? "filename" : "name", log);
    // 4. Encoded words.
    if (hasEncodedWordMarks(m_value)) {
        m_allowEncoding = true;
        if (!isAddr) {
            // Unfolding comes before the words are read (RFC 5322 section 2.2.3), so that a
            // fold between two encoded words is white space between them.
            if (m_value.containsChar('\n'))
                unfoldLineBreaks(m_value);
            ContentCoding::QB_DecodeToUtf8(m_value, log);
            m_value.removeCharOccurances('\r');
            m_value.removeCharOccurances('\n');
        }
    }
    // An HTTP value never keeps a line break: it would add lines to the request.
    if (control.m_httpHeader) {
        m_value.removeCharOccurances('\r');
        m_value.removeCharOccurances('\n');
    }
    // 5.
    replaceBadNameBytes(m_mfName);
    const size_t nameLen = strlen(m_mfName.getString());
    const bool received = nameIs(m_mfName, nameLen, "received");
    // 6.
    if (control.m_emailHeader &&
        (received || nameIs(m_mfName, nameLen, "dkim-signature") || nameIs(m_mfName, nameLen, "domainkey-signature")))
        m_value.trimInsideSpaces();
    // 7.
    if (!control.m_httpHeader) {
        if (isAddr) {
            m_fieldKind = kAddressList;
        } else if (nameIs(m_mfName, nameLen, "content-type") || nameIs(m_mfName, nameLen, "content-location") ||
                   nameIs(m_mfName, nameLen, "content-disposition")) {
            m_fieldKind = kAttributeList;
            m_value.replaceCharAnsi('\t', ' ');
        }
    }
    if (m_allowEncoding && (received || nameIs(m_mfName, nameLen, "content-transfer-encoding"))) {
        m_allowFolding = false;
        m_allowEncoding = false;
        m_value.replaceCharAnsi('\t', ' ');
    }
    if (nameIs(m_mfName, nameLen, "user-agent"))
        m_allowFolding = false;
    // 8.
    m_value.trim2();
}

bool MimeField::hasQBIndicators(const char *b, unsigned len)
{
    if (!b || len < 4)
        return false;
    for (unsigned i = 0; i + 3 < len; ++i) {
        char c = b[i + 1];
        if (b[i] == '?' && (c == 'B' || c == 'b' || c == 'Q' || c == 'q') && b[i + 2] == '?')
            return true;
    }
    return false;
}

bool MimeField::hasIso2022Codes(const char *b, unsigned len)
{
    if (!b)
        return false;
    for (unsigned i = 0; i + 1 < len; ++i)
        if ((b[i] == '(' && b[i + 1] == 'B') || (b[i] == '$' && b[i + 1] == ')'))
            return true;
    return false;
}

bool MimeField::needsEncoding(const char *bytes, unsigned len, int codePage) const
{
    if (!m_allowEncoding)
        return false;
    bool needs = false;
    for (unsigned i = 0; i < len && !needs; ++i) {
        unsigned char c = (unsigned char)bytes[i];
        needs = c >= 0x80 || c == '\r' || c == '\n';
    }
    if (!needs && codePage >= 50220 && codePage <= 50230)
        needs = hasIso2022Codes(bytes, len);
    if (needs && len >= 4 && hasQBIndicators(bytes, len))
        return false;  // already holds encoded words: written as it stands
    return needs;
}

bool MimeField::foldInto(StringBuffer &out, const char *text, unsigned len, unsigned column)
{
    if (!m_allowFolding || column + len <= 78)
        return out.appendN(text, len);
    StringBuffer r;
    if (!r.expectNumBytes(len + len / 30 + 8))
        return false;
    bool inQuotes = false;
    unsigned col = column;
    bool ok = true;
    for (unsigned i = 0; i < len && ok; ++i) {
        char c = text[i];
        if (c == '"') {
            inQuotes = !inQuotes;
            ok = r.appendChar(c);
            ++col;
            continue;
        }
        bool last = i + 1 == len;
        bool mayBreak = !inQuotes && col > 32 && !last && text[i + 1] != '>';
        if (mayBreak && c == ' ' && col >= 69) {
            ok = r.append("\r\n ");
            col = 0;
            continue;
        }
        if (mayBreak && m_fieldKind != kUnstructured && (c == ',' || c == ';') && text[i + 1] == ' ') {
            ok = r.appendChar(c) && r.append("\r\n ");
            ++i;  // the space became the fold
            col = 0;
            continue;
        }
        ok = r.appendChar(c);
        col = c == '\n' ? 0 : col + 1;
    }
    return ok && out.append(r);
}

bool MimeField::appendWithFolding(StringBuffer &out, const char *text, unsigned len, LogBase &)
{
    if (!isValidField() || !text)
        return false;
    return foldInto(out, text, len, lineLength(out));
}

bool MimeField::emitMfText(StringBuffer &out, const char *bytes, unsigned len, int codePage, const char *charset,
                           bool useB, LogBase &log)
{
    LogContextExitor ctx(log, "emitMfText", log.m_verboseMimeFields);
    if (needsEncoding(bytes, len, codePage)) {
        ContentCoding cc;
        bool split = m_allowFolding && m_fieldKind == kUnstructured;
        if (useB)
            return cc.bEncodeForMimeField(bytes, len, split, codePage, charset, out, log);
        cc.setUseCommaEscape(m_fieldKind == kAddressList);
        return cc.qEncodeForMimeField(bytes, len, split, codePage, charset, out);
    }
    if (log.m_verboseMimeFields)
        log.LogInfo("Does not need encoding...");
    if (m_allowFolding)
        return foldInto(out, bytes, len, lineLength(out));
    return out.appendN(bytes, len);
}

namespace {

// The walk of an attribute list as it is written: the text between separators goes through
// emitPiece(dst, bytes, len); each parameter value is trimmed, its surrounding quotes taken
// off, written, and quoted again where attrValueNeedsQuotes asks for it (outside HTTP headers
// always, in them only when it was quoted); after a ";" one blank is kept.
template <typename EmitPiece>
bool walkAttributeList(StringBuffer &out, const char *s, unsigned n, bool httpHeader, const EmitPiece &emitPiece)
{
    unsigned i = 0;
    while (i < n) {
        unsigned t = i;
        while (t < n && s[t] != ';' && s[t] != '=')
            ++t;
        if (t >= n)
            return emitPiece(out, s + i, n - i);
        if (!emitPiece(out, s + i, t - i) || !out.appendChar(s[t]))
            return false;
        if (s[t] == ';') {
            i = t + 1;
            continue;
        }
        StringBuffer name;
        name.appendN(s + i, t - i);
        // The parameter value runs to the next ";" outside quotes.
        unsigned v = t + 1, e = v;
        bool inQ = false;
        while (e < n && (inQ || s[e] != ';')) {
            if (s[e] == '"')
                inQ = !inQ;
            ++e;
        }
        StringBuffer value;
        value.appendN(s + v, e - v);
        value.trim2();
        bool quoted = false;
        if (value.charAt(0) == '"') {
            value.removeChunk(0, 1);
            quoted = true;
        }
        if (value.lastChar() == '"') {
            value.shorten(1);
            quoted = true;
        }
        if (value.getSize()) {
            StringBuffer scratch;
            if (!emitPiece(scratch, value.getString(), value.getSize()))
                return false;
            bool q = (!httpHeader || quoted) && attrValueNeedsQuotes(name, scratch);
            bool ok = q ? (out.appendChar('"') && out.append(scratch) && out.appendChar('"')) : out.append(scratch);
            if (!ok)
                return false;
        } else if (quoted && !out.append("\"\"")) {
            return false;
        }
        i = e;
        if (i < n && s[i] == ';') {
            if (!out.appendChar(';'))
                return false;
            ++i;
            unsigned w = i;
            while (w < n && (s[w] == ' ' || s[w] == '\t'))
                ++w;
            if (w > i)
                i = w - 1;  // the last blank starts the next token
        }
    }
    return true;
}

} // namespace

bool MimeField::emitMfAttributes(StringBuffer &out, const StringBuffer &bytes, int codePage, const char *charset,
                                 bool useB, MimeControl &control, LogBase &log)
{
    LogContextExitor ctx(log, "emitMfAttributes", log.m_verboseMimeFields);
    if (bytes.getSize() > 999000000)
        log.LogError("invalid dataSize detected.");
    // ISO-2022 text holds ";" and "=" inside its two-byte characters, so it cannot be walked
    // for separators (and one encoded word for the whole value would hide the media type):
    // the UTF-8 value is walked instead and each piece converted on its own.
    bool perPiece = codePage >= 50220 && codePage <= 50230 && hasIso2022Codes(bytes.getString(), bytes.getSize());
    const StringBuffer &walked = perPiece ? m_value : bytes;
    auto emitPiece = [&](StringBuffer &dst, const char *p, unsigned len) -> bool {
        if (!perPiece)
            return emitMfText(dst, p, len, codePage, charset, useB, log);
        StringBuffer utf8, conv;
        utf8.appendN(p, len);
        if (convertFromUtf8(utf8, codePage, conv))
            return emitMfText(dst, conv.getString(), conv.getSize(), codePage, charset, useB, log);
        return emitMfText(dst, p, len, 65001, "utf-8", true, log);
    };
    return walkAttributeList(out, walked.getString(), walked.getSize(), control.m_httpHeader, emitPiece);
}

namespace {

// The bytes of a value that plainValueForm accepts: printable ASCII but "?", and TAB.
struct PlainValueBytes {
    bool ok[256];
    constexpr PlainValueBytes() : ok()
    {
        for (int c = 0x20; c < 0x7f; ++c)
            ok[c] = c != '?';
        ok[(unsigned char)'\t'] = true;
    }
};
constexpr PlainValueBytes kPlainValueBytes;

} // namespace

MimeField::PlainForm MimeField::plainValueForm(int codePage, const MimeControl &control) const
{
    if (!isValidField() || control.m_httpHeader)
        return kNotPlain;
    if (codePage == 65000 || codePage == 0)
        codePage = 65001;
    if (codePage != 65001 && codePage != 20127)
        return kNotPlain;
    if (m_fieldKind != kAttributeList && m_fieldKind != kUnstructured &&
        !(m_fieldKind == kAddressList && !control.m_emailHeader))
        return kNotPlain;
    const unsigned char *v = (const unsigned char *)m_value.getString();
    const unsigned n = m_value.getSize();
    for (unsigned i = 0; i < n; ++i)
        if (!kPlainValueBytes.ok[v[i]])
            return kNotPlain;
    // 7-bit text without CR or LF needs no encoded word at either code page (neither is
    // ISO-2022), so every piece is written as it stands, folded at most. US-ASCII writes 7-bit
    // values of every kind as they stand; UTF-8 walks an attribute list.
    return codePage == 65001 && m_fieldKind == kAttributeList ? kPlainAttributes : kPlainAsItStands;
}

bool MimeField::emitPlainAttributes(StringBuffer &out) const
{
    if (!isValidField())
        return false;
    auto plain = [](StringBuffer &dst, const char *p, unsigned len) -> bool { return dst.appendN(p, len); };
    return walkAttributeList(out, m_value.getString(), m_value.getSize(), false, plain);
}

bool MimeField::emitMfAddressList(StringBuffer &out, const StringBuffer &bytes, int codePage, const char *charset,
                                  bool useB, MimeControl &control, LogBase &log)
{
    LogContextExitor ctx(log, "emitMfAddressList", log.m_verboseMimeFields);
    bool asText = !control.m_emailHeader || m_value.containsSubstringNoCase("undisclosed-recipients") ||
                  m_mfName.equalsIgnoreCase("From") || !m_value.containsChar('@');
    // Text that needs encoding would become one encoded word holding the addresses, which no
    // reader can take an address from (RFC 2047 section 5): such lists always go through the
    // address writer, which encodes the display names only.
    if (asText && m_value.containsChar('@') && !m_value.containsSubstringNoCase("undisclosed-recipients") &&
        needsEncoding(m_value.getString(), m_value.getSize(), codePage))
        asText = false;
    if (asText)
        return emitMfText(out, bytes.getString(), bytes.getSize(), codePage, charset, useB, log);
    if (log.m_verboseMimeFields)
        log.LogInfo("Emitting MF Address List...");
    ExtPtrArray list;
    list.m_ownsObjects = true;
    if (!_vmEmailAddress::parseAndLoadList(m_value.getString(), list, 0, log))
        return false;
    if (log.m_verboseMimeFields)
        log.LogDataLong("numAddrs", list.getSize());
    return _vmEmailAddress::emitAsMimeField(list, codePage, true, m_allowEncoding, !useB, out, log);
}

bool MimeField::emitMfData(StringBuffer &out, const StringBuffer &bytes, int codePage, const char *charset, bool useB,
                           MimeControl &control, LogBase &log)
{
    LogContextExitor ctx(log, "emitMfData", log.m_verboseMimeFields);
    switch (m_fieldKind) {
    case kAttributeList:
        if (log.m_verboseMimeFields)
            log.LogInfo("Attribute List");
        return emitMfAttributes(out, bytes, codePage, charset, useB, control, log);
    case kAddressList:
        if (log.m_verboseMimeFields)
            log.LogInfo("Address List");
        return emitMfAddressList(out, bytes, codePage, charset, useB, control, log);
    default:
        if (log.m_verboseMimeFields)
            log.LogInfo("Unstructured Text");
        return emitMfText(out, bytes.getString(), bytes.getSize(), codePage, charset, useB, log);
    }
}

bool MimeField::emitMfEncodedValue(StringBuffer &out, int codePage, MimeControl &control, LogBase &log)
{
    if (!isValidField())
        return false;
    LogContextExitor ctx(log, "emitMfEncodedValue", log.m_verboseMimeFields);
    if (codePage == 65000 || codePage == 0)
        codePage = 65001;
    StringBuffer value(m_value);
    if (control.m_httpHeader) {
        value.removeCharOccurances('\r');
        value.removeCharOccurances('\n');
    }
    bool sevenBit = is7bitText(value);
    StringBuffer cs, conv;

    if (codePage >= 50220 && codePage <= 50225 && sevenBit) {
        if (log.m_verboseMimeFields)
            log.LogInfo("Appending iso2022 7bit value.");
        return out.append(value);
    }
    if (isBCodePage(codePage)) {
        if (convertFromUtf8(value, codePage, conv) && charsetName(codePage, cs))
            return emitMfData(out, conv, codePage, cs.getString(), true, control, log);
        return emitMfData(out, value, 65001, "utf-8", true, control, log);
    }
    if (codePage == 1200 || codePage == 1201)
        return emitMfData(out, value, 65001, "utf-8", true, control, log);
    if (codePage == 20127) {
        if (sevenBit) {
            if (log.m_verboseMimeFields)
                log.LogInfo("Appending 7bit value. (us-ascii)");
            return appendWithFolding(out, value.getString(), value.getSize(), log);
        }
        if (log.m_verboseMimeFields)
            log.LogInfo("Appending 8bit utf-8 value. (us-ascii email)");
        return emitMfData(out, value, 65001, "utf-8", true, control, log);
    }
    if (codePage == 65001)
        return emitMfData(out, value, 65001, "utf-8", !sevenBit, control, log);
    // In iso-8859-1, a value that uses windows-1252's own characters is written and labelled
    // as windows-1252 (0 when it is in neither: the fallbacks below).
    int written =
        EncodingConvert::latin1WrittenCodePage(codePage, (const unsigned char *)value.getString(), value.getSize());
    if (written && convertFromUtf8(value, written, conv) && charsetName(written, cs))
        return emitMfData(out, conv, written, cs.getString(), false, control, log);
    if ((codePage == 28591 || codePage == 1252) && convertFromUtf8(value, 28592, conv))
        return emitMfData(out, conv, 28592, "iso-8859-2", false, control, log);
    return emitMfData(out, value, 65001, "utf-8", false, control, log);
}

bool MimeField::emitMfEncoded(StringBuffer &out, int codePage, MimeControl &control, LogBase &log)
{
    out.clear();
    if (!isValidField())
        return false;
    LogContextExitor ctx(log, "emitMfEncoded", log.m_verboseMimeFields);
    return out.append(m_mfName) && out.append(": ") && emitMfEncodedValue(out, codePage, control, log);
}

bool MimeField::mimeFieldToXml(ClsXml &xml, int codePage, MimeControl &control, LogBase &log)
{
    if (!isValidField())
        return false;
    LogContextExitor ctx(log, "mimeFieldToXml", log.m_verboseMimeFields);
    StringBuffer tag(m_mfName);
    tag.toLowerCase();
    tag.replaceCharAnsi('|', '-');  // "|" would be read as a tag path
    if (!tag.getSize())
        return false;
    const char *t = tag.getString();

    if (tag.equals("return-path") || tag.equals("vmx-bounce-address") || tag.equals("from") || tag.equals("sender") ||
        tag.equals("reply-to")) {
        ClsXml *child = xml.newChild(t, "", &log);
        if (!child)
            return false;
        _vmEmailAddress a;
        if (a.loadSingleEmailAddr(m_value.getString(), 0, log))
            a.toAddrXml(*child, log);
        child->deleteSelf();
        return true;
    }
    if (tag.equals("to") || tag.equals("cc") || tag.equals("bcc") || tag.equals("x-rcpt-to")) {
        ClsXml *child = xml.newChild(t, "", &log);
        if (!child)
            return false;
        ExtPtrArray list;
        list.m_ownsObjects = true;
        _vmEmailAddress::parseAndLoadList(m_value.getString(), list, 0, log);
        int added = 0;
        for (int i = 0; i < list.getSize(); ++i) {
            _vmEmailAddress *a = (_vmEmailAddress *)list.elementAt(i);
            if (a && a->toAddrXml(*child, log))
                ++added;
        }
        if (!added)
            child->appendNewChild2("description", m_value.getString());
        child->deleteSelf();
        return true;
    }
    if (tag.equals("content-type") || tag.equals("content-disposition")) {
        if (!m_value.containsChar(';'))
            return xml.appendNewChild2(t, m_value.getString());
        ExtPtrArraySb pieces;
        pieces.m_ownsObjects = true;
        m_value.split(pieces, ';', true, true);
        StringBuffer first;
        pieces.getStringSb(0, first);
        first.trim2();
        ClsXml *child = xml.newChild(t, first.getString(), &log);
        if (!child)
            return false;
        for (int i = 1; i < pieces.getSize(); ++i) {
            StringBuffer *p = pieces.sbAt(i);
            if (!p || !p->containsChar('='))
                continue;
            StringBuffer an, av;
            p->splitAttrValue(an, av, true);
            // "*" (RFC 2231 names) cannot stand in an XML name; the reader turns it back.
            an.replaceAllOccurances("*", "__ASTERISK__");
            if (an.getSize())
                child->addAttribute(an.getString(), av.getString());
        }
        child->deleteSelf();
        return true;
    }
    StringBuffer v;
    if (!emitMfEncodedValue(v, codePage, control, log))
        return false;
    return xml.appendNewChild2(t, v.getString());
}

void MimeField::logMfValue(LogBase &log) const
{
    if (isValidField())
        log.LogDataSb("mimeFieldValue", m_value);
}

void MimeField::logMfNameAndValue(LogBase &log) const
{
    if (!isValidField())
        return;
    log.LogDataSb("mimeFieldName", m_mfName);
    log.LogDataSb("mimeFieldValue", m_value);
}

} // namespace velmora
