// ClsEmail: the implementation object of the public e-mail handle VmEmail. It owns one e-mail
// tree (an Email2 root) and a counted reference to the tree's shared state (_vmEmailCommon),
// a certificate repository of its own (through SystemCertsHolder) for decrypting and
// verifying on load and for finding certificates, the mail-merge replacement pairs and the
// S/MIME settings.
//
//  - ClsEmail.cpp: construction and adoption, the model check, loading and saving (MIME text
//    and bytes, .eml files, the XML form), cloning, replacement pairs, generated file names,
//    the temporary MHT file, fix-ups, the size and UncommonOptions;
//  - ClsEmailHeader.cpp: recipients, sender, header fields, the UTF-8 readers of other objects;
//  - ClsEmailDates.cpp: encoded words, dates, identifiers and the private flag fields;
//  - ClsEmailBody.cpp: body readers and setters, alternatives, inline images, HTML unpacking;
//  - ClsEmailAttach.cpp: attachments (EmailSavePath.cpp: the file names their savers write);
//  - ClsEmailRelated.cpp: related items, attached messages, digests, reports and the zip
//    conversions;
//  - ClsEmailReport.cpp: reply, forward, DSN and MDN;
//  - ClsEmailSecurity.cpp: the S/MIME settings and certificates, and AES body encryption.
//
// Loading never leaves the object half-replaced: a loader builds the new tree on a new shared
// state and installs both together only when building succeeded; a failed load keeps the
// previous tree and state.
//
// Each public method takes the object's lock for its whole run and opens a log context named
// after itself. Text results are UTF-8 in the XString given.
#pragma once

#include "api/ClsBase.h"
#include "email/Email2.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"
#include "pki/SystemCerts.h"
#include "system/WinTime.h"

namespace velmora {

class ClsBinData;
class ClsCert;
class ClsXmlCertVault;
class ClsCertChain;
class ClsDateTime;
class ClsPrivateKey;
class ClsStringArray;
class ClsStringBuilder;
class DataBuffer;
class EmailHtmlUnpack;
class Email2;
class MimeMessage2;
class StringBuffer;
class _vmEmailCommon;
class _clsCades;

// The root of a ClsEmail: its e-mail tree and a counted reference to the tree's shared state.
// A new object's tree is the default e-mail (Date, Message-ID, Content-Type, X-Priority). It
// is built on the first use of the tree or of the shared state, from the moment captured when
// the object was made, so it reads exactly as if it had been built then; an object made only
// to be loaded (the load replaces both) never builds it.
class _vmEmailRoot {
public:
    _vmEmailRoot() : m_tree(nullptr), m_common(nullptr), m_pending(false) {}
    ~_vmEmailRoot() { release(); }
    _vmEmailRoot(const _vmEmailRoot &) = delete;
    _vmEmailRoot &operator=(const _vmEmailRoot &) = delete;

    // Captures the moment now; the default e-mail is built on first use.
    void startDefault();
    Email2 *tree()
    {
        if (m_pending)
            buildDefault();
        return m_tree;
    }
    _vmEmailCommon *common()
    {
        if (m_pending)
            buildDefault();
        return m_common;
    }
    // The tree as it stands, without building a pending default.
    Email2 *heldTree() const { return m_tree; }
    // Installs tree (owned) and a reference to its shared state, releasing the old ones.
    void install(Email2 *tree);
    // Forgets the tree without deleting it (a corrupt tree is not touched again).
    void dropTree() { m_tree = nullptr; }
    // Deletes the tree and releases the shared state.
    void release();

private:
    void buildDefault();

