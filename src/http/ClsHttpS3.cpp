// The S3 operations of the HTTP object and its presigned URLs. Every operation signs one
// request with the object's AWS signer (Version 2 or 4) and sends it through the object's
// own request methods. The request header fields an operation writes (Host, Authorization,
// Date, x-amz-date, x-amz-content-sha256, Content-MD5) are for that one request: the guard
// puts the whole request header, AutoAddHostHeader and the AWS request-line switch back
// when the operation ends, so nothing of it reaches a later request.
#include "http/ClsHttp.h"

#include "api/ClsBinData.h"
#include "api/ClsDateTime.h"
#include "api/ClsStringArray.h"
#include "crypto/Hash.h"
#include "encoding/UrlEncode.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "http/ClsHttpResponse.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "net/UrlObject.h"
#include "mime/MimeHeader.h"
#include "system/FileSys.h"
#include "system/Psdk.h"

#include <string.h>

namespace velmora {

// ---- The request settings of one S3 operation ----

_s3SaveRestore::_s3SaveRestore()
    : m_control(nullptr), m_autoHost(true), m_explicitContentType(false), m_awsRequest(false),
      m_followRedirects(true)
{
}

// Runs when the operation's scope ends, on early returns as well. A null m_control means
// saveSettings was never reached, so there is nothing to put back. Putting back the whole header
// removes the signature fields and also returns a Host or Content-Type of the application's own.
_s3SaveRestore::~_s3SaveRestore()
{
    if (!m_control)
        return;
    m_control->m_requestHeaders.cloneMimeHeader(m_savedHeader);
    m_control->m_addHostHeader = m_autoHost;
    m_control->m_explicitContentType = m_explicitContentType;
    m_control->m_awsRequest = m_awsRequest;
    m_control->m_followRedirects = m_followRedirects;
    m_savedHeader.clear();
    m_control = nullptr;
}

// Call this once per guard, before any setting is changed: a second call would store the
// operation's own values as the ones to restore. The guard keeps a pointer to control, which must
// outlive it. The AWS switch and the redirect flag are stored here although they are changed
// later, by s3_prepare and s3__uploadData.
void _s3SaveRestore::saveSettings(HttpControl &control, const char *host, LogBase &log)
{
    m_control = &control;
    m_savedHeader.cloneMimeHeader(control.m_requestHeaders);
    m_autoHost = control.m_addHostHeader;
    m_explicitContentType = control.m_explicitContentType;
    m_awsRequest = control.m_awsRequest;
    m_followRedirects = control.m_followRedirects;
    // The operation writes its own Host field below, so the automatic one is turned off. The host
    // sent has to be the host that was signed.
    control.m_addHostHeader = false;
    if (host && *host)
        control.m_requestHeaders.replaceMimeFieldUtf8("Host", host, log);
    else
        control.m_requestHeaders.removeMimeField("Host", true);
    // A Content-Type left in the general request header is dropped for this operation; the uploads
    // and the multiple delete pass their own type along with the body.
    control.m_requestHeaders.removeMimeField("Content-Type", true);
}

// ---- Presigned URLs ----

bool ClsHttp::s3_domain(const char *bucketName, StringBuffer &out, LogBase &)
{
    // Puts the bucket in front of the endpoint as a host label: "photos" gives "photos." followed
    // by m_awsEndpoint, and a null or empty bucket gives the endpoint alone.
    out.clear();
    if (bucketName && *bucketName) {
        out.append(bucketName);
        out.appendChar('.');
    }
    out.append(m_awsEndpoint);
    return true;
}

bool ClsHttp::S3_GenerateUrl(XString &bucketName, XString &path, ClsDateTime &expireTime, XString &outUrl)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_GenerateUrl");
    outUrl.clear();
    bool ok = s3_GenerateUrlV2(bucketName.getUtf8(), path.getUtf8(), expireTime.GetAsUnixTime64(false), outUrl,
                               m_log);
    logSuccessFailure(ok);
    return ok;
}

