// ClsMime: the library's MIME object, a handle on one part of a MIME tree, and SharedMime,
// the reference-counted, lockable container of that tree.
//
// Several ClsMime objects may stand on parts of one tree: GetPart returns a new object on
// the same tree, so an edit through any of them is seen by all at once. An object names its
// part by the entity's 64-bit object id, never by pointer kept across calls, and finds the
// part again on every call. When the part has gone (another object removed it, or replaced
// an ancestor), the object logs "Internal MIME part no longer exists within the MIME
// document." and starts an empty document of its own.
//
// Finding a part is a depth-first search of the tree, except when the tree's structure has
// not changed since this object last found its part: every operation that may delete
// entities raises the tree's generation, and an object whose remembered generation equals
// the tree's uses the entity it found then. So visiting every part of a large message through
// handles stays linear while no handle edits the structure, and a handle can never reach a
// deleted entity.
//
// Locks: every method takes the object's lock (ClsBase) first and then the tree's lock
// (SharedMime, re-entrant, one for all objects on the tree), never the other way round. The
// tree lock released is always that of the tree locked, also when finding the part moved
// the object to a new tree in between. References on a tree are taken and released under
// that tree's lock.
//
// S/MIME: the object's CMS signing options (_clsCades), its certificate repository
// (SystemCertsHolder: the certificates and keys merged from certificate objects and PKCS#12
// data), and the results of the last verification, decryption or unwrapping. The option texts
// and the repository are allocated at first use, so a handle made for every part of a large
// message (GetPart) costs little when it never signs or verifies. The Windows
// CryptoAPI paths ("MsLegacyVerify", "MsLegacyEncrypt") do not exist here: they are logged and
// ignored, and the library's own CMS code runs.
//
// Files: ClsMime.cpp (life, the tree, finding the part, parts, loading and saving),
// ClsMimeBody.cpp (header fields, content-type properties, bodies), ClsMimeSecure.cpp
// (security settings, tests and results, multipart conversion, parts to files),
// ClsMimeSign.cpp (certificates, signing, encryption, verification, decryption, unwrapping).
#pragma once

#include <stdint.h>

#include "api/ClsBase.h"
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringBuffer.h"
#include "mime/MimeMessage2.h"
#include "pkcs/Cades.h"
#include "pki/SystemCerts.h"
#include "system/WinTime.h"

namespace velmora {

class Certificate;
class ClsBinData;
class ClsCert;
class ClsXmlCertVault;
class ClsCertChain;
class ClsPrivateKey;
class ClsStringArray;
class ClsStringBuilder;
class XString;

// The shared tree behind ClsMime objects. The root is held by value; the container deletes
// itself (and the whole tree) at the last release.
class SharedMime : public RefCountedObject {
public:
    static const uint32_t kSharedMagic = 0x5A3E11C7;

    ~SharedMime() override;
    // A new container with one empty root and one reference (the caller's); rootId gets the
    // root's object id. Null when memory runs out.
    static SharedMime *newSharedMime(long long &rootId);
    bool isValidShared() const { return m_sharedMagic == kSharedMagic; }

    void lockMe() { enterCriticalSection(); }
    void unlockMe() { leaveCriticalSection(); }
    void shm_incRefCount();
    // Releases one reference under the tree's lock; the tree may be gone on return.
    void shm_decRefCount();
    int shm_getRefCount() const { return getRefCount(); }

    // The entity with that object id anywhere in the tree, or null.
    MimeMessage2 *findPart_Careful(long long id);
    MimeMessage2 &root() { return m_root; }

    // Locked forms of the root's clear, sub-part removal, count and access.
    void clearRoot();
    void removeRootSubparts();
    int rootNumParts();
    MimeMessage2 *rootPart(int i);

    // Raised by every operation that may delete entities (structure edits).
    uint64_t generation() const { return m_generation; }
    void structureChanged() { ++m_generation; }

private:
    SharedMime();

    MimeMessage2 m_root;
    uint64_t m_generation;
    uint32_t m_sharedMagic;
};

class ClsMime : public _clsCades, public SystemCertsHolder, public ClsBase {
public:
    static const uint32_t kMimeObjMagic = 0x3C71E0A9;

