// VmHttp: the AWS signature and S3 methods, the OAuth 2 JWT bearer token and the SharePoint
// Online claims login, each forwarding to the implementation object's member of that name.
#include "http/VmHttp.h"

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsHashtable.h"
#include "api/ClsSecureString.h"
#include "api/ClsStringArray.h"
#include "api/HandleCall.h"
#include "api/VmBinData.h"
#include "api/VmByteData.h"
#include "api/VmDateTime.h"
#include "api/VmHashtable.h"
#include "api/VmSecureString.h"
#include "api/VmString.h"
#include "api/VmStringArray.h"
#include "foundation/PevCallbackRouter.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpResponse.h"
#include "http/VmHttpResponse.h"
#include "json/ClsJsonObject.h"
#include "json/VmJsonObject.h"
#include "pkcs/ClsCert.h"
#include "pkcs/VmCert.h"

using velmora::ClsHttp;

namespace {

velmora::HandleCall<VmHttp, ClsHttp> fwdAws(VmHttp &h, const char *method = __builtin_FUNCTION())
{
    return velmora::forwardAs<ClsHttp>(h, method);
}

} // namespace

#define VMHTTP_AWS(kind, ...)                                                                                          \
    velmora::PevCallbackRouter router(m_eventCallback, m_callbackKind);                                                \
    return fwdAws(*this).kind(__VA_ARGS__, progressSink(router))

#define VMHTTP_RING(Name, ...) return velmora::ringMethod(*this, nextResultString(), &VmHttp::Name, __VA_ARGS__)

// ---------------- Presigned URLs ----------------

bool VmHttp::S3_GenerateUrl(const char *bucketName, const char *path, VmDateTime &expireTime, VmString &outUrl)
{
    return fwdAws(*this).status(&ClsHttp::S3_GenerateUrl, bucketName, path, expireTime, outUrl);
}
const char *VmHttp::s3_GenerateUrl(const char *bucketName, const char *path, VmDateTime &expireTime)
{
    VMHTTP_RING(S3_GenerateUrl, bucketName, path, expireTime);
}
bool VmHttp::S3_GenPresignedUrl(const char *httpVerb, bool useHttps, const char *bucketName, const char *path,
                                int numSecondsValid, const char *awsService, VmString &outUrl)
{
    return fwdAws(*this).status(&ClsHttp::S3_GenPresignedUrl, httpVerb, useHttps, bucketName, path, numSecondsValid,
                                awsService, outUrl);
}
const char *VmHttp::s3_GenPresignedUrl(const char *httpVerb, bool useHttps, const char *bucketName, const char *path,
                                       int numSecondsValid, const char *awsService)
{
    VMHTTP_RING(S3_GenPresignedUrl, httpVerb, useHttps, bucketName, path, numSecondsValid, awsService);
}
bool VmHttp::S3_GenerateUrlV4(bool useHttps, const char *bucketName, const char *path, int numSecondsValid,
                              const char *awsService, VmString &outUrl)
{
    return fwdAws(*this).status(&ClsHttp::S3_GenerateUrlV4, useHttps, bucketName, path, numSecondsValid, awsService,
                                outUrl);
}
const char *VmHttp::s3_GenerateUrlV4(bool useHttps, const char *bucketName, const char *path, int numSecondsValid,
                                     const char *awsService)
{
    VMHTTP_RING(S3_GenerateUrlV4, useHttps, bucketName, path, numSecondsValid, awsService);
}

// ---------------- S3 operations ----------------

