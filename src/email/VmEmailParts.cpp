// VmEmail: attachments, related items, attached messages, reports, S/MIME and AES.
#include "api/ClsBinData.h"
#include "api/ClsStringArray.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "email/ClsEmail.h"
#include "email/VmEmail.h"
#include "pkcs/ClsCert.h"
#include "pkcs/ClsPrivateKey.h"
#include "pkcs/ClsXmlCertVault.h"
#include "pkcs/VmCert.h"
#include "pkcs/VmPrivateKey.h"
#include "pkcs/VmXmlCertVault.h"
#include "pki/ClsCertChain.h"
#include "pki/VmCertChain.h"

using velmora::ClsEmail;
using velmora::DataBuffer;
using velmora::XString;

namespace {

velmora::HandleCall<VmEmail, ClsEmail> fwd(VmEmail &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsEmail>(h, method);
}

struct BorrowedEmailBytes {
    DataBuffer db;
    BorrowedEmailBytes(const void *p, unsigned long n)
    {
        if (p && n)
            db.borrowData(static_cast<unsigned char *>(const_cast<void *>(p)), (unsigned)n);
    }
};

bool borrowRelatedData(ClsEmail &e, XString &name, const void *p, unsigned long n, XString &cid)
{
    BorrowedEmailBytes b(p, n);
    return e.AddRelatedData(name, b.db, cid);
}

void borrowRelatedData2(ClsEmail &e, const void *p, unsigned long n, XString &name)
{
    BorrowedEmailBytes b(p, n);
    e.AddRelatedData2(b.db, name);
}

} // namespace

// ---- adding attachments ----

bool VmEmail::AddFileAttachment(const char *path, VmString &outContentType)
{
    return fwd(*this).status(&ClsEmail::AddFileAttachment, path, outContentType);
}
const char *VmEmail::addFileAttachment(const char *path)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::AddFileAttachment, path);
}
bool VmEmail::AddFileAttachment2(const char *path, const char *contentType)
{
    return fwd(*this).status(&ClsEmail::AddFileAttachment2, path, contentType);
}
bool VmEmail::AddDataAttachment(const char *filename, VmByteData &data)
{
    return fwd(*this).status(&ClsEmail::AddDataAttachment, filename, data);
}
bool VmEmail::AddDataAttachment2(const char *filename, VmByteData &data, const char *contentType)
{
    return fwd(*this).status(&ClsEmail::AddDataAttachment2, filename, data, contentType);
}
bool VmEmail::AddAttachmentBd(const char *filename, VmBinData &bd, const char *contentType)
{
    return fwd(*this).status(&ClsEmail::AddAttachmentBd, filename, bd, contentType);
}
bool VmEmail::AddStringAttachment(const char *filename, const char *text)
{
    return fwd(*this).status(&ClsEmail::AddStringAttachment, filename, text);
}
bool VmEmail::AddStringAttachment2(const char *filename, const char *text, const char *charset)
{
    return fwd(*this).status(&ClsEmail::AddStringAttachment2, filename, text, charset);
}
bool VmEmail::AttachMessage(VmByteData &mime) { return fwd(*this).status(&ClsEmail::AttachMessage, mime); }
void VmEmail::AddAttachmentHeader(int index, const char *fieldName, const char *fieldValue)
{
    fwd(*this).action(&ClsEmail::AddAttachmentHeader, index, fieldName, fieldValue);
}

// ---- reading and changing attachments ----

