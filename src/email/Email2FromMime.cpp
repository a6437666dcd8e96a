// E-mail model: the road from MIME text (and parsed MIME trees) to an e-mail tree (see
// Email2.h). Every loader ends here: the text is parsed into a MimeMessage2 tree, a few
// structures that mail programs produce are repaired, S/MIME layers are removed, and each MIME
// entity becomes one Email2 part on the shared state.
//
// Building recurses once per entity. The MIME reader refuses trees past its nesting and part
// caps, but a tree can also come from a caller or grow while S/MIME layers are unwrapped, so
// the builder applies the same caps itself and fails with the reason instead of recursing on.
#include "email/Email2.h"

#include <string.h>

#include <atomic>
#include <new>

#include "encoding/EncodingConvert.h"
#include "encoding/Uuencode.h"
#include "mime/MimeMessage2.h"
#include "pki/Certificate.h"
#include "pki/SystemCerts.h"
#include "system/DateParser.h"

namespace velmora {

namespace {

// The first 50000 bytes of a body as NUL-terminated text (for the uuencode searches).
void headOfBody(const DataBuffer &body, StringBuffer &out)
{
    unsigned n = body.getSize() < 50000 ? body.getSize() : 50000;
    out.clear();
    out.appendN((const char *)body.getData2(), n);
}

// Matches a "begin" word followed by one of four file modes anywhere in the text, not just at the
// start of a line. A head with "begin 655" gives false here, although it passes the looser "begin
// 6" test in uudecodeBody.
bool hasUuMode(const StringBuffer &head)
{
    return head.containsSubstring("begin 666") || head.containsSubstring("begin 600") ||
           head.containsSubstring("begin 664") || head.containsSubstring("begin 644");
}

// Bytes converted from the code page to UTF-8; false when the conversion reports an error.
bool convertToUtf8(const DataBuffer &in, int cp, DataBuffer &out)
{
    // A code page of zero or below stands for an unknown charset. The return comes before out is
    // cleared, so the caller's buffer is left as it was.
    if (cp <= 0)
        return false;
    EncodingConvert conv;
    // Conversions are also run as trials by detectBodyCharset, so their errors are kept out of the
    // caller's log.
    LogNull quiet;
    out.clear();
    // 65001 is UTF-8. Both the return value and hadError() have to be good, because
    // detectBodyCharset takes false as the signal to go on to its next candidate; out may hold
    // partial text by then.
    return conv.EncConvert(cp, 65001, in.getData2(), in.getSize(), out, quiet) && !conv.hadError();
}

// Whether the body holds a C2 or C3 byte followed by a byte at or above 0x80.
bool looksUtf8(const DataBuffer &body)
{
    unsigned n = body.getSize();
    const unsigned char *p = body.getData2();
    // C2 and C3 lead the two-byte UTF-8 forms of U+0080 to U+00FF, so "é" (C3 A9) gives true. The
    // bound is written i + 1 < n because n - 1 would wrap around for an empty body, n being
    // unsigned.
    for (unsigned i = 0; i + 1 < n; ++i)
        if ((p[i] == 0xC2 || p[i] == 0xC3) && p[i + 1] >= 0x80)
            return true;
    return false;
}

// The certificates collected by an unwrap, as DER, into the shared state's lists; the
// holders are released from the record.
void moveUnwrapCerts(UnwrapInfo &info, Email2 &part, LogBase &log)
{
    // A holder without a certificate, or a certificate that gives no DER, is skipped without an
    // error; the rest of the list is still moved.
    for (int i = 0; i < info.signerCerts.getSize(); ++i) {
        CertificateHolder *h = static_cast<CertificateHolder *>(info.signerCerts.elementAt(i));
        Certificate *c = h ? h->getCertPtr(log) : nullptr;
        DataBuffer der;
        if (c && c->getDEREncodedCert(der))
            part.addSignedBy(der);
    }
    for (int i = 0; i < info.decryptCerts.getSize(); ++i) {
        CertificateHolder *h = static_cast<CertificateHolder *>(info.decryptCerts.elementAt(i));
        Certificate *c = h ? h->getCertPtr(log) : nullptr;
        DataBuffer der;
        if (c && c->getDEREncodedCert(der))
            part.addEncryptedBy(der);
    }
    // Emptied only after both loops, since the certificate pointers used there come from these
    // holders.
    info.signerCerts.removeAllObjects();
    info.decryptCerts.removeAllObjects();
    info.signingTimes.removeAllObjects();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Building one part per MIME entity

// Unwraps the S/MIME layers of the entity in place and adds what was found to the shared
// state's received-security record.
void Email2::unwrapEntity(MimeMessage2 &mime, SystemCerts *certs, LogBase &log)
{
    LogContextExitor ctx(log, "unwrapSecurity");
    if (log.m_verboseLogging) {
        StringBuffer v;
        if (mime.getHeaderFieldUtf8("From", v) && v.getSize())
            log.LogData("FromHeader", v.getString());
        v.clear();
        if (mime.getHeaderFieldUtf8("To", v) && v.getSize())
            log.LogData("ToHeader", v.getString());
    }
    // Without a repository the entity stays wrapped and nothing is added to the security record.
    // The header lines above are logged all the same.
    if (!certs)
        return;
    // A fresh record for each call, so the counts and log lines below describe this entity's
    // unwrap alone; the totals for the e-mail build up through accumulateSecurityInfo.
    UnwrapInfo info;
    // The builder runs this for every entity; a layer that failed in the walk of an
    // enclosing entity is not tried or counted again.
    info.skipFailedLayers = true;
    // Changes the entity itself. That is why createFromMimeR calls this method before it reads the
    // addresses, header, body or parts: read earlier, they would be those of the wrapper.
    mime.unwrapSecurity3(info, nullptr, *certs, log);
    accumulateSecurityInfo(info.layerFound, info.signaturesValid, info.decryptionOk, info.numSigned,
                           info.numEncrypted);
    moveUnwrapCerts(info, *this, log);
    if (!info.layerFound)
        return;
    int s = info.numSigned, e = info.numEncrypted;
    // The combined case is tested first, so an entity with both kinds of layer gets one line
    // instead of two.
    if (s > 0 && e > 0)
        log.LogInfo("A signed and encrypted email was received");
    else if (e > 0)
        log.LogInfo("An encrypted email was received");
    else if (s > 0)
        log.LogInfo("A digitally signed email was received");
    if (!info.signaturesValid)
        log.LogError("Not all signatures were valid");
    else if (s > 0)
        log.LogInfo("All signatures are valid");
    if (!info.decryptionOk)
        log.LogError("Not all data was decrypted");
    else if (e > 0)
        log.LogInfo("All data successfully decrypted");
    if (s > 0)
        log.LogDataLong("num_parts_signed", s);
    if (e > 0)
        log.LogDataLong("num_parts_encrypted", e);
}

// Step 8 of the build: the uuencoded files of the entity's body (appended to the lists);
// the number found.
static int uudecodeBody(Email2 &part, MimeMessage2 &mime, ExtPtrArray &files, ExtPtrArray &names, LogBase &log)
{
    // Most bodies hold no "begin 6": it is looked for in the body's own bytes, as far as the
    // head's text reaches (its first 50000 bytes, up to a NUL), before the head is copied.
    const DataBuffer &bodyDb = mime.getMimeBodyDb();
    unsigned reach = bodyDb.getSize() < 50000 ? bodyDb.getSize() : 50000;
    const unsigned char *bytes = bodyDb.getData2();
    if (!reach || !bytes)
        return 0;
    // Shortens the range to the text before the first NUL. With a body of 60000 bytes and a NUL at
    // offset 1200, reach goes from 50000 to 1200.
    if (const void *nul = memchr(bytes, 0, reach))
        reach = (unsigned)((const unsigned char *)nul - bytes);
    // "begin 6" is the common start of the four modes in hasUuMode, so a miss here rules them all
    // out at the cost of one scan and no copy. The 7 is its length.
    if (!memmem(bytes, reach, "begin 6", 7))
        return 0;
    StringBuffer head;
    headOfBody(bodyDb, head);
    if (!head.containsSubstring("begin 6"))
        return 0;
    // Either record is enough to make the entity typed: the part's own content type or the one the
    // MIME entity reports.
    bool typed = part.m_contentType.m_mediaType.getSize() > 0 || mime.getContentType()[0] != 0;
    const char *note = nullptr;
    if (typed) {
        // An entity with a declared type needs one of the four full modes; a bare "begin 6" in its
        // prose is not enough to treat the body as uuencoded.
        if (!hasUuMode(head))
            return 0;
        note = "UU decoding MIME body and adding as attachment...";
    } else {
        StringBuffer hasAttach;
        mime.getHeaderFieldUtf8("X-MS-Has-Attach", hasAttach);
        hasAttach.trim2();
        if (hasAttach.equalsIgnoreCase("yes")) {
            // For an untyped body announced by X-MS-Has-Attach, "<<" somewhere in the head takes
            // the place of the mode check. "begin 655" together with "<<a.doc>>" is accepted here,
            // while the other branches would turn it down.
            if (!head.containsSubstring("<<"))
                return 0;
            note = "UU decoding MIME body and adding as attachment.";
        } else {
            if (!hasUuMode(head))
                return 0;
            note = "UU decoding MIME body and adding as attachment..";
        }
    }
    if (log.m_verboseLogging)
        log.LogInfo(note);
    DataBuffer body;
    // The whole body is decoded, not just the head that was searched. It is done on a copy because
    // createFromMimeR still needs the entity's body afterwards, to cut out the text before the
    // first "begin 6".
    body.append(mime.getMimeBodyDb());
    return Uu::uu_decodeMultipleDb(body, files, names, log);
}

// Step 14: a text body of unknown charset is detected and made UTF-8.
void Email2::detectBodyCharset(MimeMessage2 &mime, LogBase &)
{
    // Sub-entities are built after this step, so parts counted here come from earlier steps of the
    // build, such as uudecoded files added as attachments.
    if (m_disposition.equalsIgnoreCase("attachment") || getNumParts() > 0)
        return;
    const StringBuffer &mt = m_contentType.m_mediaType;
    // An entity without a media type counts as text; one with a type outside text/ is left alone.
    if (mt.getSize() && !mt.containsSubstring("text/"))
        return;
    // Seven-bit text is already valid UTF-8, and a NUL points to binary data or UTF-16, which the
    // single-byte candidates below would garble.
    if (m_body.getSize() == 0 || m_body.is7bit(0) || m_body.containsChar('\0'))
        return;
    StringBuffer ct, cs;
    if (m_header.getMimeFieldUtf8("Content-Type", ct)) {
        m_header.getSubFieldUtf8("Content-Type", "charset", cs);
        // A charset named in the header is never overruled by detection.
        if (cs.getSize())
            return;
    }
    // Read once, before anything is changed. Each use_codepage call below depends on it, so a code
    // page already set for the e-mail is not replaced by a guess from a later part.
    bool noShared = get_charset_codepage() == 0;
    if (looksUtf8(m_body)) {
        // The bytes are already UTF-8, so the body stays untouched and only the code page is
        // recorded.
        if (noShared)
            use_codepage(65001);
        return;
    }
    // Candidates in order of preference: the code page detected from the headers, then ISO-8859-1
    // (28591), then ISO-8859-2 (28592). The first one that converts without an error wins, so the
    // order decides the result for bytes that are valid in several.
    const int tries[] = {mime.getHeaderDetectedCP(), 28591, 28592};
    for (int cp : tries) {
        DataBuffer utf8;
        // A header guess of 0 (nothing detected) or 65001 is passed over, and the loop moves on to
        // 28591.
        if (cp > 0 && cp != 65001 && convertToUtf8(m_body, cp, utf8)) {
            m_body.takeData(utf8);
            // The body now holds UTF-8, while the code page recorded is the one it was converted
            // from.
            if (noShared)
                use_codepage(cp);
            return;
        }
    }
    if (noShared)
        use_codepage(65001);
}

namespace {
// Process-wide switches, read by createFromMimeR for each entity. Relaxed order is enough because
// each flag stands alone and no other data is handed over through it.
std::atomic<bool> g_headerFromWrittenText(false);
std::atomic<bool> g_contentTypeCharsetMemo(true);
} // namespace

void Email2::setHeaderFromWrittenText(bool on)
{
    // Setting true makes every part parse its header from written-out text instead of taking over
    // the parsed fields. A change during a running build applies from the next entity that reads
    // the flag.
    g_headerFromWrittenText.store(on, std::memory_order_relaxed);
}

void Email2::setContentTypeCharsetMemo(bool on)
{
    // Setting false stops the header load from being given the entity's remembered charset for its
    // Content-Type value.
    g_contentTypeCharsetMemo.store(on, std::memory_order_relaxed);
}

// The caller owns the returned part. The steps depend on their order: unwrapping first, then
// header and content type, then the uuencode search that reads that type, then body, repairs and
// charset, and last the sub-entities. The entity is changed on the way even when takeBody is
// false, since unwrapping and the AppleDouble replacement work in place.
Email2 *Email2::createFromMimeR(_vmEmailCommon &common, MimeMessage2 &mime, bool takeBody, bool unwrap,
                                SystemCerts *certs, LogBase &log, int depth, BuildLimits &limits)
{
    // The root has depth 0, so depth kMaxDepth is still built and kMaxDepth + 1 is refused. The
    // limitHit test keeps the error to one line per build.
    if (depth > MimeMessage2::kMaxDepth) {
        if (!limits.limitHit)
            log.LogError("The MIME tree is nested too deeply to build an email from it.");
        limits.limitHit = true;
        return nullptr;
    }
    // The counter is shared by the whole recursion and raised before the test, so exactly
    // kMaxParts entities get through.
    if (++limits.parts > MimeMessage2::kMaxParts) {
        if (!limits.limitHit)
            log.LogError("The MIME tree has too many parts to build an email from it.");
        limits.limitHit = true;
        return nullptr;
    }
    LogContextExitor ctx(log, "createFromMimeObject", log.m_verboseMime);
    // Nothing under a multipart/mixed entity is unwrapped.
    bool doUnwrap = unwrap && !mime.isMultipartMixed();
    // An attached message is neither unwrapped nor searched for uuencoded files here. Its body
    // stays as it came, and parseAttachedMessage builds, and unwraps, the inner message when it is
    // asked for.
    bool isMessage = StringBuffer(mime.getContentType()).equalsIgnoreCase("message/rfc822");
    Email2 *part = createNewObject0(common);
    if (!part)
        return nullptr;
    if (doUnwrap && !isMessage)
        part->unwrapEntity(mime, certs, log);

    // Addresses and the date.
    ExtPtrArray from;
    // This list owns its addresses and frees them on return, so the sender is copied out. Only the
    // first From address is kept; To, Cc and Bcc go straight into the part's own lists.
    from.setOwnsObjects(true);
    mime.getEmailAddresses("From", from, log);
    if (_vmEmailAddress *a = static_cast<_vmEmailAddress *>(from.elementAt(0)))
        part->m_fromAddr.copyEmailAddress(*a);
    mime.getEmailAddresses("To", part->m_toAddrs, log);
    mime.getEmailAddresses("Cc", part->m_ccAddrs, log);
    mime.getEmailAddresses("Bcc", part->m_bccAddrs, log);
    StringBuffer date;
    mime.getHeaderFieldUtf8("Date", date);
    date.trim2();
    // Delivery-Date stands in when Date is missing or blank. With neither, m_date keeps the value
    // it was created with.
    if (date.getSize() == 0) {
        mime.getHeaderFieldUtf8("Delivery-Date", date);
        date.trim2();
    }
    if (date.getSize())
        _vmDateParser::parseRFC822Date(date.getString(), part->m_date, log);

    // The header, parsed again from its encoded form so that the e-mail's own header rules
    // (address fields, the content record) apply.
    {
        LogContextExitor hctx(log, "headerProcessing", log.m_verboseMime);
        part->m_header.clear();
        // The header's control record is given raw pointers to this local, to the part's content
        // type and to the entity's memo. They must be reset before the block ends, or the header
        // would keep a pointer to a dead object.
        _vmCharset collected;
        part->m_header.m_control.m_charset = &collected;
        part->m_header.m_control.m_contentType = &part->m_contentType;
        // The record is copied from the entity below; only the charset is wanted of it here,
        // and the entity's own load of the same value already gave it.
        if (g_contentTypeCharsetMemo.load(std::memory_order_relaxed))
            part->m_header.m_control.m_charsetMemo = &mime.m_ctCharsetMemo;
        // Taken over from the fields already parsed (verbose logs keep the full text path).
        bool taken = !g_headerFromWrittenText.load(std::memory_order_relaxed) && !log.m_verboseMime &&
                     !log.m_verboseMimeFields && mime.isValidMime() &&
                     part->m_header.loadFromHeaderFields(mime.m_mimeHeader, mime.m_mimeCharset.getCodePage(), log);
        // Fallback for a header that was not taken over from parsed fields: it is written out and
        // parsed as text. The added blank line marks the end of the header block.
        if (!taken) {
            StringBuffer htext;
            mime.getMimeHeader(htext, log);
            htext.append("\r\n\r\n");
            part->m_header.loadMimeHeaderText(htext.getString(), nullptr, 0, nullptr, log);
        }
        part->m_header.m_control.m_charset = nullptr;
        part->m_header.m_control.m_contentType = nullptr;
        part->m_header.m_control.m_charsetMemo = nullptr;
        part->m_disposition.setString(mime.getDisposition());
        part->m_encoding.setString(mime.getContentEncoding());
        part->m_contentId.setString(mime.getContentId());
        // The header named no charset of its own, so the one the entity was parsed with is used.
        if (collected.getCodePage() == 0)
            collected.copy(mime.m_mimeCharset);
        part->m_contentType.copyFrom(mime.m_mimeContentType);
        // An attachment's charset stays with the part and does not touch the e-mail. From other
        // parts, the first known charset becomes the shared one and later parts do not replace it:
        // 28592 in the first body stays even if the next says 28591.
        if (part->isStrictAttachment(nullptr)) {
            if (collected.getCodePage() != 0)
                part->m_attachCodePage = collected.getCodePage();
        } else if (collected.getCodePage() != 0 && common.m_charset.getCodePage() == 0) {
            common.m_charset.copy(collected);
        }
    }

    ExtPtrArray uuFiles, uuNames;
    uuFiles.setOwnsObjects(true);
    uuNames.setOwnsObjects(true);
    int numUu = isMessage ? 0 : uudecodeBody(*part, mime, uuFiles, uuNames, log);

    StringBuffer csName;
    // These two names identify no real character set. Clearing them keeps the code page tests
    // further down from taking the charset as known.
    csName.setString(common.m_charset.getName());
    if (csName.equalsIgnoreCase("default") || csName.equalsIgnoreCase("x-user-defined"))
        common.m_charset.clear();
    part->m_filename.clear();
    part->m_filename.setString(mime.getMimeFilename());

    // A message that is nothing but an attachment.
    if (numUu == 0) {
        StringBuffer hasAttach;
        mime.getHeaderFieldUtf8("X-MS-Has-Attach", hasAttach);
        hasAttach.trim2();
        // All of these have to hold. S/MIME content is left out because pkcs7-mime is a wrapper
        // around the message and not a file the sender attached.
        if (hasAttach.equalsIgnoreCase("yes") && !part->m_contentType.m_mediaType.containsSubstringNoCase("pkcs7-mime") &&
            part->m_disposition.equals("attachment") && part->m_filename.getSize()) {
            log.LogInfo("This email has no body and is simply an attachment...");
            DataBuffer body;
            mime.extractMimeBody(body);
            // Built before the fields below are cleared, because it takes its name from the part's
            // m_filename.
            Email2 *att = createAttachmentFromDataUtf8(common, part->m_filename.getString(), nullptr,
                                                       body.getData2(), body.getSize(), log);
            // What described the file is dropped from the part, which turns into a plain
            // text/plain holder with the file as its attachment. A leftover disposition or
            // transfer encoding would describe the wrong content.
            part->m_header.removeMimeField("content-disposition", true);
            part->m_header.removeMimeField("content-transfer-encoding", true);
            part->m_disposition.clear();
            part->m_filename.clear();
            part->m_encoding.clear();
            part->setContentTypeUtf8("text/plain", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
            if (att) {
                StringBuffer t;
                part->addAttachment(att, t, log);
            }
        }
    }

    // These sit on the shared state, so each entity of the recursion sets them again to the same
    // values.
    common.m_sendSigned = false;
    common.m_sendEncrypted = false;
    common.m_idOnServer = -1;

    // The body.
    if (numUu > 0) {
        // Files and names are parallel lists joined by index. A missing name is passed on as null,
        // and an entry without data is skipped.
        for (int i = 0; i < uuFiles.getSize(); ++i) {
            DataBuffer *d = static_cast<DataBuffer *>(uuFiles.elementAt(i));
            StringBuffer *nm = static_cast<StringBuffer *>(uuNames.elementAt(i));
            if (!d)
                continue;
            Email2 *att = createAttachmentFromDataUtf8(common, nm ? nm->getString() : nullptr, nullptr,
                                                       d->getData2(), d->getSize(), log);
            StringBuffer t;
            if (att)
                part->addAttachment(att, t, log);
        }
        StringBuffer text;
        text.appendN((const char *)mime.getMimeBodyDb().getData2(), mime.getMimeBodyDb().getSize());
        // The text before the first "begin 6" becomes the body: "See file\r\nbegin 644 a.txt..."
        // leaves "See file\r\n". With the marker at offset 0 the body set is empty.
        int cut = text.indexOf("begin 6");
        if (cut >= 0) {
            text.chopAt((unsigned)cut);
            DataBuffer bytes;
            bytes.append(text);
            StringBuffer type("text/plain");
            part->setBody(bytes, true, type, nullptr, log);
        }
    } else if (part->m_body.getSize() == 0) {
        // Taking the body spares a copy and suits callers that throw the tree away afterwards, as
        // buildFromParsed's do. A caller that still needs the bodies in its tree passes false.
        if (takeBody) {
            mime.extractMimeBody(part->m_body);
        } else {
            if (log.m_verboseMime)
                log.LogInfo("copyMimeBody...");
            mime.copyMimeBody(part->m_body);
        }
        part->checkFixEmailTextBody(log);
    }

    // HTML repairs.
    if (part->m_contentType.m_mediaType.equals("text/html") && common.m_charset.getCodePage() == 0 &&
        !part->m_disposition.equals("attachment") && !part->m_filename.containsSubstringNoCase(".doc") &&
        !part->m_filename.containsSubstringNoCase(".pdf"))
        part->checkFixUnicodeHtml(log);
    part->checkFixNotReallyHtml();

    // Has to follow the HTML repairs: a UTF-16 page has been turned into UTF-8 by then, while its
    // NUL bytes would have made this step skip it.
    part->detectBodyCharset(mime, log);

    // The sub-entities.
    for (int i = 0; i < mime.getNumParts(); ++i) {
        MimeMessage2 *sub = mime.getPart(i);
        if (!sub)
            continue;
        // An AppleDouble wrapper is replaced by its data part, so the e-mail shows one file
        // instead of a multipart. If no data part is found, the wrapper is built like any other
        // multipart.
        if (StringBuffer(sub->getContentType()).equalsIgnoreCase("multipart/appledouble")) {
            MimeMessage2 *data = sub->getAppleDoubleAttachment();
            if (data) {
                // The data part takes the slot first, then the wrapper is deleted and sub
                // redirected, so the lines below do not touch the deleted object.
                mime.replacePart(i, data);
                VelmoraObject::deleteObject(sub);
                sub = data;
                sub->setDisposition("attachment", log);
            }
        }
        // Decoded in the entity before the recursive call, so that the child is built from the
        // file's real bytes.
        if (StringBuffer(sub->getContentEncoding()).equalsIgnoreCase("x-uuencode"))
            sub->uuDecodeAttachment(log);
        Email2 *child = createFromMimeR(common, *sub, takeBody, doUnwrap, certs, log, depth + 1, limits);
        // A limit stops the whole build. Each level frees its own child and part on the way out,
        // so the caller gets null and not a truncated e-mail. Without a limit, a null child is
        // just left out.
        if (limits.limitHit) {
            delete child;
            delete part;
            return nullptr;
        }
        if (child)
            part->m_subParts.appendPtr(child);
    }
    return part;
}

// A UTF-16 little-endian HTML body without a charset becomes UTF-8.
void Email2::checkFixUnicodeHtml(LogBase &log)
{
    // '<' and '>' as UTF-16 little-endian. "<b>" is 3C 00 62 00 3E 00 in that form, whereas in
    // single-byte or UTF-8 HTML a NUL does not normally follow the brackets. Both must occur.
    static const unsigned char lt[] = {0x3C, 0x00}, gt[] = {0x3E, 0x00};
    if (!m_body.findBytes(lt, 2) || !m_body.findBytes(gt, 2))
        return;
    log.LogInfo("Converting email body from utf-16 to utf-8...");
    use_codepage(65001);
    DataBuffer utf8;
    // 1200 is the code page of UTF-16 little-endian. If the conversion fails, the body keeps its
    // bytes.
    if (convertToUtf8(m_body, 1200, utf8))
        m_body.takeData(utf8);
}

Email2 *Email2::createFromMimeObject2(_vmEmailCommon &common, MimeMessage2 &mime, bool takeBody, bool unwrap,
                                      LogBase &log, SystemCerts *certs)
{
    // One record for the whole tree: the recursion passes it by reference, so parts are counted
    // across all branches and not per level.
    BuildLimits limits;
    SystemCerts *own = nullptr;
    if (unwrap && !certs) {
        // Without a repository nothing decrypts, but signatures still verify against the
        // certificates the messages carry; one empty repository serves the whole build.
        own = SystemCerts::createNewRcObject();
        if (own)
            own->incRefCount();
        certs = own;
    }
    Email2 *e = createFromMimeR(common, mime, takeBody, unwrap, certs, log, 0, limits);
    // Only the repository made here is released; one passed in remains the caller's.
    if (own)
        own->decRefCount();
    return e;
}

// ---------------------------------------------------------------------------------------------
// Pre-processing of a freshly parsed tree

void Email2::loadFromMimeTextProcessing(MimeMessage2 &root, LogBase &log)
{
    LogContextExitor ctx(log, "loadFromMimeTextProcessing", log.m_verboseMime);
    root.collapseMultiple("to", log);
    root.collapseMultiple("cc", log);
    root.collapseMultiple("bcc", log);

    // A lone attachment becomes multipart/mixed [empty text/plain, the attachment].
    StringBuffer type(root.getContentType());
    // Lowered for the tests below only. The type is read again from the root when it is copied to
    // the attachment, which keeps its spelling.
    type.toLowerCase();
    // Multiparts already have their structure, and a pkcs7 root has to stay the outermost entity
    // so that the builder can unwrap it: under multipart/mixed nothing is.
    if (StringBuffer(root.getDisposition()).equals("attachment") && !type.beginsWith("multipart") &&
        !type.containsSubstring("pkcs7") && !type.containsSubstring("edifact")) {
        MimeMessage2 *text = MimeMessage2::createNewObject();
        if (!text)
            return;
        text->setContentType("text/plain", true, log);
        root.addPart(text);
        MimeMessage2 *att = MimeMessage2::createNewObject();
        if (!att)
            return;
        // Type, name, charset, file name, encoding and body all move from the root to the new
        // part. They must be read before the root is turned into a multipart below, which
        // overwrites or removes them.
        StringBuffer rootType(root.getContentType());
        att->setContentType(rootType.getString(), false, log);
        if (root.m_mimeContentType.m_ctName.getSize())
            att->m_mimeContentType.m_ctName.setString(root.m_mimeContentType.m_ctName);
        if (root.getCharsetCodePage() != 0) {
            att->m_mimeCharset.copy(root.m_mimeCharset);
        } else if (root.getHeaderDetectedCP() > 0) {
            // With no declared charset, the one detected from the headers is given to both new
            // parts, the empty text included.
            att->m_mimeCharset.setByCodePage(root.getHeaderDetectedCP());
            text->setCharset(att->m_mimeCharset.getName(), log);
        }
        att->refreshContentTypeHeader(log);
        StringBuffer fname(root.getMimeFilename());
        att->setContentDisposition("attachment", fname.getSize() ? fname.getString() : nullptr, log);
        if (root.getContentEncoding()[0])
            att->setContentEncoding(root.getContentEncoding(), log);
        root.extractMimeBody(att->m_mimeBody);
        root.addPart(att);
        // The root was a single part until now, so it needs a boundary to separate its new
        // children.
        StringBuffer boundary;
        BoundaryGen::generateBoundary(boundary);
        root.m_mimeContentType.m_ctName.clear();
        root.setContentType("multipart/mixed", nullptr, nullptr, nullptr, boundary.getString(), nullptr, nullptr,
                            log);
        // The content now lives in the attachment. The encoding and disposition headers go too, as
        // they described that content and not the multipart.
        root.clearMimeBody();
        root.removeHeaderField("Content-Transfer-Encoding", true, log);
        root.removeHeaderField("Content-Disposition", true, log);
    }

    // multipart/mixed holding a plain-text and an HTML body becomes (or gains) an alternative.
    if (!root.isMultipartMixed())
        return;
    auto isBodyPart = [](MimeMessage2 *p) { return p && !p->isAttachment() && !p->isMultipart(); };
    bool plain = false, html = false;
    for (int i = 0; i < root.getNumParts(); ++i) {
        MimeMessage2 *p = root.getPart(i);
        // A text part with a file name is treated as a file here, so it does not count as one of
        // the two bodies.
        if (!isBodyPart(p) || p->getMimeFilename()[0])
            continue;
        StringBuffer t(p->getContentType());
        plain = plain || t.equalsIgnoreCase("text/plain");
        html = html || t.equalsIgnoreCase("text/html");
    }
    if (!plain || !html)
        return;
    // The two parts are exactly the two bodies, so changing the root's type is enough. With more
    // parts a new alternative is needed: [plain, html, png] becomes [alternative[plain, html],
    // png].
    if (root.getNumParts() == 2) {
        root.setContentType("multipart/alternative", true, log);
        return;
    }
    MimeMessage2 *alt = MimeMessage2::createNewObject();
    if (!alt || !alt->newMultipartAlternative(log)) {
        VelmoraObject::deleteObject(alt);
        return;
    }
    // Plain text goes in before HTML whatever their order in the root, because a
    // multipart/alternative lists its versions from simplest to richest and readers prefer the
    // last.
    for (const char *want : {"text/plain", "text/html"}) {
        for (int i = 0; i < root.getNumParts(); ++i) {
            MimeMessage2 *p = root.getPart(i);
            if (isBodyPart(p) && StringBuffer(p->getContentType()).equalsIgnoreCase(want)) {
                // Extraction shifts the indexes of the parts behind it, so the scan stops here and
                // starts over for the next type. One part of each type is moved.
                alt->addPart(root.extractPart(i));
                break;
            }
        }
    }
    // Placed first so that the message text comes before the attachments.
    root.addPartInFront(alt);
}

// ---------------------------------------------------------------------------------------------
// Parsing entry points

// Sibling multipart/related parts are merged into the first.
void Email2::mergeSiblingRelated()
{
    _vmParentEmailPtr where;
    Email2 *rel = findMultipartEnclosureV2(kRelated, 0, where);
    // A related part that is itself the root has no parent and so no siblings to merge.
    if (!rel || !where.m_parent)
        return;
    Email2 *parent = where.m_parent;
    Email2 *kept = nullptr;
    // Only the direct children of this one parent are looked at. [A(1,2), png, B(3)] with A and B
    // related becomes [A(1,2,3), png].
    for (int i = 0; i < parent->getNumParts();) {
        Email2 *p = parent->getPart(i);
        if (!p || !p->isMultipartRelated()) {
            ++i;
            continue;
        }
        if (!kept) {
            kept = p;
            ++i;
            continue;
        }
        // The children are moved from the front, which keeps their order, and before the delete,
        // so that only an empty shell is freed. The index stays put because the next sibling
        // slides into this slot.
        while (p->getNumParts() > 0)
            kept->m_subParts.appendPtr(p->extractSubpartByIndex(0));
        delete parent->extractSubpartByIndex(i);
    }
}

Email2 *Email2::buildFromParsed(_vmEmailCommon &common, MimeMessage2 &mime, bool unwrap, SystemCerts *certs,
                                LogBase &log)
{
    // Has to come before the build, since it rearranges the MIME tree that the builder then turns
    // into parts one by one.
    loadFromMimeTextProcessing(mime, log);
    return createFromMimeObject2(common, mime, true, unwrap, log, certs);
}

// Returns a new e-mail that the caller owns, or null. With clearInput the text is wiped as soon as
// parsing is over, whether it succeeded or not; an invalid text object or a failed allocation
// returns earlier and leaves it alone.
Email2 *Email2::createFromMimeText2(_vmEmailCommon &common, StringBuffer &text, bool clearInput, bool unwrap,
                                    SystemCerts *certs, LogBase &log, bool textIsUtf8)
{
    if (!text.isValidObject())
        return nullptr;
    MimeMessage2 *mime = MimeMessage2::createNewObject();
    if (!mime)
        return nullptr;
    bool parsed = mime->loadMimeComplete(text, log, textIsUtf8);
    if (clearInput)
        text.secureClear();
    Email2 *e = parsed ? buildFromParsed(common, *mime, unwrap, certs, log) : nullptr;
    if (!parsed)
        log.LogError("The MIME text could not be parsed.");
    VelmoraObject::deleteObject(mime);
    return e;
}

Email2 *Email2::createFromMimeDb(_vmEmailCommon &common, DataBuffer &bytes, bool clearInput, bool unwrap,
                                 SystemCerts *certs, LogBase &log, bool textIsUtf8)
{
    MimeMessage2 *mime = MimeMessage2::createNewObject();
    if (!mime)
        return nullptr;
    bool parsed = mime->loadMimeComplete2(bytes.getData2(), bytes.getSize(), false, nullptr, log, textIsUtf8);
    if (clearInput)
        bytes.clear();
    Email2 *e = parsed ? buildFromParsed(common, *mime, unwrap, certs, log) : nullptr;
    if (!parsed)
        log.LogError("The MIME text could not be parsed.");
    VelmoraObject::deleteObject(mime);
    // Done on the finished e-mail tree. The text loaders in this section leave sibling related
    // parts as they are.
    if (e)
        e->mergeSiblingRelated();
    return e;
}

Email2 *Email2::createFromMimeText2a(_vmEmailCommon &common, const char *text, unsigned len, SystemCerts *certs,
                                     LogBase &log, bool textIsUtf8)
{
    MimeMessage2 *mime = MimeMessage2::createNewObject();
    if (!mime)
        return nullptr;
    // A null text is parsed with length 0, whatever len says. This loader always unwraps S/MIME
    // and leaves the caller's buffer as it is.
    bool parsed = mime->loadMimeComplete2((const unsigned char *)text, text ? len : 0, false, nullptr, log, textIsUtf8);
    Email2 *e = parsed ? buildFromParsed(common, *mime, true, certs, log) : nullptr;
    if (!parsed)
        log.LogError("The MIME text could not be parsed.");
    VelmoraObject::deleteObject(mime);
    return e;
}

void Email2::unstuffPop3Transfer(DataBuffer &bytes)
{
    unsigned n = bytes.getSize();
    const unsigned char *d = bytes.getData2();
    // An empty message arrives as the terminator line alone, with no line break before it, so the
    // "\r\n.\r\n" test below would miss it.
    if (n == 3 && d[0] == '.' && d[1] == '\r' && d[2] == '\n')
        bytes.clear();
    else if (bytes.endsWithStr("\r\n.\r\n"))
        bytes.shorten(3);
    // The first line has no '\n' before it, so the replacement below cannot see its doubled dot.
    // The data is fetched afresh because the buffer may have changed since d was read.
    if (bytes.getSize() >= 2 && bytes.getData2()[0] == '.' && bytes.getData2()[1] == '.')
        bytes.removeChunk(0, 1);
    static const unsigned char stuffed[] = {'\n', '.', '.'}, plain[] = {'\n', '.'};
    // Every other line that starts with two dots loses one: "\n..x" becomes "\n.x". This comes
    // after the terminator is cut, because an unstuffed line holding a single dot looks just like
    // a terminator.
    bytes.replaceAllOccurances(stuffed, 3, plain, 2);
}

Email2 *Email2::createFromPop3(_vmEmailCommon &common, const DataBuffer &reply, bool unwrap, SystemCerts *certs,
                               LogBase &log)
{
    DataBuffer bytes;
    // The reply is const and unstuffing edits in place, so the work is done on a copy.
    bytes.append(reply);
    unstuffPop3Transfer(bytes);
    MimeMessage2 *mime = MimeMessage2::createNewObject();
    if (!mime)
        return nullptr;
    Email2 *e = nullptr;
    if (mime->loadMimeCompleteDb(bytes, log)) {
        // Must come before the build, which copies the file names into the e-mail parts.
        mime->makeAttachmentFilenamesRelative(log);
        // Goes to the builder directly, without loadFromMimeTextProcessing: a lone attachment is
        // not wrapped and a mixed plain and HTML pair is not regrouped on this road.
        e = createFromMimeObject2(common, *mime, true, unwrap, log, certs);
    } else {
        log.LogError("The MIME text could not be parsed.");
    }
    VelmoraObject::deleteObject(mime);
    if (e && !e->isValidEmail()) {
        delete e;
        e = nullptr;
    }
    return e;
}

// ---------------------------------------------------------------------------------------------
// Alternative inside related

bool Email2::checkFixAltRelatedNesting(LogBase &log)
{
    // Turns related[alternative[plain, html], image] into alternative[plain, related[html,
    // image]]. True also means that there was nothing to change; false means an invalid e-mail or
    // a related part that was not at its recorded place.
    if (!isValidEmail())
        return false;
    LogContextExitor ctx(log, "checkFixAltRelatedNesting", log.m_verboseLogging);
    _vmParentEmailPtr altAt, relAt;
    Email2 *alt = findMultipartEnclosureV2(kAlternative, 0, altAt);
    Email2 *rel = findMultipartEnclosureV2(kRelated, 0, relAt);
    if (!alt || !rel)
        return true;
    log.LogDataLong("altDepth", altAt.m_depth);
    log.LogDataLong("relDepth", relAt.m_depth);
    // Only an alternative that is a direct child of the related part is moved. Any other nesting
    // stays as it is and counts as success.
    if (altAt.m_depth != relAt.m_depth + 1 || altAt.m_parent != rel || rel->getPart(altAt.m_index) != alt)
        return true;
    // From here on alt belongs to no tree, so each path below has to attach it again or delete it.
    rel->extractSubpartByIndex(altAt.m_index);
    for (int i = 0; i < alt->getNumParts(); ++i) {
        Email2 *p = alt->getPart(i);
        if (p && p->m_contentType.m_mediaType.equalsIgnoreCase("text/html")) {
            // The HTML goes to the front because the first part of a multipart/related is its root
            // by default, and the other parts are resources for it. One HTML part is moved.
            rel->insertSubPartAtIndex(alt->extractSubpartByIndex(i), 0);
            break;
        }
    }
    // The root cannot be replaced, as the caller holds a pointer to it, so contents are exchanged
    // instead. After the swaps this object is the alternative with [plain], and alt is the related
    // part with [html, image]; appending alt gives the wanted nesting.
    if (rel == this) {
        swapChildren(*alt);
        swapContentType(*alt);
        // The swap exchanged the content type records, so the header field of both parts has to be
        // written anew to match.
        refreshContentTypeHeader(log);
        alt->refreshContentTypeHeader(log);
        m_subParts.appendPtr(alt);
        return true;
    }
    // Appended last, since the last entry of an alternative is the preferred one.
    alt->m_subParts.appendPtr(rel);
    Email2 *relParent = relAt.m_parent;
    if (!relParent || relParent->getPart(relAt.m_index) != rel) {
        log.LogError("Expected the related part at the specified index..");
        // The related part now hangs under the alternative; give it back its place so the
        // tree stays whole.
        alt->extractSubpartByIndex(alt->getNumParts() - 1);
        delete alt;
        return false;
    }
    // The alternative takes the slot of the related part, which lives on as its last child.
    relParent->replacePartAt(relAt.m_index, alt);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Attached messages and digests

Email2 *Email2::parseAttachedMessage(SystemCerts *certs, LogBase &log)
{
    if (!m_common)
        return nullptr;
    DataBuffer body;
    getEffectiveBodyData(body);
    StringBuffer text;
    text.append(body);
    // The inner message is built on this e-mail's shared state and returned as a separate tree.
    // The temporary text is wiped after parsing, and S/MIME layers are unwrapped.
    return createFromMimeText2(*m_common, text, true, true, certs, log, false);
}

// The counter belongs to the caller and goes up by one for each attached message passed over.
// Started at 0, it holds the number of messages seen when the index is too high.
Email2 *Email2::getAttachedMessage(int index, int &counter, SystemCerts *certs, LogBase &log)
{
    if (!isValidEmail())
        return nullptr;
    LogContextExitor ctx(log, "getAttachedMessage", log.m_verboseLogging);
    return attachedMessageR(index, counter, certs, log, 0);
}

Email2 *Email2::attachedMessageR(int index, int &counter, SystemCerts *certs, LogBase &log, int depth)
{
    if (depth > MimeMessage2::kMaxDepth)
        return nullptr;
    // An attached message counts as one and is not searched for further messages inside it.
    if (isAttachedMessage()) {
        if (counter == index)
            return parseAttachedMessage(certs, log);
        ++counter;
        return nullptr;
    }
    // In these two types only direct children are counted. With mixed[text, A, B], index 1 and a
    // counter of 0, A raises the counter to 1 and B is returned.
    if (isMultipartMixed() || isMultipartReport()) {
        for (int i = 0; i < getNumParts(); ++i) {
            Email2 *p = getPart(i);
            if (!p || !p->isAttachedMessage())
                continue;
            if (counter == index)
                return p->parseAttachedMessage(certs, log);
            ++counter;
        }
        return nullptr;
    }
    for (int i = 0; i < getNumParts(); ++i) {
        Email2 *p = getPart(i);
        Email2 *hit = p ? p->attachedMessageR(index, counter, certs, log, depth + 1) : nullptr;
        if (hit)
            return hit;
    }
    return nullptr;
}

Email2 *Email2::getNthDigest(int index, SystemCerts *certs, LogBase &log)
{
    // Accepted indexes run from 0 to 10000, and the e-mail itself must be the digest.
    if (!isValidEmail() || !isMultipartDigest() || index < 0 || index > 10000)
        return nullptr;
    int n = 0;
    for (int i = 0; i < getNumParts(); ++i) {
        Email2 *p = getPart(i);
        if (!p || !p->isAttachedMessage())
            continue;
        // The index counts attached messages, not parts. In digest[text, A, B], index 1 gives B,
        // the third part.
        if (n++ == index)
            return p->parseAttachedMessage(certs, log);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Text with uuencoded files

bool Email2::splitOutlookHtmlUU(const StringBuffer &text, Email2 &email, LogBase &log)
{
    static const char *const kBegins[] = {"begin 666", "begin 644", "begin 664", "begin 600"};
    auto firstBegin = [](const char *from) -> const char * {
        for (const char *b : kBegins) {
            const char *at = strstr(from, b);
            if (at)
                return at;
        }
        return nullptr;
    };
    const char *s = text.getString();
    const char *at = firstBegin(s);
    // Without a begin line the e-mail has not been touched yet, and false tells the caller so.
    if (!at)
        return false;
    StringBuffer before;
    before.appendN(s, (unsigned)(at - s));
    before.trim2();
    DataBuffer bytes;
    int cp = email.get_charset_codepage();
    // The body is to be stored as UTF-8, so text in another known code page is converted first. If
    // that fails, the bytes go in unconverted so that the text is not lost.
    if (cp != 0 && cp != 65001) {
        DataBuffer raw, utf8;
        raw.append(before);
        if (convertToUtf8(raw, cp, utf8))
            bytes.takeData(utf8);
        else
            bytes.append(before);
    } else {
        bytes.append(before);
    }
    StringBuffer plainType("text/plain");
    email.setBody(bytes, true, plainType, nullptr, log);
    bool haveHtml = false;
    while (at) {
        const char *end = strstr(at, "\nend");
        StringBuffer block;
        // A block runs from "begin" through "\nend", and the 4 is the length of that marker: begin
        // at offset 100 and the marker at 160 give 64 bytes. Without an end marker the rest of the
        // text is taken.
        block.appendN(at, end ? (unsigned)(end + 4 - at) : (unsigned)strlen(at));
        Uu uu;
        DataBuffer data;
        // A block that cannot be decoded ends the loop. The body and the files added so far stay,
        // and the method still returns true.
        if (!uu.uu_decode2(block.getString(), true, data, log))
            break;
        StringBuffer name(uu.uu_getFilename());
        // The first file with ".htm" in its name, which covers ".html" as well, becomes the HTML
        // version of the body. Later ones are added as ordinary attachments.
        if (!haveHtml && name.containsSubstring(".htm")) {
            haveHtml = true;
            StringBuffer htmlType("text/html");
            email.addAlternativeBody(data, true, htmlType, nullptr, log);
        } else {
            StringBuffer t;
            email.addDataAttachmentUtf8(name.getString(), nullptr, 0, data, t, log);
        }
        if (!end)
            break;
        // The search goes on behind the block just handled, so the loop moves forward each time.
        // The pointers stay good because text is const and is not changed here.
        at = firstBegin(end + 4);
    }
    return true;
}

} // namespace velmora
