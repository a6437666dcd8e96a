// ClsMime: header fields, content-type properties, bodies and content-type checks.
#include <string.h>

#include "api/ClsBinData.h"
#include "asn1/Der.h"
#include "crypto/HashAlgorithms.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "foundation/XString.h"
#include "mime/ClsMime.h"
#include "system/DateParser.h"
#include "system/FileSys.h"

namespace velmora {

namespace {

// Puts a lower-case copy of v in out, replacing what out held. The case change is made on a local
// buffer, so the part's own string keeps its case, and a null pointer gives empty text.
void lowerInto(const char *v, XString &out)
{
    StringBuffer s(v ? v : "");
    s.toLowerCase();
    out.clear();
    out.appendSbUtf8(s);
}

// Counterpart of lowerInto for values whose case carries meaning, such as file names and
// boundaries: the text is passed on unchanged, and null becomes empty text.
void textInto(const char *v, XString &out)
{
    out.clear();
    out.appendUtf8(v ? v : "");
}

// The limit is inclusive: with 127 the byte 0x7F passes, with 126 it does not. Zero bytes pass
// too, and an empty buffer gives true because the loop never runs.
bool sevenBitText(const DataBuffer &b, unsigned char limit)
{
    const unsigned char *p = b.getData2();
    for (unsigned i = 0; i < b.getSize(); ++i)
        if (p[i] > limit)
            return false;
    return true;
}

} // namespace

// =============================================================================================
// Content-type properties

void ClsMime::get_ContentType(XString &out)
{
    // The object's own lock is taken before the part's lock, and C++ destroys the two guards in
    // reverse order. Methods that use both keep this order; taking them the other way round in a
    // new method could deadlock. The part may be null, so it is tested before use.
    CritSecExitor cs(this);
    PartLock pl(*this);
    // The entity keeps its media type in lower case already.
    out.setFromUtf8(pl.part() ? pl.part()->getContentType() : "");
}

void ClsMime::put_ContentType(XString &v)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    if (pl.part()) {
        // Comes before any change to the part's header fields or body, here and in the other
        // methods that make such changes. Methods that only read the part leave it out.
        pl.structure();
        pl.part()->setContentType(v.getUtf8(), true, m_log);
    }
}

void ClsMime::get_Charset(XString &out)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    lowerInto(pl.part() ? pl.part()->getCharset2() : "", out);
}

// Without a part the value is dropped silently, as in the other property setters that act on the
// part alone.
void ClsMime::put_Charset(XString &v)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->setCharset(v.getUtf8(), m_log);
    }
}

void ClsMime::get_Encoding(XString &out)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    lowerInto(pl.part() ? pl.part()->getContentEncoding() : "", out);
}

void ClsMime::put_Encoding(XString &v)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->setContentEncoding(v.getUtf8(), m_log);
    }
}

void ClsMime::get_Disposition(XString &out)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    lowerInto(pl.part() ? pl.part()->getDisposition() : "", out);
}

void ClsMime::put_Disposition(XString &v)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->setDisposition(v.getUtf8(), m_log);
    }
}

void ClsMime::get_Filename(XString &out)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    textInto(pl.part() ? pl.part()->getMimeFilename() : "", out);
}

void ClsMime::put_Filename(XString &v)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->setFilenameUtf8(v.getUtf8(), m_log);
    }
}

// Read directly from the parsed content type and returned in its stored case, while put_Name goes
// through the part's own setter.
void ClsMime::get_Name(XString &out)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    textInto(pl.part() ? pl.part()->m_mimeContentType.m_ctName.getString() : "", out);
}

void ClsMime::put_Name(XString &v)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->setNameUtf8(v.getUtf8(), m_log);
    }
}

void ClsMime::get_Boundary(XString &out)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    textInto(pl.part() ? pl.part()->getBoundary() : "", out);
}

void ClsMime::put_Boundary(XString &v)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->setBoundary(v.getUtf8(), m_log);
    }
}

