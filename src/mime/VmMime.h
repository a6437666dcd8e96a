#pragma once

#include "../api/VmMultiByteBase.h"

namespace velmora {
class ClsMime;
struct SYSTEMTIME;
} // namespace velmora

class VmBinData;
class VmByteData;
class VmCert;
class VmCertChain;
class VmJsonObject;
class VmPrivateKey;
class VmString;
class VmXmlCertVault;
class VmStringArray;
class VmStringBuilder;

/**
 * VmMime: the public handle of the MIME object.
 *
 * @code
 * #include <cstdio>
 * #include <velmora/mime/VmMime.h>
 *
 * VmMime msg;
 * msg.NewMultipartMixed();
 * msg.SetHeaderField("Subject", "Monthly report");
 * VmMime text;
 * text.SetBodyFromPlainText("The report is attached.");
 * msg.AppendPart(text);                          // appends a copy of text's part
 * msg.AppendPartFromFile("report.pdf");          // an attachment, base64
 * for (int i = 0; i < msg.get_NumParts(); ++i) {
 *     VmMime *part = msg.GetPart(i);             // caller deletes
 *     if (part) { std::printf("%s\n", part->contentType()); delete part; }
 * }
 * if (!msg.SaveMime("report.eml"))
 *     std::printf("%s\n", msg.lastErrorText());
 * @endcode
 *
 * A VmMime stands on one part of a MIME tree. It owns one reference to the part's object
 * in the library and forwards each call to it.
 * GetPart gives a new handle on a sub-part of the same tree, so editing through it edits the
 * parent's tree in place; a handle whose part was removed through another handle starts an
 * empty document of its own at its next call. The caller owns and deletes every handle
 * returned (parts, certificates, chains, JSON objects, string arrays).
 *
 * The loads (LoadMime, LoadMimeSb, LoadMimeBytes, LoadMimeBd, LoadMimeFile), detached signing and
 * the conversion done by AppendPart / AppendPartFromFile on a part that is not multipart start
 * a new tree for this handle: other handles keep the old tree unchanged. Everything else edits
 * the part in place, visible through every handle on the tree.
 *
 * Lenient reading: MIME text is parsed as it comes; text without a header that begins with a
 * "--boundary" line is read as multipart/mixed with that boundary, and UTF-16LE bytes (FF FE)
 * are converted first. Nothing is validated.
 *
 * Text arguments are read as UTF-8 when the Utf8 flag is true, else in the ANSI code page.
 * LastMethodSuccess: the result of status methods and text methods; true after actions
 * without a result; true exactly when a handle is returned; untouched by properties.
 * Lower-case text members return a text held in the handle's ring of ten result strings.
 *
 * A handle made by the copy constructor has no implementation object: every call on it
 * answers false, 0, null or empty. Handles on one tree may be used from several threads
 * (each call takes the object's lock and then the tree's lock).
 */
class VmMime : public VmMultiByteBase {
public:
    /// Creates the handle and its implementation object, on a new tree holding one empty entity (no implementation
    /// object when memory ran out).
    VmMime();
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmMime() override;
    ///@{
    /// A handle without an object; assignment changes nothing (handles are not copied). Every call on such a handle
    /// fails or does nothing.
    VmMime(const VmMime &other);
    VmMime &operator=(const VmMime &other);
    ///@}

    /// A new handle on the heap, which the caller deletes; null when memory runs out.
    static VmMime *createNew();
    /// Installs impl (a velmora::ClsMime, whose reference the handle takes over). For the library's own use
    /// (objects returned by other handles).
    void inject(void *impl);
    /// A new handle around impl (a velmora::ClsMime whose reference it takes over), which the caller deletes; null
    /// for a null impl or when memory runs out. For the library's own use (parts handed out by other handles).
    static VmMime *createAround(void *impl);

