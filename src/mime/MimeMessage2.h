// MimeMessage2: one MIME entity (RFC 2045 to 2049) and, through its owned sub-parts, the root
// of a tree. It keeps its header, the content fields read from the header (content type with
// its parameters, charset, disposition, file name, transfer encoding, content id) and its body
// held decoded: text bodies as UTF-8, other bodies as raw bytes. The transfer encoding and the
// charset are applied again when the tree is written back as MIME text.
//
// The reader is tolerant: bare LF and bare CR line ends, missing blank lines, missing closing
// boundaries and several damaged forms are repaired. It refuses a header-only text of
// 20,000,001 bytes or more, and hostile nesting: more than 64 levels of multipart nesting or
// more than 100,000 parts in one parse fail with the reason logged (each nesting level is a
// recursive call).
//
// Files: MimeMessage2.cpp (tree, tests, content fields), MimeMessage2Find.cpp (searches and
// S/MIME tests), MimeMessage2Parse.cpp (reader), MimeMessage2Body.cpp (bodies and the writer),
// MimeMessage2Edit.cpp (setters, conversions, files), MimeMessage2Xml.cpp (the XML form).
//
// No lock: one thread uses a tree at a time.
#pragma once

#include <stdint.h>

#include "encoding/CharsetNaming.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraObject.h"
#include "mime/ContentType.h"
#include "mime/MimeHeader.h"

namespace velmora {

class ClsXml;
class Pkcs7;
class SystemCerts;
class TreeNode;
class _clsCades;

// The record of one S/MIME unwrapping run over a MIME tree (MimeSmime.cpp): what layers were
// met, whether every signature verified and every decryption succeeded, the signer
// certificates (CertificateHolder objects, owned) with their signing times, and the
// certificates that decrypted.
class UnwrapInfo {
public:
    UnwrapInfo();
    virtual ~UnwrapInfo();
    // The flags and counts of a fresh run (the lists are kept).
    void resetFlags();

    bool stopAtMixed;    // the walk does not descend into a multipart/mixed without a layer
    bool verifyOnly;     // enveloped layers are left in place
    bool decryptOnly;    // opaque signed layers are left in place
    // A layer that failed in an earlier run over the same tree is not tried (nor counted)
    // again; the e-mail builder, which runs once per entity, sets it.
    bool skipFailedLayers;
    bool layerFound;
    bool signaturesValid;
    bool decryptionOk;
    int numSigned;
    int numEncrypted;
    ExtPtrArray signerCerts;
    ExtPtrArraySb signingTimes;
    ExtPtrArray decryptCerts;
};

class MimeMessage2 : public VelmoraObjectWithId {
public:
    static const uint32_t kMimeMagic = 0xa4ee21fb;
    static const int kMaxDepth = 64;
    static const int kMaxParts = 100000;
    static const unsigned kMaxHeaderOnly = 20000000;

    MimeMessage2();
    ~MimeMessage2() override;
    static MimeMessage2 *createNewObject();
    bool isValidMime() const { return m_mimeMagic == kMimeMagic; }

    // ---- Tree ----
    void clear();
    int getNumParts() const { return m_mimeParts.getSize(); }
    MimeMessage2 *getPart(int i) const;
    bool addPart(MimeMessage2 *part);
    bool addPartInFront(MimeMessage2 *part);
    MimeMessage2 *extractPart(int i);
    void removePart(int i);
    // The former occupant is not destroyed (the caller disposes of it).
    bool replacePart(int i, MimeMessage2 *part);
    void removeSubparts();
    MimeMessage2 *findByVelmoraObjectId(long long id);
    // The first descendant (depth first, not this entity) of type multipart/related.
    MimeMessage2 *findMultipartRelated();
    // The first descendant of that type (ignoring case) and its parent; only multipart
    // children are descended into.
    MimeMessage2 *findContentType(MimeMessage2 **parent, const char *type);
    // The HTML body entity searched from this entity (see MimeMessage2Find.cpp).
    MimeMessage2 *getHtmlBodyObject();
    bool getHtmlBody(DataBuffer &out);
    // For multipart/appledouble: removes the second sub-part and hands it over.
    MimeMessage2 *getAppleDoubleAttachment();
    // Empties this entity and takes the other's content, header, body and sub-parts; the
    // charset stays this entity's.
    bool takeMimeMessage(MimeMessage2 &other, LogBase &log);
    // Written as MIME text and read back into a new entity (null on failure).
    MimeMessage2 *cloneMimeMessage(LogBase &log);