    Email2 *m_tree;
    _vmEmailCommon *m_common;
    bool m_pending;
    _vmNewEmailMoment m_moment;
};

// A ClsEmail's tree or shared state read as a pointer (each read builds a pending default).
template <class T, T *(_vmEmailRoot::*Get)()>
class _vmEmailRootRef {
public:
    explicit _vmEmailRootRef(_vmEmailRoot &root) : m_root(root) {}
    operator T *() const { return (m_root.*Get)(); }
    T *operator->() const { return (m_root.*Get)(); }

private:
    _vmEmailRoot &m_root;
};
using _vmEmailTreeRef = _vmEmailRootRef<Email2, &_vmEmailRoot::tree>;
using _vmEmailCommonRef = _vmEmailRootRef<_vmEmailCommon, &_vmEmailRoot::common>;

class ClsEmail : public ClsBase, public SystemCertsHolder {
public:
    ClsEmail();
    ~ClsEmail() override;
    // A new object with one reference, a new shared state and a new e-mail on it; or null.
    static ClsEmail *createNewCls();
    // Wraps tree (ownership taken; a new e-mail when null) with a reference to its shared
    // state; the settings start at their defaults. Null when memory is short.
    static ClsEmail *createNewClsEm(Email2 *tree);

    bool _toString(XString &out) override;
    void put_UncommonOptions(XString &text) override;
    void dotNetDispose() override {}

    // ---- frame ----
    // True when the tree is present and sound; a corrupt tree is dropped (not deleted) and
    // "Internal email object is corrupt." logged; a missing one logs "No internal email object".
    bool verifyEmailObject(bool leaveContext, LogBase &log);
    Email2 *get_email2_careful();
    _vmEmailCommon *emailCommon();
    bool hasReplaceStrings() const { return m_replacePairs.getSize() > 0; }
    unsigned getSendCost();
    Email2 *cloneWithReplacements(bool shareBodies, LogBase &log);
    bool getMimeSb3(StringBuffer &out, const char *excludedPrefix, LogBase &log);
    // Installs tree (owned) and its shared state, replacing both; the old ones are released.
    void installTree(Email2 *tree);

    // ---- loading and saving ----
    bool GetMime(XString &out);
    bool GetMimeSb(ClsStringBuilder &sb);
    bool GetMimeBinary(DataBuffer &out);
    bool GetMimeBd(ClsBinData &bd);
    bool SetFromMimeText(XString &text);
    bool SetFromMimeSb(ClsStringBuilder &sb);
    bool SetFromMimeBytes(DataBuffer &bytes);
    bool SetFromMimeBytes2(DataBuffer &bytes, XString &charset);
    bool SetFromMimeBd(ClsBinData &bd);
    bool LoadEml(XString &pathOrMime);
    bool SaveEml(XString &path);
    bool GetXml(XString &out);
    bool SaveXml(XString &path);
    bool LoadXml(XString &path);
    bool LoadXmlString(XString &xml);
    bool SetFromXmlText(XString &xml) { return LoadXmlString(xml); }
    ClsEmail *Clone();
    bool SetReplacePattern(XString &pattern, XString &replacement);
    bool GetReplacePattern(int index, XString &out);
    bool GetReplaceString(int index, XString &out);
    bool GetReplaceString2(XString &pattern, XString &out);
    int get_NumReplacePatterns();
    bool GenerateFilename(XString &out);
    bool CreateTempMht(XString &inPath, XString &outPath);
    bool ApplyFixups(XString &names);
    int get_Size();

    // Loaders used by other objects (the mail manager, the bundle).
    bool setFromMimeText(XString &text, bool clearInput, SystemCerts *certs, bool check8bit, LogBase &log);
    bool setFromMimeBytes(DataBuffer &bytes, const char *charset, bool clearInput, bool unwrap, SystemCerts *certs,
                          LogBase &log);
    bool setFromMimeMessage2(MimeMessage2 &mime, LogBase &log);
    bool loadDb(DataBuffer &bytes, bool unwrap, SystemCerts *certs, LogBase &log);
    void checkFixAltRelatedNesting(LogBase &log);