    ClsMime();
    ~ClsMime() override;
    // A new object on a new tree; null when memory runs out.
    static ClsMime *createNewCls();
    // The signing hash of a name (SigningHashAlg and Micalg here, the e-mail object's
    // SigningHashAlg): SHA-256, the default, for an empty or blank name and for one the hash
    // table does not know; "sha1" itself is still taken.
    static int signingHashIdOf(XString &name);
    bool checkMimeValidity() const { return checkObjectValidity() && m_mimeObjMagic == kMimeObjMagic; }

    // The entire MIME text of the part, as GetMime.
    bool _toString(XString &out) override;

    // ---------------- Objects and parts ----------------
    int get_NumParts();
    ClsMime *GetPart(int index);
    bool AppendPart(ClsMime *other);
    bool AppendPartFromFile(XString &path);
    bool RemovePart(int index);
    bool NewMultipartMixed();
    bool NewMultipartAlternative();
    bool NewMultipartRelated();
    bool NewMessageRfc822(ClsMime &other);

    // ---------------- Loading and saving ----------------
    bool LoadMime(XString &text);
    bool LoadMimeSb(ClsStringBuilder &sb);
    bool LoadMimeBytes(DataBuffer &bytes);
    bool LoadMimeBd(ClsBinData &bd);
    bool LoadMimeFile(XString &path);
    bool GetMime(XString &out);
    bool GetMimeSb(ClsStringBuilder &sb);
    bool GetMimeBytes(DataBuffer &out);
    bool GetMimeBd(ClsBinData &bd);
    bool SaveMime(XString &path);
    bool LoadXml(XString &xml);
    bool LoadXmlFile(XString &path);
    bool GetXml(XString &out);
    bool SaveXml(XString &path);
    bool GetStructure(XString &format, XString &out);

    // ---------------- Header fields and content-type properties (ClsMimeBody.cpp) ----------
    void get_ContentType(XString &out);
    void put_ContentType(XString &v);
    void get_Charset(XString &out);
    void put_Charset(XString &v);
    void get_Encoding(XString &out);
    void put_Encoding(XString &v);
    void get_Disposition(XString &out);
    void put_Disposition(XString &v);
    void get_Filename(XString &out);
    void put_Filename(XString &v);
    void get_Name(XString &out);
    void put_Name(XString &v);
    void get_Boundary(XString &out);
    void put_Boundary(XString &v);
    void get_Protocol(XString &out);
    void put_Protocol(XString &v);
    void get_Micalg(XString &out);
    void put_Micalg(XString &v);
    bool get_UseMmDescription();
    void put_UseMmDescription(bool b);
    int get_NumHeaderFields();
    void get_CurrentDateTime(XString &out);
    bool GetHeaderField(XString &name, XString &out);
    bool SetHeaderField(XString &name, XString &value);
    bool AddHeaderField(XString &name, XString &value);
    void RemoveHeaderField(XString &name, bool all);
    bool GetHeaderFieldName(int index, XString &out);
    bool GetHeaderFieldValue(int index, XString &out);
    bool GetHeaderFieldAttribute(XString &name, XString &attr, XString &out);
    bool GetEntireHead(XString &out);
    void AddContentLength();

    // ---------------- Bodies (ClsMimeBody.cpp) ----------------
    void SetBody(XString &text);
    bool SetBodyFromPlainText(XString &text);
    bool SetBodyFromHtml(XString &text);
    bool SetBodyFromXml(XString &text);
    bool SetBodyFromBinary(DataBuffer &bytes);
    bool SetBodyFromEncoded(XString &encoding, XString &text);
    bool SetBodyFromFile(XString &path);
    bool GetBodyDecoded(XString &out);
    bool GetBodyEncoded(XString &out);
    bool GetBodyBinary(DataBuffer &out);
    bool GetBodyBd(ClsBinData &bd);
    bool GetEntireBody(XString &out);
    bool SaveBody(XString &path);
    void UrlEncodeBody(XString &charset);
    void Convert8Bit();
    // The decoded body read as DER, in the ASN.1 XML form.
    bool AsnBodyToXml(XString &out);

