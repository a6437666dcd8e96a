#pragma once

#include "../api/VmMultiByteBase.h"
#include "../system/WinTime.h"

class VmBinData;
class VmByteData;
class VmCert;
class VmCertChain;
class VmDateTime;
class VmPrivateKey;
class VmString;
class VmStringArray;
class VmStringBuilder;
class VmTask;
class VmXmlCertVault;

// The properties whose meaning is not in their names:
// - SendSigned, SendEncrypted: S/MIME signing with the signing certificate and encryption for
//   every recipient's certificate, applied when a mail manager sends the e-mail. They do not
//   change GetMime, SaveEml or the other writers: to write a protected message, convert the
//   MIME with VmMime (ConvertToSigned, Encrypt).
// - SigningHashAlg: the digest of S/MIME signatures, "sha256" by default; also "sha1" (old
//   readers only), "sha384", "sha512". SigningAlg: "PKCS1-V1_5" (default) or "RSASSA-PSS" (any
//   name containing "pss") for RSA keys.
// - Pkcs7CryptAlg and Pkcs7KeyLength: the content cipher of S/MIME encryption, "aes" and 128 by
//   default; OaepPadding (false by default) wraps the key with RSA-OAEP using OaepHash and
//   OaepMgfHash instead of PKCS#1 v1.5.
// - ReceivedSigned, ReceivedEncrypted, SignaturesValid, Decrypted, SignedBy, EncryptedBy: what
//   loading a protected message found; SignaturesValid is false when any signature failed.
//   Decryption needs the recipient's key: a PFX source, a vault or SetDecryptCert2 first.
// - BounceAddress: the SMTP reverse path (MAIL FROM) a mail manager sends with, when it differs
//   from From; kept in a "VMX-Bounce-Address" field, which is removed before sending.
// - PrependHeaders: header fields added later go before the existing ones (Received style).
// - OverwriteExisting: saving attachments replaces files of the same name (default true);
//   otherwise a new name is chosen. UnpackUseRelPaths: unpacked HTML refers to its parts by
//   relative paths.

// Text properties read and written: X(Name, lowerCaseForm).
#define VMEMAIL_RW_TEXT(X)                                                                                             \
    X(Body, body)                                                                                                      \
    X(BounceAddress, bounceAddress)                                                                                    \
    X(Charset, charset)                                                                                                \
    X(EmailDateStr, emailDateStr)                                                                                      \
    X(FileDistList, fileDistList)                                                                                      \
    X(From, vm_from)                                                                                                   \
    X(FromAddress, fromAddress)                                                                                        \
    X(FromName, fromName)                                                                                              \
    X(LocalDateStr, localDateStr)                                                                                      \
    X(Mailer, mailer)                                                                                                  \
    X(OaepHash, oaepHash)                                                                                              \
    X(OaepMgfHash, oaepMgfHash)                                                                                        \
    X(Pkcs7CryptAlg, pkcs7CryptAlg)                                                                                    \
    X(PreferredCharset, preferredCharset)                                                                              \
    X(ReplyTo, replyTo)                                                                                                \
    X(Sender, sender)                                                                                                  \
    X(SigningAlg, signingAlg)                                                                                          \
    X(SigningHashAlg, signingHashAlg)                                                                                  \
    X(Subject, subject)

// Read-only text properties.
#define VMEMAIL_RO_TEXT(X)                                                                                             \
    X(EncryptedBy, encryptedBy)                                                                                        \
    X(Header, header)                                                                                                  \
    X(SignedBy, signedBy)                                                                                              \
    X(Uidl, uidl)

// Bool properties read and written, and read-only.
#define VMEMAIL_RW_BOOL(X)                                                                                             \
    X(OaepPadding)                                                                                                     \
    X(OverwriteExisting)                                                                                               \
    X(PrependHeaders)                                                                                                  \
    X(ReturnReceipt)                                                                                                   \
    X(SendEncrypted)                                                                                                   \
    X(SendSigned)                                                                                                      \
    X(UnpackUseRelPaths)
#define VMEMAIL_RO_BOOL(X)                                                                                             \
    X(Decrypted)                                                                                                       \
    X(ReceivedEncrypted)                                                                                               \
    X(ReceivedSigned)                                                                                                  \
    X(SignaturesValid)

// Read-only int properties.
#define VMEMAIL_RO_INT(X)                                                                                              \
    X(NumAlternatives)                                                                                                 \
    X(NumAttachedMessages)                                                                                             \
    X(NumAttachments)                                                                                                  \
    X(NumBcc)                                                                                                          \
    X(NumCC)                                                                                                           \
    X(NumDaysOld)                                                                                                      \
    X(NumDigests)                                                                                                      \
    X(NumHeaderFields)                                                                                                 \
    X(NumRelatedItems)                                                                                                 \
    X(NumReplacePatterns)                                                                                              \
    X(NumReports)                                                                                                      \
    X(NumTo)                                                                                                           \
    X(Size)

// Methods (index, out text): X(Name, getForm, ringForm).
#define VMEMAIL_INDEX_TEXT(X)                                                                                          \
    X(GetAlternativeBody, getAlternativeBody, alternativeBody)                                                         \
    X(GetAlternativeContentType, getAlternativeContentType, alternativeContentType)                                    \
    X(GetAttachedMessageFilename, getAttachedMessageFilename, attachedMessageFilename)                                 \
    X(GetAttachmentContentID, getAttachmentContentID, attachmentContentID)                                             \
    X(GetAttachmentContentType, getAttachmentContentType, attachmentContentType)                                       \
    X(GetAttachmentFilename, getAttachmentFilename, attachmentFilename)                                                \
    X(GetBcc, getBcc, bcc)                                                                                             \
    X(GetBccAddr, getBccAddr, bccAddr)                                                                                 \
    X(GetBccName, getBccName, bccName)                                                                                 \
    X(GetCC, getCC, cC)                                                                                                \
    X(GetCcAddr, getCcAddr, ccAddr)                                                                                    \
    X(GetCcName, getCcName, ccName)                                                                                    \
    X(GetHeaderFieldName, getHeaderFieldName, headerFieldName)                                                         \
    X(GetHeaderFieldValue, getHeaderFieldValue, headerFieldValue)                                                      \
    X(GetRelatedContentID, getRelatedContentID, relatedContentID)                                                      \
    X(GetRelatedContentLocation, getRelatedContentLocation, relatedContentLocation)                                    \
    X(GetRelatedContentType, getRelatedContentType, relatedContentType)                                                \
    X(GetRelatedFilename, getRelatedFilename, relatedFilename)                                                         \
    X(GetReplacePattern, getReplacePattern, replacePattern)                                                            \
    X(GetReplaceString, getReplaceString, replaceString)                                                               \
    X(GetReport, getReport, report)                                                                                    \
    X(GetTo, getTo, to)                                                                                                \
    X(GetToAddr, getToAddr, toAddr)                                                                                    \
    X(GetToName, getToName, toName)

// Methods (text argument, out text).
#define VMEMAIL_ARG_TEXT(X)                                                                                            \
    X(GetAlternativeBodyByContentType, getAlternativeBodyByContentType, alternativeBodyByContentType)                  \
    X(GetDeliveryStatusInfo, getDeliveryStatusInfo, deliveryStatusInfo)                                                \
    X(GetHeaderField, getHeaderField, headerField)                                                                     \
    X(GetReplaceString2, getReplaceString2, replaceString2)

/**
 * VmEmail: the public handle of the e-mail object, a char handle of the
 * VmMultiByteBase pattern (text by the Utf8 flag). It loads and saves e-mails as MIME text,
 * bytes, .eml files and XML; edits recipients, sender, header fields, dates and identifiers;
 * reads and sets bodies and alternatives; adds, reads, saves, zips and drops attachments and
 * related items; reads attached messages and delivery reports; makes replies, forwards, DSNs
 * and MDNs; and holds the S/MIME settings, certificates and AES body encryption.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/api/VmString.h>
 * #include <velmora/email/VmEmail.h>
 *
 * VmEmail email;
 * email.put_Subject("Quarterly figures");
 * email.put_From("Ann Example <ann@example.com>");
 * email.AddTo("Bob Example", "bob@example.com");
 * email.SetHtmlBody("<html><body><p>The figures are attached.</p></body></html>");
 * email.AddPlainTextAlternativeBody("The figures are attached.");
 * VmString contentType;                         // receives the attachment's content type
 * if (!email.AddFileAttachment("figures.xlsx", contentType))
 *     std::printf("%s\n", email.lastErrorText());
 * email.SaveEml("figures.eml");                 // or hand it to VmMailMan to send
 * @endcode
 *
 * Nothing here sends mail: a mail manager (VmMailMan) sends an e-mail, and the settings that
 * only act then are marked so (SendSigned, SendEncrypted, BounceAddress, FileDistList,
 * ReturnReceipt, the replace patterns). Loading is lenient: MIME is parsed as it comes, and
 * signed or encrypted messages are unwrapped on load with the certificates and keys this object
 * holds (see ReceivedSigned and the other results).
 *
 * Indexes (recipients, header fields, alternatives, attachments, related items, attached
 * messages, reports) count from 0; an index out of range gives false or an empty text.
 * Charset arguments take the library's charset names ("utf-8", "iso-8859-1", "windows-1252",
 * "shift_jis", "gb2312", ...).
 *
 * Bool methods set LastMethodSuccess to their result; methods without a result set it to
 * true; property accessors, counters, HasHeaderMatching, UidlEquals, GetImapUid,
 * HasPlainTextBody, HasHtmlBody, GetNumPartsOfType and IsMultipartReport leave it as it is.
 * Methods that return a new handle (owned by the caller) set it true only when they return
 * one. Text results have lower-case forms answering the text from the handle's ring of ten
 * result strings (null when the upper-case form fails). A call on a handle without a valid
 * object answers false, 0, -1 or null.
 */