bool VmEmail::GetAttachmentHeader(int index, const char *fieldName, VmString &out)
{
    return fwd(*this).status(&ClsEmail::GetAttachmentHeader, index, fieldName, out);
}
const char *VmEmail::getAttachmentHeader(int index, const char *fieldName)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetAttachmentHeader, index, fieldName);
}
const char *VmEmail::attachmentHeader(int index, const char *fieldName)
{
    return getAttachmentHeader(index, fieldName);
}
bool VmEmail::GetAttachmentAttr(int index, const char *fieldName, const char *attrName, VmString &out)
{
    return fwd(*this).status(&ClsEmail::GetAttachmentAttr, index, fieldName, attrName, out);
}
const char *VmEmail::getAttachmentAttr(int index, const char *fieldName, const char *attrName)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetAttachmentAttr, index, fieldName, attrName);
}
const char *VmEmail::attachmentAttr(int index, const char *fieldName, const char *attrName)
{
    return getAttachmentAttr(index, fieldName, attrName);
}
bool VmEmail::GetAttachmentData(int index, VmByteData &out)
{
    return fwd(*this).status(&ClsEmail::GetAttachmentData, index, out);
}
bool VmEmail::GetAttachmentBd(int index, VmBinData &bd)
{
    return fwd(*this).status(&ClsEmail::GetAttachmentBd, index, bd);
}
int VmEmail::GetAttachmentSize(int index) { return fwd(*this).query(-1, &ClsEmail::GetAttachmentSize, index); }
bool VmEmail::GetAttachmentString(int index, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsEmail::GetAttachmentString, index, charset, out);
}
const char *VmEmail::getAttachmentString(int index, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetAttachmentString, index, charset);
}
const char *VmEmail::attachmentString(int index, const char *charset) { return getAttachmentString(index, charset); }
bool VmEmail::GetAttachmentStringCrLf(int index, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsEmail::GetAttachmentStringCrLf, index, charset, out);
}
const char *VmEmail::getAttachmentStringCrLf(int index, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetAttachmentStringCrLf, index, charset);
}
const char *VmEmail::attachmentStringCrLf(int index, const char *charset)
{
    return getAttachmentStringCrLf(index, charset);
}
bool VmEmail::SetAttachmentCharset(int index, const char *charset)
{
    return fwd(*this).status(&ClsEmail::SetAttachmentCharset, index, charset);
}
bool VmEmail::SetAttachmentDisposition(int index, const char *disposition)
{
    return fwd(*this).status(&ClsEmail::SetAttachmentDisposition, index, disposition);
}
bool VmEmail::SetAttachmentFilename(int index, const char *filename)
{
    return fwd(*this).status(&ClsEmail::SetAttachmentFilename, index, filename);
}
bool VmEmail::DropSingleAttachment(int index) { return fwd(*this).status(&ClsEmail::DropSingleAttachment, index); }
void VmEmail::DropAttachments() { fwd(*this).action(&ClsEmail::DropAttachments); }
bool VmEmail::SaveAttachedFile(int index, const char *directory)
{
    return fwd(*this).status(&ClsEmail::SaveAttachedFile, index, directory);
}
bool VmEmail::SaveAllAttachments(const char *directory)
{
    return fwd(*this).status(&ClsEmail::SaveAllAttachments, directory);
}
void VmEmail::RemoveAttachmentPaths() { fwd(*this).action(&ClsEmail::RemoveAttachmentPaths); }

// ---- related items ----

