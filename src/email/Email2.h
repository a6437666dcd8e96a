// The e-mail model: a tree of Email2 nodes, one per MIME entity of an e-mail, all sharing one
// reference-counted _vmEmailCommon (charset, send options, server number, unwrap results).
//
//  - Email2.cpp: construction, tree access, role tests, enclosure searches, the attachment
//    test, the shared-state accessors;
//  - Email2Header.cpp: header fields kept in step with the model, recipients, sender, date,
//    Message-ID;
//  - Email2Body.cpp: content fields, transfer encodings, alternatives, restructuring, the
//    charset choice and body placement;
//  - Email2Attach.cpp: attachments, related items, attached messages, reports, digests;
//  - Email2Access.cpp: the certificate slots, small tree and content-field accessors, the
//    extension table, body getters in other charsets and quoted-printable, the structure log;
//  - Email2Mime.cpp: the MIME writer (with SMTP dot-stuffing);
//  - Email2FromMime.cpp: MIME text, bytes, POP3 replies and parsed trees into e-mail trees
//    (repairs, uudecoding, charset detection, S/MIME unwrapping);
//  - Email2Xml.cpp, Email2Aes.cpp, Email2Report.cpp, Email2Reply.cpp: the XML form, AES body
//    encryption, delivery-status data and part lookups, replies and forwards;
//  - Email2Smime.cpp: the signed and enveloped forms for sending.
//
// Recipient addresses are refused when they hold CR, LF or another control character, so a
// recipient can never add a header line of its own.
//
// No lock: the object that holds an e-mail serialises access to the whole tree.
#pragma once

#include <stdint.h>

#include "mime/EmailAddress.h"
#include "encoding/CharsetNaming.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "mime/ContentType.h"
#include "mime/MimeHeader.h"
#include "system/VelmoraSysTime.h"

namespace velmora {

// Where the shared state keeps the certificates of signing, encryption and unwrapping. The
// certificate objects are not available to this layer yet, so each certificate is held as its
// DER bytes: the signers and recipients met while unwrapping, the certificate to sign with and
// the certificates to encrypt for. Whoever brings the certificate objects turns the bytes into
// certificates (and back) at its edge; nothing here parses or checks them.
class _vmEmailCertSlots {
public:
    _vmEmailCertSlots();
    virtual ~_vmEmailCertSlots();
    int numSignedBy() const { return m_signedBy.getSize(); }
    int numEncryptedBy() const { return m_encryptedBy.getSize(); }
    int numEncryptCerts() const { return m_encryptCerts.getSize(); }
    bool hasSigningCert() const { return m_hasSigningCert; }
    // The i-th certificate of the list into der (replaced); false when there is none.
    bool getSignedBy(int i, DataBuffer &der) const { return nth(m_signedBy, i, der); }
    bool getEncryptedBy(int i, DataBuffer &der) const { return nth(m_encryptedBy, i, der); }
    bool getEncryptCert(DataBuffer &der) const { return nth(m_encryptCerts, 0, der); }
    bool getEncryptCertAt(int i, DataBuffer &der) const { return nth(m_encryptCerts, i, der); }
    // Appends a copy; nothing for empty bytes.
    bool addSignedBy(const DataBuffer &der) { return addCopy(m_signedBy, der); }
    bool addEncryptedBy(const DataBuffer &der) { return addCopy(m_encryptedBy, der); }
    bool addEncryptCert(const DataBuffer &der) { return addCopy(m_encryptCerts, der); }
    void clearEncryptCerts() { m_encryptCerts.removeAllObjects(); }
    // Replaces the signing certificate; empty bytes are refused (false).
    bool setSigningCert(const DataBuffer &der);
    bool getSigningCert(DataBuffer &der) const;
    void clear();
    void copyFrom(const _vmEmailCertSlots &other);

private:
    static bool nth(const ExtPtrArray &list, int i, DataBuffer &der);
    static bool addCopy(ExtPtrArray &list, const DataBuffer &der);
    static void copyList(const ExtPtrArray &from, ExtPtrArray &to);
    ExtPtrArray m_signedBy;
    ExtPtrArray m_encryptedBy;
    ExtPtrArray m_encryptCerts;
    DataBuffer m_signingCert;
    bool m_hasSigningCert;
};

// What belongs to one e-mail as a whole; shared by every node of its tree.
class _vmEmailCommon : public RefCountedObject {
public:
    _vmEmailCommon();
    ~_vmEmailCommon() override;
    static _vmEmailCommon *createNewObject();
    void copyFrom(const _vmEmailCommon &other);