    // ---- Tests (type names ignoring case) ----
    bool isMultipart() const;
    bool isMultipartMixed() const { return m_mimeContentType.m_mediaType.equalsIgnoreCase("multipart/mixed"); }
    bool isMultipartRelated() const { return m_mimeContentType.m_mediaType.equalsIgnoreCase("multipart/related"); }
    bool isMultipartAlternative() const
    {
        return m_mimeContentType.m_mediaType.equalsIgnoreCase("multipart/alternative");
    }
    bool isMultipartSigned() const;
    bool isSignaturePart() const;
    bool isMultipartVoiceMessage() const
    {
        return m_mimeContentType.m_mediaType.equalsIgnoreCase("multipart/voice-message");
    }
    bool isSignedData() const;
    bool isEnvelopedData() const;
    bool isSmimeEncrypted() const;
    bool containsSignedParts() const;
    bool containsEncryptedParts() const;
    // A text entity (this or a descendant) with encoding 8bit or binary, a charset, and 8-bit
    // bytes in the first 5000 of its body; charset gets that charset's name.
    bool find8bitInfo(StringBuffer &charset) const;
    // Whether the XML form writes the text as a CDATA section.
    static bool needsCData(const char *text);
    // Whether XML text can carry the bytes as they are: valid UTF-8 without control bytes
    // other than TAB, CR and LF (else the XML forms write the body as marked base64).
    static bool xmlCanHold(const DataBuffer &db);
    bool isAttachment() const { return m_disposition.equalsIgnoreCase("attachment"); }

    // ---- Header access ----
    // The first field's value with any remaining encoded words decoded.
    bool getHeaderFieldUtf8(const char *name, StringBuffer &out) const;
    bool getHeaderFieldUtf8_2(const char *name, bool decode, StringBuffer &out) const;
    int getNumHeaderFields() const { return m_mimeHeader.getNumFields(); }
    bool getHeaderFieldName(int i, StringBuffer &out) const { return m_mimeHeader.getFieldNameUtf8(i, out); }
    bool getHeaderFieldValue(int i, bool decode, StringBuffer &out) const;
    bool getSubFieldUtf8(const char *name, const char *attr, StringBuffer &out) const
    {
        return m_mimeHeader.getSubFieldUtf8(name, attr, out);
    }
    void removeHeaderField(const char *name, bool all, LogBase &log);
    void removeHeaderFieldsAfterSig() { m_mimeHeader.removeHeaderFieldsAfterSig(); }
    void moveHeaderToBottom(const char *name) { m_mimeHeader.moveToBottom(name); }
    void collapseMultiple(const char *name, LogBase &log) { m_mimeHeader.collapseMultiple(name, log); }
    int getHeaderDetectedCP() const { return m_mimeHeader.getDetectedCP(); }
    bool getQBEncodedHeader(StringBuffer &out, LogBase &log) { return getMimeHeader(out, log); }
    // The field's raw value parsed into addresses (new objects appended to list), with the
    // encoded words of each display name decoded.
    bool getEmailAddresses(const char *fieldName, ExtPtrArray &list, LogBase &log) const;
    // Writes the header as MIME text with the charset's code page (no final line end).
    bool getMimeHeader(StringBuffer &out, LogBase &log);
    // A non-empty value replaces the field, an empty one removes it; the content members are
    // read again from the header.
    bool addReplaceHeaderFieldUtf8(const char *name, const char *value, LogBase &log);

    // ---- Content fields ----
    const char *getContentType() const { return m_mimeContentType.m_mediaType.getString(); }
    // The charset name, only for text/* and message/* types.
    const char *getCharset() const;
    const char *getCharset2() const { return m_mimeCharset.getName(); }
    int getCharsetCodePage() const { return m_mimeCharset.getCodePage(); }
    const char *getDisposition() const { return m_disposition.getString(); }
    const char *getContentEncoding() const { return m_encoding.getString(); }
    const char *getContentId() const { return m_contentId.getString(); }
    const char *getMimeFilename() const { return m_filename.getString(); }
    const char *getBoundary() const { return m_mimeContentType.m_boundary.getString(); }
    // The parsed Content-Type value with all its parameters.
    const _vmContentType &contentTypeInfo() const { return m_mimeContentType; }
    bool getFormatFlowed() const { return m_mimeContentType.m_formatFlowed; }
    const DataBuffer &getSignedData() const { return m_signedData; }
    void setSignedData(const DataBuffer &d) { m_signedData.clear(); m_signedData.append(d); }
    bool getUseMmMessage() const { return m_useMmMessage; }
    void setUseMmMessage(bool b) { m_useMmMessage = b; }