// Builds the URL and the string to sign from templates with the same placeholders, signs the
// second and puts the signature into the first. expireUnix is an absolute time in Unix seconds,
// unlike the Version 4 URL, which carries a duration. The lock is taken again although
// S3_GenerateUrl holds it, so it has to allow nested entry by the same thread.
bool ClsHttp::s3_GenerateUrlV2(const char *bucketName, const char *path, long long expireUnix, XString &outUrl,
                               LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "s3_GenerateUrlV2");
    outUrl.clear();
    log.LogData("bucketName", bucketName);
    log.LogData("path", path);
    // The path goes through the AWS path encoder, in the URL and in the string to sign
    // alike: S3 reads '+' in a path as a plus sign, so a space must travel as %20.
    StringBuffer p(path);
    p.awsNormalizeUriUtf8();
    StringBuffer bucket(bucketName);
    bucket.toLowerCase();
    if (m_awsS3.m_accessKeyId.getSize() == 0 || !m_awsS3.hasSecretKey()) {
        log.LogError("AwsAccessKey and AwsSecretKey properties must be set.");
        return false;
    }
    StringBuffer url;
    // A bucket name with a dot goes into the path and not into the host: a wildcard certificate
    // covers a single label, so "my.bucket" in front of the endpoint would fail the TLS host name
    // check. The other names become part of the host.
    if (bucket.containsChar('.')) {
        url.append("https://");
        url.append(m_awsEndpoint);
        url.append("/S3_BUCKET/S3_PATH?AWSAccessKeyId=S3_ACCESS_KEY_ID&Expires=S3_EXPIRE_DATE&Signature=S3_SIGNATURE");
    } else {
        url.append("https://S3_BUCKET.");
        url.append(m_awsEndpoint);
        url.append("/S3_PATH?AWSAccessKeyId=S3_ACCESS_KEY_ID&Expires=S3_EXPIRE_DATE&Signature=S3_SIGNATURE");
    }
    StringBuffer expires;
    expires.appendInt64(expireUnix);
    // The lines are the verb, an empty Content-MD5, an empty Content-Type, the expiry and the
    // resource. The resource names the bucket in both URL styles, since Version 2 signs
    // "/bucket/key" even when the bucket travels in the host.
    StringBuffer sts("GET\n\n\nS3_EXPIRE_DATE\n/S3_BUCKET/S3_PATH");
    StringBuffer *both[2] = {&url, &sts};
    // One loop fills both texts, which keeps the expiry, bucket and path in the URL identical to
    // the signed ones. The string to sign has no access key placeholder, so that replacement finds
    // nothing there.
    for (StringBuffer *sb : both) {
        sb->replaceFirstOccurance("S3_ACCESS_KEY_ID", m_awsS3.m_accessKeyId.getString(), false);
        sb->replaceFirstOccurance("S3_BUCKET", bucket.getString(), false);
        sb->replaceFirstOccurance("S3_PATH", p.getString(), false);
        sb->replaceFirstOccurance("S3_EXPIRE_DATE", expires.getString(), false);
    }
    StringBuffer sig;
    if (!m_awsS3.computeSignature(sts, sig, log) || sig.getSize() == 0)
        return false;
    StringBuffer sigEnc;
    // The signature is Base64, whose "+", "/" and "=" have a meaning of their own in a query.
    // "a+b/c=" has to travel as "a%2Bb%2Fc%3D".
    _vmUrlEncode::urlEncodeRfc3986((const unsigned char *)sig.getString(), sig.getSize(), sigEnc);
    url.replaceFirstOccurance("S3_SIGNATURE", sigEnc.getString(), false);
    outUrl.setFromUtf8(url.getString());
    return true;
}

bool ClsHttp::S3_GenPresignedUrl(XString &httpVerb, bool useHttps, XString &bucketName, XString &path,
                                 int numSecondsValid, XString &awsService, XString &outUrl)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_GenPresignedUrl");
    outUrl.clear();
    bool ok = s3_GenerateUrlV4(httpVerb.getUtf8(), useHttps, bucketName.getUtf8(), path.getUtf8(), numSecondsValid,
                               awsService.getUtf8(), outUrl, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_GenerateUrlV4(bool useHttps, XString &bucketName, XString &path, int numSecondsValid,
                               XString &awsService, XString &outUrl)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_GenerateUrlV4");
    outUrl.clear();
    bool ok = s3_GenerateUrlV4("GET", useHttps, bucketName.getUtf8(), path.getUtf8(), numSecondsValid,
                               awsService.getUtf8(), outUrl, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Signs a request that has not been sent yet: the parameters that would otherwise be header fields
// go into the query, and the signature over them is appended last. The query string is built once
// and used both in the URL and in the canonical request, so the two cannot drift apart. useHttps
// changes only the scheme, which is not part of what is signed.
bool ClsHttp::s3_GenerateUrlV4(const char *httpVerb, bool useHttps, const char *bucketName, const char *path,
                               int numSecondsValid, const char *awsService, XString &outUrl, LogBase &log)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "s3_GenerateUrlV4");
    outUrl.clear();
    StringBuffer verb(httpVerb);
    verb.trim2();
    log.LogData("bucketName", bucketName);
    log.LogData("path", path);
    StringBuffer bucket(bucketName);
    bool pathStyle = bucket.containsChar('.');
    const char *pp = path ? path : "";
    // Leading slashes are dropped because the URL and the canonical request each add one
    // themselves. "/a/b.txt" and "a/b.txt" therefore give the same result.
    while (*pp == '/')
        ++pp;
    StringBuffer uriPath;
    if (pathStyle) {
        uriPath.append(bucket);
        uriPath.appendChar('/');
    }
    uriPath.append(pp);
    uriPath.awsNormalizeUriUtf8();
    bucket.toLowerCase();

    StringBuffer iso;
    // The clock is read once. The date of the scope is cut from this same text, up to the "T", so
    // it cannot fall on a different day than X-Amz-Date when the call runs across midnight.
    m_awsS3.isoTimeNow(iso);
    StringBuffer dateStamp(iso);
    dateStamp.chopAtFirstChar('T');

    StringBuffer host;
    if (!pathStyle) {
        host.append(bucket);
        host.appendChar('.');
    }
    host.append(m_awsEndpoint);

    StringBuffer url(useHttps ? "https://" : "http://");
    url.append(host);
    url.appendChar('/');
    url.append(uriPath);
    url.appendChar('?');

    // The scope is built with "%2F" because it goes into the query as part of the credential. The
    // string to sign needs plain slashes, which plainScope restores further down.
    StringBuffer scope;
    scope.append(dateStamp);
    scope.append("%2F");
    scope.append(m_awsS3.m_region);
    scope.append("%2F");
    scope.append(awsService ? awsService : "s3");
    scope.append("%2Faws4_request");

    // Version 4 wants the canonical query sorted by parameter name. Algorithm, Credential, Date,
    // Expires and SignedHeaders are already in that order, so a new parameter has to be inserted
    // at its sorted place and not simply added at the end.
    StringBuffer query("X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=");
    _vmAwsS3::uriEncode(m_awsS3.m_accessKeyId.getString(), query);
    query.append("%2F");
    query.append(scope);
    query.append("&X-Amz-Date=");
    query.append(iso);
    query.append("&X-Amz-Expires=");
    // This counts seconds from X-Amz-Date; it is not a point in time.
    query.append(numSecondsValid);
    query.append("&X-Amz-SignedHeaders=host");
    url.append(query);

    // The parts, one after another, are verb, path, query, the header lines, the list of signed
    // headers and the payload hash. Host is the single signed header, and the empty line after it
    // closes the header block. UNSIGNED-PAYLOAD stands in place of a body hash, as the body is not
    // known when the URL is made.
    StringBuffer creq(verb);
    creq.append("\n/");
    creq.append(uriPath);
    creq.appendChar('\n');
    creq.append(query);
    creq.append("\nhost:");
    creq.append(host);
    creq.append("\n\nhost\nUNSIGNED-PAYLOAD");
    if (log.m_verboseLogging)
        log.LogDataSb("canonicalRequest", creq);

    StringBuffer plainScope(scope);
    plainScope.replaceAllOccurances("%2F", "/");
    StringBuffer sts("AWS4-HMAC-SHA256\n");
    sts.append(iso);
    sts.appendChar('\n');
    sts.append(plainScope);
    sts.appendChar('\n');
    // The hash is appended to sts and forms its last line, after the algorithm, the time and the
    // scope.
    _vmAwsS3::hexSha256((const unsigned char *)creq.getString(), creq.getSize(), sts);
    if (log.m_verboseLogging)
        log.LogDataSb("stringToSign", sts);

    StringBuffer sig;
    // The date, region and service given here must be those in the scope, because the signing key
    // is derived from them. That is why a null service becomes "s3" in both places.
    if (!m_awsS3.signV4(dateStamp.getString(), m_awsS3.m_region.getString(), awsService ? awsService : "s3", sts,
                        sig, log))
        return false;
    if (log.m_verboseLogging)
        log.LogDataSb("signature", sig);
    // The signature follows the signed parameters and is not in the canonical request, since it
    // cannot cover itself.
    url.append("&X-Amz-Signature=");
    url.append(sig);
    if (log.m_verboseLogging)
        log.LogDataSb("signedUrl", url);
    outUrl.setFromUtf8(url.getString());
    return true;
}