    // ---- recipients (ClsEmailHeader.cpp) ----
    bool AddTo(XString &name, XString &address);
    bool AddCC(XString &name, XString &address);
    bool AddBcc(XString &name, XString &address);
    bool AddMultipleTo(XString &list);
    bool AddMultipleCC(XString &list);
    bool AddMultipleBcc(XString &list);
    void ClearTo();
    void ClearCC();
    void ClearBcc();
    void Clear();
    int get_NumTo();
    int get_NumCC();
    int get_NumBcc();
    bool GetTo(int index, XString &out);
    bool GetCC(int index, XString &out);
    bool GetBcc(int index, XString &out);
    bool GetToAddr(int index, XString &out);
    bool GetCcAddr(int index, XString &out);
    bool GetBccAddr(int index, XString &out);
    bool GetToName(int index, XString &out);
    bool GetCcName(int index, XString &out);
    bool GetBccName(int index, XString &out);
    bool hasRecipient(const char *address);
    bool addBccUtf8(const char *name, const char *address, LogBase &log);
    bool getSmtpReversePath(StringBuffer &out, LogBase &log);

    // ---- sender and header fields ----
    void get_From(XString &out);
    void put_From(XString &value);
    void get_FromName(XString &out);
    void put_FromName(XString &value);
    void get_FromAddress(XString &out);
    void put_FromAddress(XString &value);
    void get_ReplyTo(XString &out);
    void put_ReplyTo(XString &value);
    void get_Sender(XString &out);
    void put_Sender(XString &value) { put_BounceAddress(value); }
    void get_BounceAddress(XString &out);
    void put_BounceAddress(XString &value);
    void get_Subject(XString &out);
    void put_Subject(XString &value);
    void get_Mailer(XString &out);
    void put_Mailer(XString &value);
    void get_Charset(XString &out);
    void put_Charset(XString &value);
    void get_PreferredCharset(XString &out);
    void put_PreferredCharset(XString &value);
    bool get_PrependHeaders() { return m_prependHeaders; }
    void put_PrependHeaders(bool b) { m_prependHeaders = b; }
    void AddHeaderField(XString &name, XString &value);
    void AddHeaderField2(XString &name, XString &value);
    void RemoveHeaderField(XString &name);
    bool GetHeaderField(XString &name, XString &out);
    bool HasHeaderMatching(XString &name, XString &pattern, bool caseInsensitive);
    int get_NumHeaderFields();
    bool GetHeaderFieldName(int index, XString &out);
    bool GetHeaderFieldValue(int index, XString &out);
    void get_Header(XString &out);
    bool GetAltHeaderField(int index, XString &name, XString &out);
    bool GetMbHeaderField(XString &name, XString &charset, DataBuffer &out);
    bool QEncodeString(XString &text, XString &charset, XString &out);
    bool BEncodeString(XString &text, XString &charset, XString &out);
    bool QEncodeBytes(DataBuffer &bytes, XString &charset, XString &out);
    bool BEncodeBytes(DataBuffer &bytes, XString &charset, XString &out);
    bool addHeaderField(const char *name, const char *value, LogBase &log);
    bool getHeaderFieldUtf8(const char *name, StringBuffer &out);

    // UTF-8 readers for the mail manager and the bundle (no logging). _getHeaderFieldUtf8 and
    // get_UidlUtf8 answer nothing when the object's validity magic is broken; get_FromUtf8
    // leaves encoded words as they are.
    bool _getHeaderFieldUtf8(const char *name, StringBuffer &out);
    bool hasHeaderField(const char *name);
    void removeHeaderField(const char *name);
    int GetHeaderFieldInt(const char *name);
    void get_UidlUtf8(StringBuffer &out);
    void get_SubjectUtf8(StringBuffer &out);
    void get_FromUtf8(StringBuffer &out);
    void get_FromAddressUtf8(StringBuffer &out);
    void get_FromNameUtf8(StringBuffer &out);
    bool _getToUtf8(int index, StringBuffer &out);
    bool getToAddrUtf8(int index, StringBuffer &out);
    bool getCcAddrUtf8(int index, StringBuffer &out);
    bool getBccAddrUtf8(int index, StringBuffer &out);
    bool getToNameUtf8(int index, StringBuffer &out);
    bool getCcNameUtf8(int index, StringBuffer &out);
    bool getBccNameUtf8(int index, StringBuffer &out);
    // Every To, Cc and Bcc address with the replacement pairs applied.
    bool getAllRecipientAddressesA(ExtPtrArraySb &out, LogBase &log);
    bool hasHtmlBody();
    bool LoadBodyFromFile(XString &path, bool isHtml, XString &charset);
    // The server's file name and size of the attachment at index when the download carried
    // them ("vmx-imap-attach-nm-" and "vmx-imap-attach-sz-" with index + 1), else its own.
    bool GetImapAttachFilename(int index, XString &out);
    int GetImapAttachSize(int index);