    bool setContentType(const char *type, bool rebuild, LogBase &log);
    bool setCharset(const char *name, LogBase &log);
    bool setBoundary(const char *boundary, LogBase &log);
    bool setContentEncoding(const char *encoding, LogBase &log);
    bool setContentDisposition(const char *disposition, const char *fileName, LogBase &log);
    bool setFilenameUtf8(const char *fileName, LogBase &log);
    // The Content-Type field set from the content type and the charset.
    void refreshContentTypeHeader(LogBase &log);
    bool newMultipartMixed(LogBase &log) { return newMultipart("multipart/mixed", log); }
    bool newMultipartRelated(LogBase &log) { return newMultipart("multipart/related", log); }
    bool newMultipartAlternative(LogBase &log) { return newMultipart("multipart/alternative", log); }

    // ---- Reading MIME text ----
    bool loadMimeComplete(const StringBuffer &text, LogBase &log, bool bodyIsUtf8);
    bool loadMimeCompleteDb(const DataBuffer &bytes, LogBase &log);
    bool loadMimeComplete2(const unsigned char *bytes, unsigned len, bool textInput, const char *charsetClue,
                           LogBase &log, bool bodyIsUtf8);
    // Built from separate pieces (the XML reader): header text, body text in the header's
    // transfer encoding, and ready sub-parts, which are moved in (the list is emptied).
    bool loadMime(const char *headerText, const unsigned char *body, unsigned bodyLen, ExtPtrArray &subParts,
                  bool bodyIsUtf8, LogBase &log);

    // ---- Bodies ----
    bool setMimeBodyByEncoding(const char *encoding, const unsigned char *bytes, unsigned len,
                               const _vmCharset &charset, bool isText, bool bodyIsUtf8, LogBase &log);
    bool setMimeBodyBase64(const char *text, unsigned len, const _vmCharset &charset, bool isText, LogBase &log);
    bool setMimeBodyQP(const char *text, unsigned len, const _vmCharset &charset, bool isText, LogBase &log);
    bool setMimeBody8Bit_2(const unsigned char *bytes, unsigned len, const _vmCharset &charset, bool isText,
                           LogBase &log);
    // The body becomes the UTF-8 bytes of the text.
    bool setMimeBodyString(const char *utf8);
    bool setMimeBodyBinary2(const unsigned char *bytes, unsigned len);
    // Body as setMimeBodyString; type text/plain (with charset utf-8 for 8-bit text without a
    // charset); encoding 7bit or 8bit when none is set.
    bool setBodyFromPlainText(const char *utf8, LogBase &log);
    const DataBuffer &getMimeBodyDb() const { return m_mimeBody; }
    // The body as it would stand in MIME (charset, then transfer encoding).
    bool getMimeBodyEncodedDb(DataBuffer &out, LogBase &log);

    // ---- Writing MIME text ----
    bool getMimeTextDb(DataBuffer &out, bool bodyOnly, LogBase &log);
    bool getMimeTextSb(StringBuffer &out, bool bodyOnly, LogBase &log);
    bool assemble2(DataBuffer &out, LogBase &log);

