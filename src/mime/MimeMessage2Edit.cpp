// MIME entity: the remaining content setters, body conversions, the structure text and saving
// attachments to files (see MimeMessage2.h).
#include "mime/MimeMessage2.h"

#include <string.h>

#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "encoding/Uuencode.h"
#include "foundation/XString.h"
#include "mime/EmailAddress.h"
#include "system/FileSys.h"
#include "system/VmFilePath.h"

namespace velmora {

namespace {

// Appends to out; code page 0 or 65001 means a plain copy of the stored UTF-8.
bool convertFromUtf8(const DataBuffer &in, int cp, DataBuffer &out)
{
    if (cp == 0 || cp == 65001)
        return out.append(in);
    EncodingConvert conv;
    LogNull quiet;
    return conv.EncConvert(65001, cp, in.getData2(), in.getSize(), out, quiet);
}

// Cuts at the last separator of either kind: "C:\tmp/a.txt" becomes "a.txt". A name ending in a
// separator becomes empty, so callers must expect that.
void stripDirectories(StringBuffer &s)
{
    const char *p = s.getString();
    const char *slash = strrchr(p, '/');
    const char *back = strrchr(p, '\\');
    const char *last = slash > back ? slash : back;
    if (last) {
        // The tail is copied out first, because last points into the string that is about to be
        // replaced.
        StringBuffer r(last + 1);
        s.takeSb(r);
    }
}

} // namespace

// Sets several Content-Type parameters in one go. A null argument leaves its parameter as it was,
// except that a null boundary also clears the old one when the type is not multipart.
bool MimeMessage2::setContentType(const char *type, const char *name, const char *protocol, const char *micalg,
                                  const char *boundary, const char *smimeType, const char *typeParam, LogBase &log)
{
    if (!isValidMime())
        return false;
    // Held while the members change, so the header is not rebuilt from a half-updated set. It must
    // be cleared again before the refresh at the end.
    m_deferContentTypeRefresh = true;
    if (type)
        setContentType(type, false, log);
    if (name)
        m_mimeContentType.m_ctName.setString(name);
    if (protocol)
        m_mimeContentType.m_protocol.setString(protocol);
    if (micalg)
        m_mimeContentType.m_micalg.setString(micalg);
    // This test reads the media type set above, so the type has to be assigned first. A multipart
    // without a new boundary keeps its current one, which assembleInto needs to separate the
    // parts.
    if (boundary)
        m_mimeContentType.m_boundary.setString(boundary);
    else if (!m_mimeContentType.m_mediaType.beginsWith("multipart/"))
        m_mimeContentType.m_boundary.clear();
    if (smimeType)
        m_mimeContentType.m_smimeType.setString(smimeType);
    if (typeParam)
        m_mimeContentType.m_typeParam.setString(typeParam);
    m_deferContentTypeRefresh = false;
    refreshContentTypeHeader(log);
    return true;
}

void MimeMessage2::clearCharset(LogBase &log)
{
    int before = m_mimeCharset.getCodePage();
    m_mimeCharset.clear();
    // The header is rebuilt only if a charset was really set; otherwise its text stays untouched.
    if (before)
        refreshContentTypeHeader(log);
}

// Shared by the five setters below; member must be a field of m_mimeContentType, since only the
// Content-Type header is refreshed afterwards.
bool MimeMessage2::setParam(StringBuffer &member, const char *v, LogBase &log)
{
    if (!isValidMime())
        return false;
    StringBuffer t(v);
    t.trim2();
    // The comparison ignores case, so a value differing only in case counts as unchanged: with
    // "sha-256" stored, "SHA-256" returns true and the old spelling stays.
    if (t.equalsIgnoreCase(member.getString()))
        return true;
    member.setString(t);
    refreshContentTypeHeader(log);
    return true;
}

bool MimeMessage2::setSubType(const char *v, LogBase &log) { return setParam(m_mimeContentType.m_typeParam, v, log); }
bool MimeMessage2::setNameUtf8(const char *v, LogBase &log) { return setParam(m_mimeContentType.m_ctName, v, log); }
bool MimeMessage2::setProtocol(const char *v, LogBase &log) { return setParam(m_mimeContentType.m_protocol, v, log); }
bool MimeMessage2::setMicalg(const char *v, LogBase &log) { return setParam(m_mimeContentType.m_micalg, v, log); }
bool MimeMessage2::setSMimeType(const char *v, LogBase &log) { return setParam(m_mimeContentType.m_smimeType, v, log); }

bool MimeMessage2::setDisposition(const char *disposition, LogBase &log)
{
    // A copy is passed on, so the argument does not point into m_filename while the disposition is
    // being set. A null or empty disposition passes an empty filename along with it.
    StringBuffer f(m_filename);
    if (!disposition || !*disposition)
        return setContentDisposition("", "", log);
    return setContentDisposition(disposition, f.getString(), log);
}

// Reduces the disposition filename and the Content-Type name to their last path component, here
// and in all nested parts. The two are kept separately, so both must be treated.
void MimeMessage2::makeAttachmentFilenamesRelative(LogBase &log)
{
    if (m_filename.getSize()) {
        StringBuffer f(m_filename);
        stripDirectories(f);
        if (!f.equals(m_filename))
            setFilenameUtf8(f.getString(), log);
    }
    if (m_mimeContentType.m_ctName.getSize()) {
        StringBuffer n(m_mimeContentType.m_ctName);
        stripDirectories(n);
        // No comparison is needed here, because setParam skips the header refresh when the name
        // has not changed.
        setNameUtf8(n.getString(), log);
    }
    for (int i = 0; i < getNumParts(); ++i)
        if (MimeMessage2 *p = getPart(i))
            p->makeAttachmentFilenamesRelative(log);
}

// Trims name and value before adding. An empty value is refused, with nothing added, unless
// allowEmpty is set.
bool MimeMessage2::addHeaderFieldUtf8(const char *name, const char *value, bool allowEmpty, LogBase &log)
{
    if (!isValidMime() || !name)
        return false;
    StringBuffer n(name), v(value);
    n.trim2();
    v.trim2();
    if (!v.getSize() && !allowEmpty)
        return false;
    bool ok = m_mimeHeader.addMimeField(n.getString(), v.getString(), false, log);
    // Values of these fields are also held in members, such as m_encoding and m_disposition, which
    // the writing code reads instead of the header. They have to be reloaded after a direct header
    // change.
    if (n.equalsIgnoreCase("Content-Type") || n.equalsIgnoreCase("Content-Disposition") ||
        n.equalsIgnoreCase("Content-ID") || n.equalsIgnoreCase("Content-Transfer-Encoding"))
        cacheAll(log);
    return ok;
}

// Returns false if there is no Bcc field; otherwise the result is that of the address parser.
bool MimeMessage2::getAndRemoveBccAddresses(ExtPtrArray &list, LogBase &log)
{
    StringBuffer v;
    if (!getHeaderFieldUtf8("Bcc", v))
        return false;
    bool ok = _vmEmailAddress::parseAndLoadList(v.getString(), list, 0, log);
    // The field is removed even when parsing fails, so the blind recipients do not appear in text
    // written later. Parsing has already used the copy in v.
    m_mimeHeader.removeMimeField("Bcc", true);
    return ok;
}

bool MimeMessage2::newMultipartReport(const char *reportType, LogBase &log)
{
    if (!newMultipart("multipart/report", log))
        return false;
    StringBuffer r(reportType);
    r.trim2();
    r.toLowerCase();
    // Set directly in the member, so the header has to be refreshed explicitly. This follows
    // newMultipart, which sets up the entity first.
    m_mimeContentType.m_reportType.setString(r);
    refreshContentTypeHeader(log);
    return true;
}

// Turns the entity into a wrapper around a complete message. Clearing comes first, as it would
// otherwise undo the new content type.
bool MimeMessage2::newMessageRfc822(const char *text, unsigned len, LogBase &log)
{
    if (!isValidMime())
        return false;
    clear();
    setContentType("message/rfc822", true, log);
    _vmCharset none;
    none.clear();
    // With no charset and isText false the message is stored byte for byte: it declares its own
    // charsets inside, so converting it as a whole would damage it. Null text gives an empty body.
    return setMimeBody8Bit_2((const unsigned char *)text, text ? len : 0, none, false, log);
}

// Hands the body over and leaves the entity without one, whichever path is taken. Earlier content
// of out is dropped.
bool MimeMessage2::extractMimeBody(DataBuffer &out)
{
    out.clear();
    // An owned block that no one wipes moves over without a copy; a borrowed block (foreign
    // memory) or a wiping buffer is copied, so that out owns its bytes and a secret is
    // wiped as before.
    if (m_mimeBody.getSize() && !m_mimeBody.isBorrowed() && !m_mimeBody.getSecure() && !out.getSecure()) {
        out.takeData(m_mimeBody);
        return true;
    }
    bool ok = out.append(m_mimeBody);
    m_mimeBody.clear();
    return ok;
}

// The caller chooses the code page; the entity's own charset and transfer encoding play no part.
// The two getters below work the same way and then apply their encoding.
bool MimeMessage2::getMimeBody8Bit(DataBuffer &out, int codePage) const
{
    return convertFromUtf8(m_mimeBody, codePage, out);
}

bool MimeMessage2::getMimeBodyQP(StringBuffer &out, int codePage) const
{
    DataBuffer b;
    convertFromUtf8(m_mimeBody, codePage, b);
    ContentCoding cc;
    return cc.encodeQuotedPrintable(b.getData2(), b.getSize(), out);
}

bool MimeMessage2::getMimeBodyBase64(StringBuffer &out, int codePage) const
{
    DataBuffer b;
    convertFromUtf8(m_mimeBody, codePage, b);
    ContentCoding cc;
    return cc.encodeBase64(b.getData2(), b.getSize(), out);
}

// Decodes base64 and quoted-printable only. Under any other encoding name, uuencode included, the
// text is stored as it stands, apart from the charset conversion.
bool MimeMessage2::setMimeBodyByEncoding_Careful(const char *encoding, const StringBuffer &text,
                                                 const _vmCharset &charset, bool isText, LogBase &log)
{
    StringBuffer e(encoding);
    if (e.equalsIgnoreCase("base64") || e.equalsIgnoreCase("quoted-printable"))
        return setMimeBodyByEncoding(encoding, (const unsigned char *)text.getString(), text.getSize(), charset, isText,
                                     false, log);
    return setMimeBodyString_Unencoded(text, charset, isText);
}

// Believes the charset without the UTF-8 checks of setMimeBody8Bit_2. The old body is cleared
// before converting, so it is gone even if the conversion fails.
bool MimeMessage2::setMimeBodyString_Unencoded(const StringBuffer &text, const _vmCharset &charset, bool)
{
    if (!isValidMime())
        return false;
    m_mimeBody.clear();
    int cp = charset.getCodePage();
    if (cp == 0 || cp == 65001)
        return m_mimeBody.append(text.getString(), text.getSize());
    EncodingConvert conv;
    LogNull quiet;
    return conv.EncConvert(cp, 65001, (const unsigned char *)text.getString(), text.getSize(), m_mimeBody, quiet);
}

bool MimeMessage2::urlEncodeBody(const char *charsetName)
{
    _vmCharset cs;
    cs.setByName(charsetName);
    DataBuffer bytes;
    // Percent escapes stand for bytes, so the charset has to be applied first: "é" gives %E9 in
    // windows-1252 but %C3%A9 in UTF-8.
    convertFromUtf8(m_mimeBody, cs.getCodePage(), bytes);
    StringBuffer enc;
    // The encoded text is built separately, so a failure here leaves the body as it was.
    if (!_vmUrlEncode::urlEncode(bytes, enc))
        return false;
    m_mimeBody.clear();
    return m_mimeBody.append(enc.getString(), enc.getSize());
}

// Like getMimeTextDb with the top header left out, but the multipart notice is still written when
// enabled.
bool MimeMessage2::getMimeBodyAll(DataBuffer &out, LogBase &log)
{
    static const char *kMmLine = "This is a multi-part message in MIME format.\r\n\r\n";
    if (getNumParts() > 0 && m_useMmMessage && !out.append(kMmLine, (unsigned)strlen(kMmLine)))
        return false;
    return assemble2(out, log);
}

// Acts only while the encoding is X-UUencode and returns false otherwise. Since success changes
// the encoding to base64, a second call cannot decode the data twice.
bool MimeMessage2::uuDecodeAttachment(LogBase &log)
{
    if (!m_encoding.equalsIgnoreCase("X-UUencode"))
        return false;
    StringBuffer text;
    text.append(m_mimeBody);
    DataBuffer decoded;
    Uu uu;
    uu.uu_decode2(text.getString(), false, decoded, log);
    m_mimeBody.clear();
    m_mimeBody.append(decoded);
    return setContentEncoding("base64", log);
}

// Changes labels only: the stored body stays decoded, and encodedBodyInto applies the new encoding
// when writing. A multipart passes the call to its parts and keeps its own encoding.
void MimeMessage2::convert8Bit(LogBase &log)
{
    if (getNumParts() > 0) {
        for (int i = 0; i < getNumParts(); ++i)
            if (MimeMessage2 *p = getPart(i))
                p->convert8Bit(log);
        return;
    }
    // A form-data part without an encoding is treated as 8-bit, since its bytes would otherwise be
    // written as they are.
    bool eight = m_encoding.equalsIgnoreCase("8bit") || m_encoding.equalsIgnoreCase("binary") ||
                 (m_disposition.equalsIgnoreCase("form-data") && !m_encoding.getSize());
    if (!eight)
        return;
    // Quoted-printable keeps mostly readable text readable, while base64 is more compact for
    // binary data. Looking for ".htm" anywhere in the name also covers ".html".
    bool qp = m_mimeContentType.m_mediaType.beginsWithIgnoreCase("text/") || m_filename.endsWithIgnoreCase(".txt") ||
              m_filename.endsWithIgnoreCase(".xml") || m_filename.containsSubstringNoCase(".htm") ||
              m_mimeBody.is7bit(4096);
    setContentEncoding(qp ? "quoted-printable" : "base64", log);
}

// Switches non-text leaf bodies with high bytes to base64, so that the written message can be held
// in a string. Each changed part remembers its former encoding for restoreBinarySafeForString.
void MimeMessage2::makeBinarySafeForString(LogBase &log)
{
    for (int i = 0; i < getNumParts(); ++i)
        if (MimeMessage2 *p = getPart(i))
            p->makeBinarySafeForString(log);
    if (getNumParts() > 0)
        return;
    const StringBuffer &t = m_mimeContentType.m_mediaType;
    if (t.beginsWithIgnoreCase("text/") || t.equalsIgnoreCase("message/rfc822") || t.equalsIgnoreCase("application/xml") ||
        t.equalsIgnoreCase("application/json") || t.beginsWithIgnoreCase("multipart/"))
        return;
    if (!m_mimeBody.getSize() || m_mimeBody.is7bit(10000))
        return;
    // State 2 means there was no encoding and state 1 means "binary". A repeated call finds
    // base64, matches neither branch and so keeps the remembered state.
    if (!m_encoding.getSize()) {
        setContentEncoding("base64", log);
        m_binarySafeState = 2;
    } else if (m_encoding.equalsIgnoreCase("binary")) {
        setContentEncoding("base64", log);
        m_binarySafeState = 1;
    }
}

void MimeMessage2::restoreBinarySafeForString(LogBase &log)
{
    for (int i = 0; i < getNumParts(); ++i)
        if (MimeMessage2 *p = getPart(i))
            p->restoreBinarySafeForString(log);
    if (m_binarySafeState == 1)
        setContentEncoding("binary", log);
    else if (m_binarySafeState == 2)
        setContentEncoding("", log);
    // Resetting the state keeps a later restore from overwriting an encoding that was set in the
    // meantime.
    m_binarySafeState = 0;
}

// Appends one line per entity, indented four spaces per level. Form 1 gives XML-like tags: a
// multipart/mixed holding text/plain yields <multipart-mixed>, then an indented <text-plain />,
// then </multipart-mixed>. Other forms list the plain media types.
void MimeMessage2::getMimeStructure(int form, int indent, StringBuffer &out) const
{
    StringBuffer name(m_mimeContentType.m_mediaType);
    out.appendCharN(' ', (unsigned)(indent > 0 ? indent : 0));
    if (form != 1) {
        out.append(name);
        out.append("\r\n");
    } else {
        // A slash cannot be part of a tag name. The changed name is used again for the closing
        // tag, so the two match.
        name.replaceCharAnsi('/', '-');
        out.appendChar('<');
        out.append(name);
        out.append(getNumParts() ? ">\r\n" : " />\r\n");
    }
    for (int i = 0; i < getNumParts(); ++i)
        if (MimeMessage2 *p = getPart(i))
            p->getMimeStructure(form, indent + 4, out);
    if (form == 1 && getNumParts()) {
        out.appendCharN(' ', (unsigned)(indent > 0 ? indent : 0));
        out.append("</");
        out.append(name);
        out.append(">\r\n");
    }
}

// Visits nested parts before the entity itself and passes the running count of saved files through
// the recursion. Only entities without parts that have a filename are written.
int MimeMessage2::extractPartsR(ExtPtrArraySb &paths, const char *directory, int saved, LogBase &log)
{
    for (int i = 0; i < getNumParts(); ++i) {
        MimeMessage2 *p = getPart(i);
        if (!p)
            continue;
        LogContextExitor ctx(log, "subPart");
        saved = p->extractPartsR(paths, directory, saved, log);
    }
    if (getNumParts() > 0 || !m_filename.getSize())
        return saved;
    log.LogDataSb("contentType", m_mimeContentType.m_mediaType);
    log.LogDataSb("disposition", m_disposition);
    log.LogDataSb("filename", m_filename);
    StringBuffer name(m_filename);
    // Only the last path component is kept, so directories named in the message do not affect
    // where the file goes.
    stripDirectories(name);
    name.trim2();
    bool textCs = m_mimeContentType.m_mediaType.beginsWithIgnoreCase("text/") && m_mimeCharset.getCodePage();
    // Stripping can leave nothing usable: "a/.." becomes "..". A numbered name replaces it; with
    // two files already saved, text with a charset becomes "part_3.txt" and other content
    // "part_3.dat".
    if (!name.getSize() || name.equals(".") || name.equals("..")) {
        name.setString("part_");
        name.append(saved + 1);
        name.append(textCs ? ".txt" : ".dat");
    }
    XString dir, fname, path;
    dir.setFromUtf8(directory ? directory : "");
    fname.setFromUtf8(name.getString());
    _vmFilePath::CombineDirAndFilename(dir, fname, path);
    DataBuffer bytes;
    // The stored text is UTF-8, so it is converted back to the declared charset, as the file
    // carries no header to name its encoding.
    if (textCs && m_mimeCharset.getCodePage() != 65001)
        convertFromUtf8(m_mimeBody, m_mimeCharset.getCodePage(), bytes);
    else
        bytes.append(m_mimeBody);
    log.LogData("savingFile", path.getUtf8());
    // A failed write adds no path and does not raise the count, and the remaining parts are still
    // processed.
    if (FileSys::writeFileUtf8(path.getUtf8(), bytes, &log)) {
        paths.appendString(path.getUtf8());
        ++saved;
    }
    return saved;
}

// Returns true for any valid entity, even if no file was written; the entries added to paths show
// what was saved.
bool MimeMessage2::extractPartsToFiles(ExtPtrArraySb &paths, const char *directory, LogBase &log)
{
    if (!isValidMime())
        return false;
    extractPartsR(paths, directory, 0, log);
    return true;
}

} // namespace velmora