    // ---- dates and identifiers ----
    void get_EmailDate(SYSTEMTIME &out);
    void put_EmailDate(SYSTEMTIME &in);
    void get_LocalDate(SYSTEMTIME &out);
    void put_LocalDate(SYSTEMTIME &in);
    void get_EmailDateStr(XString &out);
    void put_EmailDateStr(XString &text);
    void get_LocalDateStr(XString &out);
    void put_LocalDateStr(XString &text) { put_EmailDateStr(text); }
    ClsDateTime *GetDt();
    bool SetDt(ClsDateTime &dt);
    int get_NumDaysOld();
    void get_Uidl(XString &out);
    bool UidlEquals(ClsEmail &other);
    int GetImapUid();
    bool get_ReturnReceipt();
    void put_ReturnReceipt(bool b);
    void get_FileDistList(XString &out);
    void put_FileDistList(XString &value);
    bool GenerateMessageID(bool keepExisting);

    // ---- bodies (ClsEmailBody.cpp) ----
    void get_Body(XString &out);
    void put_Body(XString &text);
    void AppendToBody(XString &text);
    bool GetPlainTextBody(XString &out);
    bool GetAlternativeBodyByContentType(XString &type, XString &out);
    bool GetHtmlBody(XString &out);
    bool HasPlainTextBody();
    bool HasHtmlBody();
    int get_NumAlternatives();
    bool GetAlternativeBody(int index, XString &out);
    bool GetAlternativeBodyBd(int index, ClsBinData &bd);
    bool GetAlternativeContentType(int index, XString &out);
    bool GetMbPlainTextBody(XString &charset, DataBuffer &out);
    bool GetMbHtmlBody(XString &charset, DataBuffer &out);
    int GetNumPartsOfType(XString &type, bool inlineOnly, bool excludeAttachments);
    bool GetNthTextPartOfType(int index, XString &type, bool inlineOnly, bool excludeAttachments, XString &out);
    bool GetNthBinaryPartOfType(int index, XString &type, bool inlineOnly, bool excludeAttachments, DataBuffer &out);
    void SetTextBody(XString &text, XString &contentType);
    void SetHtmlBody(XString &html);
    bool SetMbPlainTextBody(XString &charset, DataBuffer &bytes);
    bool SetMbHtmlBody(XString &charset, DataBuffer &bytes);
    bool SetBinaryBody(DataBuffer &bytes, XString &contentType, XString &disposition, XString &filename);
    void SetEdifactBody(XString &message, XString &name, XString &filename, XString &charset);
    bool AddPlainTextAlternativeBody(XString &text);
    bool AddHtmlAlternativeBody(XString &html);
    bool AddiCalendarAlternativeBody(XString &text, XString &method);
    void RemovePlainTextAlternative();
    void RemoveHtmlAlternative();
    bool ConvertInlineImages();
    bool UnpackHtml(XString &unpackDir, XString &htmlFilename, XString &partsDir);
    bool AspUnpack(XString &prefix, XString &saveDir, XString &urlPath, bool cleanFiles);
    bool AspUnpack2(XString &prefix, XString &saveDir, XString &urlPath, bool cleanFiles, DataBuffer &out);
    bool get_UnpackUseRelPaths() { return m_unpackUseRelPaths; }
    void put_UnpackUseRelPaths(bool b) { m_unpackUseRelPaths = b; }