    _vmCharset m_charset;            // code page 0 while no charset is chosen
    StringBuffer m_preferredCharset; // hint for the charset choice
    int m_idOnServer;
    bool m_sendSigned;
    bool m_sendEncrypted;
    bool m_overwriteExisting;
    bool m_allSigsValid;
    bool m_allDecrypted;
    int m_numSigned;
    int m_numEncrypted;
    _vmEmailCertSlots m_certs;
};

// The answer of an enclosure search that also wants the enclosure's place.
class _vmParentEmailPtr {
public:
    _vmParentEmailPtr() : m_parent(nullptr), m_index(0), m_depth(0) {}
    virtual ~_vmParentEmailPtr() {}
    class Email2 *m_parent;
    int m_index;
    int m_depth;
};

class _vmOutput;
class _vmIoParams;
class ClsXml;
class MimeMessage2;
class SystemCerts;
class _clsCades;
class _vmCrypt;
class _vmSymSettings;

// The moment a new e-mail is made, as its default header reads it: the e-mail's date, the
// text of its Date field and the format=flowed switch as they stood then. capture() takes
// them in the order a new e-mail reads them; Email2::createNewDefault builds from them later
// the e-mail that would have been built at that moment.
class _vmNewEmailMoment {
public:
    _vmNewEmailMoment() : m_noFlowed(false) {}
    void capture();

    VelmoraSysTime m_created;
    StringBuffer m_dateField;
    bool m_noFlowed;
};

class Email2 : public NonRefCountedObj {
public:
    static const uint32_t kEmailMagic = 0xf592c107;
    enum Kind { kMixed = 1, kAlternative = 2, kRelated = 3, kDigest = 4, kReport = 5 };
    enum Recip { kTo = 1, kCc = 2, kBcc = 3 };

    // A complete empty e-mail on its own shared state.
    Email2();
    // A complete empty e-mail on the given shared state.
    explicit Email2(_vmEmailCommon &common);
    // A bare node: empty e-mail header, no content fields.
    Email2(_vmEmailCommon &common, int bare);
    ~Email2() override;

    static Email2 *createNewObject(_vmEmailCommon &common);
    static Email2 *createNewObject0(_vmEmailCommon &common);
    static Email2 *createNewObject00();
    // The complete empty e-mail (as createNewObject) as it would have been made at moment.
    static Email2 *createNewDefault(_vmEmailCommon &common, const _vmNewEmailMoment &moment);
    static Email2 *createEmptyMultipart(_vmEmailCommon &common, const char *type, LogBase &log);

    bool isValidEmail() const { return m_magic == kEmailMagic; }
    _vmEmailCommon *getCommon() const { return m_common; }

    // ---- tree ----
    int getNumParts() const;
    Email2 *getPart(int i) const;
    void insertSubPartAtIndex(Email2 *part, int i);
    Email2 *extractSubpartByIndex(int i);
    // Puts part in slot i in place of the pointer there, which is not deleted (the caller
    // took it); false for an index out of range or a null part.
    bool replacePartAt(int i, Email2 *part);
    void removeAllSubparts();
    // Exchange the sub-part lists, respectively the content-type records (header fields are
    // not touched), of the two nodes.
    void swapChildren(Email2 &other);
    void swapContentType(Email2 &other);
    const DataBuffer *getNonMultipartBody3() const { return isValidEmail() ? &m_body : nullptr; }
    void setBodyDb(const DataBuffer &data);

    // ---- roles ----
    bool equalsContentType(const char *type) const;
    bool isMultipart() const;
    bool isMultipartMixed() const;
    bool isMultipartMixedForAttachmentPurposes() const;
    bool isMultipartAlternative() const { return equalsContentType("multipart/alternative"); }
    bool isMultipartRelated() const { return equalsContentType("multipart/related"); }
    bool isMultipartDigest() const { return equalsContentType("multipart/digest"); }
    bool isMultipartReport() const { return equalsContentType("multipart/report"); }
    bool isMultipartFax() const { return equalsContentType("multipart/fax-message"); }
    bool isAttachedMessage() const { return equalsContentType("message/rfc822"); }
    bool isReportPart() const;
    bool isStrictAttachment(LogBase *log) const;
    bool isNotAlternativeBody() const;
    bool isEmailAttachment(bool underMixed, LogBase &log) const;
    bool isOfKind(int kind) const;
    Email2 *findMultipartEnclosure(int kind, int depth);
    // The same search; with verbose logging the kind asked for and the media type of the
    // enclosure found (or that none was) are logged.
    Email2 *findMultipartEnclosure(int kind, int depth, LogBase &log);
    Email2 *findMultipartEnclosureV2(int kind, int depth, _vmParentEmailPtr &where);
    Email2 *findContentType(const char *type);

