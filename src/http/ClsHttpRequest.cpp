// The request object (see ClsHttpRequest.h).
#include "http/ClsHttpRequest.h"

#include <string.h>
#include <time.h>

#include <new>

#include "api/ClsBinData.h"
#include "api/ClsStringBuilder.h"
#include "crypto/Hmac.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/ParamSet.h"
#include "foundation/StringBuffer.h"
#include "foundation/VelmoraCritSec.h"
#include "http/CookieMgr.h"
#include "http/HttpControl.h"
#include "http/HttpCookie.h"
#include "system/FileSys.h"
#include "system/IoParams.h"
#include "system/OutputFile.h"
#include "xml/ClsXml.h"

namespace velmora {

namespace {

// A decimal text (surrounding blanks and one sign allowed) as a signed 64-bit number (one too
// large for it saturates); false for anything else and for no digits.
bool decimal64(const char *text, long long &out)
{
    out = 0;
    StringBuffer t(text ? text : "");
    t.trim2();
    const char *p = t.getString();
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!*p) return false;
    unsigned long long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        unsigned d = (unsigned)(*p - '0');
        // Saturates: a number too large for 64 bits is still a number, and out of every range.
        v = v > (0x7FFFFFFFFFFFFFFFULL - d) / 10 ? 0x7FFFFFFFFFFFFFFFULL : v * 10 + d;
    }
    out = negative ? -(long long)v : (long long)v;
    return true;
}

// RFC 3986 unreserved characters as they are, every other byte as %XX (upper-case hex): the
// encoding of the MWS string to sign.
void mwsEncode(const StringBuffer &in, StringBuffer &out)
{
    static const char *const kHex = "0123456789ABCDEF";
    const unsigned char *p = (const unsigned char *)in.getString();
    for (unsigned i = 0; i < in.getSize(); ++i) {
        unsigned char c = p[i];
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out.appendChar((char)c);
        } else {
            out.appendChar('%');
            out.appendChar(kHex[c >> 4]);
            out.appendChar(kHex[c & 15]);
        }
    }
}

// A log that passes every entry on to another and counts the errors, so a caller learns that
// a lenient parser met trouble (the XML reader keeps the tree of truncated text and only logs
// that it was truncated).
class ErrorCountingLog : public LogBase {
public:
    explicit ErrorCountingLog(LogBase &target) : m_target(target), m_errors(0) {}
    bool LogError(const char *text) override
    {
        ++m_errors;
        return m_target.LogError(text);
    }
    bool LogInfo(const char *text) override { return m_target.LogInfo(text); }
    bool LogXml(const char *xml) override { return m_target.LogXml(xml); }
    bool EnterContext(const char *name, bool timed) override { return m_target.EnterContext(name, timed); }
    bool LeaveContext() override { return m_target.LeaveContext(); }
    bool LogData(const char *name, const char *value) override { return m_target.LogData(name, value); }
    unsigned errors() const { return m_errors; }

private:
    LogBase &m_target;
    unsigned m_errors;
};

} // namespace

ClsHttpRequest::ClsHttpRequest() {}

ClsHttpRequest::~ClsHttpRequest()
{
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_setFromUrl.clear();
}

ClsHttpRequest *ClsHttpRequest::createNewCls() { return new (std::nothrow) ClsHttpRequest(); }

// ============================================================================ properties

void ClsHttpRequest::get_HttpVerb(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer v;
    m_req.getRequestVerb(v);
    out.setFromSbUtf8(v);
}

void ClsHttpRequest::put_HttpVerb(XString &verb)
{
    CritSecExitor cs(this);
    m_req.setRequestVerb(verb.getUtf8());
}

void ClsHttpRequest::get_Path(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_req.m_path);
}

void ClsHttpRequest::put_Path(XString &path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Path");
    m_log.LogDataX("path", path);
    m_req.setPathUtf8(path.getUtf8());
}