// ---- One signed request ----

// Signs and prepares the request of one operation; the guard holds the settings to put
// back. resource is the Version 2 resource, canonUri/canonQuery the Version 4 ones; the
// URL (with the sub-resources or listing parameters in its query) goes to url.
bool ClsHttp::s3_prepare(const char *verb, const StringBuffer &host, const char *resource, const char *canonUri,
                         const char *canonQuery, const unsigned char *data, unsigned dataLen,
                         const char *contentMd5, const char *contentType, StringBuffer &payloadHash,
                         bool isUpload, _s3SaveRestore &guard, LogBase &log)
{
    // One date text serves both the Version 2 signature and the Date field written below. Version
    // 2 signs the date, so the two must be equal.
    StringBuffer date;
    m_awsS3.rfc822Now(date);
    bool v4 = m_awsS3.getSignatureVersion() == 4;
    StringBuffer auth, signedMd5;
    // Version 2 signs before saveSettings changes the header, and takes the content type and MD5
    // as arguments. Version 4 signs after it, because Host must already be in the header to become
    // one of the signed fields.
    if (!v4)
        m_awsS3.awsAuthHeaderV2(verb, m_ctl.m_requestHeaders, resource, data, dataLen, contentMd5, contentType,
                                date.getString(), signedMd5, auth, log);
    guard.saveSettings(m_ctl, host.getString(), log);
    if (v4) {
        // A Content-MD5 set before signing is part of the signed headers.
        if (contentMd5 && *contentMd5)
            m_ctl.m_requestHeaders.replaceMimeFieldUtf8("Content-MD5", contentMd5, log);
        else
            m_ctl.m_requestHeaders.removeMimeField("Content-MD5", true);
        // On failure the guard is already armed, so the caller only has to return and its
        // destructor undoes the header changes made so far.
        if (!m_awsS3.awsAuthHeaderV4(verb, canonUri, canonQuery, m_ctl.m_requestHeaders, data, dataLen, payloadHash,
                                     auth, log))
            return false;
    }
    log.LogDataSb("Authorization", auth);
    m_ctl.m_requestHeaders.replaceMimeFieldUtf8("Authorization", auth.getString(), log);
    m_ctl.m_requestHeaders.replaceMimeFieldUtf8("Date", date.getString(), log);
    if (!v4) {
        // The MD5 handed back by the signer is sent for uploads and wherever the caller supplied
        // one. In the other cases the field is removed, so that a Content-MD5 set by the
        // application does not go out with this request.
        if (signedMd5.getSize() && (isUpload || (contentMd5 && *contentMd5)))
            m_ctl.m_requestHeaders.replaceMimeFieldUtf8("Content-MD5", signedMd5.getString(), log);
        else
            m_ctl.m_requestHeaders.removeMimeField("Content-MD5", true);
    }
    m_ctl.m_awsRequest = true;
    return true;
}