    // ---- shared state ----
    int get_charset_codepage() const;
    const char *get_charset_name() const;
    void use_codepage(int cp);
    bool getSendSigned() const { return isValidEmail() && m_common && m_common->m_sendSigned; }
    bool getSendEncrypted() const { return isValidEmail() && m_common && m_common->m_sendEncrypted; }
    void setSendSigned(bool b);
    void setSendEncrypted(bool b);
    bool getReceivedSigned() const;
    bool getReceivedEncrypted() const;
    void accumulateSecurityInfo(bool secured, bool sigsValid, bool decrypted, int nSigned, int nEncrypted);
    int getIdOnServer() const { return (isValidEmail() && m_common) ? m_common->m_idOnServer : -1; }
    void setIdOnServer(int id)
    {
        if (isValidEmail() && m_common)
            m_common->m_idOnServer = id;
    }
    // The "X-UIDL" field (trimmed); false when it is absent or empty.
    bool getUidlUtf8(StringBuffer &out) const;

    // ---- certificates of the shared state, held as DER bytes (see _vmEmailCertSlots) ----
    int getNumSignedBy() const;
    int getNumEncryptedBy() const;
    bool getSignedBy(int i, DataBuffer &der) const;
    bool getEncryptedBy(int i, DataBuffer &der) const;
    bool addSignedBy(const DataBuffer &der);
    bool addEncryptedBy(const DataBuffer &der);
    bool setSigningCert(const DataBuffer &der);
    bool getSigningCert(DataBuffer &der) const;
    bool addEncryptCert(const DataBuffer &der);
    bool setEncryptCert(const DataBuffer &der);
    void clearEncryptCerts();
    bool getEncryptCert(DataBuffer &der) const;

    // ---- diagnostics ----
    // The tree into the log: one context per node named after its media type ("/" as "_")
    // with From, Subject, ContentTransferEncoding, Filename, Name (when set) and bodySize.
    void logEmailStructure(StringBuffer &scratch, LogBase &log);

    // ---- cloning and sizes ----
    // A deep copy of this subtree on a new shared state; with shareLargeBodies the image and
    // PDF bodies borrow this tree's bytes (the clone must then not outlive this tree).
    Email2 *clone_v3(bool shareLargeBodies, LogBase &log);
    Email2 *cloneAndReplace_v3(bool shareLargeBodies, ExtPtrArray &pairs, LogBase &log);
    // Replaces text (StringPair key by value) in text bodies, header fields and addresses of
    // this subtree.
    void replaceStrings(ExtPtrArray &pairs, LogBase &log);
    unsigned getEmailSize();
    unsigned getSendCost();

    // ---- headers (Email2Header.cpp) ----
    bool getHeaderFieldUtf8(const char *name, StringBuffer &out) const;
    bool hasHeaderField(const char *name) const;
    bool setHeaderField(const char *name, const char *value, LogBase &log)
    {
        return setHeaderField_a(name, value, false, log);
    }
    bool setHeaderField_a(const char *name, const char *value, bool prepend, LogBase &log);
    bool addHeaderField2_a(const char *name, const char *value, bool prepend, LogBase &log);
    void removeHeaderField(const char *name, LogBase &log);
    bool getSubjectUtf8(StringBuffer &out) const { return getHeaderFieldUtf8("Subject", out); }

    // ---- recipients ----
    bool addRecipient(int kind, const char *name, const char *address, LogBase &log);
    int addMultipleRecip(int kind, const char *text, LogBase &log);
    int getNumRecipients(int kind) const;
    bool getRecipientNameUtf8(int kind, int i, StringBuffer &out) const;
    bool getRecipientAddrUtf8(int kind, int i, StringBuffer &out) const;
    bool getAllRecipients(int kind, StringBuffer &out, LogBase &log);
    bool getAllRecipientAddresses(StringBuffer &out) const;
    void clearRecipients(int kind, LogBase &log);
    void clearBccFromHeader() { if (isValidEmail()) m_header.removeMimeField("bcc", true); }
    // Removes every top-level header field whose name begins with prefix (case ignored).
    void removeFieldsBeginningWith(const char *prefix)
    {
        if (isValidEmail())
            m_header.removeHeadersBeginningWith(prefix);
    }
    // Appends every distinct address of the To, CC and BCC lists (case ignored), after the
    // replacements of pairs (find, replace; may be null).
    bool getAllRecipientAddressesA(ExtPtrArraySb &out, ExtPtrArray *pairs, LogBase &log);
    void copyRecipients(Email2 &other, LogBase &log);
    bool getFromFullUtf8(StringBuffer &out, LogBase &log);