void ClsHttpRequest::get_HttpVersion(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_req.m_httpVersion);
}

void ClsHttpRequest::put_HttpVersion(XString &version)
{
    CritSecExitor cs(this);
    m_req.setHttpVersion(version.getUtf8());
}

void ClsHttpRequest::get_Charset(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_req.m_charset);
}

void ClsHttpRequest::put_Charset(XString &charset)
{
    CritSecExitor cs(this);
    m_req.m_charset.setString(charset.getUtf8());
}

bool ClsHttpRequest::get_SendCharset()
{
    CritSecExitor cs(this);
    return m_req.m_sendCharset;
}

void ClsHttpRequest::put_SendCharset(bool b)
{
    CritSecExitor cs(this);
    m_req.m_sendCharset = b;
}

void ClsHttpRequest::get_ContentType(XString &out)
{
    CritSecExitor cs(this);
    StringBuffer t(m_req.m_contentType);
    t.chopAtFirstChar(';');
    t.trim2();
    out.setFromSbUtf8(t);
}

void ClsHttpRequest::put_ContentType(XString &contentType)
{
    CritSecExitor cs(this);
    StringBuffer t(contentType.getUtf8());
    t.trim2();
    m_req.m_contentType.setString(t);
    m_req.m_explicitContentType = t.getSize() != 0;
}

void ClsHttpRequest::get_Boundary(XString &out)
{
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_req.m_boundary);
}

void ClsHttpRequest::put_Boundary(XString &boundary)
{
    CritSecExitor cs(this);
    m_req.m_boundary.setString(boundary.getUtf8());
}

void ClsHttpRequest::get_EntireHeader(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "get_EntireHeader");
    m_req.genHeaderX(false, out, m_log);
}

void ClsHttpRequest::put_EntireHeader(XString &header)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "put_EntireHeader");
    m_req.setHeaderX(header.getUtf8(), m_log);
}

int ClsHttpRequest::get_NumHeaderFields()
{
    CritSecExitor cs(this);
    return m_req.get_NumHeaderFields();
}

int ClsHttpRequest::get_NumParams()
{
    CritSecExitor cs(this);
    return m_req.get_NumParams();
}

// ============================================================================ presets

void ClsHttpRequest::presetVerb(const char *verb, const char *contentType, bool dropBodyFields)
{
    CritSecExitor cs(this);
    m_req.setRequestVerb(verb);
    if (contentType) m_req.m_contentType.setString(contentType);
    if (dropBodyFields) {
        m_req.removeHeaderField("Content-Type");
        m_req.removeHeaderField("Content-Length");
    }
}

void ClsHttpRequest::UsePost() { presetVerb("POST", "application/x-www-form-urlencoded", false); }
void ClsHttpRequest::UsePostMultipartForm() { presetVerb("POST", "multipart/form-data", false); }
void ClsHttpRequest::UseUpload() { presetVerb("POST", "multipart/form-data", false); }
void ClsHttpRequest::UseUploadPut() { presetVerb("PUT", "multipart/form-data", false); }
void ClsHttpRequest::UsePut() { presetVerb("PUT", nullptr, false); }
void ClsHttpRequest::UseGet() { presetVerb("GET", nullptr, true); }
void ClsHttpRequest::UseHead() { presetVerb("HEAD", nullptr, true); }
void ClsHttpRequest::UseDelete() { presetVerb("DELETE", nullptr, true); }

void ClsHttpRequest::UseXmlHttp(XString &xmlText)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseXmlHttp");
    presetVerb("POST", "text/xml", false);
    m_req.setAltBodyText(xmlText.getUtf8());
}

// ============================================================================ header fields

void ClsHttpRequest::AddHeader(XString &name, XString &value)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddHeader");
    m_log.LogDataX("name", name);
    m_log.LogDataX("value", value);
    StringBuffer n(name.getUtf8());
    n.trim2();
    m_req.setHeaderFieldUtf8(n.getString(), value.getUtf8(), true, m_log);
    if (n.equalsIgnoreCase("Content-Type"))
        m_req.m_explicitContentType = !value.isEmpty();
}