class VmEmail : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object.
    VmEmail();
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied).
    VmEmail(const VmEmail &);
    VmEmail &operator=(const VmEmail &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmEmail() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmEmail *createNew();

    /// Adopts impl (a velmora::ClsEmail whose reference the handle takes over), releasing the object held; null or
    /// the current object is ignored. For the library's own use (task results, objects returned by other handles).
    void inject(void *impl);
    /// Does nothing for an e-mail (the object holds nothing that needs releasing ahead of its destruction).
    void dispose();

    ///@{
    /// The process-wide bound on the bytes UnzipAttachments may inflate in one call (default 1 GiB), against zip
    /// bombs; 0 or less restores the default.
    static void setUnzipLimit(long long bytes);
    static long long getUnzipLimit();
    ///@}

    // ---- properties ----
#define VMEMAIL_DECL_RW(Name, lower)                                                                                   \
    void get_##Name(VmString &out);                                                                                    \
    const char *lower();                                                                                               \
    void put_##Name(const char *value);
    // Text properties, each a getter into a VmString, a lower-case ring form and a setter; each member is
    // documented below the class.
    VMEMAIL_RW_TEXT(VMEMAIL_DECL_RW)
#undef VMEMAIL_DECL_RW
#define VMEMAIL_DECL_RO(Name, lower)                                                                                   \
    void get_##Name(VmString &out);                                                                                    \
    const char *lower();
    // Read-only text properties, each a getter into a VmString and a lower-case ring form; each member is
    // documented below the class.
    VMEMAIL_RO_TEXT(VMEMAIL_DECL_RO)
#undef VMEMAIL_DECL_RO
#define VMEMAIL_DECL_BOOL_RW(Name)                                                                                     \
    bool get_##Name();                                                                                                 \
    void put_##Name(bool b);
    // Bool properties, each a getter and a setter; each member is documented below the class.
    VMEMAIL_RW_BOOL(VMEMAIL_DECL_BOOL_RW)
#undef VMEMAIL_DECL_BOOL_RW
#define VMEMAIL_DECL_BOOL_RO(Name) bool get_##Name();
    // Read-only bool properties, what loading a protected message found; documented below the class.
    VMEMAIL_RO_BOOL(VMEMAIL_DECL_BOOL_RO)
#undef VMEMAIL_DECL_BOOL_RO
#define VMEMAIL_DECL_INT(Name) int get_##Name();
    // Read-only counts; each member is documented below the class.
    VMEMAIL_RO_INT(VMEMAIL_DECL_INT)
#undef VMEMAIL_DECL_INT
    ///@{
    /// The key length in bits of the S/MIME content cipher (Pkcs7CryptAlg); default 128 (AES takes 128, 192 or
    /// 256).
    int get_Pkcs7KeyLength();
    void put_Pkcs7KeyLength(int n);
    ///@}
    ///@{
    /// Keywords for rare needs: "NO_FORMAT_FLOWED" (process-wide: no Content-Type carries format=flowed; removing
    /// it turns that off again), "LEGACY_AES_DECRYPT" (AesDecrypt reads bodies in the older raw form). Empty by
    /// default.
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *options);
    ///@}
    ///@{
    /// SYSTEMTIME dates: EmailDate reads as local time, is written as UTC; LocalDate is local
    /// time both ways.
    void get_EmailDate(velmora::SYSTEMTIME &out);
    void put_EmailDate(velmora::SYSTEMTIME &in);
    ///@}
    ///@{
    /// The Date as local time, read and written: the setter takes the value as local time and
    /// writes it with the zone's offset at that instant.
    void get_LocalDate(velmora::SYSTEMTIME &out);
    void put_LocalDate(velmora::SYSTEMTIME &in);
    ///@}

    // ---- text results by index or by text ----
#define VMEMAIL_DECL_INDEX(Name, getForm, ring)                                                                        \
    bool Name(int index, VmString &out);                                                                               \
    const char *getForm(int index);                                                                                    \
    const char *ring(int index);
    // Text results by index (from 0), each Name(index, out) with the ring forms getName(index) and name(index);
    // each member is documented below the class.
    VMEMAIL_INDEX_TEXT(VMEMAIL_DECL_INDEX)
#undef VMEMAIL_DECL_INDEX
#define VMEMAIL_DECL_ARG(Name, getForm, ring)                                                                          \
    bool Name(const char *arg, VmString &out);                                                                         \
    const char *getForm(const char *arg);                                                                              \
    const char *ring(const char *arg);
    // Text results by a text argument, each Name(arg, out) with the ring forms getName(arg) and name(arg); each
    // member is documented below the class.
    VMEMAIL_ARG_TEXT(VMEMAIL_DECL_ARG)