    // ---- sender, reply-to, date, identifiers ----
    bool setFromFullUtf8(const char *text, LogBase &log);
    void setFromName(const char *name, LogBase &log);
    bool setFromAddr(const char *address, LogBase &log);
    bool getFromAddrUtf8(StringBuffer &out) const;
    bool getFromNameUtf8(StringBuffer &out) const;
    bool getSmtpReversePathUtf8(StringBuffer &out, LogBase &log);
    bool setReplyToUtf8(const char *value, LogBase &log);
    bool setDate(const char *text, LogBase &log);
    void resetDate(LogBase &log);
    void getDate(VelmoraSysTime &out) const { out.copyFrom(m_date); }
    bool generateMessageID(LogBase &log);
    void removeHdrsForwRepl(LogBase &log);
    void copyHeader(Email2 &other, LogBase &log);
    bool copyHeadersForMultipartSigned(const MimeHeader &header, LogBase &log);
    bool setAttachmentHeader(int i, const char *name, const char *value, LogBase &log);
    bool setRelatedHeader(int i, const char *name, const char *value, LogBase &log);
    bool getRecipientFullUtf8(int kind, int i, StringBuffer &out, LogBase &log) const;
    void genEmailFilename(StringBuffer &out);
    static void genEmailFilename2(const VelmoraSysTime &t, StringBuffer &out);

    // ---- content fields (Email2Body.cpp) ----
    bool setContentTypeUtf8(const char *type, const char *name, const char *protocol, const char *micalg,
                            int codePage, const char *boundary, const char *smimeType, const char *typeParam,
                            LogBase &log);
    void refreshContentTypeHeader(LogBase &log);
    void getContentType(StringBuffer &out) const;
    void setContentSubtype(const char *typeParam, LogBase &log);
    void setMicalg(const char *micalg, LogBase &log);
    // The built-in extension table: the media type of an extension (appended; first letter
    // compared exactly, the rest ignoring case), the extension of a media type (appended).
    static void getTypeFromExtension(const char *ext, StringBuffer &out);
    static bool getExtensionFromType(const char *type, StringBuffer &out);
    void setContentEncodingNonRecursive(const char *enc, LogBase &log);
    void setEncodingViaCodePage(int codePage, LogBase &log);
    void safeguardBodies(LogBase &log);
    void setContentEncodingRecursive(const char *enc, LogBase &log);
    bool hasPlainTextBody() { return findPlainTextPart() != nullptr; }
    bool hasHtmlBody() { return findHtmlPart() != nullptr; }
    static Email2 *createCalendarAlternativeUtf8(_vmEmailCommon &common, DataBuffer &body, const char *method,
                                                 int codePage, LogBase &log);
    void checkFixEmailTextBody(LogBase &log);
    void checkFixNotReallyHtml();
    void setContentDispositionUtf8(const char *disposition, const char *filename, LogBase &log);
    // The disposition with the stored filename; the filename with the stored disposition.
    void setContentDisposition1(const char *disposition, LogBase &log);
    void setFilenameUtf8(const char *filename, LogBase &log);
    void setContentId(const char *id, LogBase &log);
    bool generateContentId(LogBase &log);