bool ClsHttpRequest::RemoveHeader(XString &name)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveHeader");
    m_log.LogDataX("name", name);
    m_req.removeHeaderField(name.getUtf8());
    return true;
}

bool ClsHttpRequest::GetHeaderField(XString &name, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeaderField");
    out.clear();
    StringBuffer v;
    m_req.getHeaderFieldUtf8(name.getUtf8(), v);
    if (v.getSize() == 0) return false;
    return out.setFromSbUtf8(v);
}

bool ClsHttpRequest::GetHeaderName(int index, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer v;
    if (!m_req.m_header.getFieldNameUtf8(index, v)) return false;
    return out.setFromSbUtf8(v);
}

bool ClsHttpRequest::GetHeaderValue(int index, XString &out)
{
    CritSecExitor cs(this);
    out.clear();
    StringBuffer v;
    if (!m_req.m_header.getFieldValueUtf8(index, v)) return false;
    return out.setFromSbUtf8(v);
}

bool ClsHttpRequest::AddSubHeader(int index, XString &name, XString &value)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddSubHeader");
    m_log.LogDataLong("index", index);
    m_log.LogDataX("name", name);
    m_log.LogDataX("value", value);
    bool ok = m_req.m_data.setSubHeaderFieldUtf8(index, name.getUtf8(), value.getUtf8(), true, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsHttpRequest::AddFirefoxFields()
{
    static const char *const kFields[][2] = {
        {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:68.0) Gecko/20100101 Firefox/68.0"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.5"},
        {"Accept-Encoding", "gzip"},
        {"Connection", "keep-alive"},
        {"Upgrade-Insecure-Requests", "1"},
    };
    CritSecExitor cs(this);
    LogNull quiet;
    for (const auto &f : kFields)
        m_req.setHeaderFieldUtf8(f[0], f[1], true, quiet);
}

// ============================================================================ parameters

void ClsHttpRequest::AddParam(XString &name, XString &value)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddParam");
    m_log.LogDataX("name", name);
    m_log.LogDataX("value", value);
    ContentCoding cc;
    StringBuffer qp;
    const char *v = value.getUtf8();
    cc.encodeQuotedPrintable(v, (unsigned)strlen(v), qp);
    m_log.LogDataSb("valueQP", qp);
    m_req.addRequestDataUtf8(name.getUtf8(), v);
}

void ClsHttpRequest::RemoveParam(XString &name)
{
    CritSecExitor cs(this);
    m_req.removeRequestDataUtf8(name.getUtf8());
}

void ClsHttpRequest::RemoveAllParams()
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveAllParams");
    m_req.m_data.removeAllParams();
}

bool ClsHttpRequest::GetParam(XString &name, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetParam");
    out.clear();
    StringBuffer v;
    if (!m_req.getParam(name.getUtf8(), v, m_log)) return false;
    return out.setFromSbUtf8(v);
}

bool ClsHttpRequest::GetParamName(int index, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetParamName");
    out.clear();
    HttpRequestItem *it = m_req.m_data.getHttpRequestItem(index);
    if (!it || it->m_name.getSize() == 0) return false;
    return out.setFromSbUtf8(it->m_name);
}

bool ClsHttpRequest::GetParamValue(int index, XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetParamValue");
    out.clear();
    HttpRequestItem *it = m_req.m_data.getHttpRequestItem(index);
    if (!it) return false;
    DataBuffer v;
    if (!it->getValueBytes(v, m_log)) return false;
    return out.setFromUtf8N((const char *)v.getData2(), (int)v.getSize());
}

bool ClsHttpRequest::GetUrlEncodedParams(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetUrlEncodedParams");
    StringBuffer q;
    m_req.getUrlEncodedParams(q);
    out.setFromSbUtf8(q);
    return true;
}