// Bucket names are brought to lower case, while object keys keep theirs because S3 keys are
// case-sensitive. Leading slashes of the key are dropped: "//a/B.txt" gives "a/B.txt", and the
// callers add the one slash that is needed.
void ClsHttp::s3_names(const char *bucketIn, const char *objectIn, StringBuffer &bucket, StringBuffer &object)
{
    bucket.setString(bucketIn ? bucketIn : "");
    bucket.toLowerCase();
    const char *o = objectIn ? objectIn : "";
    while (*o == '/')
        ++o;
    object.setString(o);
}

// Derives the forms of one target that must agree. For bucket "photos", key "a/b.txt" and
// sub-resource "acl", the Version 2 resource is "/photos/a/b.txt?acl", the Version 4 path is
// "/a/b.txt", and the URL asks the bucket's host for "/a/b.txt?acl". The Version 4 path has
// neither bucket nor query: the bucket is in the host, and the query goes to s3_prepare as a
// separate argument.
void ClsHttp::s3_objectTargets(const StringBuffer &bucket, const StringBuffer &object, StringBuffer &host,
                               StringBuffer &resource, StringBuffer &canonUri, StringBuffer &url)
{
    s3_domain(bucket.getString(), host, m_log);
    resource.setString("/");
    resource.append(bucket);
    resource.appendChar('/');
    resource.append(object);
    if (m_awsSubResources.getSize()) {
        resource.appendChar('?');
        resource.append(m_awsSubResources);
    }
    while (resource.replaceAllOccurances("//", "/"))
        ;
    canonUri.setString("/");
    canonUri.append(object);
    url.setString(m_s3Ssl ? "https://" : "http://");
    url.append(host);
    url.appendChar('/');
    url.append(object);
    // The sub-resources that were signed are sent too: a signature over "?acl" only
    // matches a request that asks for "?acl".
    if (m_awsSubResources.getSize()) {
        url.appendChar('?');
        url.append(m_awsSubResources);
    }
}

int ClsHttp::s3_statusOf()
{
    return m_lastResult.m_responseHeader.getStatusCode();
}

// GET, HEAD or DELETE of one URL into bytes; the status (0 when none came back) in status.
bool ClsHttp::s3_exchange(const char *verb, const StringBuffer &urlSb, DataBuffer &out, int &status,
                          ProgressMonitor *pm, LogBase &log)
{
    out.clear();
    status = 0;
    // The previous result is cleared first, so a status read afterwards cannot belong to an
    // earlier request.
    m_lastResult.clearHttpResultAll();
    UrlObject u;
    HttpConnection *conn = getHttpConnectionByUrl(urlSb.getString(), u, log);
    if (!conn)
        return false;
    HttpConnRef ref(conn);
    SocketParams sp(pm);
    bool ok = conn->a_quickReq(m_pool, u, verb, m_ctl, *this, out, m_lastResult, sp, log);
    m_connectFailReason = sp.m_connectFailReason;
    if (!ok) {
        // After a failed exchange the pool drops its connections that are no longer open, so that
        // the next request does not pick one of them.
        m_pool.removeNonConnected(log);
        return false;
    }
    status = s3_statusOf();
    return true;
}

// ---- Listing, buckets, deletes ----

