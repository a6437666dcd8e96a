// HttpConnection: checks and decodings of a received body: the required content type, the
// gzip content coding (RFC 9110 section 8.4.1.3; only "gzip" and "x-gzip" are removed, and
// only when the Content-Encoding says so), and the conversion of a text body to UTF-8.
//
// A gzip body in memory decodes to at most MaxResponseSize bytes when that is set; a body
// that would decode to more, or an inflate that runs out of memory, fails the call with the
// body untouched.
#include <string.h>

#include "compress/Gzip.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvert.h"
#include "encoding/HtmlHelp.h"
#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/WaitTime.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpResponseHeader.h"
#include "mime/ContentType.h"
#include "system/FileSys.h"

namespace velmora {

namespace {

bool headContains(const DataBuffer &body, const char *pat, bool noCase)
{
    unsigned int n = body.getSize() < 1024 ? body.getSize() : 1024;
    StringBuffer head;
    head.appendN((const char *)body.getData2(), n);
    return noCase ? head.containsSubstringNoCase(pat) : head.containsSubstring(pat);
}

} // namespace

// Content-Encoding names gzip (RFC 9110 section 8.4.1.3: "x-gzip" is its alias).
bool HttpConnection::isGzipCoded(HttpResult &result)
{
    StringBuffer ce;
    result.m_responseHeader.getHeaderFieldUtf8("content-encoding", ce);
    ce.trim2();
    return ce.equalsIgnoreCase("gzip") || ce.equalsIgnoreCase("x-gzip");
}

bool HttpConnection::checkRequiredContentType(HttpControl &ctl, HttpResult &result, ProgressMonitor *pm,
                                              LogBase &log)
{
    if (ctl.m_requiredContentType.getSize() == 0)
        return true;
    StringBuffer want(ctl.m_requiredContentType.getString());
    StringBuffer got;
    result.m_responseHeader.getHeaderFieldUtf8("content-type", got);
    want.chopAtFirstChar(';');
    got.chopAtFirstChar(';');
    want.trim2();
    got.trim2();
    if (want.equalsIgnoreCase(got))
        return true;
    log.LogError("Content-Type does not match the required content type");
    log.LogDataSb("requiredContentType", want);
    log.LogDataSb("receivedContentType", got);
    cleanCloseHttpConnection(true, WaitTime::idleWaitMs(ctl.m_readTimeoutMs), pm, log);
    return false;
}

bool HttpConnection::checkUngzipResponse(HttpControl &ctl, DataBuffer &body, HttpResult &result,
                                         ProgressMonitor *pm, LogBase &log)
{
    LogContextExitor ctx(log, "checkUngzipResponse");
    if (!isGzipCoded(result))
        return true;
    if (body.getSize() == 0) {
        if (ctl.m_streamResponseBodyPath.getSize() == 0)
            return true;
        DataBuffer magic;
        if (!magic.loadFileChunk(ctl.m_streamResponseBodyPath.getString(), 0, 2, log) || magic.getSize() != 2 ||
            magic.getData2()[0] != 0x1F || magic.getData2()[1] != 0x8B)
            return true;
        bool overLimit = false;
        if (Gzip::inPlaceUnGzipFileMax(ctl.m_streamResponseBodyPath.getString(), 0, ctl.m_maxResponseSize,
                                       overLimit, log, pm))
            return true;
        if (overLimit) {
            log.LogError("The decoded response body is larger than MaxResponseSize.");
            log.LogDataInt64("MaxResponseSize", (long long)ctl.m_maxResponseSize);
            FileSys::deleteFileUtf8(ctl.m_streamResponseBodyPath.getString(), nullptr);
        }
        return false;
    }
    const unsigned char *p = body.getData2();
    if (body.getSize() <= 10 || p[0] != 0x1F || p[1] != 0x8B)
        return true;
    log.LogInfo("decompressing GZIP response...");
    if (pm)
        pm->progressInfo("HttpInfo", "UnGzipping response data");
    DataBuffer plain;
    if (!Gzip::unGzipDataMax(body, plain, ctl.m_maxResponseSize, log)) {
        log.LogError("Failed to ungzip response data.");
        if (ctl.m_maxResponseSize)
            log.LogDataInt64("MaxResponseSize", (long long)ctl.m_maxResponseSize);
        return false;
    }
    if (pm)
        pm->progressInfoInt64("UnGzippedLength", plain.getSize());
    body.takeData(plain);
    return true;
}

bool HttpConnection::checkUngzipDownloadedFile(HttpControl &ctl, const char *path, long long offset,
                                               bool &overLimit, HttpResult &result, ProgressMonitor *pm,
                                               LogBase &log)
{
    overLimit = false;
    if (!path || !isGzipCoded(result))
        return true;
    StringBuffer lower(path);
    lower.toLowerCase();
    if (lower.endsWith(".gz") || lower.endsWith(".tgz")) {
        log.LogInfo("Skipped ungzip because the file downloaded is a .gz/.tgz");
        return true;
    }
    LogContextExitor ctx(log, "ungzipDownloadedFile");
    DataBuffer magic;
    if (!magic.loadFileChunk(path, offset, 10, log) || magic.getSize() < 2 || magic.getData2()[0] != 0x1F ||
        magic.getData2()[1] != 0x8B)
        return true;
    // The limit counts the decoded bytes, as for a body in memory: a small coded body may
    // decode to far more than the application allows on its disk.
    if (Gzip::inPlaceUnGzipFileMax(path, offset, ctl.m_maxResponseSize, overLimit, log, pm))
        return true;
    if (overLimit) {
        log.LogError("The decoded response body is larger than MaxResponseSize.");
        log.LogDataInt64("MaxResponseSize", (long long)ctl.m_maxResponseSize);
    }
    return false;
}

bool HttpConnection::cvRespBodyToUf8_careful(DataBuffer &body, HttpResult &result, StringBuffer &out,
                                             LogBase &log)
{
    out.clear();
    if (body.getSize() == 0)
        return true;
    LogContextExitor ctx(log, "convertResponseBodyToUtf8");
    if (log.m_verboseLogging) {
        log.LogDataLong("responseBodySize", (long)body.getSize());
        log.LogInfo("Logging up to 2048 bytes of the response in quoted-printable format:");
        log.LogDataQP2("responseQP", body.getData2(), body.getSize() < 2048 ? body.getSize() : 2048);
    }
    StringBuffer ct;
    result.m_responseHeader.getHeaderFieldUtf8("content-type", ct);
    if (log.m_verboseLogging)
        log.LogDataSb("responseContentType", ct);

    bool text = false, html = false, xml = false, json = false;
    if (ct.getSize()) {
        text = vmIsTextContentType(ct.getString());
        if (text) {
            if (ct.containsSubstringNoCase("html"))
                html = true;
            else if (ct.containsSubstringNoCase("xml"))
                xml = true;
            else if (ct.containsSubstringNoCase("json"))
                json = true;
        }
    } else if (headContains(body, "<?xml", false)) {
        text = xml = true;
    } else if (headContains(body, "<!DOCTYPE HTML", false)) {
        text = html = true;
    }

    if (!text) {
        log.LogError("HTTP response body was binary (not text)");
        body.replaceChar('\0', ' ');
        out.appendN((const char *)body.getData2(), body.getSize());
        body.clear();
        return true;
    }

    StringBuffer charset;
    result.m_responseHeader.getCharset(charset);
    if (charset.getSize()) {
        log.LogDataSb("responseHdrCharset", charset);
    } else if (json) {
        charset.setString("utf-8");
    } else if (!body.is7bit(0)) {
        if (html) {
            StringBuffer doc;
            doc.appendN((const char *)body.getData2(), body.getSize());
            _vmHtmlHelp::getCharset(doc, charset, &log);
            if (charset.getSize())
                log.LogDataSb("htmlCharset", charset);
        } else if (xml) {
            if (body.convertXmlToUtf8(log))
                charset.setString("utf-8");
            else
                log.LogError("Failed to convert XML response body to utf-8");
        }
    }
    const unsigned char *p = body.getData2();
    if (body.getSize() > 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        log.LogInfo("Response begins with utf-8 preamble.");
        charset.setString("utf-8");
    }
    if (charset.getSize() == 0) {
        log.LogInfo("No charset specified, assuming Windows-1252");
        charset.setString("windows-1252");
    }

    _vmCharset cs;
    cs.setByName(charset.getString());
    int cp = cs.getCodePage();
    // Zero bytes become spaces so the text stays one C string.
    body.replaceChar('\0', ' ');
    if (cp == 65001 || cp == 20127 || cp == 0) {
        out.appendN((const char *)body.getData2(), body.getSize());
    } else {
        log.LogInfo("Converting to utf-8 charset.");
        log.LogDataLong("fromCodePage", cp);
        EncodingConvert conv;
        DataBuffer utf8;
        conv.EncConvert(cp, 65001, body.getData2(), body.getSize(), utf8, log);
        utf8.replaceChar('\0', ' ');
        if (utf8.getSize())
            out.appendN((const char *)utf8.getData2(), utf8.getSize());
        else
            out.appendN((const char *)body.getData2(), body.getSize());
    }
    body.clear();
    return true;
}

} // namespace velmora