void ClsHttpRequest::SetFromUrl(XString &url, bool clearParams)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFromUrl");
    m_log.LogDataX("url", url);
    m_setFromUrl.copyFromX(url);
    m_req.setFromFullUrlUtf8(url.getUtf8(), clearParams, m_log);
}

// ============================================================================ upload items

bool ClsHttpRequest::AddFileForUpload(XString &name, XString &localPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddFileForUpload");
    bool ok = m_req.addUploadFile(name.getUtf8(), localPath.getUtf8(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::AddFileForUpload2(XString &name, XString &localPath, XString &contentType)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddFileForUpload2");
    bool ok = m_req.addUploadFile(name.getUtf8(), localPath.getUtf8(), contentType.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::AddStringForUpload(XString &name, XString &fileName, XString &text, XString &charset)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddStringForUpload");
    XString noType;
    return addStringItem(name, fileName, text, charset, noType);
}

bool ClsHttpRequest::AddStringForUpload2(XString &name, XString &fileName, XString &text, XString &charset,
                                         XString &contentType)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddStringForUpload2");
    return addStringItem(name, fileName, text, charset, contentType);
}

bool ClsHttpRequest::addStringItem(XString &name, XString &fileName, XString &text, XString &charset,
                                   XString &contentType)
{
    StringBuffer cset(charset.getUtf8());
    cset.trim2();
    if (cset.getSize() == 0 && !CharsetNaming::GetAnsiCharset(cset)) cset.setString("windows-1252");
    return m_req.addUploadString(name.getUtf8(), fileName.getUtf8(), text.getUtf8(), cset.getString(),
                                 contentType.getUtf8(), m_log);
}

bool ClsHttpRequest::AddBytesForUpload(XString &name, XString &fileName, DataBuffer &bytes)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddBytesForUpload");
    return m_req.addUploadBytes(name.getUtf8(), fileName.getUtf8(), bytes, "");
}

bool ClsHttpRequest::AddBytesForUpload2(XString &name, XString &fileName, DataBuffer &bytes, XString &contentType)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddBytesForUpload2");
    return m_req.addUploadBytes(name.getUtf8(), fileName.getUtf8(), bytes, contentType.getUtf8());
}

bool ClsHttpRequest::AddBdForUpload(XString &name, XString &fileName, ClsBinData &bd, XString &contentType)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddBdForUpload");
    CritSecExitor csBd(&bd);
    return m_req.addUploadBytes(name.getUtf8(), fileName.getUtf8(), bd.bytes(), contentType.getUtf8());
}

// ============================================================================ body sources

bool ClsHttpRequest::loadBodyFromString(XString &text, XString &charset, LogBase &log)
{
    CritSecExitor cs(this);
    DataBuffer bytes;
    XString name;
    name.copyFromX(charset);
    name.trim2();
    if (name.isEmpty()) name.setFromUtf8("utf-8");
    if (!prepInputString2(name, text, bytes, false, false, log)) return false;
    bytes.setSecure(false);
    m_req.setAltBody(bytes);
    return true;
}

bool ClsHttpRequest::LoadBodyFromString(XString &text, XString &charset)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBodyFromString");
    bool ok = loadBodyFromString(text, charset, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::LoadBodyFromSb(ClsStringBuilder &sb, XString &charset)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBodyFromSb");
    XString text;
    sb.copyText(text);
    return loadBodyFromString(text, charset, m_log);
}