#undef VMEMAIL_DECL_ARG

    // ---- loading and saving ----
    ///@{
    /// The e-mail as MIME text, header and bodies with every part (text beyond 7 bits is converted from the
    /// e-mail's charset). The VMX-Bounce-Address field stays in this text; GetMimeBinary and GetMimeBd leave it
    /// out.
    bool GetMime(VmString &out);
    const char *getMime();
    const char *mime();
    ///@}
    ///@{
    /// GetMimeSb appends the MIME text to the builder; GetMimeBinary gives the MIME bytes (false when empty);
    /// GetMimeBd appends those bytes to the object. The two byte forms leave out the VMX-Bounce-Address field.
    bool GetMimeSb(VmStringBuilder &sb);
    bool GetMimeBinary(VmByteData &out);
    bool GetMimeBd(VmBinData &bd);
    ///@}
    ///@{
    /// Replaces the e-mail with one parsed from MIME text (signed and encrypted layers are unwrapped with this
    /// object's certificates and keys). A failed load keeps the previous e-mail.
    bool SetFromMimeText(const char *mimeText);
    bool SetFromMimeSb(VmStringBuilder &sb);
    ///@}
    ///@{
    /// Replaces the e-mail with one parsed from MIME bytes, as SetFromMimeText does. Note: SetFromMimeBytes and
    /// SetFromMimeBd empty the caller's bytes (they are taken over, not copied). SetFromMimeBytes2 reads bytes in
    /// the named charset (converted to UTF-8 first; the caller's bytes are then kept, except for "utf-8" or an
    /// unknown name, which consume them as SetFromMimeBytes does).
    bool SetFromMimeBytes(VmByteData &bytes);
    bool SetFromMimeBytes2(VmByteData &bytes, const char *charset);
    bool SetFromMimeBd(VmBinData &bd);
    ///@}
    /// Loads an .eml file, or MIME text given in place of the path (an argument longer than 1000 bytes or
    /// containing "MIME-Version:" is text). A UTF-16LE file with a byte-order mark is converted. False when the
    /// file cannot be read.
    bool LoadEml(const char *pathOrMime);
    /// Writes the e-mail's MIME to the file, replacing it, and removes the "X-Unsent" field. False for an empty
    /// path or a file that cannot be written.
    bool SaveEml(const char *path);
    ///@{
    /// The e-mail in the library's XML form of MIME (root "mime_message"), as text or written to the file in UTF-8
    /// (replacing it); LoadXml, LoadXmlString and SetFromXmlText read it back.
    bool GetXml(VmString &out);
    const char *getXml();
    const char *xml();
    bool SaveXml(const char *path);
    ///@}
    /// Replaces the e-mail with one read from an XML file of the form GetXml writes (LoadXmlString and
    /// SetFromXmlText: from the text). False when the XML does not convert.
    bool LoadXml(const char *path);
    ///@{
    /// Replaces the e-mail with one read from XML text of the form GetXml writes; the two are the same. False when
    /// the XML does not convert.
    bool LoadXmlString(const char *xml);
    bool SetFromXmlText(const char *xml);
    ///@}
    /// A new, independent copy of the e-mail with its replace patterns, every S/MIME setting (cipher, key length,
    /// hashes, OAEP, signing scheme), PrependHeaders, UnpackUseRelPaths and this object's certificates; the caller
    /// deletes it; null when there is no e-mail or memory runs out.
    VmEmail *Clone();
    /// Sets a mail-merge pair: when a mail manager sends the e-mail, every occurrence of pattern (exact,
    /// case-sensitive) in the header, bodies and recipient addresses is replaced by replacement; the e-mail itself
    /// is not changed. Setting a pattern again replaces its pair (the pair moves to the end). False for an empty
    /// pattern.
    bool SetReplacePattern(const char *pattern, const char *replacement);
    ///@{
    /// A new unique file name for the e-mail: "e_" and its date (YYYYMMDD_HHMMSS), then counters and random
    /// characters, and ".eml". Nothing is written.
    bool GenerateFilename(VmString &out);
    const char *generateFilename();
    ///@}
    ///@{
    /// Writes the HTML body with the related items it refers to (a plain-text body wrapped in `<pre>`) as an MHT file
    /// for viewing: to inPath, or to a new temporary file when inPath is empty, whose path is given back. Writes a
    /// file; the e-mail is not changed.
    bool CreateTempMht(const char *inPath, VmString &outPath);
    const char *createTempMht(const char *inPath);
    ///@}
    /// Repairs named in the text: "FixRelated" (any case) moves related items that stand outside their
    /// multipart/related part back into it. Other names are ignored; false only without an e-mail.
    bool ApplyFixups(const char *fixups);

    // ---- recipients, sender, header fields ----
    ///@{
    /// Adds a recipient (name and address trimmed; a name equal to the address is dropped for To and CC) and
    /// rewrites the To or Cc field. Bcc recipients are kept only in the list, never written in the header: a mail
    /// manager sends to them. False for an empty or invalid address.
    bool AddTo(const char *name, const char *address);
    bool AddCC(const char *name, const char *address);
    bool AddBcc(const char *name, const char *address);
    ///@}
    ///@{
    /// Adds every address of a comma-separated list ("Ann <ann@example.com>, bob@example.com"; semicolons are
    /// accepted when there is no comma). False when the list is empty or holds no valid address.
    bool AddMultipleTo(const char *list);
    bool AddMultipleCC(const char *list);
    bool AddMultipleBcc(const char *list);
    ///@}
    ///@{
    /// Removes every recipient of the kind and its header field.
    void ClearTo();
    void ClearCC();
    void ClearBcc();
    ///@}
    /// Makes the e-mail a new, empty one: recipients, header fields, bodies, attachments, date and charsets go;
    /// PrependHeaders and the replace patterns stay.
    void Clear();
    ///@{
    /// AddHeaderField sets the field (replacing one of that name); AddHeaderField2 adds one more of that name. CR
    /// and LF are removed from the value. "Date", "From", "Reply-To", "Content-ID" and "Content-Type" also update
    /// the e-mail model; "Content-Transfer-Encoding" sets the transfer encoding of every part instead. With
    /// PrependHeaders the field goes first.
    void AddHeaderField(const char *name, const char *value);
    void AddHeaderField2(const char *name, const char *value);
    ///@}
    /// Removes every top-level header field of that name (any case), with what the model derived from it.
    void RemoveHeaderField(const char *name);
    /// Whether a field of that name (any case) has a value matching the pattern ("*" wildcards), ignoring case when
    /// caseInsensitive. LastMethodSuccess untouched.
    bool HasHeaderMatching(const char *name, const char *pattern, bool caseInsensitive);
    ///@{
    /// A header field of the alternative body at index, not decoded; false when the alternative or the field is
    /// missing.
    bool GetAltHeaderField(int index, const char *name, VmString &out);
    const char *getAltHeaderField(int index, const char *name);
    const char *altHeaderField(int index, const char *name);
    ///@}
    /// Appends the field's value converted to the charset (empty or "utf-8": the UTF-8 bytes) to out; nothing for
    /// an absent field. True whenever there is an e-mail.
    bool GetMbHeaderField(const char *name, const char *charset, VmByteData &out);
    ///@{
    /// One RFC 2047 encoded word ("=?charset?Q?...?=" or "=?charset?B?...?="): the String forms convert the text to
    /// the charset first (text for "iso-8859-1" that uses windows-1252's own characters becomes a "windows-1252"
    /// word), the Bytes forms encode the bytes as they are, labelled with the charset. The e-mail is not touched.
    bool QEncodeString(const char *text, const char *charset, VmString &out);
    const char *qEncodeString(const char *text, const char *charset);
    bool BEncodeString(const char *text, const char *charset, VmString &out);
    const char *bEncodeString(const char *text, const char *charset);
    bool QEncodeBytes(VmByteData &bytes, const char *charset, VmString &out);
    const char *qEncodeBytes(VmByteData &bytes, const char *charset);
    bool BEncodeBytes(VmByteData &bytes, const char *charset, VmString &out);
    const char *bEncodeBytes(VmByteData &bytes, const char *charset);
    ///@}
    /// The Date as a new date-time object in UTC (the current time when the e-mail has no valid date; out-of-range
    /// fields are repaired); the caller deletes it.
    VmDateTime *GetDt();
    /// Writes the date-time as the Date field.
    bool SetDt(VmDateTime &dt);
    /// Whether other's Uidl is not empty and equals this one exactly. LastMethodSuccess untouched.
    bool UidlEquals(VmEmail &other);
    /// Adopts the e-mail a finished task returned (false when it returned none).
    bool LoadTaskResult(VmTask &task);
    /// The IMAP UID an IMAP download recorded in the "vmx-imap-uid" field; -1 when there is none or the message was
    /// fetched by sequence number. LastMethodSuccess untouched.
    int GetImapUid();

    // ---- bodies ----
    /// Appends the text to Body (read, append, set).
    void AppendToBody(const char *text);
    ///@{
    /// The plain-text body (CRLF line ends): the top part when it is text/plain, the first part of a
    /// multipart/mixed or multipart/report, or the text/plain alternative; false when there is none.
    bool GetPlainTextBody(VmString &out);
    const char *getPlainTextBody();
    const char *plainTextBody();
    ///@}
    ///@{
    /// The HTML body (CRLF line ends): the top part when it is text/html, else the text/html alternative; false
    /// when there is none.
    bool GetHtmlBody(VmString &out);
    const char *getHtmlBody();
    const char *htmlBody();
    ///@}
    ///@{
    /// Whether GetPlainTextBody or GetHtmlBody would find a body. LastMethodSuccess untouched.
    bool HasPlainTextBody();
    bool HasHtmlBody();
    ///@}
    /// Appends the body bytes of the alternative at index, as stored, to the object.
    bool GetAlternativeBodyBd(int index, VmBinData &bd);
    ///@{
    /// The plain-text or HTML body as bytes in the charset (out replaced; an unknown charset gives UTF-8).
    /// GetMbHtmlBody also rewrites the HTML's charset meta tag to name that charset. False when there is no such
    /// body.
    bool GetMbPlainTextBody(const char *charset, VmByteData &out);
    bool GetMbHtmlBody(const char *charset, VmByteData &out);
    ///@}
    /// The number of leaf parts of the content type (any case); inlineOnly counts only parts with the disposition
    /// "inline", else excludeAttachments leaves out parts with "attachment". -1 for an invalid handle;
    /// LastMethodSuccess untouched.
    int GetNumPartsOfType(const char *contentType, bool inlineOnly, bool excludeAttachments);
    ///@{
    /// The body of the index-th leaf part (from 0) that GetNumPartsOfType counts, as UTF-8 text; false when there
    /// is none.
    bool GetNthTextPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments,
                              VmString &out);
    const char *getNthTextPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments);
    const char *nthTextPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments);
    ///@}
    /// As GetNthTextPartOfType, the body bytes.
    bool GetNthBinaryPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments,
                                VmByteData &out);
    /// Sets the text as the body of the content type ("text/plain" when empty; parameters after ";" are dropped),
    /// replacing the body of that type or adding one.
    void SetTextBody(const char *text, const char *contentType);
    /// Sets the text/html body (replacing the HTML alternative, or adding one beside an existing plain-text body),
    /// editing the HTML where needed so that its charset meta tag agrees with the e-mail's Charset. This call sets
    /// Charset first when it is empty or cannot hold the text ("us-ascii" for ASCII text; for other text "utf-8" once
    /// an ASCII field such as the subject was set, else a charset that holds it, such as "iso-8859-1"). HTML with
    /// non-ASCII text and no charset meta tag gets the missing html, head and body tags and, right after the head
    /// start tag, `<META http-equiv="Content-Type" content="text/html;charset=utf-8">` (naming Charset):
    /// `<p>café</p>` becomes `<html><head><META ...></head><body><p>café</p></body></html>`. Charset meta tags that
    /// name another charset are replaced by that tag, also in ASCII HTML; one that names Charset is kept, with the
    /// missing html, head and body tags added. ASCII HTML without a charset meta tag is kept as given, unless Charset
    /// is other than us-ascii, utf-8, an iso-8859 charset or windows-1250 to windows-1257. GetHtmlBody returns the
    /// HTML as edited, and it is sent so. When Charset is neither "utf-8" nor "us-ascii", writing the e-mail (GetMime,
    /// SaveEml, sending) also gives ASCII HTML the tags, naming the charset the bytes are written in.
    void SetHtmlBody(const char *html);
    ///@{
    /// Sets the text/plain or text/html body from bytes in the charset (converted to UTF-8); false when they do not
    /// convert.
    bool SetMbPlainTextBody(const char *charset, VmByteData &bytes);
    bool SetMbHtmlBody(const char *charset, VmByteData &bytes);
    ///@}
    /// Makes the bytes the e-mail's body with the content type (base64); a non-empty disposition ("attachment",
    /// "inline") is written with the file name.
    bool SetBinaryBody(VmByteData &bytes, const char *contentType, const char *disposition, const char *filename);
    /// Makes the message, converted to the charset, the whole body: application/EDIFACT with the name parameter,
    /// base64, disposition attachment with the file name. Every other part is removed.
    void SetEdifactBody(const char *message, const char *name, const char *filename, const char *charset);
    ///@{
    /// Adds (or replaces) the text/plain or text/html alternative, making the body multipart/alternative.
    bool AddPlainTextAlternativeBody(const char *text);
    bool AddHtmlAlternativeBody(const char *html);
    ///@}
    /// Adds a text/calendar alternative with the iCalendar text and its method ("REQUEST", "CANCEL", "REPLY", ...),
    /// replacing an existing calendar alternative.
    bool AddiCalendarAlternativeBody(const char *text, const char *methodName);
    ///@{
    /// Removes the text/plain or text/html alternative.
    void RemovePlainTextAlternative();
    void RemoveHtmlAlternative();
    ///@}
    /// Moves images embedded in the HTML body as data: URLs (src="data:image/...;base64,...") into related items
    /// and refers to them by "cid:"; true also when there were none. False when there is no HTML body or a data URL
    /// is malformed (images converted before stay converted).
    bool ConvertInlineImages();
    /// Writes the HTML body to unpackDir/htmlFilename (unpackDir empty: ".") and its related items into the
    /// partsDir subdirectory ("html_parts" when empty), the links rewritten to those files (relative paths when
    /// UnpackUseRelPaths). Writes files, replacing files of the same names; false when there is no HTML body or a
    /// file cannot be written.
    bool UnpackHtml(const char *unpackDir, const char *htmlFilename, const char *partsDir);
    ///@{
    /// For serving the e-mail from a web page: writes the related items to saveDir with file names starting with
    /// prefix, and the HTML with links of the form urlPath + file name (a plain-text e-mail becomes `<pre>` text).
    /// AspUnpack writes the HTML to saveDir/prefix + "Email.html"; AspUnpack2 gives it in out (without the document
    /// header) instead. Warning: cleanFiles first deletes every file in saveDir whose name starts with prefix
    /// (refused for an empty prefix).
    bool AspUnpack(const char *prefix, const char *saveDir, const char *urlPath, bool cleanFiles);
    bool AspUnpack2(const char *prefix, const char *saveDir, const char *urlPath, bool cleanFiles, VmByteData &out);
    ///@}

    // ---- attachments, related items, attached messages ----
    ///@{
    /// Adds the file as an attachment, the content type chosen from its extension and given back
    /// ("application/octet-stream" when unknown); false when the file cannot be read.
    bool AddFileAttachment(const char *path, VmString &outContentType);
    const char *addFileAttachment(const char *path);
    ///@}
    /// Adds the file as an attachment with the given content type ("text" alone means text/plain).
    bool AddFileAttachment2(const char *path, const char *contentType);
    ///@{
    /// Adds the bytes as an attachment named filename, with the content type from the name's extension
    /// (AddDataAttachment) or as given.
    bool AddDataAttachment(const char *filename, VmByteData &data);
    bool AddDataAttachment2(const char *filename, VmByteData &data, const char *contentType);
    bool AddAttachmentBd(const char *filename, VmBinData &bd, const char *contentType);
    ///@}
    ///@{
    /// Adds the text as an attachment: in UTF-8, or converted to the charset, with that charset's byte-order mark
    /// where it has one ("no-bom-" before the name suppresses it, "bom-" forces it). Text for "iso-8859-1" that uses
    /// windows-1252's own characters is written and labelled as "windows-1252".
    bool AddStringAttachment(const char *filename, const char *text);
    bool AddStringAttachment2(const char *filename, const char *text, const char *charset);
    ///@}
    /// Adds the MIME bytes as an attached message/rfc822 part.
    bool AttachMessage(VmByteData &mime);
    /// Sets a header field of the attachment at index (nothing for an index out of range).
    void AddAttachmentHeader(int index, const char *fieldName, const char *fieldValue);
    ///@{
    /// The value of a header field of the attachment at index; false when empty or absent.
    bool GetAttachmentHeader(int index, const char *fieldName, VmString &out);
    const char *getAttachmentHeader(int index, const char *fieldName);
    const char *attachmentHeader(int index, const char *fieldName);
    ///@}
    ///@{
    /// One attribute of a header field of the attachment at index (e.g. "Content-Type", "charset"); false when
    /// absent.
    bool GetAttachmentAttr(int index, const char *fieldName, const char *attrName, VmString &out);
    const char *getAttachmentAttr(int index, const char *fieldName, const char *attrName);
    const char *attachmentAttr(int index, const char *fieldName, const char *attrName);
    ///@}
    ///@{
    /// The decoded bytes of the attachment at index (uudecoded when it is so encoded); appended to out or to the
    /// object.
    bool GetAttachmentData(int index, VmByteData &out);
    bool GetAttachmentBd(int index, VmBinData &bd);
    ///@}
    /// The byte count of the attachment at index; -1 for an index out of range, and for a count that does not fit
    /// a signed 32-bit int (2 GiB and more; GetAttachmentBd gives the bytes and their full count).
    int GetAttachmentSize(int index);
    ///@{
    /// The attachment's bytes as text, read in the charset (a byte-order mark, or bytes that are not valid in it,
    /// may make it read otherwise; an unknown name reads utf-8). The CrLf forms make every line end CRLF.
    bool GetAttachmentString(int index, const char *charset, VmString &out);
    const char *getAttachmentString(int index, const char *charset);
    const char *attachmentString(int index, const char *charset);
    bool GetAttachmentStringCrLf(int index, const char *charset, VmString &out);
    const char *getAttachmentStringCrLf(int index, const char *charset);
    const char *attachmentStringCrLf(int index, const char *charset);
    ///@}
    /// Sets the charset parameter of the attachment at index (the bytes are not converted).
    bool SetAttachmentCharset(int index, const char *charset);
    ///@{
    /// Sets the disposition ("attachment", "inline") or the file name of the attachment at index.
    bool SetAttachmentDisposition(int index, const char *disposition);
    bool SetAttachmentFilename(int index, const char *filename);
    ///@}
    /// Removes the attachment at index; false when there is none.
    bool DropSingleAttachment(int index);
    /// Removes every attachment.
    void DropAttachments();
    /// Writes the attachment at index to a file named after it in the directory (created when missing; empty or
    /// ".": the current directory). The name is cleaned of path parts and characters a file name cannot hold (the
    /// e-mail then keeps the cleaned name). An existing file is replaced when OverwriteExisting is true; otherwise
    /// a file with the same contents is kept and a different one gets a new name.
    bool SaveAttachedFile(int index, const char *directory);
    /// SaveAttachedFile for every attachment; false when one fails.
    bool SaveAllAttachments(const char *directory);
    /// Reduces every part's file name and name parameter to the last path component (drops directories a sender put
    /// in).
    void RemoveAttachmentPaths();
    ///@{
    /// Adds the file as a related item (for the HTML body to show, e.g. `<img src="cid:...">`) with a new Content-ID,
    /// given back without "<" and ">"; false when the file cannot be read.
    bool AddRelatedFile(const char *path, VmString &outContentId);
    const char *addRelatedFile(const char *path);
    ///@}
    /// Adds the file as a related item without Content-ID, known by the name the HTML uses for it.
    bool AddRelatedFile2(const char *path, const char *nameInHtml);
    ///@{
    /// Adds the bytes (a VmByteData, the caller's length bytes at data, or a VmBinData) as a related item named
    /// filename, the content type from its extension, with a new Content-ID given back without "<" and ">".
    bool AddRelatedData(const char *filename, VmByteData &data, VmString &outContentId);
    const char *addRelatedData(const char *filename, VmByteData &data);
    bool AddRelatedDataP(const char *filename, const void *data, unsigned long length, VmString &outContentId);
    const char *addRelatedDataP(const char *filename, const void *data, unsigned long length);
    bool AddRelatedBd(const char *filename, VmBinData &bd, VmString &outContentId);
    const char *addRelatedBd(const char *filename, VmBinData &bd);
    ///@}
    ///@{
    /// Adds the bytes as a related item without Content-ID, known by the name the HTML uses for it.
    void AddRelatedData2(VmByteData &data, const char *nameInHtml);
    void AddRelatedData2P(const void *data, unsigned long length, const char *nameInHtml);
    bool AddRelatedBd2(VmBinData &bd, const char *nameInHtml);
    ///@}
    ///@{
    /// Adds the text, converted to the charset as AddStringAttachment2 converts, as a related item with a new
    /// Content-ID given back.
    bool AddRelatedString(const char *nameInHtml, const char *text, const char *charset, VmString &outContentId);
    const char *addRelatedString(const char *nameInHtml, const char *text, const char *charset);
    ///@}
    /// As AddRelatedString, without Content-ID.
    void AddRelatedString2(const char *nameInHtml, const char *text, const char *charset);
    /// Sets a header field of the related item at index (nothing for an index out of range).
    void AddRelatedHeader(int index, const char *fieldName, const char *fieldValue);
    ///@{
    /// One attribute of a header field of the related item at index; false when absent.
    bool GetRelatedAttr(int index, const char *fieldName, const char *attrName, VmString &out);
    const char *getRelatedAttr(int index, const char *fieldName, const char *attrName);
    const char *relatedAttr(int index, const char *fieldName, const char *attrName);
    ///@}
    /// Appends the decoded bytes of the related item at index to out.
    bool GetRelatedData(int index, VmByteData &out);
    ///@{
    /// The related item's bytes read as text in the charset; the CrLf forms turn bare LF into CRLF.
    bool GetRelatedString(int index, const char *charset, VmString &out);
    const char *getRelatedString(int index, const char *charset);
    const char *relatedString(int index, const char *charset);
    bool GetRelatedStringCrLf(int index, const char *charset, VmString &out);
    const char *getRelatedStringCrLf(int index, const char *charset);
    const char *relatedStringCrLf(int index, const char *charset);
    ///@}
    /// Sets the file name of the related item at index.
    bool SetRelatedFilename(int index, const char *filename);
    /// Writes the related item at index to a file in the directory, as SaveAttachedFile does.
    bool SaveRelatedItem(int index, const char *directory);
    ///@{
    /// Removes the related item at index, or every related item.
    void DropRelatedItem(int index);
    void DropRelatedItems();
    ///@}
    /// The attached message at index as a new e-mail (unwrapped with this object's certificates); the caller
    /// deletes it; null for an index out of range.
    VmEmail *GetAttachedMessage(int index);
    ///@{
    /// One attribute of a header field of the attached message part at index; false when empty.
    bool GetAttachedMessageAttr(int index, const char *fieldName, const char *attrName, VmString &out);
    const char *getAttachedMessageAttr(int index, const char *fieldName, const char *attrName);
    const char *attachedMessageAttr(int index, const char *fieldName, const char *attrName);
    ///@}
    ///@{
    /// Removes the attached message at index, or every attached message.
    void RemoveAttachedMessage(int index);
    void RemoveAttachedMessages();
    ///@}
    /// The message at index of the first multipart/digest part as a new e-mail; the caller deletes it; null when
    /// there is none.
    VmEmail *GetDigest(int index);
    /// The Final-Recipient addresses of a delivery status notification as a new string array (empty for other
    /// e-mails); the caller deletes it.
    VmStringArray *GetDsnFinalRecipients();
    /// Replaces every attachment by one zip attachment holding them, named zipFilename ("attach.zip" when empty);
    /// true with nothing changed when there are none.
    bool ZipAttachments(const char *zipFilename);
    /// Replaces every .zip attachment by its entries as attachments (inflation bounded by setUnzipLimit); false
    /// when an archive or entry cannot be read (what could be read is kept).
    bool UnzipAttachments();
    /// Reads the whole file into out (replacing its bytes); a convenience that does not touch the e-mail.
    bool GetFileContent(const char *path, VmByteData &out);

    // ---- reply, forward, reports ----
    /// A new e-mail answering this one (caller deletes): subject "RE: " + subject, addressed to the Reply-To
    /// addresses or else the sender, the original quoted in the plain-text and HTML bodies, attachments, From and
    /// CC/BCC dropped, a new Date and Message-ID. Set From before sending. Null without an e-mail.
    VmEmail *CreateReply();
    /// As CreateReply with subject "FW: " and no recipients; the attachments are kept.
    VmEmail *CreateForward();
    ///@{
    /// A new multipart/report e-mail (caller deletes; null on failure): a text/plain part with the explanation, a
    /// message/delivery-status (DSN) or message/disposition-notification (MDN) part with one "Tag: content" line
    /// per child element of the XML's root (e.g.
    /// `<x><Final-Recipient>rfc822;bob@example.com</Final-Recipient><Action>failed</Action></x>`; a short ".xml" path
    /// is read as a file), and this e-mail: its header only when headerOnly, else the whole message. Set its
    /// recipients and From before sending.
    VmEmail *CreateDsn(const char *explanation, const char *xmlStatusFields, bool headerOnly);
    VmEmail *CreateMdn(const char *explanation, const char *xmlMdnFields, bool headerOnly);
    ///@}
    /// Whether the top part is multipart/report (a DSN or MDN). LastMethodSuccess untouched.
    bool IsMultipartReport();

    // ---- S/MIME and AES ----
    ///@{
    /// Sets the certificate that signs when SendSigned is set (SetSigningCert2 attaches the private key to it;
    /// false when the key does not match). False when cert holds no certificate.
    bool SetSigningCert(VmCert &cert);
    bool SetSigningCert2(VmCert &cert, VmPrivateKey &key);
    ///@}
    /// The signing certificate as a new handle (caller deletes); null when none is set.
    VmCert *GetSigningCert();
    ///@{
    /// SetEncryptCert makes cert the only recipient certificate for SendEncrypted; AddEncryptCert adds one more
    /// (one per recipient). False when cert holds no certificate.
    bool SetEncryptCert(VmCert &cert);
    bool AddEncryptCert(VmCert &cert);
    ///@}
    /// Empties the recipient certificates.
    void ClearEncryptCerts();
    /// The first recipient certificate as a new handle (caller deletes); null when none is set.
    VmCert *GetEncryptCert();
    ///@{
    /// Make certificates and keys available for decrypting and verifying at the next load: SetDecryptCert and
    /// SetDecryptCert2 add cert (with its key; SetDecryptCert2 attaches the given one, false when it does not
    /// match), UseCertVault every certificate of the vault. Added certificates are not thereby trusted.
    bool SetDecryptCert(VmCert &cert);
    bool UseCertVault(VmXmlCertVault &vault);
    bool SetDecryptCert2(VmCert &cert, VmPrivateKey &key);
    ///@}
    ///@{
    /// Adds the certificates and private keys of a PKCS#12 (.pfx / .p12) file or data for decrypting at the next
    /// load; false for a wrong password, data that is not PKCS#12, or a file that cannot be read.
    bool AddPfxSourceFile(const char *path, const char *password);
    bool AddPfxSourceData(VmByteData &pfxData, const char *password);
    ///@}
    /// The issuer of cert (cert itself when self-issued) from this object's certificates or cert's own, as a new
    /// handle (caller deletes); null when not found.
    VmCert *FindIssuer(VmCert &cert);
    ///@{
    /// The first signer certificate, or the certificate whose key decrypted the e-mail, found at load, as a new
    /// handle (caller deletes); null when there is none.
    VmCert *GetSignedByCert();
    VmCert *GetEncryptedByCert();
    ///@}
    /// The chain of the first signer certificate up to a root, as a new chain (caller deletes); null when there is
    /// no signer or the chain does not reach a root. Check it against your trusted roots: SignaturesValid does not.
    VmCertChain *GetSignedByCertChain();
    ///@{
    /// Encrypts (decrypts) the body of every part, attachments included, with AES-128 in place (base64); the
    /// header, Subject included, stays in clear. Obfuscation for a peer that shares the password, not protection:
    /// the key is the password's bytes with no key derivation or integrity check. Use S/MIME (SendEncrypted) for
    /// real protection.
    bool AesEncrypt(const char *password);
    bool AesDecrypt(const char *password);
    ///@}

    // ---- language, global keys, linked domains, unspamify ----
    ///@{
    /// The script the e-mail's subject and bodies are mostly written in, from the characters and the charset:
    /// "latin1", "central", "turkish", "baltic", "vietnamese", "russian", "greek", "hebrew", "arabic", "thai",
    /// "japanese", "korean", "chinese", "devanagari", "bengali", "gurmukhi", "gujarati", "oriya", "tamil",
    /// "teluga", "kannada", "malayalam", "sinhala", "lao", "tibetan", "myanmar", "georgian"; "unknown" without an
    /// e-mail.
    void get_Language(VmString &out);
    const char *language();
    ///@}
    ///@{
    /// A key that identifies the message across copies: the MD5 of Message-ID, Subject, From, Date and To
    /// (ComputeGlobalKey2: of their normalised forms, the sender and recipient addresses), in the encoding
    /// ("base64", "hex", "base64url", "base58", ...); fold XORs the two halves into 8 bytes. Not a security digest.
    bool ComputeGlobalKey(const char *encoding, bool fold, VmString &outStr);
    const char *computeGlobalKey(const char *encoding, bool fold);
    bool ComputeGlobalKey2(const char *encoding, bool fold, VmString &outStr);
    const char *computeGlobalKey2(const char *encoding, bool fold);
    ///@}
    /// The scheme and host ("https://example.com") of every http and https link in the bodies, each once, as a new
    /// string array (caller deletes).
    VmStringArray *GetLinkedDomains();
    /// Replaces the HTML body with a cleaned form (the tricks spam uses to hide text removed); nothing without an
    /// HTML body.
    void UnSpamify();
};