    /// The number of direct sub-parts of this part (0 for a part that is not multipart).
    int get_NumParts();
    /// A new handle on the sub-part at index (from 0) of the same tree: edits through it change this tree. Its
    /// UseXPkcs7 is copied, every other setting is the default. The caller deletes it; null when there is no such
    /// sub-part.
    VmMime *GetPart(int index);
    /// Appends a copy of part's part (its MIME text parsed again) as the last sub-part; later changes to part do
    /// not show here. A part that is not multipart is first moved into a new multipart/mixed as its first sub-part
    /// (this handle then leaves the shared tree).
    bool AppendPart(VmMime &part);
    /// Appends the file as an attachment sub-part (converting the part to multipart/mixed first, as AppendPart
    /// does): the content type from the file extension ("application/octet-stream" when unknown), the file name as
    /// filename and name, base64 for non-text types, 7bit or quoted-printable for text. False when the file cannot
    /// be read.
    bool AppendPartFromFile(const char *path);
    /// Deletes the sub-part at index with its subtree; an index that names no sub-part changes nothing. Always
    /// true; handles standing inside the removed subtree start an empty document at their next call.
    bool RemovePart(int index);
    ///@{
    /// Clears the part (header, body and sub-parts) and makes it an empty multipart/mixed, multipart/alternative or
    /// multipart/related with a new boundary. Always true.
    bool NewMultipartMixed();
    bool NewMultipartAlternative();
    bool NewMultipartRelated();
    ///@}
    /// Clears the part and makes it "message/rfc822" whose body is the entire MIME text of mimeObject's part.
    /// Always true.
    bool NewMessageRfc822(VmMime &mimeObject);
    ///@{
    /// Replaces the document with the parsed text (this handle leaves a shared tree; the results of earlier S/MIME
    /// calls and the encryption certificates are dropped). False when the text cannot be parsed.
    bool LoadMime(const char *mimeText);
    bool LoadMimeSb(VmStringBuilder &sb);
    ///@}
    ///@{
    /// Replaces the document with the parsed bytes, as LoadMime does; 8-bit bodies keep their bytes and their
    /// declared charset. UTF-16LE data (FF FE) is converted to UTF-8 first. LoadMimeFile reads the file (false when
    /// it cannot be read).
    bool LoadMimeBytes(VmByteData &binData);
    bool LoadMimeBd(VmBinData &bd);
    bool LoadMimeFile(const char *fileName);
    ///@}
    ///@{
    /// The part's entire MIME text, header and body with every sub-part. 8-bit text in a charset other than utf-8
    /// is converted from that charset; use GetMimeBytes for the exact bytes.
    bool GetMime(VmString &out);
    const char *getMime();
    const char *mime();
    ///@}
    ///@{
    /// GetMimeSb appends the text GetMime gives to the builder; GetMimeBytes replaces the byte object's bytes with
    /// the part's MIME bytes as they are; GetMimeBd appends those bytes.
    bool GetMimeSb(VmStringBuilder &sb);
    bool GetMimeBytes(VmByteData &outBytes);
    bool GetMimeBd(VmBinData &bd);
    ///@}
    /// Writes the part's MIME bytes to the file, replacing it.
    bool SaveMime(const char *fileName);
    ///@{
    /// Replaces the part in place with the MIME entity described by the "mime_message" XML form (as GetXml writes
    /// it), the part's UseMmDescription given to the new entities; false, part unchanged, when the XML does not
    /// convert or the file cannot be read.
    bool LoadXml(const char *xml);
    bool LoadXmlFile(const char *fileName);
    ///@}
    ///@{
    /// The part and its subtree in the "mime_message" XML form that LoadXml reads, as text (GetXml) or written to
    /// the file (SaveXml, replacing it).
    bool GetXml(VmString &out);
    const char *getXml();
    const char *xml();
    bool SaveXml(const char *fileName);
    ///@}
    ///@{
    /// An outline of the part's tree, one CRLF-ended line per entity, sub-parts indented 4 spaces deeper: fmt
    /// containing "xml" (any case) gives elements named after the content type ("<multipart-mixed>", "<text-plain
    /// />"), any other fmt the content types as text.
    bool GetStructure(const char *fmt, VmString &out);
    const char *getStructure(const char *fmt);
    const char *structure(const char *fmt);
    ///@}
    ///@{
    /// The Content-Type's media type, lower-case (empty when none). The setter replaces the media type, keeping the
    /// parameters.
    void get_ContentType(VmString &out);
    const char *contentType();
    void put_ContentType(const char *v);
    ///@}
    ///@{
    /// The Content-Type's charset parameter, lower-case (empty when none). The setter sets the parameter only (the
    /// body is not converted); it takes any charset name ("utf-8", "iso-8859-1", "windows-1252", "shift_jis", ...).
    /// Text of an "iso-8859-1" part that uses windows-1252's own characters (euro sign, dashes, curly quotes) is
    /// written in windows-1252 and labelled so, in the written Content-Type and in the header's encoded words (the
    /// property keeps its value).
    void get_Charset(VmString &out);
    const char *charset();
    void put_Charset(const char *v);
    ///@}
    ///@{
    /// The Content-Transfer-Encoding, lower-case: "7bit", "8bit", "binary", "quoted-printable" or "base64". The
    /// setter changes how the (decoded) body is written from then on.
    void get_Encoding(VmString &out);
    const char *encoding();
    void put_Encoding(const char *v);
    ///@}
    ///@{
    /// The Content-Disposition type, lower-case ("attachment", "inline", "form-data"; empty when none).
    void get_Disposition(VmString &out);
    const char *disposition();
    void put_Disposition(const char *v);
    ///@}
    ///@{
    /// The Content-Disposition's filename parameter (empty when none); the setter sets it.
    void get_Filename(VmString &out);
    const char *filename();
    void put_Filename(const char *v);
    ///@}
    ///@{
    /// The Content-Type's name parameter (empty when none).
    void get_Name(VmString &out);
    const char *name();
    void put_Name(const char *v);
    ///@}
    ///@{
    /// The boundary parameter of a multipart Content-Type (empty when none). Setting it changes the separator
    /// written between the sub-parts.
    void get_Boundary(VmString &out);
    const char *boundary();
    void put_Boundary(const char *v);
    ///@}
    ///@{
    /// The Content-Type's protocol parameter, lower-case (as in multipart/signed; empty when none).
    void get_Protocol(VmString &out);
    const char *protocol();
    void put_Protocol(const char *v);
    ///@}
    ///@{
    /// The Content-Type's micalg parameter, lower-case. The setter also sets SigningHashAlg from the name (an
    /// unknown or empty name: SHA-256) and writes the parameter with that hash's name ("SHA-256" gives "sha256").
    void get_Micalg(VmString &out);
    const char *micalg();
    void put_Micalg(const char *v);
    ///@}
    ///@{
    /// False by default; true writes the preamble "This is a multi-part message in MIME format." before the first
    /// boundary of this multipart part.
    bool get_UseMmDescription();
    void put_UseMmDescription(bool b);
    ///@}
    /// The number of header fields of the part.
    int get_NumHeaderFields();
    ///@{
    /// The current date and time in RFC 822 form ("Tue, 29 Dec 2026 10:15:00 +0100"), for a Date field.
    void get_CurrentDateTime(VmString &out);
    const char *currentDateTime();
    ///@}
    ///@{
    /// The value of the first header field of that name (any case), RFC 2047 encoded words decoded; false when
    /// there is none.
    bool GetHeaderField(const char *fieldName, VmString &out);
    const char *getHeaderField(const char *fieldName);
    const char *headerField(const char *fieldName);
    ///@}
    /// Sets the field: replaces the first of that name or appends one; the content fields (Content-Type, ...) stay
    /// in step with the properties. Always true.
    bool SetHeaderField(const char *name, const char *value);
    /// Appends a field (name and value trimmed), also when one of that name exists; an empty value is allowed.
    /// Always true.
    bool AddHeaderField(const char *name, const char *value);
    /// Removes the first field of that name, or every one when bAllOccurances.
    void RemoveHeaderField(const char *fieldName, bool bAllOccurances);
    ///@{
    /// The name of the header field at index (from 0); empty, and still true, for an index out of range.
    bool GetHeaderFieldName(int index, VmString &out);
    const char *getHeaderFieldName(int index);
    const char *headerFieldName(int index);
    ///@}
    ///@{
    /// The decoded value of the header field at index (from 0); empty, and still true, for an index out of range.
    bool GetHeaderFieldValue(int index, VmString &out);
    const char *getHeaderFieldValue(int index);
    const char *headerFieldValue(int index);
    ///@}
    ///@{
    /// The value of one attribute (attrName=value, e.g. "boundary" of Content-Type) inside the named field; false
    /// when the field or the attribute is absent.
    bool GetHeaderFieldAttribute(const char *name, const char *attrName, VmString &out);
    const char *getHeaderFieldAttribute(const char *name, const char *attrName);
    const char *headerFieldAttribute(const char *name, const char *attrName);
    ///@}
    ///@{
    /// The part's header as MIME text, non-ASCII values as RFC 2047 encoded words.
    bool GetEntireHead(VmString &out);
    const char *getEntireHead();
    const char *entireHead();
    ///@}
    /// Sets "Content-Length" to the byte count of the part's encoded body (every existing Content-Length field is
    /// replaced by one).
    void AddContentLength();
    /// Sets the text as the part's body, keeping the content type, charset and transfer encoding.
    void SetBody(const char *str);
    /// Sets the text as a text/plain body; a part without a charset gets "utf-8" for non-ASCII text, a part without
    /// a transfer encoding "7bit" or "8bit". Always true.
    bool SetBodyFromPlainText(const char *str);
    ///@{
    /// Sets the text as the body with the content type text/html or text/xml; a part without a charset gets "utf-8"
    /// for non-ASCII text; a part without a transfer encoding gets "7bit" or "8bit". Always true.
    bool SetBodyFromHtml(const char *str);
    bool SetBodyFromXml(const char *str);
    ///@}
    /// Sets the bytes as the body (no charset, not text) with the transfer encoding base64; the content type is
    /// kept.
    bool SetBodyFromBinary(VmByteData &binData);
    /// Sets the transfer encoding ("base64", "quoted-printable", "uuencode"/"x-uuencode" (stored as base64), or any
    /// other name for text taken as it is) and decodes the text by it into the body. A part without a content type
    /// gets "application/octet-stream" for base64, else "text/plain".
    bool SetBodyFromEncoded(const char *encoding, const char *str);
    /// Sets the file's bytes as the body, with the content type from the file extension, the file name, and base64
    /// (non-text) or 7bit / quoted-printable (text, charset "us-ascii" unless one is set); an XML file's declared
    /// encoding becomes the charset. False when the file cannot be read.
    bool SetBodyFromFile(const char *fileName);
    ///@{
    /// The decoded body as text (UTF-8, or ANSI by the Utf8 flag); for text/ types a NUL byte becomes a space, for
    /// other types the text ends at the first NUL (use GetBodyBinary for bytes).
    bool GetBodyDecoded(VmString &out);
    const char *getBodyDecoded();
    const char *bodyDecoded();
    ///@}
    ///@{
    /// The body encoded by the part's transfer encoding (base64 or quoted-printable text), as it would be written.
    bool GetBodyEncoded(VmString &out);
    const char *getBodyEncoded();
    const char *bodyEncoded();
    ///@}
    ///@{
    /// The decoded body bytes: GetBodyBinary replaces outData's bytes, GetBodyBd appends them to the object.
    bool GetBodyBinary(VmByteData &outData);
    bool GetBodyBd(VmBinData &binDat);
    ///@}
    ///@{
    /// The part's MIME text without its own header: the encoded body, or every sub-part with the boundaries.
    /// Converted as GetMime converts.
    bool GetEntireBody(VmString &out);
    const char *getEntireBody();
    const char *entireBody();
    ///@}
    /// Writes the decoded body to the file, replacing it; a text/ body is converted from UTF-8 to the part's
    /// charset first.
    bool SaveBody(const char *filename);
    /// Replaces the body with its URL encoding, the text converted to the charset first (for a form post).
    void UrlEncodeBody(const char *charset);
    /// Re-encodes every leaf whose transfer encoding is 8bit or binary (or a form-data part without one):
    /// quoted-printable for text, base64 otherwise, so that the message is 7-bit clean.
    void Convert8Bit();
    ///@{
    /// The decoded body read as DER-encoded ASN.1 and given as the library's ASN.1 XML form; false when the body is
    /// not ASN.1.
    bool AsnBodyToXml(VmString &out);
    const char *asnBodyToXml();
    ///@}
    ///@{
    /// Tests of the content type (case-insensitive): text/plain, text/html, text/xml or application/xml,
    /// multipart/mixed, multipart/alternative, multipart/related; and the families text/, application/, image/,
    /// audio/, video/.
    bool IsPlainText();
    bool IsHtml();
    bool IsXml();
    bool IsMultipartMixed();
    bool IsMultipartAlternative();
    bool IsMultipartRelated();
    bool IsText();
    bool IsApplicationData();
    bool IsImage();
    bool IsAudio();
    bool IsVideo();
    ///@}
    /// Whether the part is multipart (any multipart/ type).
    bool IsMultipart();
    /// Whether the part's Content-Disposition is "attachment" (any case).
    bool IsAttachment();
    // ---- S/MIME settings (used by ConvertToSigned, AddDetachedSignature, Encrypt, EncryptN) ----
    ///@{
    /// The digest of signatures: "sha256" (the default), "sha384", "sha512", or "sha1" for old readers only (SHA-1
    /// signatures are forgeable); other names of the library's hash table ("sha3-256", "md5", ...) are taken as
    /// they are. A name the library does not know, an empty text and one of blanks alone mean SHA-256. Also set by
    /// put_Micalg.
    void get_SigningHashAlg(VmString &out);
    const char *signingHashAlg();
    void put_SigningHashAlg(const char *v);
    ///@}
    ///@{
    /// The RSA signature scheme: "PKCS1-V1_5" (the default) or "RSASSA-PSS" (any text containing "pss", any case,
    /// selects PSS; any other text PKCS#1 v1.5). Not used for ECDSA or other key types.
    void get_SigningAlg(VmString &out);
    const char *signingAlg();
    void put_SigningAlg(const char *v);
    ///@}
    ///@{
    /// The content cipher of encryption: "aes" (the default) with Pkcs7KeyLength 128, 192 or 256; "3des" (also
    /// "des", "tripledes", "tdes"; read back as "des"; Pkcs7KeyLength 40 gives single DES, anything else 168-bit
    /// triple DES) and "rc2" (key length 40 to 1024 bits, a multiple of 8, else 128) only for old readers. The
    /// name is trimmed, "-" dropped and case ignored, and compared whole ("3-DES" is triple DES). The other
    /// cipher names of the library ("twofish", "blowfish", names beginning with "chacha", names containing "rc4"
    /// or "arcfour", "none", "pbes1", "pbes2", "pki") are kept and read back ("chacha", "arc4", ...), and Encrypt
    /// then fails ("Unsupported content encryption algorithm"). Any other name, unknown ones and "des-ede3"
    /// included, silently means "aes" and reads back so; the key length stays Pkcs7KeyLength's ("aes-256" is
    /// AES-128 by default). OaepPadding wraps the content key with RSA-OAEP (OaepHash, OaepMgfHash) instead of
    /// PKCS#1 v1.5 (the default, for interoperability).
    void get_Pkcs7CryptAlg(VmString &out);
    const char *pkcs7CryptAlg();
    void put_Pkcs7CryptAlg(const char *v);
    ///@}
    ///@{
    /// The content-cipher key length in bits; default 128 (AES takes 128, 192 or 256; any other length makes an AES
    /// encryption fail).
    int get_Pkcs7KeyLength();
    void put_Pkcs7KeyLength(int v);
    ///@}
    ///@{
    /// False (default): the content key is wrapped for each RSA recipient with PKCS#1 v1.5; true: with RSAES-OAEP
    /// using OaepHash and OaepMgfHash.
    bool get_OaepPadding();
    void put_OaepPadding(bool b);
    ///@}
    ///@{
    /// The OAEP hash: "sha256" by default ("sha1", "sha384", "sha512", ...; an unknown name means SHA-1). Used only
    /// when OaepPadding is true.
    void get_OaepHash(VmString &out);
    const char *oaepHash();
    void put_OaepHash(const char *v);
    ///@}
    ///@{
    /// The hash of OAEP's mask generation function (MGF1): "sha1" by default ("sha256", "sha384", "sha512", ...; an
    /// unknown name means SHA-1). Used only when OaepPadding is true.
    void get_OaepMgfHash(VmString &out);
    const char *oaepMgfHash();
    void put_OaepMgfHash(const char *v);
    ///@}
    ///@{
    /// True (default): content types "application/x-pkcs7-mime" and "x-pkcs7-signature", as
    /// older clients expect; false: the RFC 8551 names without "x-".
    bool get_UseXPkcs7();
    void put_UseXPkcs7(bool b);
    ///@}
    ///@{
    /// True (default): UnwrapSecurity writes its summary fields on the message
    /// ("X-NumPartsSigned", "X-SignaturesValid", "X-NumPartsEncrypted", "X-Decrypted").
    bool get_UnwrapExtras();
    void put_UnwrapExtras(bool b);
    ///@}
    /// Whether this part is multipart/signed or opaque signed data (application/pkcs7-mime with smime-type
    /// signed-data).
    bool IsSigned();
    /// Whether this part is S/MIME enveloped (encrypted) data.
    bool IsEncrypted();
    ///@{
    /// Whether this part or any part below it is signed (ContainsSignedParts) or encrypted
    /// (ContainsEncryptedParts).
    bool ContainsSignedParts();
    bool ContainsEncryptedParts();
    ///@}
    ///@{
    /// NumSignerCerts and NumEncryptCerts count certificates. NumSignerCerts: the signer certificates of the last
    /// Verify or UnwrapSecurity (or of the signings since); NumEncryptCerts: the certificates the last Decrypt or
    /// UnwrapSecurity decrypted with, or the recipients of the encryptions since.
    int get_NumEncryptCerts();
    int get_NumSignerCerts();
    ///@}
    /// Empties the recipient list that AddEncryptCert builds for EncryptN.
    void ClearEncryptCerts();
    /// The facts the last call recorded, as a new JSON object (empty when it recorded none).
    VmJsonObject *LastJsonData();
    ///@{
    /// A new handle on the signer certificate (0 to NumSignerCerts - 1) or decryption / encryption certificate (0
    /// to NumEncryptCerts - 1) at index, sharing this object's certificate store; the caller deletes it; null for
    /// an index out of range.
    VmCert *GetSignerCert(int index);
    VmCert *GetEncryptCert(int index);
    ///@}
    /// A new chain of the signer certificate at index, built from the certificates of this object's store and the
    /// trusted roots; the caller deletes it; null when there is no such certificate or no chain can be built.
    VmCertChain *GetSignerCertChain(int index);
    /// Adds cert's certificates to this object's store and returns a new handle on the issuer of cert found there
    /// (caller deletes); null when the store does not hold it.
    VmCert *FindIssuer(VmCert &cert);
    /// The signing time as local time.
    bool GetSignatureSigningTime(int index, velmora::SYSTEMTIME &outSysTime);
    ///@{
    /// The uncommon options of the object ("MsLegacyVerify" and "MsLegacyEncrypt" are logged
    /// and ignored: the library's own CMS code runs).
    void get_UncommonOptions(VmString &out);
    const char *uncommonOptions();
    void put_UncommonOptions(const char *options);
    ///@}
    ///@{
    /// CMS options as a JSON object of booleans, read when signing: "NoCerts" (leave the certificates out of the
    /// signature) and "OmitAlgorithmIdNull" (write digest algorithm identifiers without the NULL parameter). Empty
    /// by default.
    void get_CmsOptions(VmString &out);
    const char *cmsOptions();
    void put_CmsOptions(const char *json);
    ///@}
    /// Whether the signature of the signer at index (0 to NumSignerCerts - 1) carries a signing-time attribute;
    /// false also for an index out of range.
    bool HasSignatureSigningTime(int index);
    ///@{
    /// The signing time of the signer at index in RFC 822 form (UTC); false when the signature has none or the
    /// index is out of range.
    bool GetSignatureSigningTimeStr(int index, VmString &out);
    const char *getSignatureSigningTimeStr(int index);
    const char *signatureSigningTimeStr(int index);
    ///@}