void ClsMime::get_Protocol(XString &out)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    lowerInto(pl.part() ? pl.part()->m_mimeContentType.m_protocol.getString() : "", out);
}

void ClsMime::put_Protocol(XString &v)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->setProtocol(v.getUtf8(), m_log);
    }
}

void ClsMime::get_Micalg(XString &out)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    lowerInto(pl.part() ? pl.part()->m_mimeContentType.m_micalg.getString() : "", out);
}

// The text given is not written to the header as it stands. signingHashIdOf turns it into an id,
// and the name of that id becomes the micalg value, so an unknown or blank name comes out as the
// name for SHA-256.
void ClsMime::put_Micalg(XString &v)
{
    CritSecExitor cs(this);
    int id = signingHashIdOf(v);
    // Stored before the part is looked up, so the signing hash changes even when there is no part.
    // Setting micalg therefore has the effect of put_SigningHashAlg plus the header change, which
    // keeps the header and the hash setting in step.
    m_signingHashAlg = id;
    StringBuffer name;
    CryptDefs::hashAlg_intToStr(id, name);
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->setMicalg(name.getString(), m_log);
    }
}

bool ClsMime::get_UseMmDescription()
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    return pl.part() && pl.part()->getUseMmMessage();
}

void ClsMime::put_UseMmDescription(bool b)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    if (pl.part())
        pl.part()->setUseMmMessage(b);
}

// Indexes for GetHeaderFieldName and GetHeaderFieldValue run from 0 to one less than this count;
// without a part the count is 0.
int ClsMime::get_NumHeaderFields()
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    return pl.part() ? pl.part()->getNumHeaderFields() : 0;
}

// Takes no lock because it uses no member of the object, only the clock and a local buffer.
void ClsMime::get_CurrentDateTime(XString &out)
{
    StringBuffer d;
    _vmDateParser::generateCurrentDateRFC822(d);
    out.clear();
    out.appendSbUtf8(d);
}

// =============================================================================================
// Header fields

bool ClsMime::GetHeaderField(XString &name, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeaderField");
    // Cleared before the lookup so that a missing field leaves empty text and no stale value. For
    // the same reason name and out must be different objects, or the name would be gone before it
    // is used.
    out.clear();
    m_log.LogDataX("fieldName", name);
    StringBuffer v;
    PartLock pl(*this);
    bool ok = pl.part() && pl.part()->getHeaderFieldUtf8(name.getUtf8(), v);
    if (ok) {
        m_log.LogDataSb("fieldValue", v);
        out.appendSbUtf8(v);
    }
    return ok;
}

// Uses the part's add-or-replace call, where AddHeaderField uses the plain add. The result is true
// even when there is no part, so it does not tell the caller that a field was written.
bool ClsMime::SetHeaderField(XString &name, XString &value)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetHeaderField");
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->addReplaceHeaderFieldUtf8(name.getUtf8(), value.getUtf8(), m_log);
    }
    return true;
}

bool ClsMime::AddHeaderField(XString &name, XString &value)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddHeaderField");
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->addHeaderFieldUtf8(name.getUtf8(), value.getUtf8(), true, m_log);
    }
    return true;
}

void ClsMime::RemoveHeaderField(XString &name, bool all)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveHeaderField");
    m_log.LogDataX("fieldName", name);
    m_log.LogDataBool("allOccurances", all);
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->removeHeaderField(name.getUtf8(), all, m_log);
    }
}

bool ClsMime::GetHeaderFieldName(int index, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeaderFieldName");
    out.clear();
    StringBuffer v;
    PartLock pl(*this);
    // A negative index is stopped here and never reaches the part. The caller then gets empty text
    // with a result of true, so the text, not the result, shows that no name was found.
    if (pl.part() && index >= 0)
        pl.part()->getHeaderFieldName(index, v);
    out.appendSbUtf8(v);
    return true;
}