    // ---- bodies and alternatives ----
    bool getEffectiveBodyData(DataBuffer &out) const;
    // The part whose body is the effective body (this part or a descendant), or null;
    // reachedLeaf (when given) tells whether the walk ended at a part without sub-parts (whose
    // application, image, video and audio bodies do not count) or at a child of such a part.
    const Email2 *effectiveBodyPart(bool *reachedLeaf = nullptr) const;
    // The effective body (replacing out), converted from UTF-8 to codePage when that is above
    // 0 and not 65001; top is not used.
    bool getEffectiveBodyMb(Email2 *top, int codePage, DataBuffer &out) const;
    // The effective body of the i-th alternative (counted from top), appended; the Mb form
    // then converts it as getEffectiveBodyMb does. False when there is no such alternative.
    bool getAlternativeBodyData(Email2 *top, int i, DataBuffer &out);
    bool getAlternativeBodyMb(Email2 *top, int i, DataBuffer &out, int codePage);
    // The HTML (plain-text) body in quoted-printable form, appended; unused is not touched.
    static bool getHtmlBodyQP(Email2 *email, StringBuffer &out, StringBuffer &unused, LogBase &log);
    static bool getPlainTextBodyQP(Email2 *email, StringBuffer &out, StringBuffer &unused, LogBase &log);
    // Gives node a new body (taken over from body), type and transfer encoding.
    static bool replaceEmailBody(Email2 *node, DataBuffer &body, bool isText, int codePage, const char *type,
                                 LogBase &log);
    // Replaces the body of the enclosure's first child of that type that is not a strict
    // attachment, or adds a new child: text/plain first, text/html first when htmlFirst, any
    // other type last. out (may be null) gets the node or null.
    bool replaceOrAddNonMultipart(Email2 *enclosure, bool htmlFirst, DataBuffer &body, bool isText,
                                  const char *type, Email2 **out, LogBase &log);
    void enumerateAlternatives(Email2 *top, ExtPtrArray &list);
    int getNumAlternatives();
    Email2 *getAlternative(int i);
    Email2 *getAlternativeByContentType(const char *type);
    Email2 *findHtmlPart();
    Email2 *findPlainTextPart();
    bool getPlainTextBodyUtf8(StringBuffer &out);
    bool getHtmlBodyUtf8(StringBuffer &out);
    bool convertToMultipartX(const char *multipartType, LogBase &log);
    bool addAlternativeEnclosure(LogBase &log);
    Email2 *createNonMultipart(DataBuffer &body, bool isText, int codePage, const char *type, LogBase &log);
    bool chooseCharsetIfNecessary(const DataBuffer &utf8, LogBase &log);
    bool prepHtmlBody(DataBuffer &html, LogBase &log);
    bool setBody(DataBuffer &bytes, bool isText, StringBuffer &contentType, Email2 **found, LogBase &log);
    bool addAlternativeBody(DataBuffer &bytes, bool isText, StringBuffer &contentType, Email2 **found,
                            LogBase &log);

    // ---- attachments, related items, messages (Email2Attach.cpp) ----
    int getNumAttachments(LogBase &log);
    Email2 *getAttachment(int i, LogBase &log);
    Email2 *extractAttachment(int i, LogBase &log);
    bool dropSingleAttachment(int i, LogBase &log);
    void dropAttachments(LogBase &log);
    bool attachmentIterate2(bool underMixed, ExtPtrArray &list, int target, LogBase &log);
    bool addAttachment(Email2 *part, StringBuffer &outType, LogBase &log);
    bool addDataAttachmentUtf8(const char *name, const char *contentType, int codePage, const DataBuffer &data,
                               StringBuffer &outType, LogBase &log);
    static Email2 *createAttachmentFromDataUtf8(_vmEmailCommon &common, const char *name, const char *contentType,
                                                const unsigned char *bytes, unsigned length, LogBase &log);
    bool addFileAttachmentX(const char *path, const char *contentType, StringBuffer &outType, LogBase &log);
    static Email2 *createAttachmentFromFileX(_vmEmailCommon &common, const char *path, const char *contentType,
                                             LogBase &log);
    static Email2 *createRelatedFromFileUtf8(_vmEmailCommon &common, const char *path, const char *contentType,
                                             LogBase &log);
    bool fixRelated(LogBase &log);
    bool getAttachedMessageAttr(int i, int &counter, const char *field, const char *attr, StringBuffer &out);
    bool removeAttachedMessage(int i);
    void removeAttachedMessages();
    bool removeAlternative(const char *type, LogBase &log);
    Email2 *ensureAlternativeEnclosure(LogBase &log);
    bool addReplaceAlternative(Email2 *node, const char *type, LogBase &log);
    bool getDeliveryStatusContent(StringBuffer &out, LogBase &log);
    static Email2 *createRfc822AttachedMessage(_vmEmailCommon &common, const DataBuffer &mime, LogBase &log);
    bool attachMessage(const DataBuffer &mime, LogBase &log);
    int getNumAttachedMessages(LogBase &log);
    int getNumReports() const;
    bool getReport(int i, StringBuffer &out) const;
    int getNumDigests() const;
    static Email2 *createRelatedFromDataUtf8(_vmEmailCommon &common, const char *name, const char *contentType,
                                             const DataBuffer &data, LogBase &log);
    static Email2 *createRelatedFromDataNoCid(_vmEmailCommon &common, const char *name, const DataBuffer &data,
                                              LogBase &log);
    void addRelatedContent(Email2 *item, LogBase &log);
    int getNumRelatedItems();
    Email2 *getRelatedItem(int i);
    static Email2 *createRelatedFromFileNoCid(_vmEmailCommon &common, const char *path, const char *name,
                                              LogBase &log);
    // Deletes the strict attachments the HTML does not refer to by Content-ID (this node's
    // children, then those of its multipart/related and multipart/mixed children).
    void dropAttachmentsForTempMht(const char *html, LogBase &log);
    bool dropRelatedItem(int i);
    void dropRelatedItems();