    // ---------------- Certificates, signing, encryption, verification ----------------
    /// Appends cert to the recipient list of EncryptN (and adds its certificates to this object's store); false
    /// when cert holds no certificate.
    bool AddEncryptCert(VmCert &cert);
    ///@{
    /// Make the certificates and keys of other objects available to Decrypt, Verify and UnwrapSecurity:
    /// AddDecryptCert and SetVerifyCert add cert's (with its private key, for decryption), UseCertVault every
    /// certificate of the vault. Added certificates are not trusted by this: Verify checks the signature, not the
    /// chain.
    bool AddDecryptCert(VmCert &cert);
    bool UseCertVault(VmXmlCertVault &vault);
    bool SetVerifyCert(VmCert &cert);
    ///@}
    ///@{
    /// Adds the certificates and private keys of PKCS#12 (.pfx / .p12) data or a file to this object's store, for
    /// decryption; false for a wrong password, data that is not PKCS#12, or a file that cannot be read.
    bool AddPfxSourceData(VmByteData &pfxData, const char *password);
    bool AddPfxSourceFile(const char *path, const char *password);
    ///@}
    ///@{
    /// Signs the part opaquely in place: its whole MIME text becomes CMS signed data, and the part becomes
    /// application/x-pkcs7-mime (or application/pkcs7-mime, see UseXPkcs7) with smime-type signed-data, attachment
    /// "smime.p7m", base64. Readers without S/MIME cannot show it; AddDetachedSignature is the readable form. Uses
    /// SigningHashAlg, SigningAlg and CmsOptions; the signer's chain is embedded. The Pk form gives the private key
    /// when cert has none. False, part unchanged, when cert has no certificate or no usable key.
    bool ConvertToSigned(VmCert &cert);
    bool ConvertToSignedPk(VmCert &cert, VmPrivateKey &privateKey);
    ///@}
    ///@{
    /// Signs the part with a detached signature: this handle moves to a new tree whose root is multipart/signed
    /// (protocol application/x-pkcs7-signature or application/pkcs7-signature, see UseXPkcs7; micalg from
    /// SigningHashAlg) holding the signed part byte for byte and the signature part "smime.p7s".
    /// transferHeaderFields (false in the forms without it) moves the part's header fields other than the content
    /// fields (From, To, Subject, ...) to the new root first, so that they are not signed. The Pk forms give the
    /// private key when cert has none. The old tree keeps the unsigned part. False, nothing changed, when cert has
    /// no certificate or no usable key.
    bool AddDetachedSignature(VmCert &cert);
    bool AddDetachedSignature2(VmCert &cert, bool transferHeaderFields);
    bool AddDetachedSignaturePk(VmCert &cert, VmPrivateKey &privateKey);
    bool AddDetachedSignaturePk2(VmCert &cert, VmPrivateKey &privateKey, bool transferHeaderFields);
    ///@}
    /// Encrypts the part in place for the one certificate: its whole MIME text becomes CMS enveloped data with
    /// Pkcs7CryptAlg, Pkcs7KeyLength and OaepPadding, and the part becomes application/x-pkcs7-mime (or
    /// application/pkcs7-mime) with smime-type enveloped-data, attachment "smime.p7m", base64; its sub-parts are
    /// gone. False, part unchanged, when cert has no certificate or the encryption fails.
    bool Encrypt(VmCert &cert);
    /// As Encrypt, for every certificate added with AddEncryptCert (each recipient can decrypt); false when none
    /// was added.
    bool EncryptN();
    /// Removes the signature layer of this part (multipart/signed or opaque signed data), leaving the signed
    /// content in place, and checks the signature; true when a layer was found and every signature is valid (the
    /// signature itself: the certificate chain and trust are not checked). The signer certificates and signing
    /// times become readable. False with "Not a signed message" for an unsigned part; the content is in place also
    /// when a signature is invalid.
    bool Verify();
    /// Decrypts the enveloped layer of this part in place with a key of this object's store (AddDecryptCert,
    /// AddPfxSource...); signed layers stay. False with "Not an encrypted message" for a part that is not
    /// encrypted, or when no key fits.
    bool Decrypt();
    /// Adds cert (with its private key) to the store, then Decrypt.
    bool DecryptUsingCert(VmCert &cert);
    /// Decrypt with cert and the given private key.
    bool Decrypt2(VmCert &cert, VmPrivateKey &privateKey);
    ///@{
    /// Adds the PKCS#12 data or file to the store as AddPfxSourceData does, then Decrypt; false when it cannot be
    /// added.
    bool DecryptUsingPfxData(VmByteData &pfxData, const char *password);
    bool DecryptUsingPfxFile(const char *pfxFilePath, const char *password);
    ///@}
    /// Removes every signed and encrypted layer in this part's subtree (attachments included), leaving the plain
    /// content in place; with UnwrapExtras it writes the summary fields on the part. True when every signature was
    /// valid and everything decrypted (also when there were no layers); the layers that could be removed are
    /// removed either way. The certificates and signing times become readable.
    bool UnwrapSecurity();
    ///@{
    /// Turns the part in place into a multipart/mixed or multipart/alternative whose only sub-part is the old
    /// content (its content fields and body); the other header fields (Subject, ...) stay on the part. Always true.
    bool ConvertToMultipartMixed();
    bool ConvertToMultipartAlt();
    ///@}
    /// Writes the attachments (leaves with a file name) of this part's subtree to files in the directory, replacing
    /// files of the same name, and returns their paths as a new string array (each path once), which the caller
    /// deletes; null on failure. Bodies without a file name are not written.
    VmStringArray *ExtractPartsToFiles(const char *dirPath);

private:
    struct NoImpl {};
    explicit VmMime(NoImpl);
};