    // ---- attachments (ClsEmailAttach.cpp) ----
    int get_NumAttachments();
    int get_NumRelatedItems();
    int get_NumAttachedMessages();
    int get_NumDigests();
    int get_NumReports();
    bool get_OverwriteExisting();
    void put_OverwriteExisting(bool b);
    bool AddFileAttachment(XString &path, XString &outContentType);
    bool AddFileAttachment2(XString &path, XString &contentType);
    bool AddDataAttachment(XString &filename, DataBuffer &data);
    bool AddDataAttachment2(XString &filename, DataBuffer &data, XString &contentType);
    bool AddAttachmentBd(XString &filename, ClsBinData &bd, XString &contentType);
    bool AddStringAttachment(XString &filename, XString &text);
    bool AddStringAttachment2(XString &filename, XString &text, XString &charset);
    bool AttachMessage(DataBuffer &mime);
    void AddAttachmentHeader(int index, XString &name, XString &value);
    bool GetAttachmentFilename(int index, XString &out);
    bool GetAttachmentContentType(int index, XString &out);
    bool GetAttachmentContentID(int index, XString &out);
    bool GetAttachmentHeader(int index, XString &name, XString &out);
    bool GetAttachmentAttr(int index, XString &field, XString &attr, XString &out);
    bool GetAttachmentData(int index, DataBuffer &out);
    bool GetAttachmentBd(int index, ClsBinData &bd);
    int GetAttachmentSize(int index);
    bool GetAttachmentString(int index, XString &charset, XString &out);
    bool GetAttachmentStringCrLf(int index, XString &charset, XString &out);
    bool SetAttachmentCharset(int index, XString &charset);
    bool SetAttachmentDisposition(int index, XString &disposition);
    bool SetAttachmentFilename(int index, XString &filename);
    bool DropSingleAttachment(int index);
    void DropAttachments();
    bool SaveAttachedFile(int index, XString &dir);
    bool SaveAllAttachments(XString &dir);
    void RemoveAttachmentPaths();
    bool AddRelatedFile(XString &path, XString &outCid);
    bool AddRelatedFile2(XString &path, XString &nameInHtml);
    bool AddRelatedData(XString &filename, DataBuffer &data, XString &outCid);
    bool AddRelatedBd(XString &filename, ClsBinData &bd, XString &outCid);
    void AddRelatedData2(DataBuffer &data, XString &nameInHtml);
    bool AddRelatedBd2(ClsBinData &bd, XString &nameInHtml);
    bool AddRelatedString(XString &nameInHtml, XString &text, XString &charset, XString &outCid);
    void AddRelatedString2(XString &nameInHtml, XString &text, XString &charset);
    void AddRelatedHeader(int index, XString &name, XString &value);
    bool GetRelatedFilename(int index, XString &out);
    bool GetRelatedContentType(int index, XString &out);
    bool GetRelatedContentID(int index, XString &out);
    bool GetRelatedContentLocation(int index, XString &out);
    bool GetRelatedAttr(int index, XString &field, XString &attr, XString &out);
    bool GetRelatedData(int index, DataBuffer &out);
    bool GetRelatedString(int index, XString &charset, XString &out);
    bool GetRelatedStringCrLf(int index, XString &charset, XString &out);
    bool SetRelatedFilename(int index, XString &filename);
    bool SaveRelatedItem(int index, XString &dir);
    void DropRelatedItem(int index);
    void DropRelatedItems();
    ClsEmail *GetAttachedMessage(int index);
    bool GetAttachedMessageFilename(int index, XString &out);
    bool GetAttachedMessageAttr(int index, XString &field, XString &attr, XString &out);
    void RemoveAttachedMessage(int index);
    void RemoveAttachedMessages();
    ClsEmail *GetDigest(int index);
    bool GetReport(int index, XString &out);
    bool GetDeliveryStatusInfo(XString &field, XString &out);
    ClsStringArray *GetDsnFinalRecipients();
    bool ZipAttachments(XString &zipName);
    bool UnzipAttachments();
    bool GetFileContent(XString &path, DataBuffer &out);
    // The process-wide bound on the bytes UnzipAttachments may inflate in one call.
    static long long getUnzipLimit();
    static void setUnzipLimit(long long bytes);

    // ---- reply, forward and reports (ClsEmailReport.cpp) ----
    ClsEmail *CreateReply();
    ClsEmail *CreateForward();
    ClsEmail *CreateDsn(XString &explanation, XString &xmlStatusFields, bool headerOnly);
    ClsEmail *CreateMdn(XString &explanation, XString &xmlMdnFields, bool headerOnly);
    bool IsMultipartReport();