bool ClsHttp::S3_ListBuckets(XString &out, ProgressEvent *ev)
{
    HTTP_BG_BOOL(25, "S3_ListBuckets", );
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_ListBuckets");
    out.clear();
    if (!checkBgTaskRunning(m_log))
        return false;
    ProgressRoute progress(*this, ev);
    _s3SaveRestore guard;
    // A listing of buckets belongs to no bucket, so the host is the bare endpoint and both the
    // resource and the path are "/".
    StringBuffer host(m_awsEndpoint), payload;
    bool ok = s3_prepare("GET", host, "/", "/", "", nullptr, 0, nullptr, nullptr, payload, false, guard, m_log);
    if (ok) {
        XString url;
        url.setFromUtf8(m_s3Ssl ? "https://" : "http://");
        url.appendUtf8(m_awsEndpoint.getString());
        url.appendUtf8("/");
        // The guard does not restore this setting; each operation that sends a request sets it for
        // itself.
        m_ctl.m_percentDoneOnReceive = true;
        ok = quickRequestStr("GET", url, out, progress.pm(), m_log);
        if (ok)
            m_log.LogDataX("responseBody", out);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_ListBucketObjects(XString &bucketName, XString &out, ProgressEvent *ev)
{
    HTTP_BG_BOOL(24, "S3_ListBucketObjects", bucketName);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_ListBucketObjects");
    out.clear();
    if (!checkBgTaskRunning(m_log))
        return false;
    m_log.LogDataX("bucketName", bucketName);
    StringBuffer bucket(bucketName.getUtf8()), params;
    // Listing parameters may follow the bucket name. "photos?prefix=a" gives the bucket "photos"
    // and params "?prefix=a", with the question mark kept. The split comes before the lower-casing
    // because prefixes and markers are case-sensitive.
    const char *q = strchr(bucket.getString(), '?');
    if (q) {
        m_log.LogInfo("Using params...");
        params.setString(q);
        bucket.chopAtFirstChar('?');
        m_log.LogDataSb("params", params);
    }
    bucket.toLowerCase();
    StringBuffer host, resource("/"), url(m_s3Ssl ? "https://" : "http://");
    s3_domain(bucket.getString(), host, m_log);
    resource.append(bucket);
    resource.appendChar('/');
    // Parameters in the bucket name take precedence over m_awsSubResources, here as well as in the
    // canonical query and the URL. Listing parameters such as prefix are not part of a Version 2
    // resource, so they are left out of it, while sub-resources are included.
    if (m_awsSubResources.getSize() && !params.getSize()) {
        resource.appendChar('?');
        resource.append(m_awsSubResources);
    }
    // The "+ 1" skips the question mark, since the canonical query starts with the first parameter
    // name.
    StringBuffer canonQuery(params.getSize() ? params.getString() + 1 : m_awsSubResources.getString());
    url.append(host);
    url.appendChar('/');
    if (params.getSize())
        url.append(params);
    else if (m_awsSubResources.getSize()) {
        url.appendChar('?');
        url.append(m_awsSubResources);
    }
    ProgressRoute progress(*this, ev);
    _s3SaveRestore guard;
    StringBuffer payload;
    bool ok = s3_prepare("GET", host, resource.getString(), "/", canonQuery.getString(), nullptr, 0, nullptr,
                         nullptr, payload, false, guard, m_log);
    if (ok) {
        XString xurl;
        xurl.setFromUtf8(url.getString());
        m_ctl.m_percentDoneOnReceive = true;
        quickRequestStr("GET", xurl, out, progress.pm(), m_log);
        // Only status 200 counts as success. For another status the text received is an error
        // document and no listing, so out is cleared.
        ok = s3_statusOf() == 200;
        if (!ok)
            out.clear();
    }
    logSuccessFailure(ok);
    return ok;
}

// Serves the operations that send no body. A null objectName addresses the bucket itself. With a
// nonzero wantStatus the response status alone decides the result; with 0 the result of
// quickRequestStr stands.
bool ClsHttp::s3_simple(const char *method, const char *verb, XString &bucketName, XString *objectName,
                        int wantStatus, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    if (!checkBgTaskRunning(m_log))
        return false;
    m_log.LogDataX("bucketName", bucketName);
    if (objectName)
        m_log.LogDataX("objectName", *objectName);
    StringBuffer bucket, object, host, resource, canonUri, url;
    s3_names(bucketName.getUtf8(), objectName ? objectName->getUtf8() : "", bucket, object);
    s3_objectTargets(bucket, object, host, resource, canonUri, url);
    ProgressRoute progress(*this, ev);
    _s3SaveRestore guard;
    StringBuffer payload;
    bool ok = s3_prepare(verb, host, resource.getString(), canonUri.getString(), m_awsSubResources.getString(),
                         nullptr, 0, nullptr, nullptr, payload, false, guard, m_log);
    if (ok) {
        XString xurl, out;
        xurl.setFromUtf8(url.getString());
        m_ctl.m_percentDoneOnReceive = true;
        ok = quickRequestStr(verb, xurl, out, progress.pm(), m_log);
        if (wantStatus) {
            StringBuffer hdr;
            m_lastResult.m_responseHeader.getHeaderUtf8(hdr, m_log);
            m_log.LogDataSb("responseHeader", hdr);
            m_log.LogDataX("responseBody", out);
            ok = s3_statusOf() == wantStatus;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_CreateBucket(XString &bucketName, ProgressEvent *ev)
{
    HTTP_BG_BOOL(29, "S3_CreateBucket", bucketName);
    return s3_simple("S3_CreateBucket", "PUT", bucketName, nullptr, 0, ev);
}

bool ClsHttp::S3_DeleteBucket(XString &bucketName, ProgressEvent *ev)
{
    HTTP_BG_BOOL(19, "S3_DeleteBucket", bucketName);
    // S3 answers a successful delete with 204 (No Content), so 200 would count as a failure here
    // and in S3_DeleteObject.
    return s3_simple("S3_DeleteBucket", "DELETE", bucketName, nullptr, 204, ev);
}

bool ClsHttp::S3_DeleteObject(XString &bucketName, XString &objectName, ProgressEvent *ev)
{
    HTTP_BG_BOOL(20, "S3_DeleteObject", bucketName, objectName);
    return s3_simple("S3_DeleteObject", "DELETE", bucketName, &objectName, 204, ev);
}


// An entry is a key, optionally followed by a version: a.txt; VersionId="v1" gives the key "a.txt"
// and the version "v1", without the quotes. Without "VersionId=" a semicolon is an ordinary part
// of the key. Quiet mode makes S3 report only the deletions that failed.
void ClsHttp::s3__buildDeleteObjectsXml(ClsStringArray &names, StringBuffer &outBody, LogBase &log)
{
    outBody.setString("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Delete>\r\n    <Quiet>true</Quiet>\r\n");
    int n = names.get_Count();
    for (int i = 0; i < n; ++i) {
        StringBuffer s(names.getStringUtf8(i));
        StringBuffer key(s), version;
        const char *semi = strchr(s.getString(), ';');
        if (semi && s.containsSubstring("VersionId=")) {
            key.chopAtFirstChar(';');
            const char *eq = strchr(semi + 1, '=');
            if (eq) {
                version.setString(eq + 1);
                version.trim2();
                if (version.getSize() >= 2 && version.charAt(0) == '"' && version.lastChar() == '"') {
                    version.shorten(1);
                    version.removeChunk(0, 1);
                }
            }
        }
        outBody.append("    <Object>\r\n        <Key>");
        // Keys may contain "&" or "<", which would break the XML if written as they are.
        outBody.appendAndXmlEntityEncode(key.getString(), 0);
        outBody.append("</Key>\r\n");
        if (version.getSize()) {
            outBody.append("        <VersionId>");
            outBody.appendAndXmlEntityEncode(version.getString(), 0);
            outBody.append("</VersionId>\r\n");
        }
        outBody.append("    </Object>\r\n");
    }
    outBody.append("</Delete>\r\n");
    log.LogDataSb("xmlBody", outBody);
}

// Returns a response object, or null when signing or sending failed. The success logged means that
// a response came back, not that the objects are gone: the caller has to look at the status and at
// the errors listed in the body.
ClsHttpResponse *ClsHttp::S3_DeleteMultipleObjects(XString &bucketName, ClsStringArray &objectNames,
                                                   ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_DeleteMultipleObjects");
    m_log.LogDataX("bucketName", bucketName);
    StringBuffer bucket, object, host;
    s3_names(bucketName.getUtf8(), "", bucket, object);
    s3_domain(bucket.getString(), host, m_log);
    StringBuffer xml;
    s3__buildDeleteObjectsXml(objectNames, xml, m_log);
    // S3 requires an integrity check on this request, so the MD5 of the XML is sent with it. It is
    // taken over the same bytes that are signed and sent, so the XML must not be changed after
    // this point.
    unsigned char md5[16];
    _vmHash::doHash(xml.getString(), xml.getSize(), 5, md5);
    StringBuffer md5b64;
    md5b64.appendBase64(md5, 16);
    StringBuffer resource("/");
    resource.append(bucket);
    resource.append("/?delete");
    _s3SaveRestore guard;
    StringBuffer payload;
    ClsHttpResponse *resp = nullptr;
    // The sub-resource is written in two ways: "?delete" in the Version 2 resource and the URL,
    // but "delete=" in the Version 4 query, whose canonical form keeps the equals sign for a
    // parameter without a value.
    bool ok = s3_prepare("POST", host, resource.getString(), "/", "delete=", (const unsigned char *)xml.getString(),
                         xml.getSize(), md5b64.getString(), "application/xml", payload, false, guard, m_log);
    if (ok) {
        XString url, ct;
        url.setFromUtf8(m_s3Ssl ? "https://" : "http://");
        url.appendUtf8(host.getString());
        url.appendUtf8("/?delete");
        ct.setFromUtf8("application/xml");
        DataBuffer body;
        body.append(xml.getString(), xml.getSize());
        // Progress follows the response for a body of up to 8192 bytes and the sending for a
        // larger one.
        m_ctl.m_percentDoneOnReceive = body.getSize() <= 8192;
        resp = pBinary("POST", url, nullptr, body, body.getSize(), ct, false, false, false, ev, m_log);
        if (resp) {
            StringBuffer hdr;
            m_lastResult.m_responseHeader.getHeaderUtf8(hdr, m_log);
            m_log.LogDataSb("responseHeader", hdr);
        }
    }
    logSuccessFailure(resp != nullptr);
    return resp;
}

// ---- Downloads ----

bool ClsHttp::s3__downloadData(const char *bucketName, const char *objectName, const char *verb, bool toFile,
                               DataBuffer &outBytes, const char *localFilePath, int &outStatus, ProgressEvent *ev,
                               LogBase &log)
{
    outBytes.clear();
    outStatus = 0;
    m_ctl.m_percentDoneOnReceive = true;
    StringBuffer bucket, object, host, resource, canonUri, url;
    s3_names(bucketName, objectName, bucket, object);
    s3_objectTargets(bucket, object, host, resource, canonUri, url);
    ProgressRoute progress(*this, ev);
    _s3SaveRestore guard;
    StringBuffer payload;
    if (!s3_prepare(verb, host, resource.getString(), canonUri.getString(), m_awsSubResources.getString(), nullptr,
                    0, nullptr, nullptr, payload, false, guard, log))
        return false;
    if (toFile) {
        // The body streams to the file.
        XString xurl, xpath;
        xurl.setFromUtf8(url.getString());
        xpath.setFromUtf8(localFilePath ? localFilePath : "");
        downloadInner(xurl, xpath, false, false, progress.pm(), log);
        outStatus = s3_statusOf();
        return outStatus == 200;
    }
    // The return value is not needed: on failure outStatus stays 0, so the comparison at the end
    // gives false. With an error status, outBytes may hold the error document, so callers go by
    // the result and not by whether bytes arrived.
    s3_exchange(verb, url, outBytes, outStatus, progress.pm(), log);
    if (outStatus > 299) {
        log.LogDataLong("responseBodySize", (long)outBytes.getSize());
        // Error bodies of more than 8192 bytes are logged only in verbose mode; their size is
        // logged in either case.
        if (outBytes.getSize() && (log.m_verboseLogging || outBytes.getSize() <= 8192)) {
            StringBuffer t;
            t.appendN((const char *)outBytes.getData2(), outBytes.getSize());
            log.LogDataSb("errResponseBody", t);
        }
    }
    return outStatus == 200;
}

// A non-null localPath selects the download to a file, and out then stays empty. Otherwise the
// body ends up in out.
bool ClsHttp::s3_download(const char *method, XString &bucketName, XString &objectName, DataBuffer &out,
                          const char *localPath, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    if (!checkBgTaskRunning(m_log))
        return false;
    m_log.LogDataX("bucketName", bucketName);
    m_log.LogDataX("objectName", objectName);
    if (localPath)
        m_log.LogData("localFilePath", localPath);
    int status = 0;
    bool ok = s3__downloadData(bucketName.getUtf8(), objectName.getUtf8(), "GET", localPath != nullptr, out,
                               localPath, status, ev, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_DownloadBytes(XString &bucketName, XString &objectName, DataBuffer &out, ProgressEvent *ev)
{
    HTTP_BG_BOOL(21, "S3_DownloadBytes", bucketName, objectName);
    return s3_download("S3_DownloadBytes", bucketName, objectName, out, nullptr, ev);
}

bool ClsHttp::S3_DownloadBd(XString &bucketName, XString &objectName, ClsBinData &bd, ProgressEvent *ev)
{
    return s3_download("S3_DownloadBd", bucketName, objectName, bd.bytes(), nullptr, ev);
}

bool ClsHttp::S3_DownloadFile(XString &bucketName, XString &objectName, XString &localFilePath, ProgressEvent *ev)
{
    HTTP_BG_BOOL(22, "S3_DownloadFile", bucketName, objectName, localFilePath);
    DataBuffer scratch;
    return s3_download("S3_DownloadFile", bucketName, objectName, scratch, localFilePath.getUtf8(), ev);
}

bool ClsHttp::S3_DownloadString(XString &bucketName, XString &objectName, XString &charset, XString &out,
                                ProgressEvent *ev)
{
    HTTP_BG_BOOL(23, "S3_DownloadString", bucketName, objectName, charset);
    out.clear();
    DataBuffer bytes;
    if (!s3_download("S3_DownloadString", bucketName, objectName, bytes, nullptr, ev))
        return false;
    // s3_download has released its lock by now, so it is taken again for the conversion and its
    // log entries. A failed download returns earlier with out empty, and an error document is
    // never converted into it.
    CritSecExitor cs(this);
    m_log.LogDataLong("numContentBytes", (long)bytes.getSize());
    return ClsBase::dbToXString(charset, bytes, out, m_log);
}

int ClsHttp::S3_FileExists(XString &bucketName, XString &objectName, ProgressEvent *ev)
{
    HTTP_BG_INT(32, "S3_FileExists", bucketName, objectName);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_FileExists");
    if (!checkBgTaskRunning(m_log))
        return -1;
    m_log.LogDataX("bucketName", bucketName);
    m_log.LogDataX("objectName", objectName);
    DataBuffer scratch;
    int status = 0;
    s3__downloadData(bucketName.getUtf8(), objectName.getUtf8(), "HEAD", false, scratch, nullptr, status, ev,
                     m_log);
    // The three results are 1 for a status from 200 to 399, 0 for another status and -1 when no
    // status came back. A 404 gives 0, but so does a 403, so 0 does not prove that the object is
    // absent.
    int rv = status == 0 ? -1 : (status >= 200 && status <= 399 ? 1 : 0);
    m_log.LogDataLong("retval", rv);
    logSuccessFailure(rv >= 0);
    return rv;
}

// ---- Uploads ----

bool ClsHttp::s3__uploadData(const char *localFilePath, const char *contentDigest, DataBuffer &bytes,
                             const char *contentType, const char *bucketName, const char *objectName,
                             ProgressEvent *ev, LogBase &log)
{
    LogContextExitor ctx(log, "s3__uploadData");
    m_ctl.m_percentDoneOnReceive = false;
    StringBuffer bucket, object, host, resource, canonUri, url;
    s3_names(bucketName, objectName, bucket, object);
    s3_objectTargets(bucket, object, host, resource, canonUri, url);
    bool v4 = m_awsS3.getSignatureVersion() == 4;
    _s3SaveRestore guard;
    StringBuffer payload;
    if (v4 && localFilePath)
        payload.setString(contentDigest);
    // Version 2 byte uploads sign and send the MD5 of their bytes, of empty content too.
    StringBuffer bytesMd5;
    if (!v4 && !localFilePath) {
        unsigned char d[16];
        // An empty buffer may have no data pointer. The hash then gets a valid pointer with length
        // 0, which yields the MD5 of empty content.
        _vmHash::doHash(bytes.getData2() ? bytes.getData2() : (const unsigned char *)"", bytes.getSize(), 5, d);
        bytesMd5.appendBase64(d, 16);
    }
    const char *md5 = v4 ? nullptr : (localFilePath ? contentDigest : bytesMd5.getString());
    if (!s3_prepare("PUT", host, resource.getString(), canonUri.getString(), m_awsSubResources.getString(),
                    localFilePath ? nullptr : (const unsigned char *)bytes.getData2(),
                    localFilePath ? 0 : bytes.getSize(), md5, contentType, payload, true, guard, log))
        return false;
    // A 307 has to come back to this method, which repeats the PUT together with its body. The
    // flag is changed after s3_prepare has armed the guard, so the old value returns afterwards.
    m_ctl.m_followRedirects = false;
    XString xurl, ct, out;
    xurl.setFromUtf8(url.getString());
    ct.setFromUtf8(contentType ? contentType : "");
    binaryRequestX("PUT", xurl, localFilePath, bytes, ct, false, false, m_lastResult, out, false, ev, log);
    int status = s3_statusOf();
    // S3 can answer 307 while the name of a new bucket is still spreading through DNS. The upload
    // is repeated once, at the given Location; a second 307 is not followed and ends as a failure,
    // because only 200 counts.
    if (status == 307) {
        StringBuffer loc;
        m_lastResult.m_responseHeader.getHeaderFieldUtf8("Location", loc);
        loc.trim2();
        if (loc.getSize()) {
            XString again;
            again.setFromUtf8(loc.getString());
            binaryRequestX("PUT", again, localFilePath, bytes, ct, false, false, m_lastResult, out, false, ev, log);
            status = s3_statusOf();
        }
    }
    log.LogDataX("responseBody", out);
    return status == 200;
}

bool ClsHttp::s3_upload(const char *method, DataBuffer &bytes, XString &contentType, XString &bucketName,
                        XString &objectName, ProgressEvent *ev)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    if (!checkBgTaskRunning(m_log))
        return false;
    m_log.LogDataX("bucketName", bucketName);
    m_log.LogDataX("objectName", objectName);
    m_log.LogDataX("contentType", contentType);
    m_log.LogDataLong("numBytes", (long)bytes.getSize());
    bool ok = s3__uploadData(nullptr, nullptr, bytes, contentType.getUtf8(), bucketName.getUtf8(),
                             objectName.getUtf8(), ev, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_UploadBytes(DataBuffer &bytes, XString &contentType, XString &bucketName, XString &objectName,
                             ProgressEvent *ev)
{
    HTTP_BG_BOOL(26, "S3_UploadBytes", bytes, contentType, bucketName, objectName);
    return s3_upload("S3_UploadBytes", bytes, contentType, bucketName, objectName, ev);
}

bool ClsHttp::S3_UploadBd(ClsBinData &bd, XString &contentType, XString &bucketName, XString &objectName,
                          ProgressEvent *ev)
{
    return s3_upload("S3_UploadBytes", bd.bytes(), contentType, bucketName, objectName, ev);
}

bool ClsHttp::S3_UploadString(XString &text, XString &charset, XString &contentType, XString &bucketName,
                              XString &objectName, ProgressEvent *ev)
{
    HTTP_BG_BOOL(28, "S3_UploadString", text, charset, contentType, bucketName, objectName);
    DataBuffer bytes;
    {
        CritSecExitor cs(this);
        LogContextExitor ctx(*this, "S3_UploadString");
        if (!ClsBase::xstringToDb(charset, text, bytes, m_log)) {
            m_log.LogError("Character encoding conversion failed.");
            m_log.LogDataX("Charset", charset);
            m_log.LogDataLong("ConvertedToNumBytes", (long)bytes.getSize());
            logSuccessFailure(false);
            return false;
        }
        m_log.LogDataLong("numBytesToUpload", (long)bytes.getSize());
    }
    return s3_upload("S3_UploadString", bytes, contentType, bucketName, objectName, ev);
}

// Reads the file twice, first to hash it and then to send it, because the digest is part of what
// is signed. The file must not change in between, or the digest no longer matches the bytes that
// S3 receives.
bool ClsHttp::S3_UploadFile(XString &localFilePath, XString &contentType, XString &bucketName,
                            XString &objectName, ProgressEvent *ev)
{
    HTTP_BG_BOOL(27, "S3_UploadFile", localFilePath, contentType, bucketName, objectName);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_UploadFile");
    if (!checkBgTaskRunning(m_log))
        return false;
    m_log.LogDataX("localFilePath", localFilePath);
    m_log.LogDataX("bucketName", bucketName);
    m_log.LogDataX("objectName", objectName);
    m_log.LogDataX("contentType", contentType);
    bool v4 = m_awsS3.getSignatureVersion() == 4;
    DataBuffer digest;
    bool ok;
    unsigned startTick = Psdk::getTickCount();
    {
        LogContextExitor hctx(m_log, "hashFile");
        ProgressRoute progress(*this, ev);
        // Algorithm 7 gives the SHA-256 for Version 4 and 5 the MD5 for Version 2.
        ok = FileSys::hashFile(v4 ? 7 : 5, localFilePath.getUtf8(), digest, progress.pm(), m_log);
    }
    // The unsigned subtraction stays correct when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00002000 it gives 0x2100, which is 8448 and so above the limit.
    if (ok && Psdk::getTickCount() - startTick > 8000) {
        // A kept connection may have gone stale while a large file was read.
        StringBuffer bucket(bucketName.getUtf8()), domain;
        bucket.toLowerCase();
        // The host is built as the upload will build it, from the lower-cased bucket, so the
        // connection closed is the one that the upload would otherwise reuse.
        s3_domain(bucket.getString(), domain, m_log);
        m_pool.closeConnectionForDomain(domain, *this, m_log);
    }
    if (ok) {
        StringBuffer d;
        // The two versions want the digest in different forms. Version 4 takes two hexadecimal
        // digits per byte, 64 for a SHA-256; Version 2 takes the Base64 text that Content-MD5
        // carries, 24 characters for an MD5.
        if (v4) {
            for (unsigned i = 0; i < digest.getSize(); ++i)
                d.appendHex(digest.getData2()[i], true, 2);
            m_log.LogDataSb("fileSha256", d);
        } else {
            d.appendBase64(digest.getData2(), digest.getSize());
            m_log.LogDataSb("fileMd5", d);
        }
        DataBuffer none;
        ok = s3__uploadData(localFilePath.getUtf8(), d.getString(), none, contentType.getUtf8(),
                            bucketName.getUtf8(), objectName.getUtf8(), ev, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

} // namespace velmora