bool ClsHttpRequest::LoadBodyFromBytes(DataBuffer &bytes)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBodyFromBytes");
    bool ok = loadBodyFromBytes(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::LoadBodyFromBd(ClsBinData &bd)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBodyFromBd");
    bool ok;
    {
        CritSecExitor csBd(&bd);
        ok = loadBodyFromBytes(bd.bytes(), m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::LoadBodyFromFile(XString &localPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBodyFromFile");
    DataBuffer bytes;
    if (!bytes.loadFileUtf8(localPath.getUtf8(), &m_log)) return false;
    m_req.setAltBody(bytes);
    return true;
}

bool ClsHttpRequest::StreamBodyFromFile(XString &localPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "StreamBodyFromFile");
    m_log.LogDataX("path", localPath);
    bool ok = streamBodyFromFile(localPath.getUtf8(), 0, 0);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::StreamChunkFromFile(XString &localPath, XString &offset, XString &numBytes)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "StreamChunkFromFile");
    m_log.LogDataX("path", localPath);
    m_log.LogDataX("offset", offset);
    m_log.LogDataX("numBytes", numBytes);
    long long off = 0, n = 0;
    bool ok = decimal64(offset.getUtf8(), off) && decimal64(numBytes.getUtf8(), n);
    if (!ok) {
        m_log.LogError("The offset and the number of bytes must be decimal numbers.");
    } else if (n < 0 || n > 0xFFFFFFFFLL) {
        m_log.LogError("Max number of bytes is 4GB.");
        ok = false;
    } else if (off < 0) {
        m_log.LogError("The offset cannot be negative.");
        ok = false;
    } else {
        ok = streamBodyFromFile(localPath.getUtf8(), off, n);
    }
    logSuccessFailure(ok);
    return ok;
}

// ============================================================================ rendering and XML

bool ClsHttpRequest::renderHeader(StringBuffer &startLine, StringBuffer &header, int &rqdType, LogBase &log)
{
    // As for a request to "DOMAIN" on port 80 without TLS or proxy, under fresh settings: no
    // cookies and no credentials go in.
    HttpControl fresh;
    StringBuffer host("DOMAIN"), target;
    // The Host line names "DOMAIN" as written (the host writer would lower-case it).
    const bool ownHost = m_req.m_host.getSize() == 0;
    if (ownHost) m_req.m_host.setString(host);
    bool ok = m_req.generateRequestHeader(false, host, 80, false, nullptr, fresh, nullptr, startLine, target, header,
                                          rqdType, log);
    if (ownHost) m_req.m_host.clear();
    return ok;
}

bool ClsHttpRequest::generateText(XString &out, LogBase &log)
{
    StringBuffer startLine, header;
    int rqdType = 0;
    if (!renderHeader(startLine, header, rqdType, log)) return false;
    DataBuffer body;
    if (!m_req.genRequestBody(rqdType, body, log)) {
        log.LogError("Failed to generate the request body.");
        return false;
    }
    XString charset;
    charset.setFromSbUtf8(m_req.m_charset);
    out.appendSbUtf8(startLine);
    DataBuffer hdr;
    hdr.append(header.getString(), header.getSize());
    if (!dbToXString(charset, hdr, out, log)) return false;
    body.replaceChar(0, ' ');
    return dbToXString(charset, body, out, log);
}

bool ClsHttpRequest::generateFile(XString &path, bool &created, LogBase &log)
{
    created = true;
    StringBuffer startLine, header;
    int rqdType = 0;
    if (!renderHeader(startLine, header, rqdType, log)) return false;
    bool opened = false;
    int errorClass = 0;
    OutputFile out(path.getUtf8(), 1, opened, errorClass, log);
    if (!opened) {
        created = false;
        return false;
    }
    OutputFile *file = &out;
    _vmIoParams io;
    bool ok = file->writeSb(startLine, io, log) && file->writeSb(header, io, log);
    if (ok) {
        switch (rqdType) {
        case 1:
        case 5:
            // The boundary and charset of the counting pass the header generation ran.
            ok = m_req.m_data.genMultipartFormDataOut(nullptr, nullptr, *file, io, log);
            break;
        case 3:
            ok = copyBodyFile(*file, io, log);
            break;
        default: {
            DataBuffer body;
            ok = m_req.genRequestBody(rqdType, body, log) && file->writeDb(body, io, log);
        }
        }
    }
    if (ok) ok = file->finishOutput(io, log);
    if (!ok) log.LogError("Failed to write the request file.");
    return ok;
}

bool ClsHttpRequest::copyBodyFile(_vmOutput &out, _vmIoParams &io, LogBase &log)
{
    const HttpRequestData &d = m_req.m_data;
    bool ok = true;
    long long size = FileSys::fileSizeUtf8_64(d.m_bodyFilePath.getString(), &log, ok);
    if (!ok) return false;
    long long remaining = d.m_fileChunkSize ? d.m_fileChunkSize : size - d.m_fileOffset;
    long long pos = d.m_fileOffset;
    if (remaining < 0 || pos + remaining > size) {
        log.LogError("The body file is shorter than the declared length.");
        return false;
    }
    const unsigned kPiece = 1024 * 1024;
    DataBuffer piece;
    while (remaining > 0) {
        unsigned n = remaining > kPiece ? kPiece : (unsigned)remaining;
        piece.clear();
        if (!piece.loadFileChunk(d.m_bodyFilePath.getString(), pos, n, log) || piece.getSize() != n) {
            log.LogError("The body file is shorter than the declared length.");
            return false;
        }
        if (!out.writeDb(piece, io, log)) return false;
        pos += n;
        remaining -= n;
    }
    return true;
}

bool ClsHttpRequest::GenerateRequestText(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenerateRequestText");
    out.clear();
    bool ok = generateText(out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::GenerateRequestFile(XString &localPath)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenerateRequestFile");
    bool created = true;
    bool ok = generateFile(localPath, created, m_log);
    if (ok || created) logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::ToXml(XString &out)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToXml");
    out.clear();
    ClsXml *xml = ClsXml::createNewCls();
    _clsOwner own(xml);
    if (!xml) return false;
    xml->put_TagUtf8("httpRequest");
    m_req.toXml(*xml, m_log);
    StringBuffer text;
    if (!xml->getXml(false, text, m_log)) return false;
    return out.setFromSbUtf8(text);
}

bool ClsHttpRequest::FromXml(XString &xmlText)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FromXml");
    ClsXml *xml = ClsXml::createNewCls();
    _clsOwner own(xml);
    if (!xml) return false;
    // A text that does not parse leaves the request as it was: the parser's reason is the
    // result.
    ErrorCountingLog parseLog(m_log);
    bool parsed = xml->loadXml(xmlText.getUtf8Sb(), true, parseLog) && parseLog.errors() == 0;
    StringBuffer root;
    if (parsed && (!xml->get_Tag(root) || !root.equals("httpRequest"))) {
        m_log.LogError("The root element is not httpRequest.");
        m_log.LogDataSb("root", root);
        parsed = false;
    }
    if (!parsed) {
        m_log.LogError("The text is not a request in XML form.");
        logSuccessFailure(false);
        return false;
    }
    LogNull quiet;
    m_req.fromXml(*xml, quiet);
    return true;
}

bool ClsHttpRequest::mwsSign(XString &domain, XString &secretKey, LogBase &log)
{
    m_req.removeRequestDataUtf8("Signature");
    m_req.removeRequestDataUtf8("Timestamp");

    time_t now = time(nullptr);
    struct tm utc;
    memset(&utc, 0, sizeof utc);
    gmtime_r(&now, &utc);
    char stamp[96];
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
             utc.tm_hour, utc.tm_min, utc.tm_sec);
    log.LogData("timestamp", stamp);
    m_req.addRequestDataUtf8("Timestamp", stamp);

    _vmParamSet params;
    if (!m_req.copyToParamSet(params, log)) return false;
    params.sortParams(true);

    StringBuffer toSign;
    m_req.getRequestVerb(toSign);
    toSign.appendChar('\n');
    toSign.append(domain.getUtf8());
    toSign.appendChar('\n');
    toSign.append(m_req.m_path);
    toSign.appendChar('\n');
    for (int i = 0; i < params.getNumParams(); ++i) {
        StringBuffer name, value;
        params.getParamByIndex(i, name, value);
        if (i) toSign.appendChar('&');
        mwsEncode(name, toSign);
        toSign.appendChar('=');
        mwsEncode(value, toSign);
    }
    log.LogDataSb("stringToSign", toSign);

    StringBuffer key(secretKey.getUtf8());
    key.setSecureBuf(true);
    unsigned char mac[32];
    if (!Hmac::sha256_hmac((const unsigned char *)key.getString(), (int)key.getSize(),
                           (const unsigned char *)toSign.getString(), (int)toSign.getSize(), mac)) {
        log.LogError("HMAC-SHA-256 failed.");
        return false;
    }
    StringBuffer signature;
    signature.appendBase64(mac, 32);
    log.LogDataSb("signature", signature);
    m_req.addRequestDataUtf8("Signature", signature.getString());
    return true;
}