    // ---------------- Content-type checks (ClsMimeBody.cpp) ----------------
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

    // ---------------- Security settings and tests, restructuring, files (ClsMimeSecure.cpp) --
    // The S/MIME signing hash: SHA-256 by default and for an unknown name; "sha1" still taken.
    void get_SigningHashAlg(XString &out);
    void put_SigningHashAlg(XString &v);
    void get_SigningAlg(XString &out);
    void put_SigningAlg(XString &v);
    void get_Pkcs7CryptAlg(XString &out);
    void put_Pkcs7CryptAlg(XString &v);
    int get_Pkcs7KeyLength();
    void put_Pkcs7KeyLength(int bits);
    bool get_OaepPadding();
    void put_OaepPadding(bool b);
    void get_OaepHash(XString &out);
    void put_OaepHash(XString &v);
    void get_OaepMgfHash(XString &out);
    void put_OaepMgfHash(XString &v);
    bool get_UseXPkcs7();
    void put_UseXPkcs7(bool b);
    bool get_UnwrapExtras();
    void put_UnwrapExtras(bool b);
    bool IsSigned();
    bool IsEncrypted();
    bool ContainsSignedParts();
    bool ContainsEncryptedParts();
    int get_NumEncryptCerts();
    int get_NumSignerCerts();
    void ClearEncryptCerts();
    ClsCert *GetSignerCert(int index);
    ClsCert *GetEncryptCert(int index);
    bool HasSignatureSigningTime(int index);
    bool GetSignatureSigningTimeStr(int index, XString &out);
    // The index-th signing time in UTC (the handle hands it out as local time).
    bool GetSignatureSigningTime(int index, SYSTEMTIME &out);
    ClsCertChain *GetSignerCertChain(int index);
    ClsCert *FindIssuer(ClsCert &cert);
    void get_CmsOptions(XString &out);
    void put_CmsOptions(XString &json);

    // ---------------- Certificates, signing, encryption, verification (ClsMimeSign.cpp) ------
    bool AddEncryptCert(ClsCert &cert);
    bool AddDecryptCert(ClsCert &cert);
    // Every certificate and key of the vault joins the object's repository.
    bool UseCertVault(ClsXmlCertVault &vault);
    bool SetVerifyCert(ClsCert &cert);
    bool AddPfxSourceData(DataBuffer &pfx, XString &password);
    bool AddPfxSourceFile(XString &path, XString &password);
    bool ConvertToSigned(ClsCert &cert);
    bool ConvertToSignedPk(ClsCert &cert, ClsPrivateKey &key);
    bool AddDetachedSignature(ClsCert &cert);
    bool AddDetachedSignature2(ClsCert &cert, bool transferHeaders);
    bool AddDetachedSignaturePk(ClsCert &cert, ClsPrivateKey &key);
    bool AddDetachedSignaturePk2(ClsCert &cert, ClsPrivateKey &key, bool transferHeaders);
    bool Encrypt(ClsCert &cert);
    bool EncryptN();
    bool Verify();
    bool Decrypt();
    bool DecryptUsingCert(ClsCert &cert);
    bool Decrypt2(ClsCert &cert, ClsPrivateKey &key);
    bool DecryptUsingPfxData(DataBuffer &pfx, XString &password);
    bool DecryptUsingPfxFile(XString &path, XString &password);
    bool UnwrapSecurity();
    bool ConvertToMultipartMixed();
    bool ConvertToMultipartAlt();
    ClsStringArray *ExtractPartsToFiles(XString &dirPath);

    // ---------------- For the handle and tests ----------------
    // The tree and part id this object stands on (for tests of the sharing).
    SharedMime *sharedTree() const { return m_shared; }
    long long partId() const { return m_partId; }

private:
    // The tree locked and the part found for the span of one call (see "Finding the part").
    // part() is null only when no new document could be allocated; structure() tells the
    // tree that entities may be deleted by this call.
    class PartLock {
    public:
        explicit PartLock(ClsMime &obj);
        ~PartLock();
        MimeMessage2 *part() const { return m_part; }
        // Called before an edit that may delete entities of the tree.
        void structure();
        // The object moved to another tree during the call: lock that one instead.
        void relock();