    // ---- from MIME (Email2FromMime.cpp) ----
    // The certificates argument (may be null: no keys to decrypt with) is the repository
    // used to decrypt and to verify while S/MIME layers are unwrapped.
    // A new part tree for the entity and its sub-entities on the shared state; takeBody moves
    // the decoded bodies out of the MIME tree; unwrap removes S/MIME layers (never below a
    // multipart/mixed). Null when a part cannot be allocated, or with the reason logged when
    // the tree is nested more deeply or has more parts than the MIME reader accepts.
    static Email2 *createFromMimeObject2(_vmEmailCommon &common, MimeMessage2 &mime, bool takeBody, bool unwrap,
                                         LogBase &log, SystemCerts *certs);
    // Internal switch (default off): when set, every part's header is built by parsing the
    // MIME entity's written header text again instead of from its parsed fields. Both give
    // the same header; the switch lets the tests compare the two.
    static void setHeaderFromWrittenText(bool on);
    // Internal switch (default on): a part's Content-Type charset is taken from the MIME
    // entity's own load of the same value instead of parsing the value again. Both give the
    // same charset; the switch lets the tests compare the two.
    static void setContentTypeCharsetMemo(bool on);
    // Parse, pre-process, build (bytes also merge sibling related parts). clearInput empties
    // the caller's text or bytes once parsed; textIsUtf8: the header text is UTF-8.
    static Email2 *createFromMimeDb(_vmEmailCommon &common, DataBuffer &bytes, bool clearInput, bool unwrap,
                                    SystemCerts *certs, LogBase &log, bool textIsUtf8);
    static Email2 *createFromMimeText2(_vmEmailCommon &common, StringBuffer &text, bool clearInput, bool unwrap,
                                       SystemCerts *certs, LogBase &log, bool textIsUtf8);
    static Email2 *createFromMimeText2a(_vmEmailCommon &common, const char *text, unsigned len, SystemCerts *certs,
                                        LogBase &log, bool textIsUtf8);
    // A POP3 RETR reply: the final CR LF "." CR LF and the dot-stuffing are removed first.
    // The first line is unstuffed as every other line is (RFC 1939 section 3).
    // A POP3 transfer to MIME bytes in place: a final terminator line removed (a transfer of
    // the terminator alone becomes empty), then one "." taken from every line beginning "..".
    static void unstuffPop3Transfer(DataBuffer &bytes);
    static Email2 *createFromPop3(_vmEmailCommon &common, const DataBuffer &reply, bool unwrap, SystemCerts *certs,
                                  LogBase &log);
    // Repairs of a freshly parsed tree: repeated To/Cc/Bcc collapsed, a lone attachment put
    // under multipart/mixed, a mixed plain-text and HTML pair made alternative.
    static void loadFromMimeTextProcessing(MimeMessage2 &root, LogBase &log);
    // multipart/related holding the multipart/alternative is turned inside out so that the
    // alternative is outermost (called on the root after loading).
    bool checkFixAltRelatedNesting(LogBase &log);
    // The index-th attached message (counter: the caller starts it at 0), parsed into a new
    // e-mail on the same shared state.
    Email2 *getAttachedMessage(int index, int &counter, SystemCerts *certs, LogBase &log);
    Email2 *getNthDigest(int index, SystemCerts *certs, LogBase &log);
    // Fills the e-mail from a text that carries uuencoded files (false when it carries none).
    static bool splitOutlookHtmlUU(const StringBuffer &text, Email2 &email, LogBase &log);
    void checkFixUnicodeHtml(LogBase &log);

    // ---- XML form (Email2Xml.cpp) ----
    // The tree as a "mime_message" document (bodies safeguarded first); the declaration only
    // when asked. Bodies that XML text cannot carry go as base64 with encoding="base64".
    bool getEmailXml(bool emitXmlDecl, StringBuffer &out, LogBase &log);
    bool getEmailXmlR(ClsXml &node, LogBase &log);
    // The first "mime_message" element of the XML read back into a new e-mail.
    static Email2 *createFromXml(_vmEmailCommon &common, const StringBuffer &xml, SystemCerts *certs, LogBase &log);

