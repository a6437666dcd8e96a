// The download exchange: a GET straight into a local file (httpDownloadFile), the attempt
// that answers 401 challenges and follows redirects (a_httpDownloadTry) and the retry after a
// dead kept connection (a_httpDownload).
//
// The local file is never left damaged by a response that does not deliver it:
// - a new download (and a resumed one) writes into a temporary file beside the target
//   ("<target>.vmdl-<pid>-<n>"), which replaces the target only after a complete 2xx
//   response; a redirect, an error status, a dropped connection or an abort leaves the old
//   file as it was and removes the temporary one;
// - a resume asks for "Range: bytes=<size>-" and accepts a 206 whose Content-Range starts at
//   that size (the bytes are appended) or a 200 (the whole content, which rewrites the file);
//   anything else fails and leaves the file at its former size. The resume point is cleared
//   when the call ends, so later requests of the object ask for no range;
// - an append writes at the end of the file and cuts it back when the response is a
//   redirect or an error.
//
// Credentials follow the origin rule of the quick exchange (RFC 9110 section 11.6.1): a
// redirect to another origin carries none of the object's credentials and its 401 is not
// answered. Basic challenges are not answered (the download exchange never sends Basic
// credentials on its own). One attempt sends at most 20 requests.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringHelpers.h"
#include "foundation/XString.h"
#include "http/HttpCallCredentials.h"
#include "http/HttpConnPool.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpExchangeSteps.h"
#include "http/HttpResponseHeader.h"
#include "net/UrlObject.h"
#include "http/VelmoraSSPI.h"
#include "system/FileSys.h"
#include "system/OutputFile.h"
#include "system/Psdk.h"
#include "tls/TlsSettings.h"