bool VmEmail::AddRelatedFile(const char *path, VmString &outContentId)
{
    return fwd(*this).status(&ClsEmail::AddRelatedFile, path, outContentId);
}
const char *VmEmail::addRelatedFile(const char *path)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::AddRelatedFile, path);
}
bool VmEmail::AddRelatedFile2(const char *path, const char *nameInHtml)
{
    return fwd(*this).status(&ClsEmail::AddRelatedFile2, path, nameInHtml);
}
bool VmEmail::AddRelatedData(const char *filename, VmByteData &data, VmString &outContentId)
{
    return fwd(*this).status(&ClsEmail::AddRelatedData, filename, data, outContentId);
}
const char *VmEmail::addRelatedData(const char *filename, VmByteData &data)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::AddRelatedData, filename, data);
}
bool VmEmail::AddRelatedDataP(const char *filename, const void *data, unsigned long length, VmString &outContentId)
{
    return fwd(*this).status(&borrowRelatedData, filename, data, length, outContentId);
}
const char *VmEmail::addRelatedDataP(const char *filename, const void *data, unsigned long length)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::AddRelatedDataP, filename, data, length);
}
bool VmEmail::AddRelatedBd(const char *filename, VmBinData &bd, VmString &outContentId)
{
    return fwd(*this).status(&ClsEmail::AddRelatedBd, filename, bd, outContentId);
}
const char *VmEmail::addRelatedBd(const char *filename, VmBinData &bd)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::AddRelatedBd, filename, bd);
}
void VmEmail::AddRelatedData2(VmByteData &data, const char *nameInHtml)
{
    fwd(*this).action(&ClsEmail::AddRelatedData2, data, nameInHtml);
}
void VmEmail::AddRelatedData2P(const void *data, unsigned long length, const char *nameInHtml)
{
    fwd(*this).action(&borrowRelatedData2, data, length, nameInHtml);
}
bool VmEmail::AddRelatedBd2(VmBinData &bd, const char *nameInHtml)
{
    return fwd(*this).status(&ClsEmail::AddRelatedBd2, bd, nameInHtml);
}
bool VmEmail::AddRelatedString(const char *nameInHtml, const char *text, const char *charset, VmString &outContentId)
{
    return fwd(*this).status(&ClsEmail::AddRelatedString, nameInHtml, text, charset, outContentId);
}
const char *VmEmail::addRelatedString(const char *nameInHtml, const char *text, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::AddRelatedString, nameInHtml, text, charset);
}
void VmEmail::AddRelatedString2(const char *nameInHtml, const char *text, const char *charset)
{
    fwd(*this).action(&ClsEmail::AddRelatedString2, nameInHtml, text, charset);
}
void VmEmail::AddRelatedHeader(int index, const char *fieldName, const char *fieldValue)
{
    fwd(*this).action(&ClsEmail::AddRelatedHeader, index, fieldName, fieldValue);
}
bool VmEmail::GetRelatedAttr(int index, const char *fieldName, const char *attrName, VmString &out)
{
    return fwd(*this).status(&ClsEmail::GetRelatedAttr, index, fieldName, attrName, out);
}
const char *VmEmail::getRelatedAttr(int index, const char *fieldName, const char *attrName)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetRelatedAttr, index, fieldName, attrName);
}
const char *VmEmail::relatedAttr(int index, const char *fieldName, const char *attrName)
{
    return getRelatedAttr(index, fieldName, attrName);
}
bool VmEmail::GetRelatedData(int index, VmByteData &out)
{
    return fwd(*this).status(&ClsEmail::GetRelatedData, index, out);
}
bool VmEmail::GetRelatedString(int index, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsEmail::GetRelatedString, index, charset, out);
}
const char *VmEmail::getRelatedString(int index, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetRelatedString, index, charset);
}
const char *VmEmail::relatedString(int index, const char *charset) { return getRelatedString(index, charset); }
bool VmEmail::GetRelatedStringCrLf(int index, const char *charset, VmString &out)
{
    return fwd(*this).status(&ClsEmail::GetRelatedStringCrLf, index, charset, out);
}
const char *VmEmail::getRelatedStringCrLf(int index, const char *charset)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetRelatedStringCrLf, index, charset);
}
const char *VmEmail::relatedStringCrLf(int index, const char *charset) { return getRelatedStringCrLf(index, charset); }
bool VmEmail::SetRelatedFilename(int index, const char *filename)
{
    return fwd(*this).status(&ClsEmail::SetRelatedFilename, index, filename);
}
bool VmEmail::SaveRelatedItem(int index, const char *directory)
{
    return fwd(*this).status(&ClsEmail::SaveRelatedItem, index, directory);
}
void VmEmail::DropRelatedItem(int index) { fwd(*this).action(&ClsEmail::DropRelatedItem, index); }
void VmEmail::DropRelatedItems() { fwd(*this).action(&ClsEmail::DropRelatedItems); }

// ---- attached messages, digests, reports ----

VmEmail *VmEmail::GetAttachedMessage(int index)
{
    return fwd(*this).handle<VmEmail>(&ClsEmail::GetAttachedMessage, index);
}
bool VmEmail::GetAttachedMessageAttr(int index, const char *fieldName, const char *attrName, VmString &out)
{
    return fwd(*this).status(&ClsEmail::GetAttachedMessageAttr, index, fieldName, attrName, out);
}
const char *VmEmail::getAttachedMessageAttr(int index, const char *fieldName, const char *attrName)
{
    return velmora::ringMethod(*this, nextResultString(), &VmEmail::GetAttachedMessageAttr, index, fieldName, attrName);
}
const char *VmEmail::attachedMessageAttr(int index, const char *fieldName, const char *attrName)
{
    return getAttachedMessageAttr(index, fieldName, attrName);
}
void VmEmail::RemoveAttachedMessage(int index) { fwd(*this).action(&ClsEmail::RemoveAttachedMessage, index); }
void VmEmail::RemoveAttachedMessages() { fwd(*this).action(&ClsEmail::RemoveAttachedMessages); }
VmEmail *VmEmail::GetDigest(int index) { return fwd(*this).handle<VmEmail>(&ClsEmail::GetDigest, index); }
VmStringArray *VmEmail::GetDsnFinalRecipients()
{
    return fwd(*this).handle<VmStringArray>(&ClsEmail::GetDsnFinalRecipients);
}
bool VmEmail::ZipAttachments(const char *zipFilename)
{
    return fwd(*this).status(&ClsEmail::ZipAttachments, zipFilename);
}
bool VmEmail::UnzipAttachments() { return fwd(*this).status(&ClsEmail::UnzipAttachments); }
bool VmEmail::GetFileContent(const char *path, VmByteData &out)
{
    return fwd(*this).status(&ClsEmail::GetFileContent, path, out);
}