bool VmHttp::S3_ListBuckets(VmString &outStr) { VMHTTP_AWS(status, &ClsHttp::S3_ListBuckets, outStr); }
const char *VmHttp::s3_ListBuckets()
{
    return velmora::ringMethod(*this, nextResultString(), &VmHttp::S3_ListBuckets);
}
bool VmHttp::S3_ListBucketObjects(const char *bucketName, VmString &outStr)
{
    VMHTTP_AWS(status, &ClsHttp::S3_ListBucketObjects, bucketName, outStr);
}
const char *VmHttp::s3_ListBucketObjects(const char *bucketName) { VMHTTP_RING(S3_ListBucketObjects, bucketName); }
bool VmHttp::S3_CreateBucket(const char *bucketName) { VMHTTP_AWS(status, &ClsHttp::S3_CreateBucket, bucketName); }
bool VmHttp::S3_DeleteBucket(const char *bucketName) { VMHTTP_AWS(status, &ClsHttp::S3_DeleteBucket, bucketName); }
bool VmHttp::S3_DeleteObject(const char *bucketName, const char *objectName)
{
    VMHTTP_AWS(status, &ClsHttp::S3_DeleteObject, bucketName, objectName);
}
VmHttpResponse *VmHttp::S3_DeleteMultipleObjects(const char *bucketName, VmStringArray &objectNames)
{
    VMHTTP_AWS(handle<VmHttpResponse>, &ClsHttp::S3_DeleteMultipleObjects, bucketName, objectNames);
}
int VmHttp::S3_FileExists(const char *bucketName, const char *objectName)
{
    VMHTTP_AWS(read, -1, &ClsHttp::S3_FileExists, bucketName, objectName);
}
bool VmHttp::S3_DownloadFile(const char *bucketName, const char *objectName, const char *localFilePath)
{
    VMHTTP_AWS(status, &ClsHttp::S3_DownloadFile, bucketName, objectName, localFilePath);
}
bool VmHttp::S3_DownloadBytes(const char *bucketName, const char *objectName, VmByteData &outBytes)
{
    VMHTTP_AWS(status, &ClsHttp::S3_DownloadBytes, bucketName, objectName, outBytes);
}
bool VmHttp::S3_DownloadBd(const char *bucketName, const char *objectName, VmBinData &bd)
{
    VMHTTP_AWS(status, &ClsHttp::S3_DownloadBd, bucketName, objectName, bd);
}
bool VmHttp::S3_DownloadString(const char *bucketName, const char *objectName, const char *charset, VmString &outStr)
{
    VMHTTP_AWS(status, &ClsHttp::S3_DownloadString, bucketName, objectName, charset, outStr);
}
const char *VmHttp::s3_DownloadString(const char *bucketName, const char *objectName, const char *charset)
{
    VMHTTP_RING(S3_DownloadString, bucketName, objectName, charset);
}
bool VmHttp::S3_UploadFile(const char *localFilePath, const char *contentType, const char *bucketName,
                           const char *objectName)
{
    VMHTTP_AWS(status, &ClsHttp::S3_UploadFile, localFilePath, contentType, bucketName, objectName);
}
bool VmHttp::S3_UploadBytes(VmByteData &contentBytes, const char *contentType, const char *bucketName,
                            const char *objectName)
{
    VMHTTP_AWS(status, &ClsHttp::S3_UploadBytes, contentBytes, contentType, bucketName, objectName);
}
bool VmHttp::S3_UploadBd(VmBinData &bd, const char *contentType, const char *bucketName, const char *objectName)
{
    VMHTTP_AWS(status, &ClsHttp::S3_UploadBd, bd, contentType, bucketName, objectName);
}
bool VmHttp::S3_UploadString(const char *objectContent, const char *charset, const char *contentType,
                             const char *bucketName, const char *objectName)
{
    VMHTTP_AWS(status, &ClsHttp::S3_UploadString, objectContent, charset, contentType, bucketName, objectName);
}

// ---------------- OAuth 2 and the claims login ----------------

bool VmHttp::G_SvcOauthAccessToken(const char *iss, const char *scope, const char *subEmail, int numSec,
                                   VmCert &cert, VmString &outStr)
{
    VMHTTP_AWS(status, &ClsHttp::G_SvcOauthAccessToken, iss, scope, subEmail, numSec, cert, outStr);
}
const char *VmHttp::g_SvcOauthAccessToken(const char *iss, const char *scope, const char *subEmail, int numSec,
                                          VmCert &cert)
{
    VMHTTP_RING(G_SvcOauthAccessToken, iss, scope, subEmail, numSec, cert);
}
bool VmHttp::G_SvcOauthAccessToken2(VmHashtable &claimParams, int numSec, VmCert &cert, VmString &outStr)
{
    VMHTTP_AWS(status, &ClsHttp::G_SvcOauthAccessToken2, claimParams, numSec, cert, outStr);
}
const char *VmHttp::g_SvcOauthAccessToken2(VmHashtable &claimParams, int numSec, VmCert &cert)
{
    VMHTTP_RING(G_SvcOauthAccessToken2, claimParams, numSec, cert);
}
bool VmHttp::SharePointOnlineAuth(const char *siteUrl, const char *username, VmSecureString &password,
                                  VmJsonObject &extraAuthParams)
{
    VMHTTP_AWS(status, &ClsHttp::SharePointOnlineAuth, siteUrl, username, password, extraAuthParams);
}