bool ClsMime::GetHeaderFieldValue(int index, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeaderFieldValue");
    out.clear();
    StringBuffer v;
    PartLock pl(*this);
    if (pl.part() && index >= 0)
        pl.part()->getHeaderFieldValue(index, true, v);
    out.appendSbUtf8(v);
    return true;
}

bool ClsMime::GetHeaderFieldAttribute(XString &name, XString &attr, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeaderFieldAttribute");
    out.clear();
    StringBuffer v;
    PartLock pl(*this);
    bool ok = pl.part() && pl.part()->getSubFieldUtf8(name.getUtf8(), attr.getUtf8(), v);
    // Copied whether or not the lookup succeeded; the result alone reports success.
    out.appendSbUtf8(v);
    return ok;
}

bool ClsMime::GetEntireHead(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEntireHead");
    out.clear();
    StringBuffer h;
    PartLock pl(*this);
    if (pl.part())
        pl.part()->getQBEncodedHeader(h, m_log);
    out.appendSbUtf8(h);
    return true;
}

void ClsMime::AddContentLength()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddContentLength");
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    if (!part)
        return;
    DataBuffer body;
    // The length is taken from the whole body as it is at this call, so the method belongs after
    // the last change to the body.
    part->getMimeBodyAll(body, m_log);
    StringBuffer n;
    n.append(body.getSize());
    pl.structure();
    // Existing Content-Length fields are removed first, so that the part ends up with one field
    // and not with an old and a new length side by side.
    part->removeHeaderField("Content-Length", true, m_log);
    part->addHeaderFieldUtf8("Content-Length", n.getString(), false, m_log);
}

// =============================================================================================
// Setting bodies

void ClsMime::SetBody(XString &text)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBody");
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        // Only the body is handed over; this method picks no content type, charset or transfer
        // encoding, unlike bodyFromMarkup.
        pl.part()->setMimeBodyString(text.getUtf8());
    }
}

bool ClsMime::SetBodyFromPlainText(XString &text)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBodyFromPlainText");
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->setBodyFromPlainText(text.getUtf8(), m_log);
    }
    return true;
}

// Shared by the HTML and XML setters, which hold the object's lock when they call it. It stores
// the text, then fits type, charset and transfer encoding to the bytes stored. It returns false
// only when there is no part, and logSevenBit affects nothing but the log.
bool ClsMime::bodyFromMarkup(XString &text, const char *type, bool logSevenBit)
{
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    if (!part)
        return false;
    pl.structure();
    part->setMimeBodyString_UnencodedX(text.getUtf8());
    // Tests the bytes the part now holds, not the argument, so it has to follow the call that sets
    // the body.
    bool sevenBit = sevenBitText(part->getMimeBodyDb(), 127);
    if (logSevenBit)
        m_log.LogDataBool("is7bit", sevenBit);
    // A charset the part already has is kept, and pure 7-bit text needs none. Otherwise utf-8 is
    // named, because the text was supplied as UTF-8. For example, é is stored as C3 A9, both above
    // 127, so a part without a charset gets utf-8, while plain abc leaves the charset alone.
    if (part->getCharsetCodePage() || sevenBit) {
        m_log.LogData("existingCharset", part->getCharset2());
        part->setContentType(type, true, m_log);
    } else {
        part->setContentType(type, true, m_log);
        part->setCharset("utf-8", m_log);
    }
    // An encoding chosen earlier, such as base64, stays in force; 7bit or 8bit is filled in only
    // when the field is empty.
    if (!part->getContentEncoding()[0])
        part->setContentEncoding(sevenBit ? "7bit" : "8bit", m_log);
    return true;
}

bool ClsMime::SetBodyFromHtml(XString &text)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBodyFromHtml");
    return bodyFromMarkup(text, "text/html", true);
}

bool ClsMime::SetBodyFromXml(XString &text)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBodyFromXml");
    // The result is dropped, so this method returns true without a part, where SetBodyFromHtml
    // returns false.
    bodyFromMarkup(text, "text/xml", false);
    return true;
}