    // ---- AES body encryption (Email2Aes.cpp) ----
    // Every non-empty body (the part before its sub-parts) encrypted and base64-encoded, the
    // former transfer encoding kept in "x-original-encoding"; stops at the first failure.
    bool aesStandardEncryptAnsi(_vmCrypt &cipher, _vmSymSettings &settings, LogBase &log);
    // The reverse; bodiesAreRaw: the bodies are the encrypted bytes, not their base64 text.
    bool aesStandardDecryptAnsi(_vmCrypt &cipher, bool bodiesAreRaw, _vmSymSettings &settings, LogBase &log);

    // ---- delivery-status data and lookups (Email2Report.cpp) ----
    // The value of the named field of the delivery-status (or disposition-notification or
    // feedback-report) part, its groups read as one header; true when it is not empty.
    bool getDeliveryStatusInfo(const char *name, StringBuffer &out, LogBase &log);
    // Every Final-Recipient value without its "RFC822;" prefix, appended.
    bool getDsnFinalRecipients(ExtPtrArraySb &out, LogBase &log);
    // The index-th leaf of the type (breadth first below this part), or null; count gets the
    // matches met (all of them when none is returned).
    Email2 *getNthPartOfType(int index, const char *type, bool inlineOnly, bool excludeAttachments, int &count,
                             LogBase &log);
    // The part's file name: file name, name parameter, Content-Location, or "attachedFile."
    // with the type's extension; encoded words and ISO-2022-JP decoded. Appended.
    bool getFilenameUtf8(StringBuffer &out, LogBase &log);
    // Directories stripped from the file names and name parameters of the whole tree.
    void removeAttachmentPaths(LogBase &log);

    // ---- reply and forward (Email2Reply.cpp), applied to a copy of the e-mail ----
    void convertToReply(LogBase &log);
    void convertToForward(LogBase &log);

    // ---- S/MIME forms for sending (Email2Smime.cpp) ----
    // Each returns a new tree on the same shared state (the source is left as it was), or
    // null with the reason logged. The signing certificate is the shared state's (looked up
    // in the repository by issuer and serial, so that the repository's private key signs),
    // else the repository's certificate for the From address, which is then kept. The digest
    // is the root's micalg ("sha1" when empty). certs may be null (an empty repository).
    Email2 *createMultipartSigned(bool includeChain, bool includeRoot, bool pss, _clsCades &cades,
                                  const char *sigFilename, SystemCerts *certs, LogBase &log);
    Email2 *createSignedData(bool includeChain, bool includeRoot, bool pss, _clsCades &cades, const char *p7mFilename,
                             SystemCerts *certs, LogBase &log);
    // Recipients: the shared state's explicit encryption certificates, else the repository's
    // certificates of every To, Cc and Bcc address (all must be found). cipherId 2 AES, 7 DES
    // (triple DES unless keyLength is 40 or 56), 8 RC2; pkcs15 chooses rsaEncryption key
    // transport, otherwise RSAES-OAEP with the two hashes.
    Email2 *createPkcs7Mime(int cipherId, int keyLength, int oaepHash, int oaepMgfHash, bool pkcs15,
                            const char *p7mFilename, SystemCerts *certs, LogBase &log);

    // ---- RFC 2047 encoded words ----
    static bool bEncodeData(const void *data, unsigned len, const char *charset, StringBuffer &out);
    static bool qEncodeData(const void *data, unsigned len, const char *charset, StringBuffer &out);
    static bool qbEncodeData(const void *data, unsigned len, const char *charset, StringBuffer &out);

    // ---- MIME writer (Email2Mime.cpp) ----
    // The body in its transfer encoding ("base64", "quoted-printable", else as it is unless
    // it holds a NUL byte, then base64).
    bool getMimeBodyEncodedUtf8(StringBuffer &out, LogBase &log);
    // Writes this part (and its subtree) as MIME text into out. dotStuff doubles a "." at the
    // start of every body line (SMTP DATA); headers whose names begin with excludedPrefix (any
    // case) are left out; eightBitToQp switches "8bit" parts to quoted-printable (not below a
    // message/rfc822 part); contentFieldsOnly writes only the three content fields of the top
    // part. Callers pass depth 0.
    bool assembleMimeBody2(StringBuffer &out, bool dotStuff, const char *excludedPrefix, LogBase &log, int depth,
                           bool eightBitToQp, bool contentFieldsOnly);
    // The same, streamed to an output one part at a time, and bodies larger than a block in
    // blocks (the SMTP sender's road); the text is the same as assembleMimeBody2 gives.
    bool writeMimeToOutput(_vmOutput &output, _vmIoParams &io, bool dotStuff, const char *excludedPrefix,
                           LogBase &log);
    // The road of the e-mail getters: safeguard the bodies, then write with no flags.
    bool getMimeSb3(StringBuffer &out, const char *excludedPrefix, LogBase &log);
    // Doubles the "." at the start of the text and after every LF (RFC 5321 4.5.2).
    static void dotStuff(const char *data, unsigned len, bool atLineStart, StringBuffer &out);