bool ClsHttpRequest::AddMwsSignature(XString &domain, XString &secretKey)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddMwsSignature");
    bool ok = mwsSign(domain, secretKey, m_log);
    if (ok) logSuccessFailure(true);
    return ok;
}

// ============================================================================ for library code

void ClsHttpRequest::setFromUrlUtf8(const char *url, bool clearParams, LogBase &log)
{
    CritSecExitor cs(this);
    m_req.setFromFullUrlUtf8(url, clearParams, log);
}

void ClsHttpRequest::put_PathUtf8(const char *path)
{
    CritSecExitor cs(this);
    m_req.setPathUtf8(path);
}

void ClsHttpRequest::setHeaderFieldUtf8(const char *name, const char *value, LogBase &log)
{
    CritSecExitor cs(this);
    m_req.setHeaderFieldUtf8(name, value, true, log);
}

bool ClsHttpRequest::hasHeaderField(const char *name)
{
    CritSecExitor cs(this);
    return m_req.hasHeaderField(name);
}

void ClsHttpRequest::logRequest(LogBase &log)
{
    CritSecExitor cs(this);
    m_req.logRequest(log);
}

void ClsHttpRequest::addParam(const char *name, const char *value, LogBase &)
{
    if (!name) return;
    CritSecExitor cs(this);
    m_req.addRequestDataUtf8(name, value);
}

