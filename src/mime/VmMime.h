#pragma once

#include "api/VmMultiByteBase.h"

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
 * A VmMime stands on one part of a MIME tree. It owns one reference to an implementation
 * object velmora::ClsMime and forwards each call to the ClsMime method of the same name.
 * GetPart gives a new handle on a sub-part of the same tree, so editing through it edits the
 * parent's tree in place; a handle whose part was removed through another handle starts an
 * empty document of its own at its next call. The caller owns and deletes every handle
 * returned.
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
    /// On a new tree holding one empty entity (no implementation object when memory ran out).
    VmMime();
    /// Releases the handle's reference; the object is destroyed unless a task still holds it.
    ~VmMime() override;
    /// A handle without implementation object: every call on it fails or does nothing.
    VmMime(const VmMime &other);
    /// Does nothing.
    VmMime &operator=(const VmMime &other);

    /// A new heap handle (caller deletes it), or null when memory runs out.
    static VmMime *createNew();
    /// Installs impl (a velmora::ClsMime, whose reference the handle takes over).
    void inject(void *impl);
    /// A handle around impl (a velmora::ClsMime whose reference it takes over); null for a
    /// null impl or when memory runs out.
    static VmMime *createAround(void *impl);

    int get_NumParts();
    VmMime *GetPart(int index);
    bool AppendPart(VmMime &part);
    bool AppendPartFromFile(const char *path);
    bool RemovePart(int index);
    bool NewMultipartMixed();
    bool NewMultipartAlternative();
    bool NewMultipartRelated();
    bool NewMessageRfc822(VmMime &mimeObject);
    bool LoadMime(const char *mimeText);
    bool LoadMimeSb(VmStringBuilder &sb);
    bool LoadMimeBytes(VmByteData &binData);
    bool LoadMimeBd(VmBinData &bd);
    bool LoadMimeFile(const char *fileName);
    bool GetMime(VmString &out);
    const char *getMime();
    const char *mime();
    bool GetMimeSb(VmStringBuilder &sb);
    bool GetMimeBytes(VmByteData &outBytes);
    bool GetMimeBd(VmBinData &bd);
    bool SaveMime(const char *fileName);
    bool LoadXml(const char *xml);
    bool LoadXmlFile(const char *fileName);
    bool GetXml(VmString &out);
    const char *getXml();
    const char *xml();
    bool SaveXml(const char *fileName);
    bool GetStructure(const char *fmt, VmString &out);
    const char *getStructure(const char *fmt);
    const char *structure(const char *fmt);
    ///@{
    void get_ContentType(VmString &out);
    const char *contentType();
    void put_ContentType(const char *v);
    ///@}
    ///@{
    void get_Charset(VmString &out);
    const char *charset();
    void put_Charset(const char *v);
    ///@}
    ///@{
    void get_Encoding(VmString &out);
    const char *encoding();
    void put_Encoding(const char *v);
    ///@}
    ///@{
    void get_Disposition(VmString &out);
    const char *disposition();
    void put_Disposition(const char *v);
    ///@}
    ///@{
    void get_Filename(VmString &out);
    const char *filename();
    void put_Filename(const char *v);
    ///@}
    ///@{
    void get_Name(VmString &out);
    const char *name();
    void put_Name(const char *v);
    ///@}
    ///@{
    void get_Boundary(VmString &out);
    const char *boundary();
    void put_Boundary(const char *v);
    ///@}
    ///@{
    void get_Protocol(VmString &out);
    const char *protocol();
    void put_Protocol(const char *v);
    ///@}
    ///@{
    void get_Micalg(VmString &out);
    const char *micalg();
    void put_Micalg(const char *v);
    ///@}
    ///@{
    bool get_UseMmDescription();
    void put_UseMmDescription(bool b);
    ///@}
    int get_NumHeaderFields();
    ///@{
    void get_CurrentDateTime(VmString &out);
    const char *currentDateTime();
    ///@}
    bool GetHeaderField(const char *fieldName, VmString &out);
    const char *getHeaderField(const char *fieldName);
    const char *headerField(const char *fieldName);
    bool SetHeaderField(const char *name, const char *value);
    bool AddHeaderField(const char *name, const char *value);
    void RemoveHeaderField(const char *fieldName, bool bAllOccurances);
    bool GetHeaderFieldName(int index, VmString &out);
    const char *getHeaderFieldName(int index);
    const char *headerFieldName(int index);
    bool GetHeaderFieldValue(int index, VmString &out);
    const char *getHeaderFieldValue(int index);
    const char *headerFieldValue(int index);
    bool GetHeaderFieldAttribute(const char *name, const char *attrName, VmString &out);
    const char *getHeaderFieldAttribute(const char *name, const char *attrName);
    const char *headerFieldAttribute(const char *name, const char *attrName);
    bool GetEntireHead(VmString &out);
    const char *getEntireHead();
    const char *entireHead();
    void AddContentLength();
    void SetBody(const char *str);
    bool SetBodyFromPlainText(const char *str);
    bool SetBodyFromHtml(const char *str);
    bool SetBodyFromXml(const char *str);
    bool SetBodyFromBinary(VmByteData &binData);
    bool SetBodyFromEncoded(const char *encoding, const char *str);
    bool SetBodyFromFile(const char *fileName);
    bool GetBodyDecoded(VmString &out);
    const char *getBodyDecoded();
    const char *bodyDecoded();
    bool GetBodyEncoded(VmString &out);
    const char *getBodyEncoded();
    const char *bodyEncoded();
    bool GetBodyBinary(VmByteData &outData);
    bool GetBodyBd(VmBinData &binDat);
    bool GetEntireBody(VmString &out);
    const char *getEntireBody();
    const char *entireBody();
    bool SaveBody(const char *filename);
    void UrlEncodeBody(const char *charset);
    void Convert8Bit();
    bool AsnBodyToXml(VmString &out);
    const char *asnBodyToXml();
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
    bool IsMultipart();
    bool IsAttachment();
    // ---- S/MIME settings (used by ConvertToSigned, AddDetachedSignature, Encrypt, EncryptN) ----
    // The digest of signatures: "sha256" (the default), "sha384", "sha512", or "sha1" for old
    // readers only (SHA-1 signatures are forgeable); a name the library does not know means
    // SHA-256. SigningAlg: "PKCS1-V1_5" (default) or "RSASSA-PSS" for RSA keys.
    ///@{
    void get_SigningHashAlg(VmString &out);
    const char *signingHashAlg();
    void put_SigningHashAlg(const char *v);
    ///@}
    ///@{
    void get_SigningAlg(VmString &out);
    const char *signingAlg();
    void put_SigningAlg(const char *v);
    ///@}
    ///@{
    /// The content cipher of encryption: "aes" (the default) with Pkcs7KeyLength 128, 192 or 256;
    /// older ciphers only for old readers. OaepPadding wraps the content key with RSA-OAEP
    /// (OaepHash, OaepMgfHash) instead of PKCS#1 v1.5 (the default, for interoperability).
    void get_Pkcs7CryptAlg(VmString &out);
    const char *pkcs7CryptAlg();
    void put_Pkcs7CryptAlg(const char *v);
    ///@}
    ///@{
    int get_Pkcs7KeyLength();
    void put_Pkcs7KeyLength(int v);
    ///@}
    ///@{
    bool get_OaepPadding();
    void put_OaepPadding(bool b);
    ///@}
    ///@{
    void get_OaepHash(VmString &out);
    const char *oaepHash();
    void put_OaepHash(const char *v);
    ///@}
    ///@{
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
    bool IsSigned();
    bool IsEncrypted();
    bool ContainsSignedParts();
    bool ContainsEncryptedParts();
    int get_NumEncryptCerts();
    int get_NumSignerCerts();
    void ClearEncryptCerts();
    /// The facts the last call recorded, as a new JSON object (empty when it recorded none).
    VmJsonObject *LastJsonData();
    VmCert *GetSignerCert(int index);
    VmCert *GetEncryptCert(int index);
    VmCertChain *GetSignerCertChain(int index);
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
    void get_CmsOptions(VmString &out);
    const char *cmsOptions();
    void put_CmsOptions(const char *json);
    ///@}
    bool HasSignatureSigningTime(int index);
    bool GetSignatureSigningTimeStr(int index, VmString &out);
    const char *getSignatureSigningTimeStr(int index);
    const char *signatureSigningTimeStr(int index);

    // ---------------- Certificates, signing, encryption, verification ----------------
    bool AddEncryptCert(VmCert &cert);
    bool AddDecryptCert(VmCert &cert);
    bool UseCertVault(VmXmlCertVault &vault);
    bool SetVerifyCert(VmCert &cert);
    bool AddPfxSourceData(VmByteData &pfxData, const char *password);
    bool AddPfxSourceFile(const char *path, const char *password);
    bool ConvertToSigned(VmCert &cert);
    bool ConvertToSignedPk(VmCert &cert, VmPrivateKey &privateKey);
    bool AddDetachedSignature(VmCert &cert);
    bool AddDetachedSignature2(VmCert &cert, bool transferHeaderFields);
    bool AddDetachedSignaturePk(VmCert &cert, VmPrivateKey &privateKey);
    bool AddDetachedSignaturePk2(VmCert &cert, VmPrivateKey &privateKey, bool transferHeaderFields);
    bool Encrypt(VmCert &cert);
    bool EncryptN();
    bool Verify();
    bool Decrypt();
    bool DecryptUsingCert(VmCert &cert);
    bool Decrypt2(VmCert &cert, VmPrivateKey &privateKey);
    bool DecryptUsingPfxData(VmByteData &pfxData, const char *password);
    bool DecryptUsingPfxFile(const char *pfxFilePath, const char *password);
    bool UnwrapSecurity();
    bool ConvertToMultipartMixed();
    bool ConvertToMultipartAlt();
    VmStringArray *ExtractPartsToFiles(const char *dirPath);

private:
    struct NoImpl {};
    explicit VmMime(NoImpl);
};
