#pragma once

#include "api/VmMultiByteBase.h"
#include "system/WinTime.h"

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
 * VmEmail: the public handle of the e-mail object (velmora::ClsEmail), a char handle of the
 * VmMultiByteBase pattern (text by the Utf8 flag). It loads and saves e-mails as MIME text,
 * bytes, .eml files and XML; edits recipients, sender, header fields, dates and identifiers;
 * reads and sets bodies and alternatives; adds, reads, saves, zips and drops attachments and
 * related items; reads attached messages and delivery reports; makes replies, forwards, DSNs
 * and MDNs; and holds the S/MIME settings, certificates and AES body encryption.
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
    /// Builds the base only (no implementation object).
    VmEmail(const VmEmail &);
    VmEmail &operator=(const VmEmail &) { return *this; }
    ///@}
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmEmail() override;
    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmEmail *createNew();

    /// Adopts impl (a velmora::ClsEmail whose reference the handle takes over); null or the
    /// current object is ignored.
    void inject(void *impl);
    /// Releases what the implementation object holds ahead of its destruction.
    void dispose();

    /// The process-wide bound on the bytes UnzipAttachments may inflate in one call (default
    /// 1 GiB); 0 or less restores the default.
    static void setUnzipLimit(long long bytes);
    static long long getUnzipLimit();

    // ---- properties ----
#define VMEMAIL_DECL_RW(Name, lower)                                                                                   \
    void get_##Name(VmString &out);                                                                                    \
    const char *lower();                                                                                               \
    void put_##Name(const char *value);
    VMEMAIL_RW_TEXT(VMEMAIL_DECL_RW)
#undef VMEMAIL_DECL_RW
#define VMEMAIL_DECL_RO(Name, lower)                                                                                   \
    void get_##Name(VmString &out);                                                                                    \
    const char *lower();
    VMEMAIL_RO_TEXT(VMEMAIL_DECL_RO)
#undef VMEMAIL_DECL_RO
#define VMEMAIL_DECL_BOOL_RW(Name)                                                                                     \
    bool get_##Name();                                                                                                 \
    void put_##Name(bool b);
    VMEMAIL_RW_BOOL(VMEMAIL_DECL_BOOL_RW)
#undef VMEMAIL_DECL_BOOL_RW
#define VMEMAIL_DECL_BOOL_RO(Name) bool get_##Name();
    VMEMAIL_RO_BOOL(VMEMAIL_DECL_BOOL_RO)
#undef VMEMAIL_DECL_BOOL_RO
#define VMEMAIL_DECL_INT(Name) int get_##Name();
    VMEMAIL_RO_INT(VMEMAIL_DECL_INT)
#undef VMEMAIL_DECL_INT
    ///@{
    int get_Pkcs7KeyLength();
    void put_Pkcs7KeyLength(int n);
    ///@}
    ///@{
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
    void get_LocalDate(velmora::SYSTEMTIME &out);
    void put_LocalDate(velmora::SYSTEMTIME &in);
    ///@}

    // ---- text results by index or by text ----
#define VMEMAIL_DECL_INDEX(Name, getForm, ring)                                                                        \
    bool Name(int index, VmString &out);                                                                               \
    const char *getForm(int index);                                                                                    \
    const char *ring(int index);
    VMEMAIL_INDEX_TEXT(VMEMAIL_DECL_INDEX)
#undef VMEMAIL_DECL_INDEX
#define VMEMAIL_DECL_ARG(Name, getForm, ring)                                                                          \
    bool Name(const char *arg, VmString &out);                                                                         \
    const char *getForm(const char *arg);                                                                              \
    const char *ring(const char *arg);
    VMEMAIL_ARG_TEXT(VMEMAIL_DECL_ARG)