    // ---- S/MIME and AES (ClsEmailSecurity.cpp) ----
    bool get_SendSigned();
    void put_SendSigned(bool b);
    bool get_SendEncrypted();
    void put_SendEncrypted(bool b);
    void get_Pkcs7CryptAlg(XString &out);
    void put_Pkcs7CryptAlg(XString &name);
    int get_Pkcs7KeyLength() { return m_pkcs7KeyLength; }
    void put_Pkcs7KeyLength(int n) { m_pkcs7KeyLength = n; }
    // The S/MIME signing hash: SHA-256 by default and for an unknown name; "sha1" still taken.
    void get_SigningHashAlg(XString &out);
    void put_SigningHashAlg(XString &name);
    void get_SigningAlg(XString &out);
    void put_SigningAlg(XString &name);
    bool get_OaepPadding() { return m_oaepPadding; }
    void put_OaepPadding(bool b);
    void get_OaepHash(XString &out);
    void put_OaepHash(XString &name);
    void get_OaepMgfHash(XString &out);
    void put_OaepMgfHash(XString &name);
    bool get_ReceivedSigned();
    bool get_ReceivedEncrypted();
    bool get_SignaturesValid();
    bool get_Decrypted();
    void get_SignedBy(XString &out);
    void get_EncryptedBy(XString &out);
    bool SetSigningCert(ClsCert &cert);
    bool SetSigningCert2(ClsCert &cert, ClsPrivateKey &key);
    ClsCert *GetSigningCert();
    bool SetEncryptCert(ClsCert &cert);
    bool AddEncryptCert(ClsCert &cert);
    void ClearEncryptCerts();
    ClsCert *GetEncryptCert();
    bool SetDecryptCert(ClsCert &cert);
    bool SetDecryptCert2(ClsCert &cert, ClsPrivateKey &key);
    bool AddPfxSourceFile(XString &path, XString &password);
    bool AddPfxSourceData(DataBuffer &pfx, XString &password);
    // Every certificate and key of the vault joins the e-mail's repository.
    bool UseCertVault(ClsXmlCertVault &vault);
    ClsCert *FindIssuer(ClsCert &cert);
    ClsCert *GetSignedByCert();
    ClsCert *GetEncryptedByCert();
    ClsCertChain *GetSignedByCertChain();
    bool AesEncrypt(XString &password);
    bool AesDecrypt(XString &password);
    bool SetCSP(XString &csp);

    // The S/MIME form the mail manager sends when SendSigned or SendEncrypted is set: a new
    // tree (the caller owns it; null with the reason logged) signed (opaque, or
    // multipart/signed), enveloped, or signed then enveloped, from this object's settings and
    // certificates. senderCerts (may be null) receives this object's repository first. Null
    // without either request.
    Email2 *createSecureForSending(bool opaqueSigning, _clsCades &cades, SystemCerts *senderCerts, LogBase &log);

    // Settings read by the mail manager when it signs or encrypts.
    int getPkcs7CryptAlgId() const { return m_pkcs7CryptAlg; }
    int getSigningHashAlgId() const { return m_signingHashAlg; }
    bool getSigningPss() const { return m_signingPss; }
    int getOaepHashId() const { return m_oaepHash; }
    int getOaepMgfHashId() const { return m_oaepMgfHash; }

    // ---- language, global keys, linked domains, unspamify (ClsEmailAnalysis.cpp) ----
    void get_Language(XString &out);
    bool ComputeGlobalKey(XString &encoding, bool fold, XString &out);
    bool ComputeGlobalKey2(XString &encoding, bool fold, XString &out);
    ClsStringArray *GetLinkedDomains();
    void UnSpamify();

private:
    // The HTML unpack methods' common road: the MIME text of this e-mail through the MHT
    // unpacker; asp2 returns the body content instead of writing the HTML file.
    bool aspUnpackCore(XString &prefix, XString &saveDir, XString &urlPath, bool cleanFiles, bool asp2,
                       DataBuffer &out, LogBase &log);
    bool unpackThroughMht(EmailHtmlUnpack &unpacker, DataBuffer *htmlOut, LogBase &log);
    ClsEmail(const ClsEmail &) = delete;
    ClsEmail &operator=(const ClsEmail &) = delete;