    // ---- More content setters, conversions and file output (MimeMessage2Edit.cpp) ----
    // Each given (non-null) member is set with one rebuild; without a boundary a type that
    // is not multipart/ loses its boundary.
    bool setContentType(const char *type, const char *name, const char *protocol, const char *micalg,
                        const char *boundary, const char *smimeType, const char *typeParam, LogBase &log);
    void clearCharset(LogBase &log);
    bool setSubType(const char *v, LogBase &log);
    bool setNameUtf8(const char *v, LogBase &log);
    bool setProtocol(const char *v, LogBase &log);
    bool setMicalg(const char *v, LogBase &log);
    bool setSMimeType(const char *v, LogBase &log);
    bool setDisposition(const char *disposition, LogBase &log);
    // Directories stripped from file names and name parameters in the whole tree.
    void makeAttachmentFilenamesRelative(LogBase &log);
    bool addHeaderFieldUtf8(const char *name, const char *value, bool allowEmpty, LogBase &log);
    // The Bcc addresses (new objects appended to list); the Bcc field is removed.
    bool getAndRemoveBccAddresses(ExtPtrArray &list, LogBase &log);
    bool newMultipartReport(const char *reportType, LogBase &log);
    bool newMessageRfc822(const char *text, unsigned len, LogBase &log);
    void clearMimeBody() { m_mimeBody.clear(); }
    bool copyMimeBody(DataBuffer &out) const { out.clear(); return out.append(m_mimeBody); }
    bool extractMimeBody(DataBuffer &out);
    // The body converted from UTF-8 to the code page (0 and 65001: unchanged), and then QP or
    // base64 encoded.
    bool getMimeBody8Bit(DataBuffer &out, int codePage) const;
    bool getMimeBodyQP(StringBuffer &out, int codePage) const;
    bool getMimeBodyBase64(StringBuffer &out, int codePage) const;
    // "base64" and "quoted-printable" as setMimeBodyByEncoding; anything else stores the
    // text as unencoded text.
    bool setMimeBodyByEncoding_Careful(const char *encoding, const StringBuffer &text, const _vmCharset &charset,
                                       bool isText, LogBase &log);
    // The text converted from the charset to UTF-8 (unchanged for no charset or UTF-8).
    bool setMimeBodyString_Unencoded(const StringBuffer &text, const _vmCharset &charset, bool isText);
    bool setMimeBodyString_UnencodedX(const char *utf8) { return setMimeBodyString(utf8); }
    // The body becomes the URL encoding of its text converted from UTF-8 to the charset.
    bool urlEncodeBody(const char *charsetName);
    // The body as it stands in MIME (charset, then transfer encoding).
    bool getMimeBodyEncoded2(DataBuffer &out, LogBase &log) { return getMimeBodyEncodedDb(out, log); }
    // The preamble line when it applies, then the assembled body.
    bool getMimeBodyAll(DataBuffer &out, LogBase &log);
    // x-uuencode bodies decoded; the encoding becomes base64.
    bool uuDecodeAttachment(LogBase &log);
    // Leaf 8bit/binary (and form-data without encoding) entities get quoted-printable or
    // base64 (see MimeMessage2Edit.cpp).
    void convert8Bit(LogBase &log);
    void makeBinarySafeForString(LogBase &log);
    void restoreBinarySafeForString(LogBase &log);
    // Form 1: one element per entity named after its type; else the types, indented.
    void getMimeStructure(int form, int indent, StringBuffer &out) const;
    // Saves every leaf with a file name into the directory (names without directories);
    // the paths written are appended to paths.
    bool extractPartsToFiles(ExtPtrArraySb &paths, const char *directory, LogBase &log);

    // ---- XML form ("mime_message" documents, MimeMessage2Xml.cpp) ----
    // For the XML form: the UTF-8 body base64 or quoted-printable encoded by the transfer
    // encoding; any other encoding: the body itself, or base64 when it holds a NUL byte.
    bool getMimeBodyEncoded2aUtf8(DataBuffer &out, LogBase &log);
    bool getMimeXml(StringBuffer &out, LogBase &log);
    bool getMimeXmlR(ClsXml &node, LogBase &log);
    // One entity from the first element of the tag (the root or a descendant); null on failure.
    static MimeMessage2 *createMimeFromXml(const StringBuffer &xml, const char *tag, bool useMm, LogBase &log);
    // Every element of the tag (null: "mime_message"), not searched below a match.
    static bool createMultipleFromXml(const StringBuffer &xml, const char *tag, ExtPtrArray &out, bool useMm,
                                      LogBase &log);
    static MimeMessage2 *createMimeFromTree(TreeNode &element, bool useMm, LogBase &log);

    // ---- S/MIME unwrapping (MimeSmime.cpp) ----
    // Removes every signed and enveloped layer of this entity and its subtree in place (the
    // layer entity keeps its identity and other header fields and takes the content's).
    // False only when the round limit of one entity was reached or the tree grew past the
    // nesting cap. cades null: default CMS options.
    bool unwrapSecurity3(UnwrapInfo &info, _clsCades *cades, SystemCerts &certs, LogBase &log);
    // The signature layer at this entity only (multipart/signed, opaque signed data, or
    // enveloped data that is really signed).
    void unwrapSignedNoRecursion(UnwrapInfo &info, _clsCades *cades, SystemCerts &certs, LogBase &log);
    // One application/pkcs7-mime layer: true when removed, or left because the flags ask it.
    bool unwrapMime(UnwrapInfo &info, _clsCades &cades, SystemCerts &certs, bool &reallySigned, LogBase &log);