bool ClsMime::SetBodyFromBinary(DataBuffer &bytes)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBodyFromBinary");
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->setMimeBodyBinary2(bytes.getData2(), bytes.getSize());
        // Base64 is declared because the bytes can have any value, including zero and those above
        // 127, which a 7-bit transport cannot carry. The buffer passed above is the raw data, and
        // the content type is left for the caller to set.
        pl.part()->setContentEncoding("base64", m_log);
    }
    return true;
}

bool ClsMime::SetBodyFromEncoded(XString &encoding, XString &text)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBodyFromEncoded");
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    if (!part)
        return true;
    pl.structure();
    part->setContentEncoding(encoding.getUtf8(), m_log);
    _vmCharset none;
    part->setMimeBodyByEncoding_Careful(encoding.getUtf8(), text.getUtf8Sb(), none, false, m_log);
    // A default type is chosen only when the part has none. The encoding name is compared without
    // regard to case, so BASE64 gives application/octet-stream, while quoted-printable gives
    // text/plain.
    if (!part->getContentType()[0])
        part->setContentType(encoding.getUtf8Sb().equalsIgnoreCase("base64") ? "application/octet-stream" : "text/plain",
                             true, m_log);
    return true;
}

// Loads a file into the part and derives its type from the extension, then the disposition,
// charset and transfer encoding from the type and bytes. The caller must hold the part's lock and
// have called structure(), since neither is done here. With attachment set, text files also get a
// disposition and a name, which other files get in more cases.
bool ClsMime::bodyFromFile(MimeMessage2 &part, XString &path, bool attachment, LogBase &log)
{
    DataBuffer bytes;
    // Loading comes before any change, so a file that cannot be read leaves the part as it was.
    if (!bytes.loadFileX(path, log))
        return false;
    StringBuffer p(path.getUtf8()), type;
    const char *dot = p.findLastChar('.');
    // The second test covers a path ending in a dot, which has no extension to look up and takes
    // the binary default below, as does an extension the table does not know.
    if (dot && dot[1]) {
        const char *t = vmExtensionToContentType(dot + 1);
        type.append(t && *t ? t : "application/octet-stream");
    } else {
        type.append("application/octet-stream");
    }
    // A DER structure with more than 127 bytes of content has a length byte of 0x81 or higher, so
    // real binary PKCS7 data normally fails the 7-bit test. A file made of 7-bit bytes alone is
    // taken to be Base64 text and decoded, so that the part holds the binary form.
    if ((type.equals("application/x-pkcs7-mime") || type.equals("application/pkcs7-mime")) &&
        sevenBitText(bytes, 127)) {
        log.LogInfo("Input file contains only 7bit bytes, perhaps this is Base64 encoded data?");
        StringBuffer t;
        t.append(bytes);
        // The PEM marker lines are not Base64 and must go before decoding. Input without them
        // reaches the decoder unchanged.
        t.replaceFirstOccurance("-----BEGIN PKCS7-----", "", false);
        t.replaceFirstOccurance("-----END PKCS7-----", "", false);
        // The text was copied into t above, so the buffer can be emptied and reused for the
        // decoded bytes.
        bytes.clear();
        ContentCoding::decodeBase64ToDb(t.getString(), t.getSize(), bytes);
        log.LogDataUint32("NumBytesAfterBase64Decoding", bytes.getSize());
    }
    // The present charset and disposition are copied before the setters below change them; both
    // take precedence over the defaults.
    StringBuffer charset(part.getCharset2()), disposition(part.getDisposition()), fileName;
    disposition.trim2();
    // A slash is looked for only when the path has no backslash. C:\docs\a.txt and /tmp/a.txt both
    // give a.txt, and a path with neither separator is used whole.
    const char *slash = p.findLastChar('\\');
    if (!slash)
        slash = p.findLastChar('/');
    fileName.append(slash ? slash + 1 : p.getString());

    StringBuffer encoding;
    bool isText = type.beginsWithIgnoreCase("text/");
    if (!isText) {
        // Files that are not text get a disposition even when attachment is false; one already on
        // the part is kept and attachment is the fallback.
        part.setContentDisposition(disposition.getSize() ? disposition.getString() : "attachment", fileName.getString(),
                                   log);
        charset.clear();
        encoding.append("base64");
    } else {
        // The limit is 126 here, so a file containing 0x7F is sent as quoted-printable. For files
        // without a charset, cafe gives us-ascii and 7bit, caf followed by C3 A9 gives utf-8 and
        // quoted-printable, and caf followed by a lone E9 is not valid UTF-8 and gives
        // windows-1252 and quoted-printable.
        bool sevenBit = bytes.getSize() == 0 || sevenBitText(bytes, 126);
        if (!charset.getSize()) {
            // A charset is needed for 8-bit text: the one its bytes show (UTF-8 when they
            // are valid UTF-8, else the Latin-1 superset windows-1252), us-ascii otherwise.
            if (sevenBit)
                charset.append("us-ascii");
            else if (_vmUtf::isValidUtf8(bytes.getData2(), bytes.getSize(), bytes.getSize()))
                charset.append("utf-8");
            else
                charset.append("windows-1252");
        }
        encoding.append(sevenBit ? "7bit" : "quoted-printable");
        // The encoding named in an XML declaration overrides the charset found so far, even one
        // the part already had, so that the header and the document agree.
        if (type.equalsIgnoreCase("text/xml")) {
            StringBuffer t;
            t.append(bytes);
            int at = t.indexOfNoCase("<?xml");
            if (at >= 0) {
                const char *e = strstr(t.getString() + at, "encoding=");
                if (e) {
                    // Skips the nine characters of encoding= and then blanks and the opening
                    // quote. From encoding="ISO-8859-1" the loop below stops at the closing quote,
                    // and the charset becomes iso-8859-1.
                    e += 9;
                    while (*e == '\t' || *e == '\n' || *e == '\r' || *e == ' ' || *e == '"')
                        ++e;
                    const char *f = e;
                    while (*f && *f != '\t' && *f != '\n' && *f != '\r' && *f != ' ' && *f != '"')
                        ++f;
                    // An empty value leaves the earlier choice in place, so a text file always
                    // leaves this branch with a charset.
                    if (f > e) {
                        charset.clear();
                        charset.appendN(e, (unsigned)(f - e));
                        charset.toLowerCase();
                    }
                }
            }
        }
        if (attachment)
            part.setContentDisposition(disposition.getSize() ? disposition.getString() : "attachment",
                                       fileName.getString(), log);
    }
    part.setContentEncoding(encoding.getString(), log);
    part.setContentType(type.getString(), "", "", "", "", nullptr, nullptr, log);
    // The charset is empty here only for types outside text/, where it was cleared above; any
    // charset left on the part from an earlier body is then removed.
    if (charset.getSize())
        part.setCharset(charset.getString(), log);
    else
        part.clearCharset(log);
    // These media types carry the file name in the content type in every case. Others, text
    // included, carry it only as attachments.
    if (type.beginsWithIgnoreCase("image/") || type.beginsWithIgnoreCase("video/") ||
        type.beginsWithIgnoreCase("audio/") || type.beginsWithIgnoreCase("application/")) {
        part.clearCharset(log);
        part.setNameUtf8(fileName.getString(), log);
    } else if (attachment) {
        part.setNameUtf8(fileName.getString(), log);
    }
    // Follows the last change to type, charset and name, so the header is rebuilt from their final
    // values.
    part.refreshContentTypeHeader(log);
    _vmCharset cs;
    // For content that is not text, cs stays as constructed, so no charset is handed on with
    // binary bytes.
    if (charset.getSize() && isText)
        cs.setByName(charset.getString());
    return part.setMimeBody8Bit_2(bytes.getData2(), bytes.getSize(), cs, isText, log);
}