    // ---- node data ----
    MimeHeader m_header;
    _vmContentType m_contentType;
    StringBuffer m_disposition;
    StringBuffer m_filename;
    StringBuffer m_encoding;
    StringBuffer m_contentId;
    DataBuffer m_body;
    int m_attachCodePage;
    ExtPtrArray m_toAddrs;
    ExtPtrArray m_ccAddrs;
    ExtPtrArray m_bccAddrs;
    _vmEmailAddress m_fromAddr;
    VelmoraSysTime m_date;

private:
    // The running counts of one build from MIME.
    struct BuildLimits {
        int parts;
        bool limitHit;
        BuildLimits() : parts(0), limitHit(false) {}
    };
    static Email2 *createFromMimeR(_vmEmailCommon &common, MimeMessage2 &mime, bool takeBody, bool unwrap,
                                   SystemCerts *certs, LogBase &log, int depth, BuildLimits &limits);
    static Email2 *buildFromParsed(_vmEmailCommon &common, MimeMessage2 &mime, bool unwrap, SystemCerts *certs,
                                   LogBase &log);
    void unwrapEntity(MimeMessage2 &mime, SystemCerts *certs, LogBase &log);
    bool smimeContentText(const char *excludedPrefix, StringBuffer &out, LogBase &log);
    bool findSigningCert(SystemCerts &repo, const char *missingText, ExtPtrArray &signers, LogBase &log);
    bool signContent(const StringBuffer &content, bool detached, bool includeChain, bool includeRoot, bool pss,
                     _clsCades &cades, ExtPtrArray &signers, SystemCerts &repo, DataBuffer &cms, LogBase &log);
    Email2 *smimeCarrier(const char *smimeType, const char *micalg, const char *fileName, DataBuffer &body,
                         LogBase &log);
    void copyAddressesFrom(const Email2 &other);
    void convertToReplyOrForward(bool reply, LogBase &log);
    void detectBodyCharset(MimeMessage2 &mime, LogBase &log);
    void mergeSiblingRelated();
    Email2 *parseAttachedMessage(SystemCerts *certs, LogBase &log);
    Email2 *attachedMessageR(int index, int &counter, SystemCerts *certs, LogBase &log, int depth);

    void initBare(_vmEmailCommon &common);
    // The default header; dateField: the text of its Date field.
    void initComplete(const char *dateField, LogBase &log);
    ExtPtrArray *recipList(int kind);
    const ExtPtrArray *recipList(int kind) const;
    bool writeAddressList(ExtPtrArray &list, StringBuffer &out, LogBase &log);
    void updateFromInHeader(LogBase &log);
    // Writes From, To, Cc and Reply-To again in the e-mail's charset (their display names
    // are held as encoded words of the charset they were set in).
    void reencodeAddressFields(LogBase &log);
    bool replaceField(const char *name, const char *value, LogBase &log);
    void relatedEnclosure(Email2 *&enclosure, int &offset);
    bool assemble(StringBuffer &out, _vmOutput *output, _vmIoParams *io, bool dotStuffing, const char *excludedPrefix,
                  LogBase &log, int depth, bool eightBitToQp, bool contentFieldsOnly);
    bool getEncodedBody(const DataBuffer &body, StringBuffer &out, _vmOutput *output, _vmIoParams *io,
                        bool isTextPart, bool dotStuffing, LogBase &log);
    static bool writeBodyInBlocks(const DataBuffer &body, const StringBuffer &encoding, _vmOutput &output,
                                  _vmIoParams &io, bool isTextPart, bool dotStuffing, LogBase &log);
    static void replaceHtmlCharsetMeta(StringBuffer &html, const char *charsetName, LogBase &log);
    static bool bodyQp(Email2 *email, const char *type, StringBuffer &out, LogBase &log);
    static Email2 *createPartBase(_vmEmailCommon &common, LogBase &log);
    int countRole(bool (Email2::*role)() const) const;
    Email2 *cloneOnto(_vmEmailCommon &common, bool shareLargeBodies, LogBase &log);

    uint32_t m_magic;
    _vmEmailCommon *m_common;
    ExtPtrArray m_subParts;
};

} // namespace velmora