// The lists above are the declaration's helpers: undefined here, so that no program that
// includes the header is left with them (VmEmail.cpp, which defines the members from the same
// lists, keeps them with VMEMAIL_KEEP_LISTS).
#ifndef VMEMAIL_KEEP_LISTS
#undef VMEMAIL_RW_TEXT
#undef VMEMAIL_RO_TEXT
#undef VMEMAIL_RW_BOOL
#undef VMEMAIL_RO_BOOL
#undef VMEMAIL_RO_INT
#undef VMEMAIL_INDEX_TEXT
#undef VMEMAIL_ARG_TEXT
#endif

// The members that the VMEMAIL_... lists above declare.
/// @fn void VmEmail::get_Body(VmString &out)
/// The main body: the HTML body when there is one, else the plain-text body, else the top part's body. The setter sets
/// a text body of the top part's text/ type (text/plain when it has none), text/html when the text contains `<html>` or
/// `<body>`.
/// @fn const char *VmEmail::body()
/// The text get_Body gives, as a result string: the main body: the HTML body when there is one, else the plain-text
/// body, else the top part's body.
/// @fn void VmEmail::put_Body(const char *value)
/// Sets Body (the main body: the HTML body when there is one, else the plain-text body, else the top part's body);
/// get_Body says how it is read and written.
/// @fn void VmEmail::get_BounceAddress(VmString &out)
/// The SMTP reverse path (MAIL FROM) a mail manager sends with, when it is to differ from From; kept in a
/// "VMX-Bounce-Address" field, which is removed before sending. Empty by default.
/// @fn const char *VmEmail::bounceAddress()
/// The text get_BounceAddress gives, as a result string: the SMTP reverse path (MAIL FROM) a mail manager sends with,
/// when it is to differ from From.
/// @fn void VmEmail::put_BounceAddress(const char *value)
/// Sets BounceAddress (the SMTP reverse path (MAIL FROM) a mail manager sends with, when it is to differ from From);
/// get_BounceAddress says how it is read and written.
/// @fn void VmEmail::get_Charset(VmString &out)
/// The charset in which non-ASCII header and body text is written (see PreferredCharset); setting it also rewrites the
/// charset meta tag of the HTML body. A text set later that the charset cannot hold makes it "utf-8"; one that uses
/// windows-1252's own characters (euro sign, dashes, curly quotes) makes "iso-8859-1" "windows-1252". Text written
/// while it is "iso-8859-1" that holds such characters is labelled "windows-1252", as its bytes are.
/// @fn const char *VmEmail::charset()
/// The text get_Charset gives, as a result string: the charset in which non-ASCII header and body text is written (see
/// PreferredCharset).
/// @fn void VmEmail::put_Charset(const char *value)
/// Sets Charset (the charset in which non-ASCII header and body text is written (see PreferredCharset)); get_Charset
/// says how it is read and written.
/// @fn void VmEmail::get_EmailDateStr(VmString &out)
/// The Date as RFC 822 text in UTC ("Tue, 29 Dec 2026 09:15:00 GMT"); the setter parses RFC 822 date text and writes it
/// newly formatted; text that is not a date changes nothing.
/// @fn const char *VmEmail::emailDateStr()
/// The text get_EmailDateStr gives, as a result string: the Date as RFC 822 text in UTC ("Tue, 29 Dec 2026 09:15:00
/// GMT").
/// @fn void VmEmail::put_EmailDateStr(const char *value)
/// Sets EmailDateStr (the Date as RFC 822 text in UTC ("Tue, 29 Dec 2026 09:15:00 GMT")); get_EmailDateStr says how it
/// is read and written.
/// @fn void VmEmail::get_FileDistList(VmString &out)
/// The path of a text file of recipient addresses: a mail manager sends one copy per listed address; kept in
/// "VMX-FileDistList" (removed before sending); empty removes it.
/// @fn const char *VmEmail::fileDistList()
/// The text get_FileDistList gives, as a result string: the path of a text file of recipient addresses: a mail manager
/// sends one copy per listed address.
/// @fn void VmEmail::put_FileDistList(const char *value)
/// Sets FileDistList (the path of a text file of recipient addresses: a mail manager sends one copy per listed
/// address); get_FileDistList says how it is read and written.
/// @fn void VmEmail::get_From(VmString &out)
/// The From field, display name and address ("Ann <ann@example.com>"), RFC 2047 words decoded; the setter parses name
/// and address.
/// @fn const char *VmEmail::vm_from()
/// The text get_From gives, as a result string: the From field, display name and address ("Ann <ann@example.com>"), RFC
/// 2047 words decoded.
/// @fn void VmEmail::put_From(const char *value)
/// Sets From (the From field, display name and address ("Ann <ann@example.com>"), RFC 2047 words decoded); get_From
/// says how it is read and written.
/// @fn void VmEmail::get_FromAddress(VmString &out)
/// FromAddress and FromName: the sender's address and display name; an address without "@" is ignored.
/// @fn const char *VmEmail::fromAddress()
/// The text get_FromAddress gives, as a result string: the sender's address and display name.
/// @fn void VmEmail::put_FromAddress(const char *value)
/// Sets FromAddress (the sender's address and display name); get_FromAddress says how it is read and written.
/// @fn void VmEmail::get_FromName(VmString &out)
/// FromAddress and FromName: the sender's address and display name; an address without "@" is ignored.
/// @fn const char *VmEmail::fromName()
/// The text get_FromName gives, as a result string: the sender's address and display name.
/// @fn void VmEmail::put_FromName(const char *value)
/// Sets FromName (the sender's address and display name); get_FromName says how it is read and written.
/// @fn void VmEmail::get_LocalDateStr(VmString &out)
/// As EmailDateStr in local time with the zone offset.
/// @fn const char *VmEmail::localDateStr()
/// The text get_LocalDateStr gives, as a result string: as EmailDateStr in local time with the zone offset.
/// @fn void VmEmail::put_LocalDateStr(const char *value)
/// Sets LocalDateStr (as EmailDateStr in local time with the zone offset); get_LocalDateStr says how it is read and
/// written.
/// @fn void VmEmail::get_Mailer(VmString &out)
/// The "X-Mailer" field.
/// @fn const char *VmEmail::mailer()
/// The text get_Mailer gives, as a result string: the "X-Mailer" field.
/// @fn void VmEmail::put_Mailer(const char *value)
/// Sets Mailer (the "X-Mailer" field); get_Mailer says how it is read and written.
/// @fn void VmEmail::get_OaepHash(VmString &out)
/// OaepHash and OaepMgfHash: the OAEP hash ("sha256" by default) and its MGF1 hash ("sha1" by default) when OaepPadding
/// is set ("sha1", "sha256", "sha384", "sha512"; an unknown name means SHA-1).
/// @fn const char *VmEmail::oaepHash()
/// The text get_OaepHash gives, as a result string: the OAEP hash ("sha256" by default) and its MGF1 hash ("sha1" by
/// default) when OaepPadding is set ("sha1", "sha256", "sha384", "sha512".
/// @fn void VmEmail::put_OaepHash(const char *value)
/// Sets OaepHash (the OAEP hash ("sha256" by default) and its MGF1 hash ("sha1" by default) when OaepPadding is set
/// ("sha1", "sha256", "sha384", "sha512"); get_OaepHash says how it is read and written.
/// @fn void VmEmail::get_OaepMgfHash(VmString &out)
/// OaepHash and OaepMgfHash: the OAEP hash ("sha256" by default) and its MGF1 hash ("sha1" by default) when OaepPadding
/// is set ("sha1", "sha256", "sha384", "sha512"; an unknown name means SHA-1).
/// @fn const char *VmEmail::oaepMgfHash()
/// The text get_OaepMgfHash gives, as a result string: the OAEP hash ("sha256" by default) and its MGF1 hash ("sha1" by
/// default) when OaepPadding is set ("sha1", "sha256", "sha384", "sha512".
/// @fn void VmEmail::put_OaepMgfHash(const char *value)
/// Sets OaepMgfHash (the OAEP hash ("sha256" by default) and its MGF1 hash ("sha1" by default) when OaepPadding is set
/// ("sha1", "sha256", "sha384", "sha512"); get_OaepMgfHash says how it is read and written.
/// @fn void VmEmail::get_Pkcs7CryptAlg(VmString &out)
/// The content cipher of S/MIME encryption: "aes" (the default; an unknown name also gives AES) with Pkcs7KeyLength
/// 128, 192 or 256; "3des" or "rc2" only for old readers. Names are read as VmMime::put_Pkcs7CryptAlg reads them:
/// the library's other cipher names ("twofish", "blowfish", "chacha20", ...) are kept, and encrypting then fails.
/// @fn const char *VmEmail::pkcs7CryptAlg()
/// The text get_Pkcs7CryptAlg gives, as a result string: the content cipher of S/MIME encryption ("aes" by default).
/// @fn void VmEmail::put_Pkcs7CryptAlg(const char *value)
/// Sets Pkcs7CryptAlg (the content cipher of S/MIME encryption, "aes" by default); get_Pkcs7CryptAlg says how it is
/// read and written.
/// @fn void VmEmail::get_PreferredCharset(VmString &out)
/// The charset to prefer for text that is not 7-bit when the charset is chosen from the text (empty by default);
/// "iso-8859-1" gives "windows-1252" for text that uses windows-1252's own characters.
/// @fn const char *VmEmail::preferredCharset()
/// The text get_PreferredCharset gives, as a result string: the charset to prefer for text that is not 7-bit when the
/// charset is chosen from the text (empty by default).
/// @fn void VmEmail::put_PreferredCharset(const char *value)
/// Sets PreferredCharset (the charset to prefer for text that is not 7-bit when the charset is chosen from the text
/// (empty by default)); get_PreferredCharset says how it is read and written.
/// @fn void VmEmail::get_ReplyTo(VmString &out)
/// The Reply-To address; an empty or unparsable value removes the field.
/// @fn const char *VmEmail::replyTo()
/// The text get_ReplyTo gives, as a result string: the Reply-To address.
/// @fn void VmEmail::put_ReplyTo(const char *value)
/// Sets ReplyTo (the Reply-To address); get_ReplyTo says how it is read and written.
/// @fn void VmEmail::get_Sender(VmString &out)
/// Reads "VMX-Bounce-Address" when present, else the Sender field; setting it is setting BounceAddress (no Sender field
/// is written).
/// @fn const char *VmEmail::sender()
/// The text get_Sender gives, as a result string: reads "VMX-Bounce-Address" when present, else the Sender field.
/// @fn void VmEmail::put_Sender(const char *value)
/// Sets Sender (reads "VMX-Bounce-Address" when present, else the Sender field); get_Sender says how it is read and
/// written.
/// @fn void VmEmail::get_SigningAlg(VmString &out)
/// "PKCS1-V1_5" (the default) or "RSASSA-PSS" (any text containing "pss") for RSA signing keys.
/// @fn const char *VmEmail::signingAlg()
/// The text get_SigningAlg gives, as a result string: "PKCS1-V1_5" (the default) or "RSASSA-PSS" (any text containing
/// "pss") for RSA signing keys.
/// @fn void VmEmail::put_SigningAlg(const char *value)
/// Sets SigningAlg ("PKCS1-V1_5" (the default) or "RSASSA-PSS" (any text containing "pss") for RSA signing keys);
/// get_SigningAlg says how it is read and written.
/// @fn void VmEmail::get_SigningHashAlg(VmString &out)
/// The digest of S/MIME signatures: "sha256" (the default; also for a name the library does not know and for an empty
/// text), "sha384", "sha512", or "sha1" for old readers only (SHA-1 signatures are forgeable); setting it also sets the
/// micalg of a multipart/signed top part.
/// @fn const char *VmEmail::signingHashAlg()
/// The text get_SigningHashAlg gives, as a result string: the digest of S/MIME signatures: "sha256" (the default.
/// @fn void VmEmail::put_SigningHashAlg(const char *value)
/// Sets SigningHashAlg (the digest of S/MIME signatures: "sha256" (the default); get_SigningHashAlg says how it is read
/// and written.
/// @fn void VmEmail::get_Subject(VmString &out)
/// The Subject, RFC 2047 words decoded; non-ASCII text is encoded when written.
/// @fn const char *VmEmail::subject()
/// The text get_Subject gives, as a result string: the Subject, RFC 2047 words decoded.
/// @fn void VmEmail::put_Subject(const char *value)
/// Sets Subject (the Subject, RFC 2047 words decoded); get_Subject says how it is read and written.
/// @fn void VmEmail::get_EncryptedBy(VmString &out)
/// The subject name of the certificate whose key decrypted the e-mail on load, as get_SignedBy gives it: the values
/// only ("DE, Berlin, Example GmbH, Carol Example"); empty when it was not decrypted.
/// @fn const char *VmEmail::encryptedBy()
/// The text get_EncryptedBy gives, as a result string: the subject name's values of the certificate whose key
/// decrypted the e-mail on load (empty when it was not decrypted).
/// @fn void VmEmail::get_Header(VmString &out)
/// The whole top-level header as MIME text, RFC 2047-encoded where needed.
/// @fn const char *VmEmail::header()
/// The text get_Header gives, as a result string: the whole top-level header as MIME text, RFC 2047-encoded where
/// needed.
/// @fn void VmEmail::get_SignedBy(VmString &out)
/// The subject name of the first signer certificate found on load, as its attribute values only, joined by ", " in
/// the certificate's order: "DE, Berlin, Example GmbH, Carol Example" where VmCert::get_SubjectDN gives "C=DE,
/// ST=Berlin, O=Example GmbH, CN=Carol Example". Empty when unsigned. GetSignedByCert gives the certificate itself.
/// @fn const char *VmEmail::signedBy()
/// The text get_SignedBy gives, as a result string: the subject name's attribute values of the first signer
/// certificate found on load (empty when unsigned).
/// @fn void VmEmail::get_Uidl(VmString &out)
/// The "X-UIDL" field a POP3 download records.
/// @fn const char *VmEmail::uidl()
/// The text get_Uidl gives, as a result string: the "X-UIDL" field a POP3 download records.
/// @fn bool VmEmail::get_OaepPadding()
/// False (default) wraps the content key of S/MIME encryption with RSA PKCS#1 v1.5; true with RSAES-OAEP (OaepHash,
/// OaepMgfHash).
/// @fn void VmEmail::put_OaepPadding(bool b)
/// Sets OaepPadding (false (default) wraps the content key of S/MIME encryption with RSA PKCS#1 v1.5); get_OaepPadding
/// says how it is read and written.
/// @fn bool VmEmail::get_OverwriteExisting()
/// True (default): saving attachments and related items replaces files of the same name; false: a file with the same
/// contents is left as it is, otherwise a new name (stem, "_", four random characters) is chosen.
/// @fn void VmEmail::put_OverwriteExisting(bool b)
/// Sets OverwriteExisting (true (default): saving attachments and related items replaces files of the same name);
/// get_OverwriteExisting says how it is read and written.
/// @fn bool VmEmail::get_PrependHeaders()
/// False (default); true puts header fields added by AddHeaderField and AddHeaderField2 before the existing ones
/// (Received style).
/// @fn void VmEmail::put_PrependHeaders(bool b)
/// Sets PrependHeaders (false (default)); get_PrependHeaders says how it is read and written.
/// @fn bool VmEmail::get_ReturnReceipt()
/// True asks for a read receipt: a mail manager writes "Disposition-Notification-To" with the From address when
/// sending; reads true also when such a field exists. False removes both.
/// @fn void VmEmail::put_ReturnReceipt(bool b)
/// Sets ReturnReceipt (true asks for a read receipt: a mail manager writes "Disposition-Notification-To" with the From
/// address when sending); get_ReturnReceipt says how it is read and written.
/// @fn bool VmEmail::get_SendEncrypted()
/// Whether a mail manager encrypts the e-mail with S/MIME when it sends it, for every recipient certificate
/// (SetEncryptCert, AddEncryptCert), with Pkcs7CryptAlg, Pkcs7KeyLength and OaepPadding. False by default. With
/// SendSigned as well, the message is signed first and the signed message encrypted. It does not change GetMime,
/// SaveEml or the other writers (to write an encrypted message, convert the MIME with VmMime).
/// @fn void VmEmail::put_SendEncrypted(bool b)
/// Sets SendEncrypted (whether a mail manager encrypts the e-mail with S/MIME, for every recipient certificate, when
/// it sends it); get_SendEncrypted says how it is read and written.
/// @fn bool VmEmail::get_SendSigned()
/// Whether a mail manager signs the e-mail with S/MIME when it sends it, with the signing certificate and its key
/// (SetSigningCert, SetSigningCert2), SigningHashAlg and SigningAlg: a detached multipart/signed message, or opaque
/// signed data when the mail manager's OpaqueSigning is set. False by default. With SendEncrypted as well, the signed
/// message is then encrypted. It does not change GetMime, SaveEml or the other writers (to write a signed message,
/// convert the MIME with VmMime).
/// @fn void VmEmail::put_SendSigned(bool b)
/// Sets SendSigned (whether a mail manager signs the e-mail with S/MIME, with the signing certificate, when it sends
/// it); get_SendSigned says how it is read and written.
/// @fn bool VmEmail::get_UnpackUseRelPaths()
/// True (default): UnpackHtml, AspUnpack and AspUnpack2 refer to the part files by relative paths.
/// @fn void VmEmail::put_UnpackUseRelPaths(bool b)
/// Sets UnpackUseRelPaths (true (default): UnpackHtml, AspUnpack and AspUnpack2 refer to the part files by relative
/// paths); get_UnpackUseRelPaths says how it is read and written.
/// @fn bool VmEmail::get_Decrypted()
/// Every encrypted layer was decrypted (decryption needs the recipient's key first: SetDecryptCert, SetDecryptCert2,
/// AddPfxSourceFile, AddPfxSourceData or UseCertVault).
/// @fn bool VmEmail::get_ReceivedEncrypted()
/// The message was encrypted (a layer was decrypted, or the top part is still application/pkcs7-mime).
/// @fn bool VmEmail::get_ReceivedSigned()
/// The message was signed (a signature was met, or the top part is still a pkcs7 signature type).
/// @fn bool VmEmail::get_SignaturesValid()
/// Every signature met was valid (the signature itself: the signer's chain and trust are not checked; see
/// GetSignedByCertChain).
/// @fn int VmEmail::get_NumAlternatives()
/// The bodies of the multipart/alternative part (plain text, HTML, calendar, ...).
/// @fn int VmEmail::get_NumAttachedMessages()
/// The attached message/rfc822 parts (GetAttachedMessage).
/// @fn int VmEmail::get_NumAttachments()
/// The attachments.
/// @fn int VmEmail::get_NumBcc()
/// NumBcc, NumCC and NumTo: the recipients of each kind.
/// @fn int VmEmail::get_NumCC()
/// NumBcc, NumCC and NumTo: the recipients of each kind.
/// @fn int VmEmail::get_NumDaysOld()
/// Whole days between the Date and now; -9999 when there is no Date.
/// @fn int VmEmail::get_NumDigests()
/// The messages of the first multipart/digest part (GetDigest); 0 without one.
/// @fn int VmEmail::get_NumHeaderFields()
/// The fields of the top-level header.
/// @fn int VmEmail::get_NumRelatedItems()
/// The related items (images and other parts the HTML body refers to).
/// @fn int VmEmail::get_NumReplacePatterns()
/// The pairs set with SetReplacePattern.
/// @fn int VmEmail::get_NumReports()
/// The report parts of a multipart/report (GetReport).
/// @fn int VmEmail::get_NumTo()
/// NumBcc, NumCC and NumTo: the recipients of each kind.
/// @fn int VmEmail::get_Size()
/// The size of the MIME message in bytes (for a header-only download, the size the server reported).
/// @fn bool VmEmail::GetAlternativeBody(int index, VmString &out)
/// GetAlternativeBody and GetAlternativeContentType: the body (CRLF line ends) and content type of the alternative at
/// index; GetAlternativeBodyBd gives the bytes.
/// @fn const char *VmEmail::getAlternativeBody(int index)
/// The text GetAlternativeBody gives, as a result string (null on failure): the body (CRLF line ends) and content type
/// of the alternative at index.
/// @fn const char *VmEmail::alternativeBody(int index)
/// The text GetAlternativeBody gives, as a result string (null on failure): the body (CRLF line ends) and content type
/// of the alternative at index.
/// @fn bool VmEmail::GetAlternativeContentType(int index, VmString &out)
/// GetAlternativeBody and GetAlternativeContentType: the body (CRLF line ends) and content type of the alternative at
/// index; GetAlternativeBodyBd gives the bytes.
/// @fn const char *VmEmail::getAlternativeContentType(int index)
/// The text GetAlternativeContentType gives, as a result string (null on failure): the body (CRLF line ends) and
/// content type of the alternative at index.
/// @fn const char *VmEmail::alternativeContentType(int index)
/// The text GetAlternativeContentType gives, as a result string (null on failure): the body (CRLF line ends) and
/// content type of the alternative at index.
/// @fn bool VmEmail::GetAttachedMessageFilename(int index, VmString &out)
/// The filename of the attached message part.
/// @fn const char *VmEmail::getAttachedMessageFilename(int index)
/// The text GetAttachedMessageFilename gives, as a result string (null on failure): the filename of the attached
/// message part.
/// @fn const char *VmEmail::attachedMessageFilename(int index)
/// The text GetAttachedMessageFilename gives, as a result string (null on failure): the filename of the attached
/// message part.
/// @fn bool VmEmail::GetAttachmentContentID(int index, VmString &out)
/// GetAttachmentContentID, GetAttachmentContentType and GetAttachmentFilename: the attachment's Content-ID (without "<"
/// and ">"), content type and file name (false when it has no file name).
/// @fn const char *VmEmail::getAttachmentContentID(int index)
/// The text GetAttachmentContentID gives, as a result string (null on failure): the attachment's Content-ID (without
/// "<" and ">"), content type and file name (false when it has no file name).
/// @fn const char *VmEmail::attachmentContentID(int index)
/// The text GetAttachmentContentID gives, as a result string (null on failure): the attachment's Content-ID (without
/// "<" and ">"), content type and file name (false when it has no file name).
/// @fn bool VmEmail::GetAttachmentContentType(int index, VmString &out)
/// GetAttachmentContentID, GetAttachmentContentType and GetAttachmentFilename: the attachment's Content-ID (without "<"
/// and ">"), content type and file name (false when it has no file name).
/// @fn const char *VmEmail::getAttachmentContentType(int index)
/// The text GetAttachmentContentType gives, as a result string (null on failure): the attachment's Content-ID (without
/// "<" and ">"), content type and file name (false when it has no file name).
/// @fn const char *VmEmail::attachmentContentType(int index)
/// The text GetAttachmentContentType gives, as a result string (null on failure): the attachment's Content-ID (without
/// "<" and ">"), content type and file name (false when it has no file name).
/// @fn bool VmEmail::GetAttachmentFilename(int index, VmString &out)
/// GetAttachmentContentID, GetAttachmentContentType and GetAttachmentFilename: the attachment's Content-ID (without "<"
/// and ">"), content type and file name (false when it has no file name).
/// @fn const char *VmEmail::getAttachmentFilename(int index)
/// The text GetAttachmentFilename gives, as a result string (null on failure): the attachment's Content-ID (without "<"
/// and ">"), content type and file name (false when it has no file name).
/// @fn const char *VmEmail::attachmentFilename(int index)
/// The text GetAttachmentFilename gives, as a result string (null on failure): the attachment's Content-ID (without "<"
/// and ">"), content type and file name (false when it has no file name).
/// @fn bool VmEmail::GetBcc(int index, VmString &out)
/// GetBcc, GetCC and GetTo: the recipient as header text (display name and address); false out of range.
/// @fn const char *VmEmail::getBcc(int index)
/// The text GetBcc gives, as a result string (null on failure): the recipient as header text (display name and
/// address).
/// @fn const char *VmEmail::bcc(int index)
/// The text GetBcc gives, as a result string (null on failure): the recipient as header text (display name and
/// address).
/// @fn bool VmEmail::GetBccAddr(int index, VmString &out)
/// GetBccAddr, GetCcAddr and GetToAddr: the address alone.
/// @fn const char *VmEmail::getBccAddr(int index)
/// The text GetBccAddr gives, as a result string (null on failure): the address alone.
/// @fn const char *VmEmail::bccAddr(int index)
/// The text GetBccAddr gives, as a result string (null on failure): the address alone.
/// @fn bool VmEmail::GetBccName(int index, VmString &out)
/// GetBccName, GetCcName and GetToName: the display name (these answer true with an empty text out of range).
/// @fn const char *VmEmail::getBccName(int index)
/// The text GetBccName gives, as a result string (null on failure): the display name (these answer true with an empty
/// text out of range).
/// @fn const char *VmEmail::bccName(int index)
/// The text GetBccName gives, as a result string (null on failure): the display name (these answer true with an empty
/// text out of range).
/// @fn bool VmEmail::GetCC(int index, VmString &out)
/// GetBcc, GetCC and GetTo: the recipient as header text (display name and address); false out of range.
/// @fn const char *VmEmail::getCC(int index)
/// The text GetCC gives, as a result string (null on failure): the recipient as header text (display name and address).
/// @fn const char *VmEmail::cC(int index)
/// The text GetCC gives, as a result string (null on failure): the recipient as header text (display name and address).
/// @fn bool VmEmail::GetCcAddr(int index, VmString &out)
/// GetBccAddr, GetCcAddr and GetToAddr: the address alone.
/// @fn const char *VmEmail::getCcAddr(int index)
/// The text GetCcAddr gives, as a result string (null on failure): the address alone.
/// @fn const char *VmEmail::ccAddr(int index)
/// The text GetCcAddr gives, as a result string (null on failure): the address alone.
/// @fn bool VmEmail::GetCcName(int index, VmString &out)
/// GetBccName, GetCcName and GetToName: the display name (these answer true with an empty text out of range).
/// @fn const char *VmEmail::getCcName(int index)
/// The text GetCcName gives, as a result string (null on failure): the display name (these answer true with an empty
/// text out of range).
/// @fn const char *VmEmail::ccName(int index)
/// The text GetCcName gives, as a result string (null on failure): the display name (these answer true with an empty
/// text out of range).
/// @fn bool VmEmail::GetHeaderFieldName(int index, VmString &out)
/// GetHeaderFieldName and GetHeaderFieldValue: the name, and the value with RFC 2047 words decoded, of the top-level
/// header field at index.
/// @fn const char *VmEmail::getHeaderFieldName(int index)
/// The text GetHeaderFieldName gives, as a result string (null on failure): the name, and the value with RFC 2047 words
/// decoded, of the top-level header field at index.
/// @fn const char *VmEmail::headerFieldName(int index)
/// The text GetHeaderFieldName gives, as a result string (null on failure): the name, and the value with RFC 2047 words
/// decoded, of the top-level header field at index.
/// @fn bool VmEmail::GetHeaderFieldValue(int index, VmString &out)
/// GetHeaderFieldName and GetHeaderFieldValue: the name, and the value with RFC 2047 words decoded, of the top-level
/// header field at index.
/// @fn const char *VmEmail::getHeaderFieldValue(int index)
/// The text GetHeaderFieldValue gives, as a result string (null on failure): the name, and the value with RFC 2047
/// words decoded, of the top-level header field at index.
/// @fn const char *VmEmail::headerFieldValue(int index)
/// The text GetHeaderFieldValue gives, as a result string (null on failure): the name, and the value with RFC 2047
/// words decoded, of the top-level header field at index.
/// @fn bool VmEmail::GetRelatedContentID(int index, VmString &out)
/// GetRelatedContentID, GetRelatedContentLocation, GetRelatedContentType and GetRelatedFilename: the related item's
/// Content-ID (without "<" and ">"), Content-Location, content type and file name.
/// @fn const char *VmEmail::getRelatedContentID(int index)
/// The text GetRelatedContentID gives, as a result string (null on failure): the related item's Content-ID (without "<"
/// and ">"), Content-Location, content type and file name.
/// @fn const char *VmEmail::relatedContentID(int index)
/// The text GetRelatedContentID gives, as a result string (null on failure): the related item's Content-ID (without "<"
/// and ">"), Content-Location, content type and file name.
/// @fn bool VmEmail::GetRelatedContentLocation(int index, VmString &out)
/// GetRelatedContentID, GetRelatedContentLocation, GetRelatedContentType and GetRelatedFilename: the related item's
/// Content-ID (without "<" and ">"), Content-Location, content type and file name.
/// @fn const char *VmEmail::getRelatedContentLocation(int index)
/// The text GetRelatedContentLocation gives, as a result string (null on failure): the related item's Content-ID
/// (without "<" and ">"), Content-Location, content type and file name.
/// @fn const char *VmEmail::relatedContentLocation(int index)
/// The text GetRelatedContentLocation gives, as a result string (null on failure): the related item's Content-ID
/// (without "<" and ">"), Content-Location, content type and file name.
/// @fn bool VmEmail::GetRelatedContentType(int index, VmString &out)
/// GetRelatedContentID, GetRelatedContentLocation, GetRelatedContentType and GetRelatedFilename: the related item's
/// Content-ID (without "<" and ">"), Content-Location, content type and file name.
/// @fn const char *VmEmail::getRelatedContentType(int index)
/// The text GetRelatedContentType gives, as a result string (null on failure): the related item's Content-ID (without
/// "<" and ">"), Content-Location, content type and file name.
/// @fn const char *VmEmail::relatedContentType(int index)
/// The text GetRelatedContentType gives, as a result string (null on failure): the related item's Content-ID (without
/// "<" and ">"), Content-Location, content type and file name.
/// @fn bool VmEmail::GetRelatedFilename(int index, VmString &out)
/// GetRelatedContentID, GetRelatedContentLocation, GetRelatedContentType and GetRelatedFilename: the related item's
/// Content-ID (without "<" and ">"), Content-Location, content type and file name.
/// @fn const char *VmEmail::getRelatedFilename(int index)
/// The text GetRelatedFilename gives, as a result string (null on failure): the related item's Content-ID (without "<"
/// and ">"), Content-Location, content type and file name.
/// @fn const char *VmEmail::relatedFilename(int index)
/// The text GetRelatedFilename gives, as a result string (null on failure): the related item's Content-ID (without "<"
/// and ">"), Content-Location, content type and file name.
/// @fn bool VmEmail::GetReplacePattern(int index, VmString &out)
/// GetReplacePattern and GetReplaceString: the pattern and the replacement of the pair at index (SetReplacePattern).
/// @fn const char *VmEmail::getReplacePattern(int index)
/// The text GetReplacePattern gives, as a result string (null on failure): the pattern and the replacement of the pair
/// at index (SetReplacePattern).
/// @fn const char *VmEmail::replacePattern(int index)
/// The text GetReplacePattern gives, as a result string (null on failure): the pattern and the replacement of the pair
/// at index (SetReplacePattern).
/// @fn bool VmEmail::GetReplaceString(int index, VmString &out)
/// GetReplacePattern and GetReplaceString: the pattern and the replacement of the pair at index (SetReplacePattern).
/// @fn const char *VmEmail::getReplaceString(int index)
/// The text GetReplaceString gives, as a result string (null on failure): the pattern and the replacement of the pair
/// at index (SetReplacePattern).
/// @fn const char *VmEmail::replaceString(int index)
/// The text GetReplaceString gives, as a result string (null on failure): the pattern and the replacement of the pair
/// at index (SetReplacePattern).
/// @fn bool VmEmail::GetReport(int index, VmString &out)
/// The body text of the report part at index of a multipart/report (a DSN or MDN).
/// @fn const char *VmEmail::getReport(int index)
/// The text GetReport gives, as a result string (null on failure): the body text of the report part at index of a
/// multipart/report (a DSN or MDN).
/// @fn const char *VmEmail::report(int index)
/// The text GetReport gives, as a result string (null on failure): the body text of the report part at index of a
/// multipart/report (a DSN or MDN).
/// @fn bool VmEmail::GetTo(int index, VmString &out)
/// GetBcc, GetCC and GetTo: the recipient as header text (display name and address); false out of range.
/// @fn const char *VmEmail::getTo(int index)
/// The text GetTo gives, as a result string (null on failure): the recipient as header text (display name and address).
/// @fn const char *VmEmail::to(int index)
/// The text GetTo gives, as a result string (null on failure): the recipient as header text (display name and address).
/// @fn bool VmEmail::GetToAddr(int index, VmString &out)
/// GetBccAddr, GetCcAddr and GetToAddr: the address alone.
/// @fn const char *VmEmail::getToAddr(int index)
/// The text GetToAddr gives, as a result string (null on failure): the address alone.
/// @fn const char *VmEmail::toAddr(int index)
/// The text GetToAddr gives, as a result string (null on failure): the address alone.
/// @fn bool VmEmail::GetToName(int index, VmString &out)
/// GetBccName, GetCcName and GetToName: the display name (these answer true with an empty text out of range).
/// @fn const char *VmEmail::getToName(int index)
/// The text GetToName gives, as a result string (null on failure): the display name (these answer true with an empty
/// text out of range).
/// @fn const char *VmEmail::toName(int index)
/// The text GetToName gives, as a result string (null on failure): the display name (these answer true with an empty
/// text out of range).
/// @fn bool VmEmail::GetAlternativeBodyByContentType(const char *arg, VmString &out)
/// The body of the alternative of that content type ("text/plain", "text/html", "text/calendar", ...); false when there
/// is none or it is empty.
/// @fn const char *VmEmail::getAlternativeBodyByContentType(const char *arg)
/// The text GetAlternativeBodyByContentType gives, as a result string (null on failure): the body of the alternative of
/// that content type ("text/plain", "text/html", "text/calendar", ...).
/// @fn const char *VmEmail::alternativeBodyByContentType(const char *arg)
/// The text GetAlternativeBodyByContentType gives, as a result string (null on failure): the body of the alternative of
/// that content type ("text/plain", "text/html", "text/calendar", ...).
/// @fn bool VmEmail::GetDeliveryStatusInfo(const char *arg, VmString &out)
/// One field ("Final-Recipient", "Action", "Status", "Diagnostic-Code", ...) of the delivery-status data of a DSN;
/// false when absent.
/// @fn const char *VmEmail::getDeliveryStatusInfo(const char *arg)
/// The text GetDeliveryStatusInfo gives, as a result string (null on failure): one field ("Final-Recipient", "Action",
/// "Status", "Diagnostic-Code", ...) of the delivery-status data of a DSN.
/// @fn const char *VmEmail::deliveryStatusInfo(const char *arg)
/// The text GetDeliveryStatusInfo gives, as a result string (null on failure): one field ("Final-Recipient", "Action",
/// "Status", "Diagnostic-Code", ...) of the delivery-status data of a DSN.
/// @fn bool VmEmail::GetHeaderField(const char *arg, VmString &out)
/// The value of the first top-level header field of that name (any case), RFC 2047 words decoded; false when absent.
/// @fn const char *VmEmail::getHeaderField(const char *arg)
/// The text GetHeaderField gives, as a result string (null on failure): the value of the first top-level header field
/// of that name (any case), RFC 2047 words decoded.
/// @fn const char *VmEmail::headerField(const char *arg)
/// The text GetHeaderField gives, as a result string (null on failure): the value of the first top-level header field
/// of that name (any case), RFC 2047 words decoded.
/// @fn bool VmEmail::GetReplaceString2(const char *arg, VmString &out)
/// The replacement set for that pattern; false when the pattern is not set.
/// @fn const char *VmEmail::getReplaceString2(const char *arg)
/// The text GetReplaceString2 gives, as a result string (null on failure): the replacement set for that pattern.
/// @fn const char *VmEmail::replaceString2(const char *arg)
/// The text GetReplaceString2 gives, as a result string (null on failure): the replacement set for that pattern.