bool ClsMime::SetBodyFromFile(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBodyFromFile");
    m_log.LogDataX("path", path);
    PartLock pl(*this);
    // Unlike the setters that take their data directly, this one reports a missing part as a
    // failure.
    if (!pl.part())
        return false;
    pl.structure();
    // With attachment false, a text file becomes a plain body without a new disposition or name;
    // bodyFromFile still gives other files a disposition.
    bool ok = bodyFromFile(*pl.part(), path, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

// =============================================================================================
// Reading bodies

bool ClsMime::GetBodyDecoded(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyDecoded");
    out.clear();
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    if (!part)
        return true;
    DataBuffer b;
    // Works on a copy, because the loop below overwrites zero bytes and the part's body must not
    // change.
    b.append(part->getMimeBodyDb());
    m_log.LogData("contentType", part->getContentType());
    unsigned n = b.getSize();
    unsigned char *p = b.getData2();
    // Zero bytes would end the text early for callers that treat it as a C string. In text types
    // each becomes a space and the length stays the same; in other types the output stops at the
    // first one. The bytes AB, 0, CD give five characters as text/plain but only AB as
    // application/octet-stream. GetBodyBinary returns the bytes in full.
    if (StringBuffer(part->getContentType()).beginsWithIgnoreCase("text/")) {
        for (unsigned i = 0; i < n; ++i)
            if (!p[i])
                p[i] = ' ';
    } else {
        // The length test keeps memchr from being called with the pointer of an empty buffer,
        // which may be null.
        const void *z = n ? memchr(p, 0, n) : nullptr;
        if (z)
            n = (unsigned)((const unsigned char *)z - p);
    }
    out.appendUtf8N((const char *)p, n);
    return true;
}

bool ClsMime::GetBodyEncoded(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyEncoded");
    out.clear();
    PartLock pl(*this);
    MimeMessage2 *part = pl.part();
    if (!part)
        return true;
    DataBuffer enc;
    part->getMimeBodyEncoded2(enc, m_log);
    StringBuffer charset;
    // When the part reports 8-bit content in a charset other than utf-8, the bytes are converted
    // from it; in the remaining cases they are taken as UTF-8 already.
    if (part->find8bitInfo(charset) && charset.getSize() && !charset.equalsIgnoreCase("utf-8")) {
        m_log.LogDataSb("charset", charset);
        out.appendFromEncodingDb(enc, charset.getString());
    } else {
        out.appendUtf8N((const char *)enc.getData2(), enc.getSize());
    }
    return true;
}

bool ClsMime::GetBodyBinary(DataBuffer &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyBinary");
    out.clear();
    PartLock pl(*this);
    if (pl.part())
        out.append(pl.part()->getMimeBodyDb());
    return true;
}

bool ClsMime::GetBodyBd(ClsBinData &bd)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyBd");
    // The body is copied under the part's lock, which is released before the lock on bd is taken,
    // so those two are never held together.
    DataBuffer b;
    {
        PartLock pl(*this);
        if (pl.part())
            b.append(pl.part()->getMimeBodyDb());
    }
    CritSecExitor other(&bd);
    // Appends, so bytes already in bd stay in front of the body, whereas GetBodyBinary replaces
    // its output.
    return bd.bytes().append(b);
}

bool ClsMime::GetEntireBody(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEntireBody");
    out.clear();
    PartLock pl(*this);
    if (pl.part())
        mimeToText(*pl.part(), true, out, m_log);
    return true;
}

bool ClsMime::SaveBody(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveBody");
    m_log.LogDataQP("destPathUtf8_QP", path.getUtf8());
    // The data is gathered while the part is locked, and the file is written after that lock is
    // released, so slow disk access does not block the part.
    DataBuffer b;
    {
        PartLock pl(*this);
        MimeMessage2 *part = pl.part();
        if (part) {
            int cp = part->getCharsetCodePage();
            // Text is held as UTF-8 (code page 65001) and is converted back to the part's charset
            // for the file: with windows-1252, C3 A9 is written as the single byte E9. A code page
            // of 0 means no known charset, and such text is written as it is, like every type
            // outside text/.
            if (StringBuffer(part->getContentType()).beginsWithIgnoreCase("text/") && cp && cp != 65001) {
                EncodingConvert ec;
                const DataBuffer &body = part->getMimeBodyDb();
                ec.EncConvert(65001, cp, body.getData2(), body.getSize(), b, m_log);
            } else {
                b.append(part->getMimeBodyDb());
            }
        }
    }
    // Runs without a part as well, in which case the buffer handed over is empty.
    bool ok = FileSys::writeFileUtf8(path.getUtf8(), b, &m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsMime::UrlEncodeBody(XString &charset)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UrlEncodeBody");
    m_log.LogDataX("charset", charset);
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->urlEncodeBody(charset.getUtf8());
    }
}

void ClsMime::Convert8Bit()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Convert8Bit");
    PartLock pl(*this);
    if (pl.part()) {
        pl.structure();
        pl.part()->convert8Bit(m_log);
    }
}