#undef VMEMAIL_DECL_ARG

    // ---- loading and saving ----
    bool GetMime(VmString &out);
    const char *getMime();
    const char *mime();
    bool GetMimeSb(VmStringBuilder &sb);
    bool GetMimeBinary(VmByteData &out);
    bool GetMimeBd(VmBinData &bd);
    bool SetFromMimeText(const char *mimeText);
    bool SetFromMimeSb(VmStringBuilder &sb);
    bool SetFromMimeBytes(VmByteData &bytes);
    bool SetFromMimeBytes2(VmByteData &bytes, const char *charset);
    bool SetFromMimeBd(VmBinData &bd);
    bool LoadEml(const char *pathOrMime);
    bool SaveEml(const char *path);
    bool GetXml(VmString &out);
    const char *getXml();
    const char *xml();
    bool SaveXml(const char *path);
    bool LoadXml(const char *path);
    bool LoadXmlString(const char *xml);
    bool SetFromXmlText(const char *xml);
    VmEmail *Clone();
    bool SetReplacePattern(const char *pattern, const char *replacement);
    bool GenerateFilename(VmString &out);
    const char *generateFilename();
    bool CreateTempMht(const char *inPath, VmString &outPath);
    const char *createTempMht(const char *inPath);
    bool ApplyFixups(const char *fixups);

    // ---- recipients, sender, header fields ----
    bool AddTo(const char *name, const char *address);
    bool AddCC(const char *name, const char *address);
    bool AddBcc(const char *name, const char *address);
    bool AddMultipleTo(const char *list);
    bool AddMultipleCC(const char *list);
    bool AddMultipleBcc(const char *list);
    void ClearTo();
    void ClearCC();
    void ClearBcc();
    void Clear();
    void AddHeaderField(const char *name, const char *value);
    void AddHeaderField2(const char *name, const char *value);
    void RemoveHeaderField(const char *name);
    bool HasHeaderMatching(const char *name, const char *pattern, bool caseInsensitive);
    bool GetAltHeaderField(int index, const char *name, VmString &out);
    const char *getAltHeaderField(int index, const char *name);
    const char *altHeaderField(int index, const char *name);
    bool GetMbHeaderField(const char *name, const char *charset, VmByteData &out);
    bool QEncodeString(const char *text, const char *charset, VmString &out);
    const char *qEncodeString(const char *text, const char *charset);
    bool BEncodeString(const char *text, const char *charset, VmString &out);
    const char *bEncodeString(const char *text, const char *charset);
    bool QEncodeBytes(VmByteData &bytes, const char *charset, VmString &out);
    const char *qEncodeBytes(VmByteData &bytes, const char *charset);
    bool BEncodeBytes(VmByteData &bytes, const char *charset, VmString &out);
    const char *bEncodeBytes(VmByteData &bytes, const char *charset);
    VmDateTime *GetDt();
    bool SetDt(VmDateTime &dt);
    bool UidlEquals(VmEmail &other);
    /// Adopts the e-mail a finished task returned (false when it returned none).
    bool LoadTaskResult(VmTask &task);
    int GetImapUid();

    // ---- bodies ----
    void AppendToBody(const char *text);
    bool GetPlainTextBody(VmString &out);
    const char *getPlainTextBody();
    const char *plainTextBody();
    bool GetHtmlBody(VmString &out);
    const char *getHtmlBody();
    const char *htmlBody();
    bool HasPlainTextBody();
    bool HasHtmlBody();
    bool GetAlternativeBodyBd(int index, VmBinData &bd);
    bool GetMbPlainTextBody(const char *charset, VmByteData &out);
    bool GetMbHtmlBody(const char *charset, VmByteData &out);
    int GetNumPartsOfType(const char *contentType, bool inlineOnly, bool excludeAttachments);
    bool GetNthTextPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments,
                              VmString &out);
    const char *getNthTextPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments);
    const char *nthTextPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments);
    bool GetNthBinaryPartOfType(int index, const char *contentType, bool inlineOnly, bool excludeAttachments,
                                VmByteData &out);
    void SetTextBody(const char *text, const char *contentType);
    void SetHtmlBody(const char *html);
    bool SetMbPlainTextBody(const char *charset, VmByteData &bytes);
    bool SetMbHtmlBody(const char *charset, VmByteData &bytes);
    bool SetBinaryBody(VmByteData &bytes, const char *contentType, const char *disposition, const char *filename);
    void SetEdifactBody(const char *message, const char *name, const char *filename, const char *charset);
    bool AddPlainTextAlternativeBody(const char *text);
    bool AddHtmlAlternativeBody(const char *html);
    bool AddiCalendarAlternativeBody(const char *text, const char *methodName);
    void RemovePlainTextAlternative();
    void RemoveHtmlAlternative();
    bool ConvertInlineImages();
    bool UnpackHtml(const char *unpackDir, const char *htmlFilename, const char *partsDir);
    bool AspUnpack(const char *prefix, const char *saveDir, const char *urlPath, bool cleanFiles);
    bool AspUnpack2(const char *prefix, const char *saveDir, const char *urlPath, bool cleanFiles, VmByteData &out);

    // ---- attachments, related items, attached messages ----
    bool AddFileAttachment(const char *path, VmString &outContentType);
    const char *addFileAttachment(const char *path);
    bool AddFileAttachment2(const char *path, const char *contentType);
    bool AddDataAttachment(const char *filename, VmByteData &data);
    bool AddDataAttachment2(const char *filename, VmByteData &data, const char *contentType);
    bool AddAttachmentBd(const char *filename, VmBinData &bd, const char *contentType);
    bool AddStringAttachment(const char *filename, const char *text);
    bool AddStringAttachment2(const char *filename, const char *text, const char *charset);
    bool AttachMessage(VmByteData &mime);
    void AddAttachmentHeader(int index, const char *fieldName, const char *fieldValue);
    bool GetAttachmentHeader(int index, const char *fieldName, VmString &out);
    const char *getAttachmentHeader(int index, const char *fieldName);
    const char *attachmentHeader(int index, const char *fieldName);
    bool GetAttachmentAttr(int index, const char *fieldName, const char *attrName, VmString &out);
    const char *getAttachmentAttr(int index, const char *fieldName, const char *attrName);
    const char *attachmentAttr(int index, const char *fieldName, const char *attrName);
    bool GetAttachmentData(int index, VmByteData &out);
    bool GetAttachmentBd(int index, VmBinData &bd);
    int GetAttachmentSize(int index);
    bool GetAttachmentString(int index, const char *charset, VmString &out);
    const char *getAttachmentString(int index, const char *charset);
    const char *attachmentString(int index, const char *charset);
    bool GetAttachmentStringCrLf(int index, const char *charset, VmString &out);
    const char *getAttachmentStringCrLf(int index, const char *charset);
    const char *attachmentStringCrLf(int index, const char *charset);
    bool SetAttachmentCharset(int index, const char *charset);
    bool SetAttachmentDisposition(int index, const char *disposition);
    bool SetAttachmentFilename(int index, const char *filename);
    bool DropSingleAttachment(int index);
    void DropAttachments();
    bool SaveAttachedFile(int index, const char *directory);
    bool SaveAllAttachments(const char *directory);
    void RemoveAttachmentPaths();
    bool AddRelatedFile(const char *path, VmString &outContentId);
    const char *addRelatedFile(const char *path);
    bool AddRelatedFile2(const char *path, const char *nameInHtml);
    bool AddRelatedData(const char *filename, VmByteData &data, VmString &outContentId);
    const char *addRelatedData(const char *filename, VmByteData &data);
    bool AddRelatedDataP(const char *filename, const void *data, unsigned long length, VmString &outContentId);
    const char *addRelatedDataP(const char *filename, const void *data, unsigned long length);
    bool AddRelatedBd(const char *filename, VmBinData &bd, VmString &outContentId);
    const char *addRelatedBd(const char *filename, VmBinData &bd);
    void AddRelatedData2(VmByteData &data, const char *nameInHtml);
    void AddRelatedData2P(const void *data, unsigned long length, const char *nameInHtml);
    bool AddRelatedBd2(VmBinData &bd, const char *nameInHtml);
    bool AddRelatedString(const char *nameInHtml, const char *text, const char *charset, VmString &outContentId);
    const char *addRelatedString(const char *nameInHtml, const char *text, const char *charset);
    void AddRelatedString2(const char *nameInHtml, const char *text, const char *charset);
    void AddRelatedHeader(int index, const char *fieldName, const char *fieldValue);
    bool GetRelatedAttr(int index, const char *fieldName, const char *attrName, VmString &out);
    const char *getRelatedAttr(int index, const char *fieldName, const char *attrName);
    const char *relatedAttr(int index, const char *fieldName, const char *attrName);
    bool GetRelatedData(int index, VmByteData &out);
    bool GetRelatedString(int index, const char *charset, VmString &out);
    const char *getRelatedString(int index, const char *charset);
    const char *relatedString(int index, const char *charset);
    bool GetRelatedStringCrLf(int index, const char *charset, VmString &out);
    const char *getRelatedStringCrLf(int index, const char *charset);
    const char *relatedStringCrLf(int index, const char *charset);
    bool SetRelatedFilename(int index, const char *filename);
    bool SaveRelatedItem(int index, const char *directory);
    void DropRelatedItem(int index);
    void DropRelatedItems();
    VmEmail *GetAttachedMessage(int index);
    bool GetAttachedMessageAttr(int index, const char *fieldName, const char *attrName, VmString &out);
    const char *getAttachedMessageAttr(int index, const char *fieldName, const char *attrName);
    const char *attachedMessageAttr(int index, const char *fieldName, const char *attrName);
    void RemoveAttachedMessage(int index);
    void RemoveAttachedMessages();
    VmEmail *GetDigest(int index);
    VmStringArray *GetDsnFinalRecipients();
    bool ZipAttachments(const char *zipFilename);
    bool UnzipAttachments();
    bool GetFileContent(const char *path, VmByteData &out);

    // ---- reply, forward, reports ----
    VmEmail *CreateReply();
    VmEmail *CreateForward();
    VmEmail *CreateDsn(const char *explanation, const char *xmlStatusFields, bool headerOnly);
    VmEmail *CreateMdn(const char *explanation, const char *xmlMdnFields, bool headerOnly);
    bool IsMultipartReport();

    // ---- S/MIME and AES ----
    bool SetSigningCert(VmCert &cert);
    bool SetSigningCert2(VmCert &cert, VmPrivateKey &key);
    VmCert *GetSigningCert();
    bool SetEncryptCert(VmCert &cert);
    bool AddEncryptCert(VmCert &cert);
    void ClearEncryptCerts();
    VmCert *GetEncryptCert();
    bool SetDecryptCert(VmCert &cert);
    bool UseCertVault(VmXmlCertVault &vault);
    bool SetDecryptCert2(VmCert &cert, VmPrivateKey &key);
    bool AddPfxSourceFile(const char *path, const char *password);
    bool AddPfxSourceData(VmByteData &pfxData, const char *password);
    VmCert *FindIssuer(VmCert &cert);
    VmCert *GetSignedByCert();
    VmCert *GetEncryptedByCert();
    VmCertChain *GetSignedByCertChain();
    bool AesEncrypt(const char *password);
    bool AesDecrypt(const char *password);

    // ---- language, global keys, linked domains, unspamify ----
    ///@{
    void get_Language(VmString &out);
    const char *language();
    ///@}
    bool ComputeGlobalKey(const char *encoding, bool fold, VmString &outStr);
    const char *computeGlobalKey(const char *encoding, bool fold);
    bool ComputeGlobalKey2(const char *encoding, bool fold, VmString &outStr);
    const char *computeGlobalKey2(const char *encoding, bool fold);
    VmStringArray *GetLinkedDomains();
    void UnSpamify();
};