    // Builds a tree from MIME bytes on a new shared state and installs both on success.
    bool loadMimeBytes(DataBuffer &bytes, bool clearInput, bool unwrap, bool textIsUtf8, bool repair, LogBase &log);
    bool loadXmlText(XString &xml, bool unwrap, bool repair, LogBase &log);
    bool addRecipientX(int kind, XString &name, XString &address, LogBase &log);
    bool addMultipleX(int kind, XString &list, LogBase &log);
    bool getRecipientX(int kind, int index, XString &out);
    bool getRecipientAddrX(int kind, int index, XString &out);
    bool getRecipientNameX(int kind, int index, bool stripApostrophes, XString &out);
    void clearRecipientsX(int kind);
    void addHeaderFieldX(XString &name, XString &value, bool addAnother);
    bool encodeWord(const DataBuffer &bytes, XString &charset, bool qEncode, XString &out);
    void getDateX(bool local, const char *ctxName, VelmoraSysTime &out);
    void setDateX(VelmoraSysTime &t, LogBase &log);
    bool textFinder(const char *type, StringBuffer &out, LogBase &log);
    bool htmlFinder(StringBuffer &out, LogBase &log);
    bool setMbTextBody(const char *charset, DataBuffer &bytes, const char *type, LogBase &log);
    void prepareForHtml(LogBase &log);
    bool checkAttachIndex(int index, LogBase &log);
    // A Content-ID trimmed, without one leading "<" and one trailing ">".
    static void stripCidAngles(StringBuffer &id);
    // The field's UTF-8 value into out (replaced; empty when absent or without an e-mail).
    static void fieldText(Email2 *e, const char *name, XString &out);
    // Replaces the field by the trimmed value; an empty value removes it when removeEmpty.
    static void putTrimmedField(Email2 *e, const char *name, XString &value, bool removeEmpty);
    bool getAttachmentBytes(int index, DataBuffer &out, LogBase &log);
    bool attachmentText(int index, XString &charset, bool crlf, XString &out);
    bool relatedText(int index, XString &charset, bool crlf, XString &out);
    Email2 *relatedAt(int index, LogBase &log);
    bool saveAttachedFile(int index, XString &dir, LogBase &log);
    bool addRelatedDataX(XString &filename, const DataBuffer &data, XString &outCid, LogBase &log);
    bool charsetTextBytes(XString &charset, XString &text, DataBuffer &out, int &codePage, LogBase &log);
    ClsEmail *createReport(const char *reportType, const char *partType, XString &explanation, XString &fields,
                           bool headerOnly, LogBase &log);
    bool aesCrypt(XString &password, bool encrypt, LogBase &log);
    void mergeCertRepo(ClsCert &cert, LogBase &log);
    bool certFromSlotDer(const DataBuffer &der, ClsCert *&out, LogBase &log);
    // The subject DN of the first signer (or decrypting) certificate met when loading.
    void certSubjectDN(bool signer, XString &out);

    // The attachments in walk order, kept between reader calls (see ClsEmailCall.h).
    void forgetAttachments() { m_attachCacheValid = false; }
    Email2 *attachmentAt(int index, LogBase &log);
    int numAttachments(LogBase &log);

    _vmEmailRoot m_root;
    _vmEmailCommonRef m_common;
    _vmEmailTreeRef m_email;
    ExtPtrArray m_attachCache;
    bool m_attachCacheValid;
    bool m_prependHeaders;
    bool m_unpackUseRelPaths;
    ExtPtrArray m_replacePairs;
    int m_pkcs7CryptAlg;
    int m_pkcs7KeyLength;
    int m_signingHashAlg;
    bool m_signingPss;
    bool m_oaepPadding;
    int m_oaepHash;
    int m_oaepMgfHash;
};

} // namespace velmora