bool ClsMime::AsnBodyToXml(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AsnBodyToXml");
    out.clear();
    // Only the copy is made under the part's lock; the conversion works on it afterwards.
    DataBuffer der;
    {
        PartLock pl(*this);
        if (pl.part())
            der.append(pl.part()->getMimeBodyDb());
    }
    StringBuffer xml;
    // Empty XML counts as a failure even when the converter reports success, so a result of true
    // comes with some text.
    if (!Der::der_to_xml(der, false, true, xml, nullptr, m_log) || xml.getSize() == 0) {
        m_log.LogError("Failed to convert MIME body from ASN.1 to XML");
        m_log.LogInfo("Make sure body is actually ASN.1 data.");
        return false;
    }
    return out.appendUtf8N(xml.getString(), xml.getSize());
}

// =============================================================================================
// Content-type checks

bool ClsMime::typeIs(const char *type, bool prefix)
{
    CritSecExitor cs(this);
    PartLock pl(*this);
    if (!pl.part())
        return false;
    StringBuffer t(pl.part()->getContentType());
    // Both comparisons ignore case. With prefix set, type must include the slash, so that text/
    // matches text/html but not a longer word beginning with text.
    return prefix ? t.beginsWithIgnoreCase(type) : t.equalsIgnoreCase(type);
}