void ClsHttpRequest::AddParamInt(const char *name, int value)
{
    StringBuffer v;
    v.append(value);
    LogNull quiet;
    addParam(name, v.getString(), quiet);
}

bool ClsHttpRequest::AddCookies(const char *cookieDir, const char *domain, const char *path)
{
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCookies");
    StringBuffer d(domain ? domain : "");
    d.trim2();
    d.toLowerCase();
    if (!d.beginsWith("www.") && !d.beginsWith(".")) d.prepend(".");
    if (!cookieDir || !*cookieDir) {
        m_log.LogError("No cookie directory.");
        return false;
    }
    _vmCookieJar *jar = CookieMgr::LoadCookieJar(cookieDir, nullptr, d.getString(), path ? path : "/", m_log);
    if (!jar) return false;
    StringBuffer value;
    jar->GetCookieHeaderValue(d.getString(), true, path ? path : "/", value, m_log);
    delete jar;
    value.trim2();
    if (value.getSize()) m_req.setHeaderFieldUtf8("Cookie", value.getString(), true, m_log);
    return true;
}

bool ClsHttpRequest::streamBodyFromFile(const char *path, long long offset, long long length)
{
    CritSecExitor cs(this);
    m_req.m_data.m_bodyFilePath.setString(path ? path : "");
    m_req.m_data.m_fileOffset = offset;
    m_req.m_data.m_fileChunkSize = length;
    return true;
}
bool ClsHttpRequest::loadBodyFromBytes(const DataBuffer &bytes, LogBase &)
{
    CritSecExitor cs(this);
    m_req.setAltBody(bytes);
    return true;
}

} // namespace velmora