// ---- reply, forward, reports ----

VmEmail *VmEmail::CreateReply() { return fwd(*this).handle<VmEmail>(&ClsEmail::CreateReply); }
VmEmail *VmEmail::CreateForward() { return fwd(*this).handle<VmEmail>(&ClsEmail::CreateForward); }
VmEmail *VmEmail::CreateDsn(const char *explanation, const char *xmlStatusFields, bool headerOnly)
{
    return fwd(*this).handle<VmEmail>(&ClsEmail::CreateDsn, explanation, xmlStatusFields, headerOnly);
}
VmEmail *VmEmail::CreateMdn(const char *explanation, const char *xmlMdnFields, bool headerOnly)
{
    return fwd(*this).handle<VmEmail>(&ClsEmail::CreateMdn, explanation, xmlMdnFields, headerOnly);
}
bool VmEmail::IsMultipartReport() { return fwd(*this).read(false, &ClsEmail::IsMultipartReport); }

// ---- S/MIME and AES ----

bool VmEmail::SetSigningCert(VmCert &cert) { return fwd(*this).status(&ClsEmail::SetSigningCert, cert); }
bool VmEmail::SetSigningCert2(VmCert &cert, VmPrivateKey &key)
{
    return fwd(*this).status(&ClsEmail::SetSigningCert2, cert, key);
}
VmCert *VmEmail::GetSigningCert() { return fwd(*this).handle<VmCert>(&ClsEmail::GetSigningCert); }
bool VmEmail::SetEncryptCert(VmCert &cert) { return fwd(*this).status(&ClsEmail::SetEncryptCert, cert); }
bool VmEmail::AddEncryptCert(VmCert &cert) { return fwd(*this).status(&ClsEmail::AddEncryptCert, cert); }
bool VmEmail::UseCertVault(VmXmlCertVault &vault) { return fwd(*this).status(&ClsEmail::UseCertVault, vault); }
void VmEmail::ClearEncryptCerts() { fwd(*this).action(&ClsEmail::ClearEncryptCerts); }
VmCert *VmEmail::GetEncryptCert() { return fwd(*this).handle<VmCert>(&ClsEmail::GetEncryptCert); }
bool VmEmail::SetDecryptCert(VmCert &cert) { return fwd(*this).status(&ClsEmail::SetDecryptCert, cert); }
bool VmEmail::SetDecryptCert2(VmCert &cert, VmPrivateKey &key)
{
    return fwd(*this).status(&ClsEmail::SetDecryptCert2, cert, key);
}
bool VmEmail::AddPfxSourceFile(const char *path, const char *password)
{
    return fwd(*this).status(&ClsEmail::AddPfxSourceFile, path, velmora::secret(password));
}
bool VmEmail::AddPfxSourceData(VmByteData &pfxData, const char *password)
{
    return fwd(*this).status(&ClsEmail::AddPfxSourceData, pfxData, velmora::secret(password));
}
VmCert *VmEmail::FindIssuer(VmCert &cert) { return fwd(*this).handle<VmCert>(&ClsEmail::FindIssuer, cert); }
VmCert *VmEmail::GetSignedByCert() { return fwd(*this).handle<VmCert>(&ClsEmail::GetSignedByCert); }
VmCert *VmEmail::GetEncryptedByCert() { return fwd(*this).handle<VmCert>(&ClsEmail::GetEncryptedByCert); }
VmCertChain *VmEmail::GetSignedByCertChain() { return fwd(*this).handle<VmCertChain>(&ClsEmail::GetSignedByCertChain); }
bool VmEmail::AesEncrypt(const char *password)
{
    return fwd(*this).status(&ClsEmail::AesEncrypt, velmora::secret(password));
}
bool VmEmail::AesDecrypt(const char *password)
{
    return fwd(*this).status(&ClsEmail::AesDecrypt, velmora::secret(password));
}