bool ClsMime::IsPlainText() { return typeIs("text/plain", false); }
bool ClsMime::IsHtml() { return typeIs("text/html", false); }
// Both names are matched in full, so types such as image/svg+xml are not counted as XML.
bool ClsMime::IsXml() { return typeIs("text/xml", false) || typeIs("application/xml", false); }
bool ClsMime::IsMultipartMixed() { return typeIs("multipart/mixed", false); }
bool ClsMime::IsMultipartAlternative() { return typeIs("multipart/alternative", false); }
bool ClsMime::IsMultipartRelated() { return typeIs("multipart/related", false); }
bool ClsMime::IsText() { return typeIs("text/", true); }
bool ClsMime::IsApplicationData() { return typeIs("application/", true); }
bool ClsMime::IsImage() { return typeIs("image/", true); }
bool ClsMime::IsAudio() { return typeIs("audio/", true); }
bool ClsMime::IsVideo() { return typeIs("video/", true); }

// Asks the part itself and does not go through typeIs, unlike the checks for particular multipart
// types above.
bool ClsMime::IsMultipart()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsMultipart");
    PartLock pl(*this);
    bool b = pl.part() && pl.part()->isMultipart();
    if (m_log.m_verboseLogging)
        m_log.LogDataBool("isMultipart", b);
    return b;
}

bool ClsMime::IsAttachment()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsAttachment");
    PartLock pl(*this);
    return pl.part() && pl.part()->isAttachment();
}

} // namespace velmora