    private:
        ClsMime &m_obj;
        SharedMime *m_locked;
        MimeMessage2 *m_part;
        PartLock(const PartLock &) = delete;
        PartLock &operator=(const PartLock &) = delete;
    };
    friend class PartLock;

    // On a part of an existing tree (one reference taken), for GetPart.
    ClsMime(SharedMime &tree, MimeMessage2 &part);
    // Releases the tree and stands on the root of a new one (false when none could be made).
    bool newDocument();
    // The part, searched with the tree locked; starts a new document when it is gone.
    MimeMessage2 *findMyPart();
    void clearResults();
    // The headless check and header of the loaders; the boundary goes to the log.
    static bool headlessBoundary(const unsigned char *p, unsigned n, StringBuffer &boundary, unsigned &start);
    static void headlessHeader(const StringBuffer &boundary, unsigned char first, StringBuffer &out);
    bool loadMimeText(const StringBuffer &text, LogBase &log);
    bool loadMimeBinary(const DataBuffer &bytes, LogBase &log);
    // The part's MIME text (with or without the header) as UTF-8 text.
    bool mimeToText(MimeMessage2 &part, bool bodyOnly, XString &out, LogBase &log);
    // The "mime_message" XML moved into the part ("Failed to create MIME from XML").
    bool xmlIntoPart(const StringBuffer &xml);
    // Makes the non-multipart part the first sub-part of a new multipart/mixed document.
    MimeMessage2 *moveIntoNewMixed(MimeMessage2 &part, LogBase &log);
    // The file's body placed on an entity (SetBodyFromFile, AppendPartFromFile).
    bool bodyFromFile(MimeMessage2 &part, XString &path, bool attachment, LogBase &log);
    bool bodyFromMarkup(XString &text, const char *type, bool logSevenBit);
    bool typeIs(const char *type, bool prefix);
    // The part cleared and made an empty multipart of the subtype (the New... methods).
    bool newMultipart(const char *method, const char *subtype);
    // The certificate object's repository merged into this object's (AddDecryptCert,
    // SetVerifyCert).
    bool mergeFrom(ClsCert &cert, const char *method);
    bool convertToMultipart(bool alternative);
    // The certificate object's repository merged and its certificate (null: "Certificate is
    // empty." logged), the key attached first when given and the certificate has none.
    Certificate *signingCert(ClsCert &cert, ClsPrivateKey *key, LogBase &log);
    bool signOpaque(ClsCert &cert, ClsPrivateKey *key);
    bool signDetached(ClsCert &cert, ClsPrivateKey *key, bool transferHeaders);
    // The public signing frame: detached -1 opaque, 0 detached, 1 detached with the header
    // fields moved to the multipart/signed root.
    bool signCall(const char *method, ClsCert &cert, ClsPrivateKey *key, int detached);
    bool encryptFor(ExtPtrArray &recipients);
    bool decryptPart();
    bool addPfx(DataBuffer &pfx, XString &password, LogBase &log);
    // The results after a signing or encryption (emptied first after an unwrapping).
    void resultsForNewLayer();
    // The i-th signing-time entry's check (logs and errors of HasSignatureSigningTime).
    bool signingTimeAt(int index, StringBuffer &text);

    SharedMime *m_shared;
    long long m_partId;
    // The entity found last and the tree generation it was found under.
    MimeMessage2 *m_hint;
    uint64_t m_hintGeneration;

    bool m_unwrapExtras;
    bool m_resultsFromUnwrap;
    bool m_useXPkcs7;
    int m_signingHashAlg;
    bool m_signingPss;
    int m_pkcs7CryptAlg;
    int m_pkcs7KeyLength;
    bool m_oaepPadding;
    int m_oaepHash;
    int m_oaepMgfHash;
    // Results of the last verification, decryption or unwrapping, and the certificates of
    // signing and encryption since.
    UnwrapInfo m_unwrap;
    // The recipients of EncryptN (CertificateHolder objects, owned).
    ExtPtrArray m_encryptCerts;
    uint32_t m_mimeObjMagic;

    ClsMime(const ClsMime &) = delete;
    ClsMime &operator=(const ClsMime &) = delete;
};

} // namespace velmora