    // Media type of a file extension or file name (see vmTypeFromExtension).
    static void getTypeFromExtension(const char *extension, StringBuffer &out) { vmTypeFromExtension(extension, out); }
    static void getTypeFromFilename(const char *fileName, StringBuffer &out) { vmTypeFromFilename(fileName, out); }

    MimeHeader m_mimeHeader;
    _vmContentType m_mimeContentType;
    _vmCharset m_mimeCharset;
    // The charset the last load of the Content-Type value into the record gave (cacheAll).
    ContentTypeCharsetMemo m_ctCharsetMemo;
    StringBuffer m_disposition;
    StringBuffer m_filename;
    StringBuffer m_encoding;
    StringBuffer m_contentId;
    DataBuffer m_mimeBody;
    DataBuffer m_signedData;
    bool m_useMmMessage;
    bool m_deferContentTypeRefresh;
    int m_binarySafeState;

private:
    // State shared by one parse of a whole text.
    struct ParseState {
        StringBuffer clue;
        int parts;
        bool limitHit;
        ParseState() : parts(0), limitHit(false) {}
    };

    bool loadComplete(const unsigned char *bytes, unsigned len, bool textInput, ParseState &ps, int depth,
                      LogBase &log, bool bodyIsUtf8);
    bool parseMimeBody(const unsigned char *body, unsigned len, bool textInput, ParseState &ps, int depth,
                       LogBase &log, bool bodyIsUtf8);
    bool splitMultipart(const unsigned char *body, unsigned len, bool textInput, ParseState &ps, int depth,
                        LogBase &log, bool bodyIsUtf8, bool &found);
    // Reads the six content members from the header.
    void cacheAll(LogBase &log);
    void cacheDisposition(LogBase &log);
    bool newMultipart(const char *type, LogBase &log);
    bool store8bitText(const unsigned char *bytes, unsigned len, LogBase &log);
    // The writer with one scratch buffer for the encoded bodies of the whole tree.
    bool assembleInto(DataBuffer &out, StringBuffer &scratch, LogBase &log);
    bool setParam(StringBuffer &member, const char *v, LogBase &log);
    int extractPartsR(ExtPtrArraySb &paths, const char *directory, int saved, LogBase &log);
    bool encodedBodyInto(DataBuffer &out, StringBuffer &scratch, LogBase &log);
    // The code page the writer converts a text body to (0: the body is written as it is held):
    // the charset's, us-ascii as iso-8859-1, and iso-8859-1 text that uses windows-1252's own
    // characters as windows-1252 (EncodingConvert::latin1WrittenCodePage).
    int bodyWriteCodePage() const;
    // The header as the writer writes it: getMimeHeader, but a body written as windows-1252
    // for its iso-8859-1 charset is declared windows-1252, and the header's encoded words are
    // in that charset too.
    bool getWrittenHeader(StringBuffer &out, LogBase &log);
    // Bytes the written tree is expected to take (to size the output once).
    unsigned estimateWrittenSize() const;

    bool unwrapInner2(UnwrapInfo &info, _clsCades &cades, SystemCerts &certs, int depth, LogBase &log);
    void unwrapMultipartSigned(UnwrapInfo &info, _clsCades &cades, SystemCerts &certs, int depth, LogBase &log);
    bool unwrapSignedData(UnwrapInfo &info, _clsCades &cades, SystemCerts &certs, bool &reallyEnveloped,
                          LogBase &log);
    void replaceEncryptedWithDecrypted(DataBuffer &content, UnwrapInfo &info, _clsCades &cades, SystemCerts &certs,
                                       LogBase &log);
    static void setSignerCerts(Pkcs7 &p7, UnwrapInfo &info, LogBase &log);
    // This entity takes the content entity's header fields, body and sub-parts in place of
    // its own content fields; the content entity is left empty.
    void takeContentOf(MimeMessage2 &content, LogBase &log);
    bool isPkcs7MimeEntity() const;

    // Marks on the entities of layers that failed and stayed in place (see UnwrapInfo).
    void clearUnwrapMarks();
    bool m_unwrapFailed = false;

    ExtPtrArray m_mimeParts;
    bool m_wasReally1252;
    uint32_t m_mimeMagic;
};

} // namespace velmora