namespace velmora {

namespace {

const int kMaxDownloadRequests = 20;
const int kMaxDownloadRedirects = 9;
const unsigned kMaxLoggedErrorBody = 8191;
const unsigned kCopyChunk = 1048576;

bool isDownloadRedirect(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// A name beside target that no other download of this process uses.
void tempPathFor(const char *target, StringBuffer &out)
{
    static std::atomic<unsigned> counter{0};
    out.setString(target);
    out.append(".vmdl-");
    out.appendInt64((long long)getpid());
    out.append("-");
    out.appendInt64((long long)++counter);
}

// Logs (at most 8191 bytes of) an error body that went into a file, then deletes the file.
void discardErrorBody(const char *path, LogBase &log)
{
    bool ok = false;
    long long size = FileSys::fileSizeUtf8_64(path, nullptr, ok);
    if (ok && size > 0) {
        log.LogDataInt64("errResponseBodySize", size);
        if (size <= (long long)kMaxLoggedErrorBody) {
            DataBuffer body;
            if (body.loadFileChunk(path, 0, (unsigned)size, log)) {
                StringBuffer text;
                text.appendN((const char *)body.getData2(), body.getSize());
                log.LogDataSb("errResponseBody", text);
            }
        }
    }
    FileSys::deleteFileUtf8(path, nullptr);
}

// Appends the whole of the file at from to the end of the file at to.
bool appendFileTo(const char *from, const char *to, long long n, SocketParams &sp, LogBase &log)
{
    OutputFile *out = OutputFile::openForAppendUtf8(to, log);
    if (!out)
        return false;
    bool ok = true;
    long long done = 0;
    DataBuffer chunk;
    while (ok && done < n) {
        long long left = n - done;
        unsigned want = left > (long long)kCopyChunk ? kCopyChunk : (unsigned)left;
        chunk.clear();
        if (!chunk.loadFileChunk(from, done, want, log) || chunk.getSize() == 0) {
            ok = false;
            break;
        }
        ok = out->writeDb(chunk, sp, log);
        done += chunk.getSize();
    }
    if (ok)
        ok = out->finishOutput(sp, log);
    out->closeHandle();
    delete out;
    return ok;
}

// Restores the disk-cache switches of the control when a download request ends.
struct NoCacheScope {
    HttpControl &ctl;
    bool update, fetch;
    explicit NoCacheScope(HttpControl &c)
        : ctl(c), update(c.m_cacheControl.m_updateCache), fetch(c.m_cacheControl.m_fetchFromCache)
    {
        c.m_cacheControl.m_updateCache = false;
        c.m_cacheControl.m_fetchFromCache = false;
    }
    ~NoCacheScope()
    {
        ctl.m_cacheControl.m_updateCache = update;
        ctl.m_cacheControl.m_fetchFromCache = fetch;
    }
};

} // namespace

long long HttpConnection::contentRangeStart(HttpResult &result)
{
    StringBuffer v;
    if (!result.m_responseHeader.getHeaderFieldUtf8("Content-Range", v))
        return -1;
    v.trim2();
    const char *p = v.getString();
    if (vmStrNICmp(p, "bytes", 5) != 0)
        return -1;
    p += 5;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9')
        return -1;
    char *end = nullptr;
    long long first = strtoll(p, &end, 10);
    if (!end || *end != '-')
        return -1;
    return first;
}

bool HttpConnection::httpDownloadFile(UrlObject &url, HttpControl &ctl, _clsTls &settings, const char *localPath,
                                      bool append, bool resume, HttpResult &result, long long &bytesWritten,
                                      SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "httpDownloadFile");
    DownloadFile d(*this, url, ctl, settings, localPath, append, resume, result, bytesWritten, sp, log);
    return d.run();
}

HttpConnection::DownloadFile::~DownloadFile() { delete out; }

bool HttpConnection::DownloadFile::run()
{
    return runSteps(*this, {&DownloadFile::begin, &DownloadFile::openOutput, &DownloadFile::fetch,
                            &DownloadFile::finishAppend, &DownloadFile::finishThroughTemp}) != StepEnd::fail;
}

HttpConnection::StepEnd HttpConnection::DownloadFile::begin()
{
    pm = sp.m_pm;
    log.LogData("localFilePath", localPath);
    bytesWritten = 0;
    result.clearHttpResult();
    exists = FileSys::fileExistsUtf8(localPath, nullptr);
    if (exists)
        log.LogInfo("localFileAlreadyExists");
    if (exists && (append || resume)) {
        bool sized = false;
        initialSize = FileSys::fileSizeUtf8_64(localPath, nullptr, sized);
        if (!sized) {
            if (resume) {
                log.LogError("Cannot resume because unable to get size of existing local file.");
                return StepEnd::fail;
            }
            initialSize = 0;
        }
        log.LogDataInt64("initialLocalFileSize", initialSize);
    }
    ctl.m_resumePoint = 0;
    if (resume && initialSize > 0) {
        ctl.m_resumePoint = initialSize;
        log.LogDataInt64("resumePoint", initialSize);
        if (pm)
            pm->m_resumeOffset64 = initialSize;
    }
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::DownloadFile::openOutput()
{
    direct = append && !resume;
    if (direct)
        writePath.setString(localPath);
    else
        tempPathFor(localPath, writePath);
    if (direct) {
        log.LogInfo("opening for append.");
        out = OutputFile::openForAppendUtf8(writePath.getString(), log);
    } else {
        out = OutputFile::createFileUtf8(writePath.getString(), log);
    }
    if (!out) {
        log.LogError("Failed to open the local file.");
        return StepEnd::fail;
    }
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::DownloadFile::fetch()
{
    {
        NoCacheScope noCache(ctl);
        ok = conn.quickHttpRequest(url, "GET", ctl, settings, *out, result, sp, log);
    }
    bool flushed = out->finishOutput(sp, log);
    out->closeHandle();
    delete out;
    out = nullptr;
    if (ok && !flushed) {
        log.LogError("Failed to write the local file.");
        ok = false;
    }
    status = result.m_responseHeader.getStatusCode();
    return StepEnd::next;
}

HttpConnection::StepEnd HttpConnection::DownloadFile::finishAppend()
{
    if (!direct)
        return StepEnd::next;
    if (ok && status < 300) {
        bool sizeOk = false;
        long long finalSize = FileSys::fileSizeUtf8_64(localPath, nullptr, sizeOk);
        log.LogDataInt64("outputLocalFileSize", finalSize);
        bytesWritten = finalSize - initialSize;
        log.LogDataInt64("numOutputBytesWritten", bytesWritten);
        if (exists)
            log.LogDataInt64("outputLocalFileSizeIncrease", bytesWritten);
        bool overLimit = false;
        if (bytesWritten != 0 &&
            !conn.checkUngzipDownloadedFile(ctl, localPath, initialSize, overLimit, result, pm, log)) {
            if (overLimit) {
                // What this download added goes: the file keeps its former bytes.
                if (exists) {
                    if (truncate(localPath, (off_t)initialSize) != 0)
                        log.LogError("truncate failed.");
                } else {
                    FileSys::deleteFileUtf8(localPath, nullptr);
                }
                bytesWritten = 0;
            }
            log.LogError("httpDownloadFile failed.");
            return StepEnd::fail;
        }
        return StepEnd::succeed;
    }
    if (ok && exists) {
        bool sizeOk = false;
        long long now = FileSys::fileSizeUtf8_64(localPath, nullptr, sizeOk);
        if (sizeOk && now > initialSize) {
            log.LogInfo("Truncating file back to original size after 3xx/4xx response.");
            if (truncate(localPath, (off_t)initialSize) != 0)
                log.LogError("truncate failed.");
        }
    } else if (ok) {
        discardErrorBody(localPath, log);
    }
    if (!ok)
        log.LogError("httpDownloadFile failed.");
    return ok ? StepEnd::succeed : StepEnd::fail;
}

HttpConnection::StepEnd HttpConnection::DownloadFile::finishThroughTemp()
{
    if (!ok) {
        FileSys::deleteFileUtf8(writePath.getString(), nullptr);
        log.LogError("httpDownloadFile failed.");
        return StepEnd::fail;
    }
    if (status >= 300) {
        discardErrorBody(writePath.getString(), log);
        return StepEnd::succeed;
    }
    bool sizeOk = false;
    got = FileSys::fileSizeUtf8_64(writePath.getString(), nullptr, sizeOk);
    if (ctl.m_resumePoint > 0 && status != 200)
        return finishResume();
    return finishWhole();
}

HttpConnection::StepEnd HttpConnection::DownloadFile::finishResume()
{
    long long start = status == 206 ? contentRangeStart(result) : -1;
    if (start != ctl.m_resumePoint) {
        log.LogError("The response does not continue the file at its resume point.");
        log.LogDataLong("responseStatus", status);
        log.LogDataInt64("resumePoint", ctl.m_resumePoint);
        log.LogDataInt64("contentRangeStart", start);
        FileSys::deleteFileUtf8(writePath.getString(), nullptr);
        return StepEnd::fail;
    }
    bool appended = appendFileTo(writePath.getString(), localPath, got, sp, log);
    FileSys::deleteFileUtf8(writePath.getString(), nullptr);
    if (!appended) {
        // Whatever went in is cut off again: the file keeps its former size.
        if (truncate(localPath, (off_t)initialSize) != 0)
            log.LogError("truncate failed.");
        log.LogError("httpDownloadFile failed.");
        return StepEnd::fail;
    }
    bytesWritten = got;
    log.LogDataInt64("outputLocalFileSize", initialSize + got);
    log.LogDataInt64("numOutputBytesWritten", got);
    log.LogDataInt64("outputLocalFileSizeIncrease", got);
    return StepEnd::succeed;
}

HttpConnection::StepEnd HttpConnection::DownloadFile::finishWhole()
{
    if (ctl.m_resumePoint > 0)
        log.LogInfo("The server sent the whole content (200): the file is written anew.");
    StringBuffer lower(localPath);
    lower.toLowerCase();
    bool keepCoded = lower.endsWith(".gz") || lower.endsWith(".tgz");
    if (keepCoded) {
        if (got > 0)
            log.LogInfo("Skipped ungzip because the file downloaded is a .gz/.tgz");
    } else if (bool overLimit = false;
               got > 0 && !conn.checkUngzipDownloadedFile(ctl, writePath.getString(), 0, overLimit, result, pm, log)) {
        FileSys::deleteFileUtf8(writePath.getString(), nullptr);
        log.LogError("httpDownloadFile failed.");
        return StepEnd::fail;
    }
    XString from, to;
    from.setFromUtf8(writePath.getString());
    to.setFromUtf8(localPath);
    if (!FileSys::moveFileReplaceExisting(from, to, &log)) {
        FileSys::deleteFileUtf8(writePath.getString(), nullptr);
        log.LogError("Failed to move the downloaded file into place.");
        log.LogError("httpDownloadFile failed.");
        return StepEnd::fail;
    }
    bool sizeOk = false;
    long long finalSize = FileSys::fileSizeUtf8_64(localPath, nullptr, sizeOk);
    log.LogDataInt64("outputLocalFileSize", finalSize);
    log.LogDataInt64("numOutputBytesWritten", got);
    bytesWritten = finalSize;
    return StepEnd::succeed;
}

bool HttpConnection::a_httpDownloadTry(HttpConnection *connIn, HttpConnPool &pool, UrlObject &url, HttpControl &ctl,
                                       _clsTls &settings, const char *localPath, bool append, bool resume,
                                       HttpResult &result, long long &bytesWritten, SocketParams &sp, LogBase &log)
{
    LogContextExitor ctx(log, "a_httpDownload");
    if (!connIn)
        return false;
    sp.initFlags();
    ProgressMonitor *pm = sp.m_pm;

    VelmoraSSPI sspi;
    AuthRounds rounds;
    int redirects = 0;

    HttpOrigin origin;
    origin.take(url);
    StringBuffer urlLogin(url.m_login), urlPassword(url.m_password);

    HttpConnection *conn = connIn;
    HttpAttemptConnRef attemptRef(conn);
    conn->m_pendingAuth.clear();

    for (int round = 0; round < kMaxDownloadRequests; ++round) {
        bool sameOrigin = origin.same(url);
        HttpCallCredentials creds(ctl, !sameOrigin, urlLogin, urlPassword, log);
        if (!sameOrigin) {
            conn->m_pendingAuth.clear();
            rounds.authDone = true;
        }
        bool ok = conn->httpDownloadFile(url, ctl, settings, localPath, append, resume, result, bytesWritten, sp, log);
        if (rounds.handshake)
            conn->m_pendingAuth.clear();
        conn->m_lastActivityTick = Psdk::getTickCount();
        if (!ok) {
            log.LogError("a_httpDownload failed.");
            return false;
        }
        int status = result.m_responseHeader.getStatusCode();

        if (status == 401 && !rounds.authDone) {
            if (conn->answerChallenge(url, "GET", result, ctl, sspi, rounds, false, "computeAuthorization failed (1).",
                                      pm, log))
                continue;
            return true;
        }

        StringBuffer newUrl, location;
        bool redirect = isDownloadRedirect(status);
        bool resolved = false;
        if (redirect) {
            resolved = result.getRedirectUrl(url.m_fullText, location, newUrl, log);
            if (resolved)
                result.m_finalRedirectUrl.setString(newUrl);
        }
        if (!ctl.m_followRedirects || !redirect)
            return true;
        if (!resolved) {
            log.LogError("Failed to get redirect URL.");
            log.LogError("a_httpDownload failed.");
            return false;
        }
        result.m_wasRedirected = true;
        if (!conn->fireHttpRedirect(pm, url.m_fullText.getString(), location.getString(), newUrl.getString())) {
            log.LogError("Redirect aborted by application callback.");
            log.LogError("a_httpDownload failed.");
            return false;
        }
        if (redirects >= kMaxDownloadRedirects)
            return true;
        StringBuffer finalUrl(result.m_finalRedirectUrl);
        result.clearHttpResult();
        result.m_wasRedirected = true;
        result.m_finalRedirectUrl.setString(finalUrl);
        if (!url.loadUrlUtf8(newUrl.getString(), log)) {
            log.LogError("Redirect URL is invalid.");
            log.LogError("a_httpDownload failed.");
            return false;
        }
        // A Location's user information is not used as credentials.
        url.m_login.clear();
        url.m_password.secureClear();
        if (!switchForRedirect(conn, pool, url.m_host, url.m_port, url.m_ssl, ctl, settings, log)) {
            log.LogError("Unable to get a new HTTP connection object for redirection.");
            return false;
        }
        conn->m_pendingAuth.clear();
        rounds.handshake = false;
        ++redirects;
    }
    log.LogError("Too many requests in one download; giving up.");
    log.LogDataLong("maxRequests", kMaxDownloadRequests);
    return true;
}

bool HttpConnection::a_httpDownload(HttpConnPool &pool, UrlObject &url, HttpControl &ctl, _clsTls &settings,
                                    const char *localPath, bool append, bool resume, HttpResult &result,
                                    long long &bytesWritten, SocketParams &sp, LogBase &log)
{
    HttpConnRef self(this);
    // The resume point holds for this call only.
    struct ResumeReset {
        HttpControl &c;
        ~ResumeReset() { c.m_resumePoint = 0; }
    } resetResume{ctl};
    StringBuffer first(url.m_fullText), login(url.m_login), password(url.m_password);
    if (a_httpDownloadTry(this, pool, url, ctl, settings, localPath, append, resume, result, bytesWritten, sp, log))
        return true;
    if (m_openedNewConnection || !(m_readHeaderFailed || m_sendHeaderFailed))
        return false;
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered1");
    if (!url.loadUrlUtf8(first.getString(), log))
        return false;
    url.m_login.setString(login);
    url.m_password.setString(password);
    password.secureClear();
    return a_httpDownloadTry(this, pool, url, ctl, settings, localPath, append, resume, result, bytesWritten, sp,
                             log);
}

} // namespace velmora
